/*
 * Drives the data transfer wizard through its own buttons and named controls and judges each run
 * by the log and by comparing the databases afterwards. The fixture makes one open database
 * current and binds a new form to the shared metadata list; a test then walks the pages with Next
 * and Back and checks the page index it lands on. Wizards share one saved state in the UI
 * settings: a form loads it when it is made and writes it when it is destroyed, so a test destroys
 * one form before it makes the next or reads the state. The last test reaches the wizard through
 * the main window's menu entry instead.
 */
#include "Korvane.DataTransferWizard.h"

#include "../Common/Korvane.DataTransferRun.Fixture.h"
#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.MetadataList.h"
#include "Korvane.Settings.h"
#include "Korvane.UISettings.Intf.h"
#include "Korvane.WizardStyle.h"
#include "Zel.ADO.ConnectionEditor.h"
#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.Labels.h"
#include "Zel.Memo.h"
#include "Zel.ProgressBar.h"
#include "Zel.RadioButton.h"
#include "Zel.SQLite3.Extensions.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Encoding.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Digest.h"
#include "Zel.Test.Odbc.h"
#include "Zel.Test.Support.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.TreeList.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.Bootstrap.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Form = TDataTransferWizardForm;

namespace {

// The rows are chosen to show losses in a copy: a null, real numbers with fractions, a letter
// outside ASCII and a character above U+FFFF, which takes four bytes in UTF-8. The index, the
// trigger, the check and the foreign key do the same for the schema.
const QString kShop = uR"(
create table customer (id integer primary key, name text not null, credit real check (credit >= 0));
create table orders (id integer primary key, customer_id integer references customer(id), total real);
create index orders_customer on orders (customer_id);
create trigger orders_ins after insert on orders begin select 1; end;
create view big_orders as select * from orders where total > 100;
insert into customer values (1, 'Ann', 10.5), (2, 'Bob', 0), (3, 'Zoë ' || char(128512), null);
insert into orders values (1, 1, 50), (2, 2, 150), (3, 1, 250.25);
)"_s;

// Opening databases, making one current and building paths come from the base fixture, which also
// supplies FList. FForm is declared after FMainForm, so the wizard goes before the main form.
class DataTransferWizardTest : public ZelTest::TOpenDatabasesTest
{
protected:
    // The saved choices are emptied so that the wizard starts with its defaults; otherwise the
    // page order would depend on the test that ran before.
    void SetUp() override
    {
        ZelTest::TOpenDatabasesTest::SetUp();
        KorvaneUISettings()->GetDataTransferWizardState()->Clear();
    }
    // The form works on FList, so it is destroyed here, before any member of the fixtures goes.
    void TearDown() override { FForm.reset(); }


    // The current database is set before the form exists, because the wizard takes it as its own
    // side of the transfer. The new form is built before the assignment destroys the old one, so a
    // test that wants a second wizard resets FForm first; otherwise the old form would save its
    // state too late.
    Form* NewForm(const QString& current)
    {
        MakeCurrent(current);
        FForm = std::make_unique<Form>();
        FForm->SetMetadataList(&FList);
        FForm->resize(780, 540);
        FForm->show();
        QApplication::processEvents();
        return FForm.get();
    }
    // Finds a control by object name and by type, so a changed name or control class is reported
    // here with the name that was looked for. After such a failure the result is null.
    template <class T>
    T* Control(const QString& name) const
    {
        T* control = FForm->findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name.toStdString();
        return control;
    }
    void Click(const QString& radio) { Control<TZelRadioButton>(radio)->click(); }
    int Page() const { return FForm->Wizard()->ActivePageIndex(); }
    bool NextEnabled() const { return FForm->Wizard()->Button(wbNext)->isEnabled(); }
    // Next as the user clicks it; the page it lands on.
    int Next()
    {
        // A disabled button ignores click(), so a page that refuses to go on shows up as an
        // unchanged index. On the step into pgInProgress the whole transfer runs inside this
        // click, and the log is complete when it returns.
        FForm->Wizard()->Button(wbNext)->click();
        QApplication::processEvents();
        return Page();
    }
    QString Title() const { return FForm->Wizard()->ActivePage()->Title(); }
    void Shot(const QString& name)
    {
        QApplication::processEvents();
        FForm->grab().save(ZelTest::ScreenshotPath(name));
    }
    QStringList LogLines() const { return FForm->Log()->toPlainText().split(u'\n'); }

    ZelTest::TMainFormScope FMainForm;
    std::unique_ptr<Form> FForm;
};

// Export to a script page by page, then a second wizard reads the script
// into a new file: the same schema and rows as the source.
TEST_F(DataTransferWizardTest, ScriptExportPageByPageAndItsImportGiveTheSourceBack)
{
    Open(u"shop"_s, kShop);
    Open(u"fresh"_s);
    // "shop" is the source of the export; "fresh" stays empty until the second half of the test.
    NewForm(u"shop"_s);
    EXPECT_EQ(FForm->Wizard()->AeroTitle(), u"Data Transfer Wizard"_s);
    EXPECT_EQ(FForm->windowTitle(), u"Data Transfer Wizard"_s);
    EXPECT_EQ(Title(), u"Welcome"_s);
    EXPECT_EQ(Next(), Form::pgAction);
    EXPECT_TRUE(Control<TZelRadioButton>(u"ExportRadioButton"_s)->isChecked());
    EXPECT_EQ(Next(), Form::pgDestination);
    Click(u"TargetSQLScriptRadioButton"_s);
    EXPECT_EQ(Next(), Form::pgTargetSQLScriptFileName);
    // Next stays disabled until the page has a file name.
    EXPECT_FALSE(NextEnabled());
    const QString script = Path(u"shop.sql"_s);
    Control<TZelEdit>(u"TargetSQLScriptFileNameEdit"_s)->setText(script);
    EXPECT_TRUE(NextEnabled());
    EXPECT_EQ(Next(), Form::pgTargetSQLScriptEncoding);
    Click(u"TargetSQLScriptEncodingUTF8RadioButton"_s);
    EXPECT_EQ(Next(), Form::pgOptions);
    // Exporting to a script shows the column list and not the index prefix.
    EXPECT_FALSE(Control<TZelToggleSwitch>(u"OptionsIncludeColumnListCheckBox"_s)->isHidden());
    EXPECT_TRUE(Control<TZelToggleSwitch>(u"OptionsPrefixIndexNameCheckBox"_s)->isHidden());
    EXPECT_FALSE(Control<TZelToggleSwitch>(u"OptionsPreserveRowIDCheckBox"_s)->isHidden());
    Shot(u"DataTransferWizard.Options"_s);
    EXPECT_EQ(Next(), Form::pgObjectTypes);
    // Clears the toggle, which is on by default, so that the tree starts with the rows left out.
    Control<TZelToggleSwitch>(u"ObjectTypesTableDataCheckBox"_s)->click();
    EXPECT_EQ(Next(), Form::pgObjects);
    EXPECT_EQ(Title(), u"Select objects to export"_s);
    TZelTreeList* tree = FForm->ObjectsTree();
    // The two tables and the view. The index and the trigger get no node at the top level.
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), u"customer"_s);
    // "Table data" off: every table shows partly ticked.
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(tree->topLevelItem(2)->text(1), u"View"_s);
    EXPECT_EQ(tree->topLevelItem(2)->checkState(0), Qt::Checked);
    tree->expandAll();
    Shot(u"DataTransferWizard.Objects"_s);
    // Back and forth without a change keeps the ticks; a change clears them.
    FForm->Wizard()->Button(wbBack)->click();
    EXPECT_EQ(Page(), Form::pgObjectTypes);
    EXPECT_EQ(Next(), Form::pgObjects);
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
    // The button has no accessor, so it is found by its caption. Ticking everything also brings
    // back the table data switched off above, and without those rows the digests at the end could
    // not match.
    for (TZelButton* button : FForm->findChildren<TZelButton*>())
        if (button->text() == u"Select all"_s)
            button->click();
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Checked);

    EXPECT_EQ(Next(), Form::pgReadyToStart);
    Shot(u"DataTransferWizard.ReadyToStart"_s);
    EXPECT_EQ(Next(), Form::pgInProgress);
    QStringList log = LogLines();
    // The result is the last line but one, so the log needs at least two lines before it is
    // indexed.
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.at(log.size() - 2), u"Data transfer complete"_s) << log.join(u'\n').toStdString();
    EXPECT_EQ(FForm->ProgressBar()->Position(), 1000);
    EXPECT_TRUE(FForm->TimeLabel()->text().startsWith(u"Total time: "_s));
    EXPECT_TRUE(NextEnabled());
    Shot(u"DataTransferWizard.InProgress"_s);
    EXPECT_EQ(Next(), Form::pgFinish);
    EXPECT_FALSE(FForm->Wizard()->Button(wbBack)->isEnabled());
    EXPECT_FALSE(FForm->Wizard()->Button(wbCancel)->isEnabled());
    Shot(u"DataTransferWizard.Finish"_s);
    FForm->Wizard()->Button(wbFinish)->click();
    EXPECT_FALSE(FForm->isVisible());
    // Destroying the form saves its export choices, which the next wizard loads. That is why the
    // import has to be clicked below.
    FForm.reset();

    // The import of that script into the empty file.
    NewForm(u"fresh"_s);
    Next();
    Click(u"ImportRadioButton"_s);
    EXPECT_EQ(Next(), Form::pgSource);
    Click(u"SourceSQLScriptRadioButton"_s);
    EXPECT_EQ(Next(), Form::pgSourceSQLScriptFileName);
    // A path is not enough for a source: the file has to exist before Next is enabled. The script
    // of the export passes the same check.
    Control<TZelEdit>(u"SourceSQLScriptFileNameEdit"_s)->setText(Path(u"missing.sql"_s));
    EXPECT_FALSE(NextEnabled());
    Control<TZelEdit>(u"SourceSQLScriptFileNameEdit"_s)->setText(script);
    EXPECT_TRUE(NextEnabled());
    EXPECT_EQ(Next(), Form::pgSourceSQLScriptEncoding);
    // Nothing is clicked here; the encoding was found from the file that the first half wrote as
    // UTF-8.
    EXPECT_TRUE(Control<TZelRadioButton>(u"SourceSQLScriptEncodingUTF8RadioButton"_s)->isChecked());
    // The script has its own BEGIN: no Options page, no wizard transaction,
    // and no object pages for a script.
    EXPECT_FALSE(Control<TZelToggleSwitch>(u"OptionsUseTransactionCheckBox"_s)->isChecked());
    EXPECT_EQ(Next(), Form::pgReadyToStart);
    EXPECT_EQ(Next(), Form::pgInProgress);
    log = LogLines();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.at(log.size() - 2), u"Data transfer complete"_s) << log.join(u'\n').toStdString();
    EXPECT_EQ(ZelTest::DatabaseDigest(Db(u"fresh"_s)), ZelTest::DatabaseDigest(Db(u"shop"_s)));
    // Equal digests say nothing about the health of the file or its keys, so SQLite checks both.
    // Its foreign_key_check gives one row per violation, hence 0 rows.
    EXPECT_EQ(Db(u"fresh"_s).QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);
    EXPECT_EQ(Db(u"fresh"_s).GetRecordCount(u"pragma foreign_key_check"_s), 0);
}

// "note" is in the destination beforehand and must come through the transfer untouched.
TEST_F(DataTransferWizardTest, DatabaseListsOfferTheOtherDatabasesAndTheTransferCopiesIntoTheChosenOne)
{
    Open(u"shop"_s, kShop);
    Open(u"archive"_s, u"create table note (t); insert into note values ('old');"_s);
    NewForm(u"shop"_s);
    Next();
    // Export and an SQLite database are the defaults, so no radio button is clicked on the way.
    EXPECT_EQ(Next(), Form::pgDestination);
    EXPECT_EQ(Next(), Form::pgTargetSQLiteDatabase);
    auto* list = Control<TZelComboBox>(u"TargetSQLiteDatabaseComboBox"_s);
    // Exactly one other database: chosen at once.
    EXPECT_EQ(list->Items(), QStringList{u"archive"_s});
    EXPECT_EQ(list->currentText(), u"archive"_s);
    EXPECT_TRUE(NextEnabled());
    // An empty choice disables Next; picking the first entry again lets the walk go on.
    list->setCurrentText(QString());
    EXPECT_FALSE(NextEnabled());
    list->setCurrentIndex(0);
    EXPECT_EQ(Next(), Form::pgOptions);
    // The column list belongs to script export, where the first test sees it shown.
    EXPECT_TRUE(Control<TZelToggleSwitch>(u"OptionsIncludeColumnListCheckBox"_s)->isHidden());
    EXPECT_EQ(Next(), Form::pgObjectTypes);
    EXPECT_EQ(Next(), Form::pgObjects);
    EXPECT_EQ(Next(), Form::pgReadyToStart);
    EXPECT_EQ(Next(), Form::pgInProgress);
    const QStringList log = LogLines();
    EXPECT_EQ(log.at(log.size() - 2), u"Data transfer complete"_s) << log.join(u'\n').toStdString();
    // The tables are compared one by one, because "archive" also holds "note" and a digest of the
    // whole database would differ.
    for (const QString& table : {u"customer"_s, u"orders"_s})
        EXPECT_EQ(ZelTest::TableDigest(Db(u"archive"_s), table), ZelTest::TableDigest(Db(u"shop"_s), table));
    EXPECT_EQ(Db(u"archive"_s).QueryFirstValue(u"select t from note"_s), u"old"_s);

    // Back and Next again run a second time with a fresh log.
    FForm->Wizard()->Button(wbBack)->click();
    EXPECT_EQ(Page(), Form::pgReadyToStart);
    EXPECT_EQ(Next(), Form::pgInProgress);
    // A log that was carried on would hold the line twice. The second run meets the tables of the
    // first one and still completes, as dropping the destination's objects is on by default.
    EXPECT_EQ(LogLines().count(u"Data transfer complete"_s), 1);
}

// Cancel, Escape and the close box during the run only stop it; the wizard
// stays and the log says what the destination kept.
TEST_F(DataTransferWizardTest, CancelDuringTheRunAbortsItAndTheDestinationKeepsItsDigest)
{
    // 100000 rows keep the run going well past the 1 ms after which the timer below steps in.
    Open(u"big"_s, u"create table t (id integer primary key, v text);"
                   "insert into t (v) with recursive s(n) as (select 1 union all select n + 1 from s where n < 100000)"
                   " select printf('row %d', n) from s;"_s);
    Open(u"target"_s, u"create table keep (k); insert into keep values (1);"_s);
    const QString before = ZelTest::DatabaseDigest(Db(u"target"_s));
    // Three ways to stop. Each is used twice on the same form: once during the run, where it
    // aborts, and once after it, where it closes the window.
    const struct { const char* Name; std::function<void(Form*)> Stop; } cases[] = {
        {"Cancel", [](Form* f) { f->Wizard()->Button(wbCancel)->click(); }},
        {"Escape", [](Form* f) { QTest::keyClick(f->Wizard()->Wizard(), Qt::Key_Escape); }},
        {"close box", [](Form* f) { f->close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        NewForm(u"big"_s);
        // The defaults are enough to get there: "target" is the one other open database and so is
        // already chosen.
        while (Page() != Form::pgReadyToStart)
            ASSERT_GE(Next(), 0);
        int pageDuringRun = -1;
        // The timer fires inside the Next() below, while the run handles events. The locals it
        // captures by reference are still alive then, and with the form as its context it is
        // dropped if the form goes first.
        QTimer::singleShot(1, FForm.get(), [this, &pageDuringRun, &c] {
            // A click on Back while the run goes on changes nothing.
            FForm->Wizard()->Button(wbBack)->click();
            pageDuringRun = Page();
            c.Stop(FForm.get());
        });
        EXPECT_EQ(Next(), Form::pgInProgress);
        // The value is still -1 if the timer did not fire during the run, so this also proves that
        // the stop came in the middle.
        EXPECT_EQ(pageDuringRun, int(Form::pgInProgress));
        const QStringList log = LogLines();
        EXPECT_EQ(log.mid(log.size() - 2).join(u'|'),
                  u"Data transfer aborted|Rolled back; the destination database is unchanged."_s)
            << log.join(u'\n').toStdString();
        EXPECT_TRUE(FForm->isVisible());
        // The digest taken before the first case holds for all three, since each abort has to put
        // the destination back as it was.
        EXPECT_EQ(ZelTest::DatabaseDigest(Db(u"target"_s)), before);
        // Without a run the same closes the wizard.
        c.Stop(FForm.get());
        EXPECT_FALSE(FForm->isVisible());
        FForm.reset();
    }
}

// Three files for three results: a byte order mark, bytes that are not valid UTF-8, and plain
// ASCII.
TEST_F(DataTransferWizardTest, SourceScriptEncodingIsDetectedAndItsOwnBeginSkipsTheOptions)
{
    Open(u"home"_s);
    const QString be = Path(u"be.sql"_s), legacy = Path(u"legacy.sql"_s), plain = Path(u"plain.sql"_s);
    const std::unique_ptr<TEncoding> utf16be = TEncoding::BigEndianUnicode();
    // The preamble is the byte order mark, put in front by hand because GetBytes encodes just the
    // text.
    ZelTest::WriteFile(be, utf16be->GetPreamble() + utf16be->GetBytes(u"create table b (x);\n"_s));
    // Single bytes such as E9 followed by a space cannot be UTF-8. The literal is split before the
    // last "e" because a hex escape takes in all hex digits that follow, and \xE9e would be one
    // number too large for a char.
    ZelTest::WriteFile(legacy, "create table l (x); insert into l values ('caf\xE9 cr\xE8me br\xFBl\xE9" "e na\xEFve');\n");
    ZelTest::WriteFile(plain, "create table p (x);\n");
    NewForm(u"home"_s);
    Next();
    Click(u"ImportRadioButton"_s);
    Next();
    Click(u"SourceSQLScriptRadioButton"_s);
    Next();
    auto* edit = Control<TZelEdit>(u"SourceSQLScriptFileNameEdit"_s);
    // None of the three scripts has a BEGIN, so each one leads to the Options page.
    const struct { QString File; QString Checked; int After; } cases[] = {
        {be, u"SourceSQLScriptEncodingUTF16beRadioButton"_s, Form::pgOptions},
        {legacy, u"SourceSQLScriptEncodingDefaultRadioButton"_s, Form::pgOptions},
        {plain, u"SourceSQLScriptEncodingASCIIRadioButton"_s, Form::pgOptions},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        // The same form is used for all files, so each new name has to bring a new detection and
        // replace the encoding chosen for the file before.
        edit->setText(c.File);
        EXPECT_EQ(Next(), Form::pgSourceSQLScriptEncoding);
        EXPECT_TRUE(Control<TZelRadioButton>(c.Checked)->isChecked());
        // Without a transaction of its own in the script, the wizard offers to wrap the import in
        // one.
        EXPECT_TRUE(Control<TZelToggleSwitch>(u"OptionsUseTransactionCheckBox"_s)->isChecked());
        EXPECT_EQ(Next(), c.After);
        // Only "Use transaction" shows for a script.
        EXPECT_TRUE(Control<TZelToggleSwitch>(u"OptionsDropDestinationCheckBox"_s)->isHidden());
        EXPECT_FALSE(Control<TZelToggleSwitch>(u"OptionsUseTransactionCheckBox"_s)->isHidden());
        // Two steps back: from Options to the encoding page, then to the file name.
        FForm->Wizard()->Button(wbBack)->click();
        FForm->Wizard()->Button(wbBack)->click();
        EXPECT_EQ(Page(), Form::pgSourceSQLScriptFileName);
    }
    // The legacy script runs decoded with the code page found.
    edit->setText(legacy);
    Next();
    // The "Default" choice names the code page that was detected; the test accepts any of the
    // windows-125x family.
    EXPECT_TRUE(Control<TZelRadioButton>(u"SourceSQLScriptEncodingDefaultRadioButton"_s)->text().contains(u"windows-125"_s));
    while (Page() != Form::pgInProgress)
        ASSERT_GE(Next(), 0);
    // Whatever legacy code page the detector settles on, its text is what
    // the import stored, not a UTF-8 reading with replacement characters.
    const std::unique_ptr<TEncoding> detected = DetectFileEncoding(legacy);
    ASSERT_TRUE(detected);
    // 65001 is the UTF-8 code page, which would turn the single bytes into replacement characters.
    ASSERT_NE(detected->CodePage(), 65001);
    // The same bytes as in the file, decoded with the detected code page, so the test does not
    // depend on which one was picked.
    const QString expected = detected->GetString("caf\xE9 cr\xE8me br\xFBl\xE9" "e na\xEFve");
    EXPECT_EQ(Db(u"home"_s).QueryFirstValue(u"select x from l"_s), expected) << LogLines().join(u'\n').toStdString();
    EXPECT_FALSE(expected.contains(QChar(0xFFFD)));

    // A BEGIN of its own: Options is skipped, the choice repeats the check.
    FForm.reset();
    // The file is written again under the same name, now with a transaction, and a new wizard
    // reads it.
    ZelTest::WriteFile(plain, "begin;\ncreate table q (x);\ncommit;\n");
    NewForm(u"home"_s);
    Next();
    Click(u"ImportRadioButton"_s);
    Next();
    Click(u"SourceSQLScriptRadioButton"_s);
    Next();
    Control<TZelEdit>(u"SourceSQLScriptFileNameEdit"_s)->setText(plain);
    Next();
    EXPECT_FALSE(Control<TZelToggleSwitch>(u"OptionsUseTransactionCheckBox"_s)->isChecked());
    // The page is hidden and not merely passed over, so the next click goes from the encoding
    // straight to "Ready to start".
    EXPECT_FALSE(FForm->Page(Form::pgOptions)->PageVisible());
    EXPECT_EQ(Next(), Form::pgReadyToStart);
}

// The first half loads prepared lines and checks the controls; the second half makes choices and
// checks the lines that are saved.
TEST_F(DataTransferWizardTest, StateIsSavedInControlOrderAndLoadedWithTheVersionRule)
{
    Open(u"home"_s);
    TStringList* state = KorvaneUISettings()->GetDataTransferWizardState();
    // The version rule: an index prefix entry from a state below version 2 is ignored, so "=0"
    // leaves the toggle at its default, on. From version 2 the same line switches it off. Unknown
    // control names and values that are not boolean, such as "maybe", change nothing.
    const struct { const char* Name; QStringList Lines; bool Prefix; bool Import; bool Drop; } cases[] = {
        {"no version", {u"OptionsPrefixIndexNameCheckBox=0"_s}, true, false, true},
        {"version 1", {u"StateVersion=1"_s, u"OptionsPrefixIndexNameCheckBox=0"_s}, true, false, true},
        {"version 2", {u"StateVersion=2"_s, u"OptionsPrefixIndexNameCheckBox=0"_s}, false, false, true},
        {"import, odd entries",
         {u"StateVersion=2"_s, u"ImportRadioButton=1"_s, u"NoSuchControl=1"_s, u"OptionsDropDestinationCheckBox=maybe"_s},
         true, true, true},
        {"booleans as words", {u"StateVersion=2"_s, u"OptionsDropDestinationCheckBox=False"_s}, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Replaces whatever the form of the previous case saved when it was destroyed, so each
        // case starts from its own lines.
        state->SetLines(c.Lines);
        NewForm(u"home"_s);
        EXPECT_EQ(Control<TZelToggleSwitch>(u"OptionsPrefixIndexNameCheckBox"_s)->isChecked(), c.Prefix);
        EXPECT_EQ(Control<TZelRadioButton>(u"ImportRadioButton"_s)->isChecked(), c.Import);
        // The two radio buttons exclude each other, so loading the import choice must also clear
        // the export one.
        EXPECT_EQ(Control<TZelRadioButton>(u"ExportRadioButton"_s)->isChecked(), !c.Import);
        EXPECT_EQ(Control<TZelToggleSwitch>(u"OptionsDropDestinationCheckBox"_s)->isChecked(), c.Drop);
        if (QByteArray(c.Name) == "version 1") {
            EXPECT_EQ(state->IndexOfName(u"OptionsPrefixIndexNameCheckBox"_s), -1);   // migrated in the list itself
        }
        FForm.reset();
    }

    // Saving: the version first, then the named controls in creation order;
    // unchecked radio buttons and empty texts leave nothing; no password.
    state->Clear();
    NewForm(u"home"_s);
    Click(u"ImportRadioButton"_s);
    Click(u"SourceADODataSourceRadioButton"_s);
    // The password sits in braces and contains a semicolon, which ODBC allows. A plain split at
    // semicolons would drop "PWD={s" and keep "cret}", which is why the last check of this test
    // looks for "cret".
    Control<TZelEdit>(u"SourceADOConnectionEdit"_s)->setText(u"DSN=Shop;UID=me;PWD={s;cret};"_s);
    // Destroying the form is what writes the state, so the lines are read after this.
    FForm.reset();
    const QStringList lines = state->Lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), u"StateVersion=2"_s);
    // Radio buttons are saved as 1 and toggles as -1 or 0. The target choice is saved too,
    // although an import does not use it.
    EXPECT_EQ(lines.mid(1, 7),
              (QStringList{u"ImportRadioButton=1"_s, u"TargetSQLiteDatabaseRadioButton=1"_s,
                           u"SourceADODataSourceRadioButton=1"_s, u"TargetSQLScriptEncodingDefaultRadioButton=1"_s,
                           u"TargetSQLScriptEncodingWritePreambleCheckBox=-1"_s,
                           u"SourceADOConnectionEdit=DSN=Shop;UID=me;"_s, u"SourceSQLScriptEncodingDefaultRadioButton=1"_s}));
    // 22 lines: the version, the seven above, seven options and seven object types. Toggles are
    // written even when they are off, unlike radio buttons, as the "=0" line below shows.
    EXPECT_EQ(lines.count(), 1 + 7 + 7 + 7);   // then the options and the object types
    EXPECT_TRUE(lines.contains(u"OptionsEmptyDestinationCheckBox=0"_s));
    EXPECT_TRUE(lines.contains(u"ObjectTypesViewsCheckBox=-1"_s));
    EXPECT_FALSE(lines.join(u' ').contains(u"cret"_s));
}

// Escape means two things here, and an open list has to take precedence over closing the wizard.
TEST_F(DataTransferWizardTest, EscapeWithAListDroppedDownClosesOnlyTheList)
{
    Open(u"shop"_s, kShop);
    Open(u"other"_s);
    NewForm(u"shop"_s);
    // Three steps with the defaults: the action, the destination, then the list of databases.
    Next();
    Next();
    Next();
    ASSERT_EQ(Page(), Form::pgTargetSQLiteDatabase);
    auto* list = Control<TZelComboBox>(u"TargetSQLiteDatabaseComboBox"_s);
    list->showPopup();
    ASSERT_TRUE(list->IsDroppedDown());
    // The key goes to the wizard and not to the list, so it is the wizard that has to notice the
    // open list and stay.
    QTest::keyClick(FForm->Wizard()->Wizard(), Qt::Key_Escape);
    EXPECT_TRUE(FForm->isVisible());
    list->hidePopup();
    // The list may need a few rounds of events before it reports itself closed, and the second
    // Escape counts only after that.
    ASSERT_TRUE(ZelTest::WaitFor([&] {
        QApplication::processEvents();
        return !list->IsDroppedDown();
    }));
    QTest::keyClick(FForm->Wizard()->Wizard(), Qt::Key_Escape);
    EXPECT_FALSE(FForm->isVisible());
}

// The ODBC import from the wizard: the "..." of the ODBC page opens the
// connection editor, the tree lists the source's tables, the run copies them.
TEST_F(DataTransferWizardTest, OdbcSourceIsChosenInTheConnectionEditorAndImported)
{
    ZelTest::TOdbcSandbox& sandbox = ZelTest::OdbcSandbox();
    const QString source = Path(u"odbc.db"_s);
    // A text, an empty text and a null, because an import could easily confuse the last two.
    ZelTest::CreateTestDatabaseFile(source, u"create table items (id integer primary key, name text);"
                                            "insert into items values (1, 'pen'), (2, ''), (3, null);"_s);
    // The data source has to be registered before the wizard connects, as the connection string
    // refers to it by name.
    sandbox.AddSQLiteDsn(u"WizardItems"_s, source);
    // "mine" has nothing to do with the source and must still be there after the import.
    Open(u"home"_s, u"create table mine (x); insert into mine values (42);"_s);
    NewForm(u"home"_s);
    Next();
    Click(u"ImportRadioButton"_s);
    Next();
    Click(u"SourceADODataSourceRadioButton"_s);
    EXPECT_EQ(Next(), Form::pgSourceADOConnection);
    EXPECT_EQ(Title(), u"ODBC connection"_s);
    EXPECT_FALSE(NextEnabled());
    // Set up before the click, because the click that opens the editor returns only after the
    // editor is closed. The handler fills in the string and presses OK from inside.
    ZelTest::WhenShown<TfrmConnEdit>([](TfrmConnEdit* editor) {
        editor->UseConnectionStringRadioButton()->click();
        editor->ConnectionStringEdit()->setText(u"DSN=WizardItems;"_s);
        editor->OKButton()->click();
    });
    // The search is limited to this page, since "..." is a caption that other pages may use as
    // well.
    for (TZelButton* button : FForm->Page(Form::pgSourceADOConnection)->findChildren<TZelButton*>())
        if (button->text() == u"..."_s)
            button->click();
    EXPECT_EQ(Control<TZelEdit>(u"SourceADOConnectionEdit"_s)->text(), u"DSN=WizardItems;"_s);
    EXPECT_TRUE(NextEnabled());
    EXPECT_EQ(Next(), Form::pgOptions);
    // The reverse of the script export: the index prefix is offered and keeping the row ids is
    // not.
    EXPECT_FALSE(Control<TZelToggleSwitch>(u"OptionsPrefixIndexNameCheckBox"_s)->isHidden());
    EXPECT_TRUE(Control<TZelToggleSwitch>(u"OptionsPreserveRowIDCheckBox"_s)->isHidden());
    EXPECT_EQ(Next(), Form::pgObjectTypes);
    EXPECT_TRUE(Control<TZelToggleSwitch>(u"ObjectTypesConstraintsCheckBox"_s)->isHidden());
    EXPECT_FALSE(Control<TZelToggleSwitch>(u"ObjectTypesIndexesCheckBox"_s)->isHidden());
    EXPECT_EQ(Next(), Form::pgObjects);
    EXPECT_EQ(Title(), u"Select objects to import"_s);
    ASSERT_EQ(FForm->ObjectsTree()->topLevelItemCount(), 1);
    EXPECT_EQ(FForm->ObjectsTree()->topLevelItem(0)->text(0), u"items"_s);
    EXPECT_EQ(FForm->ObjectsTree()->topLevelItem(0)->childCount(), 3);   // structure, data, the key's index
    EXPECT_EQ(Next(), Form::pgReadyToStart);
    EXPECT_EQ(Next(), Form::pgInProgress);
    const QStringList log = LogLines();
    EXPECT_EQ(log.at(log.size() - 2), u"Data transfer complete"_s) << log.join(u'\n').toStdString();
    // Empty and null come out differently: row 2 gives "2=" and row 3 gives "3=NULL".
    EXPECT_EQ(Db(u"home"_s).QueryFirstValue(u"select group_concat(id || '=' || ifnull(name, 'NULL'), ' ') from items"_s),
              u"1=pen 2= 3=NULL"_s);
    EXPECT_EQ(Db(u"home"_s).QueryFirstValue(u"select x from mine"_s), u"42"_s);

    // A source that does not connect keeps the wizard on its page.
    FForm.reset();
    NewForm(u"home"_s);
    Next();
    Click(u"ImportRadioButton"_s);
    Next();
    Click(u"SourceADODataSourceRadioButton"_s);
    Next();
    // The page accepts any text as a connection, so the wrong name is not noticed here or on the
    // two steps that follow.
    Control<TZelEdit>(u"SourceADOConnectionEdit"_s)->setText(u"DSN=NoSuchSource;"_s);
    Next();
    Next();
    ASSERT_EQ(Page(), Form::pgObjectTypes);
    // The source is first opened when its tables have to be listed, on leaving "Object types".
    // GoNext is called directly so that the error reaches RaisedMessage without passing through a
    // button's click handler.
    const QString raised = ZelTest::RaisedMessage([&] { FForm->Wizard()->GoNext(); });
    // IM002 is the ODBC state for a data source name that was not found.
    EXPECT_TRUE(raised.contains(u"IM002"_s)) << raised.toStdString();
    EXPECT_EQ(Page(), Form::pgObjectTypes);
}

} // namespace

namespace {

// Import/Export > Data Transfer Wizard of the running main window: the
// menu entry opens the wizard over the open databases; its run copies the
// current database into the other one and closing it saves its choices.
TEST(DataTransferWizardFromTheMainWindow, TheMenuEntryOpensTheWizardOverTheOpenDatabases)
{
    QTemporaryDir dir;
    // There is no fixture here, so the test loads the SQLite library itself before it creates
    // files.
    ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    SettingsObject()->SetSingleInstance(false);
    // Databases remembered from another session would join the two opened here, and "b" would no
    // longer be the one other database.
    KorvaneBaseSettings()->SetRememberOpenDatabases(false);
    KorvaneUISettings()->GetDataTransferWizardState()->Clear();
    const QString a = ZelTest::CreateTestDatabaseFile(dir.filePath(u"a.db"_s), kShop);
    const QString b = ZelTest::CreateTestDatabaseFile(dir.filePath(u"b.db"_s), u"create table other (x)"_s);
    TViewModel* vm = nullptr;
    QObject* view = nullptr;
    CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, vm, view);
    // The pointers turn null if the window or its model is destroyed along the way, which makes
    // the deletes at the end harmless in that case.
    QPointer<TKorvaneMainViewModel> main = static_cast<TKorvaneMainViewModel*>(vm);
    QPointer<QObject> mainForm = view;
    ASSERT_TRUE(main && mainForm);
    static_cast<QWidget*>(view)->show();
    ASSERT_TRUE(main->OpenDatabase(b, u"b"_s, false));
    ASSERT_TRUE(main->OpenDatabase(a, u"a"_s, false));
    // "a" becomes the source, which leaves "b" as the one possible destination, chosen without a
    // click.
    main->MetadataList()->SetCurrentMetadata(main->MetadataList()->FindAlias(u"a"_s));

    QAction* entry = nullptr;
    // The entry is matched by the end of its object name, so a prefix in front of it does not
    // matter.
    for (QAction* action : static_cast<QWidget*>(view)->findChildren<QAction*>())
        if (action->objectName().endsWith(u"miDataTransferWizard"_s))
            entry = action;
    ASSERT_NE(entry, nullptr);
    // The state of the actions is brought up to date by hand, because the entry has to be enabled
    // before it can be triggered.
    main->UpdateActionStates();
    ASSERT_TRUE(entry->isEnabled());

    QStringList pages, log;
    QString target;
    // The handler runs while trigger() below is still waiting for the wizard, so the locals it
    // fills by reference are alive and complete once trigger() returns.
    ZelTest::WhenShown<TDataTransferWizardForm>([&](TDataTransferWizardForm* form) {
        TWizardControl* wizard = form->Wizard();
        // Each title is taken after a step, so the Welcome page is not among them. GoNext
        // returning false ends the loop on a page that refuses to go on, and the step into the
        // progress page performs the whole transfer.
        while (wizard->ActivePageIndex() != TDataTransferWizardForm::pgInProgress && wizard->GoNext())
            pages.append(wizard->ActivePage()->Title());
        target = form->findChild<TZelComboBox*>(u"TargetSQLiteDatabaseComboBox"_s)->currentText();
        // The log is read before Finish closes the form that owns it.
        log = form->Log()->toPlainText().split(u'\n');
        wizard->GoNext();
        wizard->Button(wbFinish)->click();
    });
    entry->trigger();
    EXPECT_EQ(pages.join(u", "_s), u"Action, Destination, Select the SQLite database to export to, Options, "
                                   "Object types, Select objects to export, Ready to start, Data transfer in progress"_s);
    EXPECT_EQ(target, u"b"_s);
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.at(log.size() - 2), u"Data transfer complete"_s) << log.join(u'\n').toStdString();
    TDLSQLiteDatabase* into = main->MetadataList()->FindAlias(u"b"_s)->Database();
    TDLSQLiteDatabase* from = main->MetadataList()->FindAlias(u"a"_s)->Database();
    EXPECT_EQ(ZelTest::TableDigest(*into, u"customer"_s), ZelTest::TableDigest(*from, u"customer"_s));
    EXPECT_EQ(into->QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);
    // The wizard went with its window and left its choices in the settings.
    QCoreApplication::processEvents();
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(),
                             [](QWidget* w) { return qobject_cast<TDataTransferWizardForm*>(w) != nullptr; }));
    const QStringList state = KorvaneUISettings()->GetDataTransferWizardState()->Lines();
    ASSERT_FALSE(state.isEmpty());
    EXPECT_EQ(state.first(), u"StateVersion=2"_s);
    // The chosen database is saved by its alias and not by its file.
    EXPECT_TRUE(state.contains(u"TargetSQLiteDatabaseComboBox=b"_s));
    // The window is deleted before the view model it is bound to.
    delete mainForm.data();
    delete main.data();
}

} // namespace
