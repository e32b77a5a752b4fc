/*
 * Holds the remembered databases and the column lists per alias and table, as objects that
 * announce their changes. The text setters come from one macro that compares, stores and then
 * notifies. Setters for lists copy the contents into a child made in the constructor, so a list
 * pointer handed out earlier still refers to the current data. The column cache looks up a single
 * table through Find, while its alias operations walk the whole list, since one alias can have
 * many tables.
 */
#include "Zel.SQLite3.DbCache.h"

using namespace Qt::StringLiterals;

// An equal value returns before the notification, so a binding that writes back what it was told
// cannot loop. Prop makes both the setter's name and the announced text: FileName gives
// SetFileName and "FileName", so it must match the published property.
#define ZEL_TEXT_SETTER(Cls, Prop, Field)                                                        \
    void Cls::Set##Prop(const QString& value)                                                    \
    {                                                                                            \
        if (Field == value)                                                                      \
            return;                                                                              \
        Field = value;                                                                           \
        NotifyPropertyChanged(QStringLiteral(#Prop));                                            \
    }

TDbItem::TDbItem(QObject* parent) : TNotifyPropertyChanged(parent) {}
ZEL_TEXT_SETTER(TDbItem, FileName, FFileName)
ZEL_TEXT_SETTER(TDbItem, AliasName, FAliasName)
ZEL_TEXT_SETTER(TDbItem, EncryptionKey, FEncryptionKey)

TDbItemList::TDbItemList(QObject* parent) : TZelObjectList<TDbItem>(parent) {}

TDbCacheItem::TDbCacheItem(QObject* parent)
    : TDbItem(parent), FDbItems(new TDbItemList(this)), FExtensions(new TExtensionList(this))
{
}

void TDbCacheItem::SetOpenReadOnly(bool value)
{
    SetPropertyValue(FOpenReadOnly, value, u"OpenReadOnly"_s);
}

void TDbCacheItem::SetDbItems(TDbItemList* value)
{
    // Null and the own list are ignored. Only the contents are taken, so the passed list stays
    // with the caller.
    if (value && value != FDbItems)
        FDbItems->CopyFrom(*value);
}

void TDbCacheItem::SetExtensions(TExtensionList* value)
{
    if (value && value != FExtensions)
        FExtensions->Assign(*value);
}

ZEL_TEXT_SETTER(TDbCacheItem, Layout, FLayout)
ZEL_TEXT_SETTER(TDbCacheItem, DiagramLayout, FDiagramLayout)

TDbCache::TDbCache(QObject* parent) : TZelObjectList<TDbCacheItem>(parent) {}

TColumnsCacheItem::TColumnsCacheItem(QObject* parent)
    : TNotifyPropertyChanged(parent), FColumns(new TStringList(this))
{
}

ZEL_TEXT_SETTER(TColumnsCacheItem, AliasName, FAliasName)
ZEL_TEXT_SETTER(TColumnsCacheItem, TableName, FTableName)

void TColumnsCacheItem::SetColumns(TStringList* value)
{
    if (value != FColumns)
        FColumns->Assign(value);
}

TColumnsCache::TColumnsCache(QObject* parent) : TZelObjectList<TColumnsCacheItem>(parent) {}

TColumnsCacheItem* TColumnsCache::Find(const QString& AliasName, const QString& TableName) const
{
    // The first match wins, which matters when a rename has left two items with the same names.
    for (TColumnsCacheItem* item : *this)
        if (item->AliasName() == AliasName && item->TableName() == TableName)
            return item;
    return nullptr;
}

void TColumnsCache::SetColumns(const QString& AliasName, const QString& TableName, const QStringList& Columns)
{
    TColumnsCacheItem* item = Find(AliasName, TableName);
    if (Columns.isEmpty()) {
        if (item)
            Remove(item);
        return;
    }
    if (!item) {
        // Both names are set before Add, so the item is never in the list without its key.
        item = new TColumnsCacheItem;
        item->SetAliasName(AliasName);
        item->SetTableName(TableName);
        Add(item);
    }
    item->Columns()->SetLines(Columns);
}

void TColumnsCache::ClearAlias(const QString& AliasName)
{
    // Runs from the end because Delete moves later items down: with matches at 1 and 2, deleting 2
    // leaves 1 in place, while a forward walk would delete 1 and step over the other.
    for (qsizetype i = Count() - 1; i >= 0; --i)
        if (Items(i)->AliasName() == AliasName)
            Delete(i);
}

void TColumnsCache::RenameAlias(const QString& OldAliasName, const QString& NewAliasName)
{
    for (qsizetype i = Count() - 1; i >= 0; --i)
        if (Items(i)->AliasName() == OldAliasName)
            Items(i)->SetAliasName(NewAliasName);
}

void TColumnsCache::RenameTable(const QString& AliasName, const QString& OldTableName, const QString& NewTableName)
{
    if (TColumnsCacheItem* item = Find(AliasName, OldTableName))
        item->SetTableName(NewTableName);
}

#undef ZEL_TEXT_SETTER

ZEL_REGISTER_CLASS(TDbItem)
ZEL_REGISTER_CLASS(TDbItemList)
ZEL_REGISTER_CLASS(TDbCacheItem)
ZEL_REGISTER_CLASS(TDbCache)
ZEL_REGISTER_CLASS(TColumnsCacheItem)
ZEL_REGISTER_CLASS(TColumnsCache)
