// The schema report and the schema tab's view model, on real files through
// Debian's library.
#include "Korvane.SchemaViewModel.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Progress.h"
#include "Zel.Test.SQLite.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <QtCore/QCoreApplication>

#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Compares the schema report, as text, with databases built from scripts, then checks the writer
// that produces it in slices and the view model that shows it. TOpenDatabase pairs a connection
// with its metadata model, and BuildSchemaReport on that model gives the reference for the sliced
// and the deferred ways. Builds are counted by the "Refreshing schema 0/0" messages that a
// TProgressScope records. Deferred reports need a running event loop, so the view model tests wait
// with PumpUntil and then pump a little longer to catch a build too many.
const QString kSeparator = QString(60, u'-');

// A connection and its bound model on a new file, read once it is open.
struct TOpenDatabase
{
    TOpenDatabase(TSQLite3Driver& driver, const QString& path, const QString& alias)
    {
        Db.SetSQLite3Driver(&driver);
        Db.SetFileName(path);
        Db.SetAliasName(alias);
        // The page size and encoding chosen here come back in the lines that Header expects.
        Db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        Model.SetDatabase(&Db);
        Model.Refresh();
    }
    // Declared before the model, so it is destroyed after the model that is bound to it.
    TDLSQLiteDatabase Db;
    TDLSQLiteMetadata Model;
};

class SchemaReportTest : public ZelTest::TSQLiteFileTest
{
protected:
    std::unique_ptr<TOpenDatabase> Open(const QString& alias, const QString& sql = {})
    {
        // The pair lives on the heap because the model is bound to the address of its Db member.
        // The model was refreshed while the file was still empty, so the objects made by sql reach
        // it through a later refresh or its own change check.
        auto db = std::make_unique<TOpenDatabase>(FDriver, Path(alias + u".db"_s), alias);
        if (!sql.isEmpty())
            db->Db.Execute(sql);
        return db;
    }

    static QStringList Header(const TOpenDatabase& db, int tables, int views, int virtualTables)
    {
        // The file size is read from disk when Header runs, so nothing may write to the database
        // between the report and this call.
        return {u"Database: ["_s + db.Db.AliasName() + u']',
                u"    Connection: read-write"_s,
                u"    File name: "_s + db.Db.FileName(),
                u"    File size: "_s + QString::number(QFileInfo(db.Db.FileName()).size()) + u" bytes"_s,
                u"    Page size: 4096"_s,
                u"    Encoding: UTF-8"_s,
                u"    Auto vacuum: 0"_s,
                u"    Tables: "_s + QString::number(tables),
                u"    Views: "_s + QString::number(views),
                u"    Virtual Tables: "_s + QString::number(virtualTables),
                kSeparator};
    }

    // The last line of a report is ended too: the lines A and B give "A\r\nB\r\n".
    static QString Text(const QStringList& lines) { return lines.join(u"\r\n"_s) + u"\r\n"_s; }
};

} // namespace

TEST_F(SchemaReportTest, OneTableGivesTheHeaderAndAFifteenLineSection)
{
    const auto db = Open(u"shop"_s, u"create table t (a INTEGER PRIMARY KEY, b TEXT NOT NULL)"_s);
    // Opened after the database, so the log holds the messages of the report and not those of the
    // set-up.
    ZelTest::TProgressScope progress;
    const QString report = BuildSchemaReport(&db->Model);
    // The primary key of a is listed under the table constraints and not below the field, whereas
    // NOT NULL stands below b. A label without a value keeps its colon and blank, as "On Conflict:
    // " does, and the comparison includes that blank.
    EXPECT_EQ(report, Text(Header(*db, 1, 0, 0)
                           + QStringList {u"Table [t]"_s,
                                          u"    Fields: 2"_s,
                                          u"        [a]: INTEGER"_s,
                                          u"        [b]: TEXT"_s,
                                          u"            NOT NULL"_s,
                                          u"    Indexes: 0"_s,
                                          u"    Triggers: 0"_s,
                                          u"    Table constraints: "_s,
                                          u"        Primary Key: "_s,
                                          u"            Fields: [a]"_s,
                                          u"            On Conflict: "_s,
                                          u"        Foreign Keys: 0"_s,
                                          u"        Unique constraints: 0"_s,
                                          u"        Check constraints: 0"_s,
                                          u"Table [t] end"_s,
                                          kSeparator}));
    // The opening and closing messages carry 0/0; the one between them counts the single table as
    // 1/1.
    EXPECT_EQ(progress.Log->Seen, (QStringList {u"Refreshing schema 0/0"_s, u"Refreshing table schema 1/1"_s,
                                                u"Finished refreshing schema 0/0"_s}));
}

TEST_F(SchemaReportTest, AnEmptyDatabaseGivesTheHeaderAloneAndNoModelNothing)
{
    const auto db = Open(u"empty"_s);
    EXPECT_EQ(BuildSchemaReport(&db->Model), Text(Header(*db, 0, 0, 0)));
    ZelTest::TProgressScope progress;
    // A missing model and one without a database are no errors: both give an empty report, without
    // even the header.
    EXPECT_EQ(BuildSchemaReport(nullptr), u""_s);
    TDLSQLiteMetadata unbound;
    EXPECT_EQ(BuildSchemaReport(&unbound), u""_s);
    EXPECT_EQ(progress.Log->Seen.last(), u"Finished refreshing schema 0/0"_s);
    // Two calls with an opening and a closing message and no object between them make 4. The
    // report of the empty database was built before the scope and is not counted.
    EXPECT_EQ(progress.Log->Seen.size(), 4);
}

TEST_F(SchemaReportTest, ConstraintsIndexesTriggersViewsAndVirtualTables)
{
    // The last foreign key names p without a column, so its expected line can only get [id] from
    // p's primary key. The default holds a doubled quote, to see how a literal is quoted again.
    const auto db = Open(u"rich"_s,
                         u"create table p (id integer primary key);\n"
                         "create table [order items] (\n"
                         "  id integer constraint pk primary key on conflict abort,\n"
                         "  code text constraint uq unique on conflict replace collate nocase,\n"
                         "  qty int not null default 'it''s',\n"
                         "  pid integer constraint fk references p(id) on delete cascade match full deferrable initially deferred,\n"
                         "  check (qty > 0),\n"
                         "  constraint u2 unique (code, qty) on conflict ignore,\n"
                         "  foreign key (qty) references p);\n"
                         "create unique index oi on [order items](code collate nocase, qty);\n"
                         "create trigger ot after insert on [order items] begin select 1; end;\n"
                         "create view v as select id from p;\n"
                         "create trigger vt instead of insert on v begin select 1; end;\n"
                         "create virtual table docs using fts5(body)"_s);
    const QStringList lines = BuildSchemaReport(&db->Model).split(u"\r\n"_s);
    // The 7 tables are p, order items and the five shadow tables that fts5 makes for docs. The
    // default is kept as its source text 'it''s', quotes included, and quoting that text once more
    // doubles its four quotes and adds two, which gives '''it''''s'''.
    const struct { const char* why; QString line; } expected[] = {
        {"counts: system tables out, shadow tables in", u"    Tables: 7"_s},
        {"virtual tables", u"    Virtual Tables: 1"_s},
        {"a name that needs quotes", u"Table [order items]"_s},
        {"types as written", u"        [qty]: int"_s},
        {"named unique with its clause", u"            [uq]: UNIQUE ON CONFLICT replace"_s},
        {"collation as a literal", u"            COLLATE 'nocase'"_s},
        {"default as a literal", u"            DEFAULT '''it''''s'''"_s},
        {"unnamed not null", u"            NOT NULL"_s},
        {"a unique index", u"        [oi] UNIQUE"_s},
        {"an index column with a collation", u"            [code]  COLLATE nocase"_s},
        {"an index column without one", u"            [qty] "_s},
        {"a trigger", u"        [ot]"_s},
        {"the primary key's name", u"        Primary Key: pk"_s},
        {"its conflict clause", u"            On Conflict: abort"_s},
        {"a whole foreign key",
         u"          [fk] ([pid]) REFERENCES [p]([id]) ON DELETE CASCADE MATCH full DEFERRABLE DEFERRED"_s},
        {"a key given p's primary key", u"          [] ([qty]) REFERENCES [p]([id])"_s},
        {"a unique constraint", u"            [u2] Fields: [code];[qty] ON CONFLICT ignore"_s},
        {"a check constraint", u"            [] Expression: '[qty] > 0'"_s},
        {"a view", u"View  [v]"_s},
        {"its column, its type as the engine reports it", u"        [id]: INTEGER"_s},
        {"its trigger", u"        [vt]"_s},
        {"the view's end", u"View  [v] end"_s},
        {"a virtual table", u"Virtual Table [docs]"_s},
        {"its module", u"    Module Name: [fts5]"_s},
        {"its column, without a type", u"        [body]: "_s},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.why);
        // Whole lines are compared, trailing blanks included, but their order in the report is not
        // checked.
        EXPECT_TRUE(lines.contains(e.line)) << e.line.toStdString();
    }
    EXPECT_FALSE(lines.contains(u"Table [sqlite_master]"_s));
}

TEST_F(SchemaReportTest, ObjectsOfOtherSchemasCarryTheirSchema)
{
    const auto db = Open(u"main"_s);
    {
        // The inner block closes this connection before the file is attached to the other one.
        TOpenDatabase aux(FDriver, Path(u"aux.db"_s), u"aux"_s);
    }
    db->Db.Attach(Path(u"aux.db"_s), u"aux"_s, {});
    db->Db.Execute(u"create table aux.t (a); create temp table tt (b)"_s);
    // Refresh is not called after the attach and the new tables; the report must have them all the
    // same.
    const QStringList lines = BuildSchemaReport(&db->Model).split(u"\r\n"_s);
    EXPECT_TRUE(lines.contains(u"Table [aux].[t]"_s));
    EXPECT_TRUE(lines.contains(u"Table [temp].[tt] end"_s));
}

TEST_F(SchemaReportTest, TheViewModelBuildsOnceForABurstAndAtOnceAfterARefresh)
{
    const auto first = Open(u"first"_s, u"create table a (x)"_s);
    const auto second = Open(u"second"_s, u"create table b (y)"_s);
    TKorvaneSchemaViewModel viewModel;
    EXPECT_EQ(viewModel.Title(), u"Schema"_s);
    int builds = 0;
    {
        // Both requests are made before the event loop runs, so they can merge into one build,
        // which must be that of the second model.
        ZelTest::TProgressScope progress;
        viewModel.SetCurrentMetadata(&first->Model);
        viewModel.SetCurrentMetadata(&second->Model);
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return !viewModel.Schema().isEmpty(); }));
        // A condition that stays false pumps for the full 50 ms, long enough for a second build to
        // show up in the count.
        ZelTest::PumpUntil([] { return false; }, std::chrono::milliseconds(50));
        builds = int(progress.Log->Seen.count(u"Refreshing schema 0/0"_s));
    }
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(viewModel.Schema(), BuildSchemaReport(&second->Model));

    second->Db.Execute(u"create table c (z)"_s);
    // For a small model the report is there when this call returns, so the next line reads it
    // without pumping.
    viewModel.MetadataAfterRefresh(&second->Model);
    EXPECT_TRUE(viewModel.Schema().contains(u"Table [c]"_s));

    // A report that fails leaves the text as it was.
    const QString shown = viewModel.Schema();
    {
        ZelTest::TProgressScope progress;
        // The failure is set at the second message, so it strikes a report that has already begun;
        // text shown before the end would be noticed below.
        progress.Log->FailAt = 2;
        viewModel.SetCurrentMetadata(&first->Model);
        // The log is watched here because the text is expected not to change.
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return progress.Log->Seen.size() >= 2; }));
        ZelTest::PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    EXPECT_EQ(viewModel.Schema(), shown);

    viewModel.SetCurrentMetadata(nullptr);
    // A null model clears the text, and this too is waited for rather than read at once.
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return viewModel.Schema().isEmpty(); }));
}

// Written a slice at a time (down to one object per call), the report and
// its progress reports are those of a report written at once.
TEST_F(SchemaReportTest, AReportWrittenInSlicesEqualsOneWrittenAtOnce)
{
    QString script = u"create virtual table words using fts5(body); create table p (id integer primary key);"_s;
    // arg puts i in place of all the %1 marks at once, so one call names the table, its index and
    // its view.
    for (int i = 0; i < 30; ++i)
        script += u"create table t%1 (a int not null default 3, b text unique references p(id));"
                  "create index t%1_a on t%1(a); create view v%1 as select a from t%1;"_s.arg(i);
    const auto db = Open(u"sliced"_s, script);
    db->Model.Refresh();
    QStringList wholeReports;
    QString whole;
    {
        ZelTest::TProgressScope progress;
        whole = BuildSchemaReport(&db->Model);
        // The messages are kept with the text, because slicing must neither repeat nor drop a
        // progress report.
        wholeReports = progress.Log->Seen;
    }
    // Makes sure that the reference itself is complete; otherwise two equally shortened reports
    // would pass as equal.
    ASSERT_TRUE(whole.contains(u"Table [t29]"_s) && whole.contains(u"View  [v29]"_s)
                && whole.contains(u"Virtual Table [words]"_s));
    // One object per slice is the smallest step, 7 ends slices in the middle of a group, and 1000
    // is more than the database holds.
    for (const int perSlice : {1, 7, 1000}) {
        SCOPED_TRACE(perSlice);
        ZelTest::TProgressScope progress;
        TSchemaReportWriter writer(&db->Model);
        int slices = 0;
        bool done = false;
        while (!done) {
            ++slices;
            int written = 0;
            // The callback answers true when the slice is to end. With perSlice 1 it says false at
            // count 0, so one object is written, and true at count 1. The count starts again at 0
            // for the next slice, while the writer keeps its place.
            done = writer.Write([&] { return written++ == perSlice; });
            EXPECT_FALSE(writer.Stale());
            // Ends the test if Write never reports that it is done.
            ASSERT_LT(slices, 1000);
        }
        EXPECT_EQ(writer.Text(), whole);
        // The scope was opened inside the loop, so its log belongs to this slice size alone.
        EXPECT_EQ(progress.Log->Seen, wholeReports);
        // 31 tables, 30 views and a virtual table at least (its shadow tables are tables too).
        EXPECT_GE(slices, (62 + perSlice - 1) / perSlice);
    }
    // A table dropped before it is written leaves the writer stale.
    TSchemaReportWriter writer(&db->Model);
    int written = 0;
    // False means unfinished: the callback ends the slice after three objects.
    EXPECT_FALSE(writer.Write([&] { return written++ == 3; }));
    db->Db.Execute(u"drop table t20"_s);
    db->Model.Refresh();
    EXPECT_TRUE(writer.Stale());
}

// A report asked for later is written from the event loop a slice at a
// time (calls posted meanwhile run between the slices) and equals the one
// written at once; so is a large model's after its refresh, once. A refresh
// of a small model after the request writes its report at once and leaves
// nothing to write later.
TEST_F(SchemaReportTest, TheViewModelWritesALargeReportInSlicesAndOnceAfterARefresh)
{
    // One transaction around the script spares SQLite a commit for each of the 6000 statements.
    QString script = u"begin;"_s;
    for (int i = 0; i < 3000; ++i)
        script += u"create table t%1 (id integer primary key, name text not null, parent int references t%1(id));"
                  "create index t%1_name on t%1(name);"_s.arg(i);
    const auto big = Open(u"big"_s, script + u"commit;"_s);
    big->Model.Refresh();
    const QString whole = BuildSchemaReport(&big->Model);
    QObject posting;   // its calls go with it
    TKorvaneSchemaViewModel viewModel;
    int turns = 0;
    int turnsBeforeReport = -1;
    // The posted call posts its successor, which keeps the event loop busy and counts its turns.
    // It has to be a std::function so that the lambda can call it by name.
    std::function<void()> post = [&] {
        QMetaObject::invokeMethod(&posting, [&] {
            ++turns;
            // Notes the first turn that finds the report in place; later turns leave the number
            // alone.
            if (turnsBeforeReport < 0 && !viewModel.Schema().isEmpty())
                turnsBeforeReport = turns;
            // The limit ends the chain. Setting turns to 100000 from outside has the same effect
            // at the next call.
            if (turns < 100000)
                post();
        }, Qt::QueuedConnection);
    };
    viewModel.SetCurrentMetadata(&big->Model);
    post();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return !viewModel.Schema().isEmpty(); }, std::chrono::seconds(60)));
    // The text can appear after the last posted call has run, so the loop goes on until a call has
    // seen it.
    ZelTest::PumpUntil([&] { return turnsBeforeReport > 0; });
    EXPECT_EQ(viewModel.Schema(), whole);
    // Written in one go before the first posted call, the report would be seen at turn 1; a higher
    // number means that a call ran while it was still missing.
    EXPECT_GT(turnsBeforeReport, 1) << "posted calls ran between the slices";

    // The large model refreshed: the refresh returns without the report,
    // which follows in slices, once, as a report written at once gives it.
    big->Db.Execute(u"create table added (x)"_s);   // the change check refreshes
    TBaseTableInfo* added = nullptr;
    // The lookup is made for its side effect: it brings the model up to date with the new table
    // before the view model is told of a refresh.
    ASSERT_TRUE(big->Model.FindTable(u"added"_s, added));
    {
        ZelTest::TProgressScope progress;
        turns = 0;   // the posting goes on
        const QString before = viewModel.Schema();
        viewModel.MetadataAfterRefresh(&big->Model);
        EXPECT_EQ(viewModel.Schema(), before) << "the refresh did not wait for the report";
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return viewModel.Schema().contains(u"Table [added]"_s); },
                                       std::chrono::seconds(60)));
        // Taken before the extra pumping below, which would raise the count whether or not the
        // report was sliced.
        const int turnsAtReport = turns;
        EXPECT_GT(turnsAtReport, 1) << "posted calls ran between the slices";
        ZelTest::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(progress.Log->Seen.count(u"Refreshing schema 0/0"_s), 1);
    }
    EXPECT_EQ(viewModel.Schema(), BuildSchemaReport(&big->Model));
    turns = 100000;   // the posting ends

    // A refresh after the request: one report, written at once.
    const auto other = Open(u"other"_s, u"create table lone (x)"_s);
    int builds = 0;
    {
        ZelTest::TProgressScope progress;
        // This leaves a request waiting for the event loop; the refresh on the next line has to
        // satisfy it as well.
        viewModel.SetCurrentMetadata(&other->Model);
        viewModel.MetadataAfterRefresh(&other->Model);
        EXPECT_TRUE(viewModel.Schema().contains(u"Table [lone]"_s));
        // A request still waiting would be built during these 100 ms and make the count 2.
        ZelTest::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        builds = int(progress.Log->Seen.count(u"Refreshing schema 0/0"_s));
    }
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(viewModel.Schema(), BuildSchemaReport(&other->Model));
}

