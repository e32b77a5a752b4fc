/*
 * Builds object editors out of real widgets and works them as a user would. Small property editors
 * and view models are registered up front; a test then makes a form or panel with MakeObjectView,
 * gives the helper its object with SetSource, and finds the controls by a prefix plus the property
 * name, such as edTitle. Edits go into the helper's buffer and reach the source on Apply or OK.
 * The fixture puts fixed measurements in place of the dialog font's, so the expected spacings do
 * not depend on the machine, and takes them back after each test.
 */
#include "Zel.ObjectEditor.Vcl.h"

#include "../Controls/Zel.Controls.Fixtures.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Button.h"
#include "Zel.CheckBox.h"
#include "Zel.ComboBox.h"
#include "Zel.DBGrid.h"
#include "Zel.DataSet.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.Controls.h"
#include "Zel.Edit.h"
#include "Zel.GroupBox.h"
#include "Zel.Labels.h"
#include "Zel.Memo.h"
#include "Zel.ObjectEditor.Fixtures.h"
#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.ObjectEditor.StringProp.h"
#include "Zel.ObjectEditor.Vcl.AutoSize.h"
#include "Zel.PageControl.h"
#include "Zel.Panel.h"
#include "Zel.SpinEdit.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.TreeList.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Vcl.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QTableView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTabBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// --- widget editors of the test ----------------------------------------------------------------

// Binds one control property both ways to the buffer's property.
class TTestBindingHelper : public TPropertyEditorHelper
{
    Q_OBJECT
public:
    // An empty ChangeEvent leaves out the way from the control back to the buffer.
    // TTestSwitchEditor passes one and writes the buffer from its own handler instead.
    TTestBindingHelper(QObject* Owner, QObject* Control, const QString& ControlProperty, const QString& ChangeEvent)
        : TPropertyEditorHelper(Owner), FControl(Control), FControlProperty(ControlProperty), FChangeEvent(ChangeEvent)
    {
    }
    // Clears the source while the object is still a TTestBindingHelper; virtual calls made later,
    // from the base destructor, would no longer reach UnbindSource below.
    ~TTestBindingHelper() override { SetSource(nullptr); }

protected:
    void BindSource() override
    {
        // FControl turns null by itself when the control is destroyed first, so there may be
        // nothing left to bind.
        if (!Source() || !FControl)
            return;
        // This is the way from the buffer to the control. The opposite way is added next, and
        // names the event that sets it off.
        PropertyBinding().Add(Source(), PropertyName(), FControl, FControlProperty);
        if (!FChangeEvent.isEmpty())
            PropertyBinding().Add(FControl, FControlProperty, Source(), PropertyName(), FChangeEvent);
    }
    // Has to name the same pairs as BindSource, with the same condition on FChangeEvent, or a
    // binding would stay behind.
    void UnbindSource() override
    {
        if (!Source() || !FControl)
            return;
        PropertyBinding().Remove(Source(), PropertyName(), FControl, FControlProperty);
        if (!FChangeEvent.isEmpty())
            PropertyBinding().Remove(FControl, FControlProperty, Source(), PropertyName(), FChangeEvent);
    }

private:
    // A QPointer because the control belongs to its panel, not to this helper, and either may go
    // first.
    QPointer<QObject> FControl;
    QString FControlProperty, FChangeEvent;
};

// Makes a control of class C as a child of the panel, under the name by which the tests look it
// up, and gives the helper a rule that centres it. Panel has to be a QWidget, since the cast does
// not check it.
template<class C>
C* AddControl(QObject* Panel, TObjectEditorHelper* Helper, const QString& Name, TAlign Align)
{
    auto* control = new C(static_cast<QWidget*>(Panel));
    control->setObjectName(Name);
    SetControlAlign(control, Align);
    // A plain text edit that fills its panel is left out, as there is no room to centre it in. A
    // one-line edit with alClient and anything with alLeft get the rule.
    if (Align != alClient || !qobject_cast<QPlainTextEdit*>(control))
        Helper->Add(control, &ZelObjectEditorVcl::CenterInHost);
    return control;
}

class TTestTextEditor : public TVclPropertyEditor
{
    Q_OBJECT
public:
    // Goes by the value type and then by the declaration: Title is accepted, while Notes, also a
    // QString, is declared MultiLine=True and left to TTestMemoEditor. A property not declared as
    // a TStringProperty gives a null text and counts as one line.
    static bool HandlesProperty(const QMetaProperty& p, TProperty* Property)
    {
        auto* text = qobject_cast<TStringProperty*>(Property);
        return (p.metaType() == QMetaType::fromType<QString>() || p.metaType() == QMetaType::fromType<TIdentString>()
                || p.metaType() == QMetaType::fromType<TFileName>())
            && !(text && text->MultiLine());
    }
    static void AddPropertyEditor(TClass, const QString& Name, TProperty*, QObject* Panel, TObjectEditorHelper* Helper)
    {
        // Gives edTitle for the property Title.
        auto* edit = AddControl<TZelEdit>(Panel, Helper, u"ed"_s + Name, alClient);
        (new TTestBindingHelper(Helper, edit, u"Text"_s, u"OnChange"_s))->SetPropertyName(Name);
    }
};

class TTestMemoEditor : public TVclPropertyEditor
{
    Q_OBJECT
public:
    // Looks at the declaration alone and not at the value type, so it is the counterpart of the
    // MultiLine test in TTestTextEditor.
    static bool HandlesProperty(const QMetaProperty&, TProperty* Property)
    {
        auto* text = qobject_cast<TStringProperty*>(Property);
        return text && text->MultiLine();
    }
    static void AddPropertyEditor(TClass, const QString& Name, TProperty*, QObject* Panel, TObjectEditorHelper* Helper)
    {
        auto* memo = AddControl<TZelMemo>(Panel, Helper, u"mmo"_s + Name, alClient);
        (new TTestBindingHelper(Helper, memo, u"Text"_s, u"OnChange"_s))->SetPropertyName(Name);
    }
    // Asks for three units of height; the other editors of this test keep the answer of their base
    // class.
    static int GetHeightUnits(TProperty*) { return 3; }
};

class TTestNumberEditor : public TVclPropertyEditor
{
    Q_OBJECT
public:
    // An enumeration property has its own meta type, not int, so Mode is not claimed here and
    // remains for TTestComboEditor.
    static bool HandlesProperty(const QMetaProperty& p, TProperty*) { return p.metaType() == QMetaType::fromType<int>(); }
    static void AddPropertyEditor(TClass, const QString& Name, TProperty*, QObject* Panel, TObjectEditorHelper* Helper)
    {
        auto* spin = AddControl<TZelSpinEdit>(Panel, Helper, u"se"_s + Name, alLeft);
        // Aligned to the left, the spin edit keeps a width of its own, so it has to be given one.
        spin->resize(80, spin->height());
        (new TTestBindingHelper(Helper, spin, u"Value"_s, u"OnChange"_s))->SetPropertyName(Name);
    }
};

class TTestSwitchEditor : public TVclPropertyEditor
{
    Q_OBJECT
public:
    static bool HandlesProperty(const QMetaProperty& p, TProperty*) { return p.metaType() == QMetaType::fromType<bool>(); }
    static void AddPropertyEditor(TClass, const QString& Name, TProperty* Property, QObject* Panel,
                                  TObjectEditorHelper* Helper)
    {
        auto* box = AddControl<TZelCheckBox>(Panel, Helper, u"cb"_s + Name, alClient);
        // The caption comes from the declaration, as "Use these options" does for Enabled, and is
        // separate from the label.
        box->setText(Property->GetValue(u"Caption"_s));
        (new TTestBindingHelper(Helper, box, u"Checked"_s, QString()))->SetPropertyName(Name);
        // The way back to the buffer, in place of a change event. With the box as context object
        // the connection ends when the box does, and the check covers a toggle while the helper
        // has no buffer.
        QObject::connect(box, &QCheckBox::toggled, box, [Helper, Name](bool on) {
            if (Helper->Buffer())
                Helper->Buffer()->setProperty(Name.toLatin1().constData(), on);
        });
    }
    static bool RequiresSeparators() { return true; }
};

class TTestComboEditor : public TVclPropertyEditor
{
    Q_OBJECT
public:
    static bool HandlesProperty(const QMetaProperty&, TProperty* Property)
    {
        // A property qualifies by being declared as a pick list, whatever its value type is.
        return qobject_cast<TPickListProperty*>(Property) != nullptr;
    }
    static void AddPropertyEditor(TClass, const QString& Name, TProperty* Property, QObject* Panel,
                                  TObjectEditorHelper* Helper)
    {
        // The cast is unchecked and relies on HandlesProperty having accepted the property.
        auto* list = static_cast<TPickListProperty*>(Property);
        auto* combo = AddControl<TZelComboBox>(Panel, Helper, u"cmb"_s + Name, alClient);
        // The entries go in before the binding is made, because an index can be selected only once
        // its entry exists. The binding passes ItemIndex as the value, so entry 2 has to stand for
        // enumeration value 2.
        for (qsizetype i = 0; i < list->Items()->Count(); ++i)
            combo->addItem(list->GetDisplayValue(i));
        (new TTestBindingHelper(Helper, combo, u"ItemIndex"_s, u"OnChange"_s))->SetPropertyName(Name);
    }
};

// Claims the same as the text editor but is no widget editor.
class TTestHeadlessEditor : public TPropertyEditor
{
    Q_OBJECT
public:
    // Accepts no property, so the editor comes into play only where a declaration names it through
    // SetEditorClass.
    static bool HandlesProperty(const QMetaProperty&, TProperty*) { return false; }
    static void AddPropertyEditor(TClass, const QString&, TProperty*, QObject*, TObjectEditorHelper*) {}
};

// --- the declarations of the test --------------------------------------------------------------

class TTwoPageViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    // The first argument is the name of a property of TEditedOptions, the second says where and
    // how it appears. The pages stand in the order in which they are first named, General at 0 and
    // Appearance at 1, and the tests rely on these indexes. Folder and Styles are not declared
    // here.
    Q_INVOKABLE TTwoPageViewModel()
    {
        SetTitle(u"Edited options"_s);
        SetShowResetButton(true);
        Add<TStringProperty>(u"Title"_s, u"Page=General,Group=Names,Label=Title,Hint=What the options are called"_s);
        Add<TStringProperty>(u"TableName"_s, u"Page=General,Group=Names,Label=Table name"_s);
        Add<TProperty>(u"Enabled"_s, u"Page=General,Group=Switches,Label=Enabled,Caption=Use these options"_s);
        Add<TProperty>(u"Count"_s, u"Page=General,Group=Switches,Label=Count"_s);
        auto* mode = Add<TPickListProperty>(u"Mode"_s, u"Page=Appearance,Label=Colour mode"_s);
        // The entries follow the values of TColorMode, Light 0, Dark 1 and System 2, because the
        // combo box editor binds the index itself.
        mode->Items()->SetLines({u"Light"_s, u"Dark"_s, u"System"_s});
        Add<TStringProperty>(u"LogFile"_s, u"Page=Appearance,Label=Log file"_s);
        Add<TStringProperty>(u"Notes"_s, u"Page=Appearance,Group=Notes,Label=Notes,MultiLine=True,AlignToClient=True"_s);
    }
    // Names the class whose objects these declarations describe.
    static TClass SourceClassType() { return &TEditedOptions::staticMetaObject; }
};

class TOnePageViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    // No declaration names a page, which makes this a one-page view. Title and Count come from the
    // base class of the edited object and Extra from the derived class itself.
    Q_INVOKABLE TOnePageViewModel()
    {
        SetTitle(u"One page"_s);
        SetShowApplyButton(false);
        Add<TStringProperty>(u"Title"_s, u"Group=Names,Label=Title"_s);
        Add<TStringProperty>(u"Extra"_s, u"Group=Names,Label=Extra text"_s);
        Add<TProperty>(u"Count"_s, u"Label=Count"_s);
    }
    static TClass SourceClassType() { return &TDerivedOptions::staticMetaObject; }
};

namespace {

// Registers the editors and view models at the given place in the start-up order. No property
// declared in this test is claimed by two of these editors, so their order among themselves does
// not decide anything.
const TUnitRegistration editors("Zel.ObjectEditor.Vcl.Test", uoRegistrations + 60, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TTestTextEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TTestMemoEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TTestNumberEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TTestSwitchEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TTestComboEditor>());
    RegisterObjectViewModelClass<TTwoPageViewModel>();
    RegisterObjectViewModelClass<TOnePageViewModel>();
});

class TTitleNeededContext : public TObjectEditorContext
{
public:
    // Rows is the number of text rows to keep free for messages; 0 asks for none.
    explicit TTitleNeededContext(int Rows) : FRows(Rows) {}
    void Validate(QObject* Source, QStringList& Errors) override
    {
        // The list is emptied first, so messages of an earlier check do not pile up. Both rules
        // are then tested, and both messages can appear together.
        Errors.clear();
        if (static_cast<TEditedOptions*>(Source)->Title().isEmpty())
            Errors.append(u"A title is needed."_s);
        // A count of 100 still passes, 101 does not.
        if (static_cast<TEditedOptions*>(Source)->Count() > 100)
            Errors.append(u"At most 100 items."_s);
    }
    int GetValidatorRows() override { return FRows; }

private:
    int FRows;
};

// Searches all levels below Root and gives null when no child has both the name and the type.
template<class T>
T* Find(QWidget* Root, const QString& Name)
{
    return Root->findChild<T*>(Name);
}

// The left edge of a control in its window.
int WindowX(const QWidget* w)
{
    return w->mapTo(w->window(), QPoint(0, 0)).x();
}

} // namespace

class VclObjectEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetUxGuideMeasurer([](const QFont&, int& e, int& h) { e = 26 * 13; h = 16; });   // H 7, V 16
        // The guide takes up the new measurer at this call, so it follows directly on
        // SetUxGuideMeasurer, here and in TearDown.
        UxGuide()->CheckModified();
        Source.SetTitle(u"Sales"_s);
        Source.SetTableName(u"orders"_s);
        Source.SetCount(12);
        Source.SetNotes(u"Kept for the quarterly report."_s);
    }
    void TearDown() override
    {
        // The form goes before the metrics change back, or its sizing rules would run once more
        // for nothing.
        Form.reset();
        SetUxGuideMeasurer(nullptr);
        UxGuide()->CheckModified();
    }
    // A dialog form as EditObject makes it, built for Source and shown.
    TVclHelper* Build(TClass cls, const IObjectEditorContextPtr& context = nullptr)
    {
        // The new form is made first and then replaces the one of an earlier Build, which is
        // freed. The name, TEditedOptions_Editor for example, is the one EditObject uses as well.
        // Giving the helper its source and calling Show are left to the test.
        Form.reset(static_cast<TViewForm*>(ObjectEditor()->CreateFormContainer(ClassName(cls) + u"_Editor"_s)));
        TObjectEditorHelper* helper = nullptr;
        ObjectEditor()->MakeObjectView(cls, Form.get(), context, helper);
        // Relies on the installed host being the widget one, which TheUnitInstallsItsHost checks.
        auto* vcl = static_cast<TVclHelper*>(helper);
        return vcl;
    }
    void Show()
    {
        Form->show();
        // Showing and laying out is partly done by queued events, so they are worked off before a
        // test looks at positions or visibility.
        QApplication::processEvents();
    }
    QString Shot(const QString& name)
    {
        const QString path = ZelTest::ScreenshotPath(name);
        Form->grab().save(path);
        return path;
    }

    // The members are destroyed from the last to the first: the form goes before the source it
    // edits, and the main form scope ends last.
    ZelTest::TMainFormScope MainForm;
    TEditedOptions Source;
    std::unique_ptr<TViewForm> Form;
};

TEST_F(VclObjectEditorTest, TheUnitInstallsItsHost)
{
    // A dynamic_cast of the wrong host gives null, so this tests the type and not merely that some
    // host exists.
    EXPECT_NE(dynamic_cast<const TVclObjectEditor*>(ObjectEditor()), nullptr);
}

TEST_F(VclObjectEditorTest, TwoPagesGetAListBesideTabsThatFollowEachOther)
{
    // Two message rows are reserved, and the empty title set below gives them something to show.
    TVclHelper* helper = Build(&TEditedOptions::staticMetaObject, std::make_shared<TTitleNeededContext>(2));
    helper->SetSource(&Source);
    Source.SetTitle(QString());
    static_cast<TEditedOptions*>(helper->Buffer())->SetTitle(QString());   // a message to show
    Show();
    Shot(u"ObjectEditor"_s);

    TZelTreeList* list = helper->TreeList();
    TZelPageControl* pages = helper->PageControl();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), u"Appearance"_s);
    EXPECT_TRUE(pages->tabBar()->isVisible());
    EXPECT_EQ(pages->count(), 2);
    // the list starts one and a half command buttons wide
    EXPECT_EQ(list->parentWidget()->width(), UxGuide()->GetCommandButtonWidth() * 3 / 2);

    // First the list leads and the tabs follow, then the other way round. TabIndex has to agree in
    // both directions.
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_EQ(helper->TabIndex(), 1);
    pages->setCurrentIndex(0);
    EXPECT_EQ(list->ItemIndex(), 0);
    EXPECT_EQ(helper->TabIndex(), 0);
}

TEST_F(VclObjectEditorTest, OnePageShowsNeitherListNorTabs)
{
    TDerivedOptions source;
    source.SetTitle(u"Single"_s);
    source.SetExtra(u"More text"_s);
    TVclHelper* helper = Build(&TDerivedOptions::staticMetaObject);
    helper->SetSource(&source);
    Show();
    Shot(u"ObjectEditorOnePage"_s);
    EXPECT_EQ(helper->TreeList(), nullptr);
    // Looks in the form as well, so a list that was made but not reported by the helper would be
    // found.
    EXPECT_EQ(Form->findChild<TZelTreeList*>(), nullptr);
    // The page control is there even for one page; just its tab bar is hidden.
    EXPECT_FALSE(helper->PageControl()->tabBar()->isVisible());
    // The view model switched the button off, and so it is not made at all, rather than hidden.
    EXPECT_EQ(helper->ApplyButton(), nullptr);
    EXPECT_EQ(Find<TZelEdit>(Form.get(), u"edExtra"_s)->text(), u"More text"_s);
}

TEST_F(VclObjectEditorTest, ButtonsStandInTheirOrderWithOkTheDefault)
{
    TVclHelper* helper = Build(&TEditedOptions::staticMetaObject);
    helper->SetSource(&Source);
    Show();
    TZelButton* ok = helper->OkButton();
    TZelButton* apply = helper->ApplyButton();
    TZelButton* cancel = helper->CancelButton();
    TZelButton* reset = helper->ResetButton();
    // The comparisons below use all four pointers, so a missing button ends the test here.
    ASSERT_TRUE(ok && apply && cancel && reset);
    EXPECT_EQ(ok->text(), u"OK"_s);
    EXPECT_EQ(apply->text(), u"Apply"_s);
    EXPECT_EQ(cancel->text(), u"Cancel"_s);
    EXPECT_EQ(reset->text(), u"Reset"_s);
    EXPECT_LT(WindowX(reset), WindowX(ok));
    EXPECT_LT(WindowX(ok), WindowX(apply));
    EXPECT_LT(WindowX(apply), WindowX(cancel));
    // WindowX gives the left edge, so the width is added to reach the right edge of Cancel. What
    // remains to the form's edge is the dialog margin, and Reset keeps the same margin on the
    // left.
    const int rightGap = Form->width() - (WindowX(cancel) + cancel->width());
    EXPECT_EQ(rightGap, UxGuide()->GetSpacingDialogBoxMarginHorz());
    EXPECT_EQ(WindowX(reset), UxGuide()->GetSpacingDialogBoxMarginHorz());
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(apply->isDefault());
}

TEST_F(VclObjectEditorTest, ButtonStatesFollowChangesAndValidity)
{
    // The test keeps its own pointer to the context, because it changes the acceptance of equal
    // values halfway through.
    auto context = std::make_shared<TTitleNeededContext>(0);
    TVclHelper* helper = Build(&TEditedOptions::staticMetaObject, context);
    helper->SetSource(&Source);
    Show();
    struct TState { bool ok, apply, cancel; };
    // Reads the three states afresh at each call, as they change after every edit.
    auto state = [&] {
        return TState {helper->OkButton()->isEnabled(), helper->ApplyButton()->isEnabled(),
                       helper->CancelButton()->isEnabled()};
    };
    auto* title = Find<TZelEdit>(Form.get(), u"edTitle"_s);
    ASSERT_NE(title, nullptr);
    TState s = state();
    EXPECT_TRUE(!s.ok && !s.apply && s.cancel) << "unchanged: only Cancel (a dialog)";
    // The text goes through the binding into the buffer at once, so the buttons have changed by
    // the next line.
    title->setText(u"Renamed"_s);
    s = state();
    EXPECT_TRUE(s.ok && s.apply && s.cancel);
    title->setText(QString());
    s = state();
    EXPECT_TRUE(!s.ok && !s.apply) << "a problem holds OK and Apply back";
    context->SetAcceptSameValue(true);
    // This is the title the source still has. OK may now close with an equal value, while Apply
    // goes on waiting for a real difference.
    title->setText(u"Sales"_s);
    s = state();
    EXPECT_TRUE(s.ok && !s.apply) << "the same value is accepted";
    // Nothing typed so far has reached the source, since the edits stay in the buffer until Apply.
    EXPECT_EQ(Source.Title(), u"Sales"_s);
    title->setText(u"Applied"_s);
    helper->ApplyButton()->click();
    EXPECT_EQ(Source.Title(), u"Applied"_s);
    // Buffer and source are equal again after applying, so there is nothing left to apply.
    EXPECT_FALSE(helper->ApplyButton()->isEnabled());
}

TEST_F(VclObjectEditorTest, InAnEmbeddedViewCancelWaitsForAChange)
{
    // A panel takes the place of the form, so Cancel has no dialog to close. It takes back the
    // edits instead and is disabled while there are none.
    TZelPanel panel;
    TObjectEditorHelper* base = nullptr;
    ObjectEditor()->MakeObjectView(&TEditedOptions::staticMetaObject, &panel, nullptr, base);
    auto* helper = static_cast<TVclHelper*>(base);
    helper->SetSource(&Source);
    EXPECT_FALSE(helper->CancelButton()->isEnabled());
    Find<TZelEdit>(&panel, u"edTitle"_s)->setText(u"Changed"_s);
    EXPECT_TRUE(helper->CancelButton()->isEnabled());
    helper->CancelButton()->click();
    // The text comes back from the source, which the edit never touched.
    EXPECT_EQ(Find<TZelEdit>(&panel, u"edTitle"_s)->text(), u"Sales"_s);
    EXPECT_FALSE(helper->CancelButton()->isEnabled());
    EXPECT_EQ(helper->Form(), nullptr);
}

TEST_F(VclObjectEditorTest, ValidatorRowsAreReservedAndTheMemoShowsOnlyAMessage)
{
    const int tbh = UxGuide()->GetTextBoxHeight();
    int heightWithout = 0;
    {
        // This form has no context and so no message rows; its height is the base for the
        // comparison. The second Build below replaces it.
        Build(&TEditedOptions::staticMetaObject)->SetSource(&Source);
        heightWithout = Form->height();
    }
    TVclHelper* helper = Build(&TEditedOptions::staticMetaObject, std::make_shared<TTitleNeededContext>(3));
    helper->SetSource(&Source);
    Show();
    auto* memo = Find<TZelMemo>(Form.get(), u"mmoValidator"_s);
    ASSERT_NE(memo, nullptr);
    // the rows count before any message shows
    EXPECT_GE(Form->height() - heightWithout, 3 * tbh);
    // With three rows the memo is three text boxes high, even while it is hidden.
    EXPECT_EQ(memo->height(), 3 * tbh);
    EXPECT_FALSE(memo->isVisible());
    // The binding carries the empty title to the buffer, and the check of the context then fills
    // the memo.
    Find<TZelEdit>(Form.get(), u"edTitle"_s)->setText(QString());
    EXPECT_TRUE(memo->isVisible());
    EXPECT_EQ(memo->toPlainText(), u"A title is needed."_s);
    Find<TZelEdit>(Form.get(), u"edTitle"_s)->setText(u"Back"_s);
    EXPECT_FALSE(memo->isVisible());
}

TEST_F(VclObjectEditorTest, LabelsOfOnePageShareOneWidthAcrossGroups)
{
    TVclHelper* helper = Build(&TEditedOptions::staticMetaObject);
    helper->SetSource(&Source);
    Show();
    auto* title = Find<TZelLabel>(Form.get(), u"lblTitle"_s);
    auto* count = Find<TZelLabel>(Form.get(), u"lblCount"_s);
    auto* mode = Find<TZelLabel>(Form.get(), u"lblMode"_s);
    ASSERT_TRUE(title && count && mode);
    const QFontMetrics fm(title->font());
    // "Table name" is the widest caption on the General page, and 4 pixels are added to its
    // advance.
    EXPECT_EQ(title->width(), fm.horizontalAdvance(u"Table name"_s) + 4);
    // Count stands in another group of that page and still takes the width of "Table name".
    EXPECT_EQ(count->width(), title->width());
    // The Appearance page is measured on its own, where "Colour mode" is the widest caption.
    EXPECT_EQ(mode->width(), fm.horizontalAdvance(u"Colour mode"_s) + 4);
    // the label sits at the left edge of its panel, the editor beside it
    auto* edit = Find<TZelEdit>(Form.get(), u"edTitle"_s);
    EXPECT_EQ(title->x(), 0);
    EXPECT_GE(edit->x(), title->width());
}

TEST_F(VclObjectEditorTest, HintsReachThePanelAndItsControls)
{
    Build(&TEditedOptions::staticMetaObject)->SetSource(&Source);
    auto* panel = Find<QWidget>(Form.get(), u"pnlTitle"_s);
    ASSERT_NE(panel, nullptr);
    // The panel and the editor inside it are both asked, because the mouse may rest on either of
    // them.
    for (QWidget* w : {panel, static_cast<QWidget*>(Find<TZelEdit>(Form.get(), u"edTitle"_s))}) {
        SCOPED_TRACE(w->objectName().toStdString());
        ASSERT_NE(FindHintParts(w), nullptr);
        EXPECT_EQ(FindHintParts(w)->Description, u"What the options are called"_s);
        // The declaration gives just a description, so the name part of the hint stays empty.
        EXPECT_TRUE(FindHintParts(w)->HintName.isEmpty());
    }
}

TEST_F(VclObjectEditorTest, AnEditorThatIsNoWidgetEditorIsAProgrammingError)
{
    struct TBadContext : TObjectEditorContext
    {
        std::unique_ptr<TObjectViewModel> CreateViewModel(TClass) override
        {
            auto vm = std::make_unique<TObjectViewModel>();
            // Naming the editor class directly passes over HandlesProperty, which would refuse,
            // and so the wrong kind of editor reaches the host.
            vm->Add<TStringProperty>(u"Title"_s, QString())->SetEditorClass(PropertyEditorClass<TTestHeadlessEditor>());
            return vm;
        }
    };
    // Written as try and catch because the message is compared too; EXPECT_THROW would test the
    // type alone.
    try {
        Build(&TEditedOptions::staticMetaObject, std::make_shared<TBadContext>());
        FAIL() << "built with an editor of no widget kind";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), u"TTestHeadlessEditor is not derived from TVclPropertyEditor (Zel.ObjectEditor.Vcl)"_s);
    }
    // Containers have to be widgets, and a plain QObject is refused in the same way.
    QObject notAWidget;
    EXPECT_THROW(ObjectEditor()->ClearContainer(&notAWidget), EAssertionFailed);
    EXPECT_THROW(ObjectEditor()->ShowFormContainer(&notAWidget), EAssertionFailed);
}

// --- the dialog --------------------------------------------------------------------------------

TEST_F(VclObjectEditorTest, EditObjectAppliesOnOkAndLeavesTheSourceOnEsc)
{
    const struct { const char* how; std::function<void(TViewForm*)> act; bool result; QString title; } cases[] = {
        {"OK", [](TViewForm* f) { Find<TZelButton>(f, u"btnOK"_s)->click(); }, true, u"Edited"_s},
        {"Esc",
         [](TViewForm* f) {
             // Shortcuts of a window work while it is active, so the form is activated before the
             // key is sent.
             QApplication::setActiveWindow(f);
             QTest::keyClick(Find<TZelEdit>(f, u"edTitle"_s), Qt::Key_Escape);
         },
         false, u"Sales"_s},
        {"Cancel", [](TViewForm* f) { Find<TZelButton>(f, u"btnCancel"_s)->click(); }, false, u"Sales"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The OK case leaves "Edited" behind, so the title is set back before each round.
        Source.SetTitle(u"Sales"_s);
        QPointer<TViewForm> seen;
        QString formName;
        // Has to be in place before EditObject, which returns only when the dialog is closed. The
        // captured locals are still alive then, as the call is made in the same round.
        ZelTest::WhenShown<TViewForm>([&](TViewForm* f) {
            seen = f;
            // Copied now, because the form no longer exists when the name is compared.
            formName = f->objectName();
            auto* title = Find<TZelEdit>(f, u"edTitle"_s);
            title->setFocus();
            title->setText(u"Edited"_s);
            c.act(f);
        });
        EXPECT_EQ(ObjectEditor()->EditObject(&Source, nullptr), c.result);
        EXPECT_EQ(Source.Title(), c.title);
        EXPECT_EQ(formName, u"TEditedOptions_Editor"_s);
        // The QPointer becomes null when the form is deleted, so this shows that EditObject freed
        // it.
        EXPECT_TRUE(seen.isNull()) << "the dialog was not freed";
    }
}

TEST_F(VclObjectEditorTest, EscWithAComboListOpenClosesOnlyTheList)
{
    TVclHelper* helper = Build(&TEditedOptions::staticMetaObject);
    helper->SetSource(&Source);
    Show();
    // The combo box is on the second page, which has to be open before its list can drop down.
    helper->PageControl()->setCurrentIndex(1);
    auto* combo = Find<TZelComboBox>(Form.get(), u"cmbMode"_s);
    ASSERT_NE(combo, nullptr);
    combo->showPopup();
    ASSERT_TRUE(combo->IsDroppedDown());
    helper->CancelAction()->trigger();
    // The list closes through events, so the test waits for it rather than looking straight away.
    EXPECT_TRUE(PumpFor([&] { return !combo->IsDroppedDown(); }));
    EXPECT_EQ(Form->ModalResult(), 0);
    // With the list closed, the same action now cancels the dialog.
    helper->CancelAction()->trigger();
    EXPECT_EQ(Form->ModalResult(), int(mrCancel));
}

TEST_F(VclObjectEditorTest, EscInAnEditedGridCellCancelsOnlyTheCell)
{
    // Declared before the driver and the database, so the directory is removed after both are
    // gone.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TSQLite3Driver driver;
    TDLSQLiteDatabase db;
    ZelTest::CreateTestDatabase(driver, db, dir.path() + u"/grid.db"_s);
    db.Execute(u"create table t(name text)"_s);
    db.Execute(u"insert into t values('first')"_s);
    TDLQuery query;
    query.SetDatabase(&db);
    // With rowid as the first column, name is column 1, the one edited and read below.
    query.SetSQLText(u"select rowid, name from t"_s);
    query.Open();
    TDataSource source;
    source.SetDataSet(&query);

    TVclHelper* helper = Build(&TEditedOptions::staticMetaObject);
    helper->SetSource(&Source);
    // a grid on the first page, as a list editor puts it there
    auto* grid = new TZelDBGrid(static_cast<QWidget*>(helper->GetContainer(u"General"_s)));
    grid->resize(300, 120);
    grid->SetDataSource(&source);
    Form->show();
    // The cell editor is found through the focus, and a window has to be active for its widgets to
    // get it.
    QApplication::setActiveWindow(Form.get());
    QApplication::processEvents();
    QTableView* view = grid->View();
    view->setFocus();
    view->setCurrentIndex(grid->DataController()->index(0, 1));
    view->edit(view->currentIndex());
    QApplication::processEvents();
    // An open cell editor holds the focus. If the view itself still has it, no editor was opened
    // and the test stops.
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && editor != view) << "no cell editor opened";
    // Leaves an unsaved change in the cell, so cancelling has something to drop.
    QTest::keyClicks(editor, u"x"_s);

    // The first cancel is used up by the cell: its editor closes, the old text stays and the
    // dialog remains open.
    helper->CancelAction()->trigger();
    QApplication::processEvents();
    EXPECT_NE(QApplication::focusWidget(), editor) << "the cell editor is still open";
    EXPECT_EQ(Form->ModalResult(), 0) << "Esc cancelled the dialog instead of the cell";
    EXPECT_EQ(grid->DataController()->index(0, 1).data().toString(), u"first"_s);
}

TEST_F(VclObjectEditorTest, TheFirstEditorTakesTheFocusAlsoAfterAPageChange)
{
    TVclHelper* helper = Build(&TEditedOptions::staticMetaObject);
    helper->SetSource(&Source);
    Form->show();
    QApplication::setActiveWindow(Form.get());
    // Activation comes from the window system some time after the call, and the focus cannot be
    // judged before it.
    ASSERT_TRUE(PumpFor([&] { return Form->isActiveWindow(); }));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), Find<TZelEdit>(Form.get(), u"edTitle"_s));
    helper->PageControl()->setCurrentIndex(1);
    // Works off queued events first, so that the focus has settled on the first editor of the new
    // page.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), Find<TZelComboBox>(Form.get(), u"cmbMode"_s));
}

// --- sizes ----------------------------------------------------------------------------------------

TEST_F(VclObjectEditorTest, TheDialogFitsItsContentAndTheMinimumIgnoresTheTabs)
{
    TVclHelper* helper = Build(&TEditedOptions::staticMetaObject);
    helper->SetSource(&Source);
    const QSize minimum = Form->GetMinimumClientSize();
    // The second argument tells whether the tabs count. The opening width includes them, the
    // minimum width does not.
    EXPECT_EQ(Form->width(), RequiredWidth(Form.get(), true));
    EXPECT_EQ(minimum.width(), RequiredWidth(Form.get(), false));
    EXPECT_EQ(minimum.height(), Form->height());
    // a stretching text editor asks for 50 horizontal base units
    auto* edit = Find<TZelEdit>(Form.get(), u"edTitle"_s);
    // With the 7 pixels per horizontal unit set in SetUp this is 350.
    EXPECT_EQ(RequiredWidth(edit, false), 50 * UxGuide()->GetHorzBaseUnits());
    // the hidden page's memo still counts: five vertical base units at least
    auto* memo = Find<TZelMemo>(Form.get(), u"mmoNotes"_s);
    EXPECT_TRUE(memo->isHidden() || !memo->isVisibleTo(Form.get()));
    // With 16 pixels per vertical unit this is 80. A page that has not been opened counts too, so
    // the dialog need not grow when it is.
    EXPECT_EQ(RequiredHeight(memo), 5 * UxGuide()->GetVertBaseUnits());
    EXPECT_GE(RequiredHeight(Form.get()), RequiredHeight(memo));
}

class TManyTabsViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    // Makes nine pages, "A rather long page name 0" to 8, each holding nothing but the narrow
    // Count editor, so the tabs are far wider than the content. The list is switched off.
    Q_INVOKABLE TManyTabsViewModel()
    {
        SetShowList(false);
        for (int i = 0; i < 9; ++i)
            Add<TProperty>(u"Count"_s, u"Page=A rather long page name %1,Label=Count"_s.arg(i));
    }
    static TClass SourceClassType() { return &TRatedOptions::staticMetaObject; }
};

TEST_F(VclObjectEditorTest, TabsWiderThanTheContentWidenTheDialogButNotItsMinimum)
{
    struct TTabsContext : TObjectEditorContext
    {
        std::unique_ptr<TObjectViewModel> CreateViewModel(TClass) override
        {
            // Handed out directly, so the view model needs no registration and is used here for a
            // TEditedOptions, whose Count the pages show.
            return std::make_unique<TManyTabsViewModel>();
        }
    };
    TVclHelper* helper = Build(&TEditedOptions::staticMetaObject, std::make_shared<TTabsContext>());
    helper->SetSource(&Source);
    QTabBar* bar = helper->PageControl()->tabBar();
    // Adds up the tabs as laid out; the dialog has to be wider than the sum to show them without
    // scrolling.
    int tabs = 0;
    for (int i = 0; i < bar->count(); ++i)
        tabs += bar->tabRect(i).width();
    EXPECT_GT(Form->width(), tabs);
    // The user may still make the dialog narrower than its tabs.
    EXPECT_LT(Form->GetMinimumClientSize().width(), tabs);
}

TEST_F(VclObjectEditorTest, ASavedPlacementWinsAndTheMinimumStays)
{
    QRect saved;
    QSize minimum;
    {
        TVclHelper* helper = Build(&TEditedOptions::staticMetaObject);
        helper->SetSource(&Source);
        Show();
        minimum = Form->GetMinimumClientSize();
        // Larger than the content asks for, so the saved size cannot be mistaken for the one the
        // layout would work out.
        Form->resize(Form->width() + 120, Form->height() + 80);
        QApplication::processEvents();
        saved = Form->geometry();
        Form->SavePlacement();
    }
    // A new form under the same name, which finds the placement just saved.
    TVclHelper* helper = Build(&TEditedOptions::staticMetaObject);
    helper->SetSource(&Source);
    // Already true before the form is shown, so the saved size is in force once the source is set.
    ASSERT_TRUE(Form->PlacementApplied());
    EXPECT_EQ(Form->size(), saved.size());
    // The minimum again comes from the content and is not taken from the saved size.
    EXPECT_EQ(Form->GetMinimumClientSize(), minimum);
}

// The measured captions are what the font's metrics give, the first time and
// from then on, for fonts that differ in any way the metrics see (a font for
// a device of another resolution compares equal to the screen's).
TEST(TextAdvance, IsWhatTheFontMetricsGiveForEveryFontAndTextAgainAndAgain)
{
    // Each further font is a copy of this one with a single difference, so a failure points to the
    // property that was overlooked.
    const QFont base = QApplication::font();
    QFont bold = base;
    bold.setBold(true);
    QFont larger = base;
    larger.setPointSizeF(base.pointSizeF() * 2);
    QFont spaced = base;
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    QFont italic = base;
    italic.setItalic(true);
    QImage printer(8, 8, QImage::Format_RGB32);
    printer.setDotsPerMeterX(7559);   // 192 dpi
    printer.setDotsPerMeterY(7559);
    // The font takes the resolution of the image, while family and size stay those of the base
    // font.
    const QFont onPrinter(base, &printer);
    // On a screen that itself has this resolution the case would prove nothing, so the test stops
    // there.
    ASSERT_NE(QFontMetrics(onPrinter).fontDpi(), QFontMetrics(base).fontDpi());
    const std::vector<std::pair<const char*, QFont>> fonts {
        {"base", base}, {"bold", bold}, {"larger", larger}, {"spaced", spaced}, {"italic", italic},
        {"printer", onPrinter}};
    // Includes an empty text, blanks alone, letter pairs that may be kerned, possible ligatures
    // and umlauts.
    const QStringList texts {u""_s,        u"Table name"_s,           u"AVATAR To Yo"_s, u"fi ffl"_s,
                             u"ÄÖÜ äöü ß"_s, u"Größe in Zeichen"_s, u"   "_s,           u"Colour mode"_s};
    // All fonts go through all texts before the second round starts. An answer kept for one font
    // and given to another would show at once, and one kept wrongly for its own font in the second
    // round.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& [name, font] : fonts)
            for (const QString& text : texts)
                EXPECT_EQ(TextAdvance(font, text), QFontMetrics(font).horizontalAdvance(text))
                    << name << " '" << text.toStdString() << "' pass " << pass;
    // the same text in fonts that measure it differently keeps both
    EXPECT_NE(TextAdvance(larger, u"Table name"_s), TextAdvance(base, u"Table name"_s));
    EXPECT_NE(TextAdvance(onPrinter, u"Table name"_s), TextAdvance(base, u"Table name"_s));
}

TEST_F(VclObjectEditorTest, AMetricsChangeRunsEveryRuleAgain)
{
    TVclHelper* helper = Build(&TEditedOptions::staticMetaObject);
    helper->SetSource(&Source);
    auto* panel = Find<QWidget>(Form.get(), u"pnlTitle"_s);
    auto* label = Find<TZelLabel>(Form.get(), u"lblTitle"_s);
    auto* buttons = Find<QWidget>(Form.get(), u"pnlButtons"_s);
    const int tbh = UxGuide()->GetTextBoxHeight();
    EXPECT_EQ(panel->height(), tbh + UxGuide()->GetSpacingRelatedControlsVert());
    // Kept to show later that the label did not take part in the change.
    const int labelWidth = label->width();

    SetUxGuideMeasurer([](const QFont&, int& e, int& h) { e = 26 * 26; h = 32; });   // twice the font
    UxGuide()->CheckModified();
    // Fetched after the change, while tbh still holds the old height as a plain number.
    const auto ux = UxGuide();
    // Without a real difference the checks below would pass even if no rule had run again.
    ASSERT_GT(ux->GetTextBoxHeight(), tbh);
    EXPECT_EQ(panel->height(), ux->GetTextBoxHeight() + ux->GetSpacingRelatedControlsVert());
    EXPECT_EQ(buttons->height(), ux->GetCommandButtonHeight() + 3 * ux->GetSpacingSmallestSpaceBetweenControlsVert());
    EXPECT_EQ(ControlMargins(label).right(), ux->GetSpacingBetweenButtonsHorz());
    // The label is measured in its own font, and the measurer replaced here concerns the guide
    // alone.
    EXPECT_EQ(label->width(), labelWidth) << "the label's font did not change, nor its width";
}

// The two-page declarations; with Deferred, a page's editors are bound at
// its first showing.
class TTwoPageContext : public TObjectEditorContext
{
public:
    // Equal values are accepted so that Ok also goes through in the cases that end without a
    // change.
    explicit TTwoPageContext(bool Deferred) : FDeferred(Deferred) { SetAcceptSameValue(true); }
    std::unique_ptr<TObjectViewModel> CreateViewModel(TClass) override
    {
        auto vm = std::make_unique<TTwoPageViewModel>();
        // The single difference between the two runs that are compared.
        vm->SetBindPagesOnFirstShow(FDeferred);
        return vm;
    }

private:
    bool FDeferred;
};

TEST_F(VclObjectEditorTest, PagesBoundAtTheirFirstShowingLeaveTheSourceAsPagesBoundAtOnce)
{
    using TAct = std::function<void(TViewForm*, TVclHelper*)>;
    // Opens the second page and lets its events run, so its editors are bound before the test goes
    // on.
    const auto showAppearance = [](TVclHelper* h) {
        h->PageControl()->setCurrentIndex(1);
        QApplication::processEvents();
    };
    const struct { const char* how; TAct act; } cases[] = {
        {"OK after an edit on the first page",
         [](TViewForm* f, TVclHelper* h) {
             Find<TZelEdit>(f, u"edTitle"_s)->setText(u"Edited"_s);
             h->Ok();
         }},
        {"OK after an edit on the second page",
         [&](TViewForm* f, TVclHelper* h) {
             showAppearance(h);
             Find<TZelMemo>(f, u"mmoNotes"_s)->setPlainText(u"Changed notes"_s);
             h->Ok();
         }},
        {"OK with the second page seen, then the first again",
         [&](TViewForm*, TVclHelper* h) {
             showAppearance(h);
             h->PageControl()->setCurrentIndex(0);
             h->Ok();
         }},
        {"Cancel after an edit, then OK",
         [](TViewForm* f, TVclHelper* h) {
             Find<TZelEdit>(f, u"edTitle"_s)->setText(u"Dropped"_s);
             // Takes back the edit while the form object stays, so Ok can follow on the same
             // helper and must not bring "Dropped" back.
             h->Cancel();
             h->Ok();
         }},
    };
    // Each case runs on a fresh source, once with every page bound from the
    // start and once with the pages bound as they show: the sources end alike.
    const auto run = [&](bool deferred, const TAct& act) {
        auto source = std::make_unique<TEditedOptions>();
        source->SetTitle(u"Sales"_s);
        source->SetTableName(u"orders"_s);
        source->SetCount(12);
        source->SetNotes(u"Kept for the quarterly report."_s);
        // A value other than 0, so a combo box that was never bound would be noticed if it wrote a
        // first entry back.
        source->SetMode(ZelObjectEditorFixtures::cmSystem);
        TVclHelper* helper = Build(&TEditedOptions::staticMetaObject, std::make_shared<TTwoPageContext>(deferred));
        helper->SetSource(source.get());
        Show();
        act(Form.get(), helper);
        // The form is freed before the source leaves this function, so nothing in it can change
        // the object while it is compared.
        Form.reset();
        return source;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const auto atOnce = run(false, c.act);
        const auto onShow = run(true, c.act);
        // Compares the objects as a whole; the single comparisons after it tell which property
        // differs.
        EXPECT_TRUE(SameObjects(atOnce.get(), onShow.get()));
        EXPECT_EQ(onShow->Title(), atOnce->Title());
        EXPECT_EQ(onShow->Notes(), atOnce->Notes());
        EXPECT_EQ(onShow->Mode(), atOnce->Mode());
    }
}

TEST_F(VclObjectEditorTest, APageBoundAtItsFirstShowingShowsTheBufferThenAndStaysBound)
{
    // Differs from the first entry, so a combo box showing index 1 must have read the buffer.
    Source.SetMode(ZelObjectEditorFixtures::cmDark);
    TVclHelper* helper = Build(&TEditedOptions::staticMetaObject, std::make_shared<TTwoPageContext>(true));
    helper->SetSource(&Source);
    Show();
    auto* title = Find<TZelEdit>(Form.get(), u"edTitle"_s);
    auto* notes = Find<TZelMemo>(Form.get(), u"mmoNotes"_s);
    auto* mode = Find<TZelComboBox>(Form.get(), u"cmbMode"_s);
    ASSERT_TRUE(title && notes && mode);
    // The first page is bound on showing the form; the second is not until it is opened.
    EXPECT_EQ(title->text(), u"Sales"_s);
    EXPECT_FALSE(helper->PageBound(1));
    EXPECT_TRUE(notes->toPlainText().isEmpty()) << "the closed page was bound";

    // Opened through the list this time, not through the tabs, and the binding has to happen on
    // this way as well.
    helper->TreeList()->setCurrentItem(helper->TreeList()->topLevelItem(1));
    QApplication::processEvents();
    EXPECT_TRUE(helper->PageBound(1));
    EXPECT_EQ(notes->toPlainText(), u"Kept for the quarterly report."_s);
    EXPECT_EQ(mode->currentIndex(), 1);

    // a later buffer reaches the page at once, wherever the dialog stands
    helper->PageControl()->setCurrentIndex(0);
    // The second page is bound by now but no longer in front. Its memo must still follow the new
    // source, without being opened again and without waiting for events.
    TEditedOptions other;
    other.SetTitle(u"Other"_s);
    other.SetNotes(u"Other notes"_s);
    helper->SetSource(&other);
    EXPECT_EQ(title->text(), u"Other"_s);
    EXPECT_EQ(notes->toPlainText(), u"Other notes"_s);
}

#include "Zel.ObjectEditor.Vcl.Test.moc"
