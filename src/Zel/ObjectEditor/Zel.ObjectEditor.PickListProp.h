#pragma once
// The kind of enumerations (Boolean aside) and of declared choice lists:
// the choice is edited as a group of radio buttons, a combo box that also
// takes typed text, or a combo box restricted to the list.

#include "Zel.ObjectEditor.BaseListProp.h"

namespace ZelObjectEditorPickListProp {
Q_NAMESPACE
enum TPickListEditorType { plRadioGroup, plDropDown, plDropDownList };
Q_ENUM_NS(TPickListEditorType)
} // namespace ZelObjectEditorPickListProp
using ZelObjectEditorPickListProp::TPickListEditorType;
using enum ZelObjectEditorPickListProp::TPickListEditorType;

class TPickListProperty : public TBaseListProperty
{
    Q_OBJECT
    Q_PROPERTY(ZelObjectEditorPickListProp::TPickListEditorType EditorType READ EditorType WRITE SetEditorType)

public:
    Q_INVOKABLE TPickListProperty() = default;
    static bool HandlesProperty(const QMetaProperty& PropInfo);
    // The base's, then Items and DisplayValues are the enumeration's names in
    // ordinal order, each item keeping its ordinal. The lowest value must
    // be 0 (an assertion).
    void Initialize(const QMetaProperty& PropInfo) override;

    TPickListEditorType EditorType() const { return FEditorType; }
    void SetEditorType(TPickListEditorType Value) { FEditorType = Value; }

private:
    TPickListEditorType FEditorType = plRadioGroup;
};
