#pragma once
// The grid on which the user deletes rows (and copies and pastes them): the
// data grid with the operations the main window's commands call. The view
// panel recognises it as an input control. Main thread; owned by its parent.

#include "Zel.DBGrid.DX.h"

class TZelDBGrid : public TZelDBGridDX
{
    Q_OBJECT

public:
    explicit TZelDBGrid(QWidget* parent = nullptr);

    // Relayout of every live grid (the display options changed).
    static void RelayoutAll() { TZelDBGridDX::RelayoutAll(); }

    // Deletes the selected rows (bookmarks still valid, in selection order),
    // or the current record when none is selected; only on a dataset that
    // can be modified. A failure midway keeps the rows deleted before it.
    void DeleteSelectedRows();
    // Asks "Delete record?" or "Delete the %d selected records?" (Yes, No).
    void PromptDeleteSelectedRows();
};
