#pragma once
// The saved layouts of every open database, kept by the open-database list:
// opaque texts under keys. A database's own layout is under its alias, its
// diagram's under ErDiagramLayoutKey(alias).

#include "Zel.System.Interfaces.h"

#include <QtCore/QString>

#include <memory>

class ILayoutCache : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{A866EA1B-3556-4C6C-88EC-D117AC9A533B}")
    // Empty when nothing is saved under Key.
    virtual QString GetLayout(const QString& Key) = 0;
    virtual void SetLayout(const QString& Key, const QString& Value) = 0;
};

// Raises "Service factory not found for {A866EA1B-...}" without the list.
std::shared_ptr<ILayoutCache> LayoutCache();

// Name, the character with code 1, then "erdiagram".
QString ErDiagramLayoutKey(const QString& Name);
