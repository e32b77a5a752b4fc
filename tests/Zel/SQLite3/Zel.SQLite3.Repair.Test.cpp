// The repair engine on real files through Debian's library: values as
// stored, row ids, schema order, the windows around a row that cannot be
// written, the other end of a table after a read error, the damaged-file
// corpus with the source proven unwritten, schema texts that are not one
// CREATE, stopping, and the in-place replacement with its free names.
#include "Zel.SQLite3.Repair.h"

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Rebuild.h"
#include "Zel.Test.DamagedFile.h"
#include "Zel.Test.RebuildCorpus.h"
#include "Zel.Test.SQLite.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <vector>

using namespace Qt::StringLiterals;
using ZelTest::TRebuildCorpus;

namespace {

// Builds small databases from scripts, can rewrite their stored schema, runs the engine with all
// hooks recorded and reads the results through separate connections. The tests compare both the
// files and the log.
class RepairTest : public ZelTest::TSQLiteFileTest
{
protected:
    // The connection ends with the function, so the file is closed before a test damages it or the
    // engine opens it.
    void Make(const QString& name, const QString& script)
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(Path(name));
        db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        db.Execute(script);
    }

    // Runs writable_schema changes on a closed file.
    void ChangeSchema(const QString& name, const QString& script)
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(Path(name));
        db.SetConnected(true);
        // Allows an UPDATE of sqlite_master, which stores the text without parsing it or checking
        // the rows against it. The next connection to read the schema sees the change, so a table
        // can get a rule that its stored rows break.
        db.Execute(u"pragma writable_schema = on"_s);
        db.Execute(script);
        db.Execute(u"pragma writable_schema = off"_s);
    }

    // Lists and counters are only added to, so a test that runs the engine more than once clears
    // what it compares.
    void Repair(const QString& source, const QString& dest, bool inPlace = false)
    {
        Engine.Callback = [this](const QString& text, bool& doContinue) {
            Raw.append(text);
            // Raw has every line as sent, while in Screen a line starting with \b replaces the
            // counter line before it.
            ApplyRebuildLogLine(Screen, text);
            if (StopAt && StopAt(text))
                doContinue = false;
        };
        Engine.OnTotal = [this](qint64 records) { Totals.push_back(records); };
        Engine.OnProgress = [this](qint64 position) { Positions.push_back(position); };
        // Records the requested windows in the order they are read, including retries and the
        // empty one at the end.
        Engine.OnWindow = [this](const QString& table, qint64 offset, int size) {
            Windows.push_back({table, offset, size});
        };
        Engine.BeforeRepair = [this](TSQLiteRepair*) { ++Before; };
        Engine.AfterRepair = [this](TSQLiteRepair*) { ++After; };
        Engine.SQLiteRepair(&FDriver, Path(source), Path(dest), {}, inPlace);
    }

    QString Value(const QString& name, const QString& sql)
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(Path(name));
        db.SetOpenReadOnly(true);
        db.SetConnected(true);
        return db.GetStringValue(sql);
    }

    // Gives the first column of all rows, where Value gives a single string.
    QStringList Column(const QString& name, const QString& sql)
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(Path(name));
        db.SetOpenReadOnly(true);
        db.SetConnected(true);
        return QueryFirstColumn(FDriver, db.Handle(), sql);
    }

    // The defaulted comparison lets a test compare the whole sequence of windows at once.
    struct TWindow
    {
        QString Table;
        // The last row id already dealt with, not the first one to read: offset 4999 with size 1
        // reads row 5000.
        qint64 Offset;
        // The most rows asked for. Fewer may come back near the end of the table.
        int Size;
        bool operator==(const TWindow&) const = default;
    };

    TSQLiteRepair Engine;
    QStringList Raw;
    QStringList Screen;
    std::function<bool(const QString&)> StopAt;
    std::vector<qint64> Totals;
    std::vector<qint64> Positions;
    std::vector<TWindow> Windows;
    int Before = 0;
    int After = 0;
};

// Puts a whole table into one string, with type and quoted value for each column. quote turns NULL
// into a word; a bare NULL would make the row's whole text NULL, and group_concat would drop the
// row unnoticed.
const QString kEveryClass = u"select group_concat(id || ':' || typeof(a) || ':' || quote(a) || ':' || typeof(b) || ':'"
                            " || quote(b) || ':' || typeof(c) || ':' || quote(c) || ':' || typeof(g) || ':' || quote(g),"
                            " '|') from (select rowid as id, * from v order by id)"_s;

} // namespace

TEST_F(RepairTest, ValuesArriveAsStoredWithRowIdsAndSchemaInOrder)
{
    // Columns whose declared types would convert a value on the way, holding
    // every storage class; row ids with gaps; an AUTOINCREMENT counter;
    // objects of every kind; a generated column that cannot be inserted.
    Make(u"src.db"_s,
         u"create table v(a date, b boolean, c numeric, g as (typeof(a)) stored);"
         " insert into v(rowid, a, b, c) values (3, 1, 'yes', x'00ff'), (10, 2.5, x'', 'text'), (11, 'when', 7, 1.5),"
         " (40, x'0102', null, 12), (41, null, 0.0, '')"
         "; create table s(id integer primary key autoincrement, x text not null);"
         " insert into s(x) values ('a'), ('b'); delete from s where x = 'b';"
         " create index iv on v(c); create view vv as select a from v;"
         " create trigger tv after insert on s begin update s set x = upper(x) where id = new.id; end;"
         " analyze"_s);
    // Taken before the run, so that the comparison further down proves the source unwritten.
    const QStringList digests = TRebuildCorpus::Digests(Path(u"src.db"_s));
    // v has no declared key, so without this its row ids 3, 10, 11, 40 and 41 would be numbered
    // afresh.
    Engine.PreserveRowID = true;
    Repair(u"src.db"_s, u"dst.db"_s);

    // The same query on both files, so the comparison covers whatever the source really stored,
    // after its own conversions.
    EXPECT_EQ(Value(u"dst.db"_s, kEveryClass), Value(u"src.db"_s, kEveryClass));
    EXPECT_EQ(Column(u"dst.db"_s, u"select rowid from v order by rowid"_s),
              (QStringList{u"3"_s, u"10"_s, u"11"_s, u"40"_s, u"41"_s}));
    // The internal tables are not copied; the counter follows from the rows.
    EXPECT_EQ(Column(u"dst.db"_s, u"select name from sqlite_master where name not like 'sqlite_autoindex%'"_s),
              (QStringList{u"v"_s, u"s"_s, u"sqlite_sequence"_s, u"iv"_s, u"vv"_s, u"tv"_s}));
    // The source's counter stands at 2, as a second row was inserted and then deleted. The copy
    // receives only id 1, so its counter ends at 1.
    EXPECT_EQ(Value(u"dst.db"_s, u"select seq from sqlite_sequence where name = 's'"_s), u"1"_s);
    // The analyze in the script made this table in the source.
    EXPECT_EQ(Value(u"dst.db"_s, u"select count(*) from sqlite_master where name = 'sqlite_stat1'"_s), u"0"_s);
    EXPECT_EQ(Value(u"dst.db"_s, u"pragma integrity_check"_s), u"ok"_s);
    EXPECT_EQ(TRebuildCorpus::Digests(Path(u"src.db"_s)), digests);

    // Six records are the five rows of v and the one left in s. Fewer than a thousand rows in a
    // table give no "Copied" counter, only the closing line.
    EXPECT_EQ(Screen,
              (QStringList{u"Creating database "_s + Path(u"dst.db"_s), u"Opening transaction"_s,
                           u"Counting records"_s, u"Counting records: 6"_s, u"Copying table v"_s,
                           u"Records copied: 5, skipped: 0"_s, u"Copying table s"_s, u"Records copied: 1, skipped: 0"_s,
                           u"Closing transaction"_s, u"Repair successful!"_s}));
    EXPECT_EQ(Totals, std::vector<qint64>{6});
    EXPECT_EQ(Engine.ProgressPosition(), 6);
    // The two hooks belong to an in-place run, so a repair into a new file calls neither.
    EXPECT_EQ(Before + After, 0);
}

TEST_F(RepairTest, WithoutPreservingRowIdsOnlyDeclaredKeysKeepTheirValues)
{
    // The id of p is an INTEGER PRIMARY KEY and therefore a column with a value to copy. The row
    // ids of q appear in no column, so the new table numbers its rows 1 and 2.
    Make(u"src.db"_s, u"create table p(id integer primary key, x); insert into p values (5, 'a'), (9, 'b');"
                      " create table q(x); insert into q(rowid, x) values (5, 'a'), (9, 'b')"_s);
    Repair(u"src.db"_s, u"dst.db"_s);
    EXPECT_EQ(Column(u"dst.db"_s, u"select id from p order by id"_s), (QStringList{u"5"_s, u"9"_s}));
    EXPECT_EQ(Column(u"dst.db"_s, u"select rowid from q order by rowid"_s), (QStringList{u"1"_s, u"2"_s}));
}

TEST_F(RepairTest, ACleanTableIsReadInWindowsFromItsRowIdsAndCountsOnOneLine)
{
    // Row id and value are both i, so offsets in the windows can be read as row numbers.
    Make(u"src.db"_s, u"create table t(x); with recursive n(i) as (select 1 union all select i + 1 from n where i < 10000)"
                      " insert into t select i from n"_s);
    Repair(u"src.db"_s, u"dst.db"_s);
    // Each window starts after the last row id read: 4096, 8192, then 10000. The third returns
    // only 1808 rows, and it is the empty fourth one that ends the table, not the short one.
    EXPECT_EQ(Windows, (std::vector<TWindow>{{u"t"_s, 0, 4096}, {u"t"_s, 4096, 4096}, {u"t"_s, 8192, 4096},
                                             {u"t"_s, 10000, 4096}}));
    const qsizetype copying = Screen.indexOf(u"Copying table t"_s);
    ASSERT_GE(copying, 0);
    EXPECT_EQ(Screen.mid(copying, 3),
              (QStringList{u"Copying table t"_s, u"Copied 10000 records."_s, u"Records copied: 10000, skipped: 0"_s}));
    QStringList counts;
    // The first eight characters are \b, "Copied" and a space, so cutting them leaves the number
    // up to the next space.
    for (const QString& line : std::as_const(Raw))
        if (line.startsWith(u"\bCopied"_s))
            counts.append(line.mid(8).section(u' ', 0, 0));
    EXPECT_EQ(counts, (QStringList{u"1000"_s, u"2000"_s, u"3000"_s, u"4000"_s, u"5000"_s, u"6000"_s, u"7000"_s,
                                   u"8000"_s, u"9000"_s, u"10000"_s}));
    // The last position is the full number of records, the value a progress bar needs to reach its
    // end.
    EXPECT_EQ(Positions.back(), 10000);
    // 10000 * 10001 / 2, so no row is missing, doubled or changed in a way that alters the sum.
    EXPECT_EQ(Value(u"dst.db"_s, u"select sum(x) from t"_s), u"50005000"_s);
}

TEST_F(RepairTest, WindowsShrinkToOneAroundARowTheNewTableRefusesAndGrowBack)
{
    Make(u"src.db"_s, u"create table t(x); with recursive n(i) as (select 1 union all select i + 1 from n where i < 10000)"
                      " insert into t select i from n"_s);
    // The new table gets a rule that the stored row 5000 breaks.
    ChangeSchema(u"src.db"_s, u"update sqlite_master set sql = 'CREATE TABLE t(x check (x <> 5000))' where name = 't'"_s);
    Repair(u"src.db"_s, u"dst.db"_s);

    // The second window stores rows 4097 to 4999 and fails on 5000, so the reading resumes after
    // 4999 with a quarter of the size, down to 1. There the row itself is at fault and is skipped.
    // Five single rows must then succeed before the size grows to 4, and from there it is
    // multiplied by four after each good window: 5005 + 4 = 5009, 5009 + 16 = 5025, up to 4096.
    const std::vector<TWindow> expected = {{u"t"_s, 0, 4096},    {u"t"_s, 4096, 4096}, {u"t"_s, 4999, 1024},
                                           {u"t"_s, 4999, 256},  {u"t"_s, 4999, 64},   {u"t"_s, 4999, 16},
                                           {u"t"_s, 4999, 4},    {u"t"_s, 4999, 1},    {u"t"_s, 5000, 1},
                                           {u"t"_s, 5001, 1},    {u"t"_s, 5002, 1},    {u"t"_s, 5003, 1},
                                           {u"t"_s, 5004, 1},    {u"t"_s, 5005, 4},    {u"t"_s, 5009, 16},
                                           {u"t"_s, 5025, 64},   {u"t"_s, 5089, 256},  {u"t"_s, 5345, 1024},
                                           {u"t"_s, 6369, 4096}, {u"t"_s, 10000, 4096}};
    EXPECT_EQ(Windows, expected);
    // The line about the skipped record stands between two counters, so the earlier one stays
    // visible. With 9999 rows copied the last full thousand is 9000.
    EXPECT_EQ(Screen.mid(Screen.indexOf(u"Copying table t"_s)),
              (QStringList{u"Copying table t"_s, u"Copied 4000 records."_s,
                           u"Skipped record 5000: CHECK constraint failed: x <> 5000"_s, u"Copied 9000 records."_s,
                           u"Records copied: 9999, skipped: 1"_s, u"Closing transaction"_s,
                           u"Repair finished with problems: 1 record(s) skipped, 0 object(s) not copied."_s}));
    // The full sum of 50005000 less the skipped 5000.
    EXPECT_EQ(Value(u"dst.db"_s, u"select count(*) || ',' || sum(x) from t"_s), u"9999,50000000"_s);
    EXPECT_EQ(Engine.SkippedRecords(), 1);
}

TEST_F(RepairTest, AReadErrorReadsTheRestOfTheTableFromItsOtherEnd)
{
    TRebuildCorpus::Make(FDriver, Path(u"src.db"_s));
    QList<int> pages;
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(Path(u"src.db"_s));
        db.SetConnected(true);
        pages = ZelTest::TDamagedFile::PagesOf(db, u"t1"_s, u"leaf"_s);
    }
    // A leaf from the middle leaves rows on both sides of the gap, so reading from the start alone
    // cannot reach the last ones.
    ZelTest::TDamagedFile::ZeroPage(Path(u"src.db"_s), pages.at(pages.size() / 2), 4096);
    Repair(u"src.db"_s, u"dst.db"_s);

    std::map<QString, int> rows;
    TRebuildCorpus::CheckCopy(FDriver, Path(u"dst.db"_s), rows);
    // One page of about 25 rows is lost; the last rows came from the other end.
    EXPECT_GT(rows[u"t1"_s], TRebuildCorpus::kRows - 40);
    // The highest id lies behind the zeroed page and can only have come from the read from the
    // other end.
    EXPECT_EQ(Value(u"dst.db"_s, u"select max(id) from t1"_s), QString::number(TRebuildCorpus::kRows));
    EXPECT_EQ(rows[u"t2"_s], TRebuildCorpus::kKeys);
    EXPECT_TRUE(Screen.contains(u"Could not copy t1: database disk image is malformed"_s)) << Screen.join(u'\n').toStdString();
    // A table cut short by a read error counts as one object not copied. Its lost rows are not
    // known one by one, so they are not counted as skipped records.
    EXPECT_EQ(Screen.constLast(), u"Repair finished with problems: 0 record(s) skipped, 1 object(s) not copied."_s);
}

// Adds the kind of damage as a parameter to the fixture, so the same test body runs once for each
// value listed below.
class RepairCorpusTest : public RepairTest, public ::testing::WithParamInterface<ZelTest::TDamage>
{
};

TEST_P(RepairCorpusTest, TheSourceStaysAsItWasAndTheCopyHoldsOnlyWrittenRowsAndAtLeastWhatTheShellDumps)
{
    TRebuildCorpus::Make(FDriver, Path(u"src.db"_s));
    TRebuildCorpus::Damage(FDriver, Path(u"src.db"_s), GetParam());
    // Taken after the damage but before the shell reads the file, so a write by either the shell
    // or the engine would show in the comparison.
    const QStringList digests = TRebuildCorpus::Digests(Path(u"src.db"_s));
    std::map<QString, int> dumped = TRebuildCorpus::DumpedRows(Path(u"src.db"_s));
    // An empty result would let the loop over the dumped tables pass without comparing anything.
    ASSERT_FALSE(dumped.empty()) << "the sqlite3 shell did not run";

    Engine.PreserveRowID = true;
    // An exception is recorded as a failure and the test goes on, so the check that the source is
    // unchanged still runs.
    try {
        Repair(u"src.db"_s, u"dst.db"_s);
    } catch (const Exception& e) {
        ADD_FAILURE() << e.Message().toStdString();
    }
    EXPECT_EQ(TRebuildCorpus::Digests(Path(u"src.db"_s)), digests);
    std::map<QString, int> rows;
    TRebuildCorpus::CheckCopy(FDriver, Path(u"dst.db"_s), rows);
    // The shell's dump sets the lower limit: the engine may save more rows of a table, but not
    // fewer.
    for (const auto& [table, count] : dumped)
        EXPECT_GE(rows[table], count) << table.toStdString();
    if (GetParam() == ZelTest::dmHotJournal)
        EXPECT_EQ(rows[u"t1"_s], TRebuildCorpus::kRows);   // rolled back in the private copy
    // The hundred extra rows exist only in the write-ahead log beside the source, so they arrive
    // only if the engine reads the log too.
    if (GetParam() == ZelTest::dmWalOfKilledWriter)
        EXPECT_EQ(rows[u"t1"_s], TRebuildCorpus::kRows + 100);
}

// The last argument names each instance after its damage, so a failing run shows the kind and not
// just an index.
INSTANTIATE_TEST_SUITE_P(Damage, RepairCorpusTest,
    ::testing::Values(ZelTest::dmNone, ZelTest::dmTruncated, ZelTest::dmZeroedTablePage, ZelTest::dmNoiseTablePage,
                      ZelTest::dmBrokenFreelist, ZelTest::dmZeroedIndexPage, ZelTest::dmWalOfKilledWriter,
                      ZelTest::dmHotJournal),
    [](const auto& info) { return std::string(ZelTest::DamageName(info.param)); });

TEST_F(RepairTest, ASchemaWhoseHeaderPageSizeIsWrongFailsBeforeAnythingIsCreated)
{
    TRebuildCorpus::Make(FDriver, Path(u"src.db"_s));
    QFile file(Path(u"src.db"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The header keeps the page size at offset 16 as two bytes, the high one first.
    ASSERT_TRUE(file.seek(16));
    ASSERT_EQ(file.write("\x02\x00", 2), 2);   // 512 bytes instead of 4096
    // Closing writes out the buffered bytes, which must be on disk before the digests are taken
    // and the engine reads the file.
    file.close();
    const QStringList digests = TRebuildCorpus::Digests(Path(u"src.db"_s));
    // RaisedMessage gives a fixed text when nothing is raised, so the test asks only for some
    // error and leaves its wording open.
    const QString message = ZelTest::RaisedMessage([&] { Repair(u"src.db"_s, u"dst.db"_s); });
    EXPECT_NE(message, u"(nothing raised)"_s) << Screen.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path(u"dst.db"_s)));
    EXPECT_EQ(TRebuildCorpus::Digests(Path(u"src.db"_s)), digests);
}

TEST_F(RepairTest, AnExistingDestinationIsRefused)
{
    Make(u"src.db"_s, u"create table t(x)"_s);
    // Not a database at all: the mere presence of the file must be enough for a refusal, and its
    // content must survive.
    ZelTest::WriteFile(Path(u"dst.db"_s), "keep");
    EXPECT_EQ(ZelTest::RaisedMessage([&] { Repair(u"src.db"_s, u"dst.db"_s); }),
              u"File "_s + Path(u"dst.db"_s) + u" already exists"_s);
    EXPECT_EQ(ZelTest::ReadFile(Path(u"dst.db"_s)), "keep");
}

TEST_F(RepairTest, SchemaTextRunsAsExactlyOneStatement)
{
    // The engine loads only the first statement of a schema text; running
    // the whole text would run the rest too.
    struct TCase
    {
        const char* Sql;
        bool Created;
    };
    // The second statements would attach a file, drop t or add the row 666. In the last case only
    // comments and empty statements follow the CREATE, which still counts as one statement.
    const TCase cases[] = {
        {"create view w as select 1; attach 'evil.db' as evil", false},
        {"create view w as select 1; drop table t", false},
        {"create view w as select 1;\n insert into t values (666)", false},
        {"create view w as select 1 /* a comment */ ; ; -- and a line comment", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        QFile::remove(Path(u"src.db"_s));
        QFile::remove(Path(u"dst.db"_s));
        Screen.clear();
        // The view starts out valid, because CREATE VIEW would not accept these texts. They are
        // written into the stored schema afterwards.
        Make(u"src.db"_s, u"create table t(x); insert into t values (1); create view w as select 1"_s);
        // The texts contain quotes of their own, so they have to be turned into an SQL literal
        // before they go into the UPDATE.
        ChangeSchema(u"src.db"_s, u"update sqlite_master set sql = %1 where name = 'w'"_s.arg(
                                      SQLStringLiteral(QString::fromUtf8(c.Sql))));
        Repair(u"src.db"_s, u"dst.db"_s);
        // A refused text is refused whole: the message appears exactly when the view is missing
        // from the copy.
        EXPECT_EQ(Screen.contains(u"Could not copy w: The text holds more than one SQL statement"_s), !c.Created)
            << Screen.join(u'\n').toStdString();
        EXPECT_EQ(Value(u"dst.db"_s, u"select count(*) from sqlite_master where name = 'w'"_s), c.Created ? u"1"_s : u"0"_s);
        EXPECT_FALSE(QFileInfo::exists(Path(u"evil.db"_s)));
        // One row with 1 shows that t was neither dropped nor given the row 666.
        EXPECT_EQ(Column(u"dst.db"_s, u"select x from t"_s), QStringList{u"1"_s});
    }
}

TEST_F(RepairTest, AVirtualTableIsFilledThroughItselfAndItsShadowTablesAreLeftToIt)
{
    // Uses the newer module where the library has it, so the test runs with either one.
    const bool fts5 = FDriver.sqlite3drv_supports_fts5();
    const QString module = fts5 ? u"fts5"_s : u"fts4"_s;
    Make(u"src.db"_s, u"create virtual table docs using %1(body); insert into docs(body) values ('one'), ('two words');"
                      " create table docs_notes(x); insert into docs_notes values (1)"_s.arg(module));
    Engine.PreserveRowID = true;
    Repair(u"src.db"_s, u"dst.db"_s);
    EXPECT_TRUE(Screen.contains(u"Virtual tables: docs"_s));
    // A match query is answered from the full-text index, so the rows must have gone in through
    // the virtual table for it to find them.
    EXPECT_EQ(Column(u"dst.db"_s, u"select body from docs where docs match 'words'"_s), QStringList{u"two words"_s});
    EXPECT_EQ(Value(u"dst.db"_s, u"select count(*) from docs"_s), u"2"_s);
    // A table named like a shadow table goes with the shadow tables.
    EXPECT_EQ(Value(u"dst.db"_s, u"select count(*) from sqlite_master where name = 'docs_notes'"_s), u"0"_s);
    // The module makes and fills its own shadow tables, so copying docs_content as well would
    // write the same content twice.
    EXPECT_FALSE(Screen.contains(u"Copying table docs_content"_s));
    // Leaving out the shadow tables, and docs_notes with them, is not counted as a problem.
    EXPECT_EQ(Screen.constLast(), u"Repair successful!"_s);
}

TEST_F(RepairTest, StoppingWhileCountingStillCreatesTheSchemaButCopiesNoRow)
{
    Make(u"src.db"_s, u"create table a(x); insert into a values (1); create table b(y); insert into b values (2);"
                      " create index ib on b(y)"_s);
    // Matches the first counter of the counting phase, before a total is known, which is why
    // OnTotal is not called.
    StopAt = [](const QString& line) { return line.startsWith(u"\bCounting records: "_s); };
    Repair(u"src.db"_s, u"dst.db"_s);
    EXPECT_TRUE(Totals.empty());
    EXPECT_TRUE(Engine.Aborted());
    EXPECT_EQ(Column(u"dst.db"_s, u"select name from sqlite_master"_s), (QStringList{u"a"_s, u"b"_s, u"ib"_s}));
    EXPECT_EQ(Value(u"dst.db"_s, u"select (select count(*) from a) + (select count(*) from b)"_s), u"0"_s);
    // The tables are still named as their turn comes, but the lines with the numbers of records
    // are missing because no row is read.
    EXPECT_EQ(Screen.mid(Screen.indexOf(u"Copying table a"_s)),
              (QStringList{u"Copying table a"_s, u"Copying table b"_s, u"Closing transaction"_s, u"Repair aborted!"_s}));
}

TEST_F(RepairTest, InPlaceTheCopyTakesTheSourcesNameAndNoBackupRemains)
{
    Make(u"src.db"_s, u"create table t(x); insert into t values (1), (2)"_s);
    Repair(u"src.db"_s, QString(), true);
    EXPECT_EQ(Before, 1);
    EXPECT_EQ(After, 1);
    EXPECT_EQ(Column(u"src.db"_s, u"select x from t"_s), (QStringList{u"1"_s, u"2"_s}));
    // Neither the backup nor a journal or temporary file may remain.
    EXPECT_EQ(ZelTest::FolderEntries(FDir.path()), QStringList{u"src.db"_s});
    // The copy takes the name only after the old file has been moved aside, and the old file is
    // deleted last.
    EXPECT_EQ(Screen.mid(Screen.indexOf(u"Closing source database"_s)),
              (QStringList{u"Closing source database"_s, u"Renaming source database \"src.db\" to \"src.db.bak\""_s,
                           u"Renaming temporary database \"src.db.repaired\" to \"src.db\""_s,
                           u"Deleting old database \"src.db.bak\""_s, u"Repair successful!"_s}));
}

TEST_F(RepairTest, InPlaceAndStoppedTheSourceIsUntouchedAndThePartialCopyTakesTheFirstFreeName)
{
    Make(u"src.db"_s, u"create table t(x); with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000)"
                      " insert into t select i from n"_s);
    ZelTest::WriteFile(Path(u"src.db.repaired"_s), "older");
    // Only a journal stands here, with no database of that name. The name must still be passed
    // over, as SQLite would take the file for the journal of a new database called
    // src.db.repaired_1.
    ZelTest::WriteFile(Path(u"src.db.repaired_1-journal"_s), "a journal left there");
    const QStringList digests = TRebuildCorpus::Digests(Path(u"src.db"_s));
    // Stops at the second counter, with 1000 of the 3000 rows still to come.
    StopAt = [](const QString& line) { return line == u"\bCopied 2000 records."_s; };
    Repair(u"src.db"_s, QString(), true);
    EXPECT_EQ(TRebuildCorpus::Digests(Path(u"src.db"_s)), digests);
    EXPECT_EQ(Engine.LeftCopyName(), Path(u"src.db.repaired_2"_s));
    // The rows copied before the stop have been committed, so the partial copy can be opened and
    // used.
    EXPECT_EQ(Value(u"src.db.repaired_2"_s, u"select count(*) from t"_s), u"2000"_s);
    EXPECT_EQ(ZelTest::ReadFile(Path(u"src.db.repaired"_s)), "older");
    // The source is not replaced after a stop, so neither hook is called.
    EXPECT_EQ(Before + After, 0);
    EXPECT_EQ(Screen.constLast(), u"Repair aborted!"_s);
}

TEST_F(RepairTest, InPlaceWithSkippedRecordsTheOldDatabaseIsKept)
{
    Make(u"src.db"_s, u"create table t(x); insert into t values (1), (2), (3)"_s);
    // Row 2 breaks the new rule and is skipped, which is enough for the run to count as one with
    // problems.
    ChangeSchema(u"src.db"_s, u"update sqlite_master set sql = 'CREATE TABLE t(x check (x <> 2))' where name = 't'"_s);
    const QStringList digests = TRebuildCorpus::Digests(Path(u"src.db"_s));
    Repair(u"src.db"_s, QString(), true);
    // The skipped row is now found only in the old database, so that file has to stay, unchanged,
    // under the backup name.
    EXPECT_EQ(TRebuildCorpus::Digests(Path(u"src.db.bak"_s)), digests);
    EXPECT_EQ(Column(u"src.db"_s, u"select x from t"_s), (QStringList{u"1"_s, u"3"_s}));
    EXPECT_TRUE(Screen.contains(u"Keeping old database \"src.db.bak\""_s));
    EXPECT_EQ(After, 1);
    EXPECT_EQ(Screen.constLast(), u"Repair finished with problems: 1 record(s) skipped, 0 object(s) not copied."_s);
}

TEST_F(RepairTest, InPlaceAJournalLeftBesideTheSourceKeepsItAndTheCopyStaysUnderItsTemporaryName)
{
    TRebuildCorpus::Make(FDriver, Path(u"src.db"_s));
    // Leaves a write-ahead log beside src.db. SQLite finds a log by the database's name, so a new
    // file under that name would be taken together with the old log.
    TRebuildCorpus::Damage(FDriver, Path(u"src.db"_s), ZelTest::dmWalOfKilledWriter);
    const QStringList digests = TRebuildCorpus::Digests(Path(u"src.db"_s));
    Repair(u"src.db"_s, QString(), true);
    EXPECT_EQ(TRebuildCorpus::Digests(Path(u"src.db"_s)), digests);
    // The closing hook runs even though the replacement did not take place, so what BeforeRepair
    // has closed can be opened again.
    EXPECT_EQ(After, 1);
    EXPECT_EQ(Engine.LeftCopyName(), Path(u"src.db.repaired"_s));
    // The copy is complete and includes the hundred rows from the log. Only the renaming was given
    // up.
    EXPECT_EQ(Value(u"src.db.repaired"_s, u"select count(*) from t1"_s), QString::number(TRebuildCorpus::kRows + 100));
    EXPECT_EQ(Screen.mid(Screen.size() - 3),
              (QStringList{u"Error renaming source database."_s, u"The source database might be locked."_s,
                           u"The repaired database has been saved to "_s + Path(u"src.db.repaired"_s)}));
}
