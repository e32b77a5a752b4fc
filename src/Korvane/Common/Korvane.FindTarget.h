#pragma once
// The find target: what the main window's find commands (find, find next,
// find previous, replace) do on whichever control has the focus, with a
// registry of factories like the edit target's (Korvane.EditTarget). A
// target that SearchesBeforeData answers the find commands even where the
// data grid's search would apply. The registry is filled at unit
// initialisation and only read afterwards; main thread.

#include "Zel.System.Interfaces.h"

#include <QtCore/QObject>

#include <memory>

class IFindTarget : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{B21C4E77-3A6D-4F19-95C8-2D7E0A5B4416}")
    virtual ~IFindTarget() = default;
    virtual bool SearchesBeforeData() = 0;
    virtual bool CanFind() = 0;
    virtual bool CanFindNext() = 0;
    virtual bool CanFindPrev() = 0;
    virtual bool CanReplace() = 0;
    virtual void ShowFind() = 0;
    virtual void FindNext() = 0;
    virtual void FindPrev() = 0;
    virtual void ShowReplace() = 0;
};

using TFindTargetFactory = std::shared_ptr<IFindTarget> (*)(QObject* AControl);

// Appends the factory; nullptr is ignored.
void RegisterFindTargetFactory(TFindTargetFactory Factory);
// The first target a factory gives, in registration order; nullptr for a
// null control or when no factory answers.
std::shared_ptr<IFindTarget> GetFindTarget(QObject* AControl);
