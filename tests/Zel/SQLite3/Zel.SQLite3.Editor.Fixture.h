#pragma once
// The ground of the change-script editors' tests: a real database file in a
// temporary folder, its schema model, and the checks that an applied
// script lost nothing (row counts and digests, integrity and foreign keys).

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.RecordSet.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.SQLite.h"
#include "Zel.System.Rtti.h"

#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace ZelTest {

class TEditorFileTest : public TSQLiteFileTest
{
protected:
    void SetUp() override
    {
        TSQLiteFileTest::SetUp();
        FDb.SetSQLite3Driver(&FDriver);
        FDb.SetFileName(Path(QStringLiteral("main.db")));
        FDb.SetAliasName(QStringLiteral("shop"));
        FDb.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        FDb.SetConnected(false);
        FModel.SetDatabase(&FDb);
    }

    // Connects (the model reads the schema) after running the script.
    void Open(const QString& sql)
    {
        FDb.SetConnected(true);
        if (!sql.isEmpty())
            FDb.Execute(sql);
        FModel.Refresh();
    }

    TSQLiteTableInfo* Table(const QString& name) const
    {
        TBaseTableInfo* table = nullptr;
        FModel.FindTable(name, table);
        return static_cast<TSQLiteTableInfo*>(table);
    }
    TSQLiteViewInfo* View(const QString& name) const
    {
        for (TBaseViewInfo* view : *FModel.Views())
            if (view->ViewName() == name)
                return static_cast<TSQLiteViewInfo*>(view);
        return nullptr;
    }
    TSQLiteVirtualTableInfo* VirtualTable(const QString& name) const
    {
        for (TSQLiteVirtualTableInfo* table : *FModel.VirtualTables())
            if (table->TableName() == name)
                return table;
        return nullptr;
    }
    template <class T>
    static std::unique_ptr<T> Clone(const T* item)
    {
        return CloneObject(item);
    }

    QString Value(const QString& sql) { return FDb.QueryFirstValue(sql); }
    QStringList Column(const QString& sql)
    {
        QStringList values;
        FDb.GetValues(sql, values);
        return values;
    }
    // Every row of the columns in rowid (or key) order, as one text.
    QString Digest(const QString& table, const QString& columns, const QString& order = QStringLiteral("rowid"))
    {
        QStringList quoted;
        for (const QString& column : columns.split(u','))
            quoted.append(QStringLiteral("quote(%1)").arg(column.trimmed()));
        return Value(QStringLiteral("select count(*) || ':' || coalesce(group_concat(r, '|'), '') from "
                                    "(select %1 as r from %2 order by %3)")
                         .arg(quoted.join(QStringLiteral(" || ',' || ")), table, order));
    }
    // The whole stored schema, to compare before and after a failed apply.
    QString SchemaText()
    {
        return Column(QStringLiteral("select type || ' ' || name || ' ' || coalesce(sql, '') from sqlite_master "
                                     "order by type, name"))
            .join(QStringLiteral("\n"));
    }
    void ExpectSound()
    {
        EXPECT_EQ(Value(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
        EXPECT_EQ(Column(QStringLiteral("pragma foreign_key_check")), QStringList());
    }
    // Runs the script entry by entry as the designer does: a failure rolls
    // back to the savepoint, releases it and puts the pragmas back.
    void Apply(const QStringList& script)
    {
        try {
            for (const QString& entry : script)
                if (!entry.trimmed().startsWith(QStringLiteral("--")))
                    FDb.Execute(entry);
        } catch (...) {
            FDb.Execute(QStringLiteral("ROLLBACK TO korvane_apply_design_transaction"));
            FDb.Execute(QStringLiteral("RELEASE korvane_apply_design_transaction"));
            FDb.Execute(QStringLiteral("PRAGMA foreign_keys = on"));
            FDb.Execute(QStringLiteral("PRAGMA legacy_alter_table = off"));
            throw;
        }
        FModel.Refresh();
    }
    // Lets the deferred updates run.
    static void Settle() { PumpUntil([] { return false; }, std::chrono::milliseconds(150)); }

    TDLSQLiteDatabase FDb;
    TDLSQLiteMetadata FModel;   // goes before the connection
};

} // namespace ZelTest
