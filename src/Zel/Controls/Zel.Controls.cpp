#include "Zel.Controls.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <vector>

namespace {

// How a control sits in its container. Kept beside the widgets rather than
// as dynamic properties: the layout reads these for every child on every
// pass, and a property read by name first searches the widget's whole
// meta-object.
struct TControlPlacement
{
    QPointer<QWidget> Control;   // null once the widget is gone, so a reused address is no match
    TAlign Align = alNone;
    bool WithMargins = false;
    bool AutoSize = false;
    QMargins Margins {3, 3, 3, 3};
};

QHash<const QWidget*, TControlPlacement>& Placements()
{
    static auto* placements = new QHash<const QWidget*, TControlPlacement>();   // lives for the whole run
    return *placements;
}

const TControlPlacement& PlacementOf(const QWidget* Control)
{
    static const TControlPlacement none;
    auto& placements = Placements();
    const auto found = placements.constFind(Control);
    if (found == placements.cend())
        return none;
    if (found->Control.data() != Control) {
        placements.remove(Control);   // a widget destroyed with its signals blocked
        return none;
    }
    return *found;
}

TControlPlacement& PlacementFor(QWidget* Control)
{
    auto& placements = Placements();
    auto found = placements.find(Control);
    if (found != placements.end() && found->Control.data() == Control)
        return *found;
    TControlPlacement placement;
    placement.Control = Control;
    found = placements.insert(Control, placement);
    QObject::connect(Control, &QObject::destroyed, [Control] { Placements().remove(Control); });
    return *found;
}

QPointer<QWidget>& MainFormRef()
{
    static auto* form = new QPointer<QWidget>();   // lives for the whole run
    return *form;
}

TAlignLayout* AlignLayoutOf(QWidget* container)
{
    if (!container)
        return nullptr;
    if (auto* own = qobject_cast<TAlignLayout*>(container->layout()))
        return own;
    if (container->layout())
        return nullptr;   // the container is laid out by a layout of its own choice
    return new TAlignLayout(container);
}

// A child of an aligned container with what the layout reads of its
// placement, looked up once: the layout passes over every child of every
// container whenever one of them moves, and each read is a hash lookup.
struct TPlacedChild
{
    QWidget* Control;
    TAlign Align;
    QMargins Margins;   // none without AlignWithMargins
    bool AutoSize;

    TPlacedChild(QWidget* w, const TControlPlacement& p)
        : Control(w), Align(p.Align), Margins(p.WithMargins ? p.Margins : QMargins()), AutoSize(p.AutoSize)
    {
    }
    QSize Size() const { return AutoSize && Control->layout() ? Control->layout()->sizeHint() : Control->size(); }
};

std::vector<TPlacedChild> ShownChildren(const std::vector<QLayoutItem*>& Items)
{
    std::vector<TPlacedChild> shown;
    shown.reserve(Items.size());
    for (QLayoutItem* item : Items)
        if (QWidget* w = item->widget(); w && !w->isHidden())
            shown.emplace_back(w, PlacementOf(w));
    return shown;
}

} // namespace

TAlign ControlAlign(const QWidget* Control)
{
    return Control ? PlacementOf(Control).Align : alNone;
}

void SetControlAlign(QWidget* Control, TAlign Value)
{
    if (!Control)
        return;
    PlacementFor(Control).Align = Value;
    if (TAlignLayout* layout = AlignLayoutOf(Control->parentWidget())) {
        if (Value != alNone && layout->indexOf(Control) < 0)
            layout->addWidget(Control);
        else if (Value == alNone && layout->indexOf(Control) >= 0)
            layout->removeWidget(Control);
        RealignControls(Control->parentWidget());
    }
}

bool AlignWithMargins(const QWidget* Control)
{
    return Control && PlacementOf(Control).WithMargins;
}

void SetAlignWithMargins(QWidget* Control, bool Value)
{
    PlacementFor(Control).WithMargins = Value;
    RealignControls(Control->parentWidget());
}

QMargins ControlMargins(const QWidget* Control)
{
    return PlacementOf(Control).Margins;
}

void SetControlMarginsValue(QWidget* Control, const QMargins& Value)
{
    PlacementFor(Control).Margins = Value;
    RealignControls(Control->parentWidget());
}

QMargins ControlPadding(const QWidget* Container)
{
    return Container && Container->layout() ? Container->layout()->contentsMargins() : QMargins();
}

void SetControlPadding(QWidget* Container, const QMargins& Value)
{
    if (TAlignLayout* layout = AlignLayoutOf(Container))
        layout->setContentsMargins(Value);
}

bool ControlAutoSize(const QWidget* Control)
{
    return Control && PlacementOf(Control).AutoSize;
}

void SetControlAutoSize(QWidget* Control, bool Value)
{
    PlacementFor(Control).AutoSize = Value;
    if (Value && Control->layout())
        Control->resize(Control->width(), Control->layout()->sizeHint().height());
    RealignControls(Control->parentWidget());
}

namespace {

struct TPendingRealigns
{
    int Depth = 0;
    std::vector<QPointer<QWidget>> Order;
    // what is still to do, by address: a noted widget freed and another
    // made at its address is a new entry
    QHash<const QWidget*, QPointer<QWidget>> Noted;
};

TPendingRealigns& PendingRealigns()
{
    static auto* pending = new TPendingRealigns();   // lives for the whole run
    return *pending;
}

} // namespace

TRealignBatch::TRealignBatch()
{
    ++PendingRealigns().Depth;
}

TRealignBatch::~TRealignBatch()
{
    TPendingRealigns& pending = PendingRealigns();
    if (--pending.Depth > 0)
        return;
    // A layout pass may note more containers: they are laid out at once.
    const std::vector<QPointer<QWidget>> order = std::move(pending.Order);
    pending.Order.clear();
    for (const QPointer<QWidget>& w : order)
        if (w && pending.Noted.value(w.data()) == w)
            RealignControlsNow(w.data());
    pending.Noted.clear();
}

void RealignControls(QWidget* Container)
{
    if (!Container)
        return;
    if (TPendingRealigns& pending = PendingRealigns(); pending.Depth > 0) {
        if (pending.Noted.value(Container) != Container) {
            pending.Noted.insert(Container, Container);
            pending.Order.emplace_back(Container);
        }
        return;
    }
    RealignControlsNow(Container);
}

void RealignControlsNow(QWidget* Container)
{
    if (!Container)
        return;
    if (TPendingRealigns& pending = PendingRealigns(); pending.Depth > 0)
        pending.Noted.remove(Container);
    if (auto* layout = qobject_cast<TAlignLayout*>(Container->layout())) {
        layout->invalidate();
        // an AutoSize container keeps its width and fits its height
        if (ControlAutoSize(Container))
            Container->resize(Container->width(), layout->sizeHint().height());
        layout->setGeometry(Container->contentsRect());
    }
}

void CenterVertically(QWidget* Control, const QWidget* Other)
{
    if (!Control || !Other)
        return;
    Control->move(Control->x(), Other->y() + (Other->height() - Control->height()) / 2);
}

QWidget* ApplicationMainForm()
{
    return MainFormRef().data();
}

void SetApplicationMainForm(QWidget* Form)
{
    MainFormRef() = Form;
}

QWidget* FormActiveControl(const QWidget* Control)
{
    return Control ? Control->window()->focusWidget() : nullptr;
}

void SetFormActiveControl(QWidget* Control, Qt::FocusReason Reason)
{
    if (Control)
        Control->setFocus(Reason);
}

// --- the alignment layout --------------------------------------------------------

TAlignLayout::TAlignLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSizeConstraint(QLayout::SetNoConstraint);
}

TAlignLayout::~TAlignLayout()
{
    for (QLayoutItem* item : FItems)
        delete item;
}

void TAlignLayout::addItem(QLayoutItem* item)
{
    FItems.push_back(item);
}

QLayoutItem* TAlignLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? FItems[size_t(index)] : nullptr;
}

QLayoutItem* TAlignLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = FItems[size_t(index)];
    FItems.erase(FItems.begin() + index);
    return item;
}

QSize TAlignLayout::sizeHint() const
{
    // Top and bottom controls stack their heights, left and right ones their
    // widths; the client control fills what is left.
    int stackedH = 0, stackedW = 0, crossW = 0, crossH = 0;
    for (const TPlacedChild& c : ShownChildren(FItems)) {
        const QMargins m = c.Margins;
        const QSize s = c.Size();
        const int ow = m.left() + s.width() + m.right(), oh = m.top() + s.height() + m.bottom();
        switch (c.Align) {
        case alTop:
        case alBottom:
            stackedH += oh;
            crossW = std::max(crossW, ow);
            break;
        case alLeft:
        case alRight:
            stackedW += ow;
            crossH = std::max(crossH, oh);
            break;
        case alClient:
            crossW = std::max(crossW, ow - stackedW);
            crossH = std::max(crossH, oh);
            break;
        default:
            break;
        }
    }
    // the padding, and the container's own margins (a group box's title)
    QMargins p = contentsMargins();
    if (const QWidget* owner = parentWidget())
        p += owner->contentsMargins();
    return {p.left() + std::max(crossW, stackedW) + p.right(), p.top() + stackedH + crossH + p.bottom()};
}

QSize TAlignLayout::minimumSize() const
{
    return {0, 0};
}

void TAlignLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    QRect rest = rect.marginsRemoved(contentsMargins());
    const std::vector<TPlacedChild> children = ShownChildren(FItems);
    // Placing one child may hide another: each kind is taken as it comes.
    auto ofKind = [&](TAlign kind) {
        std::vector<const TPlacedChild*> list;
        for (const TPlacedChild& c : children)
            if (c.Align == kind && !c.Control->isHidden())
                list.push_back(&c);
        return list;
    };
    auto place = [](const TPlacedChild* c, const QRect& outer) {
        c->Control->setGeometry(outer.marginsRemoved(c->Margins));
    };

    auto tops = ofKind(alTop);
    std::stable_sort(tops.begin(), tops.end(), [](auto* a, auto* b) { return a->Control->y() < b->Control->y(); });
    for (const TPlacedChild* c : tops) {
        const int h = c->Margins.top() + c->Size().height() + c->Margins.bottom();
        place(c, QRect(rest.left(), rest.top(), rest.width(), h));
        rest.setTop(rest.top() + h);
    }
    auto bottoms = ofKind(alBottom);
    std::stable_sort(bottoms.begin(), bottoms.end(), [](auto* a, auto* b) { return a->Control->y() > b->Control->y(); });
    for (const TPlacedChild* c : bottoms) {
        const int h = c->Margins.top() + c->Size().height() + c->Margins.bottom();
        place(c, QRect(rest.left(), rest.bottom() + 1 - h, rest.width(), h));
        rest.setBottom(rest.bottom() - h);
    }
    auto lefts = ofKind(alLeft);
    std::stable_sort(lefts.begin(), lefts.end(), [](auto* a, auto* b) { return a->Control->x() < b->Control->x(); });
    for (const TPlacedChild* c : lefts) {
        const int wd = c->Margins.left() + c->Size().width() + c->Margins.right();
        place(c, QRect(rest.left(), rest.top(), wd, rest.height()));
        rest.setLeft(rest.left() + wd);
    }
    auto rights = ofKind(alRight);
    std::stable_sort(rights.begin(), rights.end(), [](auto* a, auto* b) { return a->Control->x() > b->Control->x(); });
    for (const TPlacedChild* c : rights) {
        const int wd = c->Margins.left() + c->Size().width() + c->Margins.right();
        place(c, QRect(rest.right() + 1 - wd, rest.top(), wd, rest.height()));
        rest.setRight(rest.right() - wd);
    }
    for (const TPlacedChild* c : ofKind(alClient))
        place(c, rest);
}
