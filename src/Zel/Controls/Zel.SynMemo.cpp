#include "Zel.SynMemo.h"

#include "Zel.Binding.Events.h"
#include "Zel.Controls.h"
#include "Zel.System.Async.h"
#include "Zel.System.CrashGuard.h"
#include "Zel.UI.Fonts.Vcl.h"

#include <Qsci/qscilexer.h>

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;

// The engine's document loader, as its ILoader declares it (the editor
// package installs no header of it): a document made apart from any view,
// filled on any one thread, then handed to a view on the main thread. Not in
// the unnamed namespace: the compiler would see that nothing in this unit
// implements it and make every call a pure-virtual one.
class IZelSynMemoDocumentLoader
{
public:
    virtual int Release() = 0;
    // 0 on success, else one of the engine's SC_STATUS_ codes.
    virtual int AddData(const char* Data, std::ptrdiff_t Length) = 0;
    // The document, holding the reference the loader held.
    virtual void* ConvertToDocument() = 0;

protected:
    ~IZelSynMemoDocumentLoader() = default;
};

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

// Owns a loader until its document is taken; a loader never taken (a newer
// text won, the memo went) is released wherever its last holder ends.
struct TDocumentLoad
{
    explicit TDocumentLoad(IZelSynMemoDocumentLoader* Loader) : Loader(Loader) {}
    ~TDocumentLoad()
    {
        if (Loader)
            Loader->Release();
    }
    TDocumentLoad(const TDocumentLoad&) = delete;
    TDocumentLoad& operator=(const TDocumentLoad&) = delete;
    void* TakeDocument() { return std::exchange(Loader, nullptr)->ConvertToDocument(); }

    IZelSynMemoDocumentLoader* Loader;
    bool Filled = false;
};

// The bytes of one character class, the NUL byte left out (a C string
// cannot carry it; it is a blank in every class set this unit sees).
QByteArray CharsOfClass(const QsciScintillaBase& Memo, unsigned Message)
{
    QByteArray chars(256, '\0');
    chars.truncate(Memo.SendScintilla(Message, 0UL, static_cast<void*>(chars.data())));
    chars.replace('\0', QByteArray());
    return chars;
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

TZelSynMemo::~TZelSynMemo()
{
    // QScintilla's destructor lets go of the document it recorded; that one
    // is shown again first, so it finds what it made (and the built one
    // shown meanwhile is released here).
    if (FFirstDocument) {
        SendScintilla(SCI_SETDOCPOINTER, 0UL, FFirstDocument);
        SendScintilla(SCI_RELEASEDOCUMENT, 0UL, FFirstDocument);
    }
}

QString TZelSynMemo::Text() const
{
    return WithCRLFBreaks(FLoading ? FLoadingText : text());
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
    if (FLoading) {
        ++FLoadGeneration;   // the build under way is dropped when it ends
        FLoading = false;
        FLoadingText.clear();
    }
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

void TZelSynMemo::LoadText(const QString& Value)
{
    // The loader takes UTF-8 bytes; a lexer of the engine's own keeps its
    // keywords and properties in the document it styles, which a built
    // document would not have.
    if (!isUtf8() || SendScintilla(SCI_GETLEXER) != SCLEX_CONTAINER) {
        SetText(Value);
        return;
    }
    const quint64 generation = ++FLoadGeneration;
    FLoading = true;
    FLoadingText = Value;
    // made here (a message to the view), filled on the worker
    auto load = std::make_shared<TDocumentLoad>(reinterpret_cast<IZelSynMemoDocumentLoader*>(
        SendScintilla(SCI_CREATELOADER, static_cast<unsigned long>(Value.size()), SendScintilla(SCI_GETDOCUMENTOPTIONS))));
    // A thread of its own: a pool thread may be holding a delayed call, and
    // the text would wait behind it.
    std::thread([self = QPointer(this), generation, load, text = Value] {
        SetThreadStackGuarantee64K();
        try {
            const QByteArray bytes = Utf8WithLFBreaks(text);
            load->Filled = load->Loader->AddData(bytes.constData(), bytes.size()) == 0;
        } catch (...) {
            load->Filled = false;   // out of memory: the main thread tries SetText
        }
        QueueOnMainThread([self, generation, load] {
            if (!self || generation != self->FLoadGeneration)
                return;   // superseded; the load's holder releases the document
            self->LoadFinished(generation, load->Filled ? load->TakeDocument() : nullptr);
        });
    }).detach();
}

void TZelSynMemo::LoadFinished(quint64 Generation, void* Document)
{
    Q_ASSERT(Generation == FLoadGeneration);
    const QString text = std::exchange(FLoadingText, {});
    FLoading = false;
    if (!Document) {
        SetText(text);
        return;
    }
    ShowDocument(Document);
}

void TZelSynMemo::ShowDocument(void* Document)
{
    // The settings a document keeps, read from the one shown; the built
    // document has the engine's defaults.
    const long codePage = SendScintilla(SCI_GETCODEPAGE);
    const long eolMode = SendScintilla(SCI_GETEOLMODE);
    const long lineEndTypes = SendScintilla(SCI_GETLINEENDTYPESALLOWED);
    const long characterIndex = SendScintilla(SCI_GETLINECHARACTERINDEX);
    const long tabWidth = SendScintilla(SCI_GETTABWIDTH);
    const long indent = SendScintilla(SCI_GETINDENT);
    const long useTabs = SendScintilla(SCI_GETUSETABS);
    const long tabIndents = SendScintilla(SCI_GETTABINDENTS);
    const long backspaceUnindents = SendScintilla(SCI_GETBACKSPACEUNINDENTS);
    const long undoCollection = SendScintilla(SCI_GETUNDOCOLLECTION);
    const bool readOnly = SendScintilla(SCI_GETREADONLY) != 0;
    const QByteArray wordChars = CharsOfClass(*this, SCI_GETWORDCHARS);
    const QByteArray blankChars = CharsOfClass(*this, SCI_GETWHITESPACECHARS);
    const QByteArray punctuationChars = CharsOfClass(*this, SCI_GETPUNCTUATIONCHARS);

    void* const shown = SendScintillaPtrResult(SCI_GETDOCPOINTER);
    if (!FFirstDocument) {
        // QScintilla hands this document out and releases it at the end:
        // it stays alive, emptied, with a reference of the memo's own.
        FFirstDocument = shown;
        if (length() > 0) {
            SendScintilla(SCI_SETREADONLY, 0L);
            SendScintilla(SCI_SETUNDOCOLLECTION, 0L);
            SendScintilla(SCI_CLEARALL);
            SendScintilla(SCI_EMPTYUNDOBUFFER);
        }
        SendScintilla(SCI_ADDREFDOCUMENT, 0UL, FFirstDocument);
    }
    // The view's reference is the one left; the document shown until now is
    // released by the view (the first one lives on through the memo's).
    SendScintilla(SCI_SETDOCPOINTER, 0UL, Document);
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, Document);

    SendScintilla(SCI_SETCODEPAGE, codePage);
    SendScintilla(SCI_SETEOLMODE, eolMode);
    SendScintilla(SCI_SETLINEENDTYPESALLOWED, lineEndTypes);
    if (characterIndex != SC_LINECHARACTERINDEX_NONE)
        SendScintilla(SCI_ALLOCATELINECHARACTERINDEX, characterIndex);
    SendScintilla(SCI_SETWORDCHARS, 0UL, wordChars.constData());
    SendScintilla(SCI_SETWHITESPACECHARS, 0UL, blankChars.constData());
    SendScintilla(SCI_SETPUNCTUATIONCHARS, 0UL, punctuationChars.constData());
    SendScintilla(SCI_SETTABWIDTH, tabWidth);
    SendScintilla(SCI_SETINDENT, indent);
    SendScintilla(SCI_SETUSETABS, useTabs);
    SendScintilla(SCI_SETTABINDENTS, tabIndents);
    SendScintilla(SCI_SETBACKSPACEUNINDENTS, backspaceUnindents);
    SendScintilla(SCI_SETUNDOCOLLECTION, undoCollection);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETREADONLY, long(readOnly));
    // as after the text replaced in place: the first line at the top, the
    // caret at the start (the view kept its top line across the swap)
    SendScintilla(SCI_SETFIRSTVISIBLELINE, 0L);
    SendScintilla(SCI_GOTOPOS, 0L);
    emit textChanged();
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
