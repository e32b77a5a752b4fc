/*
 * Shows a completion list under the caret of QScintilla editors and puts the chosen entry in place
 * of the word being typed. Each registered editor gets a filter object that reacts to the
 * shortcut, to trigger characters after a delay, and to the list's keys while it is open.
 * ExecuteCompletion passes the text and caret to the proposal object, fills the popup from its
 * lists and places it. All editors share one popup, and ServedEditor tells whose list it is
 * holding. The popup never takes the focus, so its keys arrive through the editor's filter.
 */
#include "Korvane.CompletionProposal.Vcl.h"

#include "Korvane.CompletionProposal.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SynProposalScrollBar.h"
#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.Fonts.h"

#include <Qsci/qsciscintilla.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kFilterName = "KorvaneCompletionKeys";

// Null until the first list is needed and again after DestroyPopup. Code that only closes or reads
// the popup goes through here, so it does not create one.
TCompletionPopup*& SharedPopup()
{
    static TCompletionPopup* popup = nullptr;
    return popup;
}

// A widget outliving the application object crashes at exit.
void DestroyPopup()
{
    delete SharedPopup();
    SharedPopup() = nullptr;
}

TCompletionPopup* Popup()
{
    if (!SharedPopup()) {
        SharedPopup() = new TCompletionPopup();
        // Registered together with the creation, so the routine runs from the application object's
        // destructor, while widgets can still be deleted.
        qAddPostRoutine(&DestroyPopup);
    }
    return SharedPopup();
}

// Becomes null by itself when the editor is destroyed. Hiding the popup does not reset it, so an
// open list is recognised by the popup's visibility as well.
QPointer<QsciScintilla>& ServedEditor()
{
    static QPointer<QsciScintilla> editor;
    return editor;
}

// Only what the setting really holds replaces the base font: a null font, an empty name or a size
// of zero or less keeps the editor's value.
QFont FontOf(const TFont* f, const QFont& base)
{
    QFont font = base;
    if (!f)
        return font;
    if (!f->Name().isEmpty())
        font.setFamily(f->Name());
    if (f->Size() > 0)
        font.setPointSize(f->Size());
    return font;
}

bool IsOpeningQuote(QChar c)
{
    return c == u'"' || c == u'[' || c == u'`';
}

bool IsEndChar(QChar c)
{
    return TCompletionProposal::EndOfTokenChr().contains(c);
}

// The list lies over the editor's page, which mostly has the list's own
// background: a border in a shade close to it (the system's button face on
// a white page) leaves the list without an edge. Such a border is replaced
// by a grey that stands out on light and dark pages alike.
QColor FrameColor(const QColor& border, const QColor& background)
{
    constexpr int kMinLightnessStep = 64;
    // On white (lightness 255) a border of lightness 240 differs by 15 and is replaced by the grey
    // 0x80, which differs by 127; a border of lightness 100 differs by 155 and is kept.
    if (border.isValid() && std::abs(border.lightness() - background.lightness()) >= kMinLightnessStep)
        return border;
    return background.lightness() >= 128 ? QColor(0x80, 0x80, 0x80) : QColor(0xA0, 0xA0, 0xA0);
}

// The word being typed: what stands before the caret back to a blank or an
// end character.
int WordStart(const QString& line, int index)
{
    // In "select ord" with the caret at 10 the walk stops at the blank and returns 7. Straight
    // after a blank, a comma or an end character the result equals index, which means an empty
    // word. The index must not exceed the line's length.
    int start = index;
    while (start > 0 && !line[start - 1].isSpace() && !IsEndChar(line[start - 1]) && line[start - 1] != u',')
        --start;
    return start;
}

QString LineText(QsciScintilla* ed, int line)
{
    // QScintilla returns the line with its line ending, which must not count as text before the
    // caret or reach the proposal.
    QString text = ed->text(line);
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

QString CurrentWord(QsciScintilla* ed, int* startOut = nullptr)
{
    int line = 0, index = 0;
    ed->getCursorPosition(&line, &index);
    const QString text = LineText(ed, line);
    index = std::min(index, int(text.size()));
    const int start = WordStart(text, index);
    if (startOut)
        *startOut = start;
    return text.mid(start, index - start);
}

// Replaces the part of the word before the caret with the selected entry; text after the caret
// stays. With "ord" typed from column 7 to 10 and "orders" selected, columns 7 to 10 are removed,
// the entry goes in at 7 and the caret ends at 7 + 6 = 13.
void InsertSelected(QsciScintilla* ed)
{
    TCompletionPopup* popup = SharedPopup();
    if (!popup || !ed || popup->Count() == 0)
        return;
    const QString insert = popup->SelectedInsert();
    int line = 0, index = 0, start = 0;
    ed->getCursorPosition(&line, &index);
    CurrentWord(ed, &start);
    // Removal and insertion form one undo step, so a single undo brings back the typed word.
    ed->beginUndoAction();
    ed->setSelection(line, start, line, index);
    ed->removeSelectedText();
    ed->insertAt(insert, line, start);
    ed->setCursorPosition(line, start + int(insert.size()));
    ed->endUndoAction();
    popup->hide();
}

// One per editor and parented to it, so Qt deletes both together and FEditor needs no guard. The
// timer is in turn a child of this object.
class TCompletionKeys : public QObject
{
public:
    explicit TCompletionKeys(QsciScintilla* editor) : QObject(editor), FEditor(editor), FTimer(new QTimer(this))
    {
        // AddCompletionEditor and RemoveCompletionEditor find the filter again by this name.
        setObjectName(QString::fromLatin1(kFilterName));
        FTimer->setSingleShot(true);
        connect(FTimer, &QTimer::timeout, this, [this] { ExecuteCompletion(FEditor); });
        // The editor's own notice of each character typed: it comes however
        // the character arrived (a key press, an input method's commit),
        // where a key filter sees only key presses.
        connect(editor, &QsciScintillaBase::SCN_CHARADDED, this, [this](int added) { CharAdded(added); });
    }

    bool eventFilter(QObject*, QEvent* e) override
    {
        // A click puts the caret elsewhere, and focus going to another control
        // leaves the word: the list of the old place would insert there.
        if (e->type() == QEvent::MouseButtonPress
            || (e->type() == QEvent::FocusOut && IsLeavingFocus(static_cast<QFocusEvent*>(e)->reason()))) {
            // A pending delay must end too, or the list would open at the new caret place or after
            // the focus has gone.
            FTimer->stop();
            if (ServedEditor() == FEditor)
                CloseCompletionPopup();
            return false;
        }
        if (e->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(e);
        // Tested before the list's keys, so the shortcut also rebuilds a list that is already
        // open. The key is swallowed and does not reach the editor.
        if (QKeyCombination(key->modifiers(), Qt::Key(key->key())).toCombined() == TCompletionProposal::ShortCut()) {
            FTimer->stop();
            ExecuteCompletion(FEditor);
            return true;
        }
        TCompletionPopup* popup = SharedPopup();
        const bool open = popup && popup->isVisible() && ServedEditor() == FEditor;
        if (open && HandleListKey(key, popup))
            return true;
        if (open)   // the list follows the word once the editor has taken the key
            QTimer::singleShot(0, this, [this] { Refilter(); });
        return false;
    }

private:
    // A trigger character starts the timer, any other character stops it.
    void CharAdded(int added)
    {
        // Codes outside 1 to 127 become the null character, which never counts as a trigger and so
        // stops the timer.
        const QChar c = added > 0 && added < 0x80 ? QChar(char16_t(added)) : QChar();
        if (CompletionProposal()->AutoInvoke() && !c.isNull() && TCompletionProposal::TriggerChars().contains(c))
            FTimer->start(CompletionProposal()->TimerInterval());
        else
            FTimer->stop();
    }

    // Another window becoming active (the list's own, a menu) is no leaving:
    // the editor keeps its caret and gets the keys back.
    static bool IsLeavingFocus(Qt::FocusReason reason)
    {
        return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
    }

    // Returns true when the key is used up by the list and must not reach the editor. The
    // selection keys rely on SetSelected to clamp, so Up on the first entry stays there and a page
    // step ends at the last one.
    bool HandleListKey(const QKeyEvent* key, TCompletionPopup* popup)
    {
        switch (key->key()) {
        case Qt::Key_Escape: popup->hide(); return true;
        case Qt::Key_Up: popup->SetSelected(popup->Selected() - 1); return true;
        case Qt::Key_Down: popup->SetSelected(popup->Selected() + 1); return true;
        case Qt::Key_PageUp: popup->SetSelected(popup->Selected() - popup->VisibleLines()); return true;
        case Qt::Key_PageDown: popup->SetSelected(popup->Selected() + popup->VisibleLines()); return true;
        case Qt::Key_Tab: case Qt::Key_Return: case Qt::Key_Enter:
            InsertSelected(FEditor);
            return true;
        default: break;
        }
        const QString typed = key->text();
        // The entry goes in first and false lets the editor add the character behind it. The popup
        // is hidden by then, so the Refilter that eventFilter still schedules returns without
        // effect.
        if (!typed.isEmpty() && IsEndChar(typed[0])) {
            InsertSelected(FEditor);   // and the character goes in after it
            return false;
        }
        return false;
    }

    // Runs from the event loop after the key was handled, so the popup may have been closed
    // meanwhile and is checked again.
    void Refilter()
    {
        TCompletionPopup* popup = SharedPopup();
        if (!popup || !popup->isVisible() || !FEditor)
            return;
        popup->Filter(CurrentWord(FEditor));
        if (popup->Count() == 0)
            popup->hide();
    }

    QsciScintilla* FEditor;
    QTimer* FTimer;
};

} // namespace

// --- the pop-up --------------------------------------------------------------------------------

TCompletionPopup::TCompletionPopup()
    : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), FBar(std::make_unique<TZelProposalScrollBar>(this))
{
    setObjectName(u"CompletionPopup"_s);
    // With the tool-tip window type and no focus policy this keeps the editor active, so typing
    // goes on while the list is open.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::Box);
    FBar->SetKind(Qt::Vertical);
    // Dragging the bar moves the first visible row only; the selection stays where it is and may
    // scroll out of view.
    FBar->SetOnChange([this] {
        FTop = FBar->Position();
        update();
    });
}

TCompletionPopup::~TCompletionPopup() = default;

QScrollBar* TCompletionPopup::ScrollBar() const
{
    return FBar->Bar();
}

// Measured in bold because names are drawn bold; painting, sizing and the mouse all use this one
// height and must agree.
int TCompletionPopup::RowHeight() const
{
    QFont bold = font();
    bold.setBold(true);
    return QFontMetrics(bold).height() + 2;
}

int TCompletionPopup::VisibleLines() const
{
    return TCompletionProposal::NbLinesInWindow;
}

// The two lists run in parallel: entry i of one belongs to entry i of the other, and FShown holds
// such indexes for both.
void TCompletionPopup::SetEntries(const QStringList& Display, const QStringList& Insert)
{
    FDisplay = Display;
    FInsert = Insert;
    Filter(QString());
}

void TCompletionPopup::Filter(const QString& Word)
{
    // A quoted name ("[order items]") is found by its letters too: people
    // type "ord", or an opening quote and "ord", not the quote the list uses.
    QStringView bare = Word;
    // For "[order items]" the words "ord", "[ord" and a double quote with "ord" all match. An
    // unquoted entry is compared with the word as typed, so an opening quote before "ord" does not
    // find "orders".
    if (!bare.isEmpty() && IsOpeningQuote(bare.front()))
        bare = bare.mid(1);
    FShown.clear();
    for (int i = 0; i < FInsert.size(); ++i) {
        const QString& insert = FInsert[i];
        if (insert.startsWith(Word, Qt::CaseInsensitive)
            || (!insert.isEmpty() && IsOpeningQuote(insert.front())
                && UnquoteIdentifier(insert).startsWith(bare, Qt::CaseInsensitive)))
            FShown.append(i);
    }
    // The old row number would point at a different entry in the new selection of rows, so each
    // filtering starts again at the first match.
    FSelected = 0;
    FTop = 0;
    Relayout();
}

void TCompletionPopup::Relayout()
{
    // At least one row high even when nothing matches, and never higher than the visible lines.
    const int lines = std::min(VisibleLines(), std::max(1, Count()));
    const int frame = frameWidth();
    const int barWidth = FBar->Bar()->sizeHint().width();
    resize(TCompletionProposal::Width, lines * RowHeight() + 2 * frame);
    FBar->SetLeft(width() - frame - barWidth);
    FBar->SetTop(frame);
    FBar->Bar()->resize(barWidth, height() - 2 * frame);
    // The overflow is the largest possible first row: 20 entries with 8 visible lines would give
    // 12. The position is set after this maximum, so it is measured against the new range.
    const int overflow = std::max(0, Count() - VisibleLines());
    FBar->SetMax(overflow);
    FBar->SetPageSize(VisibleLines());
    FBar->SetVisible(overflow > 0);
    FBar->SetPosition(FTop);
    update();
}

void TCompletionPopup::SetSelected(int Index)
{
    if (Count() == 0)
        return;
    // The early return above keeps the upper bound from being -1, for which std::clamp is
    // undefined.
    FSelected = std::clamp(Index, 0, Count() - 1);
    EnsureVisible();
    update();
}

// Scrolls no further than needed: with 8 visible lines and FTop 0, selecting row 8 gives FTop 1,
// while selecting a row above FTop makes that row the first.
void TCompletionPopup::EnsureVisible()
{
    if (FSelected < FTop)
        FTop = FSelected;
    else if (FSelected >= FTop + VisibleLines())
        FTop = FSelected - VisibleLines() + 1;
    FBar->SetPosition(FTop);
}

QString TCompletionPopup::SelectedInsert() const
{
    // FSelected is a row of the filtered list, so FShown translates it to the entry. Filter resets
    // it to 0 and SetSelected clamps it, which keeps it valid whenever there are rows.
    return Count() ? FInsert[FShown[FSelected]] : QString();
}

// Index counts filtered rows, not entries, and must lie below Count().
QString TCompletionPopup::Label(int Index) const
{
    QString label, name;
    TCompletionProposal::SplitDisplayText(FDisplay[FShown[Index]], label, name);
    return label;
}

QString TCompletionPopup::Name(int Index) const
{
    QString label, name;
    TCompletionProposal::SplitDisplayText(FDisplay[FShown[Index]], label, name);
    return name;
}

void TCompletionPopup::paintEvent(QPaintEvent* e)
{
    const TCompletionColors& c = CompletionProposal()->Colors();
    QPainter p(this);
    const QColor background = ColorToQColor(c.Background);
    p.fillRect(rect(), background.isValid() ? background : palette().base().color());
    const QStringList widths = TCompletionProposal::ColumnWidthTexts();
    QFont bold = font();
    bold.setBold(true);
    const int frame = frameWidth();
    // The sample text fixes the width of the first column, so names line up whatever the length of
    // their labels.
    const int first = QFontMetrics(font()).horizontalAdvance(widths[0]) + 4;
    // Rows end at the scroll bar when it is shown, otherwise at the frame.
    const int right = FBar->Bar()->isVisible() ? FBar->Bar()->x() : width() - frame;
    for (int row = 0; row < VisibleLines() && FTop + row < Count(); ++row) {
        const int index = FTop + row;
        const QRect r(frame, frame + row * RowHeight(), right - frame, RowHeight());
        const bool selected = index == FSelected;
        if (selected)
            p.fillRect(r, ColorToQColor(c.Selection));
        p.setPen(selected ? ColorToQColor(c.SelectedText) : palette().text().color());
        p.setFont(font());
        p.drawText(r.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, Label(index));
        p.setFont(bold);
        p.drawText(r.adjusted(4 + first, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, Name(index));
    }
    p.setPen(FrameColor(ColorToQColor(c.Border), background.isValid() ? background : palette().base().color()));
    // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, so it is
    // shrunk to stay within the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    Q_UNUSED(e);
}

void TCompletionPopup::mousePressEvent(QMouseEvent* e)
{
    // With a frame of 1 and rows of 18, y = 40 gives 39 / 18 = 2, the third visible row. A click
    // below the last entry is clamped to it by SetSelected.
    SetSelected(FTop + (int(e->position().y()) - frameWidth()) / RowHeight());
}

void TCompletionPopup::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt sends the second press as a double click, so the row under the mouse is selected here
    // before Chosen inserts it.
    mousePressEvent(e);
    emit Chosen();
}

// --- editors -----------------------------------------------------------------------------------

namespace {

QPoint PopupPlace(QPoint CaretTop, int LineHeight, QSize Size, const QScreen* Screen)
{
    QPoint at(CaretTop.x(), CaretTop.y() + LineHeight);
    if (!Screen)
        return at;
    // Kept on the screen: left of the caret near the right edge, above the line near the bottom.
    const QRect area = Screen->availableGeometry();
    // On a screen 1920 wide a list 400 wide at x = 1700 moves to 1520; one wider than the screen
    // starts at its left edge.
    if (at.x() + Size.width() > area.x() + area.width())
        at.setX(std::max(area.x(), area.x() + area.width() - Size.width()));
    // Moves above the line only if the whole list fits there, otherwise it stays below.
    if (at.y() + Size.height() > area.y() + area.height() && CaretTop.y() - Size.height() >= area.y())
        at.setY(CaretTop.y() - Size.height());
    return at;
}

}   // namespace

void AddCompletionEditor(QsciScintilla* Editor)
{
    // Adding an editor twice has no effect; a second filter would handle each key again.
    if (!Editor || Editor->findChild<QObject*>(QString::fromLatin1(kFilterName), Qt::FindDirectChildrenOnly))
        return;
    auto* keys = new TCompletionKeys(Editor);
    Editor->installEventFilter(keys);
    Editor->viewport()->installEventFilter(keys);   // the clicks go to the text area
}

void RemoveCompletionEditor(QsciScintilla* Editor)
{
    if (!Editor)
        return;
    // Deleting the filter also removes it from the editor and its viewport and ends its timer and
    // connections; deleting null does nothing.
    delete Editor->findChild<QObject*>(QString::fromLatin1(kFilterName), Qt::FindDirectChildrenOnly);
    if (ServedEditor() == Editor)
        CloseCompletionPopup();
}

// Returns whether a list is now shown. A null editor or a disabled proposal also closes a list
// left open.
bool ExecuteCompletion(QsciScintilla* Editor)
{
    TCompletionProposal* proposal = CompletionProposal();
    if (!Editor || !proposal->Enabled()) {
        CloseCompletionPopup();
        return false;
    }
    int line = 0, index = 0;
    Editor->getCursorPosition(&line, &index);
    QStringList lines;
    for (int i = 0; i < Editor->lines(); ++i)
        lines.append(LineText(Editor, i));
    const QString word = CurrentWord(Editor);
    proposal->CompletionProposalExecute(lines, line + 1, index + 1, word);
    TCompletionPopup* popup = Popup();
    // The font comes before the entries, because filtering sizes the popup from its row height.
    popup->setFont(FontOf(proposal->Font(), Editor->font()));
    popup->SetEntries(proposal->ItemList(), proposal->InsertList());
    popup->Filter(word);
    if (popup->Count() == 0) {
        popup->hide();
        return false;
    }
    ServedEditor() = Editor;
    // a double click inserts into the editor served now, once
    QObject::disconnect(popup, &TCompletionPopup::Chosen, nullptr, nullptr);
    // The editor is the context object, so the connection ends with it and the captured pointer is
    // not used afterwards.
    QObject::connect(popup, &TCompletionPopup::Chosen, Editor, [Editor] { InsertSelected(Editor); });
    // Scintilla wants its own document position here, not the line and column read above.
    const long pos = Editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const int x = int(Editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, pos));
    const int y = int(Editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, pos));
    const int h = int(Editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, long(line)));
    // Scintilla's point is relative to the text area, hence the viewport's mapping. The popup must
    // have its final size by now, since the placing depends on it.
    popup->move(PopupPlace(Editor->viewport()->mapToGlobal(QPoint(x, y)), h, popup->size(), Editor->screen()));
    popup->show();
    popup->raise();
    return true;
}

// Null before the first completion; afterwards the popup is returned even while hidden.
TCompletionPopup* CompletionPopup()
{
    return SharedPopup();
}

void CloseCompletionPopup()
{
    if (TCompletionPopup* popup = SharedPopup())
        popup->hide();
}
