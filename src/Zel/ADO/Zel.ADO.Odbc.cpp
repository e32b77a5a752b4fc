/*
 * Wraps ODBC handles, connections, statements and driver manager lists, and converts connection
 * strings and type numbers. A TOdbcConnection owns its environment and connection handle, and a
 * TOdbcStatement borrows that connection, so it must not outlive it. Running SQL or a catalogue
 * function allocates a fresh statement handle and describes its columns; MoveNext then fetches a
 * row and stores its values for the Value and Text readers. Return codes mostly pass through
 * OdbcCheck, which turns a failure into an exception built from the diagnostic records of the
 * handle concerned.
 */
#include "Zel.ADO.Odbc.h"

#include "Zel.System.Exceptions.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

using namespace Qt::StringLiterals;

// WPtr and FromWide cast between the two types, and lengths are counted in these units. A wider
// SQLWCHAR would break both, so the build stops instead.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the W functions take UTF-16");

namespace {

// The text as the W functions take it; stays valid while the result lives.
std::u16string Wide(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
}

// Points into the string's own buffer, so the string must stay alive and unchanged during the call
// that uses the pointer.
SQLWCHAR* WPtr(std::u16string& text)
{
    return reinterpret_cast<SQLWCHAR*>(text.data());
}

QString FromWide(const SQLWCHAR* text, qsizetype length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

// SQL_SUCCESS_WITH_INFO also reports truncated data. ReadColumn depends on that passing as
// success, so it can go on to fetch the next chunk.
bool Succeeded(SQLRETURN ret)
{
    return ret == SQL_SUCCESS || ret == SQL_SUCCESS_WITH_INFO;
}

// Collects the records numbered from 1 until the driver has no more. It has to run before another
// call on the same handle, since that call would replace the records. A null handle skips the loop
// and ends in the general message.
[[noreturn]] void RaiseDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    QStringList lines;
    QString firstState;
    SQLINTEGER firstNative = 0;
    for (SQLSMALLINT record = 1; handle; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN ret = SQLGetDiagRecW(handleType, handle, record, state, &native, message,
                                             SQLSMALLINT(std::size(message)), &length);
        if (!Succeeded(ret))
            break;
        const QString stateText = FromWide(state, 5);
        // The first record supplies the error's parameters; the later ones add only their text.
        if (record == 1) {
            firstState = stateText;
            firstNative = native;
        }
        // The reported length is that of the whole message even when it was cut to fit, so it is
        // capped at the 1023 characters the buffer holds beside its terminating zero.
        lines.append(u"[%1] %2"_s.arg(stateText, FromWide(message, qMin<qsizetype>(length, 1023))));
    }
    // Happens for a null handle or one without records, for example when a transaction is begun
    // with no connection. SQLState is then empty and NativeError is "0".
    if (lines.isEmpty())
        lines.append(u"ODBC call failed"_s);
    ECustomException error(lines.join(u'\n'));
    error.SetParam(u"SQLState"_s, firstState);
    error.SetParam(u"NativeError"_s, QString::number(firstNative));
    throw error;
}

} // namespace

// MoveNext and ReadColumn test for SQL_NO_DATA themselves before calling this, as there it means
// the end of the data and no failure.
void OdbcCheck(short Ret, short HandleType, void* Handle, bool NoDataFails)
{
    if (Succeeded(Ret) || (Ret == SQL_NO_DATA && !NoDataFails))
        return;
    RaiseDiagnostics(HandleType, Handle);
}

// ---------------------------------------------------------------- handles

TOdbcHandle::TOdbcHandle(short Type, void* Parent) : FType(Type)
{
    // The handle goes into a local first, and FHandle is set only after success.
    SQLHANDLE handle = SQL_NULL_HANDLE;
    const SQLRETURN ret = SQLAllocHandle(Type, Parent ? Parent : SQL_NULL_HANDLE, &handle);
    if (!Succeeded(ret)) {
        // A failed allocation leaves no handle to ask, so the diagnostics are read from the
        // parent: the connection for a statement, else the environment. Without a parent there is
        // nothing to ask, and a fixed message is used.
        if (Parent)
            RaiseDiagnostics(Type == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV, Parent);
        throw ECustomException(u"The ODBC driver manager could not be started"_s);
    }
    FHandle = handle;
}

TOdbcHandle::~TOdbcHandle()
{
    if (FHandle)
        SQLFreeHandle(FType, FHandle);
}

TOdbcEnvironment::TOdbcEnvironment() : FEnv(SQL_HANDLE_ENV, nullptr)
{
    // The version must be declared before a connection handle is allocated from this environment;
    // the driver manager refuses the allocation otherwise.
    OdbcCheck(SQLSetEnvAttr(FEnv.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, FEnv.Get());
}

// ---------------------------------------------------------------- connection

TOdbcConnection::TOdbcConnection() = default;

TOdbcConnection::~TOdbcConnection()
{
    Disconnect();
}

// An existing connection is closed first, so a failed attempt leaves the object disconnected and
// not on its old connection.
void TOdbcConnection::Connect(const QString& ConnectionString)
{
    Disconnect();
    auto dbc = std::make_unique<TOdbcHandle>(SQL_HANDLE_DBC, FEnv.Get());
    std::u16string text = Wide(ConnectionString);
    SQLWCHAR out[1024] = {};
    SQLSMALLINT outLength = 0;
    const SQLRETURN ret = SQLDriverConnectW(dbc->Get(), nullptr, WPtr(text), SQLSMALLINT(text.size()), out,
                                            SQLSMALLINT(std::size(out)), &outLength, SQL_DRIVER_NOPROMPT);
    // The new handle is still local here. If this throws, the diagnostics have already been read
    // from it, it frees itself, and FDbc stays empty.
    OdbcCheck(ret, SQL_HANDLE_DBC, dbc->Get());
    FDbc = std::move(dbc);
    FConnected = true;
}

// The link must be closed before its handle is freed, since ODBC refuses to free a connected
// handle. Calling this without a connection does nothing, which Connect and the destructor rely
// on.
void TOdbcConnection::Disconnect()
{
    if (FDbc && FConnected)
        SQLDisconnect(FDbc->Get());
    FConnected = false;
    FDbc.reset();
}

// ODBC has no call to start a transaction: with autocommit off, the next statement opens one
// implicitly.
void TOdbcConnection::BeginTransaction()
{
    OdbcCheck(SQLSetConnectAttrW(Handle(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_HANDLE_DBC, Handle());
}

void TOdbcConnection::EndTransaction(bool Commit)
{
    // The commit or rollback has to come before autocommit is turned back on, because turning it
    // on commits whatever is still open and would defeat a rollback.
    OdbcCheck(SQLEndTran(SQL_HANDLE_DBC, Handle(), Commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC, Handle());
    OdbcCheck(SQLSetConnectAttrW(Handle(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
              SQL_HANDLE_DBC, Handle());
}

// A failed query is answered with false and raises nothing.
bool TOdbcConnection::HasSchemas()
{
    SQLUINTEGER usage = 0;
    const SQLRETURN ret = SQLGetInfoW(Handle(), SQL_SCHEMA_USAGE, &usage, sizeof usage, nullptr);
    return Succeeded(ret) && usage != 0;
}

// ---------------------------------------------------------------- statement

TOdbcStatement::TOdbcStatement(TOdbcConnection& Connection) : FConnection(Connection) {}

TOdbcStatement::~TOdbcStatement() = default;

// Both ends are reported as true while there is no result. Freeing the handle also drops its
// cursor.
void TOdbcStatement::Close()
{
    FStmt.reset();
    FColumns.clear();
    FValues.clear();
    FBof = FEof = true;
}

// The previous result is dropped first, so it is gone even when the new statement fails.
void TOdbcStatement::ExecDirect(const QString& SQL)
{
    Close();
    FStmt = std::make_unique<TOdbcHandle>(SQL_HANDLE_STMT, FConnection.Handle());
    std::u16string text = Wide(SQL);
    // An UPDATE or DELETE that touches no rows may return SQL_NO_DATA, which is no error here.
    OdbcCheck(SQLExecDirectW(FStmt->Get(), WPtr(text), SQLINTEGER(text.size())), SQL_HANDLE_STMT, FStmt->Get(),
              false);
    DescribeResult();
}

namespace {

// A catalogue argument: nullptr with length 0 for none.
struct TCatalogArg
{
    // ODBC tells a null pointer from an empty string: null puts no restriction on a schema, while
    // an empty string asks for objects that have none. An empty QString is therefore sent as null.
    explicit TCatalogArg(const QString& value) : Null(value.isEmpty()), Text(Wide(value)) {}
    SQLWCHAR* Ptr() { return Null ? nullptr : WPtr(Text); }
    SQLSMALLINT Length() const { return Null ? 0 : SQLSMALLINT(Text.size()); }
    bool Null;
    std::u16string Text;
};

} // namespace

// Call receives the new statement handle and returns the ODBC code. It runs before this method
// returns, so the callers' lambdas can capture their local arguments by reference.
void TOdbcStatement::RunCatalog(const std::function<short(void* Statement)>& Call)
{
    Close();
    FStmt = std::make_unique<TOdbcHandle>(SQL_HANDLE_STMT, FConnection.Handle());
    OdbcCheck(Call(FStmt->Get()), SQL_HANDLE_STMT, FStmt->Get());
    DescribeResult();
}

void TOdbcStatement::Tables()
{
    // With no arguments the source lists all its table kinds; the caller picks by TABLE_TYPE.
    RunCatalog([](void* stmt) { return SQLTablesW(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); });
}

void TOdbcStatement::Columns(const QString& Schema, const QString& Table)
{
    TCatalogArg schema(Schema), table(Table);
    RunCatalog([&](void* stmt) {
        return SQLColumnsW(stmt, nullptr, 0, schema.Ptr(), schema.Length(), table.Ptr(), table.Length(), nullptr, 0);
    });
}

void TOdbcStatement::Statistics(const QString& Schema, const QString& Table)
{
    TCatalogArg schema(Schema), table(Table);
    RunCatalog([&](void* stmt) {
        // Asks for unique and other indexes alike. SQL_QUICK lets the driver leave out page and
        // row counts that are costly to obtain.
        return SQLStatisticsW(stmt, nullptr, 0, schema.Ptr(), schema.Length(), table.Ptr(), table.Length(),
                              SQL_INDEX_ALL, SQL_QUICK);
    });
}

void TOdbcStatement::PrimaryKeys(const QString& Schema, const QString& Table)
{
    TCatalogArg schema(Schema), table(Table);
    RunCatalog([&](void* stmt) {
        return SQLPrimaryKeysW(stmt, nullptr, 0, schema.Ptr(), schema.Length(), table.Ptr(), table.Length());
    });
}

// Prepares the result for reading and leaves it before the first row. A statement without a result
// set gives zero columns, and MoveNext then answers false without fetching.
void TOdbcStatement::DescribeResult()
{
    SQLSMALLINT count = 0;
    OdbcCheck(SQLNumResultCols(FStmt->Get(), &count), SQL_HANDLE_STMT, FStmt->Get());
    FColumns.resize(std::size_t(count));
    for (SQLSMALLINT i = 0; i < count; ++i) {
        SQLWCHAR name[512] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
        // ODBC numbers columns from 1, the vector from 0.
        OdbcCheck(SQLDescribeColW(FStmt->Get(), SQLUSMALLINT(i + 1), name, SQLSMALLINT(std::size(name)), &nameLength,
                                  &type, &size, &digits, &nullable),
                  SQL_HANDLE_STMT, FStmt->Get());
        TOdbcColumn& column = FColumns[std::size_t(i)];
        // The driver reports the full name length even when the name was cut, hence the cap at the
        // buffer's 511 usable characters.
        column.Name = FromWide(name, qMin<qsizetype>(nameLength, 511));
        column.SqlType = type;
        column.Size = size;
        column.DecimalDigits = digits;
        // An unknown answer counts as nullable.
        column.Nullable = nullable != SQL_NO_NULLS;
    }
    // One null value per column lets Value be called before the first MoveNext without going out
    // of range.
    FValues.assign(FColumns.size(), QVariant());
    FBof = true;
    FEof = false;
    FRowNumber = 0;
}

int TOdbcStatement::ColumnIndex(const QString& Name) const
{
    for (std::size_t i = 0; i < FColumns.size(); ++i)
        if (FColumns[i].Name.compare(Name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// An unknown column name gives the same null QVariant as an SQL NULL, so callers can't tell them
// apart by the value. RefreshColumns uses this for columns a driver may not supply.
QVariant TOdbcStatement::Value(const QString& Name) const
{
    const int index = ColumnIndex(Name);
    return index < 0 ? QVariant() : FValues.at(std::size_t(index));
}

bool TOdbcStatement::MoveNext()
{
    if (!FStmt || FColumns.empty()) {
        FEof = true;
        return false;
    }
    const SQLRETURN ret = SQLFetch(FStmt->Get());
    // The last row's values are cleared here, so they can't be mistaken for current data. The row
    // number stays at the count of rows fetched.
    if (ret == SQL_NO_DATA) {
        FEof = true;
        FValues.assign(FColumns.size(), QVariant());
        return false;
    }
    OdbcCheck(ret, SQL_HANDLE_STMT, FStmt->Get());
    // Columns are read once each and from left to right, because many drivers support SQLGetData
    // only in that order.
    for (std::size_t i = 0; i < FColumns.size(); ++i)
        FValues[i] = ReadColumn(int(i));
    FBof = false;
    ++FRowNumber;
    return true;
}

QVariant TOdbcStatement::ReadColumn(int Index)
{
    SQLHSTMT stmt = FStmt->Get();
    const SQLUSMALLINT column = SQLUSMALLINT(Index + 1);
    SQLLEN indicator = 0;
    // The column's described type picks the C type to ask for. SQL_DECIMAL and SQL_NUMERIC have no
    // case of their own and are read as text, which keeps digits that a double could lose. In each
    // branch the indicator tells an SQL NULL from a zero or empty value.
    switch (FColumns[std::size_t(Index)].SqlType) {
    case SQL_BIT: {
        unsigned char value = 0;
        OdbcCheck(SQLGetData(stmt, column, SQL_C_BIT, &value, sizeof value, &indicator), SQL_HANDLE_STMT, stmt);
        return indicator == SQL_NULL_DATA ? QVariant() : QVariant(value != 0);
    }
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: {
        SQLBIGINT value = 0;
        OdbcCheck(SQLGetData(stmt, column, SQL_C_SBIGINT, &value, sizeof value, &indicator), SQL_HANDLE_STMT, stmt);
        return indicator == SQL_NULL_DATA ? QVariant() : QVariant(qint64(value));
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
        double value = 0;
        OdbcCheck(SQLGetData(stmt, column, SQL_C_DOUBLE, &value, sizeof value, &indicator), SQL_HANDLE_STMT, stmt);
        return indicator == SQL_NULL_DATA ? QVariant() : QVariant(value);
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: {
        // Not a null array: an empty value is no NULL.
        QByteArray result("", 0);
        char buffer[65536];
        // Each SQLGetData call continues where the last one stopped. For 100000 bytes, the first
        // call reports 100000 and fills the buffer with 65536; the second reports the remaining
        // 34464 and returns SQL_SUCCESS, which ends the loop.
        for (;;) {
            const SQLRETURN ret = SQLGetData(stmt, column, SQL_C_BINARY, buffer, sizeof buffer, &indicator);
            if (ret == SQL_NO_DATA)
                break;
            OdbcCheck(ret, SQL_HANDLE_STMT, stmt);
            if (indicator == SQL_NULL_DATA)
                return QVariant();
            // The indicator holds what was left before this call, not what was delivered. If that
            // is more than the buffer, or the driver can't tell, the buffer is full.
            const qsizetype got = (indicator == SQL_NO_TOTAL || indicator > SQLLEN(sizeof buffer))
                ? qsizetype(sizeof buffer) : qsizetype(indicator);
            result.append(buffer, got);
            if (ret == SQL_SUCCESS)
                break;
        }
        return QVariant(result);
    }
    default:
        break;
    }
    // Text, and every kind read as its text: numbers of fixed scale, dates,
    // times, GUIDs. Each chunk ends in a terminating zero.
    QString result(0, QChar());
    SQLWCHAR buffer[32768];
    constexpr SQLLEN bytes = SQLLEN(sizeof buffer);
    // One unit of each chunk is taken by the terminating zero, so at most 32767 are text.
    constexpr qsizetype chars = qsizetype(std::size(buffer)) - 1;
    for (;;) {
        const SQLRETURN ret = SQLGetData(stmt, column, SQL_C_WCHAR, buffer, bytes, &indicator);
        if (ret == SQL_NO_DATA)
            break;
        OdbcCheck(ret, SQL_HANDLE_STMT, stmt);
        if (indicator == SQL_NULL_DATA)
            return QVariant();
        // Here a length equal to the buffer already means a cut, because the zero needs room too;
        // the binary branch can fill its buffer completely. For 40000 characters the first call
        // reports 80000 bytes and yields 32767 characters, and the second reports 14466 bytes,
        // which are the remaining 7233.
        const qsizetype got = (indicator == SQL_NO_TOTAL || indicator >= bytes)
            ? chars : qsizetype(indicator) / qsizetype(sizeof(SQLWCHAR));
        result.append(FromWide(buffer, got));
        if (ret == SQL_SUCCESS)
            break;
    }
    return QVariant(result);
}

// ---------------------------------------------------------------- lists

QList<TOdbcDataSource> OdbcDataSources()
{
    TOdbcEnvironment env;
    QList<TOdbcDataSource> result;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLWCHAR name[SQL_MAX_DSN_LENGTH + 1] = {};
        SQLWCHAR description[1024] = {};
        SQLSMALLINT nameLength = 0, descriptionLength = 0;
        const SQLRETURN ret = SQLDataSourcesW(env.Get(), direction, name, SQLSMALLINT(std::size(name)), &nameLength,
                                              description, SQLSMALLINT(std::size(description)), &descriptionLength);
        // The end of the list and a failure both stop the loop, and the entries found so far are
        // returned.
        if (!Succeeded(ret))
            break;
        result.append({FromWide(name, qMin<qsizetype>(nameLength, SQL_MAX_DSN_LENGTH)),
                       FromWide(description, qMin<qsizetype>(descriptionLength, 1023))});
        // Asking for the first entry again would restart the list, and the loop would not end.
        direction = SQL_FETCH_NEXT;
    }
    return result;
}

// Walks the driver list as OdbcDataSources walks the data sources. The attributes are fetched
// along with each name but not returned.
QStringList OdbcDrivers()
{
    TOdbcEnvironment env;
    QStringList result;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLWCHAR name[512] = {};
        SQLWCHAR attributes[2048] = {};
        SQLSMALLINT nameLength = 0, attributesLength = 0;
        const SQLRETURN ret = SQLDriversW(env.Get(), direction, name, SQLSMALLINT(std::size(name)), &nameLength,
                                          attributes, SQLSMALLINT(std::size(attributes)), &attributesLength);
        if (!Succeeded(ret))
            break;
        result.append(FromWide(name, qMin<qsizetype>(nameLength, 511)));
        direction = SQL_FETCH_NEXT;
    }
    return result;
}

// The folder is worked out from settings only; whether it exists is not checked. With ODBCSYSINI
// set to /opt/odbc and no FileDSNPath in its odbcinst.ini, the result is
// /opt/odbc/ODBCDataSources.
QString OdbcFileDsnFolder()
{
    const QByteArray sysIni = qgetenv("ODBCSYSINI");
    // unixODBC's own system folder when the variable is not set.
    const QString folder = sysIni.isEmpty() ? u"/etc"_s : QString::fromLocal8Bit(sysIni);
    const QString iniFile = QDir(folder).filePath(u"odbcinst.ini"_s);
    if (QFileInfo::exists(iniFile)) {
        QSettings ini(iniFile, QSettings::IniFormat);
        const QString path = ini.value(u"ODBC/FileDSNPath"_s).toString().trimmed();
        if (!path.isEmpty())
            return QDir::cleanPath(path);
    }
    return QDir(folder).filePath(u"ODBCDataSources"_s);
}

// Reads "DSN=a;Flag;Opt={x;}}y}" as DSN with "a", Flag with a null value, and Opt with "x;}y".
// Each round of the loop moves i past the next separator or to the end, so it also finishes on
// malformed text.
QList<std::pair<QString, QString>> ParseConnectionString(const QString& ConnectionString)
{
    QList<std::pair<QString, QString>> result;
    const qsizetype n = ConnectionString.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype equals = ConnectionString.indexOf(u'=', i);
        const qsizetype semicolon = ConnectionString.indexOf(u';', i);
        // The next "=" belongs to a later attribute if a ";" comes before it, so this piece has no
        // value.
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            // A bare word without a value.
            const QString key = ConnectionString.mid(i, semicolon < 0 ? n - i : semicolon - i).trimmed();
            if (!key.isEmpty())
                result.append({key, QString()});
            i = semicolon < 0 ? n : semicolon + 1;
            continue;
        }
        const QString key = ConnectionString.mid(i, equals - i).trimmed();
        qsizetype j = equals + 1;
        while (j < n && ConnectionString.at(j) == u' ')
            ++j;
        QString value;
        if (j < n && ConnectionString.at(j) == u'{') {
            ++j;
            while (j < n) {
                if (ConnectionString.at(j) == u'}') {
                    // A doubled brace is one literal "}", and a single one closes the value. If no
                    // closing brace follows, the value runs to the end of the string.
                    if (j + 1 < n && ConnectionString.at(j + 1) == u'}') {
                        value += u'}';
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                value += ConnectionString.at(j++);
            }
            // Text between the closing brace and the next ";" is skipped. The braced value itself
            // keeps its spaces, unlike the plain value below, which is trimmed.
            const qsizetype next = ConnectionString.indexOf(u';', j);
            i = next < 0 ? n : next + 1;
        } else {
            const qsizetype next = ConnectionString.indexOf(u';', j);
            value = ConnectionString.mid(j, next < 0 ? n - j : next - j).trimmed();
            i = next < 0 ? n : next + 1;
        }
        // A piece with no name before its "=" is dropped.
        if (!key.isEmpty())
            result.append({key, value});
    }
    return result;
}

// Writes what ParseConnectionString reads back: the value "a;b}c" becomes "{a;b}}c}". Keys are
// written as they are, and an empty value gives "key=;", so a bare word returns with an equals
// sign.
QString BuildConnectionString(const QList<std::pair<QString, QString>>& Attributes)
{
    QString result;
    for (const auto& [key, value] : Attributes) {
        // Spaces at either end need braces because the parser trims plain values. The check for an
        // empty value must come before front() and back(), which need at least one character.
        const bool braces = value.contains(u';') || value.contains(u'{') || value.contains(u'}')
            || (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
        QString text = value;
        if (braces)
            text = u'{' + text.replace(u"}"_s, u"}}"_s) + u'}';
        result += key + u'=' + text + u';';
    }
    return result;
}

QString MaskConnectionPassword(const QString& ConnectionString)
{
    // A braced value may hold ";" itself.
    static const QRegularExpression password(u"(^|;)(\\s*PWD\\s*=)(\\{[^}]*\\}?|[^;]*)"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    QString result = ConnectionString;
    result.replace(password, u"\\1\\2***"_s);
    return result;
}

// The date and time kinds appear under both their ODBC 2 and ODBC 3 codes, as a driver may report
// either. RefreshColumns tests for the decimal and numeric results by number, so a change to those
// two must be made there as well.
int OdbcTypeToAdoType(int SqlType)
{
    switch (SqlType) {
    case SQL_BIT: return 11;
    case SQL_TINYINT: return 16;
    case SQL_SMALLINT: return 2;
    case SQL_INTEGER: return 3;
    case SQL_BIGINT: return 20;
    case SQL_REAL: return 4;
    case SQL_FLOAT:
    case SQL_DOUBLE: return 5;
    case SQL_DECIMAL: return 14;
    case SQL_NUMERIC: return 131;
    case SQL_CHAR: return 129;
    case SQL_VARCHAR: return 200;
    case SQL_LONGVARCHAR: return 201;
    case SQL_WCHAR: return 130;
    case SQL_WVARCHAR: return 202;
    case SQL_WLONGVARCHAR: return 203;
    case SQL_BINARY: return 128;
    case SQL_VARBINARY: return 204;
    case SQL_LONGVARBINARY: return 205;
    case SQL_DATE:
    case SQL_TYPE_DATE: return 133;
    case SQL_TIME:
    case SQL_TYPE_TIME: return 134;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return 135;
    case SQL_GUID: return 72;
    default: return 132;
    }
}
