#include "Korvane.DataMigration.SQLiteToSQLiteDb.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Api.h"
#include "Zel.SQLite3.BlockInsert.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString kTransferSavepoint = u"korvane_data_transfer"_s;
const QString kObjectSavepoint = u"korvane_object"_s;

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
    struct TDropInsert
    {
        std::unique_ptr<TSQLiteBlockInsert>& Insert;
        ~TDropInsert() { Insert.reset(); }
    } dropInsert{FInsert};
    bracket.Run(Options()->UseTransaction(), Options()->HideExceptions());
}
