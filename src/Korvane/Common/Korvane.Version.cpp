/*
 * Gathers the program's version texts from the build's macros and hands them to the version unit
 * at unit initialisation. The texts are built anew on each call.
 */
#include "Korvane.Version.h"

#include "Korvane.BuildInfo.h"
#include "Zel.System.Initialization.h"

using namespace Qt::StringLiterals;

namespace {

void InitVersion()
{
    SetProgramVersionTexts(KorvaneVersionTexts());
}

const TUnitRegistration unitReg("Korvane.Version", uoRegistrations, &InitVersion);

} // namespace

TVersionTexts KorvaneVersionTexts()
{
    TVersionTexts texts;
    texts.ProductName = QStringLiteral(KORVANE_PRODUCT_NAME);
    texts.ProductVersion = QStringLiteral(KORVANE_VERSION);
    // Product and file version come from the same macro, so the two cannot differ.
    texts.FileVersion = QStringLiteral(KORVANE_VERSION);
    texts.FileDescription = QStringLiteral(KORVANE_PRODUCT_NAME);
    texts.InternalName = QStringLiteral(KORVANE_PROGRAM_FILE_NAME);
    texts.OriginalFilename = QStringLiteral(KORVANE_PROGRAM_FILE_NAME);
    texts.Language = u"English"_s;
    return texts;
}
