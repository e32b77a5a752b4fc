/*
 * Setters and constructor of the fixture models. Simple values go through SetPropertyValue
 * together with their property name. Object properties differ: Child, Items and Lines keep their
 * own object and take over the content of the given one, while Link just stores the pointer.
 */
#include "Zel.Test.Fixtures.h"

using namespace Qt::StringLiterals;

void TFixtureItem::SetName(const QString& value)
{
    SetPropertyValue(FName, value, u"Name"_s);
}

void TFixtureItem::SetSize(int value)
{
    SetPropertyValue(FSize, value, u"Size"_s);
}

void TFixtureBase::SetCount(int value)
{
    SetPropertyValue(FCount, value, u"Count"_s);
}

void TFixtureBase::SetTitle(const QString& value)
{
    SetPropertyValue(FTitle, value, u"Title"_s);
}

void TFixtureBase::SetEnabled(bool value)
{
    SetPropertyValue(FEnabled, value, u"Enabled"_s);
}

// The three objects get this model as parent and are deleted with it. Their pointers are not
// replaced afterwards, so the setters use them without a null check.
TFixtureModel::TFixtureModel(QObject* parent)
    : TFixtureBase(parent),
      FChild(new TFixtureItem(this)),
      FItems(new TFixtureItems(this)),
      FLines(new TStringList(this))
{
}

void TFixtureModel::SetColour(TFixtureColour value)
{
    SetPropertyValue(FColour, value, u"Colour"_s);
}

void TFixtureModel::SetStyles(TFixtureStyles value)
{
    SetPropertyValue(FStyles, value, u"Styles"_s);
}

void TFixtureModel::SetRatio(double value)
{
    SetPropertyValue(FRatio, value, u"Ratio"_s);
}

void TFixtureModel::SetChild(TFixtureItem* value)
{
    if (value == FChild)
        return;
    // Null resets the child to an empty name and size 0; the child object itself stays.
    FChild->SetName(value ? value->Name() : QString());
    FChild->SetSize(value ? value->Size() : 0);
    NotifyPropertyChanged(u"Child"_s);
}

void TFixtureModel::SetLink(TFixtureItem* value)
{
    if (FLink == value)
        return;
    // The model does not own the target, so the caller must keep it alive while it is linked.
    FLink = value;
    NotifyPropertyChanged(u"Link"_s);
}

void TFixtureModel::SetItems(TFixtureItems* value)
{
    if (value == FItems)
        return;
    // Null empties the list instead of removing it.
    if (value)
        FItems->CopyFrom(*value);
    else
        FItems->Clear();
    NotifyPropertyChanged(u"Items"_s);
}

void TFixtureModel::SetLines(TStringList* value)
{
    if (value == FLines)
        return;
    FLines->Assign(value);
    NotifyPropertyChanged(u"Lines"_s);
}

ZEL_REGISTER_CLASS(TFixtureItem)
ZEL_REGISTER_CLASS(TFixtureItems)
ZEL_REGISTER_CLASS(TFixtureBase)
ZEL_REGISTER_CLASS(TFixtureModel)
ZEL_REGISTER_CLASS(TFixtureDerived)
ZEL_REGISTER_CLASS(TFixtureOther)
ZEL_REGISTER_CLASS(TFixtureUnsupported)
ZEL_REGISTER_CLASS(TFixtureNamed)
