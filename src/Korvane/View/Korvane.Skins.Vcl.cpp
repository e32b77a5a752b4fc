/*
 * Draws the program's own skins on top of Qt's Fusion style and switches between them and plain
 * Fusion. ApplySkinStyle finds the painter for a name, installs a TOurSkinStyle or gives the
 * running one the new painter, and then sets the matching palette. The style takes its colours
 * from that painter, many of them from a numbered palette indexed by a base plus a button state,
 * and leaves to Fusion what it does not draw itself. GetSkinPainter only supplies colours and does
 * not change the style.
 */
#include "Korvane.Skins.Vcl.h"

#include "Zel.PageControl.h"
#include "Zel.SynMemo.h"
#include "Zel.System.Initialization.h"
#include "Zel.TreeList.h"
#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.Themes.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOption>

#include <algorithm>
#include <map>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

constexpr int kButtonRadius = 4;
constexpr int kCheckRadius = 3;
constexpr int kGroupRadius = 4;
constexpr int kMinThumb = 28;

QColor Q(TColor c)
{
    return ColorToQColor(c);
}

// Scaled by the screen's device pixel ratio so a radius keeps its look at 200 %.
int Scaled(int Value, const QWidget* Widget)
{
    // Without a widget the application's ratio is used. A radius of 4 becomes 6 at ratio 1.5 and 8
    // at 2.0; ratios below 1 count as 1, so a radius never shrinks.
    const qreal ratio = Widget ? Widget->devicePixelRatioF() : qApp->devicePixelRatio();
    return qRound(Value * std::max<qreal>(1.0, ratio));
}

// The action images are drawings of one dark grey; on a dark skin's bars
// they would vanish. Such a drawing is painted in the text colour of its
// place instead, its shape (the alpha) kept; an image of several colours
// stays as it is.
bool IsDarkMonochrome(const QImage& Image)
{
    // ARGB32 keeps the colours unmultiplied by alpha, so half-transparent pixels compare by their
    // real colour and each line can be read as QRgb values.
    const QImage image = Image.convertToFormat(QImage::Format_ARGB32);
    int seen = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            // Pixels below a quarter of full opacity have no say, so faint edges cannot decide the
            // result.
            if (qAlpha(p) < 64)
                continue;
            const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
            const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
            // One pixel that is too colourful or too light settles it. (70, 70, 80) passes with a
            // spread of 10 and a grey of 71; (40, 40, 80) fails because its spread is 40.
            if (hi - lo > 24 || qGray(p) > 112)
                return false;
            ++seen;
        }
    }
    // An image with no pixel that counted is not taken for a dark drawing.
    return seen > 0;
}

// The icon as the skin shows it at Size on a place whose text is Text.
QIcon IconForDarkPlace(const QIcon& Icon, const QSize& Size, const QColor& Text, qreal Ratio)
{
    if (Icon.isNull() || Size.isEmpty())
        return Icon;
    using TKey = std::tuple<qint64, int, int, QRgb, int>;
    static std::map<TKey, QIcon>* cache = new std::map<TKey, QIcon>();   // main thread, lives for the run
    // The text colour is part of the key, so a skin with another colour gets its own entry and
    // never a stale picture. The ratio is stored in hundredths, 1.25 as 125, to compare as a whole
    // number. Entries are not removed.
    const TKey key{Icon.cacheKey(), Size.width(), Size.height(), Text.rgba(), qRound(Ratio * 100)};
    if (const auto it = cache->find(key); it != cache->end())
        return it->second;
    const QPixmap pixmap = Icon.pixmap(Size, Ratio, QIcon::Normal, QIcon::Off);
    // An icon that yields no pixmap or is not a dark drawing is returned as it came.
    QIcon shown = Icon;
    if (!pixmap.isNull()) {
        QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        if (IsDarkMonochrome(image)) {
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    line[x] = qRgba(Text.red(), Text.green(), Text.blue(), qAlpha(line[x]));
            }
            image.setDevicePixelRatio(pixmap.devicePixelRatio());
            // The new icon holds just this one pixmap; Qt derives the look of its other modes,
            // such as disabled, from it.
            shown = QIcon(QPixmap::fromImage(image));
        }
    }
    // Unchanged icons are stored too, so the pixel scan runs once per key and not on every paint.
    cache->emplace(key, shown);
    return shown;
}

bool IsDarkPlace(const QPalette& Palette)
{
    // Lightness runs from 0 to 255. A window colour of (45, 45, 48) has about 46 and counts as
    // dark.
    return Palette.color(QPalette::Window).lightness() < 128;
}

// A rectangle whose pushed-out sides (1 left, 2 top, 4 right, 8 bottom) are
// moved out by twice the radius, so only the corners between two kept sides
// come out rounded.
QRectF PushedOut(const QRectF& R, int Radius, int PushOut)
{
    // With radius 4 and PushOut 1 the left side moves out by 8, so its two round corners lie
    // beyond R and the visible left edge is straight. The values add up: 5 moves left and right.
    // The caller has to clip to R, or the moved part would show.
    QRectF r = R;
    if (PushOut & 1)
        r.setLeft(r.left() - 2 * Radius);
    if (PushOut & 2)
        r.setTop(r.top() - 2 * Radius);
    if (PushOut & 4)
        r.setRight(r.right() + 2 * Radius);
    if (PushOut & 8)
        r.setBottom(r.bottom() + 2 * Radius);
    return r;
}

// Clips the painter to R with rounded corners; false (and no clip) for a
// radius that is not positive, an empty rectangle or all sides pushed out.
bool ClipRounded(QPainter* Painter, const QRect& R, int Radius, int PushOut)
{
    if (Radius <= 0 || R.isEmpty() || PushOut == 15)
        return false;
    QPainterPath path;
    path.addRoundedRect(PushedOut(R, Radius, PushOut), Radius, Radius);
    // Narrows a clip that is already set instead of replacing it. The clip stays on the painter,
    // so callers save the painter before and restore it afterwards.
    Painter->setClipPath(path, Qt::IntersectClip);
    return true;
}

// Which own skin's style is in force (none: plain Fusion).
QString& StyleInForce()
{
    // The starting value differs from the empty key that ApplySkinStyle uses for plain Fusion, so
    // the first call takes effect even when it asks for Fusion.
    static auto* name = new QString(u"-"_s);   // lives for the whole run
    return *name;
}

// A painter over the platform's palette: the built-in looks and unknown names.
class TPlatformSkinPainter : public ISkinPainter
{
public:
    explicit TPlatformSkinPainter(QString Name) : FName(std::move(Name)) {}
    QString SkinName() const override { return FName; }
    TColor DefaultContentColor() const override { return Color(QPalette::Base); }
    TColor DefaultContentTextColor() const override { return Color(QPalette::Text); }
    TColor DefaultHeaderColor() const override { return Color(QPalette::Button); }
    TColor DefaultGridLineColor() const override { return Color(QPalette::Midlight); }
    TColor DefaultControlColor() const override { return Color(QPalette::Window); }
    TColor DefaultHeaderTextColor() const override { return Color(QPalette::ButtonText); }

private:
    static TColor Color(QPalette::ColorRole Role)
    {
        // Read again on each call, so the colours follow a change of the application's style.
        const QColor c = QApplication::style()->standardPalette().color(Role);
        return RGBColor(c.red(), c.green(), c.blue());
    }
    QString FName;
};

} // namespace

// The order of the tests is the priority: disabled beats pressed, pressed beats hot, and hot beats
// default. A default button under the mouse is thus drawn as hot. Being checked counts as pressed.
int SkinButtonState(const QStyleOption* Option)
{
    if (!(Option->state & QStyle::State_Enabled))
        return sbsDisabled;
    if (Option->state & (QStyle::State_Sunken | QStyle::State_On))
        return sbsPressed;
    if (Option->state & QStyle::State_MouseOver)
        return sbsHot;
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(Option);
        button && (button->features & QStyleOptionButton::DefaultButton))
        return sbsDefault;
    return sbsNormal;
}

// Translates the painter's colours into Qt's roles. Setting a role without a group sets it for the
// active, inactive and disabled groups alike, so the disabled colours have to come after the
// general ones or they would be overwritten.
QPalette SkinPalette(const TOurSkinPainter& P)
{
    QPalette p;
    const auto color = [&](const QString& name) { return Q(P.SkinColor(name)); };
    const QColor window = Q(P.DefaultControlColor());
    const QColor text = Q(P.DefaultControlTextColor());
    const QColor base = Q(P.DefaultContentColor());
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, color(u"GridLikeControlContentEvenColor"_s));
    p.setColor(QPalette::Text, Q(P.DefaultContentTextColor()));
    // The same entry that DrawButton uses to fill a button in its normal state, so controls
    // painted by Fusion from the palette match it.
    p.setColor(QPalette::Button, Q(P.Palette()[15 + sbsNormal]));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, Q(P.DefaultSelectionColor()));
    p.setColor(QPalette::HighlightedText, Q(P.DefaultSelectionTextColor()));
    p.setColor(QPalette::Link, color(u"LinkColor"_s));
    p.setColor(QPalette::Mid, Q(P.DefaultSeparatorColor()));
    p.setColor(QPalette::Midlight, Q(P.DefaultGridLineColor()));
    // darker(130) divides the brightness by 1.3, so 200 becomes about 154; the 160 used for Shadow
    // below gives 125.
    p.setColor(QPalette::Dark, Q(P.DefaultSeparatorColor()).darker(130));
    p.setColor(QPalette::Light, Q(P.DefaultHeaderColor()));
    p.setColor(QPalette::Shadow, Q(P.DefaultSeparatorColor()).darker(160));
    const QColor disabled = color(u"DisabledTextColor"_s);
    p.setColor(QPalette::PlaceholderText, disabled);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Base, Q(P.DefaultEditorBackgroundColorDisabled()));
    return p;
}

// FOwn is obtained from FPainter, not from the parameter, which has been moved from by then.
// FPainter must therefore stay declared before FOwn in the class. It also keeps alive the object
// that FOwn points to.
TOurSkinStyle::TOurSkinStyle(ISkinPainterRef Painter)
    : QProxyStyle(QStyleFactory::create(u"Fusion"_s)), FPainter(std::move(Painter)), FOwn(OwnSkinPainter(FPainter))
{
    // The painter has to be one of the own skins, since the drawing methods use FOwn without a
    // check.
    Q_ASSERT(FOwn);
    setObjectName(FOwn->SkinName());
}

// Swaps the colours under a running style. Nothing is repainted here; ApplySkinStyle sets the new
// palette right after, and that causes the repaint.
void TOurSkinStyle::SetPainter(ISkinPainterRef Painter)
{
    Q_ASSERT(OwnSkinPainter(Painter));
    FPainter = std::move(Painter);
    FOwn = OwnSkinPainter(FPainter);
    setObjectName(FOwn->SkinName());
}

// clNone marks an entry without a colour, for which the caller's fallback is used. Index is not
// checked and must lie within the palette.
QColor TOurSkinStyle::Entry(int Index, const QColor& Fallback) const
{
    const TColor c = FOwn->Palette()[size_t(Index)];
    return c == clNone ? Fallback : Q(c);
}

void TOurSkinStyle::polish(QPalette& Palette)
{
    // Replaces the whole palette that Qt passes in, so none of its earlier colours remain.
    Palette = SkinPalette(*FOwn);
}

void TOurSkinStyle::DrawButton(QPainter* Painter, const QStyleOption* Option, QRect R, int PushOut) const
{
    const int state = SkinButtonState(Option);
    // Fills start at entry 15 and borders at entry 20, each followed by one entry per state. A
    // border without a colour takes the fill, so the button then looks borderless.
    const QColor fill = Entry(15 + state);
    const QColor border = Entry(20 + state, fill);
    const int r = Scaled(kButtonRadius, Option->styleObject ? qobject_cast<const QWidget*>(Option->styleObject) : nullptr);
    Painter->save();
    // Cuts off the sides that PushedOut moves beyond R, which leaves the joined edge straight.
    // This replaces the painter's current clip until restore brings it back.
    Painter->setClipRect(R);
    Painter->setRenderHint(QPainter::Antialiasing, true);
    Painter->setPen(QPen(border, 1));
    Painter->setBrush(fill);
    // The half-pixel inset puts the one-pixel line on pixel centres, so straight edges stay sharp:
    // a width of 20 starting at 0 is outlined from 0.5 to 19.5.
    Painter->drawRoundedRect(PushedOut(QRectF(R).adjusted(0.5, 0.5, -0.5, -0.5), r, PushOut), r, r);
    Painter->restore();
}

void TOurSkinStyle::drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                                  const QWidget* Widget) const
{
    switch (Element) {
    case PE_PanelButtonCommand:
    case PE_PanelButtonBevel:
        DrawButton(Painter, Option, Option->rect, 0);
        return;
    case PE_PanelButtonTool:
        // A tool button that is neither hovered, pressed nor checked gets no face from the skin
        // and goes on to the base style.
        if (Option->state & (State_MouseOver | State_Sunken | State_On)) {
            DrawButton(Painter, Option, Option->rect, 0);
            return;
        }
        break;
    case PE_IndicatorCheckBox: {
        const int r = Scaled(kCheckRadius, Widget);
        // A box narrower or lower than two radii, 6 pixels at ratio 1, cannot hold the round
        // corners and is left to the base style.
        if (FOwn->RoundCheckButtons() && Option->rect.width() >= 2 * r && Option->rect.height() >= 2 * r) {
            Painter->save();
            Painter->setRenderHint(QPainter::Antialiasing, true);
            const QRectF box = QRectF(Option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
            // The border uses the default-button entry whatever state the check box is in.
            Painter->setPen(Entry(20 + sbsDefault));
            Painter->setBrush(Q(FOwn->DefaultContentColor()));
            Painter->drawRoundedRect(box, r, r);
            if (Option->state & (State_On | State_NoChange)) {
                Painter->setPen(QPen(Q(FOwn->DefaultContentTextColor()), 1.6));
                // The mark keeps a quarter of the box free on each side. A rectangle 16 wide gives
                // a box of 15, an inset of 3.75 and a mark 7.5 wide. The undecided state is a line
                // across the middle, the checked state a tick through three points.
                const QRectF m = box.adjusted(box.width() / 4, box.height() / 4, -box.width() / 4, -box.height() / 4);
                if (Option->state & State_NoChange)
                    Painter->drawLine(QPointF(m.left(), m.center().y()), QPointF(m.right(), m.center().y()));
                else
                    Painter->drawPolyline(QPolygonF({QPointF(m.left(), m.center().y()),
                                                     QPointF(m.center().x() - 1, m.bottom()),
                                                     QPointF(m.right(), m.top())}));
            }
            Painter->restore();
            return;
        }
        break;
    }
    case PE_FrameGroupBox: {
        Painter->save();
        Painter->setRenderHint(QPainter::Antialiasing, true);
        Painter->setPen(Q(FOwn->DefaultSeparatorColor()));
        Painter->setBrush(Qt::NoBrush);
        const int r = Scaled(kGroupRadius, Widget);
        Painter->drawRoundedRect(QRectF(Option->rect).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        Painter->restore();
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
}

void TOurSkinStyle::drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                                const QWidget* Widget) const
{
    switch (Element) {
    case CE_ProgressBarGroove:
    case CE_ProgressBarContents: {
        QRect r = Option->rect;
        if (Element == CE_ProgressBarContents)
            if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(Option)) {
                const qint64 span = qint64(bar->maximum) - bar->minimum;
                // With a range of 0 to 200 and progress 50 the part is 0.25, so a bar 400 wide
                // shows 100. The clamp keeps progress outside the range from giving a negative or
                // overlong width.
                const double part = span > 0 ? double(bar->progress - bar->minimum) / double(span) : 0.0;
                r.setWidth(int(r.width() * std::clamp(part, 0.0, 1.0)));
            }
        if (r.isEmpty())
            return;
        // A side shorter than 3 pixels gives radius 0, for which ClipRounded sets no clip and the
        // bar is drawn with square corners.
        const int radius = std::min(r.width(), r.height()) / 3;
        Painter->save();
        // Filled before the clip is set, so the corners that the clip will cut off show the
        // control colour and not what was there before.
        if (Element == CE_ProgressBarGroove)
            Painter->fillRect(Option->rect, Q(FOwn->DefaultControlColor()));
        ClipRounded(Painter, r, radius, 0);
        QProxyStyle::drawControl(Element, Option, Painter, Widget);
        Painter->restore();
        return;
    }
    case CE_ProgressBarLabel:
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(Option)) {
            // White on the chunk, the content text colour beside it.
            QStyleOptionProgressBar label = *bar;
            // Changed in a copy, because the option belongs to the caller and is const.
            label.palette.setColor(QPalette::HighlightedText, Qt::white);
            label.palette.setColor(QPalette::Text, Q(FOwn->DefaultContentTextColor()));
            label.palette.setColor(QPalette::WindowText, Q(FOwn->DefaultContentTextColor()));
            QProxyStyle::drawControl(Element, &label, Painter, Widget);
            return;
        }
        break;
    case CE_ToolButtonLabel:
        // The button's own palette decides, not the application's, so a light bar keeps its
        // original icons under a dark skin as well.
        if (const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(Option);
            button && IsDarkPlace(button->palette)) {
            QStyleOptionToolButton shown = *button;
            shown.icon = IconForDarkPlace(button->icon, button->iconSize, button->palette.color(QPalette::ButtonText),
                                          Widget ? Widget->devicePixelRatioF() : qApp->devicePixelRatio());
            QProxyStyle::drawControl(Element, &shown, Painter, Widget);
            return;
        }
        break;
    case CE_MenuItem:
    case CE_MenuBarItem: {
        const QStyleOption* option = Option;
        // Declared outside the block that fills it because option may point to it until the
        // drawing at the end.
        QStyleOptionMenuItem shown;
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(Option);
            Element == CE_MenuItem && item && !item->icon.isNull() && IsDarkPlace(item->palette)) {
            shown = *item;
            // A menu item's option carries no icon size, so the style's small icon size is used.
            const int extent = pixelMetric(PM_SmallIconSize, Option, Widget);
            shown.icon = IconForDarkPlace(item->icon, QSize(extent, extent), item->palette.color(QPalette::Text),
                                          Widget ? Widget->devicePixelRatioF() : qApp->devicePixelRatio());
            option = &shown;
        }
        // Only an enabled, selected entry gets the rounded highlight. Separators, disabled and
        // unselected entries are drawn by the base style without a clip.
        if (option->state & State_Selected && option->state & State_Enabled) {
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            if (item && item->menuItemType != QStyleOptionMenuItem::Separator) {
                // The bar's background behind, then the highlight inside rounded corners.
                Painter->save();
                Painter->fillRect(option->rect, option->palette.window());
                // Inset by one pixel on each side, so a thin rim of background separates the
                // highlight from its neighbours.
                ClipRounded(Painter, option->rect.adjusted(1, 1, -1, -1), Scaled(kButtonRadius, Widget), 0);
                QProxyStyle::drawControl(Element, option, Painter, Widget);
                Painter->restore();
                return;
            }
        }
        QProxyStyle::drawControl(Element, option, Painter, Widget);
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawControl(Element, Option, Painter, Widget);
}

// Paints the track first, then the thumb, then the two end buttons with their arrows. The thumb's
// colours start at palette entry 0, the button faces at 5 and the arrows at 10, each offset by the
// state of that part.
void TOurSkinStyle::DrawScrollBar(const QStyleOptionSlider* Option, QPainter* Painter, const QWidget* Widget) const
{
    const bool horizontal = Option->orientation == Qt::Horizontal;
    Painter->save();
    Painter->setRenderHint(QPainter::Antialiasing, true);
    Painter->fillRect(Option->rect, Q(FOwn->SkinColor(horizontal ? u"Common.ScrollContentHorz.Color"_s
                                                               : u"Common.ScrollContentVert.Color"_s)));
    // The gap is one unit along the bar and two across it, which makes the parts slimmer than the
    // track. At ratio 2 a vertical bar has gaps of 4 at the sides and 2 at top and bottom.
    const int sx = Scaled(horizontal ? 1 : 2, Widget), sy = Scaled(horizontal ? 2 : 1, Widget);
    const auto part = [&](SubControl sc) {
        return subControlRect(CC_ScrollBar, Option, sc, Widget).adjusted(sx, sy, -sx, -sy);
    };
    // Only the part under the mouse turns hot or pressed; the others keep the normal colour while
    // it is held. A disabled bar overrides both.
    const auto state = [&](SubControl sc) {
        if (!(Option->state & State_Enabled))
            return int(sbsDisabled);
        if (Option->activeSubControls & sc)
            return Option->state & State_Sunken ? int(sbsPressed) : int(sbsHot);
        return int(sbsNormal);
    };
    const QRect thumb = part(SC_ScrollBarSlider);
    // The thumb rectangle can be empty, for instance when the bar is too short; then only the
    // buttons are drawn.
    if (!thumb.isEmpty()) {
        const int r = std::min(thumb.width(), thumb.height()) / 3;
        const QColor c = Entry(state(SC_ScrollBarSlider));
        Painter->setPen(c);
        Painter->setBrush(c);
        Painter->drawRoundedRect(thumb, r, r);
    }
    for (SubControl sc : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
        const QRect button = part(sc);
        if (button.isEmpty())
            continue;
        const int s = state(sc);
        const int r = std::min(button.width(), button.height()) / 3;
        Painter->setPen(Entry(5 + s));
        Painter->setBrush(Entry(5 + s));
        Painter->drawRoundedRect(button, r, r);
        // The arrow: a triangle pointing away from the track.
        const QPointF c = QRectF(button).center();
        // The tip lies a quarter of the shorter side from the centre and the base half of that
        // behind it. For a button of 16 by 12, a is 3 and the base is 1.5 behind the centre.
        const qreal a = std::min(button.width(), button.height()) / 4.0;
        // Right-to-left layout swaps the two ends of a horizontal bar only. There the sub-line
        // button gives true != true, which is false, so its arrow points right; in a vertical bar
        // it still points up.
        const bool towardsStart = (sc == SC_ScrollBarSubLine) != (horizontal && Option->direction == Qt::RightToLeft);
        QPolygonF arrow;
        if (horizontal)
            arrow = towardsStart ? QPolygonF({c + QPointF(-a, 0), c + QPointF(a / 2, -a), c + QPointF(a / 2, a)})
                                 : QPolygonF({c + QPointF(a, 0), c + QPointF(-a / 2, -a), c + QPointF(-a / 2, a)});
        else
            arrow = towardsStart ? QPolygonF({c + QPointF(0, -a), c + QPointF(-a, a / 2), c + QPointF(a, a / 2)})
                                 : QPolygonF({c + QPointF(0, a), c + QPointF(-a, -a / 2), c + QPointF(a, -a / 2)});
        Painter->setPen(Qt::NoPen);
        Painter->setBrush(Entry(10 + s));
        Painter->drawPolygon(arrow);
    }
    Painter->restore();
}

void TOurSkinStyle::drawComplexControl(ComplexControl Control, const QStyleOptionComplex* Option, QPainter* Painter,
                                       const QWidget* Widget) const
{
    if (Control == CC_ScrollBar) {
        if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(Option)) {
            DrawScrollBar(slider, Painter, Widget);
            return;
        }
    }
    if (Control == CC_ToolButton) {
        // An idle flat button with a menu part fails this test and is drawn by the base style;
        // hover, press, checked or raised brings in the two-part drawing.
        const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(Option);
        if (tool && (tool->features & QStyleOptionToolButton::MenuButtonPopup)
            && (tool->state & (State_MouseOver | State_Sunken | State_On | State_Raised))) {
            // A drop-down button in two parts: the joined side keeps square corners.
            const QRect button = subControlRect(CC_ToolButton, tool, SC_ToolButton, Widget);
            const QRect menu = subControlRect(CC_ToolButton, tool, SC_ToolButtonMenu, Widget);
            const bool rtl = tool->direction == Qt::RightToLeft;
            QStyleOptionToolButton part = *tool;
            // The pressed look is taken off and given back only to the half that is being pressed.
            // Holding the menu half therefore leaves the main half unpressed.
            part.state = tool->state & ~(State_Sunken | State_On);
            if (tool->activeSubControls & SC_ToolButton && tool->state & State_Sunken)
                part.state |= State_Sunken;
            // Left to right, the main half pushes out its right side (4) and the menu half its
            // left (1), so they meet in a straight edge; right to left the two values change
            // places.
            DrawButton(Painter, &part, button, rtl ? 1 : 4);
            part.state = tool->state & ~(State_Sunken | State_On);
            if (tool->activeSubControls & SC_ToolButtonMenu && tool->state & State_Sunken)
                part.state |= State_Sunken;
            DrawButton(Painter, &part, menu, rtl ? 4 : 1);
            QStyleOptionToolButton label = *tool;
            label.rect = button;
            // The halves already show the state, so the label is drawn as if idle. The call goes
            // through this class's drawControl, which also recolours dark icons.
            label.state &= ~(State_Sunken | State_On | State_MouseOver);
            drawControl(CE_ToolButtonLabel, &label, Painter, Widget);
            QStyleOption arrow = *tool;
            // A menu half of 16 by 24 is inset by 4 and 8, which leaves an 8 by 8 square in the
            // middle for the arrow.
            arrow.rect = menu.adjusted(menu.width() / 4, menu.height() / 3, -menu.width() / 4, -menu.height() / 3);
            drawPrimitive(PE_IndicatorArrowDown, &arrow, Painter, Widget);
            return;
        }
    }
    if (Control == CC_GroupBox) {
        if (const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(Option)) {
            // The caption on top and the content read as one rounded box.
            QStyleOptionGroupBox copy = *group;
            // The frame is drawn here with the skin's round corners and then removed from the
            // copy, so the base style adds the remaining parts, such as the caption, without a
            // second frame.
            if (group->subControls & SC_GroupBoxFrame) {
                const QRect frame = subControlRect(CC_GroupBox, group, SC_GroupBoxFrame, Widget);
                QStyleOptionFrame f;
                // Copies only the common part, such as state, palette and direction; the fields of
                // the frame option keep their defaults.
                f.QStyleOption::operator=(*group);
                f.rect = frame;
                drawPrimitive(PE_FrameGroupBox, &f, Painter, Widget);
                copy.subControls &= ~SC_GroupBoxFrame;
            }
            QProxyStyle::drawComplexControl(Control, &copy, Painter, Widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(Control, Option, Painter, Widget);
}

int TOurSkinStyle::pixelMetric(PixelMetric Metric, const QStyleOption* Option, const QWidget* Widget) const
{
    const int base = QProxyStyle::pixelMetric(Metric, Option, Widget);
    // Long content would otherwise shrink the thumb until it is hard to grab. The minimum is 28
    // pixels, or 56 at ratio 2, unless the base style asks for more.
    if (Metric == PM_ScrollBarSliderMin)
        return std::max(base, Scaled(kMinThumb, Widget));
    return base;
}

// Returns null for an empty name, the skin's own painter for a known own skin, and otherwise a new
// painter over the platform palette that still reports the requested name.
ISkinPainterRef GetSkinPainter(const QString& Name)
{
    if (Name.isEmpty())
        return nullptr;
    ApplyOwnSkinFixes(Name);
    if (ISkinPainterRef own = FindSkinPainter(Name); OwnSkinPainter(own))
        return own;
    return std::make_shared<TPlatformSkinPainter>(Name);
}

void ApplySkinStyle(const QString& SkinName)
{
    const ISkinPainterRef painter = FindSkinPainter(SkinName);
    TOurSkinPainter* own = OwnSkinPainter(painter);
    // Every name that is not an own skin gives the empty key. Going from one such name to another
    // therefore changes nothing and returns below.
    const QString key = own ? own->SkinName() : QString();
    if (StyleInForce() == key)
        return;
    StyleInForce() = key;
    if (own) {
        ApplyOwnSkinFixes(key);
        // From one own skin to the other only the colours change: the style
        // stays and the new palette repaints every window once.
        if (auto* style = qobject_cast<TOurSkinStyle*>(QApplication::style()))
            style->SetPainter(painter);
        else
            QApplication::setStyle(new TOurSkinStyle(painter));
        // Set after the style, because installing a style can bring its own palette with it.
        QApplication::setPalette(SkinPalette(*own));
    } else {
        QStyle* fusion = QStyleFactory::create(u"Fusion"_s);
        // The application takes ownership of the style and deletes the one before it; the pointer
        // stays valid for the palette on the next line.
        QApplication::setStyle(fusion);
        QApplication::setPalette(fusion->standardPalette());
    }
}

namespace {

// Connects the tab, tree list and editor gutter drawing to the skins. The hooks ask for the active
// skin each time they are called, so a switch needs no new registration: own skins get a radius of
// 4, all others 0.
const TUnitRegistration unitReg("Korvane.Skins.Vcl", uoRegistrations, [] {
    TabCornerRadius = 4;
    TabPainterHook = [](const TZelPageControl*) { return IsOwnSkinActive(); };
    TreeListCornerRadiusHook = [](const TZelTreeList*) { return IsOwnSkinActive() ? 4 : 0; };
    SynMemoGutterRadiusHook = [](const TZelSynMemo*) { return IsOwnSkinActive() ? 4 : 0; };
});

} // namespace
