#pragma once
// What views and triggers use, asked of the SQLite library instead of read
// from their SQL: a statement is prepared (never stepped) with an authorizer
// installed, and the engine reports every table, column and function it
// touches while compiling, together with the view or trigger on whose behalf
// it does. TSQLiteDependencyMap runs the scanner over every view and over
// the triggers of every table of one schema and keeps the usages.
// A scanner and a map belong to one thread at a time; nothing is locked.

#include "Zel.System.Exceptions.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class TDLSQLiteDatabase;
class TStringList;

// An index outside the visible items.
class EListError : public Exception
{
public:
    using Exception::Exception;
};

enum TSQLiteDependencyKind { dkRead, dkWrite, dkFunction, dkSchema, dkOther };

// One authorizer report: the action code and its four texts. For a column
// read Name is the table and Detail the column; for a function call Detail
// is its name; Context is the innermost view or trigger responsible, empty
// for the statement's own top level.
struct TSQLiteDependency
{
    qint32 ActionCode = 0;
    TSQLiteDependencyKind Kind = dkOther;
    QString Name;
    QString Detail;
    QString Schema;
    QString Context;
};

TSQLiteDependencyKind ActionKind(int ActionCode);
// The schema tables, the sequence table, and the functions the engine itself
// calls while renaming or dropping columns.
bool IsInternalDependency(const TSQLiteDependency& Item);

class TSQLiteDependencyScanner
{
public:
    explicit TSQLiteDependencyScanner(TDLSQLiteDatabase* ADatabase);
    ~TSQLiteDependencyScanner();
    TSQLiteDependencyScanner(const TSQLiteDependencyScanner&) = delete;
    TSQLiteDependencyScanner& operator=(const TSQLiteDependencyScanner&) = delete;

    // A connection with a driver that bound the optional authorizer entry.
    bool Available() const;
    // Each replaces the items of the last scan; false with ErrorMessage set
    // when the statement does not compile (never raises for that).
    bool ScanStatement(const QString& SQL);
    bool ScanView(const QString& DatabaseName, const QString& ViewName);
    bool ScanDrop(const QString& DatabaseName, const QString& ObjectName, const QString& ObjectType);
    // Compiling a write compiles the triggers it fires: an INSERT, an UPDATE
    // of every column to itself and a DELETE; true when any of them compiled.
    bool ScanTriggersOf(const QString& DatabaseName, const QString& TableName);

    // Each name once, in item order, appended to what List holds.
    void GetTableNames(QStringList& List) const;
    void GetFunctionNames(QStringList& List) const;
    void GetColumnNames(const QString& TableName, QStringList& List) const;
    void GetContextNames(QStringList& List) const;

    // The visible items: internal ones only with IncludeInternals.
    int Count() const;
    // Raises EListError "Dependency index out of bounds (%d)".
    const TSQLiteDependency& Items(int Index) const;
    bool IncludeInternals() const { return FIncludeInternals; }
    void SetIncludeInternals(bool Value) { FIncludeInternals = Value; }
    bool Succeeded() const { return FSucceeded; }
    const QString& ErrorMessage() const { return FErrorMessage; }

private:
    bool ScanStatementAppend(const QString& SQL, bool Append);
    QString ColumnSelfAssignments(const QString& DatabaseName, const QString& TableName);
    void Visible(QList<const TSQLiteDependency*>& List) const;
    static int Authorize(void* Data, int ActionCode, const char* A1, const char* A2, const char* A3,
                         const char* A4);

    TDLSQLiteDatabase* FDatabase;
    QList<TSQLiteDependency> FItems;
    bool FScanning = false;
    bool FIncludeInternals = false;
    bool FSucceeded = false;
    QString FErrorMessage;
};

enum TSQLiteUsageKind { ukView, ukTrigger };

// A view or trigger (Name) that uses a table and, when given, a column.
struct TSQLiteUsage
{
    TSQLiteUsageKind Kind = ukView;
    QString Name;
    QString Table;
    QString Column;
};

class TSQLiteDependencyMap
{
public:
    explicit TSQLiteDependencyMap(TDLSQLiteDatabase* ADatabase);
    ~TSQLiteDependencyMap();
    TSQLiteDependencyMap(const TSQLiteDependencyMap&) = delete;
    TSQLiteDependencyMap& operator=(const TSQLiteDependencyMap&) = delete;

    bool Available() const;
    // Scans every view and the triggers of every table of the schema (an
    // empty name: the connection's default); false only without the
    // authorizer. A view that does not compile lands in Unresolved.
    bool Build(const QString& DatabaseName);
    // One entry per user, in map order, Column empty.
    QList<TSQLiteUsage> UsersOfTable(const QString& TableName) const;
    // One entry per user that reads or writes that column.
    QList<TSQLiteUsage> UsersOfColumn(const QString& TableName, const QString& ColumnName) const;

    const TStringList* Unresolved() const { return FUnresolved.get(); }
    bool Built() const { return FBuilt; }
    const QList<TSQLiteUsage>& Usages() const { return FUsages; }

private:
    void RecordUsages(TSQLiteUsageKind Kind, const QString& Source);
    void ListSchemaObjects(const QString& DatabaseName, const QString& Type, QStringList& List);

    TDLSQLiteDatabase* FDatabase;
    std::unique_ptr<TSQLiteDependencyScanner> FScanner;
    QList<TSQLiteUsage> FUsages;
    std::unique_ptr<TStringList> FUnresolved;
    bool FBuilt = false;
};
