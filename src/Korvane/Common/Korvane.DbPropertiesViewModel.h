#pragma once
// The "Database" tab's view model: the schemas of the current database with
// their status, file, size and object counts; the pragmas of the selected
// schema in a database list and a library list, edited in place and written
// by Apply; the functions, collations and modules of the loaded library; and
// every maintenance command of the tab. It has no widget: its windows and
// questions go through the hooks of TDbPropertiesDialogs, which the window
// layer fills and tests script. The main view model makes one at start;
// the tab's view factory binds it. Main thread.

#include "Zel.ObjectDataSet.Generic.h"
#include "Zel.ObjectEditor.ViewModel.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.Binding.Events.h"
#include "Zel.System.Collections.h"
#include "Zel.System.NotifyProperty.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <functional>
#include <memory>

class IAsync;
class TDLSQLiteDatabase;
class TMetadataList;

// ---------------------------------------------------------------- items

// One schema of the connection (a name of this unit only: the database
// cache has an entry class of the same name).
namespace KorvaneDbProperties {
class TDbItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Database READ Database)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(QString FileName READ FileName)
    Q_PROPERTY(qint64 FileSize READ FileSize)
    Q_PROPERTY(int Tables READ Tables)
    Q_PROPERTY(int Views READ Views)
    Q_PROPERTY(int Indexes READ Indexes)
    Q_PROPERTY(int Triggers READ Triggers)

public:
    Q_INVOKABLE explicit TDbItem(QObject* parent = nullptr) : QObject(parent) {}
    const QString& Database() const { return FDatabase; }
    const QString& Status() const { return FStatus; }
    const QString& FileName() const { return FFileName; }
    qint64 FileSize() const { return FFileSize; }
    int Tables() const { return FTables; }
    int Views() const { return FViews; }
    int Indexes() const { return FIndexes; }
    int Triggers() const { return FTriggers; }

    QString FDatabase, FStatus, FFileName;
    qint64 FFileSize = 0;
    int FTables = 0, FViews = 0, FIndexes = 0, FTriggers = 0;
};
} // namespace KorvaneDbProperties

// One pragma and its current or edited value.
class TPragmaProperty : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name)
    Q_PROPERTY(QString Value READ Value WRITE SetValue)
    Q_PROPERTY(bool Modified READ Modified WRITE SetModified)

public:
    Q_INVOKABLE explicit TPragmaProperty(QObject* parent = nullptr) : TNotifyPropertyChanged(parent) {}
    const QString& Name() const { return FName; }
    const QString& Value() const { return FValue; }
    void SetValue(const QString& v) { SetPropertyValue(FValue, v, QStringLiteral("Value")); }
    bool Modified() const { return FModified; }
    void SetModified(bool v) { SetPropertyValue(FModified, v, QStringLiteral("Modified")); }

    QString FName;

private:
    QString FValue;
    bool FModified = false;
};

// One SQL function of the library.
class TSQLiteRoutineItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Kind READ Kind)
    Q_PROPERTY(QString Name READ Name)
    Q_PROPERTY(QString Arguments READ Arguments)
    Q_PROPERTY(QString Encoding READ Encoding)
    Q_PROPERTY(bool BuiltIn READ BuiltIn)
    Q_PROPERTY(bool Deterministic READ Deterministic)
    Q_PROPERTY(bool DirectOnly READ DirectOnly)

public:
    Q_INVOKABLE explicit TSQLiteRoutineItem(QObject* parent = nullptr) : QObject(parent) {}
    const QString& Kind() const { return FKind; }
    const QString& Name() const { return FName; }
    const QString& Arguments() const { return FArguments; }
    const QString& Encoding() const { return FEncoding; }
    bool BuiltIn() const { return FBuiltIn; }
    bool Deterministic() const { return FDeterministic; }
    bool DirectOnly() const { return FDirectOnly; }

    QString FKind, FName, FArguments, FEncoding;
    bool FBuiltIn = false, FDeterministic = false, FDirectOnly = false;
};

// One collation or virtual-table module.
class TSQLiteNameItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name)

public:
    Q_INVOKABLE explicit TSQLiteNameItem(QObject* parent = nullptr) : QObject(parent) {}
    const QString& Name() const { return FName; }
    QString FName;
};

// The column titles of the four grids.
class TDbItemViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TDbItemViewModel();
    static TClass SourceClassType() { return &KorvaneDbProperties::TDbItem::staticMetaObject; }
};

class TPragmaPropertyViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TPragmaPropertyViewModel();
    static TClass SourceClassType() { return &TPragmaProperty::staticMetaObject; }
};

class TSQLiteRoutineItemViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TSQLiteRoutineItemViewModel();
    static TClass SourceClassType() { return &TSQLiteRoutineItem::staticMetaObject; }
};

class TSQLiteNameItemViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TSQLiteNameItemViewModel();
    static TClass SourceClassType() { return &TSQLiteNameItem::staticMetaObject; }
};

// ---------------------------------------------------------------- hooks

// How a run of the task runner ended.
enum TTaskOutcome { toDone, toStopped, toFailed };

struct TTaskResult
{
    TTaskOutcome Outcome = toDone;
    QString ErrorMessage;   // the engine's message when failed
    QString Elapsed;        // the run's elapsed-time text
};

// The windows and questions of the tab. The defaults: the program's message
// box, text prompt and error dialog; everything else does nothing (the
// windows answer "stopped", the file dialog "cancelled").
struct TDbPropertiesDialogs
{
    std::function<int(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons)> Message;
    // The text prompt; Value in and out; false on Cancel.
    std::function<bool(const QString& caption, const QString& prompt, const QStringList& values, QString& value)>
        TextInput;
    // The read-only memo viewer.
    std::function<void(const QString& caption, const QString& text)> ViewText;
    // The save dialog of Vacuum Into: FileName out; false when cancelled.
    std::function<bool(const QString& title, const QString& initialFolder, QString& fileName)> SelectSaveFile;
    // The task runner, modal, returning after the user closed it.
    std::function<TTaskResult(TDLSQLiteDatabase* database, const QString& caption, const QString& status,
                              const QString& done, const QString& operation, const QString& sql)>
        RunTask;
    // The check window, modal.
    std::function<void(TDLSQLiteDatabase* database)> IntegrityCheck;
    // The repair and recover dialogs, modal; the two closures bracket an
    // in-place run (closing and reopening every database).
    std::function<void(TDLSQLiteDatabase* database, const QStringList& openFileNames,
                       const std::function<void()>& before, const std::function<void()>& after)>
        Repair, Recover;
    // The backup dialog, modal: the file named in its file box when it closed.
    std::function<QString(TDLSQLiteDatabase* database, const QStringList& openFileNames,
                          const QString& initialFolder)>
        Backup;
    std::function<void(bool on)> BusyCursor;
    // Shows the exception being handled (inside a catch block).
    std::function<void()> ShowException;
};
TDbPropertiesDialogs& DbPropertiesDialogs();

// An empty new file beside Target for a copy that replaces Target only once
// it is complete (the engine takes an empty file for a new database); empty
// when none can be made there.
QString NewEmptyFileBeside(const QString& Target);
// Removes the "-wal", "-shm" and "-journal" beside a database file, which
// SQLite would otherwise replay into a new file put in its place.
void RemoveDatabaseJournals(const QString& FileName);

// ---------------------------------------------------------------- view model

class TKorvaneDbPropertiesViewModel : public TViewModel
{
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteMetadata* Metadata READ Metadata WRITE SetMetadata)
    // The open databases, whose files no backup or compacted copy may replace.
    Q_PROPERTY(TMetadataList* MetadataList READ MetadataList WRITE SetMetadataList)
    Q_PROPERTY(TBaseObjectDataSet* DbDataSet READ DbDataSet)
    Q_PROPERTY(TBaseObjectDataSet* DbPropertiesDataSet READ DbPropertiesDataSet)
    Q_PROPERTY(TBaseObjectDataSet* FunctionsDataSet READ FunctionsDataSet)
    Q_PROPERTY(TBaseObjectDataSet* CollationsDataSet READ CollationsDataSet)
    Q_PROPERTY(TBaseObjectDataSet* ModulesDataSet READ ModulesDataSet)
    Q_PROPERTY(TBaseObjectDataSet* LibPropertiesDataSet READ LibPropertiesDataSet)
    Q_PROPERTY(bool Modified READ Modified WRITE SetModified)
    Q_PROPERTY(bool CanIncrementalVacuum READ CanIncrementalVacuum WRITE SetCanIncrementalVacuum)
    Q_PROPERTY(bool CanCheckpoint READ CanCheckpoint WRITE SetCanCheckpoint)

public:
    Q_INVOKABLE explicit TKorvaneDbPropertiesViewModel(QObject* parent = nullptr);
    ~TKorvaneDbPropertiesViewModel() override;

    TDLSQLiteMetadata* Metadata() const { return FMetadata; }
    void SetMetadata(TDLSQLiteMetadata* Value);
    TMetadataList* MetadataList() const;
    void SetMetadataList(TMetadataList* Value);
    // The files of every open database, main and attached.
    QStringList OpenFileNames() const;
    TBaseObjectDataSet* DbDataSet() const { return FDbDataSet; }
    TBaseObjectDataSet* DbPropertiesDataSet() const { return FDbPropertiesDataSet; }
    TBaseObjectDataSet* FunctionsDataSet() const { return FFunctionsDataSet; }
    TBaseObjectDataSet* CollationsDataSet() const { return FCollationsDataSet; }
    TBaseObjectDataSet* ModulesDataSet() const { return FModulesDataSet; }
    TBaseObjectDataSet* LibPropertiesDataSet() const { return FLibPropertiesDataSet; }
    bool Modified() const { return FModified; }
    void SetModified(bool Value);
    bool CanIncrementalVacuum() const { return FCanIncrementalVacuum; }
    void SetCanIncrementalVacuum(bool Value);
    bool CanCheckpoint() const { return FCanCheckpoint; }
    void SetCanCheckpoint(bool Value);

    // Called by the repair and recover dialogs around an in-place run.
    TNotifyEvent BeforeRepair, AfterRepair;

    Q_INVOKABLE void Refresh(QObject* Sender);
    Q_INVOKABLE void RefreshRoutines(QObject* Sender);
    Q_INVOKABLE void EditDbProperties(QObject* Sender);
    Q_INVOKABLE void EditLibProperties(QObject* Sender);
    Q_INVOKABLE void Apply(QObject* Sender);
    Q_INVOKABLE void Cancel(QObject* Sender);
    Q_INVOKABLE void MetadataChange(QObject* Sender);
    Q_INVOKABLE void AfterExecuteSQL(QObject* Sender, const QString& SQL);
    Q_INVOKABLE void IntegrityCheck(QObject* Sender);
    Q_INVOKABLE void Vacuum(QObject* Sender);
    Q_INVOKABLE void VacuumInto(QObject* Sender);
    Q_INVOKABLE void Reindex(QObject* Sender);
    Q_INVOKABLE void Analyze(QObject* Sender);
    Q_INVOKABLE void Optimize(QObject* Sender);
    Q_INVOKABLE void IncrementalVacuum(QObject* Sender);
    Q_INVOKABLE void CheckpointPassive(QObject* Sender);
    Q_INVOKABLE void CheckpointFull(QObject* Sender);
    Q_INVOKABLE void CheckpointRestart(QObject* Sender);
    Q_INVOKABLE void CheckpointTruncate(QObject* Sender);
    Q_INVOKABLE void Repair(QObject* Sender);
    Q_INVOKABLE void Recover(QObject* Sender);
    Q_INVOKABLE void Backup(QObject* Sender);

    // The deferred reloads, run at once (tests and the deferred calls).
    void RefreshDatabases();
    void RefreshPragmas();
    void ReloadRoutines();
    // The schema of the current row of the schema list, "main" without one.
    QString CurrentDatabaseName() const;

    TZelObjectList<KorvaneDbProperties::TDbItem>* DbItems() const { return FDbItems; }
    TZelObjectList<TPragmaProperty>* DbProperties() const { return FDbProperties; }
    TZelObjectList<TPragmaProperty>* LibProperties() const { return FLibProperties; }
    TZelObjectList<TSQLiteRoutineItem>* FunctionItems() const { return FFunctionItems; }
    TZelObjectList<TSQLiteNameItem>* CollationItems() const { return FCollationItems; }
    TZelObjectList<TSQLiteNameItem>* ModuleItems() const { return FModuleItems; }

private:
    TDLSQLiteDatabase* ConnectedDatabase() const;
    bool RoutinesActive() const;
    void CheckSchemaVersion();
    void EditPragma(TBaseObjectDataSet* DataSet);
    void ApplyPragmaList(TZelObjectList<TPragmaProperty>* List);
    QString PragmaSQL(const QString& Text) const;
    // The schema's objects by type ("table", "view", "index", "trigger").
    // Locked: the engine's words when another connection's lock kept the
    // count from being read (shown in the row, not in a box); empty else.
    QHash<QString, int> CountObjects(const QString& Schema, QString& Locked);
    void Checkpoint(const QString& Mode);
    void RunInTaskRunner(const QString& Caption, const QString& Status, const QString& Done,
                         const QString& Operation, const QString& SQL);
    // The hourglass, the statement, the schema-model refresh and the normal
    // cursor, which also come when the statement raises.
    void RunAtOnce(const std::function<void(TDLSQLiteDatabase*)>& Work);
    void RefreshSchemaModel();
    void RepairOrRecover(bool Recover);

    TZelObjectList<KorvaneDbProperties::TDbItem>* FDbItems;
    TZelObjectList<TSQLiteRoutineItem>* FFunctionItems;
    TZelObjectList<TSQLiteNameItem>* FCollationItems;
    TZelObjectList<TSQLiteNameItem>* FModuleItems;
    TZelObjectList<TPragmaProperty>* FDbProperties;
    TZelObjectList<TPragmaProperty>* FLibProperties;
    // A repair frees every database and opens new ones.
    QPointer<TDLSQLiteMetadata> FMetadata;
    QPointer<TMetadataList> FMetadataList;
    TDLObjectDataSet<KorvaneDbProperties::TDbItem>* FDbDataSet;
    TDLObjectDataSet<TSQLiteRoutineItem>* FFunctionsDataSet;
    TDLObjectDataSet<TSQLiteNameItem>* FCollationsDataSet;
    TDLObjectDataSet<TSQLiteNameItem>* FModulesDataSet;
    TDLObjectDataSet<TPragmaProperty>* FDbPropertiesDataSet;
    TDLObjectDataSet<TPragmaProperty>* FLibPropertiesDataSet;
    bool FModified = false;
    QString FSchemaVersion;
    bool FCanIncrementalVacuum = false;
    bool FCanCheckpoint = false;
    std::shared_ptr<IAsync> FAsync;
};
