// The main view model's tabs: finding, making and showing a tab's view
// model, the SQL tabs and their files, and closing: the unsaved tabs, the
// tab file list and the main view's close query.
#include "Korvane.MainViewModel.h"

#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.Folders.h"
#include "Korvane.GridTools.h"
#include "Korvane.MainViewModel.Internal.h"
#include "Korvane.SQLViewModel.h"
#include "Korvane.Settings.h"
#include "Korvane.StartupSettings.Intf.h"
#include "Zel.Binding.Properties.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.Application.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.Settings.Intf.h"

#include <QtCore/QFileInfo>

#include <exception>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- tabs

TViewModel* TKorvaneMainViewModel::FindViewModel(TClass Cls) const
{
    // Both tests let callers pass on an unknown class, or ask before the tab list exists, and get
    // null back.
    if (!Cls || !FViewModels)
        return nullptr;
    // inherits also accepts descendants of Cls, and the first match in list order wins.
    // GetViewModel below matches the exact class only.
    for (TViewModel* model : *FViewModels)
        if (model->metaObject()->inherits(Cls))
            return model;
    return nullptr;
}

TViewModel* TKorvaneMainViewModel::FindViewModel(const QString& ClassName) const
{
    return FindViewModel(ClassNamed(ClassName));
}

// Finds or makes a view model without selecting it, which is how it differs from ShowViewModel.
// The tab list must exist.
TViewModel* TKorvaneMainViewModel::GetViewModel(TClass Cls)
{
    for (TViewModel* model : *FViewModels)
        if (model->metaObject() == Cls)
            return model;
    const TClassInfo* info = GetClassInfo(Cls);
    // A class without registered information or a Create function cannot be made, so callers have
    // to expect null.
    if (!info || !info->Create)
        return nullptr;
    auto* model = static_cast<TViewModel*>(info->Create());
    FViewModels->Add(model);
    return model;
}

// Makes a new tab on each call, even when one of the class exists. ShowViewModel is the way to
// reuse one.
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
    // A null class passes through here harmlessly: nothing is found, and CreateTabViewModel
    // returns null for it.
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
    // The loop does not stop at a match, so with several blank tabs the last one is taken. Blank
    // is judged by the text alone, so a tab that has a file name but no text counts too.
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
    // FLastPopupTab is a view container, not a view model, so the SQL tab is found by comparing
    // each tab's container with it.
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
    // A non-null result also proves that FViewModels exists, which the loop below relies on.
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
    // CanClose comes last in the condition, so it is asked only of a tab that would really be
    // removed.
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
        // The popup tab is ruled out before CanClose is called, so it is never asked. A tab that
        // refuses stays open and the loop goes on to the others.
        if (tab && tab != popup && tab->CanClose())
            FViewModels->Remove(tab);
    }
    UpdateActionStates();
}

void TKorvaneMainViewModel::OpenSQLFile(const QString& FileName)
{
    // The canonical path resolves links and relative parts, so one file reached by two spellings
    // is recognised as the same. Qt returns an empty string when the file does not exist.
    const QString identity = QFileInfo(FileName).canonicalFilePath();
    TKorvaneSQLViewModel* showing = nullptr;
    for (TViewModel* model : *FViewModels) {
        auto* tab = qobject_cast<TKorvaneSQLViewModel*>(model);
        if (!tab || tab->FileName().isEmpty())
            continue;
        const QString tabIdentity = QFileInfo(tab->FileName()).canonicalFilePath();
        // A tab whose own file is gone has no canonical path and is matched by its name as
        // written. If only the requested file is missing, identity is empty and cannot equal a
        // tab's non-empty path, so two missing files are not mistaken for each other.
        if (tabIdentity.isEmpty() ? tab->FileName() == FileName : tabIdentity == identity)
            showing = tab;
    }
    TKorvaneSQLViewModel* tab = showing ? showing : GetEmptySQLTab();
    // GetEmptySQLTab has already selected its tab; this line is for the one found by the loop.
    tab->SetSelected(true);
    // Called for a tab that already shows the file as well, not just for a fresh one.
    tab->Open(FileName);
}

void TKorvaneMainViewModel::OpenScript(const QString& FileName)
{
    // Unlike SQL files, a script does not get a new tab: without a scripting tab the call does
    // nothing.
    if (TViewModel* scripting = FindViewModel(kScriptingClass)) {
        scripting->SetSelected(true);
        bool replace = true;   // typed text is never lost without a question
        QMetaObject::invokeMethod(scripting, "CanReplace", Q_RETURN_ARG(bool, replace));
        if (replace)
            QMetaObject::invokeMethod(scripting, "Open", Q_ARG(QString, FileName));
    }
}

// Method is looked up by name at run time and called without arguments. The compiler does not
// check the text, so renaming the target method means changing the callers' strings too.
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
    // A design with changes is left as it is, so a reload cannot throw away the user's edits.
    if (!design || design->property("Modified").toBool())
        return;
    // Read before the property is cleared, as the next line would lose it. Setting null and then
    // the same object makes the property really change, where assigning the equal value alone
    // could pass for no change.
    const QVariant source = design->property("SourceObject");
    design->setProperty("SourceObject", QVariant::fromValue<QObject*>(nullptr));
    design->setProperty("SourceObject", source);
}

// --- closing and the tab files ------------------------------------------------------------

namespace {

QString QueryFileName(int n)
{
    // For n = 1 this gives Settings/Query_1.sql below the user data folder, which must end in a
    // separator.
    return GetUserDataFolder() + u"Settings/Query_"_s + QString::number(n) + u".sql"_s;
}

TDataSet* TabDataSet(TViewModel* Model)
{
    // SQL tabs are matched by type, descendants included, the data tab by its exact class name.
    // Other tabs give null even if they have a DataSet property.
    if (!qobject_cast<TKorvaneSQLViewModel*>(Model) && Model->metaObject()->className() != kDataClass)
        return nullptr;
    // A property that is missing, null or of another type ends as null, so callers need to test
    // only the result.
    return qobject_cast<TDataSet*>(Model->property("DataSet").value<QObject*>());
}

} // namespace

QStringList TKorvaneMainViewModel::TabFileList() const
{
    QStringList files;
    int n = 0;
    // The number goes up only for tabs without a file name: a titled tab between two untitled ones
    // gives Query_1, its own path, Query_2. SaveAllSQLTabs counts the same way, so the two must be
    // changed together.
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
    // The lists are compared as joined text, so a changed order counts as a change as well. With
    // no remembered list the answer is true.
    return !remembered || TabFileList().join(u"\r\n"_s) != remembered->Lines().join(u"\r\n"_s);
}

QList<TDataSet*> TKorvaneMainViewModel::PendingEditDataSets() const
{
    QList<TDataSet*> dataSets;
    // Only data sets in edit or insert state hold a row that has not been posted.
    for (TViewModel* model : *FViewModels)
        if (TDataSet* ds = TabDataSet(model); ds && (ds->State() == dsEdit || ds->State() == dsInsert))
            dataSets.append(ds);
    return dataSets;
}

bool TKorvaneMainViewModel::SaveAllSQLTabs()
{
    bool ok = true;
    int n = 0;
    std::exception_ptr firstError;
    for (TViewModel* model : *FViewModels) {
        auto* tab = qobject_cast<TKorvaneSQLViewModel*>(model);
        if (!tab)
            continue;
        // A failed tab (a write raises) does not keep the others from being
        // saved; the first failure is passed on once they all had their turn.
        const bool titled = !tab->FileName().isEmpty();
        // Counted before the attempt, so a tab that fails still uses up its number and the later
        // ones keep the names TabFileList gives them.
        const QString workingFile = titled ? QString() : QueryFileName(++n);
        try {
            // ok stands last on purpose: placed first, one false would short-circuit the rest and
            // leave later tabs unsaved. A titled tab that is already saved is not written again,
            // while an untitled one goes to its working file each time.
            ok = (titled ? tab->Saved() || tab->Save() : tab->SaveAs(workingFile)) && ok;
        } catch (...) {
            ok = false;
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    // A save that returns false only makes the result false; one that raises reaches the caller as
    // an exception, after the loop.
    if (firstError)
        std::rethrow_exception(firstError);
    return ok;
}

bool TKorvaneMainViewModel::ScriptModified() const
{
    const TViewModel* scripting = FindViewModel(kScriptingClass);
    // Without a scripting tab nothing counts as modified.
    return scripting && !scripting->property("Saved").toBool();
}

bool TKorvaneMainViewModel::SaveScript()
{
    TViewModel* scripting = FindViewModel(kScriptingClass);
    // No scripting tab means nothing to save, which must count as success or the window could not
    // close.
    if (!scripting)
        return true;
    // Stays false if the invoked method cannot be called, so a save that did not run is not
    // reported as done.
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
    // False when either side is missing, as there is then nothing to compare or nowhere to store
    // it.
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
    // The list belongs to the startup settings and is refilled in place. Without settings or a
    // list, nothing is stored.
    if (TStringList* remembered = startup ? startup->GetSQLFiles() : nullptr) {
        remembered->Clear();
        for (const QString& file : TabFileList())
            remembered->Add(file);
    }
}

void TKorvaneMainViewModel::AutoSaveEditorFiles(bool IgnoreErrors)
{
    const auto ui = UISettings();
    // FViewModels is tested here because the helpers called below walk the list without testing
    // it.
    if (!ui || !ui->GetAutoSaveFiles() || !FViewModels)
        return;
    try {
        bool ran = false;
        if (HasUnsavedSQLTabs()) {
            // The result is not looked at: a false does not stop the later steps. An exception
            // does, and it also skips SaveSettings.
            SaveAllSQLTabs();
            ran = true;
        }
        // Compared after the tabs were saved, so that it sees the file names they have by then.
        // The script settings below follow SaveScript for the same reason.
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
        // Written once at the end, and only if one of the four steps had something to do.
        if (ran)
            SaveSettings();
    } catch (...) {
        // With IgnoreErrors the exception is dropped here, but the remaining steps are still left
        // out for this run.
        if (!IgnoreErrors)
            throw;
    }
}

// Asks in turn about pending edits, open transactions and unsaved files. Cancel at one stage keeps
// the window open but does not undo the earlier ones: rows already posted and transactions already
// ended stay that way.
void TKorvaneMainViewModel::ViewCloseQuery(QObject*, bool& CanClose)
{
    // a running script processes window messages, as a modal dialog does
    if (const auto& modal = MainViewModelHooks().ModalDialogOpen; (modal && modal()) || FScriptRunning) {
        // Refused without a question, before any data is touched.
        CanClose = false;
        return;
    }
    const std::shared_ptr<IOptionDialog> dialog = OptionDialog();
    // Comes before the transactions, so that rows posted here are still covered by the commit or
    // rollback chosen next.
    if (const QList<TDataSet*> pending = PendingEditDataSets(); !pending.isEmpty()) {
        const int answer = dialog->GetOption(LoadResString(u"Pending changes"_s), LoadResString(u"Apply pending changes?"_s),
            {LoadResString(u"Apply"_s), LoadResString(u"Do not apply"_s), LoadResString(u"Cancel"_s)}, 0, 2);
        // Answers follow the order of the buttons: 0 applies, 1 goes on without posting, 2 cancels
        // the close.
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
    // One answer holds for every database collected above; they are not asked about one by one.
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
    // These states are read before anything is saved, because saving changes them and the code
    // below needs to know what was unsaved at the start.
    const bool unsavedTabs = HasUnsavedSQLTabs();
    const bool unsavedScript = ScriptModified();
    const bool unsaved = unsavedTabs || unsavedScript;
    const bool listChanged = TabListChanged();
    if (unsaved || listChanged) {
        const auto ui = UISettings();
        // 0 means save, and it stands whenever no question is needed: with automatic saving on, or
        // when only the tab list changed.
        int answer = 0;
        if (unsaved && !(ui && ui->GetAutoSaveFiles()))
            answer = dialog->GetOption(LoadResString(u"Unsaved files"_s), LoadResString(u"Save all modified files?"_s),
                {LoadResString(u"Save"_s), LoadResString(u"Discard"_s), LoadResString(u"Cancel"_s)}, 0, 2);
        if (answer == 0) {
            // A failed write keeps the window open over what it could not
            // save and says why (a close request that raises would still close).
            try {
                // If only the list changed, unsavedTabs is false, so CanClose becomes true and
                // neither save runs. An answer of 1, discard, skips both branches and leaves
                // CanClose as it came in.
                CanClose = !unsavedTabs || SaveAllSQLTabs();
                // the script after the SQL tabs, and only when they all saved
                if (CanClose && unsavedScript)
                    CanClose = SaveScript();
            } catch (...) {
                CanClose = false;
                HandleApplicationException();
            }
        } else if (answer == 2) {
            CanClose = false;
        }
    }
    // Stored only once the close is certain to go on, and after the saves, so it records the names
    // the tabs have now. It is stored after discard too.
    if (CanClose && listChanged)
        StoreTabFileList();
    if (CanClose && ScriptSettingsChanged())
        StoreScriptSettings();
}

void TKorvaneMainViewModel::ViewClose(QObject*)
{
    // Deletion waits until control is back in the event loop, so the close handling still under
    // way can finish with the object alive.
    deleteLater();
}

void TKorvaneMainViewModel::GridDblClick(QObject* Sender)
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    // A double-click in the filter row is not meant for a record. The hook may be unset, in which
    // case only the setting decides.
    if (!FDblClickOpensRecordEditor || (hooks.FilterRowFocused && hooks.FilterRowFocused(Sender)))
        return;
    // Runs the record editor command's own handler with the action as sender, and does nothing if
    // no handler is assigned.
    if (const TNotifyEvent& handler = FActionByIndex[acRecordEditor]->OnExecute())
        handler(FActionByIndex[acRecordEditor]);
}

void TKorvaneMainViewModel::AfterExecuteSQL(QObject*, const QString& SQL)
{
    // Statements run while the metadata list applies its own changes are passed over, so they do
    // not reload the design in the middle of that work.
    if (FMetadataList && !FMetadataList->ApplyingChanges()) {
        const ISQLiteParserRef parser = TSQLiteParser::GetParser(SQL);
        // A rollback or an ALTER can change the table an open design was read from.
        // ReloadCleanDesign decides when it runs whether the design may be replaced.
        if (parser->IsRollbackSQL() || parser->IsAlterSQL())
            QueueOnce(&TKorvaneMainViewModel::ReloadCleanDesign);
    }
    // Outside the condition: any statement can change which actions apply, for example by starting
    // or ending a transaction.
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
    // Takes a new tab even if a blank one is open, so no existing tab's text is replaced.
    NewSQLTab()->SetSQL(Text);
}
