#pragma once
// The graphics the image tools work on. A bitmap is a QImage: 8 bits per
// pixel is Format_Indexed8, 24 bits Format_RGB888 or Format_RGB32 (how Qt
// holds 24-bit BMP, JPEG and PNG without alpha), 32 bits
// Format_ARGB32_Premultiplied (PNG with alpha, GIF and ICO, converted on
// loading). A picture is a decoded image with the format and the encoded
// bytes it came from, so saving writes those bytes back (GIF too, which Qt
// cannot encode); a picture made in code saves as BMP. An image list holds
// images of one size; the image control shows a picture. Main thread.

#include "Zel.UI.ColorTools.h"
#include "Zel.UI.ImageTools.Intf.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class QIODevice;

class TPicture
{
public:
    bool IsEmpty() const { return FImage.isNull(); }
    const QImage& Image() const { return FImage; }
    int Width() const { return FImage.width(); }
    int Height() const { return FImage.height(); }
    // The format it was decoded from; ifBMP for one made in code.
    TImageFormat Format() const { return FFormat; }
    // The bytes it was decoded from; empty for one made in code.
    const QByteArray& Encoded() const { return FEncoded; }

    void Clear();
    // A picture made in code.
    void SetImage(const QImage& image);
    void SetDecoded(const QImage& image, TImageFormat format, const QByteArray& encoded);
    // Writes the graphic in its own form: the encoded bytes, or BMP data for
    // a picture made in code; nothing for an empty picture.
    void SaveToStream(QIODevice& stream) const;

private:
    QImage FImage;
    TImageFormat FFormat = ifUnknown;
    QByteArray FEncoded;
};

// BMP data of an image (empty for a null image).
QByteArray EncodeBMP(const QImage& image);

// Images of one size, kept in premultiplied ARGB. An added bitmap is placed at
// the top left of a list-size image: what lies outside is cut, what is
// missing stays transparent.
class TImageList
{
public:
    TImageList(int width = 16, int height = 16) : FWidth(width), FHeight(height) {}
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const { return int(FImages.size()); }
    // Adds the bitmap (the mask is not used: list images carry alpha);
    // returns its index.
    int Add(const QImage& bitmap);
    // Adds the bitmap with the pixels of MaskColor transparent.
    int AddMasked(const QImage& bitmap, TColor maskColor);
    // The image at index as a bitmap; an empty one outside the list.
    QImage GetBitmap(int index) const;
    void Clear() { FImages.clear(); }

private:
    int FWidth;
    int FHeight;
    QList<QImage> FImages;
};

// The image control: shows its picture at its own size, or stretched over
// the control; aligned to the client area it fills its parent.
class TImage : public QWidget
{
    Q_OBJECT

public:
    explicit TImage(QWidget* parent = nullptr);

    TPicture& Picture() { return FPicture; }
    const TPicture& Picture() const { return FPicture; }
    bool Stretch() const { return FStretch; }
    void SetStretch(bool value);
    // Follows the parent's size while set.
    bool AlignClient() const { return FAlignClient; }
    void SetAlignClient(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillParent();

    TPicture FPicture;
    bool FStretch = false;
    bool FAlignClient = false;
};
