/*
 * Checks the conversions between values and byte arrays in both directions. Writers are compared
 * with exact bytes, so the layout is fixed as little-endian whatever the readers accept. Readers
 * are then tried with short, long and empty arrays, where a wrong length gives a zero value
 * instead of an error. Round trips cover values whose bytes are awkward to write out.
 */
#include "Zel.System.DataConversion.h"

#include "Zel.Test.Support.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

} // namespace

TEST(DataConversion, WritersProduceLittleEndianFixedSizes)
{
    // Currency is a 64-bit count of ten-thousandths: 1.5 is 15000, or 0x3A98, stored as 98 3a and
    // six zero bytes. The wide buffer ends at its first zero character but keeps a leading byte
    // order mark. In a GUID the first three fields are byte-swapped, while the last eight bytes
    // keep their written order.
    const struct
    {
        const char* Name;
        QByteArray Got;
        QByteArray Expected;
    } cases[] = {
        {"byte", ByteToBytes(0xAB), Hex("ab")},
        {"integer", IntegerToBytes(0x01020304), Hex("04030201")},
        {"int32 -2", Int32ToBytes(-2), Hex("feffffff")},
        {"int64", Int64ToBytes(0x0102030405060708), Hex("0807060504030201")},
        {"int64 min", Int64ToBytes(std::numeric_limits<std::int64_t>::min()), Hex("0000000000000080")},
        {"currency 1.5", CurrencyToBytes(15000), Hex("983a000000000000")},
        {"double 1.0", DoubleToBytes(1.0), Hex("000000000000f03f")},
        {"date-time 2.5", DateTimeToBytes(2.5), Hex("0000000000000440")},
        {"string", StringToBytes(u"A\u20ac"_s), Hex("4100ac20")},
        {"empty string", StringToBytes(QString()), QByteArray()},
        {"ansi", AnsiStringToBytes("\xe4x"), QByteArray("\xe4x")},
        {"wide buffer", WideBufferToBytes(u"\uFEFFab\0cd"), Hex("fffe61006200")},
        {"wide string", WideStringToBytes(u"é"_s), Hex("e900")},
        {"guid", GUIDToBytes(StringToGUID(u"{00112233-4455-6677-8899-AABBCCDDEEFF}"_s)),
         Hex("33221100554477668899aabbccddeeff")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Got.toHex(), c.Expected.toHex());
    }
    EXPECT_TRUE(WideBufferToBytes(nullptr).isEmpty());
}

TEST(DataConversion, ReadersZeroExtendAndGiveZeroForWrongLengths)
{
    // Short input is filled up with zero bytes: 01 00 80 is 0x800001, or 8388609, although its top
    // byte has the high bit set. Four bytes of ff fill the 32-bit integer and read as -1 there,
    // but as 4294967295 in 64 bits.
    const struct
    {
        QByteArray In;
        std::int64_t Int64;
        std::int32_t Integer;
    } integers[] = {
        {Hex("010080"), 8388609, 8388609},             // zero-extended, not sign-extended
        {Hex("ff"), 255, 255},
        {Hex("ffffffff"), 4294967295LL, -1},
        {Hex("0102030405"), 0x0504030201LL, 0},          // too long for 32 bits
        {Hex("ffffffffffffffff"), -1, 0},
        {Hex("010203040506070809"), 0, 0},               // too long for 64 bits
        {QByteArray(), 0, 0},
    };
    for (const auto& c : integers) {
        SCOPED_TRACE(c.In.toHex().toStdString());
        EXPECT_EQ(BytesToInt64(c.In), c.Int64);
        EXPECT_EQ(BytesToInteger(c.In), c.Integer);
    }

    EXPECT_EQ(BytesToByte(Hex("7f")), 0x7F);
    // Unlike the integers, a byte must have exactly its own length; the first of two bytes is not
    // taken.
    EXPECT_EQ(BytesToByte(Hex("7f00")), 0);
    EXPECT_EQ(BytesToByte(QByteArray()), 0);
    EXPECT_EQ(BytesToCurrency(CurrencyToBytes(-123456789)), -123456789);
    EXPECT_EQ(BytesToCurrency(Hex("0100")), 0);
    EXPECT_EQ(BytesToDouble(DoubleToBytes(-0.1)), -0.1);
    // These four bytes are 1.0 as a single-precision number, so a reader that widened floats would
    // give 1.0 here.
    EXPECT_EQ(BytesToDouble(Hex("0000803f")), 0.0);   // a 4-byte array is no double
    // A NaN is unequal to itself, so the round trip cannot be checked with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(BytesToDouble(DoubleToBytes(std::nan("")))));
    EXPECT_EQ(BytesToDateTime(DateTimeToBytes(45000.75)), 45000.75);
    EXPECT_EQ(BytesToDateTime(Hex("00")), 0.0);

    // The first field has its top bit set, which would show a mistake with signs when the field is
    // put together from bytes.
    const TGUID guid = StringToGUID(u"{80112233-4455-6677-8899-AABBCCDDEEFF}"_s);
    EXPECT_EQ(BytesToGUID(GUIDToBytes(guid)), guid);
    EXPECT_EQ(GUIDToString(BytesToGUID(Hex("33221180554477668899aabbccddeeff"))),
              u"{80112233-4455-6677-8899-AABBCCDDEEFF}"_s);
    EXPECT_TRUE(BytesToGUID(Hex("00112233")).IsEmpty());

    EXPECT_EQ(BytesToString(StringToBytes(u"a\u00e9\U0001F600"_s)), u"a\u00e9\U0001F600"_s);
    // The last byte has no partner and is read as the low half of a character with a zero high
    // half, so 42 becomes 'B'.
    const QString odd = BytesToString(Hex("410042"));   // three bytes: two characters
    ASSERT_EQ(odd.size(), 2);
    EXPECT_EQ(odd[0], QChar(u'A'));
    EXPECT_EQ(odd[1], QChar(u'B'));
    EXPECT_EQ(BytesToString(QByteArray()), QString());
    // Bytes from 0x80 up come back unchanged, which shows that no text decoding takes place.
    EXPECT_EQ(BytesToAnsiString("\x80\xff"), QByteArray("\x80\xff"));
}
