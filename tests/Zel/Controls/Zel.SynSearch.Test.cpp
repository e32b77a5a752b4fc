// Find and replace in the code editor: the search-and-replace operation
// over QScintilla's text with both engines, and the editor search with its
// dialogs, messages and confirmations driven from timers.
#include "Zel.SynSearch.h"

#include "Zel.Button.h"
#include "Zel.ConfirmReplace.h"
#include "Zel.Labels.h"
#include "Zel.ReplaceText.h"
#include "Zel.SearchText.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <Qsci/qsciscintilla.h>

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Anchor and caret are kept apart and in order, so a comparison also checks the direction of a
// match: {8, 11} is text selected forwards, {11, 8} the same text selected backwards.
struct TSelection
{
    long Anchor, Caret;
    friend bool operator==(const TSelection&, const TSelection&) = default;
    // GoogleTest finds this through argument-dependent lookup, so a failed comparison prints
    // "19..16" rather than the raw bytes of the struct.
    friend void PrintTo(const TSelection& s, std::ostream* os) { *os << s.Anchor << ".." << s.Caret; }
};

TSelection Selection(QsciScintilla& e)
{
    // Scintilla answers in byte positions of the document, not in QString indexes; the two differ
    // as soon as the text holds a non-ASCII character.
    return {e.SendScintilla(QsciScintilla::SCI_GETANCHOR), e.SendScintilla(QsciScintilla::SCI_GETCURRENTPOS)};
}

void Select(QsciScintilla& e, long anchor, long caret)
{
    // The anchor goes first, so an anchor behind the caret makes a backward selection, and two
    // equal values leave a bare caret.
    e.SendScintilla(QsciScintilla::SCI_SETSEL, anchor, caret);
}

// Records the messages shown; answers OK.
class TMessages
{
public:
    TMessages()
    {
        // The handler captures this, so the destructor has to put the previous one back; otherwise
        // the next message would be written into a list that no longer exists.
        FPrevious = SetMessageDlgProc([this](const QString& Msg, TMsgDlgType, TMsgDlgButtons, int,
                                             std::optional<TMsgDlgBtn>) {
            Shown << Msg;
            return int(mrOk);
        });
    }
    ~TMessages() { SetMessageDlgProc(FPrevious); }
    QStringList Shown;

private:
    TMessageDlgProc FPrevious;
};

// Answers each confirmation in turn with the button of that caption.
class TConfirmations
{
public:
    explicit TConfirmations(QStringList answers) : FAnswers(std::move(answers))
    {
        // The confirmation runs in a modal loop inside the search call, which does not return
        // until it is answered. A timer still fires in that loop and can press the buttons from
        // there.
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            TConfirmReplaceDialog* dialog = ConfirmReplaceDialog();
            // A dialog that is not yet in its modal loop, or that already has a result, is left
            // for a later tick. Without this a tick between the click and the end of the loop
            // could spend a second answer on the same question.
            if (!dialog || !dialog->isVisible() || !dialog->InModalLoop() || dialog->ModalResult() != 0)
                return;
            // Text, position and picture are taken before the click, because the click ends the
            // question.
            Questions << dialog->ConfirmationLabel()->text();
            Places << dialog->frameGeometry();
            Shots << dialog->grab();
            // When the answers run out the dialog is cancelled, so one question too many ends the
            // run instead of blocking the test, and it still shows up in Questions.
            const QString answer = FAnswers.isEmpty() ? u"&Cancel"_s : FAnswers.takeFirst();
            for (TZelButton* b : {dialog->ReplaceButton(), dialog->SkipButton(), dialog->CancelButton(),
                                  dialog->ReplaceAllButton()})
                if (b->text() == answer)
                    b->click();
        });
        FTimer.start(5);
    }
    QStringList Questions;
    QList<QRect> Places;
    QList<QPixmap> Shots;

private:
    QStringList FAnswers;
    QTimer FTimer;
};

class SynSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The editor needs a real size and a finished layout, since the position of the
        // confirmation is later compared with the position of a text line on screen.
        FEditor.resize(600, 400);
        FEditor.show();
        QApplication::processEvents();
    }
    int Run(const QString& search, const QString& replace, TSynSearchOptions options, bool regex = false)
    {
        // The engine lives only as long as this call. The editor is given a plain pointer to it,
        // which is why the pointer is set back to null before the function returns and the engine
        // is destroyed.
        std::unique_ptr<TSynEditSearchCustom> engine;
        if (regex)
            engine = std::make_unique<TSynEditRegexSearch>();
        else
            engine = std::make_unique<TSynEditSearch>();
        SetEditorSearchEngine(&FEditor, engine.get());
        const int count = SynSearchReplace(&FEditor, search, replace, options);
        SetEditorSearchEngine(&FEditor, nullptr);
        return count;
    }
    // Runs a dialog of the editor search, setting the search text and
    // options in it before OK.
    void Dialog(bool replace, const std::function<void(TfrmTextSearchDialog*)>& edit)
    {
        // The hook has to be in place before the dialog is opened, as the code after the opening
        // call runs only once the dialog has closed. It holds its own copy of edit.
        ZelTest::WhenShown<TfrmTextSearchDialog>([edit](TfrmTextSearchDialog* d) {
            edit(d);
            d->OKButton()->click();
        });
        FSearch.ShowSearchReplaceDialog(&FEditor, replace);
    }

    // Declared first, so it is set up before the editor and the search object and torn down after
    // both.
    const ZelTest::TMainFormScope FMainForm;
    QsciScintilla FEditor;
    TSynSearch FSearch;
};

} // namespace

// Each case sets a selection, runs one search with an empty replacement and compares the count and
// the resulting selection. A miss must return 0 and leave the selection as it was.
TEST_F(SynSearchTest, FindsFromTheCaretOrOverTheWholeScopeInEitherDirection)
{
    //                       0         1         2         3
    //                       0123456789012345678901234567890123
    FEditor.setText(u"one two one Two one_x one. TWO two"_s);
    // Forward matches end with the caret behind the text, backward ones with the caret in front of
    // it. From caret 20 the backward search for "one" takes the "one" of "one_x" at 16 to 19,
    // giving {19, 16}. In the selection case 12 to 30, "Two" at 12 fails T\wO because of its small
    // o, so "TWO" at 27 is the hit.
    const struct { const char* name; QString search; TSynSearchOptions options; long anchor, caret; bool regex;
                   TSelection expected; int count; } cases[] = {
        {"forward from the caret", u"one"_s, {}, 5, 5, false, {8, 11}, 1},
        {"past the selection", u"one"_s, {}, 8, 11, false, {16, 19}, 1},
        {"whole scope from its start", u"two"_s, ssoEntireScope, 20, 20, false, {4, 7}, 1},
        {"backwards from the caret", u"one"_s, ssoBackwards, 20, 20, false, {19, 16}, 1},
        {"backwards before the selection", u"one"_s, ssoBackwards, 16, 19, false, {11, 8}, 1},
        {"backwards over the whole scope", u"two"_s, ssoBackwards | ssoEntireScope, 0, 0, false, {34, 31}, 1},
        {"match case", u"Two"_s, ssoMatchCase | ssoEntireScope, 0, 0, false, {12, 15}, 1},
        {"whole word skips one_x", u"one"_s, ssoWholeWord, 17, 17, false, {22, 25}, 1},
        {"no wrap at the end", u"one"_s, {}, 26, 26, false, {26, 26}, 0},
        {"within the selection only", u"T\\wO"_s, ssoSelectedOnly | ssoEntireScope | ssoMatchCase, 12, 30, true,
         {27, 30}, 1},
        {"expression ignoring case", u"t\\w+$"_s, ssoEntireScope, 0, 0, true, {31, 34}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Select(FEditor, c.anchor, c.caret);
        EXPECT_EQ(Run(c.search, QString(), c.options, c.regex), c.count);
        EXPECT_EQ(Selection(FEditor), c.expected);
    }
}

// The engines work on QString characters, the editor on UTF-8 bytes. The three leading characters
// take 2 + 3 + 4 = 9 bytes but only 4 QString units, so the last "needle" starts at index 14 in
// the string and at byte 20 in the editor.
TEST_F(SynSearchTest, MapsCharactersToTheEditorsBytes)
{
    FEditor.setText(u"ä€😀 needle ä needle"_s);
    Select(FEditor, 0, 0);
    ASSERT_EQ(Run(u"needle"_s, QString(), ssoEntireScope | ssoBackwards), 1);
    EXPECT_EQ(FEditor.selectedText(), u"needle"_s);
    EXPECT_EQ(Selection(FEditor), (TSelection {26, 20}));
    // Each replacement is three bytes shorter than the text it replaces, so the second hit is only
    // placed correctly if the shift from the first is taken into account.
    ASSERT_EQ(Run(u"needle"_s, u"pin"_s, ssoEntireScope | ssoReplace | ssoReplaceAll), 2);
    EXPECT_EQ(FEditor.text(), u"ä€😀 pin ä pin"_s);
}

// The count starts from the occurrences asked about, and a skip takes its own away again: replace,
// skip, replace gives 2. After raReplaceAll the remaining occurrences are replaced without a
// question, so skip followed by replace all asks twice and also gives 2.
TEST_F(SynSearchTest, PromptedRunAsksPerOccurrenceAndCountsAsAnswered)
{
    const struct { QList<TSynReplaceAction> answers; QString text; int count; int asked; } cases[] = {
        {{raReplace, raSkip, raReplace}, u"X a X"_s, 2, 3},
        {{raSkip, raSkip, raSkip}, u"a a a"_s, 0, 3},
        {{raSkip, raCancel}, u"a a a"_s, 1, 2},          // a cancel counts the occurrence asked
        {{raReplaceAll}, u"X X X"_s, 3, 1},
        {{raSkip, raReplaceAll}, u"a X X"_s, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        FEditor.setText(u"a a a"_s);
        QList<TSynReplaceAction> answers = c.answers;
        QList<int> columns;
        // The handler refers to this round's answers and columns, so it is set anew for each case.
        // Line and column arrive counted from 1.
        SetEditorReplaceTextEvent(&FEditor, [&](QObject* sender, const QString& s, const QString& r, int line,
                                                int column, TSynReplaceAction& action) {
            EXPECT_EQ(sender, &FEditor);
            EXPECT_EQ(s, u"a"_s);
            EXPECT_EQ(r, u"X"_s);
            EXPECT_EQ(line, 1);
            columns << column;
            action = answers.takeFirst();
        });
        EXPECT_EQ(Run(u"a"_s, u"X"_s, ssoReplace | ssoReplaceAll | ssoPrompt | ssoEntireScope), c.count);
        EXPECT_EQ(FEditor.text(), c.text);
        EXPECT_EQ(columns.size(), c.asked);
        EXPECT_EQ(columns.first(), 1);
    }
}

// Working from the end, a longer replacement does not move the occurrences still to come. The
// columns are 7 and 4, for offsets 6 and 3; the third occurrence falls under replace all and is
// not asked about.
TEST_F(SynSearchTest, BackwardReplaceRunStartsAtTheLastOccurrence)
{
    FEditor.setText(u"ab ab ab"_s);
    QList<int> columns;
    SetEditorReplaceTextEvent(&FEditor, [&](QObject*, const QString&, const QString&, int, int column,
                                            TSynReplaceAction& action) {
        columns << column;
        action = columns.size() == 1 ? raReplace : raReplaceAll;
    });
    EXPECT_EQ(Run(u"ab"_s, u"xyz"_s, ssoReplace | ssoReplaceAll | ssoPrompt | ssoEntireScope | ssoBackwards), 3);
    EXPECT_EQ(FEditor.text(), u"xyz xyz xyz"_s);
    EXPECT_EQ(columns, (QList<int> {7, 4}));
}

// The unclosed group makes the expression invalid. The error has to reach the caller, but the
// engine must be detached on that way out too.
TEST_F(SynSearchTest, AnInvalidExpressionRaisesAndLeavesNoEngineOnTheEditor)
{
    FEditor.setText(u"text (here"_s);
    FSearch.SearchOptions.gsSearchText = u"(here"_s;
    FSearch.SearchOptions.gbSearchRegex = true;
    const QString message = ZelTest::RaisedMessage([&] { FSearch.DoSearchReplaceText(&FEditor, false, false); });
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(EditorSearchEngine(&FEditor), nullptr);
    EXPECT_EQ(FEditor.text(), u"text (here"_s);
}

// The caret stands at 7, where a backward search from the caret could only reach the "abc" at 0.
// Ending at {15, 12} therefore proves that the first search ignored the caret.
TEST_F(SynSearchTest, FirstDialogSearchCoversTheWholeTextAndTicksSearchFromCursorNextTime)
{
    TMessages messages;
    FEditor.setText(u"abc x abc x abc"_s);
    Select(FEditor, 7, 7);
    Dialog(false, [](TfrmTextSearchDialog* d) {
        EXPECT_FALSE(d->SearchFromCursor());
        d->SetSearchText(u"abc"_s);
        d->SetSearchBackwards(true);
    });
    // backwards over the whole text: the last occurrence
    EXPECT_EQ(Selection(FEditor), (TSelection {15, 12}));
    EXPECT_EQ(EditorSearchEngine(&FEditor), nullptr);
    EXPECT_TRUE(FSearch.SearchOptions.gbSearchFromCaret);
    // find next searches forwards whatever the dialog's direction was
    Select(FEditor, 0, 0);
    FSearch.DoSearchReplaceText(&FEditor, false, false);
    EXPECT_EQ(Selection(FEditor), (TSelection {0, 3}));
    // Set inside the callback, so the later check also fails if the dialog never appeared and the
    // expectations in the callback were never run.
    bool ticked = false;
    ZelTest::WhenShown<TfrmTextSearchDialog>([&](TfrmTextSearchDialog* d) {
        ticked = d->SearchFromCursor();
        EXPECT_EQ(d->SearchText(), u"abc"_s);
        EXPECT_EQ(d->SearchTextHistory(), u"abc"_s);
        d->CancelButton()->click();
    });
    FSearch.ShowSearchReplaceDialog(&FEditor, false);
    EXPECT_TRUE(ticked);
    EXPECT_EQ(Selection(FEditor), (TSelection {0, 3}));   // Cancel searched nothing
    EXPECT_TRUE(messages.Shown.isEmpty());
}

TEST_F(SynSearchTest, AMissSaysTextNotFoundAndCollapsesTheSelection)
{
    TMessages messages;
    FEditor.setText(u"abc x abc"_s);
    FSearch.SearchOptions.gsSearchText = u"abc"_s;
    // Without this the search would cover the whole text and find the "abc" at 0, so there would
    // be no miss to report.
    FSearch.SearchOptions.gbSearchFromCaret = true;
    Select(FEditor, 6, 9);
    FSearch.DoSearchReplaceText(&FEditor, false, false);
    EXPECT_EQ(messages.Shown, QStringList {u"Text not found"_s});
    EXPECT_EQ(Selection(FEditor), (TSelection {9, 9}));
    // backwards the end moves to the start
    FEditor.setText(u"x abc"_s);
    Select(FEditor, 0, 1);
    FSearch.DoSearchReplaceText(&FEditor, false, true);
    EXPECT_EQ(messages.Shown.size(), 2);
    EXPECT_EQ(Selection(FEditor), (TSelection {0, 0}));
}

// Three answers settle four occurrences: the first is replaced, the second is kept, and the third
// answer covers the third and fourth lines.
TEST_F(SynSearchTest, ReplaceAsksInTheConfirmationDialogUntilYesToAll)
{
    TMessages messages;
    FEditor.setText(u"old 1\nold 2\nold 3\nold 4\n"_s);
    FSearch.BindReplaceText(&FEditor);
    TConfirmations confirmations({u"&Yes"_s, u"&No"_s, u"Yes to &all"_s});
    Dialog(true, [](TfrmTextSearchDialog* d) {
        d->SetSearchText(u"old"_s);
        // The cast has no run-time check; it relies on Dialog having been called with true, which
        // opens the replace dialog.
        static_cast<TfrmTextReplaceDialog*>(d)->SetReplaceText(u"new"_s);
    });
    EXPECT_EQ(FEditor.text(), u"new 1\nold 2\nnew 3\nnew 4\n"_s);
    EXPECT_EQ(confirmations.Questions, QStringList(3, u"Replace this occurrence of \"old\"?"_s));
    EXPECT_TRUE(messages.Shown.isEmpty());
    EXPECT_EQ(ConfirmReplaceDialog(), nullptr);   // freed when the run ended
    EXPECT_EQ(FSearch.SearchOptions.gsReplaceTextHistory, u"new"_s);
}

TEST_F(SynSearchTest, CancelStopsAtOnceAndEqualTextsAskNothing)
{
    TMessages messages;
    FEditor.setText(u"old old old"_s);
    FSearch.BindReplaceText(&FEditor);
    FSearch.SearchOptions.gsSearchText = u"old"_s;
    FSearch.SearchOptions.gsReplaceText = u"new"_s;
    {
        // The inner scope ends this object's timer before the second one is created, so two timers
        // never compete for one dialog.
        TConfirmations confirmations({u"&Yes"_s, u"&Cancel"_s});
        FSearch.DoSearchReplaceText(&FEditor, true, false);
        EXPECT_EQ(confirmations.Questions.size(), 2);
    }
    EXPECT_EQ(FEditor.text(), u"new old old"_s);
    EXPECT_TRUE(messages.Shown.isEmpty());
    // Replacing a text by itself is reported like a miss, although "old" is still present twice.
    FSearch.SearchOptions.gsReplaceText = u"old"_s;
    TConfirmations none({});
    FSearch.DoSearchReplaceText(&FEditor, true, false);
    EXPECT_TRUE(none.Questions.isEmpty());
    EXPECT_EQ(messages.Shown, QStringList {u"Text not found"_s});
    EXPECT_EQ(FEditor.text(), u"new old old"_s);
}

TEST_F(SynSearchTest, TheConfirmationShowsBelowALineNearTheEditorsTop)
{
    TMessages messages;
    QStringList lines;
    for (int i = 0; i < 60; ++i)
        lines << (i == 1 || i == 16 ? u"target"_s : u"line %1"_s.arg(i));
    FEditor.setText(lines.join(u'\n'));
    FSearch.BindReplaceText(&FEditor);
    FSearch.SearchOptions.gsSearchText = u"target"_s;
    FSearch.SearchOptions.gsReplaceText = u"done"_s;
    TConfirmations confirmations({u"&No"_s, u"&No"_s});
    FSearch.DoSearchReplaceText(&FEditor, true, false);
    ASSERT_EQ(confirmations.Places.size(), 2);
    const int lineHeight = int(FEditor.SendScintilla(QsciScintilla::SCI_TEXTHEIGHT, 0));
    const long lineStart = FEditor.SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, 1);
    // The line is measured after the run, so the comparison holds only while the view has not
    // scrolled since the first question.
    const int y = int(FEditor.SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0, lineStart));
    const int line1 = FEditor.viewport()->mapToGlobal(QPoint(0, y)).y();   // near the top: below it
    EXPECT_EQ(confirmations.Places[0].top(), line1 + lineHeight + 4);
    EXPECT_EQ(FEditor.text().count(u"target"_s), 2);
    EXPECT_EQ(messages.Shown, QStringList {u"Text not found"_s});   // every occurrence skipped
    // the question as the user sees it, under the line of the occurrence
    QPixmap picture = FEditor.grab();
    QPainter painter(&picture);
    painter.drawPixmap(FEditor.mapFromGlobal(confirmations.Places[0].topLeft()), confirmations.Shots[0]);
    painter.end();
    picture.save(ZelTest::ScreenshotPath(u"ConfirmReplaceUnderLine"_s));
}
