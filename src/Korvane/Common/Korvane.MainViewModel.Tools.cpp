// The main view model's view and tool commands: the tree panel, the
// analyzer, the compare window, open statements, the about box, the options
// dialog and its settings view, the View menu's tabs and the version check.
#include "Korvane.MainViewModel.h"

#include "Korvane.MainViewModel.Internal.h"
#include "Zel.ObjectEditor.Base.h"

#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.HelpAboutViewModel.h"
#include "Korvane.SQLViewModel.h"
#include "Korvane.SchemaViewModel.h"
#include "Korvane.Settings.h"
#include "Zel.ObjectEditor.Base.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.Async.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Rtti.h"
#include "Zel.UI.Bootstrap.h"

using namespace Qt::StringLiterals;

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
