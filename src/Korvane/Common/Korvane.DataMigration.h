#pragma once
// The transfer services' base: a source, a destination and an options
// object, six events, the bookkeeping of objects skipped after errors, and
// the process-wide registry of service classes by the pair of classes they
// move between (best match by the distance of the classes to the registered
// ones). A service is made, configured, executed once and freed by its
// caller, on the caller's thread (the UI thread); handlers run there too.

#include "Zel.System.Classes.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <vector>

class TDataMigrationOptions;
class TDataMigrationService;

using TTransferErrorEvent = std::function<void(QObject* Sender, const QString& Error)>;
using TCheckAbortEvent = std::function<void(QObject* Sender, bool& Aborted)>;
using TTransferNotifyEvent = std::function<void(QObject* Sender)>;
using TTransferProgressEvent = std::function<void(QObject* Sender, int Position, int Max)>;
using TLogEvent = std::function<void(QObject* Sender, const QString& Msg)>;
using TTableProgressEvent = std::function<void(QObject* Sender, const QString& TableName, qint64 Records, qint64 Total)>;

// A service class as the registry knows it: its meta-object and the classes
// it moves from and to (nullptr: none, which never matches).
struct TDataMigrationServiceClass
{
    TClass ServiceClass = nullptr;
    TClass SourceClass = nullptr;
    TClass DestClass = nullptr;
};

template <class T>
TDataMigrationServiceClass DataMigrationServiceClassOf()
{
    return {&T::staticMetaObject, T::SourceClass(), T::DestClass()};
}

// Appends the class; nothing for a class already there; raises "Data
// migration Service already registered" for a second class of exactly the
// same source and destination classes. Unit initialisation only.
void RegisterDataMigrationService(const TDataMigrationServiceClass& ServiceClass);
// The registered class with the smallest distance (parent steps from the
// given classes up to the registered ones); on equal distance the earlier
// one. False, Distance -1, when none matches.
bool FindDataMigrationService(TClass SourceClass, TClass DestClass, TDataMigrationServiceClass& Service,
                              int& Distance);
// Parent steps from Cls up to Ancestor along QMetaObject::superClass; -1
// when Ancestor is none or not an ancestor.
int ClassDistance(TClass Cls, TClass Ancestor);

class TDataMigrationService : public QObject
{
    Q_OBJECT

public:
    ~TDataMigrationService() override;

    static TClass OptionsClass();
    static TClass SourceClass() { return nullptr; }
    static TClass DestClass() { return nullptr; }

    // Not owned. The setters check the value against the service's own
    // classes: anything else, none included, is an assertion failure.
    QObject* Source() const { return FSource; }
    void SetSource(QObject* value);
    QObject* Dest() const { return FDest; }
    void SetDest(QObject* value);
    TDataMigrationOptions* Options() const { return FOptions.get(); }

    TTransferErrorEvent OnTransferError;
    TCheckAbortEvent OnCheckAbort;
    TTransferNotifyEvent OnTransferComplete;
    TTransferProgressEvent OnProgress;
    TLogEvent OnLog;
    TTableProgressEvent OnTableProgress;

    virtual void InitGlobalOptions() {}
    virtual void InitDetailOptions() {}
    virtual void Execute() {}

    // The distinct names of the objects skipped after errors, in the order
    // of their first failure.
    const QStringList& SkippedNames() const { return FSkippedNames; }

protected:
    // The service's own classes: what Source and Dest must be.
    virtual TClass GetSourceClass() const { return SourceClass(); }
    virtual TClass GetDestClass() const { return DestClass(); }
    // Takes the options object of the service's class.
    explicit TDataMigrationService(std::unique_ptr<TDataMigrationOptions> options, QObject* parent = nullptr);

    virtual void BeginObject() {}
    virtual void EndObject(bool Failed) { Q_UNUSED(Failed); }

    void DoLog(const QString& Msg);
    void DoProgress(int Position, int Max);
    void DoTableProgress(const QString& TableName, qint64 Records, qint64 Total);
    void DoCheckAbort(bool& Aborted);
    void DoTransferComplete();
    void DoTransferError(const QString& Error);

    void InitSkipped(int Count);
    void MarkSkipped(int Index, const QString& Name);
    bool IsSkipped(int Index) const;
    int SkippedCount() const { return int(FSkippedNames.size()); }
    // One name a line, the lines joined by ", ".
    QString SkippedNamesText() const;
    // Options.ContinueOnError; when true the object is skipped and "Skipped
    // <name>: <message>" logged, when false the caller raises again.
    bool HandleObjectError(int Index, const QString& Name, const QString& Message);
    // Nothing without skipped objects; else an empty line and the summary.
    void LogSkipped();

private:
    friend class TSQLiteDestinationBracket;
    void CheckClass(QObject* value, TClass cls) const;

    QObject* FSource = nullptr;
    QObject* FDest = nullptr;
    std::unique_ptr<TDataMigrationOptions> FOptions;
    std::vector<bool> FSkipped;
    QStringList FSkippedNames;
};
