#pragma once
// The connection of every database the user opens: on top of the plain
// connection it watches its database files (the change check runs 250 ms
// after another program wrote one), keeps four read-only worker connections
// per file for background scalar queries, and records the extensions present
// in it. Main thread; the workers and watchers run on threads of their own.

#include "Zel.DbCommon.TypeMappingExt.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Extensions.h"

#include <memory>
#include <vector>

class IAsync;
class TBaseQueryTask;
class TThreadPool;
class TZelFileNotification;

class TDLSQLiteDatabaseExt : public TDLSQLiteDatabase
{
    Q_OBJECT
    Q_PROPERTY(TExtensionList* Extensions READ Extensions)
    Q_PROPERTY(TDLTypeMappingsExt* TypeMappings READ GetTypeMappingsExt WRITE SetTypeMappingsExt)

public:
    Q_INVOKABLE explicit TDLSQLiteDatabaseExt(QObject* parent = nullptr);
    // Closes first: the base destructor no longer reaches the overrides here.
    ~TDLSQLiteDatabaseExt() override;

    static constexpr int kQueryThreads = 4;
    static constexpr quint32 kChangeCheckDelay = 250;

    // The extensions present: the automatic ones (Auto) after the open, then
    // every one loaded into the connection.
    TExtensionList* Extensions() const { return FExtensions; }
    // Writing copies the settings' mappings into the connection's; reading
    // answers null, so a binding writes every change.
    TDLTypeMappingsExt* GetTypeMappingsExt() const { return nullptr; }
    void SetTypeMappingsExt(TDLTypeMappingsExt* value);

    // Loads an extension once per connection; the engine's message raised as
    // a plain exception, nothing recorded.
    void LoadExtension(const QString& FileName, const QString& EntryPoint);
    // Records it (once) and raises OnLoadExtension (every time).
    void RememberExtension(const QString& FileName, const QString& EntryPoint, bool Auto);
    // The load_extension calls of an executed SELECT.
    void RecordLoadedExtensions(const QString& SQL);
    void AddAutoExtensions();

    void InitializeQueryQueue();
    void FinalizeQueryQueue();
    // The pool takes the task; on a closed connection or without workers it
    // is freed unrun and its completion handler never called.
    void RunAsyncTask(TBaseQueryTask* Task, bool HighPriority = false);
    // Worker threads of the current pool (0 without a pool).
    int QueryThreadCount() const;
    const TThreadPool* ThreadPool() const { return FThreadPool.get(); }
    // Counts the pools made: tells a restart of the workers.
    int QueryQueueGeneration() const { return FQueueGeneration; }

    void StartFileWatchers();
    void StopFileWatchers();
    void DatabaseFileChanged(QObject* Sender);
    // The files watched now, in schema-list order.
    QStringList WatchedFiles() const;

    void SetEncryptionKeys(const QString& databaseName, const QByteArray& value) override;

protected:
    void DoConnect() override;
    void DoDisconnect() override;
    void OpenDatabase(bool create) override;
    void DoAfterExecute(const QString& sql) override;

private:
    std::vector<std::unique_ptr<TZelFileNotification>> FFileNotifications;
    std::unique_ptr<TThreadPool> FThreadPool;
    TExtensionList* FExtensions;
    std::shared_ptr<IAsync> FAsync;
    int FQueueGeneration = 0;
};
