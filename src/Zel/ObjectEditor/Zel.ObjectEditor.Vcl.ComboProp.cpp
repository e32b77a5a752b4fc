/*
 * Edits an enumeration or a pick list with a combo box, and keeps that box in step with the source
 * object. AddPropertyEditor makes the box and a TComboPropertyHelper, which holds the bindings and
 * can refill the items from a handler. An enumeration travels both ways as an item index. Text
 * reaches the box through the helper but returns to the source straight from the box.
 */
#include "Zel.ObjectEditor.Vcl.ComboProp.h"

#include "Zel.Binding.Properties.h"
#include "Zel.ComboBox.h"
#include "Zel.Controls.h"
#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.ObjectEditor.Vcl.CheckListProp.h"
#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Rtti.h"

using namespace Qt::StringLiterals;

namespace {
constexpr const char* kUnit = "Zel.ObjectEditor.Vcl.ComboProp";
} // namespace

TComboPropertyHelper::TComboPropertyHelper(QObject* Owner) : TPropertyEditorHelper(Owner) {}

TComboPropertyHelper::~TComboPropertyHelper()
{
    // The source is let go here because a virtual call made from the base destructor would no
    // longer reach this class's UnbindSource.
    SetSource(nullptr);
}

QString TComboPropertyHelper::Text() const
{
    return FComboBox ? FComboBox->currentText() : QString();
}

void TComboPropertyHelper::SetText(const QString& Value)
{
    if (!FComboBox)
        return;
    if (FComboBox->Style() == csDropDownList) {
        // findText searches the items held at this moment, so a value that only the handler
        // supplies would give -1 without this refill.
        ComboGetItems(FComboBox);
        FComboBox->setCurrentIndex(FComboBox->findText(Value));
    } else {
        FComboBox->setCurrentText(Value);
    }
}

void TComboPropertyHelper::ComboGetItems(QObject* Sender)
{
    auto* combo = qobject_cast<TZelComboBox*>(Sender);
    if (!OnGetItems || !combo)
        return;
    // The handler receives a copy of the current items, not an empty list, and the box is touched
    // only when that copy comes back different.
    QStringList items = combo->Items();
    OnGetItems(this, Source(), items);
    if (items != combo->Items()) {
        const QString text = combo->currentText();
        // Swapping the items can move the current index, which Qt would otherwise signal as a
        // change although the user chose nothing.
        const QSignalBlocker quiet(combo);
        combo->SetItems(items);
        // The selection follows the text, not the position: with B chosen in A, B, a refill to X,
        // A, B moves the index from 1 to 2. A text that is gone stays as typed in an editable box
        // and becomes no selection in a fixed one.
        const int index = combo->findText(text);
        if (combo->isEditable() && index < 0)
            combo->setEditText(text);
        else
            combo->setCurrentIndex(index);
    }
}

void TComboPropertyHelper::BindSource()
{
    if (!Source() || !FComboBox)
        return;
    if (FEnumeration) {
        PropertyBinding().Add(Source(), PropertyName(), FComboBox, u"ItemIndex"_s);
        PropertyBinding().Add(FComboBox, u"ItemIndex"_s, Source(), PropertyName(), u"OnChange"_s);
    } else {
        // The value goes to this helper instead of the box so that SetText can refill a fixed list
        // before selecting.
        PropertyBinding().Add(Source(), PropertyName(), this, u"Text"_s);
        PropertyBinding().Add(FComboBox, u"Text"_s, Source(), PropertyName(), u"OnChange"_s);
    }
}

void TComboPropertyHelper::UnbindSource()
{
    if (FComboBox)
        PropertyBinding().RemoveBindingsForObject(FComboBox);
    PropertyBinding().RemoveBindingsForObject(this);
}

bool TVclComboPropertyEditor::HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property)
{
    // Qt counts a flag type as an enumeration type too, so sets have to be excluded by the second
    // test.
    if (PropInfo.isEnumType() && !PropInfo.isFlagType())
        return true;
    auto* list = qobject_cast<TPickListProperty*>(Property);
    return list && (list->EditorType() == plDropDown || list->EditorType() == plDropDownList);
}

void TVclComboPropertyEditor::AddPropertyEditor(TClass SourceClass, const QString& PropertyName,
                                                TProperty* Property, QObject* Container,
                                                TObjectEditorHelper* Helper)
{
    QWidget* panel = ZelPropertyEditors::RequireWindowed(Container, kUnit);
    auto* list = qobject_cast<TPickListProperty*>(Property);
    const QMetaProperty prop = FindPublishedProperty(SourceClass, PropertyName);
    const bool enumeration = prop.isEnumType() && !prop.isFlagType();
    // The item index stands for the ordinal, so values 0 to 2 need exactly three items. An entry
    // that is no pick list passes a count of 0.
    if (enumeration)
        ZelPropertyEditors::CheckOrdinals(prop, list ? list->Items()->Count() : 0, kUnit);

    auto* helper = new TComboPropertyHelper(Helper);
    auto* combo = new TZelComboBox(
        panel, enumeration || !list || list->EditorType() == plDropDownList ? csDropDownList : csDropDown);
    combo->setObjectName(u"cmb"_s + PropertyName);
    SetControlAlign(combo, alClient);
    combo->OnDropDown = TNotifyEvent::Of<&TComboPropertyHelper::ComboGetItems>(helper);
    combo->SetDropDownCount(20);
    combo->SetAutoComplete(true);
    if (list) {
        combo->SetItems(list->Items()->Lines());
        helper->OnGetItems = list->OnGetItems;
    }
    // Qt selects the first item when an empty fixed list is filled; -1 keeps that from looking
    // like the property's value.
    combo->setCurrentIndex(-1);
    combo->setEnabled(!ZelPropertyEditors::IsReadOnly(Property));
    Helper->Add(combo, &ZelObjectEditorVcl::CenterInHost);
    helper->SetComboBox(combo);
    helper->SetEnumeration(enumeration);
    // BindSource reads the combo box and the enumeration flag, so both are set before the name.
    helper->SetPropertyName(PropertyName);
}

namespace {
const TUnitRegistration unitReg("Zel.ObjectEditor.Vcl.ComboProp", uoRegistrations + 45, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TVclComboPropertyEditor>());
});
} // namespace
