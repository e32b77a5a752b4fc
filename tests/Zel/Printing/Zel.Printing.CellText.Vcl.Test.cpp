// The printed cells' own line breaking against Qt's text layout: the same
// lines, heights and pixels as QPainter::drawText with word wrap and wrap
// anywhere, and Qt's layout for the texts the cached advances cannot describe.
#include "Zel.Printing.CellText.Vcl.h"

#include "Zel.Test.Support.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <gtest/gtest.h>

#include <random>

using namespace Qt::StringLiterals;

namespace {

// Layout under test, Qt reference and test painter all take their font from here, so a difference
// can't come from the font. The size is given in pixels, which keeps the metrics independent of
// the screen's resolution.
QFont CellFont()
{
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(12);
    return font;
}

struct TQtLine
{
    int Start;
    int Visible;   // the length without trailing spaces and line separator
    double Width;
    double Advance;
};

// The lines drawText makes: tabs and CRs as spaces, LFs as line separators,
// wrap anywhere in the given width.
std::vector<TQtLine> QtLines(const QFont& Font, QString Text, double Width)
{
    // Each replacement swaps one character for one, so a position in the layout is also a position
    // in the caller's text and CompareWithQt can compare Start values directly. Text is a copy;
    // the caller's string keeps its tabs and line feeds.
    Text.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(Text, Font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<TQtLine> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // setLineWidth decides how many characters the line takes, so it has to run before the
        // next createLine, which starts where this line ended.
        line.setLineWidth(Width);
        int visible = line.textLength();
        // Trims from the end: a line of "ab", two spaces and a separator has length 5 and shows 2.
        // A line of spaces alone goes down to 0, where the first condition stops the index from
        // leaving the line.
        while (visible > 0 && (Text[line.textStart() + visible - 1] == u' '
                               || Text[line.textStart() + visible - 1] == QChar::LineSeparator))
            --visible;
        lines.push_back(TQtLine{line.textStart(), visible, line.naturalTextWidth(), line.horizontalAdvance()});
    }
    layout.endLayout();
    return lines;
}

double QtHeight(const QFont& Font, const QString& Text, double Width)
{
    // The height of 1e6 leaves the width as the one limit on the text. The flags are those of the
    // drawText calls in the drawing test, so measuring and painting wrap alike.
    return QFontMetricsF(Font).boundingRect(QRectF(0, 0, Width, 1e6), Qt::TextWordWrap | Qt::TextWrapAnywhere, Text)
        .height();
}

// Compares the fast lines with Qt's; returns a description of the first difference.
QString CompareWithQt(const TZelCellTextLayout& Layout, const QString& Text, double Width)
{
    std::vector<TZelCellTextLayout::TLine> lines;
    // A refusal counts as a difference here, so callers may pass only texts that the fast way is
    // expected to take.
    if (!Layout.BreakLines(Text, Width, lines))
        return u"refused"_s;
    const std::vector<TQtLine> qt = QtLines(Layout.Font(), Text, Width);
    const QString where = u" (width %1, text \"%2\")"_s.arg(Width).arg(Text);
    // The counts have to agree before the loop, which indexes both vectors with the same i.
    if (lines.size() != qt.size())
        return u"%1 lines, Qt %2"_s.arg(lines.size()).arg(qt.size()) + where;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].Start != qt[i].Start)
            return u"line %1 starts at %2, Qt %3"_s.arg(i).arg(lines[i].Start).arg(qt[i].Start) + where;
        // Text still has its tabs and CRs here, while QtLines turned them into spaces, so they are
        // trimmed as well: "ab", a tab and a CR show 2. A line feed is not trimmed; if Length
        // counted it, the comparison with Qt would fail.
        int visible = lines[i].Length;
        while (visible > 0 && (Text[lines[i].Start + visible - 1] == u' ' || Text[lines[i].Start + visible - 1] == u'\t'
                               || Text[lines[i].Start + visible - 1] == u'\r'))
            --visible;
        if (visible != qt[i].Visible)
            return u"line %1 shows %2 characters, Qt %3"_s.arg(i).arg(visible).arg(qt[i].Visible) + where;
        // Width, Advance and the height below are compared as exact doubles without tolerance, so
        // even a different order of rounding shows up as a difference.
        if (lines[i].Width != qt[i].Width)
            return u"line %1 is %2 wide, Qt %3"_s.arg(i).arg(lines[i].Width).arg(qt[i].Width) + where;
        if (lines[i].Advance != qt[i].Advance)
            return u"line %1 advances %2, Qt %3"_s.arg(i).arg(lines[i].Advance).arg(qt[i].Advance) + where;
    }
    const double height = Layout.TextHeight(Text, Width);
    if (height != QtHeight(Layout.Font(), Text, Width))
        return u"height %1, Qt %2"_s.arg(height).arg(QtHeight(Layout.Font(), Text, Width)) + where;
    // The empty string means no difference; the tests compare the result with QString().
    return {};
}

// Both sides of a pixel comparison are drawn through here, with the same size, background, font
// and pen, so what differs comes from Draw. A Draw that does nothing gives the blank reference
// image.
QImage Cell(const QSize& Size, const std::function<void(QPainter&)>& Draw)
{
    QImage image(Size, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels; without the fill, two images could differ where
    // nothing was drawn.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(CellFont());
    painter.setPen(Qt::black);
    Draw(painter);
    return image;
}

// Loops over the size of A, so B must be at least as large. Each unequal pair adds 1 through the
// bool result.
int DifferentPixels(const QImage& A, const QImage& B)
{
    int n = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x)
            n += A.pixel(x, y) != B.pixel(x, y);
    return n;
}

} // namespace

TEST(CellTextLayout, GivesQtsLinesAndHeightsForATableOfTextsAndWidths)
{
    const TZelCellTextLayout layout(CellFont());
    const QStringList texts{
        u"name 12345"_s,
        QString(200, u'a'),
        u"The quick brown fox jumps over the lazy dog"_s,
        u"AVAVAVAV To Wa LT Yo P. F, kerning pairs across breaks"_s,
        u"averyveryverylongwordthatmustbreakinsideitself and then more"_s,
        u"spaces      in      runs            and a long run at the end                                  "_s,
        u"        leading spaces"_s,
        u"trailing spaces before a newline    \nsecond line"_s,
        u"lines\n\nwith an empty one\n"_s,
        u"\n"_s,
        u"tab\tand CR\r\nin a text"_s,
        u"Zürich, Ærø, Łódź, naïve façade: àéîõü ÀÉÎÕÜ ß ÿ"_s,
        u"{[(<punctuation>)]} !?;:'\"@#$%^&*_-+=|\\/~`"_s,
        u"W"_s,
        u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"_s,
        u"1234567890.0987654321e+300"_s,
        u"office file flow, affluent baffle: ffi ffl fff ffff fffff fifi flfl Tfi Vff"_s,
        QString(200, u'f'),
    };
    const QFontMetricsF metrics(layout.Font());
    for (const QString& text : texts) {
        // 1.0 is narrower than a letter of this font, so a line has to take a character that does
        // not fit or the breaking would not get on. The fractional widths catch rounding to whole
        // pixels.
        for (double width : {1.0, 6.0, 9.5, 20.0, 33.3, 57.0, 94.0, 150.0, 294.0, 600.0})
            EXPECT_EQ(CompareWithQt(layout, text, width), QString());
        EXPECT_EQ(layout.TextAdvance(text), metrics.horizontalAdvance(text)) << text.toStdString();
    }
}

// Random texts from the characters the fast way takes, at every width from
// one character to a few words: catches a break one character off anywhere.
TEST(CellTextLayout, GivesQtsLinesForRandomTextsAtEveryWidth)
{
    const TZelCellTextLayout layout(CellFont());
    // Repeated characters come up more often: the six f at the start, followed by i and l, make
    // runs such as ffi and fff likely.
    const QString alphabet = u"ffffffiiillaeiou tnsrlAVTWYLPFo.,;:-!?0123456789  éüßÆ\t\n\rjgyqpkKXJrv/\\_@%&*\"()[]{}'<>=+~^ÀÇÐÑÕØÞþðñòÿŁłŒœŠšŸŽžƒǺ"_s;
    // The fixed seed gives the same texts on every run, so a failure can be repeated. The numbers
    // are reduced with % because the results of the standard distributions may differ between
    // libraries.
    std::mt19937 random(73);
    int differences = 0;
    for (int n = 0; n < 200; ++n) {
        QString text;
        const int length = 5 + int(random() % 120);
        for (int i = 0; i < length; ++i)
            text += alphabet[int(random() % alphabet.size())];
        // Widths run 4, 7, 10 up to 160, with a fraction that depends on the text: text 5 adds
        // 0.25 and is tried from 4.25 to 160.25.
        for (int width = 4; width <= 160; width += 3) {
            const QString difference = CompareWithQt(layout, text, width + (n % 4) * 0.25);
            // The counter goes up for each difference, but only the first five are printed; the
            // check after the loop still fails with the full count.
            if (!difference.isEmpty() && ++differences <= 5)
                ADD_FAILURE() << difference.toStdString();
        }
        EXPECT_EQ(layout.TextAdvance(text), QFontMetricsF(layout.Font()).horizontalAdvance(text)) << text.toStdString();
    }
    EXPECT_EQ(differences, 0);
}

// Text the cached advances do not describe goes to Qt's layout for measuring and drawing alike.
TEST(CellTextLayout, LeavesShapedScriptsLigaturesAndMarksToQt)
{
    const TZelCellTextLayout layout(CellFont());
    struct TCase
    {
        QString Text;
        // The result expected from BreakLines. The last case is refused for its length, as its
        // characters are plain.
        bool Fast;
    };
    const std::vector<TCase> cases{
        {u"plain text"_s, true},
        {u"中文字符的文本需要换行中文字符的文本需要换行"_s, false},     // CJK, from a fallback font or none
        {u"مرحبا بالعالم هذا نص عربي"_s, false},                          // right to left, joined
        {u"emoji 😀😀😀 in text"_s, false},                                  // surrogate pairs
        {u"combining e\u0301 marks"_s, false},
        {u"Ελληνικά και кириллица"_s, false},                              // other scripts
        {u"office file flow"_s, true},                                     // the font's ligatures
        {u"no\u00A0break\u00ADsoft"_s, false},
        {QString(5000, u'x'), false},
    };
    std::vector<TZelCellTextLayout::TLine> lines;
    for (const TCase& c : cases) {
        EXPECT_EQ(layout.BreakLines(c.Text, 60, lines), c.Fast) << c.Text.toStdString();
        // either way the height and width are Qt's
        EXPECT_EQ(layout.TextAdvance(c.Text), QFontMetricsF(layout.Font()).horizontalAdvance(c.Text));
        // TextHeight and TextAdvance have to find Qt's way by themselves for refused texts; a
        // caller need not ask BreakLines first.
        for (double width : {20.0, 60.0, 200.0})
            EXPECT_EQ(layout.TextHeight(c.Text, width), QtHeight(layout.Font(), c.Text, width)) << c.Text.toStdString();
    }
}

// Drawn cells are pixel for pixel what drawText paints, left and right
// aligned, also where a glyph reaches past a narrow cell and is clipped.
TEST(CellTextLayout, DrawsTheSamePixelsAsDrawText)
{
    const TZelCellTextLayout layout(CellFont());
    const QStringList texts{QString(200, u'a'), u"name 1234 and   spaces"_s, u"AVAV To\nWa LT\n\nend  "_s,
                            u"-12345.678"_s, u"Wf"_s, u"office ffi fff Tff"_s, QString(60, u'f'), u"   leading spaces\n  on two lines"_s};
    for (const QString& text : texts) {
        for (const Qt::Alignment align : {Qt::AlignLeft | Qt::AlignTop, Qt::AlignRight | Qt::AlignTop}) {
            // The fractional origins test the rounding of positions, and the 7 pixel width the
            // clipping. The rectangles reach at most to 97.5 across and 303.25 down, inside the
            // 110 by 310 image, so paint that leaks out of the cell is compared too.
            for (const QRectF rect : {QRectF(3.5, 3, 94, 300), QRectF(3, 3.25, 41.5, 300), QRectF(2, 2, 7, 40)}) {
                const QSize size(110, 310);
                const QImage ours = Cell(size, [&](QPainter& p) { layout.DrawText(p, rect, align, text); });
                const QImage qts = Cell(size, [&](QPainter& p) {
                    p.drawText(rect, int(align) | Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
                });
                EXPECT_EQ(DifferentPixels(ours, qts), 0) << text.toStdString() << " align " << int(align) << " width " << rect.width();
                // Two blank images would also be equal, so the drawn cell must differ from an
                // empty one.
                EXPECT_GT(DifferentPixels(ours, Cell(size, [](QPainter&) {})), 0) << "nothing drawn";
            }
        }
    }
    // a right-to-left painter turns the alignment round
    for (const QString& text : {texts[1], u"name 1234"_s}) {
        const auto rightToLeft = [&](const std::function<void(QPainter&, const QRectF&)>& draw) {
            return Cell(QSize(110, 60), [&](QPainter& p) {
                // The direction has to be set before drawing, because the painter's direction
                // decides which side Qt::AlignLeft means.
                p.setLayoutDirection(Qt::RightToLeft);
                draw(p, QRectF(3, 3, 94, 50));
            });
        };
        const QImage ours = rightToLeft([&](QPainter& p, const QRectF& r) { layout.DrawText(p, r, Qt::AlignLeft, text); });
        const QImage qts = rightToLeft([&](QPainter& p, const QRectF& r) {
            p.drawText(r, Qt::AlignLeft | Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
        });
        EXPECT_EQ(DifferentPixels(ours, qts), 0) << text.toStdString();
    }
    // save returns false when the file cannot be written, which fails the test.
    EXPECT_TRUE(Cell(QSize(110, 310), [&](QPainter& p) {
        layout.DrawText(p, QRectF(3, 3, 94, 300), Qt::AlignLeft | Qt::AlignTop, texts[0]);
    }).save(ZelTest::ScreenshotPath(u"CellTextWrapped"_s)));
}
