#pragma once
// The data transfer wizard's work without its window: the user's choices,
// the object tree the Objects page shows (as plain nodes), and one run of a
// transfer service of the chosen kind with the service's options taken from
// the choices, its object list narrowed to the ticked objects and parts, and
// the service's events turned into log lines, a per-mille progress with a
// time estimate, the table being copied and a closing summary that says what
// the destination kept. The wizard form owns one and hands it the display
// through the callbacks; tests drive it without a display. Main thread: the
// services run on the caller's thread and the progress callbacks let the
// caller's message loop run.

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class TADODatabase;
class TADOMetadata;
class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TDataMigrationService;
class TEncoding;
class TMetadataList;
class TObjectOption;
class TProgressEstimate;
class TSQLiteTableInfo;
template <class T>
class TZelObjectList;

// The five encodings of an encoding page; weNone when no button is checked.
enum TWizardEncoding { weNone, weDefault, weASCII, weUTF8, weUTF16le, weUTF16be };

enum TWizardSourceKind { wsSQLiteDatabase, wsSQLScript, wsADODataSource };

// What the wizard's pages hold, read when needed (the radio buttons' and
// switches' states, the texts of the location pages).
struct TDataTransferChoices
{
    bool Export = true;
    bool TargetIsDatabase = true;   // export: another SQLite database, else an SQL script
    TWizardSourceKind SourceKind = wsSQLiteDatabase;

    QString TargetAlias;
    QString TargetFileName;
    // The save dialog confirmed overwriting TargetFileName (or the user
    // agreed when leaving its page).
    bool TargetOverwriteConfirmed = false;
    TWizardEncoding TargetEncoding = weDefault;
    bool WriteEncodingPreamble = true;

    QString SourceAlias;
    QString SourceFileName;
    QString ConnectionString;
    TWizardEncoding SourceEncoding = weDefault;
    // The legacy code page the detector found, which "Default ANSI code
    // page" then stands for (0: the system's encoding).
    int SourceLegacyCodePage = 0;

    bool EmptyDestination = false;
    bool DropDestination = true;
    bool UseTransaction = true;
    bool PrefixIndexName = true;
    bool PreserveRowID = true;
    bool IncludeColumnList = true;
    bool ContinueOnError = false;

    bool TableStructure = true;
    bool TableData = true;
    bool Indexes = true;
    bool Constraints = true;
    bool Triggers = true;
    bool Views = true;
    bool DatabaseProperties = true;

    bool ImportsScript() const { return !Export && SourceKind == wsSQLScript; }
    bool ImportsADO() const { return !Export && SourceKind == wsADODataSource; }
    bool ExportsScript() const { return Export && !TargetIsDatabase; }
};

enum TTransferNodeState { tnsUnchecked, tnsPartial, tnsChecked };

// One node of the object tree: an object (table, virtual table, view) with
// its parts (structure, data, constraints, indexes, triggers).
struct TTransferNode
{
    QString Name;     // what is shown: an object's name, a part's name or caption
    QString Type;     // the display type
    QString TypeID;   // the type key
    QObject* Item = nullptr;   // the schema item; none for structure, data and constraints
    TTransferNodeState State = tnsChecked;
    std::vector<TTransferNode> Parts;
};

class TDataTransferRun
{
public:
    TDataTransferRun();
    ~TDataTransferRun();
    TDataTransferRun(const TDataTransferRun&) = delete;
    TDataTransferRun& operator=(const TDataTransferRun&) = delete;

    // The open databases; not owned. Its current database is the export
    // source and the import destination.
    TMetadataList* MetadataList = nullptr;
    TDataTransferChoices Choices;
    // Keeps the list's current database as the wizard's own for as long as
    // it stays open: a run's refresh of the destination may make that one
    // current in the list, and a second run would then copy a database onto
    // itself. Unset (or closed), the list's current database counts.
    void HoldCurrent() { FHeldCurrent = MetadataList ? CurrentMetadata() : nullptr; }

    // The display. All optional.
    std::function<void(const QString& Line)> AppendLog;
    std::function<void()> ClearLog;
    std::function<void(const QString& Text)> ShowStatus;
    std::function<void(int PerMille)> ShowBar;
    std::function<void(const QString& Text)> ShowTime;
    // Lets the message loop run once (repaints, a click on Cancel).
    std::function<void()> ProcessMessages;
    // The ticked objects and parts as keys (see ObjectKey and PartKey),
    // asked when the run narrows the service's object list.
    std::function<QStringList()> SelectedKeys;
    // Asked whether an existing target script may be replaced when the
    // choice was not confirmed before the run.
    std::function<bool(const QString& FileName)> ConfirmOverwrite;

    // The object tree of the current choices (FillObjects). An ODBC source
    // is connected and read first; its failure raises. No source (a script
    // import, an unknown alias): no nodes.
    std::vector<TTransferNode> BuildObjectNodes();
    // The ODBC source as the last BuildObjectNodes connected and read it.
    TADOMetadata* ADOMetadata() const { return FADOMetadata.get(); }
    TADODatabase* ADODatabase() const { return FADODatabase.get(); }

    static QString ObjectKey(const QString& Name, const QString& Type);
    static QString PartKey(const QString& Name, const QString& Type, const QString& PartName, const QString& PartType);
    // The keys of the nodes that are checked or partly checked.
    static QStringList KeysOf(const std::vector<TTransferNode>& Nodes);

    // Entering the In progress page: an empty log, status and time, the bar
    // at 0 of 1000, a new estimate.
    void ResetProgress();
    // One run of the chosen kind. "Database not found: ", "No current
    // database." and the refusals of one database as source and destination
    // raise before the service runs, with nothing logged; FInProgress is
    // false again afterwards whatever happened.
    void StartTransfer();
    // The user's Cancel while a run goes on: the service stops at its next check.
    void Abort() { FAborted = true; }
    bool Aborted() const { return FAborted; }
    bool InProgress() const { return FInProgress; }
    bool TransferStarted() const { return FTransferStarted; }
    const TProgressEstimate* Estimate() const { return FEstimate.get(); }

    // Narrows a service's object list to the keys.
    static void ApplyObjectSelection(TZelObjectList<TObjectOption>* ObjectOptions, const QStringList& Keys);
    // A table created with plain columns: no key, unique, check or foreign-key
    // constraint, no NOT NULL, UNIQUE, COLLATE, DEFAULT or CHECK on a column.
    static void StripConstraints(TSQLiteTableInfo* Table);

    // (Position x 1000) / Max, 0 below a Max of 1.
    static int PerMille(qint64 Position, qint64 Max);
    // The current table's share inside the overall step, -1 when the
    // counts do not allow it.
    static int TablePerMille(qint64 GlobalPosition, qint64 GlobalMax, qint64 Records, qint64 Total);
    // What a stopped or failed run left behind.
    QString OutcomeText() const;

    // The service's events.
    void TransferLog(const QString& Msg);
    void TransferProgress(int Position, int Max);
    void TransferTableProgress(const QString& TableName, qint64 Records, qint64 Total);
    void TransferComplete();
    void TransferError(const QString& Error);
    bool TransferCheckAbort() const { return FAborted; }
    void ShowProgress(int PerMille);

    // Empty when the file may be the target script; else why not (a file
    // of an open database or of an attached schema).
    QString TargetScriptRefusal(const QString& FileName) const;
    // The connection string without its PWD and Password attributes (names
    // without letter case; a braced value stays whole), for saving.
    static QString WithoutPassword(const QString& ConnectionString);

    // The encoding a page's choice stands for; none for weNone.
    static std::unique_ptr<TEncoding> EncodingOf(TWizardEncoding Choice, int LegacyCodePage = 0);
    // The choice that a detected code page checks.
    static TWizardEncoding EncodingChoiceOf(int CodePage);

    // The export source and import destination (see HoldCurrent).
    TDLSQLiteMetadata* CurrentMetadata() const;
    TDLSQLiteDatabase* CurrentDatabase() const;

private:
    // The open database of that alias, else "Database not found: " + alias.
    TDLSQLiteMetadata* FindDatabase(const QString& Alias) const;
    void RefuseSameDatabase(TDLSQLiteMetadata* Other) const;
    void PrepareADOSource();
    void Bind(TDataMigrationService& Service);
    void RunCommon(TDataMigrationService& Service, TZelObjectList<TObjectOption>* ObjectOptions);

    void RunScriptExport();
    void RunDatabaseTransfer();
    void RunScriptImport();
    void RunAdoImport();

    TDLSQLiteMetadata* FHeldCurrent = nullptr;
    std::unique_ptr<TADODatabase> FADODatabase;
    std::unique_ptr<TADOMetadata> FADOMetadata;
    std::unique_ptr<TProgressEstimate> FEstimate;
    bool FAborted = false;
    bool FInProgress = false;
    bool FTransferStarted = false;
    QDateTime FStartTime;
    qint64 FGlobalPosition = 0;
    qint64 FGlobalMax = 0;
};
