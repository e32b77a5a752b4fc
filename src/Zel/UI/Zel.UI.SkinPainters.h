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
    // The hex editor's slots; a skin that gives none answers the system's.
    virtual TColor DefaultHeaderTextColor() const { return ColorToRGB(SystemColor(COLOR_BTNTEXT)); }
    virtual TColor DefaultEditorBackgroundColorDisabled() const { return ColorToRGB(clBtnFace); }
    virtual TColor DefaultControlTextColor() const { return ColorToRGB(SystemColor(COLOR_BTNTEXT)); }
    virtual TColor DefaultSelectionColor() const { return ColorToRGB(SystemColor(COLOR_HIGHLIGHT)); }
    virtual TColor DefaultSelectionTextColor() const { return ColorToRGB(SystemColor(COLOR_HIGHLIGHTTEXT)); }
    virtual TColor DefaultSeparatorColor() const { return ColorToRGB(SystemColor(COLOR_BTNSHADOW)); }
};

using ISkinPainterRef = std::shared_ptr<ISkinPainter>;

// The loaded skin data of a painter: colours by name ("ContentColor") and
// by element and property ("Common.ScrollContentVert.Color"). A painter
// without skin data (the built-in looks) has no such face.
class ISkinColors : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{5B0E4C7E-2F0B-4C4E-9D67-6C1A2E0F9A31}")
    // clNone for a name the skin does not hold.
    virtual TColor SkinColor(const QString& Name) const = 0;
    // Adds the name when the skin lacks it.
    virtual void SetSkinColor(const QString& Name, TColor Color) = 0;
    // Drops an element's image, so that its colour fills it instead;
    // false when the skin has no such element.
    virtual bool ClearElementImage(const QString& Element) = 0;
    // Told once after a batch of changes.
    virtual void SkinChanged() = 0;
};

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
