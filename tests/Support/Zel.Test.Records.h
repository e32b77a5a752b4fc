#pragma once
// Comparing what two records hold in a slot, for tests that fill records by
// two routes and expect the same records.

#include "Zel.DataSet.Data.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <set>
#include <string>
#include <vector>

// Empty when got holds in field's slot what want holds there: the flag
// byte, the bytes, the zero after them and, for a value, an even start (a
// stored text is read in place as QChars); else what differs, for the
// failure message.
inline std::string SlotDifference(const TDLRecData& got, const TDLRecData& want, const TField* field)
{
    const int slot = got.FieldIndex(field);
    const QByteArray a = got.GetRawData(field);
    const QByteArray b = want.GetRawData(field);
    if (got.Flags(slot) == want.Flags(slot) && a == b && a.constData()[a.size()] == '\0'
        && (a.isEmpty() || reinterpret_cast<quintptr>(a.constData()) % 2 == 0))
        return {};
    return field->FieldName().toStdString() + ": flags " + std::to_string(got.Flags(slot)) + " against "
           + std::to_string(want.Flags(slot)) + ", bytes " + a.left(40).toHex().toStdString() + " against "
           + b.left(40).toHex().toStdString();
}

// How many distinct cases a fill used, from the cases each record took: a
// table of cases proves something only for the cases that were written.
inline std::size_t DistinctCases(const std::vector<std::vector<std::size_t>>& used)
{
    std::set<std::size_t> all;
    for (const auto& cases : used)
        all.insert(cases.begin(), cases.end());
    return all.size();
}
