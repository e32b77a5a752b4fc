#pragma once
// The query plan of SQL text: SQLite's EXPLAIN QUERY PLAN rows of every
// statement rebuilt into trees, each node classified from its detail text,
// and findings (temporary indexes and b-trees, correlated subqueries, full
// scans) with a ready CREATE INDEX where SQLite built an automatic index.
// A plan is built in one call and never changed; its owner is the caller.
// UI thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <vector>

class TDLSQLiteDatabase;

enum TQueryPlanNodeKind {
    pnkScan,
    pnkSearch,
    pnkAutomaticIndex,
    pnkTempBTree,
    pnkSubquery,
    pnkMaterialize,
    pnkCompound,
    pnkOther,
};

enum TQueryPlanFindingKind {
    pfkAutomaticIndex,
    pfkTempBTree,
    pfkCorrelatedSubquery,
    pfkFullScan,
};

class TQueryPlanNode
{
public:
    TQueryPlanNode(int AID, int AParentID, const QString& ADetail) : ID(AID), ParentID(AParentID), Detail(ADetail) {}

    TQueryPlanNodeKind Kind = pnkOther;
    int ID = 0;
    int ParentID = 0;
    QString Detail;
    QString ObjectName;   // what a SCAN or SEARCH row reads, as SQLite names it: an alias if the statement gives one
    QString TableName;    // the table ObjectName stands for: the alias resolved, else ObjectName
    QString IndexName;    // the named index it uses; empty for an automatic one
    QString Note;
    std::vector<std::unique_ptr<TQueryPlanNode>> Children;

    // Sets Kind, ObjectName, IndexName and Note from Detail; TableName to ObjectName.
    void ParseDetail();
};

class TQueryPlanFinding
{
public:
    TQueryPlanFinding(TQueryPlanFindingKind AKind, const QString& AText, const QString& ASQL, int ALine)
        : Kind(AKind), Text(AText), SQL(ASQL), Line(ALine) {}

    TQueryPlanFindingKind Kind;
    QString Text;
    QString SQL;   // a remedy to run; only an automatic index with a suggestion has one
    int Line;
    bool IsWarning() const { return Kind != pfkFullScan; }
};

class TQueryPlanStatement
{
public:
    TQueryPlanStatement(const QString& ASQL, int ALine) : SQL(ASQL), Line(ALine) {}

    QString SQL;   // as the splitter gave it, leading blanks included
    int Line;      // the line of its first non-blank character
    QString ErrorMessage;
    std::vector<std::unique_ptr<TQueryPlanNode>> Roots;
    // The trimmed text's first line; " ..." when more lines follow.
    QString Caption() const;
};

class TQueryPlan
{
public:
    ~TQueryPlan();

    std::vector<std::unique_ptr<TQueryPlanStatement>> Statements;
    std::vector<std::unique_ptr<TQueryPlanFinding>> Findings;

    bool HasPlan() const;
    // The first statement's error, else empty.
    QString ErrorMessage() const;
    void GetText(QStringList& Lines) const;
};

class TQueryPlanBuilder
{
public:
    // Never raises for a statement SQLite refuses to explain: that statement
    // keeps the message. A PRAGMA is listed but not explained: SQLite applies
    // flag pragmas while preparing, so explaining one would change the
    // connection (and its plan is empty anyway).
    static std::unique_ptr<TQueryPlan> Build(TDLSQLiteDatabase* Database, const QString& SQL, int FirstLine);

    // The columns of an automatic index's constraint: equality columns in
    // order, then at most one range column; false when a part is not a
    // plain column comparison or none is found.
    static bool ParseConstraintColumns(const QString& Text, QStringList& Columns);
    // Empty at the first failed step.
    static QString SuggestIndexSQL(TDLSQLiteDatabase* Database, const QString& TableName, const QString& Detail);
    static QString MakeSuggestedIndexName(TDLSQLiteDatabase* Database, const QString& TableName,
        const QStringList& Columns);
};

// The node notes, localised.
QString QueryPlanFullScanNote();
