/*
 * Offers single-choice enumerations as pick lists, filling the entry's items from the enumerator's
 * keys when the entry is initialised.
 */
#include "Zel.ObjectEditor.PickListProp.h"

#include "Zel.ObjectEditor.Base.h"
#include "Zel.System.Exceptions.h"

#include <QtCore/QMetaEnum>

#include <map>

using namespace Qt::StringLiterals;

namespace {

const TUnitRegistration unitReg("Zel.ObjectEditor.PickListProp", uoRegistrations + 24,
                                [] { TObjectEditor::RegisterAttribute(PropertyClass<TPickListProperty>()); });

} // namespace

bool TPickListProperty::HandlesProperty(const QMetaProperty& PropInfo)
{
    // Qt reports flag types as enum types too, so they have to be excluded here.
    return PropInfo.isEnumType() && !PropInfo.isFlagType();
}

void TPickListProperty::Initialize(const QMetaProperty& PropInfo)
{
    TProperty::Initialize(PropInfo);
    ClearItems();
    DisplayValues()->Clear();
    const QMetaEnum e = PropInfo.enumerator();
    // By value, the first name of a value winning.
    std::map<int, QString> names;
    // The map sorts by value and drops aliases: keys B=1, A=0, C=1 give the items A (0) and B (1).
    for (int i = 0; i < e.keyCount(); ++i)
        names.try_emplace(e.value(i), QString::fromLatin1(e.key(i)));
    // An enumeration without keys passes this check and leaves the list empty.
    if (!names.empty() && names.begin()->first != 0)
        throw EAssertionFailed(u"The lowest value of "_s + QString::fromLatin1(e.name()) + u" is not 0"_s,
                               "Zel.ObjectEditor.PickListProp");
    for (const auto& [value, name] : names)
        AddItem(name, value);
    DisplayValues()->Assign(Items());
}

ZEL_REGISTER_CLASS(TPickListProperty)
