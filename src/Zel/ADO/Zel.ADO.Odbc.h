#pragma once
// The program's own thin layer over the ODBC driver manager (unixODBC): an
// environment for ODBC 3 behaviour, a connection opened with a connection
// string and no prompt, statements whose rows are read forward once, the
// catalogue calls the schema reader needs, and the lists of data sources and
// drivers. Every handle frees itself; every failing call raises an
// ECustomException holding the driver's diagnostic records ("[SQLSTATE]
// message" lines) with the parameters "SQLState" and "NativeError". Text
// crosses as UTF-16 through the W functions. A connection and its statements
// are used by one thread at a time.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TOdbcHandle
{
public:
    TOdbcHandle() = default;
    TOdbcHandle(short Type, void* Parent);
    ~TOdbcHandle();
    TOdbcHandle(const TOdbcHandle&) = delete;
    TOdbcHandle& operator=(const TOdbcHandle&) = delete;

    void* Get() const { return FHandle; }
    short Type() const { return FType; }

private:
    short FType = 0;
    void* FHandle = nullptr;
};

// Raises the handle's diagnostics when Ret is neither SQL_SUCCESS nor
// SQL_SUCCESS_WITH_INFO (SQL_NO_DATA included only when NoDataFails).
void OdbcCheck(short Ret, short HandleType, void* Handle, bool NoDataFails = true);

class TOdbcEnvironment
{
public:
    TOdbcEnvironment();
    void* Get() const { return FEnv.Get(); }

private:
    TOdbcHandle FEnv;
};

// One result column as the driver describes it.
struct TOdbcColumn
{
    QString Name;
    short SqlType = 0;
    qulonglong Size = 0;
    short DecimalDigits = 0;
    bool Nullable = true;
};

class TOdbcConnection;

// A statement's result read forward: MoveNext fetches the next row and reads
// each of its columns once; the values stay until the next move.
class TOdbcStatement
{
public:
    explicit TOdbcStatement(TOdbcConnection& Connection);
    ~TOdbcStatement();

    void ExecDirect(const QString& SQL);
    // The catalogue functions; an empty Schema is no restriction.
    void Tables();
    void Columns(const QString& Schema, const QString& Table);
    void Statistics(const QString& Schema, const QString& Table);
    void PrimaryKeys(const QString& Schema, const QString& Table);

    const std::vector<TOdbcColumn>& ResultColumns() const { return FColumns; }
    // -1 when no column has that name (ASCII letters folded).
    int ColumnIndex(const QString& Name) const;
    // False at the end of the result.
    bool MoveNext();
    bool Eof() const { return FEof; }
    bool Bof() const { return FBof; }
    // 1 on the first row; 0 before it; the rows fetched so far.
    qint64 RowNumber() const { return FRowNumber; }
    // A null QVariant for SQL NULL.
    const QVariant& Value(int Index) const { return FValues.at(std::size_t(Index)); }
    QString Text(int Index) const { return FValues.at(std::size_t(Index)).toString(); }
    QVariant Value(const QString& Name) const;
    void Close();

private:
    // A catalogue function on a new statement handle, its result described.
    void RunCatalog(const std::function<short(void* Statement)>& Call);
    void DescribeResult();
    QVariant ReadColumn(int Index);

    TOdbcConnection& FConnection;
    std::unique_ptr<TOdbcHandle> FStmt;
    std::vector<TOdbcColumn> FColumns;
    std::vector<QVariant> FValues;
    bool FBof = true;
    bool FEof = true;
    qint64 FRowNumber = 0;
};

class TOdbcConnection
{
public:
    TOdbcConnection();
    ~TOdbcConnection();

    // SQLDriverConnectW without a prompt. The string is never kept in a
    // message: it may hold a password.
    void Connect(const QString& ConnectionString);
    void Disconnect();
    bool Connected() const { return FConnected; }
    void* Handle() const { return FDbc ? FDbc->Get() : nullptr; }

    // Autocommit off, then SQLEndTran with commit or rollback and autocommit on.
    void BeginTransaction();
    void EndTransaction(bool Commit);
    // SQL_IDENTIFIER_QUOTE_CHAR; SQL_MAX_SCHEMA_NAME_LEN above 0 says the
    // source has schemas.
    bool HasSchemas();

private:
    TOdbcEnvironment FEnv;
    std::unique_ptr<TOdbcHandle> FDbc;
    bool FConnected = false;
};

struct TOdbcDataSource
{
    QString Name;
    QString Description;
};

// SQLDataSources over user and system data sources, SQLDrivers: names in
// the driver manager's order.
QList<TOdbcDataSource> OdbcDataSources();
QStringList OdbcDrivers();

// The folder of file DSNs: odbcinst.ini's [ODBC] FileDSNPath, else the folder
// ODBCDataSources beside odbcinst.ini ($ODBCSYSINI or the system folder).
QString OdbcFileDsnFolder();

// A connection string's attributes in order ("KEY=value" between ";", a
// value in braces may hold ";" and "}}" stands for "}"), and back: a value
// holding ";", "{" or "}" or space at either end goes in braces.
QList<std::pair<QString, QString>> ParseConnectionString(const QString& ConnectionString);
QString BuildConnectionString(const QList<std::pair<QString, QString>>& Attributes);

// The connection string with the value of every PWD= attribute replaced by
// "***", for anything shown or logged.
QString MaskConnectionPassword(const QString& ConnectionString);

// The ADO type number of an ODBC SQL type (130/202/203 for the wide text
// kinds, 132 for anything unknown).
int OdbcTypeToAdoType(int SqlType);
