/*
 * Builds the masked key prompt and the parts that other key dialogs reuse. A derived form calls
 * SetUpForm, sets FConfirm, measures its prompts, adds its rows, then calls EnableControls and
 * FitToContent; each step relies on the ones before it. Every change in a key field runs
 * EnableControls, which decides whether OK can be pressed. PasswordInput wraps the whole in a
 * modal call and hands out the text only on OK.
 */
#include "Zel.Dialogs.PasswordInput.h"

#include "Zel.Button.h"
#include "Zel.Edit.h"
#include "Zel.Labels.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

TZelButton* MakeCommandButton(QWidget* parent, const QString& name, const QString& caption, int modalResult)
{
    auto* button = new TZelButton(parent);
    button->setObjectName(name);
    button->SetCommandButton(true);
    button->SetAutoWidth(true);
    button->SetCaption(caption);
    button->SetModalResult(modalResult);
    button->setFixedHeight(UxGuide()->GetCommandButtonHeight());
    return button;
}

} // namespace

TKeyInputForm::TKeyInputForm(QWidget* parent)
    : TViewForm(parent)
{
}

// Has to run before any row is added: it installs the vertical layout the rows go into, and the
// font that PromptColumnWidth measures with.
void TKeyInputForm::SetUpForm()
{
    auto guide = UxGuide();
    setFont(guide->GetMainFont());
    setWindowTitle(u"Title"_s);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetPosition(poOwnerFormCenter);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    resize(guide->GetHorzBaseUnits() * 60, guide->GetVertBaseUnits() * 8);
}

int TKeyInputForm::PromptColumnWidth(const QStringList& Prompts) const
{
    const QFontMetrics metrics(font());
    int width = 0;
    // The blank keeps a little room after the longest prompt. If the prompts measure 60 and 85
    // with it, every label gets 85 and the inputs line up; an empty list gives 0.
    for (const QString& prompt : Prompts)
        width = std::max(width, metrics.horizontalAdvance(prompt + u' '));
    return width;
}

// Label is an output: it receives the new label, and its earlier value is not used. The input is
// moved into the row's panel, which owns it from then on.
QWidget* TKeyInputForm::AddRow(const QString& PanelName, const QString& LabelName, TZelLabel*& Label,
                               const QString& Prompt, int LabelWidth, QWidget* Input)
{
    auto guide = UxGuide();
    auto* panel = new QWidget(this);
    panel->setObjectName(PanelName);
    auto* row = new QHBoxLayout(panel);
    const int top = guide->GetSpacingDialogBoxMarginVert();
    row->setContentsMargins(guide->GetSpacingDialogBoxMarginHorz(), top, guide->GetSpacingDialogBoxMarginHorz(), 0);
    row->setSpacing(guide->GetSpacingTextLabelHorz());
    Label = new TZelLabel(Prompt, panel);
    Label->setObjectName(LabelName);
    Label->SetLayout(tlCenter);
    Label->setFixedWidth(LabelWidth);
    row->addWidget(Label);
    Input->setParent(panel);
    Input->setFixedHeight(guide->GetTextBoxHeight());
    row->addWidget(Input, 1);
    panel->setFixedHeight(guide->GetTextBoxHeight() + top);
    // The cast holds because SetUpForm installed a QVBoxLayout; rows appear in the order they are
    // added.
    static_cast<QVBoxLayout*>(layout())->addWidget(panel);
    return panel;
}

TZelEdit* TKeyInputForm::MakeKeyField(const QString& Name)
{
    auto* edit = new TZelEdit(this);
    edit->setObjectName(Name);
    edit->setEchoMode(QLineEdit::Password);
    connect(edit, &QLineEdit::textChanged, this, &TKeyInputForm::EnableControls);
    return edit;
}

void TKeyInputForm::AddKeyRows(const QString& PanelName, const QString& FieldName, const QString& Prompt,
                               const QString& ConfirmPrompt, int LabelWidth)
{
    TZelLabel* label = nullptr;
    FKeyField = MakeKeyField(FieldName);
    AddRow(PanelName, u"lblPrompt"_s, label, Prompt, LabelWidth, FKeyField);
    // The second field is created even without confirmation; only its row is hidden, so
    // ConfirmField is not null after this call.
    FConfirmField = MakeKeyField(u"edConfirmValue"_s);
    QWidget* confirmRow = AddRow(u"pnlConfirmValue"_s, u"lblConfirmPrompt"_s, label, ConfirmPrompt, LabelWidth,
                                 FConfirmField);
    // A hidden widget takes no space in a Qt layout, so FitToContent leaves no gap where this row
    // would be.
    confirmRow->setVisible(FConfirm);
    AddButtonRow();
}

void TKeyInputForm::AddButtonRow()
{
    auto guide = UxGuide();
    auto* panel = new QWidget(this);
    panel->setObjectName(u"pnlBottom"_s);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(guide->GetSpacingDialogBoxMarginHorz(), guide->GetSpacingUnrelatedControlsVert(),
                            guide->GetSpacingDialogBoxMarginHorz(), guide->GetSpacingDialogBoxMarginVert());
    row->setSpacing(0);
    FShowChars = new TZelToggleSwitch(panel);
    FShowChars->setObjectName(u"cbShowChars"_s);
    FShowChars->setText(LoadResString(u"Show characters"_s));
    FShowChars->setChecked(false);
    connect(FShowChars, &QAbstractButton::toggled, this, &TKeyInputForm::cbShowCharsClick);
    row->addWidget(FShowChars);
    row->addStretch(1);
    FOK = MakeCommandButton(panel, u"btnOK"_s, LoadResString(u"OK"_s), mrOk);
    FOK->setDefault(true);
    row->addWidget(FOK);
    row->addSpacing(guide->GetSpacingBetweenButtonsHorz());
    FCancel = MakeCommandButton(panel, u"btnCancel"_s, LoadResString(u"Cancel"_s), mrCancel);
    FCancel->SetCancel(true);
    row->addWidget(FCancel);
    // The sum of the button height and the row's top and bottom margins, so the buttons fit at
    // their fixed height.
    panel->setFixedHeight(guide->GetCommandButtonHeight() + guide->GetSpacingUnrelatedControlsVert()
                          + guide->GetSpacingDialogBoxMarginVert());
    static_cast<QVBoxLayout*>(layout())->addWidget(panel);
}

void TKeyInputForm::FitToContent()
{
    auto guide = UxGuide();
    // Makes the layout take up the rows just added before its size hint is read.
    layout()->activate();
    const int width = std::max(guide->GetHorzBaseUnits() * 60, layout()->sizeHint().width());
    // The size is fixed, so the user cannot resize the form. With a base unit of 6 the minimum is
    // 360: a hint of 300 gives 360, one of 420 gives 420.
    setFixedSize(width, layout()->sizeHint().height());
}

void TKeyInputForm::EnableControls()
{
    // Signals can arrive while the form is still being built, hence the null checks. With
    // confirmation, "Abc" against "abc" keeps OK disabled, while two empty fields count as equal.
    if (FOK)
        FOK->setEnabled(!FConfirm || !FConfirmField || FKeyField->text() == FConfirmField->text());
}

void TKeyInputForm::cbShowCharsClick()
{
    const QLineEdit::EchoMode mode = FShowChars->isChecked() ? QLineEdit::Normal : QLineEdit::Password;
    // Only the display changes; the text, and with it the state of OK, stays the same.
    for (TZelEdit* field : {FKeyField, FConfirmField})
        if (field)
            field->setEchoMode(mode);
}

TfrmPasswordInput::TfrmPasswordInput(QWidget* parent)
    : TKeyInputForm(parent)
{
}

void TfrmPasswordInput::CreateControls(const QString& Prompt, const QString& ConfirmPrompt, bool Confirm)
{
    SetUpForm();
    // AddKeyRows reads this flag for the confirmation row, so it is set first.
    FConfirm = Confirm;
    const int labelWidth = PromptColumnWidth({Prompt, ConfirmPrompt});
    AddKeyRows(u"pnlValue"_s, u"edValue"_s, Prompt, ConfirmPrompt, labelWidth);
    FKeyField->setFocus();
    // Sets the first state of OK, since no text change has triggered the check yet.
    EnableControls();
    FitToContent();
}

bool PasswordInput(const QString& Caption, const QString& Prompt, const QString& ConfirmPrompt,
                   QString& Password, bool Confirm)
{
    const auto form = std::make_unique<TfrmPasswordInput>();
    form->CreateControls(Prompt, ConfirmPrompt, Confirm);
    form->setWindowTitle(Caption);
    if (form->ShowModal() != mrOk)
        return false;
    Password = form->KeyField()->text();
    return true;
}
