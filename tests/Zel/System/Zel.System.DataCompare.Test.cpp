/*
 * Pins down the results of the comparison functions for numbers, byte values and byte arrays. The
 * numeric and array comparisons are checked for exactly -1, 0 or 1, while the byte value
 * comparison gives the plain difference. The tables concentrate on places where a simpler
 * comparison goes wrong: unsigned values, extremes, NaN and empty arrays.
 */
#include "Zel.System.DataCompare.h"

#include "Zel.Test.Support.h"

#include <cmath>
#include <limits>

TEST(DataCompare, ThreeWayComparisonsOfNumbers)
{
    const double nan = std::nan("");
    // The extremes rule out comparing by subtraction: the largest 32-bit integer minus the
    // smallest wraps to -1, though the answer must be 1. A NaN on either side or on both gives -1,
    // so swapping the operands does not flip the sign in that case, and a NaN is not even equal to
    // itself.
    const struct
    {
        const char* Name;
        int Got;
        int Expected;
    } cases[] = {
        {"cardinal above 2^31", CompareCardinal(0x80000000u, 1u), 1},
        {"cardinal equal", CompareCardinal(7u, 7u), 0},
        {"integer", CompareInteger(-5, 3), -1},
        {"integer extremes", CompareInteger(std::numeric_limits<std::int32_t>::max(),
                                            std::numeric_limits<std::int32_t>::min()), 1},
        {"int64 beyond 32 bits", CompareInt64(1LL << 40, (1LL << 40) + 1), -1},
        {"int64 extremes", CompareInt64(std::numeric_limits<std::int64_t>::min(),
                                        std::numeric_limits<std::int64_t>::max()), -1},
        {"currency", CompareCurrency(-10000, -20000), 1},
        {"double", CompareDouble(1.5, 1.25), 1},
        {"double equal", CompareDouble(0.0, -0.0), 0},
        {"double less", CompareDouble(-1.0, 2.0), -1},
        {"NaN left", CompareDouble(nan, 1.0), -1},
        {"NaN right", CompareDouble(1.0, nan), -1},
        {"NaN both", CompareDouble(nan, nan), -1},
        {"date-time", CompareDateTime(45000.5, 45000.25), 1},
        {"date-time NaN", CompareDateTime(45000.0, nan), -1},
        {"booleans 1,0", CompareByteValues(1, 0), 1},
        {"booleans 0,1", CompareByteValues(0, 1), -1},
        {"bytes 200,10", CompareByteValues(200, 10), 190},   // the difference, not clamped
        {"bytes 10,200", CompareByteValues(10, 200), -190},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Got, c.Expected);
    }
}

TEST(DataCompare, ByteArraysSortUnsignedWithEmptyValuesLast)
{
    // A shorter array sorts before a longer one that begins with it, so "a" comes before "ab". The
    // empty array is the exception and comes after a non-empty one, even after a single zero byte.
    const struct
    {
        QByteArray A, B;
        int Expected;
    } cases[] = {
        {QByteArray(), QByteArray(), 0},
        {QByteArray(), QByteArray("\x00", 1), 1},
        {QByteArray("\x00", 1), QByteArray(), -1},
        {QByteArray("a"), QByteArray("ab"), -1},
        {QByteArray("ab"), QByteArray("a"), 1},
        {QByteArray("\x80"), QByteArray("\x7f"), 1},       // unsigned bytes
        {QByteArray("abc"), QByteArray("abd"), -1},
        {QByteArray("b"), QByteArray("abc"), 1},           // the first difference decides
        {QByteArray("same"), QByteArray("same"), 0},
    };
    for (const auto& c : cases) {
        // Shown as hex because some values hold zero bytes or bytes that are not text.
        SCOPED_TRACE((c.A.toHex() + " / " + c.B.toHex()).toStdString());
        EXPECT_EQ(CompareBytes(c.A, c.B), c.Expected);
    }

    // The third bytes are 240 and 15. Read as signed, 240 would be -16 and turn the result round.
    // A length of 2 stops before the difference, and a length of 0 compares nothing, so both give
    // 0.
    const unsigned char x[] = {1, 2, 0xF0}, y[] = {1, 2, 0x0F};
    EXPECT_EQ(CompareBuffers(x, y, 3), 1);
    EXPECT_EQ(CompareBuffers(y, x, 3), -1);
    EXPECT_EQ(CompareBuffers(x, y, 2), 0);
    EXPECT_EQ(CompareBuffers(x, y, 0), 0);
}
