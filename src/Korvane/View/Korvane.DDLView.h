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
    // The editor's font (the settings' EditorFont).
    Q_PROPERTY(TFont* EditorFont READ EditorFont WRITE SetEditorFont)

public:
    explicit TKorvaneDDLView(QWidget* parent = nullptr);
    ~TKorvaneDDLView() override;

    QString Text() const;
    void SetText(const QString& Value);
    TZelSynMemo* SynMemo() const { return FSynMemo; }
    bool ShowFormatted() const;
    void SetShowFormatted(bool Value);
    TFont* EditorFont() const { return FEditorFont; }
    void SetEditorFont(TFont* Value);
    TZelToggleSwitch* FormatSwitch() const { return FFormatSQL; }

    Q_INVOKABLE void HighlightersChange(QObject* Sender);
    QWidget* GetFocusControl() const override { return FSynMemo; }

    // Fired after the switch was clicked, its state already stored.
    TNotifyEvent OnFormatSQLChange;

private:
    void LayoutControls();
    void UxGuideChanged(QObject* Sender, const QString& PropertyName);
    void FormatSQLClicked();

    TKorvaneSQLEditorPanel* FSynMemoPanel;
    TZelSynMemo* FSynMemo;
    QWidget* FBottomPanel;
    TZelToggleSwitch* FFormatSQL;
    TFont* FEditorFont;
};

// The stored state of the "Format SQL" switch: the key FormatSQL read as a
// Boolean (false when missing or not one), written as "-1" or "0".
bool StoredFormatSQL();
void StoreFormatSQL(bool Value);
