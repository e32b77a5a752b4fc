#include "Zel.System.TextBuffers.h"

#include "Zel.System.TextEncoding.h"

#include <QtCore/QIODevice>

TBuffer::TBuffer(QIODevice* Stream, const TEncoding* Encoding)
    : FStream(Stream), FEncoding(Encoding)
{
}

bool TBuffer::GetCharFromNextBlock(QChar& C)
{
    if (FCurrent >= FChars.size() && !ReadBlock())
        return false;
    if (FCurrent >= FChars.size())
        return false;
    C = FChars.at(FCurrent++);
    return true;
}

bool TBuffer::ReadBlock()
{
    FChars.clear();
    FCurrent = 0;
    const bool atStart = FStream->pos() == 0;
    if (FBytes.isEmpty()) {
        // A stream that tells its size and holds less than a block gets a
        // block of that size: a reader per short text (a pasted value, a
        // detection sample, a fuzzed input) costs no megabyte.
        qint64 size = BlockSize;
        if (!FStream->isSequential())
            if (const qint64 rest = FStream->size() - FStream->pos(); rest > 0 && rest < BlockSize)
                size = rest;
        FBytes.resize(qsizetype(size));
    }
    const qint64 read = FStream->read(FBytes.data(), FBytes.size());
    const qsizetype count = read > 0 ? static_cast<qsizetype>(read) : 0;

    // A decoder that refuses the block is tried again one byte shorter: the
    // block may end inside a character. A character is at most four bytes,
    // so after three bytes the fault lies elsewhere; then the block is
    // decoded whole with replacement characters, and an undecodable file
    // still reads to its end instead of shrinking the block byte by byte.
    qsizetype used = count;
    bool decoded = false;
    while (used >= 1 && count - used < 4) {
        if (FEncoding->TryGetString(QByteArrayView(FBytes.constData(), used), FChars) && !FChars.isEmpty()) {
            decoded = true;
            break;
        }
        --used;
    }
    if (!decoded && count > 0) {
        used = count;
        FChars = FEncoding->GetString(QByteArrayView(FBytes.constData(), count));
    }
    if (FChars.isEmpty())
        return false;

    // The bytes left out of a full block are read again with the next one.
    // (At the end of the data a cut character has no rest to come and is
    // dropped.)
    if (used != count && count == FBytes.size() && !FStream->atEnd())
        FStream->seek(FStream->pos() - (count - used));

    const QByteArray& preamble = FEncoding->GetPreamble();
    if (atStart && !preamble.isEmpty() && QByteArrayView(FBytes.constData(), used).startsWith(preamble))
        FCurrent = 1;
    return true;
}

qsizetype TStringBuffer::ReadBuffer(QString& Buffer)
{
    qsizetype n = 0;
    QChar c;
    while (n < Buffer.size() && GetChar(c))
        Buffer[n++] = c;
    return n;
}
