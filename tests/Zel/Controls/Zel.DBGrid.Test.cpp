/*
 * Checks the grid widget without any dataset behind it. Changing the shared cell line limit must
 * reach each live grid exactly once, which the grids' re-layout counters show. The inner view's
 * edit triggers must follow from the two editing switches together.
 */
#include "Zel.DBGrid.h"

#include "Zel.Test.Support.h"
#include "Zel.UI.Grid.Options.h"

#include <QtWidgets/QAbstractItemView>

#include <gtest/gtest.h>

TEST(DBGrid, ChangedDisplayOptionsLayEveryLiveGridOutAgain)
{
    TZelDBGrid first, second;
    const int lines = DefaultMaxCellLines();
    SetDefaultMaxCellLines(lines + 1);
    EXPECT_EQ(first.RelayoutCount(), 1);
    EXPECT_EQ(second.RelayoutCount(), 1);
    SetDefaultMaxCellLines(lines + 1);   // no change, no re-layout
    EXPECT_EQ(first.RelayoutCount(), 1);
    // Puts the shared limit back to the value found at the start, because it outlives this test's
    // grids.
    SetDefaultMaxCellLines(lines);
    first.SetReadOnly(true);
    EXPECT_TRUE(first.ReadOnly());
    first.SetReadOnly(false);
    EXPECT_FALSE(first.ReadOnly());
}

// The immediate editor and read-only switches decide the edit triggers
// together, whatever order they are set in.
TEST(DBGrid, ImmediateEditingSurvivesTheReadOnlySwitch)
{
    constexpr auto plain = QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                           | QAbstractItemView::AnyKeyPressed;
    TZelDBGrid grid;
    EXPECT_EQ(grid.View()->editTriggers(), plain);
    grid.SetImmediateEditor(true);
    // Read-only is already off here, so this call must leave the immediate triggers in place.
    grid.SetReadOnly(false);
    EXPECT_EQ(grid.View()->editTriggers(), QAbstractItemView::AllEditTriggers);
    grid.SetReadOnly(true);
    EXPECT_EQ(grid.View()->editTriggers(), QAbstractItemView::NoEditTriggers);
    grid.SetReadOnly(false);
    EXPECT_EQ(grid.View()->editTriggers(), QAbstractItemView::AllEditTriggers);
    grid.SetImmediateEditor(false);
    EXPECT_EQ(grid.View()->editTriggers(), plain);
}
