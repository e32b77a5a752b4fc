/*
 * Explains each statement of an SQL text with SQLite's "explain query plan" and turns the rows
 * into trees, findings and index suggestions. Build splits the text and tracks line numbers; for
 * each statement BuildTree links the rows, and ParseDetail classifies each node from its detail
 * text. ResolveAliases must run before CollectFindings, because the findings and SuggestIndexSQL
 * use the table name and not the alias. A failure is kept on its own statement, so the others
 * still get their plans. GetText lays the whole result out as lines.
 */
#include "Korvane.QueryPlan.h"

#include "Korvane.CompletionContext.h"
#include "Korvane.Tools.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.RecordSet.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.SQLite3.TinyParser.h"
#include "Zel.System.Application.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QHash>

using namespace Qt::StringLiterals;

namespace {

// The notes are functions, so their text is loaded at each call and not during static
// initialisation, when the resources may not be ready.
QString TemporaryIndexNote() { return LoadResString(u"temporary index"_s); }
QString CoveringIndexNote() { return LoadResString(u"covering index"_s); }
QString RunsOncePerRowNote() { return LoadResString(u"runs once per row"_s); }
QString TemporaryBTreeNote() { return LoadResString(u"temporary b-tree"_s); }

// A letter A-Z or a-z or "_" first, then letters, digits, "_" and "$".
bool IsPlainIdentifier(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        const bool further = (c >= u'0' && c <= u'9') || c == u'$';
        if (!letter && (i == 0 || !further))
            return false;
    }
    return true;
}

// Comments and semicolons alone are no statement: SQLite would answer
// "incomplete input" to the explain of one.
bool HoldsStatement(const QString& text)
{
    TTokenizer tokens;
    tokens.SetText(text);
    for (int i = 0; i < tokens.TokenCount(); ++i)
        if (tokens.Tokens(i)->FTokenType != ttSemicolon)
            return true;
    return false;
}

// An explain's error quotes the explain's text and counts its positions in
// it ("column 29" for the statement's tenth); the statement prepared alone
// fails with the error as the user wrote it.
QString ExplainErrorMessage(TDLSQLiteDatabase& db, const QString& statement, std::exception_ptr failure)
{
    try {
        db.CheckValidSQL(statement);
    } catch (const std::exception&) {
        return ExceptionMessage(std::current_exception());
    }
    // The statement passed the check on its own, so the failure belongs to the explain or to the
    // work on its rows, and its own message is the one to show.
    return ExceptionMessage(failure);
}

bool IsPragma(const QString& statement)
{
    TTokenizer tokens;
    tokens.SetText(statement);
    return tokens.TokenCount() > 0 && tokens.Tokens(0)->FTokenType == ttUnknown
        && tokens.Tokens(0)->FValue.compare(u"PRAGMA"_s, Qt::CaseInsensitive) == 0;
}

// Links the flat rows into trees by their parent numbers. A row becomes a root when no earlier row
// has its parent's id, as with parent 0 for the top level. Columns are found by name, else by
// position: first, second and last.
void BuildTree(TQueryPlanStatement& statement, const IRecordSet& rows)
{
    const QStringList& names = rows.GetNames();
    const int count = int(names.size());
    if (count == 0)
        return;
    const auto column = [&](const QString& name, int fallback) {
        for (int i = 0; i < count; ++i)
            if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return fallback;
    };
    const int idColumn = column(u"id"_s, 0);
    const int parentColumn = column(u"parent"_s, 1);
    const int detailColumn = column(u"detail"_s, count - 1);
    if (idColumn >= count || parentColumn >= count)
        return;
    QHash<int, TQueryPlanNode*> byID;
    for (int row = 0; row < rows.GetRecordCount(); ++row) {
        auto node = std::make_unique<TQueryPlanNode>(rows.GetValue(row, idColumn).toInt(),
            rows.GetValue(row, parentColumn).toInt(), rows.GetValue(row, detailColumn));
        node->ParseDetail();
        // The plain pointer is taken before the node is moved into its owner. It stays valid
        // because moving a unique_ptr, or growing the vector that holds it, does not move the node
        // itself.
        TQueryPlanNode* placed = node.get();
        if (TQueryPlanNode* parent = byID.value(node->ParentID))
            parent->Children.push_back(std::move(node));
        else
            statement.Roots.push_back(std::move(node));
        // Entered only after the parent lookup, so a row that names itself as parent becomes a
        // root and not its own child. If an id repeats, later children go to the latest row.
        byID.insert(placed->ID, placed);
    }
}

// SQLite names a table by the alias the statement gives it ("SCAN c" for
// "customer c"); the findings and the index suggestion need the table.
void ResolveAliases(TQueryPlanNode& node, const TSQLTokenItemArray& tokens)
{
    QString table, schema;
    // When no alias matches, TableName keeps the value ParseDetail gave it, the name as the plan
    // shows it.
    if (!node.ObjectName.isEmpty() && FindAliasTable(tokens, node.ObjectName, table, schema))
        node.TableName = UnquoteIdentifier(table);
    for (const auto& child : node.Children)
        ResolveAliases(*child, tokens);
}

// Leaves out scans that read no table directly, such as "(subquery-2)" or "CONSTANT ROW". The note
// is compared as displayed text, so ParseDetail must take it from the same QueryPlanFullScanNote.
bool IsReportableFullScan(const TQueryPlanNode& node)
{
    if (node.Kind != pnkScan || node.Note != QueryPlanFullScanNote() || node.ObjectName.isEmpty()
        || node.ObjectName.startsWith(u'('))
        return false;
    const QString upper = node.ObjectName.toUpper();
    return !upper.startsWith(u"SUBQUERY"_s) && !upper.startsWith(u"CONSTANT"_s)
        && !upper.contains(u"VIRTUAL TABLE"_s);
}

// One finding per kind and text: if two statements scan the same table in full, the finding
// appears once, with the line and SQL of the first.
void AddFinding(TQueryPlan& plan, TQueryPlanFindingKind kind, const QString& text, const QString& sql, int line)
{
    for (const auto& f : plan.Findings)
        if (f->Kind == kind && f->Text == text)
            return;
    plan.Findings.push_back(std::make_unique<TQueryPlanFinding>(kind, text, sql, line));
}

void CollectFindings(TQueryPlan& plan, TDLSQLiteDatabase* db, const TQueryPlanNode& node, int line)
{
    switch (node.Kind) {
    case pnkAutomaticIndex: {
        const QString sql = TQueryPlanBuilder::SuggestIndexSQL(db, node.TableName, node.Detail);
        // A suggestion exists only for a table name that is a plain identifier, so this text shows
        // the name bare; the other one puts it in quotes, since it may hold spaces or other
        // characters.
        if (!sql.isEmpty())
            AddFinding(plan, pfkAutomaticIndex,
                LoadResString(u"SQLite built a temporary index on %s for this query, thrown away when the query "
                              "ends and rebuilt on every run."_s, {node.TableName}), sql, line);
        else
            AddFinding(plan, pfkAutomaticIndex,
                LoadResString(u"SQLite built a temporary index on \"%s\" for this query, thrown away when the "
                              "query ends and rebuilt on every run."_s, {node.TableName}), QString(), line);
        break;
    }
    case pnkTempBTree:
        AddFinding(plan, pfkTempBTree,
            LoadResString(u"The result is sorted in a temporary b-tree (%s). An index on those columns would let "
                          "SQLite read them in order."_s, {node.Note}), QString(), line);
        break;
    case pnkSubquery:
        // ParseDetail gives a subquery a note only when it is correlated, so the note serves as
        // the test.
        if (!node.Note.isEmpty())
            AddFinding(plan, pfkCorrelatedSubquery,
                LoadResString(u"A correlated subquery runs once for every row of the outer query."_s), QString(),
                line);
        break;
    case pnkScan:
        if (IsReportableFullScan(node))
            AddFinding(plan, pfkFullScan,
                LoadResString(u"Full scan of \"%s\" -- every row is read. The right plan for a small table, or one "
                              "the query does not filter."_s, {node.TableName}), QString(), line);
        break;
    default:
        break;
    }
    for (const auto& child : node.Children)
        CollectFindings(plan, db, *child, line);
}

void AppendNodeText(const TQueryPlanNode& node, int depth, QStringList& lines)
{
    lines.append(QString(depth * 2, u' ') + node.Detail);
    for (const auto& child : node.Children)
        AppendNodeText(*child, depth + 1, lines);
}

} // namespace

QString QueryPlanFullScanNote()
{
    return LoadResString(u"full scan"_s);
}

// For "SEARCH t USING INDEX idx_a (a=?)" the object is "t", the part after USING is "INDEX idx_a
// (a=?)", and cutting that at the parenthesis leaves the index name "idx_a". An automatic index
// has no name before its parenthesis, so IndexName stays empty. The order of the branches matters:
// SCAN and SEARCH come first, so "SCAN SUBQUERY 1" counts as a scan and not as a subquery.
void TQueryPlanNode::ParseDetail()
{
    const QString detail = Detail.trimmed();
    const QString upper = detail.toUpper();
    const bool scan = upper.startsWith(u"SCAN "_s);
    if (scan || upper.startsWith(u"SEARCH "_s)) {
        Kind = scan ? pnkScan : pnkSearch;
        const QString rest = detail.mid(scan ? 5 : 7).trimmed();
        const QString upperRest = rest.toUpper();
        QString usingPart;
        QString objectPart = rest;
        const qsizetype usingAt = upperRest.indexOf(u" USING "_s);
        if (usingAt >= 0) {
            usingPart = rest.mid(usingAt + 7);
            objectPart = rest.left(usingAt);
        } else if (const qsizetype vt = upperRest.indexOf(u" VIRTUAL TABLE INDEX "_s); vt >= 0) {
            objectPart = rest.left(vt);
        }
        ObjectName = objectPart.trimmed();
        TableName = ObjectName;
        const QString upperUsing = usingPart.toUpper();
        // Tested before the scan branch, so a temporary index replaces the kind set above
        // whichever of the two words the detail began with.
        if (upperUsing.contains(u"AUTOMATIC"_s)) {
            Kind = pnkAutomaticIndex;
            Note = TemporaryIndexNote();
        } else if (scan) {
            if (usingPart.isEmpty())
                Note = QueryPlanFullScanNote();
            else if (upperUsing.contains(u"COVERING INDEX"_s))
                Note = CoveringIndexNote();
        }
        if (const qsizetype p = upperUsing.indexOf(u"INDEX "_s); p >= 0) {
            QString name = usingPart.mid(p + 6).trimmed();
            if (const qsizetype paren = name.indexOf(u'('); paren >= 0)
                name = name.left(paren);
            IndexName = name.trimmed();
        }
    } else if (upper.startsWith(u"USE TEMP B-TREE FOR"_s)) {
        Kind = pnkTempBTree;
        // The prefix is 19 characters long, so "USE TEMP B-TREE FOR ORDER BY" leaves "ORDER BY",
        // which the finding shows in parentheses.
        Note = detail.mid(19).trimmed();
    } else if (upper.contains(u"SUBQUERY"_s)) {
        Kind = pnkSubquery;
        if (upper.startsWith(u"CORRELATED"_s))
            Note = RunsOncePerRowNote();
    } else if (upper.startsWith(u"MATERIALIZE"_s) || upper.startsWith(u"CO-ROUTINE"_s)) {
        Kind = pnkMaterialize;
    } else if (upper.startsWith(u"COMPOUND QUERY"_s) || upper.startsWith(u"UNION"_s) || upper.startsWith(u"EXCEPT"_s)
               || upper.startsWith(u"INTERSECT"_s)) {
        Kind = pnkCompound;
        if (upper.contains(u"TEMP B-TREE"_s))
            Note = TemporaryBTreeNote();
    } else {
        Kind = pnkOther;
    }
}

QString TQueryPlanStatement::Caption() const
{
    const QString text = SQL.trimmed();
    const qsizetype lf = text.indexOf(u'\n');
    if (lf < 0)
        return text;
    QString first = text.left(lf);
    // Drops the carriage return of a CRLF line end along with other trailing blanks: "select
    // 1\r\nfrom t" becomes "select 1 ...".
    while (!first.isEmpty() && first.back().isSpace())
        first.chop(1);
    return first + u" ..."_s;
}

TQueryPlan::~TQueryPlan()
{
    Findings.clear();
    Statements.clear();
}

bool TQueryPlan::HasPlan() const
{
    for (const auto& s : Statements)
        if (!s->Roots.empty())
            return true;
    return false;
}

QString TQueryPlan::ErrorMessage() const
{
    for (const auto& s : Statements)
        if (!s->ErrorMessage.isEmpty())
            return s->ErrorMessage;
    return QString();
}

// Appends to Lines without clearing it. Captions and the blank lines between statements appear
// only when there is more than one statement.
void TQueryPlan::GetText(QStringList& Lines) const
{
    const bool several = Statements.size() > 1;
    for (std::size_t i = 0; i < Statements.size(); ++i) {
        const TQueryPlanStatement& s = *Statements[i];
        if (several) {
            if (i > 0)
                Lines.append(QString());
            Lines.append(s.Caption());
        }
        // A failure after BuildTree can leave a statement with both roots and an error; the error
        // is then shown in place of the tree.
        if (!s.ErrorMessage.isEmpty())
            Lines.append(s.ErrorMessage);
        else
            for (const auto& root : s.Roots)
                AppendNodeText(*root, 0, Lines);
    }
    if (Findings.empty())
        return;
    Lines.append(QString());
    Lines.append(LoadResString(u"Findings:"_s));
    for (const auto& f : Findings) {
        Lines.append(u"- "_s + f->Text);
        if (!f->SQL.isEmpty())
            Lines.append(u"  "_s + f->SQL);
    }
}

std::unique_ptr<TQueryPlan> TQueryPlanBuilder::Build(TDLSQLiteDatabase* Database, const QString& SQL, int FirstLine)
{
    auto plan = std::make_unique<TQueryPlan>();
    QStringList texts;
    SplitSQLStatements(SQL, texts);
    int line = FirstLine;
    for (const QString& text : std::as_const(texts)) {
        qsizetype lead = 0;
        int leadingBreaks = 0;
        while (lead < text.size() && IsBlankChar(text.at(lead))) {
            if (text.at(lead) == u'\n')
                ++leadingBreaks;
            ++lead;
        }
        line += leadingBreaks;
        if (HoldsStatement(text)) {
            plan->Statements.push_back(std::make_unique<TQueryPlanStatement>(text, line));
            TQueryPlanStatement& statement = *plan->Statements.back();
            if (!IsPragma(text)) {
                try {
                    // The explain does not run the statement, so one that needs a table created
                    // earlier in the same text fails here unless that table already exists.
                    const IRecordSetPtr rows = Database->GetRecordSet(u"explain query plan "_s + text);
                    BuildTree(statement, *rows);
                    const TSQLTokenItemArray tokens = GetSQLTokens(text);
                    for (const auto& root : statement.Roots) {
                        ResolveAliases(*root, tokens);
                        CollectFindings(*plan, Database, *root, statement.Line);
                    }
                } catch (const std::exception&) {
                    // The leading blanks are cut off so that positions in the message count from
                    // the first character of the statement.
                    statement.ErrorMessage = ExplainErrorMessage(*Database, text.mid(lead), std::current_exception());
                }
            }
        }
        line += int(text.count(u'\n')) - leadingBreaks;
    }
    return plan;
}

// Columns compared with "=" come first and one range column last, because an index can use a range
// only after its equality columns: "b>? AND a=?" gives a, b. Further range columns are dropped. A
// part without an operator or plain name gives false, and so does empty text; Columns may then be
// partly filled.
bool TQueryPlanBuilder::ParseConstraintColumns(const QString& Text, QStringList& Columns)
{
    Columns.clear();
    QString text = Text;
    text.replace(u" AND "_s, u"\n"_s, Qt::CaseInsensitive);
    QString range;
    for (const QString& raw : text.split(u'\n')) {
        const QString part = raw.trimmed();
        qsizetype at = -1;
        for (qsizetype i = 0; i < part.size(); ++i)
            if (part.at(i) == u'<' || part.at(i) == u'=' || part.at(i) == u'>') {
                at = i;
                break;
            }
        if (at < 0)
            return false;
        const QString name = part.left(at).trimmed();
        if (!IsPlainIdentifier(name))
            return false;
        if (part.at(at) == u'=') {
            if (!Columns.contains(name, Qt::CaseInsensitive))
                Columns.append(name);
        } else if (range.isEmpty()) {
            range = name;
        }
    }
    if (!range.isEmpty() && !Columns.contains(range, Qt::CaseInsensitive))
        Columns.append(range);
    return !Columns.isEmpty();
}

QString TQueryPlanBuilder::SuggestIndexSQL(TDLSQLiteDatabase* Database, const QString& TableName,
    const QString& Detail)
{
    if (!IsPlainIdentifier(TableName))
        return QString();
    QString constraint;
    // "SEARCH o USING AUTOMATIC COVERING INDEX (customer_id=?)" gives "customer_id=?". Without a
    // closing parenthesis at the very end the constraint stays empty, and ParseConstraintColumns
    // refuses it.
    if (Detail.endsWith(u')')) {
        const qsizetype open = Detail.lastIndexOf(u'(');
        if (open >= 0)
            constraint = Detail.mid(open + 1, Detail.size() - open - 2);
    }
    QStringList columns;
    if (!ParseConstraintColumns(constraint, columns))
        return QString();
    QStringList schemas;
    Database->GetDatabaseNames(schemas);
    if (schemas.isEmpty())
        schemas.append(u"main"_s);
    QStringList holders;
    for (const QString& schema : std::as_const(schemas))
        if (Database->TableExists(QualifyName(schema, TableName)))
            holders.append(schema);
    // The plan names no schema, so a table found in several would be ambiguous; a suggestion is
    // made only when main alone holds it.
    if (holders.size() != 1 || holders.first().compare(u"main"_s, Qt::CaseInsensitive) != 0)
        return QString();
    QStringList tableColumns;
    try {
        Database->GetFieldNamesFromTable(TableName, tableColumns);
    } catch (const std::exception&) {
        return QString();   // an unreadable table drops only the suggestion
    }
    // A constraint can name something that is not among the table's fields; one such name drops
    // the whole suggestion.
    for (const QString& c : std::as_const(columns))
        if (!tableColumns.contains(c, Qt::CaseInsensitive))
            return QString();
    TCreateIndexStmt stmt;
    stmt.SetIndexName(MakeSuggestedIndexName(Database, TableName, columns));
    stmt.SetTableName(TableName);
    for (const QString& c : std::as_const(columns)) {
        auto column = std::make_unique<TIndexColumn>();
        column->SetColumnName(c);
        stmt.Columns().Add(std::move(column));
    }
    return stmt.Text();
}

QString TQueryPlanBuilder::MakeSuggestedIndexName(TDLSQLiteDatabase* Database, const QString& TableName,
    const QStringList& Columns)
{
    const QString base = u"idx_"_s + TableName + (Columns.isEmpty() ? QString() : u"_"_s + Columns.join(u'_'));
    QStringList taken;
    try {
        Database->GetIndexNames(taken, true);
    } catch (const std::exception&) {
        return base;   // unreadable index names leave the base name
    }
    QString candidate = base;
    // The table orders with column customer_id gives "idx_orders_customer_id", then the same with
    // "_2", "_3" and so on while the name is taken. Case is ignored because SQLite ignores it in
    // index names.
    for (int n = 2; taken.contains(candidate, Qt::CaseInsensitive); ++n)
        candidate = base + u'_' + QString::number(n);
    return candidate;
}
