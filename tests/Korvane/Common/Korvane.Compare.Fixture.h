#pragma once
// The ground of the compare tests: database files made from scripts in a
// temporary folder, each opened on a connection of its own with its schema
// model read, through the process's SQLite driver (the one the data
// comparer opens its connections with).

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"

#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace KorvaneTest {

// One open file and its schema model; the model lets go before the connection.
struct TCompareSideFile
{
    TDLSQLiteDatabase Db;
    TDLSQLiteMetadata Model;

    explicit TCompareSideFile(const QString& fileName)
    {
        Db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        Db.SetFileName(fileName);
        Model.SetDatabase(&Db);
        Db.SetConnected(true);
        Model.Refresh();
    }
    ~TCompareSideFile() { Model.SetDatabase(nullptr); }
};

class TCompareTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        FOldPair = IdentifierQuotePair();
        SetIdentifierQuotePair(QStringLiteral("[]"));
    }
    void TearDown() override { SetIdentifierQuotePair(FOldPair); }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }

    // A new file holding what the script makes.
    QString MakeFile(const QString& name, const QString& script, const QString& encoding = QStringLiteral("UTF-8"))
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        db.SetFileName(Path(name));
        db.CreateDatabase(0, 4096, encoding, {});
        if (!script.isEmpty())
            db.Execute(script);
        db.SetConnected(false);
        return Path(name);
    }

    std::unique_ptr<TCompareSideFile> OpenSide(const QString& fileName)
    {
        return std::make_unique<TCompareSideFile>(fileName);
    }

    QTemporaryDir FDir;
    QString FOldPair;
};

} // namespace KorvaneTest
