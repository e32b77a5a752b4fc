/*
 * Keeps a check box and a boolean field in step through FLink's two callbacks; a null or absent
 * field shows as unchecked.
 */
#include "Zel.DBCheckBox.h"

TZelDBCheckBox::TZelDBCheckBox(QWidget* parent) : QCheckBox(parent)
{
    FLink.OnDataChange = [this] {
        TField* field = FLink.Field();
        const QSignalBlocker block(this);
        setChecked(field && !field->IsNull() && field->AsBoolean());
        setEnabled(!FLink.FieldReadOnly());
    };
    FLink.OnUpdateData = [this] {
        if (TField* field = FLink.Field())
            field->SetAsBoolean(isChecked());
    };
    connect(this, &QCheckBox::clicked, this, [this] {
        // The click has already flipped the box, so a refused edit reloads the field's value.
        if (!FLink.Edit()) {
            FLink.OnDataChange();
            return;
        }
        FLink.SetModified();
        FLink.UpdateRecord();
    });
    FLink.OnDataChange();
}
