// The program's property editors over an edited class with a property of
// each kind. These tests run in the view tests: they need the program's
// settings service behind IUISettings and a registry that holds only the
// program's own editors (the object editor's framework tests register
// stand-in editors that would claim the same properties).

#include "Zel.Binding.Properties.h"
#include "Zel.Button.h"
#include "Zel.CheckBox.h"
#include "Zel.ColorBox.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.Labels.h"
#include "Zel.ObjectEditor.CheckListProp.h"
#include "Zel.ObjectEditor.CommandProp.h"
#include "Zel.ObjectEditor.FieldListProp.h"
#include "Zel.ObjectEditor.FileNameProp.h"
#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.ObjectEditor.StringProp.h"
#include "Zel.ObjectEditor.Vcl.BoolProp.h"
#include "Zel.ObjectEditor.Vcl.CheckListProp.h"
#include "Zel.ObjectEditor.Vcl.ColorProp.h"
#include "Zel.ObjectEditor.Vcl.ComboProp.h"
#include "Zel.ObjectEditor.Vcl.CommandProp.h"
#include "Zel.ObjectEditor.Vcl.DirectoryNameProp.h"
#include "Zel.ObjectEditor.Vcl.FieldListProp.h"
#include "Zel.ObjectEditor.Vcl.FileNameProp.h"
#include "Zel.ObjectEditor.Vcl.FontProp.h"
#include "Zel.ObjectEditor.Vcl.HighlighterList.h"
#include "Zel.ObjectEditor.Vcl.IntegerProp.h"
#include "Zel.ObjectEditor.Vcl.MemoProp.h"
#include "Zel.ObjectEditor.Vcl.RadioProp.h"
#include "Zel.ObjectEditor.Vcl.SelectFields.h"
#include "Zel.ObjectEditor.Vcl.StringProp.h"
#include "Zel.ObjectEditor.Vcl.h"
#include "Zel.Dialogs.GenericTextInput.h"
#include "Zel.Data.Identifier.h"
#include "Zel.PageControl.h"
#include "Zel.Panel.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Rtti.h"
#include "Zel.RadioButton.h"
#include "Zel.SpinEdit.h"
#include "Zel.SynHighlighterSQLite.h"
#include "Zel.SynMemo.h"
#include "Zel.System.FileNameTypes.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.NotifyProperty.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.PublishedColor.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.SyntaxHighlighters.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace ZelPropertyEditorsTest {
// Gives the namespace a static meta-object, so that the enumerations and sets registered below
// carry their element names at run time. The check list, combo and radio entries depend on those
// names.
Q_NAMESPACE
enum TTone { toWarm, toCool, toNeutral };
Q_ENUM_NS(TTone)
enum TPart { paHead = 1, paBody = 2, paTail = 4 };
// Each element is a single bit, so a set is the sum of its members: paHead | paTail is 1 + 4 = 5.
Q_DECLARE_FLAGS(TParts, TPart)
Q_FLAG_NS(TParts)
enum TBit : unsigned {
    // One element for each bit of a 32-bit set. The unsigned underlying type is needed for b31,
    // since 1u << 31 is 2147483648 and does not fit a signed int.
    b00 = 1u << 0, b01 = 1u << 1, b02 = 1u << 2, b03 = 1u << 3, b04 = 1u << 4, b05 = 1u << 5, b06 = 1u << 6,
    b07 = 1u << 7, b08 = 1u << 8, b09 = 1u << 9, b10 = 1u << 10, b11 = 1u << 11, b12 = 1u << 12, b13 = 1u << 13,
    b14 = 1u << 14, b15 = 1u << 15, b16 = 1u << 16, b17 = 1u << 17, b18 = 1u << 18, b19 = 1u << 19,
    b20 = 1u << 20, b21 = 1u << 21, b22 = 1u << 22, b23 = 1u << 23, b24 = 1u << 24, b25 = 1u << 25,
    b26 = 1u << 26, b27 = 1u << 27, b28 = 1u << 28, b29 = 1u << 29, b30 = 1u << 30, b31 = 1u << 31
};
// TBits gets no flag operators of its own, so an expression must start from a TBits value, as in
// TBits(b31) | b00. Two bare elements would combine to a plain integer.
Q_DECLARE_FLAGS(TBits, TBit)
Q_FLAG_NS(TBits)
} // namespace ZelPropertyEditorsTest
// Makes paHead | paTail a TParts. Without it the two elements would combine to an integer, which
// SetParts does not accept.
Q_DECLARE_OPERATORS_FOR_FLAGS(ZelPropertyEditorsTest::TParts)
using namespace ZelPropertyEditorsTest;

// One published property of every kind the editors tell apart.
class TEditorsTarget : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(ZelPropertyEditorsTest::TParts Parts READ Parts WRITE SetParts)
    Q_PROPERTY(ZelPropertyEditorsTest::TBits Bits READ Bits WRITE SetBits)
    Q_PROPERTY(int Count READ Count WRITE SetCount)
    Q_PROPERTY(qint64 Big READ Big WRITE SetBig)
    Q_PROPERTY(TPublishedColor Color READ Color WRITE SetColor)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(TIdentString Table READ Table WRITE SetTable)
    Q_PROPERTY(ZelPropertyEditorsTest::TTone Tone READ Tone WRITE SetTone)
    Q_PROPERTY(ZelPropertyEditorsTest::TTone Mood READ Mood WRITE SetMood)
    Q_PROPERTY(QString Kind READ Kind WRITE SetKind)
    Q_PROPERTY(QString Size READ Size WRITE SetSize)
    Q_PROPERTY(QString Channel READ Channel WRITE SetChannel)
    Q_PROPERTY(TDirectoryName Folder READ Folder WRITE SetFolder)
    Q_PROPERTY(TFileName LogFile READ LogFile WRITE SetLogFile)
    Q_PROPERTY(TStringList* Fields READ Fields WRITE SetFields)
    Q_PROPERTY(TStringList* Columns READ Columns WRITE SetColumns)
    Q_PROPERTY(TStringList* Script READ Script WRITE SetScript)
    Q_PROPERTY(QString Notes READ Notes WRITE SetNotes)
    Q_PROPERTY(QString Version READ Version WRITE SetVersion)
    Q_PROPERTY(TFont* Font READ Font WRITE SetFont)
    Q_PROPERTY(TZelSyntaxHighlighterList* Schemes READ Schemes WRITE SetSchemes)

public:
    // The lists, the font and the scheme list are created once and their pointers stay the same
    // for the life of the object. The setters copy contents into them with Assign and do not keep
    // the pointer they are given.
    Q_INVOKABLE explicit TEditorsTarget(QObject* parent = nullptr)
        : TNotifyPropertyChanged(parent), FFields(new TStringList(this)), FColumns(new TStringList(this)),
          FScript(new TStringList(this)), FFont(new TFont(this)), FSchemes(new TZelSyntaxHighlighterList(this))
    {
        // Each list gets its own copy of the handler, with its own pointer captured, which is how
        // the shared code can tell which property name to announce.
        for (TStringList* list : {FFields, FColumns, FScript})
            list->SetOnChange([this, list] {
                // Counts changes of all three lists together, including those a test makes itself
                // with SetLines. A test that wants to count an editor's writes has to zero it
                // after its own preparation.
                ++ListWrites;
                NotifyPropertyChanged(list == FFields ? u"Fields"_s : list == FColumns ? u"Columns"_s : u"Script"_s);
            });
    }

    bool Enabled() const { return FEnabled; }
    // The simple setters hand their field, the new value and the property name to SetPropertyValue
    // of the base class. The name must be spelled as in the Q_PROPERTY line, because it identifies
    // the changed property to whoever listens.
    void SetEnabled(bool v) { SetPropertyValue(FEnabled, v, u"Enabled"_s); }
    TParts Parts() const { return FParts; }
    void SetParts(TParts v) { SetPropertyValue(FParts, v, u"Parts"_s); }
    TBits Bits() const { return FBits; }
    void SetBits(TBits v) { SetPropertyValue(FBits, v, u"Bits"_s); }
    int Count() const { return FCount; }
    void SetCount(int v) { SetPropertyValue(FCount, v, u"Count"_s); }
    qint64 Big() const { return FBig; }
    void SetBig(qint64 v) { SetPropertyValue(FBig, v, u"Big"_s); }
    TPublishedColor Color() const { return FColor; }
    void SetColor(TPublishedColor v) { SetPropertyValue(FColor, v, u"Color"_s); }
    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& v) { SetPropertyValue(FTitle, v, u"Title"_s); }
    const TIdentString& Table() const { return FTable; }
    void SetTable(const TIdentString& v) { SetPropertyValue(FTable, v, u"Table"_s); }
    TTone Tone() const { return FTone; }
    void SetTone(TTone v) { SetPropertyValue(FTone, v, u"Tone"_s); }
    TTone Mood() const { return FMood; }
    void SetMood(TTone v) { SetPropertyValue(FMood, v, u"Mood"_s); }
    const QString& Kind() const { return FKind; }
    void SetKind(const QString& v) { SetPropertyValue(FKind, v, u"Kind"_s); }
    const QString& Size() const { return FSize; }
    void SetSize(const QString& v) { SetPropertyValue(FSize, v, u"Size"_s); }
    const QString& Channel() const { return FChannel; }
    void SetChannel(const QString& v) { SetPropertyValue(FChannel, v, u"Channel"_s); }
    const TDirectoryName& Folder() const { return FFolder; }
    void SetFolder(const TDirectoryName& v) { SetPropertyValue(FFolder, v, u"Folder"_s); }
    const TFileName& LogFile() const { return FLogFile; }
    void SetLogFile(const TFileName& v) { SetPropertyValue(FLogFile, v, u"LogFile"_s); }
    TStringList* Fields() const { return FFields; }
    // No announcement here: the list's change handler from the constructor does that, so a change
    // made straight on the list and one made through this setter take the same path.
    void SetFields(TStringList* v) { FFields->Assign(v); }
    TStringList* Columns() const { return FColumns; }
    void SetColumns(TStringList* v) { FColumns->Assign(v); }
    TStringList* Script() const { return FScript; }
    void SetScript(TStringList* v) { FScript->Assign(v); }
    const QString& Notes() const { return FNotes; }
    void SetNotes(const QString& v) { SetPropertyValue(FNotes, v, u"Notes"_s); }
    const QString& Version() const { return FVersion; }
    void SetVersion(const QString& v) { SetPropertyValue(FVersion, v, u"Version"_s); }
    // A change the object makes without telling anyone.
    void SetVersionQuietly(const QString& v) { FVersion = v; }
    TFont* Font() const { return FFont; }
    // Unlike the lists, the font gets no change handler in the constructor, so the setter
    // announces the change itself, and does so after Assign so that listeners read the new font. A
    // change made directly on Font() does not pass through here.
    void SetFont(TFont* v)
    {
        FFont->Assign(v);
        NotifyPropertyChanged(u"Font"_s);
    }
    TZelSyntaxHighlighterList* Schemes() const { return FSchemes; }
    void SetSchemes(TZelSyntaxHighlighterList* v) { FSchemes->Assign(v); }

    // Public so that tests can reset and read it; see the handlers in the constructor.
    int ListWrites = 0;

private:
    bool FEnabled = false;
    TParts FParts;
    TBits FBits;
    int FCount = 5;
    qint64 FBig = 0;
    TPublishedColor FColor = clBlack;
    QString FTitle;
    TIdentString FTable;
    TTone FTone = toWarm;
    TTone FMood = toWarm;
    QString FKind;
    QString FSize;
    QString FChannel;
    TDirectoryName FFolder;
    TFileName FLogFile;
    TStringList* FFields;
    TStringList* FColumns;
    TStringList* FScript;
    QString FNotes;
    QString FVersion;
    TFont* FFont;
    TZelSyntaxHighlighterList* FSchemes;
};

namespace {

// The event handlers below are free functions with no access to the fixture, so they leave their
// traces in these variables. They outlive a single test, which is why SetUp resets them.
int GetItemsCalls = 0;
QObject* GetItemsSource = nullptr;
int RefreshCalls = 0;
// Read by the view model's constructor, so it has to be set before a view model is created. SetUp
// does this ahead of any Build.
QString SaveInitialDir;

// Returns three names where the Kind entry declares only two, so a count of 3 in the combo shows
// that the handler's list replaced the declared one.
void KindItems(QObject*, QObject* Source, QStringList& Items)
{
    ++GetItemsCalls;
    GetItemsSource = Source;
    Items = {u"alpha"_s, u"beta"_s, u"gamma"_s};
}

// The names offered for Columns. Having this handler is what sets Columns apart from Fields, whose
// browse button asks for typed text instead.
void ColumnNames(QObject*, QObject*, QStringList& Items)
{
    Items = {u"a"_s, u"b"_s, u"c"_s, u"d"_s};
}

// The cast holds because the handler is bound only to the Channel entry, which is created as a
// TPickListProperty. The new list grows from two to four items and keeps "two" at index 1, so the
// checked button can stay where it was.
void RefreshChannels(TProperty* Property)
{
    ++RefreshCalls;
    static_cast<TPickListProperty*>(Property)->Items()->SetLines({u"one"_s, u"two"_s, u"three"_s, u"four"_s});
}

// Appends to the version without any notification: "1.0" becomes "1.0+1" silently. The edit can
// therefore show the new text only if the command editor reads the property again after the
// handler. Sender must be the edited object for the cast to hold.
void BumpVersion(QObject* Sender)
{
    auto* target = static_cast<TEditorsTarget*>(Sender);
    target->SetVersionQuietly(target->Version() + u"+1"_s);
}

} // namespace

// Describes how TEditorsTarget is laid out for editing: three pages, with entries whose class,
// attributes and events steer the choice of editor. Entry names must equal the published property
// names, since properties are looked up by them.
class TEditorsTargetViewModel : public TObjectViewModel
{
    Q_OBJECT

public:
    Q_INVOKABLE TEditorsTargetViewModel()
    {
        SetTitle(u"Property editors"_s);
        // With no OK, Cancel or Apply button, the tests expect every edit to reach the target at
        // once.
        SetShowOkButton(false);
        SetShowCancelButton(false);
        SetShowApplyButton(false);
        // Ends in a comma so that each entry can append its own attributes to it.
        const QString values = u"Page=Values,Group=Values,"_s;
        // A plain TProperty leaves the choice of editor to the property's type. Label and Caption
        // are separate: the Caption is the text on the toggle itself.
        Add<TProperty>(u"Enabled"_s, values + u"Label=Enabled,Caption=Use the options"_s);
        // Declared entries of choice kinds take their items from the property.
        const auto described = [this](TProperty* entry) {
            // The attributes are taken down before Initialize and set again after it, so that the
            // page, group and label declared here have the last word over whatever Initialize
            // stores from the property.
            const QString attributes = entry->Properties().join(u',');
            entry->Initialize(FindPublishedProperty(&TEditorsTarget::staticMetaObject, entry->Name()));
            entry->SetProperties(attributes);
            return entry;
        };
        described(Add<TCheckListProperty>(u"Parts"_s, values + u"Label=Parts"_s));
        // The limits are enforced by clamping: the tests enter 500 and expect 100, then -3 and
        // expect 1.
        Add<TProperty>(u"Count"_s, values + u"Label=Count,Min=1,Max=100"_s);
        // The minimum is deliberately no number. The entry must still get an integer editor and
        // hold a large 64-bit value unchanged.
        Add<TProperty>(u"Big"_s, values + u"Label=Big,Min=x"_s);
        Add<TProperty>(u"Color"_s, values + u"Label=Colour"_s);
        Add<TStringProperty>(u"Title"_s, values + u"Label=Title"_s);
        Add<TStringProperty>(u"Table"_s, values + u"Label=Table"_s);
        // The lambda returns the base type, and the cast back is valid because the entry was
        // created as a TPickListProperty in the same expression.
        auto* tone = static_cast<TPickListProperty*>(described(Add<TPickListProperty>(u"Tone"_s, values + u"Label=Tone"_s)));
        // Asks for an editable drop-down, but an enumeration cannot take free text, so the combo
        // is expected to come out non-editable all the same.
        tone->SetEditorType(plDropDown);
        auto* kind = Add<TPickListProperty>(u"Kind"_s, values + u"Label=Kind"_s);
        kind->SetEditorType(plDropDown);
        kind->Items()->SetLines({u"alpha"_s, u"beta"_s});
        // Runs at each drop-down and replaces the two items declared above.
        kind->OnGetItems = TGetItemsEvent::Of<&KindItems>();
        auto* size = Add<TPickListProperty>(u"Size"_s, values + u"Label=Size"_s);
        size->SetEditorType(plDropDownList);
        size->Items()->SetLines({u"small"_s, u"large"_s});
        // Items holds the element names that match the property's value, DisplayValues the texts
        // shown for them, paired by index: toCool and "Cool" are both at 1. The two lists must
        // keep the same order and length.
        auto* mood = Add<TPickListProperty>(u"Mood"_s, u"Page=Values,Group=Choices,Label=Mood"_s);
        mood->Items()->SetLines({u"toWarm"_s, u"toCool"_s, u"toNeutral"_s});
        mood->DisplayValues()->SetLines({u"Warm"_s, u"Cool"_s, u"Neutral"_s});
        // No editor type is set for Mood and Channel, and the tests find both as radio buttons.
        auto* channel = Add<TPickListProperty>(u"Channel"_s, u"Page=Values,Group=Choices,Label=Channel"_s);
        channel->Items()->SetLines({u"one"_s, u"two"_s});
        // Belongs to the Refresh button, which the tests look for as btnChannelRefresh.
        channel->OnRefreshItems = TRefreshItemsEvent::Of<&RefreshChannels>();

        // The tests address pages by number: Values is 0, Browse 1 and Text 2. A page added in
        // front of one of these would shift the index passed to ShowPage.
        const QString browse = u"Page=Browse,Group=Browse,"_s;
        Add<TProperty>(u"Folder"_s, browse + u"Label=Folder"_s);
        auto* log = Add<TFileNameProperty>(u"LogFile"_s, browse + u"Label=Log file"_s);
        // These four settings are read back from the open file dialog by the browse test: save
        // mode, filter, default suffix and starting directory.
        log->SetIsSaveDialog(true);
        log->SetFilter(u"Log files (*.log)|*.log"_s);
        log->SetDefaultExt(u"log"_s);
        log->SetInitialDir(SaveInitialDir);
        // Has no OnGetItems handler, so there are no names to choose from and its button opens the
        // text input dialog.
        Add<TFieldListProperty>(u"Fields"_s, browse + u"Label=Key fields"_s);
        auto* columns = Add<TFieldListProperty>(u"Columns"_s, browse + u"Label=Columns"_s);
        columns->OnGetItems = TGetItemsEvent::Of<&ColumnNames>();
        auto* version = Add<TCommandProperty>(u"Version"_s, browse + u"Label=Version,ButtonCaption=Bump"_s);
        version->OnExecute = TNotifyEvent::Of<&BumpVersion>();
        Add<TProperty>(u"Font"_s, browse + u"Label=Font"_s);
        Add<TProperty>(u"Script"_s, u"Page=Text,Group=Text,Label=Script,Syntax=sql"_s);
        // Notes is a string like Title, and MultiLine=True is what turns its editor from a
        // single-line edit into a memo. Script needs no such attribute, being a string list.
        Add<TStringProperty>(u"Notes"_s, u"Page=Text,Group=Text,Label=Notes,MultiLine=True,Syntax=text,ShowGutter=false"_s);
        Add<TProperty>(u"Schemes"_s, u"Page=Text,Group=Schemes,Label=Schemes"_s);
    }
    // Ties this view model to the class it describes.
    static TClass SourceClassType() { return &TEditorsTarget::staticMetaObject; }
};

namespace {

// A static object, so the registration is in place without any test asking for it. The view model
// class must be registered before CreateViewModel or MakeObjectView is called for TEditorsTarget.
const TUnitRegistration viewModels("Zel.ObjectEditor.PropertyEditors.Test", uoRegistrations + 80,
                                   [] { RegisterObjectViewModelClass<TEditorsTargetViewModel>(); });

// Looks through all levels below Root for an object of type T with this name. The editors build
// the names from a prefix and the property name, for instance "seCount" or "btnFolderBrowse".
template<class T>
T* Find(QWidget* Root, const QString& Name)
{
    T* found = Root->findChild<T*>(Name);
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions work only in functions
    // returning void. The message names the widget that was not found.
    EXPECT_NE(found, nullptr) << Name.toStdString();
    return found;
}

} // namespace

class PropertyEditorsTest : public ::testing::Test
{
protected:
    // Target is new for each test, but the variables of the event handlers are not, so both are
    // brought to a known state here.
    void SetUp() override
    {
        GetItemsCalls = 0;
        GetItemsSource = nullptr;
        RefreshCalls = 0;
        SaveInitialDir = Temp.path();
        Target.SetTitle(u"Orders"_s);
        Target.SetTable(u"orders"_s);
        Target.SetCount(12);
        Target.Fields()->SetLines({u"a"_s, u"b"_s, u"c"_s});
        Target.Script()->SetLines({u"select *"_s, u"from orders"_s});
        Target.SetNotes(u"Kept for the quarterly report."_s);
        Target.SetVersion(u"1.0"_s);
        // Comes after the SetLines calls above, since each of them runs the list's handler and
        // would otherwise be counted as a write by an editor.
        Target.ListWrites = 0;
    }
    // Destroys the form while Target is still alive, because the form's editors have Target as
    // their source.
    void TearDown() override { Form.reset(); }

    // Creates the form, builds the view into it, connects Target and shows it. Values put into
    // Target before this call test the first display; values set afterwards test whether the
    // editors follow notifications.
    TVclHelper* Build(const IObjectEditorContextPtr& context = nullptr)
    {
        Form.reset(static_cast<TViewForm*>(ObjectEditor()->CreateFormContainer(u"TEditorsTarget_Editor"_s)));
        TObjectEditorHelper* helper = nullptr;
        ObjectEditor()->MakeObjectView(&TEditorsTarget::staticMetaObject, Form.get(), context, helper);
        // The source is set only once the view exists, so that there are editors to receive its
        // values.
        helper->SetSource(&Target);
        Form->show();
        // Lets the pending show and layout events run, so that sizes and screenshots reflect the
        // finished form.
        QApplication::processEvents();
        return static_cast<TVclHelper*>(helper);
    }
    // Saves a picture of the whole form for a person to look at. Nothing is compared with it, so
    // it cannot make a test fail.
    QString Shot(const QString& name)
    {
        QApplication::processEvents();
        const QString path = ZelTest::ScreenshotPath(name);
        Form->grab().save(path);
        return path;
    }
    // Switches the page and lets it lay itself out before a test clicks on it.
    void ShowPage(TVclHelper* helper, int index)
    {
        helper->SetTabIndex(index);
        QApplication::processEvents();
    }

    // Member order matters: this one is constructed first and destroyed last, so it surrounds the
    // life of the form.
    ZelTest::TMainFormScope MainForm;
    QTemporaryDir Temp;
    TEditorsTarget Target;
    // Declared after Target and so destroyed before it, even without the reset in TearDown.
    std::unique_ptr<TViewForm> Form;
};

// Works on the view model alone, with no form. An editor is chosen from the class, the property
// and the entry together, so the same property can get different editors through different
// entries.
TEST_F(PropertyEditorsTest, EachPropertyGetsTheEditorOfItsKind)
{
    const std::unique_ptr<TObjectViewModel> viewModel =
        ObjectEditor()->CreateViewModel(&TEditorsTarget::staticMetaObject, nullptr);
    // Title and Notes show the effect of the entry: both are strings, but one expects the string
    // editor and the other the memo.
    const QList<std::pair<QString, TPropertyEditorClass>> expected {
        {u"Enabled"_s, PropertyEditorClass<TVclBooleanPropertyEditor>()},
        {u"Parts"_s, PropertyEditorClass<TVclCheckListPropertyEditor>()},
        {u"Count"_s, PropertyEditorClass<TVclIntegerPropertyEditor>()},
        {u"Big"_s, PropertyEditorClass<TVclIntegerPropertyEditor>()},
        {u"Color"_s, PropertyEditorClass<TVclColorPropertyEditor>()},
        {u"Title"_s, PropertyEditorClass<TVclStringPropertyEditor>()},
        {u"Table"_s, PropertyEditorClass<TVclStringPropertyEditor>()},
        {u"Tone"_s, PropertyEditorClass<TVclComboPropertyEditor>()},
        {u"Kind"_s, PropertyEditorClass<TVclComboPropertyEditor>()},
        {u"Mood"_s, PropertyEditorClass<TVclRadioPropertyEditor>()},
        {u"Folder"_s, PropertyEditorClass<TVclDirectoryNamePropertyEditor>()},
        {u"LogFile"_s, PropertyEditorClass<TVclFileNamePropertyEditor>()},
        {u"Fields"_s, PropertyEditorClass<TVclFieldListPropertyEditor>()},
        {u"Version"_s, PropertyEditorClass<TVclCommandPropertyEditor>()},
        {u"Font"_s, PropertyEditorClass<TVclFontPropertyEditor>()},
        {u"Script"_s, PropertyEditorClass<TVclMemoPropertyEditor>()},
        {u"Notes"_s, PropertyEditorClass<TVclMemoPropertyEditor>()},
        {u"Schemes"_s, PropertyEditorClass<TVclHighlighterListPropertyEditor>()},
    };
    for (const auto& [name, editor] : expected) {
        TProperty* entry = viewModel->GetPropertyByName(name);
        // Fatal, because the entry is handed to the editor lookup next.
        ASSERT_NE(entry, nullptr) << name.toStdString();
        const QMetaProperty prop = FindPublishedProperty(&TEditorsTarget::staticMetaObject, name);
        const TPropertyEditorClass found = TObjectEditor::FindPropertyEditor(&TEditorsTarget::staticMetaObject, prop, entry);
        // A missing editor is printed as "none", as there is no class whose name could be asked
        // for.
        EXPECT_EQ(found, editor) << name.toStdString() << " got " << (found ? ClassName(found->Class).toStdString() : "none");
    }
    // An automatic enumeration entry is a radio-group pick list.
    const std::unique_ptr<TProperty> automatic =
        TObjectEditor::CreatePropertyFor(FindPublishedProperty(&TEditorsTarget::staticMetaObject, u"Tone"_s));
    // The same Tone property got a combo above, where its entry asked for a drop-down. The
    // automatic entry makes no such request and ends in radio buttons.
    EXPECT_EQ(TObjectEditor::FindPropertyEditor(&TEditorsTarget::staticMetaObject,
                                                FindPublishedProperty(&TEditorsTarget::staticMetaObject, u"Tone"_s),
                                                automatic.get()),
              PropertyEditorClass<TVclRadioPropertyEditor>());
}

// Goes through the pages in order and checks both directions: values set before Build must appear
// in the widgets, and each change in a widget must be in Target at once.
TEST_F(PropertyEditorsTest, ThePagesShowTheValuesAndWriteEachChange)
{
    Target.SetParts(paHead | paTail);
    Target.SetTone(toCool);
    Target.SetKind(u"beta"_s);
    Target.SetColor(RGBColor(0, 0x80, 0));
    TVclHelper* helper = Build();
    Shot(u"PropertyEditors"_s);

    auto* toggle = Find<TZelToggleSwitch>(Form.get(), u"tglEnabled"_s);
    EXPECT_EQ(toggle->text(), u"Use the options"_s);
    // Enabled starts as false, so a single click has to make it true.
    toggle->click();
    EXPECT_TRUE(Target.Enabled());

    auto* spin = Find<TZelSpinEdit>(Form.get(), u"seCount"_s);
    EXPECT_EQ(spin->Value(), 12);
    spin->SetValue(500);
    EXPECT_EQ(Target.Count(), 100);
    spin->SetValue(-3);
    EXPECT_EQ(Target.Count(), 1);
    // This number is 2^53 + 1, the first whole number a double cannot hold; on a path through
    // floating point it would arrive as 9007199254740992.
    Target.SetBig(Q_INT64_C(9007199254740993));
    EXPECT_EQ(Find<TZelSpinEdit>(Form.get(), u"seBig"_s)->Value(), Q_INT64_C(9007199254740993));

    auto* title = Find<TZelEdit>(Form.get(), u"edTitle"_s);
    EXPECT_EQ(title->text(), u"Orders"_s);
    // Typed as real key strokes and expected at the end of the text, while Table below has its
    // whole text replaced in one step.
    QTest::keyClicks(title, u"!"_s);
    EXPECT_EQ(Target.Title(), u"Orders!"_s);
    Find<TZelEdit>(Form.get(), u"edTable"_s)->setText(u"lines"_s);
    EXPECT_EQ(QString(Target.Table()), u"lines"_s);

    auto* colour = Find<TZelColorBox>(Form.get(), u"clbColor"_s);
    // The colour set before Build, RGB 0, 128, 0, has to be recognised and shown by its name.
    EXPECT_EQ(colour->currentText(), u"Green"_s);
    // The index is looked up by colour, so the test does not depend on the order of the list.
    colour->setCurrentIndex(colour->IndexOfColor(clNone));
    EXPECT_EQ(TColor(Target.Color()), clNone);
    EXPECT_EQ(colour->itemText(colour->IndexOfColor(clDefault)), u"Default"_s);

    ShowPage(helper, 1);
    Shot(u"PropertyEditorsBrowse"_s);
    // Each line of the list is put in brackets and the results are joined with a comma and a
    // space.
    EXPECT_EQ(Find<TZelEdit>(Form.get(), u"edFields"_s)->text(), u"[a], [b], [c]"_s);
    // SetUp leaves the font alone, so these are the values of a freshly created TFont.
    EXPECT_EQ(Find<TZelLabel>(Form.get(), u"lblFontFont"_s)->text(), u"Tahoma, 8"_s);
    EXPECT_EQ(Find<TZelLabel>(Form.get(), u"lblFontSample"_s)->text(), u"AaBbYyZz"_s);
    ShowPage(helper, 2);
    Shot(u"PropertyEditorsText"_s);
}

// Calls the editor's AddPropertyEditor directly with a hand-made entry, because Bits has no entry
// in the view model.
TEST_F(PropertyEditorsTest, ACheckListMapsItsBoxesToTheBitsOfTheSet)
{
    // A set of 32 elements through the editor's own build, outside a view.
    TZelPanel panel;
    auto* objectHelper = new TVclHelper(&panel);
    auto entry = std::make_unique<TCheckListProperty>();
    // Takes the items from the set type. No SetLines is called before the checks for 32 rows and
    // 32 boxes.
    entry->Initialize(FindPublishedProperty(&TEditorsTarget::staticMetaObject, u"Bits"_s));
    TVclCheckListPropertyEditor::AddPropertyEditor(&TEditorsTarget::staticMetaObject, u"Bits"_s, entry.get(), &panel,
                                                   objectHelper);
    // One height unit for each box, so 32 elements need 32.
    EXPECT_EQ(TVclCheckListPropertyEditor::GetHeightUnits(entry.get()), 32);
    auto* helper = objectHelper->findChild<ZelVclCheckListProp::TPropertyHelper*>();
    ASSERT_NE(helper, nullptr);
    ASSERT_EQ(helper->Buttons().size(), 32);
    helper->SetSource(&Target);
    // Box n stands for bit n. From the empty set, box 3 gives 1 << 3 = 8, which is b03.
    helper->Buttons()[3]->click();
    EXPECT_EQ(Target.Bits(), TBits(b03));
    // The highest and the lowest bit together, 2147483648 + 1. The change comes from Target, so
    // the boxes have to follow: 31 and 0 become checked, and 3, checked by the click, is cleared.
    Target.SetBits(TBits(b31) | b00);
    EXPECT_TRUE(helper->Buttons()[31]->isChecked());
    EXPECT_TRUE(helper->Buttons()[0]->isChecked());
    EXPECT_FALSE(helper->Buttons()[3]->isChecked());
    // Disconnects the boxes from Target before the entry is used for further builds.
    helper->SetSource(nullptr);

    // Read-only: the boxes are disabled.
    TZelPanel other;
    // A panel of its own, so that findChildren below sees only the boxes of the read-only build.
    auto* otherHelper = new TVclHelper(&other);
    // The entry is shared by the rest of the test, so it stays read-only from here on.
    entry->SetValue(ZelAttributeKeys::ReadOnly, u"true"_s);
    TVclCheckListPropertyEditor::AddPropertyEditor(&TEditorsTarget::staticMetaObject, u"Bits"_s, entry.get(), &other,
                                                   otherHelper);
    for (TZelCheckBox* box : other.findChildren<TZelCheckBox*>())
        EXPECT_FALSE(box->isEnabled());

    // A list whose item count differs from the set's elements is refused.
    entry->Items()->SetLines({u"b00"_s});
    // The entry now has one item against 32 elements, so boxes and bits could not be matched by
    // position, and the build must refuse it.
    TZelPanel third;
    EXPECT_THROW(TVclCheckListPropertyEditor::AddPropertyEditor(&TEditorsTarget::staticMetaObject, u"Bits"_s,
                                                                entry.get(), &third, new TVclHelper(&third)),
                 EAssertionFailed);
    QObject notAWidget;
    EXPECT_THROW(TVclCheckListPropertyEditor::AddPropertyEditor(&TEditorsTarget::staticMetaObject, u"Bits"_s,
                                                                entry.get(), &notAWidget, objectHelper),
                 EAssertionFailed);
}

TEST_F(PropertyEditorsTest, CombosFollowTheirStyleAndRefillAtEveryDropDown)
{
    // Set before Build, so that the combo meets a value outside its list at the first display.
    Target.SetSize(u"huge"_s);
    Build();
    auto* tone = Find<TZelComboBox>(Form.get(), u"cmbTone"_s);
    EXPECT_FALSE(tone->isEditable());   // an enumeration, though the entry says drop-down
    EXPECT_EQ(tone->maxVisibleItems(), 20);
    // Positions follow the order of the enumeration, so index 2 is toNeutral.
    tone->setCurrentIndex(2);
    EXPECT_EQ(Target.Tone(), toNeutral);

    auto* kind = Find<TZelComboBox>(Form.get(), u"cmbKind"_s);
    EXPECT_TRUE(kind->isEditable());
    // "delt" is in neither list, so an editable combo has to pass free text on. It must do so both
    // for text set from code and for a typed key, and without waiting for Enter.
    kind->setEditText(u"delt"_s);
    EXPECT_EQ(Target.Kind(), u"delt"_s);
    QTest::keyClicks(kind->lineEdit(), u"a"_s);
    EXPECT_EQ(Target.Kind(), u"delta"_s);
    // Two rounds, because a handler called only at the first drop-down would still pass one: the
    // count must be 1 after the first and 2 after the second.
    for (int i = 1; i <= 2; ++i) {
        kind->showPopup();
        kind->hidePopup();
        EXPECT_EQ(GetItemsCalls, i);
    }
    EXPECT_EQ(GetItemsSource, &Target);
    // Exactly the handler's three names, so repeated refills replace the list and do not add to
    // it.
    EXPECT_EQ(kind->count(), 3);
    // Refilling must not touch the value, although "delta" is not among alpha, beta and gamma.
    EXPECT_EQ(Target.Kind(), u"delta"_s);

    auto* size = Find<TZelComboBox>(Form.get(), u"cmbSize"_s);
    EXPECT_FALSE(size->isEditable());
    EXPECT_EQ(size->currentIndex(), -1);   // "huge" is no item
    // The combo has to leave its empty selection when Target announces a value that is in the
    // list; "large" is at index 1.
    Target.SetSize(u"large"_s);
    EXPECT_EQ(size->currentIndex(), 1);
}

TEST_F(PropertyEditorsTest, ARadioGroupChecksTheFirstForAnUnknownValueAndRefreshesQuietly)
{
    // Matches no item, so the group falls back to its first button.
    Target.SetChannel(u"none of them"_s);
    Target.SetMood(toNeutral);
    Build();
    auto* first = Find<TZelRadioButton>(Form.get(), u"rbChannel0"_s);
    EXPECT_TRUE(first->isChecked());
    EXPECT_TRUE(Find<TZelRadioButton>(Form.get(), u"rbMood2"_s)->isChecked());
    EXPECT_EQ(Find<TZelRadioButton>(Form.get(), u"rbMood1"_s)->text(), u"Cool"_s);
    // Button numbers are item indexes from 0, so rbMood1 stands for toCool, shown as "Cool".
    Find<TZelRadioButton>(Form.get(), u"rbMood1"_s)->click();
    EXPECT_EQ(Target.Mood(), toCool);

    Find<TZelRadioButton>(Form.get(), u"rbChannel1"_s)->click();
    EXPECT_EQ(Target.Channel(), u"two"_s);
    auto* panel = Find<QWidget>(Form.get(), u"pnlChannel"_s);
    // Taken with two buttons in the group, to compare with the height after the refresh brings
    // four.
    const int before = panel->height();
    auto* refresh = Find<TZelButton>(Form.get(), u"btnChannelRefresh"_s);
    EXPECT_EQ(refresh->text(), u"Refresh"_s);
    Target.SetChannel(u"two"_s);
    refresh->click();
    // Lets the layout settle before the buttons are counted and the panel is measured.
    QApplication::processEvents();
    EXPECT_EQ(RefreshCalls, 1);
    // The pattern is anchored so that only Channel's buttons count and Mood's do not. Four means
    // that the two old buttons are gone: 2 + 4 would give 6.
    EXPECT_EQ(Form->findChildren<TZelRadioButton*>(QRegularExpression(u"^rbChannel"_s)).size(), 4);
    EXPECT_TRUE(Find<TZelRadioButton>(Form.get(), u"rbChannel1"_s)->isChecked());
    EXPECT_GT(panel->height(), before);
    // The refresh rebuilds the buttons but must leave the value as it was.
    EXPECT_EQ(Target.Channel(), u"two"_s);
}

TEST_F(PropertyEditorsTest, BrowseButtonsWriteTheChosenFolderAndFile)
{
    TVclHelper* helper = Build();
    ShowPage(helper, 1);
    const QString folder = Temp.path();
    // Cancelling comes first, while Folder is still empty: an empty result then proves that
    // nothing was written. After an accepted round this could not be told.
    for (const bool choose : {false, true}) {
        // The action is registered before the click, because the click does not return until the
        // dialog is closed. The same order holds for each dialog in these tests.
        ZelTest::WhenShown<QFileDialog>([&](QFileDialog* d) {
            if (choose) {
                d->setDirectory(folder);
                // QFileDialog declares its accept() as protected, so the call goes through
                // QDialog, where it is public. Being virtual, it still runs the file dialog's own
                // version.
                static_cast<QDialog*>(d)->accept();
            } else {
                d->reject();
            }
        });
        Find<TZelButton>(Form.get(), u"btnFolderBrowse"_s)->click();
        EXPECT_EQ(QString(Target.Folder()), choose ? folder : QString());
    }

    // Filled in while the dialog is open and checked after the click, when the dialog is no longer
    // in use.
    QString filter, defaultSuffix, directory;
    bool save = false;
    ZelTest::WhenShown<QFileDialog>([&](QFileDialog* d) {
        save = d->acceptMode() == QFileDialog::AcceptSave;
        filter = d->nameFilters().join(u';');
        defaultSuffix = d->defaultSuffix();
        directory = d->directory().absolutePath();
        // "fileNameEdit" is the object name Qt gives the name field in its own file dialog. The
        // bare name is resolved against the dialog's directory, which gives folder + "/run.log".
        d->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(u"run.log"_s);
        static_cast<QDialog*>(d)->accept();
    });
    Find<TZelButton>(Form.get(), u"btnLogFileBrowse"_s)->click();
    EXPECT_TRUE(save);
    EXPECT_TRUE(filter.contains(u"*.log"_s)) << filter.toStdString();
    EXPECT_EQ(defaultSuffix, u"log"_s);
    EXPECT_EQ(directory, QDir(folder).absolutePath());
    EXPECT_EQ(QString(Target.LogFile()), folder + u"/run.log"_s);
}

TEST_F(PropertyEditorsTest, FieldListsChooseNamesOrTakeATypedList)
{
    TVclHelper* helper = Build();
    ShowPage(helper, 1);
    Target.Columns()->SetLines({u"b"_s});
    // The SetLines call just above has counted as a write, so the counter starts again here.
    Target.ListWrites = 0;
    QString caption;
    // Confirms the dialog without changing the selection, which must not count as a change.
    ZelTest::WhenShown<TfrmSelectFields>([&](TfrmSelectFields* d) {
        caption = d->windowTitle();
        d->OKButton()->click();
    });
    Find<TZelButton>(Form.get(), u"btnColumnsBrowse"_s)->click();
    EXPECT_EQ(caption, u"Select Columns"_s);
    EXPECT_EQ(Target.ListWrites, 0);   // the same names: nothing written
    EXPECT_EQ(Target.Columns()->Lines(), QStringList {u"b"_s});

    // Brackets protect a comma inside a name: "[x, y], z" is two names, "x, y" and "z", and not
    // three. The edit then shows both in brackets, whether or not they were typed that way.
    ZelTest::WhenShown<TfrmGenericTextInput>([](TfrmGenericTextInput* d) {
        d->edValue->setText(u"[x, y], z"_s);
        d->btnOK->click();
    });
    Find<TZelButton>(Form.get(), u"btnFieldsBrowse"_s)->click();
    EXPECT_EQ(Target.Fields()->Lines(), (QStringList {u"x, y"_s, u"z"_s}));
    EXPECT_EQ(Find<TZelEdit>(Form.get(), u"edFields"_s)->text(), u"[x, y], [z]"_s);
}

TEST_F(PropertyEditorsTest, MemosHighlightSQLAndFollowTheSettings)
{
    const auto ui = UISettings();
    // Fatal, because the settings are used through this pointer right away.
    ASSERT_NE(ui, nullptr);
    // The settings service is shared with other tests, so the current values are kept and put back
    // below.
    const int tabWidth = ui->GetTabWidth();
    const bool wordWrap = ui->GetWordWrap();
    TVclHelper* helper = Build();
    ShowPage(helper, 2);
    auto* script = Find<TZelSynMemo>(Form.get(), u"mmoScript"_s);
    // The cast gives null for any other highlighter, so this checks the type as well as its
    // presence.
    EXPECT_NE(qobject_cast<TZelSynSQLiteSyn*>(script->Highlighter()), nullptr);
    // Margin 0 is the gutter: visible for Script by default, and of width 0 for Notes because of
    // ShowGutter=false.
    EXPECT_GT(script->marginWidth(0), 0);
    auto* notes = Find<TZelSynMemo>(Form.get(), u"mmoNotes"_s);
    EXPECT_EQ(notes->Highlighter(), nullptr);
    EXPECT_EQ(notes->marginWidth(0), 0);
    // The lines are joined with CR LF, and none follows the last line.
    EXPECT_EQ(script->Text(), u"select *\r\nfrom orders"_s);

    // Both new values are derived from the current ones, so they are real changes whatever the
    // settings were. The memos are already open and have to follow.
    ui->SetTabWidth(tabWidth + 3);
    ui->SetWordWrap(!wordWrap);
    EXPECT_EQ(script->TabWidth(), tabWidth + 3);
    EXPECT_EQ(notes->WordWrap(), !wordWrap);
    // The checks above are non-fatal, so the settings are restored even if one of them fails.
    ui->SetTabWidth(tabWidth);
    ui->SetWordWrap(wordWrap);

    // Line ends from the memo may be bare LF. For a list they only separate the lines, here three,
    // while a string property receives them as CR LF, so "two\nlines" is stored as "two\r\nlines".
    script->SetText(u"select 1\nfrom t\nwhere x"_s);
    EXPECT_EQ(Target.Script()->Lines(), (QStringList {u"select 1"_s, u"from t"_s, u"where x"_s}));
    notes->SetText(u"two\nlines"_s);
    EXPECT_EQ(Target.Notes(), u"two\r\nlines"_s);
}

TEST_F(PropertyEditorsTest, CommandsShowThePropertyReadAgainAfterTheirHandler)
{
    TVclHelper* helper = Build();
    ShowPage(helper, 1);
    auto* edit = Find<TZelEdit>(Form.get(), u"edVersion"_s);
    EXPECT_EQ(edit->text(), u"1.0"_s);
    // The text cannot be typed over; the value changes through the command.
    EXPECT_TRUE(edit->isReadOnly());
    auto* button = Find<TZelButton>(Form.get(), u"btnVersionCommand"_s);
    EXPECT_EQ(button->text(), u"Bump"_s);
    // BumpVersion announces nothing, so the edit's new text comes from the editor reading the
    // property after the handler has returned.
    button->click();
    EXPECT_EQ(Target.Version(), u"1.0+1"_s);
    EXPECT_EQ(edit->text(), u"1.0+1"_s);
}

TEST_F(PropertyEditorsTest, TheFontDialogChangesNameSizeAndStyleButNotColour)
{
    // A colour other than the default, so that losing it would show. A QFont carries no colour, so
    // the editor has to keep the one the property already has.
    Target.Font()->SetColor(RGBColor(0x80, 0, 0));
    TVclHelper* helper = Build();
    ShowPage(helper, 1);
    EXPECT_EQ(Find<TZelButton>(Form.get(), u"btnFontModify"_s)->text(), u"Modify"_s);
    QFont chosen(u"DejaVu Serif"_s);
    chosen.setPointSize(10);
    chosen.setBold(true);
    ZelTest::WhenShown<QFontDialog>([&](QFontDialog* d) {
        d->setCurrentFont(chosen);
        d->accept();
    });
    Find<TZelButton>(Form.get(), u"btnFontModify"_s)->click();
    EXPECT_EQ(Target.Font()->Size(), 10);
    EXPECT_TRUE(Target.Font()->Style().testFlag(ZelUIFonts::fsBold));
    EXPECT_EQ(Target.Font()->Color(), RGBColor(0x80, 0, 0));
    // Compared with the name the target now holds and not with a fixed one, so the check does not
    // depend on which font families are installed.
    EXPECT_EQ(Find<TZelLabel>(Form.get(), u"lblFontFont"_s)->text(), Target.Font()->Name() + u", 10"_s);

    // A cancelled dialog must leave the font from the first round in place.
    ZelTest::WhenShown<QFontDialog>([](QFontDialog* d) { d->reject(); });
    Find<TZelButton>(Form.get(), u"btnFontModify"_s)->click();
    EXPECT_EQ(Target.Font()->Size(), 10);
}

#include "Zel.ObjectEditor.PropertyEditors.Test.moc"
