/*
 * Keeps the export options as text in the key-value settings. Each Load and Save goes through the
 * two helper functions, so without a settings service Load ends with the defaults and Save does
 * nothing.
 */
#include "Korvane.GridExportOptions.h"

#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.System.Classes.h"

using namespace Qt::StringLiterals;

// TSpreadsheetExportOptions is not listed: it is abstract and cannot be created.
ZEL_REGISTER_CLASS(TExportOptions)
ZEL_REGISTER_CLASS(TExcelExportOptions)
ZEL_REGISTER_CLASS(TOdsExportOptions)
ZEL_REGISTER_CLASS(TXmlExportOptions)
ZEL_REGISTER_CLASS(THtmlExportOptions)

bool SettingsTextToBool(const QString& Text, bool Default)
{
    // Numbers are tried first, so the "-1" from BoolToSettingsText reads as true. Empty text is no
    // number and falls through to Default.
    bool isNumber = false;
    const double number = Text.trimmed().toDouble(&isNumber);   // C notation, whatever the locale
    if (isNumber)
        return number != 0;
    if (Text.compare(u"true"_s, Qt::CaseInsensitive) == 0)
        return true;
    if (Text.compare(u"false"_s, Qt::CaseInsensitive) == 0)
        return false;
    return Default;
}

QString ExportSettingsValue(const QString& Key)
{
    const auto values = KeyValueSettings();
    return values ? values->GetValues(Key) : QString();
}

void SetExportSettingsValue(const QString& Key, const QString& Value)
{
    if (const auto values = KeyValueSettings())
        values->SetValues(Key, Value);
}

void TSpreadsheetExportOptions::Load()
{
    // The virtual key lets this one method serve Excel and ODS with separate entries.
    SetIncludeBlobs(SettingsTextToBool(ExportSettingsValue(GetSettingsKey()), false));
}

void TSpreadsheetExportOptions::Save() const
{
    SetExportSettingsValue(GetSettingsKey(), BoolToSettingsText(IncludeBlobs()));
}

void TXmlExportOptions::Load()
{
    SetContent(ExportSettingsValue(u"XMLExportContent"_s) == u"formatted"_s ? xecFormatted : xecData);
}

void TXmlExportOptions::Save() const
{
    SetExportSettingsValue(u"XMLExportContent"_s, Content() == xecFormatted ? u"formatted"_s : u"data"_s);
}

void THtmlExportOptions::Load()
{
    // Tests for the word of the non-default choice, so missing or unknown text gives hecStyled.
    SetContent(ExportSettingsValue(u"HTMLExportContent"_s) == u"data"_s ? hecData : hecStyled);
}

void THtmlExportOptions::Save() const
{
    SetExportSettingsValue(u"HTMLExportContent"_s, Content() == hecData ? u"data"_s : u"styled"_s);
}
