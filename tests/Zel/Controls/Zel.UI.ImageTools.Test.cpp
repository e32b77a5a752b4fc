/*
 * Checks the image tools from format detection by leading bytes, through decoding, disabled and
 * hot variants, resource icons, thumbnails and combined pictures, to blob fields, files, control
 * placement and screen shots. The helpers build the inputs: a gradient is encoded in memory, then
 * cut, prefixed or given a false header, and handed over as a stream or byte array. Many tests
 * walk a table of cases whose label goes into the failure trace. Expected colours are exact
 * integers, so rounding is part of what is pinned. Failures of the tools are compared as exception
 * text. The resizing and screen shot tests need a running GUI application.
 */
#include "Zel.UI.ImageTools.h"

#include "Zel.DataSet.ListStore.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImageWriter>
#include <QtGui/QScreen>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using ZelTest::ErrorText;

// Red runs from 0 to 255 across and green from 0 to 255 down, with blue fixed at 128; a width of 4
// gives reds 0, 85, 170, 255. A side of one pixel would divide by zero without the max.
QImage Gradient(int w, int h, QImage::Format format = QImage::Format_RGB32)
{
    // Drawn in RGB32 and converted at the end, because setPixel on a palette image takes an index
    // and not a colour.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / std::max(1, w - 1), y * 255 / std::max(1, h - 1), 128));
    return image.convertToFormat(format);
}

// The default quality of -1 leaves the choice to Qt's writer for that format. A failed write is
// reported without ending the test, so the caller then goes on with whatever bytes were written.
QByteArray Encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format << " " << writer.errorString().toStdString();
    return bytes;
}

// A 1 x 1 GIF (Qt reads GIF but cannot write it).
const QByteArray kGif = QByteArray::fromHex("47494638396101000100800000ff000000000021f90401000000002c00000000010001000002024401003b");

// Puts eight bytes that match no known signature in front of the image, the one position besides
// the very start where a signature is looked for.
QByteArray Behind8(const QByteArray& bytes)
{
    return QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8) + bytes;
}

struct TDetected { TImageFormat format; int offset; };

// The start values, ifBMP and -1, differ from the ifUnknown and 0 expected for unknown data, so a
// call that left its out parameters untouched would fail those cases.
TDetected Detect(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TDetected d {ifBMP, -1};
    TImageTools().GetImageFormat(buffer, d.format, d.offset);
    return d;
}

// The buffer is gone when the picture is returned, so callers see what the picture itself holds.
// Data that cannot be decoded comes back as an empty picture, not as an exception.
TPicture Load(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TPicture picture;
    TImageTools().LoadPictureFromStream(picture, buffer);
    return picture;
}

// The CRC-32 that PNG chunks carry, worked bit by bit from the lowest bit: the register starts
// with all bits set and is inverted at the end. The uchar cast matters, since a signed char of
// 0x80 or more would be sign-extended and disturb the upper 24 bits.
quint32 Crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data) {
        crc ^= uchar(ch);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// A real PNG whose header is rewritten to claim width x height.
QByteArray PngClaiming(quint32 width, quint32 height)
{
    QByteArray png = Encode(Gradient(4, 4), "png");
    // PNG numbers are big-endian, so the shifts run 24, 16, 8, 0 as the position rises.
    const auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char(v >> (24 - 8 * i));
    };
    // The 8 signature bytes, 4 length bytes and 4 type bytes put the width at 16 and the height at
    // 20. The header's 13 data bytes end at 29, where its checksum stands. The checksum has to
    // come last because it covers both new numbers; with a stale one the file would be refused as
    // damaged and not for its size.
    put32(16, width);
    put32(20, height);
    put32(29, Crc32(png.mid(12, 17)));   // the header chunk's type and data
    return png;
}

// Reads the stored word itself. QImage::pixel would undo the premultiplication and turn a stored
// (100, 50, 0, 128) into about (199, 100, 0, 128). It is valid for 32-bit formats alone, as x
// counts whole QRgb words.
QRgb Premultiplied(const QImage& image, int x, int y)
{
    return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
}

} // namespace

// Each case goes through both the stream form, which also reports where the image starts, and the
// byte-array form, which reports just the format. Unknown data must give offset 0.
TEST(ImageTools, FormatsAreToldByTheirFirstBytesAtOffsetZeroOrEight)
{
    const QImage image = Gradient(8, 8);
    // The bare JPEG signature is not enough: these three bytes are unknown, and the same bytes
    // with one more are a JPEG.
    QByteArray tiny = QByteArray::fromHex("ffd8ff");
    // The cursor case differs from an icon file in its type field, 2 where an icon has 1, so the
    // leading zero bytes alone must not pass for an icon.
    const struct { const char* what; QByteArray bytes; TImageFormat format; int offset; } cases[] = {
        {"png", Encode(image, "png"), ifPNG, 0},
        {"jpeg", Encode(image, "jpeg"), ifJPG, 0},
        {"bmp", Encode(image, "bmp"), ifBMP, 0},
        {"ico", Encode(image, "ico"), ifICO, 0},
        {"tiff", Encode(image, "tiff"), ifTIFF, 0},
        {"gif", kGif, ifGIF, 0},
        {"gif in small letters", QByteArray("gif89a") + kGif.mid(6), ifGIF, 0},
        {"png behind 8 bytes", Behind8(Encode(image, "png")), ifPNG, 8},
        {"gif behind 8 bytes", Behind8(kGif), ifGIF, 8},
        {"tiff behind 8 bytes", Behind8(Encode(image, "tiff")), ifTIFF, 8},
        {"jpeg of exactly its 3 signature bytes", tiny, ifUnknown, 0},
        {"jpeg signature and one byte more", tiny + '\0', ifJPG, 0},
        {"8 bytes of nothing known", QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8), ifUnknown, 0},
        {"a cursor file", QByteArray::fromHex("000002000100101000000000"), ifUnknown, 0},
        {"empty", QByteArray(), ifUnknown, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TDetected d = Detect(c.bytes);
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.offset, c.offset);
        EXPECT_EQ(TImageTools().GetImageFormat(c.bytes), c.format);   // the byte-array form
    }
    // the byte-array form looks at 128 bytes only
    QByteArray late(120, 'x');
    // The signature now starts at byte 120. That is neither offset 0 nor 8, so the stream form,
    // checked last, does not find it either.
    late += Encode(image, "png");
    EXPECT_EQ(TImageTools().GetImageFormat(late), ifUnknown);
    EXPECT_EQ(Detect(late).format, ifUnknown);
}

// TIFF is recognised and still not supported, so a format other than ifUnknown does not mean that
// IsSupportedImage returns true.
TEST(ImageTools, SupportedFormatsLeaveTiffOut)
{
    QTemporaryDir dir;
    const QImage image = Gradient(8, 8);
    const struct { const char* name; QByteArray bytes; bool supported; } cases[] = {
        {"a.png", Encode(image, "png"), true}, {"a.jpg", Encode(image, "jpeg"), true}, {"a.gif", kGif, true},
        {"a.bmp", Encode(image, "bmp"), true}, {"a.ico", Encode(image, "ico"), true},
        {"a.tif", Encode(image, "tiff"), false}, {"a.txt", "hello, world", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ZelTest::WriteFile(path, c.bytes);
        EXPECT_EQ(ImageTools()->IsSupportedImage(path), c.supported);
    }
    // Shows that the TIFF file above was turned down by choice and not because its format went
    // unrecognised.
    EXPECT_EQ(TImageTools().GetImageFormat(dir.filePath(u"a.tif"_s)), ifTIFF);
    // A missing file raises an error and does not count as unsupported. The first 16 characters
    // are exactly "Cannot open file"; what follows them in the message is left open.
    EXPECT_EQ(ErrorText([&] { ImageTools()->IsSupportedImage(dir.filePath(u"none.png"_s)); }).left(16),
              u"Cannot open file"_s);
}

// A picture keeps the encoded bytes next to the decoded image, and saving hands those bytes back
// without encoding again, so a JPEG loses nothing by being loaded and saved.
TEST(ImageTools, PicturesDecodeToTheBitmapFormatsAndSaveTheBytesTheyCameFrom)
{
    // Half transparent throughout, so that the PNG really carries alpha and must decode to the
    // premultiplied format, unlike the opaque PNG in the table.
    QImage alpha(6, 4, QImage::Format_ARGB32);
    alpha.fill(qRgba(10, 20, 30, 128));
    const struct { const char* what; QByteArray bytes; TImageFormat format; QImage::Format pixels; QSize size; } cases[] = {
        {"jpeg", Encode(Gradient(40, 30), "jpeg"), ifJPG, QImage::Format_RGB32, {40, 30}},
        {"png without alpha", Encode(Gradient(40, 30), "png"), ifPNG, QImage::Format_RGB32, {40, 30}},
        {"png with alpha", Encode(alpha, "png"), ifPNG, QImage::Format_ARGB32_Premultiplied, {6, 4}},
        {"24-bit bmp", Encode(Gradient(5, 3, QImage::Format_RGB888), "bmp"), ifBMP, QImage::Format_RGB32, {5, 3}},
        {"8-bit bmp", Encode(Gradient(5, 3).convertToFormat(QImage::Format_Indexed8), "bmp"), ifBMP,
         QImage::Format_Indexed8, {5, 3}},
        {"gif", kGif, ifGIF, QImage::Format_ARGB32_Premultiplied, {1, 1}},
        {"ico", Encode(Gradient(16, 16), "ico"), ifICO, QImage::Format_ARGB32_Premultiplied, {16, 16}},
        {"tiff", Encode(Gradient(7, 9), "tiff"), ifTIFF, QImage::Format_RGB32, {7, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each image is loaded bare and behind eight foreign bytes. Both must give the same
        // picture, and the eight bytes must be missing from Encoded() and from what is saved.
        for (const bool header : {false, true}) {
            const TPicture picture = Load(header ? Behind8(c.bytes) : c.bytes);
            ASSERT_FALSE(picture.IsEmpty());
            EXPECT_EQ(picture.Format(), c.format);
            EXPECT_EQ(picture.Image().format(), c.pixels);
            EXPECT_EQ(picture.Image().size(), c.size);
            EXPECT_EQ(picture.Encoded(), c.bytes);   // from the image's start on
            TImage control;
            control.Picture() = picture;
            QByteArray saved;
            ImageTools()->SaveImageToBytes(&control, saved);
            EXPECT_EQ(saved, c.bytes);
            EXPECT_EQ(ImageTools()->GetImageFormat(&control), c.format);
        }
    }
    // An image set directly has no source bytes to return, so saving encodes it, as BMP. The old
    // content of the byte array must be replaced, not added to.
    TImage made;
    made.Picture().SetImage(Gradient(3, 2));
    QByteArray saved("old");
    ImageTools()->SaveImageToBytes(&made, saved);
    EXPECT_EQ(Detect(saved).format, ifBMP);
    EXPECT_EQ(Load(saved).Image().size(), QSize(3, 2));
    // The array still holds the BMP from the step before, so an empty result proves that saving a
    // control without a picture clears its destination.
    TImage none;
    ImageTools()->SaveImageToBytes(&none, saved);
    EXPECT_TRUE(saved.isEmpty());
}

// Loading does not throw on bad data. Whether a cut file survives depends on the format and on how
// much is left: a PNG cut in half is dropped, while a JPEG or BMP with nine tenths of its bytes is
// kept.
TEST(ImageTools, WhatCannotBeDecodedIsAnEmptyPictureAndALateCutKeepsTheImage)
{
    const QByteArray png = Encode(Gradient(64, 64), "png");
    const QByteArray jpeg = Encode(Gradient(64, 64), "jpeg", 90);
    const QByteArray bmp = Encode(Gradient(64, 64), "bmp");
    // The false PNG header claims 20000 x 20000, which is 400 million pixels or 1.6 GB at 4 bytes
    // each. It must end as an empty picture like any other undecodable file.
    const struct { const char* what; QByteArray bytes; bool empty; } cases[] = {
        {"unknown format", QByteArray(100, 'x'), true},
        {"png cut short", png.left(png.size() / 2), true},
        {"jpeg cut before its image data", jpeg.left(20), true},
        {"jpeg cut late", jpeg.left(jpeg.size() * 9 / 10), false},
        {"bmp cut late", bmp.left(bmp.size() * 9 / 10), false},
        {"png claiming more than the decoding limit", PngClaiming(20000, 20000), true},
        {"bmp signature with nothing behind", QByteArray::fromHex("424d000000000000000036000000280000000000"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TPicture picture = Load(c.bytes);
        EXPECT_EQ(picture.IsEmpty(), c.empty);
        if (!c.empty) {
            // A picture kept after a late cut has the full size from its header, not just the rows
            // that were present.
            EXPECT_EQ(picture.Image().size(), QSize(64, 64));
        }
    }
}

TEST(ImageTools, APhotoLargerThanQtsOwnDecodingLimitStillLoads)
{
    QImage photo(8000, 6000, QImage::Format_RGB32);   // 192 MB decoded, above Qt's 128 MB
    photo.fill(qRgb(40, 90, 160));
    // Low quality keeps the encoded bytes small; the size in pixels is what counts here.
    const QByteArray jpeg = Encode(photo, "jpeg", 10);
    // Frees the 192 MB source before the load decodes an image of the same size, so the two are
    // not in memory together.
    photo = QImage();
    const TPicture picture = Load(jpeg);
    EXPECT_EQ(picture.Image().size(), QSize(8000, 6000));
}

// The rules differ by pixel format, so the same colour has different results: an opaque (200, 100,
// 60) is disabled to 188 in the premultiplied format and to 154 in the 24-bit ones. The
// premultiplied format has its own alpha, while the others take one colour as transparent and
// leave it unchanged.
TEST(ImageTools, DisabledAndHotVariantsByPixelFormat)
{
    TImageTools tools;
    // 32 bits, premultiplied: (R, G, B, A) in, disabled and hot out
    const struct { QRgb in, disabled, hot; } premultiplied[] = {
        {qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 0)},
        {qRgba(255, 255, 255, 255), qRgba(255, 255, 255, 255), qRgba(255, 255, 255, 255)},
        {qRgba(128, 129, 0, 255), qRgba(170, 170, 170, 255), qRgba(96, 98, 0, 255)},
        {qRgba(100, 50, 0, 128), qRgba(77, 77, 77, 128), qRgba(75, 38, 0, 128)},
        {qRgba(200, 100, 60, 255), qRgba(188, 188, 188, 255), qRgba(186, 75, 45, 255)},
    };
    // Case i sits at (i, i) on a fully transparent ground. It is written straight into the scan
    // line because setPixel expects a colour that is not premultiplied and would convert it.
    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(0);
    for (int i = 0; i < int(std::size(premultiplied)); ++i)
        reinterpret_cast<QRgb*>(icon.scanLine(i))[i] = premultiplied[i].in;
    QImage disabled, hot;
    tools.MakeDisabled(icon, disabled);
    tools.MakeHot(icon, hot);
    for (int i = 0; i < int(std::size(premultiplied)); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Premultiplied(disabled, i, i), premultiplied[i].disabled);
        EXPECT_EQ(Premultiplied(hot, i, i), premultiplied[i].hot);
    }
    EXPECT_EQ(disabled.format(), QImage::Format_ARGB32_Premultiplied);

    // 24 bits, both forms: the bottom-left light gray is the transparent colour
    const struct { QRgb in, disabled, hot; } opaque[] = {
        {qRgb(200, 100, 60), qRgb(154, 154, 154), qRgb(182, 49, 0)},
        {qRgb(3, 0, 0), qRgb(64, 64, 64), qRgb(0, 0, 0)},          // 64.5: halves to even
        {qRgb(7, 0, 0), qRgb(66, 66, 66), qRgb(0, 0, 0)},          // 65.5
        {qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(255, 255, 255)},
        {qRgb(0xC0, 0xC0, 0xC0), qRgb(0xC0, 0xC0, 0xC0), qRgb(0xC0, 0xC0, 0xC0)},   // transparent
    };
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGB888}) {
        SCOPED_TRACE(format);
        QImage bitmap(16, 16, format);
        bitmap.fill(QColor(0xC0, 0xC0, 0xC0));
        for (int i = 0; i < int(std::size(opaque)); ++i)
            bitmap.setPixel(i, 0, opaque[i].in);
        // Source and destination are the same image here, so a result pixel must not influence
        // later ones or the choice of the transparent colour. Working on a copy leaves bitmap
        // unchanged for the hot variant.
        QImage d = bitmap;
        tools.MakeDisabled(d, d);   // in place
        tools.MakeHot(bitmap, hot);
        EXPECT_EQ(d.format(), format);
        for (int i = 0; i < int(std::size(opaque)); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(d.pixel(i, 0) & 0xFFFFFF, opaque[i].disabled & 0xFFFFFF);
            EXPECT_EQ(hot.pixel(i, 0) & 0xFFFFFF, opaque[i].hot & 0xFFFFFF);
        }
        EXPECT_EQ(d.pixel(15, 15) & 0xFFFFFF, 0xC0C0C0u);
        // fuchsia at the top left makes fuchsia the transparent colour
        bitmap.setPixel(0, 0, qRgb(255, 0, 255));
        // The bottom-left pixel is still light gray, but fuchsia at the top left takes precedence.
        // Light gray is now an ordinary colour and is lightened, while fuchsia is kept.
        tools.MakeDisabled(bitmap, d);
        EXPECT_EQ(d.pixel(0, 0) & 0xFFFFFF, 0xFF00FFu);
        EXPECT_EQ(d.pixel(15, 15) & 0xFFFFFF, qRgb(0xD0, 0xD0, 0xD0) & 0xFFFFFF);   // (576 + 255) / 4
    }

    // 8 bits: the computed colours become the nearest palette entries
    QImage indexed(4, 4, QImage::Format_Indexed8);
    // Entry 0 is the background and so the transparent colour. Entry 1 computes to gray 154 when
    // disabled, nearest to entry 2, and to (182, 49, 0) when hot, nearest to entry 3. The palette
    // itself gains no colours.
    indexed.setColorTable({qRgb(0xC0, 0xC0, 0xC0), qRgb(200, 100, 60), qRgb(150, 150, 150), qRgb(180, 50, 0)});
    indexed.fill(0);
    indexed.setPixel(1, 1, 1);
    QImage result;
    tools.MakeDisabled(indexed, result);
    EXPECT_EQ(result.format(), QImage::Format_Indexed8);
    EXPECT_EQ(result.pixelIndex(1, 1), 2);
    EXPECT_EQ(result.pixelIndex(0, 0), 0);
    tools.MakeHot(indexed, result);
    EXPECT_EQ(result.pixelIndex(1, 1), 3);

    // any other pixel format is a programming error
    for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_Mono, QImage::Format_Grayscale8}) {
        SCOPED_TRACE(format);
        const QImage other(4, 4, format);
        EXPECT_EQ(ErrorText([&] { tools.MakeDisabled(other, result); }), u"Assertion failure (Zel.UI.ImageTools)"_s);
        EXPECT_EQ(ErrorText([&] { tools.MakeHot(other, result); }), u"Assertion failure (Zel.UI.ImageTools)"_s);
    }
    // A null image is not treated as a wrong format: it gives a null result without an assertion.
    tools.MakeHot(QImage(), result);
    EXPECT_TRUE(result.isNull());
}

// The cases cover an icon stored for the size and variant, a variant computed from the icon of
// that size, a stored variant without a size, and one computed from the bare name. The colours
// tell them apart: the disabled pngOpen is blue, which cannot have been computed because that
// always gives a gray.
TEST(ImageTools, IconsComeFromResourcesInTheNameOrderWithVariantsComputedWhenNotStored)
{
    TImageTools tools;
    const struct { const char* what; QString name; TImageType type; int size; QRgb pixel; } cases[] = {
        {"stored sized variant", u"pngOpen"_s, itDisabled, 16, qRgb(0, 0, 255)},
        {"plain sized icon", u"pngOpen"_s, itNormal, 16, qRgb(255, 0, 0)},
        {"any letter case", u"PNGOPEN"_s, itNormal, 16, qRgb(255, 0, 0)},
        {"the list's size", u"pngOpen"_s, itNormal, 24, qRgb(0, 255, 0)},
        {"variant computed from the sized icon", u"pngSave"_s, itDisabled, 16, qRgb(188, 188, 188)},
        {"hot computed from the sized icon", u"pngSave"_s, itHot, 16, qRgb(186, 75, 45)},
        {"stored unsized variant", u"pngTool"_s, itDisabled, 16, qRgb(255, 255, 0)},
        {"variant computed from the bare name", u"pngBare"_s, itDisabled, 16, qRgb(158, 158, 158)},   // 157.5
        {"BMP data", u"Lock"_s, itNormal, 16, qRgb(0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TImageList list(c.size, c.size);
        // Fills index 0, so that the expected 1 shows the icon was appended and its own index
        // returned. The content of this picture does not matter.
        list.Add(QImage(c.size, c.size, QImage::Format_RGB32));
        EXPECT_EQ(ImageTools()->AddImageToImageList(list, c.name, c.type), 1);
        const QImage icon = list.GetBitmap(1);
        EXPECT_EQ(icon.pixel(c.size / 2, c.size / 2), c.pixel | 0xFF000000);
    }
    TImageList list;
    // An empty name means no icon and gives -1, while a name that cannot be found is an error.
    EXPECT_EQ(ImageTools()->AddImageToImageList(list, QString(), itNormal), -1);
    EXPECT_EQ(ErrorText([&] { ImageTools()->AddImageToImageList(list, u"pngNone"_s, itHot); }),
              u"Image not found: pngNone"_s);
    QImage bitmap;
    EXPECT_EQ(ErrorText([&] { ImageTools()->LoadBitmapFromRCData(bitmap, u"pngNone_16"_s); }),
              u"Resource pngNone_16 not found"_s);
    // The form that takes a variant reports a missing resource by returning false; the form with a
    // name alone throws, as just above.
    EXPECT_FALSE(tools.LoadBitmapFromRCData(bitmap, u"pngNone"_s, itDisabled));
    EXPECT_FALSE(tools.LoadBitmapFromRCData(bitmap, u"pngOpen"_s, itHot));   // no bare pngOpen
    // BMP data has no alpha and stays RGB32. Its bottom-left pixel is the light gray that the
    // variants treat as transparent.
    ImageTools()->LoadBitmapFromRCData(bitmap, u"Lock_16"_s);
    EXPECT_EQ(bitmap.format(), QImage::Format_RGB32);
    EXPECT_EQ(bitmap.pixel(0, 15), qRgb(0xC0, 0xC0, 0xC0));
    // a 32-bit icon's fully transparent pixel stays so in both computed variants
    ASSERT_TRUE(tools.LoadBitmapFromRCData(bitmap, u"pngOpen_16"_s, itNormal));
    QImage variant;
    tools.MakeDisabled(bitmap, variant);
    EXPECT_EQ(Premultiplied(variant, 0, 0), 0u);
    // The pixel is opaque red: its mean is 85, and (85 + 255) / 2 = 170. Hot leaves pure red as it
    // is, since 0 and 255 both map to themselves.
    EXPECT_EQ(Premultiplied(variant, 1, 0), qRgba(170, 170, 170, 255));
    tools.MakeHot(bitmap, variant);
    EXPECT_EQ(Premultiplied(variant, 0, 0), 0u);
    EXPECT_EQ(Premultiplied(variant, 1, 0), qRgba(255, 0, 0, 255));
}

// Each icon is decoded once: what a caller then does to its copy (paints
// over it, computes a variant in place) must not reach the next caller, and
// a drawing asked for at two sizes is two pictures.
TEST(ImageTools, AnIconLoadedAgainIsTheFirstDecodeWhateverTheCallersDidToTheirs)
{
    const struct { const char* what; QString name; QSize size; } cases[] = {
        {"PNG data", u"pngOpen_16"_s, {16, 16}},
        {"BMP data", u"Lock_16"_s, {16, 16}},
        {"a drawing at 16", u"pngThumbnail_16"_s, {16, 16}},
        {"the same drawing at 32", u"pngThumbnail_32"_s, {32, 32}},
    };
    // One object serves all cases, so the drawing at 32 is asked for after the one at 16 has been
    // loaded and must not come back in the earlier size.
    TImageTools tools;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage first;
        tools.LoadBitmapFromRCData(first, c.name);
        ASSERT_EQ(first.size(), c.size);
        // A deep copy, so painting over first in the next step cannot reach the picture that later
        // loads are compared with.
        const QImage pristine = first.copy();
        first.fill(Qt::black);
        QImage variant;
        ASSERT_TRUE(tools.LoadBitmapFromRCData(variant, c.name, itDisabled));
        EXPECT_NE(variant, pristine);   // stored, or computed in place from the icon
        QImage again;
        // Asked for in capitals, the name must still lead to the same untouched picture, because
        // letter case does not count in resource names.
        tools.LoadBitmapFromRCData(again, c.name.toUpper());
        EXPECT_EQ(again, pristine);
    }
}

// A picture with one side within the limit is left alone, however long the other is. The result
// then is false, and the destination keeps what it had.
TEST(ImageTools, ThumbnailsScaleOnlyWhenBothSidesExceedTheLimit)
{
    TImageTools tools;
    QByteArray dest("unchanged");
    EXPECT_FALSE(tools.MakeThumbnail(Encode(Gradient(1000, 100), "png"), dest));
    EXPECT_EQ(dest, "unchanged");
    EXPECT_FALSE(tools.MakeThumbnail(Encode(Gradient(300, 300), "tiff"), dest));   // not a supported image
    EXPECT_FALSE(tools.MakeThumbnail("not an image", dest));
    ASSERT_TRUE(tools.MakeThumbnail(Encode(Gradient(1000, 500), "jpeg"), dest));
    EXPECT_EQ(Detect(dest).format, ifBMP);
    EXPECT_EQ(Load(dest).Image().size(), QSize(200, 100));

    // The longer side becomes the limit and the other follows in proportion: 201 x 999 gives 201 *
    // 200 / 999 = 40.2, so 40 x 200. A side of exactly 200 does not exceed the limit.
    const struct { QSize in; int max; bool scaled; QSize out; } cases[] = {
        {{300, 300}, 200, true, {200, 200}}, {{201, 999}, 200, true, {40, 200}}, {{999, 201}, 200, true, {200, 40}},
        {{200, 999}, 200, false, {}}, {{999, 200}, 200, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.width() * 10000 + c.in.height());
        TPicture picture;
        EXPECT_EQ(tools.ScaleTo(Gradient(c.in.width(), c.in.height()), picture, c.max), c.scaled);
        if (c.scaled) {
            EXPECT_EQ(picture.Image().size(), c.out);
        } else {
            EXPECT_TRUE(picture.IsEmpty());
        }
    }
}

// The result always has the requested size. A source that fits is centred without being enlarged;
// a larger one is first shrunk by one factor for both sides. A width or height of zero or less is
// an error.
TEST(ImageTools, CreateThumbnailCentresTheSourceOnTheFillColour)
{
    TImageTools tools;
    TPicture picture;
    EXPECT_EQ(ErrorText([&] { tools.CreateThumbnail(Gradient(4, 4), picture, 0, 10, clWhite); }),
              u"Cannot create thumbnail: invalid width"_s);
    EXPECT_EQ(ErrorText([&] { tools.CreateThumbnail(Gradient(4, 4), picture, 10, -1, clWhite); }),
              u"Cannot create thumbnail: invalid height"_s);
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    tools.CreateThumbnail(red, picture, 21, 20, clWhite);   // fits: (21 - 10) div 2 = 5
    EXPECT_EQ(picture.Image().size(), QSize(21, 20));
    // The probes lie on both sides of the edges: the 10 x 10 source covers 5 to 14 in each
    // direction, so 4 and 15 must show the fill colour.
    EXPECT_EQ(picture.Image().pixel(4, 5), qRgb(255, 255, 255));
    EXPECT_EQ(picture.Image().pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(picture.Image().pixel(14, 14), qRgb(255, 0, 0));
    EXPECT_EQ(picture.Image().pixel(15, 15), qRgb(255, 255, 255));
    QImage wide(40, 20, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    tools.CreateThumbnail(wide, picture, 20, 20, RGBColor(0, 255, 0));   // 20 x 10 at y 5
    EXPECT_EQ(picture.Image().pixel(10, 4), qRgb(0, 255, 0));
    EXPECT_EQ(picture.Image().pixel(10, 5), qRgb(0, 0, 255));
    EXPECT_EQ(picture.Image().pixel(10, 14), qRgb(0, 0, 255));
    EXPECT_EQ(picture.Image().pixel(10, 15), qRgb(0, 255, 0));
    QImage tall(20, 40, QImage::Format_RGB32);
    tall.fill(Qt::blue);
    tools.CreateThumbnail(tall, picture, 20, 20, RGBColor(0, 255, 0));   // 10 x 20 at x 5
    EXPECT_EQ(picture.Image().pixel(4, 10), qRgb(0, 255, 0));
    EXPECT_EQ(picture.Image().pixel(5, 10), qRgb(0, 0, 255));
}

// All of these take pointers, and a null pointer or an empty image stands for a part to leave out,
// not for an error. Parts that are present must agree in height to be combined and in full size to
// be overlaid.
TEST(ImageTools, CombineOverlayAndCompositeImages)
{
    TImageTools tools;
    QImage a(3, 2, QImage::Format_RGB32), b(4, 2, QImage::Format_RGB32), c(2, 5, QImage::Format_RGB32), dest;
    a.fill(Qt::red);
    b.fill(Qt::blue);
    c.fill(Qt::green);
    // The images stand side by side: a takes columns 0 to 2 and b columns 3 to 6, 3 + 4 = 7 wide.
    tools.CombineImages(&a, &b, &dest);
    EXPECT_EQ(dest.size(), QSize(7, 2));
    EXPECT_EQ(dest.pixel(2, 0), qRgb(255, 0, 0));
    EXPECT_EQ(dest.pixel(3, 1), qRgb(0, 0, 255));
    EXPECT_EQ(ErrorText([&] { tools.CombineImages(&a, &c, &dest); }), u"Image heights differ"_s);
    const QImage empty;
    tools.CombineImages(&empty, &b, &dest);
    EXPECT_EQ(dest.size(), QSize(4, 2));
    // With nothing to combine the destination is cleared, so the picture from the previous call
    // does not linger.
    tools.CombineImages(nullptr, nullptr, &dest);
    EXPECT_TRUE(dest.isNull());
    tools.CombineImages(&a, &b, &a, &dest);
    EXPECT_EQ(dest.size(), QSize(10, 2));
    tools.CombineImages(&a, &b, nullptr);   // nothing without a destination

    QImage normal(16, 16, QImage::Format_RGB32), disabled;
    normal.fill(QColor(0xC0, 0xC0, 0xC0));
    normal.setPixel(4, 5, qRgb(200, 100, 60));
    // The composite is normal, disabled and hot in a row, 3 * 16 = 48 wide, so x = 4 appears again
    // at 20 and 36. An empty image passed for a variant is filled in for the caller; a null
    // pointer has the variant computed for the composite alone.
    tools.MakeCompositeImage(&normal, &disabled, nullptr, &dest);
    EXPECT_EQ(dest.size(), QSize(48, 16));
    EXPECT_FALSE(disabled.isNull());   // the caller's image got the variant
    EXPECT_EQ(dest.pixel(4, 5), qRgb(200, 100, 60));
    EXPECT_EQ(dest.pixel(20, 5), qRgb(154, 154, 154));
    EXPECT_EQ(dest.pixel(36, 5), qRgb(182, 49, 0));
    EXPECT_EQ(dest.pixel(36, 6), qRgb(0xC0, 0xC0, 0xC0));
    tools.SimpleToCompositeImage(&empty, &dest);
    EXPECT_TRUE(dest.isNull());

    QImage base(4, 4, QImage::Format_RGB32), overlay(4, 4, QImage::Format_RGB32);
    base.fill(Qt::red);
    overlay.fill(QColor(255, 0, 255));   // fuchsia: transparent
    overlay.setPixel(1, 1, qRgb(0, 0, 255));
    tools.OverlayImages(&base, &overlay, &dest);
    EXPECT_EQ(dest.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(dest.pixel(1, 1), qRgb(0, 0, 255));
    EXPECT_EQ(ErrorText([&] { tools.OverlayImages(&base, &a, &dest); }), u"Image sizes differ"_s);
    // With either side left out the other one is the result: first the overlay without a base,
    // then the base without an overlay.
    tools.OverlayImages(&empty, &overlay, &dest);
    EXPECT_EQ(dest.pixel(1, 1), qRgb(0, 0, 255));
    tools.OverlayImages(&base, nullptr, &dest);
    EXPECT_EQ(dest.pixel(1, 1), qRgb(255, 0, 0));
}

// The score is the percentage of equal pixels with the fraction dropped, and 99 is enough. In a 16
// x 16 icon that allows a single changed pixel here: 25500 / 256 gives 99, while 25300 / 256 gives
// 98.
TEST(ImageTools, FindImageIndexNeedsNinetyNinePercentOfThePixels)
{
    TImageTools tools;
    TImageList list;
    QImage icons[3];
    for (int i = 0; i < 3; ++i) {
        icons[i] = QImage(16, 16, QImage::Format_RGB32);
        icons[i].fill(QColor(40 * i, 100, 200));
        list.Add(icons[i]);
    }
    EXPECT_EQ(tools.FindImageIndex(&list, &icons[1]), 1);
    QImage near = icons[2];
    near.setPixel(3, 3, qRgb(1, 2, 3));   // 255 of 256 pixels: 99
    EXPECT_EQ(tools.FindImageIndex(&list, &near), 2);
    near.setPixel(4, 3, qRgb(1, 2, 3));
    near.setPixel(5, 3, qRgb(1, 2, 3));   // 253 of 256: 98
    EXPECT_EQ(tools.FindImageIndex(&list, &near), -1);
    const QImage empty;
    EXPECT_EQ(tools.FindImageIndex(&list, &empty), -1);
    EXPECT_EQ(tools.FindImageIndex(nullptr, &icons[0]), -1);
    TImageList large(24, 24);
    large.Add(icons[0]);
    EXPECT_EQ(tools.FindImageIndex(&large, &icons[0]), -1);   // other sizes score 0
}

// The stored bytes may have eight bytes in front of the image. Loading skips them, and saving the
// loaded image to another record writes the image without them.
TEST(ImageTools, BlobFieldsLoadAndSaveTheirImagesBytesUnchanged)
{
    TDLListDataSet ds;
    ds.FieldDefs().Add(u"photo"_s, ftBlob);
    ds.FieldDefs().Add(u"name"_s, ftString, 20);
    ds.Open();
    const QByteArray jpeg = Encode(Gradient(60, 40), "jpeg", 80);
    TField* photo = ds.FieldByName(u"photo"_s);
    TField* name = ds.FieldByName(u"name"_s);
    ds.Append();
    photo->SetAsBytes(Behind8(jpeg));
    ds.Post();

    EXPECT_EQ(ImageTools()->GetImageFormat(photo), ifJPG);
    EXPECT_TRUE(ImageTools()->IsSupportedImage(photo));
    TImage image;
    ImageTools()->LoadImageFromBlobField(&image, photo);
    EXPECT_EQ(image.Picture().Image().size(), QSize(60, 40));
    TPicture picture;
    ImageTools()->LoadPictureFromBlobField(picture, photo);
    EXPECT_EQ(picture.Format(), ifJPG);

    ds.Append();
    // The target is the newly appended record, so the bytes read back below come from this save
    // and not from the first record.
    ImageTools()->SaveImageToBlobField(&image, photo);
    ds.Post();
    EXPECT_EQ(photo->AsBytes(), jpeg);   // the image's own bytes, without the header

    // A string field is refused by all three calls before any image work, with the same message.
    for (const auto& call : std::initializer_list<std::function<void()>> {
             [&] { ImageTools()->LoadImageFromBlobField(&image, name); },
             [&] { ImageTools()->SaveImageToBlobField(&image, name); },
             [&] { ImageTools()->LoadPictureFromBlobField(picture, name); }})
        EXPECT_EQ(ErrorText(call), u"Not a blob field"_s);
    // The cast picks the overload for fields, since a bare nullptr would not say which one is
    // meant. A null field is a programming error, unlike the null images accepted elsewhere.
    EXPECT_EQ(ErrorText([&] { ImageTools()->GetImageFormat(static_cast<TField*>(nullptr)); }),
              u"Assertion failure (Zel.UI.ImageTools)"_s);
}

TEST(ImageTools, FilesRoundTripAndMissingFilesGiveNoBitmap)
{
    QTemporaryDir dir;
    TImageTools tools;
    const QString png = dir.filePath(u"a.png"_s);
    ZelTest::WriteFile(png, Encode(Gradient(12, 8), "png"));
    TImage image;
    tools.LoadImageFromFile(&image, png);
    const QString copy = dir.filePath(u"copy.png"_s);
    tools.SaveImageToFile(&image, copy);
    EXPECT_EQ(ZelTest::ReadFile(copy), ZelTest::ReadFile(png));
    // A missing file gives a null pointer here, while IsSupportedImage throws for one.
    EXPECT_EQ(tools.LoadBitmap(dir.filePath(u"none.png"_s)), nullptr);
    const std::unique_ptr<QImage> bitmap = tools.LoadBitmap(png);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->size(), QSize(12, 8));
    QImage composite;
    // The file for the disabled variant does not exist, yet the composite is 3 * 12 = 36 wide: its
    // place is filled, not dropped.
    tools.MakeCompositeImage(png, dir.filePath(u"none.png"_s), copy, &composite);
    EXPECT_EQ(composite.size(), QSize(36, 8));
}

// Placement works on the control's geometry inside the rectangle given and sets Stretch to match.
// The control belongs to its parent widget, which deletes it.
TEST(ImageTools, ResizeImagePlacesTheControlByTheFitMode)
{
    QWidget parent;
    parent.resize(200, 100);
    auto* image = new TImage(&parent);
    // Qt holds back the resize event of a hidden widget until it is shown. The last parent check
    // reads the control's geometry straight after a resize, so the parent has to be visible by
    // then.
    parent.show();
    TImageTools tools;
    const QRect r(0, 0, 200, 100);
    tools.ResizeImage(image, r, imFitWindow);
    EXPECT_EQ(image->geometry(), QRect(0, 0, 0, 0));   // no graphic yet
    image->Picture().SetImage(Gradient(100, 100));
    // Fitting the window takes the smaller scale and centres: (200 - 100) / 2 = 50. Fitting the
    // width doubles the picture to 200 x 200, which overhangs the height evenly, (100 - 200) / 2 =
    // -50. The normal mode keeps the picture's own size at the corner.
    const struct { TImageFitMode mode; QRect geometry; bool stretch; } cases[] = {
        {imNormal, {0, 0, 100, 100}, false},
        {imFitWindow, {50, 0, 100, 100}, true},
        {imFitWidth, {0, -50, 200, 200}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        tools.ResizeImage(image, r, c.mode);
        EXPECT_EQ(image->geometry(), c.geometry);
        EXPECT_EQ(image->Stretch(), c.stretch);
    }
    image->Picture().SetImage(Gradient(300, 100));
    // The height is 100 * 200 / 300 = 66 with the fraction dropped, and the top is (100 - 66) / 2
    // = 17.
    tools.ResizeImage(image, r, imFitWindow);   // 300 x 100 into 200 x 100: width first
    EXPECT_EQ(image->geometry(), QRect(0, 17, 200, 66));
    // Stretching ties the control to its parent's area and not just to the rectangle given once:
    // it follows when the parent is resized below.
    tools.ResizeImage(image, r, imStretch);
    EXPECT_EQ(image->geometry(), parent.contentsRect());
    parent.resize(320, 240);
    EXPECT_EQ(image->geometry(), QRect(0, 0, 320, 240));

    // what a user sees: a photo fitted into its window
    QWidget window;
    window.resize(360, 240);
    auto* shown = new TImage(&window);
    shown->Picture() = Load(Encode(Gradient(400, 200), "jpeg", 90));
    tools.ResizeImage(shown, window.rect(), imFitWindow);
    window.show();
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    shot.save(ZelTest::ScreenshotPath(u"ImageTools.FittedPhoto"_s));
    EXPECT_EQ(shown->geometry(), QRect(0, 30, 360, 180));
    // Column 350 of 360 shows source column 350 * 400 / 360 = 388, where the gradient's red is 388
    // * 255 / 399 = 247. The position assumes one device pixel per logical pixel.
    EXPECT_EQ(qRed(shot.pixel(350, 120)), 247);   // the photo's right end, stretched
}

TEST(ImageTools, ScreenShotTakesTheScreenOrTheActiveWindow)
{
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette p = window.palette();
    p.setColor(QPalette::Window, Qt::red);
    window.setPalette(p);
    window.setGeometry(40, 50, 120, 80);
    window.show();
    window.activateWindow();
    // Activation is up to the window system and arrives later as an event. Without waiting, the
    // active-window shot could find another window or none, so the test stops here if it does not
    // come.
    ASSERT_TRUE(ZelTest::WaitFor([&] { QApplication::processEvents(); return window.isActiveWindow(); }));
    QImage shot;
    TImageTools().ScreenShot(false, shot);
    EXPECT_EQ(shot.size(), QGuiApplication::primaryScreen()->geometry().size());
    // The window starts at (40, 50), so screen point (100, 90) is its point (60, 40), the middle.
    // The mask leaves alpha out of the comparison.
    EXPECT_EQ(shot.pixel(100, 90) & 0xFFFFFF, 0xFF0000u);
    TImageTools().ScreenShot(true, shot);
    // The shot of the active window includes its frame, so its size is compared with frameGeometry
    // and not with the 120 x 80 client area.
    EXPECT_EQ(shot.size(), window.frameGeometry().size());
    EXPECT_EQ(shot.pixel(60, 40) & 0xFFFFFF, 0xFF0000u);
}
