// Fuzz target of the XML data packet reader: any file loads into a memory
// dataset or fails with the program's exception, never anything else.
// Built with clang and -DKORVANE_FUZZ=ON it is a libFuzzer program;
// otherwise a plain program that runs the files named on its command line.

#include "FuzzFiles.h"

#include "Zel.Data.ImportFromXML.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QString path = [] {
        InitializeUnits();
        return QDir::tempPath() + QStringLiteral("/fuzz_xml_packet_%1.xml").arg(QCoreApplication::applicationPid());
    }();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    TDLMemDataSet ds;
    try {
        LoadDataSetFromXmlDataPacket(&ds, path);
    } catch (const Exception&) {
    }
    return 0;
}
