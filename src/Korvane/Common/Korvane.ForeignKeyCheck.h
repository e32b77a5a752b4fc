#pragma once
// The foreign-key check: the rows that break a foreign key, schema by
// schema, from the engine's foreign_key_check pragma. A row whose parent row
// is missing is told from one whose parent table does not exist; when the
// engine refuses a schema as a whole (a foreign key whose parent columns no
// unique index covers), the tables are checked one by one, so the others
// are still checked and the error is pinned to the tables that cause it.
// Reads only. Runs on the caller's thread; owns its problems.

#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

class IRecordSet;
class TDLSQLiteDatabase;
class TForeignKeyChecker;

enum TForeignKeyProblemKind { fkpViolation, fkpParentMissing, fkpNotChecked };

class TForeignKeyProblem
{
public:
    TForeignKeyProblem(TForeignKeyProblemKind AKind, const QString& ADatabaseName, const QString& ATableName,
                       const QString& ARowId, const QString& AParent, const QString& ADetail);

    TForeignKeyProblemKind Kind() const { return FKind; }
    const QString& DatabaseName() const { return FDatabaseName; }
    // The child table; empty for a schema that could not be checked.
    const QString& TableName() const { return FTableName; }
    // Empty without row ids and for fkpNotChecked.
    const QString& RowId() const { return FRowId; }
    const QString& Parent() const { return FParent; }
    // The first line of the engine's error for fkpNotChecked, else empty.
    const QString& Detail() const { return FDetail; }

private:
    TForeignKeyProblemKind FKind;
    QString FDatabaseName, FTableName, FRowId, FParent, FDetail;
};

using TForeignKeyProblems = std::vector<std::unique_ptr<TForeignKeyProblem>>;

// Sender, the schema or table about to be checked, Cancel (true stops the check).
using TForeignKeyProgressEvent = std::function<void(TForeignKeyChecker* Sender, const QString& ObjectName, bool& Cancel)>;

class TForeignKeyChecker
{
public:
    explicit TForeignKeyChecker(TDLSQLiteDatabase* ADatabase);

    // Clears the problems and the cancelled flag, then every schema of the connection.
    void Execute();
    // Appends the problems of one schema; clears neither problems nor the flag.
    // Failures of the table list and of the existence query leave as exceptions.
    void CheckSchema(const QString& DatabaseName);

    const TForeignKeyProblems& Problems() const { return FProblems; }
    bool Cancelled() const { return FCancelled; }
    TForeignKeyProgressEvent OnProgress;

private:
    bool Progress(const QString& ObjectName);
    void AddRows(const QString& Schema, const std::shared_ptr<IRecordSet>& Rows);
    bool ParentExists(const QString& Schema, const QString& Parent);

    TDLSQLiteDatabase* FDatabase;
    TForeignKeyProblems FProblems;
    // Parent existence of the schema being checked, keyed by the lower-cased name.
    QHash<QString, bool> FParents;
    bool FCancelled = false;
};
