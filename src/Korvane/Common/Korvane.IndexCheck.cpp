/*
 * Compares every listed index with its table through paired SELECT statements and turns each
 * differing row into a problem record. Execute first counts the indexes, then hooks the
 * connection's progress event and walks schemas, tables and indexes. CheckTable confines failures
 * to one index, CompareIndex builds the two queries and makes sure their plans are comparable, and
 * ReportDifferences runs them. FCancelled is the stop flag they share: ReportProgress sets it,
 * while the loops and the engine's progress handler read it.
 */
#include "Korvane.IndexCheck.h"

#include "Korvane.SchemaCheck.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.System.Application.h"
#include "Zel.System.ResourceStrings.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Digits grouped by "," whatever the locale: the program's numbers are locale-free.
QString GroupedNumber(qint64 Value)
{
    // The sign is left out here and put back at the end, so that it never counts as a digit when
    // the groups are measured.
    QString digits = QString::number(Value < 0 ? -Value : Value);
    // Working from the right keeps the remaining positions valid after an insertion: 1234567 has
    // seven digits, so commas go in at 4 and then at 1, giving 1,234,567. Stopping at 0 keeps
    // 123456 from starting with a comma.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    return Value < 0 ? u"-"_s + digits : digits;
}

QString IndexListSQL(const QString& Schema, const QString& Table)
{
    // Both the count in Execute and the loop in CheckTable take their indexes from this query, so
    // the position and the total measure the same thing.
    return u"pragma %1.index_list(%2)"_s.arg(QuoteNonEmptyIdentifierIfNeeded(Schema), ForceQuoteIdentifier(Table));
}

// Whether a plan reads the index: "INDEX" and its name as a whole word.
bool ReadsIndex(const QStringList& PlanDetails, const QString& Index)
{
    // Only the index name is upper-cased here; the plan lines must arrive in upper case already,
    // as planDetails delivers them.
    const QString needle = u"INDEX "_s + Index.toUpper();
    for (const QString& detail : PlanDetails)
        for (qsizetype at = detail.indexOf(needle); at >= 0; at = detail.indexOf(needle, at + 1)) {
            // For an index named T1, a line that ends after INDEX T1 or goes on with a space
            // matches, while INDEX T10 and INDEX T1_A do not. After such a miss the search goes on
            // in the same line.
            const qsizetype end = at + needle.size();
            if (end == detail.size() || !(detail.at(end).isLetterOrNumber() || detail.at(end) == u'_'))
                return true;
        }
    return false;
}

} // namespace

TIndexProblem::TIndexProblem(TIndexProblemKind AKind, const QString& ADatabaseName, const QString& ATableName,
                             const QString& AIndexName, const QString& ADetail)
    : FKind(AKind), FDatabaseName(ADatabaseName), FTableName(ATableName), FIndexName(AIndexName), FDetail(ADetail)
{
}

// The database is borrowed, not owned: it has to stay alive for as long as the checker is hooked
// to it.
TIndexChecker::TIndexChecker(TDLSQLiteDatabase* ADatabase) : FDatabase(ADatabase) {}

TIndexChecker::~TIndexChecker()
{
    // The installed handler captures this, so it must not stay on the connection once the checker
    // is gone. After a finished Execute this does nothing.
    Unhook();
}

void TIndexChecker::Hook()
{
    // Hooking twice would save the checker's own handler as the previous one, and the handler
    // would then call itself without end.
    if (FProgressHooked)
        return;
    FSavedOnProgress = FDatabase->OnProgress;
    FTickCount = 0;
    FDatabase->OnProgress = [this](QObject* sender, bool& doContinue) {
        // Engine progress calls come often, so only every 200th is passed on to the caller's
        // handler.
        if (++FTickCount >= 200) {
            FTickCount = 0;
            ReportProgress();
        }
        // Set after the report above, so a cancel given during this very call already stops the
        // running query.
        doContinue = !FCancelled;
        if (FSavedOnProgress) {
            // Starts as true, so an earlier handler that leaves its argument untouched does not
            // stop the query. Either side can stop it, and neither can overrule the other's stop.
            bool previous = true;
            FSavedOnProgress(sender, previous);
            doContinue = doContinue && previous;
        }
    };
    FProgressHooked = true;
}

void TIndexChecker::Unhook()
{
    if (!FProgressHooked)
        return;
    FDatabase->OnProgress = std::move(FSavedOnProgress);
    // A moved-from std::function is in an unspecified state, so it is emptied explicitly.
    FSavedOnProgress = nullptr;
    FProgressHooked = false;
}

void TIndexChecker::ReportProgress()
{
    // After a cancel the caller is not asked again, so the decision holds until the next Execute
    // clears it.
    if (!OnProgress || FCancelled)
        return;
    bool cancel = false;
    OnProgress(this, FCurrentObject, FPosition, FTotal, cancel);
    if (cancel)
        FCancelled = true;
}

void TIndexChecker::Execute()
{
    // Starting afresh lets one checker run several times, but it destroys the problems of the
    // previous run, so pointers into that list do not survive.
    FProblems.clear();
    FCancelled = false;
    FPosition = 0;
    FTotal = 0;
    const QStringList schemas = SchemaNamesOf(FDatabase);
    // This pass runs before Hook, so it neither reports progress nor can be cancelled through
    // OnProgress. The total takes in indexes that are later skipped or not checked.
    for (const QString& schema : std::as_const(schemas))
        for (const QString& table : CheckableTables(schema))
            FTotal += FDatabase->GetRecordSet(IndexListSQL(schema, table))->GetRecordCount();
    // A local guard gives the progress event back on a normal end as well as when an exception
    // leaves Execute. It is declared ahead of Hook, and Unhook does nothing if hooking never
    // happened.
    struct TUnhook
    {
        TIndexChecker* Checker;
        ~TUnhook() { Checker->Unhook(); }
    } unhook{this};
    Hook();
    for (const QString& schema : std::as_const(schemas)) {
        if (FCancelled)
            break;
        for (const QString& table : CheckableTables(schema)) {
            if (FCancelled)
                break;
            CheckTable(schema, table);
        }
    }
}

QStringList TIndexChecker::CheckableTables(const QString& Schema)
{
    const IRecordSetPtr rs =
        FDatabase->GetRecordSet(u"select name, sql from %1 where type = 'table'"_s.arg(SchemaTableOf(Schema)));
    QStringList tables;
    for (int i = 0; i < rs->GetRecordCount(); ++i) {
        const QString name = rs->GetValue(i, 0);
        // SQLite reserves names beginning with sqlite_ for its own tables; the seven characters
        // compared are exactly that prefix, in any letter case.
        if (name.left(7).compare(u"sqlite_"_s, Qt::CaseInsensitive) == 0)
            continue;
        const QString sql = rs->GetValue(i, 1);
        // Leading white space is stepped over so that the 14 characters compared next line up with
        // CREATE VIRTUAL. Virtual tables cannot carry indexes in SQLite, so there is nothing to
        // compare in them.
        qsizetype from = 0;
        while (from < sql.size() && sql.at(from).isSpace())
            ++from;
        if (QStringView(sql).mid(from, 14).compare(u"CREATE VIRTUAL", Qt::CaseInsensitive) == 0)
            continue;
        tables.append(name);
    }
    return tables;
}

void TIndexChecker::NotChecked(const QString& Schema, const QString& Table, const QString& Index,
                               const QString& Reason)
{
    FProblems.push_back(std::make_unique<TIndexProblem>(ipkNotChecked, Schema, Table, Index, Reason));
}

void TIndexChecker::CheckTable(const QString& Schema, const QString& Table)
{
    const IRecordSetPtr indexes = FDatabase->GetRecordSet(IndexListSQL(Schema, Table));
    qint64 rows = 0;
    bool tooLarge = false;
    // The count may read the whole table, so it is made only when a limit is set and there is an
    // index to check. It stands outside the try block below, so its failure ends the whole run.
    if (FMaxTableRows > 0 && indexes->GetRecordCount() > 0) {
        rows = FDatabase->GetStringValue(u"select count(*) from "_s + QualifyName(Schema, Table)).toLongLong();
        // A table of exactly the limit is still compared: with 1000000, a table of 1000001 rows is
        // the first to be refused.
        tooLarge = rows > FMaxTableRows;
    }
    // A table without row ids is its primary-key index: the table side reads
    // through it, since "not indexed" still lets the engine take another
    // covering index of such a table.
    QString keyIndex;
    // Origin pk also occurs in a table with row ids, for instance one with a text primary key.
    // CompareIndex uses the name only where the index shows no row id.
    for (int i = 0; i < indexes->GetRecordCount(); ++i)
        if (indexes->GetValueByName(i, u"origin"_s).compare(u"pk"_s, Qt::CaseInsensitive) == 0)
            keyIndex = indexes->GetValueByName(i, u"name"_s);
    for (int i = 0; i < indexes->GetRecordCount(); ++i) {
        if (FCancelled)
            return;
        const QString index = indexes->GetValueByName(i, u"name"_s);
        const QString origin = indexes->GetValueByName(i, u"origin"_s);
        const bool partial = indexes->GetValueByName(i, u"partial"_s) == u"1"_s;
        // Raised before the report, so the first index is shown as 1 and the last one reaches the
        // total.
        ++FPosition;
        FCurrentObject = QualifyName(Schema, index);
        ReportProgress();
        // The report just made may have set the flag, so it is tested again before any query of
        // this index starts.
        if (FCancelled)
            return;
        // An error in one index becomes a not-checked entry and the loop goes on with the next.
        // Differences already recorded for that index stay in the list beside the entry.
        try {
            if (tooLarge)
                NotChecked(Schema, Table, index,
                           LoadResString(u"The table holds %s rows; this check reads at most %s in one pass. Its "
                                         u"indexes were left unchecked."_s,
                                         {GroupedNumber(rows), GroupedNumber(FMaxTableRows)}));
            else
                CompareIndex(Schema, Table, index, origin, partial, keyIndex);
        } catch (...) {
            NotChecked(Schema, Table, index, ExceptionMessage(std::current_exception()));
        }
    }
}

void TIndexChecker::CompareIndex(const QString& Schema, const QString& Table, const QString& Index,
                                 const QString& Origin, bool Partial, const QString& KeyIndex)
{
    // index_xinfo lists, besides the key columns, the columns SQLite appends to each entry to find
    // its row. An index on city yields city as key and the row id as identity; without row ids the
    // primary-key columns take that place.
    const IRecordSetPtr xinfo = FDatabase->GetRecordSet(
        u"pragma %1.index_xinfo(%2)"_s.arg(QuoteNonEmptyIdentifierIfNeeded(Schema), ForceQuoteIdentifier(Index)));
    std::vector<TColumn> keys, identity;
    int expressions = 0;
    bool hasRowId = false;
    for (int i = 0; i < xinfo->GetRecordCount(); ++i) {
        bool ok = false;
        int cid = xinfo->GetValueByName(i, u"cid"_s).toInt(&ok);
        if (!ok)
            cid = 0;
        // SQLite gives -1 as the column number of the row id and -2 for an expression; other
        // numbers belong to ordinary columns.
        if (cid == -1)
            hasRowId = true;
        else if (cid == -2)
            ++expressions;
        const TColumn column{xinfo->GetValueByName(i, u"name"_s), cid};
        (xinfo->GetValueByName(i, u"key"_s) == u"1"_s ? keys : identity).push_back(column);
    }
    // The key index of a table without row ids is the table itself.
    if (Origin.compare(u"pk"_s, Qt::CaseInsensitive) == 0 && !hasRowId)
        return;
    // Happens in a table without row ids when the index key already contains the primary key, such
    // as an index on (a, b) where a is the key: SQLite then appends nothing.
    if (identity.empty()) {
        NotChecked(Schema, Table, Index,
                   LoadResString(u"The index has no row-identity columns, so its entries cannot be matched to rows."_s));
        return;
    }
    QStringList expressionTexts;
    QString where;
    if (expressions > 0 || Partial) {
        const QString sql = FDatabase->GetStringValue(u"select sql from %1 where type = 'index' and name = %2"_s.arg(
            SchemaTableOf(Schema), SQLStringLiteral(Index)));
        if (sql.isEmpty()) {
            NotChecked(Schema, Table, Index,
                       LoadResString(u"The index uses expressions, but its CREATE INDEX statement could not be read "
                                     u"from the schema."_s));
            return;
        }
        const ISQLiteParserRef parser = TSQLiteParser::GetParser(sql);
        // The pointer is null both after a failed parse and for a statement of another kind, so
        // one test covers both.
        const auto* stmt = parser->GetSuccessful() ? dynamic_cast<const TCreateIndexStmt*>(parser->GetMainStmt())
                                                   : nullptr;
        if (!stmt) {
            NotChecked(Schema, Table, Index,
                       LoadResString(u"The index uses expressions or a partial WHERE, but its CREATE INDEX statement "
                                     u"could not be parsed."_s));
            return;
        }
        for (qsizetype i = 0; i < stmt->Columns().Count(); ++i)
            if (stmt->Columns()[i]->Expr())
                expressionTexts.append(stmt->Columns()[i]->ExprText());
        // Texts and expression columns are paired purely by position further down, so differing
        // counts would put an expression in the wrong place or leave one empty.
        if (expressionTexts.size() != expressions) {
            NotChecked(Schema, Table, Index,
                       LoadResString(u"The index uses %d expression column(s), but its CREATE INDEX statement yields "
                                     u"%d."_s,
                                     {QString::number(expressions), QString::number(expressionTexts.size())}));
            return;
        }
        // SQLite uses a partial index only for a query whose WHERE implies the index's own. The
        // table side needs the same clause, or every row the index rightly leaves out would be
        // reported as missing.
        if (Partial) {
            where = stmt->Where() ? stmt->Where()->Text().trimmed() : QString();
            if (where.isEmpty()) {
                NotChecked(Schema, Table, Index,
                           LoadResString(u"The index is partial, but its WHERE clause could not be recovered from the "
                                         u"schema."_s));
                return;
            }
        }
    }
    QString rowIdName;
    if (hasRowId) {
        // table_xinfo also lists hidden and generated columns. A declared column hides the row id
        // alias of the same name, so all names are gathered, in lower case like the candidates.
        const IRecordSetPtr columns = FDatabase->GetRecordSet(u"pragma %1.table_xinfo(%2)"_s.arg(
            QuoteNonEmptyIdentifierIfNeeded(Schema), ForceQuoteIdentifier(Table)));
        QStringList names;
        for (int i = 0; i < columns->GetRecordCount(); ++i)
            names.append(columns->GetValueByName(i, u"name"_s).toLower());
        // The first alias not taken by a column wins: a table with a column called RowID is read
        // through _rowid_.
        for (const QString& candidate : {u"rowid"_s, u"_rowid_"_s, u"oid"_s})
            if (rowIdName.isEmpty() && !names.contains(candidate))
                rowIdName = candidate;
        if (rowIdName.isEmpty()) {
            NotChecked(Schema, Table, Index,
                       LoadResString(u"The table declares columns called rowid, _rowid_ and oid, so its row identity "
                                     u"cannot be named in SQL."_s));
            return;
        }
    }
    QStringList selectList;
    // The identity as the detail names it: the row id under the name the
    // query reads it by (the engine would call it "rowid", or after an
    // INTEGER PRIMARY KEY, even where a column of that name is another one).
    QStringList identityNames;
    qsizetype nextExpression = 0;
    // Identity columns come first because ReportDifferences reads them from the front of each
    // result row. An index on (lower(name), city) selects the row id, then the expression in
    // parentheses, then the city column.
    for (const std::vector<TColumn>* part : {&identity, &keys})
        for (const TColumn& column : *part) {
            if (column.Cid == -1)
                selectList.append(rowIdName);
            else if (column.Cid == -2)
                selectList.append(u'(' + expressionTexts.value(nextExpression++) + u')');
            else
                selectList.append(ForceQuoteIdentifier(column.Name));
            if (part == &identity)
                identityNames.append(column.Cid == -1 ? rowIdName : column.Name);
        }
    const QString columns = selectList.join(u", "_s);
    const QString table = QualifyName(Schema, Table);
    const QString suffix = Partial ? u" where "_s + where : QString();
    // INDEXED BY makes SQLite refuse the statement when the index cannot serve it, instead of
    // quietly choosing another path.
    const QString indexQuery = u"select %1 from %2 indexed by %3%4"_s.arg(columns, table, ForceQuoteIdentifier(Index), suffix);
    const QString tableQuery = !hasRowId && !KeyIndex.isEmpty()
                                   ? u"select %1 from %2 indexed by %3%4"_s.arg(columns, table,
                                                                                ForceQuoteIdentifier(KeyIndex), suffix)
                                   : u"select %1 from %2 not indexed%3"_s.arg(columns, table, suffix);

    const auto planDetails = [this](const QString& query) {
        const IRecordSetPtr plan = FDatabase->GetRecordSet(u"explain query plan "_s + query);
        QStringList details;
        // The readable description is the last column of EXPLAIN QUERY PLAN. Upper case lets the
        // two searches below ignore how the index name is written.
        for (int i = 0; i < plan->GetRecordCount(); ++i)
            details.append(plan->GetValue(i, int(plan->GetNames().size()) - 1).toUpper());
        return details;
    };
    const QStringList indexPlan = planDetails(indexQuery);
    // Without a covering index the engine would fetch values from the table, and the comparison
    // would set the table against itself.
    const bool covering = std::any_of(indexPlan.begin(), indexPlan.end(),
                                      [](const QString& d) { return d.contains(u"COVERING INDEX"_s); });
    if (!covering || ReadsIndex(planDetails(tableQuery), Index)) {
        NotChecked(Schema, Table, Index,
                   LoadResString(u"The engine will not read this index without also reading the table, so comparing "
                                 u"the two would prove nothing."_s));
        return;
    }
    // One row beyond the maximum is asked for, only to learn that there are more: 100 gives a
    // limit of 101. The sum is made in 64 bits so that the largest int does not overflow.
    const QString limit = QString::number(qint64(FMaxProblemsPerIndex) + 1);
    // An entry differing from its row only in a key value shows up both ways: entry (5, a) against
    // row (5, b) is reported here as missing from the table and below as missing from the index.
    ReportDifferences(indexQuery + u" except "_s + tableQuery + u" limit "_s + limit, ipkMissingFromTable, Schema,
                      Table, Index, identityNames);
    if (FCancelled)
        return;
    ReportDifferences(tableQuery + u" except "_s + indexQuery + u" limit "_s + limit, ipkMissingFromIndex, Schema,
                      Table, Index, identityNames);
}

void TIndexChecker::ReportDifferences(const QString& SQL, TIndexProblemKind Kind, const QString& Schema,
                                      const QString& Table, const QString& Index, const QStringList& IdentityNames)
{
    const IRecordSetPtr rs = FDatabase->GetRecordSet(SQL);
    int reported = 0;
    for (int row = 0; row < rs->GetRecordCount() && !FCancelled; ++row) {
        // With a maximum of 100 and 101 rows returned, rows 0 to 99 are listed and row 100 only
        // produces the closing remark.
        if (reported >= FMaxProblemsPerIndex) {
            FProblems.push_back(std::make_unique<TIndexProblem>(
                Kind, Schema, Table, Index,
                LoadResString(u"... and more; only the first %d are listed for this index."_s,
                              {QString::number(FMaxProblemsPerIndex)})));
            return;
        }
        QStringList pairs;
        for (int c = 0; c < IdentityNames.size(); ++c)
            pairs.append(IdentityNames.at(c) + u" = "_s + rs->GetValue(row, c));
        FProblems.push_back(std::make_unique<TIndexProblem>(Kind, Schema, Table, Index, pairs.join(u", "_s)));
        ++reported;
    }
}
