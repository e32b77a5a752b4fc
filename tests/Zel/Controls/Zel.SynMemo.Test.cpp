#include "Zel.SynMemo.h"

#include "SynScrollBar.h"
#include "Zel.SynHighlighterSQL.Vcl.h"
#include "Zel.SynHighlighterSQLite.h"
#include "Zel.SynProposalScrollBar.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.Controls.h"
#include "Zel.UI.FormPlacement.h"
#include "Zel.UI.ViewPanel.Vcl.h"
#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.EditorThemes.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtGui/QAction>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

class TDarkTheme : public TEditorTheme
{
public:
    TColor GetColor() const override { return RGBColor(0x20, 0x20, 0x20); }
    TColor GetFontColor() const override { return clWhite; }
    TColor GetGutterColor() const override { return RGBColor(0x30, 0x30, 0x30); }
    TColor GetGutterFontColor() const override { return RGBColor(0xA0, 0xA0, 0xA0); }
    TColor GetRightEdgeColor() const override { return RGBColor(0x50, 0x50, 0x50); }
    bool GetGutterGradient() const override { return false; }
};

// Two schemes of the SQL language, as the defaults build them.
void StoreSQLSchemes()
{
    SyntaxHighlighters()->Clear();
    auto* light = new TZelSynSQLiteSyn;
    light->ResetColors(clWhite);
    light->GetKeyAttri()->SetForeground(RGBColor(0, 0, 0x80));
    light->GetStringAttri()->SetForeground(RGBColor(0, 0x80, 0));
    auto* dark = new TZelSynSQLiteSyn;
    dark->ResetColors(clBlack);
    dark->GetKeyAttri()->SetForeground(RGBColor(0, 0xFF, 0xFF));
    dark->GetStringAttri()->SetForeground(RGBColor(0, 0xFF, 0));
    SyntaxHighlighters()->Add(light);
    SyntaxHighlighters()->Add(dark);
}

int StyleAt(QsciScintilla& ed, int pos)
{
    return int(ed.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, long(pos)));
}

class ThemeScope
{
public:
    explicit ThemeScope(IEditorThemeRef theme) : FOld(EditorTheme()) { SetEditorTheme(std::move(theme)); }
    ~ThemeScope() { SetEditorTheme(FOld); }

private:
    IEditorThemeRef FOld;
};

} // namespace

TEST(SynMemo, TextJoinsWithCRLFAndTakesAnyBreak)
{
    TZelSynMemo memo;
    memo.SetText(u"a\r\nb\nc\rd"_s);
    EXPECT_EQ(memo.lines(), 4);
    EXPECT_EQ(memo.Text(), u"a\r\nb\r\nc\r\nd"_s);
    memo.SetText(u"x\n"_s);
    EXPECT_EQ(memo.Text(), u"x\r\n"_s);
    EXPECT_EQ(memo.property("Text").toString(), u"x\r\n"_s);
}

// The memo's single-pass conversions of line breaks give what the regular
// expressions they replaced gave, for every mix of breaks, at the ends and
// doubled: the text held has LF breaks only, the text answered CR LF.
TEST(SynMemo, LineBreakConversionsMatchTheRegularExpressionForms)
{
    static const QRegularExpression anyBreak(u"\r\n|\r|\n"_s);
    static const QRegularExpression crBreak(u"\r\n|\r"_s);
    QString report;
    for (int i = 0; i < 20000; ++i)
        report += u"    Fields: %1\r\n"_s.arg(i);
    const QString cases[] = {
        u""_s, u"plain"_s, u"\r"_s, u"\n"_s, u"\r\n"_s, u"\n\r"_s, u"\r\r\n\n"_s,
        u"a\r\nb\nc\rd"_s, u"a\r\n"_s, u"\r\na"_s, u"a\r\r"_s, u"a\n\nb"_s, u"Zo\u00eb\r\u00e9\n"_s, report,
    };
    TZelSynMemo memo;
    for (const QString& text : cases) {
        SCOPED_TRACE(QString(text.left(40)).replace(u'\r', u"<CR>"_s).replace(u'\n', u"<LF>"_s).toStdString());
        memo.SetText(text);
        const QString held = QString(text).replace(crBreak, u"\n"_s);
        EXPECT_EQ(memo.text(), held);
        EXPECT_EQ(memo.Text(), held.split(anyBreak).join(u"\r\n"_s));
    }
    // A text holding every kind of break, answered as it is held.
    memo.setText(u"a\rb\r\nc\nd"_s);
    EXPECT_EQ(memo.Text(), u"a\r\nb\r\nc\r\nd"_s);
}

// SetText hands the editor its bytes made in one pass, and a read-only memo
// collects no undo meanwhile: what the memo then holds and answers is what
// the editor's own setText of the converted text gives, one text replacing
// the one before, editable or read-only; the undo history works again after.
// A read-only memo's text is not modified (the editor's setText leaves it
// so, with nothing to undo and nothing to save).
TEST(SynMemo, SetTextHoldsWhatTheEditorsOwnSetTextHolds)
{
    // not a regular expression: it would not take the lone surrogates below
    const auto withLF = [](const QString& text) { return QString(text).replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n'); };
    QString report;
    for (int i = 0; i < 5000; ++i)
        report += u"        [c%1]: INTEGER\r\n            NOT NULL\r\n"_s.arg(i);
    const QString cases[] = {
        u"Table [t]\r\n    Fields: 1\r\n"_s,
        u""_s,
        u"\r"_s,
        u"a\r\r\nb\n\rc\r"_s,
        u"Zo\u00eb \u65e5\u672c\r\n\U0001F600\r\u00e9"_s,
        // lone surrogates beside breaks: the editor's conversion decides what they become
        QString::fromUtf16(u"x\xD800\r\n\xDC00\ry\xD83D"),
        QString::fromUtf16(u"before\0after\r\nline", 18),
        report,
        u"short again"_s,
    };
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "editable");
        TZelSynMemo memo, reference;
        memo.setReadOnly(readOnly);
        reference.setReadOnly(readOnly);
        int changes = 0, referenceChanges = 0;
        QObject::connect(&memo, &QsciScintilla::textChanged, [&] { ++changes; });
        QObject::connect(&reference, &QsciScintilla::textChanged, [&] { ++referenceChanges; });
        for (const QString& text : cases) {
            SCOPED_TRACE(QString(text.left(30)).replace(u'\r', u"<CR>"_s).replace(u'\n', u"<LF>"_s).toStdString());
            memo.SetText(text);
            reference.QsciScintilla::setText(withLF(text));
            EXPECT_EQ(memo.bytes(0, memo.length()), reference.bytes(0, reference.length()));
            EXPECT_EQ(memo.text(), reference.text());
            EXPECT_EQ(memo.lines(), reference.lines());
            EXPECT_EQ(memo.Text(), reference.text().replace(u'\n', u"\r\n"_s));
            EXPECT_EQ(memo.isReadOnly(), readOnly);
            EXPECT_EQ(memo.isModified(), readOnly ? false : reference.isModified());
            EXPECT_FALSE(memo.isUndoAvailable());
            EXPECT_FALSE(memo.isRedoAvailable());
            int line = -1, index = -1, referenceLine = -2, referenceIndex = -2;
            memo.getCursorPosition(&line, &index);
            reference.getCursorPosition(&referenceLine, &referenceIndex);
            EXPECT_EQ(line, referenceLine);
            EXPECT_EQ(index, referenceIndex);
            EXPECT_EQ(changes, referenceChanges);
        }
        // Typing after the text is undone back to it.
        memo.setReadOnly(false);
        const QString held = memo.text();
        memo.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, 3UL, "abc");
        EXPECT_TRUE(memo.isUndoAvailable());
        memo.undo();
        EXPECT_EQ(memo.text(), held);
    }
}

namespace {

// The settings a memo's document keeps, as the engine answers them.
std::vector<long> DocumentSettings(const QsciScintillaBase& memo)
{
    std::vector<long> values;
    for (const unsigned message :
         {QsciScintillaBase::SCI_GETCODEPAGE, QsciScintillaBase::SCI_GETEOLMODE,
          QsciScintillaBase::SCI_GETLINEENDTYPESALLOWED, QsciScintillaBase::SCI_GETLINECHARACTERINDEX,
          QsciScintillaBase::SCI_GETTABWIDTH, QsciScintillaBase::SCI_GETINDENT, QsciScintillaBase::SCI_GETUSETABS,
          QsciScintillaBase::SCI_GETTABINDENTS, QsciScintillaBase::SCI_GETBACKSPACEUNINDENTS,
          QsciScintillaBase::SCI_GETUNDOCOLLECTION, QsciScintillaBase::SCI_GETREADONLY,
          QsciScintillaBase::SCI_GETLEXER, QsciScintillaBase::SCI_GETDOCUMENTOPTIONS,
          QsciScintillaBase::SCI_GETFIRSTVISIBLELINE, QsciScintillaBase::SCI_GETCURRENTPOS,
          QsciScintillaBase::SCI_GETANCHOR, QsciScintillaBase::SCI_CANUNDO, QsciScintillaBase::SCI_GETMODIFY,
          QsciScintillaBase::SCI_GETLINECOUNT, QsciScintillaBase::SCI_GETLENGTH})
        values.push_back(memo.SendScintilla(message));
    return values;
}

QByteArray CharClass(const QsciScintillaBase& memo, unsigned message)
{
    QByteArray chars(256, '\0');
    chars.truncate(memo.SendScintilla(message, 0UL, static_cast<void*>(chars.data())));
    return chars;
}

} // namespace

// A text handed to LoadText, its document built on a worker and swapped in,
// leaves the memo as SetText of the same text leaves a memo set up alike:
// the bytes, lines and text, the document's settings (code page, line ends,
// tabs, undo, read-only, character classes), the top line and caret (also
// after a scroll), the styles of a highlighter, a search; Text() answers the
// text given while it is built, and every load tells its listeners once.
TEST(SynMemo, LoadTextShowsWhatSetTextShows)
{
    StoreSQLSchemes();
    TZelSynSQLiteSyn highlighter;
    QString report;
    for (int i = 0; i < 20000; ++i)
        report += u"Table [t\u00e9_%1]\r\n    Fields: 2\r\n        [id]: INTEGER\r\n"_s.arg(i);
    const QString texts[] = {
        report,
        u"select 1;\r\ncreate table [x](a text default 'b');\r\n"_s,
        u""_s,
        u"a\r\r\nb\n\rc\r"_s,
        u"Zo\u00eb \u65e5\u672c\r\n\U0001F600\r\u00e9"_s,
        QString::fromUtf16(u"x\xD800\r\n\xDC00\ry\xD83D"),
        report.left(5000),
    };
    struct TSetUp
    {
        const char* Name;
        bool Parent, ReadOnly, Highlighter;
        int TabWidth;
        QsciScintilla::EolMode Eol;
    };
    const TSetUp setUps[] = {
        {"read-only, no parent", false, true, false, 8, QsciScintilla::EolUnix},
        {"read-only with the editing options", true, true, false, 8, QsciScintilla::EolUnix},
        {"the SQL highlighter, tabs of 3", true, true, true, 3, QsciScintilla::EolWindows},
        {"editable", true, false, false, 4, QsciScintilla::EolUnix},
    };
    for (const TSetUp& setUp : setUps) {
        SCOPED_TRACE(setUp.Name);
        QWidget form;
        form.resize(900, 300);
        auto* layout = new QVBoxLayout(&form);
        TZelSynMemo* memo = new TZelSynMemo(setUp.Parent ? &form : nullptr);
        TZelSynMemo* reference = new TZelSynMemo(setUp.Parent ? &form : nullptr);
        std::unique_ptr<TZelSynMemo> ownMemo(setUp.Parent ? nullptr : memo), ownReference(setUp.Parent ? nullptr : reference);
        for (TZelSynMemo* m : {memo, reference}) {
            if (setUp.Parent)
                layout->addWidget(m);
            else
                m->resize(900, 150);
            m->setReadOnly(setUp.ReadOnly);
            m->setTabWidth(setUp.TabWidth);
            m->setEolMode(setUp.Eol);
            if (setUp.Highlighter)
                m->SetHighlighter(&highlighter);
            if (setUp.Parent)
                continue;
            m->show();
        }
        form.show();
        int changes = 0;
        QObject::connect(memo, &QsciScintilla::textChanged, [&] { ++changes; });
        for (const QString& text : texts) {
            SCOPED_TRACE(QString(text.left(30)).replace(u'\r', u"<CR>"_s).replace(u'\n', u"<LF>"_s).toStdString());
            for (TZelSynMemo* m : {memo, reference})
                m->setFirstVisibleLine(5);   // a scrolled memo
            changes = 0;
            memo->LoadText(text);
            reference->SetText(text);
            // answered while it is built: the text given, with CR LF breaks
            EXPECT_EQ(memo->Text(),
                      QString(text).replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n').replace(u"\n"_s, u"\r\n"_s));
            ASSERT_TRUE(ZelTest::PumpUntil([&] { return !memo->Loading(); }));
            EXPECT_EQ(changes, 1);
            ASSERT_EQ(memo->bytes(0, memo->length()), reference->bytes(0, reference->length()));
            EXPECT_EQ(memo->Text(), reference->Text());
            EXPECT_EQ(memo->lines(), reference->lines());
            EXPECT_EQ(DocumentSettings(*memo), DocumentSettings(*reference));
            for (const unsigned message : {QsciScintillaBase::SCI_GETWORDCHARS, QsciScintillaBase::SCI_GETWHITESPACECHARS,
                                           QsciScintillaBase::SCI_GETPUNCTUATIONCHARS})
                EXPECT_EQ(CharClass(*memo, message), CharClass(*reference, message)) << message;
            EXPECT_EQ(memo->isReadOnly(), setUp.ReadOnly);
            memo->viewport()->repaint();
            reference->viewport()->repaint();
            for (int pos = 0; pos < std::min(memo->length(), 3000); pos += 3)
                ASSERT_EQ(StyleAt(*memo, pos), StyleAt(*reference, pos)) << "position " << pos;
            if (text == report) {
                for (QsciScintilla* editor : {static_cast<QsciScintilla*>(memo), static_cast<QsciScintilla*>(reference)})
                    ASSERT_TRUE(editor->findFirst(u"[t\u00e9_15000]"_s, false, true, false, false));
                int found[2] = {-1, -1}, referenceFound[2] = {-2, -2};
                memo->getCursorPosition(&found[0], &found[1]);
                reference->getCursorPosition(&referenceFound[0], &referenceFound[1]);
                EXPECT_EQ(found[0], referenceFound[0]);
                EXPECT_EQ(found[1], referenceFound[1]);
                EXPECT_GT(found[0], 0);
            }
        }
        // Typing in the editable memo is undone back to the loaded text.
        if (!setUp.ReadOnly) {
            const QString held = memo->text();
            memo->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, 3UL, "abc");
            EXPECT_TRUE(memo->isUndoAvailable());
            memo->undo();
            EXPECT_EQ(memo->text(), held);
        }
    }
}

// The text given last wins over a document still being built, and a memo
// that goes while one is built, or after one was shown, goes cleanly; the
// document QScintilla hands out stays a live one (emptied) after a swap.
TEST(SynMemo, TheTextGivenLastWinsOverALoadUnderWay)
{
    const QString big = QString(u"line of the first text\n"_s).repeated(50000);
    {
        TZelSynMemo memo;
        memo.setReadOnly(true);
        memo.LoadText(big);
        memo.LoadText(u"second"_s);
        EXPECT_EQ(memo.Text(), u"second"_s);
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return !memo.Loading(); }));
        EXPECT_EQ(memo.text(), u"second"_s);
        memo.LoadText(big);
        memo.SetText(u"set at once"_s);
        EXPECT_FALSE(memo.Loading());
        EXPECT_EQ(memo.Text(), u"set at once"_s);
        QElapsedTimer waited;   // the superseded build ends and changes nothing
        waited.start();
        while (waited.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(memo.text(), u"set at once"_s);
        // QScintilla's first document, handed to another editor, is alive and empty
        QsciScintilla other;
        other.setDocument(memo.document());
        EXPECT_EQ(other.length(), 0);
        other.setText(u"typed in the other"_s);
        EXPECT_EQ(memo.text(), u"set at once"_s);
    }
    auto* going = new TZelSynMemo;
    going->LoadText(big);
    delete going;   // its build ends after it
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(SynMemo, TheOptionSetComesWithAParent)
{
    TZelSynMemo memo;
    EXPECT_EQ(memo.Options(), kDefaultSynEditorOptions);
    EXPECT_FALSE(memo.WantTabs());
    EXPECT_FALSE(memo.tabIndents());
    QWidget form;
    memo.setParent(&form);
    EXPECT_EQ(memo.Options(), kZelSynMemoOptions);
    EXPECT_TRUE(memo.WantTabs());
    EXPECT_TRUE(memo.tabIndents());
    EXPECT_TRUE(memo.autoIndent());
    EXPECT_TRUE(memo.backspaceUnindents());
    EXPECT_FALSE(memo.indentationsUseTabs());
    memo.SetSmartTabs(false);
    EXPECT_EQ(memo.Options(), kZelSynMemoOptions & ~TSynEditorOptions(eoSmartTabs));
    memo.SetSmartTabs(true);
    EXPECT_EQ(memo.Options(), kZelSynMemoOptions);
    memo.setParent(nullptr);   // losing the parent keeps the options
    EXPECT_EQ(memo.Options(), kZelSynMemoOptions);
}

TEST(SynMemo, TheHorizontalBarFollowsTheLongestLineShown)
{
    QWidget form;
    auto* memo = new TZelSynMemo(&form);
    form.resize(400, 200);
    memo->resize(400, 200);
    form.show();
    memo->SetText(u"short\nlines"_s);
    memo->grab();   // the width is tracked as lines are drawn
    QApplication::processEvents();
    EXPECT_EQ(memo->horizontalScrollBar()->maximum(), 0);   // nothing to scroll to
    memo->SetText(QString(400, u'x'));
    // the editor widens the bar on a timer after the paint that saw the line
    memo->viewport()->repaint();
    QElapsedTimer waited;
    waited.start();
    while (memo->horizontalScrollBar()->maximum() == 0 && waited.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GT(memo->horizontalScrollBar()->maximum(), 0);
}

// A memo that is not shown wraps once it is: on a hidden page the engine
// would lay out every line of the text for nothing.
TEST(SynMemo, AHiddenMemoWrapsItsLinesOnceShown)
{
    auto displayLines = [](TZelSynMemo& m) { return m.SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, 0L); };
    const QString longLine = QStringList(200, u"word"_s).join(u' ');
    struct TCase
    {
        const char* Name;
        std::vector<bool> WhileHidden;   // the settings made before the first showing
        bool Wrapped;
    };
    const TCase cases[] = {
        {"on", {true}, true},
        {"on then off", {true, false}, false},
        {"off then on", {false, true}, true},
        {"never set", {}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QWidget form;
        form.resize(300, 200);
        auto* memo = new TZelSynMemo(&form);
        memo->resize(300, 200);
        memo->SetText(longLine);
        for (const bool wrap : c.WhileHidden) {
            memo->SetWordWrap(wrap);
            EXPECT_EQ(memo->WordWrap(), wrap);
        }
        EXPECT_EQ(memo->wrapMode(), QsciScintilla::WrapNone);   // nothing laid out yet
        form.show();
        QApplication::processEvents();
        EXPECT_EQ(memo->WordWrap(), c.Wrapped);
        EXPECT_EQ(memo->wrapMode(), c.Wrapped ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
        memo->grab();
        if (c.Wrapped)
            EXPECT_GT(displayLines(*memo), 1);
        else
            EXPECT_EQ(displayLines(*memo), 1);
        // shown, a change takes at once; hidden again, switching off too
        memo->SetWordWrap(!c.Wrapped);
        EXPECT_EQ(memo->wrapMode(), c.Wrapped ? QsciScintilla::WrapNone : QsciScintilla::WrapWord);
        form.hide();
        memo->SetWordWrap(false);
        EXPECT_FALSE(memo->WordWrap());
        EXPECT_EQ(memo->wrapMode(), QsciScintilla::WrapNone);
    }
}

TEST(SynMemo, RightClickFocusesTheMemoFirst)
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* edit = new QLineEdit(&form);
    auto* memo = new TZelSynMemo(&form);
    layout->addWidget(edit);
    layout->addWidget(memo);
    form.show();
    QApplication::setActiveWindow(&form);
    edit->setFocus();
    ASSERT_TRUE(ZelTest::WaitFor([&] { return edit->hasFocus(); }));
    QWidget* viewport = memo->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    EXPECT_TRUE(ZelTest::WaitFor([&] { return memo->hasFocus(); }));
}

// Keys Scintilla binds for itself (Ctrl+L cuts the line) reach a window command
// that has them; the memo's own editing keys stay the memo's, and keys no enabled
// command has still edit.
TEST(SynMemo, WindowCommandsWinTheKeysScintillaBindsForItself)
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* memo = new TZelSynMemo(&form);
    layout->addWidget(memo);
    int explained = 0, selectedAll = 0;
    auto* explain = new QAction(&form);
    explain->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    QObject::connect(explain, &QAction::triggered, [&] { ++explained; });
    auto* selectAll = new QAction(&form);
    selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    QObject::connect(selectAll, &QAction::triggered, [&] { ++selectedAll; });
    auto* duplicate = new QAction(&form);   // disabled: the memo keeps Ctrl+D
    duplicate->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    duplicate->setEnabled(false);
    form.addActions({explain, selectAll, duplicate});
    memo->SetText(u"select 1"_s);
    form.show();
    QApplication::setActiveWindow(&form);
    memo->setFocus();
    ASSERT_TRUE(ZelTest::WaitFor([&] { return memo->hasFocus(); }));

    QTest::keyClick(memo, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(explained, 1);
    EXPECT_EQ(memo->Text(), u"select 1"_s);

    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selectedAll, 0);
    EXPECT_EQ(memo->selectedText(), u"select 1"_s);

    QTest::keyClick(memo, Qt::Key_End);
    QTest::keyClick(memo, Qt::Key_D, Qt::ControlModifier);   // duplicates the line
    EXPECT_EQ(memo->Text(), u"select 1\r\nselect 1"_s);
}

// A right click in an editor of a form that is not the active window makes
// that editor the form's active control, so the Copy and Find commands reach
// it once the form is activated; its view panel is selected then.
TEST(SynMemo, RightClickInAnInactiveFormMakesTheMemoItsActiveControl)
{
    QWidget other;
    auto* otherEdit = new QLineEdit(&other);
    (new QVBoxLayout(&other))->addWidget(otherEdit);
    TZelForm form;
    auto* layout = new QVBoxLayout(&form);
    auto* edit = new QLineEdit(&form);
    auto* panel = new TViewPanel(&form);
    auto* memo = new TZelSynMemo(panel);
    (new QVBoxLayout(panel))->addWidget(memo);
    layout->addWidget(edit);
    layout->addWidget(panel);
    form.show();
    other.show();
    QApplication::setActiveWindow(&other);
    otherEdit->setFocus();
    ASSERT_TRUE(ZelTest::WaitFor([&] { return otherEdit->hasFocus(); }));
    SetFormActiveControl(edit);
    ASSERT_EQ(FormActiveControl(&form), edit);
    ASSERT_FALSE(panel->Selected());

    QWidget* viewport = memo->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    EXPECT_EQ(FormActiveControl(&form), memo);
    EXPECT_TRUE(otherEdit->hasFocus());   // the active window keeps the keyboard

    QApplication::setActiveWindow(&form);
    EXPECT_TRUE(ZelTest::WaitFor([&] { return memo->hasFocus(); }));
    EXPECT_TRUE(panel->Selected());
}

TEST(SynMemo, StylesFollowTheScannerAndTheThemeChange)
{
    StoreSQLSchemes();
    TZelSynSQLiteSyn hl;
    TZelSynMemo memo;
    memo.SetHighlighter(&hl);
    memo.ApplyTheme();
    memo.SetText(u"select 'a' /* x\ny */ z"_s);
    memo.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
    EXPECT_EQ(StyleAt(memo, 0), int(tkKey));
    EXPECT_EQ(StyleAt(memo, 6), int(tkSpace));
    EXPECT_EQ(StyleAt(memo, 7), int(tkString));
    EXPECT_EQ(StyleAt(memo, 11), int(tkComment));
    EXPECT_EQ(StyleAt(memo, 16), int(tkComment));   // the comment's second line
    EXPECT_EQ(StyleAt(memo, 21), int(tkIdentifier));
    QsciLexer* lexer = memo.lexer();
    ASSERT_TRUE(qobject_cast<TZelSynSQLLexer*>(lexer));
    EXPECT_EQ(lexer->color(tkKey), QColor(0, 0, 0x80));
    EXPECT_EQ(lexer->paper(tkKey), ColorToQColor(EditorTheme()->GetColor()));
    EXPECT_TRUE(lexer->font(tkKey).bold());

    // a keystroke restyles from its own line
    memo.setCursorPosition(1, 0);
    memo.insert(u"*/ "_s);
    memo.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
    EXPECT_EQ(StyleAt(memo, 16), int(tkComment));
    EXPECT_EQ(StyleAt(memo, 19), int(tkIdentifier));

    TZelSynMemo plain;   // without highlighter
    {
        ThemeScope dark(std::make_shared<TDarkTheme>());
        // a look change reaches every open editor
        const QPalette before = QApplication::palette();
        QPalette changed = before;
        changed.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
        QApplication::setPalette(changed);
        QApplication::sendPostedEvents();
        QApplication::setPalette(before);
        QApplication::sendPostedEvents();
        EXPECT_EQ(lexer->color(tkKey), QColor(0, 0xFF, 0xFF));
        EXPECT_EQ(lexer->paper(tkKey), QColor(0x20, 0x20, 0x20));
        EXPECT_EQ(lexer->defaultPaper(), QColor(0x20, 0x20, 0x20));
        EXPECT_EQ(plain.paper(), QColor(0x20, 0x20, 0x20));
        EXPECT_EQ(plain.color(), QColor(Qt::white));
        EXPECT_EQ(plain.edgeColor(), QColor(0x50, 0x50, 0x50));
        plain.ApplyTheme();
    }
    memo.ApplyTheme();
    EXPECT_EQ(lexer->color(tkKey), QColor(0, 0, 0x80));
    SyntaxHighlighters()->Clear();
}

TEST(SynMemo, OnlyTheLinesShownAreStyledAlsoAfterTheWordsChange)
{
    StoreSQLSchemes();
    TZelSynSQLiteSyn hl;
    TZelSynMemo memo;
    memo.SetHighlighter(&hl);
    memo.ApplyTheme();
    const QString line = u"select orders from t;\n"_s;
    memo.SetText(line.repeated(20000));
    memo.resize(400, 300);
    memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    memo.viewport()->repaint();
    const long length = memo.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const auto styledUpTo = [&] { return memo.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED); };
    EXPECT_GT(styledUpTo(), 0);
    EXPECT_LT(styledUpTo(), length / 20);
    EXPECT_EQ(StyleAt(memo, 7), int(tkIdentifier));

    // a new table name colours what is shown and leaves the rest for later
    TStringList tables;
    tables.Add(u"orders"_s);
    hl.SetTableNames(&tables);
    EXPECT_EQ(StyleAt(memo, 7), int(tkTableName));
    EXPECT_LT(styledUpTo(), length / 20);
    memo.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    memo.viewport()->repaint();
    EXPECT_EQ(StyleAt(memo, int(length - line.size() + 7)), int(tkTableName));

    // wrapped lines keep a page of layouts, not one per line of the text
    for (const bool wrap : {true, false}) {
        SCOPED_TRACE(wrap);
        memo.SetWordWrap(wrap);
        EXPECT_EQ(memo.WordWrap(), wrap);
        EXPECT_EQ(memo.SendScintilla(QsciScintillaBase::SCI_GETLAYOUTCACHE), wrap ? long(QsciScintillaBase::SC_CACHE_PAGE) : long(QsciScintillaBase::SC_CACHE_CARET));
    }
    SyntaxHighlighters()->Clear();
}

TEST(SynMemo, AHighlightedTextIsPaintedInTheMemosFontWithTheAttributesOnTop)
{
    StoreSQLSchemes();
    TZelSynSQLiteSyn hl;
    TZelSynMemo memo;
    QFont mono(u"DejaVu Sans Mono"_s, 13);
    mono.setStyleHint(QFont::Monospace);
    memo.setFont(mono);
    memo.SetHighlighter(&hl);
    memo.ApplyTheme();
    QsciLexer* lexer = memo.lexer();
    ASSERT_TRUE(lexer);
    for (int style : {int(tkKey), int(tkIdentifier), int(tkString), int(tkSpace)}) {
        SCOPED_TRACE(style);
        EXPECT_EQ(lexer->font(style).family(), mono.family());
        EXPECT_EQ(lexer->font(style).pointSize(), 13);
    }
    EXPECT_EQ(lexer->defaultFont().family(), mono.family());
    EXPECT_TRUE(lexer->font(tkKey).bold());   // the scheme's attribute still applies
    EXPECT_FALSE(lexer->font(tkIdentifier).bold());
    SyntaxHighlighters()->Clear();
}

TEST(SynMemo, ScrollBarsAreTheStyleDrawnBars)
{
    TZelSynMemo memo;
    memo.resize(300, 200);
    QStringList lines;
    for (int i = 0; i < 500; ++i)
        lines.append(u"line %1"_s.arg(i));
    memo.SetText(lines.join(u'\n'));
    memo.show();
    ASSERT_EQ(memo.verticalScrollBar(), memo.VerticalBar());
    EXPECT_EQ(memo.VerticalBar()->Thickness(),
              memo.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, memo.VerticalBar()));
    EXPECT_EQ(memo.VerticalBar()->focusPolicy(), Qt::NoFocus);
    ASSERT_TRUE(ZelTest::WaitFor([&] { return memo.VerticalBar()->maximum() > 100; }));
    memo.VerticalBar()->setValue(100);
    EXPECT_EQ(memo.firstVisibleLine(), 100);
}

TEST(SynProposalScrollBar, ForwardsToItsBarAndChecksTheLargeChange)
{
    QWidget popup;
    TZelProposalScrollBar bar(&popup);
    ASSERT_EQ(bar.Bar()->parentWidget(), &popup);
    EXPECT_EQ(bar.Bar()->focusPolicy(), Qt::NoFocus);
    int changes = 0;
    bar.SetOnChange([&] { ++changes; });
    bar.SetMax(40);
    bar.SetPosition(7);
    EXPECT_EQ(bar.Max(), 40);
    EXPECT_EQ(bar.Position(), 7);
    EXPECT_EQ(changes, 1);
    bar.SetLargeChange(12);
    EXPECT_EQ(bar.Bar()->pageStep(), 12);
    EXPECT_THROW(bar.SetLargeChange(0), ERangeError);
    EXPECT_THROW(bar.SetLargeChange(32768), ERangeError);
    bar.SetEnabled(false);
    EXPECT_FALSE(bar.Enabled());
}
