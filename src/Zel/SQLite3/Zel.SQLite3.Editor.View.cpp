/*
 * Turns the difference between a stored view and its edited copy into a script that, inside one
 * savepoint, drops the old view, creates the new one and then creates its triggers. HasChange
 * decides whether there is anything to write, GetSQL writes it, and UpdateScript stores the joined
 * text on the destination and sets the modified state. A null source means a new view, so nothing
 * is dropped; a null destination gives no script.
 */
#include "Zel.SQLite3.Editor.View.h"

#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Application.h"
#include "Zel.System.Rtti.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_CLASS(TSQLiteViewEditor)

TSQLiteViewEditor::TSQLiteViewEditor(QObject* parent) : TSQLiteBaseEditor(parent) {}

TSQLiteViewEditor::~TSQLiteViewEditor()
{
    StopUpdates();
    ObserveDestination(FDestViewInfo, nullptr, u"TSQLiteViewInfo"_s, u"TSQLiteViewEditor.SetDestViewInfo"_s);
}

void TSQLiteViewEditor::ObjectDestroyed(QObject* Obj)
{
    if (Obj == FSourceViewInfo)
        FSourceViewInfo = nullptr;
    if (Obj == FDestViewInfo) {
        ForgetDestination(FDestViewInfo);
        FDestViewInfo = nullptr;
    }
}

void TSQLiteViewEditor::SetSourceViewInfo(TSQLiteViewInfo* value)
{
    if (FSourceViewInfo == value)
        return;
    // One object may hold both roles, so it stays watched while it is still the destination.
    if (FSourceViewInfo != FDestViewInfo)
        Unwatch(FSourceViewInfo);
    FSourceViewInfo = value;
    Watch(value);
    NotifyPropertyChanged(u"SourceViewInfo"_s);
}

void TSQLiteViewEditor::SetDestViewInfo(TSQLiteViewInfo* value)
{
    if (FDestViewInfo != value) {
        ObserveDestination(FDestViewInfo, value, u"TSQLiteViewInfo"_s, u"TSQLiteViewEditor.SetDestViewInfo"_s);
        if (FDestViewInfo != FSourceViewInfo)
            Unwatch(FDestViewInfo);
        FDestViewInfo = value;
        Watch(value);
        NotifyPropertyChanged(u"DestViewInfo"_s);
    }
    RequestUpdate();
}

void TSQLiteViewEditor::Refresh()
{
    RequestUpdate();
}

bool TSQLiteViewEditor::HasChange() const
{
    if (!FDestViewInfo)
        return false;
    if (!FSourceViewInfo)
        return true;
    QStringList names;
    ListChangedProperties(FSourceViewInfo, FDestViewInfo, names);
    // Only a difference in one of these five leads to a script; with any other, GetSQL appends
    // nothing.
    for (const QString& name : {u"ViewName"_s, u"IsTemporary"_s, u"Triggers"_s, u"AsClause"_s, u"Columns"_s})
        if (names.contains(name))
            return true;
    return false;
}

void TSQLiteViewEditor::GetSQL(QStringList& SQL)
{
    if (!HasChange())
        return;
    SQL.append(ScriptStatement(BuildSavepointSQL(kApplyDesignSavepoint)));
    if (FSourceViewInfo)
        SQL.append(ScriptStatement(BuildDropViewSQL(FSourceViewInfo)));
    SQL.append(ScriptStatement(BuildCreateViewSQL(FDestViewInfo)));
    // SQLite drops a view's triggers along with the view, so each one is written again, changed or
    // not, and only after the view it belongs to exists.
    for (const TSQLiteTriggerInfo* trigger : *FDestViewInfo->Triggers())
        SQL.append(ScriptStatement(BuildViewTriggerSQL(FDestViewInfo, trigger)));
    SQL.append(ScriptStatement(BuildReleaseSQL(kApplyDesignSavepoint)));
}

void TSQLiteViewEditor::UpdateScript()
{
    if (FDestViewInfo) {
        try {
            QStringList sql;
            GetSQL(sql);
            FDestViewInfo->SetChangeScript(sql.join(QString()));
        } catch (...) {
            HandleApplicationException();
            // Leaving here skips SetModified, so a failed build does not touch the modified state.
            return;
        }
    }
    SetModified(FDestViewInfo && (!FSourceViewInfo || !SameObjects(FSourceViewInfo, FDestViewInfo)));
}
