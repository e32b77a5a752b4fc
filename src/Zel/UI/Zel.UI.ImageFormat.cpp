/*
 * Recognises image formats by comparing leading bytes with known signatures. Both
 * DetectImageFormat overloads hand Detect a way to read bytes, and Detect walks the test table at
 * offset 0 and then at offset 8. The first match wins, so the table's order counts.
 */
#include "Zel.UI.ImageFormat.h"

#include <QtCore/QIODevice>

using namespace Qt::StringLiterals;

namespace {

quint16 LE16(QByteArrayView b, int at)
{
    // The uchar casts keep bytes from 0x80 up from being sign-extended into the other half.
    return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8);
}

quint32 LE32(QByteArrayView b, int at)
{
    return quint32(LE16(b, at)) | quint32(LE16(b, at + 2)) << 16;
}

// Indexes b unchecked: it must hold the byte count that kFormatTests gives for the format.
bool PassesTest(TImageFormat format, QByteArrayView b)
{
    switch (format) {
    case ifJPG:
        return b.startsWith("\xFF\xD8\xFF");
    case ifPNG:
        return b == QByteArrayView("\x89PNG\r\n\x1A\n", 8);
    case ifGIF:
        // letter case aside
        return b.size() == 6 && (qstrnicmp(b.data(), "GIF87A", 6) == 0 || qstrnicmp(b.data(), "GIF89A", 6) == 0);
    case ifTIFF:
        return (b.startsWith("II") && LE16(b, 2) == 42) || (b.startsWith("MM") && uchar(b[2]) == 0 && uchar(b[3]) == 42);
    case ifBMP:
        // The 32-bit value at 14 is the size of the header that follows, hence the 18 bytes in the
        // table.
        return LE16(b, 0) == 0x4D42 && (LE32(b, 14) == 40 || LE32(b, 14) == 12);
    case ifICO:
        // The loosest test, so it stands last; six zero bytes fail it because the count must be at
        // least 1.
        return LE16(b, 0) == 0 && LE16(b, 2) <= 1 && LE16(b, 4) >= 1 && LE16(b, 4) <= 255;
    case ifUnknown:
        break;
    }
    return false;
}

constexpr struct { TImageFormat Format; int Bytes; } kFormatTests[] = {
    {ifJPG, 3}, {ifPNG, 8}, {ifGIF, 6}, {ifTIFF, 8}, {ifBMP, 18}, {ifICO, 6},
};

// Read(offset, count) gives the bytes there; a signature must leave at least
// one byte after it.
template<class Read>
void Detect(qint64 size, Read&& read, TImageFormat& ImageFormat, int& Offset)
{
    for (const int offset : {0, 8})
        for (const auto& test : kFormatTests) {
            // A PNG at offset 8 needs at least 17 bytes.
            if (size <= offset + test.Bytes)
                continue;
            // The bytes a stream read returns are a temporary that lives until this whole
            // condition is evaluated, so the view stays valid.
            if (PassesTest(test.Format, QByteArrayView(read(offset, test.Bytes)))) {
                ImageFormat = test.Format;
                Offset = offset;
                return;
            }
        }
    ImageFormat = ifUnknown;
    Offset = 0;
}

} // namespace

void DetectImageFormat(QIODevice& Stream, TImageFormat& ImageFormat, int& Offset)
{
    Detect(Stream.size(), [&](int offset, int count) {
        // Positions count from the stream's start, and the stream is left where the last read
        // ended.
        Stream.seek(offset);
        return Stream.read(count);
    }, ImageFormat, Offset);
}

void DetectImageFormat(const QByteArray& Bytes, TImageFormat& ImageFormat, int& Offset)
{
    // views of the bytes: a signature test per format and offset would otherwise copy
    Detect(Bytes.size(), [&](int offset, int count) { return QByteArrayView(Bytes).sliced(offset, count); },
        ImageFormat, Offset);
}

QString ImageFormatExtension(TImageFormat Format)
{
    switch (Format) {
    case ifJPG: return u"jpg"_s;
    case ifPNG: return u"png"_s;
    case ifGIF: return u"gif"_s;
    case ifTIFF: return u"tiff"_s;
    case ifBMP: return u"bmp"_s;
    case ifICO: return u"ico"_s;
    case ifUnknown: break;
    }
    return {};
}
