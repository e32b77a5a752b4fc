/*
 * Guesses the encoding of raw bytes with uchardet and answers a new TEncoding. A file is opened
 * and passed on as a stream, a stream is read up to the byte limit, and those bytes go through
 * DetectCharset and then EncodingForDetection. Input that is empty or cannot be opened falls back
 * to the base detector. Each detection makes its own library handle, so calls share no state. The
 * unit registers its single detector instance at initialisation.
 */
#include "Zel.System.Encoding.Uchardet.h"

#include "Zel.System.Initialization.h"
#include "Zel.System.TextEncoding.h"

#include <QtCore/QFile>

#include <uchardet.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct TUchardetDeleter
{
    void operator()(uchardet_t handle) const { uchardet_delete(handle); }
};

// The library takes an int length; larger buffers go in slices.
void Feed(uchardet_t handle, const char* buffer, qsizetype size)
{
    constexpr qsizetype slice = 1 << 24;
    // The handle keeps its state between calls, so the slices count as one text: 40,000,000 bytes
    // go in as 16,777,216, 16,777,216 and 6,445,568.
    for (qsizetype done = 0; done < size; done += slice)
        uchardet_handle_data(handle, buffer + done, static_cast<size_t>(std::min(slice, size - done)));
}

// Tests a UTF-16 answer by the byte before each carriage return. Without a carriage return both
// counts stay 0, and 0 > 0 is false, so the UTF-16 answer stands.
bool LooksLikeSingleByteText(const char* buffer, qsizetype size)
{
    qsizetype zeros = 0;
    qsizetype low = 0;
    for (qsizetype i = 0; i + 1 < size; ++i) {
        if (buffer[i + 1] != 13)
            continue;
        // Unsigned, because where char is signed the bytes from 0x80 up would be negative and
        // count as below 80.
        const auto b = static_cast<unsigned char>(buffer[i]);
        if (b == 0)
            ++zeros;
        if (b < 80)
            ++low;
    }
    return low > 10 * zeros;
}

// The library names a mark-detected UTF-16 or UTF-32 without its byte
// order, and calls Western text without bytes 0x80 to 0x9F ISO-8859-1;
// windows-1252 decodes all of that the same and also the typographic
// characters that such files hold more often than C1 control codes.
QByteArray NormalizedCharset(const QByteArray& charset, const char* buffer, qsizetype size)
{
    const QByteArrayView head(buffer, std::min<qsizetype>(size, 4));
    // Only the big-endian mark is looked for; whatever else the library calls UTF-16 is taken as
    // little-endian.
    if (charset.compare("UTF-16", Qt::CaseInsensitive) == 0)
        return head.startsWith("\xFE\xFF") ? "UTF-16BE"_ba : "UTF-16LE"_ba;
    // The length 4 is given explicitly because the mark begins with zero bytes, which would end a
    // plain C string at once.
    if (charset.compare("UTF-32", Qt::CaseInsensitive) == 0)
        return head.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)) ? "UTF-32BE"_ba : "UTF-32LE"_ba;
    if (charset.compare("ISO-8859-1", Qt::CaseInsensitive) == 0)
        return "windows-1252"_ba;
    return charset;
}

void InitUchardet()
{
    RegisterEncodingDetector(TEncodingDetectorUchardet::ClassType());
}

const TUnitRegistration unitReg("Zel.System.Encoding.Uchardet", uoRegistrations, &InitUchardet);

} // namespace

TCharsetDetection DetectCharset(const char* Buffer, qsizetype Size)
{
    TCharsetDetection result;
    if (!Buffer) {
        result.Charset = "UTF-8";
        result.CodePage = 65001;
        return result;
    }
    // Owned by a smart pointer, so the handle is freed on return and also when a later step
    // throws.
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, TUchardetDeleter> handle(uchardet_new());
    Feed(handle.get(), Buffer, Size);
    // The library settles its answer only when told that the data has ended, so this comes before
    // the charset is asked for.
    uchardet_data_end(handle.get());
    result.Charset = NormalizedCharset(QByteArray(uchardet_get_charset(handle.get())), Buffer, Size);
    result.CodePage = result.Charset.isEmpty() ? -1 : TEncoding::CodePageOf(result.Charset);
    // Checked last, on the code page, so it covers both byte orders, whether the library named the
    // order or NormalizedCharset added it.
    if ((result.CodePage == 1200 || result.CodePage == 1201) && LooksLikeSingleByteText(Buffer, Size)) {
        result.Charset = "windows-1252";
        result.CodePage = 1252;
    }
    return result;
}

std::unique_ptr<TEncoding> EncodingForDetection(const TCharsetDetection& detection)
{
    // The code page goes first, and the name helps only where it gave nothing, for instance at -1
    // with a charset name that has no code page here.
    std::unique_ptr<TEncoding> encoding = TEncoding::GetEncoding(detection.CodePage);
    if (!encoding && !detection.Charset.isEmpty())
        encoding = TEncoding::GetEncoding(detection.Charset);
    return encoding ? std::move(encoding) : TEncoding::Default();
}

std::unique_ptr<TEncoding> TEncodingDetectorUchardet::GetStreamEncoding(QIODevice& Stream) const
{
    // Counts from the current position, so a stream already read to its end is treated as empty.
    const qint64 size = Stream.size() - Stream.pos();
    if (Stream.size() < 1 || size < 1)
        return TEncodingDetector::GetStreamEncoding(Stream);
    const QByteArray bytes = Stream.read(std::min<qint64>(size, MaxDetectBytes));
    return GetBytesEncoding(bytes.constData(), bytes.size());
}

std::unique_ptr<TEncoding> TEncodingDetectorUchardet::GetFileEncoding(const QString& FileName) const
{
    QFile file(FileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return TEncodingDetector::GetFileEncoding(FileName);
    return GetStreamEncoding(file);
}

std::unique_ptr<TEncoding> TEncodingDetectorUchardet::GetBytesEncoding(const char* Buffer, qsizetype Size) const
{
    if (Size < 1)
        return TEncodingDetector::GetBytesEncoding(Buffer, Size);
    std::unique_ptr<TEncoding> encoding = EncodingForDetection(DetectCharset(Buffer, Size));
    // Four-byte code units mean UTF-32, which is answered as UTF-16 whatever its byte order.
    if (encoding->CodeUnitBytes() == 4)
        return TEncoding::Unicode();
    return encoding;
}

const TEncodingDetector* TEncodingDetectorUchardet::ClassType()
{
    // Made on the first call and never deleted, so the pointer held by the registry stays valid
    // until the process ends.
    static const TEncodingDetector* const detector = new TEncodingDetectorUchardet;
    return detector;
}
