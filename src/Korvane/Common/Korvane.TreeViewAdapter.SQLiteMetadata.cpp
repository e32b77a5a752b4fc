/*
 * Presents the open databases and their schema objects as tree nodes; the nodes are the model
 * objects themselves, and text, icon and children are worked out when asked for. GetItemCount and
 * GetItem have to agree on number and order for every display option, as do ObjectSetCount and
 * ObjectSetItem beneath them. Two caches stand beside the model: record counts by alias and object
 * name, and the busy state last shown for each database. Changes of the metadata list are passed
 * on to the observers and then prune both caches. A periodic check and the hold-begin hook keep
 * the database icons current.
 */
#include "Korvane.TreeViewAdapter.SQLiteMetadata.h"

#include "Korvane.MetadataList.h"
#include "Korvane.RecordCounter.h"
#include "Zel.Binding.Action.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DbCommon.BaseMetadata.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Async.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QSet>

using namespace Qt::StringLiterals;

// May stay unset; CheckBusyStates then works as if the window were visible.
std::function<bool()> TTreeViewAdapterSQLiteMetadata::MainWindowMinimized;

namespace {

// The last adapter made owns the process-wide hold-begin hook.
TTreeViewAdapterSQLiteMetadata* holdHookOwner = nullptr;

enum TListKind { lkNone, lkSystemTables, lkShadowTables, lkTables, lkViews, lkVirtualTables, lkColumns,
                 lkIndexes, lkTriggers };

// A list node is known by the class of its items; the system-table list by
// its own class. Tested in this order, as the item classes derive from
// one another.
TListKind ListKind(const QObject* Item)
{
    if (qobject_cast<const TSystemTableInfoList*>(Item))
        return lkSystemTables;
    const auto* list = qobject_cast<const TZelObjectListBase*>(Item);
    if (!list)
        return lkNone;
    // A list that names no item class cannot be sorted into a kind and is treated as no list node.
    const TClass cls = list->GetItemClass();
    if (!cls)
        return lkNone;
    // The shadow-table list holds the SQLite class itself, the user tables
    // their base class.
    if (cls == &TSQLiteTableInfo::staticMetaObject)
        return lkShadowTables;
    if (cls->inherits(&TBaseTableInfo::staticMetaObject))
        return lkTables;
    if (cls->inherits(&TBaseViewInfo::staticMetaObject))
        return lkViews;
    if (cls->inherits(&TSQLiteVirtualTableInfo::staticMetaObject))
        return lkVirtualTables;
    if (cls->inherits(&TBaseFieldInfo::staticMetaObject))
        return lkColumns;
    if (cls->inherits(&TBaseIndexInfo::staticMetaObject))
        return lkIndexes;
    if (cls->inherits(&TBaseTriggerInfo::staticMetaObject))
        return lkTriggers;
    return lkNone;
}

QString ListText(TListKind Kind)
{
    switch (Kind) {
    case lkSystemTables: return LoadResString(u"System Tables"_s);
    case lkShadowTables: return LoadResString(u"Shadow Tables"_s);
    case lkTables: return LoadResString(u"Tables"_s);
    case lkViews: return LoadResString(u"Views"_s);
    case lkVirtualTables: return LoadResString(u"Virtual Tables"_s);
    case lkColumns: return LoadResString(u"Columns"_s);
    case lkIndexes: return LoadResString(u"Indexes"_s);
    case lkTriggers: return LoadResString(u"Triggers"_s);
    case lkNone: break;
    }
    return QString();
}

QString ListIcon(TListKind Kind)
{
    switch (Kind) {
    case lkSystemTables:
    case lkShadowTables:
    case lkTables: return u"pngTables"_s;
    case lkViews: return u"pngViews"_s;
    case lkVirtualTables: return u"pngVirtualTables"_s;
    case lkColumns: return u"pngColumns"_s;
    case lkIndexes: return u"pngIndexes"_s;
    case lkTriggers: return u"pngTrigger"_s;
    case lkNone: break;
    }
    return QString();
}

QString ColumnText(const TBaseFieldInfo* Field)
{
    return u"%1: %2"_s.arg(QuoteIdentifier(Field->FieldName()), Field->FullSQLType());
}

// Most of a large schema's nodes are its tables: their exact class is asked
// first, one comparison instead of the chain of casts the other kinds need
// (a table is none of the kinds tested before it).
bool IsTable(const QObject* Item)
{
    return Item->metaObject() == &TSQLiteTableInfo::staticMetaObject;
}

// Gives a main database and an attached one the same interface, so the code that lists their
// objects need not tell them apart. Any other node gives null.
ISQLiteDB* ObjectSetOf(QObject* Item)
{
    if (auto* m = qobject_cast<TDLSQLiteMetadata*>(Item))
        return m;
    if (auto* a = qobject_cast<TAttachedDatabase*>(Item))
        return a;
    return nullptr;
}

} // namespace

TTreeViewAdapterSQLiteMetadata::TTreeViewAdapterSQLiteMetadata(QObject* parent)
    : TTreeViewAdapter(parent), FRecordCounter(new TRecordCounter(this)), FAsync(CreateAsync())
{
    FRecordCounter->OnRecordCount = [this](QObject* sender, const QString& alias, const QString& name, qint64 count) {
        RecordCountReceived(sender, alias, name, count);
    };
    // Busy states are polled, as a connection that becomes free again sends no event to this
    // class. DatabaseHoldBegan covers the start of a hold without waiting for the next check.
    FAsync->DoEvery([this] { CheckBusyStates(); return true; }, 500);
    holdHookOwner = this;
    // The handler looks up the owner when it is called instead of capturing this adapter, so it
    // follows a later adapter that takes over the hook.
    HoldStartedEvent = [](TDLSQLiteDatabase* database) {
        if (holdHookOwner)
            holdHookOwner->DatabaseHoldBegan(database);
    };
}

TTreeViewAdapterSQLiteMetadata::~TTreeViewAdapterSQLiteMetadata()
{
    // An adapter that has lost the hook to a newer one must leave it alone, or the newer one would
    // get no more calls.
    if (holdHookOwner == this) {
        holdHookOwner = nullptr;
        HoldStartedEvent = nullptr;
    }
    // The periodic check uses this object, so it goes first, before the list and the counter are
    // taken away.
    FAsync.reset();
    SetMetadataList(nullptr);
    // Deleted here, after SetMetadataList, which still uses it. Left to the QObject parent it
    // would outlive the count cache that its callback writes to.
    delete FRecordCounter;
}

QObject* TTreeViewAdapterSQLiteMetadata::GetRoot() const
{
    return FMetadataList;
}

void TTreeViewAdapterSQLiteMetadata::SetRoot(QObject* Value)
{
    if (Value == FMetadataList)
        return;
    auto* list = qobject_cast<TMetadataList*>(Value);
    Q_ASSERT_X(list || !Value, "Korvane.TreeViewAdapter.SQLiteMetadata", "the root is a TMetadataList");
    FMetadataList = list;
    NotifyPropertyChanged(u"Root"_s);
}

void TTreeViewAdapterSQLiteMetadata::SetMetadataList(TMetadataList* value)
{
    if (value == FMetadataList)
        return;
    // The same observer value serves for removing and adding, so the entry taken from the old list
    // is the one that was put there.
    const auto observer = TZelCollectionNotifyEvent::Of<&TTreeViewAdapterSQLiteMetadata::MetadataListChanged>(this);
    if (FMetadataList) {
        ActionBinding().Remove(FMetadataList, u"OnObjectsListed"_s, this, u"MetadataObjectsListed"_s);
        FMetadataList->TZelObjectListBase::RemoveObserver(observer);
    }
    FMetadataList = value;
    // The counter has to follow the same list, or it would go on counting for databases this tree
    // no longer shows.
    FRecordCounter->SetMetadataList(value);
    if (FMetadataList) {
        FMetadataList->TZelObjectListBase::AddObserver(observer);
        ActionBinding().Add(FMetadataList, u"OnObjectsListed"_s, this, u"MetadataObjectsListed"_s);
    }
    NotifyPropertyChanged(u"MetadataList"_s);
}

void TTreeViewAdapterSQLiteMetadata::SetOption(bool& field, bool value, const QString& name)
{
    if (field == value)
        return;
    field = value;
    NotifyPropertyChanged(name);
}

void TTreeViewAdapterSQLiteMetadata::SetShowRecordCounts(bool value)
{
    if (FShowRecordCounts == value)
        return;
    // The field changes before the cache is cleared: a count still on its way is then dropped by
    // RecordCountReceived and cannot fill the cache again.
    FShowRecordCounts = value;
    FRecordCounter->SetEnabled(value);
    if (!value)
        ClearRecordCounts();
    NotifyPropertyChanged(u"ShowRecordCounts"_s);
}

QString TTreeViewAdapterSQLiteMetadata::CountKey(const QString& AliasName, const QString& ObjectName)
{
    // The zero character keeps the two parts apart. Without it alias "ab" with object "c" and
    // alias "a" with object "bc" would share the key "abc".
    return AliasName + QChar(0) + ObjectName;
}

bool TTreeViewAdapterSQLiteMetadata::HasRecordCount(const QString& AliasName, const QString& ObjectName) const
{
    return FCountCache.contains(CountKey(AliasName, ObjectName));
}

void TTreeViewAdapterSQLiteMetadata::RecordCountReceived(QObject*, const QString& AliasName, const QString& ObjectName,
                                                         qint64 RecordCount)
{
    if (!FShowRecordCounts)
        return;
    // The count is stored before the text change is announced, because ObjectText reads it from
    // the cache. Without a list, or with an alias no longer open, it is stored and no node is
    // redrawn.
    FCountCache.insert(CountKey(AliasName, ObjectName), RecordCount);
    if (!FMetadataList)
        return;
    if (TDLSQLiteMetadata* db = FMetadataList->FindAlias(AliasName)) {
        QObject* obj = nullptr;
        if (db->FindObject(ObjectName, obj) && obj)
            DoTextChange(obj);
    }
}

// Goes through the tables, views and virtual tables of the open databases themselves, not those of
// attached databases. This fits ObjectText, which shows a count just for objects owned directly by
// a database.
void TTreeViewAdapterSQLiteMetadata::ForEachCountedObject(
    const std::function<void(TDLSQLiteMetadata*, TMetadataBaseItem*)>& Proc) const
{
    if (!FMetadataList)
        return;
    for (qsizetype i = 0; i < FMetadataList->Count(); ++i) {
        TDLSQLiteMetadata* db = FMetadataList->Items(i);
        for (TBaseTableInfo* t : *db->GetTables())
            Proc(db, t);
        for (TBaseViewInfo* v : *db->GetViews())
            Proc(db, v);
        for (TSQLiteVirtualTableInfo* v : *db->GetVirtualTables())
            Proc(db, v);
    }
}

void TTreeViewAdapterSQLiteMetadata::ClearRecordCounts()
{
    // The cache has to be empty before the nodes are announced, or they would be drawn with their
    // old counts again.
    FCountCache.clear();
    ForEachCountedObject([this](TDLSQLiteMetadata*, TMetadataBaseItem* item) { DoTextChange(item); });
}

// Drops the counts of objects that are gone. It first collects the keys of all present objects and
// then passes over the cache once, so a large schema is not searched again for each entry. Keys
// are compared in lower case, so a difference in letter case alone does not remove a count.
void TTreeViewAdapterSQLiteMetadata::PruneCountCache()
{
    if (!FShowRecordCounts || FCountCache.isEmpty())
        return;
    QSet<QString> live;
    ForEachCountedObject([&](TDLSQLiteMetadata* db, TMetadataBaseItem* item) {
        live.insert(CountKey(db->AliasName(), item->GetName()).toLower());
    });
    // Erasing makes the current iterator invalid, so the loop goes on from the one erase returns
    // and has no step of its own.
    for (auto it = FCountCache.begin(); it != FCountCache.end();)
        it = live.contains(it.key().toLower()) ? std::next(it) : FCountCache.erase(it);
}

// Compares the stored keys by address and never follows them, as a key may belong to a database
// already destroyed. A stale entry could otherwise pass its busy state to a new database created
// at the same address.
void TTreeViewAdapterSQLiteMetadata::PruneBusyShown()
{
    if (!FMetadataList) {
        FBusyShown.clear();
        return;
    }
    for (auto it = FBusyShown.begin(); it != FBusyShown.end();) {
        bool open = false;
        for (qsizetype i = 0; i < FMetadataList->Count() && !open; ++i)
            open = FMetadataList->Items(i) == it.key();
        it = open ? std::next(it) : FBusyShown.erase(it);
    }
}

void TTreeViewAdapterSQLiteMetadata::MetadataListChanged(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    NotifyObservers(Item, Action);
    // Taken out by the item itself, which does not depend on whether the list still holds it at
    // this moment.
    if ((Action == vnRemoved || Action == vnExtracted) && Item)
        FBusyShown.remove(Item);
    // These are the actions after which objects may be missing. The others leave both caches as
    // they are, which saves a pass over the whole schema.
    if (Action == vnRemoved || Action == vnExtracted || Action == vnModified || Action == vnListModified
        || Action == vnEndUpdate) {
        PruneCountCache();
        PruneBusyShown();
    }
}

void TTreeViewAdapterSQLiteMetadata::MetadataObjectsListed(QObject* Sender)
{
    // Just a database node can announce newly listed children here; any other sender is ignored.
    if (qobject_cast<TDLSQLiteMetadata*>(Sender))
        DoChildrenListed(Sender);
}

void TTreeViewAdapterSQLiteMetadata::CheckBusyStates()
{
    // While the window is minimized the stored states stay untouched, so a change made in that
    // time is noticed at the first check after it is shown again.
    if (!FMetadataList || (MainWindowMinimized && MainWindowMinimized()))
        return;
    for (qsizetype i = 0; i < FMetadataList->Count(); ++i) {
        TDLSQLiteMetadata* db = FMetadataList->Items(i);
        TDLSQLiteDatabase* connection = db->Database();
        if (!connection)
            continue;
        const bool busy = connection->Busy();
        const auto shown = FBusyShown.constFind(db);
        // A database without an entry has not been looked at yet and is announced once, whatever
        // its state.
        if (shown != FBusyShown.cend() && *shown == busy)
            continue;
        // Recorded before the redraw, so a redraw that fails is not tried again at every check but
        // waits for the next change of state.
        FBusyShown.insert(db, busy);
        try {
            DoTextChange(db);
        } catch (...) {
            // a failing redraw must not stop the others
        }
    }
}

// Shows a database as busy as soon as a hold on its connection begins. It stores the state as
// shown, so CheckBusyStates stays quiet until the connection is free again.
void TTreeViewAdapterSQLiteMetadata::DatabaseHoldBegan(TDLSQLiteDatabase* Database)
{
    if (!FMetadataList)
        return;
    for (qsizetype i = 0; i < FMetadataList->Count(); ++i) {
        TDLSQLiteMetadata* db = FMetadataList->Items(i);
        if (db->Database() != Database)
            continue;
        // A further hold on a connection already shown as busy needs no second painting.
        if (FBusyShown.value(db, false))
            return;
        FBusyShown.insert(db, true);
        try {
            DoPaintNow(db);
        } catch (...) {
            // the statement runs whether or not the icon could be painted
        }
        return;
    }
}

QString TTreeViewAdapterSQLiteMetadata::ObjectText(const TMetadataBaseItem* Item) const
{
    const QString name = Item->GetName();
    const QString text = UnquoteIdentifier(name);
    // Objects of an attached database have another owner and get no count, so a table there cannot
    // show the count of a table with the same name in the main database. A table users with 42
    // rows reads "users (42)".
    if (const auto* db = qobject_cast<const TDLSQLiteMetadata*>(Item->Owner())) {
        // The lookup uses the stored name, not the unquoted text, since the cache keys are built
        // from stored names.
        const auto count = FCountCache.constFind(CountKey(db->AliasName(), name));
        if (count != FCountCache.cend())
            return u"%1 (%2)"_s.arg(text).arg(*count);
    }
    return text;
}

// Serves both GetText and GetName. AsName makes a difference just for tables and other schema
// objects; databases, attached databases, lists and columns give the same text either way.
QString TTreeViewAdapterSQLiteMetadata::NodeText(QObject* Item, bool AsName) const
{
    if (Item && IsTable(Item)) {
        // IsTable has compared the exact class, so the cast needs no further check.
        const auto* table = static_cast<const TSQLiteTableInfo*>(Item);
        return AsName ? table->GetName() : ObjectText(table);
    }
    if (!Item || qobject_cast<TMetadataList*>(Item))
        return QString();
    if (auto* db = qobject_cast<TDLSQLiteMetadata*>(Item))
        return db->AliasName();
    if (auto* schema = qobject_cast<TAttachedDatabase*>(Item))
        return schema->DatabaseName();
    if (const TListKind kind = ListKind(Item); kind != lkNone)
        return ListText(kind);
    // Columns come before the general item test, so that they are shown with their type.
    if (auto* field = qobject_cast<TBaseFieldInfo*>(Item))
        return ColumnText(field);
    if (auto* item = qobject_cast<TMetadataBaseItem*>(Item))
        return AsName ? item->GetName() : ObjectText(item);
    return QString();
}

QString TTreeViewAdapterSQLiteMetadata::GetText(QObject* Item) const
{
    return NodeText(Item, false);
}

// The stored name: no unquoting, no count.
QString TTreeViewAdapterSQLiteMetadata::GetName(QObject* Item) const
{
    return NodeText(Item, true);
}

QString TTreeViewAdapterSQLiteMetadata::GetIconName(QObject* Item) const
{
    if (Item && IsTable(Item))
        return u"pngTable"_s;
    if (!Item || qobject_cast<TMetadataList*>(Item))
        return QString();
    if (auto* db = qobject_cast<TDLSQLiteMetadata*>(Item)) {
        TDLSQLiteDatabase* connection = db->Database();
        // The connection is asked whether it is busy only once it exists and is connected; in any
        // other state the error icon wins.
        if (!connection || connection->Status() != dsConnected)
            return u"pngDatabaseAccessError"_s;
        return connection->Busy() ? u"pngDatabaseBusy"_s : u"pngDatabaseConnected"_s;
    }
    if (qobject_cast<TAttachedDatabase*>(Item))
        return u"pngFileAttach"_s;
    if (const TListKind kind = ListKind(Item); kind != lkNone)
        return ListIcon(kind);
    // Catches classes derived from the table class, which the exact comparison at the top lets
    // through.
    if (qobject_cast<TSQLiteTableInfo*>(Item))
        return u"pngTable"_s;
    if (qobject_cast<TSQLiteViewInfo*>(Item))
        return u"pngView"_s;
    if (qobject_cast<TSQLiteVirtualTableInfo*>(Item))
        return u"pngVirtualTable"_s;
    if (qobject_cast<TSQLiteIndexInfo*>(Item))
        return u"pngIndexes"_s;
    if (qobject_cast<TSQLiteTriggerInfo*>(Item))
        return u"pngTrigger"_s;
    if (qobject_cast<TSQLiteFieldInfo*>(Item))
        return u"pngColumns"_s;
    return QString();
}

// Gives the number of children of a database or an attached database; GetItemCount calls it for
// these two kinds alone, the ones ObjectSetOf knows.
int TTreeViewAdapterSQLiteMetadata::ObjectSetCount(QObject* Db) const
{
    ISQLiteDB* set = ObjectSetOf(Db);
    // Grouped, the children are the list nodes: user tables, virtual tables and views, plus one
    // for each option switched on, so 5 with both. Empty lists count too, as ObjectSetItem returns
    // them as well.
    if (FGroupObjectsByType)
        return 3 + int(FShowSystemTables) + int(FShowShadowTables);
    // Ungrouped, the objects of all shown lists are direct children, so the sum has to cover the
    // same lists that ObjectSetItem walks through.
    qsizetype n = set->GetUserTables()->Count() + set->GetVirtualTables()->Count() + set->GetViews()->Count();
    if (FShowSystemTables)
        n += set->GetSystemTables()->Count();
    if (FShowShadowTables)
        n += set->GetShadowTables()->Count();
    return int(n);
}

QObject* TTreeViewAdapterSQLiteMetadata::ObjectSetItem(QObject* Db, int Index) const
{
    ISQLiteDB* set = ObjectSetOf(Db);
    // This order is the order of the nodes in the tree, grouped or not. A list added here has to
    // be added to ObjectSetCount too.
    QList<TZelObjectListBase*> lists {set->GetUserTables(), set->GetVirtualTables(), set->GetViews()};
    if (FShowSystemTables)
        lists.append(set->GetSystemTables());
    if (FShowShadowTables)
        lists.append(set->GetShadowTables());
    if (FGroupObjectsByType)
        return Index >= 0 && Index < lists.size() ? lists[Index] : nullptr;
    if (Index < 0)
        return nullptr;
    // Takes the length of each list off the index until it falls inside one. With 3 user tables, 1
    // virtual table and 2 views, index 4 becomes 1, then 0, which is the first view; an index past
    // the last list gives null.
    for (TZelObjectListBase* list : lists) {
        if (Index < list->Count())
            return list->Items(Index);
        Index -= int(list->Count());
    }
    return nullptr;
}

// Has to give exactly the number of children that GetItem can return under the same options.
// Tables are asked first because they are the most frequent nodes.
int TTreeViewAdapterSQLiteMetadata::GetItemCount(QObject* Parent) const
{
    if (!Parent)
        return 0;
    if (IsTable(Parent))
        return FShowObjectDetails ? 3 : 0;
    if (auto* list = qobject_cast<TMetadataList*>(Parent))
        return int(list->Count());
    // Grouping by attached database puts one more level below the connection; without it the
    // objects of the connection follow at once.
    if (auto* db = qobject_cast<TDLSQLiteMetadata*>(Parent))
        return FGroupObjectsByAttached ? int(db->AttachedDatabases()->Count()) : ObjectSetCount(db);
    if (qobject_cast<TAttachedDatabase*>(Parent))
        return ObjectSetCount(Parent);
    if (ListKind(Parent) != lkNone)
        return int(static_cast<TZelObjectListBase*>(Parent)->Count());
    // For classes derived from the table class; the number has to match the branch for exact
    // tables above.
    if (qobject_cast<TSQLiteTableInfo*>(Parent))
        return FShowObjectDetails ? 3 : 0;
    // Two children, columns and triggers; views have no index list here.
    if (qobject_cast<TSQLiteViewInfo*>(Parent))
        return FShowObjectDetails ? 2 : 0;
    return 0;
}

QObject* TTreeViewAdapterSQLiteMetadata::GetItem(QObject* Parent, int Index) const
{
    // Negative indexes are refused once for all branches, so the ones below test the upper bound
    // alone.
    if (!Parent || Index < 0)
        return nullptr;
    if (auto* list = qobject_cast<TMetadataList*>(Parent))
        return Index < list->Count() ? list->Items(Index) : nullptr;
    if (auto* db = qobject_cast<TDLSQLiteMetadata*>(Parent)) {
        if (!FGroupObjectsByAttached)
            return ObjectSetItem(db, Index);
        return Index < db->AttachedDatabases()->Count() ? db->AttachedDatabases()->Items(Index) : nullptr;
    }
    if (qobject_cast<TAttachedDatabase*>(Parent))
        return ObjectSetItem(Parent, Index);
    // A kind other than lkNone is given to object lists alone, which is what makes the cast valid.
    if (ListKind(Parent) != lkNone) {
        auto* list = static_cast<TZelObjectListBase*>(Parent);
        return Index < list->Count() ? list->Items(Index) : nullptr;
    }
    // From here on just tables and views have children, and GetItemCount reports 0 for both while
    // details are hidden.
    if (!FShowObjectDetails)
        return nullptr;
    if (auto* table = qobject_cast<TSQLiteTableInfo*>(Parent)) {
        // Columns, indexes and triggers, in the order shown. The bound below and the 3 in
        // GetItemCount have to change together with this array.
        QObject* details[] = {table->Fields(), table->Indexes(), table->Triggers()};
        return Index < 3 ? details[Index] : nullptr;
    }
    if (auto* view = qobject_cast<TSQLiteViewInfo*>(Parent)) {
        QObject* details[] = {view->Fields(), view->Triggers()};
        return Index < 2 ? details[Index] : nullptr;
    }
    return nullptr;
}
