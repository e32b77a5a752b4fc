/*
 * Turns a flag enumeration into list items, one for each distinct single-bit member, and keeps the
 * bit's position as the item's ordinal.
 */
#include "Zel.ObjectEditor.CheckListProp.h"

#include "Zel.ObjectEditor.Base.h"
#include "Zel.System.Exceptions.h"

#include <QtCore/QMetaEnum>

#include <bit>
#include <map>

using namespace Qt::StringLiterals;

namespace {

const TUnitRegistration unitReg("Zel.ObjectEditor.CheckListProp", uoRegistrations + 25,
                                [] { TObjectEditor::RegisterAttribute(PropertyClass<TCheckListProperty>()); });

} // namespace

bool TCheckListProperty::HandlesProperty(const QMetaProperty& PropInfo)
{
    return PropInfo.isFlagType();
}

void TCheckListProperty::Initialize(const QMetaProperty& PropInfo)
{
    TProperty::Initialize(PropInfo);
    ClearItems();
    const QMetaEnum e = PropInfo.enumerator();
    // The map sorts by bit position whatever the declaration order, and try_emplace keeps the
    // first name when two members share a bit.
    std::map<int, QString> names;
    for (int i = 0; i < e.keyCount(); ++i) {
        const auto bits = static_cast<unsigned>(e.value(i));
        // Value 4 has one bit set and gives ordinal 2; values 0 and 3 are skipped.
        if (std::popcount(bits) == 1)
            names.try_emplace(std::countr_zero(bits), QString::fromLatin1(e.key(i)));
    }
    // Members 2 and 4 alone start at ordinal 1 and raise; an enumeration without single-bit
    // members passes and leaves Items empty.
    if (!names.empty() && names.begin()->first != 0)
        throw EAssertionFailed(u"The lowest element of "_s + QString::fromLatin1(e.name()) + u" is not 0"_s,
                               "Zel.ObjectEditor.CheckListProp");
    for (const auto& [ordinal, name] : names)
        AddItem(name, ordinal);
}

ZEL_REGISTER_CLASS(TCheckListProperty)
