// The JSON cell editor over SQL datasets on real database files: Debian's
// library (no JSONB) and the test library that knows JSONB, driven from a
// timer.
#include "Korvane.JsonView.h"

#include "Korvane.CellEditors.TestSupport.h"

#include "Zel.MessageDlg.h"
#include "Zel.StatusBar.h"
#include "Zel.SQLite3.ValueInfo.h"
#include "Zel.SynMemo.h"
#include "Zel.System.Application.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>

using namespace Qt::StringLiterals;

namespace {

// Records the message boxes and answers each with OK, so a warning raised inside the modal editor
// cannot stall a test. A typical test opens a row, drives the form through Edit, calls Post and
// reads the table back with Value.
class JsonViewTest : public CellEditorFixture
{
protected:
    // The texts in the order shown. Tests compare the whole list or its size, which also proves
    // that a later step raised no further dialog.
    QStringList FMessages;
    TMessageDlgProc FPrevious;

    void SetUp() override
    {
        CellEditorFixture::SetUp();
        FPrevious = SetMessageDlgProc([this](const QString& msg, TMsgDlgType, TMsgDlgButtons, int,
                                             std::optional<TMsgDlgBtn>) {
            FMessages << msg;
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        // The replacement captures this fixture, so it has to go before the fixture does; a
        // message shown afterwards would write into a destroyed list.
        SetMessageDlgProc(FPrevious);
        CellEditorFixture::TearDown();
    }
    static QString Status(TfrmJsonView* form, int panel) { return form->StatusBar()->Panel(panel)->text(); }
    // Opens the editor as the grid would, with the storage it detects.
    void Edit(std::function<void(TfrmJsonView*)> action)
    {
        TJsonFieldStorage storage = jfText;
        // A failed assertion returns from this helper only; the calling test then goes on although
        // no editor was opened.
        ASSERT_TRUE(TfrmJsonView::CanEdit(V(), &FDb, storage));
        // Registered before EditJson is called, because that call returns only after the action
        // has pressed the button that closes the form.
        WhenShown<TfrmJsonView>(std::move(action));
        TfrmJsonView::EditJson(V(), &FDb, storage);
    }
    // The editor leaves the dataset in an edit state when it has written a value, and the caller
    // posts. In browse state nothing was written, so there is nothing to post; several tests check
    // for that state directly.
    void Post()
    {
        if (q.State() != dsBrowse)
            q.Post();
    }
};

} // namespace

TEST_F(JsonViewTest, StorageIsDetectedByTheLibrary)
{
    // A null has no content to look at, so the expected storage follows the declared type: text
    // gives jfText, blob gives jfBinary. A blob that holds readable JSON text still counts as
    // text, and a value that is no JSON reports jfText along with false.
    struct Case
    {
        QString type, literal;
        bool json;
        TJsonFieldStorage storage;
    } cases[] = {
        {u"text"_s, u"'{\"a\": [1, 2]}'"_s, true, jfText},
        {u"text"_s, u"'abc'"_s, false, jfText},
        {u"text"_s, u"null"_s, true, jfText},
        {u"blob"_s, u"null"_s, true, jfBinary},
        {u"blob"_s, u"cast('[1,2]' as blob)"_s, true, jfText},
        {u"blob"_s, u"x'5bff5d'"_s, false, jfText},   // not UTF-8: no JSON text
        {u"integer"_s, u"1"_s, false, jfText},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.type + u" "_s + c.literal).toStdString());
        // The next case needs another column type, so the table is made anew. The query is closed
        // first because SQLite refuses to drop a table that a running statement still reads.
        q.Close();
        FDb.Execute(u"drop table if exists t"_s);
        OpenRow(c.type, c.literal);
        // Seeded with jfBinary so that an expected jfText proves the function wrote its result,
        // even where it answers false.
        TJsonFieldStorage storage = jfBinary;
        EXPECT_EQ(TfrmJsonView::DetectStorage(V(), &FDb, storage), c.json);
        EXPECT_EQ(storage, c.storage);
        ++n;
    }
    // Guards against a table that was emptied or cut short; the number has to change with the
    // cases.
    EXPECT_EQ(n, 7);
    TJsonFieldStorage storage = jfBinary;
    EXPECT_FALSE(TfrmJsonView::DetectStorage(V(), nullptr, storage));
}

TEST_F(JsonViewTest, TextIsWrittenBackWithItsOwnLineBreaks)
{
    // The edit below adds a CR LF each time, and the written text shows it turned into the one
    // kind of break the stored value had. Stored "[1,\r2]" is edited to "[1,\r2,\r\n9]" and comes
    // back as "[1,\r2,\r9]".
    struct Case
    {
        QString stored, written;
    } cases[] = {
        {u"[1,\n2]"_s, u"[1,\n2,\n9]"_s},
        {u"[1,\r2]"_s, u"[1,\r2,\r9]"_s},
        {u"[1,\r\n2]"_s, u"[1,\r\n2,\r\n9]"_s},
        {u"[1,\n2,\r3]"_s, u"[1,\r\n2,\r\n3,\r\n9]"_s},   // mixed kinds: the editor's CR LF
        {u"[1, 2]"_s, u"[1, 2,\r\n9]"_s},                 // none: CR LF
    };
    FDb.Execute(u"create table t(id integer primary key, v text)"_s);
    FDb.Execute(u"insert into t values(1, null)"_s);
    q.SetDatabase(&FDb);
    q.SetSQLText(u"select id, v from t"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(EscapeControlChars(c.stored).toStdString());
        q.Close();
        // Bound as a parameter, so the line break characters reach the table exactly as listed.
        // The dataset is closed around the update and reads the new value when it opens again.
        FDb.Execute(u"update t set v = ?"_s, QVariantList{c.stored});
        q.Open();
        Edit([](TfrmJsonView* form) {
            QString text = form->Text();
            // Takes off the closing bracket so that another element can follow: "[1, 2]" becomes
            // "[1, 2" and then "[1, 2,\r\n9]".
            text.chop(1);
            form->Memo()->SetText(text + u",\r\n9]"_s);
            EXPECT_EQ(Status(form, 4), u"Valid JSON"_s);
            PressButton(form, u"OKButton"_s);
        });
        Post();
        EXPECT_EQ(Value(u"select v from t"_s), c.written);
    }
}

TEST_F(JsonViewTest, InvalidJsonNeverLeavesThroughOkAndBlankWritesNull)
{
    OpenRow(u"text"_s, u"'{\"a\":1}'"_s);
    // Starts false, so the test also fails if the form was never shown.
    bool stayedOpen = false;
    Edit([&](TfrmJsonView* form) {
        EXPECT_EQ(form->windowTitle(), u"JSON Editor: v"_s);
        EXPECT_EQ(Status(form, 2), u"v"_s);
        EXPECT_EQ(Status(form, 3), u"Stored as text"_s);
        EXPECT_EQ(Status(form, 4), u"Valid JSON"_s);
        EXPECT_EQ(Status(form, 0), QString());
        // An object cut off after its colon. The status panels must follow the text at once,
        // before a button is pressed.
        form->Memo()->SetText(u"{\"a\":"_s);
        EXPECT_EQ(Status(form, 0), u" Modified"_s);
        EXPECT_EQ(Status(form, 4), u"Not valid JSON"_s);
        // OK and Format both refuse the text, each with the same warning, and neither closes the
        // form. The visibility is read before Cancel, which does close it.
        PressButton(form, u"OKButton"_s);
        PressButton(form, u"FormatButton"_s);
        stayedOpen = form->isVisible();
        PressButton(form, u"CancelButton"_s);
    });
    EXPECT_TRUE(stayedOpen);
    const QString warning = u"This is not valid JSON, so SQLite would not store it as JSON.\r\n\r\n"
                            u"Correct it, or Cancel to leave the value as it was."_s;
    EXPECT_EQ(FMessages, (QStringList{warning, warning}));
    EXPECT_EQ(q.State(), dsBrowse);   // Cancel writes nothing

    Edit([](TfrmJsonView* form) {
        form->Memo()->SetText(u"  \r\n "_s);   // blank: NULL, no validity test
        PressButton(form, u"OKButton"_s);
    });
    Post();
    EXPECT_EQ(Value(u"select typeof(v) from t"_s), u"null"_s);
    // Still the two warnings from before: the blank text passed OK without a third.
    EXPECT_EQ(FMessages.size(), 2);
}

TEST_F(JsonViewTest, FormatIndentsByTwoAndLeavesFormattedTextUnmodified)
{
    OpenRow(u"text"_s, u"'{\"a\":[1,2]}'"_s);
    Edit([](TfrmJsonView* form) {
        PressButton(form, u"FormatButton"_s);
        EXPECT_EQ(form->Text(), u"{\r\n  \"a\": [\r\n    1,\r\n    2\r\n  ]\r\n}"_s);
        EXPECT_EQ(Status(form, 0), u" Modified"_s);
        // Clears the flag by hand so that the second Format can show that text already in its
        // final shape is not marked as modified.
        form->Memo()->setModified(false);
        PressButton(form, u"FormatButton"_s);
        EXPECT_FALSE(form->Memo()->isModified());
        // The modified flag is off here, yet the formatted text must reach the table. What OK
        // writes therefore cannot depend on that flag alone.
        PressButton(form, u"OKButton"_s);
    });
    Post();
    EXPECT_EQ(Value(u"select v from t"_s), u"{\r\n  \"a\": [\r\n    1,\r\n    2\r\n  ]\r\n}"_s);
}

TEST_F(JsonViewTest, AReadOnlyValueOnlyReadsAndSaves)
{
    OpenRow(u"text"_s, u"'[1]'"_s);
    // The flag is changed while the dataset is closed, so the row is opened as read-only from the
    // start.
    q.Close();
    q.SetReadOnly(true);
    q.Open();
    Edit([](TfrmJsonView* form) {
        EXPECT_TRUE(form->ReadOnly());
        EXPECT_TRUE(form->Memo()->isReadOnly());
        // These three would change the text. Save stays enabled because it only copies the text to
        // a file.
        for (const QString& name : {u"FormatButton"_s, u"LoadButton"_s, u"ClearButton"_s})
            EXPECT_FALSE(form->findChild<TZelButton*>(name)->isEnabled()) << name.toStdString();
        EXPECT_TRUE(form->findChild<TZelButton*>(u"SaveButton"_s)->isEnabled());
        form->Memo()->SetText(u"[2]"_s);   // as a program would; OK still writes nothing
        PressButton(form, u"OKButton"_s);
    });
    EXPECT_EQ(q.State(), dsBrowse);
    EXPECT_EQ(Value(u"select v from t"_s), u"[1]"_s);
}

TEST_F(JsonViewTest, WithoutJsonbANullBlobTypedIntoWritesNothing)
{
    OpenRow(u"blob"_s, u"null"_s);
    // Seeded with the other value, so jfBinary below must come from the declared blob type of the
    // null cell.
    TJsonFieldStorage storage = jfText;
    ASSERT_TRUE(TfrmJsonView::CanEdit(V(), &FDb, storage));
    EXPECT_EQ(storage, jfBinary);
    Edit([](TfrmJsonView* form) {
        EXPECT_EQ(Status(form, 3), u"Stored as JSONB"_s);
        form->Memo()->SetText(u"[1]"_s);
        PressButton(form, u"OKButton"_s);
    });
    // Asserted rather than expected, because the next line reads the first element.
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_EQ(FMessages[0], u"This value could not be encoded as JSONB; nothing was written.\r\n\r\n"
                            u"JSONB needs SQLite 3.45 or later. The library in use may be older."_s);
    EXPECT_EQ(q.State(), dsBrowse);
}

TEST_F(JsonViewTest, AJsonbCellOpensIndentedAndIsWrittenBackAsJsonb)
{
    // Has to come before OpenRow: the row's literal calls jsonb(), which the default library does
    // not know.
    UseJsonbLibrary();
    OpenRow(u"blob"_s, u"jsonb('{\"a\":[1,2],\"b\":{}}')"_s);
    // Kept as hex so that the stored bytes can be compared after the second edit.
    const QString stored = Value(u"select hex(v) from t"_s);
    TJsonFieldStorage storage = jfText;
    ASSERT_TRUE(TfrmJsonView::DetectStorage(V(), &FDb, storage));
    EXPECT_EQ(storage, jfBinary);
    Edit([](TfrmJsonView* form) {
        EXPECT_EQ(form->Text(), u"{\r\n  \"a\": [\r\n    1,\r\n    2\r\n  ],\r\n  \"b\": {}\r\n}"_s);
        EXPECT_EQ(Status(form, 3), u"Stored as JSONB"_s);
        form->resize(640, 420);
        ASSERT_TRUE(form->grab().save(ZelTest::ScreenshotPath(u"JsonEditor"_s)));
        PressButton(form, u"OKButton"_s);   // unchanged: nothing written
    });
    EXPECT_EQ(q.State(), dsBrowse);
    Edit([](TfrmJsonView* form) {
        form->Memo()->SetText(u"{\"a\": [3]}"_s);
        PressButton(form, u"OKButton"_s);
    });
    Post();
    // The bytes must have changed, the value must still be a blob, and json() must read it back.
    // The space typed after the colon is gone in that reading, since JSONB keeps the structure and
    // not the spacing.
    EXPECT_NE(Value(u"select hex(v) from t"_s), stored);
    EXPECT_EQ(Value(u"select typeof(v) from t"_s), u"blob"_s);
    EXPECT_EQ(Value(u"select json(v) from t"_s), u"{\"a\":[3]}"_s);
    EXPECT_TRUE(FMessages.isEmpty());

    Edit([](TfrmJsonView* form) {
        PressButton(form, u"ClearButton"_s);   // blank: NULL, nothing encoded
        PressButton(form, u"OKButton"_s);
    });
    Post();
    EXPECT_EQ(Value(u"select typeof(v) from t"_s), u"null"_s);
}

TEST_F(JsonViewTest, FilesComeInThroughLoadAndDropsAndGoOutThroughSave)
{
    OpenRow(u"text"_s, u"'[1]'"_s);
    const QString first = Path(u"first.json"_s), second = Path(u"second.json"_s), saved = Path(u"saved.json"_s);
    ZelTest::WriteFile(first, "{\"first\": true}");
    ZelTest::WriteFile(second, "{\"second\": true}");
    QStringList texts;
    Edit([&](TfrmJsonView* form) {
        // second.json stands at the head of the dropped list, so its text is the one expected
        // first, whatever the names or the order in which the files were made.
        DropFiles(form->Memo(), {second, first});   // two files: the first is loaded
        texts << form->Text();
        // Saves the dropped text to one file and then loads another over it. Afterwards the saved
        // file holds the second text, while the memo, and so the cell, holds the first.
        SaveThenLoad(form, saved, first);
        texts << form->Text();
        EXPECT_EQ(Status(form, 0), u" Modified"_s);
        PressButton(form, u"OKButton"_s);
    });
    EXPECT_EQ(texts, (QStringList{u"{\"second\": true}"_s, u"{\"first\": true}"_s}));
    EXPECT_EQ(ZelTest::ReadFile(saved), QByteArray("{\"second\": true}"));
    Post();
    EXPECT_EQ(Value(u"select v from t"_s), u"{\"first\": true}"_s);
}

// Save clicked while the disk cannot take the text (the file size limit
// stands in for a full disk), over a file that is there: the user is told
// why, the file stays as it was.
TEST_F(JsonViewTest, ASaveThatFailsIsReportedAndLeavesTheOldFile)
{
    OpenRow(u"text"_s, u"'[1]'"_s);
    const QString folder = Path(u"saved"_s), saved = folder + u"/value.json"_s;
    ZelTest::WriteFile(saved, "{\"kept\": true}");
    QStringList shown;
    // The failure arises inside a click handler and arrives at the application's exception hook,
    // not at the test. The hook captures the local list, so it is reset before the test ends.
    SetApplicationExceptionHook([&](std::exception_ptr error, quintptr) { shown.append(ExceptionMessage(error)); });
    // the user agrees to replace the file there
    SetMessageDlgProc([this](const QString& msg, TMsgDlgType, TMsgDlgButtons, int, std::optional<TMsgDlgBtn>) {
        FMessages << msg;
        return int(mrYes);
    });
    Edit([&](TfrmJsonView* form) {
        // Valid JSON of 200004 characters, far above the limit of 16384 bytes set below, so the
        // write must fail part of the way.
        form->Memo()->SetText(u"[\""_s + QString(200000, u'x') + u"\"]"_s);
        // The answer to the file dialog is prepared before the click that opens it.
        ChooseFile(saved);
        {
            // The limit lasts for this block only, so that Cancel and the rest of the test run
            // without it.
            ZelTest::TFileSizeLimit limit(16384);
            QTest::mouseClick(form->findChild<TZelButton*>(u"SaveButton"_s), Qt::LeftButton);
        }
        PressButton(form, u"CancelButton"_s);
    });
    SetApplicationExceptionHook(nullptr);
    // The overwrite question is the only message box; the failure itself went through the hook.
    EXPECT_EQ(FMessages.join(u" / "_s), u"Overwrite existing file?"_s);
    ASSERT_EQ(shown.size(), 1) << FMessages.join(u" / "_s).toStdString();
    EXPECT_TRUE(shown[0].contains(ZelTest::TFileSizeLimit::Reason())) << shown[0].toStdString();
    EXPECT_EQ(ZelTest::ReadFile(saved), QByteArray("{\"kept\": true}"));
    // The one entry left is the old file, so the failed save may not leave a partial or temporary
    // file beside it.
    EXPECT_EQ(ZelTest::FolderEntries(folder), QStringList{u"value.json"_s});
}
