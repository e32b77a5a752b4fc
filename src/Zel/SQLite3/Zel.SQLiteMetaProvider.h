#pragma once
// The query builder's metadata provider for the program: the tables, views
// and virtual tables of the current database come from the schema model
// (Metadata) instead of the builder's own schema query, and the builder's
// statements run on the current connection (Connection) through the
// program's dataset classes. Neither is owned; a connection that is freed
// is forgotten. Main thread.

#include "Zel.SQLite3.QueryMetadata.h"

#include <QtCore/QPointer>

class TDLSQLiteDatabase;
class TDLSQLiteMetadata;

class TZelSQLiteMetadataProvider : public TQBBaseMetadataProvider
{
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteDatabase* Connection READ Connection WRITE SetConnection)
    Q_PROPERTY(TDLSQLiteMetadata* Metadata READ Metadata WRITE SetMetadata)
    Q_PROPERTY(bool ShowSystemTables READ ShowSystemTables WRITE SetShowSystemTables)
    Q_PROPERTY(bool ShowShadowTables READ ShowShadowTables WRITE SetShowShadowTables)

public:
    Q_INVOKABLE explicit TZelSQLiteMetadataProvider(QObject* parent = nullptr);

    TDLSQLiteDatabase* Connection() const { return FConnection; }
    void SetConnection(TDLSQLiteDatabase* Value);
    TDLSQLiteMetadata* Metadata() const { return FMetadata; }
    void SetMetadata(TDLSQLiteMetadata* Value) { FMetadata = Value; }
    bool ShowSystemTables() const { return FShowSystemTables; }
    void SetShowSystemTables(bool Value) { FShowSystemTables = Value; }
    bool ShowShadowTables() const { return FShowShadowTables; }
    void SetShowShadowTables(bool Value) { FShowShadowTables = Value; }

    QString ConnectionDescription() const override;
    bool CanCreateInternalConnection() const override { return true; }
    bool Connected() const override;
    void Connect() override;
    void Disconnect() override;
    // "Connection object is not specified (property Connection is not assigned)".
    void CheckConnection() const override;
    void ExecSQL(const QString& SQL, const QVariantList& Params) override;
    std::unique_ptr<TDataSet> CreateQuery() override;
    void PrepareQuery(TDataSet* Query, const QString& SQL) override;
    // Tables as user objects, virtual tables as system objects, views; each
    // list sorted by name without quotes or letter case.
    void LoadMetadataObjects(TQBSQLContext* Context, TQBMetadataContainer* Container, const TQBMetadataFilter& Filter,
                             const QString& Database) override;

private:
    void ConnectionDestroyed(QObject* Object);

    TDLSQLiteDatabase* FConnection = nullptr;
    QPointer<TDLSQLiteMetadata> FMetadata;
    bool FShowSystemTables = false;
    bool FShowShadowTables = false;
};

// Name lists to objects without merging: the provider fills every list itself.
class TZelMetadataObjectsFetcherFromStringLists : public TQBObjectsFetcher
{
public:
    void Prepare() override {}
};
