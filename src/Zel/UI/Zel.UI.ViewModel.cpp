/*
 * Keeps a list's selected item and the items' own Selected flags in step, in both directions.
 * Selecting through the list writes every item's flag; an item that turns its own flag on comes
 * back through ItemPropertyChanged and becomes the list's selection. Adding or removing items goes
 * through CollectionChanged, which works the selection out again from the flags.
 */
#include "Zel.UI.ViewModel.h"

#include "Zel.System.Classes.h"

#include <QtCore/QMetaClassInfo>

using namespace Qt::StringLiterals;

namespace {

bool ClassAnswers(TClass cls, const char* name)
{
    // A null class or an undeclared name gives -1 and so false; the value must be exactly "true",
    // in lower case.
    const int i = cls ? cls->indexOfClassInfo(name) : -1;   // ancestors' answers count
    return i >= 0 && qstrcmp(cls->classInfo(i).value(), "true") == 0;
}

} // namespace

TViewModel::TViewModel(QObject* parent) : TNotifyPropertyChanged(parent)
{
}

void TViewModel::SetTitle(const QString& Value)
{
    SetPropertyValue(FTitle, Value, u"Title"_s);
}

void TViewModel::SetSelected(bool Value)
{
    SetPropertyValue(FSelected, Value, u"Selected"_s);
}

bool TViewModel::IsSplashScreen(TClass Cls)
{
    return ClassAnswers(Cls, "IsSplashScreen");
}

bool TViewModel::IsMainViewModel(TClass Cls)
{
    return ClassAnswers(Cls, "IsMainViewModel");
}

TViewModelList::TViewModelList(QObject* parent)
    : TZelObjectList<TViewModel>(parent), FNotifier(std::make_unique<TNotifyPropertyChanged>())
{
}

TViewModelList::~TViewModelList()
{
    FNotifier.reset();
    FSelected = nullptr;
}

void TViewModelList::SetSelected(TViewModel* Value)
{
    // Ends the recursion. With A selected, SetSelected(B) stores B and sets B's flag; B's notice
    // calls SetSelected(B) again, which returns here, so observers hear of one change.
    if (Value == FSelected)
        return;
    FSelected = Value;   // stored first: the items' notices come back here
    for (TViewModel* item : *this)
        item->SetSelected(item == Value);
    if (FNotifier)
        FNotifier->NotifyPropertyChanged(this, u"Selected"_s);
}

TViewModel* TViewModelList::FindSelected() const
{
    return FindSelectedExcept(nullptr);
}

TViewModel* TViewModelList::FindSelectedExcept(const QObject* Leaving) const
{
    // List order decides between several selected items. Leaving is compared by address before
    // Selected is read, so a departing item is not asked.
    for (TViewModel* item : *this)
        if (item != Leaving && item->Selected())
            return item;
    return nullptr;
}

void TViewModelList::NotifyPropertyChanged(QObject* Sender, const QString& PropertyName)
{
    if (FNotifier)
        FNotifier->NotifyPropertyChanged(Sender, PropertyName);
}

void TViewModelList::AddObserver(const TPropertyChangedEvent& Handler)
{
    if (FNotifier)
        FNotifier->AddObserver(Handler);
}

void TViewModelList::RemoveObserver(const TPropertyChangedEvent& Handler)
{
    if (FNotifier)
        FNotifier->RemoveObserver(Handler);
}

void TViewModelList::CollectionChanged(QObject* Item, TZelCollectionNotification Action)
{
    TZelObjectListBase::CollectionChanged(Item, Action);
    // Only a change of the items recomputes the selection: an item that
    // deselects itself (vnModified) leaves the list's selection alone.
    if (!FNotifier || Action == vnModified || Action == vnBeginUpdate || Action == vnEndUpdate)
        return;
    const bool leaving = Action == vnRemoved || Action == vnExtracted;
    // No neighbour is chosen: when the selected item leaves and no other has its flag set, the
    // selection becomes nullptr.
    SetSelected(FindSelectedExcept(leaving ? Item : nullptr));
}

void TViewModelList::ItemPropertyChanged(QObject* Sender, const QString& PropertyName)
{
    TZelObjectListBase::ItemPropertyChanged(Sender, PropertyName);
    auto* item = qobject_cast<TViewModel*>(Sender);
    // An item turning its flag off is ignored here, since SetSelected itself causes such notices
    // while it deselects the others.
    if (item && PropertyName.compare(u"Selected"_s, Qt::CaseInsensitive) == 0 && item->Selected())
        SetSelected(item);
}

ZEL_REGISTER_CLASS(TViewModel)
ZEL_REGISTER_CLASS(TViewModelList, INotifyPropertyChanged)
