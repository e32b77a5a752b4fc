#pragma once
// The saved window placements, one name=value line per window; the
// form-placement code looks the service up itself (FindService).

#include "Zel.System.Interfaces.h"

class TStringList;

class IPlacementSettings : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{80B652B5-549C-4CED-9206-6DA064889FBB}")
    virtual TStringList* GetPlacements() const = 0;
    virtual void SetPlacements(const TStringList* Value) = 0;
};
