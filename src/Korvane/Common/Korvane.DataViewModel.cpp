/*
 * Keeps a table dataset in step with the schema item on show. The display setters, the change
 * notifications and the 100 ms tick only queue DoRefresh through FAsync, while Refresh calls it
 * directly; DoRefresh then chooses between building the fields again and re-reading the rows. The
 * schema version, data version and total changes are the shared baseline: DoRefresh stores what it
 * saw and CheckForChanges compares the database with it. FRefreshPending keeps the tick from
 * queuing work that is already on its way.
 */
#include "Korvane.DataViewModel.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DbCacheSettings.Intf.h"
#include "Korvane.GridTools.h"
#include "Korvane.SQLViewModel.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.Data.Tools.h"
#include "Zel.DbCommon.BaseMetadata.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.DbCache.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Application.h"
#include "Zel.System.Async.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kLocateRows = 5000;

// The schema model a schema item belongs to: its owner chain.
TDLSQLiteMetadata* OwningMetadata(QObject* Item)
{
    // A TCloneableItem without an owner, like an object of another class, is followed through its
    // QObject parent. A chain that ends without meeting a model gives null.
    for (QObject* o = Item; o;) {
        if (auto* m = qobject_cast<TDLSQLiteMetadata*>(o))
            return m;
        auto* c = qobject_cast<TCloneableItem*>(o);
        QObject* next = c && c->Owner() ? c->Owner() : o->parent();
        o = next;
    }
    return nullptr;
}

bool MainFormActive()
{
    return SQLTabDialogs().IsFormActive(QString());
}

bool ObjectGone(TDLSQLiteDatabase* Db, const QString& Name)
{
    try {
        // A null or closed database also gives false, so only a confirmed absence keeps
        // PrepareFields from showing its error.
        return Db && Db->Connected() && !Db->ObjectExists(Name);
    } catch (...) {
        return false;   // unknown: the error that brought us here is shown
    }
}

} // namespace

TKorvaneDataViewModel::TKorvaneDataViewModel(QObject* parent)
    : TViewModel(parent), FDataSet(std::make_unique<TDLTable>()), FAsync(CreateAsync())
{
    SetTitle(LoadResString(u"Data"_s));
    FDataSet->SetKeysetPaging(true);
    FAsync->DoEvery([this] {
        try {
            CheckForChanges();
        } catch (...) {   // a failing check waits for the next tick
        }
        return true;
    }, 100);
}

TKorvaneDataViewModel::~TKorvaneDataViewModel()
{
    FAsync.reset();   // the periodic check and queued refreshes end first
}

void TKorvaneDataViewModel::SetCurrentObject(QObject* Value)
{
    if (FCurrentObject == Value)
        return;
    FCurrentObject = Value;
    if (!Value) {
        FDataSet->Close();
    } else if (auto* item = qobject_cast<TMetadataBaseItem*>(Value)) {
        TDLSQLiteMetadata* owner = OwningMetadata(item);
        FDataSet->SetDatabase(owner ? owner->Database() : nullptr);
        FDataSet->Close();
        // the item's own name, quoted where needed, so a dot inside a
        // quoted schema or name never splits it
        FDataSet->SetTableName(QuoteQualifiedName(item->Name()));
        // A filter written for the previous object's columns could fail on this one or hide its
        // rows.
        FDataSet->SetFilter(QString());
        FDataSet->SetFiltered(false);
        // The dataset is closed at this point, so the queued DoRefresh takes its PrepareFields
        // branch.
        ScheduleRefresh();
    }
    if (FDataSet->Database())
        RememberVersions();
    NotifyPropertyChanged(u"CurrentObject"_s);
}

// The dataset must have a database: it is used here without a check, so callers test it first.
void TKorvaneDataViewModel::RememberVersions()
{
    TDLSQLiteDatabase* db = FDataSet->Database();
    FSchemaVersion = db->SchemaVersion();
    FDataVersion = db->DataVersion();
    FTotalChanges = db->TotalChanges();
}

// Guards the automatic refreshes: a dataset in edit or insert state is not in dsBrowse, so a
// record being typed is not refreshed away.
bool TKorvaneDataViewModel::OpenInBrowse() const
{
    return FDataSet->Active() && FDataSet->State() == dsBrowse;
}

void TKorvaneDataViewModel::ScheduleRefreshIfBrowsing()
{
    if (OpenInBrowse())
        ScheduleRefresh();
}

void TKorvaneDataViewModel::SetShowImages(bool Value)
{
    if (FShowImages == Value)
        return;
    FShowImages = Value;
    FDataSet->SetCacheBlobs(Value);
    ScheduleRefreshIfBrowsing();
    NotifyPropertyChanged(u"ShowImages"_s);
}

void TKorvaneDataViewModel::SetMaxBlobSize(int Value)
{
    if (FMaxBlobSize == Value)
        return;
    FMaxBlobSize = Value;
    ScheduleRefreshIfBrowsing();
    NotifyPropertyChanged(u"MaxBlobSize"_s);
}

void TKorvaneDataViewModel::SetShowRecordNumbers(bool Value)
{
    if (FShowRecordNumbers == Value)
        return;
    FShowRecordNumbers = Value;
    FRecordNumbersChanged = true;   // whatever the dataset's state: the next refresh rebuilds
    ScheduleRefreshIfBrowsing();
    NotifyPropertyChanged(u"ShowRecordNumbers"_s);
}

void TKorvaneDataViewModel::SetNumTimeType(TNumTimeType Value)
{
    if (FNumTimeType == Value)
        return;
    FNumTimeType = Value;
    ScheduleRefreshIfBrowsing();
    NotifyPropertyChanged(u"NumTimeType"_s);
}

void TKorvaneDataViewModel::SetBooleanValues(const QString& Value)
{
    if (FBooleanValues == Value)
        return;
    FBooleanValues = Value;
    ScheduleRefreshIfBrowsing();
    NotifyPropertyChanged(u"BooleanValues"_s);
}

void TKorvaneDataViewModel::TypeMappingsChanged(QObject*)
{
    if (!OpenInBrowse())
        return;
    // The flag sends DoRefresh into the field rebuild even when the schema version has not moved.
    FTypeMappingsChanged = true;
    ScheduleRefresh();
}

void TKorvaneDataViewModel::Refresh(QObject*)
{
    DoRefresh();
}

// The pending flag makes CheckForChanges and MetadataChange stand aside until DoRefresh clears it,
// so a burst of changes ends in one refresh.
void TKorvaneDataViewModel::ScheduleRefresh()
{
    FRefreshPending = true;
    FAsync->DoLater(TThreadMethod(this, &TKorvaneDataViewModel::DoRefresh), toIfNotQueued);
}

void TKorvaneDataViewModel::ScheduleRefreshLater()
{
    FRefreshPending = true;
    FAsync->DoAfter(TThreadMethod(this, &TKorvaneDataViewModel::DoRefresh), 50, toIfNotQueued);
}

void TKorvaneDataViewModel::CheckForChanges()
{
    if (!MainFormActive() || !KorvaneBaseSettings()->GetAutoRefreshData() || FRefreshPending || !OpenInBrowse())
        return;
    TDLSQLiteDatabase* db = FDataSet->Database();
    if (!db)
        return;
    // In SQLite the data version moves for commits made by other connections and the total changes
    // for rows changed through this one, so both are compared.
    if (db->SchemaVersion() == FSchemaVersion && db->DataVersion() == FDataVersion
        && db->TotalChanges() == FTotalChanges)
        return;
    // While an in-place editor has the focus the baseline stays as it is, so a later tick finds
    // the same difference and refreshes then.
    if (!IsGridInplaceEditorFocused())
        ScheduleRefresh();
}

void TKorvaneDataViewModel::MetadataChange(QObject* Sender)
{
    auto* changed = qobject_cast<TDLSQLiteMetadata*>(Sender);
    if (!KorvaneBaseSettings()->GetAutoRefreshData() || FRefreshPending || !OpenInBrowse() || !changed
        || changed->Database() != FDataSet->Database())
        return;
    // The versions are still compared, so a notification that changed nothing in the database
    // costs no refresh.
    CheckForChanges();
}

void TKorvaneDataViewModel::PrepareFields(const QString& KeyFields)
{
    TDLSQLiteDatabase* db = FDataSet->Database();
    TColumnsCache* cache = nullptr;
    if (const auto settings = FindService<IKorvaneDbCacheSettings>())
        cache = settings->GetColumnsCache();
    QStringList columns;
    const TColumnsCacheItem* saved = cache ? cache->Find(db->AliasName(), FDataSet->TableName()) : nullptr;
    if (saved && saved->Columns())
        columns = saved->Columns()->Lines();
    try {
        // An empty saved list is passed as null, the same as no saved list at all.
        PrepareGridFields(FDataSet.get(), columns.isEmpty() ? nullptr : &columns, KeyFields, FShowRecordNumbers);
    } catch (...) {
        // a saved column list the table no longer fits: once more without it
        if (cache)
            cache->SetColumns(db->AliasName(), FDataSet->TableName(), {});
        try {
            PrepareGridFields(FDataSet.get(), nullptr, QString(), FShowRecordNumbers);
        } catch (...) {
            // A table dropped meanwhile (another program, a script) is no
            // error of the user's: the schema tree takes its item away.
            if (!ObjectGone(db, FDataSet->TableName()))
                HandleApplicationException();
        }
    }
}

void TKorvaneDataViewModel::DoRefresh()
{
    TDLSQLiteDatabase* db = FDataSet->Database();
    if (!db)
        return;
    if (!MainFormActive()) {
        // another form is active: asked again shortly, the pending flag
        // kept, so the tab keeps following the database
        ScheduleRefreshLater();
        return;
    }
    // Refresh calls this method directly, so a call can arrive while another is at work, for
    // instance from a handler of OnBeforeRefresh.
    if (FDataSet->Reading() || FRefreshing) {
        ScheduleRefreshLater();
        return;
    }
    // Cleared before the work starts, so a change announced during the refresh can set it again.
    FRefreshPending = false;
    const QString keyFields = db->GetKeyFieldNames(FDataSet->TableName());
    TVariantDynArray keyValues;
    if (FDataSet->Active() && !FDataSet->IsEmpty() && !keyFields.isEmpty()) {
        try {
            keyValues = GetFieldValues(FDataSet.get(), keyFields);
        } catch (...) {   // unreadable keys only lose the cursor's place
            keyValues.clear();
        }
    }
    const int recNo = FDataSet->Active() ? FDataSet->RecNo() : -1;
    const bool counted = FDataSet->Active() && FDataSet->ValidRecordCount();
    // Read before the rows are. A change that lands during the refresh then differs from the
    // stored baseline and the next check picks it up; read afterwards, it would pass as already
    // shown.
    const QString schemaVersion = db->SchemaVersion();
    const QString dataVersion = db->DataVersion();
    const qint64 totalChanges = db->TotalChanges();

    FRefreshing = true;
    if (OnBeforeRefresh)
        OnBeforeRefresh(this);
    FDataSet->DisableControls();
    try {
        if (FDataSet->Active()) {
            FDataSet->SetKeepOrderClause(true);
            // New fields need a closed dataset, so this branch relies on the key values, record
            // number and count state taken above to restore the cursor.
            if (schemaVersion != FSchemaVersion || FTypeMappingsChanged || FRecordNumbersChanged) {
                FDataSet->Close();
                PrepareFields(keyFields);
                if (FDataSet->Active())
                    FDataSet->RestoreCursor(keyFields, keyValues, recNo, counted);
            } else {
                // An empty FDataVersion means there is no earlier value to compare with. A
                // difference in the total changes alone does not count as moved rows here.
                if (!FDataVersion.isEmpty() && dataVersion != FDataVersion)
                    FDataSet->RowsMayHaveMoved();
                FDataSet->Refresh();
                // A single key value is passed bare, several as one list: key values 7 and 3 make
                // a list of two.
                if (!keyFields.isEmpty() && !keyValues.empty())
                    FDataSet->LocateWithin(keyFields, keyValues.size() == 1 ? keyValues.front()
                                                                            : QVariant(QVariantList(keyValues.begin(), keyValues.end())),
                                           {}, kLocateRows);
            }
        } else {
            PrepareFields(keyFields);
        }
    } catch (...) {
        FDataSet->Close();   // a refresh error closes the rows without a message
    }
    FRefreshing = false;
    ++FRefreshCount;
    if (OnAfterRefresh)
        OnAfterRefresh(this);
    // A failed refresh gets here too. Its dataset is closed, so CheckForChanges stays quiet until
    // something else opens the rows again.
    FSchemaVersion = schemaVersion;
    FDataVersion = dataVersion;
    FTotalChanges = totalChanges;
    FTypeMappingsChanged = false;
    FRecordNumbersChanged = false;
    // Pairs with DisableControls above and comes last, so the OnAfterRefresh handler still runs
    // with the controls held.
    FDataSet->EnableControls();
}

ZEL_REGISTER_CLASS(TKorvaneDataViewModel)
ZEL_REGISTER_EVENTS(TKorvaneDataViewModel, ZEL_EVENT(TKorvaneDataViewModel, OnBeforeRefresh),
                    ZEL_EVENT(TKorvaneDataViewModel, OnAfterRefresh))
