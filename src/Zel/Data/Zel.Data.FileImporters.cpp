/*
 * Maps a file name to an import format and creates the matching reader, which the caller then
 * owns.
 */
#include "Zel.Data.FileImporters.h"

#include "Zel.Data.HtmlImporter.h"
#include "Zel.Data.JsonImporter.h"
#include "Zel.Data.SpreadsheetImporter.h"
#include "Zel.Data.XmlImporter.h"

using namespace Qt::StringLiterals;

TZelImportFormat ImportFormatForFile(const QString& FileName)
{
    // Lowered so that "DATA.XML" matches ".xml".
    const QString name = FileName.toLower();
    if (name.endsWith(u".xml"))
        return ifXML;
    if (name.endsWith(u".html") || name.endsWith(u".htm"))
        return ifHTML;
    // This test gets the name as written, not the lowered copy.
    if (TSpreadsheetImporter::ExporterFor(FileName) != sfNone)
        return ifSpreadsheet;
    return ifJSON;
}

std::unique_ptr<TZelDataImporter> CreateImporterForFile(const QString& FileName)
{
    switch (ImportFormatForFile(FileName)) {
    case ifXML:
        return std::make_unique<TXmlImporter>();
    case ifHTML:
        return std::make_unique<THtmlImporter>();
    case ifSpreadsheet:
        return std::make_unique<TSpreadsheetImporter>();
    // ifJSON lands here, as would a format without its own case, so the result is never null.
    default:
        return std::make_unique<TJsonImporter>();
    }
}
