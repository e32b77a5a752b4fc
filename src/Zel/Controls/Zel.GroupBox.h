#pragma once
// The group box: its children aligned by the alignment layout, AutoSize
// (as tall and wide as its aligned content) and the named event OnResize.
// Main thread; owned by its parent.

#include "Zel.System.Classes.h"

#include <QtWidgets/QGroupBox>

class TZelGroupBox : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ title WRITE setTitle)

public:
    explicit TZelGroupBox(QWidget* parent = nullptr);
    bool AutoSize() const;
    void SetAutoSize(bool Value);

    TNotifyEvent OnResize;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
};
