/*
 * Copies the JSON export options between the object's properties and three text settings; Load and
 * Save must agree on keys and value texts.
 */
#include "Korvane.JsonExportOptions.h"

#include "Zel.System.Classes.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_CLASS(TJsonExportOptions)

void TJsonExportOptions::Load()
{
    // The comparison is exact, so a missing value or "Text" gives jevEmbedded.
    SetJsonValues(ExportSettingsValue(u"JSONExportValues"_s) == u"text"_s ? jevText : jevEmbedded);
    SetIncludeBlobs(SettingsTextToBool(ExportSettingsValue(u"JSONExportIncludeBlobs"_s), true));
    SetIndented(SettingsTextToBool(ExportSettingsValue(u"JSONExportIndented"_s), true));
}

void TJsonExportOptions::Save() const
{
    SetExportSettingsValue(u"JSONExportValues"_s, JsonValues() == jevText ? u"text"_s : u"embedded"_s);
    SetExportSettingsValue(u"JSONExportIncludeBlobs"_s, BoolToSettingsText(IncludeBlobs()));
    SetExportSettingsValue(u"JSONExportIndented"_s, BoolToSettingsText(Indented()));
}
