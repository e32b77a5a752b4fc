/*
 * Builds the code completion list for one caret position. CompletionProposalExecute drives a run:
 * it stores the typed word, lets GetContextKinds reduce the text to a set of kinds and the tokens
 * before the caret, and has BuildEntries turn each kind into encoded strings, from a fixed table
 * or from names that event handlers supply. The strings are sorted, stripped of duplicates and cut
 * into two parallel lists, one to show and one to insert. The order matters, because the name and
 * column steps read the tokens and texts that GetContextKinds leaves in the members.
 */
#include "Korvane.CompletionProposal.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.SkinPainters.h"

#include <QtCore/QCollator>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace TinyParser;

namespace {

// One proposal whose text is known in advance. BuildEntries looks rows up by Kind, so several rows
// may share a kind and each becomes an entry of its own.
struct TFixedItem
{
    TSQLTokenType Kind;
    const char16_t* Label;
    // Shown and inserted alike, since BuildEntries passes no separate insert text. Any quotes or
    // blanks the SQL needs must therefore stand in the literal.
    const char16_t* Text;
};

// In the order of the kinds; a kind may have several entries.
constexpr TFixedItem kFixedItems[] = {
    {stAlterTable, u"command", u"ALTER TABLE"},
    {stAnalyze, u"command", u"ANALYZE"},
    {stAttach, u"command", u"ATTACH DATABASE"},
    {stBegin, u"command", u"BEGIN"},
    {stCommit, u"command", u"COMMIT"},
    {stCreateIndex, u"command", u"CREATE INDEX"},
    {stCreateTable, u"command", u"CREATE TABLE"},
    {stCreateTable, u"command", u"CREATE TEMPORARY TABLE"},
    {stCreateTrigger, u"command", u"CREATE TRIGGER"},
    {stCreateTrigger, u"command", u"CREATE TEMPORARY TRIGGER"},
    {stCreateView, u"command", u"CREATE VIEW"},
    {stCreateView, u"command", u"CREATE TEMPORARY VIEW"},
    {stCreateVirtualTable, u"command", u"CREATE VIRTUAL TABLE"},
    {stDelete, u"command", u"DELETE"},
    {stDetach, u"command", u"DETACH DATABASE"},
    {stDropIndex, u"command", u"DROP INDEX"},
    {stDropTable, u"command", u"DROP TABLE"},
    {stDropTrigger, u"command", u"DROP TRIGGER"},
    {stDropView, u"command", u"DROP VIEW"},
    {stEnd, u"command", u"END"},
    {stExplain, u"command", u"EXPLAIN"},
    {stInsert, u"command", u"INSERT"},
    {stPragma, u"command", u"PRAGMA"},
    {stReindex, u"command", u"REINDEX"},
    {stRelease, u"command", u"RELEASE"},
    {stReplace, u"command", u"REPLACE"},
    {stRollback, u"command", u"ROLLBACK"},
    {stSavepoint, u"command", u"SAVEPOINT"},
    {stSelect, u"command", u"SELECT"},
    {stUpdate, u"command", u"UPDATE"},
    {stVacuum, u"command", u"VACUUM"},
    {stWith, u"command", u"WITH"},
    {stFieldType, u"type", u"AUTOINC"},
    {stFieldType, u"type", u"BIGINT"},
    {stFieldType, u"type", u"BINARY"},
    {stFieldType, u"type", u"BLOB"},
    {stFieldType, u"type", u"BLOB_TEXT"},
    {stFieldType, u"type", u"BOOL"},
    {stFieldType, u"type", u"BOOLEAN"},
    {stFieldType, u"type", u"CHAR"},
    {stFieldType, u"type", u"CLOB"},
    {stFieldType, u"type", u"CURRENCY"},
    {stFieldType, u"type", u"DATE"},
    {stFieldType, u"type", u"DATETEXT"},
    {stFieldType, u"type", u"DATETIME"},
    {stFieldType, u"type", u"DEC"},
    {stFieldType, u"type", u"DECIMAL"},
    {stFieldType, u"type", u"DOUBLE"},
    {stFieldType, u"type", u"DOUBLE PRECISION"},
    {stFieldType, u"type", u"FLOAT"},
    {stFieldType, u"type", u"GRAPHIC"},
    {stFieldType, u"type", u"GUID"},
    {stFieldType, u"type", u"INT"},
    {stFieldType, u"type", u"INT64"},
    {stFieldType, u"type", u"INTEGER"},
    {stFieldType, u"type", u"LARGEINT"},
    {stFieldType, u"type", u"MEMO"},
    {stFieldType, u"type", u"MONEY"},
    {stFieldType, u"type", u"NCHAR"},
    {stFieldType, u"type", u"NTEXT"},
    {stFieldType, u"type", u"NUMBER"},
    {stFieldType, u"type", u"NUMERIC"},
    {stFieldType, u"type", u"NVARCHAR"},
    {stFieldType, u"type", u"NVARCHAR2"},
    {stFieldType, u"type", u"RAW"},
    {stFieldType, u"type", u"REAL"},
    {stFieldType, u"type", u"SMALLINT"},
    {stFieldType, u"type", u"SMALLMONEY"},
    {stFieldType, u"type", u"TEXT"},
    {stFieldType, u"type", u"TIME"},
    {stFieldType, u"type", u"TIMESTAMP"},
    {stFieldType, u"type", u"TINYINT"},
    {stFieldType, u"type", u"VARBINARY"},
    {stFieldType, u"type", u"VARCHAR"},
    {stFieldType, u"type", u"VARCHAR2"},
    {stFieldType, u"type", u"WORD"},
    {stAllFields, u"field", u"*"},
    {stEntryPoint, u"entry point", u"'sqlite3_extension_init'"},
    {stAbort, u"keyword", u"ABORT"},
    {stAdd, u"keyword", u"ADD"},
    {stAddColumn, u"keyword", u"ADD COLUMN"},
    {stAfter, u"keyword", u"AFTER"},
    {stAll, u"keyword", u"ALL"},
    {stAlter, u"keyword", u"ALTER"},
    {stAnd, u"keyword", u"AND"},
    {stAs, u"keyword", u"AS"},
    {stAscending, u"keyword", u"ASC"},
    {stAutoincrement, u"keyword", u"AUTOINCREMENT"},
    {stAvg, u"keyword", u"AVG"},
    {stBefore, u"keyword", u"BEFORE"},
    {stBetween, u"keyword", u"BETWEEN"},
    {stBy, u"keyword", u"BY"},
    {stCascade, u"keyword", u"CASCADE"},
    {stCase, u"keyword", u"CASE"},
    {stCast, u"keyword", u"CAST"},
    {stCheck, u"keyword", u"CHECK"},
    {stCollate, u"keyword", u"COLLATE"},
    {stColumn, u"keyword", u"COLUMN"},
    {stComma, u"keyword", u","},
    {stConflict, u"keyword", u"CONFLICT"},
    {stConstraint, u"keyword", u"CONSTRAINT"},
    {stCount, u"keyword", u"COUNT"},
    {stCreate, u"keyword", u"CREATE"},
    {stCross, u"keyword", u"CROSS"},
    {stCurrent, u"keyword", u"CURRENT"},
    {stCURRENT_DATE, u"keyword", u"CURRENT_DATE"},
    {stCURRENT_TIME, u"keyword", u"CURRENT_TIME"},
    {stCURRENT_TIMESTAMP, u"keyword", u"CURRENT_TIMESTAMP"},
    {stDatabase, u"keyword", u"DATABASE"},
    {stDefault, u"keyword", u"DEFAULT"},
    {stDefaultValues, u"keyword", u"DEFAULT VALUES"},
    {stDeferrable, u"keyword", u"DEFERRABLE"},
    {stDeferred, u"keyword", u"DEFERRED"},
    {stDescending, u"keyword", u"DESC"},
    {stDistinct, u"keyword", u"DISTINCT"},
    {stDot, u"keyword", u"."},
    {stDrop, u"keyword", u"DROP"},
    {stEach, u"keyword", u"EACH"},
    {stElse, u"keyword", u"ELSE"},
    {stEscape, u"keyword", u"ESCAPE"},
    {stExcept, u"keyword", u"EXCEPT"},
    {stExclude, u"keyword", u"EXCLUDE"},
    {stExclusive, u"keyword", u"EXCLUSIVE"},
    {stExists, u"keyword", u"EXISTS"},
    {stExpression, u"keyword", u"EXPRESSIONS"},
    {stFail, u"keyword", u"FAIL"},
    {stFilter, u"keyword", u"FILTER"},
    {stFirst, u"keyword", u"FIRST"},
    {stFollowing, u"keyword", u"FOLLOWING"},
    {stFor, u"keyword", u"FOR"},
    {stForEachRow, u"keyword", u"FOR EACH ROW"},
    {stForEachStatement, u"keyword", u"FOR EACH STATEMENT"},
    {stForeign, u"keyword", u"FOREIGN"},
    {stForeignKey, u"keyword", u"FOREIGN KEY"},
    {stForUpdate, u"keyword", u"FOR UPDATE"},
    {stFrom, u"keyword", u"FROM"},
    {stFull, u"keyword", u"FULL"},
    {stGlob, u"keyword", u"GLOB"},
    {stGroup, u"keyword", u"GROUP"},
    {stGroupBy, u"keyword", u"GROUP BY"},
    {stGroups, u"keyword", u"GROUPS"},
    {stHaving, u"keyword", u"HAVING"},
    {stIf, u"keyword", u"IF"},
    {stIfExists, u"keyword", u"IF EXISTS"},
    {stIfNotExists, u"keyword", u"IF NOT EXISTS"},
    {stIgnore, u"keyword", u"IGNORE"},
    {stImmediate, u"keyword", u"IMMEDIATE"},
    {stIn, u"keyword", u"IN"},
    {stIndex, u"keyword", u"INDEX"},
    {stIndexed, u"keyword", u"INDEXED"},
    {stIndexedBy, u"keyword", u"INDEXED BY"},
    {stInitially, u"keyword", u"INITIALLY"},
    {stInitiallyDeferred, u"keyword", u"INITIALLY DEFERRED"},
    {stInitiallyImmediate, u"keyword", u"INITIALLY IMMEDIATE"},
    {stInner, u"keyword", u"INNER"},
    {stInstead, u"keyword", u"INSTEAD"},
    {stInsteadOf, u"keyword", u"INSTEAD OF"},
    {stIntersect, u"keyword", u"INTERSECT"},
    {stInto, u"keyword", u"INTO"},
    {stIs, u"keyword", u"IS"},
    {stIsNotNull, u"keyword", u"IS NOT NULL"},
    {stIsNull, u"keyword", u"IS NULL"},
    {stJoin, u"keyword", u"JOIN"},
    {stKey, u"keyword", u"KEY"},
    {stLast, u"keyword", u"LAST"},
    {stLeft, u"keyword", u"LEFT"},
    {stLike, u"keyword", u"LIKE"},
    {stLimit, u"keyword", u"LIMIT"},
    {stLoadExtension, u"keyword", u"LOAD_EXTENSION"},
    {stMatch, u"keyword", u"MATCH"},
    {stMaterialized, u"keyword", u"MATERIALIZED"},
    {stMax, u"keyword", u"MAX"},
    {stMin, u"keyword", u"MIN"},
    {stNatural, u"keyword", u"NATURAL"},
    {stNo, u"keyword", u"NO"},
    {stNoAction, u"keyword", u"NO ACTION"},
    {stNot, u"keyword", u"NOT"},
    {stNotDeferrable, u"keyword", u"NOT DEFERRABLE"},
    {stNotIndexed, u"keyword", u"NOT INDEXED"},
    {stNotMaterialized, u"keyword", u"NOT MATERIALIZED"},
    {stNotNull, u"keyword", u"NOT NULL"},
    {stNull, u"keyword", u"NULL"},
    {stNulls, u"keyword", u"NULLS"},
    {stOf, u"keyword", u"OF"},
    {stOffset, u"keyword", u"OFFSET"},
    {stOn, u"keyword", u"ON"},
    {stOnConflict, u"keyword", u"ON CONFLICT"},
    {stOnConflictClause, u"keyword", u"ROLLBACK"},
    {stOnConflictClause, u"keyword", u"ABORT"},
    {stOnConflictClause, u"keyword", u"FAIL"},
    {stOnConflictClause, u"keyword", u"IGNORE"},
    {stOnConflictClause, u"keyword", u"REPLACE"},
    {stOnDelete, u"keyword", u"ON DELETE"},
    {stOnDeleteAction, u"keyword", u"SET NULL"},
    {stOnDeleteAction, u"keyword", u"SET DEFAULT"},
    {stOnDeleteAction, u"keyword", u"CASCADE"},
    {stOnDeleteAction, u"keyword", u"RESTRICT"},
    {stOnDeleteAction, u"keyword", u"NO ACTION"},
    {stOnUpdateAction, u"keyword", u"SET NULL"},
    {stOnUpdateAction, u"keyword", u"SET DEFAULT"},
    {stOnUpdateAction, u"keyword", u"CASCADE"},
    {stOnUpdateAction, u"keyword", u"RESTRICT"},
    {stOnUpdateAction, u"keyword", u"NO ACTION"},
    {stOnUpdate, u"keyword", u"ON UPDATE"},
    {stOr, u"keyword", u"OR"},
    {stOrder, u"keyword", u"ORDER"},
    {stOrderBy, u"keyword", u"ORDER BY"},
    {stOthers, u"keyword", u"OTHERS"},
    {stOuter, u"keyword", u"OUTER"},
    {stOver, u"keyword", u"OVER"},
    {stPartition, u"keyword", u"PARTITION BY"},
    {stPlan, u"keyword", u"PLAN"},
    {stPreceding, u"keyword", u"PRECEDING"},
    {stPrimary, u"keyword", u"PRIMARY"},
    {stPrimaryKey, u"keyword", u"PRIMARY KEY"},
    {stQuery, u"keyword", u"QUERY"},
    {stQueryPlan, u"keyword", u"QUERY PLAN"},
    {stRaise, u"keyword", u"RAISE"},
    {stRange, u"keyword", u"RANGE"},
    {stRecursive, u"keyword", u"RECURSIVE"},
    {stReferences, u"keyword", u"REFERENCES"},
    {stRegexp, u"keyword", u"REGEXP"},
    {stRename, u"keyword", u"RENAME"},
    {stRenameTo, u"keyword", u"RENAME TO"},
    {stRestrict, u"keyword", u"RESTRICT"},
    {stRight, u"keyword", u"RIGHT"},
    {stRow, u"keyword", u"ROW"},
    {stRows, u"keyword", u"ROWS"},
    {stSet, u"keyword", u"SET"},
    {stSetDefault, u"keyword", u"SET DEFAULT"},
    {stSetNull, u"keyword", u"SET NULL"},
    {stSum, u"keyword", u"SUM"},
    {stTable, u"keyword", u"TABLE"},
    {stTemp, u"keyword", u"TEMP"},
    {stTemporary, u"keyword", u"TEMPORARY"},
    {stThen, u"keyword", u"THEN"},
    {stTies, u"keyword", u"TIES"},
    {stTo, u"keyword", u"TO"},
    {stTotal, u"keyword", u"TOTAL"},
    {stTransaction, u"keyword", u"TRANSACTION"},
    {stTrigger, u"keyword", u"TRIGGER"},
    {stUnbounded, u"keyword", u"UNBOUNDED"},
    {stUnion, u"keyword", u"UNION"},
    {stUnique, u"keyword", u"UNIQUE"},
    {stUpdateOf, u"keyword", u"UPDATE OF"},
    {stUsing, u"keyword", u"USING"},
    {stValue, u"keyword", u"NULL"},
    {stValues, u"keyword", u"VALUES"},
    {stView, u"keyword", u"VIEW"},
    {stVirtual, u"keyword", u"VIRTUAL"},
    {stWhen, u"keyword", u"WHEN"},
    {stWhere, u"keyword", u"WHERE"},
    {stWindow, u"keyword", u"WINDOW"},
    {stWithoutRowid, u"keyword", u"WITHOUT ROWID"},
    {stStrict, u"keyword", u"STRICT"},
    {stReturning, u"keyword", u"RETURNING"},
    {stDo, u"keyword", u"DO"},
    {stNothing, u"keyword", u"NOTHING"},
    {stGenerated, u"keyword", u"GENERATED ALWAYS AS"},
    {stStored, u"keyword", u"STORED"},
};

// Pragmas that only exist for compatibility or debugging builds.
constexpr const char16_t* kHiddenPragmas[] = {
    u"count_changes", u"data_store_directory", u"default_cache_size", u"empty_result_callbacks",
    u"full_column_names", u"short_column_names", u"temp_store_directory", u"parser_trace",
    u"sql_trace", u"stats", u"vdbe_addoptrace", u"vdbe_debug", u"vdbe_eqp", u"vdbe_listing",
    u"vdbe_trace",
};

// Compares whole names with letter case ignored: "STATS" is hidden, while a longer name that
// merely starts with it stays.
bool IsHiddenPragma(const QString& name)
{
    return std::any_of(std::begin(kHiddenPragmas), std::end(kHiddenPragmas),
                       [&](const char16_t* p) { return name.compare(QStringView(p), Qt::CaseInsensitive) == 0; });
}

// Statements in which a function call may be written.
bool TakesFunctions(TSQLTokenType first)
{
    // Only the token that opens the statement decides. stCreateTable is not among the cases, so a
    // field name proposed inside CREATE TABLE brings no functions with it.
    switch (first) {
    case stCreateIndex: case stCreateTrigger: case stCreateView: case stDelete: case stInsert:
    case stReplace: case stSelect: case stUpdate: case stWith:
        return true;
    default:
        return false;
    }
}

// The sorted list without duplicates, both letter-case blind.
class TEntryList
{
public:
    // The collator decides both the order and what counts as a duplicate. Both uses need the same
    // setting, or equal entries might not end up next to each other.
    TEntryList()
    {
        FCollator.setCaseSensitivity(Qt::CaseInsensitive);
    }
    void Add(QString entry) { FEntries.append(std::move(entry)); }
    QStringList Sorted()
    {
        // Each entry starts with its group digit, so the groups come out in the order 0 to 5 and
        // are sorted by label and name within. The stable sort leaves equal entries in the order
        // they were added, so the first one added is the one that survives below.
        std::stable_sort(FEntries.begin(), FEntries.end(),
                         [&](const QString& a, const QString& b) { return FCollator.compare(a, b) < 0; });
        QStringList result;
        // Comparing with the last kept entry is enough because sorting has put equal ones side by
        // side. SET NULL, for instance, arrives from both stOnDeleteAction and stOnUpdateAction
        // and is kept once.
        for (const QString& e : std::as_const(FEntries))
            if (result.isEmpty() || FCollator.compare(result.last(), e) != 0)
                result.append(e);
        return result;
    }

private:
    QCollator FCollator;
    QStringList FEntries;
};

// Separates the display half of an entry from its insert half. CompletionProposalExecute cuts at
// the first one it finds, so neither label nor name may contain this character.
constexpr char16_t kInsertMark = u'\x01';

} // namespace

// Packs one proposal into a single string, so that sorting keeps its display and insert halves
// together. The layout is group digit, label, column marker, name in bold, kInsertMark, insert
// text. Group 5 with "command" and "SELECT" gives "5command", the markers around "SELECT", the
// mark and "SELECT" again, because an empty Insert falls back to Name.
QString CompletionEntryText(int Group, const QString& Label, const QString& Name, const QString& Insert)
{
    // The group must stay a single digit: the reader drops exactly one character from the front,
    // and text sorting would put a two-digit 10 before 2. Values outside 0 to 5 are pulled to the
    // nearer end.
    return QString::number(std::clamp(Group, 0, 5)) + Label + u"\\column{}\\style{+B}"_s + Name + u"\\style{-B}"_s
           + kInsertMark + (Insert.isEmpty() ? Name : Insert);
}

TCompletionProposal::TCompletionProposal(QObject* parent) : QObject(parent), FFont(new TFont(this)) {}

// Switching off drops the current list at once. Switching on builds nothing; the list stays empty
// until the next CompletionProposalExecute.
void TCompletionProposal::SetEnabled(bool value)
{
    FEnabled = value;
    if (!value)
        ClearList();
}

// Assigns into the font object made in the constructor, so the FFont pointer stays the same and
// the caller's font is not kept.
void TCompletionProposal::SetFont(const TFont* value)
{
    FFont->Assign(value);
}

// Ctrl+Space, with modifier and key combined into the one integer that Qt uses for key
// combinations.
int TCompletionProposal::ShortCut()
{
    return QKeyCombination(Qt::ControlModifier, Qt::Key_Space).toCombined();
}

// Both lists are emptied together because they belong together by index: item n of FInsertList is
// what item n of FItemList inserts.
void TCompletionProposal::ClearList()
{
    FItemList.clear();
    FInsertList.clear();
}

// Undoes the display half of CompletionEntryText: the part before the column marker is the label,
// the rest is the name without its bold markers. An entry for table customer gives "table" and
// "customer". Text without a column marker is taken as a label alone, with an empty name.
void TCompletionProposal::SplitDisplayText(const QString& Display, QString& Label, QString& Name)
{
    static const QString column = u"\\column{}"_s, bold = u"\\style{+B}"_s, plain = u"\\style{-B}"_s;
    const qsizetype c = Display.indexOf(column);
    Label = c < 0 ? Display : Display.left(c);
    Name = c < 0 ? QString() : Display.mid(c + column.size());
    // The two bold markers are removed independently, so a name that carries only one of them, or
    // neither, still comes out right.
    if (Name.startsWith(bold))
        Name.remove(0, bold.size());
    if (Name.endsWith(plain))
        Name.chop(plain.size());
}

// Runs at the start of each enabled CompletionProposalExecute, so a change of skin or system
// colours shows in the next list without any notification.
void TCompletionProposal::ApplyColors()
{
    if (const ISkinPainterRef skin = RootSkinPainter()) {
        // a skin names no selection colours: the system's serve
        FColors.SelectedText = ColorToRGB(SystemColor(COLOR_HIGHLIGHTTEXT));
        FColors.Selection = ColorToRGB(SystemColor(COLOR_HIGHLIGHT));
        FColors.TitleBackground = ColorToRGB(skin->DefaultHeaderColor());
        FColors.Background = ColorToRGB(skin->DefaultContentColor());
        FColors.Border = ColorToRGB(skin->DefaultGridLineColor());
        return;
    }
    // Without a skin painter all five colours come from the system or the standard colour
    // constants.
    FColors.SelectedText = ColorToRGB(SystemColor(COLOR_HIGHLIGHTTEXT));
    FColors.Selection = ColorToRGB(SystemColor(COLOR_HIGHLIGHT));
    FColors.TitleBackground = ColorToRGB(SystemColor(COLOR_WINDOWTEXT));
    FColors.Background = ColorToRGB(clWindow);
    FColors.Border = ColorToRGB(clBtnFace);
}

// Runs the caret analysis and keeps its by-products in the members. FCurrentInput is both input
// and output: it must hold the typed word before the call and may come back empty, which happens
// at a statement start. BuildEntries depends on the tokens and texts stored here.
TSQLTokenTypes TCompletionProposal::GetContextKinds(const QStringList& Lines, int CaretLine, int CaretPos)
{
    TCaretContext c = GetCaretContext(Lines, CaretLine, CaretPos, FCurrentInput);
    FSQLBefore = std::move(c.SQLBefore);
    FSQLAfter = std::move(c.SQLAfter);
    FTokensBefore = std::move(c.TokensBefore);
    FCurrentInput = std::move(c.CurrentInput);
    // The kinds are still intact here, since only the other fields of the context were moved out.
    return c.Kinds;
}

// Returns true when the list was built, even if it has no items, and false when completion is
// disabled or something threw. In both false cases the lists are empty, so no result of an earlier
// caret stays behind.
bool TCompletionProposal::CompletionProposalExecute(const QStringList& Lines, int CaretLine, int CaretPos,
                                                    const QString& CurrentInput)
{
    if (!FEnabled) {
        ClearList();
        return false;
    }
    try {
        ApplyColors();
        // Has to come before GetContextKinds, which reads the word from this member and not from a
        // parameter.
        FCurrentInput = CurrentInput;
        const TSQLTokenTypes kinds = GetContextKinds(Lines, CaretLine, CaretPos);
        ClearList();
        // The cached names last for one run only. Clearing them here makes every handler answer
        // afresh, so tables created since the last completion can appear.
        FProvided.clear();
        QStringList entries;
        BuildEntries(kinds, entries);
        // The entries hold their own strings by now, so the cached name lists can go before the
        // sorting starts.
        FProvided.clear();
        TEntryList sorted;
        for (QString& e : entries)
            sorted.Add(std::move(e));
        for (const QString& e : sorted.Sorted()) {
            // With the mark at index 3 in "5ab", mark, "cd", the display half is the 2 characters
            // from index 1, "ab", and the insert half starts at index 4, "cd". The group digit has
            // done its work in the sort and is not shown.
            const qsizetype mark = e.indexOf(kInsertMark);
            FItemList.append(e.mid(1, mark - 1));
            FInsertList.append(e.mid(mark + 1));
        }
        return true;
    } catch (...) {
        // a lookup of a table that does not exist lands here: no list, no message
        FProvided.clear();
        // Entries may already have been added when the exception came, so a half-filled list is
        // removed as well.
        ClearList();
        return false;
    }
}

// Asks each handler at most once per run and answers repeats from FProvided; stTableName and
// stParentTableName, for example, both read OnGetTableNames. The key is the address of the event
// member, so callers must pass the member itself and not a copy. The result refers into the cache:
// finish with it before asking for another provider or clearing FProvided.
const QStringList& TCompletionProposal::ProvidedNames(const TStringsEvent& provider)
{
    for (const auto& p : std::as_const(FProvided))
        if (p.first == &provider)
            return p.second;
    QStringList names;
    // An event without a handler yields an empty list, which is cached like any other answer.
    if (provider)
        provider(this, names);
    FProvided.append({&provider, std::move(names)});
    return FProvided.last().second;
}

// Collects the entries of every kind in the set, unsorted and possibly with duplicates; TEntryList
// puts them right afterwards. A kind can draw on the fixed table, on the name handlers or on the
// columns, so each source is tried in turn.
void TCompletionProposal::BuildEntries(const TSQLTokenTypes& kinds, QStringList& entries)
{
    const auto* item = std::begin(kFixedItems);
    const auto* end = std::end(kFixedItems);
    bool columnsAdded = false;
    for (int k = 0; k < kSQLTokenTypeCount; ++k) {
        if (!kinds.test(std::size_t(k)))
            continue;
        const auto kind = TSQLTokenType(k);
        // The scan runs to the end of the table and does not stop at the first hit, because a kind
        // such as stFieldType has many rows.
        for (const TFixedItem* i = item; i != end; ++i)
            if (i->Kind == kind)
                entries.append(CompletionEntryText(5, QString::fromUtf16(i->Label), QString::fromUtf16(i->Text)));
        AddNameEntries(kind, entries);
        if ((kind == stFieldName || kind == stChildFieldName || kind == stParentFieldName) && !columnsAdded) {
            // the same columns asked through three kinds would be dropped as duplicates anyway
            columnsAdded = true;
            AddColumnEntries(entries);
        }
    }
}

void TCompletionProposal::AddNameEntries(TSQLTokenType kind, QStringList& entries)
{
    switch (kind) {
    case stDatabaseName:
        // The name is shown as it is, but inserted in quotes where the identifier needs them.
        for (const QString& n : ProvidedNames(OnGetDatabases))
            entries.append(CompletionEntryText(0, u"database"_s, n, QuoteIdentifierIfNeeded(n)));
        return;
    case stSavepointName:
        for (const QString& n : ProvidedNames(OnGetSavepoints))
            entries.append(CompletionEntryText(4, u"savepoint"_s, n, QuoteIdentifierIfNeeded(n)));
        return;
    case stCollateOption:
        for (const QString& n : ProvidedNames(OnGetCollations))
            entries.append(CompletionEntryText(5, u"collation"_s, n, QuoteIdentifierIfNeeded(n)));
        return;
    case stFieldName:
        // After "t." or "alias." only that table's columns can follow: no
        // function is qualified by a table.
        if (!FTokensBefore.empty() && TakesFunctions(FTokensBefore.front().FSQLToken)
            && FTokensBefore.back().FSQLToken != stDot)
            for (const QString& n : ProvidedNames(OnGetFunctions))
                entries.append(CompletionEntryText(4, u"function"_s, n, n + u"("_s));
        return;
    case stPragmaName:
        for (const QString& n : ProvidedNames(OnGetPragmas))
            if (!IsHiddenPragma(n))
                entries.append(CompletionEntryText(5, u"pragma"_s, n));
        return;
    case stTableName: case stParentTableName: case stViewName: case stIndexName: case stTriggerName:
        break;
    default:
        return;
    }
    // Held by reference because ProvidedNames uses the address of the event as its key.
    // stParentTableName takes the last arm and so shares the table names.
    const TStringsEvent& provider = kind == stViewName      ? OnGetViewNames
                                    : kind == stIndexName   ? OnGetIndexNames
                                    : kind == stTriggerName ? OnGetTriggerNames
                                                            : OnGetTableNames;
    QString typedSchema;
    // True when the caret follows a schema and its dot, as in "main.". The size test comes first
    // so that the two index accesses stay inside the array.
    const std::size_t n = FTokensBefore.size();
    const bool hasTypedSchema = n >= 2 && FTokensBefore[n - 2].FSQLToken == stDatabaseName
                                && FTokensBefore[n - 1].FSQLToken == stDot;
    // The text may have the schema in quotes, while the comparison below needs the bare name.
    if (hasTypedSchema)
        typedSchema = UnquoteIdentifier(FTokensBefore[n - 2].FValue);
    for (const QString& name : ProvidedNames(provider)) {
        QString schema, object;
        SplitQualifiedName(name, schema, object);
        // The schema is already written, so only the object part is offered. A name from the
        // handler without a schema counts as belonging to main: after "main.", both
        // "main.customer" and "orders" match and appear as customer and orders, while "temp.x" is
        // skipped.
        if (hasTypedSchema) {
            if (SameIdentifier(schema, typedSchema) || (schema.isEmpty() && SameIdentifier(typedSchema, u"main"_s)))
                entries.append(CompletionEntryText(1, u"table"_s, QuoteIdentifierIfNeeded(object)));
            continue;
        }
        entries.append(CompletionEntryText(1, u"table"_s, name));
        // Objects in main can be written without their schema, so "main.customer" gives two
        // entries, the full name and plain customer. Objects of other schemas appear only as the
        // handler names them.
        if (SameIdentifier(schema, u"main"_s))
            entries.append(CompletionEntryText(1, u"table"_s, QuoteIdentifierIfNeeded(object)));
    }
}

// Finds the one table whose columns fit the caret and asks OnGetFieldNames for them. The candidate
// is the last table name before the caret; in a SELECT it may turn out to be an alias and is then
// replaced by the table behind it. Without a candidate nothing is added.
void TCompletionProposal::AddColumnEntries(QStringList& entries)
{
    const TSQLTokenItemArray& t = FTokensBefore;
    if (t.empty())
        return;
    if (t.front().FSQLToken == stCreateTable) {
        // a new table has no columns yet: only those of the table a
        // REFERENCES clause names are offered, inside its parentheses
        int depth = 0;
        // Walking backwards, an opening parenthesis adds 1 and a closing one takes 1 away, so
        // closed pairs cancel out and depth 1 is the level just outside the parenthesis around the
        // caret. In "CREATE TABLE a (b REFERENCES c (" the last parenthesis gives depth 1 and
        // REFERENCES is met next, so columns are offered. In "CREATE TABLE a (b, UNIQUE (" UNIQUE
        // is met instead and none are.
        TSQLTokenType decides = stUnknown;
        for (auto i = t.rbegin(); i != t.rend(); ++i) {
            if (i->FSQLToken == stCloseParen)
                --depth;
            else if (i->FSQLToken == stOpenParen)
                ++depth;
            else if (depth == 1
                     && (i->FSQLToken == stConstraint || i->FSQLToken == stCreateTable
                         || i->FSQLToken == stReferences || i->FSQLToken == stUnique)) {
                decides = i->FSQLToken;
                break;
            }
        }
        // stUnknown goes on to the lookup. That is the result when no parenthesis is open, since
        // the depth then never reaches 1.
        if (decides != stUnknown && decides != stReferences)
            return;
    }
    QString table, schema;
    // The index is unsigned, so it is tested before it is lowered; the loop visits size - 1 down
    // to 0 and ends without wrapping round.
    for (std::size_t i = t.size(); i-- > 0;)
        if (t[i].FSQLToken == stTableName || t[i].FSQLToken == stParentTableName) {
            table = t[i].FValue;
            schema = SchemaBeforeName(t, i);
            break;
        }
    if (table.isEmpty())
        return;
    // A name with a schema in front cannot be an alias, so only a bare one is looked up.
    if (t.front().FSQLToken == stSelect && schema.isEmpty()) {
        // an alias names its table in the FROM or JOIN part, which may stand
        // after the caret; the x keeps a qualifier ending in a dot well-formed
        const TSQLTokenItemArray whole =
            GetSQLTokens(FSQLBefore + (FCurrentInput.isEmpty() ? u"x"_s : QString()) + FSQLAfter);
        QString aliasTable, aliasSchema;
        // In "SELECT c. FROM main.customer AS c" the candidate is c; the lookup turns it into
        // table customer in schema main. When no alias matches, the name stands as written and is
        // taken for a table.
        if (FindAliasTable(whole, table, aliasTable, aliasSchema)) {
            table = aliasTable;
            schema = aliasSchema;
        }
    }
    QStringList columns;
    // The handler gets a qualified name built from the unquoted parts. This bypasses ProvidedNames
    // because the answer depends on the table. An exception thrown by the handler passes through
    // to CompletionProposalExecute, which then drops the whole list, keywords included.
    if (OnGetFieldNames)
        OnGetFieldNames(this, QualifyName(UnquoteIdentifier(schema), UnquoteIdentifier(table)), columns);
    for (const QString& c : std::as_const(columns))
        entries.append(CompletionEntryText(3, u"field"_s, c, QuoteIdentifierIfNeeded(c)));
}

// Creates the object on the first call and returns the same one ever after, so its handlers,
// enabled state and last lists are shared by all callers. It has no parent and callers must not
// delete it.
TCompletionProposal* CompletionProposal()
{
    static auto* shared = new TCompletionProposal();   // lives for the whole run
    return shared;
}

// The events listed are the ones this code reads: nine go through ProvidedNames, and
// OnGetFieldNames is called directly by AddColumnEntries.
ZEL_REGISTER_CLASS(TCompletionProposal)
ZEL_REGISTER_EVENTS(TCompletionProposal, ZEL_EVENT(TCompletionProposal, OnGetDatabases),
                    ZEL_EVENT(TCompletionProposal, OnGetSavepoints), ZEL_EVENT(TCompletionProposal, OnGetCollations),
                    ZEL_EVENT(TCompletionProposal, OnGetFunctions), ZEL_EVENT(TCompletionProposal, OnGetPragmas),
                    ZEL_EVENT(TCompletionProposal, OnGetTableNames), ZEL_EVENT(TCompletionProposal, OnGetViewNames),
                    ZEL_EVENT(TCompletionProposal, OnGetFieldNames), ZEL_EVENT(TCompletionProposal, OnGetIndexNames),
                    ZEL_EVENT(TCompletionProposal, OnGetTriggerNames))
