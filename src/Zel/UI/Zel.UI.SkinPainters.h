#pragma once
// The skin painter as the editor colours see it: a named skin that answers
// its default content, content text, header and grid-line colours. The skin
// side registers its painters by name and sets the root painter (the skin of
// the look in force); there is none by default, which means "no skin".
// Main thread.

#include "Zel.System.Interfaces.h"
#include "Zel.UI.ColorTools.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class ISkinPainter : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{4FC65813-A85B-4D59-B4D9-DCA749BA4C06}")
    virtual QString SkinName() const = 0;
    virtual TColor DefaultContentColor() const = 0;
    virtual TColor DefaultContentTextColor() const = 0;
    virtual TColor DefaultHeaderColor() const = 0;
    virtual TColor DefaultGridLineColor() const = 0;
};

using ISkinPainterRef = std::shared_ptr<ISkinPainter>;

// A painter of the same name (letter case ignored) is replaced.
void RegisterSkinPainter(ISkinPainterRef Painter);
// nullptr when no painter of that name (letter case ignored) is registered.
ISkinPainterRef FindSkinPainter(const QString& SkinName);
// The names of the registered painters, each once (registration keeps them
// unique without regard to case), in registration order.
QStringList RegisteredSkinNames();
// The painter of the look in force; nullptr when the look is not a skin.
ISkinPainterRef RootSkinPainter();
void SetRootSkinPainter(ISkinPainterRef Painter);
