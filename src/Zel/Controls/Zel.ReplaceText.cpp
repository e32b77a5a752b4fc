#include "Zel.ReplaceText.h"

#include "Zel.CheckBox.h"
#include "Zel.ComboBox.h"
#include "Zel.Controls.h"
#include "Zel.Labels.h"
#include "Zel.Panel.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <algorithm>

using namespace Qt::StringLiterals;

void MatchLabelWidths(TZelLabel* First, TZelLabel* Second)
{
    const int width = std::max(First->sizeHint().width(), Second->sizeHint().width());
    First->setFixedWidth(width);
    Second->setFixedWidth(width);
}

TfrmTextReplaceDialog::TfrmTextReplaceDialog(QWidget* AOwner) : TfrmTextSearchDialog(AOwner, TDeferControls {})
{
    CreateControls();
}

void TfrmTextReplaceDialog::CreateControls()
{
    TfrmTextSearchDialog::CreateControls();
    FReplacePanel = new TZelPanel(this);
    // between the search text row and the options, which are laid out already
    FReplacePanel->move(0, FTopPanel->y() + 1);
    SetControlAlign(FReplacePanel, alTop);
    FReplaceWithLabel = new TZelLabel(u"Replace with:"_s, FReplacePanel);
    SetAlignWithMargins(FReplaceWithLabel, true);
    FReplaceWithLabel->SetLayout(tlCenter);
    SetControlAlign(FReplaceWithLabel, alLeft);
    FReplaceTextComboBox = new TZelComboBox(FReplacePanel);
    FReplaceTextComboBox->SetStyle(csDropDown);
    FReplaceTextComboBox->setInsertPolicy(QComboBox::NoInsert);
    KeepTypedLetterCase(FReplaceTextComboBox);
    SetAlignWithMargins(FReplaceTextComboBox, true);
    SetControlAlign(FReplaceTextComboBox, alClient);
    FReplaceWithLabel->setBuddy(FReplaceTextComboBox);
    setTabOrder(FSearchTextComboBox, FReplaceTextComboBox);
    setTabOrder(FReplaceTextComboBox, FSearchCaseSensitiveCheckBox);
}

void TfrmTextReplaceDialog::ArrangeControls()
{
    const auto guide = UxGuide();
    const int unrelatedV = guide->GetSpacingUnrelatedControlsVert();
    FReplacePanel->setFixedHeight(guide->GetTextBoxHeight() + unrelatedV);
    MatchLabelWidths(FSearchForLabel, FReplaceWithLabel);
    SetControlMargins(FReplaceWithLabel, guide->GetSpacingDialogBoxMarginHorz(), unrelatedV, 0, 0);
    SetControlMargins(FReplaceTextComboBox, guide->GetSpacingTextLabelHorz(), unrelatedV,
                      guide->GetSpacingDialogBoxMarginHorz(), 0);
    // the client height follows from the options panel's bottom, which the
    // search dialog's layout sets with this row already in place
    TfrmTextSearchDialog::ArrangeControls();
}

void TfrmTextReplaceDialog::UpdateSearchTextHistory()
{
    TfrmTextSearchDialog::UpdateSearchTextHistory();
    const QString text = ReplaceText();
    if (ModalResult() != mrOk || text.isEmpty())
        return;
    MoveToHistoryTop(FReplaceTextComboBox, text, Qt::CaseInsensitive);
}

QString TfrmTextReplaceDialog::ReplaceText() const { return FReplaceTextComboBox->currentText(); }
void TfrmTextReplaceDialog::SetReplaceText(const QString& Value) { FReplaceTextComboBox->setEditText(Value); }
QString TfrmTextReplaceDialog::ReplaceTextHistory() const { return HistoryText(FReplaceTextComboBox); }
void TfrmTextReplaceDialog::SetReplaceTextHistory(const QString& Value) { SetHistoryText(FReplaceTextComboBox, Value); }
