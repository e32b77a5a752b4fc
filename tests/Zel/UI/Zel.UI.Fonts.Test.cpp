/*
 * Checks that a font keeps size and height in step and that its attributes survive a trip through
 * JSON.
 */
#include "Zel.UI.Fonts.h"

#include "Zel.System.JSON.Serialization.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(TFont, SizeAndHeightAreOneValueAt96PixelsPerInch)
{
    // Height is minus size x 96 / 72, rounded: 8 gives 10.67 and so -11, 10 gives 13.33 and so
    // -13. Going back, 11 x 72 / 96 = 8.25 rounds to 8 again.
    const struct { int size, height; } cases[] = {{8, -11}, {9, -12}, {10, -13}, {12, -16}, {72, -96}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TFont font;
        font.SetSize(c.size);
        EXPECT_EQ(font.Height(), c.height);
        font.SetHeight(c.height);
        EXPECT_EQ(font.Size(), c.size);
    }
}

TEST(TFont, WritesAndReadsEveryAttribute)
{
    TFont font;
    font.SetName(u"DejaVu Sans Mono"_s);
    font.SetSize(10);
    font.SetColor(0x00FF0000);
    font.SetStyle(fsBold | fsStrikeOut);
    font.SetPitch(fpFixed);
    font.SetQuality(fqClearType);
    font.SetCharset(0);
    const QString json = ObjectToJSONString(&font);
    // Height is written although just the size was set, and the colour appears in decimal:
    // 0x00FF0000 is 16711680.
    EXPECT_EQ(json, uR"({"Type":"TFont","Value":{"Charset":0,"Color":16711680,"Height":-13,"Name":"DejaVu Sans Mono",)"
                    uR"("Orientation":0,"Pitch":"fpFixed","Size":10,"Style":"fsBold,fsStrikeOut","Quality":"fqClearType"}})"_s);
    TFont back;
    JSONStringToObject(json, &back);
    // Writing the copy again compares all written attributes in one go.
    EXPECT_EQ(ObjectToJSONString(&back), json);
}
