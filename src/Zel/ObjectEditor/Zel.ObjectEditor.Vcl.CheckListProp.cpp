/*
 * Edits a flags property as a column of check boxes, one per bit. AddPropertyEditor checks that
 * the entry's items match the flag bits, creates the boxes and collects them in a property helper.
 * That helper presents them as a single integer Value, where box i stands for bit i, and raises
 * OnChange when a box is clicked. The order of the items, the boxes and the bits must therefore
 * stay the same.
 */
#include "Zel.ObjectEditor.Vcl.CheckListProp.h"

#include "Zel.Binding.Events.h"
#include "Zel.CheckBox.h"
#include "Zel.Controls.h"
#include "Zel.ObjectEditor.CheckListProp.h"
#include "Zel.Panel.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Rtti.h"

#include <QtCore/QMetaEnum>

#include <algorithm>
#include <bit>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
constexpr const char* kUnit = "Zel.ObjectEditor.Vcl.CheckListProp";
} // namespace

void ZelPropertyEditors::CheckOrdinals(const QMetaProperty& PropInfo, qsizetype ItemCount, const char* Unit)
{
    const QMetaEnum e = PropInfo.enumerator();
    int lowest = std::numeric_limits<int>::max();
    int highest = -1;
    for (int i = 0; i < e.keyCount(); ++i) {
        int ordinal = e.value(i);
        if (e.isFlag()) {
            const auto bits = unsigned(e.value(i));
            // Zero and combined values such as 3 have no box of their own, so only keys with a
            // single bit count.
            if (std::popcount(bits) != 1)
                continue;
            // The ordinal of a flag is its bit position: 1, 2 and 4 become 0, 1 and 2.
            ordinal = std::countr_zero(bits);
        }
        lowest = std::min(lowest, ordinal);
        highest = std::max(highest, ordinal);
    }
    // A highest of -1 means that no key counted at all.
    if (highest < 0 || lowest != 0)
        throw EAssertionFailed(u"The lowest value of %1 is not 0"_s.arg(QString::fromLatin1(e.name())), Unit);
    // Value is a 32-bit integer, so bit 31 is the last one a box can have.
    if (highest > 31)
        throw EAssertionFailed(u"The highest value of %1 is above 31"_s.arg(QString::fromLatin1(e.name())), Unit);
    // Gaps count too: flags 1 and 4 reach ordinal 2 and need three items.
    if (ItemCount != highest + 1)
        throw EAssertionFailed(u"The list of %1 has %2 items for %3 values"_s.arg(QString::fromLatin1(PropInfo.name()))
                                   .arg(ItemCount)
                                   .arg(highest + 1),
                               Unit);
}

namespace ZelVclCheckListProp {

TPropertyHelper::TPropertyHelper(QObject* Owner) : TControlBindingHelper(Owner, nullptr, u"Value"_s, u"OnChange"_s)
{
}

int TPropertyHelper::Value() const
{
    unsigned value = 0;
    // Shifting a 32-bit value by 32 or more is undefined, hence the limit.
    for (qsizetype i = 0; i < std::min<qsizetype>(FButtons.size(), 32); ++i)
        if (FButtons[i]->isChecked())
            value |= 1u << i;
    // With box 31 checked the result is negative; SetValue converts back to unsigned and restores
    // the same bits.
    return int(value);
}

void TPropertyHelper::SetValue(int Value)
{
    // Each box is set, so boxes whose bit is clear lose an old check mark. A value of 5 checks
    // boxes 0 and 2.
    for (qsizetype i = 0; i < FButtons.size(); ++i)
        FButtons[i]->setChecked(i < 32 && (unsigned(Value) >> i & 1u) != 0);
}

void TPropertyHelper::ButtonChange(QObject*)
{
    // Which box was clicked does not matter, as listeners read the combined Value.
    if (OnChange)
        OnChange(this);
}

} // namespace ZelVclCheckListProp

using TCheckListPropertyHelper = ZelVclCheckListProp::TPropertyHelper;
ZEL_REGISTER_EVENTS(TCheckListPropertyHelper, ZEL_EVENT(TCheckListPropertyHelper, OnChange))

bool TVclCheckListPropertyEditor::HandlesProperty(const QMetaProperty& PropInfo, TProperty*)
{
    return PropInfo.isFlagType();
}

int TVclCheckListPropertyEditor::GetHeightUnits(TProperty* Property)
{
    auto* list = qobject_cast<TCheckListProperty*>(Property);
    // One unit for each box, or a single unit if the entry is not a check list.
    return list ? int(list->Items()->Count()) : 1;
}

void TVclCheckListPropertyEditor::AddPropertyEditor(TClass SourceClass, const QString& PropertyName,
                                                    TProperty* Property, QObject* Container,
                                                    TObjectEditorHelper* Helper)
{
    QWidget* container = ZelPropertyEditors::RequireWindowed(Container, kUnit);
    auto* list = qobject_cast<TCheckListProperty*>(Property);
    if (!list)
        throw EAssertionFailed(u"The entry of %1 is no check list"_s.arg(PropertyName), kUnit);
    const QMetaProperty prop = FindPublishedProperty(SourceClass, PropertyName);
    // Runs before any control is created, so a mismatch throws with the container unchanged.
    ZelPropertyEditors::CheckOrdinals(prop, list->Items()->Count(), kUnit);

    auto* panel = new TZelPanel(container);
    panel->setObjectName(u"pnl"_s + PropertyName + u"Boxes"_s);
    panel->setAutoFillBackground(false);
    SetControlAlign(panel, alClient);
    auto* helper = new ZelVclCheckListProp::TPropertyHelper(Helper);
    const bool readOnly = ZelPropertyEditors::IsReadOnly(Property);
    for (qsizetype i = 0; i < list->Items()->Count(); ++i) {
        auto* box = new TZelCheckBox(panel);
        box->setObjectName(u"cb"_s + PropertyName + QString::number(i));
        SetControlAlign(box, alTop);
        ZelPropertyEditors::StackTop(box);
        box->setText(list->GetDisplayValue(i));
        box->setEnabled(!readOnly);
        Helper->Add(box, &ZelPropertyEditors::TextBoxHeightRule);
        // The position in this list is the bit number, so boxes must be appended in item order.
        helper->Buttons().append(box);
        box->OnClick = TNotifyEvent::Of<&ZelVclCheckListProp::TPropertyHelper::ButtonChange>(helper);
    }
    // Named after the loop, when the list is complete: Value and SetValue reach only the boxes
    // already in it.
    helper->SetPropertyName(PropertyName);
}

namespace {
const TUnitRegistration unitReg("Zel.ObjectEditor.Vcl.CheckListProp", uoRegistrations + 41, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TVclCheckListPropertyEditor>());
});
} // namespace
