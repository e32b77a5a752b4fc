#include "Korvane.DbPropertiesViewModel.h"

#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.MetadataList.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.ObjectDataSet.h"
#include "Zel.SQLite3.BusyTimeout.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.Application.h"
#include "Zel.System.Async.h"
#include "Zel.System.Classes.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

using KorvaneDbProperties::TDbItem;


ZEL_REGISTER_CLASS(TPragmaProperty)
ZEL_REGISTER_CLASS(TSQLiteRoutineItem)
ZEL_REGISTER_CLASS(TSQLiteNameItem)
ZEL_REGISTER_CLASS(TKorvaneDbPropertiesViewModel)
ZEL_REGISTER_EVENTS(TKorvaneDbPropertiesViewModel, ZEL_EVENT(TKorvaneDbPropertiesViewModel, BeforeRepair),
                    ZEL_EVENT(TKorvaneDbPropertiesViewModel, AfterRepair))

namespace {

const TUnitRegistration viewModels("Korvane.DbPropertiesViewModel", uoRegistrations + 70, [] {
    RegisterObjectViewModelClass<TDbItemViewModel>();
    RegisterObjectViewModelClass<TPragmaPropertyViewModel>();
    RegisterObjectViewModelClass<TSQLiteRoutineItemViewModel>();
    RegisterObjectViewModelClass<TSQLiteNameItemViewModel>();
});

void AddColumns(TObjectViewModel* ViewModel, std::initializer_list<std::pair<const char16_t*, const char16_t*>> Columns)
{
    // The pair {"FileName", "File Name"} becomes a property called FileName with the attribute
    // text "ColumnTitle=File Name".
    for (const auto& [name, title] : Columns)
        ViewModel->Add<TProperty>(QString::fromUtf16(name), u"ColumnTitle="_s + QString::fromUtf16(title));
}

// Enables a dataset's controls again however the scope is left.
class TControlsScope
{
public:
    // Declare the scope before closing a dataset, so that its controls come back only after the
    // dataset has been filled and opened again, or after an exception on the way.
    explicit TControlsScope(std::initializer_list<TDataSet*> DataSets) : FDataSets(DataSets)
    {
        for (TDataSet* ds : FDataSets)
            ds->DisableControls();
    }
    ~TControlsScope()
    {
        for (TDataSet* ds : FDataSets)
            ds->EnableControls();
    }
    TControlsScope(const TControlsScope&) = delete;
    TControlsScope& operator=(const TControlsScope&) = delete;

private:
    // Holds a copy of the pointers, because the array behind an initializer_list is gone once the
    // constructor call ends, while the destructor still needs them.
    std::vector<TDataSet*> FDataSets;
};

// Surrounding blanks are accepted, so " 12 " gives 12. Empty text, other characters or a number
// outside the int range give 0.
int ToInt(const QString& Text)
{
    bool ok = false;
    const int n = Text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The result ends in a slash, so a file name can be appended directly: "/data/copy.db" gives
// "/data/".
QString FolderOf(const QString& FileName)
{
    return QFileInfo(FileName).absolutePath() + u'/';
}

// The connection's schema-version text; empty when a schema cannot be read
// (a damaged attached file), which the failing counts of its row then show.
QString SchemaVersionText(TDLSQLiteDatabase* Database)
{
    try {
        // A closed connection also gives the empty text, so connecting later shows up as a change
        // of version.
        return Database->Connected() ? Database->CurrentSchemaVersion() : QString();
    } catch (...) {
        return {};
    }
}

} // namespace

// Creates the file at once, which reserves its name. It lies in the target's own folder, so a
// later rename onto the target stays within one file system. For "/data/copy.db" the template is
// "/data/.copy.db.XXXXXX", where Qt replaces the X run. An empty result means the file could not
// be created.
QString NewEmptyFileBeside(const QString& Target)
{
    const QFileInfo info(Target);
    QTemporaryFile file(info.absolutePath() + u"/."_s + info.fileName() + u".XXXXXX"_s);
    // The file has to outlive this local object; from here on the caller must remove or rename it.
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    file.close();
    return file.fileName();
}

// Call this only when the database that owned these files has been replaced, since a "-wal" file
// can hold committed changes that are not yet in the main file. A file that is absent is simply
// passed over.
void RemoveDatabaseJournals(const QString& FileName)
{
    for (const char16_t* suffix : {u"-wal", u"-shm", u"-journal"})
        QFile::remove(FileName + QString::fromUtf16(suffix));
}

// ---------------------------------------------------------------- item view models

TDbItemViewModel::TDbItemViewModel()
{
    AddColumns(this, {{u"Database", u"Database"}, {u"Status", u"Status"}, {u"FileName", u"File Name"},
                      {u"FileSize", u"File Size"}, {u"Tables", u"Tables"}, {u"Views", u"Views"},
                      {u"Indexes", u"Indexes"}, {u"Triggers", u"Triggers"}});
}

// EditPragma looks up Name, Value and Modified as fields of the dataset, so these names have to
// stay the same in both places.
TPragmaPropertyViewModel::TPragmaPropertyViewModel()
{
    AddColumns(this, {{u"Name", u"Name"}, {u"Value", u"Value"}, {u"Modified", u"Modified"}});
}

// ReloadRoutines finds the columns from Arguments to DirectOnly by these names in order to hide
// them. A name changed only here would no longer be found there, and that column would stay as it
// is.
TSQLiteRoutineItemViewModel::TSQLiteRoutineItemViewModel()
{
    AddColumns(this, {{u"Kind", u"Type"}, {u"Name", u"Name"}, {u"Arguments", u"Args"}, {u"Encoding", u"Encoding"},
                      {u"BuiltIn", u"Built in"}, {u"Deterministic", u"Deterministic"},
                      {u"DirectOnly", u"Direct only"}});
}

TSQLiteNameItemViewModel::TSQLiteNameItemViewModel()
{
    AddColumns(this, {{u"Name", u"Name"}});
}

// ---------------------------------------------------------------- hooks

TDbPropertiesDialogs& DbPropertiesDialogs()
{
    // Created on first use and never freed, so the hooks stay valid while other static objects are
    // destroyed. The caller gets a reference to the one shared set and can replace single hooks.
    // Until that happens, messages, text input and exception display work, and the other hooks do
    // nothing or answer as if the user had cancelled.
    static TDbPropertiesDialogs* dialogs = new TDbPropertiesDialogs{
        [](const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons) { return MessageDlg(msg, type, buttons); },
        [](const QString& caption, const QString& prompt, const QStringList& values, QString& value) {
            return GenericTextInput(caption, prompt, values, value);
        },
        [](const QString&, const QString&) {},
        [](const QString&, const QString&, QString&) { return false; },
        [](TDLSQLiteDatabase*, const QString&, const QString&, const QString&, const QString&, const QString&) {
            // Reports a stopped task, so VacuumInto removes its temporary file and leaves the
            // target alone.
            return TTaskResult{toStopped, {}, {}};
        },
        [](TDLSQLiteDatabase*) {},
        [](TDLSQLiteDatabase*, const QStringList&, const std::function<void()>&, const std::function<void()>&) {},
        [](TDLSQLiteDatabase*, const QStringList&, const std::function<void()>&, const std::function<void()>&) {},
        [](TDLSQLiteDatabase*, const QStringList&, const QString&) { return QString(); },
        [](bool) {},
        [] { HandleApplicationException(); },
    };
    return *dialogs;
}

// ---------------------------------------------------------------- view model

TKorvaneDbPropertiesViewModel::TKorvaneDbPropertiesViewModel(QObject* parent)
    : TViewModel(parent),
      FDbItems(new TZelObjectList<TDbItem>(this)),
      FFunctionItems(new TZelObjectList<TSQLiteRoutineItem>(this)),
      FCollationItems(new TZelObjectList<TSQLiteNameItem>(this)),
      FModuleItems(new TZelObjectList<TSQLiteNameItem>(this)),
      FDbProperties(new TZelObjectList<TPragmaProperty>(this)),
      FLibProperties(new TZelObjectList<TPragmaProperty>(this)),
      FDbDataSet(new TDLObjectDataSet<TDbItem>(this)),
      FFunctionsDataSet(new TDLObjectDataSet<TSQLiteRoutineItem>(this)),
      FCollationsDataSet(new TDLObjectDataSet<TSQLiteNameItem>(this)),
      FModulesDataSet(new TDLObjectDataSet<TSQLiteNameItem>(this)),
      FDbPropertiesDataSet(new TDLObjectDataSet<TPragmaProperty>(this)),
      FLibPropertiesDataSet(new TDLObjectDataSet<TPragmaProperty>(this)),
      FAsync(CreateAsync())
{
    SetTitle(u"Database"_s);
    // Each dataset reads straight from its list, so a list may be cleared only while its dataset
    // is closed; the reload methods keep to this order.
    FDbDataSet->SetItems(FDbItems);
    FFunctionsDataSet->SetItems(FFunctionItems);
    FCollationsDataSet->SetItems(FCollationItems);
    FModulesDataSet->SetItems(FModuleItems);
    FDbPropertiesDataSet->SetItems(FDbProperties);
    FLibPropertiesDataSet->SetItems(FLibProperties);
    for (TDataSet* ds : {static_cast<TDataSet*>(FFunctionsDataSet), static_cast<TDataSet*>(FCollationsDataSet),
                         static_cast<TDataSet*>(FModulesDataSet)})
        static_cast<TDLDataSet*>(ds)->SetReadOnly(true);
    // The pragma lists always show the schema of the selected row.
    FDbDataSet->AfterScroll = [this](TDataSet*) {

        // Queued rather than run inside the scroll event; the toIfNotQueued option keeps a quick
        // run of scrolls from piling up one reload per row.
        FAsync->DoLater(TThreadMethod(this, &TKorvaneDbPropertiesViewModel::RefreshPragmas), toIfNotQueued);
    };
}

TKorvaneDbPropertiesViewModel::~TKorvaneDbPropertiesViewModel()
{
    // Tasks come first: the queued methods are bound to this object and use the datasets and lists
    // freed below.
    FAsync->StopAllTasks();
    FAsync.reset();
    // The handler uses FAsync, which is gone by now, so it must not run if freeing a dataset moves
    // its cursor.
    FDbDataSet->AfterScroll = {};
    // A dataset refers to its list until it is freed.
    for (TBaseObjectDataSet* ds : {static_cast<TBaseObjectDataSet*>(FDbDataSet),
                                   static_cast<TBaseObjectDataSet*>(FFunctionsDataSet),
                                   static_cast<TBaseObjectDataSet*>(FCollationsDataSet),
                                   static_cast<TBaseObjectDataSet*>(FModulesDataSet),
                                   static_cast<TBaseObjectDataSet*>(FDbPropertiesDataSet),
                                   static_cast<TBaseObjectDataSet*>(FLibPropertiesDataSet)})
        delete ds;
    // The lists go last, after the datasets that point to them. Deleting them by hand fixes this
    // order instead of leaving it to the owner passed at construction.
    delete FDbItems;
    delete FFunctionItems;
    delete FCollationItems;
    delete FModuleItems;
    delete FDbProperties;
    delete FLibProperties;
}

// The reloads are queued, so the grids still show the old connection when this returns. Null is
// accepted and leads to an empty database list.
void TKorvaneDbPropertiesViewModel::SetMetadata(TDLSQLiteMetadata* Value)
{
    if (FMetadata == Value)
        return;
    FMetadata = Value;
    NotifyPropertyChanged(u"Metadata"_s);
    FAsync->DoLater(TThreadMethod(this, &TKorvaneDbPropertiesViewModel::RefreshDatabases), toIfNotQueued);
    // The routine lists are loaded only if one of them is already open, which spares the work
    // while nobody has asked for them.
    if (RoutinesActive())
        FAsync->DoLater(TThreadMethod(this, &TKorvaneDbPropertiesViewModel::ReloadRoutines), toIfNotQueued);
}

TMetadataList* TKorvaneDbPropertiesViewModel::MetadataList() const
{
    return FMetadataList;
}

void TKorvaneDbPropertiesViewModel::SetMetadataList(TMetadataList* Value)
{
    FMetadataList = Value;
}

// Listeners are told only about a real change, so setting the same value again costs nothing. The
// two setters below work the same way.
void TKorvaneDbPropertiesViewModel::SetModified(bool Value)
{
    if (FModified == Value)
        return;
    FModified = Value;
    NotifyPropertyChanged(u"Modified"_s);
}

void TKorvaneDbPropertiesViewModel::SetCanIncrementalVacuum(bool Value)
{
    if (FCanIncrementalVacuum == Value)
        return;
    FCanIncrementalVacuum = Value;
    NotifyPropertyChanged(u"CanIncrementalVacuum"_s);
}

void TKorvaneDbPropertiesViewModel::SetCanCheckpoint(bool Value)
{
    if (FCanCheckpoint == Value)
        return;
    FCanCheckpoint = Value;
    NotifyPropertyChanged(u"CanCheckpoint"_s);
}

// Combines three tests, for metadata, for its database and for an open connection, so callers need
// to check only for null.
TDLSQLiteDatabase* TKorvaneDbPropertiesViewModel::ConnectedDatabase() const
{
    TDLSQLiteDatabase* db = FMetadata ? FMetadata->Database() : nullptr;
    return db && db->Connected() ? db : nullptr;
}

bool TKorvaneDbPropertiesViewModel::RoutinesActive() const
{
    return FFunctionsDataSet->Active() || FCollationsDataSet->Active() || FModulesDataSet->Active();
}

// Collects the file of each schema on each known connection, without duplicates. VacuumInto uses
// the list to refuse a target that is in use, and the backup and repair hooks receive it too.
QStringList TKorvaneDbPropertiesViewModel::OpenFileNames() const
{
    QStringList files;
    const auto add = [&files](TDLSQLiteDatabase* db) {
        if (!db)
            return;
        QStringList schemas;
        db->GetDatabases(schemas);
        for (const QString& entry : std::as_const(schemas)) {
            // An entry has the form name=path: "main=/data/a.db" gives "/data/a.db", and "temp="
            // gives an empty text, which is left out.
            const QString file = entry.mid(entry.indexOf(u'=') + 1);
            if (!file.isEmpty() && !files.contains(file))
                files.append(file);
        }
        // Covers a connection whose own file was not among the schemas it listed.
        if (!db->FileName().isEmpty() && !files.contains(db->FileName()))
            files.append(db->FileName());
    };
    if (FMetadataList)
        for (TDLSQLiteMetadata* m : *FMetadataList)
            add(m->Database());
    // The current metadata need not be in the list; if it is, the duplicate test keeps its files
    // from appearing twice.
    if (FMetadata)
        add(FMetadata->Database());
    return files;
}

// ---------------------------------------------------------------- following the database

void TKorvaneDbPropertiesViewModel::CheckSchemaVersion()
{
    // Compares the text that RefreshDatabases stored with the present one and queues a reload only
    // if they differ, so it is cheap enough to call after many events.
    TDLSQLiteDatabase* db = ConnectedDatabase();
    if (!db)
        return;
    if (FSchemaVersion != SchemaVersionText(db))
        FAsync->DoLater(TThreadMethod(this, &TKorvaneDbPropertiesViewModel::RefreshDatabases), toIfNotQueued);
}

void TKorvaneDbPropertiesViewModel::MetadataChange(QObject* Sender)
{
    // Changes of other metadata objects, and calls without a sender, are ignored.
    if (Sender && Sender == FMetadata.data())
        CheckSchemaVersion();
}

void TKorvaneDbPropertiesViewModel::AfterExecuteSQL(QObject*, const QString& SQL)
{
    // A plain substring test in lower case. It may also match the words inside a string or a
    // comment, which costs only one version comparison. "detach" needs its own test, as it does
    // not contain "attach".
    const QString sql = SQL.toLower();
    if (sql.contains(u"icu_load_collation"_s) || sql.contains(u"attach"_s) || sql.contains(u"detach"_s))
        CheckSchemaVersion();
}

void TKorvaneDbPropertiesViewModel::Refresh(QObject*)
{
    // The metadata is refreshed before the grids are. Unlike SetMetadata, this reloads them
    // directly, so they are current on return.
    if (FMetadata && FMetadata->Database())
        FMetadata->Refresh();
    RefreshDatabases();
    if (RoutinesActive())
        ReloadRoutines();
}

void TKorvaneDbPropertiesViewModel::RefreshRoutines(QObject*)
{
    ReloadRoutines();
}

void TKorvaneDbPropertiesViewModel::RefreshDatabases()
{

    TControlsScope controls{FDbDataSet};
    // Closed before the list is cleared, because the dataset refers to the items in it.
    FDbDataSet->Close();
    FDbItems->Clear();
    TDLSQLiteDatabase* db = FMetadata ? FMetadata->Database() : nullptr;
    if (db) {
        // The list is what can be read now: a lock another process holds
        // would stand the window still for the connection's whole busy
        // timeout at each of its reads.
        const TBusyTimeoutScope shortWaits(db, kReadNowBusyTimeoutMs);
        // Stored before the schemas are read. If the schema changes during the reads, the stored
        // text is the older one, so the next CheckSchemaVersion sees a difference and reloads.
        FSchemaVersion = SchemaVersionText(db);
        QStringList schemas;
        db->GetDatabases(schemas);
        for (const QString& entry : std::as_const(schemas)) {
            // Splits at the first equals sign, so a path may contain more of them:
            // "main=/data/a=b.db" gives "main" and "/data/a=b.db". An entry without the sign is
            // taken as a name with no file.
            const qsizetype eq = entry.indexOf(u'=');
            auto* item = new TDbItem;
            item->FDatabase = eq < 0 ? entry : entry.left(eq);
            item->FFileName = eq < 0 ? QString() : entry.mid(eq + 1);
            // The state belongs to the connection and is the same for each row; only the read-only
            // part and the lock text added below differ by schema.
            switch (db->Status()) {
            case dsConnected:
                item->FStatus = u"Connected ("_s
                                + (db->GetDatabaseReadOnly(item->FDatabase) ? u"read-only"_s : u"read-write"_s)
                                + u')';
                break;
            case dsDisconnected: item->FStatus = u"Disconnected"_s; break;
            case dsUnavailable: item->FStatus = u"Unavailable"_s; break;
            case dsAccessError: item->FStatus = u"Access Error"_s; break;
            }
            // A schema without a file counts as size 0, and a negative answer from the size call
            // is raised to 0.
            item->FFileSize = item->FFileName.isEmpty() ? 0 : std::max<qint64>(0, GetFileSizeByName(item->FFileName));
            QString locked;
            // Does not throw for a damaged or locked schema, so one bad row does not end the loop.
            // A lock comes back as text and extends the status, for example "Connected
            // (read-write), database is locked".
            const QHash<QString, int> counts = CountObjects(item->FDatabase, locked);
            if (!locked.isEmpty())
                item->FStatus += u", "_s + locked;
            // An object type that is missing from the hash reads as 0, which is also what a failed
            // count shows.
            item->FTables = counts.value(u"table"_s);
            item->FViews = counts.value(u"view"_s);
            item->FIndexes = counts.value(u"index"_s);
            item->FTriggers = counts.value(u"trigger"_s);
            FDbItems->Add(item);
        }
    }
    ApplyColumnAttributes(FDbDataSet, nullptr);
    FDbDataSet->Open();
    // Opening does not scroll: the pragmas of the first row are asked for here.
    FAsync->DoLater(TThreadMethod(this, &TKorvaneDbPropertiesViewModel::RefreshPragmas), toIfNotQueued);
}

QHash<QString, int> TKorvaneDbPropertiesViewModel::CountObjects(const QString& Schema, QString& Locked)
{
    // One pass over the schema table for the four counts: it holds a row per
    // object, tens of thousands in a large schema.
    QHash<QString, int> counts;
    try {
        TDLSQLiteDatabase* db = FMetadata->Database();
        // The temp schema keeps its objects in a table with a name of its own; other schemas use
        // sqlite_master qualified by the schema name.
        const QString table = Schema.compare(u"temp"_s, Qt::CaseInsensitive) == 0
                                  ? u"sqlite_temp_master"_s
                                  : QualifyName(Schema, u"sqlite_master"_s);
        // The inner select counts by type and the outer one joins the groups into one text, so a
        // single value carries all counts. A schema with 12 tables and 5 indexes gives
        // "table=12,index=5" in some order, and the loop turns it into table 12 and index 5.
        const QString text = db->GetStringValue(
            u"select group_concat([type] || '=' || n, ',') from (select [type], count(*) as n from %1 group by [type])"_s
                .arg(table));
        for (const QString& pair : text.split(u',', Qt::SkipEmptyParts)) {
            const qsizetype eq = pair.lastIndexOf(u'=');
            if (eq > 0)
                counts.insert(pair.left(eq), ToInt(pair.mid(eq + 1)));
        }
    } catch (const Exception& e) {
        // Drops counts that may have been read so far, so the row never mixes real numbers with
        // missing ones.
        counts.clear();
        // Another process's lock is reported where it was met first (an
        // open says so in its own message): the row tells it here, and the
        // next refresh counts again.
        const int code = SQLiteErrorCode(e);
        // The low byte of an extended SQLite code is its primary code: 517, a busy snapshot, masks
        // to 5, which is SQLITE_BUSY. Negative codes are ruled out first, because masking could
        // turn one into a match, as -251 would also give 5.
        if (code >= 0 && ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)) {
            // Only the first line is kept, since the text goes into a grid cell.
            Locked = e.Message().section(u'\n', 0, 0).trimmed();
            return counts;
        }
        // shown, and the rest of the list still loads
        DbPropertiesDialogs().ShowException();
    } catch (...) {
        // The hook takes no argument, so it has to be called inside the handler, while the
        // exception is still the current one.
        DbPropertiesDialogs().ShowException();
        counts.clear();
    }
    return counts;
}

void TKorvaneDbPropertiesViewModel::RefreshPragmas()
{

    // Returns the current row number, or -1 for a closed dataset, which tells the reopening step
    // below to restore nothing.
    const auto remember = [](TDataSet* ds) {
        if (!ds->Active())
            return -1;
        const int recNo = ds->RecNo();
        ds->First();
        return recNo;
    };
    const int dbRecNo = remember(FDbPropertiesDataSet);
    const int libRecNo = remember(FLibPropertiesDataSet);
    TControlsScope controls{FDbPropertiesDataSet, FLibPropertiesDataSet};
    FDbPropertiesDataSet->Close();
    FLibPropertiesDataSet->Close();
    // The items carry the edits that are not applied yet, so rebuilding them discards those edits.
    // Cancel relies on this.
    FDbProperties->Clear();
    FLibProperties->Clear();
    QString autoVacuum, journalMode;
    if (TDLSQLiteDatabase* db = ConnectedDatabase()) {
        // Values are read for the schema of the selected row, or for main if no row is available.
        const QString schema = CurrentDatabaseName();
        for (int i = 0; i < db->PragmaCount(); ++i) {
            const TSQLitePragmaOption* option = db->GetPragma(i);
            auto* item = new TPragmaProperty;
            item->FName = option->Name();
            item->SetValue(option->GetValue(schema));
            if (option->PragmaCategory() == pcDatabase)
                FDbProperties->Add(item);
            else
                FLibProperties->Add(item);
            if (option->Name().compare(u"auto_vacuum"_s, Qt::CaseInsensitive) == 0)
                autoVacuum = item->Value();
            else if (option->Name().compare(u"journal_mode"_s, Qt::CaseInsensitive) == 0)
                journalMode = item->Value();
        }
    }
    // Without a connection both texts are still empty, so both commands are switched off.
    SetCanIncrementalVacuum(autoVacuum.compare(u"incremental"_s, Qt::CaseInsensitive) == 0);
    SetCanCheckpoint(journalMode.compare(u"wal"_s, Qt::CaseInsensitive) == 0);
    const auto reopen = [](TBaseObjectDataSet* ds, int recNo) {
        ApplyColumnAttributes(ds, nullptr);
        ds->Open();
        // The number of rows may have changed. A remembered row 7 in a list that now has 5 rows is
        // ignored instead of set out of range.
        if (recNo > 0 && recNo <= ds->RecordCount())
            ds->SetRecNo(recNo);
    };
    reopen(FDbPropertiesDataSet, dbRecNo);
    reopen(FLibPropertiesDataSet, libRecNo);
}

// Loads all three lists together and opens all three datasets, even if only one was open before.
void TKorvaneDbPropertiesViewModel::ReloadRoutines()
{
    TControlsScope controls{FFunctionsDataSet, FCollationsDataSet, FModulesDataSet};
    FFunctionsDataSet->Close();
    FCollationsDataSet->Close();
    FModulesDataSet->Close();
    FFunctionItems->Clear();
    FCollationItems->Clear();
    FModuleItems->Clear();
    TSQLiteLibraryCapabilities capabilities;
    if (TDLSQLiteDatabase* db = ConnectedDatabase()) {
        capabilities = db->Capabilities();
        TSQLiteRoutineList routines;
        db->GetRoutines(u"main"_s, routines);
        // The pairs hold plain pointers into routines, which keeps ownership and must not change
        // until the loop below is done.
        std::vector<std::pair<QString, TSQLiteRoutine*>> ordered;
        ordered.reserve(routines.size());
        // The key sorts by kind first and then by name without regard to case: "0/upper" comes
        // before "1/avg". This text order is right as long as the kind is a single digit.
        for (const auto& r : routines)
            ordered.emplace_back(QString::number(int(r->Kind)) + u'/' + r->Name.toLower(), r.get());
        // The sort is stable, so functions that share a kind and a name, but take different
        // numbers of arguments, keep the order in which they were delivered.
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [key, r] : ordered) {
            // Collations and modules have just a name to show, so they leave the loop here and
            // never reach the kinds array.
            if (r->Kind == rkCollation || r->Kind == rkModule) {
                auto* item = new TSQLiteNameItem;
                item->FName = r->Name;
                (r->Kind == rkCollation ? FCollationItems : FModuleItems)->Add(item);
                continue;
            }
            auto* item = new TSQLiteRoutineItem;
            static const QString kinds[] = {u"Scalar"_s, u"Aggregate"_s, u"Window"_s};
            // The test guards the array index; a kind beyond rkWindow gets an empty text.
            item->FKind = r->Kind <= rkWindow ? kinds[r->Kind] : QString();
            item->FName = r->Name;
            item->FArguments = r->ArgCountText();
            item->FEncoding = r->Encoding;
            item->FBuiltIn = r->BuiltIn;
            item->FDeterministic = r->Deterministic();
            item->FDirectOnly = r->DirectOnly();
            FFunctionItems->Add(item);
        }
    }
    ApplyColumnAttributes(FFunctionsDataSet, nullptr);
    // Ties each column to the library ability that supplies its data. Deterministic and DirectOnly
    // share one ability because both are read from the flags.
    const struct { const char16_t* Field; TSQLiteLibraryCapability Needs; } shown[] = {
        {u"Arguments", lcFunctionListArgCount}, {u"Encoding", lcFunctionListEncoding},
        {u"BuiltIn", lcFunctionListBuiltin},    {u"Deterministic", lcFunctionListFlags},
        {u"DirectOnly", lcFunctionListFlags},
    };
    // Set on each reload, since another connection may have other capabilities. This runs after
    // ApplyColumnAttributes, so the visibility chosen here is the one that counts.
    for (const auto& s : shown)
        if (TField* field = FFunctionsDataSet->FindField(QString::fromUtf16(s.Field)))
            field->SetVisible(capabilities.Contains(s.Needs));
    FFunctionsDataSet->Open();
    ApplyColumnAttributes(FCollationsDataSet, nullptr);
    FCollationsDataSet->Open();
    ApplyColumnAttributes(FModulesDataSet, nullptr);
    FModulesDataSet->Open();
}

// ---------------------------------------------------------------- pragmas

void TKorvaneDbPropertiesViewModel::EditDbProperties(QObject*)
{
    EditPragma(FDbPropertiesDataSet);
}

void TKorvaneDbPropertiesViewModel::EditLibProperties(QObject*)
{
    EditPragma(FLibPropertiesDataSet);
}

void TKorvaneDbPropertiesViewModel::EditPragma(TBaseObjectDataSet* DataSet)
{
    TDLSQLiteDatabase* db = FMetadata ? FMetadata->Database() : nullptr;
    if (!db || db->Status() != dsConnected || !DataSet->Active() || DataSet->IsEmpty())
        return;
    const QString name = DataSet->FieldByName(u"Name"_s)->AsString();
    const QString value = DataSet->FieldByName(u"Value"_s)->AsString();
    const TSQLitePragmaOption* option = db->GetPragmaByName(name);
    if (option && (option->Flags() & pfWrite)) {
        // The dialog works on a copy, which can then be compared with the old value; unchanged
        // text does not mark the item as modified.
        QString edited = value;
        if (!DbPropertiesDialogs().TextInput(u"Modify "_s + name, name + u':', option->Values(), edited))
            return;
        if (edited == value)
            return;
        // Posting through the dataset updates the item behind the row. The Modified field set here
        // is what ApplyPragmaList looks for later.
        DataSet->Edit();
        DataSet->FieldByName(u"Value"_s)->SetAsString(edited);
        DataSet->FieldByName(u"Modified"_s)->SetAsBoolean(true);
        DataSet->Post();
        SetModified(true);
        return;
    }
    QString text = value;
    // Puts each entry on its own line: "A, B, C" becomes three lines. The option may be null here,
    // hence the first test.
    if (option && option->PragmaType() == ptList)
        text.replace(u", "_s, u"\r\n"_s);
    DbPropertiesDialogs().ViewText(name, text);
}

void TKorvaneDbPropertiesViewModel::ApplyPragmaList(TZelObjectList<TPragmaProperty>* List)
{
    TDLSQLiteDatabase* db = ConnectedDatabase();
    if (!db)
        return;
    // The items were read for this same schema, as RefreshPragmas also takes it from the selected
    // row.
    const QString schema = CurrentDatabaseName();
    // Writes only the items marked as modified. An exception ends the loop and leaves Apply before
    // its refresh, so the edits and the Modified state remain.
    for (TPragmaProperty* item : *List)
        if (item->Modified())
            if (const TSQLitePragmaOption* option = db->GetPragmaByName(item->Name()))
                option->SetValue(schema, item->Value());
}

void TKorvaneDbPropertiesViewModel::Apply(QObject*)
{
    ApplyPragmaList(FDbProperties);
    ApplyPragmaList(FLibProperties);
    // Reads the values back, so the grid shows what the engine accepted, which may differ from
    // what was typed. It must follow both lists, as it replaces their items.
    RefreshPragmas();
    SetModified(false);
}

void TKorvaneDbPropertiesViewModel::Cancel(QObject*)
{
    // Reloading builds new items from the database, which is what drops the pending edits.
    RefreshPragmas();
    SetModified(false);
}

// ---------------------------------------------------------------- maintenance

QString TKorvaneDbPropertiesViewModel::CurrentDatabaseName() const
{
    // Stays empty when the dataset is closed or has no current row, and then main is used, which
    // each SQLite connection has.
    QString name;
    if (FDbDataSet->Active())
        if (auto* item = FDbDataSet->Current())
            name = item->Database();
    return name.isEmpty() ? u"main"_s : name;
}

QString TKorvaneDbPropertiesViewModel::PragmaSQL(const QString& Text) const
{
    return u"pragma "_s + QuoteIdentifier(CurrentDatabaseName()) + u'.' + Text;
}

void TKorvaneDbPropertiesViewModel::RefreshSchemaModel()
{
    if (FMetadata && FMetadata->Database())
        FMetadata->Refresh();
}

// Runs short work on the calling thread under a busy cursor. Callers must have checked that there
// is a database. The cursor is restored on each way out, and errors from the work or the refresh
// reach the caller.
void TKorvaneDbPropertiesViewModel::RunAtOnce(const std::function<void(TDLSQLiteDatabase*)>& Work)
{
    TDbPropertiesDialogs& dialogs = DbPropertiesDialogs();
    dialogs.BusyCursor(true);
    try {
        Work(FMetadata->Database());
    } catch (...) {
        // Refreshes even after a failure, because some of the statements may already have taken
        // effect.
        try {
            RefreshSchemaModel();
        } catch (...) {
            // the statement's own error is the one to show
        }
        dialogs.BusyCursor(false);
        // The inner handler has ended by now, so this rethrows the error of the work and not one
        // from the refresh.
        throw;
    }
    // Kept apart from the first block, so that a failing refresh is reported itself and not tried
    // a second time.
    try {
        RefreshSchemaModel();
    } catch (...) {
        dialogs.BusyCursor(false);
        throw;
    }
    dialogs.BusyCursor(false);
}

void TKorvaneDbPropertiesViewModel::RunInTaskRunner(const QString& Caption, const QString& Status,
                                                    const QString& Done, const QString& Operation,
                                                    const QString& SQL)
{
    DbPropertiesDialogs().RunTask(FMetadata->Database(), Caption, Status, Done, Operation, SQL);
    // Runs whatever the outcome was, since a stopped or failed task may follow steps that did take
    // effect.
    RefreshSchemaModel();
}

void TKorvaneDbPropertiesViewModel::IntegrityCheck(QObject*)
{
    if (!FMetadata || !FMetadata->Database())
        return;
    DbPropertiesDialogs().IntegrityCheck(FMetadata->Database());
    RefreshSchemaModel();
}

void TKorvaneDbPropertiesViewModel::Vacuum(QObject*)
{
    if (!FMetadata || !FMetadata->Database())
        return;
    // VACUUM without a schema name works on main, so the selected row plays no part.
    RunInTaskRunner(u"Vacuum"_s, u"Rebuilding the database file..."_s, u"Vacuum completed OK"_s, u"Vacuum"_s,
                    u"VACUUM"_s);
}

void TKorvaneDbPropertiesViewModel::Reindex(QObject*)
{
    if (!FMetadata || !FMetadata->Database())
        return;
    // REINDEX without a name covers the indexes of all attached databases.
    RunInTaskRunner(u"Reindex All Tables"_s, u"Rebuilding every index..."_s, u"Reindex completed OK"_s,
                    u"Reindex"_s, u"REINDEX"_s);
}

// Writes to a temporary file, checks the outcome, renames the file onto the target and only then
// removes old journals. Each early return after the temporary file is made removes it first.
void TKorvaneDbPropertiesViewModel::VacuumInto(QObject*)
{
    if (!FMetadata || !FMetadata->Database())
        return;
    TDbPropertiesDialogs& dialogs = DbPropertiesDialogs();
    // May be null; the dialog then starts without a folder, and none is remembered afterwards.
    const auto values = KeyValueSettings();
    QString target;
    if (!dialogs.SelectSaveFile(u"Enter the file name for the compacted database"_s,
                                values ? values->GetValues(u"LastDatabaseFolder"_s) : QString(), target)
        || target.isEmpty())
        return;
    // Replacing a file that a connection here still has open would leave that connection on the
    // old file, so such a target is refused before anything is written.
    for (const QString& open : OpenFileNames())
        if (SameSQLiteFile(open, target)) {
            dialogs.Message(u"This file is a database that is open here: %1"_s.arg(target), mtError, {mbOK});
            return;
        }
    // The copy goes into a new file beside the target and replaces it only
    // when complete, so a stop or a failure leaves an existing target as it was.
    QString temporary = NewEmptyFileBeside(target);
    // For "/data/copy.db" the fallback name is "/data/.copy.db.tmp". The task then fails on it and
    // reports the reason.
    if (temporary.isEmpty())   // a folder that does not exist: the engine says so
        temporary = FolderOf(target) + u'.' + QFileInfo(target).fileName() + u".tmp"_s;
    const TTaskResult result = dialogs.RunTask(
        FMetadata->Database(), u"Vacuum into"_s, u"Writing the compacted copy..."_s,
        u"The compacted database was written to\r\n%1"_s.arg(target), u"VacuumInto"_s,
        u"VACUUM INTO "_s + SQLStringLiteral(temporary));
    // Done before the outcome is checked, so the chosen folder is offered again even after a
    // stopped task.
    if (values)
        values->SetValues(u"LastDatabaseFolder"_s, FolderOf(target));
    if (result.Outcome != toDone) {
        // The file exists from the start, so it has to go even if the task wrote nothing to it.
        QFile::remove(temporary);
        return;
    }
    // rename(2) replaces an existing file in one step; a folder of that name
    // or a file the user may not replace refuses it.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temporary);
        dialogs.Message(u"The existing file could not be replaced:\r\n%1\r\n\r\nIt may be open in another application."_s
                            .arg(target),
                        mtError, {mbOK});
        return;
    }
    // SQLite would replay a log left beside the old file into the new one.
    RemoveDatabaseJournals(target);
}

void TKorvaneDbPropertiesViewModel::Analyze(QObject*)
{
    if (!FMetadata || !FMetadata->Database())
        return;
    // Read once before the work, so the statement and the message name the same schema even if the
    // refresh in between changes the selection.
    const QString schema = CurrentDatabaseName();
    RunAtOnce([&](TDLSQLiteDatabase* db) { db->Execute(u"ANALYZE "_s + QuoteIdentifier(schema)); });
    DbPropertiesDialogs().Message(
        u"Analyze completed OK.\r\n\r\nQuery plans for %1 now use the statistics in sqlite_stat1."_s.arg(schema),
        mtInformation, {mbOK});
}

void TKorvaneDbPropertiesViewModel::Optimize(QObject*)
{
    if (!FMetadata || !FMetadata->Database())
        return;
    QString text;
    RunAtOnce([&](TDLSQLiteDatabase* db) {
        // The argument 3 is 1 + 2: the bit 1 makes SQLite list the statements without running
        // them, and the bit 2 selects the ANALYZE step. The list has to be read before the real
        // run, after which there may be nothing left to list.
        const IRecordSetPtr planned = db->GetRecordSet(PragmaSQL(u"optimize(3)"_s));
        for (int i = 0; i < planned->GetRecordCount(); ++i)
            text += u"  "_s + planned->GetValue(i, 0) + u"\r\n"_s;
        db->GetRecordSet(PragmaSQL(u"optimize"_s));
    });
    DbPropertiesDialogs().Message(text.isEmpty() ? u"Optimize completed OK.\r\n\r\nNothing needed analyzing."_s
                                                 : u"Optimize completed OK.\r\n\r\nIt analyzed:\r\n%1"_s.arg(text),
                                  mtInformation, {mbOK});
}

void TKorvaneDbPropertiesViewModel::IncrementalVacuum(QObject*)
{
    if (!FMetadata || !FMetadata->Database())
        return;
    int before = 0, after = 0;
    RunAtOnce([&](TDLSQLiteDatabase* db) {
        // The free pages are counted on both sides of the vacuum, and the difference is reported:
        // 120 before and 20 after gives 100. A difference of 0 or less counts as nothing
        // reclaimed.
        before = ToInt(db->GetStringValue(PragmaSQL(u"freelist_count"_s)));
        db->GetRecordSet(PragmaSQL(u"incremental_vacuum"_s));
        after = ToInt(db->GetStringValue(PragmaSQL(u"freelist_count"_s)));
    });
    const int released = before - after;
    DbPropertiesDialogs().Message(released < 1 ? u"There were no free pages to reclaim."_s
                                               : u"%1 free pages were returned to the file system."_s.arg(released),
                                  mtInformation, {mbOK});
}

// Mode goes into the SQL unquoted, so it must be one of the SQLite checkpoint keywords, as the
// four callers below pass.
void TKorvaneDbPropertiesViewModel::Checkpoint(const QString& Mode)
{
    if (!FMetadata || !FMetadata->Database())
        return;
    bool busy = false;
    QString log, written;
    RunAtOnce([&](TDLSQLiteDatabase* db) {
        const IRecordSetPtr rs = db->GetRecordSet(PragmaSQL(u"wal_checkpoint("_s + Mode + u')'));
        // The row holds a busy flag, the pages in the log and the pages written back. The row 0,
        // 12, 12 reports success with 12 of 12 pages, and 1, 12, 5 gives the warning that 5 of 12
        // were written.
        if (rs->GetRecordCount() > 0) {
            busy = rs->GetValue(0, 0) != u"0"_s;
            log = rs->GetValue(0, 1);
            written = rs->GetValue(0, 2);
        }
    });
    TDbPropertiesDialogs& dialogs = DbPropertiesDialogs();
    // Tested first, because a blocked checkpoint can still have written part of the log, and its
    // counts must not be shown as a success.
    if (busy)
        dialogs.Message(u"The checkpoint could not finish -- another connection is reading the database.\r\n\r\n"
                        u"%1 of the log's %2 pages were written back. Try again when the database is idle."_s
                            .arg(written, log),
                        mtWarning, {mbOK});
    // A database that is not in WAL mode answers -1 for both counts.
    else if (!log.isEmpty() && log != u"0"_s && log != u"-1"_s)
        dialogs.Message(
            u"Checkpoint completed OK.\r\n\r\nThe write-ahead log held %1 pages and %2 of them were written back."_s
                .arg(log, written),
            mtInformation, {mbOK});
    else
        dialogs.Message(u"Checkpoint completed OK.\r\n\r\nThe write-ahead log is empty."_s, mtInformation, {mbOK});
}

void TKorvaneDbPropertiesViewModel::CheckpointPassive(QObject*)
{
    Checkpoint(u"PASSIVE"_s);
}

void TKorvaneDbPropertiesViewModel::CheckpointFull(QObject*)
{
    Checkpoint(u"FULL"_s);
}

void TKorvaneDbPropertiesViewModel::CheckpointRestart(QObject*)
{
    Checkpoint(u"RESTART"_s);
}

void TKorvaneDbPropertiesViewModel::CheckpointTruncate(QObject*)
{
    Checkpoint(u"TRUNCATE"_s);
}

void TKorvaneDbPropertiesViewModel::RepairOrRecover(bool Recover)
{
    if (!FMetadata || !FMetadata->Database())
        return;
    TDbPropertiesDialogs& dialogs = DbPropertiesDialogs();
    // The callbacks may run while a dialog is open or after it, so they hold a guarded pointer and
    // do nothing once this object is gone.
    const QPointer<TKorvaneDbPropertiesViewModel> self(this);
    // The event itself is looked up when the callback runs, so a handler that is set or cleared in
    // the meantime is respected.
    const auto before = [self] {
        if (self && self->BeforeRepair)
            self->BeforeRepair(self);
    };
    const auto after = [self] {
        if (self && self->AfterRepair)
            self->AfterRepair(self);
    };
    (Recover ? dialogs.Recover : dialogs.Repair)(FMetadata->Database(), OpenFileNames(), before, after);
}

void TKorvaneDbPropertiesViewModel::Repair(QObject*)
{
    RepairOrRecover(false);
}

void TKorvaneDbPropertiesViewModel::Recover(QObject*)
{
    RepairOrRecover(true);
}

void TKorvaneDbPropertiesViewModel::Backup(QObject*)
{
    if (!FMetadata || !FMetadata->Database())
        return;
    const auto values = KeyValueSettings();
    const QString file = DbPropertiesDialogs().Backup(FMetadata->Database(), OpenFileNames(),
                                                      values ? values->GetValues(u"LastDatabaseFolder"_s) : QString());
    // An empty name means that no backup was made. The folder is remembered only if the file is
    // really there.
    if (values && !file.isEmpty() && QFileInfo::exists(file))
        values->SetValues(u"LastDatabaseFolder"_s, FolderOf(file));
}
