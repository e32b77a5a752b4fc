#pragma once
// File streams over an operating-system file descriptor with one read cache
// of their own: a window of the file, refilled with one pread only when a
// read leaves it, so a parser that reads a few bytes at a time and seeks
// back to the start between passes costs few system calls. The read-only
// stream can be limited to a view window of the file; positions are then
// relative to the window's start. Both are random-access QIODevices opened
// unbuffered (the cache is theirs, not Qt's). Linux has no share modes: a
// writer elsewhere is not locked out. One thread, the caller's.

#include "Zel.System.Exceptions.h"

#include <QtCore/QIODevice>
#include <QtCore/QString>

#include <cstdint>
#include <memory>

// A failed system call of a cached stream: the message with the file name,
// two blanks and the system's text.
class EStreamError : public Exception
{
public:
    using Exception::Exception;
};

class TBaseCachedFileStream : public QIODevice
{
    Q_OBJECT

public:
    static constexpr int kDefaultCacheSize = 16384;
    // errno's "no data" stands for the end of the file in LastError.
    static constexpr std::uint32_t kEndOfFile = 38;

    // Handle -1: the most derived stream opens the file itself and owns the
    // descriptor; else the descriptor is used and left open. A cache size
    // below 1 is kDefaultCacheSize.
    TBaseCachedFileStream(const QString& FileName, int CacheSize = 0, int Handle = -1);
    ~TBaseCachedFileStream() override;

    int CacheSize() const { return FCacheSize; }
    const QString& FileName() const { return FFileName; }
    // 0 after a read that got bytes, the errno of a failed read, kEndOfFile
    // when a read got none.
    std::uint32_t LastError() const { return FLastError; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return GetDataSize(); }
    // Only moves the position: never touches the file, never fails for a
    // position at or past the end.
    bool seek(qint64 Pos) override;
    // Ends the file at NewSize and moves the position there; "SetEndOfFile
    // for %s." on failure.
    void SetSize(qint64 NewSize);

protected:
    // Opens FileName with the flags; abstract in the base.
    virtual int CreateHandle(int Flags);
    // The file's size ("GetFileSizeEx failed for %s." when it cannot be read).
    virtual qint64 GetDataSize() const;
    // The base cannot read: "Cannot read from this stream".
    qint64 readData(char* Data, qint64 MaxSize) override;
    // Neither stream writes: "Cannot write to this stream".
    qint64 writeData(const char* Data, qint64 MaxSize) override;
    [[noreturn]] void RaiseSystemError(const char* Format, int Error) const;
    void Adopt(int Handle, bool Owns);

    int FHandle = -1;
    bool FOwnsHandle = false;
    std::unique_ptr<char[]> FCache;
    int FCacheSize = kDefaultCacheSize;
    qint64 FPosition = 0;
    qint64 FCacheStart = 0;
    qint64 FCacheEnd = 0;
    QString FFileName;
    std::uint32_t FLastError = 0;
};

class TReadOnlyCachedFileStream : public TBaseCachedFileStream
{
    Q_OBJECT

public:
    // Opens the file for reading ("Cannot open %s." with the system's text
    // when it cannot) unless a descriptor is given; the view is the whole file.
    explicit TReadOnlyCachedFileStream(const QString& FileName, int CacheSize = 0, int Handle = -1);

    // Cache refills start at a multiple of the cache size.
    bool UseAlignedCache() const { return FUseAlignedCache; }
    void SetUseAlignedCache(bool Value) { FUseAlignedCache = Value; }
    // Start >= 0 and Start + Length within the file's size as the system
    // gives it now, else "Invalid view window" with the window unchanged.
    // Resets the position and the cache.
    void SetViewWindow(qint64 Start, qint64 Length);
    qint64 ViewStart() const { return FViewStart; }
    qint64 ViewLength() const { return FViewLength; }

protected:
    int CreateHandle(int Flags) override;
    qint64 GetDataSize() const override { return FViewLength; }
    // Copies from the cache, refilling it with one pread whenever the
    // position leaves it; never raises for the end of the file or a failed
    // read: it returns fewer bytes and LastError tells why.
    qint64 readData(char* Data, qint64 MaxSize) override;

private:
    qint64 FileSize() const;

    bool FUseAlignedCache = false;
    qint64 FViewStart = 0;
    qint64 FViewLength = 0;
};
