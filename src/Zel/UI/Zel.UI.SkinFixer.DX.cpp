/*
 * Judges colours by a weighted brightness and writes a set of corrections into a skin's data.
 * FixSkinColors works only on painters that also offer ISkinColors, applies the parts chosen in
 * the fix, records the skin's name and then tells the skin once. The record is shared by all
 * calls, so a second fix for the same name is refused even when it asks for other parts.
 */
#include "Zel.UI.SkinFixer.DX.h"

#include <QtCore/QSet>

using namespace Qt::StringLiterals;

namespace {

// Names kept lower-case: a skin name compares without regard to case.
QSet<QString>& FixedSkins()
{
    static auto* fixed = new QSet<QString>();   // lives for the whole run
    return *fixed;
}

} // namespace

int ColorBrightness(TColor Color)
{
    const TColor rgb = ColorToRGB(Color);
    // The weights add up to 100, so the result stays within 0 to 255. For 200, 100, 50 it is (6000
    // + 5900 + 550) / 100 = 124, just dark by the limit of 128.
    return (GetRValue(rgb) * 30 + GetGValue(rgb) * 59 + GetBValue(rgb) * 11) / 100;
}

bool IsDarkSkin(const ISkinPainterRef& Painter)
{
    // No painter counts as not dark.
    return Painter && ColorBrightness(Painter->DefaultContentColor()) < 128;
}

ISkinPainterRef FindSkinDataPainter(const QString& Name)
{
    ISkinPainterRef painter = FindSkinPainter(Name);
    // The cast also gives null for a name that was not found, so one test covers both cases.
    return std::dynamic_pointer_cast<ISkinColors>(painter) ? painter : nullptr;
}

bool FixSkinColors(const ISkinPainterRef& Painter, const TSkinColorFix& Fix)
{
    const auto skin = std::dynamic_pointer_cast<ISkinColors>(Painter);
    if (!skin)
        return false;
    const QString key = Painter->SkinName().toLower();
    if (FixedSkins().contains(key))
        return false;
    const auto set = [&](std::initializer_list<const char16_t*> names, TColor color) {
        for (const char16_t* name : names)
            skin->SetSkinColor(QString::fromUtf16(name), color);
    };
    // A correction the skin has no element for is passed over; the others still apply.
    const auto fill = [&](std::initializer_list<const char16_t*> elements, TColor color) {
        // The element is tested first because SetSkinColor would add a colour name the skin lacks.
        for (const char16_t* element : elements)
            if (skin->ClearElementImage(QString::fromUtf16(element)))
                skin->SetSkinColor(QString::fromUtf16(element) + u".Color"_s, color);
    };
    if (Fix.Has(sfContent))
        set({u"ContentColor", u"Editors.BackgroundColor"}, Fix.ContentColor);
    // Odd rows take ContentColor even when sfContent is not set, so a fix with sfGridRows must
    // fill both colours.
    if (Fix.Has(sfGridRows)) {
        set({u"GridLikeControlContentOddColor", u"ContentOddColor"}, Fix.ContentColor);
        set({u"GridLikeControlContentEvenColor", u"ContentEvenColor"}, Fix.EvenRowColor);
    }
    if (Fix.Has(sfScrollBars))
        fill({u"Common.ScrollContentVert", u"Common.ScrollContentHorz"}, Fix.ScrollBarColor);
    if (Fix.Has(sfForm))
        fill({u"Form.FormContent", u"Common.GroupPanelNoBorder"}, Fix.FormColor);
    if (Fix.Has(sfText))
        set({u"ContentTextColor", u"GridLikeControlContentTextColor", u"HeaderBackgroundTextColor",
             u"Editors.TextColor", u"PageControl.TabHeader.TextColor", u"PageControl.TabHeader.TextColorSelected",
             u"PageControl.TabHeader.TextColorHot", u"PageControl.TabHeader.TextColorSelectedHot",
             u"Common.Button.TextColor", u"Grid.GridFilterPanel.TextColor", u"Bars.Bar.TextColor",
             u"Bars.BarVertical.TextColor", u"Bars.MainMenu.TextColor", u"Bars.MainMenuVertical.TextColor",
             u"Bars.Dock.TextColor", u"Bars.FloatBar.TextColor", u"Bars.PopupMenu.TextColor"},
            Fix.TextColor);
    // Recorded before SkinChanged, so a call made from within that notice returns false instead of
    // correcting again.
    FixedSkins().insert(key);
    skin->SkinChanged();
    return true;
}
