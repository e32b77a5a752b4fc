#pragma once
// The program's scroll bar, a plain QScrollBar under its own class name so
// that styles and skins can address it. Main thread; owned by its parent.

#include <QtWidgets/QScrollBar>

class TZelScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit TZelScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);
};
