/*
 * Writes a query parameter through its setters and reads it back as text, whole number, real
 * number and bytes. One parameter is reused for all setters of the table, so a case also shows
 * that the value and type before it leave no trace.
 */
#include "Zel.DbCommon.Params.h"

#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(Params, SettersGiveTypeValueAndBoundFlag)
{
    TParams params;
    TParam& p = params.Add(u":Name"_s);
    EXPECT_TRUE(p.IsNull());
    EXPECT_FALSE(p.Bound());
    EXPECT_EQ(p.DataType(), ftUnknown);
    // The columns after the setter are what DataType, AsString, AsLargeInt and AsFloat must give.
    // 9007199254740993 is 2^53 + 1, which no double holds, so its real value is 9007199254740992;
    // currency keeps four decimals, so 1.23456 becomes 1.2346.
    const struct { std::function<void(TParam&)> set; TFieldType type; QString text; qint64 whole; double real; } cases[] = {
        {[](TParam& x) { x.SetAsString(u"12"_s); }, ftWideString, u"12"_s, 12, 12.0},
        {[](TParam& x) { x.SetAsInteger(-7); }, ftInteger, u"-7"_s, -7, -7.0},
        {[](TParam& x) { x.SetAsLargeInt(9007199254740993LL); }, ftLargeint, u"9007199254740993"_s, 9007199254740993LL, 9007199254740992.0},
        {[](TParam& x) { x.SetAsFloat(2.5); }, ftFloat, u"2.5"_s, 3, 2.5},   // halves away from zero
        {[](TParam& x) { x.SetAsCurrency(1.23456); }, ftCurrency, u"1.2346"_s, 1, 1.2346},
        {[](TParam& x) { x.SetAsCurrency(-0.5); }, ftCurrency, u"-0.5"_s, -1, -0.5},
        {[](TParam& x) { x.SetAsFloat(0.1); }, ftFloat, u"0.1"_s, 0, 0.1},
        {[](TParam& x) { x.SetAsBoolean(true); }, ftBoolean, u"1"_s, 1, 1.0},
        {[](TParam& x) { x.SetAsDate(45352.0); }, ftDate, u"2024-03-01"_s, 45352, 45352.0},
        {[](TParam& x) { x.SetAsTime(0.5); }, ftTime, u"12:00:00.000"_s, 0, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        c.set(p);
        EXPECT_TRUE(p.Bound());
        EXPECT_FALSE(p.IsNull());
        EXPECT_EQ(p.DataType(), c.type);
        EXPECT_EQ(p.AsString(), c.text);
        EXPECT_EQ(p.AsLargeInt(), c.whole);
        EXPECT_DOUBLE_EQ(p.AsFloat(), c.real);
    }
    p.Clear();
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(p.DataType(), ftTime);   // the type stays
    // Added as ":Name" and found as ":NAME", so the lookup ignores case.
    EXPECT_EQ(params.FindParam(u":NAME"_s), &p);
    EXPECT_EQ(params.FindParam(u"other"_s), nullptr);
}

TEST(Params, BytesOfTextsAndGuids)
{
    TParam p;
    p.SetAsBytes(QByteArray("\x00\x01", 2));
    EXPECT_EQ(p.AsBytes(), QByteArray("\x00\x01", 2));
    p.SetAsString(u"\u00e9"_s);
    EXPECT_EQ(p.AsBytes(), QByteArray("\xc3\xa9"));
    p.SetAsGuid(StringToGUID(u"{6DF9189A-F474-4132-B69C-AABDA03A3DBF}"_s));
    // The first three groups are stored low byte first: 6DF9189A becomes 9A18F96D and F474 becomes
    // 74F4, while the last eight bytes keep their written order.
    EXPECT_EQ(p.AsBytes().toHex().toUpper(), QByteArray("9A18F96D74F43241B69CAABDA03A3DBF"));
    EXPECT_EQ(p.AsString(), u"{6DF9189A-F474-4132-B69C-AABDA03A3DBF}"_s);
}
