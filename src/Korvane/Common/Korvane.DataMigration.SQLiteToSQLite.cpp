/*
 * Copies tables, virtual tables, views, triggers and rows out of an SQLite database in several
 * passes over the object options. TransferObjects writes the database properties, has RunPass
 * create the objects, then fill the ordinary tables, and makes the triggers last. CopyTableData
 * first offers a table to CopyRowsAtOnce and otherwise steps through it, passing a TStoredRow to
 * WriteRecord and flushing in batches. Schema SQL leaves through ExecuteStatement. FAborted and
 * the skipped marks last from pass to pass, so an object that failed early is not taken up again.
 */
#include "Korvane.DataMigration.SQLiteToSQLite.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.DbCommon.BaseMetadata.h"
#include "Zel.SQLite3.Api.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QHash>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUnit = "Korvane.DataMigration.SQLiteToSQLite";

// The source's lock hold for the length of a table's read.
struct THoldScope
{
    TDLSQLiteDatabase* Db;
    // Begun and ended by one object, so a read that throws still releases the hold; copying is
    // barred because a copy would end it twice.
    explicit THoldScope(TDLSQLiteDatabase* db) : Db(db) { Db->BeginHold(); }
    ~THoldScope() { Db->EndHold(); }
    THoldScope(const THoldScope&) = delete;
    THoldScope& operator=(const THoldScope&) = delete;
};

} // namespace

// ---------------------------------------------------------------- options

TSQLiteToSQLiteOptions::TSQLiteToSQLiteOptions(QObject* parent)
    : TDataMigrationOptions(parent), FObjectOptions(new TZelObjectList<TObjectOption>(this))
{
}

// ---------------------------------------------------------------- stored row

int TStoredRow::Type(int Index) const
{
    // Ask for the type before Text or Blob: SQLite leaves it undefined once a read has converted
    // the value.
    return FDriver.sqlite3_column_type(FStatement, Index);
}

sqlite3_value* TStoredRow::Value(int Index) const
{
    // The value belongs to the statement and is good only until the next step or finalize; a
    // writer that keeps rows back has to copy it.
    return FDriver.sqlite3_column_value(FStatement, Index);
}

qint64 TStoredRow::Integer(int Index) const
{
    return FDriver.sqlite3_column_int64(FStatement, Index);
}

double TStoredRow::Float(int Index) const
{
    return FDriver.sqlite3_column_double(FStatement, Index);
}

QString TStoredRow::Text(int Index) const
{
    // The text is fetched before its length, because the fetch may convert the value to UTF-16 and
    // the length must be that of the result. The length is in bytes: "abc" gives 6, hence 3
    // characters.
    const auto* text = static_cast<const char16_t*>(FDriver.sqlite3_column_text16(FStatement, Index));
    const int bytes = FDriver.sqlite3_column_bytes16(FStatement, Index);
    return text ? QString::fromUtf16(text, bytes / 2) : QString(u""_s);
}

QByteArray TStoredRow::Blob(int Index) const
{
    // SQLite answers a null pointer for a zero-length blob as well as for NULL. Both take the
    // fallback, so only Type tells them apart.
    const auto* data = static_cast<const char*>(FDriver.sqlite3_column_blob(FStatement, Index));
    const int bytes = FDriver.sqlite3_column_bytes(FStatement, Index);
    return data ? QByteArray(data, bytes) : QByteArray("");
}

// ---------------------------------------------------------------- service

TSQLiteToSQLite::TSQLiteToSQLite(QObject* parent)
    : TSQLiteToSQLite(std::make_unique<TSQLiteToSQLiteOptions>(), parent)
{
}

TSQLiteToSQLite::TSQLiteToSQLite(std::unique_ptr<TSQLiteToSQLiteOptions> options, QObject* parent)
    : TDataMigrationService(std::move(options), parent)
{
}

TSQLiteToSQLite::~TSQLiteToSQLite() = default;

TClass TSQLiteToSQLite::SourceClass()
{
    return &TDLSQLiteDatabase::staticMetaObject;
}

TSQLiteToSQLiteOptions* TSQLiteToSQLite::Options() const
{
    return static_cast<TSQLiteToSQLiteOptions*>(TDataMigrationService::Options());
}

TDLSQLiteDatabase* TSQLiteToSQLite::SourceDatabase() const
{
    return static_cast<TDLSQLiteDatabase*>(Source());
}

void TSQLiteToSQLite::SetSourceDatabase(TDLSQLiteDatabase* value)
{
    SetSource(value);
}

void TSQLiteToSQLite::SetSourceMetadata(TDLSQLiteMetadata* value)
{
    FSourceMetadata = value;
    // Without a model the source connection stays as it was.
    if (value)
        SetSource(value->Database());
}

void TSQLiteToSQLite::InitGlobalOptions()
{
    // Clears the object list, so it has to run before InitDetailOptions. ContinueOnError and
    // PreserveRowID are left as they are.
    TSQLiteToSQLiteOptions* options = Options();
    options->SetDropDestination(false);
    options->SetIncludeDBProperties(true);
    options->SetUseTransaction(true);
    options->ObjectOptions()->Clear();
    options->SetHideExceptions(false);
    options->SetEmptyDestination(false);
}

void TSQLiteToSQLite::InitDetailOptions()
{
    if (!FSourceMetadata)
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), kUnit);
    TZelObjectList<TObjectOption>* list = Options()->ObjectOptions();
    const TListUpdateScope update(*list);
    list->Clear();
    const auto add = [&](QObject* item) {
        // The list takes the option over only at release(), so a clone that fails in SetSource
        // leaks nothing.
        auto option = std::make_unique<TObjectOption>();
        option->SetSource(item);
        list->Add(option.release());
    };
    // Shadow tables are left out because SQLite makes them itself along with their virtual table.
    // Views come last, after the tables they may read from.
    for (TBaseTableInfo* table : *FSourceMetadata->UserTables()) {
        if (!IsShadowTable(table))
            add(table);
    }
    for (TSQLiteVirtualTableInfo* table : *FSourceMetadata->VirtualTables())
        add(table);
    for (TBaseViewInfo* view : *FSourceMetadata->Views())
        add(view);
}

bool TSQLiteToSQLite::IsShadowTable(const QObject* Item)
{
    // A null item, or one that is no SQLite table, counts as not shadow.
    const auto* table = qobject_cast<const TSQLiteTableInfo*>(Item);
    return table && table->IsShadow();
}

QString TSQLiteToSQLite::ObjectDisplayName(const QObject* Item)
{
    // An item without a name is shown by its class name, and no item by nothing.
    if (const auto* item = qobject_cast<const TMetadataBaseItem*>(Item)) {
        const QString name = item->Name();
        if (!name.isEmpty())
            return name;
    }
    return Item ? ClassName(Item) : QString();
}

bool TSQLiteToSQLite::SortObjectOptions()
{
    TZelObjectList<TObjectOption>* list = Options()->ObjectOptions();
    // The items are ordered in a list of their own (which owns nothing);
    // the options follow their items. Options without an item keep the end.
    TZelObjectList<TMetadataBaseItem> items(false);
    QMultiHash<const QObject*, TObjectOption*> optionOf;
    QList<TObjectOption*> loose;
    for (TObjectOption* option : *list) {
        if (auto* item = qobject_cast<TMetadataBaseItem*>(option->Source())) {
            // Several options may share one source item. It is sorted once, and its options then
            // follow it together: options A1, B, A2 whose items sort as B, A come out as B, A1,
            // A2.
            if (!optionOf.contains(item))
                items.Add(item);
            optionOf.insert(item, option);
        } else {
            // Options with no source, or one that is no metadata item, cannot be sorted by
            // references.
            loose.append(option);
        }
    }
    const bool settled = SortMetadataItemsByReferences(items);
    QList<TObjectOption*> ordered;
    for (TMetadataBaseItem* item : items) {
        QList<TObjectOption*> options = optionOf.values(item);
        // values() answers the latest first
        std::reverse(options.begin(), options.end());
        ordered += options;
    }
    ordered += loose;
    const TListUpdateScope update(*list);
    // Extract takes an option out without deleting it, which Clear would not promise; ordered
    // holds the pointers meanwhile.
    while (list->Count() > 0)
        list->Extract(list->Items(list->Count() - 1));
    for (TObjectOption* option : std::as_const(ordered))
        list->Add(option);
    return settled;
}

void TSQLiteToSQLite::RunPass(const std::function<void(int Index, TObjectOption* Option)>& Work)
{
    TZelObjectList<TObjectOption>* list = Options()->ObjectOptions();
    for (int i = 0; i < int(list->Count()); ++i) {
        // Once aborted, the question is not put again: the passes that follow return at their
        // first option.
        if (!FAborted)
            DoCheckAbort(FAborted);
        if (FAborted)
            return;
        TObjectOption* option = list->Items(i);
        // An option marked as skipped in one pass is left out of the later ones too, so no rows or
        // triggers are tried for a table that could not be made. Both sides are tested for shadow
        // tables, as either may be missing.
        if (IsSkipped(i) || IsShadowTable(option->Source()) || IsShadowTable(option->Dest()))
            continue;
        try {
            Work(i, option);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            try {
                // Closes what Work opened with BeginObject, before the error is judged.
                EndObject(true);
            } catch (...) {
                // the object's own failure is the one told
            }
            // The index lets the failure be tied to this option, which IsSkipped asks about in
            // later passes. On false the first exception goes on to the caller.
            if (!HandleObjectError(i, ObjectDisplayName(option->Dest()), ExceptionMessage(error)))
                std::rethrow_exception(error);
        }
    }
}

void TSQLiteToSQLite::TransferObjects(bool Ordered)
{
    TSQLiteToSQLiteOptions* options = Options();
    const int count = int(options->ObjectOptions()->Count());
    // Sized by the list before any pass runs; the list must not change its length or order until
    // the last one ends, since options are known by index.
    InitSkipped(count);
    FWrittenTables.clear();
    // Must precede the first table: SQLite fixes the encoding once the database has content, and a
    // new page size or vacuum mode would then need a VACUUM.
    WriteDatabaseProperties();
    DoProgress(0, count);

    // Tables whose foreign keys make a cycle: all of them exist, without
    // their constraints, before any is made for good.
    if (!Ordered) {
        RunPass([&](int, TObjectOption* option) {
            auto* table = qobject_cast<TSQLiteTableInfo*>(option->Dest());
            if (!table)
                return;
            BeginObject();
            // Only ordinary tables take part in this pass; views and virtual tables wait for the
            // next one.
            if (options->DropDestination())
                DropTable(table);
            if (option->IncludeStructure())
                CreateTable(table, true);
            EndObject(false);
        });
    }

    RunPass([&](int, TObjectOption* option) {
        QObject* dest = option->Dest();
        BeginObject();
        if (auto* table = qobject_cast<TSQLiteTableInfo*>(dest)) {
            // In an unordered run this also removes the bare table made by the first pass, so that
            // the one with constraints can take its place.
            if (options->DropDestination())
                DropTable(table);
            if (option->IncludeStructure())
                CreateTable(table, false);
        } else if (auto* virtualTable = qobject_cast<TSQLiteVirtualTableInfo*>(dest)) {
            if (options->DropDestination())
                DropVirtualTable(virtualTable);
            if (option->IncludeStructure())
                CreateVirtualTable(virtualTable);
            // Virtual tables are emptied and filled right here, whereas ordinary tables wait for
            // the next pass.
            if (options->EmptyDestination())
                EmptyVirtualTable(virtualTable);
            if (option->IncludeData()) {
                // Reading goes by the source's name and writing by Dest's, so a table renamed in
                // Dest still finds its rows.
                auto* source = qobject_cast<TSQLiteVirtualTableInfo*>(option->Source());
                CopyTableData(source ? source->FullTableName() : virtualTable->FullTableName(),
                              virtualTable->FullTableName());
            }
        } else if (auto* view = qobject_cast<TSQLiteViewInfo*>(dest)) {
            if (options->DropDestination())
                DropView(view);
            if (option->IncludeStructure())
                CreateView(view);
        }
        EndObject(false);
    });

    // Rows come after all structure, in a pass of their own.
    RunPass([&](int i, TObjectOption* option) {
        if (auto* table = qobject_cast<TSQLiteTableInfo*>(option->Dest())) {
            BeginObject();
            if (options->EmptyDestination())
                EmptyTable(table);
            if (option->IncludeData()) {
                auto* source = qobject_cast<TBaseTableInfo*>(option->Source());
                CopyTableData(source ? source->FullTableName() : table->FullTableName(), table->FullTableName());
            }
            EndObject(false);
        }
        // Views and virtual tables are counted too, but options that RunPass leaves out, or that
        // fail above, report nothing: with 4 options and the second skipped, the calls are 1, 3
        // and 4 of 4.
        DoProgress(i + 1, count);
    });

    // Whatever IncludeStructure says: only the triggers left in Dest are made.
    RunPass([&](int, TObjectOption* option) {
        // Triggers are made after the rows, since existing ones would fire on each copied row and
        // change the data.
        QObject* dest = option->Dest();
        if (auto* table = qobject_cast<TSQLiteTableInfo*>(dest)) {
            BeginObject();
            CreateTableTriggers(table);
            EndObject(false);
        } else if (auto* view = qobject_cast<TSQLiteViewInfo*>(dest)) {
            BeginObject();
            CreateViewTriggers(view);
            EndObject(false);
        }
    });

    // Ends the display as full even when the list is empty or the run was aborted.
    DoProgress(100, 100);
}

QString TSQLiteToSQLite::GetColumnList(const QString& TableName)
{
    QStringList names;
    SourceDatabase()->GetDataFieldNamesFromTable(TableName, names);
    // When no column names are found, everything is selected, and CopyTableData takes the names
    // from the prepared statement.
    if (names.isEmpty())
        return u"*"_s;
    // Each name is quoted, so a column called order or one with a space still makes valid SQL.
    for (QString& name : names)
        name = QuoteIdentifier(name);
    return names.join(u", "_s);
}

void TSQLiteToSQLite::CopyTableData(const QString& SourceName, const QString& DestName)
{
    DoLog(LoadResString(u"Copy data"_s));
    TDLSQLiteDatabase* source = SourceDatabase();
    const QString quoted = QuoteQualifiedName(SourceName);
    bool isNumber = false;
    // The total only serves progress, so an answer that is no number becomes 0 and does not stop
    // the copy.
    qint64 total = source->GetStringValue(u"select count(*) as c from "_s + quoted).toLongLong(&isNumber);
    if (!isNumber)
        total = 0;
    TTableRead read;
    read.Total = total;
    if (Options()->PreserveRowID()) {
        // An empty name means that the rowid is not selected and not carried over.
        read.RowIdName = source->GetRowIDFieldName(SourceName);
        // The full-text tables' rowid is their documents' key: kept too.
        if (read.RowIdName.isEmpty() && source->IsFtsVirtualTable(SourceName))
            read.RowIdName = u"rowid"_s;
    }
    source->GetDataFieldNamesFromTable(SourceName, read.Columns);
    read.ColumnList = GetColumnList(SourceName);
    // Each destination is listed once, and before its first row, so a copy that breaks off is
    // still listed.
    if (!FWrittenTables.contains(DestName))
        FWrittenTables.append(DestName);
    // True means the rows are already dealt with, and the row loop is passed over. read must be
    // complete by now, because it is all this call is told besides the two names.
    if (CopyRowsAtOnce(SourceName, DestName, read))
        return;
    const QString& rowIdName = read.RowIdName;
    const QStringList& columns = read.Columns;
    const QString& columnList = read.ColumnList;
    // For rowid name rowid, columns a and b and table t, the second form selects rowid as rowid,
    // a, b from t, with the columns and the table quoted.
    const QString sql = rowIdName.isEmpty()
        ? u"select %1 from %2"_s.arg(columnList, quoted)
        : u"select %1 as %1, %2 from %3"_s.arg(rowIdName, columnList, quoted);
    const TSQLite3Driver& driver = *source->SQLite3Driver();
    // The finalizer frees the statement on every way out. It is declared before row, which reads
    // from it, and so outlives it.
    TSQLiteStmt statement(nullptr, TSQLiteStmtFinalizer{source->SQLite3Driver()});
    source->PrepareSQLChecked(sql, statement);
    QStringList names;
    // The rowid leads here as it does in the select, so that a name's index is also its column's
    // index.
    if (!rowIdName.isEmpty())
        names.append(rowIdName);
    if (columns.isEmpty()) {
        for (int i = 0; i < driver.sqlite3_column_count(statement.get()); ++i)
            names.append(QString::fromUtf16(static_cast<const char16_t*>(driver.sqlite3_column_name16(statement.get(), i))));
    } else {
        names += columns;
    }
    const TStoredRow row(driver, statement.get(), names);
    qint64 rows = 0;   // handed to the writer
    // Tells the handler below which side failed: true while the writer is at work, false while
    // stepping, reporting or asking for an abort.
    bool writing = false;
    const THoldScope hold(source);
    try {
        for (;;) {
            const int rc = driver.sqlite3_step(statement.get());
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                source->CheckError(rc, sql);
            ++rows;
            writing = true;
            WriteRecord(row, DestName);
            // Flushing comes before the report, so progress tells of rows that are written. 250
            // rows are flushed at 100, at 200, and the last 50 after the loop.
            if (rows % 100 == 0) {
                FlushRecords();
                writing = false;
                DoTableProgress(DestName, rows, total);
            }
            writing = false;
            DoCheckAbort(FAborted);
            // Leaves by way of the last flush, so the rows read before an abort are still handed
            // on.
            if (FAborted)
                break;
        }
        writing = true;
        FlushRecords();
    } catch (...) {
        // A failing read leaves the rows before it written, as a writer
        // that holds nothing back would have.
        if (!writing) {
            try {
                FlushRecords();
            } catch (...) {
                // the read's failure is the one told
            }
        }
        // If the last flush of 250 rows fails with 50 unwritten, 200 are reported. A writer that
        // holds nothing back answers 0 although the row in hand failed; that row is taken off as
        // 1, so a failure on row 7 reports 6.
        qint64 unwritten = UnwrittenRecords();
        if (writing && unwritten == 0)
            unwritten = 1;
        DoTableProgress(DestName, rows - unwritten, total);
        throw;
    }
    DoTableProgress(DestName, rows, total);
}

void TSQLiteToSQLite::WriteDatabaseProperties()
{
    if (!Options()->IncludeDBProperties())
        return;
    TSQLiteDatabaseParams& params = SourceDatabase()->DatabaseParams();
    ExecuteStatement(PragmaTextInt(QString(), u"auto_vacuum"_s, params.AutoVacuum()));
    ExecuteStatement(PragmaText(QString(), u"encoding"_s, params.Encoding()));
    ExecuteStatement(PragmaTextInt(QString(), u"page_size"_s, params.PageSize()));
}

void TSQLiteToSQLite::EmptyTable(TSQLiteTableInfo* Table)
{
    // Tested here as well as in TransferObjects, so a direct call cannot empty a table against the
    // option; the drop methods do the same.
    if (!Options()->EmptyDestination())
        return;
    DoLog(LoadResString(u"Empty table"_s) + u": "_s + Table->TableName());
    ExecuteStatement(BuildTableDeleteAllSQL(Table));
}

void TSQLiteToSQLite::DropTable(TSQLiteTableInfo* Table)
{
    if (!Options()->DropDestination())
        return;
    DoLog(LoadResString(u"Drop table"_s) + u": "_s + Table->TableName());
    ExecuteStatement(BuildTableDropSQL(Table));
}

void TSQLiteToSQLite::CreateTable(TSQLiteTableInfo* Table, bool OmitConstraints)
{
    DoLog(LoadResString(u"Create table"_s) + u": "_s + Table->TableName());
    // The table must exist before its indexes. SQLite drops indexes together with their table, so
    // a table made a second time gets them again here.
    ExecuteStatement(BuildCreateTableSQL(Table, OmitConstraints));
    if (Table->Indexes()->Count() == 0)
        return;
    DoLog(LoadResString(u"Create indexes"_s) + u": "_s + Table->TableName());
    // The cast is unchecked: an SQLite table must hold only SQLite index items.
    for (TBaseIndexInfo* index : *Table->Indexes())
        ExecuteStatement(BuildCreateIndexSQL(Table, static_cast<TSQLiteIndexInfo*>(index)));
}

void TSQLiteToSQLite::CreateTableTriggers(TSQLiteTableInfo* Table)
{
    // Returns before logging, so a table whose triggers were all removed from Dest leaves no
    // entry.
    if (Table->Triggers()->Count() == 0)
        return;
    DoLog(LoadResString(u"Create triggers"_s) + u": "_s + Table->TableName());
    for (TBaseTriggerInfo* trigger : *Table->Triggers())
        ExecuteStatement(BuildTableTriggerSQL(Table, static_cast<TSQLiteTriggerInfo*>(trigger)));
}

void TSQLiteToSQLite::DropView(TSQLiteViewInfo* View)
{
    if (!Options()->DropDestination())
        return;
    DoLog(LoadResString(u"Drop view"_s) + u": "_s + View->ViewName());
    ExecuteStatement(BuildDropViewSQL(View));
}

void TSQLiteToSQLite::CreateView(TSQLiteViewInfo* View)
{
    DoLog(LoadResString(u"Create view"_s) + u": "_s + View->ViewName());
    ExecuteStatement(BuildCreateViewSQL(View));
}

void TSQLiteToSQLite::CreateViewTriggers(TSQLiteViewInfo* View)
{
    if (View->Triggers()->Count() == 0)
        return;
    DoLog(LoadResString(u"Create triggers"_s) + u": "_s + View->ViewName());
    for (TSQLiteTriggerInfo* trigger : *View->Triggers())
        ExecuteStatement(BuildViewTriggerSQL(View, trigger));
}

void TSQLiteToSQLite::EmptyVirtualTable(TSQLiteVirtualTableInfo* VirtualTable)
{
    if (!Options()->EmptyDestination())
        return;
    DoLog(LoadResString(u"Empty virtual table"_s) + u": "_s + VirtualTable->TableName());
    ExecuteStatement(BuildVirtualTableDeleteAllSQL(VirtualTable));
}

void TSQLiteToSQLite::DropVirtualTable(TSQLiteVirtualTableInfo* VirtualTable)
{
    if (!Options()->DropDestination())
        return;
    DoLog(LoadResString(u"Drop virtual table"_s) + u": "_s + VirtualTable->TableName());
    ExecuteStatement(BuildVirtualTableDropSQL(VirtualTable));
}

void TSQLiteToSQLite::CreateVirtualTable(TSQLiteVirtualTableInfo* VirtualTable)
{
    DoLog(LoadResString(u"Create virtual table"_s) + u": "_s + VirtualTable->TableName());
    ExecuteStatement(BuildCreateVirtualTableSQL(VirtualTable));
}

void TSQLiteToSQLite::DisableForeignKeys()
{
    ExecuteStatement(PragmaText(QString(), u"foreign_keys"_s, u"off"_s));
}

void TSQLiteToSQLite::EnableForeignKeys()
{
    // For the same reason this takes effect only after the transaction has ended.
    ExecuteStatement(PragmaText(QString(), u"foreign_keys"_s, u"on"_s));
}
