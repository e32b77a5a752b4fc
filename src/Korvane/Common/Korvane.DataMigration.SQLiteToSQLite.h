#pragma once
// The common engine of every transfer whose source is an open SQLite
// database: which objects go (one TObjectOption each), in which order
// (kinds, names, then dependencies), in which passes (tables without their
// constraints when the order does not settle, then structures, rows, and
// the triggers last so that none fires during the copy), with which
// statements, and how rows are read: one statement over the source table,
// each row handed on as the engine stores it. Where statements and rows go
// is the subclasses' business (ExecuteStatement, WriteRecord). Main thread.

#include "Korvane.DataMigration.h"
#include "Korvane.DataMigration.Options.h"
#include "Zel.System.Collections.h"

#include <QtCore/QByteArray>

struct sqlite3_stmt;
struct sqlite3_value;
class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TSQLite3Driver;
class TSQLiteTableInfo;
class TSQLiteViewInfo;
class TSQLiteVirtualTableInfo;

class TSQLiteToSQLiteOptions : public TDataMigrationOptions
{
    Q_OBJECT
    Q_PROPERTY(bool DropDestination READ DropDestination WRITE SetDropDestination)
    Q_PROPERTY(bool IncludeDBProperties READ IncludeDBProperties WRITE SetIncludeDBProperties)
    Q_PROPERTY(bool UseTransaction READ UseTransaction WRITE SetUseTransaction)
    Q_PROPERTY(bool HideExceptions READ HideExceptions WRITE SetHideExceptions)
    Q_PROPERTY(bool PreserveRowID READ PreserveRowID WRITE SetPreserveRowID)
    Q_PROPERTY(bool EmptyDestination READ EmptyDestination WRITE SetEmptyDestination)

public:
    Q_INVOKABLE explicit TSQLiteToSQLiteOptions(QObject* parent = nullptr);

    bool DropDestination() const { return FDropDestination; }
    void SetDropDestination(bool value) { FDropDestination = value; }
    bool IncludeDBProperties() const { return FIncludeDBProperties; }
    void SetIncludeDBProperties(bool value) { FIncludeDBProperties = value; }
    bool UseTransaction() const { return FUseTransaction; }
    void SetUseTransaction(bool value) { FUseTransaction = value; }
    // The objects to transfer; owned.
    TZelObjectList<TObjectOption>* ObjectOptions() const { return FObjectOptions; }
    bool HideExceptions() const { return FHideExceptions; }
    void SetHideExceptions(bool value) { FHideExceptions = value; }
    bool PreserveRowID() const { return FPreserveRowID; }
    void SetPreserveRowID(bool value) { FPreserveRowID = value; }
    bool EmptyDestination() const { return FEmptyDestination; }
    void SetEmptyDestination(bool value) { FEmptyDestination = value; }

private:
    bool FDropDestination = false;
    bool FIncludeDBProperties = false;
    bool FUseTransaction = false;
    TZelObjectList<TObjectOption>* FObjectOptions;
    bool FHideExceptions = false;
    bool FPreserveRowID = true;
    bool FEmptyDestination = false;
};

// One row of a source table as the engine stores it, valid while the row's
// statement stands on it: each value keeps its storage class.
class TStoredRow
{
public:
    TStoredRow(const TSQLite3Driver& Driver, sqlite3_stmt* Statement, const QStringList& Names)
        : FDriver(Driver), FStatement(Statement), FNames(Names)
    {
    }
    int Count() const { return int(FNames.size()); }
    // The result's column names: the rowid column first when it is read.
    const QStringList& Names() const { return FNames; }
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB (4) or SQLITE_NULL.
    int Type(int Index) const;
    // The engine's value, for binding it into another statement as it is.
    sqlite3_value* Value(int Index) const;
    qint64 Integer(int Index) const;
    double Float(int Index) const;
    QString Text(int Index) const;
    QByteArray Blob(int Index) const;

private:
    const TSQLite3Driver& FDriver;
    sqlite3_stmt* FStatement;
    const QStringList& FNames;
};

class TSQLiteToSQLite : public TDataMigrationService
{
    Q_OBJECT

public:
    explicit TSQLiteToSQLite(QObject* parent = nullptr);
    ~TSQLiteToSQLite() override;

    static TClass OptionsClass() { return &TSQLiteToSQLiteOptions::staticMetaObject; }
    static TClass SourceClass();
    static TClass DestClass() { return nullptr; }

    TSQLiteToSQLiteOptions* Options() const;
    TDLSQLiteDatabase* SourceDatabase() const;
    void SetSourceDatabase(TDLSQLiteDatabase* value);
    // Setting a model also sets Source to its connection; none leaves Source alone.
    TDLSQLiteMetadata* SourceMetadata() const { return FSourceMetadata; }
    void SetSourceMetadata(TDLSQLiteMetadata* value);
    bool Aborted() const { return FAborted; }

    // The defaults of a transfer; empties the object list.
    void InitGlobalOptions() override;
    // One option (structure and data) per user table, virtual table and view
    // of SourceMetadata, in the model's order; shadow tables never: their
    // virtual table makes its own.
    void InitDetailOptions() override;

    // Orders the object list by kind and name, then every object after the
    // objects it depends on; false when a reference cycle kept the order
    // from settling.
    bool SortObjectOptions();
    // The four passes over the object list.
    void TransferObjects(bool Ordered);
    // The source table's listed columns, quoted, joined by ", "; "*" for none.
    QString GetColumnList(const QString& TableName);

protected:
    TSQLiteToSQLite(std::unique_ptr<TSQLiteToSQLiteOptions> options, QObject* parent);
    TClass GetSourceClass() const override { return SourceClass(); }

    virtual void ExecuteStatement(const QString& SQL) { Q_UNUSED(SQL); }
    virtual void WriteRecord(const TStoredRow& Row, const QString& TableName)
    {
        Q_UNUSED(Row);
        Q_UNUSED(TableName);
    }
    // A writer may hold rows back; they go out here, before every table
    // progress report, at a table's end and on an abort, so that a report
    // or an abort always finds every row before it in the destination.
    virtual void FlushRecords() {}
    // After a failure: how many of the rows handed to WriteRecord did not
    // reach the destination (0: the writer does not know).
    virtual qint64 UnwrittenRecords() const { return 0; }
    // What CopyTableData reads of one source table.
    struct TTableRead
    {
        QString RowIdName;     // empty: the rowid is not read
        QStringList Columns;   // the listed columns; empty: the table lists none
        QString ColumnList;    // Columns quoted and joined, or "*"
        qint64 Total = 0;      // the rows counted before the copy
    };
    // A writer that can move a whole table itself, with the progress
    // reports, abort checks and failures that the row loop would give, does
    // it here and answers true; false: the rows come through WriteRecord.
    virtual bool CopyRowsAtOnce(const QString& SourceName, const QString& DestName, const TTableRead& Read)
    {
        Q_UNUSED(SourceName);
        Q_UNUSED(DestName);
        Q_UNUSED(Read);
        return false;
    }
    virtual void WriteDatabaseProperties();
    virtual void EmptyTable(TSQLiteTableInfo* Table);
    virtual void DropTable(TSQLiteTableInfo* Table);
    virtual void CreateTable(TSQLiteTableInfo* Table, bool OmitConstraints);
    virtual void CreateTableTriggers(TSQLiteTableInfo* Table);
    virtual void DropView(TSQLiteViewInfo* View);
    virtual void CreateView(TSQLiteViewInfo* View);
    virtual void CreateViewTriggers(TSQLiteViewInfo* View);
    virtual void EmptyVirtualTable(TSQLiteVirtualTableInfo* VirtualTable);
    virtual void DropVirtualTable(TSQLiteVirtualTableInfo* VirtualTable);
    virtual void CreateVirtualTable(TSQLiteVirtualTableInfo* VirtualTable);
    virtual void CopyTableData(const QString& SourceName, const QString& DestName);

    void DisableForeignKeys();
    void EnableForeignKeys();
    // The destination tables whose rows were written by this run, in order.
    const QStringList& WrittenTables() const { return FWrittenTables; }
    // The Dest item's name, else its class name.
    static QString ObjectDisplayName(const QObject* Item);

    bool FAborted = false;

private:
    // Runs Work for each object not skipped while not aborted; a failure
    // goes to the per-object error rule.
    void RunPass(const std::function<void(int Index, TObjectOption* Option)>& Work);
    // A shadow table named by a caller is passed over in every pass.
    static bool IsShadowTable(const QObject* Item);

    TDLSQLiteMetadata* FSourceMetadata = nullptr;   // not owned
    QStringList FWrittenTables;
};
