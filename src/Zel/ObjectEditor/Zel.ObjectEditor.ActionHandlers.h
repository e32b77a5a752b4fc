#pragma once
// The action-binding adapter of the apply-changes events (Sender, Source,
// Buffer): a view model's published method is bound to an object editor's
// BeforeApplyChanges, OnApplyChanges or AfterApplyChanges by name. Targets
// are called in the order they were bound; one may unbind itself or another
// while the event runs.

#include "Zel.Binding.Action.h"
#include "Zel.ObjectEditor.Base.h"

class TApplyChangesEventSourceInfo
    : public TActionSourceInfoOf<TApplyChangesEventSourceInfo, QObject*, QObject*, QObject*>
{
    Q_OBJECT
public:
    using TActionSourceInfoOf::TActionSourceInfoOf;
    Q_INVOKABLE void EventHandler(QObject* Sender, QObject* Source, QObject* Target)
    {
        Deliver(Sender, Source, Target);
    }
};
