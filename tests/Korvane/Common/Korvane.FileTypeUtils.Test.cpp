/*
 * Checks how files are sorted into kinds: scripts and text tables by extension alone, databases by
 * extension, by their first bytes or by an extension registered to the program. The database tests
 * go from files on disk to a registration that is added and removed again, with the answer for the
 * same missing file changing each time.
 */
#include "Korvane.FileTypeUtils.h"

#include "Korvane.FileTypes.h"
#include "Korvane.Tools.h"
#include "Zel.AppFolders.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(FileTypeUtils, ExtensionsCompareWithoutLetterCaseFromTheLastDot)
{
    using TTest = bool (*)(const QString&);
    // The function pointer lets one table drive all the tests; Name only labels a failure. The
    // name "sql" without a dot has no extension at all.
    const struct { const char* Name; TTest Test; QString File; bool Expected; } cases[] = {
        {"sql", IsSQLFile, u"/a/b/Query.SQL"_s, true},
        {"sql", IsSQLFile, u"/a/b/query.sql.bak"_s, false},
        {"sql", IsSQLFile, u"/a/dir.sql/query"_s, false},   // a folder's dot is not the file's
        {"sql", IsSQLFile, u"sql"_s, false},
        {"pas", IsPascalScriptFile, u"x.Pas"_s, true},
        {"lua", IsLuaFile, u"x.LUA"_s, true},
        {"lua", IsLuaFile, u"x.luac"_s, false},
        {"csv", IsCSVFile, u"/t/data.CsV"_s, true},
        {"tsv", IsTSVFile, u"/t/data.tsv"_s, true},
        {"tsv", IsTSVFile, u"/t/data.csv"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + ' ' + c.File.toStdString());
        EXPECT_EQ(c.Test(c.File), c.Expected);
    }
}

TEST(FileTypeUtils, DatabaseFilesByExtensionOrByTheirFirstBytes)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    // The length 16 is given because the signature ends in a null byte, which a plain conversion
    // from text would drop. With 84 zeros the file has 100 bytes, the size of a SQLite header.
    ZelTest::WriteFile(folder + u"real.bin"_s, QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\0'));
    ZelTest::WriteFile(folder + u"text.bin"_s, "plain text");
    const struct { QString File; bool Expected; } cases[] = {
        {folder + u"a.db3"_s, true}, {folder + u"a.DB"_s, true}, {folder + u"a.Sqlite"_s, true},
        {folder + u"a.sqlite3"_s, false},   // missing, and no known extension
        {folder + u"real.bin"_s, true}, {folder + u"text.bin"_s, false}, {folder + u"none"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        EXPECT_EQ(IsDatabaseFile(c.File), c.Expected);
    }
}

TEST(FileTypeUtils, AnExtensionTheDesktopOpensWithTheProgramIsADatabaseFile)
{
    // An empty runner keeps the registration from starting the desktop's update tools.
    SetFileTypeToolRunner([](const QString&, const QStringList&) {});
    // The file is never created, so its content cannot decide and only the registration can change
    // the answer.
    const QString missing = ZelTest::ProcessTempFolder() + u"/archive.kdb"_s;
    EXPECT_FALSE(IsDatabaseFile(missing));
    RegisterFileType(u".kdb"_s, FileAssociationProgID, u"Database"_s, QString(),
                     QuoteExecArgument(GetProgramPath()));
    EXPECT_TRUE(IsDatabaseFile(missing));
    EXPECT_TRUE(IsDatabaseFile(ZelTest::ProcessTempFolder() + u"/ARCHIVE.KDB"_s));
    // Removing the type must turn the answer back at once, so an earlier positive answer may not
    // be kept.
    DeleteFileType(FileAssociationProgID);
    EXPECT_FALSE(IsDatabaseFile(missing));
}
