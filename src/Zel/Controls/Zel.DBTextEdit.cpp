/*
 * Binds a line edit to a field: FLink loads the text, and UpdateRecord sends it back.
 */
#include "Zel.DBTextEdit.h"

TZelDBTextEdit::TZelDBTextEdit(QWidget* parent) : QLineEdit(parent)
{
    FLink.OnDataChange = [this] {
        TField* field = FLink.Field();
        setText(field ? (FLink.Editing() ? field->Text() : field->DisplayText()) : QString());
        setReadOnly(FLink.FieldReadOnly());
    };
    FLink.OnUpdateData = [this] {
        if (TField* field = FLink.Field())
            field->SetText(text());
    };
    // Qt emits textEdited for user input only, so the setText above never starts an edit.
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (FLink.Edit())
            FLink.SetModified();
    });
    connect(this, &QLineEdit::editingFinished, this, [this] { FLink.UpdateRecord(); });
    FLink.OnDataChange();
}
