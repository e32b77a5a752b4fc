/*
 * Sizes push buttons to their captions and passes a click on as the window's modal result. With
 * FAutoWidth on, a change of caption, flag or font ends in AdjustWidth, and sizeHint reports the
 * same GetOptimalWidth, so a layout and a fixed geometry agree.
 */
#include "Zel.Button.h"

#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetrics>

#include <algorithm>

using namespace Qt::StringLiterals;

TZelButton::TZelButton(QWidget* parent) : QPushButton(parent)
{
    // In a dialog QPushButton is auto-default from the start, and a focused one would then take
    // Enter from the default button.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (FModalResult != 0 && window())
            window()->setProperty("ModalResult", FModalResult);
    });
}

TZelButton::TZelButton(const QString& caption, QWidget* parent) : TZelButton(parent)
{
    setText(caption);
}

void TZelButton::SetCaption(const QString& Value)
{
    setText(Value);
    if (FAutoWidth)
        AdjustWidth();
}

void TZelButton::SetAutoWidth(bool Value)
{
    if (FAutoWidth == Value)
        return;
    FAutoWidth = Value;
    if (FAutoWidth)
        AdjustWidth();
}

void TZelButton::SetCommandButton(bool Value)
{
    if (FCommandButton == Value)
        return;
    FCommandButton = Value;
    if (FAutoWidth)
        AdjustWidth();
}

void TZelButton::AdjustWidth()
{
    setGeometry(x(), y(), GetOptimalWidth(), height());
    updateGeometry();
}

QString TZelButton::MeasuredCaption(const QString& Caption)
{
    QString out;
    // "&Open" measures as "Open", "A&&B" as "A&B" and "Save&" as "Save_".
    for (qsizetype i = 0; i < Caption.size(); ++i) {
        if (Caption[i] != u'&') {
            out += Caption[i];
        } else if (i + 1 < Caption.size()) {
            out += Caption[++i];
        } else {
            out += u'_';
        }
    }
    return out.isEmpty() ? u" "_s : out;
}

// A caption 40 wide with an "R" of 8 gives 40 + 24 + 14 = 78, or 94 with a menu, before the
// command-button minimum applies.
int TZelButton::GetOptimalWidth() const
{
    const QFontMetrics metrics(font());
    const int r = metrics.horizontalAdvance(u'R');
    int width = metrics.horizontalAdvance(MeasuredCaption(text())) + 3 * r + 14;
    if (menu())
        width += 2 * r;
    if (FCommandButton)
        width = std::max(width, UxGuide()->GetCommandButtonWidth());
    return width;
}

QSize TZelButton::sizeHint() const
{
    QSize s = QPushButton::sizeHint();
    if (FAutoWidth)
        s.setWidth(GetOptimalWidth());
    return s;
}

void TZelButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange && FAutoWidth)
        AdjustWidth();
}
