#pragma once
// The tree list: ItemIndex (the focused node among its siblings, -1 for
// none; writing selects a top-level node or removes the focus) and, under
// the program's own skins, rounded corners: the window is masked to a
// rounded rectangle and selected cells are drawn as rounded bars, with the
// radius TreeListCornerRadiusHook answers (none until the skins install it:
// radius 0, the plain look). OnSelectionChanged tells of a new selection or
// focused node, OnResize of a new size; Width is writable (in a parent
// aligned to a side, for a list filling it, the parent takes the width that
// gives the list Value). Main thread; owned by its parent.

#include "Zel.System.Classes.h"

#include <QtWidgets/QTreeWidget>

#include <functional>

class TZelTreeList;

extern std::function<int(const TZelTreeList*)> TreeListCornerRadiusHook;

class TZelTreeList : public QTreeWidget
{
    Q_OBJECT
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
    Q_PROPERTY(int Width READ width WRITE SetWidth)

public:
    explicit TZelTreeList(QWidget* parent = nullptr);

    int ItemIndex() const;
    void SetItemIndex(int Value);
    void SetWidth(int Value);
    int CornerRadius() const;
    // Masks the window to the rounded rectangle when 2r fits both ways.
    void UpdateRegion();

    TNotifyEvent OnSelectionChanged;
    TNotifyEvent OnResize;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
};
