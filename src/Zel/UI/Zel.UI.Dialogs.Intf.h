#pragma once
// The program's dialogs as seen from code without widgets: the message
// dialog's types, buttons and results, the entry points MessageDlg and
// MessageDlgDefault, and the option dialog service. The widget side
// (Zel.MessageDlg, Zel.UI.Dialogs.Vcl) installs the implementations at
// start; a test may replace the message dialog's with its own. Main thread.

#include "Zel.System.Interfaces.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

enum TMsgDlgBtn {
    mbYes = 0, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose
};
constexpr int MsgDlgBtnCount = 12;

// A set of buttons, one bit per TMsgDlgBtn.
class TMsgDlgButtons
{
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons)
    {
        for (TMsgDlgBtn b : buttons)
            FBits |= quint16(1u << b);
    }
    constexpr bool Contains(TMsgDlgBtn b) const { return FBits & (1u << b); }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr int Count() const
    {
        int n = 0;
        for (int b = 0; b < MsgDlgBtnCount; ++b)
            n += Contains(TMsgDlgBtn(b)) ? 1 : 0;
        return n;
    }
    constexpr quint16 Bits() const { return FBits; }

private:
    quint16 FBits = 0;
};

// Modal results.
enum TModalResult : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7, mrClose = 8,
    mrAll = 12, mrNoToAll = 13, mrYesToAll = 14
};

// The dialog centred on the screen; the modal result of the button pressed
// (mrCancel when closed by the close box).
int MessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpContext = 0);
int MessageDlgDefault(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpContext,
                      TMsgDlgBtn DefaultButton);

// What MessageDlg and MessageDlgDefault run: DefaultButton empty picks the
// default by the dialog's own rule. Without an installed procedure they
// answer mrCancel.
using TMessageDlgProc = std::function<int(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                                          int HelpContext, std::optional<TMsgDlgBtn> DefaultButton)>;
// Installs the procedure and answers the one it replaces.
TMessageDlgProc SetMessageDlgProc(TMessageDlgProc Proc);

class IOptionDialog : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{8FC01EC9-D644-45AF-8DAD-968E0E7DF81E}")
    // The index of the button pressed; CancelAction when the dialog was cancelled.
    virtual int GetOption(const QString& Caption, const QString& Prompt, const QStringList& Options,
                          int DefaultAction, int CancelAction) = 0;
};

// The registered service; raises when no factory serves it.
std::shared_ptr<IOptionDialog> OptionDialog();

// The modal text prompt (Zel.Dialogs.GenericTextInput): a drop-down list of
// Values when it has entries (only those can be chosen), else an edit box
// holding Value. True on OK, Value then the choice or the text; Value is
// left alone otherwise. Without an installed procedure it answers false.
bool GenericTextInput(const QString& Caption, const QString& Prompt, const QStringList& Values, QString& Value);
using TGenericTextInputProc =
    std::function<bool(const QString& Caption, const QString& Prompt, const QStringList& Values, QString& Value)>;
// Installs the procedure and answers the one it replaces.
TGenericTextInputProc SetGenericTextInputProc(TGenericTextInputProc Proc);
