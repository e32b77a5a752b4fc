/*
 * Runs an SQL script from a stream against an SQLite database. Execute checks encoding, stream and
 * database, then lets a TSQLiteDestinationBracket call RunScript, which picks one of two ways by
 * the kind and size of the stream. Both give the stream to the database's Execute with a callback
 * after each statement and differ only in how they measure progress. The callback returns false
 * once DoCheckAbort has set FAborted, the flag the bracket reads as well. ExecuteScriptSQL carries
 * the bracket's statements.
 */
#include "Korvane.DataMigration.SQLiteScriptToSQLite.h"

#include "Korvane.DataMigration.SQLiteToSQLiteDb.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.SQLite3.TinyParser.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.TextEncoding.h"

#include <QtCore/QIODevice>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUnit = "Korvane.DataMigration.SQLiteScriptToSQLite";

struct TWaitCursorScope
{
    // Tied to a scope so that a throwing script also ends the wait cursor.
    TWaitCursorScope() { BeginWaitCursor(); }
    ~TWaitCursorScope() { EndWaitCursor(); }
    TWaitCursorScope(const TWaitCursorScope&) = delete;
    TWaitCursorScope& operator=(const TWaitCursorScope&) = delete;
};

// The statements the connection's stream reader will hand out, counted
// without running them; the stream is put back where it was.
qint64 CountStatements(QIODevice& stream, const TEncoding& encoding)
{
    // Counting starts at the present position, which need not be the beginning.
    const qint64 start = stream.pos();
    TTextReader text(stream, encoding);
    TSQLStatementReader reader([&](QString& piece) { return text.Read(piece); });
    qint64 count = 0;
    QStringView statement;
    while (reader.Next(statement))
        count += HoldsStatement(statement) ? 1 : 0;
    // Without the way back the real run would start at the end of the stream and find nothing to
    // execute.
    if (!stream.seek(start))
        throw Exception(stream.errorString());
    return count;
}

} // namespace

// ---------------------------------------------------------------- options

TSQLiteScriptToSQLiteOptions::TSQLiteScriptToSQLiteOptions(QObject* parent) : TDataMigrationOptions(parent)
{
}

TSQLiteScriptToSQLiteOptions::~TSQLiteScriptToSQLiteOptions() = default;

void TSQLiteScriptToSQLiteOptions::SetEncoding(const TEncoding* value)
{
    // None clears the encoding, and Execute then refuses to run.
    FEncoding = value ? value->Clone() : nullptr;
}

// ---------------------------------------------------------------- service

TSQLiteScriptToSQLite::TSQLiteScriptToSQLite(QObject* parent)
    : TDataMigrationService(std::make_unique<TSQLiteScriptToSQLiteOptions>(), parent)
{
}

TSQLiteScriptToSQLite::~TSQLiteScriptToSQLite() = default;

TClass TSQLiteScriptToSQLite::SourceClass()
{
    return &QIODevice::staticMetaObject;
}

TClass TSQLiteScriptToSQLite::DestClass()
{
    return &TDLSQLiteDatabase::staticMetaObject;
}

TSQLiteScriptToSQLiteOptions* TSQLiteScriptToSQLite::Options() const
{
    return static_cast<TSQLiteScriptToSQLiteOptions*>(TDataMigrationService::Options());
}

QIODevice* TSQLiteScriptToSQLite::SourceStream() const
{
    return static_cast<QIODevice*>(Source());
}

void TSQLiteScriptToSQLite::SetSourceStream(QIODevice* value)
{
    SetSource(value);
}

TDLSQLiteDatabase* TSQLiteScriptToSQLite::DestDatabase() const
{
    return static_cast<TDLSQLiteDatabase*>(Dest());
}

void TSQLiteScriptToSQLite::SetDestDatabase(TDLSQLiteDatabase* value)
{
    SetDest(value);
}

void TSQLiteScriptToSQLite::InitGlobalOptions()
{
    Options()->SetUseTransaction(true);
}

void TSQLiteScriptToSQLite::ExecuteScriptSQL(const QString& SQL)
{
    DestDatabase()->Execute(SQL);
}

void TSQLiteScriptToSQLite::RunScript()
{
    FAborted = false;
    const TWaitCursorScope waitCursor;
    QIODevice& stream = *SourceStream();
    // A sequential device cannot be rewound after counting, so it takes the chunked way whatever
    // its size. With the default limit, 10485759 bytes still run whole and 10485760 run chunked.
    if (stream.isSequential() || stream.size() >= FWholeScriptLimit)
        RunScriptChunked();
    else
        RunScriptWhole();
}

void TSQLiteScriptToSQLite::RunScriptWhole()
{
    QIODevice& stream = *SourceStream();
    const TEncoding& encoding = *Options()->Encoding();
    // Must come before the run, as it reads the stream through and then rewinds it.
    const qint64 count = CountStatements(stream, encoding);
    TDLSQLiteDatabase::TScriptRun run;
    run.StrictDecoding = true;
    run.AfterStatement = [&](qint64, qint64 statementsRun) {
        DoProgress(int(statementsRun), int(count));
        DoCheckAbort(FAborted);
        return !FAborted;
    };
    DestDatabase()->Execute(stream, encoding, run);
}

void TSQLiteScriptToSQLite::RunScriptChunked()
{
    QIODevice& stream = *SourceStream();
    // Zero turns the progress reports off for a sequential device and keeps the division below
    // from dividing by zero.
    const qint64 size = stream.isSequential() ? 0 : stream.size();
    // No real position is -1, so the first one is reported too.
    qint64 reported = -1;
    TDLSQLiteDatabase::TScriptRun run;
    run.StrictDecoding = true;
    run.AfterStatement = [&](qint64, qint64) {
        // Told once per piece read, not for every statement of it.
        const qint64 position = stream.pos();
        if (size > 0 && position != reported) {
            reported = position;
            // At position 5,000,000 of 20,000,000 this gives 250. The added 1 can push the end
            // past the scale (size 100, position 100 gives 1010), hence the cap at 1000.
            DoProgress(int(qMin<qint64>((position + 1) * 1000 / size, 1000)), 1000);
        }
        DoCheckAbort(FAborted);
        return !FAborted;
    };
    DestDatabase()->Execute(stream, *Options()->Encoding(), run);
}

void TSQLiteScriptToSQLite::Execute()
{
    if (!Options()->Encoding() || !SourceStream() || !DestDatabase())
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), kUnit);
    // Cleared here as well as in RunScript, so the bracket sees no old abort before its work
    // begins.
    FAborted = false;
    TSQLiteDestinationBracket bracket(*this, *DestDatabase());
    bracket.ExecuteSQL = [&](const QString& sql) { ExecuteScriptSQL(sql); };
    bracket.Work = [&] { RunScript(); };
    bracket.Aborted = [&] { return FAborted; };
    bracket.Run(Options()->UseTransaction(), Options()->HideExceptions());
}
