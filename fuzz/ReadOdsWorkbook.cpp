// Fuzz target of the .ods workbook reader (see FuzzImport.h).
// Built with clang and -DKORVANE_FUZZ=ON it is a libFuzzer program;
// otherwise a plain program that runs the files named on its command line.

#include "FuzzImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzWorkbook(data, size, ".ods");
}
