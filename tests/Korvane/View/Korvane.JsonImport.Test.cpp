// The file import dialog over a two-sheet workbook made by Debian's
// python3-openpyxl and over JSON files: the detected box, the source table
// choice, the reader chosen by the extension, an import and a failed one.
#include "Korvane.JsonImport.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.Memo.h"
#include "Zel.RadioButton.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Digest.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Orders has a heading and 1200 rows, with price = id + 0.5. People List has two rows and a space
// in its name, which the proposed table name must cope with.
const char* const kWorkbook = R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Orders'
ws.append(['id', 'item', 'price'])
for i in range(1, 1201):
    ws.append([i, 'item %d' % i, i + 0.5])
people = wb.create_sheet('People List')
people.append(['name', 'born'])
people.append(['ann', 1990])
people.append(['bob', 1985])
wb.save(sys.argv[1])
)";

bool MakeWorkbook(const QString& Path)
{
    QProcess python;
    // Prefers the system's Python and otherwise searches the PATH. A missing openpyxl ends the
    // script with a nonzero exit code, so the function returns false and the test stops at its
    // assertion.
    python.start(QFile::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s : u"python3"_s,
                 {u"-c"_s, QString::fromUtf8(kWorkbook), Path});
    return python.waitForFinished(60000) && python.exitCode() == 0 && QFile::exists(Path);
}

// Opens a test database with one table, keep, which later serves as a name that is already taken
// and as content that a failed import must leave alone.
class FileImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Test.Open();
        Test.Db.Execute(u"create table keep (k text); insert into keep values ('before')"_s);
    }
    // Declared before Test, so it is constructed first and destroyed after the database.
    ZelTest::TMainFormScope MainForm;
    ZelTest::TTestDatabase Test;
};

} // namespace

TEST_F(FileImportTest, AWorkbookOfTwoSheetsOffersTheTableAndImportsTheChosenOne)
{
    const QString book = Test.Path(u"sales.xlsx"_s);
    ASSERT_TRUE(MakeWorkbook(book));
    TfrmJsonImport form;
    form.SetImportFormat(ifXML);   // the reader follows the file, not the command
    form.SetDatabase(&Test.Db);
    form.SetFileName(book);
    QString caption, firstMemo, secondMemo, proposed, log, buttonCaption;
    bool panelShown = false, started = false;
    QStringList sheets;
    ZelTest::WhenShown<TfrmJsonImport>([&](TfrmJsonImport* f) {
        caption = f->windowTitle();
        panelShown = f->TablePanel()->isVisible();
        sheets = f->TableComboBox()->Items();
        firstMemo = f->DetectedMemo()->toPlainText();
        f->resize(f->size());
        QApplication::processEvents();
        f->grab().save(ZelTest::ScreenshotPath(u"FileImport"_s));
        // The memo and the proposed name are read right after the change, with no events pumped,
        // so both must follow the box at once.
        f->TableComboBox()->setCurrentIndex(1);
        secondMemo = f->DetectedMemo()->toPlainText();
        proposed = f->TableNameEdit()->text();
        // Back to the first sheet, since the import takes the chosen one and the checks below
        // expect Orders.
        f->TableComboBox()->setCurrentIndex(0);
        f->UpdateControlStates();
        started = f->StartButton()->isEnabled();
        f->StartButton()->click();
        log = f->LogMemo()->toPlainText();
        buttonCaption = f->StartButton()->text();
        f->CloseButton()->click();
    });
    // Returns after the callback has clicked Close, so the callback has to be registered first and
    // its results are checked afterwards.
    form.ShowModal();
    EXPECT_EQ(caption, u"Import XML File"_s);
    EXPECT_TRUE(panelShown);
    EXPECT_EQ(sheets, (QStringList{u"Orders"_s, u"People List"_s}));
    EXPECT_TRUE(firstMemo.startsWith(u"1200 row(s) found.\nColumns, worked out from the values:\n    id: integer\n"_s))
        << firstMemo.toStdString();
    EXPECT_TRUE(secondMemo.startsWith(u"2 row(s) found.\n"_s)) << secondMemo.toStdString();
    // The name contains a space and is therefore proposed in brackets.
    EXPECT_EQ(proposed, u"[People List]"_s);
    EXPECT_TRUE(started);
    EXPECT_EQ(buttonCaption, u"Start"_s);
    EXPECT_TRUE(log.startsWith(u"Import complete in "_s)) << log.toStdString();
    EXPECT_EQ(form.ImportedTable(), u"Orders"_s);
    // The ids 1 to 1200 add up to 1200 * 1201 / 2 = 720600, and 1200 halves add 600, which makes
    // 721200.0.
    EXPECT_EQ(Test.Db.QueryFirstValue(u"select count(*) || ' ' || sum(price) from Orders"_s), u"1200 721200.0"_s);
}

TEST_F(FileImportTest, TheExtensionChoosesTheReaderAndAFailedRunOnlyLogs)
{
    const QString text = Test.Path(u"people.txt"_s);
    // JSON under a .txt name, and no import format is set on the form, so the file has to lead to
    // the reader.
    ZelTest::WriteFile(text, R"([{"name": "ann"}, {"name": "bob"}])");
    const QString broken = Test.Path(u"broken.json"_s);
    ZelTest::WriteFile(broken, "[{\"name\": ");
    const QString before = ZelTest::DatabaseDigest(Test.Db);
    TfrmJsonImport form;
    form.SetDatabase(&Test.Db);
    form.SetFileName(text);
    QString detected, log, brokenMemo;
    bool brokenStart = true;
    ZelTest::WhenShown<TfrmJsonImport>([&](TfrmJsonImport* f) {
        detected = f->DetectedMemo()->toPlainText();
        // A new name that exists leaves Start on; the run fails in CREATE TABLE.
        f->TableNameEdit()->setText(u"keep"_s);
        f->UpdateControlStates();
        f->StartButton()->click();
        log = f->LogMemo()->toPlainText();
        f->FileNameEdit()->setText(broken);
        // Setting the name reads the file at once. The broken one must still put something in the
        // memo, though the wording is not fixed here, and must switch Start off.
        brokenMemo = f->DetectedMemo()->toPlainText();
        f->UpdateControlStates();
        brokenStart = f->StartButton()->isEnabled();
        f->CloseButton()->click();
    });
    form.ShowModal();
    EXPECT_TRUE(detected.startsWith(u"2 row(s) found."_s)) << detected.toStdString();
    EXPECT_TRUE(log.contains(u"already exists"_s)) << log.toStdString();
    EXPECT_FALSE(brokenMemo.isEmpty());
    EXPECT_FALSE(brokenStart);
    EXPECT_TRUE(form.ImportedTable().isEmpty());
    // The digest from before the run must still match, so the refused CREATE TABLE left nothing
    // behind and keep still holds its row.
    EXPECT_EQ(ZelTest::DatabaseDigest(Test.Db), before);
}

TEST_F(FileImportTest, TheTablesAreKnownBeforeTheDialogIsActivated)
{
    // As the text import: the activation is a window-system event that may
    // come late or not at all, so nothing is pumped before the checks.
    const QString file = Test.Path(u"keep.json"_s);
    ZelTest::WriteFile(file, R"([{"k": "after"}])");
    TfrmJsonImport form;
    form.SetImportFormat(ifJSON);
    form.SetDatabase(&Test.Db);
    form.SetFileName(file);
    form.show();
    // Confirms that the form was not activated, so the checks below cannot pass thanks to work
    // done on activation.
    EXPECT_FALSE(form.isActiveWindow());
    EXPECT_EQ(form.TablesComboBox()->Items(), QStringList{u"keep"_s});
    EXPECT_TRUE(form.ExistingTableButton()->isChecked());   // the file's name names a table that exists
    EXPECT_EQ(form.TablesComboBox()->currentText(), u"keep"_s);
    form.close();
}
