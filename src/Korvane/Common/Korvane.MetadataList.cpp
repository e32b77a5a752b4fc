#include "Korvane.MetadataList.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.DbCacheSettings.Intf.h"
#include "Korvane.Settings.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Events.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.BusyTimeout.h"
#include "Zel.SQLite3.Connecting.h"
#include "Zel.SQLite3.Extensions.h"
#include "Zel.SQLite3.SafePoint.h"
#include "Zel.System.Classes.h"
#include "Zel.System.JSON.Serialization.h"
#include "Zel.System.SmartReferences.h"
#include "Zel.System.Unicode.Tools.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The connection whose first schema read the open's Stop strip watches
// (one open at a time, on the main thread).
TDLSQLiteDatabase* gReadWithStop = nullptr;

} // namespace

namespace {

TMetadataList* gInstance = nullptr;

// Closes the bracket however the scope is left.
struct TUIUpdateScope
{
    TMetadataList* List;
    ~TUIUpdateScope()
    {
        if (List->OnEndUIUpdate)
            List->OnEndUIUpdate(List);
    }
};

// The six object lists of a model or of one of its schemas.
bool IsObjectListOf(const ISQLiteDB& db, const QObject* list)
{
    return list == db.GetTables() || list == db.GetUserTables() || list == db.GetViews()
        || list == db.GetVirtualTables() || list == db.GetSystemTables() || list == db.GetShadowTables();
}

} // namespace

TMetadataList::TMetadataList(QObject* parent)
    : TZelObjectList<TDLSQLiteMetadata>(parent), FDatabases(new TZelObjectList<TDLSQLiteDatabase>(this)),
      FNotifier(new TNotifyPropertyChanged(this))
{
    gInstance = this;
    AddSmartReferenceObserver(TNotifyEvent::Of<&TMetadataList::ObjectDestroyed>(this));
}

TMetadataList::~TMetadataList()
{
    RemoveSmartReferenceObserver(TNotifyEvent::Of<&TMetadataList::ObjectDestroyed>(this));
    if (gInstance == this)
        gInstance = nullptr;
    FLayouts.clear();
    FDestroying = true;
    // No model may refer to a connection once the connections go.
    for (TDLSQLiteMetadata* model : *this)
        model->SetDatabase(nullptr);
    delete FDatabases;
    FDatabases = nullptr;
}

TMetadataList* TMetadataList::Instance()
{
    return gInstance;
}

// ---------------------------------------------------------------- opening and closing

void TMetadataList::OpenDatabase(const QString& FileName, const QString& Alias, bool OpenReadOnly,
    const QByteArray& EncryptionKey, TStringList* Failures)
{
    if (TDLSQLiteMetadata* open = GetMetadata(FileName)) {
        SetCurrentMetadata(open);
        return;
    }
    std::unique_ptr<TDLSQLiteDatabaseExt> connection;
    std::unique_ptr<TDLSQLiteMetadata> model;
    TDLSQLiteDatabaseExt* db = nullptr;
    TDLSQLiteMetadata* md = nullptr;
    bool modelAdded = false;
    bool databaseAdded = false;
    // A refresh that failed after the connection opened: reported after the
    // database was made current, so it still gets its profile and place.
    std::exception_ptr refreshFailure;
    // The open's read, and what its end runs on the connection, wait for no
    // lock another process holds: each statement met by one would stand the
    // window still for the connection's busy timeout (3 s), and the next
    // would wait again. A short wait passes another writer's commit; a lock
    // held longer ends the read with the engine's "database is locked",
    // reported once by the open, and the database stays open with what was
    // read. The usual wait comes back when the open ends.
    std::optional<TBusyTimeoutScope> shortWaits;
    try {
        connection = std::make_unique<TDLSQLiteDatabaseExt>();
        db = connection.get();
        shortWaits.emplace(db, kReadNowBusyTimeoutMs);
        db->SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        db->SetFileName(FileName);
        db->SetAliasName(Alias);
        db->SetEncryptionKeys(u"main"_s, EncryptionKey);
        const auto settings = KorvaneBaseSettings();
        db->SetAutoInstallGenericCollations(settings->GetAutoInstallGenericCollations());
        model = std::make_unique<TDLSQLiteMetadata>();
        md = model.get();
        ActionBinding().Add(md, u"AfterRefresh"_s, this, u"MetadataAfterRefresh"_s);
        ActionBinding().Add(md, u"BeforeRefresh"_s, this, u"MetadataBeforeRefresh"_s);
        ActionBinding().Add(md, u"OnRenameAlias"_s, this, u"MetadataRenameAlias"_s);
        ActionBinding().Add(md, u"OnObjectsListed"_s, this, u"MetadataObjectsListed"_s);
        if (TKorvaneSettings* settingsObject = SettingsObject())
            PropertyBinding().Add(settingsObject, u"TypeMappings"_s, db, u"TypeMappings"_s);
        db->SetTypeMappingsExt(settings->GetTypeMappings());
        md->SetDatabase(db);
        Add(model.release());
        modelAdded = true;
        FDatabases->Add(connection.release());
        databaseAdded = true;
        db->SetOpenReadOnly(OpenReadOnly);
        try {
            // The window's Stop strip of an open hears the engine's progress
            // (every 100 steps) during the schema read after the connect; the
            // connect's own statements are short, and a Stop there would
            // leave no connection to show what was read.
            struct TOpenProgress
            {
                TDLSQLiteDatabase* Db;
                explicit TOpenProgress(TDLSQLiteDatabase* db) : Db(db) { gReadWithStop = db; }
                ~TOpenProgress()
                {
                    Db->OnProgress = nullptr;
                    gReadWithStop = nullptr;
                }
            } openProgress{db};
            if (DatabaseDialogs().OpenContinues)
                db->OnProgress = [db](QObject*, bool& Continue) {
                    if (!IsConnecting(db) && DatabaseDialogs().OpenContinues && !DatabaseDialogs().OpenContinues())
                        Continue = false;
                };
            const TSafePointScope slices(
                db,
                [db] {
                    if (!IsConnecting(db) && DatabaseDialogs().OpenSlice)
                        DatabaseDialogs().OpenSlice();
                },
                [] {
                    if (DatabaseDialogs().OpenWaits)
                        DatabaseDialogs().OpenWaits();
                });
            db->SetConnected(true);
        } catch (const Exception&) {
            if (!db->Connected())
                throw;
            refreshFailure = std::current_exception();
        }
        DbCacheSettings()->GetExtensionProfiles()->Apply(db, Failures);
        AlphaSort();
        CollectionChanged(this, vnListModified);
    } catch (const Exception&) {
        if (!db || !db->Connected()) {
            shortWaits.reset();   // before the connection goes
            if (modelAdded)
                Remove(md);
            if (databaseAdded)
                FDatabases->Remove(db);
            // What was not added yet the unique pointers free.
        }
        throw;
    }
    SetCurrentMetadata(md);
    if (refreshFailure)
        std::rethrow_exception(refreshFailure);
}

void TMetadataList::CloseCurrentDatabase()
{
    const qsizetype index = IndexOf(FCurrentMetadata);
    if (index < 0)
        return;
    TDLSQLiteDatabase* db = Items(index)->Database();
    Delete(index);
    if (db)
        FDatabases->Remove(db);
    if (IsEmpty())
        SetCurrentItem(nullptr);
    else
        SetCurrentItem(Items(std::clamp<qsizetype>(index - 1, 0, Count() - 1)));
}

void TMetadataList::CloseAllDatabases()
{
    SetCurrentItem(nullptr);
    {
        TListUpdateScope update(*this);
        for (qsizetype i = Count() - 1; i >= 0; --i)
            Delete(i);
    }
    FDatabases->Clear();
}

TDLSQLiteDatabaseExt* TMetadataList::DatabaseOf(const TDLSQLiteMetadata* Metadata) const
{
    return Metadata ? qobject_cast<TDLSQLiteDatabaseExt*>(Metadata->Database()) : nullptr;
}

// ---------------------------------------------------------------- lookups

TDLSQLiteMetadata* TMetadataList::GetMetadata(const QString& FileName) const
{
    // Every in-memory open is a database of its own.
    if (!IsFileDatabase(FileName))
        return nullptr;
    const QString identity = SQLiteFileIdentity(FileName);
    for (TDLSQLiteMetadata* model : *this)
        if (const TDLSQLiteDatabase* db = model->Database();
            db && IsFileDatabase(db->FileName()) && SQLiteFileIdentity(db->FileName()) == identity)
            return model;
    return nullptr;
}

TDLSQLiteMetadata* TMetadataList::FindAlias(const QString& Alias) const
{
    for (TDLSQLiteMetadata* model : *this)
        if (CompareTextAZ(model->AliasName(), Alias) == 0)
            return model;
    return nullptr;
}

TDLSQLiteMetadata* TMetadataList::FindAliasByFileName(const QString& FileName) const
{
    return GetMetadata(FileName);
}

void TMetadataList::AlphaSort()
{
    if (!KorvaneBaseSettings()->GetSortDatabases())
        return;
    QList<TDLSQLiteMetadata*> sorted;
    for (TDLSQLiteMetadata* model : *this)
        sorted.append(model);
    std::stable_sort(sorted.begin(), sorted.end(), [](const TDLSQLiteMetadata* a, const TDLSQLiteMetadata* b) {
        return CompareTextAZ(a->AliasName(), b->AliasName()) < 0;
    });
    // Placed by reference, the list not owning them meanwhile (a replaced
    // reference is not freed), and no observer hears of single moves.
    SetOwnsObjects(false);
    for (qsizetype i = 0; i < sorted.size(); ++i)
        SetItems(i, sorted[i]);
    SetOwnsObjects(true);
    CollectionChanged(this, vnListModified);
}

void TMetadataList::SelectItem(const QString& AliasName, const QString& ItemName)
{
    TDLSQLiteMetadata* model = FindAlias(AliasName);
    QObject* object = nullptr;
    if (model && model->FindObject(ItemName, object) && object)
        SetCurrentItem(object);
}

void TMetadataList::GetCurrentItemName(QString& AliasName, QString& ItemName) const
{
    AliasName.clear();
    ItemName.clear();
    const auto* item = qobject_cast<const TMetadataBaseItem*>(FCurrentObject);
    if (!FCurrentMetadata || !item)
        return;
    AliasName = FCurrentMetadata->AliasName();
    ItemName = item->GetName();
}

// ---------------------------------------------------------------- selection

QObject* TMetadataList::FindItemObject(QObject* Item) const
{
    if (!Item)
        return nullptr;
    if (qobject_cast<TSQLiteTableInfo*>(Item) || qobject_cast<TSQLiteViewInfo*>(Item)
        || qobject_cast<TSQLiteVirtualTableInfo*>(Item))
        return Item;
    if (auto* item = qobject_cast<TCloneableItem*>(Item))
        return FindItemObject(item->Owner());
    QObject* found = nullptr;
    for (TDLSQLiteMetadata* model : *this) {
        if (IsObjectListOf(*model, Item))
            found = model;
        for (const TAttachedDatabase* schema : *model->AttachedDatabases())
            if (IsObjectListOf(*schema, Item))
                found = model;
        for (TBaseTableInfo* table : *model->Tables()) {
            const auto* sqliteTable = qobject_cast<const TSQLiteTableInfo*>(table);
            if (Item == table->Fields() || Item == table->Indexes() || Item == table->Triggers()
                || (sqliteTable && Item == sqliteTable->ForeignKeys()))
                found = table;
        }
        for (TBaseViewInfo* view : *model->Views()) {
            const auto* sqliteView = qobject_cast<const TSQLiteViewInfo*>(view);
            if (Item == view->Fields() || (sqliteView && Item == sqliteView->Triggers()))
                found = view;
        }
    }
    return found;
}

TDLSQLiteMetadata* TMetadataList::FindItemMetadata(QObject* Item) const
{
    if (!Item)
        return nullptr;
    if (auto* model = qobject_cast<TDLSQLiteMetadata*>(Item))
        return model;
    if (auto* item = qobject_cast<TCloneableItem*>(Item))
        return FindItemMetadata(item->Owner());
    QObject* object = FindItemObject(Item);
    return object && object != Item ? FindItemMetadata(object) : nullptr;
}

void TMetadataList::SetCurrentItem(QObject* value)
{
    if (value == FCurrentItem)
        return;
    FCurrentItem = value;
    SetCurrentObject(FindItemObject(value));
    Report(u"CurrentItem"_s);
}

void TMetadataList::SetCurrentObject(QObject* value)
{
    const bool changed = value != FCurrentObject;
    FCurrentObject = value;
    TDLSQLiteMetadata* metadata = FindItemMetadata(value);
    SetCurrentMetadata(metadata ? metadata : FindItemMetadata(FCurrentItem));
    if (changed)
        Report(u"CurrentObject"_s);
}

void TMetadataList::SetCurrentMetadata(TDLSQLiteMetadata* value)
{
    if (value == FCurrentMetadata)
        return;
    FCurrentMetadata = value;
    if (FindItemMetadata(FCurrentItem) != value)
        SetCurrentItem(value);
    Report(u"CurrentMetadata"_s);
}

void TMetadataList::Report(const QString& PropertyName)
{
    if (!FDestroying)
        FNotifier->NotifyPropertyChanged(this, PropertyName);
}

void TMetadataList::ObjectDestroyed(QObject* Sender)
{
    if (Sender && Sender == FCurrentItem)
        SetCurrentItem(nullptr);
}

// ---------------------------------------------------------------- refresh and designers

void TMetadataList::MetadataBeforeRefresh(QObject*)
{
    if (FSavedItemName.isEmpty())
        if (const auto* item = qobject_cast<const TMetadataBaseItem*>(FCurrentObject))
            FSavedItemName = item->GetName();
    // A database node (or one of its object lists) stands for the whole
    // schema: its text would be the whole schema's, dearer than the refresh
    // itself, and the model's Modified flag tells the same after it.
    FCurrentItemJson = FCurrentItem && !StandsForModel(FCurrentItem) ? ObjectToJSONString(FCurrentItem) : QString();
}

bool TMetadataList::StandsForModel(QObject* Item) const
{
    return qobject_cast<TDLSQLiteMetadata*>(Item) || qobject_cast<TDLSQLiteMetadata*>(FindItemObject(Item));
}

bool TMetadataList::CurrentItemChanged(TDLSQLiteMetadata* Model) const
{
    if (StandsForModel(FCurrentItem))
        return Model->Modified();
    return ObjectToJSONString(FCurrentItem) != FCurrentItemJson;
}

void TMetadataList::MetadataObjectsListed(QObject* Sender)
{
    if (OnObjectsListed)
        OnObjectsListed(Sender);
}

void TMetadataList::MetadataAfterRefresh(QObject* Sender)
{
    auto* model = qobject_cast<TDLSQLiteMetadata*>(Sender);
    if (!model)
        return;
    // The open's Stop is for its schema read: what follows it (the views
    // rebuilding, the rest of the connect) runs to its end.
    const bool opening = gReadWithStop && model->Database() == gReadWithStop;
    if (opening)
        gReadWithStop->OnProgress = nullptr;
    // The steps below report nothing that pumps, and for a large schema each
    // takes a good part of what a user waits for a click: an open's window
    // serves its events between them. Still inside the model's refresh, so
    // a schema change that what it serves makes is read after the open. A
    // read that failed part way (this runs while its error is handled)
    // serves nothing: what a pump ran would meet the same fault, a lock
    // held by another process among them, and wait for it or report it again.
    const bool failed = bool(std::current_exception());
    const auto serve = [opening, failed] {
        if (opening && !failed && DatabaseDialogs().OpenServes)
            DatabaseDialogs().OpenServes();
    };
    if (!model->Modified()
        && model->Tables()->Count() + model->VirtualTables()->Count() + model->Views()->Count() > 0) {
        if (AfterRefresh)
            AfterRefresh(Sender);
        FSavedItemName.clear();
        return;
    }
    serve();
    CollectionChanged(model, vnModified);
    serve();
    QObject* target = model;
    QObject* found = nullptr;
    if (!FSavedItemName.isEmpty() && model->FindObject(FSavedItemName, found) && found)
        target = found;
    if (OnBeginUIUpdate)
        OnBeginUIUpdate(this);
    {
        TUIUpdateScope ui{this};
        if (target == FCurrentItem && CurrentItemChanged(model))
            SetCurrentItem(nullptr);
        SetCurrentItem(target);
    }
    serve();
    if (AfterRefresh)
        AfterRefresh(Sender);
    FSavedItemName.clear();
}

void TMetadataList::MetadataRenameAlias(QObject*)
{
    AlphaSort();
    CollectionChanged(this, vnListModified);
}

void TMetadataList::EditorBeforeApplyChanges(QObject*, QObject*, QObject*)
{
    FApplyingChanges = true;
    if (FCurrentMetadata)
        FCurrentMetadata->BeginUpdate();
}

void TMetadataList::EditorAfterApplyChanges(QObject*, QObject*, QObject* Target)
{
    struct TClearApplying
    {
        bool& Flag;
        ~TClearApplying() { Flag = false; }
    } clear{FApplyingChanges};
    if (const auto* item = qobject_cast<const TMetadataBaseItem*>(Target)) {
        QString schema, name;
        SplitQualifiedName(item->GetName(), schema, name);
        const auto* table = qobject_cast<const TBaseTableInfo*>(Target);
        const auto* view = qobject_cast<const TBaseViewInfo*>(Target);
        if ((table && table->IsTemporary()) || (view && view->IsTemporary()))
            schema = u"temp"_s;
        FSavedItemName = QualifyNameIfNeeded(schema, name);
    } else {
        FSavedItemName.clear();
    }
    if (FCurrentMetadata)
        FCurrentMetadata->EndUpdate();
}

// ---------------------------------------------------------------- events passed on

void TMetadataList::DatabaseAfterExecute(QObject* Sender, const QString& SQL)
{
    if (AfterExecute)
        AfterExecute(Sender, SQL);
}

void TMetadataList::DatabaseChange(QObject* Sender)
{
    if (OnChange)
        OnChange(Sender);
}

void TMetadataList::CollectionChanged(QObject* Item, TZelCollectionNotification Action)
{
    auto* model = qobject_cast<TDLSQLiteMetadata*>(Item);
    TDLSQLiteDatabase* db = model ? model->Database() : nullptr;
    if (Action == vnAdded && model) {
        if (db)
            db->AfterExecute = [this](QObject* sender, const QString& sql) { DatabaseAfterExecute(sender, sql); };
        model->OnChange = [this](QObject* sender) { DatabaseChange(sender); };
    }
    const bool leaving = model && (Action == vnRemoved || Action == vnExtracted);
    if (leaving && db) {
        FLayouts.remove(db->AliasName());
        FLayouts.remove(ErDiagramLayoutKey(db->AliasName()));
    }
    TZelObjectList<TDLSQLiteMetadata>::CollectionChanged(Item, Action);
    if (leaving) {
        if (db)
            db->AfterExecute = nullptr;
        model->OnChange = nullptr;
    }
}

// ---------------------------------------------------------------- layouts and notifier

QString TMetadataList::GetLayout(const QString& Key)
{
    return FLayouts.value(Key);
}

void TMetadataList::SetLayout(const QString& Key, const QString& Value)
{
    FLayouts.insert(Key, Value);
}

void TMetadataList::NotifyPropertyChanged(QObject* Sender, const QString& PropertyName)
{
    FNotifier->NotifyPropertyChanged(Sender, PropertyName);
}

void TMetadataList::AddObserver(const TPropertyChangedEvent& Handler)
{
    FNotifier->AddObserver(Handler);
}

void TMetadataList::RemoveObserver(const TPropertyChangedEvent& Handler)
{
    FNotifier->RemoveObserver(Handler);
}

IInterfacePtr TLayoutCacheServiceFactory::CreateService()
{
    TMetadataList* list = TMetadataList::Instance();
    return list ? NonOwningService(static_cast<ILayoutCache*>(list)) : nullptr;
}

ZEL_REGISTER_CLASS(TMetadataList, ILayoutCache, INotifyPropertyChanged)
ZEL_REGISTER_EVENTS(TMetadataList, ZEL_EVENT(TMetadataList, AfterExecute), ZEL_EVENT(TMetadataList, AfterRefresh),
    ZEL_EVENT(TMetadataList, OnChange), ZEL_EVENT(TMetadataList, OnBeginUIUpdate),
    ZEL_EVENT(TMetadataList, OnEndUIUpdate), ZEL_EVENT(TMetadataList, OnObjectsListed))
ZEL_REGISTER_SERVICE_FACTORY(TLayoutCacheServiceFactory)
