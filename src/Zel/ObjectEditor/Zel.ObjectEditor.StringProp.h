#pragma once
// The kind of text properties (QString and TIdentString): edited in a
// one-line editor, or a multi-line one when the entry's MultiLine is "True".

#include "Zel.ObjectEditor.ViewModel.h"

class TStringProperty : public TProperty
{
    Q_OBJECT

public:
    Q_INVOKABLE TStringProperty() = default;
    static bool HandlesProperty(const QMetaProperty& PropInfo);
    bool MultiLine() const { return IsTrue(ZelAttributeKeys::MultiLine); }
};
