/*
 * Turns change events into row counts in two stages that share FTasks. Events of the metadata list
 * add a database there or renew its time, and a repeating 100 ms check takes out the entries that
 * are due and walks their objects. Each object becomes a task on a background queue or is counted
 * on the spot; both ways end in OnRecordCount, the first through TaskFinished. FTasks holds bare
 * pointers, so its entries must go when the list drops a database or is itself replaced.
 */
#include "Korvane.RecordCounter.h"

#include "Korvane.MetadataList.h"
#include "Zel.Binding.Action.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.DatabaseExt.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.QueryQueue.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.System.Async.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

using namespace Qt::StringLiterals;

namespace {

// How long a count may hold the UI thread before it is given up.
constexpr qint64 kUiCountLimitMs = 250;

// Chains a time limit in front of the connection's progress handler for the
// life of one statement and puts the old handler back afterwards. Stopping
// through the progress callback ends only the statement that is stepping;
// an interrupt would also abort every other statement of the connection,
// such as an open result grid.
class TCountTimeLimit
{
public:
    explicit TCountTimeLimit(TDLSQLiteDatabase* Database)
        : FDatabase(Database)
        , FSaved(Database->OnProgress)
    {
        // FSaved already holds the old handler here, because the initialiser list runs before this
        // assignment replaces it.
        FTimer.start();
        Database->OnProgress = [this](QObject* Sender, bool& DoContinue) {
            // Past the limit the old handler is no longer asked, so it cannot let the statement go
            // on.
            if (FTimer.elapsed() >= kUiCountLimitMs) {
                DoContinue = false;
                return;
            }
            if (FSaved)
                FSaved(Sender, DoContinue);
        };
    }
    ~TCountTimeLimit() { FDatabase->OnProgress = FSaved; }
    // The installed handler captures this object's address, so a copy would restore the old
    // handler while the other object still relies on its own.
    TCountTimeLimit(const TCountTimeLimit&) = delete;
    TCountTimeLimit& operator=(const TCountTimeLimit&) = delete;

private:
    TDLSQLiteDatabase* FDatabase;
    TProgressEvent FSaved;
    QElapsedTimer FTimer;
};

// "select count(*) from " with schema and name each quoted: a name that
// looks like a keyword ("order") is never left bare.
QString CountSQL(const QString& ObjectName)
{
    QString schema, name;
    SplitQualifiedName(ObjectName, schema, name);
    return u"select count(*) from "_s + (schema.isEmpty() ? QuoteIdentifier(name) : QualifyName(schema, name));
}

QString QuotedName(const QString& ObjectName)
{
    QString schema, name;
    SplitQualifiedName(ObjectName, schema, name);
    return schema.isEmpty() ? QuoteIdentifier(name) : QualifyName(schema, name);
}

// Carries copies of the alias and the listed object name, so TaskFinished can report without
// touching a metadata object that may be gone by then. SQLObjectName, when given, replaces the
// name in the SQL only.
class TRecordCountTask : public TQueryTask
{
public:
    TRecordCountTask(const QString& AliasName, const QString& ObjectName, TNotifyEvent OnTerminate,
                     const QString& SQLObjectName)
        : TQueryTask(CountSQL(SQLObjectName.isEmpty() ? ObjectName : SQLObjectName), std::move(OnTerminate)),
          AliasName(AliasName), ObjectName(ObjectName)
    {
    }
    const QString AliasName;
    const QString ObjectName;
};

// Event of the list, then the method of this class that handles it. Both are bound by name, so the
// compiler does not notice when a handler is renamed and this table is not.
const QString kBoundEvents[][2] = {{u"AfterRefresh"_s, u"MetadataAfterRefresh"_s},
                                   {u"AfterExecute"_s, u"MetadataAfterExecute"_s},
                                   {u"OnChange"_s, u"MetadataChange"_s}};

} // namespace

TRecordCounter::TRecordCounter(QObject* parent) : QObject(parent), FAsync(CreateAsync())
{
    FAsync->DoEvery([this] {
        try {
            Check();
        } catch (...) {
            // the next change schedules the database again
        }
        return true;
    }, 100);
}

TRecordCounter::~TRecordCounter()
{
    // The repeating check captures this object, so it goes first; then the list is unbound and the
    // file queues are stopped.
    FAsync.reset();
    SetMetadataList(nullptr);
    for (auto& [file, queue] : FFileQueues)
        queue->Stop();
}

void TRecordCounter::SetMetadataList(TMetadataList* value)
{
    if (value == FMetadataList)
        return;
    const auto observer = TZelCollectionNotifyEvent::Of<&TRecordCounter::ListChanged>(this);
    if (FMetadataList) {
        for (const auto& e : kBoundEvents)
            ActionBinding().Remove(FMetadataList, e[0], this, e[1]);
        FMetadataList->TZelObjectListBase::RemoveObserver(observer);
    }
    FMetadataList = value;
    // The waiting entries point into the list just left and must not reach the next Check.
    FTasks.clear();
    if (!FMetadataList)
        return;
    for (const auto& e : kBoundEvents)
        ActionBinding().Add(FMetadataList, e[0], this, e[1]);
    FMetadataList->TZelObjectListBase::AddObserver(observer);
    ScheduleAll();
}

// Switching off leaves waiting entries in place: CountMetadata drops them uncounted when they fall
// due. Switching on schedules every database afresh, since changes in between were not recorded.
void TRecordCounter::SetEnabled(bool value)
{
    if (FEnabled == value)
        return;
    FEnabled = value;
    if (value)
        ScheduleAll();
}

void TRecordCounter::ScheduleAll()
{
    if (!FMetadataList)
        return;
    for (qsizetype i = 0; i < FMetadataList->Count(); ++i)
        ScheduleMetadata(FMetadataList->Items(i));
}

// Null is allowed, as the handlers pass on failed casts and lookups. A database has at most one
// entry, and a further change only renews its time: changes at 0, 400 and 900 ms give one count,
// after 1900 ms.
void TRecordCounter::ScheduleMetadata(TDLSQLiteMetadata* Metadata)
{
    if (!FEnabled || !Metadata || !Metadata->Database())
        return;
    for (auto it = FTasks.rbegin(); it != FTasks.rend(); ++it)
        if (it->Metadata == Metadata) {
            it->LastModified = QDateTime::currentDateTime();
            return;
        }
    FTasks.push_back({Metadata, QDateTime::currentDateTime()});
}

// Compares addresses only and never reads through the pointer, so the object may already be on its
// way out.
void TRecordCounter::RemoveTasks(const QObject* Metadata)
{
    std::erase_if(FTasks, [&](const TMetadataTask& t) { return t.Metadata == Metadata; });
}

void TRecordCounter::MetadataChange(QObject* Sender)
{
    ScheduleMetadata(qobject_cast<TDLSQLiteMetadata*>(Sender));
}

void TRecordCounter::MetadataAfterRefresh(QObject* Sender)
{
    ScheduleMetadata(qobject_cast<TDLSQLiteMetadata*>(Sender));
}

void TRecordCounter::MetadataAfterExecute(QObject* Sender, const QString& SQL)
{
    auto* connection = qobject_cast<TDLSQLiteDatabase*>(Sender);
    if (!connection || !FMetadataList)
        return;
    // Statements that change rows or end a transaction; a schema change is
    // counted through the refresh it causes.
    switch (TSQLiteParser::GetParser(SQL)->GetMainSQLCommand()) {
    // A WITH can head an INSERT, UPDATE or DELETE. COMMIT matters because other connections see
    // the rows only from then on, ROLLBACK because a count made inside the transaction no longer
    // holds.
    case scUnknown: case scAnalyze: case scCommit: case scDelete: case scEnd: case scExplain:
    case scInsert: case scRelease: case scRollback: case scUpdate: case scWith:
        ScheduleMetadata(FMetadataList->FindAlias(connection->AliasName()));
        break;
    default:
        break;
    }
}

void TRecordCounter::ListChanged(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    if ((Action == vnRemoved || Action == vnExtracted) && Item)
        RemoveTasks(Item);
}

void TRecordCounter::Check()
{
    const QDateTime now = QDateTime::currentDateTime();
    for (qsizetype i = qsizetype(FTasks.size()) - 1; i >= 0; --i) {
        // Counting can run outside code that shortens FTasks, so the index is tested again on each
        // pass. An entry exactly 1000 ms old still waits; one changed after now was taken gives a
        // negative age and waits too.
        if (i >= qsizetype(FTasks.size()) || FTasks[i].LastModified.msecsTo(now) <= 1000)
            continue;
        TDLSQLiteMetadata* metadata = FTasks[i].Metadata;
        // Removed before counting, so a change that arrives meanwhile makes a new entry instead of
        // renewing one about to be erased.
        FTasks.erase(FTasks.begin() + i);
        try {
            CountMetadata(metadata);
        } catch (...) {
            // ends this database's run until its next change
        }
    }
    if (FMetadataList)
        PruneFileQueues();
}

// An exception from one object skips the remaining ones, but tasks already queued still run. Views
// pass false, which keeps those of attached schemas off the file queues.
void TRecordCounter::CountMetadata(TDLSQLiteMetadata* Metadata)
{
    if (!FEnabled || !Metadata->Database())
        return;
    for (TBaseTableInfo* t : *Metadata->Tables())
        CountObject(Metadata, t->GetName(), true);
    for (TBaseViewInfo* v : *Metadata->Views())
        CountObject(Metadata, v->GetName(), false);
    for (TSQLiteVirtualTableInfo* v : *Metadata->GetVirtualTables())
        CountObject(Metadata, v->GetName(), true);
}

void TRecordCounter::CountObject(TDLSQLiteMetadata* Metadata, const QString& ObjectName, bool FileRouteAllowed)
{
    TDLSQLiteDatabase* db = Metadata->Database();
    QString schema, name;
    SplitQualifiedName(ObjectName, schema, name);
    const TNotifyEvent finished = TNotifyEvent::Of<&TRecordCounter::TaskFinished>(this);
    if (!db->InTransaction()) {
        // A name without a schema is treated as one of main. If the connection is not a
        // TDLSQLiteDatabaseExt, control falls through to the direct count below.
        if (schema.isEmpty() || schema.compare(u"main"_s, Qt::CaseInsensitive) == 0) {
            if (auto* ext = qobject_cast<TDLSQLiteDatabaseExt*>(db)) {
                ext->RunAsyncTask(new TRecordCountTask(Metadata->AliasName(), ObjectName, finished, QString()));
                return;
            }
        } else if (FileRouteAllowed) {
            const QString file = FindAttachedFile(db, schema);
            if (!file.isEmpty()) {
                // The queue opens the attached file itself, so the schema name means nothing
                // there: for "aux1.orders" the SQL counts orders, while the result is reported as
                // "aux1.orders".
                GetFileQueue(db, file, db->GetEncryptionKeys(schema))
                    ->AddTask(new TRecordCountTask(Metadata->AliasName(), ObjectName, finished, name));
                return;
            }
        }
    }
    // The user's own connection: uncommitted rows count too. An error, or a
    // count cut off after the time limit, ends the database's run and leaves
    // the count unknown.
    const TCountTimeLimit limit(db);
    const QString answer = db->GetStringValue(u"select count(*) from (select * from %1)"_s.arg(QuotedName(ObjectName)));
    // An empty answer fails the conversion, so it is not reported as 0 rows.
    bool ok = false;
    const qint64 count = answer.toLongLong(&ok);
    if (ok && OnRecordCount)
        OnRecordCount(this, Metadata->AliasName(), ObjectName, count);
}

// Entries read "name=path" and are cut at the first "=", so "aux1=/data/a=b.db" gives
// "/data/a=b.db". An empty result, for a schema without a file or a file that does not exist,
// sends the caller to the direct count.
QString TRecordCounter::FindAttachedFile(TDLSQLiteDatabase* Database, const QString& Schema) const
{
    QStringList databases;
    Database->GetDatabases(databases);
    for (const QString& entry : databases) {
        const qsizetype eq = entry.indexOf(u'=');
        if (eq > 0 && entry.left(eq).compare(Schema, Qt::CaseInsensitive) == 0) {
            const QString file = entry.mid(eq + 1);
            return !file.isEmpty() && QFileInfo::exists(file) ? file : QString();
        }
    }
    return QString();
}

// Driver, path and key are used only when the queue is created; later calls for the same file get
// the existing one. FFileQueues keeps ownership, and the pointer is good until the queue is
// pruned.
TQueryQueue* TRecordCounter::GetFileQueue(TDLSQLiteDatabase* Database, const QString& FileName, const QByteArray& Key)
{
    const QString id = SQLiteFileIdentity(FileName);
    auto it = FFileQueues.find(id);
    if (it == FFileQueues.end()) {
        auto queue = std::make_unique<TQueryQueue>(Database->SQLite3Driver(), FileName, Key);
        queue->Start();
        it = FFileQueues.emplace(id, std::move(queue)).first;
    }
    return it->second.get();
}

// Needs a metadata list, which Check tests first. All files in use are gathered before any queue
// is stopped, so an exception while asking a database leaves every queue running.
void TRecordCounter::PruneFileQueues()
{
    if (FFileQueues.empty())
        return;
    QSet<QString> files;
    for (qsizetype i = 0; i < FMetadataList->Count(); ++i) {
        TDLSQLiteDatabase* db = FMetadataList->Items(i)->Database();
        if (!db)
            continue;
        QStringList databases;
        db->GetDatabases(databases);
        for (const QString& entry : databases) {
            // Without a "=" indexOf gives -1, and the whole entry is taken as the path.
            const QString file = entry.mid(entry.indexOf(u'=') + 1);
            if (!file.isEmpty())
                files.insert(SQLiteFileIdentity(file));
        }
    }
    for (auto it = FFileQueues.begin(); it != FFileQueues.end();) {
        if (files.contains(it->first)) {
            ++it;
            continue;
        }
        it->second->Stop();
        it = FFileQueues.erase(it);
    }
}

void TRecordCounter::TaskFinished(QObject* Sender)
{
    // TRecordCountTask has no Q_OBJECT, so qobject_cast would not do here. A null result means no
    // count was obtained, and nothing is reported rather than 0.
    auto* task = dynamic_cast<TRecordCountTask*>(Sender);
    if (!task || task->Result().isNull() || !OnRecordCount)
        return;
    OnRecordCount(this, task->AliasName, task->ObjectName, task->Result().toLongLong());
}
