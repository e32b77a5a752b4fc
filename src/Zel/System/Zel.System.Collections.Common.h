#pragma once
// The change kinds of the owning object lists and their observer type.

#include "Zel.System.Classes.h"

class QObject;

enum TZelCollectionNotification {
    vnAdded,
    vnRemoved,
    vnExtracted,
    vnModified,
    vnListModified,
    vnBeginUpdate,
    vnEndUpdate,
};

// An observer (Sender: the list, Item: the object concerned or nullptr for
// list-wide kinds, Action): TZelCollectionNotifyEvent::Of<&TFoo::ListChanged>(this).
using TZelCollectionNotifyEvent = TEvent<QObject*, QObject*, TZelCollectionNotification>;
