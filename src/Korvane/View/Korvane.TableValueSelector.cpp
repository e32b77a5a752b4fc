/*
 * Opens a modal grid over a parent table so the user can pick a key for a foreign-key cell. Rows
 * flow from the query through the data source to the grid, and the query's current record is the
 * selection. SelectTableValue opens the query and places it on the present value, then reads the
 * key back through CurrentValue once OK closes the window. A sort change takes the same path:
 * remember the key, re-read, locate it again.
 */
#include "Korvane.TableValueSelector.h"

#include "Korvane.ViewTools.h"
#include "Zel.Button.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DBGrid.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.UI.Tools.Vcl.h"

#include <QtWidgets/QApplication>

using namespace Qt::StringLiterals;

namespace {

// The engine finds a bare parent name in temp, main, then the attached
// files; a qualified one in its schema. Every part is quoted, so a name
// like "order" or one holding a dot still reads.
QString QuotedTableName(const QString& tableName)
{
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    return schema.isEmpty() ? QuoteIdentifier(name) : QuoteIdentifier(schema) + u"."_s + QuoteIdentifier(name);
}

// The caption shows a name as the user writes it: "main" left out.
QString CaptionTableName(const QString& tableName)
{
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    // "MAIN.orders" and "orders" both show as orders, since the schema is compared without regard
    // to case, while "aux.orders" keeps its prefix.
    if (schema.isEmpty() || schema.compare(u"main"_s, Qt::CaseInsensitive) == 0)
        return QuoteIdentifierIfNeeded(name);
    return QuoteIdentifierIfNeeded(schema) + u"."_s + QuoteIdentifierIfNeeded(name);
}

} // namespace

TfrmTableValueSelector::TfrmTableValueSelector(QWidget* parent)
    : TCellEditorForm(u"TableValueSelector"_s, true, parent)
{
    FQuery = new TDLQuery(this);
    FDataSource = new TDataSource(this);
    FDataSource->SetDataSet(FQuery);
    FDataGrid = new TZelDBGrid(this);
    FDataGrid->setObjectName(u"DataGrid"_s);
    FDataGrid->SetReadOnly(true);
    FDataGrid->SetSorting(true);
    // With no settings service the grid simply keeps its own display defaults.
    if (const auto settings = UISettings()) {
        FDataGrid->SetShowFilter(settings->GetShowFilter());
        FDataGrid->ShowCellHints = settings->GetShowCellHints();
        FDataGrid->SetCellAutoHeight(settings->GetCellAutoHeight());
        FDataGrid->SetShowImages(settings->GetShowImages());
        FDataGrid->SetShowNullValues(settings->GetShowNullValues());
        FDataGrid->SetShowHyperlinks(settings->GetShowHyperlinks());
        FDataGrid->SetHighlightSuspiciousValues(settings->GetHighlightSuspiciousValues());
    }
    FDataGrid->SetDataSource(FDataSource);
    FDataGrid->OnSortingChanged = [this](TZelDBGridDX*) { SortingChanged(); };
    FOKButton = AddButton(u"OK"_s, u"OKButton"_s, QString(), mrOk);
    FCancelButton = AddButton(u"Cancel"_s, u"CancelButton"_s, QString(), mrCancel);
    setTabOrder(FDataGrid, FOKButton);

    ResizeToBase(760, 560);
    const auto ux = UxGuide();
    const int minHeight = 5 * ux->GetCommandButtonHeight() + 4 * ux->GetSpacingBetweenButtonsVert()
                          + 2 * ux->GetSpacingDialogBoxMarginVert() + ux->GetComboBoxHeight();
    setMinimumSize(minHeight * 4 / 3, minHeight);
    // Layout returns at once until this is set, so a call that arrives while the controls are
    // still being made never meets a null grid.
    FInitialized = true;
    Layout();
}

TfrmTableValueSelector::~TfrmTableValueSelector()
{
    // the grid lets go of the query before either goes
    FDataGrid->SetDataSource(nullptr);
    // The links are undone from the grid inwards: first grid to data source, then data source to
    // query.
    FDataSource->SetDataSet(nullptr);
}

bool TfrmTableValueSelector::SelectTableValue(TDLSQLiteDatabase* Database, const QString& TableName,
                                              const QString& FieldName, QVariant& Value)
{
    // The form lives on the stack, so its grid and query are released on every way out, including
    // an exception from Open.
    TfrmTableValueSelector form;
    form.setWindowTitle(u"Select foreign key "_s + u" "_s + CaptionTableName(TableName) + u"."_s
                        + QuoteIdentifierIfNeeded(FieldName));
    form.setFont(UxGuide()->GetMainFont());
    form.FFieldName = FieldName;
    {
        // The inner block ends the wait cursor before the modal loop starts; otherwise it would
        // stay on while the user chooses.
        TWaitCursor wait;
        form.FQuery->SetDatabase(Database);
        form.FQuery->SetSQLText(u"select * from "_s + QuotedTableName(TableName));
        form.FQuery->SetReadOnly(true);
        form.FQuery->Open();
        form.FQuery->Locate(FieldName, Value, {});
    }
    if (form.ShowModal() != mrOk)
        return false;
    const QVariant chosen = form.CurrentValue();
    // Null is settled apart from the comparison of values: null against null is no change, null
    // against 5 is a change, and only two non-null keys are compared with ==.
    const bool bothNull = chosen.isNull() && Value.isNull();
    if (bothNull || (!chosen.isNull() && !Value.isNull() && chosen == Value))
        return false;
    Value = chosen;
    return true;
}

QVariant TfrmTableValueSelector::CurrentValue() const
{
    // A closed query, an unknown field, an empty table and a null key all give the same null
    // result.
    TField* field = FQuery->Active() ? FQuery->FindField(FFieldName) : nullptr;
    if (!field || FQuery->IsEmpty() || field->IsNull())
        return {};
    return field->AsVariant();
}

void TfrmTableValueSelector::SortingChanged()
{
    // The key must be read before the sorting is applied, because the re-read loses the current
    // row.
    const QVariant key = CurrentValue();
    ApplyGridSorting(FDataGrid);
    if (FQuery->Active())
        FQuery->Locate(FFieldName, key, {});
}

void TfrmTableValueSelector::showEvent(QShowEvent* event)
{
    TCellEditorForm::showEvent(event);
    Layout();
    FDataGrid->setFocus();
}

void TfrmTableValueSelector::Layout()
{
    if (!FInitialized)
        return;
    FDataGrid->setGeometry(EditArea(LayoutFrame()));
}
