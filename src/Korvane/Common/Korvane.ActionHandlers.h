#pragma once
// The bindable event types of the main window that carry more than a
// sender, and their action adapters: schema objects dragged onto another
// database of the schema tree (TCopyObjectsEvent) and a file dropped on a
// view or chosen from the recent files (TFileEvent). With them a factory
// binds a view's OnCopyObjects or OnDropFile to a view model's method.
// Every target of a delivery is called from a snapshot with exactly the
// arguments received; a target unbound meanwhile is skipped. Main thread.

#include "Zel.Binding.Action.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

// The dragged schema objects, in selection order. A published method taking
// it spells the type out (const QList<QObject*>&), as moc matches names.
using TObjectArray = QList<QObject*>;

// Sender, Selection, Source (the database they come from), Target (the one
// they were dropped on).
using TCopyObjectsEvent = TEvent<QObject*, const TObjectArray&, QObject*, QObject*>;
using TFileEvent = TEvent<QObject*, const QString&>;
ZEL_EVENT_TYPE(TCopyObjectsEvent)
ZEL_EVENT_TYPE(TFileEvent)

class TCopyObjectsEventSourceInfo
    : public TActionSourceInfoOf<TCopyObjectsEventSourceInfo, QObject*, const TObjectArray&, QObject*, QObject*>
{
    Q_OBJECT
public:
    using TActionSourceInfoOf::TActionSourceInfoOf;
    Q_INVOKABLE void EventHandler(QObject* Sender, const QList<QObject*>& Selection, QObject* Source, QObject* Target)
    {
        Deliver(Sender, Selection, Source, Target);
    }
};

class TFileEventSourceInfo : public TActionSourceInfoOf<TFileEventSourceInfo, QObject*, const QString&>
{
    Q_OBJECT
public:
    using TActionSourceInfoOf::TActionSourceInfoOf;
    Q_INVOKABLE void EventHandler(QObject* Sender, const QString& FileName) { Deliver(Sender, FileName); }
};
