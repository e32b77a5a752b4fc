/*
 * Shows a report's prepared pages in a scrolling page area, with thumbnails or an outline beside
 * it, and keeps several reports open as tabs. TfrxPreview holds the page number, zoom and state
 * flags and passes them to two TfrxPreviewWorkspace areas, which paint and hit-test pages from
 * rectangles in their page lists. UpdatePages rebuilds those lists, so changes of zoom, size or
 * tab lead there. The engine reports a run through InternalOnProgressStart, InternalOnProgress and
 * InternalOnProgressStop, in that order. TfrxPreviewTabs stores the tabs' view states, and
 * FCalledFromPreview marks calls into a report so that a call back into Init does nothing.
 */
#include "Zel.Printing.Preview.Vcl.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Printing.PageSettings.Vcl.h"
#include "Zel.StatusBar.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.Graphics.h"
#include "Zel.UI.ImageTools.Intf.h"
#include "Zel.UI.ImageTools.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The style's width for a scroll bar, whether or not one is showing, so the layout does not shift
// when a bar appears.
int VerticalScrollBarWidth()
{
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// The tab's close mark: a cross of our own on a clear 16 x 16 square.
QIcon CloseMarkIcon()
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
    p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
    // The painter must be finished before the image it draws on is converted.
    p.end();
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

// --- workspace -------------------------------------------------------------------------------

TfrxPreviewWorkspace::TfrxPreviewWorkspace(TfrxPreview* Preview, bool IsThumbnail, QWidget* parent)
    : QAbstractScrollArea(parent), FPreview(Preview), FIsThumbnail(IsThumbnail)
{
    FZoom = IsThumbnail ? 0.1 : 1;
    setFrameShape(QFrame::NoFrame);
    horizontalScrollBar()->setSingleStep(8);
    verticalScrollBar()->setSingleStep(8);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Qt does not clear the viewport before painting, so paintEvent must cover the whole of it
    // itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

void TfrxPreviewWorkspace::SetLocked(bool Value)
{
    FLocked = Value;
    viewport()->update();
}

// The width pages are laid out in: the widget less a scroll bar and 26 pixels. With a width of 800
// and a 17 pixel bar that is 757. UpdatePages takes off the same amount when it fits a page to the
// width, so the two must change together.
int TfrxPreviewWorkspace::LayoutWidth() const
{
    return width() - VerticalScrollBarWidth() - 26;
}

void TfrxPreviewWorkspace::CalcPageBounds(int ClientWidth)
{
    FPageList.CalcBounds(ClientWidth);
}

// The range is what does not fit: 1200 pixels of pages in a 500 pixel viewport scroll from 0 to
// 700, and pages that fit give a range of 0.
void TfrxPreviewWorkspace::UpdateScrollRanges()
{
    const QSize bounds = FPageList.GetMaxBounds();
    const QSize client = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, bounds.width() - client.width()));
    verticalScrollBar()->setRange(0, std::max(0, bounds.height() - client.height()));
    horizontalScrollBar()->setPageStep(std::max(1, client.width()));
    verticalScrollBar()->setPageStep(std::max(1, client.height()));
}

QPoint TfrxPreviewWorkspace::Offset() const
{
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

// Scroll bars clamp to their range, so the ranges must be up to date before a saved offset is put
// back.
void TfrxPreviewWorkspace::SetOffset(QPoint Value)
{
    horizontalScrollBar()->setValue(Value.x());
    verticalScrollBar()->setValue(Value.y());
}

void TfrxPreviewWorkspace::ScrollBy(int Dx, int Dy)
{
    SetOffset(Offset() + QPoint(Dx, Dy));
}

// Scrolls to the page unless DisableUpdate is set, which is done when the number comes from
// scrolling or clicking and the view must stay where the user has it. The frame is repainted only
// for a new number.
void TfrxPreviewWorkspace::SetPageNo(int Value)
{
    const bool changed = Value != FPageNo;
    FPageNo = Value;
    if (!DisableUpdate)
        ScrollToPage();
    if (changed)
        RepaintFrames();
}

void TfrxPreviewWorkspace::RepaintFrames()
{
    viewport()->update();
}

// Leaves 10 pixels of background above the page; a number outside the list does nothing.
void TfrxPreviewWorkspace::ScrollToPage()
{
    const int index = FPageNo - 1;
    if (index < 0 || index >= FPageList.Count())
        return;
    verticalScrollBar()->setValue(FPageList.Item(index).OffsetY - 10);
}

// Top is measured in unscaled pixels from below the page's top margin. Zero is special and shows
// the page from its upper edge, margin included; other values add the margin and are scaled by the
// zoom.
void TfrxPreviewWorkspace::SetPosition(int PageNo, int Top)
{
    const TfrxReportPage* page = FPreviewPages ? FPreviewPages->Page(PageNo - 1) : nullptr;
    if (!page || PageNo - 1 >= FPageList.Count())
        return;
    int y = FPageList.Item(PageNo - 1).OffsetY - 10;
    if (Top != 0)
        y += int(std::lround((Top + page->TopMargin * frxPixelsPerMM) * FZoom));
    verticalScrollBar()->setValue(y);
}

// The reverse of SetPosition: the scroll position as unscaled pixels below the current page's top
// margin. At the upper edge of the page the result is therefore minus the margin. Without a page
// it is 0.
int TfrxPreviewWorkspace::GetTopPosition() const
{
    const int index = FPreview->PageNo() - 1;
    const TfrxReportPage* page = FPreviewPages ? FPreviewPages->Page(index) : nullptr;
    if (!page || index >= FPageList.Count())
        return 0;
    return int(std::lround((verticalScrollBar()->value() - FPageList.Item(index).OffsetY + 10) / FZoom
                           - page->TopMargin * frxPixelsPerMM));
}

// Fills the background, then draws the current page's frame, then the visible pages over both.
// While locked, or without pages, it paints just the background, so a report whose pages are
// changing is not asked to draw.
void TfrxPreviewWorkspace::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const QRect client = viewport()->rect();
    FLastPaintVisits = 0;
    if (FLocked || FPageList.Count() == 0 || !FPreviewPages) {
        p.fillRect(client, BackColor);
        return;
    }
    const QPoint offset = Offset();
    const int clientWidth = LayoutWidth();
    // The walk starts up to 60 pages before the one found at the top edge and looks at no more
    // than 401, which keeps painting quick in long reports. A negative result from FindPage
    // becomes page 0.
    const int first = std::max(0, FPageList.FindPage(offset.y()) - 60);
    const int last = std::min(FPageList.Count() - 1, first + 400);
    // the background around the visible pages
    QRegion background(client);
    std::vector<std::pair<int, QRect>> visible;
    for (int i = first; i <= last; ++i) {
        ++FLastPaintVisits;
        const QRect r = FPageList.GetPageBounds(i, clientWidth, FZoom, FRTLLanguage).translated(-offset);
        // Stops at the first page below the viewport, which relies on the list running from top to
        // bottom.
        if (r.top() > client.bottom())
            break;
        if (r.intersects(client)) {
            // Visible pages are cut out of the background, so the fill does not touch areas that
            // are painted next.
            background -= r;
            visible.emplace_back(i, r);
        }
    }
    p.setClipRegion(background);
    p.fillRect(client, BackColor);
    // The clip has to go before the frame and pages are drawn, because it excludes exactly the
    // pages' areas.
    p.setClipping(false);
    // the current page's frame, one pixel outside it
    const int current = FPageNo - 1;
    if (current >= 0 && current < FPageList.Count()) {
        const QRect r = FPageList.GetPageBounds(current, clientWidth, FZoom, FRTLLanguage).translated(-offset);
        p.setPen(QPen(ActiveFrameColor, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(-2, -2, 1, 1));
    }
    QFont numberFont(u"Arial"_s);
    numberFont.setPointSize(8);
    for (const auto& [index, r] : visible) {
        p.setPen(FrameColor);
        p.setBrush(Qt::white);
        // With a one pixel pen drawRect covers a pixel more than the rectangle's width and height,
        // hence the -1: a page 100 pixels wide stays 100 wide.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        FPreviewPages->DrawPage(index, p, FZoom, r.topLeft());
        // Thumbnails carry their 1-based page number on a small filled label in the corner, drawn
        // after the page so that it stays on top.
        if (FIsThumbnail) {
            const QString number = u' ' + QString::number(index + 1) + u' ';
            p.setFont(numberFont);
            const QRect box = p.fontMetrics().boundingRect(number).translated(r.topLeft() + QPoint(1, 1));
            const QRect text(r.topLeft() + QPoint(1, 1), QSize(box.width(), p.fontMetrics().height()));
            p.fillRect(text, FrameColor);
            p.setPen(Qt::white);
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, number);
        }
    }
}

// In the page area a vertical scroll makes the page at the top edge current. DisableUpdate is set
// meanwhile, or SetPageNo would scroll back to that page's top and fight the user. The thumbnail
// strip just repaints.
void TfrxPreviewWorkspace::scrollContentsBy(int, int dy)
{
    viewport()->update();
    if (dy != 0 && !FIsThumbnail && FPageList.Count() > 0) {
        const int page = FPageList.FindPage(verticalScrollBar()->value());
        if (page >= 0) {
            DisableUpdate = true;
            FPreview->SetCurrentPageFromWorkspace(page + 1);
            DisableUpdate = false;
        }
    }
}

// Turns a viewport point into a 0-based page index, negative when FindPage finds none. In
// right-to-left layout x is mirrored first: with a layout width of 757, 100 becomes 657.
int TfrxPreviewWorkspace::PageAt(QPoint Point) const
{
    const QPoint offset = Offset();
    int x = Point.x() + offset.x();
    if (FRTLLanguage)
        x = LayoutWidth() - (Point.x() + offset.x());
    return FPageList.FindPage(Point.y() + offset.y(), std::max(1, x));
}

// The outside handler hears of the press before anything else, also while locked. Dragging starts
// with the left button and needs pages.
void TfrxPreviewWorkspace::mousePressEvent(QMouseEvent* event)
{
    if (FPreview->OnMouseDown)
        FPreview->OnMouseDown(event);
    if (FPageList.Count() > 0 && !FLocked && event->button() == Qt::LeftButton) {
        FDown = true;
        FLastPoint = event->position().toPoint();
    }
    setFocus();
}

void TfrxPreviewWorkspace::mouseMoveEvent(QMouseEvent* event)
{
    if (FLocked || FIsThumbnail || FPageList.Count() == 0)
        return;
    const QPoint point = event->position().toPoint();
    if (FDown) {
        // the pages follow the hand
        ScrollBy(FLastPoint.x() - point.x(), FLastPoint.y() - point.y());
        // The start moves along with the pointer, so the next move scrolls just by the new
        // distance.
        FLastPoint = point;
        return;
    }
    Qt::CursorShape cursor = Qt::ArrowCursor;
    const int page = PageAt(point);
    // A move without dragging is a hit test with no button, which lets the object under the
    // pointer choose the cursor.
    if (page >= 0 && FPreviewPages) {
        const QRect r = FPageList.GetPageBounds(page, LayoutWidth(), FZoom, FRTLLanguage);
        FPreviewPages->ObjectOver(page, point + Offset(), Qt::NoButton, event->modifiers(), FZoom, r.topLeft(),
                                  meMouseMove, cursor);
    }
    viewport()->setCursor(cursor);
}

// A release on a thumbnail moves the page area to that page. In the page area it makes the page
// current, then sends the object a mouse-up followed by a click or double click; the right button
// stops after the page is selected.
void TfrxPreviewWorkspace::mouseReleaseEvent(QMouseEvent* event)
{
    if (!FIsThumbnail && FPreview->OnClick)
        FPreview->OnClick();
    if (FPageList.Count() == 0 || FLocked)
        return;
    FDown = false;
    const int page = PageAt(event->position().toPoint());
    if (page < 0)
        return;
    if (FIsThumbnail) {
        // the page area moves to the page; no hit test on a thumbnail
        FPreview->SetPageNo(page + 1);
        return;
    }
    // The clicked page becomes current without scrolling; otherwise the page would jump away from
    // under the pointer before the hit test.
    DisableUpdate = true;
    FPreview->SetPageNo(page + 1);
    DisableUpdate = false;
    if (event->button() == Qt::RightButton || !FPreviewPages)
        return;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    const QRect r = FPageList.GetPageBounds(page, LayoutWidth(), FZoom, FRTLLanguage);
    const QPoint point = event->position().toPoint() + Offset();
    FPreviewPages->ObjectOver(page, point, event->button(), event->modifiers(), FZoom, r.topLeft(), meMouseUp, cursor);
    // Double clicks are told by the time between releases. With an interval of 500 ms, releases at
    // 1000, 1200 and 1400 ms give click, double click, click, because the time is reset to 0 after
    // a double click.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool twice = FTimeOffset != 0 && now - FTimeOffset <= QApplication::doubleClickInterval();
    FPreviewPages->ObjectOver(page, point, event->button(), event->modifiers(), FZoom, r.topLeft(),
                              twice ? meDbClick : meClick, cursor);
    FTimeOffset = twice ? 0 : now;
}

void TfrxPreviewWorkspace::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!FIsThumbnail && FPreview->OnDblClick)
        FPreview->OnDblClick();
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void TfrxPreviewWorkspace::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRanges();
}

void TfrxPreviewWorkspace::keyPressEvent(QKeyEvent* event)
{
    // the preview owns the keys of both strips
    QCoreApplication::sendEvent(FPreview, event);
}

void TfrxPreviewWorkspace::wheelEvent(QWheelEvent* event)
{
    // The thumbnail strip keeps Qt's own wheel scrolling and does not zoom.
    if (FIsThumbnail) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // the wheel scrolls the page area 20 pixels a step, and zooms with Ctrl
    FPreview->MouseWheelScroll(event->angleDelta().y(), false, event->modifiers() & Qt::ControlModifier);
    event->accept();
}

// --- tabs ------------------------------------------------------------------------------------

void TfrxPreviewTabs::AddTab(TfrxReport* Report, const QString& TabName, bool FreeObjects)
{
    TfrxPreviewTabItem item;
    item.Name = TabName;
    item.Report = Report;
    // The report together with its current pages identifies a tab, so one report can have several
    // tabs with different pages.
    item.PreviewPages = Report->CurrentPreviewPages();
    item.FreeObjects = FreeObjects;
    item.Zoom = FPreview->Zoom();
    item.ZoomMode = FPreview->ZoomMode();
    item.PageNo = 1;
    FItems.push_back(item);
}

// Detaches the tab's report from the preview, drops the entry and frees what the tab owns. FCurTab
// is left as it is; UnInit and RemoveTab set it to -1 afterwards so that no view state is saved
// under a shifted index.
void TfrxPreviewTabs::DeleteTab(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    // A copy, because the entry is erased before its report is dealt with.
    TfrxPreviewTabItem item = FItems[size_t(Index)];
    FPreview->FCalledFromPreview = true;
    if (item.Report && item.Report->Preview() == FPreview)
        item.Report->SetPreview(nullptr);
    FPreview->FCalledFromPreview = false;
    FItems.erase(FItems.begin() + Index);
    if (item.FreeObjects && item.Report) {
        // The report is deleted only when the tab owns it, is not the first and shares it with no
        // other tab. Otherwise just its pages are cleared, and only if they are not the report's
        // own.
        bool shared = false;
        for (const TfrxPreviewTabItem& other : FItems)
            shared = shared || other.Report == item.Report;
        if (Index != 0 && !shared)
            item.Report->deleteLater();
        else if (item.PreviewPages && item.PreviewPages != item.Report->PreviewPages())
            item.PreviewPages->Clear();
    }
}

// Deletes from the end, so indices stay valid, and keeps the first tab.
void TfrxPreviewTabs::ClearItems()
{
    while (Count() > 1)
        DeleteTab(Count() - 1);
}

// Saves the view of the tab being left, points the preview at the new tab's report and pages, and
// restores the view kept there. A current index of -1 means there is nothing to save.
void TfrxPreviewTabs::SetCurrentTab(int Index)
{
    if (Count() == 0 || Index < 0 || Index >= Count())
        return;
    TfrxPreview* p = FPreview;
    if (Index != FCurTab && FCurTab >= 0 && FCurTab < Count()) {
        TfrxPreviewTabItem& current = FItems[size_t(FCurTab)];
        current.Zoom = p->Zoom();
        current.ZoomMode = p->ZoomMode();
        current.Left = p->FWorkspace->Offset().x();
        current.Top = p->FWorkspace->Offset().y();
        current.ThumbTop = p->FThumbnail->Offset().y();
        current.PageNo = p->PageNo();
    }
    TfrxPreviewTabItem& item = FItems[size_t(Index)];
    if (!item.Report)
        return;
    // While the fields are half changed FSwitching makes UpdatePages return at once; it is cleared
    // just before the real update below.
    p->FSwitching = true;
    p->PointAt(item.Report, item.PreviewPages);
    // Null stands for the report's own pages, so they are not set as a substitute for themselves.
    item.Report->SetPreviewPages(item.PreviewPages == item.Report->PreviewPages() ? nullptr : item.PreviewPages);
    p->FCalledFromPreview = true;
    item.Report->SetPreview(p);
    p->FCalledFromPreview = false;
    int pageNo = item.PageNo;
    if (pageNo == 0 && p->PageCount() > 0)
        pageNo = 1;
    // The saved page may be gone by now, so it is brought back into the range, with 1 for a report
    // without pages.
    p->FPageNo = std::clamp(pageNo, 1, std::max(1, p->PageCount()));
    p->FWorkspace->SetPageNo(p->FPageNo);
    p->FThumbnail->SetPageNo(p->FPageNo);
    // The saved zoom matters just in zmDefault; the fitting modes work theirs out again in
    // UpdatePages.
    if (item.ZoomMode != zmDefault) {
        p->FZoomMode = item.ZoomMode;
    } else {
        p->FZoomMode = zmDefault;
        p->FZoom = std::max(0.25, item.Zoom);
    }
    p->FSwitching = false;
    // The pages must be laid out and the ranges set before the offsets are restored, or the scroll
    // bars would cut the saved positions to the previous tab's range.
    p->UpdatePages();
    p->FWorkspace->UpdateScrollRanges();
    p->FWorkspace->DisableUpdate = true;
    p->FWorkspace->SetOffset(QPoint(item.Left, item.Top));
    p->FWorkspace->DisableUpdate = false;
    p->FThumbnail->SetOffset(QPoint(0, item.ThumbTop));
    p->UpdateOutline();
    FCurTab = Index;
    p->FirePageChanged();
}

// --- preview control -------------------------------------------------------------------------

TfrxPreview::TfrxPreview(QWidget* parent)
    : QWidget(parent), FTabItems(this)
{
    setFocusPolicy(Qt::StrongFocus);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    FTabs = new QTabBar(this);
    FTabs->setObjectName(u"PreviewTabs"_s);
    FTabs->setFixedHeight(22);
    FTabs->setIconSize(QSize(16, 16));
    FTabs->setDrawBase(false);
    FTabs->setExpanding(false);
    FTabs->setFocusPolicy(Qt::NoFocus);
    FTabs->hide();
    // The filter catches releases on the tabs' close marks, which are plain icons and not buttons.
    FTabs->installEventFilter(this);
    // Code that changes the bar itself blocks its signals and calls SetCurrentTab directly, so a
    // switch happens once and not before the tab list is ready.
    connect(FTabs, &QTabBar::currentChanged, this, &TfrxPreview::TabChanged);
    rows->addWidget(FTabs);
    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->setHandleWidth(4);
    FSplitter->setChildrenCollapsible(false);
    FLeftStrip = new QStackedWidget(FSplitter);
    FOutline = new QTreeWidget(FLeftStrip);
    FOutline->setObjectName(u"Outline"_s);
    FOutline->setHeaderHidden(true);
    connect(FOutline, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // The item holds a 0-based page, while SetPosition counts from 1.
        SetPosition(item->data(0, Qt::UserRole).toInt() + 1, item->data(0, Qt::UserRole + 1).toInt());
        setFocus();
    });
    FThumbnail = new TfrxPreviewWorkspace(this, true, FLeftStrip);
    FThumbnail->setObjectName(u"Thumbnail"_s);
    FLeftStrip->addWidget(FOutline);
    FLeftStrip->addWidget(FThumbnail);
    FLeftStrip->hide();
    FWorkspace = new TfrxPreviewWorkspace(this, false, FSplitter);
    FWorkspace->setObjectName(u"Workspace"_s);
    FWorkspace->OnDblClick = [this] { if (OnDblClick) OnDblClick(); };
    FSplitter->addWidget(FLeftStrip);
    FSplitter->addWidget(FWorkspace);
    FSplitter->setStretchFactor(1, 1);
    // Moving the splitter changes the page area's width, so a fitted zoom has to be worked out
    // again.
    connect(FSplitter, &QSplitter::splitterMoved, this, [this] { UpdatePages(); });
    rows->addWidget(FSplitter, 1);
    // Focus given to the preview lands in the page area, which sends its keys back here.
    setFocusProxy(FWorkspace);

    FMessagePanel = new QFrame(this);
    FMessagePanel->setObjectName(u"MessagePanel"_s);
    FMessagePanel->setFrameShape(QFrame::Panel);
    FMessagePanel->setFrameShadow(QFrame::Raised);
    FMessagePanel->setAutoFillBackground(true);
    FMessagePanel->resize(260, 75);
    FMessageLabel = new QLabel(FMessagePanel);
    FMessageLabel->setGeometry(4, 20, 255, 20);
    FMessageLabel->setAlignment(Qt::AlignCenter);
    FCancelButton = new TZelButton(LoadResString(u"Cancel"_s), FMessagePanel);
    FCancelButton->setObjectName(u"MessageCancel"_s);
    FCancelButton->setGeometry(92, 44, 75, 25);
    FCancelButton->hide();
    connect(FCancelButton, &QPushButton::clicked, this, &TfrxPreview::Cancel);
    FMessagePanel->hide();
}

// The reports may outlive this control, so their pointers to it are removed. FCalledFromPreview
// stays set for the last of these calls.
TfrxPreview::~TfrxPreview()
{
    ClearAllTabs();
    if (FReport && FReport->Preview() == this) {
        FCalledFromPreview = true;
        FReport->SetPreview(nullptr);
    }
}

QWidget* TfrxPreview::MessagePanel() const
{
    return FMessagePanel;
}

QString TfrxPreview::MessageText() const
{
    return FMessageLabel->text();
}

QString TfrxPreview::TabNameOf(TfrxReport* Report) const
{
    if (!Report->FileName.isEmpty())
        return QFileInfo(Report->FileName).fileName();
    return Report->Name;
}

// Changes the report and pages for the preview and both areas together, without any layout or
// repaint; the caller has to see to those.
void TfrxPreview::PointAt(TfrxReport* Report, TfrxCustomPreviewPages* Pages)
{
    FReport = Report;
    FPreviewPages = Pages;
    FWorkspace->SetPreviewPages(Pages);
    FThumbnail->SetPreviewPages(Pages);
}

// True when the report is now shown in the preview's first tab. False when the call is ignored
// because the preview itself caused it, or when the report went to a tab of its own.
bool TfrxPreview::Init(TfrxReport* Report, TfrxCustomPreviewPages* PreviewPages)
{
    if (FCalledFromPreview)
        return false;
    FAllowF3 = false;
    if (FInitialized && FEachReportInTab) {
        AddPreviewTabOrSwitch(Report, QString(), QString(), false);
        return false;
    }
    // A preview that is already set up reuses its first tab for the new report instead of adding
    // one.
    if (FInitialized) {
        if (FTabItems.Count() > 0) {
            FTabItems.Items(0).Report = Report;
            FTabItems.Items(0).PreviewPages = PreviewPages;
            FTabItems.Items(0).Name = TabNameOf(Report);
            FTabs->setTabText(0, TabNameOf(Report));
        }
        FTabItems.SetCurTab(-1);   // nothing of the old report is worth saving
        SwitchToTab(Report);
        return true;
    }
    PointAt(Report, PreviewPages);
    FWorkspace->viewport()->setAttribute(Qt::WA_NoSystemBackground);
    // The tab comes before the options because switching to it takes over the zoom stored with the
    // tab, which the options below must override.
    AddPreviewTab(Report, TabNameOf(Report), QString(), true);
    FInitialized = true;
    const TfrxPreviewOptions& o = Report->PreviewOptions;
    SetOutlineWidth(o.OutlineWidth);
    SetOutlineVisible(o.OutlineVisible);
    SetThumbnailVisible(o.ThumbnailVisible);
    FZoomMode = o.ZoomMode;
    if (o.ZoomMode == zmDefault)
        FZoom = std::max(0.25, o.Zoom);
    if (!FPreviewForm && o.RTLPreview)
        setLayoutDirection(Qt::RightToLeft);
    UpdatePages();
    UpdateOutline();
    SetPageNo(1);
    return true;
}

// Closes the tabs that show these pages, which are about to go. If none remain the preview returns
// to its empty state and can be initialised afresh; otherwise it moves to a remaining tab.
void TfrxPreview::UnInit(TfrxCustomPreviewPages* PreviewPages)
{
    // Runs backwards, so removing a tab does not shift those still to be checked.
    for (int i = FTabItems.Count() - 1; i >= 0; --i)
        if (FTabItems.Items(i).PreviewPages == PreviewPages) {
            FCalledFromPreview = true;
            FTabItems.DeleteTab(i);
            FCalledFromPreview = false;
            FTabs->blockSignals(true);
            FTabs->removeTab(i);
            FTabs->blockSignals(false);
        }
    if (FTabItems.Count() == 0) {
        FInitialized = false;
        PointAt(nullptr, nullptr);
        FReport = nullptr;
        FWorkspace->ClearPageList();
        FThumbnail->ClearPageList();
        FOutline->clear();
        FPageNo = 1;
        FWorkspace->UpdateScrollRanges();
        FThumbnail->UpdateScrollRanges();
        FWorkspace->viewport()->update();
        FThumbnail->viewport()->update();
        FirePageChanged();
        return;
    }
    // The removed tab's view must not be saved into one that now has its index.
    FTabItems.SetCurTab(-1);
    FTabs->setVisible(FTabItems.Count() > 1);
    // The tab bar has picked a new current tab during the removals; the index is clamped in case
    // it gave none or one past the end.
    FTabItems.SetCurrentTab(std::min(FTabs->currentIndex() < 0 ? 0 : FTabs->currentIndex(), FTabItems.Count() - 1));
}

// Until Unlock both areas show plain background and UpdatePages does nothing, so the pages can be
// changed in between.
void TfrxPreview::Lock()
{
    FLocked = true;
    FWorkspace->SetLocked(true);
    FThumbnail->SetLocked(true);
}

void TfrxPreview::Unlock()
{
    HideMessage();
    // Must be cleared before UpdatePages, which returns at once while it is set.
    FLocked = false;
    FWorkspace->SetLocked(false);
    FThumbnail->SetLocked(false);
    UpdatePages();
    FWorkspace->viewport()->update();
    FThumbnail->viewport()->update();
}

void TfrxPreview::FirePageChanged()
{
    if (OnPageChanged)
        OnPageChanged(this, FPageNo);
}

// Clamps the number (1 when there are no pages) and hands it to both areas, so the three copies
// agree. Listeners are told even if it has not changed, since the page count in their text may
// have.
void TfrxPreview::SetPageNo(int Value)
{
    Value = std::clamp(Value, 1, std::max(1, PageCount()));
    FPageNo = Value;
    FWorkspace->SetPageNo(Value);
    FThumbnail->SetPageNo(Value);
    FirePageChanged();
}

// Scrolling within one page stops here, without repainting or telling listeners.
void TfrxPreview::SetCurrentPageFromWorkspace(int PageNo)
{
    if (PageNo == FPageNo)
        return;
    SetPageNo(PageNo);
}

// An explicit factor ends the fitting modes, and the least is a quarter. SetZoomMode leaves the
// factor to UpdatePages.
void TfrxPreview::SetZoom(double Value)
{
    FZoom = std::max(0.25, Value);
    FZoomMode = zmDefault;
    UpdatePages();
}

void TfrxPreview::SetZoomMode(TfrxZoomMode Value)
{
    FZoomMode = Value;
    UpdatePages();
}

void TfrxPreview::LayOut()
{
    FWorkspace->CalcPageBounds(FWorkspace->LayoutWidth());
    FThumbnail->CalcPageBounds(FThumbnail->LayoutWidth());
    UpdateScrollRanges();
}

void TfrxPreview::UpdateScrollRanges()
{
    FWorkspace->UpdateScrollRanges();
    FThumbnail->UpdateScrollRanges();
}

// Works out the zoom for the current mode, rebuilds the page lists from the pages' sizes, lays
// them out and returns to the current page. It does nothing while locked, while switching tabs or
// without pages, so callers that empty the preview must clear the lists themselves.
void TfrxPreview::UpdatePages()
{
    if (FLocked || PageCount() == 0 || FSwitching)
        return;
    FAllowF3 = false;
    const QSize size = FPreviewPages->PageSize(FPageNo - 1);
    if (size.height() == 0)
        return;
    const int sb = VerticalScrollBarWidth();
    if (FZoomMode == zmWholePage) {
        // The tighter direction decides. A page of 800 x 1100 in an area of 1000 x 600 gives 0.8
        // against 1.83, so the height counts and the zoom is (600 - 26) / 1100, about 0.52.
        if (double(size.width()) / std::max(1, width()) > double(size.height()) / std::max(1, height()))
            FZoom = double(FWorkspace->width() - sb - 26) / size.width();
        else
            FZoom = double(FWorkspace->height() - 26) / size.height();
    } else if (FZoomMode == zmPageWidth) {
        FZoom = double(FWorkspace->width() - sb - 26) / size.width();
    }
    FWorkspace->SetZoom(FZoom);
    FThumbnail->SetZoom(0.1);
    FWorkspace->ClearPageList();
    const int count = PageCount();
    const_cast<TfrxPageList&>(FWorkspace->PageList()).Reserve(count);
    for (int i = 0; i < count; ++i) {
        const QSize s = FPreviewPages->PageSize(i);
        FWorkspace->AddPage(s.width(), s.height());
    }
    // During a run the thumbnails are left alone; InternalOnProgressStop clears FRunning and then
    // fills them in one go.
    if (!FRunning) {
        FThumbnail->ClearPageList();
        const_cast<TfrxPageList&>(FThumbnail->PageList()).Reserve(count);
        for (int i = 0; i < count; ++i) {
            const QSize s = FPreviewPages->PageSize(i);
            FThumbnail->AddPage(s.width(), s.height());
        }
    }
    LayOut();
    // SetPageNo below does not scroll while DisableUpdate is set, so in whole-page mode the page
    // is brought to the top here.
    if (FZoomMode == zmWholePage)
        FWorkspace->SetPosition(FPageNo, 0);
    FWorkspace->SetPageNo(FPageNo);
    FThumbnail->SetPageNo(FPageNo);
    // A refresh repaints once at its end, after the old scroll position is back.
    if (!FRefreshing) {
        FWorkspace->viewport()->update();
        FThumbnail->viewport()->update();
    }
    if (FPreviewForm)
        FPreviewForm->UpdateZoom();
}

// Moves just the page area; the current page number follows from the scrolling.
void TfrxPreview::SetPosition(int PageNo, int Top)
{
    PageNo = std::clamp(PageNo, 1, std::max(1, PageCount()));
    FWorkspace->SetPosition(PageNo, Top);
}

int TfrxPreview::GetTopPosition() const
{
    return FWorkspace->GetTopPosition();
}

// With Zoom a notch of 120 changes the factor by 0.1: -240 takes 1.0 to 0.8, and 0.3 is the least
// reached this way. Otherwise the direction alone counts, 20 pixels a call however large Delta is.
void TfrxPreview::MouseWheelScroll(int Delta, bool Horizontal, bool Zoom)
{
    if (Delta == 0)
        return;
    if (Zoom) {
        const double notches = Delta / 120.0;
        SetZoom(std::max(0.3, FZoom + 0.1 * notches));
        return;
    }
    if (Horizontal)
        FWorkspace->ScrollBy(Delta > 0 ? -20 : 20, 0);
    else
        FWorkspace->ScrollBy(0, Delta > 0 ? -20 : 20);
}

void TfrxPreview::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Up: FWorkspace->ScrollBy(0, -8); break;
    case Qt::Key_Down: FWorkspace->ScrollBy(0, 8); break;
    case Qt::Key_Left: FWorkspace->ScrollBy(-8, 0); break;
    case Qt::Key_Right: FWorkspace->ScrollBy(8, 0); break;
    // With Ctrl the page keys go to the neighbouring page; without it they scroll a fixed 300
    // pixels, whatever the height of the view.
    case Qt::Key_PageUp:
        if (ctrl)
            Prior();
        else
            FWorkspace->ScrollBy(0, -300);
        break;
    case Qt::Key_PageDown:
        if (ctrl)
            Next();
        else
            FWorkspace->ScrollBy(0, 300);
        break;
    case Qt::Key_Home: First(); break;
    case Qt::Key_End: Last(); break;
    case Qt::Key_P:
        if (ctrl && FReport && (FReport->PreviewOptions.Buttons & pbPrint)) {
            Print();
            break;
        }
        [[fallthrough]];
    // Ignored keys travel on to the parent widgets, which is how the form gets to see F11. A P
    // without Ctrl, or without the print option, ends here too.
    default: event->ignore(); return;
    }
    event->accept();
}

// A message being shown is centred again, and a fitted zoom follows the new size.
void TfrxPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (FMessagePanel->isVisible())
        FMessagePanel->move((width() - FMessagePanel->width()) / 2, height() / 3);
    if (PageCount() > 0)
        UpdatePages();
}

void TfrxPreview::InternalOnProgressStart(TfrxProgressType)
{
    // A refresh keeps the old page list until the report is ready, so the view can return to its
    // place.
    if (FRefreshing)
        return;
    // the engine has cleared the pages it will make again (or keeps those it adds to)
    HideMessage();
    FWorkspace->ClearPageList();
    FThumbnail->ClearPageList();
    FOutline->clear();
    FPageNo = 1;
    FWorkspace->SetPageNo(1);
    FThumbnail->SetPageNo(1);
    UpdateScrollRanges();
    if (FReport)
        FReport->DrillState.clear();
    // From here Print, PageSetupDlg, Clear, AddPage and DeletePage refuse to work, and the form
    // refuses to close.
    FRunning = true;
    if (FPreviewForm)
        FPreviewForm->UpdateControls();
}

// Progress serves as the 0-based index of a page. In the final pass pages join the page area as
// they are made, so reading can start before the run ends.
void TfrxPreview::InternalOnProgress(TfrxProgressType, int Progress)
{
    if (FRefreshing) {
        FirePageChanged();
        return;
    }
    const bool finalPass = FReport && FReport->FinalPass();
    if (finalPass && FPreviewPages) {
        const QSize size = FPreviewPages->PageSize(Progress);
        // Only the first 50 pages are added one by one; the rest arrive with UpdatePages at the
        // end, which spares a layout for each of them.
        if (Progress < 50) {
            FWorkspace->AddPage(size.width(), size.height());
            FWorkspace->CalcPageBounds(FWorkspace->LayoutWidth());
        }
    }
    if (Progress == 0) {
        SetPageNo(1);
        if (finalPass)
            LayOut();
        if (FPreviewForm)
            FPreviewForm->SetCloseCaption(LoadResString(u"Cancel"_s));
        FTickTimer.start();
    } else if (Progress == 1) {
        const qint64 ms = FTickTimer.isValid() ? FTickTimer.elapsed() : 0;
        // The time between the first two pages sets how often the display is refreshed: up to 4 ms
        // means every 50 pages, 5 to 9 ms every 20, and 10 ms or more every 5.
        FTick = ms <= 4 ? 50 : ms < 10 ? 20 : 5;
        SetPageNo(1);
        if (finalPass)
            LayOut();
    } else if (FTick > 0 && quint32(Progress) % FTick == 0) {
        FirePageChanged();
        if (finalPass)
            UpdateScrollRanges();
    }
    // Lets the window repaint and the Cancel command through during the run. Other input gets in
    // as well, which is why the methods that change pages test FRunning.
    QCoreApplication::processEvents();
}

void TfrxPreview::InternalOnProgressStop(TfrxProgressType)
{
    if (FRefreshing)
        return;
    // Cleared first, because UpdatePages skips the thumbnails and UpdateControls keeps its
    // commands off while it is set.
    FRunning = false;
    FirePageChanged();
    UpdateScrollRanges();
    UpdatePages();
    UpdateOutline();
    if (FPreviewForm) {
        FPreviewForm->SetCloseCaption(LoadResString(u"Close"_s));
        FPreviewForm->SetMessageText(QString(), false);
        FPreviewForm->UpdateControls();
    }
}

// Raises a flag on the report and returns without waiting for the run to end.
void TfrxPreview::Cancel()
{
    if (FRunning && FReport)
        FReport->Terminated = true;
}

// Prepares the report again and brings the user back to the same page and scroll position.
// FRefreshing keeps the progress calls from emptying the view meanwhile.
void TfrxPreview::RefreshReport()
{
    if (!FReport)
        return;
    const QPoint offset = FWorkspace->Offset();
    const QPoint thumbOffset = FThumbnail->Offset();
    const int pageNo = FPageNo;
    Lock();
    FRefreshing = true;
    FReport->PrepareReport(true);
    // The flags are cleared by hand instead of by Unlock: UpdatePages has to work now, but the
    // page area stays blank until its offset is restored.
    FLocked = false;
    FThumbnail->SetLocked(false);
    FPageNo = std::clamp(pageNo, 1, std::max(1, PageCount()));
    UpdatePages();
    UpdateOutline();
    FRefreshing = false;
    // Has to follow UpdatePages, which sets the scroll ranges and itself scrolls to the top of the
    // page.
    FWorkspace->SetOffset(offset);
    FThumbnail->SetOffset(thumbOffset);
    FWorkspace->SetLocked(false);
    FWorkspace->viewport()->update();
    // The new run may have made fewer pages than before; then the last one is shown.
    if (pageNo > PageCount())
        Last();
}

void TfrxPreview::Print()
{
    if (FRunning || !FReport || !FPreviewPages)
        return;
    FPreviewPages->CurPreviewPage = FPageNo;
    // The destructor runs Unlock however the print ends, also by an exception, so the view does
    // not stay blocked with a message over it.
    struct TUnlock
    {
        TfrxPreview* Preview;
        ~TUnlock() { Preview->Unlock(); }
    } unlock{this};
    FReport->Print();
}

void TfrxPreview::PageSetupDlg()
{
    if (FRunning || !FReport || !FPreviewPages)
        return;
    const TfrxReportPage* current = FPreviewPages->Page(FPageNo - 1);
    if (!current)
        return;
    // The dialog edits a copy, so cancelling it leaves the prepared page as it was.
    TfrxReportPage page = *current;
    TfrxPageSettingsForm dialog(nullptr);
    dialog.SetPage(&page);
    dialog.SetReport(FReport);
    if (dialog.ShowModal() != mrOk)
        return;
    // On a rebuild the paper and margins go to all design pages and the report is run again.
    // Otherwise just the current prepared page is replaced.
    if (dialog.NeedRebuild()) {
        for (TfrxReportPage& design : FReport->Pages) {
            design.Orientation = page.Orientation;
            design.PaperWidth = page.PaperWidth;
            design.PaperHeight = page.PaperHeight;
            design.PaperSize = page.PaperSize;
            design.LeftMargin = page.LeftMargin;
            design.RightMargin = page.RightMargin;
            design.TopMargin = page.TopMargin;
            design.BottomMargin = page.BottomMargin;
        }
        FReport->PrepareReport(true);
        return;
    }
    // No painting reaches the pages during the change, and Unlock lays them out again because the
    // size may differ.
    Lock();
    FPreviewPages->ModifyPage(FPageNo - 1, page);
    Unlock();
}

void TfrxPreview::Clear()
{
    if (FRunning)
        return;
    Lock();
    if (FPreviewPages)
        FPreviewPages->Clear();
    // Unlock would not do here: its UpdatePages returns when there are no pages and would leave
    // the old rectangles in the lists.
    FLocked = false;
    FWorkspace->SetLocked(false);
    FThumbnail->SetLocked(false);
    HideMessage();
    FWorkspace->ClearPageList();
    FThumbnail->ClearPageList();
    UpdateOutline();
    FPageNo = 1;
    FWorkspace->SetPageNo(1);
    FThumbnail->SetPageNo(1);
    UpdateScrollRanges();
    FWorkspace->viewport()->update();
    FThumbnail->viewport()->update();
}

void TfrxPreview::AddPage()
{
    if (FRunning || !FPreviewPages)
        return;
    FPreviewPages->AddEmptyPage(FPageNo - 1);
    UpdatePages();
}

void TfrxPreview::DeletePage()
{
    if (FRunning || !FPreviewPages || PageCount() == 0)
        return;
    FPreviewPages->DeletePage(FPageNo - 1);
    // After the last page is deleted the one before it becomes current; the number does not fall
    // below 1.
    if (FPageNo > PageCount())
        FPageNo = std::max(1, PageCount());
    UpdatePages();
    // UpdatePages does nothing without pages, so the last rectangle has to be removed here.
    if (PageCount() == 0) {
        FWorkspace->ClearPageList();
        FThumbnail->ClearPageList();
        UpdateScrollRanges();
        FWorkspace->viewport()->update();
    }
    FirePageChanged();
}

void TfrxPreview::ShowMessage(const QString& Text)
{
    FMessageLabel->setText(Text);
    FMessagePanel->move((width() - FMessagePanel->width()) / 2, height() / 3);
    FMessagePanel->show();
    FMessagePanel->raise();
    // Painted at once, because the caller may be starting long work that does not return to the
    // event loop.
    FMessagePanel->repaint();
}

void TfrxPreview::HideMessage()
{
    FMessagePanel->hide();
    FCancelButton->hide();
}

// Answers from a flag and not from the widget, whose isVisible is false until the window itself is
// shown.
bool TfrxPreview::OutlineVisible() const
{
    return FOutlineShown;
}

bool TfrxPreview::ThumbnailVisible() const
{
    return FThumbnailShown;
}

void TfrxPreview::SetOutlineWidth(int Value)
{
    FOutlineWidth = Value;
    FLeftStrip->setMinimumWidth(0);
    FSplitter->setSizes({Value, std::max(1, width() - Value)});
}

// Outline and thumbnails share one strip, so showing one turns the other's flag off, and the
// form's thumbnail button is told.
void TfrxPreview::SetOutlineVisible(bool Value)
{
    FOutlineShown = Value;
    if (Value)
        FThumbnailShown = false;
    FLeftStrip->setCurrentWidget(FOutline);
    FLeftStrip->setVisible(FOutlineShown || FThumbnailShown);
    // The stored width is applied when the strip is really on screen, with at least 1 pixel left
    // to the pages.
    if (FLeftStrip->isVisible())
        FSplitter->setSizes({FOutlineWidth, std::max(1, width() - FOutlineWidth)});
    if (FPreviewForm)
        FPreviewForm->SetThumbnailDown(FThumbnailShown);
    UpdatePages();
}

void TfrxPreview::SetThumbnailVisible(bool Value)
{
    FThumbnailShown = Value;
    if (Value)
        FOutlineShown = false;
    FLeftStrip->setCurrentWidget(FThumbnail);
    FLeftStrip->setVisible(FOutlineShown || FThumbnailShown);
    if (FLeftStrip->isVisible())
        FSplitter->setSizes({FOutlineWidth, std::max(1, width() - FOutlineWidth)});
    if (FPreviewForm)
        FPreviewForm->SetThumbnailDown(Value);
    UpdatePages();
    // The strip may have just got its size, so its ranges are set again before it scrolls to the
    // current page.
    if (Value && PageCount() > 0) {
        FThumbnail->UpdateScrollRanges();
        FThumbnail->SetPageNo(FPageNo);
    }
}

// Builds the tree from a flat list with levels. parents holds the latest item of each level, so an
// entry hangs under the one a level above it. After levels 0, 1 the next level 1 replaces its
// sibling there. A jump from 0 to 3 is treated as level 1, and a negative level as 0.
void TfrxPreview::UpdateOutline()
{
    FOutline->clear();
    if (!FPreviewPages)
        return;
    std::vector<QTreeWidgetItem*> parents;   // by level
    for (const TfrxOutlineItem& entry : FPreviewPages->Outline()) {
        const size_t level = size_t(std::max(0, entry.Level));
        QTreeWidgetItem* item = level == 0 || parents.empty()
                                    ? new QTreeWidgetItem(FOutline)
                                    : new QTreeWidgetItem(parents[std::min(level, parents.size()) - 1]);
        item->setText(0, entry.Text);
        item->setData(0, Qt::UserRole, entry.Page);
        item->setData(0, Qt::UserRole + 1, entry.Top);
        parents.resize(std::min(level, parents.size()) + 1);
        parents.back() = item;
    }
    if (FReport && FReport->PreviewOptions.OutlineExpand)
        FOutline->expandAll();
    if (FOutline->topLevelItemCount() > 0)
        FOutline->scrollToItem(FOutline->topLevelItem(0));
}

// --- tab operations --------------------------------------------------------------------------

void TfrxPreview::AddPreviewTab(TfrxReport* Report, const QString& TabName, const QString& TabCaption,
                                bool FreeObjects)
{
    // A bar without tabs selects the first one added and would signal the change before FTabItems
    // has an entry for it.
    FTabs->blockSignals(true);
    const int index = FTabs->addTab(CloseMarkIcon(), TabCaption.isEmpty() ? TabName : TabCaption);
    FTabs->blockSignals(false);
    FTabItems.AddTab(Report, TabName, FreeObjects);
    FTabs->setVisible(FTabItems.Count() > 1);
    FTabs->blockSignals(true);
    FTabs->setCurrentIndex(index);
    FTabs->blockSignals(false);
    FTabItems.SetCurrentTab(index);
}

void TfrxPreview::AddPreviewTabOrSwitch(TfrxReport* Report, const QString& TabName, const QString& TabCaption,
                                        bool FreeObjects)
{
    // A report whose current pages already have a tab is brought forward instead of being opened
    // twice.
    if (HasTab(Report)) {
        SwitchToTab(Report);
        return;
    }
    AddPreviewTab(Report, TabName.isEmpty() ? TabNameOf(Report) : TabName, TabCaption, FreeObjects);
}

bool TfrxPreview::HasTab(TfrxReport* Report)
{
    for (int i = 0; i < FTabItems.Count(); ++i)
        if (FTabItems.Items(i).Report == Report && FTabItems.Items(i).PreviewPages == Report->CurrentPreviewPages())
            return true;
    return false;
}

bool TfrxPreview::HasTab(const QString& TabName)
{
    for (int i = 0; i < FTabItems.Count(); ++i)
        if (FTabItems.Items(i).Name == TabName)
            return true;
    return false;
}

// Finds the tab by report and current pages, as HasTab does, and does nothing when there is none.
// The bar is set silently because SetCurrentTab is called here directly.
void TfrxPreview::SwitchToTab(TfrxReport* Report)
{
    for (int i = 0; i < FTabItems.Count(); ++i)
        if (FTabItems.Items(i).Report == Report && FTabItems.Items(i).PreviewPages == Report->CurrentPreviewPages()) {
            FTabs->blockSignals(true);
            FTabs->setCurrentIndex(i);
            FTabs->blockSignals(false);
            FTabItems.SetCurrentTab(i);
            return;
        }
}

void TfrxPreview::SwitchToTab(const QString& TabName)
{
    for (int i = 0; i < FTabItems.Count(); ++i)
        if (FTabItems.Items(i).Name == TabName) {
            FTabs->blockSignals(true);
            FTabs->setCurrentIndex(i);
            FTabs->blockSignals(false);
            FTabItems.SetCurrentTab(i);
            return;
        }
}

void TfrxPreview::TabChanged(int Index)
{
    FTabItems.SetCurrentTab(Index);
}

// Closes a tab and shows its left neighbour, or the new first tab if the first was closed. The
// last remaining tab cannot be removed this way.
void TfrxPreview::RemoveTab(int TabIndex)
{
    if (TabIndex < 0 || TabIndex >= FTabItems.Count() || FTabItems.Count() < 2)
        return;
    // Closing tab 2 selects tab 1, whose index does not change by the removal.
    const int selected = TabIndex == 0 ? 0 : TabIndex - 1;   // after the removal
    FTabs->blockSignals(true);
    FTabs->removeTab(TabIndex);
    FTabs->blockSignals(false);
    FTabItems.DeleteTab(TabIndex);
    TfrxPreviewTabItem& item = FTabItems.Items(selected);
    // DeleteTab detached the closed tab's report, which may be the one the selected tab shows, so
    // that one is attached again.
    if (item.Report) {
        FCalledFromPreview = true;
        item.Report->SetPreview(this);
        FCalledFromPreview = false;
    }
    FTabItems.SetCurTab(selected);
    FTabs->blockSignals(true);
    FTabs->setCurrentIndex(selected);
    FTabs->blockSignals(false);
    // Makes SetCurrentTab load the tab without first saving the closed tab's view into it.
    FTabItems.SetCurTab(-1);
    FTabItems.SetCurrentTab(selected);
    FTabs->setVisible(FTabItems.Count() > 1);
}

// Detaches the current and the first report from the preview and deletes the tabs after the first,
// whose entry stays. The flag is raised throughout, so calls back from the reports are ignored.
void TfrxPreview::ClearAllTabs()
{
    FCalledFromPreview = true;
    if (FReport && FReport->Preview() == this)
        FReport->SetPreview(nullptr);
    if (FTabItems.Count() > 0) {
        TfrxPreviewTabItem& first = FTabItems.Items(0);
        if (first.Report) {
            // Gives the report back its own pages in place of those a tab had set.
            first.Report->SetPreviewPages(nullptr);
            if (first.Report->Preview() == this)
                first.Report->SetPreview(nullptr);
        }
    }
    FTabItems.ClearItems();
    FCalledFromPreview = false;
    FTabs->blockSignals(true);
    // The bar is cut to the length of the tab list without signalling, so no switch starts in the
    // middle.
    while (FTabs->count() > FTabItems.Count())
        FTabs->removeTab(FTabs->count() - 1);
    FTabs->blockSignals(false);
    FTabs->setVisible(FTabItems.Count() > 1);
}

QRect TfrxPreview::TabCloseMark(int Index) const
{
    const QRect tab = FTabs->tabRect(Index);
    return QRect(tab.left() + 8, 6, 11, 13);   // x from +8 to +18, y above 5 up to 18
}

bool TfrxPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FTabs && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint point = mouse->position().toPoint();
        const int index = FTabs->tabAt(point);
        // The first tab is left out, so its mark does not close it. A release that closes a tab is
        // consumed, and the bar does not see it.
        if (mouse->button() == Qt::LeftButton && index > 0 && TabCloseMark(index).contains(point)) {
            RemoveTab(index);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
