/*
 * Keeps a list property's choices as item texts with a parallel list of ordinals, which AddItem
 * fills in step and ItemValue uses only while both counts agree.
 */
#include "Zel.ObjectEditor.BaseListProp.h"

#include "Zel.ObjectEditor.Base.h"

namespace {

const TUnitRegistration unitReg("Zel.ObjectEditor.BaseListProp", uoRegistrations + 23,
                                [] { TObjectEditor::RegisterAttribute(PropertyClass<TBaseListProperty>()); });

} // namespace

TBaseListProperty::TBaseListProperty() : FDisplayValues(new TStringList(this)), FItems(new TStringList(this)) {}

void TBaseListProperty::SetDisplayValues(TStringList* Value)
{
    FDisplayValues->Assign(Value);
}

void TBaseListProperty::SetItems(TStringList* Value)
{
    FItems->Assign(Value);
    // The old ordinals must go too: a new list of the same length would pass ItemValue's count
    // test and pair with them.
    FItemValues.clear();
}

QString TBaseListProperty::GetDisplayValue(qsizetype Index) const
{
    if (Index < FDisplayValues->Count())
        return (*FDisplayValues)[Index];
    return (*FItems)[Index];
}

qint64 TBaseListProperty::ItemValue(qsizetype Index) const
{
    // With three items but two ordinals the counts differ, so index 1 gives 1, its position.
    return FItemValues.size() == FItems->Count() && Index < FItemValues.size() ? FItemValues.at(Index) : Index;
}

void TBaseListProperty::ClearItems()
{
    FItems->Clear();
    FItemValues.clear();
}

void TBaseListProperty::AddItem(const QString& Name, qint64 Value)
{
    FItems->Add(Name);
    FItemValues.append(Value);
}

ZEL_REGISTER_CLASS(TBaseListProperty)
