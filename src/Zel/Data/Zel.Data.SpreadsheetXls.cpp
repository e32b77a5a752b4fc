/*
 * Builds a one-sheet BIFF8 workbook in memory and writes it out as a compound file. BeginSheet
 * keeps the name and width, WriteRow turns a row into cell records in FCells and gathers its texts
 * through StringIndex, and Finish joins the globals, the sheet's opening records and the kept
 * cells into one stream. The calls must come in that order, because the globals hold the string
 * table the rows have filled. Cells refer to strings and XFs by number, so the order in which
 * Globals writes them must match what StringIndex and CellXF give out.
 */
#include "Zel.Data.SpreadsheetXls.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <cstring>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

constexpr quint16 kBOF = 0x0809, kEOF = 0x000A, kCodePage = 0x0042, kWindow1 = 0x003D, kDate1904 = 0x0022,
                  kFont = 0x0031, kFormat = 0x041E, kXF = 0x00E0, kStyle = 0x0293, kPalette = 0x0092,
                  kBoundSheet = 0x0085, kSST = 0x00FC, kContinue = 0x003C, kDimensions = 0x0200,
                  kWindow2 = 0x023E, kLabelSST = 0x00FD, kNumber = 0x0203, kBoolErr = 0x0205, kBlank = 0x0201;
// The limit counts a record's data without its four bytes of type and length. BiffSharedStrings
// splits its data to keep it; the records of fixed size stay well below, the palette for instance
// with 2 + 56 * 4 = 226 bytes.
constexpr qsizetype kMaxRecordData = 8224;

// Palette slots (index 8 is the first): black, white, then our two greys.
constexpr quint8 kWhiteIndex = 9, kDarkGreyIndex = 10, kLightGreyIndex = 11;
// No colour: the system's window text and background.
constexpr quint16 kAutoColours = 0x40 | 0x41 << 7;
constexpr quint16 kFirstFormat = 164;
// Our cell XFs come after the fifteen style XFs and the default cell XF.
constexpr int kFirstCellXF = 16;
constexpr int kFormatKinds = 7;

void Put16(QByteArray& b, quint16 v)
{
    char x[2];
    qToLittleEndian(v, x);
    b.append(x, 2);
}

void Put32(QByteArray& b, quint32 v)
{
    char x[4];
    qToLittleEndian(v, x);
    b.append(x, 4);
}

void PutDouble(QByteArray& b, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    char x[8];
    qToLittleEndian(bits, x);
    b.append(x, 8);
}

void PutUtf16(QByteArray& b, QStringView text)
{
    for (const QChar c : text)
        Put16(b, c.unicode());
}

void Record(QByteArray& out, quint16 type, const QByteArray& data)
{
    Put16(out, type);
    Put16(out, quint16(data.size()));
    out += data;
}

// The format kinds in XF order: general, 0, 0.00, currency, date, time, date-time.
int FormatKind(TSheetCellKind kind, int decimals)
{
    // A number with a decimal count other than 0 shares the two-decimal format. Kinds not named
    // here, such as text and Boolean, fall to general.
    switch (kind) {
    case ckNumber: return decimals == 0 ? 1 : 2;
    case ckCurrency: return 3;
    case ckDate: return 4;
    case ckTime: return 5;
    case ckDateTime: return 6;
    default: return 0;
    }
}

// Indexed by the result of FormatKind. The first four are built-in formats; the last three become
// 164, 165 and 166, which Globals defines with its FORMAT records.
constexpr quint16 kFormatIndexes[kFormatKinds] = {0, 1, 2, 4, kFirstFormat, kFirstFormat + 1, kFirstFormat + 2};

// The style's number must equal its place in the loop of Globals that writes the cell XFs. A date
// in the third style gives 16 + 2 * 7 + 4 = 34.
quint16 CellXF(TSheetRowStyle style, TSheetCellKind kind, int decimals)
{
    return quint16(kFirstCellXF + int(style) * kFormatKinds + FormatKind(kind, decimals));
}

QByteArray XF(quint16 font, quint16 format, bool styleXF, bool wrap, quint8 fill)
{
    QByteArray d;
    Put16(d, font);
    Put16(d, format);
    Put16(d, styleXF ? 0xFFF5 : 0x0001);        // locked; a style's parent is none, a cell's the Normal style
    d.append(char(0x20 | (wrap ? 0x08 : 0)));   // bottom, wrapped or not
    d.append(char(0));
    d.append(char(0));
    d.append(char(styleXF ? 0x00 : 0xFC));      // a cell's own number, font, alignment, border, fill, protection
    Put32(d, 0);                                // no borders
    Put32(d, fill ? 1u << 26 : 0u);             // solid fill
    // The low seven bits are the pattern colour, the next seven the background: dark grey gives
    // 0x0A | 0x2080 = 0x208A. A fill of 0 stands for no fill, so it cannot name a palette colour.
    Put16(d, fill ? quint16(fill | 0x41 << 7) : kAutoColours);
    return d;
}

QByteArray Font(quint16 colour)
{
    QByteArray d;
    Put16(d, 200);       // 10 points
    Put16(d, 0);
    Put16(d, colour);
    Put16(d, 400);       // normal weight
    Put16(d, 0);
    d.append(char(0));
    d.append(char(0));
    d.append(char(0));
    d.append(char(0));
    const QString name = u"Arial"_s;
    d.append(char(name.size()));
    d.append(char(1));
    PutUtf16(d, name);
    return d;
}

QByteArray Bof(quint16 kind)
{
    QByteArray d;
    Put16(d, 0x0600);
    Put16(d, kind);
    Put16(d, 0x0DBB);
    Put16(d, 0x07CC);
    Put32(d, 0);
    Put32(d, 0x00000006);
    return d;
}

// Row and column are cut to 16 bits without a check, so the caller must stay within MaxRows and
// MaxColumns; row 65535 is the last one that fits.
void CellStart(QByteArray& d, qint64 row, int col, quint16 xf)
{
    Put16(d, quint16(row));
    Put16(d, quint16(col));
    Put16(d, xf);
}

} // namespace

// One string of 5000 characters shows the split. The two counts and the string header take 8 + 3 =
// 11 bytes, which leaves room for (8224 - 11) / 2 = 4106 characters. The one byte then left holds
// no character, so a CONTINUE record starts with its flag byte and takes the other 894.
QByteArray BiffSharedStrings(const QStringList& Strings, quint32 Uses)
{
    QByteArray out;
    QByteArray data;
    quint16 type = kSST;
    Put32(data, Uses);
    Put32(data, quint32(Strings.size()));
    // Closes the record in progress: the first goes out as SST, those after it as CONTINUE.
    const auto next = [&] {
        Record(out, type, data);
        data.clear();
        type = kContinue;
    };
    for (const QString& text : Strings) {
        // a string's header and its first character stay together
        if (data.size() + 3 + (text.isEmpty() ? 0 : 2) > kMaxRecordData)
            next();
        // The length covers the whole string, even when its characters run on into later records.
        Put16(data, quint16(text.size()));
        data.append(char(1));   // UTF-16 characters
        qsizetype at = 0;
        while (at < text.size()) {
            qsizetype room = (kMaxRecordData - data.size()) / 2;
            if (room == 0) {
                next();
                data.append(char(1));   // the rest of the string, UTF-16 too
                room = (kMaxRecordData - 1) / 2;
            }
            const qsizetype take = std::min(room, text.size() - at);
            PutUtf16(data, QStringView(text).sliced(at, take));
            at += take;
        }
    }
    // Writes what is still pending. An empty table thus still gives one SST record with its two
    // counts.
    next();
    return out;
}

TXlsWriter::TXlsWriter(const QString& FileName)
    : TSpreadsheetWriter(FileName)
{
}

void TXlsWriter::BeginSheet(const QString& Name, int Columns)
{
    FSheetName = MendSheetName(Name);
    FColumns = Columns;
}

// Uses are counted for repeated texts too, while the text is stored once: "a", "b", "a" give the
// indexes 0, 1, 0 with two strings and three uses. The SST record needs both counts.
quint32 TXlsWriter::StringIndex(const QString& Text)
{
    ++FStringUses;
    const auto found = FStringIndexes.constFind(Text);
    if (found != FStringIndexes.cend())
        return *found;
    const auto index = quint32(FStrings.size());
    FStrings.append(Text);
    FStringIndexes.insert(Text, index);
    return index;
}

void TXlsWriter::WriteRow(qint64 Row, TSheetRowStyle Style, const std::vector<TSheetCell>& Cells)
{
    for (std::size_t i = 0; i < Cells.size(); ++i) {
        const TSheetCell& cell = Cells[i];
        const quint16 xf = CellXF(Style, cell.Kind, cell.Decimals);
        QByteArray d;
        CellStart(d, Row, int(i), xf);
        switch (cell.Kind) {
        case ckEmpty:
            Record(FCells, kBlank, d);
            break;
        case ckText:
        case ckPicture:
            Put32(d, StringIndex(cell.Text));
            Record(FCells, kLabelSST, d);
            break;
        case ckBoolean:
            // The second byte tells a Boolean (0) from an error code, since the record type serves
            // both.
            d.append(char(cell.Value != 0 ? 1 : 0));
            d.append(char(0));
            Record(FCells, kBoolErr, d);
            break;
        default:
            // Dates and times are plain numbers in the file too; the number format of the cell's
            // XF is what shows them as dates.
            PutDouble(d, cell.Value);
            Record(FCells, kNumber, d);
            break;
        }
    }
    // The last row written sets the sheet's height in DIMENSIONS, so rows must come in ascending
    // order.
    FRows = Row + 1;
}

QByteArray TXlsWriter::Globals(quint32 SheetOffset) const
{
    QByteArray out;
    Record(out, kBOF, Bof(0x0005));
    QByteArray d;
    Put16(d, 1200);   // UTF-16
    Record(out, kCodePage, d);
    d.clear();
    for (const quint16 v : {0, 0, 0x4000, 0x2000, 0x0038, 0, 0, 1, 0x0258})
        Put16(d, v);
    Record(out, kWindow1, d);
    d.clear();
    Put16(d, 0);
    Record(out, kDate1904, d);
    // fonts 0 to 3, then 5 (a font index of 4 is never used): the header's white
    for (int i = 0; i < 4; ++i)
        Record(out, kFont, Font(0x7FFF));
    Record(out, kFont, Font(kWhiteIndex));
    for (int i = 4; i < kFormatKinds; ++i) {
        d.clear();
        Put16(d, kFormatIndexes[i]);
        const QString code = SheetNumberFormat(i == 4 ? ckDate : i == 5 ? ckTime : ckDateTime, 0);
        Put16(d, quint16(code.size()));
        d.append(char(1));
        PutUtf16(d, code);
        Record(out, kFormat, d);
    }
    for (int i = 0; i < 15; ++i)
        Record(out, kXF, XF(0, 0, true, false, 0));
    Record(out, kXF, XF(0, 0, false, false, 0));
    // These 21 records become XF 16 to 36: header 16 to 22, plain 23 to 29, grey 30 to 36.
    // Changing this order or the records before it shifts the numbers already stored in the cells.
    for (const TSheetRowStyle style : {rsHeader, rsPlain, rsGrey})
        for (int kind = 0; kind < kFormatKinds; ++kind)
            Record(out, kXF, XF(style == rsHeader ? 5 : 0, kFormatIndexes[kind], false, style != rsHeader,
                style == rsHeader ? kDarkGreyIndex : style == rsGrey ? kLightGreyIndex : 0));
    d.clear();
    Put16(d, 0x8000);   // the built-in Normal style on XF 0
    d.append(char(0));
    d.append(char(char(0xFF)));
    Record(out, kStyle, d);
    d.clear();
    Put16(d, 56);
    // Entry i is colour index i + 8, so entries 2 and 3 are the greys that kDarkGreyIndex and
    // kLightGreyIndex name. The bytes go out as red, green, blue and a zero.
    for (int i = 0; i < 56; ++i) {
        const quint32 rgb = i == 0 ? 0x000000 : i == 1 ? 0xFFFFFF : i == 2 ? 0x606060 : i == 3 ? 0xE0E0E0 : 0xFFFFFF;
        d.append(char(rgb >> 16));
        d.append(char(rgb >> 8 & 0xFF));
        d.append(char(rgb & 0xFF));
        d.append(char(0));
    }
    Record(out, kPalette, d);
    d.clear();
    Put32(d, SheetOffset);
    d.append(char(0));   // visible
    d.append(char(0));   // worksheet
    d.append(char(FSheetName.size()));
    d.append(char(1));
    PutUtf16(d, FSheetName);
    Record(out, kBoundSheet, d);
    out += BiffSharedStrings(FStrings, FStringUses);
    Record(out, kEOF, {});
    return out;
}

void TXlsWriter::Finish()
{
    // The sheet's place is written in the globals, whose size does not depend on it.
    const QByteArray sized = Globals(0);
    QByteArray stream = Globals(quint32(sized.size()));
    Record(stream, kBOF, Bof(0x0010));
    QByteArray d;
    Put32(d, 0);
    // DIMENSIONS holds the first row and column and the ones after the last, hence the counts and
    // not the last indexes.
    Put32(d, quint32(FRows));
    Put16(d, 0);
    Put16(d, quint16(FColumns));
    Put16(d, 0);
    Record(stream, kDimensions, d);
    stream += FCells;
    FCells.clear();
    d.clear();
    for (const quint16 v : {0x06B6, 0, 0, 0x40, 0, 0, 0})
        Put16(d, v);
    Put32(d, 0);
    Record(stream, kWindow2, d);
    Record(stream, kEOF, {});

    // The library is set up once in the process, however many writers finish and on whichever
    // threads.
    static std::once_flag initialised;
    std::call_once(initialised, [] { gsf_init(); });
    GError* error = nullptr;
    GsfOutput* file = gsf_output_stdio_new(QFile::encodeName(FFile.TempName()).constData(), &error);
    if (!file) {
        // The message is copied before the GError that owns it is freed.
        const QString reason = error ? QString::fromUtf8(error->message) : QString();
        if (error)
            g_error_free(error);
        Fail(reason);
    }
    GsfOutfile* ole = gsf_outfile_msole_new(file);
    // The compound file holds its own reference to the output, so ours can go at once.
    g_object_unref(file);
    GsfOutput* workbook = gsf_outfile_new_child(ole, "Workbook", FALSE);
    // Results are kept and looked at after the objects are released, so a failed write leaks
    // neither of them. Closing the child comes before closing the container, which then writes its
    // directory.
    const bool written = gsf_output_write(workbook, std::size_t(stream.size()),
        reinterpret_cast<const guint8*>(stream.constData()));
    const bool closed = gsf_output_close(workbook);
    g_object_unref(workbook);
    const bool done = gsf_output_close(GSF_OUTPUT(ole));
    // The error belongs to the container, so its text must be copied before the last reference
    // goes.
    QString reason;
    if (const GError* e = gsf_output_error(GSF_OUTPUT(ole)))
        reason = QString::fromUtf8(e->message);
    g_object_unref(ole);
    if (!written || !closed || !done)
        Fail(reason);
    // Reached after the container has closed without error, so an incomplete file does not become
    // the target.
    FFile.Commit();
}
