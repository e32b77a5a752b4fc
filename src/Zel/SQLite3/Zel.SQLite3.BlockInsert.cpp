/*
 * Rows handed to Add are copied into a flat array of cells and go to the table together, by an
 * insert with many value lists, once a block is full or its texts and blobs grow large. Flush runs
 * a full block inside a savepoint and, if the engine refuses it, takes it back and repeats its
 * rows one at a time; a block that isn't full goes row by row from the start. The destructor
 * writes nothing, so the caller must end with a Flush or lose the rows still held. After a failure
 * FUnwritten tells how many rows of that flush were not stored.
 */
#include "Zel.SQLite3.BlockInsert.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"

using namespace Qt::StringLiterals;

namespace {

// Largest first, because BlockRowsFor takes the first size that fits.
constexpr int kBlockSizes[] = {100, 50, 25, 20, 10, 5, 4, 2};
constexpr int kMaxParameters = 999;
// A block of large values is written before it holds more than this.
constexpr qint64 kHeldBytes = 4 * 1024 * 1024;
constexpr int kStoredBlob = 4;   // the BLOB storage class, which the API header leaves out
// Taken back when a block fails: under a FAIL conflict clause (or a
// trigger's RAISE(FAIL)) the rows before the failing one would stay, and
// writing the block again row by row would store them twice.
const QString kBlockSavepoint = u"zel_block_insert"_s;

// Resets a statement on leaving, after its error message was read.
struct TResetOnExit
{
    const TSQLite3Driver& Driver;
    sqlite3_stmt* Statement;
    ~TResetOnExit() { Driver.sqlite3_reset(Statement); }
};

} // namespace

// Each value takes one parameter: 9 columns allow 100 rows (900 parameters), while 10 columns
// would need 1000 and so get 50. From 500 columns on not even two rows fit, and the answer is 1.
int TSQLiteBlockInsert::BlockRowsFor(qsizetype Columns)
{
    for (const int rows : kBlockSizes)
        if (rows * Columns <= kMaxParameters)
            return rows;
    return 1;
}

// The single-row statement is prepared here, so a wrong table or column name shows before a row is
// added. The block statement only gets its text: the row's list of marks repeated FBlockRows
// times.
TSQLiteBlockInsert::TSQLiteBlockInsert(TDLSQLiteDatabase& Database, const QString& TableName,
    const QStringList& Columns, TOptions Options)
    : FDatabase(Database), FDriver(*Database.SQLite3Driver()), FOptions(Options), FTable(TableName),
      FColumns(Columns), FStatement(nullptr, TSQLiteStmtFinalizer{Database.SQLite3Driver()}),
      FBlock(nullptr, TSQLiteStmtFinalizer{Database.SQLite3Driver()}),
      FSavepoint(nullptr, TSQLiteStmtFinalizer{Database.SQLite3Driver()}),
      FRelease(nullptr, TSQLiteStmtFinalizer{Database.SQLite3Driver()}),
      FRollbackTo(nullptr, TSQLiteStmtFinalizer{Database.SQLite3Driver()})
{
    QStringList names;
    QStringList marks;
    for (const QString& name : Columns) {
        names.append(QuoteIdentifier(name));
        marks.append(u"?"_s);
    }
    const QString head = u"insert into %1(%2) values"_s.arg(QuoteQualifiedName(TableName), names.join(u", "_s));
    const QString row = u'(' + marks.join(u", "_s) + u')';
    FSQL = head + row;
    FBlockRows = BlockRowsFor(Columns.size());
    if (FBlockRows > 1) {
        QStringList rows;
        for (int i = 0; i < FBlockRows; ++i)
            rows.append(row);
        FBlockSQL = head + rows.join(u", "_s);
    }
    // Sized once, row after row; the cells are reused by each block and keep their string buffers.
    FHeld.resize(std::size_t(FBlockRows) * std::size_t(Columns.size()));
    FDatabase.PrepareSQLChecked(FSQL, FStatement);
}

TSQLiteBlockInsert::~TSQLiteBlockInsert() = default;

void TSQLiteBlockInsert::Add(sqlite3_value* const* Values)
{
    FUnwritten = 0;
    const int count = int(FColumns.size());
    THeldValue* held = FHeld.data() + std::size_t(FHeldRows) * std::size_t(count);
    // Each value is kept as the engine stored it: its class, its bytes.
    for (int i = 0; i < count; ++i) {
        sqlite3_value* value = Values[i];
        THeldValue& cell = held[i];
        // The class is read first, since fetching a value as text may convert it.
        cell.Type = FDriver.sqlite3_value_type(value);
        switch (cell.Type) {
        case SQLITE_INTEGER:
            cell.Integer = FDriver.sqlite3_value_int64(value);
            break;
        case SQLITE_FLOAT:
            cell.Float = FDriver.sqlite3_value_double(value);
            break;
        case SQLITE_TEXT: {
            // The text is fetched before its length, so that the count is that of the encoding
            // asked for: "abc" is 6 bytes in UTF-16 and 3 in UTF-8.
            const void* text = FOptions.Utf16 ? FDriver.sqlite3_value_text16(value)
                                              : static_cast<const void*>(FDriver.sqlite3_value_text(value));
            const int bytes = FOptions.Utf16 ? FDriver.sqlite3_value_bytes16(value) : FDriver.sqlite3_value_bytes(value);
            cell.Bytes.assign(text ? static_cast<const char*>(text) : "", text ? std::size_t(bytes) : 0);
            FHeldBytes += bytes;
            break;
        }
        case kStoredBlob: {
            const void* data = FDriver.sqlite3_value_blob(value);
            const int bytes = FDriver.sqlite3_value_bytes(value);
            if (bytes == 0 && FOptions.EmptyBlobAsNull) {
                cell.Type = SQLITE_NULL;
                break;
            }
            cell.Bytes.assign(data ? static_cast<const char*>(data) : "", data ? std::size_t(bytes) : 0);
            FHeldBytes += bytes;
            break;
        }
        default:
            break;
        }
    }
    ++FHeldRows;
    // With 100 rows to a block, rows of 1 MiB each are flushed after the fourth, and then singly,
    // as the block isn't full.
    if (FHeldRows == FBlockRows || FHeldBytes >= kHeldBytes)
        Flush();
}

// Parameters are numbered on across the rows: with 3 columns, the second row starts at parameter
// 4. Count must therefore match the number of value lists in the statement. With Raise false a
// failed step leaves the statement unreset.
int TSQLiteBlockInsert::RunHeldRows(sqlite3_stmt* Statement, const QString& SQL, int First, int Count, bool Raise)
{
    const int columns = int(FColumns.size());
    int parameter = 0;
    for (int row = First; row < First + Count; ++row) {
        const THeldValue* held = FHeld.data() + std::size_t(row) * std::size_t(columns);
        for (int i = 0; i < columns; ++i) {
            const THeldValue& cell = held[i];
            ++parameter;
            int rc = SQLITE_OK;
            // The held copies outlive the statement's run: bound without a copy of the engine's own.
            switch (cell.Type) {
            case SQLITE_INTEGER:
                rc = FDriver.sqlite3_bind_int64(Statement, parameter, cell.Integer);
                break;
            case SQLITE_FLOAT:
                rc = FDriver.sqlite3_bind_double(Statement, parameter, cell.Float);
                break;
            case SQLITE_TEXT:
                rc = FOptions.Utf16 ? FDriver.sqlite3_bind_text16(Statement, parameter, cell.Bytes.data(),
                                                                  int(cell.Bytes.size()), SQLITE_STATIC)
                                    : FDriver.sqlite3_bind_text(Statement, parameter, cell.Bytes.data(),
                                                                int(cell.Bytes.size()), SQLITE_STATIC);
                break;
            case kStoredBlob:
                // The pointer is not null even for no bytes, so an empty blob stays a blob; a null
                // pointer would bind NULL.
                rc = FDriver.sqlite3_bind_blob(Statement, parameter, cell.Bytes.data(), int(cell.Bytes.size()),
                                               SQLITE_STATIC);
                break;
            default:
                rc = FDriver.sqlite3_bind_null(Statement, parameter);
                break;
            }
            if (rc != SQLITE_OK)
                FDatabase.CheckError(rc, SQL);
        }
    }
    const int rc = FDriver.sqlite3_step(Statement);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        if (!Raise)
            return rc;   // the caller reads the engine's message, then resets
        // The engine's message is read before the statement is reset.
        const TResetOnExit reset{FDriver, Statement};
        FDatabase.CheckError(rc, SQL);
        return rc;
    }
    // A statement that has been stepped must be reset before it accepts new bindings.
    FDriver.sqlite3_reset(Statement);
    return rc;
}

void TSQLiteBlockInsert::Step(sqlite3_stmt* Statement, const QString& SQL)
{
    const int rc = FDriver.sqlite3_step(Statement);
    // Declared before the check, so the reset also happens when CheckError throws, but after the
    // message is read.
    const TResetOnExit reset{FDriver, Statement};
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        FDatabase.CheckError(rc, SQL);
}

void TSQLiteBlockInsert::Flush()
{
    if (FHeldRows == 0)
        return;
    const int rows = FHeldRows;
    // Cleared before anything runs: after an error a later Flush doesn't write these rows again.
    FHeldRows = 0;
    FHeldBytes = 0;
    FUnwritten = 0;
    struct TReleaseLarge
    {
        std::vector<THeldValue>& Held;
        // a block of large values gives its memory back
        ~TReleaseLarge()
        {
            // Runs on every way out. Swapping with an empty string frees the buffer, which
            // clearing would keep.
            for (THeldValue& cell : Held)
                if (cell.Bytes.capacity() > 64 * 1024)
                    std::string().swap(cell.Bytes);
        }
    } release{FHeld};
    if (rows == FBlockRows && rows > 1) {
        const QString savepoint = u"savepoint "_s + kBlockSavepoint;
        const QString releaseSQL = u"release "_s + kBlockSavepoint;
        const QString rollbackSQL = u"rollback to "_s + kBlockSavepoint;
        if (!FBlock) {
            FDatabase.PrepareSQLChecked(FBlockSQL, FBlock);
            FDatabase.PrepareSQLChecked(savepoint, FSavepoint);
            FDatabase.PrepareSQLChecked(releaseSQL, FRelease);
            FDatabase.PrepareSQLChecked(rollbackSQL, FRollbackTo);
        }
        // Read before the savepoint, which outside a transaction begins one and turns autocommit
        // off.
        const bool inTransaction = FDriver.sqlite3_get_autocommit(FDatabase.Handle()) == 0;
        Step(FSavepoint.get(), savepoint);
        const int rc = RunHeldRows(FBlock.get(), FBlockSQL, 0, rows, false);
        if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
            // Commits the block if the savepoint began the transaction.
            Step(FRelease.get(), releaseSQL);
            return;
        }
        {
            const TResetOnExit reset{FDriver, FBlock.get()};
            // The engine ended the transaction itself: nothing is to be
            // written after it.
            if (inTransaction && FDriver.sqlite3_get_autocommit(FDatabase.Handle()) != 0) {
                FUnwritten = rows;
                FDatabase.CheckError(rc, FBlockSQL);
            }
        }
        // The savepoint is gone with a transaction it began itself.
        if (FDriver.sqlite3_get_autocommit(FDatabase.Handle()) == 0) {
            Step(FRollbackTo.get(), rollbackSQL);
            // Rolling back to a savepoint leaves it open, so it still has to be released.
            Step(FRelease.get(), releaseSQL);
        }
    }
    for (int row = 0; row < rows; ++row) {
        // Counts the current row too: an exception at row 40 of 100 leaves 60.
        FUnwritten = rows - row;
        RunHeldRows(FStatement.get(), FSQL, row, 1, true);
    }
    FUnwritten = 0;
}
