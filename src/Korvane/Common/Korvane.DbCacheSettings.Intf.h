/*
 * Defines a service interface that gives access to four settings objects through getter and setter
 * pairs. The four classes are only forward declared here, so code that looks inside one of them
 * needs its own header as well.
 */
#pragma once
// The remembered databases and the extension lists.

#include "Zel.System.Interfaces.h"

#include <memory>

class TDbCache;
class TExtensionListExt;
class TColumnsCache;
class TExtensionProfileList;

class IKorvaneDbCacheSettings : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{C486D268-AA75-439B-94D6-74246D607EEE}")
    virtual void SetDbCache(const TDbCache* Value) = 0;
    // This getter is const but returns a pointer to non-const, so callers can change the object.
    virtual TDbCache* GetDbCache() const = 0;
    virtual void SetAutoExtensions(const TExtensionListExt* Value) = 0;
    virtual TExtensionListExt* GetAutoExtensions() const = 0;
    virtual TColumnsCache* GetColumnsCache() const = 0;
    virtual void SetColumnsCache(const TColumnsCache* Value) = 0;
    virtual void SetExtensionProfiles(const TExtensionProfileList* Value) = 0;
    virtual TExtensionProfileList* GetExtensionProfiles() const = 0;
};

std::shared_ptr<IKorvaneDbCacheSettings> DbCacheSettings();
