/*
 * Checks the object editor without a real user interface. A fake platform layer writes its steps
 * into a shared log, and tests compare that log, the helper objects and the buffered values with
 * what they expect. MakeObjectView takes a class, finds a view model for it and calls back into
 * the fake platform for pages, groups and panels, while fake property editors hang named helpers
 * under the view's helper. SetSource, Apply, Cancel and Reset then move values between a source
 * object and the buffer. The log and the installed editor are global, so the fixture has to set
 * them up before a view is built.
 */
#include "Zel.ObjectEditor.Base.h"

#include "Zel.Binding.Action.h"
#include "Zel.ObjectEditor.ActionHandlers.h"
#include "Zel.ObjectEditor.BaseListProp.h"
#include "Zel.ObjectEditor.CheckListProp.h"
#include "Zel.ObjectEditor.DirectoryNameProp.h"
#include "Zel.ObjectEditor.FieldListProp.h"
#include "Zel.ObjectEditor.FileNameProp.h"
#include "Zel.ObjectEditor.Fixtures.h"
#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.ObjectEditor.StringProp.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Rtti.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

// --- a platform that records its steps ----------------------------------------------------

namespace {

// One list for both the fake editor and the fake helper, because they take part in the same build
// and the order between them matters. The fixture clears it once per test; a test that builds
// views in a loop clears it again for each case.
QStringList gLog;

// Null gives a dash, so that a missing host appears in the log as a text instead of being
// dereferenced.
QString NameOf(const QObject* o)
{
    return o ? o->objectName() : u"-"_s;
}

// Parent owns the new part. The object name is all that tells one part from another, both in the
// log and in the checks.
QObject* NewPart(QObject* Parent, const QString& Name)
{
    auto* o = new QObject(Parent);
    o->setObjectName(Name);
    return o;
}

} // namespace

// Stands in for a platform's view helper: it counts update brackets and button refreshes, and
// keeps the state that real buttons would have shown.
class TFakeHelper : public TObjectEditorHelper
{
    Q_OBJECT
public:
    using TObjectEditorHelper::TObjectEditorHelper;
    // DestroyView is called here and not left to a base destructor, because once this destructor
    // has ended, virtual calls no longer reach the overrides below.
    ~TFakeHelper() override { DestroyView(); }
    void BeginVisualUpdate() override { ++Begins; }
    void EndVisualUpdate() override { ++Ends; }
    void UpdateButtons(QObject*, const QString&) override
    {
        // The state is read at the moment of the refresh. LastModified and LastValid therefore
        // stay stale when no refresh happens, and a test that sees them change knows that
        // UpdateButtons ran.
        ++Updates;
        LastModified = Modified();
        LastValid = Valid();
    }
    void MapListBoxToPageControl() override { gLog.append(u"MapListBoxToPageControl"_s); }

    int Begins = 0, Ends = 0, Updates = 0;
    bool LastModified = false, LastValid = false;
};

// Logs each platform step with the arguments worth checking and hands back plain QObjects in place
// of controls. The overrides are const, so whatever they record goes into the global log or into
// the mutable FormAlive.
class TFakeObjectEditor : public TObjectEditor
{
public:
    void CreatePageList(QObject*, TObjectEditorHelper*) const override { gLog.append(u"CreatePageList"_s); }
    void ClearContainer(QObject* Container) const override
    {
        gLog.append(u"ClearContainer"_s);
        qDeleteAll(Container->children());
    }
    QObject* AddPropertyEditor(QObject* GroupHost, TProperty* Property, TPropertyEditorClass,
                               TObjectEditorHelper*) const override
    {
        gLog.append(u"AddPropertyEditor "_s + Property->Name());
        return NewPart(GroupHost, u"panel:"_s + Property->Name());
    }
    void CreatePages(QObject* Container, TObjectEditorHelper* Helper, bool ShowTabs,
                     const IObjectEditorContextPtr&) const override
    {
        gLog.append(u"CreatePages "_s + Helper->Pages().join(u'/') + (ShowTabs ? u" tabs"_s : u""_s));
        // Hands over the page hosts by index, so this loop has to follow the order of Pages(). The
        // host's name comes back in the AddGroup lines, as in "page:General.Names".
        for (qsizetype i = 0; i < Helper->Pages().size(); ++i)
            Helper->SetPageHost(i, NewPart(Container, u"page:"_s + Helper->Pages().at(i)));
    }
    QObject* AddLabel(TProperty* Property, QObject* Panel, TObjectEditorHelper*) const override
    {
        // Logs the label's text, whereas AddPropertyEditor and SetHint log the entry's name. For
        // TableName the log therefore reads "AddPropertyEditor TableName", "AddLabel Table name",
        // "SetHint TableName".
        gLog.append(u"AddLabel "_s + Property->GetValue(u"Label"_s));
        return NewPart(Panel, u"label:"_s + Property->Name());
    }
    void SetHint(TProperty* Property, QObject*) const override { gLog.append(u"SetHint "_s + Property->Name()); }
    void AlignLabelWidths(const QList<QObject*>& Labels) const override
    {
        QStringList names;
        for (QObject* l : Labels)
            names.append(NameOf(l));
        // An empty list still leaves a line, which then ends in a space, so that pages without
        // labels can be checked as well.
        gLog.append(u"AlignLabelWidths "_s + names.join(u','));
    }
    void SetFormCaption(QObject*, TObjectViewModel* ViewModel) const override
    {
        gLog.append(u"SetFormCaption "_s + ViewModel->Title());
    }
    void AutoSizeContainer(QObject*, TObjectViewModel*) const override { gLog.append(u"AutoSizeContainer"_s); }
    void CreateButtons(QObject*, TObjectEditorHelper*, bool ShowOk, bool ShowCancel, bool ShowApply,
                       bool ShowReset) const override
    {
        // One position per button in the order OK, Cancel, Apply, Reset, with a dash for a button
        // left out: everything except Reset gives "OCA-".
        gLog.append(u"CreateButtons "_s + (ShowOk ? u"O"_s : u"-"_s) + (ShowCancel ? u"C"_s : u"-"_s)
                    + (ShowApply ? u"A"_s : u"-"_s) + (ShowReset ? u"R"_s : u"-"_s));
    }
    QObject* AddGroup(QObject* PageHost, const QString& GroupName, bool AlignToClient,
                      TObjectEditorHelper*) const override
    {
        // A nameless group leaves nothing after the dot, as in "page:Advanced.", and a group that
        // fills its page gets " client" at the end.
        gLog.append(u"AddGroup "_s + NameOf(PageHost) + u'.' + GroupName + (AlignToClient ? u" client"_s : u""_s));
        return NewPart(PageHost, u"group:"_s + GroupName);
    }
    TObjectEditorHelper* CreateHelper(QObject* Container) const override
    {
        gLog.append(u"CreateHelper"_s);
        // With the container as its parent the helper can be found again by ShowFormContainer,
        // which searches the container's children for it.
        return new TFakeHelper(Container);
    }
    void ExpandPanel(QObject* GroupHost, const QList<QObject*>& Panels) const override
    {
        gLog.append(u"ExpandPanel "_s + NameOf(GroupHost) + u' ' + QString::number(Panels.size()));
    }
    void AddSeparator(QObject*, TObjectEditorHelper*) const override { gLog.append(u"AddSeparator"_s); }
    QObject* CreateFormContainer(const QString& Name) const override
    {
        gLog.append(u"CreateFormContainer "_s + Name);
        // The form has no parent, so whoever asked for it must delete it. FormAlive turns null
        // when that happens, which is how a test can tell that the form is gone.
        auto* form = new QObject();
        form->setObjectName(Name);
        FormAlive = form;
        return form;
    }
    bool ShowFormContainer(QObject* Container) const override
    {
        gLog.append(u"ShowFormContainer"_s);
        // Runs the scripted user in place of a modal dialog; without a script the dialog counts as
        // cancelled. The cast holds because CreateHelper above makes nothing but TFakeHelper
        // objects.
        return User ? User(static_cast<TFakeHelper*>(Container->findChild<TObjectEditorHelper*>())) : false;
    }

    // What the user does in the dialog; the answer is whether OK closed it.
    std::function<bool(TFakeHelper*)> User;
    mutable QPointer<QObject> FormAlive;
};

// --- editors that bind nothing but their property name ------------------------------------

class TFakeEditorHelper : public TPropertyEditorHelper
{
    Q_OBJECT
public:
    using TPropertyEditorHelper::TPropertyEditorHelper;
    // The source is detached while this object is still a TFakeEditorHelper, so a call of
    // BindSource made on the way still reaches the override below, which ignores a null source.
    ~TFakeEditorHelper() override { SetSource(nullptr); }
    // What the control would show: the value read at the last binding.
    QVariant Shown;
    int Binds = 0;

protected:
    void BindSource() override
    {
        // Without a source Shown keeps its last value. The value is read by name and only at
        // binding time, so a change made in the source without binding again does not show here.
        if (Source()) {
            ++Binds;
            Shown = Source()->property(PropertyName().toLatin1().constData());
        }
    }
};

// The view's helper becomes the parent, and the object name joins kind and property, as in
// "ident:TableName", so a test can see which editor served which entry. The property name has to
// be set before a source is, because a helper without one raises an assertion.
void MakeFakeHelper(const QString& PropertyName, TObjectEditorHelper* Helper, const char* Kind)
{
    auto* h = new TFakeEditorHelper(Helper);
    h->setObjectName(QString::fromLatin1(Kind) + u':' + PropertyName);
    h->SetPropertyName(PropertyName);
}

// Claims plain texts and identifier texts alike. It compares exact types, so a property of another
// text-like type, such as LogFile, is left without an editor.
class TFakeTextEditor : public TPropertyEditor
{
    Q_OBJECT
public:
    static bool HandlesProperty(const QMetaProperty& p, TProperty*)
    {
        return p.metaType() == QMetaType::fromType<QString>() || p.metaType() == QMetaType::fromType<TIdentString>();
    }
    static void AddPropertyEditor(TClass, const QString& Name, TProperty*, QObject*, TObjectEditorHelper* Helper)
    {
        MakeFakeHelper(Name, Helper, "text");
    }
};

// Claims only identifier texts; registered after the text editor, so it wins for them.
class TFakeIdentEditor : public TPropertyEditor
{
    Q_OBJECT
public:
    static bool HandlesProperty(const QMetaProperty& p, TProperty*)
    {
        return p.metaType() == QMetaType::fromType<TIdentString>();
    }
    static void AddPropertyEditor(TClass, const QString& Name, TProperty*, QObject*, TObjectEditorHelper* Helper)
    {
        MakeFakeHelper(Name, Helper, "ident");
    }
};

// The one fake editor that asks for separators. An AddSeparator line in the log therefore points
// to a bool entry that has a neighbour in its group.
class TFakeSwitchEditor : public TPropertyEditor
{
    Q_OBJECT
public:
    static bool HandlesProperty(const QMetaProperty& p, TProperty*) { return p.metaType() == QMetaType::fromType<bool>(); }
    static void AddPropertyEditor(TClass, const QString& Name, TProperty*, QObject*, TObjectEditorHelper* Helper)
    {
        MakeFakeHelper(Name, Helper, "switch");
    }
    static bool RequiresSeparators() { return true; }
};

class TFakeNumberEditor : public TPropertyEditor
{
    Q_OBJECT
public:
    static bool HandlesProperty(const QMetaProperty& p, TProperty*) { return p.metaType() == QMetaType::fromType<int>(); }
    static void AddPropertyEditor(TClass, const QString& Name, TProperty*, QObject*, TObjectEditorHelper* Helper)
    {
        MakeFakeHelper(Name, Helper, "number");
    }
};

// Never chosen by the registry: only an entry's EditorClass names it.
class TFakeNamedEditor : public TPropertyEditor
{
    Q_OBJECT
public:
    static bool HandlesProperty(const QMetaProperty&, TProperty*) { return false; }
    static void AddPropertyEditor(TClass, const QString& Name, TProperty*, QObject*, TObjectEditorHelper* Helper)
    {
        MakeFakeHelper(Name, Helper, "named");
    }
};

// --- the test class's declaration ------------------------------------------------------------

// Two pages (the second named in another letter case too), groups, a
// hidden entry, an entry without editor and one without property.
class TEditedOptionsViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    // Q_INVOKABLE makes the constructor available through the meta-object, so an instance can be
    // created from the class descriptor alone.
    Q_INVOKABLE TEditedOptionsViewModel()
    {
        SetTitle(u"Edited options"_s);
        Add<TStringProperty>(u"Title"_s, u"Page=General,Group=Names,Label=Title,Hint=The title"_s);
        // Page names are matched without regard to letter case and the first spelling is kept.
        // Here "general" joins "General", and further down "ADVANCED" joins "Advanced", so the
        // pages come out as General, Advanced, Hidden.
        Add<TStringProperty>(u"TableName"_s, u"Page=general,Group=Names,Label=Table name"_s);
        Add<TFileNameProperty>(u"LogFile"_s, u"Page=General,Group=Names,Label=Log file"_s);
        Add<TProperty>(u"Enabled"_s, u"Page=General,Group=Switches"_s);
        Add<TProperty>(u"Count"_s, u"Page=General,Group=Switches,Label=Count"_s);
        // No property of this name exists, so the entry gets no editor. It still counts for the
        // layout: it is the first to name page Advanced and so fixes that page's place and
        // spelling.
        Add<TProperty>(u"Missing"_s, u"Page=Advanced,Label=No such property"_s);
        // ShowInEditor=False takes away the editor but not the page: Hidden is still created, with
        // one nameless group that holds no panels.
        Add<TStringProperty>(u"Folder"_s, u"Page=Hidden,ShowInEditor=False"_s);
        Add<TPickListProperty>(u"Mode"_s, u"Page=ADVANCED,Label=Mode"_s);
    }
    // Names the one class that this view model serves. The lookup goes by exact class, so
    // TDerivedOptions does not get it.
    static TClass SourceClassType() { return &TEditedOptions::staticMetaObject; }
};

namespace {

// Registered for the whole program, so tests without the fixture find the fakes too.
// TDerivedOptionsViewModel must stay out of this list, because a test expects the lookup for
// TDerivedOptions to find nothing.
const TUnitRegistration fakes("Zel.ObjectEditor.Base.Test", uoRegistrations + 60, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TFakeTextEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TFakeSwitchEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TFakeNumberEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TFakeIdentEditor>());
    RegisterObjectViewModelClass<TEditedOptionsViewModel>();
});

QMetaProperty Prop(TClass cls, const char* name)
{
    return FindPublishedProperty(cls, QString::fromLatin1(name));
}

// Returns the message and not just a yes or no, so that a test can check the wording and the unit
// name in it. Code that raises nothing gives "no assertion", which then fails the comparison;
// exceptions of other kinds pass through to the caller.
template<class F>
QString AssertionText(F&& f)
{
    try {
        f();
    } catch (const EAssertionFailed& e) {
        return e.Message();
    }
    return u"no assertion"_s;
}

} // namespace

class ObjectEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gLog.clear();
        // The global editor now points at a member of the fixture, so TearDown has to take it out
        // again before the fixture is destroyed.
        SetObjectEditor(&Editor);
    }
    void TearDown() override { SetObjectEditor(nullptr); }

    // The view's helper lives under Container, so callers do not delete it. A context that
    // supplies its own view model decides what the view shows; without one the view model
    // registered for the class is used.
    TFakeHelper* MakeView(TClass cls, const IObjectEditorContextPtr& context = nullptr)
    {
        TObjectEditorHelper* helper = nullptr;
        Editor.MakeObjectView(cls, &Container, context, helper);
        return static_cast<TFakeHelper*>(helper);
    }
    QStringList EditorHelperNames(TObjectEditorHelper* helper) const
    {
        QStringList names;
        // The editor helpers hang directly under the view's helper, and Qt lists children in the
        // order in which they were added, so the names come out in the order the editors were
        // made.
        for (auto* h : helper->findChildren<TFakeEditorHelper*>(Qt::FindDirectChildrenOnly))
            names.append(h->objectName());
        return names;
    }

    // Declared before Container and therefore destroyed after it, so the editor still exists while
    // the views in the container go away.
    TFakeObjectEditor Editor;
    QObject Container;
};

// --- kinds ------------------------------------------------------------------------------------

TEST(PropertyKinds, TheNewestKindThatClaimsAPublishedPropertyIsChosen)
{
    // More than one kind can claim a property, since the search starts with the newest. TProperty,
    // the oldest, is what remains for Enabled and Count, which no later kind takes.
    const struct { const char* property; TClass kind; } cases[] = {
        {"Title", &TStringProperty::staticMetaObject},
        {"TableName", &TStringProperty::staticMetaObject},
        {"LogFile", &TFileNameProperty::staticMetaObject},
        {"Folder", &TDirectoryNameProperty::staticMetaObject},
        {"Mode", &TPickListProperty::staticMetaObject},
        {"Styles", &TCheckListProperty::staticMetaObject},
        {"Enabled", &TProperty::staticMetaObject},   // Boolean is no pick list
        {"Count", &TProperty::staticMetaObject},
        {"Notes", &TStringProperty::staticMetaObject},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        const std::unique_ptr<TProperty> entry =
            TObjectEditor::CreatePropertyFor(Prop(&TEditedOptions::staticMetaObject, c.property));
        // Comparing meta-objects demands exactly this class; a qobject_cast would accept a
        // subclass of the expected kind as well.
        EXPECT_EQ(entry->metaObject(), c.kind);
        EXPECT_EQ(entry->Name(), QString::fromLatin1(c.property));
        // An entry made straight from a property has no declared label and takes the property's
        // name instead.
        EXPECT_EQ(entry->GetValue(u"Label"_s), QString::fromLatin1(c.property));
    }
}

TEST(PropertyKinds, RegistrationOrderStartsWithTheBase)
{
    const QList<TPropertyClass>& kinds = TObjectEditor::PropertyKinds();
    QStringList names;
    for (TPropertyClass k : kinds)
        names.append(ClassName(k->Class));
    // The whole list is compared, so a newly registered kind has to be added here in its place.
    // Its position matters: a kind is asked before those that stand to its left.
    EXPECT_EQ(names, (QStringList {u"TProperty"_s, u"TStringProperty"_s, u"TFileNameProperty"_s,
                                   u"TBaseListProperty"_s, u"TPickListProperty"_s, u"TCheckListProperty"_s,
                                   u"TDirectoryNameProperty"_s, u"TFieldListProperty"_s, u"TCommandProperty"_s}));
}

TEST(PropertyKinds, AnEnumerationGivesItsNamesWithTheirOrdinals)
{
    TPickListProperty p;
    p.Initialize(Prop(&TEditedOptions::staticMetaObject, "Mode"));
    EXPECT_EQ(p.Items()->Lines(), (QStringList {u"cmLight"_s, u"cmDark"_s, u"cmSystem"_s}));
    EXPECT_EQ(p.DisplayValues()->Lines(), p.Items()->Lines());
    // An item's value is its ordinal: cmLight is 0, cmDark 1 and cmSystem 2.
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_EQ(p.ItemValue(i), i);
    EXPECT_EQ(p.EditorType(), plRadioGroup);
    EXPECT_EQ(p.GetValue(u"Label"_s), u"Mode"_s);
    // a declaration that shows two texts of its own
    TStringList shown;
    // Display texts replace the names by position. With two texts for three items, index 0 gives
    // "Light", index 1 gives "Dark", and index 2 falls back to the item's own name.
    shown.SetLines({u"Light"_s, u"Dark"_s});
    p.SetDisplayValues(&shown);
    EXPECT_EQ(p.GetDisplayValue(0), u"Light"_s);
    EXPECT_EQ(p.GetDisplayValue(1), u"Dark"_s);
    EXPECT_EQ(p.GetDisplayValue(2), u"cmSystem"_s);
}

TEST(PropertyKinds, ASetGivesItsElementNamesAndBitPositions)
{
    TCheckListProperty p;
    p.Initialize(Prop(&TEditedOptions::staticMetaObject, "Styles"));
    EXPECT_EQ(p.Items()->Lines(), (QStringList {u"sfBold"_s, u"sfItalic"_s, u"sfUnderline"_s}));
    // For a set the item value is the bit position, so sfUnderline, the third element, gives 2 and
    // not the mask 4.
    EXPECT_EQ(p.ItemValue(2), 2);
    // Unlike a pick list, a check list leaves its display values empty after Initialize;
    // GetDisplayValue then answers with the element name.
    EXPECT_EQ(p.DisplayValues()->Count(), 0);
    EXPECT_EQ(p.GetDisplayValue(1), u"sfItalic"_s);
}

TEST(PropertyKinds, AnEnumerationNotStartingAtZeroIsAProgrammingError)
{
    TPickListProperty p;
    // Item index and ordinal agree only if an enumeration starts at 0, so Initialize refuses one
    // that does not and names both the type and the unit in its message.
    EXPECT_EQ(AssertionText([&] { p.Initialize(Prop(&TRatedOptions::staticMetaObject, "Rating")); }),
              u"The lowest value of TRating is not 0 (Zel.ObjectEditor.PickListProp)"_s);
}

TEST(PropertyKinds, MultiLineReadsTheWordTrueInAnyCase)
{
    // Letter case is ignored in both key and value, but the value is not trimmed: "True " with its
    // trailing space is not the word True and counts as false, just like a missing entry.
    const struct { QString text; bool multiLine; } cases[] = {
        {u"Multiline=TRUE"_s, true}, {u"MULTILINE=true"_s, true}, {u"MultiLine=True "_s, false}, {u""_s, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TStringProperty p;
        p.SetProperties(c.text);
        EXPECT_EQ(p.MultiLine(), c.multiLine);
    }
}

TEST(PropertyKinds, AFileNameEntryStartsWithEmptyDialogSettings)
{
    const std::unique_ptr<TProperty> entry =
        TObjectEditor::CreatePropertyFor(Prop(&TEditedOptions::staticMetaObject, "LogFile"));
    // CreatePropertyFor returns the base type, so the cast both proves the kind and opens the way
    // to the dialog settings. The ASSERT after it has to stop the test on null, because the checks
    // below dereference the pointer.
    auto* file = qobject_cast<TFileNameProperty*>(entry.get());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->DefaultExt().isEmpty() && file->Filter().isEmpty() && file->Title().isEmpty()
                && file->InitialDir().isEmpty());
    EXPECT_EQ(file->Options(), TOpenOptions());
    EXPECT_FALSE(file->IsSaveDialog());
}

// --- choosing editors and view models --------------------------------------------------------

TEST(PropertyEditors, TheNewestEditorWinsAndAnEntrysOwnEditorIsNotAsked)
{
    TClass cls = &TEditedOptions::staticMetaObject;
    TProperty entry;
    EXPECT_EQ(TObjectEditor::FindPropertyEditor(cls, Prop(cls, "TableName"), &entry),
              PropertyEditorClass<TFakeIdentEditor>());
    EXPECT_EQ(TObjectEditor::FindPropertyEditor(cls, Prop(cls, "Title"), &entry),
              PropertyEditorClass<TFakeTextEditor>());
    EXPECT_EQ(TObjectEditor::FindPropertyEditor(cls, Prop(cls, "LogFile"), &entry), nullptr);
    // From here on the entry names its editor itself, and that one is taken although its
    // HandlesProperty returns false. The same lookup for LogFile gave null just before, since none
    // of the registered editors claims it.
    entry.SetEditorClass(PropertyEditorClass<TFakeNamedEditor>());
    EXPECT_EQ(TObjectEditor::FindPropertyEditor(cls, Prop(cls, "LogFile"), &entry),
              PropertyEditorClass<TFakeNamedEditor>());
}

TEST_F(ObjectEditorTest, AViewModelIsUsedOnlyForItsOwnClass)
{
    EXPECT_EQ(TObjectEditor::FindViewModelClass(&TEditedOptions::staticMetaObject),
              ObjectViewModelClass<TEditedOptionsViewModel>());
    EXPECT_EQ(TObjectEditor::FindViewModelClass(&TDerivedOptions::staticMetaObject), nullptr);
    // Finding no class is not an error: the editor falls back to a plain TObjectViewModel, checked
    // here by its exact meta-object.
    const auto vm = Editor.CreateViewModel(&TDerivedOptions::staticMetaObject, nullptr);
    EXPECT_EQ(vm->metaObject(), &TObjectViewModel::staticMetaObject);
    // a plain view model describes the root class: nothing to show
    TFakeHelper* helper = MakeView(&TDerivedOptions::staticMetaObject);
    EXPECT_EQ(helper->ViewModel()->Properties().Count(), 0);
    EXPECT_TRUE(helper->Pages().isEmpty());
}

// Declares no entries, so that AddPublishedProperties has to fill it from the source class. The
// assertion test also uses an instance as an object of the wrong class.
class TDerivedOptionsViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TDerivedOptionsViewModel() = default;
    static TClass SourceClassType() { return &TDerivedOptions::staticMetaObject; }
};

class TGivenViewModelContext : public TObjectEditorContext
{
public:
    std::unique_ptr<TObjectViewModel> CreateViewModel(TClass) override
    {
        auto vm = std::make_unique<TObjectViewModel>();
        // ReadOnly=False is declared here so that the test can tell overwriting from filling in: a
        // read-only context has to turn this entry to True as well as Count, which says nothing
        // about it.
        vm->Add<TStringProperty>(u"Title"_s, u"Label=Title,ReadOnly=False"_s);
        vm->Add<TProperty>(u"Count"_s, u"Label=Count"_s);
        return vm;
    }
};

TEST_F(ObjectEditorTest, AContextsViewModelComesFirstAndAReadOnlyContextMarksEveryEntry)
{
    auto context = std::make_shared<TGivenViewModelContext>();
    context->SetReadOnly(true);
    const auto vm = Editor.CreateViewModel(&TEditedOptions::staticMetaObject, context);
    // Two entries show that the context's view model was used; the one registered for
    // TEditedOptions declares eight. The ASSERT also keeps the loop below from passing on an empty
    // list.
    ASSERT_EQ(vm->Properties().Count(), 2);
    for (TProperty* p : vm->Properties()) {
        SCOPED_TRACE(p->Name().toStdString());
        EXPECT_EQ(p->GetValue(u"ReadOnly"_s), u"True"_s);
    }
}

TEST_F(ObjectEditorTest, AnUndeclaredViewModelGetsEveryPublishedPropertyInOrderAndDeclaredOnesNone)
{
    // the class's descriptor (registration makes it) tells an object its edited class
    ObjectViewModelClass<TDerivedOptionsViewModel>();
    TDerivedOptionsViewModel undeclared;
    TObjectEditor::AddPublishedProperties(&undeclared);
    QStringList names;
    for (TProperty* p : undeclared.Properties())
        names.append(p->Name());
    EXPECT_EQ(names, (QStringList {u"Title"_s, u"TableName"_s, u"LogFile"_s, u"Folder"_s, u"Enabled"_s,
                                   u"Count"_s, u"Mode"_s, u"Styles"_s, u"Notes"_s, u"Extra"_s}));
    // a declaring view model shows only what it declares
    TFakeHelper* helper = MakeView(&TEditedOptions::staticMetaObject);
    // Eight are the entries that the view model adds itself, with the hidden one and the one that
    // names no property included. Styles is published but not declared, so it is absent.
    EXPECT_EQ(helper->ViewModel()->Properties().Count(), 8);
    EXPECT_EQ(helper->ViewModel()->GetPropertyByName(u"Styles"_s), nullptr);
}

// --- building a view --------------------------------------------------------------------------

TEST_F(ObjectEditorTest, MakeObjectViewRunsThePlatformStepsInOrder)
{
    TFakeHelper* helper = MakeView(&TEditedOptions::staticMetaObject);
    // The full log is compared, so an added, lost or swapped step fails. CreateHelper has to come
    // before the buttons and pages, which receive the helper. Label widths are aligned once per
    // page after all pages are filled; Advanced and Hidden have no labels and give the two lines
    // without names.
    const QStringList expected {
        u"ClearContainer"_s,
        u"SetFormCaption Edited options"_s,
        u"CreateHelper"_s,
        u"CreateButtons OCA-"_s,
        u"CreatePageList"_s,
        u"CreatePages General/Advanced/Hidden tabs"_s,
        // page General: its groups in order of first use
        u"AddGroup page:General.Names"_s,
        u"AddPropertyEditor Title"_s, u"AddLabel Title"_s, u"SetHint Title"_s,
        u"AddPropertyEditor TableName"_s, u"AddLabel Table name"_s, u"SetHint TableName"_s,
        u"ExpandPanel group:Names 2"_s,   // LogFile has no editor
        u"AddGroup page:General.Switches"_s,
        u"AddPropertyEditor Enabled"_s, u"SetHint Enabled"_s,   // no label declared
        u"AddSeparator"_s,   // the switch asks for separators
        u"AddPropertyEditor Count"_s, u"AddLabel Count"_s, u"SetHint Count"_s,
        u"ExpandPanel group:Switches 2"_s,
        // page Advanced: Missing names no property; Mode has no editor
        u"AddGroup page:Advanced."_s,
        u"ExpandPanel group: 0"_s,
        u"AddGroup page:Hidden."_s,
        u"ExpandPanel group: 0"_s,
        u"AlignLabelWidths label:Title,label:TableName,label:Count"_s,
        u"AlignLabelWidths "_s,
        u"AlignLabelWidths "_s,
        u"MapListBoxToPageControl"_s,
        u"AutoSizeContainer"_s,
    };
    EXPECT_EQ(gLog, expected);
    // LogFile, Missing, Folder and Mode leave no helper behind, and none of them stops the build.
    EXPECT_EQ(EditorHelperNames(helper),
              (QStringList {u"text:Title"_s, u"ident:TableName"_s, u"switch:Enabled"_s, u"number:Count"_s}));
    // Pages are looked up without regard to letter case, and an unknown page gives null and not an
    // assertion.
    EXPECT_EQ(helper->GetContainer(u"ADVANCED"_s), helper->GetContainer(u"Advanced"_s));
    EXPECT_EQ(helper->GetContainer(u"Nowhere"_s), nullptr);
    // no source yet: the buffer is a new object of the class, which every editor edits
    ASSERT_NE(helper->Buffer(), nullptr);
    EXPECT_EQ(helper->Buffer()->metaObject(), &TEditedOptions::staticMetaObject);
    for (auto* h : helper->findChildren<TFakeEditorHelper*>())
        EXPECT_EQ(h->Source(), helper->Buffer());
}

// An empty view model that the contexts below fill differently for each case. Its source class
// matches the class those tests pass to MakeView.
class TLayoutViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TLayoutViewModel() = default;
    static TClass SourceClassType() { return &TDerivedOptions::staticMetaObject; }
};

TEST_F(ObjectEditorTest, PagesGroupsSeparatorsAndClientAlignmentFollowTheEntries)
{
    const struct {
        const char* what;
        std::function<void(TObjectViewModel&)> declare;
        QStringList steps;   // the log lines starting with these words
    } cases[] = {
        {"a hidden entry still orders the pages and fills its group",
         [](TObjectViewModel& vm) {
             // Count comes first, so Second is the first page. The hidden Title entry then creates
             // page First and group G, and Extra joins both through "first" and "g". The client
             // alignment also comes from Title, although no editor is shown for it.
             vm.Add<TProperty>(u"Count"_s, u"Page=Second"_s);
             vm.Add<TStringProperty>(u"Title"_s, u"Page=First,Group=G,AlignToClient=True,ShowInEditor=False"_s);
             vm.Add<TStringProperty>(u"Extra"_s, u"Page=first,Group=g"_s);
         },
         {u"CreatePages Second/First tabs"_s, u"AddGroup page:Second."_s, u"AddGroup page:First.G client"_s}},
        {"only the second neighbour asks: still a separator; none across groups",
         [](TObjectViewModel& vm) {
             // Entries without a Page share one page with an empty name. That explains the two
             // spaces in "CreatePages  tabs" and the bare "page:" before the group's name.
             vm.Add<TStringProperty>(u"Title"_s, u"Group=A"_s);
             vm.Add<TProperty>(u"Enabled"_s, u"Group=A"_s);
             vm.Add<TProperty>(u"Count"_s, u"Group=B"_s);
         },
         {u"CreatePages  tabs"_s, u"AddGroup page:.A"_s, u"AddSeparator"_s, u"AddGroup page:.B"_s}},
        {"no separator before the first editor of a group",
         [](TObjectViewModel& vm) {
             // Enabled asks for a separator but stands alone in group A, and its wish does not
             // carry over to Count, which opens group B.
             vm.Add<TProperty>(u"Enabled"_s, u"Group=A"_s);
             vm.Add<TProperty>(u"Count"_s, u"Group=B"_s);
         },
         {u"CreatePages  tabs"_s, u"AddGroup page:.A"_s, u"AddGroup page:.B"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto context = std::make_shared<TObjectEditorContext>();
        struct TDeclaringContext : TObjectEditorContext
        {
            std::function<void(TObjectViewModel&)> Declare;
            std::unique_ptr<TObjectViewModel> CreateViewModel(TClass) override
            {
                auto vm = std::make_unique<TLayoutViewModel>();
                Declare(*vm);
                return vm;
            }
        };
        auto declaring = std::make_shared<TDeclaringContext>();
        declaring->Declare = c.declare;
        gLog.clear();
        MakeView(&TDerivedOptions::staticMetaObject, declaring);
        // Only the layout steps are kept, so these cases do not depend on labels, hints or
        // buttons.
        QStringList seen;
        for (const QString& line : std::as_const(gLog))
            if (line.startsWith(u"CreatePages"_s) || line.startsWith(u"AddGroup"_s) || line == u"AddSeparator"_s)
                seen.append(line);
        EXPECT_EQ(seen, c.steps);
    }
}

TEST_F(ObjectEditorTest, ButtonsFollowTheViewModelAndDecideTheBuffering)
{
    // Apply alone is enough for both a row of buttons and a buffer, while Reset alone brings
    // neither. An empty step means that CreateButtons must not be called at all.
    const struct { bool ok, cancel, apply, reset; QString step; bool buffered; } cases[] = {
        {true, true, true, true, u"CreateButtons OCAR"_s, true},
        {false, false, true, false, u"CreateButtons --A-"_s, true},
        {false, false, false, true, QString(), false},   // Reset alone: no buttons at all
        {false, false, false, false, QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step.toStdString());
        struct TButtonsContext : TObjectEditorContext
        {
            // CreateViewModel reads these while MakeView runs, so the loop fills in all four
            // before it builds the view.
            bool Ok, CancelB, Apply, ResetB;
            std::unique_ptr<TObjectViewModel> CreateViewModel(TClass) override
            {
                auto vm = std::make_unique<TLayoutViewModel>();
                vm->Add<TStringProperty>(u"Title"_s, QString());
                vm->SetShowOkButton(Ok);
                vm->SetShowCancelButton(CancelB);
                vm->SetShowApplyButton(Apply);
                vm->SetShowResetButton(ResetB);
                return vm;
            }
        };
        auto context = std::make_shared<TButtonsContext>();
        context->Ok = c.ok;
        context->CancelB = c.cancel;
        context->Apply = c.apply;
        context->ResetB = c.reset;
        gLog.clear();
        TFakeHelper* helper = MakeView(&TDerivedOptions::staticMetaObject, context);
        QStringList buttons;
        for (const QString& line : std::as_const(gLog))
            if (line.startsWith(u"CreateButtons"_s))
                buttons.append(line);
        // Comparing lists also catches a second CreateButtons call, which a search for one
        // matching line would miss.
        EXPECT_EQ(buttons, c.step.isEmpty() ? QStringList() : QStringList {c.step});
        EXPECT_EQ(helper->Buffered(), c.buffered);
    }
}

TEST_F(ObjectEditorTest, ProgrammingErrorsAreAssertionsNamingTheUnit)
{
    TObjectEditorHelper* helper = nullptr;
    EXPECT_EQ(AssertionText([&] { Editor.MakeObjectView(nullptr, &Container, nullptr, helper); }),
              u"MakeObjectView without a source class (Zel.ObjectEditor.Base)"_s);
    EXPECT_EQ(AssertionText([&] { Editor.MakeObjectView(&TEditedOptions::staticMetaObject, nullptr, nullptr, helper); }),
              u"MakeObjectView without a container (Zel.ObjectEditor.Base)"_s);

    struct TNoListNoTabs : TObjectEditorContext
    {
        // Ownership of the view model passes to the editor when CreateViewModel returns. A
        // QPointer turns null once the object is deleted, so it can show that a build stopped by
        // an assertion still frees it.
        QPointer<TObjectViewModel> Made;
        std::unique_ptr<TObjectViewModel> CreateViewModel(TClass) override
        {
            auto vm = std::make_unique<TObjectViewModel>();
            vm->SetShowList(false);
            vm->SetShowTabs(false);
            Made = vm.get();
            return vm;
        }
    };
    auto noListNoTabs = std::make_shared<TNoListNoTabs>();
    EXPECT_EQ(AssertionText([&] { Editor.MakeObjectView(&TEditedOptions::staticMetaObject, &Container, noListNoTabs, helper); }),
              u"A view model that shows neither list nor tabs (Zel.ObjectEditor.Base)"_s);
    EXPECT_TRUE(noListNoTabs->Made.isNull()) << "the view model was not freed";

    TFakeHelper* view = MakeView(&TEditedOptions::staticMetaObject);
    TDerivedOptionsViewModel otherClassObject;
    EXPECT_EQ(AssertionText([&] { view->SetSource(&otherClassObject); }),
              u"Source of class TDerivedOptionsViewModel set on an editor of TEditedOptions (Zel.ObjectEditor.Base)"_s);
    // MakeView has already given the view a buffer, so asking for another is refused and the
    // present one is not silently replaced.
    EXPECT_EQ(AssertionText([&] { view->CreateBuffer(); }),
              u"The editor already has a buffer (Zel.ObjectEditor.Base)"_s);
    // Created directly and not through MakeObjectView, so it has never been told which class it
    // edits and cannot check a source against it.
    TFakeHelper loose;
    TEditedOptions options;
    EXPECT_EQ(AssertionText([&] { loose.SetSource(&options); }),
              u"Source set on an editor without SourceClass (Zel.ObjectEditor.Base)"_s);
    // Made without MakeFakeHelper and so without a property name; the assertion comes when a
    // source is set, not when the helper is constructed.
    TPropertyEditorHelper unnamed;
    EXPECT_EQ(AssertionText([&] { unnamed.SetSource(&options); }),
              u"Property editor helper without PropertyName (Zel.ObjectEditor.Base)"_s);
}

TEST(ObjectEditorPlatform, TheBasesPlatformStepsAreAbstract)
{
    // Taking out the installed editor does not leave ObjectEditor() empty: it still returns an
    // object to call, and that object's platform steps throw EAbstractError.
    SetObjectEditor(nullptr);
    QObject container;
    TObjectEditorHelper* helper = nullptr;
    EXPECT_THROW(ObjectEditor()->MakeObjectView(&TEditedOptions::staticMetaObject, &container, nullptr, helper),
                 EAbstractError);
    EXPECT_THROW(ObjectEditor()->CreateFormContainer(u"x"_s), EAbstractError);
}

// --- the buffer ------------------------------------------------------------------------------

class BufferTest : public ObjectEditorTest
{
protected:
    void SetUp() override
    {
        // GoogleTest calls only the most derived SetUp, so the base's version has to be called by
        // hand, or the log would not be cleared and the fake editor not installed.
        ObjectEditorTest::SetUp();
        // The values are set before SetSource, so the buffer starts as an equal copy and the view
        // counts as unmodified.
        Source.SetTitle(u"Original"_s);
        Source.SetCount(5);
        View = MakeView(&TEditedOptions::staticMetaObject);
        View->SetSource(&Source);
    }
    // Asks the view each time and keeps no pointer of its own, because the buffer object can be
    // replaced, for example when a source is set.
    TEditedOptions* Buffer() const { return static_cast<TEditedOptions*>(View->Buffer()); }

    TEditedOptions Source;
    TFakeHelper* View = nullptr;
};

TEST_F(BufferTest, TheControlsEditACopyUntilApply)
{
    ASSERT_NE(Buffer(), &Source);
    EXPECT_EQ(Buffer()->Title(), u"Original"_s);
    EXPECT_FALSE(View->LastModified);
    Buffer()->SetTitle(u"Changed"_s);   // what a control does
    EXPECT_TRUE(View->LastModified) << "the buffer's change notice re-ran UpdateButtons";
    EXPECT_EQ(Source.Title(), u"Original"_s);
    View->Apply();
    EXPECT_EQ(Source.Title(), u"Changed"_s);
    EXPECT_FALSE(View->LastModified);
    // Equal counts show that the visual updates begun so far have also been ended.
    EXPECT_EQ(View->Begins, View->Ends);
    // a fresh copy after Apply, bound to every editor
    for (auto* h : View->findChildren<TFakeEditorHelper*>())
        EXPECT_EQ(h->Source(), View->Buffer());
}

TEST_F(BufferTest, ApplyWritesOnlyWhatTheDialogChanged)
{
    Buffer()->SetTitle(u"Changed"_s);
    // The buffer still holds 5 for Count, the value it was filled with. Since the dialog did not
    // touch Count, Apply leaves it out and 42 survives; copying the whole buffer would put 5 back.
    Source.SetCount(42);   // the program wrote the source meanwhile
    View->Apply();
    EXPECT_EQ(Source.Title(), u"Changed"_s);
    EXPECT_EQ(Source.Count(), 42);
}

// Needs no Q_OBJECT, because the handler is bound as a member function pointer at compile time and
// not looked up by name.
struct TCancelCounter : QObject
{
    int* N = nullptr;
    void Cancelled(QObject*) { ++*N; }
};

TEST_F(BufferTest, CancelRestoresTheBufferAndAlwaysTellsOfIt)
{
    int cancels = 0;
    TCancelCounter counter;
    counter.N = &cancels;
    View->OnCancelChanges = TNotifyEvent::Of<&TCancelCounter::Cancelled>(&counter);
    // Building the view has already refreshed the buttons, so the check compares with the count at
    // this point and not with zero.
    const int updates = View->Updates;
    View->Cancel();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(View->Updates, updates) << "an unchanged buffer is left alone";
    Buffer()->SetTitle(u"Changed"_s);
    View->Cancel();
    EXPECT_EQ(Buffer()->Title(), u"Original"_s);
    EXPECT_FALSE(View->LastModified);
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(Source.Title(), u"Original"_s);
}

TEST_F(BufferTest, ResetAsksAndRebindsTheEditors)
{
    QStringList asked;
    int answer = mrNo;
    // Answer is captured by reference, so the same handler says No to the first question and Yes
    // to the second. Because it refers to locals of this test, the previous handler has to be put
    // back before they go out of scope.
    const TMessageDlgProc previous = SetMessageDlgProc(
        [&](const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, int, std::optional<TMsgDlgBtn>) {
            // Folds the message, its type and its buttons into one text, so a wrong type or button
            // set shows up as a difference in the comparison below.
            asked.append(msg + (type == mtWarning ? u" warning"_s : u""_s)
                         + (buttons.Bits() == TMsgDlgButtons {mbYes, mbNo}.Bits() ? u" yes/no"_s : u""_s));
            return answer;
        });
    View->Reset();
    EXPECT_EQ(Buffer()->Count(), 5);
    answer = mrYes;
    View->Reset();
    SetMessageDlgProc(previous);
    EXPECT_EQ(asked, (QStringList {u"Reset to default values? warning yes/no"_s, u"Reset to default values? warning yes/no"_s}));
    // Reset writes into the buffer only: Count goes from 5 to 10 there, the view becomes modified,
    // and the source keeps 5.
    EXPECT_EQ(Buffer()->Count(), 10);
    EXPECT_TRUE(View->LastModified);
    EXPECT_EQ(Source.Count(), 5);
    // the reset set its values without a notice: the editors read them again
    auto* count = View->findChild<TFakeEditorHelper*>(u"number:Count"_s);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->Shown.toInt(), 10);
}

TEST_F(ObjectEditorTest, ResetIsSilentWithoutTheResetInterface)
{
    int asked = 0;
    // The comma expression counts the question and then answers Yes, so a question that should not
    // be asked is recorded. The handler refers to a local counter and is taken out again before
    // the test ends.
    const TMessageDlgProc previous = SetMessageDlgProc(
        [&](const QString&, TMsgDlgType, TMsgDlgButtons, int, std::optional<TMsgDlgBtn>) { return ++asked, int(mrYes); });
    TRatedOptions source;
    TFakeHelper* view = MakeView(&TRatedOptions::staticMetaObject);
    view->SetSource(&source);
    view->Reset();
    SetMessageDlgProc(previous);
    EXPECT_EQ(asked, 0);
}

TEST_F(ObjectEditorTest, AnUnbufferedViewWritesStraightIntoTheSource)
{
    struct TNoButtons : TObjectEditorContext
    {
        std::unique_ptr<TObjectViewModel> CreateViewModel(TClass) override
        {
            auto vm = std::make_unique<TLayoutViewModel>();
            vm->Add<TStringProperty>(u"Title"_s, QString());
            // OK, Cancel and Apply are the buttons that call for a buffer. With all three off, the
            // view edits the source object itself.
            vm->SetShowOkButton(false);
            vm->SetShowCancelButton(false);
            vm->SetShowApplyButton(false);
            return vm;
        }
    };
    TFakeHelper* view = MakeView(&TDerivedOptions::staticMetaObject, std::make_shared<TNoButtons>());
    // Before a source is set, an unbuffered view also has an object of its own for its editors.
    // The QPointer shows when that object is deleted.
    QPointer<QObject> first = view->Buffer();
    ASSERT_FALSE(first.isNull());
    TDerivedOptions source;
    view->SetSource(&source);
    EXPECT_EQ(view->Buffer(), &source);
    EXPECT_TRUE(first.isNull()) << "the first buffer is freed when a source replaces it";
    view->Apply();   // nothing: not buffered
    EXPECT_EQ(view->Begins, 0);
}

class TValidatingContext : public TObjectEditorContext
{
public:
    void Validate(QObject* Source, QStringList& Errors) override
    {
        // Starts from an empty list, so that errors from an earlier check do not stay behind if
        // the same list is passed in again.
        Errors.clear();
        if (static_cast<TEditedOptions*>(Source)->Title().isEmpty())
            Errors.append(u"A title is needed"_s);
    }
    void SetDefault(QObject* Source) override
    {
        ++Defaults;
        // The value has to differ from the source's Count, because the test expects the defaults
        // alone to make the view modified.
        static_cast<TEditedOptions*>(Source)->SetCount(7);
    }
    int GetValidatorRows() override { return 2; }
    int Defaults = 0;
};

TEST_F(ObjectEditorTest, EveryNewBufferGetsTheContextsDefaultsAndIsValidated)
{
    auto context = std::make_shared<TValidatingContext>();
    TFakeHelper* view = MakeView(&TEditedOptions::staticMetaObject, context);
    // The first call belongs to the buffer that MakeView creates, the second to the one made for
    // the source. The defaults are written after the source's values are copied, so Count ends at
    // 7 while the title stays "T".
    EXPECT_EQ(context->Defaults, 1);
    TEditedOptions source;
    source.SetTitle(u"T"_s);
    view->SetSource(&source);
    EXPECT_EQ(context->Defaults, 2);
    EXPECT_EQ(static_cast<TEditedOptions*>(view->Buffer())->Count(), 7);
    EXPECT_TRUE(view->LastModified) << "the defaults differ from the source";
    EXPECT_TRUE(view->LastValid);
    // The setter's change notice refreshes the buttons, and that refresh asks Valid() again;
    // nothing has to be applied for the error to show.
    static_cast<TEditedOptions*>(view->Buffer())->SetTitle(QString());
    EXPECT_FALSE(view->LastValid);
}

class TRefusingOptions : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE SetValue)
public:
    // The editor is given just the meta-object of this class, so the constructor has to be
    // invokable for a buffer to be created from it.
    Q_INVOKABLE explicit TRefusingOptions(QObject* parent = nullptr) : TNotifyPropertyChanged(parent) {}
    int Value() const { return FValue; }
    void SetValue(int v)
    {
        // A dynamic property, not a declared one, so it can be switched on for a single object:
        // the source refuses writes while its buffer accepts them. Where it was never set it reads
        // as false.
        if (property("refuse").toBool())
            throw Exception(u"refused"_s);
        SetPropertyValue(FValue, v, u"Value"_s);
    }

private:
    int FValue = 0;
};

TEST_F(ObjectEditorTest, ACopyFailureReachesTheCallerWithTheUpdateBracketClosed)
{
    TRefusingOptions source;
    TFakeHelper* view = MakeView(&TRefusingOptions::staticMetaObject);
    view->SetSource(&source);
    // Switched on only after SetSource, so that the write back in Apply is what meets the refusal.
    // The buffer's new value 3 has to differ from the source's 0, because Apply passes over values
    // the dialog did not change.
    source.setProperty("refuse", true);
    static_cast<TRefusingOptions*>(view->Buffer())->SetValue(3);
    try {
        view->Apply();
        FAIL() << "the refused write was reported as success";
    } catch (const Exception& e) {
        // The copy wraps the setter's exception: the outer message names class and property, and
        // the inner one keeps the original reason.
        EXPECT_EQ(e.Message(), u"Can not copy property TRefusingOptions.Value"_s);
        EXPECT_EQ(e.InnerMessage(), u"refused"_s);
    }
    EXPECT_EQ(view->Begins, 1);
    EXPECT_EQ(view->Ends, 1);
    EXPECT_EQ(source.Value(), 0);
}

// --- custom apply and the apply events -------------------------------------------------------

class TApplyRecorder : public QObject
{
    Q_OBJECT
public:
    // The handlers are bound by name, so they have to be invokable. They share one signature,
    // whose arguments are the sender, the source and the buffer.
    Q_INVOKABLE void Before(QObject*, QObject*, QObject*) { Seen.append(u"before"_s); }
    Q_INVOKABLE void OnApply(QObject*, QObject* Source, QObject* Buffer)
    {
        // Noted before the possible throw, so that a failing run still shows that the handler was
        // reached.
        Seen.append(u"apply"_s);
        if (Fail)
            throw Exception(u"apply failed"_s);
        // the owner applies in its own way
        static_cast<TEditedOptions*>(Source)->SetTitle(static_cast<TEditedOptions*>(Buffer)->Title().toUpper());
    }
    Q_INVOKABLE void After(QObject*, QObject*, QObject*) { Seen.append(u"after"_s); }
    Q_INVOKABLE void Unbinding(QObject* Sender, QObject*, QObject*)
    {
        Seen.append(u"unbinding"_s);
        // Removes its own binding while the event is still being delivered. The handler bound
        // after it, After, must nevertheless be called in the same round.
        ActionBinding().Remove(Sender, u"AfterApplyChanges"_s, this, u"Unbinding"_s);
    }
    QStringList Seen;
    bool Fail = false;
};

TEST_F(BufferTest, CustomApplyRunsTheEventsInOrderAndShowsWhatTheOwnerMade)
{
    TApplyRecorder recorder;
    ActionBinding().Add(View, u"BeforeApplyChanges"_s, &recorder, u"Before"_s);
    ActionBinding().Add(View, u"OnApplyChanges"_s, &recorder, u"OnApply"_s);
    ActionBinding().Add(View, u"AfterApplyChanges"_s, &recorder, u"Unbinding"_s);
    ActionBinding().Add(View, u"AfterApplyChanges"_s, &recorder, u"After"_s);
    View->SetCustomApplyChanges(true);
    // Mixed case makes the two ways of applying distinguishable: a plain copy would leave "mixed
    // Case" in the source, while the owner's handler leaves it in capitals. The buffer then shows
    // the capitals too, because it is filled from the source again.
    Buffer()->SetTitle(u"mixed Case"_s);
    View->Apply();
    EXPECT_EQ(recorder.Seen, (QStringList {u"before"_s, u"apply"_s, u"unbinding"_s, u"after"_s}));
    EXPECT_EQ(Source.Title(), u"MIXED CASE"_s);
    EXPECT_EQ(Buffer()->Title(), u"MIXED CASE"_s);

    recorder.Seen.clear();
    recorder.Fail = true;
    EXPECT_THROW(View->Apply(), Exception);
    // "unbinding" is missing because that handler removed itself in the first round. "after" still
    // runs although the apply handler threw, and the exception reaches the caller all the same.
    EXPECT_EQ(recorder.Seen, (QStringList {u"before"_s, u"apply"_s, u"after"_s}));
    EXPECT_EQ(View->Begins, View->Ends);
    // The recorder is a local object, so its bindings are taken out while it still exists.
    ActionBinding().RemoveBindingsForObject(&recorder);
}

// --- editing in a dialog ---------------------------------------------------------------------

TEST_F(ObjectEditorTest, EditObjectNamesItsDialogAfterTheClassAndFreesItInEveryCase)
{
    TEditedOptions source;
    source.SetTitle(u"Before"_s);
    const struct { const char* what; bool ok; QString title; } cases[] = {
        {"OK", true, u"After"_s},
        {"cancelled", false, u"Before"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The OK case leaves "After" in the source that both cases share, so each one has to start
        // from "Before" again.
        source.SetTitle(u"Before"_s);
        gLog.clear();
        // The scripted user changes the buffer in both cases. Only helper->Ok() carries the change
        // into the source, and the returned flag is what EditObject reports to its caller.
        Editor.User = [ok = c.ok](TFakeHelper* helper) {
            static_cast<TEditedOptions*>(helper->Buffer())->SetTitle(u"After"_s);
            if (ok)
                helper->Ok();
            return ok;
        };
        EXPECT_EQ(Editor.EditObject(&source, nullptr), c.ok);
        EXPECT_EQ(source.Title(), c.title);
        // The dialog is named after the class with "_Editor" added. It is created before the view
        // is built into it and shown when the view is complete, so these two steps frame the log.
        EXPECT_EQ(gLog.first(), u"CreateFormContainer TEditedOptions_Editor"_s);
        EXPECT_EQ(gLog.last(), u"ShowFormContainer"_s);
        EXPECT_TRUE(Editor.FormAlive.isNull());
    }
    // An exception thrown while the dialog is open passes through EditObject to the caller, and
    // the form has to be freed on that path too.
    Editor.User = [](TFakeHelper*) -> bool { throw Exception(u"dialog failed"_s); };
    EXPECT_THROW(Editor.EditObject(&source, nullptr), Exception);
    EXPECT_TRUE(Editor.FormAlive.isNull());
}

#include "Zel.ObjectEditor.Base.Test.moc"
