/*
 * Decodes, recolours, joins, scales and saves the pictures and icons the controls show. Loading
 * from files, bytes and fields goes through one stream routine, which finds the format, decodes
 * the bytes and keeps them beside the image so that saving can write them back. Decoded images
 * come out as palette, 24-bit or premultiplied 32-bit, and the recolouring code picks its formula
 * by that depth. Icons are looked up by name in a folder listed once, with decoded results cached
 * for the whole run, and a missing disabled or hot look is derived from the normal one. The shared
 * service object is created at unit registration and handed out from then on.
 */
#include "Zel.UI.ImageTools.h"

#include "Zel.Data.DB.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.ColorTools.Vcl.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWindow>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr char kUnit[] = "Zel.UI.ImageTools";
// Large enough for a 268-megapixel photo, small enough that a forged header
// cannot make the decoder take the machine's memory.
constexpr int kDecodeLimitMB = 1024;
// Its alpha byte is zero, so it can be compared directly with what RGBOf returns.
constexpr QRgb kFuchsia = 0xFF00FF;

// Holds an empty reference until Init has run. The holder is never destroyed, so code that runs
// late at exit can still call it.
IImageToolsRef& Current()
{
    static auto* tools = new IImageToolsRef();   // lives for the whole run
    return *tools;
}

void Init()
{
    Current() = std::make_shared<TImageTools>();
}

const TUnitRegistration unitReg("Zel.UI.ImageTools", uoRegistrations, &Init);

// Being noreturn, it lets DepthOf end in its default branch without returning a value.
[[noreturn]] void Fail()
{
    throw EAssertionFailed(LoadResString(u"Assertion failure"_s), kUnit);
}

enum TDepth { dp8, dp24, dp32 };

// Images given to the recolouring methods must be in one of these four formats; another format
// raises the assertion. ToBitmapFormat delivers nothing else for a non-null image.
TDepth DepthOf(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_Indexed8: return dp8;
    case QImage::Format_RGB888: case QImage::Format_RGB32: return dp24;
    case QImage::Format_ARGB32_Premultiplied: return dp32;
    default: Fail();
    }
}

// For a palette image pixel() gives the colour, not the index. Dropping the alpha byte makes
// colours comparable with kFuchsia and with TransparentColor.
QRgb RGBOf(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}


// Smallest squared distance in RGB wins, and on a tie the lowest index. For the colour
// (100,100,100) and a table of black and white the distances are 30000 and 72075, so black is
// taken. An empty table gives 0.
int NearestIndex(const QImage& image, QRgb rgb)
{
    const QList<QRgb> table = image.colorTable();
    int best = 0;
    // Negative means nothing has been compared yet, so the first entry is accepted whatever its
    // distance.
    long long bestDistance = -1;
    for (int i = 0; i < table.size(); ++i) {
        const long long dr = qRed(table[i]) - qRed(rgb), dg = qGreen(table[i]) - qGreen(rgb),
                        db = qBlue(table[i]) - qBlue(rgb);
        const long long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// On a palette image setPixel expects an index, so the colour is first matched to the table; the
// table itself is not extended. Other formats get the colour with full alpha.
void PutRGB(QImage& image, int x, int y, QRgb rgb)
{
    if (image.format() == QImage::Format_Indexed8)
        image.setPixel(x, y, uint(NearestIndex(image, rgb)));
    else
        image.setPixel(x, y, rgb | 0xFF000000);
}

// 2.5 gives 2 and 3.5 gives 4, where std::round would give 3 and 4. This holds in the default
// floating-point rounding mode.
int Round(double v)
{
    return int(std::nearbyint(v));   // halves to even
}

// Every pixel of an 8- or 24-bit image that is not of its transparent
// colour, through the canvas: icons are small.
template<class F>
void MapOpaquePixels(const QImage& source, QImage& dest, F&& map)
{
    // This shares the pixels without copying them and keeps them alive when dest is replaced
    // below, so the loop reads original colours even when both arguments are one image.
    const QImage src = source;   // dest may be source
    const QRgb transparent = TransparentColor(src);
    // Starting from a full copy leaves the transparent pixels and the palette as they were; the
    // loop overwrites just the others.
    dest = src.copy();
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            if (const QRgb c = RGBOf(src, x, y); c != transparent)
                PutRGB(dest, x, y, map(c));
}

// Every pixel of a 32-bit image, row by row.
template<class F>
void MapPremultipliedPixels(const QImage& source, QImage& dest, F&& map)
{
    // The copy is complete before dest is assigned, so dest may be source. The lines are read as
    // QRgb, so the image must have 32 bits per pixel.
    dest = source.copy();
    for (int y = 0; y < dest.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(dest.scanLine(y));
        for (int x = 0; x < dest.width(); ++x)
            line[x] = map(line[x]);
    }
}

// The name ties the reader to the format already detected. A null result leaves QImageReader to
// work the format out itself.
const char* ReaderFormat(TImageFormat format)
{
    switch (format) {
    case ifJPG: return "jpeg";
    case ifPNG: return "png";
    case ifGIF: return "gif";
    case ifTIFF: return "tiff";
    case ifBMP: return "bmp";
    case ifICO: return "ico";
    case ifUnknown: break;
    }
    return nullptr;
}

// The pixel formats of the bitmaps: alpha images, GIF and ICO premultiplied,
// palette images kept, the rest 24-bit.
QImage ToBitmapFormat(QImage image, TImageFormat format)
{
    if (image.isNull())
        return image;
    // A palette image with a transparent entry also reports an alpha channel, so it becomes 32-bit
    // here instead of staying a palette image.
    if (format == ifGIF || format == ifICO || image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    switch (image.format()) {
    case QImage::Format_Indexed8: case QImage::Format_RGB32: case QImage::Format_RGB888:
        return image;
    default:
        // Takes in the remaining opaque formats, such as the 8-bit grey of a greyscale JPEG, which
        // DepthOf would reject.
        return image.convertToFormat(QImage::Format_RGB32);
    }
}

// Gives a null image when the bytes cannot be decoded; nothing is thrown, so callers test the
// result.
QImage Decode(const QByteArray& bytes, TImageFormat format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, ReaderFormat(format));
    // The limit is static in QImageReader: once set, it holds for the program's other readers too.
    // An image needing more memory reads as null.
    reader.setAllocationLimit(kDecodeLimitMB);
    return ToBitmapFormat(reader.read(), format);
}

// The resource of that name, letter case ignored; empty when there is none.
QString FindIconResource(const QString& name)
{
    // The compiled-in resources never change while the program runs: the
    // folder is listed once (a window's bars look up hundreds of names).
    static const auto* const entries = [] {
        // Keys are lower case and values keep the real path, so lookups ignore case while the file
        // is still opened under its own name.
        auto* map = new QHash<QString, QString>;   // lives for the whole run
        const QDir folder(QString::fromUtf16(IconResourceFolder));
        for (const QString& entry : folder.entryList(QDir::Files))
            map->insert(entry.toLower(), folder.filePath(entry));
        return map;
    }();
    return entries->value(name.toLower());
}

// A drawing of our own, "<image name>.svg", stands for every size of an
// image that has no picture of that size ("<image name>_<size>").
QString FindSvgIcon(const QString& name, int& size)
{
    // "open_16" splits into "open" and 16 and looks for "open.svg". "open_d" has no number after
    // the bar and "_16" no name before it, so both give an empty result. The size goes back to the
    // caller, which renders the drawing at it.
    const qsizetype bar = name.lastIndexOf(u'_');
    bool number = false;
    size = bar > 0 ? name.mid(bar + 1).toInt(&number) : 0;
    if (!number || size <= 0)
        return {};
    return FindIconResource(name.left(bar) + u".svg"_s);
}

// True for a picture of exactly that name or for a drawing that can be rendered at the size the
// name ends in.
bool IconExists(const QString& name)
{
    int size = 0;
    return !FindIconResource(name).isEmpty() || !FindSvgIcon(name, size).isEmpty();
}

// A null field fails the cast as well, so it raises the same exception as a field of another type.
// The caller owns the stream.
std::unique_ptr<TStream> BlobStream(TField* field, TBlobStreamMode mode)
{
    if (!dynamic_cast<TBlobField*>(field))
        throw Exception(LoadResString(u"Not a blob field"_s));
    return field->DataSet()->CreateBlobStream(field, mode);
}

// One source with alpha is enough to need an alpha canvas; two opaque ones get a plain 32-bit one.
// Neither result is a palette format, which QPainter cannot draw on.
QImage::Format CanvasFormat(const QImage& a, const QImage& b)
{
    return a.hasAlphaChannel() || b.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

bool Usable(const QImage* image)
{
    return image && image->height() > 0 && image->width() != 0;
}

} // namespace

// For no image fuchsia; fuchsia when the top-left or bottom-left pixel is;
// else the bottom-left pixel's colour.
QRgb TransparentColor(const QImage& image)
{
    // Must come first: the corner pixels read below exist only in an image with at least one row
    // and column.
    if (TImageTools::IsEmpty(&image))
        return kFuchsia;
    const QRgb bottomLeft = RGBOf(image, 0, image.height() - 1);
    if (RGBOf(image, 0, 0) == kFuchsia || bottomLeft == kFuchsia)
        return kFuchsia;
    return bottomLeft;
}

// An image that already has alpha is returned as it is. In others the pixels of the transparent
// colour become 0, fully transparent black, and the rest stay opaque: a 24-bit icon with fuchsia
// corners loses just the fuchsia.
QImage TransparentColorToAlpha(const QImage& image)
{
    if (image.isNull() || image.hasAlphaChannel())
        return image;
    const QRgb transparent = TransparentColor(image);
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == transparent)
                line[x] = 0;
    }
    return out;
}

// --- variants ----------------------------------------------------------------------

void TImageTools::MakeDisabled(const QImage& Source, QImage& Dest)
{
    if (Source.isNull()) {
        Dest = QImage();
        return;
    }
    if (DepthOf(Source) == dp32) {
        MapPremultipliedPixels(Source, Dest, [](QRgb p) {
            const int a = qAlpha(p);
            // The channels are premultiplied, so their sum is at most 3 × 255 and the grey never
            // exceeds the alpha, as the format requires. Opaque black gives 255 × 765 / 1530 =
            // 127.5, rounded to 128; opaque white stays 255; a fully transparent pixel stays 0.
            const int g = Round(double(a) * (qRed(p) + qGreen(p) + qBlue(p) + 765) / 1530.0);
            return qRgba(g, g, g, a);
        });
        return;
    }
    MapOpaquePixels(Source, Dest, [](QRgb c) {
        // Averages the three channels with one extra share of white, which lifts dark colours:
        // black gives 63.75, rounded to 64, pure red 127.5, rounded to 128, and white stays 255.
        const int g = Round((qRed(c) + qGreen(c) + qBlue(c) + 255) / 4.0);
        return qRgb(g, g, g);
    });
}

void TImageTools::MakeHot(const QImage& Source, QImage& Dest)
{
    if (Source.isNull()) {
        Dest = QImage();
        return;
    }
    if (DepthOf(Source) == dp32) {
        // Two straight lines that darken the middle and keep the ends: 0 stays 0, 128 becomes 96,
        // and 255 gives 255.25, rounded to 255, so no result overflows a byte. Alpha is passed
        // through unchanged.
        const auto channel = [](int c) { return c <= 128 ? Round(c * 3 / 4.0) : Round(c * 159 / 127.0 - 64); };
        MapPremultipliedPixels(Source, Dest, [&](QRgb p) {
            return qRgba(channel(qRed(p)), channel(qGreen(p)), channel(qBlue(p)), qAlpha(p));
        });
        return;
    }
    // Subtracts a third of the distance to 255, in whole numbers: 255 stays, 100 becomes 100 - 51
    // = 49. Values up to 63 would go below zero, hence the clamp.
    const auto channel = [](int c) { return std::max(0, c - (255 - c) / 3); };
    MapOpaquePixels(Source, Dest, [&](QRgb c) { return qRgb(channel(qRed(c)), channel(qGreen(c)), channel(qBlue(c))); });
}

// A null pointer counts as empty too, so callers can test an optional image in one call.
bool TImageTools::IsEmpty(const QImage* Bitmap)
{
    return !Bitmap || Bitmap->isNull() || Bitmap->width() == 0 || Bitmap->height() == 0;
}

// --- icons from resources --------------------------------------------------------------

void TImageTools::LoadBitmapFromRCData(QImage& Bitmap, const QString& ResourceName)
{
    const QString path = FindIconResource(ResourceName);
    // A window's bars ask for each icon several times (menu, toolbar and
    // popups, each with its disabled and hot variant), and the compiled-in
    // resources never change: each is decoded once. Keyed by the name asked
    // for, since a drawing's size comes from it.
    static auto* const decoded = new QHash<QString, QImage>;   // lives for the whole run
    const QString key = ResourceName.toLower();
    if (const auto found = decoded->constFind(key); found != decoded->constEnd()) {
        // QImage shares its pixels until one side writes, so a caller that changes its bitmap gets
        // its own copy and the cached one stays intact.
        Bitmap = *found;
        return;
    }
    int size = 0;
    // A drawing is looked for only when no resource has the exact name, so a ready-made picture of
    // a size takes precedence over the scaled drawing.
    if (const QString svg = path.isEmpty() ? FindSvgIcon(ResourceName, size) : QString(); !svg.isEmpty()) {
        QImageReader reader(svg, "svg");
        reader.setScaledSize(QSize(size, size));
        // Passing ifPNG lets the alpha channel decide the pixel format; GIF or ICO would force
        // 32-bit.
        Bitmap = ToBitmapFormat(reader.read(), ifPNG);
        if (Bitmap.isNull())
            throw Exception(LoadResString(u"Resource %s not found"_s, {ResourceName}));
        decoded->insert(key, Bitmap);
        return;
    }
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw Exception(LoadResString(u"Resource %s not found"_s, {ResourceName}));
    // Resources carry no format of their own here: a name starting with "png" in any letter case
    // is decoded as PNG, the others as BMP.
    const TImageFormat format = ResourceName.left(3).compare(u"png"_s, Qt::CaseInsensitive) == 0 ? ifPNG : ifBMP;
    Bitmap = Decode(file.readAll(), format);
    decoded->insert(key, Bitmap);
}

bool TImageTools::LoadBitmapFromRCData(QImage& Bitmap, const QString& ImageName, TImageType ImageType)
{
    // The ready-made variants are stored as the full name plus "_d" or "_h", for example
    // "open_16_d".
    const QString suffix = ImageType == itDisabled ? u"_d"_s : ImageType == itHot ? u"_h"_s : QString();
    if (!FindIconResource(ImageName + suffix).isEmpty() || (suffix.isEmpty() && IconExists(ImageName))) {
        LoadBitmapFromRCData(Bitmap, ImageName + suffix);
        return true;
    }
    // Reached when the exact variant is absent. Without a normal image to derive it from, the
    // result is false and Bitmap is left untouched, which lets the caller try another name.
    if (suffix.isEmpty() || !IconExists(ImageName))
        return false;
    // Recolouring Bitmap in place does not alter the cached normal image, because both recolouring
    // methods write to a fresh copy.
    LoadBitmapFromRCData(Bitmap, ImageName);
    if (ImageType == itDisabled)
        MakeDisabled(Bitmap, Bitmap);
    else
        MakeHot(Bitmap, Bitmap);
    return true;
}

int TImageTools::AddImageToImageList(TImageList& Images, const QString& ImageName, TImageType ImageType)
{
    if (ImageName.isEmpty())
        return -1;
    QImage bitmap;
    // For a list 16 wide, "open_16" is tried before "open". Each try includes deriving the
    // variant, so a derived one of the right size goes before a ready-made one of the unsized
    // name.
    if (LoadBitmapFromRCData(bitmap, ImageName + u'_' + QString::number(Images.Width()), ImageType)
        || LoadBitmapFromRCData(bitmap, ImageName, ImageType))
        return Images.Add(bitmap);
    // A name that matches nothing raises an exception, while an empty name simply gives -1 and
    // adds no image.
    throw Exception(LoadResString(u"Image not found: "_s) + ImageName);
}

// --- composites ----------------------------------------------------------------------------

void TImageTools::CombineImages(const QImage* Source1, const QImage* Source2, QImage* Dest)
{
    if (!Dest)
        return;
    // An unusable source is skipped rather than reserved as a gap, so the heights need to match
    // only when both are present.
    const bool first = Usable(Source1), second = Usable(Source2);
    if (first && second) {
        if (Source1->height() != Source2->height())
            throw Exception(LoadResString(u"Image heights differ"_s));
        // Drawing into a separate image lets Dest be one of the sources.
        QImage combined(Source1->width() + Source2->width(), Source1->height(), CanvasFormat(*Source1, *Source2));
        combined.fill(Qt::transparent);
        QPainter p(&combined);
        // Copies the pixels together with their alpha instead of blending them with the canvas.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, *Source1);
        p.drawImage(Source1->width(), 0, *Source2);
        // Painting ends before the image is shared with Dest, so the assignment need not deal with
        // an active painter.
        p.end();
        *Dest = combined;
    } else if (first) {
        *Dest = Source1->copy();
    } else if (second) {
        *Dest = Source2->copy();
    } else {
        *Dest = QImage();
    }
}

// Joins from left to right in two steps: three images 16 wide give one 48 wide. If the first two
// are unusable, firstTwo stays null and the third is copied alone.
void TImageTools::CombineImages(const QImage* Source1, const QImage* Source2, const QImage* Source3, QImage* Dest)
{
    if (!Dest)
        return;
    QImage firstTwo;
    CombineImages(Source1, Source2, &firstTwo);
    CombineImages(&firstTwo, Source3, Dest);
}

void TImageTools::MakeCompositeImage(const QImage* Normal, QImage* Disabled, QImage* Hot, QImage* Dest)
{
    if (!Dest)
        return;
    // Without a normal image nothing can be derived, so the result is empty even if the other two
    // images were supplied, and those are not changed.
    if (IsEmpty(Normal)) {
        *Dest = QImage();
        return;
    }
    // Local images stand in for variants the caller did not pass, so the code below can fill them
    // either way.
    QImage disabled, hot;
    if (!Disabled)
        Disabled = &disabled;
    if (!Hot)
        Hot = &hot;
    // An empty image passed in by the caller is filled with the derived variant, so Disabled and
    // Hot are outputs as well as inputs. Images that already have content are used as they are.
    if (IsEmpty(Disabled))
        MakeDisabled(*Normal, *Disabled);
    if (IsEmpty(Hot))
        MakeHot(*Normal, *Hot);
    // The order is fixed: normal, disabled, hot. A 16 × 16 icon gives a strip of 48 × 16.
    CombineImages(Normal, Disabled, Hot, Dest);
}

void TImageTools::MakeCompositeImage(const QString& Normal, const QString& Disabled, const QString& Hot, QImage* Dest)
{
    QImage images[3];
    const QString* names[3] = {&Normal, &Disabled, &Hot};
    for (int i = 0; i < 3; ++i)
        if (QFileInfo::exists(*names[i])) {
            // a file that does not load counts as empty
            TPicture picture;
            // The exception stops here so that one bad file does not prevent the composite: an
            // empty variant is derived from the normal image below, and an empty normal image
            // gives an empty result.
            try {
                LoadPictureFromFile(picture, *names[i]);
            } catch (const Exception&) {
            }
            images[i] = picture.Image();
        }
    MakeCompositeImage(&images[0], &images[1], &images[2], Dest);
}

void TImageTools::SimpleToCompositeImage(const QImage* Normal, QImage* Dest)
{
    MakeCompositeImage(Normal, nullptr, nullptr, Dest);
}

// Dest may be the same image as Source but must not be Overlay, because it receives the copy of
// Source before Overlay is read.
void TImageTools::OverlayImages(const QImage* Source, const QImage* Overlay, QImage* Dest)
{
    if (!Dest)
        return;
    *Dest = Source ? Source->copy() : QImage();
    // Dest already holds the copy of Source at this point, so an empty overlay leaves the source
    // unchanged in it.
    if (IsEmpty(Overlay))
        return;
    if (IsEmpty(Source)) {
        *Dest = Overlay->copy();
        return;
    }
    if (Source->size() != Overlay->size())
        throw Exception(LoadResString(u"Image sizes differ"_s));
    // the overlay's transparent colour lets the source show through
    const QRgb transparent = TransparentColor(*Overlay);
    // The overlay needs an alpha channel before its transparent pixels can be cleared; the colours
    // are still compared in the original overlay.
    QImage top = Overlay->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < top.height(); ++y)
        for (int x = 0; x < top.width(); ++x)
            if (RGBOf(*Overlay, x, y) == transparent)
                top.setPixel(x, y, 0);
    // A palette image cannot be painted on, so Dest is converted before the painter is opened on
    // it.
    if (Dest->format() != QImage::Format_ARGB32_Premultiplied && Dest->format() != QImage::Format_RGB32)
        *Dest = Dest->convertToFormat(CanvasFormat(*Source, *Overlay));
    QPainter p(Dest);
    // The painter's default mode blends by alpha, so cleared overlay pixels keep what is in Dest.
    p.drawImage(0, 0, top);
}

int TImageTools::FindImageIndex(const TImageList* ImageList, const QImage* Bitmap)
{
    if (!ImageList || IsEmpty(Bitmap))
        return -1;
    // the bitmap as a masked image of a default-size list sees it
    TImageList probeList;
    // Goes through a 16 × 16 list, so a larger bitmap is cut and a smaller one padded, with
    // fuchsia made transparent. Images of another size in the searched list score 0 and cannot be
    // found.
    probeList.AddMasked(*Bitmap, clFuchsia);
    const QImage probe = probeList.GetBitmap(0);
    const qsizetype pixels = qsizetype(probe.width()) * probe.height();
    int bestIndex = -1, bestScore = -1;
    for (int i = 0; i < ImageList->Count(); ++i) {
        const QImage image = ImageList->GetBitmap(i);
        int score = 0;
        if (image.size() == probe.size()) {
            qsizetype same = 0;
            for (int y = 0; y < probe.height(); ++y)
                for (int x = 0; x < probe.width(); ++x)
                    same += image.pixel(x, y) == probe.pixel(x, y);
            // Whole percent, rounded down. Of 256 pixels, 254 equal ones give 99 and are accepted
            // below, while 253 give 98 and are not: at most two pixels may differ.
            score = int(same * 100 / pixels);
        }
        // Strictly greater, so among equal scores the first image wins; a full match ends the
        // search.
        if (score > bestScore) {
            bestScore = score;
            bestIndex = i;
            if (score == 100)
                break;
        }
    }
    return bestScore >= 99 ? bestIndex : -1;
}

// --- formats ---------------------------------------------------------------------------------

void TImageTools::GetImageFormat(QIODevice& Stream, TImageFormat& ImageFormat, int& Offset)
{
    DetectImageFormat(Stream, ImageFormat, Offset);
}

TImageFormat TImageTools::GetImageFormat(QIODevice& Stream)
{
    TImageFormat format;
    int offset;
    GetImageFormat(Stream, format, offset);
    return format;
}

void TImageTools::GetImageFormat(TField* Field, TImageFormat& ImageFormat, int& Offset)
{
    if (!Field)
        Fail();
    const std::unique_ptr<TStream> stream = Field->DataSet()->CreateBlobStream(Field, bmRead);
    GetImageFormat(*stream, ImageFormat, Offset);
}

TImageFormat TImageTools::GetImageFormat(TField* Field)
{
    TImageFormat format;
    int offset;
    GetImageFormat(Field, format, offset);
    return format;
}

// Detects the format from the bytes the picture would save, so one made in code is examined as BMP
// data. A null control is examined as an empty buffer.
TImageFormat TImageTools::GetImageFormat(const TImage* Image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    if (Image)
        Image->Picture().SaveToStream(buffer);
    return GetImageFormat(buffer);
}

TImageFormat TImageTools::GetImageFormat(const QString& FileName)
{
    QFile file(FileName);
    OpenForReading(file);
    return GetImageFormat(file);
}

TImageFormat TImageTools::GetImageFormat(const QByteArray& Blob)
{
    QBuffer buffer;
    // The format is told by the leading bytes, so a large blob is not handed over whole; a shorter
    // one is used in full.
    buffer.setData(Blob.left(128));
    buffer.open(QIODevice::ReadOnly);
    return GetImageFormat(buffer);
}

bool TImageTools::IsSupportedImage(QIODevice& Stream)
{
    // The set is consulted on each call, so a format added to or removed from it counts from the
    // next check on.
    return SupportedImageFormats().contains(GetImageFormat(Stream));
}

bool TImageTools::IsSupportedImage(TField* Field)
{
    return SupportedImageFormats().contains(GetImageFormat(Field));
}

bool TImageTools::IsSupportedImage(const QString& FileName)
{
    return SupportedImageFormats().contains(GetImageFormat(FileName));
}

// --- loading and saving -----------------------------------------------------------------------

void TImageTools::LoadPictureFromStream(TPicture& Picture, QIODevice& Stream)
{
    // Clearing first means that an unknown format or a failed decode leaves an empty picture
    // instead of the previous one. Neither raises an exception here.
    Picture.Clear();
    TImageFormat format;
    int offset;
    GetImageFormat(Stream, format, offset);
    if (format == ifUnknown)
        return;
    // The image may start after other data in the stream. Reading from the offset keeps such
    // leading bytes out of the encoded data, so they are not written back on saving.
    Stream.seek(offset);
    const QByteArray bytes = Stream.readAll();
    const QImage image = Decode(bytes, format);
    if (!image.isNull())
        Picture.SetDecoded(image, format, bytes);
}

void TImageTools::LoadBitmapFromStream(QImage& Bitmap, QIODevice& Stream)
{
    TPicture picture;
    LoadPictureFromStream(picture, Stream);
    PictureToBitmap(picture, Bitmap);
}

void TImageTools::PictureToBitmap(const TPicture& Picture, QImage& Bitmap)
{
    Bitmap = Picture.Image();
}

void TImageTools::LoadImageFromStream(TImage* Image, QIODevice& Stream)
{
    LoadPictureFromStream(Image->Picture(), Stream);
    // The picture is changed directly, without the control taking part, so the repaint has to be
    // requested here.
    Image->update();
}

void TImageTools::SaveImageToStream(TImage* Image, QIODevice& Stream)
{
    // Returns before the stream is moved or written, so an empty picture leaves its content alone.
    if (!Image || Image->Picture().IsEmpty())
        return;
    // Writes from the start of the stream, whatever position the caller left it at.
    Stream.seek(0);
    Image->Picture().SaveToStream(Stream);
}

void TImageTools::LoadPictureFromBlobField(TPicture& Picture, TField* Field)
{
    const std::unique_ptr<TStream> stream = BlobStream(Field, bmRead);
    LoadPictureFromStream(Picture, *stream);
}

void TImageTools::LoadImageFromBlobField(TImage* Image, TField* Field)
{
    const std::unique_ptr<TStream> stream = BlobStream(Field, bmRead);
    LoadImageFromStream(Image, *stream);
}

void TImageTools::SaveImageToBlobField(TImage* Image, TField* Field)
{
    // The stream is opened for writing even if the picture is empty; in that case nothing is
    // written to it.
    const std::unique_ptr<TStream> stream = BlobStream(Field, bmWrite);
    SaveImageToStream(Image, *stream);
}

void TImageTools::LoadImageFromFile(TImage* Image, const QString& FileName)
{
    QFile file(FileName);
    OpenForReading(file);
    LoadImageFromStream(Image, file);
}

void TImageTools::SaveImageToFile(TImage* Image, const QString& FileName)
{
    TFileWriter file(FileName);
    SaveImageToStream(Image, file.Stream());
    // Reached only when saving raised nothing; an exception above skips the commit.
    file.Commit();
}

void TImageTools::LoadPictureFromFile(TPicture& Picture, const QString& FileName)
{
    QFile file(FileName);
    OpenForReading(file);
    LoadPictureFromStream(Picture, file);
}

void TImageTools::LoadBitmapFromFile(QImage& Bitmap, const QString& FileName)
{
    QFile file(FileName);
    OpenForReading(file);
    LoadBitmapFromStream(Bitmap, file);
}

std::unique_ptr<QImage> TImageTools::LoadBitmap(const QString& FileName)
{
    // A null pointer means the file does not exist. A file that exists but holds no readable image
    // gives a pointer to a null image, so callers need to tell the two apart.
    if (!QFileInfo::exists(FileName))
        return nullptr;
    auto bitmap = std::make_unique<QImage>();
    LoadBitmapFromFile(*bitmap, FileName);
    return bitmap;
}

void TImageTools::LoadImageFromBytes(TImage* Image, const QByteArray& Bytes)
{
    QBuffer buffer;
    buffer.setData(Bytes);
    buffer.open(QIODevice::ReadOnly);
    LoadImageFromStream(Image, buffer);
}

void TImageTools::SaveImageToBytes(TImage* Image, QByteArray& Bytes)
{
    // An empty picture writes nothing, so without this the caller would keep the old bytes.
    Bytes.clear();
    QBuffer buffer(&Bytes);
    buffer.open(QIODevice::WriteOnly);
    SaveImageToStream(Image, buffer);
}

// --- thumbnails and layout ----------------------------------------------------------------------

bool TImageTools::ScaleTo(const QImage& Source, TPicture& Dest, int MaxSize)
{
    const int w = Source.width(), h = Source.height();
    if (w <= MaxSize || h <= MaxSize)
        return false;
    int nw, nh;
    if (h < w) {
        nw = MaxSize;
        // The longer side gets MaxSize and the other follows in proportion, rounded down: 800 ×
        // 600 with 200 gives 200 × 150. The 64-bit product avoids overflow on large images.
        nh = int(qint64(h) * MaxSize / w);
    } else {
        nh = MaxSize;
        nw = int(qint64(w) * MaxSize / h);
    }
    const QImage scaled = Source.scaled(nw, nh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Brings whatever format the scaling returned back to one the recolouring and painting code
    // accepts.
    Dest.SetImage(scaled.convertToFormat(scaled.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                   : QImage::Format_RGB32));
    return true;
}

bool TImageTools::MakeThumbnail(const QByteArray& Source, QByteArray& Dest)
{
    QBuffer buffer;
    buffer.setData(Source);
    buffer.open(QIODevice::ReadOnly);
    // Checks the supported set and not merely whether the image can be decoded, so TIFF is refused
    // unless it was added to the set.
    if (!IsSupportedImage(buffer))
        return false;
    TPicture picture, scaled;
    LoadPictureFromStream(picture, buffer);
    if (picture.IsEmpty() || !ScaleTo(picture.Image(), scaled, 200))
        return false;
    // Dest is written on success only. The result is BMP data whatever the source format was.
    Dest = EncodeBMP(scaled.Image());
    return true;
}

void TImageTools::CreateThumbnail(const QImage& Source, TPicture& Dest, int Width, int Height, TColor FillColor)
{
    if (Width <= 0)
        throw Exception(LoadResString(u"Cannot create thumbnail: invalid width"_s));
    if (Height <= 0)
        throw Exception(LoadResString(u"Cannot create thumbnail: invalid height"_s));
    QImage bitmap(Width, Height, QImage::Format_RGB32);
    // The canvas has no alpha: the fill colour shows in the margins and through transparent parts
    // of the source.
    bitmap.fill(ColorToQColor(FillColor));
    QPainter p(&bitmap);
    const int w = Source.width(), h = Source.height();
    if (w <= Width && h <= Height) {
        // A source that fits is centred without enlarging: 40 × 20 on 100 × 100 lands at (30, 40).
        p.drawImage((Width - w) / 2, (Height - h) / 2, Source);
    } else {
        const double ratio = double(w) / h;
        if (ratio > 1) {
            // For 300 × 200 on 100 × 100 the ratio is 1.5, the height 66.7 is rounded to 67, and
            // the image starts 16 pixels from the top.
            const int nh = Round(Width / ratio);
            p.drawImage(QRect(0, (Height - nh) / 2, Width, nh), Source);
        } else {
            const int nw = Round(Height * ratio);
            p.drawImage(QRect((Width - nw) / 2, 0, nw, Height), Source);
        }
    }
    p.end();
    Dest.SetImage(bitmap);
}

void TImageTools::ResizeImage(TImage* Image, const QRect& R, TImageFitMode FitMode)
{
    if (!Image)
        return;
    // The control follows its parent in this mode, so R is not used.
    if (FitMode == imStretch) {
        Image->SetStretch(true);
        Image->SetAlignClient(true);
        return;
    }
    // Must precede the setGeometry calls: while aligned, the control takes its size from the
    // parent.
    Image->SetAlignClient(false);
    const qint64 rw = R.width(), rh = R.height();
    const qint64 W = Image->Picture().Width(), H = Image->Picture().Height();
    // Also protects the divisions by W and H below.
    if (W <= 0 || H <= 0) {
        Image->setGeometry(0, 0, 0, 0);
        return;
    }
    switch (FitMode) {
    case imNormal:
        Image->SetStretch(false);
        Image->setGeometry(0, 0, int(W), int(H));
        break;
    case imFitWindow: {
        Image->SetStretch(true);
        qint64 w, h;
        // Compares the two width-to-height ratios by cross-multiplying, without fractions. A 400 ×
        // 300 picture in 200 × 200 gives 80000 against 60000, so the width binds: 200 × 150,
        // placed at (0, 25).
        if (W * rh < H * rw) {
            h = rh;
            w = rh * W / H;
        } else {
            w = rw;
            h = rw * H / W;
        }
        Image->setGeometry(int((rw - w) / 2), int((rh - h) / 2), int(w), int(h));
        break;
    }
    case imFitWidth: {
        Image->SetStretch(true);
        const qint64 h = H * rw / W;
        // The height may exceed the area, which makes the top negative: 400 × 300 in 200 × 100
        // becomes 200 × 150 at y = -25, cut equally above and below.
        Image->setGeometry(0, int((rh - h) / 2), int(rw), int(h));
        break;
    }
    // Already handled above; listed so that the switch names each mode.
    case imStretch:
        break;
    }
}

void TImageTools::ScreenShot(bool ActiveWindow, QImage& DestBitmap)
{
    // Cleared first, so each early return leaves a null image as the sign that nothing was
    // captured.
    DestBitmap = QImage();
    // Screens and windows exist only under a GUI application; a console program stops here.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // With no focused window of this program, the primary screen is captured whole instead.
    QWindow* window = ActiveWindow ? QGuiApplication::focusWindow() : nullptr;
    QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    if (window) {
        // The frame includes the title bar and borders, not just the client area.
        const QRect frame = window->frameGeometry();
        DestBitmap = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    } else {
        DestBitmap = screen->grabWindow(0).toImage();
    }
}

// Returns a shared reference, which is empty if called before the registration step has run Init.
IImageToolsRef ImageTools()
{
    return Current();
}
