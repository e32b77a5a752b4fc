/*
 * Holds pictures and icon lists as Qt images and paints a picture in a widget. A picture keeps its
 * decoded image beside the encoded bytes given with it, so saving writes those bytes unchanged and
 * encodes a BMP only when there are none. The image list brings what is added to one size and
 * pixel format through ListImage, and the widget can follow its parent's size through an event
 * filter.
 */
#include "Zel.UI.Graphics.h"

#include "Zel.System.FileTools.h"

#include <QtCore/QBuffer>
#include <QtCore/QEvent>
#include <QtGui/QPainter>

#include <cstring>

void TPicture::Clear()
{
    FImage = QImage();
    FFormat = ifUnknown;
    FEncoded.clear();
}

void TPicture::SetImage(const QImage& image)
{
    FImage = image;
    FFormat = image.isNull() ? ifUnknown : ifBMP;
    // Without this, SaveToStream would still write the bytes of the earlier picture.
    FEncoded.clear();
}

void TPicture::SetDecoded(const QImage& image, TImageFormat format, const QByteArray& encoded)
{
    FImage = image;
    FFormat = format;
    FEncoded = encoded;
}

void TPicture::SaveToStream(QIODevice& stream) const
{
    if (IsEmpty())
        return;
    WriteAllBytes(stream, FEncoded.isEmpty() ? EncodeBMP(FImage) : FEncoded);
}

QByteArray EncodeBMP(const QImage& image)
{
    QByteArray bytes;
    if (image.isNull())
        return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

namespace {

// Nothing is scaled: a 32 x 32 picture in a 16 x 16 list keeps only its top left quarter, and a
// smaller one leaves the rest transparent.
QImage ListImage(const QImage& bitmap, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // Both images share one format with 4 bytes a pixel, so rows of equal width can be copied as
    // plain bytes.
    const QImage source = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (source.size() == image.size()) {
        // A picture of the list's size is copied as it is (what the painter
        // does in source mode, without making one: a window's bars add
        // hundreds of icons).
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), source.constScanLine(y), size_t(width) * 4);
        return image;
    }
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, source);
    return image;
}

} // namespace

int TImageList::Add(const QImage& bitmap)
{
    FImages.append(ListImage(bitmap, FWidth, FHeight));
    return Count() - 1;
}

int TImageList::AddMasked(const QImage& bitmap, TColor maskColor)
{
    QImage image = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // qRgb sets alpha to 255, so only fully opaque pixels of this colour match; they become 0,
    // which is transparent.
    const QRgb mask = qRgb(GetRValue(maskColor), GetGValue(maskColor), GetBValue(maskColor));
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == mask)
                line[x] = 0;
    }
    FImages.append(ListImage(image, FWidth, FHeight));
    return Count() - 1;
}

QImage TImageList::GetBitmap(int index) const
{
    return index >= 0 && index < Count() ? FImages.at(index) : QImage();
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetStretch(bool value)
{
    FStretch = value;
    update();
}

void TImage::SetAlignClient(bool value)
{
    if (FAlignClient == value)
        return;
    FAlignClient = value;
    // The filter goes on the parent the widget has at this moment, so the parent must be set
    // before.
    if (QWidget* parent = parentWidget()) {
        if (value)
            parent->installEventFilter(this);
        else
            parent->removeEventFilter(this);
    }
    // Fills at once, since otherwise the widget would keep its old size until the parent's next
    // resize.
    if (value)
        FillParent();
}

void TImage::FillParent()
{
    if (QWidget* parent = parentWidget())
        setGeometry(parent->contentsRect());
}

bool TImage::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed; the parent still gets its own resize.
    if (FAlignClient && watched == parentWidget() && event->type() == QEvent::Resize)
        FillParent();
    return QWidget::eventFilter(watched, event);
}

void TImage::paintEvent(QPaintEvent*)
{
    if (FPicture.IsEmpty())
        return;
    QPainter p(this);
    // Stretching fills the widget without keeping the proportions; otherwise the picture is drawn
    // from the top left corner and clipped by the widget.
    if (FStretch)
        p.drawImage(rect(), FPicture.Image());
    else
        p.drawImage(0, 0, FPicture.Image());
}
