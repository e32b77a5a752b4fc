/*
 * Shows the linked field's amount in a spin box and passes user changes to the link, which writes
 * them back when editing finishes.
 */
#include "Zel.DBCurrencyEdit.h"

#include <limits>

TZelDBCurrencyEdit::TZelDBCurrencyEdit(QWidget* parent) : QDoubleSpinBox(parent)
{
    setDecimals(2);
    setRange(-1e15, 1e15);
    setButtonSymbols(NoButtons);
    FLink.OnDataChange = [this] {
        TField* field = FLink.Field();
        // Without the blocker, loading a value would emit valueChanged and put the dataset in
        // edit.
        const QSignalBlocker block(this);
        setValue(field && !field->IsNull() ? field->AsFloat() : 0.0);
        setReadOnly(FLink.FieldReadOnly());
    };
    FLink.OnUpdateData = [this] {
        if (TField* field = FLink.Field())
            field->SetAsFloat(value());
    };
    connect(this, &QDoubleSpinBox::valueChanged, this, [this] {
        if (FLink.Edit())
            FLink.SetModified();
    });
    connect(this, &QDoubleSpinBox::editingFinished, this, [this] { FLink.UpdateRecord(); });
    FLink.OnDataChange();
}
