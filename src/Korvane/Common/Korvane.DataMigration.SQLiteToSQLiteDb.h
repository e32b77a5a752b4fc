#pragma once
// Schema objects and their rows copied from one open SQLite database into
// another, every statement run in the destination connection; inside a
// transaction the destination reads a table's source itself and copies it
// in one INSERT ... SELECT, otherwise every row is bound as it is stored
// into one kept INSERT per table; and the destination
// bracket that every service writing into an SQLite database runs its work
// in: change notifications held, foreign keys off and back on, the
// transfer savepoint and its release or rollback, the refusal inside an
// open transaction. Main thread; the destination is used only by this
// thread during the run.

#include "Korvane.DataMigration.SQLiteToSQLite.h"

#include <QtCore/QHash>

#include <functional>
#include <memory>
#include <vector>

struct sqlite3_stmt;
struct sqlite3_value;
struct TSQLiteStmtFinalizer;
class TSQLiteBlockInsert;

class TSQLiteDestinationBracket
{
public:
    TSQLiteDestinationBracket(TDataMigrationService& Service, TDLSQLiteDatabase& Dest);

    // How the bracket's own statements run (the destination's Execute
    // unless set).
    std::function<void(const QString& SQL)> ExecuteSQL;
    // Raises to refuse the transfer before any statement runs.
    std::function<void()> Check;
    std::function<void()> Work;
    std::function<bool()> Aborted;
    // The tables the work wrote, checked for foreign keys when the bracket
    // switched them off; unset, every table is checked.
    std::function<QStringList()> WrittenTables;
    // Runs after a successful work, before OnTransferComplete.
    std::function<void()> BeforeComplete;
    // Run outside any transaction the bracket opens, after the foreign-key
    // switch: the first before the savepoint (what it raises ends the run
    // like a failure of the work), the second once the savepoint ended,
    // whatever happened (it must not raise).
    std::function<void()> BeforeTransaction;
    std::function<void()> AfterTransaction;

    void Run(bool UseTransaction, bool HideExceptions);

private:
    void CheckForeignKeys();

    TDataMigrationService& FService;
    TDLSQLiteDatabase& FDest;
};

// The savepoint of one object while failing objects are skipped: taken, then
// released, or rolled back first when the object failed (an error of these
// is then ignored: the object's own is the one told).
void BeginObjectSavepoint(const std::function<void(const QString& SQL)>& Execute);
void EndObjectSavepoint(const std::function<void(const QString& SQL)>& Execute, bool Failed);

class TSQLiteToSQLiteDb : public TSQLiteToSQLite
{
    Q_OBJECT

public:
    explicit TSQLiteToSQLiteDb(QObject* parent = nullptr);
    ~TSQLiteToSQLiteDb() override;

    static TClass DestClass();
    TDLSQLiteDatabase* DestDatabase() const;
    void SetDestDatabase(TDLSQLiteDatabase* value);

    void Execute() override;

protected:
    TClass GetDestClass() const override { return DestClass(); }
    void BeginObject() override;
    void EndObject(bool Failed) override;
    void ExecuteStatement(const QString& SQL) override;
    void WriteRecord(const TStoredRow& Row, const QString& TableName) override;
    void FlushRecords() override;
    qint64 UnwrittenRecords() const override { return FUnwritten; }
    bool CopyRowsAtOnce(const QString& SourceName, const QString& DestName, const TTableRead& Read) override;

private:
    // The writer the rows of one table go through in blocks (made for its
    // columns) and one row's values handed to it.
    std::unique_ptr<TSQLiteBlockInsert> FInsert;
    std::vector<sqlite3_value*> FValues;
    qint64 FUnwritten = 0;
    void PrepareInsert(const TStoredRow& Row, const QString& TableName);
    // The source schemas whose tables the destination connection reads
    // itself during the run (lower-case schema name -> the name it reads
    // them under), and the names this run attached for them.
    QHash<QString, QString> FSourceSchemas;
    QStringList FAttached;
    void AttachSources();
    void DetachSources();
};
