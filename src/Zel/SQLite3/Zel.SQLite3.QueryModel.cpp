/*
 * Converts a query model to SQL, SQL back to a model, and a model to layout XML and back. Writing
 * runs from WriteQuerySQL through WritePart for each part of a compound, and re-enters
 * WriteQuerySQL for sub-queries held as models. Reading parses the text and lets ReadCore fill one
 * part per SELECT core; the sources come first, because TReader resolves columns against them.
 * Links and rows refer to sources by Id within their own part, with 0 meaning no source. A
 * construct the model cannot hold raises EQBCannotShow, which AddSource catches for a sub-query so
 * that its text is kept instead.
 */
#include "Zel.SQLite3.QueryModel.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.SQLite3.TinyParser.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QXmlStreamReader>
#include <QtCore/QXmlStreamWriter>

#include <algorithm>
#include <climits>
#include <memory>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- the model

TQBSubModel::TQBSubModel(const TQueryModel& Value) : FModel(std::make_unique<TQueryModel>(Value)) {}

// A deep copy: the nested model is duplicated with the sub-queries inside it, so editing a copied
// query leaves the first one untouched.
TQBSubModel::TQBSubModel(const TQBSubModel& Other)
    : FModel(Other.FModel ? std::make_unique<TQueryModel>(*Other.FModel) : nullptr)
{
}

TQBSubModel& TQBSubModel::operator=(const TQBSubModel& Other)
{
    // The new copy is complete before the old model is released, so Other may even be a sub-model
    // nested inside this one.
    if (this != &Other)
        FModel = Other.FModel ? std::make_unique<TQueryModel>(*Other.FModel) : nullptr;
    return *this;
}

TQBSubModel::TQBSubModel(TQBSubModel&&) noexcept = default;
TQBSubModel& TQBSubModel::operator=(TQBSubModel&&) noexcept = default;
// Defined where TQueryModel is complete, which unique_ptr needs to delete it; the model in turn
// holds TQBSubModel through its sources.
TQBSubModel::~TQBSubModel() = default;

// Null when no source has the Id. The pointer leads into Sources and holds only until that list
// changes.
const TQBSource* TQBPart::FindSource(int Id) const
{
    for (const TQBSource& s : Sources)
        if (s.Id == Id)
            return &s;
    return nullptr;
}

TQBSource* TQBPart::FindSource(int Id)
{
    for (TQBSource& s : Sources)
        if (s.Id == Id)
            return &s;
    return nullptr;
}

// One above the highest Id: 1 and 3 give 4, so the gap is not filled. An empty part starts at 1,
// which keeps 0 free for "no source".
int TQBPart::NextSourceId() const
{
    int id = 0;
    for (const TQBSource& s : Sources)
        id = std::max(id, s.Id);
    return id + 1;
}

// Looks at sources and rows alone; a model with just a LIMIT or a DISTINCT set still counts as
// empty.
bool TQueryModel::IsEmpty() const
{
    for (const TQBPart& p : Parts)
        if (!p.Sources.isEmpty() || !p.Rows.isEmpty())
            return false;
    return true;
}

// Follows the path level by level: a step gives the index of a part and the Id of a source in it,
// and the next step continues in that source's own query. The path {0, 2}, {1, 1} means source 2
// of the first part, then source 1 in the second part of its sub-query. An empty path, a wrong
// index or an unknown Id gives null.
const TQBSource* SubQuerySourceAt(const TQueryModel& Model, const TQBSubQueryPath& Path)
{
    const TQueryModel* query = &Model;
    const TQBSource* source = nullptr;
    for (const TQBSubQueryStep& step : Path) {
        // query is null here when the step before ended at a source without a model, that is a
        // table or a sub-query kept as text.
        if (!query || step.Part < 0 || step.Part >= query->Parts.size())
            return nullptr;
        source = query->Parts[step.Part].FindSource(step.Source);
        if (!source)
            return nullptr;
        query = source->SubModel.get();
    }
    return source;
}

TQBSource* SubQuerySourceAt(TQueryModel& Model, const TQBSubQueryPath& Path)
{
    // Casting const away is sound because Model itself came in as non-const.
    return const_cast<TQBSource*>(SubQuerySourceAt(std::as_const(Model), Path));
}

// The empty path stands for the outermost query. Null also comes back for a source whose sub-query
// is kept as text, since there is no model to return.
const TQueryModel* QueryAt(const TQueryModel& Model, const TQBSubQueryPath& Path)
{
    if (Path.isEmpty())
        return &Model;
    const TQBSource* source = SubQuerySourceAt(Model, Path);
    return source ? source->SubModel.get() : nullptr;
}

TQueryModel* QueryAt(TQueryModel& Model, const TQBSubQueryPath& Path)
{
    return const_cast<TQueryModel*>(QueryAt(std::as_const(Model), Path));
}

namespace {

// Lists an outer sub-query before those inside it, so a path comes after the path it extends.
// Sub-queries kept as text have no model and are left out.
void CollectSubQueries(const TQueryModel& Model, const TQBSubQueryPath& Above, QList<TQBSubQueryPath>& Paths)
{
    for (int p = 0; p < Model.Parts.size(); ++p)
        for (const TQBSource& s : Model.Parts[p].Sources)
            if (s.SubModel) {
                TQBSubQueryPath path = Above;
                path.append({p, s.Id});
                Paths.append(path);
                CollectSubQueries(*s.SubModel, path, Paths);
            }
}

} // namespace

QList<TQBSubQueryPath> SubQueryPaths(const TQueryModel& Model)
{
    QList<TQBSubQueryPath> paths;
    CollectSubQueries(Model, {}, paths);
    return paths;
}

// This spelling is what a row's Aggregate gets from SetExpression, which matches the names without
// regard to letter case.
const QStringList& QueryAggregates()
{
    static const QStringList list {u"Count"_s, u"Sum"_s, u"Avg"_s, u"Min"_s, u"Max"_s, u"Total"_s, u"Group_Concat"_s};
    return list;
}

// The layout XML stores these words in lower case and KindFromName accepts nothing else, so
// changing one makes saved layouts unreadable.
QString QueryJoinKindName(TQBJoinKind Kind)
{
    switch (Kind) {
    case qjkLeft: return u"LEFT"_s;
    case qjkRight: return u"RIGHT"_s;
    case qjkFull: return u"FULL"_s;
    case qjkCross: return u"CROSS"_s;
    case qjkInner: break;
    }
    return u"INNER"_s;
}

namespace {

// ---------------------------------------------------------------- writing

QString Keyword(const QString& Word, const TQBWriteOptions& Options)
{
    return Options.UpperCaseKeywords ? Word.toUpper() : Word.toLower();
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsDefaultDatabase(const QString& Database, const TQBWriteOptions& Options)
{
    return Database.isEmpty() || SameName(Database, Options.DefaultDatabase);
}

// [database.]table: the default database only with the "main." switch on.
QString SourceTableName(const TQBSource& Source, const TQBWriteOptions& Options)
{
    QString result;
    // A table "t" in a database "aux" gives "aux"."t". For the default database the prefix depends
    // on ShowDefaultDatabase, and an empty Database then takes the name from the options.
    if (!IsDefaultDatabase(Source.Database, Options))
        result = QBQuoteName(Source.Database, Options) + u'.';
    else if (Options.ShowDefaultDatabase)
        result = QBQuoteName(Source.Database.isEmpty() ? Options.DefaultDatabase : Source.Database, Options) + u'.';
    return result + QBQuoteName(Source.Name, Options);
}

// The name a source is referred to by: its alias, else [database.]table.
QString SourceQualifier(const TQBSource& Source, const TQBWriteOptions& Options)
{
    if (!Source.Alias.isEmpty())
        return QBQuoteName(Source.Alias, Options);
    return SourceTableName(Source, Options);
}

} // namespace

// Unquotes first, so a name that is already quoted does not gain a second pair.
QString QBQuoteName(const QString& Name, const TQBWriteOptions& Options)
{
    const QString bare = UnquoteIdentifier(Name);
    QString begin = Options.QuoteBegin, end = Options.QuoteEnd;
    // SQLite has no way to escape "]" inside brackets, so such a name falls back to double quotes.
    if (begin == u"["_s && bare.contains(u']'))
        begin = end = u"\""_s;
    QString inner = bare;
    // With the same sign on both ends, a quote inside the name is doubled: a"b is written as
    // "a""b".
    if (begin == end)
        inner.replace(end, end + end);
    return begin + inner + end;
}

QString QueryRowExpression(const TQBPart& Part, const TQBRow& Row, const TQBWriteOptions& Options)
{
    // A row without a source holds free text, which is used exactly as it stands; the same text
    // serves when the source no longer exists.
    if (Row.Source == 0)
        return Row.Expression;
    const TQBSource* source = Part.FindSource(Row.Source);
    if (!source)
        return Row.Expression;
    // SQLite takes no database before table.*: the star is qualified by the table (or alias) alone
    if (Row.Column == u"*"_s)
        return (source->Alias.isEmpty() ? QBQuoteName(source->Name, Options) : QBQuoteName(source->Alias, Options))
            + u".*"_s;
    return SourceQualifier(*source, Options) + u'.' + QBQuoteName(Row.Column, Options);
}

namespace {

QString AggregatedExpression(const TQBPart& Part, const TQBRow& Row, const TQBWriteOptions& Options)
{
    const QString expr = QueryRowExpression(Part, Row, Options);
    if (Row.Aggregate.isEmpty())
        return expr;
    // The free expression * with Count gives COUNT(*) under upper-case keywords.
    return Keyword(Row.Aggregate, Options) + u'(' + expr + u')';
}

bool StartsWithOperator(const QString& Criteria)
{
    static const QStringList words {u"LIKE"_s, u"GLOB"_s, u"IN"_s, u"BETWEEN"_s, u"IS"_s, u"NOT"_s,
                                    u"MATCH"_s, u"REGEXP"_s};
    const QString c = Criteria.trimmed();
    if (c.isEmpty())
        return false;
    if (QStringLiteral("<>=!").contains(c.front()))
        return true;
    // The second cut lets "in(1,2)" count like "in (1,2)". Whole words are compared, so a
    // criterion such as Island is not taken for IS.
    const QString first = c.section(u' ', 0, 0).section(u'(', 0, 0).toUpper();
    return words.contains(first);
}

// The condition a row's criteria make; empty without criteria.
QString RowCondition(const TQBPart& Part, const TQBRow& Row, const TQBWriteOptions& Options)
{
    const QString criteria = Row.Criteria.trimmed();
    if (criteria.isEmpty())
        return QString();
    const QString expr = AggregatedExpression(Part, Row, Options);
    // A row with criteria but no expression carries a complete condition, for instance "a = 1 or b
    // = 2" as TakeCriteria stores it.
    if (expr.trimmed().isEmpty())
        return criteria;
    // Criteria "> 5" on column a give "a > 5"; a bare "5" gives "a = 5".
    if (StartsWithOperator(criteria))
        return expr + u' ' + criteria;
    return expr + u" = "_s + criteria;
}

QString JoinConditions(const QStringList& Terms, const TQBWriteOptions& Options)
{
    QStringList parts;
    // AND binds tighter than OR, so "a = 1 or b = 2" next to "c = 3" must become "(a = 1 or b = 2)
    // AND c = 3". A single term needs no parentheses. The search for " or " is plain text, so one
    // inside a string literal brings a pair as well, which does not change the meaning.
    for (const QString& t : Terms)
        parts << (Terms.size() > 1 && SplitConjunction(t).size() == 1 && t.contains(u" or "_s, Qt::CaseInsensitive)
                      ? u'(' + t + u')'
                      : t);
    return parts.join(u' ' + Keyword(u"AND"_s, Options) + u' ');
}

// Rows with a flag, by their number (1.. first, 0 after), then in grid order.
QList<const TQBRow*> Ordered(const TQBPart& Part, const std::function<int(const TQBRow&)>& Order)
{
    QList<const TQBRow*> rows;
    for (const TQBRow& r : Part.Rows)
        if (Order(r) >= 0)
            rows << &r;
    // Order numbers 2, 0, 1, 0 come out as 1, 2, 0, 0: a zero is compared as INT_MAX, and the
    // stable sort keeps grid order among equals. Rows with a negative number were left out above.
    // The pointers lead into Part.Rows, which OrderBy relies on.
    std::stable_sort(rows.begin(), rows.end(), [&](const TQBRow* a, const TQBRow* b) {
        const int oa = Order(*a), ob = Order(*b);
        return (oa == 0 ? INT_MAX : oa) < (ob == 0 ? INT_MAX : ob);
    });
    return rows;
}

QString LinkCondition(const TQBPart& Part, const TQBLink& Link, const TQBWriteOptions& Options)
{
    const TQBSource* l = Part.FindSource(Link.LeftSource);
    const TQBSource* r = Part.FindSource(Link.RightSource);
    if (!l || !r)
        return QString();
    return SourceQualifier(*l, Options) + u'.' + QBQuoteName(Link.LeftColumn, Options) + u" = "_s
        + SourceQualifier(*r, Options) + u'.' + QBQuoteName(Link.RightColumn, Options);
}

// SubQueryText: the sub-query's SELECT, written once by the caller.
QString SourceText(const TQBSource& Source, const QString& SubQueryText, const TQBWriteOptions& Options)
{
    if (Source.IsSubQuery())
        return u'(' + SubQueryText + u") "_s + Keyword(u"AS"_s, Options) + u' ' + QBQuoteName(Source.Alias, Options);
    QString text = SourceTableName(Source, Options);
    if (!Source.Alias.isEmpty())
        text += u' ' + Keyword(u"AS"_s, Options) + u' ' + QBQuoteName(Source.Alias, Options);
    return text;
}

// Places the sources in list order and joins a new one to those already in the text. A link is
// used when the second of its two sources is placed, so neither side is named before it appears in
// FROM. With sources 1, 2, 3 and links 1-3 and 2-3, source 2 follows a comma and source 3 gets one
// join with both conditions.
QString WriteFrom(const TQBPart& Part, const TQBWriteOptions& Options)
{
    QString text;
    QList<int> placed;
    for (const TQBSource& source : Part.Sources) {
        // Written once and passed on, because producing it runs through the whole nested query.
        const QString subQuery = source.IsSubQuery() ? SubQuerySQL(source, Options) : QString();
        // a sub-query still being built has nothing to give yet
        if (source.IsSubQuery() && subQuery.isEmpty())
            continue;
        if (placed.isEmpty()) {
            text = SourceText(source, subQuery, Options);
            placed << source.Id;
            continue;
        }
        QStringList conditions;
        bool haveKind = false;
        TQBJoinKind kind = qjkInner;
        for (const TQBLink& link : Part.Links) {
            // Two directions are tested, since a link's left source may stand later in the list
            // than its right one.
            const bool joinsLeft = link.RightSource == source.Id && placed.contains(link.LeftSource);
            const bool joinsRight = link.LeftSource == source.Id && placed.contains(link.RightSource);
            if (!joinsLeft && !joinsRight)
                continue;
            // Example: a LEFT link from t1 to t2 keeps the rows of t1. If t2 was placed first, the
            // text has to be "t2 RIGHT OUTER JOIN t1" to keep the same side.
            TQBJoinKind k = link.Kind;
            // the kept side came later: the same join seen from the other side
            if (joinsRight && k == qjkLeft)
                k = qjkRight;
            else if (joinsRight && k == qjkRight)
                k = qjkLeft;
            // The first matching link sets the join kind for this source; further links add only
            // their conditions to the same ON.
            if (!haveKind) {
                kind = k;
                haveKind = true;
            }
            conditions << LinkCondition(Part, link, Options);
        }
        // Without a link to a placed source there is nothing to join on, so the source follows a
        // comma.
        if (!haveKind) {
            text += u", "_s + SourceText(source, subQuery, Options);
        } else {
            // SQLite accepts ON after CROSS JOIN too, so a linked cross join keeps its condition.
            const QString op = kind == qjkInner ? Keyword(u"INNER JOIN"_s, Options)
                : kind == qjkCross              ? Keyword(u"CROSS JOIN"_s, Options)
                                                : Keyword(QueryJoinKindName(kind) + u" OUTER JOIN"_s, Options);
            text += u' ' + op + u' ' + SourceText(source, subQuery, Options) + u' ' + Keyword(u"ON"_s, Options) + u' '
                + JoinConditions(conditions, Options);
        }
        placed << source.Id;
    }
    return text;
}

// Builds one SELECT without ORDER BY and LIMIT, which belong to the whole compound and are added
// by WriteQuerySQL. A part with neither output expression nor source gives an empty text and is
// dropped there.
QString WritePart(const TQBPart& Part, const TQBWriteOptions& Options)
{
    QStringList columns;
    for (const TQBRow& r : Part.Rows) {
        if (!r.Output)
            continue;
        const QString expr = AggregatedExpression(Part, r, Options);
        if (expr.trimmed().isEmpty())
            continue;
        columns << (r.Alias.isEmpty() ? expr
                                      : expr + u' ' + Keyword(u"AS"_s, Options) + u' ' + QBQuoteName(r.Alias, Options));
    }
    const QString from = WriteFrom(Part, Options);
    if (columns.isEmpty() && from.isEmpty())
        return QString();
    // Sources without an output row still make a runnable statement, as SELECT *.
    if (columns.isEmpty())
        columns << u"*"_s;
    QString sql = Keyword(u"SELECT"_s, Options) + u' ';
    if (Part.Distinct)
        sql += Keyword(u"DISTINCT"_s, Options) + u' ';
    sql += columns.join(u", "_s);
    if (!from.isEmpty())
        sql += u' ' + Keyword(u"FROM"_s, Options) + u' ' + from;
    QStringList where, having, groups;
    // Goes through the hidden rows too, because a row may exist only to carry criteria.
    // CriteriaFor decides between filtering rows before grouping (WHERE) and filtering groups
    // (HAVING).
    for (const TQBRow& r : Part.Rows) {
        const QString condition = RowCondition(Part, r, Options);
        if (condition.isEmpty())
            continue;
        (r.CriteriaFor == qcfGroupValues ? having : where) << condition;
    }
    if (!where.isEmpty())
        sql += u' ' + Keyword(u"WHERE"_s, Options) + u' ' + JoinConditions(where, Options);
    // The plain expression is used, without the row's aggregate: SQL does not allow aggregates in
    // GROUP BY.
    for (const TQBRow* r : Ordered(Part, [](const TQBRow& r) { return r.Grouping ? r.GroupOrder : -1; }))
        groups << QueryRowExpression(Part, *r, Options);
    if (!groups.isEmpty())
        sql += u' ' + Keyword(u"GROUP BY"_s, Options) + u' ' + groups.join(u", "_s);
    if (!having.isEmpty())
        sql += u' ' + Keyword(u"HAVING"_s, Options) + u' ' + JoinConditions(having, Options);
    return sql;
}

// Sorting is taken from the rows of the first part alone. A simple SELECT may sort by hidden rows
// and by full expressions, while a compound gets column numbers. Parts must not be empty here;
// WriteQuerySQL returns earlier when no part gave text.
QString OrderBy(const TQueryModel& Model, const TQBWriteOptions& Options)
{
    const TQBPart& first = Model.Parts.first();
    const bool compound = Model.Parts.size() > 1;
    QStringList terms;
    for (const TQBRow* r : Ordered(first, [](const TQBRow& r) { return r.SortType != qstNone ? r.SortOrder : -1; })) {
        QString term;
        if (compound) {
            // a compound's terms must be result columns: by their place
            int position = 0;
            // With output a, hidden b and output c, sorting by c gives 2. The comparison by
            // address works because Ordered returned pointers into these same rows.
            for (const TQBRow& o : first.Rows) {
                if (o.Output)
                    ++position;
                if (&o == r)
                    break;
            }
            // A hidden row has no place among the result columns, so a compound cannot sort by it.
            if (!r->Output)
                continue;
            term = QString::number(position);
        } else {
            term = AggregatedExpression(first, *r, Options);
        }
        terms << term + u' ' + Keyword(r->SortType == qstDescending ? u"DESC"_s : u"ASC"_s, Options);
    }
    return terms.isEmpty() ? QString() : Keyword(u"ORDER BY"_s, Options) + u' ' + terms.join(u", "_s);
}

} // namespace

QString WriteQuerySQL(const TQueryModel& Model, const TQBWriteOptions& Options)
{
    QStringList parts;
    for (const TQBPart& p : Model.Parts) {
        const QString text = WritePart(p, Options);
        if (text.isEmpty())
            continue;
        // An operator joins its part to the text before it, so the first part written has its own
        // ignored. A part without one is joined by UNION.
        if (!parts.isEmpty())
            parts << Keyword(p.Operator.isEmpty() ? u"UNION"_s : p.Operator, Options);
        parts << text;
    }
    if (parts.isEmpty())
        return QString();
    QString sql = parts.join(u' ');
    const QString order = OrderBy(Model, Options);
    if (!order.isEmpty())
        sql += u' ' + order;
    const QString limit = Model.Limit.trimmed(), offset = Model.Offset.trimmed();
    if (!limit.isEmpty() || !offset.isEmpty()) {
        // SQLite takes OFFSET only behind a LIMIT, and a negative limit means no limit: an offset
        // of 10 alone becomes LIMIT -1 OFFSET 10.
        sql += u' ' + Keyword(u"LIMIT"_s, Options) + u' ' + (limit.isEmpty() ? u"-1"_s : limit);
        if (!offset.isEmpty())
            sql += u' ' + Keyword(u"OFFSET"_s, Options) + u' ' + offset;
    }
    return sql;
}

// The model wins over the text when a source has both. An empty result tells WriteFrom to leave
// the source out.
QString SubQuerySQL(const TQBSource& Source, const TQBWriteOptions& Options)
{
    return Source.SubModel ? WriteQuerySQL(*Source.SubModel, Options) : Source.SubQuery.trimmed();
}

// ---------------------------------------------------------------- reading

namespace {

// A token with its place in the text it was read from, so callers can cut pieces out of that text
// with spacing and quotes unchanged.
struct TTok
{
    TTokenType Type;
    QString Value;   // as written
    QString Upper;
    int Start;       // 0-based
    int End;         // one past
};

QList<TTok> Tokens(const QString& Text)
{
    TTokenizer t;
    t.SetText(Text);
    QList<TTok> list;
    for (int i = 0; i < t.TokenCount(); ++i) {
        const TToken* k = t.Tokens(i);
        // FStartPos counts from 1: a token at 1 with size 3 gets Start 0 and End 3, ready for left
        // and mid. Tokens flagged FIsIdent keep their spelling in Upper as well.
        list.append({k->FTokenType, k->FValue, k->FIsIdent ? k->FValue : k->FValue.toUpper(), k->FStartPos - 1,
                     k->FStartPos - 1 + k->FSize});
    }
    return list;
}

// What the model cannot hold; inside a sub-query it makes the sub-query text.
class EQBCannotShow : public Exception
{
public:
    using Exception::Exception;
};

[[noreturn]] void CannotShow(const QString& Construct)
{
    throw EQBCannotShow(LoadResString(u"The query builder cannot show this statement: "_s) + Construct);
}

// Declared ahead because the calls form a circle: ReadStatement, ReadCore, AddSource and, for a
// sub-query, ReadStatement again.
TQueryModel ReadStatement(const TSelectStmt& Stmt, const TQBColumnLookup& Lookup, bool JoinsFromWhere);

// Judged by the first character, so numbers and strings in single quotes are no names, while the
// three quoted identifier forms are.
bool IsNameToken(const TTok& t)
{
    if (t.Type != ttUnknown || t.Value.isEmpty())
        return false;
    const QChar c = t.Value.front();
    return c.isLetter() || c == u'_' || c == u'"' || c == u'[' || c == u'`';
}

// A plain column reference: name, q.name or db.q.name (or a star after a qualifier).
bool ColumnReference(const QList<TTok>& T, qsizetype From, qsizetype To, QStringList& Parts)
{
    // Names stand at even and dots at odd places: "db.t.a" is five tokens and gives the parts db,
    // t, a. An even count cannot be a reference.
    const qsizetype n = To - From;
    if (n != 1 && n != 3 && n != 5)
        return false;
    Parts.clear();
    for (qsizetype i = From; i < To; ++i) {
        const bool dot = (i - From) % 2 == 1;
        if (dot) {
            if (T[i].Type != ttDot)
                return false;
        } else if (IsNameToken(T[i]) || (i == To - 1 && n > 1 && T[i].Value == u"*"_s)) {
            Parts << (T[i].Value == u"*"_s ? T[i].Value : UnquoteIdentifier(T[i].Value));
        } else {
            return false;
        }
    }
    // These words look like names when they stand alone, and "NULL" would otherwise be looked up
    // as a column. Behind a qualifier they are accepted.
    static const QStringList reserved {u"NULL"_s, u"NOT"_s, u"CASE"_s, u"EXISTS"_s, u"TRUE"_s, u"FALSE"_s,
                                       u"CURRENT_DATE"_s, u"CURRENT_TIME"_s, u"CURRENT_TIMESTAMP"_s};
    return !(n == 1 && reserved.contains(T[From].Upper));
}

// Translates expressions and conditions into rows and links of one part. Part->Sources has to be
// filled before a column is resolved, and references to rows hold only until the next row is
// appended.
struct TReader
{
    TQBPart* Part = nullptr;
    const TQBColumnLookup* Lookup = nullptr;

    // The source a qualifier names (alias first, then [database.]table).
    int FindQualified(const QString& Database, const QString& Qualifier) const
    {
        for (const TQBSource& s : Part->Sources)
            if (Database.isEmpty() && !s.Alias.isEmpty() && SameName(s.Alias, Qualifier))
                return s.Id;
        // AddSource stores "main" as an empty Database, so a reference through main.t has to match
        // a source with none.
        for (const TQBSource& s : Part->Sources)
            if (s.Alias.isEmpty() && SameName(s.Name, Qualifier)
                && (Database.isEmpty() || SameName(Database, s.Database)
                    || (s.Database.isEmpty() && SameName(Database, u"main"_s))))
                return s.Id;
        // Last resort: the real name of a table that has an alias. It comes after the alias pass,
        // so where one source's alias equals another's table name, the alias wins.
        for (const TQBSource& s : Part->Sources)
            if (Database.isEmpty() && SameName(s.Name, Qualifier))
                return s.Id;
        return 0;
    }

    // The first source listing the column wins. It needs the Columns lists, so without a lookup an
    // unqualified name finds no owner and stays free text.
    int FindColumnOwner(const QString& Column) const
    {
        for (const TQBSource& s : Part->Sources)
            for (const QString& c : s.Columns)
                if (SameName(c, Column))
                    return s.Id;
        return 0;
    }

    // Resolves a column reference to (source, column); false when it names none.
    bool Resolve(const QStringList& Ref, int& Source, QString& Column) const
    {
        Column = Ref.last();
        if (Ref.size() == 1)
            Source = Column == u"*"_s ? 0 : FindColumnOwner(Column);
        else
            Source = FindQualified(Ref.size() == 3 ? Ref[0] : QString(), Ref[Ref.size() - 2]);
        if (Source == 0)
            return false;
        // Takes over the spelling from the source's list, so "ID" becomes "Id" if that is how the
        // list has it. A qualified column missing from the list is accepted as written.
        if (Column != u"*"_s)
            if (const TQBSource* s = Part->FindSource(Source))
                for (const QString& c : s->Columns)
                    if (SameName(c, Column))
                        Column = c;
        return true;
    }

    // Fills Row's expression (structured when it is a plain column, with an
    // aggregate taken apart) from Text.
    void SetExpression(TQBRow& Row, const QString& Text) const
    {
        const QString text = Text.trimmed();
        const QList<TTok> t = Tokens(text);
        QString inner = text;
        // The shortest candidate has three tokens: a name and its two parentheses.
        if (t.size() >= 3 && t[1].Type == ttOpenParen && t.last().Type == ttCloseParen) {
            for (const QString& a : QueryAggregates())
                if (SameName(a, t[0].Value)) {
                    // the parentheses must be one pair around the rest
                    int depth = 0;
                    bool closesEarly = false;
                    // "sum(a) + sum(b)" also begins with an aggregate and ends with a parenthesis,
                    // but its depth returns to 0 after the first a. It is therefore kept whole as
                    // an expression.
                    for (qsizetype i = 1; i < t.size(); ++i) {
                        depth += t[i].Type == ttOpenParen ? 1 : t[i].Type == ttCloseParen ? -1 : 0;
                        if (depth == 0 && i != t.size() - 1)
                            closesEarly = true;
                    }
                    if (!closesEarly) {
                        Row.Aggregate = a;
                        // Cut by token positions. For "count(distinct a)" the rest is "distinct
                        // a", which is no column reference and so stays free text under the
                        // aggregate Count.
                        inner = text.mid(t[1].End, t.last().Start - t[1].End).trimmed();
                    }
                    break;
                }
        }
        const QList<TTok> it = Tokens(inner);
        QStringList ref;
        int source = 0;
        QString column;
        if (ColumnReference(it, 0, it.size(), ref) && Resolve(ref, source, column)) {
            Row.Source = source;
            Row.Column = column;
            Row.Expression.clear();
        } else {
            Row.Source = 0;
            Row.Column.clear();
            Row.Expression = inner;
        }
    }

    // Column rows are compared by source and column without regard to case; free text must be
    // equal apart from its white space. Two rows with empty expressions do not match, so empty
    // rows are not merged.
    bool SameExpression(const TQBRow& Row, const TQBRow& Other) const
    {
        if (Row.Aggregate.compare(Other.Aggregate, Qt::CaseInsensitive) != 0)
            return false;
        if (Row.Source != 0 || Other.Source != 0)
            return Row.Source == Other.Source && SameName(Row.Column, Other.Column);
        return !Row.Expression.isEmpty() && Row.Expression.simplified() == Other.Expression.simplified();
    }

    // The row holding that expression, made (not output) when none does.
    TQBRow& RowFor(const QString& Text, bool MustBeFree = false)
    {
        TQBRow probe;
        SetExpression(probe, Text);
        // GROUP BY a marks the row that already outputs a. Only when there is none does a hidden
        // row join the grid, so the column list stays the same.
        if (!MustBeFree)
            for (TQBRow& r : Part->Rows)
                if (SameExpression(r, probe))
                    return r;
        probe.Output = false;
        Part->Rows.append(probe);
        return Part->Rows.last();
    }

    // A column equality between two sources, as a link. Current is the
    // source the join brings in: an outer join's kept side is the other one
    // for LEFT and this one for RIGHT (kept as LEFT from this side).
    bool TakeEquality(const QString& Term, TQBJoinKind Kind, int Current = 0)
    {
        const QList<TTok> t = Tokens(Term);
        qsizetype eq = -1;
        for (qsizetype i = 0; i < t.size(); ++i)
            if (t[i].Type == ttPredicate && (t[i].Value == u"="_s || t[i].Value == u"=="_s)) {
                eq = i;
                break;
            }
        if (eq < 0)
            return false;
        QStringList a, b;
        int sa = 0, sb = 0;
        QString ca, cb;
        // Both sides must be column references from end to end: "a.x = b.y + 1" is refused. The
        // part is not touched until every test has passed, so after a false the caller can still
        // use the term as criteria.
        if (!ColumnReference(t, 0, eq, a) || !ColumnReference(t, eq + 1, t.size(), b))
            return false;
        if (!Resolve(a, sa, ca) || !Resolve(b, sb, cb) || sa == sb || ca == u"*"_s || cb == u"*"_s)
            return false;
        Part->Links.append(OrientedLink({sa, ca, sb, cb, Kind}, Current));
        return true;
    }

    // Brings a link into the form in which LeftSource is the kept side, so a RIGHT join is stored
    // as LEFT. In "a LEFT JOIN b ON b.x = a.y" the current source b stands left and the sides are
    // swapped. In "a RIGHT JOIN b ON a.y = b.x" b is the kept side, so it moves to the left.
    // INNER, CROSS and FULL links keep their order.
    static TQBLink OrientedLink(TQBLink Link, int Current)
    {
        // 0 means the equality came from WHERE, where no join brings in a source.
        if (Current == 0)
            return Link;
        const bool leftIsCurrent = Link.LeftSource == Current;
        const bool swap = (Link.Kind == qjkLeft && leftIsCurrent) || (Link.Kind == qjkRight && !leftIsCurrent);
        if (Link.Kind == qjkRight)
            Link.Kind = qjkLeft;
        if (swap) {
            std::swap(Link.LeftSource, Link.RightSource);
            std::swap(Link.LeftColumn, Link.RightColumn);
        }
        return Link;
    }

    // One WHERE or HAVING term as criteria of a row.
    void TakeCriteria(const QString& Term, TQBCriteriaFor For)
    {
        const QList<TTok> t = Tokens(Term);
        // the longest start that is a column or an aggregate of one, before an operator
        static const QStringList words {u"LIKE"_s, u"GLOB"_s, u"IN"_s, u"BETWEEN"_s, u"IS"_s, u"NOT"_s,
                                        u"MATCH"_s, u"REGEXP"_s};
        // a term with a top-level OR is one condition, not criteria of one column
        int depth = 0;
        // CASE and END count like parentheses, so an OR inside them does not make the whole term
        // an alternative.
        bool hasOr = false;
        for (const TTok& k : t) {
            depth += k.Type == ttOpenParen || k.Upper == u"CASE"_s ? 1 : (k.Type == ttCloseParen || k.Upper == u"END"_s) ? -1 : 0;
            hasOr = hasOr || (depth == 0 && k.Upper == u"OR"_s);
        }
        // Starts at 1 because an operator needs something on its left. Only the first operator
        // found is tried: if the text before it is no column, the term becomes a free condition.
        for (qsizetype op = 1; op < t.size() && !hasOr; ++op) {
            const bool isOperator = t[op].Type == ttPredicate || t[op].Value == u"!"_s || t[op].Value == u"!="_s
                || (t[op].Type == ttUnknown && words.contains(t[op].Upper));
            if (!isOperator)
                continue;
            const QString left = Term.left(t[op].Start).trimmed();
            TQBRow probe;
            SetExpression(probe, left);
            if (probe.Source == 0)
                break;
            // A row has room for one criterion. "a > 1 and a < 5" therefore fills the row of a and
            // adds a hidden second one, and both are joined by AND when written.
            TQBRow* row = nullptr;
            for (TQBRow& r : Part->Rows)
                if (SameExpression(r, probe) && r.Criteria.isEmpty()) {
                    row = &r;
                    break;
                }
            if (!row) {
                probe.Output = false;
                Part->Rows.append(probe);
                row = &Part->Rows.last();
            }
            // The operator is kept in the criteria, where StartsWithOperator finds it again when
            // the condition is written.
            row->Criteria = Term.mid(t[op].Start).trimmed();
            row->CriteriaFor = For;
            return;
        }
        // The whole term goes into a hidden row without an expression, which RowCondition writes
        // back as it stands.
        TQBRow free;
        free.Output = false;
        free.Criteria = Term;
        free.CriteriaFor = For;
        Part->Rows.append(free);
    }
};

// NATURAL is tested first, since "NATURAL LEFT JOIN" would otherwise be judged by another word. A
// comma counts as a cross join, and a plain JOIN falls through to INNER.
TQBJoinKind JoinKindOf(const QString& JoinOp)
{
    const QString op = JoinOp.simplified().toUpper();
    if (op.contains(u"NATURAL"_s))
        CannotShow(u"NATURAL JOIN"_s);
    if (op == u","_s || op.startsWith(u"CROSS"_s))
        return qjkCross;
    if (op.startsWith(u"LEFT"_s))
        return qjkLeft;
    if (op.startsWith(u"RIGHT"_s))
        return qjkRight;
    if (op.startsWith(u"FULL"_s))
        return qjkFull;
    return qjkInner;
}

// Adds one entry of the FROM clause as a source with a new Id. Nothing is appended when a
// construct cannot be shown, as the exception leaves before that.
void AddSource(TQBPart& Part, const TSingleSource* Single, const TQBColumnLookup& Lookup, bool JoinsFromWhere)
{
    TQBSource s;
    s.Id = Part.NextSourceId();
    if (const auto* table = dynamic_cast<const TSingleSourceTable*>(Single)) {
        if (!table->IndexedBy().isEmpty() || table->NotIndexed())
            CannotShow(u"INDEXED BY"_s);
        s.Database = UnquoteIdentifier(table->DatabaseName());
        s.Name = UnquoteIdentifier(table->TableName());
        s.Alias = UnquoteIdentifier(table->TableAlias());
        // Stored as empty so that main.t and t give the same source; the prefix is decided anew
        // when writing.
        if (SameName(s.Database, u"main"_s))
            s.Database.clear();
    } else if (const auto* select = dynamic_cast<const TSingleSourceSelect*>(Single)) {
        if (select->JoinSource())
            CannotShow(u"a join in parentheses"_s);
        if (!select->SelectStmt() || select->SelectAlias().isEmpty())
            CannotShow(u"a sub-query without an alias"_s);
        s.Alias = UnquoteIdentifier(select->SelectAlias());
        const auto* inner = dynamic_cast<const TSelectStmt*>(select->SelectStmt());
        // Only EQBCannotShow is caught, so other errors still reach the caller. The fallback
        // limits the loss to this one sub-query, and the statement around it stays editable.
        try {
            if (!inner)
                CannotShow(u"WITH"_s);
            s.SubModel = TQBSubModel(ReadStatement(*inner, Lookup, JoinsFromWhere));
        } catch (const EQBCannotShow&) {
            // the box shows it and the statement keeps it as written
            s.SubQuery = select->SelectStmt()->Text().trimmed();
        }
    } else if (dynamic_cast<const TSingleSourceJoin*>(Single)) {
        CannotShow(u"a join in parentheses"_s);
    } else {
        CannotShow(u"a table-valued function"_s);
    }
    // Called with the finished source, so the lookup can tell a table from a sub-query. An empty
    // function leaves Columns empty.
    if (Lookup)
        s.Columns = Lookup(s);
    // Sets the boxes side by side: x is 20, 240, 460 for the first three.
    s.Position = QPoint(20 + 220 * int(Part.Sources.size()), 20);
    Part.Sources.append(s);
}

// Fills a part in a fixed order: sources, select list, join conditions, WHERE, GROUP BY, HAVING.
// Later steps look for rows made by earlier ones, so criteria and grouping land on the output row
// of their column where one exists.
void ReadCore(TQBPart& Part, const TSelectCore& Core, const TQBColumnLookup& Lookup, bool JoinsFromWhere)
{
    if (!Core.Values().IsEmpty())
        CannotShow(u"VALUES"_s);
    if (!Core.WindowDefns().IsEmpty())
        CannotShow(u"WINDOW"_s);
    Part.Distinct = Core.Distinct();
    TReader reader {&Part, &Lookup};
    struct TOnTerm
    {
        QString Term;
        TQBJoinKind Kind;
        int Current;
    };
    // ON terms wait here until the select list has been read; one that turns into criteria can
    // then use the output row of its column.
    QList<TOnTerm> onTerms;
    if (const TJoinSource* from = Core.JoinSource()) {
        AddSource(Part, from->SingleSource(), Lookup, JoinsFromWhere);
        for (const auto& join : from->Joins()) {
            const TQBJoinKind kind = JoinKindOf(join->JoinOp());
            const int previous = Part.Sources.last().Id;
            AddSource(Part, join->SingleSource(), Lookup, JoinsFromWhere);
            const int current = Part.Sources.last().Id;
            const TJoinConstraint* c = join->JoinConstraint();
            // Only a comma or CROSS JOIN may do without a condition.
            if (!c) {
                if (kind != qjkCross)
                    CannotShow(u"a join without a condition"_s);
                continue;
            }
            if (c->Kind().compare(u"ON"_s, Qt::CaseInsensitive) == 0) {
                if (c->Expr())
                    for (const QString& term : SplitConjunction(c->Expr()->Text()))
                        onTerms.append({term, kind, current});
            } else {
                // USING names a column once for both sides. The other side is the first earlier
                // source that lists it, or else the source just before: "a JOIN b USING (id)"
                // gives the link a.id = b.id.
                for (const QString& raw : c->Columns()) {
                    const QString column = UnquoteIdentifier(raw);
                    int left = previous;
                    for (const TQBSource& s : Part.Sources)
                        if (s.Id != current && s.Columns.contains(column, Qt::CaseInsensitive)) {
                            left = s.Id;
                            break;
                        }
                    Part.Links.append(TReader::OrientedLink({left, column, current, column, kind}, current));
                }
            }
        }
    }
    // the select list
    for (const auto& column : Core.Columns()) {
        TQBRow row;
        // "t.*" becomes a row with a source and the column "*". A bare "*" belongs to no source
        // and is kept as free text, the form QueryRowExpression returns for source 0.
        if (column->All() || !column->Expr()) {
            row.Column = u"*"_s;
            if (!column->TableName().isEmpty()) {
                row.Source = reader.FindQualified(UnquoteIdentifier(column->DatabaseName()),
                                                  UnquoteIdentifier(column->TableName()));
                if (row.Source == 0)
                    CannotShow(u"a star of an unknown table"_s);
            } else {
                row.Column.clear();
                row.Expression = u"*"_s;
            }
        } else {
            reader.SetExpression(row, column->Expr()->Text());
        }
        row.Alias = UnquoteIdentifier(column->ColumnAlias());
        Part.Rows.append(row);
    }
    for (const TOnTerm& on : onTerms)
        if (!reader.TakeEquality(on.Term, on.Kind, on.Current)) {
            // A condition of an inner join may move to WHERE without changing the result. For "a
            // LEFT JOIN b ON a.id = b.id AND b.x = 1" the move would lose the rows of a without a
            // match, so the statement is refused.
            if (on.Kind != qjkInner && on.Kind != qjkCross)
                CannotShow(u"an outer join condition other than column equalities"_s);
            reader.TakeCriteria(on.Term, qcfValues);
        }
    // With JoinsFromWhere set, "a.id = b.id" between two sources becomes an inner link; the other
    // terms, or every term without it, become criteria.
    if (const TExpr* where = Core.Where())
        for (const QString& term : SplitConjunction(where->Text()))
            if (!JoinsFromWhere || !reader.TakeEquality(term, qjkInner))
                reader.TakeCriteria(term, qcfValues);
    // Numbers start at 1, as Ordered puts rows numbered 0 behind the others.
    int group = 0;
    for (const auto& term : Core.GroupByTerms()) {
        TQBRow& r = reader.RowFor(term->Text());
        r.Grouping = true;
        r.GroupOrder = ++group;
    }
    if (const TExpr* having = Core.Having())
        for (const QString& term : SplitConjunction(having->Text()))
            reader.TakeCriteria(term, qcfGroupValues);
}

// Turns the ordering terms into sort marks on rows of the first part, the same rows OrderBy reads
// when writing. A term is looked up as a column number, then as an alias, then as an expression.
void ReadOrderBy(TQueryModel& Model, const TSelectStmt& Stmt, const TQBColumnLookup& Lookup)
{
    TQBPart& first = Model.Parts.first();
    TReader reader {&first, &Lookup};
    int order = 0;
    for (const auto& term : Stmt.OrderingTerms()) {
        if (!term->Collate().isEmpty() || !term->NullsOrder().isEmpty())
            CannotShow(u"ORDER BY with COLLATE or NULLS"_s);
        const QString text = term->Expr() ? term->Expr()->Text().trimmed() : QString();
        TQBRow* row = nullptr;
        bool isNumber = false;
        // "ORDER BY 2" means the second output row; hidden rows are not counted. A number that
        // matches no output row is refused.
        const int position = text.toInt(&isNumber);
        if (isNumber) {
            int n = 0;
            for (TQBRow& r : first.Rows)
                if (r.Output && ++n == position)
                    row = &r;
            if (!row)
                CannotShow(u"ORDER BY a column number out of range"_s);
        } else {
            for (TQBRow& r : first.Rows)
                if (!r.Alias.isEmpty() && SameName(r.Alias, UnquoteIdentifier(text)))
                    row = &r;
            // In a compound a bare column name must hit an output row of the first part: OrderBy
            // skips hidden rows there, and the sorting would be lost.
            if (!row && Model.Parts.size() > 1)
                for (TQBRow& r : first.Rows)
                    if (r.Output && r.Source != 0 && SameName(r.Column, UnquoteIdentifier(text)))
                        row = &r;
            // May append a hidden row, which lets a simple SELECT sort by something it does not
            // show.
            if (!row)
                row = &reader.RowFor(text);
        }
        row->SortType = term->OrderDir().compare(u"DESC"_s, Qt::CaseInsensitive) == 0 ? qstDescending : qstAscending;
        row->SortOrder = ++order;
    }
}

} // namespace

// Cuts a condition at its top-level ANDs: "a between 1 and 5 and b = 2" gives "a between 1 and 5"
// and "b = 2". The pieces are taken from the text itself, so spelling and quotes survive. A
// condition without such an AND comes back as one piece, an empty one as an empty list.
QStringList SplitConjunction(const QString& Condition)
{
    const QList<TTok> t = Tokens(Condition);
    QStringList parts;
    int depth = 0, between = 0, start = 0;
    for (const TTok& k : t) {
        // CASE opens a level like a parenthesis, as its WHEN conditions may contain ANDs of their
        // own. END closes one only when a level is open, so the depth cannot fall below 0 through
        // a column of that name.
        if (k.Type == ttOpenParen || k.Upper == u"CASE"_s) {
            ++depth;
        } else if (k.Type == ttCloseParen || (k.Upper == u"END"_s && depth > 0)) {
            --depth;
        } else if (depth == 0 && k.Upper == u"BETWEEN"_s) {
            ++between;
        } else if (depth == 0 && k.Upper == u"AND"_s) {
            // The first AND after a BETWEEN belongs to its range and uses up one count; the next
            // one separates terms.
            if (between > 0) {
                --between;
                continue;
            }
            parts << Condition.mid(start, k.Start - start).trimmed();
            start = k.End;
        }
    }
    const QString last = Condition.mid(start).trimmed();
    if (!last.isEmpty())
        parts << last;
    return parts;
}

namespace {

TQueryModel ReadStatement(const TSelectStmt& Stmt, const TQBColumnLookup& Columns, bool JoinsFromWhere)
{
    TQueryModel model;
    model.Parts.clear();
    model.Parts.append(TQBPart());
    ReadCore(model.Parts.last(), *Stmt.SelectCore(), Columns, JoinsFromWhere);
    for (const auto& c : Stmt.CompoundSelectCores()) {
        TQBPart part;
        // Reduced to single spaces and upper case, so "union   all" is stored as "UNION ALL".
        part.Operator = c->CompoundOperator().simplified().toUpper();
        ReadCore(part, *c->SelectCore(), Columns, JoinsFromWhere);
        model.Parts.append(part);
    }
    // Comes after the parts, since the terms refer to rows of the first one, and a compound is
    // recognised by the number of parts.
    ReadOrderBy(model, Stmt, Columns);
    const QString first = Stmt.LimitExpr() ? Stmt.LimitExpr()->Text().trimmed() : QString();
    const QString second = Stmt.OffsetExpr() ? Stmt.OffsetExpr()->Text().trimmed() : QString();
    // "LIMIT a, b" skips a rows and takes b
    if (Stmt.Offset().trimmed() == u","_s) {
        // "LIMIT 5, 10" is stored as limit 10 and offset 5, and is written back as "LIMIT 10
        // OFFSET 5".
        model.Limit = second;
        model.Offset = first;
    } else {
        model.Limit = first;
        model.Offset = second;
    }
    return model;
}

} // namespace

// Text that does not parse raises Exception with the parser's listing. Valid SQL outside the model
// raises EQBCannotShow, which derives from Exception, so one handler covers both. Columns may be
// an empty function; unqualified column names then stay free text.
TQueryModel ReadQuerySQL(const QString& SQL, const TQBColumnLookup& Columns, bool JoinsFromWhere)
{
    TSQLiteParser parser;
    parser.SetSQL(SQL);
    if (!parser.GetSuccessful())
        throw Exception(parser.GetErrorMessage());
    if (parser.GetSQLList().Count() != 1)
        CannotShow(u"more than one statement"_s);
    const auto* stmt = dynamic_cast<const TSelectStmt*>(parser.GetSQLList()[0]);
    if (!stmt) {
        if (parser.GetSQLCommand() == scWith)
            CannotShow(u"WITH"_s);
        CannotShow(u"a statement other than SELECT"_s);
    }
    return ReadStatement(*stmt, Columns, JoinsFromWhere);
}

// ---------------------------------------------------------------- layout text

namespace {

const QString kLayoutRoot = u"QueryBuilderLayout"_s;
// QueryModelFromXml accepts this number alone, so raising it makes layouts saved before
// unreadable.
constexpr int kLayoutVersion = 1;

QString KindName(TQBJoinKind Kind)
{
    return QueryJoinKindName(Kind).toLower();
}

// Compares exactly: "left" is accepted, "LEFT" raises the exception.
TQBJoinKind KindFromName(const QString& Name)
{
    for (TQBJoinKind k : {qjkInner, qjkLeft, qjkRight, qjkFull, qjkCross})
        if (KindName(k) == Name)
            return k;
    throw Exception(LoadResString(u"The layout cannot be read: "_s) + u"join kind "_s + Name);
}

QString Flag(bool Value)
{
    return Value ? u"1"_s : u"0"_s;
}

} // namespace

namespace {

// The query's LIMIT and OFFSET and its parts; a sub-query's query as a Query element inside its source.
void WriteQueryBody(QXmlStreamWriter& w, const TQueryModel& Model)
{
    // The caller must just have opened the element, because attributes can only be written before
    // its first child.
    w.writeAttribute(u"limit"_s, Model.Limit);
    w.writeAttribute(u"offset"_s, Model.Offset);
    for (const TQBPart& p : Model.Parts) {
        w.writeStartElement(u"Part"_s);
        w.writeAttribute(u"operator"_s, p.Operator);
        w.writeAttribute(u"distinct"_s, Flag(p.Distinct));
        // Sources go before links and rows: the reader checks the Ids of both against the sources
        // it has already read.
        for (const TQBSource& s : p.Sources) {
            w.writeStartElement(u"Source"_s);
            w.writeAttribute(u"id"_s, QString::number(s.Id));
            w.writeAttribute(u"database"_s, s.Database);
            w.writeAttribute(u"name"_s, s.Name);
            w.writeAttribute(u"alias"_s, s.Alias);
            w.writeAttribute(u"view"_s, Flag(s.IsView));
            w.writeAttribute(u"x"_s, QString::number(s.Position.x()));
            w.writeAttribute(u"y"_s, QString::number(s.Position.y()));
            // A sub-query is stored either as a nested query or as text; the model takes
            // precedence, as in SubQuerySQL.
            if (s.SubModel) {
                w.writeStartElement(u"Query"_s);
                WriteQueryBody(w, *s.SubModel);
                w.writeEndElement();
            } else if (!s.SubQuery.isEmpty()) {
                w.writeTextElement(u"SubQuery"_s, s.SubQuery);
            }
            for (const QString& c : s.Columns) {
                w.writeStartElement(u"Column"_s);
                w.writeAttribute(u"name"_s, c);
                w.writeEndElement();
            }
            w.writeEndElement();
        }
        for (const TQBLink& l : p.Links) {
            w.writeStartElement(u"Link"_s);
            w.writeAttribute(u"left"_s, QString::number(l.LeftSource));
            w.writeAttribute(u"leftColumn"_s, l.LeftColumn);
            w.writeAttribute(u"right"_s, QString::number(l.RightSource));
            w.writeAttribute(u"rightColumn"_s, l.RightColumn);
            w.writeAttribute(u"kind"_s, KindName(l.Kind));
            w.writeEndElement();
        }
        for (const TQBRow& r : p.Rows) {
            w.writeStartElement(u"Row"_s);
            w.writeAttribute(u"output"_s, Flag(r.Output));
            w.writeAttribute(u"source"_s, QString::number(r.Source));
            w.writeAttribute(u"column"_s, r.Column);
            w.writeAttribute(u"expression"_s, r.Expression);
            w.writeAttribute(u"aggregate"_s, r.Aggregate);
            w.writeAttribute(u"alias"_s, r.Alias);
            // Stored as the number of the enum value, as is criteriaFor, so reordering either enum
            // would change the meaning of saved layouts.
            w.writeAttribute(u"sortType"_s, QString::number(int(r.SortType)));
            w.writeAttribute(u"sortOrder"_s, QString::number(r.SortOrder));
            w.writeAttribute(u"grouping"_s, Flag(r.Grouping));
            w.writeAttribute(u"groupOrder"_s, QString::number(r.GroupOrder));
            w.writeAttribute(u"criteriaFor"_s, QString::number(int(r.CriteriaFor)));
            w.writeAttribute(u"criteria"_s, r.Criteria);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
}

} // namespace

QString QueryModelToXml(const TQueryModel& Model)
{
    QString text;
    QXmlStreamWriter w(&text);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(kLayoutRoot);
    w.writeAttribute(u"version"_s, QString::number(kLayoutVersion));
    WriteQueryBody(w, Model);
    w.writeEndElement();
    w.writeEndDocument();
    return text;
}

namespace {

[[noreturn]] void Unreadable(const QString& Reason)
{
    throw Exception(LoadResString(u"The layout cannot be read: "_s) + Reason);
}

// A missing attribute fails like a malformed one, because an empty text is no number. Min and Max
// are both allowed values.
int Number(const QXmlStreamAttributes& A, const QString& Name, int Min, int Max)
{
    bool ok = false;
    const int n = A.value(Name).toInt(&ok);
    if (!ok || n < Min || n > Max)
        Unreadable(u"attribute "_s + Name);
    return n;
}

} // namespace

namespace {

// Deeper sub-queries than this are no layout the builder wrote.
constexpr int kMaxSubQueryDepth = 64;

// The attributes and parts of a query element, up to its end; Model's parts are replaced.
void ReadQueryBody(QXmlStreamReader& r, TQueryModel& Model, int Depth)
{
    // The outermost query has depth 0, so 64 nested levels are read and the next one is refused.
    // This bounds the recursion whatever the text contains.
    if (Depth > kMaxSubQueryDepth)
        Unreadable(u"sub-queries nested too deep"_s);
    Model.Parts.clear();
    // Read before the loop, which moves the reader on to the child elements and their attributes.
    Model.Limit = r.attributes().value(u"limit"_s).toString();
    Model.Offset = r.attributes().value(u"offset"_s).toString();
    // Returns false at the end of the current element, but also on malformed XML; the hasError
    // test after the loop tells the two apart.
    while (r.readNextStartElement()) {
        if (r.name() != u"Part"_s)
            Unreadable(u"element "_s + r.name().toString());
        TQBPart part;
        part.Operator = r.attributes().value(u"operator"_s).toString();
        part.Distinct = r.attributes().value(u"distinct"_s) == u"1"_s;
        while (r.readNextStartElement()) {
            const QXmlStreamAttributes a = r.attributes();
            if (r.name() == u"Source"_s) {
                TQBSource s;
                s.Id = Number(a, u"id"_s, 1, INT_MAX);
                s.Database = a.value(u"database"_s).toString();
                s.Name = a.value(u"name"_s).toString();
                s.Alias = a.value(u"alias"_s).toString();
                s.IsView = a.value(u"view"_s) == u"1"_s;
                s.Position = QPoint(Number(a, u"x"_s, -1000000, 1000000), Number(a, u"y"_s, -1000000, 1000000));
                while (r.readNextStartElement()) {
                    if (r.name() == u"SubQuery"_s) {
                        s.SubQuery = r.readElementText();
                    } else if (r.name() == u"Query"_s) {
                        TQueryModel inner;
                        ReadQueryBody(r, inner, Depth + 1);
                        s.SubModel = TQBSubModel(inner);
                    } else if (r.name() == u"Column"_s) {
                        s.Columns << r.attributes().value(u"name"_s).toString();
                        // Moves past the end of Column. Without it the next readNextStartElement
                        // would stop at that end and the loop would leave the source too early.
                        r.skipCurrentElement();
                    } else {
                        Unreadable(u"element "_s + r.name().toString());
                    }
                }
                // Links and rows find a source by its Id, so a second one with the same Id could
                // not be reached.
                if (part.FindSource(s.Id))
                    Unreadable(u"source "_s + QString::number(s.Id) + u" twice"_s);
                // The alias is the only name a sub-query has, and SourceText writes it after AS.
                if (s.IsSubQuery() && s.Alias.isEmpty())
                    Unreadable(u"a sub-query without an alias"_s);
                part.Sources.append(s);
            } else if (r.name() == u"Link"_s) {
                TQBLink l;
                l.LeftSource = Number(a, u"left"_s, 1, INT_MAX);
                l.LeftColumn = a.value(u"leftColumn"_s).toString();
                l.RightSource = Number(a, u"right"_s, 1, INT_MAX);
                l.RightColumn = a.value(u"rightColumn"_s).toString();
                l.Kind = KindFromName(a.value(u"kind"_s).toString());
                // Only sources read so far count, so a link must stand behind both of its sources
                // in the text.
                if (!part.FindSource(l.LeftSource) || !part.FindSource(l.RightSource))
                    Unreadable(u"a link to a missing source"_s);
                part.Links.append(l);
                r.skipCurrentElement();
            } else if (r.name() == u"Row"_s) {
                TQBRow row;
                row.Output = a.value(u"output"_s) == u"1"_s;
                row.Source = Number(a, u"source"_s, 0, INT_MAX);
                if (row.Source != 0 && !part.FindSource(row.Source))
                    Unreadable(u"a row of a missing source"_s);
                row.Column = a.value(u"column"_s).toString();
                row.Expression = a.value(u"expression"_s).toString();
                row.Aggregate = a.value(u"aggregate"_s).toString();
                row.Alias = a.value(u"alias"_s).toString();
                // The range test comes before the cast, so a number outside the enum is not turned
                // into a value.
                row.SortType = TQBSortType(Number(a, u"sortType"_s, qstNone, qstDescending));
                row.SortOrder = Number(a, u"sortOrder"_s, 0, INT_MAX);
                row.Grouping = a.value(u"grouping"_s) == u"1"_s;
                row.GroupOrder = Number(a, u"groupOrder"_s, 0, INT_MAX);
                row.CriteriaFor = TQBCriteriaFor(Number(a, u"criteriaFor"_s, qcfValues, qcfGroupValues));
                row.Criteria = a.value(u"criteria"_s).toString();
                part.Rows.append(row);
                r.skipCurrentElement();
            } else {
                Unreadable(u"element "_s + r.name().toString());
            }
        }
        Model.Parts.append(part);
    }
    if (r.hasError())
        Unreadable(r.errorString() + u" (line "_s + QString::number(r.lineNumber()) + u')');
    // Leaves at least one part, because code such as OrderBy takes Parts.first().
    if (Model.Parts.isEmpty())
        Model.Parts.append(TQBPart());
}

} // namespace

TQueryModel QueryModelFromXml(const QString& Xml)
{
    TQueryModel model;
    // Blank text is no error: it gives a default model, as for a query without a saved layout.
    if (Xml.trimmed().isEmpty())
        return model;
    QXmlStreamReader r(Xml);
    if (!r.readNextStartElement() || r.name() != kLayoutRoot)
        Unreadable(u"not a query builder layout"_s);
    const QXmlStreamAttributes root = r.attributes();
    // A missing version reads as 0 and is refused as well.
    if (root.value(u"version"_s).toInt() != kLayoutVersion)
        Unreadable(u"version "_s + root.value(u"version"_s).toString());
    ReadQueryBody(r, model, 0);
    if (r.hasError())
        Unreadable(r.errorString() + u" (line "_s + QString::number(r.lineNumber()) + u')');
    return model;
}
