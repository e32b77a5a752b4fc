/*
 * Builds two skin painters from tables of named colours and registers them when the unit
 * initialises. Each constructor passes its table to the common base class, which keeps a
 * name-to-colour map and a set of elements still drawn from images; colour lookups read that map.
 * The callback registered after the painters picks one of the two fix tables by skin name and
 * passes it, with the painter found under that name, to FixSkinColors. OwnSkinPainter recognises
 * these painters by their base class, not by their name.
 */
#include "Korvane.Skins.h"

#include "Zel.System.Initialization.h"
#include "Zel.UI.Themes.h"

using namespace Qt::StringLiterals;

namespace {

// Splits a 0xRRGGBB number into its three bytes and lets RGBColor build the TColor, so the tables
// can be written red first: C(0xCB8B40) becomes RGBColor(203, 139, 64).
constexpr TColor C(unsigned rgb)
{
    return RGBColor(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
}

// Elements drawn from an image until a correction gives them a plain colour.
const char16_t* const kImageElements[] = {u"Common.ScrollContentVert", u"Common.ScrollContentHorz",
                                          u"Form.FormContent", u"Common.GroupPanelNoBorder"};

// Each row is one group and each column one state, so an entry sits at group start plus state. The
// two clNone entries are 21 (20 + sbsNormal) and 24 (20 + sbsDisabled), so the border goes in just
// those states.
constexpr TSkinPalette kDeepBlackPalette = {
    C(0x4A4A4A), C(0x4A4A4A), C(0x606060), C(0x787878), C(0x2A2A2A),
    C(0x444444), C(0x444444), C(0x5A5A5A), C(0x727272), C(0x2A2A2A),
    C(0xB5B5B5), C(0xB5B5B5), C(0xD8D8D8), C(0xF1F1F1), C(0x5A5A5A),
    C(0x323232), C(0x323232), C(0x444444), C(0x505050), C(0x262626),
    C(0x666666), clNone,      C(0x666666), C(0x666666), clNone,
};

// Same layout as the black palette, but with a border colour in every state. The hot button fill,
// for example, is entry 17 (15 + sbsHot), 0xFAF2E6.
constexpr TSkinPalette kDeepWhitePalette = {
    C(0xBDBDBD), C(0xBDBDBD), C(0xA6A6A6), C(0x8F8F8F), C(0xDCDCDC),
    C(0xC4C4C4), C(0xC4C4C4), C(0xB0B0B0), C(0x9A9A9A), C(0xE0E0E0),
    C(0x4A4A4A), C(0x4A4A4A), C(0x2E2E2E), C(0x141414), C(0xA8A8A8),
    C(0xFFFFFF), C(0xFFFFFF), C(0xFAF2E6), C(0xF7E6CD), C(0xF4F4F4),
    C(0xCB8B40), C(0xABABAB), C(0xCB8B40), C(0xCB8B40), C(0xDCDCDC),
};

// The colours have fixed places, and clNone fills the place of a part that is not in the set:
// sfText is absent here, so the fifth colour is clNone.
const TSkinColorFix kDeepBlackFix {SkinFixParts({sfContent, sfGridRows, sfScrollBars, sfForm}),
                                   C(0x000000), C(0x202020), C(0x1A1A1A), C(0x000000), clNone};
// Only the third and fifth colours are given, matching sfScrollBars and sfText.
const TSkinColorFix kDeepWhiteFix {SkinFixParts({sfScrollBars, sfText}),
                                   clNone, clNone, C(0xE8E8E8), clNone, C(0x0E0E0E)};

} // namespace

TOurSkinPainter::TOurSkinPainter(std::initializer_list<std::pair<const char16_t*, TColor>> Colors)
{
    // insert replaces an existing entry, so a name listed twice would keep its last colour.
    for (const auto& [name, color] : Colors)
        FColors.insert(QString::fromUtf16(name), color);
    // Both skins start with the same four elements marked as images, even though their tables also
    // hold a ".Color" entry for each.
    for (const char16_t* element : kImageElements)
        FImages.insert(QString::fromUtf16(element));
}

bool TOurSkinPainter::ClearElementImage(const QString& Element)
{
    // Either entry makes an element known, so a repeated call still returns true, and so does
    // "StatusBar", which has a colour but no image. An unknown element returns false and changes
    // nothing.
    if (!FColors.contains(Element + u".Color"_s) && !FImages.contains(Element))
        return false;
    // Drops only the image mark; the colour stays in FColors, and FChanges is not raised until
    // SkinChanged is called.
    FImages.remove(Element);
    return true;
}

// The skin data: a dark grey look that the corrections turn deep black.
TDeepBlackPainter::TDeepBlackPainter()
    : TOurSkinPainter({
        {u"ContentColor", C(0x1E1E1E)}, {u"ContentTextColor", C(0xE6E6E6)},
        {u"ContentOddColor", C(0x1E1E1E)}, {u"ContentEvenColor", C(0x262626)},
        {u"GridLikeControlContentOddColor", C(0x1E1E1E)}, {u"GridLikeControlContentEvenColor", C(0x262626)},
        {u"GridLikeControlContentTextColor", C(0xE6E6E6)}, {u"GridLineColor", C(0x3C3C3C)},
        {u"HeaderBackgroundColor", C(0x2B2B2B)}, {u"HeaderBackgroundTextColor", C(0xDADADA)},
        {u"Editors.BackgroundColor", C(0x1E1E1E)}, {u"Editors.TextColor", C(0xE6E6E6)},
        {u"Editors.BackgroundColorDisabled", C(0x2A2A2A)}, {u"Common.Button.TextColor", C(0xE6E6E6)},
        {u"Form.FormContent.Color", C(0x252526)}, {u"Common.GroupPanelNoBorder.Color", C(0x252526)},
        {u"Common.ScrollContentVert.Color", C(0x2E2E2E)}, {u"Common.ScrollContentHorz.Color", C(0x2E2E2E)},
        {u"SelectionColor", C(0x2F6FB7)}, {u"SelectionTextColor", C(0xFFFFFF)},
        {u"SeparatorColor", C(0x444444)}, {u"DisabledTextColor", C(0x7A7A7A)},
        {u"StatusBar.TextColor", C(0xD0D0D0)}, {u"StatusBar.Color", C(0x181818)},
        {u"LinkColor", C(0x6CB4FF)},
    })
{
}

const TSkinPalette& TDeepBlackPainter::Palette() const
{
    return kDeepBlackPalette;
}

// The skin data: a white look whose text and scroll bars the corrections deepen.
TDeepWhitePainter::TDeepWhitePainter()
    : TOurSkinPainter({
        {u"ContentColor", C(0xFFFFFF)}, {u"ContentTextColor", C(0x262626)},
        {u"ContentOddColor", C(0xFFFFFF)}, {u"ContentEvenColor", C(0xF7F7F7)},
        {u"GridLikeControlContentOddColor", C(0xFFFFFF)}, {u"GridLikeControlContentEvenColor", C(0xF7F7F7)},
        {u"GridLikeControlContentTextColor", C(0x262626)}, {u"GridLineColor", C(0xE1E1E1)},
        {u"HeaderBackgroundColor", C(0xF3F3F3)}, {u"HeaderBackgroundTextColor", C(0x262626)},
        {u"Editors.BackgroundColor", C(0xFFFFFF)}, {u"Editors.TextColor", C(0x262626)},
        {u"Editors.BackgroundColorDisabled", C(0xF4F4F4)}, {u"Common.Button.TextColor", C(0x262626)},
        {u"Form.FormContent.Color", C(0xF3F3F3)}, {u"Common.GroupPanelNoBorder.Color", C(0xF3F3F3)},
        {u"Common.ScrollContentVert.Color", C(0xF0F0F0)}, {u"Common.ScrollContentHorz.Color", C(0xF0F0F0)},
        {u"SelectionColor", C(0xCCE4F7)}, {u"SelectionTextColor", C(0x0E0E0E)},
        {u"SeparatorColor", C(0xD6D6D6)}, {u"DisabledTextColor", C(0xA0A0A0)},
        {u"StatusBar.TextColor", C(0x262626)}, {u"StatusBar.Color", C(0xE8E8E8)},
        {u"LinkColor", C(0x0063B1)},
    })
{
}

const TSkinPalette& TDeepWhitePainter::Palette() const
{
    return kDeepWhitePalette;
}

const TSkinColorFix& DeepBlackColorFix()
{
    return kDeepBlackFix;
}

const TSkinColorFix& DeepWhiteColorFix()
{
    return kDeepWhiteFix;
}

TOurSkinPainter* OwnSkinPainter(const ISkinPainterRef& Painter)
{
    // The cast gives nullptr for a null reference as well as for a foreign painter. The result
    // owns nothing and is valid only while the painter lives.
    return dynamic_cast<TOurSkinPainter*>(Painter.get());
}

bool IsOwnSkinActive()
{
    return OwnSkinPainter(RootSkinPainter()) != nullptr;
}

namespace {

// The fix tables are defined earlier in this file and so are initialised before this object, which
// the callback below relies on.
const TUnitRegistration unitReg("Korvane.Skins", uoRegistrations, [] {
    RegisterSkinPainter(std::make_shared<TDeepBlackPainter>());
    RegisterSkinPainter(std::make_shared<TDeepWhitePainter>());
    SetOwnSkinFixes([](const QString& name) {
        // Any name other than "DeepBlack", in whatever letter case, gets the white fix, so a third
        // skin would need its own branch here.
        const bool black = name.compare(u"DeepBlack"_s, Qt::CaseInsensitive) == 0;
        FixSkinColors(FindSkinPainter(name), black ? kDeepBlackFix : kDeepWhiteFix);
    });
});

} // namespace
