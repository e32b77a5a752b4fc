#pragma once
// The base of the delimited-text row parsers (CSV and TSV): a character
// reader over the stream, decoded with the given encoding from the stream's
// current position (a byte-order mark at position 0 is skipped), the
// delimiter, the end flag and the message of the last refused row.
// ReadValues returns one row per call: an empty row when no character was
// left, and, for CSV, when the row was malformed (LastError then holds the
// message; every call clears it first). The stream and the encoding belong
// to the caller and outlive the parser. One thread.

#include "Zel.System.TextBuffers.h"

#include <QtCore/QChar>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

class QIODevice;
class TEncoding;

// One parsed row: strings, and NULL (an invalid QVariant) for CSV values
// that were empty and unquoted.
using TVariantArray = QList<QVariant>;

class TTextParser
{
public:
    TTextParser(QIODevice* Stream, const TEncoding* Encoding);
    virtual ~TTextParser();
    TTextParser(const TTextParser&) = delete;
    TTextParser& operator=(const TTextParser&) = delete;

    virtual TVariantArray ReadValues() = 0;

    const QString& LastError() const { return FLastError; }
    bool Eof() const { return FEof; }
    QChar Delimiter() const { return FDelimiter; }
    void SetDelimiter(QChar value) { FDelimiter = value; }

protected:
    TBuffer FBuffer;
    QString FLastError;
    bool FEof = false;
    QChar FDelimiter = u',';
    // Room for the next row: the size of the last one.
    qsizetype FRowCapacity = 64;
};

// The parser classes by reference, so that a caller picks one and creates it.
using TTextParserClass = std::unique_ptr<TTextParser> (*)(QIODevice* Stream, const TEncoding* Encoding);
template <class T>
std::unique_ptr<TTextParser> CreateTextParser(QIODevice* Stream, const TEncoding* Encoding)
{
    return std::make_unique<T>(Stream, Encoding);
}
