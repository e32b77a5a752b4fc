/*
 * Rebuilds a damaged database by having the engine's recover extension read it and hand back SQL,
 * which is run one statement at a time on a new database. SQLiteRecover chooses the target and the
 * ending, RecoverFile opens both databases, and RunExtension steps the extension, whose texts
 * arrive through StatementCallback in HandleStatement. A failed statement is only counted and the
 * run goes on; an error of the extension fills FErrorMessage, and a stop asked for by Callback
 * sets FAborted. An in-place run goes on to replace the source only when neither is set.
 */
#include "Zel.SQLite3.Recover.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Rebuild.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QScopeGuard>

using namespace Qt::StringLiterals;

namespace {

bool StartsWithNoCase(QStringView text, QStringView prefix)
{
    return text.left(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

QStringView LeftTrimmed(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i);
}

} // namespace

TSQLiteRecover::TSQLiteRecover() = default;
TSQLiteRecover::~TSQLiteRecover() = default;

const QStringList& TSQLiteRecover::AllowedPragmas()
{
    // What the extension sets on its output, and the engine's own foreign_keys.
    static const QStringList pragmas = {u"encoding"_s, u"page_size"_s, u"auto_vacuum"_s, u"user_version"_s,
        u"application_id"_s, u"writable_schema"_s, u"foreign_keys"_s};
    return pragmas;
}

void TSQLiteRecover::Log(const QString& Text)
{
    // An ordinary line ends the series of progress texts, so the next LogProgress adds a new
    // placeholder instead of overwriting this line.
    FProgressPending = false;
    bool doContinue = true;
    if (Callback)
        Callback(Text, doContinue);
    // Once set, the flag stays for the rest of the run, even if a later call of Callback leaves
    // doContinue true.
    if (!doContinue && !FAborted)
        FAborted = true;
}

void TSQLiteRecover::LogProgress(const QString& Text)
{
    if (!FProgressPending)
        Log(u" "_s);
    Log(u"\b"_s + Text);
    // Set last, because both calls of Log above clear it.
    FProgressPending = true;
}

void TSQLiteRecover::SQLiteRecover(TSQLite3Driver* SQLite3Driver, const QString& SourceFileName,
    const QString& DestFileName, const QByteArray& EncryptionKey, bool InPlace)
{
    FAborted = false;
    FLeftCopyName.clear();
    FSQLite3Driver = SQLite3Driver;
    if (!FSQLite3Driver || !FSQLite3Driver->sqlite3drv_supports_recover())
        throw Exception(LoadResString(u"This SQLite library was built without the recover extension."_s));
    if (!InPlace) {
        RecoverFile(SourceFileName, DestFileName, EncryptionKey);
        // After an error the "Error: " line is the last.
        if (FErrorMessage.isEmpty())
            WriteFinalStatus();
        return;
    }
    // The copy is made in the source's own folder: for a.db it is a.db.recovered, or
    // a.db.recovered_1 when the first name is taken.
    const QString temporary = FirstFreeDatabaseName(SourceFileName + u".recovered"_s);
    RecoverFile(SourceFileName, temporary, EncryptionKey);
    // FFailed is not tested here: a run with failed statements still replaces the source, but
    // ReplaceSource then keeps the backup.
    if (FAborted || !FErrorMessage.isEmpty()) {
        Log(FAborted ? LoadResString(u"Recovery was stopped, so the database has been left as it was."_s)
                     : LoadResString(u"Recovery failed, so the database has been left as it was."_s));
        Log(LoadResString(u"What could be recovered has been saved to "_s) + temporary);
        FLeftCopyName = temporary;
        return;
    }
    ReplaceSource(SourceFileName, temporary);
}

void TSQLiteRecover::ReplaceSource(const QString& Source, const QString& Temporary)
{
    const TReplaceTexts texts{LoadResString(u"The recovered database has been saved to "_s),
        LoadResString(u"Error renaming recovered database."_s)};
    const bool done = ReplaceSourceWithCopy(Source, Temporary, FFailed > 0, texts,
        [this](const QString& line) { Log(line); },
        [this] {
            if (BeforeRecover)
                BeforeRecover(this);
        },
        [this] {
            if (AfterRecover)
                AfterRecover(this);
        },
        FLeftCopyName);
    // When the result is false no closing status is written here, so the last line logged before
    // it stands.
    if (done)
        WriteFinalStatus();
}

void TSQLiteRecover::WriteFinalStatus()
{
    if (FAborted)
        Log(LoadResString(u"Recovery aborted!"_s));
    else if (FFailed > 0)
        Log(LoadResString(u"Recovery finished with problems: %d statement(s) failed."_s, {QString::number(FFailed)}));
    else
        Log(LoadResString(u"Recovery successful!"_s));
}

void TSQLiteRecover::RecoverFile(const QString& Source, const QString& Dest, const QByteArray& Key)
{
    FDest.reset();
    FStatements = 0;
    FFailed = 0;
    FAlreadyThere = 0;
    FProgressPending = false;
    FErrorMessage.clear();
    auto source = std::make_unique<TRebuildSource>(*FSQLite3Driver, Source, Key, true);
    // Closes the new database and then the source on every way out, so neither is still open when
    // ReplaceSource moves the files. An exception from the closing is swallowed, as one leaving a
    // scope guard would end the program.
    const auto release = qScopeGuard([&] {
        try {
            FDest.reset();
        } catch (...) {
        }
        source.reset();
    });
    // Page size and encoding must be settled before a database has content, so they are read ahead
    // of CreateDatabase. These defaults serve a source too damaged to answer: if page_size raises,
    // autoVacuum keeps the value just read, while 4096 and UTF-8 stand.
    int autoVacuum = 0;
    int pageSize = 4096;
    QString encoding = u"UTF-8"_s;
    try {
        autoVacuum = QueryFirstColumn(*FSQLite3Driver, source->Handle(), u"pragma auto_vacuum"_s).value(0).toInt();
        pageSize = QueryFirstColumn(*FSQLite3Driver, source->Handle(), u"pragma page_size"_s).value(0).toInt();
        encoding = QueryFirstColumn(*FSQLite3Driver, source->Handle(), u"pragma encoding"_s).value(0);
    } catch (const Exception&) {
    }
    FDest = std::make_unique<TDLSQLiteDatabase>();
    // Written only by this call on the caller's thread (the recovery's
    // statements arrive through a callback of the same thread) and closed
    // before it returns.
    FDest->SetSerialized(false);
    FDest->SetSQLite3Driver(FSQLite3Driver);
    FDest->SetFileName(Dest);
    Log(LoadResString(u"Creating database "_s) + Dest);
    FDest->CreateDatabase(autoVacuum, pageSize, encoding, Key);
    FDest->Execute(u"PRAGMA foreign_keys = off"_s);
    // The extension writes a virtual table's schema row itself (under
    // writable_schema), which the defensive mode would ignore.
    FSQLite3Driver->sqlite3_db_config(FDest->Handle(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
    // Counting costs an extra pass over the source's tables, so it is done only when someone takes
    // the total.
    if (OnTotal)
        CountRows(source->Handle());
    RunExtension(source->Handle(), Source);
    char* error = nullptr;
    // A run that stopped midway can leave its transaction open, and the commit keeps what was
    // recovered so far. With no transaction open it merely fails, and that message is freed and
    // ignored.
    FSQLite3Driver->sqlite3_exec(FDest->Handle(), "COMMIT", nullptr, nullptr, &error);
    if (error)
        FSQLite3Driver->sqlite3_free(error);
    if (FAlreadyThere < 1)
        Log(LoadResString(u"Statements executed: %d, failed: %d"_s,
            {QString::number(FStatements), QString::number(FFailed)}));
    else
        Log(LoadResString(u"Statements executed: %d, failed: %d, already in the new database: %d"_s,
            {QString::number(FStatements), QString::number(FFailed), QString::number(FAlreadyThere)}));
    if (!FErrorMessage.isEmpty())
        Log(LoadResString(u"Error: "_s) + FErrorMessage);
}

void TSQLiteRecover::CountRows(sqlite3* Source)
{
    qint64 total = 0;
    // A stop during the count, or table names that cannot be read, means OnTotal is not called;
    // the recovery itself does not depend on the total.
    if (CountSourceRows(*FSQLite3Driver, Source, LoadResString(u"Counting rows"_s), {},
            [this](const QString& line) { Log(line); }, [this] { return FAborted; }, total))
        OnTotal(total);
}

void TSQLiteRecover::RunExtension(sqlite3* Source, const QString& SourceName)
{
    TSQLite3Driver& drv = *FSQLite3Driver;
    drv.sqlite3drv_suspend_auto_extensions();
    // Declared before the finish guard and so run after it: auto extensions stay suspended until
    // the recover handle is gone.
    const auto resume = qScopeGuard([&] { drv.sqlite3drv_resume_auto_extensions(); });
    sqlite3_recover* recover = drv.sqlite3_recover_init_sql(Source, "main", &StatementCallback, this);
    if (!recover)
        throw Exception(LoadResString(u"Could not start recovery."_s));
    bool finished = false;
    // Frees the handle when an exception, such as one from Callback through Log, leaves before the
    // explicit finish below. The flag prevents a second finish on a freed handle.
    const auto finish = qScopeGuard([&] {
        if (!finished)
            drv.sqlite3_recover_finish(recover);
    });
    const QByteArray lostAndFound = LostAndFound.toUtf8();
    // Without a table name orphaned pages are not written out. The freelist option only widens the
    // search for such pages, so it is set only together with the name.
    if (!LostAndFound.isEmpty()) {
        drv.sqlite3_recover_config(recover, kRecoverLostAndFound, const_cast<char*>(lostAndFound.constData()));
        Log(LoadResString(u"Orphaned pages will be written to "_s) + LostAndFound);
        int freelist = FreelistCorrupt ? 1 : 0;
        drv.sqlite3_recover_config(recover, kRecoverFreelistCorrupt, &freelist);
    }
    int rowids = RecoverRowIDs ? 1 : 0;
    drv.sqlite3_recover_config(recover, kRecoverRowIDs, &rowids);
    Log(LoadResString(u"Recovering "_s) + SourceName);
    // One step may deliver several statements or none. The loop ends on SQLITE_DONE as well as on
    // an error, so the error code is asked for afterwards; a stop during the row count skips the
    // loop altogether.
    while (!FAborted && drv.sqlite3_recover_step(recover) == SQLITE_OK) {
    }
    // After a stop the code may only reflect the SQLITE_ABORT that HandleStatement returned, so it
    // is not reported as an error. The message is copied here because finishing the handle frees
    // it.
    if (!FAborted && drv.sqlite3_recover_errcode(recover) != SQLITE_OK) {
        const char* message = drv.sqlite3_recover_errmsg(recover);
        FErrorMessage = QString::fromUtf8(message ? message : "");
        if (FErrorMessage.isEmpty())
            FErrorMessage = drv.sqlite3drv_get_error_msg(nullptr, drv.sqlite3_recover_errcode(recover));
    }
    finished = true;
    drv.sqlite3_recover_finish(recover);
}

int TSQLiteRecover::StatementCallback(void* Context, const char* Text)
{
    return static_cast<TSQLiteRecover*>(Context)->HandleStatement(Text);
}

int TSQLiteRecover::HandleStatement(const char* Text)
{
    if (FAborted)
        return SQLITE_ABORT;
    try {
        // Counted before it runs, so the total includes failures and objects already there: 10
        // statements of which 2 fail are logged as executed: 10, failed: 2.
        ++FStatements;
        if (FStatements % kProgressStep == 0 && OnProgress)
            OnProgress(FStatements);
        const QString text = QString::fromUtf8(Text ? Text : "");
        const bool isCreate = StartsWithNoCase(LeftTrimmed(text), u"CREATE ");
        try {
            ExecuteOneStatement(*FSQLite3Driver, FDest->Handle(), text, AllowedPragmas(),
                [this](const QString& pragma) { FDest->Execute(pragma); });
            if (isCreate)
                Log(SingleLineText(text));
        } catch (const Exception& e) {
            // Recognised by the message text, and for CREATE only. Such an object is kept out of
            // FFailed, so by itself it neither makes the final status report problems nor keeps
            // the backup.
            if (isCreate && e.Message().contains(u" already exists"_s)) {
                ++FAlreadyThere;
                if (FAlreadyThere <= kListedLimit)
                    Log(SingleLineText(text) + LoadResString(u"  -- already in the new database, left as it is"_s));
                if (FAlreadyThere == kListedLimit)
                    Log(LoadResString(u"Further objects already present are counted but not listed."_s));
            } else {
                ++FFailed;
                if (FFailed <= kListedLimit)
                    Log(e.Message());
                // The note follows the last listed error and appears once, since FFailed passes
                // the limit a single time; the counting continues.
                if (FFailed == kListedLimit)
                    Log(LoadResString(u"Further errors are counted but not listed."_s));
            }
        }
        // Successful statements other than CREATE log nothing, so during a long series of them
        // this line is where Callback gets its chance to stop the run.
        if (FStatements % kProgressStep == 0)
            LogProgress(LoadResString(u"Statements executed: %d"_s, {QString::number(FStatements)}));
        return FAborted ? SQLITE_ABORT : SQLITE_OK;
    } catch (...) {
        // Nothing may leave through the library's frames.
        return SQLITE_ABORT;
    }
}
