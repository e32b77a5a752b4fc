/*
 * Checks that nested wait-cursor brackets keep one busy cursor up until the outermost ends, and
 * that a surplus end leaves the depth at zero.
 */
#include "Zel.SQLite3.SQLGen.Vcl.h"

#include "Zel.SQLite3.SQLGen.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

namespace {

// Without an override there is no cursor object to read, so null is reported as the arrow.
Qt::CursorShape Shown()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::ArrowCursor;
}

} // namespace

TEST(WaitCursor, NestedBracketsShowTheBusyCursorUntilTheOutermostEnds)
{
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    BeginWaitCursor();
    BeginWaitCursor();
    EXPECT_EQ(Shown(), Qt::WaitCursor);
    EndWaitCursor();
    EXPECT_EQ(Shown(), Qt::WaitCursor);   // still one bracket open
    EndWaitCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EndWaitCursor();                      // an end without a begin does nothing
    EXPECT_EQ(WaitCursorDepth(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
