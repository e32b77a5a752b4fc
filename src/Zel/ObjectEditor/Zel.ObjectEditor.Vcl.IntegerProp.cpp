/*
 * Edits whole-number properties in a spin edit and registers that editor with the object editor.
 * HandlesProperty decides by the property's meta type; AddPropertyEditor makes the spin edit,
 * applies the entry's limits and leaves a binding helper to tie it to the property.
 */
#include "Zel.ObjectEditor.Vcl.IntegerProp.h"

#include "Zel.Controls.h"
#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"
#include "Zel.SpinEdit.h"
#include "Zel.System.Initialization.h"

using namespace Qt::StringLiterals;

namespace {
constexpr const char* kUnit = "Zel.ObjectEditor.Vcl.IntegerProp";
} // namespace

bool TVclIntegerPropertyEditor::HandlesProperty(const QMetaProperty& PropInfo, TProperty*)
{
    // Tested first, so an enumeration is refused even where its meta type reports an integer.
    if (PropInfo.isEnumType())
        return false;
    switch (PropInfo.metaType().id()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::SChar: case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

void TVclIntegerPropertyEditor::AddPropertyEditor(TClass, const QString& PropertyName, TProperty* Property,
                                                  QObject* Container, TObjectEditorHelper* Helper)
{
    QWidget* panel = ZelPropertyEditors::RequireWindowed(Container, kUnit);
    auto* spin = new TZelSpinEdit(panel);
    spin->setObjectName(u"se"_s + PropertyName);
    SetControlAlign(spin, alClient);
    spin->setReadOnly(ZelPropertyEditors::IsReadOnly(Property));
    bool ok = false;
    // toLongLong sets ok afresh at each call, so either limit can stand alone: with a Min of " 10
    // " and an empty Max only SetMin(10) runs.
    const qint64 min = Property->GetValue(ZelAttributeKeys::Min).trimmed().toLongLong(&ok);
    if (ok)
        spin->SetMin(double(min));
    const qint64 max = Property->GetValue(ZelAttributeKeys::Max).trimmed().toLongLong(&ok);
    if (ok)
        spin->SetMax(double(max));
    Helper->Add(spin, &ZelObjectEditorVcl::CenterInHost);
    auto* helper = new TControlBindingHelper(Helper, spin, u"Value"_s, u"OnChange"_s);
    helper->SetPropertyName(PropertyName);
}

namespace {
const TUnitRegistration unitReg("Zel.ObjectEditor.Vcl.IntegerProp", uoRegistrations + 42, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TVclIntegerPropertyEditor>());
});
} // namespace
