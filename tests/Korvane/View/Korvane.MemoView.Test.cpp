// The text value editor over an SQL dataset on a real database file, driven
// from a timer.
#include "Korvane.MemoView.h"

#include "Korvane.CellEditors.TestSupport.h"

#include "Korvane.CellEditors.h"
#include "Korvane.OpenExportedFile.h"
#include "Zel.Button.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.StatusBar.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

using namespace Qt::StringLiterals;

namespace {

// textCursor() hands back a copy, so moving c to the end leaves the caret of the widget alone,
// while insertText still changes the document they share. The text therefore goes in as an edit
// made after loading, which is what the change checks in the tests need.
void Append(TfrmMemoView* form, const QString& text)
{
    QTextCursor c = form->Memo()->textCursor();
    c.movePosition(QTextCursor::End);
    c.insertText(text);
}

class MemoViewTest : public CellEditorFixture
{
protected:
    // A text bound as a parameter, so every character arrives unchanged.
    void Open(const QString& value)
    {
        // The table has one row, so the dataset stands on the value under test as soon as q is
        // open, and a test needs no navigation.
        FDb.Execute(u"create table t(id integer primary key, s text)"_s);
        FDb.Execute(u"insert into t values(1, ?)"_s, QVariantList{value});
        q.SetDatabase(&FDb);
        q.SetSQLText(u"select id, s from t"_s);
        q.Open();
    }
    // Looks the field up in the open dataset on each call, so Open has to run first.
    TField* S() { return q.FieldByName(u"s"_s); }
};

} // namespace

TEST_F(MemoViewTest, OkWritesOnlyAChangeWithTheSourcesLineBreaks)
{
    // The sample holds what a plain text round trip through a Qt document would alter: CR LF
    // breaks, markup, a no-break space and a U+2028 separator. QTextDocument::toPlainText turns
    // the last two into a blank and a line feed.
    Open(u"first\r\nsecond\r\n<b>x</b>\u00A0y\u2028z"_s);
    QString shown;
    // The handler is set up before EditText, because the checks after that call rely on the window
    // having been shown and closed. A handler therefore has to end by pressing a button that
    // closes the window.
    WhenShown<TfrmMemoView>([&](TfrmMemoView* form) {
        shown = form->Text();
        EXPECT_EQ(form->windowTitle(), u"Text Editor: s"_s);
        PressButton(form, u"OKButton"_s);
    });
    TfrmMemoView::EditText(S());
    EXPECT_EQ(shown, u"first\nsecond\n<b>x</b>\u00A0y\u2028z"_s);   // raw, not rich text
    // The window showed LF where the field holds CR LF, yet OK left the dataset in browse state.
    // The change of line breaks made for display must not count as an edit.
    EXPECT_EQ(q.State(), dsBrowse);

    WhenShown<TfrmMemoView>([](TfrmMemoView* form) {
        Append(form, u"\nthird"_s);
        PressButton(form, u"OKButton"_s);
    });
    TfrmMemoView::EditText(S());
    EXPECT_EQ(q.State(), dsEdit);   // written, never posted
    // The break typed as a plain LF before "third" comes back as CR LF, because the source uses CR
    // LF. The U+2028 is not a line break in this sense and stays as it was.
    EXPECT_EQ(S()->AsString(), u"first\r\nsecond\r\n<b>x</b>\u00A0y\u2028z\r\nthird"_s);
    q.Post();
    EXPECT_EQ(Value(u"select s from t"_s), u"first\r\nsecond\r\n<b>x</b>\u00A0y\u2028z\r\nthird"_s);
}

TEST_F(MemoViewTest, LoneLineFeedsStayAndEmptiedIsNullCancelWritesNothing)
{
    Open(u"a\nb"_s);
    WhenShown<TfrmMemoView>([](TfrmMemoView* form) {
        Append(form, u"\nc"_s);
        PressButton(form, u"OKButton"_s);
    });
    TfrmMemoView::EditText(S());
    // The source has no CR, so the added break stays a lone LF: "a\nb" plus "\nc" gives "a\nb\nc".
    EXPECT_EQ(S()->AsString(), u"a\nb\nc"_s);
    // Posting returns the dataset to browse state. Without it the dsBrowse check after Cancel
    // would fail because of this earlier edit.
    q.Post();

    WhenShown<TfrmMemoView>([](TfrmMemoView* form) {
        PressButton(form, u"ClearButton"_s);
        PressButton(form, u"CancelButton"_s);
    });
    TfrmMemoView::EditText(S());
    EXPECT_EQ(q.State(), dsBrowse);
    EXPECT_EQ(S()->AsString(), u"a\nb\nc"_s);

    WhenShown<TfrmMemoView>([](TfrmMemoView* form) {
        PressButton(form, u"ClearButton"_s);
        PressButton(form, u"OKButton"_s);
    });
    TfrmMemoView::EditText(S());
    // Clearing and pressing OK stores null, not an empty string.
    EXPECT_TRUE(S()->IsNull());
}

TEST_F(MemoViewTest, ReadOnlyFieldsShowTheTextAndWriteNothing)
{
    Open(u"locked"_s);
    S()->SetReadOnly(true);
    // Each flag starts at the opposite of its expected value, so the test also fails if the
    // handler never runs.
    bool loadEnabled = true, clearEnabled = true, memoReadOnly = false;
    WhenShown<TfrmMemoView>([&](TfrmMemoView* form) {
        loadEnabled = form->findChild<TZelButton*>(u"LoadButton"_s)->isEnabled();
        clearEnabled = form->findChild<TZelButton*>(u"ClearButton"_s)->isEnabled();
        memoReadOnly = form->Memo()->isReadOnly();
        // OK is pressed rather than Cancel, to show that even the accepting button leaves the
        // dataset in browse state when the field is read-only.
        PressButton(form, u"OKButton"_s);
    });
    TfrmMemoView::EditText(S());
    EXPECT_FALSE(loadEnabled);
    EXPECT_FALSE(clearEnabled);
    EXPECT_TRUE(memoReadOnly);
    EXPECT_EQ(q.State(), dsBrowse);
}

TEST_F(MemoViewTest, StatusCountsGraphemesAndTheModifiedMarkGoesWhenEditedBack)
{
    TfrmMemoView form;
    // Six UTF-16 units but four graphemes: a, b, the emoji (a surrogate pair) and e with its
    // combining accent. The count in panel 3 must follow the graphemes.
    form.SetSourceText(u"ab\U0001F600e\u0301"_s);
    form.show();
    QCoreApplication::processEvents();
    const auto panel = [&](int i) { return form.StatusBar()->Panel(i)->text(); };
    EXPECT_EQ(panel(3), u"4 chars"_s);
    EXPECT_EQ(panel(0), QString());
    Append(&form, u"x"_s);
    EXPECT_EQ(panel(0), u" Modified"_s);
    form.Memo()->textCursor().deletePreviousChar();
    QTextCursor c = form.Memo()->textCursor();
    c.movePosition(QTextCursor::End);
    c.deletePreviousChar();
    // The x was taken out by a further edit, not by undo, and the mark is gone all the same. It
    // has to depend on the text being equal to the source again, not on whether an edit took
    // place.
    EXPECT_EQ(panel(0), QString());

    c.movePosition(QTextCursor::End);
    form.Memo()->setTextCursor(c);
    // The position text is polled while events are processed, so it may arrive a little after the
    // caret moves. Column 5 is the place behind four graphemes, counted from 1; counting UTF-16
    // units would give 7.
    ASSERT_TRUE(ZelTest::WaitFor([&] {
        QCoreApplication::processEvents();
        return panel(1) == u"1: 5"_s;   // the emoji and the accented e step once each
    }, std::chrono::seconds(2)));
}

TEST_F(MemoViewTest, ASimpleTextCountsItsLengthUntilAnEditAddsGraphemesOfSeveralCharacters)
{
    TfrmMemoView form;
    form.SetSourceText(u"ab\r\ncd\re\u00E9\nf"_s);             // every break kind, a Latin-1 letter
    form.show();
    QCoreApplication::processEvents();
    const auto panel = [&](int i) { return form.StatusBar()->Panel(i)->text(); };
    EXPECT_EQ(form.Memo()->document()->blockCount(), 4);
    // Seven letters and three breaks make 10, with CR LF, a lone CR and a lone LF counting one
    // each. The three breaks also give the four blocks checked above.
    EXPECT_EQ(panel(3), u"10 chars"_s);                         // a break counts once
    EXPECT_EQ(panel(0), QString());
    // Appends four UTF-16 units that form two graphemes, so the count goes from 10 to 12. A count
    // that still took the plain length after this edit would show 14.
    Append(&form, u"\U0001F600e\u0301"_s);                      // one emoji, one accented e
    EXPECT_EQ(panel(3), u"12 chars"_s);
    EXPECT_EQ(panel(0), u" Modified"_s);
    // Both sides of the shortcut: characters up to U+02FF still allow counting by length, while
    // the combining accent U+0301 does not, since it joins the letter before it.
    EXPECT_TRUE(TfrmMemoView::IsSimpleText(u"ab\u00FF\u02FF"_s));
    EXPECT_FALSE(TfrmMemoView::IsSimpleText(u"e\u0301"_s));
    EXPECT_EQ(TfrmMemoView::CharacterCount(u"a\r\nb"_s), 3);    // CR LF is one grapheme
}

TEST_F(MemoViewTest, LongRunsWithoutBlanksWrapAtTheEdgeLikeSentences)
{
    EXPECT_TRUE(TfrmMemoView::IsWrappable(QString(150, u'x')));
    EXPECT_FALSE(TfrmMemoView::IsWrappable(QString(300, u'x')));
    // This text has 301 characters but its longest run without a blank is 200, so it passes where
    // the unbroken 300 fails. The run length decides, not the total length.
    EXPECT_TRUE(TfrmMemoView::IsWrappable(QString(100, u'x') + u' ' + QString(200, u'x')));
    // A run of 800 is longer than the 300 that IsWrappable refuses above, yet with word wrap set
    // it must still break at the edge of the window.
    const QString hex = QString::fromLatin1(QByteArray(400, '\x5a').toHex());   // 800 digits, no blank
    const QString sentence = QStringList(120, u"word"_s).join(u' ');
    const struct
    {
        const char* Name;
        QString Text;
        bool Wrap;
        bool OneLine;
    } cases[] = {
        {"a hex run, wrapped", hex, true, false},
        {"a sentence, wrapped", sentence, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TfrmMemoView form;
        form.SetSourceText(c.Text);
        form.SetWordWrap(c.Wrap);
        // The layout is computed for the real width of the viewport, so the window is shown and
        // its events processed before lines are counted.
        form.show();
        QApplication::processEvents();
        QPlainTextEdit* memo = form.Memo();
        const QTextLayout* layout = memo->document()->firstBlock().layout();
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->lineCount() == 1, c.OneLine) << layout->lineCount() << " lines";
        EXPECT_EQ(memo->horizontalScrollBar()->isVisible(), c.OneLine);
        // For wrapped text, more than one line is not enough. Each laid-out line must also fit the
        // viewport, or part of the run would be cut off with no scroll bar to reach it.
        if (!c.OneLine)
            for (int i = 0; i < layout->lineCount(); ++i)
                EXPECT_LE(layout->lineAt(i).naturalTextWidth(), memo->viewport()->width()) << "line " << i;
    }
}

TEST_F(MemoViewTest, LinksOpenOnlyWebAndMail)
{
    const QString text = u"see www.example.org, file:///etc/passwd and mailto:a@b.c."_s;
    const QList<TTextLink> links = FindTextLinks(text);
    ASSERT_EQ(links.size(), 2);
    // The link is found without a scheme, and its range covers the address but not the comma after
    // it. The mail link below likewise leaves out the full stop that ends the sentence.
    EXPECT_EQ(text.mid(links[0].Start, links[0].Length), u"www.example.org"_s);
    EXPECT_EQ(text.mid(links[1].Start, links[1].Length), u"mailto:a@b.c"_s);
    EXPECT_EQ(OpenableLinkUrl(u"www.example.org"_s), QUrl(u"http://www.example.org"_s));
    EXPECT_FALSE(OpenableLinkUrl(u"file:///etc/passwd"_s).has_value());
    EXPECT_FALSE(OpenableLinkUrl(u"javascript:alert(1)"_s).has_value());

    QList<QUrl> opened;
    // The replacement records the URL instead of starting a browser. It captures the local list by
    // reference, so it must be removed before this test returns.
    SetDesktopUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    TfrmMemoView form;
    form.SetSourceText(u"Docs at https://example.org/manual here\nand more text on a second line"_s);
    form.resize(700, 400);
    form.show();
    QCoreApplication::processEvents();
    const QRect r = form.Memo()->cursorRect(QTextCursor(form.Memo()->document()->findBlockByNumber(0)));
    const QPoint inLink(r.left() + form.Memo()->fontMetrics().horizontalAdvance(u"Docs at https://ex"_s), r.center().y());
    QMouseEvent press(QEvent::MouseButtonPress, inLink, form.Memo()->viewport()->mapToGlobal(inLink),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inLink, form.Memo()->viewport()->mapToGlobal(inLink),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.Memo()->viewport(), &press);
    QCoreApplication::sendEvent(form.Memo()->viewport(), &release);
    // Reset before the ASSERT below, since a failing ASSERT leaves the function at once and would
    // keep an opener that refers to a destroyed list.
    SetDesktopUrlOpener(nullptr);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(u"https://example.org/manual"_s));
    EXPECT_FALSE(form.Memo()->extraSelections().isEmpty());
    ASSERT_TRUE(form.grab().save(ZelTest::ScreenshotPath(u"TextEditor"_s)));
}

TEST_F(MemoViewTest, ADeferredLargeValueIsLoadedInFullBeforeTheWindowOpens)
{
    Open(QString(2 * 1024 * 1024, u'v'));
    // a deferred large value is loaded in full before the window shows
    QString length;
    WhenShown<TfrmMemoView>([&](TfrmMemoView* form) {
        length = form->StatusBar()->Panel(3)->text();
        PressButton(form, u"CancelButton"_s);
    });
    TfrmMemoView::EditText(S());
    // 2 * 1024 * 1024 is 2097152, and each v is one grapheme. A value loaded only in part would
    // show a smaller number.
    EXPECT_EQ(length, u"2097152 chars"_s);
}

TEST_F(MemoViewTest, SaveWritesTheSourcesLineBreaksAndLoadReplacesTheText)
{
    Open(u"a\r\nb"_s);
    const QString saved = Path(u"saved.txt"_s);
    const QString loaded = Path(u"loaded.txt"_s);
    ZelTest::WriteFile(loaded, "x\r\ny\r\nz");
    QString afterLoad;
    WhenShown<TfrmMemoView>([&](TfrmMemoView* form) {
        SaveThenLoad(form, saved, loaded);
        afterLoad = form->Text();
        PressButton(form, u"OKButton"_s);
    });
    TfrmMemoView::EditText(S());
    // The literal is split after \xBF because a is a hex digit and would otherwise be read as part
    // of the escape.
    EXPECT_EQ(ZelTest::ReadFile(saved), QByteArray("\xEF\xBB\xBF" "a\r\nb"));   // UTF-8 with its mark
    EXPECT_EQ(afterLoad, u"x\ny\nz"_s);
    // The field held "a\r\nb", so the loaded text is written back with CR LF although the window
    // shows it with LF.
    EXPECT_EQ(S()->AsString(), u"x\r\ny\r\nz"_s);
}

// The switch is stored in the settings object and the next window opens with it.
TEST_F(MemoViewTest, TheWordWrapSwitchIsRememberedForTheNextWindow)
{
    const auto settings = UISettings();
    ASSERT_NE(settings, nullptr);
    // The settings object outlives this test, so its value is kept here and put back at the end.
    const bool original = settings->GetWordWrap();
    Open(u"some words that wrap"_s);
    for (const bool wanted : {true, false}) {
        // Starting from the opposite value makes the single click below a real change in both
        // passes of the loop.
        settings->SetWordWrap(!wanted);
        WhenShown<TfrmMemoView>([&](TfrmMemoView* form) {
            EXPECT_EQ(form->WordWrap(), !wanted);
            form->findChild<QAbstractButton*>(u"WordWrapCheckBox"_s)->click();
            // The window is cancelled on purpose: the switch is stored when clicked and does not
            // depend on the text being accepted.
            PressButton(form, u"CancelButton"_s);
        });
        TfrmMemoView::EditText(S());
        EXPECT_EQ(settings->GetWordWrap(), wanted);
        bool shown = !wanted;
        QPlainTextEdit::LineWrapMode mode = QPlainTextEdit::NoWrap;
        WhenShown<TfrmMemoView>([&](TfrmMemoView* form) {
            shown = form->WordWrap();
            mode = form->Memo()->lineWrapMode();
            PressButton(form, u"CancelButton"_s);
        });
        TfrmMemoView::EditText(S());
        EXPECT_EQ(shown, wanted);
        EXPECT_EQ(mode, wanted ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    }
    settings->SetWordWrap(original);
}

// One dropped file replaces the text; two at once, or a drop on a read-only
// window, change nothing.
TEST_F(MemoViewTest, DropLoadsExactlyOneFileAndNothingWhenReadOnly)
{
    Open(u"before"_s);
    const QString one = Path(u"one.txt"_s);
    const QString two = Path(u"two.txt"_s);
    ZelTest::WriteFile(one, "dropped one");
    ZelTest::WriteFile(two, "dropped two");
    QString afterTwo, afterOne;
    WhenShown<TfrmMemoView>([&](TfrmMemoView* form) {
        DropFiles(form->Memo()->viewport(), {one, two});
        afterTwo = form->Text();
        // Drops the second file alone. Its text differs from both "before" and the first file, so
        // the result shows which drop took effect.
        DropFiles(form->Memo()->viewport(), {two});
        afterOne = form->Text();
        PressButton(form, u"CancelButton"_s);
    });
    TfrmMemoView::EditText(S());
    EXPECT_EQ(afterTwo, u"before"_s);
    EXPECT_EQ(afterOne, u"dropped two"_s);

    // Cancel discarded the dropped text, so the field still holds "before" and the read-only
    // window must show exactly that.
    S()->SetReadOnly(true);
    QString readOnly;
    WhenShown<TfrmMemoView>([&](TfrmMemoView* form) {
        DropFiles(form->Memo()->viewport(), {one});
        readOnly = form->Text();
        PressButton(form, u"CancelButton"_s);
    });
    TfrmMemoView::EditText(S());
    EXPECT_EQ(readOnly, u"before"_s);
}

TEST(MemoViewKeys, TheLocksThatAnyKeyboardShowsOnInTheirFixedOrder)
{
    // Each case lists LED directory names with the content of their brightness file, in the layout
    // Linux uses under /sys/class/leds. Any non-zero number means on, so "255" counts like "1",
    // and a trailing newline does no harm.
    const struct {
        QList<std::pair<QString, QByteArray>> Leds;
        QString Text;
    } cases[] = {
        {{}, QString()},
        {{{u"input3::capslock"_s, "0\n"}, {u"input3::numlock"_s, "0\n"}}, QString()},
        {{{u"input3::scrolllock"_s, "1\n"}, {u"input3::capslock"_s, "1\n"}}, u"CAPS SCRL"_s},
        // a second keyboard with its num lock on; a LED of another kind
        {{{u"input3::numlock"_s, "0\n"}, {u"input7::numlock"_s, "1\n"}, {u"phy0-led"_s, "1\n"}}, u"NUM"_s},
        {{{u"input3::capslock"_s, "255"}, {u"input3::numlock"_s, "1"}, {u"input3::scrolllock"_s, "1"}},
         u"CAPS NUM SCRL"_s},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        for (const auto& [name, brightness] : c.Leds) {
            // The directory must exist before the brightness file can be written into it.
            QDir(dir.path()).mkdir(name);
            ZelTest::WriteFile(dir.filePath(name + u"/brightness"_s), brightness);
        }
        EXPECT_EQ(TfrmMemoView::KeyboardLocksText(dir.path()), c.Text) << c.Text.toStdString();
    }
    // A directory that does not exist gives an empty text, the same as no lock being on.
    EXPECT_EQ(TfrmMemoView::KeyboardLocksText(u"/nonexistent/leds"_s), QString());
}

TEST_F(MemoViewTest, TheLastStatusPanelShowsTheKeyboardLocks)
{
    Open(u"text"_s);
    int panels = 0;
    // The start value is one the panel would not show, so an unrun handler is noticed even when no
    // lock is on and the expected text is empty.
    QString keys = u"unset"_s;
    WhenShown<TfrmMemoView>([&](TfrmMemoView* form) {
        panels = form->StatusBar()->PanelCount();
        keys = form->StatusBar()->Panel(4)->text();
        PressButton(form, u"CancelButton"_s);
    });
    TfrmMemoView::EditText(S());
    EXPECT_EQ(panels, 5);
    // Compared with a fresh reading instead of a fixed text, because the locks depend on the
    // machine running the test.
    EXPECT_EQ(keys, TfrmMemoView::KeyboardLocksText());
}
