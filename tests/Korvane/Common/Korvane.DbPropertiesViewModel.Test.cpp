// The Database tab's view model on real files through Debian's library: the
// schema list with its counts, the pragma lists of the selected schema and
// their editing, the routine lists, the commands that run at once, and the
// commands that hand over to windows (answered by scripted hooks), with the
// compacted copy proven whole and an existing target kept when a run fails.
#include "Korvane.DbPropertiesViewModel.h"

#include "Korvane.MetadataList.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Application.h"
#include "Zel.Test.Digest.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.RebuildCorpus.h"
#include "Zel.Test.SQLite.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>


using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// One message box as the Message hook saw it. The buttons are not kept, because the hook answers
// mrOk whatever was offered.
struct TMessage
{
    QString Text;
    TMsgDlgType Type;
};

// Records the repair bracket's calls.
class TBracketSpy : public QObject
{
public:
    // The list is borrowed, not owned. It has to outlive the spy, and several sources may append
    // to it so that the order between them shows.
    explicit TBracketSpy(QStringList* Calls) : FCalls(Calls) {}
    void Before(QObject* Sender) { FCalls->append(u"before"_s); EXPECT_NE(Sender, nullptr); }
    void After(QObject*) { FCalls->append(u"after"_s); }

private:
    QStringList* FCalls;
};

// Fixture that replaces the process-wide dialog hooks with recorders and scripted answers. A test
// fills Answers or StopTasks, calls a command on VM, then reads Messages, Prompts, Viewed, Errors,
// Tasks and Busy to see what a user would have seen.
class DbPropertiesModelTest : public TSQLiteFileTest
{
protected:
    void SetUp() override
    {
        TSQLiteFileTest::SetUp();
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        // The hooks installed below capture this fixture, so the previous set is copied first and
        // put back in TearDown. Otherwise a later test could call into a destroyed object.
        FSaved = DbPropertiesDialogs();
        TDbPropertiesDialogs& d = DbPropertiesDialogs();
        d.Message = [this](const QString& msg, TMsgDlgType type, TMsgDlgButtons) {
            Messages.push_back({msg, type});
            return int(mrOk);
        };
        d.TextInput = [this](const QString& caption, const QString& prompt, const QStringList& values,
                             QString& value) {
            // The prompt is recorded before the answer is looked up, so cancelled prompts show
            // too. The format is caption|prompt|choices|current value, with the choices joined by
            // commas.
            Prompts << caption + u'|' + prompt + u'|' + values.join(u',') + u'|' + value;
            // An empty queue stands for a user who cancels. A test therefore queues one answer for
            // each prompt it wants accepted, and they are used up in order.
            if (Answers.isEmpty())
                return false;
            value = Answers.takeFirst();
            return true;
        };
        d.ViewText = [this](const QString& caption, const QString& text) { Viewed << caption + u'|' + text; };
        // Counts up for on and down for off, so 0 after a command means the busy cursor was
        // switched off as often as it was switched on.
        d.BusyCursor = [this](bool on) { Busy += on ? 1 : -1; };
        // std::current_exception yields the error only while it is being handled, so this hook
        // depends on being called from inside a catch block.
        d.ShowException = [this] { Errors << ExceptionMessage(std::current_exception()); };
        // The task runner's statement on the caller's connection, as the
        // window would run it, its outcome as it would report it.
        d.RunTask = [this](TDLSQLiteDatabase* db, const QString& caption, const QString&, const QString& done,
                           const QString&, const QString& sql) {
            // Recorded before StopTasks is looked at, so a stopped run leaves an entry too. The
            // format is caption|done text|statement.
            Tasks << caption + u'|' + done + u'|' + sql;
            // A stopped run returns before the statement is executed, so the database and the disk
            // stay as they were when the task began.
            if (StopTasks)
                return TTaskResult{toStopped, {}, {}};
            // A failure is turned into a result and not thrown, so the command under test learns
            // of it only through the returned state and text.
            try {
                db->Execute(sql);
                return TTaskResult{toDone, {}, {}};
            } catch (...) {
                return TTaskResult{toFailed, ExceptionMessage(std::current_exception()), {}};
            }
        };
        // Tests change this stored setting, so its value is kept here and written back in
        // TearDown.
        FLastFolder = KeyValueSettings()->GetValues(u"LastDatabaseFolder"_s);
        Db.SetSQLite3Driver(&FDriver);
        Db.SetFileName(Path(u"main.db"_s));
        Db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        Model.SetDatabase(&Db);
    }
    void TearDown() override
    {
        // The view model goes first, while the recording hooks, the database and the schema model
        // it was bound to are still in place.
        VM.reset();
        DbPropertiesDialogs() = FSaved;
        KeyValueSettings()->SetValues(u"LastDatabaseFolder"_s, FLastFolder);
        TSQLiteFileTest::TearDown();
    }

    // The model over the test's database, its lists read.
    void Bind()
    {
        // The schema model is read before the view model gets it, so the view model starts from a
        // filled model.
        Model.Refresh();
        VM->SetMetadata(&Model);
        // the deferred reloads that setting the database asked for
        PumpUntil([] { return false; }, std::chrono::milliseconds(30));
        // Both lists are read again directly, after the deferred reloads have had their time. The
        // test then starts from a known state and a late reload does not move the rows under it.
        VM->RefreshDatabases();
        VM->RefreshPragmas();
    }
    static QString Value(TZelObjectList<TPragmaProperty>* list, const QString& name)
    {
        for (TPragmaProperty* p : *list)
            if (p->Name() == name)
                return p->Value();
        return u"<none>"_s;
    }
    // Moves the schema list to that schema and reads its pragmas.
    void Select(const QString& schema)
    {
        TBaseObjectDataSet* ds = VM->DbDataSet();
        for (ds->First(); !ds->Eof(); ds->Next())
            if (ds->FieldByName(u"Database"_s)->AsString() == schema)
                break;
        VM->RefreshPragmas();
    }
    static bool Locate(TBaseObjectDataSet* ds, const QString& name)
    {
        for (ds->First(); !ds->Eof(); ds->Next())
            if (ds->FieldByName(u"Name"_s)->AsString() == name)
                return true;
        return false;
    }
    QStringList MessageTexts() const
    {
        QStringList texts;
        for (const TMessage& m : Messages)
            texts << m.Text;
        return texts;
    }

    // Members are destroyed in reverse order, so the view model goes before the schema model and
    // the schema model before the connection it points to.
    TDLSQLiteDatabase Db;
    TDLSQLiteMetadata Model;
    std::unique_ptr<TKorvaneDbPropertiesViewModel> VM = std::make_unique<TKorvaneDbPropertiesViewModel>();
    std::vector<TMessage> Messages;
    QStringList Prompts, Answers, Viewed, Errors, Tasks;
    bool StopTasks = false;
    int Busy = 0;
    TDbPropertiesDialogs FSaved;
    QString FLastFolder;
};

} // namespace

TEST_F(DbPropertiesModelTest, TheSchemaListShowsEverySchemaWithItsFileSizeAndObjectCounts)
{
    // The expected counts come from here: main has tables a and b, view v, index ia and trigger
    // tr, giving 2|1|1|1. An integer primary key is the rowid itself and adds no index. temp has
    // t1 and tv, giving 1|1|0|0.
    Db.Execute(uR"(
create table a(x integer primary key, y); create table b(z); create index ia on a(y);
create view v as select * from a; create trigger tr after insert on a begin select 1; end;
create temp table t1(q); create temp view tv as select 1;)"_s);
    const QString aux = CreateTestDatabaseFile(Path(u"aux.db"_s), u"create table c(w); create table d(w);"_s);
    // The closing bracket in the schema name would end a bracket-quoted identifier early, so the
    // counts for this row come out right only if the name is quoted properly.
    Db.Attach(aux, u"odd]name"_s, {});
    Bind();
    EXPECT_EQ(VM->Title(), u"Database"_s);
    TBaseObjectDataSet* ds = VM->DbDataSet();
    ASSERT_TRUE(ds->Active());
    // Just the visible fields are gathered, so the dataset may carry further hidden ones without
    // failing this check.
    QStringList titles;
    for (int i = 0; i < ds->FieldCount(); ++i)
        if (ds->Fields()[i]->Visible())
            titles << ds->Fields()[i]->DisplayLabel();
    EXPECT_EQ(titles.join(u','), u"Database,Status,File Name,File Size,Tables,Views,Indexes,Triggers"_s);
    QStringList rows;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        QStringList row;
        for (const char16_t* f : {u"Database", u"Status", u"Tables", u"Views", u"Indexes", u"Triggers"})
            row << ds->FieldByName(QString::fromUtf16(f))->AsString();
        rows << row.join(u'|');
        // The temp schema has no file name, and its size is expected to read 0.
        const QString file = ds->FieldByName(u"FileName"_s)->AsString();
        EXPECT_EQ(ds->FieldByName(u"FileSize"_s)->AsString(),
                  QString::number(file.isEmpty() ? 0 : QFileInfo(file).size()));
    }
    // Rows come in SQLite's own schema order: main, then temp, then attached databases.
    EXPECT_EQ(rows, (QStringList{u"main|Connected (read-write)|2|1|1|1"_s, u"temp|Connected (read-write)|1|1|0|0"_s,
                                 u"odd]name|Connected (read-write)|2|0|0|0"_s}));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();

    // Without a connection the list empties.
    VM->SetMetadata(nullptr);
    VM->Refresh(nullptr);
    EXPECT_TRUE(ds->IsEmpty());
}

TEST_F(DbPropertiesModelTest, AFailingCountIsShownAndReadsZeroWhileTheRestLoads)
{
    Db.Execute(u"create table a(x)"_s);
    // An ordinary database at first, so that attaching it succeeds. It is damaged only after the
    // first load.
    const QString junk = CreateTestDatabaseFile(Path(u"junk.db"_s), u"create table c(w);"_s);
    Db.Attach(junk, u"junk"_s, {});
    Bind();
    // Another program overwrites the attached file's header: every read of its schema fails.
    QFile file(junk);
    // ReadWrite keeps the rest of the content. Opening with WriteOnly alone would truncate the
    // file, and SQLite takes an empty file for a valid empty database.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(QByteArray(100, 'x'));
    file.close();
    // Drops anything reported while binding, so the count below covers just the one refresh that
    // follows.
    Errors.clear();
    VM->RefreshDatabases();
    TBaseObjectDataSet* ds = VM->DbDataSet();
    QStringList tables;
    for (ds->First(); !ds->Eof(); ds->Next())
        tables << ds->FieldByName(u"Database"_s)->AsString() + u'=' + ds->FieldByName(u"Tables"_s)->AsString();
    // temp is not listed here because nothing in this test creates a temporary object, and SQLite
    // lists that schema only once it is in use.
    EXPECT_EQ(tables, (QStringList{u"main=1"_s, u"junk=0"_s}));
    // The four counts come from one read of the schema table: one report.
    ASSERT_EQ(Errors.size(), 1) << Errors.join(u'\n').toStdString();
    EXPECT_TRUE(Errors.first().contains(u"not a database"_s)) << Errors.first().toStdString();
}

TEST_F(DbPropertiesModelTest, PragmasSplitByListAndFollowTheSelectedSchema)
{
    // WAL mode is stored in the database file, so the attached schema comes up in it while main
    // stays in delete mode. The checkpoint checks below rest on that difference.
    const QString aux = CreateTestDatabaseFile(Path(u"wal.db"_s), u"pragma journal_mode=wal; create table c(w);"_s);
    Db.Attach(aux, u"aux"_s, {});
    Db.Execute(u"pragma main.user_version = 42"_s);
    // Setting the database reads the schema list and then the first row's pragmas.
    Model.Refresh();
    VM->SetMetadata(&Model);
    ASSERT_TRUE(PumpUntil([&] { return !VM->DbProperties()->IsEmpty() && !VM->LibProperties()->IsEmpty(); }));
    QStringList db, lib;
    for (TPragmaProperty* p : *VM->DbProperties())
        db << p->Name();
    for (TPragmaProperty* p : *VM->LibProperties())
        lib << p->Name();
    EXPECT_EQ(db.join(u','), u"application_id,auto_vacuum,cache_size,collation_list,encoding,freelist_count,"
                             u"journal_mode,journal_size_limit,max_page_count,mmap_size,page_count,page_size,"
                             u"schema_version,user_version,writable_schema"_s);
    EXPECT_EQ(db.size() + lib.size(), 42);
    EXPECT_TRUE(lib.contains(u"foreign_keys"_s) && lib.contains(u"compile_options"_s));
    EXPECT_EQ(Value(VM->DbProperties(), u"user_version"_s), u"42"_s);
    EXPECT_EQ(Value(VM->DbProperties(), u"journal_mode"_s), u"delete"_s);
    EXPECT_FALSE(VM->CanCheckpoint());

    Select(u"aux"_s);
    EXPECT_EQ(VM->CurrentDatabaseName(), u"aux"_s);
    EXPECT_EQ(Value(VM->DbProperties(), u"user_version"_s), u"0"_s);
    EXPECT_TRUE(VM->CanCheckpoint());
    Select(u"main"_s);
    EXPECT_FALSE(VM->CanCheckpoint());

    // A scroll of the schema list reloads the pragmas later, once.
    TBaseObjectDataSet* ds = VM->DbDataSet();
    // Moves to aux, the last row, without a direct refresh. The wait below can therefore only
    // succeed through the deferred reload.
    ds->Last();
    ASSERT_TRUE(PumpUntil([&] { return VM->CanCheckpoint(); }));

    // auto_vacuum incremental enables the incremental vacuum.
    EXPECT_FALSE(VM->CanIncrementalVacuum());
    Db.Execute(u"pragma main.auto_vacuum = incremental; vacuum"_s);
    Select(u"main"_s);
    EXPECT_TRUE(VM->CanIncrementalVacuum());
}

TEST_F(DbPropertiesModelTest, EditingAPragmaMarksOnlyARealChangeAndApplyWritesIt)
{
    Bind();
    TBaseObjectDataSet* ds = VM->DbPropertiesDataSet();
    ASSERT_TRUE(Locate(ds, u"user_version"_s));
    // cancelled, then the same value: nothing is marked
    VM->EditDbProperties(nullptr);
    Answers << u"0"_s;
    VM->EditDbProperties(nullptr);
    EXPECT_FALSE(VM->Modified());
    // This is the prompt of the cancelled edit. The choices part is empty because user_version
    // takes free text, and the last part is the current value, 0.
    EXPECT_EQ(Prompts.first(), u"Modify user_version|user_version:||0"_s);
    Answers << u"7"_s;
    VM->EditDbProperties(nullptr);
    EXPECT_TRUE(VM->Modified());
    EXPECT_EQ(ds->FieldByName(u"Value"_s)->AsString(), u"7"_s);
    EXPECT_TRUE(ds->FieldByName(u"Modified"_s)->AsBoolean());
    EXPECT_EQ(Db.GetStringValue(u"pragma user_version"_s), u"0"_s) << "nothing is written before Apply";

    // the choices of an enumeration are offered
    ASSERT_TRUE(Locate(ds, u"journal_mode"_s));
    VM->EditDbProperties(nullptr);
    // No answer is queued, so this edit shows its choices and is then cancelled. journal_mode
    // stays unmarked and Apply has just user_version to write.
    EXPECT_EQ(Prompts.last(), u"Modify journal_mode|journal_mode:|delete,truncate,persist,memory,wal,off|delete"_s);

    VM->Apply(nullptr);
    EXPECT_FALSE(VM->Modified());
    EXPECT_EQ(Db.GetStringValue(u"pragma user_version"_s), u"7"_s);
    EXPECT_EQ(Value(VM->DbProperties(), u"user_version"_s), u"7"_s);
    // Apply read the lists again, so the row is looked up anew before its Modified flag is
    // checked.
    ASSERT_TRUE(Locate(ds, u"user_version"_s));
    EXPECT_FALSE(ds->FieldByName(u"Modified"_s)->AsBoolean());

    // Cancel drops an edit
    Answers << u"9"_s;
    VM->EditDbProperties(nullptr);
    VM->Cancel(nullptr);
    EXPECT_FALSE(VM->Modified());
    EXPECT_EQ(Value(VM->DbProperties(), u"user_version"_s), u"7"_s);
    EXPECT_EQ(Db.GetStringValue(u"pragma user_version"_s), u"7"_s);
}

TEST_F(DbPropertiesModelTest, ApplyStopsAtTheFirstFailingPragmaKeepingTheEarlierWrites)
{
    Db.Execute(u"create table keep(x); insert into keep values (1)"_s);
    Bind();
    // The default of trusted_schema depends on how the library was built. The test reads it and
    // asks for the opposite, so the edit is a real change either way.
    const QString trusted = Db.GetStringValue(u"pragma trusted_schema"_s);
    // Three edits are queued for one Apply. application_id is written as 5, synchronous then
    // fails, and trusted_schema is not reached.
    ASSERT_TRUE(Locate(VM->DbPropertiesDataSet(), u"application_id"_s));
    Answers << u"5"_s;
    VM->EditDbProperties(nullptr);
    // Inside a transaction the engine refuses to change the safety level.
    for (const auto& [name, value] : {std::pair{u"synchronous"_s, u"off"_s},
                                      std::pair{u"trusted_schema"_s, trusted == u"1"_s ? u"0"_s : u"1"_s}}) {
        ASSERT_TRUE(Locate(VM->LibPropertiesDataSet(), name));
        Answers << value;
        VM->EditLibProperties(nullptr);
    }
    // The transaction is opened after the edits and just before Apply, because SQLite rejects a
    // change of synchronous only while one is open.
    Db.Execute(u"begin"_s);
    const QString before = DatabaseDigest(Db);
    EXPECT_ANY_THROW(VM->Apply(nullptr));
    // application_id was written inside this transaction, so a commit is needed to keep it. A
    // rollback would undo the very write checked below.
    Db.Execute(u"commit"_s);
    EXPECT_TRUE(VM->Modified());
    EXPECT_EQ(Db.GetStringValue(u"pragma application_id"_s), u"5"_s) << "the write before the failure stays";
    EXPECT_EQ(Db.GetStringValue(u"pragma trusted_schema"_s), trusted) << "nothing after the failure runs";
    EXPECT_NE(Value(VM->LibProperties(), u"trusted_schema"_s), trusted) << "the lists are not reloaded";
    EXPECT_EQ(DatabaseDigest(Db), before);
    EXPECT_EQ(Db.IntegrityCheck().trimmed(), u"ok"_s);
}

TEST_F(DbPropertiesModelTest, AReadOnlyPragmaOpensTheMemoViewerWithListValuesOnePerLine)
{
    Bind();
    ASSERT_TRUE(Locate(VM->LibPropertiesDataSet(), u"compile_options"_s));
    VM->EditLibProperties(nullptr);
    ASSERT_EQ(Viewed.size(), 1);
    const QString shown = Viewed.first();
    EXPECT_TRUE(shown.startsWith(u"compile_options|"_s));
    EXPECT_FALSE(shown.contains(u", "_s));
    // More than three line breaks show that the options were really split and not merely stripped
    // of their separators.
    EXPECT_GT(shown.count(u"\r\n"_s), 3);
    ASSERT_TRUE(Locate(VM->DbPropertiesDataSet(), u"page_count"_s));
    VM->EditDbProperties(nullptr);
    // A single value is shown exactly as the database returns it, without line breaks added.
    EXPECT_EQ(Viewed.last(), u"page_count|"_s + Db.GetStringValue(u"pragma page_count"_s));
    EXPECT_TRUE(Prompts.isEmpty());
    EXPECT_FALSE(VM->Modified());
}

TEST_F(DbPropertiesModelTest, RoutinesLoadOnlyWhenAskedAndListScalarAggregateWindowInNameOrder)
{
    Bind();
    EXPECT_FALSE(VM->FunctionsDataSet()->Active());
    VM->RefreshRoutines(nullptr);
    ASSERT_TRUE(VM->FunctionsDataSet()->Active());
    const TSQLiteLibraryCapabilities caps = Db.Capabilities();
    QStringList kinds;
    QString previousKey;
    for (TSQLiteRoutineItem* f : *VM->FunctionItems()) {
        // Rank is the place in this list: Scalar 0, Aggregate 1, Window 2, no kind 3. The scalar
        // abs gets the key 0/abs, which sorts before the 1/ of an aggregate. An unknown kind gives
        // -1, and its minus sign sorts below the digits, so it fails after an earlier row.
        const int rank = QStringList{u"Scalar"_s, u"Aggregate"_s, u"Window"_s, QString()}.indexOf(f->Kind());
        const QString key = QString::number(rank) + u'/' + f->Name().toLower();
        // Equal keys are allowed, because one function name can be registered with several
        // argument counts.
        EXPECT_LE(previousKey, key) << f->Name().toStdString();
        previousKey = key;
        if (!kinds.contains(f->Kind()))
            kinds << f->Kind();
    }
    // Kinds are checked only if the library reports them; without that capability they cannot be
    // told apart.
    if (caps.Contains(lcFunctionListKind))
        EXPECT_TRUE(kinds.contains(u"Scalar"_s) && kinds.contains(u"Window"_s)) << kinds.join(u',').toStdString();
    QStringList collations;
    for (TSQLiteNameItem* c : *VM->CollationItems())
        collations << c->Name();
    for (const QString& c : {u"BINARY"_s, u"NOCASE"_s, u"RTRIM"_s})
        EXPECT_TRUE(collations.contains(c, Qt::CaseInsensitive)) << collations.join(u',').toStdString();
    EXPECT_FALSE(VM->ModuleItems()->IsEmpty());
    // Pairs each column with the capability that fills it. The column has to be visible exactly
    // when the loaded library has that capability.
    const struct { const char16_t* Field; TSQLiteLibraryCapability Needs; } columns[] = {
        {u"Arguments", lcFunctionListArgCount}, {u"Encoding", lcFunctionListEncoding},
        {u"BuiltIn", lcFunctionListBuiltin}, {u"Deterministic", lcFunctionListFlags},
    };
    for (const auto& c : columns)
        EXPECT_EQ(VM->FunctionsDataSet()->FieldByName(QString::fromUtf16(c.Field))->Visible(),
                  caps.Contains(c.Needs));
    EXPECT_EQ(VM->FunctionsDataSet()->FieldByName(u"Kind"_s)->DisplayLabel(), u"Type"_s);

    // Once open they follow the database.
    VM->SetMetadata(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return VM->FunctionItems()->IsEmpty(); }));
}

TEST_F(DbPropertiesModelTest, OnlyAttachDetachAndCollationLoadingMakeTheListFollow)
{
    Bind();
    const QString aux = CreateTestDatabaseFile(Path(u"late.db"_s), u"create table c(w);"_s);
    // Run on the connection directly, so the view model hears nothing of it until AfterExecuteSQL
    // is called by hand.
    Db.Execute(u"ATTACH "_s + SQLStringLiteral(aux) + u" AS late"_s);
    const auto rows = [&] { return VM->DbItems()->Count(); };
    const qsizetype before = rows();
    VM->AfterExecuteSQL(nullptr, u"select 1"_s);
    // The condition never holds, so this waits the full time and gives an unwanted deferred reload
    // the chance to show itself.
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(rows(), before);
    // The text differs from the statement that really ran. It only has to be an ATTACH to start
    // the reload, and the rows then come from the database itself.
    VM->AfterExecuteSQL(nullptr, u"ATTACH 'x' as late"_s);
    ASSERT_TRUE(PumpUntil([&] { return rows() == before + 1; }));
    // nothing changed since: no reload
    VM->DbDataSet()->Last();
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    VM->MetadataChange(&Model);
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    // The cursor was put on the last row on purpose. With one schema before, the record number
    // must still be 2, while a reload would leave it at 1.
    EXPECT_EQ(VM->DbDataSet()->RecNo(), int(before + 1)) << "a reload would have moved to the first row";
}

TEST_F(DbPropertiesModelTest, TheCommandsThatRunAtOnceReportWhatTheyDid)
{
    // The index gives ANALYZE something to write to sqlite_stat1, and 200 rows give it something
    // to measure. Nothing is deleted, so there are no free pages later on.
    Db.Execute(u"create table t(x integer primary key, y); create index ty on t(y);"
               u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 200)"
               u" insert into t(y) select i from n"_s);
    Bind();
    // The order matters: Analyze leaves fresh statistics, so Optimize finds nothing to do. main
    // has neither free pages nor a write-ahead log, and the last two commands must still answer
    // with a plain message.
    VM->Analyze(nullptr);
    VM->Optimize(nullptr);
    VM->IncrementalVacuum(nullptr);
    VM->CheckpointPassive(nullptr);
    EXPECT_EQ(MessageTexts(),
              (QStringList{u"Analyze completed OK.\r\n\r\nQuery plans for main now use the statistics in sqlite_stat1."_s,
                           u"Optimize completed OK.\r\n\r\nNothing needed analyzing."_s,
                           u"There were no free pages to reclaim."_s,
                           u"Checkpoint completed OK.\r\n\r\nThe write-ahead log is empty."_s}));
    EXPECT_EQ(Busy, 0);
    EXPECT_EQ(Db.GetStringValue(u"select count(*) from sqlite_stat1"_s).toInt() > 0, true);
}

TEST_F(DbPropertiesModelTest, IncrementalVacuumCountsTheReleasedPages)
{
    // The mode is set and made effective before the table exists. Incremental mode then keeps
    // freed pages on the free list, where the command can count them; full mode would release them
    // at commit.
    Db.Execute(u"pragma auto_vacuum = incremental; vacuum; create table t(x);"_s);
    // Two blobs of 4000 bytes cannot share a page of 4096, so twelve rows take at least twelve
    // pages, which the delete then frees.
    for (int i = 0; i < 12; ++i)
        Db.Execute(u"insert into t values (zeroblob(4000))"_s);
    Db.Execute(u"delete from t"_s);
    // Read before the command, since afterwards the count is 0 and the number in the message could
    // no longer be checked.
    const int free = Db.GetStringValue(u"pragma freelist_count"_s).toInt();
    ASSERT_GE(free, 12);
    Bind();
    EXPECT_TRUE(VM->CanIncrementalVacuum());
    VM->IncrementalVacuum(nullptr);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, u"%1 free pages were returned to the file system."_s.arg(free));
    EXPECT_EQ(Db.GetStringValue(u"pragma freelist_count"_s), u"0"_s);
    EXPECT_EQ(Db.IntegrityCheck().trimmed(), u"ok"_s);
}

TEST_F(DbPropertiesModelTest, CheckpointsReportTheLogAndWarnWhileAnotherConnectionReads)
{
    // Without automatic checkpoints the log keeps its pages until a command writes them back. A
    // zero busy timeout makes a blocked checkpoint return at once and not wait for the reader.
    Db.Execute(u"pragma journal_mode = wal; pragma wal_autocheckpoint = 0; pragma busy_timeout = 0;"
               u"create table t(x); insert into t values (1)"_s);
    Bind();
    EXPECT_TRUE(VM->CanCheckpoint());
    VM->CheckpointPassive(nullptr);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_TRUE(Messages[0].Text.startsWith(u"Checkpoint completed OK.\r\n\r\nThe write-ahead log held "_s))
        << Messages[0].Text.toStdString();
    VM->CheckpointTruncate(nullptr);
    EXPECT_EQ(Messages.back().Text, u"Checkpoint completed OK.\r\n\r\nThe write-ahead log is empty."_s);

    TDLSQLiteDatabase reader;
    reader.SetSQLite3Driver(&FDriver);
    reader.SetFileName(Db.FileName());
    reader.SetConnected(true);
    // A plain BEGIN takes no snapshot yet; the first read does. That is why the reader queries the
    // table before the new rows are inserted.
    reader.Execute(u"begin"_s);
    EXPECT_EQ(reader.GetStringValue(u"select count(*) from t"_s), u"1"_s);
    // Both rows are committed after the reader's snapshot, so a restart checkpoint cannot finish
    // while that transaction is open.
    Db.Execute(u"insert into t values (2); insert into t values (3)"_s);
    Messages.clear();
    VM->CheckpointRestart(nullptr);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Type, mtWarning);
    // A passive checkpoint returns busy, pages in the log and pages written back, in that order.
    // Nothing has changed since the command, so it gives the same figures. Column 2 fills %1 and
    // column 1 fills %2.
    const IRecordSetPtr rs = Db.GetRecordSet(u"pragma wal_checkpoint(PASSIVE)"_s);
    EXPECT_EQ(Messages[0].Text,
              u"The checkpoint could not finish -- another connection is reading the database.\r\n\r\n"
              u"%1 of the log's %2 pages were written back. Try again when the database is idle."_s
                  .arg(rs->GetValue(0, 2), rs->GetValue(0, 1)));
    reader.Execute(u"commit"_s);
    EXPECT_EQ(Db.GetStringValue(u"select count(*) from t"_s), u"3"_s);
}

TEST_F(DbPropertiesModelTest, AFailingStatementRefreshesRestoresTheCursorAndRaisesWithoutASuccessMessage)
{
    Db.Execute(u"create table t(x)"_s);
    // The read-only choice belongs to opening a connection, so it is set between closing and
    // connecting again.
    Db.SetConnected(false);
    Db.SetOpenReadOnly(true);
    Db.SetConnected(true);
    Bind();
    EXPECT_EQ(VM->DbItems()->Items(0)->Status(), u"Connected (read-only)"_s);
    // ANALYZE has to write its statistics table, which a read-only connection refuses. The error
    // must reach the caller, with the cursor restored on the way out.
    EXPECT_ANY_THROW(VM->Analyze(nullptr));
    EXPECT_EQ(Busy, 0);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(DbPropertiesModelTest, CommandsWithoutADatabaseDoNothing)
{
    VM->SetMetadata(nullptr);
    using TCommand = void (TKorvaneDbPropertiesViewModel::*)(QObject*);
    const TCommand commands[] = {
        &TKorvaneDbPropertiesViewModel::IntegrityCheck, &TKorvaneDbPropertiesViewModel::Vacuum,
        &TKorvaneDbPropertiesViewModel::VacuumInto, &TKorvaneDbPropertiesViewModel::Reindex,
        &TKorvaneDbPropertiesViewModel::Analyze, &TKorvaneDbPropertiesViewModel::Optimize,
        &TKorvaneDbPropertiesViewModel::IncrementalVacuum, &TKorvaneDbPropertiesViewModel::CheckpointFull,
        &TKorvaneDbPropertiesViewModel::Repair, &TKorvaneDbPropertiesViewModel::Recover,
        &TKorvaneDbPropertiesViewModel::Backup, &TKorvaneDbPropertiesViewModel::EditDbProperties,
        &TKorvaneDbPropertiesViewModel::Apply,
    };
    int called = 0;
    TDbPropertiesDialogs& d = DbPropertiesDialogs();
    // The fixture already records messages, prompts and tasks. These hooks cover windows it leaves
    // alone, so that a command opening one without a database is noticed.
    d.SelectSaveFile = [&](const QString&, const QString&, QString&) { ++called; return false; };
    d.IntegrityCheck = [&](TDLSQLiteDatabase*) { ++called; };
    d.Backup = [&](TDLSQLiteDatabase*, const QStringList&, const QString&) { ++called; return QString(); };
    for (TCommand c : commands)
        EXPECT_NO_THROW((VM.get()->*c)(nullptr));
    EXPECT_EQ(called, 0);
    EXPECT_TRUE(Tasks.isEmpty() && Messages.empty() && Prompts.isEmpty());
}

TEST_F(DbPropertiesModelTest, VacuumAndReindexRunInTheTaskRunnerAndRefreshTheSchemaModel)
{
    Db.Execute(u"create table t(x); insert into t values (1), (2); create index tx on t(x)"_s);
    Bind();
    const QString before = DatabaseDigest(Db);
    // Refreshes go into the same list as the tasks, so the last entry shows that the refresh came
    // after the run.
    Model.AfterRefresh = [&](QObject*) { Tasks << u"refreshed"_s; };
    VM->Vacuum(nullptr);
    EXPECT_EQ(Tasks.last(), u"refreshed"_s);
    VM->Reindex(nullptr);
    EXPECT_EQ(Tasks.last(), u"refreshed"_s);
    // With the earlier marks gone, the check after the stopped run can only be met by a new
    // refresh.
    Tasks.removeAll(u"refreshed"_s);
    EXPECT_EQ(Tasks, (QStringList{u"Vacuum|Vacuum completed OK|VACUUM"_s,
                                  u"Reindex All Tables|Reindex completed OK|REINDEX"_s}));
    StopTasks = true;
    VM->Vacuum(nullptr);
    EXPECT_EQ(Tasks.last(), u"refreshed"_s) << "also after a stopped run";
    EXPECT_EQ(DatabaseDigest(Db), before);
    EXPECT_EQ(Db.IntegrityCheck().trimmed(), u"ok"_s);
}

TEST_F(DbPropertiesModelTest, VacuumIntoReplacesAnExistingTargetOnlyWithACompleteCopy)
{
    // Of the 500 rows, the 166 whose key divides by three are deleted and 334 stay. That leaves
    // free space for the copy to drop, and the digest shows that the remaining content is the
    // same.
    Db.Execute(u"create table t(x integer primary key, y); create index ty on t(y);"
               u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 500)"
               u" insert into t(y) select hex(randomblob(20)) from n; delete from t where x % 3 = 0"_s);
    Bind();
    const QString source = DatabaseDigest(Db);
    // The apostrophe in the name has to survive being placed in messages and SQL text.
    const QString target = Path(u"copy's.db"_s);
    const QString old = CreateTestDatabaseFile(target, u"create table old(a); insert into old values ('kept')"_s);
    // Compares raw bytes on purpose. Opening the old target through SQLite would roll its hot
    // journal back and change the very state to be checked. An unreadable file gives an empty
    // array.
    const auto rawHash = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                           : QByteArray();
    };
    // A program died inside a transaction on the old file: its hot journal
    // would roll a new file put in its place back to the old pages.
    TRebuildCorpus::LeaveHotJournal(FDriver, target);
    // A fatal failure inside a helper ends only the helper, so the test has to look for it and
    // stop here itself.
    if (HasFatalFailure())
        return;
    // The hook below captures this by reference, so assigning a new path later changes what the
    // save dialog answers.
    QString chosen = target;
    TDbPropertiesDialogs& d = DbPropertiesDialogs();
    d.SelectSaveFile = [&](const QString& title, const QString&, QString& fileName) {
        EXPECT_EQ(title, u"Enter the file name for the compacted database"_s);
        fileName = chosen;
        return true;
    };
    // Opens the copy on a connection of its own, which is gone on return, so no handle stays on
    // the target. The integrity check runs before the digest is taken.
    const auto digestOf = [&](const QString& file) {
        TDLSQLiteDatabase other;
        other.SetSQLite3Driver(&FDriver);
        other.SetFileName(file);
        other.SetConnected(true);
        EXPECT_EQ(other.IntegrityCheck().trimmed(), u"ok"_s);
        return DatabaseDigest(other);
    };
    const auto leftovers = [&] {
        // Looks for hidden files with .db. inside their names next to the target, which is where
        // an unfinished copy would stay. Names that start with a dot are listed only with the
        // Hidden flag.
        return QDir(FDir.path()).entryList({u".*.db.*"_s}, QDir::Files | QDir::Hidden);
    };

    // a stopped or failed run leaves the target as it was (its journal too)
    const QString journal = target + u"-journal"_s;
    const QByteArray oldFile = rawHash(target), oldJournal = rawHash(journal);
    StopTasks = true;
    VM->VacuumInto(nullptr);
    EXPECT_EQ(rawHash(target), oldFile);
    EXPECT_EQ(rawHash(journal), oldJournal);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u',').toStdString();
    // The chosen folder is remembered although the run was stopped.
    EXPECT_EQ(KeyValueSettings()->GetValues(u"LastDatabaseFolder"_s), FDir.path() + u'/');
    StopTasks = false;

    VM->VacuumInto(nullptr);
    ASSERT_FALSE(Tasks.isEmpty());
    // The comparison ends at the opening quote, so the path the statement writes to is left open.
    // The message, in contrast, must name the target the user chose.
    EXPECT_TRUE(Tasks.last().startsWith(u"Vacuum into|The compacted database was written to\r\n"_s + target
                                        + u"|VACUUM INTO '"_s));
    EXPECT_EQ(digestOf(target), source);
    EXPECT_FALSE(QFile::exists(target + u"-journal"_s)) << "the old file's journal would roll the copy back";
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u',').toStdString();
    EXPECT_EQ(DatabaseDigest(Db), source);
    EXPECT_TRUE(Messages.empty());

    // refusals: an open database, a folder in the way, a folder that does not exist
    chosen = Db.FileName();
    VM->VacuumInto(nullptr);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, u"This file is a database that is open here: "_s + Db.FileName());
    // A directory with the target's name cannot be replaced by a file, so this reaches the failure
    // at the replacing step. The folder must still be there afterwards.
    const QString folder = Path(u"in the way.db"_s);
    ASSERT_TRUE(QDir().mkdir(folder));
    chosen = folder;
    VM->VacuumInto(nullptr);
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[1].Text, u"The existing file could not be replaced:\r\n"_s + folder
                                    + u"\r\n\r\nIt may be open in another application."_s);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    chosen = Path(u"no such folder/copy.db"_s);
    // Counted after the folder case, so the difference below belongs to the missing folder alone.
    // That path is not refused beforehand: one task is started and no target appears.
    const int tasks = int(Tasks.size());
    VM->VacuumInto(nullptr);
    EXPECT_EQ(Tasks.size(), tasks + 1);
    EXPECT_FALSE(QFileInfo::exists(chosen));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u',').toStdString();
    EXPECT_EQ(DatabaseDigest(Db), source);
}

TEST_F(DbPropertiesModelTest, RepairRecoverAndBackupHandOverTheDatabaseTheOpenFilesAndTheBracket)
{
    TMetadataList list;
    const QString aux = CreateTestDatabaseFile(Path(u"aux.db"_s), u"create table c(w);"_s);
    Db.Attach(aux, u"aux"_s, {});
    Bind();
    VM->SetMetadataList(&list);
    QStringList calls;
    TBracketSpy spy{&calls};
    VM->BeforeRepair = TNotifyEvent::Of<&TBracketSpy::Before>(&spy);
    VM->AfterRepair = TNotifyEvent::Of<&TBracketSpy::After>(&spy);
    TDbPropertiesDialogs& d = DbPropertiesDialogs();
    const auto rebuild = [&](const QString& name) {
        return [&, name](TDLSQLiteDatabase* db, const QStringList& files, const std::function<void()>& before,
                         const std::function<void()>& after) {
            EXPECT_EQ(db, &Db);
            EXPECT_EQ(files, (QStringList{Db.FileName(), aux}));
            calls << name;
            // The window decides when to call the bracket, and the view model only hands it over.
            // Hence the name comes first in the list, followed by before and after.
            before();
            after();
        };
    };
    d.Repair = rebuild(u"repair"_s);
    d.Recover = rebuild(u"recover"_s);
    VM->Repair(nullptr);
    VM->Recover(nullptr);
    EXPECT_EQ(calls, (QStringList{u"repair"_s, u"before"_s, u"after"_s, u"recover"_s, u"before"_s, u"after"_s}));

    // A known starting folder shows that the stored setting is what the backup window receives.
    KeyValueSettings()->SetValues(u"LastDatabaseFolder"_s, u"/start/"_s);
    // Nothing exists at this path, so it acts as a backup that wrote no file, and the stored
    // folder must not change.
    QString answer = Path(u"sub/backup.db"_s);
    d.Backup = [&](TDLSQLiteDatabase* db, const QStringList& files, const QString& folder) {
        EXPECT_EQ(db, &Db);
        EXPECT_EQ(folder, u"/start/"_s);
        EXPECT_EQ(files.size(), 2);
        return answer;
    };
    VM->Backup(nullptr);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"LastDatabaseFolder"_s), u"/start/"_s) << "no such file: kept";
    // The attached database does exist, so its folder is now stored, with a closing slash. The
    // hook captured the variable by reference and returns the new path.
    answer = aux;
    VM->Backup(nullptr);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"LastDatabaseFolder"_s), FDir.path() + u'/');
}
