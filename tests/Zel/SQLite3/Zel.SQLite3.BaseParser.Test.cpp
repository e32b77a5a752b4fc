/*
 * Feeds SQL text to the SQLite scanner and parser and checks the symbols, the statement tree, the
 * error codes with their positions, the listing and the text the tree writes back. The scanner is
 * driven alone through Scan, while most parser tests use the fixture's one parser, where each
 * parse replaces the statements and errors of the one before. Written text also depends on global
 * format options, which the fixture sets before and restores after a test. Several tests use
 * written text as new input and demand that it writes the same text again. Tests that may exhaust
 * the stack run on a thread of chosen size or in a child process.
 */
#include "Zel.SQLite3.BaseParser.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.HelperParser.h"
#include "Zel.Test.Support.h"
#include "Zel.Test.Threads.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// One symbol as scanned: its number and the source characters it covers, with quotes and letter
// case kept.
struct TScanned
{
    int Sym;
    QString Text;
};

// Every symbol of the text up to EOF, with its text as written. The symbol
// just scanned is the scanner's next symbol (the parser's lookahead).
std::vector<TScanned> Scan(const QString& text)
{
    TSQLiteBaseParserScanner scanner;
    // The stream holds raw UTF-16, two bytes for each QChar, hence the doubled size. It has to be
    // filled before Reset, which makes the scanner start on it.
    scanner.SourceStream().append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    scanner.Reset();
    std::vector<TScanned> result;
    // The bound of 100 symbols keeps a scanner that never reaches the end from looping for ever.
    // The closing 0 is stored before the loop stops, so it belongs to each expected list.
    for (int i = 0; i < 100; ++i) {
        const int sym = scanner.Get();
        result.push_back({sym, scanner.GetString(scanner.NextSymbol())});
        if (sym == 0)
            break;
    }
    return result;
}

// A parser fed directly, as the subclasses do.
class TTestParser : public TSQLiteBaseParser
{
public:
    void Parse(const QString& text)
    {
        // Without the clear, a second text would be appended to whatever the stream still held.
        SourceStream().clear();
        SourceStream().append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        Execute();
    }
    QString Listing() const
    {
        // The listing is UTF-16 bytes like the source, so its length in characters is half its
        // size; an empty stream gives an empty string.
        return QString(reinterpret_cast<const QChar*>(ListStream().constData()), ListStream().size() / 2);
    }
    // The recorded error codes in the order they were found; an empty list stands for a parse
    // without errors.
    std::vector<int> Codes() const
    {
        std::vector<int> codes;
        for (const TCocoRError& e : ErrorList())
            codes.push_back(e.ErrorCode);
        return codes;
    }
};

class BaseParserTest : public ::testing::Test
{
protected:
    // With quoting off, names are written as they were typed, so expected texts need no brackets.
    void SetUp() override { SQLFormatOptions.IdentifierQuoting = iqNever; }
    void TearDown() override
    {
        // The options and the quote pair are global and outlive the fixture. Restoring them here
        // lets a test change them freely without affecting the tests that follow.
        SQLFormatOptions.KeywordCase = 0;
        SQLFormatOptions.IdentifierQuoting = iqAlways;
        SetIdentifierQuotePair(u"[]"_s);
    }

    // The one statement of a text that must parse.
    template <class T>
    T* One(const QString& text)
    {
        // A failed parse or a wrong type only records a failure, and a result other than one
        // statement returns null, as does a statement that is not a T. Callers therefore check the
        // pointer before they use it.
        FParser.Parse(text);
        EXPECT_TRUE(FParser.Successful()) << FParser.Listing().toStdString();
        EXPECT_EQ(FParser.SQLList().Count(), 1);
        if (FParser.SQLList().Count() != 1)
            return nullptr;
        T* stmt = dynamic_cast<T*>(FParser.SQLList()[0]);
        EXPECT_NE(stmt, nullptr) << text.toStdString();
        return stmt;
    }

    // The items of the one result column of "SELECT <expr>", kind and text.
    QString Items(const QString& expr)
    {
        // The expression is parsed as the only column of a SELECT without a source. If that fails
        // the answer is empty, which no expected item text equals.
        auto* select = One<TSelectStmt>(u"SELECT "_s + expr);
        if (!select)
            return QString();
        QString result;
        Describe(*select->SelectCore()->Columns()[0]->Expr(), result);
        return result;
    }

    // Writes a token as kind:text, a nested list in braces and another kind of node as its text in
    // angle brackets. So a + b * c becomes id:a op:+ {id:b op:* {id:c}}, which shows the shape of
    // the tree as well as its words.
    static void Describe(const TSQLList& list, QString& out)
    {
        // Indexed directly by the token kind, so the names must stay in the order of that
        // enumeration.
        static const char* const kinds[] = {"none", "unk", "int", "float", "str", "blob", "kw", "op",
                                            "num", "coll", "param", "id", "dot", "(", ")", ",",
                                            "fn", "all"};
        for (const auto& item : list.Items()) {
            // Items are parted by one blank, but none is put at the start or directly after an
            // opening brace.
            if (!out.isEmpty() && !out.endsWith(u'{'))
                out += u' ';
            if (auto* token = dynamic_cast<const TSQLItem*>(item.get())) {
                out += QString::fromLatin1(kinds[token->SQLToken()]) + u':' + token->Value();
            } else if (auto* sub = dynamic_cast<const TSQLList*>(item.get())) {
                out += u'{';
                Describe(*sub, out);
                out += u'}';
            } else {
                // Sub-selects, ordering terms and RAISE nodes end up here and are shown by the
                // text they write.
                out += u'<' + item->Text() + u'>';
            }
        }
    }

    TTestParser FParser;
};

// ---------------------------------------------------------------------------
// Scanner

TEST_F(BaseParserTest, ScannerSymbols)
{
    // In the expected lists 0 is the end of the text, 1 a name, 2 an integer, 3 a float, 4 a
    // string, 5 a blob, 6 a parameter and 133 SELECT. A faulty symbol is 186 and scanning goes on
    // behind it, so 1_x gives 186 and then a name. A string or comment left open runs to the end
    // and gives only 0.
    const struct
    {
        QString text;
        std::vector<int> syms;
    } cases[] = {
        {u"select"_s, {133, 0}}, {u"SELECT"_s, {133, 0}}, {u"SeLeCt"_s, {133, 0}},
        {u"[select]"_s, {1, 0}}, {u"\"select\""_s, {1, 0}}, {u"`select`"_s, {1, 0}},
        {u"rowid"_s, {70, 0}}, {u"true"_s, {40, 0}}, {u"strict"_s, {68, 0}}, {u"xyz"_s, {1, 0}},
        {u"1_000"_s, {2, 0}}, {u"0x1F"_s, {2, 0}}, {u"0xFF_FF"_s, {2, 0}}, {u"1."_s, {3, 0}},
        {u".5"_s, {3, 0}}, {u"1e5"_s, {3, 0}}, {u"1.5E-3"_s, {3, 0}}, {u"1._5"_s, {3, 0}},
        {u"1e"_s, {186, 0}}, {u"0x"_s, {186, 0}}, {u"1_x"_s, {186, 1, 0}}, {u"1e+"_s, {186, 0}},
        {u"x'0A1'"_s, {5, 0}}, {u"X''"_s, {5, 0}}, {u"x'0G'"_s, {186, 1, 0}},
        {u"x'0A"_s, {186, 0}},
        {u"?"_s, {6, 0}}, {u"?12"_s, {6, 0}}, {u":a"_s, {6, 0}}, {u"@a"_s, {6, 0}},
        {u"$a::b(c d)"_s, {6, 0}}, {u":1"_s, {186, 2, 0}}, {u":a:b"_s, {186, 1, 0}},
        {u"$a(c\nd)"_s, {186, 1, 19, 0}},
        {u"a--c"_s, {1, 0}}, {u"a/*x*/b"_s, {1, 1, 0}}, {u"/* a /* b */ c"_s, {1, 0}},
        {u"a -- x\nb"_s, {1, 1, 0}}, {u"/* open"_s, {0}}, {u"  -- only\n /* c */ "_s, {0}},
        {u"\"a\"\"b\""_s, {1, 0}}, {u"`a``b`"_s, {1, 0}}, {u"'it''s'"_s, {4, 0}},
        {u"!="_s, {152, 0}}, {u"! "_s, {1, 0}}, {u"#x\\y^{z}"_s, {1, 0}}, {u"\u00e9t\u00e9"_s, {1, 0}},
        {u"]"_s, {186, 0}}, {u"[a\n"_s, {186, 0}}, {u"[a[b]"_s, {186, 1, 0}},
        {u"\"a\nb\""_s, {186, 1, 0}}, {u"`a\nb`"_s, {1, 0}},
        {u"'abc"_s, {0}}, {u"\"abc"_s, {0}},
        {u"SELECT 1\u001a more"_s, {133, 2, 0}}, {QString(reinterpret_cast<const QChar*>(u"a\0b"), 3), {1, 0}},
        {u"->> -> - ||| <> <= << < == = >= >> > & ~ % / * + , ; ( ) ."_s,
         {172, 171, 139, 170, 167, 153, 161, 164, 160, 151, 100, 163, 165, 162, 166, 147, 169, 168,
          87, 138, 66, 7, 18, 19, 13, 0}},
    };
    // The whole list is compared, so a text split into too many or too few symbols fails even when
    // its first symbol is right.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        std::vector<int> syms;
        for (const TScanned& s : Scan(c.text))
            syms.push_back(s.Sym);
        EXPECT_EQ(syms, c.syms);
    }
}

TEST_F(BaseParserTest, ScannerTextsAndPositions)
{
    const std::vector<TScanned> symbols = Scan(u"SeLeCt \"a\"\"b\" 'x'\r\n  ,y"_s);
    // Six symbols: the unquoted name, the quoted name, the string, the comma, y and the end.
    ASSERT_EQ(symbols.size(), 6u);
    EXPECT_EQ(symbols[0].Text, u"SeLeCt"_s);   // as written
    EXPECT_EQ(symbols[1].Text, u"\"a\"\"b\""_s);
    EXPECT_EQ(symbols[2].Text, u"'x'"_s);
    EXPECT_EQ(symbols[3].Text, u","_s);

    TSQLiteBaseParserScanner scanner;
    const QString text = u"a\r\n bc\n\rd"_s;
    scanner.SourceStream().append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    scanner.Reset();
    const struct
    {
        int line, col, len, pos;
    } expected[] = {{1, 1, 1, 0}, {2, 2, 2, 8}, {4, 1, 1, 16}};
    for (const auto& e : expected) {
        scanner.Get();
        const TSymbolPosition& s = scanner.NextSymbol();
        EXPECT_EQ(s.fLine, e.line);
        EXPECT_EQ(s.fCol, e.col);
        EXPECT_EQ(s.fLen, e.len);
        EXPECT_EQ(s.fPos, e.pos);
    }
    // GetName gives the upper-case form, whereas GetString keeps the letters as written.
    EXPECT_EQ(scanner.GetName(scanner.NextSymbol()), u"D"_s);
    EXPECT_EQ(scanner.Get(), 0);
    EXPECT_EQ(scanner.Get(), 0);   // EOF again and again
}

TEST_F(BaseParserTest, KeywordTableHoldsTheWordsFromExplainToTies)
{
    int keywords = 0;
    // The range holds keywords and punctuation mixed together. Symbols whose name does not begin
    // with a letter are passed over, because only words can be looked up.
    for (int sym = 8; sym <= 185; ++sym) {
        const QString name = QString::fromLatin1(TSQLiteBaseParserScanner::SymbolName(sym));
        if (!name[0].isLetter())
            continue;
        ++keywords;
        SCOPED_TRACE(name.toStdString());
        // The lookup is tested against the scanner's own names, so a word filed under a wrong
        // number shows at once.
        EXPECT_EQ(TSQLiteBaseParserScanner::KeywordSymbol(name), sym);
    }
    // Of the 178 symbols from 8 to 185, 153 are words and the other 25 are punctuation. The count
    // guards against the loop skipping words unnoticed.
    EXPECT_EQ(keywords, 153);
    // A word that is not in the table yields 1, the symbol of a plain name. The parser has to tell
    // this one by its text, as in REINDEX expressions.
    EXPECT_EQ(TSQLiteBaseParserScanner::KeywordSymbol(u"EXPRESSIONS"), 1);
}

// ---------------------------------------------------------------------------
// Parser frame, errors and listing

TEST_F(BaseParserTest, StatementListsAndErrors)
{
    // A statement can be in the list although it has an error: SELECT FROM t counts one statement
    // and one error. A text without any statement is itself an error, reported where the text
    // ends, so 22 characters of comments give column 23.
    const struct
    {
        QString text;
        qsizetype statements;
        std::vector<int> codes;
        // For a text that parses these stay 0 and are not compared.
        int line, col;   // of the first error
    } cases[] = {
        {u"SELECT 1"_s, 1, {}, 0, 0},
        {u"SELECT 1;"_s, 1, {}, 0, 0},
        {u"SELECT 1; SELECT 2"_s, 2, {}, 0, 0},
        {u"/* only */ -- comments"_s, 0, {232}, 1, 23},
        {QString(), 0, {232}, 1, 1},
        {u"SELECT 1 SELECT 2"_s, 1, {0}, 1, 10},
        {u"SELECT 1;; SELECT 2"_s, 1, {0}, 1, 10},
        {u"SELECT x BETWEEN a + 1 AND b"_s, 1, {142}, 1, 20},
        {u"SELECT FROM t"_s, 1, {1}, 1, 8},
        {u"SELECT a FROM t HAVING a > 1"_s, 1, {0}, 1, 17},
        {u"DELETE FROM t x"_s, 1, {0}, 1, 15},
        // two faults on adjacent symbols: one error
        {u"SELECT CAST(x AS INT(\n"_s, 1, {19}, 2, 1},
        {u"CREATE TABLE t (a) STRICT, FOO"_s, 1, {211}, 1, 28},
        {u"CREATE TEMP INDEX i ON t (a)"_s, 0, {227}, 1, 13},
        {u"EXPLAIN EXPLAIN SELECT 1"_s, 1, {225}, 1, 9},
        {u"ATTACH 'x' AS y KEY 1"_s, 1, {230}, 1, 21},
        {u"CREATE VIRTUAL TABLE f USING m(a"_s, 1, {19}, 1, 33},
        {u"SELECT a COLLATE NOCASE = b"_s, 1, {0}, 1, 25},
        {u"SELECT 1; ]"_s, 1, {0}, 1, 11},
        {u"SELECT 1 + ; SELECT 2 +"_s, 2, {190, 190}, 1, 12},
        // a word's end leaves the line count and the column as reading it
        // character by character would: before CR LF, LF, a non-ASCII tail
        {u"SELECT a\r\nFROM t\nWHERE b c"_s, 1, {0}, 3, 9},
        {u"SELECT abc\u00E9d\n  FROM t x y"_s, 1, {0}, 2, 12},
        {u"SELECT a FROM t WHERE !b\r\n c"_s, 1, {0}, 2, 2},
        {u"SELECT a_1$#@\n\n  ;; x"_s, 1, {0}, 3, 4},
        // 26 reads as the end of the text, also right after a word
        {u"SELECT ab\x1a garbage"_s, 1, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        FParser.Parse(c.text);
        EXPECT_EQ(FParser.SQLList().Count(), c.statements);
        EXPECT_EQ(FParser.Codes(), c.codes);
        // Success has to mean exactly that no error was recorded, whatever number of statements
        // came out.
        EXPECT_EQ(FParser.Successful(), c.codes.empty());
        if (!FParser.ErrorList().empty()) {
            // Columns count from 1. In SELECT 1;; SELECT 2 the second semicolon is the tenth
            // character, and the parse stops there without reading the second SELECT.
            EXPECT_EQ(FParser.ErrorList()[0].Line, c.line);
            EXPECT_EQ(FParser.ErrorList()[0].Col, c.col);
        }
    }
}

TEST_F(BaseParserTest, ErrorsAreSuppressedWithinTwoSymbols)
{
    // A fault is recorded when two or more symbols were accepted since the
    // previous one; the first always is.
    const struct
    {
        // The distance in accepted symbols between two faults decides whether the second is
        // recorded, so the cases differ mainly in how much correct text lies between them.
        QString text;
        std::vector<int> codes;
    } cases[] = {
        {u"SELECT a FROM t AS select, u AS from"_s, {1, 1}},   // four symbols apart
        {u"DROP TABLE select.from"_s, {1, 1}},                 // two symbols apart
        {u"ATTACH 'x' AS select KEY 1"_s, {1}},                // one symbol apart
        {u"SELECT CAST(1 AS select select)"_s, {1}},           // none in between
        {u"SELECT 1 FROM"_s, {1}},
        {u"SELECT a FROM t WHERE ) ) ) ) )"_s, {190}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        FParser.Parse(c.text);
        // A suppressed fault leaves no trace but a shorter list: the five closing brackets of the
        // last case must give a single 190.
        EXPECT_EQ(FParser.Codes(), c.codes);
    }
}

TEST_F(BaseParserTest, DecisionPointsReportTheirCodes)
{
    const struct
    {
        // Each text breaks off or goes wrong at one choice of the grammar. The same code can come
        // from different places: 190 stands for a missing operand, whether at the start of a
        // column or after AND.
        QString text;
        int code;
    } cases[] = {
        {u"SELECT f() OVER (ROWS 1 x)"_s, 187},
        {u"SELECT f() OVER (ROWS UNBOUNDED x)"_s, 188},
        {u"SELECT )"_s, 190},
        {u"SELECT a NOT b"_s, 193},
        {u"SELECT f() OVER (ROWS 1 PRECEDING EXCLUDE x)"_s, 195},
        {u"WITH a AS (x) SELECT 1"_s, 196},
        {u"SELECT RAISE(x)"_s, 197},
        {u"SELECT * FROM a NATURAL x JOIN b"_s, 199},
        {u"CREATE TABLE t (a REFERENCES p DEFERRABLE INITIALLY x)"_s, 202},
        {u"CREATE TABLE t (a REFERENCES p ON x CASCADE)"_s, 203},
        {u"CREATE TABLE t (a REFERENCES p ON DELETE SET x)"_s, 204},
        {u"CREATE TABLE t (a REFERENCES p ON DELETE x)"_s, 205},
        {u"INSERT INTO t VALUES (1) ON CONFLICT DO x"_s, 207},
        {u"SELECT 1 ORDER BY a NULLS x"_s, 208},
        {u"CREATE TABLE t (a, CONSTRAINT c x)"_s, 209},
        {u"CREATE TABLE t x"_s, 212},
        {u"CREATE TABLE t (a INT(x))"_s, 215},
        {u"CREATE TABLE t (a DEFAULT KEY)"_s, 216},
        {u"CREATE TABLE t (a CONSTRAINT c x)"_s, 217},
        {u"CREATE TABLE t (a UNIQUE ON CONFLICT x)"_s, 218},
        {u"WITH a AS (SELECT 1) x"_s, 221},
        {u"CREATE x"_s, 228},
        {u"SELECT 1 AND"_s, 190},
        {u"SELECT (1"_s, 19},
        {u"CREATE TABLE t (a"_s, 19},
        {u"SELECT * FROM t JOIN"_s, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        FParser.Parse(c.text);
        // Checked first because the next line reads element 0. Only the first error counts here;
        // later ones may follow from it.
        ASSERT_FALSE(FParser.ErrorList().empty());
        EXPECT_EQ(FParser.ErrorList()[0].ErrorCode, c.code);
    }
}

TEST_F(BaseParserTest, SecondParseReplacesTheFirst)
{
    FParser.Parse(u"SELECT 1; SELECT 2"_s);
    ASSERT_EQ(FParser.SQLList().Count(), 2);
    // The second text has a different statement type and count, so anything left over from the
    // first parse would show.
    FParser.Parse(u"VACUUM"_s);
    ASSERT_EQ(FParser.SQLList().Count(), 1);
    EXPECT_NE(dynamic_cast<TVacuumStmt*>(FParser.SQLList()[0]), nullptr);
    EXPECT_TRUE(FParser.ErrorList().empty());
    EXPECT_TRUE(FParser.ListStream().isEmpty());   // a listing only on error by default
    // The parser empties its source after the run, so a caller must fill the stream anew for each
    // parse.
    EXPECT_TRUE(FParser.SourceStream().isEmpty());
}

TEST_F(BaseParserTest, ListingFormat)
{
    // A CR LF in the source and the end of the text both become CR LF in the listing. The error is
    // at the end of the text, so the caret stands just behind WHERE, in column 13 of the second
    // line.
    FParser.Parse(u"SELECT a\r\nFROM t WHERE"_s);
    EXPECT_EQ(FParser.Listing(),
              u"    1  SELECT a\r\n"
              "    2  FROM t WHERE\r\n"
              "*****              ^ invalid operand_inner\r\n"
              "\r\n"
              "    1 error"_s);

    // A numbered line has seven characters before its text, so the caret for column 10 is the 17th
    // character of the starred line. The error line follows the line it belongs to, and the rest
    // of the source is still listed.
    FParser.Parse(u"SELECT 1 2\n+ 3 ;; x"_s);
    EXPECT_EQ(FParser.Listing(),
              u"    1  SELECT 1 2\r\n"
              "*****           ^ \"EOF\" expected\r\n"
              "    2  + 3 ;; x\r\n"
              "\r\n"
              "    1 error"_s.replace(u"\"EOF\" expected"_s, u"EOF expected"_s));

    FParser.Parse(u"SELECT a FROM t AS select, u AS from"_s);
    // With more than one error the count line uses the plural and ends in a line break; for a
    // single error it has none.
    EXPECT_TRUE(FParser.Listing().endsWith(u"\r\n    2 errors\r\n"_s));

    // Now a parse without errors writes a listing too. The setting stays with the parser, so it
    // also holds for the last part of this test.
    FParser.GenListWhen = glAlways;
    FParser.Parse(u"SELECT 1"_s);
    EXPECT_EQ(FParser.Listing(), u"    1  SELECT 1\r\n\r\n    0 errors\r\n"_s);
    // The callback gets the flag by reference. Setting it to false drops the count and also the
    // empty line before it.
    FParser.AfterGenList = [](bool& printErrorCount) { printErrorCount = false; };
    FParser.Parse(u"SELECT 1"_s);
    EXPECT_EQ(FParser.Listing(), u"    1  SELECT 1\r\n"_s);
}

TEST_F(BaseParserTest, MessageTable)
{
    // Literal symbols are quoted in their message, while symbol classes such as ident are not.
    // Codes from 187 to 232 name the grammar rule that found no way on, and a code behind the
    // table falls back to its number.
    const struct
    {
        int code;
        QString message;
    } cases[] = {
        {0, u"EOF expected"_s}, {1, u"ident expected"_s}, {6, u"bind_param expected"_s},
        {7, u"\";\" expected"_s}, {66, u"\",\" expected"_s}, {133, u"\"SELECT\" expected"_s},
        {185, u"\"TIES\" expected"_s}, {186, u"not expected"_s},
        {187, u"invalid frame_limit_expr"_s}, {190, u"invalid operand_inner"_s},
        {213, u"invalid compound_operator"_s}, {232, u"invalid sql_stmt"_s},
        {233, u"Error: 233"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(FParser.ErrorStr(c.code, QString()), c.message);
    }
    // Data of blanks alone counts as none, so no brackets are added.
    EXPECT_EQ(FParser.ErrorStr(500, u"  "_s), u"Error: 500"_s);
    EXPECT_EQ(FParser.ErrorStr(500, u"x"_s), u"Error: 500 (x)"_s);
    // The handler is asked only for codes the table does not know: 500 goes to it, while 19 keeps
    // its built-in message although a handler is set.
    FParser.OnCustomError = [](int code, const QString& data) { return QString::number(code) + data; };
    EXPECT_EQ(FParser.ErrorStr(500, u"x"_s), u"500x"_s);
    EXPECT_EQ(FParser.ErrorStr(19, u"x"_s), u"\")\" expected"_s);
}

// Each error is reported while the parse runs, before AfterParse. The final success or failure
// event comes after AfterParse, and failure carries the number of errors.
TEST_F(BaseParserTest, EventsFireInOrder)
{
    QStringList events;
    FParser.BeforeParse = [&] { events << u"before"_s; };
    FParser.AfterParse = [&] { events << u"after"_s; };
    FParser.OnSuccess = [&] { events << u"success"_s; };
    FParser.OnFailure = [&](int count) { events << u"failure "_s + QString::number(count); };
    FParser.OnError = [&](const TCocoRError& e) { events << u"error "_s + QString::number(e.ErrorCode); };
    FParser.Parse(u"SELECT 1"_s);
    FParser.Parse(u"SELECT"_s);
    EXPECT_EQ(events, (QStringList{u"before"_s, u"after"_s, u"success"_s, u"before"_s, u"error 190"_s,
                                   u"after"_s, u"failure 1"_s}));
}

TEST_F(BaseParserTest, DeepNestingIsASyntaxErrorNotACrash)
{
    const struct
    {
        // The last shape has no closing part: in a chain of comparisons each right-hand side lies
        // inside the one before, so it nests without brackets.
        QString open, close;
    } shapes[] = {
        {u"("_s, u")"_s},
        {u"(SELECT "_s, u")"_s},
        {u"- ("_s, u")"_s},
        {u"a = "_s, QString()},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.open.toStdString());
        // 20,000 levels are far beyond the limit, so a parser that recursed without a check would
        // run out of stack.
        const QString deep = u"SELECT "_s + shape.open.repeated(20000) + u"1"_s + shape.close.repeated(20000);
        // A worker thread with a small stack (1 MiB) still ends with an error.
        bool ok = true;
        std::vector<int> codes;
        // The parser is created on the worker so that its whole recursion uses the small stack.
        // Only the flag and the codes are carried back, and the checks are made on the test's own
        // thread.
        ZelTest::RunOnThreadWithStack(1024 * 1024, [&] {
            TTestParser parser;
            parser.Parse(deep);
            ok = parser.Successful();
            codes = parser.Codes();
        });
        EXPECT_FALSE(ok);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes[0], TSQLiteBaseParser::DepthErrorCode);
        // 200 levels of the same shape must still parse, so the limit does not refuse ordinary
        // nesting.
        const QString fine = u"SELECT "_s + shape.open.repeated(200) + u"1"_s + shape.close.repeated(200);
        FParser.Parse(fine);
        EXPECT_TRUE(FParser.Successful()) << FParser.Listing().left(300).toStdString();
    }
    // A stack with no room for the engine's depth stops where it runs low,
    // with the same error, and the same text parses where there is room.
    const QString tall = u"SELECT "_s + u"("_s.repeated(900) + u"1"_s + u")"_s.repeated(900);
    // Starting from true makes the check below fail if the worker never ran the code.
    bool tallOk = true;
    std::vector<int> tallCodes;
    ZelTest::RunOnThreadWithStack(128 * 1024, [&] {
        TTestParser parser;
        parser.Parse(tall);
        tallOk = parser.Successful();
        tallCodes = parser.Codes();
    });
    EXPECT_FALSE(tallOk);
    ASSERT_FALSE(tallCodes.empty());
    EXPECT_EQ(tallCodes[0], TSQLiteBaseParser::DepthErrorCode);
    // The same text on the test's own thread shows that the refusal came from the stack and not
    // from the text.
    FParser.Parse(tall);
    EXPECT_TRUE(FParser.Successful()) << FParser.Listing().left(300).toStdString();
    // A comparison of a long OR run nests every right-hand side in our tree,
    // but the engine's tree is only as tall as the run: it still parses.
    QString comparisons = u"SELECT * FROM t WHERE a = 0"_s;
    // 900 comparisons joined by OR are 901 levels by the engine's count, one more than the number
    // of terms, and so within its limit.
    for (int i = 1; i < 900; ++i)
        comparisons += u" OR a = "_s + QString::number(i);
    FParser.Parse(comparisons);
    EXPECT_TRUE(FParser.Successful());
}

TEST_F(BaseParserTest, ExpressionsAsTallAsTheEngineAcceptsAndNoTaller)
{
    // The engine's limit of 1,000 levels, counted on the tree it builds with
    // its precedence: a run of n terms of one operator is n levels, a run of
    // n two-level terms n + 1. These boundaries are the sqlite3 shell's own.
    const struct
    {
        // One term and the operator that joins its copies. A term like 1 * 1 already has two
        // levels, which is why its longest run is 999 and not 1000.
        QString term, op;
        int most;   // the longest run the engine accepts
    } runs[] = {
        {u"1"_s, u" + "_s, 1000},     {u"1"_s, u" - "_s, 1000},
        {u"1"_s, u" OR "_s, 1000},    {u"1"_s, u" AND "_s, 1000},
        {u"1"_s, u" * "_s, 1000},     {u"'a'"_s, u" || "_s, 1000},
        {u"a"_s, u" < "_s, 1000},     {u"a = 1"_s, u" OR "_s, 999},
        {u"1 * 1"_s, u" + "_s, 999},
    };
    for (const auto& run : runs) {
        // Each run is tried at its longest length and one term longer, so a limit that is off by
        // one in either direction fails.
        for (const int n : {run.most, run.most + 1}) {
            SCOPED_TRACE((run.op + QString::number(n)).toStdString());
            QStringList terms;
            for (int i = 0; i < n; ++i)
                terms.append(run.term);
            FParser.Parse(u"SELECT * FROM t WHERE "_s + terms.join(run.op));
            if (n == run.most) {
                EXPECT_TRUE(FParser.Successful()) << FParser.Listing().right(300).toStdString();
            } else {
                ASSERT_FALSE(FParser.Successful());
                // The first code must be the depth error, since a run refused for another reason
                // would also be unsuccessful.
                EXPECT_EQ(FParser.Codes()[0], TSQLiteBaseParser::DepthErrorCode);
                EXPECT_TRUE(FParser.Listing().contains(u"Error: 233 (nesting too deep)"_s));
            }
        }
    }
}

TEST_F(BaseParserTest, LongRunsAreRefusedAndWhatWasBuiltWritesAndFrees)
{
    // 100,000 terms, alone and inside a WHERE: refused at the limit, and the
    // statement built so far writes and frees without running out of stack
    // (in a child, so a fault cannot take the test program with it).
    for (const QString& head : {u"SELECT "_s, u"SELECT * FROM t WHERE "_s}) {
        SCOPED_TRACE(head.toStdString());
        const ZelTest::TChildResult child = ZelTest::RunInChild([&] {
            // One leading term and 99,999 more make 100,000.
            QString text = head + u"1"_s + u"+1"_s.repeated(99999);
            TTestParser parser;
            parser.Parse(text);
            // The child cannot report through the test framework of its parent, so it speaks
            // through its exit code: 2 for a wrong parse result, 3 for a wrong length of the
            // written text, and 0 when it runs to its end.
            if (parser.Successful() || parser.Codes()[0] != TSQLiteBaseParser::DepthErrorCode)
                _exit(2);
            // about the thousand terms up to the limit, written back
            const qsizetype plus = parser.SQLList().Text().count(u" + "_s);
            // A run of 1,000 terms has 999 plus signs; the band allows for a few more or fewer at
            // the point where the parse stopped.
            if (plus < 990 || plus > 1001)
                _exit(3);
        });
        // If the child died of a signal, as on an exhausted stack, the number is shown instead of
        // an exit code.
        EXPECT_TRUE(child.Exited) << "signal " << child.Signal;
        EXPECT_EQ(child.ExitCode, 0);
    }
}

TEST_F(BaseParserTest, NameRulesAndLookAhead)
{
    // Non-reserved keywords serve as names; reserved ones only quoted.
    auto* t = One<TCreateTableStmt>(u"CREATE TABLE key (action, rowid, replace, \"select\")"_s);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->TableName(), u"key"_s);
    ASSERT_EQ(t->ColumnDefs().Count(), 4);
    // The quotes are part of the stored name, so code that compares names has to strip them first.
    EXPECT_EQ(t->ColumnDefs()[3]->ColumnName(), u"\"select\""_s);
    // Code 1 says that a name was expected: select without quotes is reserved and cannot name a
    // column.
    FParser.Parse(u"CREATE TABLE t (select)"_s);
    EXPECT_EQ(FParser.Codes(), (std::vector<int>{1}));
    // Names keep their quotes and letter case; doubled quotes parse back.
    auto* s = One<TSelectStmt>(u"SELECT \"a\"\"b\", [X y], `c``d` FROM Main.\"T\""_s);
    ASSERT_NE(s, nullptr);
    // A FROM source can be a table, a sub-select or a function, each with its own class, so the
    // type has to be tested before the table's names can be read.
    auto* table = dynamic_cast<TSingleSourceTable*>(s->SelectCore()->JoinSource()->SingleSource());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->DatabaseName(), u"Main"_s);
    EXPECT_EQ(table->TableName(), u"\"T\""_s);
    EXPECT_EQ(Items(u"\"a\"\"b\" + `c``d`"_s), u"id:\"a\"\"b\" op:+ {id:`c``d`}"_s);
}

// ---------------------------------------------------------------------------
// Expressions

TEST_F(BaseParserTest, ExpressionItems)
{
    // The right-hand side of a binary operator is a list of its own, so chains nest to the right
    // in reading order: :p + @q + $r puts @q + $r into one sub-list. Precedence is not expressed
    // by this tree. Keywords keep their letters, and a type name of several words is a single
    // item.
    const struct
    {
        QString expr;
        QString items;
    } cases[] = {
        {u"a + b * c"_s, u"id:a op:+ {id:b op:* {id:c}}"_s},
        {u"NOT x IS NOT NULL"_s, u"kw:NOT id:x kw:IS kw:NOT {kw:NULL}"_s},
        {u"x NOT BETWEEN 1 AND 10"_s, u"id:x kw:NOT kw:BETWEEN {int:1} kw:AND {int:10}"_s},
        {u"count(*)"_s, u"fn:count (:( all:* ):)"_s},
        {u"group_concat(DISTINCT x ORDER BY y DESC)"_s,
         u"fn:group_concat (:( kw:DISTINCT {id:x} kw:ORDER kw:BY <y DESC> ):)"_s},
        {u"sum(x) FILTER (WHERE x > 0) OVER w"_s,
         u"fn:sum (:( {id:x} ):) kw:FILTER (:( kw:WHERE {id:x op:> {int:0}} ):) kw:OVER id:w"_s},
        {u"'abc'"_s, u"str:'abc'"_s},
        {u"'it''s'"_s, u"str:'it''s'"_s},
        {u"CAST(x AS VARCHAR(10, 2))"_s,
         u"kw:CAST (:( {id:x} kw:AS id:VARCHAR (:( num:10 ,:, num:2 ):) ):)"_s},
        {u"CAST(x AS unsigned big int)"_s, u"kw:CAST (:( {id:x} kw:AS id:unsigned big int ):)"_s},
        {u"x IN ()"_s, u"id:x kw:IN (:( ):)"_s},
        {u"x IN main.t"_s, u"id:x kw:IN id:main dot:. id:t"_s},
        {u"x NOT IN (1, 2)"_s, u"id:x kw:NOT kw:IN (:( {int:1} ,:, {int:2} ):)"_s},
        {u"x IN json_each(?)"_s, u"id:x kw:IN fn:json_each (:( {param:?} ):)"_s},
        {u"x IN (SELECT 1)"_s, u"id:x kw:IN (:( <SELECT 1> ):)"_s},
        {u"a COLLATE NOCASE"_s, u"id:a kw:COLLATE coll:NOCASE"_s},
        {u"a = b COLLATE NOCASE"_s, u"id:a op:= {id:b kw:COLLATE coll:NOCASE}"_s},
        {u"-1"_s, u"op:- int:1"_s},
        {u"- - ~x"_s, u"op:- op:- op:~ id:x"_s},
        {u"x NULL"_s, u"id:x kw:NULL"_s},
        {u"x NOT TRUE"_s, u"id:x kw:NOT kw:TRUE"_s},
        {u"x ISNULL OR y NOTNULL"_s, u"id:x kw:ISNULL kw:OR {id:y kw:NOTNULL}"_s},
        {u"a IS NOT DISTINCT FROM b"_s, u"id:a kw:IS kw:NOT kw:DISTINCT kw:FROM {id:b}"_s},
        {u"a NOT DISTINCT FROM b ESCAPE c"_s,
         u"id:a kw:NOT kw:DISTINCT kw:FROM {id:b} kw:ESCAPE {id:c}"_s},
        {u"a LIKE 'x%' ESCAPE '\\'"_s, u"id:a kw:LIKE {str:'x%'} kw:ESCAPE {str:'\\'}"_s},
        {u"s.t.c -> '$.a' ->> 1"_s, u"id:s dot:. id:t dot:. id:c op:-> {str:'$.a' op:->> {int:1}}"_s},
        {u"x'00' || NULL || CURRENT_DATE || current_time"_s,
         u"blob:x'00' op:|| {kw:NULL op:|| {kw:CURRENT_DATE op:|| {kw:current_time}}}"_s},
        {u"(1, 2) = (SELECT 1)"_s, u"(:( {int:1} ,:, {int:2} ):) op:= {(:( <SELECT 1> ):)}"_s},
        {u"EXISTS (SELECT 1) AND NOT EXISTS (VALUES (1))"_s,
         u"kw:EXISTS (:( <SELECT 1> ):) kw:AND {kw:NOT kw:EXISTS (:( <VALUES (1)> ):)}"_s},
        {u"CASE WHEN a THEN 1 END"_s, u"kw:CASE kw:WHEN {id:a} kw:THEN {int:1} kw:END"_s},
        {u"CASE a WHEN 1 THEN 2 WHEN 3 THEN 4 ELSE 5 END"_s,
         u"kw:CASE {id:a} kw:WHEN {int:1} kw:THEN {int:2} kw:WHEN {int:3} kw:THEN {int:4} kw:ELSE {int:5} kw:END"_s},
        {u"RAISE(IGNORE)"_s, u"<RAISE(IGNORE)>"_s},
        {u":p + @q + $r + ?1 + 1.5 + true"_s,
         u"param::p op:+ {param:@q op:+ {param:$r op:+ {param:?1 op:+ {float:1.5 op:+ {kw:true}}}}}"_s},
        {u"row_number() OVER (PARTITION BY a ORDER BY b ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW EXCLUDE NO OTHERS)"_s,
         u"fn:row_number (:( ):) kw:OVER {(:( kw:PARTITION kw:BY {id:a} kw:ORDER kw:BY <b> kw:ROWS kw:BETWEEN kw:UNBOUNDED kw:PRECEDING kw:AND kw:CURRENT kw:ROW kw:EXCLUDE kw:NO kw:OTHERS ):)}"_s},
        {u"f() OVER (base RANGE 1 PRECEDING)"_s,
         u"fn:f (:( ):) kw:OVER {(:( id:base kw:RANGE {int:1} kw:PRECEDING ):)}"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr.toStdString());
        // Comparing the description covers kind, text and nesting of the items in one step.
        EXPECT_EQ(Items(c.expr), c.items);
    }
}

TEST_F(BaseParserTest, ExpressionNodes)
{
    auto* s = One<TSelectStmt>(u"SELECT RAISE(ABORT, 'no'), group_concat(x ORDER BY y COLLATE c DESC NULLS LAST)"_s);
    ASSERT_NE(s, nullptr);
    // RAISE is a node of its own and not a run of tokens, so it is the first item of its column's
    // expression.
    auto* raise = dynamic_cast<TRaise*>(s->SelectCore()->Columns()[0]->Expr()->Items()[0]);
    ASSERT_NE(raise, nullptr);
    EXPECT_EQ(raise->RaiseKind(), u"ABORT"_s);
    EXPECT_EQ(raise->ErrorMessage(), u"'no'"_s);
    TOrderingTerm* term = nullptr;
    // The ordering term stands among the brackets and arguments of the call, so it is searched for
    // by type instead of by a fixed index.
    for (const auto& item : s->SelectCore()->Columns()[1]->Expr()->Items())
        if (auto* t = dynamic_cast<TOrderingTerm*>(item.get()))
            term = t;
    ASSERT_NE(term, nullptr);
    EXPECT_EQ(term->Collate(), u"c"_s);
    EXPECT_EQ(term->OrderDir(), u"DESC"_s);
    EXPECT_EQ(term->NullsOrder(), u"LAST"_s);
    // The collation is held by the term, so the expression is just y, without the COLLATE part.
    EXPECT_EQ(term->Expr()->Text(), u"y"_s);

    // COLLATE is not taken into an ordering term's expression.
    FParser.Parse(u"SELECT 1 ORDER BY (a COLLATE x)"_s);
    EXPECT_FALSE(FParser.Successful());
}

// ---------------------------------------------------------------------------
// Queries

TEST_F(BaseParserTest, SelectStatements)
{
    auto* s = One<TSelectStmt>(u"SELECT a, b AS c, t.* FROM t"_s);
    ASSERT_NE(s, nullptr);
    const auto& cols = s->SelectCore()->Columns();
    ASSERT_EQ(cols.Count(), 3);
    EXPECT_EQ(cols[0]->Expr()->Text(), u"a"_s);
    // UseAs only records whether the word AS was written. An alias without it, like x in the next
    // statement, is stored the same way but leaves the flag false.
    EXPECT_TRUE(cols[1]->UseAs());
    EXPECT_EQ(cols[1]->ColumnAlias(), u"c"_s);
    EXPECT_EQ(cols[2]->TableName(), u"t"_s);
    EXPECT_TRUE(cols[2]->All());
    // A column of the form t.* has no expression at all, so code that walks the columns must allow
    // for null here.
    EXPECT_EQ(cols[2]->Expr(), nullptr);

    s = One<TSelectStmt>(u"SELECT DISTINCT 1 x FROM t y WHERE x > 0 GROUP BY 1, 2 HAVING 1 WINDOW w AS (ORDER BY x), v AS (w)"_s);
    ASSERT_NE(s, nullptr);
    TSelectCore* core = s->SelectCore();
    EXPECT_TRUE(core->Distinct());
    EXPECT_EQ(core->Columns()[0]->ColumnAlias(), u"x"_s);
    EXPECT_FALSE(core->Columns()[0]->UseAs());
    auto* y = dynamic_cast<TSingleSourceTable*>(core->JoinSource()->SingleSource());
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->TableAlias(), u"y"_s);
    EXPECT_FALSE(y->UseAs());
    EXPECT_EQ(core->GroupByTerms().Count(), 2);
    ASSERT_NE(core->Having(), nullptr);
    ASSERT_EQ(core->WindowDefns().Count(), 2);
    EXPECT_EQ(core->WindowDefns()[1]->Name(), u"v"_s);

    // Seven tables give a first source and six joins, each join holding its operator together with
    // the source to its right. A comma is an operator like the others.
    s = One<TSelectStmt>(u"SELECT * FROM a LEFT OUTER JOIN b USING (id), c NATURAL join d CROSS JOIN e INNER JOIN f ON 1 JOIN g"_s);
    ASSERT_NE(s, nullptr);
    const auto& joins = s->SelectCore()->JoinSource()->Joins();
    ASSERT_EQ(joins.Count(), 6);
    // The operator's words are kept in the letters typed, so NATURAL join stays in mixed case and
    // must be compared without regard to case.
    const QString ops[] = {u"LEFT OUTER JOIN"_s, u","_s, u"NATURAL join"_s, u"CROSS JOIN"_s,
                           u"INNER JOIN"_s, u"JOIN"_s};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(joins[i]->JoinOp(), ops[i]);
    ASSERT_NE(joins[0]->JoinConstraint(), nullptr);
    EXPECT_EQ(joins[0]->JoinConstraint()->Kind(), u"USING"_s);
    EXPECT_EQ(joins[0]->JoinConstraint()->Columns(), QStringList{u"id"_s});
    // A join without ON or USING has a null constraint, not an empty one.
    EXPECT_EQ(joins[1]->JoinConstraint(), nullptr);
    EXPECT_EQ(joins[4]->JoinConstraint()->Kind(), u"ON"_s);

    // The sources in their order: a bracketed join, a sub-select, a table with an index, one with
    // NOT INDEXED, a function and a function with a schema. The first is held as the source and
    // the rest as joins 0 to 4.
    s = One<TSelectStmt>(u"SELECT * FROM (a JOIN b ON a.x = b.x) AS j, (SELECT 1) q, main.t INDEXED BY i, t2 NOT INDEXED, json_each(x) AS je, main.f(1) g"_s);
    ASSERT_NE(s, nullptr);
    TJoinSource* js = s->SelectCore()->JoinSource();
    auto* sub = dynamic_cast<TSingleSourceSelect*>(js->SingleSource());
    ASSERT_NE(sub, nullptr);
    // A bracketed join and a sub-select share one class; which of JoinSource and SelectStmt is set
    // tells them apart.
    ASSERT_NE(sub->JoinSource(), nullptr);
    EXPECT_EQ(sub->SelectAlias(), u"j"_s);
    EXPECT_TRUE(sub->UseAs());
    auto* q = dynamic_cast<TSingleSourceSelect*>(js->Joins()[0]->SingleSource());
    ASSERT_NE(q, nullptr);
    EXPECT_NE(dynamic_cast<TSelectStmt*>(q->SelectStmt()), nullptr);
    EXPECT_EQ(q->SelectAlias(), u"q"_s);
    auto* indexed = dynamic_cast<TSingleSourceTable*>(js->Joins()[1]->SingleSource());
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(indexed->DatabaseName(), u"main"_s);
    EXPECT_EQ(indexed->IndexedBy(), u"i"_s);
    auto* notIndexed = dynamic_cast<TSingleSourceTable*>(js->Joins()[2]->SingleSource());
    ASSERT_NE(notIndexed, nullptr);
    EXPECT_TRUE(notIndexed->NotIndexed());
    auto* fn = dynamic_cast<TSingleSourceFunction*>(js->Joins()[3]->SingleSource());
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn->FunctionAlias(), u"je"_s);
    EXPECT_TRUE(fn->UseAs());
    auto* schemaFn = dynamic_cast<TSingleSourceFunction*>(js->Joins()[4]->SingleSource());
    ASSERT_NE(schemaFn, nullptr);
    EXPECT_EQ(schemaFn->DatabaseName(), u"main"_s);
    // When an expression is written, the function name comes out in capitals with a blank before
    // the bracket, although the token itself keeps the letters typed.
    EXPECT_EQ(schemaFn->Expr()->Text(), u"F (1)"_s);
    EXPECT_EQ(schemaFn->FunctionAlias(), u"g"_s);

    // A plain VALUES list is also a select statement; its rows are in Values, each row a list of
    // its expressions.
    s = One<TSelectStmt>(u"VALUES (1, 2), (3, 4)"_s);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->SelectCore()->Values().Count(), 2);
    EXPECT_EQ(s->SelectCore()->Values()[1]->Count(), 2);

    // The first select is the statement's own core and the other two are compound cores with the
    // operator in front of each. ORDER BY and LIMIT belong to the whole statement.
    s = One<TSelectStmt>(u"SELECT 1 UNION ALL SELECT 2 EXCEPT SELECT 3 ORDER BY 1 LIMIT 1 OFFSET 2"_s);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->CompoundSelectCores().Count(), 2);
    EXPECT_EQ(s->CompoundSelectCores()[0]->CompoundOperator(), u"UNION ALL"_s);
    EXPECT_EQ(s->OrderingTerms().Count(), 1);
    EXPECT_EQ(s->Limit(), u"LIMIT"_s);
    EXPECT_EQ(s->Offset(), u"OFFSET"_s);
    ASSERT_NE(s->OffsetExpr(), nullptr);
    s = One<TSelectStmt>(u"SELECT 1 LIMIT 10, 5"_s);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Offset(), u","_s);
    // The two expressions are stored by their place in the text. With a comma SQLite takes the
    // first number as the offset, so LimitExpr holds the rows to skip here, and a reader must look
    // at Offset to tell the forms apart.
    EXPECT_EQ(s->LimitExpr()->Text(), u"10"_s);
    EXPECT_EQ(s->OffsetExpr()->Text(), u"5"_s);

    auto* w = One<TWithStmt>(u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r), m AS MATERIALIZED (SELECT 2), k AS NOT MATERIALIZED (VALUES (3)) SELECT n FROM r"_s);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Recursive());
    ASSERT_EQ(w->Ctes().Count(), 3);
    EXPECT_EQ(w->Ctes()[0]->CteTableName()->Columns(), QStringList{u"n"_s});
    // Materialized and NotMaterialized are separate flags, because a table expression with neither
    // word leaves the choice to the engine.
    EXPECT_TRUE(w->Ctes()[1]->Materialized());
    EXPECT_TRUE(w->Ctes()[2]->NotMaterialized());
    EXPECT_NE(dynamic_cast<TSelectStmt*>(w->MainStmt()), nullptr);
    w = One<TWithStmt>(u"WITH a AS (SELECT 1) DELETE FROM t"_s);
    ASSERT_NE(w, nullptr);
    EXPECT_NE(dynamic_cast<TDeleteStmt*>(w->MainStmt()), nullptr);
}

// ---------------------------------------------------------------------------
// INSERT, UPDATE and DELETE

TEST_F(BaseParserTest, DataChangeStatements)
{
    auto* ins = One<TInsertStmt>(u"INSERT OR REPLACE INTO main.t AS x (a, b) VALUES (1, 2)"_s);
    ASSERT_NE(ins, nullptr);
    // The kind holds the whole opening phrase in the letters typed, so the same statement in small
    // letters further down gives small letters.
    EXPECT_EQ(ins->InsertKind(), u"INSERT OR REPLACE"_s);
    EXPECT_EQ(ins->DatabaseName(), u"main"_s);
    EXPECT_EQ(ins->TableName(), u"t"_s);
    EXPECT_EQ(ins->Alias(), u"x"_s);
    EXPECT_EQ(ins->Columns(), (QStringList{u"a"_s, u"b"_s}));
    // The rows of an INSERT hang below it as a select statement, the same type that a SELECT
    // source would give.
    auto* values = dynamic_cast<TSelectStmt*>(ins->SelectStmt());
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->SelectCore()->Values().Count(), 1);

    ins = One<TInsertStmt>(u"REPLACE INTO t DEFAULT VALUES"_s);
    ASSERT_NE(ins, nullptr);
    EXPECT_EQ(ins->InsertKind(), u"REPLACE"_s);
    EXPECT_TRUE(ins->DefaultValues());

    ins = One<TInsertStmt>(u"insert or ignore INTO t SELECT * FROM u ON CONFLICT (id) DO UPDATE SET (a, b) = (1, 2) WHERE a > 0 ON CONFLICT DO NOTHING RETURNING *"_s);
    ASSERT_NE(ins, nullptr);
    EXPECT_EQ(ins->InsertKind(), u"insert or ignore"_s);
    // Upsert clauses stay in the order written, which matters because SQLite uses the first one
    // that fits the conflict.
    ASSERT_EQ(ins->UpsertClauses().Count(), 2);
    TUpsertClause* up = ins->UpsertClauses()[0];
    ASSERT_NE(up->IndexedColumns(), nullptr);
    EXPECT_EQ(up->IndexedColumns()->Count(), 1);
    EXPECT_FALSE(up->Nothing());
    ASSERT_NE(up->UpdateList(), nullptr);
    TUpdateItem* item = (*up->UpdateList())[0];
    // An assignment to a bracketed list is one update item with several columns, so the number of
    // items is not the number of columns changed.
    EXPECT_TRUE(item->UseColumnList());
    EXPECT_EQ(item->Columns().size(), 2);
    ASSERT_NE(up->UpdateWhereExpr(), nullptr);
    EXPECT_TRUE(ins->UpsertClauses()[1]->Nothing());
    // ON CONFLICT without a target has a null column list, which is different from a list without
    // entries.
    EXPECT_EQ(ins->UpsertClauses()[1]->IndexedColumns(), nullptr);
    ASSERT_NE(ins->ReturningClause(), nullptr);
    EXPECT_TRUE(ins->ReturningClause()->ReturningTerms()[0]->All());

    auto* upd = One<TUpdateStmt>(u"UPDATE OR IGNORE t AS x INDEXED BY i SET a = 1, b = 2 FROM u WHERE x.id = u.id RETURNING a LIMIT 1"_s);
    ASSERT_NE(upd, nullptr);
    EXPECT_EQ(upd->UpdateKind(), u"UPDATE OR IGNORE"_s);
    EXPECT_EQ(upd->QualifiedTableName()->Alias(), u"x"_s);
    EXPECT_EQ(upd->QualifiedTableName()->IndexedBy(), u"i"_s);
    EXPECT_EQ(upd->UpdateList().Count(), 2);
    // The tables after FROM are kept apart from the updated table, in a join source that exists
    // only when FROM was written.
    EXPECT_NE(upd->JoinSource(), nullptr);
    ASSERT_NE(upd->WhereExpression(), nullptr);
    EXPECT_EQ(upd->ReturningClause()->ReturningTerms()[0]->ColumnAlias(), QString());
    EXPECT_EQ(upd->Limit(), u"LIMIT"_s);

    auto* del = One<TDeleteStmt>(u"DELETE FROM main.t NOT INDEXED WHERE a = 1 RETURNING a AS b ORDER BY a LIMIT 5 OFFSET 1"_s);
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->QualifiedTableName()->DatabaseName(), u"main"_s);
    EXPECT_TRUE(del->QualifiedTableName()->NotIndexed());
    TReturningTerm* term = del->ReturningClause()->ReturningTerms()[0];
    EXPECT_TRUE(term->UseAs());
    EXPECT_EQ(term->ColumnAlias(), u"b"_s);
    EXPECT_EQ(del->OrderingTerms().Count(), 1);
    EXPECT_EQ(del->Offset(), u"OFFSET"_s);

    // The word after OR has to be a conflict action. INSERT and UPDATE report its absence with
    // different codes.
    FParser.Parse(u"INSERT OR x INTO t VALUES (1)"_s);
    EXPECT_EQ(FParser.Codes(), (std::vector<int>{223}));
    FParser.Parse(u"UPDATE OR t SET a = 1"_s);
    EXPECT_EQ(FParser.Codes(), (std::vector<int>{222}));
}

// ---------------------------------------------------------------------------
// CREATE TABLE

TEST_F(BaseParserTest, CreateTable)
{
    auto* t = One<TCreateTableStmt>(u"CREATE TEMP TABLE IF NOT EXISTS main.t (id INTEGER PRIMARY KEY DESC ON CONFLICT FAIL AUTOINCREMENT, name VARCHAR(20) NOT NULL DEFAULT 'x' COLLATE NOCASE, v UNSIGNED BIG INT(+5, -2) CONSTRAINT u UNIQUE ON CONFLICT IGNORE NULL) STRICT"_s);
    ASSERT_NE(t, nullptr);
    // TEMP and TEMPORARY mean the same to SQLite but have a flag each, so the statement can be
    // written back with the word that was used. Code asking for a temporary table has to test
    // both.
    EXPECT_TRUE(t->Temp());
    EXPECT_FALSE(t->Temporary());
    EXPECT_TRUE(t->IfNotExists());
    EXPECT_EQ(t->DatabaseName(), u"main"_s);
    EXPECT_TRUE(t->Strict());
    ASSERT_EQ(t->ColumnDefs().Count(), 3);
    TColumnDef* id = t->ColumnDefs()[0];
    EXPECT_TRUE(id->PrimaryKey());
    EXPECT_TRUE(id->PrimaryKeyAutoincrement());
    EXPECT_EQ(id->PrimaryKeyOrderDir(), u"DESC"_s);
    EXPECT_EQ(id->PrimaryKeyConflictClause(), u"FAIL"_s);
    TColumnDef* name = t->ColumnDefs()[1];
    EXPECT_EQ(name->TypeName().Names(), QStringList{u"VARCHAR"_s});
    EXPECT_EQ(name->TypeName().Size(), u"20"_s);
    // A single number in brackets is both the size and the precision; a second one, like -2 in the
    // last column, is the scale.
    EXPECT_EQ(name->TypeName().Precision(), u"20"_s);
    EXPECT_TRUE(name->NotNull());
    // Null records that the word NULL was written as a constraint and is not the opposite of
    // NotNull: a column with neither has both flags false.
    EXPECT_FALSE(name->Null());
    // A default that is a string keeps its quotes, so it can be told from the bare word x.
    EXPECT_EQ(name->DefaultValue(), QVariant(u"'x'"_s));
    EXPECT_EQ(name->CollateValue(), u"NOCASE"_s);
    TColumnDef* v = t->ColumnDefs()[2];
    EXPECT_EQ(v->TypeName().Names(), (QStringList{u"UNSIGNED"_s, u"BIG"_s, u"INT"_s}));
    // The sign is part of the text, so even a plus is kept.
    EXPECT_EQ(v->TypeName().Size(), u"+5"_s);
    EXPECT_EQ(v->TypeName().Scale(), u"-2"_s);
    EXPECT_TRUE(v->Unique());
    EXPECT_EQ(v->UniqueConstraintName(), u"u"_s);
    EXPECT_EQ(v->UniqueConflictClause(), u"IGNORE"_s);
    EXPECT_TRUE(v->Null());

    // The parser accepts table constraints that follow one another without a comma, and a column
    // after them, so column c is still counted.
    t = One<TCreateTableStmt>(u"CREATE TABLE t (a, b, PRIMARY KEY (a DESC, b) ON CONFLICT REPLACE, UNIQUE (b) CHECK (a > 0) ON CONFLICT ABORT, c)"_s);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->PrimaryKeyColumns().Count(), 2);
    EXPECT_EQ(t->PrimaryKeyColumns()[0]->ColumnName(), u"a"_s);
    EXPECT_EQ(t->PrimaryKeyColumns()[0]->OrderDir(), u"DESC"_s);
    EXPECT_EQ(t->PrimaryKeyConflictClause(), u"REPLACE"_s);
    EXPECT_EQ(t->UniqueConstraints().Count(), 1);
    ASSERT_EQ(t->CheckConstraints().Count(), 1);
    // The conflict clause behind CHECK belongs to the check and not to the UNIQUE constraint
    // before it.
    EXPECT_EQ(t->CheckConstraints()[0]->ConflictClause(), u"ABORT"_s);
    EXPECT_EQ(t->ColumnDefs().Count(), 3);

    t = One<TCreateTableStmt>(u"CREATE TABLE t (a INT REFERENCES p ON UPDATE NO ACTION MATCH full NOT DEFERRABLE INITIALLY IMMEDIATE, CONSTRAINT fk FOREIGN KEY (a) REFERENCES p (id) ON DELETE CASCADE ON UPDATE SET NULL DEFERRABLE INITIALLY DEFERRED, PRIMARY KEY (a AUTOINCREMENT))"_s);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->ColumnDefs()[0]->ForeignKeys().Count(), 1);
    // A foreign key written at a column is found through that column, one written as a table
    // constraint through the table. Both share the same clause type.
    TForeignKeyClause* colFk = t->ColumnDefs()[0]->ForeignKeys()[0]->ForeignKeyClause();
    EXPECT_EQ(colFk->OnUpdateAction(), u"NO ACTION"_s);
    EXPECT_EQ(colFk->MatchIdentifier(), u"full"_s);
    EXPECT_EQ(colFk->Deferrable(), u"NOT DEFERRABLE"_s);
    EXPECT_EQ(colFk->Initially(), u"IMMEDIATE"_s);
    ASSERT_EQ(t->ForeignKeys().Count(), 1);
    EXPECT_EQ(t->ForeignKeys()[0]->ConstraintName(), u"fk"_s);
    TForeignKeyClause* fk = t->ForeignKeys()[0]->ForeignKeyClause();
    EXPECT_EQ(fk->ParentTable(), u"p"_s);
    EXPECT_EQ(fk->ParentColumns(), QStringList{u"id"_s});
    EXPECT_EQ(fk->OnDeleteAction(), u"CASCADE"_s);
    EXPECT_EQ(fk->OnUpdateAction(), u"SET NULL"_s);
    EXPECT_EQ(fk->Deferrable(), u"DEFERRABLE"_s);
    EXPECT_EQ(fk->Initially(), u"DEFERRED"_s);
    // AUTOINCREMENT inside the table's own PRIMARY KEY list sets the flag on the table, while the
    // form written at a column sets it on the column.
    EXPECT_TRUE(t->PrimaryKeyAutoincrement());

    t = One<TCreateTableStmt>(u"CREATE TABLE t (a DEFAULT -1, b DEFAULT (1 + 2), c DEFAULT TRUE, d DEFAULT current_timestamp, e DEFAULT abc, f DEFAULT false, g DEFAULT x'00')"_s);
    ASSERT_NE(t, nullptr);
    // TRUE and FALSE become real booleans. Everything else stays text: signs, brackets and quotes
    // are kept, and CURRENT_TIMESTAMP is brought to capitals.
    const QVariant defaults[] = {QVariant(u"-1"_s), QVariant(u"(1 + 2)"_s), QVariant(true),
                                 QVariant(u"CURRENT_TIMESTAMP"_s), QVariant(u"abc"_s),
                                 QVariant(false), QVariant(u"x'00'"_s)};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(t->ColumnDefs()[i]->DefaultValue(), defaults[i]) << i;

    t = One<TCreateTableStmt>(u"CREATE TABLE t (a AS (b * 2) STORED, b GENERATED ALWAYS AS (1) CONSTRAINT c CHECK (b > 0))"_s);
    ASSERT_NE(t, nullptr);
    // The stored expression has lost its outer brackets, so whoever writes it must put them back.
    EXPECT_EQ(t->ColumnDefs()[0]->GeneratedExpr(), u"b * 2"_s);
    EXPECT_EQ(t->ColumnDefs()[0]->GeneratedStorage(), u"STORED"_s);
    EXPECT_EQ(t->ColumnDefs()[1]->GeneratedExpr(), u"1"_s);
    // No storage word was written, and the parser leaves it empty instead of filling in a default.
    EXPECT_EQ(t->ColumnDefs()[1]->GeneratedStorage(), QString());
    EXPECT_EQ(t->ColumnDefs()[1]->CheckConstraints()[0]->ConstraintName(), u"c"_s);

    t = One<TCreateTableStmt>(u"CREATE TABLE t AS SELECT * FROM u"_s);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->AsSelectStmt(), nullptr);
    // With AS SELECT the columns come from the query, so the list of definitions is empty.
    EXPECT_EQ(t->ColumnDefs().Count(), 0);
    t = One<TCreateTableStmt>(u"CREATE TABLE t (a) WITHOUT ROWID, STRICT"_s);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->WithoutRowid());
    EXPECT_TRUE(t->Strict());

    auto* view = One<TCreateViewStmt>(u"CREATE TEMPORARY VIEW IF NOT EXISTS v (x, y) AS SELECT 1, 2"_s);
    ASSERT_NE(view, nullptr);
    // Only the word that was written sets its flag, as with tables.
    EXPECT_TRUE(view->Temporary());
    EXPECT_FALSE(view->Temp());
    EXPECT_TRUE(view->IfNotExists());
    EXPECT_EQ(view->Columns(), (QStringList{u"x"_s, u"y"_s}));
    EXPECT_NE(dynamic_cast<TSelectStmt*>(view->SelectStmt()), nullptr);
}

// ---------------------------------------------------------------------------
// Index, trigger, virtual table, ALTER TABLE, DROP

TEST_F(BaseParserTest, OtherSchemaStatements)
{
    auto* index = One<TCreateIndexStmt>(u"CREATE UNIQUE INDEX IF NOT EXISTS main.i ON t (a COLLATE NOCASE DESC, lower(b)) WHERE a > 0"_s);
    ASSERT_NE(index, nullptr);
    EXPECT_TRUE(index->Unique());
    EXPECT_TRUE(index->IfNotExists());
    EXPECT_EQ(index->DatabaseName(), u"main"_s);
    EXPECT_EQ(index->IndexName(), u"i"_s);
    ASSERT_EQ(index->Columns().Count(), 2);
    EXPECT_EQ(index->Columns()[0]->ColumnName(), u"a"_s);
    EXPECT_EQ(index->Columns()[0]->Collation(), u"NOCASE"_s);
    EXPECT_EQ(index->Columns()[0]->OrderDir(), u"DESC"_s);
    // An indexed expression has no column name; its text is in ExprText, here with the function
    // name in capitals.
    EXPECT_EQ(index->Columns()[1]->ColumnName(), QString());
    EXPECT_EQ(index->Columns()[1]->ExprText(), u"LOWER (b)"_s);
    EXPECT_EQ(index->Where()->Text(), u"a > 0"_s);

    auto* trigger = One<TCreateTriggerStmt>(u"CREATE TRIGGER tr AFTER UPDATE OF a, b ON t FOR EACH ROW WHEN new.a > 0 BEGIN UPDATE u SET c = 1; INSERT INTO l VALUES (1); DELETE FROM x; WITH q AS (SELECT 1) SELECT 2; END"_s);
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->WhenClause(), u"AFTER"_s);
    EXPECT_EQ(trigger->DatabaseEvent(), u"UPDATE OF"_s);
    EXPECT_EQ(trigger->Columns(), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(trigger->TriggerAction(), u"FOR EACH ROW"_s);
    EXPECT_EQ(trigger->WhenExpression()->Text(), u"new.a > 0"_s);
    // The body takes all four kinds of statement, a WITH query included, and the semicolon before
    // END adds no empty one.
    EXPECT_EQ(trigger->Statements().Count(), 4);

    trigger = One<TCreateTriggerStmt>(u"CREATE TEMP TRIGGER tr instead of DELETE ON v BEGIN SELECT 1; END"_s);
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->WhenClause(), u"instead of"_s);
    EXPECT_TRUE(trigger->Temp());
    // The parser accepts a trigger without time, event or body and leaves those properties empty,
    // so code that uses them cannot rely on their being filled.
    trigger = One<TCreateTriggerStmt>(u"CREATE TRIGGER tr ON v FOR EACH STATEMENT BEGIN END"_s);
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->WhenClause(), QString());
    EXPECT_EQ(trigger->DatabaseEvent(), QString());
    EXPECT_EQ(trigger->Statements().Count(), 0);
    FParser.Parse(u"CREATE TRIGGER tr ON v FOR EACH x BEGIN END"_s);
    EXPECT_EQ(FParser.Codes(), (std::vector<int>{210}));

    // A temporary trigger writes its schema before the table; that text parses back to the same trigger.
    trigger = One<TCreateTriggerStmt>(u"CREATE TEMPORARY TRIGGER main.tr AFTER INSERT ON t BEGIN SELECT 1; END"_s);
    ASSERT_NE(trigger, nullptr);
    const QString written = trigger->Text();
    EXPECT_TRUE(written.contains(u" ON [main].[t]"_s) || written.contains(u" ON main.t"_s)) << written.toStdString();
    auto* again = One<TCreateTriggerStmt>(written);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->DatabaseName(), trigger->DatabaseName());
    EXPECT_EQ(again->TableName(), u"t"_s);
    EXPECT_EQ(again->Text(), written);

    const struct
    {
        // Arguments are split only at commas outside inner brackets, so x(1, 2) stays one
        // argument, written again with its own spacing. Empty brackets give one empty argument and
        // no brackets give none. Comments vanish, and a comma at the end adds an empty argument.
        QString text;
        QStringList arguments;
    } vtabs[] = {
        {u"CREATE VIRTUAL TABLE f USING fts5(a, b UNINDEXED, tokenize = 'porter')"_s,
         {u"a"_s, u"b UNINDEXED"_s, u"tokenize = 'porter'"_s}},
        {u"CREATE VIRTUAL TABLE f USING m(x(1, 2), y)"_s, {u"x (1 , 2)"_s, u"y"_s}},
        {u"CREATE VIRTUAL TABLE f USING m()"_s, {QString()}},
        {u"CREATE VIRTUAL TABLE f USING m"_s, {}},
        {u"CREATE VIRTUAL TABLE IF NOT EXISTS main.f USING m(/* c */ a  (( b )) , )"_s,
         {u"a ((b))"_s, QString()}},
    };
    for (const auto& c : vtabs) {
        SCOPED_TRACE(c.text.toStdString());
        auto* vt = One<TCreateVirtualTableStmt>(c.text);
        ASSERT_NE(vt, nullptr);
        // The expected module follows from the text itself: the first row uses fts5 and the others
        // m.
        EXPECT_EQ(vt->ModuleName(), c.text.contains(u"fts5"_s) ? u"fts5"_s : u"m"_s);
        EXPECT_EQ(vt->Arguments(), c.arguments);
    }

    auto* alter = One<TAlterTableStmt>(u"ALTER TABLE main.t RENAME COLUMN a TO b"_s);
    ASSERT_NE(alter, nullptr);
    EXPECT_EQ(alter->DatabaseName(), u"main"_s);
    EXPECT_TRUE(alter->IsRename());
    // Tells whether the optional word COLUMN was written; the statement means the same without it,
    // as in DROP a below.
    EXPECT_TRUE(alter->UseColumn());
    EXPECT_EQ(alter->OldColumnName(), u"a"_s);
    EXPECT_EQ(alter->NewColumnName(), u"b"_s);
    alter = One<TAlterTableStmt>(u"ALTER TABLE t RENAME TO u"_s);
    ASSERT_NE(alter, nullptr);
    EXPECT_EQ(alter->NewTableName(), u"u"_s);
    alter = One<TAlterTableStmt>(u"ALTER TABLE t ADD CONSTRAINT c CHECK (a > 0) ON CONFLICT FAIL"_s);
    ASSERT_NE(alter, nullptr);
    // ADD has two meanings, and exactly one of the two flags is set, so the constraint and the
    // column definition must be read only after asking which applies.
    EXPECT_TRUE(alter->IsAddConstraint());
    EXPECT_FALSE(alter->IsAddColumn());
    EXPECT_EQ(alter->AddCheckConstraint()->ConstraintName(), u"c"_s);
    EXPECT_EQ(alter->AddCheckConstraint()->ConflictClause(), u"FAIL"_s);
    alter = One<TAlterTableStmt>(u"ALTER TABLE t ADD COLUMN d INT DEFAULT 0"_s);
    ASSERT_NE(alter, nullptr);
    EXPECT_TRUE(alter->IsAddColumn());
    EXPECT_TRUE(alter->UseColumn());
    EXPECT_EQ(alter->ColumnDef()->ColumnName(), u"d"_s);
    alter = One<TAlterTableStmt>(u"ALTER TABLE t DROP CONSTRAINT c"_s);
    ASSERT_NE(alter, nullptr);
    EXPECT_TRUE(alter->IsDropConstraint());
    EXPECT_EQ(alter->ConstraintName(), u"c"_s);
    alter = One<TAlterTableStmt>(u"ALTER TABLE t DROP a"_s);
    ASSERT_NE(alter, nullptr);
    EXPECT_TRUE(alter->IsDropColumn());
    EXPECT_FALSE(alter->UseColumn());
    alter = One<TAlterTableStmt>(u"ALTER TABLE t ALTER COLUMN a SET NOT NULL ON CONFLICT ROLLBACK"_s);
    ASSERT_NE(alter, nullptr);
    // Setting and dropping NOT NULL are separate forms of ALTER COLUMN, and only the first is
    // given a conflict clause here.
    EXPECT_TRUE(alter->IsSetNotNull());
    EXPECT_EQ(alter->NotNullConflictClause(), u"ROLLBACK"_s);
    alter = One<TAlterTableStmt>(u"ALTER TABLE t ALTER a DROP NOT NULL"_s);
    ASSERT_NE(alter, nullptr);
    EXPECT_TRUE(alter->IsDropNotNull());
    FParser.Parse(u"ALTER TABLE t VACUUM"_s);
    // Only the first code is compared, since the text behind the fault may cause more errors.
    EXPECT_EQ(FParser.Codes()[0], 231);

    auto* dropView = One<TDropViewStmt>(u"DROP VIEW IF EXISTS temp.v"_s);
    ASSERT_NE(dropView, nullptr);
    EXPECT_TRUE(dropView->IfExists());
    EXPECT_EQ(dropView->DatabaseName(), u"temp"_s);
    EXPECT_EQ(dropView->ViewName(), u"v"_s);
    EXPECT_EQ(One<TDropIndexStmt>(u"DROP INDEX i"_s)->IndexName(), u"i"_s);
    EXPECT_EQ(One<TDropTableStmt>(u"DROP TABLE t"_s)->TableName(), u"t"_s);
    EXPECT_EQ(One<TDropTriggerStmt>(u"DROP TRIGGER tr"_s)->TriggerName(), u"tr"_s);
    FParser.Parse(u"DROP COLUMN x"_s);
    EXPECT_EQ(FParser.Codes(), (std::vector<int>{226}));
}

// ---------------------------------------------------------------------------
// EXPLAIN, transactions and maintenance

TEST_F(BaseParserTest, OtherStatements)
{
    auto* explain = One<TExplainStmt>(u"EXPLAIN QUERY PLAN SELECT 1"_s);
    ASSERT_NE(explain, nullptr);
    EXPECT_TRUE(explain->QueryPlan());
    // The explained statement is a complete statement of its own type below the EXPLAIN.
    EXPECT_NE(dynamic_cast<TSelectStmt*>(explain->Statement()), nullptr);

    auto* begin = One<TBeginStmt>(u"BEGIN IMMEDIATE TRANSACTION"_s);
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin->TransactionKind(), u"IMMEDIATE"_s);
    // FullForm records the optional word of a statement, here TRANSACTION, so that it can be
    // written back.
    EXPECT_TRUE(begin->FullForm());
    EXPECT_EQ(One<TBeginStmt>(u"begin"_s)->TransactionKind(), QString());

    // END and COMMIT share a class, and the command value keeps which of the two was typed.
    EXPECT_EQ(One<TCommitStmt>(u"END"_s)->SQLCommand(), scEnd);
    auto* commit = One<TCommitStmt>(u"COMMIT TRANSACTION"_s);
    ASSERT_NE(commit, nullptr);
    EXPECT_EQ(commit->SQLCommand(), scCommit);
    EXPECT_TRUE(commit->FullForm());

    auto* rollback = One<TRollbackStmt>(u"ROLLBACK TRANSACTION TO SAVEPOINT sp1"_s);
    ASSERT_NE(rollback, nullptr);
    EXPECT_TRUE(rollback->FullForm());
    // ROLLBACK has two optional words with a flag each: TRANSACTION sets FullForm and SAVEPOINT
    // sets FullSavepoint.
    EXPECT_TRUE(rollback->FullSavepoint());
    EXPECT_EQ(rollback->SavepointName(), u"sp1"_s);
    EXPECT_EQ(One<TRollbackStmt>(u"ROLLBACK"_s)->SavepointName(), QString());
    EXPECT_EQ(One<TSavepointStmt>(u"SAVEPOINT s"_s)->SavepointName(), u"s"_s);
    auto* release = One<TReleaseStmt>(u"RELEASE SAVEPOINT s"_s);
    ASSERT_NE(release, nullptr);
    EXPECT_TRUE(release->FullForm());

    auto* attach = One<TAttachStmt>(u"ATTACH DATABASE 'x.db' AS aux KEY 'secret'"_s);
    ASSERT_NE(attach, nullptr);
    EXPECT_TRUE(attach->FullForm());
    EXPECT_EQ(attach->FileName(), u"'x.db'"_s);
    EXPECT_EQ(attach->DatabaseName(), u"aux"_s);
    // The key is given as its bytes: quotes are removed and a blob literal is decoded, so x'0102'
    // below is two bytes. The file name, in contrast, stays the literal with its quotes, or a
    // parameter.
    EXPECT_EQ(attach->EncryptionKey(), QByteArray("secret"));
    attach = One<TAttachStmt>(u"ATTACH ? AS a KEY x'0102'"_s);
    ASSERT_NE(attach, nullptr);
    EXPECT_EQ(attach->EncryptionKey(), QByteArray("\x01\x02", 2));
    auto* detach = One<TDetachStmt>(u"DETACH DATABASE aux"_s);
    ASSERT_NE(detach, nullptr);
    EXPECT_TRUE(detach->FullForm());

    auto* analyze = One<TAnalyzeStmt>(u"ANALYZE main.t"_s);
    ASSERT_NE(analyze, nullptr);
    EXPECT_EQ(analyze->DatabaseName(), u"main"_s);
    EXPECT_EQ(analyze->TableName(), u"t"_s);
    EXPECT_EQ(One<TAnalyzeStmt>(u"ANALYZE"_s)->DatabaseName(), QString());

    auto* vacuum = One<TVacuumStmt>(u"VACUUM INTO '/tmp/a.db'"_s);
    ASSERT_NE(vacuum, nullptr);
    // Without a schema before INTO the name stays empty; the parser does not put main in its
    // place.
    EXPECT_EQ(vacuum->SchemaName(), QString());
    EXPECT_EQ(vacuum->FileName(), u"'/tmp/a.db'"_s);
    EXPECT_EQ(One<TVacuumStmt>(u"VACUUM main"_s)->SchemaName(), u"main"_s);

    // The word expressions is not a keyword of the scanner, yet here it sets a flag of its own.
    EXPECT_TRUE(One<TReindexStmt>(u"REINDEX expressions"_s)->Expressions());
    auto* reindex = One<TReindexStmt>(u"REINDEX main.i"_s);
    ASSERT_NE(reindex, nullptr);
    EXPECT_EQ(reindex->DatabaseName(), u"main"_s);
    EXPECT_EQ(reindex->ObjectName(), u"i"_s);
    EXPECT_EQ(One<TReindexStmt>(u"REINDEX"_s)->ObjectName(), QString());

    auto* pragma = One<TPragmaStmt>(u"PRAGMA main.cache_size = - 2000"_s);
    ASSERT_NE(pragma, nullptr);
    EXPECT_EQ(pragma->DatabaseName(), u"main"_s);
    EXPECT_EQ(pragma->PragmaName(), u"cache_size"_s);
    // The sign and the number are two symbols with a blank between them, and the value joins them
    // without it.
    EXPECT_EQ(pragma->Value(), u"-2000"_s);
    pragma = One<TPragmaStmt>(u"PRAGMA table_info(t)"_s);
    ASSERT_NE(pragma, nullptr);
    EXPECT_TRUE(pragma->UseParen());
    EXPECT_EQ(pragma->Value(), u"t"_s);
    EXPECT_EQ(One<TPragmaStmt>(u"PRAGMA foreign_keys"_s)->Value(), QString());
}

TEST_F(BaseParserTest, DeeplyNestedSubQueriesWriteUnderTheirSource)
{
    // 400 levels of sub-queries in FROM: every level starts 8 columns
    // right of the one around it ("FROM   (" ), and the text parses back
    // into the same text.
    const int levels = 400;
    // 399 openings around the innermost select make 400 levels, well inside the limit of 1,000.
    const QString text = u"SELECT * FROM ("_s.repeated(levels - 1) + u"SELECT * FROM t"_s
                         + u")"_s.repeated(levels - 1);
    FParser.Parse(text);
    ASSERT_TRUE(FParser.Successful()) << FParser.Listing().right(300).toStdString();
    const QString written = FParser.SQLList().Text();
    const QStringList lines = written.split(u"\r\n"_s);
    // "SELECT *", one FROM line a level, then the empty rest after the last break
    ASSERT_EQ(lines.size(), levels + 2);
    EXPECT_EQ(lines[0], u"SELECT *"_s);
    for (int level = 1; level < levels; ++level) {
        SCOPED_TRACE(level);
        // "FROM   (" is eight characters, so the inner SELECT starts eight columns further right
        // at each level: level 1 has no blanks in front, level 2 has 8 and level 3 has 16.
        EXPECT_EQ(lines[level], Blanks(8 * (level - 1)) + u"FROM   (SELECT *"_s);
    }
    // The innermost line stands 8 * 399 = 3192 blanks in and carries all 399 closing brackets and
    // the final semicolon.
    EXPECT_EQ(lines[levels], Blanks(8 * (levels - 1)) + u"FROM   t"_s + u")"_s.repeated(levels - 1) + u";"_s);
    TTestParser again;
    again.Parse(written);
    ASSERT_TRUE(again.Successful());
    // Writing the reparsed tree gives the same text, so the layout is stable and a second
    // formatting changes nothing.
    EXPECT_EQ(again.SQLList().Text(), written);
}

TEST_F(BaseParserTest, RandomTextEndsWithErrorsOrATree)
{
    // Fragments of SQL in random order and cut anywhere: every parse ends,
    // and a failed one has its listing.
    const QString pieces[] = {u"SELECT"_s, u"("_s, u")"_s, u","_s, u"CAST(x AS INT("_s, u"USING m(a"_s,
        u"CREATE"_s, u"TABLE"_s, u"t"_s, u"'s"_s, u"\"q"_s, u"[b"_s, u"x'0"_s, u"1e"_s, u"/*"_s, u"--"_s,
        u";"_s, u"CASE"_s, u"WHEN"_s, u"END"_s, u"BEGIN"_s, u"TRIGGER"_s, u"ON"_s, u"VIRTUAL"_s,
        u"$a("_s, u"OVER"_s, u"BETWEEN"_s, u"AND"_s, u"NOT"_s, u"IN"_s, u"WITH"_s, u"AS"_s, u"\u00e9"_s};
    // A fixed seed with unsigned arithmetic that wraps at 32 bits gives the same texts on each
    // run, so a failing round can be repeated.
    quint32 seed = 12345;
    auto next = [&seed] {
        // The low bits of such a generator repeat quickly, so the result is taken from the 15 bits
        // above bit 15, giving 0 to 32767.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    // Now and then a long run of "+" terms or a deep nest of sub-queries,
    // the two shapes that grow the tree with the input.
    const QString longShapes[] = {u"1+"_s, u"SELECT * FROM ("_s, u" OR a = "_s};
    for (int round = 0; round < 2000; ++round) {
        QString text;
        // From 0 to 29 pieces, so an empty text comes up as well.
        const int count = int(next() % 30);
        for (int i = 0; i < count; ++i) {
            // About one piece in forty is preceded by 300 to 1799 repeats of a long shape, which
            // reaches both sides of the depth limit.
            if (next() % 40 == 0)
                text += longShapes[next() % std::size(longShapes)].repeated(300 + int(next() % 1500));
            // In about a third of the cases no blank follows, so pieces run together into new
            // words or open a string or comment across the next ones.
            text += pieces[next() % std::size(pieces)] + (next() % 3 ? u" "_s : QString());
        }
        SCOPED_TRACE(text.left(200).toStdString());
        FParser.Parse(text);
        // A successful parse must have at least one statement, because an empty text counts as an
        // error; a failed one must have an error line in its listing.
        if (FParser.Successful())
            EXPECT_FALSE(FParser.SQLList().IsEmpty());
        else
            EXPECT_TRUE(FParser.Listing().contains(u"*****  "_s));
        // every tree, complete or not, writes itself
        (void)FParser.SQLList().Text();
    }
}

// ---------------------------------------------------------------------------
// Round trip: the formatter's own output parses back into the same text.

TEST_F(BaseParserTest, FormattedTextParsesBackToTheSameText)
{
    // Mostly small letters and loose layout, so the writer has to change nearly every text; the
    // last one has the quoted names with doubled quotes, blanks and reserved words.
    const QString statements[] = {
        u"select a, b as c, t.*, count(*), -x, CAST(x AS VARCHAR(10, 2)) from t where a between 1 and 2 or not b is null and c in (1, 2) and d like 'x%' escape '\\' group by a having count(*) > 1 order by a collate nocase desc nulls first limit 10 offset 5"_s,
        u"select distinct * from a left outer join b using (id), (select 1) as q natural join main.c cross join json_each(x) j where exists (select 1 from d where d.x = a.x)"_s,
        u"select case when a then 1 when b then 2 else 3 end, case a when 1 then 2 end, raise(abort, 'no'), 'it''s', x'0A', :p, ?1, CURRENT_TIMESTAMP"_s,
        u"select sum(x) filter (where x > 0) over (partition by a order by b rows between unbounded preceding and current row), f() over w from t window w as (order by x)"_s,
        u"values (1, 2), (3, 4) union all select 5, 6 except select 7, 8"_s,
        u"with recursive r(n) as (select 1 union all select n + 1 from r where n < 10) select n from r"_s,
        u"with a as materialized (select 1) insert into t select * from a"_s,
        u"insert or replace into main.t (a, b) values (1, 2) on conflict (a) do update set b = excluded.b where b > 0 on conflict do nothing returning *"_s,
        u"replace into t default values"_s,
        u"update or ignore t as x set a = 1, (b, c) = (2, 3) from u where x.id = u.id returning a as z"_s,
        u"update t set a = 1 order by a limit 1 offset 2"_s,
        u"delete from t indexed by i where a = 1 returning a"_s,
        u"create temp table if not exists t (id integer primary key autoincrement, name varchar(20) not null default 'x' collate nocase, v real default -1.5 check (v > 0), w references p (id) on delete cascade deferrable initially deferred, g as (v * 2) stored, unique (name, v) on conflict replace, constraint fk foreign key (w) references p (id) on update set null) without rowid"_s,
        u"create table t (a, b, primary key (a desc, b) on conflict abort) strict"_s,
        u"create table t as select 1"_s,
        u"create unique index if not exists main.i on t (a collate nocase desc, lower(b)) where a > 0"_s,
        u"create view v (x, y) as select 1, 2"_s,
        u"create trigger tr after update of a, b on t for each row when new.a > 0 begin update u set c = 1; insert into l values (new.a); end"_s,
        u"create trigger tr2 instead of delete on v begin select raise(ignore); end"_s,
        u"create virtual table f using fts5(a, b UNINDEXED, tokenize = 'porter')"_s,
        u"alter table t rename to u"_s,
        u"alter table t rename column a to b"_s,
        u"alter table t add column d int default 0"_s,
        u"alter table t add constraint c check (a > 0)"_s,
        u"alter table t drop column d"_s,
        u"drop table if exists main.t"_s,
        u"drop index i"_s,
        u"drop view v"_s,
        u"drop trigger tr"_s,
        u"explain query plan select 1"_s,
        u"begin immediate transaction"_s,
        u"commit"_s,
        u"end transaction"_s,
        u"rollback to savepoint s"_s,
        u"savepoint s"_s,
        u"release s"_s,
        u"attach database 'x.db' as aux"_s,
        u"detach aux"_s,
        u"analyze main.t"_s,
        u"vacuum into 'a.db'"_s,
        u"reindex main.i"_s,
        u"pragma main.cache_size = -2000"_s,
        u"pragma table_info(t)"_s,
        u"select \"a\"\"b\", [c d], `e``f`, \"select\" from \"t\"\"x\" as \"from\""_s,
    };
    // Quoting changes how names are written and keyword case how words are, and the output has to
    // parse under each of the three pairings.
    const struct
    {
        TIdentifierQuoting quoting;
        std::uint8_t keywordCase;
    } options[] = {{iqNever, 0}, {iqAlways, 0}, {iqWhenNeeded, 1}};
    for (const auto& option : options) {
        const TIdentifierQuoting quoting = option.quoting;
        // The options are read when a statement writes itself, so they are set before the first
        // text is taken.
        SQLFormatOptions.IdentifierQuoting = quoting;
        SQLFormatOptions.KeywordCase = option.keywordCase;
        for (const QString& sql : statements) {
            SCOPED_TRACE(sql.toStdString() + " quoting " + std::to_string(int(quoting)));
            FParser.Parse(sql);
            ASSERT_TRUE(FParser.Successful()) << FParser.Listing().toStdString();
            ASSERT_EQ(FParser.SQLList().Count(), 1);
            // The input is not compared with this text, as formatting may change it. The demand is
            // that the formatted text is final: parsed and written once more, it must come out the
            // same.
            const QString first = FParser.SQLList()[0]->Text();
            FParser.Parse(first);
            // If the writer's own text does not parse, it is shown together with the listing,
            // which points at the spot.
            ASSERT_TRUE(FParser.Successful()) << first.toStdString() << "\n" << FParser.Listing().toStdString();
            ASSERT_EQ(FParser.SQLList().Count(), 1);
            EXPECT_EQ(FParser.SQLList()[0]->Text(), first);
        }
    }
}

// What the parser and the writer make of the fuzz seeds and of texts that
// walk the name look-ahead (words that may or may not be names, numbers,
// strings, parameters, quoted names, function calls, schema-qualified
// functions, every operator, quotes inside indented sub-queries) as the fuzz
// target checks it: the written statements and the listing, and for a text
// that parses, the same of its written text. The digests are those of the
// outputs before the look-ahead stopped reading the text of symbols that
// cannot be names, and before operators shared their texts and the writer
// passed plain text through whole, so any change of output, however small,
// fails here.
TEST_F(BaseParserTest, SeedsAndNameLookAheadTextsWriteAsBefore)
{
    // Reduces everything the parser says about a text to a short digest, so that long outputs need
    // not be stored here. A mismatch shows only that something changed, and the outputs must be
    // compared by hand to find what.
    const auto outcome = [](const QString& text) {
        TSQLiteHelperParser parser;
        parser.SetSQL(text);
        const QString written = parser.SQLList().Text();
        // The control character between the parts keeps them apart, so text that moved from the
        // statements into the error message would change the digest.
        QString all = written + u'\x1f' + parser.ErrorMessage();
        // Only a text that parses takes the second pass; for a failed one the digest covers the
        // partial statements and the message.
        if (parser.Successful()) {
            // A fresh parser for the second pass, so nothing from the first can influence it.
            TSQLiteHelperParser again;
            again.SetSQL(written);
            all += u'\x1f' + again.SQLList().Text() + u'\x1f' + again.ErrorMessage();
        }
        // The first 16 hex digits are 64 bits of the hash, ample for noticing a change.
        return QCryptographicHash::hash(all.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    };
    // The digests hold only for these settings. All three are set here because SetUp sets only the
    // quoting.
    SQLFormatOptions.IdentifierQuoting = iqNever;
    SQLFormatOptions.KeywordCase = 0;
    SetIdentifierQuotePair(u"[]"_s);
    const struct
    {
        const char* seed;
        const char* digest;
    } seeds[] = {
        {"nested-expression-subqueries.sql", "1d0541a48a59092c"},
        {"nested-subqueries.sql", "7d0c8af11c24e7a1"},
        {"plus-chain-in-where.sql", "2cdd50f06f5c638a"},
        {"plus-chain.sql", "bd697b7238e4cff9"},
        {"utf16-names.sql", "234beb5bab7133fc"},
    };
    for (const auto& c : seeds) {
        SCOPED_TRACE(c.seed);
        // The seed directory comes from the build as a string literal and is joined to the path at
        // compile time.
        QFile file(QStringLiteral(KORVANE_FUZZ_SEEDS "/ParseSQL/") + QString::fromLatin1(c.seed));
        // A missing seed file stops the test here, since an empty text would otherwise give a
        // misleading digest.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Read as the fuzz target reads it: UTF-16 after FF FE, else UTF-8.
        const QString text = bytes.startsWith("\xFF\xFE")
            ? QString(reinterpret_cast<const QChar*>(bytes.constData() + 2), (bytes.size() - 2) / 2)
            : QString::fromUtf8(bytes);
        EXPECT_EQ(outcome(text), c.digest);
    }
    const struct
    {
        QString sql;
        const char* digest;
    } texts[] = {
        {u"SELECT a, 1, 'x', X'01', ?1, :p, -b, NOT c FROM t"_s, "bb1a643f430a0021"},
        {u"SELECT max(a), main.f(b), \"key\", [x y], `z`, replace(a, 'b', 'c') FROM s.t AS u"_s, "54cadb6880faa2bb"},
        {u"SELECT CURRENT_TIME, CURRENT_DATE, a COLLATE nocase, b IS NOT NULL, c NOTNULL FROM t WHERE d BETWEEN 1 AND 2 OR e IN (1, 2)"_s,
         "0d103adab29d7dc6"},
        {u"CREATE TABLE key(action TEXT, after INT DEFAULT (1 + 2), cast REAL CHECK (cast > 0))"_s, "d038bd309495ed4c"},
        {u"SELECT select FROM t"_s, "06a03b1ddebe1316"},
        {u"SELECT 1 + + 2 - - 3, 'a' || 'b' -> 'c' ->> 'd'"_s, "d1757c3efa86e138"},
        // every operator and punctuation symbol (their items share one literal per spelling)
        {u"SELECT (a + b) * c / d % e, f || g -> h ->> i, j << 1 >> 2 & 3 | ~4, k = 1 AND l == 2 OR m != 3, n <> 4, o < 5, p <= 6, q > 7, r >= 8, -s FROM t.u; SELECT 1;"_s,
         "73bd9846869859e0"},
        // quotes, a line break inside a literal and comment characters in indented scopes
        {u"SELECT * FROM (SELECT 'line\r\none', \"we\"\"ird\", [x y], `z`, 'it''s' - 1, '-' || '*' FROM t WHERE a IN (SELECT b FROM u WHERE c = '[' OR d = '`'))"_s,
         "ac8125a8ec3a3edf"},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.sql.toStdString());
        // The second text is a create statement with keywords as names, the fifth does not parse,
        // and the rest exercise names, operators and literals, so the digests cover failed outputs
        // as well as good ones.
        EXPECT_EQ(outcome(c.sql), c.digest);
    }
}

} // namespace
