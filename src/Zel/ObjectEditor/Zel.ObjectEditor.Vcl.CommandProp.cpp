/*
 * Shows a property in a read-only edit beside a button that runs a command on the source object.
 * AddPropertyEditor creates the button, the edit and a TCommandHelper that links them. A binding
 * feeds the edit from the property, and a click runs OnExecute and then reads the property afresh.
 */
#include "Zel.ObjectEditor.Vcl.CommandProp.h"

#include "Zel.Binding.Properties.h"
#include "Zel.Button.h"
#include "Zel.Controls.h"
#include "Zel.Edit.h"
#include "Zel.ObjectEditor.CommandProp.h"
#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUnit = "Zel.ObjectEditor.Vcl.CommandProp";

void CommandButtonRule(QObject* Target)
{
    ZelObjectEditorVcl::CenterInHost(Target);
    ZelPropertyEditors::CommandButtonWidthRule(Target);
}

// Centring comes first; the margins it leaves are then read back and just the right one is
// replaced, by the gap that separates the edit from the button.
void CommandEditRule(QObject* Target)
{
    ZelObjectEditorVcl::CenterInHost(Target);
    auto* w = static_cast<QWidget*>(Target);
    const QMargins m = ControlMargins(w);
    SetControlMargins(w, m.left(), m.top(), UxGuide()->GetSpacingSmallestSpaceBetweenControlsHorz(), m.bottom());
}

} // namespace

TCommandHelper::TCommandHelper(QObject* Owner) : TPropertyEditorHelper(Owner) {}

TCommandHelper::~TCommandHelper()
{
    // Done while UnbindSource still resolves to this class, which it no longer would in the base
    // destructor.
    SetSource(nullptr);
}

void TCommandHelper::ButtonClick()
{
    // The row may have no handler, or its entry may be gone, in which case the click merely
    // refreshes the edit.
    if (FProp && FProp->OnExecute)
        FProp->OnExecute(Source());
    // The read goes to the source by property name, past the binding. A value that QVariant cannot
    // turn into a string shows as empty text.
    if (FEdit && Source() && !PropertyName().isEmpty())
        FEdit->setText(Source()->property(PropertyName().toLatin1().constData()).toString());
}

void TCommandHelper::BindSource()
{
    // One direction is enough, since the user cannot type into the edit.
    if (Source() && FEdit)
        PropertyBinding().Add(Source(), PropertyName(), FEdit, u"Text"_s);
}

void TCommandHelper::UnbindSource()
{
    if (FEdit)
        PropertyBinding().RemoveBindingsForObject(FEdit);
}

bool TVclCommandPropertyEditor::HandlesProperty(const QMetaProperty&, TProperty* Property)
{
    return qobject_cast<TCommandProperty*>(Property) != nullptr;
}

void TVclCommandPropertyEditor::AddPropertyEditor(TClass, const QString& PropertyName, TProperty* Property,
                                                  QObject* Container, TObjectEditorHelper* Helper)
{
    QWidget* container = ZelPropertyEditors::RequireWindowed(Container, kUnit);
    auto* helper = new TCommandHelper(Helper);
    helper->SetProp(qobject_cast<TCommandProperty*>(Property));
    auto* button = new TZelButton(container);
    button->setObjectName(u"btn"_s + PropertyName + u"Command"_s);
    SetControlAlign(button, alRight);
    // Property must not be null from here on; HandlesProperty accepts nothing but a
    // TCommandProperty entry.
    const QString caption = Property->GetValue(ZelAttributeKeys::ButtonCaption);
    button->SetCaption(caption.isEmpty() ? u"..."_s : caption);
    // With the helper as context object, Qt drops the connection when the helper is destroyed, so
    // the captured pointer is not used after that.
    QObject::connect(button, &QPushButton::clicked, helper, [helper] { helper->ButtonClick(); });
    Helper->Add(button, &CommandButtonRule);
    auto* edit = new TZelEdit(container);
    edit->setObjectName(u"ed"_s + PropertyName);
    edit->setReadOnly(true);
    SetControlAlign(edit, alClient);
    Helper->Add(edit, &CommandEditRule);
    helper->SetEdit(edit);
    helper->SetPropertyName(PropertyName);
}

namespace {
const TUnitRegistration unitReg("Zel.ObjectEditor.Vcl.CommandProp", uoRegistrations + 52, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TVclCommandPropertyEditor>());
});
} // namespace
