/*
 * Adds a replacement row to the search dialog by extending its creation, layout and history steps,
 * and reuses its helpers for the row and the list.
 */
#include "Zel.ReplaceText.h"

#include "Zel.CheckBox.h"
#include "Zel.ComboBox.h"

#include "Zel.UI.UxGuide.Intf.h"


using namespace Qt::StringLiterals;

// The deferring base constructor creates no controls. A virtual call made there would reach only
// the base's CreateControls, so this constructor makes the call itself.
TfrmTextReplaceDialog::TfrmTextReplaceDialog(QWidget* AOwner) : TfrmTextSearchDialog(AOwner, TDeferControls {})
{
    CreateControls();
}

void TfrmTextReplaceDialog::CreateControls()
{
    TfrmTextSearchDialog::CreateControls();
    // Has to follow the base step, since AddTextRow places the row by FTopPanel, which is created
    // there.
    FReplacePanel = AddTextRow(u"Replace with:"_s, FReplaceWithLabel, FReplaceTextComboBox);
    // Puts the new box between the search text and the first option in the tab order set by the
    // base.
    setTabOrder(FSearchTextComboBox, FReplaceTextComboBox);
    setTabOrder(FReplaceTextComboBox, FSearchCaseSensitiveCheckBox);
}

void TfrmTextReplaceDialog::ArrangeControls()
{
    ArrangeTextRow(FReplacePanel, FReplaceWithLabel, FReplaceTextComboBox, UxGuide()->GetSpacingDialogBoxMarginHorz());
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
