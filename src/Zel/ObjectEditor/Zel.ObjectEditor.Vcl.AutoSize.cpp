/*
 * Works out how wide and high a built view must be and sizes its container to that. RequiredWidths
 * and RequiredHeight measure a control through ChildrenWidths and ChildrenHeight, which call them
 * back for the aligned children, so sizes flow from the leaves up; editors not built yet join in
 * through a mark object in their panel. AutoSizeViewContainer lays the tree out, measures it,
 * resizes the container and lays it out again, because tab and page positions are read from the
 * laid-out widgets. The registry of measures and the cache of text widths are shared by all views.
 */
#include "Zel.ObjectEditor.Vcl.AutoSize.h"

#include "Zel.Controls.h"
#include "Zel.Memo.h"
#include "Zel.PageControl.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.FormPlacement.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHashFunctions>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The mark of a panel whose editor is not built yet; a child of the panel,
// so it goes with it.
struct TMeasureEntry
{
    TPropertyEditorClass EditorClass;
    TUnbuiltMeasure Measure;
    const QMetaObject* ControlClass;
};

std::vector<TMeasureEntry>& UnbuiltMeasures()
{
    // Created on first use, so units can register during static initialisation in whatever order
    // they run, and never destroyed.
    static auto* list = new std::vector<TMeasureEntry>();
    return *list;
}

const TMeasureEntry* FindMeasureEntry(TPropertyEditorClass EditorClass)
{
    // The first entry of a class wins. The pointer returned goes into the vector, so a later
    // registration may invalidate it; keep a copy, as TUnbuiltMark does.
    for (const TMeasureEntry& e : UnbuiltMeasures())
        if (e.EditorClass == EditorClass)
            return &e;
    return nullptr;
}

class TUnbuiltMark : public QObject
{
public:
    // Being a QObject child of the panel is what lets FindMark and ChildControls discover the
    // mark. It has no Q_OBJECT, hence their dynamic_cast.
    TUnbuiltMark(QWidget* Panel, TProperty* Property, const TMeasureEntry& Entry)
        : QObject(Panel), FProperty(Property), FEntry(Entry)
    {
    }
    // Asks the measure again on each call instead of storing sizes, so a change of font or metrics
    // is picked up.
    void Parts(QWidget* Panel, std::vector<TUnbuiltPart>& Parts) const { FEntry.Measure(FProperty, Panel, Parts); }
    const QMetaObject* ControlClass() const { return FEntry.ControlClass; }

private:
    // Not owned. It is handed to the measure each time the panel is measured, so the property must
    // live until the mark is gone.
    TProperty* FProperty;
    TMeasureEntry FEntry;
};

const TUnbuiltMark* FindMark(const QWidget* Panel)
{
    for (QObject* o : Panel->children())
        if (auto* mark = dynamic_cast<const TUnbuiltMark*>(o))
            return mark;
    return nullptr;
}

// A control of the aligned tree, or (Control nullptr) a part of an editor
// still to be built with the measures it will give.
struct TChild
{
    QWidget* Control;
    TAlign Align;
    int Width = 0;
    int Height = 0;
};

// The controls of the aligned tree inside Control.
std::vector<TChild> ChildControls(QWidget* Control)
{
    std::vector<TChild> result;
    if (auto* scroll = qobject_cast<QScrollArea*>(Control)) {
        if (scroll->widget())
            result.push_back({scroll->widget(), alClient});
        return result;
    }
    if (auto* pages = qobject_cast<QTabWidget*>(Control)) {
        // All pages are listed, not just the current one, so the page control becomes large enough
        // for its largest page.
        for (int i = 0; i < pages->count(); ++i)
            result.push_back({pages->widget(i), alClient});
        return result;
    }
    for (QObject* o : Control->children()) {
        if (auto* w = qobject_cast<QWidget*>(o)) {
            // Windows that merely have this control as parent, and controls without an alignment,
            // take no room in it.
            if (!w->isWindow() && ControlAlign(w) != alNone)
                result.push_back({w, ControlAlign(w)});
        } else if (auto* mark = dynamic_cast<const TUnbuiltMark*>(o)) {
            std::vector<TUnbuiltPart> parts;
            mark->Parts(Control, parts);
            for (const TUnbuiltPart& part : parts)
                result.push_back({nullptr, part.Align, part.Width, part.Height});
        }
    }
    return result;
}

// The width a control needs with its page controls as wide as all their
// tabs and without: one walk of the tree measures both, the tabs counting
// only at page controls.
struct TWidths
{
    int WithTabs = 0;
    int WithoutTabs = 0;
};

TWidths RequiredWidths(QWidget* Control);

TWidths ChildWidths(const TChild& Child)
{
    // An unbuilt part has no page controls to tell apart, so its one width serves for both
    // measures.
    return Child.Control ? RequiredWidths(Child.Control) : TWidths {Child.Width, Child.Width};
}

int ChildHeight(const TChild& Child)
{
    return Child.Control ? RequiredHeight(Child.Control) : Child.Height;
}

bool IsForm(const QWidget* Control)
{
    return Control->isWindow();
}

// A form is hidden until it is shown, and a tab sheet while another page is current; both must
// still be measured.
bool CountsWhenHidden(const QWidget* Control)
{
    return IsForm(Control) || qobject_cast<const TZelTabSheet*>(Control);
}

bool IsHidden(const QWidget* Control)
{
    // Unlike isVisible, isHidden stays false for a child whose parent is not shown yet, so a view
    // can be measured before it appears.
    return Control->isHidden();
}

// A one-line or multi-line text editor, or an editor of the same family
// (choice, number, check box): stretched, it asks for a fixed width.
bool IsTextEditor(const QWidget* Control)
{
    // The Scintilla editor is matched by class name, which needs no header of it here.
    return qobject_cast<const QLineEdit*>(Control) || qobject_cast<const QAbstractSpinBox*>(Control)
        || qobject_cast<const QComboBox*>(Control) || qobject_cast<const QPlainTextEdit*>(Control)
        || qobject_cast<const QTextEdit*>(Control) || qobject_cast<const QCheckBox*>(Control)
        || qobject_cast<const TZelToggleSwitch*>(Control) || Control->inherits("QsciScintilla");
}

bool IsMultiLine(const QWidget* Control)
{
    return qobject_cast<const QPlainTextEdit*>(Control) || qobject_cast<const QTextEdit*>(Control)
        || Control->inherits("QsciScintilla");
}

QMargins OwnMargins(const QWidget* Control)
{
    return AlignWithMargins(Control) ? ControlMargins(Control) : QMargins();
}

int TabsWidth(QTabWidget* Pages, int Inset)
{
    const QTabBar* bar = Pages->tabBar();
    int sum = 0;
    if (!bar->isHidden())
        for (int i = 0; i < bar->count(); ++i)
            if (bar->isTabVisible(i))
                sum += bar->tabRect(i).width();
    // Without visible tabs the result is 0, not the bare inset. Tabs of 80 and 100 with an inset
    // of 8 give 188.
    return sum > 0 ? sum + Inset : 0;
}

// Client children come first and set a base width; the others follow in child order, left and
// right ones adding to it, top and bottom ones only raising it. With an inset of 8, a client child
// of 200 gives 208, a left one of 100 makes it 316, and a top one of 150 (158) changes nothing.
TWidths ChildrenWidths(QWidget* Control)
{
    int X = 0, Y = 0;
    MeasureAlignedOffset(Control, X, Y);
    const int inset = 2 * X;
    TWidths W;
    const std::vector<TChild> children = ChildControls(Control);
    for (const TChild& c : children)
        if (c.Align == alClient) {
            const TWidths w = ChildWidths(c);
            W.WithTabs = std::max(W.WithTabs, w.WithTabs + inset);
            W.WithoutTabs = std::max(W.WithoutTabs, w.WithoutTabs + inset);
        }
    if (IsTextEditor(Control)) {
        // Replaces whatever the client children gave: an editor's text can be of any length, so
        // its content says nothing about a useful width.
        W.WithTabs = W.WithoutTabs = 50 * UxGuide()->GetHorzBaseUnits();
    } else {
        for (const TChild& c : children) {
            if (c.Align == alClient)
                continue;
            const TWidths w = ChildWidths(c);
            if (c.Align == alLeft || c.Align == alRight) {
                W.WithTabs += w.WithTabs + inset;
                W.WithoutTabs += w.WithoutTabs + inset;
            } else {
                W.WithTabs = std::max(W.WithTabs, w.WithTabs + inset);
                W.WithoutTabs = std::max(W.WithoutTabs, w.WithoutTabs + inset);
            }
        }
    }
    // Only WithTabs is raised here. The difference travels up through the parents' sums, so nested
    // page controls are covered by the same walk.
    if (auto* pages = qobject_cast<QTabWidget*>(Control))
        W.WithTabs = std::max(W.WithTabs, TabsWidth(pages, inset));
    const QMargins padding = ControlPadding(Control);
    W.WithTabs += padding.left() + padding.right();
    W.WithoutTabs += padding.left() + padding.right();
    return W;
}

// The counterpart of ChildrenWidths with the axes swapped: top and bottom children add up, the
// others only raise the height. With an inset of 10, a client child of 100 gives 110, a top one of
// 20 makes it 140, and a left one of 150 raises it to 160.
int ChildrenHeight(QWidget* Control)
{
    int X = 0, Y = 0;
    MeasureAlignedOffset(Control, X, Y);
    const int inset = X + Y;
    int H = 0;
    const std::vector<TChild> children = ChildControls(Control);
    for (const TChild& c : children)
        if (c.Align == alClient)
            H = std::max(H, ChildHeight(c) + inset);
    for (const TChild& c : children) {
        if (c.Align == alClient)
            continue;
        const int h = ChildHeight(c) + inset;
        if (c.Align == alTop || c.Align == alBottom)
            H += h;
        else
            H = std::max(H, h);
    }
    const QMargins padding = ControlPadding(Control);
    return H + padding.top() + padding.bottom();
}

TAlign EffectiveAlign(QWidget* Control)
{
    // a page and a scroll area's content fill their holder
    if (qobject_cast<TZelTabSheet*>(Control))
        return alClient;
    // QScrollArea reparents its content to the viewport, so the scroll area is the grandparent.
    // Comparing with widget() keeps out other children of the viewport.
    if (auto* viewport = Control->parentWidget(); viewport && qobject_cast<QScrollArea*>(viewport->parentWidget())
        && static_cast<QScrollArea*>(viewport->parentWidget())->widget() == Control)
        return alClient;
    return ControlAlign(Control);
}

// Page controls lay their pages out only when resized or shown: a resize
// event of their own size gives every page its geometry.
void ActivateLayout(QWidget* Control)
{
    if (auto* pages = qobject_cast<QTabWidget*>(Control)) {
        // Sent rather than posted, so the pages have their geometry when this returns.
        QResizeEvent e(pages->size(), pages->size());
        QCoreApplication::sendEvent(pages, &e);
    }
}

constexpr char WaitingScrollContentProperty[] = "ZelWaitingScrollContent";

// Only a tab sheet's child can be one: the property is read for few widgets.
bool IsWaitingScrollContent(const QWidget* Control, QPoint* Offset = nullptr)
{
    if (!qobject_cast<const TZelTabSheet*>(Control->parentWidget()))
        return false;
    const QVariant offset = Control->property(WaitingScrollContentProperty);
    if (!offset.isValid())
        return false;
    if (Offset)
        *Offset = offset.toPoint();
    return true;
}

void FitScrollContent(QWidget* Host)
{
    // The height is pinned to the content, while a minimum width of 0 lets the host follow a
    // narrower viewport.
    Host->setMinimumHeight(ChildrenHeight(Host));
    Host->setMinimumWidth(0);
}

// Children go first because a parent's layout and the minimum height of a scroll host depend on
// what lies inside. ActivateLayout comes before the realignment so that pages already have their
// place. Child windows are left to themselves.
void RealignPostOrder(QWidget* Control)
{
    for (QObject* o : Control->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
            RealignPostOrder(w);
    ActivateLayout(Control);
    RealignControlsNow(Control);
    if (auto* scroll = qobject_cast<QScrollArea*>(Control); scroll && scroll->widget())
        FitScrollContent(scroll->widget());
    else if (IsWaitingScrollContent(Control))
        FitScrollContent(Control);
}

// Stretched controls (top, bottom, client) and forms are measured from their content; left and
// right ones keep the width they have, as it is their own. A control without alignment contributes
// only its margins or its minimum width. Content of 200 with margins of 3 and 3 and a minimum of
// 250 gives 250; a waiting host with an offset of 1 then needs 252.
TWidths RequiredWidths(QWidget* Control)
{
    if (IsHidden(Control) && !CountsWhenHidden(Control))
        return {};
    const TAlign align = EffectiveAlign(Control);
    TWidths W;
    if (IsForm(Control) || align == alTop || align == alBottom || align == alClient)
        W = ChildrenWidths(Control);
    else if (align != alNone)
        W.WithTabs = W.WithoutTabs = Control->width();
    const QMargins m = OwnMargins(Control);
    const int extra = m.left() + m.right();
    // what the scroll area around it would add: twice its viewport's left
    QPoint offset;
    const bool waiting = IsWaitingScrollContent(Control, &offset);
    for (int* w : {&W.WithTabs, &W.WithoutTabs}) {
        *w = std::max(*w + extra, Control->minimumWidth());
        if (waiting)
            *w += 2 * offset.x();
    }
    return W;
}

} // namespace

void MeasureAlignedOffset(QWidget* Container, int& X, int& Y)
{
    // TZelPageControl can tell its page area itself; a plain QTabWidget has to be laid out first
    // and asked where its current page lies. With no page the offset is 0, 0.
    if (auto* pages = qobject_cast<TZelPageControl*>(Container)) {
        const QRect area = pages->PageRect();
        X = area.x();
        Y = area.y();
        return;
    }
    if (auto* pages = qobject_cast<QTabWidget*>(Container)) {
        ActivateLayout(pages);
        QWidget* page = pages->currentWidget();
        const QPoint at = page ? page->mapTo(pages, QPoint(0, 0)) : QPoint(0, 0);
        X = at.x();
        Y = at.y();
        return;
    }
    if (auto* scroll = qobject_cast<QScrollArea*>(Container)) {
        X = scroll->viewport()->x();
        Y = scroll->viewport()->y();
        return;
    }
    const QMargins frame = Container->contentsMargins();
    const QMargins padding = ControlPadding(Container);
    X = frame.left() + padding.left();
    Y = frame.top() + padding.top();
}

int RequiredWidth(QWidget* Control, bool WithTabs)
{
    const TWidths w = RequiredWidths(Control);
    return WithTabs ? w.WithTabs : w.WithoutTabs;
}

int RequiredHeight(QWidget* Control)
{
    // This memo's height is its Tag times the height of a text box: a Tag of 3 gives three boxes.
    // It is decided before the hidden check, so the memo keeps its room while hidden, and its
    // margins are not added.
    if (qobject_cast<TZelMemo*>(Control) && Control->objectName() == u"mmoValidator"_s)
        return UxGuide()->GetTextBoxHeight() * Control->property("Tag").toInt();
    if (IsHidden(Control) && !CountsWhenHidden(Control))
        return 0;
    const TAlign align = EffectiveAlign(Control);
    int H = 0;
    // Here left, right and client are the stretched alignments, so they are measured from the
    // content, while top and bottom controls keep their own height.
    if (IsForm(Control) || align == alLeft || align == alRight || align == alClient)
        H = ChildrenHeight(Control);
    else if (align != alNone)
        H = Control->height();
    // A floor of five vertical base units keeps a multi-line editor from collapsing, since its
    // text takes no part in the measure.
    if (IsMultiLine(Control))
        H = std::max(H, 5 * UxGuide()->GetVertBaseUnits());
    const QMargins m = OwnMargins(Control);
    H += m.top() + m.bottom();
    // what the scroll area around it would add: its viewport's left and top
    if (QPoint offset; IsWaitingScrollContent(Control, &offset))
        H += offset.x() + offset.y();
    return H;
}

void RealignTree(QWidget* Root)
{
    RealignPostOrder(Root);
}

void MarkWaitingScrollContent(QWidget* Host, QPoint ViewportOffset)
{
    Host->setProperty(WaitingScrollContentProperty, ViewportOffset);
}

void UnmarkWaitingScrollContent(QWidget* Host)
{
    // Setting an invalid QVariant removes the dynamic property, which is what
    // IsWaitingScrollContent tests for.
    Host->setProperty(WaitingScrollContentProperty, QVariant());
}

int TextAdvance(const QFont& Font, const QString& Text)
{
    // The resolution is part of the key: fonts that compare equal measure
    // differently on screens of another resolution.
    struct TKey
    {
        QFont Font;
        qreal Dpi;
        QString Text;
        bool operator==(const TKey& Other) const
        {
            return Dpi == Other.Dpi && Text == Other.Text && Font == Other.Font;
        }
    };
    struct THashKey
    {
        std::size_t operator()(const TKey& Key) const noexcept
        {
            return qHashMulti(0, Key.Font, Key.Dpi, Key.Text);
        }
    };
    // main thread only, like every widget; a bound, not a leak: captions
    // are few, and a font change adds a set
    static std::unordered_map<TKey, int, THashKey> widths;
    const QFontMetrics metrics(Font);
    TKey key {Font, metrics.fontDpi(), Text};
    if (const auto found = widths.find(key); found != widths.end())
        return found->second;
    // The whole cache is dropped at the limit, before the insertion, so it never holds more than
    // 4096 entries.
    if (widths.size() >= 4096)
        widths.clear();
    const int width = metrics.horizontalAdvance(Text);
    widths.emplace(std::move(key), width);
    return width;
}

void AutoSizeViewContainer(QWidget* Container, TObjectViewModel*)
{
    if (!Container)
        return;
    auto* form = qobject_cast<TZelForm*>(Container);
    // The bounds are taken before anything is resized, so a placement already applied to the form
    // can be put back at the end.
    const bool keepBounds = form && form->PlacementApplied();
    const QRect bounds = Container->geometry();
    // the style's sizes (tab bar, frames, fonts) as they will be shown
    Container->ensurePolished();
    // Minimums left by an earlier run would keep the container from shrinking to its new content.
    Container->setMinimumSize(0, 0);
    if (form)
        form->SetMinimumClientSize(QSize(0, 0));
    // The measures below read tab rectangles and page positions, which are valid only after this
    // pass.
    RealignTree(Container);

    // The container is measured from its content whatever its own
    // alignment (an embedded panel without one would need nothing).
    const TAlign align = ControlAlign(Container);
    int minW = 0, minH = 0;
    // Only the dimensions the container's alignment leaves free are set: a top-aligned panel gets
    // its width from its parent, so just its height is measured.
    if (align == alNone || align == alLeft || align == alRight) {
        const TWidths widths = ChildrenWidths(Container);
        Container->resize(widths.WithTabs, Container->height());
        minW = widths.WithoutTabs;
    }
    if (align == alNone || align == alTop || align == alBottom) {
        Container->resize(Container->width(), ChildrenHeight(Container));
        minH = Container->height();
    }
    if (form) {
        // A form opens at the width with tabs but may be narrowed to the one without: measured at
        // 600 and 450, it starts at 600 and can shrink to 450. A dimension not measured keeps a
        // minimum of 0.
        form->SetMinimumClientSize(QSize(minW, minH));
    } else {
        // For an embedded container minW and minH only tell which dimensions were measured; its
        // minimum is the full size just given, 600 in the same example.
        if (minW > 0)
            Container->setMinimumWidth(Container->width());
        if (minH > 0)
            Container->setMinimumHeight(Container->height());
    }
    if (keepBounds)
        Container->setGeometry(bounds);
    // The size has changed since the first pass, so the children are aligned again to the final
    // one.
    RealignTree(Container);
}

void RegisterUnbuiltMeasure(TPropertyEditorClass EditorClass, TUnbuiltMeasure Measure,
                            const QMetaObject* ControlClass)
{
    // Duplicates are not rejected; lookups keep finding the earlier entry of the class.
    UnbuiltMeasures().push_back({EditorClass, Measure, ControlClass});
}

TUnbuiltMeasure FindUnbuiltMeasure(TPropertyEditorClass EditorClass)
{
    const TMeasureEntry* e = FindMeasureEntry(EditorClass);
    return e ? e->Measure : nullptr;
}

// A class without a registered measure gets no mark, and its panel is measured from its present
// children alone. Mark a panel once: a second mark would count the parts twice, and UnmarkUnbuilt
// deletes only one.
void MarkUnbuilt(QWidget* Panel, TProperty* Property, TPropertyEditorClass EditorClass)
{
    if (const TMeasureEntry* e = FindMeasureEntry(EditorClass))
        new TUnbuiltMark(Panel, Property, *e);
}

void UnmarkUnbuilt(QWidget* Panel)
{
    // Deleting the mark also takes it out of the panel's children. With no mark this deletes
    // nullptr, which does nothing.
    delete FindMark(Panel);
}

const QMetaObject* UnbuiltControlClass(const QWidget* Panel)
{
    const TUnbuiltMark* mark = FindMark(Panel);
    return mark ? mark->ControlClass() : nullptr;
}
