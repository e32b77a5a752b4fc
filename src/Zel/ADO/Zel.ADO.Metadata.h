#pragma once
// The schema of an ODBC data source as the program's schema model: its
// tables (views and other kinds never), each with its columns in ordinal
// order given SQLite declared types through the destination's type
// mappings, and its indexes, the primary key among them. Read through the
// ODBC catalogue functions; a refresh keeps the descriptions of tables still
// there and drops those gone. Main thread.

#include "Zel.ADO.Database.h"
#include "Zel.DbCommon.BaseMetadata.h"

class TADOMetadata;
class TDLTypeMappings;

class TADOIndexInfo : public TBaseIndexInfo
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TADOIndexInfo(QObject* parent = nullptr);
};

class TADOTableInfo : public TBaseTableInfo
{
    Q_OBJECT
    Q_PROPERTY(QString TableSchema READ TableSchema WRITE SetTableSchema)

public:
    Q_INVOKABLE explicit TADOTableInfo(QObject* parent = nullptr);

    // Empty when the source has no schemas.
    const QString& TableSchema() const { return FTableSchema; }
    void SetTableSchema(const QString& value) { FTableSchema = value; }
    TADOMetadata* Metadata() const { return FMetadata; }
    void SetMetadata(TADOMetadata* value) { FMetadata = value; }
    // The name the data source reads the table by, quoted: schema.name when
    // the table has a schema, else the name.
    QString SourceTableName() const;

    TBaseIndexInfo* CreateIndex() const override;
    // Columns, then indexes.
    void RefreshSchema();

private:
    void RefreshColumns(TOdbcConnection& Connection);
    void RefreshIndexes(TOdbcConnection& Connection);

    QString FTableSchema;
    TADOMetadata* FMetadata = nullptr;
};

class TADOMetadata : public TBaseMetadata
{
    Q_OBJECT

public:
    explicit TADOMetadata(QObject* AOwner = nullptr);
    ~TADOMetadata() override;

    TADODatabase* Database() const { return FDatabase; }
    // Another database disconnects the previous one first.
    void SetDatabase(TADODatabase* value);
    const TDLTypeMappings* TypeMappings() const { return FTypeMappings; }
    void SetTypeMappings(const TDLTypeMappings* value) { FTypeMappings = value; }

    // Clears the tables and views and disconnects the database.
    void Disconnect();

    void RefreshTables(QStringList& Errors) override;
    // A failing catalogue call ends the refresh with its error.
    TBaseTableInfo* CreateTableInfo() override;

private:
    TADODatabase* FDatabase = nullptr;
    const TDLTypeMappings* FTypeMappings = nullptr;
};
