// The product's grid over real database files opened in the list of open
// databases: the editor chosen per cell, the foreign keys of the shown
// table (an attached schema whose parent shares a main table's name
// included), the edit buttons and the alignment; modal windows are driven
// from timers.
#include "Korvane.DBGrid.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.BlobView.h"
#include "Korvane.CalcView.h"
#include "Korvane.CellEditors.TestSupport.h"
#include "Korvane.ImageView.h"
#include "Korvane.JsonView.h"
#include "Korvane.MemoView.h"
#include "Korvane.MetadataList.h"
#include "Korvane.RecordEditor.h"
#include "Korvane.TableValueSelector.h"
#include "Zel.DBNavigator.h"
#include "Zel.DBRichEdit.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.HexEditor.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Graphics.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <Qsci/qsciscintilla.h>
#include <QtCore/QBuffer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>

using namespace Qt::StringLiterals;

namespace {

// Writes bytes as an SQL BLOB literal: the bytes 1 and 2 become x'0102'.
QString Hex(const QByteArray& bytes) { return u"x'"_s + QString::fromLatin1(bytes.toHex()) + u"'"_s; }

// Encodes a small single-coloured picture in the named Qt format. The buffer writes directly into
// the returned bytes.
QByteArray Picture(const char* format)
{
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Each table stands for one case of the key lookup: parent is the plain one, "order" needs quoting
// and is referenced without a column, pair has a key of two columns, and nokey has none to pick
// from. The columns of child cover the declared types that decide which editor opens.
const QString kSchema =
    u"create table parent(id integer primary key, name text);"
    u"create table \"order\"(no integer primary key, label text);"
    u"create table pair(x, y, primary key(x, y));"
    u"create table nokey(v);"
    u"create table child(id integer primary key, parent_id integer references parent(id),"
    u" order_no integer references \"order\", a integer, b integer,"
    u" amount real, flag boolean, day date, note text, data blob, fixed integer,"
    u" foreign key(a, b) references pair(x, y));"
    u"create table orphan(id integer primary key, loose integer references nokey);"
    u"create view child_view as select * from child;"
    u"insert into parent values (1, 'one'), (2, 'two'), (3, 'three');"
    u"insert into \"order\" values (7, 'seven'), (8, 'eight');"
    u"insert into pair values (1, 1);"
    u"insert into child(id, parent_id, order_no, a, b, amount, flag, day, note) values"
    u" (1, 2, 7, 1, 1, 2.5, 1, '2024-01-02', 'text');"_s;

class DBGridTest : public ::testing::Test
{
protected:
    // Destruction runs backwards, so the grid goes before its data source and query, and the
    // directory with the database file goes last.
    QTemporaryDir FDir;
    TMetadataList FList;
    TDLQuery q;
    TDataSource FSource;
    TSQLiteDBGrid FGrid;
    QWidget MainForm;
    // Points to the database of the first entry in FList, which holds it; nothing here deletes it.
    TDLSQLiteDatabase* FDb = nullptr;
    QStringList FShown;

    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        // The expected names and statements below, such as [main].[parent], are written with this
        // pair of quotes.
        SetIdentifierQuotePair(u"[]"_s);
        KorvaneBaseSettings()->SetSortDatabases(false);
        // MainForm is a member that dies with the fixture, so TearDown withdraws it from the
        // shared guide again.
        UxGuide()->SetMainForm(&MainForm);
        const QString file = ZelTest::CreateTestDatabaseFile(FDir.path() + u"/main.db"_s, kSchema);
        FList.OpenDatabase(file, u"main"_s, false, {}, nullptr);
        ASSERT_EQ(FList.Count(), 1);
        FDb = FList[0]->Database();
        FSource.SetDataSet(&q);
        FGrid.SetDataSource(&FSource);
        FGrid.resize(900, 300);
    }
    void TearDown() override
    {
        // The grid is taken off the source before the query closes, so it does not react to the
        // closing.
        FGrid.SetDataSource(nullptr);
        q.Close();
        UxGuide()->SetMainForm(nullptr);
    }

    // Closes the old result before the statement is replaced, then rebuilds the grid's columns for
    // the new one. The tests fetch their fields again through F after each call.
    void Open(const QString& sql)
    {
        q.Close();
        q.SetDatabase(FDb);
        q.SetSQLText(sql);
        q.Open();
        FGrid.RefreshColumns();
    }
    TField* F(const QString& name) { return q.FieldByName(name); }
    // Whichever editor window shows next is noted by class and cancelled.
    void NoteNextWindow()
    {
        // Must be armed before the call that opens the window: that call runs a modal loop and
        // returns only once the window is closed, and the cancel here closes it.
        WhenShown<TViewForm>([this](TViewForm* form) {
            FShown << QString::fromLatin1(form->metaObject()->className());
            form->SetModalResult(mrCancel);
        });
    }
    // The editor class the field opens; a field without one opens nothing
    // (a window would stay open and the call would not return).
    QString EditorOf(const QString& field, bool expectWindow = true)
    {
        // Not arming where no window is expected keeps a leftover callback from catching the
        // window of a later call.
        FShown.clear();
        if (expectWindow)
            NoteNextWindow();
        // Returns when the editor window is closed, so the class name is already noted on the next
        // line.
        FGrid.EditFieldValue(F(field));
        return FShown.isEmpty() ? QString() : FShown.first();
    }
};

} // namespace

TEST_F(DBGridTest, ForeignKeysComeFromTheOneShownTable)
{
    Open(u"select * from child"_s);
    EXPECT_FALSE(FGrid.IsForeignKeyField(F(u"parent_id"_s)));   // no list of databases yet
    EXPECT_FALSE(FGrid.ForeignKeysInitialized());
    FGrid.SetMetadataList(&FList);
    EXPECT_TRUE(FGrid.IsForeignKeyField(F(u"parent_id"_s)));
    EXPECT_TRUE(FGrid.IsForeignKeyField(F(u"order_no"_s)));   // the parent's key named by the schema model
    EXPECT_FALSE(FGrid.IsForeignKeyField(F(u"a"_s)));          // a key of two columns
    EXPECT_FALSE(FGrid.IsForeignKeyField(F(u"b"_s)));
    EXPECT_FALSE(FGrid.IsForeignKeyField(F(u"amount"_s)));
    // The key of two columns is counted here although its columns a and b are not offered as
    // foreign key fields: parent_id, order_no and the pair make three.
    ASSERT_EQ(FGrid.ForeignKeys().size(), 3u);
    EXPECT_EQ(FGrid.ForeignKeys()[0].ParentTable, u"[main].[parent]"_s);

    Open(u"select * from orphan"_s);   // its parent has no key column to pick from
    EXPECT_FALSE(FGrid.IsForeignKeyField(F(u"loose"_s)));

    // Aliased columns are matched by the name the engine reports.
    Open(u"select parent_id as p, id from child"_s);
    EXPECT_TRUE(FGrid.IsForeignKeyField(F(u"p"_s)));

    // In all three results a column is called parent_id, yet none qualifies: the first joins two
    // tables, the second reads a view, and the third computes the value.
    for (const QString& sql : {u"select c.parent_id, p.name from child c join parent p on p.id = c.parent_id"_s,
                               u"select * from child_view"_s, u"select parent_id + 0 as parent_id from child"_s}) {
        SCOPED_TRACE(sql.toStdString());
        Open(sql);
        EXPECT_FALSE(FGrid.IsForeignKeyField(F(u"parent_id"_s)));
    }
}

TEST_F(DBGridTest, EachCellOpensTheEditorOfItsTypeAndContent)
{
    // Row 1 gets a PNG; the new row 2 gets JSON text and a TIFF. The same two columns can then
    // show that the content takes part in the choice, not just the declared type.
    FDb->Execute(u"update child set data = "_s + Hex(Picture("PNG")) + u" where id = 1"_s);
    FDb->Execute(u"insert into child(id, note, data, fixed) values (2, '{\"a\": 1}', "_s + Hex(Picture("TIFF"))
                 + u", 5)"_s);
    FGrid.SetMetadataList(&FList);
    Open(u"select * from child order by id"_s);
    // An empty editor name means that nothing opens. Note that parent_id and a are both integers:
    // the first opens the selector because of its key, while the second, part of a key of two
    // columns, gets the calculator.
    const struct
    {
        QString field, editor;
    } first[] = {
        {u"parent_id"_s, u"TfrmTableValueSelector"_s}, {u"note"_s, u"TfrmMemoView"_s},
        {u"data"_s, u"TfrmImageView"_s}, {u"amount"_s, u"TfrmCalcView"_s}, {u"a"_s, u"TfrmCalcView"_s},
        {u"flag"_s, QString()}, {u"day"_s, QString()},
    };
    for (const auto& c : first) {
        SCOPED_TRACE(c.field.toStdString());
        EXPECT_EQ(EditorOf(c.field, !c.editor.isEmpty()), c.editor);
    }
    // On to row 2, where parent_id is NULL and must still open the selector.
    q.Next();
    const struct
    {
        QString field, editor;
    } second[] = {
        {u"note"_s, u"TfrmJsonView"_s}, {u"data"_s, u"TfrmBlobView"_s},   // JSON text; a TIFF is no supported picture
        {u"parent_id"_s, u"TfrmTableValueSelector"_s},
    };
    for (const auto& c : second) {
        SCOPED_TRACE(c.field.toStdString());
        EXPECT_EQ(EditorOf(c.field), c.editor);
    }
    FDb->Execute(u"update child set note = null, data = null"_s);
    Open(u"select * from child order by id"_s);
    EXPECT_EQ(EditorOf(u"note"_s), u"TfrmMemoView"_s);   // NULL text: never JSON
    EXPECT_EQ(EditorOf(u"data"_s), u"TfrmBlobView"_s);   // NULL BLOB: hex
    // All windows were cancelled, so none may have left the row in edit state.
    EXPECT_EQ(q.State(), dsBrowse);
}

// Every cell editor opened from a read-only grid only shows the value: its
// editing widget refuses input, and what is typed, pasted or dropped and OK
// change nothing, in the dataset or the file. The same editors from a grid
// that writes store what the same keys gave.
TEST_F(DBGridTest, AReadOnlyGridOpensEveryCellEditorReadOnly)
{
    // One column for each kind of cell editor. The tables of the fixture are left alone.
    FDb->Execute(u"create table cells(id integer primary key, note text, doc text, pic blob, raw blob, n real)"_s);
    const QString row = u"insert into cells values (1, 'plain', '{\"a\": 1}', "_s + Hex(Picture("PNG"))
                        + u", x'0102', 2.5)"_s;
    // The dropped picture differs in size and colour from both the stored and the pasted one, so
    // whichever arrives changes the value.
    const QString picture = FDir.filePath(u"other.png"_s);
    {
        QImage other(30, 20, QImage::Format_RGB32);
        other.fill(Qt::darkRed);
        ASSERT_TRUE(other.save(picture));
    }
    const struct
    {
        QString field, editor, input;   // input: the editing widget's class, if the editor has one
        QString pasted;                 // the clipboard's text; empty: a picture
        bool drop;                      // a picture file is dropped on the editor too
    } cases[] = {
        {u"note"_s, u"TfrmMemoView"_s, u"QPlainTextEdit"_s, u"pasted"_s, false},
        {u"doc"_s, u"TfrmJsonView"_s, u"TZelSynMemo"_s, u"{\"b\": 2}"_s, false},
        {u"pic"_s, u"TfrmImageView"_s, QString(), QString(), true},
        {u"raw"_s, u"TfrmBlobView"_s, u"TZelHexEditor"_s, u"pasted"_s, false},
        {u"n"_s, u"TfrmCalcView"_s, u"TZelCalcEdit"_s, u"7"_s, false},
    };
    // Reads the stored value, not the one in the dataset. SQLite's quote() turns it into a
    // literal, so text, numbers and BLOBs can all be compared as strings, and a NULL differs from
    // an empty text.
    const auto value = [&](const QString& field) {
        return FDb->QueryFirstValue(u"select quote("_s + field + u") from cells"_s);
    };
    // The writing round is the control for the read-only one: it shows that the same keys do
    // change the value when they are let through.
    for (const bool readOnly : {true, false}) {
        FGrid.SetReadOnly(readOnly);
        for (const auto& c : cases) {
            SCOPED_TRACE((c.field + (readOnly ? u" from a read-only grid"_s : u" from a grid that writes"_s))
                             .toStdString());
            // The row is made anew for each case, so no case sees what an earlier one stored.
            FDb->Execute(u"delete from cells"_s);
            FDb->Execute(row);
            Open(u"select * from cells"_s);
            const QString before = value(c.field);
            if (c.pasted.isEmpty()) {
                QImage pasted(12, 12, QImage::Format_RGB32);
                pasted.fill(Qt::yellow);
                QGuiApplication::clipboard()->setImage(pasted);
            } else {
                QGuiApplication::clipboard()->setText(c.pasted);
            }
            QString shown;
            QStringList editable;
            // Armed before the editor opens and run inside its modal loop. It notes the class,
            // lists the editing widgets that accept input, sends the keys and the drop, and then
            // closes the window.
            WhenShown<TViewForm>([&](TViewForm* form) {
                shown = QString::fromLatin1(form->metaObject()->className());
                // The picture editor has no input widget, so its keys go to the form itself.
                QWidget* keys = form;
                for (QWidget* w : form->findChildren<QWidget*>()) {
                    if (c.input.isEmpty() || !w->inherits(c.input.toLatin1().constData()) || !w->isVisible())
                        continue;
                    // The state is asked in three ways: the hex editor and the Scintilla editors
                    // have their own methods, and the other widgets are asked for the Qt property
                    // readOnly.
                    const bool refuses = w->inherits("TZelHexEditor")
                        ? static_cast<TZelHexEditor*>(w)->ReadOnly()
                        : w->inherits("QsciScintilla") ? static_cast<QsciScintilla*>(w)->isReadOnly()
                                                       : w->property("readOnly").toBool();
                    if (!refuses)
                        editable << QString::fromLatin1(w->metaObject()->className());
                    keys = w;
                }
                keys->setFocus();
                if (c.drop)
                    DropFiles(form->findChild<TImage*>(), {picture});
                // Select all and paste, so the clipboard replaces the old value instead of being
                // added to it.
                QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(keys, Qt::Key_V, Qt::ControlModifier);
                // The JSON case gets no further character: a 9 behind the pasted object would make
                // the text invalid, and json_extract could not read it below.
                if (!c.input.isEmpty() && c.field != u"doc"_s)
                    QTest::keyClicks(keys, u"9"_s);
                // OK is pressed if it can be; otherwise Cancel closes the window. One of the two
                // is needed, or the modal call would not return.
                auto* ok = form->findChild<TZelButton*>(u"OKButton"_s);
                if (ok && ok->isVisible() && ok->isEnabled())
                    ok->click();   // a viewer's OK closes
                else
                    PressButton(form, u"CancelButton"_s);
            });
            FGrid.EditFieldValue(F(c.field));
            EXPECT_EQ(shown, c.editor);
            if (readOnly) {
                // Three separate signs that nothing was written: the dataset never left browse
                // state, no editing widget accepted input, and the file holds the old value.
                EXPECT_EQ(q.State(), dsBrowse);
                EXPECT_TRUE(editable.isEmpty()) << editable.join(u", "_s).toStdString();
                EXPECT_EQ(value(c.field), before);
            } else {
                // The editor writes the field; the grid posts as it does for a cell.
                EXPECT_EQ(q.State(), dsEdit);
                // Guarded because posting makes sense only in edit state; if the expectation above
                // failed, the remaining checks still run.
                if (q.State() == dsEdit)
                    q.Post();
                // In a grid that writes, the input widget must have been found and must accept
                // input. The picture case names no widget and is exempt.
                EXPECT_FALSE(editable.isEmpty() && !c.input.isEmpty());
                EXPECT_NE(value(c.field), before);
                if (c.field == u"doc"_s)
                    EXPECT_EQ(FDb->QueryFirstValue(u"select json_extract(doc, '$.b') from cells"_s), u"2"_s)
                        << "the pasted document replaced the old one";
            }
        }
    }
}

// The record editor from a read-only grid is a viewer: the values show, what
// is typed goes nowhere, the navigator only moves, and a BLOB's editor opens
// read-only too. From a grid that writes it edits and posts at OK.
TEST_F(DBGridTest, AReadOnlyGridOpensTheRecordEditorAsAViewer)
{
    FDb->Execute(u"create table cells(id integer primary key, note text, raw blob);"
                 u"insert into cells values (1, 'plain', x'0102'), (2, 'second', null)"_s);
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only grid" : "grid that writes");
        FGrid.SetReadOnly(readOnly);
        Open(u"select * from cells"_s);
        QString title, blobTitle;
        // The starting values are the opposite of what the read-only round expects, so that round
        // fails if the window never showed.
        bool editorReadOnly = false, deleteShown = true, hexReadOnly = false;
        WhenShown<TfrmRecordEditor>([&](TfrmRecordEditor* form) {
            title = form->windowTitle();
            deleteShown = form->Navigator()->ButtonVisible(nbDelete);
            // Index 1 is the second field, note. value() yields a null pointer for an index that
            // does not exist, which the check on the next line catches.
            auto* note = qobject_cast<TZelDBRichEdit*>(form->Editors().value(1));
            ASSERT_TRUE(note);
            editorReadOnly = note->isReadOnly();
            note->setFocus();
            // The caret stands at the start of the text, so the typed word comes before the old
            // one: "plain" becomes "typed plain".
            QTest::keyClicks(note, u"typed "_s);
            // A window within a window: the callback for the hex editor is armed before EditBlob
            // opens it, and EditBlob returns after the cancel.
            WhenShown<TfrmBlobView>([&](TfrmBlobView* hex) {
                blobTitle = hex->windowTitle();
                hexReadOnly = hex->HexEditor()->ReadOnly();
                PressButton(hex, u"CancelButton"_s);
            });
            form->EditBlob(q.FieldByName(u"raw"_s), TfrmRecordEditor::beHex);
            if (readOnly)
                ASSERT_TRUE(form->grab().save(ZelTest::ScreenshotPath(u"RecordViewerFromAReadOnlyGrid"_s)));
            PressButton(form, u"OKButton"_s);
        });
        FGrid.EditRecord();
        EXPECT_EQ(title, readOnly ? u"Record Viewer"_s : u"Record Editor"_s);
        EXPECT_EQ(editorReadOnly, readOnly);
        EXPECT_EQ(deleteShown, !readOnly);
        EXPECT_EQ(blobTitle, u"Hex Editor: raw"_s);
        EXPECT_EQ(hexReadOnly, readOnly);
        // Holds in both rounds: the viewer changes nothing, and the editor has posted by itself
        // when OK closed it.
        EXPECT_EQ(q.State(), dsBrowse);
        EXPECT_EQ(FDb->QueryFirstValue(u"select note from cells where id = 1"_s),
                  readOnly ? u"plain"_s : u"typed plain"_s);
        // Undoes the edit, so the row reads "plain" again after the round that wrote to it.
        FDb->Execute(u"update cells set note = 'plain' where id = 1"_s);
    }
}

TEST_F(DBGridTest, ButtonsOnlyWhereAnEditorIsAndOnlyWhenAsked)
{
    FGrid.SetMetadataList(&FList);
    Open(u"select * from child"_s);
    EXPECT_FALSE(FGrid.CellHasEditButton(F(u"note"_s)));   // ShowEditButtons is off
    FGrid.SetShowEditButtons(true);
    EXPECT_FALSE(FGrid.ForeignKeysInitialized());   // the columns were rebuilt
    // The fields with a button are those that have an editor; flag and day have none, as in the
    // test of the editors above.
    const struct
    {
        QString field;
        bool button;
    } cases[] = {
        {u"note"_s, true}, {u"data"_s, true}, {u"amount"_s, true}, {u"fixed"_s, true}, {u"parent_id"_s, true},
        {u"flag"_s, false}, {u"day"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        EXPECT_EQ(FGrid.CellHasEditButton(F(c.field)), c.button);
    }
    F(u"fixed"_s)->SetReadOnly(true);   // the field itself, not the dataset
    EXPECT_FALSE(FGrid.CellHasEditButton(F(u"fixed"_s)));
    // A field that is read-only by itself loses the editor as well as the button, while parent_id
    // in the same row keeps its own.
    EXPECT_FALSE(FGrid.HasCellEditor(F(u"fixed"_s)));
    EXPECT_TRUE(FGrid.HasCellEditor(F(u"parent_id"_s)));

    // A join of two tables cannot be written to, so the buttons disappear even though the types of
    // note and amount have not changed.
    Open(u"select c.note, c.amount, p.name from child c join parent p on p.id = c.parent_id"_s);
    EXPECT_FALSE(FGrid.CellHasEditButton(F(u"note"_s)));   // the result cannot be modified
    EXPECT_FALSE(FGrid.CellHasEditButton(F(u"amount"_s)));
    EXPECT_EQ(EditorOf(u"amount"_s), u"TfrmCalcView"_s);   // read-only, still opens
}

TEST_F(DBGridTest, AClickOnTheButtonOpensTheEditorUnlessTheFilterRowHasTheFocus)
{
    FGrid.SetMetadataList(&FList);
    FGrid.SetShowEditButtons(true);
    FGrid.SetShowFilter(true);
    Open(u"select id, note, amount, flag from child"_s);
    FGrid.show();
    // The rows may reach the view after it is shown, and the pump that follows lets the layout
    // settle before rectangles are read.
    ASSERT_TRUE(ZelTest::WaitFor([&] { return FGrid.DataController()->rowCount() > 0; }));
    QApplication::processEvents();
    // Column 1 is note, the second in the select list.
    const QModelIndex cell = FGrid.DataController()->index(0, 1);
    // The grid itself works out the button's place from the cell, so the click lands where the
    // button is drawn.
    const QRect button = FGrid.EditButtonRect(FGrid.View()->visualRect(cell));
    ASSERT_TRUE(FGrid.grab().save(ZelTest::ScreenshotPath(u"GridCellButton"_s)));
    FShown.clear();
    NoteNextWindow();
    // The window opens and is cancelled during the click, so its class is known on return.
    QTest::mouseClick(FGrid.View()->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
    EXPECT_EQ(FShown, QStringList{u"TfrmMemoView"_s});
    EXPECT_EQ(FGrid.SelectedField(), F(u"note"_s));

    // The grid must be the active window for the filter edit to get the focus.
    FGrid.FilterEdit(0)->setFocus();
    QApplication::setActiveWindow(&FGrid);
    ASSERT_TRUE(ZelTest::WaitFor([&] { return FGrid.IsFilterRowFocused(); }));
    FShown.clear();
    // Called directly, without a mouse. No callback is armed, because nothing may open.
    FGrid.EditButtonClick();
    EXPECT_TRUE(FShown.isEmpty());
}

TEST_F(DBGridTest, TheButtonOfARowGrownToItsLinesStaysOneLineWideAndTheTextKeepsTheCell)
{
    // Twelve lines make the row far higher than the four lines waited for below.
    QStringList lines;
    for (int i = 1; i <= 12; ++i)
        lines << u"line %1 of a long note"_s.arg(i);
    FDb->Execute(u"update child set note = '"_s + lines.join(u'\n') + u"' where id = 1"_s);
    FGrid.SetMetadataList(&FList);
    FGrid.SetShowEditButtons(true);
    FGrid.SetCellAutoHeight(true);
    Open(u"select id, note from child"_s);
    FGrid.show();
    ASSERT_TRUE(ZelTest::WaitFor([&] { return FGrid.DataController()->rowCount() > 0; }));
    const QModelIndex cell = FGrid.DataController()->index(0, 1);
    // The default section size is the height of an ordinary row, used as the measure for one line.
    const int oneLine = FGrid.View()->verticalHeader()->defaultSectionSize();
    // The row grows only after it is shown, so the rectangles are read once it has its new height.
    ASSERT_TRUE(ZelTest::WaitFor([&] { return FGrid.View()->visualRect(cell).height() > 4 * oneLine; }));
    QApplication::processEvents();
    ASSERT_TRUE(FGrid.grab().save(ZelTest::ScreenshotPath(u"GridCellButtonTallRow"_s)));
    const QRect rect = FGrid.View()->visualRect(cell);
    const QRect button = FGrid.EditButtonRect(rect);
    // A button as wide as the grown row is high would cover much of the text. Here it stays one
    // line wide, at the right edge, over the full height of the cell.
    EXPECT_EQ(button.width(), oneLine);
    EXPECT_EQ(button.right(), rect.right());
    EXPECT_EQ(button.height(), rect.height());

    // A click on the text opens no editor; one on the button does.
    FShown.clear();
    // Armed before the click on the text and used up by the later one on the button. If the first
    // click did open an editor, it would be noted and closed, and the test would fail instead of
    // hanging.
    NoteNextWindow();
    QTest::mouseClick(FGrid.View()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QApplication::processEvents();
    EXPECT_TRUE(FShown.isEmpty());
    QTest::mouseClick(FGrid.View()->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
    EXPECT_EQ(FShown, QStringList{u"TfrmMemoView"_s});
}

TEST_F(DBGridTest, TheSelectorWritesTheChosenParentKey)
{
    FGrid.SetMetadataList(&FList);
    Open(u"select * from child"_s);
    QString caption, statement;
    WhenShown<TfrmTableValueSelector>([&](TfrmTableValueSelector* form) {
        caption = form->windowTitle();
        statement = form->Query()->SQLText();
        EXPECT_EQ(form->CurrentValue(), QVariant(2));   // the cell's value is located
        // The selector stands on 2, so one step leads to the parent with the key 3, which OK then
        // writes.
        form->Query()->Next();
        PressButton(form, u"OKButton"_s);
    });
    FGrid.EditFieldValue(F(u"parent_id"_s));
    EXPECT_EQ(caption, u"Select foreign key  parent.id"_s);
    EXPECT_EQ(statement, u"select * from [main].[parent]"_s);
    EXPECT_EQ(q.State(), dsEdit);   // written, never posted
    const QModelIndex cell = FGrid.DataController()->index(0, q.FieldByName(u"parent_id"_s)->Index());
    // The field's index serves as the model's column; the header confirms that it is the right
    // one.
    ASSERT_EQ(FGrid.DataController()->headerData(cell.column(), Qt::Horizontal, Qt::DisplayRole), u"parent_id"_s);
    EXPECT_EQ(cell.data().toString(), u"3"_s) << "the cell shows the chosen key before the post";
    q.Cancel();
    EXPECT_EQ(cell.data().toString(), u"2"_s) << "and the stored one again after a cancel";
    // The cancel threw the first choice away, so it is made again, this time to be posted.
    WhenShown<TfrmTableValueSelector>([&](TfrmTableValueSelector* form) {
        form->Query()->Next();
        PressButton(form, u"OKButton"_s);
    });
    FGrid.EditFieldValue(F(u"parent_id"_s));
    q.Post();
    EXPECT_EQ(FDb->QueryFirstValue(u"select parent_id from child"_s), u"3"_s);
}

TEST_F(DBGridTest, AnAttachedChildReadsTheParentOfItsOwnSchema)
{
    // The attached database has a parent table of the same name but with the keys 10 and 20, where
    // main has 1 to 3. Reading the wrong parent would show at once.
    const QString aux = ZelTest::CreateTestDatabaseFile(
        FDir.path() + u"/aux.db"_s,
        u"create table parent(id integer primary key, name text);"
        u"create table child(id integer primary key, parent_id integer references parent(id));"
        u"insert into parent values (10, 'ten'), (20, 'twenty');"
        u"insert into child values (1, 10);"_s);
    FDb->Execute(u"attach database '"_s + aux + u"' as aux"_s);
    // The list read the schema before the attach, so it must read it again to know the tables of
    // aux.
    FList[0]->Refresh();
    FGrid.SetMetadataList(&FList);
    Open(u"select * from aux.child"_s);
    ASSERT_TRUE(FGrid.IsForeignKeyField(F(u"parent_id"_s)));
    QString caption;
    QVariantList names;
    WhenShown<TfrmTableValueSelector>([&](TfrmTableValueSelector* form) {
        caption = form->windowTitle();
        // Walks the whole list first to collect the names, then goes to the row with the key 20
        // for OK to write.
        for (form->Query()->First(); !form->Query()->Eof(); form->Query()->Next())
            names << form->Query()->FieldByName(u"name"_s)->AsString();
        form->Query()->Locate(u"id"_s, 20, {});
        PressButton(form, u"OKButton"_s);
    });
    FGrid.EditFieldValue(F(u"parent_id"_s));
    // The schema is part of the caption here; for a parent in main the caption is just parent.id.
    EXPECT_EQ(caption, u"Select foreign key  aux.parent.id"_s);
    EXPECT_EQ(names, (QVariantList{u"ten"_s, u"twenty"_s}));
    q.Post();
    EXPECT_EQ(FDb->QueryFirstValue(u"select parent_id from aux.child"_s), u"20"_s);
}

TEST_F(DBGridTest, AlignmentFollowsTheGridsSettings)
{
    Open(u"select amount, note from child"_s);
    // Asks the model for the alignment of row 0, so no painting is needed.
    auto alignment = [&](int column) {
        return Qt::Alignment(FGrid.DataController()->index(0, column).data(Qt::TextAlignmentRole).toInt());
    };
    EXPECT_EQ(alignment(0), Qt::AlignRight | Qt::AlignVCenter);   // the default: numbers right
    EXPECT_EQ(alignment(1), Qt::AlignLeft | Qt::AlignVCenter);
    // A chosen alignment applies to numbers and text alike, while the default puts numbers right
    // and text left. The default comes last, to show that the choice can be taken back.
    const struct
    {
        TZelHorzAlignment horz;
        TZelVertAlignment vert;
        Qt::Alignment number, text;
    } cases[] = {
        {taLeftJustify, taTopJustify, Qt::AlignLeft | Qt::AlignTop, Qt::AlignLeft | Qt::AlignTop},
        {taRightJustify, taBottomJustify, Qt::AlignRight | Qt::AlignBottom, Qt::AlignRight | Qt::AlignBottom},
        {taCenter, taVCenter, Qt::AlignHCenter | Qt::AlignVCenter, Qt::AlignHCenter | Qt::AlignVCenter},
        {taDefault, taVDefault, Qt::AlignRight | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignVCenter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.horz));
        FGrid.SetHorzAlignment(c.horz);
        FGrid.SetVertAlignment(c.vert);
        EXPECT_EQ(alignment(0), c.number);
        EXPECT_EQ(alignment(1), c.text);
    }
}

TEST_F(DBGridTest, AColumnOfTwoKeysOpensOneSelectorPerKey)
{
    FDb->Execute(u"pragma foreign_keys = off"_s);   // no value can be in both parents
    // The column p has two foreign keys, one declared at the column and one at the table, to
    // parents with different keys.
    FDb->Execute(u"create table dual(id integer primary key, p integer references parent(id),"
                 u" foreign key(p) references \"order\"(no));"
                 u"insert into dual values (1, 1)"_s);
    FList[0]->Refresh();
    FGrid.SetMetadataList(&FList);
    Open(u"select * from dual"_s);
    QStringList captions;
    // Each showing selector is noted once: Cancel on the first, OK on the second.
    QTimer poll;
    // A repeating timer is used because one call opens two windows in turn. It keeps firing inside
    // their modal loops.
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TfrmTableValueSelector*>(w);
                form && form->isVisible() && form->ModalResult() == mrNone) {
                captions << form->windowTitle();
                // The size of the list tells the windows apart. A form that has its answer no
                // longer has the result mrNone and is skipped if the timer finds it still visible.
                PressButton(form, captions.size() == 1 ? u"CancelButton"_s : u"OKButton"_s);
            }
    });
    poll.start();
    FGrid.EditFieldValue(F(u"p"_s));
    // Cancelling the first selector does not end the call; the second still opens.
    EXPECT_EQ(captions, (QStringList{u"Select foreign key  parent.id"_s, u"Select foreign key  order.no"_s}));
    // The stored 1 is not among the keys 7 and 8 of "order", so OK takes the first row, 7.
    EXPECT_EQ(F(u"p"_s)->AsInteger(), 7);
    // Drops the value, which was written to the row but not posted.
    q.Cancel();
}
