// Fuzz target of the grammar parser: any input ends with errors or a tree,
// every tree, complete or not, writes itself as text, and a complete one's
// text parses again.
// Built with clang and -DKORVANE_FUZZ=ON it is a libFuzzer program; otherwise
// a plain program that runs the files named on its command line, so it
// always builds. CI does not run it.

#include "FuzzFiles.h"

#include "Zel.SQLite3.HelperParser.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialized = [] {
        InitializeUnits();
        return true;
    }();
    (void)initialized;
    // Each input is parsed once, written once and its text parsed again:
    // under the sanitizers 1 KiB of operator chains takes about a
    // millisecond, and 2 KiB halved the inputs a second. The nesting limit
    // of 1,000 levels stays within reach (a parenthesis a level), the
    // height limit of binary operator runs (two characters a level) does
    // not: the parser's own tests hold both. ParseSQL.options gives
    // libFuzzer the same length, so it makes no longer inputs.
    if (FuzzInputTooLong(size, 1024))
        return 0;
    // The bytes are UTF-8, or after the UTF-16 byte order mark (FF FE) raw
    // UTF-16 code units, lone surrogates and all. One reading per input
    // halves its cost, and the mark's comparison shows the fuzzer the way
    // from one reading to the other.
    const char* bytes = reinterpret_cast<const char*>(data);
    const bool utf16 = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
    const QString text = utf16 ? QString(reinterpret_cast<const QChar*>(bytes + 2), qsizetype((size - 2) / 2))
                               : QString::fromUtf8(bytes, qsizetype(size));
    TSQLiteHelperParser parser;
    parser.SetSQL(text);
    // Statements built before an error stay in the list and write too.
    const QString written = parser.SQLList().Text();
    if (!parser.Successful()) {
        (void)parser.FriendlyErrorMessage();
        return 0;
    }
    TSQLiteHelperParser again;
    again.SetSQL(written);
    return 0;
}
