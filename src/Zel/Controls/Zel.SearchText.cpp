/*
 * Builds and runs a modal search dialog whose controls are made in code. CreateControls nests them
 * in aligned panels, ArrangeControls sizes them from the UX guide when the dialog is shown, and
 * ShowModal updates the history after OK. A derived dialog starts from the deferring constructor
 * and adds its rows with AddTextRow and ArrangeTextRow. The accessors work directly on the
 * controls, so they need CreateControls to have run.
 */
#include "Zel.SearchText.h"

#include "Zel.Button.h"
#include "Zel.CheckBox.h"
#include "Zel.ComboBox.h"
#include "Zel.Controls.h"
#include "Zel.GroupBox.h"
#include "Zel.Labels.h"
#include "Zel.Panel.h"
#include "Zel.RadioButton.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QShowEvent>
#include <QtWidgets/QCompleter>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Only HistoryText applies this limit; the list in the box itself may be longer.
constexpr int kHistoryItems = 10;

// Controls stacked in code keep their order by position.
void Place(QWidget* Control, TAlign Align, bool WithMargins, int Order = 0)
{
    // The steps of 2000 pixels put controls of the same alignment far enough apart to fix their
    // order; the alignment then gives them their real places.
    Control->move(Order * 2000, Order * 2000);
    SetAlignWithMargins(Control, WithMargins);
    SetControlAlign(Control, Align);
}

} // namespace

TZelComboBox* NewHistoryBox(QWidget* Parent)
{
    auto* box = new TZelComboBox(Parent);
    // The style comes first: a QComboBox has a completer only while it is editable, and
    // KeepTypedLetterCase does nothing without one.
    box->SetStyle(csDropDown);
    // Qt would otherwise insert a typed text on Return; here MoveToHistoryTop and SetHistoryText
    // fill the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    KeepTypedLetterCase(box);
    return box;
}

void KeepTypedLetterCase(QComboBox* Box)
{
    // the completer would otherwise turn a typed text into a history entry
    // that differs only in letter case
    if (QCompleter* completer = Box->completer())
        completer->setCaseSensitivity(Qt::CaseSensitive);
}

// Compares with letter case. Among duplicates the first index is returned, and -1 if there is no
// match.
int IndexOfExact(const QStringList& Strings, const QString& Text)
{
    for (int i = 0; i < Strings.size(); ++i)
        if (Strings[i] == Text)
            return i;
    return -1;
}

// During construction the virtual call stays in this class, so a derived dialog uses the other
// constructor and then calls its own CreateControls.
TfrmTextSearchDialog::TfrmTextSearchDialog(QWidget* AOwner) : TfrmTextSearchDialog(AOwner, TDeferControls {})
{
    CreateControls();
}

// Sets only the font. The control pointers may not be used until CreateControls has run.
TfrmTextSearchDialog::TfrmTextSearchDialog(QWidget* AOwner, TDeferControls) : TViewForm(AOwner)
{
    setFont(UxGuide()->GetMainFont());
}

void TfrmTextSearchDialog::CreateControls()
{
    setWindowTitle(u"Search Text"_s);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    SetPosition(poOwnerFormCenter);

    FTopPanel = new TZelPanel(this);
    Place(FTopPanel, alTop, false, 0);
    FSearchForLabel = new TZelLabel(u"Search for:"_s, FTopPanel);
    Place(FSearchForLabel, alLeft, true);
    FSearchForLabel->SetLayout(tlCenter);
    FSearchTextComboBox = NewHistoryBox(FTopPanel);
    Place(FSearchTextComboBox, alClient, true);
    FSearchForLabel->setBuddy(FSearchTextComboBox);

    FMiddlePanel = new TZelPanel(this);
    Place(FMiddlePanel, alTop, false, 1);
    FSearchOptionsGroupBox = new TZelGroupBox(FMiddlePanel);
    FSearchOptionsGroupBox->setTitle(u"Options"_s);
    Place(FSearchOptionsGroupBox, alLeft, true);
    const QString captions[] = {u"Case sensitive"_s, u"Whole words only"_s, u"Search from cursor"_s,
                                u"Selected text only"_s, u"Regular expression"_s};
    // Addresses of the members in the order of the captions, so that one loop creates the boxes
    // and another chains their tab order.
    TZelCheckBox** boxes[] = {&FSearchCaseSensitiveCheckBox, &FSearchWholeWordsCheckBox, &FSearchFromCursorCheckBox,
                              &FSearchSelectedOnlyCheckBox, &FRegularExpressionCheckBox};
    for (int i = 0; i < 5; ++i) {
        *boxes[i] = new TZelCheckBox(captions[i], FSearchOptionsGroupBox);
        Place(*boxes[i], alTop, true, i);
    }

    FRightPanel = new TZelPanel(FMiddlePanel);
    Place(FRightPanel, alClient, true);
    FSearchDirectionRadioGroup = new TZelGroupBox(FRightPanel);
    FSearchDirectionRadioGroup->setTitle(u"Direction"_s);
    Place(FSearchDirectionRadioGroup, alTop, false, 0);
    // Qt makes radio buttons with the same parent exclusive, so checking one clears the other.
    // Both must stay children of this group.
    FForwardRadioButton = new TZelRadioButton(u"Forward"_s, FSearchDirectionRadioGroup);
    Place(FForwardRadioButton, alTop, true, 0);
    FBackwardRadioButton = new TZelRadioButton(u"Backward"_s, FSearchDirectionRadioGroup);
    Place(FBackwardRadioButton, alTop, true, 1);
    FForwardRadioButton->setChecked(true);

    FBottomPanel = new TZelPanel(FRightPanel);
    Place(FBottomPanel, alBottom, false, 1);
    // right-aligned controls nearest the edge first: Cancel, then OK left of it
    FCancelButton = new TZelButton(u"Cancel"_s, FBottomPanel);
    FCancelButton->SetCancel(true);
    FCancelButton->SetModalResult(mrCancel);
    // Order 1 puts Cancel to the right of OK, so it is the first to take the right edge.
    Place(FCancelButton, alRight, true, 1);
    FOKButton = new TZelButton(u"OK"_s, FBottomPanel);
    FOKButton->setDefault(true);
    FOKButton->SetModalResult(mrOk);
    Place(FOKButton, alRight, true, 0);

    setTabOrder(FSearchTextComboBox, FSearchCaseSensitiveCheckBox);
    for (int i = 0; i + 1 < 5; ++i)
        setTabOrder(*boxes[i], *boxes[i + 1]);
    setTabOrder(FRegularExpressionCheckBox, FForwardRadioButton);
    setTabOrder(FForwardRadioButton, FOKButton);
    setTabOrder(FOKButton, FCancelButton);
}

// Hands the new label and box back through the reference parameters. FTopPanel must exist already;
// the row gets its height and margins later, from ArrangeTextRow.
TZelPanel* TfrmTextSearchDialog::AddTextRow(const QString& Caption, TZelLabel*& Label, TZelComboBox*& Box)
{
    auto* row = new TZelPanel(this);
    // the rows laid out already are ordered by position: just below the top one
    row->move(0, FTopPanel->y() + 1);
    SetControlAlign(row, alTop);
    Label = new TZelLabel(Caption, row);
    Place(Label, alLeft, true);
    Label->SetLayout(tlCenter);
    Box = NewHistoryBox(row);
    Place(Box, alClient, true);
    Label->setBuddy(Box);
    return row;
}

void TfrmTextSearchDialog::ArrangeTextRow(TZelPanel* Row, TZelLabel* Label, QWidget* Box, int BoxRightMargin)
{
    const auto guide = UxGuide();
    const int unrelatedV = guide->GetSpacingUnrelatedControlsVert();
    // The top margins below use up the added space, which leaves the box its full height.
    Row->setFixedHeight(guide->GetTextBoxHeight() + unrelatedV);
    // Both labels take the larger width so that the two boxes start at the same place: hints of 60
    // and 75 give 75 for both.
    const int width = std::max(FSearchForLabel->sizeHint().width(), Label->sizeHint().width());
    FSearchForLabel->setFixedWidth(width);
    Label->setFixedWidth(width);
    SetControlMargins(Label, guide->GetSpacingDialogBoxMarginHorz(), unrelatedV, 0, 0);
    SetControlMargins(Box, guide->GetSpacingTextLabelHorz(), unrelatedV, BoxRightMargin, 0);
}

void TfrmTextSearchDialog::ArrangeControls()
{
    const auto guide = UxGuide();
    const int bw = guide->GetCommandButtonWidth();
    const int bh = guide->GetCommandButtonHeight();
    const int marginV = guide->GetSpacingDialogBoxMarginVert();
    const int marginH = guide->GetSpacingDialogBoxMarginHorz();
    const int unrelatedV = guide->GetSpacingUnrelatedControlsVert();
    const int unrelatedH = guide->GetSpacingUnrelatedControlsHorz();
    const int checkHeight = guide->GetCheckBoxHeight();

    FTopPanel->setFixedHeight(marginV + guide->GetTextBoxHeight());
    SetControlMargins(FSearchForLabel, marginH, marginV, 0, 0);
    SetControlMargins(FSearchTextComboBox, guide->GetSpacingTextLabelHorz(), marginV, marginH, 0);
    // Two command buttons and the gap between them; the client width below allows the right column
    // the same width.
    const int groupWidth = 2 * bw + guide->GetSpacingBetweenButtonsHorz();
    SetControlMargins(FSearchOptionsGroupBox, marginH, unrelatedV, 0, marginV);
    FSearchOptionsGroupBox->setFixedWidth(groupWidth);
    SetControlMargins(FRightPanel, unrelatedH, unrelatedV, marginH, marginV);
    FBottomPanel->setFixedHeight(bh);
    FCancelButton->setFixedWidth(bw);
    SetControlMargins(FCancelButton, 0, 0, 0, 0);
    FOKButton->setFixedWidth(bw);
    SetControlMargins(FOKButton, 0, 0, guide->GetSpacingBetweenButtonsHorz(), 0);
    for (QWidget* box : {(QWidget*)FSearchCaseSensitiveCheckBox, (QWidget*)FSearchWholeWordsCheckBox,
                         (QWidget*)FSearchFromCursorCheckBox, (QWidget*)FSearchSelectedOnlyCheckBox,
                         (QWidget*)FRegularExpressionCheckBox}) {
        box->setFixedHeight(checkHeight);
        SetControlMargins(box, guide->GetSpacingFromLeftEdgeOfGroupBoxHorz(),
                          guide->GetSpacingBetweenControlsInGroupBoxVert(), 0, 0);
    }
    for (QWidget* radio : {(QWidget*)FForwardRadioButton, (QWidget*)FBackwardRadioButton}) {
        radio->setFixedHeight(checkHeight);
        SetControlMargins(radio, guide->GetSpacingFromLeftEdgeOfGroupBoxHorz(),
                          guide->GetSpacingBetweenControlsInGroupBoxVert(), 0, 0);
    }
    FSearchDirectionRadioGroup->setFixedHeight(4 * checkHeight);

    // With buttons of 75, a button gap of 6, margins of 11 and a column gap of 7, the group is 156
    // wide and the client 341.
    const int clientWidth = 2 * groupWidth + 2 * marginH + unrelatedH;
    // the options group's own layout says where its last visible box ends
    FSearchOptionsGroupBox->resize(groupWidth, 1000);
    // The boxes must be aligned before their geometry is read; the temporary height of 1000 gives
    // them room to stack.
    RealignControls(FSearchOptionsGroupBox);
    // Hidden boxes are left out, so hiding options can make the dialog shorter. QRect's bottom()
    // is one less than top plus height, hence the + 1.
    int lastBottom = 0;
    for (QWidget* box : FSearchOptionsGroupBox->findChildren<TZelCheckBox*>(Qt::FindDirectChildrenOnly))
        if (!box->isHidden())
            lastBottom = std::max(lastBottom, box->geometry().bottom() + 1);
    // The taller column decides: the options with space below the last box, or the direction
    // group, a gap and the buttons. With a check height of 17, a gap of 11 and buttons of 23, the
    // right side needs 102.
    const int middleHeight = marginV + std::max(lastBottom + 2 * guide->GetSpacingLastControlInGroupBoxVert(),
                                                4 * checkHeight + unrelatedV + bh);
    FMiddlePanel->setFixedHeight(middleHeight);
    // The first pass places the panels, so that FMiddlePanel->y() includes the rows above it, also
    // those of a derived dialog. The second fits them to the final size.
    RealignControls(this);
    setFixedSize(clientWidth, FMiddlePanel->y() + middleHeight);
    RealignControls(this);
}

void TfrmTextSearchDialog::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, as when a minimised window is restored,
    // and need no new layout.
    if (!event->spontaneous())
        ArrangeControls();
    TViewForm::showEvent(event);
}

int TfrmTextSearchDialog::ShowModal()
{
    const int result = TViewForm::ShowModal();
    // Runs before the result is returned, so the caller can read the new history at once. The call
    // is virtual, which lets a derived dialog update its own list too.
    if (result == mrOk)
        UpdateSearchTextHistory();
    return result;
}

void TfrmTextSearchDialog::UpdateSearchTextHistory()
{
    const QString text = SearchText();
    // An empty text leaves the history unchanged.
    if (ModalResult() != mrOk || text.isEmpty())
        return;
    MoveToHistoryTop(FSearchTextComboBox, text, Qt::CaseSensitive);
}

QString TfrmTextSearchDialog::HistoryText(const QComboBox* Box)
{
    QStringList items;
    for (int i = 0; i < std::min(Box->count(), kHistoryItems); ++i)
        items << Box->itemText(i);
    // There is no line break after the last entry.
    return items.join(u"\r\n"_s);
}

void TfrmTextSearchDialog::SetHistoryText(QComboBox* Box, const QString& Value)
{
    // Kept aside because clearing and refilling the box changes the edit text; it is put back
    // last, after index -1 has left no entry selected.
    const QString text = Box->currentText();
    QStringList lines = QString(Value).replace(u"\r\n"_s, u"\n"_s).split(u'\n');
    // A closing line break yields one empty entry too many: "a", "b" and a final break give just a
    // and b, and an empty value gives an empty list. Empty lines in between are kept.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    Box->clear();
    Box->addItems(lines);
    Box->setCurrentIndex(-1);
    Box->setEditText(text);
}

void TfrmTextSearchDialog::MoveToHistoryTop(QComboBox* Box, const QString& Text, Qt::CaseSensitivity Sensitivity)
{
    int index = -1;
    for (int i = 0; i < Box->count() && index < 0; ++i)
        if (Box->itemText(i).compare(Text, Sensitivity) == 0)
            index = i;
    // Only the first match goes, and before the insertion, while its index is still right. With a,
    // b, c and the text "C", ignoring case gives C, a, b; respecting it gives C, a, b, c.
    if (index >= 0)
        Box->removeItem(index);
    Box->insertItem(0, Text);
    Box->setCurrentIndex(0);
    Box->setEditText(Text);
}

// Reads the edit text and not the selected entry, so a typed text that is not in the history is
// returned too.
QString TfrmTextSearchDialog::SearchText() const { return FSearchTextComboBox->currentText(); }
void TfrmTextSearchDialog::SetSearchText(const QString& Value) { FSearchTextComboBox->setEditText(Value); }
QString TfrmTextSearchDialog::SearchTextHistory() const { return HistoryText(FSearchTextComboBox); }
void TfrmTextSearchDialog::SetSearchTextHistory(const QString& Value) { SetHistoryText(FSearchTextComboBox, Value); }
bool TfrmTextSearchDialog::SearchCaseSensitive() const { return FSearchCaseSensitiveCheckBox->isChecked(); }
void TfrmTextSearchDialog::SetSearchCaseSensitive(bool Value) { FSearchCaseSensitiveCheckBox->setChecked(Value); }
bool TfrmTextSearchDialog::SearchWholeWords() const { return FSearchWholeWordsCheckBox->isChecked(); }
void TfrmTextSearchDialog::SetSearchWholeWords(bool Value) { FSearchWholeWordsCheckBox->setChecked(Value); }
bool TfrmTextSearchDialog::SearchFromCursor() const { return FSearchFromCursorCheckBox->isChecked(); }
void TfrmTextSearchDialog::SetSearchFromCursor(bool Value) { FSearchFromCursorCheckBox->setChecked(Value); }
bool TfrmTextSearchDialog::SearchInSelectionOnly() const { return FSearchSelectedOnlyCheckBox->isChecked(); }
void TfrmTextSearchDialog::SetSearchInSelectionOnly(bool Value) { FSearchSelectedOnlyCheckBox->setChecked(Value); }
bool TfrmTextSearchDialog::SearchRegularExpression() const { return FRegularExpressionCheckBox->isChecked(); }
void TfrmTextSearchDialog::SetSearchRegularExpression(bool Value) { FRegularExpressionCheckBox->setChecked(Value); }
bool TfrmTextSearchDialog::SearchBackwards() const { return FBackwardRadioButton->isChecked(); }

// Checks one button of the pair instead of clearing the other, because Qt ignores
// setChecked(false) on the checked button of an exclusive group.
void TfrmTextSearchDialog::SetSearchBackwards(bool Value)
{
    (Value ? FBackwardRadioButton : FForwardRadioButton)->setChecked(true);
}
