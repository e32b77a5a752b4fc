/*
 * Builds a one-value prompt in code and installs it as the procedure behind the generic text
 * input. CreateControls makes either a drop-down list or an edit box, never both, and Value reads
 * whichever of the two exists. RunGenericTextInput creates the form, fills it, shows it modally
 * and passes the value back only on OK.
 */
#include "Zel.Dialogs.GenericTextInput.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.Labels.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

TfrmGenericTextInput::TfrmGenericTextInput(QWidget* AOwner) : TViewForm(AOwner)
{
}

TfrmGenericTextInput::~TfrmGenericTextInput() = default;

void TfrmGenericTextInput::CreateControls(const QStringList& Values, const QString& Value)
{
    const auto guide = UxGuide();
    setFont(guide->GetMainFont());
    SetPosition(poOwnerFormCenter);
    const int marginHorz = guide->GetSpacingDialogBoxMarginHorz();
    const int marginVert = guide->GetSpacingDialogBoxMarginVert();
    const int unrelatedVert = guide->GetSpacingUnrelatedControlsVert();

    auto* form = new QVBoxLayout(this);
    // The outer layout adds no space of its own; each panel carries its margins, so the panel
    // heights below add up to the form's height.
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(u"pnlTop"_s);
    // Only the top margin is counted because the row has no bottom margin. With a text box of 23
    // and a margin of 11 the panel is 34 high, which leaves exactly 23 for the editor.
    pnlTop->setFixedHeight(guide->GetTextBoxHeight() + marginVert);
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(marginHorz, marginVert, marginHorz, 0);
    top->setSpacing(guide->GetSpacingTextLabelHorz());
    lblPrompt = new TZelLabel(QString(), pnlTop);
    lblPrompt->setObjectName(u"lblPrompt"_s);
    lblPrompt->SetLayout(tlCenter);
    top->addWidget(lblPrompt);
    if (!Values.isEmpty()) {
        cbValues = new TZelComboBox(pnlTop);
        cbValues->setObjectName(u"cbValues"_s);
        cbValues->SetStyle(csDropDownList);
        cbValues->SetItems(Values);
        // indexOf gives -1 when Value is not in the list, which leaves nothing selected. A
        // repeated entry selects its first occurrence.
        cbValues->setCurrentIndex(int(Values.indexOf(Value)));
        cbValues->setFixedHeight(guide->GetTextBoxHeight());
        top->addWidget(cbValues, 1);
    } else {
        edValue = new TZelEdit(pnlTop);
        edValue->setObjectName(u"edValue"_s);
        edValue->setText(Value);
        edValue->setFixedHeight(guide->GetTextBoxHeight());
        top->addWidget(edValue, 1);
    }
    form->addWidget(pnlTop);

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(u"pnlBottom"_s);
    // The button height plus the two vertical margins set just below; a change to one of them has
    // to be made in both places.
    pnlBottom->setFixedHeight(guide->GetCommandButtonHeight() + unrelatedVert + marginVert);
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(0, unrelatedVert, marginHorz, marginVert);
    bottom->setSpacing(guide->GetSpacingBetweenButtonsHorz());
    bottom->addStretch(1);
    btnOK = new TZelButton(pnlBottom);
    btnOK->setObjectName(u"OKButton"_s);
    btnOK->SetAutoWidth(true);
    btnOK->SetCaption(LoadResString(u"OK"_s));
    btnOK->setDefault(true);
    btnOK->SetModalResult(mrOk);
    btnOK->setFixedHeight(guide->GetCommandButtonHeight());
    btnCancel = new TZelButton(pnlBottom);
    btnCancel->setObjectName(u"CancelButton"_s);
    btnCancel->SetAutoWidth(true);
    btnCancel->SetCaption(LoadResString(u"Cancel"_s));
    btnCancel->SetCancel(true);
    btnCancel->SetModalResult(mrCancel);
    btnCancel->setFixedHeight(guide->GetCommandButtonHeight());
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    form->addWidget(pnlBottom);

    // Exactly one of the two pointers is set by the branch above, so the editor is never null
    // here.
    QWidget* editor = cbValues ? static_cast<QWidget*>(cbValues) : static_cast<QWidget*>(edValue);
    setTabOrder(editor, btnOK);
    setTabOrder(btnOK, btnCancel);
    editor->setFocus();
    // 50 base units wide (wider when the prompt needs it); as high as the
    // two panels, so no empty band is left below the buttons.
    adjustSize();
    resize(std::max(sizeHint().width(), 50 * guide->GetHorzBaseUnits()), pnlTop->height() + pnlBottom->height());
}

QString TfrmGenericTextInput::Value() const
{
    // Before CreateControls has run both pointers are null and the result is an empty string.
    return cbValues ? cbValues->currentText() : edValue ? edValue->text() : QString();
}

namespace {

bool RunGenericTextInput(const QString& Caption, const QString& Prompt, const QStringList& Values, QString& Value)
{
    const auto form = std::make_unique<TfrmGenericTextInput>();
    // Has to come before the prompt is set, since it creates lblPrompt. Value goes in as the
    // starting text or selection.
    form->CreateControls(Values, Value);
    form->setWindowTitle(Caption);
    form->lblPrompt->setText(Prompt);
    if (form->ShowModal() != mrOk)
        return false;
    Value = form->Value();
    return true;
}

// The prompt procedure is set when this registration runs, not when the dialog is first used.
const TUnitRegistration unitReg("Zel.Dialogs.GenericTextInput", uoRegistrations,
                                [] { SetGenericTextInputProc(&RunGenericTextInput); });

} // namespace
