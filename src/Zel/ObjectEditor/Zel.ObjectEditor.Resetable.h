#pragma once
// An object whose values can be put back to their defaults (the object
// editor's "reset" of an options copy).

#include "Zel.System.Interfaces.h"

class IResetable : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{A3B19CCC-6324-4066-AD69-2586659AECA8}")
    virtual void Reset() = 0;
};
