// The BLOB cell editor over an SQL dataset on a real database file, driven
// from a timer.
#include "Korvane.BlobView.h"

#include "Korvane.CellEditors.TestSupport.h"

#include "Zel.Button.h"
#include "Zel.HexEditor.h"
#include "Zel.ScrollBar.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.StatusBar.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

using namespace Qt::StringLiterals;

namespace {

// Edits a BLOB field of a one-row table through the hex editor window and checks the outcome in
// the dataset and, after a post, in the file. EditBlob does not return until its window closes, so
// each test first registers the user's actions with WhenShown. Accepted changes go into the field
// and leave the dataset in edit state, so SQL sees them only after Post. Type sends a key press
// straight to a widget and returns once it has been handled, so its effect can be checked at once.
void Type(QWidget* w, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
}

class BlobViewTest : public CellEditorFixture
{
protected:
    // The literal is SQL text, such as x'010203' or null, and becomes the value of the edited
    // field.
    void Open(const QString& literal) { OpenRow(u"blob"_s, literal); }
    TField* B() { return V(); }
};

} // namespace

TEST_F(BlobViewTest, OkWritesOnlyChangedBytesAndEmptiedIsNull)
{
    Open(u"x'010203'"_s);
    QString caption;
    WhenShown<TfrmBlobView>([&](TfrmBlobView* form) {
        caption = form->windowTitle();
        PressButton(form, u"OKButton"_s);
    });
    TfrmBlobView::EditBlob(B());
    EXPECT_EQ(caption, u"Hex Editor: v"_s);
    // OK without a change does not even put the dataset into edit state.
    EXPECT_EQ(q.State(), dsBrowse);

    WhenShown<TfrmBlobView>([](TfrmBlobView* form) {
        // Each key sets half a byte: two F keys turn the first byte from 01 into FF. Typing
        // overwrites, so the length stays at 3.
        Type(form->HexEditor(), Qt::Key_F, u"f"_s);
        Type(form->HexEditor(), Qt::Key_F, u"f"_s);
        EXPECT_EQ(form->StatusBar()->Panel(0)->text(), u" Modified"_s);
        EXPECT_EQ(form->StatusBar()->Panel(3)->text(), u"3 bytes"_s);
        PressButton(form, u"OKButton"_s);
    });
    TfrmBlobView::EditBlob(B());
    EXPECT_EQ(q.State(), dsEdit);   // written, never posted
    // The query below reads the table, which has the new value only once the row is posted.
    q.Post();
    EXPECT_EQ(Value(u"select hex(v) from t"_s), u"FF0203"_s);

    WhenShown<TfrmBlobView>([](TfrmBlobView* form) {
        // Clearing affects the editor alone, so Cancel still leaves the field as it was.
        PressButton(form, u"ClearButton"_s);
        PressButton(form, u"CancelButton"_s);
    });
    TfrmBlobView::EditBlob(B());
    EXPECT_EQ(q.State(), dsBrowse);

    WhenShown<TfrmBlobView>([](TfrmBlobView* form) {
        PressButton(form, u"ClearButton"_s);
        PressButton(form, u"OKButton"_s);
    });
    TfrmBlobView::EditBlob(B());
    q.Post();
    // An emptied value is stored as null, not as a BLOB of length zero.
    EXPECT_EQ(Value(u"select typeof(v) from t"_s), u"null"_s);
}

TEST_F(BlobViewTest, ANullBlobTakesTypedBytes)
{
    Open(u"null"_s);
    WhenShown<TfrmBlobView>([](TfrmBlobView* form) {
        // Four half bytes typed into an empty editor append two bytes, 48 and 69.
        for (const char* c : {"4", "8", "6", "9"})
            Type(form->HexEditor(), Qt::Key_0 + (c[0] - '0'), QString::fromLatin1(c));
        PressButton(form, u"OKButton"_s);
    });
    TfrmBlobView::EditBlob(B());
    q.Post();
    EXPECT_EQ(Value(u"select hex(v) from t"_s), u"4869"_s);
}

TEST_F(BlobViewTest, ReadOnlyRefusesLoadClearPasteAndTyping)
{
    Open(u"x'AA'"_s);
    B()->SetReadOnly(true);
    // Start as true, so the checks fail if the callback never runs.
    bool load = true, clear = true, paste = true;
    WhenShown<TfrmBlobView>([&](TfrmBlobView* form) {
        form->Refresh();
        load = form->findChild<TZelButton*>(u"LoadButton"_s)->isEnabled();
        clear = form->findChild<TZelButton*>(u"ClearButton"_s)->isEnabled();
        paste = form->findChild<TZelButton*>(u"PasteButton"_s)->isEnabled();
        // Would change AA to 1A if typing were accepted.
        Type(form->HexEditor(), Qt::Key_1, u"1"_s);
        PressButton(form, u"OKButton"_s);
    });
    TfrmBlobView::EditBlob(B());
    EXPECT_FALSE(load);
    EXPECT_FALSE(clear);
    EXPECT_FALSE(paste);
    EXPECT_EQ(q.State(), dsBrowse);
    EXPECT_EQ(Value(u"select hex(v) from t"_s), u"AA"_s);
}

TEST_F(BlobViewTest, TheScrollBarShowsOnlyWhenLinesAreHidden)
{
    TfrmBlobView form;
    form.resize(900, 500);
    form.show();
    // The row count depends on the window's real size, so the layout has to be done first.
    QCoreApplication::processEvents();
    // A line holds 16 bytes, so this is three lines, which fit.
    form.SetSourceData(QByteArray(16 * 3, 'x'));
    EXPECT_FALSE(form.ScrollBar()->isVisible());
    // Guards the next step: 50 lines must be more than the window can show.
    ASSERT_LT(form.HexEditor()->VisibleRowCount(), 49);

    // 799 bytes: 49 full lines and one of 15 bytes.
    form.SetSourceData(QByteArray(16 * 50 - 1, 'x'));
    ASSERT_EQ(form.HexEditor()->RowCount(), 50);
    EXPECT_TRUE(form.ScrollBar()->isVisible());
    EXPECT_EQ(form.ScrollBar()->pageStep(), 6);
    EXPECT_EQ(form.ScrollBar()->singleStep(), 3);
    // At this position the last line is at the bottom of the view.
    EXPECT_EQ(form.ScrollBar()->maximum(), 50 - form.HexEditor()->VisibleRowCount());

    form.SetSourceData(QByteArray(16 * 200 - 1, 'x'));
    // The page step grows with the data, from 6 at 50 lines to 20 at 200.
    EXPECT_EQ(form.ScrollBar()->pageStep(), 20);

    // keyboard scrolling inside the hex area moves the scroll bar
    Type(form.HexEditor(), Qt::Key_PageDown);
    form.Refresh();
    EXPECT_GT(form.HexEditor()->TopRow(), 0);
    EXPECT_EQ(form.ScrollBar()->value(), form.HexEditor()->TopRow());
    // The other direction: the bar moves the hex area. Fewer than 49 lines are visible, so the
    // maximum is at least 152 and 100 is not clipped.
    form.ScrollBar()->setValue(100);
    EXPECT_EQ(form.HexEditor()->TopRow(), 100);

    // never narrower than one line of the hex area
    EXPECT_GE(form.minimumWidth(), form.HexEditor()->ContentWidth());
    form.close();
}

TEST_F(BlobViewTest, PictureWithASelection)
{
    QByteArray data("PNG-like header \x89PNG\r\n\x1a\n then data: ", 38);
    // 7 and 256 have no common factor, so 700 steps go through every byte value.
    for (int i = 0; i < 700; ++i)
        data.append(char(i * 7));
    Open(u"x'"_s + QString::fromLatin1(data.toHex()) + u"'"_s);
    WhenShown<TfrmBlobView>([](TfrmBlobView* form) {
        form->HexEditor()->Select(16, 70);
        form->Refresh();
        QCoreApplication::processEvents();
        ASSERT_TRUE(form->grab().save(ZelTest::ScreenshotPath(u"BlobEditor"_s)));
        PressButton(form, u"CancelButton"_s);
    });
    TfrmBlobView::EditBlob(B());
}

TEST_F(BlobViewTest, SaveWritesTheBytesAndLoadReplacesThem)
{
    Open(u"x'00FF10'"_s);
    const QString saved = Path(u"saved.bin"_s);
    const QString loaded = Path(u"loaded.bin"_s);
    // The length is given because the data contains a zero byte, which would end a C string.
    ZelTest::WriteFile(loaded, QByteArray("\x01\x00\x02", 3));
    WhenShown<TfrmBlobView>([&](TfrmBlobView* form) {
        SaveThenLoad(form, saved, loaded);
        PressButton(form, u"OKButton"_s);
    });
    TfrmBlobView::EditBlob(B());
    // The saved file has the original bytes, since saving comes before loading.
    EXPECT_EQ(ZelTest::ReadFile(saved), QByteArray("\x00\xFF\x10", 3));
    EXPECT_EQ(B()->AsBytes(), QByteArray("\x01\x00\x02", 3));
}
