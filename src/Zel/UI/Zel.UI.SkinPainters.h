#pragma once
// The skin painter as the editor colours see it: a named skin that answers
// its default content, content text, header, grid-line and control
// colours and its status-bar colours. The skin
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
    // The face of controls (the toggle switch's track and thumb blend it).
    virtual TColor DefaultControlColor() const { return ColorToRGB(clBtnFace); }
    // The status bar's element: its text colour and its own colour, clNone
    // or clDefault when the skin gives none.
    virtual TColor StatusBarTextColor() const { return clDefault; }
    virtual TColor StatusBarColor() const { return clNone; }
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
