/*
 * Draws a two-state switch on top of QAbstractButton, which supplies the checked state, keyboard
 * handling and click signal. Geometry starts from the font's text height: the switch size follows
 * from it, TrackRect places that size by alignment, and paintEvent derives the thumb from the
 * track. Colours are read from the root skin painter at each call, with system colours as
 * fallback, so nothing is cached between paints. NaturalWidth and paintEvent use the same offset
 * and gap constants and have to stay in step, or the caption no longer fits.
 */
#include "Zel.ToggleSwitch.h"

#include "Zel.Binding.Events.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Types.h"
#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.SkinPainters.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QStyleOptionFocusRect>
#include <QtWidgets/QStylePainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr TColor SwitchOnColor = 0xE48435;   // red 53, green 132, blue 228
constexpr TColor White = 0xFFFFFF;
constexpr int ContentOffset = 2;             // each side, at 100 %
constexpr int TextGap = 5;                   // between switch and caption, at 100 %

TColor ControlColor()
{
    const ISkinPainterRef painter = RootSkinPainter();
    return ColorToRGB(painter ? painter->DefaultControlColor() : clBtnFace);
}

TColor ContentTextColor()
{
    const ISkinPainterRef painter = RootSkinPainter();
    return ColorToRGB(painter ? painter->DefaultContentTextColor() : clWindowText);
}

} // namespace

TColor BlendPercent(TColor A, TColor B, int Percent)
{
    TColor out = 0;
    for (int shift : {0, 8, 16}) {
        // The two products are rounded separately, so their sum can pass the channel's range: 255
        // with 255 at 50 % gives 128 + 128 = 256. Without the cap that extra bit would spill into
        // the next channel through the OR.
        const int a = (A >> shift) & 0xFF, b = (B >> shift) & 0xFF;
        out |= std::min(255, MulDiv(a, Percent, 100) + MulDiv(b, 100 - Percent, 100)) << shift;
    }
    return out;
}

TZelToggleSwitch::TZelToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    // clicked is not emitted by setChecked, so setting the state from code leaves OnClick silent;
    // when it does run, isChecked already gives the new state.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (OnClick)
            OnClick(this);
    });
}

QSize TZelToggleSwitch::SwitchSize(const QFont& Font)
{
    const int h = QFontMetrics(Font).height();
    // A text height of 16 gives 144 / 5 = 28.8, so a 29 x 16 switch.
    return {MulDiv(h, 9, 5), h};
}

QSize TZelToggleSwitch::CellSwitchSize(const QFont& Font, int CellHeight)
{
    const int h = std::min(QFontMetrics(Font).height(), CellHeight);
    return {MulDiv(h, 9, 5), h};
}

int TZelToggleSwitch::NaturalWidth() const
{
    // With caCenter paintEvent draws no caption, so there is no width to add up here; sizeHint
    // tests for that case before calling.
    if (FAlignment == caCenter)
        throw ERangeError();
    int width = 2 * ScaleByDpi(ContentOffset) + SwitchSize(font()).width();
    if (!text().isEmpty())
        width += ScaleByDpi(TextGap) + QFontMetrics(font()).horizontalAdvance(text());
    return width;
}

void TZelToggleSwitch::SetAlignment(TZelCaptionAlignment Value)
{
    if (FAlignment == Value)
        return;
    FAlignment = Value;
    // The caption counts towards sizeHint only when the switch is not centred, so layouts have to
    // ask for the size again.
    updateGeometry();
    update();
}

void TZelToggleSwitch::SetUndetermined(bool Value)
{
    if (FUndetermined == Value)
        return;
    FUndetermined = Value;
    // Neither the size nor the checked state depends on this flag, so a repaint is enough.
    update();
}

TColor TZelToggleSwitch::TrackColor(bool On, bool Enabled)
{
    // The off colour is 70 % control colour and 30 % text colour; disabling then keeps 45 % of
    // either state's colour and fades the rest into the control colour.
    TColor c = On ? SwitchOnColor : BlendPercent(ControlColor(), ContentTextColor(), 70);
    return Enabled ? c : BlendPercent(c, ControlColor(), 45);
}

TColor TZelToggleSwitch::ThumbColor(bool Enabled)
{
    return Enabled ? White : BlendPercent(White, ControlColor(), 45);
}

int TZelToggleSwitch::ThumbMargin(int TrackHeight)
{
    // Height 25 gives 2.5 and so 2, height 35 gives 3.5 and so 4; the floor of 1 keeps a rim of
    // track around the thumb on very small switches.
    return std::max(1, int(std::nearbyint(TrackHeight / 10.0)));   // halves to even
}

QSize TZelToggleSwitch::sizeHint() const
{
    const int width = FAlignment == caCenter ? 2 * ScaleByDpi(ContentOffset) + SwitchSize(font()).width()
                                             : NaturalWidth();
    return {width, std::max(SwitchSize(font()).height(), QFontMetrics(font()).height())};
}

QRect TZelToggleSwitch::TrackRect() const
{
    const QSize s = SwitchSize(font());
    const int offset = ScaleByDpi(ContentOffset);
    const int top = (height() - s.height()) / 2;
    switch (FAlignment) {
    case caLeftJustify:
        return {width() - offset - s.width(), top, s.width(), s.height()};
    case caCenter:
        return {(width() - s.width()) / 2, top, s.width(), s.height()};
    default:
        return {offset, top, s.width(), s.height()};
    }
}

void TZelToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect track = TrackRect();
    const bool on = isChecked();
    const bool enabled = isEnabled();

    if (FAlignment != caCenter && !text().isEmpty()) {
        const int gap = ScaleByDpi(TextGap);
        // QRect::right() is the last pixel inside the track, hence the + 1 before the gap. The
        // right-hand rectangle runs past the widget's edge, where painting is clipped.
        QRect textRect = FAlignment == caLeftJustify ? QRect(0, 0, track.left() - gap, height())
                                                      : QRect(track.right() + 1 + gap, 0, width(), height());
        p.setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    }

    // The undetermined state takes the off colour even when the button is checked.
    const TColor trackColor = TrackColor(on && !FUndetermined, enabled);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(track), track.height() / 2.0, track.height() / 2.0);
    p.setPen(ColorToQColor(trackColor));
    p.setBrush(ColorToQColor(trackColor));
    p.drawPath(pill);

    const int m = ThumbMargin(track.height());
    const int d = track.height() - 2 * m;
    // For a 29 x 16 track the margin is 2 and the diameter 12, so the thumb starts 2 pixels from
    // the track's left when off, 15 when on and 8 when undetermined.
    const int x = FUndetermined ? track.left() + (track.width() - d) / 2
                  : on          ? track.left() + track.width() - m - d
                                : track.left() + m;
    const TColor thumb = ThumbColor(enabled);
    p.setPen(QPen(ColorToQColor(BlendPercent(thumb, trackColor, 80)), 1));
    p.setBrush(ColorToQColor(thumb));
    p.drawEllipse(QRectF(x, track.top() + m, d, d));

    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

ZEL_REGISTER_EVENTS(TZelToggleSwitch, ZEL_EVENT(TZelToggleSwitch, OnClick))
