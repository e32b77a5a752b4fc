/*
 * Prints a data set as a table in a generated report, or edits the paper settings for one.
 * PrintDataSet fills a manager's page from the settings; the manager lends that page to a task,
 * and the task builds a report whose two callbacks do the work. Prepare measures columns, splits
 * them into bands, walks the records and adds a page whenever one is full. DrawPage turns a page
 * number back into a row page and a band, then reads those records again. Both share the widths,
 * bands and row pages, and both move the data set's cursor, so their measuring and page arithmetic
 * must stay in step.
 */
#include "Zel.Printing.DataSet.Vcl.h"

#include "Zel.Data.DB.h"
#include "Zel.DataSet.h"
#include "Zel.Printing.PageSettings.Vcl.h"
#include "Zel.UI.Graphics.h"
#include "Zel.UI.ImageTools.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPrinterInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QColor kHeaderColor(255, 204, 0);
const QColor kShadedRow(240, 240, 240);
const QColor kGridLine(128, 128, 128);

// Decides which fields FieldPrintText treats as BLOBs. The set is wider than that of
// CellHoldsPicture: ftBytes and ftVarBytes fields are never drawn as pictures.
bool IsBlobLike(TFieldType Type)
{
    return Type == ftBytes || Type == ftVarBytes || Type == ftBlob || Type == ftGraphic;
}

} // namespace

// --- settings ---------------------------------------------------------------------------------

void ApplyToReportPage(const TDataSetPrintSettings& Settings, TfrxReportPage& Page)
{
    // Settings that were never filled leave the page with the values its owner gave it.
    if (!Settings.IsSet)
        return;
    Page.Orientation = Settings.Landscape ? poLandscape : poPortrait;
    Page.PaperSize = Settings.PaperSize;
    Page.PaperWidth = Settings.PaperWidth;
    Page.PaperHeight = Settings.PaperHeight;
    Page.LeftMargin = Settings.LeftMargin;
    Page.RightMargin = Settings.RightMargin;
    Page.TopMargin = Settings.TopMargin;
    Page.BottomMargin = Settings.BottomMargin;
}

void ReadFromReportPage(const TfrxReportPage& Page, TDataSetPrintSettings& Settings)
{
    // Marks the record as filled; without this ApplyToReportPage would ignore it on the next
    // print.
    Settings.IsSet = true;
    Settings.Landscape = Page.Orientation == poLandscape;
    Settings.PaperSize = Page.PaperSize;
    Settings.PaperWidth = Page.PaperWidth;
    Settings.PaperHeight = Page.PaperHeight;
    Settings.LeftMargin = Page.LeftMargin;
    Settings.RightMargin = Page.RightMargin;
    Settings.TopMargin = Page.TopMargin;
    Settings.BottomMargin = Page.BottomMargin;
}

// Bin is not among the copied values, so in BuildReport the paper source taken from the current
// printer outlasts this copy.
void CopyPageSettings(const TfrxReportPage& Source, TfrxReportPage& Target)
{
    Target.Orientation = Source.Orientation;
    Target.PaperWidth = Source.PaperWidth;
    Target.PaperHeight = Source.PaperHeight;
    Target.PaperSize = Source.PaperSize;
    Target.LeftMargin = Source.LeftMargin;
    Target.RightMargin = Source.RightMargin;
    Target.TopMargin = Source.TopMargin;
    Target.BottomMargin = Source.BottomMargin;
}

void ApplyCurrentPrinter(TfrxReport& Report, TfrxReportPage& Page)
{
    QPrinter& current = ApplicationPrinter();
    const QString name = current.printerName();
    if (name.isEmpty())
        return;
    TfrxPrinters& printers = frxPrinters();
    const int index = printers.Printers().indexOf(name);
    // An engine that does not know the printer's name leaves report and page untouched, as does an
    // empty name above.
    if (index < 0)
        return;
    printers.SetPrinterIndex(index);
    // A copy count below 1 becomes 1.
    Report.PrintOptions.Copies = std::max(1, current.copyCount());
    const QPageSize size = current.pageLayout().pageSize();
    Page.Orientation = current.pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
    Page.Bin = int(current.paperSource());
    if (size.isValid()) {
        const TfrxPaper paper = PaperFromPageSize(size);
        Page.PaperSize = paper.Code;
    }
}

// --- task -------------------------------------------------------------------------------------

void TZelPrintTask::ProcessReport(QObject* Source, TPrintOperation Operation)
{
    FSource = Source;
    DoProcessReport(Operation);
}

// Order matters: the printer's values go in first and the settings page is copied over them, so
// where both set a value, such as orientation or paper size, the settings page wins.
void TZelPrintTask::BuildReport(TfrxReport& Report)
{
    Report.Pages = {TfrxReportPage()};
    Report.PreviewOptions.Buttons &= ~(pbLoad | pbSave | pbExport | pbFind | pbOutline | pbEdit);
    Report.PreviewOptions.Buttons |= pbNoEmail;
    Report.PreviewOptions.Maximized = true;
    TfrxReportPage& page = Report.Pages[0];
    ApplyCurrentPrinter(Report, page);
    if (FSettingsPage)
        CopyPageSettings(*FSettingsPage, page);
}

// Does nothing when the source is not a TDataSet. The report is a local whose callbacks hold this
// task, so Output must be finished with it when it returns.
void TZelDataSetPrintTask::RunReport(const std::function<void(TfrxReport&)>& Output)
{
    auto* dataSet = qobject_cast<TDataSet*>(FSource);
    if (!dataSet)
        return;
    FDataSet = dataSet;
    FDataSet->DisableControls();
    const TBookmark bookmark = FDataSet->GetBookmark();
    // Runs on every way out of the function, also on an exception. The record is restored while
    // controls are still disabled, and only if the data set is still open and the bookmark still
    // valid.
    const auto restore = qScopeGuard([this, &bookmark] {
        if (FDataSet->Active() && !bookmark.isEmpty() && FDataSet->BookmarkValid(bookmark))
            FDataSet->GotoBookmark(bookmark);
        FDataSet->EnableControls();
    });
    TfrxReport report;
    BuildReport(report);
    // Set before Output, because preparing the report is what calls Prepare, and Prepare's AddPage
    // calls lead to DrawPage.
    report.OnPrepare = [this](TfrxReport& r) { Prepare(r); };
    report.OnDrawPage = [this](qint32 source, QPainter& painter, const TfrxReportPage& page) {
        DrawPage(source, painter, page);
    };
    if (OnReportBuilt)
        OnReportBuilt(report);
    Output(report);
}

// Printing prepares the report first and then prints it; the other operations leave both steps to
// the preview window.
void TZelDataSetPrintTask::DoProcessReport(TPrintOperation Operation)
{
    RunReport([Operation](TfrxReport& report) {
        if (Operation == poPrint) {
            report.PrepareReport(true);
            report.Print();
        } else {
            report.ShowReport(true);
        }
    });
}

// Takes paper and margins from Target in millimetres, the unit Area converts from, and passes them
// on as the settings page so that they override those of the application's printer.
void TZelDataSetPrintTask::PrintInto(TDataSet* DataSet, QPrinter& Target)
{
    const QPageLayout layout = Target.pageLayout();
    TfrxReportPage page;
    page.Orientation = layout.orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
    const QSizeF size = layout.fullRect(QPageLayout::Millimeter).size();
    page.PaperWidth = size.width();
    page.PaperHeight = size.height();
    page.PaperSize = PaperFromPageSize(layout.pageSize()).Code;
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    page.LeftMargin = margins.left();
    page.RightMargin = margins.right();
    page.TopMargin = margins.top();
    page.BottomMargin = margins.bottom();
    FSettingsPage = &page;
    FSource = DataSet;
    RunReport([&Target](TfrxReport& report) {
        if (report.PrepareReport(true))
            report.PrintTo(Target);
    });
    // The page is a local of this method, so the pointer must not outlive the call.
    FSettingsPage = nullptr;
}

// Called for measuring and again for drawing, so FBlobText has to return the same text for the
// same record each time, or the text no longer fits the height reserved for it. With FBlobText
// set, it also decides what a null BLOB prints.
QString TZelDataSetPrintTask::FieldPrintText(TField* Field) const
{
    if (IsBlobLike(Field->DataType())) {
        if (FBlobText)
            return FBlobText(Field);
        return Field->IsNull() ? QString() : u"(blob)"_s;
    }
    QByteArray bytes;
    // A field of another type can still hold bytes unfit for printing as text; in a TDLDataSet
    // such a value gets the BLOB placeholder.
    if (qobject_cast<TDLDataSet*>(Field->DataSet()) && FieldSuspiciousValueAsBytes(Field, bytes))
        return u"(blob)"_s;
    return Field->AsString();
}

// Turns a position among the visible fields into an index among all fields. With fields visible,
// hidden, visible, column 1 gives 2: the hidden field does not advance the count. A column that
// does not exist gives -1.
int TZelDataSetPrintTask::VisibleFieldIndex(int ColumnIndex) const
{
    int visible = -1;
    for (int i = 0; i < FDataSet->FieldCount(); ++i) {
        if (FDataSet->Fields()[i]->Visible() && ++visible == ColumnIndex)
            return i;
    }
    return -1;
}

bool TZelDataSetPrintTask::RightAligned(TField* Field)
{
    switch (Field->DataType()) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftAutoInc:
    case ftLargeint: case ftLongWord: case ftShortint: case ftByte: case ftExtended: case ftSingle:
        return true;
    default:
        return false;
    }
}

// Judges by the image format found in the field's data. True reserves PictureRowHeight for the
// cell instead of measuring text.
bool TZelDataSetPrintTask::CellHoldsPicture(TField* Field) const
{
    if ((Field->DataType() != ftBlob && Field->DataType() != ftGraphic) || Field->IsNull())
        return false;
    return SupportedImageFormats().contains(ImageTools()->GetImageFormat(Field))
           || ImageTools()->GetImageFormat(Field) == ifTIFF;
}

// The height includes the padding above and below. The text is wrapped in the width less both
// paddings, the same width DrawPage hands to DrawText. An empty text still takes one line.
double TZelDataSetPrintTask::CellTextHeight(const QString& Text, double Width) const
{
    const QFontMetricsF metrics(FFont);
    // a text that fits on one line even in the widest characters needs no layout
    if (!Text.contains(u'\n') && Text.size() * metrics.maxWidth() <= Width - 2 * CellPadding)
        return metrics.height() + 2 * CellPadding;
    const double height = FCellText->TextHeight(Text, std::max(1.0, Width - 2 * CellPadding));
    return std::max(metrics.height(), height) + 2 * CellPadding;
}

// Headers are few and drawn centred in the bold font by Qt's own layout.
double TZelDataSetPrintTask::HeaderTextHeight(const QString& Text, double Width) const
{
    const QFontMetricsF metrics(FFont);
    if (!Text.contains(u'\n') && Text.size() * metrics.maxWidth() <= Width - 2 * CellPadding)
        return metrics.height() + 2 * CellPadding;
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, std::max(1.0, Width - 2 * CellPadding), 1e6),
                                               Qt::TextWordWrap | Qt::TextWrapAnywhere, Text);
    return std::max(metrics.height(), bounds.height()) + 2 * CellPadding;
}

// Fields must be in the order of FVisible, since FWidths is read by the same index. Callers pass
// all visible fields, not just one band's, so a record is equally tall on each band's page and the
// rows line up side by side.
double TZelDataSetPrintTask::RowHeight(const std::vector<TField*>& Fields) const
{
    double height = QFontMetricsF(FFont).height() + 2 * CellPadding;
    for (size_t i = 0; i < Fields.size(); ++i) {
        if (CellHoldsPicture(Fields[i]))
            height = std::max(height, PictureRowHeight);
        else
            height = std::max(height, CellTextHeight(FieldPrintText(Fields[i]), FWidths[i]));
    }
    return height;
}

// Moving to the current record number does nothing, so a cursor left past the
// last record is brought back through the record before.
void TZelDataSetPrintTask::GoToRecNo(int RecNo)
{
    // Record 1 has no record before it to step from, so it is reached by First.
    if (RecNo <= 1) {
        FDataSet->First();
        return;
    }
    // For record 57 this sets 56 and then steps once.
    FDataSet->SetRecNo(RecNo - 1);
    FDataSet->Next();
}

// The printable rectangle in report pixels. Prepare breaks pages by it and DrawPage draws in it,
// so both must get it from here.
QRectF TZelDataSetPrintTask::Area(const TfrxReportPage& Page) const
{
    const QSize size = Page.PixelSize();
    return QRectF(QPointF(Page.LeftMargin * frxPixelsPerMM, Page.TopMargin * frxPixelsPerMM),
                  QPointF(size.width() - Page.RightMargin * frxPixelsPerMM,
                          size.height() - Page.BottomMargin * frxPixelsPerMM));
}

// Clears what an earlier run left, so a report can be prepared again. Fonts, widths, header height
// and bands must be final before the first addPages, because pages may be drawn while rows are
// still being read.
void TZelDataSetPrintTask::Prepare(TfrxReport& Report)
{
    FFont = QFont(u"DejaVu Sans"_s);
    FFont.setPixelSize(12);
    FHeaderFont = FFont;
    FHeaderFont.setBold(true);
    FCellText = std::make_unique<TZelCellTextLayout>(FFont, FCellsByQtLayout);
    FVisible.clear();
    FWidths.clear();
    FBands.clear();
    FRowPages.clear();
    for (int i = 0; i < FDataSet->FieldCount(); ++i) {
        if (FDataSet->Fields()[i]->Visible())
            FVisible.push_back(FDataSet->Fields()[i]);
    }
    const TfrxReportPage& page = Report.Pages[0];
    const QRectF area = Area(page);
    // No column gets wider than the printable area, unless that is under 20 pixels: an area of 700
    // gives a cap of 300, one of 250 gives 250.
    const double cap = std::min(MaxCellWidth, std::max(20.0, area.width()));

    // widths from the headers and the first records
    const QFontMetricsF metrics(FFont);
    const QFontMetricsF headerMetrics(FHeaderFont);
    FHeaderHeight = headerMetrics.height() + 2 * CellPadding;
    for (TField* field : FVisible)
        FWidths.push_back(std::min(cap, headerMetrics.horizontalAdvance(field->DisplayLabel()) + 2 * CellPadding + 1));
    FDataSet->First();
    // Only the first MeasuredRecords records widen columns; a longer text further down wraps in
    // the width found here. The extra pixel keeps a text from being wrapped in exactly its own
    // width.
    for (int n = 0; n < MeasuredRecords && !FDataSet->Eof(); ++n, FDataSet->Next()) {
        for (size_t i = 0; i < FVisible.size(); ++i) {
            double width = CellHoldsPicture(FVisible[i]) ? PictureRowHeight
                                                         : FCellText->TextAdvance(FieldPrintText(FVisible[i]));
            FWidths[i] = std::min(cap, std::max(FWidths[i], width + 2 * CellPadding + 1));
        }
    }
    // Needs the final widths, since a capped column may wrap its header.
    for (size_t i = 0; i < FVisible.size(); ++i)
        FHeaderHeight = std::max(FHeaderHeight, HeaderTextHeight(FVisible[i]->DisplayLabel(), FWidths[i]));

    // column bands: as many columns as fit across the area, the rest on the next pages
    for (int i = 0; i < int(FVisible.size());) {
        double used = 0;
        int count = 0;
        // The test for count 0 lets a band take at least one column, so the outer loop always
        // advances. Widths 300, 300, 200 and 250 in an area of 700 give the bands (0, 2) and (2,
        // 2), as a third column would reach 800.
        while (i + count < int(FVisible.size()) && (count == 0 || used + FWidths[size_t(i + count)] <= area.width())) {
            used += FWidths[size_t(i + count)];
            ++count;
        }
        FBands.emplace_back(i, count);
        i += count;
    }
    // Without visible fields there are no bands; counting one keeps the division in DrawPage valid
    // and still produces a page.
    const int bandCount = std::max(1, int(FBands.size()));

    // The row page is stored before AddPage, as DrawPage looks it up. Sources are numbered row
    // page by row page: with 2 bands, row page 1 gets sources 2 and 3, and DrawPage splits 3 into
    // row page 1, band 1.
    const auto addPages = [&](TPageRows rows) {
        FRowPages.push_back(rows);
        const qint32 first = qint32(FRowPages.size() - 1) * bandCount;
        for (int b = 0; b < bandCount && !Report.Terminated; ++b)
            Report.AddPage(first + b);
    };

    // rows: a page is added as soon as it is full
    double top = area.top() + TitleHeight + FHeaderHeight;
    TPageRows current{1, 0};
    // Counted along with Next and stored as FirstRecNo, so it has to agree with the data set's own
    // record numbers, by which DrawPage finds the rows.
    int recNo = 1;
    FDataSet->First();
    while (!FDataSet->Eof() && !Report.Terminated) {
        const double height = RowHeight(FVisible);
        // A row that would cross the bottom starts a new page, except on a page still without
        // rows: one taller than a whole page is placed there anyway, with no empty page before it.
        if (current.RowCount > 0 && top + height > area.bottom()) {
            addPages(current);
            // drawing during AddPage may have moved the cursor
            if (FDataSet->Eof() || FDataSet->RecNo() != recNo)
                GoToRecNo(recNo);
            current = TPageRows{recNo, 0};
            // Only the first page has a title, so later ones start TitleHeight higher; DrawPage
            // makes the same distinction.
            top = area.top() + FHeaderHeight;
        }
        top += height;
        ++current.RowCount;
        ++recNo;
        FDataSet->Next();
    }
    // Adds the last, partly filled page. An empty data set comes here with no rows and still gets
    // a page with title and headers.
    if (!Report.Terminated)
        addPages(current);
}

// Leaves the cursor behind the last row drawn; Prepare moves it back itself. A source beyond the
// stored row pages draws nothing.
void TZelDataSetPrintTask::DrawPage(qint32 Source, QPainter& Painter, const TfrxReportPage& Page)
{
    const int bandCount = std::max(1, int(FBands.size()));
    const size_t rowPage = size_t(Source / bandCount);
    if (rowPage >= FRowPages.size())
        return;
    const TPageRows rows = FRowPages[rowPage];
    const QRectF area = Area(Page);
    double top = area.top();
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setBrush(Qt::NoBrush);   // cell frames are lines only, whatever brush the caller left
    if (rowPage == 0) {
        Painter.setFont(FHeaderFont);
        Painter.setPen(Qt::black);
        Painter.drawText(QRectF(area.left(), top, area.width(), TitleHeight), Qt::AlignLeft | Qt::AlignVCenter, FTitle);
        top += TitleHeight;
    }
    if (FBands.empty()) {
        Painter.restore();
        return;
    }
    const auto [firstColumn, columnCount] = FBands[size_t(Source % bandCount)];
    const QPen gridPen(kGridLine, 0.5);
    // headers
    double left = area.left();
    Painter.setFont(FHeaderFont);
    for (int c = firstColumn; c < firstColumn + columnCount; ++c) {
        const QRectF cell(left, top, FWidths[size_t(c)], FHeaderHeight);
        Painter.fillRect(cell, kHeaderColor);
        Painter.setPen(gridPen);
        Painter.drawRect(cell);
        Painter.setPen(Qt::black);
        Painter.drawText(cell.adjusted(CellPadding, CellPadding, -CellPadding, -CellPadding),
                         Qt::AlignCenter | Qt::TextWordWrap | Qt::TextWrapAnywhere, FVisible[size_t(c)]->DisplayLabel());
        left += FWidths[size_t(c)];
    }
    top += FHeaderHeight;
    // rows, read again by record number
    Painter.setFont(FFont);
    if (rows.RowCount > 0)
        GoToRecNo(rows.FirstRecNo);
    for (int r = 0; r < rows.RowCount && !FDataSet->Eof(); ++r) {
        // Counted from the first record of the data set, not of the page, so shading continues
        // across pages: a page starting at record 28 has index 27 and begins with a shaded row.
        const int rowIndex = rows.FirstRecNo - 1 + r;
        // Measured again with all visible fields, which gives the height Prepare used for its page
        // break.
        const double height = RowHeight(FVisible);
        left = area.left();
        for (int c = firstColumn; c < firstColumn + columnCount; ++c) {
            TField* field = FVisible[size_t(c)];
            const QRectF cell(left, top, FWidths[size_t(c)], height);
            left += FWidths[size_t(c)];
            if (rowIndex % 2 == 1)
                Painter.fillRect(cell, kShadedRow);
            Painter.setPen(gridPen);
            Painter.drawRect(cell);
            if (field->DataType() == ftBlob || field->DataType() == ftGraphic) {
                TPicture picture;
                ImageTools()->LoadPictureFromBlobField(picture, field);
                // A field that yields no picture falls through to the text below.
                if (!picture.IsEmpty()) {
                    const QRectF box = cell.adjusted(1, 1, -1, -1);
                    QSizeF size = QSizeF(picture.Image().size());
                    // Only shrinks, so small pictures keep their size. In a cell of 71 by 64 the
                    // box is 69 by 62, and a picture of 200 by 100 becomes 69 by 34.5, centred.
                    if (size.width() > box.width() || size.height() > box.height())
                        size.scale(box.size(), Qt::KeepAspectRatio);
                    QRectF target(QPointF(), size);
                    target.moveCenter(box.center());
                    Painter.drawImage(target, picture.Image());
                    continue;
                }
            }
            Painter.setPen(Qt::black);
            const Qt::Alignment align = (RightAligned(field) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
            FCellText->DrawText(Painter, cell.adjusted(CellPadding, CellPadding, -CellPadding, -CellPadding), align,
                                FieldPrintText(field));
        }
        top += height;
        FDataSet->Next();
    }
    Painter.restore();
}

namespace ZelDataSetPrint {

// --- manager ----------------------------------------------------------------------------------

TZelPrintManager::TZelPrintManager() : FReport(std::make_unique<TfrxReport>())
{
    FReport->Pages = {TfrxReportPage()};
    // Points into the report's page list, so replacing or resizing that list would leave FPage
    // dangling.
    FPage = &FReport->Pages[0];
}

TZelPrintManager::~TZelPrintManager() = default;

std::unique_ptr<TZelPrintTask> TZelPrintManager::CreatePrintTask()
{
    auto task = std::make_unique<TZelDataSetPrintTask>();
    task->FBlobText = FBlobText;
    return task;
}

bool TZelPrintManager::PageSetup()
{
    TfrxPageSettingsForm form(nullptr);
    form.SetPage(FPage);
    form.SetReport(FReport.get());
    form.HideOther();
    return form.ShowModal() == mrOk;
}

void TZelPrintManager::Print(TDataSet* DataSet, const QString& Title, TPrintOperation Operation)
{
    std::unique_ptr<TZelPrintTask> task = CreatePrintTask();
    if (!task)
        return;
    task->FTitle = Title;
    // Only lent: the page belongs to the manager's report, which outlives the task.
    task->FSettingsPage = FPage;
    task->ProcessReport(DataSet, Operation);
}

} // namespace ZelDataSetPrint

using ZelDataSetPrint::TZelPrintManager;

void PrintDataSet(TDataSet* DataSet, const QString& Title, TPrintOperation Operation,
                  const TDataSetPrintSettings& Settings, const TZelBlobPrintTextEvent& BlobText)
{
    TZelPrintManager manager;
    ApplyToReportPage(Settings, *manager.FPage);
    manager.FBlobText = BlobText;
    manager.Print(DataSet, Title, Operation);
}

void PageSetupDataSet(TDataSetPrintSettings& Settings)
{
    TZelPrintManager manager;
    ApplyToReportPage(Settings, *manager.FPage);
    // Cancelling the dialog leaves the caller's settings as they were.
    if (manager.PageSetup())
        ReadFromReportPage(*manager.FPage, Settings);
}
