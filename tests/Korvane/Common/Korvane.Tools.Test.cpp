/*
 * Tests a set of independent helpers: turning SQL literals into typed values, building the file
 * dialog filter, finding the extensions associated with this program, looking for a BEGIN
 * statement in a script file, searching text with flexible blanks, and keeping a list of recent
 * items. The filter and association tests register file types through the same functions the
 * program uses, with the outside tool runner replaced by one that does nothing.
 */
#include "Korvane.Tools.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.FileTypes.h"
#include "Zel.AppFolders.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace ZelTest;

namespace {

void SetDefaultExtensions(const QStringList& extensions)
{
    TStringList list;
    list.SetLines(extensions);
    KorvaneBaseSettings()->SetDefaultDBExtensions(&list);
}

class ToolsTest : public ::testing::Test
{
protected:
    // The stub keeps file type registration from starting outside programs. TearDown clears it
    // again so that it does not outlast the test.
    void SetUp() override { SetFileTypeToolRunner([](const QString&, const QStringList&) {}); }
    void TearDown() override { SetFileTypeToolRunner(nullptr); }
};

TEST_F(ToolsTest, LiteralToVariantTypesTheText)
{
    EXPECT_FALSE(LiteralToVariant(u"null"_s).isValid());
    EXPECT_FALSE(LiteralToVariant(u"NuLL"_s).isValid());
    // A leading zero keeps "007" as text, while "0" and "0.5" are numbers. Whole numbers become
    // Int as long as they fit 32 bits, so 5000000000 becomes LongLong. Quoted text loses only its
    // outer quotes and keeps the doubled one inside.
    const struct { QString text; QMetaType::Type type; QVariant value; } cases[] = {
        {u"007"_s, QMetaType::QString, u"007"_s},
        {u"0.5"_s, QMetaType::Double, 0.5},
        {u"0"_s, QMetaType::Int, 0},
        {u"42"_s, QMetaType::Int, 42},
        {u"-2147483648"_s, QMetaType::Int, int(-2147483647 - 1)},
        {u"5000000000"_s, QMetaType::LongLong, qint64(5000000000)},
        {u"1.5"_s, QMetaType::Double, 1.5},
        {u"1,5"_s, QMetaType::QString, u"1,5"_s},
        {u"x'0A'"_s, QMetaType::QByteArray, QByteArray("\n")},
        {u"X''"_s, QMetaType::QByteArray, QByteArray()},
        {u"'it''s'"_s, QMetaType::QString, u"it''s"_s},
        {u"''"_s, QMetaType::QString, QString()},
        {u"abc"_s, QMetaType::QString, u"abc"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QVariant v = LiteralToVariant(c.text);
        // The type is checked on its own because QVariant compares numbers of different types by
        // value, so an Int 42 would equal a LongLong 42.
        EXPECT_EQ(v.typeId(), int(c.type));
        EXPECT_EQ(v, c.value);
    }
    try {
        LiteralToVariant(u"x'0G'"_s);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Conversion error hex to string"_s);
    }
}

TEST_F(ToolsTest, DatabaseFileFilterListsDefaultAndAssociatedExtensions)
{
    // ".db" and ".DB" collapse into one entry, and the filter lists the extensions in sorted
    // order.
    SetDefaultExtensions({u".sqlite"_s, u".db"_s, u".DB"_s, u".db3"_s});
    EXPECT_EQ(GetDatabaseFileFilter(),
              u"SQLite database files (*.db, *.db3, *.sqlite)|*.db;*.db3;*.sqlite|All files (*.*)|*.*"_s);

    // An extension registered without its dot still appears as "*.kdb", sorted in among the
    // defaults.
    RegisterFileType(u"kdb"_s, FileAssociationProgID, u"SQLite Database"_s, QString(),
                     u"\""_s + GetProgramPath() + u"\""_s);
    EXPECT_EQ(GetDatabaseFileFilter(),
              u"SQLite database files (*.db, *.db3, *.kdb, *.sqlite)|*.db;*.db3;*.kdb;*.sqlite|All files (*.*)|*.*"_s);
}

TEST_F(ToolsTest, AssociatedExtensionsNeedTheProgramAsOpener)
{
    const QString program = GetProgramPath();
    // The command counts with or without quotes around the path, but the path must match in letter
    // case.
    const struct { QString command; bool counts; } cases[] = {
        {program, true},
        {u"\""_s + program + u"\""_s, true},
        {u"/usr/bin/other"_s, false},
        {program.toUpper(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        // Removes what the previous case registered, so each command is judged alone.
        DeleteFileType(u"sqlitedb"_s);
        // The old entry shows that the function empties the list even when it finds nothing.
        QStringList found{u"old"_s};
        GetAssociatedExtensions(found, u"sqlitedb"_s, program);
        EXPECT_EQ(found, QStringList());
        RegisterFileType(u".db"_s, u"sqlitedb"_s, u"SQLite Database"_s, QString(), c.command);
        // Extra leading dots are reduced to one, so this is found as ".sqlite".
        RegisterFileType(u"..sqlite"_s, u"sqlitedb"_s, u"SQLite Database"_s, QString(), c.command);
        GetAssociatedExtensions(found, u"sqlitedb"_s, program);
        EXPECT_EQ(found, c.counts ? (QStringList{u".db"_s, u".sqlite"_s}) : QStringList());
    }
}

TEST_F(ToolsTest, ScriptHasBeginStatementInSmallAndChunkedFiles)
{
    const QString folder = ProcessTempFolder();
    const QString small = folder + u"/small.sql"_s;
    WriteFile(small, "-- start\nBEGIN TRANSACTION;");
    EXPECT_TRUE(ScriptHasBeginStatement(small, nullptr));
    // BEGIN inside a string and as the start of a longer identifier must not count.
    WriteFile(small, "SELECT 'BEGIN'; CREATE TABLE b (begin_ x);");
    EXPECT_FALSE(ScriptHasBeginStatement(small, nullptr));

    // over 10 MiB: read in chunks of 262144 characters
    QByteArray filler;
    for (int i = 0; filler.size() < 11 * 1024 * 1024; ++i)
        filler += "INSERT INTO t VALUES (" + QByteArray::number(i) + ");\n";
    const auto encoding = TEncoding::Default();
    const QString large = folder + u"/large.sql"_s;
    // cut BEGIN TRANSACTION right across a chunk boundary, and across the
    // blank between its two words
    for (qsizetype cut : {qsizetype(3), qsizetype(6)}) {
        SCOPED_TRACE(cut);
        // Three chunks end at 786432 characters. With a cut of 3 the statement starts at 786429
        // and the boundary falls after "BEG"; with 6 it falls after "BEGIN" and the blank. The
        // filler is trimmed to whole lines and padded with blanks to reach that exact position.
        QByteArray script = filler.left(262144 * 3 - cut);
        script.truncate(script.lastIndexOf('\n') + 1);
        script += QByteArray(262144 * 3 - cut - script.size(), ' ');
        script += "BEGIN TRANSACTION;\n" + filler;
        WriteFile(large, script);
        EXPECT_TRUE(ScriptHasBeginStatement(large, encoding.get()));
    }
    // The keyword is found even as the last word of the file, with no semicolon or line end behind
    // it.
    WriteFile(large, filler + "BEGIN");
    EXPECT_TRUE(ScriptHasBeginStatement(large, encoding.get()));
    WriteFile(large, filler);
    EXPECT_FALSE(ScriptHasBeginStatement(large, encoding.get()));

    EXPECT_THROW(ScriptHasBeginStatement(folder + u"/missing.sql"_s, nullptr), Exception);
}

TEST_F(ToolsTest, FindIgnoringBlanksMatchesAnyRunOfBlanks)
{
    const QString text = u"xx SELECT a,\r\n    b\tFROM  t WHERE"_s;
    int start, end, mark;
    // Positions count from 1. The S of SELECT is character 4 and the lone t is character 27;
    // pattern position 13 is reported as text position 21.
    ASSERT_TRUE(FindIgnoringBlanks(text, u"SELECT a, b FROM t"_s, 1, 13, start, end, mark));
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 27);
    EXPECT_EQ(text.mid(start - 1, end - start + 1), u"SELECT a,\r\n    b\tFROM  t"_s);
    EXPECT_EQ(text[mark - 1], u'F');   // pattern position 13 is the F of FROM

    // Blanks at the start of a pattern may match nothing, so "  bc" is found at 2 in "abc", but a
    // pattern of blanks alone finds nothing. A start position of 0 is accepted.
    const struct { QString text, pattern; int startPos; bool found; int start, end; } cases[] = {
        {u"a  b"_s, u"a b"_s, 1, true, 1, 4},
        {u"ab"_s, u"a b"_s, 1, true, 1, 2},          // a run of blanks matches none
        {u"a b"_s, u"ab"_s, 1, false, 0, 0},         // a blank the pattern lacks breaks it
        {u"ab ab"_s, u"ab"_s, 2, true, 4, 5},
        {u"Ab"_s, u"ab"_s, 1, false, 0, 0},
        {u"ab"_s, u"  "_s, 1, false, 0, 0},
        {u""_s, u"a"_s, 1, false, 0, 0},
        {u"abc"_s, u"  bc"_s, 0, true, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.text + u" / "_s + c.pattern).toStdString());
        int s = -1, e = -1, m = -1;
        EXPECT_EQ(FindIgnoringBlanks(c.text, c.pattern, c.startPos, 0, s, e, m), c.found);
        // The outputs start at -1 to show that a failed search sets them to 0 instead of leaving
        // them alone.
        EXPECT_EQ(s, c.start);
        EXPECT_EQ(e, c.end);
        EXPECT_EQ(m, 0);
    }
}

TEST_F(ToolsTest, RecentItemsMoveToTheTopAndStopAtTen)
{
    TStringList list;
    // Adding from f9 down to f0 leaves f0 on top, because each new item goes to the front.
    for (int i = 9; i >= 0; --i)
        AddRecentItem(u"f%1"_s.arg(i), list);
    ASSERT_EQ(list.Count(), 10);
    AddRecentItem(u"f5"_s, list);
    EXPECT_EQ(list.Lines(), (QStringList{u"f5"_s, u"f0"_s, u"f1"_s, u"f2"_s, u"f3"_s, u"f4"_s,
                                         u"f6"_s, u"f7"_s, u"f8"_s, u"f9"_s}));
    // An eleventh item pushes out the last one, f9, so f8 becomes the final entry.
    AddRecentItem(u"new"_s, list);
    EXPECT_EQ(list.Count(), 10);
    EXPECT_EQ(list[0], u"new"_s);
    EXPECT_EQ(list[9], u"f8"_s);
    // An empty name is ignored and does not move the list.
    AddRecentItem(QString(), list);
    EXPECT_EQ(list[0], u"new"_s);
    EXPECT_EQ(DefaultDatabaseExtension(), u".db3"_s);
}

} // namespace
