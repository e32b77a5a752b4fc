#pragma once
// The program's own two skins, "DeepBlack" and "DeepWhite": colour tables of
// their own (content, text, headers, grid rows, forms, scroll bars, bars),
// a 25-entry table for the rounded parts they draw, and the corrections each
// gets the first time it is used. Registered with the skin painters when
// the unit initialises, so models and headless tests see them; the widget
// side draws with them (Korvane.Skins.Vcl). Main thread.

#include "Zel.UI.SkinFixer.DX.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <array>

// Five groups of five colours, each indexed by the button state (default,
// normal, hot, pressed, disabled): scroll-bar thumb (0-4), arrow button
// background (5-9), arrow (10-14), button fill (15-19), button border
// (20-24, clNone: no border).
using TSkinPalette = std::array<TColor, 25>;
enum TSkinButtonState { sbsDefault, sbsNormal, sbsHot, sbsPressed, sbsDisabled };

class TOurSkinPainter : public ISkinPainter, public ISkinColors
{
public:
    virtual const TSkinPalette& Palette() const = 0;
    virtual bool RoundCheckButtons() const { return true; }

    TColor DefaultContentColor() const override { return SkinColor(QStringLiteral("ContentColor")); }
    TColor DefaultContentTextColor() const override { return SkinColor(QStringLiteral("ContentTextColor")); }
    TColor DefaultHeaderColor() const override { return SkinColor(QStringLiteral("HeaderBackgroundColor")); }
    TColor DefaultGridLineColor() const override { return SkinColor(QStringLiteral("GridLineColor")); }
    TColor DefaultControlColor() const override { return SkinColor(QStringLiteral("Form.FormContent.Color")); }
    TColor StatusBarTextColor() const override { return SkinColor(QStringLiteral("StatusBar.TextColor")); }
    TColor StatusBarColor() const override { return SkinColor(QStringLiteral("StatusBar.Color")); }
    TColor DefaultHeaderTextColor() const override { return SkinColor(QStringLiteral("HeaderBackgroundTextColor")); }
    TColor DefaultEditorBackgroundColorDisabled() const override
    {
        return SkinColor(QStringLiteral("Editors.BackgroundColorDisabled"));
    }
    TColor DefaultControlTextColor() const override { return SkinColor(QStringLiteral("Common.Button.TextColor")); }
    TColor DefaultSelectionColor() const override { return SkinColor(QStringLiteral("SelectionColor")); }
    TColor DefaultSelectionTextColor() const override { return SkinColor(QStringLiteral("SelectionTextColor")); }
    TColor DefaultSeparatorColor() const override { return SkinColor(QStringLiteral("SeparatorColor")); }

    TColor SkinColor(const QString& Name) const override { return FColors.value(Name, clNone); }
    void SetSkinColor(const QString& Name, TColor Color) override { FColors.insert(Name, Color); }
    bool ClearElementImage(const QString& Element) override;
    void SkinChanged() override { ++FChanges; }
    // How often the skin data changed (the widget side renews its palette).
    int Changes() const { return FChanges; }
    bool ElementHasImage(const QString& Element) const { return FImages.contains(Element); }

protected:
    // The skin data before any correction.
    TOurSkinPainter(std::initializer_list<std::pair<const char16_t*, TColor>> Colors);

private:
    QHash<QString, TColor> FColors;
    QSet<QString> FImages;
    int FChanges = 0;
};

class TDeepBlackPainter : public TOurSkinPainter
{
public:
    TDeepBlackPainter();
    QString SkinName() const override { return QStringLiteral("DeepBlack"); }
    const TSkinPalette& Palette() const override;
};

class TDeepWhitePainter : public TOurSkinPainter
{
public:
    TDeepWhitePainter();
    QString SkinName() const override { return QStringLiteral("DeepWhite"); }
    const TSkinPalette& Palette() const override;
    bool RoundCheckButtons() const override { return false; }
};

// The corrections of the two skins.
const TSkinColorFix& DeepBlackColorFix();
const TSkinColorFix& DeepWhiteColorFix();

// The painter when it is one of the two own skins, else nullptr.
TOurSkinPainter* OwnSkinPainter(const ISkinPainterRef& Painter);
// The root painter is an own skin.
bool IsOwnSkinActive();
