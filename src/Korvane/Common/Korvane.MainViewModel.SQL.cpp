// The main view model's SQL commands: the SQL tab's and the script's
// commands, and transactions and savepoints on the current database.
#include "Korvane.MainViewModel.h"

#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.MainViewModel.Internal.h"
#include "Korvane.SQLViewModel.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.Logging.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.Dialogs.Intf.h"

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- SQL tab and script commands

void TKorvaneMainViewModel::acNewSQLTabExecute(QObject*)
{
    NewSQLTab();
}

// Does nothing when no SQL tab is selected, as SelectedSQLTab then gives null.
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
    // A cancelled file choice ends the command. Otherwise OpenSQLFile picks the tab: one already
    // showing the file, else a blank one, else a new one.
    if (SelectSQLScriptFile(fileName, false))
        OpenSQLFile(fileName);
}

void TKorvaneMainViewModel::acViewSQLResultsExecute(QObject*)
{
    // Selects the first SQL tab in the list, or makes one when there is none, so that the call
    // after it has a tab to act on.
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
    // Starts as true so that a failed call to CanReplace does not block the command. With no
    // scripting tab it stays true as well, and InvokeTab then finds nothing to act on.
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
    // InvokeTab passes no arguments, so SaveAs, which takes a file name, is invoked directly here.
    if (TViewModel* scripting = FindViewModel(kScriptingClass))
        QMetaObject::invokeMethod(scripting, "SaveAs", Q_ARG(QString, QString()));
}

void TKorvaneMainViewModel::acExecuteScriptExecute(QObject*)
{
    InvokeTab(kScriptingClass, "Execute");
}

// ---------------------------------------------------------------- transactions and savepoints

void TKorvaneMainViewModel::acBeginTransactionExecute(QObject*)
{
    // SQLite refuses a BEGIN inside an open transaction, so the command does nothing when one is
    // already running.
    if (TDLSQLiteDatabase* db = CurrentDatabase(); db && db->Connected() && !db->InTransaction())
        db->BeginTransaction();
}

void TKorvaneMainViewModel::acCommitExecute(QObject*)
{
    // The reverse of the test for begin: without an open transaction there is nothing to commit,
    // and SQLite would report an error.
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
    // No test for an open transaction here: SQLite accepts SAVEPOINT outside one and starts a
    // transaction with it.
    if (!db || db->GetStatus() != dsConnected)
        return;
    QString name;
    if (GenericTextInput(Res(u"Savepoint"_s), Res(u"Savepoint name"_s), QStringList(), name))
        db->Execute(u"SAVEPOINT "_s + QuoteIdentifier(name));
}

// Shared by release and rollback. Keyword must end in a space, because the quoted name is appended
// straight to it: "RELEASE " and the name sp1 give RELEASE followed by the quoted sp1.
void TKorvaneMainViewModel::SavepointCommand(const QString& Keyword)
{
    TDLSQLiteDatabase* db = CurrentDatabase();
    if (!db || db->GetStatus() != dsConnected)
        return;
    QStringList names;
    for (int i = 0; i < db->SavepointCount(); ++i)
        names.append(db->GetSavepoint(i));
    // A single savepoint is offered as the ready answer. With none or several the input starts
    // blank, and confirming it blank runs nothing.
    QString name = names.size() == 1 ? names.first() : QString();
    // The connection tracks bare names: the chosen one is quoted whatever
    // it holds, so it names exactly the savepoint that was made.
    if (GenericTextInput(Res(u"Savepoint"_s), Res(u"Savepoint name"_s), names, name) && !name.isEmpty())
        db->Execute(Keyword + ForceQuoteIdentifier(name));
}

void TKorvaneMainViewModel::acReleaseSavepointExecute(QObject*)
{
    // In SQLite this also ends the savepoints made after the named one.
    SavepointCommand(u"RELEASE "_s);
}

void TKorvaneMainViewModel::acRollbackToSavepointExecute(QObject*)
{
    // Undoes the work done since the savepoint but leaves the savepoint itself in place, so the
    // same name can be rolled back to again.
    SavepointCommand(u"ROLLBACK TO "_s);
}
