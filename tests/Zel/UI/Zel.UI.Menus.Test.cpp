/*
 * Builds small menus in memory and checks that items hang under a parent named in any letter case,
 * and that an item or separator with an undeclared parent is refused.
 */
#include "Zel.UI.Menus.h"

#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

TEST(ZelMenu, ATreeByParentNamesFoundWithoutLetterCase)
{
    TZelMenu menu;
    menu.AddSubItem(u"File"_s, QString(), u"&File"_s);
    menu.Add(u"Open"_s, u"file"_s, u"acOpen"_s);
    TZelMenuItem* sep = menu.AddSeparator(u"File"_s);
    menu.Add(u"Exit"_s, u"File"_s, u"acExit"_s, u"E&xit"_s);
    // Open, the separator and Exit; Open was added under "file" and still counts.
    EXPECT_EQ(menu.ChildCount(u"FILE"_s), 3);
    EXPECT_TRUE(sep->IsSeparator());
    EXPECT_TRUE(sep->Name().isEmpty());
    EXPECT_TRUE(menu.GetItemByName(u"file"_s)->IsSubItem());
    EXPECT_EQ(menu.GetItemByName(u"EXIT"_s)->Caption(), u"E&xit"_s);
    EXPECT_TRUE(menu.GetItemByName(u"Open"_s)->Caption().isEmpty());   // the action's caption is used
    EXPECT_EQ(menu.GetItemByName(u"Missing"_s), nullptr);
}

TEST(ZelMenu, AParentMustBeDeclaredFirst)
{
    TZelMenu menu;
    try {
        menu.Add(u"Open"_s, u"File"_s, u"acOpen"_s);
        FAIL() << "no error";
    } catch (const EAssertionFailed& e) {
        EXPECT_TRUE(e.Message().contains(u"Zel.UI.Menus"_s));
    }
    EXPECT_THROW(menu.AddSeparator(u"File"_s), EAssertionFailed);
    // Neither refused call left an item behind.
    EXPECT_EQ(menu.Count(), 0);
}
