// The main view model's published methods for the main view's events, and
// the File menu's commands: databases new, opened, closed, attached and
// keyed, and the extensions loaded into them.
#include "Korvane.MainViewModel.h"

#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.FileTypeUtils.h"
#include "Korvane.MainViewModel.Internal.h"
#include "Korvane.SQLViewModel.h"
#include "Korvane.StartupSettings.Intf.h"
#include "Zel.Binding.Properties.h"
#include "Zel.System.Async.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Logging.h"

#include <QtCore/QFileInfo>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- published methods

void TKorvaneMainViewModel::MainViewAfterInitialization(QObject*)
{
    // The automatic extensions, the SQL files of the last run (each in an
    // empty SQL tab; files that are gone are skipped), then the remembered
    // databases.
    FLifecycle->LoadAutoExtensions();
    // The startup settings may be missing, and they may hold no list of SQL files; either way this
    // step is skipped.
    const auto startup = KorvaneStartupSettings();
    if (const TStringList* files = startup ? startup->GetSQLFiles() : nullptr) {
        // The loop runs over its own copy, so it does not depend on the list staying unchanged
        // while the files open.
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
            // The timer can outlast the model. The QPointer is null once the model is destroyed,
            // and the callback then returns before it touches a member.
            if (!self)
                return false;
            self->AutoSaveEditorFiles(true);
            return true;
        }, 5 * 60 * 1000);
}

void TKorvaneMainViewModel::MainViewAfterLoadSettings(QObject*)
{
    // Comes before the status text, so Ready replaces whatever status the opening leaves behind.
    OpenCommandLine();
    SetQueryStatus(Res(u"Ready"_s));
    // A start without a database shows "No database" as after closing the last one.
    UpdateDescriptions();
}

void TKorvaneMainViewModel::OpenRecentDatabase(QObject*, const QString& FileName)
{
    FLifecycle->OpenRecentDatabase(FileName);
}

// The first matching type decides, so the order of the tests matters for a name that more than one
// of them accepts. A file of no known type is ignored.
void TKorvaneMainViewModel::DropFile(QObject*, const QString& FileName)
{
    if (IsSQLFile(FileName)) {
        OpenSQLFile(FileName);
    } else if (IsPascalScriptFile(FileName) || IsLuaFile(FileName)) {
        OpenScript(FileName);
    } else if (IsCSVFile(FileName) || IsTSVFile(FileName)) {
        // The import needs a database to write to; without one the dropped file is ignored.
        if (FCurrentMetadata)
            DatabaseDialogs().ImportTextFile(FCurrentMetadata, FileName);
    } else if (IsDatabaseFile(FileName)) {
        // Shift attaches the file to the current database. With no current database there is
        // nothing to attach to, so the file is opened on its own even with Shift held.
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

// The database commands from here to the default encryption key only pass the call on to the
// lifecycle object, so a change in how databases are opened, closed or keyed belongs there.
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
    // Unloading without a current extension is treated as a programming error and raises, while
    // the command for a single database below returns quietly.
    if (!FCurrentExtension)
        throw EAssertionFailed(u"No current extension"_s, "Korvane.MainViewModel");
    FLifecycle->UnloadExtension(*FCurrentExtension);
}

void TKorvaneMainViewModel::acExtensionForDatabaseExecute(QObject*)
{
    // The toggle concerns one extension in one database, so both have to be current.
    if (!FCurrentExtension || !FCurrentMetadata)
        return;
    FLifecycle->ToggleExtensionForDatabase(*FCurrentExtension);
    // Runs after the toggle, so the tab reads the new state. The method is called by name, so
    // renaming it on the tab has to be matched here by hand.
    InvokeTab(kExtensionsClass, "RefreshProfiles");
}

void TKorvaneMainViewModel::acBrowseExtensionsExecute(QObject*)
{
    FLifecycle->BrowseExtensions();
}

void TKorvaneMainViewModel::ViewDestroy(QObject*)
{
}

// Uses the same save as the five-minute timer and the start of a script, so editor text does not
// wait for the next timer tick when a query runs.
void TKorvaneMainViewModel::QueryStarted(QObject*)
{
    AutoSaveEditorFiles(true);
}

void TKorvaneMainViewModel::ScriptingBeforeExecute(QObject*)
{
    AutoSaveEditorFiles(true);
}
