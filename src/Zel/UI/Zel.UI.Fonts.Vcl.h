#pragma once
// The widget side of the settings' fonts: TFont and QFont both ways, and the
// font questions of the settings (is a family installed; the icon-title
// font, from QFontDatabase::systemFont(GeneralFont), bold above weight 699).
// The settings are made while units initialise, before the application
// object: a short-lived QGuiApplication then answers, and the answers are
// kept for the run. Main thread.

#include "Zel.UI.Fonts.h"

#include <QtGui/QFont>

QFont FontToQFont(const TFont& Font);
void QFontToFont(const QFont& Source, TFont& Font);
// Whether QFontDatabase lists the family (any letter case).
bool IsFontInstalled(const QString& Family);
// The platform's icon-title font as a TFont.
bool AssignSystemIconTitleFont(TFont& Font);
