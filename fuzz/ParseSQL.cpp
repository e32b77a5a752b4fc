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
    // Each input is parsed three times and written once; under the
    // sanitizers 2 KiB of operator chains already take about 10 ms.
    if (FuzzInputTooLong(size, 2 * 1024))
        return 0;
    // The bytes both as UTF-8 and as raw UTF-16 code units.
    const QString texts[] = {
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)),
        QString(reinterpret_cast<const QChar*>(data), qsizetype(size / 2)),
    };
    for (const QString& text : texts) {
        TSQLiteHelperParser parser;
        parser.SetSQL(text);
        // Statements built before an error stay in the list and write too.
        const QString written = parser.SQLList().Text();
        if (!parser.Successful()) {
            (void)parser.FriendlyErrorMessage();
            continue;
        }
        TSQLiteHelperParser again;
        again.SetSQL(written);
    }
    return 0;
}
