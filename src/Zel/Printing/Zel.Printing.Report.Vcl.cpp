/*
 * Prepares report pages, keeps them as light entries, and shows them in a preview or prints them.
 * PrepareReport runs OnPrepare, which calls AddPage; each stored page is a set-up index plus a
 * source number, or a recorded picture, and DrawPage paints it when needed. Printing goes from
 * PrintSequence (which pages, how often) through LayOutSheets (where they land on paper) to
 * PrintTo, which paints the sheets. Papers and sheets are measured in millimetres, page drawing in
 * pixels at frxPixelsPerMM. The selected printer is shared by the whole program through
 * frxPrinters and ApplicationPrinter.
 */
#include "Zel.Printing.Report.Vcl.h"

#include "Zel.Printing.Preview.Vcl.h"
#include "Zel.Printing.PrintDialog.Vcl.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryFile>
#include <QtCore/QTimer>
#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPageSetupDialog>
#include <QtPrintSupport/QPrinterInfo>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// --- pages and papers ----------------------------------------------------------------------

QSize TfrxReportPage::PixelSize() const
{
    // Rounds to the nearest whole pixel, so the clip in DrawPage may differ from the exact paper
    // size by up to half a pixel.
    return {int(std::lround(PaperWidth * frxPixelsPerMM)), int(std::lround(PaperHeight * frxPixelsPerMM))};
}

// Width always gets the shorter side, so papers are stored upright: a size reported as 432 x 279
// mm becomes 279 x 432. SetViewParams relies on this when it swaps the sides for landscape.
TfrxPaper PaperFromPageSize(const QPageSize& Size)
{
    TfrxPaper paper;
    paper.Name = Size.name();
    const int code = Size.windowsId();
    // Sizes without a Windows paper number share DMPAPER_USER; PaperIndex cannot find them by
    // code, as it answers 0 for that value.
    paper.Code = code > 0 ? code : DMPAPER_USER;
    const QSizeF mm = Size.size(QPageSize::Millimeter);
    paper.Width = std::min(mm.width(), mm.height());
    paper.Height = std::max(mm.width(), mm.height());
    return paper;
}

namespace {

TfrxPaper CustomPaper()
{
    TfrxPaper paper;
    paper.Name = LoadResString(u"Custom"_s);
    return paper;
}

// The custom paper goes in first, whatever the printer offers, because PaperIndex answers 0 for
// DMPAPER_USER without searching. Invalid and custom sizes are skipped, so no second custom entry
// appears.
QList<TfrxPaper> PapersOf(const QList<QPageSize>& Sizes)
{
    QList<TfrxPaper> papers{CustomPaper()};
    for (const QPageSize& size : Sizes)
        if (size.isValid() && size.id() != QPageSize::Custom)
            papers.append(PaperFromPageSize(size));
    return papers;
}

} // namespace

QList<TfrxPaper> StandardPapers()
{
    QList<QPageSize> sizes;
    for (QPageSize::PageSizeId id : {QPageSize::A3, QPageSize::A4, QPageSize::A5, QPageSize::A6, QPageSize::B4,
                                     QPageSize::B5, QPageSize::Letter, QPageSize::Legal, QPageSize::Executive,
                                     QPageSize::Tabloid, QPageSize::Ledger, QPageSize::EnvelopeDL,
                                     QPageSize::EnvelopeC5, QPageSize::Envelope10})
        sizes.append(QPageSize(id));
    return PapersOf(sizes);
}

// Returns a position in Papers, or -1 when this printer lacks the paper. Index 0 stands for the
// custom paper, so callers that need a real paper must test for more than 0.
int TfrxPrinter::PaperIndex(int Code) const
{
    if (Code == DMPAPER_USER)
        return 0;
    for (int i = 0; i < Papers.size(); ++i)
        if (Papers[i].Code == Code)
            return i;
    return -1;
}

// The first paper with that name wins; an unknown name counts as a custom paper.
int TfrxPrinter::PaperNameToNumber(const QString& Name) const
{
    for (const TfrxPaper& paper : Papers)
        if (paper.Name == Name)
            return paper.Code;
    return DMPAPER_USER;
}

QStringList TfrxPrinter::PaperNames() const
{
    QStringList names;
    for (const TfrxPaper& paper : Papers)
        names.append(paper.Name);
    return names;
}

// For a paper this printer knows, the size comes from the paper list and the given Width and
// Height are ignored. For a custom or unknown paper they are taken as they are and Orientation has
// no effect, so the caller must pass them already turned.
void TfrxPrinter::SetViewParams(int PaperSize, double Width, double Height, TPrinterOrientation Orientation)
{
    const int index = PaperSize == DMPAPER_USER ? -1 : PaperIndex(PaperSize);
    if (index <= 0) {
        FPaperWidth = Width;
        FPaperHeight = Height;
        return;
    }
    const TfrxPaper& paper = Papers[index];
    FPaperWidth = Orientation == poLandscape ? paper.Height : paper.Width;
    FPaperHeight = Orientation == poLandscape ? paper.Width : paper.Height;
}

// The dialog edits a temporary QPrinter, and the duplex mode is the only setting carried back.
// Cancel returns false and leaves Duplex as it was.
bool TfrxPrinter::PropertiesDlg(QWidget* Parent)
{
    QPrinter printer(QPrinter::HighResolution);
    if (!IsStandIn)
        printer.setPrinterName(Name);
    printer.setDuplex(Duplex);
    QPageSetupDialog dialog(&printer, Parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Duplex = printer.duplex();
    return true;
}

void TfrxPrinters::Refresh()
{
    // Must be set before SetPrinterIndex is called below, which would otherwise call Refresh again
    // without end.
    FLoaded = true;
    FPrinters.clear();
    FStandIn = TfrxPrinter();
    FStandIn.IsStandIn = true;
    FStandIn.Papers = StandardPapers();
    const QString defaultName = QPrinterInfo::defaultPrinterName();
    int defaultIndex = 0;
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
        TfrxPrinter printer;
        printer.Name = info.printerName();
        printer.Port = info.location();
        const QList<QPageSize> sizes = info.supportedPageSizes();
        printer.Papers = sizes.isEmpty() ? StandardPapers() : PapersOf(sizes);
        const QList<QPrinter::DuplexMode> duplex = info.supportedDuplexModes();
        printer.SupportsDuplex =
            duplex.contains(QPrinter::DuplexLongSide) || duplex.contains(QPrinter::DuplexShortSide);
        const QPrinter::DuplexMode mode = info.defaultDuplexMode();
        // Automatic duplex is stored as none, so Duplex starts out with a definite mode.
        printer.Duplex = mode == QPrinter::DuplexAuto ? QPrinter::DuplexNone : mode;
        // Taken before the append, so the current size is the index this printer is about to get.
        if (printer.Name == defaultName)
            defaultIndex = int(FPrinters.size());
        FPrinters.append(printer);
    }
    FIndex = -1;
    SetPrinterIndex(FPrinters.isEmpty() ? -1 : defaultIndex);
}

QStringList TfrxPrinters::Printers() const
{
    QStringList names;
    for (const TfrxPrinter& printer : FPrinters)
        names.append(printer.Name);
    return names;
}

void TfrxPrinters::SetPrinterIndex(int Value)
{
    if (!FLoaded)
        Refresh();
    if (FPrinters.isEmpty()) {
        FIndex = -1;
        return;
    }
    if (Value < 0 || Value >= FPrinters.size())
        Value = 0;
    FIndex = Value;
    // Selecting the current printer again leaves the shared QPrinter alone, and with it the page
    // layout that Print copies into each job.
    if (ApplicationPrinter().printerName() != FPrinters[Value].Name)
        ApplicationPrinter().setPrinterName(FPrinters[Value].Name);
}

TfrxPrinter* TfrxPrinters::Printer()
{
    if (!FLoaded)
        Refresh();
    return FIndex < 0 ? &FStandIn : &FPrinters[FIndex];
}

// Created on first use and never deleted, so no destructor runs while the program's static objects
// are being torn down. ApplicationPrinter does the same.
TfrxPrinters& frxPrinters()
{
    static TfrxPrinters* printers = new TfrxPrinters;
    return *printers;
}

QPrinter& ApplicationPrinter()
{
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

// --- prepared pages ------------------------------------------------------------------------

const TfrxReportPage* TfrxCustomPreviewPages::Page(int Index) const
{
    // Index is zero-based. The result points into FSettings, which grows when a page brings a new
    // set-up and is emptied by Clear, so use it at once and don't store it.
    if (Index < 0 || Index >= Count())
        return nullptr;
    return &FSettings[size_t(FPages[size_t(Index)].Settings)];
}

QSize TfrxCustomPreviewPages::PageSize(int Index) const
{
    const TfrxReportPage* page = Page(Index);
    return page ? page->PixelSize() : QSize();
}

// Offset is in the painter's units before scaling, while the page itself is drawn in its own
// pixels. An index out of range draws nothing.
void TfrxCustomPreviewPages::DrawPage(int Index, QPainter& Painter, double Scale, QPointF Offset) const
{
    const TfrxReportPage* page = Page(Index);
    if (!page)
        return;
    const TPageEntry& entry = FPages[size_t(Index)];
    Painter.save();
    Painter.translate(Offset);
    Painter.scale(Scale, Scale);
    // Intersecting keeps the caller's clip in force; PrintTo depends on that to show only one part
    // of a split page.
    Painter.setClipRect(QRect(QPoint(0, 0), page->PixelSize()), Qt::IntersectClip);
    // Source -2 means a recorded picture kept in FDisplayLists, 0 and above is a number handed to
    // OnDrawPage, and -1 is a blank page that draws nothing.
    if (entry.Source == -2) {
        const auto it = FDisplayLists.find(Index);
        if (it != FDisplayLists.end())
            Painter.drawPicture(0, 0, it->second);
    } else if (entry.Source >= 0 && FReport && FReport->OnDrawPage) {
        FReport->OnDrawPage(entry.Source, Painter, *page);
    }
    Painter.restore();
}

// Reports that no object lies under the mouse and leaves the cursor unchanged.
bool TfrxCustomPreviewPages::ObjectOver(int, QPoint, Qt::MouseButton, Qt::KeyboardModifiers, double, QPoint,
                                        TfrxMouseIntEvents, Qt::CursorShape&) const
{
    return false;
}

// Pages with equal set-ups share one entry in FSettings. An entry must therefore not be edited in
// place, as that would change the other pages using it, nor removed singly, as later indexes would
// shift.
qint32 TfrxCustomPreviewPages::SettingsIndex(const TfrxReportPage& Settings)
{
    // Reports use one or two page set-ups; the newest is the likeliest match.
    for (size_t i = FSettings.size(); i-- > 0;)
        if (FSettings[i] == Settings)
            return qint32(i);
    FSettings.push_back(Settings);
    return qint32(FSettings.size() - 1);
}

void TfrxCustomPreviewPages::AddPage(const TfrxReportPage& Settings, qint32 SourceIndex)
{
    FPages.push_back({SettingsIndex(Settings), SourceIndex});
}

void TfrxCustomPreviewPages::AddPage(const TfrxReportPage& Settings, const QPicture& DisplayList)
{
    FPages.push_back({SettingsIndex(Settings), -2});
    // The picture's key is the index of the page just pushed, so the push has to come first.
    FDisplayLists[Count() - 1] = DisplayList;
}

namespace {

// Display lists are kept by page index: inserting or deleting a page moves the later ones.
void ShiftDisplayLists(std::unordered_map<int, QPicture>& Lists, int From, int By)
{
    // Built in a fresh map because moving keys within the same one could overwrite a neighbour not
    // yet moved: shifting 3 to 4 would destroy the picture already at 4.
    std::unordered_map<int, QPicture> moved;
    for (auto& [index, picture] : Lists)
        if (index >= From)
            moved[index + By] = std::move(picture);
        else
            moved[index] = std::move(picture);
    Lists = std::move(moved);
}

} // namespace

// The blank page copies the set-up of the page at that position, or of the last page when added at
// the end: with 3 pages, index 3 copies page 2. An empty document uses the report's first page
// set-up. Index is clamped, so an out-of-range value adds at the nearest end.
void TfrxCustomPreviewPages::AddEmptyPage(int Index)
{
    Index = std::clamp(Index, 0, Count());
    const TfrxReportPage settings = Count() > 0 ? *Page(std::min(Index, Count() - 1))
                                                : (FReport ? FReport->Pages.value(0) : TfrxReportPage());
    // Pictures move up before the entry goes in, leaving no picture under the new page's index.
    if (!FDisplayLists.empty())
        ShiftDisplayLists(FDisplayLists, Index, 1);
    FPages.insert(FPages.begin() + Index, TPageEntry{SettingsIndex(settings), -1});
}

void TfrxCustomPreviewPages::DeletePage(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    // The deleted page's own picture must go first; otherwise the shift below would move the next
    // page's picture onto a key still in use. Deleting page 2 drops picture 2, then 3 becomes 2
    // and 4 becomes 3.
    FDisplayLists.erase(Index);
    FPages.erase(FPages.begin() + Index);
    if (!FDisplayLists.empty())
        ShiftDisplayLists(FDisplayLists, Index + 1, -1);
}

void TfrxCustomPreviewPages::ModifyPage(int Index, const TfrxReportPage& Settings)
{
    if (Index < 0 || Index >= Count())
        return;
    // Points this page alone to another set-up and keeps its source, so its content is redrawn
    // with the new one.
    FPages[size_t(Index)].Settings = SettingsIndex(Settings);
}

void TfrxCustomPreviewPages::Clear()
{
    FPages.clear();
    FPages.shrink_to_fit();
    FSettings.clear();
    FDisplayLists.clear();
    FOutline.clear();
    // Page numbers for the preview start at 1, unlike the zero-based indexes used in this class.
    CurPreviewPage = 1;
}

// The entry refers to the page added last, so call this after AddPage for the page it belongs to.
// Before the first page it refers to index 0.
void TfrxCustomPreviewPages::AddOutline(const QString& Text, int Level, int Top)
{
    FOutline.push_back({Text, std::max(0, Count() - 1), Top, Level});
}

// --- page selection and sheets ---------------------------------------------------------------

bool ParsePageNumbers(const QString& Text, int PageCount, QList<int>& Pages)
{
    // Blank text means every page. Order and repeats are kept, so "3,1,3" prints page 3 twice.
    // Numbers beyond the end are dropped without an error: with 10 pages "8-20" gives 8, 9, 10 and
    // "12" gives nothing, yet both return true. When the result is false, Pages may hold the parts
    // read so far.
    Pages.clear();
    if (Text.trimmed().isEmpty()) {
        for (int i = 1; i <= PageCount; ++i)
            Pages.append(i);
        return true;
    }
    // Every piece between commas must match, so "1,,3" and a trailing comma are rejected. Numbers
    // too large for an int pass the pattern but fail in toInt below.
    static const QRegularExpression part(u"^\\s*([0-9]+)\\s*(?:-\\s*([0-9]+)\\s*)?$"_s);
    for (const QString& piece : Text.split(u',')) {
        const QRegularExpressionMatch m = part.match(piece);
        if (!m.hasMatch())
            return false;
        bool ok = false;
        const int from = m.captured(1).toInt(&ok);
        if (!ok || from < 1)
            return false;
        int to = from;
        if (m.hasCaptured(2)) {
            to = m.captured(2).toInt(&ok);
            if (!ok || to < from)
                return false;
        }
        for (int p = from; p <= std::min(to, PageCount); ++p)
            Pages.append(p);
    }
    return true;
}

// Returns zero-based page indexes in print order with copies written out. For "1-4" with ppOdd,
// Reverse and 2 copies, the pages are 0, 2, reversed to 2, 0; collated gives 2, 0, 2, 0 and
// uncollated 2, 2, 0, 0. Throws on malformed page text.
QList<int> PrintSequence(int PageCount, const TfrxPrintOptions& Options)
{
    QList<int> chosen;
    if (!ParsePageNumbers(Options.PageNumbers, PageCount, chosen))
        throw Exception(LoadResString(
            u"Enter page numbers and/or page ranges, separated by commas. For example, 1,3,5-12"_s));
    QList<int> pages;
    // Odd and even are judged by the one-based page number, before 1 is subtracted.
    for (int p : std::as_const(chosen))
        if (Options.PrintPages == ppAll || (Options.PrintPages == ppOdd) == (p % 2 == 1))
            pages.append(p - 1);
    if (Options.Reverse)
        std::reverse(pages.begin(), pages.end());
    const int copies = std::max(1, Options.Copies);
    QList<int> sequence;
    if (Options.Collate) {
        for (int c = 0; c < copies; ++c)
            sequence.append(pages);
    } else {
        for (int p : std::as_const(pages))
            for (int c = 0; c < copies; ++c)
                sequence.append(p);
    }
    return sequence;
}

namespace {

constexpr double kFit = 0.01;   // mm a page may exceed a sheet and still count as fitting

// Turns the sheet to match the page; a square page counts as portrait.
QSizeF Oriented(QSizeF Sheet, QSizeF Page)
{
    const bool landscape = Page.width() > Page.height();
    const double shortSide = std::min(Sheet.width(), Sheet.height());
    const double longSide = std::max(Sheet.width(), Sheet.height());
    return landscape ? QSizeF(longSide, shortSide) : QSizeF(shortSide, longSide);
}

TfrxSheet MakeSheet(QSizeF Size)
{
    TfrxSheet sheet;
    sheet.Size = Size;
    sheet.Orientation = Size.width() > Size.height() ? poLandscape : poPortrait;
    return sheet;
}

} // namespace

// Plans the sheets without touching a printer. Sequence holds zero-based indexes into PageSizes
// and may repeat them. In each placement the target is millimetres on the sheet and the source is
// millimetres on the page. Page and sheet sides must be above zero, since they are used as
// divisors.
std::vector<TfrxSheet> LayOutSheets(const std::vector<QSizeF>& PageSizes, const QList<int>& Sequence,
                                    TfrxPrintMode Mode, QSizeF Sheet)
{
    std::vector<TfrxSheet> sheets;
    // Points into the sheets vector, which may move its elements on push_back; in join mode each
    // push is therefore followed by setting this pointer anew or clearing it.
    TfrxSheet* joining = nullptr;
    double x = 0, y = 0, rowHeight = 0;
    for (int index : Sequence) {
        const QSizeF page = PageSizes[size_t(index)];
        const QRectF whole(QPointF(0, 0), page);
        switch (Mode) {
        case pmDefault:
            sheets.push_back(MakeSheet(page));
            sheets.back().Placements.push_back({index, whole, whole});
            break;
        case pmScale: {
            const QSizeF size = Oriented(Sheet, page);
            // The smaller ratio keeps the whole page visible, and small pages are enlarged too. A
            // 215.9 x 279.4 page on a 210 x 297 sheet gets k = 0.973, about 210 x 271.8, and is
            // centred with 12.6 mm above and below.
            const double k = std::min(size.width() / page.width(), size.height() / page.height());
            const QSizeF fitted = page * k;
            sheets.push_back(MakeSheet(size));
            const QPointF centred((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2);
            sheets.back().Placements.push_back({index, QRectF(centred, fitted), whole});
            break;
        }
        case pmSplit: {
            const QSizeF size = Oriented(Sheet, page);
            // Subtracting kFit stops rounding noise from adding an almost empty sheet. A 297 x 420
            // page on 210 x 297 sheets needs 2 columns and 2 rows, so 4 sheets, printed row by
            // row; a 210 x 297 page needs one.
            const int cols = std::max(1, int(std::ceil((page.width() - kFit) / size.width())));
            const int rows = std::max(1, int(std::ceil((page.height() - kFit) / size.height())));
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    const QRectF source = QRectF(QPointF(c * size.width(), r * size.height()), size).intersected(whole);
                    sheets.push_back(MakeSheet(size));
                    // Edge parts are narrower or shorter than the sheet but keep their real size
                    // at its top left corner, so the sheets can be put together.
                    sheets.back().Placements.push_back({index, QRectF(QPointF(0, 0), source.size()), source});
                }
            break;
        }
        case pmJoin: {
            if (page.width() > Sheet.width() + kFit || page.height() > Sheet.height() + kFit) {
                // too large to join: it takes a sheet of its own, scaled to fit
                const double k = std::min(Sheet.width() / page.width(), Sheet.height() / page.height());
                sheets.push_back(MakeSheet(Sheet));
                sheets.back().Placements.push_back({index, QRectF(QPointF(0, 0), page * k), whole});
                joining = nullptr;
                break;
            }
            // Wrapping to a new row comes before the height test, which needs the new y. With 105
            // x 148 pages on a 210 x 297 sheet, the third page wraps to y = 148; the fifth would
            // start at y = 296, does not fit and opens a new sheet.
            if (joining && x + page.width() > Sheet.width() + kFit) {
                x = 0;
                y += rowHeight;
                rowHeight = 0;
            }
            if (!joining || y + page.height() > Sheet.height() + kFit) {
                sheets.push_back(MakeSheet(Sheet));
                joining = &sheets.back();
                x = y = rowHeight = 0;
            }
            joining->Placements.push_back({index, QRectF(QPointF(x, y), page), whole});
            x += page.width();
            rowHeight = std::max(rowHeight, page.height());
            break;
        }
        }
        if (Mode != pmJoin)
            joining = nullptr;
    }
    return sheets;
}

// --- the report ------------------------------------------------------------------------------

TfrxReport::TfrxReport(QObject* parent)
    : QObject(parent), FPreviewPages(std::make_unique<TfrxCustomPreviewPages>(this))
{
}

// The preview may be destroyed before the report; FPreviewObject tells whether FPreview can still
// be used.
TfrxReport::~TfrxReport()
{
    // a preview showing these pages lets them go
    if (FPreview && FPreviewObject)
        FPreview->UnInit(FPreviewPages.get());
}

// Falls back to the program's path with its last suffix replaced by .ini, so app.v2.exe gives
// app.v2.ini; a name without a suffix just gets .ini added.
QString TfrxReport::IniFileName() const
{
    if (!IniFile.isEmpty())
        return IniFile;
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString base = program.suffix().isEmpty() ? program.filePath()
                                                    : program.path() + u'/' + program.completeBaseName();
    return base + u".ini"_s;
}

void TfrxReport::SetPreview(TfrxCustomPreview* Value)
{
    if (FPreview && !FPreviewObject)
        FPreview = nullptr;
    FPreview = Value;
    FPreviewObject = Value ? Value->AsObject() : nullptr;
    if (Value)
        Value->Init(this, CurrentPreviewPages());
}

void TfrxReport::AddPage(qint32 SourceIndex)
{
    AddPage(SourceIndex, Pages.value(0));
}

// Has an effect only while PrepareReport runs and Terminated is not set. In the counting pass of a
// double-pass report nothing is stored; FPassCount goes up and the preview is told the zero-based
// page number.
void TfrxReport::AddPage(qint32 SourceIndex, const TfrxReportPage& Settings)
{
    if (Terminated || !FPreparing)
        return;
    if (!FFinalPass) {
        ++FPassCount;
        if (FPreview && FPreviewObject)
            FPreview->InternalOnProgress(ptRunning, FPassCount - 1);
        return;
    }
    FPreviewPages->AddPage(Settings, SourceIndex);
    if (FPreview && FPreviewObject)
        FPreview->InternalOnProgress(ptRunning, FPreviewPages->Count() - 1);
}

void TfrxReport::AddPage(const TfrxReportPage& Settings, const QPicture& DisplayList)
{
    if (Terminated || !FPreparing)
        return;
    if (!FFinalPass) {
        // In the counting pass the picture is not needed, so the other overload just counts the
        // page.
        AddPage(-1, Settings);
        return;
    }
    FPreviewPages->AddPage(Settings, DisplayList);
    if (FPreview && FPreviewObject)
        FPreview->InternalOnProgress(ptRunning, FPreviewPages->Count() - 1);
}

void TfrxReport::AddOutline(const QString& Text, int Level, int Top)
{
    if (FPreparing && FFinalPass && !Terminated)
        FPreviewPages->AddOutline(Text, Level, Top);
}

// A call made while preparation is already running returns false at once. Without ClearLastReport
// new pages are added after the old ones, and the result is true if any pages exist, old ones
// included.
bool TfrxReport::PrepareReport(bool ClearLastReport)
{
    if (FPreparing)
        return false;
    Terminated = false;
    FCurrentPages = nullptr;
    TfrxCustomPreview* preview = FPreviewObject ? FPreview : nullptr;
    if (preview)
        preview->InternalOnProgressStart(ptRunning);
    if (ClearLastReport)
        FPreviewPages->Clear();
    FPreparing = true;
    // Its destructor resets the state on every way out, including an exception from OnPrepare;
    // without it FPreparing would stay set and block later preparing and printing.
    struct TDone
    {
        TfrxReport* Report;
        ~TDone()
        {
            Report->FPreparing = false;
            Report->FFinalPass = true;
            if (Report->FPreview && Report->FPreviewObject)
                Report->FPreview->InternalOnProgressStop(ptRunning);
        }
    } done{this};
    // With DoublePass the handler runs twice: pass 0 counts pages and pass 1 stores them.
    // Otherwise pass 1 runs alone. Setting Terminated in the first pass skips the second.
    for (int pass = DoublePass ? 0 : 1; pass < 2 && !Terminated; ++pass) {
        FFinalPass = pass == 1;
        FPassCount = 0;
        if (OnPrepare)
            OnPrepare(*this);
    }
    return !Terminated && FPreviewPages->Count() > 0;
}

namespace {

TfrxPreviewForm* MakePreviewForm(TfrxReport* Report)
{
    auto* form = new TfrxPreviewForm(nullptr);
    form->Preview()->SetReport(Report);
    Report->SetPreview(form->Preview());
    form->Init();
    return form;
}

} // namespace

// An attached preview is simply given the pages again. Otherwise a new form is made: a modal one
// is deleted here after it closes, while a modeless one frees itself on close.
void TfrxReport::ShowPreparedReport()
{
    if (FPreview && FPreviewObject) {
        FPreview->Init(this, CurrentPreviewPages());
        return;
    }
    TfrxPreviewForm* form = MakePreviewForm(this);
    FPreviewForm = form;
    if (OnPreview)
        OnPreview(this);
    if (PreviewOptions.Modal) {
        form->ShowModal();
        delete form;
        return;
    }
    FPreviewForm = form;
    form->SetFreeOnClose(true);
    form->show();
}

void TfrxReport::ShowReport(bool ClearLastReport)
{
    if (FPreview && FPreviewObject) {
        PrepareReport(ClearLastReport);
        return;
    }
    TfrxPreviewForm* form = MakePreviewForm(this);
    FPreviewForm = form;
    if (OnPreview)
        OnPreview(this);
    if (PreviewOptions.Modal) {
        // pages arrive while the window shows, so the user may cancel
        QTimer::singleShot(0, form, [this, ClearLastReport] { PrepareReport(ClearLastReport); });
        // The queued preparation starts once this call runs its event loop. Having the form as its
        // context cancels it if the form is destroyed first.
        form->ShowModal();
        delete form;
        return;
    }
    FPreviewForm = form;
    form->SetFreeOnClose(true);
    form->show();
    PrepareReport(ClearLastReport);
}

// Returns false when there is nothing to print, preparation is running or the user cancels the
// dialog; printing failures are thrown as exceptions.
bool TfrxReport::Print()
{
    TfrxCustomPreviewPages* pages = CurrentPreviewPages();
    if (FPreparing || pages->Count() == 0)
        return false;
    if (PrintOptions.ShowDialog) {
        TfrxPrintDialog dialog(nullptr);
        dialog.AReport = this;
        dialog.ADuplexMode = PrintOptions.Duplex;
        if (dialog.ShowModal() != mrOk)
            return false;
        PrintOptions.Duplex = dialog.ADuplexMode;
    }
    TfrxPrinter* current = frxPrinters().Printer();
    const QString target = PrintOptions.PrnOutFileName;
    // Without a real printer, printing into a file still works.
    if (current->IsStandIn && target.isEmpty())
        throw Exception(LoadResString(u"There is no printer to print on"_s));
    QPrinter printer(QPrinter::HighResolution);
    if (!current->IsStandIn)
        printer.setPrinterName(current->Name);
    printer.setPageLayout(ApplicationPrinter().pageLayout());
    // A job into a file is written beside it and renamed over it at the end,
    // so a failed or stopped print leaves no half-written file.
    QString partial;
    if (!target.isEmpty()) {
        // The temporary file lies in the target's folder so that the final rename stays on one
        // volume. Automatic removal is off because the file must outlive this object; it is closed
        // so the printer can open it by name.
        QTemporaryFile temp(QFileInfo(target).absolutePath() + u"/.print-XXXXXX"_s);
        temp.setAutoRemove(false);
        if (!temp.open())
            throw Exception(FormatText(LoadResString(u"Cannot create file \"%s\". %s"_s), {target, temp.errorString()}));
        partial = temp.fileName();
        temp.close();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(partial);
    }
    TfrxCustomPreview* preview = FPreviewObject ? FPreview : nullptr;
    if (preview)
        preview->Lock();
    try {
        PrintTo(printer);
    } catch (...) {
        if (!partial.isEmpty())
            QFile::remove(partial);
        // Tested again because PrintTo processes events between sheets, during which the preview
        // may have gone.
        if (preview && FPreviewObject)
            preview->Unlock();
        throw;
    }
    if (preview && FPreviewObject)
        preview->Unlock();
    if (!partial.isEmpty()) {
        // QFile::rename does not replace an existing file, so the old target has to be removed
        // first.
        QFile::remove(target);
        if (!QFile::rename(partial, target)) {
            QFile::remove(partial);
            throw Exception(FormatText(LoadResString(u"Cannot create file \"%s\"."_s), {target}));
        }
    }
    return true;
}

void TfrxReport::PrintTo(QPrinter& Printer)
{
    const TfrxCustomPreviewPages* pages = CurrentPreviewPages();
    const QList<int> sequence = PrintSequence(pages->Count(), PrintOptions);
    if (sequence.isEmpty())
        return;
    std::vector<QSizeF> sizes;
    sizes.reserve(size_t(pages->Count()));
    for (int i = 0; i < pages->Count(); ++i)
        sizes.emplace_back(pages->Page(i)->PaperWidth, pages->Page(i)->PaperHeight);
    // The sheet defaults to the printer's full paper. A chosen PrintOnSheet replaces it only if Qt
    // recognises its number.
    QSizeF sheet = Printer.pageLayout().fullRect(QPageLayout::Millimeter).size();
    if (PrintOptions.PrintOnSheet != DMPAPER_USER) {
        const QPageSize size(QPageSize::id(PrintOptions.PrintOnSheet));
        if (size.isValid())
            sheet = size.size(QPageSize::Millimeter);
    }
    const std::vector<TfrxSheet> sheets = LayOutSheets(sizes, sequence, PrintOptions.PrintMode, sheet);
    switch (PrintOptions.Duplex) {
    case dmVertical: Printer.setDuplex(QPrinter::DuplexLongSide); break;
    case dmHorizontal: Printer.setDuplex(QPrinter::DuplexShortSide); break;
    case dmSimplex: Printer.setDuplex(QPrinter::DuplexNone); break;
    // Keeps whatever duplex setting the printer already has.
    case dmNone: break;
    }
    Printer.setCopyCount(1);   // copies are in the page run
    // Puts the origin at the paper's corner rather than at the margins, as the placements are
    // measured from there.
    Printer.setFullPage(true);
    QPainter painter;
    for (size_t s = 0; s < sheets.size(); ++s) {
        const TfrxSheet& sh = sheets[s];
        // The paper is described upright and turned by its orientation: a 297 x 210 sheet becomes
        // 210 x 297 in landscape.
        const QSizeF portrait(std::min(sh.Size.width(), sh.Size.height()), std::max(sh.Size.width(), sh.Size.height()));
        const QPageLayout layout(QPageSize(portrait, QPageSize::Millimeter),
                                 sh.Orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                 QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        // Starting the painter opens the first page, so newPage is called only from the second
        // sheet on. The layout is set before either step so that it applies to the page being
        // opened.
        if (s == 0) {
            Printer.setPageLayout(layout);
            if (!painter.begin(&Printer))
                throw Exception(LoadResString(u"Printing failed"_s));
        } else {
            Printer.setPageLayout(layout);
            if (!Printer.newPage())
                throw Exception(LoadResString(u"Printing failed"_s));
        }
        const double dotsPerMM = Printer.resolution() / 25.4;
        for (const TfrxSheetPlacement& place : sh.Placements) {
            const QRectF target(place.Target.topLeft() * dotsPerMM, place.Target.size() * dotsPerMM);
            // Printer dots per page pixel: the enlargement from source to target, times dots per
            // millimetre, divided by pixels per millimetre.
            const double scale = place.Target.width() / place.Source.width() * dotsPerMM / frxPixelsPerMM;
            painter.save();
            painter.setClipRect(target);
            // The offset moves the page so that the source's corner falls on the target's corner.
            // For a split part starting at 210 mm, the page is shifted left by 210 mm and the clip
            // hides the rest.
            pages->DrawPage(place.Page, painter, scale,
                            target.topLeft() - place.Source.topLeft() * frxPixelsPerMM * scale);
            painter.restore();
        }
        // Keeps the windows responding during a long job; event handlers can therefore run between
        // sheets.
        QCoreApplication::processEvents();
    }
    painter.end();
}
