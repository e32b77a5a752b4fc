#pragma once
// The file reader the import dialog uses for a file, chosen by the name's
// extension (letter case ignored): .xml the XML reader; .html and .htm the
// HTML reader; a workbook extension the spreadsheet reader; anything else
// the JSON reader.

#include "Zel.Data.DataImporter.h"

#include <memory>

TZelImportFormat ImportFormatForFile(const QString& FileName);
std::unique_ptr<TZelDataImporter> CreateImporterForFile(const QString& FileName);
