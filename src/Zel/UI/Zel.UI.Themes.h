#pragma once
// Theme modes and skin names as plain text, and the process-wide switch that
// makes command tooltips carry an explanation. The widget side (the skins
// themselves, the tooltips of live actions, the platform's light or dark
// setting) plugs in through the hooks below; without them the routines keep
// to the names. Main thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

// "Light", "Dark", "System" for 0 to 2; empty for any other index.
QString ThemeModeName(int Index);
// The index of Name among those three, letter case ignored; else Default.
int ThemeModeFromName(const QString& Name, int Default);
// Mode 1, or mode 2 while the platform asks for dark applications.
bool IsDarkThemeMode(int Mode);
// The skin of the mode: mode 2 follows the platform's dark setting (read once
// through the hook, then cached). Dark gives DarkSkin or "DeepBlack" when it
// is empty; light gives LightSkin or "DeepWhite".
QString ThemeSkinName(int Mode, const QString& LightSkin, const QString& DarkSkin);
// Forgets the cached dark setting.
void ResetSystemThemeCache();
// Whether the platform asks for dark applications; false until a widget
// unit sets the question.
void SetSystemDarkModeQuestion(std::function<bool()> question);

// The legacy dark skin "UmbrelBlack" (any letter case) becomes "DeepBlack".
QString NormalizeSkinName(const QString& Name);
// Whether the skin registered under the name is dark (its content colour's
// brightness is below 128); false for a name without a skin.
bool IsDarkSkinName(const QString& SkinName);
// "Flat", "Standard", "Ultra Flat", "Office", "Native" (the built-in looks,
// no skins), then the registered skins' names sorted without regard to case.
void FillLookAndFeelNames(QStringList& List);
// Those names whose darkness is that of the mode (the built-in looks count as
// light), in that order.
void FillSkinNames(int Mode, QStringList& List);

// The program's own colour corrections for "DeepBlack" and "DeepWhite"; the
// painter side installs the work through SetOwnSkinFixes.
void ApplyOwnSkinFixes(const QString& SkinName);
void SetOwnSkinFixes(std::function<void(const QString&)> fixes);

// The process-wide explain-commands flag; true until set.
bool ExplainCommands();
// Stores the flag and asks every live action to renew its tooltip (through
// the hook the action framework installs); the current value, or a call
// made while the renewal runs, does nothing.
void SetExplainCommands(bool Value);
void SetActionTooltipRenewal(std::function<void()> renew);
