#pragma once
// The text prompt behind GenericTextInput (Zel.UI.Dialogs.Intf): a prompt
// label beside an edit box, or beside a drop-down list when allowed values
// are given (only those can be chosen), above OK and Cancel at the right
// edge. Every size and margin comes from the layout metrics. The unit
// installs the prompt procedure when it initialises. Main thread.

#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QStringList>

class QWidget;
class TZelButton;
class TZelComboBox;
class TZelEdit;
class TZelLabel;

class TfrmGenericTextInput : public TViewForm
{
    Q_OBJECT

public:
    explicit TfrmGenericTextInput(QWidget* AOwner = nullptr);
    ~TfrmGenericTextInput() override;

    // Values with entries: the list, its item equal to Value selected (none
    // when Value is not among them); else the edit box holding Value.
    void CreateControls(const QStringList& Values, const QString& Value);
    // The chosen list entry, or the edited text.
    QString Value() const;

    QWidget* pnlBottom = nullptr;
    QWidget* pnlTop = nullptr;
    TZelButton* btnOK = nullptr;
    TZelButton* btnCancel = nullptr;
    TZelLabel* lblPrompt = nullptr;
    TZelComboBox* cbValues = nullptr;
    TZelEdit* edValue = nullptr;
};
