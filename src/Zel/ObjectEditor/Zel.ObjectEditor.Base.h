#pragma once
// The object editor: turns a view model into a working editor of one object.
// It keeps the registries of property kinds and property editors, chooses a
// kind for every automatically described property and an editor for every
// shown one, lays out pages, groups, labels and editors through sixteen
// platform steps, and runs each edit through TObjectEditorHelper: a working
// copy of the object (the buffer), OK, Apply, Cancel and Reset, validation
// through an editing context, and the change notices that keep the buttons
// up to date.
//
// TObjectEditor is a class of class-level operations: one stateless object
// stands for the class, its virtual functions are the class's virtual
// operations, and ObjectEditor() names the implementation in use (the widget
// host installs its own at unit initialisation; before that the platform
// steps raise EAbstractError). Containers, hosts, panels and labels are
// QObjects here, so model code builds views without widgets.
// Main thread; the registries are written at unit initialisation.

#include "Zel.Binding.Events.h"
#include "Zel.ObjectEditor.ViewModel.h"
#include "Zel.UI.UxGuideNotify.Intf.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <memory>
#include <vector>

class TObjectEditorHelper;

// --- property editors ------------------------------------------------------------

// A property editor class: its meta-object and its class-level operations.
struct TPropertyEditorClassInfo
{
    TClass Class;
    // Whether the editor can edit this published property described by this entry.
    bool (*HandlesProperty)(const QMetaProperty& PropInfo, TProperty* Property);
    // Builds the editor's controls into Panel and makes one
    // TPropertyEditorHelper descendant owned by Helper that binds them.
    void (*AddPropertyEditor)(TClass SourceClass, const QString& PropertyName, TProperty* Property, QObject* Panel,
                              TObjectEditorHelper* Helper);
    // Whether a separating line goes between this editor and a neighbour of
    // the same group.
    bool (*RequiresSeparators)();
    // The height of the property's panel in text-box heights (1 unless the
    // widget host's editor base says otherwise).
    int (*GetHeightUnits)(TProperty* Property);
};

// The base of every property editor class; never instantiated.
class TPropertyEditor : public QObject
{
    Q_OBJECT

public:
    // Abstract: raise EAbstractError.
    static bool HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property);
    static void AddPropertyEditor(TClass SourceClass, const QString& PropertyName, TProperty* Property,
                                  QObject* Panel, TObjectEditorHelper* Helper);
    static bool RequiresSeparators() { return false; }

protected:
    TPropertyEditor() = default;
};

// The one descriptor of editor class E.
template<class E>
TPropertyEditorClass PropertyEditorClass()
{
    static const TPropertyEditorClassInfo cls {
        &E::staticMetaObject, &E::HandlesProperty, &E::AddPropertyEditor, &E::RequiresSeparators,
        [](TProperty* Property) -> int {
            if constexpr (requires { E::GetHeightUnits(Property); })
                return E::GetHeightUnits(Property);
            else
                return 1;
        }};
    return &cls;
}

// --- editing context -----------------------------------------------------------------

// One editing run: only passed and called, never queried (its identity is
// all zeros).
class IObjectEditorContext : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{00000000-0000-0000-0000-000000000000}")
    virtual bool GetAcceptSameValue() = 0;
    virtual void SetAcceptSameValue(bool Value) = 0;
    virtual bool GetReadOnly() = 0;
    virtual void SetReadOnly(bool Value) = 0;
    // A view model of the context's own, or nullptr.
    virtual std::unique_ptr<TObjectViewModel> CreateViewModel(TClass SourceClass) = 0;
    // Clears Errors and adds one message per problem of Source.
    virtual void Validate(QObject* Source, QStringList& Errors) = 0;
    // Gives a freshly made buffer its initial values.
    virtual void SetDefault(QObject* Source) = 0;
    // The height in text lines of the validation display; 0 = none.
    virtual int GetValidatorRows() = 0;
    virtual bool IsValid(QObject* Source) = 0;
};
using IObjectEditorContextPtr = std::shared_ptr<IObjectEditorContext>;

class TObjectEditorContext : public IObjectEditorContext
{
public:
    TObjectEditorContext() = default;
    ~TObjectEditorContext() override = default;

    bool GetAcceptSameValue() override { return FAcceptSameValue; }
    void SetAcceptSameValue(bool Value) override { FAcceptSameValue = Value; }
    bool GetReadOnly() override { return FReadOnly; }
    void SetReadOnly(bool Value) override { FReadOnly = Value; }
    std::unique_ptr<TObjectViewModel> CreateViewModel(TClass SourceClass) override;
    void Validate(QObject* Source, QStringList& Errors) override;
    void SetDefault(QObject* Source) override;
    int GetValidatorRows() override { return 0; }
    // Validate into a scratch list: true when it stays empty.
    bool IsValid(QObject* Source) override;

private:
    bool FAcceptSameValue = false;
    bool FReadOnly = false;
};

// --- helpers ---------------------------------------------------------------------------

// Binds something to the edited object (the buffer): a property editor's
// controls, the validator. Owned by the object-editor helper, which hands
// every buffer to it as Source. A descendant whose UnbindSource matters sets
// Source to nullptr in its own destructor (the base's runs too late for it).
class TEditorHelper : public QObject
{
    Q_OBJECT

public:
    explicit TEditorHelper(QObject* Owner = nullptr);
    ~TEditorHelper() override;

    QObject* Source() const { return FSource; }
    // Nothing for the current source; else UnbindSource, store, BindSource.
    virtual void SetSource(QObject* Value);
    // The page whose editors this helper binds; -1 (the validator, a helper
    // made outside the pages) for one bound with every buffer.
    qsizetype Page() const { return FPage; }
    void SetPage(qsizetype Value) { FPage = Value; }

protected:
    virtual void BindSource() {}
    virtual void UnbindSource() {}
    bool Destroying() const { return FDestroying; }

private:
    QPointer<QObject> FSource;
    qsizetype FPage = -1;
    bool FDestroying = false;
};

class TPropertyEditorHelper : public TEditorHelper
{
    Q_OBJECT

public:
    using TEditorHelper::TEditorHelper;

    const QString& PropertyName() const { return FPropertyName; }
    void SetPropertyName(const QString& Value) { FPropertyName = Value; }
    // A helper without PropertyName cannot bind (an assertion).
    void SetSource(QObject* Value) override;

private:
    QString FPropertyName;
};

// (Sender, Source, Buffer).
using TApplyChangesEvent = TEvent<QObject*, QObject*, QObject*>;
ZEL_EVENT_TYPE(TApplyChangesEvent)

// The binding of an edited object and its buffer to one view. Owned by the
// view's container; owns the view model, the buffer when buffered, and every
// editor helper made for the view. Answers IUxGuideNotify with the view's
// layout notifier.
class TObjectEditorHelper : public QObject, public IUxGuideNotify
{
    Q_OBJECT
    Q_PROPERTY(QObject* Source READ Source WRITE SetSource)
    Q_PROPERTY(QObject* Buffer READ Buffer WRITE SetBuffer)

public:
    explicit TObjectEditorHelper(QObject* Owner = nullptr);
    ~TObjectEditorHelper() override;

    // Page names in order; each has the host made for it by the platform.
    QStringList& Pages() { return FPages; }
    const QStringList& Pages() const { return FPages; }
    void SetPageHost(qsizetype Index, QObject* Host);
    // The host of that page (names compare without letter case), or nullptr.
    QObject* GetContainer(const QString& PageName) const;
    // One list per page of the labels to give one width.
    void AddLabelList(const QList<QObject*>& Labels) { FLabelLists.append(Labels); }
    const QList<QList<QObject*>>& LabelLists() const { return FLabelLists; }
    // AlignLabelWidths of the editor in use, once per page's list.
    void AlignLabels();
    // With DeferPageBinding(Count), the editors of a page are bound to the
    // buffer only once PageShown names it (the first page from the start),
    // and stay bound to every later buffer; BindAllPages binds the rest.
    void DeferPageBinding(qsizetype Count);
    // Builds the page's deferred editors (see TDeferredEditor) while it is
    // still hidden, so that the page is complete when it shows; PageShown
    // builds what is left and binds.
    void PageAboutToShow(qsizetype Index);
    void PageShown(qsizetype Index);
    void BindAllPages();
    // Whether the editors of the page are bound with the buffer now; true for
    // every page without DeferPageBinding and for -1 (no page).
    bool PageBound(qsizetype Index) const;

    // An editor left to build when its page first shows: its panel (and
    // label) stand in the page, the editor's own parts follow in PageShown,
    // before the page's editors are bound.
    struct TDeferredEditor
    {
        qsizetype Page;
        TProperty* Property;
        TPropertyEditorClass EditorClass;
        QPointer<QObject> Panel;
    };
    void AddDeferredEditor(const TDeferredEditor& Editor) { FDeferredEditors.push_back(Editor); }

    QObject* Source() const { return FSource; }
    // Needs SourceClass; the value must be nullptr or of SourceClass. A new
    // buffer follows, then UpdateButtons.
    void SetSource(QObject* Value);
    QObject* Buffer() const { return FBuffer; }
    void SetBuffer(QObject* Value);
    bool Buffered() const { return FBuffered; }
    void SetBuffered(bool Value);
    TClass SourceClass() const { return FSourceClass; }
    void SetSourceClass(TClass Value) { FSourceClass = Value; }
    TObjectViewModel* ViewModel() const { return FViewModel.get(); }
    void SetViewModel(std::unique_ptr<TObjectViewModel> Value);
    const IObjectEditorContextPtr& Context() const { return FContext; }
    void SetContext(const IObjectEditorContextPtr& Value) { FContext = Value; }
    // The owner applies the changes itself through the apply events.
    bool CustomApplyChanges() const { return FCustomApplyChanges; }
    void SetCustomApplyChanges(bool Value) { FCustomApplyChanges = Value; }
    const IUxGuideNotifyPtr& UxGuideNotify() const { return FUxGuideNotify; }

    // The first buffer (a copy of the source when buffered, the source
    // itself when not, a new object of SourceClass without a source), given
    // to the context's SetDefault.
    void CreateBuffer();
    void ReleaseBuffer();
    // Whether the buffer holds changes the dialog made: it differs from the
    // copy of the source it was made from.
    bool Modified() const;
    // No context, or the context finds the buffer valid.
    bool Valid() const;

    // The commands behind the buttons (Sender: the button's, unused).
    Q_INVOKABLE void Apply(QObject* Sender = nullptr);
    Q_INVOKABLE void Ok(QObject* Sender = nullptr);
    Q_INVOKABLE void Cancel(QObject* Sender = nullptr);
    Q_INVOKABLE void Reset();

    virtual void BeginVisualUpdate() {}
    virtual void EndVisualUpdate() {}
    // Also the observer of the buffer's property changes.
    virtual void UpdateButtons(QObject* Sender, const QString& PropertyName) = 0;
    virtual void StopAsync() {}
    virtual void MapListBoxToPageControl() = 0;

    // IUxGuideNotify, by delegation; without a notifier a rule runs once.
    void Add(QObject* Target, TControlAlignProc Proc) override;
    void Remove(QObject* Target, TControlAlignProc Proc) override;

    TNotifyEvent OnBufferChange;
    TApplyChangesEvent OnApplyChanges;
    TApplyChangesEvent BeforeApplyChanges;
    TApplyChangesEvent AfterApplyChanges;
    TNotifyEvent OnCancelChanges;

protected:
    bool Destroying() const { return FDestroying; }
    // Called by descendants' destructors before their own parts go.
    void DestroyView();

private:
    QList<TEditorHelper*> EditorHelpers() const;
    void ApplyChangedProperties();
    // Hands over (and forgets) the editors of the page still to build.
    std::vector<TDeferredEditor> TakeDeferredEditors(qsizetype Page);

    QStringList FPages;
    QList<QPointer<QObject>> FPageHosts;
    QObject* FSource = nullptr;
    QObject* FBuffer = nullptr;
    // An unbuffered view edits the source itself, which may be freed first.
    QPointer<QObject> FBufferAlive;
    // The copy of the source the buffer was made from: what the dialog
    // changed is what differs from it.
    std::unique_ptr<QObject> FOrigin;
    bool FOwnsBuffer = false;
    std::unique_ptr<TObjectViewModel> FViewModel;
    bool FBuffered = false;
    TClass FSourceClass = nullptr;
    IUxGuideNotifyPtr FUxGuideNotify;
    QList<QList<QObject*>> FLabelLists;
    // Per page, whether its editors are bound; empty: every page is.
    QList<bool> FPagesBound;
    std::vector<TDeferredEditor> FDeferredEditors;
    bool FCustomApplyChanges = false;
    IObjectEditorContextPtr FContext;
    bool FDestroying = false;
};

// --- the object editor -------------------------------------------------------------

class TObjectEditor
{
public:
    TObjectEditor() = default;
    virtual ~TObjectEditor() = default;
    TObjectEditor(const TObjectEditor&) = delete;
    TObjectEditor& operator=(const TObjectEditor&) = delete;

    // Registries, searched from their newest entry (no duplicate test, no
    // removal). TProperty is the first kind.
    static void RegisterPropertyEditor(TPropertyEditorClass EditorClass);
    static void RegisterAttribute(TPropertyClass PropertyClass);
    static const QList<TPropertyEditorClass>& PropertyEditors();
    static const QList<TPropertyClass>& PropertyKinds();

    // The newest kind that claims the property (TProperty when none does).
    static TPropertyClass FindPropertyKind(const QMetaProperty& PropInfo);
    // An entry of that kind, Initialize'd for the property.
    static std::unique_ptr<TProperty> CreatePropertyFor(const QMetaProperty& PropInfo);
    // The entry's EditorClass, else the newest editor that handles it, else nullptr.
    static TPropertyEditorClass FindPropertyEditor(TClass SourceClass, const QMetaProperty& PropInfo,
                                                   TProperty* Property);
    // The first registered view-model class whose SourceClassType is exactly
    // SourceClass, or nullptr.
    static TObjectViewModelClass FindViewModelClass(TClass SourceClass);
    // An automatic entry for every published property of the view model's
    // SourceClassType that it does not name yet.
    static void AddPublishedProperties(TObjectViewModel* ViewModel);
    static void GetPages(const TObjectViewModel* ViewModel, QStringList& Pages);
    static void GetGroups(const TObjectViewModel* ViewModel, const QString& Page, QStringList& Groups);

    // The context's view model, else the registered one, else a plain
    // TObjectViewModel; every entry "ReadOnly=True" for a read-only context.
    std::unique_ptr<TObjectViewModel> CreateViewModel(TClass SourceClass,
                                                      const IObjectEditorContextPtr& Context) const;
    // Builds the editor of SourceClass into Container (whatever it held is
    // freed first) and hands back its helper, owned by Container.
    virtual void MakeObjectView(TClass SourceClass, QObject* Container, const IObjectEditorContextPtr& Context,
                                TObjectEditorHelper*& Helper) const;
    // Edits Source in a modal dialog named after its class + "_Editor";
    // true when closed with OK (Source then holds the changes). The dialog
    // is freed in every case.
    bool EditObject(QObject* Source, const IObjectEditorContextPtr& Context) const;

    // --- the platform steps (abstract unless noted) ---
    virtual void CreatePageList(QObject* Container, TObjectEditorHelper* Helper) const;
    virtual void ClearContainer(QObject* Container) const;
    virtual QObject* AddPropertyEditor(QObject* GroupHost, TProperty* Property, TPropertyEditorClass EditorClass,
                                       TObjectEditorHelper* Helper) const;
    virtual void CreatePages(QObject* Container, TObjectEditorHelper* Helper, bool ShowTabs,
                             const IObjectEditorContextPtr& Context) const;
    virtual QObject* AddLabel(TProperty* Property, QObject* Panel, TObjectEditorHelper* Helper) const;
    // Base: nothing.
    virtual void SetHint(TProperty* Property, QObject* Panel) const;
    virtual void AlignLabelWidths(const QList<QObject*>& Labels) const;
    virtual void SetFormCaption(QObject* Container, TObjectViewModel* ViewModel) const;
    virtual void AutoSizeContainer(QObject* Container, TObjectViewModel* ViewModel) const;
    virtual void CreateButtons(QObject* Container, TObjectEditorHelper* Helper, bool ShowOk, bool ShowCancel,
                               bool ShowApply, bool ShowReset) const;
    virtual QObject* AddGroup(QObject* PageHost, const QString& GroupName, bool AlignToClient,
                              TObjectEditorHelper* Helper) const;
    virtual TObjectEditorHelper* CreateHelper(QObject* Container) const;
    // Base: nothing.
    virtual void ExpandPanel(QObject* GroupHost, const QList<QObject*>& Panels) const;
    virtual void AddSeparator(QObject* GroupHost, TObjectEditorHelper* Helper) const;
    virtual QObject* CreateFormContainer(const QString& Name) const;
    virtual bool ShowFormContainer(QObject* Container) const;
    // Whether the platform can measure the panel of an editor of that class
    // before the editor is built, so that the editor may wait for its page's
    // first showing. Base: false.
    virtual bool CanDeferPropertyEditor(TPropertyEditorClass EditorClass) const;
    // Marks the panel of a deferred editor for the platform's measures.
    // Base: nothing.
    virtual void MarkDeferredEditor(QObject* Panel, TProperty* Property, TPropertyEditorClass EditorClass) const;
    // Builds the deferred editors of the page into their panels, each as
    // BuildGroup would have, and gives their helpers the page.
    virtual void BuildDeferredEditors(TObjectEditorHelper* Helper, qsizetype PageIndex,
                                      const std::vector<TObjectEditorHelper::TDeferredEditor>& Editors) const;

private:
    struct TEntry;
    void BuildPage(TObjectEditorHelper* Helper, qsizetype PageIndex, const std::vector<TEntry>& Entries) const;
    void BuildGroup(TObjectEditorHelper* Helper, qsizetype PageIndex, const QString& Group,
                    const std::vector<TEntry>& Entries, const TProperty* LastOfPage, QList<QObject*>& Labels) const;
};

// The implementation in use (the base, whose platform steps are abstract,
// until a host installs its own).
const TObjectEditor* ObjectEditor();
void SetObjectEditor(const TObjectEditor* Value);
