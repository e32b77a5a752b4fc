/*
 * Reads the tables, columns and indexes of an ODBC source and turns them into schema objects.
 * RefreshTables lists the source's tables, matches them with those already held, and then has each
 * listed table run RefreshSchema, which reads columns first and indexes second. The catalogue rows
 * come through short-lived TOdbcStatement objects on the connection that the TADODatabase
 * supplies, so the database and the type mappings must be set before a refresh. Tables reach that
 * connection and those mappings through their metadata pointer. Errors leave as exceptions, and a
 * refresh cut short keeps what it had done so far.
 */
#include "Zel.ADO.Metadata.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.DataSet.Data.h"
#include "Zel.DbCommon.TypeMapping.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>

using namespace Qt::StringLiterals;

ZEL_REGISTER_CLASS(TADOIndexInfo)
ZEL_REGISTER_CLASS(TADOTableInfo)

namespace {

// SQL NULL, a column the result doesn't have and text that is no number all give the fallback,
// because QVariant's toInt reports failure for them. Callers choose the fallback as the harmless
// answer, such as 1 for NON_UNIQUE.
int IntValue(const TOdbcStatement& rows, const QString& column, int fallback = 0)
{
    bool ok = false;
    const int value = rows.Value(column).toInt(&ok);
    return ok ? value : fallback;
}

// Only for these kinds is COLUMN_SIZE a length worth declaring. For an integer column it is a
// count of digits, so RefreshColumns must not store it as a size.
bool IsTextOrBinaryType(int sqlType)
{
    switch (sqlType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR:
    case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
        return true;
    default:
        return false;
    }
}

} // namespace

TADOIndexInfo::TADOIndexInfo(QObject* parent) : TBaseIndexInfo(parent) {}

TADOTableInfo::TADOTableInfo(QObject* parent) : TBaseTableInfo(parent) {}

TBaseIndexInfo* TADOTableInfo::CreateIndex() const
{
    return new TADOIndexInfo();
}

QString TADOTableInfo::SourceTableName() const
{
    return QualifyName(FTableSchema, TableName());
}

void TADOTableInfo::RefreshSchema()
{
    // A table without metadata or without a database ends in the same error as one whose database
    // gives no connection object.
    TOdbcConnection* connection = FMetadata && FMetadata->Database()
        ? FMetadata->Database()->Connection()->ConnectionObject() : nullptr;
    if (!connection)
        throw Exception(u"The ODBC data source is not connected"_s);
    RefreshColumns(*connection);
    RefreshIndexes(*connection);
}

// The old fields go first, so a failing catalogue call leaves the table without columns. New
// fields are gathered in a local vector and reach Fields() only after all rows are read and
// sorted.
void TADOTableInfo::RefreshColumns(TOdbcConnection& Connection)
{
    Fields()->Clear();
    TOdbcStatement rows(Connection);
    rows.Columns(FTableSchema, TableName());
    std::vector<std::pair<int, TBaseFieldInfo*>> columns;
    int counter = 0;
    try {
        while (rows.MoveNext()) {
            auto* column = CreateField();
            // The field goes into the vector before anything is read for it, so the catch block
            // can delete it if a later read throws. The 0 is a placeholder until the ordinal is
            // known.
            columns.emplace_back(0, column);
            column->SetFieldName(rows.Value(u"COLUMN_NAME"_s).toString());
            const int sqlType = IntValue(rows, u"DATA_TYPE"_s);
            const int adoType = OdbcTypeToAdoType(sqlType);
            const int size = IntValue(rows, u"COLUMN_SIZE"_s);
            const int digits = IntValue(rows, u"DECIMAL_DIGITS"_s);
            // 14 and 131 are what OdbcTypeToAdoType returns for SQL_DECIMAL and SQL_NUMERIC. Only
            // these carry precision and scale: a decimal(10,2) gets precision "10" and scale "2",
            // while an integer column reporting a size of 10 gets neither.
            const bool exact = adoType == 14 || adoType == 131;
            // The type goes from ODBC to ADO number, then to a field type, then to a declared
            // type. The last step needs the metadata's type mappings, which RefreshTables checks
            // before it gets here.
            const TFieldType type = TDLDataSetData::DataTypeToSupportedDataType(
                MapAdoDataType(adoType, exact ? size : 0, exact ? digits : 0, true));
            column->SetSQLType(FMetadata->TypeMappings()->DataTypeToSQLStr(type));
            // Above 8000 characters (unlimited kinds among them) is no size.
            if (IsTextOrBinaryType(sqlType) && size > 0 && size <= 8000)
                column->SetSize(QString::number(size));
            if (exact && size != 0)
                column->SetPrecision(QString::number(size));
            if (exact && digits != 0)
                column->SetScale(QString::number(digits));
            // Only a definite SQL_NO_NULLS makes the column NOT NULL; a missing or unknown answer
            // leaves it nullable.
            column->SetNotNull(IntValue(rows, u"NULLABLE"_s, SQL_NULLABLE) == SQL_NO_NULLS);
            const QVariant ordinal = rows.Value(u"ORDINAL_POSITION"_s);
            // Ordinals count from 1 and the counter from 0, so 1 is taken off: ordinal 3 sorts as
            // 2, the same as the third row of a source that reports no ordinals.
            columns.back().first = ordinal.isNull() ? counter : IntValue(rows, u"ORDINAL_POSITION"_s, 1) - 1;
            ++counter;
        }
    } catch (...) {
        // The fields are not in Fields() yet, so nothing else would free them.
        for (auto& item : columns)
            delete item.second;
        throw;
    }
    std::stable_sort(columns.begin(), columns.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& item : columns)
        Fields()->Add(item.second);
}

// SQLStatistics gives one row per index column, so rows are grouped into indexes by name, and
// columns are appended in row order. The primary key is settled afterwards, because it may turn
// out to be one of the indexes just read.
void TADOTableInfo::RefreshIndexes(TOdbcConnection& Connection)
{
    Indexes()->Clear();
    // Searches the live list, so it also finds indexes added by earlier rows of the same loop.
    const auto findIndex = [this](const QString& name) -> TBaseIndexInfo* {
        for (TBaseIndexInfo* index : *Indexes())
            if (SameObjectName(index->IndexName(), name, false))
                return index;
        return nullptr;
    };
    TOdbcStatement rows(Connection);
    rows.Statistics(FTableSchema, TableName());
    while (rows.MoveNext()) {
        // This row holds statistics about the table itself and describes no index.
        if (IntValue(rows, u"TYPE"_s) == SQL_TABLE_STAT)
            continue;
        const QString name = rows.Value(u"INDEX_NAME"_s).toString();
        if (name.trimmed().isEmpty())
            continue;
        TBaseIndexInfo* index = findIndex(name);
        if (!index) {
            index = CreateIndex();
            index->SetIndexName(name);
            // Uniqueness is taken from the first row of an index only. Without a value the index
            // counts as not unique.
            if (IntValue(rows, u"NON_UNIQUE"_s, 1) == 0)
                index->SetOptions(index->Options() | ixUnique);
            Indexes()->Add(index);
        }
        TBaseIndexFieldInfo* column = index->CreateIndexField();
        column->SetFieldName(rows.Value(u"COLUMN_NAME"_s).toString());
        column->SetSortOrder(rows.Value(u"ASC_OR_DESC"_s).toString() == u"D"_s ? u"DESC"_s : u"ASC"_s);
        index->IndexFields()->Add(column);
    }

    // The primary key: the index of exactly its columns in key order, else
    // the index of its name, else an index made for it.
    rows.PrimaryKeys(FTableSchema, TableName());
    // PrimaryKeys reuses the same statement, which discards the statistics result; that loop must
    // be finished by now.
    std::vector<std::pair<int, QString>> keyColumns;
    QString keyName;
    while (rows.MoveNext()) {
        keyColumns.emplace_back(IntValue(rows, u"KEY_SEQ"_s), rows.Value(u"COLUMN_NAME"_s).toString());
        if (keyName.isEmpty())
            keyName = rows.Value(u"PK_NAME"_s).toString();
    }
    if (keyColumns.empty())
        return;
    std::stable_sort(keyColumns.begin(), keyColumns.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList keyNames;
    for (const auto& item : keyColumns)
        keyNames.append(item.second);
    TBaseIndexInfo* key = nullptr;
    for (TBaseIndexInfo* index : *Indexes()) {
        QStringList names;
        for (const TBaseIndexFieldInfo* column : *index->IndexFields())
            names.append(column->FieldName());
        // Order counts as well as content: a key on (a, b) matches an index on (a, b) but not one
        // on (b, a).
        if (names == keyNames) {
            key = index;
            break;
        }
    }
    if (!key && !keyName.isEmpty())
        key = findIndex(keyName);
    if (!key) {
        key = CreateIndex();
        key->SetIndexName(keyName.isEmpty() ? u"PrimaryKey"_s : keyName);
        for (const QString& name : std::as_const(keyNames)) {
            TBaseIndexFieldInfo* column = key->CreateIndexField();
            column->SetFieldName(name);
            column->SetSortOrder(u"ASC"_s);
            key->IndexFields()->Add(column);
        }
        Indexes()->Add(key);
    }
    key->SetOptions(key->Options() | ixPrimary);
}

// ---------------------------------------------------------------- metadata

TADOMetadata::TADOMetadata(QObject* AOwner) : TBaseMetadata(AOwner) {}

// The database and the type mappings are plain pointers that are not deleted here, so their owner
// must keep them alive while the metadata uses them.
TADOMetadata::~TADOMetadata() = default;

void TADOMetadata::SetDatabase(TADODatabase* value)
{
    if (value == FDatabase)
        return;
    // Must come before the assignment, because Disconnect acts on the current FDatabase.
    Disconnect();
    FDatabase = value;
}

// The database pointer stays set; only the lists and the connection are dropped.
void TADOMetadata::Disconnect()
{
    UserTables()->Clear();
    SystemTables()->Clear();
    Tables()->Clear();
    Views()->Clear();
    if (FDatabase)
        FDatabase->SetConnected(false);
}

// RefreshTables casts the entries of Tables() to TADOTableInfo without a check, so this must keep
// returning that type.
TBaseTableInfo* TADOMetadata::CreateTableInfo()
{
    return new TADOTableInfo();
}

// Works in three steps: list the source's tables, remove held tables that are no longer listed,
// then add the new ones and reread the schema of each listed table. The error list is not used; a
// failure is thrown and the tables after it are not reread.
void TADOMetadata::RefreshTables(QStringList&)
{
    if (!FTypeMappings)
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), "Zel.ADO.Metadata");
    TOdbcConnection* connection = FDatabase ? FDatabase->Connection()->ConnectionObject() : nullptr;
    if (!connection)
        throw Exception(u"The ODBC data source is not connected"_s);
    struct TListed
    {
        QString Schema;
        QString Name;
        bool System;
    };
    std::vector<TListed> listed;
    {
        // The inner block ends this statement before the schema reads open their own, as some
        // drivers allow only one active statement on a connection.
        TOdbcStatement rows(*connection);
        rows.Tables();
        while (rows.MoveNext()) {
            const QString type = rows.Value(u"TABLE_TYPE"_s).toString();
            const bool system = type == u"SYSTEM TABLE"_s;
            if (type == u"TABLE"_s || (system && IncludeSystemTables()))
                listed.push_back({rows.Value(u"TABLE_SCHEM"_s).toString(), rows.Value(u"TABLE_NAME"_s).toString(),
                                  system});
        }
    }
    // A table is identified by schema and name together, ignoring case. Without schemas both sides
    // are empty and the name alone decides.
    const auto same = [](const TADOTableInfo* table, const QString& schema, const QString& name) {
        return table->TableSchema().compare(schema, Qt::CaseInsensitive) == 0
            && QString(table->TableName()).compare(name, Qt::CaseInsensitive) == 0;
    };
    // Goes backwards so that a removal doesn't shift the positions still to be visited.
    for (qsizetype i = Tables()->Count() - 1; i >= 0; --i) {
        auto* table = static_cast<TADOTableInfo*>(Tables()->Items(i));
        const bool kept = std::any_of(listed.begin(), listed.end(),
                                      [&](const TListed& item) { return same(table, item.Schema, item.Name); });
        if (!kept)
            RemoveTable(table);
    }
    for (const TListed& item : listed) {
        TADOTableInfo* found = nullptr;
        for (TBaseTableInfo* table : *Tables())
            if (same(static_cast<TADOTableInfo*>(table), item.Schema, item.Name)) {
                found = static_cast<TADOTableInfo*>(table);
                break;
            }
        if (!found) {
            found = static_cast<TADOTableInfo*>(CreateTableInfo());
            found->SetTableName(item.Name);
            found->SetTableSchema(item.Schema);
            found->SetMetadata(this);
            found->SetIsSystemTable(item.System);
            // Name, schema and metadata are set by now because RefreshSchema below reads all
            // three.
            Tables()->Add(found);
        }
        found->RefreshSchema();
    }
}
