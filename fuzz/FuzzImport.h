#pragma once
// The file importers' fuzz runs: the input loads and imports into a
// memory dataset or fails with the program's exception, never anything else.

#include "FuzzFiles.h"

#include "Zel.Data.MemDataSet.h"
#include "Zel.Data.SpreadsheetImporter.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QTemporaryDir>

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

// The workbook readers take files only: the input is written to a
// temporary file with the format's extension and loaded from there.

inline int FuzzWorkbook(const std::uint8_t* data, std::size_t size, const char* extension)
{
    static const bool initialized = [] {
        InitializeUnits();
        return true;
    }();
    (void)initialized;
    if (FuzzInputTooLong(size, 256 * 1024))
        return 0;
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/input") + QString::fromLatin1(extension);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    TSpreadsheetImporter importer;
    FuzzImport(importer, [&] { importer.LoadFromFile(path); });
    return 0;
}
