#pragma once
// Zip archives written and read entry by entry as streams (minizip): the
// OpenDocument workbook is written through it and the spreadsheet readers
// read workbooks through it. Entry names are UTF-8 (the archive says so).
// Failures raise EZipError naming the archive and the entry. One archive,
// one thread, the caller's; one open entry at a time.

#include "Zel.System.Exceptions.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class QIODevice;

class EZipError : public Exception
{
public:
    using Exception::Exception;
};

class TZipWriter
{
public:
    // Creates the archive (an existing file is replaced).
    explicit TZipWriter(const QString& FileName);
    // Without Close the archive is left incomplete; nothing is raised.
    ~TZipWriter();
    TZipWriter(const TZipWriter&) = delete;
    TZipWriter& operator=(const TZipWriter&) = delete;

    // Ends the open entry and starts one; what is written to the stream
    // becomes its bytes (deflated, or stored as they are when Compress is
    // false). The stream lives until the next entry or Close.
    QIODevice& BeginEntry(const QString& Name, bool Compress = true);
    void WriteEntry(const QString& Name, const QByteArray& Bytes, bool Compress = true);
    // Ends the open entry and writes the directory.
    void Close();

private:
    class TEntryStream;
    void EndEntry();

    QString FFileName;
    void* FZip = nullptr;
    std::unique_ptr<TEntryStream> FEntry;
};

class TZipReader
{
public:
    // Raises EZipError when the file is missing or not a zip archive.
    explicit TZipReader(const QString& FileName);
    ~TZipReader();
    TZipReader(const TZipReader&) = delete;
    TZipReader& operator=(const TZipReader&) = delete;

    // In the archive's order.
    const QStringList& EntryNames() const { return FNames; }
    bool HasEntry(const QString& Name) const { return FNames.contains(Name); }
    // The uncompressed size the directory gives; -1 for no such entry.
    qint64 EntrySize(const QString& Name) const;

    // A sequential stream of the entry's bytes; a damaged entry (bad data,
    // a checksum that does not match at its end) makes a read fail with the
    // reason in errorString. Opening another entry ends this one.
    std::unique_ptr<QIODevice> OpenEntry(const QString& Name);
    // The whole entry; more than MaxSize bytes (a crafted archive that
    // inflates without end) raise EZipError instead of filling memory.
    QByteArray ReadEntry(const QString& Name, qint64 MaxSize = qint64(1) << 30);

private:
    class TEntryStream;
    friend class TEntryStream;
    class TWindowedFile;

    QString FFileName;
    // Declared before the archive that reads through it, so it outlives it.
    std::unique_ptr<TWindowedFile> FFile;
    void* FZip = nullptr;
    QStringList FNames;
    QList<qint64> FSizes;
    TEntryStream* FOpen = nullptr;
};
