/*
 * Passes two font functions to the settings as pointers when the unit's registration runs.
 */
#include "Korvane.Settings.FontQuestions.Vcl.h"

#include "Korvane.Settings.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.Fonts.Vcl.h"

namespace {

void Init()
{
    SetFontQuestions(&IsFontInstalled, &AssignSystemIconTitleFont);
}

const TUnitRegistration unitReg("Korvane.Settings.FontQuestions.Vcl", uoRegistrations, &Init);

} // namespace
