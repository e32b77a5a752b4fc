#include "Zel.SQLite3.Editor.View.h"

#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Application.h"
#include "Zel.System.Async.h"
#include "Zel.System.Rtti.h"
#include "Zel.System.SmartReferences.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_CLASS(TSQLiteViewEditor)

TSQLiteViewEditor::TSQLiteViewEditor(QObject* parent) : TSQLiteBaseEditor(parent), FAsync(CreateAsync()) {}

TSQLiteViewEditor::~TSQLiteViewEditor()
{
    RemoveSmartReferenceObserver(TNotifyEvent::Of<&TSQLiteViewEditor::ObjectDestroyed>(this));
    FAsync->StopAllTasks();
    FAsync.reset();
    if (FDestViewInfo && IsValidObject(FDestViewInfo, u"TSQLiteViewInfo"_s, u"TSQLiteViewEditor.SetDestViewInfo"_s))
        FDestViewInfo->RemoveObserver(TPropertyChangedEvent::Of<&TSQLiteViewEditor::DestPropertyChanged>(this));
}

void TSQLiteViewEditor::ObjectDestroyed(QObject* Obj)
{
    if (Obj == FSourceViewInfo)
        FSourceViewInfo = nullptr;
    if (Obj == FDestViewInfo) {
        FDestViewInfo->RemoveObserver(TPropertyChangedEvent::Of<&TSQLiteViewEditor::DestPropertyChanged>(this));
        FDestViewInfo = nullptr;
    }
}

void TSQLiteViewEditor::SetSourceViewInfo(TSQLiteViewInfo* value)
{
    if (FSourceViewInfo == value)
        return;
    FSourceViewInfo = value;
    if (value)
        AddSmartReferenceObserver(TNotifyEvent::Of<&TSQLiteViewEditor::ObjectDestroyed>(this), value);
    NotifyPropertyChanged(u"SourceViewInfo"_s);
}

void TSQLiteViewEditor::SetDestViewInfo(TSQLiteViewInfo* value)
{
    if (FDestViewInfo != value) {
        const TPropertyChangedEvent observer = TPropertyChangedEvent::Of<&TSQLiteViewEditor::DestPropertyChanged>(this);
        if (FDestViewInfo
            && IsValidObject(FDestViewInfo, u"TSQLiteViewInfo"_s, u"TSQLiteViewEditor.SetDestViewInfo"_s)) {
            try {
                FDestViewInfo->RemoveObserver(observer);
            } catch (const std::exception&) {
            }
        }
        FDestViewInfo = value;
        if (value) {
            value->AddObserver(observer);
            AddSmartReferenceObserver(TNotifyEvent::Of<&TSQLiteViewEditor::ObjectDestroyed>(this), value);
        }
        NotifyPropertyChanged(u"DestViewInfo"_s);
    }
    RequestUpdate();
}

void TSQLiteViewEditor::Refresh()
{
    RequestUpdate();
}

void TSQLiteViewEditor::RequestUpdate()
{
    if (FAsync)
        FAsync->DoLater(TThreadMethod(this, &TSQLiteViewEditor::UpdateScript), toIfNotQueued);
}

void TSQLiteViewEditor::DestPropertyChanged(QObject*, const QString& PropertyName)
{
    if (PropertyName.compare(u"GeneratedSQL"_s, Qt::CaseInsensitive) == 0)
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
            return;
        }
    }
    SetModified(FDestViewInfo && (!FSourceViewInfo || !SameObjects(FSourceViewInfo, FDestViewInfo)));
}
