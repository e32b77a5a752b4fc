#pragma once
// Image formats told by their signatures, at the start of the bytes or after
// an 8-byte prefix: the one test the image tools and the dataset writers
// share. QtCore only, so headless writers ask the same routine the picture
// loader does. Any thread.

#include <QtCore/QByteArray>
#include <QtCore/QString>

class QIODevice;

enum TImageFormat { ifUnknown = 0, ifJPG = 1, ifPNG = 2, ifGIF = 3, ifTIFF = 4, ifBMP = 5, ifICO = 6 };

// The first format whose signature matches at offset 0, else at offset 8;
// ifUnknown with Offset 0 when none does. A stream is read from where its
// signatures stand (it must be seekable).
void DetectImageFormat(QIODevice& Stream, TImageFormat& ImageFormat, int& Offset);
void DetectImageFormat(const QByteArray& Bytes, TImageFormat& ImageFormat, int& Offset);

// "jpg", "png", "gif", "tiff", "bmp", "ico"; empty for ifUnknown.
QString ImageFormatExtension(TImageFormat Format);
