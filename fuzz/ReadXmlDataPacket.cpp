// Fuzz target of the XML data packet reader: any bytes load into a memory
// dataset or fail with the program's exception, never anything else.
// Built with clang and -DKORVANE_FUZZ=ON it is a libFuzzer program;
// otherwise a plain program that runs the files named on its command line.

#include "FuzzFiles.h"

#include "Zel.Data.ImportFromXML.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialized = [] {
        InitializeUnits();
        return true;
    }();
    (void)initialized;
    if (FuzzInputTooLong(size, 64 * 1024))
        return 0;
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data), qsizetype(size));
    buffer.open(QIODevice::ReadOnly);
    TDLMemDataSet ds;
    try {
        LoadDataSetFromXmlDataPacketStream(&ds, buffer);
    } catch (const Exception&) {
    }
    return 0;
}
