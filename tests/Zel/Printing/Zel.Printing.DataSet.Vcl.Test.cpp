// Data-set printing of a grid over a real database file: the generated
// report printed into a PDF and read back with poppler's tools (texts, page
// counts and sizes, colours of a rendered page), and the preview window.
#include "Zel.Printing.DataSet.Vcl.h"

#include "Zel.DBGrid.h"
#include "Zel.Button.h"
#include "Zel.GroupBox.h"
#include "Zel.Printing.PageSettings.Vcl.h"
#include "Zel.Printing.Preview.Vcl.h"
#include "Zel.RadioButton.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Printing.TestReports.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Page 0 means the whole document; otherwise the same number as first and last page selects one
// page. The final "-" sends the text to standard output, and -layout keeps the columns of a row
// side by side.
QString PdfText(const QString& file, int page = 0)
{
    QStringList args{u"-layout"_s};
    if (page > 0)
        args << u"-f"_s << QString::number(page) << u"-l"_s << QString::number(page);
    return ZelTest::RunTool(u"pdftotext"_s, args << file << u"-"_s);
}

QImage RenderedPage(const QString& file, int page, const QString& prefix)
{
    // At 72 dpi one pixel is one PDF point, so an A4 page is about 595 by 842 pixels. -singlefile
    // leaves the page number out of the file name, which is why prefix plus ".png" finds it. If no
    // file was written the returned image is null, so callers check isNull.
    ZelTest::RunTool(u"pdftoppm"_s, {u"-r"_s, u"72"_s, u"-f"_s, QString::number(page), u"-l"_s, QString::number(page),
                                     u"-png"_s, u"-singlefile"_s, file, prefix});
    return QImage(prefix + u".png"_s);
}

int CountColour(const QImage& image, QColor colour, int tolerance = 6)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The tolerance holds for each channel and includes its limits: red 200 with tolerance
            // 12 takes 188 to 212. It leaves room for the blended pixels of scaling and smoothing.
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

// Members are destroyed in reverse order: the task, whose callback uses the grid and the query,
// goes first, then grid, source, query and database, and the temporary directory with the database
// file last. Keep that order when adding members.
class DataSetPrint : public ZelTest::TWithMainForm
{
protected:
    void SetUp() override
    {
        TWithMainForm::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its directory.
        ASSERT_TRUE(FDir.isValid());
        ZelTest::CreateTestDatabase(FDriver, FDb, FDir.filePath(u"print.db"_s));
        // A plain dark red picture, encoded as PNG straight into FPng. Tests store these bytes as
        // a BLOB and look for the red on the rendered page.
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(200, 0, 0));
        QBuffer buffer(&FPng);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "png");
        FQuery.SetDatabase(&FDb);
        FSource.SetDataSet(&FQuery);
        FGrid.SetDataSource(&FSource);
        FGrid.resize(800, 300);
    }
    // The table must exist already, since the query runs here. The events are processed so that
    // the grid has handled its showing and resizing before the test goes on.
    void Open(const QString& sql)
    {
        FQuery.SetSQLText(sql);
        FQuery.Open();
        FGrid.show();
        QApplication::processEvents();
    }
    // Prints the grid's data set into a PDF without the dialog; the task stays for its page list.
    QString PrintToPdf(const QString& name, const TfrxReportPage& settings = TfrxReportPage(), bool qtLayout = false)
    {
        const QString file = FDir.filePath(name);
        // Each call replaces the task, so Bands() and RowPages() describe the latest print.
        FTask = std::make_unique<TZelDataSetPrintTask>();
        FTask->FCellsByQtLayout = qtLayout;
        FTask->FTitle = u"Report of t"_s;
        // The task gets a pointer to the caller's page. A default or temporary argument lives
        // until the statement with the call ends, which covers ProcessReport below; the pointer
        // must not be used later through FTask.
        FTask->FSettingsPage = &settings;
        // The row is looked up when the task asks, so the text belongs to the record the query
        // stands on at that moment.
        FTask->FBlobText = [this](TField* field) { return FGrid.CellDisplayText(FQuery.CurrentRow(), field); };
        // Runs inside ProcessReport, once the report exists and before it prints, which is the
        // moment to turn off the dialog and name the output file. The path is captured by value
        // because the task outlives this function.
        FTask->OnReportBuilt = [file](TfrxReport& report) {
            report.PrintOptions.ShowDialog = false;
            report.PrintOptions.PrnOutFileName = file;
        };
        FTask->ProcessReport(&FQuery, poPrint);
        return file;
    }

    QTemporaryDir FDir;
    TSQLite3Driver FDriver;
    TDLSQLiteDatabase FDb;
    TDLQuery FQuery;
    TDataSource FSource;
    TZelDBGrid FGrid;
    QByteArray FPng;
    std::unique_ptr<TZelDataSetPrintTask> FTask;
};

TEST_F(DataSetPrint, AGridsRowsPrintWithHeadersShadedRowsBlobTextsAndPictures)
{
    FDb.Execute(u"create table t(id integer primary key, name text, amount real, pic blob, note text, secret text)"_s);
    // The rows cover the BLOB cases in turn: a real picture, a NULL picture beside raw bytes in
    // the text column, bytes that are no picture, and NULL in both amount and picture.
    const QVariantList rows[] = {
        {1, u"alpha"_s, 12.5, FPng, u"plain"_s, u"hidden1"_s},
        {2, u"beta"_s, 3.0, QVariant(), QByteArray("\x01\x02", 2), u"hidden2"_s},
        {3, u"gamma"_s, 100.25, QByteArray("no picture"), QVariant(), u"hidden3"_s},
        {4, u"delta"_s, QVariant(), QVariant(), u"last"_s, u"hidden4"_s},
    };
    for (const QVariantList& row : rows)
        FDb.Execute(u"insert into t values (?, ?, ?, ?, ?, ?)"_s, row);
    Open(u"select * from t order by id"_s);
    // Fields can be hidden only once the query is open. The values in this column all start with
    // "hidden", so a single search finds a leak from any row.
    FQuery.FieldByName(u"secret"_s)->SetVisible(false);
    FQuery.First();
    // Record 2 is neither the first nor the last, so a print that merely ended at either end of
    // the data would be noticed.
    FQuery.Next();   // the record to come back to

    const QString file = PrintToPdf(u"grid.pdf"_s);
    EXPECT_EQ(FQuery.FieldByName(u"id"_s)->AsInteger(), 2);
    EXPECT_FALSE(FQuery.ControlsDisabled());
    ASSERT_EQ(ZelTest::PdfPageCount(file), 1);
    const QString text = PdfText(file);
    EXPECT_TRUE(text.contains(u"Report of t"_s)) << text.toStdString();
    for (const QString& expected : {u"id"_s, u"name"_s, u"amount"_s, u"pic"_s, u"note"_s, u"alpha"_s, u"delta"_s,
                                    u"12.5"_s, u"100.25"_s, u"plain"_s, u"last"_s})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(u"hidden"_s)) << "a hidden field prints nothing";
    EXPECT_FALSE(text.contains(u"secret"_s));
    EXPECT_TRUE(text.contains(u"(blob)"_s)) << "the text column holding a BLOB";
    // Record numbers start at 1 and grid rows at 0, so record 3 and row 2 are both "gamma". The
    // first eight characters are compared, which keeps the check independent of where a longer
    // text wraps.
    FQuery.SetRecNo(3);
    const QString otherBytes = FGrid.CellDisplayText(2, FQuery.FieldByName(u"pic"_s));
    EXPECT_TRUE(text.contains(otherBytes.left(8))) << "bytes that are no picture print the grid's text: "
                                                   << otherBytes.toStdString();

    // header colour, the shaded second row and the picture's pixels on the rendered page
    const QImage page = RenderedPage(file, 1, FDir.filePath(u"grid"_s));
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(CountColour(page, QColor(255, 204, 0)), 200);
    // The narrow tolerance takes 238 to 242 and so stays clear of the white paper at 255.
    EXPECT_GT(CountColour(page, QColor(240, 240, 240), 2), 200);
    EXPECT_GT(CountColour(page, QColor(200, 0, 0), 12), 300) << "the PNG drawn in its cell";
    page.save(ZelTest::ScreenshotPath(u"DataSetPrintedPage"_s));
}

// The cells' own line breaking prints the same pages as Qt's text layout:
// the same words at the same places and the same pixels.
TEST_F(DataSetPrint, CellsWrappedByTheCachedAdvancesPrintTheSamePagesAsQtsLayout)
{
    FDb.Execute(u"create table t(id integer primary key, r real, s text, l text, n integer)"_s);
    // Mixes rows the fast breaking takes with Arabic and Greek ones that go to Qt's layout, so
    // both ways meet on the same pages.
    const QVariantList rows[] = {
        {1, 0.5, u"name 1"_s, QString(200, u'a'), 7},
        {2, -12345.678, u"AVAV To Wa LT Yo"_s, u"The quick brown fox jumps over the lazy dog, again and again"_s, QVariant()},
        {3, 1e300, u"line one\nline two\n\nafter an empty line"_s, u"averyveryverylongwordthatmustbreakinside and then"_s, 3},
        {4, QVariant(), u"tab\tand CR\r\nnext"_s, u"spaces      in      runs            and trailing      "_s, -1},
        {5, 2.25, u"Zürich, Ærø, Łódź, naïve"_s, u"office file flow: the font's ligatures, baffling ffi ffl fff"_s, 12},
        {6, 3.0, u"مرحبا بالعالم"_s, QString(120, u'W') + u" WWW"_s, 99999999},
        {7, 4.0, u"Ελληνικά"_s, QString(150, u'f'), 5},
    };
    for (const QVariantList& row : rows)
        FDb.Execute(u"insert into t values (?, ?, ?, ?, ?)"_s, row);
    // Adds records 8 to 120, each with one letter repeated as often as its number: record 8 gets
    // eight times "i" (97 + 8 = 105), record 26 gets 26 times "a". Cell heights thus grow from row
    // to row and move the page breaks.
    FDb.Execute(u"with recursive q(i) as (select 8 union all select i + 1 from q where i < 120) "
                u"insert into t select i, i / 7.0, 'name ' || i, printf('%.*c', i, char(97 + i % 26)), i from q"_s);
    Open(u"select * from t order by id"_s);

    const QString fast = PrintToPdf(u"fast.pdf"_s);
    // The third argument sets FCellsByQtLayout; data, page and grid are the same as in the first
    // print, so a difference comes from the way the cells are laid out.
    const QString qt = PrintToPdf(u"qt.pdf"_s, TfrxReportPage(), true);
    const int pages = ZelTest::PdfPageCount(fast);
    ASSERT_GT(pages, 1);
    EXPECT_EQ(ZelTest::PdfPageCount(qt), pages);
    // With -bbox each word stands on its own line with its coordinates, so comparing the lines
    // compares texts and positions. The filter drops the lines around them that describe the
    // document and its pages.
    const auto words = [](const QString& file) {
        QStringList lines = ZelTest::RunTool(u"pdftotext"_s, {u"-bbox"_s, file, u"-"_s}).split(u'\n');
        lines.removeIf([](const QString& line) { return !line.contains(u"<word"_s); });
        return lines;
    };
    const QStringList fastWords = words(fast);
    // Guards against two empty lists, which would be equal as well.
    EXPECT_GT(fastWords.size(), 500);
    EXPECT_EQ(fastWords, words(qt));
    for (int page = 1; page <= pages; ++page) {
        const QImage a = RenderedPage(fast, page, FDir.filePath(u"fast%1"_s.arg(page)));
        const QImage b = RenderedPage(qt, page, FDir.filePath(u"qt%1"_s.arg(page)));
        ASSERT_FALSE(a.isNull());
        EXPECT_TRUE(a == b) << "page " << page;
        if (page == 1)
            a.save(ZelTest::ScreenshotPath(u"DataSetPrintedWrappedCells"_s));
    }
}

TEST_F(DataSetPrint, ManyRowsAndWideColumnsMakePagesAcrossThenDownWithHeadersRepeated)
{
    FDb.Execute(u"create table t(id integer primary key, a text, b text, c text, d text, e text, f text)"_s);
    // 300 records with a 60 character and a 200 character column, enough to need several pages
    // downwards; the title, headers and record ranges are then checked across them.
    FDb.Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 300) "
                u"insert into t select i, 'a' || i, printf('%.60c', 'b'), 'c' || i, printf('%.200c', 'd'), "
                u"'e' || i, 'f' || i from n"_s);
    Open(u"select * from t"_s);
    // Printing starts from record 300, the place the print has to return to.
    FQuery.Last();

    TfrxReportPage landscape;
    // Width and height are given already turned, together with the orientation. In points, 297 mm
    // is 297 / 25.4 * 72 = 841.9 and 210 mm is 595.3, the sizes expected below.
    landscape.Orientation = poLandscape;
    landscape.PaperWidth = 297;
    landscape.PaperHeight = 210;
    const QString file = PrintToPdf(u"wide.pdf"_s, landscape);
    EXPECT_EQ(FQuery.FieldByName(u"id"_s)->AsInteger(), 300);
    const int bands = int(FTask->Bands().size());
    const int rowPages = int(FTask->RowPages().size());
    ASSERT_GE(bands, 1);
    ASSERT_GT(rowPages, 3);
    // A band is a group of columns that fits one page width, a row page a range of records. All
    // bands of one row page print before the next row page: with 2 bands and 5 row pages there are
    // 10 pages, and row page 2 starts at page 3.
    EXPECT_EQ(ZelTest::PdfPageCount(file), bands * rowPages);
    const QSizeF size = ZelTest::PdfPageSize(file, 1);
    EXPECT_NEAR(size.width(), 841.9, 1) << "the settings page's landscape A4";
    EXPECT_NEAR(size.height(), 595.3, 1);

    // every record on exactly one row page, in order
    int next = 1;
    // FirstRecNo has to equal the sum of the rows before it plus 1, so a gap, an overlap or a
    // wrong order fails at once. After 300 records next stands at 301.
    for (const auto& rows : FTask->RowPages()) {
        EXPECT_EQ(rows.FirstRecNo, next);
        EXPECT_GT(rows.RowCount, 0);
        next += rows.RowCount;
    }
    EXPECT_EQ(next, 301);
    // page 1 starts with record 1, the last page ends with record 300, the second row page starts where the first ended
    EXPECT_TRUE(PdfText(file, 1).contains(u"a1 "_s));
    // The first page of the last row page, as column a is in the first band: with 10 pages and 2
    // bands this is page 10 - 2 + 1 = 9.
    EXPECT_TRUE(PdfText(file, bands * rowPages - bands + 1).contains(u"a300"_s));
    const QString second = PdfText(file, bands + 1);
    EXPECT_TRUE(second.contains(u"a%1"_s.arg(FTask->RowPages()[1].FirstRecNo))) << second.toStdString();
    EXPECT_FALSE(second.contains(u"Report of t"_s)) << "the title prints once";
    EXPECT_TRUE(second.contains(u"id"_s)) << "headers repeated";
}

TEST_F(DataSetPrint, NarrowPaperMovesColumnsThatDoNotFitToTheNextPage)
{
    FDb.Execute(u"create table t(id integer primary key, a text, b text, c text)"_s);
    FDb.Execute(u"insert into t values (1, printf('%.80c', 'x'), 'second', 'third')"_s);
    Open(u"select * from t"_s);
    TfrxReportPage narrow;
    // The user-defined paper size makes the width and height below count, here 100 by 150 mm.
    narrow.PaperSize = DMPAPER_USER;
    narrow.PaperWidth = 100;
    narrow.PaperHeight = 150;
    const QString file = PrintToPdf(u"narrow.pdf"_s, narrow);
    const int bands = int(FTask->Bands().size());
    // Page 2 is read below, so there must be more than one band. With a single record there is one
    // row page, and the page count equals the number of bands.
    ASSERT_GT(bands, 1);
    EXPECT_EQ(ZelTest::PdfPageCount(file), bands);
    EXPECT_TRUE(PdfText(file, 1).contains(u"id"_s));
    EXPECT_TRUE(PdfText(file, 2).contains(u"xxxx"_s)) << "the single record on every band";
    EXPECT_TRUE(PdfText(file, bands).contains(u"third"_s));
    EXPECT_FALSE(PdfText(file, 1).contains(u"third"_s));
}

TEST_F(DataSetPrint, EmptyOrHiddenDataSetsPrintTheTitleAndNoSourcePrintsNothing)
{
    FDb.Execute(u"create table t(id integer primary key, name text)"_s);
    Open(u"select * from t"_s);
    // A data set without records still gives one page, with title and column headers.
    QString file = PrintToPdf(u"empty.pdf"_s);
    ASSERT_EQ(ZelTest::PdfPageCount(file), 1);
    EXPECT_TRUE(PdfText(file).contains(u"Report of t"_s));
    EXPECT_TRUE(PdfText(file).contains(u"name"_s)) << "headers of an empty cross-tab";

    // Hiding every field leaves no columns and so no bands, yet the print has to finish without an
    // error and the header must be gone.
    for (int i = 0; i < FQuery.FieldCount(); ++i)
        FQuery.Fields()[i]->SetVisible(false);
    file = PrintToPdf(u"hidden.pdf"_s);
    EXPECT_TRUE(FTask->Bands().empty());
    EXPECT_FALSE(PdfText(file).contains(u"name"_s));

    TZelDataSetPrintTask task;
    // The callback fails the test if it is called at all: for an object that is no data set,
    // ProcessReport has to return before it builds a report.
    task.OnReportBuilt = [](TfrxReport&) { ADD_FAILURE() << "no report for a source that is no data set"; };
    QObject notADataSet;
    task.ProcessReport(&notADataSet, poPrint);
}

TEST_F(DataSetPrint, AnErrorWhilePrintingLeavesTheRecordAndControlsAsTheyWereAndWritesNoFile)
{
    FDb.Execute(u"create table t(id integer primary key, b blob)"_s);
    FDb.Execute(u"insert into t values (1, x'00'), (2, x'01'), (3, x'02')"_s);
    Open(u"select * from t"_s);
    // The middle record of three, so staying at the first or running on to the last would both be
    // noticed.
    FQuery.SetRecNo(2);
    const QString file = FDir.filePath(u"failed.pdf"_s);
    TZelDataSetPrintTask task;
    // Throws while the task is fetching a cell's text. The stored bytes are no pictures, so the
    // BLOB cells ask for their text.
    task.FBlobText = [](TField*) -> QString { throw Exception(u"cannot read the cell"_s); };
    task.OnReportBuilt = [file](TfrxReport& report) {
        report.PrintOptions.ShowDialog = false;
        report.PrintOptions.PrnOutFileName = file;
    };
    // The exception has to reach the caller, and on its way the record is put back, the controls
    // are enabled again and no PDF is left behind.
    EXPECT_THROW(task.ProcessReport(&FQuery, poPrint), Exception);
    EXPECT_EQ(FQuery.RecNo(), 2);
    EXPECT_FALSE(FQuery.ControlsDisabled());
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(DataSetPrint, CellRulesAlignNumbersSkipHiddenFieldsAndGiveBlobTexts)
{
    FDb.Execute(u"create table t(i integer, h text, r real, d decimal(10,2), s text, b blob)"_s);
    FDb.Execute(u"insert into t values (1, 'x', 2.5, 3.25, 'text', null)"_s);
    Open(u"select * from t"_s);
    FQuery.FieldByName(u"h"_s)->SetVisible(false);
    TZelDataSetPrintTask task;
    // Set by hand because ProcessReport is not called here and VisibleFieldIndex looks the fields
    // up in this data set.
    task.FDataSet = &FQuery;
    // The fields i, h, r, d, s, b have indexes 0 to 5 and h is hidden, so columns 0 to 4 stand for
    // fields 0, 2, 3, 4 and 5. Column 5 is past the end and gives -1.
    EXPECT_EQ(task.VisibleFieldIndex(0), 0);
    EXPECT_EQ(task.VisibleFieldIndex(1), 2) << "column 1 is the field after the hidden one";
    EXPECT_EQ(task.VisibleFieldIndex(5), -1);
    const struct { const char* field; bool right; } aligns[] = {{"i", true}, {"r", true}, {"s", false}, {"b", false}};
    for (const auto& c : aligns)
        EXPECT_EQ(TZelDataSetPrintTask::RightAligned(FQuery.FieldByName(QString::fromLatin1(c.field))), c.right) << c.field;
    TField* blob = FQuery.FieldByName(u"b"_s);
    EXPECT_EQ(task.FieldPrintText(blob), u""_s) << "a NULL BLOB without a text event";
    // With the event set, a NULL BLOB takes its text from it too, while the text field checked
    // last keeps its own value.
    task.FBlobText = [](TField*) { return u"from the grid"_s; };
    EXPECT_EQ(task.FieldPrintText(blob), u"from the grid"_s);
    EXPECT_EQ(task.FieldPrintText(FQuery.FieldByName(u"s"_s)), u"text"_s);
}

TEST(DataSetPrintSettingsPage, SettingsGoToThePageAndBackOnlyWhenSet)
{
    TfrxReportPage page;
    const TfrxReportPage defaults;
    ApplyToReportPage(TDataSetPrintSettings{}, page);
    EXPECT_EQ(page, defaults) << "an unset record keeps the engine's defaults";
    // The numbers all differ, so two fields swapped on the way to the page or back would show. The
    // paper is 148 by 210 and the margins are 5 to 8, the bottom one last.
    const TDataSetPrintSettings stored{true, true, 11, 148, 210, 5, 6, 7, 8};
    ApplyToReportPage(stored, page);
    EXPECT_EQ(page.Orientation, poLandscape);
    EXPECT_EQ(page.PaperSize, 11);
    EXPECT_EQ(page.BottomMargin, 8);
    TDataSetPrintSettings back;
    ReadFromReportPage(page, back);
    // Compared through the formatted text, so the check covers what the format writes.
    EXPECT_EQ(FormatDataSetPrintSettings(back), FormatDataSetPrintSettings(stored));
    TDataSetPrintSettings fromDefaults;
    ReadFromReportPage(defaults, fromDefaults);
    EXPECT_TRUE(fromDefaults.IsSet) << "a confirmed set-up sets the record even without changes";
    TfrxReportPage copy;
    copy.Bin = 4;
    CopyPageSettings(page, copy);
    EXPECT_EQ(copy.Bin, 4) << "the printer's paper source stays";
    // CopyPageSettings leaves Bin alone, so it is made equal by hand first; the comparison then
    // covers the rest of the page.
    copy.Bin = page.Bin;
    EXPECT_EQ(copy, page);
}

TEST_F(DataSetPrint, PageSetupShowsPageSettingsWithoutOtherAndOnlyOkChangesTheRecord)
{
    const TDataSetPrintSettings stored{true, false, DMPAPER_A4, 210, 297, 12, 13, 14, 15};
    TDataSetPrintSettings record = stored;
    bool otherHidden = false;
    // Registered before the call that opens the dialog, because PageSetupDataSet does not return
    // until the dialog is closed. Landscape is switched on before Cancel, so a change that got
    // through would show in the record.
    ZelTest::WhenShown<TfrxPageSettingsForm>([&](TfrxPageSettingsForm* d) {
        otherHidden = !d->FOtherGroupBox->isVisible();
        d->FLandscapeRadioButton->setChecked(true);
        d->FCancelButton->click();
    });
    PageSetupDataSet(record);
    EXPECT_TRUE(otherHidden);
    EXPECT_EQ(FormatDataSetPrintSettings(record), FormatDataSetPrintSettings(stored)) << "cancelled";

    ZelTest::WhenShown<TfrxPageSettingsForm>([&](TfrxPageSettingsForm* d) {
        d->grab().save(ZelTest::ScreenshotPath(u"DataSetPageSetup"_s));
        d->FLandscapeRadioButton->setChecked(true);
        d->FOKButton->click();
    });
    // The cancelled record still equals the stored one, so the new orientation can come only from
    // this second, confirmed dialog.
    PageSetupDataSet(record);
    EXPECT_TRUE(record.Landscape);
    EXPECT_EQ(record.LeftMargin, 12) << "the stored margins reached the dialog and came back";

    // Starts from a record that was never set: OK alone marks it as set and stores the page's
    // default A4 paper.
    TDataSetPrintSettings unset;
    ZelTest::WhenShown<TfrxPageSettingsForm>([](TfrxPageSettingsForm* d) { d->FOKButton->click(); });
    PageSetupDataSet(unset);
    EXPECT_TRUE(unset.IsSet) << "confirmed without changes";
    EXPECT_EQ(unset.PaperSize, DMPAPER_A4);
}

TEST_F(DataSetPrint, PreviewShowsTheFirstPageInTheWindowWithoutFileButtons)
{
    FDb.Execute(u"create table t(id integer primary key, name text, amount real, pic blob, note text)"_s);
    FDb.Execute(u"insert into t values (1, 'alpha', 12.5, ?, null)"_s, {FPng});
    // Adds records 2 to 120 with 150 repeated letters in each name, so the report needs more than
    // one page; every third record has a NULL note.
    FDb.Execute(u"with recursive n(i) as (select 2 union all select i + 1 from n where i < 120) "
                u"insert into t select i, 'name ' || i || ' ' || printf('%.150c', 'w'), i * 1.5, null, "
                u"case when i % 3 = 0 then null else 'note ' || i end from n"_s);
    Open(u"select * from t"_s);
    TZelDataSetPrintTask task;
    task.FTitle = u"t"_s;
    // Points to a report that belongs to the running print, so it is used only inside the timer
    // callback while ProcessReport is running.
    TfrxReport* shown = nullptr;
    bool grabbed = false;
    task.OnReportBuilt = [&](TfrxReport& report) { shown = &report; };
    // ProcessReport does not return until the preview is closed, so the checks run from a timer in
    // the preview's event loop. It is started before the call and tries again every 50 ms.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* form = shown ? shown->PreviewForm() : nullptr;
        // Leaves without stopping the timer, so the next tick looks again until the window is
        // visible and the pages are prepared.
        if (!form || !form->isVisible() || shown->Preparing())
            return;
        EXPECT_GT(shown->PreviewPages()->Count(), 1);
        // The mask joins all the unwanted buttons, and the test fails if even one of them is set.
        EXPECT_FALSE(shown->PreviewOptions.Buttons & (pbLoad | pbSave | pbExport | pbFind | pbOutline | pbEdit));
        EXPECT_TRUE(shown->PreviewOptions.Buttons & pbNoEmail);
        form->resize(1000, 760);
        QApplication::processEvents();
        const QImage shot = form->grab().toImage();
        shot.save(ZelTest::ScreenshotPath(u"DataSetPreview"_s));
        EXPECT_GT(CountColour(shot, QColor(240, 240, 240), 1), 500) << "odd rows shaded on screen too";
        EXPECT_GT(CountColour(shot, QColor(255, 204, 0), 4), 200) << "the header colour";
        grabbed = true;
        poll.stop();
        // Closing the window lets ProcessReport return; without it the test would hang.
        form->close();
    });
    poll.start();
    task.ProcessReport(&FQuery, poPreview);
    // Shows that the checks in the callback were reached; a preview that closed early would
    // otherwise pass without any of them.
    EXPECT_TRUE(grabbed);
    EXPECT_FALSE(FQuery.ControlsDisabled());
}

} // namespace
