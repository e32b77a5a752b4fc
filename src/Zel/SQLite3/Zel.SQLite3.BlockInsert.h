#pragma once
// Rows copied from one statement's values into a table in blocks of one
// INSERT with many VALUES rows. A statement run per row costs more in its
// start and end (cursor opened, the tree searched from its root, the
// statement halted) than in storing the row; a block spreads that over up to
// 100 rows. The writer holds a copy of each value (the source's statement
// steps on), writes a block when it is full or holds kHeldBytes, and writes
// the rows of a short last block one by one. A block that fails is taken
// back whole and its rows are written one by one, so the error comes at the
// row that failed with the rows before it written, as a copy row by row
// leaves it. Owner: the copy that makes it, on the connection's thread.

#include "Zel.SQLite3.Driver.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <string>
#include <vector>

class TDLSQLiteDatabase;

class TSQLiteBlockInsert
{
public:
    struct TOptions
    {
        // A BLOB of no bytes is written as NULL (what posting a record stores).
        bool EmptyBlobAsNull = false;
        // Texts are read and bound as UTF-16 (a source that stores them so),
        // else as UTF-8.
        bool Utf16 = false;
    };

    // Columns: the destination's column names, unquoted.
    TSQLiteBlockInsert(TDLSQLiteDatabase& Database, const QString& TableName, const QStringList& Columns,
        TOptions Options);
    ~TSQLiteBlockInsert();
    TSQLiteBlockInsert(const TSQLiteBlockInsert&) = delete;
    TSQLiteBlockInsert& operator=(const TSQLiteBlockInsert&) = delete;

    const QString& TableName() const { return FTable; }
    const QStringList& Columns() const { return FColumns; }
    // The single-row statement's text (what an error names).
    const QString& SQL() const { return FSQL; }

    // Holds one row: Values holds Columns().size() values of the engine,
    // read at once. A full block is written.
    void Add(sqlite3_value* const* Values);
    // Writes the rows held. Raises the engine's error at the row that failed.
    void Flush();
    int HeldRows() const { return FHeldRows; }
    // After Flush raised: the rows held that are not written (the failing
    // row and those after it), else 0.
    int Unwritten() const { return FUnwritten; }

    // Rows per block for that many columns, within the 999 parameters every
    // library takes.
    static int BlockRowsFor(qsizetype Columns);

private:
    struct THeldValue
    {
        int Type = SQLITE_NULL;
        qint64 Integer = 0;
        double Float = 0;
        std::string Bytes;   // text (in the chosen encoding) or BLOB
    };
    // Binds rows First .. First + Count - 1 and steps; the result code, or
    // with Raise the engine's error raised.
    int RunHeldRows(sqlite3_stmt* Statement, const QString& SQL, int First, int Count, bool Raise);
    void Step(sqlite3_stmt* Statement, const QString& SQL);

    TDLSQLiteDatabase& FDatabase;
    const TSQLite3Driver& FDriver;
    TOptions FOptions;
    QString FTable;
    QStringList FColumns;
    QString FSQL;
    QString FBlockSQL;
    TSQLiteStmt FStatement;    // one row
    TSQLiteStmt FBlock;        // FBlockRows rows, prepared when the first block is full
    TSQLiteStmt FSavepoint;    // around each block
    TSQLiteStmt FRelease;
    TSQLiteStmt FRollbackTo;
    int FBlockRows = 1;
    std::vector<THeldValue> FHeld;   // FBlockRows rows of FColumns.size() values
    int FHeldRows = 0;
    qint64 FHeldBytes = 0;
    int FUnwritten = 0;
};
