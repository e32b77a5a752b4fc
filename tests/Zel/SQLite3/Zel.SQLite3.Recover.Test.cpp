// The recover engine on real files with Debian's library, whose recover
// entry points are missing: the driver's recover slots are test functions
// that hand over statement streams (good ones, failing ones, duplicate
// CREATEs, two statements in one text, an ATTACH, an error of the
// extension), so the handler, the counters, the log, stopping and the
// in-place outcomes run on real databases; the unsupported path runs on the
// library as it is.
#include "Zel.SQLite3.Recover.h"

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Rebuild.h"
#include "Zel.Test.RebuildCorpus.h"
#include "Zel.Test.SQLite.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <map>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using ZelTest::TRebuildCorpus;

namespace {

// What the test functions hand over and what they saw.
struct TRecoverStream
{
    // Handed over in this order, one for each FakeStep, each as a zero-terminated text.
    std::vector<std::string> Statements;
    // After this many statements the extension reports ErrorCode.
    int FailAfter = -1;
    // SQLITE_CORRUPT, whose usual SQLite text is the message below.
    int ErrorCode = 11;
    std::string ErrorMessage = "database disk image is malformed";
    bool RefuseInit = false;
    // A query run on the source handle the engine gives the extension.
    std::string Probe;

    // FakeInitSql stores the engine's callback and its context here and FakeStep calls them, so a
    // step needs a successful init before it.
    int (*Sql)(void*, const char*) = nullptr;
    void* Context = nullptr;
    // Index of the next statement and, at the same time, the number already handed over, which is
    // what FailAfter is compared with.
    std::size_t Next = 0;
    // Sticky: once it is not 0, FakeStep returns it without handing over anything more, and
    // FakeErrcode and FakeFinish report the same value.
    int Code = 0;
    std::string Message;
    bool Finished = false;
    bool SourceReadOnly = false;
    QString ProbeResult;
    std::map<int, QString> Config;
    const TSQLite3Driver* Driver = nullptr;
};

// The recover slots are plain function pointers with no room for a test object, so the functions
// reach the fixture's stream through this pointer. It is set in SetUp and cleared in TearDown.
TRecoverStream* gStream = nullptr;

// Gives no handle: the stream can be handed over only through the callback variant below.
sqlite3_recover* FakeInit(sqlite3*, const char*, const char*) { return nullptr; }

// Stores the callback for FakeStep and looks at the source handle at this moment, before the first
// statement is handed over.
sqlite3_recover* FakeInitSql(sqlite3* db, const char* schema, int (*sql)(void*, const char*), void* context)
{
    // RefuseInit and a schema other than "main" both end in a null handle, the first before the
    // schema pointer is read.
    if (gStream->RefuseInit || std::string(schema) != "main")
        return nullptr;
    gStream->Sql = sql;
    gStream->Context = context;
    // The call returns 1 for read-only, 0 for writable and -1 for an unknown schema name, so
    // comparing with 1 keeps -1 from counting as read-only.
    gStream->SourceReadOnly = gStream->Driver->sqlite3_db_readonly(db, "main") == 1;
    if (!gStream->Probe.empty()) {
        try {
            gStream->ProbeResult =
                QueryFirstColumn(*gStream->Driver, db, QString::fromStdString(gStream->Probe)).join(u',');
        } catch (const Exception& e) {
            // A failing probe becomes text, so the test's comparison shows the message and no
            // exception passes through the engine from inside a slot.
            gStream->ProbeResult = u"error: "_s + e.Message();
        }
    }
    // The handle only has to be non-null. The test functions work through gStream and do not look
    // into the handle they are given.
    return reinterpret_cast<sqlite3_recover*>(gStream);
}

int FakeConfig(sqlite3_recover*, int op, void* arg)
{
    // The argument's type depends on the option: the lost-and-found option passes a C string, the
    // others a pointer to int. Both are stored as text, so a flag of 1 is kept as "1", and setting
    // the same option twice keeps the later value.
    gStream->Config[op] = op == TSQLiteRecover::kRecoverLostAndFound ? QString::fromUtf8(static_cast<const char*>(arg))
                                                                     : QString::number(*static_cast<int*>(arg));
    return 0;
}

// Hands over one statement per step, as the extension hands over a few.
int FakeStep(sqlite3_recover*)
{
    TRecoverStream& s = *gStream;
    if (s.Code != 0)
        return s.Code;
    // Checked before the end of the list, so a FailAfter equal to the number of statements still
    // fails. The default of -1 never matches, as Next starts at 0.
    if (int(s.Next) == s.FailAfter) {
        s.Code = s.ErrorCode;
        s.Message = s.ErrorMessage;
        return s.Code;
    }
    // 101 is SQLITE_DONE, the normal end of the stream.
    if (s.Next >= s.Statements.size())
        return 101;
    // Next moves on whatever the callback answers, so a refused statement is not offered a second
    // time.
    const int rc = s.Sql(s.Context, s.Statements[s.Next++].c_str());
    if (rc != 0) {
        // Any result but 0 from the callback ends the stream: it becomes the sticky code, and
        // later steps return it at once.
        s.Code = rc;
        s.Message = "callback returned an error";
        return rc;
    }
    return 0;
}

int FakeRun(sqlite3_recover* p)
{
    int rc = 0;
    while ((rc = FakeStep(p)) == 0) {
    }
    return rc;
}

// Null stands for "no message". Otherwise the pointer refers to Message itself and is good only
// until that string changes.
const char* FakeErrmsg(sqlite3_recover*) { return gStream->Message.empty() ? nullptr : gStream->Message.c_str(); }
int FakeErrcode(sqlite3_recover*) { return gStream->Code; }

int FakeFinish(sqlite3_recover*)
{
    // Nothing is released or reset here, so a test can still read what the stream recorded after
    // the engine is done.
    gStream->Finished = true;
    return gStream->Code;
}

// The system's library with recover slots of the test and counted suspensions.
class TScriptedDriver : public TSQLite3Driver
{
public:
    // Run after the library is loaded, so that the test's functions are the ones in the slots when
    // the engine starts.
    void Script()
    {
        sqlite3_recover_init = &FakeInit;
        sqlite3_recover_init_sql = &FakeInitSql;
        sqlite3_recover_config = &FakeConfig;
        sqlite3_recover_step = &FakeStep;
        sqlite3_recover_run = &FakeRun;
        sqlite3_recover_errmsg = &FakeErrmsg;
        sqlite3_recover_errcode = &FakeErrcode;
        sqlite3_recover_finish = &FakeFinish;
    }
    // Both overrides count without calling the base class. A test can so check that each
    // suspension is paired with a resumption.
    void sqlite3drv_suspend_auto_extensions() override { ++Suspended; }
    void sqlite3drv_resume_auto_extensions() override { ++Resumed; }
    int Suspended = 0;
    int Resumed = 0;
};

class RecoverTest : public ::testing::Test
{
protected:
    // The driver must be loaded before Script and before the corpus is built through it. The
    // asserts stop the set-up when the folder or the library is missing.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(FDriver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        FDriver.Script();
        // FakeInitSql needs the driver to examine the source handle. A test that assigns a fresh
        // TRecoverStream loses this pointer and has to set it again.
        Stream.Driver = &FDriver;
        gStream = &Stream;
        TRebuildCorpus::Make(FDriver, Path(u"src.db"_s));
    }
    void TearDown() override { gStream = nullptr; }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }

    // Runs the engine on src.db with all hooks attached. An empty dest is passed on as an empty
    // string, since Path would turn it into the name of the folder. Lists and counters grow over
    // several calls, so a test with a loop clears those it compares.
    void Recover(const QString& dest, bool inPlace = false)
    {
        Engine.Callback = [this](const QString& text, bool& doContinue) {
            // Raw keeps the lines as sent. Screen is what a reader would see: a line starting with
            // \b takes the place of the counter line before it, so counters for 1000 and 2000
            // leave two lines in Raw and one in Screen.
            Raw.append(text);
            ApplyRebuildLogLine(Screen, text);
            // doContinue is only ever set to false here, and without a StopAt the run goes on to
            // its end.
            if (StopAt && StopAt(text))
                doContinue = false;
        };
        Engine.OnTotal = [this](qint64 rows) { Totals.push_back(rows); };
        Engine.OnProgress = [this](qint64 position) { Positions.push_back(position); };
        Engine.BeforeRecover = [this](TSQLiteRecover*) { ++Before; };
        Engine.AfterRecover = [this](TSQLiteRecover*) { ++After; };
        Engine.SQLiteRecover(&FDriver, Path(u"src.db"_s), dest.isEmpty() ? QString() : Path(dest), {}, inPlace);
    }

    // Reads the result through a connection of its own, so it sees only what the engine has
    // committed. The read-only mode has to be set before connecting.
    QStringList Column(const QString& name, const QString& sql)
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(Path(name));
        db.SetOpenReadOnly(true);
        db.SetConnected(true);
        return QueryFirstColumn(FDriver, db.Handle(), sql);
    }

    // The lines the extension's own stream starts and ends with.
    static std::vector<std::string> Framed(const std::vector<std::string>& body)
    {
        // Adds six lines before the body and two after it, so the engine receives body + 8
        // statements. The totals expected in the tests rest on this: the six statements of
        // kGoodBody give 14.
        std::vector<std::string> all = {"BEGIN", "PRAGMA writable_schema = on", "PRAGMA foreign_keys = off",
                                        "PRAGMA encoding = 'UTF-8'", "PRAGMA page_size = '4096'",
                                        "PRAGMA user_version = '7'"};
        all.insert(all.end(), body.begin(), body.end());
        all.push_back("PRAGMA writable_schema = off");
        all.push_back("COMMIT");
        return all;
    }

    // Declared first and so destroyed last: the folder is removed after the driver and the engine
    // are gone.
    QTemporaryDir FDir;
    TScriptedDriver FDriver;
    TRecoverStream Stream;
    TSQLiteRecover Engine;
    QStringList Raw;
    QStringList Screen;
    // Receives each line as sent, with a leading \b if it has one, and returns true to ask for a
    // stop.
    std::function<bool(const QString&)> StopAt;
    std::vector<qint64> Totals;
    std::vector<qint64> Positions;
    int Before = 0;
    int After = 0;
};

// The rows cover text and a blob. The view's text has one \n and one \r\n, which lets the log test
// see line breaks turned into spaces, one for each character.
const std::vector<std::string> kGoodBody = {
    "CREATE TABLE t(a, b)", "INSERT INTO t VALUES(1, 'one')", "INSERT INTO t VALUES(2, x'00ff')",
    "CREATE TABLE \"lost\"(rootpgno, pgno, nfield, id, c0)", "CREATE INDEX ta ON t(a)",
    "CREATE VIEW tv AS\nSELECT a\r\nFROM t"};

} // namespace

TEST_F(RecoverTest, AGoodStreamBuildsTheNewFileFromASourceOpenedReadOnly)
{
    // Taken before the run and compared after it, to prove that recovering wrote nothing to the
    // source.
    const QStringList digests = TRebuildCorpus::Digests(Path(u"src.db"_s));
    Stream.Statements = Framed(kGoodBody);
    // t1 exists only in the source, so the count proves that the handle given to the extension is
    // open on src.db.
    Stream.Probe = "select count(*) from t1";
    Engine.LostAndFound = u"lost"_s;
    Engine.FreelistCorrupt = true;
    Recover(u"dst.db"_s);

    EXPECT_TRUE(Stream.SourceReadOnly);
    EXPECT_EQ(Stream.ProbeResult, QString::number(TRebuildCorpus::kRows));
    EXPECT_TRUE(Stream.Finished);
    // 1 is the table's name, 2 the free-list flag and 3 the row id flag. The last is "1" although
    // the test does not set it, so RecoverRowIDs is on by default.
    EXPECT_EQ(Stream.Config, (std::map<int, QString>{{1, u"lost"_s}, {2, u"1"_s}, {3, u"1"_s}}));
    EXPECT_EQ(TRebuildCorpus::Digests(Path(u"src.db"_s)), digests);
    // quote shows the storage class too: the second row reads 2 followed by X'00FF', so the blob
    // arrived as a blob and not as text.
    EXPECT_EQ(Column(u"dst.db"_s, u"select quote(a) || quote(b) from t order by a"_s),
              (QStringList{u"1'one'"_s, u"2X'00FF'"_s}));
    EXPECT_EQ(Column(u"dst.db"_s, u"select name from sqlite_master order by name"_s),
              (QStringList{u"lost"_s, u"t"_s, u"ta"_s, u"tv"_s}));
    EXPECT_EQ(Column(u"dst.db"_s, u"pragma user_version"_s), QStringList{u"7"_s});
    EXPECT_EQ(Column(u"dst.db"_s, u"pragma integrity_check"_s), QStringList{u"ok"_s});
    // Only the CREATE statements are listed. The INSERTs and the eight framing lines show up just
    // in the total of 14. The two spaces in the view's line come from \r and \n.
    EXPECT_EQ(Screen, (QStringList{u"Creating database "_s + Path(u"dst.db"_s), u"Counting rows"_s,
                                   u"Counting rows: %1"_s.arg(TRebuildCorpus::kRows + TRebuildCorpus::kKeys),
                                   u"Orphaned pages will be written to lost"_s, u"Recovering "_s + Path(u"src.db"_s),
                                   u"CREATE TABLE t(a, b)"_s, u"CREATE TABLE \"lost\"(rootpgno, pgno, nfield, id, c0)"_s,
                                   u"CREATE INDEX ta ON t(a)"_s, u"CREATE VIEW tv AS SELECT a  FROM t"_s,
                                   u"Statements executed: 14, failed: 0"_s, u"Recovery successful!"_s}));
    EXPECT_EQ(Totals, std::vector<qint64>{TRebuildCorpus::kRows + TRebuildCorpus::kKeys});
    // One suspension and one resumption for a whole run, not one for each statement.
    EXPECT_EQ(FDriver.Suspended, 1);
    EXPECT_EQ(FDriver.Resumed, 1);
}

TEST_F(RecoverTest, OptionsReachTheExtensionOnlyAsTheyAreMeant)
{
    struct TCase
    {
        QString LostAndFound;
        bool Freelist;
        bool RowIDs;
        std::map<int, QString> Config;
    };
    // The first case leaves out the table name, and the free-list flag is then not passed at all
    // although it is set. In the second, flags that are off are still passed, as "0".
    const TCase cases[] = {
        {QString(), true, true, {{3, u"1"_s}}},   // no free-list option without a table
        {u"lf"_s, false, false, {{1, u"lf"_s}, {2, u"0"_s}, {3, u"0"_s}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.LostAndFound.toStdString());
        QFile::remove(Path(u"dst.db"_s));
        // Assigning a new value resets Next, Code and Config but keeps the object's address, so
        // gStream stays valid.
        Stream = TRecoverStream{};
        Stream.Driver = &FDriver;
        // The frame alone is enough, as only the options are compared.
        Stream.Statements = Framed({});
        Engine.LostAndFound = c.LostAndFound;
        Engine.FreelistCorrupt = c.Freelist;
        Engine.RecoverRowIDs = c.RowIDs;
        Recover(u"dst.db"_s);
        EXPECT_EQ(Stream.Config, c.Config);
    }
}

TEST_F(RecoverTest, FailingStatementsAreCountedAndListedUpToTwenty)
{
    // Twenty-five inserts into a table that does not exist, then a good one to show that failures
    // do not end the run.
    std::vector<std::string> body = {"CREATE TABLE t(a)"};
    for (int i = 0; i < 25; ++i)
        body.push_back("INSERT INTO missing VALUES(" + std::to_string(i) + ")");
    body.push_back("INSERT INTO t VALUES(1)");
    Stream.Statements = Framed(body);
    Recover(u"dst.db"_s);
    EXPECT_EQ(Raw.count(u"no such table: missing"_s), 20);
    // indexOf gives -1 when the line is missing, so the assert also protects the access to cap -
    // 1. That line must be the twentieth error, with the notice directly after it.
    const qsizetype cap = Raw.indexOf(u"Further errors are counted but not listed."_s);
    ASSERT_GT(cap, 0);
    EXPECT_EQ(Raw.at(cap - 1), u"no such table: missing"_s);
    EXPECT_EQ(Engine.Failed(), 25);
    // 8 framing lines + 1 CREATE + 25 failing INSERTs + 1 good INSERT = 35. Failed statements
    // count as executed, and the total goes on past the twenty listed.
    EXPECT_EQ(Screen.mid(Screen.size() - 2),
              (QStringList{u"Statements executed: 35, failed: 25"_s,
                           u"Recovery finished with problems: 25 statement(s) failed."_s}));
    EXPECT_EQ(Column(u"dst.db"_s, u"select a from t"_s), QStringList{u"1"_s});
}

TEST_F(RecoverTest, ACreateOfAnObjectAlreadyThereIsLeftAsItIs)
{
    std::vector<std::string> body = {"CREATE TABLE t(a)", "INSERT INTO t VALUES(1)"};
    // One more than the limit of twenty, so the notice about further objects has to appear exactly
    // once.
    for (int i = 0; i < 21; ++i)
        body.push_back("CREATE TABLE t(a, b)");
    Stream.Statements = Framed(body);
    Recover(u"dst.db"_s);
    EXPECT_EQ(Raw.count(u"CREATE TABLE t(a, b)  -- already in the new database, left as it is"_s), 20);
    EXPECT_EQ(Raw.count(u"Further objects already present are counted but not listed."_s), 1);
    // 8 + 2 + 21 = 31. A repeated CREATE is counted apart from the failures, so the run still ends
    // as successful.
    EXPECT_EQ(Screen.mid(Screen.size() - 2),
              (QStringList{u"Statements executed: 31, failed: 0, already in the new database: 21"_s,
                           u"Recovery successful!"_s}));
    // One column means the first definition, t(a), was kept and not replaced by t(a, b).
    EXPECT_EQ(Column(u"dst.db"_s, u"select count(*) from pragma_table_info('t')"_s), QStringList{u"1"_s});
}

TEST_F(RecoverTest, AHandedTextRunsAsOneStatementWithoutAttachOrForeignPragmas)
{
    struct TCase
    {
        std::string Text;
        bool Runs;
    };
    const TCase cases[] = {
        {"INSERT INTO t VALUES(10); INSERT INTO t VALUES(11)", false},
        {"CREATE TABLE u(x); DROP TABLE t", false},
        {"ATTACH '" + Path(u"evil.db"_s).toStdString() + "' AS evil", false},
        {"DETACH main", false},
        {"PRAGMA journal_mode = off", false},
        {"PRAGMA main.locking_mode = exclusive", false},
        {"SELECT * FROM pragma_table_info('t')", true},
        {"PRAGMA main.application_id = 5", true},
        {"INSERT INTO t VALUES(12); -- a comment after it", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        QFile::remove(Path(u"dst.db"_s));
        Screen.clear();
        Stream = TRecoverStream{};
        Stream.Driver = &FDriver;
        Stream.Statements = Framed({"CREATE TABLE t(a)", c.Text});
        Recover(u"dst.db"_s);
        // A refused text counts as exactly one failure, and the rest of the stream still runs.
        EXPECT_EQ(Engine.Failed(), c.Runs ? 0 : 1) << Screen.join(u'\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(Path(u"evil.db"_s)));
        // With two statements in one text not even the first may run, so 10 must be missing as
        // well as 11.
        EXPECT_EQ(Column(u"dst.db"_s, u"select count(*) from t where a in (10, 11)"_s), QStringList{u"0"_s});
        // Still there only if the DROP TABLE behind the first statement did not run.
        EXPECT_EQ(Column(u"dst.db"_s, u"select count(*) from sqlite_master where name = 't'"_s), QStringList{u"1"_s});
        EXPECT_EQ(Column(u"dst.db"_s, u"pragma journal_mode"_s), QStringList{u"delete"_s});
    }
}

TEST_F(RecoverTest, EveryThousandthStatementIsReportedOnOneLine)
{
    std::vector<std::string> body = {"CREATE TABLE t(a)"};
    // Stops at 2492 statements, one CREATE and 2491 INSERTs, which the eight framing lines bring
    // to 2500.
    while (body.size() < 2500 - 8)
        body.push_back("INSERT INTO t VALUES(" + std::to_string(body.size()) + ")");
    Stream.Statements = Framed(body);
    ASSERT_EQ(Stream.Statements.size(), 2500u);
    Recover(u"dst.db"_s);
    // Progress comes at full thousands only. The end at 2500 is not reported here but in the final
    // line.
    EXPECT_EQ(Positions, (std::vector<qint64>{1000, 2000}));
    EXPECT_TRUE(Raw.contains(u"\bStatements executed: 1000"_s));
    EXPECT_TRUE(Raw.contains(u"\bStatements executed: 2000"_s));
    // The counter for 1000 has been replaced by the one for 2000, and the final line follows it as
    // a line of its own.
    EXPECT_EQ(Screen.mid(Screen.indexOf(u"CREATE TABLE t(a)"_s)),
              (QStringList{u"CREATE TABLE t(a)"_s, u"Statements executed: 2000"_s,
                           u"Statements executed: 2500, failed: 0"_s, u"Recovery successful!"_s}));
    EXPECT_EQ(Column(u"dst.db"_s, u"select count(*) from t"_s), QStringList{u"2491"_s});
}

TEST_F(RecoverTest, AnErrorOfTheExtensionIsTheLastLineOfANewFile)
{
    Stream.Statements = Framed(kGoodBody);
    // Six framing lines, the CREATE of t and its first INSERT make eight, so the error comes
    // before the second INSERT and t holds one row. The stream's own COMMIT is not handed over
    // either, yet the row can be read afterwards.
    Stream.FailAfter = 8;
    Recover(u"dst.db"_s);
    EXPECT_EQ(Engine.ErrorMessage(), u"database disk image is malformed"_s);
    EXPECT_EQ(Screen.constLast(), u"Error: database disk image is malformed"_s);
    EXPECT_FALSE(Screen.contains(u"Recovery successful!"_s));
    // What was handed over before the error is kept.
    EXPECT_EQ(Column(u"dst.db"_s, u"select count(*) from t"_s), QStringList{u"1"_s});
}

TEST_F(RecoverTest, InPlaceAFailedOrStoppedRecoveryLeavesTheSourceAsItWas)
{
    struct TCase
    {
        const char* Name;
        int FailAfter;
        bool Stop;
        const char* Line;
    };
    // The first case ends by an error of the extension after eight statements, the second by the
    // callback's answer to the line of the first CREATE.
    const TCase cases[] = {
        {"failed", 8, false, "Recovery failed, so the database has been left as it was."},
        {"stopped", -1, true, "Recovery was stopped, so the database has been left as it was."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Removes what the previous case left, above all its src.db.recovered, so that this name
        // is free again.
        for (const QString& name : ZelTest::FolderEntries(FDir.path()))
            if (name != u"src.db")
                QFile::remove(Path(name));
        Screen.clear();
        Stream = TRecoverStream{};
        Stream.Driver = &FDriver;
        Stream.Statements = Framed(kGoodBody);
        Stream.FailAfter = c.FailAfter;
        // Holds a reference to the current case and is therefore set anew in each round.
        StopAt = [&](const QString& line) { return c.Stop && line == u"CREATE TABLE t(a, b)"_s; };
        const QStringList digests = TRebuildCorpus::Digests(Path(u"src.db"_s));
        Recover(QString(), true);
        EXPECT_EQ(TRebuildCorpus::Digests(Path(u"src.db"_s)), digests);
        // The two hooks belong to replacing the source, so neither runs when the source keeps its
        // place.
        EXPECT_EQ(Before + After, 0);
        EXPECT_EQ(Screen.mid(Screen.size() - 2),
                  (QStringList{QString::fromUtf8(c.Line),
                               u"What could be recovered has been saved to "_s + Path(u"src.db.recovered"_s)}));
        // Committed, so what was written can be opened.
        EXPECT_EQ(Column(u"src.db.recovered"_s, u"select count(*) from sqlite_master where name = 't'"_s),
                  QStringList{u"1"_s});
    }
}

TEST_F(RecoverTest, InPlaceTheCopyReplacesTheSourceAndTheBackupStaysOnlyAfterFailedStatements)
{
    for (const bool withFailure : {false, true}) {
        SCOPED_TRACE(withFailure);
        // The source goes too: the previous round has put the recovered copy in its place, so the
        // corpus is built afresh.
        for (const QString& name : ZelTest::FolderEntries(FDir.path()))
            QFile::remove(Path(name));
        TRebuildCorpus::Make(FDriver, Path(u"src.db"_s));
        const QStringList digests = TRebuildCorpus::Digests(Path(u"src.db"_s));
        Screen.clear();
        Before = After = 0;
        Stream = TRecoverStream{};
        Stream.Driver = &FDriver;
        std::vector<std::string> body = kGoodBody;
        if (withFailure)
            body.push_back("INSERT INTO nowhere VALUES(1)");
        Stream.Statements = Framed(body);
        Recover(QString(), true);
        // One call of each hook for the whole replacement, with or without failed statements.
        EXPECT_EQ(Before, 1);
        EXPECT_EQ(After, 1);
        // t is in the stream and not among the corpus tables counted elsewhere, so finding its two
        // rows under src.db shows that the copy now has that name.
        EXPECT_EQ(Column(u"src.db"_s, u"select count(*) from t"_s), QStringList{u"2"_s});
        if (withFailure) {
            EXPECT_EQ(ZelTest::FolderEntries(FDir.path()), (QStringList{u"src.db"_s, u"src.db.bak"_s}));
            // The backup is the old source byte for byte: it was renamed, not rewritten.
            EXPECT_EQ(TRebuildCorpus::Digests(Path(u"src.db.bak"_s)), digests);
            EXPECT_EQ(Screen.constLast(), u"Recovery finished with problems: 1 statement(s) failed."_s);
        } else {
            EXPECT_EQ(ZelTest::FolderEntries(FDir.path()), QStringList{u"src.db"_s});
            // The old file is moved aside before the copy takes its name, and it is deleted only
            // after that.
            EXPECT_EQ(Screen.mid(Screen.size() - 4),
                      (QStringList{u"Renaming source database \"src.db\" to \"src.db.bak\""_s,
                                   u"Renaming temporary database \"src.db.recovered\" to \"src.db\""_s,
                                   u"Deleting old database \"src.db.bak\""_s, u"Recovery successful!"_s}));
        }
    }
}

TEST_F(RecoverTest, TheExtensionReachesASourceWhoseSchemaNoLongerReadsOrWhoseJournalIsHot)
{
    struct TCase
    {
        const char* Name;
        std::function<void()> Damage;
        std::string Probe;
        QString Expected;
    };
    const TCase cases[] = {
        {"wrong page size",
         [&] {
             // Bytes 16 and 17 of the header hold the page size, high byte first, so 02 00 means
             // 512. The file object ends with the lambda, which puts the bytes on disk before the
             // digests are taken.
             QFile file(Path(u"src.db"_s));
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.seek(16));
             ASSERT_EQ(file.write("\x02\x00", 2), 2);
         },
         "select count(*) > 0 from sqlite_master", u"1"_s},
        {"hot journal", [&] { TRebuildCorpus::Damage(FDriver, Path(u"src.db"_s), ZelTest::dmHotJournal); },
         "select count(*) from t1 where c = 'changed'", u"0"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const QString& name : ZelTest::FolderEntries(FDir.path()))
            QFile::remove(Path(name));
        TRebuildCorpus::Make(FDriver, Path(u"src.db"_s));
        c.Damage();
        // Taken after the damage, so the comparison is with the damaged source, including a
        // journal beside it.
        const QStringList digests = TRebuildCorpus::Digests(Path(u"src.db"_s));
        Stream = TRecoverStream{};
        Stream.Driver = &FDriver;
        Stream.Statements = Framed(kGoodBody);
        Stream.Probe = c.Probe;
        Recover(u"dst.db"_s);
        // For the hot journal, 0 means the unfinished change was already rolled back for the
        // extension, while the digests below show that the source itself was not touched by it.
        EXPECT_EQ(Stream.ProbeResult, c.Expected);
        EXPECT_EQ(TRebuildCorpus::Digests(Path(u"src.db"_s)), digests);
        EXPECT_EQ(Column(u"dst.db"_s, u"select count(*) from t"_s), QStringList{u"2"_s});
    }
}

TEST_F(RecoverTest, ARecoveryThatCannotStartResumesTheAutomaticExtensions)
{
    // The init function then returns null, and the engine must raise its message and still undo
    // the suspension it made.
    Stream.RefuseInit = true;
    EXPECT_EQ(ZelTest::RaisedMessage([&] { Recover(u"dst.db"_s); }), u"Could not start recovery."_s);
    EXPECT_EQ(FDriver.Suspended, 1);
    EXPECT_EQ(FDriver.Resumed, 1);
}

TEST(RecoverUnsupportedTest, ALibraryWithoutTheExtensionIsRefusedBeforeAnythingIsCreated)
{
    QTemporaryDir dir;
    // A plain driver without Script, so the recover slots are whatever the system's library
    // offers.
    TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    if (driver.sqlite3drv_supports_recover())
        GTEST_SKIP() << "this system's library has the recover extension";
    TRebuildCorpus::Make(driver, dir.filePath(u"src.db"_s));
    // Both ways of working must give the same refusal, and an in-place run may not touch the
    // source first.
    for (const bool inPlace : {false, true}) {
        TSQLiteRecover engine;
        QStringList lines;
        engine.Callback = [&](const QString& text, bool&) { lines.append(text); };
        EXPECT_EQ(ZelTest::RaisedMessage([&] {
            engine.SQLiteRecover(&driver, dir.filePath(u"src.db"_s), dir.filePath(u"dst.db"_s), {}, inPlace);
        }),
                  u"This SQLite library was built without the recover extension."_s);
        // Not even a first log line: the check comes before the engine reports or creates
        // anything.
        EXPECT_TRUE(lines.isEmpty());
        EXPECT_EQ(ZelTest::FolderEntries(dir.path()), QStringList{u"src.db"_s});
    }
}
