#pragma once
// The schema reference check: views and triggers whose SQL no longer
// compiles against the schema (a table or column they name was dropped or
// changed). Nothing is run or changed: the engine only prepares probe
// statements that make it compile the object, an explained SELECT from a
// view and explained INSERT, UPDATE and DELETE statements on a table with
// triggers. Triggers that fire only on UPDATE OF generated columns, which
// can never run, are flagged as well. Also holds GetFirstLine, the first
// line of an engine message that every check reports. A checker runs on the
// caller's thread over a connection nobody else uses meanwhile; it owns its
// problems.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <vector>

class TDLSQLiteDatabase;
class TSchemaChecker;

// Trimmed of blanks and control characters, the part before the first line
// break, trailing blanks removed.
QString GetFirstLine(const QString& Text);

// The schema names of the connection in its order; "main" alone when it lists none.
QStringList SchemaNamesOf(const TDLSQLiteDatabase* Database);

// "sqlite_temp_master" for the temp schema (any case or quoting), else the
// schema's qualified "sqlite_master".
QString SchemaTableOf(const QString& Schema);

enum TSchemaProblemKind { spkView, spkTrigger };

class TSchemaProblem
{
public:
    TSchemaProblem(TSchemaProblemKind AKind, const QString& ADatabaseName, const QString& AObjectName,
                   const QString& AEvent, const QString& ATriggerNames, const QString& AErrorMessage,
                   const QString& AProbeSQL);

    TSchemaProblemKind Kind() const { return FKind; }
    const QString& DatabaseName() const { return FDatabaseName; }
    // The view, or the table (or view) the triggers belong to; unquoted.
    const QString& ObjectName() const { return FObjectName; }
    // Empty for a view; "INSERT", "UPDATE" or "DELETE".
    const QString& Event() const { return FEvent; }
    // Every trigger of the table for a failed probe, ", "-joined by name;
    // the one trigger for the generated-column rule.
    const QString& TriggerNames() const { return FTriggerNames; }
    const QString& ErrorMessage() const { return FErrorMessage; }
    // Empty for the generated-column rule.
    const QString& ProbeSQL() const { return FProbeSQL; }

private:
    TSchemaProblemKind FKind;
    QString FDatabaseName, FObjectName, FEvent, FTriggerNames, FErrorMessage, FProbeSQL;
};

using TSchemaProblems = std::vector<std::unique_ptr<TSchemaProblem>>;

// Sender, the qualified object, its position (from 1) and the total; Cancel
// set true stops the run before the next object.
using TSchemaCheckProgressEvent =
    std::function<void(TSchemaChecker* Sender, const QString& ObjectName, int Position, int Total, bool& Cancel)>;

class TSchemaChecker
{
public:
    explicit TSchemaChecker(TDLSQLiteDatabase* ADatabase);

    // Clears the problems first. Failures of the schema-table queries leave
    // as exceptions, the problems found until then kept.
    void Execute();

    const TSchemaProblems& Problems() const { return FProblems; }
    bool Cancelled() const { return FCancelled; }
    TSchemaCheckProgressEvent OnProgress;

private:
    void CheckViews(const QString& Schema);
    void CheckTriggerTables(const QString& Schema);
    void CheckGeneratedColumnTriggers(const QString& Schema, const QString& Table);
    void Report(const QString& ObjectName);
    // Empty when the statement prepares, else the first line of the engine's message.
    QString Validate(const QString& SQL);

    TDLSQLiteDatabase* FDatabase;
    TSchemaProblems FProblems;
    bool FCancelled = false;
    int FPosition = 0;
    int FTotal = 0;
};
