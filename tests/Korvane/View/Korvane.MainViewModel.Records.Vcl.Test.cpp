// The main view model's object and grid commands with the real prompts,
// grid and message box, offscreen, driven from timers: the Rename Table box,
// the set-cells prompt writing into a real grid's selected cells, and the
// information box of the JSON editor on a BLOB that holds no JSON.
#include "Korvane.MainViewModel.Records.Vcl.h"

#include "Korvane.MainViewModel.h"
#include "Zel.DBGrid.h"
#include "Zel.Button.h"
#include "Zel.Edit.h"
#include "Zel.Labels.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.MessageDlg.h"
#include "Zel.ObjectEditor.Vcl.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SynMemo.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Digest.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Each test gets a new view model over its own three-row file in a temporary directory. The
// members are destroyed in reverse order of declaration, so the directory outlives the view model,
// and TearDown has already destroyed the view model by then.
class RecordCommandsVclTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        FVM = std::make_unique<TKorvaneMainViewModel>();
        // Row 1 carries three bytes that are not JSON, and rows 2 and 3 a null. The JSON editor
        // test needs the first, and the set-cells test compares both kinds.
        const QString file = CreateTestDatabaseFile(
            FDir.path() + u"/shop.db"_s,
            u"create table Orders(id integer primary key, name text, qty integer, data blob);"
            u"insert into Orders values (1, 'one', 10, x'00ff10'), (2, 'two', 20, null), (3, 'three', 30, null)"_s);
        FVM->MetadataList()->OpenDatabase(file, u"shop"_s, false, {}, nullptr);
        FShop = FVM->MetadataList()->FindAlias(u"shop"_s);
        ASSERT_NE(FShop, nullptr);
        FVM->SetCurrentMetadata(FShop);
    }
    void TearDown() override
    {
        // The tests hand over a grid and queries that live on the test body's stack, so the view
        // model's pointers to them are cleared before it is destroyed.
        FVM->SetCurrentGrid(nullptr);
        FVM->SetCurrentDataSet(nullptr);
        FVM.reset();
    }

    // Reads over the same connection the commands write to, so it would also see changes not yet
    // committed.
    QString Value(const QString& sql) { return FShop->Database()->QueryFirstValue(sql); }

    TMainFormScope FMainForm;
    QTemporaryDir FDir;
    std::unique_ptr<TKorvaneMainViewModel> FVM;
    // Found in the view model's metadata list and not deleted here; not to be used after FVM is
    // reset.
    TDLSQLiteMetadata* FShop = nullptr;
};

// Finds the button by the object name that belongs to its dialog code, not by its caption, so the
// text on the button does not matter. When no button matches, nothing is clicked.
void ClickButton(QWidget* form, TMsgDlgBtn button)
{
    for (auto* b : form->findChildren<QPushButton*>())
        if (b->objectName() == MsgDlgButtonName(button))
            b->click();
}

} // namespace

TEST_F(RecordCommandsVclTest, TheRenameTableBoxOffersTheOldNameAndRenamesToWhatIsTyped)
{
    // Taken under the old name and compared with the digest under the new one at the end, so the
    // rename has to keep the rows.
    const QString rows = TableDigest(*FShop->Database(), u"Orders"_s);
    QObject* table = nullptr;
    ASSERT_TRUE(FShop->FindObject(u"Orders"_s, table));
    FVM->SetCurrentObject(table);
    QString title, shown, label;
    // Registered before the command runs, because the command returns only after the box has been
    // answered. An ASSERT inside the callback leaves the callback, not the test.
    WhenNamedShown(u"TInputQuery_Editor"_s, [&](QWidget* form) {
        title = form->windowTitle();
        auto* edit = form->findChild<TZelEdit*>(u"edValue"_s);
        ASSERT_NE(edit, nullptr);
        shown = edit->text();
        // The last label with a text wins, which skips labels that are empty.
        for (auto* l : form->findChildren<QLabel*>())
            if (!l->text().isEmpty())
                label = l->text();
        edit->setText(u"Sales"_s);
        form->grab().save(ScreenshotPath(u"RenameTableBox"_s));
        form->findChild<TVclHelper*>()->OkButton()->click();
    });
    FVM->acRenameTableExecute(nullptr);
    EXPECT_EQ(title, u"Rename Table Orders"_s);
    EXPECT_EQ(shown, u"Orders"_s);
    EXPECT_TRUE(label.startsWith(u"New name"_s)) << label.toStdString();
    // An integer primary key without autoincrement creates no sqlite_sequence, so the renamed
    // table is the one table expected in sqlite_master.
    EXPECT_EQ(Value(u"select name from sqlite_master where type = 'table'"_s), u"Sales"_s);
    EXPECT_EQ(TableDigest(*FShop->Database(), u"Sales"_s), rows);
}

TEST_F(RecordCommandsVclTest, TheSetCellsPromptWritesItsValueIntoTheSelectedCellsOnly)
{
    TDLQuery query;
    query.SetDatabase(FShop->Database());
    query.SetSQLText(u"select * from Orders"_s);
    TDataSource source;
    source.SetDataSet(&query);
    TZelDBGrid grid;
    grid.SetDataSource(&source);
    query.Open();
    QApplication::processEvents();
    grid.SetCellSelect(true);
    // Rows 0 and 2 are the records with id 1 and 3. The true in the second call keeps the first
    // row selected, which leaves id 2 between them as the row that must not change.
    grid.SelectRow(0, false);
    grid.SelectRow(2, true);
    grid.SetSelectedField(query.FieldByName(u"name"_s));
    grid.View()->selectionModel()->clearSelection();   // the focused column only
    FVM->SetCurrentGrid(&grid);
    // Seeds the remembered value: the prompt has to offer it, and after OK the typed value has to
    // replace it.
    KeyValueSettings()->SetValues(u"LastSetCellValue"_s, u"previous"_s);
    // quote() turns a null into the text NULL, so row 2 reads 2:20:NULL. Without it the whole
    // concatenation would be null for rows 2 and 3, and group_concat would skip them unnoticed.
    const QString untouched = u"select group_concat(id || ':' || qty || ':' || quote(data), ',') from Orders"_s;
    const QString others = Value(untouched);

    QString title, offered;
    WhenNamedShown(u"TInputQuery_Editor"_s, [&](QWidget* form) {
        title = form->windowTitle();
        auto* memo = form->findChild<TZelSynMemo*>(u"mmoValue"_s);
        ASSERT_NE(memo, nullptr);
        offered = memo->Text();
        // The leading zeros show whether the value passes through a number on its way, as 007
        // would then come back as 7.
        memo->SetText(u"007"_s);
        form->resize(460, 220);
        QApplication::processEvents();
        form->grab().save(ScreenshotPath(u"SetCellsPrompt"_s));
        form->findChild<TVclHelper*>()->OkButton()->click();
    });
    FVM->acSetCellsToValueExecute(nullptr);
    EXPECT_EQ(title, u"Set cells to the same value"_s);
    EXPECT_EQ(offered, u"previous"_s);
    // 007 stays text; the second row and every other column keep their values.
    EXPECT_EQ(Value(u"select group_concat(id || '=' || name || ':' || typeof(name), ',') from Orders"_s),
              u"1=007:text,2=two:text,3=007:text"_s);
    EXPECT_EQ(Value(untouched), others);
    EXPECT_EQ(Value(u"pragma integrity_check"_s), u"ok"_s);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"LastSetCellValue"_s), u"007"_s);
    // The reads above share the writing connection and would pass inside an open transaction too,
    // so its end is checked separately.
    EXPECT_FALSE(FShop->Database()->InTransaction());
}

TEST_F(RecordCommandsVclTest, TheJsonEditorOnABlobWithoutJsonShowsTheInformationBox)
{
    TDLQuery query;
    query.SetDatabase(FShop->Database());
    query.SetSQLText(u"select * from Orders order by id"_s);
    query.Open();
    FVM->SetCurrentDataSet(&query);
    // The query stands on its first record after Open, which the order by makes id 1, the row with
    // the bytes 00 ff 10.
    FVM->SetCurrentField(query.FieldByName(u"data"_s));
    // Covers the whole database, so the refusal must leave every table as it was, not just this
    // cell.
    const QString before = DatabaseDigest(*FShop->Database());
    QString text, title;
    WhenShown<TMessageForm>([&](TMessageForm* box) {
        text = box->Message()->text();
        title = box->windowTitle();
        box->grab().save(ScreenshotPath(u"JsonEditorNotJson"_s));
        ClickButton(box, mbOK);
    });
    FVM->acJsonEditorExecute(nullptr);
    EXPECT_EQ(text, u"This BLOB is not JSON, so the JSON editor has nothing to show.\n\n"
                    u"To put JSON here, set the cell to null first -- the editor then opens empty."_s);
    EXPECT_EQ(title, MsgDlgTypeCaption(mtInformation));
    EXPECT_EQ(DatabaseDigest(*FShop->Database()), before);
}

TEST_F(RecordCommandsVclTest, ObjectsGoThroughTheQtClipboardIntoAnotherDatabase)
{
    const QString other = CreateTestDatabaseFile(FDir.path() + u"/other.db"_s, u"create table mine(m)"_s);
    FVM->MetadataList()->OpenDatabase(other, u"other"_s, false, {}, nullptr);
    TDLSQLiteMetadata* target = FVM->MetadataList()->FindAlias(u"other"_s);
    ASSERT_NE(target, nullptr);
    QObject* orders = nullptr;
    ASSERT_TRUE(FShop->FindObject(u"Orders"_s, orders));
    TZelObjectList<QObject> selection(false);
    selection.Add(orders);
    FVM->SetSelection(&selection);
    FVM->acCopyItemExecute(nullptr);
    // The selection is dropped before the clipboard is asked, so the copy must no longer depend on
    // it.
    FVM->SetSelection(nullptr);
    ASSERT_TRUE(MainViewModelHooks().ClipboardHasObjects());
    QStringList asked;
    // Answers Yes to every question and records its text. The lambda refers to a local list, so
    // the previous procedure is put back as soon as the paste returns.
    auto previous = SetMessageDlgProc([&](const QString& text, TMsgDlgType, TMsgDlgButtons, int, auto) {
        asked << text;
        return int(mrYes);
    });
    // Paste writes into the current database, so the target is made current between copy and
    // paste.
    FVM->SetCurrentMetadata(target);
    FVM->acPasteItemExecute(nullptr);
    SetMessageDlgProc(previous);
    EXPECT_EQ(asked, QStringList{u"Copy selected objects from [shop] to [other]?"_s});
    EXPECT_EQ(TableDigest(*target->Database(), u"Orders"_s), TableDigest(*FShop->Database(), u"Orders"_s));
    EXPECT_EQ(target->Database()->QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);
}
