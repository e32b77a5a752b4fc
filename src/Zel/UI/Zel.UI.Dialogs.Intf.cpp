/*
 * Forwards dialog requests to procedures installed at run time, so that callers need no widgets.
 * Each setter swaps the held procedure and returns the old one, which lets a caller put it back
 * later; the option dialog is fetched from the service registry instead.
 */
#include "Zel.UI.Dialogs.Intf.h"

#include "Zel.System.Services.h"

namespace {

TMessageDlgProc& Proc()
{
    static auto* proc = new TMessageDlgProc();   // lives for the whole run
    return *proc;
}

} // namespace

int MessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpContext)
{
    // Called through a copy, so the running procedure stays alive even if SetMessageDlgProc
    // replaces it meanwhile.
    const TMessageDlgProc proc = Proc();
    return proc ? proc(Msg, DlgType, Buttons, HelpContext, std::nullopt) : mrCancel;
}

int MessageDlgDefault(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpContext,
                      TMsgDlgBtn DefaultButton)
{
    const TMessageDlgProc proc = Proc();
    return proc ? proc(Msg, DlgType, Buttons, HelpContext, DefaultButton) : mrCancel;
}

TMessageDlgProc SetMessageDlgProc(TMessageDlgProc Proc_)
{
    TMessageDlgProc old = std::move(Proc());
    Proc() = std::move(Proc_);
    return old;
}

std::shared_ptr<IOptionDialog> OptionDialog()
{
    return GetService<IOptionDialog>();
}

namespace {

TGenericTextInputProc& TextInputProc()
{
    static auto* proc = new TGenericTextInputProc();   // lives for the whole run
    return *proc;
}

} // namespace

bool GenericTextInput(const QString& Caption, const QString& Prompt, const QStringList& Values, QString& Value)
{
    const TGenericTextInputProc proc = TextInputProc();
    // Without a procedure this short-circuits to false and Value stays untouched.
    return proc && proc(Caption, Prompt, Values, Value);
}

TGenericTextInputProc SetGenericTextInputProc(TGenericTextInputProc Proc_)
{
    TGenericTextInputProc old = std::move(TextInputProc());
    TextInputProc() = std::move(Proc_);
    return old;
}
