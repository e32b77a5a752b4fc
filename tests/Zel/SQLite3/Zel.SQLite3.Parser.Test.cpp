/*
 * Checks TSQLiteParser at three levels: the symbols and error texts a parse leaves behind, the
 * cache behind GetParser, and the queries answered from the parsed statements. SetSQL parses the
 * text, and the queries that follow read its result, so tests reuse one parser for several texts
 * to show that nothing is left over. GetParser finds a parser by its trimmed text in 64 slots; a
 * reference it returns holds the slot until it is released, and the cache tests depend on when
 * each reference ends. The fixture turns identifier quoting off and empties the cache before each
 * test.
 */
#include "Zel.SQLite3.Parser.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Extensions.h"
#include "Zel.SQLite3.TinyParser.h"
#include "Zel.Test.Support.h"

#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Expected texts such as "a DESC, b" carry bare names, which holds only while the shared
// formatting option is iqNever.
class ParserTest : public ::testing::Test
{
protected:
    // The cache's checks start from an empty cache, whatever ran before in
    // this process.
    void SetUp() override
    {
        SQLFormatOptions.IdentifierQuoting = iqNever;
        ClearParserCache();
    }
    // The option is shared state, so it must not stay at iqNever for other tests that run later in
    // the same process.
    void TearDown() override { SQLFormatOptions.IdentifierQuoting = iqAlways; }
};

// ---------------------------------------------------------------------------
// Parse, tokens and error texts

TEST_F(ParserTest, RecordsEverySymbolOnceWithPositionsInTheParsedText)
{
    TSQLiteParser parser;
    // a join makes the grammar look ahead past the next symbol
    parser.SetSQL(u"SELECT a.b, 'x''y' FROM t LEFT JOIN u ON :p"_s);
    ASSERT_TRUE(parser.Successful()) << parser.ErrorMessage().toStdString();
    // The name of a symbol is its text in upper case, even inside a literal, while the text keeps
    // the source's case. Blanks are not recorded but count in the positions: 'x''y' starts at 12
    // and is 6 long, the blank is at 18, and FROM starts at 19.
    const struct { int symbol; const char* name; const char* text; int pos; } expected[] = {
        {133, "SELECT", "SELECT", 0}, {1, "A", "a", 7}, {13, ".", ".", 8}, {1, "B", "b", 9},
        {66, ",", ",", 10}, {4, "'X''Y'", "'x''y'", 12}, {89, "FROM", "FROM", 19},
        {1, "T", "t", 24}, {115, "LEFT", "LEFT", 26}, {119, "JOIN", "JOIN", 31},
        {1, "U", "u", 36}, {49, "ON", "ON", 38}, {6, ":P", ":p", 41},
    };
    // A symbol recorded a second time after the look-ahead would give more than these 13; the
    // check also has to stop the test before the loop indexes both lists.
    ASSERT_EQ(parser.Tokens().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const TTokenInfo& token = parser.Tokens()[i];
        EXPECT_EQ(token.InputSymbol, expected[i].symbol);
        EXPECT_EQ(token.CurrentName, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(token.CurrentString, QString::fromUtf8(expected[i].text));
        EXPECT_EQ(token.Position, expected[i].pos);
        EXPECT_EQ(token.Len, token.CurrentString.size());
    }
}

TEST_F(ParserTest, FailedParseIsRetriedOnTheCompactedText)
{
    // SQL() keeps the text as given, and PreprocessedSQL() is the text that was parsed last, so
    // after a failure the two differ.
    const struct { QString text; bool successful; } cases[] = {
        {u"SELECT x'0"_s, true},            // the compacted form splits the broken blob
        {u"SELECT a FROM t;;"_s, false},    // fails either way; the second attempt stands
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TSQLiteParser parser;
        parser.SetSQL(c.text);
        EXPECT_EQ(parser.Successful(), c.successful);
        EXPECT_EQ(parser.SQL(), c.text);
        EXPECT_NE(parser.PreprocessedSQL(), c.text);
        EXPECT_EQ(parser.PreprocessedSQL(), CompactSQL(c.text));
        // Token positions count in the preprocessed text. Using them on SQL() after a retry would
        // cut out the wrong characters.
        for (const TTokenInfo& token : parser.Tokens())
            EXPECT_EQ(parser.PreprocessedSQL().mid(token.Position, token.Len), token.CurrentString);
    }
    // A text that parses at the first attempt is not compacted, so its comment survives.
    TSQLiteParser good;
    good.SetSQL(u"SELECT 1 -- note"_s);
    EXPECT_EQ(good.PreprocessedSQL(), u"SELECT 1 -- note"_s);
}

TEST_F(ParserTest, SameTextDoesNotParseAgain)
{
    TSQLiteParser parser;
    parser.SetSQL(u"SELECT a FROM t"_s);
    TSQLStmt* first = parser.SQLList().First();
    ASSERT_NE(first, nullptr);
    const size_t tokens = parser.Tokens().size();
    parser.SetSQL(u"SELECT a FROM t"_s);
    // The same pointer shows that the statements were not built anew, and the same token count
    // shows that no second set of symbols was appended.
    EXPECT_EQ(parser.SQLList().First(), first);
    EXPECT_EQ(parser.Tokens().size(), tokens);
    parser.SetSQL(u"SELECT a FROM u"_s);
    EXPECT_EQ(parser.SQL(), u"SELECT a FROM u"_s);
    EXPECT_EQ(parser.GetFirstTableName(), u"u"_s);
}

TEST_F(ParserTest, FriendlyErrorShowsTheLastFifteenLinesUpToTheFirstMarker)
{
    // long enough that the listing of the compacted text runs past 15 lines
    QString script;
    for (int i = 1; i < 200; ++i)
        script += (i == 150 ? u"SELEKT %1;\n"_s : u"SELECT %1;\n"_s).arg(i);
    TSQLiteParser parser;
    parser.SetSQL(script);
    ASSERT_FALSE(parser.Successful());
    const QStringList all = parser.ErrorMessage().split(u"\r\n"_s);
    qsizetype marker = -1;
    for (qsizetype i = 0; i < all.size() && marker < 0; ++i)
        if (all[i].startsWith(u"****"_s))
            marker = i;
    // Makes sure that the full listing is longer than the short one and that marker - 14 below is
    // a valid index.
    ASSERT_GE(marker, 20);

    const QStringList friendly = parser.FriendlyErrorMessage().split(u"\r\n"_s);
    ASSERT_EQ(friendly.size(), 16);   // 15 lines, each ended by a break
    EXPECT_EQ(friendly.last(), QString());
    EXPECT_EQ(friendly[0], all[marker - 14]);
    EXPECT_TRUE(friendly[14].startsWith(u"*****"_s));
    EXPECT_TRUE(friendly[13].contains(u"SELEKT 150"_s));

    TSQLiteParser good;
    good.SetSQL(u"SELECT 1"_s);
    EXPECT_EQ(good.ErrorMessage(), QString());
    EXPECT_EQ(good.FriendlyErrorMessage(), QString());
}

// ---------------------------------------------------------------------------
// The cache

TEST_F(ParserTest, CacheKeyIsTrimmedAndCaseSensitive)
{
    // A bare pointer, kept only to compare identities. The references live in inner blocks because
    // a parser still held would not be handed out again.
    ISQLiteParser* first;
    {
        ISQLiteParserRef a = TSQLiteParser::GetParser(u"  SELECT 1\r\n\t"_s);
        first = a.get();
        EXPECT_EQ(a->GetSQL(), u"SELECT 1"_s);
    }
    {
        ISQLiteParserRef b = TSQLiteParser::GetParser(u"SELECT 1"_s);
        EXPECT_EQ(b.get(), first);
    }
    {
        ISQLiteParserRef c = TSQLiteParser::GetParser(u"select 1"_s);
        // Text that differs only in case gets a slot of its own, so the cache never gives back a
        // parser whose text is not the one asked for.
        EXPECT_NE(c.get(), first);
        EXPECT_EQ(c->GetSQL(), u"select 1"_s);
    }
    EXPECT_EQ(ParserCacheTexts(), (QStringList{u"SELECT 1"_s, u"select 1"_s}));
}

TEST_F(ParserTest, FullCacheReusesSlotsInTurnStartingWithTheSecond)
{
    QStringList expected;
    // The returned references are dropped at once, so all 64 slots are filled and none is held.
    for (int i = 0; i < 64; ++i) {
        expected.append(u"SELECT %1"_s.arg(i));
        TSQLiteParser::GetParser(expected.last());
    }
    EXPECT_EQ(ParserCacheTexts(), expected);

    // The temporary reference ends with this statement; the pointer stays good for comparing
    // because the parser remains in its slot.
    ISQLiteParser* firstParser = TSQLiteParser::GetParser(u"SELECT 0"_s).get();
    TSQLiteParser::GetParser(u"SELECT 64"_s);
    // The first slot to be reused is index 1, not 0; the next two misses take 2 and 3.
    expected[1] = u"SELECT 64"_s;
    EXPECT_EQ(ParserCacheTexts(), expected);
    TSQLiteParser::GetParser(u"SELECT 65"_s);
    expected[2] = u"SELECT 65"_s;
    EXPECT_EQ(ParserCacheTexts(), expected);
    // a hit changes nothing, and the first text is still there
    EXPECT_EQ(TSQLiteParser::GetParser(u"SELECT 0"_s).get(), firstParser);
    TSQLiteParser::GetParser(u"SELECT 66"_s);
    // Index 3 comes right after 2, although a hit lay in between: only misses move the turn on.
    expected[3] = u"SELECT 66"_s;
    EXPECT_EQ(ParserCacheTexts(), expected);

    ISQLiteParserRef reused = TSQLiteParser::GetParser(u"SELECT 64"_s);
    EXPECT_TRUE(reused->IsSelectSQL());
    // The reused parser has to hold the new statement, not the tree of SELECT 1 that was in this
    // slot before.
    EXPECT_EQ(reused->GetSQLList().First()->Text(), u"SELECT 64"_s);
}

TEST_F(ParserTest, HeldParserIsNeitherSharedNorReparsed)
{
    ISQLiteParserRef held = TSQLiteParser::GetParser(u"SELECT a FROM t"_s);
    TSQLStmt* stmt = held->GetSQLList().First();

    // the same text while it is held: a parser of the caller's own
    ISQLiteParserRef second = TSQLiteParser::GetParser(u"SELECT a FROM t"_s);
    EXPECT_NE(second.get(), held.get());
    EXPECT_EQ(second->GetFirstTableName(), u"t"_s);
    // The second parser belongs to its caller alone and is not entered in the cache, so the text
    // is listed once.
    EXPECT_EQ(ParserCacheTexts(), QStringList{u"SELECT a FROM t"_s});
    second.reset();

    // a full cache never takes the held slot
    for (int i = 0; i < 200; ++i)
        TSQLiteParser::GetParser(u"SELECT %1"_s.arg(i));
    EXPECT_EQ(held->GetSQL(), u"SELECT a FROM t"_s);
    // The same statement pointer after 200 misses: a holder may keep pointers into the tree for as
    // long as it keeps its reference.
    EXPECT_EQ(held->GetSQLList().First(), stmt);
    EXPECT_EQ(ParserCacheTexts().first(), u"SELECT a FROM t"_s);

    // once let go it is handed out again
    ISQLiteParser* raw = held.get();
    held.reset();
    EXPECT_EQ(TSQLiteParser::GetParser(u"SELECT a FROM t"_s).get(), raw);
}

TEST_F(ParserTest, MissWithEverySlotHeldGivesAFreshParser)
{
    // Keeps every slot held, so the cache has nothing it may reuse.
    std::vector<ISQLiteParserRef> held;
    for (int i = 0; i < 64; ++i)
        held.push_back(TSQLiteParser::GetParser(u"SELECT %1"_s.arg(i)));
    const QStringList texts = ParserCacheTexts();
    ISQLiteParserRef extra = TSQLiteParser::GetParser(u"SELECT x FROM y"_s);
    EXPECT_EQ(extra->GetFirstTableName(), u"y"_s);
    // The extra parser stays outside the cache, and no held text was pushed out for it.
    EXPECT_EQ(ParserCacheTexts(), texts);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(held[size_t(i)]->GetSQL(), u"SELECT %1"_s.arg(i));
}

TEST_F(ParserTest, ThreadsAskingAtOnceGetConsistentAnswers)
{
    // The threads only count their mismatches; the one check is made by the main thread after all
    // have been joined. The join also has to come before this counter goes out of scope, as the
    // threads refer to it.
    std::atomic<int> wrong{0};
    auto work = [&wrong](int seed) {
        for (int i = 0; i < 300; ++i) {
            // 90 texts for 64 slots force hits, misses and reuse to mix. As 7 and 90 share no
            // factor, 300 steps take each thread through all 90, from a different start: seed 3 at
            // i = 13 gives 94 % 90 = 4.
            const int n = (i * 7 + seed) % 90;
            ISQLiteParserRef parser = TSQLiteParser::GetParser(u"SELECT c FROM t%1"_s.arg(n));
            if (parser->GetFirstTableName() != u"t%1"_s.arg(n))
                ++wrong;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(work, t);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ParserTest, TextChangedByTheHolderIsFoundUnderItsNewText)
{
    ISQLiteParser* raw;
    {
        ISQLiteParserRef parser = TSQLiteParser::GetParser(u"SELECT main.t.* FROM main.t"_s);
        raw = parser.get();
        // Changes the text of a parser that sits in the cache. The lookup has to go by the text
        // the parser has now, or the old key would give out a parser for different SQL.
        parser->PostProcessBuilderOutput();
        EXPECT_EQ(parser->GetSQL(), u"SELECT t.* FROM main.t"_s);
    }
    EXPECT_EQ(TSQLiteParser::GetParser(u"SELECT t.* FROM main.t"_s).get(), raw);
}

// ---------------------------------------------------------------------------
// Statement queries

TEST_F(ParserTest, CommandsAndSelectShape)
{
    // The main command looks past a WITH clause, while EXPLAIN SELECT does not count as a select.
    // A simple select may have ORDER BY and several tables, but no WITH, DISTINCT, subquery,
    // UNION, grouping or computed column.
    const struct {
        QString sql;
        TSQLCommand command, mainCommand;
        bool select, simple, expressions, orderBy;
    } cases[] = {
        {u"WITH c AS (SELECT 1) SELECT * FROM c"_s, scWith, scSelect, true, false, false, false},
        {u"SELECT a, b FROM t ORDER BY a DESC, b"_s, scSelect, scSelect, true, true, false, true},
        {u"SELECT a + 1 FROM t"_s, scSelect, scSelect, true, false, true, false},
        {u"SELECT DISTINCT a FROM t"_s, scSelect, scSelect, true, false, false, false},
        {u"SELECT a FROM t WHERE b IN (SELECT b FROM u)"_s, scSelect, scSelect, true, false, false, false},
        {u"SELECT a FROM t UNION SELECT a FROM u"_s, scSelect, scSelect, true, false, false, false},
        {u"SELECT a, count(*) FROM t GROUP BY a"_s, scSelect, scSelect, true, false, true, false},
        {u"SELECT t.*, x.y FROM t, x"_s, scSelect, scSelect, true, true, false, false},
        {u"ROLLBACK"_s, scRollback, scRollback, false, false, false, false},
        {u"ALTER TABLE t ADD COLUMN c"_s, scAlterTable, scAlterTable, false, false, false, false},
        {u"EXPLAIN SELECT 1"_s, scExplain, scExplain, false, false, false, false},
        {u"   \r\n"_s, scUnknown, scUnknown, false, false, false, false},
        {u""_s, scUnknown, scUnknown, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        TSQLiteParser parser;
        parser.SetSQL(c.sql);
        EXPECT_EQ(parser.GetSQLCommand(), c.command);
        EXPECT_EQ(parser.GetMainSQLCommand(), c.mainCommand);
        EXPECT_EQ(parser.IsSelectSQL(), c.select);
        EXPECT_EQ(parser.IsSimpleSelect(), c.simple);
        EXPECT_EQ(parser.HasExpressionColumns(), c.expressions);
        EXPECT_EQ(parser.HasOrderBy(), c.orderBy);
        // These three answers follow from the command column, so the table has no columns of their
        // own for them.
        EXPECT_EQ(parser.IsRollbackSQL(), c.command == scRollback);
        EXPECT_EQ(parser.IsAlterSQL(), c.command == scAlterTable);
        EXPECT_EQ(parser.IsExplainSQL(), c.command == scExplain);
    }
}

TEST_F(ParserTest, OrderByAndSplitBeforeFrom)
{
    TSQLiteParser parser;
    parser.SetSQL(u"SELECT a, b FROM t ORDER BY a DESC, b"_s);
    EXPECT_EQ(parser.GetOrderBy(), u"a DESC, b"_s);
    QString head, tail;
    parser.SplitSelectStatement(head, tail);
    // The cut falls right before FROM and the blank stays with the head, so head and tail joined
    // give the text back.
    EXPECT_EQ(head, u"SELECT a, b "_s);
    EXPECT_EQ(tail, u"FROM t ORDER BY a DESC, b"_s);

    parser.SetSQL(u"SELECT 1"_s);
    parser.SplitSelectStatement(head, tail);
    EXPECT_EQ(head, u"SELECT 1"_s);
    EXPECT_EQ(tail, QString());
    EXPECT_EQ(parser.GetOrderBy(), QString());

    // Filled on purpose: a statement that is not a select has to empty the head rather than leave
    // the caller's old value.
    head = u"x"_s;
    parser.SetSQL(u"DELETE FROM t"_s);
    parser.SplitSelectStatement(head, tail);
    EXPECT_EQ(head, QString());
    EXPECT_EQ(tail, QString());
}

TEST_F(ParserTest, TableNamesOfEverySelect)
{
    const struct { QString sql; QStringList names; } cases[] = {
        {u"WITH c AS (SELECT 1) SELECT * FROM c"_s, {}},
        {u"SELECT a FROM t WHERE b IN (SELECT b FROM u)"_s, {u"t"_s, u"u"_s}},
        {u"SELECT * FROM main.t1 JOIN aux.t2 ON 1"_s, {u"main.t1"_s, u"aux.t2"_s}},
        {u"SELECT * FROM \"my t\" AS x, (SELECT * FROM s) y"_s, {u"\"my t\""_s, u"s"_s}},
        {u"SELECT a FROM t UNION ALL SELECT a FROM t; SELECT 1 FROM v"_s, {u"t"_s, u"t"_s, u"v"_s}},
        {u"DELETE FROM t"_s, {}},
    };
    // The case with a quoted name expects double quotes, so the pair is switched for this loop and
    // set to brackets again after it.
    SetIdentifierQuotePair(u"\"\""_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        TSQLiteParser parser;
        parser.SetSQL(c.sql);
        QStringList names{u"kept"_s};
        parser.GetTableNames(names);
        // Names are appended to what the list already holds. Subqueries, each part of a UNION and
        // later statements all contribute, repeats included; a name defined by WITH does not.
        EXPECT_EQ(names, QStringList{u"kept"_s} + c.names);
        EXPECT_EQ(parser.GetTableCount(), c.names.size());
        // For a statement without tables, value(0) gives an empty text instead of reading past the
        // end.
        EXPECT_EQ(parser.GetFirstTableName(), c.names.value(0));
    }
    SetIdentifierQuotePair(u"[]"_s);
}

TEST_F(ParserTest, StatementDetails)
{
    TSQLiteParser parser;
    parser.SetSQL(u"CREATE TABLE t (id INTEGER PRIMARY KEY, x) WITHOUT ROWID"_s);
    EXPECT_EQ(parser.GetPrimaryKeyColumns(), u"id"_s);
    EXPECT_TRUE(parser.IsWithoutRowID());
    EXPECT_FALSE(parser.IsStrict());
    parser.SetSQL(u"CREATE TABLE t (a, b, PRIMARY KEY (a, b)) STRICT"_s);
    // Several key columns are joined by semicolons in the order of the key clause.
    EXPECT_EQ(parser.GetPrimaryKeyColumns(), u"a;b"_s);
    EXPECT_TRUE(parser.IsStrict());
    EXPECT_FALSE(parser.IsWithoutRowID());
    parser.SetSQL(u"CREATE TABLE t (a, b)"_s);
    EXPECT_EQ(parser.GetPrimaryKeyColumns(), QString());

    const struct { QString sql, savepoint, database; QByteArray key; } cases[] = {
        {u"SAVEPOINT sp1"_s, u"sp1"_s, {}, {}},
        {u"RELEASE SAVEPOINT sp2"_s, u"sp2"_s, {}, {}},
        {u"ROLLBACK TO sp3"_s, u"sp3"_s, {}, {}},
        {u"ATTACH 'x.db' AS aux KEY 'secret'"_s, {}, u"aux"_s, "secret"},
        {u"DETACH aux2"_s, {}, u"aux2"_s, {}},
        {u"SELECT 1"_s, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        // One parser serves all cases, so an answer left from the statement before would show
        // where the table expects an empty one.
        parser.SetSQL(c.sql);
        EXPECT_EQ(parser.GetSavepointName(), c.savepoint);
        EXPECT_EQ(parser.GetDatabaseName(), c.database);
        EXPECT_EQ(parser.GetEncryptionKey(), c.key);
        EXPECT_EQ(parser.GetPrimaryKeyColumns(), QString());
    }
}

TEST_F(ParserTest, ParamsAndExtensionsComeFromTheSymbols)
{
    TSQLiteParser parser;
    parser.SetSQL(u"SELECT * FROM t WHERE a = :p AND b = ? AND c = :p"_s);
    QStringList params{u"kept"_s};
    parser.GetParams(params);
    // Parameters come in the order of the text, marker included, and a repeated name is listed
    // again.
    EXPECT_EQ(params, (QStringList{u"kept"_s, u":p"_s, u"?"_s, u":p"_s}));
    // also when the text does not parse
    parser.SetSQL(u"SELECT :a, @b FROM"_s);
    ASSERT_FALSE(parser.Successful());
    params.clear();
    parser.GetParams(params);
    EXPECT_EQ(params, (QStringList{u":a"_s, u"@b"_s}));

    // The function's name as a symbol is enough to set the flag, even with no call or a broken
    // one, but inside a string literal it does not count. A file named twice is listed once, and a
    // call without a second argument gives an empty entry point.
    const struct { QString sql; bool isLoad; QStringList files, entries; } cases[] = {
        {u"SELECT load_extension('ext.dll', 'init_fn')"_s, true, {u"ext.dll"_s}, {u"init_fn"_s}},
        {u"SELECT LOAD_EXTENSION('it''s.so')"_s, true, {u"it's.so"_s}, {u""_s}},
        {u"SELECT load_extension('a.so'), load_extension('a.so'), load_extension('b.so', 'e')"_s,
         true, {u"a.so"_s, u"b.so"_s}, {u""_s, u"e"_s}},
        {u"SELECT load_extension"_s, true, {}, {}},
        {u"SELECT load_extension("_s, true, {}, {}},
        {u"SELECT 'load_extension'"_s, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        parser.SetSQL(c.sql);
        EXPECT_EQ(parser.IsLoadExtension(), c.isLoad);
        TExtensionList list;
        parser.GetExtensionInfo(list);
        ASSERT_EQ(list.Count(), c.files.size());
        for (qsizetype i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(list[i]->FileName(), c.files[i]);
            EXPECT_EQ(list[i]->EntryPoint(), c.entries[i]);
            EXPECT_FALSE(list[i]->Auto());
        }
    }
}

TEST_F(ParserTest, FieldInfoNamesColumnsAndTheirTables)
{
    TSQLiteParser parser;
    parser.SetSQL(u"SELECT x.a, b AS bb, 5, c + d, f(1, 2), t2.*, * FROM t1 x, t2"_s);
    // Both lists start with one empty record, to show that GetFieldInfo replaces the contents
    // instead of adding to them.
    TFieldInfoRecs fields{TFieldInfoRec{}};
    TTableInfoRecs tables{TTableInfoRec{}};
    parser.GetFieldInfo(fields, tables);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].TableName, u"t1"_s);
    EXPECT_EQ(tables[0].TableAlias, u"x"_s);
    EXPECT_EQ(tables[1].TableName, u"t2"_s);
    EXPECT_EQ(tables[1].TableAlias, QString());

    // Seven select items give five records, so an index into the fields is not the position of a
    // result column. The table index is -1 for b because, with two tables and no qualifier, its
    // table cannot be told.
    const struct { QString name, alias; int table; } expected[] = {
        {u"a"_s, {}, 0}, {u"b"_s, u"bb"_s, -1}, {{}, {}, -1}, {u"*"_s, {}, 1}, {u"*"_s, {}, -1},
    };
    ASSERT_EQ(fields.size(), std::size(expected));
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fields[i].FieldName, expected[i].name);
        EXPECT_EQ(fields[i].FieldAlias, expected[i].alias);
        EXPECT_EQ(fields[i].TableIndex, expected[i].table);
    }

    parser.SetSQL(u"SELECT \"a b\", a * 2, main.t.c FROM main.t"_s);
    parser.GetFieldInfo(fields, tables);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].DatabaseName, u"main"_s);
    ASSERT_EQ(fields.size(), 2u);   // the three-item sum gets none
    EXPECT_EQ(fields[0].FieldName, u"a b"_s);
    EXPECT_EQ(fields[1].FieldName, u"c"_s);
    // With a single table in FROM even an unqualified column is assigned to it, so no -1 is left.
    for (const TFieldInfoRec& field : fields)
        EXPECT_EQ(field.TableIndex, 0);

    // More than one statement gives no single list of columns, and the records of the text before
    // must not remain.
    parser.SetSQL(u"SELECT a FROM t; SELECT b FROM u"_s);
    parser.GetFieldInfo(fields, tables);
    EXPECT_TRUE(fields.empty());
    EXPECT_TRUE(tables.empty());
}

TEST_F(ParserTest, BuilderOutputLosesTheSchemaOfQualifiedStars)
{
    TSQLiteParser parser;
    // the grammar takes no schema.table.*, so the text as compacted is what changes
    parser.SetSQL(u"SELECT main.t.*, aux.u.* FROM main.t, aux.u"_s);
    // The returned text is the formatted one, with line breaks and a closing semicolon. Only the
    // starred columns lose the schema; the tables after FROM keep theirs.
    EXPECT_EQ(parser.PostProcessBuilderOutput(),
              u"SELECT \r\n       t.*, \r\n       u.*\r\nFROM   main.t,\r\n       aux.u;\r\n\r\n"_s);
    // The parser's own text is the compacted form, with blanks around the commas, not the
    // formatted text returned above.
    EXPECT_EQ(parser.SQL(), u"SELECT t.* , u.* FROM main.t , aux.u"_s);
    EXPECT_TRUE(parser.Successful());
}

} // namespace
