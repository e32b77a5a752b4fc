#pragma once
// The index check: proves, index by index, that an index holds exactly the
// entries its table says it should. Two queries select the same columns,
// one made to read only the index ("indexed by"), one only the table ("not
// indexed"), and EXCEPT in both directions gives the entries without rows
// and the rows without entries, each reported by the row's identity (its
// row id, or its primary key without row ids). Indexes that cannot be
// compared so are reported as not checked, with the reason. Reads only.
// Runs on the caller's thread; while Execute runs its handler is chained in
// front of the connection's progress event, so a caller can stop a long
// comparison. Owns its problems.

#include "Zel.SQLite3.Database.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

class TIndexChecker;

enum TIndexProblemKind { ipkMissingFromTable, ipkMissingFromIndex, ipkNotChecked };

class TIndexProblem
{
public:
    TIndexProblem(TIndexProblemKind AKind, const QString& ADatabaseName, const QString& ATableName,
                  const QString& AIndexName, const QString& ADetail);

    TIndexProblemKind Kind() const { return FKind; }
    const QString& DatabaseName() const { return FDatabaseName; }
    const QString& TableName() const { return FTableName; }
    const QString& IndexName() const { return FIndexName; }
    // The row identity as "name = value" pairs, the "and more" text, or why
    // the index was not checked.
    const QString& Detail() const { return FDetail; }

private:
    TIndexProblemKind FKind;
    QString FDatabaseName, FTableName, FIndexName, FDetail;
};

using TIndexProblems = std::vector<std::unique_ptr<TIndexProblem>>;

using TIndexCheckProgressEvent =
    std::function<void(TIndexChecker* Sender, const QString& ObjectName, int Position, int Total, bool& Cancel)>;

class TIndexChecker
{
public:
    explicit TIndexChecker(TDLSQLiteDatabase* ADatabase);
    ~TIndexChecker();
    TIndexChecker(const TIndexChecker&) = delete;
    TIndexChecker& operator=(const TIndexChecker&) = delete;

    // Failures of the table list, of index_list and of a row count leave as
    // exceptions, the connection's progress handler put back first.
    void Execute();

    const TIndexProblems& Problems() const { return FProblems; }
    bool Cancelled() const { return FCancelled; }
    // Most difference rows listed per index and direction (100).
    int MaxProblemsPerIndex() const { return FMaxProblemsPerIndex; }
    void SetMaxProblemsPerIndex(int Value) { FMaxProblemsPerIndex = Value; }
    // Largest table whose indexes are compared (1,000,000); 0 or less: no limit.
    int MaxTableRows() const { return FMaxTableRows; }
    void SetMaxTableRows(int Value) { FMaxTableRows = Value; }
    // Called before each index, and again every 200th engine progress call
    // while its queries run.
    TIndexCheckProgressEvent OnProgress;

private:
    struct TColumn
    {
        QString Name;
        int Cid = 0;
    };
    QStringList CheckableTables(const QString& Schema);
    void CheckTable(const QString& Schema, const QString& Table);
    // KeyIndex: the table's primary-key index, through which a table
    // without row ids is read.
    void CompareIndex(const QString& Schema, const QString& Table, const QString& Index, const QString& Origin,
                      bool Partial, const QString& KeyIndex);
    void ReportDifferences(const QString& SQL, TIndexProblemKind Kind, const QString& Schema, const QString& Table,
                           const QString& Index, const QStringList& IdentityNames);
    void NotChecked(const QString& Schema, const QString& Table, const QString& Index, const QString& Reason);
    void ReportProgress();
    void Hook();
    void Unhook();

    TDLSQLiteDatabase* FDatabase;
    TIndexProblems FProblems;
    bool FCancelled = false;
    int FPosition = 0;
    int FTotal = 0;
    QString FCurrentObject;
    int FMaxProblemsPerIndex = 100;
    int FMaxTableRows = 1000000;
    TProgressEvent FSavedOnProgress;
    bool FProgressHooked = false;
    int FTickCount = 0;
};
