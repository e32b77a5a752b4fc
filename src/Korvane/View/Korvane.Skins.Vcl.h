#pragma once
// The widget side of the program's skins: a palette and a style over Fusion
// for each own skin, drawing buttons, check boxes, group boxes, scroll bars,
// progress bars and menu highlights with rounded corners from the skin's
// 25-entry table; the painter of any look name for the previews; and the
// radius hooks of the rounded tabs and tree lists. Main thread.

#include "Korvane.Skins.h"

#include <QtGui/QPalette>
#include <QtWidgets/QProxyStyle>

class QPainter;
class QStyleOptionSlider;

// The colours of an own skin as a palette.
QPalette SkinPalette(const TOurSkinPainter& Painter);

// The rounded parts of an own skin over Fusion. Headers stay square.
class TOurSkinStyle : public QProxyStyle
{
    Q_OBJECT

public:
    explicit TOurSkinStyle(ISkinPainterRef Painter);
    const TOurSkinPainter& Painter() const { return *FOwn; }
    // Another own skin: the caller sets its palette, which repaints.
    void SetPainter(ISkinPainterRef Painter);
    // The skin's name; the program asks for its style by it.
    QString SkinName() const { return FOwn->SkinName(); }

    void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                       const QWidget* Widget = nullptr) const override;
    void drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget = nullptr) const override;
    void drawComplexControl(ComplexControl Control, const QStyleOptionComplex* Option, QPainter* Painter,
                            const QWidget* Widget = nullptr) const override;
    int pixelMetric(PixelMetric Metric, const QStyleOption* Option = nullptr,
                    const QWidget* Widget = nullptr) const override;
    void polish(QPalette& Palette) override;

private:
    void DrawButton(QPainter* Painter, const QStyleOption* Option, QRect R, int PushOut) const;
    void DrawScrollBar(const QStyleOptionSlider* Option, QPainter* Painter, const QWidget* Widget) const;
    QColor Entry(int Index, const QColor& Fallback = QColor()) const;

    ISkinPainterRef FPainter;
    TOurSkinPainter* FOwn;
};

// The button state of an option: 0 default, 1 normal, 2 hot, 3 pressed, 4 disabled.
int SkinButtonState(const QStyleOption* Option);

// The painter of a look name: none for an empty name; an own skin (with its
// corrections applied first); else a painter over the platform's palette
// named as asked, so the built-in looks and unknown names paint plainly.
ISkinPainterRef GetSkinPainter(const QString& Name);

// The application's style and palette for the look in force: an own skin's,
// else plain Fusion with its standard palette. Nothing when unchanged.
void ApplySkinStyle(const QString& SkinName);
