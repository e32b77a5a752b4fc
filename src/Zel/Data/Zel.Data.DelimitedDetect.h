#pragma once
// Guesses about delimited text before it is imported: the delimiter, whether
// the first row holds field names and the decimal separator of its numbers.
// Each guess parses an in-memory sample from the stream's current position
// (200000 bytes for the delimiter, 1000000 for the others) with the real row
// parsers, so a guess is always one the importer can read; the stream is
// left past the sample. Numbers are read in C notation (decimal ".",
// thousands ","), the separators being swapped where a guess says so.
// Nothing raises; a missing file or no encoding gives the unknown answer.
// Stateless, any thread.

#include <QtCore/QChar>
#include <QtCore/QString>

class QIODevice;
class TEncoding;

// The delimiter, or character 0 when nothing fits.
QChar DetectDelimiter(QIODevice* Stream, const TEncoding* Encoding);
QChar DetectFileDelimiter(const QString& FileName, const TEncoding* Encoding);
// Only TAB, "," and ";" files are examined; others answer false.
bool DetectHasFieldNames(QIODevice* Stream, const TEncoding* Encoding, QChar Delimiter);
bool DetectFileHasFieldNames(const QString& FileName, const TEncoding* Encoding, QChar Delimiter);
// "." or ","; ties and samples without numbers give ",". The file form
// answers character 0 for a missing file or no encoding.
QChar DetectDecimalSeparator(QIODevice* Stream, const TEncoding* Encoding, QChar Delimiter, bool HasFieldNames);
QChar DetectFileDecimalSeparator(
    const QString& FileName, const TEncoding* Encoding, QChar Delimiter, bool HasFieldNames);
