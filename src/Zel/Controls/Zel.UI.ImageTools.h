#pragma once
// The image tools (IImageTools) and the further operations the interface is
// built on. Icons are resources in ":/icons/", looked up without letter
// case; a name beginning with "png" holds PNG data, any other BMP data; the
// names are image name + "_" + size, with "_d" (disabled) or "_h" (hot) for a
// stored variant. Decoding goes through QImageReader with an allocation limit
// of 1024 MB: an image whose header claims more (a few kilobytes of a
// database BLOB can claim a size that would end the program) is no image.
// Whatever cannot be decoded leaves an empty picture and raises nothing.
// Holds no state of its own; the decoded icons are kept for the run (the
// resources never change). Main thread.

#include "Zel.UI.Graphics.h"
#include "Zel.UI.ImageTools.Intf.h"

#include <QtCore/QRect>

#include <memory>

// The colour an 8- or 24-bit image treats as transparent: fuchsia for no
// image or when the top-left or bottom-left pixel is fuchsia, else the
// bottom-left pixel's colour (RGB without alpha).
QRgb TransparentColor(const QImage& image);
// A copy in which that colour is transparent; an image with an alpha
// channel is returned as it is.
QImage TransparentColorToAlpha(const QImage& image);

class TImageTools : public IImageTools
{
public:
    // --- IImageTools
    // 8 and 24 bits: every pixel but the transparent colour's becomes the
    // gray round((R + G + B + 255) / 4); 32 bits: (g, g, g, A) with
    // g = round(A (R + G + B + 765) / 1530). Other pixel formats are a
    // programming error (EAssertionFailed). Source and Dest may be one image.
    void MakeDisabled(const QImage& Source, QImage& Dest) override;
    // 8 and 24 bits: each channel c of every pixel but the transparent
    // colour's becomes c - (255 - c) div 3, not below 0; 32 bits:
    // round(3c / 4) up to 128, else round(159c / 127 - 64).
    void MakeHot(const QImage& Source, QImage& Dest) override;
    // Tries offset 0, then 8 (an 8-byte header before the image): JPEG, PNG,
    // GIF (any letter case), TIFF, BMP, ICO by their first bytes; each test
    // needs the data to be longer than offset plus the bytes it reads.
    // ifUnknown and 0 when nothing matches.
    void GetImageFormat(QIODevice& Stream, TImageFormat& ImageFormat, int& Offset) override;
    TImageFormat GetImageFormat(QIODevice& Stream) override;
    // Through the dataset's BLOB stream; the field must be given.
    void GetImageFormat(TField* Field, TImageFormat& ImageFormat, int& Offset) override;
    TImageFormat GetImageFormat(TField* Field) override;
    // Of the picture's graphic as it would be saved.
    TImageFormat GetImageFormat(const TImage* Image) override;
    bool IsSupportedImage(TField* Field) override;
    bool IsSupportedImage(const QString& FileName) override;
    // The field must be a BLOB field ("Not a blob field"); saving replaces
    // its value.
    void LoadImageFromBlobField(TImage* Image, TField* Field) override;
    void SaveImageToBlobField(TImage* Image, TField* Field) override;
    void LoadImageFromFile(TImage* Image, const QString& FileName) override;
    void SaveImageToFile(TImage* Image, const QString& FileName) override;
    void LoadImageFromBytes(TImage* Image, const QByteArray& Bytes) override;
    // Bytes becomes exactly what SaveImageToStream writes.
    void SaveImageToBytes(TImage* Image, QByteArray& Bytes) override;
    void LoadPictureFromBlobField(TPicture& Picture, TField* Field) override;
    // A supported image with both sides above 200 becomes BMP data of at
    // most 200 x 200; otherwise false and Dest unchanged.
    bool MakeThumbnail(const QByteArray& Source, QByteArray& Dest) override;
    // A missing resource raises "Resource %s not found".
    void LoadBitmapFromRCData(QImage& Bitmap, const QString& ResourceName) override;
    // Tries ImageName + "_" + the list's width, then ImageName, each with the
    // variant's suffix first and then without it (the variant computed);
    // "Image not found: " + ImageName when none exists. -1 for no name.
    int AddImageToImageList(TImageList& Images, const QString& ImageName, TImageType ImageType) override;

    // --- further operations
    // Answers whether a resource (with the variant's suffix, else the plain
    // one with the variant computed) was loaded.
    bool LoadBitmapFromRCData(QImage& Bitmap, const QString& ImageName, TImageType ImageType);
    static bool IsEmpty(const QImage* Bitmap);
    // Side by side: Source1 at the left, Source2 at its width; heights must
    // agree ("Image heights differ"). One usable source is copied alone; none
    // clears Dest. Nothing without Dest.
    void CombineImages(const QImage* Source1, const QImage* Source2, QImage* Dest);
    void CombineImages(const QImage* Source1, const QImage* Source2, const QImage* Source3, QImage* Dest);
    // Normal, disabled and hot side by side; missing variants are computed
    // into the caller's images.
    void MakeCompositeImage(const QImage* Normal, QImage* Disabled, QImage* Hot, QImage* Dest);
    void MakeCompositeImage(const QString& Normal, const QString& Disabled, const QString& Hot, QImage* Dest);
    void SimpleToCompositeImage(const QImage* Normal, QImage* Dest);
    // Overlay drawn over a copy of Source except where it has its
    // transparent colour ("Image sizes differ" for different sizes).
    void OverlayImages(const QImage* Source, const QImage* Overlay, QImage* Dest);
    // The index of the list image that matches Bitmap in 99 % of its pixels
    // or more (the best, the first on a tie); -1 otherwise.
    int FindImageIndex(const TImageList* ImageList, const QImage* Bitmap);
    // nullptr when the file does not exist.
    std::unique_ptr<QImage> LoadBitmap(const QString& FileName);
    TImageFormat GetImageFormat(const QString& FileName);
    // Only the first 128 bytes are looked at.
    TImageFormat GetImageFormat(const QByteArray& Blob);
    bool IsSupportedImage(QIODevice& Stream);
    void LoadPictureFromStream(TPicture& Picture, QIODevice& Stream);
    void LoadBitmapFromStream(QImage& Bitmap, QIODevice& Stream);
    void PictureToBitmap(const TPicture& Picture, QImage& Bitmap);
    // The control is repainted also when decoding failed.
    void LoadImageFromStream(TImage* Image, QIODevice& Stream);
    // From position 0, in the graphic's own format; nothing for no graphic.
    void SaveImageToStream(TImage* Image, QIODevice& Stream);
    void LoadPictureFromFile(TPicture& Picture, const QString& FileName);
    void LoadBitmapFromFile(QImage& Bitmap, const QString& FileName);
    // Only when both sides exceed MaxSize: the longer side becomes MaxSize.
    bool ScaleTo(const QImage& Source, TPicture& Dest, int MaxSize);
    // Source centred on Width x Height of FillColor, shrunk to fit when it
    // does not ("Cannot create thumbnail: invalid width" / "... height").
    void CreateThumbnail(const QImage& Source, TPicture& Dest, int Width, int Height, TColor FillColor);
    // Places and sizes the control for R by the fit mode.
    void ResizeImage(TImage* Image, const QRect& R, TImageFitMode FitMode);
    // The active window with its frame, or the whole primary screen.
    void ScreenShot(bool ActiveWindow, QImage& DestBitmap);
};

// The process-wide image tools, made when the unit initialises.
IImageToolsRef ImageTools();
// Where the program's icons are kept as resources.
inline constexpr char16_t IconResourceFolder[] = u":/icons/";
