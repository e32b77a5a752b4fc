/*
 * Supplies the widget side of the database lifecycle by filling the function table that
 * DatabaseDialogs() returns. Some entries point straight at existing dialogs; others are small
 * lambdas that adapt a service or a Qt call. The unit registration runs the installation through
 * Init, and calling it again just assigns the same entries.
 */
#include "Korvane.DatabaseDialogs.Vcl.h"

#include "Korvane.ExtensionOptions.h"

#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.ExtensionCatalogView.h"
#include "Korvane.PickAlias.h"
#include "Korvane.SelectAttachedDatabase.h"
#include "Korvane.Tools.h"
#include "Zel.Dialogs.AliasPasswordInput.h"
#include "Zel.Dialogs.PasswordInput.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.UI.OpenDialog.Intf.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

using namespace Qt::StringLiterals;

namespace {

bool SelectFile(QString& fileName, const QString& title, const QString& filter, const QString& defaultExt,
                const QString& initialFolder, TOpenOptions options)
{
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(false);
    dialog->SetTitle(title);
    dialog->SetFilter(filter);
    dialog->SetDefaultExt(defaultExt);
    dialog->SetInitialDir(initialFolder);
    // The options are added to those the dialog already has, so passing none leaves its defaults
    // in force.
    dialog->SetOptions(dialog->GetOptions() | options);
    // On cancel the caller's file name stays as it was.
    if (!dialog->Execute())
        return false;
    fileName = dialog->GetFileName();
    return true;
}

void Init()
{
    InstallDatabaseDialogs();
}

const TUnitRegistration unitReg("Korvane.DatabaseDialogs.Vcl", uoRegistrations, &Init);

} // namespace

void InstallDatabaseDialogs()
{
    TDatabaseDialogs& d = DatabaseDialogs();
    d.PasswordInput = &PasswordInput;
    d.AliasPasswordInput = &AliasPasswordInput;
    d.PickAlias = &PickAliasWithEditor;
    d.SelectAttachedDatabase = &SelectAttachedDatabaseWithEditor;
    d.SelectDatabaseFile = [](QString& fileName, bool mustExist, const QString& initialFolder) {
        return SelectFile(fileName, QString(), GetDatabaseFileFilter(), DefaultDatabaseExtension(), initialFolder,
                          mustExist ? TOpenOptions(ofFileMustExist) : TOpenOptions());
    };
    d.EditExtensionOptions = [](TExtensionChoice& choice) {
        TExtensionOptions options;
        // A choice from the catalogue: its entry point stands over the proposed one.
        options.SetFileName(choice.FileName);
        // Runs after SetFileName because the file name brings a proposed entry point with it,
        // which would otherwise replace the chosen one.
        if (!choice.EntryPoint.isEmpty())
            options.SetEntryPoint(choice.EntryPoint);
        options.SetAuto(choice.Auto);
        options.SetLoadWithDatabase(choice.LoadWithDatabase);
        // The editor works on a local object, and the choice is written back only after it is
        // accepted, so a cancelled edit changes nothing.
        if (!ObjectEditor()->EditObject(&options, std::make_shared<TExtensionOptionsContext>()))
            return false;
        choice.FileName = options.FileName();
        choice.EntryPoint = options.EntryPoint();
        choice.Auto = options.Auto();
        choice.LoadWithDatabase = options.LoadWithDatabase();
        return true;
    };
    d.BrowseExtensionCatalog = &BrowseExtensionCatalogue;
    d.BusyCursor = [](bool on) {
        // Qt keeps override cursors on a stack, so each call with true needs one with false.
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    // Asks for the keys held at this moment, not those recorded with the last input event.
    d.ShiftPressed = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); };
}
