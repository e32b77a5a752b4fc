#include "Zel.UI.Graphics.h"

#include <QtGui/QPainter>

#include <gtest/gtest.h>

namespace {

// What a list holds for a picture: the picture drawn in source mode at the
// top left of a transparent image of the list's size.
QImage PaintedIntoList(const QImage& bitmap, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return image;
}

QImage Pattern(int w, int h, QImage::Format format)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba(x * 16 % 256, y * 16 % 256, (x + y) * 8 % 256, (x * 37 + y * 11) % 256));
    return image.convertToFormat(format);
}

} // namespace

// A picture of the list's size is copied, not painted: the list must hold
// exactly what painting gave, for every pixel format, and other sizes are
// still painted into the list's size.
TEST(ImageList, APictureIsHeldAsItWouldBePaintedIntoTheListsSize)
{
    const struct { const char* what; QImage bitmap; } cases[] = {
        {"alpha, not premultiplied", Pattern(16, 16, QImage::Format_ARGB32)},
        {"premultiplied", Pattern(16, 16, QImage::Format_ARGB32_Premultiplied)},
        {"no alpha", Pattern(16, 16, QImage::Format_RGB32)},
        {"24-bit", Pattern(16, 16, QImage::Format_RGB888)},
        {"palette", Pattern(16, 16, QImage::Format_Indexed8)},
        {"smaller than the list", Pattern(10, 7, QImage::Format_ARGB32)},
        {"larger than the list", Pattern(24, 20, QImage::Format_ARGB32)},
        {"of the list's width only", Pattern(16, 9, QImage::Format_RGB32)},
        {"no picture", QImage()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TImageList list(16, 16);
        ASSERT_EQ(list.Add(c.bitmap), 0);
        const QImage held = list.GetBitmap(0);
        const QImage expected = PaintedIntoList(c.bitmap, 16, 16);
        EXPECT_EQ(held.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(held.size(), QSize(16, 16));
        EXPECT_EQ(held, expected);
        EXPECT_EQ(held.dotsPerMeterX(), expected.dotsPerMeterX());
        EXPECT_EQ(held.devicePixelRatio(), expected.devicePixelRatio());
    }
}
