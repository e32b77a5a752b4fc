/*
 * Paints a miniature of a skin: an editor strip with one SQL line, a two-column grid with striped
 * rows, and a scroll bar. SetThemeName stores the name and schedules a repaint, and paintEvent
 * then looks the painter up from that name on each paint, so no painter is held in between. The
 * areas are carved from the widget's rectangle from the top down, and painting stops early where
 * too little room is left. Colours are the painter's defaults, except where NamedOr finds a colour
 * under a specific name.
 */
#include "Korvane.ThemePreview.h"

#include "Korvane.Skins.Vcl.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.ColorTools.Vcl.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The colour of a skin by name, else the painter's own answer.
QColor NamedOr(const ISkinPainterRef& Painter, const QString& Name, TColor Fallback)
{
    // A painter need not implement ISkinColors, and clNone counts as no answer; both cases end at
    // Fallback.
    if (const auto skin = std::dynamic_pointer_cast<ISkinColors>(Painter))
        if (const TColor c = skin->SkinColor(Name); c != clNone)
            return ColorToQColor(c);
    return ColorToQColor(Fallback);
}

// One line, 4 pixels in from both ends, vertically centred; clipped by the cell.
void CellText(QPainter& P, const QRect& Cell, const QString& Text, const QColor& Color)
{
    // The save and restore pair keeps the clip from leaking into the caller, whose later fills
    // would otherwise be cut to this cell.
    P.save();
    P.setClipRect(Cell);
    P.setPen(Color);
    P.drawText(Cell.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Text);
    P.restore();
}

} // namespace

TThemePreview::TThemePreview(QWidget* parent) : QWidget(parent)
{
    // Qt no longer erases the background, so paintEvent has to cover the whole rectangle itself;
    // both of its paths start by filling all of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(240, 160);
}

void TThemePreview::SetThemeName(const QString& Value)
{
    if (FThemeName == Value)
        return;
    FThemeName = Value;
    update();
}

void TThemePreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    const ISkinPainterRef painter = GetSkinPainter(FThemeName);
    if (!painter) {
        p.fillRect(r, QApplication::palette().color(QPalette::Button));
        return;
    }
    // The unit of the layout: one editor line and one grid row are h high, the header h + 2.
    const int h = fontMetrics().height() + 4;
    p.fillRect(r, ColorToQColor(painter->DefaultControlColor()));
    const QRect inner = r.adjusted(6, 6, -6, -6);
    if (inner.isEmpty())
        return;

    const QRect editor(inner.left(), inner.top(), inner.width(), std::min(2 * h, inner.height()));
    p.fillRect(editor, ColorToQColor(painter->DefaultContentColor()));
    CellText(p, QRect(editor.left(), editor.top(), editor.width(), h), LoadResString(u"select * from Customers"_s),
             ColorToQColor(painter->DefaultContentTextColor()));

    // QRect::bottom() is the last row inside, hence the + 1 before the gap of 6. In a 160 high
    // widget inner runs from 6 to 153; with h = 20 the editor ends at 45 and the grid starts at
    // 52, 102 high.
    const QRect grid(inner.left(), editor.bottom() + 1 + 6, inner.width(), inner.bottom() - editor.bottom() - 6);
    if (grid.height() < h)
        return;
    const int barWidth = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QRect bar(grid.right() - barWidth + 1, grid.top(), barWidth, grid.height());
    const QRect cells(grid.left(), grid.top(), grid.width() - barWidth, grid.height());
    const QRect header(cells.left(), cells.top(), cells.width(), h + 2);
    const QRect rows(cells.left(), header.bottom() + 1, cells.width(), cells.bottom() - header.bottom());
    // Filled before the stripes, so the strip left below the last whole row is covered too.
    p.fillRect(rows, NamedOr(painter, u"GridLikeControlContentOddColor"_s, painter->DefaultContentColor()));

    const QColor headerColor = ColorToQColor(painter->DefaultHeaderColor());
    const QColor headerText = ColorToQColor(painter->DefaultHeaderTextColor());
    const QColor line = ColorToQColor(painter->DefaultGridLineColor());
    // The second column takes the odd pixel: a width of 15 splits into 7 and 8.
    const int half = header.width() / 2;
    const QRect columns[] = {QRect(header.left(), header.top(), half, header.height()),
                             QRect(header.left() + half, header.top(), header.width() - half, header.height())};
    for (int i = 0; i < 2; ++i) {
        p.fillRect(columns[i], headerColor);
        p.setPen(line);
        // A one pixel outline reaches one pixel past the rectangle's size, so it is shrunk to stay
        // inside the column.
        p.drawRect(columns[i].adjusted(0, 0, -1, -1));
        CellText(p, columns[i], LoadResString(u"Column %d"_s, {QString::number(i + 1)}), headerText);
    }

    const QColor even = NamedOr(painter, u"GridLikeControlContentEvenColor"_s, painter->DefaultContentColor());
    const QColor odd = NamedOr(painter, u"GridLikeControlContentOddColor"_s, painter->DefaultContentColor());
    const QColor text = NamedOr(painter, u"GridLikeControlContentTextColor"_s, painter->DefaultContentTextColor());
    // Only whole rows are drawn: 80 pixels with h = 20 give four, 95 give four as well.
    if (rows.height() > 0)
        for (int i = 0; i < rows.height() / h; ++i) {
            const QRect row(rows.left(), rows.top() + i * h, rows.width(), h);
            p.fillRect(row, i % 2 == 0 ? even : odd);
            CellText(p, QRect(row.left(), row.top(), half, h), LoadResString(u"Row %d"_s, {QString::number(i + 1)}),
                     text);
            CellText(p, QRect(row.left() + half, row.top(), row.width() - half, h), LoadResString(u"value"_s), text);
        }

    // The scroll bar: its track, and a thumb from 20 % to 60 % of the strip.
    p.fillRect(bar, NamedOr(painter, u"Common.ScrollContentVert.Color"_s, painter->DefaultControlColor()));
    const int top = bar.top() + int(std::nearbyint(bar.height() * 0.2));
    const int bottom = bar.top() + int(std::nearbyint(bar.height() * 0.6));
    const QRect thumb = QRect(bar.left() + 2, top, bar.width() - 4, bottom - top);
    // OwnSkinPainter gives null for a painter without such a palette; the application's Mid colour
    // stands in.
    const TOurSkinPainter* own = OwnSkinPainter(painter);
    const QColor thumbColor = own ? ColorToQColor(own->Palette()[sbsNormal]) : QApplication::palette().color(QPalette::Mid);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(thumbColor);
    p.setBrush(thumbColor);
    const int radius = std::min(thumb.width(), thumb.height()) / 3;
    p.drawRoundedRect(thumb, radius, radius);
}
