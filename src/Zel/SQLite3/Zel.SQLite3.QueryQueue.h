#pragma once
// Background scalar queries: a worker thread with its own read-only
// connection to one database file, and the tasks it runs. A task's result
// (the first column of the first row) is written on the worker and read in
// its completion handler on the thread that created the queue. Workers
// report nothing: every failure leaves the result Null.

#include "Zel.System.ThreadQueue.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

class TSQLite3Driver;
struct sqlite3;

class TQueryQueue : public TThreadQueue
{
public:
    // Not started; the caller starts it.
    TQueryQueue(TSQLite3Driver* SQLite3Driver, const QString& DBFileName, const QByteArray& EncryptionKey);
    ~TQueryQueue() override;

    bool IsTerminating() const { return Terminated(); }
    // The worker's connection: null while not open. Worker thread only.
    sqlite3* Handle() const { return FDB; }
    TSQLite3Driver* Driver() const { return FSQLite3Driver; }
    const QString& DBFileName() const { return FDBFileName; }

protected:
    void DoThreadStart() override;
    void DoThreadStop() override;

private:
    QString FDBFileName;
    QByteArray FEncryptionKey;
    sqlite3* FDB = nullptr;
    TSQLite3Driver* FSQLite3Driver;
};

class TBaseQueryTask : public TThreadTask
{
public:
    TBaseQueryTask(const QString& SQL, TNotifyEvent OnTerminate);

    const QString& SQL() const { return FSQL; }

protected:
    // From the queue the task runs on, when it is a TQueryQueue (else null or empty).
    TQueryQueue* QueryQueue() const;
    sqlite3* QueueHandle() const;
    TSQLite3Driver* QueueDriver() const;
    // The database file without folder.
    QString QueueFileName() const;

    QString FSQL;
};

class TQueryTask : public TBaseQueryTask
{
public:
    TQueryTask(const QString& SQL, TNotifyEvent OnTerminate);

    // 64-bit integer, double or text; Null until a value was read.
    const QVariant& Result() const { return FResult; }
    void Run() override;

    // Steps on a busy or locked database: at most this many, this far apart.
    static constexpr int kMaxSteps = 100;
    static constexpr int kRetryDelayMs = 100;

private:
    QVariant FResult;
};
