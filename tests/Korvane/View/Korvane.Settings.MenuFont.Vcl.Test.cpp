/*
 * Checks that menus and menu bars take their font from the settings while a follower is alive, and
 * that switching on a form's hints reaches the popup menus of its bar manager. The follower passes
 * on changes of the settings font as class fonts of the application, so other widgets are
 * unaffected.
 */
#include "Korvane.Settings.MenuFont.Vcl.h"

#include "Korvane.Settings.HintPolicy.Vcl.h"
#include "Korvane.Settings.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.Fonts.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(MenuFont, MenusFollowTheSettingsMenuFont)
{
    TKorvaneSettings* settings = SettingsObject();
    ASSERT_TRUE(settings);
    TMenuFontFollower* follower = InstallMenuFont(qApp);
    ASSERT_TRUE(follower);
    settings->GetMenuFont()->SetName(u"DejaVu Serif"_s);
    settings->GetMenuFont()->SetSize(15);
    QMenu menu;
    QMenuBar bar;
    menu.ensurePolished();   // as when they are shown: the class font is resolved then
    bar.ensurePolished();
    EXPECT_EQ(QApplication::font("QMenu").pointSize(), 15);
    EXPECT_EQ(menu.font().pointSize(), 15);
    EXPECT_EQ(bar.font().family(), u"DejaVu Serif"_s);
    EXPECT_NE(QApplication::font().pointSize(), 15);   // the rest of the program keeps its font
    // Deleting the follower ends the link but leaves the last font in force: size 9 is set below
    // and 15 is still read.
    delete follower;
    settings->GetMenuFont()->SetSize(9);
    EXPECT_EQ(QApplication::font("QMenu").pointSize(), 15);   // no follower, no change
}

TEST(MenuFont, FormHintsSwitchOnTheBarManagersMenuTooltips)
{
    QWidget form;
    TBarManager* bars = GetOrCreateBarManager(&form);
    auto* popup = new QMenu(&form);
    bars->SetShowHint(false);
    EXPECT_FALSE(popup->toolTipsVisible());
    EnableFormHints(&form);
    EXPECT_TRUE(bars->ShowHint());
    EXPECT_TRUE(popup->toolTipsVisible());
}
