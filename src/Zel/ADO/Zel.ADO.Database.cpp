/*
 * Reads tables of an ODBC source through a connection holder and a database built on it. A table
 * name is quoted with the current quote pair, put after a select prefix and executed; when that
 * fails, the pair is changed and the statement tried again. The pair is shared by later calls, so
 * one that worked is the first tried for the next table. Transactions and connecting are passed on
 * to the holder, which must be connected before either is used for statements or transactions.
 */
#include "Zel.ADO.Database.h"

#include "Zel.Data.QuoteTools.h"

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- connection

TADOConnection::TADOConnection(QObject* parent) : QObject(parent) {}

TADOConnection::~TADOConnection() = default;

void TADOConnection::SetConnected(bool value)
{
    if (value == Connected())
        return;
    if (!value) {
        FConnectionObject.reset();
        FTransactionLevel = 0;
        return;
    }
    auto connection = std::make_shared<TOdbcConnection>();
    // Connecting through a local pointer means a raise leaves FConnectionObject empty, and
    // Connected() stays false.
    connection->Connect(FConnectionString);
    FConnectionObject = std::move(connection);
}

// Needs an open connection. The level is 0 or 1, so two begins are ended by a single commit or
// rollback.
void TADOConnection::BeginTrans()
{
    // ODBC has one transaction per connection: a second begin is the same one.
    if (FTransactionLevel == 0)
        FConnectionObject->BeginTransaction();
    FTransactionLevel = 1;
}

void TADOConnection::CommitTrans()
{
    // When this raises, the level is not lowered and InTransaction() still returns true.
    FConnectionObject->EndTransaction(true);
    if (FTransactionLevel > 0)
        --FTransactionLevel;
}

void TADOConnection::RollbackTrans()
{
    FConnectionObject->EndTransaction(false);
    if (FTransactionLevel > 0)
        --FTransactionLevel;
}

// ---------------------------------------------------------------- database

TADODatabase::TADODatabase(QObject* parent) : TBaseDatabase(parent), FConnection(std::make_unique<TADOConnection>())
{
}

TADODatabase::~TADODatabase() = default;

void TADODatabase::SetConnected(bool value)
{
    FConnection->SetConnected(value);
}

QString TADODatabase::QuoteName(const QString& TableName) const
{
    QString schema, name;
    SplitQualifiedName(TableName, schema, name);
    const QChar open = FQuoteChars.at(0);
    const QChar close = FQuoteChars.at(1);
    const auto quote = [&](QString part) {
        // Only the closing character is doubled: with brackets, a]b becomes [a]]b].
        part.replace(close, QString(2, close));
        return open + part + close;
    };
    return schema.isEmpty() ? quote(name) : quote(schema) + u'.' + quote(name);
}

void TADODatabase::NextQuoteChars()
{
    if (FQuoteChars == u"\"\""_s)
        FQuoteChars = u"[]"_s;
    else if (FQuoteChars == u"[]"_s)
        FQuoteChars = u"``"_s;
    else
        FQuoteChars = u"\"\""_s;
}

IZelDataSetPtr TADODatabase::ExecuteCommand(const QString& SQL)
{
    TOdbcConnection* connection = FConnection->ConnectionObject();
    if (!connection)
        throw Exception(u"The ODBC data source is not connected"_s);
    auto statement = std::make_shared<TOdbcStatement>(*connection);
    statement->ExecDirect(SQL);
    statement->MoveNext();
    // The lambda keeps its own copy of the SQL, so running it again does not depend on the
    // caller's string.
    return std::make_shared<TZelAdoDataSet>(statement, [SQL](TOdbcStatement& s) { s.ExecDirect(SQL); });
}

IZelDataSetPtr TADODatabase::ExecuteRotating(const QString& Prefix, const QString& TableName)
{
    for (int attempt = 1;; ++attempt) {
        try {
            // The name is quoted anew on each attempt. For a source that accepts only brackets,
            // the first attempt fails, the second succeeds, and brackets stay in use.
            return ExecuteCommand(Prefix + QuoteName(TableName));
        } catch (const std::exception&) {
            if (attempt == 3)
                throw;
            NextQuoteChars();
        }
    }
}

IZelDataSetPtr TADODatabase::OpenTableIntf(const QString& TableName)
{
    return ExecuteRotating(u"select * from "_s, TableName);
}

qint64 TADODatabase::GetRecordCount(const QString& TableName)
{
    try {
        const IZelDataSetPtr rows = ExecuteRotating(u"select count(*) as C from "_s, TableName);
        const IZelFieldPtr field = rows->FieldByName(u"C"_s);
        if (!field || rows->Eof())
            return 0;
        bool ok = false;
        const qint64 count = field->GetAsVariant().toLongLong(&ok);
        // A value that does not convert to an integer gives 0, so 0 alone does not prove the table
        // empty.
        return ok ? count : 0;
    } catch (const std::exception&) {
        return 0;
    }
}
