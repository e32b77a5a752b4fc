/*
 * Draws two compared texts side by side with line numbers, change markers, inline highlights and a
 * map of all differences, and implements the scroll bar used for it. The view owns the comparison
 * that supplies the rows; Recompare runs it, lays out the panes and sets the scroll ranges, and
 * the paint methods then walk down from the top row, which is stored only as the vertical bar's
 * position. LayoutControls has to run before UpdateScrollRanges, because the ranges depend on the
 * pane sizes and, under word wrap, on the cached line count of each row. Keys, mouse and wheel
 * change the focused row or a bar's position, and a bar's OnChange repaints the view.
 */
#include "Zel.TextCompare.Vcl.View.h"

#include "Zel.System.Types.h"
#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.Tools.Vcl.h"

#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPolygon>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

using namespace Qt::StringLiterals;

// --- palette -----------------------------------------------------------------

int ColorBrightness(TColor Color)
{
    // A weighted mean from 0 to 255, the weights adding up to 1000: RGB(224, 32, 32) gives 89408 /
    // 1000 = 89.
    const TColor c = ColorToRGB(Color);
    return (GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114) / 1000;
}

TColor MixColors(TColor Color1, TColor Color2, int Percent)
{
    // Percent is the share of Color2: 0 gives Color1, 100 gives Color2. Each channel is cut to a
    // whole number, so 255 and 31 at 8 percent give 23708 / 100 = 237.
    const TColor a = ColorToRGB(Color1);
    const TColor b = ColorToRGB(Color2);
    auto mix = [Percent](int x, int y) { return (x * (100 - Percent) + y * Percent) / 100; };
    return RGBColor(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
                    mix(GetBValue(a), GetBValue(b)));
}

TDiffPalette TDiffPalette::From(TColor ABack, TColor AText)
{
    // Everything is derived from the two colours given, so any background gets a matching set. A
    // dark background takes a larger share of the tint. On white the deleted-line colour is 14
    // percent red, RGB(250, 223, 223), and the inline one 34 percent, so changed characters stand
    // out from their line.
    const bool dark = ColorBrightness(ABack) < 128;
    const int b = dark ? 26 : 14;
    const int i = dark ? 50 : 34;
    constexpr TColor red = RGBColor(224, 32, 32);
    constexpr TColor green = RGBColor(48, 176, 48);
    constexpr TColor blue = RGBColor(32, 138, 224);
    TDiffPalette p;
    p.Back = ABack;
    p.Text = AText;
    p.Gutter = MixColors(ABack, AText, 8);
    p.GutterText = MixColors(ABack, AText, 45);
    p.GutterActive = AText;
    p.HeaderText = AText;
    p.Header = MixColors(ABack, AText, 12);
    p.Divider = MixColors(ABack, AText, 25);
    p.Filler = MixColors(ABack, AText, 10);
    // Copied from Filler, which therefore has to be set first.
    p.MapBack = p.Filler;
    p.DeleteBack = MixColors(ABack, red, b);
    p.DeleteInline = MixColors(ABack, red, i);
    p.InsertBack = MixColors(ABack, green, b);
    p.InsertInline = MixColors(ABack, green, i);
    p.ModifyBack = MixColors(ABack, blue, b);
    p.ModifyInline = MixColors(ABack, blue, i);
    p.InlineText = dark ? clWhite : clBlack;
    p.CurrentRow = MixColors(ABack, AText, 85);
    p.MapViewport = MixColors(ABack, AText, 35);
    p.ScrollBack = MixColors(ABack, AText, 6);
    p.ScrollThumb = MixColors(ABack, AText, 22);
    p.ScrollThumbHot = MixColors(ABack, AText, 34);
    p.ScrollArrow = MixColors(ABack, AText, 55);
    return p;
}

TDiffPalette TDiffPalette::Light()
{
    return From(RGBColor(255, 255, 255), RGBColor(31, 31, 31));
}

TDiffPalette TDiffPalette::Dark()
{
    return From(RGBColor(30, 30, 30), RGBColor(220, 220, 220));
}

TColor TDiffPalette::ColorOf(TDiffLineKind Kind) const
{
    switch (Kind) {
    case dlkModify: return ModifyBack;
    case dlkDelete: return DeleteBack;
    case dlkInsert: return InsertBack;
    case dlkEqual: break;
    }
    return Back;
}

TColor TDiffPalette::InlineColorOf(TDiffLineKind Kind) const
{
    switch (Kind) {
    case dlkModify: return ModifyInline;
    case dlkDelete: return DeleteInline;
    case dlkInsert: return InsertInline;
    case dlkEqual: break;
    }
    return Back;
}

namespace {

QColor Q(TColor c)
{
    return ColorToQColor(ColorToRGB(c));
}

// Pixels: LayoutControls takes MapWidth off the right of the body and leaves PaneGap between the
// two panes for the divider.
constexpr int MapWidth = 14;
constexpr int PaneGap = 10;

} // namespace

// --- scroll bar --------------------------------------------------------------

TDiffScrollBar::TDiffScrollBar(QWidget* parent)
    : QWidget(parent),
      FBack(ColorToRGB(clBtnFace)),
      FThumb(ColorToRGB(SystemColor(COLOR_BTNSHADOW))),
      FThumbHot(ColorToRGB(SystemColor(COLOR_BTNTEXT))),
      FArrow(ColorToRGB(SystemColor(COLOR_BTNTEXT)))
{
    // With this attribute Qt does not clear the background, so paintEvent has to fill the whole
    // bar, even a disabled one. Having no focus policy leaves the keyboard with the view, and
    // mouse tracking delivers the moves without a pressed button that the hover colour needs.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    FRepeater = new QTimer(this);
    connect(FRepeater, &QTimer::timeout, this, &TDiffScrollBar::RepeatTick);
}

TDiffScrollBar::~TDiffScrollBar()
{
    FRepeater->stop();
}

void TDiffScrollBar::SetKind(Qt::Orientation Value)
{
    if (FKind == Value)
        return;
    FKind = Value;
    update();
}

void TDiffScrollBar::Reclamp()
{
    // Run after each change of a limit. A position that is now out of range goes through
    // SetPosition, which repaints and calls OnChange; otherwise a repaint is enough, since the
    // thumb's size or place may differ.
    const int top = LargestPosition();
    if (FPosition > top)
        SetPosition(top);
    else if (FPosition < FMin)
        SetPosition(FMin);
    else
        update();
}

void TDiffScrollBar::SetMin(int Value)
{
    FMin = Value;
    Reclamp();
}

void TDiffScrollBar::SetMax(int Value)
{
    FMax = Value;
    Reclamp();
}

void TDiffScrollBar::SetPageSize(int Value)
{
    FPageSize = std::max(0, Value);
    Reclamp();
}

void TDiffScrollBar::SetPosition(int Value)
{
    // The value is clamped before the comparison, so pushing against an end changes nothing and
    // OnChange is called only for a real move.
    const int v = std::clamp(Value, FMin, std::max(FMin, LargestPosition()));
    if (v == FPosition)
        return;
    FPosition = v;
    update();
    if (OnChange)
        OnChange(this);
}

void TDiffScrollBar::SetColors(TColor ABack, TColor AThumb, TColor AThumbHot, TColor AArrow)
{
    if (ABack == FBack && AThumb == FThumb && AThumbHot == FThumbHot && AArrow == FArrow)
        return;
    FBack = ABack;
    FThumb = AThumb;
    FThumbHot = AThumbHot;
    FArrow = AArrow;
    update();
}

int TDiffScrollBar::Length() const
{
    return FKind == Qt::Vertical ? height() : width();
}

int TDiffScrollBar::Along(const QPoint& Pos) const
{
    return FKind == Qt::Vertical ? Pos.y() : Pos.x();
}

int TDiffScrollBar::ArrowSize() const
{
    // A third of the length, at most 16; below 6 the arrows are left out and the track takes the
    // whole bar. A length of 30 gives arrows of 10, a length of 15 gives none.
    const int a = std::min(Length() / 3, 16);
    return a < 6 ? 0 : a;
}

int TDiffScrollBar::TrackLength() const
{
    return std::max(0, Length() - 2 * ArrowSize());
}

int TDiffScrollBar::LargestPosition() const
{
    // The last page ends at FMax, so it starts a page earlier: minimum 0, maximum 99 and page 10
    // give 90. Without a page size the position can go up to FMax itself.
    return FPageSize > 0 ? std::max(FMin, FMax - FPageSize + 1) : std::max(FMin, FMax);
}

int TDiffScrollBar::ThumbSize() const
{
    // The thumb's share of the track is the page's share of the whole span. With positions 0 to 90
    // and page 10 the span is 100, so a track of 300 gets a thumb of 30. It is kept at 20 pixels
    // or more where the track has room, and fills the track when there is no page size.
    const int track = TrackLength();
    const int span = LargestPosition() - FMin + FPageSize;
    if (FPageSize > 0 && span > 0) {
        int t = MulDiv(track, FPageSize, span);
        t = std::max(t, std::min(track, 20));
        return std::min(t, track);
    }
    return track;
}

int TDiffScrollBar::ThumbOffset() const
{
    // The position scaled to the space the thumb leaves free: track 300, thumb 30 and range 90 put
    // position 30 at 270 * 30 / 90 = 90. The test also keeps a zero range out of the division.
    const int free = TrackLength() - ThumbSize();
    const int range = LargestPosition() - FMin;
    if (free < 1 || range < 1)
        return 0;
    return MulDiv(free, FPosition - FMin, range);
}

QRect TDiffScrollBar::PartRect(TPart Part) const
{
    // The parts follow one another along the bar without overlapping: first arrow, page area,
    // thumb, page area, second arrow. With arrows of 16, a track of 300 and a thumb of 30 at
    // offset 90, the thumb covers 106 to 135 and the second page area 136 to 315. A part without
    // length gives an empty rectangle, which contains no point, so HitTest passes over it.
    // Painting and hit testing both measure here and so agree.
    const int arrow = ArrowSize();
    const int len = Length();
    int from = 0, size = 0;
    switch (Part) {
    case spNone:
        return QRect();
    case spLineUp:
        from = 0;
        size = arrow;
        break;
    case spLineDown:
        from = len - arrow;
        size = arrow;
        break;
    case spThumb:
        from = arrow + ThumbOffset();
        size = ThumbSize();
        break;
    case spPageUp:
        from = arrow;
        size = ThumbOffset();
        break;
    case spPageDown:
        from = arrow + ThumbOffset() + ThumbSize();
        size = arrow + TrackLength() - from;
        break;
    }
    if (size <= 0)
        return QRect();
    return FKind == Qt::Vertical ? QRect(0, from, width(), size) : QRect(from, 0, size, height());
}

TDiffScrollBar::TPart TDiffScrollBar::HitTest(const QPoint& Pos) const
{
    for (const TPart part : {spLineUp, spLineDown, spThumb, spPageUp, spPageDown})
        if (PartRect(part).contains(Pos))
            return part;
    return spNone;
}

void TDiffScrollBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Q(FBack));
    // The view disables a bar whose content fits; such a bar shows its background alone.
    if (!isEnabled())
        return;
    if (ArrowSize() > 0) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Q(FArrow));
        p.setBrush(Q(FArrow));
        for (const TPart part : {spLineUp, spLineDown}) {
            const QRect r = PartRect(part);
            // Half the arrow's base: a fifth of the part's shorter side but at least 2, so a 16 by
            // 16 part gives 3.
            const int u = std::max(2, std::min(r.width(), r.height()) / 5);
            const QPoint c = r.center();
            // The tip points away from the track's middle: up or left for the
            // first arrow, down or right for the second.
            const int dir = part == spLineUp ? -1 : 1;
            QPolygon tri;
            if (FKind == Qt::Vertical)
                tri << QPoint(c.x() - u, c.y() - dir * (u / 2)) << QPoint(c.x() + u, c.y() - dir * (u / 2))
                    << QPoint(c.x(), c.y() + dir * u);
            else
                tri << QPoint(c.x() - dir * (u / 2), c.y() - u) << QPoint(c.x() - dir * (u / 2), c.y() + u)
                    << QPoint(c.x() + dir * u, c.y());
            p.drawPolygon(tri);
        }
    }
    QRect thumb = PartRect(spThumb);
    if (!thumb.isEmpty()) {
        thumb = FKind == Qt::Vertical ? thumb.adjusted(2, 0, -2, 0) : thumb.adjusted(0, 2, 0, -2);
        // A dragged thumb stays highlighted even when the pointer slips off it.
        const bool hot = FHot == spThumb || FPressed == spThumb;
        p.fillRect(thumb, Q(hot ? FThumbHot : FThumb));
    }
}

void TDiffScrollBar::Step(TPart Part)
{
    // A change of 0 or less still moves by 1; SetPosition stops the move at the ends.
    switch (Part) {
    case spLineUp: SetPosition(FPosition - std::max(1, FSmallChange)); break;
    case spLineDown: SetPosition(FPosition + std::max(1, FSmallChange)); break;
    case spPageUp: SetPosition(FPosition - std::max(1, FLargeChange)); break;
    case spPageDown: SetPosition(FPosition + std::max(1, FLargeChange)); break;
    default: break;
    }
}

void TDiffScrollBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    FPointer = event->position().toPoint();
    FPressed = HitTest(FPointer);
    // A drag remembers where the pointer and the position were at the press, and each move is
    // worked out from that pair, so rounding does not add up. The other parts step once at once,
    // then again after 400 ms for as long as the button is held.
    if (FPressed == spThumb) {
        FDragStart = Along(FPointer);
        FDragPos = FPosition;
    } else if (FPressed != spNone) {
        Step(FPressed);
        FRepeater->start(400);
    }
    update();
}

void TDiffScrollBar::RepeatTick()
{
    // The first tick comes after the long delay set by the press; from here on the timer runs
    // every 60 ms.
    FRepeater->setInterval(60);
    if (FPressed == spNone || FPressed == spThumb)
        return;
    // The part is measured again at every tick, so paging stops once the
    // thumb has reached the pointer.
    if (PartRect(FPressed).contains(FPointer))
        Step(FPressed);
}

void TDiffScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Kept up to date during a press because RepeatTick tests whether the pointer is still over
    // the pressed part.
    if (FPressed != spNone)
        FPointer = pos;
    if (FPressed == spThumb) {
        const int range = LargestPosition() - FMin;
        const int free = TrackLength() - ThumbSize();
        // The reverse of ThumbOffset: with range 90 and 270 free pixels, a drag of 30 pixels moves
        // 10 positions. SetPosition clamps a drag past either end.
        if (range >= 1 && free >= 1)
            SetPosition(FDragPos + MulDiv(Along(pos) - FDragStart, range, free));
        return;
    }
    const TPart hot = PartRect(spThumb).contains(pos) ? spThumb : spNone;
    if (hot != FHot) {
        FHot = hot;
        update();
    }
}

void TDiffScrollBar::mouseReleaseEvent(QMouseEvent*)
{
    FRepeater->stop();
    FPressed = spNone;
    update();
}

void TDiffScrollBar::leaveEvent(QEvent*)
{
    // Moves stop arriving once the pointer has left, so the hover colour has to be dropped here.
    if (FHot != spNone) {
        FHot = spNone;
        update();
    }
}

// --- view --------------------------------------------------------------------

TTextDiffView::TTextDiffView(QWidget* parent)
    : QWidget(parent), FComparison(new TTextComparison), FPalette(TDiffPalette::Light())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    resize(600, 400);
    // QFont accepts a family that is not installed; QFontInfo tells which one is really used. The
    // fallback is again a fixed-width font, because the gutter, the wrap columns and the
    // horizontal range are all computed from the width of one character.
    QFont f(u"Consolas"_s, 10);
    if (QFontInfo(f).family().compare(u"Consolas"_s, Qt::CaseInsensitive) != 0) {
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSize(10);
    }
    setFont(f);
    FScrollV = new TDiffScrollBar(this);
    FScrollV->SetKind(Qt::Vertical);
    FScrollH = new TDiffScrollBar(this);
    FScrollH->SetKind(Qt::Horizontal);
    // FUpdating mutes the repaint while UpdateScrollRanges sets limits one by one, as each setter
    // can move the position. Outside it, any move of a bar repaints the view.
    for (TDiffScrollBar* bar : {FScrollV, FScrollH})
        bar->OnChange = [this](QObject*) {
            if (!FUpdating)
                update();
        };
    // Comes after the bars are made, since SetPalette colours them too.
    RefreshTheme();
}

TTextDiffView::~TTextDiffView()
{
    delete FComparison;
}

void TTextDiffView::SetLeftCaption(const QString& Value)
{
    FLeftCaption = Value;
    update();
}

void TTextDiffView::SetRightCaption(const QString& Value)
{
    FRightCaption = Value;
    update();
}

void TTextDiffView::SetShowHeaders(bool Value)
{
    if (FShowHeaders == Value)
        return;
    // The header's height shifts the body, so the layout and then the ranges are worked out again.
    FShowHeaders = Value;
    LayoutControls();
    UpdateScrollRanges();
    update();
}

void TTextDiffView::SetTabSize(int Value)
{
    const int v = std::clamp(Value, 1, 32);
    if (v == FTabSize)
        return;
    FTabSize = v;
    // RefreshWrapCounts compares only the column and row counts, and a new tab size may leave both
    // as they were while the lines get longer or shorter. -1 forces a recount. The widest line is
    // measured again before UpdateScrollRanges turns it into the horizontal range.
    FWrapCols = -1;
    RecomputeMaxLine();
    LayoutControls();
    UpdateScrollRanges();
    update();
}

void TTextDiffView::SetWordWrap(bool Value)
{
    if (FWordWrap == Value)
        return;
    FWordWrap = Value;
    FWrapCols = -1;
    LayoutControls();
    UpdateScrollRanges();
    update();
}

int TTextDiffView::TopRow() const
{
    return FScrollV->Position();
}

void TTextDiffView::SetPalette(const TDiffPalette& Value)
{
    FPalette = Value;
    // Starts from the widget's current palette, so text colours set earlier stay. changeEvent does
    // not react to palette changes, so this does not lead back into RefreshTheme.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Q(FPalette.Back));
    pal.setColor(QPalette::Base, Q(FPalette.Back));
    setPalette(pal);
    for (TDiffScrollBar* bar : {FScrollV, FScrollH})
        bar->SetColors(FPalette.ScrollBack, FPalette.ScrollThumb, FPalette.ScrollThumbHot, FPalette.ScrollArrow);
    update();
}

void TTextDiffView::SetThemeMode(TDiffThemeMode Value)
{
    if (FThemeMode == Value)
        return;
    FThemeMode = Value;
    RefreshTheme();
}

void TTextDiffView::SetUseStyleColors(bool Value)
{
    if (FUseStyleColors == Value)
        return;
    FUseStyleColors = Value;
    RefreshTheme();
}

void TTextDiffView::RefreshTheme()
{
    const QPalette app = QApplication::palette();
    // A look of our own is active when the application palette is not the
    // style's standard one (the dark skin sets a dark application palette).
    const bool styled = FUseStyleColors && QApplication::style()
                        && app != QApplication::style()->standardPalette();
    TColor back, text;
    const TDiffPalette light = TDiffPalette::Light();
    const TDiffPalette dark = TDiffPalette::Dark();
    // The application's own colours are taken unless they contradict a forced mode: a window
    // colour of brightness 30 under dtmLight is replaced by the light pair, but kept under
    // dtmDark. Without a style of its own, every mode other than dtmDark ends up light.
    if (styled) {
        back = QColorToColor(app.color(QPalette::Window));
        text = QColorToColor(app.color(QPalette::WindowText));
        const int brightness = ColorBrightness(back);
        if (FThemeMode == dtmLight && brightness < 128) {
            back = light.Back;
            text = light.Text;
        } else if (FThemeMode == dtmDark && brightness > 127) {
            back = dark.Back;
            text = dark.Text;
        }
    } else if (FThemeMode == dtmDark) {
        back = dark.Back;
        text = dark.Text;
    } else {
        back = light.Back;
        text = light.Text;
    }
    TDiffPalette p = TDiffPalette::From(back, text);
    if (styled) {
        p.Header = QColorToColor(app.color(QPalette::Button));
        p.Divider = QColorToColor(app.color(QPalette::Dark));
    }
    // The text colours go in before SetPalette, which reads the palette back and adds the
    // background colours to it.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Q(p.Text));
    pal.setColor(QPalette::Text, Q(p.Text));
    setPalette(pal);
    SetPalette(p);
}

void TTextDiffView::Measure()
{
    const QFontMetrics fm(font());
    FLineHeight = fm.height() + 2;
    FCharWidth = fm.horizontalAdvance(u'0');
    if (FCharWidth < 1)
        FCharWidth = 8;
    FHeaderHeight = FShowHeaders ? FLineHeight + 8 : 0;
    // The gutter has room for the longer side's line count plus one, and for three digits at
    // least: 1200 lines need 4 digits, which at 8 pixels each make 42 pixels with the margin. It
    // depends on the texts as well as the font, so LayoutControls measures again each time.
    const int lines = int(std::max(FComparison->LeftLines().size(), FComparison->RightLines().size())) + 1;
    const int digits = std::max(3, int(QString::number(lines).size()));
    FGutterWidth = FCharWidth * digits + 10;
    FMeasured = true;
}

void TTextDiffView::LayoutControls()
{
    // A font change can arrive from the constructor's own setFont, before the bars exist.
    if (!FScrollV || !FScrollH)
        return;
    Measure();
    const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // Under word wrap there is no horizontal bar, and the vertical one takes the full height.
    const int h = FWordWrap ? 0 : w;
    const int cw = width(), ch = height();
    FScrollV->setGeometry(cw - w, 0, w, ch - h);
    FScrollH->setVisible(!FWordWrap);
    if (!FWordWrap)
        FScrollH->setGeometry(0, ch - h, cw - w, h);
    // A QRect made from two points includes both corners, hence the - 1 on each right and bottom
    // edge.
    FHeaderRect = QRect(QPoint(0, 0), QPoint(cw - w - 1, FHeaderHeight - 1));
    FBodyRect = QRect(QPoint(0, FHeaderHeight), QPoint(cw - w - MapWidth - 1, ch - h - 1));
    FMapRect = QRect(QPoint(FBodyRect.right() + 1, FHeaderHeight), QPoint(cw - w - 1, ch - h - 1));
    // Both panes get the same width: a body of 600 gives (600 - 10) / 2 = 295. The lower limit
    // leaves 6 pixels of text beside the gutter, so in a very narrow window the panes reach beyond
    // the body.
    const int pane = std::max(FGutterWidth + 13, (FBodyRect.width() - PaneGap) / 2);
    int x = FBodyRect.left();
    for (const TDiffSide side : {dsLeft, dsRight}) {
        // Index 0 is the whole pane, 1 the gutter, 2 the 5-pixel change marker, 3 the text. With a
        // gutter of 34, the text starts 41 pixels into the pane.
        auto& r = FPanes[side];
        r[0] = QRect(x, FBodyRect.top(), pane, FBodyRect.height());
        r[1] = QRect(x, FBodyRect.top(), FGutterWidth, FBodyRect.height());
        r[2] = QRect(x + FGutterWidth, FBodyRect.top(), 5, FBodyRect.height());
        r[3] = QRect(QPoint(x + FGutterWidth + 7, FBodyRect.top()), QPoint(r[0].right(), FBodyRect.bottom()));
        if (side == dsLeft) {
            FDividerRect = QRect(r[0].right() + 1, FBodyRect.top(), PaneGap, FBodyRect.height());
            x = r[0].right() + 1 + PaneGap;
        }
    }
    // Comes last, because the wrap columns follow from the text width just set.
    RefreshWrapCounts();
}

QString TTextDiffView::ExpandTabs(const QString& Line, int TabSize, std::vector<int>* Map)
{
    // Each tab is filled with blanks up to the next multiple of TabSize, which must be at least 1;
    // a tab standing on a stop takes a full TabSize. Map gives the expanded column of each 1-based
    // position, plus one entry past the end so that the end of a span can be looked up too. With
    // tab size 4, "ab", a tab and "c" become "ab  c", and the map is 0, 1, 2, 3, 5, 6.
    QString out;
    out.reserve(Line.size());
    if (Map) {
        Map->clear();
        Map->reserve(size_t(Line.size()) + 2);
        Map->push_back(0);   // index 0 unused: positions are 1-based
    }
    for (const QChar c : Line) {
        if (Map)
            Map->push_back(int(out.size()) + 1);
        if (c == u'\t') {
            const qsizetype next = (out.size() / TabSize + 1) * TabSize;
            out.append(QString(next - out.size(), u' '));
        } else {
            out.append(c);
        }
    }
    if (Map)
        Map->push_back(int(out.size()) + 1);
    return out;
}

std::vector<TWrapSeg> TTextDiffView::WrapSegments(const QString& Expanded, int Width)
{
    // Cuts a line into pieces of at most Width columns, after a blank where there is one and at
    // the full width otherwise. Starts are 1-based. "the quick fox" at width 8 gives "the " (1,
    // 4), "quick " (5, 6) and "fox" (11, 3). An empty line still yields one piece, so a row is at
    // least one line high, and each cut moves on by at least one column, so the loop ends.
    std::vector<TWrapSeg> segs;
    const int n = int(Expanded.size());
    const int w = std::max(1, Width);
    int pos = 0;
    if (n == 0) {
        segs.push_back(TWrapSeg{1, 0});
        return segs;
    }
    while (n - pos > w) {
        int end = pos + w;
        // The segment ends just after the last blank within it (searched
        // from its last column back to its second).
        for (int c = pos + w - 1; c >= pos + 1; --c)
            if (Expanded[c] == u' ') {
                end = c + 1;
                break;
            }
        segs.push_back(TWrapSeg{pos + 1, end - pos});
        pos = end;
    }
    segs.push_back(TWrapSeg{pos + 1, n - pos});
    return segs;
}

int TTextDiffView::WrapCols() const
{
    if (FCharWidth < 1)
        return 1;
    // The left pane's width serves both sides, as the panes are equally wide: 254 pixels of text
    // at 8 per character give 252 / 8 = 31 columns.
    return std::max(1, (FPanes[dsLeft][3].width() - 2) / FCharWidth);
}

void TTextDiffView::RefreshWrapCounts()
{
    if (!FWordWrap) {
        FRowLines.clear();
        FWrapCols = -1;
        return;
    }
    const int cols = WrapCols();
    const int rows = FComparison->RowCount();
    // The counts are kept while the column and row counts stay the same, since a recount expands
    // and wraps every line of both sides. Whatever else changes the result, such as new texts, the
    // font or the tab size, has to set FWrapCols to -1 first.
    if (cols == FWrapCols && int(FRowLines.size()) == rows)
        return;
    FWrapCols = cols;
    FRowLines.assign(size_t(rows), 1);
    for (int r = 0; r < rows; ++r) {
        // A row is as high as its taller side, which keeps the two panes level.
        int lines = 1;
        for (const QString& text : {FComparison->LeftText(r), FComparison->RightText(r)})
            lines = std::max(lines, int(WrapSegments(ExpandTabs(text, FTabSize), cols).size()));
        FRowLines[size_t(r)] = lines;
    }
}

int TTextDiffView::RowLines(int Row) const
{
    // One line without word wrap, and also for a row outside the counted ones.
    if (!FWordWrap || Row < 0 || Row >= int(FRowLines.size()))
        return 1;
    return FRowLines[size_t(Row)];
}

int TTextDiffView::RowHeight(int Row) const
{
    return RowLines(Row) * FLineHeight;
}

void TTextDiffView::RecomputeMaxLine()
{
    // Counts characters after tab expansion. It goes through every line, so it runs when the texts
    // or the tab size change and not at each layout.
    int widest = 0;
    for (const QStringList* lines : {&FComparison->LeftLines(), &FComparison->RightLines()})
        for (const QString& line : *lines)
            widest = std::max(widest, int(ExpandTabs(line, FTabSize).size()));
    FMaxLineChars = widest;
}

int TTextDiffView::LastTopRow() const
{
    // The first row of the last page, found by adding up row heights from the end: 100 rows of 20
    // pixels in a body of 305 leave room for 15, so the result is 85. A last row taller than the
    // body still becomes the top row, and 0 means everything fits.
    const int rows = FComparison->RowCount();
    const int body = FBodyRect.height();
    if (FLineHeight < 1)
        return 0;
    int used = 0;
    int top = rows;
    while (top > 0 && used + RowHeight(top - 1) <= body) {
        used += RowHeight(top - 1);
        --top;
    }
    return rows == 0 ? 0 : std::min(top, rows - 1);
}

int TTextDiffView::VisibleRows() const
{
    if (FLineHeight < 1)
        return 1;
    // Counts whole rows. Wrapped rows differ in height, so there the count is taken from the
    // current top row down. The result is at least 1, so that paging moves even when a single row
    // overfills the body.
    if (!FWordWrap)
        return std::max(1, FBodyRect.height() / FLineHeight);
    int used = 0, count = 0;
    for (int r = TopRow(); r < FComparison->RowCount(); ++r) {
        used += RowHeight(r);
        if (used > FBodyRect.height())
            break;
        ++count;
    }
    return std::max(1, count);
}

void TTextDiffView::UpdateScrollRanges()
{
    if (!FScrollV)
        return;
    FUpdating = true;
    const int rows = FComparison->RowCount();
    const int last = LastTopRow();
    FScrollV->SetMin(0);
    // The page size is chosen so that the bar's largest position equals LastTopRow: with 100 rows
    // and last 85 the page is 15 and the maximum 99, and 99 - 15 + 1 = 85.
    FScrollV->SetPageSize(std::min(std::max(1, rows - last), std::max(1, rows)));
    FScrollV->SetMax(std::max(0, rows - 1));
    FScrollV->SetLargeChange(std::max(1, VisibleRows()));
    FScrollV->setEnabled(last > 0);
    // Wrapped text has nothing to scroll sideways, so the bar is put back to 0 and keeps no old
    // offset for when wrapping is turned off.
    if (FWordWrap) {
        FScrollH->SetMin(0);
        FScrollH->SetMax(0);
        FScrollH->SetPageSize(0);
        FScrollH->SetPosition(0);
        FScrollH->setEnabled(false);
    } else {
        const int textWidth = FPanes[dsLeft][3].width();
        // The horizontal bar counts pixels, with one character to spare after the widest line.
        const int maxPix = (FMaxLineChars + 1) * FCharWidth;
        FScrollH->SetMin(0);
        FScrollH->SetSmallChange(FCharWidth);
        FScrollH->SetLargeChange(std::max(FCharWidth, textWidth));
        FScrollH->SetPageSize(std::max(1, std::min(textWidth, maxPix)));
        FScrollH->SetMax(maxPix);
        FScrollH->setEnabled(textWidth < maxPix);
    }
    FUpdating = false;
}

void TTextDiffView::FireStateChange()
{
    if (OnStateChange)
        OnStateChange(this);
}

void TTextDiffView::Recompare()
{
    // The focus is remembered by line numbers, not by row, because a new comparison can put the
    // same line in another row. They are read before Execute replaces the rows.
    int keepLeft = -1, keepRight = -1;
    const bool had = FFocusedRow >= 0 && FFocusedRow < FComparison->RowCount();
    if (had) {
        const PDiffRow row = FComparison->RowPtr(FFocusedRow);
        keepLeft = row->LeftLine;
        keepRight = row->RightLine;
    }
    {
        TWaitCursor wait;
        FComparison->Execute();
    }
    RecomputeMaxLine();
    // A new result can have the same number of rows with other texts, so the cached wrap counts
    // are dropped.
    FWrapCols = -1;
    LayoutControls();
    // The left line is looked up first, then the right one; if neither is found, row 0 takes the
    // focus, provided there was a focused row. Set directly and not through SetFocusedRow, so
    // OnFocusedRowChange is not called here, only OnStateChange.
    int focus = -1;
    if (keepLeft >= 0)
        focus = FComparison->RowOfLeftLine(keepLeft);
    if (focus < 0 && keepRight >= 0)
        focus = FComparison->RowOfRightLine(keepRight);
    if (focus < 0 && had && FComparison->RowCount() > 0)
        focus = 0;
    FFocusedRow = focus;
    UpdateScrollRanges();
    MakeRowVisible(FFocusedRow);
    update();
    FireStateChange();
}

void TTextDiffView::LoadFromFiles(const QString& LeftFile, const QString& RightFile)
{
    FComparison->LoadLeftFromFile(LeftFile);
    FComparison->LoadRightFromFile(RightFile);
    FLeftCaption = LeftFile;
    FRightCaption = RightFile;
    // With no focused row Recompare has nothing to restore, so line numbers of the old texts are
    // not looked up in the new ones.
    FFocusedRow = -1;
    Recompare();
}

void TTextDiffView::SetTexts(const QString& LeftText, const QString& RightText)
{
    FComparison->SetLeftText(LeftText);
    FComparison->SetRightText(RightText);
    FFocusedRow = -1;
    Recompare();
}

void TTextDiffView::SwapSides()
{
    FComparison->Swap();
    std::swap(FLeftCaption, FRightCaption);
    Recompare();
}

void TTextDiffView::SetFocusedRow(int Value)
{
    const int rows = FComparison->RowCount();
    // Callers may pass any number, as the key handler does: it is clamped to the existing rows, or
    // becomes -1 when there are none. The view has already scrolled to the row when the handlers
    // are called, and focusing the same row again calls none.
    const int v = rows == 0 ? -1 : std::clamp(Value, 0, rows - 1);
    if (v == FFocusedRow)
        return;
    FFocusedRow = v;
    MakeRowVisible(v);
    update();
    if (OnFocusedRowChange)
        OnFocusedRowChange(this);
    FireStateChange();
}

void TTextDiffView::SetTopRow(int Value)
{
    // Clamped so that the last page stays full; the bar then holds the value.
    const int v = std::clamp(Value, 0, LastTopRow());
    if (v == TopRow())
        return;
    FScrollV->SetPosition(v);
    update();
}

void TTextDiffView::MakeRowVisible(int Row)
{
    if (Row < 0 || FComparison->RowCount() == 0)
        return;
    // A row above the view becomes the top row. For one below, the view scrolls no further than
    // needed: if 15 rows fit, row 40 needs a top row of at least 26, so a top row of 20 moves to
    // 26 and one of 30 stays.
    if (Row < TopRow()) {
        SetTopRow(Row);
        return;
    }
    // The smallest top row from which the rows down to Row fit.
    int used = 0, top = Row + 1;
    while (top > 0 && used + RowHeight(top - 1) <= FBodyRect.height()) {
        used += RowHeight(top - 1);
        --top;
    }
    // A row taller than the body does not fit at all, which leaves top at Row + 1; it is then
    // shown from its first line.
    top = std::min(top, Row);
    if (TopRow() < top)
        SetTopRow(top);
}

void TTextDiffView::FocusDifference(int Row)
{
    // A negative row means that no difference was found, and the view stays where it is. Otherwise
    // two rows of context are kept above it: row 40 is shown with row 38 on top, unless that lies
    // past the last page.
    if (Row < 0)
        return;
    SetFocusedRow(Row);
    SetTopRow(std::max(0, Row - 2));
}

void TTextDiffView::GoToFirstDifference()
{
    FocusDifference(FComparison->FirstDifference());
}

void TTextDiffView::GoToLastDifference()
{
    FocusDifference(FComparison->LastDifference());
}

void TTextDiffView::GoToNextDifference()
{
    FocusDifference(FComparison->NextDifference(FFocusedRow));
}

void TTextDiffView::GoToPreviousDifference()
{
    // Without a focused row the search starts from the end of the texts.
    FocusDifference(FFocusedRow < 0 ? FComparison->LastDifference()
                                    : FComparison->PreviousDifference(FFocusedRow));
}

bool TTextDiffView::CanGoToFirstDifference() const
{
    return FComparison->BlockCount() > 0;
}

bool TTextDiffView::CanGoToNextDifference() const
{
    return FComparison->NextDifference(FFocusedRow) >= 0;
}

bool TTextDiffView::CanGoToPreviousDifference() const
{
    return FFocusedRow >= 0 && FComparison->PreviousDifference(FFocusedRow) >= 0;
}

int TTextDiffView::CurrentDifference() const
{
    return FComparison->BlockOfRow(FFocusedRow) + 1;
}

void TTextDiffView::ScrollHorz(int Pixels)
{
    FScrollH->SetPosition(std::max(0, Pixels));
}

// --- painting ----------------------------------------------------------------

void TTextDiffView::paintEvent(QPaintEvent*)
{
    // The panes have no geometry until the first layout, so a paint that comes earlier does it
    // here.
    if (!FMeasured) {
        LayoutControls();
        UpdateScrollRanges();
    }
    QPainter p(this);
    p.setFont(font());
    const QFontMetrics fm(font());
    if (FShowHeaders) {
        p.fillRect(FHeaderRect, Q(FPalette.Header));
        p.fillRect(QRect(FHeaderRect.left(), FHeaderRect.bottom(), FHeaderRect.width(), 1), Q(FPalette.Divider));
        p.setPen(Q(FPalette.HeaderText));
        for (const TDiffSide side : {dsLeft, dsRight}) {
            const QRect pane = FPanes[side][0];
            const QString caption = side == dsLeft ? FLeftCaption : FRightCaption;
            // One pixel shorter than the header, whose bottom row is the dividing line.
            const QRect r(pane.left() + 6, FHeaderRect.top(), pane.width() - 6, FHeaderRect.height() - 1);
            p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                       fm.elidedText(caption.isEmpty() ? u"(none)"_s : caption, Qt::ElideRight, r.width()));
        }
    }
    // The corner between the two bars belongs to neither.
    if (!FWordWrap)
        p.fillRect(QRect(FScrollV->x(), FScrollH->y(), FScrollV->width(), FScrollH->height()),
                   Q(FPalette.ScrollBack));
    // Under the panes where the body is wider than both.
    p.fillRect(QRect(FBodyRect.left(), FBodyRect.top(), FMapRect.right() - FBodyRect.left() + 1,
                     FBodyRect.height()), Q(FPalette.Back));
    if (FComparison->RowCount() == 0) {
        p.fillRect(FMapRect, Q(FPalette.Back));
        p.setPen(Q(MixColors(FPalette.Back, FPalette.Text, 60)));
        const bool empty = FComparison->LeftLines().isEmpty() && FComparison->RightLines().isEmpty();
        p.drawText(FBodyRect, Qt::AlignCenter, empty ? u"The two sides are empty."_s : u"Nothing to compare."_s);
        return;
    }
    // In a narrow window the panes keep their minimum width and can reach into the areas to their
    // right. Each later step paints over that, and the map, drawn last, stays whole.
    PaintSide(p, dsLeft);
    PaintDivider(p);
    PaintSide(p, dsRight);
    PaintMap(p);
}

void TTextDiffView::PaintSide(QPainter& P, TDiffSide Side)
{
    const auto& r = FPanes[Side];
    const QRect pane = r[0], gutter = r[1], marker = r[2], text = r[3];
    P.fillRect(pane, Q(FPalette.Back));
    P.fillRect(gutter, Q(FPalette.Gutter));
    const QFontMetrics fm(font());
    int y = pane.top();
    int row = TopRow();
    const int rows = FComparison->RowCount();
    // The last row drawn may be cut off by the pane's bottom edge. Both sides take the same row
    // heights, so matching lines stay level.
    for (; row < rows && y <= pane.bottom(); ++row) {
        const PDiffRow d = FComparison->RowPtr(row);
        const int h = RowHeight(row);
        const bool has = Side == dsLeft ? d->HasLeft() : d->HasRight();
        // A row that exists on the other side alone gets the filler colour here, with no number
        // and no text.
        const TColor rowColor = has ? FPalette.ColorOf(d->Kind) : FPalette.Filler;
        P.fillRect(QRect(gutter.left(), y, gutter.width(), h), Q(FPalette.Gutter));
        if (has) {
            const int number = Side == dsLeft ? d->LeftLine + 1 : d->RightLine + 1;
            P.setPen(Q(row == FFocusedRow ? FPalette.GutterActive : FPalette.GutterText));
            // The number is placed within the first line's height, so a wrapped row shows it at
            // its top.
            P.drawText(QRect(gutter.left(), y, gutter.width() - 5, FLineHeight), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(number));
        }
        P.fillRect(QRect(marker.left(), y, marker.width(), h),
                   Q(d->Kind == dlkEqual ? FPalette.Gutter : FPalette.InlineColorOf(d->Kind)));
        P.fillRect(QRect(QPoint(marker.right() + 1, y), QPoint(pane.right(), y + h - 1)), Q(rowColor));
        if (has) {
            const QString line = Side == dsLeft ? FComparison->LeftText(row) : FComparison->RightText(row);
            if (!line.isEmpty())
                PaintLine(P, line, Side == dsLeft ? d->LeftSpans : d->RightSpans, d->Kind,
                          QRect(text.left(), y, text.width(), h), y, RowLines(row));
        }
        // Drawn after the text so that the frame stays on top. A one-pixel outline covers one
        // pixel more than the rectangle's width and height, hence the - 1.
        if (row == FFocusedRow) {
            P.setPen(Q(FPalette.CurrentRow));
            P.setBrush(Qt::NoBrush);
            P.drawRect(QRect(pane.left(), y, pane.width() - 1, h - 1));
        }
        y += h;
    }
    // Below the last row the pane is cleared, while the gutter and marker columns run on to the
    // bottom.
    if (y <= pane.bottom()) {
        P.fillRect(QRect(QPoint(pane.left(), y), pane.bottomRight()), Q(FPalette.Back));
        P.fillRect(QRect(QPoint(gutter.left(), y), QPoint(marker.right(), pane.bottom())), Q(FPalette.Gutter));
    }
}

void TTextDiffView::PaintLine(QPainter& P, const QString& Line, const std::vector<TTextSpan>& Spans,
                              TDiffLineKind Kind, const QRect& TextRect, int Top, int Lines)
{
    std::vector<int> map;
    const QString expanded = ExpandTabs(Line, FTabSize, &map);
    const QFontMetrics fm(font());
    // Spans as column ranges of the expanded line.
    std::vector<std::pair<int, int>> cols;
    // Spans count characters of the raw line from 1, and the map turns them into columns after tab
    // expansion, the end being exclusive. In "ab", a tab and "c" at tab size 4, a span from 3 to 4
    // becomes columns 3 to 5, which is both blanks of the tab. A span starting outside the line is
    // skipped, and one running past its end is cut.
    for (const TTextSpan& s : Spans) {
        if (s.Start < 1 || s.Start >= int(map.size()))
            continue;
        const int stop = std::min(s.Stop(), int(map.size()) - 1);
        cols.emplace_back(map[size_t(s.Start)], map[size_t(stop)]);
    }
    auto pixelOf = [&](const QString& text, int col) {   // x of a 1-based column
        return fm.horizontalAdvance(text.left(col - 1));
    };
    P.save();
    P.setClipRect(TextRect);
    // Horizontal scrolling shifts the origin of the text to the left; the clip keeps it out of the
    // gutter and the other pane.
    const int x0 = TextRect.left() - (FWordWrap ? 0 : FScrollH->Position());
    if (!FWordWrap) {
        const int textTop = Top + 1 + (TextRect.height() - FLineHeight) / 2;
        // The highlights go first, then the whole line in the normal colour. The whole line is
        // then drawn again for each span, clipped to it, in the inline colour; drawing from the
        // same origin puts the characters exactly over the first ones.
        for (const auto& [from, to] : cols)
            P.fillRect(QRect(x0 + pixelOf(expanded, from), TextRect.top(),
                             pixelOf(expanded, to) - pixelOf(expanded, from), TextRect.height()),
                       Q(FPalette.InlineColorOf(Kind)));
        P.setPen(Q(FPalette.Text));
        P.drawText(x0, textTop + fm.ascent(), expanded);
        P.setPen(Q(FPalette.InlineText));
        for (const auto& [from, to] : cols) {
            P.save();
            P.setClipRect(QRect(x0 + pixelOf(expanded, from), TextRect.top(),
                                pixelOf(expanded, to) - pixelOf(expanded, from), TextRect.height()).intersected(TextRect));
            P.drawText(x0, textTop + fm.ascent(), expanded);
            P.restore();
        }
        P.restore();
        return;
    }
    const std::vector<TWrapSeg> segs = WrapSegments(expanded, WrapCols());
    int y = Top;
    for (const TWrapSeg& seg : segs) {
        // Stops at the row's counted lines or its lower edge, so the text does not run into the
        // next row.
        if (y >= TextRect.top() + TextRect.height() || int(&seg - segs.data()) >= Lines)
            break;
        const QString part = expanded.mid(seg.Start - 1, seg.Len);
        const int segStop = seg.Start + seg.Len;
        std::vector<std::pair<int, int>> inSeg;
        for (const auto& [from, to] : cols) {
            // The part of the span inside this segment, counted from the segment's start. For
            // columns 8 to 13 and the segments (5, 6) and (11, 3), the first gets 4 to 7 and the
            // second 1 to 3.
            const int a = std::max(from, seg.Start), b = std::min(to, segStop);
            if (b > a)
                inSeg.emplace_back(a - seg.Start + 1, b - seg.Start + 1);
        }
        for (const auto& [from, to] : inSeg)
            P.fillRect(QRect(x0 + pixelOf(part, from), y, pixelOf(part, to) - pixelOf(part, from), FLineHeight),
                       Q(FPalette.InlineColorOf(Kind)));
        P.setPen(Q(FPalette.Text));
        P.drawText(x0, y + 1 + fm.ascent(), part);
        P.setPen(Q(FPalette.InlineText));
        for (const auto& [from, to] : inSeg) {
            P.save();
            P.setClipRect(QRect(x0 + pixelOf(part, from), y, pixelOf(part, to) - pixelOf(part, from), FLineHeight)
                              .intersected(TextRect));
            P.drawText(x0, y + 1 + fm.ascent(), part);
            P.restore();
        }
        y += FLineHeight;
    }
    P.restore();
}

void TTextDiffView::PaintDivider(QPainter& P)
{
    P.fillRect(FDividerRect, Q(FPalette.Divider));
    int y = FDividerRect.top();
    // Walks the same rows with the same heights as PaintSide, so each coloured band joins the
    // changed rows left and right of it. A pixel of the divider's colour stays on either side.
    for (int row = TopRow(); row < FComparison->RowCount() && y <= FDividerRect.bottom(); ++row) {
        const int h = RowHeight(row);
        const TDiffLineKind kind = FComparison->RowPtr(row)->Kind;
        if (kind != dlkEqual)
            P.fillRect(QRect(FDividerRect.left() + 1, y, FDividerRect.width() - 2, h), Q(FPalette.ColorOf(kind)));
        y += h;
    }
}

void TTextDiffView::PaintMap(QPainter& P)
{
    P.fillRect(FMapRect, Q(FPalette.MapBack));
    const int rows = FComparison->RowCount();
    const int hm = FMapRect.height();
    if (rows == 0 || hm <= 0)
        return;
    // The whole row range is scaled to the map's height: with 1000 rows on 400 pixels, a block of
    // rows 100 to 149 runs from 40 to 60. A block gets at least 2 pixels, or a single changed row
    // would vanish in a long text.
    for (int b = 0; b < FComparison->BlockCount(); ++b) {
        const TDiffBlock block = FComparison->Blocks(b);
        const int top = FMapRect.top() + MulDiv(block.FirstRow, hm, rows);
        const int bottom = FMapRect.top() + MulDiv(block.LastRow + 1, hm, rows);
        P.fillRect(QRect(FMapRect.left() + 2, top, FMapRect.width() - 4, std::max(2, bottom - top)),
                   Q(FPalette.InlineColorOf(block.Kind)));
    }
    // The frame marks the rows now in view, at least 4 pixels high so that it can be seen in long
    // texts.
    const int vTop = MulDiv(TopRow(), hm, rows);
    const int vBottom = MulDiv(std::min(rows, TopRow() + VisibleRows()), hm, rows);
    P.setPen(Q(FPalette.MapViewport));
    P.setBrush(Qt::NoBrush);
    P.drawRect(QRect(FMapRect.left(), FMapRect.top() + vTop, FMapRect.width() - 1,
                     std::max(4, vBottom - vTop) - 1));
}

// --- input -------------------------------------------------------------------

bool TTextDiffView::event(QEvent* event)
{
    // The arrow keys and Tab-less navigation belong to the view, not to the
    // focus chain.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as an ordinary key press, even if a
        // shortcut elsewhere uses it.
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left: case Qt::Key_Right:
        case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Home: case Qt::Key_End:
            event->accept();
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

void TTextDiffView::keyPressEvent(QKeyEvent* event)
{
    bool handled = false;
    // The owner's handler sees each key first and can stop the view from acting on it.
    if (OnKeyDown)
        OnKeyDown(event, handled);
    if (handled) {
        event->accept();
        return;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int rows = FComparison->RowCount();
    switch (event->key()) {
    case Qt::Key_Up:
        // The steps here and below may leave the range, since SetFocusedRow clamps them; without a
        // focused row, Up and Down both lead to row 0.
        SetFocusedRow(FFocusedRow - 1);
        break;
    case Qt::Key_Down:
        SetFocusedRow(FFocusedRow + 1);
        break;
    case Qt::Key_PageUp:
        SetFocusedRow(FFocusedRow - VisibleRows());
        break;
    case Qt::Key_PageDown:
        SetFocusedRow(FFocusedRow + VisibleRows());
        break;
    case Qt::Key_Home:
        if (ctrl)
            SetFocusedRow(0);
        else
            ScrollHorz(0);
        break;
    case Qt::Key_End:
        if (ctrl)
            SetFocusedRow(rows - 1);
        else
            FScrollH->SetPosition(FScrollH->Max());
        break;
    case Qt::Key_Left:
        ScrollHorz(FScrollH->Position() - 4 * FCharWidth);
        break;
    case Qt::Key_Right:
        ScrollHorz(FScrollH->Position() + 4 * FCharWidth);
        break;
    default:
        // Keys the view does not use go to the base class, which by default lets the parent have
        // them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TTextDiffView::mousePressEvent(QMouseEvent* event)
{
    if (focusPolicy() & Qt::ClickFocus)
        setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    const int rows = FComparison->RowCount();
    if (FMapRect.contains(pos) && pos.y() >= FMapRect.top() && rows > 0) {
        // The reverse of PaintMap, with the chosen row put in the middle: 40 pixels down a map of
        // 400 with 1000 rows is row 100, and with 30 rows visible the top row becomes 85.
        const int row = MulDiv(pos.y() - FMapRect.top(), rows, FMapRect.height());
        SetTopRow(row - VisibleRows() / 2);
        return;
    }
    if (pos.y() < FBodyRect.top() || pos.y() > FBodyRect.bottom())
        return;
    // Rows can differ in height, so the row is found by walking down from the top one. A click
    // below the last row changes nothing.
    int y = FBodyRect.top();
    for (int row = TopRow(); row < rows; ++row) {
        const int h = RowHeight(row);
        if (pos.y() < y + h) {
            // Set before the focus moves, so that the handlers called from there see the new side.
            // The gap between the panes counts as left.
            FActiveSide = pos.x() >= FPanes[dsRight][0].left() ? dsRight : dsLeft;
            SetFocusedRow(row);
            return;
        }
        y += h;
    }
}

void TTextDiffView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    // With Ctrl the wheel changes the font size by one point, between 6 and 32; setFont then leads
    // to changeEvent, which lays everything out again. Without it each event scrolls three rows,
    // however large its delta.
    if (event->modifiers() & Qt::ControlModifier) {
        QFont f = font();
        const int size = f.pointSize();
        if (delta < 0 && size >= 7)
            f.setPointSize(size - 1);
        else if (delta > 0 && size <= 31)
            f.setPointSize(size + 1);
        setFont(f);
    } else {
        SetTopRow(TopRow() + (delta < 0 ? 3 : -3));
    }
    event->accept();
}

void TTextDiffView::resizeEvent(QResizeEvent*)
{
    // The pane sizes follow the window, and the page sizes and wrapped row heights follow the
    // panes.
    LayoutControls();
    UpdateScrollRanges();
    update();
}

void TTextDiffView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // A new font changes the character width and with it where lines wrap, so the cached
        // counts are dropped before the layout.
        FWrapCols = -1;
        LayoutControls();
        UpdateScrollRanges();
        update();
    } else if (event->type() == QEvent::StyleChange) {
        RefreshTheme();
    }
}

void TTextDiffView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void TTextDiffView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}
