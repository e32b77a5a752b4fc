#pragma once
// Untyped access to an object list, for the serialiser and the object editor.
// The list is not owned through this interface.

#include "Zel.System.Interfaces.h"

class QObject;

class IObjectList : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{2D732EDA-14B8-4623-90E3-F0579C5A614F}")
    virtual void SetItem(qsizetype Index, QObject* Item) = 0;
    virtual QObject* GetItem(qsizetype Index) const = 0;
    virtual qsizetype GetCount() const = 0;
    virtual qsizetype Add(QObject* Item) = 0;
    virtual void Delete(qsizetype Index) = 0;
    virtual void Clear() = 0;
};
