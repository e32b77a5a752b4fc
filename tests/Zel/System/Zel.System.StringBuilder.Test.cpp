/*
 * Pins down the string builder's visible behaviour: how its capacity grows and shrinks, how edits
 * and conversions change the text, and how range errors are worded. The tests call the builder and
 * compare its length, capacity or text afterwards. Failing calls sit in a table of lambdas and go
 * through RangeMessage, which turns the raised error into text to compare.
 */
#include "Zel.System.StringBuilder.h"

#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Catches ERangeError only, so an exception of another type escapes and fails the test: the type
// is checked along with the message.
QString RangeMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ERangeError& e) {
        return e.Message();
    }
    return u"no error"_s;
}

} // namespace

TEST(StringBuilder, GrowsByTheDoublingRule)
{
    TStringBuilder b;
    EXPECT_EQ(b.Length(), 0);
    EXPECT_EQ(b.Capacity(), 16);
    // One character more than the initial 16 takes the capacity to 32.
    b.Append(QString(17, u'x'));
    EXPECT_EQ(b.Capacity(), 32);

    TStringBuilder big;
    big.Append(QString(100, u'x'));
    // Doubling 16 step by step would stop at 128; the capacity is instead twice the 100 characters
    // needed.
    EXPECT_EQ(big.Capacity(), 200);
    EXPECT_EQ(big.Length(), 100);

    // The arguments are the starting capacity, 10, and the maximum, 20.
    TStringBuilder bounded(10, 20);
    bounded.Append(QString(11, u'x'));
    EXPECT_EQ(bounded.Capacity(), 20);   // doubled, lowered to the maximum
}

TEST(StringBuilder, ShrinksAfterRemoveAndClearGoesBackTo16)
{
    TStringBuilder b;
    b.Append(QString(100, u'x'));
    b.Remove(0, 90);
    EXPECT_EQ(b.Length(), 10);
    // Removing 90 of 100 characters brings the capacity from 200 down to 100, not down to the 10
    // that remain.
    EXPECT_EQ(b.Capacity(), 100);
    b.Remove(0, 0);   // nothing
    EXPECT_EQ(b.Capacity(), 100);
    b.Clear();
    EXPECT_EQ(b.Length(), 0);
    EXPECT_EQ(b.Capacity(), 16);
}

TEST(StringBuilder, ReplaceNeverMatchesItsOwnInsertion)
{
    TStringBuilder b(u"aaa"_s);
    // Each of the three letters becomes two, giving six. Scanning the inserted text again would
    // find new matches without end.
    b.Replace(u"a"_s, u"aa"_s);
    EXPECT_EQ(b.ToString(), u"aaaaaa"_s);

    TStringBuilder part(u"xaxaxa"_s);
    // Start 2 and count 2 cover indexes 2 and 3, so only the "a" at index 3 is replaced.
    part.Replace(u"a"_s, u"bcd"_s, 2, 2);   // only the middle "xa"
    EXPECT_EQ(part.ToString(), u"xaxbcdxa"_s);
    part.Replace(u'x', u'y', 0, 3);
    EXPECT_EQ(part.ToString(), u"yaybcdxa"_s);   // characters 0..2 only

    TStringBuilder shorter(u"abcabc"_s);
    // An empty new value deletes each match.
    shorter.Replace(u"bc"_s, QString());
    EXPECT_EQ(shorter.ToString(), u"aa"_s);
    shorter.Replace(u"zz"_s, u"q"_s, 0, 0);   // a count of 0 does nothing
    EXPECT_EQ(shorter.ToString(), u"aa"_s);
}

TEST(StringBuilder, AppendsValuesInCNotationAndInserts)
{
    TStringBuilder b;
    // The casts pick the overload for each width and sign. AppendCurrency takes its number in
    // ten-thousandths, so 12345 reads 1.2345.
    b.Append(true).Append(u' ').Append(std::int32_t(-5)).Append(u' ').Append(2.5).Append(u' ')
        .Append(1.5f).Append(u' ').AppendCurrency(12345).Append(u' ').Append(std::uint64_t(18446744073709551615ull));
    EXPECT_EQ(b.ToString(), u"True -5 2.5 1.5 1.2345 18446744073709551615"_s);

    TStringBuilder lines;
    lines.Append(u"a"_s).AppendLine().AppendLine(u"b"_s);
    EXPECT_EQ(lines.ToString(), u"a\r\nb\r\n"_s);

    TStringBuilder ins(u"ad"_s);
    // "ad" becomes "abcd"; index 4 equals the length and so appends, giving "abcde"; the last call
    // puts "-" in front three times.
    ins.Insert(1, u"bc"_s).Insert(4, u'e').Insert(0, u"-"_s, 3);
    EXPECT_EQ(ins.ToString(), u"---abcde"_s);
    EXPECT_EQ(ins.ToString(3, 2), u"ab"_s);
    // A start far beyond the end is accepted when no characters are asked for.
    EXPECT_EQ(ins.ToString(100, 0), QString());

    const char16_t chars[] = {u'x', u'y', u'z'};
    ins.Append(std::span<const char16_t>(chars), 1, 2);
    EXPECT_EQ(ins.ToString(), u"---abcdeyz"_s);
    char16_t out[4] = {};
    // Copies from index 3 of the text to index 1 of the array, filling out[1] to out[3] and
    // leaving out[0] alone.
    ins.CopyTo(3, std::span<char16_t>(out), 1, 3);
    EXPECT_EQ(QString::fromUtf16(out + 1, 3), u"abc"_s);

    TStringBuilder same(u"---abcdeyz"_s);
    EXPECT_TRUE(ins.Equals(&same));
    EXPECT_FALSE(ins.Equals(nullptr));
}

TEST(StringBuilder, RangeErrorsNameTheirParameters)
{
    // The lambdas below share this one builder, so the expected messages depend on every failing
    // call leaving its ten characters as they were.
    TStringBuilder ten(u"0123456789"_s);
    char16_t small[2] = {};
    const char16_t two[] = {u'a', u'b'};
    // Lambdas delay each call until RangeMessage can catch its error. The number reported is the
    // offending position: removing 5 characters from index 8 names the end, 8 + 5 = 13.
    const struct { const char* what; std::function<void()> call; QString message; } cases[] = {
        {"over max", [] { TStringBuilder b(10, 20); b.Append(QString(21, u'x')); },
         u"List capacity out of bounds (21)"_s},
        {"capacity below length", [&] { ten.SetCapacity(5); }, u"List capacity out of bounds (5)"_s},
        {"char index", [&] { (void)ten.Chars(10); }, u"List index out of bounds (10)"_s},
        {"insert beyond", [&] { ten.Insert(11, u"x"_s); }, u"List index out of bounds (11)"_s},
        {"remove beyond", [&] { ten.Remove(8, 5); }, u"List index out of bounds (13)"_s},
        {"negative index", [&] { (void)ten.Chars(-1); }, u"Parameter Index cannot be a negative value"_s},
        {"negative remove", [&] { ten.Remove(0, -1); }, u"Parameter RemLength cannot be a negative value"_s},
        {"negative length", [&] { (void)ten.ToString(0, -2); }, u"Parameter StrLength cannot be a negative value"_s},
        {"copy into short array", [&] { ten.CopyTo(0, std::span<char16_t>(small), 1, 2); },
         u"Input buffer exceeded for DestinationIndex = 1, Count = 2"_s},
        {"insert from short array", [&] { ten.Insert(0, std::span<const char16_t>(two), 1, 2); },
         u"Input buffer exceeded for StartIndex = 1, CharCount = 2"_s},
        {"replace beyond", [&] { ten.Replace(u'a', u'b', 5, 6); },
         u"Input buffer exceeded for StartIndex = 5, Count = 6"_s},
        {"ensure over max", [] { TStringBuilder b(4, 8); b.EnsureCapacity(9); }, u"List index out of bounds (9)"_s},
        {"empty old value", [&] { ten.Replace(QString(), u"x"_s); }, u"Range check error"_s},
    };
    for (const auto& c : cases) {
        // Adds the case name to a failure, as all cases share the same check.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RangeMessage(c.call), c.message);
    }
    EXPECT_EQ(ten.ToString(), u"0123456789"_s);   // nothing changed by the failures
}
