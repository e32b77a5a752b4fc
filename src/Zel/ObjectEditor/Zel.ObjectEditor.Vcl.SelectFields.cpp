/*
 * Runs a modal dialog in which the user picks fields and puts them in order. SelectFields turns
 * the caller's names into display names, fills the form's two string lists, shows it and turns the
 * result back into names on OK. Those lists are the state that counts: the commands change
 * FSelectedFieldNames and the list boxes are rebuilt from the lists, while a move works on the box
 * first and reads the order back from it. The constructor makes the controls once, and
 * ArrangeControls places them again at each show and resize.
 */
#include "Zel.ObjectEditor.Vcl.SelectFields.h"

#include "Zel.Button.h"
#include "Zel.Controls.h"
#include "Zel.Labels.h"
#include "Zel.ListBox.h"
#include "Zel.ObjectEditor.Consts.h"
#include "Zel.Panel.h"
#include "Zel.System.Exceptions.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QShowEvent>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr char kUnitName[] = "Zel.ObjectEditor.Vcl.SelectFields";

void Place(QWidget* Control, TAlign Align, int Order = 0)
{
    // The position is only a sort key for the aligned layout, which orders controls of equal
    // alignment by where they stand. Steps of 2000 keep them apart: orders 0, 1 and 2 stand at 0,
    // 2000 and 4000.
    Control->move(Order * 2000, Order * 2000);
    SetAlignWithMargins(Control, true);
    SetControlAlign(Control, Align);
}

// A column of a caption above a list, filling its side of Parent.
TZelPanel* NewListColumn(QWidget* Parent, TAlign Align, const QString& Caption, TZelLabel*& Label, TZelListBox*& List)
{
    auto* column = new TZelPanel(Parent);
    // The left column gets order 0 so that it stands before the centre panel, which is also
    // left-aligned and has order 1.
    Place(column, Align, Align == alLeft ? 0 : 1);
    SetAlignWithMargins(column, false);
    Label = new TZelLabel(Caption + u":"_s, column);
    Place(Label, alTop);
    List = new TZelListBox(column);
    Place(List, alClient);
    Label->setBuddy(List);
    return column;
}

bool ContainsText(const QStringList& List, const QString& Text)
{
    return List.contains(Text, Qt::CaseInsensitive);
}

struct TFieldPair
{
    QString Name, DisplayName;
};

// Compares with letter case and throws when the name is missing, so callers must filter foreign
// names out first, as SelectFields does with Selected.
QString DisplayNameOf(const std::vector<TFieldPair>& Pairs, const QString& Name)
{
    for (const TFieldPair& pair : Pairs)
        if (pair.Name == Name)
            return pair.DisplayName;
    throw EAssertionFailed(u"Field name not found: "_s + Name, kUnitName);
}

// The way back from a display name. The first match wins, so display names have to differ from
// each other for each to lead back to its own field.
QString NameOf(const std::vector<TFieldPair>& Pairs, const QString& DisplayName)
{
    for (const TFieldPair& pair : Pairs)
        if (pair.DisplayName == DisplayName)
            return pair.Name;
    throw EAssertionFailed(u"Display name not found: "_s + DisplayName, kUnitName);
}

} // namespace

TfrmSelectFields::TfrmSelectFields(QWidget* AOwner) : TViewForm(AOwner)
{
    setFont(UxGuide()->GetMainFont());
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    SetPosition(poOwnerFormCenter);
    resize(480, 320);

    pnlBottom = new TZelPanel(this);
    Place(pnlBottom, alBottom);
    SetAlignWithMargins(pnlBottom, false);
    pnlTop = new TZelPanel(this);
    Place(pnlTop, alClient);
    SetAlignWithMargins(pnlTop, false);

    pnlLeft = NewListColumn(pnlTop, alLeft, SAvailableColumns, lblAvailableFields, lbAvailableFields);

    pnlCenter = new TZelPanel(pnlTop);
    Place(pnlCenter, alLeft, 1);
    SetAlignWithMargins(pnlCenter, false);
    // The three arrays run in parallel: caption, member and handler at one position belong to the
    // same button, and the loop's bound of 6 must match their length. Their order is also the
    // order on screen from top to bottom.
    const QString captions[] = {SAdd + u"->"_s, SAddAll + u" ->"_s, u"<- "_s + SRemove,
                                u"<- "_s + SRemoveAll, SMoveUp, SMoveDown};
    TZelButton** buttons[] = {&btnAdd, &btnAddAll, &btnRemove, &btnRemoveAll, &btnMoveUp, &btnMoveDown};
    void (TfrmSelectFields::*handlers[])() = {&TfrmSelectFields::Add, &TfrmSelectFields::AddAll,
                                              &TfrmSelectFields::Remove, &TfrmSelectFields::RemoveAll,
                                              &TfrmSelectFields::MoveUp, &TfrmSelectFields::MoveDown};
    for (int i = 0; i < 6; ++i) {
        *buttons[i] = new TZelButton(captions[i], pnlCenter);
        Place(*buttons[i], alTop, i);
        connect(*buttons[i], &QPushButton::clicked, this, handlers[i]);
    }

    pnlRight = NewListColumn(pnlTop, alClient, SSelectedColumns, lblSelectedFields, lbSelectedFields);

    // right-aligned controls nearest the edge first: Cancel, then OK left of it
    btnCancel = new TZelButton(SCancel, pnlBottom);
    btnCancel->SetCancel(true);
    btnCancel->SetModalResult(mrCancel);
    Place(btnCancel, alRight, 1);
    btnOK = new TZelButton(SOK, pnlBottom);
    btnOK->setDefault(true);
    btnOK->SetModalResult(mrOk);
    Place(btnOK, alRight, 0);

    connect(lbAvailableFields, &QListWidget::itemDoubleClicked, this, &TfrmSelectFields::Add);
    connect(lbSelectedFields, &QListWidget::itemDoubleClicked, this, &TfrmSelectFields::Remove);
    connect(lbAvailableFields, &QListWidget::currentRowChanged, this, &TfrmSelectFields::UpdateButtons);
    connect(lbSelectedFields, &QListWidget::currentRowChanged, this, &TfrmSelectFields::UpdateButtons);

    // Each call puts its second control right behind its first in the focus chain, so the calls
    // have to follow the chain from its start: available list, the six buttons, chosen list, OK,
    // Cancel.
    setTabOrder(lbAvailableFields, btnAdd);
    setTabOrder(btnAdd, btnAddAll);
    setTabOrder(btnAddAll, btnRemove);
    setTabOrder(btnRemove, btnRemoveAll);
    setTabOrder(btnRemoveAll, btnMoveUp);
    setTabOrder(btnMoveUp, btnMoveDown);
    setTabOrder(btnMoveDown, lbSelectedFields);
    setTabOrder(lbSelectedFields, btnOK);
    setTabOrder(btnOK, btnCancel);
    // The control pointers have no initial value, so ArrangeControls returns at once until this
    // flag is set. It must stay the last step of the constructor.
    FInitialized = true;
}

// Rebuilds both boxes from the string lists. The available side leaves out what is chosen and
// keeps the caller's order: with A, B, C, D available and C, A chosen, the left shows B, D and the
// right C, A. Both current rows go back to 0, so a command that wants another row sets it
// afterwards.
void TfrmSelectFields::RefreshLists()
{
    lbAvailableFields->clear();
    for (const QString& name : std::as_const(FAvailableFieldNames))
        if (!ContainsText(FSelectedFieldNames, name))
            lbAvailableFields->addItem(name);
    lbSelectedFields->clear();
    lbSelectedFields->addItems(FSelectedFieldNames);
    if (lbAvailableFields->count() > 0)
        lbAvailableFields->setCurrentRow(0);
    if (lbSelectedFields->count() > 0)
        lbSelectedFields->setCurrentRow(0);
}

// A current row of -1 means none and disables the commands of that side. With three chosen fields,
// row 0 allows only a move down, row 1 both ways and row 2 only a move up.
void TfrmSelectFields::UpdateButtons()
{
    const bool available = lbAvailableFields->currentRow() >= 0;
    const int selected = lbSelectedFields->currentRow();
    btnAdd->setEnabled(available);
    btnAddAll->setEnabled(available);
    btnRemove->setEnabled(selected >= 0);
    btnRemoveAll->setEnabled(selected >= 0);
    btnMoveUp->setEnabled(selected > 0);
    btnMoveDown->setEnabled(selected >= 0 && selected < lbSelectedFields->count() - 1);
}

void TfrmSelectFields::Add()
{
    const int index = lbAvailableFields->currentRow();
    if (lbAvailableFields->count() > 0 && index >= 0) {
        // Taken before the refresh, which shortens the list. With B, D shown, adding B leaves row
        // 0 on D, while adding D, the last, steps back to row 0 on B. Adding a sole item gives -1,
        // no row, in the list that is now empty.
        const bool last = index == lbAvailableFields->count() - 1;
        FSelectedFieldNames << lbAvailableFields->item(index)->text();
        RefreshLists();
        lbAvailableFields->setCurrentRow(last ? index - 1 : index);
        lbSelectedFields->setCurrentRow(lbSelectedFields->count() - 1);
    }
    UpdateButtons();
}

void TfrmSelectFields::AddAll()
{
    // The box shows only fields not yet chosen, so appending its items adds no duplicate. They go
    // behind the earlier choices in the order shown.
    for (int i = 0; i < lbAvailableFields->count(); ++i)
        FSelectedFieldNames << lbAvailableFields->item(i)->text();
    RefreshLists();
    UpdateButtons();
}

void TfrmSelectFields::Remove()
{
    const int index = lbSelectedFields->currentRow();
    if (lbSelectedFields->count() > 0 && index >= 0) {
        // The text is copied because RefreshLists frees the item it comes from, and it is needed
        // after that to find the field on the available side.
        const QString name = lbSelectedFields->item(index)->text();
        const bool last = index == lbSelectedFields->count() - 1;
        for (int i = 0; i < FSelectedFieldNames.size(); ++i)
            if (FSelectedFieldNames[i].compare(name, Qt::CaseInsensitive) == 0) {
                FSelectedFieldNames.removeAt(i);
                break;
            }
        RefreshLists();
        // An exact, case-sensitive search for the field that has just come back, so that it
        // becomes current and a following Add would choose it again. If it is not found, row 0
        // stays current.
        const auto found = lbAvailableFields->findItems(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (!found.isEmpty())
            lbAvailableFields->setCurrentItem(found.first());
        lbSelectedFields->setCurrentRow(last ? index - 1 : index);
    }
    UpdateButtons();
}

void TfrmSelectFields::RemoveAll()
{
    FSelectedFieldNames.clear();
    RefreshLists();
    UpdateButtons();
}

void TfrmSelectFields::MoveUp()
{
    MoveSelected(-1);
}

void TfrmSelectFields::MoveDown()
{
    MoveSelected(1);
}

// The target counts in the list after the item is taken out. Moving A of A, B, C down by 1 leaves
// B, C and inserts at 1, giving B, A, C. A step past either end, or no current row, changes
// nothing.
void TfrmSelectFields::MoveSelected(int Step)
{
    const int index = lbSelectedFields->currentRow();
    const int target = index + Step;
    if (index >= 0 && target >= 0 && target < lbSelectedFields->count()) {
        lbSelectedFields->insertItem(target, lbSelectedFields->takeItem(index));
        lbSelectedFields->setCurrentRow(target);
        // The box holds the new order, so the string list is read back from it; otherwise the next
        // RefreshLists would undo the move.
        FSelectedFieldNames.clear();
        for (int i = 0; i < lbSelectedFields->count(); ++i)
            FSelectedFieldNames << lbSelectedFields->item(i)->text();
    }
    UpdateButtons();
}

QSize TfrmSelectFields::GetMinimumClientSize() const
{
    const auto guide = UxGuide();
    const int bh = guide->GetCommandButtonHeight();
    // The height adds up the label, a column of six buttons with five gaps, and the bottom row
    // with its spacing, between the dialog margins. With a client height of 300 and a frame of 30,
    // the width is 330 * 4 / 3 = 440.
    const int client = guide->GetSpacingDialogBoxMarginVert() + lblAvailableFields->sizeHint().height()
        + guide->GetSpacingTextLabelVert() + 6 * bh + 5 * guide->GetSpacingBetweenButtonsVert() + bh
        + guide->GetSpacingUnrelatedControlsVert() + guide->GetSpacingDialogBoxMarginVert();
    const int frame = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // the width is four thirds of the whole window's minimum height
    return QSize((client + frame) * 4 / 3, client);
}

void TfrmSelectFields::ArrangeControls()
{
    if (!FInitialized)
        return;
    const auto guide = UxGuide();
    const int bh = guide->GetCommandButtonHeight();
    const int bw = guide->GetCommandButtonWidth();
    const int relatedH = guide->GetSpacingRelatedControlsHorz();
    const int betweenV = guide->GetSpacingBetweenButtonsVert();
    const int marginV = guide->GetSpacingDialogBoxMarginVert();
    const int marginH = guide->GetSpacingDialogBoxMarginHorz();
    const int labelV = guide->GetSpacingTextLabelVert();
    const int labelHeight = lblAvailableFields->sizeHint().height();
    lblAvailableFields->setFixedHeight(labelHeight);
    lblSelectedFields->setFixedHeight(labelHeight);
    for (TZelButton* button : {btnAdd, btnAddAll, btnRemove, btnRemoveAll, btnMoveUp, btnMoveDown}) {
        button->setFixedHeight(bh);
        // Add gets a top margin equal to the label with its margins, which puts it level with the
        // top of the lists. With a label of 15, a margin of 11 and a label gap of 5, that is 31.
        SetControlMargins(button, relatedH, button == btnAdd ? labelHeight + marginV + labelV : 0, relatedH, betweenV);
    }
    const QFontMetrics metrics(font());
    int widest = 0;
    for (TZelButton* button : {btnAdd, btnRemove, btnMoveUp, btnMoveDown})
        widest = std::max(widest, metrics.horizontalAdvance(TZelButton::MeasuredCaption(button->text())));
    // The column is never narrower than a standard button plus its side margins. With a widest
    // caption of 70, spacings of 11 and 7 and a standard width of 75, it is max(75, 92) + 14 =
    // 106.
    const int centerWidth = std::max(bw, widest + 2 * guide->GetSpacingUnrelatedControlsHorz()) + 2 * relatedH;
    pnlCenter->setFixedWidth(centerWidth);
    // Half of what the centre leaves; the right column fills the rest. A width of 480 with a
    // centre of 106 gives 187 on each side. The lower bound of 0 covers a window narrower than the
    // centre.
    pnlLeft->setFixedWidth(std::max(0, (width() - centerWidth) / 2));
    SetControlMargins(lblAvailableFields, marginH, marginV, 0, labelV);
    SetControlMargins(lbAvailableFields, marginH, 0, 0, 0);
    SetControlMargins(lblSelectedFields, 0, marginV, marginH, labelV);
    SetControlMargins(lbSelectedFields, 0, 0, marginH, 0);
    const int unrelatedV = guide->GetSpacingUnrelatedControlsVert();
    for (TZelButton* button : {btnOK, btnCancel}) {
        button->setFixedSize(bw, bh);
        SetControlMargins(button, 0, unrelatedV, button == btnOK ? guide->GetSpacingBetweenButtonsHorz() : marginH,
                          marginV);
    }
    pnlBottom->setFixedHeight(bh + unrelatedV + marginV);
    RealignControls(this);
    RealignControls(pnlTop);
}

void TfrmSelectFields::showEvent(QShowEvent* event)
{
    // A spontaneous show comes from the window system, such as restoring a minimized window, and
    // must not reset the rows. A show by the program fills the boxes, so the string lists have to
    // be set before it.
    if (!event->spontaneous()) {
        RefreshLists();
        UpdateButtons();
        ArrangeControls();
    }
    TViewForm::showEvent(event);
}

void TfrmSelectFields::resizeEvent(QResizeEvent* event)
{
    TViewForm::resizeEvent(event);
    ArrangeControls();
}

bool SelectFields(const QStringList& Names, const QStringList& DisplayNames, QStringList& Selected,
                  const QString& Caption)
{
    std::vector<TFieldPair> pairs;
    // A field without a display name of its own is shown by its name: names A, B with the single
    // display name Alpha give Alpha and B.
    for (int i = 0; i < Names.size(); ++i)
        pairs.push_back({Names[i], i < DisplayNames.size() ? DisplayNames[i] : Names[i]});
    const auto dialog = std::make_unique<TfrmSelectFields>();
    // The placement is saved under the object name, so the name is set before persistence is
    // switched on.
    dialog->setObjectName(u"TfrmSelectFields"_s);
    dialog->SetPersistPlacement(true);
    dialog->setWindowTitle(Caption);
    dialog->ArrangeControls();
    for (const QString& name : Names)
        dialog->AvailableFieldNames() << DisplayNameOf(pairs, name);
    for (const QString& name : Selected)
        if (Names.contains(name))
            dialog->SelectedFieldNames() << DisplayNameOf(pairs, name);
    if (dialog->ShowModal() != mrOk)
        return false;
    Selected.clear();
    for (const QString& displayName : std::as_const(dialog->SelectedFieldNames()))
        Selected << NameOf(pairs, displayName);
    return true;
}
