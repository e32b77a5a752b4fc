#pragma once
// The view panel: hosts a document view inside a tab of the main window.
// Selected follows the keyboard focus (QApplication::focusChanged); setting
// it brings the panel's tabs to the front and focuses its top-left input
// control unless the focus is already on one inside it. DisplayChanged runs
// when the panel's screen, its geometry or its logical dpi change. Main
// thread; owned by its parent.

#include "Zel.Panel.h"
#include "Zel.System.Classes.h"

#include <QtCore/QPointer>

class QScreen;

// Whether the control counts as an input control: editors, the code
// editor, combo boxes, check boxes, toggle switches, memos, spin edits,
// buttons, data grids, and a radio button only while it is checked.
bool IsInputControl(const QWidget* Control);
// The control a focused inner widget belongs to: a combo box's or spin
// edit's line edit and a scroll area's viewport count as that control, and
// every widget inside a data grid (its table view, cell editors, filter
// edits) as the grid.
QWidget* OwningControl(QWidget* Inner);

class TViewPanel : public TZelPanel
{
    Q_OBJECT
    Q_PROPERTY(bool Selected READ Selected WRITE SetSelected)
    Q_PROPERTY(bool Visible READ isVisible WRITE SetVisible)

public:
    explicit TViewPanel(QWidget* parent = nullptr);
    ~TViewPanel() override;

    bool Selected() const { return FSelected; }
    virtual void SetSelected(bool Value);
    void SetVisible(bool Value);
    // The input control that can take the focus with the smallest absolute
    // top, then left; controls on inactive pages are no candidates.
    virtual QWidget* GetFocusControl() const;
    virtual void DisplayChanged() {}

    TNotifyEvent OnSelectedChange;
    TNotifyEvent OnShow;

protected:
    virtual void DoOnShow();
    void showEvent(QShowEvent* event) override;

private:
    void FocusChanged(QWidget* Old, QWidget* Now);
    void WatchScreen();
    void ScreenChanged();

    bool FSelected = false;
    QPointer<QScreen> FScreen;
};
