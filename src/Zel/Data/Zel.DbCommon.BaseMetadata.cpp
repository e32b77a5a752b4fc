/*
 * Holds a database schema as QObject trees: a metadata root owns tables and views, and a table
 * owns its fields, indexes and triggers. Each owning list is observed by its holder, which sets
 * the items' owner and turns list changes into property notifications; a table also carries field
 * renames and deletions over to its index columns. The sorting functions order a list by class and
 * name, then move referenced items in front of the items that need them. Name lookups on the root
 * go through cached indexes that the same observers invalidate. Destructors detach the observers
 * before they delete the lists.
 */
#include "Zel.DbCommon.BaseMetadata.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Unicode.Tools.h"
#include "Zel.UI.Progress.h"

#include <QtCore/QSet>

#include <algorithm>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

ZEL_REGISTER_CLASS(TCloneableItem, ICopyProperties)
ZEL_REGISTER_CLASS(TBaseConstraintInfo)
ZEL_REGISTER_CLASS(TMetadataBaseItem)
ZEL_REGISTER_CLASS(TBaseFieldInfo)
ZEL_REGISTER_CLASS(TBaseIndexFieldInfo)
ZEL_REGISTER_CLASS(TBaseIndexInfo)
ZEL_REGISTER_CLASS(TBaseTriggerInfo)
ZEL_REGISTER_CLASS(TBaseViewInfo)
ZEL_REGISTER_CLASS(TBaseTableInfo)
ZEL_REGISTER_CLASS(TSystemTableInfoList)
ZEL_REGISTER_CLASS(TBaseMetadata)

void FollowOwner(QObject* owner, QObject* item, TZelCollectionNotification action)
{
    // Observers receive a plain QObject, so anything that is not a TCloneableItem, null included,
    // is passed over without an error.
    auto* entry = qobject_cast<TCloneableItem*>(item);
    if (!entry)
        return;
    // Extraction clears the owner just as removal does: an extracted item lives on and must not
    // keep pointing at its former holder. Other actions leave the owner alone.
    if (action == vnAdded)
        entry->SetOwner(owner);
    else if (action == vnRemoved || action == vnExtracted)
        entry->SetOwner(nullptr);
}

namespace {

// The changes that "Indexes" and "Triggers" report: not the update brackets.
bool IsContentChange(TZelCollectionNotification action)
{
    return action != vnBeginUpdate && action != vnEndUpdate;
}

bool SameTextAZ(const QString& a, const QString& b)
{
    return CompareTextAZ(a, b) == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// TCloneableItem

TCloneableItem::TCloneableItem(QObject* parent) : TNotifyPropertyChanged(parent, false) {}

TCloneableItem::TCloneableItem(QObject* parent, bool observeDestruction)
    : TNotifyPropertyChanged(parent, observeDestruction)
{
}

void TCloneableItem::SetOwner(QObject* value)
{
    SetPropertyValue(FOwner, value, u"Owner"_s);
}

// Writes the field directly instead of calling SetOwner, so copying raises no "Owner" notification
// here. A source of another class, or null, throws before anything is changed.
void TCloneableItem::CopyProperties(const QObject* Source)
{
    const auto* source = qobject_cast<const TCloneableItem*>(Source);
    if (!source)
        throw EInvalidCast();
    FOwner = source->FOwner;
}

TBaseConstraintInfo::TBaseConstraintInfo(QObject* parent) : TCloneableItem(parent) {}

void TBaseConstraintInfo::SetConstraintName(const TIdentString& value)
{
    SetPropertyValue(FConstraintName, value, u"ConstraintName"_s);
}

// ---------------------------------------------------------------------------
// TMetadataBaseItem

TMetadataBaseItem::TMetadataBaseItem(QObject* parent)
    : TCloneableItem(parent, true), FReferences(new TZelObjectList<TCloneableItem>(false, this))
{
    // The list was created with false for ownership: it only points to items that belong
    // elsewhere, so clearing it must not free them.
    FReferences->AddObserver(TZelCollectionNotifyEvent::Of<&TMetadataBaseItem::ReferencesChanged>(this));
}

TMetadataBaseItem::~TMetadataBaseItem()
{
    FReferences->RemoveObserver(TZelCollectionNotifyEvent::Of<&TMetadataBaseItem::ReferencesChanged>(this));
    delete FReferences;
}

// Null leaves the references as they are. The item's own list has to be turned away as well,
// because the Clear below would empty it before it could be read. The update bracket joins the
// clearing and the refilling into one change.
void TMetadataBaseItem::SetReferences(const TZelObjectList<TCloneableItem>* value)
{
    if (!value || value == FReferences)
        return;
    FReferences->BeginUpdate();
    FReferences->Clear();
    for (TCloneableItem* item : *value)
        FReferences->Add(item);
    FReferences->EndUpdate();
}

void TMetadataBaseItem::Clear()
{
    FReferences->Clear();
}

// The text is built anew by GetDDLText and stored through the property, so DDL keeps its old value
// until somebody calls this.
void TMetadataBaseItem::RefreshDDL()
{
    SetPropertyValue(FDDL, GetDDLText(), u"DDL"_s);
}

// Guards against re-entry: if a listener to "References" changes the list again while it is being
// notified, the nested call returns at once instead of recursing.
void TMetadataBaseItem::ReferencesChanged(QObject*, QObject*, TZelCollectionNotification)
{
    if (FNotifyingReferences)
        return;
    FNotifyingReferences = true;
    // The destructor lowers the flag on every way out, also when a listener throws; otherwise one
    // exception would silence this notification for good.
    struct TReset
    {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset {FNotifyingReferences};
    NotifyPropertyChanged(u"References"_s);
}

// ---------------------------------------------------------------------------
// Columns

TBaseFieldInfo::TBaseFieldInfo(QObject* parent) : TCloneableItem(parent) {}

// The old name is copied before the assignment, and the field already carries the new name when
// the rename event runs. The owning table uses that event to update its index columns, so these
// are in step before "FieldName" is announced.
void TBaseFieldInfo::SetFieldName(const TIdentString& value)
{
    if (FFieldName == value)
        return;
    const QString oldName = FFieldName;
    FFieldName = value;
    DoRename(oldName, value);
    NotifyPropertyChanged(u"FieldName"_s);
}

void TBaseFieldInfo::DoRename(const QString& OldName, const QString& NewName)
{
    if (FOnRename)
        FOnRename(this, OldName, NewName);
}

QString TBaseFieldInfo::FullSQLType() const
{
    // Columns read from the connection's column information write a missing
    // size as 0 and a missing scale as -1: no declared type has either.
    if (FSize.isEmpty() || FSize == u"0"_s)
        return FSQLType;
    // NUMERIC with size 10 and scale 2 gives "NUMERIC(10, 2)"; with scale -1 it gives
    // "NUMERIC(10)". With size 0 the test above has already returned plain "NUMERIC", whatever the
    // scale.
    QString result = FSQLType + u'(' + FSize;
    if (!FScale.isEmpty() && FScale != u"-1"_s)
        result += u", "_s + FScale;
    return result + u')';
}

TBaseIndexFieldInfo::TBaseIndexFieldInfo(QObject* parent) : TCloneableItem(parent) {}

void TBaseIndexFieldInfo::SetFieldName(const QString& value)
{
    SetPropertyValue(FFieldName, value, u"FieldName"_s);
}

// ---------------------------------------------------------------------------
// TBaseIndexInfo

TBaseIndexInfo::TBaseIndexInfo(QObject* parent)
    : TMetadataBaseItem(parent), FIndexFields(new TZelObjectList<TBaseIndexFieldInfo>(this))
{
    FIndexFields->AddObserver(TZelCollectionNotifyEvent::Of<&TBaseIndexInfo::IndexFieldsChanged>(this));
}

TBaseIndexInfo::~TBaseIndexInfo()
{
    // Detached first, so that nothing the list reports while it is being destroyed reaches this
    // half-destroyed object.
    FIndexFields->RemoveObserver(TZelCollectionNotifyEvent::Of<&TBaseIndexInfo::IndexFieldsChanged>(this));
    delete FIndexFields;
}

// Copies the content into the existing list instead of taking over the pointer: the caller keeps
// its list, and the observer stays attached to this one. Null changes nothing.
void TBaseIndexInfo::SetIndexFields(const TZelObjectList<TBaseIndexFieldInfo>* value)
{
    if (value)
        FIndexFields->CopyFrom(*value);
}

// This override adds only the options to what the base class copies; the index's column list stays
// as it is.
void TBaseIndexInfo::CopyProperties(const QObject* Source)
{
    const auto* source = qobject_cast<const TBaseIndexInfo*>(Source);
    if (!source)
        throw EInvalidCast();
    TMetadataBaseItem::CopyProperties(Source);
    SetOptions(source->Options());
}

void TBaseIndexInfo::Clear()
{
    TMetadataBaseItem::Clear();
    FIndexFields->Clear();
    SetIndexName(QString());
    SetSQL(QString());
    SetOptions(0);
}

// The new field is not put into IndexFields here; the caller has to add it or delete it.
TBaseIndexFieldInfo* TBaseIndexInfo::CreateIndexField() const
{
    return new TBaseIndexFieldInfo();
}

// Quoting is applied name by name before joining, so a comma inside a quoted name stays distinct
// from the separators. An index without columns gives an empty text.
QString TBaseIndexInfo::GetIndexFieldsDisplay() const
{
    QStringList names;
    for (const TBaseIndexFieldInfo* field : *FIndexFields)
        names.append(QuoteIdentifierIfNeeded(field->FieldName()));
    return names.join(u", "_s);
}

QString TBaseIndexInfo::OptionsStr() const
{
    // Primary is tested before unique, so an index with both flags set reads as PRIMARY KEY.
    if (FOptions & ixPrimary)
        return u"PRIMARY KEY"_s;
    if (FOptions & ixUnique)
        return u"UNIQUE"_s;
    return QString();
}

// The display text is computed from the list on every call and has no setter of its own, so its
// notification has to be sent from here along with the list's.
void TBaseIndexInfo::IndexFieldsChanged(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    FollowOwner(this, Item, Action);
    NotifyPropertyChanged(u"IndexFields"_s);
    NotifyPropertyChanged(u"IndexFieldsDisplay"_s);
}

// ---------------------------------------------------------------------------
// TBaseTriggerInfo and TBaseViewInfo

TBaseTriggerInfo::TBaseTriggerInfo(QObject* parent) : TMetadataBaseItem(parent) {}

void TBaseTriggerInfo::Clear()
{
    TMetadataBaseItem::Clear();
    SetSQL(QString());
    SetTriggerName(QString());
    SetIsTemporary(false);
}

TBaseViewInfo::TBaseViewInfo(QObject* parent)
    : TMetadataBaseItem(parent), FFields(new TZelObjectList<TBaseFieldInfo>(this))
{
    FFields->AddObserver(TZelCollectionNotifyEvent::Of<&TBaseViewInfo::FieldsChanged>(this));
}

TBaseViewInfo::~TBaseViewInfo()
{
    FFields->RemoveObserver(TZelCollectionNotifyEvent::Of<&TBaseViewInfo::FieldsChanged>(this));
    delete FFields;
}

void TBaseViewInfo::SetFields(const TZelObjectList<TBaseFieldInfo>* value)
{
    if (value)
        FFields->CopyFrom(*value);
}

void TBaseViewInfo::Clear()
{
    TMetadataBaseItem::Clear();
    SetSQL(QString());
    SetViewName(QString());
    FFields->Clear();
    SetIsTemporary(false);
}

TBaseFieldInfo* TBaseViewInfo::CreateField() const
{
    return new TBaseFieldInfo();
}

// The caller's list is emptied first, so names from an earlier call do not pile up. The order is
// that of the view's fields.
void TBaseViewInfo::GetFieldNames(QStringList& List) const
{
    List.clear();
    for (const TBaseFieldInfo* field : *FFields)
        List.append(field->FieldName());
}

void TBaseViewInfo::FieldsChanged(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    FollowOwner(this, Item, Action);
    NotifyPropertyChanged(u"Fields"_s);
}

// ---------------------------------------------------------------------------
// TBaseTableInfo

TBaseTableInfo::TBaseTableInfo(QObject* parent)
    : TMetadataBaseItem(parent),
      FFields(new TZelObjectList<TBaseFieldInfo>(this)),
      FIndexes(new TZelObjectList<TBaseIndexInfo>(this)),
      FTriggers(new TZelObjectList<TBaseTriggerInfo>(this))
{
    FFields->AddObserver(TZelCollectionNotifyEvent::Of<&TBaseTableInfo::FieldsChanged>(this));
    FIndexes->AddObserver(TZelCollectionNotifyEvent::Of<&TBaseTableInfo::IndexesChanged>(this));
    FTriggers->AddObserver(TZelCollectionNotifyEvent::Of<&TBaseTableInfo::TriggersChanged>(this));
}

TBaseTableInfo::~TBaseTableInfo()
{
    // All three observers go before any list is deleted. FieldsChanged walks FIndexes through
    // FieldDeleted, so a field reported as removed after FIndexes was freed would lead to a
    // dangling pointer.
    FTriggers->RemoveObserver(TZelCollectionNotifyEvent::Of<&TBaseTableInfo::TriggersChanged>(this));
    FIndexes->RemoveObserver(TZelCollectionNotifyEvent::Of<&TBaseTableInfo::IndexesChanged>(this));
    FFields->RemoveObserver(TZelCollectionNotifyEvent::Of<&TBaseTableInfo::FieldsChanged>(this));
    delete FTriggers;
    delete FIndexes;
    delete FFields;
}

void TBaseTableInfo::SetFields(const TZelObjectList<TBaseFieldInfo>* value)
{
    if (value)
        FFields->CopyFrom(*value);
}

void TBaseTableInfo::SetIndexes(const TZelObjectList<TBaseIndexInfo>* value)
{
    if (value)
        FIndexes->CopyFrom(*value);
}

void TBaseTableInfo::SetTriggers(const TZelObjectList<TBaseTriggerInfo>* value)
{
    if (value)
        FTriggers->CopyFrom(*value);
}

void TBaseTableInfo::Clear()
{
    TMetadataBaseItem::Clear();
    SetTableName(QString());
    // Fields go first while the index list is still alive: a reported field removal runs
    // FieldDeleted, which reads and may shrink FIndexes.
    FFields->Clear();
    FIndexes->Clear();
    FTriggers->Clear();
    SetIsSystemTable(false);
    SetIsTemporary(false);
}

// There is no usable index class at this level: a table class that needs to create indexes has to
// supply its own version, while fields and triggers have a plain default.
TBaseIndexInfo* TBaseTableInfo::CreateIndex() const
{
    throw EAbstractError();
}

TBaseFieldInfo* TBaseTableInfo::CreateField() const
{
    return new TBaseFieldInfo();
}

TBaseTriggerInfo* TBaseTableInfo::CreateTrigger() const
{
    return new TBaseTriggerInfo();
}

void TBaseTableInfo::GetFieldNames(QStringList& List) const
{
    List.clear();
    for (const TBaseFieldInfo* field : *FFields)
        List.append(field->FieldName());
}

// Returns the first field in list order whose name is the same identifier, or null. The field
// stays the property of the list, so the caller must not delete it.
TBaseFieldInfo* TBaseTableInfo::FieldByName(const QString& Name) const
{
    for (TBaseFieldInfo* field : *FFields)
        if (SameIdentifier(field->FieldName(), Name))
            return field;
    return nullptr;
}

void TBaseTableInfo::DoFieldRename(const QString& OldName, const QString& NewName)
{
    if (FOnFieldRename)
        FOnFieldRename(this, OldName, NewName);
}

void TBaseTableInfo::DoFieldDelete(const QString& FieldName)
{
    if (FOnFieldDelete)
        FOnFieldDelete(this, FieldName);
}

// Runs from the field's rename event. The table's own event fires first, so its handler still
// finds the old name in the index columns. Then every matching column follows: after renaming id
// to code, an index on (id, name) is on (code, name).
void TBaseTableInfo::FieldRenamed(QObject*, const QString& OldName, const QString& NewName)
{
    DoFieldRename(OldName, NewName);
    for (TBaseIndexInfo* index : *FIndexes)
        for (TBaseIndexFieldInfo* column : *index->IndexFields())
            if (SameTextAZ(column->FieldName(), OldName))
                column->SetFieldName(NewName);
}

// Drops the field from every index, and the index itself once it has no columns left. Deleting
// field a turns an index on (a, b) into one on (b), and an index on (a) alone disappears. The
// table's event comes first, so its handler still sees the indexes untouched.
void TBaseTableInfo::FieldDeleted(const QString& FieldName)
{
    DoFieldDelete(FieldName);
    // Both loops run from the end, because a deletion shifts the later entries down; going forward
    // would skip the one that moves into the gap.
    for (qsizetype i = FIndexes->Count() - 1; i >= 0; --i) {
        TBaseIndexInfo* index = FIndexes->Items(i);
        TZelObjectList<TBaseIndexFieldInfo>* columns = index->IndexFields();
        for (qsizetype j = columns->Count() - 1; j >= 0; --j)
            if (SameTextAZ(columns->Items(j)->FieldName(), FieldName))
                columns->Delete(j);
        // Must stay after the column loop and be the last use of index and columns in this round,
        // since deleting the entry from the owning list ends their life.
        if (columns->IsEmpty())
            FIndexes->Delete(i);
    }
}

void TBaseTableInfo::FieldsChanged(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    FollowOwner(this, Item, Action);
    if (auto* field = qobject_cast<TBaseFieldInfo*>(Item)) {
        if (Action == vnAdded) {
            // The table listens to a field only while the field is in its list; without this link
            // a rename would leave the index columns with the old name.
            field->SetOnRename(TRenameEvent::Of<&TBaseTableInfo::FieldRenamed>(this));
        } else if (Action == vnRemoved || Action == vnExtracted) {
            // The link is cut before the indexes are cleaned up, so an extracted field that is
            // renamed later no longer changes this table. The field's name is still read here, so
            // the notification has to arrive while the object exists.
            field->SetOnRename(TRenameEvent());
            FieldDeleted(field->FieldName());
        }
    }
    NotifyPropertyChanged(u"Fields"_s);
}

void TBaseTableInfo::IndexesChanged(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    // Ownership is followed for every action, but the property notification is held back for the
    // update brackets, which by themselves change no content.
    FollowOwner(this, Item, Action);
    if (IsContentChange(Action))
        NotifyPropertyChanged(u"Indexes"_s);
}

void TBaseTableInfo::TriggersChanged(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    FollowOwner(this, Item, Action);
    if (IsContentChange(Action))
        NotifyPropertyChanged(u"Triggers"_s);
}

// ---------------------------------------------------------------------------
// Ordering

int CompareMetadataItems(const TMetadataBaseItem* A, const TMetadataBaseItem* B)
{
    // Names decide only between items of exactly the same class, and they are unquoted first so
    // that quote characters do not affect the order. Items of different classes are placed by
    // SortOrder alone and tie when it is equal.
    if (A->metaObject() == B->metaObject())
        return CompareTextAZ(UnquoteIdentifier(A->Name()), UnquoteIdentifier(B->Name()));
    return A->SortOrder() - B->SortOrder();
}

// Looks at direct references only; a chain from A through C to B is not followed here.
bool ItemReferences(const TMetadataBaseItem* A, const TMetadataBaseItem* B)
{
    return A->References()->Contains(B);
}

namespace {

// The list's content as metadata items, sorted with Compare (a stable sort,
// so equal items keep their order as the list's own sort would on ties).
std::vector<TMetadataBaseItem*> SortedItems(TZelObjectListBase& List, const TMetadataItemCompare& Compare)
{
    std::vector<TMetadataBaseItem*> items;
    items.reserve(std::size_t(List.Count()));
    // The cast is unchecked: the list may hold only TMetadataBaseItem objects, although its base
    // type would accept any QObject.
    for (QObject* item : List)
        items.push_back(static_cast<TMetadataBaseItem*>(item));
    std::stable_sort(items.begin(), items.end(),
                     [&](const TMetadataBaseItem* a, const TMetadataBaseItem* b) { return Compare(a, b) < 0; });
    return items;
}

// The objects of a large schema take tens of milliseconds to order, and an
// open's strip serves the window's events only at counted reports.
constexpr std::size_t kSortReportEvery = 1024;

void ReportSortProgress(std::size_t Done, std::size_t Total)
{
    Progress()->DoProgress(LoadResString(u"Sorting objects"_s), int(Done), int(Total));
}

// SortedItems(List, CompareMetadataItems) with each item's class, sort
// order and unquoted name taken once instead of in every comparison; with
// Report, a counted report every kSortReportEvery items read.
std::vector<TMetadataBaseItem*> SortedMetadataItems(TZelObjectListBase& List, bool Report = false)
{
    struct TKey
    {
        TMetadataBaseItem* Item;
        const QMetaObject* Class;
        int SortOrder;
        QString Name;
    };
    std::vector<TKey> keys;
    keys.reserve(std::size_t(List.Count()));
    for (QObject* object : List) {
        auto* item = static_cast<TMetadataBaseItem*>(object);
        keys.push_back({item, item->metaObject(), item->SortOrder(), UnquoteIdentifier(item->Name())});
        // With 2500 items the reports come at 1024 and 2048; a list shorter than 1024 items
        // reports nothing.
        if (Report && keys.size() % kSortReportEvery == 0)
            ReportSortProgress(keys.size(), std::size_t(List.Count()));
    }
    // Has to stay in agreement with CompareMetadataItems, since it is the same rule applied to the
    // stored keys.
    const auto before = [](const TKey& a, const TKey& b) {
        if (a.Class == b.Class)
            return CompareTextAZ(a.Name, b.Name) < 0;
        return a.SortOrder - b.SortOrder < 0;
    };
    // A list of one class read in the engine's order is sorted already more
    // often than not: one walk finds that, and the stable sort would keep it
    // as it is (with one class the order is a strict one, so sorted
    // neighbours mean a sorted list).
    const bool oneClass = std::all_of(keys.begin(), keys.end(),
                                      [&](const TKey& key) { return key.Class == keys.front().Class; });
    // An empty list counts as one class and as sorted, and keys.front() is then never evaluated.
    // With several classes the shortcut is not taken: ties between classes mean that sorted
    // neighbours do not prove a sorted list.
    if (!oneClass || !std::is_sorted(keys.begin(), keys.end(), before))
        std::stable_sort(keys.begin(), keys.end(), before);
    std::vector<TMetadataBaseItem*> items;
    items.reserve(keys.size());
    for (const TKey& key : keys)
        items.push_back(key.Item);
    return items;
}

// Puts the order back into the list without deleting anything: one update
// bracket, so observers see a single list change.
void StoreOrder(TZelObjectListBase& List, const std::vector<TMetadataBaseItem*>& items)
{
    // Ownership is switched off because writing a slot replaces the item in it, and that item is
    // still needed further on. Turning [A, B] into [B, A] passes through [B, B]; an owning list
    // would free A at that point. The flag is put back on both the normal and the exception path.
    const bool owns = List.OwnsObjects();
    List.SetOwnsObjects(false);
    try {
        List.BeginUpdate();
        // Slots that already hold the right item are skipped, so an unchanged order writes
        // nothing.
        for (std::size_t i = 0; i < items.size(); ++i)
            if (List.Items(qsizetype(i)) != items[i])
                List.SetItems(qsizetype(i), items[i]);
        List.EndUpdate();
    } catch (...) {
        List.SetOwnsObjects(owns);
        throw;
    }
    List.SetOwnsObjects(owns);
}

// One pass of the dependency order, found from references by position: at
// each position i the item standing there is replaced by the first later
// item it depends on, again and again; positions after the last item moved
// keep their places within that step, so the walk reads them from `pos`.
bool ReferencePass(std::vector<TMetadataBaseItem*>& items,
                   std::unordered_map<const QObject*, std::size_t>& pos)
{
    // Example: in [A, B, C, D] A references C and C references D. At position 0, C is found at 2
    // and then D at 3, so the segment becomes [D, C, A, B]. The later positions find nothing more
    // to move, and the pass returns true. On entry pos must give the position of every entry in
    // items.
    bool moved = false;
    const std::size_t n = items.size();
    std::vector<std::size_t> movedAt;
    for (std::size_t i = 0; i < n; ++i) {
        if ((i + 1) % kSortReportEvery == 0)
            ReportSortProgress(i + 1, n);
        movedAt.clear();
        TMetadataBaseItem* current = items[i];
        // The search goes on behind the item just taken, as the inner loop of SortByReferences
        // does. A dependency standing before that point is not picked up in this step.
        std::size_t from = i + 1;
        for (;;) {
            std::size_t best = n;
            // References to objects outside the list have no position and are ignored. Of the
            // others the nearest one at or after from is taken, not the first one in the reference
            // list.
            for (const TCloneableItem* ref : *current->References()) {
                const auto found = pos.find(ref);
                if (found != pos.end() && found->second >= from && found->second < best)
                    best = found->second;
            }
            if (best == n)
                break;
            // Each position found is greater than the one before, so movedAt is ascending. The
            // last entry therefore marks the end of the segment, and the merge below can walk the
            // list once.
            movedAt.push_back(best);
            current = items[best];
            from = best + 1;
        }
        if (movedAt.empty())
            continue;
        moved = true;
        // The segment i..last becomes: the moved items, last moved first,
        // then the others in their order.
        const std::size_t last = movedAt.back();
        std::vector<TMetadataBaseItem*> segment;
        segment.reserve(last - i + 1);
        for (auto it = movedAt.rbegin(); it != movedAt.rend(); ++it)
            segment.push_back(items[*it]);
        std::size_t next = 0;
        // Collects the items that were not moved, the original one at i included, stepping over
        // the positions in movedAt.
        for (std::size_t k = i; k <= last; ++k) {
            if (next < movedAt.size() && movedAt[next] == k) {
                ++next;
                continue;
            }
            segment.push_back(items[k]);
        }
        // Positions are rewritten together with the items; a stale entry in pos would mislead the
        // searches at the following positions. Nothing outside the segment has changed place.
        for (std::size_t k = 0; k < segment.size(); ++k) {
            items[i + k] = segment[k];
            pos[segment[k]] = i + k;
        }
    }
    return moved;
}

// Depends on the order as well as on the items, because each step mixes the pointer into the
// result so far. It only preselects candidates: different orders may collide, so record compares
// the full orders too.
quint64 OrderHash(const std::vector<TMetadataBaseItem*>& items)
{
    quint64 h = 1469598103934665603ull;
    for (const TMetadataBaseItem* item : items) {
        h ^= quint64(reinterpret_cast<quintptr>(item));
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

// DependsOn(a, b) means that b has to stand before a. The list is first sorted with Compare, then
// passes over all pairs move each needed item directly in front of the one that needs it, until a
// pass moves nothing. The result is true when such a pass comes before the limit of twice the item
// count; the order reached is stored in either case.
bool SortByReferences(TZelObjectListBase& List, const TMetadataItemCompare& Compare,
                      const TMetadataItemDependsOn& DependsOn)
{
    std::vector<TMetadataBaseItem*> items = SortedItems(List, Compare);
    // A cycle would otherwise never settle: two items that depend on each other swap in every
    // pass, so with a limit of 4 the loop stops after the fourth.
    const qsizetype limit = 2 * qsizetype(items.size());
    qsizetype passes = 0;
    for (;;) {
        int moves = 0;
        for (std::size_t i = 0; i < items.size(); ++i)
            for (std::size_t j = i + 1; j < items.size(); ++j)
                if (DependsOn(items[i], items[j])) {
                    // After the move, position i holds another item, and the inner loop continues
                    // at j + 1 with that one. ReferencePass reproduces exactly this order of
                    // steps.
                    TMetadataBaseItem* item = items[j];
                    items.erase(items.begin() + qsizetype(j));
                    items.insert(items.begin() + qsizetype(i), item);
                    ++moves;
                }
        ++passes;
        if (moves == 0 || passes >= limit)
            break;
    }
    StoreOrder(List, items);
    return passes < limit;
}

void SortMetadataItems(TZelObjectListBase& List)
{
    StoreOrder(List, SortedMetadataItems(List));
}

// Gives the order of SortByReferences with CompareMetadataItems and ItemReferences, but looks up
// each item's references by position instead of testing all pairs. Cycles are recognised from a
// repeated order, so the remaining passes need not be run.
bool SortMetadataItemsByReferences(TZelObjectListBase& List)
{
    std::vector<TMetadataBaseItem*> items = SortedMetadataItems(List, true);
    const qsizetype limit = 2 * qsizetype(items.size());
    std::unordered_map<const QObject*, std::size_t> pos;
    pos.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        pos.emplace(items[i], i);

    // Orders after each pass (index = pass number), kept while they fit the
    // budget; a repeated order fixes every later one by its period.
    constexpr std::size_t kSnapshotBudget = 1u << 24;   // item pointers
    std::vector<std::vector<TMetadataBaseItem*>> seen;
    std::unordered_multimap<quint64, qsizetype> seenByHash;
    bool recording = true;
    // Returns the number of an earlier pass that left the same order, or -1 after storing the
    // current one. The pass number has to equal the index in seen, which holds because the calls
    // start at 0 and go up by one.
    auto record = [&](qsizetype pass) -> qsizetype {
        if (!recording)
            return -1;
        const quint64 h = OrderHash(items);
        const auto range = seenByHash.equal_range(h);
        for (auto it = range.first; it != range.second; ++it)
            if (seen[std::size_t(it->second)] == items)
                return it->second;
        // With 1000 items the budget allows 16777 stored orders. Once it is exceeded, recording
        // stops for the rest of the call, and a cycle then simply runs to the pass limit.
        if ((seen.size() + 1) * std::max<std::size_t>(items.size(), 1) > kSnapshotBudget) {
            recording = false;
            return -1;
        }
        seen.push_back(items);
        seenByHash.emplace(h, pass);
        return -1;
    };

    // The starting order counts as pass 0, so a cycle that leads straight back to it is noticed
    // too.
    record(0);
    qsizetype passes = 0;
    for (;;) {
        const bool moved = ReferencePass(items, pos);
        ++passes;
        if (!moved || passes >= limit)
            break;
        const qsizetype earlier = record(passes);
        if (earlier >= 0) {
            // Every pass from here moves items again and the orders repeat
            // with this period up to the pass limit.
            const qsizetype period = passes - earlier;
            // Each pass depends only on the order it starts from, so the order after pass limit
            // can be picked from those stored. With six items the limit is 12; if pass 4 repeats
            // pass 1, the period is 3 and (12 - 1) % 3 = 2, so the order of pass 3 is taken, the
            // same as after 6, 9 and 12.
            items = seen[std::size_t(earlier + (limit - earlier) % period)];
            // Makes the function return false, as it would after really running all the passes.
            passes = limit;
            break;
        }
    }
    StoreOrder(List, items);
    return passes < limit;
}

// ---------------------------------------------------------------------------
// TBaseMetadata

namespace {

// Changes only the letters a to z; accented and other letters stay as they are, so names that
// differ in the case of such letters get different keys.
QString UpperAZ(QString text)
{
    for (QChar& c : text)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return text;
}

// UpperAZ(QualifyName(schema, name)) of two plain names: with a quote pair
// of two characters that neither name holds, both are quoted as they are,
// so the key is written at once in one string.
QString PlainNameKey(QStringView schema, QStringView name)
{
    const QString pair = IdentifierQuotePair();
    // Falls back to the full quoting when the pair is not two characters or a name contains one of
    // them, because the name could then not be copied in unchanged.
    if (pair.size() != 2 || schema.contains(pair[0]) || schema.contains(pair[1]) || name.contains(pair[0])
        || name.contains(pair[1]))
        return UpperAZ(QualifyName(schema.toString(), name.toString()));
    QString key;
    // Five extra characters: two quote pairs and the dot.
    key.reserve(schema.size() + name.size() + 5);
    key.append(pair[0]).append(schema).append(pair[1]).append(u'.').append(pair[0]).append(name).append(pair[1]);
    return UpperAZ(std::move(key));
}

// Two names are the same object when these keys are equal (SameObjectName
// without case after QualifyWithMainSchema).
QString NameKey(const QString& name)
{
    // A plain name, bare (main's) or after a plain schema name, as most of a
    // schema's are: the same key without splitting and joining it twice.
    const qsizetype dot = name.indexOf(u'.');
    // A bare name belongs to main, so users and main.users end up with the same key.
    if (dot < 0 && IsPlainIdentifier(name))
        return PlainNameKey(u"main", name);
    // Without a dot, dot is -1: the schema becomes empty and the object is the whole name. The
    // test for dot > 0 then sends this case, and a name starting with a dot, to the general path
    // below.
    const QStringView schema = QStringView(name).first(qMax<qsizetype>(dot, 0));
    const QStringView object = QStringView(name).sliced(dot + 1);
    if (dot > 0 && IsPlainIdentifier(schema) && IsPlainIdentifier(object))
        return PlainNameKey(schema, object);
    return UpperAZ(QuoteQualifiedName(QualifyWithMainSchema(name)));
}

} // namespace

TBaseMetadata::TBaseMetadata(QObject* AOwner)
    : QObject(AOwner),
      FTables(new TZelObjectList<TBaseTableInfo>(this)),
      FUserTables(new TZelObjectList<TBaseTableInfo>(false, this)),
      FSystemTables(new TSystemTableInfoList(false, this)),
      FViews(new TZelObjectList<TBaseViewInfo>(this))
{
    FTables->AddObserver(TZelCollectionNotifyEvent::Of<&TBaseMetadata::TablesChanged>(this));
    FViews->AddObserver(TZelCollectionNotifyEvent::Of<&TBaseMetadata::ViewsChanged>(this));
}

TBaseMetadata::~TBaseMetadata()
{
    // The observers go first because TablesChanged reaches into the user and system lists, which
    // are deleted before FTables.
    FTables->RemoveObserver(TZelCollectionNotifyEvent::Of<&TBaseMetadata::TablesChanged>(this));
    FViews->RemoveObserver(TZelCollectionNotifyEvent::Of<&TBaseMetadata::ViewsChanged>(this));
    delete FUserTables;
    delete FSystemTables;
    delete FTables;
    delete FViews;
}

int TBaseMetadata::IndexCount() const
{
    int count = 0;
    for (const TBaseTableInfo* table : *FTables)
        count += int(table->Indexes()->Count());
    return count;
}

int TBaseMetadata::TriggerCount() const
{
    int count = 0;
    for (const TBaseTableInfo* table : *FTables)
        count += int(table->Triggers()->Count());
    return count;
}

// Has to run after tables were added or their system flag changed: TablesChanged takes removed
// tables out of the two derived lists but never puts new ones in.
void TBaseMetadata::ClassifyTables()
{
    FUserTables->Clear();
    FSystemTables->Clear();
    for (TBaseTableInfo* table : *FTables) {
        if (table->IsSystemTable())
            FSystemTables->Add(table);
        else
            FUserTables->Add(table);
    }
}

// These defaults read nothing and mostly answer with null, an empty text or false, so a refresh
// that uses them alone finds no objects. The two trigger name functions empty the caller's list,
// while ReadTableNames and ReadViewNames leave it untouched.
void TBaseMetadata::RefreshTables(QStringList&) {}
void TBaseMetadata::RefreshViews(QStringList&) {}
void TBaseMetadata::ReadTableNames(QStringList&, bool) {}
void TBaseMetadata::ReadViewNames(QStringList&) {}
TBaseTableInfo* TBaseMetadata::CreateTableInfo() { return nullptr; }
TBaseViewInfo* TBaseMetadata::CreateViewInfo() { return nullptr; }
QString TBaseMetadata::GetTableDDL(const QString&) { return QString(); }
QString TBaseMetadata::GetViewDDL(const QString&) { return QString(); }
QString TBaseMetadata::GetObjectDDL(const QString&, const QString&) { return QString(); }
QString TBaseMetadata::GetTriggerDDL(const QString&, const QString&, bool) { return QString(); }
void TBaseMetadata::GetTriggerNames(const QString&, QStringList& List) { List.clear(); }
void TBaseMetadata::GetTemporaryTriggerNames(const QString&, QStringList& List) { List.clear(); }
bool TBaseMetadata::IsSystemTable(const QString&) { return false; }
bool TBaseMetadata::IsTemporaryTable(const QString&) { return false; }
bool TBaseMetadata::IsTemporaryView(const QString&) { return false; }
TBaseFieldInfo* TBaseMetadata::CreateFieldInfo() { return new TBaseFieldInfo(); }

// Tables are classified right after they are read, so the user and system lists are already filled
// when the views are refreshed.
void TBaseMetadata::RefreshObjects(QStringList& Errors)
{
    RefreshTables(Errors);
    ClassifyTables();
    RefreshViews(Errors);
}

// The derived lists are emptied before the owning one, so they hold no pointers while the tables
// are freed. The two refresh settings also return to fixed values, so a caller that wants others
// has to set them again afterwards.
void TBaseMetadata::Clear()
{
    FUserTables->Clear();
    FSystemTables->Clear();
    FTables->Clear();
    FViews->Clear();
    FIgnoreRefreshErrors = true;
    FIncludeSystemTables = false;
}

void TBaseMetadata::Refresh()
{
    RefreshAndCheck();
}

// Errors gathered in the list are raised only after the whole refresh, in a single exception; the
// objects that could be read stay in the lists.
void TBaseMetadata::RefreshAndCheck()
{
    QStringList errors;
    RefreshObjects(errors);
    RaiseRefreshErrors(errors);
}

void TBaseMetadata::RaiseRefreshErrors(const QStringList& Errors)
{
    if (Errors.isEmpty())
        return;
    QString text;
    for (const QString& line : Errors)
        text += line + u"\r\n"_s;
    throw Exception(LoadResString(u"The following errors were encountered while refreshing schema: "_s)
                    + u"\r\n\r\n"_s + text);
}

// Must be called from within a catch block, because it reads the exception being handled. The
// message is recorded in any case; when errors are not to be ignored, the application's handler
// gets the exception as well.
void TBaseMetadata::RecordRefreshError(QStringList& Errors)
{
    Errors.append(ExceptionMessage(std::current_exception()));
    if (!FIgnoreRefreshErrors)
        HandleApplicationException();
}

// Tables are searched before views, so a table wins when both have the name. Obj is always
// written, with null when nothing is found.
bool TBaseMetadata::FindObject(const QString& ObjectName, QObject*& Obj)
{
    TBaseTableInfo* table = nullptr;
    if (FindTable(ObjectName, table)) {
        Obj = table;
        return true;
    }
    TBaseViewInfo* view = nullptr;
    const bool found = FindView(ObjectName, view);
    Obj = view;
    return found;
}

// Finds an item by its normalised name through an index that is built on first use and kept until
// ListChanged marks it invalid. If several items share a key, both the index and the direct search
// return the first one in list order.
template<class T>
T* TBaseMetadata::FindByName(const TZelObjectList<T>& List, TNameIndex& Index, const QString& Name) const
{
    // Inside an update bracket renames are not reported yet: look it up directly.
    if (List.UpdateLock() > 0) {
        const QString key = NameKey(Name);
        for (T* item : List)
            if (NameKey(item->Name()) == key)
                return item;
        return nullptr;
    }
    const QString pair = IdentifierQuotePair();
    // The keys contain the quote characters, so a changed quote pair makes every stored key
    // useless even though the list is the same.
    if (!Index.Valid || Index.QuotePair != pair) {
        Index.FirstByKey.clear();
        Index.Names.clear();
        Index.FirstByKey.reserve(List.Count());
        Index.Names.reserve(List.Count());
        for (qsizetype i = 0; i < List.Count(); ++i) {
            T* item = List.Items(i);
            const QString name = item->Name();
            // Remembers the name each entry was indexed under, which is how ListChanged tells a
            // rename from any other property change.
            Index.Names.insert(item, name);
            const QString key = NameKey(name);
            if (!Index.FirstByKey.contains(key))   // the first match wins
                Index.FirstByKey.insert(key, i);
        }
        Index.QuotePair = pair;
        Index.Valid = true;
    }
    const auto found = Index.FirstByKey.constFind(NameKey(Name));
    // The index stores positions, not pointers, so it is usable only as long as no item has been
    // added, removed or moved since it was built.
    return found == Index.FirstByKey.constEnd() ? nullptr : List.Items(found.value());
}

bool TBaseMetadata::FindTable(const QString& TableName, TBaseTableInfo*& TableInfo) const
{
    TableInfo = FindByName(*FTables, FTableIndex, TableName);
    return TableInfo != nullptr;
}

bool TBaseMetadata::FindView(const QString& ViewName, TBaseViewInfo*& ViewInfo) const
{
    ViewInfo = FindByName(*FViews, FViewIndex, ViewName);
    return ViewInfo != nullptr;
}

qsizetype TBaseMetadata::RemoveTable(TBaseTableInfo* Item)
{
    return FTables->Remove(Item);
}

// Marks the index invalid and leaves the rebuilding to the next lookup, so a long run of additions
// costs one rebuild. The update brackets are not changes themselves and keep it.
void TBaseMetadata::ListChanged(TNameIndex& Index, QObject* Item, TZelCollectionNotification Action)
{
    if (!Index.Valid)
        return;
    if (Action == vnModified) {
        // Only a rename moves an entry; other property changes keep the index.
        const auto* item = qobject_cast<const TMetadataBaseItem*>(Item);
        const auto known = Index.Names.constFind(Item);
        // An item that is unknown to the index, or is not a metadata item, falls through and
        // invalidates it as a precaution.
        if (item && known != Index.Names.constEnd() && known.value() == item->Name())
            return;
    } else if (Action == vnBeginUpdate || Action == vnEndUpdate) {
        return;
    }
    Index.Valid = false;
}

// Extract is enough for the derived lists since they do not own the table. An added table appears
// in neither of them until ClassifyTables runs.
void TBaseMetadata::TablesChanged(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    FollowOwner(this, Item, Action);
    // A table leaving Tables leaves the derived lists at once, so they never
    // point to a freed table.
    if ((Action == vnRemoved || Action == vnExtracted) && Item) {
        auto* table = static_cast<TBaseTableInfo*>(Item);
        if (FUserTables->Contains(table))
            FUserTables->Extract(table);
        if (FSystemTables->Contains(table))
            FSystemTables->Extract(table);
    }
    ListChanged(FTableIndex, Item, Action);
}

void TBaseMetadata::ViewsChanged(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    FollowOwner(this, Item, Action);
    ListChanged(FViewIndex, Item, Action);
}
