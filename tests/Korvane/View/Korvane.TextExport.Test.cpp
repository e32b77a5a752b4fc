// The text export dialog over a real table: the proposed file, the switches
// that follow the delimiter, the written file and the refused overwrite.
#include "Korvane.TextExport.h"

#include "Korvane.ImportRun.h"
#include "Zel.Button.h"
#include "Zel.Edit.h"
#include "Zel.Memo.h"
#include "Zel.RadioButton.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Runs the export dialog modally over an open three-row table and compares the written file byte
// for byte. A callback registered before ShowModal presses the buttons and copies what it sees
// into locals, which are checked once the dialog has closed. The fixture records each question
// asked and replies with Answer, yes by default, so a test can decline an overwrite by changing
// that field. Its hook is process-wide and is put back in TearDown.
class TextExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Test.Open();
        // The second name contains both the semicolon used as delimiter and a double quote, and
        // the third is null, so the written file shows how each is handled.
        Test.Db.Execute(u"create table orders (id integer primary key, name text, price real);"
                        "insert into orders values (1, 'ann', 2.5), (2, 'b;o\"b', 3), (3, null, 10.25)"_s);
        Table.SetDatabase(&Test.Db);
        Table.SetTableName(u"orders"_s);
        Table.Open();
        FPrevious = SetMessageDlgProc([this](const QString& Msg, TMsgDlgType, TMsgDlgButtons, int,
                                             std::optional<TMsgDlgBtn>) {
            Questions << Msg;
            return Answer;
        });
    }
    void TearDown() override { SetMessageDlgProc(FPrevious); }

    ZelTest::TMainFormScope MainForm;
    ZelTest::TTestDatabase Test;
    TDLTable Table;
    QStringList Questions;
    int Answer = mrYes;
    TMessageDlgProc FPrevious;
};

} // namespace

TEST_F(TextExportTest, ProposesTheFileAndWritesTheTableWithTheChosenDelimiter)
{
    TfrmTextExport form;
    form.SetDataSet(&Table);
    form.SetTextDataPath(Test.Dir.path());
    // This folder and name are expected to give way: the dialog proposes orders.csv in the text
    // data path.
    form.SetTextFileName(u"/somewhere/else.csv"_s);
    form.SetDataSetName(u"orders"_s);
    form.SetSource(u"orders"_s);
    QString proposed, log, caption;
    bool quoteHiddenForTab = false, startWithEmptyOther = true;
    QString tabName;
    ZelTest::WhenShown<TfrmTextExport>([&](TfrmTextExport* f) {
        caption = f->windowTitle();
        proposed = f->TextFileName();
        // Choosing Tab changes the proposed extension to .tsv and hides the quoting switch.
        // Semicolon, chosen further down, brings .csv back.
        f->TabButton()->click();
        tabName = f->TextFileName();
        quoteHiddenForTab = !f->AlwaysQuoteSwitch()->isVisible();
        f->OtherButton()->click();
        // A custom delimiter left empty gives nothing to separate fields with, so Start must be
        // disabled until another choice is made.
        f->CustomDelimiterEdit()->clear();
        f->UpdateControlStates();
        startWithEmptyOther = f->StartButton()->isEnabled();
        f->SemicolonButton()->click();
        f->EncodingButton(TTextEncodingChoice::UTF8)->setChecked(true);
        f->WritePreambleSwitch()->setChecked(false);
        f->AlwaysQuoteSwitch()->setChecked(true);
        f->UpdateControlStates();
        EXPECT_TRUE(f->StartButton()->isEnabled());
        f->StartButton()->click();
        log = f->LogMemo()->toPlainText();
        f->resize(f->size());
        QApplication::processEvents();
        f->grab().save(ZelTest::ScreenshotPath(u"TextExport"_s));
        f->CloseButton()->click();
    });
    form.ShowModal();
    EXPECT_EQ(caption, u"Export To Text File (CSV, TSV) - orders"_s);
    const QString file = Test.Path(u"orders.csv"_s);
    EXPECT_EQ(proposed, file);
    EXPECT_EQ(tabName, Test.Path(u"orders.tsv"_s));
    EXPECT_TRUE(quoteHiddenForTab);
    EXPECT_FALSE(startWithEmptyOther);
    EXPECT_EQ(log, u"3 rows exported\nExport successful!"_s);
    EXPECT_EQ(form.Delimiter(), u';');
    EXPECT_EQ(form.TextDataPath(), Test.Dir.path());
    // Headings and text are quoted and numbers are not. The name b;o"b becomes "b;o""b", its inner
    // quote doubled, and the null leaves nothing between its two delimiters. Lines end in CR LF,
    // and with the preamble off the file begins directly with the first heading.
    EXPECT_EQ(ZelTest::ReadFile(file),
              QByteArray("\"id\";\"name\";\"price\"\r\n1;\"ann\";2.5\r\n2;\"b;o\"\"b\";3\r\n3;;10.25\r\n"));
    // orders.csv did not exist before, so there was no overwrite to ask about.
    EXPECT_TRUE(Questions.isEmpty());
}

TEST_F(TextExportTest, DecliningTheOverwriteWritesNothing)
{
    const QString file = Test.Path(u"keep.csv"_s);
    ZelTest::WriteFile(file, "old");
    Answer = mrNo;
    TfrmTextExport form;
    form.SetDataSet(&Table);
    // No data path or data set name is set here, so the export goes to the file given, which
    // already exists.
    form.SetTextFileName(file);
    ZelTest::WhenShown<TfrmTextExport>([&](TfrmTextExport* f) {
        f->UpdateControlStates();
        f->StartButton()->click();
        f->CloseButton()->click();
    });
    form.ShowModal();
    // Exactly one question was asked, and after the answer no the old content must still be there.
    EXPECT_EQ(Questions, QStringList{u"Overwrite existing file?"_s});
    EXPECT_EQ(ZelTest::ReadFile(file), QByteArray("old"));
    // A closed data set cannot be exported.
    Table.Close();
    // The form object outlives its modal run, so its controls can be brought up to date again
    // after the table is closed.
    form.UpdateControlStates();
    EXPECT_FALSE(form.StartButton()->isEnabled());
}
