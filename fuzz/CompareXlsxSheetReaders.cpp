// Fuzz target of the .xlsx sheet scanner against QXmlStreamReader: the
// input is the XML of a workbook's worksheet (first byte odd) or of its
// shared strings (even, read by a fixed sheet that shows ten of them); the
// workbook is loaded once through the scanner and once through
// QXmlStreamReader alone, and the two must give the same refusal, or the
// same tables, columns, counts and rows. A difference aborts.
// Built with clang and -DKORVANE_FUZZ=ON it is a libFuzzer program;
// otherwise a plain program that runs the files named on its command line.

#include "FuzzFiles.h"

#include "Zel.Data.SpreadsheetImporter.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Zip.h"

#include <array>
#include <cstdlib>

namespace {

// CRC-32 (the zip one, reflected polynomial 0xEDB88320).
std::uint32_t Crc32(const QByteArray& bytes)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes)
        crc = table[(crc ^ std::uint8_t(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// A zip archive of stored entries, put together in one buffer that is
// reused from input to input. Through the zip writer each input cost an
// archive opened on a file (minizip allocates and fills a 64 KiB buffer
// for it), several writes and a close: more than both loads together.
// The readers see the same entries, names and bytes either way.
class TStoredZip
{
public:
    // Keeps the buffers' memory for the next archive.
    void Clear()
    {
        FBytes.resize(0);
        FDirectory.resize(0);
        FCount = 0;
    }
    void Add(const char* name, const QByteArray& bytes)
    {
        const QByteArray n(name);
        const std::uint32_t crc = Crc32(bytes);
        const std::uint32_t offset = std::uint32_t(FBytes.size());
        Put32(FBytes, 0x04034b50);
        PutShared(FBytes, crc, std::uint32_t(bytes.size()), std::uint16_t(n.size()));
        FBytes += n;
        FBytes += bytes;
        // Its record in the central directory: made by version 2.0, no
        // comment, on disk 0, no attributes, and where its header begins.
        Put32(FDirectory, 0x02014b50);
        Put16(FDirectory, 20);
        PutShared(FDirectory, crc, std::uint32_t(bytes.size()), std::uint16_t(n.size()));
        Put16(FDirectory, 0);
        Put16(FDirectory, 0);
        Put16(FDirectory, 0);
        Put32(FDirectory, 0);
        Put32(FDirectory, offset);
        FDirectory += n;
        ++FCount;
    }
    // The whole archive: the entries, the directory and its end record.
    const QByteArray& Finish()
    {
        const std::uint32_t at = std::uint32_t(FBytes.size());
        FBytes += FDirectory;
        Put32(FBytes, 0x06054b50);
        Put16(FBytes, 0);
        Put16(FBytes, 0);
        Put16(FBytes, FCount);
        Put16(FBytes, FCount);
        Put32(FBytes, std::uint32_t(FDirectory.size()));
        Put32(FBytes, at);
        Put16(FBytes, 0);
        return FBytes;
    }

private:
    // The fields a local header and its directory record share: version 2.0
    // needed, no flags, stored, 1980-01-01 00:00, the checksum, both sizes
    // (the same when stored), the name's length and no extra field.
    static void PutShared(QByteArray& to, std::uint32_t crc, std::uint32_t size, std::uint16_t nameLength)
    {
        Put16(to, 20);
        Put16(to, 0);
        Put16(to, 0);
        Put16(to, 0);
        Put16(to, 0x21);
        Put32(to, crc);
        Put32(to, size);
        Put32(to, size);
        Put16(to, nameLength);
        Put16(to, 0);
    }
    static void Put16(QByteArray& to, std::uint16_t v)
    {
        const char b[2] = {char(v & 0xFF), char(v >> 8)};
        to.append(b, 2);
    }
    static void Put32(QByteArray& to, std::uint32_t v)
    {
        Put16(to, std::uint16_t(v & 0xFFFF));
        Put16(to, std::uint16_t(v >> 16));
    }

    QByteArray FBytes;
    QByteArray FDirectory;
    std::uint16_t FCount = 0;
};

const char* const kWorkbook = "<workbook><sheets><sheet name=\"S\"/></sheets></workbook>";
const char* const kStrings = "<sst><si><t>a</t></si><si><t>b</t></si></sst>";

// The fixed worksheet that shows the first ten shared strings, twice.
QByteArray StringsSheet()
{
    QByteArray cells;
    for (int i = 0; i < 10; ++i)
        cells += "<c t=\"s\"><v>" + QByteArray::number(i) + "</v></c>";
    return "<worksheet><sheetData><row>" + cells + "</row><row>" + cells + "</row></sheetData></worksheet>";
}

// The archive must read back through the zip reader as the zip writer's
// would: the same entries in the same order with the same bytes. Checked
// once a run, on both kinds of workbook, so a fault here cannot pass for
// two readers agreeing that every input is no workbook.
bool ReadsBackAsWritten(const TFuzzMemoryFile& memory)
{
    TStoredZip zip;
    const QByteArray sheet = StringsSheet();
    const QByteArray text = QByteArrayLiteral("<sst><si><t>\xC3\xA9</t></si></sst>");
    for (const bool empty : {false, true}) {
        const QByteArray strings = empty ? QByteArray() : text;
        zip.Clear();
        zip.Add("xl/workbook.xml", kWorkbook);
        zip.Add("xl/worksheets/sheet1.xml", sheet);
        zip.Add("xl/sharedStrings.xml", strings);
        const QByteArray& bytes = zip.Finish();
        if (!memory.Write(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())))
            return false;
        try {
            TZipReader reader(memory.Path());
            const QStringList names{QStringLiteral("xl/workbook.xml"), QStringLiteral("xl/worksheets/sheet1.xml"),
                QStringLiteral("xl/sharedStrings.xml")};
            if (reader.EntryNames() != names
                || reader.ReadEntry(QStringLiteral("xl/workbook.xml")) != kWorkbook
                || reader.ReadEntry(QStringLiteral("xl/worksheets/sheet1.xml")) != sheet
                || reader.ReadEntry(QStringLiteral("xl/sharedStrings.xml")) != strings
                || reader.EntrySize(QStringLiteral("xl/worksheets/sheet1.xml")) != sheet.size())
                return false;
        } catch (const Exception&) {
            return false;
        }
    }
    return true;
}

QStringList ReadAll(const QString& file, bool plain)
{
    TSpreadsheetImporter importer;
    importer.SetPlainXmlReading(plain);
    QStringList out;
    try {
        importer.LoadFromFile(file);
    } catch (const Exception& e) {
        return {QStringLiteral("error: ") + e.Message()};
    }
    out << importer.Tables().join(u'|') << importer.SelectedTable() << QString::number(importer.Count())
        << QString::number(importer.HeadingRow());
    for (const TZelImportColumn& c : importer.Columns())
        out << c.Name + u'/' + c.TypeName;
    try {
        importer.ReadSheet(0, [&](int row, const QStringList& cells) {
            out << QString::number(row) + u':' + cells.join(QChar(0x1F));
            return true;
        });
    } catch (const Exception& e) {
        out << QStringLiteral("error: ") + e.Message();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialized = [] {
        InitializeUnits();
        return true;
    }();
    (void)initialized;
    if (size == 0 || FuzzInputTooLong(size, 64 * 1024))
        return 0;
    // The workbook is put together in memory: on disk each input's archive
    // cost more in the file system than both loads.
    static const TFuzzMemoryFile memory(".xlsx");
    const QString& file = memory.Path();
    if (file.isEmpty())
        return 0;
    static const bool readable = ReadsBackAsWritten(memory);
    if (!readable) {
        std::fprintf(stderr, "the workbook archive does not read back as written\n");
        std::abort();
    }
    static TStoredZip zip;
    static const QByteArray stringsSheet = StringsSheet();
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const bool sheet = data[0] & 1;
    zip.Clear();
    zip.Add("xl/workbook.xml", kWorkbook);
    zip.Add("xl/worksheets/sheet1.xml", sheet ? input : stringsSheet);
    zip.Add("xl/sharedStrings.xml", sheet ? QByteArray(kStrings) : input);
    const QByteArray& bytes = zip.Finish();
    if (!memory.Write(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())))
        return 0;
    const QStringList scanned = ReadAll(file, false);
    const QStringList plain = ReadAll(file, true);
    if (scanned != plain) {
        std::fprintf(stderr, "scanner:\n%s\nQXmlStreamReader:\n%s\n", qPrintable(scanned.join(u'\n')),
            qPrintable(plain.join(u'\n')));
        std::abort();
    }
    return 0;
}
