/*
 * Drives a view panel inside real windows to pin down how its selected state and the keyboard
 * focus follow each other. Selecting the panel raises the tabs it sits on and moves the focus to
 * its top left input control; focus entering or leaving it within its own window selects or
 * deselects it. Focus and window activation arrive through the event loop, so the tests wait with
 * PumpFor before they look at the result. The last two tests belong together: one starts the test
 * program again with two simulated screens, and the other does its work only in that child
 * process.
 */
#include "Zel.UI.ViewPanel.Vcl.h"

#include "../Controls/Zel.Controls.Fixtures.h"
#include "Zel.Button.h"
#include "Zel.CheckBox.h"
#include "Zel.ComboBox.h"
#include "Zel.DBGrid.h"
#include "Zel.Controls.h"
#include "Zel.Edit.h"
#include "Zel.Labels.h"
#include "Zel.Memo.h"
#include "Zel.PageControl.h"
#include "Zel.RadioButton.h"
#include "Zel.Test.Support.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A window with a page control whose second page holds another page control
// whose second page holds the panel: the panel starts on two background tabs.
struct TNestedPanel
{
    // The window is held by value and the controls are plain pointers: Qt's parent chain deletes
    // them when the window goes.
    QWidget window;
    TZelPageControl* outer;
    TZelPageControl* inner;
    TViewPanel* panel;
    TZelRadioButton* radio;
    TZelEdit* topLeft;
    TZelEdit* topRight;
    TZelMemo* memo;
    TZelEdit* outside;

    TNestedPanel()
    {
        auto* layout = new QVBoxLayout(&window);
        outside = new TZelEdit();
        outside->setText(u"outside the panel"_s);
        layout->addWidget(outside);
        outer = new TZelPageControl();
        layout->addWidget(outer);
        outer->AddTab(u"Schema"_s);
        TZelTabSheet* data = outer->AddTab(u"Data"_s);
        inner = new TZelPageControl(data);
        SetControlAlign(inner, alClient);
        inner->AddTab(u"Grid"_s);
        TZelTabSheet* sql = inner->AddTab(u"SQL"_s);
        panel = new TViewPanel(sql);
        SetControlAlign(panel, alClient);
        // The radio button sits higher and further left than the edits, so by position alone it
        // would win the focus; being unchecked is what rules it out.
        radio = new TZelRadioButton(u"Unchecked choice"_s, panel);
        radio->setGeometry(0, 0, 150, 24);
        // The right edit is created before the left one, so a search that simply took the first
        // child created would find the wrong control.
        topRight = new TZelEdit(panel);
        topRight->setGeometry(200, 30, 150, 24);
        topRight->setText(u"right"_s);
        topLeft = new TZelEdit(panel);
        topLeft->setGeometry(10, 30, 150, 24);
        topLeft->setText(u"left"_s);
        memo = new TZelMemo(panel);
        memo->setGeometry(10, 70, 340, 120);
        memo->setPlainText(u"SELECT name FROM customer;"_s);
        window.resize(480, 360);
        window.show();
        window.activateWindow();
        // The window system activates a window some time after the call, and a widget gets the
        // keyboard focus only while its window is active.
        PumpFor([&] { return window.isActiveWindow(); });
    }
};

} // namespace

TEST(ViewPanel, SelectingRaisesNestedTabsAndFocusesTheTopLeftInputControl)
{
    TNestedPanel f;
    int changes = 0;
    // The event needs an object with a member function, so a local struct counts into the test's
    // own variable through a pointer.
    struct TSink { int* n; void Changed(QObject*) { ++*n; } } sink {&changes};
    f.panel->OnSelectedChange = TNotifyEvent::Of<&TSink::Changed>(&sink);
    ASSERT_EQ(f.outer->currentIndex(), 0);
    EXPECT_EQ(f.panel->GetFocusControl(), nullptr);   // the panel's page is not active: no candidates
    f.panel->SetSelected(true);
    EXPECT_EQ(f.outer->currentIndex(), 1);
    EXPECT_EQ(f.inner->currentIndex(), 1);
    EXPECT_TRUE(PumpFor([&] { return f.topLeft->hasFocus(); }));   // not the unchecked radio, not the right one
    // Selecting moves the focus into the panel, which by itself would select it too; the two
    // together still give one notice.
    EXPECT_EQ(changes, 1);
    f.window.grab().save(ZelTest::ScreenshotPath(u"ViewPanel"_s));
}

TEST(ViewPanel, TheFocusStaysOnAnInputControlInsideThePanel)
{
    TNestedPanel f;
    f.outer->setCurrentIndex(1);
    f.inner->setCurrentIndex(1);
    f.memo->setFocus();
    ASSERT_TRUE(PumpFor([&] { return f.memo->hasFocus(); }));   // focus moving in selects the panel
    EXPECT_TRUE(f.panel->Selected());
    // The memo keeps the focus while the flag goes off and on again, so reselecting finds an input
    // control already focused and must not jump to the top left edit.
    f.panel->SetSelected(false);
    f.panel->SetSelected(true);
    EXPECT_TRUE(f.memo->hasFocus());
    f.outside->setFocus();
    ASSERT_TRUE(PumpFor([&] { return !f.panel->Selected(); }));   // focus leaving deselects it
}

// The panel's destructor runs before its children are deleted, and a focused
// child hands the focus on while it goes.
TEST(ViewPanel, DeletingAPanelWhoseChildHasTheFocusHandsTheFocusOnQuietly)
{
    QWidget window;
    auto* outside = new TZelEdit(&window);
    auto* view = new TViewPanel(&window);
    auto* edit = new TZelEdit(view);
    window.show();
    edit->setFocus();
    ASSERT_TRUE(PumpFor([&] { return edit->hasFocus(); }));
    ASSERT_TRUE(view->Selected());
    delete view;
    QApplication::processEvents();
    // The edit is already deleted here, so only its address is compared.
    EXPECT_NE(QApplication::focusWidget(), edit);
    outside->setFocus();
    EXPECT_TRUE(PumpFor([&] { return outside->hasFocus(); }));
}

TEST(ViewPanel, AClickIntoAGridKeepsTheFocusOnTheGrid)
{
    // The Data tab: a button at the top left, the grid below it.
    TNestedPanel f;
    auto* grid = new TZelDBGrid(f.panel);
    grid->setGeometry(10, 200, 340, 100);
    // A child added to a window that is already showing stays hidden until it is shown explicitly.
    grid->show();
    f.outer->setCurrentIndex(1);
    f.inner->setCurrentIndex(1);
    // Starting with the focus outside makes the panel deselected, so the wait further down sees a
    // real change.
    f.outside->setFocus();
    ASSERT_TRUE(PumpFor([&] { return !f.panel->Selected(); }));
    // A press on a cell focuses the table view: that selects the panel.
    grid->View()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(PumpFor([&] { return f.panel->Selected(); }));
    EXPECT_TRUE(grid->View()->hasFocus()) << "not moved to the top-left edit";
    EXPECT_FALSE(f.topLeft->hasFocus());
}

// As the active control of its own window decides: a dialog taking the
// keyboard (Find, a prompt, an error box) leaves the panel selected, and so
// does the focus coming back from it; a control of its window outside it does not.
TEST(ViewPanel, FocusInAnotherWindowLeavesThePanelSelected)
{
    // The counter starts after the tabs are raised. One notice for entering the memo, none for the
    // dialog and back, one for leaving to the outside edit: 1, 1, 2.
    TNestedPanel f;
    f.outer->setCurrentIndex(1);
    f.inner->setCurrentIndex(1);
    int changes = 0;
    struct TSink { int* n; void Changed(QObject*) { ++*n; } } sink {&changes};
    f.panel->OnSelectedChange = TNotifyEvent::Of<&TSink::Changed>(&sink);
    f.memo->setFocus();
    ASSERT_TRUE(PumpFor([&] { return f.memo->hasFocus(); }));
    ASSERT_TRUE(f.panel->Selected());
    ASSERT_EQ(changes, 1);

    QWidget dialog;
    auto* search = new TZelEdit(&dialog);
    dialog.show();
    dialog.activateWindow();
    search->setFocus();
    ASSERT_TRUE(PumpFor([&] { return search->hasFocus(); }));
    EXPECT_TRUE(f.panel->Selected());
    dialog.hide();
    f.window.activateWindow();
    ASSERT_TRUE(PumpFor([&] { return f.memo->hasFocus(); }));
    EXPECT_TRUE(f.panel->Selected());
    EXPECT_EQ(changes, 1);   // no notice for the trip to the dialog

    f.outside->setFocus();
    ASSERT_TRUE(PumpFor([&] { return !f.panel->Selected(); }));
    EXPECT_EQ(changes, 2);

    // back from the dialog to a control outside the panel: not selected
    f.memo->setFocus();
    ASSERT_TRUE(PumpFor([&] { return f.panel->Selected(); }));
    dialog.show();
    dialog.activateWindow();
    search->setFocus();
    ASSERT_TRUE(PumpFor([&] { return search->hasFocus(); }));
    dialog.hide();
    f.window.activateWindow();
    // Coming back to the window can return the focus to the memo first, so the edit is focused
    // explicitly and the wait is for that focus before the flag is read.
    f.outside->setFocus();
    ASSERT_TRUE(PumpFor([&] { return f.outside->hasFocus(); }));
    EXPECT_FALSE(f.panel->Selected());
}

TEST(ViewPanel, ACheckedRadioButtonIsACandidate)
{
    TNestedPanel f;
    f.outer->setCurrentIndex(1);
    f.inner->setCurrentIndex(1);
    // Now checked, the radio button at 0,0 comes before the left edit at 10,30.
    f.radio->setChecked(true);
    EXPECT_EQ(f.panel->GetFocusControl(), f.radio);
    EXPECT_TRUE(IsInputControl(f.radio));
    // Qt refuses to uncheck the checked button of an exclusive group, but this one has no sibling
    // radio buttons, so the call takes effect.
    f.radio->setChecked(false);
    EXPECT_FALSE(IsInputControl(f.radio));
}

TEST(ViewPanel, ControlsOnAnInactivePageInsideThePanelAreNoCandidates)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* panel = new TViewPanel();
    layout->addWidget(panel);
    auto* pages = new TZelPageControl(panel);
    pages->setGeometry(0, 50, 300, 200);
    TZelTabSheet* first = pages->AddTab(u"First"_s);
    TZelTabSheet* second = pages->AddTab(u"Second"_s);
    auto* onFirst = new TZelButton(u"first"_s, first);
    auto* onSecond = new TZelCheckBox(u"second"_s, second);
    // The check box on the second page is placed above the button on the first, so position alone
    // would pick it; the button wins while its page is the current one.
    onSecond->move(0, 0);
    onFirst->move(0, 40);
    window.show();
    EXPECT_EQ(panel->GetFocusControl(), onFirst);
    pages->setCurrentIndex(1);
    EXPECT_EQ(panel->GetFocusControl(), onSecond);
}

TEST(ViewPanel, InnerWidgetsCountAsTheirControlAndShowFiresOnShow)
{
    TZelComboBox combo;
    // Composite controls give the focus to an inner widget. The owner is found from any depth, as
    // with the grid's viewport two levels down, while a widget that belongs to no such control
    // answers itself.
    EXPECT_EQ(OwningControl(combo.lineEdit()), &combo);
    TZelMemo memo;
    EXPECT_EQ(OwningControl(memo.viewport()), &memo);
    QWidget plain;
    EXPECT_EQ(OwningControl(&plain), &plain);
    TZelDBGrid grid;
    EXPECT_EQ(OwningControl(grid.View()), &grid);
    EXPECT_EQ(OwningControl(grid.View()->viewport()), &grid);
    EXPECT_EQ(OwningControl(&grid), &grid);

    QWidget window;
    auto* panel = new TViewPanel(&window);
    int shown = 0;
    struct TSink { int* n; void Shown(QObject*) { ++*n; } } sink {&shown};
    panel->OnShow = TNotifyEvent::Of<&TSink::Shown>(&sink);
    window.show();
    panel->SetVisible(false);
    panel->SetVisible(true);
    panel->SetVisible(true);
    // Showing the window, one hide, one show and a repeated show add up to a single notice.
    EXPECT_EQ(shown, 1);
}

namespace {
// Replaces the panel's own reaction with a counter, without calling the base method.
class TCountingPanel : public TViewPanel
{
public:
    using TViewPanel::TViewPanel;
    int Changes = 0;
    void DisplayChanged() override { ++Changes; }
};
} // namespace

TEST(ViewPanel, ChildSeesTheDisplayChangeWhenItsWindowMovesToAnotherScreen)
{
    // In an ordinary run the variable is unset and there is no second screen to move to, so the
    // test skips itself.
    if (qEnvironmentVariableIsEmpty("ZEL_PANEL_SCREENS_CHILD"))
        GTEST_SKIP() << "runs only as the child of ADisplayChangeReachesThePanel";
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QWidget window;
    auto* panel = new TCountingPanel(&window);
    window.show();
    // The native window handle exists only once the window has been shown, and the screen is
    // changed through it.
    ASSERT_TRUE(window.windowHandle());
    window.windowHandle()->setScreen(QGuiApplication::screens().at(1));
    EXPECT_TRUE(PumpFor([&] { return panel->Changes == 1; }));
}

TEST(ViewPanel, ADisplayChangeReachesThePanel)
{
    QString output;
    // Two screens side by side: b starts at x 800, where a ends. They differ in density, 96
    // against 144 dpi, a scale of 1 against 1.5, so the move is a display change for the panel.
    const QByteArray screens = R"({"screens":[)"
                               R"({"name":"a","x":0,"y":0,"width":800,"height":600,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1},)"
                               R"({"name":"b","x":800,"y":0,"width":800,"height":600,"logicalDpi":144,"logicalBaseDpi":96,"dpr":1}]})";
    // The filter has to match the child test's name and not this one's, or the child would start
    // children of its own.
    EXPECT_TRUE(RunOnScreens(screens, "ZEL_PANEL_SCREENS_CHILD", u"ViewPanel.ChildSees*"_s, output))
        << output.toStdString();
}
