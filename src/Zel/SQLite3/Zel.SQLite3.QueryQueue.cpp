#include "Zel.SQLite3.QueryQueue.h"

#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.LockWatch.h"
#include "Zel.SQLite3.SQLClasses.h"

#include <QtCore/QFileInfo>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

TQueryQueue::TQueryQueue(TSQLite3Driver* SQLite3Driver, const QString& DBFileName, const QByteArray& EncryptionKey)
    : FDBFileName(DBFileName), FEncryptionKey(EncryptionKey), FSQLite3Driver(SQLite3Driver)
{
}

TQueryQueue::~TQueryQueue()
{
    // The worker's stop hook belongs to this class: end it while it exists.
    Stop();
}

void TQueryQueue::DoThreadStart()
{
    TThreadQueue::DoThreadStart();
    FDB = nullptr;
    if (!FSQLite3Driver || !FSQLite3Driver->sqlite3_open_v2)
        return;
    // A failed open leaves a handle that answers every statement with an error: the tasks get Null.
    // Only this queue's thread ever calls on the handle, from open to close: the engine's mutex has nothing to guard.
    FSQLite3Driver->sqlite3_open_v2(FDBFileName.toUtf8().constData(), &FDB,
        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (FDB && !FEncryptionKey.isEmpty()) {
        if (FSQLite3Driver->sqlite3_key)
            FSQLite3Driver->sqlite3_key(FDB, FEncryptionKey.constData(), int(FEncryptionKey.size()));
        else if (FSQLite3Driver->sqlite3_key_v2)
            FSQLite3Driver->sqlite3_key_v2(FDB, "main", FEncryptionKey.constData(), int(FEncryptionKey.size()));
    }
}

void TQueryQueue::DoThreadStop()
{
    if (FDB) {
        try {
            FSQLite3Driver->sqlite3_close(FDB);
        } catch (...) {
        }
        FDB = nullptr;
    }
    TThreadQueue::DoThreadStop();
}

TBaseQueryTask::TBaseQueryTask(const QString& SQL, TNotifyEvent OnTerminate)
    : TThreadTask(std::move(OnTerminate)), FSQL(SQL)
{
}

TQueryQueue* TBaseQueryTask::QueryQueue() const
{
    return dynamic_cast<TQueryQueue*>(Queue());
}

sqlite3* TBaseQueryTask::QueueHandle() const
{
    const TQueryQueue* queue = QueryQueue();
    return queue ? queue->Handle() : nullptr;
}

TSQLite3Driver* TBaseQueryTask::QueueDriver() const
{
    const TQueryQueue* queue = QueryQueue();
    return queue ? queue->Driver() : nullptr;
}

QString TBaseQueryTask::QueueFileName() const
{
    const TQueryQueue* queue = QueryQueue();
    return queue ? QFileInfo(queue->DBFileName()).fileName() : QString();
}

TQueryTask::TQueryTask(const QString& SQL, TNotifyEvent OnTerminate) : TBaseQueryTask(SQL, std::move(OnTerminate)) {}

void TQueryTask::Run()
{
    sqlite3* db = QueueHandle();
    const TSQLite3Driver* drv = QueueDriver();
    if (!db || !drv)
        return;
    const TQueryQueue* queue = QueryQueue();
    struct THold
    {
        int Token;
        ~THold() { LockWatch().Release(Token); }
    } hold{LockWatch().Hold(QueueFileName(), RedactEncryptionKeys(FSQL))};   // the registry is shown to the user
    // A lock met while the schema is read makes the prepare busy as well: it
    // waits in the same steps as the first step does.
    const auto busy = [](int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; };
    int attempts = 0;
    const auto waitAgain = [&] {
        if (++attempts >= kMaxSteps || queue->IsTerminating())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryDelayMs));
        return !queue->IsTerminating();
    };
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{drv});
    int result;
    for (;;) {
        sqlite3_stmt* raw = nullptr;
        const void* tail = nullptr;
        result = drv->sqlite3_prepare16_v2(db, FSQL.utf16(), -1, &raw, &tail);
        stmt.reset(raw);
        if (!busy(result) || !waitAgain())
            break;
    }
    if (result != SQLITE_OK || !stmt)
        return;
    for (;;) {
        result = drv->sqlite3_step(stmt.get());
        if (!busy(result) || !waitAgain())
            break;
    }
    if (result != SQLITE_ROW)
        return;
    switch (drv->sqlite3_column_type(stmt.get(), 0)) {
    case SQLITE_INTEGER:
        FResult = QVariant::fromValue<qint64>(drv->sqlite3_column_int64(stmt.get(), 0));
        break;
    case SQLITE_FLOAT:
        FResult = drv->sqlite3_column_double(stmt.get(), 0);
        break;
    case SQLITE_TEXT:
        FResult = SQLiteText16(drv->sqlite3_column_text16(stmt.get(), 0), drv->sqlite3_column_bytes16(stmt.get(), 0));
        break;
    default:
        break;
    }
}
