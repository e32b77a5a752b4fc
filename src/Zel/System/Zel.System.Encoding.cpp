/*
 * Holds the process-wide detector pointer and sends the detection calls to it. The base detector
 * answers UTF-8 without looking at its input, and it also stands in while nothing is registered.
 * The pointer is the only shared state.
 */
#include "Zel.System.Encoding.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.TextEncoding.h"

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// Atomic, since detection may read it from any thread.
std::atomic<TEncodingDetectorClass> registered {nullptr};

TEncodingDetectorClass Current()
{
    const TEncodingDetectorClass detector = registered.load();
    return detector ? detector : TEncodingDetector::ClassType();
}

// Must run before a real detector registers: run later, this store would put the base detector
// back in its place.
void InitEncoding()
{
    registered.store(TEncodingDetector::ClassType());
}

const TUnitRegistration unitReg("Zel.System.Encoding", uoServices, &InitEncoding);

} // namespace

std::unique_ptr<TEncoding> TEncodingDetector::GetStreamEncoding(QIODevice&) const
{
    return TEncoding::UTF8();
}

std::unique_ptr<TEncoding> TEncodingDetector::GetFileEncoding(const QString&) const
{
    return TEncoding::UTF8();
}

std::unique_ptr<TEncoding> TEncodingDetector::GetBytesEncoding(const char*, qsizetype) const
{
    return TEncoding::UTF8();
}

const TEncodingDetector* TEncodingDetector::ClassType()
{
    static const TEncodingDetector* const base = new TEncodingDetector;
    return base;
}

void RegisterEncodingDetector(TEncodingDetectorClass DetectorClass)
{
    // Check and store are two separate steps, which relies on registration staying on one thread.
    // Registering the same real detector twice raises as well.
    const TEncodingDetectorClass current = registered.load();
    if (current && current != TEncodingDetector::ClassType())
        throw Exception(LoadResString(u"Encoding detector already assigned"_s));
    registered.store(DetectorClass);
}

TEncodingDetectorClass RegisteredEncodingDetector()
{
    return Current();
}

std::unique_ptr<TEncoding> DetectFileEncoding(const QString& FileName)
{
    return Current()->GetFileEncoding(FileName);
}

std::unique_ptr<TEncoding> DetectBytesEncoding(const char* Buffer, qsizetype Size)
{
    return Current()->GetBytesEncoding(Buffer, Size);
}
