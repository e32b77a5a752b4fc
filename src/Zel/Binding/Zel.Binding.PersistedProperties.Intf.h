#pragma once
// The store behind the persisted property bindings: lines of a key, "=" and a
// value, kept with the settings. Optional: without a factory offering it the
// binding framework keeps no persisted values.

#include "Zel.System.Interfaces.h"

#include <memory>

class TStringList;

class IPersistedProperties : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{6DF9189A-F474-4132-B69C-AABDA03A3DBF}")
    // The store's own list (not a copy).
    virtual TStringList* GetStoredProperties() = 0;
    // Replaces the stored lines with those of Value.
    virtual void SetStoredProperties(const TStringList* Value) = 0;
};

// The service, or nullptr when no factory offers it.
std::shared_ptr<IPersistedProperties> PersistedProperties();
