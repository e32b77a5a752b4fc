#pragma once
// The encoding detector over the uchardet character-set detection library,
// registered in place of the base detector at unit initialisation. At most
// 1,000,000 bytes of a stream or file are looked at.

#include "Zel.System.Encoding.h"

#include <QtCore/QByteArray>

class TEncodingDetectorUchardet : public TEncodingDetector
{
public:
    static constexpr qsizetype MaxDetectBytes = 1000000;

    // An empty stream: UTF-8. Otherwise reads min(size, MaxDetectBytes) bytes
    // from the current position and leaves the position after them.
    std::unique_ptr<TEncoding> GetStreamEncoding(QIODevice& Stream) const override;
    // A missing file: UTF-8.
    std::unique_ptr<TEncoding> GetFileEncoding(const QString& FileName) const override;
    // A UTF-32 detection becomes UTF-16 little-endian (every character of it
    // takes four bytes); UTF-8 and UTF-16 stay as detected.
    std::unique_ptr<TEncoding> GetBytesEncoding(const char* Buffer, qsizetype Size) const override;

    static const TEncodingDetector* ClassType();
};

// One detection: the library's charset name and its code page (-1 when the
// library could not tell or the name has no code page here). The library
// names no language.
struct TCharsetDetection
{
    QByteArray Charset;
    int CodePage = -1;
    QString Language;
};

// Detects the bytes' character set. A missing buffer is UTF-8 (65001). A
// UTF-16 answer (1200, 1201) whose carriage-return bytes follow non-zero
// bytes below 80 more than ten times as often as zero bytes is taken as
// windows-1252 (1252): in real UTF-16 that byte is mostly a zero high byte.
TCharsetDetection DetectCharset(const char* Buffer, qsizetype Size);

// The encoding of a detection: the code page's, else the charset name's,
// else the system's (UTF-8 without a mark).
std::unique_ptr<TEncoding> EncodingForDetection(const TCharsetDetection& detection);
