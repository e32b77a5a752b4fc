/*
 * Shows a database's extensions, and the functions and collations of the selected one, in three
 * read-only datasets. Connection and driver events queue a rebuild by RefreshExtensions, except
 * that the disconnect of the current database drops the metadata and rebuilds at once. A scroll in
 * the extension dataset goes through SelectCurrentRow to SetCurrentExtension, which changes the
 * lists behind the other two. Without a selection those show the lists of a dummy extension. Each
 * rebuild also publishes the function and collation names to the shared function list.
 */
#include "Korvane.ExtensionsViewModel.h"

#include "Korvane.DbCacheSettings.Intf.h"
#include "Korvane.SQLite3.Driver.Hack.Extension.Detail.h"
#include "Zel.Binding.Action.h"
#include "Zel.ObjectDataSet.Generic.h"
#include "Zel.SQLite3.DatabaseExt.h"
#include "Zel.SynHighlighterSQLite.h"
#include "Zel.System.Async.h"
#include "Zel.System.Classes.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

ZEL_REGISTER_CLASS(TSQLiteExtensionInfo)
ZEL_REGISTER_CLASS(TSQLiteFunction)
ZEL_REGISTER_CLASS(TSQLiteCollation)
ZEL_REGISTER_CLASS(TKorvaneExtensionsViewModel)

const QString& DefaultFunctionNames()
{
    // Stands in for the database's own names while none is connected. It is split at the commas,
    // so no blanks may be added. The last three are collations, which is why rtrim, also a
    // function, occurs twice.
    static const QString names = u"abs,acos,acosh,asin,asinh,atan,atan2,atanh,avg,ceil,ceiling,changes,char,coalesce,"
                                 "cos,cosh,count,cume_dist,date,datetime,degrees,dense_rank,exp,first_value,floor,"
                                 "format,group_concat,hex,ifnull,iif,instr,json,json_array,json_array_length,"
                                 "json_each,json_error_position,json_extract,json_group_array,json_group_object,"
                                 "json_insert,json_object,json_patch,json_quote,json_remove,json_replace,json_set,"
                                 "json_tree,json_type,json_valid,julianday,lag,last_insert_rowid,last_value,lead,"
                                 "length,likelihood,likely,ln,load_extension,log,log10,log2,lower,ltrim,max,min,mod,"
                                 "nth_value,ntile,nullif,octet_length,percent_rank,pi,pow,power,printf,quote,"
                                 "radians,random,randomblob,rank,round,row_number,rtrim,sign,sin,sinh,soundex,"
                                 "sqlite_compileoption_get,sqlite_compileoption_used,sqlite_offset,"
                                 "sqlite_source_id,sqlite_version,sqrt,strftime,substr,substring,sum,tan,tanh,time,"
                                 "timediff,total,total_changes,trim,trunc,typeof,unhex,unicode,unixepoch,unlikely,"
                                 "upper,zeroblob,binary,nocase,rtrim"_s;
    return names;
}

TKorvaneExtensionsViewModel::TKorvaneExtensionsViewModel(QObject* parent)
    : TViewModel(parent),
      FExtensions(std::make_unique<KorvaneExtensions::TExtensionList>()),
      FDummyExtension(std::make_unique<TSQLiteExtensionInfo>()),
      FExtensionsDataSet(std::make_unique<TDLObjectDataSet<TSQLiteExtensionInfo>>()),
      FFunctionsDataSet(std::make_unique<TDLObjectDataSet<TSQLiteFunction>>()),
      FCollationsDataSet(std::make_unique<TDLObjectDataSet<TSQLiteCollation>>()),
      FAsync(CreateAsync())
{
    SetTitle(u"Extensions"_s);
    for (TBaseObjectDataSet* ds : {FExtensionsDataSet.get(), FFunctionsDataSet.get(), FCollationsDataSet.get()})
        ds->SetReadOnly(true);
    FExtensionsDataSet->SetItems(FExtensions.get());
    // The dummy has lists of its own, so these two datasets have something to point at before an
    // extension is selected.
    FFunctionsDataSet->SetItems(FDummyExtension->Functions());
    FCollationsDataSet->SetItems(FDummyExtension->Collations());
    // The driver keeps one handler for its automatic extensions: this tab's.
    FDriver = dynamic_cast<TSQLite3DriverHackExtensionDetail*>(SQLite3Drivers().SQLite3Driver());
    // The handler captures this object, so the destructor has to take it away again. With a driver
    // of another class the cast gives null and no handler is set.
    if (FDriver)
        FDriver->OnAutoExtensionsChanged = [this](TSQLite3Driver*) { AutoExtensionsChanged(nullptr); };
}

TKorvaneExtensionsViewModel::~TKorvaneExtensionsViewModel()
{
    // Set first, so that a refresh reached during the teardown returns before it touches the
    // datasets. The queued tasks are stopped next, as they would call into this object.
    FDestroying = true;
    FAsync->StopAllTasks();
    // QueueRefresh tests this pointer, so an event that arrives before the hooks below are removed
    // does nothing.
    FAsync.reset();
    if (FDriver)
        FDriver->OnAutoExtensionsChanged = nullptr;
    BindConnection(FBoundDatabase, false);
    FExtensionsDataSet->AfterScroll = {};
    // The datasets go before the lists they show.
    FExtensionsDataSet.reset();
    FFunctionsDataSet.reset();
    FCollationsDataSet.reset();
}

TDLSQLiteDatabaseExt* TKorvaneExtensionsViewModel::Connection() const
{
    // Null without metadata and also for a database of another class; the callers treat both as
    // having no database.
    return FMetadata ? qobject_cast<TDLSQLiteDatabaseExt*>(FMetadata->Database()) : nullptr;
}

void TKorvaneExtensionsViewModel::BindConnection(TDLSQLiteDatabase* Database, bool On)
{
    if (!Database)
        return;
    // Each pair is an event of the database and the method here that answers it, both by name.
    // Adding and removing walk the same table, so a new event is also unbound without further
    // work.
    const std::pair<QString, QString> events[] = {{u"AfterConnect"_s, u"DatabaseAfterConnect"_s},
                                                  {u"AfterDisconnect"_s, u"DatabaseAfterDisconnect"_s},
                                                  {u"OnLoadExtension"_s, u"AutoExtensionsChanged"_s}};
    for (const auto& [event, method] : events) {
        if (On)
            ActionBinding().Add(Database, event, this, method);
        else
            ActionBinding().Remove(Database, event, this, method);
    }
}

void TKorvaneExtensionsViewModel::SetMetadata(TDLSQLiteMetadata* Value)
{
    if (FMetadata == Value)
        return;
    // The old database is unbound through FBoundDatabase, the one the events were really attached
    // to, and before the metadata changes. The notification comes last, so whoever answers it
    // finds the lists already rebuilt.
    BindConnection(FBoundDatabase, false);
    FMetadata = Value;
    FBoundDatabase = Value ? Value->Database() : nullptr;
    BindConnection(FBoundDatabase, true);
    RefreshExtensions();
    NotifyPropertyChanged(u"Metadata"_s);
}

// The rebuild is put off instead of being run inside the event, so the database or driver can
// finish what raised it. With toIfNotQueued, a run of events need not queue one rebuild each.
void TKorvaneExtensionsViewModel::QueueRefresh()
{
    if (FAsync)
        FAsync->DoLater(TThreadMethod(this, &TKorvaneExtensionsViewModel::RefreshExtensions), toIfNotQueued);
}

void TKorvaneExtensionsViewModel::DatabaseAfterConnect(QObject*)
{
    QueueRefresh();
}

void TKorvaneExtensionsViewModel::DatabaseAfterDisconnect(QObject* Sender)
{
    // The metadata describes a database that is no longer open, so it is let go. SetMetadata also
    // unbinds the events and refreshes.
    if (FMetadata && Sender == FMetadata->Database())
        SetMetadata(nullptr);
    else
        QueueRefresh();
}

void TKorvaneExtensionsViewModel::AutoExtensionsChanged(QObject*)
{
    QueueRefresh();
}

void TKorvaneExtensionsViewModel::RefreshProfiles()
{
    RefreshExtensions();
}

void TKorvaneExtensionsViewModel::RefreshExtensions()
{
    if (FDestroying)
        return;
    // The scroll handler is off while the list is rebuilt, as closing and opening the dataset
    // could otherwise select rows of a half-built list. It is set again after Open and then called
    // once by hand for the first selection.
    FExtensionsDataSet->AfterScroll = {};
    FExtensionsDataSet->Close();
    // Must come before Clear: it moves the other two datasets to the dummy's lists, so they no
    // longer show lists of an extension that is about to leave.
    SetCurrentExtension(nullptr);
    FExtensions->Clear();
    TDLSQLiteDatabaseExt* database = Connection();
    // A database that exists but is closed is handled like none, down to the default names at the
    // end.
    if (database && !database->Connected())
        database = nullptr;
    FExtensions->Update(database);
    UpdateLoadWithDatabase(database);
    ApplyColumnAttributes(FExtensionsDataSet.get(), nullptr);
    FExtensionsDataSet->Open();
    FExtensionsDataSet->AfterScroll = [this](TDataSet*) { SelectCurrentRow(); };
    SelectCurrentRow();
    PublishFunctionNames(database);
}

void TKorvaneExtensionsViewModel::UpdateLoadWithDatabase(TDLSQLiteDatabaseExt* Database)
{
    const QString file = Database ? Database->FileName() : QString();
    // A database without a file name has nothing a profile could be stored under, so the null list
    // makes every item answer false below.
    const TExtensionProfileList* profiles = file.isEmpty() ? nullptr : DbCacheSettings()->GetExtensionProfiles();
    for (qsizetype i = 0; i < FExtensions->Count(); ++i) {
        TSQLiteExtensionInfo* item = (*FExtensions)[i];
        // Needs a profile with the same database file, library and entry point. An automatic
        // extension always gets false, even when such a profile exists.
        item->SetLoadWithDatabase(profiles && !item->Auto()
                                  && profiles->Contains(file, item->FileName(), item->EntryPoint()));
    }
}

void TKorvaneExtensionsViewModel::SelectCurrentRow()
{
    // RecNo counts from 1 and the list from 0: record 3 is item 2. An empty dataset or a position
    // outside the list selects nothing, which brings up the dummy.
    const int index = FExtensionsDataSet->RecNo() - 1;
    SetCurrentExtension(FExtensions->Count() == 0 || index < 0 || index >= FExtensions->Count()
                            ? nullptr
                            : (*FExtensions)[index]);
}

namespace {

// In place by Name, ordinal and case-sensitive: "Zeta" before "alpha". The
// order is found first, then reached with one exchange per misplaced item.
template<class T>
void SortByName(TZelObjectList<T>* List)
{
    std::vector<T*> order;
    order.reserve(size_t(List->Count()));
    for (qsizetype i = 0; i < List->Count(); ++i)
        order.push_back((*List)[i]);
    const auto before = [](const T* a, const T* b) { return QString::compare(a->Name(), b->Name(), Qt::CaseSensitive) < 0; };
    // An ordered list is left untouched, which is the usual case when an extension is selected a
    // second time.
    if (std::is_sorted(order.begin(), order.end(), before))
        return;
    // Remembers where each item now stands, so the loop below need not search the list. It has to
    // be filled before the sort, while order still matches the list.
    std::unordered_map<const T*, qsizetype> position;
    for (qsizetype i = 0; i < qsizetype(order.size()); ++i)
        position[order[size_t(i)]] = i;
    std::stable_sort(order.begin(), order.end(), before);
    for (qsizetype i = 0; i < qsizetype(order.size()); ++i) {
        T* wanted = order[size_t(i)];
        const qsizetype at = position[wanted];
        if (at == i)
            continue;
        // Example with C, A, B: place 0 wants A, found at 1, and the exchange gives A, C, B; place
        // 1 wants B, found at 2, and gives A, B, C. The displaced item's new position must be
        // recorded, or a later step would look for C at its old place.
        T* displaced = (*List)[i];
        List->Exchange(i, at);
        position[displaced] = at;
        position[wanted] = i;
    }
}

} // namespace

void TKorvaneExtensionsViewModel::Show(TBaseObjectDataSet* DataSet, TZelObjectListBase* Items)
{
    // Lists are compared by address, so selecting the extension already shown does not reopen the
    // dataset and lose its current row.
    if (DataSet->GetItems() == Items)
        return;
    DataSet->Close();
    DataSet->SetItems(Items);
    ApplyColumnAttributes(DataSet, nullptr);
    DataSet->Open();
}

void TKorvaneExtensionsViewModel::SetCurrentExtension(TSQLiteExtensionInfo* Value)
{
    if (FCurrentExtension == Value && FFunctionsDataSet->Active())
        return;
    FCurrentExtension = Value;
    TSQLiteExtensionInfo* shown = Value ? Value : FDummyExtension.get();
    // Sorted before Show, so that a dataset opens on a list already in its final order.
    SortByName(shown->Functions());
    SortByName(shown->Collations());
    Show(FFunctionsDataSet.get(), shown->Functions());
    Show(FCollationsDataSet.get(), shown->Collations());
    NotifyPropertyChanged(u"CurrentExtension"_s);
}

void TKorvaneExtensionsViewModel::PublishFunctionNames(TDLSQLiteDatabaseExt* Database)
{
    QStringList names;
    if (Database) {
        QStringList collations;
        Database->GetFunctionNames(names);
        Database->GetCollationNames(collations);
        // Collations go into the same list as the functions, as they do in the default names.
        names += collations;
    } else {
        names = DefaultFunctionNames().split(u',');
    }
    // Without a shared list the names are simply dropped. SetLines gets the whole set each time,
    // not the changes.
    if (TFunctionList* list = FunctionList())
        list->SetLines(names);
}
