#include "Korvane.CellEditors.h"

#include "Zel.Data.DB.h"

bool CellEditorReadOnly(TField* field)
{
    return field->ReadOnly() || !field->DataSet() || !field->DataSet()->CanModify();
}

void BeginCellEdit(TField* field)
{
    TDataSet* ds = field->DataSet();
    if (ds->State() != dsEdit && ds->State() != dsInsert)
        ds->Edit();
}
