// Fuzz target of the XML file reader: data packets, cache tables and row elements
// (see FuzzImport.h): any bytes load and import into a memory dataset or
// fail with the program's exception.
// Built with clang and -DKORVANE_FUZZ=ON it is a libFuzzer program;
// otherwise a plain program that runs the files named on its command line.

#include "FuzzImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzImportFile(data, size, ".xml", 64 * 1024);
}
