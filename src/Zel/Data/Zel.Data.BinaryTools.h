#pragma once
// Hexadecimal text and SQL literals: every value the program writes into SQL
// text (scripts, generated defaults, filters) and every literal it reads back
// goes through these, so all scripts share one syntax: blobs as x'..' with
// upper-case digits, floats with 17 significant digits and a point, NULL as
// null. Locale-independent, re-entrant, any thread.

#include "Zel.System.Interfaces.h"

#include <algorithm>

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

class TField;

// 0 to 15 for 0-9, A-F, a-f; raises Exception "Conversion error hex to string" otherwise.
int HexCharToNibble(QChar c);
// Two digits per byte, the first the high half; an odd length or a bad digit
// raises "Conversion error hex to string".
QByteArray HexToBytes(const QString& text);
// Two upper-case digits per byte, no separators.
QString BytesToHex(const QByteArray& bytes);

// At least 3 characters, starting with x' or X' and ending with a quote.
bool IsBlobLiteral(const QString& text);
// A blob literal gives its bytes; a text in single quotes the UTF-8 bytes
// between them as they stand (doubled quotes stay doubled: keys derived from
// such texts must keep opening their databases); any other text its UTF-8 bytes.
QByteArray SQLLiteralToBytes(const QString& text);
// x'..' for bytes, two single quotes for an empty array.
QString BytesToSQLLiteral(const QByteArray& bytes);
// Always x'..', so an empty array gives x''.
QString BytesToBlobLiteral(const QByteArray& bytes);
// The same literal as ASCII bytes, appended to Out.
void AppendBlobLiteral(QByteArray& Out, const QByteArray& Bytes);
// Text between two Quote characters, each Quote inside doubled, appended to Out.
void AppendQuotedText(QString& Out, QStringView Text, QChar Quote);
// The 16 bytes in memory order as BytesToSQLLiteral.
QString GUIDToBlobLiteral(const TGUID& guid);

// The decimal text of a whole number, as QString::number gives it ("-" and
// digits), built without the locale machinery: every integer a field or a
// stored value shows goes through here.
QString Int64ToText(qint64 value);
// The same digits and sign as ASCII bytes, appended to Out.
void AppendInt64Text(QByteArray& Out, qint64 value);
// The same digits and sign as UTF-16 written backwards from End (room for
// 20 units before it); answers where they start.
char16_t* Int64TextChars(qint64 value, char16_t* End);
// A normal value below 1e15 that is a whole number m of units of 10^-k
// (k up to 8): the digits of m without trailing zeros (15 at most) and the
// exponent of the first, which are the value's 15-digit rounding. False for
// any other value. Cheaper than a shortest-digit search for the prices,
// halves and counts tables mostly hold.
bool ScaledWholeDigits(double value, char* digits, int& count, int& exponent);
// The text QString::number(value, 'g', 15) gives (a field's float text),
// as ASCII bytes appended to Out. Composed from the shortest digits that
// read back as a normal value when they are at most 15: those are then the 15-digit
// rounding too, so ties and -0 (where the standard conversions and the
// library part) never reach that form. A normal value of longer shortest
// digits is rounded to 15 from 17 correctly rounded ones, half up as the
// library rounds, unless a carry may have reached the 16th; any other value
// asks the library.
void AppendFloatText(QByteArray& Out, double value);
// Writers composing bytes in place: room for Count more bytes at the end of
// Out, where the caller writes at most that many, then cuts Out back to
// where it stopped. A writer calls them several times per value: inline,
// within the room Out already owns they only move its end (and its
// terminating zero) as resize and truncate would; otherwise they are
// resize and truncate.
inline char* ExtendBytes(QByteArray& Out, qsizetype Count)
{
    QByteArray::DataPointer& d = Out.data_ptr();
    const qsizetype size = d.size;
    if (!d.needsDetach() && d.freeSpaceAtEnd() >= Count) {
        d.size = size + Count;
        d.data()[d.size] = 0;
        return d.data() + size;
    }
    Out.resize(size + Count);
    return Out.data() + size;
}
inline void CutBytes(QByteArray& Out, const char* End)
{
    QByteArray::DataPointer& d = Out.data_ptr();
    const qsizetype size = End - d.data();
    if (size >= d.size)
        return;
    if (!d.needsDetach()) {
        d.size = size;
        d.data()[size] = 0;
        return;
    }
    Out.truncate(size);
}
// Bytes appended by copy: QByteArray's own append of a few bytes costs more
// than the copy.
inline void AppendBytes(QByteArray& Out, QByteArrayView Bytes)
{
    std::copy(Bytes.begin(), Bytes.end(), ExtendBytes(Out, Bytes.size()));
}
inline void AppendByte(QByteArray& Out, char Byte)
{
    *ExtendBytes(Out, 1) = Byte;
}
// What a lone surrogate becomes in UTF-8: "?" as QString::toUtf8 writes it,
// or U+FFFD as the UTF-8 text encoding (TEncoding, stateless) writes it.
enum TLoneSurrogateForm { lsQuestionMark, lsReplacementCharacter };
// UTF-16 text as UTF-8, at most three bytes per unit from Out; returns their end.
char* Utf16ToUtf8Chars(QStringView Text, char* Out, TLoneSurrogateForm Form);
// The UTF-8 bytes of Text appended to Out; with a Quote character (ASCII),
// between two of them with each one inside doubled, as AppendQuotedText
// writes it. For writers that render values straight into UTF-8 output.
void AppendUtf8Text(QByteArray& Out, QStringView Text, TLoneSurrogateForm Form);
void AppendUtf8QuotedText(QByteArray& Out, QStringView Text, char Quote, TLoneSurrogateForm Form);

// 17 significant digits, "." as decimal point, scientific notation ("1E20",
// "1.5E-7") beyond 17 digits before the point or below 0.00001; ".0" is
// appended to a whole number so it reads back as a REAL. NaN gives "null",
// infinities "9.0e+999" and "-9.0e+999", which SQLite reads as infinities.
QString FloatToSQLLiteral(double value);

// The literal of a field's current value: "null" for a null value; the
// dataset's own literal for a stored value that does not fit the field's
// declared type (TDLDataSet::SuspiciousValueAsSQL); else by the field's type
// (quoted texts, plain integers, 1 or 0, FloatToSQLLiteral, quoted ISO dates
// and times, x'..' blobs, GUIDs as the dataset renders them). False with an
// empty text for a type that has no literal. Dates never follow the storage
// settings: scripts always carry the quoted text forms.
bool FieldToSQLLiteral(TField* Field, QString& Text);

// Base64 in the MIME form the data formats share: the standard alphabet with
// padding, lines of 76 characters separated by CR LF; empty for no bytes.
QString BytesToMimeBase64(const QByteArray& bytes);
// Reads only well-formed Base64 (CR and LF dropped, whole groups of four,
// "=" only as the final padding): false for anything else, bytes untouched.
bool MimeBase64ToBytes(QStringView text, QByteArray& bytes);
