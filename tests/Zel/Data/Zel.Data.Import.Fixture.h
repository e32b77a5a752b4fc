#pragma once
// A real database file for the file importers' tests: the importer's
// columns become a new table, its rows are imported and read back.

#include "Zel.Data.DataImporter.h"
#include "Zel.Data.DB.h"
#include "Zel.SQLite3.Table.h"
#include "../SQLite3/Zel.SQLite3.SQLDataSet.Fixture.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>

#include <memory>

class ImportFixture : public SQLDataSetFixture
{
protected:
    // Writes bytes to a file of the temporary folder and answers its path.
    QString WriteFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    // Loads the bytes through the importer's stream entry.
    static void LoadBytes(TZelDataImporter& importer, const QByteArray& bytes)
    {
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        importer.LoadFromStream(buffer);
    }

    // An open table dataset over the existing table Name.
    std::unique_ptr<TDLTable> OpenTable(const QString& name)
    {
        auto table = std::make_unique<TDLTable>();
        table->SetDatabase(&FDb);
        table->SetTableName(name);
        table->Open();
        return table;
    }

    // Creates table Name from the importer's columns, imports its rows and
    // answers every row read back, NULL as "<null>", in insertion order.
    QList<QStringList> ImportIntoNewTable(TZelDataImporter& importer, const QString& name)
    {
        TDLTable table;
        table.SetDatabase(&FDb);
        table.SetTableName(name);
        importer.CreateFields(&table);
        table.CreateTable();
        table.Open();
        importer.Import(&table);
        table.Close();
        return ReadBack(name);
    }

    QList<QStringList> ReadBack(const QString& name)
    {
        TDLTable table;
        table.SetDatabase(&FDb);
        table.SetTableName(name);
        table.Open();
        QList<QStringList> rows;
        for (table.First(); !table.Eof(); table.Next()) {
            QStringList row;
            for (int i = 0; i < table.Fields().Count(); ++i) {
                const TField* f = table.Fields()[i];
                if (f->FieldName().compare(QStringLiteral("rowid"), Qt::CaseInsensitive) == 0)
                    continue;
                row << (f->IsNull() ? QStringLiteral("<null>") : f->AsString());
            }
            rows << row;
        }
        return rows;
    }

    static QStringList ColumnNames(const TZelDataImporter& importer)
    {
        QStringList names;
        for (const TZelImportColumn& c : importer.Columns())
            names << c.Name;
        return names;
    }
    static QStringList ColumnTypes(const TZelDataImporter& importer)
    {
        QStringList names;
        for (const TZelImportColumn& c : importer.Columns())
            names << c.TypeName;
        return names;
    }
};
