#pragma once
// The data grid's class as the framework knows it: a table view that the
// data grid builds on, recognised by the view panel as an input control.
// The unit installs the grid re-layout of the display options
// (SetGridRelayout): every live grid lays its rows out again. Main thread;
// owned by its parent.

#include <QtWidgets/QTableView>

class TZelDBGrid : public QTableView
{
    Q_OBJECT
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)

public:
    explicit TZelDBGrid(QWidget* parent = nullptr);

    bool ReadOnly() const { return editTriggers() == NoEditTriggers; }
    void SetReadOnly(bool Value);
    // Lays the rows out again (cell texts and heights follow the options).
    virtual void Relayout();
    // Relayout of every live grid.
    static void RelayoutAll();
    int RelayoutCount() const { return FRelayouts; }

private:
    int FRelayouts = 0;
};
