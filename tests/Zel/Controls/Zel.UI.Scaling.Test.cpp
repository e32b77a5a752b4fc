/*
 * Checks the scaling arithmetic in two stages. A table feeds fixed DPI values to the functions
 * that take the DPI as an argument, and a child process checks the functions that read it from the
 * primary screen. The child runs one test of this program on a screen set to 120 dots per inch,
 * and its output decides the parent's result.
 */
#include "Zel.UI.Scaling.h"

#include "Zel.Controls.Fixtures.h"
#include "Zel.Test.Support.h"


#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(Scaling, PercentAndIconSizesFollowTheDpiBands)
{
    // The upper edge belongs to its band: 96 still gives 100 percent, 97 already 125. Percent ends
    // at 300 from 265 on, and the icons stop growing at 121.
    const struct { int dpi, percent, small, large; } cases[] = {
        {72, 100, 16, 24}, {96, 100, 16, 24}, {97, 125, 24, 32}, {120, 125, 24, 32}, {121, 150, 32, 48},
        {144, 150, 32, 48}, {145, 175, 32, 48}, {168, 175, 32, 48}, {169, 200, 32, 48}, {192, 200, 32, 48},
        {193, 225, 32, 48}, {216, 225, 32, 48}, {217, 250, 32, 48}, {240, 250, 32, 48}, {241, 275, 32, 48},
        {264, 275, 32, 48}, {265, 300, 32, 48}, {600, 300, 32, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(DpiScalePercentFor(c.dpi), c.percent);
        EXPECT_EQ(SmallIconSizeFor(c.dpi), c.small);
        EXPECT_EQ(LargeIconSizeFor(c.dpi), c.large);
    }
    // the offscreen screen of the test programs has 96 dots per inch
    EXPECT_EQ(ScreenPixelsPerInch(), 96);
    EXPECT_EQ(ScaleByDpi(100), 100);
}

// Runs in the child process that the next test starts on a configured screen.
TEST(Scaling, ChildReadsTheConfiguredScreen)
{
    // On the ordinary 96 dpi screen the expectations below would fail, so a normal run skips them.
    if (qEnvironmentVariableIsEmpty("ZEL_SCALING_CHILD"))
        GTEST_SKIP() << "runs only as the child of ReadsThePrimaryScreensLogicalDpiOnce";
    EXPECT_EQ(ScreenPixelsPerInch(), 120);
    EXPECT_EQ(DpiScalePercent(), 125);
    EXPECT_EQ(ScaleByDpi(100), 125);
    EXPECT_EQ(ScaleByDpi(2), 3);     // 2.5, away from zero
    EXPECT_EQ(ScaleByDpi(-2), -3);
    EXPECT_EQ(SmallIconSize(), 24);
    EXPECT_EQ(LargeIconSize(), 32);
}

TEST(Scaling, ReadsThePrimaryScreensLogicalDpiOnce)
{
    QString output;
    EXPECT_TRUE(RunOnScreens(R"({"screens":[{"name":"wide","x":0,"y":0,"width":1600,"height":900,)"
                             R"("logicalDpi":120,"logicalBaseDpi":120,"dpr":1}]})",
                             "ZEL_SCALING_CHILD", u"Scaling.ChildReadsTheConfiguredScreen"_s, output))
        << output.toStdString();
    // A skipped test also ends without failure, so only this line proves that the child's checks
    // ran.
    EXPECT_TRUE(output.contains(u"[  PASSED  ] 1 test"_s)) << output.toStdString();
}
