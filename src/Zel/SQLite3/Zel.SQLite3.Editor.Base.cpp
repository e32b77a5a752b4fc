/*
 * Folds bursts of change notices into single later runs of a descendant's script building, and
 * keeps the subscriptions that feed it. A GeneratedSQL change on the observed destination goes
 * through DestPropertyChanged to RequestUpdate, which queues UpdateScript on FAsync. Once
 * StopUpdates has released FAsync, further requests are ignored.
 */
#include "Zel.SQLite3.Editor.Base.h"

#include "Zel.System.Async.h"
#include "Zel.System.SmartReferences.h"

using namespace Qt::StringLiterals;

TSQLiteBaseEditor::TSQLiteBaseEditor(QObject* parent) : TNotifyPropertyChanged(parent), FAsync(CreateAsync()) {}

TSQLiteBaseEditor::~TSQLiteBaseEditor()
{
    StopUpdates();
}

void TSQLiteBaseEditor::StopUpdates()
{
    RemoveSmartReferenceObserver(TNotifyEvent::Of<&TSQLiteBaseEditor::ObjectDestroyed>(this));
    // FAsync is null on the second run, since a descendant's destructor and then the base one both
    // come here.
    if (FAsync) {
        FAsync->StopAllTasks();
        FAsync.reset();
    }
}

void TSQLiteBaseEditor::RequestUpdate()
{
    if (FAsync)
        FAsync->DoLater(TThreadMethod(this, &TSQLiteBaseEditor::UpdateScript), toIfNotQueued);
}

void TSQLiteBaseEditor::DestPropertyChanged(QObject*, const QString& PropertyName)
{
    // The description announces GeneratedSQL only when its DDL text changed:
    // every edit that matters leads to one request, nothing else does.
    if (PropertyName.compare(u"GeneratedSQL"_s, Qt::CaseInsensitive) == 0)
        RequestUpdate();
}

void TSQLiteBaseEditor::ObserveDestination(TNotifyPropertyChanged* Old, TNotifyPropertyChanged* New,
                                           const QString& ClassName, const QString& Context)
{
    const TPropertyChangedEvent observer = TPropertyChangedEvent::Of<&TSQLiteBaseEditor::DestPropertyChanged>(this);
    // Old may already be gone when the switch happens, so its pointer is checked before use, and a
    // failed removal does not keep New from being observed.
    if (Old && IsValidObject(Old, ClassName, Context)) {
        try {
            Old->RemoveObserver(observer);
        } catch (const std::exception&) {
        }
    }
    if (New)
        New->AddObserver(observer);
}

void TSQLiteBaseEditor::ForgetDestination(TNotifyPropertyChanged* Dest)
{
    Dest->RemoveObserver(TPropertyChangedEvent::Of<&TSQLiteBaseEditor::DestPropertyChanged>(this));
}

void TSQLiteBaseEditor::Watch(QObject* Obj)
{
    if (Obj)
        AddSmartReferenceObserver(TNotifyEvent::Of<&TSQLiteBaseEditor::ObjectDestroyed>(this), Obj);
}

void TSQLiteBaseEditor::Unwatch(QObject* Obj)
{
    if (Obj)
        RemoveSmartReferenceObserver(TNotifyEvent::Of<&TSQLiteBaseEditor::ObjectDestroyed>(this), Obj);
}

QString ScriptStatement(const QString& Statement)
{
    return Statement + u";\r\n"_s;
}
