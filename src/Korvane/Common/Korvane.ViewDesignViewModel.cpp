/*
 * Connects the Design tab's view designer to a TSQLiteViewEditor: source and target changes are
 * passed to the editor, and applying runs the target's change script. The base class is handed the
 * editor at construction, which is why ViewEditor can cast it back without a check. The casts to
 * TSQLiteViewInfo rely on SourceClass naming that class.
 */
#include "Korvane.ViewDesignViewModel.h"

#include "Korvane.LastChangeScript.h"
#include "Zel.SQLite3.Editor.View.h"
#include "Zel.System.Classes.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Application.h"

using namespace Qt::StringLiterals;

namespace {
const char* const kUnit = "Korvane.ViewDesignViewModel";
}

TKorvaneViewDesignViewModel::TKorvaneViewDesignViewModel(QObject* parent)
    : TKorvaneBaseDesignViewModel(std::make_unique<TSQLiteViewEditor>(), parent)
{
}

TClass TKorvaneViewDesignViewModel::SourceClass() const
{
    return &TSQLiteViewInfo::staticMetaObject;
}

TSQLiteViewEditor* TKorvaneViewDesignViewModel::ViewEditor() const
{
    return static_cast<TSQLiteViewEditor*>(Editor());
}

QString TKorvaneViewDesignViewModel::ObjectNameOf(const QObject* Item) const
{
    return static_cast<const TSQLiteViewInfo*>(Item)->ViewName();
}

void TKorvaneViewDesignViewModel::EditorSourceChanged()
{
    ViewEditor()->SetSourceViewInfo(static_cast<TSQLiteViewInfo*>(Source()));
}

void TKorvaneViewDesignViewModel::EditorTargetChanged()
{
    ViewEditor()->SetDestViewInfo(static_cast<TSQLiteViewInfo*>(Target()));
}

void TKorvaneViewDesignViewModel::EditorApply(QObject*, QObject*, QObject* Target)
{
    TDLSQLiteMetadata* metadata = ApplyTargetMetadata(Target, kUnit);
    // Without metadata for the target nothing is run or recorded.
    if (!metadata)
        return;
    auto* target = static_cast<TSQLiteViewInfo*>(Target);
    const QString script = target->ChangeScript();
    TDLSQLiteDatabase* db = metadata->Database();
    InSchemaUpdate(metadata, [&] {
        try {
            db->Execute(script);
            // An empty message stands for success in the result comment.
            RecordLastChangeScript(metadata, target->ViewName(), script + ChangeScriptResultComment(QString()));
        } catch (...) {
            // The failed script is recorded with its error text before the rollback, while the
            // exception is still the current one. The bare throw then passes the same exception on
            // out of the schema update.
            RecordLastChangeScript(metadata, DesignedObjectName(),
                                   script + ChangeScriptResultComment(ExceptionMessage(std::current_exception())));
            RollBackSavepointQuietly(db, kApplyDesignSavepoint);
            throw;
        }
    });
}

ZEL_REGISTER_CLASS(TKorvaneViewDesignViewModel)
