#include "Korvane.MainViewModel.h"

#include "Zel.ObjectEditor.Base.h"

#include "Korvane.AutoComplete.h"
#include "Korvane.CompletionProposal.h"
#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.DbCacheSettings.Intf.h"
#include "Korvane.Folders.h"
#include "Korvane.HelpAboutViewModel.h"
#include "Korvane.EditTarget.h"
#include "Korvane.FileTypeUtils.h"
#include "Korvane.FindTarget.h"
#include "Korvane.GridTools.h"
#include "Korvane.SQLViewModel.h"
#include "Korvane.SchemaViewModel.h"
#include "Korvane.Settings.h"
#include "Korvane.Startup.h"
#include "Korvane.StartupSettings.Intf.h"
#include "SingleInstance.h"
#include "Zel.AppFolders.h"
#include "Zel.Binding.Events.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DataSearch.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.ObjectEditor.Base.h"
#include "Zel.SQLite3.DatabaseExt.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Editor.Table.h"
#include "Zel.Printing.FastReports.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.Application.h"
#include "Zel.System.Async.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Rtti.h"
#include "Zel.System.Version.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.Settings.Intf.h"

#include <QtCore/QFileInfo>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return QKeyCombination(modifiers, key).toCombined();
}

const int kDelete = Key(Qt::Key_Delete);
const int kCtrlC = Key(Qt::Key_C, Qt::ControlModifier);
const int kCtrlV = Key(Qt::Key_V, Qt::ControlModifier);
const int kCtrlX = Key(Qt::Key_X, Qt::ControlModifier);
const int kCtrlS = Key(Qt::Key_S, Qt::ControlModifier);

QDateTime& lastUpdateCheck()
{
    static auto* value = new QDateTime(ZeroDateTime());   // lives for the whole run
    return *value;
}

QString Res(const QString& text)
{
    return LoadResString(text);
}

// The menus are data: one line per item, the action "ac" + the item's name
// after "mi" unless another is given.
class TMenuBuilder
{
public:
    explicit TMenuBuilder(TZelMenu* menu) : FMenu(menu), FScope(*menu) { FMenu->Clear(); }

    void Item(const QString& name, const QString& parent = {}, const QString& action = {},
              const QString& caption = {}, const QString& image = {})
    {
        FMenu->Add(name, parent, action.isEmpty() ? u"ac"_s + name.mid(2) : action,
                   caption.isEmpty() ? QString() : Res(caption), image);
    }
    // An item whose caption is the plain SQL keyword.
    void Keyword(const QString& name, const QString& parent, const QString& keyword)
    {
        FMenu->Add(name, parent, u"ac"_s + name.mid(2), keyword);
    }
    // No action, a caption and children: shown as a submenu because it has children.
    void Group(const QString& name, const QString& caption, const QString& parent = {})
    {
        FMenu->Add(name, parent, QString(), Res(caption));
    }
    void Sub(const QString& name, const QString& parent, const QString& caption, const QString& image = {})
    {
        FMenu->AddSubItem(name, parent, Res(caption), image);
    }
    void Separator(const QString& parent = {}) { FMenu->AddSeparator(parent); }
    void Items(const QString& parent, std::initializer_list<const char16_t*> names)
    {
        for (const char16_t* name : names)
            Item(QString::fromUtf16(name), parent);
    }

private:
    TZelMenu* FMenu;
    TListUpdateScope FScope;
};

void AddPrinting(TMenuBuilder& b)
{
    b.Sub(u"miPrinting"_s, {}, u"Printing"_s, u"pngPrint"_s);
    b.Items(u"miPrinting"_s, {u"miPrint", u"miPreview", u"miPrintSetup", u"miPageSetup"});
}

void AddFindItems(TMenuBuilder& b, bool replace)
{
    b.Items({}, {u"miFind", u"miFindNext", u"miFindPrev"});
    if (replace)
        b.Item(u"miReplace"_s);
}

void AddExportSubMenu(TMenuBuilder& b)
{
    b.Sub(u"miExport"_s, {}, u"Export to"_s, u"pngTableExport"_s);
    b.Item(u"miExportToHTML"_s, u"miExport"_s, {}, u"HTML"_s);
    b.Item(u"miExportToXML"_s, u"miExport"_s, {}, u"XML"_s);
    b.Item(u"miExportToJSON"_s, u"miExport"_s, {}, u"JSON"_s);
    b.Item(u"miExportToExcel"_s, u"miExport"_s, {}, u"Excel"_s);
    b.Item(u"miExportToODS"_s, u"miExport"_s, {}, u"Open Document Spreadsheet (ODS)"_s);
    b.Item(u"miExportToTextFile"_s, u"miExport"_s, {}, u"Text File (CSV, TSV)"_s);
    b.Item(u"miExportToSQL"_s, u"miExport"_s, {}, u"SQL"_s);
}

void AddImportItems(TMenuBuilder& b, const QString& parent)
{
    b.Items(parent, {u"miDataTransferWizard", u"miImportTextFile", u"miImportJSONFile", u"miImportXMLFile",
                     u"miImportHTMLFile", u"miImportODSFile"});
}

bool IsBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

// The schema objects the tree selection counts: tables (T), tables neither
// shadow nor STRICT (S), virtual tables (V) and views (W), in one pass.
struct TSelectionCounts
{
    int Tables = 0;
    int PlainTables = 0;
    int VirtualTables = 0;
    int Views = 0;
    bool OneOwner = true;
    int Total = 0;
};

namespace {

TSelectionCounts CountSelection(const TZelObjectListBase* selection, const TMetadataList* list)
{
    TSelectionCounts c;
    if (!selection)
        return c;
    c.Total = int(selection->Count());
    const TDLSQLiteMetadata* owner = nullptr;
    // Items with one owner share their database: one look-up per owner.
    const QObject* lastParent = nullptr;
    bool looked = false;
    // Items of one class share their kind: one class walk per class.
    enum { kOther, kTable, kVirtualTable, kView } kind = kOther;
    const QMetaObject* lastClass = nullptr;
    for (QObject* item : *selection) {
        if (const QMetaObject* cls = item->metaObject(); cls != lastClass) {
            lastClass = cls;
            kind = cls->inherits(&TSQLiteTableInfo::staticMetaObject)          ? kTable
                   : cls->inherits(&TSQLiteVirtualTableInfo::staticMetaObject) ? kVirtualTable
                   : cls->inherits(&TSQLiteViewInfo::staticMetaObject)         ? kView
                                                                               : kOther;
        }
        const TCloneableItem* schemaItem = nullptr;
        switch (kind) {
        case kTable: {
            const auto* table = static_cast<const TSQLiteTableInfo*>(item);
            ++c.Tables;
            if (!table->IsShadow() && !table->Strict())
                ++c.PlainTables;
            schemaItem = table;
            break;
        }
        case kVirtualTable:
            ++c.VirtualTables;
            schemaItem = static_cast<const TSQLiteVirtualTableInfo*>(item);
            break;
        case kView:
            ++c.Views;
            schemaItem = static_cast<const TSQLiteViewInfo*>(item);
            break;
        case kOther:
            break;
        }
        if (!schemaItem || !c.OneOwner || !list)
            continue;
        const QObject* parent = schemaItem->Owner();
        if (looked && parent == lastParent)
            continue;
        looked = true;
        lastParent = parent;
        const TDLSQLiteMetadata* itemOwner = list->FindItemMetadata(item);
        if (!owner)
            owner = itemOwner;
        else if (itemOwner != owner)
            c.OneOwner = false;
    }
    return c;
}

QString ObjectName(const QObject* object)
{
    if (auto* item = qobject_cast<const TMetadataBaseItem*>(object))
        return item->Name();
    return QString();
}

bool IsTableOrVirtual(const QObject* object)
{
    return qobject_cast<const TSQLiteTableInfo*>(object) || qobject_cast<const TSQLiteVirtualTableInfo*>(object);
}

bool IsSchemaObject(const QObject* object)
{
    return IsTableOrVirtual(object) || qobject_cast<const TSQLiteViewInfo*>(object);
}

TDLSQLDataSet* SQLDataSet(TDataSet* dataSet)
{
    return qobject_cast<TDLSQLDataSet*>(dataSet);
}

const QString kDbPropertiesClass = u"TKorvaneDbPropertiesViewModel"_s;
const QString kExtensionsClass = u"TKorvaneExtensionsViewModel"_s;
const QString kDataClass = u"TKorvaneDataViewModel"_s;
const QString kDDLClass = u"TKorvaneDDLViewModel"_s;
const QString kDesignClass = u"TKorvaneDesignViewModel"_s;
const QString kQueryBuilderClass = u"TKorvaneQueryBuilderViewModel"_s;
const QString kERDiagramClass = u"TKorvaneERDiagramViewModel"_s;
const QString kScriptingClass = u"TKorvaneScriptingViewModel"_s;

// A library named without a folder lies in the program's folder.
QString LibraryPath(const QString& Name)
{
    return Name.contains(u'/') ? Name : GetProgramFolder() + Name;
}

TClass ClassNamed(const QString& name)
{
    return GetClass(name);
}

struct TCompletionBinding
{
    QString Setting;
    QObject* Target;
    QString Property;
};

std::vector<TCompletionBinding> CompletionBindings()
{
    return {{u"CodeCompletionEnabled"_s, CompletionProposal(), u"Enabled"_s},
            {u"CodeCompletionAutoInvoke"_s, CompletionProposal(), u"AutoInvoke"_s},
            {u"CodeCompletionDelay"_s, CompletionProposal(), u"TimerInterval"_s},
            {u"CodeTemplateEnabled"_s, AutoComplete(), u"Enabled"_s},
            {u"CodeTemplates"_s, AutoComplete(), u"Text"_s}};
}

} // namespace

// ---------------------------------------------------------------- free routines

TMainViewModelHooks& MainViewModelHooks()
{
    static auto* hooks = new TMainViewModelHooks;   // lives for the whole run
    return *hooks;
}

QDateTime ZeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

QDateTime LastUpdateCheck()
{
    return lastUpdateCheck();
}

void SetLastUpdateCheck(const QDateTime& Value)
{
    lastUpdateCheck() = Value;
}

QDateTime ReadUpdateCheckTime(const QString& Text)
{
    const QDateTime value = QDateTime::fromString(Text.trimmed(), Qt::ISODateWithMs);
    return value.isValid() ? value : ZeroDateTime();
}

bool UpdateCheckDue(const QDateTime& Last, const QDateTime& Now, int Days)
{
    if (Days <= 0)
        return false;
    return Last.msecsTo(Now) > qint64(Days) * 24 * 60 * 60 * 1000;
}

QStringList ToggleLineComments(const QStringList& Lines)
{
    if (Lines.isEmpty())
        return Lines;
    QStringList result = Lines;
    if (!Lines.first().startsWith(u"--"_s)) {
        for (QString& line : result)
            line.prepend(u"--"_s);
    } else {
        for (QString& line : result)
            if (line.startsWith(u"--"_s))
                line.remove(0, 2);
    }
    return result;
}

// ---------------------------------------------------------------- construction and teardown

TKorvaneMainViewModel::TKorvaneMainViewModel(QObject* parent) : TViewModel(parent)
{
    try {
        Construct();
    } catch (...) {
        TearDown();
        throw;
    }
}

TKorvaneMainViewModel::~TKorvaneMainViewModel()
{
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
    FAsync = CreateAsync();
    FAsyncEnableActionsPending = false;

    // A second instance hands its arguments to the first and ends inside Init.
    const std::shared_ptr<IKorvaneStartupSettings> startup = KorvaneStartupSettings();
    if (startup && startup->GetSingleInstance()) {
        FOneInstance = std::make_unique<TOneInstance>();
        FOneInstance->SetOnInstanceStarted(
            TInstanceStartedEvent::Of<&TKorvaneMainViewModel::HandleInstanceStarted>(this));
        FOneInstance->SetUseHaltToExit(true);
        if (FOneInstance->Init())
            DisplaySplashScreen();
        if (FOneInstance->HandedOver())
            return;
    } else {
        DisplaySplashScreen();
    }

    FMetadataList = new TMetadataList;
    FLifecycle = std::make_unique<TDatabaseLifecycle>(FMetadataList);
    FLifecycle->OnStateChanged = [this] { RequestActionUpdate(); };
    FLifecycle->OnAliasRenamed = [this] { UpdateDescriptions(); };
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

    PropertyBinding().Add(FMetadataList, u"CurrentMetadata"_s, this, u"CurrentMetadata"_s);
    PropertyBinding().Add(FMetadataList, u"CurrentObject"_s, this, u"CurrentObject"_s);

    FTreeViewAdapter = new TTreeViewAdapterSQLiteMetadata;
    FTreeViewAdapter->SetMetadataList(FMetadataList);
    TKorvaneSettings* settings = SettingsObject();
    if (settings) {
        for (const QString& name : {u"ShowObjectDetails"_s, u"GroupObjectsByType"_s, u"GroupObjectsByAttached"_s,
                                    u"ShowRecordCounts"_s, u"ShowSystemTables"_s, u"ShowShadowTables"_s})
            PropertyBinding().Add(settings, name, FTreeViewAdapter, name);
    }

    FViewModels = new TViewModelList;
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

    if (const auto values = KeyValueSettings())
        SetLastUpdateCheck(ReadUpdateCheckTime(values->GetValues(u"LastUpdateCheck"_s)));

    QueueOnce(&TKorvaneMainViewModel::BuildSettingsView);
    QueueOnce(&TKorvaneMainViewModel::CheckForUpdatesIfDue);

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

void TKorvaneMainViewModel::TearDown()
{
    if (FAsync) {
        FAsync->StopAllTasks();
        FAsync.reset();
    }
    delete FSettingsForm.data();
    UnwireCodeCompletion();
    if (const auto values = KeyValueSettings(); values && FActions)
        values->SetValues(u"LastUpdateCheck"_s, LastUpdateCheck().toString(Qt::ISODateWithMs));
    if (FLifecycle) {
        const auto settings = KorvaneBaseSettings();
        if (settings && settings->GetRememberOpenDatabases())
            FLifecycle->SaveOpenDatabases();
        FLifecycle->StoreAutoExtensions();
    }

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

    auto release = [](auto*& object) {
        delete std::exchange(object, nullptr);
    };
    // The window's bindings into the list go before it, so its dying items
    // are not written back into a list half destroyed.
    if (FMetadataList)
        PropertyBinding().RemoveBindingsForObject(FMetadataList);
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
    return FLifecycle->OpenDatabase(FileName, Alias, ReadOnly);
}

bool TKorvaneMainViewModel::OpenDatabaseFile(const QString& FileName, const QString& Alias, bool ReadOnly,
                                             const QByteArray& Key)
{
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
    if (library.isEmpty()) {
        QStringList names;
        ScanSQLiteLibraries(QString(), names, nullptr);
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

void TKorvaneMainViewModel::WireCodeCompletion()
{
    TCompletionProposal* proposal = CompletionProposal();
    proposal->OnGetDatabases = TStringsEvent::Of<&TKorvaneMainViewModel::GetDatabases>(this);
    proposal->OnGetSavepoints = TStringsEvent::Of<&TKorvaneMainViewModel::GetSavepoints>(this);
    proposal->OnGetCollations = TStringsEvent::Of<&TKorvaneMainViewModel::GetCollations>(this);
    proposal->OnGetFunctions = TStringsEvent::Of<&TKorvaneMainViewModel::GetFunctions>(this);
    proposal->OnGetPragmas = TStringsEvent::Of<&TKorvaneMainViewModel::GetPragmas>(this);
    proposal->OnGetTableNames = TStringsEvent::Of<&TKorvaneMainViewModel::GetTableNames>(this);
    proposal->OnGetViewNames = TStringsEvent::Of<&TKorvaneMainViewModel::GetViewNames>(this);
    proposal->OnGetFieldNames = TGetFieldNamesEvent::Of<&TKorvaneMainViewModel::GetFieldNames>(this);
    proposal->OnGetIndexNames = TStringsEvent::Of<&TKorvaneMainViewModel::GetIndexNames>(this);
    proposal->OnGetTriggerNames = TStringsEvent::Of<&TKorvaneMainViewModel::GetTriggerNames>(this);
    FCodeCompletionWired = true;
    if (TKorvaneSettings* settings = SettingsObject())
        for (const auto& [name, target, property] : CompletionBindings())
            PropertyBinding().Add(settings, name, target, property);
}

void TKorvaneMainViewModel::UnwireCodeCompletion()
{
    if (!FCodeCompletionWired)
        return;
    FCodeCompletionWired = false;
    // The shared completion objects outlive this model: their bindings go with it.
    if (TKorvaneSettings* settings = SettingsObject())
        for (const auto& [name, target, property] : CompletionBindings())
            PropertyBinding().Remove(settings, name, target, property);
    TCompletionProposal* proposal = CompletionProposal();
    proposal->OnGetDatabases = {};
    proposal->OnGetSavepoints = {};
    proposal->OnGetCollations = {};
    proposal->OnGetFunctions = {};
    proposal->OnGetPragmas = {};
    proposal->OnGetTableNames = {};
    proposal->OnGetViewNames = {};
    proposal->OnGetFieldNames = {};
    proposal->OnGetIndexNames = {};
    proposal->OnGetTriggerNames = {};
}

// ---------------------------------------------------------------- action table

// One row per action in list order: name, caption (a resource text, but for
// the four statement keywords), image, handler (H) or none (NOH), shortcut.
#define KORVANE_MAIN_ACTIONS(X)                                                                          \
    X(acFileNew, "New Database", "pngFileNew", H, 0)                                                   \
    X(acFileNewMemory, "New In-Memory Database", "pngFileNew", H, 0)                                   \
    X(acFileOpen, "Open Database", "pngFileOpen", H, 0)                                                \
    X(acFileOpenDemo, "Open Demo Database", "pngFileOpen", H, 0)                                       \
    X(acFileClose, "Close Database", "pngFileClose", H, 0)                                             \
    X(acFileCloseAll, "Close All Databases", "pngFileCloseAll", H, 0)                                  \
    X(acFileRenameAlias, "Rename Database Alias", "pngRenameDatabase", H, 0)                           \
    X(acFileAttach, "Attach Database", "pngFileAttach", H, 0)                                          \
    X(acFileDetach, "Detach Database", "", H, 0)                                                       \
    X(acFileSetEncryptionKey, "Set/Modify Encryption Key", "pngFileSetEncryptionKey", H, 0)            \
    X(acFileSetDefaultEncryptionKey, "Set Default Encryption Key", "pngFileSetEncryptionKey", H, 0)    \
    X(acFileExit, "Exit", "pngFileExit", H, 0)                                                         \
    X(acViewTreePanel, "Tree panel", "pngTree", H, 0)                                                    \
    X(acViewDatabaseTab, "Database tab", "pngTab", H, 0)                                                 \
    X(acViewExtensionsTab, "Extensions tab", "pngTab", H, 0)                                             \
    X(acViewSchemaTab, "Schema tab", "pngTab", H, 0)                                                     \
    X(acViewDataTab, "Data tab", "pngTab", H, 0)                                                         \
    X(acViewDDLTab, "DDL tab", "pngTab", H, 0)                                                           \
    X(acViewDesignTab, "Design tab", "pngTab", H, 0)                                                     \
    X(acViewSQLBuilderTab, "SQL Builder tab", "pngTab", H, 0)                                            \
    X(acViewSQLTab, "SQL tab", "pngTab", H, 0)                                                           \
    X(acViewScriptingTab, "Scripting tab", "pngTab", H, 0)                                               \
    X(acDatabaseRefresh, "Refresh", "pngDatabaseRefresh", NOH, 0)                                        \
    X(acIntegrityCheck, "Integrity Check", "pngDatabaseCheck", NOH, 0)                                   \
    X(acVacuum, "Vacuum", "pngDatabaseVacuum", NOH, 0)                                                   \
    X(acVacuumInto, "Vacuum Into...", "pngDatabaseVacuum", NOH, 0)                                       \
    X(acReindexAllTables, "Reindex All Tables", "pngReindexAllTables", NOH, 0)                           \
    X(acAnalyze, "Analyze", "pngChart", NOH, 0)                                                          \
    X(acOptimize, "Optimize", "pngChart", NOH, 0)                                                        \
    X(acIncrementalVacuum, "Incremental Vacuum", "pngDatabaseVacuum", NOH, 0)                            \
    X(acCheckpointPassive, "Passive", "", NOH, 0)                                                        \
    X(acCheckpointFull, "Full", "", NOH, 0)                                                              \
    X(acCheckpointRestart, "Restart", "", NOH, 0)                                                        \
    X(acCheckpointTruncate, "Truncate", "", NOH, 0)                                                      \
    X(acRepair, "Repair", "pngDatabaseRepair", NOH, 0)                                                   \
    X(acRecover, "Recover", "pngDatabaseRepair", NOH, 0)                                                 \
    X(acBackup, "Backup", "pngDatabaseBackup", NOH, 0)                                                   \
    X(acApplyDbProperties, "Apply", "pngApply", NOH, 0)                                                  \
    X(acCancelDbProperties, "Cancel", "pngCancel", NOH, 0)                                               \
    X(acLoadExtension, "Load Extension", "pngFileLoadExtension", H, 0)                                 \
    X(acUnloadExtension, "Unload Extension", "pngUnloadExtension", H, 0)                               \
    X(acExtensionForDatabase, "Load With This Database", "", H, 0)                                     \
    X(acBrowseExtensions, "Available Extensions...", "pngBrowseExtensions", H, 0)                      \
    X(acDataTransferWizard, "Data Transfer Wizard", "pngDataTransferWizard", NOH, 0)                     \
    X(acImportTextFile, "Import Text File (CSV, TSV)", "pngTableImport", NOH, 0)                         \
    X(acImportJSONFile, "Import JSON File", "pngTableImport", NOH, 0)                                    \
    X(acImportXMLFile, "Import XML File", "pngTableImport", NOH, 0)                                      \
    X(acImportHTMLFile, "Import HTML File", "pngTableImport", NOH, 0)                                    \
    X(acImportODSFile, "Import Spreadsheet (ODS, XLSX, XLS)", "pngTableImport", NOH, 0)                  \
    X(acExportToHTML, "Export To HTML", "pngTableExport", NOH, 0)                                        \
    X(acExportToXML, "Export To XML", "pngTableExport", NOH, 0)                                          \
    X(acExportToJSON, "Export To JSON", "pngTableExport", NOH, 0)                                        \
    X(acExportToExcel, "Export To Excel (XLS, XLSX)", "pngTableExport", NOH, 0)                          \
    X(acExportToODS, "Export To Open Document Spreadsheet (ODS)", "pngExportToODS", NOH, 0)              \
    X(acExportToTextFile, "Export To Text File (CSV, TSV)", "pngTableExport", NOH, 0)                    \
    X(acExportToSQL, "Export To SQL", "pngExportToSQL", NOH, 0)                                          \
    X(acNewTable, "New Table", "pngNewTable", H, 0)                                                      \
    X(acNewView, "New View", "pngNewView", H, 0)                                                         \
    X(acNewVirtualTable, "New Virtual Table", "pngNewVirtualTable", H, 0)                                \
    X(acRenameTable, "Rename Table", "pngRenameTable", NOH, 0)                                           \
    X(acReindexTable, "Reindex Table", "pngReindexTable", NOH, 0)                                        \
    X(acConvertToStrict, "Convert to STRICT...", "pngConvertToStrict", NOH, 0)                           \
    X(acEmptyTable, "Empty Table", "pngEmptyTable", NOH, 0)                                              \
    X(acDeleteItem, "Delete", "pngDeleteItem", NOH, kDelete)                                             \
    X(acDeleteItem_Menu, "Delete", "pngDeleteItem", NOH, 0)                                              \
    X(acCopyItem, "Copy", "pngCopy", H, kCtrlC)                                                          \
    X(acPasteItem, "Paste", "pngPaste", NOH, kCtrlV)                                                     \
    X(acClearText, "Clear", "pngClear", H, 0)                                                            \
    X(acCutText, "Cut", "pngCut", H, kCtrlX)                                                             \
    X(acCopyText, "Copy", "pngCopy", H, kCtrlC)                                                          \
    X(acPasteText, "Paste", "pngPaste", H, kCtrlV)                                                       \
    X(acSelectAllText, "Select All", "pngSelectAll", H, Key(Qt::Key_A, Qt::ControlModifier))             \
    X(acDeleteText, "Delete", "pngDeleteItem", H, kDelete)                                               \
    X(acRecordEditor, "Record Editor", "pngRecordEditor", NOH, 0)                                        \
    X(acTextEditor, "Text Editor", "pngTextEditor", NOH, 0)                                              \
    X(acJsonEditor, "JSON Editor", "pngTextEditor", NOH, 0)                                              \
    X(acNumericEditor, "Numeric Editor", "pngTextEditor", NOH, 0)                                        \
    X(acValueInspector, "Value Inspector", "pngRecordEditor", NOH, 0)                                    \
    X(acImageEditor, "Image Editor", "pngImageEditor", NOH, 0)                                           \
    X(acHexEditor, "Hex Editor", "pngHexEditor", NOH, 0)                                                 \
    X(acToggleCellSelect, "Switch to Cell Select Mode", "", NOH, 0)                                      \
    X(acSetCellsToValue, "Set Cells To Value", "pngSetCellsToValue", NOH, 0)                             \
    X(acSetCellsToNull, "Set Cells To Null", "pngSetCellsToNull", NOH, 0)                                \
    X(acDeleteSelectedRows, "Delete Selected Rows", "pngDeleteItem", H, 0)                               \
    X(acSelectColumns, "Select Columns", "pngSelectColumns", NOH, 0)                                     \
    X(acGenerateRandomData, "Generate Random Data", "pngGenerateRandomData", NOH, 0)                     \
    X(acCopyRecords, "Copy Records", "pngCopy", H, kCtrlC)                                               \
    X(acPasteRecords, "Paste Records", "pngPaste", NOH, kCtrlV)                                          \
    X(acCloneRecord, "Clone Record", "pngCopy", NOH, 0)                                                  \
    X(acShowCustomFormatDialog, "Custom Format Cells", "", NOH, 0)                                       \
    X(acPrint, "Print", "pngPrint", H, 0)                                                                \
    X(acPreview, "Preview", "pngPreview", H, 0)                                                          \
    X(acPrintSetup, "Print Setup", "pngPrintSetup", H, 0)                                                \
    X(acPageSetup, "Page Setup", "pngPageSetup", H, 0)                                                   \
    X(acViewSQLResults, "Show results window", "pngTab", H, 0)                                           \
    X(acFormatSQL, "Format SQL", "pngFormatSQL", H, 0)                                                   \
    X(acExecuteSQL, "Execute SQL", "pngExecuteSQL", H, Key(Qt::Key_F5))                                  \
    X(acExecuteCurrentSQLLine, "Execute SQL (current line)", "pngExecuteSQL", H,                         \
      Key(Qt::Key_F5, Qt::ShiftModifier))                                                                \
    X(acExecuteCurrentSQLStatement, "Execute SQL (current statement)", "pngExecuteSQL", H,               \
      Key(Qt::Key_F5, Qt::ControlModifier))                                                              \
    X(acExplainQueryPlan, "Explain Query Plan", "pngExplainQueryPlan", H, Key(Qt::Key_L, Qt::ControlModifier)) \
    X(acBuildSQL, "Build SQL", "pngBuildSQL", NOH, Key(Qt::Key_F4))                                      \
    X(acBuildAndExecuteSQL, "Build and Execute SQL", "pngBuildAndExecuteSQL", NOH, Key(Qt::Key_F6))      \
    X(acStopQuery, "Stop Query", "pngStopQuery", H, 0)                                                   \
    X(acNewSQLTab, "New SQL Tab", "pngNewSQLTab", H, 0)                                                  \
    X(acCloseSQLTab, "Close SQL Tab", "pngCloseSQLTab", H, 0)                                            \
    X(acCloseSQLTabFromTab, "Close SQL Tab", "pngCloseSQLTab", H, 0)                                     \
    X(acCloseOtherSQLTabsFromTab, "Close Other SQL Tabs", "pngCloseSQLTab", H, 0)                        \
    X(acOpenSQLScript, "Open SQL Script", "pngLoadSQLScript", H, 0)                                      \
    X(acSaveSQLScript, "Save SQL Script", "pngSaveSQLScript", H, kCtrlS)                                 \
    X(acSaveSQLScriptAs, "Save SQL Script as...", "pngSaveSQLScript", H, 0)                              \
    X(acFind, "Find...", "pngFind", H, Key(Qt::Key_F, Qt::ControlModifier))                              \
    X(acFindNext, "Find next...", "pngFindNext", H, Key(Qt::Key_F3))                                     \
    X(acFindPrev, "Find previous...", "pngFindPrev", H, Key(Qt::Key_F3, Qt::ShiftModifier))              \
    X(acReplace, "Replace...", "pngReplace", H, Key(Qt::Key_H, Qt::ControlModifier))                     \
    X(acCommentText, "Comment/Uncomment Text", "pngCommentText", H, Key(Qt::Key_Slash, Qt::ControlModifier)) \
    X(acLoadIntoSQLBuilder, "Load into SQL builder", "pngLoadSQLScript", NOH, 0)                         \
    X(acSaveLayout, "Save Layout", "pngSaveLayout", NOH, 0)                                              \
    X(acLoadLayout, "Load Layout", "pngLoadLayout", NOH, 0)                                              \
    X(acBeginTransaction, "Begin Transaction", "pngBeginTransaction", H, 0)                              \
    X(acSavepoint, "New Savepoint", "pngSavepoint", H, 0)                                                \
    X(acCommit, "Commit", "pngCommit", H, 0)                                                             \
    X(acReleaseSavepoint, "Release Savepoint", "pngReleaseSavepoint", H, 0)                              \
    X(acRollback, "Rollback", "pngRollback", H, 0)                                                       \
    X(acRollbackToSavepoint, "Rollback To Savepoint", "pngRollbackToSavepoint", H, 0)                    \
    X(acNewScript, "New Script", "pngNewScript", H, 0)                                                   \
    X(acExecuteScript, "Execute Script", "pngExecuteScript", H, 0)                                       \
    X(acOpenScript, "Open Script", "pngLoadScript", H, 0)                                                \
    X(acSaveScript, "Save Script", "pngSaveScript", H, 0)                                                \
    X(acSaveScriptAs, "Save Script as...", "pngSaveScript", H, 0)                                        \
    X(acToolsOptions, "Options", "pngToolsOptions", H, 0)                                                 \
    X(acDatabaseCompare, "Compare...", "pngDatabaseCompare", H, 0)                                       \
    X(acRunAnalyzer, "Run sqlite3_analyzer", "pngChart", H, 0)                                           \
    X(acShowOpenStatements, "Open Statements", "pngChart", H, 0)                                         \
    X(acIncreaseFontSize, "Increase Font Size", "pngIncreaseFontSize", H,                                \
      Key(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier))                                       \
    X(acDecreaseFontSize, "Decrease Font Size", "pngDecreaseFontSize", H,                                \
      Key(Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier))                                      \
    X(acHelpContents, "Contents", "pngHelpContents", NOH, 0)                                             \
    X(acKorvaneHomepage, "Korvane Homepage", "pngKorvaneHomepage", NOH, 0)                               \
    X(acSQLiteOnlineHelp, "SQLite Online Help", "pngSQLiteOnlineHelp", NOH, 0)                           \
    X(acSQLiteHomepage, "SQLite Homepage", "pngSQLiteHomepage", NOH, 0)                                  \
    X(acSendFeedback, "Send Feedback", "pngSendFeedback", NOH, 0)                                        \
    X(acCheckForNewVersion, "Check For New Version", "pngCheckForNewVersion", H, 0)                      \
    X(acGenerateSelectStatementToClipboard, "SELECT", "", NOH, 0)                                        \
    X(acGenerateUpdateStatementToClipboard, "UPDATE", "", NOH, 0)                                        \
    X(acGenerateInsertStatementToClipboard, "INSERT", "", NOH, 0)                                        \
    X(acGenerateDeleteStatementToClipboard, "DELETE", "", NOH, 0)                                        \
    X(acHelpAbout, "About Korvane", "pngHelpAbout", H, 0)  

namespace {

enum TMainAction {
#define KORVANE_ACTION_INDEX(name, caption, image, handler, shortcut) name,
    KORVANE_MAIN_ACTIONS(KORVANE_ACTION_INDEX)
#undef KORVANE_ACTION_INDEX
    kMainActionCount
};

} // namespace

void TKorvaneMainViewModel::BuildActions()
{
    const TListUpdateScope update(*FActions);
    FActions->Clear();
    FActionByIndex.clear();
    const auto statementKeyword = [](const QString& caption) {
        return caption == u"SELECT"_s || caption == u"UPDATE"_s || caption == u"INSERT"_s || caption == u"DELETE"_s;
    };
    const auto add = [&](const QString& name, const QString& caption, const QString& image,
                         const TNotifyEvent& handler, int shortcut) {
        const QString text = statementKeyword(caption) ? caption : Res(caption);
        FActionByIndex.push_back(handler ? FActions->Add(name, text, image, handler, shortcut)
                                         : FActions->Add(name, text, image, shortcut));
    };
#define H(name) TNotifyEvent::Of<&TKorvaneMainViewModel::name##Execute>(this)
#define NOH(name) TNotifyEvent()
#define KORVANE_ACTION_ROW(name, caption, image, handler, shortcut) \
    add(QStringLiteral(#name), QStringLiteral(caption), QStringLiteral(image), handler(name), shortcut);
    KORVANE_MAIN_ACTIONS(KORVANE_ACTION_ROW)
#undef KORVANE_ACTION_ROW
#undef NOH
#undef H

    const std::pair<const char16_t*, const char16_t*> descriptions[] = {
        {u"acIntegrityCheck", u"Look for damage: pages, indexes, orphaned foreign keys,\r\nand views and triggers naming things that are gone."},
        {u"acVacuum", u"Rebuild the whole file, reclaiming free pages and\r\nstoring the data in order."},
        {u"acVacuumInto", u"Write a compacted copy to another file, leaving this one\r\nas it is. The only way to compact a read-only database."},
        {u"acReindexAllTables", u"Rebuild every index from the table data. The repair for\r\nan index out of step with its table."},
        {u"acAnalyze", u"Record what the query planner needs to choose between\r\na table's indexes."},
        {u"acOptimize", u"Analyze, but only the tables that would gain by it.\r\nThe one to run habitually."},
        {u"acIncrementalVacuum", u"Release the free pages without rewriting the file.\r\nOnly on a database created with auto_vacuum = incremental."},
        {u"acRepair", u"Copy what can still be read into a new database, through\r\nSQL. For a file whose schema still parses."},
        {u"acRecover", u"Read the file page by page rather than through SQL,\r\nreaching rows no query can. Rebuilds the schema."},
        {u"acBackup", u"Copy the database to another file while it stays in use."},
        {u"acFormatSQL", u"Lay the statement out again: keywords, indentation\r\nand line breaks."},
        {u"acExecuteSQL", u"Run every statement in order, showing the results of\r\nthe last one that returns rows."},
        {u"acExecuteCurrentSQLLine", u"Run the line the cursor is on and nothing else."},
        {u"acExecuteCurrentSQLStatement", u"Run the statement the cursor is in, however many\r\nlines it covers."},
        {u"acExplainQueryPlan", u"Show which indexes SQLite would use and which tables it\r\nwould scan, without running the statement."},
        {u"acBuildSQL", u"Open the statement in the visual query builder."},
        {u"acBuildAndExecuteSQL", u"Build a statement visually and run it."},
        {u"acStopQuery", u"Interrupt the running statement. What it has written\r\nso far is rolled back."},
        {u"acNewSQLTab", u"Another editor, with its own results and its own file."},
        {u"acBeginTransaction", u"Open a transaction. Nothing reaches the file until\r\nit is committed."},
        {u"acCommit", u"Write everything done since the transaction began."},
        {u"acRollback", u"Undo everything done since the transaction began."},
    };
    for (const auto& [name, text] : descriptions)
        FActions->GetItemByName(QString::fromUtf16(name))->SetDescription(Res(QString::fromUtf16(text)));
}

// ---------------------------------------------------------------- menus

void TKorvaneMainViewModel::BuildMainMenu()
{
    TMenuBuilder b(FMainMenu);
    b.Group(u"miFile"_s, u"File"_s);
    b.Items(u"miFile"_s, {u"miFileNew", u"miFileNewMemory", u"miFileOpen"});
    b.Sub(u"miFileReopen"_s, u"miFile"_s, u"Open Recent Database"_s, u"pngFileOpen"_s);
    b.Items(u"miFile"_s, {u"miFileOpenDemo", u"miFileClose", u"miFileCloseAll", u"miFileRenameAlias"});
    b.Separator(u"miFile"_s);
    b.Item(u"miFileAttach"_s, u"miFile"_s);
    b.Item(u"miFileDetach"_s, u"miFile"_s, {}, u"Detach Database"_s);
    b.Separator(u"miFile"_s);
    b.Items(u"miFile"_s, {u"miFileSetEncryptionKey", u"miFileSetDefaultEncryptionKey"});
    b.Separator(u"miFile"_s);
    b.Item(u"miFileExit"_s, u"miFile"_s);

    b.Group(u"miView"_s, u"View"_s);
    b.Items(u"miView"_s, {u"miViewTreePanel", u"miViewDatabaseTab", u"miViewExtensionsTab", u"miViewSchemaTab",
                          u"miViewDataTab", u"miViewDDLTab", u"miViewDesignTab", u"miViewSQLBuilderTab",
                          u"miViewSQLTab"});
    b.Item(u"miViewSQLResults"_s, u"miView"_s, {}, u"SQL tab results"_s);
    b.Item(u"miViewScriptingTab"_s, u"miView"_s);

    b.Group(u"miDatabase"_s, u"Database"_s);
    b.Items(u"miDatabase"_s, {u"miDatabaseRefresh", u"miIntegrityCheck", u"miVacuum", u"miVacuumInto",
                              u"miReindexAllTables", u"miAnalyze", u"miOptimize", u"miIncrementalVacuum"});
    b.Group(u"miCheckpointWAL"_s, u"Checkpoint WAL"_s, u"miDatabase"_s);
    b.Items(u"miCheckpointWAL"_s,
            {u"miCheckpointPassive", u"miCheckpointFull", u"miCheckpointRestart", u"miCheckpointTruncate"});
    b.Items(u"miDatabase"_s, {u"miRepair", u"miRecover", u"miBackup"});

    b.Group(u"miImportExport"_s, u"Import/Export"_s);
    AddImportItems(b, u"miImportExport"_s);
    b.Items(u"miImportExport"_s, {u"miExportToHTML", u"miExportToXML", u"miExportToJSON", u"miExportToExcel",
                                  u"miExportToODS", u"miExportToTextFile", u"miExportToSQL"});

    b.Group(u"miObject"_s, u"Object"_s);
    b.Items(u"miObject"_s, {u"miNewTable", u"miNewView", u"miNewVirtualTable", u"miRenameTable", u"miReindexTable",
                            u"miConvertToStrict", u"miEmptyTable"});
    b.Item(u"miDeleteItem"_s, u"miObject"_s, u"acDeleteItem_Menu"_s);

    b.Group(u"miSQL"_s, u"SQL"_s);
    b.Items(u"miSQL"_s, {u"miExecuteSQL", u"miExecuteCurrentSQLLine", u"miExecuteCurrentSQLStatement",
                         u"miExplainQueryPlan"});
    b.Separator(u"miSQL"_s);
    b.Item(u"miFormatSQL"_s, u"miSQL"_s);
    b.Separator(u"miSQL"_s);
    b.Items(u"miSQL"_s, {u"miBuildSQL", u"miBuildAndExecuteSQL"});
    b.Separator(u"miSQL"_s);
    b.Item(u"miLoadIntoSQLBuilder"_s, u"miSQL"_s);
    b.Separator(u"miSQL"_s);
    b.Items(u"miSQL"_s, {u"miLoadLayout", u"miSaveLayout"});
    b.Separator(u"miSQL"_s);
    b.Items(u"miSQL"_s, {u"miNewSQLTab", u"miCloseSQLTab"});
    b.Separator(u"miSQL"_s);
    b.Item(u"miOpenSQLScript"_s, u"miSQL"_s);
    b.Sub(u"miOpenRecentSQLScript"_s, u"miSQL"_s, u"Open Recent SQL Script"_s, u"pngLoadSQLScript"_s);
    b.Items(u"miSQL"_s, {u"miSaveSQLScript", u"miSaveSQLScriptAs"});

    b.Group(u"miTransaction"_s, u"Transaction"_s);
    b.Items(u"miTransaction"_s, {u"miBeginTransaction", u"miSavepoint", u"miCommit", u"miReleaseSavepoint",
                                 u"miRollback", u"miRollbackToSavepoint"});

    b.Group(u"miScripting"_s, u"Scripting"_s);
    b.Items(u"miScripting"_s, {u"miNewScript", u"miExecuteScript", u"miOpenScript"});
    b.Sub(u"miOpenRecentScript"_s, u"miScripting"_s, u"Open Recent Script"_s, u"pngLoadScript"_s);
    b.Items(u"miScripting"_s, {u"miSaveScript", u"miSaveScriptAs"});

    b.Group(u"miTools"_s, u"Tools"_s);
    b.Item(u"miToolsOptions"_s, u"miTools"_s);
    b.Separator(u"miTools"_s);
    b.Items(u"miTools"_s, {u"miDatabaseCompare", u"miRunAnalyzer", u"miShowOpenStatements"});
    b.Separator(u"miTools"_s);
    b.Items(u"miTools"_s, {u"miIncreaseFontSize", u"miDecreaseFontSize"});

    b.Group(u"miHelp"_s, u"Help"_s);
    b.Items(u"miHelp"_s, {u"miHelpContents", u"miKorvaneHomepage", u"miSQLiteOnlineHelp", u"miSQLiteHomepage",
                          u"miSendFeedback", u"miCheckForNewVersion"});
    b.Separator(u"miHelp"_s);
    b.Item(u"miHelpAbout"_s, u"miHelp"_s);
}

void TKorvaneMainViewModel::BuildToolbarMenu()
{
    TMenuBuilder b(FToolbarMenu);
    b.Group(u"miFile"_s, u"File"_s);
    b.Items(u"miFile"_s, {u"miFileNew", u"miFileNewMemory", u"miFileOpen", u"miFileClose", u"miFileRenameAlias",
                          u"miFileAttach"});
    b.Item(u"miFileLoadExtension"_s, u"miFile"_s, u"acLoadExtension"_s);
    b.Item(u"miFileUnloadExtension"_s, u"miFile"_s, u"acUnloadExtension"_s);
    b.Item(u"miFileExit"_s, u"miFile"_s);
    b.Group(u"miDatabase"_s, u"Database"_s);
    b.Items(u"miDatabase"_s, {u"miDatabaseRefresh", u"miIntegrityCheck", u"miVacuum", u"miAnalyze", u"miOptimize",
                              u"miIncrementalVacuum", u"miVacuumInto", u"miReindexAllTables", u"miRepair",
                              u"miRecover", u"miBackup"});
    b.Group(u"miImportExport"_s, u"Import/Export"_s);
    AddImportItems(b, u"miImportExport"_s);
    b.Group(u"miTable"_s, u"Table"_s);
    b.Items(u"miTable"_s, {u"miNewTable", u"miReindexTable", u"miNewView"});
    b.Group(u"miSQL"_s, u"SQL"_s);
    b.Items(u"miSQL"_s, {u"miExecuteSQL", u"miExplainQueryPlan", u"miBuildSQL", u"miBuildAndExecuteSQL"});
    b.Group(u"miTransaction"_s, u"Transaction"_s);
    b.Items(u"miTransaction"_s, {u"miBeginTransaction", u"miCommit", u"miRollback"});
    b.Group(u"miScripting"_s, u"Scripting"_s);
    b.Items(u"miScripting"_s, {u"miNewScript", u"miExecuteScript", u"miOpenScript", u"miSaveScript",
                               u"miSaveScriptAs"});
    b.Group(u"miTools"_s, u"Tools"_s);
    b.Items(u"miTools"_s, {u"miToolsOptions", u"miDatabaseCompare", u"miRunAnalyzer", u"miIncreaseFontSize",
                           u"miDecreaseFontSize"});
    b.Group(u"miHelp"_s, u"Help"_s);
    b.Items(u"miHelp"_s, {u"miHelpContents", u"miCheckForNewVersion", u"miHelpAbout"});
}

void TKorvaneMainViewModel::BuildTreePopupMenu()
{
    TMenuBuilder b(FTreePopupMenu);
    b.Items({}, {u"miFileNew", u"miFileNewMemory", u"miFileOpen"});
    b.Sub(u"miFileReopen"_s, {}, u"Open Recent Database"_s, u"pngDatabaseReopen"_s);
    b.Items({}, {u"miFileOpenDemo", u"miFileClose", u"miFileCloseAll", u"miFileRenameAlias", u"miDatabaseRefresh"});
    b.Separator();
    b.Item(u"miFileAttach"_s);
    b.Item(u"miFileDetach"_s, {}, {}, u"Detach Database"_s);
    b.Separator();
    b.Sub(u"miExtensions"_s, {}, u"Extensions"_s, u"pngFileLoadExtension"_s);
    b.Item(u"miFileLoadExtension"_s, u"miExtensions"_s, u"acLoadExtension"_s);
    b.Item(u"miFileUnloadExtension"_s, u"miExtensions"_s, u"acUnloadExtension"_s, u"Unload Extension"_s);
    b.Separator();
    b.Items({}, {u"miFileSetEncryptionKey", u"miFileSetDefaultEncryptionKey"});
    b.Separator();
    b.Items({}, {u"miNewTable", u"miNewVirtualTable", u"miRenameTable", u"miReindexTable", u"miConvertToStrict",
                 u"miEmptyTable", u"miDeleteItem"});
    b.Separator();
    b.Item(u"miNewView"_s);
    b.Separator();
    b.Items({}, {u"miCopyItem", u"miPasteItem"});
    b.Separator();
    b.Sub(u"miImportExport"_s, {}, u"Import/Export"_s, u"pngTableImport"_s);
    AddImportItems(b, u"miImportExport"_s);
}

void TKorvaneMainViewModel::BuildMainDataPopupMenu()
{
    TMenuBuilder b(FMainDataPopupMenu);
    b.Items({}, {u"miRecordEditor", u"miTextEditor", u"miJsonEditor", u"miNumericEditor", u"miImageEditor",
                 u"miHexEditor"});
    b.Separator();
    b.Item(u"miValueInspector"_s);
    b.Separator();
    b.Items({}, {u"miSetCellsToValue", u"miSetCellsToNull"});
    b.Separator();
    b.Items({}, {u"miDeleteSelectedRows", u"miGenerateRandomData"});
    b.Sub(u"miGenerateStatementToClipboard"_s, {}, u"Generate statement to Clipboard"_s, u"pngGenerateStatement"_s);
    b.Keyword(u"miGenerateSelectStatementToClipboard"_s, u"miGenerateStatementToClipboard"_s, u"SELECT"_s);
    b.Keyword(u"miGenerateUpdateStatementToClipboard"_s, u"miGenerateStatementToClipboard"_s, u"UPDATE"_s);
    b.Keyword(u"miGenerateInsertStatementToClipboard"_s, u"miGenerateStatementToClipboard"_s, u"INSERT"_s);
    b.Keyword(u"miGenerateDeleteStatementToClipboard"_s, u"miGenerateStatementToClipboard"_s, u"DELETE"_s);
    b.Separator();
    b.Items({}, {u"miToggleCellSelect", u"miSelectColumns", u"miShowCustomFormatDialog"});
    b.Separator();
    b.Items({}, {u"miCopyRecords", u"miPasteRecords", u"miCloneRecord"});
    b.Separator();
    AddFindItems(b, false);
    b.Separator();
    AddPrinting(b);
    b.Separator();
    AddExportSubMenu(b);
}

void TKorvaneMainViewModel::BuildDataPopupMenu()
{
    TMenuBuilder b(FDataPopupMenu);
    b.Item(u"miCopyRecords"_s);
    b.Separator();
    AddFindItems(b, false);
    b.Separator();
    AddPrinting(b);
    b.Separator();
    AddExportSubMenu(b);
}

void TKorvaneMainViewModel::BuildSQLPopupMenu()
{
    TMenuBuilder b(FSQLPopupMenu);
    b.Item(u"miViewSQLResults"_s);
    b.Separator();
    b.Items({}, {u"miExecuteSQL", u"miExecuteCurrentSQLLine", u"miExecuteCurrentSQLStatement", u"miExplainQueryPlan"});
    b.Separator();
    b.Items({}, {u"miFormatSQL", u"miCommentText"});
    b.Separator();
    b.Item(u"miLoadIntoSQLBuilder"_s);
    b.Separator();
    b.Items({}, {u"miNewSQLTab", u"miCloseSQLTab"});
    b.Separator();
    b.Item(u"miOpenSQLScript"_s);
    b.Sub(u"miOpenRecentSQLScript"_s, {}, u"Open Recent SQL Script"_s, u"pngLoadSQLScript"_s);
    b.Items({}, {u"miSaveSQLScript", u"miSaveSQLScriptAs"});
    b.Separator();
    AddFindItems(b, true);
    b.Separator();
    b.Sub(u"miEdit"_s, {}, u"Edit"_s);
    b.Items(u"miEdit"_s, {u"miCutText", u"miCopyText", u"miPasteText", u"miSelectAllText", u"miDeleteText"});
    b.Separator();
    AddPrinting(b);
}

void TKorvaneMainViewModel::BuildSQLTabPopupMenu()
{
    TMenuBuilder b(FSQLTabPopupMenu);
    b.Item(u"miNewSQLTab"_s);
    b.Item(u"miCloseSQLTab"_s, {}, u"acCloseSQLTabFromTab"_s);
    b.Item(u"miCloseOtherSQLTabs"_s, {}, u"acCloseOtherSQLTabsFromTab"_s);
    b.Item(u"miOpenSQLScript"_s);
    b.Sub(u"miOpenRecentSQLScript"_s, {}, u"Open Recent SQL Script"_s, u"pngLoadSQLScript"_s);
}

void TKorvaneMainViewModel::BuildLogTabPopupMenu()
{
    TMenuBuilder b(FLogTabPopupMenu);
}

void TKorvaneMainViewModel::BuildScriptingPopupMenu()
{
    TMenuBuilder b(FScriptingPopupMenu);
    b.Item(u"miExecuteScript"_s);
    b.Separator();
    b.Item(u"miOpenScript"_s);
    b.Sub(u"miOpenRecentScript"_s, {}, u"Open Recent Script"_s, u"pngLoadScript"_s);
    b.Items({}, {u"miSaveScript", u"miSaveScriptAs"});
    b.Separator();
    AddFindItems(b, true);
    b.Separator();
    b.Items({}, {u"miCutText", u"miCopyText", u"miPasteText", u"miSelectAllText", u"miDeleteText"});
    b.Separator();
    AddPrinting(b);
}

void TKorvaneMainViewModel::BuildScriptingOutputPopupMenu()
{
    TMenuBuilder b(FScriptingOutputPopupMenu);
    b.Item(u"miClear"_s, {}, u"acClearText"_s);
    b.Separator();
    b.Items({}, {u"miCopyText", u"miSelectAllText"});
    b.Separator();
    AddFindItems(b, true);
    b.Separator();
    AddPrinting(b);
}

void TKorvaneMainViewModel::BuildTextPopupMenu()
{
    TMenuBuilder b(FTextPopupMenu);
    b.Items({}, {u"miCopyText", u"miSelectAllText"});
    b.Separator();
    AddFindItems(b, true);
    b.Separator();
    AddPrinting(b);
}

void TKorvaneMainViewModel::BuildExtensionPopupMenu()
{
    TMenuBuilder b(FExtensionPopupMenu);
    b.Items({}, {u"miLoadExtension", u"miUnloadExtension"});
    b.Separator();
    b.Item(u"miExtensionForDatabase"_s);
}

// ---------------------------------------------------------------- deferred update

void TKorvaneMainViewModel::RequestActionUpdate()
{
    if (FAsyncEnableActionsPending || !FAsync)
        return;
    FAsyncEnableActionsPending = true;
    FAsync->DoLater(TThreadMethod(this, &TKorvaneMainViewModel::UpdateActionStates), toIfNotQueued);
}

void TKorvaneMainViewModel::ViewModelsChanged(QObject*, const QString& PropertyName)
{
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
    if (!db) {
        SetDatabaseDescription(Res(u"No database"_s));
        SetFileDescription(QString());
        return;
    }
    QString text = Res(u"Database"_s) + u": "_s + FCurrentMetadata->AliasName();
    if (db->Connected() && db->GetDatabaseReadOnly(u"main"_s))
        text += Res(u" (read-only)"_s);
    SetDatabaseDescription(text);
    const QString file = db->FileName();
    SetFileDescription(Res(u"File"_s) + u": "_s
                       + (file.compare(u":memory:"_s, Qt::CaseInsensitive) == 0 ? Res(u"<none>"_s) : file));
}

void TKorvaneMainViewModel::UpdateItemDescription()
{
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
    if (dataSet && dataSet->Active() && ui && ui->GetShowResults() == srGrid) {
        const QString recNo = QString::number(dataSet->RecNo());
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
    NotifyPropertyChanged(u"SelectedViewModel"_s);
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
            sqlDataSet->OnRecordCountChanged = nullptr;
        }
        return;
    }
    // A dataset freed elsewhere is forgotten without a notice, and so is the
    // field that belonged to it.
    connect(DataSet, &QObject::destroyed, this, [this, DataSet] {
        if (FCurrentDataSet == DataSet)
            FCurrentDataSet = nullptr;
        if (FCurrentFieldDataSet == DataSet) {
            FCurrentField = nullptr;
            FCurrentFieldDataSet = nullptr;
        }
    });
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
    RequestActionUpdate();
    QueueOnce(&TKorvaneMainViewModel::UpdateRecordNumberStatus);
}

void TKorvaneMainViewModel::SetCurrentDataSet(TDataSet* Value)
{
    if (FCurrentDataSet == Value)
        return;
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
    FTreePopupMenuVisible = true;
    UpdateActionStates();
}

void TKorvaneMainViewModel::TreePopupMenuCloseUp(QObject*)
{
    FTreePopupMenuVisible = false;
}

// ---------------------------------------------------------------- settings-backed properties

void TKorvaneMainViewModel::SetDblClickOpensRecordEditor(bool Value)
{
    SetPropertyValue(FDblClickOpensRecordEditor, Value, u"DblClickOpensRecordEditor"_s);
}

void TKorvaneMainViewModel::SetSQLiteLibrary(const QString& Value)
{
    if (FSQLiteLibrary == Value || !LibraryFileExists(Value))
        return;
    FSQLiteLibrary = Value;
    NotifyPropertyChanged(u"SQLiteLibrary"_s);
    if (!FLifecycle)
        return;
    // The open databases go through the cache and come back under the new library.
    struct TAfter
    {
        TKorvaneMainViewModel* Self;
        ~TAfter()
        {
            Self->UpdateEncryptionSupport();
            Self->UpdateDriverDescription();
            Self->RequestActionUpdate();
        }
    } after{this};
    FLifecycle->ChangeLibrary(LibraryPath(Value));
}

void TKorvaneMainViewModel::SetSortDatabases(bool Value)
{
    if (FSortDatabases == Value)
        return;
    FSortDatabases = Value;
    if (Value && FMetadataList)
        FMetadataList->AlphaSort();
}

void TKorvaneMainViewModel::SetCellSelect(bool Value)
{
    if (!SetPropertyValue(FCellSelect, Value, u"CellSelect"_s))
        return;
    if (FActions && !FActionByIndex.empty())
        FActionByIndex[acToggleCellSelect]->SetCaption(
            Res(Value ? u"Switch to Row Select Mode"_s : u"Switch to Cell Select Mode"_s));
}

void TKorvaneMainViewModel::SetShowImages(bool Value)
{
    SetPropertyValue(FShowImages, Value, u"ShowImages"_s);
}

int TKorvaneMainViewModel::MaxBlobSize() const
{
    return DefaultMaxBlobSize();
}

void TKorvaneMainViewModel::SetMaxBlobSize(int Value)
{
    if (DefaultMaxBlobSize() == Value)
        return;
    SetDefaultMaxBlobSize(Value);
    NotifyPropertyChanged(u"MaxBlobSize"_s);
}

int TKorvaneMainViewModel::TabWidth() const
{
    return SQLFormatOptions.IndentSize.load();
}

void TKorvaneMainViewModel::SetTabWidth(int Value)
{
    if (SQLFormatOptions.IndentSize.load() == Value)
        return;
    SQLFormatOptions.IndentSize.store(Value);
    NotifyPropertyChanged(u"TabWidth"_s);
}

// The four options of generated SQL always write and refresh the designer,
// so that an open design follows even a repeated value.
void TKorvaneMainViewModel::SetCapitalization(TCapitalization Value)
{
    FCapitalization = Value;
    const std::uint8_t lower = Value == cpLowerCase ? 1 : 0;
    SQLFormatOptions.KeywordCase.store(lower);
    SQLFormatOptions.FunctionCase.store(lower);
    RefreshDesignChangeScript();
}

void TKorvaneMainViewModel::SetQuoteChars(TQuoteChars Value)
{
    FQuoteChars = Value;
    SetIdentifierQuotePair(Value == qcDoubleQuotes ? u"\"\""_s : u"[]"_s);
    RefreshDesignChangeScript();
}

bool TKorvaneMainViewModel::RestoreQuotingStyle() const
{
    return ::RestoreQuotingStyle();
}

void TKorvaneMainViewModel::SetRestoreQuotingStyle(bool Value)
{
    ::SetRestoreQuotingStyle(Value);
    RefreshDesignChangeScript();
}

TTableRestructureMode TKorvaneMainViewModel::TableRestructureMode() const
{
    return AlwaysRebuildTables() ? trmRebuild : trmAlterTable;
}

void TKorvaneMainViewModel::SetTableRestructureMode(TTableRestructureMode Value)
{
    SetAlwaysRebuildTables(Value == trmRebuild);
    RefreshDesignChangeScript();
}

TTimeType TKorvaneMainViewModel::TimeType() const
{
    return SQLiteStorageSettings()->TimeType.load();
}

void TKorvaneMainViewModel::SetTimeType(TTimeType Value)
{
    if (SQLiteStorageSettings()->TimeType.exchange(Value) != Value)
        NotifyPropertyChanged(u"TimeType"_s);
}

TNumTimeType TKorvaneMainViewModel::NumTimeType() const
{
    return SQLiteStorageSettings()->NumTimeType.load();
}

void TKorvaneMainViewModel::SetNumTimeType(TNumTimeType Value)
{
    if (SQLiteStorageSettings()->NumTimeType.exchange(Value) != Value)
        NotifyPropertyChanged(u"NumTimeType"_s);
}

TGuidType TKorvaneMainViewModel::GuidType() const
{
    return SQLiteStorageSettings()->GuidType.load();
}

void TKorvaneMainViewModel::SetGuidType(TGuidType Value)
{
    if (SQLiteStorageSettings()->GuidType.exchange(Value) != Value)
        NotifyPropertyChanged(u"GuidType"_s);
}

QString TKorvaneMainViewModel::BooleanTrueValues() const
{
    return SQLiteStorageSettings()->BooleanTrueValues.Get();
}

void TKorvaneMainViewModel::SetBooleanTrueValues(const QString& Value)
{
    if (BooleanTrueValues() == Value)
        return;
    SQLiteStorageSettings()->BooleanTrueValues = Value;
    NotifyPropertyChanged(u"BooleanTrueValues"_s);
}

QString TKorvaneMainViewModel::BooleanFalseValues() const
{
    return SQLiteStorageSettings()->BooleanFalseValues.Get();
}

void TKorvaneMainViewModel::SetBooleanFalseValues(const QString& Value)
{
    if (BooleanFalseValues() == Value)
        return;
    SQLiteStorageSettings()->BooleanFalseValues = Value;
    NotifyPropertyChanged(u"BooleanFalseValues"_s);
}

void TKorvaneMainViewModel::SetHorzAlignment(TZelHorzAlignment Value)
{
    SetPropertyValue(FHorzAlignment, Value, u"HorzAlignment"_s);
}

void TKorvaneMainViewModel::SetVertAlignment(TZelVertAlignment Value)
{
    SetPropertyValue(FVertAlignment, Value, u"VertAlignment"_s);
}

void TKorvaneMainViewModel::SetTypeMappings(TDLTypeMappingsExt* Value)
{
    if (!Value || !FTypeMappings || SameObjects(FTypeMappings, Value))
        return;
    {
        const TListUpdateScope update(*FTypeMappings);
        FTypeMappings->Assign(*Value);
        FTypeMappings->Sort();
    }
    if (FMetadataList) {
        QString alias, item;
        FMetadataList->GetCurrentItemName(alias, item);
        try {
            for (TDLSQLiteMetadata* metadata : *FMetadataList) {
                if (auto* db = qobject_cast<TDLSQLiteDatabaseExt*>(FMetadataList->DatabaseOf(metadata)))
                    db->SetTypeMappingsExt(FTypeMappings);
                metadata->Refresh();
            }
        } catch (...) {
            FMetadataList->SelectItem(alias, item);
            throw;
        }
        FMetadataList->SelectItem(alias, item);
    }
    if (OnTypeMappingsChanged)
        OnTypeMappingsChanged(this);
}

void TKorvaneMainViewModel::SetFileAssociations(TFileAssociationList* Value)
{
    if (!Value || !FFileAssociations || Value == FFileAssociations)
        return;
    FFileAssociations->CopyFrom(*Value);
    // The desktop's file-type folders may be unwritable; that is shown, and
    // must not keep the program from starting.
    try {
        FFileAssociations->Apply();
    } catch (...) {
        HandleApplicationException();
    }
}

bool TKorvaneMainViewModel::LibraryFileExists(const QString& FileName)
{
    if (FileName.isEmpty())
        return false;
    if (FileName.contains(u'/'))
        return QFileInfo::exists(FileName);
    return QFileInfo::exists(GetProgramFolder() + FileName);
}

void TKorvaneMainViewModel::RefreshDesignChangeScript()
{
    if (!FViewModels)
        return;
    if (TViewModel* design = FindViewModel(kDesignClass))
        QMetaObject::invokeMethod(design, "RefreshChangeScript");
}

// ---------------------------------------------------------------- enabling rules

TDLSQLiteDatabase* TKorvaneMainViewModel::CurrentDatabase() const
{
    return FCurrentMetadata ? FCurrentMetadata->Database() : nullptr;
}

void TKorvaneMainViewModel::EnsureValidMetadata()
{
    if (!FCurrentMetadata)
        return;
    TDLSQLiteDatabase* db = FCurrentMetadata->Database();
    // The connection is no liveness-tested object (its address may hold a
    // released one's identity), so only a model that lost it is dropped; the
    // model itself is watched by its guarded pointer.
    if (!db)
        SetCurrentMetadata(nullptr);
}

void TKorvaneMainViewModel::UpdateEncryptionSupport()
{
    const TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    const bool loaded = driver->DriverLoaded();
    SetSupportsEncryption(loaded && (driver->sqlite3drv_supports_encryption() || driver->sqlite3drv_supports_encryption_v2()));
    SetSupportsEncryptionV2(loaded && driver->sqlite3drv_supports_encryption_v2());
}

int TKorvaneMainViewModel::AttachedDatabaseCount(TDLSQLiteDatabase* Database)
{
    if (!Database)
        return 0;
    QStringList names;
    Database->GetDatabaseNames(names);
    int count = 0;
    for (const QString& name : std::as_const(names))
        if (name.compare(u"main"_s, Qt::CaseInsensitive) != 0 && name.compare(u"temp"_s, Qt::CaseInsensitive) != 0)
            ++count;
    return count;
}

QString TKorvaneMainViewModel::FirstTableName(const QString& SQL)
{
    const QString first = TSQLiteParser::GetParser(SQL)->GetFirstTableName();
    QString schema, name;
    SplitQualifiedName(first, schema, name);
    return name;
}

TKorvaneSQLViewModel* TKorvaneMainViewModel::SelectedSQLTab() const
{
    return qobject_cast<TKorvaneSQLViewModel*>(FSelectedViewModel.data());
}

void TKorvaneMainViewModel::ForSelectedSQLTab(void (TKorvaneSQLViewModel::*Method)())
{
    if (TKorvaneSQLViewModel* tab = SelectedSQLTab())
        (tab->*Method)();
}

void TKorvaneMainViewModel::UpdateSaveShortcuts()
{
    if (FActionByIndex.empty())
        return;
    FActionByIndex[acSaveSQLScript]->SetShortcut(SelectedSQLTab() ? kCtrlS : 0);
    const TClass scripting = ClassNamed(kScriptingClass);
    const bool scriptingTab = scripting && FSelectedViewModel && FSelectedViewModel->metaObject()->inherits(scripting);
    FActionByIndex[acSaveScript]->SetShortcut(scriptingTab ? kCtrlS : 0);
}

namespace {

// What the commands depend on, computed once per update.
struct TActionConditions
{
    bool D = false;
    bool FilterRow = false;
    bool GridKeys = false;
    bool GridFocused = false;
    bool TextTarget = false;
    bool TreeFocused = false;
    bool HasDatabases = false;
    bool HasDatabase = false;
    bool Connected = false;
    bool IsMemory = false;
    bool InTransaction = false;
    bool NotInTransaction = false;
    bool HasSavepoints = false;
    bool HasAttached = false;
    bool HasSQL = false;
    bool HasSQLLine = false;
    bool SQLTab = false;
    TSelectionCounts Counts;
    bool CurrentTableOrVirtual = false;
    bool CurrentSchemaObject = false;
    bool Active = false;
    bool HasRecords = false;
    bool CanModify = false;
    bool RecordsModifiable = false;
    bool RowsOrEditing = false;
    bool HasExtension = false;
    bool ImageField = false;
    bool JsonField = false;
    bool RecordNumberField = false;
    bool NumericField = false;
    bool ScriptReady = false;
    bool CopyObjects = false;
    bool PasteObjects = false;
    std::shared_ptr<IFindTarget> Find;
};

} // namespace

void TKorvaneMainViewModel::UpdateActionStates()
{
    EnsureValidMetadata();
    FAsyncEnableActionsPending = false;
    if (FActionByIndex.size() != kMainActionCount)
        return;
    ++FActionUpdateCount;
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    QObject* control = FActiveControl;
    QObject* grid = FCurrentGrid;

    TActionConditions c;
    c.D = FDesignModified;
    c.FilterRow = grid && hooks.FilterRowFocused && hooks.FilterRowFocused(grid);
    c.GridKeys = grid && hooks.GridOwnsClipboardKeys && hooks.GridOwnsClipboardKeys(grid, control);
    c.GridFocused = grid && control && hooks.ControlInGrid && hooks.ControlInGrid(grid, control);
    c.TextTarget = GetEditTarget(control) != nullptr;
    c.TreeFocused = control && hooks.IsTreeList && hooks.IsTreeList(control);
    c.HasDatabases = FMetadataList && FMetadataList->Count() > 0;
    TDLSQLiteDatabase* db = CurrentDatabase();
    c.HasDatabase = db != nullptr;
    if (db) {
        c.Connected = db->Connected();
        c.IsMemory = db->FileName().compare(u":memory:"_s, Qt::CaseInsensitive) == 0;
        c.InTransaction = db->InTransaction();
        c.NotInTransaction = !c.InTransaction;
        c.HasSavepoints = db->SavepointCount() > 0;
        c.HasAttached = c.Connected && AttachedDatabaseCount(db) > 0;
        c.HasSQL = !IsBlank(FSelectedSQL);
        c.HasSQLLine = !IsBlank(FCurrentSQLLine);
    }
    c.SQLTab = SelectedSQLTab() != nullptr;
    c.Counts = CountSelection(FSelection, FMetadataList);
    c.CurrentTableOrVirtual = IsTableOrVirtual(FCurrentObject);
    c.CurrentSchemaObject = IsSchemaObject(FCurrentObject);
    if (TDataSet* ds = FCurrentDataSet) {
        c.Active = ds->Active();
        c.HasRecords = c.Active && ds->RecordCount() > 0;
        c.CanModify = c.Active && ds->CanModify();
        c.RecordsModifiable = c.HasRecords && c.CanModify;
        c.RowsOrEditing = c.HasRecords || (c.Active && (ds->State() == dsEdit || ds->State() == dsInsert));
    }
    c.HasExtension = FCurrentExtension != nullptr;
    if (TField* field = FCurrentField) {
        const TFieldType type = field->DataType();
        c.ImageField = type == ftBlob || type == ftGraphic;
        c.JsonField = type == ftString || type == ftBytes || type == ftVarBytes || type == ftBlob || type == ftMemo
                      || type == ftGraphic || type == ftWideString || type == ftWideMemo;
        c.RecordNumberField = field->FieldName() == RecordNumberFieldName();
        c.NumericField = hooks.IsNumericEditorField && hooks.IsNumericEditorField(field);
    }
    c.ScriptReady = !IsBlank(FScript) && !IsBlank(FScriptLanguage) && !FScriptRunning;

    UpdateEncryptionSupport();
    SetCanSetEncryptionKey(FSupportsEncryption && c.HasDatabase);
    const TSelectionCounts& n = c.Counts;
    const int objects = n.Tables + n.VirtualTables + n.Views;
    // Copying and pasting objects belong to the tree, not to a focused text or grid.
    c.CopyObjects = FSelection && n.Total > 0 && objects == n.Total && !c.D && n.OneOwner && !c.TextTarget
                    && !c.GridFocused;
    c.PasteObjects = hooks.ClipboardHasObjects && hooks.ClipboardHasObjects() && !c.D && !c.TextTarget
                     && !c.GridFocused;
    c.Find = GetFindTarget(control);

    UpdateActionCaptions(c.Counts);

    const auto enable = [this](TMainAction action, bool value) { FActionByIndex[action]->SetEnabled(value); };
    const auto visible = [this](TMainAction action, bool value) { FActionByIndex[action]->SetVisible(value); };
    const bool notD = !c.D;
    for (TMainAction a : {acIntegrityCheck, acVacuum, acVacuumInto, acReindexAllTables, acDatabaseRefresh,
                          acFileRenameAlias, acFileAttach, acDatabaseCompare, acDataTransferWizard, acImportTextFile,
                          acImportJSONFile, acImportXMLFile, acImportHTMLFile, acImportODSFile, acNewTable, acNewView,
                          acNewVirtualTable, acSavepoint})
        enable(a, c.HasDatabase && notD);
    enable(acRepair, c.HasDatabase && notD && !c.IsMemory);
    enable(acBackup, c.HasDatabase && notD && !c.IsMemory);
    const TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    enable(acRecover, c.HasDatabase && notD && !c.IsMemory && driver->DriverLoaded()
                          && driver->sqlite3drv_supports_recover());
    enable(acRunAnalyzer, c.HasDatabase && !c.IsMemory);
    enable(acCopyItem, c.CopyObjects);
    enable(acPasteItem, c.PasteObjects);
    for (TMainAction a : {acFileOpen, acFileNew, acFileOpenDemo, acLoadExtension, acBrowseExtensions, acNewSQLTab,
                          acOpenSQLScript, acSaveSQLScript, acSaveSQLScriptAs, acBuildSQL, acBuildAndExecuteSQL,
                          acNewScript, acOpenScript, acCloseSQLTabFromTab})
        enable(a, notD);
    enable(acFileClose, c.HasDatabases && notD);
    enable(acFileCloseAll, c.HasDatabases && notD);
    enable(acFileDetach, c.HasAttached && notD);
    enable(acRenameTable, c.CurrentTableOrVirtual && notD);
    enable(acReindexTable, n.Tables > 0 && notD);
    enable(acConvertToStrict, n.PlainTables > 0 && notD);
    enable(acEmptyTable, n.Tables + n.VirtualTables > 0 && notD);
    enable(acDeleteItem, c.CurrentSchemaObject && objects > 0 && notD && (c.TreeFocused || FTreePopupMenuVisible));
    enable(acDeleteItem_Menu, c.CurrentSchemaObject && objects > 0 && notD);
    for (TMainAction a : {acCutText, acCopyText, acPasteText, acSelectAllText, acDeleteText})
        enable(a, c.TextTarget);
    // Cut also serves a focused grid: its selected rows are copied, then deleted.
    if (c.GridFocused && !c.TextTarget)
        enable(acCutText, c.RecordsModifiable && notD && !c.FilterRow && !FIsGridEditing);
    const bool gridSearch = c.HasRecords && notD && !c.FilterRow;
    const bool searchText = gridSearch && !FDataSearch->SearchOptions.gsSearchText.isEmpty();
    enable(acFind, (c.Find && c.Find->CanFind()) || gridSearch);
    enable(acFindNext, (c.Find && c.Find->CanFindNext()) || searchText);
    enable(acFindPrev, (c.Find && c.Find->CanFindPrev()) || searchText);
    enable(acReplace, c.Find && c.Find->CanReplace());
    for (TMainAction a : {acFormatSQL, acExecuteSQL, acExecuteCurrentSQLStatement, acExplainQueryPlan,
                          acLoadIntoSQLBuilder})
        enable(a, c.HasSQL && notD);
    enable(acExecuteCurrentSQLLine, c.HasSQLLine && notD);
    for (TMainAction a : {acGenerateSelectStatementToClipboard, acGenerateInsertStatementToClipboard,
                          acGenerateUpdateStatementToClipboard, acGenerateDeleteStatementToClipboard,
                          acGenerateRandomData})
        enable(a, c.CanModify && notD);
    enable(acExecuteScript, c.ScriptReady && notD);
    const TClass scripting = ClassNamed(kScriptingClass);
    const bool scriptingTab = scripting && FSelectedViewModel && FSelectedViewModel->metaObject()->inherits(scripting);
    enable(acSaveScript, notD && scriptingTab);
    enable(acSaveScriptAs, notD && scriptingTab);
    const bool editorBase = c.RowsOrEditing && notD && !c.FilterRow;
    enable(acRecordEditor, editorBase);
    const bool fieldEditor = editorBase && !c.RecordNumberField;
    enable(acTextEditor, fieldEditor);
    enable(acValueInspector, fieldEditor);
    enable(acHexEditor, fieldEditor);
    enable(acJsonEditor, fieldEditor && c.JsonField);
    enable(acImageEditor, fieldEditor && c.ImageField);
    enable(acNumericEditor, editorBase && c.NumericField);
    for (TMainAction a : {acSetCellsToValue, acSetCellsToNull, acDeleteSelectedRows, acCloneRecord})
        enable(a, c.RecordsModifiable && notD && !c.FilterRow);
    enable(acSelectColumns, c.Active && notD);
    enable(acShowCustomFormatDialog, c.Active && notD && !c.FilterRow);
    enable(acCopyRecords, c.HasRecords && notD && !c.FilterRow && !FIsGridEditing);
    enable(acPasteRecords, c.CanModify && notD && !c.FilterRow && !FIsGridEditing);
    for (TMainAction a : {acExportToHTML, acExportToXML, acExportToJSON, acExportToExcel, acExportToODS,
                          acExportToTextFile, acExportToSQL})
        enable(a, c.HasRecords && !c.FilterRow);
    enable(acFileSetEncryptionKey, FCanSetEncryptionKey && notD);
    enable(acUnloadExtension, c.HasExtension && notD);
    enable(acBeginTransaction, c.NotInTransaction && notD);
    enable(acCommit, c.InTransaction && notD);
    enable(acRollback, c.InTransaction && notD);
    enable(acReleaseSavepoint, c.HasSavepoints && notD);
    enable(acRollbackToSavepoint, c.HasSavepoints && notD);
    enable(acCloseSQLTab, c.SQLTab && notD);
    enable(acCloseOtherSQLTabsFromTab, PopupSQLTab() && HasOtherSQLTabs() && notD);
    bool extensionForDatabase = false;
    bool extensionRemembered = false;
    if (c.HasExtension && c.HasDatabase) {
        const QString file = db->FileName();
        extensionForDatabase = !FCurrentExtension->Auto() && !file.isEmpty()
                               && file.compare(u":memory:"_s, Qt::CaseInsensitive) != 0 && notD;
        if (TKorvaneSettings* settings = SettingsObject())
            extensionRemembered = settings->GetExtensionProfiles()->Contains(file, FCurrentExtension->FileName(),
                                                                              FCurrentExtension->EntryPoint());
    }
    enable(acExtensionForDatabase, extensionForDatabase);
    FActionByIndex[acExtensionForDatabase]->SetCaption(
        Res(extensionRemembered ? u"Do Not Load With This Database"_s : u"Load With This Database"_s));

    visible(acFileSetEncryptionKey, FSupportsEncryption && notD);
    visible(acFileSetDefaultEncryptionKey, FSupportsEncryption && notD);
    for (TMainAction a : {acRecordEditor, acTextEditor, acJsonEditor, acNumericEditor, acValueInspector,
                          acImageEditor, acHexEditor, acSetCellsToValue, acSetCellsToNull, acDeleteSelectedRows,
                          acGenerateRandomData, acPasteRecords, acCopyRecords, acCloneRecord})
        visible(a, !c.FilterRow);

    // The focused editor or filter row gets these keys when it needs them.
    // Qt runs neither of two enabled actions of a window that share a key,
    // so a shared key stays on one holder: the one of the focused control
    // (tree, text, grid: the columns of the table below), else the first
    // enabled holder in table order.
    const bool giveKeys = !c.FilterRow && !FIsGridEditing && !c.GridKeys;
    const int focused = c.GridFocused ? 2 : c.TextTarget ? 1 : c.TreeFocused ? 0 : -1;
    const std::pair<int, std::array<TMainAction, 3>> holders[] = {
        {kDelete, {acDeleteItem, acDeleteText, acDeleteSelectedRows}},
        {kCtrlC, {acCopyItem, acCopyText, acCopyRecords}},
        {kCtrlV, {acPasteItem, acPasteText, acPasteRecords}},
    };
    for (const auto& [key, actions] : holders) {
        bool taken = false;
        for (int i = 0; i < int(actions.size()); ++i) {
            TZelAction* action = FActionByIndex[actions[std::size_t(i)]];
            const bool holds = giveKeys && (focused >= 0 ? i == focused : !taken);
            taken = taken || (holds && action->Enabled());
            action->SetShortcut(holds ? key : 0);
        }
    }
    FActionByIndex[acCutText]->SetShortcut(giveKeys ? kCtrlX : 0);
}

void TKorvaneMainViewModel::UpdateActionCaptions()
{
    UpdateActionCaptions(CountSelection(FSelection, FMetadataList));
}

void TKorvaneMainViewModel::UpdateActionCaptions(const TSelectionCounts& n)
{
    if (!FActions || FActions->Count() == 0)
        throw EAssertionFailed(u"The action list is empty"_s, "Korvane.MainViewModel");
    const QObject* current = FCurrentObject;
    const bool currentTable = IsTableOrVirtual(current);
    const QString name = ObjectName(current);
    const auto withName = [&](const QString& text) { return currentTable ? Res(text) + u' ' + name : Res(text); };

    FActionByIndex[acRenameTable]->SetCaption(withName(u"Rename Table"_s));
    const auto tableCaption = [&](TMainAction action, const QString& one, const QString& several) {
        if (n.Tables == 0)
            FActionByIndex[action]->SetCaption(Res(one));
        else if (n.Tables >= 2)
            FActionByIndex[action]->SetCaption(Res(several));
        else
            FActionByIndex[action]->SetCaption(withName(one));
    };
    tableCaption(acReindexTable, u"Reindex Table"_s, u"Reindex Selected Tables"_s);
    tableCaption(acEmptyTable, u"Empty Table"_s, u"Empty Selected Tables"_s);
    FActionByIndex[acConvertToStrict]->SetCaption(
        Res(n.PlainTables < 2 ? u"Convert to STRICT..."_s : u"Convert Selected Tables to STRICT..."_s));

    const int objects = n.Tables + n.VirtualTables + n.Views;
    QString deleteCaption;
    if (objects == 0)
        deleteCaption = Res(u"Delete"_s);
    else if (objects >= 2)
        deleteCaption = Res(u"Delete Selected Objects"_s);
    else if (currentTable)
        deleteCaption = Res(u"Delete Table"_s) + u' ' + name;
    else if (qobject_cast<const TSQLiteViewInfo*>(current))
        deleteCaption = Res(u"Delete View"_s) + u' ' + name;
    else
        deleteCaption = Res(u"Delete"_s);
    FActionByIndex[acDeleteItem]->SetCaption(deleteCaption);
    FActionByIndex[acDeleteItem_Menu]->SetCaption(deleteCaption);

    TDLSQLiteDatabase* db = CurrentDatabase();
    const bool keyCaption = FActionByIndex[acFileSetEncryptionKey]->Enabled() && db && db->Connected();
    FActionByIndex[acFileSetEncryptionKey]->SetCaption(
        Res(keyCaption ? u"Set/Modify Encryption Key"_s : u"Enter Encryption Key"_s));
    const auto base = KorvaneBaseSettings();
    const bool defaultKey = base && !base->GetDefaultEncryptionKey().isEmpty();
    FActionByIndex[acFileSetDefaultEncryptionKey]->SetCaption(
        Res(defaultKey ? u"Modify Default Encryption Key"_s : u"Set Default Encryption Key"_s));
}

// ---------------------------------------------------------------- version check

void TKorvaneMainViewModel::CheckForUpdatesIfDue()
{
    const auto settings = KorvaneBaseSettings();
    const int days = settings ? settings->GetCheckUpdateDays() : 0;
    if (UpdateCheckDue(LastUpdateCheck(), QDateTime::currentDateTime(), days))
        StartVersionCheck(true);
}

void TKorvaneMainViewModel::StartVersionCheck(bool Automatic)
{
    TUpdateInfo info;
    info.CompanyName = u"Korvane Software"_s;
    info.ProductName = u"Korvane (x64)"_s;
    info.HomePage = u"https://korvane.example.org/"_s;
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

// ---------------------------------------------------------------- tabs

TViewModel* TKorvaneMainViewModel::FindViewModel(TClass Cls) const
{
    if (!Cls || !FViewModels)
        return nullptr;
    for (TViewModel* model : *FViewModels)
        if (model->metaObject()->inherits(Cls))
            return model;
    return nullptr;
}

TViewModel* TKorvaneMainViewModel::FindViewModel(const QString& ClassName) const
{
    return FindViewModel(ClassNamed(ClassName));
}

TViewModel* TKorvaneMainViewModel::GetViewModel(TClass Cls)
{
    for (TViewModel* model : *FViewModels)
        if (model->metaObject() == Cls)
            return model;
    const TClassInfo* info = GetClassInfo(Cls);
    if (!info || !info->Create)
        return nullptr;
    auto* model = static_cast<TViewModel*>(info->Create());
    FViewModels->Add(model);
    return model;
}

TViewModel* TKorvaneMainViewModel::CreateTabViewModel(TClass Cls)
{
    const TClassInfo* info = Cls ? GetClassInfo(Cls) : nullptr;
    if (!info || !info->Create)
        return nullptr;
    auto* model = static_cast<TViewModel*>(info->Create());
    FViewModels->Add(model);
    model->SetSelected(true);
    return model;
}

TViewModel* TKorvaneMainViewModel::ShowViewModel(TClass Cls)
{
    TViewModel* model = FindViewModel(Cls);
    if (!model)
        return CreateTabViewModel(Cls);
    model->SetSelected(true);
    return model;
}

TViewModel* TKorvaneMainViewModel::ShowViewModel(const QString& ClassName)
{
    const TClass cls = ClassNamed(ClassName);
    return cls ? ShowViewModel(cls) : nullptr;
}

TKorvaneSQLViewModel* TKorvaneMainViewModel::NewSQLTab()
{
    auto* tab = new TKorvaneSQLViewModel;
    FViewModels->Add(tab);
    tab->SetSelected(true);
    return tab;
}

TKorvaneSQLViewModel* TKorvaneMainViewModel::GetEmptySQLTab()
{
    TKorvaneSQLViewModel* empty = nullptr;
    for (TViewModel* model : *FViewModels)
        if (auto* tab = qobject_cast<TKorvaneSQLViewModel*>(model); tab && IsBlank(tab->SQL()))
            empty = tab;
    if (!empty)
        return NewSQLTab();
    empty->SetSelected(true);
    return empty;
}

TKorvaneSQLViewModel* TKorvaneMainViewModel::PopupSQLTab() const
{
    if (!FLastPopupTab || !FViewModels)
        return nullptr;
    TKorvaneSQLViewModel* found = nullptr;
    for (TViewModel* model : *FViewModels)
        if (auto* tab = qobject_cast<TKorvaneSQLViewModel*>(model); tab && tab->ViewContainer() == FLastPopupTab)
            found = tab;
    return found;
}

bool TKorvaneMainViewModel::HasOtherSQLTabs() const
{
    const TKorvaneSQLViewModel* popup = PopupSQLTab();
    if (!popup)
        return false;
    for (TViewModel* model : *FViewModels)
        if (qobject_cast<TKorvaneSQLViewModel*>(model) && model != popup)
            return true;
    return false;
}

void TKorvaneMainViewModel::CloseSelectedSQLTab()
{
    if (TKorvaneSQLViewModel* tab = SelectedSQLTab(); tab && tab->CanClose())
        FViewModels->Remove(tab);
}

void TKorvaneMainViewModel::ClosePopupSQLTab()
{
    if (TKorvaneSQLViewModel* tab = PopupSQLTab(); tab && tab->CanClose())
        FViewModels->Remove(tab);
}

void TKorvaneMainViewModel::CloseOtherSQLTabs()
{
    TKorvaneSQLViewModel* popup = PopupSQLTab();
    if (!popup)
        return;
    // From the end, so that removing a tab leaves the positions still to visit.
    for (qsizetype i = FViewModels->Count() - 1; i >= 0; --i) {
        auto* tab = qobject_cast<TKorvaneSQLViewModel*>(FViewModels->Items(i));
        if (tab && tab != popup && tab->CanClose())
            FViewModels->Remove(tab);
    }
    UpdateActionStates();
}

void TKorvaneMainViewModel::OpenSQLFile(const QString& FileName)
{
    const QString identity = QFileInfo(FileName).canonicalFilePath();
    TKorvaneSQLViewModel* showing = nullptr;
    for (TViewModel* model : *FViewModels) {
        auto* tab = qobject_cast<TKorvaneSQLViewModel*>(model);
        if (!tab || tab->FileName().isEmpty())
            continue;
        const QString tabIdentity = QFileInfo(tab->FileName()).canonicalFilePath();
        if (tabIdentity.isEmpty() ? tab->FileName() == FileName : tabIdentity == identity)
            showing = tab;
    }
    TKorvaneSQLViewModel* tab = showing ? showing : GetEmptySQLTab();
    tab->SetSelected(true);
    tab->Open(FileName);
}

void TKorvaneMainViewModel::OpenScript(const QString& FileName)
{
    if (TViewModel* scripting = FindViewModel(kScriptingClass)) {
        scripting->SetSelected(true);
        bool replace = true;   // typed text is never lost without a question
        QMetaObject::invokeMethod(scripting, "CanReplace", Q_RETURN_ARG(bool, replace));
        if (replace)
            QMetaObject::invokeMethod(scripting, "Open", Q_ARG(QString, FileName));
    }
}

void TKorvaneMainViewModel::InvokeTab(const QString& ClassName, const char* Method, bool Select)
{
    TViewModel* tab = FindViewModel(ClassName);
    if (!tab)
        return;
    if (Select)
        tab->SetSelected(true);
    QMetaObject::invokeMethod(tab, Method);
}

void TKorvaneMainViewModel::ReloadCleanDesign()
{
    TViewModel* design = FindViewModel(kDesignClass);
    if (!design || design->property("Modified").toBool())
        return;
    const QVariant source = design->property("SourceObject");
    design->setProperty("SourceObject", QVariant::fromValue<QObject*>(nullptr));
    design->setProperty("SourceObject", source);
}

// ---------------------------------------------------------------- published methods

void TKorvaneMainViewModel::MainViewAfterInitialization(QObject*)
{
    // The automatic extensions, the SQL files of the last run (each in an
    // empty SQL tab; files that are gone are skipped), then the remembered
    // databases.
    FLifecycle->LoadAutoExtensions();
    const auto startup = KorvaneStartupSettings();
    if (const TStringList* files = startup ? startup->GetSQLFiles() : nullptr) {
        const QStringList names = files->Lines();
        for (const QString& file : names)
            if (QFileInfo::exists(file))
                GetEmptySQLTab()->Open(file);
    }
    if (const auto settings = KorvaneBaseSettings(); settings && settings->GetRememberOpenDatabases())
        FLifecycle->RestoreOpenDatabases();
    // With "Auto-save files" on, the tabs are saved every five minutes too.
    if (FAsync)
        FAsync->DoEvery([self = QPointer(this)] {
            if (!self)
                return false;
            self->AutoSaveEditorFiles(true);
            return true;
        }, 5 * 60 * 1000);
}

void TKorvaneMainViewModel::MainViewAfterLoadSettings(QObject*)
{
    OpenCommandLine();
    SetQueryStatus(Res(u"Ready"_s));
    // A start without a database shows "No database" as after closing the last one.
    UpdateDescriptions();
}

void TKorvaneMainViewModel::OpenRecentDatabase(QObject*, const QString& FileName)
{
    FLifecycle->OpenRecentDatabase(FileName);
}

void TKorvaneMainViewModel::DropFile(QObject*, const QString& FileName)
{
    if (IsSQLFile(FileName)) {
        OpenSQLFile(FileName);
    } else if (IsPascalScriptFile(FileName) || IsLuaFile(FileName)) {
        OpenScript(FileName);
    } else if (IsCSVFile(FileName) || IsTSVFile(FileName)) {
        if (FCurrentMetadata)
            DatabaseDialogs().ImportTextFile(FCurrentMetadata, FileName);
    } else if (IsDatabaseFile(FileName)) {
        if (DatabaseDialogs().ShiftPressed() && FCurrentMetadata)
            FLifecycle->AttachDatabase(FileName);
        else
            FLifecycle->OpenDatabase(FileName);
    }
}

void TKorvaneMainViewModel::BeforeRepairDatabase(QObject*)
{
    FLifecycle->BeforeRepair();
}

void TKorvaneMainViewModel::AfterRepairDatabase(QObject*)
{
    FLifecycle->AfterRepair();
}

void TKorvaneMainViewModel::acFileNewExecute(QObject*)
{
    FLifecycle->NewDatabase();
}

void TKorvaneMainViewModel::acFileNewMemoryExecute(QObject*)
{
    FLifecycle->NewMemoryDatabase();
}

void TKorvaneMainViewModel::acFileOpenExecute(QObject*)
{
    FLifecycle->OpenWithDialog();
}

void TKorvaneMainViewModel::acFileOpenDemoExecute(QObject*)
{
    FLifecycle->OpenDemoDatabase();
}

void TKorvaneMainViewModel::acFileCloseExecute(QObject*)
{
    FLifecycle->CloseCurrentDatabase();
}

void TKorvaneMainViewModel::acFileCloseAllExecute(QObject*)
{
    FLifecycle->CloseAllDatabases();
}

void TKorvaneMainViewModel::acFileRenameAliasExecute(QObject*)
{
    FLifecycle->RenameAlias();
}

void TKorvaneMainViewModel::acFileAttachExecute(QObject*)
{
    FLifecycle->AttachWithDialog();
}

void TKorvaneMainViewModel::acFileDetachExecute(QObject*)
{
    FLifecycle->DetachDatabase();
}

void TKorvaneMainViewModel::acFileSetEncryptionKeyExecute(QObject*)
{
    FLifecycle->SetEncryptionKey();
}

void TKorvaneMainViewModel::acFileSetDefaultEncryptionKeyExecute(QObject*)
{
    FLifecycle->SetDefaultEncryptionKey();
}

void TKorvaneMainViewModel::acFileExitExecute(QObject*)
{
    DoClose();
}

void TKorvaneMainViewModel::acLoadExtensionExecute(QObject*)
{
    FLifecycle->LoadExtensionWithOptions(QString(), QString());
}

void TKorvaneMainViewModel::acUnloadExtensionExecute(QObject*)
{
    if (!FCurrentExtension)
        throw EAssertionFailed(u"No current extension"_s, "Korvane.MainViewModel");
    FLifecycle->UnloadExtension(*FCurrentExtension);
}

void TKorvaneMainViewModel::acExtensionForDatabaseExecute(QObject*)
{
    if (!FCurrentExtension || !FCurrentMetadata)
        return;
    FLifecycle->ToggleExtensionForDatabase(*FCurrentExtension);
    InvokeTab(kExtensionsClass, "RefreshProfiles");
}

void TKorvaneMainViewModel::acBrowseExtensionsExecute(QObject*)
{
    FLifecycle->BrowseExtensions();
}

void TKorvaneMainViewModel::ViewDestroy(QObject*)
{
}

void TKorvaneMainViewModel::QueryStarted(QObject*)
{
    AutoSaveEditorFiles(true);
}

void TKorvaneMainViewModel::ScriptingBeforeExecute(QObject*)
{
    AutoSaveEditorFiles(true);
}

// --- closing and the tab files ------------------------------------------------------------

namespace {

QString QueryFileName(int n)
{
    return GetUserDataFolder() + u"Settings/Query_"_s + QString::number(n) + u".sql"_s;
}

TDataSet* TabDataSet(TViewModel* Model)
{
    if (!qobject_cast<TKorvaneSQLViewModel*>(Model) && Model->metaObject()->className() != kDataClass)
        return nullptr;
    return qobject_cast<TDataSet*>(Model->property("DataSet").value<QObject*>());
}

} // namespace

QStringList TKorvaneMainViewModel::TabFileList() const
{
    QStringList files;
    int n = 0;
    for (TViewModel* model : *FViewModels)
        if (auto* tab = qobject_cast<TKorvaneSQLViewModel*>(model))
            files.append(tab->FileName().isEmpty() ? QueryFileName(++n) : tab->FileName());
    return files;
}

bool TKorvaneMainViewModel::HasUnsavedSQLTabs() const
{
    for (TViewModel* model : *FViewModels)
        if (auto* tab = qobject_cast<TKorvaneSQLViewModel*>(model); tab && !tab->Saved())
            return true;
    return false;
}

bool TKorvaneMainViewModel::TabListChanged() const
{
    const auto startup = KorvaneStartupSettings();
    const TStringList* remembered = startup ? startup->GetSQLFiles() : nullptr;
    return !remembered || TabFileList().join(u"\r\n"_s) != remembered->Lines().join(u"\r\n"_s);
}

QList<TDataSet*> TKorvaneMainViewModel::PendingEditDataSets() const
{
    QList<TDataSet*> dataSets;
    for (TViewModel* model : *FViewModels)
        if (TDataSet* ds = TabDataSet(model); ds && (ds->State() == dsEdit || ds->State() == dsInsert))
            dataSets.append(ds);
    return dataSets;
}

bool TKorvaneMainViewModel::SaveAllSQLTabs()
{
    bool ok = true;
    int n = 0;
    for (TViewModel* model : *FViewModels) {
        auto* tab = qobject_cast<TKorvaneSQLViewModel*>(model);
        if (!tab)
            continue;
        // A failed tab does not keep the others from being saved.
        if (!tab->FileName().isEmpty())
            ok = (tab->Saved() || tab->Save()) && ok;
        else
            ok = tab->SaveAs(QueryFileName(++n)) && ok;
    }
    return ok;
}

bool TKorvaneMainViewModel::ScriptModified() const
{
    const TViewModel* scripting = FindViewModel(kScriptingClass);
    return scripting && !scripting->property("Saved").toBool();
}

bool TKorvaneMainViewModel::SaveScript()
{
    TViewModel* scripting = FindViewModel(kScriptingClass);
    if (!scripting)
        return true;
    bool saved = false;
    if (!scripting->property("FileName").toString().isEmpty())
        QMetaObject::invokeMethod(scripting, "Save", Q_RETURN_ARG(bool, saved));
    else
        QMetaObject::invokeMethod(scripting, "SaveAs", Q_RETURN_ARG(bool, saved),
                                  Q_ARG(QString, GetUserDataFolder() + u"Settings/Script.script"_s));
    return saved;
}

bool TKorvaneMainViewModel::ScriptSettingsChanged() const
{
    const TViewModel* scripting = FindViewModel(kScriptingClass);
    const auto startup = KorvaneStartupSettings();
    return scripting && startup
        && (scripting->property("ScriptLanguage").toString() != startup->GetScriptLanguage()
            || scripting->property("FileName").toString() != startup->GetScriptFile());
}

void TKorvaneMainViewModel::StoreScriptSettings()
{
    const TViewModel* scripting = FindViewModel(kScriptingClass);
    if (const auto startup = KorvaneStartupSettings(); scripting && startup) {
        startup->SetScriptLanguage(scripting->property("ScriptLanguage").toString());
        startup->SetScriptFile(scripting->property("FileName").toString());
    }
}

void TKorvaneMainViewModel::StoreTabFileList()
{
    const auto startup = KorvaneStartupSettings();
    if (TStringList* remembered = startup ? startup->GetSQLFiles() : nullptr) {
        remembered->Clear();
        for (const QString& file : TabFileList())
            remembered->Add(file);
    }
}

void TKorvaneMainViewModel::AutoSaveEditorFiles(bool IgnoreErrors)
{
    const auto ui = UISettings();
    if (!ui || !ui->GetAutoSaveFiles() || !FViewModels)
        return;
    try {
        bool ran = false;
        if (HasUnsavedSQLTabs()) {
            SaveAllSQLTabs();
            ran = true;
        }
        if (TabListChanged()) {
            StoreTabFileList();
            ran = true;
        }
        if (ScriptModified()) {
            SaveScript();
            ran = true;
        }
        if (ScriptSettingsChanged()) {
            StoreScriptSettings();
            ran = true;
        }
        if (ran)
            SaveSettings();
    } catch (...) {
        if (!IgnoreErrors)
            throw;
    }
}

void TKorvaneMainViewModel::ViewCloseQuery(QObject*, bool& CanClose)
{
    // a running script processes window messages, as a modal dialog does
    if (const auto& modal = MainViewModelHooks().ModalDialogOpen; (modal && modal()) || FScriptRunning) {
        CanClose = false;
        return;
    }
    const std::shared_ptr<IOptionDialog> dialog = OptionDialog();
    if (const QList<TDataSet*> pending = PendingEditDataSets(); !pending.isEmpty()) {
        const int answer = dialog->GetOption(LoadResString(u"Pending changes"_s), LoadResString(u"Apply pending changes?"_s),
            {LoadResString(u"Apply"_s), LoadResString(u"Do not apply"_s), LoadResString(u"Cancel"_s)}, 0, 2);
        if (answer == 2) {
            CanClose = false;
            return;
        }
        if (answer == 0)
            for (TDataSet* ds : pending)
                ds->Post();
    }
    QList<TDLSQLiteDatabase*> inTransaction;
    for (TDLSQLiteMetadata* metadata : *FMetadataList)
        if (TDLSQLiteDatabase* db = FMetadataList->DatabaseOf(metadata); db && db->InTransaction())
            inTransaction.append(db);
    if (!inTransaction.isEmpty()) {
        const int answer = dialog->GetOption(LoadResString(u"Active transaction"_s),
            LoadResString(u"Commit or rollback active transactions?"_s),
            {LoadResString(u"Commit"_s), LoadResString(u"Rollback"_s), LoadResString(u"Cancel"_s)}, 0, 2);
        if (answer == 2) {
            CanClose = false;
            return;
        }
        for (TDLSQLiteDatabase* db : inTransaction) {
            if (answer == 0)
                db->Commit();
            else
                db->Rollback();
        }
    }
    const bool unsavedTabs = HasUnsavedSQLTabs();
    const bool unsavedScript = ScriptModified();
    const bool unsaved = unsavedTabs || unsavedScript;
    const bool listChanged = TabListChanged();
    if (unsaved || listChanged) {
        const auto ui = UISettings();
        int answer = 0;
        if (unsaved && !(ui && ui->GetAutoSaveFiles()))
            answer = dialog->GetOption(LoadResString(u"Unsaved files"_s), LoadResString(u"Save all modified files?"_s),
                {LoadResString(u"Save"_s), LoadResString(u"Discard"_s), LoadResString(u"Cancel"_s)}, 0, 2);
        if (answer == 0) {
            CanClose = !unsavedTabs || SaveAllSQLTabs();
            // the script after the SQL tabs, and only when they all saved
            if (CanClose && unsavedScript)
                CanClose = SaveScript();
        } else if (answer == 2) {
            CanClose = false;
        }
    }
    if (CanClose && listChanged)
        StoreTabFileList();
    if (CanClose && ScriptSettingsChanged())
        StoreScriptSettings();
}

void TKorvaneMainViewModel::ViewClose(QObject*)
{
    deleteLater();
}

void TKorvaneMainViewModel::GridDblClick(QObject* Sender)
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    if (!FDblClickOpensRecordEditor || (hooks.FilterRowFocused && hooks.FilterRowFocused(Sender)))
        return;
    if (const TNotifyEvent& handler = FActionByIndex[acRecordEditor]->OnExecute())
        handler(FActionByIndex[acRecordEditor]);
}

void TKorvaneMainViewModel::AfterExecuteSQL(QObject*, const QString& SQL)
{
    if (FMetadataList && !FMetadataList->ApplyingChanges()) {
        const ISQLiteParserRef parser = TSQLiteParser::GetParser(SQL);
        if (parser->IsRollbackSQL() || parser->IsAlterSQL())
            QueueOnce(&TKorvaneMainViewModel::ReloadCleanDesign);
    }
    RequestActionUpdate();
}

void TKorvaneMainViewModel::OpenRecentSQLScript(QObject*, const QString& FileName)
{
    OpenSQLFile(FileName);
}

void TKorvaneMainViewModel::OpenRecentScript(QObject*, const QString& FileName)
{
    OpenScript(FileName);
}

void TKorvaneMainViewModel::NewSQLTabWithSQL(QObject*, const QString& Text)
{
    NewSQLTab()->SetSQL(Text);
}

// ---------------------------------------------------------------- code-completion name lists

void TKorvaneMainViewModel::GetDatabases(QObject*, QStringList& List)
{
    if (TDLSQLiteDatabase* db = CurrentDatabase())
        db->GetDatabaseNames(List);
}

void TKorvaneMainViewModel::GetSavepoints(QObject*, QStringList& List)
{
    TDLSQLiteDatabase* db = CurrentDatabase();
    if (!db)
        return;
    List.clear();
    for (int i = 0; i < db->SavepointCount(); ++i)
        List.append(db->GetSavepoint(i));
}

void TKorvaneMainViewModel::GetCollations(QObject*, QStringList& List)
{
    if (TDLSQLiteDatabase* db = CurrentDatabase())
        db->GetCollationNames(QString(), List);
}

void TKorvaneMainViewModel::GetFunctions(QObject*, QStringList& List)
{
    if (TDLSQLiteDatabase* db = CurrentDatabase())
        db->GetFunctionNames(QString(), List);
}

void TKorvaneMainViewModel::GetPragmas(QObject*, QStringList& List)
{
    if (TDLSQLiteDatabase* db = CurrentDatabase())
        db->GetPragmaNames(QString(), List);
}

void TKorvaneMainViewModel::GetTableNames(QObject*, QStringList& List)
{
    if (TDLSQLiteDatabase* db = CurrentDatabase())
        db->GetTableNames(List, false);
}

void TKorvaneMainViewModel::GetViewNames(QObject*, QStringList& List)
{
    if (TDLSQLiteDatabase* db = CurrentDatabase())
        db->GetViewNames(List);
}

void TKorvaneMainViewModel::GetFieldNames(QObject*, const QString& Name, QStringList& List)
{
    // The completion qualifies and quotes the name itself.
    if (TDLSQLiteDatabase* db = CurrentDatabase())
        db->GetFieldNamesFromSQL(u"select * from "_s + Name, List);
}

void TKorvaneMainViewModel::GetIndexNames(QObject*, QStringList& List)
{
    if (TDLSQLiteDatabase* db = CurrentDatabase())
        db->GetIndexNames(List, false);
}

void TKorvaneMainViewModel::GetTriggerNames(QObject*, QStringList& List)
{
    if (TDLSQLiteDatabase* db = CurrentDatabase())
        db->GetTriggerNames(List);
}

// ---------------------------------------------------------------- view and tab commands

// A second request while one is pending is dropped.
void TKorvaneMainViewModel::QueueOnce(void (TKorvaneMainViewModel::*Method)())
{
    if (FAsync)
        FAsync->DoLater(TThreadMethod(this, Method), toIfNotQueued);
}

void TKorvaneMainViewModel::acViewTreePanelExecute(QObject*)
{
    if (OnViewTreePanel)
        OnViewTreePanel(this);
}

void TKorvaneMainViewModel::acRunAnalyzerExecute(QObject*)
{
    TDLSQLiteDatabase* db = CurrentDatabase();
    const auto& show = MainViewModelHooks().ShowAnalyzer;
    if (!db || !show || db->FileName().compare(u":memory:"_s, Qt::CaseInsensitive) == 0)
        return;
    show(LoadResString(u"Disk Space Utilization Report for"_s) + u' ' + FCurrentMetadata->AliasName(), db->FileName());
}

void TKorvaneMainViewModel::acDatabaseCompareExecute(QObject*)
{
    // Made by its registered name: a program built without the compare
    // window has no such class, and the command does nothing.
    const TClass cls = ClassNamed(u"TKorvaneCompareViewModel"_s);
    const auto& show = MainViewModelHooks().ShowCompare;
    if (!cls || !show)
        return;
    std::unique_ptr<QObject> object = CreateInstance(cls);
    if (auto* model = qobject_cast<TViewModel*>(object.get()))
        show(model);
}

void TKorvaneMainViewModel::acShowOpenStatementsExecute(QObject*)
{
    if (const auto& show = MainViewModelHooks().ShowOpenStatements)
        show(FMetadataList);
}

void TKorvaneMainViewModel::acHelpAboutExecute(QObject*)
{
    // The about box shows modally and frees its window; its view model goes
    // when the window closes.
    TViewModel* about = nullptr;
    QObject* view = nullptr;
    CreateViewModelAndView(&TKorvaneHelpAboutViewModel::staticMetaObject, about, view);
    static_cast<TKorvaneHelpAboutViewModel*>(about)->Execute();
}

void TKorvaneMainViewModel::BuildSettingsView()
{
    if (!FSettingsForm)
        return;
    TObjectEditorHelper* helper = nullptr;
    ObjectEditor()->MakeObjectView(&TKorvaneSettings::staticMetaObject, FSettingsForm, nullptr, helper);
    FSettingsEditorHelper = helper;
}

void TKorvaneMainViewModel::SettingsMetricsChanged()
{
    // A rebuild under the open dialog would free the user's edits; the
    // notifier keeps its sizes right meanwhile, and the view is built anew
    // once the dialog has closed.
    if (FSettingsShowing)
        FSettingsRebuildPending = true;
    else
        QueueOnce(&TKorvaneMainViewModel::BuildSettingsView);
}

void TKorvaneMainViewModel::acToolsOptionsExecute(QObject*)
{
    TKorvaneSettings* settings = SettingsObject();
    if (!FSettingsForm || !settings)
        return;
    if (TFileAssociationList* associations = settings->GetFileAssociations())
        associations->Refresh();
    if (!FSettingsEditorHelper)
        BuildSettingsView();
    // Bound to nothing first, so every showing edits a fresh copy.
    auto* helper = static_cast<TObjectEditorHelper*>(FSettingsEditorHelper.data());
    helper->SetSource(nullptr);
    helper->SetSource(settings);
    FSettingsShowing = true;
    try {
        ObjectEditor()->ShowFormContainer(FSettingsForm);
    } catch (...) {
        FSettingsShowing = false;
        throw;
    }
    FSettingsShowing = false;
    if (FSettingsRebuildPending) {
        FSettingsRebuildPending = false;
        QueueOnce(&TKorvaneMainViewModel::BuildSettingsView);
    }
}

// Each View command shows the first tab of its class (made when there is none).
#define KORVANE_VIEW_TAB_COMMAND(action, tabClass)                 \
    void TKorvaneMainViewModel::action##Execute(QObject*)          \
    {                                                              \
        ShowViewModel(tabClass);                                   \
    }
KORVANE_VIEW_TAB_COMMAND(acViewDatabaseTab, kDbPropertiesClass)
KORVANE_VIEW_TAB_COMMAND(acViewExtensionsTab, kExtensionsClass)
KORVANE_VIEW_TAB_COMMAND(acViewSchemaTab, &TKorvaneSchemaViewModel::staticMetaObject)
KORVANE_VIEW_TAB_COMMAND(acViewDataTab, kDataClass)
KORVANE_VIEW_TAB_COMMAND(acViewDDLTab, kDDLClass)
KORVANE_VIEW_TAB_COMMAND(acViewDesignTab, kDesignClass)
KORVANE_VIEW_TAB_COMMAND(acViewSQLBuilderTab, kQueryBuilderClass)
KORVANE_VIEW_TAB_COMMAND(acViewSQLTab, &TKorvaneSQLViewModel::staticMetaObject)
KORVANE_VIEW_TAB_COMMAND(acViewScriptingTab, kScriptingClass)
#undef KORVANE_VIEW_TAB_COMMAND

void TKorvaneMainViewModel::acCloseSQLTabExecute(QObject*)
{
    QueueOnce(&TKorvaneMainViewModel::CloseSelectedSQLTab);
}

void TKorvaneMainViewModel::acCloseSQLTabFromTabExecute(QObject*)
{
    QueueOnce(&TKorvaneMainViewModel::ClosePopupSQLTab);
}

void TKorvaneMainViewModel::acCloseOtherSQLTabsFromTabExecute(QObject*)
{
    QueueOnce(&TKorvaneMainViewModel::CloseOtherSQLTabs);
}

void TKorvaneMainViewModel::acCommentTextExecute(QObject*)
{
    if (const auto& change = MainViewModelHooks().ChangeSelectedLines; change && FActiveControl)
        change(FActiveControl, &ToggleLineComments);
}

void TKorvaneMainViewModel::acCheckForNewVersionExecute(QObject*)
{
    StartVersionCheck(false);
}

// ---------------------------------------------------------------- SQL tab and script commands

void TKorvaneMainViewModel::acNewSQLTabExecute(QObject*)
{
    NewSQLTab();
}

void TKorvaneMainViewModel::acSaveSQLScriptExecute(QObject*)
{
    if (TKorvaneSQLViewModel* tab = SelectedSQLTab())
        tab->Save();
}

void TKorvaneMainViewModel::acSaveSQLScriptAsExecute(QObject*)
{
    if (TKorvaneSQLViewModel* tab = SelectedSQLTab())
        tab->SaveAs(QString());
}

void TKorvaneMainViewModel::acOpenSQLScriptExecute(QObject*)
{
    QString fileName;
    if (SelectSQLScriptFile(fileName, false))
        OpenSQLFile(fileName);
}

void TKorvaneMainViewModel::acViewSQLResultsExecute(QObject*)
{
    ShowViewModel(&TKorvaneSQLViewModel::staticMetaObject);
    ForSelectedSQLTab(&TKorvaneSQLViewModel::ShowSQLResults);
}

void TKorvaneMainViewModel::acFormatSQLExecute(QObject*)
{
    ForSelectedSQLTab(&TKorvaneSQLViewModel::FormatSQL);
}

void TKorvaneMainViewModel::acExecuteSQLExecute(QObject*)
{
    ForSelectedSQLTab(&TKorvaneSQLViewModel::ExecuteSQL);
}

void TKorvaneMainViewModel::acExecuteCurrentSQLLineExecute(QObject*)
{
    ForSelectedSQLTab(&TKorvaneSQLViewModel::ExecuteSQLCurrentLine);
}

void TKorvaneMainViewModel::acExecuteCurrentSQLStatementExecute(QObject*)
{
    ForSelectedSQLTab(&TKorvaneSQLViewModel::ExecuteSQLCurrentStatement);
}

void TKorvaneMainViewModel::acExplainQueryPlanExecute(QObject*)
{
    ForSelectedSQLTab(&TKorvaneSQLViewModel::ExplainQueryPlan);
}

void TKorvaneMainViewModel::acStopQueryExecute(QObject*)
{
    // A running statement is stopped from the operation progress strip.
}

void TKorvaneMainViewModel::acNewScriptExecute(QObject*)
{
    bool replace = true;
    if (TViewModel* scripting = FindViewModel(kScriptingClass))
        QMetaObject::invokeMethod(scripting, "CanReplace", Q_RETURN_ARG(bool, replace));
    if (replace)
        InvokeTab(kScriptingClass, "New");
}

void TKorvaneMainViewModel::acOpenScriptExecute(QObject*)
{
    OpenScript(QString());
}

void TKorvaneMainViewModel::acSaveScriptExecute(QObject*)
{
    InvokeTab(kScriptingClass, "Save");
}

void TKorvaneMainViewModel::acSaveScriptAsExecute(QObject*)
{
    if (TViewModel* scripting = FindViewModel(kScriptingClass))
        QMetaObject::invokeMethod(scripting, "SaveAs", Q_ARG(QString, QString()));
}

void TKorvaneMainViewModel::acExecuteScriptExecute(QObject*)
{
    InvokeTab(kScriptingClass, "Execute");
}

// ---------------------------------------------------------------- text, grid and search commands

namespace {

template<class F>
void WithEditTarget(QObject* control, F&& f)
{
    if (const std::shared_ptr<IEditTarget> target = GetEditTarget(control))
        f(*target);
}

} // namespace

void TKorvaneMainViewModel::acCutTextExecute(QObject*)
{
    if (GetEditTarget(FActiveControl)) {
        WithEditTarget(FActiveControl, [](IEditTarget& t) { t.CutToClipboard(); });
    } else if (FocusedGrid()) {
        // What the rows held stays on the clipboard whether or not the
        // deletion is confirmed.
        acCopyRecordsExecute(nullptr);
        acDeleteSelectedRowsExecute(nullptr);
    }
}

void TKorvaneMainViewModel::acCopyTextExecute(QObject*)
{
    WithEditTarget(FActiveControl, [](IEditTarget& t) { t.CopyToClipboard(); });
}

void TKorvaneMainViewModel::acPasteTextExecute(QObject*)
{
    WithEditTarget(FActiveControl, [](IEditTarget& t) { t.PasteFromClipboard(); });
}

void TKorvaneMainViewModel::acSelectAllTextExecute(QObject*)
{
    WithEditTarget(FActiveControl, [](IEditTarget& t) { t.SelectAll(); });
}

void TKorvaneMainViewModel::acDeleteTextExecute(QObject*)
{
    WithEditTarget(FActiveControl, [](IEditTarget& t) { t.ClearSelection(); });
}

void TKorvaneMainViewModel::acClearTextExecute(QObject*)
{
    if (const auto& clear = MainViewModelHooks().ClearCodeEditor; clear && FActiveControl)
        clear(FActiveControl);
}

// ---------------------------------------------------------------- printing

QString DataSetTableName(TDataSet* DataSet)
{
    if (const auto* table = qobject_cast<TDLTable*>(DataSet))
        return UnquoteIdentifier(table->TableName());
    const auto* query = qobject_cast<TDLQuery*>(DataSet);
    if (!query)
        return {};
    const ISQLiteParserRef parser = TSQLiteParser::GetParser(query->SQLText());
    QStringList names;
    if (parser)
        parser->GetTableNames(names);
    names.removeDuplicates();
    if (names.size() != 1)
        return {};
    QString name = names.first();
    // the table without its schema: the part after the last dot outside quotes
    QChar quote;
    int dot = -1;
    for (int i = 0; i < name.size(); ++i) {
        const QChar ch = name[i];
        if (!quote.isNull())
            quote = ch == quote ? QChar() : quote;
        else if (ch == u'"' || ch == u'`' || ch == u'[')
            quote = ch == u'[' ? u']' : ch;
        else if (ch == u'.')
            dot = i;
    }
    return UnquoteIdentifier(name.mid(dot + 1));
}

QString PrintTitle(TDataSet* DataSet)
{
    QString title = DataSetTableName(DataSet);
    for (const QChar ch : {u'*', u'/', u'?', u'[', u'\\', u']'})
        title.remove(ch);
    return title;
}

QObject* TKorvaneMainViewModel::FocusedGrid() const
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    QObject* grid = FCurrentGrid;
    return grid && FActiveControl && hooks.ControlInGrid && hooks.ControlInGrid(grid, FActiveControl) ? grid : nullptr;
}

void TKorvaneMainViewModel::RunPrintCommand(const std::function<void()>& Command, bool NeedsPrinter)
{
    const auto& available = MainViewModelHooks().PrintersAvailable;
    const QString spooler = LoadResString(
        u"The list of printers could not be read -- the printing service (CUPS) is probably not running, or no "
        u"printer is set up.\r\n\r\nStart the service or add a printer, then try again."_s);
    if (NeedsPrinter && (!available || !available())) {
        MessageDlg(spooler, mtError, {mbOK});
        return;
    }
    try {
        Command();
    } catch (const Exception& e) {
        MessageDlg(spooler + u"\r\n\r\n"_s + FormatText(LoadResString(u"Details: %s"_s), {e.Message()}), mtError,
                   {mbOK});
    }
}

void TKorvaneMainViewModel::ProcessPrint(bool Preview)
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    if (QObject* grid = FocusedGrid()) {
        TDataSet* dataSet = hooks.GridDataSet ? hooks.GridDataSet(grid) : nullptr;
        if (!dataSet || !dataSet->Active() || !hooks.PrintGrid)
            return;
        const auto settings = KorvaneBaseSettings();
        hooks.PrintGrid(grid, dataSet, PrintTitle(dataSet), Preview,
                        ParseDataSetPrintSettings(settings ? settings->GetGridPageSetup() : QString()));
        return;
    }
    if (FActiveControl && hooks.PrintCodeEditor) {
        const auto settings = KorvaneBaseSettings();
        hooks.PrintCodeEditor(FActiveControl, LoadResString(u"Report Title"_s), Preview,
                              ParseEditorPrintSettings(settings ? settings->GetEditorPageSetup() : QString()));
    }
}

void TKorvaneMainViewModel::PageSetupFocused()
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    if (QObject* grid = FocusedGrid()) {
        const auto settings = KorvaneBaseSettings();
        if (!hooks.GridDataSet || !hooks.GridDataSet(grid) || !hooks.PageSetupGrid || !settings)
            return;
        TDataSetPrintSettings record = ParseDataSetPrintSettings(settings->GetGridPageSetup());
        hooks.PageSetupGrid(record);
        settings->SetGridPageSetup(FormatDataSetPrintSettings(record));
    }
}

void TKorvaneMainViewModel::acPrintExecute(QObject*)
{
    RunPrintCommand([this] { ProcessPrint(false); });
}

void TKorvaneMainViewModel::acPreviewExecute(QObject*)
{
    RunPrintCommand([this] { ProcessPrint(true); }, false);
}

void TKorvaneMainViewModel::acPrintSetupExecute(QObject*)
{
    RunPrintCommand([] {
        if (const auto& setup = MainViewModelHooks().PrinterSetup)
            setup();
    });
}

void TKorvaneMainViewModel::acPageSetupExecute(QObject*)
{
    RunPrintCommand([this] { PageSetupFocused(); }, false);
}

void TKorvaneMainViewModel::acDeleteSelectedRowsExecute(QObject*)
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    if (FCurrentGrid && hooks.GridHasActiveView && hooks.GridHasActiveView(FCurrentGrid)
        && hooks.PromptDeleteSelectedRows)
        hooks.PromptDeleteSelectedRows(FCurrentGrid);
}

void TKorvaneMainViewModel::acCopyRecordsExecute(QObject*)
{
    if (const auto& copy = MainViewModelHooks().CopySelection; copy && FCurrentGrid)
        copy(FCurrentGrid);
}

bool TKorvaneMainViewModel::DataSearchPossible() const
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    TDataSet* ds = FCurrentDataSet;
    return ds && ds->Active() && ds->RecordCount() > 0 && FCurrentGrid && hooks.GridDataSet
           && hooks.GridDataSet(FCurrentGrid) == ds;
}

namespace {

// The find order: a target that searches before data, then the data search,
// then (unless FallBack is off) any target.
template<class TargetCall, class DataCall>
void RunFind(const std::shared_ptr<IFindTarget>& target, bool dataSearch, DataCall&& search, bool FallBack,
             TargetCall&& call)
{
    if (target && target->SearchesBeforeData())
        call(*target);
    else if (dataSearch)
        search();
    else if (target && FallBack)
        call(*target);
}

} // namespace

TField* TKorvaneMainViewModel::CurrentGridField() const
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    return hooks.GridSelectedField && FCurrentGrid ? hooks.GridSelectedField(FCurrentGrid) : nullptr;
}

void TKorvaneMainViewModel::acFindExecute(QObject*)
{
    RunFind(GetFindTarget(FActiveControl), DataSearchPossible(),
            [this] { FDataSearch->ShowSearchDialog(FCurrentDataSet, FCurrentGrid, CurrentGridField()); }, true,
            [](IFindTarget& t) { t.ShowFind(); });
}

void TKorvaneMainViewModel::acFindNextExecute(QObject*)
{
    // the data search continues only with a remembered text
    RunFind(GetFindTarget(FActiveControl), DataSearchPossible() && !FDataSearch->SearchOptions.gsSearchText.isEmpty(),
            [this] { FDataSearch->SearchNext(FCurrentDataSet, FCurrentGrid, CurrentGridField()); }, true,
            [](IFindTarget& t) { t.FindNext(); });
}

void TKorvaneMainViewModel::acFindPrevExecute(QObject*)
{
    // no target but one that searches before data finds backwards
    RunFind(GetFindTarget(FActiveControl), DataSearchPossible() && !FDataSearch->SearchOptions.gsSearchText.isEmpty(),
            [this] { FDataSearch->SearchPrev(FCurrentDataSet, FCurrentGrid, CurrentGridField()); }, false,
            [](IFindTarget& t) { t.FindPrev(); });
}

void TKorvaneMainViewModel::acReplaceExecute(QObject*)
{
    if (const std::shared_ptr<IFindTarget> target = GetFindTarget(FActiveControl); target && target->CanReplace())
        target->ShowReplace();
}

namespace {

// Each of the three fonts whose size passes the test changes by step.
void ChangeFontSizes(int step, bool (*allowed)(int size))
{
    const auto ui = UISettings();
    if (!ui)
        return;
    const struct {
        TFont* (IUISettings::*get)() const;
        void (IUISettings::*set)(const TFont*);
    } fonts[] = {
        {&IUISettings::GetApplicationFont, &IUISettings::SetApplicationFont},
        {&IUISettings::GetMenuFont, &IUISettings::SetMenuFont},
        {&IUISettings::GetEditorFont, &IUISettings::SetEditorFont},
    };
    for (const auto& f : fonts) {
        TFont copy;
        copy.Assign(((*ui).*f.get)());
        if (!allowed(copy.Size()))
            continue;
        copy.SetSize(copy.Size() + step);
        ((*ui).*f.set)(&copy);
    }
}

} // namespace

void TKorvaneMainViewModel::acIncreaseFontSizeExecute(QObject*)
{
    ChangeFontSizes(1, [](int size) { return size < 30; });
}

void TKorvaneMainViewModel::acDecreaseFontSizeExecute(QObject*)
{
    ChangeFontSizes(-1, [](int size) { return size > 4; });
}

// ---------------------------------------------------------------- transactions and savepoints

void TKorvaneMainViewModel::acBeginTransactionExecute(QObject*)
{
    if (TDLSQLiteDatabase* db = CurrentDatabase(); db && db->Connected() && !db->InTransaction())
        db->BeginTransaction();
}

void TKorvaneMainViewModel::acCommitExecute(QObject*)
{
    if (TDLSQLiteDatabase* db = CurrentDatabase(); db && db->Connected() && db->InTransaction())
        db->Commit();
}

void TKorvaneMainViewModel::acRollbackExecute(QObject*)
{
    if (TDLSQLiteDatabase* db = CurrentDatabase(); db && db->Connected() && db->InTransaction())
        db->Rollback();
}

void TKorvaneMainViewModel::acSavepointExecute(QObject*)
{
    TDLSQLiteDatabase* db = CurrentDatabase();
    if (!db || db->GetStatus() != dsConnected)
        return;
    QString name;
    if (GenericTextInput(Res(u"Savepoint"_s), Res(u"Savepoint name"_s), QStringList(), name))
        db->Execute(u"SAVEPOINT "_s + QuoteIdentifier(name));
}

void TKorvaneMainViewModel::SavepointCommand(const QString& Keyword)
{
    TDLSQLiteDatabase* db = CurrentDatabase();
    if (!db || db->GetStatus() != dsConnected)
        return;
    QStringList names;
    for (int i = 0; i < db->SavepointCount(); ++i)
        names.append(db->GetSavepoint(i));
    QString name = names.size() == 1 ? names.first() : QString();
    // The connection tracks bare names: the chosen one is quoted whatever
    // it holds, so it names exactly the savepoint that was made.
    if (GenericTextInput(Res(u"Savepoint"_s), Res(u"Savepoint name"_s), names, name) && !name.isEmpty())
        db->Execute(Keyword + ForceQuoteIdentifier(name));
}

void TKorvaneMainViewModel::acReleaseSavepointExecute(QObject*)
{
    SavepointCommand(u"RELEASE "_s);
}

void TKorvaneMainViewModel::acRollbackToSavepointExecute(QObject*)
{
    SavepointCommand(u"ROLLBACK TO "_s);
}

ZEL_REGISTER_CLASS(TKorvaneMainViewModel)
ZEL_REGISTER_EVENTS(TKorvaneMainViewModel, ZEL_EVENT(TKorvaneMainViewModel, OnClose),
                    ZEL_EVENT(TKorvaneMainViewModel, OnExecute),
                    ZEL_EVENT(TKorvaneMainViewModel, OnTypeMappingsChanged),
                    ZEL_EVENT(TKorvaneMainViewModel, OnViewTreePanel),
                    ZEL_EVENT(TKorvaneMainViewModel, OnLoadIntoSQLBuilder))
