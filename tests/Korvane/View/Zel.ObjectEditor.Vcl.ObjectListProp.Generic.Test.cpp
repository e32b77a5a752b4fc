// The editor of list properties over an owner with lists of the same and of
// another declared type, with the program's settings service behind
// IUISettings and the real clipboard.

#include "Zel.Button.h"
#include "Zel.ClipTools.h"
#include "Zel.Edit.h"
#include "Zel.Labels.h"
#include "Zel.MessageDlg.h"
#include "Zel.ObjectDataSet.h"
#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.ObjectEditor.StringProp.h"
#include "Zel.ObjectEditor.Vcl.HighlighterList.h"
#include "Zel.ObjectEditor.Vcl.ObjectListProp.Generic.h"
#include "Zel.Panel.h"
#include "Zel.System.Collections.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.NotifyProperty.h"
#include "Zel.System.Rtti.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.SyntaxHighlighters.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The nested object of a row: it travels with its row through the clipboard.
class TRowNote : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)

public:
    // Q_INVOKABLE lets the note be created through its meta-object, without the caller knowing the
    // C++ type. Code that works on classes by their TClass can call nothing else.
    Q_INVOKABLE explicit TRowNote(QObject* parent = nullptr) : QObject(parent) {}
    const QString& Text() const { return FText; }
    void SetText(const QString& v) { FText = v; }

private:
    QString FText;
};

// The item type of every list here. Each setter passes its property's name to SetPropertyValue as
// a string, so renaming a Q_PROPERTY means changing that string too; the compiler does not compare
// them.
class TRowItem : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QString Kind READ Kind WRITE SetKind)
    Q_PROPERTY(QString Code READ Code WRITE SetCode)
    Q_PROPERTY(TRowNote* Note READ Note WRITE SetNote)

public:
    // The note is made here as a child of the row, so Note() is non-null from the start and the
    // note is destroyed with its row.
    Q_INVOKABLE explicit TRowItem(QObject* parent = nullptr) : TNotifyPropertyChanged(parent), FNote(new TRowNote(this))
    {
    }
    const QString& Name() const { return FName; }
    void SetName(const QString& v) { SetPropertyValue(FName, v, u"Name"_s); }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v) { SetPropertyValue(FEnabled, v, u"Enabled"_s); }
    const QString& Kind() const { return FKind; }
    void SetKind(const QString& v) { SetPropertyValue(FKind, v, u"Kind"_s); }
    const QString& Code() const { return FCode; }
    void SetCode(const QString& v) { SetPropertyValue(FCode, v, u"Code"_s); }
    TRowNote* Note() const { return FNote; }
    // Copies the contents of v into the row's own note and does not adopt the pointer. The caller
    // keeps v, and two rows never share a note through this setter. Null and the row's own note
    // are ignored without a notification.
    void SetNote(TRowNote* v)
    {
        if (v && v != FNote) {
            CopyObjectProperties(v, FNote);
            // Sent after the copy, so a listener that reads Note() in response already finds the
            // new text.
            NotifyPropertyChanged(u"Note"_s);
        }
    }

private:
    // The default name is visible in the tests: a freshly inserted row reports "new" to the kind
    // handler, which then offers "new-index".
    QString FName = u"new"_s;
    bool FEnabled = false;
    QString FKind;
    QString FCode;
    // Set in the constructor and never reassigned, so a pointer taken from Note() stays good for
    // the life of the row.
    TRowNote* FNote;
};

// A class of its own, not just the template, because the clipboard format is built from the class
// name of the declared list type: ZEL_LIST_TRowItems.
class TRowItems : public TZelObjectList<TRowItem>
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TRowItems(QObject* parent = nullptr) : TZelObjectList<TRowItem>(parent) {}
};

// Holds the same items as TRowItems and differs by class name alone. That is enough to give it the
// format ZEL_LIST_TOtherRowItems, so rows copied from a TRowItems list cannot be pasted here.
class TOtherRowItems : public TZelObjectList<TRowItem>
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TOtherRowItems(QObject* parent = nullptr) : TZelObjectList<TRowItem>(parent) {}
};

// Rows (sortable, copy and paste), Spare (the same declared type), Others
// (another type), Fixed (read-only) and Plain (no attributes).
class TListOwner : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(TRowItems* Rows READ Rows WRITE SetRows)
    Q_PROPERTY(TRowItems* Spare READ Spare WRITE SetSpare)
    Q_PROPERTY(TOtherRowItems* Others READ Others WRITE SetOthers)
    Q_PROPERTY(TRowItems* Fixed READ Fixed WRITE SetFixed)
    Q_PROPERTY(TRowItems* Plain READ Plain WRITE SetPlain)

public:
    // The five lists are children of the owner and are never replaced; the setters below only
    // refill them. An editor may therefore hold on to a list for as long as the owner lives.
    Q_INVOKABLE explicit TListOwner(QObject* parent = nullptr)
        : TNotifyPropertyChanged(parent), FRows(new TRowItems(this)), FSpare(new TRowItems(this)),
          FOthers(new TOtherRowItems(this)), FFixed(new TRowItems(this)), FPlain(new TRowItems(this))
    {
        // The casts give the braced list one element type, without which the loop would not
        // compile. With SetOwnsObjects(true) the lists are responsible for deleting their items,
        // which Fill creates without a parent.
        for (TZelObjectListBase* list : {static_cast<TZelObjectListBase*>(FRows), static_cast<TZelObjectListBase*>(FSpare),
                                         static_cast<TZelObjectListBase*>(FOthers), static_cast<TZelObjectListBase*>(FFixed),
                                         static_cast<TZelObjectListBase*>(FPlain)})
            list->SetOwnsObjects(true);
    }
    TRowItems* Rows() const { return FRows; }
    // Like the other list setters, copies the contents of v and leaves the FRows pointer as it is,
    // so the lists of two owners stay separate objects.
    void SetRows(TRowItems* v) { CopyList(v, FRows); }
    TRowItems* Spare() const { return FSpare; }
    void SetSpare(TRowItems* v) { CopyList(v, FSpare); }
    TOtherRowItems* Others() const { return FOthers; }
    void SetOthers(TOtherRowItems* v) { CopyList(v, FOthers); }
    TRowItems* Fixed() const { return FFixed; }
    void SetFixed(TRowItems* v) { CopyList(v, FFixed); }
    TRowItems* Plain() const { return FPlain; }
    void SetPlain(TRowItems* v) { CopyList(v, FPlain); }

private:
    // Null leaves the target unchanged and does not empty it. A list assigned to itself is
    // skipped, so the copy never reads from the list it is writing to.
    static void CopyList(TZelObjectListBase* From, TZelObjectListBase* To)
    {
        if (From && From != To)
            To->CopyProperties(From);
    }
    TRowItems* FRows;
    TRowItems* FSpare;
    TOtherRowItems* FOthers;
    TRowItems* FFixed;
    TRowItems* FPlain;
};

namespace {

// What the kind handler saw last: the row's name (its unposted value while
// the row is edited).
QString KindSourceName;

// The third entry depends on the row, which lets a test see which object the handler was given:
// for the row "b" the list is table, view, b-index. A null Source gives an empty name and the
// entry "-index".
void KindItems(QObject*, QObject* Source, QStringList& Items)
{
    // Read through the meta-object by property name, so the handler needs no cast and works the
    // same for a list item and for a copy made from an unposted row.
    KindSourceName = Source ? Source->property("Name").toString() : QString();
    // Assigns the whole list instead of appending, so asking repeatedly still gives three entries.
    Items = {u"table"_s, u"view"_s, KindSourceName + u"-index"_s};
}

} // namespace

// Describes a row twice over: these properties become the columns of the list grids and the fields
// of the row dialog. The attribute strings decide what differs between the two.
class TRowItemViewModel : public TObjectViewModel
{
    Q_OBJECT

public:
    Q_INVOKABLE TRowItemViewModel()
    {
        SetTitle(u"Row"_s);
        // ColumnTitle takes precedence over Label in the grid, whose header reads "Row name".
        Add<TStringProperty>(u"Name"_s, u"Label=Name,ColumnTitle=Row name"_s);
        Add<TProperty>(u"Enabled"_s, u"Label=Enabled"_s);
        auto* kind = Add<TPickListProperty>(u"Kind"_s, u"Label=Kind"_s);
        // The drop-down-list style reaches the grid as a combo column with FixedList set.
        kind->SetEditorType(plDropDownList);
        kind->Items()->SetLines({u"table"_s, u"view"_s});
        // With a handler attached the column's editor gets an OnPopup, and the combo is filled
        // with the handler's three entries for the current row, not just the two fixed lines
        // above.
        kind->OnGetItems = TGetItemsEvent::Of<&KindItems>();
        Add<TStringProperty>(u"Code"_s, u"Label=Code,ReadOnly=True"_s);
        // Gives the note no column and no field in the dialog. It is still a property of the item,
        // and copy and paste carry it along with the row.
        Add<TProperty>(u"Note"_s, u"Label=Note,ColumnVisible=false,ShowInEditor=false"_s);
    }
    // Ties this view model to TRowItem, so that a view asked for by that class is built from the
    // properties above.
    static TClass SourceClassType() { return &TRowItem::staticMetaObject; }
};

class TListOwnerViewModel : public TObjectViewModel
{
    Q_OBJECT

public:
    // The attributes are the test data for the whole fixture. Sortable brings the Move buttons,
    // AllowCopyPaste brings Copy, Paste and the clipboard keys, and ReadOnly removes the buttons
    // and the popup altogether. Changing one here changes what several tests expect.
    Q_INVOKABLE TListOwnerViewModel()
    {
        SetTitle(u"Lists"_s);
        SetShowOkButton(false);
        SetShowCancelButton(false);
        SetShowApplyButton(false);
        const QString page = u"Page=Lists,"_s;
        Add<TProperty>(u"Rows"_s, page + u"Group=Rows,Label=Rows,AlignToClient=True,Sortable=True,AllowCopyPaste=True"_s);
        // The value is written "true" here and "True" on the other lines; the visibility test
        // expects both spellings to give the same buttons.
        Add<TProperty>(u"Spare"_s, page + u"Group=Spare,Label=Spare,AllowCopyPaste=true"_s);
        Add<TProperty>(u"Others"_s, page + u"Group=Others,Label=Others,AllowCopyPaste=True"_s);
        // Sortable together with ReadOnly: the read-only state wins, and no Move buttons are
        // shown.
        Add<TProperty>(u"Fixed"_s, u"Page=More,Group=Fixed,Label=Fixed,ReadOnly=True,Sortable=True"_s);
        // Without attributes for sorting or copying, this list is the counter-example in the
        // tests. Being on the second page also matters, since its grid is not shown when the form
        // opens.
        Add<TProperty>(u"Plain"_s, u"Page=More,Group=Plain,Label=Plain"_s);
    }
    static TClass SourceClassType() { return &TListOwner::staticMetaObject; }
};

namespace {

// The tests never name the view model classes when they build a view. They ask by TListOwner and
// TRowItem, so both registrations are needed: the first for the row dialog and the columns, the
// second for the form.
const TUnitRegistration viewModels("Zel.ObjectEditor.Vcl.ObjectListProp.Generic.Test", uoRegistrations + 80, [] {
    RegisterObjectViewModelClass<TRowItemViewModel>();
    RegisterObjectViewModelClass<TListOwnerViewModel>();
});

template<class T>
T* Find(QWidget* Root, const QString& Name)
{
    T* found = Root->findChild<T*>(Name);
    EXPECT_NE(found, nullptr) << Name.toStdString();
    return found;
}

// Runs Action once on the visible top-level T named Name (polled every
// 10 ms for at most 10 s).
template<class T>
void WhenNamedShown(const QString& Name, std::function<void(T*)> Action)
{
    // The timer has no parent and outlives this call on purpose. Callers arm it first and then
    // open a dialog that does not return until it is closed, so the answer has to come from the
    // dialog's own event loop.
    auto* timer = new QTimer();
    // Shared, because the count must survive the end of this function and be the same one for each
    // run of the lambda.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, Name, Action] {
        T* found = nullptr;
        // With several matches the last one in the list is taken. An empty Name accepts any
        // visible window of type T.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* t = qobject_cast<T*>(w); t && t->isVisible() && (Name.isEmpty() || t->objectName() == Name))
                found = t;
        // The first 999 misses return and wait for the next tick; the 1000th falls through and
        // ends the polling without running Action, which is 1000 x 10 ms = 10 s.
        if (!found && ++*tries < 1000)
            return;
        // Stopped before Action runs, because Action may process events itself and a running timer
        // would then call it a second time.
        timer->stop();
        // Deleted later and not directly, since this code is running inside the timer's own
        // signal.
        timer->deleteLater();
        if (found)
            Action(found);
    });
    timer->start(10);
}

// Answers the row dialog: Name typed (unless empty), then OK or Cancel.
void AnswerRowDialog(bool Ok, const QString& Name = {}, bool* ReadOnlySeen = nullptr)
{
    // Captures by value, as the arguments are gone by the time the dialog appears. ReadOnlySeen is
    // copied as a pointer, so the caller's variable must still exist when the dialog is answered.
    WhenNamedShown<TViewForm>(u"TRowItem_Editor"_s, [=](TViewForm* f) {
        auto* edit = f->findChild<TZelEdit*>(u"edName"_s);
        // Written only when the name editor is found, so the caller should start with the value
        // that would make its check fail.
        if (edit && ReadOnlySeen)
            *ReadOnlySeen = edit->isReadOnly();
        if (edit && !Name.isEmpty())
            edit->setText(Name);
        // A button that is missing, hidden or disabled must not leave the dialog open, or the call
        // that opened it would not return; closing the form is the fallback.
        auto* button = f->findChild<TZelButton*>(Ok ? u"btnOK"_s : u"btnCancel"_s);
        if (button && button->isVisible() && button->isEnabled())
            button->click();
        else
            f->close();   // a read-only dialog may offer no OK
    });
}

// The cast is unchecked, so this is for lists of TRowItem only. Both list classes above qualify.
QStringList Names(const TZelObjectListBase* List)
{
    QStringList names;
    for (QObject* item : *List)
        names << static_cast<TRowItem*>(item)->Name();
    return names;
}

// Appends to what the list already holds. The items have no parent and pass to the list, which
// must own its objects. Each note gets a text derived from the name, for example "note of a".
void Fill(TZelObjectListBase* List, const QStringList& Names)
{
    for (const QString& name : Names) {
        auto* item = new TRowItem();
        item->SetName(name);
        item->Note()->SetText(u"note of "_s + name);
        List->Add(item);
    }
}

} // namespace

// Each test fills the lists of Owner, calls Build to open the form on it, and then drives a list
// editor through its helper, checking both the grid's data and Owner itself. Filling may come
// before or after Build, but a Context must be set before it.
class ObjectListEditorTest : public ::testing::Test
{
protected:
    // The clipboard is shared with the rest of the process and the desktop. Rows left over from an
    // earlier test would enable Paste where a test expects it disabled.
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    void TearDown() override
    {
        // The form goes first, while Owner, the source its view is bound to, still exists.
        Form.reset();
        QGuiApplication::clipboard()->clear();
    }

    void Build(bool WithBars = true)
    {
        Form.reset(static_cast<TViewForm*>(ObjectEditor()->CreateFormContainer(u"TListOwner_Editor"_s)));
        // The bar manager is created before the view, so it is already on the form when the list
        // editors set up their popups.
        if (WithBars)
            GetOrCreateBarManager(Form.get());
        TObjectEditorHelper* helper = nullptr;
        // Hands back the helper through its last argument. Context may be null here, as it is in
        // all tests but the read-only one.
        ObjectEditor()->MakeObjectView(&TListOwner::staticMetaObject, Form.get(), Context, helper);
        // Binds by address: the view works on Owner itself, which is why the tests can check edits
        // by reading its lists.
        helper->SetSource(&Owner);
        Helper = static_cast<TVclHelper*>(helper);
        Form->resize(720, 520);
        Form->show();
        // Lets the form's show events run. A list reads its rows when its grid is shown, so
        // without this the datasets of the first page might not be active yet.
        QApplication::processEvents();
    }
    // Adds a test failure and returns null when no editor has this property. ADD_FAILURE does not
    // stop the test, so callers that go on to use the result check it with ASSERT first.
    TListPropertyHelper* ListHelper(const QString& Property)
    {
        for (auto* h : Helper->findChildren<TListPropertyHelper*>())
            if (h->PropertyName() == Property)
                return h;
        ADD_FAILURE() << "no list editor for " << Property.toStdString();
        return nullptr;
    }
    // The position in the result is what the tests index by: 0 Add, 1 Insert, 2 Delete, 3 Modify,
    // 4 Move Up, 5 Move Down, 6 Copy, 7 Paste.
    static QList<bool> Enabled(TListPropertyHelper* h)
    {
        // Forces the update, so the result reflects the present rows and clipboard and does not
        // depend on when the editor would refresh by itself.
        h->UpdateButtons();
        QList<bool> result;
        for (TZelButton* b : {h->AddButton(), h->InsertButton(), h->DeleteButton(), h->ModifyButton(),
                              h->MoveUpButton(), h->MoveDownButton(), h->CopyButton(), h->PasteButton()})
            result << b->isEnabled();
        return result;
    }
    static bool Press(TListPropertyHelper* h, int Key, Qt::KeyboardModifiers Mods = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, Key, Mods);
        // A new QKeyEvent counts as accepted. Clearing that first makes the return value mean that
        // KeyDown handled the key; false means it was left to the grid.
        event.ignore();
        h->KeyDown(&event);
        return event.isAccepted();
    }
    // The grid column of the item property Name, or -1.
    static int ColumnOf(TZelListGrid* Grid, const QString& Name)
    {
        // The position of a field in the data controller doubles as the column number in its
        // model, so the result can go straight into index(). Hidden properties have no field and
        // give -1.
        const auto& fields = Grid->DataController()->Fields();
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i]->FieldName() == Name)
                return int(i);
        return -1;
    }
    void ShowPage(int Index)
    {
        Helper->SetTabIndex(Index);
        QApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the main form scope outlasts everything and Form
    // goes before the Owner it shows. Keep this order when adding members.
    ZelTest::TMainFormScope MainForm;
    IObjectEditorContextPtr Context;
    TListOwner Owner;
    std::unique_ptr<TViewForm> Form;
    // Set by Build and null before it, so ListHelper and ShowPage may only be called afterwards.
    TVclHelper* Helper = nullptr;
};

TEST_F(ObjectListEditorTest, ListPropertiesGetTheGridAndOtherObjectsKeepTheirEditors)
{
    // FindPropertyEditor also takes the property's view model entry, so the lookup is made with
    // the same attributes the form would use.
    const std::unique_ptr<TObjectViewModel> viewModel =
        ObjectEditor()->CreateViewModel(&TListOwner::staticMetaObject, nullptr);
    for (const QString& name : {u"Rows"_s, u"Others"_s, u"Plain"_s}) {
        const QMetaProperty prop = FindPublishedProperty(&TListOwner::staticMetaObject, name);
        EXPECT_EQ(TObjectEditor::FindPropertyEditor(&TListOwner::staticMetaObject, prop, viewModel->GetPropertyByName(name)),
                  PropertyEditorClass<TVclObjectListPropertyEditor>())
            << name.toStdString();
    }
    // The highlighter list is an object list too; its own editor comes later and wins.
    TZelSyntaxHighlighterList schemes;
    const QMetaProperty note = FindPublishedProperty(&TRowItem::staticMetaObject, u"Note"_s);
    // A note is an object property too, but not a list, so the list editor has to decline it. The
    // view property may be null in this question.
    EXPECT_FALSE(TVclObjectListPropertyEditor::HandlesProperty(note, nullptr));
    const QList<TPropertyEditorClass>& editors = TObjectEditor::PropertyEditors();
    // Where several editors accept a property the later one in this order wins, so the general
    // list editor must stand before the one for highlighter lists.
    EXPECT_LT(editors.indexOf(PropertyEditorClass<TVclObjectListPropertyEditor>()),
              editors.indexOf(PropertyEditorClass<TVclHighlighterListPropertyEditor>()));
    EXPECT_EQ(PropertyEditorClass<TVclObjectListPropertyEditor>()->GetHeightUnits(nullptr), 11);
    EXPECT_TRUE(PropertyEditorClass<TVclObjectListPropertyEditor>()->RequiresSeparators());
}

TEST_F(ObjectListEditorTest, TheClipboardFormatIsNamedAfterTheDeclaredListType)
{
    // For a list property the name comes from the list class, so Rows and Spare share a format.
    // For a property that is no list, or does not exist, the class and property name are joined
    // instead, as in TRowItem.Missing.
    const struct { TClass Source; QString Property; QString Expected; } cases[] = {
        {&TListOwner::staticMetaObject, u"Rows"_s, u"ZEL_LIST_TRowItems"_s},
        {&TListOwner::staticMetaObject, u"Spare"_s, u"ZEL_LIST_TRowItems"_s},
        {&TListOwner::staticMetaObject, u"Others"_s, u"ZEL_LIST_TOtherRowItems"_s},
        {&TRowItem::staticMetaObject, u"Name"_s, u"ZEL_LIST_TRowItem.Name"_s},
        {&TRowItem::staticMetaObject, u"Missing"_s, u"ZEL_LIST_TRowItem.Missing"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RegisterListClipboardFormat(c.Source, c.Property), c.Expected) << c.Property.toStdString();
}

TEST_F(ObjectListEditorTest, ButtonsCaptionsHintsAndTheirEnablingFollowTheRows)
{
    Build();
    TListPropertyHelper* rows = ListHelper(u"Rows"_s);
    ASSERT_NE(rows, nullptr);
    QStringList captions;
    for (TZelButton* b : {rows->AddButton(), rows->InsertButton(), rows->DeleteButton(), rows->ModifyButton(),
                          rows->MoveUpButton(), rows->MoveDownButton(), rows->CopyButton(), rows->PasteButton()})
        captions << b->text();
    EXPECT_EQ(captions, (QStringList {u"Add"_s, u"Insert"_s, u"Delete"_s, u"Modify"_s, u"Move Up"_s, u"Move Down"_s,
                                      u"Copy"_s, u"Paste"_s}));
    // The hint is dereferenced on the following lines, so its absence has to end the test here.
    ASSERT_NE(FindHintParts(rows->AddButton()), nullptr);
    EXPECT_EQ(FindHintParts(rows->AddButton())->Description, u"Add a row at the end."_s);
    EXPECT_EQ(FindHintParts(rows->InsertButton())->Description, u"Add a row above the current one."_s);
    EXPECT_EQ(FindHintParts(rows->DeleteButton()), nullptr);

    // An empty list: only Add and Insert.
    EXPECT_EQ(Enabled(rows), (QList<bool> {true, true, false, false, false, false, false, false}));

    // Filled after Build on purpose: the open editor has to pick up rows added directly to the
    // list.
    Fill(Owner.Rows(), {u"a"_s, u"b"_s, u"c"_s});
    QApplication::processEvents();
    rows->ObjectDataSet()->First();
    // On the first of three rows Move Up is off and Move Down on; on the last row it is the
    // reverse. Paste stays off in both, as the clipboard was emptied in SetUp.
    EXPECT_EQ(Enabled(rows), (QList<bool> {true, true, true, true, false, true, true, false}));
    rows->ObjectDataSet()->Last();
    EXPECT_EQ(Enabled(rows), (QList<bool> {true, true, true, true, true, false, true, false}));

    // Sortable and AllowCopyPaste decide which buttons exist; the grid
    // takes the clipboard keys only with copy and paste.
    const struct { QString Property; bool Move; bool Clip; } visibility[] = {
        {u"Rows"_s, true, true}, {u"Spare"_s, false, true}, {u"Others"_s, false, true}, {u"Plain"_s, false, false}};
    for (const auto& v : visibility) {
        TListPropertyHelper* h = ListHelper(v.Property);
        ASSERT_NE(h, nullptr);
        SCOPED_TRACE(v.Property.toStdString());
        // isHidden and not isVisible: Plain is on a page that is not shown, where isVisible would
        // be false for every button, whatever its attributes say.
        EXPECT_EQ(!h->MoveUpButton()->isHidden(), v.Move);
        EXPECT_EQ(!h->MoveDownButton()->isHidden(), v.Move);
        EXPECT_EQ(!h->CopyButton()->isHidden(), v.Clip);
        EXPECT_EQ(!h->PasteButton()->isHidden(), v.Clip);
        EXPECT_EQ(h->Grid()->HandlesClipboardKeys(), v.Clip);
        EXPECT_EQ(h->ClipboardFormat().isEmpty(), !v.Clip);
    }
    // Without copy and paste Ctrl+C and Ctrl+V are left to the grid.
    EXPECT_FALSE(Press(ListHelper(u"Plain"_s), Qt::Key_C, Qt::ControlModifier));
    EXPECT_FALSE(Press(ListHelper(u"Plain"_s), Qt::Key_V, Qt::ControlModifier));
    // The popup lacks the hidden buttons' entries.
    TListPropertyHelper* spare = ListHelper(u"Spare"_s);
    // Called directly to bring the entries up to date without opening the menu. Spare is not
    // sortable, so the two Move entries must drop out.
    spare->PopupMenuPopup();
    QStringList shown;
    for (TListClipboardBarButton* item : spare->PopupItems())
        if (item->isVisible())
            shown << item->Caption();
    EXPECT_EQ(shown, (QStringList {u"Add"_s, u"Insert"_s, u"Delete"_s, u"Modify"_s, u"Copy"_s, u"Paste"_s}));
}

TEST_F(ObjectListEditorTest, AddInsertAndModifyEditTheItemInItsDialog)
{
    Fill(Owner.Rows(), {u"a"_s, u"b"_s});
    Build();
    TListPropertyHelper* rows = ListHelper(u"Rows"_s);
    ASSERT_NE(rows, nullptr);
    TBaseObjectDataSet* ds = rows->ObjectDataSet();

    // Cancel leaves the list as it was: Add and Insert alike.
    for (TZelButton* button : {rows->AddButton(), rows->InsertButton()}) {
        // The answer is armed before the click, because click() comes back only after the dialog
        // has been closed.
        AnswerRowDialog(false, u"dropped"_s);
        button->click();
        EXPECT_EQ(Names(Owner.Rows()), (QStringList {u"a"_s, u"b"_s})) << button->text().toStdString();
    }
    AnswerRowDialog(true, u"z"_s);
    // Add appends wherever the cursor is and leaves it on the new row, as the field value "z"
    // shows.
    rows->AddClick();
    EXPECT_EQ(Names(Owner.Rows()), (QStringList {u"a"_s, u"b"_s, u"z"_s}));
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_EQ(ds->FieldByName(u"Name"_s)->AsString(), u"z"_s);

    // RecNo counts from 1, so this is "b" at list index 1, and the inserted "m" takes its place in
    // front of it.
    ds->SetRecNo(2);
    AnswerRowDialog(true, u"m"_s);
    rows->InsertClick();
    EXPECT_EQ(Names(Owner.Rows()), (QStringList {u"a"_s, u"m"_s, u"b"_s, u"z"_s}));

    ds->SetRecNo(1);
    AnswerRowDialog(true, u"first"_s);
    // Enter does the same as Modify: it opens the dialog on the current row, here the former "a".
    EXPECT_TRUE(Press(rows, Qt::Key_Return));
    EXPECT_EQ(Names(Owner.Rows()), (QStringList {u"first"_s, u"m"_s, u"b"_s, u"z"_s}));
    EXPECT_EQ(ds->FieldByName(u"Name"_s)->AsString(), u"first"_s);
    // The dialog's text is changed and then cancelled, so the item must keep its name; typing
    // alone does not write to it.
    AnswerRowDialog(false, u"ignored"_s);
    rows->ModifyClick();
    EXPECT_EQ(Names(Owner.Rows()).first(), u"first"_s);
}

TEST_F(ObjectListEditorTest, TheDownArrowOnTheLastRowAdds)
{
    Build();
    TListPropertyHelper* rows = ListHelper(u"Rows"_s);
    ASSERT_NE(rows, nullptr);
    AnswerRowDialog(true, u"only"_s);
    EXPECT_TRUE(Press(rows, Qt::Key_Down));   // empty list
    EXPECT_EQ(Names(Owner.Rows()), QStringList {u"only"_s});
    // Gives the list a second row, "x", so that the first row is no longer the last and the key
    // can be tested on both.
    Fill(Owner.Rows(), {u"x"_s});
    QApplication::processEvents();
    rows->ObjectDataSet()->First();
    EXPECT_FALSE(Press(rows, Qt::Key_Down));   // the grid moves down
    rows->ObjectDataSet()->Last();
    // The dialog is cancelled: the key still counts as handled, though no row is added.
    AnswerRowDialog(false);
    EXPECT_TRUE(Press(rows, Qt::Key_Down));
    EXPECT_EQ(Names(Owner.Rows()), (QStringList {u"only"_s, u"x"_s}));
}

TEST_F(ObjectListEditorTest, MovedRowsStaySelectedAndTheCursorEndsOnTheLastOfThem)
{
    Fill(Owner.Rows(), {u"a"_s, u"b"_s, u"c"_s, u"d"_s});
    Build();
    TListPropertyHelper* rows = ListHelper(u"Rows"_s);
    ASSERT_NE(rows, nullptr);
    TZelListGrid* grid = rows->Grid();
    TBaseObjectDataSet* ds = rows->ObjectDataSet();

    // SelectIndexes counts from 0 while RecNo counts from 1. Moving b and c up puts "a" below
    // them, giving b c a d with the selection at 0 and 1, and the cursor on the last moved row,
    // RecNo 2.
    grid->SelectIndexes({1, 2});
    EXPECT_EQ(grid->GetSelectedIndexes(), (TIndexArray {1, 2}));
    rows->MoveUpClick();
    EXPECT_EQ(Names(Owner.Rows()), (QStringList {u"b"_s, u"c"_s, u"a"_s, u"d"_s}));
    EXPECT_EQ(grid->GetSelectedIndexes(), (TIndexArray {0, 1}));
    EXPECT_EQ(ds->RecNo(), 2);
    EXPECT_EQ(ds->FieldByName(u"Name"_s)->AsString(), u"c"_s);
    // At the top nothing moves.
    rows->MoveUpClick();
    EXPECT_EQ(Names(Owner.Rows()), (QStringList {u"b"_s, u"c"_s, u"a"_s, u"d"_s}));

    // Selects b and a in b c a d. Each goes down one place past its own neighbour, giving c b d a,
    // selected at 1 and 3, with RecNo 4.
    grid->SelectIndexes({0, 2});
    rows->MoveDownClick();
    EXPECT_EQ(Names(Owner.Rows()), (QStringList {u"c"_s, u"b"_s, u"d"_s, u"a"_s}));
    EXPECT_EQ(grid->GetSelectedIndexes(), (TIndexArray {1, 3}));
    EXPECT_EQ(ds->RecNo(), 4);
    // The selection now includes the last row, so nothing moves at all, not even "b" at index 1,
    // which has room below it.
    rows->MoveDownClick();
    EXPECT_EQ(Names(Owner.Rows()), (QStringList {u"c"_s, u"b"_s, u"d"_s, u"a"_s}));

    // Without a selection the current row moves alone.
    grid->ClearSelection();
    // The third row is "d"; it changes places with "b" and the cursor follows it to RecNo 2.
    ds->SetRecNo(3);
    rows->MoveUpClick();
    EXPECT_EQ(Names(Owner.Rows()), (QStringList {u"c"_s, u"d"_s, u"b"_s, u"a"_s}));
    EXPECT_EQ(ds->RecNo(), 2);
}

TEST_F(ObjectListEditorTest, DeleteAsksFirstAndRemovesTheSelectedItems)
{
    Fill(Owner.Rows(), {u"a"_s, u"b"_s, u"c"_s});
    Build();
    TListPropertyHelper* rows = ListHelper(u"Rows"_s);
    ASSERT_NE(rows, nullptr);
    // The cases run on one list and build on each other: No keeps all three rows, Yes leaves only
    // "b", and the last case deletes that current row with an empty selection, which also changes
    // the question to the singular.
    const struct { TIndexArray Select; bool Yes; QString Question; QStringList After; } cases[] = {
        {{0, 2}, false, u"Delete the 2 selected records?"_s, {u"a"_s, u"b"_s, u"c"_s}},
        {{0, 2}, true, u"Delete the 2 selected records?"_s, {u"b"_s}},
        {{}, true, u"Delete record?"_s, {}},
    };
    for (const auto& c : cases) {
        rows->Grid()->SelectIndexes(c.Select);
        QString asked;
        // The empty name accepts any message dialog. The local variable is captured by reference,
        // which works because Press does not return before the dialog has been answered.
        WhenNamedShown<TMessageForm>({}, [&, yes = c.Yes](TMessageForm* f) {
            asked = f->Message()->text();
            f->findChild<TZelButton*>(yes ? u"Yes"_s : u"No"_s)->click();
        });
        EXPECT_TRUE(Press(rows, Qt::Key_Delete));
        EXPECT_EQ(asked, c.Question);
        EXPECT_EQ(Names(Owner.Rows()), c.After);
    }
}

TEST_F(ObjectListEditorTest, CellsWriteTheirItemsAtOnce)
{
    Fill(Owner.Rows(), {u"a"_s, u"b"_s});
    Build();
    TListPropertyHelper* rows = ListHelper(u"Rows"_s);
    ASSERT_NE(rows, nullptr);
    TZelListGrid* grid = rows->Grid();
    TBaseObjectDataSet* ds = rows->ObjectDataSet();
    // Taken from the list and not from the dataset, so the checks below see what was really
    // written to the object.
    auto* first = static_cast<TRowItem*>(Owner.Rows()->Items(0));

    // The columns: a check box, a fixed combo with 20 rows, a read-only text.
    auto column = [&](const QString& name) { return ColumnOf(grid, name); };
    ASSERT_GE(column(u"Enabled"_s), 0);
    EXPECT_EQ(grid->ColumnEditor(column(u"Enabled"_s)).Kind, TGridColumnEditor::ekCheckBox);
    EXPECT_EQ(grid->ColumnEditor(column(u"Kind"_s)).Kind, TGridColumnEditor::ekComboBox);
    EXPECT_TRUE(grid->ColumnEditor(column(u"Kind"_s)).FixedList);
    EXPECT_EQ(grid->ColumnEditor(column(u"Kind"_s)).DropDownRows, 20);
    EXPECT_TRUE(grid->ColumnEditor(column(u"Code"_s)).ReadOnly);
    EXPECT_EQ(grid->ColumnEditor(column(u"Name"_s)).Kind, TGridColumnEditor::ekText);
    EXPECT_EQ(column(u"Note"_s), -1);   // hidden by ColumnVisible
    EXPECT_EQ(grid->DataController()->headerData(column(u"Name"_s), Qt::Horizontal, Qt::DisplayRole).toString(),
              u"Row name"_s);
    const QModelIndex code = grid->DataController()->index(0, column(u"Code"_s));
    EXPECT_FALSE(grid->DataController()->flags(code) & Qt::ItemIsEditable);

    // A check box click reaches the item at once.
    const QModelIndex enabled = grid->DataController()->index(0, column(u"Enabled"_s));
    // Sets the check state through the model, the way a click on the box does.
    ASSERT_TRUE(grid->DataController()->setData(enabled, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(first->Enabled());
    // Back in browse state means the change has been posted and the row is not left open in edit.
    EXPECT_EQ(ds->State(), dsBrowse);

    // A text cell too.
    const QModelIndex name = grid->DataController()->index(1, column(u"Name"_s));
    ASSERT_TRUE(grid->DataController()->setData(name, u"renamed"_s, Qt::EditRole));
    EXPECT_EQ(Names(Owner.Rows()), (QStringList {u"a"_s, u"renamed"_s}));

    // A Boolean made null is true again, and posted.
    ds->First();
    // Set on the object first, so that the true found below can only come from clearing the field.
    first->SetEnabled(false);
    ds->Edit();
    // There is no Post call after this. Clearing the field has to turn the null into true and post
    // the row by itself.
    ds->FieldByName(u"Enabled"_s)->Clear();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_TRUE(first->Enabled());
    EXPECT_FALSE(ds->FieldByName(u"Enabled"_s)->IsNull());
}

TEST_F(ObjectListEditorTest, ACheckBoxWhosePostFailsShowsTheStoredValueAgain)
{
    Fill(Owner.Rows(), {u"a"_s, u"b"_s});
    Build();
    TListPropertyHelper* rows = ListHelper(u"Rows"_s);
    ASSERT_NE(rows, nullptr);
    TZelListGrid* grid = rows->Grid();
    TBaseObjectDataSet* ds = rows->ObjectDataSet();
    auto* first = static_cast<TRowItem*>(Owner.Rows()->Items(0));
    const int enabledColumn = ColumnOf(grid, u"Enabled"_s);
    ASSERT_GE(enabledColumn, 0);

    int refusals = 0;
    // Refuses every post by throwing. The counter proves that the click did try to post, and did
    // so once.
    ds->BeforePost = [&refusals](TDataSet*) {
        ++refusals;
        throw ECustomException(u"refused by the test"_s);
    };
    const QModelIndex enabled = grid->DataController()->index(0, enabledColumn);
    // The click neither raises nor leaves the row in edit, and the item keeps its value.
    EXPECT_NO_THROW(grid->DataController()->setData(enabled, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_FALSE(first->Enabled());
    // The cell has to show the item's stored false again and not the state that was clicked.
    EXPECT_EQ(grid->DataController()->data(enabled, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    // Once posts are allowed again the same click is stored.
    ds->BeforePost = nullptr;
    ASSERT_TRUE(grid->DataController()->setData(enabled, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(first->Enabled());
}

TEST_F(ObjectListEditorTest, TheGridStartsEditingAsTheImmediateEditorSettingSays)
{
    const bool saved = UISettings()->GetImmediateEditor();
    // The setting belongs to the whole program. Restoring it in a destructor also covers the early
    // return of a failed ASSERT.
    struct TRestore
    {
        bool Value;
        ~TRestore() { UISettings()->SetImmediateEditor(Value); }
    } restore {saved};

    Fill(Owner.Rows(), {u"a"_s});
    UISettings()->SetImmediateEditor(true);
    Build();
    TListPropertyHelper* rows = ListHelper(u"Rows"_s);
    ASSERT_NE(rows, nullptr);
    QAbstractItemView* view = rows->Grid()->View();
    EXPECT_TRUE(rows->Grid()->ImmediateEditor());
    EXPECT_TRUE(view->editTriggers() & QAbstractItemView::SelectedClicked);
    EXPECT_TRUE(view->editTriggers() & QAbstractItemView::CurrentChanged);

    // A change of the setting reaches the open editor at once.
    UISettings()->SetImmediateEditor(false);
    // The new setting is expected to have arrived once pending events are processed; the form is
    // not rebuilt.
    QApplication::processEvents();
    EXPECT_FALSE(rows->Grid()->ImmediateEditor());
    EXPECT_FALSE(view->editTriggers() & QAbstractItemView::SelectedClicked);
    EXPECT_TRUE(view->editTriggers() & QAbstractItemView::DoubleClicked);
}

TEST_F(ObjectListEditorTest, APickListColumnAsksItsHandlerWithTheRowsUnpostedValues)
{
    Fill(Owner.Rows(), {u"a"_s, u"b"_s});
    Build();
    TListPropertyHelper* rows = ListHelper(u"Rows"_s);
    ASSERT_NE(rows, nullptr);
    TZelListGrid* grid = rows->Grid();
    TBaseObjectDataSet* ds = rows->ObjectDataSet();
    const int kind = ColumnOf(grid, u"Kind"_s);
    ASSERT_GE(kind, 0);
    const TGridColumnEditor& editor = grid->ColumnEditor(kind);
    ASSERT_TRUE(editor.OnPopup);

    // A free combo box serves in place of the one the grid would open in the cell; the handler's
    // result can then be read without showing an editor.
    QComboBox combo;
    ds->SetRecNo(2);
    // Emptied so that the name found afterwards must come from this call.
    KindSourceName.clear();
    editor.OnPopup(&combo);
    EXPECT_EQ(KindSourceName, u"b"_s);
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(2), u"b-index"_s);

    // While a row is being inserted the handler sees a copy made from it,
    // which is no item of the list.
    ds->Insert();
    editor.OnPopup(&combo);
    EXPECT_EQ(KindSourceName, u"new"_s);
    EXPECT_EQ(combo.itemText(2), u"new-index"_s);
    EXPECT_EQ(Owner.Rows()->Count(), 2);
    ds->Cancel();
    EXPECT_EQ(Names(Owner.Rows()), (QStringList {u"a"_s, u"b"_s}));
}

TEST_F(ObjectListEditorTest, CopyAndPasteBetweenListsOfTheSameDeclaredType)
{
    Fill(Owner.Rows(), {u"a"_s, u"b"_s, u"c"_s});
    // Differs from the "note of c" that Fill gave, so finding it later proves the note was copied
    // and not made afresh.
    static_cast<TRowItem*>(Owner.Rows()->Items(2))->Note()->SetText(u"nested c"_s);
    Build();
    TListPropertyHelper* rows = ListHelper(u"Rows"_s);
    TListPropertyHelper* spare = ListHelper(u"Spare"_s);
    TListPropertyHelper* others = ListHelper(u"Others"_s);
    ASSERT_TRUE(rows && spare && others);

    // Index 7 is Paste: the right declared type is not enough while the clipboard holds no rows.
    EXPECT_FALSE(Enabled(spare)[7]);
    rows->Grid()->SelectIndexes({0, 2});
    rows->CopyClick();
    // Lets the clipboard's change notification through before the editors are asked about it.
    QApplication::processEvents();
    EXPECT_TRUE(ClipboardHasFormat(u"ZEL_LIST_TRowItems"_s));
    // Paste is offered to the same declared type only.
    EXPECT_TRUE(Enabled(spare)[7]);
    EXPECT_TRUE(Enabled(rows)[7]);
    EXPECT_FALSE(Enabled(others)[7]);

    // Into an empty list: its only items, in their order, nested objects
    // included; then again before the current item.
    spare->PasteClick();
    EXPECT_FALSE(spare->Pasting());
    EXPECT_EQ(Names(Owner.Spare()), (QStringList {u"a"_s, u"c"_s}));
    EXPECT_EQ(static_cast<TRowItem*>(Owner.Spare()->Items(1))->Note()->Text(), u"nested c"_s);
    EXPECT_NE(Owner.Spare()->Items(0), Owner.Rows()->Items(0));   // new items, not shared ones
    // The current row is the second one, "c". The pasted a and c go in front of it, giving a, a,
    // c, c, so index 2 below is the pasted "c".
    spare->ObjectDataSet()->SetRecNo(2);
    EXPECT_TRUE(Press(spare, Qt::Key_V, Qt::ControlModifier));
    EXPECT_EQ(Names(Owner.Spare()), (QStringList {u"a"_s, u"a"_s, u"c"_s, u"c"_s}));
    EXPECT_EQ(static_cast<TRowItem*>(Owner.Spare()->Items(2))->Note()->Text(), u"nested c"_s);
    EXPECT_EQ(Names(Owner.Rows()), (QStringList {u"a"_s, u"b"_s, u"c"_s}));

    // Into the other type nothing goes, whatever is asked.
    others->PasteClick();
    EXPECT_TRUE(Owner.Others()->IsEmpty());
    TListPropertyHelper* plain = ListHelper(u"Plain"_s);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(Enabled(plain)[7]);   // no copy and paste there
}

TEST_F(ObjectListEditorTest, AListOnAPageNotShownYetReadsItsRowsWhenItsGridShows)
{
    // Plain sits on the second page, not shown when the view is bound.
    Fill(Owner.Plain(), {u"a"_s, u"b"_s, u"c"_s});
    Build();
    TListPropertyHelper* plain = ListHelper(u"Plain"_s);
    ASSERT_NE(plain, nullptr);
    TBaseObjectDataSet* ds = plain->ObjectDataSet();
    TZelListGrid* grid = plain->Grid();
    EXPECT_TRUE(ListHelper(u"Rows"_s)->ObjectDataSet()->Active());   // shown with the form
    EXPECT_FALSE(ds->Active());
    // Showing the page is what opens the dataset; nothing else happens between the two checks of
    // Active.
    ShowPage(1);
    ASSERT_TRUE(ds->Active());
    EXPECT_EQ(grid->DataController()->rowCount(), 3);
    EXPECT_EQ(Enabled(plain)[2], true);   // Delete follows the rows read

    // Its cells write through as on a page shown from the start.
    const QModelIndex name = grid->DataController()->index(1, ColumnOf(grid, u"Name"_s));
    ASSERT_TRUE(grid->DataController()->setData(name, u"renamed"_s, Qt::EditRole));
    EXPECT_EQ(Names(Owner.Plain()), (QStringList {u"a"_s, u"renamed"_s, u"c"_s}));

    // Bound again while shown it reads at once; while hidden, at its next
    // showing, and the rows are the new source's.
    TListOwner other;
    Fill(other.Plain(), {u"x"_s});
    // The page is visible at this moment, so the single row of the new source is there without
    // another page change.
    Helper->SetSource(&other);
    EXPECT_TRUE(ds->Active());
    EXPECT_EQ(grid->DataController()->rowCount(), 1);
    ShowPage(0);
    // Bound while hidden, the dataset has to close and not keep the rows of the former source.
    // This also takes the view off the local owner before that goes out of scope.
    Helper->SetSource(&Owner);
    EXPECT_FALSE(ds->Active());
    ShowPage(1);
    ASSERT_TRUE(ds->Active());
    EXPECT_EQ(grid->DataController()->rowCount(), 3);
    EXPECT_EQ(grid->DataController()->index(1, ColumnOf(grid, u"Name"_s)).data().toString(), u"renamed"_s);
}

TEST_F(ObjectListEditorTest, AReadOnlyListHasNoButtonsNoPopupAndOnlyShowsItsItems)
{
    Fill(Owner.Fixed(), {u"f"_s});
    // Created here so that the test can look at the context after the dialog has used it.
    Context = std::make_shared<TObjectEditorContext>();
    Build();
    ShowPage(1);
    TListPropertyHelper* fixed = ListHelper(u"Fixed"_s);
    ASSERT_NE(fixed, nullptr);
    EXPECT_TRUE(fixed->ReadOnly());
    EXPECT_TRUE(fixed->Grid()->ReadOnly());
    // Checks the container of the buttons, so all of them are covered at once. The page is shown
    // by now, so not being visible is due to the read-only state.
    EXPECT_FALSE(fixed->AddButton()->parentWidget()->isVisible());
    EXPECT_EQ(fixed->PopupMenu(), nullptr);
    EXPECT_NE(ListHelper(u"Plain"_s)->PopupMenu(), nullptr);
    const QModelIndex cell = fixed->Grid()->DataController()->index(0, 0);
    EXPECT_FALSE(fixed->Grid()->DataController()->flags(cell) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));

    using TClick = void (TListPropertyHelper::*)();
    // Called directly, as there are no buttons to press. No dialog answer is armed because none of
    // the three may open one.
    for (TClick click : {&TListPropertyHelper::AddClick, &TListPropertyHelper::InsertClick,
                         &TListPropertyHelper::PasteClick})
        (fixed->*click)();
    EXPECT_EQ(Names(Owner.Fixed()), QStringList {u"f"_s});

    // Enter still opens the item's dialog, read-only; the view's context
    // is as it was afterwards.
    bool readOnly = false;
    AnswerRowDialog(false, {}, &readOnly);
    EXPECT_TRUE(Press(fixed, Qt::Key_Return));
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(Names(Owner.Fixed()), QStringList {u"f"_s});
    // The read-only state needed for the item's dialog must not stay behind in the context that
    // the rest of the view uses.
    EXPECT_FALSE(Context->GetReadOnly());
}

TEST_F(ObjectListEditorTest, ThePopupShowsTheCommandsWithTheirImagesAndShortcuts)
{
    Fill(Owner.Rows(), {u"alpha"_s, u"beta"_s, u"gamma"_s});
    static_cast<TRowItem*>(Owner.Rows()->Items(1))->SetEnabled(true);
    Build();
    TListPropertyHelper* rows = ListHelper(u"Rows"_s);
    ASSERT_NE(rows, nullptr);
    ASSERT_NE(rows->PopupMenu(), nullptr);
    QStringList captions;
    for (TListClipboardBarButton* item : rows->PopupItems())
        captions << item->Caption();
    EXPECT_EQ(captions, (QStringList {u"Add"_s, u"Insert"_s, u"Delete"_s, u"Modify"_s, u"Move Up"_s, u"Move Down"_s,
                                      u"Copy"_s, u"Paste"_s}));
    const QList<TListClipboardBarButton*>& items = rows->PopupItems();
    EXPECT_FALSE(items[2]->icon().isNull());   // pngDeleteItem
    EXPECT_FALSE(items[6]->icon().isNull());   // pngCopy
    EXPECT_FALSE(items[7]->icon().isNull());   // pngPaste
    EXPECT_TRUE(items[0]->icon().isNull());
    EXPECT_EQ(items[6]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(items[7]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_V));
    // With WidgetShortcut the keys work only while their own widget has the focus, so several list
    // editors on one form can use Ctrl+C and Ctrl+V without ambiguity.
    EXPECT_EQ(items[6]->shortcutContext(), Qt::WidgetShortcut);
    int separators = 0;
    // isSeparator() adds 1 for a separator and 0 for any other action.
    for (QAction* a : rows->PopupMenu()->actions())
        separators += a->isSeparator();
    EXPECT_EQ(separators, 2);

    // Ctrl+C in the grid copies; the popup's enabling follows the buttons.
    rows->ObjectDataSet()->First();
    // Nothing has been selected here, so the key works on the current row. It also puts the format
    // on the clipboard that enables Paste below.
    EXPECT_TRUE(Press(rows, Qt::Key_C, Qt::ControlModifier));
    QApplication::processEvents();
    EXPECT_TRUE(ClipboardHasFormat(u"ZEL_LIST_TRowItems"_s));
    rows->PopupMenuPopup();
    EXPECT_TRUE(items[7]->isEnabled());
    EXPECT_FALSE(items[4]->isEnabled());   // Move Up on the first row

    rows->Grid()->View()->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(rows->IsGridFocused());
    // popup() returns at once, unlike exec(), so the test can go on while the menu is open. The
    // wait below gives it time to be painted.
    rows->PopupMenu()->popup(rows->Grid()->mapToGlobal(QPoint(60, 40)));
    QApplication::processEvents();
    QTest::qWait(50);
    // The form and the open popup in one picture.
    QImage shot = Form->grab().toImage();
    {
        QPainter painter(&shot);
        // The popup is a window of its own and is missing from the form's grab. Its screen
        // position is converted to form coordinates, so it is painted where it appears.
        const QPoint at = Form->mapFromGlobal(rows->PopupMenu()->pos());
        painter.drawPixmap(at, rows->PopupMenu()->grab());
    }
    shot.save(ZelTest::ScreenshotPath(u"ObjectListEditor"_s));
    rows->PopupMenu()->hide();
}

#include "Zel.ObjectEditor.Vcl.ObjectListProp.Generic.Test.moc"
