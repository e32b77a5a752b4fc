#pragma once
// The visual query builder's query: sources (tables, views and sub-queries
// of FROM) with their columns and places on the diagram, links between two
// columns, and the rows of the columns grid, per part of a compound SELECT.
// A sub-query holds a query of its own, edited on a page of its own and
// written into the statement around it.
// WriteQuerySQL turns it into SQLite text with every identifier quoted;
// ReadQuerySQL fills it from a SELECT through the grammar parser and names
// the construct it cannot hold; the layout text is a versioned XML of the
// whole query with the box positions. Plain values, no thread of its own.

#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

enum TQBJoinKind { qjkInner, qjkLeft, qjkRight, qjkFull, qjkCross };
enum TQBSortType { qstNone, qstAscending, qstDescending };
enum TQBCriteriaFor { qcfValues, qcfGroupValues };

struct TQueryModel;

// The query of a sub-query source; copying the source copies it (a plain
// value like the rest of the model, never shared between two copies).
class TQBSubModel
{
public:
    TQBSubModel() = default;
    explicit TQBSubModel(const TQueryModel& Value);
    TQBSubModel(const TQBSubModel& Other);
    TQBSubModel& operator=(const TQBSubModel& Other);
    TQBSubModel(TQBSubModel&&) noexcept;
    TQBSubModel& operator=(TQBSubModel&&) noexcept;
    ~TQBSubModel();

    explicit operator bool() const { return bool(FModel); }
    const TQueryModel* get() const { return FModel.get(); }
    TQueryModel* get() { return FModel.get(); }
    const TQueryModel& operator*() const { return *FModel; }
    TQueryModel& operator*() { return *FModel; }
    const TQueryModel* operator->() const { return FModel.get(); }
    TQueryModel* operator->() { return FModel.get(); }

private:
    std::unique_ptr<TQueryModel> FModel;
};

struct TQBSource
{
    int Id = 0;              // stable within its part; links and rows name it
    QString Database;        // unquoted; empty for the default database
    QString Name;            // unquoted table or view name; empty for a sub-query
    TQBSubModel SubModel;    // a sub-query's own query
    QString SubQuery;        // the text of a sub-query the builder cannot take apart
    QString Alias;           // unquoted; a sub-query always has one
    QStringList Columns;     // unquoted, in table order
    bool IsView = false;
    QPoint Position;         // top left on the diagram

    bool IsSubQuery() const { return bool(SubModel) || !SubQuery.isEmpty(); }
};

struct TQBLink
{
    int LeftSource = 0;      // for qjkLeft the side whose rows are all kept
    QString LeftColumn;
    int RightSource = 0;
    QString RightColumn;
    TQBJoinKind Kind = qjkInner;
};

// One row of the columns grid.
struct TQBRow
{
    bool Output = true;
    int Source = 0;          // the source of a plain column; 0 for a free expression
    QString Column;          // unquoted column name, or "*"
    QString Expression;      // the free expression's text (Source 0)
    QString Aggregate;       // "", or one of QueryAggregates()
    QString Alias;
    TQBSortType SortType = qstNone;
    int SortOrder = 0;       // 1.. first; 0 after the numbered ones
    bool Grouping = false;
    int GroupOrder = 0;      // "Group By": place in GROUP BY like SortOrder
    TQBCriteriaFor CriteriaFor = qcfValues;
    QString Criteria;        // "> 10", "= 'Oslo'", a value, or a whole condition
};

// One SELECT of a compound statement: a page of the builder.
struct TQBPart
{
    QString Operator;        // before this part: "UNION", "UNION ALL", "INTERSECT", "EXCEPT"; empty first
    bool Distinct = false;
    QList<TQBSource> Sources;
    QList<TQBLink> Links;
    QList<TQBRow> Rows;

    const TQBSource* FindSource(int Id) const;
    TQBSource* FindSource(int Id);
    int NextSourceId() const;
};

struct TQueryModel
{
    QList<TQBPart> Parts {TQBPart()};
    QString Limit, Offset;   // expression texts

    bool IsEmpty() const;
};

// One step from a query into a sub-query of its FROM: the part and the source.
struct TQBSubQueryStep
{
    int Part = 0;
    int Source = 0;
    bool operator==(const TQBSubQueryStep&) const = default;
};
// The steps from the main query; empty for the main query itself.
using TQBSubQueryPath = QList<TQBSubQueryStep>;

// The query the path leads to; nullptr when a step names nothing (or a sub-query kept as text).
const TQueryModel* QueryAt(const TQueryModel& Model, const TQBSubQueryPath& Path);
TQueryModel* QueryAt(TQueryModel& Model, const TQBSubQueryPath& Path);
// The source that holds the query at Path (not empty); nullptr when there is none.
const TQBSource* SubQuerySourceAt(const TQueryModel& Model, const TQBSubQueryPath& Path);
TQBSource* SubQuerySourceAt(TQueryModel& Model, const TQBSubQueryPath& Path);
// Every sub-query with a query of its own, depth first, parts and sources in order.
QList<TQBSubQueryPath> SubQueryPaths(const TQueryModel& Model);

struct TQBWriteOptions
{
    QString QuoteBegin = QStringLiteral("\"");
    QString QuoteEnd = QStringLiteral("\"");
    bool UpperCaseKeywords = true;
    // Names the default database ("main.customer"); attached ones are always named.
    bool ShowDefaultDatabase = false;
    QString DefaultDatabase = QStringLiteral("main");
};

// "Count", "Sum", "Avg", "Min", "Max", "Total", "Group_Concat".
const QStringList& QueryAggregates();
QString QueryJoinKindName(TQBJoinKind Kind);   // "INNER", "LEFT", "RIGHT", "FULL", "CROSS"

// The name in the pair, its own quotes removed first; a name holding the
// closing bracket is double-quoted instead, which brackets cannot hold.
QString QBQuoteName(const QString& Name, const TQBWriteOptions& Options);
// How a row's expression shows in the grid and the SQL (aggregate not applied).
QString QueryRowExpression(const TQBPart& Part, const TQBRow& Row, const TQBWriteOptions& Options);
// The whole statement; empty when no part has a source or an expression. A
// sub-query that writes nothing is left out of FROM; an OFFSET without a
// LIMIT is written after LIMIT -1 (no limit), which SQLite requires.
QString WriteQuerySQL(const TQueryModel& Model, const TQBWriteOptions& Options);
// A sub-query source's SELECT: its query written with Options, or the text kept.
QString SubQuerySQL(const TQBSource& Source, const TQBWriteOptions& Options);

// The columns of a table or view, or of a sub-query (IsSubQuery), for
// resolving unqualified names and USING.
using TQBColumnLookup = std::function<QStringList(const TQBSource& Source)>;
// Raises "The query builder cannot show this statement: " + the construct.
// JoinsFromWhere turns column equalities of WHERE into links. A sub-query
// of FROM is read into a query of its own; one the model cannot hold is
// kept as text (SubQuery), its box without a page.
TQueryModel ReadQuerySQL(const QString& SQL, const TQBColumnLookup& Columns, bool JoinsFromWhere);

QString QueryModelToXml(const TQueryModel& Model);
// Raises "The layout cannot be read: " + the reason; an empty text gives an empty query.
TQueryModel QueryModelFromXml(const QString& Xml);

// Splits a condition at its top-level ANDs (not those of BETWEEN or inside
// parentheses and CASE), each part trimmed.
QStringList SplitConjunction(const QString& Condition);
