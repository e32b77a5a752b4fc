// Column information of statements and tables: declared types, field
// records and definitions, row id and key fields, indexes, and the column
// facts of a statement's result.
#include "Zel.SQLite3.Database.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.FloatField.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.Internal.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.Unicode.Tools.h"

#include <QtCore/QSet>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- column information of statements and tables

namespace {

// Sizes of a definition come from the column only for the types that keep one.
bool KeepsSize(TFieldType type)
{
    // A type not listed here gets size 0 in InitializeFieldDefs, whatever the column says. Adding
    // a string type here matters twice, because a string definition of size 0 is turned into a
    // memo there.
    switch (type) {
    case ftString: case ftBCD: case ftBytes: case ftVarBytes: case ftBlob: case ftMemo: case ftGraphic:
    case ftFmtMemo: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftWideString:
    case ftFMTBcd: case ftWideMemo:   // no object or array fields here
        return true;
    default:
        return false;
    }
}

// Folds only a to z, so "ID" equals "id" but "É" and "é" stay different names. GetFieldInfoFromSQL
// uses it for final names, while GetFieldRecs compares with SameTextLocale.
bool SameTextAscii(const QString& a, const QString& b)
{
    // The folding maps one unit to one unit, so texts of different length can't be equal, and the
    // loop may index b by a's positions.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

bool SameTextLocale(const QString& a, const QString& b)
{
    return CompareTexts(a, b, false) == 0;
}

// The name itself when no earlier name has it, else the first free "%s_%d".
template <class Same>
QString UniqueName(const QString& name, const QStringList& earlier, Same same)
{
    const auto taken = [&](const QString& candidate) {
        return std::any_of(earlier.begin(), earlier.end(), [&](const QString& e) { return same(e, candidate); });
    };
    if (!taken(name))
        return name;
    // The caller appends each result to earlier, so generated names are avoided too. With a
    // comparison that ignores case, the columns x, X, x become x, X_1, x_2: for the third, x_1 is
    // already taken by X_1. The loop ends because earlier is finite.
    for (int n = 1;; ++n) {
        const QString candidate = u"%1_%2"_s.arg(name).arg(n);
        if (!taken(candidate))
            return candidate;
    }
}

// With localeAware the comparison is that of CompareTexts; without it, Qt's case folding, which
// does not depend on the locale.
bool ContainsText(const QStringList& list, const QString& text, bool localeAware)
{
    return std::any_of(list.begin(), list.end(),
        [&](const QString& s) { return localeAware ? SameTextLocale(s, text) : s.compare(text, Qt::CaseInsensitive) == 0; });
}

} // namespace

void TDLSQLiteDatabase::SQLStrToDataType(const QString& declaredType, TFieldType& dataType, int& size,
    int& scale) const
{
    // Nothing is reset here, so dataType, size and scale go in as the caller left them. GetFields
    // and GetFieldRecs set ftWideString beforehand for this reason.
    FTypeMappings.SQLStrToDataType(declaredType, dataType, size, scale);
}

void TDLSQLiteDatabase::SQLStrToDataType(const QString& declaredType, TFieldType& dataType, QString& size,
    QString& scale) const
{
    // The texts are emptied first so that values from an earlier call can't remain. dataType is
    // not reset and must be set by the caller.
    size.clear();
    scale.clear();
    FTypeMappings.SQLStrToDataType(declaredType, dataType, size, scale);
}

void TDLSQLiteDatabase::SQLStrToDataType(const QString& declaredType, QString& dataType, QString& size,
    QString& scale) const
{
    dataType.clear();
    size.clear();
    scale.clear();
    // Called on the class and not on FTypeMappings, so the type name is taken from the declaration
    // without this connection's mapping object.
    TDLTypeMappings::SQLStrToDataType(declaredType, dataType, size, scale);
}

bool TDLSQLiteDatabase::IsSelectSQL(const QString& sql) const
{
    return TSQLiteParser::GetParser(sql)->IsSelectSQL();
}

bool TDLSQLiteDatabase::IsSimpleSelect(const QString& sql) const
{
    return TSQLiteParser::GetParser(sql)->IsSimpleSelect();
}

bool TDLSQLiteDatabase::IsSystemTable(const QString& tableName)
{
    // The test is on the first seven characters, so the name must come without a schema:
    // sqlite_master gives true, main.sqlite_master gives false.
    return tableName.left(7).toLower() == u"sqlite_"_s;
}

// Builds one record per result column in three passes: names from the statement, NOT NULL from the
// table, then types. The order matters, since the second and third passes look columns up by the
// unique FieldName made in the first. The dataset may be null; then only the statement counts.
void TDLSQLiteDatabase::GetFieldRecs(TDataSet* dataSet, TSQLHandle* sqlHandle, TFieldRecordArray& fields)
{
    const auto* handle = dynamic_cast<TSQLiteSQLHandle*>(sqlHandle);
    // A null handle, or one of another class, leaves stmt null. The count is then 0 and the result
    // is an empty array, not an error.
    sqlite3_stmt* stmt = handle ? handle->Handle() : nullptr;
    const int count = stmt ? Drv().sqlite3_column_count(stmt) : 0;
    fields.assign(std::size_t(count), TFieldRecord{});
    QStringList names;
    for (int i = 0; i < count; ++i) {
        TFieldRecord& rec = fields[std::size_t(i)];
        rec.DataType = ftWideString;
        rec.FullSQLType = SQLiteText16(Drv().sqlite3_column_decltype16(stmt, i));
        rec.OriginalFieldName = SQLiteText16(Drv().sqlite3_column_name16(stmt, i));
        // Two result columns may share a name, as in a join of two tables with an id column, but
        // field names must differ. OriginalFieldName keeps what the engine reported.
        rec.FieldName = UniqueName(rec.OriginalFieldName, names, &SameTextLocale);
        names.append(rec.FieldName);
    }
    // A table dataset's columns take NOT NULL from the table; a column the
    // table information does not list is generated.
    if (dataSet && dataSet->inherits("TDLTable")) {
        // The comparison is exact, including case. A column renamed to id_1, or rowid, which
        // table_info does not list, finds no match and becomes Generated, which
        // InitializeFieldDefs turns into a read-only field.
        TFieldRecordArray tableFields;
        GetFields(dataSet->property("TableName").toString(), tableFields);
        for (TFieldRecord& rec : fields) {
            const auto column = std::find_if(tableFields.begin(), tableFields.end(),
                [&](const TFieldRecord& t) { return t.FieldName == rec.FieldName; });
            rec.Generated = column == tableFields.end();
            if (!rec.Generated)
                rec.Required = column->Required;
        }
    }
    for (TFieldRecord& rec : fields) {
        // -1 stands until a scale is found. It remains for an existing field that is neither a
        // TDLFloatField nor a TDLCurrencyField.
        rec.Scale = -1;
        // A field the dataset already has outranks the declared type: its type, size and precision
        // are taken over and the mapping is skipped.
        if (const TField* field = dataSet ? dataSet->FindField(rec.FieldName) : nullptr) {
            rec.DataType = field->DataType();
            rec.Size = field->Size();
            if (const auto* f = dynamic_cast<const TFloatField*>(field))
                rec.Precision = f->Precision();
            if (const auto* f = dynamic_cast<const TDLFloatField*>(field))
                rec.Scale = f->Scale();
            else if (const auto* c = dynamic_cast<const TDLCurrencyField*>(field))
                rec.Scale = c->Scale();
            continue;
        }
        if (!rec.FullSQLType.isEmpty()) {
            // The first call gives the mapped field type with numeric size and scale, the second
            // the bare type name for SQLType. Its size and scale texts are not needed. A column
            // without a declared type, such as an expression, keeps ftWideString.
            SQLStrToDataType(rec.FullSQLType, rec.DataType, rec.Size, rec.Scale);
            QString size, scale;
            SQLStrToDataType(rec.FullSQLType, rec.SQLType, size, scale);
        }
        rec.Precision = rec.Size;
    }
}

void TDLSQLiteDatabase::GetFieldsFromSQL(const QString& sql, TFieldRecordArray& fields)
{
    CheckConnected();
    // The handle is only prepared, not stepped: column names and declared types are known once a
    // statement is compiled. The unique_ptr releases it even when Prepare raises.
    const std::unique_ptr<TSQLiteSQLHandle> handle = CreateSQLHandle(sql);
    Prepare(*handle);
    GetFieldRecs(nullptr, handle.get(), fields);
}

void TDLSQLiteDatabase::InitializeFieldDefs(TSQLHandle* sqlHandle, TDataSet* dataSet)
{
    TFieldDefs& defs = dataSet->FieldDefs();
    defs.Clear();
    // Must come before the first Add, because the loop casts each new definition to
    // TSQLiteFieldDef without a check.
    defs.SetItemClass(&MakeFieldDef<TSQLiteFieldDef>);
    TFieldRecordArray recs;
    GetFieldRecs(dataSet, sqlHandle, recs);
    for (const TFieldRecord& rec : recs) {
        auto& def = static_cast<TSQLiteFieldDef&>(defs.Add(rec.FieldName, rec.DataType));
        def.Size = rec.DataType == ftGuid ? 38 : (KeepsSize(rec.DataType) ? rec.Size : 0);
        // A string without a length limit can't be a fixed-size field, so it becomes a memo. A
        // ftWideString record of size 20 stays as it is; one of size 0 becomes ftWideMemo. Other
        // types also reach size 0 through KeepsSize but keep their type.
        if (def.Size == 0 && def.DataType == ftString)
            def.DataType = ftMemo;
        else if (def.Size == 0 && def.DataType == ftWideString)
            def.DataType = ftWideMemo;
        def.Precision = rec.Precision;
        def.SetScale(rec.Scale);
        def.Required = rec.Required;
        def.OriginalFieldName = rec.OriginalFieldName;
        def.FullSQLType = rec.FullSQLType;
        def.SQLType = rec.SQLType;
        def.DefaultValue = rec.DefaultValue;
        if (rec.Generated)
            def.Attributes |= faReadonly;
    }
}

void TDLSQLiteDatabase::GetFields(const QString& tableName, TFieldRecordArray& fieldRecs)
{
    // table_info returns one row per column in table order. The record set is read before
    // fieldRecs is cleared, so an exception in the query leaves the caller's array as it was.
    const IRecordSetPtr rs = GetRecordSet(PragmaOf(tableName, u"table_info"_s));
    fieldRecs.clear();
    for (int i = 0; i < rs->GetRecordCount(); ++i) {
        TFieldRecord rec;
        rec.FieldName = rs->GetValueByName(i, u"name"_s);
        rec.FullSQLType = rs->GetValueByName(i, u"type"_s);
        rec.DataType = ftWideString;
        SQLStrToDataType(rec.FullSQLType, rec.DataType, rec.Size, rec.Scale);
        QString size, scale;
        SQLStrToDataType(rec.FullSQLType, rec.SQLType, size, scale);
        // notnull comes as text, and anything but "0" makes the field required.
        rec.Required = rs->GetValueByName(i, u"notnull"_s) != u"0"_s;
        rec.DefaultValue = rs->GetValueByName(i, u"dflt_value"_s);
        fieldRecs.push_back(std::move(rec));
    }
}

// Appends the names by which the rowid can be reached, in order of preference, and does not clear
// the list. A real column of the same name hides the rowid: a table with its own oid column yields
// rowid and _rowid_. Views and WITHOUT ROWID tables add nothing.
void TDLSQLiteDatabase::GetRowIDFields(const QString& tableName, QStringList& list)
{
    if (!IsOrdinaryTable(tableName) || IsWithoutRowID(tableName))
        return;
    QStringList columns;
    GetFieldNamesFromTable(tableName, columns);
    for (const QString& name : {u"rowid"_s, u"_rowid_"_s, u"oid"_s}) {
        if (!columns.contains(name, Qt::CaseInsensitive))
            list.append(name);
    }
}

QString TDLSQLiteDatabase::GetRowIDFieldName(const QString& tableName)
{
    QStringList names;
    GetRowIDFields(tableName, names);
    // value(0) gives an empty text for an empty list, so a table without a reachable rowid needs
    // no test here. GetKeyFieldNames relies on that.
    return names.value(0);
}

bool TDLSQLiteDatabase::IsRowIDField(const QString& tableName, const QString& fieldName)
{
    if (IsWithoutRowID(tableName))
        return false;
    QStringList names;
    GetRowIDFields(tableName, names);
    return ContainsText(names, fieldName, true);
}

// Finds the column that is another name for the rowid. SQLite makes one only for a single-column
// primary key declared exactly INTEGER: "id INTEGER PRIMARY KEY" gives id, "id INT PRIMARY KEY"
// gives an empty text.
QString TDLSQLiteDatabase::GetRowIDAliasName(const QString& databaseName, const QString& tableName)
{
    const QString qualified = databaseName.isEmpty() ? tableName : QualifyFieldName(databaseName, tableName);
    if (!IsOrdinaryTable(qualified) || IsWithoutRowID(qualified))
        return QString();
    const QString sql = databaseName.isEmpty()
        ? u"pragma table_info(%1)"_s.arg(QuoteIdentifier(tableName))
        : u"pragma %1.table_info(%2)"_s.arg(QuoteIdentifier(databaseName), QuoteIdentifier(tableName));
    const IRecordSetPtr rs = GetRecordSet(sql);
    int found = -1;
    for (int i = 0; i < rs->GetRecordCount(); ++i) {
        // pk is 0 for a column outside the key, else its position in the key counted from 1, so a
        // second positive value means a composite key.
        if (rs->GetValueByName(i, u"pk"_s).toInt() > 0) {
            if (found >= 0)
                return QString();   // a key of several columns is no alias
            found = i;
        }
    }
    if (found < 0 || !UnicodeSameText(rs->GetValueByName(found, u"type"_s).trimmed(), u"INTEGER"_s))
        return QString();
    return rs->GetValueByName(found, u"name"_s);
}

QString TDLSQLiteDatabase::GetRowIDAliasName(const QString& tableName)
{
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    return GetRowIDAliasName(schema, name);
}

QString TDLSQLiteDatabase::GetKeyFieldNames(const QString& tableName)
{
    const QString rowid = GetRowIDFieldName(tableName);
    if (!rowid.isEmpty())
        return rowid;
    // Reached when no rowid name is available, as for a WITHOUT ROWID table. The key is then read
    // from the table's own DDL; the DDL of a view is no scCreateTable and gives an empty text.
    const ISQLiteParserRef parser = TSQLiteParser::GetParser(GetObjectDDL(QString(), tableName));
    return parser->GetSQLCommand() == scCreateTable ? parser->GetPrimaryKeyColumns() : QString();
}

void TDLSQLiteDatabase::GetIndexes(const QString& tableName, QStringList& indexes)
{
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    // SQLite stores a null sql for the indexes it creates itself for UNIQUE and PRIMARY KEY
    // constraints, so the last condition leaves only those made by CREATE INDEX. Names are
    // appended to the list.
    const IRecordSetPtr rs = GetRecordSet(u"select * from "_s + CatalogueOf(SchemaOrMain(schema))
        + u" where tbl_name = "_s + SingleQuoted(name) + u" and type = 'index' and sql is not null"_s);
    for (int i = 0; i < rs->GetRecordCount(); ++i)
        indexes.append(rs->GetValueByName(i, u"name"_s));
}

// Appends the table's indexes to indexRecs, the primary key first. A primary key gets a record
// even when no index stands behind it; its IndexName is then empty, and GetIndexFields understands
// that as "read the key from the table".
void TDLSQLiteDatabase::GetIndexes(const QString& tableName, TIndexRecordArray& indexRecs)
{
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    const QString prefix = QuoteIdentifier(SchemaOrMain(schema)) + u'.';
    const IRecordSetPtr tableInfo = GetRecordSet(u"pragma "_s + prefix + u"table_info("_s + QuoteIdentifier(name) + u')');
    QStringList pkColumns;
    ReadPrimaryKeyColumns(*tableInfo, pkColumns);
    bool integerKey = false;
    if (pkColumns.size() == 1) {
        for (int i = 0; i < tableInfo->GetRecordCount(); ++i) {
            if (tableInfo->GetValueByName(i, u"pk"_s) == u"1"_s)
                integerKey = tableInfo->GetValueByName(i, u"type"_s).toUpper() == u"INTEGER"_s;
        }
    }
    const IRecordSetPtr indexList = GetRecordSet(u"pragma "_s + prefix + u"index_list("_s + QuoteIdentifier(name) + u')');
    const bool hasKey = !pkColumns.isEmpty();
    // A single INTEGER key is normally the rowid itself and has no index, so no index in the list
    // may be taken for it unless HasPrimaryKeyIndex finds one. When this is true, recs.front() is
    // the primary record, because hasKey is part of the condition.
    const bool keyMayHaveIndex = hasKey && !(integerKey && !HasPrimaryKeyIndex(prefix, *indexList, pkColumns));
    TIndexRecordArray recs;
    if (hasKey)
        recs.push_back(TIndexRecord{QString(), ixPrimary | ixUnique});
    for (int i = 0; i < indexList->GetRecordCount(); ++i) {
        const QString indexName = indexList->GetValueByName(i, u"name"_s);
        // Only the first matching index gives the primary record its name. Once IndexName is
        // filled, a further index over the same columns is listed as an ordinary one.
        if (keyMayHaveIndex && recs.front().IndexName.isEmpty() && IsPrimaryKeyIndex(prefix, *indexList, i, pkColumns)) {
            recs.front().IndexName = indexName;
            continue;
        }
        recs.push_back(TIndexRecord{indexName, indexList->GetValueByName(i, u"unique"_s) == u"1"_s ? ixUnique : 0});
    }
    if (recs.size() > 1) {
        // The leading digit puts the primary record first whatever its name, even an empty one:
        // "0pk" sorts before "1a". The others follow by name.
        const auto key = [](const TIndexRecord& r) { return ((r.Options & ixPrimary) ? u"0"_s : u"1"_s) + r.IndexName; };
        std::stable_sort(recs.begin(), recs.end(),
            [&](const TIndexRecord& a, const TIndexRecord& b) { return CompareTexts(key(a), key(b), false) < 0; });
    }
    indexRecs.insert(indexRecs.end(), recs.begin(), recs.end());
}

void TDLSQLiteDatabase::GetIndexFields(const QString& tableName, const QString& indexName, QStringList& fields)
{
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    const QString prefix = QuoteIdentifier(SchemaOrMain(schema)) + u'.';
    if (indexName.isEmpty()) {
        const IRecordSetPtr tableInfo =
            GetRecordSet(u"pragma "_s + prefix + u"table_info("_s + QuoteIdentifier(name) + u')');
        // Key order can differ from column order: with PRIMARY KEY (b, a), b has pk 1 and a has pk
        // 2, though a may come first in the table. The map puts them in key order for the loop
        // below.
        QMap<qint64, QString> byKey;
        for (int i = 0; i < tableInfo->GetRecordCount(); ++i) {
            qint64 pk = 0;
            if (IsWholeNumber(tableInfo->GetValueByName(i, u"pk"_s), pk) && pk != 0)
                byKey.insert(pk, tableInfo->GetValueByName(i, u"name"_s));
        }
        for (qint64 k = 1; byKey.contains(k); ++k)
            fields.append(byKey.value(k));
        // A table that has columns is answered here even when it has no key; the list then stays
        // as it was.
        if (tableInfo->GetRecordCount() > 0)
            return;
    }
    const IRecordSetPtr info = GetRecordSet(u"pragma "_s + prefix + u"index_info("_s + QuoteIdentifier(indexName) + u')');
    for (int i = 0; i < info->GetRecordCount(); ++i)
        fields.append(info->GetValueByName(i, u"name"_s));
}

void TDLSQLiteDatabase::GetFieldInfoFromSQL(const QString& sql, TFieldInfoRecs& fieldInfoRecs,
    TTableInfoRecs& tableInfoRecs, TDataSet* dataSet)
{
    // 1. What the text says.
    TFieldInfoRecs parsed;
    // Kept outside the block because step 10 needs it after the parser reference has been
    // released.
    bool simpleSelect = false;
    {
        const ISQLiteParserRef parser = TSQLiteParser::GetParser(sql);
        parser->GetFieldInfo(parsed, tableInfoRecs);
        simpleSelect = parser->IsSimpleSelect();
    }
    // 2. The columns of every table.
    std::vector<QStringList> columns(tableInfoRecs.size());
    for (std::size_t t = 0; t < tableInfoRecs.size(); ++t)
        GetFieldNamesFromTable(QualifyFieldName(tableInfoRecs[t].DatabaseName, tableInfoRecs[t].TableName), columns[t]);
    // 3. An unqualified column belongs to the first table that has it.
    for (TFieldInfoRec& rec : parsed) {
        if (rec.TableIndex >= 0)
            continue;
        // The order of tableInfoRecs decides: a column that both a and b have goes to a if a comes
        // first. A name found in no table, such as a bare star, keeps its negative index, which
        // step 4 looks for.
        for (std::size_t t = 0; t < columns.size(); ++t) {
            if (columns[t].contains(rec.FieldName, Qt::CaseInsensitive)) {
                rec.TableIndex = int(t);
                break;
            }
        }
    }
    // 4. Stars become the columns they stand for.
    fieldInfoRecs.clear();
    const auto addColumns = [&](int table) {
        for (const QString& column : std::as_const(columns[std::size_t(table)])) {
            TFieldInfoRec& rec = fieldInfoRecs[std::size_t(AddFieldInfoRec(fieldInfoRecs))];
            rec.TableIndex = table;
            rec.FieldName = column;
        }
    };
    // With tables a(x, y) and b(z), "select *, a.x" gives x, y, z, x, with table indexes 0, 0, 1,
    // 0. Fields that came from a star have no alias.
    for (const TFieldInfoRec& rec : parsed) {
        if (rec.FieldName == u"*"_s && rec.TableIndex < 0) {
            for (std::size_t t = 0; t < columns.size(); ++t)
                addColumns(int(t));
        } else if (rec.FieldName == u"*"_s) {
            addColumns(rec.TableIndex);
        } else {
            TFieldInfoRec& copy = fieldInfoRecs[std::size_t(AddFieldInfoRec(fieldInfoRecs))];
            copy.TableIndex = rec.TableIndex;
            copy.FieldName = rec.FieldName;
            copy.FieldAlias = rec.FieldAlias;
        }
    }
    // 5. The engine's column names; expression columns add empty records.
    {
        TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
        PrepareSQLChecked(sql, stmt);
        const int count = stmt ? Drv().sqlite3_column_count(stmt.get()) : 0;
        const std::size_t before = fieldInfoRecs.size();
        // Makes the number of records equal to the engine's column count, so the loop below can
        // index them by column.
        fieldInfoRecs.resize(std::size_t(count));
        for (std::size_t i = before; i < fieldInfoRecs.size(); ++i)
            fieldInfoRecs[i].TableIndex = 0;
        for (int i = 0; i < count; ++i)
            fieldInfoRecs[std::size_t(i)].OriginalFieldName = SQLiteText16(Drv().sqlite3_column_name16(stmt.get(), i));
    }
    // 6. Final names, as the dataset names its fields.
    QStringList finalNames;
    for (TFieldInfoRec& rec : fieldInfoRecs) {
        // Done before step 7, so the numbering counts all result columns, also those for which the
        // dataset has no field.
        rec.FinalName = UniqueName(rec.OriginalFieldName, finalNames, &SameTextAscii);
        finalNames.append(rec.FinalName);
    }
    // 7. Only the columns the dataset has.
    const bool hasFields = dataSet && dataSet->FieldCount() > 0;
    if (hasFields) {
        // Runs backwards so that an erase does not shift the records still to be visited.
        for (std::size_t i = fieldInfoRecs.size(); i-- > 0;) {
            if (!dataSet->FindField(fieldInfoRecs[i].FinalName))
                fieldInfoRecs.erase(fieldInfoRecs.begin() + qsizetype(i));
        }
    }
    // A select without tables, such as "select 1", has its names by now; types, rowids and keys
    // all need a table.
    if (tableInfoRecs.empty())
        return;
    // Per table, read once: the rowid names and the data column names (lower case).
    std::vector<std::optional<QStringList>> rowidNames(tableInfoRecs.size());
    // Reads the catalogue only when a table is first asked for. An empty list is remembered too,
    // since the optional tells "read, none found" from "not read yet". The references stay valid
    // because rowidNames is not resized.
    const auto rowidsOf = [&](int table) -> const QStringList& {
        auto& names = rowidNames[std::size_t(table)];
        if (!names) {
            names.emplace();
            const TTableInfoRec& t = tableInfoRecs[std::size_t(table)];
            const QString qualified = QualifyNameIfNeeded(t.DatabaseName, t.TableName);
            if (!IsWithoutRowID(qualified))
                GetRowIDFields(qualified, *names);
        }
        return *names;
    };
    // 8. Declared types and generated columns through a statement over the origins.
    {
        QStringList items, tables;
        for (const TFieldInfoRec& rec : std::as_const(fieldInfoRecs)) {
            if (rec.TableIndex < 0)
                continue;
            const TTableInfoRec& t = tableInfoRecs[std::size_t(rec.TableIndex)];
            // Once a table has an alias, SQLite no longer accepts its real name as a qualifier, so
            // the alias must be used where there is one.
            QString item = t.TableAlias.isEmpty() ? QualifySchemaFieldName(t.DatabaseName, t.TableName, rec.FieldName)
                                                  : QualifyFieldName(t.TableAlias, rec.FieldName);
            if (!rec.FieldAlias.isEmpty())
                item += u' ' + QuoteIdentifier(rec.FieldAlias);
            items.append(item);
        }
        for (const TTableInfoRec& t : std::as_const(tableInfoRecs))
            tables.append(QualifyName(t.DatabaseName, t.TableName)
                + (t.TableAlias.isEmpty() ? QString() : u' ' + QuoteIdentifier(t.TableAlias)));
        // This statement is prepared but not run, so the missing WHERE and join conditions do not
        // matter. It names each origin column directly, and SQLite reports a declared type only
        // for direct column references.
        const QString origins = u"select "_s + items.join(u", "_s) + u" from "_s + tables.join(u", "_s);
        TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
        PrepareSQLChecked(origins, stmt);
        // This check also protects the indexing below. A record with a negative TableIndex added
        // no item, so three records with one untraced give two columns and the exception; past
        // this point every TableIndex has a table.
        if (!stmt || Drv().sqlite3_column_count(stmt.get()) != int(fieldInfoRecs.size()))
            throw EAssertionFailed(u"The origin of every result column could not be traced"_s, kUnit);
        QHash<QString, QSet<QString>> dataColumns;   // "schema|table" in lower case
        for (std::size_t i = 0; i < fieldInfoRecs.size(); ++i) {
            TFieldInfoRec& rec = fieldInfoRecs[i];
            rec.DeclaredType = SQLiteText16(Drv().sqlite3_column_decltype16(stmt.get(), int(i)));
            QString size, scale;
            SQLStrToDataType(rec.DeclaredType, rec.DataType, size, scale);
            const TTableInfoRec& t = tableInfoRecs[std::size_t(rec.TableIndex)];
            // Two aliases of one table share the same key, so its columns are read once.
            const QString key = (t.DatabaseName + u'|' + t.TableName).toLower();
            auto it = dataColumns.find(key);
            if (it == dataColumns.end()) {
                QStringList names;
                GetDataFieldNamesFromTable(t.DatabaseName, t.TableName, names);
                QSet<QString> set;
                for (const QString& n : std::as_const(names))
                    set.insert(n.toLower());
                it = dataColumns.insert(key, set);
            }
            // A rowid name is not among the data columns but is not generated either, so it is
            // tested separately.
            rec.Generated = !ContainsText(rowidsOf(rec.TableIndex), rec.FieldName, true)
                && !it->contains(rec.FieldName.toLower());
        }
    }
    // 9. Where each table's rowid is.
    for (std::size_t t = 0; t < tableInfoRecs.size(); ++t) {
        TTableInfoRec& table = tableInfoRecs[t];
        // A view has no rowid; its record keeps the values it came with.
        if (ViewExists(QualifyName(table.DatabaseName, table.TableName)))
            continue;
        table.RowIDIndex = -1;
        table.RowIDField.clear();
        QStringList names;
        GetRowIDFields(QualifyFieldName(table.DatabaseName, table.TableName), names);
        if (names.isEmpty())
            continue;
        // The preferred name is set first and stands with RowIDIndex -1 when the rowid is not
        // selected. For "select name, oid from t" the loop changes this to index 1 and oid.
        table.RowIDField = names.first();
        for (std::size_t i = 0; i < fieldInfoRecs.size(); ++i) {
            if (fieldInfoRecs[i].TableIndex == int(t) && names.contains(fieldInfoRecs[i].FieldName, Qt::CaseInsensitive)) {
                table.RowIDIndex = int(i);
                table.RowIDField = fieldInfoRecs[i].FieldName;
                break;
            }
        }
    }
    // 10. Keys: one table, a simple select, every key column under its own name.
    for (TTableInfoRec& table : tableInfoRecs)
        table.OriginKeyFieldNames.clear();
    // Each early return from here on leaves OriginKeyFieldNames empty and KeyFieldNames untouched,
    // so an empty OriginKeyFieldNames means no key was found. With several tables, no single
    // table's key identifies a result row.
    if (tableInfoRecs.size() != 1 || !simpleSelect)
        return;
    TTableInfoRec& table = tableInfoRecs.front();
    for (const TFieldInfoRec& rec : std::as_const(fieldInfoRecs)) {
        // An alias that differs from the column's name in more than case ends the search, even
        // when the column is not part of the key.
        if (!rec.FieldAlias.isEmpty() && rec.FieldAlias.compare(rec.FieldName, Qt::CaseInsensitive) != 0)
            return;
    }
    for (std::size_t i = 1; i < fieldInfoRecs.size(); ++i) {
        const QString& name = fieldInfoRecs[i].OriginalFieldName;
        const bool repeated = std::any_of(fieldInfoRecs.begin(), fieldInfoRecs.begin() + qsizetype(i),
            [&](const TFieldInfoRec& e) { return SameTextLocale(e.OriginalFieldName, name); });
        // A repeated name would make a key column ambiguous; only the rowid names may repeat.
        if (repeated && !ContainsText(rowidsOf(0), name, true))
            return;
    }
    if (hasFields) {
        for (std::size_t i = fieldInfoRecs.size(); i-- > 0;) {
            // The records stay so that positions such as RowIDIndex remain right. With an empty
            // FieldName, a column the dataset lacks no longer counts as selected below.
            if (!dataSet->FindField(fieldInfoRecs[i].FieldName))
                fieldInfoRecs[i].FieldName.clear();
        }
    }
    const QString qualified = QualifyNameIfNeeded(table.DatabaseName, table.TableName);
    TIndexRecordArray indexes;
    GetIndexes(qualified, indexes);
    const auto selected = [&](const QString& column) {
        return std::any_of(fieldInfoRecs.begin(), fieldInfoRecs.end(),
            [&](const TFieldInfoRec& r) { return r.FieldName.compare(column, Qt::CaseInsensitive) == 0; });
    };
    for (const TIndexRecord& index : indexes) {
        if (!(index.Options & ixPrimary))
            continue;
        QStringList keyColumns;
        GetIndexFields(qualified, index.IndexName, keyColumns);
        // A key is usable only when complete: with key (a, b) and only a selected, several rows
        // could share the same a.
        if (!std::all_of(keyColumns.begin(), keyColumns.end(), selected))
            continue;
        QString keys, origins;
        for (qsizetype k = 0; k < keyColumns.size(); ++k) {
            if (k > 0) {
                keys += u';';
                origins += u';';
            }
            // The two lists run in parallel, separated by semicolons: origins has the names as the
            // index or table reports them, keys the names as the select has them.
            origins += QuoteIdentifier(keyColumns[k]);
            const auto it = std::find_if(fieldInfoRecs.begin(), fieldInfoRecs.end(), [&](const TFieldInfoRec& r) {
                return r.OriginalFieldName.compare(keyColumns[k], Qt::CaseInsensitive) == 0;
            });
            if (it != fieldInfoRecs.end())
                keys += QuoteIdentifier(it->FieldName);
        }
        table.KeyFieldNames = keys;
        table.OriginKeyFieldNames = origins;
        return;
    }
}
