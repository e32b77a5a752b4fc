#pragma once
// The JSON cell editor: JSON text in a text column (or as UTF-8 in a BLOB),
// or the engine's JSONB in a BLOB shown indented, in a highlighted memo
// with line numbers. The status bar tells whether the text is valid JSON as
// the loaded library judges it; OK and Format refuse text that is not; OK
// writes text with the value's own line breaks, or JSONB, a blank text as
// NULL. Every test and conversion is a statement on the field's connection.
// Main thread; EditJson creates, shows modally and frees the window.

#include "Korvane.CellEditorForm.h"

class QLabel;
class TDLSQLiteDatabase;
class TField;
class TSynJSONSyn;
class TZelButton;
class TZelSynMemo;

enum TJsonFieldStorage { jfText, jfBinary };

class TfrmJsonView : public TCellEditorForm
{
    Q_OBJECT

public:
    explicit TfrmJsonView(QWidget* parent = nullptr);

    // Whether the field's value is JSON to the editor (NULL is, in a text
    // or BLOB column), and how it is stored.
    static bool DetectStorage(TField* Field, TDLSQLiteDatabase* Database, TJsonFieldStorage& Storage);
    // Any text column may be opened; a BLOB only when DetectStorage says so.
    static bool CanEdit(TField* Field, TDLSQLiteDatabase* Database, TJsonFieldStorage& Storage);
    // ReadOnly: a read-only view opened it; the value is shown, never written.
    static void EditJson(TField* Field, TDLSQLiteDatabase* Database, TJsonFieldStorage Storage, bool ReadOnly = false);

    TZelSynMemo* Memo() const { return FSynMemo; }
    // The memo's text, lines joined by CR LF.
    QString Text() const;
    bool ReadOnly() const { return FReadOnly; }

protected:
    void showEvent(QShowEvent* event) override;
    // Escape in the memo closes as Cancel (the editor would keep the key).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Layout() override;
    void UpdateStatus();
    void UpdateCaret() override;
    void SetMemoText(const QString& text, bool modified);
    void LoadFile(const QString& fileName);
    void FormatClicked();
    void OKClicked();
    void LoadClicked();
    void SaveClicked();
    void WarnNotJson();

    QWidget* FMemoPanel = nullptr;
    TZelButton* FFormatButton = nullptr;
    TZelButton* FLoadButton = nullptr;
    TZelButton* FSaveButton = nullptr;
    TZelButton* FClearButton = nullptr;
    TZelButton* FOKButton = nullptr;
    TZelButton* FCancelButton = nullptr;
    TZelSynMemo* FSynMemo = nullptr;
    TSynJSONSyn* FHighlighter = nullptr;
    QLabel* FStatusPanelStorage = nullptr;
    QLabel* FStatusPanelValid = nullptr;
    bool FReadOnly = false;
    bool FInitialized = false;
    TField* FField = nullptr;
    TDLSQLiteDatabase* FDatabase = nullptr;
    TJsonFieldStorage FStorage = jfText;
    QString FSource;
    QString FLineBreak;
};
