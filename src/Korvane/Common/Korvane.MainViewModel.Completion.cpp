// Code completion: the settings bound to the completion proposal and the
// templates, and the name lists the proposal asks the main view model for.
#include "Korvane.MainViewModel.h"

#include "Korvane.AutoComplete.h"
#include "Korvane.CompletionProposal.h"
#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.Settings.h"
#include "Zel.Binding.Properties.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.Logging.h"

using namespace Qt::StringLiterals;

namespace {

// Connects the shared completion proposal and template objects to the main view model: wiring
// gives the proposal one handler per kind of name and binds five settings to properties of the two
// objects, and unwiring takes both back. When the proposal raises an event, its handler asks the
// current database and fills the list passed in; without a current database the list stays as the
// caller gave it. A flag records that wiring took place, so unwiring without it does nothing.
struct TCompletionBinding
{
    QString Setting;
    QObject* Target;
    QString Property;
};

// Wiring and unwiring both loop over this table, so a row added here is bound and unbound alike.
// It is built anew at each call, with the target objects the accessors return at that moment.
std::vector<TCompletionBinding> CompletionBindings()
{
    return {{u"CodeCompletionEnabled"_s, CompletionProposal(), u"Enabled"_s},
            {u"CodeCompletionAutoInvoke"_s, CompletionProposal(), u"AutoInvoke"_s},
            {u"CodeCompletionDelay"_s, CompletionProposal(), u"TimerInterval"_s},
            {u"CodeTemplateEnabled"_s, AutoComplete(), u"Enabled"_s},
            {u"CodeTemplates"_s, AutoComplete(), u"Text"_s}};
}

} // namespace

// The handlers hold this model as their receiver, so UnwireCodeCompletion has to run before the
// model goes away.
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
    // Set even when there is no settings object: the handlers above are installed by now and have
    // to be cleared later.
    FCodeCompletionWired = true;
    if (TKorvaneSettings* settings = SettingsObject())
        for (const auto& [name, target, property] : CompletionBindings())
            PropertyBinding().Add(settings, name, target, property);
}

void TKorvaneMainViewModel::UnwireCodeCompletion()
{
    // A model that never wired must leave the shared proposal alone, since the handlers on it
    // would not be its own.
    if (!FCodeCompletionWired)
        return;
    // Cleared first, so a second call returns at the check above.
    FCodeCompletionWired = false;
    // The shared completion objects outlive this model: their bindings go with it.
    if (TKorvaneSettings* settings = SettingsObject())
        for (const auto& [name, target, property] : CompletionBindings())
            PropertyBinding().Remove(settings, name, target, property);
    TCompletionProposal* proposal = CompletionProposal();
    // An empty event takes the place of each handler; one left behind would call into a destroyed
    // model.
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
    // The loop appends, so names from an earlier request would stay without this. It comes after
    // the database check, which is why a missing database leaves the list untouched.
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

// The columns come from a statement, not from a table lookup. Name is inserted as it stands:
// "main"."my table" gives select * from "main"."my table".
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
