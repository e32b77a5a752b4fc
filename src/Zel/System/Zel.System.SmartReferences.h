#pragma once
// Destruction broadcast. Observable objects keep handlers (routine plus
// object); when the object behind a handler is destroyed, every list that
// still holds its handlers must drop them. Objects that own handlers are
// registered as smart references; lists that hold handlers subscribe a
// destruction handler; when a registered object is destroyed, subscribers are
// told which object is going away.
//
// Two kinds of subscription: one for every registered object (the bindings,
// which cannot know in advance whose end concerns them), and one per object a
// subscriber holds handlers of (an observable model asks about each observer
// it keeps). A broadcast reaches the first kind and the second kind's
// subscribers of that object only, so its cost does not grow with the number
// of unrelated models in the process.
//
// How the broadcast is raised: a registered QObject raises it from its
// `destroyed` signal (after its own destructor, before its children go), and
// a class whose destructor may still cause notifications calls
// BroadcastDestruction(this) as the first statement of its destructor, so its
// handlers are dropped before any of its own destruction steps run. The
// second call finds the object no longer registered and does nothing.
//
// Any thread: one lock guards the registry and the subscriptions; handlers
// are always called outside it, so a handler may subscribe, unsubscribe or
// register. The order in which subscribers are called is not defined (today:
// every-object subscribers, then the object's own in order of subscription).

#include "Zel.System.Classes.h"

#include <QtCore/QObject>

#include <vector>

// Adds obj to the registry (nil, a second registration, or a call after
// shut-down does nothing).
void RegisterSmartReference(QObject* Obj);
bool IsSmartReference(const QObject* Obj);

// Subscribes a destruction handler; subscribing the same handler (same
// routine and object) again has no further effect. Ignored after shut-down.
void AddSmartReferenceObserver(const TNotifyEvent& Handler);
// Subscribes a destruction handler for Obj alone and registers Obj (nil does
// nothing); again for the same handler and object has no further effect. The
// subscription ends when Obj is announced, when it is removed, or when the
// handler is unsubscribed or its own object is announced.
void AddSmartReferenceObserver(const TNotifyEvent& Handler, QObject* Obj);
// Ends every subscription of the handler, for every object and for Obj alone.
void RemoveSmartReferenceObserver(const TNotifyEvent& Handler);
void RemoveSmartReferenceObserver(const TNotifyEvent& Handler, const QObject* Obj);
// Whether the handler is subscribed at all (of either kind); with Obj, whether
// it is subscribed for Obj alone.
bool IsSmartReferenceObserver(const TNotifyEvent& Handler);
bool IsSmartReferenceObserver(const TNotifyEvent& Handler, const QObject* Obj);

// For a registered object: drops the object's own subscriptions and its
// registration, takes a snapshot of the every-object handlers and of those
// subscribed for Obj, then calls each handler of the snapshot that is still
// subscribed with Obj, once. An unregistered object raises no broadcast.
void BroadcastDestruction(QObject* Obj);

// How many destruction handlers the broadcast has called in this process
// (a figure for tests and benchmarks of its cost).
uint64_t SmartReferenceDeliveries();

// Ends the broadcast for the rest of the process (unit finalisation); every
// later operation does nothing.
void ShutDownSmartReferences();
