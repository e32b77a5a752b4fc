/*
 * Claims properties whose meta type is exactly bool and builds their editor. The switch is created
 * in the panel passed in, set up from the entry, and then tied to the property by a binding helper
 * created under the object editor's own helper.
 */
#include "Zel.ObjectEditor.Vcl.BoolProp.h"

#include "Zel.Controls.h"
#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"
#include "Zel.System.Initialization.h"
#include "Zel.ToggleSwitch.h"

using namespace Qt::StringLiterals;

namespace {
constexpr const char* kUnit = "Zel.ObjectEditor.Vcl.BoolProp";
} // namespace

bool TVclBooleanPropertyEditor::HandlesProperty(const QMetaProperty& PropInfo, TProperty*)
{
    return PropInfo.metaType() == QMetaType::fromType<bool>();
}

void TVclBooleanPropertyEditor::AddPropertyEditor(TClass, const QString& PropertyName, TProperty* Property,
                                                  QObject* Container, TObjectEditorHelper* Helper)
{
    QWidget* panel = ZelPropertyEditors::RequireWindowed(Container, kUnit);
    auto* toggle = new TZelToggleSwitch(panel);
    toggle->setObjectName(u"tgl"_s + PropertyName);
    SetControlAlign(toggle, alClient);
    toggle->setText(Property->GetValue(ZelAttributeKeys::Caption));
    // A read-only entry still shows its value; only the user's input is blocked.
    toggle->setEnabled(!ZelPropertyEditors::IsReadOnly(Property));
    toggle->setAttribute(Qt::WA_TranslucentBackground);
    auto* helper = new TControlBindingHelper(Helper, toggle, u"Checked"_s, u"OnClick"_s);
    // The property is named last, once the switch is fully set up and the helper knows its control
    // and event.
    helper->SetPropertyName(PropertyName);
}

namespace {
const TUnitRegistration unitReg("Zel.ObjectEditor.Vcl.BoolProp", uoRegistrations + 40, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TVclBooleanPropertyEditor>());
});
} // namespace
