/*
 * Serves reads of a file through one cache block that is refilled with pread. The base class holds
 * the handle, the cache and the position, and refuses reading and writing; the read-only class
 * opens the file and supplies the reading. Positions and cache bounds count from the start of a
 * view window, at first the whole file, and the window's start is added only when the file is
 * read.
 */
#include "Zel.System.BufferedFileStream.h"

#include <QtCore/QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUnit = "Zel.System.BufferedFileStream";

} // namespace

TBaseCachedFileStream::TBaseCachedFileStream(const QString& FileName, int CacheSize, int Handle)
    : FCacheSize(CacheSize < 1 ? kDefaultCacheSize : CacheSize), FFileName(FileName)
{
    FCache = std::make_unique<char[]>(size_t(FCacheSize));
    // A handle passed in stays the caller's and is not closed by the destructor.
    if (Handle >= 0)
        Adopt(Handle, false);
}

TBaseCachedFileStream::~TBaseCachedFileStream()
{
    if (FOwnsHandle && FHandle >= 0)
        ::close(FHandle);
}

void TBaseCachedFileStream::Adopt(int Handle, bool Owns)
{
    FHandle = Handle;
    FOwnsHandle = Owns;
}

void TBaseCachedFileStream::RaiseSystemError(const char* Format, int Error) const
{
    throw EStreamError(QString::fromLatin1(Format).arg(FFileName) + u"  "_s
                       + QString::fromLocal8Bit(std::strerror(Error)));
}

int TBaseCachedFileStream::CreateHandle(int)
{
    // A virtual call from the base constructor would land here rather than in the derived class,
    // so the derived constructor opens the file itself.
    throw EAbstractError();
}

qint64 TBaseCachedFileStream::GetDataSize() const
{
    struct stat st {};
    if (::fstat(FHandle, &st) != 0)
        RaiseSystemError("GetFileSizeEx failed for %1.", errno);
    return qint64(st.st_size);
}

bool TBaseCachedFileStream::seek(qint64 Pos)
{
    FPosition = Pos;
    return QIODevice::seek(Pos);
}

void TBaseCachedFileStream::SetSize(qint64 NewSize)
{
    seek(NewSize);
    if (::ftruncate(FHandle, off_t(NewSize)) != 0)
        RaiseSystemError("SetEndOfFile for %1.", errno);
}

qint64 TBaseCachedFileStream::readData(char*, qint64)
{
    throw EAssertionFailed(u"Cannot read from this stream"_s, kUnit);
}

qint64 TBaseCachedFileStream::writeData(const char*, qint64)
{
    throw EAssertionFailed(u"Cannot write to this stream"_s, kUnit);
}

TReadOnlyCachedFileStream::TReadOnlyCachedFileStream(const QString& FileName, int CacheSize, int Handle)
    : TBaseCachedFileStream(FileName, CacheSize, Handle)
{
    if (FHandle < 0)
        Adopt(CreateHandle(O_RDONLY | O_CLOEXEC), true);
    FViewStart = 0;
    FViewLength = FileSize();
    // Unbuffered keeps QIODevice from putting a second buffer on top of this cache.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

int TReadOnlyCachedFileStream::CreateHandle(int Flags)
{
    const int fd = ::open(QFile::encodeName(FFileName).constData(), Flags);
    if (fd < 0)
        RaiseSystemError("Cannot open %1.", errno);
    return fd;
}

qint64 TReadOnlyCachedFileStream::FileSize() const
{
    return TBaseCachedFileStream::GetDataSize();
}

void TReadOnlyCachedFileStream::SetViewWindow(qint64 Start, qint64 Length)
{
    if (Start < 0 || Length < 0 || Start + Length > FileSize())
        throw EAssertionFailed(u"Invalid view window"_s, kUnit);
    FViewStart = Start;
    FViewLength = Length;
    FPosition = 0;
    // The cached bytes were indexed from the old window's start, so the range is emptied to force
    // a fresh read.
    FCacheStart = 0;
    FCacheEnd = 0;
    QIODevice::seek(0);
}

qint64 TReadOnlyCachedFileStream::readData(char* Data, qint64 MaxSize)
{
    // QIODevice keeps its own position across reads; ours follows it.
    FPosition = pos();
    qint64 result = 0;
    while (MaxSize >= 1) {
        // The cache covers FCacheStart up to but not including FCacheEnd. On a miss at position
        // 5000 with a 4096-byte cache, an aligned refill starts at 4096, an unaligned one at 5000.
        if (FPosition < FCacheStart || FPosition >= FCacheEnd) {
            FCacheStart = FUseAlignedCache ? FPosition - FPosition % FCacheSize : FPosition;
            // Reads end at the window's end, so a window shorter than the
            // rest of the file reads like a file of its length.
            const qint64 wanted = std::clamp<qint64>(FViewLength - FCacheStart, 0, FCacheSize);
            ssize_t got = 0;
            if (wanted > 0) {
                // A signal can interrupt pread before it reads anything, so EINTR means trying
                // again.
                do
                    got = ::pread(FHandle, FCache.get(), size_t(wanted), off_t(FViewStart + FCacheStart));
                while (got < 0 && errno == EINTR);
            }
            if (got < 0) {
                FLastError = std::uint32_t(errno);
                // An empty range makes the next read try the file again. Bytes copied before the
                // error are still returned, with the error left in FLastError.
                FCacheEnd = FCacheStart;
                return result;
            }
            FCacheEnd = FCacheStart + got;
            FLastError = 0;
            if (got == 0) {
                FLastError = kEndOfFile;
                return result;
            }
        }
        // A request may span refills: with 4096 to 8192 cached, 500 bytes from 8000 take 192 here
        // and the other 308 after the next refill.
        const qint64 n = std::min(FCacheEnd - FPosition, MaxSize);
        std::memcpy(Data, FCache.get() + (FPosition - FCacheStart), size_t(n));
        Data += n;
        FPosition += n;
        MaxSize -= n;
        result += n;
    }
    return result;
}
