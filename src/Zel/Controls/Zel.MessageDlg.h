#pragma once
// The program's message dialog: a view form built in code in the main
// font, with the type's icon (the style's message-box icons) left of the
// message, which wraps within half the screen width less the icon part, and
// a centred row of equal-width buttons, never narrower than 120 horizontal
// dialog units. Ctrl+C copies the dialog as text. Installs itself as the
// procedure behind MessageDlg and MessageDlgDefault (Zel.UI.Dialogs.Intf).
// The measured caption widths of the buttons are kept for the whole run:
// the first dialog decides them. Main thread.

#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <functional>
#include <optional>

class TZelLabel;

class TMessageForm : public TViewForm
{
    Q_OBJECT
    Q_PROPERTY(TZelLabel* Message READ Message)

public:
    explicit TMessageForm(QWidget* parent = nullptr);
    TZelLabel* Message() const { return FMessage; }
    int HelpContext = 0;
    QString HelpFile;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend TMessageForm* BuildMessageDialog(const QString&, TMsgDlgType, TMsgDlgButtons, std::optional<TMsgDlgBtn>);
    TZelLabel* FMessage = nullptr;
};

// Without DefaultButton: OK when in the set, else Yes, else Retry (so none
// when Retry is missing too). The cancel button is Cancel, else No, else OK.
TMessageForm* BuildMessageDialog(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                                 std::optional<TMsgDlgBtn> DefaultButton = std::nullopt);
// Places the form (left when X >= 0, top when Y >= 0; centred on the screen
// when both are negative), shows it modally and frees it in every case.
int ShowMessageDialog(TMessageForm* Form, int HelpContext, int X, int Y, const QString& HelpFile);
int MessageDlgAt(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpContext, int X, int Y,
                 const QString& HelpFile = QString(), std::optional<TMsgDlgBtn> DefaultButton = std::nullopt);
// Dividers of 27 hyphens and CR LF around the caption, the message and the
// button captions (each followed by three blanks, "&" removed).
QString MessageDialogClipboardText(const TMessageForm* Form);

// The caption, control name and modal result of a button.
QString MsgDlgButtonCaption(TMsgDlgBtn Button);
QString MsgDlgButtonName(TMsgDlgBtn Button);
int MsgDlgButtonResult(TMsgDlgBtn Button);
QString MsgDlgTypeCaption(TMsgDlgType DlgType);
// The cached caption width of a button; 0 until a dialog with it was built.
int MeasuredButtonWidth(TMsgDlgBtn Button);

// What the Help button calls; without one it does nothing.
using THelpHandler = std::function<void(int HelpContext, const QString& HelpFile)>;
void SetHelpHandler(THelpHandler Handler);
