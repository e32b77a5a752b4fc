#pragma once
// A real database file in a temporary folder, opened through Debian's
// library, for the tests of the SQL datasets.

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

class SQLDataSetFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(FDriver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        SetIdentifierQuotePair(QStringLiteral("[]"));
        FDb.SetSQLite3Driver(&FDriver);
        FDb.SetFileName(Path(QStringLiteral("main.db")));
        FDb.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        if (!FDb.Connected())
            FDb.SetConnected(true);
    }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }
    // "create table t(...)" and n rows "insert" gives, in one transaction.
    void Fill(const QString& create, const QString& insert, int rows)
    {
        FDb.Execute(create);
        FDb.Execute(QStringLiteral("begin"));
        for (int i = 1; i <= rows; ++i)
            FDb.Execute(insert, QVariantList{i});
        FDb.Execute(QStringLiteral("commit"));
    }
    QString Value(const QString& sql) { return FDb.QueryFirstValue(sql); }
    // The ids of every row, walking the dataset from its first record.
    static QList<int> Ids(TDataSet& ds)
    {
        QList<int> ids;
        for (ds.First(); !ds.Eof(); ds.Next())
            ids << ds.FieldByName(QStringLiteral("id"))->AsInteger();
        return ids;
    }

    template <class F>
    static QString ErrorOf(F&& f)
    {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QStringLiteral("<no error>");
    }

    QTemporaryDir FDir;
    TSQLite3Driver FDriver;
    TDLSQLiteDatabase FDb;
};
