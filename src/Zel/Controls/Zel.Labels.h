#pragma once
// The text label of every dialog built in code: transparent, with the
// platform's horizontal alignment and vertical layout; OnResize is a named
// event. Main thread; owned by its parent.

#include "Zel.System.Classes.h"

#include <QtWidgets/QLabel>

enum TTextLayout { tlTop, tlCenter, tlBottom };

class TZelLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)

public:
    explicit TZelLabel(QWidget* parent = nullptr);
    TZelLabel(const QString& caption, QWidget* parent = nullptr);

    // Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter.
    Qt::Alignment Alignment() const { return alignment() & Qt::AlignHorizontal_Mask; }
    void SetAlignment(Qt::Alignment Value);
    TTextLayout Layout() const;
    // A value outside the three is ignored.
    void SetLayout(int Value);

    TNotifyEvent OnResize;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
