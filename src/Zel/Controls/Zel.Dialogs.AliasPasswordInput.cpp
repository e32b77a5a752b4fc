/*
 * Puts a drop-down of names above the key rows inherited from TKeyInputForm and wraps the form in
 * one modal call. The base class supplies the layout, the key fields, the buttons and the OK rule;
 * this code adds the list and fixes the order of the steps.
 */
#include "Zel.Dialogs.AliasPasswordInput.h"

#include "Zel.ComboBox.h"
#include "Zel.Edit.h"

#include <QtWidgets/QComboBox>

#include <memory>

using namespace Qt::StringLiterals;

TfrmAliasPasswordInput::TfrmAliasPasswordInput(QWidget* parent)
    : TKeyInputForm(parent)
{
}

void TfrmAliasPasswordInput::CreateControls(const QString& AliasPrompt, const QString& PasswordPrompt,
                                            const QString& ConfirmPrompt, bool Confirm)
{
    SetUpForm();
    // Must be set before AddKeyRows, which reads it to show or hide the confirmation row.
    FConfirm = Confirm;
    const int labelWidth = PromptColumnWidth({AliasPrompt, PasswordPrompt, ConfirmPrompt});
    TZelLabel* label = nullptr;
    FAlias = new TZelComboBox(this);
    FAlias->setObjectName(u"cbAlias"_s);
    FAlias->setEditable(false);
    connect(FAlias, &QComboBox::currentIndexChanged, this, &TKeyInputForm::EnableControls);
    AddRow(u"pnlAlias"_s, u"lblAlias"_s, label, AliasPrompt, labelWidth, FAlias);
    AddKeyRows(u"pnlPassword"_s, u"edPassword"_s, PasswordPrompt, ConfirmPrompt, labelWidth);
    FAlias->setFocus();
    EnableControls();
    FitToContent();
}

bool AliasPasswordInput(const QString& Caption, const QString& AliasPrompt, const QString& PasswordPrompt,
                        const QString& ConfirmPrompt, const QStringList& Aliases, QString& Alias, QString& Password,
                        bool Confirm)
{
    const auto form = std::make_unique<TfrmAliasPasswordInput>();
    form->CreateControls(AliasPrompt, PasswordPrompt, ConfirmPrompt, Confirm);
    form->setWindowTitle(Caption);
    form->AliasBox()->SetItems(Aliases);
    // Without entries the index is -1, which means no selection, and currentText is then empty.
    form->AliasBox()->setCurrentIndex(Aliases.isEmpty() ? -1 : 0);
    if (form->ShowModal() != mrOk)
        return false;
    Alias = form->AliasBox()->currentText();
    Password = form->KeyField()->text();
    return true;
}
