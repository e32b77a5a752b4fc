#pragma once
// The list box: ItemIndex (-1 for none) and the named event OnResize.
// Main thread; owned by its parent.

#include "Zel.System.Classes.h"

#include <QtWidgets/QListWidget>

class TZelListBox : public QListWidget
{
    Q_OBJECT
    Q_PROPERTY(int ItemIndex READ currentRow WRITE setCurrentRow)

public:
    explicit TZelListBox(QWidget* parent = nullptr);

    TNotifyEvent OnResize;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
