/*
 * Extends the text search dialog with a row for the fields to search and connects it to the data
 * search. RunDataSearchDialog copies the options into the dialog, shows it modally and copies them
 * back only on OK. The registration at the end installs that function and a focus helper as hooks
 * of TDataSearch, so the search reaches the dialog and the grid only through them.
 */
#include "Zel.DataSearchDialog.h"

#include "Zel.Button.h"
#include "Zel.CheckBox.h"
#include "Zel.ComboBox.h"
#include "Zel.Controls.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DataSearch.h"
#include "Zel.DBGrid.DX.h"
#include "Zel.Labels.h"
#include "Zel.ObjectEditor.Vcl.SelectFields.h"
#include "Zel.Panel.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"

using namespace Qt::StringLiterals;

TfrmDataSearchDialog::TfrmDataSearchDialog(QWidget* AOwner) : TfrmTextSearchDialog(AOwner, TDeferControls {})
{
    // The base constructor is told to defer its controls because a virtual call made there would
    // not reach this class's override. The controls are therefore built here, once the object is
    // of this type.
    CreateControls();
}

void TfrmDataSearchDialog::CreateControls()
{
    // The base controls must exist first: the lines below hide one of its check boxes and place
    // the new row among its others in the tab order.
    TfrmTextSearchDialog::CreateControls();
    FFieldsPanel = AddTextRow(u"Search in fields:"_s, FSearchInFieldsLabel, FFieldsComboBox);
    FSelectFieldsButton = new TZelButton(u"..."_s, FFieldsPanel);
    FSelectFieldsButton->SetCommandButton(false);
    SetAlignWithMargins(FSelectFieldsButton, true);
    SetControlAlign(FSelectFieldsButton, alRight);
    connect(FSelectFieldsButton, &QPushButton::clicked, this, &TfrmDataSearchDialog::SelectFieldsClick);
    FSearchSelectedOnlyCheckBox->hide();
    // Each call links one pair, so the sequence becomes search text, fields, "..." button, case
    // check box.
    setTabOrder(FSearchTextComboBox, FFieldsComboBox);
    setTabOrder(FFieldsComboBox, FSelectFieldsButton);
    setTabOrder(FSelectFieldsButton, FSearchCaseSensitiveCheckBox);
}

void TfrmDataSearchDialog::ArrangeControls()
{
    const auto guide = UxGuide();
    ArrangeTextRow(FFieldsPanel, FSearchInFieldsLabel, FFieldsComboBox, 0);
    const int textBoxHeight = guide->GetTextBoxHeight();
    SetControlMargins(FSelectFieldsButton, 0, guide->GetSpacingUnrelatedControlsVert(),
                      guide->GetSpacingDialogBoxMarginHorz(), 0);
    // Square, as high as a text box, so the button matches the row it stands in.
    FSelectFieldsButton->setFixedSize(textBoxHeight, textBoxHeight);
    TfrmTextSearchDialog::ArrangeControls();
}

void TfrmDataSearchDialog::SelectFieldsClick()
{
    SelectFields(FAvailableFields, FDisplayNames, FSelectedFields, u"Select fields"_s);
    // The list becomes one comma-separated string, which replaces whatever was typed in the box.
    SetFieldsText(JoinIdentifierList(FSelectedFields, true, u','));
}

void TfrmDataSearchDialog::UpdateSearchTextHistory()
{
    TfrmTextSearchDialog::UpdateSearchTextHistory();
    const QString text = FieldsText();
    // A cancelled dialog or an empty box leaves the history as it was.
    if (ModalResult() != mrOk || text.isEmpty())
        return;
    MoveToHistoryTop(FFieldsComboBox, text, Qt::CaseInsensitive);
}

QString TfrmDataSearchDialog::FieldsText() const { return FFieldsComboBox->currentText(); }
void TfrmDataSearchDialog::SetFieldsText(const QString& Value) { FFieldsComboBox->setEditText(Value); }
QString TfrmDataSearchDialog::FieldsTextHistory() const { return HistoryText(FFieldsComboBox); }
void TfrmDataSearchDialog::SetFieldsTextHistory(const QString& Value) { SetHistoryText(FFieldsComboBox, Value); }

namespace {

bool RunDataSearchDialog(TDataSearchDialogData& Data)
{
    TfrmDataSearchDialog dialog;
    TSearchOptions& o = Data.Options;
    dialog.SetSearchBackwards(o.gbSearchBackwards);
    dialog.SetSearchCaseSensitive(o.gbSearchCaseSensitive);
    dialog.SetSearchWholeWords(o.gbSearchWholeWords);
    dialog.SetSearchRegularExpression(o.gbSearchRegex);
    dialog.SetSearchFromCursor(Data.FromCursor);
    dialog.SetSearchTextHistory(o.gsSearchTextHistory);
    dialog.SetSearchText(o.gsSearchText);
    dialog.SelectedFields() = Data.SelectedFields;
    dialog.AvailableFields() = Data.AvailableFields;
    dialog.DisplayNames() = Data.DisplayNames;
    // The history goes in before the text, so the text set last decides what the box shows.
    dialog.SetFieldsTextHistory(o.gsFieldsTextHistory);
    dialog.SetFieldsText(o.gsFieldsText);
    if (dialog.ShowModal() != mrOk)
        return false;
    o.gbSearchBackwards = dialog.SearchBackwards();
    o.gbSearchCaseSensitive = dialog.SearchCaseSensitive();
    o.gbSearchFromCursor = dialog.SearchFromCursor();
    o.gbSearchWholeWords = dialog.SearchWholeWords();
    o.gbSearchRegex = dialog.SearchRegularExpression();
    // SelectedFields is not copied back; a choice made in the chooser leaves the dialog as the
    // text of the fields box.
    o.gsSearchText = dialog.SearchText();
    o.gsSearchTextHistory = dialog.SearchTextHistory();
    o.gsFieldsText = dialog.FieldsText();
    o.gsFieldsTextHistory = dialog.FieldsTextHistory();
    return true;
}

const TUnitRegistration unitReg("Zel.DataSearchDialog", uoRegistrations, [] {
    TDataSearch::SetDialogHook(&RunDataSearchDialog);
    TDataSearch::SetFocusHook([](QObject* Grid, TField* Field) {
        // An object that is not a TZelDBGridDX gives null here and is ignored.
        if (auto* grid = qobject_cast<TZelDBGridDX*>(Grid))
            grid->SetSelectedField(Field);
    });
});

} // namespace
