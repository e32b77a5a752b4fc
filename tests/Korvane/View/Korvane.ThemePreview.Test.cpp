/*
 * Renders the theme preview into images and checks single pixels against the colours of the skin
 * painters. The sample positions are computed from the widget's font height, so they follow the
 * font in use. One test moves the height across the limit at which the grid appears, and another
 * counts paint events to see when a change of name causes a repaint.
 */
#include "Korvane.ThemePreview.h"

#include "Korvane.Skins.Vcl.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.ColorTools.Vcl.h"

#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QImage Render(TThemePreview& preview)
{
    return preview.grab().toImage();
}

// The tests build their sample positions on this height, so it has to stay equal to the row height
// the preview paints with.
int RowHeight(const TThemePreview& preview)
{
    return preview.fontMetrics().height() + 4;
}

class TPaintCounter : public QObject
{
public:
    int Paints = 0;
    // Returning false lets the event go on to the preview, which still paints itself.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

} // namespace

TEST(ThemePreview, DeepBlackShowsItsCorrectedColoursAndTheGridWithHeaderAndRows)
{
    TThemePreview preview;
    EXPECT_EQ(preview.size(), QSize(240, 160));
    preview.SetThemeName(u"DeepBlack"_s);
    const QImage image = Render(preview);
    const int h = RowHeight(preview);
    // the editor strip in the corrected content colour, black, not the skin data's grey
    EXPECT_EQ(image.pixelColor(200, 6 + h + 2), QColor(0, 0, 0));
    // the header of the first column below the strip and the gap
    const int headerY = 6 + 2 * h + 6 + 1;
    EXPECT_EQ(image.pixelColor(60, headerY + 2),
              ColorToQColor(GetSkinPainter(u"DeepBlack"_s)->DefaultHeaderColor()));
    // the second row (odd) is the corrected black, the first (even) #202020
    const int rowsTop = headerY - 1 + h + 2;
    // With h = 20 the two rows are sampled at y = 78 and y = 98, in the upper part of each row.
    EXPECT_EQ(image.pixelColor(200 - 30, rowsTop + h / 2 - h / 3), QColor(0x20, 0x20, 0x20));
    EXPECT_EQ(image.pixelColor(200 - 30, rowsTop + h + h / 2 - h / 3), QColor(0, 0, 0));
    image.save(ZelTest::ScreenshotPath(u"ThemePreview_DeepBlack"_s));
    preview.SetThemeName(u"DeepWhite"_s);
    Render(preview).save(ZelTest::ScreenshotPath(u"ThemePreview_DeepWhite"_s));
}

TEST(ThemePreview, BelowThreeRowsAndTheGapTheGridIsLeftOut)
{
    TThemePreview preview;
    preview.SetThemeName(u"DeepBlack"_s);
    const int h = RowHeight(preview);
    const QColor form = ColorToQColor(GetSkinPainter(u"DeepBlack"_s)->DefaultControlColor());
    const QColor header = ColorToQColor(GetSkinPainter(u"DeepBlack"_s)->DefaultHeaderColor());
    // If both colours were equal, the pixel could not tell the header from the bare form.
    ASSERT_NE(form, header);
    // The inner height leaves out 6 pixels above and below. With h = 20 an inner height of 65
    // shows no grid and 66 does, for widget heights of 77 and 78.
    const struct { int inner; bool grid; } cases[] = {{3 * h + 5, false}, {3 * h + 6, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inner);
        preview.resize(240, c.inner + 12);
        const QImage image = Render(preview);
        EXPECT_EQ(image.pixelColor(60, 6 + 2 * h + 6 + 2) == header, c.grid);
        EXPECT_EQ(image.pixelColor(60, 6 + 2 * h + 6 + 2) == form, !c.grid);
    }
}

TEST(ThemePreview, TheSameNameAgainDoesNotRepaintAndNoNamePaintsTheButtonFace)
{
    TThemePreview preview;
    TPaintCounter counter;
    preview.installEventFilter(&counter);
    preview.show();
    preview.SetThemeName(u"DeepBlack"_s);
    QApplication::processEvents();
    // The first show may paint more than once, so later counts are compared with this one and not
    // with a fixed number.
    const int painted = counter.Paints;
    EXPECT_GE(painted, 1);
    preview.SetThemeName(u"DeepBlack"_s);
    QApplication::processEvents();
    EXPECT_EQ(counter.Paints, painted);
    preview.SetThemeName(QString());
    QApplication::processEvents();
    EXPECT_GT(counter.Paints, painted);
    EXPECT_EQ(Render(preview).pixelColor(120, 80), QApplication::palette().color(QPalette::Button));
}
