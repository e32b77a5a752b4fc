#pragma once
// The file importers' fuzz runs: the input loads and imports into a
// memory dataset or fails with the program's exception, never anything else.

#include "FuzzFiles.h"

#include "Zel.Data.MemDataSet.h"
#include "Zel.Data.FileImporters.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <sys/mman.h>
#include <unistd.h>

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

// The input written to a temporary file with the given extension and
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
    // The input lives in a memory file, reached through a link that carries
    // the extension: a new file on disk per input cost more than many a read.
    static QTemporaryDir dir;
    static const int memory = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    const QString path = dir.path() + QStringLiteral("/input") + QString::fromLatin1(extension);
    if (memory < 0)
        return 0;
    if (!QFileInfo(path).isSymLink()
        && ::symlink(qPrintable(QStringLiteral("/proc/self/fd/%1").arg(memory)), QFile::encodeName(path).constData()) != 0)
        return 0;
    if (::ftruncate(memory, 0) != 0 || ::pwrite(memory, data, size, 0) != ssize_t(size))
        return 0;
    const std::unique_ptr<TZelDataImporter> importer = CreateImporterForFile(path);
    FuzzImport(*importer, [&] { importer->LoadFromFile(path); });
    return 0;
}

inline int FuzzWorkbook(const std::uint8_t* data, std::size_t size, const char* extension)
{
    return FuzzImportFile(data, size, extension, 256 * 1024);
}
