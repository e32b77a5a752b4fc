// Fuzz target of the delimited-text parsers: any bytes, in any of the
// encodings the import offers, end in rows or refused rows; every call
// reads at least one character, so the calls never outnumber the bytes.
// Built with clang and -DKORVANE_FUZZ=ON it is a libFuzzer program;
// otherwise a plain program that runs the files named on its command line,
// so it always builds. CI does not run it.

#include "FuzzFiles.h"

#include "Zel.Data.CSVParser.h"
#include "Zel.Data.TSVParser.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.TextEncoding.h"

#include <QtCore/QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void ReadAll(std::unique_ptr<TTextParser> parser, qsizetype size)
{
    qsizetype calls = 0;
    while (!parser->Eof()) {
        const TVariantArray row = parser->ReadValues();
        if (!row.isEmpty() && !parser->LastError().isEmpty())
            std::abort();   // a refused row comes back empty
        if (++calls > size + 2)
            std::abort();   // a call that read nothing: the loop would never end
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialized = [] {
        InitializeUnits();
        return true;
    }();
    (void)initialized;
    if (FuzzInputTooLong(size, 16 * 1024))
        return 0;
    static const std::unique_ptr<TEncoding> encodings[] = {
        TEncoding::UTF8(), TEncoding::Unicode(), TEncoding::GetEncoding(1252)};
    // One buffer over the input's bytes (not copied), rewound for each parser.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    for (const auto& encoding : encodings) {
        if (!encoding)
            continue;
        for (const QChar delimiter : {QChar(u','), QChar(u';'), QChar(u'"'), QChar(0)}) {
            buffer.seek(0);
            auto parser = std::make_unique<TCSVParser>(&buffer, encoding.get());
            parser->SetDelimiter(delimiter);
            ReadAll(std::move(parser), bytes.size());
        }
        buffer.seek(0);
        ReadAll(std::make_unique<TTSVParser>(&buffer, encoding.get()), bytes.size());
    }
    return 0;
}
