/*
 * Paints a byte array as lines of address, hexadecimal digits and text, and edits it in place.
 * Keys and mouse mostly end in MoveCaret, which keeps the caret, the anchor and the digit within a
 * byte consistent and scrolls, or in Replace, which records an undo step and changes the bytes.
 * Replace leaves the caret alone, so its callers call MoveCaret afterwards. FTopRow holds the
 * scroll position: the widget hides its scroll bars and reports the row through TopRowChanged. The
 * clipboard, undo and file methods work on the same array.
 */
#include "Zel.HexEditor.h"

#include "Zel.SQLite3.ValueInfo.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.FileTools.h"
#include "Zel.UI.SkinPainters.h"

#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>

using namespace Qt::StringLiterals;

const char* const TZelHexEditor::BytesMimeType = "application/x-korvane-bytes";

namespace {

// Columns of one line, in characters.
constexpr int kAddressChars = 8;
// Two blanks part the areas, and a byte takes two digits and a blank, the last one no blank. With
// 16 bytes a line the digits would start at column 10 and take 47 characters, the text would start
// at 59, and a line would be 76 wide.
constexpr int kDigitsColumn = kAddressChars + 2;
constexpr int kDigitsChars = TZelHexEditor::BytesPerLine * 3 - 1;
constexpr int kTextColumn = kDigitsColumn + kDigitsChars + 2;
constexpr int kTotalChars = kTextColumn + TZelHexEditor::BytesPerLine + 1;

QColor Q(TColor c)
{
    const TColor rgb = ColorToRGB(c);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// Three parts of the first colour to one of the other, channel by channel: black with white gives
// 63 in each.
TColor Quarter(TColor odd, TColor other)
{
    const auto mix = [](int a, int b) { return (3 * a + b) / 4; };
    return RGBColor(mix(GetRValue(odd), GetRValue(other)), mix(GetGValue(odd), GetGValue(other)),
                    mix(GetBValue(odd), GetBValue(other)));
}

char HexDigit(int nibble)
{
    return "0123456789ABCDEF"[nibble & 15];
}

int NibbleOf(int key)
{
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    if (key >= Qt::Key_A && key <= Qt::Key_F)
        return key - Qt::Key_A + 10;
    return -1;
}

} // namespace

TZelHexEditor::TZelHexEditor(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    QFont font(u"Monospace"_s);
    font.setStyleHint(QFont::TypeWriter);
    setFont(font);
}

void TZelHexEditor::SetAsBytes(const QByteArray& value)
{
    FData = value;
    // The steps hold positions in the old bytes, so they can't outlive them.
    FUndo.clear();
    FCaret = FAnchor = 0;
    FDigit = 0;
    SetTopRow(0);
    viewport()->update();
    emit Changed();
}

// There is one line more than the full ones, so that the caret has a place after the last byte: at
// 16 a line, 31 bytes take 2 lines and 32 take 3.
int TZelHexEditor::RowCount() const
{
    return int(FData.size() / BytesPerLine) + 1;
}

void TZelHexEditor::SetTopRow(int value)
{
    value = std::clamp(value, 0, std::max(0, RowCount() - 1));
    // Stopping on an unchanged row keeps a listener that sets the row back from starting a loop.
    if (value == FTopRow)
        return;
    FTopRow = value;
    viewport()->update();
    emit TopRowChanged(value);
}

int TZelHexEditor::VisibleRowCount() const
{
    return viewport()->height() / LineHeight();
}

void TZelHexEditor::SetReadOnly(bool value)
{
    FReadOnly = value;
}

void TZelHexEditor::Select(qsizetype anchor, qsizetype caret)
{
    FAnchor = std::clamp<qsizetype>(anchor, 0, FData.size());
    FCaret = std::clamp<qsizetype>(caret, 0, FData.size());
    FDigit = 0;
    EnsureCaretVisible();
    viewport()->update();
}

bool TZelHexEditor::CanPaste() const
{
    if (FReadOnly)
        return false;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return mime && (mime->hasFormat(QString::fromLatin1(BytesMimeType)) || mime->hasText());
}

void TZelHexEditor::Copy()
{
    if (!CanCopy())
        return;
    const QByteArray bytes = FData.mid(SelStart(), SelLength());
    auto* mime = new QMimeData;
    // The bytes go along in the editor's own format, so pasting them back doesn't depend on
    // reading the text, which is Latin-1 from the text area and digits from the other.
    mime->setData(QString::fromLatin1(BytesMimeType), bytes);
    mime->setText(FArea == THexArea::Text ? QString::fromLatin1(bytes) : BytesToHexText(bytes, 0));
    QGuiApplication::clipboard()->setMimeData(mime);
}

void TZelHexEditor::Paste()
{
    if (!CanPaste())
        return;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    QByteArray bytes;
    if (mime->hasFormat(QString::fromLatin1(BytesMimeType))) {
        bytes = mime->data(QString::fromLatin1(BytesMimeType));
    } else {
        // Hexadecimal digits (blanks between them allowed) are bytes; any
        // other text is pasted as its UTF-8 bytes.
        const QString text = mime->text();
        const QString hex = StripBlanks(text);
        // Text of nothing but hexadecimal digits is read as bytes even if it is a word: face
        // becomes FA CE, while hello gives its five UTF-8 bytes.
        bytes = !hex.isEmpty() && IsHexText(hex) ? HexTextToBytes(hex) : text.toUtf8();
    }
    const qsizetype at = SelStart();
    Replace(at, SelLength(), bytes);
    MoveCaret(at + bytes.size(), 0, false);
}

// Puts the removed bytes back over the inserted ones; the step is taken off the list and not kept
// for a redo. The caret returns to where it stood before the edit.
void TZelHexEditor::Undo()
{
    if (!CanUndo())
        return;
    const TUndoStep step = FUndo.takeLast();
    FData.replace(step.Pos, step.Inserted.size(), step.Removed);
    FCaret = FAnchor = std::min<qsizetype>(step.Caret, FData.size());
    FDigit = 0;
    // The array may have shrunk, which can leave the top row past the end.
    SetTopRow(FTopRow);
    EnsureCaretVisible();
    viewport()->update();
    emit Changed();
}

void TZelHexEditor::Clear()
{
    if (FReadOnly || FData.isEmpty())
        return;
    Replace(0, FData.size(), QByteArray());
    MoveCaret(0, 0, false);
}

void TZelHexEditor::LoadFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(u"Cannot open file \"%1\". %2"_s.arg(fileName, file.errorString()));
    SetAsBytes(file.readAll());
}

void TZelHexEditor::SaveToFile(const QString& fileName) const
{
    WriteBytesFile(FData, fileName);
}

// At least 1, since positions are divided by it.
int TZelHexEditor::CharWidth() const
{
    return std::max(1, fontMetrics().horizontalAdvance(u'0'));
}

int TZelHexEditor::LineHeight() const
{
    return std::max(1, fontMetrics().height());
}

int TZelHexEditor::ContentWidth() const
{
    return kTotalChars * CharWidth();
}

void TZelHexEditor::SetColors(const THexEditorColors& value)
{
    FColors = value;
    viewport()->update();
}

void TZelHexEditor::SetDefaultThemeColors()
{
    const ISkinPainterRef skin = RootSkinPainter();
    if (!skin)
        return;
    THexEditorColors c;
    c.AddressText = skin->DefaultHeaderTextColor();
    c.AddressBkGnd = skin->DefaultHeaderColor();
    c.BkGnd = skin->DefaultEditorBackgroundColorDisabled();
    c.DigitTextOdd = ColorToRGB(skin->DefaultControlTextColor());
    // Dark digits are lightened and light ones darkened for every second byte.
    c.DigitTextEven = Quarter(c.DigitTextOdd, IsDarkColor(c.DigitTextOdd) ? clWhite : clBlack);
    c.DigitBkGnd = skin->DefaultContentColor();
    c.HorzLines = c.LinesHighLight = c.VertLines = skin->DefaultGridLineColor();
    c.InactiveCaretBkGnd = c.InactiveCaretSelText = clWhite;
    c.InactiveCaretSelBkGnd = c.InactiveCaretText = clBlack;
    c.SelBkGnd = c.SelBkGndFocused = skin->DefaultSelectionColor();
    c.SelText = c.SelTextFocused = skin->DefaultSelectionTextColor();
    c.Separators = skin->DefaultSeparatorColor();
    c.TextText = skin->DefaultContentTextColor();
    c.TextBkgnd = skin->DefaultContentColor();
    SetColors(c);
}

// ---------------------------------------------------------------- editing

void TZelHexEditor::Replace(qsizetype pos, qsizetype count, const QByteArray& bytes)
{
    if (FReadOnly)
        return;
    // Must come before the change, while the old bytes are still there. Typing over a selection
    // makes two steps, one for the deletion and one for the typed byte.
    FUndo.append({pos, FData.mid(pos, count), bytes, FCaret});
    FData.replace(pos, count, bytes);
    viewport()->update();
    emit Changed();
}

void TZelHexEditor::DeleteSelection()
{
    const qsizetype at = SelStart();
    Replace(at, SelLength(), QByteArray());
    MoveCaret(at, 0, false);
}

// The first digit of a new byte goes in as its high half with a low half of 0, and the second then
// overwrites that low half, in insert mode too. Typing 4 and 1 gives 40, then 41.
void TZelHexEditor::TypeDigit(int nibble)
{
    if (SelLength() > 0)
        DeleteSelection();
    if (FCaret == FData.size() || (FInsertMode && FDigit == 0)) {
        Replace(FCaret, 0, QByteArray(1, char(nibble << 4)));
        // Has to follow Replace: at the end of the array MoveCaret would set the digit back to 0.
        MoveCaret(FCaret, 1, false);
        return;
    }
    const auto old = static_cast<unsigned char>(FData[FCaret]);
    // Half of the old byte stays: 5 typed over 3C gives 5C on the first digit and 35 on the
    // second.
    const unsigned char value = FDigit == 0 ? (old & 0x0F) | (nibble << 4) : (old & 0xF0) | nibble;
    Replace(FCaret, 1, QByteArray(1, char(value)));
    if (FDigit == 0)
        MoveCaret(FCaret, 1, false);
    else
        MoveCaret(FCaret + 1, 0, false);
}

void TZelHexEditor::TypeChar(char c)
{
    if (SelLength() > 0)
        DeleteSelection();
    const bool insert = FInsertMode || FCaret == FData.size();
    Replace(FCaret, insert ? 0 : 1, QByteArray(1, c));
    MoveCaret(FCaret + 1, 0, false);
}

// Callers may pass an index out of range, such as -1 from Left at the start. The place after the
// last byte has no second digit, so the digit is 0 there. Without extend the anchor follows and
// the selection is gone.
void TZelHexEditor::MoveCaret(qsizetype index, int digit, bool extend)
{
    FCaret = std::clamp<qsizetype>(index, 0, FData.size());
    FDigit = FCaret == FData.size() ? 0 : digit;
    if (!extend)
        FAnchor = FCaret;
    EnsureCaretVisible();
    viewport()->update();
}

void TZelHexEditor::EnsureCaretVisible()
{
    const int row = int(FCaret / BytesPerLine);
    const int visible = std::max(1, VisibleRowCount());
    if (row < FTopRow)
        SetTopRow(row);
    else if (row >= FTopRow + visible)
        SetTopRow(row - visible + 1);
}

void TZelHexEditor::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // One line less than the view, so that a line stays in sight across a page; in bytes, a
    // multiple of the line length.
    const int page = std::max(1, VisibleRowCount() - 1) * BytesPerLine;
    if (event->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        Paste();
        return;
    }
    if (event->matches(QKeySequence::Undo)) {
        Undo();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        Select(0, FData.size());
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
        // Left goes from the second digit to the first, and from there to the first digit of the
        // byte before. Right visits both digits. With Shift both keys move by whole bytes.
        if (FArea == THexArea::Digits && FDigit == 1 && !shift)
            MoveCaret(FCaret, 0, false);
        else
            MoveCaret(FCaret - 1, 0, shift);
        return;
    case Qt::Key_Right:
        if (FArea == THexArea::Digits && FDigit == 0 && !shift && FCaret < FData.size())
            MoveCaret(FCaret, 1, false);
        else
            MoveCaret(FCaret + 1, 0, shift);
        return;
    // Without a place in the line above or below, the caret stays, where a clamp would send it to
    // the start or the end.
    case Qt::Key_Up: MoveCaret(FCaret >= BytesPerLine ? FCaret - BytesPerLine : FCaret, FDigit, shift); return;
    case Qt::Key_Down: MoveCaret(FCaret + BytesPerLine <= FData.size() ? FCaret + BytesPerLine : FCaret, FDigit, shift); return;
    case Qt::Key_PageUp:
        // The view moves first, so the caret keeps its place on the screen where it can; MoveCaret
        // alone would scroll just until it shows.
        SetTopRow(FTopRow - page / BytesPerLine);
        MoveCaret(FCaret - page, FDigit, shift);
        return;
    case Qt::Key_PageDown:
        SetTopRow(FTopRow + page / BytesPerLine);
        MoveCaret(FCaret + page, FDigit, shift);
        return;
    case Qt::Key_Home: MoveCaret(ctrl ? 0 : FCaret - FCaret % BytesPerLine, 0, shift); return;
    case Qt::Key_End:
        // On a short last line End stops after the last byte: with 16 a line and 20 bytes, from 17
        // it goes to 20.
        MoveCaret(ctrl ? FData.size() : std::min<qsizetype>(FCaret - FCaret % BytesPerLine + BytesPerLine - 1, FData.size()), 0, shift);
        return;
    case Qt::Key_Insert: FInsertMode = !FInsertMode; return;
    case Qt::Key_Delete:
        if (FReadOnly)
            return;
        if (SelLength() > 0)
            DeleteSelection();
        else if (FCaret < FData.size()) {
            Replace(FCaret, 1, QByteArray());
            MoveCaret(FCaret, 0, false);
        }
        return;
    case Qt::Key_Backspace:
        if (FReadOnly)
            return;
        if (SelLength() > 0)
            DeleteSelection();
        else if (FCaret > 0) {
            Replace(FCaret - 1, 1, QByteArray());
            MoveCaret(FCaret - 1, 0, false);
        }
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        FArea = FArea == THexArea::Digits ? THexArea::Text : THexArea::Digits;
        FDigit = 0;
        viewport()->update();
        return;
    default: break;
    }
    if (!ctrl && !FReadOnly) {
        if (FArea == THexArea::Digits) {
            const int nibble = NibbleOf(event->key());
            if (nibble >= 0 && !event->text().isEmpty()) {
                TypeDigit(nibble);
                return;
            }
        } else if (!event->text().isEmpty() && event->text()[0].unicode() >= 0x20
                   && event->text()[0].unicode() < 0x100) {
            // One Latin-1 byte, E9 for é, whereas pasted text goes in as UTF-8.
            TypeChar(char(event->text()[0].unicode()));
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool TZelHexEditor::focusNextPrevChild(bool)
{
    return false;   // Tab changes the area instead
}

// Digits come in groups of three columns: column 14 is 4 past the start, so byte 1, second digit;
// the blank after a byte counts as its first digit. Right of the text the last byte of the line is
// taken, and the address gives false. The index can be negative above the first line, which
// MoveCaret corrects.
bool TZelHexEditor::HitTest(const QPoint& pos, qsizetype& index, int& digit, THexArea& area) const
{
    const int cw = CharWidth();
    const int col = pos.x() / cw;
    const int row = FTopRow + pos.y() / LineHeight();
    int byte = 0;
    if (col >= kDigitsColumn && col < kDigitsColumn + kDigitsChars + 1) {
        area = THexArea::Digits;
        byte = (col - kDigitsColumn) / 3;
        digit = (col - kDigitsColumn) % 3 == 1 ? 1 : 0;
    } else if (col >= kTextColumn) {
        area = THexArea::Text;
        byte = std::min(col - kTextColumn, BytesPerLine - 1);
        digit = 0;
    } else {
        return false;
    }
    index = std::min<qsizetype>(qsizetype(row) * BytesPerLine + byte, FData.size());
    return true;
}

void TZelHexEditor::mousePressEvent(QMouseEvent* event)
{
    qsizetype index = 0;
    int digit = 0;
    THexArea area = FArea;
    if (event->button() == Qt::LeftButton && HitTest(event->position().toPoint(), index, digit, area)) {
        FArea = area;
        MoveCaret(index, digit, event->modifiers() & Qt::ShiftModifier);
    }
}

void TZelHexEditor::mouseMoveEvent(QMouseEvent* event)
{
    qsizetype index = 0;
    int digit = 0;
    THexArea area = FArea;
    // A drag keeps the area it began in and selects whole bytes.
    if ((event->buttons() & Qt::LeftButton) && HitTest(event->position().toPoint(), index, digit, area))
        MoveCaret(index, 0, true);
}

void TZelHexEditor::wheelEvent(QWheelEvent* event)
{
    event->ignore();   // the window's scroll bar takes the wheel
}

void TZelHexEditor::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    SetTopRow(FTopRow);
}

void TZelHexEditor::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TZelHexEditor::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// --------------------------------------------------------------- painting

void TZelHexEditor::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.setFont(font());
    const int cw = CharWidth();
    const int lh = LineHeight();
    const int ascent = fontMetrics().ascent();
    const QRect r = viewport()->rect();
    const bool focused = hasFocus();
    p.fillRect(r, Q(FColors.BkGnd));
    p.fillRect(QRect(0, 0, (kAddressChars + 1) * cw, r.height()), Q(FColors.AddressBkGnd));
    p.fillRect(QRect(kDigitsColumn * cw - cw / 2, 0, (kDigitsChars + 1) * cw, r.height()), Q(FColors.DigitBkGnd));
    p.fillRect(QRect(kTextColumn * cw - cw / 2, 0, (BytesPerLine + 1) * cw, r.height()), Q(FColors.TextBkgnd));

    const qsizetype selStart = SelStart();
    const qsizetype selEnd = selStart + SelLength();
    const QColor selBk = Q(focused ? FColors.SelBkGndFocused : FColors.InactiveCaretSelBkGnd);
    const QColor selText = Q(focused ? FColors.SelTextFocused : FColors.InactiveCaretSelText);
    const int rows = r.height() / lh + 1;
    for (int i = 0; i < rows; ++i) {
        const qsizetype row = qsizetype(FTopRow) + i;
        const qsizetype first = row * BytesPerLine;
        // A line that starts exactly at the size is still drawn, since the caret can stand there.
        if (first > FData.size() || row >= RowCount())
            break;
        const int y = i * lh;
        p.setPen(Q(FColors.AddressText));
        p.drawText(0, y + ascent, QString::number(first, 16).toUpper().rightJustified(kAddressChars, u'0'));
        for (int b = 0; b < BytesPerLine && first + b < FData.size(); ++b) {
            const qsizetype index = first + b;
            const auto byte = static_cast<unsigned char>(FData[index]);
            const bool selected = index >= selStart && index < selEnd;
            const int dx = (kDigitsColumn + b * 3) * cw;
            const int tx = (kTextColumn + b) * cw;
            if (selected) {
                p.fillRect(QRect(dx, y, 2 * cw, lh), selBk);
                p.fillRect(QRect(tx, y, cw, lh), selBk);
            }
            // Odd counts from one: the first byte of a line has b = 0 and takes DigitTextOdd.
            p.setPen(selected ? selText : Q(b % 2 == 0 ? FColors.DigitTextOdd : FColors.DigitTextEven));
            const char digits[2] = {HexDigit(byte >> 4), HexDigit(byte)};
            p.drawText(dx, y + ascent, QString::fromLatin1(digits, 2));
            p.setPen(selected ? selText : Q(FColors.TextText));
            // Only printable ASCII is shown as itself, so a byte typed as é appears as a dot.
            const QChar shown = byte >= 0x20 && byte < 0x7F ? QChar(byte) : QChar(u'.');
            p.drawText(tx, y + ascent, QString(shown));
        }
        if (FCaret >= first && FCaret < first + BytesPerLine) {
            const int b = int(FCaret - first);
            // The caret is a bar in the active area; ox marks the same byte in the other one with
            // a line below it, one character wide in the text and two in the digits.
            const int cx = FArea == THexArea::Digits ? (kDigitsColumn + b * 3 + FDigit) * cw : (kTextColumn + b) * cw;
            const int ox = FArea == THexArea::Digits ? (kTextColumn + b) * cw : (kDigitsColumn + b * 3) * cw;
            p.fillRect(QRect(cx, y, std::max(2, cw / 6), lh), Q(focused ? FColors.TextText : FColors.InactiveCaretText));
            p.setPen(Q(FColors.Separators));
            p.drawLine(ox, y + lh - 1, ox + (FArea == THexArea::Digits ? cw : 2 * cw), y + lh - 1);
        }
    }
    p.setPen(Q(FColors.Separators));
    p.drawLine(kDigitsColumn * cw - cw, 0, kDigitsColumn * cw - cw, r.height());
    p.drawLine(kTextColumn * cw - cw, 0, kTextColumn * cw - cw, r.height());
}
