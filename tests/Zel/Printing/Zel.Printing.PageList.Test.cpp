/*
 * Checks the geometry behind the report preview: pages are added with a size and a zoom,
 * CalcBounds then lays them out in centred rows for a given width, and lookups by scroll position
 * or by point work on the resulting offsets. The lookups therefore need CalcBounds to have run
 * after the last AddPage. Pages and rows stand 10 pixels apart, and expected values are plain
 * pixel numbers that can be worked out by hand.
 */
#include "Zel.Printing.PageList.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TfrxPageList Pages(std::initializer_list<QSize> sizes, int clientWidth, double zoom = 1)
{
    TfrxPageList list;
    for (const QSize& s : sizes)
        list.AddPage(s.width(), s.height(), zoom);
    list.CalcBounds(clientWidth);
    return list;
}

} // namespace

TEST(PreviewPageList, RowsAreFilledAndCentred)
{
    // A row starts at half the free width plus 10. Two 300-pixel pages with their gap take 610 of
    // 700, so the first stands at 45 + 10 = 55 and the second 310 further on, at 365. A row wider
    // than the area starts at 10.
    const struct { const char* name; std::vector<QSize> sizes; int width; std::vector<QPoint> offsets; } cases[] = {
        {"two 300-pixel pages share a 700-pixel row", {{300, 400}, {300, 400}}, 700, {{55, 10}, {365, 10}}},
        {"a page wider than the area has a row of its own", {{900, 400}, {900, 400}}, 700, {{10, 10}, {10, 420}}},
        {"three 200 x 280 pages in 420 pixels", {{200, 280}, {200, 280}, {200, 280}}, 420,
         {{15, 10}, {225, 10}, {120, 300}}},
        {"a row is as tall as its tallest page", {{100, 50}, {100, 300}, {500, 10}}, 250,
         {{30, 10}, {140, 10}, {10, 320}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfrxPageList list;
        for (const QSize& s : c.sizes)
            list.AddPage(s.width(), s.height(), 1);
        list.CalcBounds(c.width);
        ASSERT_EQ(list.Count(), int(c.offsets.size()));
        for (int i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(list.Item(i).OffsetX, c.offsets[size_t(i)].x()) << "page " << i;
            EXPECT_EQ(list.Item(i).OffsetY, c.offsets[size_t(i)].y()) << "page " << i;
        }
    }
}

TEST(PreviewPageList, SizesFollowTheZoomAndTheScrollRangesTheLastPage)
{
    const TfrxPageList list = Pages({{794, 1123}, {794, 1123}}, 500, 0.5);
    EXPECT_EQ(list.Item(0).Width, 397);
    EXPECT_EQ(list.Item(0).Height, 562);   // 561.5 rounded
    // one page per row: widest row 397 + 10, bottom of the second page + 10
    EXPECT_EQ(list.GetMaxBounds(), QSize(417, 10 + 562 + 10 + 562 + 10));
    EXPECT_EQ(TfrxPageList().GetMaxBounds(), QSize(0, 0));
}

TEST(PreviewPageList, OutsideTheListStandsTheCentredEmptyA4Page)
{
    const TfrxPageList list = Pages({{100, 100}}, 1000);
    EXPECT_EQ(list.GetPageBounds(-1, 1000, 1, false), QRect(103, 10, 794, 1123));
    // The empty page's top margin scales with the zoom, 10 * 0.5 = 5, and its left is half the
    // free width without the extra 10: (1000 - 397) / 2 = 301.5, rounded to 302.
    EXPECT_EQ(list.GetPageBounds(5, 1000, 0.5, false), QRect(302, 5, 397, 562));
    // wider than the area: at 10
    EXPECT_EQ(list.GetPageBounds(-1, 500, 1, false).left(), 10);
    // right to left the page is mirrored in the area
    EXPECT_EQ(list.GetPageBounds(0, 1000, 1, true).left(), 1000 - 100 - list.Item(0).OffsetX);
}

TEST(PreviewPageList, APageBecomesCurrentOnceAFifthOfItIsInView)
{
    // pages 1000 high: page 2 starts at 1020, its fifth is 200
    const TfrxPageList list = Pages({{500, 1000}, {500, 1000}, {500, 1000}}, 600);
    ASSERT_EQ(list.Item(1).OffsetY, 1020);
    EXPECT_EQ(list.FindPage(0), 0);
    EXPECT_EQ(list.FindPage(819), 0);
    EXPECT_EQ(list.FindPage(820), 1);
    EXPECT_EQ(list.FindPage(5000), 2);
    EXPECT_EQ(TfrxPageList().FindPage(10), -1);
}

TEST(PreviewPageList, APointFindsThePageUnderIt)
{
    const TfrxPageList list = Pages({{200, 280}, {200, 280}, {200, 280}}, 420);
    // The vertical position comes first, then the horizontal one. The pages stand at x 15, x 225
    // and, in the second row, x 120, so 300 across at height 100 hits page 1 and 220 falls between
    // 215 and 225.
    EXPECT_EQ(list.FindPage(100, 20), 0);
    EXPECT_EQ(list.FindPage(100, 300), 1);
    EXPECT_EQ(list.FindPage(100, 220), -1);   // the gap between the two
    EXPECT_EQ(list.FindPage(400, 130), 2);
}

TEST(PreviewPageList, TheSearchHalvesAMillionPages)
{
    TfrxPageList list;
    for (int i = 0; i < 1000000; ++i)
        list.AddPage(794, 1123, 1);
    list.CalcBounds(900);
    const int target = 654321;
    EXPECT_EQ(list.FindPage(list.Item(target).OffsetY), target);
    // Twenty halvings cover 1048576 pages, so a million need no more than about twenty probes; a
    // linear search would fail here.
    EXPECT_LE(list.LastProbes(), 21);
}
