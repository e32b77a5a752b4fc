// The options dialog end to end: the real main window, Tools > Options, the
// real settings object in the test's folder, values changed in the dialog's
// own editors and what OK, Cancel and Reset make of them.

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MainView.h"
#include "Korvane.Settings.ThemeProp.h"
#include "Korvane.ThemePreview.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.Settings.h"
#include "Zel.Button.h"
#include "Zel.Labels.h"
#include "Zel.MessageDlg.h"
#include "Zel.ObjectEditor.Vcl.h"
#include "Zel.ObjectEditor.Vcl.ObjectListProp.Generic.h"
#include "Zel.DbCommon.TypeMappingExt.h"
#include "Korvane.FileAssociations.h"
#include "Zel.ObjectDataSet.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SpinEdit.h"
#include "Zel.System.DebugSwitches.h"
#include "Zel.System.DiagnosticsPurge.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.TreeList.h"
#include "Zel.UI.Actions.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.Controls.h"
#include "Zel.ComboBox.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The settings this file changes, put back afterwards: the settings object
// is shared by every test of the program.
struct TSettingsSnapshot
{
    // Reads the values when constructed, so it has to exist before a test or the fixture changes
    // any of them.
    TSettingsSnapshot()
    {
        TKorvaneSettings* s = SettingsObject();
        ThemeMode = s->GetThemeMode();
        LightTheme = s->GetLightTheme();
        DarkTheme = s->GetDarkTheme();
        ShowToolbar = s->GetShowToolbar();
        MaxCellLines = s->GetMaxCellLines();
        QuoteChars = s->GetQuoteChars();
    }
    ~TSettingsSnapshot()
    {
        TKorvaneSettings* s = SettingsObject();
        s->SetThemeMode(ThemeMode);
        s->SetLightTheme(LightTheme);
        s->SetDarkTheme(DarkTheme);
        s->SetShowToolbar(ShowToolbar);
        s->SetMaxCellLines(MaxCellLines);
        s->SetQuoteChars(QuoteChars);
    }
    QString ThemeMode, LightTheme, DarkTheme;
    bool ShowToolbar;
    int MaxCellLines;
    TQuoteChars QuoteChars;
};

// Gives each test its own main view model and window over the shared settings object. The snapshot
// is a member initialiser, so it is taken while the fixture is constructed, before SetUp writes
// its starting values.
class SettingsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        SettingsObject()->SetSingleInstance(false);
        // A known start: the tests that choose Dark or hide the toolbar then make a real change,
        // whatever an earlier test left behind.
        SettingsObject()->SetThemeMode(u"Light"_s);
        SettingsObject()->SetShowToolbar(true);
        TViewModel* vm = nullptr;
        QObject* view = nullptr;
        CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, vm, view);
        FViewModel = static_cast<TKorvaneMainViewModel*>(vm);
        FView = qobject_cast<TViewForm*>(view);
        ASSERT_TRUE(FViewModel && FView);
        FView->resize(1024, 700);
        FView->show();
        // the view is built once after start, queued
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return FViewModel->SettingsEditorHelper() != nullptr; }));
        EXPECT_EQ(FViewModel->SettingsForm()->objectName(), u"Settings_Editor"_s);
    }
    void TearDown() override
    {
        // put back while the main window still passes the values on (the quoting style)
        FSnapshot.reset();
        QApplication::processEvents();
        // The view goes before the view model it was created with. Both are guarded pointers, so
        // one that was never set or is already gone reads as null, and deleting null does nothing.
        delete FView.data();
        delete FViewModel.data();
    }

    // Runs the menu action, which returns only when the dialog has closed. What happens in the
    // dialog must therefore be registered with WhenNamedShown before this call, and its results
    // can be read right after it.
    void RunOptions() { FViewModel->Actions()->GetItemByName(u"acToolsOptions"_s)->OnExecute()(nullptr); }

    static TVclHelper* HelperOf(QWidget* form)
    {
        return form->findChild<TVclHelper*>();
    }
    // Turns the page name into its index and selects it in the page list, as a user would. The
    // events are processed because a page's editors are built and bound when it first shows;
    // Control finds some of them only after that.
    static void ShowPage(QWidget* form, const QString& page)
    {
        TVclHelper* helper = HelperOf(form);
        helper->TreeList()->SetItemIndex(int(helper->Pages().indexOf(page)));
        QApplication::processEvents();
    }
    template<class T>
    static T* Control(QWidget* form, const QString& name)
    {
        // A missing control is reported by name here, which tells more than the failure that would
        // follow at the caller.
        T* control = form->findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name.toStdString();
        return control;
    }

    std::unique_ptr<TSettingsSnapshot> FSnapshot = std::make_unique<TSettingsSnapshot>();
    QPointer<TKorvaneMainViewModel> FViewModel;
    QPointer<TViewForm> FView;
};

} // namespace

// Changes one value on each of four pages, presses OK once and follows the values to the shared
// settings object, the main window and the settings file.
TEST_F(SettingsDialogTest, OptionsShowsSeventeenPagesAndOkAppliesAtOnceAndPersists)
{
    QStringList pages, buttons;
    QString title;
    // Starts as true so that the check below fails if the dialog never showed and the callback
    // never ran.
    bool applyShown = true;
    const QString library = KorvaneBaseSettings()->GetSQLiteLibrary();
    ZelTest::WhenNamedShown(u"Settings_Editor"_s, [&](QWidget* form) {
        title = form->windowTitle();
        TVclHelper* helper = HelperOf(form);
        pages = helper->Pages();
        applyShown = helper->ApplyButton() && helper->ApplyButton()->isVisible();
        // A button the helper does not have is skipped, so the list compared later holds the
        // captions of those present, in this order.
        for (TZelButton* b : {helper->OkButton(), helper->CancelButton(), helper->ResetButton()})
            if (b)
                buttons << b->text();
        // A fixed size keeps the screenshots comparable from run to run.
        form->resize(720, 520);
        for (const QString& page : {u"General"_s, u"Grid contents"_s, u"Code generation"_s, u"SQLite library"_s,
                                    u"Type mappings"_s, u"Diagnostics"_s}) {
            ShowPage(form, page);
            form->grab().save(ZelTest::ScreenshotPath(u"SettingsDialog_"_s + QString(page).remove(u' ')));
        }
        // The edits are spread over several pages: leaving a page must not lose what was entered
        // there before OK is pressed.
        ShowPage(form, u"Themes"_s);
        Control<QComboBox>(form, u"cmbThemeMode"_s)->setCurrentIndex(1);   // "Dark"
        QApplication::processEvents();
        form->grab().save(ZelTest::ScreenshotPath(u"SettingsDialog_Themes"_s));
        ShowPage(form, u"General"_s);
        Control<QAbstractButton>(form, u"tglShowToolbar"_s)->click();
        ShowPage(form, u"Grid contents"_s);
        Control<TZelSpinEdit>(form, u"seMaxCellLines"_s)->SetValue(5);
        ShowPage(form, u"Code generation"_s);
        Control<QRadioButton>(form, u"rbQuoteChars0"_s)->click();
        helper->OkButton()->click();
    });
    RunOptions();
    EXPECT_EQ(title, u"Options"_s);
    EXPECT_EQ(pages.size(), 17);
    EXPECT_EQ(buttons, (QStringList{u"OK"_s, u"Cancel"_s, u"Reset"_s}));
    EXPECT_FALSE(applyShown);

    TKorvaneSettings* settings = SettingsObject();
    EXPECT_EQ(settings->GetThemeMode(), u"Dark"_s);
    // The look and feel is derived from the mode: choosing Dark is enough to get DeepBlack, no
    // theme was picked in the dialog.
    EXPECT_EQ(settings->GetLookAndFeel(), u"DeepBlack"_s);
    EXPECT_FALSE(settings->GetShowToolbar());
    EXPECT_EQ(settings->GetMaxCellLines(), 5);
    EXPECT_EQ(settings->GetQuoteChars(), qcDoubleQuotes);
    EXPECT_EQ(KorvaneBaseSettings()->GetSQLiteLibrary(), library);   // a page not touched changes nothing
    // the main window followed at once
    auto* panel = FView->findChild<TKorvaneMainViewPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->ToolbarShown());

    SaveSettings();
    // A second object reads the file back, so the values must really have been written; the shared
    // object would show them even without a save.
    TKorvaneSettings reloaded;
    ASSERT_TRUE(LoadSettingsFile(&reloaded, UserSettingsFileName()));
    EXPECT_EQ(reloaded.GetThemeMode(), u"Dark"_s);
    EXPECT_FALSE(reloaded.GetShowToolbar());
    EXPECT_EQ(reloaded.GetMaxCellLines(), 5);
}

// Leaves an edit behind with Cancel, then opens the dialog again to see that neither the settings
// nor the next copy kept it. With 16 lines stored, the editor is left at 23 and must show 16 the
// second time.
TEST_F(SettingsDialogTest, CancelDropsTheCopyAndTheNextShowingEditsAFreshOne)
{
    const int lines = SettingsObject()->GetMaxCellLines();
    ZelTest::WhenNamedShown(u"Settings_Editor"_s, [&](QWidget* form) {
        ShowPage(form, u"Grid contents"_s);
        Control<TZelSpinEdit>(form, u"seMaxCellLines"_s)->SetValue(lines + 7);
        HelperOf(form)->CancelButton()->click();
    });
    RunOptions();
    EXPECT_EQ(SettingsObject()->GetMaxCellLines(), lines);

    // No line count can be -1, so a second dialog that never shows is caught by the comparison.
    int shown = -1;
    ZelTest::WhenNamedShown(u"Settings_Editor"_s, [&](QWidget* form) {
        ShowPage(form, u"Grid contents"_s);
        shown = int(Control<TZelSpinEdit>(form, u"seMaxCellLines"_s)->Value());
        HelperOf(form)->CancelButton()->click();
    });
    RunOptions();
    EXPECT_EQ(shown, lines);
}

// Edits the first type mapping in its grid and leaves the file associations page closed. OK must
// write the edited list and must not disturb the one that was never read.
TEST_F(SettingsDialogTest, AListPageReadsItsRowsWhenOpenedAndOkWritesWhatWasEditedThere)
{
    TKorvaneSettings* settings = SettingsObject();
    TDLTypeMappingsExt* mappings = settings->GetTypeMappings();
    ASSERT_GT(mappings->Count(), 0);
    // The mappings belong to the shared settings and are not part of the snapshot, so the original
    // text is put back by hand at the end.
    const QString declared = mappings->Items(0)->DeclaredType();
    // Flattens each association to one string, such as ".ext=true", so that the whole list, its
    // order and its check marks can be compared at once.
    auto associations = [&] {
        QStringList rows;
        for (QObject* o : *settings->GetFileAssociations())
            rows << o->property("Extension").toString() + u'=' + o->property("Selected").toString();
        return rows;
    };
    // What the system has registered, as the dialog's OK reads it back after applying.
    settings->GetFileAssociations()->Refresh();
    const QStringList associationsBefore = associations();
    ASSERT_FALSE(associationsBefore.isEmpty());
    // Several pages may hold a list, so the helper is picked by the property it edits. Null means
    // that the list of that page has not been built yet.
    auto listHelper = [](QWidget* form, const QString& property) -> TListPropertyHelper* {
        for (auto* h : HelperOf(form)->findChildren<TListPropertyHelper*>())
            if (h->PropertyName() == property)
                return h;
        return nullptr;
    };
    // Both start at values that fail the checks below, in case the callback is not reached.
    bool readBeforeShown = true;
    int rowsShown = -1;
    ZelTest::WhenNamedShown(u"Settings_Editor"_s, [&](QWidget* form) {
        // The list is built, bound and read when its page first shows.
        if (TListPropertyHelper* early = listHelper(form, u"TypeMappings"_s))
            readBeforeShown = early->ObjectDataSet()->Active();
        else
            readBeforeShown = false;
        ShowPage(form, u"Type mappings"_s);
        TListPropertyHelper* types = listHelper(form, u"TypeMappings"_s);
        ASSERT_NE(types, nullptr);
        TZelListGrid* grid = types->Grid();
        rowsShown = grid->DataController()->rowCount();
        // The model addresses a cell by column number, so the position is looked up by field name;
        // the test then does not depend on the order of the columns. It stays -1 when the field is
        // missing.
        int column = -1;
        const auto& fields = grid->DataController()->Fields();
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i]->FieldName() == u"DeclaredType"_s)
                column = int(i);
        ASSERT_GE(column, 0);
        // Writes through the grid's model with the edit role, the way an in-place editor does, so
        // the change takes the normal path to the row's object.
        ASSERT_TRUE(grid->DataController()->setData(grid->DataController()->index(0, column), u"LAZYTYPE"_s, Qt::EditRole));
        // the associations page is never opened
        HelperOf(form)->OkButton()->click();
    });
    RunOptions();
    EXPECT_FALSE(readBeforeShown);
    EXPECT_EQ(rowsShown, int(mappings->Count()));
    EXPECT_EQ(mappings->Items(0)->DeclaredType(), u"LAZYTYPE"_s);
    EXPECT_EQ(associations(), associationsBefore);
    // Undoes the only change OK made to the shared list.
    mappings->Items(0)->SetDeclaredType(declared);
}

// Presses Reset twice, first closing with Cancel and then with OK. Reset only fills the dialog's
// copy with defaults: 3 lines become 16 in the editor both times, but reach the settings only with
// OK.
TEST_F(SettingsDialogTest, ResetAsksShowsTheDefaultsAndOnlyOkKeepsThem)
{
    // Differs from the default of 16, so a reset can be told from no change.
    SettingsObject()->SetMaxCellLines(3);
    QString asked;
    int shownAfterReset = -1;
    // The answer to the message is registered before Reset is clicked, since the click does not
    // return until the message is closed. The editor read right after it therefore already shows
    // the outcome.
    const auto resetAndAnswer = [&](QWidget* form, bool ok) {
        ShowPage(form, u"Grid contents"_s);
        ZelTest::WhenShown<TMessageForm>([&](TMessageForm* message) {
            if (auto* text = message->findChild<TZelLabel*>())
                asked = text->text();
            // The button is found by its object name, so the caption and its shortcut mark do not
            // matter.
            for (auto* b : message->findChildren<QPushButton*>())
                if (b->objectName() == MsgDlgButtonName(mbYes))
                    b->click();
        });
        HelperOf(form)->ResetButton()->click();
        shownAfterReset = int(Control<TZelSpinEdit>(form, u"seMaxCellLines"_s)->Value());
        (ok ? HelperOf(form)->OkButton() : HelperOf(form)->CancelButton())->click();
    };
    ZelTest::WhenNamedShown(u"Settings_Editor"_s, [&](QWidget* form) { resetAndAnswer(form, false); });
    RunOptions();
    EXPECT_EQ(asked, u"Reset to default values?"_s);
    EXPECT_EQ(shownAfterReset, 16);
    EXPECT_EQ(SettingsObject()->GetMaxCellLines(), 3);   // Cancel kept the settings

    ZelTest::WhenNamedShown(u"Settings_Editor"_s, [&](QWidget* form) { resetAndAnswer(form, true); });
    RunOptions();
    EXPECT_EQ(SettingsObject()->GetMaxCellLines(), 16);
    // SetUp had chosen Light, and the Themes page was not opened here: the reset covers the whole
    // object, not just the page in view.
    EXPECT_EQ(SettingsObject()->GetThemeMode(), u"System"_s);
    EXPECT_EQ(SettingsObject()->GetMaxBlobSize(), 100000);
}

// Compares what the two theme lists offer and what their previews show, with a stored dark theme
// that is not among the skins. Such a name is added to the end of its list, so opening the dialog
// does not silently replace it.
TEST_F(SettingsDialogTest, TheThemeRowsListTheirSkinsWithALivePreviewAndKeepAStoredUnlistedName)
{
    SettingsObject()->SetDarkTheme(u"Midnight"_s);   // stored earlier, no longer a skin
    QStringList light, dark;
    QString darkShown, lightPreview, darkPreview, lightAfterChoice;
    ZelTest::WhenNamedShown(u"Settings_Editor"_s, [&](QWidget* form) {
        ShowPage(form, u"Themes"_s);
        auto* lightBox = Control<TZelComboBox>(form, u"cmbLightTheme"_s);
        auto* darkBox = Control<TZelComboBox>(form, u"cmbDarkTheme"_s);
        light = lightBox->Items();
        dark = darkBox->Items();
        darkShown = darkBox->currentText();
        darkPreview = Control<TThemePreview>(form, u"prvDarkTheme"_s)->ThemeName();
        lightPreview = Control<TThemePreview>(form, u"prvLightTheme"_s)->ThemeName();
        // Selecting by code must move the preview too. Office is at index 3 in the list checked
        // below; the dialog is then cancelled, so the choice is not kept.
        lightBox->setCurrentIndex(int(light.indexOf(u"Office"_s)));
        lightAfterChoice = Control<TThemePreview>(form, u"prvLightTheme"_s)->ThemeName();
        HelperOf(form)->CancelButton()->click();
    });
    RunOptions();
    EXPECT_EQ(light, (QStringList{u"Flat"_s, u"Standard"_s, u"Ultra Flat"_s, u"Office"_s, u"Native"_s,
                                  u"DeepWhite"_s}));
    // DeepBlack is the one skin listed for dark; Midnight is there because it is stored.
    EXPECT_EQ(dark, (QStringList{u"DeepBlack"_s, u"Midnight"_s}));
    EXPECT_EQ(darkShown, u"Midnight"_s);
    EXPECT_EQ(darkPreview, u"Midnight"_s);
    EXPECT_EQ(lightPreview, SettingsObject()->GetLightTheme());
    EXPECT_EQ(lightAfterChoice, u"Office"_s);   // the sample follows the list
    EXPECT_EQ(SettingsObject()->GetDarkTheme(), u"Midnight"_s);
}

// In a read-only view the user cannot pick a theme, yet the preview has to keep up with a value
// changed from elsewhere. The view is built straight from the settings class here, without the
// main window's dialog.
TEST(ThemeEditor, AReadOnlyRowDisablesTheListButTheSampleFollowsTheValue)
{
    class TReadOnlyContext : public TObjectEditorContext
    {
    public:
        TReadOnlyContext() { SetReadOnly(true); }
    };
    ZelTest::TMainFormScope mainForm;
    TKorvaneSettings settings;
    settings.SetDarkTheme(u"DeepBlack"_s);
    TViewForm form;
    TObjectEditorHelper* helper = nullptr;
    ObjectEditor()->MakeObjectView(&TKorvaneSettings::staticMetaObject, &form,
                                   std::make_shared<TReadOnlyContext>(), helper);
    helper->SetSource(&settings);
    // a page's editors are bound when it first shows
    static_cast<TVclHelper*>(helper)->PageControl()->setCurrentIndex(int(helper->Pages().indexOf(u"Themes"_s)));
    auto* box = form.findChild<TZelComboBox*>(u"cmbDarkTheme"_s);
    auto* preview = form.findChild<TThemePreview*>(u"prvDarkTheme"_s);
    ASSERT_TRUE(box && preview);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(preview->ThemeName(), u"DeepBlack"_s);
    settings.SetDarkTheme(u"UmbrelBlack"_s);   // read back as DeepBlack: no change
    // Written to the helper's buffer, the copy the editors are bound to, not to the settings
    // object. The property change alone must reach the preview, as the disabled list cannot pass
    // it on by a selection.
    static_cast<QObject*>(helper->Buffer())->setProperty("DarkTheme", u"Midnight"_s);
    EXPECT_EQ(preview->ThemeName(), u"Midnight"_s);
}

namespace {

// The host as it was before heavy editors and scroll areas could wait for
// their page: every editor and every page's scroll area built with the view.
class TBuildAtOnceEditor : public TVclObjectEditor
{
public:
    // Refusing for every editor class makes this view the yardstick: what is found in it does not
    // depend on which pages were opened.
    bool CanDeferPropertyEditor(TPropertyEditorClass) const override { return false; }
    bool CanDeferPageScrollArea() const override { return false; }
};

// Takes the flag as an argument so that both views under comparison get equal contexts, in the
// editable and in the read-only pass.
class TReadOnlyContext : public TObjectEditorContext
{
public:
    explicit TReadOnlyContext(bool ReadOnly) { SetReadOnly(ReadOnly); }
};

// Every widget under Root in child order: class, name, geometry, minimum
// size, visibility, what it shows and its hint; the lines of the widgets
// shown also in Shown. A scroll area's hidden scroll bar keeps the place of
// the last layout that needed it (none, or one while the view was
// measured): its place is left out.
void DumpWidgets(const QWidget* Root, const QString& Indent, QStringList& Lines, QStringList* Shown = nullptr,
                 bool InHiddenScrollBar = false)
{
    // The children also include layouts and other objects that are not widgets; those are passed
    // over. Nested widgets follow their parent, indented by two more spaces, so a widget that
    // moved to another parent shows up as a difference.
    for (QObject* o : Root->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w)
            continue;
        QString line = Indent + QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName();
        // The flag is handed down to the children, because the scroll bar itself sits inside the
        // hidden container and its place is just as accidental.
        const bool hiddenScrollBar = InHiddenScrollBar
            || (w->isHidden() && w->objectName().startsWith(u"qt_scrollarea_"_s)
                && w->objectName().endsWith(u"container"_s));
        // A widget that is a window of its own gets no geometry or state in its line; it is not
        // laid out by the page.
        if (!w->isWindow()) {
            const QRect g = w->geometry();
            if (!hiddenScrollBar)
                line += u" %1,%2 %3x%4"_s.arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
            // Three states are told apart: shown on screen, hidden by its own setting, and unshown
            // because something above it is not visible. A label on a closed page is unshown, not
            // hidden.
            line += u" min %1x%2 %3"_s.arg(w->minimumWidth()).arg(w->minimumHeight())
                        .arg(w->isVisible() ? u"shown"_s : w->isHidden() ? u"hidden"_s : u"unshown"_s);
            if (!w->isEnabled())
                line += u" disabled"_s;
        }
        // Reads by property name, so one loop serves all widget classes: a name the class does not
        // have gives an invalid value and is left out. Property names are case-sensitive, hence
        // both text and Text.
        for (const char* name : {"text", "Text", "checked", "currentText", "value"})
            if (const QVariant v = w->property(name); v.isValid())
                line += u' ' + QString::fromLatin1(name) + u'=' + v.toString();
        if (auto* grid = qobject_cast<TZelListGrid*>(w))
            line += u" rows=%1"_s.arg(grid->DataController()->rowCount());
        if (!w->toolTip().isEmpty())
            line += u" hint="_s + w->toolTip();
        Lines << line;
        // Shown receives the same line as Lines, so it can be compared even while closed pages
        // differ between two forms.
        if (Shown && !w->isWindow() && w->isVisible())
            *Shown << line;
        DumpWidgets(w, Indent + u"  "_s, Lines, Shown, hiddenScrollBar);
    }
}

// The controls Tab visits, in the order it visits them from the form on.
QStringList TabOrder(QWidget* Form)
{
    QStringList order;
    // The focus chain is a ring, so the walk ends when it is back at the form. It also runs
    // through labels, panels and closed pages; only visible, enabled widgets whose policy includes
    // Tab are kept.
    for (QWidget* w = Form->nextInFocusChain(); w && w != Form; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            order << QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName();
    return order;
}

// A page of a view as the user finds it: every widget, those shown, the Tab
// order, the control with the focus and the pixels. Each form is shown
// alone, the same way, so that it is the active window when looked at.
struct TLook
{
    QStringList Widgets, Shown, Tabs;
    // Class and object name of the focused widget, empty when the form has none.
    QString Focus;
    QImage Image;
};

// Shows the form, selects the page and records everything before hiding it again. Selecting a page
// builds whatever was waiting for it, so the order in which pages are looked at decides what the
// form contains.
TLook LookOfPage(TViewForm& Form, TObjectEditorHelper* Helper, qsizetype Page)
{
    Form.show();
    static_cast<TVclHelper*>(Helper)->TreeList()->SetItemIndex(int(Page));
    QApplication::processEvents();
    TLook result;
    DumpWidgets(&Form, QString(), result.Widgets, &result.Shown);
    result.Tabs = TabOrder(&Form);
    if (QWidget* focus = Form.focusWidget())
        result.Focus = QString::fromLatin1(focus->metaObject()->className()) + u' ' + focus->objectName();
    result.Image = Form.grab().toImage();
    // Hidden again so that the next form looked at does not share the screen with this one, which
    // could change focus and with it the pixels.
    Form.hide();
    QApplication::processEvents();
    return result;
}

} // namespace

// The list, the code templates and what else waits for its page: the
// dialog measures the same before they are built, and each page, once
// shown, is the same widget for widget, value for value, pixel for pixel,
// with the same Tab order.
TEST(SettingsDialogBuild, PagesBuiltAtTheirFirstShowingLookAndSizeAsPagesBuiltAtOnce)
{
    ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    ZelTest::TMainFormScope mainForm;
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "editable");
        TKorvaneSettings settings;
        settings.SetDefaults();
        TViewForm atOnceForm, deferredForm;
        TObjectEditorHelper* atOnce = nullptr;
        TObjectEditorHelper* deferred = nullptr;
        // The two views differ only in the editor that builds them; class, context and source are
        // the same. A difference found below thus comes from the deferred building.
        TBuildAtOnceEditor().MakeObjectView(&TKorvaneSettings::staticMetaObject, &atOnceForm,
                                            std::make_shared<TReadOnlyContext>(readOnly), atOnce);
        ObjectEditor()->MakeObjectView(&TKorvaneSettings::staticMetaObject, &deferredForm,
                                       std::make_shared<TReadOnlyContext>(readOnly), deferred);
        atOnce->SetSource(&settings);
        deferred->SetSource(&settings);
        // the heavy editors of the closed pages are not there yet
        EXPECT_NE(atOnceForm.findChild<TZelListGrid*>(), nullptr);
        EXPECT_EQ(deferredForm.findChild<TZelListGrid*>(), nullptr);
        EXPECT_EQ(deferredForm.findChild<QWidget*>(u"mmoCodeTemplates"_s), nullptr);
        // only the first page, shown from the start, has its scroll area
        EXPECT_EQ(atOnceForm.findChildren<QScrollArea*>().size(), atOnce->Pages().size());
        EXPECT_EQ(deferredForm.findChildren<QScrollArea*>().size(), 1);

        // Compared before any page is selected: the deferred form must already reserve the room
        // for editors it has not built.
        EXPECT_EQ(deferredForm.size(), atOnceForm.size());
        EXPECT_EQ(deferredForm.minimumSize(), atOnceForm.minimumSize());
        const qsizetype pages = atOnce->Pages().size();
        ASSERT_EQ(deferred->Pages().size(), pages);
        for (qsizetype i = 0; i < pages; ++i) {
            // Each page sits in a host named by its index, sbPage0 for the first, which exists in
            // both forms even while the page has no scroll area.
            const QString host = u"sbPage"_s + QString::number(i);
            auto* a = atOnceForm.findChild<QWidget*>(host);
            auto* d = deferredForm.findChild<QWidget*>(host);
            ASSERT_TRUE(a && d);
            EXPECT_EQ(d->minimumHeight(), a->minimumHeight()) << atOnce->Pages().at(i).toStdString();
        }

        for (qsizetype i = 0; i < pages; ++i) {
            SCOPED_TRACE(atOnce->Pages().at(i).toStdString());
            const TLook a = LookOfPage(atOnceForm, atOnce, i);
            const TLook d = LookOfPage(deferredForm, deferred, i);
            // the closed pages of the deferred form still lack their heavy editors
            if (i + 1 == pages)
                EXPECT_EQ(d.Widgets, a.Widgets);
            // The widgets shown must match on every page. The full lists can match only at the
            // last one, index 16 of 17 pages, when each deferred page has been opened.
            EXPECT_EQ(d.Shown, a.Shown);
            EXPECT_EQ(d.Tabs, a.Tabs);
            EXPECT_EQ(d.Focus, a.Focus);
            EXPECT_TRUE(d.Image == a.Image);
        }
        // Checked again at the end: building the pages one by one must not have made the form
        // grow.
        EXPECT_EQ(deferredForm.size(), atOnceForm.size());
    }
}

// A view built again into the same form: the old one leaves the form at
// once (nothing of it is found there, its helper is gone, its controls are
// out of sight) and is freed from the event loop; the new one, its captions
// measured again, looks, sizes, tabs and focuses as the first did on every
// page.
TEST(SettingsDialogBuild, AViewBuiltAgainInItsFormLeavesNothingOfTheOldOneAndLooksTheSame)
{
    ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    ZelTest::TMainFormScope mainForm;
    TKorvaneSettings settings;
    settings.SetDefaults();
    TViewForm form;
    TObjectEditorHelper* helper = nullptr;
    // Each call overwrites helper with the new view's helper, so anything needed from the old one
    // must be kept before calling it again.
    const auto build = [&] {
        ObjectEditor()->MakeObjectView(&TKorvaneSettings::staticMetaObject, &form,
                                       std::make_shared<TReadOnlyContext>(false), helper);
        helper->SetSource(&settings);
    };
    build();
    const qsizetype pages = helper->Pages().size();
    ASSERT_GT(pages, 1);
    const QSize size = form.size(), minimum = form.minimumSize();
    std::vector<TLook> before;
    for (qsizetype i = 0; i < pages; ++i)
        before.push_back(LookOfPage(form, helper, i));
    // from the first page on again, as a new view starts
    LookOfPage(form, helper, 0);

    // Guarded pointers turn null when their object is destroyed, which is how the test tells a
    // freed object from one merely taken out of the form.
    QPointer<QObject> oldHelper = helper;
    QPointer<QWidget> oldPages = form.findChild<QWidget*>(u"pcPages"_s);
    ASSERT_TRUE(oldPages);
    std::vector<QPointer<QWidget>> oldWidgets;
    for (QWidget* w : form.findChildren<QWidget*>())
        oldWidgets.emplace_back(w);
    // Asked relative to the form, because the form itself was hidden after the last look and
    // isVisible would be false for everything in it.
    ASSERT_TRUE(oldPages->isVisibleTo(&form));
    build();
    EXPECT_TRUE(oldHelper.isNull());
    ASSERT_FALSE(oldPages.isNull());   // freed only from the event loop
    EXPECT_NE(oldPages->window(), &form);
    EXPECT_TRUE(oldPages->window()->isHidden());
    // Each old widget must still be alive and yet no longer be inside the form; either a freed or
    // a left-over one fails, and the message names it.
    for (const QPointer<QWidget>& w : oldWidgets)
        EXPECT_TRUE(w && !form.isAncestorOf(w)) << (w ? w->objectName().toStdString() : "freed");
    EXPECT_EQ(form.findChildren<TVclHelper*>().size(), 1);
    EXPECT_EQ(form.findChildren<QWidget*>(u"pcPages"_s).size(), 1);
    // Asks for the deferred deletions explicitly, since processEvents does not deliver them. After
    // this the old widgets have to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget>& w : oldWidgets)
        EXPECT_TRUE(w.isNull());

    EXPECT_EQ(form.size(), size);
    EXPECT_EQ(form.minimumSize(), minimum);
    // The pages are opened in the same order as the first time, so at page i both views still lack
    // the same later editors and the full lists can be compared. These lines carry the visibility
    // as well, so Shown needs no check of its own.
    for (qsizetype i = 0; i < pages; ++i) {
        SCOPED_TRACE(helper->Pages().at(i).toStdString());
        const TLook again = LookOfPage(form, helper, i);
        EXPECT_EQ(again.Widgets, before[std::size_t(i)].Widgets);
        EXPECT_EQ(again.Tabs, before[std::size_t(i)].Tabs);
        EXPECT_EQ(again.Focus, before[std::size_t(i)].Focus);
        EXPECT_TRUE(again.Image == before[std::size_t(i)].Image);
    }
}

// A larger font on the main form makes the settings view outdated. The rebuild has to wait while
// the dialog is open, as it would destroy the editors in use, and has to follow once the dialog is
// closed.
TEST_F(SettingsDialogTest, AMetricsChangeRebuildsTheViewButNeverUnderTheOpenDialog)
{
    QWidget* mainForm = UxGuide()->GetMainForm();
    ASSERT_NE(mainForm, nullptr);
    const QFont font = mainForm->font();
    // Guarded: a helper built anew may well take the freed one's address.
    QPointer<QObject> first = FViewModel->SettingsEditorHelper();
    QObject* duringDialog = nullptr;
    int lines = -1;
    ZelTest::WhenNamedShown(u"Settings_Editor"_s, [&](QWidget* form) {
        QFont larger = font;
        // Six points more, 9 becoming 15 for example, is enough to change the measured sizes.
        larger.setPointSizeF(font.pointSizeF() + 6);
        mainForm->setFont(larger);
        // Has the new font noticed, and the events processed next give a queued rebuild its chance
        // to run under the open dialog.
        UxGuide()->CheckModified();
        QApplication::processEvents();
        duringDialog = FViewModel->SettingsEditorHelper();
        ShowPage(form, u"Grid contents"_s);
        Control<TZelSpinEdit>(form, u"seMaxCellLines"_s)->SetValue(9);
        HelperOf(form)->OkButton()->click();
    });
    RunOptions();
    // Had the view been rebuilt under the dialog, the guard would be null by now and the two would
    // differ.
    EXPECT_EQ(duringDialog, first.data());   // the user's edits stayed where they were
    EXPECT_EQ(SettingsObject()->GetMaxCellLines(), 9);
    // once closed, the view is built anew for the new metrics
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return !first && FViewModel->SettingsEditorHelper(); }));
    // The same wait is repeated with a new guard after the old font is restored, so the test ends
    // with a view measured for the original metrics.
    QPointer<QObject> second = FViewModel->SettingsEditorHelper();
    mainForm->setFont(font);
    UxGuide()->CheckModified();
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return !second && FViewModel->SettingsEditorHelper(); }));
}

// Puts two files named like the program's own diagnostics and one stranger into the folder,
// presses the clear button in the dialog and checks the files and the summary text.
TEST_F(SettingsDialogTest, ClearDeletesTheDiagnosticsFilesAndTheTextReadsTheNewSummary)
{
    const QString folder = GetDiagnosticsFolder();
    ASSERT_FALSE(folder.isEmpty());
    QDir().mkpath(folder);
    const QString oldLog = QDir(folder).filePath(u"2026-01-02_030405_p42.log"_s);
    const QString report = QDir(folder).filePath(u"2026-01-02_030405_p42.bugreport.txt"_s);
    const QString unrelated = QDir(folder).filePath(u"notes.txt"_s);
    // All three files have the same 700 bytes, so only their names can decide which are deleted.
    for (const QString& path : {oldLog, report, unrelated}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(700, 'x'));
    }
    QString before, after;
    ZelTest::WhenNamedShown(u"Settings_Editor"_s, [&](QWidget* form) {
        ShowPage(form, u"Diagnostics"_s);
        auto* text = Control<QLineEdit>(form, u"edDiagnosticFiles"_s);
        before = text->text();
        // The text is read right after the click with no events processed in between: the summary
        // must be refreshed before the click returns.
        Control<QPushButton>(form, u"btnDiagnosticFilesCommand"_s)->click();
        after = text->text();
        form->grab().save(ZelTest::ScreenshotPath(u"SettingsDialog_DiagnosticsCleared"_s));
        // Cancel drops the edited copy of the settings but does not bring the files back; clearing
        // acts at once.
        HelperOf(form)->CancelButton()->click();
    });
    RunOptions();
    EXPECT_NE(before, after);
    EXPECT_EQ(after, DiagnosticsFolderSummary());
    EXPECT_FALSE(QFile::exists(oldLog));
    EXPECT_FALSE(QFile::exists(report));
    EXPECT_TRUE(QFile::exists(unrelated));   // not ours: left alone
    // While logging is on, the log of this run is still being written and must survive the
    // clearing.
    if (IsLoggingOn() && !GetRunLogFileName().isEmpty())
        EXPECT_TRUE(QFile::exists(GetRunLogFileName()));
    QFile::remove(unrelated);
}

// Widens the page list by resizing its panel and checks that OK stores the width along with the
// settings.
TEST_F(SettingsDialogTest, APageListWidthDraggedInTheDialogSurvivesOk)
{
    int dragged = 0;
    ZelTest::WhenNamedShown(u"Settings_Editor"_s, [&](QWidget* form) {
        TZelTreeList* list = HelperOf(form)->TreeList();
        QWidget* panel = list->parentWidget();
        // Resizing from code stands in for the drag. The parent is realigned first so that the
        // neighbours make room, then the panel so that the list fills its new width.
        panel->resize(panel->width() + 37, panel->height());
        RealignControls(panel->parentWidget());
        RealignControls(panel);
        QApplication::processEvents();
        // The width of the list is kept, not that of the panel, since this is the number expected
        // in the stored line.
        dragged = list->width();
        HelperOf(form)->OkButton()->click();
    });
    RunOptions();
    ASSERT_GT(dragged, 0);
    QString stored;
    // Stored properties are lines of the form name=value; everything after the first equals sign
    // is the value, so ObjectEditorListWidth=237 gives 237. Without such a line the text stays
    // empty and the comparison fails.
    for (const QString& line : SettingsObject()->GetStoredProperties()->Lines())
        if (line.startsWith(u"ObjectEditorListWidth="_s))
            stored = line.section(u'=', 1);
    EXPECT_EQ(stored, QString::number(dragged));
}
