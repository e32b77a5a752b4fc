#pragma once
// The ground of the data transfer wizard's tests: database files in a
// temporary folder, opened through the list of open databases as the main
// window opens them (the process driver, loaded by SetUp).

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MetadataList.h"
#include "Zel.SQLite3.Extensions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace ZelTest {

class TOpenDatabasesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        KorvaneBaseSettings()->SetSortDatabases(false);
    }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }
    // alias.db in the folder (made with Script when missing), opened under alias.
    TDLSQLiteMetadata* Open(const QString& alias, const QString& script = {})
    {
        const QString file = Path(alias + QStringLiteral(".db"));
        if (!QFile::exists(file))
            CreateTestDatabaseFile(file, script);
        FList.OpenDatabase(file, alias, false, {}, nullptr);
        return FList.FindAlias(alias);
    }
    TDLSQLiteDatabase& Db(const QString& alias) { return *FList.FindAlias(alias)->Database(); }
    void MakeCurrent(const QString& alias) { FList.SetCurrentMetadata(FList.FindAlias(alias)); }

    QTemporaryDir FDir;
    TMetadataList FList;
};

} // namespace ZelTest
