#pragma once
// The widget side of the settings' fonts: TFont and QFont both ways, and the
// font questions of the settings (is a family installed; the icon-title
// font, from QFontDatabase::systemFont(GeneralFont), bold above weight 699).
// The settings are made while units initialise, before the application
// object: the program's own application object is then made at that point
// through the maker it installed, or else a short-lived QGuiApplication
// answers; the answers are kept for the run. Main thread.

#include "Zel.UI.Fonts.h"

#include <QtGui/QFont>

#include <functional>

QFont FontToQFont(const TFont& Font);
void QFontToFont(const QFont& Source, TFont& Font);
// Whether QFontDatabase lists the family (any letter case).
bool IsFontInstalled(const QString& Family);
// The platform's icon-title font as a TFont.
bool AssignSystemIconTitleFont(TFont& Font);
// Make creates the program's application object, which then lives on: a
// short-lived one would connect to the window system and read the font
// configuration a second time, just before the real one does it again.
void SetFontApplicationMaker(std::function<void()> Make);
