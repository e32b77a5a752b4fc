#pragma once
// A one-line label that cuts a text too wide for it with an ellipsis and
// asks for no width of its own, so a status or summary line never widens
// its window.

#include "Zel.Labels.h"

class TZelElidedLabel : public TZelLabel
{
    Q_OBJECT

public:
    using TZelLabel::TZelLabel;
    void SetFullText(const QString& Text);
    const QString& FullText() const { return FFullText; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();
    QString FFullText;
};
