/*
 * Copies tables read through an ADO connection into an SQLite database. Execute checks that both
 * connections are set and gives closures to a TSQLiteDestinationBracket, whose work step is
 * TransferTables. That walks the object options in list order and, as the options ask, drops,
 * creates, empties and fills one table before it turns to the next. Structure comes from an
 * option's Dest, the name to read rows from comes from its Source. FAborted, FInsert, FImported
 * and FWrittenTables belong to a single run. SetSourceMetadata has to come before
 * InitDetailOptions, and InitGlobalOptions before that, since it clears the object list.
 */
#include "Korvane.DataMigration.ADOToSQLiteDb.h"

#include "Korvane.DataMigration.SQLiteToSQLiteDb.h"
#include "Zel.ADO.Metadata.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

namespace {

const TUnitRegistration unitReg("Korvane.DataMigration.ADOToSQLiteDb", uoRegistrations + 1, [] {
    RegisterDataMigrationService(DataMigrationServiceClassOf<TADOToSQLiteDb>());
});

// The destination name before quoting.
QString BareDestName(const QString& Name, bool RemoveDBOPrefix)
{
    // The case of the prefix does not matter but the dot does: "dbo.Orders" becomes "Orders",
    // while "DBOrders" stays whole.
    if (RemoveDBOPrefix && Name.toUpper().startsWith(u"DBO."_s))
        return Name.mid(4);
    return Name;
}

} // namespace

TADOToSQLiteDbOptions::TADOToSQLiteDbOptions(QObject* parent)
    : TDataMigrationOptions(parent), FObjectOptions(new TZelObjectList<TObjectOption>(this))
{
}

TADOToSQLiteDb::TADOToSQLiteDb(QObject* parent)
    : TDataMigrationService(std::make_unique<TADOToSQLiteDbOptions>(), parent)
{
}

TADOToSQLiteDb::~TADOToSQLiteDb() = default;

TClass TADOToSQLiteDb::SourceClass()
{
    return &TADODatabase::staticMetaObject;
}

TClass TADOToSQLiteDb::DestClass()
{
    return &TDLSQLiteDatabase::staticMetaObject;
}

TADOToSQLiteDbOptions* TADOToSQLiteDb::Options() const
{
    return static_cast<TADOToSQLiteDbOptions*>(TDataMigrationService::Options());
}

void TADOToSQLiteDb::SetSourceMetadata(TADOMetadata* value)
{
    FSourceMetadata = value;
    if (value && value->Database())
        SetSource(value->Database());
}

TADODatabase* TADOToSQLiteDb::SourceDatabase() const
{
    // The cast is unchecked, so Source must hold an object of SourceClass or none.
    return static_cast<TADODatabase*>(Source());
}

TDLSQLiteDatabase* TADOToSQLiteDb::DestDatabase() const
{
    return static_cast<TDLSQLiteDatabase*>(Dest());
}

void TADOToSQLiteDb::SetDestDatabase(TDLSQLiteDatabase* value)
{
    SetDest(value);
}

void TADOToSQLiteDb::InitGlobalOptions()
{
    // RemoveDBOPrefix, PrefixIndexName, IncludeConstraints and ContinueOnError are not touched and
    // keep what the caller set earlier.
    TADOToSQLiteDbOptions* options = Options();
    options->SetEmptyDestination(false);
    options->SetDropDestination(false);
    options->SetHideExceptions(false);
    options->SetUseTransaction(true);
    options->ObjectOptions()->Clear();
}

void TADOToSQLiteDb::InitDetailOptions()
{
    if (!FSourceMetadata)
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), "Korvane.DataMigration.ADOToSQLiteDb");
    TZelObjectList<TObjectOption>* list = Options()->ObjectOptions();
    // Entries edited by the caller are lost here, so edits to an option or its Dest belong after
    // this call.
    list->Clear();
    for (TBaseTableInfo* table : *FSourceMetadata->Tables()) {
        auto option = std::make_unique<TObjectOption>();
        // SetSource clones the table into Dest, so later edits there leave the metadata model as
        // it is. Until release() hands the option to the list, a failing clone still frees it.
        option->SetSource(table);
        list->Add(option.release());
    }
}

QString TADOToSQLiteDb::DestTableName(const QString& Name) const
{
    // The whole name is quoted as one identifier; CopyTableData quotes the source name as a
    // qualified one instead.
    return QuoteIdentifier(BareDestName(Name, Options()->RemoveDBOPrefix()));
}

QString TADOToSQLiteDb::PrefixedIndexName(const QString& TableName, const QString& IndexName)
{
    // Both parts lose their quotes first, so none end up inside the joined name: Orders and
    // IX_Date give Orders_IX_Date. SQLite index names are unique per database, not per table, so
    // equal index names on two tables would clash without the prefix.
    return UnquoteIdentifier(TableName) + u'_' + UnquoteIdentifier(IndexName);
}

void TADOToSQLiteDb::BeginObject()
{
    // Only a run that goes on after errors needs a savepoint per object, to undo the failed one
    // alone. EndObject tests the same option, which therefore must not change between the two
    // calls.
    if (Options()->ContinueOnError())
        BeginObjectSavepoint([this](const QString& sql) { ExecuteStatement(sql); });
}

void TADOToSQLiteDb::EndObject(bool Failed)
{
    if (Options()->ContinueOnError())
        EndObjectSavepoint([this](const QString& sql) { ExecuteStatement(sql); }, Failed);
}

void TADOToSQLiteDb::ExecuteStatement(const QString& SQL)
{
    // The drop, create and delete statements, the savepoints and the bracket's own SQL pass
    // through here; row inserts do not.
    DestDatabase()->Execute(SQL);
}

void TADOToSQLiteDb::DropTable(TADOTableInfo* Table)
{
    DoLog(LoadResString(u"Drop table"_s) + u": "_s + Table->NativeFullTableName());
    // The name is shortened the same way as in CreateTable, otherwise the drop and the create
    // would address different tables.
    ExecuteStatement(BuildDropTableSQL(u"main"_s, BareDestName(Table->FullTableName(), Options()->RemoveDBOPrefix())));
}

void TADOToSQLiteDb::EmptyTable(TADOTableInfo* Table)
{
    DoLog(LoadResString(u"Empty table"_s) + u": "_s + Table->NativeFullTableName());
    ExecuteStatement(BuildDeleteAllSQL(u"main"_s, BareDestName(Table->FullTableName(), Options()->RemoveDBOPrefix())));
}

void TADOToSQLiteDb::CreateTable(TADOTableInfo* Table, bool OmitConstraints)
{
    const QString name = BareDestName(Table->FullTableName(), Options()->RemoveDBOPrefix());
    DoLog(LoadResString(u"Create table"_s) + u": "_s + Table->NativeFullTableName());
    ExecuteStatement(BuildBaseCreateTableSQL(Table, OmitConstraints, name));
    // With constraints kept, the primary key is part of the CREATE TABLE statement, so its index
    // is left out below. With constraints omitted, key is null and that index is made like the
    // others.
    const TBaseIndexInfo* key = OmitConstraints ? nullptr : FindPrimaryKeyIndex(Table);
    QList<TBaseIndexInfo*> indexes;
    for (TBaseIndexInfo* index : *Table->Indexes())
        if (index != key)
            indexes.append(index);
    if (indexes.isEmpty())
        return;
    DoLog(LoadResString(u"Create indexes"_s) + u": "_s + Table->FullTableName());
    for (TBaseIndexInfo* index : std::as_const(indexes)) {
        const TIdentString own = index->IndexName();
        // The new name is set on the index in Dest only while its SQL is built and run. The
        // destructor puts the old one back even when the statement throws; otherwise a second run
        // would prefix twice, as in Orders_Orders_IX_Date.
        struct TRestoreName
        {
            TBaseIndexInfo* Index;
            TIdentString Name;
            ~TRestoreName() { Index->SetIndexName(Name); }
        } restore{index, own};
        if (Options()->PrefixIndexName())
            index->SetIndexName(PrefixedIndexName(name, own));
        ExecuteStatement(BuildBaseCreateIndexSQL(Table, index, name));
    }
}

void TADOToSQLiteDb::CopyTableData(const QString& SourceName, const QString& DestName)
{
    DoLog(LoadResString(u"Copy data"_s));
    qint64 copied = 0;
    // Reports the final count on every way out, a throw included. It holds a reference to copied,
    // so it sees the last value, and passes it as the total too: the report ends full even if the
    // earlier count was off.
    struct TFinalProgress
    {
        TADOToSQLiteDb& Service;
        const QString& Name;
        const qint64& Copied;
        ~TFinalProgress() { Service.DoTableProgress(Name, Copied, Copied); }
    } finalProgress{*this, DestName, copied};
    TADODatabase* source = SourceDatabase();
    const QString quoted = QuoteQualifiedName(SourceName);
    const qint64 total = source->GetRecordCount(quoted);
    const IZelDataSetPtr rows = source->OpenTableIntf(quoted);
    TDLSQLiteDatabase* dest = DestDatabase();
    // One handle serves all rows of this table; the next table gets a new one because the INSERT
    // names its destination.
    FInsert = dest->CreateSQLHandle(QString());
    // Listed before the first row, so a table whose copy breaks off halfway is still among the
    // written ones.
    FWrittenTables.append(DestName);
    while (!rows->Eof()) {
        dest->InsertCurrentRecord(rows.get(), DestName, true, *FInsert);
        rows->Next();
        ++copied;
        // With 250 rows this reports 100 and 200 of 250, and finalProgress adds 250 of 250.
        if (copied % 100 == 0)
            DoTableProgress(DestName, copied, total);
        DoCheckAbort(FAborted);
        if (FAborted)
            break;
    }
}

void TADOToSQLiteDb::TransferTables()
{
    TZelObjectList<TObjectOption>* list = Options()->ObjectOptions();
    const int count = int(list->Count());
    InitSkipped(count);
    FImported.clear();
    FWrittenTables.clear();
    for (int i = 0; i < count; ++i) {
        DoProgress(i, count);
        DoCheckAbort(FAborted);
        if (FAborted)
            break;
        TObjectOption* option = list->Items(i);
        auto* dest = qobject_cast<TADOTableInfo*>(option->Dest());
        // An option whose Dest is no ADO table is passed over without a log entry.
        if (!dest)
            continue;
        const auto* sourceTable = qobject_cast<const TADOTableInfo*>(option->Source());
        // Rows are read by the source's own name, since Dest may have been renamed; Dest's name
        // serves only when there is no source table.
        const QString sourceName = sourceTable ? sourceTable->SourceTableName() : dest->SourceTableName();
        try {
            BeginObject();
            // Two source tables of one name in different schemas land on
            // one destination table: the second would replace the first.
            const QString key = BareDestName(dest->FullTableName(), Options()->RemoveDBOPrefix()).toLower();
            // With RemoveDBOPrefix, "dbo.Orders" and "Orders" both give the key "orders". The test
            // stands before DropTable, so the table imported first is still intact when the second
            // is refused.
            if (const auto earlier = FImported.constFind(key); earlier != FImported.cend())
                throw Exception(LoadResString(u"%s would replace %s, imported earlier in this run"_s,
                                              {sourceName, earlier.value()}));
            // Entered before any work, so a table that fails later still keeps its name taken.
            FImported.insert(key, sourceName);
            if (Options()->DropDestination())
                DropTable(dest);
            if (option->IncludeStructure())
                CreateTable(dest, !Options()->IncludeConstraints());
            if (Options()->EmptyDestination())
                EmptyTable(dest);
            if (option->IncludeData())
                CopyTableData(sourceName, DestTableName(dest->FullTableName()));
            // Inside the try, so a savepoint that cannot be ended counts as this object's failure.
            EndObject(false);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            try {
                EndObject(true);
            } catch (...) {
                // the object's own failure is the one told
            }
            // False ends the transfer with the original exception; true moves on to the next
            // option.
            if (!HandleObjectError(i, dest->FullTableName(), ExceptionMessage(error)))
                std::rethrow_exception(error);
        }
    }
    DoProgress(count, count);
}

void TADOToSQLiteDb::Execute()
{
    TDLSQLiteDatabase* dest = DestDatabase();
    if (!dest || !SourceDatabase())
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), "Korvane.DataMigration.ADOToSQLiteDb");
    // Clears the flag of an earlier run before the bracket or the loops can read it.
    FAborted = false;
    TSQLiteDestinationBracket bracket(*this, *dest);
    bracket.ExecuteSQL = [this](const QString& sql) { ExecuteStatement(sql); };
    bracket.Work = [this] { TransferTables(); };
    bracket.Aborted = [this] { return FAborted; };
    bracket.WrittenTables = [this] { return FWrittenTables; };
    bracket.BeforeComplete = [this] { LogSkipped(); };
    // Frees the kept INSERT when Execute ends, by return or by throw. Being declared after the
    // bracket, it is destroyed before it.
    struct TDropInsert
    {
        std::unique_ptr<TSQLiteSQLHandle>& Insert;
        ~TDropInsert() { Insert.reset(); }
    } dropInsert{FInsert};
    bracket.Run(Options()->UseTransaction(), Options()->HideExceptions());
}
