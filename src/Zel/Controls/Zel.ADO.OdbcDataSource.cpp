/*
 * Builds an ODBC connection string from a data source or a driver plus a grid of named attributes.
 * PromptConnectionString drives it: Fill parses the old string into the two lists and the grid,
 * the dialog runs, and Answer joins the checked list's selection with the grid rows. The radio
 * buttons decide which list is enabled and which one Answer reads. The grid keeps an empty last
 * row for typing; EnsureEmptyRow adds it after edits, while Fill adds its own.
 */
#include "Zel.ADO.OdbcDataSource.h"

#include "Zel.ADO.Odbc.h"
#include "Zel.Button.h"
#include "Zel.GroupBox.h"
#include "Zel.Labels.h"
#include "Zel.RadioButton.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

TfrmOdbcDataSource::TfrmOdbcDataSource(QWidget* AOwner) : TViewForm(AOwner)
{
    const auto guide = UxGuide();
    setFont(guide->GetMainFont());
    setWindowTitle(u"ODBC Data Source"_s);
    SetPosition(poOwnerFormCenter);
    const int marginHorz = guide->GetSpacingDialogBoxMarginHorz();
    const int marginVert = guide->GetSpacingDialogBoxMarginVert();
    const int related = guide->GetSpacingRelatedControlsVert();

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(marginHorz, marginVert, marginHorz, marginVert);
    form->setSpacing(guide->GetSpacingUnrelatedControlsVert());

    auto* sources = new QHBoxLayout();
    sources->setSpacing(guide->GetSpacingUnrelatedControlsHorz());
    // The radio button and list come in as references to the members, so each call creates one
    // column and fills in its two fields. Equal stretch gives both columns the same share of the
    // width.
    const auto column = [&](TZelRadioButton*& radio, QListWidget*& list, const QString& caption) {
        auto* box = new QVBoxLayout();
        box->setSpacing(related);
        radio = new TZelRadioButton(caption, this);
        radio->setFixedHeight(guide->GetRadioButtonHeight());
        list = new QListWidget(this);
        box->addWidget(radio);
        box->addWidget(list, 1);
        sources->addLayout(box, 1);
    };
    column(FUseDataSourceRadioButton, FDataSourceList, u"&Data source"_s);
    column(FUseDriverRadioButton, FDriverList, u"D&river"_s);
    form->addLayout(sources, 1);

    auto* attributesLabel = new TZelLabel(u"&Attributes"_s, this);
    form->addWidget(attributesLabel);
    FAttributeGrid = new QTableWidget(0, 2, this);
    FAttributeGrid->setHorizontalHeaderLabels({u"Name"_s, u"Value"_s});
    FAttributeGrid->horizontalHeader()->setStretchLastSection(true);
    FAttributeGrid->verticalHeader()->hide();
    FAttributeGrid->verticalHeader()->setDefaultSectionSize(guide->GetTextBoxHeight());
    attributesLabel->setBuddy(FAttributeGrid);
    form->addWidget(FAttributeGrid, 1);

    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(guide->GetSpacingBetweenButtonsHorz());
    bottom->addStretch(1);
    const auto button = [&](const QString& caption, int result) {
        auto* b = new TZelButton(this);
        b->SetAutoWidth(true);
        b->SetCaption(caption);
        b->SetModalResult(result);
        b->setFixedHeight(guide->GetCommandButtonHeight());
        bottom->addWidget(b);
        return b;
    };
    FOKButton = button(u"OK"_s, mrOk);
    FOKButton->setDefault(true);
    FCancelButton = button(u"Cancel"_s, mrCancel);
    FCancelButton->SetCancel(true);
    form->addLayout(bottom);

    for (const TOdbcDataSource& source : OdbcDataSources()) {
        auto* item = new QListWidgetItem(source.Name, FDataSourceList);
        item->setToolTip(source.Description);
    }
    FDriverList->addItems(OdbcDrivers());
    for (TZelRadioButton* radio : {FUseDataSourceRadioButton, FUseDriverRadioButton})
        connect(radio, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    connect(FAttributeGrid, &QTableWidget::cellChanged, this, [this] { EnsureEmptyRow(); });
    // Checked after the connections, so that the toggle runs UpdateControls and the driver list
    // starts disabled.
    FUseDataSourceRadioButton->setChecked(true);
    EnsureEmptyRow();
    resize(70 * guide->GetHorzBaseUnits(), 26 * guide->GetVertBaseUnits());
}

void TfrmOdbcDataSource::UpdateControls()
{
    // Only the enabled state changes. A selection in the disabled list stays and is there again
    // when the user switches back.
    const bool source = FUseDataSourceRadioButton->isChecked();
    FDataSourceList->setEnabled(source);
    FDriverList->setEnabled(!source);
}

void TfrmOdbcDataSource::EnsureEmptyRow()
{
    // Only the name cell of the last row counts. A freshly inserted row has no item there and is
    // taken as empty, so no second one follows. When a name is typed into the last of 2 rows, row
    // 2 is inserted below it; a value alone adds nothing.
    const int rows = FAttributeGrid->rowCount();
    const QTableWidgetItem* last = rows > 0 ? FAttributeGrid->item(rows - 1, 0) : nullptr;
    if (rows == 0 || (last && !last->text().isEmpty()))
        FAttributeGrid->insertRow(rows);
}

void TfrmOdbcDataSource::Fill(const QString& ConnStr)
{
    // Unblocked, setting the name of row 0 would make EnsureEmptyRow insert row 1 at once, and the
    // next attribute would land in row 2 with a gap between them.
    const QSignalBlocker block(FAttributeGrid);
    FAttributeGrid->setRowCount(0);
    const auto select = [](QListWidget* list, const QString& name) {
        // The whole name is compared without regard to case, so "sales" selects an entry "Sales".
        const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchFixedString);
        if (found.isEmpty())
            list->insertItem(0, name);   // named by the string but not installed: kept, not lost
        list->setCurrentItem(found.isEmpty() ? list->item(0) : found.first());
    };
    // If the string holds both keys, both lists get a selection and the one parsed later decides
    // the radio button. With neither, the button stays as it was. All other keys become grid rows
    // in the order parsed.
    for (const auto& [key, value] : ParseConnectionString(ConnStr)) {
        if (key.compare(u"DSN"_s, Qt::CaseInsensitive) == 0) {
            select(FDataSourceList, value);
            FUseDataSourceRadioButton->setChecked(true);
        } else if (key.compare(u"DRIVER"_s, Qt::CaseInsensitive) == 0) {
            select(FDriverList, value);
            FUseDriverRadioButton->setChecked(true);
        } else {
            const int row = FAttributeGrid->rowCount();
            FAttributeGrid->insertRow(row);
            FAttributeGrid->setItem(row, 0, new QTableWidgetItem(key));
            FAttributeGrid->setItem(row, 1, new QTableWidgetItem(value));
        }
    }
    // The grid's signals are still blocked, so the empty row for typing has to be added by hand.
    FAttributeGrid->insertRow(FAttributeGrid->rowCount());
}

QString TfrmOdbcDataSource::Answer() const
{
    const bool source = FUseDataSourceRadioButton->isChecked();
    const QListWidgetItem* chosen = (source ? FDataSourceList : FDriverList)->currentItem();
    // Nothing selected in the checked list gives an empty string, whatever the grid holds;
    // PromptConnectionString relies on this.
    if (!chosen)
        return QString();
    // A data source "Sales" gives "DSN=Sales;" and a driver "Sales" gives "DRIVER={Sales};". The
    // closing semicolon lets the attributes follow directly.
    QString result = source ? u"DSN="_s + chosen->text() + u';' : u"DRIVER={"_s + chosen->text() + u"};"_s;
    QList<std::pair<QString, QString>> attributes;
    for (int row = 0; row < FAttributeGrid->rowCount(); ++row) {
        const QTableWidgetItem* name = FAttributeGrid->item(row, 0);
        const QTableWidgetItem* value = FAttributeGrid->item(row, 1);
        // Rows with a blank name are left out, among them the empty last row. Names are trimmed
        // but values are kept exactly as typed, and a value cell never filled in counts as empty
        // text.
        if (name && !name->text().trimmed().isEmpty())
            attributes.append({name->text().trimmed(), value ? value->text() : QString()});
    }
    return result + BuildConnectionString(attributes);
}

QString PromptConnectionString(QWidget* ParentWindow, const QString& ConnStr)
{
    const auto form = std::make_unique<TfrmOdbcDataSource>(ParentWindow);
    form->Fill(ConnStr);
    if (form->ShowModal() != mrOk)
        return ConnStr;
    const QString answer = form->Answer();
    // OK without a selection keeps the old string, so a caller's text is not wiped by an empty
    // answer.
    return answer.isEmpty() ? ConnStr : answer;
}
