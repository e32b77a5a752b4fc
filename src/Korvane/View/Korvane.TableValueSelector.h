#pragma once
// The foreign-key value selector: the parent table's rows, read-only, in a
// data grid placed on the row whose key is the cell's value; OK hands back
// the key of the row chosen. Header sorting re-reads the rows in that order
// and keeps the chosen row. Main thread; SelectTableValue creates, shows
// modally and frees the window.

#include "Korvane.CellEditorForm.h"

#include <QtCore/QVariant>

class TDataSource;
class TDLQuery;
class TDLSQLiteDatabase;
class TZelButton;
class TZelDBGrid;

class TfrmTableValueSelector : public TCellEditorForm
{
    Q_OBJECT

public:
    explicit TfrmTableValueSelector(QWidget* parent = nullptr);
    ~TfrmTableValueSelector() override;

    // TableName may be schema-qualified ("aux.parent"); each part is quoted
    // in the statement. True when OK was pressed on a row whose key differs
    // from Value, which then holds it; errors of the open propagate.
    static bool SelectTableValue(TDLSQLiteDatabase* Database, const QString& TableName, const QString& FieldName,
                                 QVariant& Value);

    TZelDBGrid* Grid() const { return FDataGrid; }
    TDLQuery* Query() const { return FQuery; }
    // The key of the current row.
    QVariant CurrentValue() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Layout() override;
    void SortingChanged();

    TZelButton* FOKButton = nullptr;
    TZelButton* FCancelButton = nullptr;
    TZelDBGrid* FDataGrid = nullptr;
    TDataSource* FDataSource = nullptr;
    TDLQuery* FQuery = nullptr;
    QString FFieldName;
    bool FInitialized = false;
};
