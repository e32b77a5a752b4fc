/*
 * Checks the import of an SQL script into an SQLite database by running it and reading the
 * destination back. Scripts come from literals, from an export of the fixture's source, or from a
 * dump of the sqlite3 shell. In most tests Run feeds the bytes through a buffer and returns what
 * the events told and what was raised, so that a test can compare log, progress and error with the
 * rows found afterwards. The last test imports in a child process instead, which kills itself, and
 * then looks at the file it left. A case that needs a destination of its own numbers its file
 * name.
 */
#include "Korvane.DataMigration.SQLiteScriptToSQLite.h"

#include "Korvane.DataMigration.Fixture.h"
#include "Korvane.DataMigration.SQLiteToSQLiteScript.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <csignal>

using namespace Qt::StringLiterals;
using ZelTest::DatabaseDigest;

namespace {

// What one import told through its events, plus the message it ended with.
struct TImportRun
{
    QStringList Errors;
    QStringList Progress;
    QStringList Lines;
    int Completed = 0;
    // Holds the text "(nothing raised)" and not an empty string when Execute returned normally, so
    // the tests compare with that text.
    QString Raised;
};

// Adds a script import and a script export to the transfer fixture; the two together make a round
// trip through text.
class SQLiteScriptToSQLiteTest : public ZelTest::TTransferTest
{
protected:
    // Runs the script into the database; Setup may change options and handlers.
    TImportRun Run(const QByteArray& script, TDLSQLiteDatabase& dest,
                   const std::function<void(TSQLiteScriptToSQLite&)>& setup = {},
                   const TEncoding& encoding = *TEncoding::UTF8())
    {
        // The default encoding belongs to a temporary that lives until the full expression calling
        // Run has ended. The reference therefore holds during the import, but nothing returned
        // from here may refer to it.
        QBuffer buffer;
        buffer.setData(script);
        buffer.open(QIODevice::ReadOnly);
        TSQLiteScriptToSQLite import;
        import.SetSourceStream(&buffer);
        import.SetDestDatabase(&dest);
        import.InitGlobalOptions();
        import.Options()->SetEncoding(&encoding);
        TImportRun run;
        import.OnTransferError = [&](QObject*, const QString& error) { run.Errors.append(error); };
        import.OnTransferComplete = [&](QObject*) { ++run.Completed; };
        import.OnLog = [&](QObject*, const QString& msg) { run.Lines.append(msg); };
        import.OnProgress = [&](QObject*, int position, int max) {
            run.Progress.append(QString::number(position) + u'/' + QString::number(max));
        };
        // Setup comes after the defaults, so it can override options and handlers alike. A handler
        // it replaces no longer fills the matching field of run.
        if (setup)
            setup(import);
        // An exception from Execute ends up as text in Raised, so a failed import still returns
        // the events that came before it.
        run.Raised = ZelTest::RaisedMessage([&] { import.Execute(); });
        return run;
    }
    // Writes the source out as a UTF-8 script. The model must have been read before, by FillSource
    // or RefreshSource, as the export takes its objects from there.
    QByteArray ExportSource()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        TSQLiteToSQLiteScript script;
        script.SetSourceMetadata(FSourceModel.get());
        script.SetDestStream(&buffer);
        script.InitGlobalOptions();
        script.InitDetailOptions();
        // A named owner keeps the encoding alive until Execute has run; a temporary would be gone
        // at the end of the statement that passes its pointer.
        const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
        script.Options()->SetEncoding(utf8.get());
        // The import's own savepoint holds the script.
        script.Options()->SetUseTransaction(false);
        script.Execute();
        return buffer.data();
    }
};

// The small and the chunked progress read the same statements (a test seam
// lowers the size from which the script counts per mille).
TEST_F(SQLiteScriptToSQLiteTest, SmallAndChunkedProgressBringTheSameData)
{
    FillSource();
    const QString before = DatabaseDigest(FSource);
    const QByteArray script = ExportSource();
    TDLSQLiteDatabase whole, chunked;
    Connect(whole, u"whole.db"_s);
    Connect(chunked, u"chunked.db"_s);
    const TImportRun first = Run(script, whole);
    // A limit of 1 puts a script of one byte or more at or above the limit, so this run takes the
    // chunked form without needing a huge script.
    const TImportRun second = Run(script, chunked, [](TSQLiteScriptToSQLite& s) { s.SetWholeScriptLimit(1); });
    EXPECT_EQ(first.Raised, u"(nothing raised)"_s);
    EXPECT_EQ(second.Raised, u"(nothing raised)"_s);
    EXPECT_EQ(DatabaseDigest(whole), before);
    EXPECT_EQ(DatabaseDigest(chunked), before);
    ExpectSound(whole);
    ExpectSound(chunked);
    // Per statement, counted first; per mille of the stream, once a piece.
    ASSERT_FALSE(first.Progress.isEmpty());
    // A report reads "position/max", so the part after the slash is the number of statements. The
    // last report must then be "N/N" and the first "1/N".
    const QString count = first.Progress.last().section(u'/', 1);
    EXPECT_EQ(first.Progress.last(), count + u'/' + count);
    EXPECT_EQ(first.Progress.first(), u"1/"_s + count);
    EXPECT_EQ(second.Progress.last(), u"1000/1000"_s);
    // One piece of the stream holds many statements, so reports per piece must be fewer than
    // reports per statement.
    EXPECT_LT(second.Progress.size(), first.Progress.size());
}

// Each case reads back a value that changes if a statement is cut in the wrong place: a trigger
// body split at its inner semicolon, for example, would leave the log without 10 and 20.
TEST_F(SQLiteScriptToSQLiteTest, StatementsRunAsTheSplitterGivesThem)
{
    // Far longer than the limit of 1000 set below, so that one literal has to be put together from
    // several pieces.
    const QByteArray longText(300000, 'q');
    const struct Case
    {
        const char* Name;
        QByteArray Script;
        QString Query, Expected;
    } cases[] = {
        {"a trigger body whole, the last statement without a semicolon",
         "create table t (a); create table log (a);\r\n"
         "create trigger tr after insert on t begin insert into log values (new.a * 10); end;\r\n"
         "insert into t values (1);\ninsert into t values (2)",
         u"select group_concat(a) || '|' || (select group_concat(a) from log) from t"_s, u"1,2|10,20"_s},
        {"line breaks inside a literal stay as they are",
         "create table t (a); insert into t values ('x\ny\r\nz');", u"select a from t"_s, u"x\ny\r\nz"_s},
        {"a statement longer than the pieces the script is read in",
         "create table t (a); insert into t values ('" + longText + "'); insert into t values ('end');",
         u"select group_concat(length(a)) from t"_s, u"300000,3"_s},
        {"an empty script", "", u"select count(*) from sqlite_master"_s, u"0"_s},
    };
    // Numbers the files, so that each case starts from an empty database and not from the tables
    // of the case before.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDLSQLiteDatabase dest;
        Connect(dest, u"split%1.db"_s.arg(++n));
        // The long script is read in pieces whichever progress it tells.
        const TImportRun run = Run(c.Script, dest, [](TSQLiteScriptToSQLite& s) { s.SetWholeScriptLimit(1000); });
        EXPECT_EQ(run.Raised, u"(nothing raised)"_s);
        // Completion is told for the empty script as well, once, like for the others.
        EXPECT_EQ(run.Completed, 1);
        EXPECT_EQ(Value(dest, c.Query), c.Expected);
    }
}

// Progress per statement below the limit, per mille of the stream from it on.
TEST_F(SQLiteScriptToSQLiteTest, ProgressFormFollowsTheScriptsSize)
{
    // The script has 71 bytes: 19 for the first statement, 25 for each insert and two blanks
    // between them.
    const QByteArray script = "create table t (a); insert into t values (1); insert into t values (2);";
    const struct Case
    {
        // With a limit of 72 the 71 bytes are below it and the 3 statements are counted one by
        // one. With 71 the script is no longer below the limit, and its single piece gives the one
        // report 1000/1000.
        qint64 Limit;
        QStringList Progress;
    } cases[] = {
        {script.size() + 1, {u"1/3"_s, u"2/3"_s, u"3/3"_s}},
        {script.size(), {u"1000/1000"_s}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Limit);
        TDLSQLiteDatabase dest;
        Connect(dest, u"progress%1.db"_s.arg(++n));
        const TImportRun run = Run(script, dest, [&](TSQLiteScriptToSQLite& s) { s.SetWholeScriptLimit(c.Limit); });
        EXPECT_EQ(run.Progress, c.Progress);
        EXPECT_EQ(Value(dest, u"select group_concat(a) from t"_s), u"1,2"_s);
    }
}

// Compares how an import ends. An abort is no error: it raises nothing and still tells completion.
// A failure is reported once and raised with the same text. What stays in the file depends on the
// savepoint.
TEST_F(SQLiteScriptToSQLiteTest, FailureAbortAndBadBytesEndTheScript)
{
    // Takes 20 + 26 + 26 = 72 bytes. The invalid byte of the fourth case follows 24 more, "insert
    // into t values ('a", which gives the offset 96 in its message, counted from 0.
    const QByteArray body = "create table t (a);\ninsert into t values (1);\ninsert into t values (2);\n";
    const struct Case
    {
        const char* Name;
        QByteArray Script;
        // With the savepoint a failure takes back the table too. Without it each statement commits
        // by itself, so rows 1 and 2 stay. The savepoint also opens a transaction, which is why a
        // BEGIN in the script is refused there.
        bool UseTransaction;
        int AbortAfter;          // statements run before the abort; 0: none
        QString Error;           // the start of the error; empty: none
        QString Rows;            // rows of t afterwards; empty: no table
    } cases[] = {
        {"abort after the third statement, savepoint", body + "insert into t values (3);", true, 3, {}, {}},
        {"a failing statement, savepoint", body + "insert into nowhere values (3);", true, 0, u"no such table: nowhere"_s, {}},
        {"a failing statement, no savepoint", body + "insert into nowhere values (3);", false, 0,
         u"no such table: nowhere"_s, u"1,2"_s},
        {"bytes that are not UTF-8", body + "insert into t values ('a\xFF');\ninsert into t values (4);", false, 0,
         u"The script is not valid UTF-8 text at byte 96"_s, u"1,2"_s},
        {"the script's own BEGIN inside the savepoint", "begin;\n" + body + "commit;", true, 0,
         u"cannot start a transaction within a transaction"_s, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDLSQLiteDatabase dest;
        Connect(dest, u"end%1.db"_s.arg(++n));
        const QString before = DatabaseDigest(dest);
        int statements = 0;
        const TImportRun run = Run(c.Script, dest, [&](TSQLiteScriptToSQLite& s) {
            s.Options()->SetUseTransaction(c.UseTransaction);
            // The count goes up only in the case that aborts; with AbortAfter 0 the left side is
            // false and the answer stays no.
            s.OnCheckAbort = [&](QObject*, bool& aborted) { aborted = c.AbortAfter > 0 && ++statements >= c.AbortAfter; };
        });
        if (c.Error.isEmpty()) {
            EXPECT_EQ(run.Raised, u"(nothing raised)"_s);
            EXPECT_TRUE(run.Errors.isEmpty());
            EXPECT_EQ(run.Completed, 1);
        } else {
            EXPECT_TRUE(run.Raised.startsWith(c.Error)) << run.Raised.toStdString();
            // Exactly one error event, with the text that was raised; a second report of the same
            // failure would make the list longer.
            EXPECT_EQ(run.Errors, QStringList{run.Raised});
            EXPECT_EQ(run.Completed, 0);
        }
        // However the import ended, its savepoint must be closed, or the caller would be left
        // inside a transaction it did not open.
        EXPECT_FALSE(dest.InTransaction());
        if (c.Rows.isEmpty())
            EXPECT_EQ(DatabaseDigest(dest), before);
        else
            EXPECT_EQ(Value(dest, u"select group_concat(a) from t"_s), c.Rows);
        // 65533 is U+FFFD, the character a lenient decoder puts in place of bad bytes. No row may
        // hold it: the statement with the bad byte must not run in a repaired form.
        if (!c.Rows.isEmpty())
            EXPECT_EQ(Value(dest, u"select count(*) from t where a like '%' || char(65533) || '%'"_s), u"0"_s);
    }
}

// With enforcement on, the insert of 5 would fail at once as p is empty. The import accepts the
// row, reports it at the end and leaves enforcement on as it found it.
TEST_F(SQLiteScriptToSQLiteTest, RowsReferringToMissingParentsAreReported)
{
    FDest.Execute(u"pragma foreign_keys = on"_s);
    const TImportRun run = Run("create table p (id integer primary key); create table c (p_id references p(id));"
                               "insert into c values (5);", FDest);
    EXPECT_EQ(run.Completed, 1);
    EXPECT_EQ(run.Lines, QStringList{u"Warning: 1 row(s) of c refer to rows missing from p."_s});
    EXPECT_EQ(Value(FDest, u"select count(*) from c"_s), u"1"_s);
    EXPECT_EQ(FDest.GetPragmaByName(u"foreign_keys"_s)->GetValue(QString()), u"on"_s);
}

// A dump of the sqlite3 shell, imported by a child that kills itself half
// way: the file is sound and, in a transaction (the service's or the
// script's own), as before; without one it holds whole rows only.
TEST_F(SQLiteScriptToSQLiteTest, KilledImportLeavesASoundFile)
{
    // The random part makes each of the 20000 texts unpredictable, so a row found later must
    // really have come from the dump.
    FSource.Execute(u"create table big (id integer primary key, t text);"
                    "insert into big (t) with recursive s(v) as (select 1 union all select v + 1 from s where v < 20000)"
                    " select printf('row %d ', v) || hex(randomblob(20)) from s"_s);
    const QHash<QString, QByteArray> sourceRows = ZelTest::RowHashes(FSource, u"big"_s);
    QProcess shell;
    shell.start(u"sqlite3"_s, {FSource.FileName(), u".dump"_s});
    ASSERT_TRUE(shell.waitForFinished(60000));
    const QByteArray dump = shell.readAllStandardOutput();
    // The edit below relies on this exact text. Without it bare would still be the dump and the
    // case without a transaction would test nothing.
    ASSERT_TRUE(dump.contains("BEGIN TRANSACTION;"));
    QByteArray bare = dump;
    bare.replace("BEGIN TRANSACTION;", "").replace("COMMIT;", "");
    const struct Case
    {
        const char* Name;
        QByteArray Script;
        bool UseTransaction;
    } cases[] = {
        {"the service's savepoint", bare, true},
        {"the script's own BEGIN", dump, false},
        {"no transaction", bare, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString scriptFile = Path(u"dump%1.sql"_s.arg(++n));
        ZelTest::WriteFile(scriptFile, c.Script);
        const QString destFile = Path(u"killed%1.db"_s.arg(n));
        QString before;
        {
            // This connection closes at the end of the block, before the child starts, so that the
            // child is the one writing to the file.
            TDLSQLiteDatabase dest;
            Connect(dest, QFileInfo(destFile).fileName());
            dest.Execute(u"create table keep (k); insert into keep values ('before')"_s);
            before = DatabaseDigest(dest);
        }
        // The child loads its own driver and opens its own connection, since SQLite does not allow
        // a connection to be carried across a fork.
        const ZelTest::TChildResult child = ZelTest::RunInChild([&] {
            TSQLite3Driver driver;
            driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary));
            TDLSQLiteDatabase dest;
            dest.SetSQLite3Driver(&driver);
            dest.SetFileName(destFile);
            dest.SetConnected(true);
            // Saves the wait for the disk at each commit. What a killed process has already
            // written stays with the system, so the test loses nothing by it.
            dest.Execute(u"pragma synchronous = off"_s);
            QFile file(scriptFile);
            file.open(QIODevice::ReadOnly);
            TSQLiteScriptToSQLite import;
            import.SetSourceStream(&file);
            import.SetDestDatabase(&dest);
            import.InitGlobalOptions();
            import.Options()->SetUseTransaction(c.UseTransaction);
            const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
            import.Options()->SetEncoding(utf8.get());
            int statements = 0;
            import.OnCheckAbort = [&](QObject*, bool&) {
                // About three fifths of the way through the 20000 inserts, well inside any
                // transaction that is open.
                if (++statements == 12000)
                    std::raise(SIGKILL);
            };
            import.Execute();
        });
        // Proves that the child died by its own signal; an import that finished or failed earlier
        // would make the checks below meaningless.
        EXPECT_TRUE(child.Signaled);
        EXPECT_EQ(child.Signal, SIGKILL);
        TDLSQLiteDatabase dest;
        // Opening the file and reading it lets SQLite undo what a journal left by the killed
        // process still describes.
        Connect(dest, QFileInfo(destFile).fileName());
        EXPECT_EQ(Value(dest, u"pragma integrity_check"_s), u"ok"_s);
        if (c.UseTransaction || c.Script.contains("BEGIN TRANSACTION;")) {
            EXPECT_EQ(DatabaseDigest(dest), before);
            continue;
        }
        const QHash<QString, QByteArray> rows = ZelTest::RowHashes(dest, u"big"_s);
        // A few of the 12000 statements are not inserts, and 11000 leaves room for them. The upper
        // bound shows that the import was really cut short.
        EXPECT_GT(rows.size(), 11000);
        EXPECT_LT(rows.size(), sourceRows.size());
        // The rows that arrived must all be found in the source, so none may be half written or
        // altered.
        EXPECT_EQ(ZelTest::RowsFoundIn(rows, sourceRows), rows.size());
    }
}

} // namespace
