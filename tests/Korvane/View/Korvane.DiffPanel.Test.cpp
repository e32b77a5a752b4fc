/*
 * Drives the diff panel inside a bare host widget and checks its options, notes, statistics,
 * navigation, keys and tool row layout. Options travel through the global key-value settings: a
 * test stores strings there, Compare reads them into the tool row controls and the view, and
 * changing a control writes them back. Because those settings and the main form pointer are shared
 * by the whole process, each test starts by clearing the four option keys and ends by unsetting
 * the form. Controls are reached by their position in the tool row, so reordering the row breaks
 * these tests.
 */
#include "Korvane.DiffPanel.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.Labels.h"
#include "Zel.TextCompare.Vcl.View.h"
#include "Zel.Test.Support.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct DiffPanelTest : ::testing::Test
{
    // Declared before the panel pointer and destroyed after TearDown, so the form outlives the
    // panel that is measured against it.
    QWidget MainForm;   // the layout metrics follow the main form's font
    QWidget Host;
    TKorvaneDiffPanel* Panel = nullptr;

    void SetUp() override
    {
        UxGuide()->SetMainForm(&MainForm);
        // An empty string stands for an option that was never stored. Without this, a value saved
        // by an earlier test would change the next one's results.
        for (const QString& key : {u"Diff_IgnoreCase"_s, u"Diff_WordWrap"_s, u"Diff_Whitespace"_s, u"Diff_InlineMode"_s})
            KeyValueSettings()->SetValues(key, QString());
        Host.resize(900, 360);
        Panel = new TKorvaneDiffPanel(&Host);
    }
    void TearDown() override
    {
        // Deleted while Host is still alive, which also takes the panel out of Host's children, so
        // Host does not delete it a second time.
        delete Panel;
        UxGuide()->SetMainForm(nullptr);
    }

    // The cast gives null when the widget at that index is of another class, and callers use the
    // result unchecked. A changed tool row order therefore shows up as a crash or a wrong control.
    template<class T>
    T* Item(int index) const { return qobject_cast<T*>(Panel->ToolItems()[size_t(index)]); }
    TZelToggleSwitch* IgnoreCase() const { return Item<TZelToggleSwitch>(4); }
    TZelComboBox* Whitespace() const { return Item<TZelComboBox>(6); }
    TZelComboBox* InlineMode() const { return Item<TZelComboBox>(8); }
    TZelToggleSwitch* Wrap() const { return Item<TZelToggleSwitch>(9); }
};

} // namespace

TEST_F(DiffPanelTest, StoredOptionsAndTheirDefaults)
{
    // The first four strings are what is stored, the last four what the controls must show. Only
    // the exact text "1" turns a switch on: "true", " 1" and "1 " leave it off. The lists take a
    // whole number within range, so "3" selects whitespace entry 3, while "x" and "-1" fall back
    // to 0, and "7" and "3.0" fall back to inline mode 3.
    struct TCase { QString Case, Wrap, Ws, Inline; bool ExpCase, ExpWrap; int ExpWs, ExpInline; };
    const TCase cases[] = {
        {u""_s, u""_s, u""_s, u""_s, false, false, 0, 3},
        {u"1"_s, u"1"_s, u"2"_s, u"1"_s, true, true, 2, 1},
        {u"true"_s, u"yes"_s, u"x"_s, u"7"_s, false, false, 0, 3},
        {u"0"_s, u"0"_s, u"-1"_s, u"3.0"_s, false, false, 0, 3},
        {u" 1"_s, u"1 "_s, u"3"_s, u"0"_s, false, false, 3, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Case.toStdString() + "/" + c.Ws.toStdString() + "/" + c.Inline.toStdString());
        KeyValueSettings()->SetValues(u"Diff_IgnoreCase"_s, c.Case);
        KeyValueSettings()->SetValues(u"Diff_WordWrap"_s, c.Wrap);
        KeyValueSettings()->SetValues(u"Diff_Whitespace"_s, c.Ws);
        KeyValueSettings()->SetValues(u"Diff_InlineMode"_s, c.Inline);
        Panel->Compare(u"a"_s, u"b"_s);   // options are read again at every comparison
        EXPECT_EQ(IgnoreCase()->isChecked(), c.ExpCase);
        EXPECT_EQ(Wrap()->isChecked(), c.ExpWrap);
        // The switch and the view are checked separately, as a switch could show the stored value
        // without the view following it.
        EXPECT_EQ(Panel->View()->WordWrap(), c.ExpWrap);
        EXPECT_EQ(Whitespace()->currentIndex(), c.ExpWs);
        EXPECT_EQ(InlineMode()->currentIndex(), c.ExpInline);
    }
}

TEST_F(DiffPanelTest, ChangingAnOptionRecomparesAndSavesOnlyWhenItChanges)
{
    Panel->Compare(u"Select X\nfrom t"_s, u"select x\nfrom t"_s);
    // Only the first line differs, and only in case, so the count drops from 1 to 0 once case is
    // ignored.
    EXPECT_EQ(Panel->DifferenceCount(), 1);
    // Emptied behind the panel's back, so that a save can be noticed: the key stays empty only if
    // nothing is written.
    KeyValueSettings()->SetValues(u"Diff_IgnoreCase"_s, QString());
    // The same value again: no comparison, nothing written.
    Whitespace()->setCurrentIndex(0);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"Diff_IgnoreCase"_s), u""_s);
    IgnoreCase()->setChecked(true);
    EXPECT_EQ(Panel->DifferenceCount(), 0);
    // One changed option saves the others too: the whitespace and inline mode keys were empty in
    // the settings and now hold the values their lists show.
    EXPECT_EQ(KeyValueSettings()->GetValues(u"Diff_IgnoreCase"_s), u"1"_s);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"Diff_Whitespace"_s), u"0"_s);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"Diff_InlineMode"_s), u"3"_s);

    // A second panel picks the change up at its next comparison.
    TKorvaneDiffPanel other(&Host);
    other.Compare(u"A"_s, u"a"_s);
    EXPECT_EQ(other.DifferenceCount(), 0);

    // Wrapping reaches the view without another call to Compare from the test.
    Wrap()->setChecked(true);
    EXPECT_TRUE(Panel->View()->WordWrap());
    EXPECT_EQ(KeyValueSettings()->GetValues(u"Diff_WordWrap"_s), u"1"_s);
}

TEST_F(DiffPanelTest, NotesStatisticsAndButtons)
{
    // A note appears only when the texts differ and no difference is marked. Equal texts and a
    // marked difference both give an empty note. "a\nb\r" mixes two kinds of line ending on one
    // side, so its note names no kinds.
    struct TCase { QString L, R; bool IgnoreCase; QString Note; };
    const TCase cases[] = {
        {u"a\nb"_s, u"a\nb"_s, false, u""_s},
        {u"a\r\nb"_s, u"a\nb"_s, false,
         u"The two differ only in their line endings (CRLF on the left, LF on the right). Switch to Hex to see them."_s},
        {u"a\nb\r"_s, u"a\nb"_s, false, u"The two differ only in their line endings. Switch to Hex to see them."_s},
        {u"Abc"_s, u"abc"_s, true, u"The two differ, but not in anything the current options mark."_s},
        {u"Abc"_s, u"abc"_s, false, u""_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.L.toStdString() + " | " + c.R.toStdString());
        // Stored before Compare, which is when the panel reads it.
        KeyValueSettings()->SetValues(u"Diff_IgnoreCase"_s, c.IgnoreCase ? u"1"_s : u"0"_s);
        Panel->Compare(c.L, c.R);
        EXPECT_EQ(Panel->Note(), c.Note);
    }

    int statChanges = 0;
    Panel->OnStatisticsChange = [&](QObject*) { ++statChanges; };
    KeyValueSettings()->SetValues(u"Diff_IgnoreCase"_s, u"0"_s);
    Panel->Compare(u"a\nb\nc\nd"_s, u"a\nB\nc\nd\ne"_s);
    // Lines a, c and d match, b against B is modified and e is added: 3 matches and 1 + 1 = 2
    // differences.
    EXPECT_EQ(Panel->Statistics(), u"Differences: 2   Matches: 3   Modified: 1   Added: 1   Deleted: 0"_s);
    // At least one call is required; how often the panel reports during one comparison is left
    // open.
    EXPECT_GE(statChanges, 1);
    EXPECT_EQ(Panel->CurrentDifference(), 1);   // Compare goes to the first difference
    EXPECT_TRUE(Item<TZelButton>(0)->isEnabled());
    EXPECT_TRUE(Item<TZelButton>(3)->isEnabled());
    // At difference 1 of 2 there is nothing before it, so button 1 is off and button 2, which
    // steps forward, is on. After the click on button 2 the last difference is current and that
    // button goes off.
    EXPECT_FALSE(Item<TZelButton>(1)->isEnabled());
    EXPECT_TRUE(Item<TZelButton>(2)->isEnabled());
    Item<TZelButton>(2)->click();
    EXPECT_EQ(Panel->CurrentDifference(), 2);
    EXPECT_FALSE(Item<TZelButton>(2)->isEnabled());

    // F7 and F8 in the view, Ctrl for the first and last.
    Panel->View()->setFocus();
    // F7 steps back and F8 forward. With Ctrl they jump to the first and last, which with two
    // differences are again 1 and 2.
    QTest::keyClick(Panel->View(), Qt::Key_F7);
    EXPECT_EQ(Panel->CurrentDifference(), 1);
    QTest::keyClick(Panel->View(), Qt::Key_F8, Qt::ControlModifier);
    EXPECT_EQ(Panel->CurrentDifference(), 2);
    QTest::keyClick(Panel->View(), Qt::Key_F7, Qt::ControlModifier);
    EXPECT_EQ(Panel->CurrentDifference(), 1);

    // Two empty texts clear the statistics completely instead of showing a row of zeros.
    Panel->Compare(QString(), QString());
    EXPECT_EQ(Panel->Statistics(), u""_s);
    EXPECT_FALSE(Item<TZelButton>(0)->isEnabled());
}

TEST_F(DiffPanelTest, ExactValuesIgnoresCaseAndWhitespace)
{
    // Both options are stored as ignoring, so the difference found below can only come from exact
    // mode overruling them.
    KeyValueSettings()->SetValues(u"Diff_IgnoreCase"_s, u"1"_s);
    KeyValueSettings()->SetValues(u"Diff_Whitespace"_s, u"3"_s);
    Panel->SetExactValues(true);
    // A child widget counts as visible only when its window is shown. Without this line the checks
    // for hidden controls would pass whatever the panel did.
    Host.show();
    Panel->Compare(u"Hello  World"_s, u"hello world"_s);
    EXPECT_EQ(Panel->DifferenceCount(), 1);
    EXPECT_FALSE(IgnoreCase()->isVisible());
    EXPECT_FALSE(Whitespace()->isVisible());
    EXPECT_FALSE(Item<TZelLabel>(5)->isVisible());
    EXPECT_TRUE(InlineMode()->isVisible());
    // Leaving exact mode brings the stored options back into force: the same two texts now count
    // as equal.
    Panel->SetExactValues(false);
    Panel->Compare(u"Hello  World"_s, u"hello world"_s);
    EXPECT_EQ(Panel->DifferenceCount(), 0);
}

TEST_F(DiffPanelTest, EscapeInASwitchClosesTheWindow)
{
    Host.show();
    ASSERT_TRUE(Host.isVisible());
    Wrap()->setFocus();
    // Escape with Shift must leave the window open; only the plain key closes it, even though the
    // switch has the focus.
    QTest::keyClick(Wrap(), Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(Host.isVisible());
    QTest::keyClick(Wrap(), Qt::Key_Escape);
    EXPECT_FALSE(Host.isVisible());
}

TEST_F(DiffPanelTest, ToolRowWrapsWholeGroupsAndScreenshots)
{
    Host.resize(1500, 360);
    Host.show();
    Panel->Compare(u"a\r\nb\r\nc"_s, u"a\nb\nc"_s);
    // The resize and layout events must be handled before positions are read.
    QCoreApplication::processEvents();
    // Wide: one line, the option group beside the buttons.
    const auto& items = Panel->ToolItems();
    EXPECT_EQ(items[4]->y(), items[0]->y());
    EXPECT_FALSE(Panel->Note().isEmpty());
    Host.resize(900, 360);
    QCoreApplication::processEvents();
    ASSERT_TRUE(Host.grab().toImage().save(ZelTest::ScreenshotPath(u"DiffPanel"_s)));

    // Narrow: the option group starts a line of its own, and a label never
    // ends a line without its list.
    Host.resize(560, 360);
    QCoreApplication::processEvents();
    EXPECT_GT(items[4]->y(), items[0]->y());
    EXPECT_EQ(items[3]->y(), items[0]->y());
    // Items 5 and 7 are labels and 6 and 8 their lists. Centres are compared because the heights
    // may differ, with one pixel allowed for rounding.
    for (const int label : {5, 7})
        EXPECT_LE(std::abs(items[size_t(label)]->geometry().center().y() - items[size_t(label + 1)]->geometry().center().y()), 1);
    // QRect::right() is the last pixel inside the rectangle, so in a panel 560 wide the largest
    // value allowed is 559.
    for (QWidget* item : items)
        EXPECT_LE(item->geometry().right(), Panel->width() - 1) << item->metaObject()->className();
    EXPECT_GE(Panel->View()->y(), Panel->ToolRow()->height());
    // Wrapping is switched on so that the long lines below fold in the narrow picture.
    KeyValueSettings()->SetValues(u"Diff_WordWrap"_s, u"1"_s);
    Panel->Compare(u"create table t (id integer primary key, name text not null, note text)\nselect 1"_s,
                   u"create table t (id integer primary key, name text, note text default '')\nselect 2"_s);
    QCoreApplication::processEvents();
    ASSERT_TRUE(Host.grab().toImage().save(ZelTest::ScreenshotPath(u"DiffPanelNarrow"_s)));
}
