/*
 * Adds to a plain SQLite connection a list of its extensions, a pool of background query workers
 * and watchers on its database files. Connecting empties the list, opens through the base class,
 * then records the automatic extensions and starts the watchers, while OpenDatabase asks for the
 * pool. Executed statements come back through DoAfterExecute, where ATTACH and DETACH rebuild the
 * watchers and a SELECT can add extensions. Disconnecting drops watchers, pool and list before the
 * base class closes.
 */
#include "Zel.SQLite3.DatabaseExt.h"

#include "Zel.DbCommon.TypeMappingExt.h"
#include "Zel.FileNotification.h"
#include "Zel.SQLite3.Driver.Hack.Extensions.h"
#include "Zel.SQLite3.Extensions.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.QueryQueue.h"
#include "Zel.System.Async.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Logging.h"

#include <QtCore/QFileInfo>

using namespace Qt::StringLiterals;

TDLSQLiteDatabaseExt::TDLSQLiteDatabaseExt(QObject* parent)
    : TDLSQLiteDatabase(parent), FExtensions(new TExtensionList(this)), FAsync(CreateAsync())
{
}

TDLSQLiteDatabaseExt::~TDLSQLiteDatabaseExt()
{
    try {
        // An exception leaving a destructor would end the program, so a failed disconnect is
        // logged and the cleanup below still runs.
        SetConnected(false);
    } catch (...) {
        TLogging::Log(u"disconnect failed while destroying the connection"_s);
    }
    // Reset before the watchers go: DatabaseFileChanged tests this pointer, so a change reported
    // from here on queues no check on a dying object. The two calls after it find nothing left to
    // do if DoDisconnect got that far.
    FAsync.reset();
    StopFileWatchers();
    FinalizeQueryQueue();
}

void TDLSQLiteDatabaseExt::SetTypeMappingsExt(TDLTypeMappingsExt* value)
{
    if (!value)
        return;
    TDLTypeMappings mappings;
    value->AssignTo(mappings);
    SetTypeMappings(mappings);
}

// ---------------------------------------------------------------- open and close

void TDLSQLiteDatabaseExt::DoConnect()
{
    // Connecting twice must stop here, or the Clear below would empty a list describing extensions
    // that are still loaded.
    if (Connected())
        return;
    FExtensions->Clear();
    TDLSQLiteDatabase::DoConnect();
    AddAutoExtensions();
    StartFileWatchers();
}

void TDLSQLiteDatabaseExt::OpenDatabase(bool create)
{
    TDLSQLiteDatabase::OpenDatabase(create);
    InitializeQueryQueue();
}

void TDLSQLiteDatabaseExt::DoDisconnect()
{
    StopFileWatchers();
    FinalizeQueryQueue();
    FExtensions->Clear();
    TDLSQLiteDatabase::DoDisconnect();
}

void TDLSQLiteDatabaseExt::DoAfterExecute(const QString& sql)
{
    TDLSQLiteDatabase::DoAfterExecute(sql);
    // ATTACH and DETACH change the set of schemas, and with it the files to watch.
    switch (ExecutedSQLCommand(sql)) {
    case scAttach:
    case scDetach:
        StartFileWatchers();
        break;
    case scSelect:
        // A cheap text test that spares ordinary SELECTs the parser. The lower-cased copy lets
        // LOAD_EXTENSION match too.
        if (sql.toLower().contains(u"load_extension"_s))
            RecordLoadedExtensions(sql);
        break;
    default:
        break;
    }
}

void TDLSQLiteDatabaseExt::SetEncryptionKeys(const QString& databaseName, const QByteArray& value)
{
    // Compared before the base call, which replaces the old key. Workers receive their key when
    // they are created, so a changed key needs a new pool.
    const bool changed = GetEncryptionKeys(databaseName) != value;
    TDLSQLiteDatabase::SetEncryptionKeys(databaseName, value);
    if (changed && Connected())
        InitializeQueryQueue();
}

// ---------------------------------------------------------------- extensions

void TDLSQLiteDatabaseExt::LoadExtension(const QString& FileName, const QString& EntryPoint)
{
    if (FExtensions->Find(FileName, EntryPoint))
        return;
    CheckConnected();
    char* message = nullptr;
    // Kept in a variable so that the bytes outlive the call below. An empty entry point is passed
    // as null, which lets SQLite choose its default one.
    const QByteArray entry = EntryPoint.toUtf8();
    const int rc = SQLite3Driver()->sqlite3_load_extension(Handle(), FileName.toUtf8().constData(),
        EntryPoint.isEmpty() ? nullptr : entry.constData(), &message);
    // The message is memory from SQLite: it is copied, then given back with sqlite3_free before
    // the throw, so the failure path does not leak it.
    const QString text = message ? QString::fromUtf8(message) : QString();
    if (message)
        SQLite3Driver()->sqlite3_free(message);
    if (rc != SQLITE_OK)
        throw Exception(text);
    RememberExtension(FileName, EntryPoint, false);
}

void TDLSQLiteDatabaseExt::RememberExtension(const QString& FileName, const QString& EntryPoint, bool Auto)
{
    auto* item = new TSQLiteExtension;
    item->SetFileName(FileName);
    item->SetEntryPoint(EntryPoint);
    item->SetAuto(Auto);
    // A negative result means the list did not take the item, so it is deleted here; otherwise the
    // list keeps it.
    if (FExtensions->Add(item) < 0)
        delete item;
    DoLoadExtension();
}

void TDLSQLiteDatabaseExt::RecordLoadedExtensions(const QString& SQL)
{
    // A temporary list for the parser's findings. RememberExtension builds its own items from the
    // names, so nothing recorded depends on this list.
    TExtensionList found;
    TSQLiteParser::GetParser(SQL)->GetExtensionInfo(found);
    for (const TSQLiteExtension* item : found)
        if (!item->FileName().isEmpty())
            RememberExtension(item->FileName(), item->EntryPoint(), false);
}

void TDLSQLiteDatabaseExt::AddAutoExtensions()
{
    // Gives null for a driver of another class, and then there are no automatic extensions to
    // record.
    const auto* driver = dynamic_cast<const TSQLite3DriverHackExtensions*>(SQLite3Driver());
    if (!driver)
        return;
    for (const TSQLiteExtension* item : driver->AutoExtensions())
        RememberExtension(item->FileName(), item->EntryPoint(), true);
}

// ---------------------------------------------------------------- background queries

void TDLSQLiteDatabaseExt::InitializeQueryQueue()
{
    if (!Connected())
        return;
    // The old pool goes first, so old and new workers do not run side by side.
    FinalizeQueryQueue();
    FThreadPool = std::make_unique<TThreadPool>();
    ++FQueueGeneration;
    // A database without a file on disk keeps a pool with no threads. RunAsyncTask then sees a
    // count of 0 instead of building a new pool for each task.
    if (!IsFileDatabase(FileName()) || !QFileInfo(FileName()).isFile())
        return;
    const QByteArray key = GetEncryptionKeys(u"main"_s);
    for (int i = 0; i < kQueryThreads; ++i) {
        auto queue = std::make_unique<TQueryQueue>(SQLite3Driver(), FileName(), key);
        queue->Start();
        FThreadPool->AddQueue(queue.release());
    }
}

void TDLSQLiteDatabaseExt::FinalizeQueryQueue()
{
    // Out of the field first: a completion handler run while it goes finds no pool.
    std::unique_ptr<TThreadPool> pool = std::move(FThreadPool);
}

void TDLSQLiteDatabaseExt::RunAsyncTask(TBaseQueryTask* Task, bool HighPriority)
{
    // Owned from the first line, so each early return frees the task; release hands it over only
    // at AddTask.
    std::unique_ptr<TBaseQueryTask> task(Task);
    if (!task || !Connected())
        return;
    if (!FThreadPool)
        InitializeQueryQueue();
    if (!FThreadPool || FThreadPool->GetThreadCount() == 0)
        return;
    FThreadPool->AddTask(task.release(), HighPriority);
}

int TDLSQLiteDatabaseExt::QueryThreadCount() const
{
    return FThreadPool ? FThreadPool->GetThreadCount() : 0;
}

// ---------------------------------------------------------------- file watchers

void TDLSQLiteDatabaseExt::StartFileWatchers()
{
    StopFileWatchers();
    QStringList schemas;
    GetDatabases(schemas);
    for (const QString& entry : std::as_const(schemas)) {
        // An entry has the form name=path. Section 1 onwards keeps later equals signs:
        // main=/d/a=b.db gives /d/a=b.db, and an entry with nothing after the sign is skipped.
        const QString file = entry.section(u'=', 1);
        if (file.isEmpty() || !QFileInfo(file).isFile())
            continue;
        auto watcher = std::make_unique<TZelFileNotification>();
        watcher->SetFileName(file);
        // The handler is set before the watcher is enabled, so the first change already finds it.
        watcher->OnChanged = TNotifyEvent::Of<&TDLSQLiteDatabaseExt::DatabaseFileChanged>(this);
        watcher->SetEnabled(true);
        FFileNotifications.push_back(std::move(watcher));
    }
}

void TDLSQLiteDatabaseExt::StopFileWatchers()
{
    // Each watcher stops its thread as it goes.
    FFileNotifications.clear();
}

QStringList TDLSQLiteDatabaseExt::WatchedFiles() const
{
    QStringList files;
    for (const auto& watcher : FFileNotifications)
        files.append(watcher->FileName());
    return files;
}

void TDLSQLiteDatabaseExt::DatabaseFileChanged(QObject*)
{
    if (FAsync)
        FAsync->DoAfter(TThreadMethod(this, &TDLSQLiteDatabaseExt::CheckForChanges), kChangeCheckDelay, toIfNotQueued);
}

ZEL_REGISTER_CLASS(TDLSQLiteDatabaseExt)
