// The data comparer on pairs of real files: rows matched by key or as sets,
// the skip and remark texts, the listing with its bound and its texts, the
// synchronisation script's statements and literals, cancelling, a right file
// that cannot be attached, and the value-text routines.
#include "Korvane.DataCompare.h"

#include "Korvane.Compare.Fixture.h"
#include "Zel.SQLite3.Types.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <thread>

#include <unistd.h>

using namespace Qt::StringLiterals;
using KorvaneTest::TCompareTest;

namespace {

// The descriptors of this process open on the file.
int OpenHandlesTo(const QString& fileName)
{
    // The links under /proc/self/fd give resolved paths, so the name is made canonical first. A
    // path through a symbolic link would otherwise match nothing.
    const QString target = QFileInfo(fileName).canonicalFilePath();
    int count = 0;
    for (const QFileInfo& fd : QDir(u"/proc/self/fd"_s).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        count += fd.symLinkTarget() == target ? 1 : 0;
    // Each descriptor counts by itself, and one connection may hold several, so callers test for
    // zero or for at least one.
    return count;
}

// Compare makes two files from scripts, runs a comparer over them and keeps it in FComparer.
// Table, Counts and Rows then turn its results into short strings, so that a test can state a
// whole outcome in one comparison. Table reads FComparer and needs an earlier Compare. Tests that
// set other options or need the file names build their own TDataComparer and use only the static
// helpers.
class DataCompareTest : public TCompareTest
{
protected:
    // Compares the files made from the two scripts (the default list of tables).
    TDataComparer& Compare(const QString& left, const QString& right, int maxListed = 1000)
    {
        // The counter is stepped here and only read for the right file, so a pair shares its
        // number: left1.db and right1.db, then left2.db and right2.db for a second call in the
        // same test.
        const QString leftFile = MakeFile(u"left%1.db"_s.arg(++FFiles), left);
        const QString rightFile = MakeFile(u"right%1.db"_s.arg(FFiles), right);
        // This destroys the comparer of an earlier call, and with it the tables and rows that
        // pointers from Table lead to. Look them up again after each Compare.
        FComparer = std::make_unique<TDataComparer>(leftFile, rightFile, QByteArray(), QByteArray());
        // The bound has to be set before the run, because the rows are listed during it.
        FComparer->MaxListedPerTable = maxListed;
        FComparer->Compare();
        return *FComparer;
    }
    const TTableComparison* Table(const QString& name) const
    {
        // The name must match exactly, case included. The result belongs to the comparer, and a
        // table that was not recorded gives null.
        for (const auto& table : FComparer->Tables())
            if (table->TableName() == name)
                return table.get();
        return nullptr;
    }
    // left/right/different per table, with the skip text.
    static QString Counts(const TTableComparison* table)
    {
        // A missing table becomes a text, so a wrong expectation fails as a comparison instead of
        // crashing on null.
        if (!table)
            return u"(none)"_s;
        // The blank after the counts is there even when no text follows, hence expectations such
        // as "1/2/3 " with a trailing space. SkipReason also carries remarks on tables that were
        // compared, and only the "skipped: " prefix tells the two apart.
        return u"%1/%2/%3 %4%5"_s.arg(table->OnlyInLeft).arg(table->OnlyInRight).arg(table->Different)
            .arg(table->Skipped ? u"skipped: "_s : QString(), table->SkipReason);
    }
    // kind|key|detail|predicate per listed row.
    static QStringList Rows(const TTableComparison* table)
    {
        QStringList lines;
        // The kind prints as a number: 0 for a row only on the left, 1 for one only on the right,
        // 2 for a row that differs. A one-sided row has no detail, so key 4 on the left reads
        // "0|4||id is 4".
        for (const auto& row : table->Differences)
            lines << u"%1|%2|%3|%4"_s.arg(row->Kind()).arg(row->KeyDisplay(), row->Detail(), row->KeyPredicate());
        return lines;
    }
    static QStringList ScriptLines(const QString& script)
    {
        // The line end after the last statement leaves one empty piece, which is dropped. Blank
        // lines between the sections stay and appear as empty strings in the expectations.
        QStringList lines = script.split(u"\r\n"_s);
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    std::unique_ptr<TDataComparer> FComparer;
    int FFiles = 0;
};

} // namespace

TEST(DataCompareTexts, ValueKindsEscapesAndLiterals)
{
    // A size of -1 means there is none to show. The kind is matched without regard to case, an
    // integer's size is ignored, and an empty kind gives an empty text.
    const struct { QString kind; qint64 size; QString text; } kinds[] = {
        {u"blob"_s, 16, u"BLOB, 16 bytes"_s}, {u"NULL"_s, -1, u"NULL"_s}, {u"Text"_s, 0, u"text, 0 characters"_s},
        {u"integer"_s, 1, u"integer"_s}, {QString(), -1, QString()},
    };
    for (const auto& c : kinds)
        EXPECT_EQ(ValueKindText(c.kind, c.size), c.text) << c.kind.toStdString();
    // The zero character is added as a QChar of its own, so it is part of the string and does not
    // end it.
    const QString raw = u"a\tb\nc\rd"_s + QChar(0) + QChar(0x1f) + QChar(0x0b) + u"é"_s;
    EXPECT_EQ(EscapeValueText(raw), u"a\\tb\\nc\\rd\\x00\\x1F\\x0Bé"_s);
    // The block form differs from the line form in the line breaks alone: LF and CR stay as they
    // are, while the tab and the other control characters are escaped in both.
    EXPECT_EQ(EscapeValueBlock(raw), u"a\\tb\nc\rd\\x00\\x1F\\x0Bé"_s);
    EXPECT_EQ(ValueBlock(u"c"_s, u"x\ny"_s), u"-- c\r\nx\ny\r\n\r\n"_s);
    // A run of breaks becomes a single char() call, and empty pieces are left out, so a lone CR
    // gives char(13) with no '' around it. Doubled quotes stay doubled, and blobs, numbers and
    // NULL pass through unchanged.
    const struct { QString in, out; } literals[] = {
        {u"'a\nb'"_s, u"'a' || char(10) || 'b'"_s},
        {u"'it''s\r\n'"_s, u"'it''s' || char(13, 10)"_s},
        {u"'\r'"_s, u"char(13)"_s},
        {u"'plain'"_s, u"'plain'"_s},
        {u"X'0A0D'"_s, u"X'0A0D'"_s},
        {u"12"_s, u"12"_s},
        {u"NULL"_s, u"NULL"_s},
    };
    for (const auto& c : literals)
        EXPECT_EQ(SplitLiteralLineBreaks(c.in), c.out) << c.in.toStdString();
}

TEST(DataCompareTexts, HexDumpAndHexToBytes)
{
    // The length is passed because the second part starts with a zero byte, where a plain C string
    // would end.
    const QByteArray bytes = QByteArray("ABCDEFGHIJKLMNOP") + QByteArray("\x00\x7f z", 4);
    // The heading appears because 20 bytes are given of a value of 40; the next case has its only
    // byte and gets none. Sixteen bytes go on a line, so the second offset is 00000010, and 00 and
    // 7F show as dots while the space stays a space.
    EXPECT_EQ(HexDumpText(bytes, 40),
              u"-- the first 20 bytes of 40\r\n"
              u"00000000  41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\r\n"
              u"00000010  00 7F 20 7A                                      .. z\r\n"_s);
    // The hex part is always 16 cells of 3 characters. One byte fills 3 of the 48, and the other
    // 45 are blanks that keep the text column in place.
    EXPECT_EQ(HexDumpText(QByteArray("a"), 1), u"00000000  61 "_s + QString(45, u' ') + u" a\r\n"_s);
    // Reading stops at the first pair that is not hex, so the 42 after zz is never reached, and a
    // single digit left at the end is dropped.
    const struct { QString in; QByteArray out; } hex[] = {
        {u"0aFf10"_s, QByteArray("\x0a\xff\x10", 3)}, {u"41zz42"_s, QByteArray("A")}, {u"414"_s, QByteArray("A")},
        {QString(), QByteArray()},
    };
    for (const auto& c : hex)
        EXPECT_EQ(LenientHexToBytes(c.in), c.out) << c.in.toStdString();
}

TEST_F(DataCompareTest, KeyedRowsAreCountedListedAndDescribed)
{
    // The column a has no declared type, so 1 and '1' keep their storage classes and row 2 differs
    // although both print alike. Row 1 has NULL on both sides and counts as equal.
    TDataComparer& comparer = Compare(
        u"create table t(id integer primary key, a, b text); insert into t values"
        u" (1, null, 'same'), (2, 1, 'x'), (3, 'two\nlines', 'y'), (4, 'left', 'only'), (6, x'0102', 'b')"_s,
        u"create table t(id integer primary key, a, b text); insert into t values"
        u" (1, null, 'same'), (2, '1', 'x'), (3, 'two\nlines', 'z'), (5, 'right', 'only'), (6, x'0103', 'b'),"
        u" (7, '', 'e')"_s);
    const TTableComparison* t = Table(u"t"_s);
    ASSERT_TRUE(t);
    // Only on the left is 4, only on the right are 5 and 7, and 2, 3 and 6 differ.
    EXPECT_EQ(Counts(t), u"1/2/3 "_s);
    EXPECT_EQ(t->KeyColumns, QStringList {u"id"_s});
    // Rows come grouped by kind and by key within a kind, which the fixed indexes into Differences
    // below rely on. When both values would print the same, the detail names the kinds or says
    // that the contents differ.
    EXPECT_EQ(Rows(t), (QStringList {
        u"0|4|"_s + u"|id is 4"_s,
        u"1|5||id is 5"_s,
        u"1|7||id is 7"_s,
        u"2|2|a: integer -> text, 1 characters|id is 2"_s,
        u"2|3|b: y -> z|id is 3"_s,
        u"2|6|a: BLOB, 2 bytes on both sides, contents differ|id is 6"_s,
    }));
    // A left row lists every column; a BLOB of a one-sided row is never fetched.
    const TRowDifference& left = *t->Differences[0];
    EXPECT_EQ(left.LeftText(), u"-- id\r\n4\r\n\r\n-- a\r\nleft\r\n\r\n-- b\r\nonly\r\n\r\n"_s);
    EXPECT_TRUE(left.RightText().isEmpty());
    ASSERT_EQ(left.Columns().size(), 3u);
    EXPECT_EQ(left.Columns()[1].LeftKind, u"text"_s);
    // Sizes of texts are in characters, 4 for 'left'. The side that has no row reports -1.
    EXPECT_EQ(left.Columns()[1].LeftSize, 4);
    EXPECT_EQ(left.Columns()[1].RightSize, -1);
    // Index 3 is the first changed row, id 2. It holds a alone, as b is 'x' on both sides.
    const TRowDifference& changed = *t->Differences[3];
    ASSERT_EQ(changed.Columns().size(), 1u);
    EXPECT_EQ(changed.Columns()[0].LeftKind, u"integer"_s);
    EXPECT_EQ(changed.Columns()[0].RightKind, u"text"_s);
    EXPECT_FALSE(t->ListTruncated);
    EXPECT_FALSE(comparer.Cancelled());
}

TEST_F(DataCompareTest, NullAgainstEmptyTextAndLineBreaksInTheDetail)
{
    // NULL and an empty text are different values, while NULL against NULL in row 3 is a match. A
    // plain SQL "=" would yield NULL for both pairs.
    Compare(u"create table t(id integer primary key, c); insert into t values (1, null), (2, 'a\nb'), (3, null)"_s,
            u"create table t(id integer primary key, c); insert into t values (1, ''), (2, 'a\r\nb'), (3, null)"_s);
    const TTableComparison* t = Table(u"t"_s);
    EXPECT_EQ(Counts(t), u"0/0/2 "_s);
    // The detail has to fit on one line, so breaks are escaped in it. LeftText and RightText keep
    // the real ones.
    EXPECT_EQ(Rows(t), (QStringList {u"2|1|c: NULL -> text, 0 characters|id is 1"_s,
                                     u"2|2|c: a\\nb -> a\\r\\nb|id is 2"_s}));
    EXPECT_EQ(t->Differences[1]->LeftText(), u"-- c\r\na\nb\r\n\r\n"_s);
    EXPECT_EQ(t->Differences[1]->RightText(), u"-- c\r\na\r\nb\r\n\r\n"_s);
}

TEST_F(DataCompareTest, TheRemarksSayHowEachTableWasCompared)
{
    // Each table stands for one way of comparing or skipping, and the checks below take them one
    // by one.
    Compare(u"create table keyless(a, b); insert into keyless values (1, 'x'), (2, 'y');"
            u" create table fill(a, b, c); insert into fill values (1, 2, 3);"
            u" create table keyfill(id integer primary key, b, c); insert into keyfill values (1, 'b', 'c');"
            u" create table nokey(id text primary key, v); insert into nokey values ('k', 1);"
            u" create table leftonly(id integer primary key, v); insert into leftonly values (1, 'a'), (2, 'b');"
            u" create table apart(a); create table gen(a, g as (a * 2)); insert into gen(a) values (1);"
            u" create virtual table ft using fts5(body); insert into ft values ('hello');"
            u" create virtual table st using dbstat;"_s,
            u"create table keyless(a, b); insert into keyless values (1, 'x'), (2, 'z');"
            u" create table fill(a, b); insert into fill values (1, 2), (4, 5);"
            u" create table keyfill(id integer primary key, b); insert into keyfill values (1, 'b');"
            u" create table nokey(v, id2); insert into nokey values (1, 'k');"
            u" create table rightonly(a); create table apart(z);"
            u" create table gen(a, g as (a * 3)); insert into gen(a) values (1);"
            u" create virtual table ft using fts5(body); insert into ft values ('hello');"
            u" create virtual table st using dbstat;"_s);
    EXPECT_EQ(Counts(Table(u"keyless"_s)), u"1/1/0 No primary key, so only rows present on one side are reported."_s);
    // The row (1, 2) agrees in the shared columns, but c has to be filled. The counts are
    // therefore whole tables: one row to insert, two to remove.
    EXPECT_EQ(Counts(Table(u"fill"_s)), u"1/2/0 No primary key and a column to fill, so every row is replaced."_s);
    // Here the key allows an update, so the row counts as different although id and b are equal on
    // both sides.
    EXPECT_EQ(Counts(Table(u"keyfill"_s)), u"0/0/1 Every row is written: c is not on the right yet."_s);
    EXPECT_EQ(Rows(Table(u"keyfill"_s)), QStringList {u"2|1|c: c, not on the right yet|id is 1"_s});
    // A key column missing on the right is a column to fill, so the set
    // compare becomes a rewrite.
    EXPECT_EQ(Counts(Table(u"nokey"_s)), u"1/1/0 No primary key and a column to fill, so every row is replaced."_s);
    EXPECT_TRUE(Table(u"nokey"_s)->KeyColumns.isEmpty());
    EXPECT_EQ(Counts(Table(u"leftonly"_s)),
              u"2/0/0 The database on the right has not got this table; every row is an insert."_s);
    EXPECT_TRUE(Table(u"leftonly"_s)->MissingOnTheRight);
    EXPECT_EQ(Counts(Table(u"apart"_s)), u"0/0/0 skipped: The two tables have no columns in common."_s);
    // Generated columns take no part: gen's rows are equal.
    EXPECT_EQ(Table(u"gen"_s)->DataColumns, QStringList {u"a"_s});
    // The results of g differ, 2 on the left and 3 on the right, and still nothing is reported,
    // because only a is compared.
    EXPECT_EQ(Counts(Table(u"gen"_s)), u"0/0/0 No primary key, so only rows present on one side are reported."_s);
    EXPECT_EQ(Counts(Table(u"ft"_s)), u"0/0/0 No primary key, so only rows present on one side are reported."_s);
    EXPECT_EQ(Counts(Table(u"st"_s)),
              u"0/0/0 skipped: A \"dbstat\" virtual table is not compared: its rows are not stored in it, or it "
              u"cannot be written to."_s);
    // Tables that exist only on the right are not recorded at all, so the lookup finds nothing.
    EXPECT_EQ(Counts(Table(u"rightonly"_s)), u"(none)"_s);
    // The tables fts5 keeps behind ft are named ft_ and a suffix. Its rows are compared through ft
    // itself, so those must not appear as tables of their own.
    for (const auto& table : FComparer->Tables())
        EXPECT_FALSE(table->TableName().startsWith(u"ft_"_s)) << table->TableName().toStdString();
    // Tables on both sides first, then the ones only on the left.
    EXPECT_EQ(FComparer->Tables().back()->TableName(), u"leftonly"_s);
}

TEST_F(DataCompareTest, TheListingIsBoundedAndTheCountsStayExact)
{
    // The recursive query yields 1 to 1500, more than the default bound of 1000.
    const QString left = u"create table t(id integer primary key, v);"
                         u" with recursive n(i) as (select 1 union all select i + 1 from n where i < 1500)"
                         u" insert into t select i, i from n"_s;
    Compare(left, u"create table t(id integer primary key, v)"_s);
    EXPECT_EQ(Table(u"t"_s)->OnlyInLeft, 1500);
    // The bound limits the listed rows only: 1000 are kept, 500 are just counted, and
    // ListTruncated tells that the list is not complete.
    EXPECT_EQ(Table(u"t"_s)->Differences.size(), 1000u);
    EXPECT_TRUE(Table(u"t"_s)->ListTruncated);
    // A bound of zero lists nothing and still counts all 1500, so the truncated flag must be set
    // here as well.
    Compare(left, u"create table t(id integer primary key, v)"_s, 0);
    EXPECT_EQ(Table(u"t"_s)->OnlyInLeft, 1500);
    EXPECT_TRUE(Table(u"t"_s)->Differences.empty());
    EXPECT_TRUE(Table(u"t"_s)->ListTruncated);
}

TEST_F(DataCompareTest, AFileComparedWithItselfUnderAnyNameHasNothingToChange)
{
    const QString file = MakeFile(u"self.db"_s, u"create table t(id integer primary key, v); insert into t values (1, 2)"_s);
    const QString link = Path(u"link.db"_s);
    // A hard link gives the file a second name that resolving the path does not lead back to the
    // first, unlike a symbolic link. The assertion matters because without the link the second
    // round would test something else.
    ASSERT_EQ(::link(file.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    for (const QString& other : {file, link}) {
        TDataComparer comparer(file, other, {}, {});
        comparer.Compare();
        ASSERT_EQ(comparer.Tables().size(), 1u);
        // The table is still recorded, with a total of zero, and the script is empty, without even
        // its section headings.
        EXPECT_EQ(comparer.Tables()[0]->Total(), 0);
        EXPECT_EQ(comparer.SyncScript(), QString());
    }
}

TEST_F(DataCompareTest, TheSyncScriptRemovesChildrenFirstAndAddsParentsFirst)
{
    // In both files child is created before parent and also sorts before it by name. Adding
    // parents first can therefore only come from the reference, not from either of those orders.
    TDataComparer& comparer = Compare(
        u"create table child(id integer primary key, pid references parent(id), note);"
        u" create table parent(id integer primary key, name);"
        u" insert into parent values (1, 'one'), (3, 'three');"
        u" insert into child values (10, 1, 'a\r\nb'), (12, 3, 'x' || char(0) || 'y');"_s,
        u"create table child(id integer primary key, pid references parent(id), note);"
        u" create table parent(id integer primary key, name);"
        u" insert into parent values (1, 'uno'), (2, 'two');"
        u" insert into child values (10, 1, 'a'), (11, 2, 'gone');"_s);
    // Child 11 points to parent 2 and goes first; child 12 points to parent 3 and is added after
    // it. An update sets only the column that changed. A text with a zero character cannot be
    // written as a quoted literal, so x, zero, y becomes the bytes 78 00 79 cast to text.
    EXPECT_EQ(ScriptLines(comparer.SyncScript()), (QStringList {
        u"-- Rows to remove"_s,
        u"-- child"_s,
        u"delete from [child] where id is 11;"_s,
        u"-- parent"_s,
        u"delete from [parent] where id is 2;"_s,
        QString(),
        u"-- Rows to change"_s,
        u"-- parent"_s,
        u"update [parent] set name = 'one' where id is 1;"_s,
        u"-- child"_s,
        u"update [child] set note = 'a' || char(13, 10) || 'b' where id is 10;"_s,
        QString(),
        u"-- Rows to add"_s,
        u"-- parent"_s,
        u"insert into [parent] (id, name) values (3, 'three');"_s,
        u"-- child"_s,
        u"insert into [child] (id, pid, note) values (12, 3, cast(X'780079' as text));"_s,
    }));
}

TEST_F(DataCompareTest, KeylessTablesKeepRightOnlyRowsOrAreRewrittenWhole)
{
    // Table k has the same columns on both sides and no key, so it is compared as a set. In w the
    // column b is missing on the right, which turns it into a full rewrite. 1e999 exceeds the
    // range of a double and is stored as infinity.
    TDataComparer& comparer = Compare(
        u"create table k(a, b); insert into k values (1, 'x'), (2, 'y');"
        u" create table w(a, b); insert into w values (1, 1e999), (2, -1e999)"_s,
        u"create table k(a, b); insert into k values (1, 'x'), (2, 'z');"
        u" create table w(a); insert into w values (7)"_s);
    // The row (2, 'z') stays on the right, and a remark with the count takes the place of a
    // DELETE. Table w is emptied without a condition and filled again. Infinity is written as the
    // overflowing literal, which reads back as the same value. The heading for changes stays
    // although nothing follows it.
    EXPECT_EQ(ScriptLines(comparer.SyncScript()), (QStringList {
        u"-- Rows to remove"_s,
        u"-- k"_s,
        u"-- 1 row(s) only in the database on the right; no primary key, so no DELETE can be written."_s,
        u"-- w"_s,
        u"delete from [w];"_s,
        QString(),
        u"-- Rows to change"_s,
        QString(),
        u"-- Rows to add"_s,
        u"-- w"_s,
        u"insert into [w] (a, b) values (1, 1e999);"_s,
        u"insert into [w] (a, b) values (2, -1e999);"_s,
        u"-- k"_s,
        u"insert into [k] (a, b) values (2, 'y');"_s,
    }));
}

TEST_F(DataCompareTest, RecreatedTablesAreScriptedAsEmptyOnTheRight)
{
    const QString leftFile = MakeFile(u"rl.db"_s, u"create table t(id integer primary key, v); insert into t values (1, 'a'), (2, 'b')"_s);
    const QString rightFile = MakeFile(u"rr.db"_s, u"create table t(id integer primary key, v); insert into t values (1, 'a')"_s);
    TDataComparer comparer(leftFile, rightFile, {}, {});
    // The names are matched without regard to case, T for t, and the list has to be set before
    // Compare.
    comparer.RecreatedTables = {u"T"_s};
    comparer.Compare();
    EXPECT_TRUE(comparer.Tables()[0]->MissingOnTheRight);
    // Row 1 is the same in both files and still counts, since a recreated table starts out empty
    // and needs both rows.
    EXPECT_EQ(comparer.Tables()[0]->OnlyInLeft, 2);
    // The first five lines are skipped: the headings for removing and changing, each with its
    // blank line, and the heading for adding.
    EXPECT_EQ(ScriptLines(comparer.SyncScript()).mid(5), (QStringList {
        u"-- t"_s, u"insert into [t] (id, v) values (1, 'a');"_s, u"insert into [t] (id, v) values (2, 'b');"_s}));
}

TEST_F(DataCompareTest, ProgressIsRaisedPerTableAndACancelStopsTheRunningCount)
{
    // The 300000 rows in a are there to keep its count running long enough for the cancel further
    // down to hit it. Table b stays empty.
    const QString big = u"create table a(id integer primary key, v); create table b(id integer primary key, v);"
                        u" with recursive n(i) as (select 1 union all select i + 1 from n where i < 300000)"
                        u" insert into a select i, i from n"_s;
    const QString leftFile = MakeFile(u"pl.db"_s, big);
    const QString rightFile = MakeFile(u"pr.db"_s, u"create table a(id integer primary key, v); create table b(id integer primary key, v)"_s);
    TDataComparer comparer(leftFile, rightFile, {}, {});
    QStringList tables;
    int handles = 0;
    comparer.OnProgress = [&](TDataComparer* sender, const QString& table, int position, int total, bool& cancel) {
        EXPECT_EQ(sender, &comparer);
        // Measured inside the callback, the only place where the test gets control while Compare
        // is running. The largest value is kept.
        handles = std::max(handles, OpenHandlesTo(leftFile));
        EXPECT_EQ(total, 2);
        const QString line = u"%1 %2"_s.arg(table).arg(position);
        // The callback may come several times for one table. Repeats in a row are merged, so the
        // test fixes the order and the positions but not the number of calls.
        if (tables.isEmpty() || tables.last() != line)
            tables << line;
        cancel = false;
    };
    comparer.Compare();
    EXPECT_EQ(tables, (QStringList {u"a 1"_s, u"b 2"_s}));
    // Its own connection is open while it compares and closed after.
    EXPECT_GE(handles, 1);
    EXPECT_EQ(OpenHandlesTo(leftFile), 0);

    // A cancel from another thread while the first count runs.
    std::atomic<bool> inStatement {false};
    // The callback only raises the flag. The other thread waits for it, so Cancel cannot come
    // before the comparison has begun.
    comparer.OnProgress = [&](TDataComparer*, const QString&, int, int, bool&) { inStatement = true; };
    std::thread canceller([&] {
        while (!inStatement)
            std::this_thread::yield();
        comparer.Cancel();
    });
    comparer.Compare();
    // The thread holds references to the flag and the comparer, so it has to end before the
    // results are read and before either goes out of scope.
    canceller.join();
    EXPECT_TRUE(comparer.Cancelled());
    // The cancel ends the whole run: a is recorded with SQLite's own text for a stopped statement,
    // and b is never reached.
    ASSERT_EQ(comparer.Tables().size(), 1u);
    EXPECT_TRUE(comparer.Tables()[0]->Unreadable);
    EXPECT_TRUE(comparer.Tables()[0]->Skipped);
    EXPECT_EQ(comparer.Tables()[0]->SkipReason, u"interrupted"_s);
}

TEST_F(DataCompareTest, ARightFileThatCannotBeAttachedRaisesWithTablesEmptied)
{
    const QString leftFile = MakeFile(u"u8.db"_s, u"create table t(a); insert into t values (1)"_s);
    const QString sameFile = MakeFile(u"u8b.db"_s, u"create table t(a)"_s);
    // The third argument makes this file UTF-16, while the other two take the default. The pair in
    // the same encoding runs first, to show that the left file itself compares without trouble.
    const QString wideFile = MakeFile(u"u16.db"_s, u"create table t(a)"_s, u"UTF-16"_s);
    TDataComparer comparer(leftFile, sameFile, {}, {});
    comparer.Compare();
    ASSERT_EQ(comparer.Tables().size(), 1u);
    TDataComparer wide(leftFile, wideFile, {}, {});
    // EXPECT_THROW would only show the type of the exception; the catch lets the message be
    // checked too.
    try {
        wide.Compare();
        FAIL() << "no error";
    } catch (const ESQLiteException& e) {
        EXPECT_TRUE(e.Message().contains(u"attached databases must use the same text encoding as main database"_s))
            << e.Message().toStdString();
    }
    EXPECT_TRUE(wide.Tables().empty());
    // After the failed compare the script raises as well. An empty script would read as if there
    // were nothing to change.
    EXPECT_THROW(wide.SyncScript(), ESQLiteException);
    // Neither failure left the connection open.
    EXPECT_EQ(OpenHandlesTo(leftFile), 0);
}

TEST_F(DataCompareTest, ATableThatFailsIsRecordedAndTheOthersGoOn)
{
    // A collation no connection knows: the schema reads, comparing its rows fails.
    const QString odd = u"create table odd(id integer primary key, a text collate nocase); insert into odd values (1, 'x');"
                        u" pragma writable_schema = on;"
                        u" update sqlite_master set sql = replace(sql, 'nocase', 'no_such_coll') where name = 'odd';"
                        u" pragma writable_schema = off;"
                        u" create table ok(id integer primary key, v); insert into ok values (1, 2);"_s;
    // Both sides come from the same script, so odd has no differences of its own and what is
    // reported for it comes from the error alone.
    Compare(odd, odd);
    const TTableComparison* failed = Table(u"odd"_s);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->Skipped);
    EXPECT_TRUE(failed->Unreadable);
    // SQLite's message becomes the skip text. Unreadable sets this apart from a table left out by
    // a rule, and ok is still compared after it.
    EXPECT_EQ(failed->SkipReason, u"no such collation sequence: no_such_coll"_s);
    EXPECT_EQ(Counts(Table(u"ok"_s)), u"0/0/0 "_s);
    EXPECT_FALSE(FComparer->Cancelled());
}

TEST_F(DataCompareTest, AnAttachErrorNeverShowsTheKey)
{
    const QString leftFile = MakeFile(u"keyed.db"_s, u"create table t(a)"_s);
    // The folder does not exist, so the right file cannot be opened, and the key goes with that
    // side.
    TDataComparer comparer(leftFile, Path(u"missing/folder/right.db"_s), {}, QByteArray("secret"));
    try {
        comparer.Compare();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_FALSE(e.Message().contains(u"secret"_s, Qt::CaseInsensitive)) << e.Message().toStdString();
        // The same key as hex digits, the form it would have inside a blob literal in the
        // statement.
        EXPECT_FALSE(e.Message().contains(u"736563726574"_s, Qt::CaseInsensitive)) << e.Message().toStdString();
        // The text from what() is checked separately, as it is another way for the message to
        // reach a log.
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(u"secret"_s)) << e.what();
    }
    EXPECT_TRUE(comparer.Tables().empty());
}

// Compare keeps the rows it counts for the script, within its budget; the
// script is the same to the byte when it reads them again, and a budget
// that holds some tables and not others mixes the two ways.
TEST_F(DataCompareTest, TheScriptFromTheRowsTheCountKeptIsTheScriptReadAgain)
{
    // Adds tables whose keys are declared NOT NULL, one with a text key and one with a key of two
    // columns.
    const QString keyedNotNull =
        u"create table nn_text(code text not null primary key, v);"
        u" create table nn_comp(a int not null, b text not null, v, primary key (a, b));"_s;
    // Together with the right file, each of the two added tables gets an equal row, a changed one,
    // one only on the left and one only on the right. In nn_text these are a, b, c and d.
    const QString leftFile = MakeFile(u"kl.db"_s, KorvaneTest::kCompareLeftScript + keyedNotNull
        + u" insert into nn_text values ('a', 1), ('b', 'left' || char(13)), ('c', 3);"
          u" insert into nn_comp values (1, 'x', 1), (1, 'y', x'00'), (2, 'x', 'left');"_s);
    const QString rightFile = MakeFile(u"kr.db"_s, KorvaneTest::kCompareRightScript + keyedNotNull
        + u" insert into nn_text values ('a', 1), ('b', 'right'), ('d', 4);"
          u" insert into nn_comp values (1, 'x', 1), (1, 'y', x'01'), (3, 'z', 'right');"_s);
    // A new comparer for each budget, so nothing kept by an earlier run can leak into the next.
    // The counts are gathered before the script is written.
    const auto run = [&](qsizetype budget, QString& counts) {
        TDataComparer comparer(leftFile, rightFile, {}, {});
        comparer.KeptScriptCharacters = budget;
        comparer.Compare();
        counts.clear();
        for (const auto& table : comparer.Tables())
            counts += table->TableName() + u' ' + Counts(table.get()) + u'\n';
        return comparer.SyncScript();
    };
    QString readCounts;
    // With a budget of zero no rows are kept and the script reads them all again, which makes this
    // the reference for the others.
    const QString read = run(0, readCounts);
    // These make sure that the reference holds real statements. Otherwise two scripts that are
    // both empty would count as equal.
    ASSERT_TRUE(read.contains(u"delete from [nn_comp] where a is 3 and b is 'z';"_s)) << read.toStdString();
    ASSERT_TRUE(read.contains(u"delete from [k_int] where id is 7;"_s)) << read.toStdString();
    ASSERT_TRUE(read.contains(u"update [nn_text] set v = 'left' || char(13) where code is 'b';"_s)) << read.toStdString();
    // The first budget has room for everything and zero for nothing, while 120 and 400 characters
    // are small enough to run out partway.
    for (const qsizetype budget : {qsizetype(8 * 1024 * 1024), qsizetype(0), qsizetype(120), qsizetype(400)}) {
        SCOPED_TRACE(budget);
        QString counts;
        EXPECT_EQ(run(budget, counts), read);
        EXPECT_EQ(counts, readCounts);
    }

    // The kept rows are what the script is written from: a change to the
    // right file after the compare shows only in a script that reads again.
    for (const qsizetype budget : {qsizetype(8 * 1024 * 1024), qsizetype(0)}) {
        SCOPED_TRACE(budget);
        // The budget is part of the name, so each round changes a copy of its own and rightFile
        // stays as it was.
        const QString copy = FDir.filePath(u"kr-copy%1.db"_s.arg(budget));
        // QFile::copy does not overwrite an existing file and returns false instead.
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(rightFile, copy));
        TDataComparer comparer(leftFile, copy, {}, {});
        comparer.KeptScriptCharacters = budget;
        comparer.Compare();
        {
            // The block closes this connection before SyncScript opens the file again.
            KorvaneTest::TCompareSideFile right(copy);
            right.Db.Execute(u"delete from k_child where id = 3; delete from k_int where id = 7; delete from nn_comp"_s);
        }
        const QString script = comparer.SyncScript();
        // With kept rows the script still deletes id 7, although that row is already gone. Read
        // again, the row is not found and the line is missing.
        if (budget > 0)
            EXPECT_EQ(script, read);
        else
            EXPECT_FALSE(script.contains(u"delete from [k_int] where id is 7;"_s)) << script.toStdString();
    }
}
