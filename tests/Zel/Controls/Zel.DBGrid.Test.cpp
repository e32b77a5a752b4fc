#include "Zel.DBGrid.h"

#include "Zel.Test.Support.h"
#include "Zel.UI.Grid.Options.h"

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
    SetDefaultMaxCellLines(lines);
    first.SetReadOnly(true);
    EXPECT_TRUE(first.ReadOnly());
    first.SetReadOnly(false);
    EXPECT_FALSE(first.ReadOnly());
}
