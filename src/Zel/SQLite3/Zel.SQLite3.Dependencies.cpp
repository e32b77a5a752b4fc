/*
 * Finds what SQL depends on by letting SQLite compile it with an authorizer callback installed,
 * without running it. The scanner gathers one item per callback, and its getters filter out
 * SQLite's internal tables and helper functions unless these are wanted. The map drives one
 * scanner over the views and tables of a schema, using made-up write statements to bring in
 * triggers, and copies the results into usage rows. Each new scan replaces the scanner's items, so
 * the map records them before the next one. UsersOfTable and UsersOfColumn search the rows of the
 * last Build.
 */
#include "Zel.SQLite3.Dependencies.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.RecordSet.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Classes.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kColumnRead = 20;   // SQLITE_READ

// SQLite passes null for arguments an action does not use; they become empty strings.
QString FromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

void AddOnce(QStringList& List, const QString& Name)
{
    if (!Name.isEmpty() && !List.contains(Name))
        List.append(Name);
}

// The temp schema keeps its catalogue under a name of its own: TEMP gives sqlite_temp_master, aux
// gives sqlite_master qualified with aux, and an empty name gives plain sqlite_master.
QString MasterTableName(const QString& DatabaseName)
{
    if (DatabaseName.compare(u"temp"_s, Qt::CaseInsensitive) == 0)
        return u"sqlite_temp_master"_s;
    if (!DatabaseName.isEmpty())
        return QualifyName(DatabaseName, u"sqlite_master"_s);
    return u"sqlite_master"_s;
}

} // namespace

// The ranges are tested first, so the switch sees only the codes between them: 9 gives dkWrite, 20
// gives dkRead, and 19 is in neither place and gives dkOther.
TSQLiteDependencyKind ActionKind(int ActionCode)
{
    if ((ActionCode >= 1 && ActionCode <= 8) || (ActionCode >= 10 && ActionCode <= 17)
        || (ActionCode >= 26 && ActionCode <= 30))
        return dkSchema;
    switch (ActionCode) {
    case 9:
    case 18:
    case 23:
        return dkWrite;
    case 20:
    case 21:
        return dkRead;
    case 31:
        return dkFunction;
    default:
        return dkOther;
    }
}

bool IsInternalDependency(const TSQLiteDependency& Item)
{
    static const QString internalTables[] = {u"sqlite_master"_s, u"sqlite_temp_master"_s, u"sqlite_schema"_s,
                                             u"sqlite_temp_schema"_s, u"sqlite_sequence"_s};
    for (const QString& name : internalTables)
        if (Item.Name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    // For a function item the name is in Detail, not in Name. SQLite calls helpers with these
    // prefixes itself while it carries out ALTER TABLE.
    return Item.Kind == dkFunction
        && (Item.Detail.startsWith(u"sqlite_rename"_s, Qt::CaseInsensitive)
            || Item.Detail.startsWith(u"sqlite_drop_column"_s, Qt::CaseInsensitive));
}

// ---------------------------------------------------------------- scanner

TSQLiteDependencyScanner::TSQLiteDependencyScanner(TDLSQLiteDatabase* ADatabase) : FDatabase(ADatabase) {}

TSQLiteDependencyScanner::~TSQLiteDependencyScanner() = default;

bool TSQLiteDependencyScanner::Available() const
{
    // The driver's entry is a function pointer, null when the loaded library does not export it.
    return FDatabase && FDatabase->SQLite3Driver() && FDatabase->SQLite3Driver()->sqlite3_set_authorizer;
}

int TSQLiteDependencyScanner::Authorize(void* Data, int ActionCode, const char* A1, const char* A2,
                                        const char* A3, const char* A4)
{
    // The engine calls this while it compiles: an exception must not cross
    // into it, and the answer is always "allow" so the compilation is unchanged.
    if (auto* scanner = static_cast<TSQLiteDependencyScanner*>(Data)) {
        try {
            // The texts belong to SQLite and are copied, since they need not last beyond the
            // callback. For a column read, A1 is the table, A2 the column, A3 the schema and A4
            // the view or trigger that caused the access.
            scanner->FItems.append({ActionCode, ActionKind(ActionCode), FromUtf8(A1), FromUtf8(A2), FromUtf8(A3),
                                    FromUtf8(A4)});
        } catch (...) {
        }
    }
    return 0;
}

// With Append the earlier items, the first error and an earlier success are kept, so that several
// statements can count as one scan.
bool TSQLiteDependencyScanner::ScanStatementAppend(const QString& SQL, bool Append)
{
    if (!Append) {
        FItems.clear();
        FErrorMessage.clear();
        FSucceeded = false;
    }
    if (!Available()) {
        FErrorMessage = u"This SQLite library was built without sqlite3_set_authorizer, so it cannot say what a "
                        u"statement depends on."_s;
        return false;
    }
    // A connection has one authorizer slot. A nested scan would replace the callback and then
    // remove it while the outer one still needs it.
    if (FScanning) {
        FErrorMessage = u"A dependency scan is already running on this connection."_s;
        return false;
    }
    if (!FDatabase->Connected()) {
        FErrorMessage = u"The database is not connected."_s;
        return false;
    }
    const TSQLite3Driver& drv = *FDatabase->SQLite3Driver();
    sqlite3* db = FDatabase->Handle();
    // Marks where this statement's items begin, so that a failed compile can be undone: with 5
    // items before and 3 added, the resize below goes back to 5.
    const qsizetype start = FItems.size();
    FScanning = true;
    drv.sqlite3_set_authorizer(db, &Authorize, this);
    sqlite3_stmt* stmt = nullptr;
    const void* tail = nullptr;
    // Only compiled, never stepped, so scanning a DROP or DELETE changes no data. SQLite compiles
    // just the first statement of the text; the rest is ignored.
    const int rc = drv.sqlite3_prepare16_v2(db, SQL.utf16(), -1, &stmt, &tail);
    // The message belongs to this prepare: read it before anything else
    // runs on the connection.
    const QString message = rc != SQLITE_OK ? drv.sqlite3drv_get_error_msg(db, rc) : QString();
    // Removed on success and failure alike. Left in place, it would be called for later statements
    // with a pointer to a scanner that may be gone.
    drv.sqlite3_set_authorizer(db, nullptr, nullptr);
    if (stmt)
        drv.sqlite3_finalize(stmt);
    FScanning = false;
    if (rc == SQLITE_OK) {
        FSucceeded = true;
        return true;
    }
    FItems.resize(start);
    // The first message is kept, so later appended failures do not hide it.
    if (FErrorMessage.isEmpty())
        FErrorMessage = message;
    return false;
}

bool TSQLiteDependencyScanner::ScanStatement(const QString& SQL)
{
    return ScanStatementAppend(SQL, false);
}

bool TSQLiteDependencyScanner::ScanView(const QString& DatabaseName, const QString& ViewName)
{
    // Selecting from the view makes SQLite expand its definition, and the accesses inside arrive
    // with the view's name as context.
    return ScanStatement(u"select * from "_s + QualifyName(DatabaseName, ViewName));
}

bool TSQLiteDependencyScanner::ScanDrop(const QString& DatabaseName, const QString& ObjectName,
                                        const QString& ObjectType)
{
    // The type goes into the SQL as it is, so it must be a keyword such as table or view; only the
    // names are quoted.
    return ScanStatement(u"drop "_s + ObjectType + u' ' + QualifyName(DatabaseName, ObjectName));
}

// Builds a SET list that gives each column its own value: columns a and b become a = a, b = b,
// with the names quoted. Naming them all also brings in triggers declared for an update of certain
// columns. The result is empty when there are no rows.
QString TSQLiteDependencyScanner::ColumnSelfAssignments(const QString& DatabaseName, const QString& TableName)
{
    const QString sql = DatabaseName.isEmpty()
        ? u"pragma table_info(%1)"_s.arg(QuoteIdentifier(TableName))
        : u"pragma %1.table_info(%2)"_s.arg(QuoteIdentifier(DatabaseName), QuoteIdentifier(TableName));
    IRecordSetPtr rows;
    try {
        rows = FDatabase->GetRecordSet(sql);
    } catch (const std::exception&) {
        // Columns that cannot be read only cost the UPDATE scan.
        return {};
    }
    QStringList assignments;
    for (int i = 0; rows && i < rows->GetRecordCount(); ++i) {
        const QString name = QuoteIdentifier(rows->GetValueByName(i, u"name"_s));
        assignments.append(name + u" = "_s + name);
    }
    return assignments.join(u", "_s);
}

// SQLite compiles a trigger's body only along with a statement that would fire it, so an insert,
// an update and a delete are compiled in turn. One success is enough: if the insert fails but the
// delete compiles, the result is true and the insert's message is dropped.
bool TSQLiteDependencyScanner::ScanTriggersOf(const QString& DatabaseName, const QString& TableName)
{
    FItems.clear();
    FErrorMessage.clear();
    FSucceeded = false;
    const QString target = QualifyName(DatabaseName, TableName);
    bool any = ScanStatementAppend(u"insert into "_s + target + u" default values"_s, true);
    if (Available() && FDatabase->Connected()) {
        const QString assignments = ColumnSelfAssignments(DatabaseName, TableName);
        // The scan stands left of the "or", so it runs even when an earlier one succeeded; the
        // other way round it would be skipped.
        if (!assignments.isEmpty())
            any = ScanStatementAppend(u"update "_s + target + u" set "_s + assignments, true) || any;
    }
    any = ScanStatementAppend(u"delete from "_s + target, true) || any;
    FSucceeded = any;
    if (any)
        FErrorMessage.clear();
    return any;
}

// Gives pointers into FItems, good only until the next scan changes that list.
void TSQLiteDependencyScanner::Visible(QList<const TSQLiteDependency*>& List) const
{
    for (const TSQLiteDependency& item : FItems)
        if (FIncludeInternals || !IsInternalDependency(item))
            List.append(&item);
}

int TSQLiteDependencyScanner::Count() const
{
    if (FIncludeInternals)
        return int(FItems.size());
    int count = 0;
    for (const TSQLiteDependency& item : FItems)
        count += !IsInternalDependency(item);
    return count;
}

// The index counts visible items only: with an internal item first and two others behind it,
// Items(0) is the second stored one. Each call walks from the start, and the reference lasts until
// the next scan.
const TSQLiteDependency& TSQLiteDependencyScanner::Items(int Index) const
{
    if (Index >= 0) {
        int visible = 0;
        for (const TSQLiteDependency& item : FItems) {
            if (!FIncludeInternals && IsInternalDependency(item))
                continue;
            if (visible++ == Index)
                return item;
        }
    }
    throw EListError(u"Dependency index out of bounds (%1)"_s.arg(Index));
}

void TSQLiteDependencyScanner::GetTableNames(QStringList& List) const
{
    QList<const TSQLiteDependency*> items;
    Visible(items);
    for (const TSQLiteDependency* item : std::as_const(items))
        if (item->Kind == dkRead || item->Kind == dkWrite)
            AddOnce(List, item->Name);
}

void TSQLiteDependencyScanner::GetFunctionNames(QStringList& List) const
{
    QList<const TSQLiteDependency*> items;
    Visible(items);
    for (const TSQLiteDependency* item : std::as_const(items))
        if (item->Kind == dkFunction)
            AddOnce(List, item->Detail);
}

void TSQLiteDependencyScanner::GetColumnNames(const QString& TableName, QStringList& List) const
{
    QList<const TSQLiteDependency*> items;
    Visible(items);
    // Only a column read is taken here, as Detail has another meaning for other actions. The table
    // name ignores case, as SQLite does.
    for (const TSQLiteDependency* item : std::as_const(items))
        if (item->ActionCode == kColumnRead && item->Name.compare(TableName, Qt::CaseInsensitive) == 0)
            AddOnce(List, item->Detail);
}

void TSQLiteDependencyScanner::GetContextNames(QStringList& List) const
{
    QList<const TSQLiteDependency*> items;
    Visible(items);
    for (const TSQLiteDependency* item : std::as_const(items))
        AddOnce(List, item->Context);
}

// ---------------------------------------------------------------- map

TSQLiteDependencyMap::TSQLiteDependencyMap(TDLSQLiteDatabase* ADatabase)
    : FDatabase(ADatabase),
      FScanner(std::make_unique<TSQLiteDependencyScanner>(ADatabase)),
      FUnresolved(std::make_unique<TStringList>())
{
    FUnresolved->SetSorted(true);
    FUnresolved->SetIgnoreDuplicates(true);
}

TSQLiteDependencyMap::~TSQLiteDependencyMap() = default;

bool TSQLiteDependencyMap::Available() const
{
    return FScanner->Available();
}

void TSQLiteDependencyMap::ListSchemaObjects(const QString& DatabaseName, const QString& Type, QStringList& List)
{
    QStringList names;
    FDatabase->GetValues(u"select name from %1 where type = %2 order by name"_s.arg(MasterTableName(DatabaseName),
                                                                                    QuotedStr(Type)),
                         names);
    QStringList shadow;
    const bool tables = Type == u"table"_s;
    // The shadow list is asked for once, and only for tables. If it cannot be had, each table is
    // tested singly below.
    const bool shadowKnown = tables && FDatabase->GetShadowTableNames(DatabaseName, shadow);
    for (const QString& name : std::as_const(names)) {
        // SQLite reserves this prefix for its own objects.
        if (name.startsWith(u"sqlite_"_s, Qt::CaseInsensitive))
            continue;
        if (tables) {
            const bool isShadow = shadowKnown
                ? shadow.contains(name, Qt::CaseInsensitive)
                : FDatabase->IsShadowTable(QualifyNameIfNeeded(DatabaseName, name));
            if (isShadow)
                continue;
        }
        List.append(name);
    }
}

// A view that does not compile, say because its table is gone, lands in FUnresolved; a table whose
// scans all fail is merely left out. Both still give true. FBuilt is set last, so an exception on
// the way leaves it false.
bool TSQLiteDependencyMap::Build(const QString& DatabaseName)
{
    FUsages.clear();
    FUnresolved->Clear();
    FBuilt = false;
    if (!Available())
        return false;
    QStringList views;
    ListSchemaObjects(DatabaseName, u"view"_s, views);
    for (const QString& view : std::as_const(views)) {
        if (FScanner->ScanView(DatabaseName, view))
            RecordUsages(ukView, view);
        else
            FUnresolved->Add(view);
    }
    QStringList tables;
    ListSchemaObjects(DatabaseName, u"table"_s, tables);
    for (const QString& table : std::as_const(tables))
        if (FScanner->ScanTriggersOf(DatabaseName, table))
            RecordUsages(ukTrigger, table);
    FBuilt = true;
    return true;
}

void TSQLiteDependencyMap::RecordUsages(TSQLiteUsageKind Kind, const QString& Source)
{
    const int count = FScanner->Count();
    for (int i = 0; i < count; ++i) {
        const TSQLiteDependency& item = FScanner->Items(i);
        if ((item.Kind != dkRead && item.Kind != dkWrite) || item.Name.isEmpty())
            continue;
        // The scanning statement's own accesses have no context: for a
        // table they are the write the scan made up, not a trigger's.
        if (Kind == ukTrigger && item.Context.isEmpty())
            continue;
        // A view v that reads column a of t gives the row v, t, a. If v reads through a view w,
        // the context is w and the row names w, so the same row can come up again when w is
        // scanned.
        TSQLiteUsage usage {Kind, item.Context.isEmpty() ? Source : item.Context, item.Name, item.Detail};
        // Drops the view's own name: an access to v by the outer select has no context, so Name
        // and Table would both be v.
        if (usage.Name.compare(usage.Table, Qt::CaseInsensitive) != 0)
            FUsages.append(std::move(usage));
    }
}

namespace {

// Keeps the first row for each name, ignoring case, so repeated rows show as one user.
void AddUser(QList<TSQLiteUsage>& Users, const TSQLiteUsage& Usage)
{
    for (const TSQLiteUsage& user : std::as_const(Users))
        if (user.Name.compare(Usage.Name, Qt::CaseInsensitive) == 0)
            return;
    Users.append(Usage);
}

} // namespace

QList<TSQLiteUsage> TSQLiteDependencyMap::UsersOfTable(const QString& TableName) const
{
    QList<TSQLiteUsage> users;
    for (const TSQLiteUsage& usage : FUsages)
        if (usage.Table.compare(TableName, Qt::CaseInsensitive) == 0)
            AddUser(users, {usage.Kind, usage.Name, usage.Table, QString()});
    return users;
}

QList<TSQLiteUsage> TSQLiteDependencyMap::UsersOfColumn(const QString& TableName, const QString& ColumnName) const
{
    QList<TSQLiteUsage> users;
    for (const TSQLiteUsage& usage : FUsages)
        if (!usage.Column.isEmpty() && usage.Table.compare(TableName, Qt::CaseInsensitive) == 0
            && usage.Column.compare(ColumnName, Qt::CaseInsensitive) == 0)
            AddUser(users, usage);
    return users;
}
