// The value inspector over SQL datasets on real database files (a STRICT
// table, a view, a join; the JSONB test library), driven from a timer.
#include "Korvane.ValueInspector.h"

#include "Korvane.CellEditors.TestSupport.h"
#include "Zel.DataSet.ListStore.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.Labels.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.SynMemo.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtWidgets/QComboBox>

using namespace Qt::StringLiterals;

namespace {

// Adds to the cell editor fixture a recorder for message boxes and a way to run the modal
// inspector with a scripted action. FAnswer is read when a question is asked, so an action can
// change the reply between two presses.
class ValueInspectorTest : public CellEditorFixture
{
protected:
    QStringList FMessages;
    TMessageDlgProc FPrevious;
    int FAnswer = mrYes;

    void SetUp() override
    {
        // The base is set up first and torn down last, so the message procedure is replaced only
        // while the base fixture is alive.
        CellEditorFixture::SetUp();
        FPrevious = SetMessageDlgProc([this](const QString& msg, TMsgDlgType, TMsgDlgButtons, int,
                                             std::optional<TMsgDlgBtn>) {
            FMessages << msg;
            return FAnswer;
        });
    }
    void TearDown() override
    {
        SetMessageDlgProc(FPrevious);
        CellEditorFixture::TearDown();
    }
    // The query may still be open on an earlier statement, so it is closed before its database and
    // text change.
    void OpenSql(const QString& sql)
    {
        q.Close();
        q.SetDatabase(&FDb);
        q.SetSQLText(sql);
        q.Open();
    }
    // Registers the action first, because the call to Inspect at the end runs the window.
    // Afterwards Close is pressed unless the action has already ended the window through Apply,
    // which shows as a modal result other than mrNone. An action may therefore stop early, for
    // example at a failed ASSERT, and the window still closes.
    void Inspect(TField* field, std::function<void(TfrmValueInspector*)> action)
    {
        WhenShown<TfrmValueInspector>([action](TfrmValueInspector* form) {
            action(form);
            if (form->ModalResult() == mrNone)
                PressButton(form, u"CloseButton"_s);
        });
        TfrmValueInspector::Inspect(field, &FDb);
    }
    // Gives the storage choices in the order of the combo box, so a position in this list also
    // serves as an index for setCurrentIndex.
    static QStringList Items(TfrmValueInspector* form)
    {
        QStringList items;
        for (int i = 0; i < form->StorageCombo()->count(); ++i)
            items << form->StorageCombo()->itemText(i);
        return items;
    }
    // Builds one report line as expected: two spaces, the label padded to 18 characters, a space
    // and the value. For "Name" the value starts after 21 characters. A label longer than 18 is
    // not cut and would push its value to the right.
    static QString Line(const QString& label, const QString& value)
    {
        return u"  "_s + label.leftJustified(18) + u" "_s + value;
    }
};

} // namespace

TEST_F(ValueInspectorTest, TheReportExplainsHowTheValueIsStored)
{
    OpenRow(u"real"_s, u"1.0 / 3"_s);
    QString report, memo;
    Inspect(V(), [&](TfrmValueInspector* form) {
        EXPECT_EQ(form->windowTitle(), u"Value Inspector: v"_s);
        report = form->ReportMemo()->Text();
        memo = form->ValueMemo()->Text();
        // Nothing has been edited yet, so there is nothing to apply.
        EXPECT_FALSE(form->ApplyButton()->isEnabled());
        EXPECT_EQ(form->StorageLabel()->text(), u"Store as"_s);
    });
    const QStringList lines = report.split(u"\r\n"_s);
    // Stops here if the report is too short, because lines up to index 11 are read below.
    ASSERT_GE(lines.size(), 12);
    // INTEGER is missing from the allowed classes because a column with REAL affinity turns whole
    // numbers into reals. The exact value shows 16 digits, while the memo further down shows 15.
    EXPECT_EQ(lines.mid(0, 10),
              (QStringList{u"Column"_s, Line(u"Name"_s, u"v"_s), Line(u"Declared type"_s, u"REAL"_s),
                           Line(u"Affinity"_s, u"REAL"_s), Line(u"Allowed"_s, u"REAL, TEXT, BLOB, NULL"_s),
                           Line(u"Access"_s, u"Read-write"_s), QString(), u"Value"_s,
                           Line(u"Storage class"_s, u"REAL"_s), Line(u"Exact value"_s, u"0.3333333333333333"_s)}));
    EXPECT_EQ(lines[10], QString());
    EXPECT_EQ(lines[11], u"Read as a date"_s);
    EXPECT_EQ(memo, u"0.333333333333333"_s);   // 15 digits, C notation
}

TEST_F(ValueInspectorTest, TheOptionsFollowTheTypedTextAndTheColumn)
{
    OpenRow(u"numeric"_s, u"null"_s);
    Inspect(V(), [&](TfrmValueInspector* form) {
        // Dropping the first two names leaves TEXT, BLOB and NULL as the choices for a null in a
        // numeric column.
        EXPECT_EQ(Items(form), (QStringList{u"INTEGER"_s, u"REAL"_s, u"TEXT"_s, u"BLOB"_s, u"NULL"_s}).mid(2));
        EXPECT_EQ(form->StorageCombo()->currentText(), u"NULL"_s);
        EXPECT_FALSE(form->ApplyButton()->isEnabled());
        form->ValueMemo()->SetText(u"123"_s);
        // NUMERIC affinity turns text that looks like a whole number into an integer, so 123
        // cannot stay TEXT in this column.
        EXPECT_EQ(Items(form), (QStringList{u"INTEGER"_s, u"NULL"_s}));
        EXPECT_EQ(form->StorageLabel()->text(), u"Store as"_s);
        EXPECT_TRUE(form->ApplyButton()->isEnabled());
    });
    q.Close();
    // In a STRICT table SQLite refuses a value it cannot convert without loss to the declared
    // type, where an ordinary table would store it as it is.
    FDb.Execute(u"create table s(id integer primary key, n int) strict; insert into s values (1, 5)"_s);
    OpenSql(u"select id, n from s"_s);
    Inspect(q.FieldByName(u"n"_s), [&](TfrmValueInspector* form) {
        EXPECT_TRUE(form->ReportMemo()->Text().contains(Line(u"Strict"_s, u"yes - the declared type is enforced, not preferred"_s)));
        form->ValueMemo()->SetText(u"1.5"_s);
        // 1.5 has no lossless integer form, so NULL is the one class left. With a single choice
        // the combo box is disabled and the label states the outcome instead of asking.
        EXPECT_EQ(Items(form), QStringList{u"NULL"_s});
        EXPECT_EQ(form->StorageLabel()->text(), u"Will be stored as"_s);
        EXPECT_FALSE(form->StorageCombo()->isEnabled());
    });
}

TEST_F(ValueInspectorTest, ANullTextValueOffersTextBlobAndNull)
{
    OpenRow(u"text"_s, u"null"_s);
    Inspect(V(), [&](TfrmValueInspector* form) {
        EXPECT_EQ(Items(form), (QStringList{u"TEXT"_s, u"BLOB"_s, u"NULL"_s}));
        EXPECT_EQ(form->StorageCombo()->currentText(), u"NULL"_s);
        EXPECT_TRUE(form->ValueMemo()->Text().isEmpty());
        EXPECT_FALSE(form->ApplyButton()->isEnabled());
        // Index 0 is TEXT. The memo stays empty, but an empty text is a different value from NULL,
        // so there is now something to write.
        form->StorageCombo()->setCurrentIndex(0);
        EXPECT_TRUE(form->ApplyButton()->isEnabled());   // the choice alone changed
    });
}

TEST_F(ValueInspectorTest, ApplyWritesTheOneRowAfterTheQuestion)
{
    // The column name is an SQL keyword, so each statement that names it works only with quotes.
    // The second row is there to show that the update touches one row.
    FDb.Execute(u"create table t(id integer primary key, \"group\" text)"_s);
    FDb.Execute(u"insert into t values (1, ?), (2, 'other')"_s, QVariantList{u"a\nb"_s});
    OpenSql(u"select id, \"group\" from t"_s);
    Inspect(q.FieldByName(u"group"_s), [&](TfrmValueInspector* form) {
        EXPECT_EQ(form->KeyWhere(), u"where [rowid] = ?"_s);
        EXPECT_EQ(form->KeyShown(), u"rowid = 1"_s);
        EXPECT_EQ(form->UpdateStatement(), u"update [t] set [group] = ? where [rowid] = ?"_s);   // always quoted
        // The added line comes with CR LF while the stored value uses LF alone. EditedText brings
        // the result back to the value's own line ends, so an edit does not change them unasked.
        form->ValueMemo()->SetText(form->ValueMemo()->Text() + u"\r\nc"_s);
        EXPECT_EQ(form->EditedText(), u"a\nb\nc"_s);   // the value's own LF
        // Answering No writes nothing and leaves the window open with the text as typed, so Apply
        // can be pressed again.
        FAnswer = mrNo;
        PressButton(form, u"ApplyButton"_s);
        EXPECT_EQ(form->ModalResult(), mrNone);
        FAnswer = mrYes;
        PressButton(form, u"ApplyButton"_s);
        EXPECT_EQ(form->ModalResult(), mrOk);
    });
    // One question for each press of Apply: the first was declined, the second accepted.
    ASSERT_EQ(FMessages.size(), 2);
    // The question shows line feeds as <LF>, so the value stays on one line and its control
    // characters can be seen. The statement and the key follow it.
    EXPECT_EQ(FMessages[1], u"Store this value as TEXT?\r\n\r\nThe table will hold:  a<LF>b<LF>c\r\n\r\n"
                            u"update [t] set [group] = ? where [rowid] = ?\r\n\r\nrowid = 1\r\n\r\n"
                            u"This writes to the table immediately, outside the usual edit and post."_s);
    EXPECT_EQ(Value(u"select \"group\" from t where id = 1"_s), u"a\nb\nc"_s);
    EXPECT_EQ(Value(u"select \"group\" from t where id = 2"_s), u"other"_s);
    EXPECT_EQ(q.FieldByName(u"group"_s)->AsString(), u"a\nb\nc"_s);   // the row was read again
}

TEST_F(ValueInspectorTest, BlobsAreEditedAsHexPairs)
{
    OpenRow(u"blob"_s, u"x'48656C'"_s);
    Inspect(V(), [&](TfrmValueInspector* form) {
        EXPECT_EQ(form->ValueMemo()->Text(), u"48 65 6C"_s);
        // The spaces and the line break only separate the pairs. The five pairs 48 65 6C 6C 6F
        // become the five bytes that hex() returns below.
        form->ValueMemo()->SetText(u"48 65\r\n6C 6C 6F"_s);
        // The choices depend on the typed text, so BLOB is looked up by name after the text is
        // set, not before.
        form->StorageCombo()->setCurrentIndex(Items(form).indexOf(u"BLOB"_s));
        PressButton(form, u"ApplyButton"_s);
    });
    EXPECT_EQ(Value(u"select hex(v) from t"_s), u"48656C6C6F"_s);

    Inspect(V(), [&](TfrmValueInspector* form) {
        // G is not a hexadecimal digit, so the text cannot be turned into bytes.
        form->ValueMemo()->SetText(u"4G"_s);
        form->StorageCombo()->setCurrentIndex(Items(form).indexOf(u"BLOB"_s));
        // Drops the question from the successful write above, so the count below covers this press
        // alone.
        FMessages.clear();
        PressButton(form, u"ApplyButton"_s);
        EXPECT_EQ(form->ModalResult(), mrNone);
    });
    // The single message is the refusal. The text is checked before the question, so no
    // confirmation is asked for a value that cannot be stored.
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_TRUE(FMessages[0].startsWith(u"This value cannot be stored as a BLOB.\r\n\r\nType hexadecimal byte pairs"_s));
    EXPECT_EQ(Value(u"select hex(v) from t"_s), u"48656C6C6F"_s);
}

// The word "seven" cannot be read as an integer, so INTEGER leaves the choices. SQLite lets an
// ordinary integer column hold text, and the value is written as TEXT.
TEST_F(ValueInspectorTest, AValueThatNoLongerReadsAsTheClassIsRefused)
{
    OpenRow(u"integer"_s, u"7"_s);
    Inspect(V(), [&](TfrmValueInspector* form) {
        form->ValueMemo()->SetText(u"seven"_s);
        ASSERT_EQ(Items(form), (QStringList{u"TEXT"_s, u"NULL"_s}));
        EXPECT_EQ(form->SelectedOption().Stored, scText);
        PressButton(form, u"ApplyButton"_s);
    });
    // The query joins the storage class and the value, so "textseven" confirms both at once.
    EXPECT_EQ(Value(u"select typeof(v) || v from t"_s), u"textseven"_s);
}

TEST_F(ValueInspectorTest, ARowDeletedMeanwhileIsToldAndTheWindowStays)
{
    OpenRow(u"text"_s, u"'x'"_s);
    Inspect(V(), [&](TfrmValueInspector* form) {
        // The row is removed directly in the database while the window still holds its key, so the
        // update finds no row to change.
        FDb.Execute(u"delete from t"_s);
        form->ValueMemo()->SetText(u"y"_s);
        PressButton(form, u"ApplyButton"_s);
        EXPECT_EQ(form->ModalResult(), mrNone);
    });
    // The first message is the confirmation question, answered Yes. The second reports that the
    // update changed nothing.
    ASSERT_EQ(FMessages.size(), 2);
    EXPECT_EQ(FMessages[1], u"No row was written: the row is no longer in the table."_s);
}

TEST_F(ValueInspectorTest, ReadOnlyPlacesSayWhy)
{
    OpenRow(u"text"_s, u"'x'"_s);
    // Puts the row into edit state without posting it. The inspector writes straight to the table,
    // so it refuses while the dataset holds pending changes.
    q.Edit();
    Inspect(V(), [&](TfrmValueInspector* form) {
        EXPECT_FALSE(form->CanWrite());
        const QString report = form->ReportMemo()->Text();
        EXPECT_TRUE(report.contains(Line(u"Access"_s, u"Read-only"_s)));
        EXPECT_TRUE(report.endsWith(u"This row has changes that have not been posted yet, so the value cannot be "
                                    u"written from here.\r\nPost or cancel the row first."_s));
        EXPECT_EQ(form->StorageLabel()->text(), u"Storage class"_s);
        EXPECT_TRUE(form->ValueMemo()->isReadOnly());
    });
    // Ends the edit, so the join below is read-only for its own reason and not because of a
    // pending row.
    q.Cancel();
    FDb.Execute(u"create table u(id integer primary key, w text); insert into u values (1, 'w')"_s);
    // The result combines two tables, and the inspector does not offer to write a value from it.
    OpenSql(u"select t.v, u.w from t join u on u.id = t.id"_s);
    Inspect(V(), [&](TfrmValueInspector* form) {
        EXPECT_FALSE(form->CanWrite());
        EXPECT_FALSE(form->ApplyButton()->isEnabled());
    });
}

TEST_F(ValueInspectorTest, AJsonbBlobShowsItsJson)
{
    // Has to come before OpenRow, because the inserted value is built with the SQL function
    // jsonb().
    UseJsonbLibrary();
    OpenRow(u"blob"_s, u"jsonb('{\"name\":\"Ada\",\"tags\":[1,2]}')"_s);
    Inspect(V(), [&](TfrmValueInspector* form) {
        // The stored bytes are binary JSONB. The window turns them back into indented JSON text
        // with CR LF line ends.
        EXPECT_EQ(form->JsonText(), u"{\r\n  \"name\": \"Ada\",\r\n  \"tags\": [\r\n    1,\r\n    2\r\n  ]\r\n}"_s);
        EXPECT_TRUE(form->JsonPanel()->isVisible());
        EXPECT_TRUE(form->ReportMemo()->Text().contains(Line(u"Contents"_s, u"JSONB"_s)));
        form->resize(700, 620);
        // Lets the new size reach the layout before the picture is taken.
        QApplication::processEvents();
        ASSERT_TRUE(form->grab().save(ZelTest::ScreenshotPath(u"ValueInspector"_s)));
    });
}

TEST_F(ValueInspectorTest, AnUpdateErrorKeepsTheWindowOpenAndWordWrapIsRemembered)
{
    // The CHECK constraint makes the database itself refuse the value, after the inspector has
    // accepted it as TEXT.
    FDb.Execute(u"create table t(id integer primary key, v text check (v <> 'bad')); insert into t values (1, 'ok')"_s);
    OpenSql(u"select id, v from t"_s);
    QString error;
    bool stayed = false, before = false;
    Inspect(V(), [&](TfrmValueInspector* form) {
        before = form->WrapCheck()->isChecked();
        form->ValueMemo()->SetText(u"bad"_s);
        // The error text is collected inside the action, so the modal result can be read and the
        // wrap switch changed after the failed write.
        error = ErrorOf([&] { PressButton(form, u"ApplyButton"_s); });
        stayed = form->ModalResult() == mrNone;
        // Flips whatever state was stored before, so the test does not depend on the setting it
        // starts with. The expected stored text is then the opposite of the first state.
        form->WrapCheck()->setChecked(!form->WrapCheck()->isChecked());
    });
    EXPECT_TRUE(error.contains(u"CHECK constraint failed"_s)) << error.toStdString();
    EXPECT_TRUE(stayed);
    EXPECT_EQ(Value(u"select v from t"_s), u"ok"_s);
    const QString stored = KeyValueSettings()->GetValues(u"ValueInspector_WordWrap"_s);
    EXPECT_EQ(stored, before ? u"0"_s : u"1"_s);
    bool wrapped = false;
    // A second window has to start with the state that the first one stored.
    Inspect(V(), [&](TfrmValueInspector* form) { wrapped = form->WrapCheck()->isChecked(); });
    EXPECT_EQ(wrapped, stored == u"1"_s);
}

// The record holds 5, but the inspector takes values from SQL datasets. For this list dataset it
// therefore shows NULL, the single choice NULL and no write access.
TEST_F(ValueInspectorTest, AFieldOutsideAnSqlDatasetReadsAsNullAndReadOnly)
{
    TDLListDataSet ds;
    ds.FieldDefs().Add(u"n"_s, ftLargeint);
    ds.Open();
    ds.Append();
    ds.FieldByName(u"n"_s)->SetAsLargeInt(5);
    ds.Post();
    QString report;
    Inspect(ds.FieldByName(u"n"_s), [&](TfrmValueInspector* form) {
        report = form->ReportMemo()->Text();
        EXPECT_FALSE(form->CanWrite());
        EXPECT_TRUE(form->ValueMemo()->isReadOnly());
        EXPECT_EQ(Items(form), QStringList{u"NULL"_s});
    });
    // BLOB affinity is SQLite's term for a column without a preferred type. It converts nothing,
    // so all five storage classes are listed as allowed.
    EXPECT_TRUE(report.contains(Line(u"Affinity"_s, u"BLOB"_s)));
    EXPECT_TRUE(report.contains(Line(u"Allowed"_s, u"INTEGER, REAL, TEXT, BLOB, NULL"_s)));
    EXPECT_TRUE(report.contains(Line(u"Contents"_s, u"(null - nothing is stored)"_s)));
    EXPECT_TRUE(report.contains(Line(u"Access"_s, u"Read-only"_s)));
}
