#pragma once
// The memo of every code and text editor: the themed memo plus its text as
// one value, the smart-tabs switch and the program's editing options, put in
// force when the memo gets a parent. A right click first focuses the memo,
// so the context menu and the edit commands act on it. Main thread.

#include "Zel.SynMemo.DX.h"
#include "Zel.System.Classes.h"

class TFont;

#include <QtCore/QFlags>

#include <functional>

// The editing options. Those Scintilla has a setting for are put in force;
// the others (drag-and-drop editing, dropped files, grouped undo, kept caret
// column, scroll hint, smart tabs, End to the last non-blank, scrolling past
// the line end, trimming trailing blanks, right click moving the caret) are
// remembered only, because Scintilla either always or never behaves so.
enum TSynEditorOption : unsigned {
    eoAltSetsColumnMode = 1u << 0, eoAutoIndent = 1u << 1, eoAutoSizeMaxScrollWidth = 1u << 2,
    eoDragDropEditing = 1u << 3, eoDropFiles = 1u << 4, eoEnhanceHomeKey = 1u << 5, eoEnhanceEndKey = 1u << 6,
    eoGroupUndo = 1u << 7, eoHideShowScrollbars = 1u << 8, eoKeepCaretX = 1u << 9, eoShowScrollHint = 1u << 10,
    eoSmartTabDelete = 1u << 11, eoSmartTabs = 1u << 12, eoTabIndent = 1u << 13, eoTabsToSpaces = 1u << 14,
    eoScrollPastEol = 1u << 15, eoScrollPastEof = 1u << 16, eoTrimTrailingSpaces = 1u << 17,
    eoShowSpecialChars = 1u << 18, eoRightMouseMovesCursor = 1u << 19,
};
Q_DECLARE_FLAGS(TSynEditorOptions, TSynEditorOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TSynEditorOptions)

// The editor pack's defaults, in force until the memo gets a parent.
constexpr TSynEditorOptions kDefaultSynEditorOptions = TSynEditorOptions::fromInt(
    eoAutoIndent | eoDragDropEditing | eoEnhanceEndKey | eoScrollPastEol | eoShowScrollHint | eoSmartTabs
    | eoTabsToSpaces | eoSmartTabDelete | eoGroupUndo);
// What every memo works with once it has a parent.
constexpr TSynEditorOptions kZelSynMemoOptions = TSynEditorOptions::fromInt(
    eoAltSetsColumnMode | eoAutoIndent | eoAutoSizeMaxScrollWidth | eoDragDropEditing | eoDropFiles
    | eoEnhanceHomeKey | eoEnhanceEndKey | eoGroupUndo | eoHideShowScrollbars | eoKeepCaretX | eoShowScrollHint
    | eoSmartTabDelete | eoSmartTabs | eoTabIndent | eoTabsToSpaces);

class TZelSynMemo;
// The corner radius of the line-number gutter (its left corners), in pixels
// at 100 %; none until the skins install it.
extern std::function<int(const TZelSynMemo*)> SynMemoGutterRadiusHook;

class TZelSynMemo : public TSynMemoDX
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool SmartTabs READ SmartTabs WRITE SetSmartTabs)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(int TabWidth READ TabWidth WRITE SetTabWidth)
    Q_PROPERTY(TFont* Font READ Font WRITE SetFont)

public:
    explicit TZelSynMemo(QWidget* parent = nullptr);
    // Shows QScintilla's own first document again before its destructor
    // releases it (see LoadText).
    ~TZelSynMemo() override;

    // All lines joined with CR LF, whatever the buffer holds; while a text
    // given to LoadText is being built, that text.
    QString Text() const;
    // Replaces all lines; any line break is taken. The undo history is
    // empty afterwards; a read-only memo does not collect it meanwhile.
    // A text still being built for LoadText is dropped.
    void SetText(const QString& Value);
    // Replaces all lines as SetText does, with the editor's document built
    // on a worker thread: the memo goes on showing what it shows until the
    // built document is swapped in from the event loop (a few milliseconds
    // on the main thread, where SetText of megabytes takes tens). The swap
    // carries the shown document's settings (code page, line ends, read-only,
    // undo collection, tabs and indents, character classes) and leaves the
    // memo as SetText would: first line at the top, caret at the start,
    // nothing to undo, one textChanged. Text() answers Value meanwhile; a
    // later SetText or LoadText wins. Meant for read-only memos (an edit made
    // meanwhile goes with the document it was made in) whose lexer styles
    // through the container (none or a custom one); other memos take the
    // text at once through SetText.
    void LoadText(const QString& Value);
    // A text given to LoadText is not shown yet.
    bool Loading() const { return FLoading; }
    bool SmartTabs() const { return FOptions.testFlag(eoSmartTabs); }
    void SetSmartTabs(bool Value);
    // Lines wrap at word boundaries when on. A memo that is not shown wraps
    // once it is: the engine lays out every line of the text to wrap it, and
    // it does so again at the width the memo is shown at.
    bool WordWrap() const { return FWrapPending || wrapMode() != WrapNone; }
    void SetWordWrap(bool Value);
    int TabWidth() const { return tabWidth(); }
    void SetTabWidth(int Value) { setTabWidth(Value); }

    TSynEditorOptions Options() const { return FOptions; }
    void SetOptions(TSynEditorOptions Value);
    bool WantTabs() const { return FWantTabs; }

    // The font of the text, the highlighter's and the gutter's; setting it
    // copies the given font.
    TFont* Font() const { return FFont; }
    void SetFont(TFont* Value);

    TNotifyEvent OnResize;
    // Every change of the text.
    TNotifyEvent OnChange;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void LoadFinished(quint64 Generation, void* Document);
    void ShowDocument(void* Document);

    TSynEditorOptions FOptions;
    bool FWantTabs = false;
    bool FWrapPending = false;
    TFont* FFont;
    // The text LoadText is building, and the count of texts given since,
    // which tells a finished build whether a newer text superseded it.
    QString FLoadingText;
    bool FLoading = false;
    quint64 FLoadGeneration = 0;
    // QScintilla's record of the document it made at construction (what
    // document() hands out): once a built document is shown instead, that
    // one is kept alive, emptied, with a reference of the memo's own.
    void* FFirstDocument = nullptr;
};
