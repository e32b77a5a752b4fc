#pragma once
// The kind of sets (Q_FLAG): one check box per element.

#include "Zel.ObjectEditor.BaseListProp.h"

class TCheckListProperty : public TBaseListProperty
{
    Q_OBJECT

public:
    Q_INVOKABLE TCheckListProperty() = default;
    static bool HandlesProperty(const QMetaProperty& PropInfo);
    // The base's, then Items are the element names in ordinal order, each
    // keeping its ordinal (the bit's position); members that are no single
    // bit (none, combinations) are no elements. DisplayValues stay empty, so
    // the names show. The lowest element must be bit 0 (an assertion).
    void Initialize(const QMetaProperty& PropInfo) override;
};
