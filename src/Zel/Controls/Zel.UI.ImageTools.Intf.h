#pragma once
// The image tools service: the disabled and hot looks of icons, icons from
// the program's resources, image formats told by their first bytes, loading
// and saving pictures from streams, files, bytes and BLOB fields, and
// thumbnails. Everyone reaches it through ImageTools() (Zel.UI.ImageTools).
// Main thread.

#include "Zel.System.Interfaces.h"
#include "Zel.UI.ImageFormat.h"

#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <memory>

class QIODevice;
class QImage;
class TField;
class TImage;
class TImageList;
class TPicture;

enum TImageType { itNormal = 0, itDisabled = 1, itHot = 2 };
enum TImageFitMode { imNormal = 0, imFitWindow = 1, imFitWidth = 2, imStretch = 3 };

// The formats that count as supported images: JPEG, PNG, GIF, BMP and ICO at
// start. TIFF is recognised and loads, but is not one of them.
QSet<TImageFormat>& SupportedImageFormats();

class IImageTools : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{617F54DE-BC0B-40E6-8FFB-23E6DC1CAF8D}")
    virtual void MakeDisabled(const QImage& Source, QImage& Dest) = 0;
    virtual void MakeHot(const QImage& Source, QImage& Dest) = 0;
    virtual void GetImageFormat(QIODevice& Stream, TImageFormat& ImageFormat, int& Offset) = 0;
    virtual TImageFormat GetImageFormat(QIODevice& Stream) = 0;
    virtual void GetImageFormat(TField* Field, TImageFormat& ImageFormat, int& Offset) = 0;
    virtual TImageFormat GetImageFormat(TField* Field) = 0;
    virtual TImageFormat GetImageFormat(const TImage* Image) = 0;
    virtual bool IsSupportedImage(TField* Field) = 0;
    virtual bool IsSupportedImage(const QString& FileName) = 0;
    virtual void LoadImageFromBlobField(TImage* Image, TField* Field) = 0;
    virtual void SaveImageToBlobField(TImage* Image, TField* Field) = 0;
    virtual void LoadImageFromFile(TImage* Image, const QString& FileName) = 0;
    virtual void SaveImageToFile(TImage* Image, const QString& FileName) = 0;
    virtual void LoadImageFromBytes(TImage* Image, const QByteArray& Bytes) = 0;
    virtual void SaveImageToBytes(TImage* Image, QByteArray& Bytes) = 0;
    virtual void LoadPictureFromBlobField(TPicture& Picture, TField* Field) = 0;
    virtual bool MakeThumbnail(const QByteArray& Source, QByteArray& Dest) = 0;
    virtual void LoadBitmapFromRCData(QImage& Bitmap, const QString& ResourceName) = 0;
    virtual int AddImageToImageList(TImageList& Images, const QString& ImageName, TImageType ImageType) = 0;
};

using IImageToolsRef = std::shared_ptr<IImageTools>;
