/*
 * Adds a folder browser to the plain text editor inherited from the string editor. AddTextEditor
 * supplies the edit and its link to the property, so the helper made here merely moves a folder
 * between the edit and the dialog.
 */
#include "Zel.ObjectEditor.Vcl.DirectoryNameProp.h"

#include "Zel.Edit.h"
#include "Zel.FolderDialog.h"
#include "Zel.ObjectEditor.DirectoryNameProp.h"
#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"
#include "Zel.System.FileNameTypes.h"
#include "Zel.System.Initialization.h"

namespace {
constexpr const char* kUnit = "Zel.ObjectEditor.Vcl.DirectoryNameProp";
} // namespace

void TDirectoryNameHelper::ButtonClick()
{
    if (!FEdit)
        return;
    // The dialog works on a copy, so a cancelled choice leaves the edit as it was.
    QString folder = FEdit->text();
    if (BrowseForFolder(FTitle, folder))
        FEdit->setText(folder);
}

bool TVclDirectoryNamePropertyEditor::HandlesProperty(const QMetaProperty& PropInfo, TProperty*)
{
    return PropInfo.metaType() == QMetaType::fromType<TDirectoryName>();
}

void TVclDirectoryNamePropertyEditor::AddPropertyEditor(TClass, const QString& PropertyName, TProperty* Property,
                                                        QObject* Container, TObjectEditorHelper* Helper)
{
    AddTextEditor(PropertyName, Property, Container, Helper, kUnit);
    QWidget* container = ZelPropertyEditors::RequireWindowed(Container, kUnit);
    auto* helper = new TDirectoryNameHelper(container);
    // Another kind of entry is accepted too; the title then stays empty.
    if (auto* kind = qobject_cast<TDirectoryNameProperty*>(Property))
        helper->SetTitle(kind->Title());
    // The click handler needs the helper before the edit is known. SetEdit supplies the edit from
    // the call's result, and until then ButtonClick does nothing.
    helper->SetEdit(ZelPropertyEditors::AddBrowseButton(container, PropertyName, Helper, [helper] {
        helper->ButtonClick();
    }));
}

namespace {
const TUnitRegistration unitReg("Zel.ObjectEditor.Vcl.DirectoryNameProp", uoRegistrations + 46, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TVclDirectoryNamePropertyEditor>());
});
} // namespace
