/*
 * Turns a theme mode (0 light, 1 dark, 2 system) into a darkness and a skin name, and runs
 * installed hooks for skin fixes and tooltips. One state object holds the hooks, and each is
 * tested before it is called. The system's answer is asked for once and cached, so a later change
 * is seen only after the cache is cleared.
 */
#include "Zel.UI.Themes.h"

#include "Zel.UI.SkinFixer.DX.h"
#include "Zel.UI.SkinPainters.h"

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// An empty CachedDark means not asked yet, which differs from a cached false. InExplain is set
// while SetExplainCommands runs its hook.
struct TThemeState
{
    std::function<bool()> DarkQuestion;
    std::optional<bool> CachedDark;
    std::function<void(const QString&)> SkinFixes;
    std::function<void()> RenewTooltips;
    bool Explain = true;
    bool InExplain = false;
};

TThemeState& State()
{
    static auto* state = new TThemeState();   // lives for the whole run
    return *state;
}

} // namespace

QString ThemeModeName(int Index)
{
    static const char16_t* const names[] = {u"Light", u"Dark", u"System"};
    if (Index < 0 || Index > 2)
        return {};
    return QString::fromUtf16(names[Index]);
}

// Letter case is ignored, so "dark" gives 1. Default is returned as given, without a range check.
int ThemeModeFromName(const QString& Name, int Default)
{
    for (int i = 0; i < 3; ++i)
        if (Name.compare(ThemeModeName(i), Qt::CaseInsensitive) == 0)
            return i;
    return Default;
}

// Only mode 2 uses the cache. Any other value except 1 counts as light, even one out of range such
// as 7.
bool IsDarkThemeMode(int Mode)
{
    if (Mode != 2)
        return Mode == 1;
    TThemeState& s = State();
    if (!s.CachedDark)
        s.CachedDark = s.DarkQuestion ? s.DarkQuestion() : false;
    return *s.CachedDark;
}

QString ThemeSkinName(int Mode, const QString& LightSkin, const QString& DarkSkin)
{
    if (IsDarkThemeMode(Mode))
        return DarkSkin.isEmpty() ? u"DeepBlack"_s : DarkSkin;
    return LightSkin.isEmpty() ? u"DeepWhite"_s : LightSkin;
}

void ResetSystemThemeCache()
{
    State().CachedDark.reset();
}

// The cached answer came from the previous question, or was the false used without one, so it is
// dropped.
void SetSystemDarkModeQuestion(std::function<bool()> question)
{
    State().DarkQuestion = std::move(question);
    State().CachedDark.reset();
}

QString NormalizeSkinName(const QString& Name)
{
    if (Name.compare(u"UmbrelBlack"_s, Qt::CaseInsensitive) == 0)
        return u"DeepBlack"_s;
    return Name;
}

bool IsDarkSkinName(const QString& SkinName)
{
    return IsDarkSkin(FindSkinPainter(SkinName));
}

void FillLookAndFeelNames(QStringList& List)
{
    // These five stay in front in this order; only the registered skins are sorted.
    List = {u"Flat"_s, u"Standard"_s, u"Ultra Flat"_s, u"Office"_s, u"Native"_s};
    QStringList skins = RegisteredSkinNames();
    std::sort(skins.begin(), skins.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    List += skins;
}

void FillSkinNames(int Mode, QStringList& List)
{
    const bool dark = IsDarkThemeMode(Mode);
    QStringList all;
    FillLookAndFeelNames(all);
    List.clear();
    for (const QString& name : std::as_const(all))
        if (IsDarkSkinName(name) == dark)
            List.append(name);
}

void ApplyOwnSkinFixes(const QString& SkinName)
{
    if (SkinName.compare(u"DeepBlack"_s, Qt::CaseInsensitive) != 0
        && SkinName.compare(u"DeepWhite"_s, Qt::CaseInsensitive) != 0)
        return;
    if (State().SkinFixes)
        State().SkinFixes(SkinName);
}

void SetOwnSkinFixes(std::function<void(const QString&)> fixes)
{
    State().SkinFixes = std::move(fixes);
}

bool ExplainCommands()
{
    return State().Explain;
}

void SetExplainCommands(bool Value)
{
    TThemeState& s = State();
    // A call made from inside the hook is ignored and its value dropped, which prevents endless
    // recursion.
    if (s.InExplain || s.Explain == Value)
        return;
    s.InExplain = true;
    // Stored before the hook runs, so that ExplainCommands already returns the new value while
    // tooltips are renewed.
    s.Explain = Value;
    try {
        if (s.RenewTooltips)
            s.RenewTooltips();
    } catch (...) {
        // Without this, one exception would make every later call return early. The new value
        // stays set.
        s.InExplain = false;
        throw;
    }
    s.InExplain = false;
}

void SetActionTooltipRenewal(std::function<void()> renew)
{
    State().RenewTooltips = std::move(renew);
}
