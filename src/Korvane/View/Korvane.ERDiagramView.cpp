/*
 * Shows a database schema as boxes joined by lines and lets the user move, zoom, print and save
 * the drawing. Metadata, density, font and layout go to the layout object; its chart model signals
 * each update, and SyncScene then mirrors the model into graphics items that hold raw pointers to
 * its boxes and lines. Items call back into the view for painting and to report drags, so the
 * model stays the one source of positions. While the view is hidden, a new schema or refresh is
 * only noted, and showEvent applies it. Painting reads one shared colour set, which output
 * commands switch to paper colours for their duration.
 */
#include "Korvane.ERDiagramView.h"

#include "Zel.Binding.Events.h"
#include "Zel.Controls.h"
#include "Zel.Printing.DX.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.Graphics.h"
#include "Zel.UI.ImageTools.h"
#include "Zel.UI.OpenDialog.Intf.h"
#include "Zel.UI.SkinPainters.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QTimer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QImageWriter>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

ZEL_REGISTER_EVENTS(TKorvaneERDiagramView, ZEL_EVENT(TKorvaneERDiagramView, OnLayoutChange),
                    ZEL_EVENT(TKorvaneERDiagramView, OnActivatedObjectChange),
                    ZEL_EVENT(TKorvaneERDiagramView, OnEntityActivated))

namespace {

// Free space in chart units that PictureRect adds on each side of the content; it does not affect
// the layout on screen.
constexpr int kMargin = 40;

// Computes a * b / c in double, so the product cannot overflow an int, and rounds to the nearest
// whole number: ScaledBy(18, 30, 100) is 5.4 and gives 5. c must not be 0, so callers that divide
// by a zoom clamp it to at least 1.
int ScaledBy(int a, int b, int c)
{
    return int(std::lround(double(a) * b / c));
}

// 55 % of the first colour and 45 % of the second, each channel capped.
QColor Mix(const QColor& a, const QColor& b)
{
    // The two shares are rounded separately: white with white gives 140 + 115 = 255, white with
    // black gives 140, a mid grey used for secondary text.
    const auto ch = [](int x, int y) { return std::min(255, ScaledBy(x, 55, 100) + ScaledBy(y, 45, 100)); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()));
}

// Tries the name with the suffixes _16, _24 and _32 and collects whatever exists. A size that is
// missing, by a negative index or by an exception, is skipped, so the icon may hold fewer sizes or
// none.
QIcon NamedIcon(const QString& name)
{
    QIcon icon;
    for (const int size : {16, 24, 32}) {
        TImageList list(size, size);
        try {
            const int index = ImageTools()->AddImageToImageList(list, name + u'_' + QString::number(size), itNormal);
            if (index >= 0)
                icon.addPixmap(QPixmap::fromImage(list.GetBitmap(index)));
        } catch (const std::exception&) {
            // no image of that size
        }
    }
    return icon;
}

// Works with a unit vector along the line and its normal, so the mark turns with the line. For a
// tip at (100,50) reached from (60,50), the one-dash kind draws a bar at x = 92 from y 55 to 45;
// any other kind draws prongs from (89,50) to y 56, 50 and 44 on the edge, with a bar at x = 86.
// If both points coincide, the length is taken as 1 and the division stays defined.
void DrawArrow(QPainter* p, QPoint tip, QPoint from, TERArrowKind kind)
{
    // along the last run, pointing at the box edge
    const QPointF dir = QPointF(tip - from) / std::max(1.0, std::hypot(double(tip.x() - from.x()), double(tip.y() - from.y())));
    const QPointF normal(-dir.y(), dir.x());
    const QPointF t(tip);
    if (kind == eraOpenOneDash) {
        const QPointF c = t - dir * 8;
        p->drawLine(c + normal * 5, c - normal * 5);
        return;
    }
    // "many": three prongs spreading onto the edge, and a dash before them
    const QPointF root = t - dir * 11;
    p->drawLine(root, t + normal * 6);
    p->drawLine(root, t);
    p->drawLine(root, t - normal * 6);
    const QPointF c = t - dir * 14;
    p->drawLine(c + normal * 5, c - normal * 5);
}

} // namespace

// --- text measures of the view's fonts ----------------------------------------

class TKorvaneERDiagramView::TMetrics : public IERMetrics
{
public:
    // Only stores the pointer, because the view creates this object in its own initializer list
    // and is not fully built yet.
    explicit TMetrics(TKorvaneERDiagramView* view) : FView(view) {}
    void Update() override { FView->UpdateMetrics(); }
    int RowHeight() const override { return FView->FRowHeight; }
    int HeaderHeight() const override { return FView->FHeaderHeight; }
    int KeyWidth() const override { return FView->FKeyWidth; }
    int TextWidth(TERTextFont Font, const QString& Text) const override
    {
        // Measures with the same TextFont that DrawEntity paints with. If the two used different
        // fonts, boxes sized from these widths would no longer fit their text.
        return QFontMetrics(FView->TextFont(Font)).horizontalAdvance(Text);
    }

private:
    TKorvaneERDiagramView* FView;
};

// --- items ---------------------------------------------------------------------

TEREntityObject::TEREntityObject(TKorvaneERDiagramView* View, TERChartBox* Box) : FView(View), FBox(Box)
{
    // ItemSendsGeometryChanges is what makes Qt report position changes to itemChange; without it
    // a dragged box would never reach the chart model.
    setFlags(ItemIsMovable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(false);
    Follow();
}

// Local coordinates: the item's position already carries the box's place in the chart, so the
// rectangle starts at 0,0.
QRectF TEREntityObject::boundingRect() const
{
    return QRectF(0, 0, FBox->Bounds.width(), FBox->Bounds.height());
}

void TEREntityObject::paint(QPainter* Painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Read from the painter and not from the chart's zoom, so a picture or a printed page is
    // judged by the scale it is really painted at. A scale of 1.5 gives 150; a result below 1
    // falls back to 100.
    int zoom = int(std::lround(Painter->worldTransform().m11() * 100));
    if (zoom < 1)
        zoom = 100;
    FView->DrawEntity(Painter, FBox, boundingRect(), zoom);
}

// Copies position and visibility from the model to the item. setPos calls itemChange at once, and
// FFollowing tells it that the move came from the model and must not be sent back there as a drag.
void TEREntityObject::Follow()
{
    FFollowing = true;
    if (pos() != QPointF(FBox->Bounds.topLeft()))
        setPos(FBox->Bounds.topLeft());
    FFollowing = false;
    setVisible(FBox->Visible);
}

// A drag passes here twice. Before the move the proposed position is rounded, so (10.6, 20.2)
// becomes (11, 20); after it the final position goes to the chart model. Moves made by Follow skip
// both steps.
QVariant TEREntityObject::itemChange(GraphicsItemChange Change, const QVariant& Value)
{
    if (Change == ItemPositionChange && !FFollowing)
        return QPointF(Value.toPointF().toPoint());   // whole units, as the chart keeps them
    if (Change == ItemPositionHasChanged && !FFollowing)
        FView->BoxMovedOnScreen(FBox, pos().toPoint());
    return QGraphicsItem::itemChange(Change, Value);
}

TERConnectionObject::TERConnectionObject(TKorvaneERDiagramView* View, TERChartConnection* Connection)
    : FView(View), FConnection(Connection)
{
    setZValue(-1);   // lines under the boxes
    Follow();
}

void TERConnectionObject::Follow()
{
    // Must run before FLine changes, since boundingRect is computed from FLine and the scene has
    // to note the old area before it is replaced.
    prepareGeometryChange();
    FLine = FConnection->Polyline();
    update();
}

// Each point counts as a 1 x 1 rectangle, because a rectangle of zero size is null to Qt and would
// be dropped by united. The 16 units around the result leave room for the end marks, which reach
// 14 units back along the line and 6 to the side.
QRectF TERConnectionObject::boundingRect() const
{
    QRectF r;
    for (const QPoint& p : FLine)
        r = r.isNull() ? QRectF(p, QSizeF(1, 1)) : r.united(QRectF(p, QSizeF(1, 1)));
    return r.adjusted(-16, -16, 16, 16);
}

// Hit testing uses this outline: a band 7 units wide along the line, so the pointer may be about 3
// units off. Without it Qt would take the whole bounding rectangle, including the empty area
// between the bends.
QPainterPath TERConnectionObject::shape() const
{
    QPainterPath path;
    if (FLine.isEmpty())
        return path;
    path.moveTo(FLine.front());
    for (qsizetype i = 1; i < FLine.size(); ++i)
        path.lineTo(FLine[i]);
    QPainterPathStroker stroker;
    stroker.setWidth(7);
    return stroker.createStroke(path);
}

void TERConnectionObject::paint(QPainter* Painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The end marks below read the second and the second-to-last point, so a line needs at least
    // two.
    if (FLine.size() < 2)
        return;
    QPen pen(FView->Colors().Line, 1);
    // The width is in chart units and scales with the zoom: at 200 % the line is 2 pixels wide.
    pen.setCosmetic(false);
    Painter->setRenderHint(QPainter::Antialiasing, true);
    Painter->setPen(pen);
    // A separate pen carries the dash style, so the end marks of a dashed connection are still
    // drawn solid.
    QPen line = pen;
    if (FConnection->Dashed)
        line.setStyle(Qt::DashLine);
    Painter->setPen(line);
    for (qsizetype i = 0; i + 1 < FLine.size(); ++i)
        Painter->drawLine(FLine[i], FLine[i + 1]);
    Painter->setPen(pen);
    DrawArrow(Painter, FLine.front(), FLine[1], FConnection->SourceArrow);
    DrawArrow(Painter, FLine.back(), FLine[FLine.size() - 2], FConnection->DestArrow);
}

// --- the chart on screen -----------------------------------------------------

TERFlowChart::TERFlowChart(TKorvaneERDiagramView* View, QWidget* parent) : QGraphicsView(parent), FView(View)
{
    setObjectName(u"ERFlowChart"_s);
    setFrameShape(QFrame::NoFrame);
    // Keeps the chart origin in the top left corner when the chart is smaller than the window; Qt
    // would centre it otherwise.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Move events must also arrive with no button pressed, since that is when mouseMoveEvent shows
    // hints.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setDragMode(QGraphicsView::NoDrag);
    setTransformationAnchor(QGraphicsView::NoAnchor);
}

// Paints the part of the chart that fills the bitmap at the current zoom, starting at the chart
// origin: 800 pixels at 200 % cover 400 units. The background is left to the caller to fill
// beforehand.
void TERFlowChart::RenderTo(QImage& Bitmap)
{
    QPainter painter(&Bitmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF source(0, 0, Bitmap.width() * 100.0 / std::max(1, FView->Zoom()),
                        Bitmap.height() * 100.0 / std::max(1, FView->Zoom()));
    scene()->render(&painter, QRectF(0, 0, Bitmap.width(), Bitmap.height()), source, Qt::IgnoreAspectRatio);
}

// Qt lists the items topmost first, so the front box wins. Boxes without an entity, such as the
// margin object, are passed over, which lets callers use the result's Entity without a check.
TEREntityObject* TERFlowChart::EntityObjectAt(QPoint ViewportPos) const
{
    for (QGraphicsItem* item : items(ViewportPos))
        if (auto* box = dynamic_cast<TEREntityObject*>(item); box && box->Box()->Entity)
            return box;
    return nullptr;
}

TERConnectionObject* TERFlowChart::ConnectionObjectAt(QPoint ViewportPos) const
{
    for (QGraphicsItem* item : items(ViewportPos))
        if (auto* line = dynamic_cast<TERConnectionObject*>(item))
            return line;
    return nullptr;
}

void TERFlowChart::keyPressEvent(QKeyEvent* Event)
{
    // The view is asked first; a key it does not consume goes on to the base class, where the
    // arrow and page keys scroll.
    if (FView->HandleKey(Event->key(), Event->modifiers())) {
        Event->accept();
        return;
    }
    QGraphicsView::keyPressEvent(Event);
}

void TERFlowChart::wheelEvent(QWheelEvent* Event)
{
    if (Event->modifiers() & Qt::ControlModifier) {
        FView->HandleWheel(Event->angleDelta().y());
        Event->accept();
        return;
    }
    QGraphicsView::wheelEvent(Event);
}

void TERFlowChart::mouseDoubleClickEvent(QMouseEvent* Event)
{
    FView->ActivateAt(Event->position().toPoint());
    Event->accept();
}

// The base class runs first so that a drag moves its box. No hint is looked up while the left
// button is down.
void TERFlowChart::mouseMoveEvent(QMouseEvent* Event)
{
    QGraphicsView::mouseMoveEvent(Event);
    if (!(Event->buttons() & Qt::LeftButton))
        FView->ShowHintAt(Event->position().toPoint(), Event->globalPosition().toPoint());
}

void TERFlowChart::mousePressEvent(QMouseEvent* Event)
{
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    QGraphicsView::mousePressEvent(Event);
}

void TERFlowChart::contextMenuEvent(QContextMenuEvent* Event)
{
    FView->ShowPopupMenu(Event->globalPos());
    Event->accept();
}

// --- the view ------------------------------------------------------------------

TKorvaneERDiagramView::TKorvaneERDiagramView(QWidget* parent)
    : TViewPanel(parent), FMetrics(std::make_unique<TMetrics>(this)), FFont(new TFont(this)), FAsync(CreateAsync())
{
    setObjectName(u"ERDiagramView"_s);
    // Gives the text measures a font to work with until SetFont is called.
    FViewFont = font();
    // The layout gets a plain pointer to the metrics, which the view owns, so FMetrics has to
    // outlive it.
    FLayout = std::make_unique<TERDiagramLayout>(FMetrics.get());
    FScene = new QGraphicsScene(this);
    FChart = new TERFlowChart(this, this);
    FChart->setScene(FScene);
    SetControlAlign(FChart, alClient);
    // The handler is looked up at each call, so it can be assigned or replaced after construction.
    FLayout->OnLayoutChange = [this] {
        if (OnLayoutChange)
            OnLayoutChange(this);
    };
    connect(FLayout->Chart(), &TERChartModel::Updated, this, &TKorvaneERDiagramView::SyncScene);
    // Items point straight at the model's boxes and connections, so they have to go when the model
    // is cleared.
    connect(FLayout->Chart(), &TERChartModel::Cleared, this, &TKorvaneERDiagramView::DropItems);
    BuildPopupMenu();
    // Needs the scene, whose background it sets, and also computes the first row and header sizes.
    UpdateColors();
}

TKorvaneERDiagramView::~TKorvaneERDiagramView()
{
    // The order matters. Queued calls are stopped first so none reaches a view being torn down,
    // then the model is cut off so it can no longer trigger SyncScene or the layout handler. The
    // items go next, while the boxes they point to still exist.
    FAsync->StopAllTasks();
    disconnect(FLayout->Chart(), nullptr, this, nullptr);
    FLayout->OnLayoutChange = nullptr;
    DropItems();
    // The chart may hold the focus: it goes while the view is whole, so the
    // focus change it causes meets a living view.
    delete FChart;
    FChart = nullptr;
}

// While a schema is waiting for the view to be shown, this reports the waiting one, so a caller
// reads back what it has set.
TDLSQLiteMetadata* TKorvaneERDiagramView::CurrentMetadata() const
{
    return FMetadataWhileHidden ? FHiddenMetadata.data() : FLayout->CurrentMetadata();
}

void TKorvaneERDiagramView::SetCurrentMetadata(TDLSQLiteMetadata* Value)
{
    // Only a real schema is put off until the view is shown; null goes through to the layout at
    // once, even while hidden, and cancels whatever was waiting.
    if (Value && !isVisible()) {
        if (!FMetadataWhileHidden && Value == FLayout->CurrentMetadata())
            return;
        // A saved layout belongs to one database. Setting the same waiting schema twice keeps a
        // layout that was set in between; a different schema discards it.
        if (!FMetadataWhileHidden || FHiddenMetadata != Value)
            FHiddenLayout.clear();   // as the diagram forgets the layout of the database before
        FHiddenMetadata = Value;
        FMetadataWhileHidden = true;
        return;
    }
    // A value set directly replaces anything noted while hidden, so a later show must not apply
    // the older state over it.
    FMetadataWhileHidden = false;
    FRefreshWhileHidden = false;
    FLayout->SetCurrentMetadata(Value);
}

TERDensity TKorvaneERDiagramView::Density() const
{
    return FLayout->Density();
}

void TKorvaneERDiagramView::SetDensity(TERDensity Value)
{
    FLayout->SetDensity(Value);
}

QString TKorvaneERDiagramView::Layout() const
{
    return FMetadataWhileHidden ? FHiddenLayout : FLayout->Layout();
}

// Goes with the waiting schema if there is one and is applied after it; otherwise it reaches the
// layout directly, whether or not the view is visible.
void TKorvaneERDiagramView::SetLayout(const QString& Value)
{
    if (FMetadataWhileHidden)
        FHiddenLayout = Value;
    else
        FLayout->SetLayout(Value);
}

void TKorvaneERDiagramView::SetFont(const TFont* Value)
{
    if (!Value)
        return;
    const QFont next = FontToQFont(*Value);
    // Read before the flag is set, because the end of the method still needs to know. The first
    // font goes through even if it equals the widget's own; later ones are ignored when nothing
    // changes.
    const bool first = !FFontAssigned;
    if (!first && next == FViewFont)
        return;
    FFontAssigned = true;
    FFont->Assign(Value);
    FViewFont = next;
    setFont(FViewFont);
    // With no boxes, or with a build already running, there is nothing to resize here; the new
    // font is already stored for the next measurement.
    if (!FLayout->HasBoxes() || FLayout->Building())
        return;
    // The first font (the binding's initial copy) only resizes the boxes
    // where they are; a change of font arranges them anew.
    FLayout->Rebuild(false);
    if (!first)
        FLayout->ArrangeAutomatically();
}

QWidget* TKorvaneERDiagramView::GetFocusControl() const
{
    return FChart;
}

// While hidden, only a refresh of the current schema is remembered, and several of them collapse
// into one flag. Refreshes from other senders leave the flag as it was.
void TKorvaneERDiagramView::MetadataAfterRefresh(QObject* Sender)
{
    if (!isVisible()) {
        FRefreshWhileHidden = FRefreshWhileHidden || (Sender && Sender == CurrentMetadata());
        return;
    }
    FLayout->MetadataAfterRefresh(Sender);
}

// Expects the view to be visible already, as it is inside showEvent; otherwise SetCurrentMetadata
// would only put the schema off again. A new schema takes precedence over a noted refresh, since
// laying it out covers both. The saved layout follows last because it refers to that schema's
// boxes.
void TKorvaneERDiagramView::ApplyWhileHidden()
{
    if (FMetadataWhileHidden) {
        const QString layout = std::exchange(FHiddenLayout, QString());
        SetCurrentMetadata(FHiddenMetadata.data());   // lays out the current schema, refreshed or not
        if (!layout.isEmpty())
            FLayout->SetLayout(layout);
    } else if (std::exchange(FRefreshWhileHidden, false))
        FLayout->MetadataAfterRefresh(FLayout->CurrentMetadata());
}

void TKorvaneERDiagramView::ArrangeAutomatically()
{
    FLayout->ArrangeAutomatically();
}

void TKorvaneERDiagramView::ZoomToFit()
{
    FLayout->ZoomToFit(FChart->viewport()->size());
    // The layout only chooses the zoom from the window size; going back to the scroll origin
    // brings the start of the chart into view.
    FChart->horizontalScrollBar()->setValue(FChart->horizontalScrollBar()->minimum());
    FChart->verticalScrollBar()->setValue(FChart->verticalScrollBar()->minimum());
}

void TKorvaneERDiagramView::StepZoom(int Delta)
{
    FLayout->StepZoom(Delta);
}

void TKorvaneERDiagramView::SetZoom(int Value)
{
    FLayout->SetZoom(Value);
}

int TKorvaneERDiagramView::Zoom() const
{
    return FLayout->Chart()->Zoom();
}

QFont TKorvaneERDiagramView::TextFont(TERTextFont Kind) const
{
    // Sized in chart units (pixels at 96 per inch), so that a printer or a
    // picture scales text with the boxes instead of by its own resolution.
    QFont f = FViewFont;
    // A font set in points reports a pixel size of -1. It is converted at 96 per inch, so 9 points
    // become 12 pixels, and never below 1, since Qt rejects a pixel size of 0.
    if (f.pixelSize() <= 0)
        f.setPixelSize(std::max(1, int(std::lround(f.pointSizeF() * 96.0 / 72.0))));
    switch (Kind) {
    case ertHeader:
        f.setBold(true);
        break;
    case ertHeaderItalic:
        f.setBold(true);
        f.setItalic(true);
        break;
    case ertBodyBold:
        f.setBold(true);
        break;
    default:
        break;
    }
    return f;
}

// The layout sizes boxes with these three values and DrawEntity places rows with them, so both
// must see the same numbers. A body font 15 units high gives rows of 18; the key column is as wide
// as "PK" plus 10.
void TKorvaneERDiagramView::UpdateMetrics()
{
    const QFontMetrics body(TextFont(ertBody)), header(TextFont(ertHeader));
    FRowHeight = body.height() + 3;
    FKeyWidth = body.horizontalAdvance(u"PK"_s) + 10;
    FHeaderHeight = header.height() + 8;
}

void TKorvaneERDiagramView::UpdateColors()
{
    QColor content, contentText, header, headerText;
    // Paper colours come before the skin, so a palette or style change in the middle of an export
    // cannot bring screen colours back. Without a skin the system colours serve.
    if (FPaperColors) {
        content = Qt::white;
        contentText = Qt::black;
        header = QColor(232, 232, 232);
        headerText = Qt::black;
    } else if (const ISkinPainterRef skin = RootSkinPainter()) {
        content = ColorToQColor(skin->DefaultContentColor());
        contentText = ColorToQColor(skin->DefaultContentTextColor());
        header = ColorToQColor(skin->DefaultHeaderColor());
        headerText = ColorToQColor(skin->DefaultHeaderTextColor());
    } else {
        content = ColorToQColor(ColorToRGB(clWindow));
        contentText = ColorToQColor(ColorToRGB(SystemColor(COLOR_WINDOWTEXT)));
        header = ColorToQColor(ColorToRGB(clBtnFace));
        headerText = ColorToQColor(ColorToRGB(SystemColor(COLOR_BTNTEXT)));
    }
    // Filled by position, so the order here has to match the order of the fields in the colour
    // struct.
    FColors = {content, contentText, header, headerText, Mix(content, contentText), Mix(header, headerText),
               contentText, contentText};
    FScene->setBackgroundBrush(content);
    UpdateMetrics();
    FScene->update();
}

// A plain flag, not a counter: nested use would end at the first EndPaperColors. InPaperColors is
// the way to keep the two calls paired.
void TKorvaneERDiagramView::BeginPaperColors()
{
    FPaperColors = true;
    UpdateColors();
}

void TKorvaneERDiagramView::EndPaperColors()
{
    FPaperColors = false;
    UpdateColors();
}

bool TKorvaneERDiagramView::event(QEvent* Event)
{
    if (Event->type() == QEvent::ApplicationPaletteChange || Event->type() == QEvent::PaletteChange
        || Event->type() == QEvent::StyleChange)
        UpdateColors();
    return TViewPanel::event(Event);
}

void TKorvaneERDiagramView::showEvent(QShowEvent* Event)
{
    TViewPanel::showEvent(Event);
    ApplyWhileHidden();
    // The focus is requested through the queue, after the show event has been handled; FocusChart
    // checks visibility again because the view may be hidden by then.
    FAsync->DoLater(TThreadMethod(this, &TKorvaneERDiagramView::FocusChart), toIfNotQueued);
}

void TKorvaneERDiagramView::FocusChart()
{
    if (FChart->isVisible())
        FChart->setFocus(Qt::OtherFocusReason);
}

// Clearing the scene deletes the items, so both maps must be emptied with it or SyncScene would
// use dead pointers.
void TKorvaneERDiagramView::DropItems()
{
    FScene->clear();
    FBoxItems.clear();
    FLineItems.clear();
}

// Brings the scene in line with the model. Items are found by the address of their box or
// connection, created on first sight and told to follow afterwards; they leave only through
// DropItems. FSyncing stops re-entry and keeps moves made here from being reported back by
// BoxMovedOnScreen.
void TKorvaneERDiagramView::SyncScene()
{
    if (FSyncing)
        return;
    FSyncing = true;
    const TERChartModel* chart = FLayout->Chart();
    for (const auto& box : chart->Boxes()) {
        auto it = FBoxItems.find(box.get());
        if (it == FBoxItems.end()) {
            auto* item = new TEREntityObject(this, box.get());
            FScene->addItem(item);
            FBoxItems.emplace(box.get(), item);
        } else {
            it->second->Follow();
        }
    }
    for (const auto& line : chart->Connections()) {
        auto it = FLineItems.find(line.get());
        if (it == FLineItems.end()) {
            auto* item = new TERConnectionObject(this, line.get());
            FScene->addItem(item);
            FLineItems.emplace(line.get(), item);
        } else {
            it->second->Follow();
        }
    }
    // the scrollable area: from the origin to the margin object
    QRect area = chart->ContentBounds();
    if (const TERChartBox* margin = FLayout->MarginObject())
        area = area.united(margin->Bounds);
    // Reaches from the origin to the far edges, so an area at (40,40) of 300 x 200 gives a scene
    // of 340 x 240. The minimum of 1 keeps the rectangle from being empty.
    FScene->setSceneRect(QRectF(0, 0, std::max(1, area.x() + area.width()), std::max(1, area.y() + area.height())));
    const double scale = chart->Zoom() / 100.0;
    // Sets the transform only when the scale has really changed, since this method runs on every
    // model update.
    if (!qFuzzyCompare(FChart->transform().m11(), scale))
        FChart->setTransform(QTransform::fromScale(scale, scale));
    FScene->update();
    FSyncing = false;
}

// Called when an item has moved. The chart model keeps the real position, so a drag is passed on
// to it, except during SyncScene, where the position came from the model.
void TKorvaneERDiagramView::BoxMovedOnScreen(TERChartBox* Box, QPoint TopLeft)
{
    if (FSyncing)
        return;
    FLayout->Chart()->MoveBox(Box, TopLeft);
}

void TKorvaneERDiagramView::DrawEntity(QPainter* Painter, const TERChartBox* Box, const QRectF& Rect, int Zoom) const
{
    const TEREntity* entity = Box->Entity;
    if (!entity)
        return;   // the margin object
    const QRect r = Rect.toRect();
    // Added up by hand because QRect's own right() and bottom() lie one unit short of x + width
    // and y + height.
    const int right = r.x() + int(Rect.width()), bottom = r.y() + int(Rect.height());
    // The padding is 8 units, or more when zoomed far out, so that it stays about 2 pixels wide:
    // at 20 % it becomes 10 units.
    const int head = FHeaderHeight, pad = std::max(8, ScaledBy(2, 100, std::max(1, Zoom)));
    Painter->save();
    Painter->setRenderHint(QPainter::TextAntialiasing, true);
    Painter->fillRect(QRect(r.x(), r.y(), int(Rect.width()), int(Rect.height())), FColors.Content);
    Painter->fillRect(QRect(r.x(), r.y(), int(Rect.width()), head), FColors.Header);
    const int textH = QFontMetrics(TextFont(ertHeader)).height();
    int tagW = 0;
    if (const QString tag = EntityTag(*entity); !tag.isEmpty()) {
        Painter->setFont(TextFont(ertTag));
        Painter->setPen(FColors.Tag);
        const int w = QFontMetrics(TextFont(ertTag)).horizontalAdvance(tag);
        Painter->drawText(QRect(right - pad - w, r.y() + (head - textH) / 2, w, textH), Qt::AlignRight | Qt::AlignVCenter,
                          tag);
        // Reserves the tag's width and a gap, so the name stops before it; without a tag it stays
        // 0.
        tagW = w + pad;
    }
    Painter->setFont(TextFont(entity->Kind == erkTable ? ertHeader : ertHeaderItalic));
    Painter->setPen(FColors.HeaderText);
    // What is left between the paddings and the tag: a box 200 wide with padding 8 and a tag of 30
    // leaves 200 - 8 - 38 - 8 = 146. The floor of 0 covers boxes narrower than that.
    const QRect nameRect(r.x() + pad, r.y() + (head - textH) / 2, std::max(0, right - pad - tagW - (r.x() + pad)), textH);
    // An inner save limits the clipping to the name; the lines drawn next need the whole box.
    Painter->save();
    Painter->setClipRect(nameRect);
    Painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, entity->Name);
    Painter->restore();
    Painter->setPen(FColors.Border);
    Painter->drawLine(r.x(), r.y() + head, right, r.y() + head);
    // Moved in by half a unit so the one-unit border lies fully inside the box.
    Painter->drawRect(QRectF(Rect).adjusted(0.5, 0.5, -0.5, -0.5));
    // too small to read: headers only
    if (ScaledBy(FRowHeight, Zoom, 100) > 6) {
        // Rows are drawn only if they come out taller than 6 pixels: a row of 18 units gives 5 at
        // 30 % and is left out, 7 at 40 % and is drawn.
        int y = r.y() + head + 2;
        const QFontMetrics typeMetrics(TextFont(ertType));
        for (const TERColumn* column : VisibleColumns(*entity, FLayout->Density())) {
            const QString mark = ColumnKeyMark(*column);
            if (!mark.isEmpty()) {
                Painter->setFont(TextFont(ertBody));
                Painter->setPen(FColors.Mark);
                Painter->drawText(QRect(r.x() + pad / 2, y + 1, FKeyWidth - pad / 2, FRowHeight),
                                  Qt::AlignLeft | Qt::AlignTop, mark);
            }
            const QString type = ColumnTypeText(*column);
            // Includes the padding, so the type ends one padding before the right edge and the
            // column name is clipped where the type begins.
            const int typeW = typeMetrics.horizontalAdvance(type) + pad;
            Painter->setFont(TextFont(ertType));
            Painter->setPen(FColors.Mark);
            Painter->drawText(QRect(right - typeW, y + 1, typeW - pad, FRowHeight), Qt::AlignRight | Qt::AlignTop, type);
            Painter->setFont(TextFont(column->IsPrimaryKey ? ertBodyBold : ertBody));
            Painter->setPen(FColors.ContentText);
            const QRect nameArea(r.x() + FKeyWidth, y + 1, std::max(0, right - typeW - (r.x() + FKeyWidth)), FRowHeight);
            Painter->save();
            Painter->setClipRect(nameArea);
            Painter->drawText(nameArea, Qt::AlignLeft | Qt::AlignTop, column->Name);
            Painter->restore();
            y += FRowHeight;
            // Stops once the next row would start at or below the box's lower edge.
            if (y >= bottom)
                break;
        }
    }
    Painter->restore();
}

bool TKorvaneERDiagramView::HandleKey(int Key, Qt::KeyboardModifiers Modifiers)
{
    // Combinations with Ctrl or Alt are left to others, so shortcuts are not swallowed.
    if (Modifiers & (Qt::AltModifier | Qt::ControlModifier))
        return false;
    switch (Key) {
    case Qt::Key_0:
    case Qt::Key_ParenRight:   // Shift+0 on many layouts
        SetZoom(100);
        return true;
    case Qt::Key_Plus:
    // The second key of each pair covers the same physical key with or without Shift on common
    // layouts.
    case Qt::Key_Equal:
        StepZoom(10);
        return true;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        StepZoom(-10);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return (Modifiers & Qt::ShiftModifier) != 0;   // consumed, no effect
    default:
        return false;
    }
}

void TKorvaneERDiagramView::HandleWheel(int Delta)
{
    // Only the direction counts: a turn of 120 and one of 480 both zoom in by one step of 10.
    StepZoom(Delta < 1 ? -10 : 10);
}

void TKorvaneERDiagramView::ShowHintAt(QPoint ViewportPos, QPoint GlobalPos)
{
    QString hint;
    // Lines are asked first, and they are found even underneath a box, so where a line runs below
    // one its hint wins. A line without a relationship gives an empty hint and the box is not
    // consulted.
    if (const TERConnectionObject* line = FChart->ConnectionObjectAt(ViewportPos)) {
        if (const TERRelationship* r = line->Connection()->Relationship)
            hint = RelationshipHint(*r);
    } else if (const TEREntityObject* box = FChart->EntityObjectAt(ViewportPos)) {
        hint = EntityHint(*box->Box()->Entity);
    }
    // Runs on each mouse move, so the tooltip is touched only when the text changes; otherwise it
    // would be shown again at every step.
    if (hint == FHint)
        return;
    FHint = hint;
    if (hint.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(GlobalPos, QString(hint).replace(u"\r\n"_s, u"\n"_s), FChart);
}

// Resolves the double-clicked box to its metadata object by name and does nothing if any step
// fails. FActivatedObject is set before the first handler runs so it can be read there. The second
// handler is queued, which lets the mouse event finish before it acts.
void TKorvaneERDiagramView::ActivateAt(QPoint ViewportPos)
{
    TDLSQLiteMetadata* metadata = CurrentMetadata();
    if (!metadata)
        return;
    const TEREntityObject* box = FChart->EntityObjectAt(ViewportPos);
    if (!box)
        return;
    QObject* item = nullptr;
    if (!metadata->FindObject(box->Box()->Entity->Name, item) || !item)
        return;
    FActivatedObject = item;
    if (OnActivatedObjectChange)
        OnActivatedObjectChange(this);
    FAsync->DoLater(TThreadMethod(this, &TKorvaneERDiagramView::FireEntityActivated), toIfNotQueued);
}

void TKorvaneERDiagramView::FireEntityActivated()
{
    if (OnEntityActivated)
        OnEntityActivated(this);
}

void TKorvaneERDiagramView::BuildPopupMenu()
{
    FPopupMenu = new QMenu(this);
    FPopupMenu->setObjectName(u"ERDiagramPopup"_s);
    const auto add = [this](QMenu* menu, const QString& caption, const QString& image, auto slot) {
        QAction* a = menu->addAction(caption);
        if (!image.isEmpty())
            a->setIcon(NamedIcon(image));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add(FPopupMenu, LoadResString(u"Arrange automatically"_s), QString(), [this] { ArrangeAutomatically(); });
    FPopupMenu->addSeparator();
    // The signs in brackets are plain caption text; the keys themselves work through HandleKey.
    add(FPopupMenu, LoadResString(u"Zoom in"_s) + u" (+)"_s, u"pngZoomIn"_s, [this] { StepZoom(10); });
    add(FPopupMenu, LoadResString(u"Zoom out"_s) + u" (-)"_s, u"pngZoomOut"_s, [this] { StepZoom(-10); });
    add(FPopupMenu, LoadResString(u"Zoom to fit"_s), QString(), [this] { ZoomToFit(); });
    add(FPopupMenu, LoadResString(u"Actual size"_s) + u" (0)"_s, QString(), [this] { SetZoom(100); });
    FPopupMenu->addSeparator();
    const QString densities[] = {LoadResString(u"Entities only"_s), LoadResString(u"Key columns only"_s),
                                 LoadResString(u"All columns"_s)};
    // The loop index is both the caption's place and the TERDensity value, so the captions must
    // stay in the order of that enumeration.
    for (int d = 0; d < 3; ++d) {
        QAction* a = add(FPopupMenu, densities[d], QString(), [this, d] { SetDensity(TERDensity(d)); });
        a->setCheckable(true);
        a->setData(d);
        FDensityActions[d] = a;
    }
    FPopupMenu->addSeparator();
    add(FPopupMenu, LoadResString(u"Save as picture..."_s), u"pngImageEditor"_s, [this] { SavePictureCommand(); });
    add(FPopupMenu, LoadResString(u"Export to PDF..."_s), u"pngTableExport"_s, [this] { ExportPDFCommand(false); });
    add(FPopupMenu, LoadResString(u"Export to PDF, single page..."_s), u"pngTableExport"_s,
        [this] { ExportPDFCommand(true); });
    FPopupMenu->addSeparator();
    QMenu* printing = FPopupMenu->addMenu(NamedIcon(u"pngPrint"_s), LoadResString(u"Printing"_s));
    add(printing, LoadResString(u"Print..."_s), u"pngPrint"_s, [this] { PrintCommand(); });
    add(printing, LoadResString(u"Print preview..."_s), u"pngPreview"_s, [this] { PreviewCommand(); });
    add(printing, LoadResString(u"Page setup..."_s), u"pngPageSetup"_s, [this] { PageSetupCommand(); });
    // The check marks are set each time the menu opens, because a click toggles the clicked entry
    // by itself and the density can also change through SetDensity.
    connect(FPopupMenu, &QMenu::aboutToShow, this, [this] {
        for (int d = 0; d < 3; ++d)
            FDensityActions[d]->setChecked(int(Density()) == d);
    });
}

void TKorvaneERDiagramView::ShowPopupMenu(QPoint GlobalPos)
{
    FPopupMenu->popup(GlobalPos);
}

// In chart units, not pixels: content at (40,40) of 300 x 200 becomes (0,0) of 380 x 280.
QRect TKorvaneERDiagramView::PictureRect() const
{
    return FLayout->Chart()->ContentBounds(FLayout->MarginObject()).adjusted(-kMargin, -kMargin, kMargin, kMargin);
}

void TKorvaneERDiagramView::SaveToPicture(const QString& FileName)
{
    const QRect content = PictureRect();
    const int zoom = Zoom() > 0 ? Zoom() : 100;
    // from the chart origin to the content's far edges, scaled
    const qint64 w = std::max<qint64>(1, (qint64(content.x()) + content.width()) * zoom / 100);
    // Computed in 64 bits so a huge chart at a high zoom cannot overflow before the size check. A
    // picture area of 380 x 280 at the origin gives 570 x 420 pixels at 150 %.
    const qint64 h = std::max<qint64>(1, (qint64(content.y()) + content.height()) * zoom / 100);
    QImage bitmap;
    // A size above the limit and a failed allocation both leave the image null, so one check
    // reports either case.
    if (w <= 32767 && h <= 32767)
        bitmap = QImage(int(w), int(h), QImage::Format_RGB888);
    if (bitmap.isNull())
        throw ECustomException(LoadResString(u"The picture would be %d x %d pixels, too large to save. Zoom out and try again."_s)
                                   .replace(u"%d x %d"_s, QString::number(w) + u" x "_s + QString::number(h)));
    InPaperColors([&] {
        // A new QImage has undefined pixels, and areas without items would show them.
        bitmap.fill(FColors.Content);
        FChart->RenderTo(bitmap);
        // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
        // save leaves an existing picture as it was.
        QSaveFile file(FileName);
        if (!file.open(QIODevice::WriteOnly))
            throw ECustomException(u"Cannot create file \""_s + FileName + u"\". "_s + file.errorString());
        // Writes PNG whatever extension the chosen name has.
        QImageWriter writer(&file, "png");
        if (!writer.write(bitmap))
            throw ECustomException(u"Cannot write file \""_s + FileName + u"\". "_s + writer.errorString());
        if (!file.commit())
            throw ECustomException(u"Cannot write file \""_s + FileName + u"\". "_s + file.errorString());
    });
}

void TKorvaneERDiagramView::SavePictureCommand()
{
    if (!FLayout->HasBoxes())
        return;
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(true);
    dialog->SetOptions(ofOverwritePrompt | ofHideReadOnly);
    dialog->SetDefaultExt(u"png"_s);
    dialog->SetFilter(LoadResString(u"PNG files"_s) + u" (*.png)|*.png|"_s + LoadResString(u"All files"_s)
                      + u" (*.*)|*.*"_s);
    if (TDLSQLiteMetadata* metadata = CurrentMetadata(); metadata && metadata->Database()) {
        const QFileInfo file(metadata->Database()->FileName());
        // A database without a file name gets no suggestion. Otherwise only the last extension is
        // replaced: shop.main.db suggests shop.main.png.
        if (!file.fileName().isEmpty())
            dialog->SetFileName(file.completeBaseName() + u".png"_s);
    }
    if (dialog->Execute())
        SaveToPicture(dialog->GetFileName());
}

// Restores the screen colours even if Step throws and then passes the exception on. Step has to
// finish its painting before it returns, because the colours change back right after.
void TKorvaneERDiagramView::InPaperColors(const std::function<void()>& Step)
{
    BeginPaperColors();
    try {
        Step();
    } catch (...) {
        EndPaperColors();
        throw;
    }
    EndPaperColors();
}

void TKorvaneERDiagramView::ExportPDFCommand(bool SinglePage)
{
    if (!FLayout->HasBoxes())
        return;
    // Used only for the single page, which is made as large as the content with its margin.
    const QRect content = PictureRect();
    InPaperColors([&] {
        if (SinglePage)
            ExportControlToPDFSize(FChart, content.width(), content.height());
        else
            ExportControlToPDF(FChart);
    });
}

void TKorvaneERDiagramView::PrintCommand()
{
    if (FLayout->HasBoxes())
        InPaperColors([this] { PrintControl(FChart); });
}

void TKorvaneERDiagramView::PreviewCommand()
{
    if (FLayout->HasBoxes())
        InPaperColors([this] { PreviewControl(FChart); });
}

// Like the other output commands it needs boxes to act, but it runs in the screen colours.
void TKorvaneERDiagramView::PageSetupCommand()
{
    if (FLayout->HasBoxes())
        PageSetupControl(FChart);
}
