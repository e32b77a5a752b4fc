#pragma once
// A store of named text values kept with the settings (dialog and view state
// under keys the callers choose; a key holds no "=").

#include "Zel.System.Interfaces.h"

#include <QtCore/QString>

#include <memory>

class IKeyValueSettings : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{B56ABFF2-A096-40D9-A9E4-49588B8C73BB}")
    // The value under Key (letter case ignored), or the empty string.
    virtual QString GetValues(const QString& Key) const = 0;
    // Stores Value under Key; an empty Value removes the key.
    virtual void SetValues(const QString& Key, const QString& Value) = 0;
};

std::shared_ptr<IKeyValueSettings> KeyValueSettings();
