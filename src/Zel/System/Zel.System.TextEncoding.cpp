#include "Zel.System.TextEncoding.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QStringEncoder>

#include <array>

using namespace Qt::StringLiterals;

namespace {

struct TCodePageName
{
    int CodePage;
    const char* Name;
};

// Code pages and the names the decoders (and the charset detector) use.
// Lookups by name ignore letter case; the first entry of a code page names
// its decoder.
constexpr std::array<TCodePageName, 48> codePageNames{{
    {65001, "UTF-8"}, {1200, "UTF-16LE"}, {1201, "UTF-16BE"}, {12000, "UTF-32LE"}, {12001, "UTF-32BE"},
    {20127, "US-ASCII"}, {20127, "ASCII"},
    {1250, "windows-1250"}, {1251, "windows-1251"}, {1252, "windows-1252"}, {1253, "windows-1253"},
    {1254, "windows-1254"}, {1255, "windows-1255"}, {1256, "windows-1256"}, {1257, "windows-1257"},
    {1258, "windows-1258"}, {874, "windows-874"},
    {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"}, {28593, "ISO-8859-3"}, {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"}, {28597, "ISO-8859-7"}, {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"}, {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"}, {28600, "ISO-8859-10"},
    {28604, "ISO-8859-14"}, {28606, "ISO-8859-16"}, {28601, "ISO-8859-11"}, {28601, "TIS-620"},
    {932, "Shift_JIS"}, {936, "GBK"}, {54936, "GB18030"}, {949, "EUC-KR"}, {950, "Big5"},
    {51932, "EUC-JP"}, {50220, "ISO-2022-JP"}, {20866, "KOI8-R"}, {21866, "KOI8-U"},
    {866, "IBM866"}, {852, "IBM852"}, {855, "IBM855"}, {10000, "macintosh"}, {10007, "x-mac-cyrillic"},
    {10007, "MAC-CYRILLIC"},
}};

QStringDecoder MakeDecoder(const QByteArray& name)
{
    // The mark stays in the text: callers decide whether to skip it.
    return QStringDecoder(name.constData(), QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
}

std::unique_ptr<TEncoding> Make(int codePage, const QByteArray& name)
{
    switch (codePage) {
    case 65001: return TEncoding::UTF8();
    case 1200: return TEncoding::Unicode();
    case 1201: return TEncoding::BigEndianUnicode();
    case 12000: return std::make_unique<TEncoding>(12000, "UTF-32LE"_ba, "\xFF\xFE\x00\x00"_ba, 4);
    case 12001: return std::make_unique<TEncoding>(12001, "UTF-32BE"_ba, "\x00\x00\xFE\xFF"_ba, 4);
    default: break;
    }
    if (!MakeDecoder(name).isValid())
        return nullptr;
    // Only the East Asian multi-byte sets have more than one byte per
    // character; none of them has a mark.
    return std::make_unique<TEncoding>(codePage, name, QByteArray(), 1);
}

} // namespace

TEncoding::TEncoding(int codePage, QByteArray name, QByteArray preamble, int codeUnitBytes)
    : FCodePage(codePage), FName(std::move(name)), FPreamble(std::move(preamble)), FCodeUnitBytes(codeUnitBytes)
{
}

std::unique_ptr<TEncoding> TEncoding::UTF8()
{
    return std::make_unique<TEncoding>(65001, "UTF-8"_ba, "\xEF\xBB\xBF"_ba, 1);
}

std::unique_ptr<TEncoding> TEncoding::Unicode()
{
    return std::make_unique<TEncoding>(1200, "UTF-16LE"_ba, "\xFF\xFE"_ba, 2);
}

std::unique_ptr<TEncoding> TEncoding::BigEndianUnicode()
{
    return std::make_unique<TEncoding>(1201, "UTF-16BE"_ba, "\xFE\xFF"_ba, 2);
}

std::unique_ptr<TEncoding> TEncoding::Default()
{
    return std::make_unique<TEncoding>(0, "UTF-8"_ba, QByteArray(), 1);
}

std::unique_ptr<TEncoding> TEncoding::GetEncoding(int codePage)
{
    if (codePage == 0)
        return Default();
    for (const TCodePageName& entry : codePageNames) {
        if (entry.CodePage == codePage)
            return Make(codePage, QByteArray(entry.Name));
    }
    return nullptr;
}

std::unique_ptr<TEncoding> TEncoding::GetEncoding(const QByteArray& charsetName)
{
    const int codePage = CodePageOf(charsetName);
    if (codePage >= 0)
        return GetEncoding(codePage);
    if (charsetName.isEmpty())
        return nullptr;
    return Make(-1, charsetName);
}

int TEncoding::CodePageOf(const QByteArray& charsetName)
{
    for (const TCodePageName& entry : codePageNames) {
        if (charsetName.compare(entry.Name, Qt::CaseInsensitive) == 0)
            return entry.CodePage;
    }
    return -1;
}

bool TEncoding::TryGetString(QByteArrayView bytes, QString& text) const
{
    QStringDecoder decoder = MakeDecoder(FName);
    QString result = decoder.decode(bytes);
    if (decoder.hasError()) {
        text.clear();
        return false;
    }
    text = std::move(result);
    return true;
}

QString TEncoding::GetString(QByteArrayView bytes) const
{
    QStringDecoder decoder = MakeDecoder(FName);
    return decoder.decode(bytes);
}

void TEncoding::AppendString(QByteArrayView bytes, QString& text) const
{
    // ASCII is what the detector names most scripts, and its decoder here is
    // the charset library's, several times slower than taking each byte
    // below 0x80 as the character it is: a piece of only such bytes is
    // taken so. A piece with any other byte still goes to the decoder.
    if (FCodePage == 20127) {
        uchar any = 0;   // all the bytes or'ed: a sum the compiler takes in vector lanes
        for (const char byte : bytes)
            any |= uchar(byte);
        if (any < 0x80) {
            text.append(QLatin1String(bytes.data(), bytes.size()));
            return;
        }
    }
    QStringDecoder decoder = MakeDecoder(FName);
    const qsizetype start = text.size();
    text.resize(start + decoder.requiredSpace(bytes.size()));
    const QChar* end = decoder.appendToBuffer(text.data() + start, bytes);
    text.resize(end - text.constData());
}

qsizetype TEncoding::CompleteLength(QByteArrayView bytes) const
{
    const qsizetype size = bytes.size();
    if (FCodeUnitBytes == 4)
        return size - size % 4;
    if (FCodeUnitBytes == 2) {
        // A high surrogate waits for its low half.
        const qsizetype even = size - size % 2;
        if (even == 0)
            return 0;
        const uchar high = uchar(bytes[FCodePage == 1201 ? even - 2 : even - 1]);
        return (high & 0xFC) == 0xD8 ? even - 2 : even;
    }
    if (FName == "UTF-8") {
        // Back over the continuation bytes to the sequence's first byte; the
        // sequence waits when it is not complete yet.
        const auto continuation = [&](qsizetype i) { return (uchar(bytes[i]) & 0xC0) == 0x80; };
        qsizetype lead = size - 1;
        while (lead >= 0 && size - lead <= 3 && continuation(lead))
            --lead;
        if (lead < 0 || continuation(lead))
            return size;
        const uchar first = uchar(bytes[lead]);
        const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        return size - lead < length ? lead : size;
    }
    // The East Asian sets (and charsets known only by name) have characters
    // of one to four bytes; every other set here has one byte a character.
    switch (FCodePage) {
    case -1: case 932: case 936: case 54936: case 949: case 950: case 51932: case 50220:
        return -1;
    default:
        return size;
    }
}

QByteArray TEncoding::GetBytes(QStringView text) const
{
    // A writer encodes every line: UTF-8, the usual one, skips the look-up by name.
    QStringEncoder encoder = FName == "UTF-8" ? QStringEncoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless)
                                              : QStringEncoder(FName.constData(), QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

qsizetype TEncoding::ValidLength(QByteArrayView bytes) const
{
    if (FCodeUnitBytes == 2) {
        // The UTF-16 decoder takes a lone surrogate and a cut unit without
        // an error: the units are walked here.
        const bool bigEndian = FCodePage == 1201;
        const auto unit = [&](qsizetype at) {
            const uchar first = uchar(bytes[at]), second = uchar(bytes[at + 1]);
            return char16_t(bigEndian ? first << 8 | second : second << 8 | first);
        };
        qsizetype at = 0;
        while (at + 1 < bytes.size()) {
            const char16_t u = unit(at);
            if (QChar::isLowSurrogate(u))
                return at;
            if (QChar::isHighSurrogate(u)) {
                if (at + 3 >= bytes.size() || !QChar::isLowSurrogate(unit(at + 2)))
                    return at;
                at += 4;
                continue;
            }
            at += 2;
        }
        return at;
    }
    QString text;
    if (TryGetString(bytes, text))
        return bytes.size();
    // The lenient decoding puts U+FFFD where the input stops being text;
    // the bytes before it are those that the characters before it take. A
    // U+FFFD that the input holds as a character of its own is passed over.
    text = GetString(bytes);
    const QByteArray replacement = GetBytes(u"\uFFFD");
    const bool replacementEncodable = IsUnicode();
    qsizetype from = 0;
    qsizetype consumed = 0;
    for (qsizetype at = text.indexOf(QChar(0xFFFD)); at >= 0; at = text.indexOf(QChar(0xFFFD), at + 1)) {
        consumed += GetBytes(QStringView(text).sliced(from, at - from)).size();
        from = at;
        if (!replacementEncodable || !bytes.sliced(qMin(consumed, bytes.size())).startsWith(replacement))
            return qMin(consumed, bytes.size());
        consumed += replacement.size();
        from = at + 1;
    }
    // No replacement character found: only the end is cut.
    return qMin(consumed + GetBytes(QStringView(text).sliced(from)).size(), bytes.size());
}

bool TEncoding::IsUnicode() const
{
    return FName.startsWith("UTF-");
}

bool TEncoding::CanEncode(QStringView text) const
{
    if (IsUnicode())
        return text.isValidUtf16();
    if (FCodePage == 20127) {
        for (const QChar c : text) {
            if (c.unicode() >= 0x80)
                return false;
        }
        return true;
    }
    return GetString(GetBytes(text)) == text;
}
