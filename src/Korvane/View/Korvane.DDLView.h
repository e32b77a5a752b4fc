#pragma once
// The DDL tab's view: a read-only SQL editor (line numbers, the SQLite
// highlighter) above a "Format SQL" switch whose state is kept in the
// settings under FormatSQL ("-1" on, "0" off). Main thread; owned by the
// tab's container.

#include "Zel.SynMemo.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.ViewPanel.Vcl.h"

class TKorvaneSQLEditorPanel;
class TZelToggleSwitch;

class TKorvaneDDLView : public TViewPanel
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(TZelSynMemo* SynMemo READ SynMemo)
    Q_PROPERTY(bool ShowFormatted READ ShowFormatted WRITE SetShowFormatted)
    // The settings' WordWrap; a text of more than kDDLWrapLineLimit lines is
    // shown unwrapped whatever it says.
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
    // The editor's font (the settings' EditorFont).
    Q_PROPERTY(TFont* EditorFont READ EditorFont WRITE SetEditorFont)

public:
    explicit TKorvaneDDLView(QWidget* parent = nullptr);
    ~TKorvaneDDLView() override;

    QString Text() const;
    void SetText(const QString& Value);
    TZelSynMemo* SynMemo() const { return FSynMemo; }
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value);
    bool ShowFormatted() const;
    void SetShowFormatted(bool Value);
    TFont* EditorFont() const { return FEditorFont; }
    void SetEditorFont(TFont* Value);
    TZelToggleSwitch* FormatSwitch() const { return FFormatSQL; }

    Q_INVOKABLE void HighlightersChange(QObject* Sender);
    QWidget* GetFocusControl() const override { return FSynMemo; }

    // Fired after the switch was clicked, its state already stored.
    TNotifyEvent OnFormatSQLChange;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void LayoutControls();
    void UxGuideChanged(QObject* Sender, const QString& PropertyName);
    void FormatSQLClicked();

    TKorvaneSQLEditorPanel* FSynMemoPanel;
    TZelSynMemo* FSynMemo;
    QWidget* FBottomPanel;
    TZelToggleSwitch* FFormatSQL;
    TFont* FEditorFont;
    // A hidden tab keeps its text and hands it to the editor when it is
    // shown: the DDL of a whole schema of thousands of tables is megabytes,
    // which the editor lays out line by line, for every open and refresh.
    QString FHiddenText;
    bool FTextWhileHidden = false;
    bool FWordWrap = false;
};

// Wrapping lines makes the editor lay out every line of its text at once
// and again in idle time (seconds for the DDL of thousands of tables), so a
// longer text is shown unwrapped.
inline constexpr int kDDLWrapLineLimit = 5000;

// The stored state of the "Format SQL" switch: the key FormatSQL read as a
// Boolean (false when missing or not one), written as "-1" or "0".
bool StoredFormatSQL();
void StoreFormatSQL(bool Value);
