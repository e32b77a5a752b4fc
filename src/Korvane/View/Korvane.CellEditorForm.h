#pragma once
// The base of the cell editor windows: the application font, the placement
// saved under the window's name, a column of command buttons stacked from
// the top, a status bar of text panels measured on sample texts, the drop
// target renewed on each activation, and the opening size (the smaller of a
// scaled base size and nine tenths of the screen). Main thread.

#include "Zel.UI.ViewForm.Vcl.h"

#include <functional>

class QLabel;
class QTimer;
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
    // The text editors' Load, Save, Clear, OK and Cancel, in that order;
    // OK closes with okModalResult (0: its click decides).
    struct TTextButtons
    {
        TZelButton* Load;
        TZelButton* Save;
        TZelButton* Clear;
        TZelButton* OK;
        TZelButton* Cancel;
    };
    TTextButtons AddTextButtons(int okModalResult);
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
    // The area left of the button column above mainHeight, inside the
    // dialog margins (none on the right: the column has its own).
    QRect EditArea(int mainHeight) const;
    void ResizeToBase(int baseWidth, int baseHeight);
    // The modified, caret, field-name and size panels, the last as wide as
    // sizeSample; the caret panel is refreshed every 30 ms by UpdateCaret.
    void AddEditorStatus(const QString& sizeSample);
    virtual void UpdateCaret() {}
    // One file dropped on the target while editable is handed to loadFile;
    // other drops are ignored, unless firstOfMany: then the first of any
    // number of files. Drops are renewed when the window is activated.
    void AddFileDrop(QWidget* target, std::function<void(const QString&)> loadFile, bool firstOfMany = false);
    void SetEditable(bool value);

    QLabel* FStatusPanelModified = nullptr;
    QLabel* FStatusPanelCursor = nullptr;
    QLabel* FStatusPanelFieldName = nullptr;
    QLabel* FStatusPanelSize = nullptr;

    // Places the window's own controls; run on every resize once built.
    virtual void Layout() {}

    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* FButtonColumn = nullptr;
    QList<TZelButton*> FButtons;
    TZelStatusBar* FStatusBar = nullptr;
    TDragDrop* FDrop = nullptr;
    QTimer* FCursorTimer = nullptr;
    int FMinWidest = 0;
    bool FEditable = true;
};
