#pragma once
// Block-wise decoding of a byte stream that may be far larger than one string
// should hold: the stream is read 1 MiB at a time, each block decoded with
// the given encoding, and characters handed out one by one (GetChar) or in
// chunks (TStringBuffer::ReadBuffer). A multi-byte character cut at the end
// of a block is read again with the next block. A byte-order mark is skipped
// only when the reading starts at position 0 of the stream.
// The stream and the encoding belong to the caller and must outlive the
// reader. One thread at a time.

#include <QtCore/QByteArray>
#include <QtCore/QString>

class QIODevice;
class TEncoding;

class TBuffer
{
public:
    static constexpr qsizetype BlockSize = 1048576;

    // Reading starts at the stream's current position.
    TBuffer(QIODevice* Stream, const TEncoding* Encoding);
    TBuffer(const TBuffer&) = delete;
    TBuffer& operator=(const TBuffer&) = delete;

    // The next character; false at the end of the data (and on every later
    // call while the stream stays at its end). Inline: parsers call it once
    // per character of files of any size.
    bool GetChar(QChar& C)
    {
        if (FCurrent < FChars.size()) {
            C = FChars.constData()[FCurrent++];
            return true;
        }
        return GetCharFromNextBlock(C);
    }
    // The characters decoded but not handed out yet, up to the end of the
    // current block (empty there: the next GetChar reads on). A parser
    // scans runs of ordinary characters in them instead of taking them one
    // by one, then passes them with Skip.
    QStringView Pending() const { return QStringView(FChars).sliced(FCurrent); }
    void Skip(qsizetype Count) { FCurrent += Count; }

private:
    bool GetCharFromNextBlock(QChar& C);
    bool ReadBlock();

    QIODevice* FStream;
    QString FChars;
    QByteArray FBytes;
    qsizetype FCurrent = 0;
    const TEncoding* FEncoding;
};

class TStringBuffer : public TBuffer
{
public:
    using TBuffer::TBuffer;

    // Fills Buffer from its first character with up to Buffer.size()
    // characters, stopping early at the end of the data; returns how many
    // were stored. Characters after that count keep their old contents.
    qsizetype ReadBuffer(QString& Buffer);
};
