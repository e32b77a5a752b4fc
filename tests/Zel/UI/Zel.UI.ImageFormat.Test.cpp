/*
 * Checks that image formats are recognised from their leading bytes, through the byte array and
 * the stream form of DetectImageFormat alike, and that each format gives its file extension.
 */
#include "Zel.UI.ImageFormat.h"

#include <QtCore/QBuffer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(ImageFormat, SignaturesAtTheStartOrAfterEightBytesInBothForms)
{
    // The explicit length is needed because the data holds zero bytes, at which a plain C string
    // would end. It counts 8 bytes of signature, 4 of chunk length and 4 of chunk name.
    const QByteArray png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    QByteArray bmp("BM", 2);
    // 2 + 12 bytes come first, which puts the 0x28 at offset 14.
    bmp += QByteArray(12, '\0') + QByteArray("\x28\0\0\0", 4) + QByteArray(8, '\0');
    struct Case { QByteArray Bytes; TImageFormat Format; int Offset; };
    // Offset says where the image begins: the eight letters of OLEHEADR push the PNG to 8. Unknown
    // and empty data give ifUnknown with offset 0.
    const Case cases[] = {
        {QByteArray("\xFF\xD8\xFF\xE0", 4), ifJPG, 0},
        {QByteArray("\xFF\xD8\xFF", 3), ifUnknown, 0},   // nothing after the signature
        {png, ifPNG, 0},
        {QByteArray("OLEHEADR") + png, ifPNG, 8},
        {QByteArray("gif89a..."), ifGIF, 0},
        {QByteArray("II\x2A\0\x08\0\0\0\0", 9), ifTIFF, 0},
        {QByteArray("MM\0\x2A\0\0\0\x08\0", 9), ifTIFF, 0},
        {bmp, ifBMP, 0},
        {QByteArray("\0\0\1\0\1\0\x10\x10", 8), ifICO, 0},
        {QByteArray("just some text"), ifUnknown, 0},
        {QByteArray(), ifUnknown, 0},
    };
    for (const Case& c : cases) {
        // Start values that differ from the unknown result, so the call has to write both outputs
        // even when it recognises nothing.
        TImageFormat format = ifJPG;
        int offset = -1;
        DetectImageFormat(c.Bytes, format, offset);
        EXPECT_EQ(format, c.Format) << c.Bytes.toHex().toStdString();
        EXPECT_EQ(offset, c.Offset) << c.Bytes.toHex().toStdString();
        QBuffer buffer;
        buffer.setData(c.Bytes);
        buffer.open(QIODevice::ReadOnly);
        format = ifJPG;
        DetectImageFormat(buffer, format, offset);
        EXPECT_EQ(format, c.Format) << "stream " << c.Bytes.toHex().toStdString();
        EXPECT_EQ(offset, c.Offset);
    }
    EXPECT_EQ(ImageFormatExtension(ifTIFF), u"tiff"_s);
    EXPECT_EQ(ImageFormatExtension(ifJPG), u"jpg"_s);
    EXPECT_TRUE(ImageFormatExtension(ifUnknown).isEmpty());
}

} // namespace
