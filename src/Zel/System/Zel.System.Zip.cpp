#include "Zel.System.Zip.h"

#include <QtCore/QFile>
#include <QtCore/QIODevice>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <ctime>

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

// --- writing ---------------------------------------------------------------------------------

class TZipWriter::TEntryStream : public QIODevice
{
public:
    TEntryStream(TZipWriter& owner, const QString& name) : FOwner(owner), FName(name)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        FPending.reserve(kWriteChunk);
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
    FZip = unzOpen64(QFile::encodeName(FileName).constData());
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
