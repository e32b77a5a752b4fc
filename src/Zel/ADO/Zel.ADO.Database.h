#pragma once
// An ODBC data source as one of the program's databases: the connection
// holder (connected by a connection string, one transaction level, since
// ODBC does not nest), and the database that reads whole tables and their
// row counts through statements of its own quoting. The quote pair that the
// source accepted stays for later statements. Main thread.

#include "Zel.ADO.h"
#include "Zel.SQLite3.Database.h"

#include <memory>

class TADOConnection : public QObject
{
    Q_OBJECT

public:
    explicit TADOConnection(QObject* parent = nullptr);
    ~TADOConnection() override;

    // A new ODBC connection for each connect; a failure leaves none and
    // raises the driver's diagnostic.
    bool Connected() const { return FConnectionObject != nullptr; }
    void SetConnected(bool value);
    const QString& ConnectionString() const { return FConnectionString; }
    void SetConnectionString(const QString& value) { FConnectionString = value; }
    TOdbcConnection* ConnectionObject() const { return FConnectionObject.get(); }

    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return FTransactionLevel > 0; }

private:
    std::shared_ptr<TOdbcConnection> FConnectionObject;
    QString FConnectionString;
    int FTransactionLevel = 0;
};

class TADODatabase : public TBaseDatabase
{
    Q_OBJECT

public:
    explicit TADODatabase(QObject* parent = nullptr);
    ~TADODatabase() override;

    TADOConnection* Connection() const { return FConnection.get(); }
    bool Connected() const { return FConnection->Connected(); }
    void SetConnected(bool value);

    bool GetInTransaction() override { return FConnection->InTransaction(); }
    void BeginTransaction() override { FConnection->BeginTrans(); }
    void Commit() override { FConnection->CommitTrans(); }
    void Rollback() override { FConnection->RollbackTrans(); }
    bool TableExists(const QString&) override { return false; }
    void DropTable(const QString&) override {}
    void DropView(const QString&) override {}

    // Every row and column of the table; the quote pairs are tried in turn
    // (double quotes, brackets, back-quotes), three attempts in all.
    IZelDataSetPtr OpenTableIntf(const QString& TableName);
    // The table's rows, 0 when they cannot be counted.
    qint64 GetRecordCount(const QString& TableName);
    // The statement's result as a data set on its first row.
    IZelDataSetPtr ExecuteCommand(const QString& SQL);

    // The pair in use: two characters, opening and closing.
    const QString& QuoteChars() const { return FQuoteChars; }
    // The name (schema.name or name) quoted with the pair in use.
    QString QuoteName(const QString& TableName) const;

private:
    IZelDataSetPtr ExecuteRotating(const QString& Prefix, const QString& TableName);
    void NextQuoteChars();

    std::unique_ptr<TADOConnection> FConnection;
    QString FQuoteChars = QStringLiteral("\"\"");
};
