/*
 * Turns the records of a dataset into one JSON object, gathered as UTF-8 in the buffer FOut and
 * passed to the stream in pieces. The export hooks rely on their order: BeginExport opens the
 * object, WriteHeader settles the columns and opens the rows array, WriteRecord adds one object
 * per call, and EndExport closes what was opened. A value comes either straight from the record's
 * stored bytes or, when that route declines, from its field; both end in the same Append
 * functions, so the text does not depend on the route. Taking something back means truncating FOut
 * to a remembered size, which works because WriteRecord hands bytes to the stream only after its
 * row is complete.
 */
#include "Zel.Data.ExportToJSON.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.DateTime.h"
#include "Zel.DataSet.Data.h"
#include "Zel.DataSet.h"
#include "Zel.System.DataConversion.h"
#include "Zel.System.JSON.h"
#include "Zel.System.FileTools.h"

#include <QtCore/QMetaType>
#include <QtCore/QVariant>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

using namespace Qt::StringLiterals;

namespace {

// The document is written in pieces of about this many bytes.
constexpr qsizetype kWriteChunk = 32768;

// The compact form gets nothing here, so callers can ask for a break unconditionally and still
// produce a single line.
void AppendNewLine(QByteArray& Out, bool Indented, int Level)
{
    if (!Indented)
        return;
    // The room is exact: CR, LF and two blanks per level, 8 bytes at level 3. All of it is filled
    // below, so no CutBytes is needed afterwards.
    char* at = ExtendBytes(Out, 2 + Level * 2);
    *at++ = '\r';
    *at++ = '\n';
    std::fill_n(at, Level * 2, ' ');
}

// A member of an object whose braces stand at Level.
void AppendJsonMember(QByteArray& Out, QStringView Name, const TJSONValue& Value, bool Indented, int Level, bool First)
{
    if (!First)
        Out += ',';
    // The member stands one level deeper than the braces, and its value starts at that same level,
    // so a nested object's closing brace lines up with its member's name.
    AppendNewLine(Out, Indented, Level + 1);
    AppendJsonString(Out, Name, Indented);
    Out += Indented ? ": " : ":";
    AppendJsonText(Out, Value, Indented, Level + 1);
}

char* PutHex4(char* At, char16_t u)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    *At++ = '\\';
    *At++ = 'u';
    // Takes the four hex digits from the highest to the lowest, so small units keep their leading
    // zeros.
    for (int shift = 12; shift >= 0; shift -= 4)
        *At++ = digits[(u >> shift) & 0xF];
    return At;
}

char* PutText(char* At, std::string_view Text)
{
    return std::copy(Text.begin(), Text.end(), At);
}

// The exact decimal digits of a double whose seventeen-digit rounding is a
// tie: a value with q binary fraction digits is N / 10^q exactly (N = its odd
// mantissa times 5^q); it ties at seventeen digits when N has eighteen.
// Qt rounds such a tie away from zero, std::to_chars to even.
std::optional<std::uint64_t> TieDigits(double Value, int& FractionDigits)
{
    // Value must be finite and not zero. PutFloat sorts out the other cases first; a zero mantissa
    // would make the shift by its trailing zeros 64 bits wide, which is undefined.
    const auto bits = std::bit_cast<std::uint64_t>(Value);
    const int biased = int(bits >> 52 & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
    // This is the exponent of a subnormal, which has no hidden bit. A normal value gets bit 52
    // added and its own exponent, so that in both cases the value is mantissa * 2^exponent.
    int exponent = -1074;
    if (biased != 0) {
        mantissa |= std::uint64_t(1) << 52;
        exponent = biased - 1075;
    }
    // Stripping the trailing zero bits makes the mantissa odd, and q is then the smallest number
    // of binary fraction digits. For 2^-25 the mantissa becomes 1 and q is 25.
    const int zeros = std::countr_zero(mantissa);
    mantissa >>= zeros;
    const int q = -(exponent + zeros);
    if (q < 1)
        return std::nullopt;   // a whole number: no digit after the point to tie on
    constexpr std::uint64_t low = 100000000000000000ULL, high = 1000000000000000000ULL;   // 10^17, 10^18
    std::uint64_t n = mantissa;
    for (int i = 0; i < q; ++i) {
        // The test comes before the multiplication, so n stays below 10^18 and cannot overflow 64
        // bits. It also ends the loop early for tiny values, whose q can exceed a thousand.
        if (n >= high / 5)
            return std::nullopt;   // more than eighteen digits
        n *= 5;
    }
    // With at most seventeen digits the value is written exactly, so nothing is rounded and there
    // is no tie.
    if (n < low)
        return std::nullopt;
    // N is an odd multiple of 5, so its last digit is a 5: dropping that digit is exactly the
    // halfway case. 2^-25 gives N = 298023223876953125 with 25 fraction digits.
    FractionDigits = q;
    return n;
}

// Digits (no trailing zeros) and the exponent of the first in the C 'g'
// form of precision 17: scientific below 1e-4 or from 1e17, at least two
// exponent digits.
char* PutGeneral(char* At, bool Negative, const char* Digits, int Count, int Exponent)
{
    // Exponent is the power of ten of the first digit. Digits "15" give "1500" for exponent 3,
    // "1.5" for 0, "0.015" for -2 and "1.5e-05" for -5.
    if (Negative)
        *At++ = '-';
    if (Exponent < -4 || Exponent >= 17) {
        *At++ = Digits[0];
        if (Count > 1) {
            *At++ = '.';
            At = std::copy(Digits + 1, Digits + Count, At);
        }
        *At++ = 'e';
        *At++ = Exponent < 0 ? '-' : '+';
        // The sign is already written, so only the magnitude follows, with a zero in front when it
        // has a single digit.
        const int magnitude = std::abs(Exponent);
        if (magnitude < 10)
            *At++ = '0';
        return std::to_chars(At, At + 4, magnitude).ptr;
    }
    if (Exponent < 0) {
        *At++ = '0';
        *At++ = '.';
        // The digit at 10^Exponent needs -Exponent - 1 zeros after the point: two for an exponent
        // of -3, as in 0.0015.
        At = std::fill_n(At, -Exponent - 1, '0');
        return std::copy(Digits, Digits + Count, At);
    }
    const int whole = Exponent + 1;
    // All digits lie before the point, so zeros fill the remaining places and no point is written.
    if (Count <= whole) {
        At = std::copy(Digits, Digits + Count, At);
        return std::fill_n(At, whole - Count, '0');
    }
    At = std::copy(Digits, Digits + whole, At);
    *At++ = '.';
    return std::copy(Digits + whole, Digits + Count, At);
}

// The JSON number text of a double: what QString::number(value, 'g', 17)
// writes (a zero without its sign, ties away from zero), at most 32 bytes;
// the infinities SQLite keeps as 9e999 and -9e999, which read back as
// infinity. NaN has no text: nullptr.
char* PutFloat(char* At, double Value)
{
    // The order of the tests matters: infinities, NaN and zero must be gone before TieDigits takes
    // the bits apart. Negative zero compares equal to 0 and so loses its sign.
    if (std::isinf(Value))
        return PutText(At, Value > 0 ? "9e999" : "-9e999");
    if (std::isnan(Value))
        return nullptr;
    if (Value == 0) {
        *At++ = '0';
        return At;
    }
    int fraction = 0;
    if (const auto tie = TieDigits(Value, fraction)) {
        char digits[24];
        // Rounds the magnitude up, which is away from zero for both signs because the sign is
        // added later. For 2^-25 the digits become 29802322387695313, where rounding to even would
        // end in 312.
        const std::uint64_t rounded = *tie / 10 + 1;   // the dropped digit is a 5
        int count = int(std::to_chars(digits, digits + sizeof digits, rounded).ptr - digits);
        // The first of N's eighteen digits stands at 10^(17 - fraction), so 2^-25 gets exponent -8
        // and the text 2.9802322387695313e-08.
        const int exponent = 17 - fraction + (count - 17);   // a carry to 10^17 adds a digit
        // The general form shows no trailing zeros, and PutGeneral expects them gone; a carry is
        // what can leave a long row of them.
        while (count > 1 && digits[count - 1] == '0')
            --count;
        return PutGeneral(At, Value < 0, digits, count, exponent);
    }
    // Without a tie both rounding rules agree, so the library's result can be used directly. 0.1
    // comes out as 0.10000000000000001.
    return std::to_chars(At, At + 32, Value, std::chars_format::general, 17).ptr;
}

bool IsTextType(TFieldType type)
{
    switch (type) {
    case ftString: case ftMemo: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftWideMemo:
        return true;
    default:
        return false;
    }
}

// A text that begins and ends with the brackets of an object or array and
// parses as one.
std::optional<TJSONValue> EmbeddedJson(QStringView text)
{
    // The cheap look at the outer characters spares ordinary texts a parse. Texts such as 123 or
    // true stay strings although they are valid JSON, and {draft} passes this test but fails to
    // parse, so it stays a string too.
    const QStringView trimmed = text.trimmed();
    if (trimmed.size() < 2)
        return std::nullopt;
    const QChar first = trimmed.front(), last = trimmed.back();
    if (!((first == u'{' && last == u'}') || (first == u'[' && last == u']')))
        return std::nullopt;
    auto parsed = TJSONValue::Parse(trimmed);
    if (!parsed || !(parsed->IsObject() || parsed->IsArray()))
        return std::nullopt;
    return parsed;
}

} // namespace

// Out must offer 32 bytes. No terminating zero is written, so the returned end is the only mark of
// the length.
char* FloatToJsonChars(double Value, char* Out)
{
    return PutFloat(Out, Value);
}


// Runs of characters that need no escape are copied: ASCII byte by byte,
// others as UTF-8.
void AppendJsonString(QByteArray& Out, QStringView Text, bool Indented)
{
    const char16_t* p = Text.utf16();
    const char16_t* const end = p + Text.size();
    // Reserves for the worst case of every unit escaped, plus the two quotes, so the loop can
    // write without bounds checks; CutBytes gives back the unused part.
    char* at = ExtendBytes(Out, Text.size() * 6 + 2);   // \uXXXX is the longest form of one unit
    *at++ = '"';
    while (p < end) {
        const char16_t* run = p;
        char16_t wide = 0;   // the bits of the run's units: >= 0x80 means not ASCII
        while (p < end) {
            const char16_t u = *p;
            if (u < 0x20 || u == u'"' || u == u'\\' || (!Indented && u > 0x7F))
                break;
            wide |= u;
            ++p;
        }
        if (wide < 0x80) {
            for (const char16_t* q = run; q < p; ++q)
                *at++ = char(*q);
        } else {
            // UTF-8 needs at most three bytes per UTF-16 unit, well within the six reserved.
            at = Utf16ToUtf8Chars(QStringView(run, p), at, lsQuestionMark);
        }
        if (p == end)
            break;
        // The unit that ended the run needs an escape. Its backslash is written first, which is
        // why the PutHex4 branch steps back by one: that function writes its own backslash.
        const char16_t u = *p++;
        *at++ = '\\';
        if (u == u'"' || u == u'\\')
            *at++ = char(u);
        else if (Indented && u == u'\n')
            *at++ = 'n';
        else if (Indented && u == u'\r')
            *at++ = 'r';
        else if (Indented && u == u'\t')
            *at++ = 't';
        else
            at = PutHex4(at - 1, u);
    }
    *at++ = '"';
    CutBytes(Out, at);
}

// Level is where the value's own brackets stand; contents go one level deeper through recursion.
// Empty arrays and objects get no line break and stay [] and {}.
void AppendJsonText(QByteArray& Out, const TJSONValue& Value, bool Indented, int Level)
{
    switch (Value.Kind()) {
    case TJSONValue::jkNull:
        Out += "null";
        break;
    case TJSONValue::jkBoolean:
        Out += Value.AsBoolean() ? "true" : "false";
        break;
    case TJSONValue::jkNumber:
        // The number's raw text is used without a conversion to double here, so this step rounds
        // nothing.
        Out += Value.RawText().toUtf8();
        break;
    case TJSONValue::jkString:
        AppendJsonString(Out, Value.RawText(), Indented);
        break;
    case TJSONValue::jkArray:
        Out += '[';
        for (qsizetype i = 0; i < Value.Count(); ++i) {
            if (i > 0)
                Out += ',';
            AppendNewLine(Out, Indented, Level + 1);
            AppendJsonText(Out, Value.At(i), Indented, Level + 1);
        }
        if (Value.Count() > 0)
            AppendNewLine(Out, Indented, Level);
        Out += ']';
        break;
    case TJSONValue::jkObject:
        Out += '{';
        for (qsizetype i = 0; i < Value.MemberCount(); ++i)
            AppendJsonMember(Out, Value.Member(i).Name, Value.Member(i).Value, Indented, Level, i == 0);
        if (Value.MemberCount() > 0)
            AppendNewLine(Out, Indented, Level);
        Out += '}';
        break;
    }
}

// An empty result is what excludes a column: IsWritten tests for it. A type given a name here also
// needs a case in AppendFieldValue, or its column would be announced in the header while its
// values are dropped.
QString JsonTypeName(TFieldType Type, bool IncludeBlobs)
{
    if (IsTextType(Type))
        return u"text"_s;
    switch (Type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftLongWord:
    case ftShortint: case ftByte:
        return u"integer"_s;
    case ftBoolean: return u"boolean"_s;
    case ftFloat: case ftSingle: return u"float"_s;
    case ftCurrency: return u"currency"_s;
    case ftDate: return u"date"_s;
    case ftTime: return u"time"_s;
    case ftDateTime: return u"datetime"_s;
    case ftBlob: return IncludeBlobs ? u"blob"_s : QString();
    case ftGraphic: return IncludeBlobs ? u"graphic"_s : QString();
    case ftGuid: return u"guid"_s;
    default: return QString();
    }
}

// A name that finds no field is treated like an unsupported type: the column is skipped, with no
// error raised here.
bool TJSONExporter::IsWritten(TField* Field) const
{
    return Field && !JsonTypeName(Field->DataType(), IncludeBlobs()).isEmpty();
}

void TJSONExporter::Write(QIODevice& Stream)
{
    if (FOut.isEmpty())
        return;
    WriteAllBytes(Stream, FOut);
    FOut.resize(0);   // keeps the room for the next piece
}

// Only resets the state and starts the buffer; nothing reaches the stream yet. The reserve leaves
// 16384 bytes beyond the flush limit, so a row that passes the limit usually fits without a
// reallocation.
void TJSONExporter::BeginExport(QIODevice& /*Stream*/)
{
    FOut.clear();
    FOut.reserve(kWriteChunk + kWriteChunk / 2);
    FOut += '{';
    FStarted = true;
    FHeaderDone = false;
    FRows = 0;
    // Null for a dataset of another class; the stored-value route is then off and values come from
    // their fields.
    FDLDataSet = dynamic_cast<TDLDataSet*>(DataSet());
}

void TJSONExporter::AppendMember(QByteArray& Out, const QString& Name, int Level) const
{
    AppendNewLine(Out, FIndented, Level);
    AppendJsonString(Out, Name, FIndented);
    Out += FIndented ? ": " : ":";
}

// Must run before the first WriteRecord, which indexes FColumns and FFields by field position.
void TJSONExporter::WriteHeader(QIODevice& Stream)
{
    FFields = FindExportFields(DataSet(), FieldNames());
    FColumns.clear();
    TDLDataSet* stored = FDLDataSet && FDLDataSet->KeepsStorageClasses() ? FDLDataSet : nullptr;
    TJSONValue columns = TJSONValue::Array();
    for (int i = 0; i < FieldNames().size(); ++i) {
        TField* field = ExportField(DataSet(), FFields, FieldNames(), i);
        TColumn column;
        if (IsWritten(field)) {
            column.Written = true;
            column.Type = field->DataType();
            column.Stored = StoredColumnKind(stored, field);
            // These are the kinds AppendStoredValue has a case for, and the two lists must change
            // together. A kind listed only here would still come out right, but each value would
            // be started, truncated and written again through the field.
            column.FromStored = column.Stored == skInteger || column.Stored == skFloat || column.Stored == skMemo
                || column.Stored == skBlob;
            // The start of the member is composed once, with its break and escaped name, and
            // copied for each record. Level 3 follows from the nesting: document 0, rows 1, record
            // 2, its members 3.
            AppendMember(column.Name, field->FieldName(), 3);
            TJSONValue header = TJSONValue::Object();
            header.Add(u"name"_s, TJSONValue::String(field->FieldName()));
            header.Add(u"type"_s, TJSONValue::String(JsonTypeName(field->DataType(), IncludeBlobs())));
            header.Add(u"size"_s, TJSONValue::Number(std::int64_t(field->Size())));
            columns.Append(std::move(header));
        }
        // Columns that are not written get an entry too, so that FColumns keeps the same indexes
        // as FieldNames.
        FColumns.push_back(std::move(column));
    }
    AppendMember(FOut, u"columns"_s, 1);
    AppendJsonText(FOut, columns, FIndented, 1);
    FOut += ',';
    AppendMember(FOut, u"rows"_s, 1);
    FOut += '[';
    FHeaderDone = true;
    Write(Stream);
}

// The row's object is written member by member as AppendJsonText writes an
// object, without building it first; a row that fails halfway is taken back,
// and so is a member whose value turns out to have no text (NaN).
void TJSONExporter::WriteRecord(QIODevice& Stream, qint64 /*RecordIndex*/)
{
    // Measured before the separating comma, so that taking back a failed row removes the comma as
    // well. FRows has not been raised by then, and the next row still gets the right separator.
    const qsizetype start = FOut.size();
    try {
        if (FRows > 0)
            AppendByte(FOut, ',');
        AppendNewLine(FOut, FIndented, 2);
        AppendByte(FOut, '{');
        const TDLRecData* record =
            FDLDataSet && FDLDataSet->State() == dsBrowse ? FDLDataSet->GetActiveRecData() : nullptr;
        bool first = true;
        for (int i = 0; i < FieldNames().size(); ++i) {
            const TColumn& column = FColumns[std::size_t(i)];
            if (!column.Written)
                continue;
            TField* field = ExportField(DataSet(), FFields, FieldNames(), i);
            const qsizetype member = FOut.size();
            // The comma depends on the members kept so far, not on the column's position: if the
            // first column holds a NaN, the second one starts the object without a comma.
            const auto startMember = [&] {
                if (!first)
                    AppendByte(FOut, ',');
                AppendBytes(FOut, column.Name);
            };
            // Three outcomes: empty means the stored route gave nothing and the field is asked,
            // true keeps the member, and false drops it without asking the field again.
            std::optional<bool> written;
            if (record && column.FromStored) {
                const TDLRecData::TStoredValue stored = record->StoredValue(field);
                if (stored.State == TDLRecData::svNull)
                    continue;
                if (stored.State == TDLRecData::svWhole) {
                    startMember();
                    written = AppendStoredValue(field, column, stored.Storage, stored.Bytes());
                    // The member's start is already in the buffer; it must go before the field
                    // route writes it a second time.
                    if (!written)
                        FOut.truncate(member);
                }
            }
            if (!written) {
                if (field->IsNull())
                    continue;
                startMember();
                written = AppendFieldValue(field, column);
            }
            if (*written)
                first = false;
            else
                FOut.truncate(member);
        }
        if (!first)
            AppendNewLine(FOut, FIndented, 2);
        AppendByte(FOut, '}');
    } catch (...) {
        FOut.truncate(start);
        throw;
    }
    // Counting and flushing come after the try block, because the remembered start would no longer
    // fit the buffer once Write has emptied it.
    ++FRows;
    if (FOut.size() >= kWriteChunk)
        Write(Stream);
}

// Does nothing unless BeginExport has run, and a second call after a completed one is harmless. If
// WriteHeader was never reached, no rows array is closed and the document is an empty object.
void TJSONExporter::EndExport(QIODevice& Stream)
{
    if (!FStarted)
        return;
    if (FHeaderDone) {
        if (FRows > 0)
            AppendNewLine(FOut, FIndented, 1);
        FOut += ']';
    }
    AppendNewLine(FOut, FIndented, 0);
    FOut += '}';
    Write(Stream);
    FOut.clear();
    FStarted = false;
    FFields.clear();
    FColumns.clear();
}

// MIME Base64 in a JSON string: lines of 76 letters, the CR LF between them
// escaped as the document's form escapes them.
void TJSONExporter::AppendBase64(const QByteArray& Bytes)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // These are the escapes as they appear in the document, 4 characters in the indented form and
    // 12 in the compact one, not real line breaks.
    const std::string_view newLine = FIndented ? "\\r\\n" : "\\u000D\\u000A";
    const qsizetype groups = (Bytes.size() + 2) / 3;
    // Rounds up to full lines. 57 bytes give 76 letters and one line without a break; 58 bytes
    // give 80 letters, two lines and one break. Empty input gives zero lines, hence the max below,
    // and is written as "".
    const qsizetype lines = (groups * 4 + 75) / 76;
    char* at = ExtendBytes(FOut, groups * 4 + std::max<qsizetype>(lines - 1, 0) * qsizetype(newLine.size()) + 2);
    *at++ = '"';
    const auto* b = reinterpret_cast<const unsigned char*>(Bytes.constData());
    const qsizetype n = Bytes.size();
    const qsizetype whole = n - n % 3;
    int column = 0;
    for (qsizetype i = 0; i < whole; i += 3) {
        // The break is written before the group that needs it, so a text that ends exactly at 76
        // letters has none at its end.
        if (column == 76) {
            at = PutText(at, newLine);
            column = 0;
        }
        const unsigned v = unsigned(b[i]) << 16 | unsigned(b[i + 1]) << 8 | unsigned(b[i + 2]);
        at[0] = letters[v >> 18];
        at[1] = letters[(v >> 12) & 63];
        at[2] = letters[(v >> 6) & 63];
        at[3] = letters[v & 63];
        at += 4;
        column += 4;
    }
    if (whole < n) {   // one or two bytes left: padded with "="
        if (column == 76)
            at = PutText(at, newLine);
        // One byte left gives two letters and "==", two bytes give three letters and "=". The
        // single byte 0x4D becomes TQ==.
        const bool two = whole + 1 < n;
        const unsigned v = unsigned(b[whole]) << 16 | (two ? unsigned(b[whole + 1]) << 8 : 0u);
        at[0] = letters[v >> 18];
        at[1] = letters[(v >> 12) & 63];
        at[2] = two ? letters[(v >> 6) & 63] : '=';
        at[3] = '=';
        at += 4;
    }
    *at++ = '"';
    CutBytes(FOut, at);
}

// With jvfSource the bytes go straight to Base64. Otherwise recognized JSONB is written as a
// string or embedded; for embedding, a JSON null, a JSON string or text that does not parse falls
// through to Base64.
bool TJSONExporter::AppendBlobValue(TField* Field, const QByteArray& Bytes)
{
    if (FJsonValues != jvfSource) {
        QString json;
        if (ExporterBytesJsonbText(Field, Bytes, json)) {
            if (FJsonValues == jvfText) {
                AppendJsonString(FOut, json, FIndented);
                return true;
            }
            auto parsed = TJSONValue::Parse(json);
            if (parsed && !parsed->IsNull() && parsed->Kind() != TJSONValue::jkString) {
                AppendJsonText(FOut, *parsed, FIndented, 3);
                return true;
            }
        }
    }
    AppendBase64(Bytes);
    return true;
}

// Only jvfEmbedded looks inside a text. An embedded value is written anew from its parsed form, so
// its original spacing is replaced by the document's own.
void TJSONExporter::AppendText(QStringView Text)
{
    if (FJsonValues == jvfEmbedded)
        if (auto embedded = EmbeddedJson(Text)) {
            AppendJsonText(FOut, *embedded, FIndented, 3);
            return;
        }
    AppendJsonString(FOut, Text, FIndented);
}

void TJSONExporter::AppendInteger(std::int64_t Value)
{
    // The longest value, -9223372036854775808, takes 20 characters.
    char* at = ExtendBytes(FOut, 24);
    CutBytes(FOut, std::to_chars(at, at + 24, Value).ptr);
}

bool TJSONExporter::AppendFloat(double Value)
{
    char* at = ExtendBytes(FOut, 32);
    char* end = PutFloat(at, Value);
    // For NaN the buffer is cut back to where the number would have begun. The member's name is
    // still there, and WriteRecord removes it on seeing false.
    CutBytes(FOut, end ? end : at);
    return end != nullptr;
}

// The check for values that do not fit the column comes first, because the typed accessors below
// assume the declared type.
bool TJSONExporter::AppendFieldValue(TField* Field, const TColumn& Column)
{
    // The writer's fields are its dataset's: asked straight, as FieldSuspiciousValueAsVariant would.
    if (FDLDataSet ? FDLDataSet->SuspiciousValueAsVariant(Field, FSuspicious)
                   : FieldSuspiciousValueAsVariant(Field, FSuspicious))
        return AppendVariantValue(Field, FSuspicious);
    switch (Column.Type) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar:
        AppendText(Field->AsString());
        return true;
    case ftMemo: case ftWideMemo:
        AppendText(MemoText(ExportBlobBytes(Field, FDLDataSet)));
        return true;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftLongWord:
    case ftShortint: case ftByte:
        AppendInteger(Field->AsLargeInt());
        return true;
    case ftBoolean:
        FOut += Field->AsBoolean() ? "true" : "false";
        return true;
    case ftFloat: case ftSingle: case ftCurrency:
        return AppendFloat(Field->AsFloat());
    case ftDate:
        AppendJsonString(FOut, DateToISOStr(Field->AsDateTime()), FIndented);
        return true;
    case ftTime:
        AppendJsonString(FOut, TimeToISOStr(Field->AsDateTime()), FIndented);
        return true;
    case ftDateTime:
        AppendJsonString(FOut, DateTimeToISOStr(Field->AsDateTime()), FIndented);
        return true;
    case ftBlob: case ftGraphic:
        // False for a field that is null at this point makes WriteRecord drop the member instead
        // of writing an empty string.
        return !Field->IsNull() && AppendBlobValue(Field, ExportBlobBytes(Field, FDLDataSet));
    case ftGuid:
        AppendText(GUIDFieldAsString(Field, false));
        return true;
    default:
        return false;
    }
}

// A whole value of the column's own storage class is never suspicious in its
// column (StoredColumnKind): written as the field's route would write it.
std::optional<bool> TJSONExporter::AppendStoredValue(
    TField* Field, const TColumn& Column, int Storage, const QByteArray& Bytes)
{
    // Each case first compares the value's storage class with the column's, since the bytes are
    // decoded according to that class. A mismatch answers nullopt and leaves the value to
    // AppendFieldValue, whereas false from AppendFloat is final.
    switch (Column.Stored) {
    case skInteger:
        if (Storage != scInteger)
            return std::nullopt;
        AppendInteger(BytesToInt64(Bytes));
        return true;
    case skFloat:
        if (Storage != scFloat)
            return std::nullopt;
        return AppendFloat(BytesToDouble(Bytes));
    case skMemo:
        if (Storage != scText)
            return std::nullopt;
        // a stored text's blob data is its raw value (GetBlobData)
        AppendText(MemoText(Bytes));
        return true;
    case skBlob:
        if (Storage != scBlob)
            return std::nullopt;
        return AppendBlobValue(Field, Bytes);
    default:
        return std::nullopt;
    }
}

// A stored value that does not fit its column, written as its own kind.
bool TJSONExporter::AppendVariantValue(TField* Field, const QVariant& Value)
{
    switch (Value.typeId()) {
    case QMetaType::QByteArray:
        return AppendBlobValue(Field, Value.toByteArray());
    case QMetaType::Float: case QMetaType::Double:
        return AppendFloat(Value.toDouble());
    case QMetaType::Short: case QMetaType::Int: case QMetaType::SChar: case QMetaType::UChar:
    case QMetaType::Char: case QMetaType::UShort: case QMetaType::Long: case QMetaType::LongLong:
        AppendInteger(Value.toLongLong());
        return true;
    // Unsigned values are kept apart because AppendInteger takes a signed 64-bit number, and
    // anything above 9223372036854775807 would not fit it.
    case QMetaType::UInt: case QMetaType::ULong: case QMetaType::ULongLong: {
        char* at = ExtendBytes(FOut, 24);
        CutBytes(FOut, std::to_chars(at, at + 24, Value.toULongLong()).ptr);
        return true;
    }
    default:
        AppendJsonString(FOut, Value.toString(), FIndented);
        return true;
    }
}

// The options have to be set before Export: WriteHeader uses them to choose the columns and to
// compose the member names.
void ExportDataSetToJSON(TDataSet* DataSet, const QString& FileName, bool IncludeBlobs,
    TZelJsonValueFormat JsonValues, bool Indented)
{
    TJSONExporter exporter;
    exporter.SetDataSet(DataSet);
    exporter.SetIncludeBlobs(IncludeBlobs);
    exporter.SetJsonValues(JsonValues);
    exporter.SetIndented(Indented);
    exporter.Export(FileName);
}
