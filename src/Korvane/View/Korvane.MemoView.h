#pragma once
// The text value editor: a modal window that reads or edits a long text
// value (a cell through EditText, any text read-only through ViewText), with
// underlined links, loading from and saving to a file, clearing, word wrap
// and a status bar (modified mark, caret, field name, length in
// characters, the lock keys that are on). The text goes in as plain text and is read back raw; the
// control's line breaks are LF and a changed value gets its source's kind
// back. Main thread; the class operations create, show modally and free it.

#include "Korvane.CellEditorForm.h"

class QLabel;
class QPlainTextEdit;
class QTimer;
class TField;
class TZelButton;
class TZelStatusBar;
class TZelToggleSwitch;

class TfrmMemoView : public TCellEditorForm
{
    Q_OBJECT

public:
    explicit TfrmMemoView(QWidget* parent = nullptr);

    static void ViewText(const QString& caption, const QString& text);
    // ReadOnly: a read-only view opened it; the text is shown, never written.
    static void EditText(TField* field, bool ReadOnly = false);

    bool WordWrap() const;
    void SetWordWrap(bool value);
    // The control's text as the value reads it: block breaks as LF, every
    // other character (no-break spaces, line separators) kept.
    QString Text() const;
    // Puts a text in and makes it the source the modified mark compares with.
    void SetSourceText(const QString& text);
    // Compares the whole text only when the lengths agree.
    bool Modified() const;
    // Grapheme clusters of the whole text, counted per block and kept in the
    // block's user state until the block changes.
    qsizetype DocumentCharacterCount() const;
    bool Wrappable() const { return FWrappable; }
    QPlainTextEdit* Memo() const { return FDataMemo; }
    // The text's own kind of line break, restored on writing.
    const QString& LineBreak() const { return FLineBreak; }

    // A text shorter than 200 characters, or one with no run of more than
    // 200 characters without a blank, tab or line break.
    static bool IsWrappable(QStringView text);
    // Grapheme clusters, as the caret steps through text.
    static qsizetype CharacterCount(const QString& text);
    // Whether every character of text is a grapheme of its own (a CR LF
    // pair aside).
    static bool IsSimpleText(QStringView text);
    // The lock keys that are on, as the keyboard-state panel shows them:
    // "CAPS", "NUM" and "SCRL", blank-separated. Read from the keyboard LEDs
    // the kernel lists under ledsFolder (an LED named "<device>::capslock"
    // and so on, on when its brightness is above 0); a lock is on when any
    // keyboard shows it on. The platform layer tells nothing of the locks.
    static QString KeyboardLocksText(const QString& ledsFolder = QStringLiteral("/sys/class/leds"));

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Layout() override;
    void UpdateStatus();
    void UpdateKeys();
    void UpdateCaret() override;
    // Underlines the links of the blocks on screen.
    void UpdateLinks();
    void ApplyWordWrap();
    void LoadFile(const QString& fileName);
    void LoadClicked();
    void SaveClicked();

    QWidget* FMemoPanel = nullptr;
    QPlainTextEdit* FDataMemo = nullptr;
    TZelButton* FLoadButton = nullptr;
    TZelButton* FSaveButton = nullptr;
    TZelButton* FClearButton = nullptr;
    TZelButton* FOKButton = nullptr;
    TZelButton* FCancelButton = nullptr;
    TZelToggleSwitch* FWordWrapCheckBox = nullptr;
    QLabel* FStatusPanelKeys = nullptr;
    QTimer* FKeysTimer = nullptr;
    TField* FField = nullptr;
    QString FSource;
    QString FLineBreak;
    bool FReadOnly = false;
    bool FWrappable = true;
    // A run without blanks in a text this large would take the layout
    // minutes to break anywhere; such a text stays on its lines.
    bool FTooLongToWrap = false;
    bool FInitialized = false;
};
