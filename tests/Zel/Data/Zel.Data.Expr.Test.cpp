/*
 * Exercises an expression evaluator and its scanner. A test sets a text, Execute() scans, parses
 * and evaluates it, identifiers are fetched through OnGetIdentifier from the fixture's record, and
 * the value, error list and listing are then inspected. Syntax errors are recorded and leave a
 * value behind, whereas evaluation errors raise. Most evaluation tests are tables of text,
 * expected value and expected error codes run by RunCases(); the scanner tests at the end check
 * tokens and positions without the evaluator.
 */
#include "Zel.Data.Expr.h"

#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDate>
#include <QtCore/QHash>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Counts whole days from 30 December 1899, day zero of TDateTime, so the result is midnight: 31
// January 2024 gives 45322.
TDateTime DayOf(int y, int m, int d)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

// One record: Qty 2, Price 12.5, Name Anna, Note Null, Total 100, D 31 January 2024.
class ExprTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Identifiers arrive as their token text, so the key of the last field includes its
        // brackets.
        FFields = {
            {u"Qty"_s, 2},
            {u"Price"_s, 12.5},
            {u"Name"_s, u"Anna"_s},
            {u"Note"_s, QVariant()},
            {u"Total"_s, 100},
            {u"Irish"_s, u"O'Brien"_s},
            {u"D"_s, VarFromDateTime(DayOf(2024, 1, 31))},
            {u"[Order Date]"_s, 7},
        };
        // Logs the name before looking it up, so an unknown one is recorded too. The exception
        // thrown for it leaves through Execute().
        FExpr.OnGetIdentifier = [this](const QString& ident, QVariant& value) {
            FAsked.push_back(ident);
            if (!FFields.contains(ident))
                throw EConvertError(u"Field '"_s + ident + u"' not found"_s);
            value = FFields.value(ident);
        };
    }

    // The text has to be set before each run, because Execute() by default clears the source it
    // has parsed.
    QVariant Eval(const QString& text)
    {
        FExpr.SetExpression(text);
        FExpr.Execute();
        return FExpr.Value();
    }

    std::vector<int> ErrorCodes() const
    {
        std::vector<int> codes;
        for (const auto& e : FExpr.ErrorList())
            codes.push_back(e.ErrorCode);
        return codes;
    }

    // One evaluator serves a whole test, so formats, flags and events set on it stay in force for
    // the cases that follow.
    TDLExpr FExpr;
    QHash<QString, QVariant> FFields;
    std::vector<QString> FAsked;
};

struct TEvalCase
{
    QString Text;
    QVariant Expected;
    std::vector<int> Errors;
};

// Same value and same variant kind (an int is not a double here).
void ExpectSameValue(const QVariant& actual, const QVariant& expected)
{
    // Nulls are compared by nullness alone; the type a null variant carries is ignored.
    EXPECT_EQ(actual.isNull(), expected.isNull()) << actual.toString().toStdString();
    if (actual.isNull() || expected.isNull())
        return;
    // Compared separately because QVariant's equality converts between numeric types: an int 25
    // would equal a double 25.0.
    EXPECT_EQ(actual.metaType(), expected.metaType()) << actual.metaType().name();
    EXPECT_EQ(actual, expected) << actual.toString().toStdString();
}

void RunCases(ExprTest& test, const std::vector<TEvalCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        ExpectSameValue(test.Eval(c.Text), c.Expected);
        EXPECT_EQ(test.ErrorCodes(), c.Errors);
    }
}

// Builds the listing line that points at a 1-based column. The seven leading characters match the
// width of the line-number prefix "    1  ", so the caret stands below the source character:
// column 11 gives ten blanks before it.
QString Marker(int col, const QString& message)
{
    return u"*****  "_s + QString(col - 1, u' ') + u"^ "_s + message + u"\r\n"_s;
}

} // namespace

using ExprCases = ExprTest;

// Apart from * and /, binary operators run strictly left to right: 1 + 2 = 3 is (1 + 2) = 3. A
// leading sign or NOT takes one operand and no product after it, so NOT 2 * 3 stops at NOT 2,
// which is -3. Integer results widen to 64 bits when they outgrow an int, as 2147483647 + 1 shows.
TEST_F(ExprCases, OperatorsShareOnePrecedenceExceptProductAndQuotient)
{
    const std::vector<TEvalCase> cases = {
        {u"2 * 3"_s, 6, {}},
        {u"1 + 2 * 3"_s, 7, {}},
        {u"-2 * 3"_s, -2, {}},   // a signed Term takes no "*": the rest is ignored
        {u"NOT 2 * 3"_s, -3, {}},
        {u"+Qty * 10"_s, 2, {}},
        {u"(-2) * 3"_s, -6, {}},
        {u"1 + 2 = 3"_s, true, {}},
        {u"3 = 1 + 2"_s, 2, {}},   // (3 = 1) + 2, false counting as 0
        {u"10 - 2 - 3"_s, 5, {}},
        {u"Qty = 3 AND Total = 0"_s, true, {}},   // ((Qty = 3) AND Total) = 0
        {u"(Qty = 3) AND (Total = 0)"_s, false, {}},
        {u"(Qty = 2) AND (Total = 100)"_s, true, {}},
        {u"(Price > 10) AND (Name LIKE 'A%')"_s, true, {}},
        {u"(Price > 20) OR (Name LIKE 'a%')"_s, true, {}},
        {u"Qty = 2 )"_s, true, {}},   // anything after the expression is ignored
        {u"1e3"_s, 1, {}},              // the integer 1, then the identifier e3
        {u"1E3"_s, 1000.0, {}},
        {u"5."_s, 5.0, {}},
        {u".5"_s, 0.5, {}},
        {u"2.5E-1"_s, 0.25, {}},
        {u"2147483647 + 1"_s, qint64(2147483648LL), {}},
        {u"Qty  =     2"_s, true, {}},
    };
    RunCases(*this, cases);
}

// After the missing ")" is recorded, the list simply goes on, so (1, 2, 3) still finds 2. The
// closing parenthesis then stands after the expression, where text is ignored, and adds no second
// error.
TEST_F(ExprCases, InTakesItsItemsWithoutParentheses)
{
    const std::vector<TEvalCase> cases = {
        {u"Qty IN 1, 2, 3"_s, true, {}},
        {u"Qty IN 1, 3"_s, false, {}},
        {u"Qty IN 2"_s, true, {}},
        {u"Name IN 'Bob', 'Anna'"_s, true, {}},
        {u"Note IN 1, NULL"_s, true, {}},
        // The parenthesis reads one Expression, so the "," is not its ")".
        {u"Qty IN (1, 2, 3)"_s, true, {esCloseParen}},
        {u"Qty IN (1, 3, 4)"_s, false, {esCloseParen}},
    };
    RunCases(*this, cases);
}

// Comparisons with Null give a real Boolean, while arithmetic and NOT pass Null on. AND and OR are
// three-valued: FALSE AND NULL is false and TRUE OR NULL is true, since the other side cannot
// change them. That shortcut needs a Boolean, so NULL AND 0 stays Null. LIKE on a Null source is
// false, and NOT LIKE true.
TEST_F(ExprCases, NullComparesBelowEverythingAndEqualsItself)
{
    const std::vector<TEvalCase> cases = {
        {u"Note IS NULL"_s, true, {}},
        {u"Note IS NOT NULL"_s, false, {}},
        {u"Qty IS NULL"_s, false, {}},
        {u"Qty IS NOT NULL"_s, true, {}},
        {u"Note = NULL"_s, true, {}},
        {u"Qty = NULL"_s, false, {}},
        {u"NULL = Qty"_s, false, {}},
        {u"Qty <> NULL"_s, true, {}},
        {u"NULL <> NULL"_s, false, {}},
        {u"NULL < 1"_s, true, {}},
        {u"1 > NULL"_s, true, {}},
        {u"NULL < NULL"_s, false, {}},
        {u"NULL <= NULL"_s, true, {}},
        {u"NULL >= NULL"_s, true, {}},
        {u"NULL >= 1"_s, false, {}},
        {u"NULL AND FALSE"_s, false, {}},
        {u"FALSE AND NULL"_s, false, {}},
        {u"NULL OR TRUE"_s, true, {}},
        {u"TRUE OR NULL"_s, true, {}},
        {u"NULL AND TRUE"_s, QVariant(), {}},
        {u"NULL OR FALSE"_s, QVariant(), {}},
        {u"NULL AND 0"_s, QVariant(), {}},
        {u"NOT NULL"_s, QVariant(), {}},
        {u"Note + 1"_s, QVariant(), {}},
        {u"-Note"_s, QVariant(), {}},
        {u"Note LIKE '%'"_s, false, {}},
        {u"Note NOT LIKE '%'"_s, true, {}},
    };
    RunCases(*this, cases);
}

// The divisor is converted before the zero test, so '0' and FALSE count as zero too. The quotient
// is a double even when it comes out even: 100 / 4 is 25.0.
TEST_F(ExprCases, DivisionIsRealAndByZeroGivesNull)
{
    const std::vector<TEvalCase> cases = {
        {u"Total / 0"_s, QVariant(), {}},
        {u"Total / 0.0"_s, QVariant(), {}},
        {u"Total / '0'"_s, QVariant(), {}},
        {u"Total / FALSE"_s, QVariant(), {}},
        {u"Note / 0"_s, QVariant(), {}},
        {u"Total / Note"_s, QVariant(), {}},
        {u"Total / 4"_s, 25.0, {}},
        {u"7 / 2"_s, 3.5, {}},
        {u"(Total / 0) IS NULL"_s, true, {}},
    };
    RunCases(*this, cases);
}

// TRUE counts as -1, hence TRUE = -1 and TRUE < FALSE. Between integers, AND, OR and NOT work on
// bits: 6 AND 3 is 110 and 011, giving 010 or 2, and NOT 5 is -6. A text next to a number is read
// as a number. A literal out of range, such as 2147483648, gives zero and a recorded error, not an
// exception.
TEST_F(ExprCases, MixedKindsFollowTheValueRules)
{
    const std::vector<TEvalCase> cases = {
        {u"TRUE = -1"_s, true, {}},
        {u"TRUE = 1"_s, false, {}},
        {u"TRUE < FALSE"_s, true, {}},
        {u"'10' > 9"_s, true, {}},
        {u"'b' > 'a'"_s, true, {}},
        {u"'B' > 'a'"_s, false, {}},   // code units, letter case counts
        {u"'ab' + 'c'"_s, u"abc"_s, {}},
        {u"'2' + 3"_s, qint64(5), {}},
        {u"Price * 2"_s, 25.0, {}},
        {u"Irish = 'O''Brien'"_s, true, {}},
        {u"Name <> 'anna'"_s, true, {}},
        {u"NOT 5"_s, -6, {}},
        {u"NOT TRUE"_s, false, {}},
        {u"6 AND 3"_s, 2, {}},
        {u"6 OR 3"_s, 7, {}},
        {u"TRUE AND 'false'"_s, false, {}},
        {u"Qty BETWEEN 1 AND 3"_s, true, {}},
        {u"Qty BETWEEN 3 AND 5"_s, false, {}},
        {u"Price BETWEEN 12.5 AND 12.5"_s, true, {}},
        {u"Name NOT LIKE 'B%'"_s, true, {}},
        {u"Qty LIKE '2'"_s, true, {}},
        {u"Price LIKE '12.5'"_s, true, {}},
        {u"[Order Date] = 7"_s, true, {}},
        {u"2147483648"_s, 0, {kExprBadNumber}},
        {u"1E999"_s, 0.0, {kExprBadNumber}},
    };
    RunCases(*this, cases);
}

TEST_F(ExprCases, EvaluationErrorsRaise)
{
    const QString texts[] = {
        u"'abc' > 9"_s,
        u"Price > 10 AND Name LIKE 'A%'"_s,   // (Price > 10) AND Name: a text that is no Boolean
        u"Bogus = 1"_s,
        u"(Qty > 1) OR (Bogus = 1)"_s,        // no short cut: every identifier is fetched
        u"D = '2024-01-31'"_s,                // no date formats set: the text must be a number
    };
    // The same evaluator is used after each exception, so a raised error must not block the next
    // SetExpression().
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        FExpr.SetExpression(text);
        EXPECT_THROW(FExpr.Execute(), Exception);
    }
}

TEST_F(ExprCases, IdentifiersAreFetchedInSourceOrderWithTheirTokenText)
{
    // Qty > 1 already decides the OR, yet the later names are fetched as well, and Qty is asked
    // for twice because values are not remembered between uses.
    Eval(u"(Qty > 1) OR (Total = 1) OR ([Order Date] = 7) OR (Qty < 0)"_s);
    const std::vector<QString> expected = {u"Qty"_s, u"Total"_s, u"[Order Date]"_s, u"Qty"_s};
    EXPECT_EQ(FAsked, expected);
}

TEST_F(ExprCases, DateTextsAreReadByTheExpressionsFormats)
{
    FExpr.SetDateFormat(u"yyyy-mm-dd"_s);
    FExpr.SetTimeFormat(u"hh:mm:ss.zzz"_s);
    EXPECT_EQ(FExpr.DateSeparator(), u'-');
    EXPECT_EQ(FExpr.TimeSeparator(), u':');
    // The text is converted whichever side it stands on, and its time part may be missing or stop
    // at the minutes. D + 1 is still a date, so its text operand is read as one. '2024-1-5' shows
    // that single digits are accepted; 31 January is not before it.
    const std::vector<TEvalCase> cases = {
        {u"D = '2024-01-31'"_s, true, {}},
        {u"'2024-01-31' = D"_s, true, {}},
        {u"D > '2024-01-30 23:59:59.999'"_s, true, {}},
        {u"D < '2024-01-31 00:00:00.001'"_s, true, {}},
        {u"D < '2024-1-5'"_s, false, {}},
        {u"D = '2024-01-31' AND TRUE"_s, true, {}},
        {u"D + 1 > '2024-01-31 12:00'"_s, true, {}},
    };
    RunCases(*this, cases);

    // The rejected texts include a day that does not exist, 30 February, and one written with
    // another separator than the format's.
    const QString bad[] = {
        u"D = 'soon'"_s, u"D = '2024-02-30'"_s, u"D = '31.01.2024'"_s,
        u"D BETWEEN '2024-01-01' AND '2024-12-31'"_s,   // no date conversion in BETWEEN
    };
    for (const QString& text : bad) {
        SCOPED_TRACE(text.toStdString());
        FExpr.SetExpression(text);
        EXPECT_THROW(FExpr.Execute(), EConvertError);
    }
    // Run again to see the message. The try block alone would pass without an exception, but the
    // loop above has already required one for this text.
    FExpr.SetExpression(u"D = 'soon'"_s);
    try {
        FExpr.Execute();
    } catch (const EConvertError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), u"'soon' is not a valid date and time"_s);
    }
}

TEST_F(ExprCases, DateFormatsInOtherOrders)
{
    FExpr.SetDateFormat(u"dd.mm.yyyy"_s);
    FExpr.SetTimeFormat(u"hh:mm"_s);
    EXPECT_EQ(FExpr.DateSeparator(), u'.');
    EXPECT_TRUE(Eval(u"D = '31.01.2024'"_s).toBool());
    // A new date format replaces both the order and the separator of the previous one.
    FExpr.SetDateFormat(u"mm/dd/yyyy"_s);
    EXPECT_TRUE(Eval(u"D = '01/31/2024'"_s).toBool());
    // A format without a separator keeps the last one; an upper-case letter is one.
    FExpr.SetDateFormat(u"yyyymmdd"_s);
    EXPECT_EQ(FExpr.DateSeparator(), u'/');
    FExpr.SetDateFormat(u"YYYY-MM-DD"_s);
    EXPECT_EQ(FExpr.DateSeparator(), u'Y');
}

// A missing operand leaves the left one as the value, so "Qty =" gives 2. Parsing then goes on
// where it can: "2 * -3" records the missing factor, keeps 2 and subtracts 3. In "Qty = = 1 = = 2"
// the usable 1 between the faults lets the second be recorded, and the value runs from 2 over 2 =
// 1, which is false, to false = 2, also false.
TEST_F(ExprCases, SyntaxErrorsAreRecordedNeverRaisedAndTheValueSoFarStands)
{
    const std::vector<TEvalCase> cases = {
        {u""_s, QVariant(), {kExprInvalidTerm}},
        {u"Qty ="_s, 2, {kExprInvalidTerm}},
        {u"Qty =\t2"_s, 2, {kExprInvalidTerm}},   // only the blank is skipped
        {u"Qty = 2 AND\n(Total = 100)"_s, true, {kExprInvalidTerm}},
        {u"Qty * % + 1"_s, 2, {kExprInvalidFactor}},
        {u"2 * -3"_s, -1, {kExprInvalidFactor}},   // 2, then minus 3
        {u"Qty IS 5"_s, false, {esNull}},
        {u"Name NOT 'A%'"_s, false, {esLike}},
        {u"Qty BETWEEN 1 2"_s, true, {esAnd}},
        {u"(Qty = 2"_s, true, {esCloseParen}},
        {u"Qty = = 2"_s, true, {kExprInvalidTerm}},
        // Faults on adjacent symbols: only the first is recorded.
        {u"Qty = = = 2"_s, true, {kExprInvalidTerm}},
        {u"Qty = = 1 = = 2"_s, false, {kExprInvalidTerm, kExprInvalidTerm}},
        {u"'open"_s, QVariant(), {kExprInvalidTerm}},
        {u"Qty = [a b"_s, 2, {kExprInvalidTerm}},
    };
    RunCases(*this, cases);
}

TEST_F(ExprCases, ErrorsCarryLineAndColumnOfTheSymbolThatCouldNotBeUsed)
{
    Eval(u"Qty =\t2"_s);
    ASSERT_EQ(FExpr.ErrorCount(), 1);
    EXPECT_EQ(FExpr.ErrorList()[0].Line, 1);
    // The tab is the sixth character, right after the equals sign.
    EXPECT_EQ(FExpr.ErrorList()[0].Col, 6);
    EXPECT_FALSE(FExpr.Successful());

    // A line break between tokens is itself a symbol that cannot be used.
    Eval(u"Qty = 1 OR\r\n  %"_s);
    ASSERT_EQ(FExpr.ErrorCount(), 1);
    EXPECT_EQ(FExpr.ErrorList()[0].Line, 1);
    EXPECT_EQ(FExpr.ErrorList()[0].Col, 11);

    Eval(u"Name = 'a\nb' OR %"_s);
    ASSERT_EQ(FExpr.ErrorCount(), 1);
    // The line feed inside the string literal counts, so the columns restart there: b is 1 and the
    // % is 7.
    EXPECT_EQ(FExpr.ErrorList()[0].Line, 2);
    EXPECT_EQ(FExpr.ErrorList()[0].Col, 7);
}

TEST_F(ExprCases, ListingShowsTheValueNumberedLinesAndMarkers)
{
    // Column 11 is again the carriage return. The value is False because Qty = 1 was evaluated
    // before the operand of OR turned out to be missing.
    Eval(u"Qty = 1 OR\r\n%"_s);
    EXPECT_EQ(FExpr.ListStream(), u"False\r\n"
                                  "    1  Qty = 1 OR\r\n"_s
                                      + Marker(11, u"invalid Term"_s)
                                      + u"    2  %\r\n"
                                        "\r\n"
                                        "    1 error"_s);

    // Without errors, the listing by default consists of the value line alone.
    Eval(u"Qty = 2"_s);
    EXPECT_EQ(FExpr.ListStream(), u"True\r\n"_s);
    Eval(u"Note"_s);
    EXPECT_EQ(FExpr.ListStream(), u"(null)\r\n"_s);

    // False counts as 0 here: 0 OR 2 is 2, and 2 OR 4 is 6. Column 17 is the ")" where an operand
    // was due, and column 26 the end of the text. The ")" also missing there falls on the same
    // symbol and gets no marker.
    Eval(u"(Qty = 1 OR 2 = ) OR (4 ="_s);
    EXPECT_EQ(FExpr.ListStream(), u"6\r\n"
                                  "    1  (Qty = 1 OR 2 = ) OR (4 =\r\n"_s
                                      + Marker(17, u"invalid Term"_s) + Marker(26, u"invalid Term"_s)
                                      + u"\r\n"
                                        "    2 errors\r\n"_s);

    // From here the numbered source is listed even without errors, as the "0 errors" case shows.
    FExpr.SetGenListWhen(glAlways);
    Eval(u"1 +\n1"_s);
    EXPECT_EQ(FExpr.ListStream(), u"1\r\n"
                                  "    1  1 +\r\n"_s
                                      + Marker(4, u"invalid Term"_s)
                                      + u"    2  1\r\n"
                                        "\r\n"
                                        "    1 error"_s);
    Eval(u"1"_s);
    EXPECT_EQ(FExpr.ListStream(), u"1\r\n"
                                  "    1  1\r\n"
                                  "\r\n"
                                  "    0 errors\r\n"_s);
}

TEST_F(ExprCases, ExecuteClearsTheSourceAndFiresTheOutcome)
{
    int successes = 0;
    // Starts at -1, so a count passed by OnFailure can be told from no call. The lambdas refer to
    // locals, so the evaluator must not run after this body ends.
    int failures = -1;
    FExpr.OnSuccess = [&] { ++successes; };
    FExpr.OnFailure = [&](int count) { failures = count; };
    EXPECT_EQ(Eval(u"Qty = 2"_s), QVariant(true));
    EXPECT_EQ(successes, 1);
    // A second run without setting the text again parses nothing.
    FExpr.Execute();
    // The emptied source parses as an empty text: one invalid Term, and Null as the value.
    // Expression() still returns the text last set.
    EXPECT_TRUE(FExpr.Value().isNull());
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(FExpr.Expression(), u"Qty = 2"_s);
    EXPECT_TRUE(FExpr.Scanner().Source().isEmpty());

    // With clearing switched off, the second Execute() parses the same text again and gives the
    // same result.
    FExpr.SetClearSourceStream(false);
    Eval(u"Qty = 3"_s);
    FExpr.Execute();
    EXPECT_EQ(FExpr.Value(), QVariant(false));
    EXPECT_EQ(FExpr.ErrorCount(), 0);
}

TEST_F(ExprCases, LikeUsesTheCustomEventOrTheBuiltInMatcher)
{
    EXPECT_TRUE(Eval(u"Name LIKE 'an%'"_s).toBool());   // the matcher ignores letter case anyway
    FExpr.SetCaseInsensitive(true);
    EXPECT_TRUE(Eval(u"Name LIKE 'an%'"_s).toBool());
    EXPECT_TRUE(Eval(u"Irish LIKE 'O''B%'"_s).toBool());

    std::vector<std::pair<QVariant, QVariant>> calls;
    // The event replaces the built-in matcher completely. This one compares literally, so 'A%'
    // does not match Anna, and NOT LIKE inverts that answer. Four evaluations follow but three
    // calls, as the Null source is settled beforehand.
    FExpr.OnCustomLike = [&](const QVariant& source, const QVariant& pattern, bool& result) {
        calls.emplace_back(source, pattern);
        result = source.toString() == pattern.toString();
    };
    EXPECT_FALSE(Eval(u"Name LIKE 'A%'"_s).toBool());
    EXPECT_TRUE(Eval(u"Name LIKE 'Anna'"_s).toBool());
    EXPECT_TRUE(Eval(u"Name NOT LIKE 'A%'"_s).toBool());
    EXPECT_FALSE(Eval(u"Note LIKE 'A%'"_s).toBool());   // a Null source never asks
    ASSERT_EQ(calls.size(), 3u);
    // The operands arrive with their letter case intact although SetCaseInsensitive(true) is still
    // in force.
    EXPECT_EQ(calls[0].first, QVariant(u"Anna"_s));
    EXPECT_EQ(calls[0].second, QVariant(u"A%"_s));
}

TEST(ExprMessages, TheMessageTable)
{
    TDLExpr expr;
    const char16_t* const expected[] = {
        u"EOF expected",      u"ident expected",     u"int expected",        u"float expected",
        u"string expected",   u"\"=\" expected",     u"\">\" expected",      u"\"<\" expected",
        u"\"<>\" expected",   u"\">=\" expected",    u"\"<=\" expected",     u"\"AND\" expected",
        u"\"OR\" expected",   u"\"IS\" expected",    u"\"NOT\" expected",    u"\"NULL\" expected",
        u"\"LIKE\" expected", u"\"+\" expected",     u"\"-\" expected",      u"\"BETWEEN\" expected",
        u"\"IN\" expected",   u"\",\" expected",     u"\"*\" expected",      u"\"/\" expected",
        u"\"TRUE\" expected", u"\"FALSE\" expected", u"\"(\" expected",      u"\")\" expected",
        u"not expected",      u"invalid Factor",     u"invalid Term",
    };
    // The array index is the error code. For these codes the data text is left out of the message.
    for (int code = 0; code <= 30; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(expr.ErrorStr(code, u"ignored"_s), QString::fromUtf16(expected[code]));
    }
    // A code outside the table gives its number, with the data in parentheses unless that is
    // blank.
    EXPECT_EQ(expr.ErrorStr(201, u"2147483648"_s), u"Error: 201 (2147483648)"_s);
    EXPECT_EQ(expr.ErrorStr(31, u"   "_s), u"Error: 31"_s);
    EXPECT_EQ(expr.ErrorStr(-1, QString()), u"Error: -1"_s);
    expr.OnCustomError = [](int code, const QString& data) {
        return u"custom %1 %2"_s.arg(code).arg(data);
    };
    EXPECT_EQ(expr.ErrorStr(201, u"x"_s), u"custom 201 x"_s);
    // OnCustomError is asked for codes outside the table; code 30 keeps its built-in text.
    EXPECT_EQ(expr.ErrorStr(30, u"x"_s), u"invalid Term"_s);
    EXPECT_EQ(expr.Version(), u"0.0.0.0"_s);
    EXPECT_EQ(expr.VersionStr(), u"Version: 0.00 Release: 0 Build: 0"_s);
}

TEST(ExprScanner, CutsTheTextIntoItsTokens)
{
    struct TTok
    {
        int Kind;
        QString Text;
        bool operator==(const TTok&) const = default;
    };
    // Token text is kept raw, with quotes, brackets and doubled apostrophes. An exponent needs an
    // upper-case E, and one without digits becomes a single unusable token: "1E+x" gives 1E+ and
    // then x. Keywords ignore letter case but must be whole words, so ANDY is an identifier. A
    // string may run over a line feed, while an unclosed one breaks off at a carriage return.
    const struct
    {
        QString Text;
        std::vector<TTok> Tokens;   // before the end symbol
    } cases[] = {
        {u"1e3"_s, {{esInt, u"1"_s}, {esIdent, u"e3"_s}}},
        {u"1E3 1E+3 1E-3"_s, {{esFloat, u"1E3"_s}, {esFloat, u"1E+3"_s}, {esFloat, u"1E-3"_s}}},
        {u"1E 1E+x"_s, {{esNoSym, u"1E"_s}, {esNoSym, u"1E+"_s}, {esIdent, u"x"_s}}},
        {u"5. .5 .5E2 5.E2"_s, {{esFloat, u"5."_s}, {esFloat, u".5"_s}, {esFloat, u".5E2"_s}, {esFloat, u"5.E2"_s}}},
        {u"a.b"_s, {{esIdent, u"a"_s}, {esNoSym, u"."_s}, {esIdent, u"b"_s}}},
        {u"12ab"_s, {{esInt, u"12"_s}, {esIdent, u"ab"_s}}},
        {u"'it''s' ''"_s, {{esString, u"'it''s'"_s}, {esString, u"''"_s}}},
        {u"'a\nb'"_s, {{esString, u"'a\nb'"_s}}},
        {u"'ab\rc"_s, {{esNoSym, u"'ab"_s}, {esNoSym, u"\r"_s}, {esIdent, u"c"_s}}},
        {u"x 'open"_s, {{esIdent, u"x"_s}}},   // an open string reads as the end
        {u"[Order Date] [a]b [a][b]"_s, {{esIdent, u"[Order Date]"_s}, {esIdent, u"[a]b"_s}, {esIdent, u"[a][b]"_s}}},
        {u"[a b]c"_s, {{esIdent, u"[a b]"_s}, {esIdent, u"c"_s}}},
        {u"[]x [[y"_s, {{esIdent, u"[]x"_s}, {esIdent, u"[[y"_s}}},
        {u"['x'"_s, {{esIdent, u"["_s}, {esString, u"'x'"_s}}},
        {u"[ab'c'"_s, {{esIdent, u"[ab"_s}, {esString, u"'c'"_s}}},
        {u"[ab[c]d"_s, {{esIdent, u"[ab[c]d"_s}}},
        {u"[a b'c'"_s, {{esNoSym, u"[a b"_s}, {esString, u"'c'"_s}}},
        {u"[a b[c]"_s, {{esNoSym, u"[a b"_s}, {esIdent, u"[c]"_s}}},
        {u"x [a b"_s, {{esIdent, u"x"_s}}},
        {u"\"Order Date\" \"a]\""_s, {{esIdent, u"\"Order Date\""_s}, {esNoSym, u"\"a"_s}, {esIdent, u"]"_s}}},
        {u"and Or nOT null LIKE between In TRUE false is ANDY"_s,
         {{esAnd, u"and"_s}, {esOr, u"Or"_s}, {esNot, u"nOT"_s}, {esNull, u"null"_s},
          {esLike, u"LIKE"_s}, {esBetween, u"between"_s}, {esIn, u"In"_s}, {esTrue, u"TRUE"_s},
          {esFalse, u"false"_s}, {esIs, u"is"_s}, {esIdent, u"ANDY"_s}}},
        {u"<> >= <= < > = + - , * / ( )"_s,
         {{esNotEqual, u"<>"_s}, {esGreaterEqual, u">="_s}, {esLessEqual, u"<="_s}, {esLess, u"<"_s},
          {esGreater, u">"_s}, {esEqual, u"="_s}, {esPlus, u"+"_s}, {esMinus, u"-"_s},
          {esComma, u","_s}, {esStar, u"*"_s}, {esSlash, u"/"_s}, {esOpenParen, u"("_s},
          {esCloseParen, u")"_s}}},
        {u"%&:;?|"_s, {{esNoSym, u"%"_s}, {esNoSym, u"&"_s}, {esNoSym, u":"_s}, {esNoSym, u";"_s},
                       {esNoSym, u"?"_s}, {esNoSym, u"|"_s}}},
        {u"a\tb\nc"_s, {{esIdent, u"a"_s}, {esNoSym, u"\t"_s}, {esIdent, u"b"_s}, {esNoSym, u"\n"_s}, {esIdent, u"c"_s}}},
        {u"@x #y $z !w \\v ^u `t {s} ~r \u00E9t\u00E9 ]q x!=1"_s,
         {{esIdent, u"@x"_s}, {esIdent, u"#y"_s}, {esIdent, u"$z"_s}, {esIdent, u"!w"_s},
          {esIdent, u"\\v"_s}, {esIdent, u"^u"_s}, {esIdent, u"`t"_s}, {esIdent, u"{s}"_s},
          {esIdent, u"~r"_s}, {esIdent, u"\u00E9t\u00E9"_s}, {esIdent, u"]q"_s},
          {esIdent, u"x!"_s}, {esEqual, u"="_s}, {esInt, u"1"_s}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        TDLExprScanner scanner;
        scanner.SetSource(c.Text);
        std::vector<TTok> tokens;
        // The limit ends the loop even if the end symbol were not to come; the size check below
        // would then fail instead of the test hanging.
        for (int guard = 0; guard < 100; ++guard) {
            const TDLExprSymbol s = scanner.Scan();
            if (s.Kind == esEOF)
                break;
            tokens.push_back({s.Kind, s.Val});
        }
        // Stops here on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(tokens.size(), c.Tokens.size());
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(tokens[i].Kind, c.Tokens[i].Kind);
            EXPECT_EQ(tokens[i].Text, c.Tokens[i].Text);
        }
    }
}

TEST(ExprScanner, CountsLinesAndColumns)
{
    TDLExprScanner scanner;
    scanner.SetSource(u"a\r\nb\nc\r d"_s);
    std::vector<std::pair<int, int>> idents;
    for (TDLExprSymbol s = scanner.Scan(); s.Kind != esEOF; s = scanner.Scan())
        if (s.Kind == esIdent)
            idents.emplace_back(s.Line, s.Col);
    const std::vector<std::pair<int, int>> expected = {{1, 1}, {2, 1}, {3, 1}, {4, 2}};
    EXPECT_EQ(idents, expected);

    // A new text is scanned anew; the same text again starts from its first symbol.
    scanner.SetSource(u"x y"_s);
    EXPECT_EQ(scanner.Scan().Val, u"x"_s);
    scanner.SetSource(u"x y"_s);
    EXPECT_EQ(scanner.Scan().Val, u"x"_s);
    EXPECT_EQ(scanner.Scan().Val, u"y"_s);
    EXPECT_EQ(scanner.Scan().Kind, esEOF);
    // Scanning past the end keeps returning the end symbol.
    EXPECT_EQ(scanner.Scan().Kind, esEOF);
}
