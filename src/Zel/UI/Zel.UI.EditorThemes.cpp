/*
 * Holds the one current editor theme, at first the plain TEditorTheme; after SetEditorTheme,
 * references that callers still hold keep the old theme alive.
 */
#include "Zel.UI.EditorThemes.h"

#include "Zel.System.Initialization.h"

namespace {

IEditorThemeRef& Current()
{
    static auto* theme = new IEditorThemeRef();   // lives for the whole run
    return *theme;
}

void Init()
{
    Current() = std::make_shared<TEditorTheme>();
}

const TUnitRegistration unitReg("Zel.UI.EditorThemes", uoRegistrations, &Init);

} // namespace

IEditorThemeRef EditorTheme()
{
    return Current();
}

void SetEditorTheme(IEditorThemeRef Theme)
{
    Current() = std::move(Theme);
}
