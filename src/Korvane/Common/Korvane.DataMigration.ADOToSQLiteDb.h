#pragma once
// Tables of an ODBC data source imported into an open SQLite database: each
// chosen table can be dropped, created from its source description (SQLite
// declared types, optionally NOT NULL and the primary key, and the indexes),
// emptied and filled with every row, one kept INSERT per table, all inside
// the destination bracket (foreign keys off, the transfer savepoint). Tables
// go in the order of the object list. Main thread.

#include "Korvane.DataMigration.h"
#include "Korvane.DataMigration.Options.h"
#include "Zel.System.Collections.h"

#include <QtCore/QHash>

#include <memory>

class TADODatabase;
class TADOMetadata;
class TADOTableInfo;
class TDLSQLiteDatabase;
class TSQLiteSQLHandle;

class TADOToSQLiteDbOptions : public TDataMigrationOptions
{
    Q_OBJECT
    Q_PROPERTY(bool EmptyDestination READ EmptyDestination WRITE SetEmptyDestination)
    Q_PROPERTY(bool DropDestination READ DropDestination WRITE SetDropDestination)
    Q_PROPERTY(bool HideExceptions READ HideExceptions WRITE SetHideExceptions)
    Q_PROPERTY(bool UseTransaction READ UseTransaction WRITE SetUseTransaction)
    Q_PROPERTY(bool RemoveDBOPrefix READ RemoveDBOPrefix WRITE SetRemoveDBOPrefix)
    Q_PROPERTY(bool PrefixIndexName READ PrefixIndexName WRITE SetPrefixIndexName)
    Q_PROPERTY(bool IncludeConstraints READ IncludeConstraints WRITE SetIncludeConstraints)

public:
    Q_INVOKABLE explicit TADOToSQLiteDbOptions(QObject* parent = nullptr);

    bool DropDestination() const { return FDropDestination; }
    void SetDropDestination(bool value) { FDropDestination = value; }
    bool UseTransaction() const { return FUseTransaction; }
    void SetUseTransaction(bool value) { FUseTransaction = value; }
    // One entry per source table; owned.
    TZelObjectList<TObjectOption>* ObjectOptions() const { return FObjectOptions; }
    bool HideExceptions() const { return FHideExceptions; }
    void SetHideExceptions(bool value) { FHideExceptions = value; }
    bool RemoveDBOPrefix() const { return FRemoveDBOPrefix; }
    void SetRemoveDBOPrefix(bool value) { FRemoveDBOPrefix = value; }
    bool IncludeConstraints() const { return FIncludeConstraints; }
    void SetIncludeConstraints(bool value) { FIncludeConstraints = value; }
    bool EmptyDestination() const { return FEmptyDestination; }
    void SetEmptyDestination(bool value) { FEmptyDestination = value; }
    bool PrefixIndexName() const { return FPrefixIndexName; }
    void SetPrefixIndexName(bool value) { FPrefixIndexName = value; }

private:
    bool FDropDestination = false;
    bool FUseTransaction = false;
    TZelObjectList<TObjectOption>* FObjectOptions;
    bool FHideExceptions = false;
    bool FRemoveDBOPrefix = false;
    bool FIncludeConstraints = false;
    bool FEmptyDestination = false;
    bool FPrefixIndexName = false;
};

class TADOToSQLiteDb : public TDataMigrationService
{
    Q_OBJECT

public:
    explicit TADOToSQLiteDb(QObject* parent = nullptr);
    ~TADOToSQLiteDb() override;

    static TClass OptionsClass() { return &TADOToSQLiteDbOptions::staticMetaObject; }
    static TClass SourceClass();
    static TClass DestClass();

    TADOToSQLiteDbOptions* Options() const;
    TADOMetadata* SourceMetadata() const { return FSourceMetadata; }
    // Also sets Source to the model's database (none leaves Source alone).
    void SetSourceMetadata(TADOMetadata* value);
    TADODatabase* SourceDatabase() const;
    TDLSQLiteDatabase* DestDatabase() const;
    void SetDestDatabase(TDLSQLiteDatabase* value);
    bool Aborted() const { return FAborted; }

    void InitGlobalOptions() override;
    // One entry (structure and data) per table of SourceMetadata, in order.
    void InitDetailOptions() override;
    void Execute() override;

    // The destination name: without a leading "DBO." under RemoveDBOPrefix, quoted.
    QString DestTableName(const QString& Name) const;
    // The table and the index name, unquoted, joined by "_".
    static QString PrefixedIndexName(const QString& TableName, const QString& IndexName);

protected:
    TClass GetSourceClass() const override { return SourceClass(); }
    TClass GetDestClass() const override { return DestClass(); }
    void BeginObject() override;
    void EndObject(bool Failed) override;

    virtual void ExecuteStatement(const QString& SQL);
    virtual void DropTable(TADOTableInfo* Table);
    virtual void EmptyTable(TADOTableInfo* Table);
    virtual void CreateTable(TADOTableInfo* Table, bool OmitConstraints);
    virtual void CopyTableData(const QString& SourceName, const QString& DestName);

private:
    void TransferTables();

    TADOMetadata* FSourceMetadata = nullptr;   // not owned
    bool FAborted = false;
    std::unique_ptr<TSQLiteSQLHandle> FInsert;
    // Destination names already written in this run, A to Z folded, and the
    // source table each came from.
    QHash<QString, QString> FImported;
    QStringList FWrittenTables;
};
