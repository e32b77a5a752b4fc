/*
 * Edits a list of field names through a private string list that stands between the source object
 * and a read-only edit. The helper exposes that list in two forms, as List towards the source and
 * as Value, a joined text, towards the edit. A change of the list fires OnChange, which the
 * bindings use to pass it on in both directions. The button changes the list through a chooser or
 * a text prompt, so its result takes the same path.
 */
#include "Zel.ObjectEditor.Vcl.FieldListProp.h"

#include "Zel.Binding.Events.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Button.h"
#include "Zel.Controls.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.Edit.h"
#include "Zel.ObjectEditor.FieldListProp.h"
#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"
#include "Zel.ObjectEditor.Vcl.SelectFields.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.Tools.Vcl.h"

using namespace Qt::StringLiterals;

namespace {
constexpr const char* kUnit = "Zel.ObjectEditor.Vcl.FieldListProp";
} // namespace

namespace ZelVclFieldListProp {

TPropertyHelper::TPropertyHelper(QObject* Owner) : TPropertyEditorHelper(Owner), FList(new TStringList(this))
{
    FList->SetOnChange([this] {
        if (OnChange)
            OnChange(this);
    });
}

TPropertyHelper::~TPropertyHelper()
{
    SetSource(nullptr);
    // The list is a child object, deleted by QObject's destructor after this class's own members
    // are gone. Clearing the callback keeps a late change from reaching OnChange by then.
    FList->SetOnChange(nullptr);
}

void TPropertyHelper::SetList(TStringList* Value)
{
    // Equal lines are not copied again, since the copy would fire OnChange and send the same value
    // back through the bindings. A null list is ignored and leaves the names as they are.
    if (Value && Value != FList && Value->Lines() != FList->Lines())
        FList->Assign(Value);
}

QString TPropertyHelper::Value() const
{
    return JoinIdentifierList(FList->Lines(), true, u',');
}

void TPropertyHelper::SetValue(const QString& Value)
{
    // The comparison is by text. With square brackets as quotes, the names a and b read "[a],
    // [b]"; that text stops here, while "a,b" goes on to be split.
    if (Value == this->Value())
        return;
    QStringList names;
    SplitIdentifierList(Value, names, u',');
    FList->BeginUpdate();
    FList->SetLines(names);
    FList->EndUpdate();
}

void TPropertyHelper::ButtonClick()
{
    if (OnGetItems) {
        QStringList names;
        OnGetItems(this, Source(), names);
        // A handler that offers no names ends the click; the text prompt is not used instead.
        if (names.isEmpty())
            return;
        // The chooser works on a copy. The list is replaced after a confirmed choice that differs,
        // and a new order of the same names counts as different.
        QStringList selected = FList->Lines();
        if (SelectFields(names, names, selected, LoadResString(u"Select "_s) + FPropertyDisplayName)
            && selected != FList->Lines())
            FList->SetLines(selected);
        return;
    }
    QString text = Value();
    if (GenericTextInput(Caption, Prompt, {}, text))
        SetValue(text);
}

void TPropertyHelper::BindSource()
{
    if (!Source())
        return;
    // Each of the four bindings has this helper at one end, so UnbindSource can remove them by
    // naming the helper alone.
    PropertyBinding().Add(Source(), PropertyName(), this, u"List"_s);
    PropertyBinding().Add(this, u"List"_s, Source(), PropertyName(), u"OnChange"_s);
    if (FEdit) {
        PropertyBinding().Add(this, u"Value"_s, FEdit, u"Text"_s, u"OnChange"_s);
        PropertyBinding().Add(FEdit, u"Text"_s, this, u"Value"_s, u"OnChange"_s);
    }
}

void TPropertyHelper::UnbindSource()
{
    PropertyBinding().RemoveBindingsForObject(this);
}

} // namespace ZelVclFieldListProp

using TFieldListPropertyHelper = ZelVclFieldListProp::TPropertyHelper;
// BindSource names the event just by the text "OnChange"; this ties that text to the helper's
// member.
ZEL_REGISTER_EVENTS(TFieldListPropertyHelper, ZEL_EVENT(TFieldListPropertyHelper, OnChange))

bool TVclFieldListPropertyEditor::HandlesProperty(const QMetaProperty&, TProperty* Property)
{
    return qobject_cast<TFieldListProperty*>(Property) != nullptr;
}

void TVclFieldListPropertyEditor::AddPropertyEditor(TClass, const QString& PropertyName, TProperty* Property,
                                                    QObject* Container, TObjectEditorHelper* Helper)
{
    QWidget* container = ZelPropertyEditors::RequireWindowed(Container, kUnit);
    auto* helper = new ZelVclFieldListProp::TPropertyHelper(Helper);
    auto* edit = new TZelEdit(container);
    edit->setObjectName(u"ed"_s + PropertyName);
    edit->setReadOnly(true);
    SetControlAlign(edit, alClient);
    Helper->Add(edit, &ZelObjectEditorVcl::CenterInHost);
    helper->SetEdit(edit);
    helper->OnGetItems = Property->OnGetItems;
    const QString label = Property->GetValue(ZelAttributeKeys::Label);
    // The label serves three times: after "Select" in the chooser's title, and as both caption and
    // prompt of the text input.
    helper->SetDisplayName(label);
    helper->Caption = label;
    helper->Prompt = label;
    auto* button = new TZelButton(container);
    button->setObjectName(u"btn"_s + PropertyName + u"Browse"_s);
    button->SetCaption(u"..."_s);
    SetControlAlign(button, alRight);
    Helper->Add(button, &ZelObjectEditorVcl::CenterSquareInHost);
    // The right margin goes to 0 so that the edit runs up to the button; the other three are kept.
    const QMargins m = ControlMargins(edit);
    SetControlMargins(edit, m.left(), m.top(), 0, m.bottom());
    QObject::connect(button, &QPushButton::clicked, helper, [helper] { helper->ButtonClick(); });
    // The edit takes no typing, so hiding the button leaves a ReadOnly row with nothing to change
    // the value by.
    button->setVisible(!ZelPropertyEditors::IsReadOnly(Property));
    // The name comes last because BindSource sets up the edit's bindings only if the edit is
    // already known.
    helper->SetPropertyName(PropertyName);
}

namespace {
const TUnitRegistration unitReg("Zel.ObjectEditor.Vcl.FieldListProp", uoRegistrations + 48, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TVclFieldListPropertyEditor>());
});
} // namespace
