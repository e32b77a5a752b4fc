#pragma once
// TDLTable: one table of a connection as a dataset. It builds its own SELECT
// (the rowid in front of the columns, the master condition and the filter as
// a WHERE clause SQLite evaluates, an ORDER BY from the chosen index or
// index fields, an optional LIMIT) and leaves paging, counting and editing to
// the SQL dataset. It also creates a table from field and index
// definitions, empties it and drops it. Main thread.

#include "Zel.SQLite3.SQLDataSet.h"

#include <QtCore/QStringList>

class TDLTable : public TDLSQLDataSet
{
    Q_OBJECT
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(QString MasterFields READ MasterFields WRITE SetMasterFields)
    Q_PROPERTY(bool DefaultIndex READ DefaultIndex WRITE SetDefaultIndex)
    Q_PROPERTY(bool Exists READ Exists)
    Q_PROPERTY(QString IndexName READ IndexName WRITE SetIndexName)
    Q_PROPERTY(QString IndexFieldNames READ IndexFieldNames WRITE SetIndexFieldNames)
    Q_PROPERTY(QString DescFields READ DescFields WRITE SetDescFields)
    Q_PROPERTY(bool StoreDefs READ StoreDefs WRITE SetStoreDefs)
    Q_PROPERTY(int Limit READ Limit WRITE SetLimit)
    Q_PROPERTY(int Offset READ Offset WRITE SetOffset)
    Q_PROPERTY(bool ShowRowID READ ShowRowID WRITE SetShowRowID)
    Q_PROPERTY(bool IsWithoutRowID READ IsWithoutRowID WRITE SetIsWithoutRowID)
    Q_PROPERTY(bool IsStrict READ IsStrict WRITE SetIsStrict)

public:
    explicit TDLTable(QObject* owner = nullptr);
    ~TDLTable() override;

    TIndexDefs& IndexDefs() { return FIndexDefs; }
    const QString& TableName() const { return FTableName; }
    // Only while closed.
    void SetTableName(const QString& value);
    const QString& MasterFields() const { return FMasterLink.FieldNames(); }
    void SetMasterFields(const QString& value);
    TDataSource* MasterSource() const { return FMasterLink.DataSource(); }
    // "Circular reference" for a source that links back to this table.
    void SetMasterSource(TDataSource* value);
    bool DefaultIndex() const { return FDefaultIndex; }
    void SetDefaultIndex(bool value) { FDefaultIndex = value; }
    bool Exists();
    QString IndexName() const { return FFieldsIndex ? QString() : FIndexName; }
    void SetIndexName(const QString& value) { SetIndex(value, false); }
    QString IndexFieldNames() const { return FFieldsIndex ? FIndexName : QString(); }
    void SetIndexFieldNames(const QString& value) { SetIndex(value, !value.isEmpty()); }
    const QString& DescFields() const { return FDescFields; }
    void SetDescFields(const QString& value);
    bool StoreDefs() const { return FStoreDefs; }
    void SetStoreDefs(bool value) { FStoreDefs = value; }
    int Limit() const { return FLimit; }
    void SetLimit(int value);
    int Offset() const { return FOffset; }
    void SetOffset(int value);
    bool ShowRowID() const { return FShowRowID; }
    void SetShowRowID(bool value);
    bool IsWithoutRowID() const { return FIsWithoutRowID; }
    void SetIsWithoutRowID(bool value) { FIsWithoutRowID = value; }
    bool IsStrict() const { return FIsStrict; }
    void SetIsStrict(bool value) { FIsStrict = value; }

    int IndexFieldCount();
    // "Index field missing" beyond the index's fields.
    TField* GetIndexField(int Index);
    void SetIndexField(int Index, TField* Value);
    void GetIndexNames(QStringList& List);
    // One script: CREATE TABLE and the CREATE INDEX statements, run in one call.
    void CreateTable();
    void DeleteTable();
    void EmptyTable();
    void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) override;
    TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }
    void UpdateIndexDefs() override;
    bool GetServerFilter() const override { return !FFilterStaysInMemory; }
    bool WritesOwnSQL() const override { return true; }
    void Initialize() override;

    // The SELECT as it stands (tests, the SQL tab's "show statement").
    QString BuildTableSQL(bool WithOrder);

protected:
    virtual void BuildSQL();
    void CreateMissingFields() override;
    void InternalInitFieldDefs() override;
    void InternalOpen() override;
    void InternalClose() override;
    void DoOnNewRecord() override;

private:
    void SetIndex(const QString& value, bool asFields);
    void ChangedWhileOpen();
    QString BuildMasterWhere();
    QString MasterValueLiteral(TField* field);
    QStringList IndexFieldItems();
    void MasterChanged();
    void MasterDisabled();

    QString FTableName;
    TIndexDefs FIndexDefs{this};
    bool FFieldsIndex = false;
    QString FIndexName;
    bool FDefaultIndex = true;
    TMasterDataLink FMasterLink{this};
    QStringList FMasterFieldsList;
    QStringList FDetailFieldsList;
    bool FStoreDefs = false;
    QString FPrimaryIndexFields;
    int FOffset = 0;
    int FLimit = -1;
    QString FDescFields;
    bool FShowRowID = false;
    bool FIsWithoutRowID = false;
    bool FIsStrict = false;
    // The filter could not be put into the WHERE clause (it names a field
    // whose stored form it cannot compare): it is applied to the loaded rows.
    bool FFilterStaysInMemory = false;
};
