/*
 * Builds the Database tab and ties it to the rest of the program by published names. At unit
 * initialisation InstallDbPropertiesDialogs stores callbacks that open the program's windows.
 * BindViewModelToView later creates the view, feeds it the model's data sets and sends its events
 * back to the model. Commands exist twice, as an action of the main view model and as one in the
 * main form's list; both end up with the same handler.
 */
#include "Korvane.DbPropertiesViewFactory.h"

#include "Korvane.Backup.h"
#include "Korvane.DatabaseCheck.h"
#include "Korvane.DatabaseTask.h"
#include "Korvane.DbPropertiesView.h"
#include "Korvane.DbPropertiesViewModel.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.MemoView.h"
#include "Korvane.MetadataList.h"
#include "Korvane.Recover.h"
#include "Korvane.Repair.h"
#include "Korvane.Tools.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Button.h"
#include "Zel.Edit.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Actions.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.OpenDialog.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QAction>
#include <QtWidgets/QApplication>

using namespace Qt::StringLiterals;

ZEL_REGISTER_VIEW_FACTORY(TKorvaneDbPropertiesViewFactory)

namespace {

const TUnitRegistration unitReg("Korvane.DbPropertiesViewFactory", uoRegistrations, &InstallDbPropertiesDialogs);

// A menu item that triggers the main form's action of that name and follows
// its enabling; nothing without the action.
void LinkItemToAction(QAction* Item, const QString& ActionName)
{
    QWidget* form = UxGuide()->GetMainForm();
    auto* list = form ? form->findChild<TPlatformActionList*>() : nullptr;
    QAction* action = list ? list->Find(ActionName) : nullptr;
    // A missing main form, a form without an action list and an unknown name all end here, and the
    // item keeps the text and state it had.
    if (!action)
        return;
    const auto follow = [Item, action] {
        Item->setEnabled(action->isEnabled());
        Item->setText(action->text());
        Item->setToolTip(action->toolTip());
    };
    // Item is the context object, so Qt drops the connection when either end is destroyed and
    // follow can't run on a dead pointer. The trigger connection names action for the same reason.
    QObject::connect(action, &QAction::changed, Item, follow);
    QObject::connect(Item, &QAction::triggered, action, [action] { action->trigger(); });
    // The signal reports later changes only, so the present state is copied once by hand.
    follow();
}

// One body for the repair and recover dialogs; F must offer the setters and the two callbacks used
// here. The form lives on the stack, so it has to be filled before ShowModal and is gone on
// return.
template <class F>
void ShowRebuildDialog(TDLSQLiteDatabase* Database, const QStringList& OpenFileNames,
                       const std::function<void()>& Before, const std::function<void()>& After)
{
    F form;
    form.setFont(UxGuide()->GetMainFont());
    form.SetDatabase(Database);
    form.SetOpenFileNames(OpenFileNames);
    form.BeforeRebuild = Before;
    form.AfterRebuild = After;
    form.ShowModal();
}

} // namespace

void InstallDbPropertiesDialogs()
{
    TDbPropertiesDialogs& d = DbPropertiesDialogs();
    d.ViewText = [](const QString& caption, const QString& text) { TfrmMemoView::ViewText(caption, text); };
    // fileName is written only after the user accepts; on cancel the caller gets false and keeps
    // the value it passed in.
    d.SelectSaveFile = [](const QString& title, const QString& initialFolder, QString& fileName) {
        const IOpenDialogRef dialog = GetService<IOpenDialog>();
        dialog->SetIsSaveDialog(true);
        dialog->SetDefaultExt(DefaultDatabaseExtension());
        dialog->SetFilter(GetDatabaseFileFilter());
        dialog->SetInitialDir(initialFolder);
        dialog->SetTitle(title);
        dialog->SetOptions(dialog->GetOptions() | ofOverwritePrompt | ofPathMustExist);
        if (!dialog->Execute())
            return false;
        fileName = dialog->GetFileName();
        return true;
    };
    d.RunTask = &TfrmDatabaseTask::Run;
    d.IntegrityCheck = [](TDLSQLiteDatabase* database) {
        TfrmDatabaseCheck form;
        form.setFont(UxGuide()->GetMainFont());
        form.SetDatabase(database);
        form.ShowModal();
    };
    d.Repair = &ShowRebuildDialog<TfrmRepair>;
    d.Recover = &ShowRebuildDialog<TfrmRecover>;
    // Returns the text of the file name box, read after the dialog has closed but while the form
    // still exists. ShowModal's own result plays no part in it.
    d.Backup = [](TDLSQLiteDatabase* database, const QStringList& openFileNames, const QString& initialFolder) {
        TfrmBackupDatabase form;
        form.setFont(UxGuide()->GetMainFont());
        if (form.odOpenDB) {
            form.odOpenDB->SetDefaultExt(DefaultDatabaseExtension());
            form.odOpenDB->SetFilter(GetDatabaseFileFilter());
            form.odOpenDB->SetInitialDir(initialFolder);
            form.odOpenDB->SetTitle(u"Enter the filename for the backup database"_s);
        }
        form.FDatabase = database;
        form.SetOpenFileNames(openFileNames);
        form.ShowModal();
        return form.edFileName->text();
    };
    // Qt keeps override cursors on a stack, so each call with true needs one with false: two
    // nested calls take two restores before the normal cursor is back.
    d.BusyCursor = [](bool on) {
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
}

TClass TKorvaneDbPropertiesViewFactory::ViewModelClass()
{
    return &TKorvaneDbPropertiesViewModel::staticMetaObject;
}

// ViewModel must be of the class that ViewModelClass names, as the static_cast doesn't check it. A
// main view model that lacks a member looked up here loses that link and the tab works without it.
void TKorvaneDbPropertiesViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel,
                                                          QObject* Container)
{
    auto* vm = static_cast<TKorvaneDbPropertiesViewModel*>(ViewModel);
    auto* view = new TKorvaneDbPropertiesView(qobject_cast<QWidget*>(Container));
    PlaceView(view, Container);
    BindTabBasics(vm, Container, view);

    ActionBinding().Add(view, u"OnEditDbProperties"_s, vm, u"EditDbProperties"_s);
    ActionBinding().Add(view, u"OnEditLibProperties"_s, vm, u"EditLibProperties"_s);
    // The property has the same name on both sides, so a new data set must be published under one
    // name by the model and the view.
    for (const char16_t* name : {u"DbDataSet", u"DbPropertiesDataSet", u"LibPropertiesDataSet", u"FunctionsDataSet",
                                 u"CollationsDataSet", u"ModulesDataSet"})
        PropertyBinding().Add(vm, QString::fromUtf16(name), view, QString::fromUtf16(name));
    ActionBinding().Add(view, u"OnRoutinePageActivated"_s, vm, u"RefreshRoutines"_s);

    auto* list = qobject_cast<TMetadataList*>(PublishedObject(MainViewModel, "MetadataList"));
    if (list) {
        vm->SetMetadataList(list);
        PropertyBinding().Add(list, u"CurrentMetadata"_s, vm, u"Metadata"_s);
        ActionBinding().Add(list, u"OnChange"_s, vm, u"MetadataChange"_s);
    }

    const struct { TZelButton* Button; const char16_t* Action; } buttons[] = {
        {view->IntegrityCheckButton(), u"acIntegrityCheck"}, {view->VacuumButton(), u"acVacuum"},
        {view->ReindexButton(), u"acReindexAllTables"},      {view->RepairButton(), u"acRepair"},
        {view->BackupButton(), u"acBackup"},                 {view->RefreshButton(), u"acDatabaseRefresh"},
        {view->ApplyButton(), u"acApplyDbProperties"},       {view->CancelButton(), u"acCancelDbProperties"},
    };
    for (const auto& b : buttons) {
        // Check and Reindex keep captions of their own when their actions change.
        const bool ownCaption = b.Button == view->IntegrityCheckButton() || b.Button == view->ReindexButton();
        LinkButtonToAction(b.Button, QString::fromUtf16(b.Action), !ownCaption);
        // The hint is copied once, at binding; LinkItemToAction, by contrast, follows later
        // changes of its action.
        if (QWidget* form = UxGuide()->GetMainForm())
            if (auto* actions = form->findChild<TPlatformActionList*>())
                if (QAction* action = actions->Find(QString::fromUtf16(b.Action)))
                    b.Button->setToolTip(action->toolTip());
    }
    LinkItemToAction(view->VacuumIntoItem(), u"acVacuumInto"_s);
    LinkItemToAction(view->RecoverItem(), u"acRecover"_s);
    view->UpdateButtonAppearance();
    view->NotifyActivePage();

    // These are the main view model's own actions, not the form's. With any other main view model
    // the list stays null, the lookup below returns null for every name, and both loops over the
    // tables do nothing.
    auto* main = qobject_cast<TKorvaneMainViewModel*>(MainViewModel);
    TZelActionList* actions = main ? main->Actions() : nullptr;
    const auto action = [actions](const char16_t* name) {
        return actions ? actions->GetItemByName(QString::fromUtf16(name)) : nullptr;
    };
    // One property may drive several actions: Modified switches Apply and Cancel together, and
    // CanCheckpoint the four checkpoint modes.
    const struct { const char16_t* Property; const char16_t* Action; } enabling[] = {
        {u"Modified", u"acApplyDbProperties"},      {u"Modified", u"acCancelDbProperties"},
        {u"CanIncrementalVacuum", u"acIncrementalVacuum"}, {u"CanCheckpoint", u"acCheckpointPassive"},
        {u"CanCheckpoint", u"acCheckpointFull"},    {u"CanCheckpoint", u"acCheckpointRestart"},
        {u"CanCheckpoint", u"acCheckpointTruncate"},
    };
    for (const auto& e : enabling)
        if (TZelAction* a = action(e.Action))
            PropertyBinding().Add(vm, QString::fromUtf16(e.Property), a, u"Enabled"_s);
    // Action and method names needn't match, hence the table: acReindexAllTables runs Reindex.
    // Methods are given as text, so renaming one in the view model means changing its row too.
    const struct { const char16_t* Action; const char16_t* Method; } commands[] = {
        {u"acIntegrityCheck", u"IntegrityCheck"},     {u"acVacuum", u"Vacuum"},
        {u"acVacuumInto", u"VacuumInto"},             {u"acReindexAllTables", u"Reindex"},
        {u"acAnalyze", u"Analyze"},                   {u"acOptimize", u"Optimize"},
        {u"acIncrementalVacuum", u"IncrementalVacuum"}, {u"acCheckpointPassive", u"CheckpointPassive"},
        {u"acCheckpointFull", u"CheckpointFull"},     {u"acCheckpointRestart", u"CheckpointRestart"},
        {u"acCheckpointTruncate", u"CheckpointTruncate"}, {u"acRepair", u"Repair"},
        {u"acRecover", u"Recover"},                   {u"acBackup", u"Backup"},
        {u"acDatabaseRefresh", u"Refresh"},           {u"acApplyDbProperties", u"Apply"},
        {u"acCancelDbProperties", u"Cancel"},
    };
    QWidget* form = UxGuide()->GetMainForm();
    auto* platform = form ? form->findChild<TPlatformActionList*>() : nullptr;
    for (const auto& c : commands) {
        TZelAction* a = action(c.Action);
        if (!a)
            continue;
        // This has to come before the copy below: the binding sets the action's OnExecute, and the
        // form's action then takes that handler. In the other order it would get whatever was
        // there before.
        ActionBinding().Add(a, u"OnExecute"_s, vm, QString::fromUtf16(c.Method));
        // The form's action took its handler when the bars were built.
        if (TPlatformAction* shown = platform ? platform->Find(QString::fromUtf16(c.Action)) : nullptr)
            shown->OnExecute = a->OnExecute();
    }
    // indexOfMethod gives -1 for an unknown signature, so a main view model without the repair
    // bracket is left alone. The test on the first method decides for both.
    if (MainViewModel && MainViewModel->metaObject()->indexOfMethod("BeforeRepairDatabase(QObject*)") >= 0) {
        ActionBinding().Add(vm, u"BeforeRepair"_s, MainViewModel, u"BeforeRepairDatabase"_s);
        ActionBinding().Add(vm, u"AfterRepair"_s, MainViewModel, u"AfterRepairDatabase"_s);
    }
    if (list)
        ActionBinding().Add(list, u"AfterExecute"_s, vm, u"AfterExecuteSQL"_s);
}
