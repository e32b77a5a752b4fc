/*
 * Supplies the one-line text editor for object views and registers it with TObjectEditor.
 * HandlesProperty decides whether a property is taken, and AddPropertyEditor then places an edit
 * in the property's panel through AddTextEditor, which derived editors can call with their own
 * unit name.
 */
#include "Zel.ObjectEditor.Vcl.StringProp.h"

#include "Zel.Controls.h"
#include "Zel.Data.Identifier.h"
#include "Zel.Edit.h"
#include "Zel.ObjectEditor.StringProp.h"
#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"
#include "Zel.System.Initialization.h"

using namespace Qt::StringLiterals;

namespace {
constexpr const char* kUnit = "Zel.ObjectEditor.Vcl.StringProp";
} // namespace

bool TVclStringPropertyEditor::HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property)
{
    // The type must match exactly. Property may be null or of another class; the cast then gives
    // null and the property is accepted by its type alone. Only a TStringProperty that is
    // MultiLine is turned away.
    const QMetaType t = PropInfo.metaType();
    if (t != QMetaType::fromType<QString>() && t != QMetaType::fromType<TIdentString>())
        return false;
    auto* text = qobject_cast<TStringProperty*>(Property);
    return !(text && text->MultiLine());
}

TZelEdit* TVclStringPropertyEditor::AddTextEditor(const QString& PropertyName, TProperty* Property,
                                                  QObject* Container, TObjectEditorHelper* Helper, const char* Unit)
{
    QWidget* panel = ZelPropertyEditors::RequireWindowed(Container, Unit);
    auto* edit = new TZelEdit(panel);
    edit->setObjectName(u"ed"_s + PropertyName);
    SetControlAlign(edit, alClient);
    edit->setReadOnly(ZelPropertyEditors::IsReadOnly(Property));
    Helper->Add(edit, &ZelObjectEditorVcl::CenterInHost);
    // The binding names the edit's property and its change event by text, so both strings must
    // stay equal to the names TZelEdit publishes.
    auto* helper = new TControlBindingHelper(Helper, edit, u"Text"_s, u"OnChange"_s);
    helper->SetPropertyName(PropertyName);
    return edit;
}

void TVclStringPropertyEditor::AddPropertyEditor(TClass, const QString& PropertyName, TProperty* Property,
                                                 QObject* Container, TObjectEditorHelper* Helper)
{
    AddTextEditor(PropertyName, Property, Container, Helper, kUnit);
}

namespace {
// The registration runs from a static object, so linking this unit in is enough to make the editor
// known.
const TUnitRegistration unitReg("Zel.ObjectEditor.Vcl.StringProp", uoRegistrations + 44, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TVclStringPropertyEditor>());
});
} // namespace
