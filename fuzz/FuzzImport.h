#pragma once
// The file importers' fuzz runs: the input loads and imports into a
// memory dataset or fails with the program's exception, never anything else.

#include "FuzzFiles.h"

#include "Zel.Data.MemDataSet.h"
#include "Zel.Data.FileImporters.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"

template <class Load>
void FuzzImport(TZelDataImporter& importer, Load&& load)
{
    try {
        load();
        TDLMemDataSet ds;
        importer.CreateFields(&ds);
        ds.Open();
        importer.Import(&ds);
    } catch (const Exception&) {
    }
}

// The input written to a memory file with the given extension and
// loaded from there by the reader the import dialog would choose (the
// workbook readers take files only; the XML reader imports a data packet
// only from a file).
inline int FuzzImportFile(const std::uint8_t* data, std::size_t size, const char* extension, std::size_t cap)
{
    static const bool initialized = [] {
        InitializeUnits();
        return true;
    }();
    (void)initialized;
    if (FuzzInputTooLong(size, cap))
        return 0;
    static const TFuzzMemoryFile file(extension);
    if (!file.Write(data, size))
        return 0;
    const QString& path = file.Path();
    const std::unique_ptr<TZelDataImporter> importer = CreateImporterForFile(path);
    FuzzImport(*importer, [&] { importer->LoadFromFile(path); });
    return 0;
}

inline int FuzzWorkbook(const std::uint8_t* data, std::size_t size, const char* extension)
{
    return FuzzImportFile(data, size, extension, 256 * 1024);
}
