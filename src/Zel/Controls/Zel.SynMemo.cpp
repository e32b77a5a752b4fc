#include "Zel.SynMemo.h"

#include "Zel.Binding.Events.h"
#include "Zel.Controls.h"
#include "Zel.UI.Fonts.Vcl.h"

#include <Qsci/qscilexer.h>

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// The memo's own editing keys stay the memo's even where a window command shares them.
bool IsEditingKey(const QKeySequence& Key)
{
    for (QKeySequence::StandardKey k : {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
                                         QKeySequence::SelectAll, QKeySequence::Undo, QKeySequence::Redo,
                                         QKeySequence::Delete})
        if (QKeySequence::keyBindings(k).contains(Key))
            return true;
    return false;
}

// Scintilla claims every key its key map binds (Ctrl+L cuts the line, Ctrl+/ moves by word part,
// Ctrl with the keypad's plus and minus zoom), which would silence the window's commands on those keys.
bool WindowCommandTakes(const QWidget* Memo, const QKeyEvent* Event)
{
    if (!(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const QKeySequence key(Event->keyCombination());
    if (IsEditingKey(key))
        return false;
    const auto actions = Memo->window()->findChildren<QAction*>();
    return std::any_of(actions.begin(), actions.end(),
                       [&](const QAction* a) { return a->isEnabled() && a->shortcuts().contains(key); });
}

// Both walk the text once: a report of 10,000 tables is megabytes, and a
// regular-expression pass over it cost more than the editor's own copy.
QString WithCRLFBreaks(const QString& Text)
{
    const qsizetype pairs = Text.count(u"\r\n");
    const qsizetype lone = Text.count(u'\n') + Text.count(u'\r') - 2 * pairs;
    if (lone == 0)
        return Text;   // shared, not copied
    QString out;
    out.reserve(Text.size() + lone);
    const QChar* p = Text.constData();
    const QChar* const end = p + Text.size();
    for (; p != end; ++p) {
        if (*p == u'\r') {
            out += u"\r\n";
            if (p + 1 != end && p[1] == u'\n')
                ++p;
        } else if (*p == u'\n') {
            out += u"\r\n";
        } else {
            out += *p;
        }
    }
    return out;
}

QString WithLFBreaks(const QString& Text)
{
    if (!Text.contains(u'\r'))
        return Text;
    QString out(Text.size(), Qt::Uninitialized);
    QChar* to = out.data();
    const QChar* p = Text.constData();
    const QChar* const end = p + Text.size();
    for (; p != end; ++p) {
        if (*p == u'\r') {
            *to++ = u'\n';
            if (p + 1 != end && p[1] == u'\n')
                ++p;
        } else {
            *to++ = *p;
        }
    }
    out.truncate(to - out.constData());
    return out;
}

// The bytes the editor holds for Text: UTF-8 with every break a LF, the
// same bytes as the conversion above followed by the editor's own. A CR
// byte never occurs inside a multi-byte UTF-8 sequence, so the breaks are
// joined on the bytes, in place: one pass over the UTF-16 text instead of
// two, and no second copy of it.
QByteArray Utf8WithLFBreaks(const QString& Text)
{
    QByteArray bytes = Text.toUtf8();
    char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    char* to = static_cast<char*>(std::memchr(begin, '\r', size_t(bytes.size())));
    if (!to)
        return bytes;
    const char* from = to;
    while (from != end) {
        // from is at a CR: it becomes a LF, and a LF after it goes
        *to++ = '\n';
        if (++from != end && *from == '\n')
            ++from;
        const char* next = static_cast<const char*>(std::memchr(from, '\r', size_t(end - from)));
        if (!next)
            next = end;
        std::memmove(to, from, size_t(next - from));
        to += next - from;
        from = next;
    }
    bytes.truncate(to - begin);
    return bytes;
}

}   // namespace

TZelSynMemo::TZelSynMemo(QWidget* parent) : TSynMemoDX(parent), FFont(new TFont(this))
{
    setEolMode(EolUnix);
    SetOptions(parent ? kZelSynMemoOptions : kDefaultSynEditorOptions);
    FWantTabs = parent != nullptr;
    connect(this, &QsciScintilla::textChanged, this, [this] {
        if (OnChange)
            OnChange(this);
    });
}

QString TZelSynMemo::Text() const
{
    return WithCRLFBreaks(text());
}

void TZelSynMemo::SetWordWrap(bool Value)
{
    FWrapPending = Value && !isVisible();
    if (!FWrapPending)
        setWrapMode(Value ? WrapWord : WrapNone);
    else if (wrapMode() != WrapNone)
        FWrapPending = false;
    // Wrapping makes QScintilla keep a layout of every line of the document,
    // and every styling step walks that cache: on a text of 100,000 lines
    // styling the window took seconds. The lines of a page are cache enough.
    if (Value)
        SendScintilla(SCI_SETLAYOUTCACHE, long(SC_CACHE_PAGE));
}

void TZelSynMemo::showEvent(QShowEvent* e)
{
    if (FWrapPending) {
        FWrapPending = false;
        setWrapMode(WrapWord);
    }
    TSynMemoDX::showEvent(e);
}

void TZelSynMemo::SetText(const QString& Value)
{
    if (!isUtf8()) {
        setText(WithLFBreaks(Value));
        return;
    }
    // What QsciScintilla::setText does, from the bytes made in one pass.
    const QByteArray bytes = Utf8WithLFBreaks(Value);
    const bool readOnly = isReadOnly();
    if (readOnly)
        setReadOnly(false);
    // A read-only memo has nothing to undo: collecting would copy the old
    // text and the new one into the history only to empty it again (a
    // report of a large schema is megabytes). Its text stays unmodified.
    if (readOnly)
        SendScintilla(SCI_SETUNDOCOLLECTION, 0L);
    SendScintilla(SCI_SETTEXT, bytes.constData());
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    if (readOnly) {
        SendScintilla(SCI_SETUNDOCOLLECTION, 1L);
        setReadOnly(true);
    }
}

void TZelSynMemo::SetSmartTabs(bool Value)
{
    SetOptions(Value ? FOptions | eoSmartTabs : FOptions & ~TSynEditorOptions(eoSmartTabs));
}

void TZelSynMemo::SetOptions(TSynEditorOptions Value)
{
    FOptions = Value;
    setAutoIndent(Value.testFlag(eoAutoIndent));
    setIndentationsUseTabs(!Value.testFlag(eoTabsToSpaces));
    setTabIndents(Value.testFlag(eoTabIndent));
    setBackspaceUnindents(Value.testFlag(eoSmartTabDelete));
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, long(Value.testFlag(eoAutoSizeMaxScrollWidth)));
    // Tracking only ever widens: start from nothing, so the horizontal bar
    // follows the longest line shown instead of the editor's fixed 2000 pixels.
    if (Value.testFlag(eoAutoSizeMaxScrollWidth))
        SendScintilla(SCI_SETSCROLLWIDTH, 1L);
    SendScintilla(SCI_SETENDATLASTLINE, long(!Value.testFlag(eoScrollPastEof)));
    setWhitespaceVisibility(Value.testFlag(eoShowSpecialChars) ? WsVisible : WsInvisible);
    setEolVisibility(Value.testFlag(eoShowSpecialChars));
    // Home goes to the first non-blank of the line, or to the line's start
    SendScintilla(SCI_ASSIGNCMDKEY, long(SCK_HOME), long(Value.testFlag(eoEnhanceHomeKey) ? SCI_VCHOME : SCI_HOME));
    SendScintilla(SCI_SETRECTANGULARSELECTIONMODIFIER,
                  long(Value.testFlag(eoAltSetsColumnMode) ? SCMOD_ALT : SCMOD_SUPER));
    const Qt::ScrollBarPolicy bars =
        Value.testFlag(eoHideShowScrollbars) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn;
    setVerticalScrollBarPolicy(bars);
    setHorizontalScrollBarPolicy(bars);
}

std::function<int(const TZelSynMemo*)> SynMemoGutterRadiusHook;

void TZelSynMemo::paintEvent(QPaintEvent* e)
{
    TSynMemoDX::paintEvent(e);
    const int radius = SynMemoGutterRadiusHook ? SynMemoGutterRadiusHook(this) : 0;
    int gutter = 0;
    for (int m = 0; m < margins(); ++m)
        gutter += marginWidth(m);
    if (radius <= 0 || gutter <= 0)
        return;
    // The gutter's left corners rounded: what lies outside the rounded shape
    // (whose right side reaches past the gutter) takes the surroundings' colour.
    const QRect band(0, 0, gutter, viewport()->height());
    QPainterPath outside;
    outside.addRect(band);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(band.adjusted(0, 0, 2 * radius, 0)), radius, radius);
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QWidget* around = parentWidget() ? parentWidget() : this;
    painter.fillPath(outside.subtracted(shape), around->palette().color(QPalette::Window));
}

bool TZelSynMemo::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride && WindowCommandTakes(this, static_cast<QKeyEvent*>(e))) {
        e->ignore();   // the key goes on to the window's shortcut
        return true;
    }
    // the option set comes with a parent, never goes with it
    if (e->type() == QEvent::ParentChange && parentWidget()) {
        FWantTabs = true;
        SetOptions(kZelSynMemoOptions);
    }
    return TSynMemoDX::event(e);
}

void TZelSynMemo::mousePressEvent(QMouseEvent* e)
{
    if (e->buttons().testFlag(Qt::RightButton))
        SetFormActiveControl(this, Qt::MouseFocusReason);
    TSynMemoDX::mousePressEvent(e);
}

void TZelSynMemo::resizeEvent(QResizeEvent* e)
{
    TSynMemoDX::resizeEvent(e);
    if (OnResize)
        OnResize(this);
}

void TZelSynMemo::SetFont(TFont* Value)
{
    if (!Value)
        return;
    FFont->Assign(Value);
    const QFont font = FontToQFont(*FFont);
    setFont(font);
    if (QsciLexer* lexer = this->lexer())
        lexer->setFont(font);
    setMarginsFont(font);
}

ZEL_REGISTER_EVENTS(TZelSynMemo, ZEL_EVENT(TZelSynMemo, OnResize), ZEL_EVENT(TZelSynMemo, OnChange))
