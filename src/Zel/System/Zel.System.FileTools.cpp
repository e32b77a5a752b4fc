#include "Zel.System.FileTools.h"

#include "Zel.System.Classes.h"
#include "Zel.System.Encoding.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.TextEncoding.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QStringDecoder>
#include <QtCore/QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void ThrowFileError(const QString& text, const QString& fileName, const QString& reason)
{
    throw EFileError(LoadResString(text) + u" \""_s + fileName + u"\". "_s + reason);
}

[[noreturn]] void ThrowFileError(const QString& text, const QFileDevice& file)
{
    ThrowFileError(text, file.fileName(), file.errorString());
}

// The name a stream's error names: the file's, the device's class otherwise.
QString StreamName(const QIODevice& stream)
{
    if (const auto* file = qobject_cast<const QFileDevice*>(&stream))
        return file->fileName();
    return QString::fromLatin1(stream.metaObject()->className());
}

} // namespace

void OpenForReading(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly))
        ThrowFileError(u"Cannot open file"_s, file);
}

void CreateForWriting(QFile& file)
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ThrowFileError(u"Cannot create file"_s, file);
}

namespace {

// Fills buffer up to size unless the stream ends (or fails) first; answers
// the bytes read, -1 when the stream failed before any.
qint64 ReadBlock(QIODevice& stream, char* buffer, qint64 size)
{
    qint64 filled = 0;
    while (filled < size) {
        const qint64 read = stream.read(buffer + filled, size - filled);
        if (read <= 0) {
            if (read < 0 && filled == 0)
                return -1;
            break;
        }
        filled += read;
    }
    return filled;
}

} // namespace

qint64 GetFileSizeByName(const QString& FileName)
{
    struct stat st{};
    if (::stat(QFile::encodeName(FileName).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<qint64>(st.st_size);
}

void WriteAllBytes(QIODevice& Stream, QByteArrayView Bytes)
{
    if (Bytes.isEmpty())
        return;
    if (Stream.write(Bytes.data(), Bytes.size()) != Bytes.size())
        ThrowWriteError(Stream);
}

void ThrowWriteError(const QIODevice& Stream)
{
    ThrowFileError(u"Cannot write file"_s, StreamName(Stream), Stream.errorString());
}

namespace {

// The system's reason for a failed write, kept: the file device forgets it
// when QSaveFile closes the temporary file, and would then say "Unknown
// error" where the disk was full.
class TReasonKeepingSaveFile : public QSaveFile
{
public:
    using QSaveFile::QSaveFile;
    QString FReason;

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        errno = 0;
        const qint64 written = QSaveFile::writeData(data, len);
        if (written != len && FReason.isEmpty()) {
            FReason = errno != 0 ? qt_error_string(errno) : errorString();
            setErrorString(FReason);
        }
        return written;
    }
};

} // namespace

TFileWriter::TFileWriter(const QString& FileName)
    : FFile(std::make_unique<TReasonKeepingSaveFile>(FileName))
{
    // Where the temporary file cannot be made beside the old one (a folder
    // the user may write files in but not create them), writing in place
    // would lose the old file on a failure: refused instead.
    FFile->setDirectWriteFallback(false);
    // Unbuffered: a write that fails says so at once, with its reason, and
    // a writer stops there instead of rendering the rest for nothing.
    if (!FFile->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        ThrowFileError(u"Cannot create file"_s, *FFile);
}

TFileWriter::~TFileWriter() = default;   // QSaveFile drops an uncommitted file

QIODevice& TFileWriter::Stream()
{
    return *FFile;
}

void TFileWriter::Write(QByteArrayView Bytes)
{
    WriteAllBytes(*FFile, Bytes);
}

void TFileWriter::Commit()
{
    // The rename is the last step: a flush or sync failing (the disk full
    // only when the buffered rest goes out) reports here, old file intact.
    const QString& reason = static_cast<TReasonKeepingSaveFile*>(FFile.get())->FReason;
    if (!FFile->commit())
        ThrowFileError(u"Cannot write file"_s, FFile->fileName(), reason.isEmpty() ? FFile->errorString() : reason);
}

void WriteBytesFile(QByteArrayView Bytes, const QString& FileName)
{
    TFileWriter writer(FileName);
    writer.Write(Bytes);
    writer.Commit();
}

void WriteTextToStream(const QString& Text, QIODevice& Stream, const TEncoding* Encoding)
{
    std::unique_ptr<TEncoding> ownEncoding;
    if (!Encoding) {
        ownEncoding = TEncoding::UTF8();
        Encoding = ownEncoding.get();
    }
    const QByteArray bytes = Encoding->GetBytes(Text);
    if (bytes.isEmpty())
        return;
    WriteAllBytes(Stream, Encoding->GetPreamble());
    WriteAllBytes(Stream, bytes);
}

void WriteTextFile(const QString& Text, const QString& FileName, const TEncoding* Encoding)
{
    TFileWriter writer(FileName);
    WriteTextToStream(Text, writer.Stream(), Encoding);
    writer.Commit();
}

TTextReader::TTextReader(QIODevice& Stream, const TEncoding& Encoding)
    : FStream(Stream), FEncoding(Encoding)
{
}

bool TTextReader::Read(QString& text)
{
    if (FDone)
        return false;
    QByteArrayView data;
    qint64 dataOffset = 0;
    if (!FStarted) {
        FStarted = true;
        FBlock.resize(TextReadBlockSize);
        const qint64 filled = ReadBlock(FStream, FBlock.data(), FBlock.size());
        if (filled <= 0) {
            FDone = true;
            FBlock = QByteArray();
            return false;
        }
        FAtEnd = filled < FBlock.size();
        const QByteArray& preamble = FEncoding.GetPreamble();
        const qsizetype skip = !preamble.isEmpty()
                && QByteArrayView(FBlock.constData(), filled).startsWith(preamble) ? preamble.size() : 0;
        if (!FAtEnd && FEncoding.CompleteLength({}) < 0) {
            // Characters of these sets cannot be cut apart: decoded at once.
            FBlock.truncate(filled);
            FBlock += FStream.readAll();
            Decode(QByteArrayView(FBlock).sliced(skip), skip, text);
            FDone = true;
            FBlock = QByteArray();
            return true;
        }
        data = QByteArrayView(FBlock.constData() + skip, filled - skip);
        dataOffset = skip;
    } else {
        const qint64 read = ReadBlock(FStream, FBlock.data() + FRest, FBlock.size() - FRest);
        FAtEnd = read < FBlock.size() - FRest;
        data = QByteArrayView(FBlock.constData(), FRest + qMax<qint64>(read, 0));
        dataOffset = FOffset;
    }
    const qsizetype complete = FAtEnd ? data.size() : FEncoding.CompleteLength(data);
    Decode(data.first(complete), dataOffset, text);
    if (FAtEnd || FDone) {
        FDone = true;
        FBlock = QByteArray();
        return true;
    }
    FRest = data.size() - complete;
    FOffset = dataOffset + complete;
    std::memmove(FBlock.data(), data.constData() + complete, FRest);
    return true;
}

void TTextReader::Decode(QByteArrayView data, qint64 offset, QString& text)
{
    if (!FStrict) {
        FEncoding.AppendString(data, text);
        return;
    }
    const qsizetype valid = FEncoding.ValidLength(data);
    FEncoding.AppendString(data.first(valid), text);
    if (valid < data.size()) {
        FInvalidByte = offset + valid;
        FDone = true;
    }
}

QString ReadTextFromStream(QIODevice& Stream, const TEncoding& Encoding)
{
    // The text is decoded a block at a time, so that the file's bytes are
    // never all held beside their text.
    TTextReader reader(Stream, Encoding);
    QString text;
    if (!reader.Read(text))
        return text;
    if (!Stream.isSequential() && !Stream.atEnd()) {
        // Decoding never gives more UTF-16 code units than bytes per code
        // unit (two for UTF-32); the room of the last block's decoder too.
        const int unitBytes = Encoding.CodeUnitBytes();
        text.reserve(text.size() + (TextReadBlockSize + Stream.bytesAvailable()) / unitBytes * (unitBytes == 4 ? 2 : 1)
                     + TextReadBlockSize + 8);
    }
    while (reader.Read(text)) {
    }
    return text;
}

QString ReadTextFile(const QString& FileName, const TEncoding* Encoding)
{
    std::unique_ptr<TEncoding> detected;
    if (!Encoding) {
        detected = DetectFileEncoding(FileName);
        Encoding = detected.get();
    }
    QFile file(FileName);
    OpenForReading(file);
    return ReadTextFromStream(file, *Encoding);
}

QString ReadTextFileDetectEncoding(const QString& FileName)
{
    const std::unique_ptr<TEncoding> encoding = DetectFileEncoding(FileName);
    return ReadTextFile(FileName, encoding.get());
}

QString ReadTextFileUtf8OrDetected(const QString& FileName)
{
    QFile file(FileName);
    OpenForReading(file);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text;
    // UTF-8 never decodes to more UTF-16 code units than it has bytes.
    const qint64 size = file.size();
    text.reserve(qsizetype(size));
    // One buffer for every block, no larger than the file and a byte (the
    // read that finds the end), so a short file costs no block-sized
    // allocation per read; a file that tells no size reads whole blocks.
    QByteArray block(qsizetype(size > 0 ? std::min<qint64>(TextReadBlockSize, size + 1) : TextReadBlockSize),
                     Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        if (n <= 0)
            break;
        text += decoder.decode(QByteArrayView(block.constData(), qsizetype(n)));
        if (decoder.hasError()) {
            file.close();
            text = QString();
            return ReadTextFileDetectEncoding(FileName);
        }
    }
    return text;
}

QStringList SplitTextLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

void LoadStringsFromTextFile(TStringList& Strings, const QString& FileName)
{
    Strings.SetLines(SplitTextLines(ReadTextFileDetectEncoding(FileName)));
}
