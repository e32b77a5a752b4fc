#pragma once
// The report engine behind the preview and print dialogs: report pages with
// paper and margins in mm, the printers of the system with their papers, the
// prepared pages, preparation with progress and cancel, and printing through
// QPainter on a QPrinter with page selection, copies, order and the print
// modes (scale, split, join). A report's pages are produced by its
// OnPrepare handler; each prepared page is drawn again from its source
// (OnDrawPage) or from a display list of its own, so a page off screen costs
// a few bytes whatever it shows. Main thread.

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QPicture>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QPainter;
class QPrinterInfo;
class TfrxCustomPreview;
class TfrxReport;

enum TPrinterOrientation { poPortrait, poLandscape };
enum TfrxZoomMode { zmDefault, zmWholePage, zmPageWidth, zmManyPages };
enum TfrxPrintMode { pmDefault, pmSplit, pmJoin, pmScale };
enum TfrxPrintPages { ppAll, ppOdd, ppEven };
enum TfrxDuplexMode { dmNone, dmVertical, dmHorizontal, dmSimplex };
enum TfrxProgressType { ptRunning, ptExporting, ptPrinting };
enum TfrxMouseIntEvents { meClick, meDbClick, meMouseMove, meMouseUp };

enum TfrxPreviewButton {
    pbPrint = 0x1, pbLoad = 0x2, pbSave = 0x4, pbExport = 0x8, pbZoom = 0x10, pbFind = 0x20, pbOutline = 0x40,
    pbPageSetup = 0x80, pbTools = 0x100, pbEdit = 0x200, pbNavigator = 0x400, pbExportQuick = 0x800,
    pbNoClose = 0x1000, pbNoFullScreen = 0x2000, pbNoEmail = 0x4000,
};
using TfrxPreviewButtons = int;

constexpr int DMPAPER_USER = 256;
constexpr int DMPAPER_A4 = 9;
// Report pixels (96 per inch) per millimetre.
constexpr double frxPixelsPerMM = 3.77953;

// A page of the report's design or a prepared page: lengths in mm, width and
// height as oriented. The engine's defaults: A4 portrait, 10 mm margins.
class TfrxReportPage
{
public:
    TPrinterOrientation Orientation = poPortrait;
    double PaperWidth = 210;
    double PaperHeight = 297;
    int PaperSize = DMPAPER_A4;
    double LeftMargin = 10;
    double RightMargin = 10;
    double TopMargin = 10;
    double BottomMargin = 10;
    int Bin = 0;   // the paper source, a QPrinter::PaperSource

    // The page in report pixels at zoom 1.
    QSize PixelSize() const;
    // The page's contents follow its new size; ours are drawn from their
    // source at each paint, so there is nothing to move.
    void AlignChildren() {}
    void AssignPageSettings(const TfrxReportPage& Source) { *this = Source; }
    bool operator==(const TfrxReportPage&) const = default;
};

struct TfrxPaper
{
    QString Name;
    int Code = DMPAPER_USER;   // 256 for "Custom" and for a paper without a code
    double Width = 0;          // portrait, mm
    double Height = 0;
};

// One printer (or, without any queue, the stand-in with Qt's standard sizes).
class TfrxPrinter
{
public:
    QString Name;
    QString Port;
    QList<TfrxPaper> Papers;   // "Custom" (256) first
    bool SupportsDuplex = false;
    QPrinter::DuplexMode Duplex = QPrinter::DuplexNone;
    bool IsStandIn = false;

    // The position of Code in Papers; -1 when the printer lacks it (256 is 0).
    int PaperIndex(int Code) const;
    // The code of a listed name; 256 for a name not in the list.
    int PaperNameToNumber(const QString& Name) const;
    QStringList PaperNames() const;
    // Sets the size the engine reads back: a listed paper gets its own
    // dimensions for the orientation; the user-defined size (and a code the
    // printer lacks) takes Width and Height as given.
    void SetViewParams(int PaperSize, double Width, double Height, TPrinterOrientation Orientation);
    double PaperWidth() const { return FPaperWidth; }
    double PaperHeight() const { return FPaperHeight; }
    // The printer's own properties dialog (page set-up on this printer); the
    // duplex it shows is read back into Duplex. False when cancelled.
    bool PropertiesDlg(QWidget* Parent = nullptr);

private:
    double FPaperWidth = 0;
    double FPaperHeight = 0;
};

// The system's printers (QPrinterInfo); the current one is the application's.
class TfrxPrinters
{
public:
    void Refresh();
    int Count() const { return int(FPrinters.size()); }
    QStringList Printers() const;
    int PrinterIndex() const { return FIndex; }
    // An index outside the list makes the first printer current.
    void SetPrinterIndex(int Value);
    // The current printer; the stand-in with the standard sizes when the list is empty.
    TfrxPrinter* Printer();
    TfrxPrinter* Item(int Index) { return &FPrinters[Index]; }

private:
    QList<TfrxPrinter> FPrinters;
    TfrxPrinter FStandIn;
    int FIndex = -1;
    bool FLoaded = false;
};

TfrxPrinters& frxPrinters();
// The application-wide current printer: the printer set-up writes it, printing reads it.
QPrinter& ApplicationPrinter();
// The papers Qt knows without a queue, "Custom" first.
QList<TfrxPaper> StandardPapers();
// A paper from a page size, its code by QPageSize::windowsId (256 without one).
TfrxPaper PaperFromPageSize(const class QPageSize& Size);

struct TfrxOutlineItem
{
    QString Text;
    int Page = 0;   // 0-based
    int Top = 0;
    int Level = 0;
};

// The prepared pages of one report. A page is two numbers (its settings in a
// shared table and its source index); display lists are kept only for the
// pages given one.
class TfrxCustomPreviewPages
{
public:
    explicit TfrxCustomPreviewPages(TfrxReport* Report) : FReport(Report) {}
    TfrxReport* Report() const { return FReport; }
    int Count() const { return int(FPages.size()); }
    // The page object of page Index (0-based); nullptr outside.
    const TfrxReportPage* Page(int Index) const;
    QSize PageSize(int Index) const;
    void DrawPage(int Index, QPainter& Painter, double Scale, QPointF Offset) const;
    // Hyperlinks and drill-down are not part of our reports: nothing is over.
    bool ObjectOver(int Index, QPoint Point, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, double Scale,
                    QPoint Offset, TfrxMouseIntEvents Event, Qt::CursorShape& Cursor) const;
    void AddPage(const TfrxReportPage& Settings, qint32 SourceIndex);
    void AddPage(const TfrxReportPage& Settings, const QPicture& DisplayList);
    void AddEmptyPage(int Index);
    void DeletePage(int Index);
    void ModifyPage(int Index, const TfrxReportPage& Settings);
    void Clear();
    int CurPreviewPage = 1;
    const std::vector<TfrxOutlineItem>& Outline() const { return FOutline; }
    void AddOutline(const QString& Text, int Level, int Top);
    // Bytes the page entries take, settings table and display lists aside.
    static constexpr size_t BytesPerPage() { return sizeof(qint32) * 2; }

private:
    qint32 SettingsIndex(const TfrxReportPage& Settings);
    struct TPageEntry
    {
        qint32 Settings;
        qint32 Source;   // -1: an empty page, -2: a display list of its own
    };
    TfrxReport* FReport;
    std::vector<TPageEntry> FPages;
    std::vector<TfrxReportPage> FSettings;
    std::unordered_map<int, QPicture> FDisplayLists;   // by page index
    std::vector<TfrxOutlineItem> FOutline;
};

struct TfrxPreviewOptions
{
    TfrxPreviewButtons Buttons = pbPrint | pbZoom | pbPageSetup | pbNavigator | pbOutline;
    bool Modal = true;
    bool Maximized = false;
    bool MDIChild = false;
    double Zoom = 1;
    TfrxZoomMode ZoomMode = zmDefault;
    bool OutlineVisible = false;
    int OutlineWidth = 120;
    bool OutlineExpand = true;
    bool ThumbnailVisible = false;
    bool RTLPreview = false;
};

struct TfrxPrintOptions
{
    int Copies = 1;
    bool Collate = true;
    QString PageNumbers;
    TfrxPrintPages PrintPages = ppAll;
    bool Reverse = false;
    TfrxPrintMode PrintMode = pmDefault;
    int PrintOnSheet = DMPAPER_USER;
    TfrxDuplexMode Duplex = dmNone;
    bool ShowDialog = true;
    QString PrnOutFileName;
};

// Pages named by a text such as "1,3,5-12" (1-based, blanks allowed around the
// parts), in the order given, those beyond PageCount left out. False for a
// text outside that form; the empty text is every page.
bool ParsePageNumbers(const QString& Text, int PageCount, QList<int>& Pages);
// The 0-based pages a print puts out, in order: the chosen pages, odd or even
// ones, reversed, then the copies (collated: the whole run again).
QList<int> PrintSequence(int PageCount, const TfrxPrintOptions& Options);

// One sheet of a print: the pages on it and where (in mm on the sheet).
struct TfrxSheetPlacement
{
    int Page = 0;
    QRectF Target;   // mm on the sheet
    QRectF Source;   // mm of the page shown there
};
struct TfrxSheet
{
    QSizeF Size;   // mm as oriented
    TPrinterOrientation Orientation = poPortrait;
    std::vector<TfrxSheetPlacement> Placements;
};
// The sheets of a print mode for pages of the given sizes (mm) on Sheet
// (mm; ignored for pmDefault, where each page takes a sheet of its own size).
std::vector<TfrxSheet> LayOutSheets(const std::vector<QSizeF>& PageSizes, const QList<int>& Sequence,
                                    TfrxPrintMode Mode, QSizeF Sheet);

class TfrxReport : public QObject
{
    Q_OBJECT

public:
    explicit TfrxReport(QObject* parent = nullptr);
    ~TfrxReport() override;

    QString Name;
    QString FileName;
    TfrxPreviewOptions PreviewOptions;
    TfrxPrintOptions PrintOptions;
    // The design pages; the first is the page new pages take their settings from.
    QList<TfrxReportPage> Pages{TfrxReportPage()};
    // The settings store the dialogs read (the designer's unit); empty: the
    // program's ini file, its path with the extension replaced by ".ini".
    QString IniFile;
    QString IniFileName() const;
    // Two passes: a first one counts the pages, the final one keeps them.
    bool DoublePass = false;

    // Produces the pages: calls AddPage (and AddOutline) and looks at
    // Terminated between pages.
    std::function<void(TfrxReport&)> OnPrepare;
    // Draws the page with this source index in report pixels of Page.
    std::function<void(qint32 SourceIndex, QPainter& Painter, const TfrxReportPage& Page)> OnDrawPage;
    std::function<void(QObject* Sender)> OnPreview;
    std::function<void(QObject* Sender)> OnClosePreview;

    TfrxCustomPreviewPages* PreviewPages() const { return FPreviewPages.get(); }
    // Tabs may point the report at other prepared pages; nullptr gives its own back.
    void SetPreviewPages(TfrxCustomPreviewPages* Value) { FCurrentPages = Value; }
    TfrxCustomPreviewPages* CurrentPreviewPages() const { return FCurrentPages ? FCurrentPages : FPreviewPages.get(); }
    TfrxCustomPreview* Preview() const { return FPreview; }
    // Making a preview the report's calls its Init.
    void SetPreview(TfrxCustomPreview* Value);

    bool Terminated = false;
    bool FinalPass() const { return FFinalPass; }
    bool Preparing() const { return FPreparing; }
    // Pages made so far in the running pass (the first pass keeps none).
    int PassPageCount() const { return FFinalPass ? FPreviewPages->Count() : FPassCount; }
    QStringList DrillState;

    // Within OnPrepare: a page from design page 0 (or Settings), drawn from its source.
    void AddPage(qint32 SourceIndex);
    void AddPage(qint32 SourceIndex, const TfrxReportPage& Settings);
    void AddPage(const TfrxReportPage& Settings, const QPicture& DisplayList);
    // An outline entry at the page being prepared.
    void AddOutline(const QString& Text, int Level = 0, int Top = 0);

    // Runs OnPrepare; false when cancelled or nothing was made.
    bool PrepareReport(bool ClearLastReport = true);
    // Shows the prepared pages in the preview, or in a preview window when the
    // report has none.
    void ShowPreparedReport();
    void ShowReport(bool ClearLastReport = true);
    // With the print dialog when PrintOptions ask for it; false when
    // cancelled or nothing printed.
    bool Print();
    // Prints the prepared pages into Printer as PrintOptions say (no dialog).
    void PrintTo(QPrinter& Printer);

    // The window a modeless preview lives in, while it does.
    QWidget* PreviewForm() const { return FPreviewForm; }

private:
    friend class TfrxPreviewForm;
    std::unique_ptr<TfrxCustomPreviewPages> FPreviewPages;
    TfrxCustomPreviewPages* FCurrentPages = nullptr;
    QPointer<QObject> FPreviewObject;
    TfrxCustomPreview* FPreview = nullptr;
    QPointer<QWidget> FPreviewForm;
    bool FFinalPass = true;
    bool FPreparing = false;
    int FPassCount = 0;
};

// What the engine needs of a preview: initialise, lock, progress, release.
class TfrxCustomPreview
{
public:
    virtual ~TfrxCustomPreview() = default;
    virtual bool Init(TfrxReport* Report, TfrxCustomPreviewPages* PreviewPages) = 0;
    virtual void UnInit(TfrxCustomPreviewPages* PreviewPages) = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual void RefreshReport() = 0;
    virtual void InternalOnProgressStart(TfrxProgressType ProgressType) = 0;
    virtual void InternalOnProgress(TfrxProgressType ProgressType, int Progress) = 0;
    virtual void InternalOnProgressStop(TfrxProgressType ProgressType) = 0;
    virtual QObject* AsObject() = 0;
};
