/*
 * Copies a given note into a list item's own, registers the fixture classes and gives TListItem a
 * view model whose labels and column attributes the dataset tests read back.
 */
#include "Zel.ObjectDataSet.Fixtures.h"

#include "Zel.ObjectEditor.Base.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Rtti.h"

TListItem::TListItem(QObject* parent) : TNotifyPropertyChanged(parent), FNote(new TListItemNote(this)) {}

void TListItem::SetNote(TListItemNote* v)
{
    // FNote itself is not replaced, so pointers to it stay valid. Null and the item's own note are
    // ignored without a notice.
    if (v && v != FNote) {
        CopyObjectProperties(v, FNote);
        NotifyPropertyChanged(QStringLiteral("Note"));
    }
}

ZEL_REGISTER_CLASS(TListItemNote)
ZEL_REGISTER_CLASS(TListItem)
ZEL_REGISTER_CLASS(TListItems)
ZEL_REGISTER_CLASS(TOtherItems)
ZEL_REGISTER_CLASS(TMeasure)
ZEL_REGISTER_CLASS(TWithSize)

TListItemViewModel::TListItemViewModel()
{
    SetTitle(QStringLiteral("List item"));
    // Note gets no entry here, which is what hides its column in the dataset.
    Add<TProperty>(QStringLiteral("Id"), QStringLiteral("Label=Number,ColumnTitle=Number"));
    Add<TProperty>(QStringLiteral("Active"), QStringLiteral("Label=Active,Caption=In use"));
    Add<TProperty>(QStringLiteral("Shade"), QStringLiteral("Label=Shade"));
    Add<TProperty>(QStringLiteral("Flavours"), QStringLiteral("Label=Flavours,ColumnTitle=Tastes"));
    Add<TProperty>(QStringLiteral("Stamp"), QStringLiteral("Label=Stamp,ColumnVisible=false"));
}

namespace {
const TUnitRegistration viewModels("Zel.ObjectDataSet.Fixtures", uoRegistrations + 70,
                                   [] { RegisterObjectViewModelClass<TListItemViewModel>(); });
} // namespace
