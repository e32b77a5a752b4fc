#pragma once
// The one-value input prompt: a caption, a prompt and a text that starts at
// DefaultValue, on a single line or, with Multiline, in a code editor with
// or without its line-number gutter. OK is enabled only while the text
// differs from the incoming Value, unless AcceptSameValue; on OK Value is
// the edited text, otherwise it stays as it was. Main thread.

#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QString>

class QLabel;
class QLineEdit;
class TZelButton;
class TZelSynMemo;

class TfrmInputQuery : public TViewForm
{
    Q_OBJECT

public:
    TfrmInputQuery(const QString& Caption, const QString& Prompt, const QString& Value, const QString& DefaultValue,
                   bool AcceptSameValue, bool ShowGutter, bool Multiline, QWidget* parent = nullptr);

    QString Text() const;
    void SetText(const QString& Value);
    TZelButton* OKButton() const { return FOK; }
    // The single-line editor, or nullptr when multi-line.
    QLineEdit* Edit() const { return FEdit; }
    // The multi-line editor, or nullptr on a single line.
    TZelSynMemo* Memo() const { return FMemo; }

private:
    void EnableOK();

    QString FIncoming;
    bool FAcceptSameValue;
    QLabel* FPrompt;
    QLineEdit* FEdit = nullptr;
    TZelSynMemo* FMemo = nullptr;
    TZelButton* FOK;
    TZelButton* FCancel;
};

bool InputQuery(const QString& Caption, const QString& Prompt, QString& Value, const QString& DefaultValue,
                bool AcceptSameValue, bool ShowGutter, bool Multiline);
// InputQuery with Value and DefaultValue both Default, an unchanged text
// not accepted; the edited text, or Default when cancelled.
QString InputBox(const QString& Caption, const QString& Prompt, const QString& Default, bool ShowGutter,
                 bool Multiline);
