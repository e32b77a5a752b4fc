/*
 * Reads xlsx, ods and xls workbooks as rows of cell texts and turns one sheet into dataset
 * records. LoadFromFile picks a TWorkbook by the file's extension and counts the rows of each
 * sheet; AnalyzeTable then chooses a sheet, takes its first non-empty row as headings and settles
 * the column types. ImportRecords comes last and reads the chosen sheet once more. Rows are not
 * kept between passes: each pass streams them to a handler that gets a 0-based, ascending row
 * number and answers false to stop.
 */
#include "Zel.Data.SpreadsheetImporter.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.XmlSheetScanner.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Zip.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QIODevice>
#include <QtCore/QXmlStreamReader>

#include <freexl.h>

#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString NotASpreadsheet = u"The file is not a spreadsheet this program can read"_s;

[[noreturn]] void Refuse() { throw Exception(NotASpreadsheet); }

// The rows a sheet of either zip format can hold: a row numbered beyond
// would make an import of countless empty records.
constexpr int MaxSheetRows = 1048576;

// At most 15 significant digits, so that the noise of binary fractions stays out: 42.0 gives 42
// and 0.1 gives 0.1. PlainNumber mirrors these rules, so a change to the digits or the format here
// must be made there too.
QString NumberText(double v)
{
    // A whole number below 10^15 has that text under 'g' with 15 digits,
    // and the integer form costs a fraction of it (a million cells a sheet).
    if (v > -1e15 && v < 1e15 && v == std::trunc(v) && !(v == 0 && std::signbit(v)))
        return QString::number(qint64(v));
    // Fractions and large values come here, and also NaN and infinities, which fail the range test
    // above, and negative zero, whose sign the integer form would lose.
    return QString::number(v, 'g', 15);
}

// pnInteger and pnDecimal mean the text can stand as it is; pnOther means only that it has to be
// parsed, not that it is no number.
enum TPlainNumber { pnOther, pnInteger, pnDecimal };

// A number text that NumberText of its value gives back unchanged: an
// optional minus, an integer part without leading zeros, a fraction without
// trailing zeros, at most 15 significant digits (which a double keeps) and
// no exponent 'g' would use. An integer's value is set (exact below 10^15).
TPlainNumber PlainNumber(QStringView text, double* integer)
{
    qsizetype i = text.startsWith(u'-') ? 1 : 0;
    const qsizetype intStart = i;
    qint64 value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
        value = value * 10 + (text[i++].unicode() - u'0');
    const qsizetype intDigits = i - intStart;
    // A text like 007 is turned away here, since its value would be written as 7; a single 0
    // passes.
    if (intDigits == 0 || intDigits > 15 || (intDigits > 1 && text[intStart] == u'0'))
        return pnOther;
    if (i == text.size()) {
        if (value == 0 && intStart == 1)
            return pnOther;   // -0
        *integer = double(intStart ? -value : value);
        return pnInteger;
    }
    if (text[i] != u'.')
        return pnOther;
    const qsizetype fracStart = ++i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
        ++i;
    const qsizetype fracDigits = i - fracStart;
    // Turns away 12. and 12.50 as well as anything after the digits, such as 1.5E3. It also
    // ensures that the last fraction digit is not zero, which the loop over the zeros below relies
    // on to end inside the text.
    if (i != text.size() || fracDigits == 0 || text[i - 1] == u'0')
        return pnOther;
    // With a non-zero integer part all digits are significant: 12.5 has 2 + 1. With 0 in front,
    // the leading zeros of the fraction do not count, so they are taken off below: 0.0012 has 2
    // zeros and 2 significant digits.
    if (value != 0)
        return intDigits + fracDigits <= 15 ? pnDecimal : pnOther;
    qsizetype zeros = 0;
    while (text[fracStart + zeros] == u'0')
        ++zeros;
    // 0.000d is the smallest 'g' writes without an exponent
    return zeros <= 3 && fracDigits - zeros <= 15 ? pnDecimal : pnOther;
}

// Drops the empty cells at the end of a row: formatting alone adds no column.
void TrimRow(QStringList& cells)
{
    // Rows emptied by this are not handed to the handlers, so a sheet's row count ends at its last
    // row with a value.
    while (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
}

// A zip entry's bytes with a ceiling: a crafted archive that inflates
// without end fails the read instead of filling memory or running on.
class TCappedDevice : public QIODevice
{
public:
    TCappedDevice(std::unique_ptr<QIODevice> inner, qint64 cap) : FInner(std::move(inner)), FCap(cap)
    {
        // Unbuffered like the entry it reads: through a buffer of its own
        // the XML reader saw the sheet end after its first 16 KiB.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // The bytes can only be read forward, so QIODevice must not expect a size or a position to
    // seek to.
    bool isSequential() const override { return true; }
    bool Overflowed() const { return FOverflowed; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = FInner->read(data, maxSize);
        // The read that passes the cap loses its bytes as well. The XML reader sees just a device
        // that failed, so the flag is kept for TXmlEntry::Check to tell an oversized entry apart.
        if (n > 0 && (FRead += n) > FCap) {
            FOverflowed = true;
            return -1;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<QIODevice> FInner;
    qint64 FCap;
    qint64 FRead = 0;
    bool FOverflowed = false;
};

// An XML entry of the archive read as a stream.
class TXmlEntry
{
public:
    TXmlEntry(TZipReader& zip, const QString& name, qint64 cap)
    {
        if (!zip.HasEntry(name))
            Refuse();
        // The reader does not take ownership of the device set here; FDevice keeps it alive as
        // long as the entry.
        FDevice = std::make_unique<TCappedDevice>(zip.OpenEntry(name), cap);
        Xml.setDevice(FDevice.get());
    }
    // Raises when the entry was damaged, too large or not XML; a reading
    // stopped early is no failure.
    void Check(bool stoppedEarly = false) const
    {
        // The cap is checked even for a reading stopped early, while an XML error counts only when
        // the reading was meant to run to its end.
        if (FDevice->Overflowed() || (!stoppedEarly && Xml.hasError()))
            Refuse();
    }
    QXmlStreamReader Xml;

private:
    std::unique_ptr<TCappedDevice> FDevice;
};

// An XML entry of the archive read by the sheet scanner.
class TScannedEntry
{
public:
    TScannedEntry(TZipReader& zip, const QString& name, qint64 cap) : FDevice(Open(zip, name, cap)), Scanner(*FDevice) {}

private:
    static std::unique_ptr<TCappedDevice> Open(TZipReader& zip, const QString& name, qint64 cap)
    {
        if (!zip.HasEntry(name))
            Refuse();
        return std::make_unique<TCappedDevice>(zip.OpenEntry(name), cap);
    }
    // Declared before Scanner because members are built in the order of declaration and Scanner is
    // constructed from this device.
    std::unique_ptr<TCappedDevice> FDevice;

public:
    TXmlSheetScanner Scanner;
};

// QXmlStreamReader as the worksheet reading below asks it, beside the
// sheet scanner that takes its place where it can.
class TXmlStreamTokens
{
public:
    // Gives QXmlStreamReader the same members as TXmlSheetScanner, so that the templates RunText,
    // ReadRows and ReadStringsFrom run unchanged on either and yield the same rows and strings.
    explicit TXmlStreamTokens(QXmlStreamReader& xml) : FXml(xml) {}
    bool AtEnd() const { return FXml.atEnd(); }
    TXmlSheetScanner::TToken Next()
    {
        // The attributes belong to the current start element only. They are fetched once at the
        // first Attribute call and dropped here, so a view got from Attribute must be used before
        // the next token is read.
        FAttributes.reset();
        switch (FXml.readNext()) {
        case QXmlStreamReader::StartElement: return TXmlSheetScanner::tkStartElement;
        case QXmlStreamReader::EndElement: return TXmlSheetScanner::tkEndElement;
        case QXmlStreamReader::EndDocument: return TXmlSheetScanner::tkEndDocument;
        // An invalid token also comes out as text: the loops skip it, AtEnd then ends them, and
        // the entry's Check raises the error.
        default: return TXmlSheetScanner::tkText;
        }
    }
    bool NameIs(QLatin1StringView name) const { return FXml.name() == name; }
    QStringView Attribute(QLatin1StringView qualifiedName)
    {
        if (!FAttributes)
            FAttributes = FXml.attributes();
        return FAttributes->value(qualifiedName);
    }
    QString ReadElementText() { return FXml.readElementText(QXmlStreamReader::IncludeChildElements); }
    void SkipCurrentElement() { FXml.skipCurrentElement(); }

private:
    QXmlStreamReader& FXml;
    std::optional<QXmlStreamAttributes> FAttributes;
};

// The element's text with the text of every t descendant joined (shared
// and inline strings, their rich runs); phonetic runs left out.
template <class Xml>
QString RunText(Xml& xml)
{
    QString text;
    // The caller has already read the start tag of the element, so the depth begins at 1 and its
    // end tag brings it to 0. Elements read by ReadElementText or skipped consume their own end
    // tag and leave the depth alone.
    int depth = 1;
    while (depth > 0 && !xml.AtEnd()) {
        switch (xml.Next()) {
        case TXmlSheetScanner::tkStartElement:
            if (xml.NameIs("rPh"_L1)) {
                xml.SkipCurrentElement();
            } else if (xml.NameIs("t"_L1)) {
                text += xml.ReadElementText();
            } else {
                ++depth;
            }
            break;
        case TXmlSheetScanner::tkEndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return text;
}

// A cell's t attribute as far as its text depends on it.
enum TCellType { ctNumber, ctShared, ctBoolean, ctDate, ctText };

// A missing t attribute gives an empty view and so a number, as does any type not named here.
TCellType CellTypeOf(QStringView t)
{
    if (t == u"s")
        return ctShared;
    if (t == u"b")
        return ctBoolean;
    if (t == u"d")
        return ctDate;
    if (t == u"str" || t == u"e" || t == u"inlineStr")
        return ctText;
    return ctNumber;
}

// 0-based column of a cell reference like "AB12"; -1 when it has none.
int ColumnOfRef(QStringView ref)
{
    // Letters are digits of a base 26 without a zero, A being 1 and Z 26. For AB12 this gives 1,
    // then 1 * 26 + 2 = 28, returned as column 27; the row digits end the loop.
    int col = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref[i].isLetter(); ++i)
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
    return i == 0 ? -1 : col - 1;
}

// What a number format makes of a serial number; dkNone leaves the cell a plain number.
enum TDateKind { dkNone, dkDate, dkTime, dkDateTime };

// Date or time letters outside quotes, escapes and colour/condition brackets.
TDateKind KindOfFormat(const QString& code)
{
    bool date = false;
    bool time = false;
    bool month = false;
    bool inQuote = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (inQuote) {
            inQuote = c != u'"';
            continue;
        }
        if (c == u'"') {
            inQuote = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // The character after a backslash, an underscore or an asterisk is a literal, a width
            // or a fill, so a d or an m there says nothing about dates.
            ++i;
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i);
            // Colours, conditions and locales in brackets are passed over whole, or the d of [Red]
            // would make a date of a number format. Only a run of one repeated letter counts: in
            // [hh] both letters are h, while red is no such run. Without a closing bracket the
            // rest of the code is taken as its inside and the scan ends.
            const QString inside = code.mid(i + 1, end < 0 ? -1 : end - i - 1).toLower();
            // [h], [mm], [ss]: elapsed time
            if (!inside.isEmpty() && QStringView(inside).toString().count(inside[0]) == inside.size()
                && (inside[0] == u'h' || inside[0] == u'm' || inside[0] == u's'))
                time = true;
            if (end < 0)
                break;
            i = end;
        } else {
            const QChar l = c.toLower();
            if (l == u'y' || l == u'd')
                date = true;
            else if (l == u'h' || l == u's')
                time = true;
            else if (l == u'm')
                month = true;
            else if (c == u';')
                break;   // the first section decides
        }
    }
    // An m means months or minutes, which only the rest of the code can tell. mm:ss has an s, so
    // it is a time; mmm stands alone, so it is a date; yyyy-mm-dd hh:mm has both other marks and
    // becomes a date-time.
    if (month && !time)
        date = true;
    if (date && time)
        return dkDateTime;
    return date ? dkDate : time ? dkTime : dkNone;
}

// Built-in formats are used by id without a format code in the styles part, so KindOfFormat has
// nothing to look at. ReadStyles uses this as the default for ids the file does not define itself.
TDateKind KindOfBuiltInFormat(int id)
{
    if (id >= 14 && id <= 17)
        return dkDate;
    if (id == 22)
        return dkDateTime;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return dkTime;
    return dkNone;
}

// The slow form, for years that SerialText cannot write in four digits. Its patterns must match
// the layout written there.
QString DateTimeText(const QDateTime& value, TDateKind kind)
{
    switch (kind) {
    case dkDate: return value.toString(u"yyyy-MM-dd"_s);
    case dkTime: return value.toString(u"HH:mm:ss"_s);
    default: return value.toString(u"yyyy-MM-dd HH:mm:ss"_s);
    }
}

// Digits of value into out, width of them, zero-padded.
char16_t* PutDigits(char16_t* out, int value, int width)
{
    // Filled from the right, so 7 in width 2 gives 07. Digits beyond the width would be lost,
    // hence the year range SerialText checks first. The position after the last digit is returned
    // for the next part.
    for (int i = width - 1; i >= 0; --i, value /= 10)
        out[i] = char16_t(u'0' + value % 10);
    return out + width;
}

// The text of a serial number: whole days since the base day, with the time of day as the
// fraction. With the 1900 base 45293.5 is 45293 days after 1899-12-30 and half a day, so a
// date-time gives 2024-01-02 12:00:00.
QString SerialText(double serial, TDateKind kind, bool date1904)
{
    const QDate baseDay = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    // Serials too far out for a date stay numbers. The limit also keeps the milliseconds below, at
    // most about 2.6e14, well inside qint64.
    if (!std::isfinite(serial) || std::fabs(serial) > 3e6)
        return NumberText(serial);
    // Rounded to milliseconds before it is split, as a fraction slightly below a full second would
    // otherwise show the second before.
    const qint64 ms = qint64(std::llround(serial * 86400000.0));
    // The date and time QDateTime's addMSecs gives in UTC, written digit by
    // digit: its toString cost more than the rest of a cell.
    constexpr qint64 msPerDay = 86400000;
    qint64 days = ms / msPerDay;
    qint64 rest = ms % msPerDay;
    // Division truncates toward zero, so a time before the base day needs a day borrowed. For
    // -0.25 the rest is -21600000 and the days 0; after this they are 64800000 and -1, which is
    // 18:00 on 1899-12-29.
    if (rest < 0) {
        rest += msPerDay;
        --days;
    }
    const QDate day = QDate::fromJulianDay(baseDay.toJulianDay() + days);
    if (day.year() < 1000 || day.year() > 9999) {
        const QDateTime base(baseDay, QTime(0, 0), Qt::UTC);
        return DateTimeText(base.addMSecs(ms), kind);
    }
    // Exactly the longest form, yyyy-MM-dd HH:mm:ss: 10 characters for the date, one space and 8
    // for the time. There is no terminator; the length comes from out at the end.
    char16_t text[19];
    char16_t* out = text;
    if (kind != dkTime) {
        out = PutDigits(out, day.year(), 4);
        *out++ = u'-';
        out = PutDigits(out, day.month(), 2);
        *out++ = u'-';
        out = PutDigits(out, day.day(), 2);
        if (kind == dkDateTime)
            *out++ = u' ';
    }
    if (kind != dkDate) {
        // Milliseconds are cut off here, so the text shows whole seconds.
        const int seconds = int(rest / 1000);
        out = PutDigits(out, seconds / 3600, 2);
        *out++ = u':';
        out = PutDigits(out, seconds / 60 % 60, 2);
        *out++ = u':';
        out = PutDigits(out, seconds % 60, 2);
    }
    return QString(reinterpret_cast<const QChar*>(text), out - text);
}

// "2024-01-02", "2024-01-02T10:30:00.5": a date, or a date-time when the
// text has a time part.
QString IsoDateText(const QString& text)
{
    const qsizetype t = text.indexOf(u'T');
    if (t < 0)
        return text.left(10);
    // Eight characters after the T are hh:mm:ss; a fraction or a zone behind them is dropped. The
    // second example above becomes 2024-01-02 10:30:00.
    return text.left(10) + u' ' + text.mid(t + 1, 8);
}

// "PT10H30M05S" (hours may run past a day) as "hh:nn:ss".
QString DurationText(const QString& text)
{
    int h = 0, m = 0;
    double s = 0;
    QString number;
    for (QChar c : text) {
        // Digits gather until a letter names their unit. The P and T in front are letters without
        // digits, so they only clear an empty number.
        if (c.isDigit() || c == u'.') {
            number += c;
            continue;
        }
        if (c == u'H')
            h = number.toInt();
        else if (c == u'M')
            m = number.toInt();
        else if (c == u'S')
            s = number.toDouble();
        number.clear();
    }
    // Two is the least width, not the most: PT36H5M5S gives 36:05:05, and 120 hours keep three
    // digits. Fractions of a second are cut off.
    return u"%1:%2:%3"_s.arg(h, 2, 10, QChar(u'0')).arg(m, 2, 10, QChar(u'0')).arg(int(s), 2, 10, QChar(u'0'));
}

} // namespace

// One workbook format: the sheets with their titles, and a sheet's rows.
class TSpreadsheetImporter::TWorkbook
{
public:
    virtual ~TWorkbook() = default;
    // Must come before ReadSheet, which relies on what it opened; it also gives the order of the
    // sheets that Index counts in.
    virtual QList<TSheet> Open(const QString& FileName) = 0;
    // Each call reads the sheet from its first row, so the sheet can be counted, analysed and
    // imported in turn. The handler gets only rows that hold a value, in ascending order and with
    // their 0-based number in the sheet; gaps in the numbers are rows left out.
    virtual void ReadSheet(const TSheet& Sheet, int Index, const TSpreadsheetRowHandler& Handler) = 0;
    // Set while the rows are only counted: a book may then hand over cells
    // whose texts are not the cells' own, only empty exactly where those are.
    bool CountOnly = false;
};

namespace {

class TXlsxBook : public TSpreadsheetImporter::TWorkbook
{
public:
    TXlsxBook(bool plainXml, int& fallbacks) : PlainXml(plainXml), XmlFallbacks(fallbacks) {}

    QList<TSpreadsheetImporter::TSheet> Open(const QString& FileName) override
    {
        FZip = std::make_unique<TZipReader>(FileName);
        // Each entry may inflate to 100 times the size of the whole file, so a file of 50 KB
        // allows 5 MB per entry. The least size of 1 keeps the cap above zero.
        FCap = qMax<qint64>(QFileInfo(FileName).size(), 1) * 100;
        QHash<QString, QString> targets;
        QString stylesPart = u"xl/styles.xml"_s, stringsPart = u"xl/sharedStrings.xml"_s;
        if (FZip->HasEntry(u"xl/_rels/workbook.xml.rels"_s)) {
            TXmlEntry rels(*FZip, u"xl/_rels/workbook.xml.rels"_s, FCap);
            while (!rels.Xml.atEnd()) {
                if (rels.Xml.readNext() != QXmlStreamReader::StartElement || rels.Xml.name() != u"Relationship")
                    continue;
                const auto a = rels.Xml.attributes();
                QString target = a.value(u"Target"_s).toString();
                // A target is either absolute in the archive or relative to the xl folder:
                // /xl/worksheets/sheet1.xml and worksheets/sheet1.xml both become
                // xl/worksheets/sheet1.xml, the form entry names have.
                target = target.startsWith(u'/') ? target.mid(1) : u"xl/"_s + target;
                targets.insert(a.value(u"Id"_s).toString(), target);
                const auto type = a.value(u"Type"_s);
                // Only the end of the type is compared, because its beginning differs between the
                // transitional and strict forms of the format.
                if (type.endsWith(u"/styles"))
                    stylesPart = target;
                else if (type.endsWith(u"/sharedStrings"))
                    stringsPart = target;
            }
            rels.Check();
        }
        QList<TSpreadsheetImporter::TSheet> sheets;
        TXmlEntry book(*FZip, u"xl/workbook.xml"_s, FCap);
        int n = 0;
        while (!book.Xml.atEnd()) {
            if (book.Xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto a = book.Xml.attributes();
            if (book.Xml.name() == u"workbookPr") {
                const auto v = a.value(u"date1904"_s);
                FDate1904 = v == u"1" || v == u"true";
            } else if (book.Xml.name() == u"sheet") {
                ++n;
                QString id;
                // The relationship id is found by its namespace rather than by a prefix, as the
                // file may choose any prefix for it.
                for (const QXmlStreamAttribute& attr : a)
                    if (attr.name() == u"id" && !attr.namespaceUri().isEmpty())
                        id = attr.value().toString();
                // Without a matching relationship the sheet's place in the workbook gives the
                // usual part name: the second sheet is looked for as sheet2.xml.
                const QString part = targets.value(id, u"xl/worksheets/sheet%1.xml"_s.arg(n));
                sheets.append({a.value(u"name"_s).toString(), 0, part});
            }
        }
        book.Check();
        // Both parts are optional. They are read before any sheet because CellText looks up shared
        // strings and style kinds by index.
        if (FZip->HasEntry(stringsPart))
            ReadStrings(stringsPart);
        if (FZip->HasEntry(stylesPart))
            ReadStyles(stylesPart);
        return sheets;
    }

    void ReadSheet(const TSpreadsheetImporter::TSheet& Sheet, int, const TSpreadsheetRowHandler& Handler) override
    {
        // The scanner hands over rows until it meets what it does not read;
        // QXmlStreamReader then reads the sheet again and hands over the
        // rows from there, or fails as it would have failed alone.
        int handed = 0;
        if (!PlainXml) {
            try {
                TScannedEntry entry(*FZip, Sheet.Part, FCap);
                ReadRows(entry.Scanner, [&](int row, const QStringList& cells) {
                    ++handed;
                    return Handler(row, cells);
                });
                // A reading the handler stopped ends here too; only a scan that gave up goes on to
                // the second reader.
                return;
            } catch (const EXmlScanGaveUp&) {
                ++XmlFallbacks;
            }
        }
        TXmlEntry entry(*FZip, Sheet.Part, FCap);
        TXmlStreamTokens xml(entry.Xml);
        const bool stopped = ReadRows(xml, [&](int row, const QStringList& cells) {
            // Rows the scanner has already delivered are counted off without a call, so the
            // handler gets no row twice. If the scanner gave up after 500 rows, the first 500
            // found here are passed over. This relies on both readers finding the same rows in the
            // same order.
            if (handed > 0) {
                --handed;
                return true;
            }
            return Handler(row, cells);
        });
        entry.Check(stopped);
    }

private:
    // Calls Handler per row that holds a cell; true when it answered false.
    template <class Xml, class RowHandler>
    bool ReadRows(Xml& xml, const RowHandler& Handler) const
    {
        int row = -1;
        QStringList cells;
        bool stopped = false;
        while (!stopped && !xml.AtEnd()) {
            const auto token = xml.Next();
            if (token == TXmlSheetScanner::tkEndElement && xml.NameIs("row"_L1)) {
                // The row is handed over at its end tag, when all its cells are known. Rows
                // without a value are dropped, but their number still counts in row.
                TrimRow(cells);
                if (!cells.isEmpty())
                    stopped = !Handler(row, cells);
                continue;
            }
            if (token != TXmlSheetScanner::tkStartElement)
                continue;
            if (xml.NameIs("row"_L1)) {
                bool ok = false;
                const int r = xml.Attribute("r"_L1).toInt(&ok);
                // Row numbers only move forward: r is 1-based and taken only when it lies beyond
                // the next row's predecessor. After row index 4, r=9 gives 8, while a missing r,
                // or one of 5 or less, gives 5. The handlers rely on this ascending order.
                row = ok && r > row + 1 ? r - 1 : row + 1;
                cells.clear();
                if (row >= MaxSheetRows)
                    break;
            } else if (xml.NameIs("c"_L1)) {
                int col = ColumnOfRef(xml.Attribute("r"_L1));
                if (col < 0)
                    col = int(cells.size());
                // Type and style are taken before the inner loop, because the attributes are gone
                // once the next token is read. A missing s attribute reads as 0, the first style.
                const TCellType type = CellTypeOf(xml.Attribute("t"_L1));
                const int style = xml.Attribute("s"_L1).toInt();
                QString value;
                bool inlineText = false;
                while (!xml.AtEnd()) {
                    const auto t = xml.Next();
                    if (t == TXmlSheetScanner::tkEndElement && xml.NameIs("c"_L1))
                        break;
                    if (t != TXmlSheetScanner::tkStartElement)
                        continue;
                    if (xml.NameIs("v"_L1)) {
                        value = xml.ReadElementText();
                    } else if (xml.NameIs("is"_L1)) {
                        value = RunText(xml);
                        inlineText = true;
                    } else {
                        xml.SkipCurrentElement();
                    }
                }
                // Counting needs only to know which cells are empty: only a
                // shared string's text can be empty where its cell is not.
                const QString text = inlineText || (CountOnly && type != ctShared) ? value : CellText(type, style, value);
                if (text.isEmpty() || col > 16383)
                    continue;
                // Cells the file leaves out become empty texts, so that a text's index is its
                // column: with A1 and D1 only, two empty ones go in between. A cell that comes out
                // of order fills its own place.
                while (cells.size() <= col)
                    cells << QString();
                cells[col] = text;
            }
        }
        return stopped;
    }

    // Turns the stored value into text by type. It must not give an empty text for a non-empty
    // value except for a shared string, since the counting pass in ReadRows skips it for all other
    // types.
    QString CellText(TCellType type, int style, const QString& value) const
    {
        if (value.isEmpty())
            return {};
        switch (type) {
        case ctShared: {
            bool ok = false;
            const int i = value.toInt(&ok);
            // An index that is no number or lies outside the table gives an empty cell rather than
            // an error.
            return ok && i >= 0 && i < FStrings.size() ? FStrings[i] : QString();
        }
        case ctBoolean:
            return value == u"1" || value.compare(u"true"_s, Qt::CaseInsensitive) == 0 ? u"1"_s : u"0"_s;
        case ctDate:
            return IsoDateText(value);
        case ctText:
            return value;
        case ctNumber:
            break;
        }
        const TDateKind kind = style >= 0 && style < FStyleKinds.size() ? FStyleKinds[style] : dkNone;
        // Most numbers are written as NumberText would write them: parsing
        // and writing them again cost more than the rest of the cell.
        double v = 0;
        switch (PlainNumber(value, &v)) {
        case pnInteger:
            return kind == dkNone ? value : SerialText(v, kind, FDate1904);
        case pnDecimal:
            if (kind == dkNone)
                return value;
            break;
        case pnOther:
            break;
        }
        bool ok = false;
        v = value.toDouble(&ok);
        // A value that does not parse is kept as the text it is, so nothing of the cell is lost.
        if (!ok)
            return value;
        return kind == dkNone ? NumberText(v) : SerialText(v, kind, FDate1904);
    }

    template <class Xml>
    void ReadStringsFrom(Xml& xml)
    {
        // Every si element adds one entry, an empty one too, because cells refer to strings by
        // their position.
        while (!xml.AtEnd())
            if (xml.Next() == TXmlSheetScanner::tkStartElement && xml.NameIs("si"_L1))
                FStrings << RunText(xml);
    }

    void ReadStrings(const QString& part)
    {
        if (!PlainXml) {
            try {
                TScannedEntry entry(*FZip, part, FCap);
                ReadStringsFrom(entry.Scanner);
                return;
            } catch (const EXmlScanGaveUp&) {
                ++XmlFallbacks;
                // The strings read so far must go, as the second reader starts from the first one
                // again and leftovers would shift every index.
                FStrings.clear();
            }
        }
        TXmlEntry entry(*FZip, part, FCap);
        TXmlStreamTokens xml(entry.Xml);
        ReadStringsFrom(xml);
        entry.Check();
    }

    void ReadStyles(const QString& part)
    {
        TXmlEntry entry(*FZip, part, FCap);
        QXmlStreamReader& xml = entry.Xml;
        QHash<int, TDateKind> custom;
        bool inCellXfs = false;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            // Elements named xf also occur in other lists of the styles part; only those in
            // cellXfs are what a cell's s attribute counts.
            if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs")
                inCellXfs = false;
            if (token != QXmlStreamReader::StartElement)
                continue;
            const auto a = xml.attributes();
            if (xml.name() == u"numFmt") {
                custom.insert(a.value(u"numFmtId"_s).toInt(), KindOfFormat(a.value(u"formatCode"_s).toString()));
            } else if (xml.name() == u"cellXfs") {
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == u"xf") {
                const int id = a.value(u"numFmtId"_s).toInt();
                // One entry per xf, in file order. A format the file defines takes precedence over
                // the built-in meaning of its id; the definitions stand before cellXfs in the
                // part, so custom is filled by now.
                FStyleKinds << custom.value(id, KindOfBuiltInFormat(id));
            }
        }
        entry.Check();
    }

    const bool PlainXml;
    // The importer's own counter, raised once for each part the scanner gave up on in a pass; it
    // has to outlive the book.
    int& XmlFallbacks;
    std::unique_ptr<TZipReader> FZip;
    qint64 FCap = 0;
    bool FDate1904 = false;
    // Shared strings by index, filled by Open and read by CellText.
    QStringList FStrings;
    // Indexed by a cell's s attribute; a style beyond the end counts as dkNone.
    QList<TDateKind> FStyleKinds;
};

class TOdsBook : public TSpreadsheetImporter::TWorkbook
{
public:
    QList<TSpreadsheetImporter::TSheet> Open(const QString& FileName) override
    {
        FZip = std::make_unique<TZipReader>(FileName);
        FCap = qMax<qint64>(QFileInfo(FileName).size(), 1) * 100;
        QList<TSpreadsheetImporter::TSheet> sheets;
        TXmlEntry entry(*FZip, u"content.xml"_s, FCap);
        while (!entry.Xml.atEnd())
            if (entry.Xml.readNext() == QXmlStreamReader::StartElement && entry.Xml.name() == u"table"
                && entry.Xml.namespaceUri().endsWith(u":table:1.0")) {
                sheets.append({entry.Xml.attributes().value(u"table:name"_s).toString(), 0, {}});
                // Skips the table with everything in it, so a table nested in a cell is not
                // listed. ReadSheet passes over tables in the same way, which keeps its count in
                // step with the indexes given here.
                entry.Xml.skipCurrentElement();
            }
        entry.Check();
        return sheets;
    }

    void ReadSheet(const TSpreadsheetImporter::TSheet&, int Index, const TSpreadsheetRowHandler& Handler) override
    {
        TXmlEntry entry(*FZip, u"content.xml"_s, FCap);
        QXmlStreamReader& xml = entry.Xml;
        int table = -1;
        bool stopped = false;
        while (!stopped && !xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"table"
                || !xml.namespaceUri().endsWith(u":table:1.0"))
                continue;
            if (++table < Index) {
                xml.skipCurrentElement();
                continue;
            }
            stopped = !ReadTable(xml, Handler);
            break;
        }
        entry.Check(stopped);
    }

private:
    // A repeat attribute that is missing, unreadable, zero or negative means once.
    static int Repeat(const QXmlStreamAttributes& a, const QString& name)
    {
        bool ok = false;
        const int n = a.value(name).toInt(&ok);
        return ok && n > 1 ? n : 1;
    }

    // The rows of one table element; false when the handler stopped.
    static bool ReadTable(QXmlStreamReader& xml, const TSpreadsheetRowHandler& Handler)
    {
        int row = 0;
        // Starts inside the table element. Only the grouping elements raise the depth: rows are
        // read to their end tag by ReadRow and other elements are skipped whole, so every end tag
        // seen here closes a group or the table itself.
        int depth = 1;
        while (depth > 0 && !xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement) {
                --depth;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() != u"table-row") {
                // header rows and row groups hold rows; shapes and the rest do not matter
                if (xml.name() == u"table-header-rows" || xml.name() == u"table-row-group"
                    || xml.name() == u"table-rows")
                    ++depth;
                else
                    xml.skipCurrentElement();
                continue;
            }
            const int repeat = Repeat(xml.attributes(), u"table:number-rows-repeated"_s);
            QStringList cells = ReadRow(xml);
            TrimRow(cells);
            if (cells.isEmpty()) {
                // Empty rows only move the row number. The sum is made in 64 bits and capped,
                // since files often end in one empty row repeated down to the bottom of the sheet.
                row = int(qMin<qint64>(qint64(row) + repeat, MaxSheetRows));
                continue;
            }
            // A repeated row with values is handed over once for each repeat, every time under its
            // own number.
            for (int i = 0; i < repeat && row < MaxSheetRows; ++i)
                if (!Handler(row++, cells))
                    return false;
            if (row >= MaxSheetRows)
                return true;
        }
        return true;
    }

    static QStringList ReadRow(QXmlStreamReader& xml)
    {
        QStringList cells;
        int pendingEmpty = 0;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement)
                break;   // the row's own end: cells are read whole below
            if (token != QXmlStreamReader::StartElement)
                continue;
            // Held before the cell's content is read, since CellText looks up the value attributes
            // only after it has moved the reader to the end of the cell.
            const auto a = xml.attributes();
            const int repeat = Repeat(a, u"table:number-columns-repeated"_s);
            const QString text = CellText(xml, a);
            if (text.isEmpty()) {
                // Empty cells are only counted until a value turns up: three empty cells followed
                // by a value repeated twice give five cells, while empty ones at the end of the
                // row give none.
                pendingEmpty += repeat;
                continue;
            }
            // empty runs count only when a value follows them
            for (; pendingEmpty > 0; --pendingEmpty)
                cells << QString();
            for (int i = 0; i < repeat && cells.size() < 16384; ++i)
                cells << text;
        }
        return cells;
    }

    // Reads the cell element to its end.
    static QString CellText(QXmlStreamReader& xml, const QXmlStreamAttributes& a)
    {
        // The content is always read first, whatever the type, so that the reader stands behind
        // the cell for the next one in ReadRow.
        const QString type = a.value(u"office:value-type"_s).toString();
        QString paragraphs;
        int paragraphCount = 0;
        int depth = 1;
        while (depth > 0 && !xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement) {
                --depth;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"p")
                paragraphs += (paragraphCount++ ? u"\n"_s : QString()) + ParagraphText(xml);
            else
                xml.skipCurrentElement();   // annotations and drawings
        }
        // The stored value is preferred to the paragraphs, which hold the number as displayed: a
        // cell showing 1,234.50 gives 1234.5. The displayed text serves only when there is no
        // readable value.
        if (type == u"float" || type == u"percentage" || type == u"currency") {
            bool ok = false;
            const double v = a.value(u"office:value"_s).toDouble(&ok);
            return ok ? NumberText(v) : paragraphs;
        }
        if (type == u"boolean") {
            const auto v = a.value(u"office:boolean-value"_s);
            return v == u"true" || v == u"1" ? u"1"_s : u"0"_s;
        }
        if (type == u"date")
            return IsoDateText(a.value(u"office:date-value"_s).toString());
        if (type == u"time")
            return DurationText(a.value(u"office:time-value"_s).toString());
        return paragraphs;
    }

    // Text with its spacing elements put back: s stands for a run of spaces, one when it has no
    // count, and tab and line-break for their characters. Notes and annotations are left out.
    static QString ParagraphText(QXmlStreamReader& xml)
    {
        QString text;
        int depth = 1;
        while (depth > 0 && !xml.atEnd()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::Characters:
                text += xml.text();
                break;
            case QXmlStreamReader::StartElement:
                if (xml.name() == u"s") {
                    text += QString(Repeat(xml.attributes(), u"text:c"_s), u' ');
                    xml.skipCurrentElement();
                } else if (xml.name() == u"tab") {
                    text += u'\t';
                    xml.skipCurrentElement();
                } else if (xml.name() == u"line-break") {
                    text += u'\n';
                    xml.skipCurrentElement();
                } else if (xml.name() == u"note" || xml.name() == u"annotation") {
                    xml.skipCurrentElement();
                } else {
                    ++depth;   // spans and links keep their text
                }
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            default:
                break;
            }
        }
        return text;
    }

    std::unique_ptr<TZipReader> FZip;
    qint64 FCap = 0;
};

class TXlsBook : public TSpreadsheetImporter::TWorkbook
{
public:
    ~TXlsBook() override
    {
        // Also closes the workbook when Open refuses after freexl_open has succeeded.
        if (FHandle)
            freexl_close(FHandle);
    }

    QList<TSpreadsheetImporter::TSheet> Open(const QString& FileName) override
    {
        if (freexl_open(QFile::encodeName(FileName).constData(), &FHandle) != FREEXL_OK) {
            // Set back so that the destructor does not close a workbook that was not opened.
            FHandle = nullptr;
            Refuse();
        }
        unsigned int count = 0;
        if (freexl_get_info(FHandle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
            Refuse();
        QList<TSpreadsheetImporter::TSheet> sheets;
        for (unsigned int i = 0; i < count; ++i) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(FHandle, static_cast<unsigned short>(i), &name) != FREEXL_OK)
                Refuse();
            sheets.append({QString::fromUtf8(name), 0, {}});
        }
        return sheets;
    }

    void ReadSheet(const TSpreadsheetImporter::TSheet&, int Index, const TSpreadsheetRowHandler& Handler) override
    {
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_select_active_worksheet(FHandle, static_cast<unsigned short>(Index)) != FREEXL_OK
            || freexl_worksheet_dimensions(FHandle, &rows, &cols) != FREEXL_OK)
            Refuse();
        QStringList cells;
        // freexl gives the sheet as a full grid, so every cell is asked for and adds one text, an
        // empty one for types without a value; that keeps index and column equal. The texts are
        // copied at once into strings of their own.
        for (unsigned int r = 0; r < rows; ++r) {
            cells.clear();
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(FHandle, r, c, &cell) != FREEXL_OK)
                    Refuse();
                switch (cell.type) {
                case FREEXL_CELL_INT: cells << QString::number(cell.value.int_value); break;
                case FREEXL_CELL_DOUBLE: cells << NumberText(cell.value.double_value); break;
                // Dates and times come from freexl already as text, so no serial number has to be
                // converted here.
                case FREEXL_CELL_TEXT: case FREEXL_CELL_SST_TEXT: case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME: case FREEXL_CELL_TIME:
                    cells << QString::fromUtf8(cell.value.text_value);
                    break;
                default: cells << QString(); break;
                }
            }
            TrimRow(cells);
            if (!cells.isEmpty() && !Handler(int(r), cells))
                return;
        }
    }

private:
    const void* FHandle = nullptr;
};

} // namespace

// Constructor and destructor stand here, where TWorkbook is complete, as destroying FBook destroys
// a TWorkbook.
TSpreadsheetImporter::TSpreadsheetImporter() = default;
TSpreadsheetImporter::~TSpreadsheetImporter() = default;

// Judges by the extension alone, in any case: Book.XLSX gives sfXLSX. What the file really holds
// shows only when the book opens it.
TSpreadsheetFormat TSpreadsheetImporter::ExporterFor(const QString& FileName)
{
    const QString name = FileName.toLower();
    if (name.endsWith(u".ods"))
        return sfODS;
    if (name.endsWith(u".xlsx"))
        return sfXLSX;
    if (name.endsWith(u".xls"))
        return sfXLS;
    return sfNone;
}

// Back to the state with nothing loaded, where GetCount answers 0. The selected table is forgotten
// as well, so a choice made for one file does not carry over to the next.
void TSpreadsheetImporter::Reset()
{
    FBook.reset();
    FSheets.clear();
    FSheet = -1;
    FHeadingRow = 0;
    FColumns.clear();
    FDeclared = false;
    FCanceled = false;
    FTables.clear();
    FSelectedTable.clear();
}

// Loads in a fixed order: open the book, count the rows of every sheet, then analyse one. As
// counting reads each sheet to its end, damage in a sheet that would not be imported makes the
// load fail too.
void TSpreadsheetImporter::LoadFromFile(const QString& FileName)
{
    Reset();
    FXmlFallbacks = 0;
    switch (ExporterFor(FileName)) {
    case sfODS: FBook = std::make_unique<TOdsBook>(); break;
    case sfXLSX: FBook = std::make_unique<TXlsxBook>(FPlainXml, FXmlFallbacks); break;
    case sfXLS: FBook = std::make_unique<TXlsBook>(); break;
    case sfNone: Refuse();
    }
    try {
        FSheets = FBook->Open(FileName);
        // Counting needs only row numbers; the flag has to be off again before AnalyzeTable, which
        // judges the real texts.
        FBook->CountOnly = true;
        for (int i = 0; i < FSheets.size(); ++i)
            ReadSheet(i, [&](int row, const QStringList&) {
                // The last row handed over wins, so Rows includes the gaps: values in rows 0 and 4
                // give 5. A sheet without values keeps 0.
                FSheets[i].Rows = row + 1;
                return true;
            });
        FBook->CountOnly = false;
    } catch (const std::exception&) {
        // Drops the half-loaded book, its CountOnly flag included, so that a failed load leaves
        // nothing behind to import.
        Reset();
        Refuse();
    }
    // Outside the try block, so that its own message reaches the caller instead of the general
    // refusal.
    AnalyzeTable();
}

// Refuses every stream, and what was loaded before is dropped first.
void TSpreadsheetImporter::LoadFromStream(QIODevice&)
{
    Reset();
    Refuse();
}

// The one way to a sheet's rows for counting, analysis and import. A damaged archive noticed while
// reading becomes the same refusal as any other unreadable file; other exceptions, the handler's
// own among them, pass through.
void TSpreadsheetImporter::ReadSheet(int Index, const TSpreadsheetRowHandler& Handler)
{
    Q_ASSERT_X(FBook && Index >= 0 && Index < FSheets.size(), "Zel.Data.SpreadsheetImporter", "no such sheet loaded");
    try {
        FBook->ReadSheet(FSheets[Index], Index, Handler);
    } catch (const EZipError&) {
        Refuse();
    }
}

int TSpreadsheetImporter::GetCount() const
{
    if (FSheet < 0)
        return 0;
    // Rows below the headings, gaps included: 10 rows with the headings in row index 2 give 7. A
    // sheet without values would give -1, hence the lower bound.
    return qMax(0, FSheets[FSheet].Rows - FHeadingRow - 1);
}

// Chooses the sheet and builds the columns. The sheet with the most rows is taken, the first of
// equals, unless FSelectedTable names another one.
void TSpreadsheetImporter::AnalyzeTable()
{
    FColumns.clear();
    FDeclared = false;
    FTables.clear();
    FSheet = -1;
    int most = -1;
    for (int i = 0; i < FSheets.size(); ++i) {
        QString name = FSheets[i].Title.isEmpty() ? u"Sheet%1"_s.arg(i + 1) : FSheets[i].Title;
        // Compared without case, as the selection below is. A second sheet titled Data that stands
        // third in the file becomes Data (3).
        if (FTables.contains(name, Qt::CaseInsensitive))
            name = u"%1 (%2)"_s.arg(name).arg(i + 1);
        FTables << name;
        if (most < 0 || FSheets[i].Rows > FSheets[most].Rows)
            most = i;
    }
    if (most < 0)
        throw Exception(u"The file contains no rows to import"_s);
    FSheet = most;
    for (int i = 0; i < FTables.size(); ++i)
        if (FTables[i].compare(FSelectedTable, Qt::CaseInsensitive) == 0) {
            FSheet = i;
            break;
        }
    FSelectedTable = FTables[FSheet];
    // With a single sheet there is nothing to choose from, so the list is left empty;
    // FSelectedTable still has the sheet's name.
    if (FTables.size() == 1)
        FTables.clear();

    FHeadingRow = 0;
    QStringList headings;
    QList<TZelValueKind> kinds;
    bool first = true;
    ReadSheet(FSheet, [&](int row, const QStringList& cells) {
        // The first row handed over is the first with a value, so empty rows above the headings
        // are passed over, and FHeadingRow remembers where they stood for GetCount and
        // ImportRecords.
        if (first) {
            first = false;
            FHeadingRow = row;
            headings = cells;
            return true;
        }
        // The list grows to the widest row. Cells a row does not reach leave the kind of their
        // column as it was.
        if (kinds.size() < cells.size())
            kinds.resize(cells.size(), vkNone);
        for (qsizetype j = 0; j < cells.size(); ++j)
            kinds[j] = MergeValueKinds(kinds[j], DetectValueKind(cells[j].trimmed()));
        return true;
    });
    // A heading without any value below it still makes a column, of kind vkNone.
    if (kinds.size() < headings.size())
        kinds.resize(headings.size(), vkNone);
    QStringList names;
    for (qsizetype j = 0; j < kinds.size(); ++j) {
        QString name = j < headings.size() ? headings[j].trimmed() : QString();
        // Columns without a heading, and those whose heading was already used in any case, are
        // named by their 1-based position: the third becomes Column3.
        if (name.isEmpty() || names.contains(name, Qt::CaseInsensitive))
            name = u"Column%1"_s.arg(j + 1);
        names << name;
        // Appended for every sheet column in order, as ImportRecords finds a cell by its column's
        // place in this list.
        FColumns.append({name, ValueKindFieldType(kinds[j]), ValueKindName(kinds[j]), 0, false});
    }
}

void TSpreadsheetImporter::ImportRecords(TDataSet* DataSet)
{
    // Clears the mark of an earlier import, so that the same load can be imported again.
    FCanceled = false;
    const int total = Count();
    if (total == 0)
        return;
    QList<TField*> fields;
    // One entry per column, a null one included, so that the index still matches the cells; null
    // entries are skipped in each row.
    for (const TZelImportColumn& c : std::as_const(FColumns))
        fields << ImportField(DataSet, c.Name);
    int done = 0;
    const auto importRow = [&](const QStringList& cells) {
        // Counted before the call, so ImportRow gets a 1-based number. FHeadingRow + done is then
        // the sheet row this record stands for, which the gap filling below depends on.
        ++done;
        return ImportRow(DataSet, done, total, [&] {
            for (qsizetype j = 0; j < fields.size(); ++j) {
                if (!fields[j])
                    continue;
                const QString text = j < cells.size() ? cells[j].trimmed() : QString();
                // A missing or blank cell clears its field. With the empty list passed for a gap
                // row this clears every matched field.
                if (text.isEmpty())
                    fields[j]->Clear();
                else
                    SetFieldFromText(fields[j], text);
            }
        });
    };
    ReadSheet(FSheet, [&](int row, const QStringList& cells) {
        if (row <= FHeadingRow)
            return true;
        // rows the file leaves out are records without values
        while (FHeadingRow + done + 1 < row)
            if (!importRow({}))
                return false;
        return importRow(cells);
    });
}
