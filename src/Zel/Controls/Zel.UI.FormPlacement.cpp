/*
 * Remembers where a window was and puts it back in a usable place when it opens. The placement
 * travels as text from the window into a name=value list held by the settings service, and comes
 * back through ReadPlacement and ApplyWindowPlacement, which adapts it to the monitors present
 * now. The base form restores and centres when it is shown, then applies its size limits and fits
 * itself to the work area, and saves on close; TFormPlacement does the restoring and saving for
 * other widgets. An event filter on the native window turns mouse presses near the border into a
 * system resize.
 */
#include "Zel.UI.FormPlacement.h"

#include "Zel.Controls.h"
#include "Zel.System.Classes.h"
#include "Zel.System.NotifyProperty.h"
#include "Zel.System.Services.h"
#include "Zel.System.Types.h"
#include "Zel.UI.CompositedOpening.h"
#include "Zel.UI.FormPlacement.Intf.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr char BandProperty[] = "ZelResizeBandWidth";

// Cuts off the name and the equals sign: for the name "Main" the line "Main=ABC" is read from
// index 5, giving "ABC". A missing name gives an empty string, which the callers treat as nothing
// saved.
QString PlacementValue(const TStringList* list, const QString& name)
{
    const qsizetype i = list->IndexOfName(name);
    return i < 0 ? QString() : (*list)[i].mid(name.size() + 1);
}

// A changed line is put back at its old index, so the order of the list stays the same; an equal
// line is not touched at all.
void SetPlacementValue(TStringList* list, const QString& name, const QString& value)
{
    const QString line = name + u'=' + value;
    const qsizetype i = list->IndexOfName(name);
    if (i < 0) {
        list->Add(line);
    } else if ((*list)[i] != line) {
        list->Delete(i);
        list->Insert(i, line);
    }
}

std::shared_ptr<IPlacementSettings> PlacementSettings()
{
    return FindService<IPlacementSettings>();
}

QString ReadPlacement(const QString& key)
{
    const auto settings = PlacementSettings();
    return settings && settings->GetPlacements() ? PlacementValue(settings->GetPlacements(), key) : QString();
}

void WritePlacement(const QString& key, const QWidget* form)
{
    if (const auto settings = PlacementSettings(); settings && settings->GetPlacements())
        SetPlacementValue(settings->GetPlacements(), key, WindowPlacementText(form));
}

// The room the frame takes on both sides together: a client area of 400 x 300 in a frame of 416 x
// 339 gives 16 x 39.
QSize FrameExtra(const QWidget* form)
{
    return form->frameGeometry().size() - form->geometry().size();
}

// Centres by outer sizes: a form 400 wide over an owner at 100 that is 1000 wide lands at 100 +
// 600 / 2 = 400. A hidden owner does not count; the form's own monitor takes its place. The result
// may stick out of the screen, which FitToWorkArea corrects later in showEvent.
void CenterOnOwner(QWidget* form)
{
    const QWidget* owner = form->parentWidget() ? form->parentWidget()->window() : ApplicationMainForm();
    QRect area;
    if (owner && owner != form && owner->isVisible())
        area = owner->frameGeometry();
    else if (QScreen* screen = MonitorFromRect(form->frameGeometry()))
        area = screen->availableGeometry();
    if (area.isEmpty())
        return;
    const QSize size = form->frameGeometry().size();
    form->move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

} // namespace

// --- routines on any form ---------------------------------------------------------------

QScreen* MonitorFromRect(const QRect& Rect)
{
    QScreen* best = nullptr;
    // Starting at 0 with a strict comparison means that a screen without overlap is not chosen
    // here and that the first of two equal overlaps wins. An empty rectangle overlaps nothing and
    // goes on to the distance search.
    qint64 bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(Rect);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    if (best)
        return best;
    double bestDistance = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        // The gap on an axis is 0 where the ranges overlap, so a rectangle straight below a screen
        // is measured by its vertical gap alone. Gaps of 30 and 40 give a distance of 50.
        const int dx = std::max({g.left() - Rect.right(), Rect.left() - g.right(), 0});
        const int dy = std::max({g.top() - Rect.bottom(), Rect.top() - g.bottom(), 0});
        const double distance = std::hypot(dx, dy);
        if (!best || distance < bestDistance) {
            best = screen;
            bestDistance = distance;
        }
    }
    return best;
}

QString WindowPlacementText(const QWidget* Form)
{
    const TWindowPlacement p = ReadWindowPlacement(Form);
    // The raw bytes of the structure are the saved format, so a change to the layout of
    // TWindowPlacement also changes what stored texts mean.
    return BufferToHex(&p, sizeof p);
}

QRect SavedNormalRect(const QString& Key)
{
    const QString text = ReadPlacement(Key);
    if (text.isEmpty())
        return {};
    TWindowPlacement p;
    try {
        HexToBuffer(text, &p, sizeof p);
    } catch (const Exception&) {
        return {};
    }
    // Right and bottom are exclusive here, so the width is simply right - left, and a rectangle
    // without area counts as no placement.
    if (p.right <= p.left || p.bottom <= p.top)
        return {};
    return {p.left, p.top, p.right - p.left, p.bottom - p.top};
}

void ApplyWindowPlacement(QWidget* Form, const QString& Text, bool KeepSize)
{
    if (!Form || Text.isEmpty())
        return;
    TWindowPlacement p;
    try {
        HexToBuffer(Text, &p, sizeof p);
    } catch (const Exception&) {
        return;
    }
    // A rectangle of no size would open a window nobody can see or close.
    if (p.right <= p.left || p.bottom <= p.top)
        return;
    // A form closed while minimized comes back as a normal window.
    if (p.showCmd == swMinimized)
        p.showCmd = swNormal;
    if (KeepSize) {
        // Only the saved position is used then; the form's present size replaces the saved one
        // before the monitor is looked up.
        p.right = p.left + Form->width();
        p.bottom = p.top + Form->height();
    }
    QRect normal(p.left, p.top, p.right - p.left, p.bottom - p.top);
    QScreen* placementMonitor = MonitorFromRect(normal);
    const QWidget* main = ApplicationMainForm();
    // Other forms follow the main form to its monitor; the main form itself, or a form opened
    // without one, goes to the monitor of its saved rectangle.
    QScreen* target = main && main != Form ? MonitorFromRect(main->frameGeometry()) : placementMonitor;

    if (p.showCmd == swMaximized) {
        p.showCmd = swHide;
        WriteWindowPlacement(Form, p);
        // Maximizing fills the monitor the window is on, so the window is first moved to the
        // target unless that monitor starts at the origin.
        if (target && (target->geometry().left() != 0 || target->geometry().top() != 0))
            Form->setGeometry(target->geometry());
        Form->setWindowState((Form->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        return;
    }
    Form->setWindowState(Form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    if (target) {
        const QRect t = target->geometry();
        // Keeps the offset from the monitor's corner: a form saved at x = 2020 on a monitor
        // starting at 1920 opens at x = 100 on one starting at 0.
        if (placementMonitor && placementMonitor != target)
            normal.translate(t.left() - placementMonitor->geometry().left(), t.top() - placementMonitor->geometry().top());
        // The whole window, frame and title bar included, must lie on the
        // monitor (the frame is known once the window was shown).
        const QRect outer(normal.topLeft(), normal.size() + FrameExtra(Form));
        // The test uses the full monitor, not its work area. A window too large for the monitor is
        // centred as well and hangs over on both sides; shrinking it is left to FitToWorkArea.
        if (!t.contains(outer))
            normal.moveTo(t.left() + (t.width() - outer.width()) / 2, t.top() + (t.height() - outer.height()) / 2);
    }
    p.left = normal.left();
    p.top = normal.top();
    // QRect::right() is left + width - 1, so the exclusive edges are computed from the width and
    // height instead.
    p.right = normal.left() + normal.width();
    p.bottom = normal.top() + normal.height();
    p.showCmd = swHide;   // position only: showing stays with the form's own show
    WriteWindowPlacement(Form, p);
}

QRect FormWorkArea(const QWidget* Form)
{
    if (QScreen* screen = MonitorFromRect(Form->frameGeometry()))
        return screen->availableGeometry();
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return {QPoint(0, 0), primary->availableSize()};
    return {};
}

void ApplyMinimumClientSize(QWidget* Form, const QSize& Size)
{
    // A dimension of 0 or less leaves its limit as it was. The others are capped so that the
    // framed form can still fit the work area: 800 wanted with a frame of 16 in an area 700 wide
    // gives min(816, 700) - 16 = 684.
    if (!Form || (Size.width() <= 0 && Size.height() <= 0))
        return;
    const QRect wa = FormWorkArea(Form);
    const QSize frame = FrameExtra(Form);
    // Qt's limits are client sizes: the outer limit less the frame.
    if (Size.width() > 0)
        Form->setMinimumWidth(std::min(Size.width() + frame.width(), wa.width()) - frame.width());
    if (Size.height() > 0)
        Form->setMinimumHeight(std::min(Size.height() + frame.height(), wa.height()) - frame.height());
}

void FitToWorkArea(QWidget* Form)
{
    if (!Form || (Form->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect wa = FormWorkArea(Form);
    if (wa.isEmpty())
        return;
    const QRect outer = Form->frameGeometry();
    // The size is cut first, so that the moves below can always bring the whole window inside.
    const int w = std::min(outer.width(), wa.width());
    const int h = std::min(outer.height(), wa.height());
    int left = outer.left(), top = outer.top();
    // The far edge is corrected before the near one, so the left and top edges, and with them the
    // start of the title bar, win in a conflict.
    if (left + w > wa.left() + wa.width())
        left = wa.left() + wa.width() - w;
    if (left < wa.left())
        left = wa.left();
    if (top + h > wa.top() + wa.height())
        top = wa.top() + wa.height() - h;
    if (top < wa.top())
        top = wa.top();
    if (left == outer.left() && top == outer.top() && w == outer.width() && h == outer.height())
        return;
    const QSize frame = FrameExtra(Form);
    // setGeometry takes the client rectangle, so the outer corner is shifted by the frame's
    // offset: with the outer left at 100 and the client left at 108, 8 is added to the new left.
    Form->setGeometry(left + (Form->geometry().left() - outer.left()), top + (Form->geometry().top() - outer.top()),
                      w - frame.width(), h - frame.height());
}

int ResizeBandWidthFor(int Dpi)
{
    // Gives 4 at 96 dpi and 6 at 144; a value below 96 still gives 4.
    return MulDiv(4, std::max(Dpi, 96), 96);
}

bool IsSizeable(const QWidget* Form)
{
    // Equal minimum and maximum sizes are how Qt expresses a fixed size. A null form counts as not
    // sizeable.
    return Form && Form->minimumSize() != Form->maximumSize()
           && !(Form->windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
}

// --- TControlSizeHelper ---------------------------------------------------------------------

int TControlSizeHelper::OuterWidth(const QWidget* Control)
{
    // With margins of 3 on each side, a control 75 wide takes up 81.
    const QMargins m = ControlMargins(Control);
    return m.left() + Control->width() + m.right();
}

int TControlSizeHelper::OuterHeight(const QWidget* Control)
{
    const QMargins m = ControlMargins(Control);
    return m.top() + Control->height() + m.bottom();
}

int TControlSizeHelper::WidthOverhead(const QWidget* Control, const QWidget* Inner)
{
    // What the control needs around its inner widget: 120 outside and 100 inside give 20, to be
    // added to a wanted inner width.
    return Control->width() - Inner->width();
}

int TControlSizeHelper::HeightOverhead(const QWidget* Control, const QWidget* Inner)
{
    return Control->height() - Inner->height();
}

int TControlSizeHelper::CaptionControlWidth(const QWidget* Control, const QFontMetrics& Metrics, const QString& Text,
                                            int Indent, int Extra)
{
    const QMargins m = ControlMargins(Control);
    // The width of one "R" is spare room that grows with the font.
    return m.left() + Indent + Metrics.horizontalAdvance(Text) + Metrics.horizontalAdvance(u'R') + Extra + m.right();
}

// --- TFormPlacement --------------------------------------------------------------------------

void TFormPlacement::Restore()
{
    if (FKey.isEmpty() || !FForm)
        return;
    if (!FRead) {
        // FRead is set even when nothing was found, so an empty answer is remembered too and the
        // settings are not asked again.
        FValue = ReadPlacement(FKey);
        FRead = true;
    }
    if (FValue.isEmpty())
        return;
    // Keeps showEvent from centring the form on its owner and so undoing the restored position.
    if (auto* zel = qobject_cast<TZelForm*>(FForm.data()))
        zel->SetPosition(poDefaultPosOnly);
    ApplyWindowPlacement(FForm, FValue, !IsSizeable(FForm));
    FApplied = true;
    FitToWorkArea(FForm);
}

void TFormPlacement::Save()
{
    if (!FKey.isEmpty() && FForm)
        WritePlacement(FKey, FForm);
}

// --- TZelForm ----------------------------------------------------------------------------------

TZelForm::TZelForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    AddCompositedStyle(this);
    // The destructor must remove this same observer, or the guide would keep calling a form that
    // no longer exists.
    if (auto notify = std::dynamic_pointer_cast<INotifyPropertyChanged>(UxGuide()))
        notify->AddObserver(TPropertyChangedEvent::Of<&TZelForm::UxGuideChanged>(this));
    // The object name serves as the key when none is set, so a name given after persistence was
    // switched on can be what makes restoring possible.
    connect(this, &QObject::objectNameChanged, this, [this] { CheckPlacement(); });
}

TZelForm::~TZelForm()
{
    if (auto notify = std::dynamic_pointer_cast<INotifyPropertyChanged>(UxGuide()))
        notify->RemoveObserver(TPropertyChangedEvent::Of<&TZelForm::UxGuideChanged>(this));
    RemoveResizeBand();
}

void TZelForm::PersistPlacementAs(const QString& Key)
{
    // Both fields are set before the single check, because the first restore reads the settings
    // with whatever key holds at that moment.
    FPlacementKey = Key;
    FPersistPlacement = true;
    CheckPlacement();
}

void TZelForm::SetPersistPlacement(bool Value)
{
    if (FPersistPlacement == Value)
        return;
    FPersistPlacement = Value;
    CheckPlacement();
}

QString TZelForm::PlacementKey() const
{
    if (!FPlacementKey.isEmpty())
        return FPlacementKey;
    if (objectName().compare(u"ViewForm"_s, Qt::CaseInsensitive) == 0)
        return {};
    return objectName();
}

void TZelForm::SetPlacementKey(const QString& Value)
{
    if (FPlacementKey == Value)
        return;
    FPlacementKey = Value;
    CheckPlacement();
}

void TZelForm::SetMinimumClientSize(const QSize& Value)
{
    FMinimumClientSize = Value;
    // A hidden form only stores the size; showEvent applies it.
    if (isVisible()) {
        UpdateSizeConstraints();
        FitToWorkArea(this);
    }
}

int TZelForm::GetResizeBandWidth() const
{
    return ResizeBandWidthFor(ScreenPixelsPerInch());
}

void TZelForm::CheckPlacement()
{
    if (FPersistPlacement && !PlacementKey().isEmpty())
        RestorePlacement();
}

void TZelForm::RestorePlacement()
{
    // The settings are read on the first call only; later calls apply the cached text again. When
    // there are settings but no saved text, the form is centred on its owner instead.
    if (!FRestored) {
        FRestored = true;
        if (!PlacementSettings())
            return;
        FPlacementValue = ReadPlacement(PlacementKey());
        if (FPlacementValue.isEmpty())
            FPosition = poOwnerFormCenter;
    }
    if (!FPlacementValue.isEmpty()) {
        // Replaces a requested centring, which would otherwise move the form away from the
        // restored position in showEvent.
        FPosition = poDefaultPosOnly;
        ApplyWindowPlacement(this, FPlacementValue, false);
        FPlacementApplied = true;
    }
}

void TZelForm::SavePlacement()
{
    if (!PlacementKey().isEmpty())
        WritePlacement(PlacementKey(), this);
}

void TZelForm::UpdateSizeConstraints()
{
    ApplyMinimumClientSize(this, GetMinimumClientSize());
}

void TZelForm::UxGuideChanged(QObject*, const QString&)
{
    // Any property change renews the limits, whatever its name. A hidden form can wait, since
    // showEvent does the same work.
    if (isVisible()) {
        UpdateSizeConstraints();
        FitToWorkArea(this);
    }
}

void TZelForm::showEvent(QShowEvent* event)
{
    // Restoring and centring come first, so that the limits and the fitting below work on the
    // position chosen.
    CheckPlacement();
    // Spontaneous events come from the window system, for instance when a minimized window
    // returns, and must not centre a form the user has moved.
    if (FPosition == poOwnerFormCenter && !event->spontaneous())
        CenterOnOwner(this);
    QWidget::showEvent(event);
    UpdateSizeConstraints();
    FitToWorkArea(this);
    StartCompositedOpening(this);
    InstallResizeBand();
}

void TZelForm::closeEvent(QCloseEvent* event)
{
    if (FPersistPlacement)
        SavePlacement();
    QWidget::closeEvent(event);
}

void TZelForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A form first shown maximized got no band; the resize on leaving that state installs it.
    InstallResizeBand();
}

void TZelForm::InstallResizeBand()
{
    // The native window does not exist until Qt has created it, so an early call does nothing and
    // a later show or resize tries again.
    if (!windowHandle() || !IsSizeable(this))
        return;
    const int band = GetResizeBandWidth();
    if (band < 1 || (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        return;
    setProperty(BandProperty, band);
    // Qt may create a new native window for the same form, so the filter moves along with it.
    // Sitting on the window rather than the widget, it sees the mouse before the children do,
    // which is why the band works where they cover the edge.
    if (FBandWindow != windowHandle()) {
        if (FBandWindow)
            FBandWindow->removeEventFilter(this);
        FBandWindow = windowHandle();
        FBandWindow->installEventFilter(this);
    }
}

void TZelForm::RemoveResizeBand()
{
    if (FBandWindow)
        FBandWindow->removeEventFilter(this);
    FBandWindow = nullptr;
    // An invalid variant removes the property, so InResizeBand reads a width of 0 and reports no
    // edge.
    setProperty(BandProperty, QVariant());
}

Qt::Edges TZelForm::InResizeBand(const QPoint& GlobalPos) const
{
    const int band = property(BandProperty).toInt();
    if (band <= 0 || (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        return {};
    // With a frame at x = 100 that is 400 wide and a band of 4, x from 100 to 103 is the left edge
    // and from 496 to 499 the right. Near a corner two edges are set together, which makes the
    // resize diagonal.
    const QRect r = frameGeometry();
    if (!r.contains(GlobalPos))
        return {};
    Qt::Edges edges;
    if (GlobalPos.x() < r.left() + band)
        edges |= Qt::LeftEdge;
    if (GlobalPos.x() >= r.left() + r.width() - band)
        edges |= Qt::RightEdge;
    if (GlobalPos.y() >= r.top() + r.height() - band)
        edges |= Qt::BottomEdge;
    if (BandOnAllEdges() && GlobalPos.y() < r.top() + band)
        edges |= Qt::TopEdge;
    return edges;
}

bool TZelForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FBandWindow)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const Qt::Edges edges = InResizeBand(mouse->globalPosition().toPoint());
        if (event->type() == QEvent::MouseMove) {
            if (edges) {
                const bool diagonalDown = (edges & Qt::BottomEdge) && (edges & Qt::RightEdge);
                const bool diagonalUp = (edges & Qt::BottomEdge) && (edges & Qt::LeftEdge);
                FBandWindow->setCursor(diagonalDown ? Qt::SizeFDiagCursor
                                       : diagonalUp ? Qt::SizeBDiagCursor
                                       : (edges & (Qt::LeftEdge | Qt::RightEdge)) ? Qt::SizeHorCursor
                                                                                  : Qt::SizeVerCursor);
                // Remembers that the band set the cursor, so it is reset once on leaving the band
                // and not on each move elsewhere.
                FBandCursor = true;
            } else if (FBandCursor) {
                FBandWindow->unsetCursor();
                FBandCursor = false;
            }
        } else if (edges && mouse->button() == Qt::LeftButton) {
            // The window system takes over the drag from here. Returning true keeps the press from
            // the child under the mouse, while moves are passed on.
            FBandWindow->startSystemResize(edges);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
