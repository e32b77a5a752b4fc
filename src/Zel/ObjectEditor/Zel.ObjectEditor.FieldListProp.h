#pragma once
// The kind of a list of field names edited through the field chooser. It
// claims no property: entries get it only by declaration.

#include "Zel.ObjectEditor.ViewModel.h"

class TFieldListProperty : public TProperty
{
    Q_OBJECT

public:
    Q_INVOKABLE TFieldListProperty() = default;
    static bool HandlesProperty(const QMetaProperty&) { return false; }
};
