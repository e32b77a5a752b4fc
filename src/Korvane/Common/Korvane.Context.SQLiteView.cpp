/*
 * Serves the object editor for views: CreateViewModel gives triggers a view model whose Columns
 * list is filled on demand by GetTriggerColumnNames, and Check collects messages for one trigger
 * or for the triggers of a view. Objects of other classes get no model and no messages. FProbes
 * outlives the calls, and Check opens a probe scope on it before it checks a trigger.
 */
#include "Korvane.Context.SQLiteView.h"

#include "Korvane.ViewModels.h"
#include "Zel.SQLite3.DesignValidation.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

TSQLiteViewEditorContext::TSQLiteViewEditorContext(QObject* parent) : TSQLiteCheckingEditorContext(parent) {}

std::unique_ptr<TObjectViewModel> TSQLiteViewEditorContext::CreateViewModel(TClass SourceClass)
{
    if (SourceClass != &TSQLiteTriggerInfo::staticMetaObject)
        return nullptr;
    auto model = std::make_unique<TSQLiteTriggerInfoViewModel>();
    if (TProperty* columns = model->GetPropertyByName(u"Columns"_s))
        columns->OnGetItems = TGetItemsEvent::Of<&TSQLiteViewEditorContext::GetTriggerColumnNames>(this);
    return model;
}

void TSQLiteViewEditorContext::GetTriggerColumnNames(QObject*, QObject* Source, QStringList& Items)
{
    Items.clear();
    auto* trigger = qobject_cast<TCloneableItem*>(Source);
    GetUpdateOfColumns(Source, trigger ? trigger->Owner() : nullptr, Items);
}

void TSQLiteViewEditorContext::Check(QObject* Source, QStringList& Errors, QStringList& Warnings)
{
    // The scope has to last until Check returns, so it is a named local; an unnamed temporary
    // would end on this line.
    const TDesignProbeScope probes(FProbes, DatabaseOfItem(Source));
    if (auto* trigger = qobject_cast<TSQLiteTriggerInfo*>(Source)) {
        CheckTrigger(DatabaseOfItem(trigger), trigger->Owner(), trigger, Errors, Warnings);
        return;
    }
    auto* view = qobject_cast<TSQLiteViewInfo*>(Source);
    if (!view)
        return;
    TDLSQLiteDatabase* db = DatabaseOfItem(view);
    // Each trigger gets fresh lists, so that its lines can be prefixed with its name before they
    // join the caller's.
    for (TSQLiteTriggerInfo* trigger : *view->Triggers()) {
        QStringList errors, warnings;
        CheckTrigger(db, view, trigger, errors, warnings);
        for (const QString& line : std::as_const(errors))
            Errors.append(LoadResString(u"Trigger %s: %s"_s, {trigger->TriggerName(), line}));
        for (const QString& line : std::as_const(warnings))
            Warnings.append(LoadResString(u"Trigger %s: %s"_s, {trigger->TriggerName(), line}));
    }
}
