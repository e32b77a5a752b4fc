// The record editor over SQL datasets on a real database file, driven from
// a timer: the editors chosen per field, the BLOB buttons' choice, the
// scrolling arithmetic, and OK and Cancel.
#include "Korvane.RecordEditor.h"

#include "Korvane.CellEditors.TestSupport.h"
#include "Korvane.OpenExportedFile.h"
#include "Zel.DBButtonEdit.h"
#include "Zel.DBCheckBox.h"
#include "Zel.DBDateEdit.h"
#include "Zel.DBRichEdit.h"
#include "Zel.DBTextEdit.h"
#include "Zel.GroupBox.h"
#include "Zel.Labels.h"
#include "Zel.ScrollBar.h"

#include <QtCore/QBuffer>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextCursor>
#include <QtGui/QImage>

using namespace Qt::StringLiterals;

namespace {

// Each test fills a table through FDb, opens a query on q and hands Run a lambda that acts on the
// record editor while it is modal. The lambda runs inside Execute, so what the window shows is
// checked in there, and what it did to the data is checked afterwards from q's state and a new
// select. The form is gone once Run returns; only q and the database carry over from one Run to
// the next.
class RecordEditorTest : public CellEditorFixture
{
protected:
    // Closes q first, so that a test can move from one query to another, as the read-only test
    // does after its join.
    void OpenSql(const QString& sql)
    {
        q.Close();
        q.SetDatabase(&FDb);
        q.SetSQLText(sql);
        q.Open();
    }
    // Builds the editors and shows the window as Execute does; action runs
    // while it shows and closes it.
    void Run(std::function<void(TfrmRecordEditor*)> action)
    {
        TfrmRecordEditor form;
        form.SetDataSet(&q);
        // The action is registered before Execute, because Execute returns only once the window
        // has closed. The action therefore has to end with a button that closes it.
        WhenShown<TfrmRecordEditor>(std::move(action));
        form.Execute();
    }
};

// A real encoded 8 by 8 image, so that the choice of the image editor rests on genuine PNG bytes.
QByteArray Png()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST_F(RecordEditorTest, EachFieldGetsTheEditorOfItsType)
{
    // The declared sizes pick the editor: 100 lies within 1 to 128 and gives one line, 255 lies
    // above it, and text declares no size. The first string holds tags, to show that they survive
    // as characters.
    FDb.Execute(u"create table r(id integer primary key, short varchar(100), long varchar(255), note text,"
                u" flag boolean, day date, data blob);"
                u"insert into r values (1, '<b>x</b>', 'l', 'n', 1, '2024-05-06', x'00')"_s);
    OpenSql(u"select * from r"_s);
    const int textBox = UxGuide()->GetTextBoxHeight();
    Run([&](TfrmRecordEditor* form) {
        EXPECT_EQ(form->windowTitle(), u"Record Editor"_s);
        EXPECT_EQ(form->GroupBox()->title(), u"Record 1"_s);
        // The checks below index editors 0 to 6, so a wrong count has to stop here.
        ASSERT_EQ(form->Editors().size(), 7);
        QStringList labels;
        for (TZelLabel* l : form->Labels())
            labels << l->text();
        // Labels follow the column order of the select, which is also the order of the editors.
        EXPECT_EQ(labels, (QStringList{u"id"_s, u"short"_s, u"long"_s, u"note"_s, u"flag"_s, u"day"_s, u"data"_s}));
        EXPECT_NE(qobject_cast<TZelDBTextEdit*>(form->Editors()[0]), nullptr);
        auto* shortEdit = qobject_cast<TZelDBRichEdit*>(form->Editors()[1]);
        ASSERT_NE(shortEdit, nullptr);
        EXPECT_EQ(shortEdit->height(), textBox);   // one line for a size of 1 to 128
        EXPECT_EQ(shortEdit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(shortEdit->PlainText(), u"<b>x</b>"_s);   // never read as markup
        for (int i : {2, 3}) {
            auto* multi = qobject_cast<TZelDBRichEdit*>(form->Editors()[i]);
            ASSERT_NE(multi, nullptr);
            EXPECT_GT(multi->height(), textBox);
            EXPECT_EQ(multi->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        }
        EXPECT_NE(qobject_cast<TZelDBCheckBox*>(form->Editors()[4]), nullptr);
        EXPECT_NE(qobject_cast<TZelDBDateEdit*>(form->Editors()[5]), nullptr);
        // The blob column gets a row of buttons instead of a text box: it is as high as a command
        // button, and its Auto button is found by object name.
        EXPECT_EQ(form->Editors()[6]->height(), UxGuide()->GetCommandButtonHeight());
        EXPECT_NE(form->Editors()[6]->findChild<TZelButton*>(u"Auto"_s), nullptr);

        // A change written at OK is posted; the markup stays text.
        shortEdit->setFocus();
        shortEdit->setPlainText(u"<i>y</i>"_s);
        // Focus leaves the changed editor before OK is pressed, as when a user moves on to another
        // field. The Cancel run below leaves it where it is.
        form->Editors()[0]->setFocus();
        PressButton(form, u"OKButton"_s);
    });
    EXPECT_EQ(q.State(), dsBrowse);
    // A new select reads the table itself, so this proves that the change was posted and not just
    // held in the dataset's buffer.
    EXPECT_EQ(Value(u"select short from r"_s), u"<i>y</i>"_s);

    Run([&](TfrmRecordEditor* form) {
        auto* shortEdit = qobject_cast<TZelDBRichEdit*>(form->Editors()[1]);
        shortEdit->setFocus();
        shortEdit->setPlainText(u"gone"_s);
        // Changing the text alone puts the dataset into edit state, before focus moves. Cancel
        // thus has a pending edit to undo.
        EXPECT_EQ(q.State(), dsEdit);
        PressButton(form, u"CancelButton"_s);
    });
    EXPECT_EQ(q.State(), dsBrowse);
    EXPECT_EQ(Value(u"select short from r"_s), u"<i>y</i>"_s);
}

TEST_F(RecordEditorTest, AReadOnlyDatasetIsViewedAndAnInsertIsNew)
{
    FDb.Execute(u"create table r(id integer primary key, v text); insert into r values (1, 'a')"_s);
    OpenSql(u"select r.v, x.v as w from r, r as x"_s);   // a join cannot be modified
    Run([](TfrmRecordEditor* form) {
        EXPECT_EQ(form->windowTitle(), u"Record Viewer"_s);
        PressButton(form, u"CancelButton"_s);
    });
    OpenSql(u"select * from r"_s);
    // The dataset is already inserting when the form gets it, and the title then says so instead
    // of giving a record number.
    q.Append();
    Run([](TfrmRecordEditor* form) {
        EXPECT_EQ(form->GroupBox()->title(), u"New record"_s);
        PressButton(form, u"CancelButton"_s);
    });
    // Cancel also drops the appended record, which leaves q browsing.
    EXPECT_EQ(q.State(), dsBrowse);
}

TEST_F(RecordEditorTest, AFieldWithoutAnEditorStopsBeforeTheWindowShows)
{
    OpenRow(u"integer"_s, u"1"_s);
    V()->SetDataType(ftAutoInc);   // a type the editor table has no row for
    TfrmRecordEditor form;
    form.SetDataSet(&q);
    // Execute is called directly and not through Run: the error comes before any window shows, so
    // an action waiting for the window would have no turn.
    EXPECT_EQ(ErrorOf([&] { form.Execute(); }), u"Unsupported field type"_s);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(RecordEditorTest, AutoChoosesImageTextOrHex)
{
    FDb.Execute(u"create table b(id integer primary key, v blob)"_s);
    // One row per case: an image; plain text with a tab and a line end; valid UTF-8 with two bytes
    // above 0x7F; an empty blob; and NULL. Only the second counts as text, so accented text, empty
    // and NULL values all go to hex.
    FDb.Execute(u"insert into b values (1, ?), (2, ?), (3, ?), (4, ?), (5, null)"_s,
                QVariantList{Png(), QByteArray("plain\ttext\r\n"), QByteArray("caf\xc3\xa9"), QByteArray("")});
    OpenSql(u"select * from b order by id"_s);
    // Pairs up with the rows by position, which is why the query orders by id.
    const TfrmRecordEditor::TBlobEditor expected[] = {TfrmRecordEditor::beImage, TfrmRecordEditor::beText,
                                                      TfrmRecordEditor::beHex, TfrmRecordEditor::beHex,
                                                      TfrmRecordEditor::beHex};
    for (const auto e : expected) {
        SCOPED_TRACE(q.RecNo());
        // The choice is a static function of the field, so no window is needed to test it.
        EXPECT_EQ(TfrmRecordEditor::AutoBlobEditor(q.FieldByName(u"v"_s)), e);
        q.Next();
    }
}

TEST_F(RecordEditorTest, ManyFieldsScrollAndAFocusedEditorComesIntoView)
{
    QStringList columns;
    // Thirty columns plus id make 31 editors, too many for the height set below.
    for (int i = 1; i <= 30; ++i)
        columns << u"c%1 integer"_s.arg(i);
    FDb.Execute(u"create table wide(id integer primary key, "_s + columns.join(u", "_s) + u")"_s);
    FDb.Execute(u"insert into wide(id, c1, c30) values (1, 1, 30)"_s);
    OpenSql(u"select * from wide"_s);
    Run([&](TfrmRecordEditor* form) {
        form->resize(520, 420);
        // Lets the resize and the layout take effect before any height is measured.
        QApplication::processEvents();
        QWidget* top = form->TopPanel();
        TZelGroupBox* box = form->GroupBox();
        // Everything below needs the group box to be taller than the panel. The difference is
        // later a divisor, so it must not be zero.
        ASSERT_GT(box->height(), top->height());
        EXPECT_TRUE(form->ScrollBar()->isVisible());
        EXPECT_EQ(form->ScrollMaximum(), 10 * top->height());
        // The page is the visible share of the range. With a panel of 300 and a box of 900, the
        // maximum is 3000 and the page is 300 * 3001 / 900, cut to 1000. The last reachable
        // position is then 3000 - 1000 + 1 = 2001.
        EXPECT_EQ(form->ScrollPageSize(),
                  std::min(int(double(top->height()) * (form->ScrollMaximum() + 1) / box->height()),
                           form->ScrollMaximum() - 2));
        EXPECT_EQ(box->y(), 0);

        QWidget* last = form->Editors().last();
        last->setFocus();
        QApplication::processEvents();
        // QRect's bottom() is y + height - 1, hence the extra 1.
        EXPECT_EQ(box->y() + last->geometry().bottom() + 1, top->height());   // its bottom on the visible edge
        const int hiddenHeight = box->height() - top->height();
        // Maps the box's offset to a bar position. With the numbers above, 600 pixels are hidden;
        // a box at -300 is halfway, so 2001 * 300 / 600 = 1000.5 rounds to 1001.
        EXPECT_EQ(form->ScrollBar()->value(),   // the position follows the group box
                  int(std::lround(double(form->ScrollMaximum() - form->ScrollPageSize() + 1) * -box->y() / hiddenHeight)));
        ASSERT_TRUE(form->grab().save(ZelTest::ScreenshotPath(u"RecordEditorScrolled"_s)));

        form->Editors().first()->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(box->y(), 0);   // the first editor goes to the very top
        EXPECT_EQ(form->ScrollBar()->value(), 0);

        // The wheel: down by half a large change, up by a whole one.
        const int large = form->LargeChange();
        // The bar starts at 0 here, so half a large change, rounded down, is the new value unless
        // the last position comes first.
        form->Wheel(true);
        EXPECT_EQ(form->ScrollBar()->value(), std::min(large / 2, form->ScrollMaximum() - form->ScrollPageSize() + 1));
        const int hidden = box->height() - top->height();
        const int last_position = form->ScrollMaximum() - form->ScrollPageSize() + 1;
        // The reverse mapping, from bar to box. Position 500 of 2001 with 600 hidden pixels gives
        // 149.9, so the box moves to -150.
        EXPECT_EQ(box->y(), -int(std::lround(double(hidden) * std::min(form->ScrollBar()->value(), last_position)
                                             / (form->ScrollMaximum() + 1 - form->ScrollPageSize()))));
        // A whole change up is more than the half step just made down, so the bar has to stop at 0
        // and not go below it.
        form->Wheel(false);
        EXPECT_EQ(form->ScrollBar()->value(), 0);
        EXPECT_EQ(box->y(), 0);
        PressButton(form, u"CancelButton"_s);
    });
}

TEST_F(RecordEditorTest, AFailingPostKeepsTheWindowOpenAndLinksOpenByTheRule)
{
    FDb.Execute(u"create table r(id integer primary key, v text not null); insert into r values (1, 'see www.example.com now')"_s);
    OpenSql(u"select * from r"_s);
    QList<QUrl> opened;
    // Collects the address instead of opening a browser. The lambda refers to a local list, so it
    // has to be removed before the test ends.
    SetDesktopUrlOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    QString error;
    bool stayed = false;
    Run([&](TfrmRecordEditor* form) {
        auto* edit = qobject_cast<TZelDBRichEdit*>(form->Editors()[1]);
        ASSERT_NE(edit, nullptr);
        // a click inside the link opens it as http
        QTextCursor c(edit->document());
        c.setPosition(8);
        // cursorRect is given in viewport coordinates, so the mouse events go to the viewport and
        // not to the edit itself.
        const QPoint at = edit->cursorRect(c).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, edit->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, edit->viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(edit->viewport(), &press);
        QApplication::sendEvent(edit->viewport(), &release);

        edit->setFocus();
        edit->clear();   // NULL in a NOT NULL column: the post fails
        form->Editors()[0]->setFocus();
        // The failed post comes out of the button press as an exception. ErrorOf catches it, so
        // the action can go on to look at the window and close it.
        error = ErrorOf([&] { PressButton(form, u"OKButton"_s); });
        // mrNone means that OK has not ended the modal loop.
        stayed = form->ModalResult() == mrNone;
        PressButton(form, u"CancelButton"_s);
    });
    SetDesktopUrlOpener(nullptr);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"http://www.example.com"_s)});
    // Only the fact of an error is checked, not its wording.
    EXPECT_NE(error, u"<no error>"_s);
    EXPECT_TRUE(stayed);
    // Cancel after the failed post still gives up the edit, and the stored text is unchanged.
    EXPECT_EQ(q.State(), dsBrowse);
    EXPECT_EQ(Value(u"select v from r"_s), u"see www.example.com now"_s);
}
