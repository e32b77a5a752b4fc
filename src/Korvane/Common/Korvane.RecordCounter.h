#pragma once
// Record counts of the open databases' tables, views and virtual tables,
// computed away from the UI thread: a database is counted once it has been
// quiet for more than a second after a change, an executed statement that
// changes rows, or a refresh; main-schema objects go to the connection's
// query queues, objects of an attached file to one queue per file (found by
// file identity); inside a transaction, for views of attached schemas and
// for attached schemas without a file the count runs on the UI thread
// through the user's connection. Counts are 64-bit. Owned by the schema
// tree adapter; main thread.

#include "Zel.System.Collections.Common.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class IAsync;
class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TMetadataList;
class TQueryQueue;

// Sender (the counter), alias, object name as the schema model lists it, count.
using TRecordCountEvent = std::function<void(QObject*, const QString&, const QString&, qint64)>;

class TRecordCounter : public QObject
{
    Q_OBJECT

public:
    explicit TRecordCounter(QObject* parent = nullptr);
    ~TRecordCounter() override;

    TMetadataList* MetadataList() const { return FMetadataList; }
    void SetMetadataList(TMetadataList* value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    TRecordCountEvent OnRecordCount;

    Q_INVOKABLE void MetadataChange(QObject* Sender);
    Q_INVOKABLE void MetadataAfterRefresh(QObject* Sender);
    Q_INVOKABLE void MetadataAfterExecute(QObject* Sender, const QString& SQL);

    // The 100 ms check; public so that a test can run it at a known time.
    void Check();
    // Databases waiting for their quiet second, and the attached-file queues.
    int PendingCount() const { return int(FTasks.size()); }
    int FileQueueCount() const { return int(FFileQueues.size()); }

private:
    struct TMetadataTask
    {
        TDLSQLiteMetadata* Metadata;
        QDateTime LastModified;
    };

    void ScheduleMetadata(TDLSQLiteMetadata* Metadata);
    void ScheduleAll();
    void RemoveTasks(const QObject* Metadata);
    void ListChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);
    void CountMetadata(TDLSQLiteMetadata* Metadata);
    void CountObject(TDLSQLiteMetadata* Metadata, const QString& ObjectName, bool FileRouteAllowed);
    QString FindAttachedFile(TDLSQLiteDatabase* Database, const QString& Schema) const;
    TQueryQueue* GetFileQueue(TDLSQLiteDatabase* Database, const QString& FileName, const QByteArray& Key);
    void PruneFileQueues();
    void TaskFinished(QObject* Sender);

    TMetadataList* FMetadataList = nullptr;
    bool FEnabled = false;
    std::shared_ptr<IAsync> FAsync;
    std::vector<TMetadataTask> FTasks;
    // Keyed by file identity (canonical path, letter case kept).
    std::map<QString, std::unique_ptr<TQueryQueue>> FFileQueues;
};
