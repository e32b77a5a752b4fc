/*
 * Shows FFullText shortened to the current width, cutting anew from the whole text on each resize
 * so that widening brings characters back.
 */
#include "Zel.ElidedLabel.h"

#include <QtGui/QFontMetrics>

void TZelElidedLabel::SetFullText(const QString& Text)
{
    FFullText = Text;
    Elide();
}

QSize TZelElidedLabel::minimumSizeHint() const
{
    return {0, TZelLabel::minimumSizeHint().height()};
}

void TZelElidedLabel::resizeEvent(QResizeEvent* event)
{
    TZelLabel::resizeEvent(event);
    Elide();
}

void TZelElidedLabel::Elide()
{
    setText(fontMetrics().elidedText(FFullText, Qt::ElideRight, width()));
}
