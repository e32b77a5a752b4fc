#pragma once
// A memory dataset with a column of each type the JSON and SQL writers
// render, and records filled from value lists, for the writers' byte tests.

#include "Zel.Data.MemDataSet.h"

#include <QtCore/QVariant>

#include <initializer_list>

// i, big, ok, f, c, d, t, dt, s, m, a, g, bl; the dataset is left closed.
inline void AddColumnOfEachType(TDLMemDataSet& ds)
{
    ds.FieldDefs().Add(QStringLiteral("i"), ftInteger);
    ds.FieldDefs().Add(QStringLiteral("big"), ftLargeint);
    ds.FieldDefs().Add(QStringLiteral("ok"), ftBoolean);
    ds.FieldDefs().Add(QStringLiteral("f"), ftFloat);
    ds.FieldDefs().Add(QStringLiteral("c"), ftCurrency);
    ds.FieldDefs().Add(QStringLiteral("d"), ftDate);
    ds.FieldDefs().Add(QStringLiteral("t"), ftTime);
    ds.FieldDefs().Add(QStringLiteral("dt"), ftDateTime);
    ds.FieldDefs().Add(QStringLiteral("s"), ftWideString, 40);
    ds.FieldDefs().Add(QStringLiteral("m"), ftWideMemo);
    ds.FieldDefs().Add(QStringLiteral("a"), ftString, 20);
    ds.FieldDefs().Add(QStringLiteral("g"), ftGuid, 38);
    ds.FieldDefs().Add(QStringLiteral("bl"), ftBlob);
}

// Appends a record with the values in field order; a null QVariant (or a
// missing value) leaves the field NULL.
inline void AppendValues(TDataSet& ds, std::initializer_list<QVariant> values)
{
    ds.Append();
    int i = 0;
    for (const QVariant& v : values) {
        if (!v.isNull())
            ds.Fields()[i]->SetAsVariant(v);
        ++i;
    }
    ds.Post();
}
