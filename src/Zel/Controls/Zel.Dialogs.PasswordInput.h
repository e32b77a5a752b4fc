#pragma once
// The key prompt: a masked entry, optionally a second one that must match
// before OK is enabled, and a "Show characters" switch that unmasks both.
// TKeyInputForm is the part it shares with the alias and key dialog: the
// prompt rows, the button row and the rules of the two key fields. Built in
// code from the layout metrics; main thread, modal.

#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QString>

class QWidget;
class TZelButton;
class TZelEdit;
class TZelLabel;
class TZelToggleSwitch;

class TKeyInputForm : public TViewForm
{
    Q_OBJECT

public:
    explicit TKeyInputForm(QWidget* parent = nullptr);

    // With confirmation OK is enabled exactly while both key fields hold the
    // same text (letter case counts); without it always.
    Q_INVOKABLE void EnableControls();
    // Both key fields show their characters while the switch is on.
    Q_INVOKABLE void cbShowCharsClick();

    TZelEdit* KeyField() const { return FKeyField; }
    TZelEdit* ConfirmField() const { return FConfirmField; }
    TZelToggleSwitch* ShowCharsSwitch() const { return FShowChars; }
    TZelButton* OkButton() const { return FOK; }
    TZelButton* CancelButton() const { return FCancel; }

protected:
    // The form: 60 x 8 base units, the main font, centred on its owner.
    void SetUpForm();
    // The width of the prompt column: the widest prompt with a blank appended.
    int PromptColumnWidth(const QStringList& Prompts) const;
    // A row of the form: the prompt at the left in a column of LabelWidth,
    // the input filling the rest. Names the panel and the label.
    QWidget* AddRow(const QString& PanelName, const QString& LabelName, TZelLabel*& Label,
                    const QString& Prompt, int LabelWidth, QWidget* Input);
    // A masked key field that re-checks OK on every change.
    TZelEdit* MakeKeyField(const QString& Name);
    // The key row (panel and field named as given), the confirmation row
    // (shown with FConfirm) and the button row.
    void AddKeyRows(const QString& PanelName, const QString& FieldName, const QString& Prompt,
                    const QString& ConfirmPrompt, int LabelWidth);
    // The switch, OK and Cancel.
    void AddButtonRow();
    // Sizes the form to its rows, never narrower than 60 base units.
    void FitToContent();

    bool FConfirm = false;
    TZelEdit* FKeyField = nullptr;
    TZelEdit* FConfirmField = nullptr;
    TZelToggleSwitch* FShowChars = nullptr;
    TZelButton* FOK = nullptr;
    TZelButton* FCancel = nullptr;
};

class TfrmPasswordInput : public TKeyInputForm
{
    Q_OBJECT

public:
    explicit TfrmPasswordInput(QWidget* parent = nullptr);

    void CreateControls(const QString& Prompt, const QString& ConfirmPrompt, bool Confirm);
};

// True when OK was pressed; Password then holds the typed text. The field
// starts empty whatever Password holds; on Cancel Password is left alone.
bool PasswordInput(const QString& Caption, const QString& Prompt, const QString& ConfirmPrompt,
                   QString& Password, bool Confirm);
