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
