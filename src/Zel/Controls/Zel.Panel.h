#pragma once
// The panel: a container that paints nothing of its own, so its parent's
// background shows through, and lays its aligned children out with the
// alignment layout. Main thread; owned by its parent.

#include <QtWidgets/QWidget>

class TZelPanel : public QWidget
{
    Q_OBJECT

public:
    explicit TZelPanel(QWidget* parent = nullptr);
};
