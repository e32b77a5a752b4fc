#pragma once
// The kind of a command row: a button that runs OnExecute with the edited
// object as sender. It claims no property: a view model declares it.

#include "Zel.ObjectEditor.ViewModel.h"

class TCommandProperty : public TProperty
{
    Q_OBJECT

public:
    Q_INVOKABLE TCommandProperty() = default;
    static bool HandlesProperty(const QMetaProperty&) { return false; }

    TNotifyEvent OnExecute;
};
