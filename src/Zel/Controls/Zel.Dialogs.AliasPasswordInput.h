#pragma once
// The alias and key dialog: one name chosen from a given list (a schema of
// the connection) above the key prompt's rows. Main thread, modal.

#include "Zel.Dialogs.PasswordInput.h"

#include <QtCore/QStringList>

class TZelComboBox;

class TfrmAliasPasswordInput : public TKeyInputForm
{
    Q_OBJECT

public:
    explicit TfrmAliasPasswordInput(QWidget* parent = nullptr);

    void CreateControls(const QString& AliasPrompt, const QString& PasswordPrompt, const QString& ConfirmPrompt,
                        bool Confirm);
    TZelComboBox* AliasBox() const { return FAlias; }

private:
    TZelComboBox* FAlias = nullptr;
};

// True when OK was pressed; Alias and Password then hold the chosen name and
// the typed key. The list starts at its first entry and the key field empty,
// whatever Alias and Password hold; on Cancel both are left alone.
bool AliasPasswordInput(const QString& Caption, const QString& AliasPrompt, const QString& PasswordPrompt,
                        const QString& ConfirmPrompt, const QStringList& Aliases, QString& Alias, QString& Password,
                        bool Confirm);
