// Fuzz target of the JSON file reader: arrays of objects, dataset documents and objects of tables
// (see FuzzImport.h): any bytes load and import into a memory dataset or
// fail with the program's exception.
// Built with clang and -DKORVANE_FUZZ=ON it is a libFuzzer program;
// otherwise a plain program that runs the files named on its command line.

#include "FuzzImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzImportFile(data, size, ".json", 64 * 1024);
}
