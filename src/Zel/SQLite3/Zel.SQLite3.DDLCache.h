#pragma once
// The schema rows of one connection: every table, view, index and trigger of
// each of its schemas (main, temp, attached) with its CREATE text and the
// facts derived from it. The cache keeps two generations; each refresh moves
// the current one aside, reads the rows again and compares, giving the
// tables and views added, modified and deleted since the refresh before. The
// schema model rebuilds only the objects those three sets name.
// Main thread; not locked.

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

class TDatabaseDDL;
class TDDLItem;
class TDDLInternalCache;
class TDLSQLiteDatabase;

// Values by text key, in the order they were added; owns nothing.
// Every schema row is stored and looked up by its key on every refresh: the
// index is one open array of (hash, position) pairs, so a probe reads the
// array and compares a key's text only when the hashes agree (a hash table
// of text keys compares the text of every key it passes).
template<class T>
class TDDLDictionary
{
public:
    qsizetype Count() const { return FValues.size(); }
    bool IsEmpty() const { return FValues.isEmpty(); }
    bool Contains(const QString& key) const { return Find(key) >= 0; }
    // nullptr when the key is absent.
    T* Value(const QString& key) const
    {
        const qsizetype position = Find(key);
        return position < 0 ? nullptr : FValues.at(position);
    }
    // False (and nothing stored) when the key is present.
    bool TryAdd(const QString& key, T* value)
    {
        if (std::size_t(FValues.size() + 1) * 2 > FSlots.size())
            Grow();
        const std::size_t hash = qHash(key);
        TSlot& slot = FSlots[SlotOf(key, hash)];
        if (slot.Position >= 0)
            return false;
        slot = {hash, FValues.size()};
        FValues.append(value);
        FKeys.append(key);
        return true;
    }
    // Stores under the key; the value it replaced, or nullptr.
    T* Put(const QString& key, T* value)
    {
        const qsizetype position = Find(key);
        if (position < 0) {
            TryAdd(key, value);
            return nullptr;
        }
        T* old = FValues.at(position);
        FValues[position] = value;
        return old;
    }
    void Clear()
    {
        FSlots.clear();
        FValues.clear();
        FKeys.clear();
    }
    const QList<T*>& Values() const { return FValues; }
    const QStringList& Keys() const { return FKeys; }
    auto begin() const { return FValues.cbegin(); }
    auto end() const { return FValues.cend(); }

private:
    struct TSlot
    {
        std::size_t Hash = 0;
        qsizetype Position = -1;   // in FValues and FKeys; -1: empty
    };

    // The slot holding key, else the empty slot where it belongs (the array
    // is at most half full).
    std::size_t SlotOf(const QString& key, std::size_t hash) const
    {
        const std::size_t mask = FSlots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const TSlot& slot = FSlots[i];
            if (slot.Position < 0 || (slot.Hash == hash && FKeys.at(slot.Position) == key))
                return i;
        }
    }
    qsizetype Find(const QString& key) const
    {
        return FSlots.empty() ? -1 : FSlots[SlotOf(key, qHash(key))].Position;
    }
    void Grow()
    {
        std::vector<TSlot> old(std::max<std::size_t>(FSlots.size() * 2, 16));
        old.swap(FSlots);
        const std::size_t mask = FSlots.size() - 1;
        for (const TSlot& slot : old) {
            if (slot.Position < 0)
                continue;
            std::size_t i = slot.Hash & mask;
            while (FSlots[i].Position >= 0)
                i = (i + 1) & mask;
            FSlots[i] = slot;
        }
    }

    std::vector<TSlot> FSlots;   // a power of two in size
    QList<T*> FValues;
    QStringList FKeys;
};

using TDDLItemDictionary = TDDLDictionary<TDDLItem>;

// One schema row.
class TDDLItem
{
public:
#define ZEL_DDL_FIELD(Type, Name, Init)                                                    \
private:                                                                                   \
    Type F##Name = Init;                                                                   \
                                                                                           \
public:                                                                                    \
    const Type& Name() const { return F##Name; }                                           \
    void Set##Name(const Type& value) { F##Name = value; }

    // The schema the row was read from: main, temp or an attached name.
    ZEL_DDL_FIELD(QString, DatabaseName, {})
    // The row's name, quoted where needed.
    ZEL_DDL_FIELD(QString, Name, {})
    // "table", "view", "index" or "trigger".
    ZEL_DDL_FIELD(QString, ItemType, {})
    // The table or view an index or trigger belongs to (a table: itself), quoted where needed.
    ZEL_DDL_FIELD(QString, TableName, {})
    ZEL_DDL_FIELD(QString, SQL, {})
    ZEL_DDL_FIELD(bool, IsVirtual, false)
    // Without identifier quotes.
    ZEL_DDL_FIELD(QString, ModuleName, {})
    ZEL_DDL_FIELD(bool, IsFtsShadow, false)
    ZEL_DDL_FIELD(bool, IsRtreeShadow, false)
    ZEL_DDL_FIELD(bool, IsShadow, false)
    ZEL_DDL_FIELD(bool, IsSystem, false)
    // Tables and views: schema and name; indexes and triggers: the name.
    ZEL_DDL_FIELD(QString, FullName, {})
    // As FullName, without the schema for main.
    ZEL_DDL_FIELD(QString, ShortName, {})
    // One argument per line, lines joined by CR LF.
    ZEL_DDL_FIELD(QString, ModuleArguments, {})
    // A trigger whose table or view no schema holds (a detached schema
    // leaves its temporary triggers behind): it joins no row.
    ZEL_DDL_FIELD(bool, HasNoOwner, false)
#undef ZEL_DDL_FIELD

    const QList<TDDLItem*>& Indexes() const { return FIndexes; }
    QList<TDDLItem*>& Indexes() { return FIndexes; }
    const QList<TDDLItem*>& Triggers() const { return FTriggers; }
    QList<TDDLItem*>& Triggers() { return FTriggers; }
    TDatabaseDDL* DatabaseDDL() const { return FDatabaseDDL; }
    void SetDatabaseDDL(TDatabaseDDL* value) { FDatabaseDDL = value; }

    // The same object, or the same SQL (exactly), schema and shadow flag,
    // and index and trigger rows equal position by position. Names and
    // types are the lookup's business, not compared here.
    bool Equals(const TDDLItem* Source) const;

private:
    QList<TDDLItem*> FIndexes;
    QList<TDDLItem*> FTriggers;
    TDatabaseDDL* FDatabaseDDL = nullptr;
};

// The rows of one schema, keyed by lower-case type "|" lower-case stored
// name (table|orders); owns them. Rows are listed in the order they were read.
class TDatabaseDDL
{
public:
    TDatabaseDDL(TDDLInternalCache* DDLCache, const QString& DatabaseName);
    ~TDatabaseDDL();
    TDatabaseDDL(const TDatabaseDDL&) = delete;
    TDatabaseDDL& operator=(const TDatabaseDDL&) = delete;

    static QString Key(const QString& ItemType, const QString& ItemName);

    const QString& DatabaseName() const { return FDatabaseName; }
    TDDLInternalCache* DDLCache() const { return FDDLCache; }
    // Under the row's own type and ItemName; takes the row. A key already
    // present raises "Duplicates not allowed" (the row is freed).
    void Add(const QString& ItemName, TDDLItem* DDLItem);
    // Under the row's own type and ItemName, unless that key is present:
    // then false, and the row stays the caller's.
    bool TryAdd(const QString& ItemName, TDDLItem* DDLItem);
    bool TryGetValue(const QString& ItemType, const QString& ItemName, TDDLItem*& DDLItem) const;
    // Raises "Item not found" for a missing key.
    TDDLItem* GetItem(const QString& ItemType, const QString& ItemName) const;
    // Takes the row; frees the row it replaces.
    void SetItem(const QString& ItemType, const QString& ItemName, TDDLItem* Value);
    const QList<TDDLItem*>& Items() const { return FDDLItemCache.Values(); }
    // A table row's text may be a virtual table's (it holds both USING and
    // VIRTUAL and does not begin as an ordinary table's; set by the
    // analysis): only then can the schema hold virtual and shadow tables.
    bool MayHoldVirtualTables() const { return FMayHoldVirtualTables; }
    void SetMayHoldVirtualTables(bool value) { FMayHoldVirtualTables = value; }

private:
    TDDLItemDictionary FDDLItemCache;
    TDDLInternalCache* FDDLCache;
    QString FDatabaseName;
    bool FMayHoldVirtualTables = false;
};

// One generation: the schemas by lower-case name, in the connection's order.
class TDDLInternalCache
{
public:
    TDDLInternalCache() = default;
    ~TDDLInternalCache();
    TDDLInternalCache(const TDDLInternalCache&) = delete;
    TDDLInternalCache& operator=(const TDDLInternalCache&) = delete;

    // Empties the generation and reads every schema of the connection (none
    // when it is null or closed). A trigger found without owner is marked
    // and, unless Previous held it ownerless already, reported in Orphans
    // ("Error parsing schema for " + its table name).
    void Refresh(TDLSQLiteDatabase* Database, const TDDLInternalCache* Previous = nullptr,
                 QStringList* Orphans = nullptr);
    void Clear();

    int TotalObjectCount() const { return FTotalObjectCount; }
    const QList<TDatabaseDDL*>& Databases() const { return FDatabases.Values(); }
    // By name, quotes and letter case ignored; nullptr when absent.
    TDatabaseDDL* Database(const QString& DatabaseName) const;

    // The row of that type in that schema (empty: main), the name in its
    // stored form (quoted where needed); nullptr when none.
    TDDLItem* FindItem(const QString& ItemType, const QString& DatabaseName, const QString& ItemName) const;
    // The same for a name that may carry its schema, quoted or not.
    TDDLItem* FindItem(const QString& ItemType, const QString& FullName) const;
    TDDLItem* FindTable(const QString& FullName) const { return FindItem(QStringLiteral("table"), FullName); }
    TDDLItem* FindView(const QString& FullName) const { return FindItem(QStringLiteral("view"), FullName); }

    // The name lists append, never clear; Items, when given, gets each
    // entry's row at the same position.
    // One schema's tables that are not virtual (system and shadow tables on request).
    void GetTableNames(const QString& DatabaseName, QStringList& List, bool IncludeSystemTables,
                       bool IncludeShadowTables, QList<TDDLItem*>* Items = nullptr) const;
    // Every schema's tables, virtual ones and full-text shadow tables
    // included, R-tree shadow tables not; ShortName.
    void GetTableNames(QStringList& List, bool IncludeSystemTables, QList<TDDLItem*>* Items = nullptr) const;
    void GetViewNames(const QString& DatabaseName, QStringList& List, QList<TDDLItem*>* Items = nullptr) const;
    void GetViewNames(QStringList& List, QList<TDDLItem*>* Items = nullptr) const;
    void GetVirtualTableNames(const QString& DatabaseName, QStringList& List, QList<TDDLItem*>* Items = nullptr) const;
    void GetVirtualTableNames(QStringList& List, QList<TDDLItem*>* Items = nullptr) const;

private:
    void ReadDatabase(TDLSQLiteDatabase* Database, TDatabaseDDL* DDL);
    void Analyze(TDDLItem* Item, const TDDLInternalCache* Previous, QStringList* Orphans);
    void ClassifyShadows(TDLSQLiteDatabase* Database, TDatabaseDDL* DDL);

    TDDLDictionary<TDatabaseDDL> FDatabases;   // owned
    int FTotalObjectCount = 0;
};

// The cache of one connection: two generations and the difference of the
// last refresh. The three sets are keyed by the lower-case ShortName (aux.t,
// t for main) and only hold tables and views; an index or trigger change
// shows as a modified table or view.
class TDDLCache
{
public:
    TDDLCache();
    ~TDDLCache();
    TDDLCache(const TDDLCache&) = delete;
    TDDLCache& operator=(const TDDLCache&) = delete;

    void Clear();
    // Reads the rows again and compares. Triggers newly found without owner
    // add one line each to Errors. When reading fails, the cache goes back
    // to the generation it had, with the three sets empty, and the error
    // passes on.
    void Refresh(TDLSQLiteDatabase* Database, QStringList* Errors = nullptr);

    // Current rows whose rows differ from the previous generation's.
    const TDDLItemDictionary& Modified() const { return FModified; }
    // Previous rows that are gone, or that changed between ordinary and virtual table.
    const TDDLItemDictionary& Deleted() const { return FDeleted; }
    // Current rows that are new, or that changed between ordinary and virtual table.
    const TDDLItemDictionary& Added() const { return FAdded; }
    const TDDLInternalCache& Current() const { return *FCurrent; }

    TDDLItem* GetTableDDL(const QString& DatabaseName, const QString& TableName) const;
    TDDLItem* GetViewDDL(const QString& DatabaseName, const QString& ViewName) const;
    TDDLItem* GetTableDDL(const QString& FullName) const { return FCurrent->FindTable(FullName); }
    TDDLItem* GetViewDDL(const QString& FullName) const { return FCurrent->FindView(FullName); }

    void GetTableNames(const QString& DatabaseName, QStringList& List, bool IncludeSystemTables,
                       bool IncludeShadowTables, QList<TDDLItem*>* Items = nullptr) const
    {
        FCurrent->GetTableNames(DatabaseName, List, IncludeSystemTables, IncludeShadowTables, Items);
    }
    void GetTableNames(QStringList& List, bool IncludeSystemTables, QList<TDDLItem*>* Items = nullptr) const
    {
        FCurrent->GetTableNames(List, IncludeSystemTables, Items);
    }
    void GetViewNames(const QString& DatabaseName, QStringList& List, QList<TDDLItem*>* Items = nullptr) const
    {
        FCurrent->GetViewNames(DatabaseName, List, Items);
    }
    void GetViewNames(QStringList& List, QList<TDDLItem*>* Items = nullptr) const { FCurrent->GetViewNames(List, Items); }
    void GetVirtualTableNames(const QString& DatabaseName, QStringList& List, QList<TDDLItem*>* Items = nullptr) const
    {
        FCurrent->GetVirtualTableNames(DatabaseName, List, Items);
    }
    void GetVirtualTableNames(QStringList& List, QList<TDDLItem*>* Items = nullptr) const
    {
        FCurrent->GetVirtualTableNames(List, Items);
    }

private:
    void Compare();

    std::unique_ptr<TDDLInternalCache> FOld;
    std::unique_ptr<TDDLInternalCache> FCurrent;
    TDDLItemDictionary FModified;
    TDDLItemDictionary FDeleted;
    TDDLItemDictionary FAdded;
};
