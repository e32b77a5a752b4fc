#pragma once
// The encoding detector registry. One detector answers for the whole
// process: the base detector (always UTF-8) until a real one replaces it at
// unit initialisation; a second real detector is refused. A detector is
// stateless and used through its one instance (its "class"); every answer is
// a new encoding that the caller owns.
// Registration happens at initialisation on the main thread; detection may
// be asked from any thread afterwards.

#include <QtCore/QString>

#include <memory>

class QIODevice;
class TEncoding;

class TEncodingDetector
{
public:
    virtual ~TEncodingDetector() = default;

    virtual std::unique_ptr<TEncoding> GetStreamEncoding(QIODevice& Stream) const;
    virtual std::unique_ptr<TEncoding> GetFileEncoding(const QString& FileName) const;
    virtual std::unique_ptr<TEncoding> GetBytesEncoding(const char* Buffer, qsizetype Size) const;

    // The base detector's one instance.
    static const TEncodingDetector* ClassType();
};

using TEncodingDetectorClass = const TEncodingDetector*;

// Raises "Encoding detector already assigned" when a detector other than the
// base one is registered already.
void RegisterEncodingDetector(TEncodingDetectorClass DetectorClass);
TEncodingDetectorClass RegisteredEncodingDetector();

std::unique_ptr<TEncoding> DetectFileEncoding(const QString& FileName);
std::unique_ptr<TEncoding> DetectBytesEncoding(const char* Buffer, qsizetype Size);
