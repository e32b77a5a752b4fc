#pragma once
// Filter expressions of the datasets: field names, literals, comparisons,
// AND/OR, LIKE, BETWEEN, IN and IS NULL. TDLExpr scans and evaluates the text
// in one pass, every grammar rule returning the value of what it read; there
// is no syntax tree. Field values come from OnGetIdentifier. Syntax errors are
// data (an error list and a listing), never exceptions; evaluation errors
// (an unknown field, an impossible conversion) raise out of Execute.
// Precedence: every binary operator except "*" and "/" shares one level, left
// to right, so "A = 1 AND B = 2" is "((A = 1) AND B) = 2".
// One expression object belongs to one dataset and its thread.

#include "Zel.Data.FieldTypes.h"

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <vector>

// A date-time value inside a variant, so that comparisons can tell a date
// field from a number and read a date text on the other side.
struct TVarDate
{
    TDateTime Value = 0;
    bool operator==(const TVarDate& other) const { return Value == other.Value; }
};
Q_DECLARE_METATYPE(TVarDate)

QVariant VarFromDateTime(TDateTime value);
// A TVarDate, QDateTime, QDate or QTime variant.
bool VarIsDate(const QVariant& value);

// The token numbers, which are also the codes of the "expected" messages.
enum TDLExprSymbolKind {
    esEOF = 0,
    esIdent = 1,
    esInt = 2,
    esFloat = 3,
    esString = 4,
    esEqual = 5,
    esGreater = 6,
    esLess = 7,
    esNotEqual = 8,
    esGreaterEqual = 9,
    esLessEqual = 10,
    esAnd = 11,
    esOr = 12,
    esIs = 13,
    esNot = 14,
    esNull = 15,
    esLike = 16,
    esPlus = 17,
    esMinus = 18,
    esBetween = 19,
    esIn = 20,
    esComma = 21,
    esStar = 22,
    esSlash = 23,
    esTrue = 24,
    esFalse = 25,
    esOpenParen = 26,
    esCloseParen = 27,
    esNoSym = 28,   // anything that forms no token
};

constexpr int kExprInvalidFactor = 29;
constexpr int kExprInvalidTerm = 30;
// A number literal that does not fit (a 32-bit integer) or does not read.
constexpr int kExprBadNumber = 201;

struct TDLExprSymbol
{
    int Kind = esEOF;
    int Pos = 0;    // 0-based, in UTF-16 code units
    int Len = 0;
    int Line = 1;   // 1-based
    int Col = 1;    // 1-based
    QString Val;    // the token's text as written
};

// Cuts the source into symbols. Only U+0020 is skipped between tokens.
// Scanning is a function of the text alone, so the symbols of the last text
// are kept and handed out again while the same text is set.
class TDLExprScanner
{
public:
    void SetSource(const QString& text);
    const QString& Source() const { return FSource; }
    // Back to the start of the source.
    void Reset();
    TDLExprSymbol Scan();

private:
    void ScanAll();

    QString FSource;
    QString FScannedText;
    bool FScanned = false;
    std::vector<TDLExprSymbol> FSymbols;   // ends with the end symbol
    std::size_t FNext = 0;
};

struct TCocoError
{
    int ErrorCode = 0;
    int Line = 0;
    int Col = 0;
    QString Data;
};

enum TGenListWhen { glNever, glOnError, glAlways };

using TExprGetIdentifierEvent = std::function<void(const QString& Ident, QVariant& Value)>;
using TExprCustomLikeEvent =
    std::function<void(const QVariant& Source, const QVariant& Pattern, bool& Result)>;
using TExprCustomErrorEvent = std::function<QString(int ErrorCode, const QString& Data)>;

class TDLExpr
{
public:
    TDLExpr();
    virtual ~TDLExpr() = default;
    TDLExpr(const TDLExpr&) = delete;
    TDLExpr& operator=(const TDLExpr&) = delete;

    const QString& Expression() const { return FExpression; }
    void SetExpression(const QString& value);
    QVariant Value() const { return FValue; }

    bool CaseInsensitive() const { return FCaseInsensitive; }
    void SetCaseInsensitive(bool value) { FCaseInsensitive = value; }
    // Setting a format also sets its separator: the first character that is
    // not one of the lower-case letters a to z (unchanged when there is none).
    const QString& DateFormat() const { return FDateFormat; }
    void SetDateFormat(const QString& value);
    const QString& TimeFormat() const { return FTimeFormat; }
    void SetTimeFormat(const QString& value);
    QChar DateSeparator() const { return FDateSeparator; }
    QChar TimeSeparator() const { return FTimeSeparator; }
    QChar DecimalSeparator() const { return FDecimalSeparator; }
    void SetDecimalSeparator(QChar value) { FDecimalSeparator = value; }

    QString Version() const { return QStringLiteral("0.0.0.0"); }
    void SetVersion(const QString&) {}
    QString VersionStr() const { return QStringLiteral("Version: 0.00 Release: 0 Build: 0"); }
    double BuildDate() const { return 0; }

    TGenListWhen GenListWhen() const { return FGenListWhen; }
    void SetGenListWhen(TGenListWhen value) { FGenListWhen = value; }
    bool ClearSourceStream() const { return FClearSourceStream; }
    void SetClearSourceStream(bool value) { FClearSourceStream = value; }

    // Clears the errors and the listing, parses, writes the listing when
    // errors were recorded, clears the source (so Expression must be set
    // again before the next Execute) and fires OnSuccess or OnFailure.
    // Raises only what the evaluation raises.
    void Execute();
    // From the start of the source: evaluates Filter into Value and appends
    // the value's text ("(null)" for Null) and a line break to the listing.
    void Parse();

    virtual QString ErrorStr(int ErrorCode, const QString& Data) const;
    const std::vector<TCocoError>& ErrorList() const { return FErrorList; }
    int ErrorCount() const { return int(FErrorList.size()); }
    bool Successful() const { return FErrorList.empty(); }
    // UTF-16 text, lines ending in CR LF.
    const QString& ListStream() const { return FListStream; }

    TDLExprScanner& Scanner() { return FScanner; }

    TExprGetIdentifierEvent OnGetIdentifier;
    TExprCustomLikeEvent OnCustomLike;
    TExprCustomErrorEvent OnCustomError;
    std::function<void()> OnSuccess;
    std::function<void(int ErrorCount)> OnFailure;

private:
    void Get();
    void Expect(int kind);
    void SynErr(int code);
    void SemErr(int code, const QString& data);
    void GenerateListing();

    QVariant Expression_();
    bool Term(QVariant& value);
    bool Factor(QVariant& value);

    bool Like(const QVariant& source, const QVariant& pattern);
    bool CompareWithDates(int op, const QVariant& left, const QVariant& right) const;
    QVariant DateTextToDate(const QString& text) const;

    TDLExprScanner FScanner;
    QString FExpression;
    QVariant FValue;
    bool FCaseInsensitive = false;
    QString FDateFormat;
    QString FTimeFormat;
    QChar FDateSeparator = u'/';
    QChar FTimeSeparator = u':';
    QChar FDecimalSeparator = u'.';
    TGenListWhen FGenListWhen = glOnError;
    bool FClearSourceStream = true;

    TDLExprSymbol FT;    // the symbol accepted last
    TDLExprSymbol FLa;   // the lookahead
    int FErrDist = 2;
    std::vector<TCocoError> FErrorList;
    QString FListStream;
};

// The value rules of filter expressions, for code that evaluates the same
// language another way. Null is below every other value and equal to itself;
// two texts compare code unit by code unit; a text met by a number is read as
// a number; true counts as -1. Results are below 0, 0 or above 0.
int ExprCompare(const QVariant& left, const QVariant& right);
// The variant's text as the filter shows it: "(null)" is not used here, a
// Null gives the empty text.
QString ExprVarToStr(const QVariant& value);
