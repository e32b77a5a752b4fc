/*
 * Builds an editing view for an object of a given class from a view model's entries, and carries
 * the edits back to that object. MakeObjectView makes the view model, the helper, the pages,
 * groups and editors, and last the buffer the editors are bound to. With Ok, Cancel or Apply
 * buttons the buffer is a clone of the source that Apply writes back; without them the editors
 * work on the source itself. Property kinds, editor classes and the current object editor are
 * process-wide. The base class does the walk over the entries, and a platform descendant supplies
 * the controls.
 */
#include "Zel.ObjectEditor.Base.h"

#include "Zel.ObjectEditor.Resetable.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.NotifyProperty.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Rtti.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUnit = "Zel.ObjectEditor.Base";

// Throws in release builds too, unlike Q_ASSERT, so the code after a check can rely on its
// condition.
void Check(bool Condition, const QString& Text)
{
    if (!Condition)
        throw EAssertionFailed(Text, kUnit);
}

// Made on first use, so a registration works whatever order the units initialise in, and never
// deleted, so it also outlives static destruction.
QList<TPropertyClass>& Kinds()
{
    static auto* list = new QList<TPropertyClass>();
    return *list;
}

QList<TPropertyEditorClass>& Editors()
{
    static auto* list = new QList<TPropertyEditorClass>();
    return *list;
}

// The editor in force until SetObjectEditor is called. Its platform steps throw EAbstractError, so
// MakeObjectView cannot get past ClearContainer with it.
const TObjectEditor gBaseEditor;
const TObjectEditor* gObjectEditor = &gBaseEditor;

bool SameText(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// The index of Value in List, appended when no entry is the same text.
qsizetype AppendUnique(QStringList& List, const QString& Value)
{
    // The first spelling wins: with "General" in the list, "GENERAL" returns 0 and adds nothing,
    // while "Data" is appended and returns 1.
    for (qsizetype i = 0; i < List.size(); ++i)
        if (SameText(List.at(i), Value))
            return i;
    List.append(Value);
    return List.size() - 1;
}

// The published properties of Buffer that differ from Origin, written into
// Dest: what the program wrote into Dest meanwhile stays.
void CopyChangedProperties(const QObject* Origin, const QObject* Buffer, QObject* Dest)
{
    // The properties are looked up in Buffer's class and written to Dest, which works only when
    // Dest is of that class or a descendant.
    if (!Buffer || !Dest || !Dest->metaObject()->inherits(Buffer->metaObject()))
        throw Exception(LoadResString(u"Cannot copy %s to %s"_s, {ClassName(Buffer), ClassName(Dest)}));
    QStringList names;
    ListChangedProperties(Origin, Buffer, names);
    for (const QString& name : std::as_const(names)) {
        const QMetaProperty prop = FindPublishedProperty(Buffer->metaObject(), name);
        if (!prop.isValid() || !prop.isWritable())
            continue;
        // A failure is wrapped in an exception that names the class and property and keeps the
        // cause nested. Properties written before it stay written.
        try {
            if (PropertyKind(prop) == pkUnsupported)
                throw Exception(LoadResString(u"Unsupported property type: "_s) + name);
            if (!prop.write(Dest, prop.read(Buffer)))
                throw EConvertError(LoadResString(u"Invalid property value"_s));
        } catch (...) {
            throw Exception(LoadResString(u"Can not copy property "_s) + ClassName(Buffer) + u'.' + name,
                            std::current_exception());
        }
    }
}

// Closes the visual update bracket however the block ends.
class TVisualUpdateScope
{
public:
    explicit TVisualUpdateScope(TObjectEditorHelper* Helper) : FHelper(Helper) { FHelper->BeginVisualUpdate(); }
    ~TVisualUpdateScope() { FHelper->EndVisualUpdate(); }
    TVisualUpdateScope(const TVisualUpdateScope&) = delete;
    TVisualUpdateScope& operator=(const TVisualUpdateScope&) = delete;

private:
    TObjectEditorHelper* FHelper;
};

// FindPropertyKind searches from the end, so a kind registered after this one is asked before
// TProperty.
const TUnitRegistration unitReg("Zel.ObjectEditor.Base", uoRegistrations + 20,
                                [] { TObjectEditor::RegisterAttribute(PropertyClass<TProperty>()); });

} // namespace

// --- TPropertyEditor -----------------------------------------------------------------

bool TPropertyEditor::HandlesProperty(const QMetaProperty&, TProperty*)
{
    throw EAbstractError();
}

void TPropertyEditor::AddPropertyEditor(TClass, const QString&, TProperty*, QObject*, TObjectEditorHelper*)
{
    throw EAbstractError();
}

// --- TObjectEditorContext ------------------------------------------------------------

std::unique_ptr<TObjectViewModel> TObjectEditorContext::CreateViewModel(TClass)
{
    // Null sends TObjectEditor::CreateViewModel on to the registered view model classes.
    return nullptr;
}

void TObjectEditorContext::Validate(QObject*, QStringList& Errors)
{
    // No errors means valid: with this default, IsValid accepts every source.
    Errors.clear();
}

void TObjectEditorContext::SetDefault(QObject*) {}

bool TObjectEditorContext::IsValid(QObject* Source)
{
    QStringList errors;
    Validate(Source, errors);
    return errors.isEmpty();
}

// --- TEditorHelper -------------------------------------------------------------------

TEditorHelper::TEditorHelper(QObject* Owner) : QObject(Owner) {}

// The flag goes up before the source is let go, so whatever runs during the unbinding can already
// see that the helper is going away.
TEditorHelper::~TEditorHelper()
{
    FDestroying = true;
    TEditorHelper::SetSource(nullptr);
}

// UnbindSource runs while FSource is still the old object, BindSource once it is the new one.
// Setting the same object again does nothing, so a forced rebinding has to pass through nullptr.
void TEditorHelper::SetSource(QObject* Value)
{
    if (FSource == Value)
        return;
    UnbindSource();
    FSource = Value;
    BindSource();
}

void TPropertyEditorHelper::SetSource(QObject* Value)
{
    // The property name must be set before the first source, and even before nullptr, because the
    // check comes ahead of any comparison. Only destruction is exempt.
    if (!Destroying())
        Check(!FPropertyName.isEmpty(), u"Property editor helper without PropertyName"_s);
    TEditorHelper::SetSource(Value);
}

// --- TObjectEditorHelper -------------------------------------------------------------

TObjectEditorHelper::TObjectEditorHelper(QObject* Owner) : QObject(Owner), FUxGuideNotify(CreateUxGuideNotify())
{
    // Every change of the layout metrics gives the labels their widths again.
    if (FUxGuideNotify)
        FUxGuideNotify->Add(this, [](QObject* Target) { static_cast<TObjectEditorHelper*>(Target)->AlignLabels(); });
}

TObjectEditorHelper::~TObjectEditorHelper()
{
    DestroyView();
}

// Runs once: the flag turns a later call, such as the destructor's after an explicit one, into a
// no-op. It also silences OnBufferChange. The buffer is released while the editor helpers, which
// are children, still exist to be unbound, and the view model goes last.
void TObjectEditorHelper::DestroyView()
{
    if (FDestroying)
        return;
    FDestroying = true;
    StopAsync();
    FUxGuideNotify.reset();
    FLabelLists.clear();
    FDeferredEditors.clear();
    FPages.clear();
    FPageHosts.clear();
    ReleaseBuffer();
    FViewModel.reset();
}

// Hosts may arrive in any order, as gaps are filled with null: index 2 on an empty list appends
// three nulls and then sets the third.
void TObjectEditorHelper::SetPageHost(qsizetype Index, QObject* Host)
{
    while (FPageHosts.size() <= Index)
        FPageHosts.append(nullptr);
    FPageHosts[Index] = Host;
}

// Null for an unknown page name and for a page that has no host yet. Names match without regard to
// case, as in AppendUnique.
QObject* TObjectEditorHelper::GetContainer(const QString& PageName) const
{
    for (qsizetype i = 0; i < FPages.size(); ++i)
        if (SameText(FPages.at(i), PageName))
            return i < FPageHosts.size() ? FPageHosts.at(i).data() : nullptr;
    return nullptr;
}

void TObjectEditorHelper::AlignLabels()
{
    for (const QList<QObject*>& labels : std::as_const(FLabelLists))
        ObjectEditor()->AlignLabelWidths(labels);
}

void TObjectEditorHelper::SetViewModel(std::unique_ptr<TObjectViewModel> Value)
{
    FViewModel = std::move(Value);
}

// Direct children only, so a helper must be owned by this object itself to be bound to the buffer.
// The result is a copy that stays unchanged while editors are added.
QList<TEditorHelper*> TObjectEditorHelper::EditorHelpers() const
{
    return findChildren<TEditorHelper*>(Qt::FindDirectChildrenOnly);
}

// The first page is bound from the start and the others wait for PageShown: a count of 3 gives
// true, false, false.
void TObjectEditorHelper::DeferPageBinding(qsizetype Count)
{
    FPagesBound = QList<bool>(Count, false);
    if (Count > 0)
        FPagesBound[0] = true;
}

// An index outside the list counts as bound. Without DeferPageBinding the list is empty, so every
// page is bound as soon as there is a buffer.
bool TObjectEditorHelper::PageBound(qsizetype Index) const
{
    return Index < 0 || Index >= FPagesBound.size() || FPagesBound.at(Index);
}

// Moves the page's entries behind the others and cuts them off, both parts keeping their order.
// For entries of pages 1, 2, 1 and Page 1, the entry of page 2 stays and the two of page 1 are
// returned. As they leave the list before they are built, no editor is built twice.
std::vector<TObjectEditorHelper::TDeferredEditor> TObjectEditorHelper::TakeDeferredEditors(qsizetype Page)
{
    std::vector<TDeferredEditor> taken;
    const auto rest = std::stable_partition(FDeferredEditors.begin(), FDeferredEditors.end(),
                                            [Page](const TDeferredEditor& e) { return e.Page != Page; });
    taken.assign(rest, FDeferredEditors.end());
    FDeferredEditors.erase(rest, FDeferredEditors.end());
    return taken;
}

// Builds the waiting editors without binding them; PageShown does the binding. It may run early or
// repeatedly, since a second call finds nothing left to build.
void TObjectEditorHelper::PageAboutToShow(qsizetype Index)
{
    if (FDestroying || FDeferredEditors.empty())
        return;
    if (const std::vector<TDeferredEditor> deferred = TakeDeferredEditors(Index); !deferred.empty())
        ObjectEditor()->BuildDeferredEditors(this, Index, deferred);
}

void TObjectEditorHelper::PageShown(qsizetype Index)
{
    if (PageBound(Index))
        return;
    // Set even when there is no buffer yet: SetBuffer then binds this page along with the others
    // once a buffer arrives.
    FPagesBound[Index] = true;
    // The page's editors are complete before any of them is bound.
    PageAboutToShow(Index);
    if (!FBuffer || FDestroying)
        return;
    // Fetched only now, so that the helpers just made for the deferred editors are included.
    const QList<TEditorHelper*> helpers = EditorHelpers();
    for (TEditorHelper* h : helpers)
        if (h->Page() == Index)
            h->SetSource(FBuffer);
}

void TObjectEditorHelper::BindAllPages()
{
    for (qsizetype i = 0; i < FPagesBound.size(); ++i)
        PageShown(i);
}

// Expects the previous buffer to be released. A buffered source gives two clones, one to edit and
// one kept in FOrigin as the state to compare with. An unbuffered source is its own buffer and is
// not owned. Without a source, a new instance of the source class is edited. Before the view model
// is set nothing is made, so MakeObjectView can set the other properties first.
void TObjectEditorHelper::CreateBuffer()
{
    if (!FDestroying)
        Check(!FBuffer, u"The editor already has a buffer"_s);
    if (!FViewModel)
        return;
    std::unique_ptr<QObject> buffer;
    FOrigin.reset();
    if (FSource) {
        if (FBuffered) {
            buffer = CloneObject(FSource);
            FOrigin = CloneObject(FSource);
        }
    } else if (FSourceClass) {
        buffer = CreateInstance(FSourceClass);
    }
    FOwnsBuffer = buffer != nullptr;
    SetBuffer(buffer ? buffer.release() : FSource);
    // Comes after FOrigin was cloned, so a default the context writes into a cloned buffer counts
    // as a change and is applied like a user's edit.
    if (FContext && FBuffer)
        FContext->SetDefault(FBuffer);
}

// The editors and the observer let go of the object in SetBuffer before it is deleted. Only a
// clone or a new instance is deleted; a source serving as its own buffer belongs to someone else.
void TObjectEditorHelper::ReleaseBuffer()
{
    QObject* old = FBuffer;
    const bool owned = FOwnsBuffer;
    FOwnsBuffer = false;
    SetBuffer(nullptr);
    FOrigin.reset();
    if (owned)
        delete old;
}

void TObjectEditorHelper::SetBuffer(QObject* Value)
{
    if (FBuffer == Value)
        return;
    const QList<TEditorHelper*> helpers = EditorHelpers();
    // Every editor leaves the old object before FBuffer changes, including those on pages not yet
    // shown.
    for (TEditorHelper* h : helpers)
        h->SetSource(nullptr);
    const auto observer = TPropertyChangedEvent::Of<&TObjectEditorHelper::UpdateButtons>(this);
    if (FBufferAlive)
        if (auto* old = qobject_cast<TNotifyPropertyChanged*>(FBuffer))
            old->RemoveObserver(observer);
    FBuffer = Value;
    FBufferAlive = Value;
    if (auto* observable = qobject_cast<TNotifyPropertyChanged*>(FBuffer))
        observable->AddObserver(observer);
    // Editors on pages still waiting stay without a source until PageShown binds them.
    for (TEditorHelper* h : helpers)
        if (PageBound(h->Page()))
            h->SetSource(FBuffer);
    // Raised after the editors are bound, so a handler finds the view already on the new buffer.
    // It is raised for a release too, with FBuffer null.
    if (!FDestroying && OnBufferChange)
        OnBufferChange(this);
}

// Switching the mode replaces the buffer, so edits not yet applied in a cloned buffer are dropped.
void TObjectEditorHelper::SetBuffered(bool Value)
{
    if (FBuffered == Value)
        return;
    ReleaseBuffer();
    FBuffered = Value;
    CreateBuffer();
}

// The source class must be set first, and Value must be of that class or a descendant. Unapplied
// edits of the previous source are dropped with its buffer. Null is allowed and puts a new
// instance of the class into the editor.
void TObjectEditorHelper::SetSource(QObject* Value)
{
    Check(FSourceClass != nullptr, u"Source set on an editor without SourceClass"_s);
    if (FSource == Value)
        return;
    Check(!Value || Value->metaObject()->inherits(FSourceClass),
          u"Source of class "_s + ClassName(Value) + u" set on an editor of "_s + ClassName(FSourceClass));
    ReleaseBuffer();
    FSource = Value;
    CreateBuffer();
    UpdateButtons(FBuffer, QString());
}

bool TObjectEditorHelper::Modified() const
{
    // The comparison uses the snapshot when there is one, so a change the program makes to the
    // source while the editor is open does not count as an edit.
    return FOrigin ? !SameObjects(FOrigin.get(), FBuffer) : !SameObjects(FSource, FBuffer);
}

bool TObjectEditorHelper::Valid() const
{
    return !FContext || FContext->IsValid(FBuffer);
}

// Suppose the source has A=1 and B=2, the user sets A to 5, and the program meanwhile sets the
// source's B to 9. Copying only the changes writes A and leaves A=5, B=9, while a whole copy would
// put B back to 2.
void TObjectEditorHelper::ApplyChangedProperties()
{
    // An object with state outside its published properties cannot tell
    // what changed: it takes the whole buffer.
    if (!FOrigin || Supports<ICopyProperties>(FSource))
        CopyObjectProperties(FBuffer, FSource);
    else
        CopyChangedProperties(FOrigin.get(), FBuffer, FSource);
}

void TObjectEditorHelper::Apply(QObject*)
{
    // Without buffering the editors have already written to the source, so nothing is left to
    // apply.
    if (!FBuffer || !FBuffered)
        return;
    TVisualUpdateScope scope(this);
    // What a binding writes back into the buffer when it is made reaches
    // the source as it did with every page bound from the start.
    BindAllPages();
    // With custom changes the handlers alone carry the values over, and FSource may be null, as
    // when a new object is being entered.
    if (FCustomApplyChanges) {
        if (BeforeApplyChanges)
            BeforeApplyChanges(this, FSource, FBuffer);
        try {
            if (OnApplyChanges)
                OnApplyChanges(this, FSource, FBuffer);
        } catch (...) {
            // The closing event runs on failure as well, paired with BeforeApplyChanges. The
            // exception then leaves Apply before the buffer is replaced, so the edits remain in
            // the view.
            if (AfterApplyChanges)
                AfterApplyChanges(this, FSource, FBuffer);
            throw;
        }
        if (AfterApplyChanges)
            AfterApplyChanges(this, FSource, FBuffer);
        // Copies in the other direction, from source to buffer, to take in whatever the handlers
        // stored.
        if (FSource)
            CopyObjectProperties(FSource, FBuffer);
    } else if (FSource) {
        ApplyChangedProperties();
    }
    // A new buffer and snapshot are cloned from the updated source, so Modified compares against
    // the applied state. Without a source the view goes on with another new instance.
    ReleaseBuffer();
    CreateBuffer();
    UpdateButtons(FBuffer, QString());
}

void TObjectEditorHelper::Ok(QObject* Sender)
{
    Apply(Sender);
}

// The pages are bound first because making a binding can write into the buffer, and the comparison
// has to see that. The buffer stays the same object and gets the source's values back, so the
// editors remain bound. The snapshot is taken again because the source may have changed since.
// OnCancelChanges is raised even when nothing had to be restored.
void TObjectEditorHelper::Cancel(QObject*)
{
    BindAllPages();
    if (FSource && FBuffer && FBuffered && !SameObjects(FSource, FBuffer)) {
        TVisualUpdateScope scope(this);
        CopyObjectProperties(FSource, FBuffer);
        FOrigin = CloneObject(FSource);
        UpdateButtons(FBuffer, QString());
    }
    if (OnCancelChanges)
        OnCancelChanges(this);
}

// Only the buffer is reset, after the user confirms; the source keeps its values until Apply.
// Nothing happens unless the buffer supports IResetable.
void TObjectEditorHelper::Reset()
{
    if (!FSource || !FBuffer || !FBuffered)
        return;
    auto* resetable = Supports<IResetable>(FBuffer);
    if (!resetable)
        return;
    if (MessageDlg(LoadResString(u"Reset to default values?"_s), mtWarning, {mbYes, mbNo}) != mrYes)
        return;
    resetable->Reset();
    // Reset may set values without a notice: the editors read the buffer again.
    const QList<TEditorHelper*> helpers = EditorHelpers();
    // The detour through nullptr is needed because TEditorHelper::SetSource ignores the object it
    // already has.
    for (TEditorHelper* h : helpers)
        h->SetSource(nullptr);
    for (TEditorHelper* h : helpers)
        if (PageBound(h->Page()))
            h->SetSource(FBuffer);
    UpdateButtons(FBuffer, QString());
}

// Without a notifier no later call would come, so Proc runs once right away, and Remove then has
// nothing to undo.
void TObjectEditorHelper::Add(QObject* Target, TControlAlignProc Proc)
{
    if (FUxGuideNotify)
        FUxGuideNotify->Add(Target, Proc);
    else
        Proc(Target);
}

void TObjectEditorHelper::Remove(QObject* Target, TControlAlignProc Proc)
{
    if (FUxGuideNotify)
        FUxGuideNotify->Remove(Target, Proc);
}

// --- TObjectEditor: registries and choices ---------------------------------------------

void TObjectEditor::RegisterPropertyEditor(TPropertyEditorClass EditorClass)
{
    Editors().append(EditorClass);
}

void TObjectEditor::RegisterAttribute(TPropertyClass PropertyClass)
{
    Kinds().append(PropertyClass);
}

const QList<TPropertyEditorClass>& TObjectEditor::PropertyEditors()
{
    return Editors();
}

const QList<TPropertyClass>& TObjectEditor::PropertyKinds()
{
    return Kinds();
}

// The kind registered last that accepts the property wins, so a special kind can take over from a
// general one. TProperty is the fallback, so the result is usable without a null test.
TPropertyClass TObjectEditor::FindPropertyKind(const QMetaProperty& PropInfo)
{
    const auto& kinds = Kinds();
    for (qsizetype i = kinds.size() - 1; i >= 0; --i)
        if (kinds.at(i)->HandlesProperty(PropInfo))
            return kinds.at(i);
    return PropertyClass<TProperty>();
}

std::unique_ptr<TProperty> TObjectEditor::CreatePropertyFor(const QMetaProperty& PropInfo)
{
    std::unique_ptr<TProperty> entry(FindPropertyKind(PropInfo)->Create());
    entry->Initialize(PropInfo);
    return entry;
}

// A class set on the entry itself comes before the registered ones, which are asked from the
// newest to the oldest. Null means no editor fits, and BuildGroup then leaves the entry out.
TPropertyEditorClass TObjectEditor::FindPropertyEditor(TClass, const QMetaProperty& PropInfo, TProperty* Property)
{
    if (Property->EditorClass())
        return Property->EditorClass();
    const auto& editors = Editors();
    for (qsizetype i = editors.size() - 1; i >= 0; --i)
        if (editors.at(i)->HandlesProperty(PropInfo, Property))
            return editors.at(i);
    return nullptr;
}

// The class has to match exactly: a view model registered for a base class is not used for its
// descendants, which get the plain TObjectViewModel instead.
TObjectViewModelClass TObjectEditor::FindViewModelClass(TClass SourceClass)
{
    for (TObjectViewModelClass cls : RegisteredObjectViewModelClasses())
        if (cls->SourceClassType() == SourceClass)
            return cls;
    return nullptr;
}

// Adds entries only for properties the view model does not name yet, so declared entries keep
// their attributes. The list takes over each new entry.
void TObjectEditor::AddPublishedProperties(TObjectViewModel* ViewModel)
{
    for (const QMetaProperty& prop : PublishedProperties(ViewModel->SourceClass()))
        if (!ViewModel->GetPropertyByName(QString::fromLatin1(prop.name())))
            ViewModel->Properties().Add(CreatePropertyFor(prop).release());
}

// Pages come in the order of their first entry, and entries without a page name share the page
// with the empty name.
void TObjectEditor::GetPages(const TObjectViewModel* ViewModel, QStringList& Pages)
{
    Pages.clear();
    for (const TProperty* p : ViewModel->Properties())
        AppendUnique(Pages, p->GetValue(ZelAttributeKeys::Page));
}

void TObjectEditor::GetGroups(const TObjectViewModel* ViewModel, const QString& Page, QStringList& Groups)
{
    Groups.clear();
    for (const TProperty* p : ViewModel->Properties())
        if (SameText(p->GetValue(ZelAttributeKeys::Page), Page))
            AppendUnique(Groups, p->GetValue(ZelAttributeKeys::Group));
}

// --- TObjectEditor: building and editing -----------------------------------------------

// A shown entry with its page (an index into the helper's pages) and group.
struct TObjectEditor::TEntry
{
    TProperty* Property;
    qsizetype Page;
    QString Group;
};

// The context is asked first, then the registered classes, and the plain TObjectViewModel is the
// last resort, so the result is not null.
std::unique_ptr<TObjectViewModel> TObjectEditor::CreateViewModel(TClass SourceClass,
                                                                 const IObjectEditorContextPtr& Context) const
{
    std::unique_ptr<TObjectViewModel> result;
    if (Context)
        result = Context->CreateViewModel(SourceClass);
    if (!result) {
        const TObjectViewModelClass cls = FindViewModelClass(SourceClass);
        std::unique_ptr<QObject> made = CreateInstance(cls ? cls->Class : &TObjectViewModel::staticMetaObject);
        result.reset(static_cast<TObjectViewModel*>(made.release()));
    }
    if (Context && Context->GetReadOnly())
        for (TProperty* p : result->Properties())
            p->SetValue(ZelAttributeKeys::ReadOnly, u"True"_s);
    return result;
}

void TObjectEditor::MakeObjectView(TClass SourceClass, QObject* Container, const IObjectEditorContextPtr& Context,
                                   TObjectEditorHelper*& Helper) const
{
    // Stays null when one of the checks below throws. It is set before the controls are built, so
    // a later failure leaves the caller with the helper.
    Helper = nullptr;
    Check(SourceClass != nullptr, u"MakeObjectView without a source class"_s);
    Check(Container != nullptr, u"MakeObjectView without a container"_s);
    ClearContainer(Container);
    std::unique_ptr<TObjectViewModel> viewModel = CreateViewModel(SourceClass, Context);
    if (viewModel->Properties().IsEmpty())
        AddPublishedProperties(viewModel.get());
    Check(viewModel->ShowList() || viewModel->ShowTabs(), u"A view model that shows neither list nor tabs"_s);
    SetFormCaption(Container, viewModel.get());

    TObjectEditorHelper* helper = CreateHelper(Container);
    helper->SetContext(Context);
    // Done before SetViewModel, so the buffer that SetBuffered asks for is not made yet.
    helper->SetBuffered(viewModel->ShowOkButton() || viewModel->ShowCancelButton() || viewModel->ShowApplyButton());
    helper->SetSourceClass(SourceClass);
    // The helper owns the view model from the next line on; this pointer serves the rest of the
    // method.
    TObjectViewModel* vm = viewModel.get();
    helper->SetViewModel(std::move(viewModel));
    Helper = helper;

    if (vm->ShowOkButton() || vm->ShowCancelButton() || vm->ShowApplyButton())
        CreateButtons(Container, helper, vm->ShowOkButton(), vm->ShowCancelButton(), vm->ShowApplyButton(),
                      vm->ShowResetButton());
    // One walk reads each entry's page and group: every group of every page
    // would walk the whole list again, each test reading two attributes by
    // name.
    std::vector<TEntry> entries;
    entries.reserve(std::size_t(vm->Properties().Count()));
    QStringList& pages = helper->Pages();
    pages.clear();
    // Each entry stores its page as an index: the names "A", "B", "a" give 0, 1, 0 and two pages.
    for (TProperty* p : vm->Properties())
        entries.push_back(
            {p, AppendUnique(pages, p->GetValue(ZelAttributeKeys::Page)), p->GetValue(ZelAttributeKeys::Group)});
    // Known before the pages are made: a page that waits for its first
    // showing may also leave its scroll area and its heavy editors to it.
    if (vm->BindPagesOnFirstShow())
        helper->DeferPageBinding(helper->Pages().size());
    if (vm->ShowList() && helper->Pages().size() > 1)
        CreatePageList(Container, helper);
    // The pages come before BuildPage, which asks the helper for each page's host through
    // GetContainer.
    CreatePages(Container, helper, vm->ShowTabs(), Context);
    for (qsizetype i = 0; i < helper->Pages().size(); ++i)
        BuildPage(helper, i, entries);
    helper->AlignLabels();
    helper->MapListBoxToPageControl();
    // Last, when the editors exist, so that one pass binds them. No source is set yet, so the view
    // shows a new instance until SetSource is called.
    helper->CreateBuffer();
    AutoSizeContainer(Container, vm);
}

void TObjectEditor::BuildPage(TObjectEditorHelper* Helper, qsizetype PageIndex,
                              const std::vector<TEntry>& Entries) const
{
    QList<QObject*> labels;
    QStringList groups;
    for (const TEntry& e : Entries)
        if (e.Page == PageIndex)
            AppendUnique(groups, e.Group);
    // The entry built last: the last of the last group.
    const TProperty* lastOfPage = nullptr;
    // Entries are built group by group, so the last in the list need not be the last built: with a
    // in G1, b in G2 and c in G1 the order is a, c, b, and b is the one that may be deferred.
    if (!groups.isEmpty())
        for (const TEntry& e : Entries)
            if (e.Page == PageIndex && SameText(e.Group, groups.last()))
                lastOfPage = e.Property;
    // The editor helpers made from here on edit this page.
    const qsizetype before = Helper->children().size();
    for (const QString& group : std::as_const(groups))
        BuildGroup(Helper, PageIndex, group, Entries, lastOfPage, labels);
    const QObjectList& made = Helper->children();
    for (qsizetype i = before; i < made.size(); ++i)
        if (auto* h = qobject_cast<TEditorHelper*>(made.at(i)))
            h->SetPage(PageIndex);
    Helper->AddLabelList(labels);
}

// One entry with AlignToClient is enough to stretch the whole group. Entries that are hidden, have
// no published property or find no editor are passed over, and a separator is placed only between
// two shown entries when either editor requires one.
void TObjectEditor::BuildGroup(TObjectEditorHelper* Helper, qsizetype PageIndex, const QString& Group,
                               const std::vector<TEntry>& Entries, const TProperty* LastOfPage,
                               QList<QObject*>& Labels) const
{
    std::vector<TProperty*> members;
    bool alignToClient = false;
    for (const TEntry& e : Entries)
        if (e.Page == PageIndex && SameText(e.Group, Group)) {
            members.push_back(e.Property);
            if (e.Property->IsTrue(ZelAttributeKeys::AlignToClient))
                alignToClient = true;
        }

    QObject* groupHost = AddGroup(Helper->GetContainer(Helper->Pages().at(PageIndex)), Group, alignToClient, Helper);
    QList<QObject*> panels;
    TPropertyEditorClass previous = nullptr;
    for (TProperty* p : members) {
        // The group test first: looking a name up in the class costs a
        // search of all its properties.
        if (!p->IsNotFalse(ZelAttributeKeys::ShowInEditor))
            continue;
        const QMetaProperty prop = FindPublishedProperty(Helper->SourceClass(), p->Name());
        if (!prop.isValid())
            continue;
        const TPropertyEditorClass editor = FindPropertyEditor(Helper->SourceClass(), prop, p);
        if (!editor)
            continue;
        if (previous && (previous->RequiresSeparators() || editor->RequiresSeparators()))
            AddSeparator(groupHost, Helper);
        QObject* panel = AddPropertyEditor(groupHost, p, editor, Helper);
        if (!p->GetValue(ZelAttributeKeys::Label).isEmpty())
            Labels.append(AddLabel(p, panel, Helper));
        // A heavy editor on a page that may never open waits for the page's
        // first showing. Only the page's last one: whatever it makes then
        // comes after the page's other editors in the focus chain, where it
        // would have been.
        if (p == LastOfPage && !Helper->PageBound(PageIndex) && CanDeferPropertyEditor(editor)) {
            // The panel and label are made now and hold the place; BuildDeferredEditors later puts
            // the editor and its hint into that panel.
            MarkDeferredEditor(panel, p, editor);
            Helper->AddDeferredEditor({PageIndex, p, editor, panel});
        } else {
            editor->AddPropertyEditor(Helper->SourceClass(), p->Name(), p, panel, Helper);
            SetHint(p, panel);
        }
        panels.append(panel);
        previous = editor;
    }
    ExpandPanel(groupHost, panels);
}

// Tags the new helpers with their page just as BuildPage does, which is how PageShown finds them
// for binding.
void TObjectEditor::BuildDeferredEditors(TObjectEditorHelper* Helper, qsizetype PageIndex,
                                         const std::vector<TObjectEditorHelper::TDeferredEditor>& Editors) const
{
    const qsizetype before = Helper->children().size();
    for (const TObjectEditorHelper::TDeferredEditor& e : Editors) {
        if (!e.Panel)
            continue;
        e.EditorClass->AddPropertyEditor(Helper->SourceClass(), e.Property->Name(), e.Property, e.Panel, Helper);
        SetHint(e.Property, e.Panel);
    }
    const QObjectList& made = Helper->children();
    for (qsizetype i = before; i < made.size(); ++i)
        if (auto* h = qobject_cast<TEditorHelper*>(made.at(i)))
            h->SetPage(PageIndex);
}

// Source must not be null, as its class decides the view. It is set only after the view is built,
// because SetSource requires the source class. The container is deleted on return, whatever the
// form's result.
bool TObjectEditor::EditObject(QObject* Source, const IObjectEditorContextPtr& Context) const
{
    std::unique_ptr<QObject> container(CreateFormContainer(ClassName(Source) + u"_Editor"_s));
    TObjectEditorHelper* helper = nullptr;
    MakeObjectView(Source->metaObject(), container.get(), Context, helper);
    helper->SetSource(Source);
    return ShowFormContainer(container.get());
}

// --- TObjectEditor: the platform steps of the base -------------------------------------

void TObjectEditor::CreatePageList(QObject*, TObjectEditorHelper*) const
{
    // The steps that throw are those a platform editor has to override. SetHint, ExpandPanel and
    // MarkDeferredEditor do nothing here, so overriding them is optional.
    throw EAbstractError();
}

void TObjectEditor::ClearContainer(QObject*) const
{
    throw EAbstractError();
}

QObject* TObjectEditor::AddPropertyEditor(QObject*, TProperty*, TPropertyEditorClass, TObjectEditorHelper*) const
{
    throw EAbstractError();
}

void TObjectEditor::CreatePages(QObject*, TObjectEditorHelper*, bool, const IObjectEditorContextPtr&) const
{
    throw EAbstractError();
}

QObject* TObjectEditor::AddLabel(TProperty*, QObject*, TObjectEditorHelper*) const
{
    throw EAbstractError();
}

void TObjectEditor::SetHint(TProperty*, QObject*) const {}

void TObjectEditor::AlignLabelWidths(const QList<QObject*>&) const
{
    throw EAbstractError();
}

void TObjectEditor::SetFormCaption(QObject*, TObjectViewModel*) const
{
    throw EAbstractError();
}

void TObjectEditor::AutoSizeContainer(QObject*, TObjectViewModel*) const
{
    throw EAbstractError();
}

void TObjectEditor::CreateButtons(QObject*, TObjectEditorHelper*, bool, bool, bool, bool) const
{
    throw EAbstractError();
}

QObject* TObjectEditor::AddGroup(QObject*, const QString&, bool, TObjectEditorHelper*) const
{
    throw EAbstractError();
}

TObjectEditorHelper* TObjectEditor::CreateHelper(QObject*) const
{
    throw EAbstractError();
}

void TObjectEditor::ExpandPanel(QObject*, const QList<QObject*>&) const {}

// With this default no editor waits for its page, although its binding still may.
bool TObjectEditor::CanDeferPropertyEditor(TPropertyEditorClass) const
{
    return false;
}

void TObjectEditor::MarkDeferredEditor(QObject*, TProperty*, TPropertyEditorClass) const {}

void TObjectEditor::AddSeparator(QObject*, TObjectEditorHelper*) const
{
    throw EAbstractError();
}

QObject* TObjectEditor::CreateFormContainer(const QString&) const
{
    throw EAbstractError();
}

bool TObjectEditor::ShowFormContainer(QObject*) const
{
    throw EAbstractError();
}

const TObjectEditor* ObjectEditor()
{
    return gObjectEditor;
}

// Value is neither copied nor owned and must live as long as it is in use. Null brings back the
// base editor.
void SetObjectEditor(const TObjectEditor* Value)
{
    gObjectEditor = Value ? Value : &gBaseEditor;
}

ZEL_REGISTER_CLASS(TObjectEditorHelper, IUxGuideNotify)
ZEL_REGISTER_EVENTS(TObjectEditorHelper, ZEL_EVENT(TObjectEditorHelper, OnBufferChange),
                    ZEL_EVENT(TObjectEditorHelper, OnApplyChanges), ZEL_EVENT(TObjectEditorHelper, BeforeApplyChanges),
                    ZEL_EVENT(TObjectEditorHelper, AfterApplyChanges),
                    ZEL_EVENT(TObjectEditorHelper, OnCancelChanges))
