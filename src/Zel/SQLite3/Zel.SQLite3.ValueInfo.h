#pragma once
// SQLite's type system as the program explains it to the user: the affinity a
// declared type gives, the types of STRICT tables, which storage classes a
// column can hold, what a column would store for a typed-in text bound as one
// class or another, the exact shortest text of a real, a number read as a date
// in the six numeric conventions, and one-line escapes of values. Free
// routines over values, no state: any thread.
//
// The storage classes are the dataset layer's TSQLiteStorageClass (ordinals
// as sqlite3_column_type reports them, which is also the order they are
// listed in: INTEGER, REAL, TEXT, BLOB, NULL); scFloat is the REAL class.

#include "Zel.SQLite3.DataSetData.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <cstdint>
#include <optional>

enum class TSQLiteAffinity : std::uint8_t { afBlob, afText, afNumeric, afInteger, afReal };
enum class TSQLiteStrictType : std::uint8_t { stNone, stAny, stInt, stReal, stText, stBlob };
enum class TValueProblem : std::uint8_t { vpNone, vpNotAnInteger, vpNotAReal, vpNotHexBytes };

// One value read from text for a given storage class.
struct TSQLiteValue
{
    TValueProblem Problem = TValueProblem::vpNone;
    std::int64_t AsInt = 0;
    double AsFloat = 0.0;
    QByteArray AsBytes;
    bool Ok() const { return Problem == TValueProblem::vpNone; }
};

// One way of writing a text into a column: handed to the engine as Bound, held
// by the table as Stored.
struct TSQLiteStorageOption
{
    TSQLiteStorageClass Bound = scNull;
    TSQLiteStorageClass Stored = scNull;
    bool operator==(const TSQLiteStorageOption&) const = default;
};

struct TDateReading
{
    QString Name;
    QString Text;
    bool Valid = false;
};
using TDateReadings = QList<TDateReading>;

// Strict is stNone for a column of a table that is not STRICT.
struct TSQLiteColumnType
{
    TSQLiteAffinity Affinity = TSQLiteAffinity::afBlob;
    TSQLiteStrictType Strict = TSQLiteStrictType::stNone;
};

// A set of storage classes, one bit per class.
class TSQLiteStorageClasses
{
public:
    TSQLiteStorageClasses() = default;
    TSQLiteStorageClasses(std::initializer_list<TSQLiteStorageClass> classes);
    static TSQLiteStorageClasses All();
    bool Contains(TSQLiteStorageClass c) const { return (FBits >> c) & 1u; }
    void Include(TSQLiteStorageClass c) { FBits |= std::uint8_t(1u << c); }
    bool operator==(const TSQLiteStorageClasses&) const = default;

private:
    std::uint8_t FBits = 0;
};

// 1 INTEGER, 2 REAL, 3 TEXT, 4 BLOB; every other code (the null code 5) NULL.
TSQLiteStorageClass StorageClassFromTypeCode(int code);
// "NULL", "INTEGER", "REAL", "TEXT", "BLOB"; anything else "NULL".
QString StorageClassName(TSQLiteStorageClass c);

// SQLite's rules on the upper-cased declared type, by substring, untrimmed.
TSQLiteAffinity DeclaredTypeAffinity(QStringView declaredType);
// "BLOB", "TEXT", "NUMERIC", "INTEGER", "REAL"; anything else "BLOB".
QString AffinityName(TSQLiteAffinity a);
// The trimmed, upper-cased name compared whole; stNone for anything else.
TSQLiteStrictType StrictTypeFromName(QStringView name);
TSQLiteColumnType ColumnTypeOf(QStringView declaredType, bool strictTable);

TSQLiteStorageClasses AllowedStorageClasses(const TSQLiteColumnType& column);
// Member names joined by ", " in the order INTEGER, REAL, TEXT, BLOB, NULL.
QString StorageClassSetText(const TSQLiteStorageClasses& classes);

// How the engine reads the text under a numeric affinity: scInteger, scFloat
// or scText.
TSQLiteStorageClass LiteralStorageClass(QStringView text);
// In [-2^63, 2^63) with no fraction; NaN never is.
bool IsIntegralReal(double value);

// The class a column of a table that is not STRICT stores.
TSQLiteStorageClass AffinityStorageClass(TSQLiteAffinity affinity, TSQLiteStorageClass bound,
                                         QStringView text, double value);
// The class stored, or none when the column refuses the value.
std::optional<TSQLiteStorageClass> ResolveStorage(const TSQLiteColumnType& column,
                                                  TSQLiteStorageClass bound, QStringView text,
                                                  double value);

TSQLiteValue ParseValueAs(TSQLiteStorageClass c, QStringView text);
// One option per stored class, bound classes tried in the order INTEGER,
// REAL, TEXT, BLOB, NULL; (NULL, NULL) always last.
QList<TSQLiteStorageOption> ListStorageOptions(const TSQLiteColumnType& column, QStringView text);
// What the table would hold; empty for NULL (callers show their own wording).
QString StoredValuePreview(const TSQLiteStorageOption& option, QStringView text,
                           const TSQLiteValue& value);

// The shortest of 15, 16 or 17 significant digits that reads back as the same
// double, laid out without an exponent from 1E-7 to below 1E18.
QString ShortestRealText(double value);
// Six readings in the order of TNumTimeType; a failing one keeps its name
// with Valid false.
TDateReadings ReadAsDates(double value, bool isWholeNumber);

// NUL, TAB, LF, CR as "<NUL>", "<TAB>", "<LF>", "<CR>".
QString EscapeControlChars(QStringView text);
// Escaped, then cut at limit characters followed by "...".
QString EscapeAndTruncate(QStringView text, qsizetype limit);
// "\r\n", "\n" or "\r" when exactly one kind of line break occurs, else empty.
QString LineEndingKind(QStringView text);
// Upper-case pairs separated by blanks, " ..." when bytes were left out;
// a limit of 0 shows all.
QString BytesToHexText(const QByteArray& bytes, qsizetype limit);

// C notation only: the user's locale never changes how a number reads.
std::optional<double> TryTextToReal(QStringView text);
// Decimal, or hexadecimal after "$", "x", "X", "0x" or "0X"; a sign may lead.
std::optional<std::int64_t> TryTextToInt64(QStringView text);
// Every TAB, LF, CR and space removed.
QString StripBlanks(QStringView text);
// An even count of hexadecimal digits (an empty text passes).
bool IsHexText(QStringView text);
QByteArray HexTextToBytes(QStringView text);
