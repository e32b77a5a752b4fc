#pragma once
// Whole text files read and written with their byte-order marks: the routines
// every open, import and save of a text file goes through. A nil encoding
// means UTF-8 with its mark when writing and the registered detector's answer
// when reading. Failures to open or create a file raise
// EFileError; any thread.

#include "Zel.System.Exceptions.h"

#include <QtCore/QString>

#include <memory>

class QFile;
class QIODevice;
class QSaveFile;
class TEncoding;
class TStringList;

// "Cannot open file \"<name>\". <reason>" / "Cannot create file \"<name>\". <reason>".
class EFileError : public Exception
{
public:
    using Exception::Exception;
};

// Opens the file for reading / creates or truncates it for writing; raises
// EFileError when that fails. A file the user keeps is written through
// TFileWriter instead, so that a failure leaves the old one.
void OpenForReading(QFile& file);
void CreateForWriting(QFile& file);

// The file's size from its directory entry (the file is not opened); 0 when
// there is no such file.
qint64 GetFileSizeByName(const QString& FileName);

// Writes every byte or raises EFileError "Cannot write file \"<name>\".
// <reason>" with the stream's reason ("No space left on device").
void WriteAllBytes(QIODevice& Stream, QByteArrayView Bytes);
// That error for a write that failed before (a writer of its own reporting it).
[[noreturn]] void ThrowWriteError(const QIODevice& Stream);

// A file the user keeps, written whole or not at all: the bytes go to a
// temporary file beside it, and Commit flushes, checks and renames it over
// the old file, which keeps its permissions. Until Commit succeeds the old
// file is as it was; a writer destroyed without Commit (an exception on the
// way) removes the temporary file. Creating, writing and committing raise
// EFileError with the system's reason. One thread, the caller's.
class TFileWriter
{
public:
    explicit TFileWriter(const QString& FileName);
    ~TFileWriter();
    TFileWriter(const TFileWriter&) = delete;
    TFileWriter& operator=(const TFileWriter&) = delete;

    QIODevice& Stream();
    void Write(QByteArrayView Bytes);
    void Commit();

private:
    std::unique_ptr<QSaveFile> FFile;
};

// The whole file replaced through a TFileWriter.
void WriteBytesFile(QByteArrayView Bytes, const QString& FileName);

// An empty text writes nothing at all, not even the mark.
void WriteTextToStream(const QString& Text, QIODevice& Stream, const TEncoding* Encoding = nullptr);
// Replaces the file through a TFileWriter; an empty text leaves an empty file.
void WriteTextFile(const QString& Text, const QString& FileName, const TEncoding* Encoding = nullptr);

// Bytes read and decoded at a time by ReadTextFromStream and TTextReader.
constexpr qsizetype TextReadBlockSize = 1 << 16;

// A text stream decoded a block at a time, for readers that need not hold
// the whole text: the blocks' characters, joined, are ReadTextFromStream's
// text (the mark at the start left out; a character cut at a block's end
// waits for the next block; the multi-byte sets, whose characters cannot be
// cut apart, come as one block). Reading starts at the stream's current
// position. The stream and the encoding belong to the caller.
class TTextReader
{
public:
    TTextReader(QIODevice& Stream, const TEncoding& Encoding);

    // Appends the next block's characters to text (possibly none); false,
    // leaving text alone, once the stream has nothing more.
    bool Read(QString& text);

    // Strict reading stops at the first byte the encoding cannot decode: the
    // characters before it are the last ones read, and InvalidByte then
    // tells its offset from where reading began (the mark counted); -1
    // while every byte decoded. Lenient reading (the default) puts U+FFFD
    // in such a byte's place.
    void SetStrict(bool value) { FStrict = value; }
    qint64 InvalidByte() const { return FInvalidByte; }

private:
    // Appends the characters of data, which starts Offset bytes after the
    // start of the reading; in strict reading only those before the first
    // byte that cannot be decoded, ending the reading there.
    void Decode(QByteArrayView data, qint64 offset, QString& text);

    QIODevice& FStream;
    const TEncoding& FEncoding;
    QByteArray FBlock;
    qsizetype FRest = 0;      // bytes of a cut character kept at the block's start
    bool FStarted = false;
    bool FAtEnd = false;
    bool FDone = false;
    bool FStrict = false;
    qint64 FInvalidByte = -1;
    qint64 FOffset = 0;       // bytes of the reading before FBlock's start
};

// Every byte from the current position to the end, without the encoding's
// mark at the start; bytes the encoding cannot decode become U+FFFD. The
// bytes are decoded block by block, giving the text of decoding all at once.
QString ReadTextFromStream(QIODevice& Stream, const TEncoding& Encoding);
QString ReadTextFile(const QString& FileName, const TEncoding* Encoding = nullptr);
// Detects the encoding first (so the file is read twice).
QString ReadTextFileDetectEncoding(const QString& FileName);
// The file as UTF-8 when every byte decodes as such (a short UTF-8 text
// can look like a legacy encoding to the detection), else as detected.
QString ReadTextFileUtf8OrDetected(const QString& FileName);
// Replaces the list's lines by the file's text, split at CR LF, LF or CR.
void LoadStringsFromTextFile(TStringList& Strings, const QString& FileName);

// Lines of a text split at CR LF, LF or CR; a final line break adds no empty line.
QStringList SplitTextLines(const QString& text);
