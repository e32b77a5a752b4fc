// The main view model: its free routines, construction and teardown, the
// databases, extensions and library it opens at start, the deferred action
// update, the status texts, the current state, the version check and the
// unit's registrations. The command families and the rest of the class live
// in the Korvane.MainViewModel.*.cpp files named after their concern.
#include "Korvane.MainViewModel.h"

#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.GridTools.h"
#include "Korvane.MainViewModel.Internal.h"
#include "Korvane.SQLViewModel.h"
#include "Korvane.SchemaViewModel.h"
#include "Korvane.Settings.h"
#include "Korvane.Startup.h"
#include "Korvane.StartupSettings.Intf.h"
#include "Korvane.WebAddresses.h"
#include "SingleInstance.h"
#include "Zel.AppFolders.h"
#include "Zel.Binding.Events.h"
#include "Zel.Binding.Properties.h"
#include "Zel.DataSearch.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.Async.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Version.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.Settings.Intf.h"

#include <QtCore/QFileInfo>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Builds the state the main window works on, keeps it current and takes it down again. Construct
// loads the SQLite library, makes the metadata list, menus and tab view models, and binds them
// together. From then on setters and dataset handlers record what is current, announce it, and
// mostly queue one shared refresh of the actions instead of running it on the spot. Database work
// is passed on to FLifecycle. TearDown undoes the construction in a fixed order and has to cope
// with a construction that stopped part way. The time of the last update check is kept outside the
// class.
QDateTime& lastUpdateCheck()
{
    static auto* value = new QDateTime(ZeroDateTime());   // lives for the whole run
    return *value;
}

// Gives null for a null dataset as well as for one of another class, so callers need a single
// test.
TDLSQLDataSet* SQLDataSet(TDataSet* dataSet)
{
    return qobject_cast<TDLSQLDataSet*>(dataSet);
}

// A name instead of a class reference, so the program links without this tab; CreateTabViewModels
// then skips it.
const QString kERDiagramClass = u"TKorvaneERDiagramViewModel"_s;

} // namespace

// ---------------------------------------------------------------- free routines

TMainViewModelHooks& MainViewModelHooks()
{
    // A hook left unset is skipped by its callers here: without CreateSettingsForm, for instance,
    // FSettingsForm stays unset and the rest of the construction goes on.
    static auto* hooks = new TMainViewModelHooks;   // lives for the whole run
    return *hooks;
}

QDateTime ZeroDateTime()
{
    // Day zero of Delphi's TDateTime, used here to mean that no check has been made. It has to be
    // a valid date: msecsTo gives 0 for an invalid one, and UpdateCheckDue would then never find a
    // check due.
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

QDateTime LastUpdateCheck()
{
    return lastUpdateCheck();
}

void SetLastUpdateCheck(const QDateTime& Value)
{
    // Changes only the value in memory; TearDown writes it to the key-value settings.
    lastUpdateCheck() = Value;
}

QDateTime ReadUpdateCheckTime(const QString& Text)
{
    // Reads the format TearDown writes, Qt::ISODateWithMs. Empty or unreadable text, as on a first
    // start, becomes the zero date, which makes a check due at any usual interval.
    const QDateTime value = QDateTime::fromString(Text.trimmed(), Qt::ISODateWithMs);
    return value.isValid() ? value : ZeroDateTime();
}

bool UpdateCheckDue(const QDateTime& Last, const QDateTime& Now, int Days)
{
    // Zero or a negative number of days turns the automatic check off.
    if (Days <= 0)
        return false;
    // The comparison is strict: with Days = 7 the limit is 604,800,000 ms, and a check exactly
    // that old is not yet due. A Last that lies in the future gives a negative span and is not due
    // either. The qint64 cast matters, since 25 days already come to 2,160,000,000 ms, more than a
    // 32-bit int holds.
    return Last.msecsTo(Now) > qint64(Days) * 24 * 60 * 60 * 1000;
}

QStringList ToggleLineComments(const QStringList& Lines)
{
    if (Lines.isEmpty())
        return Lines;
    QStringList result = Lines;
    // The first line alone decides for the whole block. {"a", "--b"} becomes {"--a", "----b"}, and
    // a second call gives back {"a", "--b"}, so comments that were there before survive a round
    // trip. The test looks at column one: a line with blanks before its dashes counts as not
    // commented.
    if (!Lines.first().startsWith(u"--"_s)) {
        for (QString& line : result)
            line.prepend(u"--"_s);
    } else {
        // Lines without the dashes stay as they are: {"--a", "b"} becomes {"a", "b"}.
        for (QString& line : result)
            if (line.startsWith(u"--"_s))
                line.remove(0, 2);
    }
    return result;
}

// ---------------------------------------------------------------- construction and teardown

TKorvaneMainViewModel::TKorvaneMainViewModel(QObject* parent) : TViewModel(parent)
{
    // C++ does not run the destructor of an object whose constructor throws, so the raw pointers
    // made so far are freed here before the exception goes on.
    try {
        Construct();
    } catch (...) {
        TearDown();
        throw;
    }
}

TKorvaneMainViewModel::~TKorvaneMainViewModel()
{
    // An exception leaving a destructor would end the program, so a failure while saving settings
    // or databases is logged at most and goes no further.
    try {
        TearDown();
    } catch (const std::exception& e) {
        TLogging::Log(u"Main view model teardown failed: "_s + QString::fromUtf8(e.what()));
    } catch (...) {
    }
}

void TKorvaneMainViewModel::Construct()
{
    // Steps 3 and 4 of the order; the notifier of step 2 is the destruction
    // watch of the current dataset and grid (HookDataSet, SetCurrentGrid).
    FQuoteChars = qcBrackets;
    FCapitalization = cpUpperCase;
    FTreePopupMenuVisible = false;
    // Made before anything that queues work: QueueOnce and RequestActionUpdate silently drop their
    // request while FAsync is null.
    FAsync = CreateAsync();
    FAsyncEnableActionsPending = false;

    // A second instance hands its arguments to the first and ends inside Init.
    const std::shared_ptr<IKorvaneStartupSettings> startup = KorvaneStartupSettings();
    if (startup && startup->GetSingleInstance()) {
        // The handler is set before Init, so it is in place for arguments that arrive as soon as
        // this instance is listening. They end up in OpenFileList.
        FOneInstance = std::make_unique<TOneInstance>();
        FOneInstance->SetOnInstanceStarted(
            TInstanceStartedEvent::Of<&TKorvaneMainViewModel::HandleInstanceStarted>(this));
        FOneInstance->SetUseHaltToExit(true);
        if (FOneInstance->Init())
            DisplaySplashScreen();
        // After a handover nothing below is made. FLifecycle, FActions, the menus and the lists
        // stay unset, which is why TearDown and OpenFileList test for them.
        if (FOneInstance->HandedOver())
            return;
    } else {
        DisplaySplashScreen();
    }

    FMetadataList = new TMetadataList;
    // The lifecycle works on the metadata list without owning it, so the list must be made before
    // it and freed after it. Its callbacks capture this, which holds because TearDown resets the
    // lifecycle.
    FLifecycle = std::make_unique<TDatabaseLifecycle>(FMetadataList);
    FLifecycle->OnStateChanged = [this] { RequestActionUpdate(); };
    FLifecycle->OnAliasRenamed = [this] { UpdateDescriptions(); };
    // The order counts. Choosing the library may write a newly found one to the settings, which is
    // read back into FSQLiteLibrary below, and UpdateDriverDescription reports what the driver has
    // loaded by then.
    ChooseSQLiteLibrary();
    UpdateEncryptionSupport();
    if (const auto settings = KorvaneBaseSettings())
        FSQLiteLibrary = settings->GetSQLiteLibrary();
    UpdateDriverDescription();
    FTypeMappings = new TDLTypeMappingsExt;
    FFileAssociations = new TFileAssociationList;

    QString version = GetFileVersionInfo(GetProgramPath()).FileVersion();
    if (version.isEmpty())
        version = u"6.0"_s;
    else if (const QStringList parts = version.split(u'.'); parts.size() > 1)
        version = parts[0] + u'.' + parts[1];
    SetTitle(u"Korvane "_s + version + u" (x64)"_s);

    FActions = new TZelActionList;
    BuildActions();
    FMainMenu = new TZelMenu;
    BuildMainMenu();
    FToolbarMenu = new TZelMenu;
    BuildToolbarMenu();
    FTreePopupMenu = new TZelMenu;
    BuildTreePopupMenu();
    FMainDataPopupMenu = new TZelMenu;
    BuildMainDataPopupMenu();
    FDataPopupMenu = new TZelMenu;
    BuildDataPopupMenu();
    FSQLPopupMenu = new TZelMenu;
    BuildSQLPopupMenu();
    FSQLTabPopupMenu = new TZelMenu;
    BuildSQLTabPopupMenu();
    FLogTabPopupMenu = new TZelMenu;
    BuildLogTabPopupMenu();
    FScriptingPopupMenu = new TZelMenu;
    BuildScriptingPopupMenu();
    FScriptingOutputPopupMenu = new TZelMenu;
    BuildScriptingOutputPopupMenu();
    FTextPopupMenu = new TZelMenu;
    BuildTextPopupMenu();
    FExtensionPopupMenu = new TZelMenu;
    BuildExtensionPopupMenu();

    // The list and this object share the current database and object through these bindings, so
    // SetCurrentMetadata and SetCurrentObject also run when the list's values change. TearDown
    // must remove them before the list is freed.
    PropertyBinding().Add(FMetadataList, u"CurrentMetadata"_s, this, u"CurrentMetadata"_s);
    PropertyBinding().Add(FMetadataList, u"CurrentObject"_s, this, u"CurrentObject"_s);

    FTreeViewAdapter = new TTreeViewAdapterSQLiteMetadata;
    FTreeViewAdapter->SetMetadataList(FMetadataList);
    TKorvaneSettings* settings = SettingsObject();
    if (settings) {
        // The adapter's properties carry the same names as the settings', so one name serves for
        // both ends of each binding.
        for (const QString& name : {u"ShowObjectDetails"_s, u"GroupObjectsByType"_s, u"GroupObjectsByAttached"_s,
                                    u"ShowRecordCounts"_s, u"ShowSystemTables"_s, u"ShowShadowTables"_s})
            PropertyBinding().Add(settings, name, FTreeViewAdapter, name);
    }

    FViewModels = new TViewModelList;
    // Observed before the tabs are added, so a change of Selected while the list fills already
    // reaches SetSelectedViewModel.
    FViewModels->AddObserver(TPropertyChangedEvent::Of<&TKorvaneMainViewModel::ViewModelsChanged>(this));
    CreateTabViewModels();
    WireCodeCompletion();
    FDataSearch = new TDataSearch(this);
    // The settings dialog's form lives for the whole run; a change of the
    // layout metrics builds its view again.
    if (const auto& create = MainViewModelHooks().CreateSettingsForm)
        FSettingsForm = create([self = QPointer(this)] {
            if (self)
                self->SettingsMetricsChanged();
        });

    if (settings) {
        PropertyBinding().Add(settings, u"TypeMappings"_s, this, u"TypeMappings"_s);
        PropertyBinding().Add(settings, u"FileAssociations"_s, this, u"FileAssociations"_s);
    }
    if (const auto& stepDone = MainViewModelHooks().ConstructionStepDone)
        stepDone(23);

    // The stored time must be in place before CheckForUpdatesIfDue runs; with the zero date left
    // standing, every start would find a check due.
    if (const auto values = KeyValueSettings())
        SetLastUpdateCheck(ReadUpdateCheckTime(values->GetValues(u"LastUpdateCheck"_s)));

    // Both are queued instead of called, so they run after the constructor has returned and do not
    // hold up the start.
    QueueOnce(&TKorvaneMainViewModel::BuildSettingsView);
    QueueOnce(&TKorvaneMainViewModel::CheckForUpdatesIfDue);

    // The scripting tab may not be built into the program, so it is found by class name and driven
    // through its property and method names alone. A script file that no longer exists is passed
    // over.
    if (TViewModel* scripting = FindViewModel(kScriptingClass); scripting && startup) {
        if (!startup->GetScriptLanguage().isEmpty())
            scripting->setProperty("ScriptLanguage", startup->GetScriptLanguage());
        const QString scriptFile = startup->GetScriptFile();
        if (!scriptFile.isEmpty() && QFileInfo::exists(scriptFile))
            QMetaObject::invokeMethod(scripting, "Open", Q_ARG(QString, scriptFile));
    }
    // The five-minute saving of the tab files comes with the main window's closing.

    // The commands start in the state the empty program gives them.
    RequestActionUpdate();
}

// Serves the destructor and a constructor that failed, so any member may still be null here. The
// order is the rule to keep: stop queued work, save, unhook, unbind, then free users before what
// they use.
void TKorvaneMainViewModel::TearDown()
{
    // Queued calls point at this object, so they are stopped first. With FAsync gone, the setters
    // that still run below can queue nothing new.
    if (FAsync) {
        FAsync->StopAllTasks();
        FAsync.reset();
    }
    delete FSettingsForm.data();
    UnwireCodeCompletion();
    // FActions tells whether construction got past the handover. An instance that handed its
    // arguments over has not read the stored time and would overwrite it with the zero date.
    if (const auto values = KeyValueSettings(); values && FActions)
        values->SetValues(u"LastUpdateCheck"_s, LastUpdateCheck().toString(Qt::ISODateWithMs));
    // Saved while the lifecycle and its metadata list still exist; both are freed further down.
    if (FLifecycle) {
        const auto settings = KorvaneBaseSettings();
        if (settings && settings->GetRememberOpenDatabases())
            FLifecycle->SaveOpenDatabases();
        FLifecycle->StoreAutoExtensions();
    }

    // The dataset may outlive this object, so its handlers are taken off instead of being left to
    // fire later.
    if (FCurrentDataSet) {
        HookDataSet(FCurrentDataSet, false);
        FCurrentDataSet = nullptr;
    }
    FCurrentField = nullptr;
    FCurrentFieldDataSet = nullptr;
    if (FCurrentGrid) {
        QObject::disconnect(FCurrentGrid, &QObject::destroyed, this, nullptr);
        FCurrentGrid = nullptr;
    }
    PropertyBinding().RemoveBindingsForObject(this);

    // The member is set to null before the delete runs, so code called from the dying object's
    // destructor finds null and not a half-freed object. Null members pass through without effect.
    auto release = [](auto*& object) {
        delete std::exchange(object, nullptr);
    };
    // The window's bindings into the list go before it, so its dying items
    // are not written back into a list half destroyed.
    if (FMetadataList)
        PropertyBinding().RemoveBindingsForObject(FMetadataList);
    // The tree adapter and the lifecycle both refer to the metadata list, so they go before it.
    release(FTreeViewAdapter);
    FLifecycle.reset();
    release(FMetadataList);
    FActionByIndex.clear();
    release(FActions);
    release(FMainMenu);
    release(FToolbarMenu);
    release(FTreePopupMenu);
    release(FDataPopupMenu);
    release(FMainDataPopupMenu);
    release(FSQLPopupMenu);
    release(FSQLTabPopupMenu);
    release(FLogTabPopupMenu);
    release(FScriptingPopupMenu);
    release(FScriptingOutputPopupMenu);
    release(FTextPopupMenu);
    // The observer comes off first, so tabs going away with the list cannot call ViewModelsChanged
    // on an object being torn down.
    if (FViewModels)
        FViewModels->RemoveObserver(TPropertyChangedEvent::Of<&TKorvaneMainViewModel::ViewModelsChanged>(this));
    release(FViewModels);
    release(FExtensionPopupMenu);
    release(FTypeMappings);
    release(FFileAssociations);
    FOneInstance.reset();
}

bool TKorvaneMainViewModel::HandedOver() const
{
    return FOneInstance && FOneInstance->HandedOver();
}

void TKorvaneMainViewModel::HandleInstanceStarted(QObject*, const QStringList& Arguments)
{
    OpenFileList(Arguments);
}

void TKorvaneMainViewModel::OpenFileList(const QStringList& Files)
{
    TLogging::Log(u"Arguments handed over: "_s + Files.join(u' '));
    // Kept even when there is no lifecycle yet to open the files.
    FHandedOverArguments.append(Files);
    if (FLifecycle)
        FLifecycle->OpenFileList(Files);
}

void TKorvaneMainViewModel::OpenCommandLine()
{
    if (FLifecycle)
        FLifecycle->OpenCommandLine();
}

bool TKorvaneMainViewModel::OpenDatabase(const QString& FileName, const QString& Alias, bool ReadOnly)
{
    // This and the forwarding methods below use FLifecycle without a test, so they may be called
    // only after Construct has made it, and not in an instance that handed its arguments over.
    return FLifecycle->OpenDatabase(FileName, Alias, ReadOnly);
}

bool TKorvaneMainViewModel::OpenDatabaseFile(const QString& FileName, const QString& Alias, bool ReadOnly,
                                             const QByteArray& Key)
{
    // The lifecycle gets a copy it may write to; a change it makes to the alias does not come back
    // to the caller.
    QString alias = Alias;
    return FLifecycle->OpenDatabaseFile(FileName, alias, ReadOnly, Key);
}

void TKorvaneMainViewModel::AttachDatabase(const QString& FileName)
{
    FLifecycle->AttachDatabase(FileName);
}

void TKorvaneMainViewModel::SaveOpenDatabases()
{
    FLifecycle->SaveOpenDatabases();
}

void TKorvaneMainViewModel::RestoreOpenDatabases()
{
    FLifecycle->RestoreOpenDatabases();
}

void TKorvaneMainViewModel::LoadAutoExtensions()
{
    FLifecycle->LoadAutoExtensions();
}

void TKorvaneMainViewModel::StoreAutoExtensions()
{
    FLifecycle->StoreAutoExtensions();
}

void TKorvaneMainViewModel::LoadExtensionWithOptions(const QString& FileName, const QString& EntryPoint)
{
    FLifecycle->LoadExtensionWithOptions(FileName, EntryPoint);
}

void TKorvaneMainViewModel::ChooseSQLiteLibrary()
{
    const std::shared_ptr<IKorvaneBaseSettings> settings = KorvaneBaseSettings();
    QString library = settings ? settings->GetSQLiteLibrary() : QString();
    // Scans only when no library has been chosen. The first one found is stored as the setting, so
    // later starts use it without scanning.
    if (library.isEmpty()) {
        QStringList names;
        ScanSQLiteLibraries(QString(), names, nullptr);
        // Without a settings object the scan's result is not used either, and the system's library
        // is loaded.
        if (!names.isEmpty() && settings) {
            library = names.first();
            settings->SetSQLiteLibrary(library);
        }
    }
    // Without a choice the system's library serves and the setting stays
    // empty, so the next start scans again.
    const QString path = library.isEmpty() ? QString::fromLatin1(kSystemSQLiteLibrary) : LibraryPath(library);
    // A library that does not load is not reported here: the capabilities
    // then read false and the description "<none>".
    SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(path);
}

void TKorvaneMainViewModel::CreateTabViewModels()
{
    // The tabs are added in this order. Each name must be that of a TViewModel class, because the
    // created object is cast below without a check.
    const QString names[] = {kDbPropertiesClass, kExtensionsClass, u"TKorvaneSchemaViewModel"_s, kDataClass,
                             kDDLClass, kDesignClass, kQueryBuilderClass, kERDiagramClass,
                             u"TKorvaneSQLViewModel"_s, kScriptingClass};
    for (const QString& name : names) {
        const TClass cls = ClassNamed(name);
        const TClassInfo* info = cls ? GetClassInfo(cls) : nullptr;
        if (!info || !info->Create)
            continue;   // a tab not built into the program
        FViewModels->Add(static_cast<TViewModel*>(info->Create()));
    }
}

// ---------------------------------------------------------------- deferred update

void TKorvaneMainViewModel::RequestActionUpdate()
{
    // Any number of requests before the queued update runs cost one update: when
    // SetSelectedViewModel changes three SQL texts, its four requests queue a single call. The
    // flag stays set until the update has been dealt with, so whatever stops it from being cleared
    // stops all later requests too.
    if (FAsyncEnableActionsPending || !FAsync)
        return;
    FAsyncEnableActionsPending = true;
    FAsync->DoLater(TThreadMethod(this, &TKorvaneMainViewModel::UpdateActionStates), toIfNotQueued);
}

void TKorvaneMainViewModel::ViewModelsChanged(QObject*, const QString& PropertyName)
{
    // Other properties of the list are ignored; only a new selection concerns this object.
    if (PropertyName == u"Selected"_s)
        SetSelectedViewModel(FViewModels->Selected());
}

// ---------------------------------------------------------------- status texts

void TKorvaneMainViewModel::SetDatabaseDescription(const QString& Value)
{
    SetPropertyValue(FDatabaseDescription, Value, u"DatabaseDescription"_s);
}

void TKorvaneMainViewModel::SetItemDescription(const QString& Value)
{
    SetPropertyValue(FItemDescription, Value, u"ItemDescription"_s);
}

void TKorvaneMainViewModel::SetFileDescription(const QString& Value)
{
    SetPropertyValue(FFileDescription, Value, u"FileDescription"_s);
}

void TKorvaneMainViewModel::SetDriverDescription(const QString& Value)
{
    SetPropertyValue(FDriverDescription, Value, u"DriverDescription"_s);
}

void TKorvaneMainViewModel::SetQueryStatus(const QString& Value)
{
    SetPropertyValue(FQueryStatus, Value, u"QueryStatus"_s);
}

void TKorvaneMainViewModel::SetRecordNumberStatus(const QString& Value)
{
    SetPropertyValue(FRecordNumberStatus, Value, u"RecordNumberStatus"_s);
}

void TKorvaneMainViewModel::SetRowsAffectedStatus(const QString& Value)
{
    SetPropertyValue(FRowsAffectedStatus, Value, u"RowsAffectedStatus"_s);
}

QString TKorvaneMainViewModel::DriverDescriptionText() const
{
    const TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    // Asks the driver afresh each time, so the text is right after another library has been
    // loaded.
    return driver->DriverLoaded() ? driver->GetDescription() : Res(u"<none>"_s);
}

void TKorvaneMainViewModel::UpdateDriverDescription()
{
    const QString description = DriverDescriptionText();
    SetDriverDescription(Res(u"SQLite library"_s) + u": "_s + description);
    TLogging::Log(u"SQLite library: "_s + description);
}

void TKorvaneMainViewModel::UpdateDatabaseDescription()
{
    TDLSQLiteDatabase* db = CurrentDatabase();
    // CurrentDatabase is tested first because the text below goes through FCurrentMetadata.
    // Without a database the file text is cleared too, so the old path does not linger.
    if (!db) {
        SetDatabaseDescription(Res(u"No database"_s));
        SetFileDescription(QString());
        return;
    }
    QString text = Res(u"Database"_s) + u": "_s + FCurrentMetadata->AliasName();
    // The read-only question is put only to a connected database. An alias "sales" opened
    // read-only gives "Database: sales (read-only)".
    if (db->Connected() && db->GetDatabaseReadOnly(u"main"_s))
        text += Res(u" (read-only)"_s);
    SetDatabaseDescription(text);
    const QString file = db->FileName();
    SetFileDescription(Res(u"File"_s) + u": "_s
                       + (file.compare(u":memory:"_s, Qt::CaseInsensitive) == 0 ? Res(u"<none>"_s) : file));
}

void TKorvaneMainViewModel::UpdateItemDescription()
{
    // Stays empty for no object or one of another kind, which clears the text of the object before
    // it.
    QString text;
    const QObject* object = FCurrentObject;
    if (qobject_cast<const TSQLiteTableInfo*>(object))
        text = Res(u"Table"_s) + u": "_s + ObjectName(object);
    else if (qobject_cast<const TSQLiteViewInfo*>(object))
        text = Res(u"View"_s) + u": "_s + ObjectName(object);
    else if (qobject_cast<const TSQLiteVirtualTableInfo*>(object))
        text = Res(u"Virtual Table"_s) + u": "_s + ObjectName(object);
    SetItemDescription(text);
}

void TKorvaneMainViewModel::UpdateDescriptions()
{
    UpdateItemDescription();
    UpdateDatabaseDescription();
}

void TKorvaneMainViewModel::UpdateRecordNumberStatus()
{
    QString text;
    TDLSQLDataSet* dataSet = SQLDataSet(FCurrentDataSet);
    const auto ui = UISettings();
    // With no open SQL dataset, or with results shown otherwise than in the grid, the text stays
    // empty and the status is cleared.
    if (dataSet && dataSet->Active() && ui && ui->GetShowResults() == srGrid) {
        const QString recNo = QString::number(dataSet->RecNo());
        // While the full count is not known, the last record number reached stands in as a lower
        // bound: "Record 3 of at least 50" turns into "Record 3 of 120" once the count is valid.
        if (dataSet->ValidRecordCount())
            text = LoadResString(u"Record %d of %d"_s, {recNo, QString::number(dataSet->RecordCount())});
        else
            text = LoadResString(u"Record %d of at least %d"_s, {recNo, QString::number(dataSet->LastRecNo())});
    }
    SetRecordNumberStatus(text);
}

// ---------------------------------------------------------------- current state

void TKorvaneMainViewModel::SetSelection(TZelObjectListBase* Value)
{
    // The selection is not announced as a property; only the actions are brought up to date.
    if (FSelection == Value)
        return;
    FSelection = Value;
    RequestActionUpdate();
}

void TKorvaneMainViewModel::SetCurrentMetadata(TDLSQLiteMetadata* Value)
{
    if (FCurrentMetadata == Value)
        return;
    FCurrentMetadata = Value;
    NotifyPropertyChanged(u"CurrentMetadata"_s);
    RequestActionUpdate();
    // Delayed and queued once, so moving quickly through the tree rewrites the status texts one
    // time. SetCurrentObject queues the same method, and a change of both shares that one run.
    if (FAsync)
        FAsync->DoAfter(TThreadMethod(this, &TKorvaneMainViewModel::UpdateDescriptions), 100, toIfNotQueued);
}

void TKorvaneMainViewModel::SetCurrentObject(QObject* Value)
{
    if (FCurrentObject == Value)
        return;
    FCurrentObject = Value;
    NotifyPropertyChanged(u"CurrentObject"_s);
    RequestActionUpdate();
    if (FAsync)
        FAsync->DoAfter(TThreadMethod(this, &TKorvaneMainViewModel::UpdateDescriptions), 100, toIfNotQueued);
}

void TKorvaneMainViewModel::SetCurrentGrid(QObject* Value)
{
    if (FCurrentGrid == Value)
        return;
    // The old grid's connection has to go: its handler clears FCurrentGrid without asking which
    // grid died, so a former grid's end would wipe out the new one.
    if (FCurrentGrid)
        QObject::disconnect(FCurrentGrid, &QObject::destroyed, this, nullptr);
    FCurrentGrid = Value;
    // A grid freed elsewhere is forgotten without a notice.
    if (FCurrentGrid)
        connect(FCurrentGrid, &QObject::destroyed, this, [this] { FCurrentGrid = nullptr; });
    NotifyPropertyChanged(u"CurrentGrid"_s);
}

void TKorvaneMainViewModel::SetIsGridEditing(bool Value)
{
    if (SetPropertyValue(FIsGridEditing, Value, u"IsGridEditing"_s))
        RequestActionUpdate();
}

void TKorvaneMainViewModel::SetSelectedViewModel(TViewModel* Value)
{
    if (FSelectedViewModel == Value)
        return;
    FSelectedViewModel = Value;
    // Announced before the SQL texts below are taken over, so a listener to this notice still
    // reads the texts of the tab before.
    NotifyPropertyChanged(u"SelectedViewModel"_s);
    // The SQL texts mirror the selected SQL tab. Any other tab, or none, empties them, so no
    // command acts on the text of a tab that is no longer selected.
    if (auto* sqlTab = qobject_cast<TKorvaneSQLViewModel*>(Value)) {
        SetSQL(sqlTab->SQL());
        SetSelectedSQL(sqlTab->SelectedSQL());
        SetCurrentSQLLine(sqlTab->CurrentSQLLine());
    } else {
        SetSQL(QString());
        SetSelectedSQL(QString());
        SetCurrentSQLLine(QString());
    }
    UpdateSaveShortcuts();
    RequestActionUpdate();
}

// Takes over the dataset's event slots, or empties them when Hook is false. They are set to null
// and not put back to earlier handlers, so no other code can keep its own handlers there while the
// dataset is current.
void TKorvaneMainViewModel::HookDataSet(TDataSet* DataSet, bool Hook)
{
    if (!DataSet)
        return;
    TDLSQLDataSet* sqlDataSet = SQLDataSet(DataSet);
    if (!Hook) {
        QObject::disconnect(DataSet, &QObject::destroyed, this, nullptr);
        DataSet->AfterOpen = nullptr;
        DataSet->AfterClose = nullptr;
        DataSet->AfterPost = nullptr;
        if (sqlDataSet) {
            sqlDataSet->AfterScroll = nullptr;
            sqlDataSet->AfterScrollWhenSettled = false;
            sqlDataSet->OnRecordCountChanged = nullptr;
        }
        return;
    }
    // A dataset freed elsewhere is forgotten without a notice, and so is the
    // field that belonged to it.
    connect(DataSet, &QObject::destroyed, this, [this, DataSet] {
        // Only addresses are compared, because the dataset is already being destroyed when this
        // runs. The field is tested separately, as it may belong to a dataset other than the
        // current one.
        if (FCurrentDataSet == DataSet)
            FCurrentDataSet = nullptr;
        if (FCurrentFieldDataSet == DataSet) {
            FCurrentField = nullptr;
            FCurrentFieldDataSet = nullptr;
        }
    });
    // The handlers live in the dataset, which may outlast this object; the weak pointer turns a
    // late call into nothing.
    const QPointer<TKorvaneMainViewModel> self(this);
    const auto changed = [self](TDataSet*) {
        if (self)
            self->DataSetChanged();
    };
    DataSet->AfterOpen = changed;
    DataSet->AfterPost = changed;
    // Fields are made anew at every open: a closed dataset's field is gone.
    DataSet->AfterClose = [self](TDataSet* sender) {
        if (!self)
            return;
        if (self->FCurrentFieldDataSet == sender) {
            self->FCurrentField = nullptr;
            self->FCurrentFieldDataSet = nullptr;
        }
        self->DataSetChanged();
    };
    if (sqlDataSet) {
        sqlDataSet->AfterScroll = changed;
        // Its updates are queued once: a search or an export may move the
        // cursor straight to where it stops.
        sqlDataSet->AfterScrollWhenSettled = true;
        sqlDataSet->OnRecordCountChanged = [self](TDataSet*) {
            try {
                if (self)
                    self->DataSetChanged();
            } catch (...) {
                // A count arriving late must not disturb the fetch that reported it.
            }
        };
    }
}

void TKorvaneMainViewModel::DataSetChanged()
{
    // Both updates are queued once, so a run of scroll events before they are carried out ends in
    // one refresh.
    RequestActionUpdate();
    QueueOnce(&TKorvaneMainViewModel::UpdateRecordNumberStatus);
}

void TKorvaneMainViewModel::SetCurrentDataSet(TDataSet* Value)
{
    if (FCurrentDataSet == Value)
        return;
    // The old dataset is unhooked while the member still names it; left hooked, it would go on
    // driving the updates. HookDataSet accepts null, so the first and the last dataset need no
    // special case.
    HookDataSet(FCurrentDataSet, false);
    FCurrentDataSet = Value;
    HookDataSet(FCurrentDataSet, true);
    NotifyPropertyChanged(u"CurrentDataSet"_s);
    RequestActionUpdate();
    QueueOnce(&TKorvaneMainViewModel::UpdateRecordNumberStatus);
}

void TKorvaneMainViewModel::SetCurrentField(TField* Value)
{
    if (FCurrentField == Value)
        return;
    FCurrentField = Value;
    // The owner is remembered beside the field, because when the dataset closes or is freed the
    // field may be gone and cannot be asked for it.
    FCurrentFieldDataSet = Value ? Value->DataSet() : nullptr;
    NotifyPropertyChanged(u"CurrentField"_s);
    RequestActionUpdate();
}

void TKorvaneMainViewModel::SetCurrentExtension(TSQLiteExtension* Value)
{
    if (FCurrentExtension == Value)
        return;
    FCurrentExtension = Value;
    NotifyPropertyChanged(u"CurrentExtension"_s);
    RequestActionUpdate();
}

void TKorvaneMainViewModel::SetSQL(const QString& Value)
{
    // The update is requested only when SetPropertyValue reports a change.
    if (SetPropertyValue(FSQL, Value, u"SQL"_s))
        RequestActionUpdate();
}

void TKorvaneMainViewModel::SetSelectedSQL(const QString& Value)
{
    if (SetPropertyValue(FSelectedSQL, Value, u"SelectedSQL"_s))
        RequestActionUpdate();
}

void TKorvaneMainViewModel::SetCurrentSQLLine(const QString& Value)
{
    if (SetPropertyValue(FCurrentSQLLine, Value, u"CurrentSQLLine"_s))
        RequestActionUpdate();
}

void TKorvaneMainViewModel::SetDesignModified(bool Value)
{
    if (!SetPropertyValue(FDesignModified, Value, u"DesignModified"_s))
        return;
    // The query status also carries the designer's prompt, so each change of this flag replaces
    // whatever status was shown.
    SetQueryStatus(Value ? Res(u"Modified - click apply to save changes."_s) : Res(u"Ready"_s));
    RequestActionUpdate();
}

void TKorvaneMainViewModel::SetActiveControl(QObject* Value)
{
    if (FActiveControl == Value)
        return;
    FActiveControl = Value;
    NotifyPropertyChanged(u"ActiveControl"_s);
    RequestActionUpdate();
}

void TKorvaneMainViewModel::SetLastPopupTab(QObject* Value)
{
    if (FLastPopupTab == Value)
        return;
    FLastPopupTab = Value;
    NotifyPropertyChanged(u"LastPopupTab"_s);
    // Called directly and not queued, so the actions already match the new tab when this setter
    // returns. The script setters below do the same.
    UpdateActionStates();
}

void TKorvaneMainViewModel::SetSupportsEncryption(bool Value)
{
    SetPropertyValue(FSupportsEncryption, Value, u"SupportsEncryption"_s);
}

void TKorvaneMainViewModel::SetSupportsEncryptionV2(bool Value)
{
    SetPropertyValue(FSupportsEncryptionV2, Value, u"SupportsEncryptionV2"_s);
}

void TKorvaneMainViewModel::SetCanSetEncryptionKey(bool Value)
{
    SetPropertyValue(FCanSetEncryptionKey, Value, u"CanSetEncryptionKey"_s);
}

void TKorvaneMainViewModel::SetScript(const QString& Value)
{
    if (SetPropertyValue(FScript, Value, u"Script"_s))
        UpdateActionStates();
}

void TKorvaneMainViewModel::SetScriptLanguage(const QString& Value)
{
    if (SetPropertyValue(FScriptLanguage, Value, u"ScriptLanguage"_s))
        UpdateActionStates();
}

void TKorvaneMainViewModel::SetScriptRunning(bool Value)
{
    if (SetPropertyValue(FScriptRunning, Value, u"ScriptRunning"_s))
        UpdateActionStates();
}

void TKorvaneMainViewModel::TreePopupMenuPopup(QObject*)
{
    // The flag is set before the update, so UpdateActionStates sees the menu as open. Closing the
    // menu only clears it.
    FTreePopupMenuVisible = true;
    UpdateActionStates();
}

void TKorvaneMainViewModel::TreePopupMenuCloseUp(QObject*)
{
    FTreePopupMenuVisible = false;
}

// ---------------------------------------------------------------- version check

void TKorvaneMainViewModel::CheckForUpdatesIfDue()
{
    const auto settings = KorvaneBaseSettings();
    // Without settings the interval is 0, which UpdateCheckDue takes as switched off.
    const int days = settings ? settings->GetCheckUpdateDays() : 0;
    if (UpdateCheckDue(LastUpdateCheck(), QDateTime::currentDateTime(), days))
        StartVersionCheck(true);
}

// Only gathers the addresses and hands them to the hook; without one nothing happens. Automatic is
// true for the check at start and false for the user's command. The time of the last check is not
// changed here.
void TKorvaneMainViewModel::StartVersionCheck(bool Automatic)
{
    TUpdateInfo info;
    info.CompanyName = u"Korvane Software"_s;
    info.ProductName = u"Korvane (x64)"_s;
    info.HomePage = KorvaneHomePage();
    // The paths are joined on as they are, so the home page address must end with a slash.
    info.VersionUrl = info.HomePage + u"v6/version.txt"_s;
    info.InstallerUrl = info.HomePage + u"v6/KorvaneSetup.exe"_s;
    info.MD5Url = info.HomePage + u"v6/KorvaneSetup.md5"_s;
    if (const auto& start = MainViewModelHooks().StartVersionCheck)
        start(info, Automatic);
}

void TKorvaneMainViewModel::Execute()
{
    if (OnExecute)
        OnExecute(this);
}

void TKorvaneMainViewModel::DoClose()
{
    if (OnClose)
        OnClose(this);
}

// Registration makes the class and the events listed here known by name at run time; a new event
// of the class needs its own entry.
ZEL_REGISTER_CLASS(TKorvaneMainViewModel)
ZEL_REGISTER_EVENTS(TKorvaneMainViewModel, ZEL_EVENT(TKorvaneMainViewModel, OnClose),
                    ZEL_EVENT(TKorvaneMainViewModel, OnExecute),
                    ZEL_EVENT(TKorvaneMainViewModel, OnTypeMappingsChanged),
                    ZEL_EVENT(TKorvaneMainViewModel, OnViewTreePanel),
                    ZEL_EVENT(TKorvaneMainViewModel, OnLoadIntoSQLBuilder))
