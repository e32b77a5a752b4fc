/*
 * Builds and runs object views from widgets: page list, pages, groups, property panels, validator
 * memo and buttons. TVclObjectEditor does the building steps and hands most controls to the helper
 * with a layout rule, a function that sets sizes and margins from the UxGuide measures. TVclHelper
 * then lives with the view and handles page changes, focus, button states and Cancel, while
 * TValidator shows the context's messages. Pages may be built lightly at first: their scroll areas
 * and heavy editors are made when the page is about to show. Objects directly in the container are
 * marked or are child widgets, which is how ClearContainer finds them for a rebuild.
 */
#include "Zel.ObjectEditor.Vcl.h"

#include "Zel.Binding.Properties.h"
#include "Zel.Button.h"
#include "Zel.CheckBox.h"
#include "Zel.ComboBox.h"
#include "Zel.Controls.h"
#include "Zel.DBGrid.DX.h"
#include "Zel.DBGrid.h"
#include "Zel.Edit.h"
#include "Zel.GroupBox.h"
#include "Zel.Labels.h"
#include "Zel.Memo.h"
#include "Zel.ObjectEditor.Consts.h"
#include "Zel.ObjectEditor.Vcl.AutoSize.h"
#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"
#include "Zel.PageControl.h"
#include "Zel.Panel.h"
#include "Zel.RadioButton.h"
#include "Zel.SpinEdit.h"
#include "Zel.Splitter.h"
#include "Zel.System.Async.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.NotifyProperty.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.TreeList.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>

#include <algorithm>
#include <deque>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUnit = "Zel.ObjectEditor.Vcl";
// Marks what a view put into its container, so that clearing the
// container frees the view and nothing of the container's own.
constexpr char ViewPartProperty[] = "ZelObjectEditorPart";

// Its address is handed out for the life of the program, so it has static storage. It stands
// before unitReg because statics of one unit are built in the order of their definition.
const TVclObjectEditor gVclObjectEditor;

const TUnitRegistration unitReg("Zel.ObjectEditor.Vcl", uoRegistrations, [] { SetObjectEditor(&gVclObjectEditor); });

// Throws in each build, unlike an assert that a release build drops, so callers can rely on the
// condition afterwards.
void Check(bool Condition, const QString& Text)
{
    if (!Condition)
        throw EAssertionFailed(Text, kUnit);
}

QWidget* AsWidget(QObject* Object, const char* What)
{
    // A null Object fails the cast as well and ends in the same exception, so the result is never
    // null.
    auto* w = qobject_cast<QWidget*>(Object);
    Check(w != nullptr, QString::fromLatin1(What) + u" is no window control"_s);
    return w;
}

int Tag(const QObject* Object)
{
    // The meaning depends on the control: height units on a property panel, rows on the validator
    // memo, 1 on the first button made. A control without the property gives 0.
    return Object->property("Tag").toInt();
}

// ClearContainer finds objects that are no widgets, such as the helper and the Cancel action, by
// this mark alone. One added to the container without it would outlive the view.
void MarkViewPart(QObject* Object)
{
    Object->setProperty(ViewPartProperty, true);
}

// Gives a new top-aligned control a top below every earlier one.
void Stack(QWidget* Control)
{
    ZelPropertyEditors::StackTop(Control);
}

TZelPanel* NewPanel(QWidget* Parent)
{
    auto* panel = new TZelPanel(Parent);
    panel->setAutoFillBackground(false);
    return panel;
}

void SetMargins(QObject* Target, int Left, int Top, int Right, int Bottom)
{
    // Negative margins become 0, so the rules can pass a plain difference.
    SetControlMargins(static_cast<QWidget*>(Target), std::max(0, Left), std::max(0, Top), std::max(0, Right),
                      std::max(0, Bottom));
}

// --- layout rules ---------------------------------------------------------------------

void PageListRule(QObject* Target)
{
    auto* list = static_cast<TZelTreeList*>(Target);
    const auto ux = UxGuide();
    QMargins m = ControlMargins(list);
    // Only the left margin is replaced; the other three keep what the list already has.
    m.setLeft(ux->GetSpacingDialogBoxMarginHorz());
    SetAlignWithMargins(list, true);
    SetControlMarginsValue(list, m);
    int widest = 0;
    const QFont font = list->font();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        widest = std::max(widest, TextAdvance(font, list->topLevelItem(i)->text(0)));
    // Room for the widest caption and a vertical scroll bar, so that captions are not cut when the
    // bar appears. A caption of 80, a spacing of 4 and a bar of 17 give 80 + 8 + 17 = 105.
    list->setMinimumWidth(widest + 2 * ux->GetSpacingSmallestSpaceBetweenControlsHorz()
                          + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

void SplitterRule(QObject* Target)
{
    auto* w = static_cast<QWidget*>(Target);
    w->resize(UxGuide()->GetDefaultSplitterWidth(), w->height());
}

void ContentPanelRule(QObject* Target)
{
    auto* w = static_cast<QWidget*>(Target);
    const auto ux = UxGuide();
    QMargins p = ControlPadding(w);
    p.setLeft(ux->GetSpacingSmallestSpaceBetweenControlsHorz());
    p.setRight(ux->GetSpacingDialogBoxMarginHorz());
    SetControlPadding(w, p);
}

void PageControlRule(QObject* Target)
{
    const int v = UxGuide()->GetSpacingSmallestSpaceBetweenControlsVert();
    SetMargins(Target, 0, v, 0, v);
}

void ValidatorMemoRule(QObject* Target)
{
    auto* w = static_cast<QWidget*>(Target);
    // The height follows the rows the context asked for, which CreatePages stored as Tag: 3 rows
    // at a text box height of 23 give 69.
    w->resize(w->width(), UxGuide()->GetTextBoxHeight() * Tag(w));
}

void ButtonPanelRule(QObject* Target)
{
    auto* w = static_cast<QWidget*>(Target);
    const auto ux = UxGuide();
    const int spacing = ux->GetSpacingSmallestSpaceBetweenControlsVert();
    // The height must equal a button with the margins ButtonRule gives it: one spacing above and,
    // directly on a window, two below instead of one. With a button of 25 and a spacing of 4 that
    // is 37 on a window and 33 elsewhere.
    const bool onForm = w->parentWidget() && w->parentWidget()->isWindow();
    w->resize(w->width(), ux->GetCommandButtonHeight() + (onForm ? 3 : 2) * spacing);
}

void ButtonRule(QObject* Target)
{
    auto* button = static_cast<QWidget*>(Target);
    const auto ux = UxGuide();
    button->resize(ux->GetCommandButtonWidth(), ux->GetCommandButtonHeight());
    const int spacing = ux->GetSpacingSmallestSpaceBetweenControlsVert();
    const QWidget* panel = button->parentWidget();
    const bool onForm = panel && panel->parentWidget() && panel->parentWidget()->isWindow();
    const int bottom = (onForm ? 2 : 1) * spacing;
    // Reset, aligned left, keeps the dialog margin on its left. Of the right-aligned buttons only
    // the one tagged 1 stands at the edge and gets the dialog margin on its right; the others get
    // the smaller gap to their neighbour.
    if (ControlAlign(button) == alLeft)
        SetMargins(button, ux->GetSpacingDialogBoxMarginHorz(), spacing, 0, bottom);
    else
        SetMargins(button, 0, spacing, Tag(button) == 1 ? ux->GetSpacingDialogBoxMarginHorz() : ux->GetSpacingBetweenButtonsHorz(),
                   bottom);
}

void GroupBoxRule(QObject* Target)
{
    auto* box = static_cast<QWidget*>(Target);
    const auto ux = UxGuide();
    // First means that no sibling widget stands higher. Only that box gets a top margin, as the
    // bottom margin of the box above already makes the gap for the later ones. The rule therefore
    // needs the positions Stack has given.
    bool first = true;
    if (const QWidget* parent = box->parentWidget())
        for (QObject* o : parent->children())
            if (auto* sibling = qobject_cast<QWidget*>(o); sibling && sibling != box && sibling->y() < box->y())
                first = false;
    SetMargins(box, ux->GetSpacingDialogBoxMarginHorz(), first ? ux->GetSpacingDialogBoxMarginVert() : 0,
               ux->GetSpacingDialogBoxMarginHorz(), ux->GetSpacingDialogBoxMarginVert());
}

void GroupPanelRule(QObject* Target)
{
    const auto ux = UxGuide();
    SetMargins(Target, ux->GetSpacingSmallestSpaceBetweenControlsHorz(), ux->GetSpacingSmallestSpaceBetweenControlsVert(),
               ux->GetSpacingSmallestSpaceBetweenControlsHorz(), ux->GetSpacingLastControlInGroupBoxVert());
}

void LabelRule(QObject* Target)
{
    SetMargins(Target, 0, 0, UxGuide()->GetSpacingBetweenButtonsHorz(), 0);
}

void SeparatorRule(QObject* Target)
{
    const int h = UxGuide()->GetSpacingDialogBoxMarginHorz();
    SetMargins(Target, h, 0, h, 0);
}

// Watches a container for its form's show and for the focus entering and
// leaving it: the Cancel action's Esc belongs to the view the focus is in.
class TFocusWatch : public QObject
{
public:
    // The helper owns the watch, so the event filter and the focus connection end with the helper,
    // and the plain FHelper pointer cannot outlive it.
    TFocusWatch(TVclHelper* Helper, QWidget* Container) : QObject(Helper), FHelper(Helper), FContainer(Container)
    {
        Container->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, &TFocusWatch::FocusChanged);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only a container that is itself a window takes the focus on showing; a view embedded in
        // another form leaves the focus where it is.
        if (watched == FContainer && event->type() == QEvent::Show && FContainer->isWindow())
            FHelper->FocusFirstEditor();
        return false;
    }

private:
    // The container itself counts as inside. isAncestorOf stops at window borders, so the focus in
    // a separate window opened from the view counts as outside.
    bool Inside(const QWidget* w) const { return w && FContainer && (w == FContainer || FContainer->isAncestorOf(w)); }

    void FocusChanged(QWidget* Old, QWidget* Now)
    {
        QAction* action = FHelper->CancelAction();
        if (!action || !FContainer)
            return;
        const bool wasIn = Inside(Old), isIn = Inside(Now);
        // Only crossing the border matters, not moves within the view. When the focus goes from
        // one embedded view to another, the first one's watch clears its shortcut and the second
        // one's sets its own, so the two do not compete for Esc.
        if (isIn && !wasIn) {
            action->setShortcut(QKeySequence(Qt::Key_Escape));
            if (Now == FContainer)
                FHelper->FocusFirstEditor();
        } else if (wasIn && !isIn && !FContainer->isWindow()) {
            // An embedded view gives Esc back to its surroundings; a view that fills a window
            // keeps it.
            action->setShortcut(QKeySequence());
        }
    }

    TVclHelper* FHelper;
    QPointer<QWidget> FContainer;
};

// Classes of the controls FocusFirstEditor may pick.
bool IsFocusableEditor(QWidget* w)
{
    // Of a radio group only the checked button qualifies, so that the focus lands on the present
    // choice. A group with nothing checked offers no candidate.
    if (auto* radio = qobject_cast<TZelRadioButton*>(w))
        return radio->isChecked();
    // The code editor is recognized by its class name, which needs no header of that library here.
    return qobject_cast<TZelEdit*>(w) || w->inherits("QsciScintilla") || qobject_cast<TZelComboBox*>(w)
        || qobject_cast<TZelCheckBox*>(w) || qobject_cast<TZelToggleSwitch*>(w) || qobject_cast<TZelMemo*>(w)
        || qobject_cast<TZelSpinEdit*>(w) || qobject_cast<TZelButton*>(w) || qobject_cast<TZelDBGrid*>(w);
}

void CollectEditors(QWidget* Parent, std::vector<QWidget*>& Found)
{
    for (QObject* o : Parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // A child that is a window of its own, such as a popup or a dialog, is skipped with its
        // whole subtree.
        if (!w || w->isWindow())
            continue;
        if (IsFocusableEditor(w) && w->isEnabled() && !w->isHidden() && w->focusPolicy() != Qt::NoFocus)
            Found.push_back(w);
        CollectEditors(w, Found);
    }
}

// Shared by the real scroll areas and the probe in NewPageScrollAreaViewportOffset, so that the
// probe measures the same setup. The resizable content follows the viewport's width, and setWidget
// makes the scroll area the owner of Host.
void SetUpPageScrollArea(QScrollArea* Scroll, QWidget* Host)
{
    Scroll->setFrameShape(QFrame::NoFrame);
    Scroll->setWidgetResizable(true);
    Scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Scroll->setWidget(Host);
}

// A page's scroll area in its tab sheet, with the page's host as its
// content.
QScrollArea* NewPageScrollArea(QWidget* Sheet, QWidget* Host)
{
    auto* scroll = new QScrollArea(Sheet);
    SetUpPageScrollArea(scroll, Host);
    SetControlAlign(scroll, alClient);
    SetAlignWithMargins(scroll, false);
    return scroll;
}

// Where a new page scroll area has its viewport until it is first laid out
// (inside the frame it is born with, which it loses only then): the
// measures of a view see it there. Asked of a scroll area set up the same
// way, once per style.
QPoint NewPageScrollAreaViewportOffset(QWidget* Sheet)
{
    static QPointer<QStyle> probedStyle;   // main thread only, like every widget
    static QPoint probed;
    QStyle* style = Sheet->style();
    // a style sheet's style is the sheet's own: probed there, each time
    const bool ownStyle = style == QApplication::style();
    // The cache holds for the application's style alone and is renewed when that style object is
    // replaced, as the guarded pointer no longer matches then.
    if (ownStyle && probedStyle == style)
        return probed;
    QScrollArea probe(ownStyle ? nullptr : Sheet);
    SetUpPageScrollArea(&probe, new QWidget);
    const QPoint offset = probe.viewport()->pos();
    if (ownStyle) {
        probedStyle = style;
        probed = offset;
    }
    return offset;
}

// The sum of the tops (lefts) up the parent chain.
QPoint FormPosition(const QWidget* w)
{
    // Stops below the window, whose own position is on the screen. An edit at (5, 3) in a panel at
    // (0, 40) on a page at (10, 20) gives (15, 63), which makes controls in different parents
    // comparable.
    QPoint p;
    for (; w && !w->isWindow(); w = w->parentWidget())
        p += w->pos();
    return p;
}

} // namespace

// --- layout rules of the editors -----------------------------------------------------------

void ZelObjectEditorVcl::CenterInHost(QObject* Target)
{
    auto* w = static_cast<QWidget*>(Target);
    const int ph = w->parentWidget() ? w->parentWidget()->contentsRect().height() : w->height();
    const int tbh = UxGuide()->GetTextBoxHeight();
    // The margins leave one text box height in the middle. A host of 30 and a text box of 23 give
    // (30 - 23) / 2 = 3 above and 4 below, the odd pixel going to the bottom. A host lower than
    // the text box gives 0 for both.
    const int top = std::max(0, (ph - tbh) / 2);
    SetMargins(w, 0, top, 0, std::max(0, ph - top - tbh));
}

void ZelObjectEditorVcl::CenterSquareInHost(QObject* Target)
{
    CenterInHost(Target);
    auto* w = static_cast<QWidget*>(Target);
    const int h = UxGuide()->GetTextBoxHeight();
    // Only the width is set here, to the text box height; the height comes from the margins
    // CenterInHost has just set.
    w->resize(h, w->height());
}

void ZelObjectEditorVcl::SizePropertyPanel(QObject* Target)
{
    auto* w = static_cast<QWidget*>(Target);
    const TAlign align = ControlAlign(w);
    // Panels with these alignments get their height from the layout, so the rule leaves them
    // alone. For the others, 3 units at a text box height of 23 and a spacing of 7 give 76.
    if (align == alLeft || align == alRight || align == alClient)
        return;
    const auto ux = UxGuide();
    w->resize(w->width(), Tag(w) * ux->GetTextBoxHeight() + ux->GetSpacingRelatedControlsVert());
}

// --- TVclHelper -------------------------------------------------------------------------------

TVclHelper::TVclHelper(QObject* Owner) : TObjectEditorHelper(Owner), FAsync(CreateAsync())
{
    // observed after the view's notifier, so its rules have run by then
    if (auto* metrics = dynamic_cast<INotifyPropertyChanged*>(UxGuide().get()))
        metrics->AddObserver(TPropertyChangedEvent::Of<&TVclHelper::MetricsChanged>(this));
}

// New measures change the sizes and margins the rules set, so the view's tree is laid out once
// more. The constructor registers this handler and the destructor removes it before the view goes.
void TVclHelper::MetricsChanged(QObject*, const QString&)
{
    if (auto* owner = qobject_cast<QWidget*>(parent()))
        RealignTree(owner);
}

TVclHelper::~TVclHelper()
{
    if (auto* metrics = dynamic_cast<INotifyPropertyChanged*>(UxGuide().get()))
        metrics->RemoveObserver(TPropertyChangedEvent::Of<&TVclHelper::MetricsChanged>(this));
    // The view goes while this class's parts are still there: no focus call
    // runs after it, and the buffer's editors are unbound first.
    DestroyView();
}

TZelForm* TVclHelper::Form() const
{
    return qobject_cast<TZelForm*>(FForm.data());
}

void TVclHelper::SetForm(TZelForm* Value)
{
    FForm = Value;
}

// A button the view does not have is passed as null; UpdateButtons tests each pointer before it
// uses it.
void TVclHelper::SetButtons(TZelButton* Ok, TZelButton* Apply, TZelButton* Cancel, TZelButton* Reset)
{
    FOkButton = Ok;
    FApplyButton = Apply;
    FCancelButton = Cancel;
    FResetButton = Reset;
}

void TVclHelper::SetTabIndex(int Value)
{
    // The page's editors hold their values before one of them is picked
    // for the focus (an unbound radio group has no checked button).
    PageShown(Value);
    if (FTabIndex != Value) {
        // Stored before OnChange fires: the page control is bound to this property in both
        // directions, and the echo it sends back then finds an equal index and ends here. FAsync
        // is null after StopAsync, so the queued focus call is left out then.
        FTabIndex = Value;
        if (FAsync)
            FAsync->DoLater(TThreadMethod(this, &TVclHelper::FocusFirstEditor), toIfNotQueued);
        if (OnChange)
            OnChange(this);
    }
    if (FForm && FForm->isVisible())
        FocusFirstEditor();
}

// Shows and announces the page like SetTabIndex but leaves the focus alone.
void TVclHelper::RestoreTabIndex(int Value)
{
    PageShown(Value);
    if (FTabIndex != Value) {
        FTabIndex = Value;
        if (OnChange)
            OnChange(this);
    }
}

void TVclHelper::BeginVisualUpdate()
{
    // Calls may nest; only the outermost one touches the owner. Whether its updates were on is
    // remembered, so an owner someone else had already frozen is not released by EndVisualUpdate.
    if (++FVisualLock != 1)
        return;
    auto* owner = qobject_cast<QWidget*>(parent());
    FVisualLocked = owner && owner->updatesEnabled();
    if (FVisualLocked)
        owner->setUpdatesEnabled(false);
}

void TVclHelper::EndVisualUpdate()
{
    // A surplus call does no harm: the count stops at 0, and without a lock taken here the method
    // returns.
    if (FVisualLock > 0)
        --FVisualLock;
    if (FVisualLock != 0 || !FVisualLocked)
        return;
    FVisualLocked = false;
    if (auto* owner = qobject_cast<QWidget*>(parent())) {
        owner->setUpdatesEnabled(true);
        owner->update();
    }
}

void TVclHelper::UpdateButtons(QObject*, const QString&)
{
    if (!Buffered())
        return;
    // Modified compares two copies property by property (lists item by
    // item) and Valid runs the context's checks: each is asked only when a
    // button's state depends on it.
    const bool acceptSame = !Context() || Context()->GetAcceptSameValue();
    // Apply needs a change in any case, OK only when the context does not accept an unchanged
    // value, and Cancel only outside a form. Without a context unchanged values are accepted.
    const bool needModified = FApplyButton || (FOkButton && !acceptSame) || (FCancelButton && !FForm);
    const bool modified = needModified && Modified();
    const bool valid = (FOkButton || FApplyButton) && Valid();
    if (FOkButton)
        FOkButton->setEnabled(valid && (modified || acceptSame));
    if (FApplyButton)
        FApplyButton->setEnabled(modified && valid);
    // On a form Cancel stays enabled, since it also closes the form; in an embedded view it only
    // has something to do once a value has changed.
    if (FCancelButton)
        FCancelButton->setEnabled(modified || FForm);
}

void TVclHelper::StopAsync()
{
    FAsync.reset();
}

void TVclHelper::MapListBoxToPageControl()
{
    if (!FTreeList || !FPageControl)
        return;
    // Two bindings, one for each direction: a click in the list turns the page, and a page turned
    // elsewhere moves the list's current row. Both use plain positions, so list and pages must
    // keep the same order.
    PropertyBinding().Add(FTreeList, u"ItemIndex"_s, FPageControl, u"TabIndex"_s, u"OnSelectionChanged"_s);
    PropertyBinding().Add(FPageControl, u"TabIndex"_s, FTreeList, u"ItemIndex"_s, u"OnChange"_s);
    if (FTreeList->topLevelItemCount() > 0) {
        FTreeList->SetItemIndex(0);
        FPageControl->setCurrentIndex(0);
    }
}

void TVclHelper::CancelClick()
{
    // Esc is used up by the innermost thing that can take it: first an open cell editor, then an
    // open drop-down list, and only then the view itself. Each call handles one of them.
    QWidget* focused = QApplication::focusWidget();
    if (focused && TZelGridDBTableView::IsInplaceEditor(focused)) {
        // Esc ends the cell edit, not the dialog.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        // The shortcut has consumed the real key press, so the cell editor gets it by hand.
        // sendEvent delivers before it returns, which lets the events live on the stack.
        QCoreApplication::sendEvent(focused, &down);
        QCoreApplication::sendEvent(focused, &up);
        return;
    }
    if (FCancelButton) {
        // level by level through what the Cancel button's form owns
        std::deque<QObject*> queue {FCancelButton->window()};
        while (!queue.empty()) {
            QObject* o = queue.front();
            queue.pop_front();
            if (auto* combo = qobject_cast<TZelCustomComboBox*>(o); combo && combo->IsDroppedDown()) {
                combo->CloseUp();
                return;
            }
            for (QObject* child : o->children())
                queue.push_back(child);
        }
    }
    // The changes are dropped before the form closes. An embedded view has no FForm and stops
    // after this call.
    Cancel(this);
    if (auto* form = qobject_cast<TViewForm*>(FForm.data()))
        form->SetModalResult(mrCancel);
}

void TVclHelper::FocusFirstEditor()
{
    // A user who walks through the page list with the arrow keys keeps the focus there while the
    // pages change.
    if (FTreeList && FTreeList->hasFocus())
        return;
    // The search starts at the current page, without one at the form, and without a form at the
    // container.
    QWidget* root = FPageControl && FPageControl->currentWidget() ? FPageControl->currentWidget() : FForm.data();
    if (!root)
        root = qobject_cast<QWidget*>(parent());
    // A page not on screen takes no focus: in an active window the focus
    // would leave the control the user is in for one nobody sees.
    if (!root || !root->isVisible())
        return;
    std::vector<QWidget*> editors;
    CollectEditors(root, editors);
    if (editors.empty())
        return;
    // The topmost editor wins and, at equal height, the leftmost: one at (200, 10) comes before
    // one at (0, 40). Creation order decides only between equal positions.
    const auto first = std::min_element(editors.begin(), editors.end(), [](QWidget* a, QWidget* b) {
        const QPoint pa = FormPosition(a), pb = FormPosition(b);
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    (*first)->setFocus(Qt::OtherFocusReason);
}

void TVclHelper::ReservePages(int Count)
{
    // The two lists grow together and never shrink, so an index within one is within the other.
    // New entries are null, which means no waiting host or no scroll area yet.
    if (FWaitingHosts.size() < std::size_t(Count)) {
        FWaitingHosts.resize(std::size_t(Count));
        FScrollAreas.resize(std::size_t(Count));
    }
}

void TVclHelper::AddWaitingPage(int Index, QWidget* Host)
{
    ReservePages(Index + 1);
    FWaitingHosts[std::size_t(Index)] = Host;
}

void TVclHelper::AddPageScrollArea(int Index, QWidget* ScrollArea)
{
    ReservePages(Index + 1);
    FScrollAreas[std::size_t(Index)] = ScrollArea;
}

void TVclHelper::MakePageScrollArea(int Index)
{
    // May be called at each showing of a page: the entry is cleared before the scroll area is
    // built, so a second call for the same page returns here, as does one for a page that never
    // waited.
    if (Index < 0 || std::size_t(Index) >= FWaitingHosts.size() || !FWaitingHosts[std::size_t(Index)])
        return;
    QWidget* host = FWaitingHosts[std::size_t(Index)];
    FWaitingHosts[std::size_t(Index)] = nullptr;
    QWidget* sheet = host->parentWidget();
    // out of the sheet's layout before the scroll area takes its place
    SetControlAlign(host, alNone);
    UnmarkWaitingScrollContent(host);
    QScrollArea* scroll = NewPageScrollArea(sheet, host);
    FScrollAreas[std::size_t(Index)] = scroll;
    // A child made under a visible parent stays hidden until it is shown by hand; under a hidden
    // sheet it appears together with the sheet.
    if (sheet->isVisible())
        scroll->show();
    // Made with the view, the scroll areas stand in the focus chain in page
    // order, before every page's controls; a new widget joins the chain at
    // its end. The first page's scroll area is always made with the view.
    for (int i = Index - 1; i >= 0; --i)
        if (QWidget* before = FScrollAreas[std::size_t(i)]) {
            QWidget::setTabOrder(before, scroll);
            break;
        }
    RealignTree(sheet);
}

// --- TValidator -------------------------------------------------------------------------------

TValidator::TValidator(QObject* Owner) : TEditorHelper(Owner) {}

TValidator::~TValidator()
{
    // Done here because a virtual call from the base destructor would no longer reach this class's
    // UnbindSource, and the observer would stay registered with the source.
    SetSource(nullptr);
}

TZelMemo* TValidator::Memo() const
{
    return FMemo.data();
}

void TValidator::SetMemo(TZelMemo* Value)
{
    FMemo = Value;
}

void TValidator::Refresh(QObject* Sender)
{
    if (!FMemo)
        return;
    // Without a source the old text stays in the memo, which is hidden below; without a context
    // the text is left as it stands.
    if (Sender && FContext) {
        QStringList lines;
        FContext->Validate(Sender, lines);
        FMemo->setPlainText(lines.join(u'\n'));
    }
    const bool show = Sender && !FMemo->toPlainText().isEmpty();
    // True only when the state has to change: hidden but wanted, or shown but not wanted. The
    // parent is laid out again only then, as the pages gain or lose the memo's room.
    if (FMemo->isHidden() == show) {
        FMemo->setVisible(show);
        RealignControls(FMemo->parentWidget());
    }
}

void TValidator::SourceChanged(QObject*, const QString&)
{
    // Any change checks the whole source again, whichever property it came from, because a rule
    // may span several of them.
    Refresh(Source());
}

void TValidator::BindSource()
{
    if (QObject* source = Source()) {
        // A source must derive from TNotifyPropertyChanged; another object raises the exception
        // instead of leaving messages that never update.
        auto* observable = qobject_cast<TNotifyPropertyChanged*>(source);
        Check(observable != nullptr, u"The validator's buffer does not announce its changes"_s);
        observable->AddObserver(TPropertyChangedEvent::Of<&TValidator::SourceChanged>(this));
    }
    Refresh(Source());
}

void TValidator::UnbindSource()
{
    if (auto* observable = qobject_cast<TNotifyPropertyChanged*>(Source()))
        observable->RemoveObserver(TPropertyChangedEvent::Of<&TValidator::SourceChanged>(this));
    Refresh(Source());
}

// --- TVclObjectEditor: the platform steps --------------------------------------------------------

void TVclObjectEditor::CreatePageList(QObject* Container, TObjectEditorHelper* Helper) const
{
    QWidget* container = AsWidget(Container, "The container");
    // The cast is unchecked, so the helper must be one that CreateHelper of this class made.
    auto* helper = static_cast<TVclHelper*>(Helper);
    const auto ux = UxGuide();

    auto* panel = NewPanel(container);
    MarkViewPart(panel);
    panel->resize(ux->GetCommandButtonWidth() * 3 / 2, panel->height());
    SetControlAlign(panel, alLeft);

    auto* list = new TZelTreeList(panel);
    list->setObjectName(u"tlPages"_s);
    list->setColumnCount(1);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setIndentation(0);
    list->setSortingEnabled(false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setUniformRowHeights(true);
    list->header()->setStretchLastSection(true);
    // One item per page in the order of Pages, so row i stands for page i, as the binding in
    // MapListBoxToPageControl expects.
    for (const QString& page : std::as_const(Helper->Pages()))
        list->addTopLevelItem(new QTreeWidgetItem(QStringList {page}));
    if (list->topLevelItemCount() > 0)
        list->setCurrentItem(list->topLevelItem(0));
    SetControlAlign(list, alClient);
    Helper->Add(list, &PageListRule);
    // one width for every object editor, kept across runs
    PropertyBinding().Persist(list, u"Width"_s, u"ObjectEditorListWidth"_s, u"OnResize"_s);

    auto* splitter = new TZelSplitter(container);
    MarkViewPart(splitter);
    splitter->setObjectName(u"splPages"_s);
    // Panel and splitter are both left-aligned and ordered by their position, so the splitter is
    // put past the panel's right edge to stand after it.
    splitter->move(panel->x() + panel->width(), 0);
    splitter->SetAlign(alLeft);
    Helper->Add(splitter, &SplitterRule);
    helper->SetTreeList(list);
}

void TVclObjectEditor::MakeObjectView(TClass SourceClass, QObject* Container, const IObjectEditorContextPtr& Context,
                                      TObjectEditorHelper*& Helper) const
{
    // Each rule and step lays its parent out again as it goes, hundreds of
    // passes over ever longer child lists; the sizing at the end lays the
    // whole view out, children before parents, so those passes wait for it.
    TRealignBatch batch;
    TObjectEditor::MakeObjectView(SourceClass, Container, Context, Helper);
}

void TVclObjectEditor::ClearContainer(QObject* Container) const
{
    QWidget* container = AsWidget(Container, "The container");
    // The old view's controls leave the container at once but are freed
    // from the event loop: freeing a thousand widgets is a large part of a
    // rebuild, and the new view need not wait for it. What is no widget
    // (the helper, which unbinds the buffer, and the actions) goes now; the
    // helper is the first part, so it still goes before the controls.
    QWidget* leftovers = nullptr;
    // The scan starts afresh after each part, since deleting or moving one changes the child list
    // being walked. The loop ends when no marked object and no child widget that is not a window
    // is left.
    for (;;) {
        QObject* part = nullptr;
        for (QObject* o : container->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (o->property(ViewPartProperty).toBool() || (w && !w->isWindow())) {
                part = o;
                break;
            }
        }
        if (!part)
            break;
        auto* w = qobject_cast<QWidget*>(part);
        if (!w) {
            delete part;
            continue;
        }
        if (!leftovers) {
            // the container's font and palette: the moved controls resolve
            // theirs to what they had, so no change walks down their trees
            leftovers = new QWidget;
            leftovers->setFont(container->font());
            leftovers->setPalette(container->palette());
            leftovers->deleteLater();
        }
        // The new parent is never shown, so the old controls vanish from the screen here and are
        // freed with it later.
        w->setParent(leftovers);
    }
    if (container->isWindow())
        container->setFont(UxGuide()->GetMainFont());
}

QObject* TVclObjectEditor::AddPropertyEditor(QObject* GroupHost, TProperty* Property, TPropertyEditorClass EditorClass,
                                             TObjectEditorHelper* Helper) const
{
    QWidget* host = AsWidget(GroupHost, "The group host");
    // Catches an editor class made for another platform before any of its functions is called.
    Check(InheritsFrom(EditorClass->Class, &TVclPropertyEditor::staticMetaObject),
          ClassName(EditorClass->Class) + u" is not derived from TVclPropertyEditor"_s);
    auto* panel = NewPanel(host);
    panel->setObjectName(u"pnl"_s + Property->Name());
    Stack(panel);
    // Set before the rule is added below, because SizePropertyPanel reads Tag to work out the
    // panel's height.
    panel->setProperty("Tag", EditorClass->GetHeightUnits(Property));
    SetControlAlign(panel, Property->IsTrue(ZelAttributeKeys::AlignToClient) ? alClient : alTop);
    SetAlignWithMargins(panel, false);
    Helper->Add(panel, &ZelObjectEditorVcl::SizePropertyPanel);
    return panel;
}

void TVclObjectEditor::CreatePages(QObject* Container, TObjectEditorHelper* Helper, bool ShowTabs,
                                   const IObjectEditorContextPtr& Context) const
{
    QWidget* container = AsWidget(Container, "The container");
    auto* helper = static_cast<TVclHelper*>(Helper);

    auto* content = NewPanel(container);
    MarkViewPart(content);
    content->setObjectName(u"pnlContent"_s);
    SetControlAlign(content, alClient);
    Helper->Add(content, &ContentPanelRule);

    if (Context && Context->GetValidatorRows() > 0) {
        auto* memo = new TZelMemo(content);
        memo->setObjectName(u"mmoValidator"_s);
        memo->setReadOnly(true);
        memo->setProperty("Tag", Context->GetValidatorRows());
        SetControlAlign(memo, alBottom);
        SetControlMargins(memo, 0, 0, 0, 0);
        Helper->Add(memo, &ValidatorMemoRule);
        // The helper owns the validator, so it goes with the view.
        auto* validator = new TValidator(Helper);
        validator->SetContext(Context);
        validator->SetMemo(memo);
    }

    auto* pages = new TZelPageControl(content);
    pages->setObjectName(u"pcPages"_s);
    SetControlAlign(pages, alClient);
    Helper->Add(pages, &PageControlRule);
    helper->SetPageControl(pages);
    const qsizetype count = Helper->Pages().size();
    const QList<TZelTabSheet*> sheets = pages->AddTabs(Helper->Pages());
    // A scroll area is six widgets with two layouts: a page that waits for
    // its first showing gets its own then, its host standing in the sheet
    // and measured as the scroll area's content until that time.
    const bool deferScrollAreas = CanDeferPageScrollArea();
    for (qsizetype i = 0; i < count; ++i) {
        if (deferScrollAreas && !Helper->PageBound(i)) {
            auto* host = NewPanel(sheets.at(i));
            host->setObjectName(u"sbPage"_s + QString::number(i));
            SetControlAlign(host, alClient);
            SetAlignWithMargins(host, false);
            // The host stands directly in the sheet for now, so it is told where the viewport
            // would put it. That lets the view be measured as if the scroll area were already
            // there.
            MarkWaitingScrollContent(host, NewPageScrollAreaViewportOffset(sheets.at(i)));
            helper->AddWaitingPage(int(i), host);
            Helper->SetPageHost(i, host);
            continue;
        }
        // Made without a parent, as the scroll area takes it over as its content.
        auto* host = NewPanel(nullptr);
        host->setObjectName(u"sbPage"_s + QString::number(i));
        helper->AddPageScrollArea(int(i), NewPageScrollArea(sheets.at(i), host));
        Helper->SetPageHost(i, host);
    }
    // A single page needs no tab, even when tabs are asked for.
    pages->tabBar()->setVisible(ShowTabs && count > 1);
    if (count > 1) {
        // The two switches come before the bindings and handlers below are connected, so they
        // neither bind the last page's editors nor build them.
        pages->setCurrentIndex(int(count - 1));
        pages->setCurrentIndex(0);
    }
    PropertyBinding().Add(pages, u"TabIndex"_s, helper, u"TabIndex"_s, u"OnChange"_s);
    PropertyBinding().Add(helper, u"TabIndex"_s, pages, u"TabIndex"_s, u"OnChange"_s);
    // A page that becomes the current one shows: its editors are bound now
    // when the view model defers them (a no-op for a page already bound).
    QObject::connect(pages, &QTabWidget::currentChanged, helper, [helper](int index) { helper->PageShown(index); });
    // Its heavy editors are made before it shows: the page control moves
    // the focus from the old page into the new one as it would into a page
    // built at once.
    QObject::connect(pages, &TZelPageControl::PageAboutToShow, helper, [helper](int index) {
        // The host moves into its scroll area first, so the heavy editors are then built in the
        // place they keep.
        helper->MakePageScrollArea(index);
        helper->PageAboutToShow(index);
    });
}

QObject* TVclObjectEditor::AddLabel(TProperty* Property, QObject* Panel, TObjectEditorHelper* Helper) const
{
    QWidget* panel = AsWidget(Panel, "The property panel");
    auto* label = new TZelLabel(Property->GetValue(ZelAttributeKeys::Label), panel);
    label->setObjectName(u"lbl"_s + Property->Name());
    label->SetLayout(tlCenter);
    SetControlAlign(label, alLeft);
    Helper->Add(label, &LabelRule);
    return label;
}

void TVclObjectEditor::SetHint(TProperty* Property, QObject* Panel) const
{
    const QString hint = Property->GetValue(ZelAttributeKeys::Hint);
    // An empty hint returns early and leaves hints the editors have set themselves.
    if (hint.isEmpty())
        return;
    QWidget* panel = AsWidget(Panel, "The property panel");
    SetHintParts(panel, QString(), hint);
    // The children get the hint too, so that it shows over the label and the editor and not just
    // over bare panel. Only controls that exist at this call are reached.
    for (QWidget* w : panel->findChildren<QWidget*>())
        SetHintParts(w, QString(), hint);
}

void TVclObjectEditor::AlignLabelWidths(const QList<QObject*>& Labels) const
{
    if (Labels.isEmpty())
        return;
    const QFont font = static_cast<QWidget*>(Labels.first())->font();
    int widest = 0;
    for (QObject* o : Labels)
        widest = std::max(widest, TextAdvance(font, static_cast<TZelLabel*>(o)->text()));
    // One width for the whole set lines the editors up. Captions of 40, 72 and 55 give each label
    // 76. The font of the first label measures them all, so the labels are expected to share it.
    const int W = widest + 4;
    for (QObject* o : Labels) {
        auto* label = static_cast<QWidget*>(o);
        // Equal minimum and maximum fix the width against the layout. The parent is laid out again
        // for each label, so that the editor beside it moves along.
        label->setMinimumWidth(W);
        label->setMaximumWidth(W);
        label->resize(W, label->height());
        RealignControls(label->parentWidget());
    }
}

void TVclObjectEditor::SetFormCaption(QObject* Container, TObjectViewModel* ViewModel) const
{
    if (auto* w = qobject_cast<QWidget*>(Container); w && w->isWindow())
        w->setWindowTitle(ViewModel->Title());
}

void TVclObjectEditor::AutoSizeContainer(QObject* Container, TObjectViewModel* ViewModel) const
{
    AutoSizeViewContainer(qobject_cast<QWidget*>(Container), ViewModel);
}

void TVclObjectEditor::CreateButtons(QObject* Container, TObjectEditorHelper* Helper, bool ShowOk, bool ShowCancel,
                                     bool ShowApply, bool ShowReset) const
{
    // Reset alone makes no button panel; it appears only beside one of the other three.
    if (!ShowOk && !ShowCancel && !ShowApply)
        return;
    QWidget* container = AsWidget(Container, "The container");
    auto* helper = static_cast<TVclHelper*>(Helper);
    auto* form = qobject_cast<TViewForm*>(container);

    auto* panel = NewPanel(container);
    MarkViewPart(panel);
    panel->setObjectName(u"pnlButtons"_s);
    SetControlAlign(panel, alBottom);
    Helper->Add(panel, &ButtonPanelRule);

    // Keeps the buttons in the order they are made: Cancel, Apply, OK and then Reset. Those
    // aligned right stand at -1, -201 and -401, so on screen they read OK, Apply, Cancel from left
    // to right.
    QList<TZelButton*> made;
    auto makeButton = [&](const QString& name, const QString& caption, TAlign align) {
        auto* button = new TZelButton(LoadResString(caption), panel);
        button->setObjectName(name);
        if (made.isEmpty())
            button->setProperty("Tag", 1);
        // each new one left of the earlier ones: the first sits at the edge
        button->move(-1 - 200 * int(made.size()), 0);
        SetControlAlign(button, align);
        Helper->Add(button, &ButtonRule);
        made.append(button);
        return button;
    };
    TZelButton* cancel = nullptr;
    TZelButton* apply = nullptr;
    TZelButton* ok = nullptr;
    TZelButton* reset = nullptr;
    QPointer<TVclHelper> guard(helper);
    // A dialog closes only after its command succeeded: a failing Apply
    // leaves it open with the error shown.
    auto closeWith = [form](int result) {
        // Without a form, in an embedded view, the command runs and nothing is closed.
        if (form)
            form->SetModalResult(result);
    };
    if (ShowCancel) {
        cancel = makeButton(u"btnCancel"_s, SCancel, alRight);
        QObject::connect(cancel, &QPushButton::clicked, helper, [helper, closeWith] {
            helper->Cancel(helper);
            closeWith(mrCancel);
        });
    }
    if (ShowApply) {
        apply = makeButton(u"btnApply"_s, u"Apply"_s, alRight);
        QObject::connect(apply, &QPushButton::clicked, helper, [helper] { helper->Apply(helper); });
    }
    if (ShowOk) {
        ok = makeButton(u"btnOK"_s, SOK, alRight);
        // Only a form gets a default button; in an embedded view Enter stays with the surrounding
        // form.
        if (form)
            ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, helper, [helper, closeWith] {
            helper->Ok(helper);
            closeWith(mrOk);
        });
    }
    if (ShowReset) {
        reset = makeButton(u"btnReset"_s, u"Reset"_s, alLeft);
        QObject::connect(reset, &QPushButton::clicked, helper, [helper] { helper->Reset(); });
    }
    // every new button first in the tab order
    for (qsizetype i = made.size() - 1; i > 0; --i)
        QWidget::setTabOrder(made.at(i), made.at(i - 1));
    helper->SetButtons(ok, apply, cancel, reset);

    if (cancel) {
        auto* action = new QAction(LoadResString(SCancel), container);
        MarkViewPart(action);
        action->setObjectName(u"actCancel"_s);
        // The shortcut works only while the focus is in the container or one of its children. On a
        // form it is set from the start; an embedded view receives it from the TFocusWatch made
        // below.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        if (form)
            action->setShortcut(QKeySequence(Qt::Key_Escape));
        container->addAction(action);
        QObject::connect(action, &QAction::triggered, helper, [helper] { helper->CancelClick(); });
        helper->SetCancelAction(action);
        if (form)
            helper->SetForm(form);
        new TFocusWatch(helper, container);
    }
}

QObject* TVclObjectEditor::AddGroup(QObject* PageHost, const QString& GroupName, bool AlignToClient,
                                    TObjectEditorHelper* Helper) const
{
    QWidget* parent = AsWidget(PageHost, "The page host");
    const TAlign align = AlignToClient ? alClient : alTop;
    if (!GroupName.isEmpty()) {
        auto* box = new TZelGroupBox(parent);
        box->setTitle(GroupName);
        Stack(box);
        // A group that fills the page takes its size from the layout, so only a top-aligned one
        // may size itself to its content. The same holds for the inner panel.
        if (!AlignToClient)
            box->SetAutoSize(true);
        SetControlAlign(box, align);
        Helper->Add(box, &GroupBoxRule);
        parent = box;
    }
    auto* host = NewPanel(parent);
    Stack(host);
    if (!AlignToClient)
        SetControlAutoSize(host, true);
    SetControlAlign(host, align);
    Helper->Add(host, &GroupPanelRule);
    // The caller gets the inner panel and not the box, so property panels land inside the margins
    // GroupPanelRule sets.
    return host;
}

TObjectEditorHelper* TVclObjectEditor::CreateHelper(QObject* Container) const
{
    // The container owns the helper. The mark is needed because the helper is no widget, and
    // ClearContainer would otherwise pass it over.
    auto* helper = new TVclHelper(AsWidget(Container, "The container"));
    MarkViewPart(helper);
    return helper;
}

void TVclObjectEditor::ExpandPanel(QObject* GroupHost, const QList<QObject*>&) const
{
    QWidget* host = AsWidget(GroupHost, "The group host");
    host->resize(host->width(), 10000);
}

void TVclObjectEditor::AddSeparator(QObject* GroupHost, TObjectEditorHelper* Helper) const
{
    QWidget* host = AsWidget(GroupHost, "The group host");
    auto* line = new QFrame(host);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->resize(line->width(), 2);
    // Fixed, so that the layout cannot stretch or squeeze the line.
    line->setFixedHeight(2);
    Stack(line);
    SetControlAlign(line, alTop);
    Helper->Add(line, &SeparatorRule);
}

QObject* TVclObjectEditor::CreateFormContainer(const QString& Name) const
{
    // The form has no parent, so it is up to the caller to free it.
    auto* form = new TViewForm();
    form->setObjectName(Name);
    form->SetPersistPlacement(true);
    return form;
}

bool TVclObjectEditor::ShowFormContainer(QObject* Container) const
{
    auto* form = qobject_cast<TViewForm*>(Container);
    Check(form != nullptr, u"ShowFormContainer on a container that is no form"_s);
    // True for OK alone; Cancel or closing the window gives false.
    return form->ShowModal() == mrOk;
}

bool TVclObjectEditor::CanDeferPropertyEditor(TPropertyEditorClass EditorClass) const
{
    // An editor can wait only when its size can be told without building it, since the view is
    // measured before the page is shown.
    return FindUnbuiltMeasure(EditorClass) != nullptr;
}

void TVclObjectEditor::MarkDeferredEditor(QObject* Panel, TProperty* Property, TPropertyEditorClass EditorClass) const
{
    MarkUnbuilt(AsWidget(Panel, "The property panel"), Property, EditorClass);
}

void TVclObjectEditor::BuildDeferredEditors(TObjectEditorHelper* Helper, qsizetype PageIndex,
                                            const std::vector<TObjectEditorHelper::TDeferredEditor>& Editors) const
{
    std::vector<std::pair<QPointer<QWidget>, QObjectList>> panels;
    {
        TRealignBatch batch;
        for (const TObjectEditorHelper::TDeferredEditor& e : Editors)
            if (auto* panel = qobject_cast<QWidget*>(e.Panel.data())) {
                UnmarkUnbuilt(panel);
                // The children are noted before building, so that the loop below shows new
                // controls only and leaves alone those that were there before.
                panels.emplace_back(panel, panel->children());
            }
        TObjectEditor::BuildDeferredEditors(Helper, PageIndex, Editors);
        // A child made under a shown parent stays hidden until shown; under
        // a hidden one it shows with its parent, as the page's other
        // controls did. What the editor hid itself stays hidden.
        for (const auto& [panel, before] : panels) {
            // Building an editor may run code that destroys a panel, so the pointers are guarded
            // and tested again.
            if (!panel)
                continue;
            for (QObject* o : panel->children())
                if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && !before.contains(o)
                    && w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide))
                    w->show();
        }
    }
    auto* helper = static_cast<TVclHelper*>(Helper);
    // Comes after the batch has ended, so the page is laid out once, with the new editors in
    // place.
    if (TZelPageControl* pages = helper->PageControl(); pages && PageIndex < pages->count())
        RealignTree(pages->widget(int(PageIndex)));
}

// The bindings in CreatePages refer to OnChange by text, so the event has to be registered under
// that name.
ZEL_REGISTER_CLASS(TVclHelper)
ZEL_REGISTER_EVENTS(TVclHelper, ZEL_EVENT(TVclHelper, OnChange))
