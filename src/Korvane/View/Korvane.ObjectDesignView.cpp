/*
 * Holds back the building of an object editor until it is wanted, and passes traffic between it
 * and the outside. Setting the class or the context leads to RequestEditor, which either marks the
 * editor as pending or has RecreateEditor build and bind it; showing the panel, calling Helper()
 * or setting a non-null source settles a pending one through BuildPendingEditor. Through bindings
 * made by name, the editor's buffer arrives in SetTarget, its page in StoreTabIndex and its apply
 * and cancel events in the Editor methods.
 */
#include "Korvane.ObjectDesignView.h"

#include "Korvane.ViewModels.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Events.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Controls.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.ObjectEditor.Vcl.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Rtti.h"
#include "Zel.UI.DX.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_EVENTS(TKorvaneObjectDesignView, ZEL_EVENT(TKorvaneObjectDesignView, OnChange),
                    ZEL_EVENT(TKorvaneObjectDesignView, BeforeApplyChanges),
                    ZEL_EVENT(TKorvaneObjectDesignView, OnApplyChanges),
                    ZEL_EVENT(TKorvaneObjectDesignView, AfterApplyChanges),
                    ZEL_EVENT(TKorvaneObjectDesignView, OnCancelChanges))

TKorvaneObjectDesignView::TKorvaneObjectDesignView(QWidget* Owner) : TViewPanel(Owner)
{
    SetControlAlign(this, alClient);
    setContentsMargins(0, 0, 0, 0);
    // An explicit hide: Qt then does not show the panel along with its parent, so showEvent, and
    // with it the build, waits for a show of the panel itself.
    setVisible(false);
    RequestEditor();
}

// With neither an editor nor a pending one, TabIndex() would answer 0 and overwrite the remembered
// page, hence the condition.
TKorvaneObjectDesignView::~TKorvaneObjectDesignView()
{
    // An editor still waiting stores the page it would have shown.
    if (FHelper || FEditorPending)
        StoreTabIndex(TabIndex());
    PropertyBinding().RemoveBindingsForObject(this);
}

// An empty identifier changes the field only; otherwise panels without one would share the key
// "_TabIndex". With the identifier "table", page 2 is written as "2" under "table_TabIndex".
void TKorvaneObjectDesignView::StoreTabIndex(int Value)
{
    FStoredTabIndex = Value;
    if (FIdentifier.isEmpty())
        return;
    if (const auto settings = KeyValueSettings())
        settings->SetValues(TabIndexKey(), QString::number(Value));
}

QObject* TKorvaneObjectDesignView::Source() const
{
    return FHelper ? FHelper->Source() : nullptr;
}

int TKorvaneObjectDesignView::TabIndex() const
{
    if (FEditorPending)
        return FIdentifier.isEmpty() ? 0 : RememberedTabIndex();
    return FHelper ? FHelper->property("TabIndex").toInt() : 0;
}

TObjectEditorHelper* TKorvaneObjectDesignView::Helper()
{
    BuildPendingEditor();
    return FHelper;
}

void TKorvaneObjectDesignView::showEvent(QShowEvent* event)
{
    BuildPendingEditor();
    TViewPanel::showEvent(event);
}

namespace {
bool editorOnFirstUse = true;
} // namespace

void TKorvaneObjectDesignView::SetEditorOnFirstUse(bool Value)
{
    editorOnFirstUse = Value;
}

// Waits only while there is no editor and the panel is hidden; once an editor exists, a new class
// or context rebuilds it at once, even when hidden. Class and context may come in either order:
// after the first alone nothing is pending, after the second the editor is.
void TKorvaneObjectDesignView::RequestEditor()
{
    if (editorOnFirstUse && !FHelper && !isVisible()) {
        FEditorPending = FSourceClass && FContext;
        return;
    }
    RecreateEditor();
}

// A missing settings service or a text that is no number gives page 0.
int TKorvaneObjectDesignView::RememberedTabIndex() const
{
    const auto settings = KeyValueSettings();
    bool ok = false;
    const int index = settings ? settings->GetValues(TabIndexKey()).toInt(&ok) : 0;
    return ok ? index : 0;
}

void TKorvaneObjectDesignView::BuildPendingEditor()
{
    // Cleared before the build, so that the SetSource call below, which comes back here, returns
    // at once.
    if (!std::exchange(FEditorPending, false))
        return;
    // Built as at once, when the identifier came after the editor: the
    // remembered page is read once the editor stands.
    const QString identifier = std::exchange(FIdentifier, QString());
    // Taken before the build, so that only widgets the editor adds are shown below.
    const QObjectList before = children();
    RecreateEditor();
    // A child made under a shown panel stays hidden until shown; under a
    // hidden one it shows with its parent. What the editor hid itself stays
    // hidden.
    if (isVisible())
        for (QObject* o : children())
            if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && !before.contains(o) && w->isHidden()
                && !w->testAttribute(Qt::WA_WState_ExplicitShowHide))
                w->show();
    // When a real source triggers the build, the source of none goes in first and the outer
    // SetSource then sets the real one.
    if (FHelper && std::exchange(FNoSourceSet, false)) {
        SetSource(nullptr);
        EnableEditorActions(FNoSourceSetShown);   // as they were left when it was set
    }
    // Until here the identifier was empty, so a page change reported during the build reached
    // FStoredTabIndex but could not overwrite the remembered page.
    FIdentifier = identifier;
    if (!FIdentifier.isEmpty()) {
        if (auto* vcl = qobject_cast<TVclHelper*>(FHelper.data()))
            vcl->RestoreTabIndex(RememberedTabIndex());
        else if (FHelper)
            FHelper->setProperty("TabIndex", RememberedTabIndex());
    }
}

void TKorvaneObjectDesignView::RecreateEditor()
{
    if (!FSourceClass || !FContext)
        return;
    // The main form's bars would repaint at every control the editor adds.
    QWidget* form = window();
    TBarManager* bars = form ? form->findChild<TBarManager*>() : nullptr;
    if (bars)
        bars->BeginUpdate();
    try {
        TObjectEditorHelper* helper = nullptr;
        ObjectEditor()->MakeObjectView(FSourceClass, this, FContext, helper);
        FHelper = helper;
        // The bindings find their ends by these strings: renaming a property or an Editor method
        // means changing its string here too.
        PropertyBinding().Add(helper, u"Buffer"_s, this, u"Target"_s, u"OnBufferChange"_s);
        PropertyBinding().Add(helper, u"TabIndex"_s, this, u"StoredTabIndex"_s, u"OnChange"_s);
        ActionBinding().Add(helper, u"BeforeApplyChanges"_s, this, u"EditorBeforeApplyChanges"_s);
        ActionBinding().Add(helper, u"OnApplyChanges"_s, this, u"EditorApplyChanges"_s);
        ActionBinding().Add(helper, u"AfterApplyChanges"_s, this, u"EditorAfterApplyChanges"_s);
        ActionBinding().Add(helper, u"OnCancelChanges"_s, this, u"EditorCancelChanges"_s);
        helper->SetCustomApplyChanges(true);
        // Reached only after a complete build; an exception leaves a postponed rebuild still due.
        FRecreate = false;
    } catch (...) {
        if (bars)
            bars->EndUpdate();
        throw;
    }
    if (bars)
        bars->EndUpdate();
}

void TKorvaneObjectDesignView::RebuildKeepingSource()
{
    // Read before the rebuild replaces FHelper. The QPointer turns null should the source be
    // destroyed meanwhile.
    QPointer<QObject> source = Source();
    RecreateEditor();
    if (FHelper)
        FHelper->SetSource(source);
}

void TKorvaneObjectDesignView::SetSource(QObject* Value)
{
    if (!FHelper && FEditorPending && !Value) {
        // Nothing to show yet: the editor takes it at its build.
        FNoSourceSet = true;
        FNoSourceSetShown = isVisible();
        return;
    }
    BuildPendingEditor();
    if (!FHelper)
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), "Korvane.ObjectDesignView");
    // The same source is taken again when the editor has no buffer for it.
    if (FHelper->Source() == Value && FHelper->Buffer())
        return;
    // Carries out the rebuild that SetShowConstraintNames postponed, now that the edited copy is
    // about to be replaced anyway.
    if (FRecreate)
        RecreateEditor();
    FHelper->SetSource(Value);
    EnableEditorActions(isVisible());
}

void TKorvaneObjectDesignView::EnableEditorActions(bool Enabled)
{
    for (TPlatformActionList* list : findChildren<TPlatformActionList*>())
        for (QAction* action : list->findChildren<QAction*>())
            action->setEnabled(Enabled);
}

// FTarget is stored before OnChange runs, so a handler that asks for Target() gets the new object.
void TKorvaneObjectDesignView::SetTarget(QObject* Value)
{
    if (FTarget == Value)
        return;
    FTarget = Value;
    if (OnChange)
        OnChange(this);
}

void TKorvaneObjectDesignView::SetSourceClass(TClass Value)
{
    if (FSourceClass == Value)
        return;
    FSourceClass = Value;
    RequestEditor();
}

void TKorvaneObjectDesignView::SetContext(const IObjectEditorContextPtr& Value)
{
    if (FContext == Value)
        return;
    FContext = Value;
    // The context gets the read-only state before an editor can be built on it.
    if (FContext)
        FContext->SetReadOnly(FReadOnly);
    RequestEditor();
}

void TKorvaneObjectDesignView::SetIdentifier(const QString& Value)
{
    if (FIdentifier == Value)
        return;
    FIdentifier = Value;
    // Without an editor the name is only kept; BuildPendingEditor reads the page under it later.
    if (FIdentifier.isEmpty() || !FHelper)
        return;
    FHelper->setProperty("TabIndex", RememberedTabIndex());
}

bool TKorvaneObjectDesignView::ShowConstraintNames() const
{
    return ::ShowConstraintNames();
}

void TKorvaneObjectDesignView::SetShowConstraintNames(bool Value)
{
    if (Value == ::ShowConstraintNames())
        return;
    ::SetShowConstraintNames(Value);
    if (!FHelper)
        return;   // the editor waits: it is built with the new setting
    // Unapplied edits are not thrown away: the editor changes with the next
    // source.
    if (SameObjects(Source(), FTarget))
        RebuildKeepingSource();
    else
        FRecreate = true;
}

void TKorvaneObjectDesignView::SetReadOnly(bool Value)
{
    if (FReadOnly == Value)
        return;
    FReadOnly = Value;
    if (FContext)
        FContext->SetReadOnly(Value);
    if (FHelper)
        RebuildKeepingSource();
}

void TKorvaneObjectDesignView::EditorBeforeApplyChanges(QObject* Sender, QObject* Source, QObject* Target)
{
    if (BeforeApplyChanges)
        BeforeApplyChanges(Sender, Source, Target);
}

void TKorvaneObjectDesignView::EditorApplyChanges(QObject* Sender, QObject* Source, QObject* Target)
{
    if (OnApplyChanges)
        OnApplyChanges(Sender, Source, Target);
}

void TKorvaneObjectDesignView::EditorAfterApplyChanges(QObject* Sender, QObject* Source, QObject* Target)
{
    if (AfterApplyChanges)
        AfterApplyChanges(Sender, Source, Target);
}

// Hands on the panel itself as the sender, unlike the three apply relays, which pass the sender
// they were given.
void TKorvaneObjectDesignView::EditorCancelChanges(QObject*)
{
    if (OnCancelChanges)
        OnCancelChanges(this);
}

// For a pending editor the 0 goes into the settings: a remembered page 2 becomes 0, which
// BuildPendingEditor then reads. Without an identifier TabIndex() is already 0 and nothing is
// stored.
void TKorvaneObjectDesignView::ResetTab(QObject*)
{
    if (FHelper)
        FHelper->setProperty("TabIndex", 0);
    else if (FEditorPending && TabIndex() != 0)
        StoreTabIndex(0);   // the editor, when built, shows the first page
}
