// The schema as the connection reads it: attached databases, the names of
// tables, views, triggers, indexes, functions and modules, shadow and
// virtual tables, object DDL, and the library's capabilities.
#include "Zel.SQLite3.Database.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.Internal.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.ParserTools.h"
#include "Zel.SQLite3.SQLDataSet.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <algorithm>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Locale-aware order of names, letter case ignored.
bool LessIgnoringCase(const QString& a, const QString& b)
{
    // Both names are case-folded first, so two that differ only in case compare as equal and
    // std::sort may leave them in either order.
    return QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded()) < 0;
}

} // namespace

// ---------------------------------------------------------------- schema list and lookups

void TDLSQLiteDatabase::RefreshDatabases()
{
    // Everything derived from the old schema list goes before the connection is tested, so a
    // closed connection ends with empty lists and an empty statement cache.
    FDatabases.clear();
    FSchemaVersionSQL.clear();
    FDataVersionSQL.clear();
    FStatementCache.Clear();
    if (!Connected())
        return;
    const IRecordSetPtr rs = GetRecordSet(u"pragma database_list"_s);
    for (int i = 0; i < rs->GetRecordCount(); ++i) {
        const QString name = rs->GetValueByName(i, u"name"_s);
        // An entry is the name, '=' and the file, such as "main=/data/a.db", or "main=" for a
        // database without a file. GetDatabaseNames cuts at the first '=', so a later one in the
        // path does no harm.
        FDatabases.append(name + u'=' + rs->GetValueByName(i, u"file"_s));
        // The change check reads these after every statement: the texts are made once per schema list.
        FSchemaVersionSQL.append(u"pragma "_s + QuoteIdentifier(name) + u".schema_version"_s);
        FDataVersionSQL.append(u"pragma "_s + QuoteIdentifier(name) + u".data_version"_s);
    }
}

// Gives the names in the order of the last RefreshDatabases, without a query. The list is cleared
// first, while most name getters below append to theirs.
void TDLSQLiteDatabase::GetDatabaseNames(QStringList& list) const
{
    list.clear();
    if (!Connected())
        return;
    for (const QString& entry : FDatabases)
        list.append(entry.section(u'=', 0, 0));
}

// The "data_version" and "schema_version" entries of the pragma table,
// read per schema; both are plain numbers, so the pragma texts are run as
// the table would run them, from texts made once per schema list.
QString TDLSQLiteDatabase::GetDataVersion()
{
    // One value per schema, in list order and joined by commas, such as "3,1" for two schemas. The
    // text is meant to be compared as a whole, because a change in one schema changes it.
    QString versions;
    for (const QString& sql : std::as_const(FDataVersionSQL)) {
        if (!versions.isEmpty())
            versions += u',';
        versions += QueryFirstValueReused(sql);
    }
    return versions;
}

// Built like GetDataVersion, from the schema_version texts. HasPendingChanges compares the result
// with FCommittedSchemaVersion, so both must have been made with the same list of schemas in the
// same order.
QString TDLSQLiteDatabase::CurrentSchemaVersion()
{
    QString versions;
    for (const QString& sql : std::as_const(FSchemaVersionSQL)) {
        if (!versions.isEmpty())
            versions += u',';
        versions += QueryFirstValueReused(sql);
    }
    return versions;
}

bool TDLSQLiteDatabase::GetDatabaseReadOnly(const QString& database) const
{
    if (!FDB)
        return false;
    // The library returns 1 for read-only, 0 for writable and -1 for a name that is no attached
    // database. The test for 1 turns both of the latter into false.
    return Drv().sqlite3_db_readonly(FDB.get(), database.toUtf8().constData()) == 1;
}

bool TDLSQLiteDatabase::Exists() const
{
    // An in-memory database has no file to look for, so its name alone counts as existing.
    return IsMemoryName(FFileName) || QFileInfo::exists(FFileName);
}

void TDLSQLiteDatabase::GetValues(const QString& sql, QStringList& values)
{
    CheckConnected();
    QueryColumnValues(sql, values, 0);
}

QStringConverter::Encoding TDLSQLiteDatabase::Encoding()
{
    // Asked once while connected and then kept in FEncoding. While closed the answer is UTF-8 and
    // nothing is stored, so the first call after opening still reads the real value.
    if (!FEncoding && Connected()) {
        const QString text = FDatabaseParams.Encoding();
        if (text == u"UTF-16be"_s)
            FEncoding = QStringConverter::Utf16BE;
        else if (text == u"UTF-16"_s || text == u"UTF-16le"_s)
            FEncoding = QStringConverter::Utf16LE;
        else
            FEncoding = QStringConverter::Utf8;
    }
    return FEncoding.value_or(QStringConverter::Utf8);
}

bool TDLSQLiteDatabase::IsTempTrigger(const QString& triggerName)
{
    // A temporary trigger is stored in the temp catalogue even when its table lies in another
    // schema, so this one catalogue is enough.
    return CountQueryRows(u"select name from sqlite_temp_master where [type] like 'trigger' and name = %1"_s.arg(
               SingleQuoted(triggerName)))
        > 0;
}

void TDLSQLiteDatabase::GetIndexNames(const QString& databaseName, QStringList& indexNames, bool systemIndexes,
    bool qualifyIndexNames)
{
    // The temp schema keeps its objects in a catalogue of its own name; other schemas use
    // sqlite_master qualified by the schema.
    const QString catalogue = SameIdentifier(databaseName, u"temp"_s) ? u"sqlite_temp_master"_s
                                                                       : QualifyName(databaseName, u"sqlite_master"_s);
    QString sql = u"select name from %1 where [type] like 'index' "_s.arg(catalogue);
    // The escape makes the underscore literal, where LIKE would take it for any character.
    // "sqlite_autoindex_t_1" is cut to "sqlite_" and left out; "sqlitex1" is cut to "sqlitex" and
    // stays.
    if (!systemIndexes)
        sql += u" and not (substr(lower(name),1,7) like 'sqlite|_%' escape '|')"_s;
    QStringList names;
    QueryColumnValues(sql, names, 0);
    // Names from main stay unqualified even when qualifying was asked for.
    const QString schema = qualifyIndexNames && !SameIdentifier(databaseName, u"main"_s) ? databaseName : QString();
    for (QString& name : names)
        name = QualifyNameIfNeeded(schema, name);
    std::sort(names.begin(), names.end(), &LessIgnoringCase);
    // Sorting happens in a local list before appending, so entries the caller already has keep
    // their places. The overload for all schemas therefore gives one sorted block per schema, not
    // one sorted list.
    indexNames.append(names);
}

void TDLSQLiteDatabase::GetIndexNames(QStringList& list, bool systemIndexes)
{
    QStringList schemas;
    GetDatabaseNames(schemas);
    for (const QString& schema : std::as_const(schemas))
        GetIndexNames(schema, list, systemIndexes, true);
}

void TDLSQLiteDatabase::GetCollationNames(const QString& databaseName, QStringList& collations)
{
    const IRecordSetPtr rs = GetRecordSet(databaseName.isEmpty()
            ? u"pragma collation_list"_s
            : u"pragma %1.collation_list"_s.arg(QuoteIdentifier(databaseName)));
    if (!rs->GetNames().contains(u"name"_s, Qt::CaseInsensitive))
        return;
    QStringList names;
    for (int i = 0; i < rs->GetRecordCount(); ++i)
        names.append(rs->GetValueByName(i, u"name"_s));
    std::sort(names.begin(), names.end(), &LessIgnoringCase);
    collations.append(names);
}

// ---------------------------------------------------------------- connection state

qint64 TDLSQLiteDatabase::GetChanges() const
{
    // A closed connection reports 0 changes instead of failing, and GetTotalChanges does the same.
    return FDB ? Drv().sqlite3drv_changes(FDB.get()) : 0;
}

qint64 TDLSQLiteDatabase::GetTotalChanges() const
{
    return FDB ? Drv().sqlite3drv_total_changes(FDB.get()) : 0;
}

bool TDLSQLiteDatabase::HasPendingChanges()
{
    if (GetTotalChanges() > FCommittedChanges)
        return true;
    // Statements such as CREATE TABLE don't move the change counter, so they show only in the
    // schema versions.
    return CurrentSchemaVersion() != FCommittedSchemaVersion;
}

bool TDLSQLiteDatabase::HasSQLCursor(const QString& sql)
{
    // The plain data statements and BEGIN are told by their first word, as a
    // script's statements are, so a run of INSERTs costs no parse; one that
    // is malformed fails where it runs, not here.
    const TFirstWord word = FirstKeyword(sql);
    if (word == u"INSERT"_s || word == u"REPLACE"_s || word == u"UPDATE"_s || word == u"DELETE"_s
        || word == u"BEGIN"_s)
        return false;
    // scUnknown is the value that sends the statement to the engine below, so it is the start
    // value and also what a parser failure leaves.
    TSQLCommand command = scUnknown;
    bool selectReturnsRows = false;
    try {
        const ISQLiteParserRef parser = TSQLiteParser::GetParser(sql);
        command = parser->GetMainSQLCommand();
        if (command == scSelect) {
            // A bare SELECT, or one that only loads a collation, gives no rows to show.
            const TTokenInfoList& tokens = parser->GetTokens();
            // The size test comes first because a lone SELECT has no token 1 to read. In select
            // icu_load_collation(...) token 1 is the function name, matched in any letter case.
            selectReturnsRows = tokens.size() >= 2
                && tokens[1].CurrentString.compare(u"icu_load_collation"_s, Qt::CaseInsensitive) != 0;
        }
    } catch (const std::exception&) {
        command = scUnknown;   // the engine decides
    }
    switch (command) {
    case scUnknown: {
        // Only this branch needs an open connection; statements told by keyword or parser are
        // answered without one.
        CheckConnected();
        TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
        PrepareSQLChecked(sql, stmt);
        // The statement is prepared but not stepped, so asking has no effect on the data. One
        // result column or more means a cursor; a null statement means none.
        return stmt && Drv().sqlite3_column_count(stmt.get()) > 0;
    }
    case scExplain:
    case scPragma:
        return true;
    case scSelect:
        return selectReturnsRows;
    default:
        return false;
    }
}

bool TDLSQLiteDatabase::TableExists(const QString& tableName)
{
    // A closed connection or an empty name answers false here, so callers need no check of their
    // own.
    if (!Connected() || tableName.isEmpty())
        return false;
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    // The catalogue tables have no row in the catalogue they form, so their plain names are
    // answered before the query.
    if (SameIdentifier(SchemaOrMain(schema), u"main"_s)
        && (SameIdentifier(tableName, u"sqlite_master"_s) || SameIdentifier(tableName, u"sqlite_temp_master"_s)))
        return true;
    if (!schema.isEmpty()) {
        QStringList schemas;
        GetDatabaseNames(schemas);
        // Querying the catalogue of a schema that isn't attached would raise an error; the name is
        // checked first, so that the answer is a plain false.
        if (std::none_of(schemas.begin(), schemas.end(), [&](const QString& s) { return SameIdentifier(s, schema); }))
            return false;
    }
    const QString catalogue = SameIdentifier(schema, u"temp"_s) ? u"sqlite_temp_master"_s
                                                                 : QualifyName(schema, u"sqlite_master"_s);
    // Virtual tables are also stored with type 'table' and are found here, while views are not.
    // The name is matched with ASCII case ignored.
    return CountQueryRows(u"select name from %1 where [type] like 'table' and name = %2 collate nocase "_s.arg(
               catalogue, SingleQuoted(name)))
        > 0;
}

// ---------------------------------------------------------------- catalogue queries and library facilities

namespace {

// Sorted by the names without their quotes, ASCII letters folded, other characters by code unit.
bool LessUnquotedAscii(const QString& a, const QString& b)
{
    const QString x = UnquoteIdentifier(a), y = UnquoteIdentifier(b);
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Capitals are folded to small letters by adding 32, so '_' (95) comes before every
        // letter: "a_" sorts ahead of "Ab", since 95 is less than 98.
        char16_t p = x[i].unicode(), q = y[i].unicode();
        if (p >= u'A' && p <= u'Z')
            p = char16_t(p + 32);
        if (q >= u'A' && q <= u'Z')
            q = char16_t(q + 32);
        if (p != q)
            return p < q;
    }
    // When one name is the start of the other, the shorter goes first, as "item" before "item1".
    // Names equal after folding compare as equal.
    return x.size() < y.size();
}

bool HasColumn(const IRecordSet& rs, const QString& name)
{
    return rs.GetNames().contains(name, Qt::CaseInsensitive);
}

qint64 WholeNumberOr0(const QString& text)
{
    // Text that is empty or no whole number gives 0, so a missing column value needs no test at
    // the call.
    qint64 value = 0;
    return IsWholeNumber(text, value) ? value : 0;
}

// Appends the sorted names of a name list pragma; without duplicates when unique.
QStringList SortedNames(const IRecordSet& rs, bool unique, bool dropPragmaModules)
{
    QStringList names;
    if (!HasColumn(rs, u"name"_s))
        return names;
    // Names met, case-folded: a library with thousands of functions stays linear.
    QSet<QString> seen;
    for (int i = 0; i < rs.GetRecordCount(); ++i) {
        const QString name = rs.GetValueByName(i, u"name"_s);
        if (dropPragmaModules && name.startsWith(u"pragma_"_s, Qt::CaseInsensitive))
            continue;
        if (unique) {
            // The spelling met first is the one kept. A name can come back on several rows because
            // function_list gives one per argument count and encoding.
            const QString key = name.toCaseFolded();
            if (seen.contains(key))
                continue;
            seen.insert(key);
        }
        names.append(name);
    }
    std::sort(names.begin(), names.end(), &LessIgnoringCase);
    return names;
}

QString PragmaListSQL(const QString& pragma, const QString& databaseName)
{
    return databaseName.isEmpty() ? u"pragma "_s + pragma : u"pragma %1.%2"_s.arg(QuoteIdentifier(databaseName), pragma);
}

// Suffixes of the shadow tables that full-text and R*Tree tables keep, with the modules that make them.
struct TShadowSuffix
{
    const char16_t* Suffix;
    // An initializer_list doesn't own its elements. It is usable here because the arrays behind it
    // live as long as the static table.
    std::initializer_list<const char16_t*> Modules;
};

// The order matters: the full-text rows come first and the R*Tree rows last, and
// ShadowKindBySuffix tells the kind by the row index. No suffix is the ending of another, so a
// name matches one row at most.
const TShadowSuffix kShadowSuffixes[] = {
    {u"_content", {u"fts3", u"fts4", u"fts5"}},
    {u"_segdir", {u"fts3", u"fts4"}},
    {u"_segments", {u"fts3", u"fts4"}},
    {u"_stat", {u"fts4"}},
    {u"_docsize", {u"fts4", u"fts5"}},
    {u"_config", {u"fts5"}},
    {u"_data", {u"fts5"}},
    {u"_idx", {u"fts5"}},
    {u"_node", {u"rtree", u"rtree_i32"}},
    {u"_rowid", {u"rtree", u"rtree_i32"}},
    {u"_parent", {u"rtree", u"rtree_i32"}},
};
// The number of leading full-text rows above. A row added among them must raise it, or "_idx"
// would move to index 8 and be reported as R*Tree.
constexpr int kFtsShadowRows = 8;

template <class F>
void ForEachSchema(const TDLSQLiteDatabase& db, F&& call)
{
    // The names are copied before the first call, so a callback that refreshes the schema list
    // doesn't disturb the loop.
    QStringList schemas;
    db.GetDatabaseNames(schemas);
    for (const QString& schema : std::as_const(schemas))
        call(schema);
}

// The names a catalogue query of one schema gives, qualified as asked
// (never with main) and in the unquoted ASCII order.
void AppendObjectNames(TDLSQLiteDatabase& db, const QString& sql, const QString& databaseName, QStringList& list,
    bool qualify)
{
    QStringList names;
    // The query text must hold %1 where the catalogue name belongs; it is filled in here, so that
    // callers pass one text for any schema.
    db.QueryColumnValues(sql.arg(CatalogueOf(databaseName)), names, 0);
    const QString schema = qualify && !SameIdentifier(databaseName, u"main"_s) ? databaseName : QString();
    for (QString& name : names)
        name = QualifyNameIfNeeded(schema, name);
    // The stable sort keeps names that compare as equal in the order the query gave them.
    std::stable_sort(names.begin(), names.end(), &LessUnquotedAscii);
    list.append(names);
}

} // namespace

void TSQLiteRoutine::AddArgCount(int value)
{
    // One function can bring the same count on several rows, for example one per encoding; each
    // count is stored once, in the order met.
    if (std::find(FArgCounts.begin(), FArgCounts.end(), value) == FArgCounts.end())
        FArgCounts.push_back(value);
}

QString TSQLiteRoutine::ArgCountText() const
{
    // A copy is sorted, so the stored order stays. Negative codes sort first: counts 2, -1 and 1
    // give "any, 1, 2".
    std::vector<int> counts = FArgCounts;
    std::sort(counts.begin(), counts.end());
    QStringList parts;
    for (const int v : counts) {
        // Values from 0 up are exact counts and -1 means any number. Below -2 the value holds a
        // minimum: -3 gives -(-3) - 2 = 1, shown as "1+", and -4 gives "2+". The value -2 adds
        // nothing to the text.
        if (v >= 0)
            parts.append(QString::number(v));
        else if (v == -1)
            parts.append(u"any"_s);
        else if (v < -2)
            parts.append(QString::number(-v - 2) + u'+');
    }
    return parts.join(u", "_s);
}

TSQLiteLibraryCapabilities TDLSQLiteDatabase::GetCapabilities()
{
    const quint32 generation = FSQLite3Driver ? FSQLite3Driver->LoadGeneration() : 0;
    // Kept per library load while open; asked while closed, probed again without SQL.
    if (FCapabilitiesKnown && FCapabilitiesGeneration == generation && Connected())
        return FCapabilities;
    FCapabilities = {};
    FCapabilitiesKnown = false;
    if (FSQLite3Driver) {
        // The function pointer is tested, not called. These two probes need only the loaded
        // library, so they also answer while the connection is closed.
        if (FSQLite3Driver->sqlite3_set_authorizer)
            FCapabilities.Include(lcAuthorizer);
        if (FSQLite3Driver->sqlite3drv_supports_table_list())
            FCapabilities.Include(lcTableList);
    }
    if (Connected()) {
        const IRecordSetPtr functions = GetRecordSet(u"pragma function_list"_s);
        if (!functions->GetNames().isEmpty()) {
            FCapabilities.Include(lcFunctionList);
            const std::pair<const char16_t*, TSQLiteLibraryCapability> columns[] = {
                {u"builtin", lcFunctionListBuiltin}, {u"type", lcFunctionListKind}, {u"enc", lcFunctionListEncoding},
                {u"narg", lcFunctionListArgCount}, {u"flags", lcFunctionListFlags}};
            // Libraries differ in the columns they give, so each one is looked for by name.
            // GetRoutines then reads only the columns recorded here.
            for (const auto& [column, capability] : columns) {
                if (HasColumn(*functions, QString::fromUtf16(column)))
                    FCapabilities.Include(capability);
            }
        }
        const std::pair<const char16_t*, TSQLiteLibraryCapability> lists[] = {
            {u"pragma collation_list", lcCollationList}, {u"pragma module_list", lcModuleList},
            {u"pragma pragma_list", lcPragmaList}};
        for (const auto& [sql, capability] : lists) {
            if (!GetRecordSet(QString::fromUtf16(sql))->GetNames().isEmpty())
                FCapabilities.Include(capability);
        }
        FCapabilitiesGeneration = generation;
        // Set last and only while connected, so the partial answer of a closed connection is never
        // kept.
        FCapabilitiesKnown = true;
    }
    return FCapabilities;
}

bool TDLSQLiteDatabase::SupportsTableList()
{
    // Negative means not asked yet. The first call stores 0 or 1, and later calls read the field
    // without touching the driver.
    if (FSupportsTableList < 0)
        FSupportsTableList = FSQLite3Driver && FSQLite3Driver->sqlite3drv_supports_table_list() ? 1 : 0;
    return FSupportsTableList == 1;
}

void TDLSQLiteDatabase::GetFunctionNames(const QString& databaseName, QStringList& functions)
{
    // Duplicates are dropped, so a function with several argument counts appears once; GetRoutines
    // is the method that keeps the counts.
    functions.append(SortedNames(*GetRecordSet(PragmaListSQL(u"function_list"_s, databaseName)), true, false));
}

void TDLSQLiteDatabase::GetModuleNames(const QString& databaseName, QStringList& modules)
{
    modules.append(SortedNames(*GetRecordSet(PragmaListSQL(u"module_list"_s, databaseName)), false, true));
}

void TDLSQLiteDatabase::GetPragmaNames(const QString& databaseName, QStringList& pragmas)
{
    pragmas.append(SortedNames(*GetRecordSet(PragmaListSQL(u"pragma_list"_s, databaseName)), true, false));
}

void TDLSQLiteDatabase::GetRoutines(const QString& databaseName, TSQLiteRoutineList& list)
{
    const TSQLiteLibraryCapabilities caps = GetCapabilities();
    // The map holds plain pointers to routines owned by the list. They stay valid while the list
    // grows, because only the unique_ptr elements move. Routines in the list before the call are
    // not in the map and are not merged with.
    QHash<QString, TSQLiteRoutine*> byKey;   // lower-case name "/" kind ordinal
    const auto routineOf = [&](const QString& name, TSQLiteRoutineKind kind) {
        // Kind is part of the key, so max as a scalar function and max as an aggregate or window
        // function become two routines, while rows that differ only in argument count share one.
        const QString key = name.toLower() + u'/' + QString::number(int(kind));
        // The reference points into the map, where a new key starts as null. It is filled before
        // any other insertion could move it.
        TSQLiteRoutine*& routine = byKey[key];
        if (!routine) {
            auto made = std::make_unique<TSQLiteRoutine>();
            made->Name = name;
            made->Kind = kind;
            routine = made.get();
            list.push_back(std::move(made));
        }
        return routine;
    };
    if (caps.Contains(lcFunctionList)) {
        const IRecordSetPtr rs = GetRecordSet(PragmaListSQL(u"function_list"_s, databaseName));
        for (int i = 0; i < rs->GetRecordCount(); ++i) {
            TSQLiteRoutineKind kind = rkUnknown;
            if (caps.Contains(lcFunctionListKind)) {
                const QString type = rs->GetValueByName(i, u"type"_s).toLower();
                // A type letter other than s, a or w leaves the kind unknown, and the routine is
                // still listed.
                kind = type == u"s"_s ? rkScalar : type == u"a"_s ? rkAggregate : type == u"w"_s ? rkWindow : rkUnknown;
            }
            TSQLiteRoutine* routine = routineOf(rs->GetValueByName(i, u"name"_s), kind);
            // When several rows share a routine, BuiltIn and Encoding hold the values of the last
            // row, while argument counts and flags gather over all of them.
            if (caps.Contains(lcFunctionListBuiltin))
                routine->BuiltIn = rs->GetValueByName(i, u"builtin"_s) == u"1"_s;
            if (caps.Contains(lcFunctionListEncoding))
                routine->Encoding = rs->GetValueByName(i, u"enc"_s);
            if (caps.Contains(lcFunctionListArgCount))
                routine->AddArgCount(int(WholeNumberOr0(rs->GetValueByName(i, u"narg"_s))));
            if (caps.Contains(lcFunctionListFlags)) {
                routine->Flags |= quint32(WholeNumberOr0(rs->GetValueByName(i, u"flags"_s)));
                // Tells flags that were read and are 0 from flags the library doesn't report.
                routine->FlagsKnown = true;
            }
        }
    }
    // The kind in the key also keeps the collation RTRIM apart from the function rtrim.
    if (caps.Contains(lcCollationList)) {
        QStringList names;
        GetCollationNames(databaseName, names);
        for (const QString& name : std::as_const(names))
            routineOf(name, rkCollation)->BuiltIn = true;
    }
    if (caps.Contains(lcModuleList)) {
        QStringList names;
        GetModuleNames(databaseName, names);
        for (const QString& name : std::as_const(names))
            routineOf(name, rkModule)->BuiltIn = true;
    }
}

void TDLSQLiteDatabase::GetTableNames(const QString& databaseName, QStringList& tableNames, bool systemTables,
    bool shadowTables, bool qualifyTableNames, QList<bool>* marks)
{
    const bool temp = SameIdentifier(databaseName, u"temp"_s);
    QStringList shadows;
    // False means that the library can't list shadow tables, not that there are none; isShadow
    // then judges each table by its suffix and the module of its parent.
    const bool shadowListAvailable = GetShadowTableNames(databaseName, shadows);
    const auto isShadow = [&](const QString& entry) {
        if (!shadowListAvailable)
            return IsFtsShadowTable(entry) || IsRtreeShadowTable(entry);
        QString schema, name;
        // The engine's list holds bare names, so the schema is split off before comparing.
        SplitQualifiedName(entry, schema, name);
        return shadows.contains(name, Qt::CaseInsensitive);
    };
    QString sql = u"select name from %1 where [type] like 'table' "_s.arg(CatalogueOf(databaseName));
    if (!systemTables)
        sql += u" and not (substr(lower(name),1,7) like 'sqlite|_%' escape '|')"_s;
    QStringList names;
    QueryColumnValues(sql, names, 0);
    // These names go ahead of the sorted entries, unqualified and with a false mark.
    if (systemTables && !temp) {
        for (const QString& name : {u"sqlite_master"_s, u"sqlite_temp_master"_s}) {
            tableNames.append(name);
            if (marks)
                marks->append(false);
        }
    }
    if (!shadowTables) {
        // Walking from the end means a removal shifts only entries already visited. The test i-- >
        // 0 also ends the loop at once for an empty list.
        for (qsizetype i = names.size(); i-- > 0;) {
            if (isShadow(QualifyNameIfNeeded(databaseName, names[i])))
                names.removeAt(i);
        }
    }
    const QString schema = qualifyTableNames && !SameIdentifier(databaseName, u"main"_s) ? databaseName : QString();
    std::vector<std::pair<QString, bool>> entries;
    for (const QString& name : std::as_const(names)) {
        const QString entry = QualifyNameIfNeeded(schema, name);
        // The tests need the schema even when the entry leaves it out.
        const QString probe = QualifyNameIfNeeded(databaseName, name);
        // The mark is true for virtual tables and, when asked for, shadow tables. Without
        // shadowTables they are already gone, so the second test is skipped. IsVirtualTable reads
        // the DDL through FDDLCache, which spares a query on later calls.
        entries.emplace_back(entry, IsVirtualTable(probe) || (shadowTables && isShadow(probe)));
    }
    // Unmarked tables come first, then marked ones, each group by name: ordinary b and A with
    // virtual a1 give A, b, a1.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return !a.second;
        return LessIgnoringCase(a.first, b.first);
    });
    for (const auto& [entry, mark] : entries) {
        // Each name appended gets one mark, here and above. The indexes of the two lists agree
        // only if both had the same length at the start.
        tableNames.append(entry);
        if (marks)
            marks->append(mark);
    }
}

void TDLSQLiteDatabase::GetTableNames(QStringList& list, bool systemTables, QList<bool>* marks)
{
    // Shadow tables are left out and names outside main are qualified, so equal names in two
    // schemas stay distinct.
    ForEachSchema(*this, [&](const QString& schema) { GetTableNames(schema, list, systemTables, false, true, marks); });
}

void TDLSQLiteDatabase::GetViewNames(const QString& databaseName, QStringList& viewNames, bool qualifyViewNames)
{
    // The %1 stays in the text for AppendObjectNames to replace with the catalogue.
    AppendObjectNames(*this, u"select name from %1 where [type] like 'view' "_s, databaseName, viewNames, qualifyViewNames);
}

void TDLSQLiteDatabase::GetViewNames(QStringList& list)
{
    ForEachSchema(*this, [&](const QString& schema) { GetViewNames(schema, list, true); });
}

void TDLSQLiteDatabase::GetTriggerNames(const QString& databaseName, QStringList& triggerNames,
    bool qualifyTriggerNames)
{
    AppendObjectNames(*this, u"select name from %1 where [type] like 'trigger'"_s, databaseName, triggerNames,
        qualifyTriggerNames);
}

void TDLSQLiteDatabase::GetTriggerNames(QStringList& list)
{
    ForEachSchema(*this, [&](const QString& schema) { GetTriggerNames(schema, list, true); });
}

bool TDLSQLiteDatabase::IsKnownSchema(const QString& schema) const
{
    // An empty schema stands for an unqualified name and counts as known.
    if (schema.isEmpty())
        return true;
    QStringList schemas;
    GetDatabaseNames(schemas);
    return std::any_of(schemas.begin(), schemas.end(), [&](const QString& s) { return SameIdentifier(s, schema); });
}

void TDLSQLiteDatabase::GetTriggerNames(const QString& tableName, QStringList& triggerNames)
{
    CheckConnected();
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    schema = SchemaOrMain(schema);
    // Triggers in the temp catalogue belong to GetTemporaryTriggerNames. An unknown schema adds
    // nothing, where the query would raise an error.
    if (SameIdentifier(schema, u"temp"_s) || !IsKnownSchema(schema))
        return;
    QueryColumnValues(u"select name from %1 where tbl_name = %2 collate nocase and [type] like 'trigger'"_s.arg(
                          CatalogueOf(schema), SingleQuoted(name)),
        triggerNames, 0);
}

void TDLSQLiteDatabase::GetTemporaryTriggerNames(const QString& tableName, QStringList& triggerNames)
{
    CheckConnected();
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    schema = SchemaOrMain(schema);
    const QString sql =
        u"select name from sqlite_temp_master where tbl_name = %1 collate nocase and [type] like 'trigger'"_s.arg(
            SingleQuoted(name));
    // For a table in temp every match is taken, with no look at the trigger text.
    if (SameIdentifier(schema, u"temp"_s)) {
        QueryColumnValues(sql, triggerNames, 0);
        return;
    }
    QStringList found;
    QueryColumnValues(sql, found, 0);
    // The catalogue row holds the table name without its schema, so a trigger on main.t and one on
    // aux.t both match t. The trigger text is parsed to tell them apart.
    for (const QString& trigger : std::as_const(found)) {
        const QString text = QueryFirstValue(
            u"select sql from sqlite_temp_master where name = %1 collate nocase and [type] like 'trigger'"_s.arg(
                SingleQuoted(trigger)));
        const std::unique_ptr<TSQLStmt> stmt = ParseStatement(text);
        const auto* create = dynamic_cast<const TCreateTriggerStmt*>(stmt.get());
        // A statement of another type gives a null cast and is passed over.
        if (create && SameIdentifier(create->DatabaseName(), schema))
            triggerNames.append(trigger);
    }
}

void TDLSQLiteDatabase::GetIndexNames(const QString& tableName, QStringList& indexNames)
{
    CheckConnected();
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    schema = SchemaOrMain(schema);
    // Unlike the trigger lookup, this one accepts temp: an index is stored in the schema of its
    // table, so no second method is needed.
    if (!IsKnownSchema(schema))
        return;
    QueryColumnValues(u"select name from %1 where tbl_name = %2 collate nocase and [type] like 'index'"_s.arg(
                          CatalogueOf(schema), SingleQuoted(name)),
        indexNames, 0);
}

bool TDLSQLiteDatabase::GetShadowTableNames(const QString& databaseName, QStringList& list)
{
    // False leaves the list untouched and tells the caller to fall back on suffixes; true with
    // nothing added means the schema has no shadow tables.
    if (!SupportsTableList())
        return false;
    // The engine picks the few shadow rows out of a schema of many tables:
    // every schema refresh asks.
    QueryColumnValues(u"select name from pragma_table_list where schema = %1 collate nocase "
                      "and type = 'shadow' collate nocase"_s.arg(SingleQuoted(SchemaOrMain(databaseName))),
                      list, 0);
    return true;
}

bool TDLSQLiteDatabase::ViewExists(const QString& viewName)
{
    if (!Connected())
        return false;
    QString schema, name;
    SplitQualifiedName(viewName, schema, name);
    // An unknown schema is answered with false before the query could fail on it.
    if (!IsKnownSchema(schema))
        return false;
    return CountQueryRows(u"select name from %1 where [type] like 'view' and name = %2 collate nocase "_s.arg(
               CatalogueOf(SchemaOrMain(schema)), SingleQuoted(name)))
        > 0;
}

bool TDLSQLiteDatabase::ObjectExists(const QString& objectName)
{
    CheckConnected();
    QString schema, name;
    SplitQualifiedName(objectName, schema, name);
    // Both values are passed in one arg call, so a name that itself holds "%1" is not taken for a
    // placeholder.
    const QString sql = u"select count(*) from %1 where name = %2 collate nocase"_s;
    if (WholeNumberOr0(QueryFirstValue(sql.arg(CatalogueOf(SchemaOrMain(schema)), SingleQuoted(name)))) > 0)
        return true;
    // Only an unqualified name is also looked for in temp: t may be found there, main.t may not.
    return schema.isEmpty() && WholeNumberOr0(QueryFirstValue(sql.arg(u"sqlite_temp_master"_s, SingleQuoted(name)))) > 0;
}

bool TDLSQLiteDatabase::IsTemporaryTable(const QString& tableName)
{
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    // Decided by the qualifier alone, without a query: temp.t gives true and a bare t gives false.
    return SameIdentifier(schema, u"temp"_s);
}

QString TDLSQLiteDatabase::GetObjectDDL(const QString& ownerName, const QString& objectName)
{
    CheckConnected();
    QString schema, name;
    SplitQualifiedName(objectName, schema, name);
    if (!ownerName.isEmpty()) {
        QString ownerSchema, ownerObject;
        SplitQualifiedName(ownerName, ownerSchema, ownerObject);
        // The owner's schema replaces the object's own, even when it is empty and so becomes main:
        // owner aux.t with object i reads the catalogue of aux.
        schema = ownerSchema;
    }
    schema = SchemaOrMain(schema);
    // The key uses the object name as passed, so t and main.t get separate entries with the same
    // text. Quoting both parts keeps the '|' between them distinct.
    const QString key = QuoteIdentifier(schema) + u'|' + QuoteIdentifier(objectName);
    const auto cached = FDDLCache.constFind(key);
    if (cached != FDDLCache.cend())
        return *cached;
    const QString ddl = QueryFirstValue(
        u"select SQL from %1 where name = %2 collate nocase"_s.arg(CatalogueOf(schema), SingleQuoted(name)));
    // An empty result is stored too, so a missing object isn't queried again while its entry
    // lasts. After a schema change the cached text is out of date until the cache is emptied.
    FDDLCache.insert(key, ddl);
    return ddl;
}

QString TDLSQLiteDatabase::GetTriggerDDL(const QString& ownerName, const QString& objectName, bool isTemporary)
{
    CheckConnected();
    QString schema, name;
    SplitQualifiedName(objectName, schema, name);
    if (!ownerName.isEmpty()) {
        QString ownerObject;
        SplitQualifiedName(ownerName, schema, ownerObject);
    }
    schema = SchemaOrMain(schema);
    // A temporary trigger on a table of main is stored in temp, so the owner's schema can't find
    // it and the caller must say so.
    const QString catalogue = isTemporary ? u"sqlite_temp_master"_s : CatalogueOf(schema);
    // The type is tested because a trigger may bear the name of a table. The text is read anew
    // each time, not through FDDLCache.
    return QueryFirstValue(u"select SQL from %1 where name = %2 collate nocase and [type] like 'trigger'"_s.arg(
        catalogue, SingleQuoted(name)));
}

bool TDLSQLiteDatabase::IsVirtualTable(const QString& tableName)
{
    const QString ddl = GetObjectDDL(QString(), tableName);
    const QString upper = ddl.toUpper();
    // The word search is a cheap filter before the parser, as this runs for each table listed. A
    // table with both words in its column names passes it and is then turned down by the parser.
    // Empty DDL stops at the filter.
    return upper.contains(u"USING"_s) && upper.contains(u"VIRTUAL"_s)
        && TSQLiteParser::GetParser(ddl)->GetSQLCommand() == scCreateVirtualTable;
}

bool TDLSQLiteDatabase::IsVirtualTable(const QString& tableName, QString& moduleName)
{
    moduleName.clear();
    if (!IsVirtualTable(tableName))
        return false;
    // The DDL comes from the cache that the test above has just filled. If the text can't be
    // parsed into a statement, the result is still true and moduleName stays empty.
    const std::unique_ptr<TSQLStmt> stmt = TryParseStatement(GetObjectDDL(QString(), tableName));
    if (const auto* create = dynamic_cast<const TCreateVirtualTableStmt*>(stmt.get()))
        moduleName = create->ModuleName();
    return true;
}

bool TDLSQLiteDatabase::IsFtsVirtualTable(const QString& tableName)
{
    QString module;
    if (!IsVirtualTable(tableName, module))
        return false;
    return module.compare(u"fts3"_s, Qt::CaseInsensitive) == 0 || module.compare(u"fts4"_s, Qt::CaseInsensitive) == 0
        || module.compare(u"fts5"_s, Qt::CaseInsensitive) == 0;
}

bool TDLSQLiteDatabase::IsWithoutRowID(const QString& tableName)
{
    const QString ddl = GetObjectDDL(QString(), tableName);
    // The empty test keeps the parser away from the missing DDL of an unknown object, which then
    // counts as having a rowid.
    return !ddl.isEmpty() && TSQLiteParser::GetParser(ddl)->IsWithoutRowID();
}

bool TDLSQLiteDatabase::IsStrict(const QString& tableName)
{
    const QString ddl = GetObjectDDL(QString(), tableName);
    return !ddl.isEmpty() && TSQLiteParser::GetParser(ddl)->IsStrict();
}

bool TDLSQLiteDatabase::IsOrdinaryTable(const QString& tableName)
{
    // A virtual table parses to another command and gives false; a shadow table is made by a plain
    // CREATE TABLE and gives true.
    return TSQLiteParser::GetParser(GetObjectDDL(QString(), tableName))->GetSQLCommand() == scCreateTable;
}

bool TDLSQLiteDatabase::IsShadowTable(const QString& tableName)
{
    if (!SupportsTableList())
        return IsFtsShadowTable(tableName) || IsRtreeShadowTable(tableName);
    const IRecordSetPtr rs = GetRecordSet(PragmaOf(tableName, u"table_list"_s));
    // Only the first row is read. No row, as for an unknown table, means it is not a shadow table.
    return rs->GetRecordCount() > 0 && rs->GetValueByName(0, u"type"_s).compare(u"shadow"_s, Qt::CaseInsensitive) == 0;
}

TShadowKind ShadowKindBySuffix(const QString& tableName,
    const std::function<bool(const QString& virtualTable, QString& module)>& moduleOf)
{
    // For docs_segdir row 1 matches and the parent is docs; module fts4 is in that row and 1 < 8,
    // so the result is skFts. With fts5 it is skNone. For boxes_node with module rtree, row 8
    // gives skRtree.
    for (int row = 0; row < int(std::size(kShadowSuffixes)); ++row) {
        const TShadowSuffix& s = kShadowSuffixes[row];
        const QString suffix = QString::fromUtf16(s.Suffix);
        if (!tableName.endsWith(suffix, Qt::CaseInsensitive))
            continue;
        QString module;
        // The parent name keeps any schema prefix, so aux.docs_content asks about aux.docs. A
        // parent that isn't virtual ends the search, since no later suffix can match.
        if (!moduleOf(tableName.left(tableName.size() - suffix.size()), module))
            return skNone;
        const bool kept = std::any_of(s.Modules.begin(), s.Modules.end(),
            [&](const char16_t* m) { return SameIdentifier(module, QString::fromUtf16(m)); });
        if (!kept)
            return skNone;
        return row < kFtsShadowRows ? skFts : skRtree;
    }
    return skNone;
}

namespace {

TShadowKind ShadowKindOf(TDLSQLiteDatabase& db, const QString& tableName)
{
    return ShadowKindBySuffix(tableName,
        [&db](const QString& table, QString& module) { return db.IsVirtualTable(table, module); });
}

} // namespace

bool TDLSQLiteDatabase::IsFtsShadowTable(const QString& tableName)
{
    return ShadowKindOf(*this, tableName) == skFts;
}

bool TDLSQLiteDatabase::IsRtreeShadowTable(const QString& tableName)
{
    return ShadowKindOf(*this, tableName) == skRtree;
}

bool TDLSQLiteDatabase::CanModifyTable(const QString& tableName)
{
    // The system test comes first, so the shadow lookup, which may run a query, is skipped for
    // system tables.
    return !IsSystemTable(tableName) && !IsShadowTable(tableName);
}

void TDLSQLiteDatabase::GetFieldNamesFromSQL(const QString& sql, QStringList& list)
{
    list.clear();
    CheckConnected();
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    // Preparing is enough to learn the columns: no row is read and a data statement isn't carried
    // out. The finalizer frees the statement on each way out.
    PrepareSQLChecked(sql, stmt);
    const int count = stmt ? Drv().sqlite3_column_count(stmt.get()) : 0;
    for (int i = 0; i < count; ++i)
        list.append(SQLiteText16(Drv().sqlite3_column_name16(stmt.get(), i)));
}

void TDLSQLiteDatabase::GetFieldNamesFromTable(const QString& tableName, QStringList& list)
{
    // Works for views as well as tables. Hidden columns of virtual tables are missing, because *
    // doesn't expand to them.
    GetFieldNamesFromSQL(u"select * from "_s + QuoteQualifiedName(tableName), list);
}

void TDLSQLiteDatabase::GetDataFieldNamesFromTable(const QString& databaseName, const QString& tableName,
    QStringList& list)
{
    const QString sql = databaseName.isEmpty()
        ? u"pragma table_info(%1)"_s.arg(QuoteIdentifier(tableName))
        : u"pragma %1.table_info(%2)"_s.arg(QuoteIdentifier(databaseName), QuoteIdentifier(tableName));
    // table_info leaves out generated columns, while select * includes them, so this list can be
    // shorter than that of GetFieldNamesFromTable. Names are appended without clearing the list.
    const IRecordSetPtr rs = GetRecordSet(sql);
    for (int i = 0; i < rs->GetRecordCount(); ++i)
        list.append(rs->GetValueByName(i, u"name"_s));
}

void TDLSQLiteDatabase::GetDataFieldNamesFromTable(const QString& tableName, QStringList& list)
{
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    GetDataFieldNamesFromTable(schema, name, list);
}

// The pk value is the column's place in the key, counted from 1, or 0 outside it. Columns a, b, c
// with pk 2, 0, 1 give the list c, a: key order, not table order.
void TDLSQLiteDatabase::ReadPrimaryKeyColumns(const IRecordSet& tableInfo, QStringList& list)
{
    list.clear();
    qint64 largest = 0;
    for (int i = 0; i < tableInfo.GetRecordCount(); ++i)
        largest = std::max(largest, WholeNumberOr0(tableInfo.GetValueByName(i, u"pk"_s)));
    // Empty places are made first because the columns may come in any key order; each pk from 1 to
    // largest then has its index pk - 1.
    for (qint64 i = 0; i < largest; ++i)
        list.append(QString());
    for (int i = 0; i < tableInfo.GetRecordCount(); ++i) {
        const qint64 pk = WholeNumberOr0(tableInfo.GetValueByName(i, u"pk"_s));
        if (pk > 0)
            list[pk - 1] = tableInfo.GetValueByName(i, u"name"_s);
    }
}

bool TDLSQLiteDatabase::IsPrimaryKeyIndex(const QString& dbPrefix, const IRecordSet& indexList, int row,
    const QStringList& pkColumns)
{
    if (pkColumns.isEmpty())
        return false;
    // When the library names the origin, that alone decides. The column comparison below serves
    // only lists without it.
    if (HasColumn(indexList, u"origin"_s))
        return indexList.GetValueByName(row, u"origin"_s).compare(u"pk"_s, Qt::CaseInsensitive) == 0;
    // dbPrefix goes in unchanged, so it must be empty or a quoted schema with its dot.
    const IRecordSetPtr info = GetRecordSet(u"pragma "_s + dbPrefix + u"index_info("_s
        + QuoteIdentifier(indexList.GetValueByName(row, u"name"_s)) + u')');
    if (info->GetRecordCount() != pkColumns.size())
        return false;
    // The order counts: for a key on c, a an index on c, a matches and one on a, c does not.
    for (int i = 0; i < info->GetRecordCount(); ++i) {
        if (info->GetValueByName(i, u"name"_s).compare(pkColumns[i], Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

bool TDLSQLiteDatabase::HasPrimaryKeyIndex(const QString& dbPrefix, const IRecordSet& indexList,
    const QStringList& pkColumns)
{
    // A table whose key is a single INTEGER PRIMARY KEY has no index for it, so false doesn't mean
    // that there is no key.
    for (int i = 0; i < indexList.GetRecordCount(); ++i) {
        if (IsPrimaryKeyIndex(dbPrefix, indexList, i, pkColumns))
            return true;
    }
    return false;
}

QString TDLSQLiteDatabase::GetSelectSQL(const QString& tableName, const QStringList& fields)
{
    QString columns = u"*"_s;
    if (!fields.isEmpty()) {
        QStringList quoted;
        for (const QString& field : fields)
            quoted.append(QuoteIdentifier(field));
        columns = quoted.join(u", "_s);
    }
    // Views fail this test and get no rowid column. For a table the rowid goes in front, as in
    // select rowid as rowid, * from t; the alias fixes the name of the result column.
    if (TableExists(tableName)) {
        const QString rowid = GetRowIDFieldName(tableName);
        if (!rowid.isEmpty())
            columns = u"%1 as %2, "_s.arg(rowid, rowid) + columns;
    }
    const QString text = u"select "_s + columns + u" from "_s + QuoteQualifiedName(tableName);
    // The ordinary text is tried first. If it isn't valid, a full-text query of the form select
    // docid from t where t match '%' is tried.
    if (IsValidSQL(text))
        return text;
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    const QString fullText = u"select docid from "_s + QuoteQualifiedName(tableName) + u" where "_s
        + QuoteIdentifier(name) + u" match '%'"_s;
    // When neither is valid the ordinary text is returned, so the caller must still expect it to
    // fail.
    return IsValidSQL(fullText) ? fullText : text;
}

QString TDLSQLiteDatabase::GetUniqueTableName(const QString& databaseName, const QString& prefix)
{
    // Counts up from 1: with tmp1 and tmp2 present the result is tmp3. The name comes back without
    // its schema and nothing is reserved, so a second call before the table is created gives the
    // same one.
    for (int i = 1;; ++i) {
        const QString name = prefix + QString::number(i);
        if (!TableExists(QualifyName(databaseName, name)))
            return name;
    }
}

bool TDLSQLiteDatabase::HasOrderBy(const QString& sql) const
{
    // Judged from the parsed text alone, so no open connection is needed.
    return TSQLiteParser::GetParser(sql)->HasOrderBy();
}
