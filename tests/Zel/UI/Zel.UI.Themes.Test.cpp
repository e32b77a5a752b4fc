/*
 * Checks the lookups of theme and skin names, the cached answer about the system's dark mode, and
 * the callbacks run for skins and tooltips. The callbacks are global and capture locals by
 * reference, so the tests that set one reset it to nullptr before those locals go away.
 */
#include "Zel.UI.Themes.h"

#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ThemeNames, ModesSkinsAndLegacyNames)
{
    EXPECT_EQ(ThemeModeName(0), u"Light"_s);
    EXPECT_EQ(ThemeModeName(2), u"System"_s);
    EXPECT_EQ(ThemeModeName(3), QString());
    const struct { QString name; int index; } modes[] = {
        {u"light"_s, 0}, {u"DARK"_s, 1}, {u"System"_s, 2}, {u"Sepia"_s, 7}, {u""_s, 7},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name.toStdString());
        // The fallback 7 lies outside the modes 0 to 2, so an unknown or empty name cannot be
        // mistaken for a real match.
        EXPECT_EQ(ThemeModeFromName(m.name, 7), m.index);
    }
    EXPECT_EQ(NormalizeSkinName(u"UMBRELBLACK"_s), u"DeepBlack"_s);
    EXPECT_EQ(NormalizeSkinName(u"Umbrel"_s), u"Umbrel"_s);
    // An empty skin name for the chosen mode gives the built-in one: mode 1 ignores "L" and falls
    // back to DeepBlack.
    EXPECT_EQ(ThemeSkinName(1, u"L"_s, QString()), u"DeepBlack"_s);
    EXPECT_EQ(ThemeSkinName(0, QString(), u"D"_s), u"DeepWhite"_s);
    EXPECT_EQ(ThemeSkinName(1, u"L"_s, u"D"_s), u"D"_s);
}

TEST(ThemeNames, SystemModeAsksOnceUntilTheCacheIsReset)
{
    int asked = 0;
    bool dark = true;
    SetSystemDarkModeQuestion([&] { ++asked; return dark; });
    EXPECT_EQ(ThemeSkinName(2, u"L"_s, u"D"_s), u"D"_s);
    dark = false;
    EXPECT_EQ(ThemeSkinName(2, u"L"_s, u"D"_s), u"D"_s);   // cached
    EXPECT_EQ(asked, 1);
    ResetSystemThemeCache();
    EXPECT_EQ(ThemeSkinName(2, u"L"_s, u"D"_s), u"L"_s);
    EXPECT_EQ(asked, 2);
    SetSystemDarkModeQuestion(nullptr);
}

TEST(ThemeNames, OwnSkinFixesOnlyForTheTwoOwnSkins)
{
    QStringList fixed;
    SetOwnSkinFixes([&](const QString& name) { fixed.append(name); });
    // Matching ignores case, yet the callback receives the name as it was passed in.
    for (const QString& name : {u"deepblack"_s, u"DeepWhite"_s, u"Office2019Black"_s})
        ApplyOwnSkinFixes(name);
    EXPECT_EQ(fixed, (QStringList {u"deepblack"_s, u"DeepWhite"_s}));
    SetOwnSkinFixes(nullptr);
}

TEST(ExplainCommands, RenewsTooltipsAndIgnoresReentry)
{
    int renewals = 0;
    SetActionTooltipRenewal([&] {
        ++renewals;
        SetExplainCommands(true);   // a nested call does nothing
    });
    // If the nested call took effect, the flag would end up true and the count would pass 1.
    SetExplainCommands(false);
    EXPECT_FALSE(ExplainCommands());
    EXPECT_EQ(renewals, 1);
    SetActionTooltipRenewal(nullptr);
    SetExplainCommands(true);
}
