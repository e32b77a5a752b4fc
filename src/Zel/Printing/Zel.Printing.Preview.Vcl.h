/*
 * Shows the prepared pages of one or more reports in a single control. The form reaches the report
 * through its TfrxPreview, and the preview holds two workspaces of one class, one for the full
 * pages and one for the thumbnails. Each workspace keeps its own zoom, page number and page
 * pointer beside those of the preview, so a change has to reach both levels to stay consistent.
 * TfrxPreviewTabs keeps a record per tab with the page, scroll position and zoom that go with it.
 * Several setters only store a value; laying out and repainting are separate calls.
 */
#pragma once
// The report preview: the page workspace (pages in centred rows, painted
// from the prepared pages at a zoom), the preview control with its
// thumbnail strip, outline, report tabs and message panel, and the preview
// window with its command bar and status bar. The report engine drives the
// control through TfrxCustomPreview while it prepares, prints or is
// released. Painting visits at most 401 pages around the one at the top of
// the view, so its cost does not grow with the report. Main thread.

#include "Zel.Printing.PageList.h"
#include "Zel.Printing.Report.Vcl.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;
class TImageList;
class TZelButton;
class TZelComboBox;
class TZelStatusBar;
class TfrxPreview;
class TfrxPreviewForm;

// The tool is a plain setting of the preview: SetTool stores it without touching the workspaces,
// and ptHand is the starting value.
enum TfrxPreviewTool { ptHand, ptZoom };

// One class serves both the main view and the thumbnail strip, told apart by the flag given to the
// constructor, which has no setter. Being a scroll area, it paints and takes the mouse on its
// viewport, so event positions are viewport coordinates and need the scroll offset added to become
// positions among the pages.
class TfrxPreviewWorkspace : public QAbstractScrollArea
{
    Q_OBJECT

public:
    TfrxPreviewWorkspace(TfrxPreview* Preview, bool IsThumbnail, QWidget* parent);

    QColor ActiveFrameColor{255, 199, 60};
    QColor BackColor{128, 128, 128};
    QColor FrameColor{96, 96, 96};
    bool IsThumbnail() const { return FIsThumbnail; }
    bool Locked() const { return FLocked; }
    void SetLocked(bool Value);
    int PageNo() const { return FPageNo; }
    // Stores the current page, redraws the frames and, unless DisableUpdate
    // is set, scrolls its top 10 pixels below the view's top.
    void SetPageNo(int Value);
    TfrxCustomPreviewPages* PreviewPages() const { return FPreviewPages; }
    // Swaps the pointer only. The page list keeps the sizes entered for the earlier pages until
    // ClearPageList and AddPage have been run again for the new ones.
    void SetPreviewPages(TfrxCustomPreviewPages* Value) { FPreviewPages = Value; }
    double Zoom() const { return FZoom; }
    // Stores the factor without resizing anything already in the page list; see AddPage for the
    // order this calls for.
    void SetZoom(double Value) { FZoom = Value; }
    bool RTLLanguage() const { return FRTLLanguage; }
    void SetRTLLanguage(bool Value) { FRTLLanguage = Value; }
    // While this is set, SetPageNo changes the current page without moving the view, which suits a
    // caller that is scrolling by itself and must not be pulled back to the top of a page.
    bool DisableUpdate = false;
    std::function<void()> OnDblClick;

    // The zoom in force at the moment of the call goes to the list with the size. SetZoom
    // therefore has to come before the pages are added, and a later change of zoom means clearing
    // the list and adding them again. With a zoom of 0.5, a page of 800 by 1000 is handed over
    // with 0.5 even if the zoom becomes 1 afterwards.
    void AddPage(int Width, int Height) { FPageList.AddPage(Width, Height, FZoom); }
    void CalcPageBounds(int ClientWidth);
    void ClearPageList() { FPageList.Clear(); }
    const TfrxPageList& PageList() const { return FPageList; }
    void UpdateScrollRanges();
    void SetPosition(int PageNo, int Top);
    int GetTopPosition() const;
    QPoint Offset() const;
    void SetOffset(QPoint Value);
    void ScrollBy(int Dx, int Dy);
    // The width the preview lays this workspace out in.
    int LayoutWidth() const;
    // Pages the last paint looked at; a measure for the benchmark.
    int LastPaintVisits() const { return FLastPaintVisits; }
    // Only the frames changed: the next paint leaves the pages alone.
    void RepaintFrames();

protected:
    // The event belongs to the viewport, so a painter has to be opened on viewport() and not on
    // the scroll area itself.
    void paintEvent(QPaintEvent* event) override;
    // Qt calls this when a scroll bar value changes, whether the user or the code moved it, so
    // anything that must follow the scroll position can hang on this one place.
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int PageAt(QPoint Point) const;
    void ScrollToPage();

    TfrxPreview* FPreview;
    bool FIsThumbnail;
    TfrxPageList FPageList;
    // A plain pointer that does not turn null by itself when the pages are destroyed. It has to be
    // replaced or cleared before they go, or the next paint would read freed memory.
    TfrxCustomPreviewPages* FPreviewPages = nullptr;
    double FZoom = 1;
    int FPageNo = 1;
    bool FLocked = false;
    bool FDown = false;
    bool FRTLLanguage = false;
    QPoint FLastPoint;
    qint64 FTimeOffset = 0;
    int FLastPaintVisits = 0;
};

// What one tab remembers: the place and zoom of its view, and the report and pages it shows.
// Report is a QPointer and reads as null once the report is deleted, while PreviewPages is a plain
// pointer and keeps its old value, so a null Report says nothing about PreviewPages.
struct TfrxPreviewTabItem
{
    QString Name;
    int Top = 0;
    int Left = 0;
    int PageNo = 1;
    int ThumbTop = 0;
    QPointer<TfrxReport> Report;
    TfrxCustomPreviewPages* PreviewPages = nullptr;
    double Zoom = 1;
    TfrxZoomMode ZoomMode = zmDefault;
    int OutlineItem = 0;
    bool FreeObjects = false;
};

class TfrxPreviewTabs
{
public:
    explicit TfrxPreviewTabs(TfrxPreview* Preview) : FPreview(Preview) {}
    int Count() const { return int(FItems.size()); }
    // The index is not checked and must lie between 0 and Count() - 1. The reference points into a
    // vector, so it must not be kept across a call that adds or deletes tabs.
    TfrxPreviewTabItem& Items(int Index) { return FItems[size_t(Index)]; }
    int CurTab() const { return FCurTab; }
    // Records the index and nothing more. The preview keeps showing what it showed, so this alone
    // is not a way to switch tabs.
    void SetCurTab(int Value) { FCurTab = Value; }
    void AddTab(TfrxReport* Report, const QString& TabName, bool FreeObjects);
    void DeleteTab(int Index);
    void ClearItems();
    void SetCurrentTab(int Index);

private:
    TfrxPreview* FPreview;
    std::vector<TfrxPreviewTabItem> FItems;
    int FCurTab = 0;
};

// QWidget has to stay the first base, because Qt's meta-object compiler requires the
// QObject-derived class to lead the list. The second base is the interface through which the
// engine reaches the control.
class TfrxPreview : public QWidget, public TfrxCustomPreview
{
    Q_OBJECT

public:
    explicit TfrxPreview(QWidget* parent = nullptr);
    ~TfrxPreview() override;

    // --- what the engine calls
    bool Init(TfrxReport* Report, TfrxCustomPreviewPages* PreviewPages) override;
    void UnInit(TfrxCustomPreviewPages* PreviewPages) override;
    void Lock() override;
    void Unlock() override;
    void RefreshReport() override;
    void InternalOnProgressStart(TfrxProgressType ProgressType) override;
    void InternalOnProgress(TfrxProgressType ProgressType, int Progress) override;
    void InternalOnProgressStop(TfrxProgressType ProgressType) override;
    // Gives a caller that holds only the engine's interface pointer the QObject behind it, for
    // example to watch its lifetime or connect to it.
    QObject* AsObject() override { return this; }

    TfrxReport* Report() const { return FReport; }
    // Only the pointer changes here; the pages shown are held separately in FPreviewPages and stay
    // as they are.
    void SetReport(TfrxReport* Value) { FReport = Value; }
    TfrxCustomPreviewPages* PreviewPages() const { return FPreviewPages; }
    TfrxPreviewForm* PreviewForm() const { return FPreviewForm; }
    void SetPreviewForm(TfrxPreviewForm* Value) { FPreviewForm = Value; }

    // Gives 0 while no pages are attached, so callers can ask at any time without testing
    // PreviewPages() first.
    int PageCount() const { return FPreviewPages ? FPreviewPages->Count() : 0; }
    int PageNo() const { return FPageNo; }
    void SetPageNo(int Value);
    double Zoom() const { return FZoom; }
    void SetZoom(double Value);
    TfrxZoomMode ZoomMode() const { return FZoomMode; }
    void SetZoomMode(TfrxZoomMode Value);
    TfrxPreviewTool Tool() const { return FTool; }
    void SetTool(TfrxPreviewTool Value) { FTool = Value; }
    bool Locked() const { return FLocked; }
    bool Running() const { return FRunning; }
    bool Refreshing() const { return FRefreshing; }
    bool OutlineVisible() const;
    void SetOutlineVisible(bool Value);
    int OutlineWidth() const { return FOutlineWidth; }
    void SetOutlineWidth(int Value);
    bool ThumbnailVisible() const;
    void SetThumbnailVisible(bool Value);
    bool EachReportInTab() const { return FEachReportInTab; }
    // Sets the flag alone; tabs that already exist are neither split nor merged by it.
    void SetEachReportInTab(bool Value) { FEachReportInTab = Value; }
    QTreeWidget* OutlineTree() const { return FOutline; }
    QSplitter* Splitter() const { return FSplitter; }
    TfrxPreviewWorkspace* Thumbnail() const { return FThumbnail; }
    TfrxPreviewWorkspace* Workspace() const { return FWorkspace; }
    QTabBar* Tabs() const { return FTabs; }
    QWidget* MessagePanel() const;
    QString MessageText() const;
    // These callbacks are empty until somebody assigns them, and calling an empty std::function
    // throws, so each needs a test before the call.
    std::function<void(QObject* Sender, int PageNo)> OnPageChanged;
    std::function<void()> OnDblClick;
    std::function<void()> OnClick;
    std::function<void(QMouseEvent*)> OnMouseDown;

    // The four moves hand their number to SetPageNo unchecked. Prior on page 1 asks for page 0,
    // Next on the last of 5 pages asks for 6, and Last without any pages asks for 0.
    void First() { SetPageNo(1); }
    void Next() { SetPageNo(FPageNo + 1); }
    void Prior() { SetPageNo(FPageNo - 1); }
    void Last() { SetPageNo(PageCount()); }
    void Print();
    void PageSetupDlg();
    void Cancel();
    void Clear();
    void AddPage();
    void DeletePage();
    void SetPosition(int PageNo, int Top);
    int GetTopPosition() const;
    void ShowMessage(const QString& Text);
    void HideMessage();
    void MouseWheelScroll(int Delta, bool Horizontal, bool Zoom);
    void UpdatePages();
    void UpdateOutline();

    // --- tabs
    void AddPreviewTab(TfrxReport* Report, const QString& TabName, const QString& TabCaption, bool FreeObjects);
    void AddPreviewTabOrSwitch(TfrxReport* Report, const QString& TabName, const QString& TabCaption,
                               bool FreeObjects);
    bool HasTab(TfrxReport* Report);
    bool HasTab(const QString& TabName);
    void SwitchToTab(TfrxReport* Report);
    void SwitchToTab(const QString& TabName);
    void RemoveTab(int TabIndex);
    void ClearAllTabs();
    TfrxPreviewTabs& TabItems() { return FTabItems; }
    // Where the close mark of tab Index sits in the tab row.
    QRect TabCloseMark(int Index) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Sees only the events of objects on which the preview was installed as a filter, and
    // returning true keeps the event from the watched object.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The tab list and the workspace can reach the private members below, so a change to these has
    // to be checked against both classes as well as this one.
    friend class TfrxPreviewTabs;
    friend class TfrxPreviewWorkspace;
    void FirePageChanged();
    void UpdateScrollRanges();
    void LayOut();
    void PointAt(TfrxReport* Report, TfrxCustomPreviewPages* Pages);
    void SetCurrentPageFromWorkspace(int PageNo);
    void TabChanged(int Index);
    QString TabNameOf(TfrxReport* Report) const;

    TfrxCustomPreviewPages* FPreviewPages = nullptr;
    // Held as a QPointer so that deleting the report leaves a null here and not a dangling
    // address. Report() can thus turn null between two calls.
    QPointer<TfrxReport> FReport;
    // Stays null when the control is used without the preview window, since the constructor takes
    // only a parent. Code that goes through it has to allow for that.
    TfrxPreviewForm* FPreviewForm = nullptr;
    bool FAllowF3 = false;
    TZelButton* FCancelButton = nullptr;
    bool FLocked = false;
    QLabel* FMessageLabel = nullptr;
    QFrame* FMessagePanel = nullptr;
    QTreeWidget* FOutline = nullptr;
    int FPageNo = 1;
    bool FRefreshing = false;
    bool FRunning = false;
    QSplitter* FSplitter = nullptr;
    QStackedWidget* FLeftStrip = nullptr;
    TfrxPreviewWorkspace* FThumbnail = nullptr;
    quint32 FTick = 50;
    QElapsedTimer FTickTimer;
    TfrxPreviewTool FTool = ptHand;
    TfrxPreviewWorkspace* FWorkspace = nullptr;
    double FZoom = 1;
    TfrxZoomMode FZoomMode = zmDefault;
    QTabBar* FTabs = nullptr;
    bool FInitialized = false;
    bool FCalledFromPreview = false;
    TfrxPreviewTabs FTabItems;
    bool FEachReportInTab = false;
    int FOutlineWidth = 120;
    bool FOutlineShown = false;
    bool FThumbnailShown = false;
    bool FSwitching = false;
};

class TfrxPreviewForm : public TViewForm
{
    Q_OBJECT

public:
    explicit TfrxPreviewForm(QWidget* parent = nullptr);
    // Declared here and defined where TImageList is a complete type: the unique_ptr member cannot
    // destroy a class that is only forward declared.
    ~TfrxPreviewForm() override;

    void Init();
    void SetMessageText(const QString& Text, bool IsHint);
    void SwitchFullScreen();
    bool FullScreen() const { return FFullScreen; }
    bool FreeOnClose() const { return FFreeOnClose; }
    void SetFreeOnClose(bool Value) { FFreeOnClose = Value; }
    TfrxPreview* Preview() const { return FPreview; }
    // Goes through the preview without a test, so FPreview must have been created first. The
    // result can still be null when the preview has no report.
    TfrxReport* Report() const { return FPreview->Report(); }
    TZelStatusBar* StatusBar() const { return FStatusBar; }
    TZelComboBox* ZoomComboBox() const { return FZoomComboBox; }
    // The commands in the order of the bar's buttons' creation.
    QList<QAction*> Commands() const;
    TZelButton* CloseButton() const { return FCloseButton; }

    // The preview calls back here.
    void UpdateControls();
    void UpdateZoom();
    void SetCloseCaption(const QString& Caption);
    void SetThumbnailDown(bool Value);
    void PageChanged(QObject* Sender, int PageNo);
    // The zoom box's choice, as a selection would apply it.
    void ApplyZoomText(int Index, const QString& Text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ApplicationStateChanged(Qt::ApplicationState State);
    QAction* MakeCommand(const QString& Caption, const QString& Hint, const QString& Image, const QKeySequence& Key,
                         std::function<void()> Effect);
    TZelButton* MakeButton(QWidget* Panel, QAction* Command);
    void CloseCommand();

    TZelStatusBar* FStatusBar = nullptr;
    std::unique_ptr<TImageList> FImageList;
    QAction* FFirstCmd = nullptr;
    QAction* FPrevCmd = nullptr;
    QAction* FNextCmd = nullptr;
    QAction* FLastCmd = nullptr;
    QAction* FPrintCmd = nullptr;
    QAction* FCloseCmd = nullptr;
    QAction* FZoomInCmd = nullptr;
    QAction* FZoomOutCmd = nullptr;
    QAction* FPageSettingsCmd = nullptr;
    QAction* FFullScreenCmd = nullptr;
    QAction* FThumbnailCmd = nullptr;
    QWidget* FTopPanel = nullptr;
    TZelButton* FPrintButton = nullptr;
    TZelButton* FPageSettingsButton = nullptr;
    TZelButton* FFullScreenButton = nullptr;
    TZelButton* FThumbnailButton = nullptr;
    TZelComboBox* FZoomComboBox = nullptr;
    TZelButton* FFirstButton = nullptr;
    TZelButton* FPrevButton = nullptr;
    TZelButton* FNextButton = nullptr;
    TZelButton* FLastButton = nullptr;
    TZelButton* FCloseButton = nullptr;
    TZelButton* FZoomInButton = nullptr;
    TZelButton* FZoomOutButton = nullptr;
    bool FFreeOnClose = false;
    TfrxPreview* FPreview = nullptr;
    Qt::WindowFlags FOldBS;
    Qt::WindowStates FOldState;
    bool FFullScreen = false;
};
