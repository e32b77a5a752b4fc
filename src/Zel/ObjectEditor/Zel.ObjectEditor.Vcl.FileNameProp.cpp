/*
 * Adds a file dialog to the plain text editor inherited from the string editor. The dialog comes
 * from the service registry and is configured once, when the row is built; later clicks reuse it
 * and merely hand it the current file name. The text written to the edit reaches the property
 * through the link AddTextEditor made.
 */
#include "Zel.ObjectEditor.Vcl.FileNameProp.h"

#include "Zel.Edit.h"
#include "Zel.ObjectEditor.FileNameProp.h"
#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"
#include "Zel.System.FileNameTypes.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Services.h"

namespace {
constexpr const char* kUnit = "Zel.ObjectEditor.Vcl.FileNameProp";
} // namespace

void TFileNameHelper::ButtonClick()
{
    // Without a registered dialog service the button is still there, but a click ends here.
    if (!FEdit || !FOpenDialog)
        return;
    FOpenDialog->SetFileName(FEdit->text());
    // The edit is written after a confirmed dialog only, so cancelling keeps the old name.
    if (FOpenDialog->Execute())
        FEdit->setText(FOpenDialog->GetFileName());
}

bool TVclFileNamePropertyEditor::HandlesProperty(const QMetaProperty& PropInfo, TProperty*)
{
    return PropInfo.metaType() == QMetaType::fromType<TFileName>();
}

void TVclFileNamePropertyEditor::AddPropertyEditor(TClass, const QString& PropertyName, TProperty* Property,
                                                   QObject* Container, TObjectEditorHelper* Helper)
{
    AddTextEditor(PropertyName, Property, Container, Helper, kUnit);
    QWidget* container = ZelPropertyEditors::RequireWindowed(Container, kUnit);
    auto* helper = new TFileNameHelper(container);
    if (IOpenDialogRef dialog = GetService<IOpenDialog>()) {
        // An entry of another kind is accepted as well; the dialog then keeps the settings it came
        // with.
        if (auto* kind = qobject_cast<TFileNameProperty*>(Property)) {
            dialog->SetIsSaveDialog(kind->IsSaveDialog());
            dialog->SetDefaultExt(kind->DefaultExt());
            dialog->SetFilter(kind->Filter());
            dialog->SetInitialDir(kind->InitialDir());
            dialog->SetOptions(kind->Options());
            dialog->SetOptionsEx(kind->OptionsEx());
            dialog->SetTitle(kind->Title());
        }
        // The helper keeps the reference, since the local one ends with this block while the
        // clicks come later.
        helper->SetOpenDialog(dialog);
    }
    helper->SetEdit(ZelPropertyEditors::AddBrowseButton(container, PropertyName, Helper, [helper] {
        helper->ButtonClick();
    }));
}

namespace {
const TUnitRegistration unitReg("Zel.ObjectEditor.Vcl.FileNameProp", uoRegistrations + 49, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TVclFileNamePropertyEditor>());
});
} // namespace
