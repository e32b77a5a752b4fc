#pragma once
// Copying the state that published properties do not carry: the object tools
// call CopyProperties after copying the published properties (an owning list
// copies its items).

#include "Zel.System.Interfaces.h"

class QObject;

class ICopyProperties : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{D19524F9-EC10-4C0F-871C-0AE9AE8A1412}")
    virtual void CopyProperties(const QObject* Source) = 0;
};
