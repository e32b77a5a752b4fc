#pragma once
// The splitter between aligned controls: aligned to a side itself, it
// resizes the control aligned to the same side just before it (nearer the
// edge) when dragged. Align takes top, bottom, left and right (other values
// are ignored); ResizeStyle rsUpdate resizes while dragging, rsNone on
// release. Main thread; owned by its parent.

#include "Zel.Controls.h"

#include <QtWidgets/QWidget>

enum TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };

class TZelSplitter : public QWidget
{
    Q_OBJECT

public:
    explicit TZelSplitter(QWidget* parent = nullptr);

    TAlign Align() const { return ControlAlign(this); }
    void SetAlign(TAlign Value);
    TResizeStyle ResizeStyle() const { return FLive ? rsUpdate : rsNone; }
    void SetResizeStyle(TResizeStyle Value) { FLive = Value == rsUpdate; }
    // The control this splitter resizes, or nullptr.
    QWidget* ResizedControl() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ResizeBy(int delta);

    bool FLive = true;
    QPoint FPressPos;
    int FPressSize = -1;
};
