/*
 * Parses SQL text and answers questions about it, partly from the base parser's statement tree and
 * partly from a flat list of scanned symbols. SetSQL drives a parse: the text goes in as UTF-16
 * bytes, Get collects the symbols on the way, and the queries read what is left behind. Symbol
 * positions count in the preprocessed text, so code that cuts by position must cut that one.
 * GetParser lends parsers from shared slots; a mutex guards the slots, while the parser inside
 * belongs to its holder until the lease ends.
 */
#include "Zel.SQLite3.Parser.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Extensions.h"
#include "Zel.SQLite3.HelperParser.h"
#include "Zel.SQLite3.ParserTools.h"
#include "Zel.SQLite3.TinyParser.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype ParserCacheSize = 64;

// Symbols the facade compares with beyond those the base parser names.
constexpr int LParenSymbol = 18;
constexpr int RParenSymbol = 19;
constexpr int CommaSymbol = 66;

// One cached parser. Key is the parser's text, kept here so that a lookup
// never reads a parser that its holder is using; it is refreshed when the
// holder lets go, since a holder may change the text (builder output).
struct TParserSlot
{
    std::shared_ptr<TSQLiteParser> Parser;
    QString Key;
    // Set when the slot is lent and cleared by the lease. While it is set, nobody but the holder
    // may touch Parser.
    bool InUse = false;
};

struct TParserCache
{
    // Guards Slots, Next and the Key and InUse of each slot, but not the parsers. It is not
    // recursive and a lease takes it when it ends, so no last handle may be dropped while it is
    // held.
    std::mutex Lock;
    std::vector<std::shared_ptr<TParserSlot>> Slots;
    qsizetype Next = 0;   // the slot reused last
};

// Never destroyed: a holder on another thread may let go during exit.
TParserCache& ParserCache()
{
    static TParserCache* cache = new TParserCache;
    return *cache;
}

// The hold on a cached parser: the last copy of a handle gives the slot back.
struct TParserLease
{
    std::shared_ptr<TParserSlot> Slot;

    explicit TParserLease(std::shared_ptr<TParserSlot> slot) : Slot(std::move(slot)) {}
    // A copy would clear InUse a second time, perhaps when the slot is already lent to somebody
    // else.
    TParserLease(const TParserLease&) = delete;
    TParserLease& operator=(const TParserLease&) = delete;
    ~TParserLease()
    {
        const QString key = Slot->Parser->GetSQL();   // still ours until InUse is cleared
        TParserCache& cache = ParserCache();
        std::scoped_lock lock(cache.Lock);
        // Without this refresh, a parser whose text was changed by its holder would be handed out
        // for the text it had before.
        Slot->Key = key;
        Slot->InUse = false;
    }
};

ISQLiteParserRef Lend(const std::shared_ptr<TParserSlot>& slot)
{
    // The handle points at the parser but shares ownership of the lease. The lease keeps the slot
    // alive and the slot keeps the parser alive, so a handle stays good even after the cache has
    // been emptied.
    auto lease = std::make_shared<TParserLease>(slot);
    return ISQLiteParserRef(lease, slot->Parser.get());
}

bool IsSimpleItem(const TSQLBase* item)
{
    const auto* token = dynamic_cast<const TSQLItem*>(item);
    return token &&
           (token->SQLToken() == stIdentifier || token->SQLToken() == stDot ||
            token->SQLToken() == stAll);
}

// A column without an expression is simple. Otherwise its items may only be names, dots and stars,
// as in t.a; an operator, a literal or a nested node makes it an expression column.
bool IsSimpleColumn(const TResultColumn& column)
{
    if (!column.Expr())
        return true;
    for (const auto& item : column.Expr()->Items())
        if (!IsSimpleItem(item.get()))
            return false;
    return true;
}

// The kind of an expression item; stNone for a nested node.
TSQLToken ItemKind(const TSQLBase* item)
{
    const auto* token = dynamic_cast<const TSQLItem*>(item);
    return token ? token->SQLToken() : stNone;
}

QString ItemValue(const TSQLBase* item)
{
    const auto* token = dynamic_cast<const TSQLItem*>(item);
    return token ? token->Value() : QString();
}

void AddSelectTables(const TSelectStmt& stmt, QStringList& list);
void AddJoinSourceTables(const TJoinSource& source, QStringList& list);

// A null source matches none of the casts and adds nothing. For a sub-select the join source is
// preferred, and its statement is read only when there is none.
void AddSingleSourceTables(const TSingleSource* source, QStringList& list)
{
    if (const auto* table = dynamic_cast<const TSingleSourceTable*>(source)) {
        list.append(QualifyNameIfNeeded(table->DatabaseName(), table->TableName()));
    } else if (const auto* select = dynamic_cast<const TSingleSourceSelect*>(source)) {
        if (select->JoinSource())
            AddJoinSourceTables(*select->JoinSource(), list);
        else if (const auto* stmt = dynamic_cast<const TSelectStmt*>(select->SelectStmt()))
            AddSelectTables(*stmt, list);
    } else if (const auto* join = dynamic_cast<const TSingleSourceJoin*>(source)) {
        if (join->JoinSource())
            AddJoinSourceTables(*join->JoinSource(), list);
    }
}

void AddJoinSourceTables(const TJoinSource& source, QStringList& list)
{
    // The leftmost source goes first, which is what makes GetFirstTableName answer the first table
    // of the FROM clause.
    AddSingleSourceTables(source.SingleSource(), list);
    for (const auto& join : source.Joins())
        AddSingleSourceTables(join->SingleSource(), list);
}

void AddSelectCoreTables(const TSelectCore* core, QStringList& list)
{
    if (!core)
        return;
    if (core->JoinSource())
        AddJoinSourceTables(*core->JoinSource(), list);
    // Sub-selects are picked up where they are direct items of the WHERE expression, and their
    // tables follow those of the FROM clause.
    if (core->Where())
        for (const auto& item : core->Where()->Items())
            if (const auto* sub = dynamic_cast<const TSelectStmt*>(item.get()))
                AddSelectTables(*sub, list);
}

void AddSelectTables(const TSelectStmt& stmt, QStringList& list)
{
    AddSelectCoreTables(stmt.SelectCore(), list);
    for (const auto& compound : stmt.CompoundSelectCores())
        AddSelectCoreTables(compound->SelectCore(), list);
}

void AddTableInfos(const TJoinSource& source, TTableInfoRecs& recs);

// The place of a record in recs is the TableIndex that fields refer to later, so the order of the
// sources must be kept. TableAlias stays empty when the source has none.
void AddTableInfo(const TSingleSource* source, TTableInfoRecs& recs)
{
    if (const auto* table = dynamic_cast<const TSingleSourceTable*>(source)) {
        TTableInfoRec rec;
        rec.DatabaseName = QuoteNonEmptyIdentifierIfNeeded(table->DatabaseName());
        rec.TableName = QuoteIdentifierIfNeeded(table->TableName());
        if (!table->TableAlias().isEmpty())
            rec.TableAlias = QuoteIdentifierIfNeeded(table->TableAlias());
        recs.push_back(rec);
    } else if (const auto* select = dynamic_cast<const TSingleSourceSelect*>(source)) {
        // A sub-select gets no record of its own: the tables it reads are added in its place,
        // taken from its first core and not from its compound parts.
        if (const auto* stmt = dynamic_cast<const TSelectStmt*>(select->SelectStmt()))
            if (stmt->SelectCore() && stmt->SelectCore()->JoinSource())
                AddTableInfos(*stmt->SelectCore()->JoinSource(), recs);
        if (select->JoinSource())
            AddTableInfos(*select->JoinSource(), recs);
    } else if (const auto* join = dynamic_cast<const TSingleSourceJoin*>(source)) {
        if (join->JoinSource())
            AddTableInfos(*join->JoinSource(), recs);
    }
}

void AddTableInfos(const TJoinSource& source, TTableInfoRecs& recs)
{
    AddTableInfo(source.SingleSource(), recs);
    for (const auto& join : source.Joins())
        AddTableInfo(join->SingleSource(), recs);
}

int TableIndexOf(const TTableInfoRecs& tables, const QString& databaseName, const QString& tableName)
{
    // With a single table every column is taken to be its own, whatever the qualifier says.
    if (tables.size() == 1)
        return 0;
    // Among several tables, or none, an unqualified column cannot be assigned from the text alone.
    if (tableName.isEmpty())
        return -1;
    if (databaseName.isEmpty()) {
        // All aliases are tried before any table name: for "from a as b, b" the qualifier b gives
        // index 0, the aliased table. An alias cannot carry a schema, so this pass is left out
        // when a database name is given.
        for (size_t i = 0; i < tables.size(); ++i)
            if (SameIdentifier(tables[i].TableAlias, tableName))
                return int(i);
        for (size_t i = 0; i < tables.size(); ++i)
            if (SameIdentifier(tables[i].TableName, tableName))
                return int(i);
    }
    for (size_t i = 0; i < tables.size(); ++i)
        if (SameIdentifier(tables[i].TableName, tableName) &&
            SameIdentifier(tables[i].DatabaseName, databaseName))
            return int(i);
    return -1;
}

// The inside of a single-quoted literal, doubled quotes undone.
QString UnquoteStringLiteral(const QString& text)
{
    QString inner = text;
    // The outer quotes must go before the doubled ones are undone: '''' becomes '' and then a
    // single quote, while the other order would leave nothing. The size check keeps a lone quote
    // from counting as both ends.
    if (inner.size() >= 2 && inner.startsWith(u'\'') && inner.endsWith(u'\''))
        inner = inner.mid(1, inner.size() - 2);
    return inner.replace(u"''"_s, u"'"_s);
}

bool IsLoadExtensionToken(const TTokenInfo& token)
{
    // CurrentName is upper-cased, so any letter case matches. The symbol check keeps out a string
    // literal or other symbol.
    return token.InputSymbol == TSQLiteBaseParser::IdentSymbol() &&
           token.CurrentName == u"LOAD_EXTENSION"_s;
}

} // namespace

QString TrimSQL(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // Codes 0 to 32 are cut, so a no-break space (160) stays. A text of blanks only ends with
    // start equal to end and gives an empty string.
    while (start < end && text[start].unicode() <= 32)
        ++start;
    while (end > start && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(start, end - start);
}

// ---------------------------------------------------------------------------
// The parser and its cache

TSQLiteParser::TSQLiteParser() = default;
TSQLiteParser::~TSQLiteParser() = default;

void TSQLiteParser::Get()
{
    TSQLiteBaseParser::Get();
    if (!FRecordTokens)
        return;
    // The base class has just advanced, so the symbol to record is the scanner's look-ahead. The
    // scanner works on bytes and a UTF-16 unit takes two: byte 14 is position 7.
    const TSymbolPosition& lookahead = GetScanner().NextSymbol();
    const int position = lookahead.fPos / 2;
    // After a look-ahead the scanner runs over the same symbols again.
    if (fCurrentInputSymbol != 0 && position > FLastPosition) {
        FTokens.push_back(TTokenInfo{fCurrentInputSymbol, GetScanner().GetName(lookahead),
                                     GetScanner().GetString(lookahead), position, lookahead.fLen});
        FLastPosition = position;
    }
}

void TSQLiteParser::Reinit()
{
    TSQLiteBaseParser::Reinit();
    // Must go back together with the list. If the last text ended at position 40, the symbols of
    // the next one up to there would be taken for repeats and dropped. At -1 a symbol at position
    // 0 still counts as new.
    FLastPosition = -1;
    FTokens.clear();
}

void TSQLiteParser::ParseText(const QString& text)
{
    QByteArray& source = SourceStream();
    source.clear();
    // The length is passed in bytes, so a NUL character inside the text does not cut it short.
    source.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    Execute();
}

void TSQLiteParser::SetSQL(const QString& Value)
{
    // Statements and tokens stay as they are here, so switching token recording on or off has no
    // effect until a different text is set.
    if (Value == FSQL)
        return;
    FSQL = Value;
    FPreprocessedSQL = Value;
    ParseText(Value);
    if (!GetSuccessful()) {
        // FSQL keeps the text as given, while tokens now refer to the compacted copy. The two may
        // differ in length, so positions must not be applied to FSQL.
        FPreprocessedSQL = CompactSQL(Value);
        ParseText(FPreprocessedSQL);
    }
}

QString TSQLiteParser::GetErrorMessage() const
{
    const QByteArray& list = ListStream();
    // The listing is held as UTF-16 bytes, hence half its size in characters.
    return QString(reinterpret_cast<const QChar*>(list.constData()), list.size() / 2);
}

QString TSQLiteParser::GetFriendlyErrorMessage() const
{
    return FriendlyListingText(GetErrorMessage());
}

ISQLiteParserRef TSQLiteParser::GetParser(const QString& SQL)
{
    const QString key = TrimSQL(SQL);
    TParserCache& cache = ParserCache();
    std::shared_ptr<TParserSlot> slot;
    {
        std::scoped_lock lock(cache.Lock);
        bool busyHit = false;
        for (const auto& candidate : cache.Slots)
            if (candidate->Key == key) {
                // A text whose parser is held gets no second slot; the caller receives a parser of
                // its own further down.
                if (candidate->InUse)
                    busyHit = true;
                else
                    slot = candidate;
                break;
            }
        if (slot) {
            // Marked under the same lock that found it free, otherwise two threads could take the
            // same parser.
            slot->InUse = true;
            return Lend(slot);
        }
        if (!busyHit) {
            const qsizetype count = cache.Slots.size();
            if (count < ParserCacheSize) {
                slot = std::make_shared<TParserSlot>();
                slot->Parser = std::make_shared<TSQLiteParser>();
                cache.Slots.push_back(slot);
            } else {
                // The next slot that nobody holds; a held one is skipped.
                for (qsizetype tries = 0; tries < count && !slot; ++tries) {
                    // Slots are reused in rotation, not by last use, and a hit does not move Next.
                    // With 64 slots, 63 is followed by 0. When all are held, the loop ends after
                    // 64 tries with slot still null.
                    cache.Next = (cache.Next + 1) % count;
                    if (!cache.Slots[cache.Next]->InUse)
                        slot = cache.Slots[cache.Next];
                }
            }
        }
        if (slot) {
            // The key is entered before the parse, so a thread asking for the same text meanwhile
            // finds a busy slot and neither waits nor fills another one.
            slot->Key = key;
            slot->InUse = true;
        }
    }
    if (!slot) {
        // Someone holds the parser of this text, or every slot: a parser of
        // the caller's own.
        auto parser = std::make_shared<TSQLiteParser>();
        // This parser has no lease and never enters the cache; it goes away with the last copy of
        // its handle.
        parser->SetSQL(key);
        return parser;
    }
    // The slot is marked, so the parse runs outside the lock without
    // holding up other threads.
    ISQLiteParserRef result = Lend(slot);
    // The handle exists before the parse starts, so the slot is given back even if SetSQL throws.
    slot->Parser->SetSQL(key);
    return result;
}

QStringList ParserCacheTexts()
{
    TParserCache& cache = ParserCache();
    std::scoped_lock lock(cache.Lock);
    QStringList result;
    // For a held slot this is the text it was lent for, which its holder may have changed since.
    for (const auto& slot : cache.Slots)
        result.append(slot->Key);
    return result;
}

void ClearParserCache()
{
    TParserCache& cache = ParserCache();
    std::scoped_lock lock(cache.Lock);
    // A lease keeps its slot alive and marks only the slot when it lets go.
    cache.Slots.clear();
    cache.Next = 0;
}

// ---------------------------------------------------------------------------
// Statement queries

const TSQLStmtList& TSQLiteParser::Statements() const
{
    // The base parser hands its list out only for change; reading it here
    // changes nothing.
    return const_cast<TSQLiteParser*>(this)->SQLList();
}

bool TSQLiteParser::IsEmptySQL() const
{
    // Only blanks and control characters count as empty; a text consisting of a comment does not.
    return TrimSQL(FSQL).isEmpty();
}

// Null for an empty text. The queries below pass the result through dynamic_cast, which keeps null
// as null, so they fall back to their empty answers.
TSQLStmt* TSQLiteParser::FirstStmt() const
{
    if (IsEmptySQL())
        return nullptr;
    return Statements().First();
}

TSQLCommand TSQLiteParser::GetSQLCommand() const
{
    const TSQLStmt* stmt = FirstStmt();
    return stmt ? stmt->SQLCommand() : scUnknown;
}

TSQLStmt* TSQLiteParser::GetMainStmt() const
{
    TSQLStmt* stmt = FirstStmt();
    // A loop, so that a WITH whose main statement is again a WITH is unwrapped too; it also ends
    // on null. The pointer is borrowed from the parser and must not outlive its current text.
    while (auto* with = dynamic_cast<TWithStmt*>(stmt))
        stmt = with->MainStmt();
    return stmt;
}

TSQLCommand TSQLiteParser::GetMainSQLCommand() const
{
    const TSQLStmt* stmt = GetMainStmt();
    return stmt ? stmt->SQLCommand() : scUnknown;
}

bool TSQLiteParser::IsSelectSQL() const
{
    return GetMainSQLCommand() == scSelect;
}

bool TSQLiteParser::IsRollbackSQL() const
{
    return GetMainSQLCommand() == scRollback;
}

bool TSQLiteParser::IsAlterSQL() const
{
    return GetMainSQLCommand() == scAlterTable;
}

bool TSQLiteParser::IsExplainSQL() const
{
    return GetMainSQLCommand() == scExplain;
}

// Looks at every statement, while GetOrderBy reads the first one only: for "select 1; select a
// from t order by a" this is true and GetOrderBy gives an empty string.
bool TSQLiteParser::HasOrderBy() const
{
    if (IsEmptySQL())
        return false;
    for (const auto& stmt : Statements())
        if (const auto* select = dynamic_cast<const TSelectStmt*>(stmt.get()))
            if (!select->OrderingTerms().IsEmpty())
                return true;
    return false;
}

QString TSQLiteParser::GetOrderBy() const
{
    const auto* select = dynamic_cast<const TSelectStmt*>(FirstStmt());
    if (!select)
        return QString();
    QStringList terms;
    for (const auto& term : select->OrderingTerms())
        terms.append(term->Text());
    return terms.join(u", "_s);
}

bool TSQLiteParser::HasExpressionColumns() const
{
    if (IsEmptySQL())
        return false;
    for (const auto& stmt : Statements()) {
        const auto* select = dynamic_cast<const TSelectStmt*>(stmt.get());
        if (!select || !select->SelectCore())
            continue;
        // Only the first core of each SELECT is looked at; IsSimpleSelect rules out compound parts
        // by their tokens.
        for (const auto& column : select->SelectCore()->Columns())
            if (!IsSimpleColumn(*column))
                return true;
    }
    return false;
}

bool TSQLiteParser::IsSimpleSelect() const
{
    if (GetSQLCommand() != scSelect || HasExpressionColumns())
        return false;
    // The statement tree is not asked for these, so the check needs a parser that records tokens.
    for (size_t i = 0; i < FTokens.size(); ++i) {
        const int symbol = FTokens[i].InputSymbol;
        if (symbol == UnionSymbol() || symbol == DistinctSymbol() || symbol == GroupSymbol() ||
            symbol == IntersectSymbol() || symbol == ExceptSymbol())
            return false;
        // The first token is the statement's own SELECT. Any later one belongs to a sub-query or
        // another statement: in "select a from t; select b from t" it is token 5.
        if (i > 0 && symbol == SelectSymbol())
            return false;
    }
    return true;
}

void TSQLiteParser::SplitSelectStatement(QString& SelectClause, QString& SQLTail) const
{
    SelectClause.clear();
    SQLTail.clear();
    if (GetSQLCommand() != scSelect)
        return;
    // Without a FROM the whole text is the select clause and the tail stays empty.
    SelectClause = FPreprocessedSQL;
    for (const TTokenInfo& token : FTokens)
        if (token.InputSymbol == FromSymbol()) {
            // In "select a from t" FROM stands at position 9, giving "select a " and "from t".
            // Joined again, the two parts are the preprocessed text.
            SelectClause = FPreprocessedSQL.left(token.Position);
            SQLTail = FPreprocessedSQL.mid(token.Position);
            return;
        }
}

void TSQLiteParser::GetTableNames(QStringList& List) const
{
    if (IsEmptySQL())
        return;
    for (const auto& stmt : Statements())
        if (const auto* select = dynamic_cast<const TSelectStmt*>(stmt.get()))
            AddSelectTables(*select, List);
}

QString TSQLiteParser::GetFirstTableName() const
{
    QStringList names;
    GetTableNames(names);
    return names.isEmpty() ? QString() : names.first();
}

// Counts mentions, not distinct tables: "from t a join t b" gives 2.
int TSQLiteParser::GetTableCount() const
{
    QStringList names;
    GetTableNames(names);
    return int(names.size());
}

bool TSQLiteParser::IsWithoutRowID() const
{
    const auto* create = dynamic_cast<const TCreateTableStmt*>(FirstStmt());
    return create && create->WithoutRowid();
}

bool TSQLiteParser::IsStrict() const
{
    const auto* create = dynamic_cast<const TCreateTableStmt*>(FirstStmt());
    return create && create->Strict();
}

QString TSQLiteParser::GetPrimaryKeyColumns() const
{
    const auto* create = dynamic_cast<const TCreateTableStmt*>(FirstStmt());
    if (!create)
        return QString();
    // A table can have only one primary key, so a column that declares it is the whole key and
    // ends the search.
    for (const auto& column : create->ColumnDefs())
        if (column->PrimaryKey())
            return column->ColumnName();
    QStringList names;
    // No column declared the key, so it is read from the table constraint: primary key (a, b)
    // gives a;b.
    for (const auto& column : create->PrimaryKeyColumns())
        names.append(QuoteIdentifierIfNeeded(column->ColumnName()));
    return names.join(u';');
}

QString TSQLiteParser::GetSavepointName() const
{
    const TSQLStmt* stmt = FirstStmt();
    if (const auto* savepoint = dynamic_cast<const TSavepointStmt*>(stmt))
        return savepoint->SavepointName();
    if (const auto* release = dynamic_cast<const TReleaseStmt*>(stmt))
        return release->SavepointName();
    if (const auto* rollback = dynamic_cast<const TRollbackStmt*>(stmt))
        return rollback->SavepointName();
    return QString();
}

QString TSQLiteParser::GetDatabaseName() const
{
    const TSQLStmt* stmt = FirstStmt();
    if (const auto* detach = dynamic_cast<const TDetachStmt*>(stmt))
        return detach->DatabaseName();
    if (const auto* attach = dynamic_cast<const TAttachStmt*>(stmt))
        return attach->DatabaseName();
    return QString();
}

QByteArray TSQLiteParser::GetEncryptionKey() const
{
    const auto* attach = dynamic_cast<const TAttachStmt*>(FirstStmt());
    return attach ? attach->EncryptionKey() : QByteArray();
}

void TSQLiteParser::GetParams(QStringList& Params) const
{
    for (const TTokenInfo& token : FTokens)
        if (token.InputSymbol == BindParamSymbol())
            Params.append(token.CurrentString);
}

// The bare name is enough, with or without a call after it. GetExtensionInfo is stricter, so it
// may list nothing although this is true.
bool TSQLiteParser::IsLoadExtension() const
{
    for (const TTokenInfo& token : FTokens)
        if (IsLoadExtensionToken(token))
            return true;
    return false;
}

void TSQLiteParser::GetExtensionInfo(TExtensionList& Extensions) const
{
    const size_t count = FTokens.size();
    for (size_t i = 0; i < count; ++i) {
        if (!IsLoadExtensionToken(FTokens[i]))
            continue;
        // The file name must be a literal directly after the parenthesis; a column or bind
        // parameter has no value in the text.
        if (i + 2 >= count || FTokens[i + 1].InputSymbol != LParenSymbol ||
            FTokens[i + 2].InputSymbol != StringLiteralSymbol())
            continue;
        auto extension = std::make_unique<TSQLiteExtension>();
        extension->SetFileName(UnquoteStringLiteral(FTokens[i + 2].CurrentString));
        // Counted from the name at i: parenthesis, file, comma, entry point, closing parenthesis
        // at i + 5. The last is required, so a literal that merely begins a longer expression is
        // not taken for the entry point.
        if (i + 5 < count && FTokens[i + 3].InputSymbol == CommaSymbol &&
            FTokens[i + 4].InputSymbol == StringLiteralSymbol() &&
            FTokens[i + 5].InputSymbol == RParenSymbol)
            extension->SetEntryPoint(UnquoteStringLiteral(FTokens[i + 4].CurrentString));
        extension->SetAuto(false);
        // Ownership passes only when Add returns an index; an extension it refuses is freed here.
        if (Extensions.Add(extension.get()) >= 0)
            extension.release();   // the list owns it now
    }
}

void TSQLiteParser::GetFieldInfo(TFieldInfoRecs& FieldInfoRecs, TTableInfoRecs& TableInfoRecs) const
{
    // Cleared before any check, so a caller never sees records of an earlier call when the text is
    // not a single SELECT.
    FieldInfoRecs.clear();
    TableInfoRecs.clear();
    if (IsEmptySQL() || Statements().Count() != 1)
        return;
    const auto* select = dynamic_cast<const TSelectStmt*>(Statements().First());
    if (!select || !select->SelectCore())
        return;
    const TSelectCore& core = *select->SelectCore();
    // The tables must be complete before the columns are read, since TableIndexOf searches them.
    if (core.JoinSource())
        AddTableInfos(*core.JoinSource(), TableInfoRecs);

    for (const auto& column : core.Columns()) {
        QString fieldName, tableName, databaseName;
        const TExpr* expr = column->Expr();
        const qsizetype itemCount = expr ? expr->Items().Count() : 0;
        // These lambdas dereference expr, so they may be called only when itemCount is above 0.
        auto kind = [&](qsizetype i) { return ItemKind(expr->Items()[i]); };
        auto value = [&](qsizetype i) { return ItemValue(expr->Items()[i]); };
        auto isName = [&](qsizetype i) { return kind(i) == stIdentifier || kind(i) == stAll; };
        if (itemCount == 0) {
            fieldName = column->All() ? u"*"_s : column->ColumnName();
            tableName = column->TableName();
            databaseName = column->DatabaseName();
        } else if (itemCount == 1) {
            // A column skipped here or below leaves no record, so the index of a record is not
            // always the number of the result column.
            if (!isName(0))
                continue;
            fieldName = value(0);
        } else if (itemCount == 3) {
            // Accepts t.a and t.*; a + b also has three items but no dot in the middle.
            if (kind(0) != stIdentifier || kind(1) != stDot || !isName(2))
                continue;
            tableName = value(0);
            fieldName = value(2);
        } else if (itemCount == 5) {
            // The fully qualified form, as main.t.a or main.t.*.
            if (kind(0) != stIdentifier || kind(1) != stDot || kind(2) != stIdentifier ||
                kind(3) != stDot || !isName(4))
                continue;
            databaseName = value(0);
            tableName = value(2);
            fieldName = value(4);
        }
        TFieldInfoRec rec;
        rec.FieldName = UnquoteIdentifier(fieldName);
        rec.FieldAlias = UnquoteIdentifier(column->ColumnAlias());
        rec.TableIndex = TableIndexOf(TableInfoRecs, databaseName, tableName);
        FieldInfoRecs.push_back(rec);
    }
}

QString TSQLiteParser::PostProcessBuilderOutput()
{
    if (!IsEmptySQL() && GetSQLCommand() == scSelect) {
        for (;;) {
            bool changed = false;
            for (size_t i = 0; FTokens.size() >= 5 && i + 4 < FTokens.size(); ++i) {
                if (FTokens[i].InputSymbol == IdentSymbol() &&
                    FTokens[i + 1].InputSymbol == PointSymbol() &&
                    FTokens[i + 2].InputSymbol == IdentSymbol() &&
                    FTokens[i + 3].InputSymbol == PointSymbol() &&
                    FTokens[i + 4].InputSymbol == StarSymbol()) {
                    QString text = FPreprocessedSQL;
                    // In "select main.t.* from t" the schema starts at 7 and the table at 12, so
                    // the five characters "main." go.
                    text.remove(FTokens[i].Position, FTokens[i + 2].Position - FTokens[i].Position);
                    // The new parse replaces FTokens and all positions, so the scan has to start
                    // over. Each round shortens the text by one schema, which ends the outer loop.
                    SetSQL(text);
                    changed = true;
                    break;
                }
            }
            if (!changed)
                break;
        }
    }
    return FormatSQLScript(FSQL);
}

// ---------------------------------------------------------------------------
// Filter rewriter

QString FilterToWhereClause(const QString& Filter, const QStringList& Names)
{
    // Turns the bare condition into a statement the parser accepts. Its 28 characters are cut off
    // again at the end.
    static const QString prefix = u"select * from mytable where "_s;
    // A parser of its own, so filter texts take no slot of the cache.
    TSQLiteParser parser;
    parser.SetSQL(prefix + Filter);
    // Token positions belong to this text, which is edited as a copy; the parser's tokens stay
    // unchanged throughout.
    QString text = parser.PreprocessedSQL();
    const TTokenInfoList& tokens = parser.Tokens();
    // Runs from the last token to the first, because a replacement changes the length and would
    // shift the positions of everything behind it.
    for (qsizetype i = qsizetype(tokens.size()) - 1; i >= 0; --i) {
        const TTokenInfo& token = tokens[size_t(i)];
        const bool nextIsNull = size_t(i + 1) < tokens.size() &&
                                tokens[size_t(i + 1)].InputSymbol == TSQLiteBaseParser::NullSymbol();
        if (token.InputSymbol == TSQLiteBaseParser::IdentSymbol()) {
            if (ContainsQualifiedFieldName(Names, token.CurrentString))
                return QString();
        } else if (token.CurrentName == u"TRUE"_s) {
            // The parentheses matter because NOT binds more loosely than a comparison: "TRUE = a"
            // with a at 5 is false as (not 0) = a, but not 0 = a would mean not (0 = a), which is
            // true.
            text.replace(token.Position, token.Len, u"(not 0)"_s);
        } else if (token.CurrentName == u"FALSE"_s) {
            text.replace(token.Position, token.Len, u"0"_s);
        } else if (token.InputSymbol == TSQLiteBaseParser::EqualSymbol() && nextIsNull) {
            // In SQL a comparison with NULL by = or <> yields NULL and so never selects a row; "a
            // = null" becomes "a IS null".
            text.replace(token.Position, token.Len, u"IS"_s);
        } else if (token.InputSymbol == TSQLiteBaseParser::LessGreaterSymbol() && nextIsNull) {
            text.replace(token.Position, token.Len, u"IS NOT"_s);
        }
    }
    return text.mid(prefix.size());
}
