// The Compare window's view model, headless with an event loop, on real
// files opened through the list of open databases: the sides and their
// settings, the compare with row counts, the row compare and the value
// panes, the migration script generated and run against the right file
// (afterwards only the keyless table's right-only rows differ, and sqldiff
// agrees), a failing run that leaves the right file as it was, refusals of
// scripts that would leave the savepoint, and the report file.
#include "Korvane.CompareViewModel.h"

#include "Korvane.Compare.Fixture.h"
#include "Korvane.DataCompare.h"
#include "Korvane.MetadataList.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.Test.DamagedFile.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

using namespace Qt::StringLiterals;
using KorvaneTest::TCompareTest;

namespace {

// The order matters: SetUp saves the old values in this order and TearDown puts them back by
// index, so a key added here is saved, blanked and restored without further code.
const QStringList kKeys = {u"Compare_IncludeData"_s, u"Compare_Left_Alias"_s, u"Compare_Left_Object"_s,
                           u"Compare_Right_Alias"_s, u"Compare_Right_Object"_s, u"Compare_CheckDepth"_s,
                           u"Compare_ReportFolder"_s};

// Gives each test two fresh files, left.db and right.db, blank Compare settings and a list of
// databases with nothing open. A test opens the files it needs, makes the view model, starts an
// operation and calls Settle before it looks at the outcome.
class CompareViewModelTest : public TCompareTest
{
protected:
    void SetUp() override
    {
        TCompareTest::SetUp();
        // The stored values are read before the next loop blanks them, because TearDown has no
        // other source to restore them from.
        for (const QString& key : kKeys)
            FSaved << KeyValueSettings()->GetValues(key);
        // Blank settings make a new view model start from its defaults, whatever an earlier test
        // or the user's own store held.
        for (const QString& key : kKeys)
            KeyValueSettings()->SetValues(key, QString());
        FLeftFile = MakeFile(u"left.db"_s, KorvaneTest::kCompareLeftScript);
        FRightFile = MakeFile(u"right.db"_s, KorvaneTest::kCompareRightScript);
    }
    void TearDown() override
    {
        // The view model goes first because it was given the address of FList. The settings are
        // restored only after it is gone and the databases are closed, so nothing done on the way
        // down can overwrite them.
        FVM.reset();
        FList.CloseAllDatabases();
        for (qsizetype i = 0; i < kKeys.size(); ++i)
            KeyValueSettings()->SetValues(kKeys[i], FSaved[i]);
        TCompareTest::TearDown();
    }

    void Open(const QString& file, const QString& alias)
    {
        // Opening is followed by a pass of the event loop, so that notices the list has queued
        // reach a view model that already exists.
        FList.OpenDatabase(file, alias, false, {}, nullptr);
        QCoreApplication::processEvents();
    }
    TKorvaneCompareViewModel& MakeVM()
    {
        // The constructor already reads the stored settings, so a test that wants particular
        // values must store them before this call. A second call replaces the earlier model.
        FVM = std::make_unique<TKorvaneCompareViewModel>();
        FVM->SetMetadataList(&FList);
        return *FVM;
    }
    void OpenBoth()
    {
        // Both databases are open before the model exists, so the two aliases can be resolved as
        // soon as they are set.
        Open(FLeftFile, u"left"_s);
        Open(FRightFile, u"right"_s);
        MakeVM();
        FVM->SetLeftAlias(u"left"_s);
        FVM->SetRightAlias(u"right"_s);
    }
    void Settle()
    {
        // Operations only start when they are called and finish through the event loop. The passes
        // deliver what is already queued, and WaitForIdle then waits for the work itself. Without
        // this a test would read the status of an unfinished run.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        FVM->WaitForIdle();
    }
    // Moves the objects list to the entry of that name.
    bool SelectObject(const QString& name)
    {
        // The return inside the loop leaves the cursor on the row found, and the DDL panes, the
        // detail text and CompareData all work from that row. When the name is missing the cursor
        // ends up past the last row.
        TDLMemDataSet* ds = FVM->ObjectsDataSet();
        for (ds->First(); !ds->Eof(); ds->Next())
            if (ds->FieldByName(u"ObjectName"_s)->AsString() == name)
                return true;
        return false;
    }
    QStringList ListedObjects()
    {
        // Gives entries such as "k_int:Data". The walk leaves the cursor at the end of the list,
        // so a test has to call SelectObject after this, not before.
        QStringList names;
        TDLMemDataSet* ds = FVM->ObjectsDataSet();
        for (ds->First(); !ds->Eof(); ds->Next())
            names << ds->FieldByName(u"ObjectName"_s)->AsString() + u':' + ds->FieldByName(u"State"_s)->AsString();
        return names;
    }
    // Declared before FVM, so it is destroyed after the view model that points to it.
    TMetadataList FList;
    std::unique_ptr<TKorvaneCompareViewModel> FVM;
    // Old setting values, where FSaved[i] belongs to kKeys[i].
    QStringList FSaved;
    QString FLeftFile, FRightFile;
};

TEST(CompareViewModelTexts, HelpersFormatAsTheWindowShows)
{
    struct TCase
    {
        QString Got, Want;
    };
    const QString longStatement = QString(600, u'x');
    // Elapsed time is in milliseconds and the fraction is dropped: 65432 ms is 65 whole seconds,
    // shown as 1:05. Sizes use steps of 1024, so 1610612736 bytes is 1.5 times 1024 cubed. The
    // report name loses the colon and the brackets of the aliases. A statement of 600 characters
    // keeps its first 500 and states its full length.
    const TCase cases[] = {
        {CompareFormatElapsed(0), u"0:00"_s},
        {CompareFormatElapsed(65432), u"1:05"_s},
        {CompareFormatSize(2048), u"2 KB"_s},
        {CompareFormatSize(3 * 1048576), u"3 MB"_s},
        {CompareFormatSize(qint64(1610612736)), u"1.5 GB"_s},
        {CompareReportBaseName(u"a:b"_s, u"[c]"_s), u"compare-ab-c"_s},
        {DigestIntegrityText(u"*** in database main ***\nPage 3: never used\n\nSQL Statement: pragma x"_s),
         u"Page 3: never used"_s},
        {DigestIntegrityText(u"  ok  "_s), u"ok"_s},
        {CutStatementText(u"select 1;"_s), u"select 1;"_s},
        {CutStatementText(longStatement), QString(500, u'x') + u"... [600 characters]"_s},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.Got, c.Want);
}

// The migration runs inside a savepoint of its own, so a statement that ends or replaces that
// transaction would make a full rollback impossible. The finder gives the zero-based index of the
// first such statement, or -1 when there is none.
TEST(CompareViewModelTexts, StatementsThatWouldLeaveTheSavepointAreFound)
{
    struct TCase
    {
        const char* Name;
        QStringList Statements;
        int Want;
    };
    // Keywords count in either case, and "end transaction" counts as a commit. Releasing or
    // rolling back to a savepoint is accepted only if the script opened it earlier. In the last
    // case "ed" is opened first and the quoted name still matches it, so the answer is -1.
    const TCase cases[] = {
        {"plain statements", {u"create table t(a)"_s, u"insert into t values (1)"_s}, -1},
        {"begin", {u"create table t(a)"_s, u"BEGIN"_s}, 1},
        {"commit", {u"commit"_s}, 0},
        {"end", {u"insert into t values (1)"_s, u"end transaction"_s}, 1},
        {"rollback", {u"rollback"_s}, 0},
        {"the run's own savepoint", {u"release korvane_migration"_s}, 0},
        {"rollback to the run's savepoint", {u"rollback to savepoint korvane_migration"_s}, 0},
        {"a savepoint the script did not open", {u"release other"_s}, 0},
        {"a nested savepoint of the script",
         {u"savepoint ed"_s, u"insert into t values (1)"_s, u"rollback to ed"_s, u"release savepoint \"ed\""_s},
         -1},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FirstTransactionBreaker(c.Statements), c.Want) << c.Name;
}

// A side has two sources: the stored setting, and the tree's current database while no setting
// exists. The test goes through both, then closes and reopens a database to show that the setting
// outlives the open file.
TEST_F(CompareViewModelTest, SidesFollowTheTreeAndComeBackWhenTheirDatabaseReopens)
{
    Open(FLeftFile, u"left"_s);
    Open(FRightFile, u"right"_s);
    TKorvaneCompareViewModel& vm = MakeVM();
    EXPECT_EQ(vm.Databases(), u"left\r\nright\r\n"_s);
    EXPECT_TRUE(vm.Status().isEmpty());

    // no left side stored: the tree's database is taken until the user picks one
    vm.SetCurrentMetadata(FList.FindAlias(u"right"_s));
    EXPECT_EQ(vm.LeftAlias(), u"right"_s);
    // The database taken from the tree is not stored. That keeps it provisional, so it can still
    // give way to a choice made by the user.
    EXPECT_TRUE(KeyValueSettings()->GetValues(u"Compare_Left_Alias"_s).isEmpty());
    vm.SetLeftAlias(u"left"_s);
    // The same tree selection as before now has no effect, because a left side has been stored in
    // between.
    vm.SetCurrentMetadata(FList.FindAlias(u"right"_s));
    EXPECT_EQ(vm.LeftAlias(), u"left"_s);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"Compare_Left_Alias"_s), u"left"_s);

    // one database against itself only object against object
    vm.SetRightAlias(u"LEFT"_s);
    // The alias is matched without regard to case, so "LEFT" is the database already on the left,
    // and two whole copies of one database leave nothing to compare.
    EXPECT_FALSE(vm.CanCompare());
    vm.SetLeftObject(u"k_int"_s);
    EXPECT_TRUE(vm.CanCompare());
    vm.SetRightAlias(u"right"_s);
    vm.SetRightObject(u"k_text"_s);
    EXPECT_TRUE(vm.LeftObjects().startsWith(u"(whole database)\r\n"_s));
    // The line breaks on both sides make this match a whole entry, so a longer name that merely
    // contains k_int would not pass.
    EXPECT_TRUE(vm.LeftObjects().contains(u"\r\nk_int\r\n"_s));
    EXPECT_TRUE(vm.LeftObjects().contains(u"\r\nv_changed\r\n"_s));
    EXPECT_FALSE(vm.LeftObjects().contains(u"docs_data"_s)) << "shadow tables are not offered";

    // the left database closes: the side empties, its setting stays, and it comes back on reopening
    vm.SetCurrentMetadata(nullptr);   // nothing selected in the tree
    // The list closes whichever database is current, so the left one is made current first.
    FList.SetCurrentMetadata(FList.FindAlias(u"left"_s));
    FList.CloseCurrentDatabase();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(vm.Databases(), u"right\r\n"_s);
    EXPECT_EQ(vm.LeftAlias(), QString());
    // Closing empties the side that is shown but not what is stored. The stored alias and object
    // are what refill the side once a database named left is open again.
    EXPECT_EQ(KeyValueSettings()->GetValues(u"Compare_Left_Alias"_s), u"left"_s);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"Compare_Left_Object"_s), u"k_int"_s);
    Open(FLeftFile, u"left"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(vm.LeftAlias(), u"left"_s);
    EXPECT_EQ(vm.LeftObject(), u"k_int"_s);

    // Alias and object move together: left.k_int and right.k_text become right.k_text on the left
    // and left.k_int on the right.
    vm.Swap(nullptr);
    EXPECT_EQ(vm.LeftAlias() + u'.' + vm.LeftObject() + u' ' + vm.RightAlias() + u'.' + vm.RightObject(),
              u"right.k_text left.k_int"_s);
}

TEST_F(CompareViewModelTest, StoredSettingsAreReadByTheirRules)
{
    struct TCase
    {
        QString IncludeData, CheckDepth;
        bool WantData;
        QString WantDepth;
    };
    // Only an exact "0" turns the data off, so "false" and "no" leave it on. For the depth "0" and
    // "2" are recognised here, while an empty, unknown or non-numeric value falls back to the
    // tables being changed.
    const TCase cases[] = {
        {u""_s, u""_s, true, u"Tables being changed"_s},
        {u"0"_s, u"0"_s, false, u"Do not check"_s},
        {u"false"_s, u"2"_s, true, u"The whole database"_s},
        {u"1"_s, u"7"_s, true, u"Tables being changed"_s},
        {u"no"_s, u"x"_s, true, u"Tables being changed"_s},
    };
    for (const TCase& c : cases) {
        KeyValueSettings()->SetValues(u"Compare_IncludeData"_s, c.IncludeData);
        KeyValueSettings()->SetValues(u"Compare_CheckDepth"_s, c.CheckDepth);
        // A new model for each case, because the values are taken up when it is constructed. No
        // list of databases is needed for that.
        TKorvaneCompareViewModel vm;
        EXPECT_EQ(vm.IncludeData(), c.WantData) << c.IncludeData.toStdString();
        EXPECT_EQ(vm.CheckDepth(), c.WantDepth) << c.CheckDepth.toStdString();
    }
    TKorvaneCompareViewModel vm;
    // Setters write through at once, and they store the short code and not the text the window
    // shows.
    vm.SetCheckDepth(u"The whole database"_s);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"Compare_CheckDepth"_s), u"2"_s);
    vm.SetIncludeData(false);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"Compare_IncludeData"_s), u"0"_s);
}

TEST_F(CompareViewModelTest, CompareListsTheDifferencesAndTheRowsOfATable)
{
    OpenBoth();
    TKorvaneCompareViewModel& vm = *FVM;
    vm.SetIncludeData(true);
    ASSERT_TRUE(vm.CanCompare());
    vm.Compare(nullptr);
    // No events have been processed since the call, so this sees the compare still under way.
    // CanCompare stays false during that time, which keeps a second one from being offered.
    EXPECT_TRUE(vm.Running());
    EXPECT_FALSE(vm.CanCompare());
    Settle();
    ASSERT_TRUE(vm.HasResult()) << vm.Status().toStdString();
    const QStringList listed = ListedObjects();
    EXPECT_TRUE(listed.contains(u"k_int:Data"_s)) << listed.join(u", "_s).toStdString();
    EXPECT_TRUE(listed.contains(u"only_left:Left only"_s));
    EXPECT_TRUE(listed.contains(u"only_right:Right only"_s));
    EXPECT_TRUE(listed.contains(u"reshaped:Structure and data"_s));
    // Identical objects are left out of the list until ShowAll is set, although the status line
    // already counts them.
    EXPECT_FALSE(listed.contains(u"v_same:Identical"_s));
    const TComparison& c = vm.Comparison();
    EXPECT_EQ(vm.Status(), u"%1 object(s) differ, %2 identical."_s.arg(c.DifferingCount()).arg(c.IdenticalCount()));
    EXPECT_TRUE(vm.CanScript());

    vm.SetShowAll(true);
    EXPECT_TRUE(ListedObjects().contains(u"v_same:Identical"_s));

    // Selecting the row is all it takes: the two DDL texts and the detail line follow the cursor
    // of the objects list.
    ASSERT_TRUE(SelectObject(u"reshaped"_s));
    EXPECT_TRUE(vm.LeftDDL().contains(u"added text default 'd'"_s)) << vm.LeftDDL().toStdString();
    EXPECT_TRUE(vm.RightDDL().contains(u"dropped blob"_s));
    EXPECT_TRUE(vm.Detail().startsWith(u"3 difference(s); Column \"added\" - Only on the left"_s))
        << vm.Detail().toStdString();

    struct TCase
    {
        QString Object, Status;
    };
    // Rows can be compared only for a table present on both sides, so a view and a left-only table
    // are refused. The empty status of k_wr marks the entry that is expected to run, and its row
    // counts are checked instead.
    const TCase refusals[] = {
        {u"v_changed"_s, u"Select an object to compare its rows."_s},
        {u"only_left"_s, u"Select an object to compare its rows."_s},
        {u"k_wr"_s, QString()},
    };
    for (const TCase& r : refusals) {
        ASSERT_TRUE(SelectObject(r.Object));
        vm.CompareData(nullptr);
        Settle();
        if (!r.Status.isEmpty())
            EXPECT_EQ(vm.Status(), r.Status) << r.Object.toStdString();
        else
            EXPECT_EQ(vm.Status(), u"0 left only, 1 right only, 1 changed."_s);
    }

    // a changed row of k_int: its blob column in hex, its text column as text
    ASSERT_TRUE(SelectObject(u"k_int"_s));
    vm.CompareData(nullptr);
    Settle();
    EXPECT_EQ(vm.Status(), u"1 left only, 1 right only, 4 changed."_s);
    TDLMemDataSet* rows = vm.RowsDataSet();
    // Like SelectObject, this leaves the cursor on the row it finds, and the value panes then show
    // that row.
    auto selectRow = [&](const QString& key) {
        for (rows->First(); !rows->Eof(); rows->Next())
            if (rows->FieldByName(u"RowKey"_s)->AsString() == key)
                return true;
        return false;
    };
    // a blob on both sides: hex only
    ASSERT_TRUE(selectRow(u"6"_s));
    // Only columns that differ are offered. Row 6 differs in its blob alone, by a single byte: 00
    // FF against 00 FE.
    EXPECT_EQ(vm.ValueColumns(), u"v\r\n"_s);
    EXPECT_EQ(vm.ValueModes(), u"Hex\r\n"_s);
    EXPECT_EQ(vm.ValueMode(), u"Hex"_s);
    EXPECT_TRUE(vm.LeftValue().contains(u"00 FF"_s, Qt::CaseInsensitive)) << vm.LeftValue().toStdString();
    EXPECT_TRUE(vm.RightValue().contains(u"00 FE"_s, Qt::CaseInsensitive)) << vm.RightValue().toStdString();
    // a text column: text and hex
    ASSERT_TRUE(selectRow(u"1"_s));
    EXPECT_EQ(vm.ValueColumns(), u"v\r\nr\r\nnote\r\n"_s);
    vm.SetValueColumn(u"note"_s);
    EXPECT_EQ(vm.ValueModes(), u"Text\r\nHex\r\n"_s);
    vm.SetValueMode(u"Text"_s);
    // The left value is checked by its beginning only, while the right one is compared whole: a
    // heading with the column name, the text and a closing line break.
    EXPECT_TRUE(vm.LeftValue().startsWith(u"-- note\r\ncrlf"_s)) << vm.LeftValue().toStdString();
    EXPECT_EQ(vm.RightValue(), u"-- note\r\ncrlf\r\n"_s);
    // the column survives moving to another row that has it; a row without it takes its first
    ASSERT_TRUE(selectRow(u"2"_s));
    EXPECT_EQ(vm.ValueColumn(), u"note"_s);
    ASSERT_TRUE(selectRow(u"6"_s));
    EXPECT_EQ(vm.ValueColumn(), u"v"_s);
}

// Generates the script from a finished compare, runs a spoiled copy that must leave no trace, then
// runs the real one. The result is judged twice, by comparing again and by an outside tool.
TEST_F(CompareViewModelTest, TheScriptMakesTheRightFileMatchAndAFailingRunChangesNothing)
{
    OpenBoth();
    TKorvaneCompareViewModel& vm = *FVM;
    vm.SetIncludeData(true);
    vm.Compare(nullptr);
    Settle();
    vm.GenerateScript(nullptr);
    Settle();
    const QString script = vm.ScriptText();
    // The heading names the database the script is meant for, so the direction can be checked
    // here: right is changed, left is the model.
    ASSERT_TRUE(script.startsWith(u"-- Run against right to make it match left.\r\n\r\n-- Foreign keys are off"_s))
        << vm.Status().toStdString();
    for (const QString& part : {u"\r\nPRAGMA foreign_keys = off;\r\n\r\n-- Structure\r\n"_s, u"\r\n-- Data\r\n"_s})
        EXPECT_TRUE(script.contains(part)) << part.toStdString();
    EXPECT_TRUE(script.endsWith(u"\r\nPRAGMA foreign_keys = on;\r\n"_s));
    EXPECT_EQ(vm.Status(), u"%1 statement(s) generated."_s.arg(vm.ScriptStatementCount()));
    EXPECT_FALSE(vm.ScriptStale());

    // a UNIQUE index meeting two swapped values fails the run half way: the file stays as it was
    const QString before = FileText(FRightFile);
    vm.SetScriptText(script.left(script.lastIndexOf(u"PRAGMA foreign_keys = on;"_s))
                     + u"create unique index k_text_v on k_text(v);\r\n"
                       u"update k_text set v = case code when 'a' then 'two' else 1 end where code in ('a', 'b');\r\n"
                       u"PRAGMA foreign_keys = on;\r\n"_s);
    vm.ExecuteScript(nullptr);
    Settle();
    QStringList log = vm.ScriptLog().split(u"\r\n"_s);
    EXPECT_EQ(log.front(), u"Applying %1 statement(s) to \"right\"."_s.arg(vm.ScriptStatementCount()));
    EXPECT_EQ(log.back(), u"Rolled back. Nothing was applied."_s);
    EXPECT_TRUE(vm.Status().contains(u"UNIQUE constraint failed"_s)) << vm.Status().toStdString();
    // The statements before the failing one had succeeded, so equal content shows that they were
    // undone as well.
    EXPECT_EQ(FileText(FRightFile), before);

    // The generated text goes back into the pane unchanged. The file is still in its old state, so
    // the script fits it without a new compare.
    vm.SetScriptText(script);
    vm.ExecuteScript(nullptr);
    Settle();
    log = vm.ScriptLog().split(u"\r\n"_s);
    const QString applied = u"Applied %1 statement(s). Committed."_s.arg(vm.ScriptStatementCount());
    EXPECT_EQ(vm.Status(), applied);
    // Guards the index two places from the end that is used next.
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[log.size() - 2], applied);
    // Only the start is compared because the duration varies; a run of a minute or more would not
    // match.
    EXPECT_TRUE(log.back().startsWith(u"Total time: 00:00:"_s));
    // Once applied, the script no longer describes the difference between the two files, so the
    // model marks it stale.
    EXPECT_TRUE(vm.ScriptStale());

    // compare again through the same open models: only the keyless table with right-only rows differs
    vm.Compare(nullptr);
    Settle();
    EXPECT_EQ(ListedObjects(), QStringList {u"nk_right:Data"_s}) << vm.Status().toStdString();
    SelectObject(u"nk_right"_s);
    vm.CompareData(nullptr);
    Settle();
    EXPECT_TRUE(vm.Status().startsWith(u"0 left only, 2 right only, 0 changed."_s)) << vm.Status().toStdString();

    const QString sqldiff = QStandardPaths::findExecutable(u"sqldiff"_s);
    ASSERT_FALSE(sqldiff.isEmpty()) << "sqldiff (sqlite3-tools) is not installed";
    for (const QString& table : {u"k_int"_s, u"k_child"_s, u"k_text"_s, u"k_comp"_s, u"k_wr"_s, u"only_left"_s}) {
        QProcess process;
        // sqldiff prints the SQL that turns its first file into its second, so no output means the
        // tables agree. The --primarykey option pairs rows by the declared key and not by the
        // rowid, which may differ between the two files.
        process.start(sqldiff, {u"--primarykey"_s, u"--table"_s, table, FRightFile, FLeftFile});
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), QString()) << table.toStdString();
    }
}

// A stop between two statements takes the run back whole; the log holds
// every statement that ran, in order, then where it stopped.
TEST_F(CompareViewModelTest, AStoppedRunChangesNothingAndLogsEveryStatementItRan)
{
    OpenBoth();
    TKorvaneCompareViewModel& vm = *FVM;
    const QString before = FileText(FRightFile);
    QString script;
    // No compare comes first: the pane's text is run as it stands. The number of statements has to
    // be large enough for the stop to arrive while the run is still going.
    for (int i = 1; i <= 20000; ++i)
        script += u"insert into nk_left values (%1, 'run');\r\n"_s.arg(i);
    vm.SetScriptText(script);
    vm.ExecuteScript(nullptr);
    QElapsedTimer deadline;
    deadline.start();
    bool stopped = false;
    // Events are handled in slices of about 10 ms so that the log can grow and the stop can be
    // issued in between. The deadline of two minutes keeps a run that never ends from hanging the
    // test.
    while (vm.Running() && deadline.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Each logged statement brings about two line breaks, its separator and its own leading
        // one, so 2000 breaks mean roughly 1000 statements.
        if (!stopped && vm.ScriptLog().count(u"\r\n"_s) >= 2000) {
            vm.StopOperation(nullptr);
            stopped = true;
        }
    }
    Settle();
    ASSERT_TRUE(stopped) << vm.ScriptLog().right(300).toStdString();
    // (a statement's line keeps the line break before it)
    const QStringList log = vm.ScriptLog().split(u"\r\n"_s, Qt::SkipEmptyParts);
    // The smallest log has 1003 lines: 1000 statements with the first line and two closing lines,
    // or 999 statements with the first line and three closing ones.
    ASSERT_GE(log.size(), 1003);
    EXPECT_EQ(log.front(), u"Applying 20000 statement(s) to \"right\"."_s);
    EXPECT_EQ(log.back(), u"Rolled back. Nothing was applied."_s);
    // Between two statements the run stops; inside one, the statement is interrupted.
    const QString& between = log[log.size() - 2];
    const QString& inside = log[log.size() - 3];
    int ran = -1;
    if (between.startsWith(u"Stopped at statement "_s)) {
        EXPECT_EQ(vm.Status(), u"Stopped."_s);
        // In "Stopped at statement 1235." the field at index 3 is "1235.". Without its full stop
        // that is 1235, the statement that did not start, so 1234 ran. The log then holds those,
        // the first line and two closing lines.
        ran = between.section(u' ', 3, 3).chopped(1).toInt() - 1;
        ASSERT_EQ(log.size(), ran + 3);
    } else {
        ASSERT_TRUE(inside.startsWith(u"Statement "_s)) << inside.toStdString();
        EXPECT_TRUE(inside.contains(u"interrupted"_s)) << inside.toStdString();
        // In this form the second word is the number of the statement that was interrupted, which
        // does not count as run. Its error line and its text both follow the statements that ran,
        // hence one line more than in the other branch.
        ran = inside.section(u' ', 1, 1).toInt() - 1;
        ASSERT_EQ(log.size(), ran + 4);
        EXPECT_EQ(between, u"insert into nk_left values (%1, 'run');"_s.arg(ran + 1));
    }
    // 999 and not 1000, because the last statement logged before the stop may be the one that was
    // interrupted.
    ASSERT_GE(ran, 999);
    ASSERT_LT(ran, 20000);
    // The first log line sits at index 0, so statement i is found at index i.
    for (int i = 1; i <= ran; ++i)
        ASSERT_EQ(log[i], u"insert into nk_left values (%1, 'run');"_s.arg(i));
    EXPECT_EQ(FileText(FRightFile), before);
}

TEST_F(CompareViewModelTest, RunsThatWouldNotBeAtomicAreRefusedBeforeAnythingRuns)
{
    OpenBoth();
    TKorvaneCompareViewModel& vm = *FVM;
    const QString before = FileText(FRightFile);
    vm.SetScriptText(u"delete from k_int;\r\ncommit;\r\n"_s);
    vm.ExecuteScript(nullptr);
    Settle();
    // The message counts from 1, so the commit at index 1 is statement 2. The delete before it
    // must not have run either, since the whole script is examined first.
    EXPECT_EQ(vm.Status(), u"Statement 2 would end the transaction the script runs in; nothing was applied."_s);

    // the user's transaction with foreign keys on: switching them off would do nothing
    TDLSQLiteDatabase* db = FList.DatabaseOf(FList.FindAlias(u"right"_s));
    db->Execute(u"pragma foreign_keys = on"_s);
    db->Execute(u"begin"_s);
    vm.SetScriptText(u"delete from k_child;\r\n"_s);
    vm.ExecuteScript(nullptr);
    Settle();
    EXPECT_TRUE(vm.Status().contains(u"foreign keys cannot be switched off"_s)) << vm.Status().toStdString();
    // Ends the transaction the test opened itself, so that the connection is free again for the
    // steps below.
    db->Execute(u"rollback"_s);
    EXPECT_EQ(FileText(FRightFile), before);

    // an empty pane runs nothing and keeps the status
    vm.SetStatus(u"kept"_s);
    vm.SetScriptText(u"  \r\n"_s);
    vm.ExecuteScript(nullptr);
    Settle();
    EXPECT_EQ(vm.Status(), u"kept"_s);
    EXPECT_EQ(vm.ScriptLog(), QString());
}

TEST_F(CompareViewModelTest, NoScriptIsWrittenForADatabaseThatFailsItsChecks)
{
    {
        // an index of a differing table that misses a row, and a view over a dropped table
        TDLSQLiteDatabase db;
        // The damage is done through a separate connection that is closed again before the list
        // opens the file.
        db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        db.SetFileName(FLeftFile);
        db.SetConnected(true);
        db.Execute(u"create index k_int_note on k_int(note)"_s);
        // The row changes while the index keeps its old entry, so index and table disagree about
        // row 1. An integrity check reports this under the name of the index.
        ZelTest::TDamagedFile::ChangeBehindIndex(db, u"k_int_note"_s, u"update k_int set note = 'moved' where id = 1"_s);
        db.SetConnected(false);
    }
    OpenBoth();
    TKorvaneCompareViewModel& vm = *FVM;
    vm.Compare(nullptr);
    Settle();
    struct TCase
    {
        QString Depth;
        bool Refused;
    };
    // The damaged index belongs to a table that differs, so the middle depth reaches it too.
    // Without the check the script is written in spite of the damage.
    const TCase cases[] = {
        {u"Do not check"_s, false},
        {u"Tables being changed"_s, true},
        {u"The whole database"_s, true},
    };
    for (const TCase& c : cases) {
        // The pane is filled before every run, so an empty pane afterwards must be the work of the
        // refusal and not a leftover.
        vm.SetScriptText(u"kept"_s);
        vm.SetCheckDepth(c.Depth);
        vm.GenerateScript(nullptr);
        Settle();
        if (c.Refused) {
            EXPECT_TRUE(vm.Status().startsWith(u"No script was written: left did not pass its integrity check ("_s))
                << c.Depth.toStdString() << ": " << vm.Status().toStdString();
            EXPECT_TRUE(vm.Status().contains(u"k_int_note"_s)) << vm.Status().toStdString();
            EXPECT_TRUE(vm.Status().endsWith(u"). Repair it first -- Database, Integrity Check."_s));
            EXPECT_EQ(vm.ScriptText(), QString()) << "a refused generation empties the pane";
        } else {
            EXPECT_TRUE(vm.Status().endsWith(u" statement(s) generated."_s)) << vm.Status().toStdString();
        }
    }
    // a broken view is found by the reference check whatever the depth
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        db.SetFileName(FRightFile);
        db.SetConnected(true);
        // SQLite allows a table to be dropped while a view still reads it, and the view then fails
        // when it is used.
        db.Execute(u"create table gone(x); create view v_gone as select x from gone; drop table gone"_s);
        db.SetConnected(false);
    }
    // This depth produced a script for the same pair above, so the refusal here can come only from
    // the new view. It names the right database this time.
    vm.SetCheckDepth(u"Do not check"_s);
    vm.GenerateScript(nullptr);
    Settle();
    EXPECT_TRUE(vm.Status().startsWith(u"No script was written: right did not pass its integrity check (v_gone: "_s))
        << vm.Status().toStdString();
}

TEST_F(CompareViewModelTest, TheReportIsWrittenButNeverOverAnOpenDatabase)
{
    OpenBoth();
    TKorvaneCompareViewModel& vm = *FVM;
    vm.Compare(nullptr);
    Settle();
    const QString rightBefore = FileText(FRightFile);
    // The target is the right database itself. Writing there would replace the user's data with a
    // report, so both the message and the content of the file are checked.
    vm.WriteReportTo(FRightFile);
    Settle();
    EXPECT_EQ(vm.Status(), u"%1 is the file of an open database; no report was written."_s.arg(FRightFile));
    EXPECT_EQ(FileText(FRightFile), rightBefore);

    const QString report = Path(u"report.md"_s);
    vm.WriteReportTo(report);
    Settle();
    EXPECT_EQ(vm.Status(), u"Report written to %1."_s.arg(report));
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(u"only_left"_s));
    // The format follows the file name's extension, and an HTML report would begin with a tag.
    EXPECT_FALSE(text.startsWith(u"<"_s)) << "a .md file is Markdown";
}

TEST_F(CompareViewModelTest, StopEndsARunningOperationAndTheNextCompareStopsARowCompare)
{
    OpenBoth();
    TKorvaneCompareViewModel& vm = *FVM;
    vm.SetIncludeData(true);
    vm.Compare(nullptr);
    // Stopped before any event is processed. A cancelled compare still leaves a comparison object
    // behind, and that object carries the flag.
    vm.StopOperation(nullptr);
    Settle();
    EXPECT_EQ(vm.Status(), u"Stopped."_s);
    EXPECT_TRUE(vm.Comparison().Cancelled());

    vm.Compare(nullptr);
    Settle();
    ASSERT_TRUE(SelectObject(u"k_int"_s));
    vm.CompareData(nullptr);
    EXPECT_TRUE(vm.Interruptible());
    vm.Compare(nullptr);   // stops the row compare first
    Settle();
    EXPECT_FALSE(vm.Running());
    EXPECT_TRUE(vm.HasResult());
    // The final status has to come from the second compare. Neither the counts of the row compare
    // nor "Stopped." may be left standing.
    EXPECT_TRUE(vm.Status().contains(u"object(s) differ"_s)) << vm.Status().toStdString();
}

} // namespace
