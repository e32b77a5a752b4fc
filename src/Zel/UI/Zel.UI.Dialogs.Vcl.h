#pragma once
// The option dialog: a prompt above a row of buttons with free captions in
// option order, as wide as that row whatever the prompt (a long prompt
// wraps within five label lines). Enter gives the default option, Escape
// and the close box the cancel option, a click its own. Offered as the
// IOptionDialog service; each GetOption builds, shows and frees its own
// form. Main thread.

#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QStringList>

class QWidget;
class TZelButton;
class TZelLabel;

class TfrmOptionDialog : public TViewForm
{
    Q_OBJECT

public:
    TfrmOptionDialog(QWidget* AOwner, const QString& Caption, const QString& Prompt, const QStringList& Options,
                     int DefaultAction, int CancelAction);
    ~TfrmOptionDialog() override;

    // The index of the button clicked when the dialog ended with OK, else
    // the cancel index.
    int Execute();
    const QList<TZelButton*>& Buttons() const { return FButtons; }
    TZelLabel* PromptLabel() const { return FPromptLabel; }
    // Fits the width to the button row (also done when the form is shown).
    void FitWidth();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QList<TZelButton*> FButtons;
    TZelLabel* FPromptLabel;
    QWidget* FPromptPanel;
    QWidget* FButtonPanel;
    int FCancelAction;
    int FDefaultAction;
    QString FPrompt;
    int FResult = -1;
};

class TOptionDialogVcl : public QObject, public IOptionDialog
{
    Q_OBJECT

public:
    explicit TOptionDialogVcl(QObject* parent = nullptr) : QObject(parent) {}
    int GetOption(const QString& Caption, const QString& Prompt, const QStringList& Options, int DefaultAction,
                  int CancelAction) override;
};

class TOptionDialogVclFactory
{
public:
    static std::shared_ptr<IInterface> CreateService();
    static const QMetaObject* ClassType() { return &TOptionDialogVcl::staticMetaObject; }
};
