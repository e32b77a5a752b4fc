/*
 * Drives the completion list and the template expansion of an SQL editor with synthetic keys and
 * mouse events, over a real SQLite database made for each test. The fixture connects that database
 * to the shared completion proposal and registers one editor; a test then shows the form, sets
 * text and caret, sends keys and reads the popup and the editor's text. Proposal and popup are
 * reached through free functions and outlive a test, so tear-down closes the list and removes the
 * providers, and a test that changes the timer interval or the enabled flag sets it back.
 * Filtering and the dot timer need the event loop, hence the waits that pump events.
 */
#include "Korvane.CompletionProposal.Vcl.h"

#include "Korvane.AutoComplete.Vcl.h"
#include "Korvane.CompletionProposal.h"
#include "Korvane.CompletionProviders.h"
#include "Korvane.SynHighlighters.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SynHighlighterSQLite.h"
#include "Zel.SynMemo.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.EditorThemes.h"

#include <Qsci/qscilexer.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Sends press and release straight to the target, so neither window activation nor focus decides
// who gets them. The events are pumped afterwards so that work queued by the key has run before
// the caller checks the result.
void Key(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
}

// Space and period get their own key codes; other characters go out as Key_A with the real
// character as the event's text. "ord" thus arrives as three Key_A events carrying o, r and d, so
// the typed text must be taken from the event's text and not from its key.
void Type(QWidget* target, const QString& text)
{
    for (QChar c : text)
        Key(target, c == u' ' ? Qt::Key_Space : c == u'.' ? Qt::Key_Period : Qt::Key_A, Qt::NoModifier, QString(c));
}

// Fixed dark colours for the screenshot test, which installs this theme just long enough for one
// editor to take its colours.
class TDarkTheme : public TEditorTheme
{
public:
    TColor GetColor() const override { return RGBColor(0x1E, 0x1E, 0x1E); }
    TColor GetFontColor() const override { return clWhite; }
    TColor GetGutterColor() const override { return RGBColor(0x30, 0x30, 0x30); }
    TColor GetGutterFontColor() const override { return RGBColor(0xA0, 0xA0, 0xA0); }
    bool GetGutterGradient() const override { return false; }
};

class CompletionEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, while TearDown still runs.
        ASSERT_TRUE(FDir.isValid());
        ZelTest::CreateTestDatabase(FDriver, FDb, FDir.path() + u"/shop.db"_s);
        // The names serve the filter tests: "ord" begins orders but only occurs inside big_orders,
        // so a filter by first letters leaves one entry, and "cus" leaves customer.
        FDb.Execute(u"CREATE TABLE customer (id INTEGER PRIMARY KEY, name TEXT, city TEXT);"
                    u"CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER, total REAL);"
                    u"CREATE VIEW big_orders AS SELECT * FROM orders WHERE total > 100;"_s);
        FProviders.SetDatabase(&FDb);
        FProviders.Assign(CompletionProposal());
        // The proposal is shared by the tests, so it is switched on here whatever an earlier test
        // left behind.
        CompletionProposal()->SetEnabled(true);
        FEditor.resize(600, 300);
        FEditor.SetHighlighter(&FHighlighter);
        // The form is still hidden, so this only marks the editor as wanted; it appears when a
        // test shows the form.
        FEditor.show();
        // One editor is registered for both the list and the templates, so the tests also show
        // that the two get along on the same widget.
        AddCompletionEditor(&FEditor);
        AddAutoCompleteEditor(&FEditor);
        FEditor.setFocus();
    }

    void TearDown() override
    {
        // The popup is closed and the providers removed while the editor and the database still
        // exist; the fixture's members are destroyed only after TearDown returns.
        CloseCompletionPopup();
        TCompletionDatabaseProviders::Clear(CompletionProposal());
    }

    // Members are destroyed in reverse order, so this order matters: the directory goes last,
    // after the database whose file it holds, and the providers go before the database they were
    // given.
    QTemporaryDir FDir;
    TSQLite3Driver FDriver;
    TDLSQLiteDatabase FDb;
    TCompletionDatabaseProviders FProviders;
    TZelSynSQLiteSyn FHighlighter;
    QWidget FForm;
    // A child held by value must come after its parent. Destroyed first, it takes itself off the
    // form; the other way round the form would delete an object that was never on the heap.
    TZelSynMemo FEditor {&FForm};
};

} // namespace

TEST_F(CompletionEditorTest, CtrlSpaceOpensTheListTypingFiltersEnterInserts)
{
    FForm.show();
    FEditor.SetText(u"SELECT * FROM "_s);
    // 14 is the length of "SELECT * FROM ", so the caret stands at the end, where a table name is
    // expected.
    FEditor.setCursorPosition(0, 14);
    Key(&FEditor, Qt::Key_Space, Qt::ControlModifier);
    TCompletionPopup* popup = CompletionPopup();
    ASSERT_TRUE(popup && popup->isVisible());
    EXPECT_EQ(popup->Label(0), u"database"_s);
    // The fixture creates three tables and views, so more than three entries means the database
    // entry is listed beside them and not instead of them.
    EXPECT_GT(popup->Count(), 3);
    Type(&FEditor, u"ord"_s);
    // The filter need not be finished when the last key returns, so the test pumps events until
    // one entry is left.
    ASSERT_TRUE(ZelTest::WaitFor([&] {
        QApplication::processEvents();
        return popup->Count() == 1;
    }));
    EXPECT_EQ(popup->Name(0), u"orders"_s);
    Key(&FEditor, Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    // The entry replaces the letters typed so far: "ord" becomes "orders", not "ordorders".
    EXPECT_EQ(FEditor.Text(), u"SELECT * FROM orders"_s);
}

// A name that needs quotes is listed quoted and found by what people type:
// its first letters, with or without an opening quote of their own.
TEST_F(CompletionEditorTest, TypingFindsQuotedNamesByTheirLetters)
{
    // Created after the providers got the database, so the list must also know tables that were
    // added later.
    FDb.Execute(u"CREATE TABLE \"order items\" (id INTEGER PRIMARY KEY, \"order id\" INTEGER);"_s);
    FForm.show();
    // Names are compared by position and Return takes the first, so the order counts: "ord" lists
    // [order items] before orders and inserts the former. An opening quote leaves out orders,
    // which needs no quoting, and the quote itself is replaced on insertion. Capitals match as
    // small letters do, and the final s of "orders" rules out "order items".
    const struct { QString Typed; QStringList Names; QString Inserted; } cases[] = {
        {u"ord"_s, {u"[order items]"_s, u"orders"_s}, u"SELECT * FROM [order items]"_s},
        {u"\"order"_s, {u"[order items]"_s}, u"SELECT * FROM [order items]"_s},
        {u"ORDER"_s, {u"[order items]"_s, u"orders"_s}, u"SELECT * FROM [order items]"_s},
        {u"orders"_s, {u"orders"_s}, u"SELECT * FROM orders"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        FEditor.SetText(u"SELECT * FROM "_s);
        FEditor.setCursorPosition(0, 14);
        Key(&FEditor, Qt::Key_Space, Qt::ControlModifier);
        TCompletionPopup* popup = CompletionPopup();
        ASSERT_TRUE(popup && popup->isVisible());
        Type(&FEditor, c.Typed);
        // The count is the signal that the filter has caught up with the typing; the names are
        // compared only after that. On a timeout the count reached is printed.
        ASSERT_TRUE(ZelTest::WaitFor([&] {
            QApplication::processEvents();
            return popup->Count() == c.Names.size();
        })) << popup->Count();
        for (int i = 0; i < c.Names.size(); ++i)
            EXPECT_EQ(popup->Name(i), c.Names[i]);
        Key(&FEditor, Qt::Key_Return);
        EXPECT_FALSE(popup->isVisible());
        EXPECT_EQ(FEditor.Text(), c.Inserted);
    }
}

// With the caret near the screen's right edge and bottom the list opens left
// of the caret and above its line, whole on the screen, instead of running off it.
TEST_F(CompletionEditorTest, TheListStaysOnTheScreenNearItsEdges)
{
    const QRect area = FEditor.screen()->availableGeometry();
    // The form ends about 20 pixels before the right edge and 40 above the bottom. Wherever the
    // caret is in it, at most some 420 pixels remain to its right, less than the 520 the list is
    // wide in the screenshot test, so the list has to move left.
    FForm.setGeometry(area.right() - 420, area.bottom() - 120, 400, 80);
    FForm.show();
    FEditor.resize(400, 80);
    FEditor.SetText(u"SELECT * FROM customer WHERE "_s);
    // 29 is the end of the text, which pushes the caret well to the right within the 400 pixel
    // editor.
    FEditor.setCursorPosition(0, 29);
    Key(&FEditor, Qt::Key_Space, Qt::ControlModifier);
    TCompletionPopup* popup = CompletionPopup();
    ASSERT_TRUE(popup && popup->isVisible());
    // The frame geometry is used so that a window frame counts too. The check is that the whole
    // list is visible, not on which side of the caret it lies.
    EXPECT_TRUE(area.contains(popup->frameGeometry())) << popup->frameGeometry().x() << ',' << popup->frameGeometry().y();
}

TEST_F(CompletionEditorTest, DotTriggerOpensTheColumnsAfterTheTimer)
{
    FForm.show();
    // A short delay spares the wait of a second; the default delay has its own test below.
    CompletionProposal()->SetTimerInterval(20);
    FEditor.SetText(u"SELECT  FROM customer c"_s);
    // Column 7 lies between the two spaces, so typing gives "SELECT c. FROM customer c". The alias
    // is declared behind the caret, and the columns must be found all the same.
    FEditor.setCursorPosition(0, 7);
    Type(&FEditor, u"c."_s);
    TCompletionPopup* popup = nullptr;
    ASSERT_TRUE(ZelTest::WaitFor([&] {
        QApplication::processEvents();   // the timer runs in the event loop
        // Asked for again in each round, because the popup may not exist until the timer has
        // opened it for the first time.
        popup = CompletionPopup();
        return popup && popup->isVisible();
    }));
    QStringList names;
    // Kind and name are joined, as in "field city", so one lookup checks both.
    for (int i = 0; i < popup->Count(); ++i)
        names.append(popup->Label(i) + u' ' + popup->Name(i));
    EXPECT_TRUE(names.contains(u"field city"_s));
    EXPECT_TRUE(names.contains(u"field *"_s));
    EXPECT_FALSE(names.contains(u"function abs"_s)) << "no function follows an alias and a dot";
    // Escape has to close the list also after the selection was moved.
    Key(&FEditor, Qt::Key_Down);
    Key(&FEditor, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    // The interval belongs to the shared proposal, and the next test requires the default of 1000.
    CompletionProposal()->SetTimerInterval(1000);
}

// As a user types: the keys go through the window to the focused editor,
// and the timer runs at its default. The list opens by itself about a
// second after the dot, with the alias's columns; a letter typed after the
// dot stops the timer and nothing opens.
TEST_F(CompletionEditorTest, ADotTypedOpensTheListByItselfAfterTheDefaultDelay)
{
    FForm.resize(600, 300);
    FForm.show();
    FForm.activateWindow();
    // Keys will be sent to the window, which passes them to its focus widget, so the window must
    // be exposed and the editor focused before the first one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FForm));
    FEditor.setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), &FEditor);
    ASSERT_TRUE(CompletionProposal()->AutoInvoke());
    // The time limits below are built on this value, so a changed default stops the test here with
    // a clear reason.
    ASSERT_EQ(CompletionProposal()->TimerInterval(), 1000);
    QWindow* window = FForm.windowHandle();

    // Closes a list left from the last call, so that it is not taken for a new one, types the keys
    // through the window and reports whether a list opened within 2.5 seconds. That limit lies
    // well past the delay of one second, so a false result means the timer did not open the list.
    // The clock starts before the first key, so elapsed includes the typing.
    const auto opensAfter = [&](const QString& text, int caret, const char* typed, qint64& elapsed) {
        CloseCompletionPopup();
        FEditor.SetText(text);
        FEditor.setCursorPosition(0, caret);
        QElapsedTimer clock;
        clock.start();
        for (const char* c = typed; *c; ++c)
            QTest::keyClick(window, *c);
        const bool opened = ZelTest::WaitFor([&] {
            QApplication::processEvents();
            return CompletionPopup() && CompletionPopup()->isVisible();
        }, std::chrono::milliseconds(2500));
        elapsed = clock.elapsed();
        return opened;
    };
    qint64 elapsed = 0;
    ASSERT_TRUE(opensAfter(u"SELECT  FROM customer c"_s, 7, "c.", elapsed));
    // 100 ms below the interval leaves room for a timer that fires slightly early, yet still
    // catches a list that opens at once.
    EXPECT_GE(elapsed, 900) << "not before the delay";
    EXPECT_EQ(FEditor.Text(), u"SELECT c. FROM customer c"_s);
    TCompletionPopup* popup = CompletionPopup();
    QStringList names;
    for (int i = 0; i < popup->Count(); ++i)
        names.append(popup->Label(i) + u' ' + popup->Name(i));
    EXPECT_TRUE(names.contains(u"field city"_s));
    EXPECT_FALSE(names.contains(u"function abs"_s));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());

    // The n follows the dot directly, long before the delay is over. Since nothing opens, this
    // call takes the full 2.5 seconds.
    EXPECT_FALSE(opensAfter(u"SELECT  FROM customer c"_s, 7, "c.n", elapsed)) << "the letter stopped the timer";
}

TEST_F(CompletionEditorTest, TheListHasAFrameThatStandsOutFromTheEditorPage)
{
    FForm.resize(600, 300);
    FForm.show();
    FEditor.SetText(u"SELECT * FROM "_s);
    FEditor.setCursorPosition(0, 14);
    Key(&FEditor, Qt::Key_Space, Qt::ControlModifier);
    TCompletionPopup* popup = CompletionPopup();
    ASSERT_TRUE(popup && popup->isVisible());
    // List and page are rendered separately, so neither covers the other and the place of the
    // popup on the screen does not matter.
    const QImage list = popup->grab().toImage();
    const QImage page = FEditor.viewport()->grab().toImage();
    const QColor pageColor = page.pixelColor(page.width() - 5, page.height() - 5);   // no text down there
    // Three pixels above the bottom edge, which is inside the frame.
    const QColor inside = list.pixelColor(list.width() / 2, list.height() - 3);
    // every side of the edge, against the list's inside and the page it lies on
    for (const QPoint at : {QPoint(list.width() / 2, 0), QPoint(list.width() / 2, list.height() - 1),
                            QPoint(0, list.height() / 2), QPoint(list.width() - 1, list.height() / 2)}) {
        SCOPED_TRACE(std::to_string(at.x()) + "," + std::to_string(at.y()));
        const QColor edge = list.pixelColor(at);
        // Lightness runs from 0 to 255. On a white page of 255, for example, an edge must be 207
        // or darker to pass.
        EXPECT_GE(std::abs(edge.lightness() - pageColor.lightness()), 48) << edge.name().toStdString();
        EXPECT_GE(std::abs(edge.lightness() - inside.lightness()), 48) << edge.name().toStdString();
    }
    // The list is painted over the page at a fixed offset, for a picture that a person can judge
    // by eye.
    QImage shot(page.width(), page.height(), QImage::Format_RGB32);
    QPainter p(&shot);
    p.drawImage(0, 0, page);
    p.drawImage(20, 30, list);
    p.end();
    ASSERT_TRUE(shot.save(ZelTest::ScreenshotPath(u"CompletionProposal.ListOverThePage"_s)));
}

TEST_F(CompletionEditorTest, DisabledCompletionNeverOpens)
{
    FForm.show();
    FEditor.SetText(u""_s);
    Key(&FEditor, Qt::Key_Space, Qt::ControlModifier);
    // Shows that the same key does open a list on this empty text, so the closed list below is the
    // work of the switch alone.
    ASSERT_TRUE(CompletionPopup()->isVisible());
    CloseCompletionPopup();
    CompletionProposal()->SetEnabled(false);
    Key(&FEditor, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(CompletionPopup()->isVisible());
    // Set back because the proposal is shared with the tests that follow.
    CompletionProposal()->SetEnabled(true);
}

TEST_F(CompletionEditorTest, CtrlJExpandsTemplates)
{
    FForm.show();
    FEditor.SetText(u"    df"_s);
    FEditor.setCursorPosition(0, 6);
    Key(&FEditor, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(FEditor.Text(), u"    DELETE FROM \r\n    WHERE ;"_s);
    // The four spaces before the short word are repeated on the second line of the expansion. The
    // caret lands at 16, which is 4 of indent plus the 12 characters of "DELETE FROM ", where the
    // table name goes.
    int line = 0, index = 0;
    FEditor.getCursorPosition(&line, &index);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(index, 16);

    // A word that names no template stays as it was.
    FEditor.SetText(u"ctb"_s);
    FEditor.setCursorPosition(0, 3);
    Key(&FEditor, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(FEditor.Text(), u"ctb"_s);

    FEditor.SetText(u"crt"_s);
    FEditor.setCursorPosition(0, 3);
    // The same word is tried read-only and then writable, so the first refusal can only come from
    // the read-only state.
    FEditor.setReadOnly(true);
    Key(&FEditor, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(FEditor.Text(), u"crt"_s);
    FEditor.setReadOnly(false);
    Key(&FEditor, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(FEditor.Text(), u"CREATE TABLE  ( );"_s);
    // Typing shows where the caret was left: between the two spaces after TABLE, ready for the
    // name.
    Type(&FEditor, u"x"_s);
    EXPECT_EQ(FEditor.Text(), u"CREATE TABLE x ( );"_s);
}

TEST_F(CompletionEditorTest, ScreenshotOfBothSchemesAndTheOpenList)
{
    // The schemes go into a shared collection, which is emptied again at the end of the test.
    ResetDefaultSchemes(SyntaxHighlighters());
    const QString script =
        u"-- monthly totals per customer\n"
        "SELECT c.name, count(*) AS orders, sum(o.total)\n"
        "FROM customer c JOIN orders o ON o.customer_id = c.id\n"
        "WHERE o.total > 10.5 AND c.city <> 'Berlin'\n"
        "/* grouped by the customer,\n   largest first */\n"
        "GROUP BY c.name ORDER BY 3 DESC;\n"
        "SELECT * FROM "_s;
    FForm.resize(600, 300);
    FForm.show();
    FEditor.resize(600, 300);
    FEditor.SetText(script);
    FEditor.ApplyTheme();
    FEditor.setMarginLineNumbers(0, true);
    FEditor.setMarginWidth(0, u"000"_s);
    // Styles the whole text now, from the start to the end (-1), so the grab does not depend on
    // what has been painted so far.
    FEditor.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
    const QImage light = FEditor.grab().toImage();

    TZelSynSQLiteSyn darkHl;
    TZelSynMemo dark;
    dark.resize(600, 300);
    dark.SetHighlighter(&darkHl);
    // The dark theme is in force only while this editor takes its colours, and the former one
    // returns at once. The dark editor keeps what it took, and the fixture's editor stays light,
    // as the two colours checked below show.
    const IEditorThemeRef before = EditorTheme();
    SetEditorTheme(std::make_shared<TDarkTheme>());
    dark.ApplyTheme();
    SetEditorTheme(before);
    dark.setMarginLineNumbers(0, true);
    dark.setMarginWidth(0, u"000"_s);
    dark.SetText(script);
    dark.show();
    dark.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
    EXPECT_EQ(dark.lexer()->color(int(tkKey)), QColor(0, 0xFF, 0xFF));
    EXPECT_EQ(FEditor.lexer()->color(int(tkKey)), QColor(0, 0, 0x80));
    const QImage darkShot = dark.grab().toImage();

    FEditor.setCursorPosition(7, 14);
    Key(&FEditor, Qt::Key_Space, Qt::ControlModifier);
    TCompletionPopup* popup = CompletionPopup();
    ASSERT_TRUE(popup && popup->isVisible());
    EXPECT_EQ(popup->width(), 520);
    const QImage list = popup->grab().toImage();

    // The two editors stand side by side with the list below, each gap 10 pixels. Two editors of
    // 600 at a pixel ratio of 1 give a width of 1210.
    QImage shot(light.width() + darkShot.width() + 10, std::max(light.height(), darkShot.height()) + list.height() + 10,
                QImage::Format_RGB32);
    shot.fill(Qt::lightGray);
    QPainter p(&shot);
    p.drawImage(0, 0, light);
    p.drawImage(light.width() + 10, 0, darkShot);
    p.drawImage(0, std::max(light.height(), darkShot.height()) + 10, list);
    p.end();
    ASSERT_TRUE(shot.save(ZelTest::ScreenshotPath(u"CompletionProposal.SchemesAndList"_s)));
    SyntaxHighlighters()->Clear();
}

TEST_F(CompletionEditorTest, ADoubleClickInsertsOnceIntoTheServedEditor)
{
    FForm.show();
    FEditor.SetText(u"SELECT * FROM cus"_s);
    FEditor.setCursorPosition(0, 17);
    Key(&FEditor, Qt::Key_Space, Qt::ControlModifier);
    Key(&FEditor, Qt::Key_Escape);
    Key(&FEditor, Qt::Key_Space, Qt::ControlModifier);   // a second build for the same editor
    TCompletionPopup* popup = CompletionPopup();
    ASSERT_TRUE(popup->isVisible());
    // The word "cus" already filters the list as it opens, and the second build must not add
    // customer a second time.
    ASSERT_EQ(popup->Count(), 1);
    // The point lies in the first row. The double click is sent to the popup directly, with the
    // screen position worked out from the same point.
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(10, 5), popup->mapToGlobal(QPointF(10, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(popup, &click);
    // An insertion done twice would leave more than one "customer" in the text.
    EXPECT_EQ(FEditor.Text(), u"SELECT * FROM customer"_s);
    EXPECT_FALSE(popup->isVisible());
}

// The list belongs to the word at the caret: a click that moves the caret
// or focus going to another control closes it, so no later key inserts an
// entry of the old place (an emptied editor kept a list of tables).
TEST_F(CompletionEditorTest, AClickOrLeavingTheEditorClosesTheList)
{
    // A second control on the same form, needed as a place for the focus to go.
    QLineEdit other(&FForm);
    FForm.show();
    FForm.activateWindow();
    // Focus moves between widgets only in the active window, so the focus checks need this wait.
    ASSERT_TRUE(ZelTest::WaitFor([&] {
        QApplication::processEvents();
        return QApplication::activeWindow() == &FForm;
    }));
    TCompletionPopup* popup = nullptr;   // made on first use
    // Brings editor, text and caret back to the same start for each of the three parts, and
    // reports whether the list opened.
    const auto open = [&] {
        FEditor.setFocus(Qt::OtherFocusReason);
        FEditor.SetText(u"SELECT * FROM "_s);
        FEditor.setCursorPosition(0, 14);
        Key(&FEditor, Qt::Key_Space, Qt::ControlModifier);
        popup = CompletionPopup();
        return popup && popup->isVisible();
    };
    ASSERT_TRUE(open());
    // Mouse events go to the viewport, the part of a scroll area that receives them, and the click
    // is complete with press and release.
    const QPointF at(200, 40);
    QMouseEvent press(QEvent::MouseButtonPress, at, FEditor.viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FEditor.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, FEditor.viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(FEditor.viewport(), &release);
    EXPECT_FALSE(popup->isVisible());
    Type(&FEditor, u"x "_s);   // typing goes on as plain text
    EXPECT_EQ(FEditor.Text(), u"SELECT * FROM x "_s);

    ASSERT_TRUE(open());
    other.setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    // Without this check a focus change that never took place could be mistaken for a list that
    // failed to close.
    ASSERT_TRUE(other.hasFocus());
    EXPECT_FALSE(popup->isVisible());

    // a menu opening over the editor leaves the list for the keys that follow
    ASSERT_TRUE(open());
    // Qt gives this reason when a popup takes the keyboard. The event is sent by hand, so no real
    // menu has to be opened and closed.
    QFocusEvent menuOpened(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(&FEditor, &menuOpened);
    EXPECT_TRUE(popup->isVisible());
}
