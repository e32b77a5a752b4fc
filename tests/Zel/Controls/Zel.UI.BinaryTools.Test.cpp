/*
 * Converts memory to hexadecimal text and back, and pins the byte layout of a stored window
 * placement.
 */
#include "Zel.UI.BinaryTools.h"

#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(BinaryTools, HexTextRoundTripsBytesInUpperCase)
{
    const unsigned char bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
    EXPECT_EQ(BufferToHex(bytes, 4), u"000FA5FF"_s);
    EXPECT_EQ(BufferToHex(bytes, 0), QString());
    unsigned char back[4] = {};
    HexToBuffer(u"000fa5FF"_s, back, 4);
    EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
}

TEST(BinaryTools, HexOfTheWrongLengthOrWithABadDigitIsAnInvalidBufferSize)
{
    // Two bytes need exactly four digits, so three and six are refused as well as the letter G.
    unsigned char out[2] = {};
    for (const QString& text : {u"ABC"_s, u"ABCDE0"_s, u"AG01"_s, u""_s}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ZelTest::ErrorText([&] { HexToBuffer(text, out, 2); }), u"Invalid buffer size"_s);
    }
}

TEST(BinaryTools, APlacementIsFortyFourLittleEndianBytes)
{
    TWindowPlacement p;
    // The text starts with the structure's own size, 0x2C = 44, and shows the numbers low byte
    // first: 310 is 0x136 and appears as 36010000.
    p.showCmd = swMaximized;
    p.left = 10, p.top = 20, p.right = 310, p.bottom = 220;
    const QString text = BufferToHex(&p, sizeof p);
    ASSERT_EQ(text.size(), 88);
    EXPECT_TRUE(text.startsWith(u"2C00000000000000"_s "03000000"));
    EXPECT_TRUE(text.endsWith(u"0A00000014000000"_s "36010000DC000000"));
}
