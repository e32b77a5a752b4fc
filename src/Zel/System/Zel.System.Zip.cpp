#include "Zel.System.Zip.h"

#include <QtCore/QFile>
#include <QtCore/QIODevice>

#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// General purpose flag bit 11: the entry's name is UTF-8.
constexpr int kUtf8Names = 1 << 11;
// Bytes gathered before they go to the deflater: a writer such as
// QXmlStreamWriter hands over a few characters at a time.
constexpr qsizetype kWriteChunk = 64 * 1024;

[[noreturn]] void Fail(const QString& what, const QString& archive, const QString& entry = {})
{
    QString text = what + u" \""_s + archive + u'"';
    if (!entry.isEmpty())
        text += u" (\""_s + entry + u"\")"_s;
    throw EZipError(text);
}

zipFile Zip(void* p)
{
    return static_cast<zipFile>(p);
}

unzFile Unz(void* p)
{
    return static_cast<unzFile>(p);
}

} // namespace

// The archive file as minizip reads it: through one window of the file kept
// in memory. The directory walk seeks to every entry's record in turn and a
// C stream drops its buffer on each seek, so a workbook of a few entries cost
// a read call per record; here a seek inside the window moves a number.
// The window is small and reused, so memory stays flat for any archive size.
class TZipReader::TWindowedFile
{
public:
    static constexpr qint64 Window = 64 * 1024;

    explicit TWindowedFile(const QString& FileName)
    {
        do
            FHandle = ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_CLOEXEC);
        while (FHandle < 0 && errno == EINTR);
        if (FHandle >= 0) {
            FSize = ::lseek(FHandle, 0, SEEK_END);
            if (FSize < 0) {
                ::close(FHandle);
                FHandle = -1;
            }
        }
    }
    ~TWindowedFile()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    TWindowedFile(const TWindowedFile&) = delete;
    TWindowedFile& operator=(const TWindowedFile&) = delete;

    bool IsOpen() const { return FHandle >= 0; }

    zlib_filefunc64_def Functions()
    {
        zlib_filefunc64_def f{};
        f.zopen64_file = [](voidpf opaque, const void*, int mode) -> voidpf {
            // Read only: the writer never comes here.
            return (mode & ZLIB_FILEFUNC_MODE_READ) ? opaque : nullptr;
        };
        f.zread_file = [](voidpf, voidpf stream, void* buf, uLong size) -> uLong {
            return static_cast<TWindowedFile*>(stream)->Read(static_cast<char*>(buf), qint64(size));
        };
        f.zwrite_file = [](voidpf, voidpf, const void*, uLong) -> uLong { return 0; };
        f.ztell64_file = [](voidpf, voidpf stream) -> ZPOS64_T {
            return ZPOS64_T(static_cast<TWindowedFile*>(stream)->FPos);
        };
        f.zseek64_file = [](voidpf, voidpf stream, ZPOS64_T offset, int origin) -> long {
            return static_cast<TWindowedFile*>(stream)->Seek(offset, origin);
        };
        f.zclose_file = [](voidpf, voidpf) -> int { return 0; };
        f.zerror_file = [](voidpf, voidpf stream) -> int { return static_cast<TWindowedFile*>(stream)->FError; };
        f.opaque = this;
        return f;
    }

private:
    uLong Read(char* buf, qint64 size)
    {
        // minizip reads a record's fields a byte or two at a time: a read
        // that lies inside the window is one copy, without the loop.
        const qint64 in = FPos - FStart;
        if (in >= 0 && size <= FBuffer.size() - in) {
            std::memcpy(buf, FBuffer.constData() + in, size_t(size));
            FPos += size;
            return uLong(size);
        }
        qint64 done = 0;
        while (done < size && FPos < FSize) {
            if (FPos < FStart || FPos >= FStart + FBuffer.size()) {
                // A read larger than the window goes straight to the caller.
                if (size - done >= Window) {
                    const qint64 n = PRead(buf + done, size - done, FPos);
                    if (n <= 0)
                        break;
                    done += n;
                    FPos += n;
                    continue;
                }
                if (!Fill(FPos))
                    break;
            }
            const qint64 at = FPos - FStart;
            const qint64 n = std::min<qint64>(size - done, FBuffer.size() - at);
            std::memcpy(buf + done, FBuffer.constData() + at, size_t(n));
            done += n;
            FPos += n;
        }
        return uLong(done);
    }

    long Seek(ZPOS64_T offset, int origin)
    {
        qint64 base = 0;
        switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = FPos; break;
        case ZLIB_FILEFUNC_SEEK_END: base = FSize; break;
        default: return -1;
        }
        // minizip passes backward moves as the two's complement of the step.
        const qint64 to = qint64(ZPOS64_T(base) + offset);
        if (to < 0 || to > FSize)
            return -1;
        FPos = to;
        return 0;
    }

    bool Fill(qint64 from)
    {
        FBuffer.resize(qsizetype(std::min<qint64>(Window, FSize - from)));
        const qint64 n = PRead(FBuffer.data(), FBuffer.size(), from);
        if (n <= 0) {
            FBuffer.clear();
            return false;
        }
        FBuffer.resize(qsizetype(n));
        FStart = from;
        return true;
    }

    qint64 PRead(char* buf, qint64 size, qint64 at)
    {
        for (;;) {
            const ssize_t n = ::pread(FHandle, buf, size_t(size), off_t(at));
            if (n >= 0)
                return n;
            if (errno != EINTR) {
                FError = errno;
                return -1;
            }
        }
    }

    int FHandle = -1;
    qint64 FSize = 0;
    qint64 FPos = 0;
    qint64 FStart = 0;
    QByteArray FBuffer;
    int FError = 0;
};

// --- writing ---------------------------------------------------------------------------------

class TZipWriter::TEntryStream : public QIODevice
{
public:
    TEntryStream(TZipWriter& owner, const QString& name) : FOwner(owner), FName(name)
    {
        // Nothing reserved up front: most entries are short (a workbook's
        // parts), and after each flush the gathered bytes grow afresh anyway.
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

    // Hands the gathered bytes to the deflater; raises on failure.
    void Flush()
    {
        if (FPending.isEmpty())
            return;
        if (zipWriteInFileInZip(Zip(FOwner.FZip), FPending.constData(), unsigned(FPending.size())) != ZIP_OK)
            Fail(u"Cannot write zip archive"_s, FOwner.FFileName, FName);
        FPending.clear();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        try {
            if (FPending.size() + len > kWriteChunk)
                Flush();
            if (len >= kWriteChunk) {
                if (zipWriteInFileInZip(Zip(FOwner.FZip), data, unsigned(len)) != ZIP_OK)
                    Fail(u"Cannot write zip archive"_s, FOwner.FFileName, FName);
            } else {
                FPending.append(data, len);
            }
        } catch (const Exception& e) {
            setErrorString(e.Message());
            return -1;
        }
        return len;
    }

private:
    TZipWriter& FOwner;
    QString FName;
    QByteArray FPending;
};

TZipWriter::TZipWriter(const QString& FileName)
    : FFileName(FileName)
{
    FZip = zipOpen64(QFile::encodeName(FileName).constData(), APPEND_STATUS_CREATE);
    if (!FZip)
        Fail(u"Cannot create zip archive"_s, FileName);
}

TZipWriter::~TZipWriter()
{
    FEntry.reset();
    if (FZip)
        zipClose(Zip(FZip), nullptr);
}

QIODevice& TZipWriter::BeginEntry(const QString& Name, bool Compress)
{
    EndEntry();
    zip_fileinfo info{};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = unsigned(local.tm_sec);
    info.tmz_date.tm_min = unsigned(local.tm_min);
    info.tmz_date.tm_hour = unsigned(local.tm_hour);
    info.tmz_date.tm_mday = unsigned(local.tm_mday);
    info.tmz_date.tm_mon = unsigned(local.tm_mon);
    info.tmz_date.tm_year = unsigned(local.tm_year + 1900);
    const QByteArray name = Name.toUtf8();
    // zip64 headers only where needed: readers of the stored "mimetype" entry
    // look for it at a fixed place, which an extra field would move.
    const int result = zipOpenNewFileInZip4_64(Zip(FZip), name.constData(), &info, nullptr, 0, nullptr, 0,
        nullptr, Compress ? Z_DEFLATED : 0, Compress ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL,
        Z_DEFAULT_STRATEGY, nullptr, 0, 0, kUtf8Names, Compress ? 1 : 0);
    if (result != ZIP_OK)
        Fail(u"Cannot write zip archive"_s, FFileName, Name);
    FEntry = std::make_unique<TEntryStream>(*this, Name);
    return *FEntry;
}

void TZipWriter::WriteEntry(const QString& Name, const QByteArray& Bytes, bool Compress)
{
    QIODevice& stream = BeginEntry(Name, Compress);
    if (stream.write(Bytes) != Bytes.size())
        throw EZipError(stream.errorString());
    EndEntry();
}

void TZipWriter::EndEntry()
{
    if (!FEntry)
        return;
    const std::unique_ptr<TEntryStream> entry = std::move(FEntry);
    entry->Flush();
    if (zipCloseFileInZip(Zip(FZip)) != ZIP_OK)
        Fail(u"Cannot write zip archive"_s, FFileName);
}

void TZipWriter::Close()
{
    EndEntry();
    void* zip = FZip;
    FZip = nullptr;
    if (zipClose(Zip(zip), nullptr) != ZIP_OK)
        Fail(u"Cannot write zip archive"_s, FFileName);
}

// --- reading ---------------------------------------------------------------------------------

class TZipReader::TEntryStream : public QIODevice
{
public:
    TEntryStream(TZipReader& owner, const QString& name) : FOwner(&owner), FName(name)
    {
        // Unbuffered: every read reaches the inflater, which keeps its own
        // buffer; through the device's buffer a reader in small pieces saw
        // the entry end after its first 16 KiB.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~TEntryStream() override { Detach(); }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return FEnd && QIODevice::atEnd(); }

    // The archive opened another entry or is going away.
    void Detach()
    {
        if (!FOwner)
            return;
        if (!FEnd)
            unzCloseCurrentFile(Unz(FOwner->FZip));
        if (FOwner->FOpen == this)
            FOwner->FOpen = nullptr;
        FOwner = nullptr;
    }

protected:
    qint64 writeData(const char*, qint64) override { return -1; }
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (FEnd)
            return FFailed ? -1 : 0;
        if (!FOwner) {
            setErrorString(u"The zip archive is closed"_s);
            return -1;
        }
        const unsigned ask = unsigned(std::min<qint64>(maxSize, 1 << 30));
        const int read = unzReadCurrentFile(Unz(FOwner->FZip), data, ask);
        if (read > 0)
            return read;
        FEnd = true;
        // the checksum is compared when the entry is closed after its last byte
        const int closed = unzCloseCurrentFile(Unz(FOwner->FZip));
        if (read < 0 || closed != UNZ_OK) {
            FFailed = true;
            setErrorString(u"Damaged zip entry \""_s + FName + u"\" in \""_s + FOwner->FFileName + u'"');
            return -1;
        }
        return 0;
    }

private:
    TZipReader* FOwner;
    QString FName;
    bool FEnd = false;
    bool FFailed = false;
};

TZipReader::TZipReader(const QString& FileName)
    : FFileName(FileName)
{
    FFile = std::make_unique<TWindowedFile>(FileName);
    if (FFile->IsOpen()) {
        zlib_filefunc64_def functions = FFile->Functions();
        FZip = unzOpen2_64(FFile.get(), &functions);
    }
    if (!FZip)
        Fail(u"Cannot open zip archive"_s, FileName);
    for (int at = unzGoToFirstFile(Unz(FZip)); at == UNZ_OK; at = unzGoToNextFile(Unz(FZip))) {
        unz_file_info64 info{};
        char name[4096];
        if (unzGetCurrentFileInfo64(Unz(FZip), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            // No destructor runs for a constructor that throws: the archive
            // (its file handle among it) is closed here.
            unzClose(Unz(FZip));
            FZip = nullptr;
            Fail(u"Cannot read zip archive"_s, FileName);
        }
        const qsizetype length = qsizetype(std::min<uLong>(info.size_filename, sizeof name - 1));
        FNames.append(QString::fromUtf8(name, length));
        FSizes.append(qint64(info.uncompressed_size));
    }
}

TZipReader::~TZipReader()
{
    if (FOpen)
        FOpen->Detach();
    unzClose(Unz(FZip));
}

qint64 TZipReader::EntrySize(const QString& Name) const
{
    const qsizetype at = FNames.indexOf(Name);
    return at < 0 ? -1 : FSizes[at];
}

std::unique_ptr<QIODevice> TZipReader::OpenEntry(const QString& Name)
{
    if (FOpen)
        FOpen->Detach();
    if (!HasEntry(Name))
        Fail(u"No such entry in zip archive"_s, FFileName, Name);
    if (unzLocateFile(Unz(FZip), Name.toUtf8().constData(), 1) != UNZ_OK || unzOpenCurrentFile(Unz(FZip)) != UNZ_OK)
        Fail(u"Cannot read zip archive"_s, FFileName, Name);
    auto stream = std::make_unique<TEntryStream>(*this, Name);
    FOpen = stream.get();
    return stream;
}

QByteArray TZipReader::ReadEntry(const QString& Name, qint64 MaxSize)
{
    const std::unique_ptr<QIODevice> stream = OpenEntry(Name);
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 read = stream->read(buffer, sizeof buffer);
        if (read < 0)
            throw EZipError(stream->errorString());
        if (read == 0)
            break;
        if (bytes.size() + read > MaxSize)
            Fail(u"Zip entry too large"_s, FFileName, Name);
        bytes.append(buffer, read);
    }
    return bytes;
}
