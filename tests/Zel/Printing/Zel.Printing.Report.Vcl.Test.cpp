/*
 * Takes report printing from the typed page numbers down to the finished PDF. The early tests call
 * the separate steps with literal input: reading page numbers, ordering them into a print
 * sequence, placing pages on sheets and looking up papers. The later ones prepare a report, which
 * fills its PreviewPages, then Print it to the file named in PrnOutFileName and read headings,
 * page count and sizes back from that PDF. Page numbers in the text and the headings count from 1,
 * sequences and prepared pages from 0.
 */
#include "Zel.Printing.Report.Vcl.h"

#include "Zel.Printing.TestReports.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPicture>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ReportPageNumbers, TheTextNamesPagesInOrderOrDoesNotRead)
{
    // The report has 15 pages here. Empty text chooses them all, the order typed is kept ("3,1"
    // stays 3, 1), and a range running past the end is cut, so "14-20" gives 14 and 15. A falling
    // range, page 0 and an empty item between commas make the whole text unreadable.
    const struct { QString text; bool reads; QList<int> pages; } cases[] = {
        {u""_s, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {u"1,3,5-12"_s, true, {1, 3, 5, 6, 7, 8, 9, 10, 11, 12}},
        {u" 2 , 4 - 5 "_s, true, {2, 4, 5}},
        {u"14-20"_s, true, {14, 15}},
        {u"3,1"_s, true, {3, 1}},
        {u"7-7"_s, true, {7}},
        {u"5-3"_s, false, {}}, {u"0"_s, false, {}}, {u"1,,2"_s, false, {}}, {u"a"_s, false, {}},
        {u"1-"_s, false, {}}, {u"1;2"_s, false, {}}, {u"-2"_s, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QList<int> pages;
        EXPECT_EQ(ParsePageNumbers(c.text, 15, pages), c.reads);
        // The list is compared only for text that reads; what a refused text leaves in it is not
        // fixed by this test.
        if (c.reads)
            EXPECT_EQ(pages, c.pages);
    }
}

TEST(ReportPrintSequence, PagesOddOrEvenReversedAndCopied)
{
    const auto options = [](QString pages, TfrxPrintPages which, bool reverse, int copies, bool collate) {
        TfrxPrintOptions o;
        o.PageNumbers = pages;
        o.PrintPages = which;
        o.Reverse = reverse;
        o.Copies = copies;
        o.Collate = collate;
        return o;
    };
    // Sequences hold zero-based indexes into five pages. Odd and even go by the page's number, not
    // its place in the selection: "2,3,5" with ppOdd keeps pages 3 and 5, so 2 and 4. Uncollated
    // copies repeat a page before the next one starts.
    const struct { const char* name; TfrxPrintOptions o; QList<int> sequence; } cases[] = {
        {"all", options({}, ppAll, false, 1, true), {0, 1, 2, 3, 4}},
        {"odd", options({}, ppOdd, false, 1, true), {0, 2, 4}},
        {"even reversed", options({}, ppEven, true, 1, true), {3, 1}},
        {"two collated", options(u"2-3"_s, ppAll, false, 2, true), {1, 2, 1, 2}},
        {"two uncollated", options(u"2-3"_s, ppAll, false, 2, false), {1, 1, 2, 2}},
        {"copies below one print once", options(u"1"_s, ppAll, false, 0, true), {0}},
        {"odd pages of a chosen set", options(u"2,3,5"_s, ppOdd, false, 1, true), {2, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrintSequence(5, c.o), c.sequence);
    }
    // A selection that does not read must raise, so a caller cannot take it for an empty sequence;
    // the wording shown to the user is fixed too.
    TfrxPrintOptions bad;
    bad.PageNumbers = u"x"_s;
    EXPECT_EQ(ZelTest::RaisedMessage([&] { PrintSequence(5, bad); }),
              u"Enter page numbers and/or page ranges, separated by commas. For example, 1,3,5-12"_s);
}

TEST(ReportSheets, ScaleSplitAndJoinPlacePagesOnTheSheet)
{
    const QSizeF a4(210, 297), a5(148, 210), a3(297, 420), a4Landscape(297, 210);
    // scale: an A3 page fits onto A4, centred, the sheet turned like the page
    {
        // The arguments are the page sizes, the sequence of indexes into them, the mode and the
        // sheet. A3 shrinks by 210/297 to 210 x 296.97, leaving a top margin of about 0.015; the
        // tolerance of 0.01 still tells centred from a margin of zero.
        const auto sheets = LayOutSheets({a3, a4Landscape}, {0, 1}, pmScale, a4);
        ASSERT_EQ(sheets.size(), 2u);
        EXPECT_EQ(sheets[0].Size, a4);
        EXPECT_NEAR(sheets[0].Placements[0].Target.width(), 210, 0.01);
        EXPECT_NEAR(sheets[0].Placements[0].Target.top(), (297 - 420 * 210.0 / 297) / 2, 0.01);
        EXPECT_EQ(sheets[1].Orientation, poLandscape);
        EXPECT_EQ(sheets[1].Size, a4Landscape);
    }
    // split: an A3 page over A4 sheets takes two by two tiles; an A5 page one sheet
    {
        const auto sheets = LayOutSheets({a3, a5}, {0, 1}, pmSplit, a4);
        // Four tiles for the A3 page plus one sheet for the A5. Tiles run row by row: the second
        // is the 297 - 210 = 87 wide strip at the right, the third starts the lower row, which is
        // 420 - 297 = 123 high.
        ASSERT_EQ(sheets.size(), 5u);
        EXPECT_EQ(sheets[1].Placements[0].Source, QRectF(210, 0, 87, 297));
        EXPECT_EQ(sheets[2].Placements[0].Source, QRectF(0, 297, 210, 123));
        EXPECT_EQ(sheets[4].Placements[0].Source, QRectF(0, 0, 148, 210));
    }
    // join: A5 pages side by side where they fit; A6 four to a sheet
    {
        const QSizeF a6(105, 148);
        // The sequence repeats one A6 page five times. Two widths make exactly 210 and two heights
        // 296 of 297, so four fill a sheet and the fifth opens the next.
        const auto sheets = LayOutSheets({a6}, {0, 0, 0, 0, 0}, pmJoin, a4);
        ASSERT_EQ(sheets.size(), 2u);
        ASSERT_EQ(sheets[0].Placements.size(), 4u);
        EXPECT_EQ(sheets[0].Placements[1].Target.topLeft(), QPointF(105, 0));
        EXPECT_EQ(sheets[0].Placements[2].Target.topLeft(), QPointF(0, 148));
        EXPECT_EQ(sheets[1].Placements.size(), 1u);
        // a page larger than the sheet takes one of its own, scaled down
        const auto large = LayOutSheets({a6, a3}, {0, 1, 0}, pmJoin, a4);
        // The A3 page closes the sheet begun by the first A6, and the last A6 does not go back to
        // the room left there: three sheets, not two, which keeps the pages in sequence.
        ASSERT_EQ(large.size(), 3u);
        EXPECT_NEAR(large[1].Placements[0].Target.width(), 210, 0.01);
    }
    // default: each page on a sheet of its own size
    const auto own = LayOutSheets({a5, a3}, {1, 0}, pmDefault, a4);
    // The sequence {1, 0} puts the A3 page first; the A4 sheet passed in has no effect in this
    // mode.
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].Size, a3);
    EXPECT_EQ(own[1].Size, a5);
}

TEST(ReportPrinters, PapersComeWithTheirCodesAndTheCustomSizeFirst)
{
    TfrxPrinter printer;
    printer.Papers = StandardPapers();
    ASSERT_GE(printer.Papers.size(), 5);
    EXPECT_EQ(printer.Papers[0].Name, u"Custom"_s);
    EXPECT_EQ(printer.Papers[0].Code, DMPAPER_USER);
    EXPECT_EQ(printer.PaperIndex(DMPAPER_USER), 0);
    const int a4 = printer.PaperIndex(DMPAPER_A4);
    // Stops here if A4 is not listed, since PaperIndex then gives -1 and the next line would index
    // the list with it.
    ASSERT_GT(a4, 0);
    EXPECT_EQ(printer.Papers[a4].Code, QPageSize(QPageSize::A4).windowsId());
    EXPECT_EQ(printer.PaperIndex(9999), -1);
    EXPECT_EQ(printer.PaperNameToNumber(printer.Papers[a4].Name), DMPAPER_A4);
    EXPECT_EQ(printer.PaperNameToNumber(u"No such paper"_s), DMPAPER_USER);

    // a listed paper gets its dimensions for the orientation; the custom size keeps what it is given
    printer.SetViewParams(DMPAPER_A4, 1, 2, poLandscape);
    // The 1 and 2 passed for the listed A4 are ignored; its own 210 x 297 is used, turned for
    // landscape.
    EXPECT_NEAR(printer.PaperWidth(), 297, 0.5);
    EXPECT_NEAR(printer.PaperHeight(), 210, 0.5);
    printer.SetViewParams(DMPAPER_USER, 100, 50, poPortrait);
    EXPECT_EQ(printer.PaperWidth(), 100);
    EXPECT_EQ(printer.PaperHeight(), 50);
    // ExactMatch keeps Qt from snapping 123 x 45 to a nearby standard size, so the paper has to
    // come out as the custom one.
    EXPECT_EQ(PaperFromPageSize(QPageSize(QSizeF(123, 45), QPageSize::Millimeter, {}, QPageSize::ExactMatch)).Code,
              DMPAPER_USER);
}

TEST(ReportPreparedPages, PagesStayAFewBytesAndKeepTheirDisplayLists)
{
    TfrxReport report;
    TfrxCustomPreviewPages& pages = *report.PreviewPages();
    TfrxReportPage a4, a5;
    a5.PaperSize = 11;
    a5.PaperWidth = 148;
    a5.PaperHeight = 210;
    for (int i = 0; i < 1000; ++i)
        pages.AddPage(i % 2 ? a5 : a4, i);
    EXPECT_LT(TfrxCustomPreviewPages::BytesPerPage(), 100u);
    EXPECT_EQ(pages.Count(), 1000);
    // Odd indexes hold the A5 page. At 96 dots per inch 148 mm is 559.4 and 210 mm is 793.7,
    // rounded to 559 x 794.
    EXPECT_EQ(pages.PageSize(1), QSize(559, 794));
    // An index just past the end gives null instead of raising.
    EXPECT_EQ(pages.Page(1000), nullptr);

    QPicture red;
    {
        QPainter p(&red);
        p.fillRect(QRect(0, 0, 50, 50), Qt::red);
    }
    pages.AddPage(a4, red);
    pages.AddEmptyPage(0);   // moves the display list from 1000 to 1001
    pages.ModifyPage(0, a5);
    // Draws one page at scale 1 on a white image and samples a point inside the 50 x 50 red
    // square: red means the display list is found under that index, white that the page has none.
    // The painter ends before the image is read.
    const auto pixelAt = [&](int index) {
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        pages.DrawPage(index, p, 1, QPointF(0, 0));
        p.end();
        return image.pixelColor(10, 10);
    };
    EXPECT_EQ(pixelAt(1001), QColor(Qt::red));
    EXPECT_EQ(pixelAt(0), QColor(Qt::white));
    EXPECT_EQ(pages.Page(0)->PaperWidth, 148);
    // Removing the page put in front moves the display list back from 1001 to 1000. The count is
    // 1000 + 2 - 1.
    pages.DeletePage(0);
    EXPECT_EQ(pixelAt(1000), QColor(Qt::red));
    EXPECT_EQ(pages.Count(), 1001);
}

TEST(ReportPrint, PdfHoldsTheChosenPagesInOrderWithTheirSizes)
{
    QTemporaryDir dir;
    TfrxReportPage landscape;
    landscape.Orientation = poLandscape;
    landscape.PaperWidth = 297;
    landscape.PaperHeight = 210;
    auto report = ZelTest::NumberedReport(6);
    // Replaces the handler of NumberedReport so that the third page alone is landscape; the rest
    // use the report's own first page.
    report->OnPrepare = [](TfrxReport& r) {
        for (int i = 0; i < 6; ++i)
            r.AddPage(i, i == 2 ? [] {
                TfrxReportPage p;
                p.Orientation = poLandscape;
                p.PaperWidth = 297;
                p.PaperHeight = 210;
                return p;
            }() : r.Pages[0]);
    };
    ASSERT_TRUE(report->PrepareReport());
    // Headings identify the pages in the PDF. Copies are expected as real pages of the file, so
    // "5-6" twice gives four pages, and every case prints over the file of the one before.
    const struct { const char* name; QString numbers; TfrxPrintPages which; bool reverse; int copies; bool collate;
                   std::vector<int> headings; } cases[] = {
        {"all", {}, ppAll, false, 1, true, {1, 2, 3, 4, 5, 6}},
        {"ranges reversed", u"1,3-4"_s, ppAll, true, 1, true, {4, 3, 1}},
        {"even, two uncollated", {}, ppEven, false, 2, false, {2, 2, 4, 4, 6, 6}},
        {"two collated", u"5-6"_s, ppAll, false, 2, true, {5, 6, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        report->PrintOptions.PageNumbers = c.numbers;
        report->PrintOptions.PrintPages = c.which;
        report->PrintOptions.Reverse = c.reverse;
        report->PrintOptions.Copies = c.copies;
        report->PrintOptions.Collate = c.collate;
        report->PrintOptions.PrnOutFileName = dir.filePath(u"out.prn"_s);
        ASSERT_TRUE(report->Print());
        const QString file = dir.filePath(u"out.prn"_s);
        EXPECT_EQ(ZelTest::PdfPageHeadings(file), c.headings);
        EXPECT_EQ(ZelTest::PdfPageCount(file), int(c.headings.size()));
    }
    // each page on a sheet of its own size and orientation
    report->PrintOptions = TfrxPrintOptions();
    // The options were just reset to drop the last case's selection and copies; the dialog is
    // turned off so that Print does not wait for a user.
    report->PrintOptions.ShowDialog = false;
    report->PrintOptions.PrnOutFileName = dir.filePath(u"sizes.prn"_s);
    ASSERT_TRUE(report->Print());
    const QSizeF first = ZelTest::PdfPageSize(report->PrintOptions.PrnOutFileName, 1);
    const QSizeF third = ZelTest::PdfPageSize(report->PrintOptions.PrnOutFileName, 3);
    // PDF sizes are in points: 210 mm / 25.4 * 72 = 595.3 and 297 mm gives 841.9. The landscape
    // third page has them swapped.
    EXPECT_NEAR(first.width(), 595.3, 1);
    EXPECT_NEAR(first.height(), 841.9, 1);
    EXPECT_NEAR(third.width(), 841.9, 1);
    EXPECT_NEAR(third.height(), 595.3, 1);
    // no partial file is left beside it
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(ReportPrint, ScaleAndJoinChangeTheSheetsOfThePdf)
{
    QTemporaryDir dir;
    TfrxReportPage a6;
    a6.PaperSize = 70;
    a6.PaperWidth = 105;
    a6.PaperHeight = 148;
    auto report = ZelTest::NumberedReport(5, a6);
    ASSERT_TRUE(report->PrepareReport());
    const QString file = dir.filePath(u"join.prn"_s);
    report->PrintOptions.PrnOutFileName = file;
    report->PrintOptions.PrintMode = pmJoin;
    report->PrintOptions.PrintOnSheet = DMPAPER_A4;
    ASSERT_TRUE(report->Print());
    // Five A6 pages at four to an A4 sheet make two sheets, and their headings must still read in
    // page order across them.
    EXPECT_EQ(ZelTest::PdfPageCount(file), 2);
    EXPECT_EQ(ZelTest::PdfPageHeadings(file), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_NEAR(ZelTest::PdfPageSize(file, 1).width(), 595.3, 1);

    // The same prepared pages are printed again with no new PrepareReport; only the mode differs,
    // and each page now gets an A4 sheet.
    report->PrintOptions.PrintMode = pmScale;
    ASSERT_TRUE(report->Print());
    EXPECT_EQ(ZelTest::PdfPageCount(file), 5);
    EXPECT_NEAR(ZelTest::PdfPageSize(file, 5).height(), 841.9, 1);
}

TEST(ReportPrint, WithoutPagesOrPrinterNothingIsWritten)
{
    QTemporaryDir dir;
    auto report = ZelTest::NumberedReport(0);
    report->PrintOptions.PrnOutFileName = dir.filePath(u"none.prn"_s);
    EXPECT_FALSE(report->PrepareReport());
    EXPECT_FALSE(report->Print());
    EXPECT_FALSE(QFile::exists(report->PrintOptions.PrnOutFileName));
    // a bad page selection fails before any file exists
    auto two = ZelTest::NumberedReport(2);
    // Two pages are prepared, so only the falling range "2-1" can stop this print. Listing hidden
    // files as well shows that no temporary file is left behind.
    ASSERT_TRUE(two->PrepareReport());
    two->PrintOptions.PrnOutFileName = dir.filePath(u"bad.prn"_s);
    two->PrintOptions.PageNumbers = u"2-1"_s;
    EXPECT_NE(ZelTest::RaisedMessage([&] { two->Print(); }), u"(nothing raised)"_s);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(ReportPrepare, TwoPassesKeepOnlyTheFinalPassAndTerminateStops)
{
    auto report = ZelTest::NumberedReport(30);
    report->DoublePass = true;
    int calls = 0;
    // The numbered handler is kept and called from the counting one, so each pass still adds its
    // 30 pages.
    auto inner = report->OnPrepare;
    report->OnPrepare = [&](TfrxReport& r) {
        ++calls;
        inner(r);
    };
    ASSERT_TRUE(report->PrepareReport());
    EXPECT_EQ(calls, 2);
    // 30 pages and three outline entries, not 60 and six: what the first pass added is dropped
    // before the second.
    EXPECT_EQ(report->PreviewPages()->Count(), 30);
    EXPECT_EQ(report->PreviewPages()->Outline().size(), 3u);
    EXPECT_EQ(report->PreviewPages()->Outline()[1].Page, 10);

    report->DoublePass = false;
    // The loop goes on to 100 after setting Terminated at index 9, so AddPage itself has to ignore
    // the later calls. Pages 0 to 9 stay, although PrepareReport reports failure.
    report->OnPrepare = [](TfrxReport& r) {
        for (int i = 0; i < 100; ++i) {
            r.AddPage(i);
            if (i == 9)
                r.Terminated = true;
        }
    };
    EXPECT_FALSE(report->PrepareReport());
    EXPECT_EQ(report->PreviewPages()->Count(), 10);
}
