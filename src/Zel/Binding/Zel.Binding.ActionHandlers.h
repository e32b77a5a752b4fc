#pragma once
// The adapters of the plain notification, close and close-query events.
// Forms declare their close events with these types; the handlers are
// headless so that view models and their tests need no widgets.

#include "Zel.Binding.Action.h"

enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = TEvent<QObject*, TCloseAction&>;
using TCloseQueryEvent = TEvent<QObject*, bool&>;
ZEL_EVENT_TYPE(TCloseEvent)
ZEL_EVENT_TYPE(TCloseQueryEvent)

// Serves TNotifyEvent members and the connection's TDBNotifyEvent closures.
class TNotifyEventSourceInfo : public TActionSourceInfoOf<TNotifyEventSourceInfo, QObject*>
{
    Q_OBJECT
public:
    using TActionSourceInfoOf::TActionSourceInfoOf;
    Q_INVOKABLE void EventHandler(QObject* Sender) { Deliver(Sender); }
};

class TCloseEventSourceInfo : public TActionSourceInfoOf<TCloseEventSourceInfo, QObject*, TCloseAction&>
{
    Q_OBJECT
public:
    using TActionSourceInfoOf::TActionSourceInfoOf;
    Q_INVOKABLE void EventHandler(QObject* Sender, TCloseAction& Action) { Deliver(Sender, Action); }
};

// Every target sees, and may change, the CanClose the previous one left.
class TCloseQueryEventSourceInfo : public TActionSourceInfoOf<TCloseQueryEventSourceInfo, QObject*, bool&>
{
    Q_OBJECT
public:
    using TActionSourceInfoOf::TActionSourceInfoOf;
    Q_INVOKABLE void EventHandler(QObject* Sender, bool& CanClose) { Deliver(Sender, CanClose); }
};
