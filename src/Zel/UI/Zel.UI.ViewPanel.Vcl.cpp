/*
 * Ties a panel's Selected state to the keyboard focus and brings the focus into the panel when it
 * is selected from code. Focus changes of the whole application reach FocusChanged, which calls
 * SetSelected; SetSelected may move the focus itself and so be called again, which its first test
 * ends. The free functions decide which widgets count as input controls and map Qt's inner widgets
 * to the control around them. Apart from that, WatchScreen follows the window's screen and passes
 * its changes to DisplayChanged.
 */
#include "Zel.UI.ViewPanel.Vcl.h"

#include "Zel.Binding.Events.h"
#include "Zel.Button.h"
#include "Zel.Controls.h"
#include "Zel.CheckBox.h"
#include "Zel.ComboBox.h"
#include "Zel.DBGrid.h"
#include "Zel.Edit.h"
#include "Zel.Memo.h"
#include "Zel.PageControl.h"
#include "Zel.RadioButton.h"
#include "Zel.SpinEdit.h"
#include "Zel.ToggleSwitch.h"

#include <Qsci/qsciscintilla.h>

#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>

#include <algorithm>

namespace {

bool CanFocus(const QWidget* w)
{
    // Visibility is measured up to the window, so the answer is the same before the window itself
    // is shown.
    return w->isEnabled() && w->isVisibleTo(w->window()) && w->focusPolicy() != Qt::NoFocus;
}

void CollectCandidates(QWidget* parent, std::vector<QWidget*>& out)
{
    // Only the current page is searched. The page is tested here because this branch skips the
    // loop below, which tests children.
    if (auto* pages = qobject_cast<TZelPageControl*>(parent); pages && pages->currentWidget()) {
        QWidget* page = pages->currentWidget();
        if (IsInputControl(page) && CanFocus(page))
            out.push_back(page);
        CollectCandidates(page, out);
        return;
    }
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A child that is a window of its own has its own focus, and GetFocusControl's mapTo needs
        // every candidate to lie inside the panel's window.
        if (child->isWindow())
            continue;
        if (IsInputControl(child) && CanFocus(child))
            out.push_back(child);
        CollectCandidates(child, out);
    }
}

} // namespace

bool IsInputControl(const QWidget* Control)
{
    if (!Control)
        return false;
    // A radio group thus offers its checked button as the place for the focus, and none if nothing
    // is checked.
    if (auto* radio = qobject_cast<const TZelRadioButton*>(Control))
        return radio->isChecked();
    return qobject_cast<const TZelEdit*>(Control) || qobject_cast<const QsciScintilla*>(Control)
           || qobject_cast<const TZelComboBox*>(Control) || qobject_cast<const TZelCheckBox*>(Control)
           || qobject_cast<const TZelToggleSwitch*>(Control) || qobject_cast<const TZelMemo*>(Control)
           || qobject_cast<const TZelSpinEdit*>(Control) || qobject_cast<const TZelButton*>(Control)
           || qobject_cast<const TZelDBGrid*>(Control);
}

QWidget* OwningControl(QWidget* Inner)
{
    QWidget* parent = Inner ? Inner->parentWidget() : nullptr;
    if (!parent)
        return Inner;
    // A grid is focused through its table view, the view's viewport, a cell
    // editor or a filter edit: each is the grid.
    for (QWidget* w = parent; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (auto* grid = qobject_cast<TZelDBGrid*>(w))
            return grid;
    // Reached only outside a grid, so a combo box serving as a cell editor has already been
    // answered as the grid. From here on only the direct parent counts.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(parent); area && area->viewport() == Inner)
        return area;
    if (qobject_cast<QComboBox*>(parent) || qobject_cast<QAbstractSpinBox*>(parent))
        return parent;
    return Inner;
}

TViewPanel::TViewPanel(QWidget* parent) : TZelPanel(parent)
{
    setAutoFillBackground(false);
    connect(qApp, &QApplication::focusChanged, this, &TViewPanel::FocusChanged);
}

TViewPanel::~TViewPanel()
{
    // The children are deleted after this destructor, and a focused one hands
    // the focus on then: the handler must not meet a half-destroyed panel.
    disconnect(qApp, &QApplication::focusChanged, this, &TViewPanel::FocusChanged);
}

void TViewPanel::FocusChanged(QWidget*, QWidget* Now)
{
    // The active control of the panel's own window decides, as a form's does:
    // focus going to a dialog, a pop-up or another program leaves that
    // control where it was, so the panel stays selected; where the focus
    // lands on coming back decides again.
    if (!Now || Now->window() != window())
        return;
    SetSelected(isAncestorOf(Now));
}

void TViewPanel::SetSelected(bool Value)
{
    if (FSelected == Value)
        return;
    // Stored before the focus moves: the focus change below calls SetSelected(true) again, and
    // that call must find nothing to do.
    FSelected = Value;
    auto fire = [this] {
        if (OnSelectedChange)
            OnSelectedChange(this);
    };
    if (!Value) {
        fire();
        return;
    }
    QWidget* focused = FormActiveControl(this);
    QWidget* active = focused ? OwningControl(focused) : nullptr;
    // The user may have clicked straight into a field; moving on to the top-left control would
    // take the focus away from it.
    if (active && IsInputControl(active) && isAncestorOf(active)) {
        fire();
        return;
    }
    // Must come before the focus search: while a page around the panel is hidden, its controls
    // fail CanFocus and GetFocusControl finds none. The walk goes outwards, so nested page
    // controls are all switched.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* page = qobject_cast<TZelTabSheet*>(w))
            if (TZelPageControl* pages = page->PageControl())
                pages->SetActivePage(page);
    // Checked again because GetFocusControl is virtual and an override may answer any widget.
    if (QWidget* control = GetFocusControl(); control && CanFocus(control))
        SetFormActiveControl(control);
    fire();
}

void TViewPanel::SetVisible(bool Value)
{
    // isVisible() depends on the parents, isHidden() on this panel alone. Under a hidden parent,
    // SetVisible(false) finds isVisible() already false, but must still hide the panel, or it
    // would appear along with the parent.
    if (isVisible() == Value && isHidden() != Value)
        return;
    setVisible(Value);
    if (Value)
        DoOnShow();
}

QWidget* TViewPanel::GetFocusControl() const
{
    std::vector<QWidget*> candidates;
    CollectCandidates(const_cast<TViewPanel*>(this), candidates);
    auto absolute = [this](const QWidget* w) { return w->mapTo(window(), QPoint(0, 0)); };
    // Tops are compared exactly, with no tolerance for a row: a control at x 200, y 10 comes
    // before one at x 5, y 12. Controls at the same point keep the order they were collected in.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const QWidget* a, const QWidget* b) {
        const QPoint pa = absolute(a), pb = absolute(b);
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return candidates.empty() ? nullptr : candidates.front();
}

void TViewPanel::DoOnShow()
{
    if (OnShow)
        OnShow(this);
}

void TViewPanel::showEvent(QShowEvent* event)
{
    TZelPanel::showEvent(event);
    WatchScreen();
}

void TViewPanel::ScreenChanged()
{
    WatchScreen();
    DisplayChanged();
}

void TViewPanel::WatchScreen()
{
    QWindow* window = this->window()->windowHandle();
    if (!window)
        return;
    // Runs at each show, so the connection must be unique. Qt can check that for a member function
    // but not for a lambda; the lambdas below rely on the FScreen test instead.
    connect(window, &QWindow::screenChanged, this, &TViewPanel::ScreenChanged, Qt::UniqueConnection);
    if (FScreen == window->screen())
        return;
    // Drops both of the old screen's connections, so a screen the panel has left no longer
    // triggers DisplayChanged.
    if (FScreen)
        disconnect(FScreen, nullptr, this, nullptr);
    FScreen = window->screen();
    if (FScreen) {
        connect(FScreen, &QScreen::geometryChanged, this, [this] { DisplayChanged(); });
        connect(FScreen, &QScreen::logicalDotsPerInchChanged, this, [this] { DisplayChanged(); });
    }
}

ZEL_REGISTER_EVENTS(TViewPanel, ZEL_EVENT(TViewPanel, OnSelectedChange), ZEL_EVENT(TViewPanel, OnShow))
