#include "Korvane.DataMigration.SQLiteToSQLiteDb.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Api.h"
#include "Zel.SQLite3.BlockInsert.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString kTransferSavepoint = u"korvane_data_transfer"_s;
constexpr int kConstraintFailed = 19;   // SQLITE_CONSTRAINT, which the API header leaves out
const QString kObjectSavepoint = u"korvane_object"_s;

// Resets a statement on leaving, after its error message was read.
struct TResetOnExit
{
    const TSQLite3Driver& Driver;
    sqlite3_stmt* Statement;
    ~TResetOnExit() { Driver.sqlite3_reset(Statement); }
};

const TUnitRegistration unitReg("Korvane.DataMigration.SQLiteToSQLiteDb", uoRegistrations + 1, [] {
    RegisterDataMigrationService(DataMigrationServiceClassOf<TSQLiteToSQLiteDb>());
});

} // namespace

// ---------------------------------------------------------------- destination bracket

TSQLiteDestinationBracket::TSQLiteDestinationBracket(TDataMigrationService& Service, TDLSQLiteDatabase& Dest)
    : FService(Service), FDest(Dest)
{
}

void TSQLiteDestinationBracket::CheckForeignKeys()
{
    const QStringList tables = WrittenTables ? WrittenTables() : QStringList();
    QStringList statements;
    if (!WrittenTables)
        statements.append(u"pragma foreign_key_check"_s);
    for (const QString& table : tables) {
        QString schema, name;
        SplitQualifiedName(table, schema, name);
        statements.append(schema.isEmpty()
            ? u"pragma foreign_key_check(%1)"_s.arg(QuoteIdentifier(name))
            : u"pragma %1.foreign_key_check(%2)"_s.arg(QuoteIdentifier(schema), QuoteIdentifier(name)));
    }
    for (const QString& sql : std::as_const(statements)) {
        // Rows by child and parent table, in the order the engine names them.
        QList<std::pair<QString, QString>> pairs;
        QList<int> counts;
        try {
            const IRecordSetPtr rs = FDest.GetRecordSet(sql);
            for (int row = 0; row < rs->GetRecordCount(); ++row) {
                const std::pair<QString, QString> pair{rs->GetValue(row, 0), rs->GetValue(row, 2)};
                const qsizetype at = pairs.indexOf(pair);
                if (at < 0) {
                    pairs.append(pair);
                    counts.append(1);
                } else {
                    ++counts[at];
                }
            }
        } catch (const std::exception&) {
            // A key the engine cannot check (its parent columns have no
            // unique index) is the check window's business: the rows are in.
            FService.DoLog(LoadResString(u"Warning: "_s) + ExceptionMessage(std::current_exception()).section(u'\r', 0, 0));
            continue;
        }
        for (qsizetype i = 0; i < pairs.size(); ++i)
            FService.DoLog(LoadResString(u"Warning: %d row(s) of %s refer to rows missing from %s."_s,
                                         {QString::number(counts[i]), pairs[i].first, pairs[i].second}));
    }
}

void TSQLiteDestinationBracket::Run(bool UseTransaction, bool HideExceptions)
{
    const auto execute = [&](const QString& sql) {
        if (ExecuteSQL)
            ExecuteSQL(sql);
        else
            FDest.Execute(sql);
    };
    const auto aborted = [&] { return Aborted && Aborted(); };
    // The destination's schema model hears of the transfer once, at its end.
    FDest.DisableChangeNotifications();
    struct TEnableNotifications
    {
        TDLSQLiteDatabase& Db;
        ~TEnableNotifications()
        {
            try {
                Db.EnableChangeNotifications();
            } catch (...) {
                TLogging::Log(u"the change check after a transfer failed"_s);
            }
        }
    } enableNotifications{FDest};
    try {
        if (Check)
            Check();
        const TSQLitePragmaOption* pragma = FDest.GetPragmaByName(u"foreign_keys"_s);
        const bool foreignKeysWereOn
            = pragma && pragma->GetValue(QString()).compare(u"on"_s, Qt::CaseInsensitive) == 0;
        if (foreignKeysWereOn) {
            // The pragma is a no-op inside a transaction: the rows would be
            // checked one by one against tables not filled yet.
            if (FDest.InTransaction())
                throw Exception(LoadResString(u"Active transaction on destination database, transfer aborted"_s));
            execute(PragmaText(QString(), u"foreign_keys"_s, u"off"_s));
        }
        try {
            struct TAfterTransaction
            {
                const std::function<void()>& Run;
                ~TAfterTransaction()
                {
                    try {
                        if (Run)
                            Run();
                    } catch (...) {
                        TLogging::Log(u"the clean-up after a transfer's transaction failed"_s);
                    }
                }
            } afterTransaction{AfterTransaction};
            if (BeforeTransaction)
                BeforeTransaction();
            if (UseTransaction) {
                const bool wasInTransaction = FDest.InTransaction();
                const QString rollback
                    = wasInTransaction ? u"rollback to "_s + kTransferSavepoint : u"rollback"_s;
                execute(u"savepoint "_s + kTransferSavepoint);
                try {
                    Work();
                    if (aborted()) {
                        execute(rollback);
                    } else {
                        if (foreignKeysWereOn)
                            CheckForeignKeys();
                        execute(u"release "_s + kTransferSavepoint);
                    }
                } catch (...) {
                    try {
                        execute(rollback);
                    } catch (...) {
                        // the engine may have ended the transaction itself
                    }
                    throw;
                }
            } else {
                Work();
                if (foreignKeysWereOn && !aborted())
                    CheckForeignKeys();
            }
        } catch (...) {
            if (foreignKeysWereOn) {
                try {
                    execute(PragmaText(QString(), u"foreign_keys"_s, u"on"_s));
                } catch (...) {
                    // the work's failure is the one told
                }
            }
            throw;
        }
        if (foreignKeysWereOn)
            execute(PragmaText(QString(), u"foreign_keys"_s, u"on"_s));
        if (BeforeComplete)
            BeforeComplete();
        FService.DoTransferComplete();
    } catch (...) {
        FService.DoTransferError(ExceptionMessage(std::current_exception()));
        if (!HideExceptions)
            throw;
    }
}

// ---------------------------------------------------------------- service

TSQLiteToSQLiteDb::TSQLiteToSQLiteDb(QObject* parent) : TSQLiteToSQLite(parent)
{
}

TSQLiteToSQLiteDb::~TSQLiteToSQLiteDb() = default;

TClass TSQLiteToSQLiteDb::DestClass()
{
    return &TDLSQLiteDatabase::staticMetaObject;
}

TDLSQLiteDatabase* TSQLiteToSQLiteDb::DestDatabase() const
{
    return static_cast<TDLSQLiteDatabase*>(Dest());
}

void TSQLiteToSQLiteDb::SetDestDatabase(TDLSQLiteDatabase* value)
{
    SetDest(value);
}

void BeginObjectSavepoint(const std::function<void(const QString& SQL)>& Execute)
{
    Execute(u"savepoint "_s + kObjectSavepoint);
}

void EndObjectSavepoint(const std::function<void(const QString& SQL)>& Execute, bool Failed)
{
    if (!Failed) {
        Execute(u"release "_s + kObjectSavepoint);
        return;
    }
    try {
        Execute(u"rollback to "_s + kObjectSavepoint);
        Execute(u"release "_s + kObjectSavepoint);
    } catch (...) {
        // the object's own failure is the one told
    }
}

void TSQLiteToSQLiteDb::BeginObject()
{
    if (Options()->ContinueOnError())
        BeginObjectSavepoint([this](const QString& sql) { DestDatabase()->Execute(sql); });
}

void TSQLiteToSQLiteDb::EndObject(bool Failed)
{
    if (Options()->ContinueOnError())
        EndObjectSavepoint([this](const QString& sql) { DestDatabase()->Execute(sql); }, Failed);
}

void TSQLiteToSQLiteDb::ExecuteStatement(const QString& SQL)
{
    DestDatabase()->Execute(SQL);
}

// Rows go into the destination in blocks of one INSERT with many VALUES
// rows (Zel.SQLite3.BlockInsert); a block divides the 100 rows between two
// table progress reports, so a report always comes after a block.
void TSQLiteToSQLiteDb::PrepareInsert(const TStoredRow& Row, const QString& TableName)
{
    TDLSQLiteDatabase* dest = DestDatabase();
    FInsert.reset();
    // Texts are copied in the encoding the source stores them in, so that
    // no conversion touches them on the way (as binding the engine's value did).
    const QString encoding = SourceDatabase()->QueryFirstValue(u"pragma encoding"_s);
    const bool utf16 = encoding.compare(u"UTF-8"_s, Qt::CaseInsensitive) != 0;
    dest->ReleaseForWrite();
    FInsert = std::make_unique<TSQLiteBlockInsert>(*dest, TableName, Row.Names(),
        TSQLiteBlockInsert::TOptions{.EmptyBlobAsNull = false, .Utf16 = utf16});
    FValues.resize(std::size_t(Row.Count()));
}

void TSQLiteToSQLiteDb::WriteRecord(const TStoredRow& Row, const QString& TableName)
{
    if (!FInsert || FInsert->TableName() != TableName || FInsert->Columns() != Row.Names()) {
        FlushRecords();
        PrepareInsert(Row, TableName);
    }
    FUnwritten = 0;
    for (int i = 0; i < Row.Count(); ++i)
        FValues[std::size_t(i)] = Row.Value(i);
    try {
        FInsert->Add(FValues.data());
    } catch (...) {
        FUnwritten = FInsert->Unwritten();
        throw;
    }
}

void TSQLiteToSQLiteDb::FlushRecords()
{
    FUnwritten = 0;
    if (!FInsert)
        return;
    try {
        FInsert->Flush();
    } catch (...) {
        FUnwritten = FInsert->Unwritten();
        throw;
    }
}

namespace {

// A table copied by the destination connection itself runs one INSERT ...
// SELECT whose WHERE calls this function before each source row: it counts
// the rows, reports the progress and asks for an abort between two rows,
// as the row loop does, and answers 0 once the copy is to stop. Registered
// once per connection (registering again would expire every statement the
// connection has prepared, or fail while one runs); outside a copy it lets
// every row through.
constexpr char kRowGateFunction[] = "korvane_transfer_row";
const QString kRowsSavepoint = u"korvane_transfer_rows"_s;

struct TRowGate
{
    std::function<bool()> Pass;   // false: no more rows; may raise
    std::exception_ptr Failure;   // what Pass raised: the statement ends with an error
};

// The copy running on this thread, and the library its connections use (one
// library is bound at a time, and the callback needs its entry points before
// it could ask the context for anything).
thread_local TRowGate* tRowGate = nullptr;
std::atomic<const TSQLite3Driver*> gRowGateDriver{nullptr};

void RowGate(sqlite3_context* context, int, sqlite3_value**)
{
    const TSQLite3Driver* driver = gRowGateDriver.load(std::memory_order_acquire);
    TRowGate* gate = tRowGate;
    if (!gate) {
        driver->sqlite3_result_int(context, 1);
        return;
    }
    try {
        driver->sqlite3_result_int(context, !gate->Failure && gate->Pass() ? 1 : 0);
    } catch (...) {
        // An exception never crosses the engine's frames: it is raised
        // again once the statement has returned.
        gate->Failure = std::current_exception();
        driver->sqlite3_result_error(context, "the copy was stopped by an error", -1);
    }
}

bool EnsureRowGate(TDLSQLiteDatabase& database)
{
    const TSQLite3Driver* driver = database.SQLite3Driver();
    sqlite3* handle = database.Handle();
    sqlite3_stmt* probe = nullptr;
    const std::string sql = std::string("select ") + kRowGateFunction + "()";
    const int rc = driver->sqlite3_prepare_v2(handle, sql.c_str(), -1, &probe, nullptr);
    if (probe)
        driver->sqlite3_finalize(probe);
    if (rc == SQLITE_OK)
        return true;
    constexpr int kUtf8 = 1;
    gRowGateDriver.store(driver, std::memory_order_release);
    return driver->sqlite3_create_function_v2(handle, kRowGateFunction, 0, kUtf8, nullptr, &RowGate, nullptr,
                                              nullptr, nullptr) == SQLITE_OK;
}

// The gate of one statement run, set while it runs and put back after it.
struct TActiveGate
{
    TRowGate* Previous;
    explicit TActiveGate(TRowGate* gate) : Previous(std::exchange(tRowGate, gate)) {}
    ~TActiveGate() { tRowGate = Previous; }
};

// Schema name (lower case) -> file, empty for one in memory or temporary.
QHash<QString, QString> DatabaseFiles(TDLSQLiteDatabase& db)
{
    QHash<QString, QString> files;
    const IRecordSetPtr rs = db.GetRecordSet(u"pragma database_list"_s);
    for (int row = 0; row < rs->GetRecordCount(); ++row)
        files.insert(rs->GetValueByName(row, u"name"_s).toLower(), rs->GetValueByName(row, u"file"_s));
    return files;
}

// The schema an unqualified table name resolves to, as the engine looks it
// up (temp first, then main, then the attached files in their order);
// empty when no schema holds it.
QString ResolvedSchema(TDLSQLiteDatabase& db, const QString& schema, const QString& table)
{
    if (!schema.isEmpty())
        return schema.toLower();
    // A temporary schema is listed only once it exists (reading one that
    // does not would make it, and it would hold nothing).
    QStringList schemas;
    const IRecordSetPtr rs = db.GetRecordSet(u"pragma database_list"_s);
    for (int row = 0; row < rs->GetRecordCount(); ++row) {
        const QString name = rs->GetValueByName(row, u"name"_s).toLower();
        if (name == u"temp"_s)
            schemas.prepend(name);
        else
            schemas.append(name);
    }
    for (const QString& candidate : std::as_const(schemas))
        if (db.QueryFirstValue(u"select count(*) from %1.sqlite_master where type in ('table', 'view') and name = %2 "
                               "collate nocase"_s.arg(QuoteIdentifier(candidate), QuotedStr(table)))
            != u"0"_s)
            return candidate;
    return QString();
}

} // namespace

// The shell's way of copying a table, INSERT ... SELECT, moves each value
// inside the engine; fetching and binding the values one by one through the
// API costs more than writing them (every call takes the connection's
// mutex). So the destination connection reads the source tables itself:
// the source's files are attached before the transfer's savepoint (the
// engine refuses an attach inside a transaction), and a table whose source
// the destination can read goes in one statement, inside a transaction
// only: without one, each row the row loop wrote was committed on its own.
void TSQLiteToSQLiteDb::AttachSources()
{
    FSourceSchemas.clear();
    FAttached.clear();
    TDLSQLiteDatabase* dest = DestDatabase();
    TDLSQLiteDatabase* source = SourceDatabase();
    TSQLite3Driver* driver = dest->SQLite3Driver();
    if (source == dest || !Options()->UseTransaction() || source->SQLite3Driver() != driver
        || driver->sqlite3drv_supports_encryption() || driver->sqlite3drv_supports_encryption_v2())
        return;
    // A source inside a transaction may hold rows that another connection
    // does not see yet.
    if (driver->sqlite3_get_autocommit(dest->Handle()) == 0 || driver->sqlite3_get_autocommit(source->Handle()) == 0)
        return;
    QStringList schemas;
    for (TObjectOption* option : *Options()->ObjectOptions()) {
        auto* table = qobject_cast<TSQLiteTableInfo*>(option->Source());
        if (!table || !option->IncludeData() || !qobject_cast<TSQLiteTableInfo*>(option->Dest()))
            continue;
        QString schema, name;
        SplitQualifiedName(table->FullTableName(), schema, name);
        try {
            schema = ResolvedSchema(*source, schema, name);
        } catch (const std::exception&) {
            schema.clear();   // its rows go through the row loop
        }
        if (!schema.isEmpty() && !schemas.contains(schema))
            schemas.append(schema);
    }
    if (schemas.isEmpty())
        return;
    const QHash<QString, QString> sourceFiles = DatabaseFiles(*source);
    const QHash<QString, QString> destFiles = DatabaseFiles(*dest);
    for (const QString& schema : std::as_const(schemas)) {
        const QString file = sourceFiles.value(schema);
        if (file.isEmpty())
            continue;
        // A file attached to the connection that writes it would hold a read
        // lock that keeps the commit from ever happening.
        bool written = false;
        for (const QString& destFile : destFiles)
            written = written || (!destFile.isEmpty() && SameSQLiteFile(file, destFile));
        if (written)
            continue;
        QString alias = u"korvane_source"_s;
        for (int n = 2; destFiles.contains(alias) || FAttached.contains(alias); ++n)
            alias = u"korvane_source%1"_s.arg(n);
        try {
            dest->Execute(u"attach database ? as "_s + QuoteIdentifier(alias), QVariantList{file});
        } catch (const std::exception&) {
            // (another text encoding, the limit of attached files): its
            // tables' rows go through the row loop
            continue;
        }
        FAttached.append(alias);
        FSourceSchemas.insert(schema, alias);
    }
}

void TSQLiteToSQLiteDb::DetachSources()
{
    FSourceSchemas.clear();
    const QStringList attached = std::exchange(FAttached, QStringList());
    for (const QString& alias : attached) {
        try {
            DestDatabase()->Execute(u"detach database "_s + QuoteIdentifier(alias));
        } catch (const std::exception&) {
            TLogging::Log(u"a source attached for a transfer could not be detached"_s);
        }
    }
}

bool TSQLiteToSQLiteDb::CopyRowsAtOnce(const QString& SourceName, const QString& DestName, const TTableRead& Read)
{
    TDLSQLiteDatabase* dest = DestDatabase();
    TDLSQLiteDatabase* source = SourceDatabase();
    const TSQLite3Driver& driver = *dest->SQLite3Driver();
    if (Read.Columns.isEmpty() || driver.sqlite3_get_autocommit(dest->Handle()) != 0)
        return false;
    QString schema, table, destSchema, destTable;
    SplitQualifiedName(SourceName, schema, table);
    SplitQualifiedName(DestName, destSchema, destTable);
    QString readAs;
    try {
        readAs = ResolvedSchema(*source, schema, table);
        if (source == dest) {
            // A table copied into itself would be read while it is written.
            if (readAs.isEmpty() || (readAs == ResolvedSchema(*dest, destSchema, destTable)
                                     && table.compare(destTable, Qt::CaseInsensitive) == 0))
                return false;
        } else {
            readAs = FSourceSchemas.value(readAs);
            if (readAs.isEmpty())
                return false;
        }
        // A virtual table's module may be missing from the destination's connection.
        if (dest->QueryFirstValue(u"select count(*) from %1.sqlite_master where type = 'table' and name = %2 "
                                  "collate nocase and sql not like 'create virtual%'"_s
                                      .arg(QuoteIdentifier(readAs), QuotedStr(table)))
            != u"1"_s)
            return false;
        // With a trigger on the destination table the engine reads the whole
        // select into a temporary table before the first insert, so the rows
        // passed through the gate no longer tell how far the inserts came.
        const QString destAs = ResolvedSchema(*dest, destSchema, destTable);
        const QString triggers = u"select count(*) from %1.sqlite_master where type = 'trigger' and tbl_name = %2 collate nocase"_s;
        if (destAs.isEmpty() || dest->QueryFirstValue(triggers.arg(QuoteIdentifier(destAs), QuotedStr(destTable))) != u"0"_s
            // (a temporary schema is looked at only where one exists: reading it would make one)
            || (dest->QueryFirstValue(u"select count(*) from pragma_database_list where name = 'temp'"_s) != u"0"_s
                && dest->QueryFirstValue(triggers.arg(u"temp"_s, QuotedStr(destTable))) != u"0"_s))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    const QString from = QuoteIdentifier(readAs) + u'.' + QuoteIdentifier(table);
    if (!EnsureRowGate(*dest))
        return false;

    QStringList names;
    if (!Read.RowIdName.isEmpty())
        names.append(QuoteIdentifier(Read.RowIdName));
    for (const QString& column : Read.Columns)
        names.append(QuoteIdentifier(column));
    const QString select = Read.RowIdName.isEmpty() ? Read.ColumnList
                                                    : u"%1 as %1, %2"_s.arg(Read.RowIdName, Read.ColumnList);
    const QString sql = u"insert into %1(%2) select %3 from %4 where %5() limit ?1 offset ?2"_s.arg(
        QuoteQualifiedName(DestName), names.join(u", "_s), select, from, QString::fromLatin1(kRowGateFunction));
    FlushRecords();
    dest->ReleaseForWrite();
    TSQLiteStmt statement(nullptr, TSQLiteStmtFinalizer{dest->SQLite3Driver()});
    try {
        dest->PrepareSQLChecked(sql, statement);
    } catch (const std::exception&) {
        // (a destination table without these columns): the row loop fails
        // at the first row as it always did, or not at all for no rows
        return false;
    }
    // The statement's own savepoint: a failing run is taken back whole
    // (whatever the table's conflict clauses keep), then the rows before
    // the failure are written again, as the row loop had written them.
    const auto savepoint = [&](const QString& command) {
        const QByteArray text = (command + kRowsSavepoint).toUtf8();
        dest->CheckError(driver.sqlite3_exec(dest->Handle(), text.constData(), nullptr, nullptr, nullptr),
                         QString::fromUtf8(text));
    };
    qint64 handed = 0;     // rows let through by the gate
    bool reporting = true;
    bool stopped = false;
    TRowGate gate;
    gate.Pass = [&] {
        if (stopped)
            return false;
        // The rows before this one are in: what the row loop does after each.
        if (reporting && handed > 0) {
            if (handed % 100 == 0)
                DoTableProgress(DestName, handed, Read.Total);
            DoCheckAbort(FAborted);
            if (FAborted) {
                stopped = true;
                return false;
            }
        }
        ++handed;
        return true;
    };
    const TActiveGate active(&gate);
    const auto run = [&](qint64 limit, qint64 offset) {
        driver.sqlite3_reset(statement.get());
        driver.sqlite3_bind_int64(statement.get(), 1, limit);
        driver.sqlite3_bind_int64(statement.get(), 2, offset);
        return driver.sqlite3_step(statement.get());
    };
    // Raises the engine's error of a failed run after resetting the statement.
    const auto raise = [&](int rc) {
        const TResetOnExit reset{driver, statement.get()};
        dest->CheckError(rc, sql);
    };
    savepoint(u"savepoint "_s);
    int rc = run(-1, 0);
    if (rc == SQLITE_DONE) {
        driver.sqlite3_reset(statement.get());
        savepoint(u"release "_s);
        if (!stopped && handed > 0) {
            if (handed % 100 == 0)
                DoTableProgress(DestName, handed, Read.Total);
            DoCheckAbort(FAborted);
        }
        DoTableProgress(DestName, handed, Read.Total);
        return true;
    }
    std::exception_ptr error = gate.Failure;
    const bool engineFailed = !error;
    if (engineFailed) {
        try {
            raise(rc);
        } catch (...) {
            error = std::current_exception();
        }
    }
    driver.sqlite3_reset(statement.get());
    // Rows written: all let through when a report or an abort check raised,
    // or when the engine failed on the rows passed over after an abort (the
    // row loop would not have read them, nor failed); otherwise those before
    // the last one, which is tried alone.
    const bool tryLast = engineFailed && !stopped;
    qint64 written = tryLast ? std::max<qint64>(handed - 1, 0) : handed;
    if (driver.sqlite3_get_autocommit(dest->Handle()) != 0) {
        // The engine ended the transaction itself: nothing is to be written after it.
        DoTableProgress(DestName, written, Read.Total);
        std::rethrow_exception(error);
    }
    if (tryLast && (rc & 0xff) != kConstraintFailed) {
        // Not a row the table refused (a damaged source, a full disk): the
        // row loop copies the table again from its first row and stops as
        // it always did; after such an error the connection may refuse the
        // rows written again here.
        savepoint(u"rollback to "_s);
        savepoint(u"release "_s);
        return false;
    }
    // The rows written again pass the gate without reports or abort checks.
    const bool aborted = std::exchange(stopped, false);
    reporting = false;
    gate.Failure = nullptr;
    try {
        savepoint(u"rollback to "_s);
        if (written > 0) {
            rc = run(written, 0);
            if (rc != SQLITE_DONE)
                raise(rc);
        }
        if (tryLast) {
            // Its own error when the row itself fails; otherwise the failure
            // came after it (reading the next row).
            rc = run(1, written);
            if (rc != SQLITE_DONE)
                raise(rc);
            driver.sqlite3_reset(statement.get());
            ++written;
        }
        savepoint(u"release "_s);
    } catch (...) {
        driver.sqlite3_reset(statement.get());
        try {
            savepoint(u"release "_s);
        } catch (...) {
            // the rows' failure is the one told
        }
        DoTableProgress(DestName, written, Read.Total);
        throw;
    }
    DoTableProgress(DestName, written, Read.Total);
    if (aborted)
        return true;
    std::rethrow_exception(error);
}

void TSQLiteToSQLiteDb::Execute()
{
    TDLSQLiteDatabase* dest = DestDatabase();
    TDLSQLiteDatabase* source = SourceDatabase();
    if (!dest || !source)
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), "Korvane.DataMigration.SQLiteToSQLiteDb");
    const bool ordered = SortObjectOptions();
    FAborted = false;
    TSQLiteDestinationBracket bracket(*this, *dest);
    bracket.Check = [&] {
        // Dropping or emptying the destination would destroy the rows about to be copied.
        if ((Options()->DropDestination() || Options()->EmptyDestination())
            && (dest == source || SameSQLiteFile(dest->FileName(), source->FileName())))
            throw Exception(LoadResString(u"The source and the destination are the same database."_s));
    };
    bracket.Work = [&] { TransferObjects(ordered); };
    bracket.Aborted = [&] { return FAborted; };
    bracket.WrittenTables = [&] { return WrittenTables(); };
    bracket.BeforeComplete = [&] { LogSkipped(); };
    bracket.BeforeTransaction = [&] { AttachSources(); };
    bracket.AfterTransaction = [&] { DetachSources(); };
    struct TDropInsert
    {
        std::unique_ptr<TSQLiteBlockInsert>& Insert;
        ~TDropInsert() { Insert.reset(); }
    } dropInsert{FInsert};
    bracket.Run(Options()->UseTransaction(), Options()->HideExceptions());
}
