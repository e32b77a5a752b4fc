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

#include <cstdlib>

namespace {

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
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const bool sheet = data[0] & 1;
    {
        TZipWriter zip(file);
        zip.WriteEntry(QStringLiteral("xl/workbook.xml"), "<workbook><sheets><sheet name=\"S\"/></sheets></workbook>", false);
        if (sheet) {
            zip.WriteEntry(QStringLiteral("xl/worksheets/sheet1.xml"), input, false);
            zip.WriteEntry(QStringLiteral("xl/sharedStrings.xml"), "<sst><si><t>a</t></si><si><t>b</t></si></sst>", false);
        } else {
            QByteArray cells;
            for (int i = 0; i < 10; ++i)
                cells += "<c t=\"s\"><v>" + QByteArray::number(i) + "</v></c>";
            zip.WriteEntry(QStringLiteral("xl/worksheets/sheet1.xml"),
                "<worksheet><sheetData><row>" + cells + "</row><row>" + cells + "</row></sheetData></worksheet>", false);
            zip.WriteEntry(QStringLiteral("xl/sharedStrings.xml"), input, false);
        }
        zip.Close();
    }
    const QStringList scanned = ReadAll(file, false);
    const QStringList plain = ReadAll(file, true);
    if (scanned != plain) {
        std::fprintf(stderr, "scanner:\n%s\nQXmlStreamReader:\n%s\n", qPrintable(scanned.join(u'\n')),
            qPrintable(plain.join(u'\n')));
        std::abort();
    }
    return 0;
}
