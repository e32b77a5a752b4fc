// The text import dialog over real files and a real database: what the
// detection sets, the destination rules of "Start", an import into a new
// table and the state it leaves.
#include "Korvane.TextImport.h"

#include "Korvane.ImportRun.h"
#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.Memo.h"
#include "Zel.RadioButton.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each test starts with a database that holds only the table Customers and with a 2500-row CSV
// file on disk. Message boxes are replaced by a recorder that answers Yes, so a question cannot
// block a test and its text can be checked afterwards in Questions.
class TextImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Test.Open();
        Test.Db.Execute(u"create table Customers (id integer primary key, name text)"_s);
        File = Test.Path(u"orders.csv"_s);
        QByteArray text = "id;customer;price\r\n";
        // Row 1 reads "1;cust 1;1,5". The semicolon separates the fields and the comma is the
        // decimal sign, so the detection has to tell the two apart. Customer names repeat every
        // seven rows.
        for (int i = 1; i <= 2500; ++i)
            text += QByteArray::number(i) + ";cust " + QByteArray::number(i % 7) + ";" + QByteArray::number(i) + ",5\r\n";
        ZelTest::WriteFile(File, text);
        // The lambda captures the fixture, so the previous procedure is kept here and put back in
        // TearDown. Otherwise a later message would call into a destroyed object.
        FPrevious = SetMessageDlgProc([this](const QString& Msg, TMsgDlgType, TMsgDlgButtons, int,
                                             std::optional<TMsgDlgBtn>) {
            Questions << Msg;
            return int(mrYes);
        });
    }
    void TearDown() override { SetMessageDlgProc(FPrevious); }

    ZelTest::TMainFormScope MainForm;
    ZelTest::TTestDatabase Test;
    QString File;
    QStringList Questions;
    TMessageDlgProc FPrevious;
};

} // namespace

TEST_F(TextImportTest, DetectsASemicolonFileAndImportsItIntoANewTable)
{
    TfrmTextImport form;
    form.SetDatabase(&Test.Db);
    // A folder other than the file's own, so the check on TextDataPath after the dialog passes
    // only if the form has replaced it.
    form.SetTextDataPath(u"/elsewhere"_s);
    form.SetTextFileName(File);
    bool semicolon = false, names = false, newTable = false, autoDetect = false, startBefore = false;
    bool startAfter = true, neitherChecked = false;
    QString proposed, log;
    QStringList tables;
    // The action is registered before ShowModal, which does not return until the dialog closes. It
    // copies what it sees into locals, and the expectations run once the dialog is gone.
    ZelTest::WhenShown<TfrmTextImport>([&](TfrmTextImport* f) {
        semicolon = f->SemicolonButton()->isChecked();
        names = f->FieldNamesOnFirstRowSwitch()->isChecked();
        newTable = f->NewTableButton()->isChecked();
        autoDetect = f->AutoDetectSwitch()->isChecked();
        proposed = f->TableNameEdit()->text();
        // The enabled state is brought up to date by hand before it is read, here and again after
        // the import.
        f->UpdateControlStates();
        startBefore = f->StartButton()->isEnabled();
        f->grab().save(ZelTest::ScreenshotPath(u"TextImport"_s));
        // The log and the table list are read straight after the click, so the import has to be
        // finished when click() returns.
        f->StartButton()->click();
        log = f->LogMemo()->toPlainText();
        tables = f->TablesComboBox()->Items();
        neitherChecked = !f->NewTableButton()->isChecked() && !f->ExistingTableButton()->isChecked();
        f->UpdateControlStates();
        startAfter = f->StartButton()->isEnabled();
        f->grab().save(ZelTest::ScreenshotPath(u"TextImport_Done"_s));
        f->CloseButton()->click();
    });
    form.ShowModal();
    EXPECT_TRUE(semicolon);
    EXPECT_TRUE(names);
    EXPECT_TRUE(newTable);
    EXPECT_TRUE(autoDetect);
    EXPECT_EQ(form.DecimalSeparator(), u',');
    EXPECT_EQ(proposed, u"orders"_s);
    EXPECT_TRUE(startBefore);
    EXPECT_EQ(form.TextDataPath(), Test.Dir.path());
    EXPECT_EQ(form.ImportedTable(), u"orders"_s);
    // The prices are i + 0.5 for i from 1 to 2500: 2500 * 2501 / 2 = 3126250, plus 2500 * 0.5 =
    // 1250, gives 3127500. The trailing ".0" shows that the sum is a real number.
    EXPECT_EQ(Test.Db.QueryFirstValue(u"select count(*) || ' ' || sum(price) from orders"_s), u"2500 3127500.0"_s);
    const QStringList lines = log.split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], u"2500 rows imported, 0 rows skipped"_s);
    EXPECT_TRUE(lines[1].startsWith(u"Import complete in "_s));
    EXPECT_TRUE(tables.contains(u"orders"_s));
    // With neither destination chosen after the import, Start stays disabled and a second click
    // cannot repeat it.
    EXPECT_TRUE(neitherChecked);
    EXPECT_FALSE(startAfter);
    EXPECT_TRUE(Questions.isEmpty());
}

TEST_F(TextImportTest, ANewNameThatExistsInAnyCaseKeepsStartDisabled)
{
    TfrmTextImport form;
    form.SetDatabase(&Test.Db);
    form.SetTextFileName(File);
    // Each flag starts at the opposite of what is expected, so the test also fails if the dialog
    // action never runs.
    bool withTakenName = true, withFreeName = false, otherEmpty = true;
    ZelTest::WhenShown<TfrmTextImport>([&](TfrmTextImport* f) {
        f->NewTableButton()->click();
        // SQLite compares table names without regard to case, so CUSTOMERS collides with the
        // fixture's Customers.
        f->TableNameEdit()->setText(u"CUSTOMERS"_s);
        f->UpdateControlStates();
        withTakenName = f->StartButton()->isEnabled();
        f->TableNameEdit()->setText(u"customers2"_s);
        f->UpdateControlStates();
        withFreeName = f->StartButton()->isEnabled();
        f->OtherButton()->click();
        // The free table name is still in place here, so the empty custom delimiter alone is what
        // disables Start.
        f->CustomDelimiterEdit()->clear();
        f->UpdateControlStates();
        otherEmpty = f->StartButton()->isEnabled();
        f->CloseButton()->click();
    });
    form.ShowModal();
    EXPECT_FALSE(withTakenName);
    EXPECT_TRUE(withFreeName);
    EXPECT_FALSE(otherEmpty);
}

TEST_F(TextImportTest, TheTablesAreKnownBeforeTheDialogIsActivated)
{
    // A window manager may show a dialog without activating it, or activate
    // it only later: the destination rules hold from the first sight. The
    // activation is a window-system event, so nothing is pumped here.
    ZelTest::WriteFile(Test.Path(u"customers.csv"_s), "id;name\r\n1;Ann\r\n");
    TfrmTextImport form;
    form.SetDatabase(&Test.Db);
    form.SetTextFileName(Test.Path(u"customers.csv"_s));
    // A plain show() keeps control in the test, and the expectations run directly on the form
    // instead of in a callback.
    form.show();
    EXPECT_FALSE(form.isActiveWindow());
    EXPECT_EQ(form.TablesComboBox()->Items(), QStringList{u"Customers"_s});
    EXPECT_TRUE(form.ExistingTableButton()->isChecked());   // the file's name names a table that exists
    form.NewTableButton()->click();
    form.TableNameEdit()->setText(u"CUSTOMERS"_s);
    form.UpdateControlStates();
    EXPECT_FALSE(form.StartButton()->isEnabled());
    form.close();
}
