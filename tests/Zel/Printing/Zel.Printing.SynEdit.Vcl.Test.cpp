// Printing a code editor's text into a PDF read back with poppler's tools:
// the default header and footer with their macros filled, the page count of
// the measuring pass, page ranges, the margins, gutter, mirroring and line
// numbers as positions of words on the page, and the colours of the light
// scheme as pixels of a rendered page.
#include "Zel.Printing.SynEdit.Vcl.h"

#include "Zel.Printing.TestReports.h"
#include "Zel.SynHighlighterSQL.h"
#include "Zel.SynMemo.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.ColorTools.Vcl.h"

#include <Qsci/qscilexer.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtPrintSupport/QPrintDialog>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// Passing the same 1-based number as first and last page limits the output to that page, and the
// final dash sends it to standard output, which RunTool returns. If the tool prints nothing the
// result is empty, so the contains checks on it fail.
QString PageText(const QString& file, int page)
{
    return ZelTest::RunTool(u"pdftotext"_s,
                            {u"-f"_s, QString::number(page), u"-l"_s, QString::number(page), file, u"-"_s});
}

// A word as the bounding-box listing gives it. Y grows downwards from the top of the page, so a
// smaller Y means higher on the paper.
struct TWord
{
    QString Text;
    double X = 0, Y = 0;   // top left, in points
};

// The words of a page with their boxes (pdftotext's bounding-box listing).
QList<TWord> PageWords(const QString& file, int page)
{
    const QString html = ZelTest::RunTool(
        u"pdftotext"_s, {u"-bbox"_s, u"-f"_s, QString::number(page), u"-l"_s, QString::number(page), file, u"-"_s});
    // Groups 1 and 2 are the left and top edges and group 3 is the word. The text is kept as it
    // stands in the markup, so a word with an ampersand would have to be looked up in its escaped
    // form.
    static const QRegularExpression word(u"<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>"_s);
    QList<TWord> words;
    for (auto m = word.globalMatch(html); m.hasNext();) {
        const auto w = m.next();
        words.append({w.captured(3), w.captured(1).toDouble(), w.captured(2).toDouble()});
    }
    return words;
}

// Takes the first exact match in listing order, so a word that stands on many lines, such as
// select, yields its first occurrence. A missing word records a failure and returns a word at 0,
// 0, which lets the caller run on to its other checks.
TWord Find(const QList<TWord>& words, const QString& text)
{
    for (const TWord& w : words)
        if (w.Text == text)
            return w;
    ADD_FAILURE() << "no word " << text.toStdString();
    return {};
}

// The leftmost word on the line of Anchor.
TWord FirstOnLine(const QList<TWord>& words, const TWord& Anchor)
{
    // Starting from the anchor means it is itself the answer when nothing stands to its left.
    TWord first = Anchor;
    // Words of one line can have slightly different box tops, so tops less than 3 points apart
    // count as the same line.
    for (const TWord& w : words)
        if (std::abs(w.Y - Anchor.Y) < 3 && w.X < first.X)
            first = w;
    return first;
}

// A point is 1/72 inch and an inch is 25.4 mm, so 1 mm is about 2.83 points and a margin of 25 mm
// about 70.9 points.
constexpr double kPointsPerMM = 72 / 25.4;

QString Lines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << u"select %1 as value_%1 from numbers;"_s.arg(i);
    return lines.join(u'\n');
}

// A job of the manager's engine on Editor into a PDF in Dir.
QString PrintToPdf(ZelEditorPrint::TZelPrintManager& Manager, QsciScintilla& Editor, const QTemporaryDir& Dir,
                   const QString& Name, int From = 0, int To = 0)
{
    // Margins, wrapping, colours and line numbers that a test sets on the engine before this call
    // survive Prepare. Highlight does not, because Prepare switches it on; a job without
    // highlighting therefore cannot go through this helper.
    Manager.Prepare(&Editor, u"Report Title"_s);
    TZelEditorPrinter& p = Manager.SynEditPrint();
    // A fixed time makes the printed date line predictable: it must read 2026-03-04 and 05:06:07.
    p.PrintTime = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    p.setOutputFormat(QPrinter::PdfFormat);
    // The position checks calculate with an A4 sheet in portrait, 210 by 297 mm, so the paper must
    // not depend on the default printer of the machine.
    p.setPageSize(QPageSize(QPageSize::A4));
    p.setPageOrientation(QPageLayout::Portrait);
    const QString file = Dir.filePath(Name);
    p.setOutputFileName(file);
    // From and To both 0 print the whole job; otherwise they are 1-based page numbers of the whole
    // job, both included.
    EXPECT_TRUE(p.Print(From, To));
    // Clearing the name ends the redirection to this file, so a later job of the same engine does
    // not write over it.
    p.setOutputFileName(QString());
    return file;
}

QImage RenderPage(const QString& file, int page, const QTemporaryDir& dir, int dpi = 100)
{
    const QString base = dir.filePath(u"page%1"_s.arg(page));
    // With -singlefile the tool adds no page number to the name, so the picture is exactly base
    // plus .png. Rendering the same page number in the same directory again reuses that name,
    // which does no harm to an earlier result, as QImage has already read its pixels.
    ZelTest::RunTool(u"pdftoppm"_s, {u"-r"_s, QString::number(dpi), u"-f"_s, QString::number(page), u"-l"_s,
                                     QString::number(page), u"-png"_s, u"-singlefile"_s, file, base});
    return QImage(base + u".png"_s);
}

} // namespace

TEST(EditorPrint, PagesCarryTheDefaultHeaderAndFooterWithTheirMacrosFilled)
{
    QTemporaryDir dir;
    TZelSynMemo editor;
    editor.setText(Lines(150));
    ZelEditorPrint::TZelPrintManager manager;
    const QString file = PrintToPdf(manager, editor, dir, u"editor.pdf"_s);
    // This count is read from the finished PDF and so is independent of the engine's own
    // PageCount, with which it is compared below. More than one page is needed for the first and
    // last page to differ.
    const int pages = ZelTest::PdfPageCount(file);
    ASSERT_GT(pages, 1);
    EXPECT_EQ(manager.SynEditPrint().PageCount(), pages) << "the measuring pass counts what is printed";
    for (int page : {1, pages}) {
        const QString text = PageText(file, page);
        EXPECT_TRUE(text.contains(u"Report Title"_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(u"Page: %1 of %2"_s.arg(page).arg(pages))) << text.toStdString();
        EXPECT_TRUE(text.contains(u"%1/%2"_s.arg(page).arg(pages)));
        EXPECT_TRUE(text.contains(u"Print Date: 2026-03-04. Time: 05:06:07"_s));
        EXPECT_TRUE(text.contains(u"Printed by "_s + PrintingUserName()));
    }
    // With an empty user name the check in the loop would shrink to the words "Printed by" and
    // prove nothing about the macro.
    EXPECT_FALSE(PrintingUserName().isEmpty());
    // the header's two lines above the text, the footer below it
    const QList<TWord> words = PageWords(file, 1);
    const TWord title = Find(words, u"Report"_s), date = Find(words, u"Date:"_s), code = Find(words, u"select"_s),
                footer = Find(words, u"Printed"_s);
    EXPECT_LT(title.Y, date.Y);
    EXPECT_LT(date.Y, code.Y);
    // 25 mm is about 70.9 points, so the top of the first code line may lie between roughly 66.9
    // and 74.9.
    EXPECT_NEAR(code.Y, 25 * kPointsPerMM, 4) << "the text starts at the top margin";
    // The bottom margin begins at 297 - 25 = 272 mm, about 771 points from the top, and the footer
    // has to stand below that.
    EXPECT_GT(footer.Y, 297 * kPointsPerMM - 25 * kPointsPerMM);
    EXPECT_NEAR(code.X, 25 * kPointsPerMM, 2) << "and at the left margin";
    RenderPage(file, 1, dir, 60).save(ZelTest::ScreenshotPath(u"EditorPrintedPage"_s));

    // pages 2 to 3: two pages, numbered as in the whole job
    ZelEditorPrint::TZelPrintManager second;
    // The file's own pages count from 1 again, so its page 1 carries job page 2, while the total
    // in the header stays that of the whole job.
    const QString part = PrintToPdf(second, editor, dir, u"part.pdf"_s, 2, 3);
    EXPECT_EQ(ZelTest::PdfPageCount(part), 2);
    EXPECT_TRUE(PageText(part, 1).contains(u"Page: 2 of %1"_s.arg(pages)));
    EXPECT_TRUE(PageText(part, 2).contains(u"Page: 3 of %1"_s.arg(pages)));

    // an empty editor still prints its one page with the header
    TZelSynMemo empty;
    ZelEditorPrint::TZelPrintManager third;
    const QString blank = PrintToPdf(third, empty, dir, u"blank.pdf"_s);
    EXPECT_EQ(ZelTest::PdfPageCount(blank), 1);
    EXPECT_TRUE(PageText(blank, 1).contains(u"Page: 1 of 1"_s));
}

TEST(EditorPrint, StoredSettingsSetUnitsMarginsAndOptionsAndAJobAlwaysHighlights)
{
    TEditorPrintSettings s = ParseEditorPrintSettings(u"SE1;1;2;1.5;2;2;1;0;0;1;1"_s);
    ASSERT_TRUE(s.IsSet);
    ZelEditorPrint::TZelPrintManager manager;
    TZelEditorPrinter& p = manager.SynEditPrint();
    // an unset record keeps the engine's defaults
    ApplyToSynEditPrint(TEditorPrintSettings{}, p);
    EXPECT_EQ(p.Margins.UnitSystem, usMM);
    const double defaults[] = {25, 15, 25, 25};
    // The cast relies on the first four values of TMarginValue being margins in the order of the
    // defaults array.
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(p.Margins.Value(TMarginValue(i)), defaults[i]);
    EXPECT_TRUE(p.Wrap);
    EXPECT_FALSE(p.LineNumbers);
    EXPECT_TRUE(p.Colors);

    ApplyToSynEditPrint(s, p);
    EXPECT_EQ(p.Margins.UnitSystem, usCM);
    // MM answers in millimetres whatever the unit, while Value answers in the current unit: a
    // stored 2 cm is 20 here, and the right margin is 15 by MM but 1.5 by Value.
    EXPECT_DOUBLE_EQ(p.Margins.MM(mvLeft), 20);
    EXPECT_DOUBLE_EQ(p.Margins.MM(mvRight), 15);
    EXPECT_DOUBLE_EQ(p.Margins.Value(mvRight), 1.5);
    EXPECT_DOUBLE_EQ(p.Margins.MM(mvBottom), 20);
    EXPECT_TRUE(p.LineNumbers);
    EXPECT_FALSE(p.Highlight);
    EXPECT_TRUE(p.Colors);
    EXPECT_TRUE(p.Wrap);
    TZelSynMemo editor;
    editor.setText(u"select 1"_s);
    // The stored settings have just switched Highlight off, so the next check can only pass if
    // Prepare itself switches it on.
    manager.Prepare(&editor, u"T"_s);
    EXPECT_TRUE(p.Highlight) << "a prepared job always prints highlighted";
    TEditorPrintSettings back;
    ReadFromSynEditPrint(p, back);
    // The text equals the one parsed at the top except for the third field from the end, which
    // went from 0 to 1: the highlight flag that Prepare changed.
    EXPECT_EQ(FormatEditorPrintSettings(back), u"SE1;1;2;1.5;2;2;1;0;1;1;1"_s);

    // Each row is one length in both forms, for example 1000 thousandths of an inch = 1 inch =
    // 25.4 mm, and is converted in both directions. The small tolerance absorbs the rounding of
    // the division by 25.4.
    const struct { qint32 unit; double value; double mm; } cases[] = {
        {usMM, 20, 20}, {usCM, 2, 20}, {usInch, 1, 25.4}, {muThousandthsOfInches, 1000, 25.4}};
    for (const auto& c : cases) {
        EXPECT_NEAR(EditorUnitsToMM(c.value, c.unit), c.mm, 1e-9) << c.unit;
        EXPECT_NEAR(EditorMMToUnits(c.mm, c.unit), c.value, 1e-9) << c.unit;
    }
}

TEST(EditorPrint, MirroredMarginsGutterLineNumbersAndMirroredHeaderPositions)
{
    QTemporaryDir dir;
    TZelSynMemo editor;
    editor.setText(Lines(150));
    ZelEditorPrint::TZelPrintManager manager;
    TZelEditorPrinter& p = manager.SynEditPrint();
    // These values are set before PrintToPdf calls Prepare and must come through it. Left and
    // right differ widely so that a page that was not mirrored cannot pass.
    p.Margins.SetValue(mvLeft, 30);
    p.Margins.SetValue(mvRight, 10);
    p.Margins.SetValue(mvGutter, 8);
    p.Margins.MirrorMargins = true;
    p.Header.MirrorPosition = true;
    const QString file = PrintToPdf(manager, editor, dir, u"mirror.pdf"_s);
    ASSERT_GE(ZelTest::PdfPageCount(file), 2);
    const double pageWidth = 210 * kPointsPerMM;
    const QList<TWord> odd = PageWords(file, 1), even = PageWords(file, 2);
    // odd pages: left margin and gutter on the left; even pages: both on the right
    EXPECT_NEAR(Find(odd, u"select"_s).X, 38 * kPointsPerMM, 2);
    EXPECT_NEAR(Find(even, u"select"_s).X, 10 * kPointsPerMM, 2);
    // the title (a left item) stands on the right of even pages
    EXPECT_LT(Find(odd, u"Report"_s).X, pageWidth / 2);
    EXPECT_GT(Find(even, u"Report"_s).X, pageWidth / 2);
    EXPECT_LT(Find(even, u"Page:"_s).X, pageWidth / 2);

    // line numbers inside the text area push the text right; in the margin they stand left of it
    ZelEditorPrint::TZelPrintManager numbered;
    numbered.SynEditPrint().LineNumbers = true;
    const QString inside = PrintToPdf(numbered, editor, dir, u"numbers.pdf"_s);
    const QList<TWord> a = PageWords(inside, 1);
    // The first select found is that of the first code line, so the leftmost word beside it must
    // be line number 1.
    const TWord one = FirstOnLine(a, Find(a, u"select"_s));
    EXPECT_EQ(one.Text, u"1"_s);
    EXPECT_GT(one.X, 25 * kPointsPerMM) << "the numbers (right-aligned) inside the margin's line";
    EXPECT_GT(Find(a, u"select"_s).X, one.X + 10);
    ZelEditorPrint::TZelPrintManager inMargin;
    inMargin.SynEditPrint().LineNumbers = true;
    inMargin.SynEditPrint().LineNumbersInMargin = true;
    const QList<TWord> b = PageWords(PrintToPdf(inMargin, editor, dir, u"margin.pdf"_s), 1);
    // The same 25 mm as in a job without line numbers, whereas the numbers inside the text area
    // push the text further right.
    EXPECT_NEAR(Find(b, u"select"_s).X, 25 * kPointsPerMM, 2) << "the text keeps the margin";
    const TWord marginOne = FirstOnLine(b, Find(b, u"select"_s));
    EXPECT_EQ(marginOne.Text, u"1"_s);
    EXPECT_LT(marginOne.X, 25 * kPointsPerMM);
}

TEST(EditorPrint, PaperTakesTheLightSchemeOfTheLanguageNotTheScreensColours)
{
    // the program's schemes: keywords blue on white, yellow on black
    TZelSyntaxHighlighterList* schemes = SyntaxHighlighters();
    auto* light = new TZelSynSQLSyn;
    light->ResetColors(clWhite);
    light->GetKeyAttri()->SetForeground(QColorToColor(QColor(0, 0, 255)));
    auto* dark = new TZelSynSQLSyn;
    dark->ResetColors(clBlack);
    dark->GetKeyAttri()->SetForeground(QColorToColor(QColor(255, 255, 0)));
    schemes->Add(light);
    schemes->Add(dark);
    TZelSynSQLSyn shown;
    shown.ApplyScheme(clBlack);
    TZelSynMemo editor;
    editor.SetHighlighter(&shown);
    editor.setPaper(Qt::black);
    QStringList lines;
    for (int i = 0; i < 20; ++i)
        lines << u"SELECT name FROM items WHERE id = %1;"_s.arg(i);
    editor.setText(lines.join(u'\n'));
    // Collects text and background colour of the lexer's styles 0 to 31. Taken before and after
    // the job, the two lists show whether printing has touched the highlighter that the screen
    // uses.
    auto screenStyles = [&editor] {
        QList<QColor> styles;
        for (int style = 0; style < 32; ++style)
            styles << editor.lexer()->color(style) << editor.lexer()->paper(style);
        return styles;
    };
    const QList<QColor> before = screenStyles();

    // Counts pixels by colour and returns them in the order blue, yellow, dark, coloured; later
    // checks pick a count by its index, 0 for blue and 3 for coloured. Each comparison adds 0 or
    // 1.
    auto colours = [](const QImage& page) {
        int blue = 0, yellow = 0, dark = 0, coloured = 0;
        // Only the rows between one eighth and seven eighths of the height are read. At 100 dpi
        // that is about rows 146 to 1022, inside the 25 mm margins, so header and footer do not
        // count.
        for (int y = page.height() / 8; y < page.height() * 7 / 8; ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                blue += c.blue() > 200 && c.red() < 60 && c.green() < 60;
                yellow += c.red() > 200 && c.green() > 200 && c.blue() < 60;
                dark += c.lightness() < 40;
                coloured += c.hslSaturation() > 100;
            }
        return std::array{blue, yellow, dark, coloured};
    };
    QTemporaryDir dir;
    ZelEditorPrint::TZelPrintManager manager;
    const QString file = PrintToPdf(manager, editor, dir, u"scheme.pdf"_s);
    const QImage page = RenderPage(file, 1, dir);
    ASSERT_FALSE(page.isNull());
    page.save(ZelTest::ScreenshotPath(u"EditorPrintedLightScheme"_s));
    const auto [blue, yellow, black, coloured] = colours(page);
    EXPECT_GT(blue, 100) << "keywords in the light scheme's colour";
    EXPECT_EQ(yellow, 0) << "nothing of the dark scheme";
    // A black background would fill most of the measured area; the glyphs of 20 short lines stay
    // well below a twentieth of the page.
    EXPECT_LT(black, page.width() * page.height() / 20) << "white paper, not the editor's black";
    EXPECT_EQ(screenStyles(), before) << "the screen editor keeps its colours";

    // without colours the same job prints black on white
    ZelEditorPrint::TZelPrintManager grey;
    grey.SynEditPrint().Colors = false;
    const QImage plain = RenderPage(PrintToPdf(grey, editor, dir, u"grey.pdf"_s), 1, dir);
    EXPECT_EQ(colours(plain)[3], 0);

    // highlighting switched off for the job (the preview's page set-up): no keyword colours
    ZelEditorPrint::TZelPrintManager unhighlighted;
    // Done by hand because PrintToPdf would call Prepare after the setting and turn highlighting
    // on again. Here Highlight is cleared after Prepare.
    unhighlighted.Prepare(&editor, u"Report Title"_s);
    TZelEditorPrinter& u = unhighlighted.SynEditPrint();
    u.Highlight = false;
    u.setOutputFormat(QPrinter::PdfFormat);
    u.setOutputFileName(dir.filePath(u"unhighlighted.pdf"_s));
    ASSERT_TRUE(u.Print());
    u.setOutputFileName(QString());
    EXPECT_EQ(colours(RenderPage(dir.filePath(u"unhighlighted.pdf"_s), 1, dir))[0], 0);

    // an editor without a highlighter prints plain text, still with its header
    TZelSynMemo bare;
    bare.setText(u"SELECT 1;"_s);
    ZelEditorPrint::TZelPrintManager third;
    const QString text = PageText(PrintToPdf(third, bare, dir, u"bare.pdf"_s), 1);
    EXPECT_TRUE(text.contains(u"SELECT 1;"_s));
    EXPECT_TRUE(text.contains(u"Report Title"_s));
    schemes->Remove(light);
    schemes->Remove(dark);
}

TEST(EditorPrint, HeaderLinesRenumberInOrderAndFramesAreDrawn)
{
    THeaderFooter h(true);
    h.Add(u"a"_s, nullptr, hfaLeft, 7);
    h.Add(u"b"_s, nullptr, hfaRight, 3);
    h.Add(u"c"_s, nullptr, hfaCenter, 7);
    h.Add(u"d"_s, nullptr, hfaLeft, 12);
    h.FixLines();
    QList<int> numbers;
    for (const THeaderFooterItem& item : h.Items)
        numbers << item.LineNumber;
    EXPECT_EQ(numbers, (QList<int>{2, 1, 2, 3}));
    EXPECT_EQ(h.Lines(), (QList<int>{1, 2, 3}));

    // a shaded, boxed header in red: its colours reach the paper
    QTemporaryDir dir;
    TZelSynMemo editor;
    editor.setText(u"select 1;"_s);
    ZelEditorPrint::TZelPrintManager manager;
    TZelEditorPrinter& p = manager.SynEditPrint();
    p.Header.FrameTypes = ftBox | ftShaded;
    p.Header.ShadedColor = QColor(0, 200, 0);
    p.Header.LineColor = QColor(255, 0, 0);
    const QImage page = RenderPage(PrintToPdf(manager, editor, dir, u"frame.pdf"_s), 1, dir);
    int green = 0, red = 0;
    // The top eighth of the page takes in the top margin, where the header stands; green pixels
    // come from the shading and red ones from the frame's lines.
    for (int y = 0; y < page.height() / 8; ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            green += c.green() > 150 && c.red() < 80 && c.blue() < 80;
            red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_GT(green, 500);
    EXPECT_GT(red, 100);
}

TEST(EditorPrint, ThePrintDialogOffersPagesOneToThePageCount)
{
    TZelSynMemo editor;
    editor.setText(Lines(150));
    ZelEditorPrint::TZelPrintManager manager;
    manager.Prepare(&editor, u"Report Title"_s);
    // Impossible start values, so the checks fail if the code in the timer never ran.
    int minPage = -1, maxPage = -1;
    bool pageRange = false;
    // PrintWithDialog blocks while its dialog is open, so the timer has to be set first; it fires
    // from the dialog's own event loop, when the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        minPage = dialog->minPage();
        maxPage = dialog->maxPage();
        pageRange = dialog->testOption(QAbstractPrintDialog::PrintPageRange);
        EXPECT_FALSE(dialog->testOption(QAbstractPrintDialog::PrintSelection));
        EXPECT_FALSE(dialog->testOption(QAbstractPrintDialog::PrintToFile));
        // Rejecting closes the dialog, and PrintWithDialog then returns false without a job having
        // been asked for.
        dialog->reject();
    });
    EXPECT_FALSE(manager.SynEditPrint().PrintWithDialog());
    EXPECT_EQ(minPage, 1);
    EXPECT_EQ(maxPage, manager.SynEditPrint().PageCount());
    EXPECT_GT(maxPage, 1);
    EXPECT_TRUE(pageRange);
}

TEST(EditorPrint, ALongLineWrapsOnlyWithWrapping)
{
    QTemporaryDir dir;
    TZelSynMemo editor;
    QStringList words;
    // The words word0 to word59 joined by blanks make one line of 409 characters, far wider than
    // an A4 page, so its end can only be seen if the line is wrapped.
    for (int i = 0; i < 60; ++i)
        words << u"word%1"_s.arg(i);
    editor.setText(words.join(u' '));
    for (const bool wrap : {true, false}) {
        ZelEditorPrint::TZelPrintManager manager;
        manager.SynEditPrint().Wrap = wrap;
        const QString text = PageText(PrintToPdf(manager, editor, dir, u"wrap%1.pdf"_s.arg(wrap)), 1);
        EXPECT_TRUE(text.contains(u"word0 "_s));
        EXPECT_EQ(text.contains(u"word59"_s), wrap) << "the line's end is on the paper only when wrapped";
    }
}
