// Fuzz target of the HTML scanner and the HTML table importer: any bytes
// load and import into a memory dataset or fail with the program's
// exception; the scanner's walk always ends behind the text.
// Built with clang and -DKORVANE_FUZZ=ON it is a libFuzzer program;
// otherwise a plain program that runs the files named on its command line.

#include "FuzzImport.h"

#include "Zel.Data.HtmlImporter.h"
#include "Zel.Data.HtmlScanner.h"

#include <QtCore/QBuffer>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialized = [] {
        InitializeUnits();
        return true;
    }();
    (void)initialized;
    if (FuzzInputTooLong(size, 64 * 1024))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    int pos = 1;
    TZelHtmlTag tag;
    while (NextHtmlTag(text, pos, tag))
        if (tag.Next <= tag.Start)
            std::abort();
    if (pos != text.size() + 1)
        std::abort();
    (void)HtmlToText(text);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    THtmlImporter importer;
    FuzzImport(importer, [&] { importer.LoadFromStream(buffer); });
    return 0;
}
