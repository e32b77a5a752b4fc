/*
 * Exports a SQLite database as an SQL script and checks the script's bytes, the errors it raises
 * and the database it builds when run. A test fills FSource, calls RefreshSource, and then takes
 * the script from Export, or calls MakeExport itself when it needs its own stream or error
 * handler. Import and the sqlite3 shell turn a script back into a database, whose digest must
 * equal the source's. The last three tests end an export early and look at how the script closes:
 * an error leaves no COMMIT, an abort still writes one.
 */
#include "Korvane.DataMigration.SQLiteToSQLiteScript.h"

#include "Korvane.DataMigration.Fixture.h"
#include "Korvane.DataMigration.SQLiteScriptToSQLite.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QProcess>

using namespace Qt::StringLiterals;
using ZelTest::DatabaseDigest;

namespace {

class SQLiteToSQLiteScriptTest : public ZelTest::TTransferTest
{
protected:
    // Returns a service that is ready for Execute. The stream and the encoding are handed over by
    // address, so the caller keeps both alive as long as the script. The metadata goes in before
    // InitDetailOptions, which needs the source's model.
    std::unique_ptr<TSQLiteToSQLiteScript> MakeExport(QIODevice& stream, const TEncoding& encoding)
    {
        auto script = std::make_unique<TSQLiteToSQLiteScript>();
        script->SetSourceMetadata(FSourceModel.get());
        script->SetDestStream(&stream);
        script->InitGlobalOptions();
        script->InitDetailOptions();
        script->Options()->SetEncoding(&encoding);
        return script;
    }
    // The script of the source's objects, with the options Setup sets.
    QByteArray Export(const TEncoding& encoding, const std::function<void(TSQLiteToSQLiteScript&)>& setup = {})
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // Declared after the buffer and so destroyed before it; the script never outlives its
        // stream.
        auto script = MakeExport(buffer, encoding);
        // The default argument is an empty std::function, and calling that would throw
        // std::bad_function_call.
        if (setup)
            setup(*script);
        script->Execute();
        return buffer.data();
    }
    // The script run into a new file of that name by the import service.
    // The script holds its own BEGIN and COMMIT: no savepoint around it.
    void Import(const QByteArray& script, TDLSQLiteDatabase& dest, const TEncoding& encoding)
    {
        QBuffer buffer;
        // QBuffer takes new data only while it is closed, so this has to come before open.
        buffer.setData(script);
        buffer.open(QIODevice::ReadOnly);
        TSQLiteScriptToSQLite import;
        import.SetSourceStream(&buffer);
        import.SetDestDatabase(&dest);
        import.InitGlobalOptions();
        import.Options()->SetUseTransaction(false);
        import.Options()->SetEncoding(&encoding);
        import.Execute();
    }
};

TEST_F(SQLiteToSQLiteScriptTest, ScriptFollowsTheLayoutLineByLine)
{
    // Table e is created after t but comes first in the script, so the expected order is not the
    // order of creation.
    FSource.Execute(u"create table t (id integer primary key, v text); create index t_v on t(v);"
                    "create trigger t_ins after insert on t begin select 1; end;"
                    "create table e (x); insert into t values (1, 'a'), (2, null)"_s);
    RefreshSource();
    const QByteArray bytes = Export(*TEncoding::UTF8(), [](TSQLiteToSQLiteScript& s) {
        s.Options()->SetIncludeComments(true);
        // With this off the heading for the database properties is still expected, with nothing
        // under it.
        s.Options()->SetIncludeDBProperties(false);
    });
    // ASSERT rather than EXPECT, because the sliced(3) below needs the three bytes of the mark to
    // be there.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF/* Disable foreign keys */\r\n"));
    auto* e = static_cast<TSQLiteTableInfo*>(SourceItem(u"e"_s));
    auto* t = static_cast<TSQLiteTableInfo*>(SourceItem(u"t"_s));
    // The trigger follows the rows, so running the script does not fire it for them. Column id is
    // an alias of the rowid, which is why both hold the same number in the INSERT lines. The empty
    // last entry makes the joined text end with a line break.
    const QStringList expected{
        u"/* Disable foreign keys */"_s,
        PragmaText(QString(), u"foreign_keys"_s, u"off"_s) + u';',
        QString(), u"/* Begin transaction */"_s, BuildBeginSQL() + u';',
        QString(), u"/* Database properties */"_s,
        QString(), u"/* Table structure [e] */"_s, BuildCreateTableSQL(e, false) + u';',
        QString(), u"/* Table structure [t] */"_s, BuildCreateTableSQL(t, false) + u';',
        BuildCreateIndexSQL(t, static_cast<TSQLiteIndexInfo*>(t->Indexes()->Items(0))) + u';',
        QString(), u"/* Table data [e] Record count: 0 */"_s,
        QString(), u"/* Table data [t] Record count: 2 */"_s,
        u"INSERT INTO [t]([rowid], [id], [v]) VALUES(1, 1, 'a');"_s,
        u"INSERT INTO [t]([rowid], [id], [v]) VALUES(2, 2, null);"_s,
        QString(), u"/* Table triggers [t] */"_s,
        BuildTableTriggerSQL(t, static_cast<TSQLiteTriggerInfo*>(t->Triggers()->Items(0))) + u';',
        QString(), u"/* Commit transaction */"_s, BuildCommitSQL() + u';',
        QString(), u"/* Enable foreign keys */"_s,
        PragmaText(QString(), u"foreign_keys"_s, u"on"_s) + u';',
        QString(),
    };
    EXPECT_EQ(QString::fromUtf8(bytes.sliced(3)), expected.join(u"\r\n"_s));
    // Without comments the empty lines stay and only the comment lines go.
    QStringList plain = expected;
    plain.removeIf([](const QString& line) { return line.startsWith(u"/*"_s); });
    const QByteArray withoutComments = Export(*TEncoding::UTF8(), [](TSQLiteToSQLiteScript& s) {
        s.Options()->SetIncludeDBProperties(false);
    });
    EXPECT_EQ(QString::fromUtf8(withoutComments.sliced(3)), plain.join(u"\r\n"_s));
}

// PreserveRowID brings the column list with it, since rowid has to be named to be given a value:
// the first case has IncludeColumnList off and still expects the names. Only with both options off
// does the INSERT go without them.
TEST_F(SQLiteToSQLiteScriptTest, InsertNamesItsColumnsWhenAsked)
{
    FSource.Execute(u"create table t (a, b); insert into t values (1, 'x')"_s);
    RefreshSource();
    const struct Case
    {
        bool PreserveRowID, IncludeColumnList;
        QString Insert;
    } cases[] = {
        {true, false, u"INSERT INTO [t]([rowid], [a], [b]) VALUES(1, 1, 'x');"_s},
        {false, true, u"INSERT INTO [t]([a], [b]) VALUES(1, 'x');"_s},
        {false, false, u"INSERT INTO [t] VALUES(1, 'x');"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Insert.toStdString());
        const QString script = QString::fromUtf8(Export(*TEncoding::Default(), [&](TSQLiteToSQLiteScript& s) {
            s.Options()->SetPreserveRowID(c.PreserveRowID);
            s.Options()->SetIncludeColumnList(c.IncludeColumnList);
        }));
        // Comparing the whole filtered list also catches a second INSERT for the single row.
        EXPECT_EQ(script.split(u"\r\n"_s).filter(u"INSERT"_s), QStringList{c.Insert});
    }
}

// The fixture through a script into new files: by the import service, with
// and without the mark, and by the sqlite3 shell.
TEST_F(SQLiteToSQLiteScriptTest, ScriptBringsBackEveryObjectAndValue)
{
    FillSource();
    const QString before = DatabaseDigest(FSource);
    const QByteArray marked = Export(*TEncoding::UTF8());
    EXPECT_TRUE(marked.startsWith("\xEF\xBB\xBF"));
    TDLSQLiteDatabase imported;
    Connect(imported, u"imported.db"_s);
    Import(marked, imported, *TEncoding::UTF8());
    EXPECT_EQ(DatabaseDigest(imported), before);
    ExpectSound(imported);

    const QByteArray plain = Export(*TEncoding::Default());
    // The two encodings may differ by the three bytes of the mark alone.
    EXPECT_EQ(plain, marked.sliced(3));
    const QString scriptFile = Path(u"dump.sql"_s);
    ZelTest::WriteFile(scriptFile, plain);
    QProcess shell;
    // QProcess applies the redirection when it starts the program, so it is set first.
    shell.setStandardInputFile(scriptFile);
    shell.start(u"sqlite3"_s, {Path(u"shell.db"_s)});
    // False after 60 seconds or when sqlite3 could not be started; the test then ends here.
    ASSERT_TRUE(shell.waitForFinished(60000));
    // The message operand is evaluated only when the check fails. After a passing check the error
    // output is therefore still unread, and the next line sees all of it.
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_TRUE(shell.readAllStandardError().isEmpty());
    TDLSQLiteDatabase byShell;
    Connect(byShell, u"shell.db"_s);
    EXPECT_EQ(DatabaseDigest(byShell), before);
    ExpectSound(byShell);
}

TEST_F(SQLiteToSQLiteScriptTest, ACharacterTheEncodingCannotHoldEndsTheExport)
{
    // The first value fits US-ASCII; the second ends in character 233, which lies above the last
    // code of that encoding, 127.
    FSource.Execute(u"create table names (n text); insert into names values ('plain'), ('caf' || char(233))"_s);
    RefreshSource();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The caller owns this encoding, unlike the shared ones used elsewhere. It is declared before
    // the script, which keeps its address, and so outlives it.
    const std::unique_ptr<TEncoding> ascii = TEncoding::GetEncoding(20127);
    auto script = MakeExport(buffer, *ascii);
    QStringList errors;
    script->OnTransferError = [&](QObject*, const QString& error) { errors.append(error); };
    const QString message = u"A value of names cannot be written in US-ASCII."_s;
    // The same text must reach the caller as an exception and the handler exactly once.
    EXPECT_EQ(ZelTest::RaisedMessage([&] { script->Execute(); }), message);
    EXPECT_EQ(errors, QStringList{message});
    const QString text = QString::fromLatin1(buffer.data());
    // No mark for an encoding without one, no substitute, no COMMIT.
    EXPECT_TRUE(text.startsWith(PragmaText(QString(), u"foreign_keys"_s, u"off"_s)));
    // A question mark is the usual substitute for a character that an encoding lacks.
    EXPECT_FALSE(text.contains(u'?'));
    EXPECT_FALSE(text.contains(BuildCommitSQL()));
    // Even a failed export turns foreign keys back on as its last statement, after the line that
    // marks the script as incomplete.
    EXPECT_TRUE(text.endsWith(u"\r\n/* The export was stopped here; the script is incomplete. */\r\n\r\n"_s
                              + PragmaText(QString(), u"foreign_keys"_s, u"on"_s) + u";\r\n"_s));
}

TEST_F(SQLiteToSQLiteScriptTest, AStreamThatRefusesEndsTheExportWithoutCommit)
{
    // 4000 rows of 100 digits make at least 400000 bytes, four times the limit set below.
    FSource.Execute(u"create table big (t); insert into big with recursive s(v) as (select 1 union all "
                    "select v + 1 from s where v < 4000) select printf('%0100d', v) from s"_s);
    RefreshSource();
    const QString fileName = Path(u"cut.sql"_s);
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QString raised;
    QStringList errors;
    {
        // The limit object lives for this block only. The file is closed inside it, so that bytes
        // QFile still buffers are written under the limit too.
        const ZelTest::TFileSizeLimit limit(100000);
        auto script = MakeExport(file, *TEncoding::UTF8());
        script->OnTransferError = [&](QObject*, const QString& error) { errors.append(error); };
        raised = ZelTest::RaisedMessage([&] { script->Execute(); });
        file.close();
    }
    EXPECT_EQ(raised, ZelTest::TFileSizeLimit::Reason());
    EXPECT_EQ(errors, QStringList{raised});
    const QByteArray written = ZelTest::ReadFile(fileName);
    EXPECT_LE(written.size(), 100000);
    // Some bytes must have arrived, which shows that the export was cut while running and not
    // refused at its start.
    EXPECT_GT(written.size(), 0);
    EXPECT_FALSE(written.contains(BuildCommitSQL().toUtf8() + ';'));
}

// Unlike an error, an abort closes the transaction, so the rows written so far stay in the
// database that the script builds.
TEST_F(SQLiteToSQLiteScriptTest, AbortedExportStillCommitsWhatItWrote)
{
    FSource.Execute(u"create table t (v); insert into t with recursive s(v) as (select 1 union all "
                    "select v + 1 from s where v < 50) select v from s"_s);
    RefreshSource();
    // Asked after each row once the rows are read: the ninth row is the last.
    bool copying = false;
    int rows = 0;
    const QString script = QString::fromUtf8(Export(*TEncoding::Default(), [&](TSQLiteToSQLiteScript& s) {
        s.OnLog = [&](QObject*, const QString& msg) { copying = copying || msg == u"Copy data"_s; };
        // The counter moves only once copying is true, because && stops at a false left side.
        // Calls 1 to 8 then answer false and the ninth answers true.
        s.OnCheckAbort = [&](QObject*, bool& aborted) { aborted = copying && ++rows >= 9; };
    }));
    const QStringList lines = script.split(u"\r\n"_s);
    EXPECT_EQ(lines.filter(u"INSERT"_s).size(), 9);
    const qsizetype stopped = lines.indexOf(u"/* The export was stopped here; the script is incomplete. */"_s);
    // The index is used below, so a missing line has to end the test here.
    ASSERT_GE(stopped, 0);
    // One empty line stands between the note and the COMMIT, hence two entries further on.
    EXPECT_EQ(lines.indexOf(BuildCommitSQL() + u';'), stopped + 2);
    // The script ends with a line break, which leaves an empty last entry after the split; the
    // last statement is the entry before it.
    EXPECT_EQ(lines[lines.size() - 2], PragmaText(QString(), u"foreign_keys"_s, u"on"_s) + u';');
    // What was written runs: nine rows.
    TDLSQLiteDatabase dest;
    Connect(dest, u"nine.db"_s);
    dest.Execute(script);
    EXPECT_EQ(Value(dest, u"select count(*) from t"_s), u"9"_s);
}

} // namespace
