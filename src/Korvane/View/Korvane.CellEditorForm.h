#pragma once
// The base of the cell editor windows: the application font, the placement
// saved under the window's name, a column of command buttons stacked from
// the top, a status bar of text panels measured on sample texts, the drop
// target renewed on each activation, and the opening size (the smaller of a
// scaled base size and nine tenths of the screen). Main thread.

#include "Zel.UI.ViewForm.Vcl.h"

#include <initializer_list>

class QLabel;
class TDragDrop;
class TZelButton;
class TZelStatusBar;

class TCellEditorForm : public TViewForm
{
    Q_OBJECT

public:
    TCellEditorForm(const QString& placementName, bool resizable, QWidget* parent = nullptr);

    TZelStatusBar* StatusBar() const { return FStatusBar; }

protected:
    // A button of the column; a modal result other than 0 closes the window.
    TZelButton* AddButton(const QString& caption, const QString& name, const QString& hint, int modalResult = 0);
    QWidget* ButtonColumn() const { return FButtonColumn; }
    // A text panel as wide as the sample in the window's font.
    QLabel* AddStatusPanel(const QString& sample);
    // The widest optimal width of the buttons plus the horizontal margins.
    int ButtonColumnWidth() const;
    // A control below the buttons (a switch) that the column must fit.
    void SetColumnMinWidest(int value) { FMinWidest = value; }
    // Places the status bar at the bottom (when there is one) and the column
    // at the right of the area above it, its buttons stacked from the top;
    // answers the height above the status bar.
    int LayoutFrame();
    int StatusBarHeight() const;
    void ResizeToBase(int baseWidth, int baseHeight);
    // Drops accepted only while editable, renewed when the window is activated.
    void SetDropTarget(TDragDrop* drop) { FDrop = drop; }
    void SetEditable(bool value);

    void changeEvent(QEvent* event) override;

private:
    QWidget* FButtonColumn = nullptr;
    QList<TZelButton*> FButtons;
    TZelStatusBar* FStatusBar = nullptr;
    TDragDrop* FDrop = nullptr;
    int FMinWidest = 0;
    bool FEditable = true;
};
