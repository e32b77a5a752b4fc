/*
 * Scans an expression text into tokens and evaluates it while parsing, with no syntax tree in
 * between. SetExpression hands the text to TDLExprScanner, which cuts it up once and replays the
 * tokens on later runs. Execute drives Parse; from there Expression_, Term and Factor descend into
 * each other, with the next token in FLa and the last one taken in FT. Operators work on QVariant
 * values through the Var functions and ExprCompare, which first sort each value into a kind.
 * Syntax errors are collected in FErrorList and parsing goes on, while a value that cannot be
 * converted throws out of Execute.
 */
#include "Zel.Data.Expr.h"

#include "Zel.Data.DateTime.h"
#include "Zel.Data.Like.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Unicode.Tools.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QTime>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------------------
// Date variants

QVariant VarFromDateTime(TDateTime value)
{
    // The wrapper type is what lets VarIsDate and KindOf tell a date from a plain number; a bare
    // double would be calculated with and printed as a number.
    return QVariant::fromValue(TVarDate{value});
}

namespace {

int VarDateTypeId()
{
    static const int id = QMetaType::fromType<TVarDate>().id();
    return id;
}

const QDate kDayZero(1899, 12, 30);

// Before day 0 the whole days count back while the fraction still is the time of day.
TDateTime ComposeDateTime(qint64 days, double timeFraction)
{
    // 1899-12-29 06:00 is day -1 with the fraction 0.25 and gives -1.25, not -0.75. Adding the
    // fraction on both sides of day 0 would shift the time of every earlier date.
    return days >= 0 ? double(days) + timeFraction : double(days) - timeFraction;
}

TDateTime DateTimeOfQt(const QDate& date, const QTime& time)
{
    // A missing part counts as nothing: a time alone lands on day 0, a date alone at midnight.
    const qint64 days = date.isValid() ? kDayZero.daysTo(date) : 0;
    const double fraction = time.isValid() ? time.msecsSinceStartOfDay() / 86400000.0 : 0.0;
    return ComposeDateTime(days, fraction);
}

} // namespace

bool VarIsDate(const QVariant& value)
{
    const int id = value.typeId();
    return id == VarDateTypeId() || id == QMetaType::QDateTime || id == QMetaType::QDate
        || id == QMetaType::QTime;
}

// ---------------------------------------------------------------------------
// Scanner

namespace {

constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';

inline bool IsLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

inline bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Characters that start a plain identifier: all that start no other token.
inline bool IsPlainStart(char16_t c)
{
    if (IsLetter(c) || c > 0x7E)
        return true;
    switch (c) {
    case u'_': case u'@': case u'#': case u'$': case u'!': case u'\\': case u']': case u'^':
    case u'`': case u'{': case u'}': case u'~':
        return true;
    default:
        return false;
    }
}

inline bool IsPlainPart(char16_t c)
{
    if (IsLetter(c) || IsDigit(c) || c > 0x7E)
        return true;
    switch (c) {
    case u'!': case u'#': case u'$': case u'@': case u'[': case u'\\': case u']': case u'^':
    case u'_': case u'`': case u'{': case u'}': case u'~':
        return true;
    default:
        return false;
    }
}

int KeywordKind(QStringView word)
{
    struct TKeyword
    {
        QStringView Word;
        int Kind;
    };
    static constexpr TKeyword keywords[] = {
        {u"AND", esAnd},   {u"OR", esOr},           {u"IS", esIs}, {u"NOT", esNot},
        {u"NULL", esNull}, {u"LIKE", esLike},       {u"IN", esIn}, {u"BETWEEN", esBetween},
        {u"TRUE", esTrue}, {u"FALSE", esFalse},
    };
    // The bounds are the lengths of the shortest and longest keyword, OR and BETWEEN; a longer
    // keyword needs a wider bound. Quoted and bracketed names do not pass through here, so [AND]
    // stays an identifier.
    if (word.size() < 2 || word.size() > 7)
        return esIdent;
    for (const auto& k : keywords)
        if (UnicodeSameText(word, k.Word))
            return k.Kind;
    return esIdent;
}

// Walks the source one code unit at a time and keeps the line and column of
// the next character: a line starts after a carriage return, or after a line
// feed that does not follow a carriage return.
class TCursor
{
public:
    // The cursor points into the string's own buffer, so the text must outlive it and stay
    // unchanged meanwhile.
    explicit TCursor(const QString& text)
        : FText(reinterpret_cast<const char16_t*>(text.utf16())), FLen(int(text.size()))
    {
    }
    bool AtEnd() const { return FPos >= FLen; }
    char16_t Peek(int ahead = 0) const
    {
        return FPos + ahead < FLen ? FText[FPos + ahead] : char16_t(0xFFFF);
    }
    // Tests the length itself instead of comparing with Peek's end mark, since U+FFFF could also
    // stand in the text.
    bool PeekIs(char16_t c, int ahead = 0) const { return FPos + ahead < FLen && FText[FPos + ahead] == c; }
    bool PeekDigit(int ahead = 0) const { return FPos + ahead < FLen && IsDigit(FText[FPos + ahead]); }
    // Has no check for the end: callers make sure that a character is left.
    void Consume()
    {
        const char16_t c = FText[FPos++];
        if (c == kCR) {
            ++FLine;
            FCol = 0;
        } else if (c == kLF) {
            // The carriage return of a CR LF pair has already started the line, so its line feed
            // moves neither line nor column.
            if (!FPrevCR) {
                ++FLine;
                FCol = 0;
            }
        } else {
            ++FCol;
        }
        FPrevCR = c == kCR;
    }
    void ConsumeWhile(bool (*pred)(char16_t))
    {
        while (!AtEnd() && pred(FText[FPos]))
            Consume();
    }
    int Pos() const { return FPos; }
    int Line() const { return FLine; }
    int Col() const { return FCol + 1; }

private:
    const char16_t* FText;
    int FLen;
    int FPos = 0;
    int FLine = 1;
    int FCol = 0;
    bool FPrevCR = false;
};

// An exponent: "E", an optional sign, one or more digits. False when the
// digits are missing (the token then forms nothing).
bool ScanExponent(TCursor& c)
{
    c.Consume();   // E
    if (c.PeekIs(u'+') || c.PeekIs(u'-'))
        c.Consume();
    if (!c.PeekDigit())
        return false;
    c.ConsumeWhile(IsDigit);
    return true;
}

// What a token still open at the end of the text reads as.
constexpr int kOpenAtEnd = -1;

int ScanNumber(TCursor& c)
{
    bool isFloat = false;
    // Digits may be missing after the point, so "1." is a float. "1E" without digits after it
    // forms no number and comes back as esNoSym.
    c.ConsumeWhile(IsDigit);
    if (c.PeekIs(u'.')) {
        c.Consume();
        c.ConsumeWhile(IsDigit);
        isFloat = true;
    }
    if (c.PeekIs(u'E')) {
        if (!ScanExponent(c))
            return esNoSym;
        isFloat = true;
    }
    return isFloat ? esFloat : esInt;
}

// Reads a quoted text up to its closing quote. A quote followed by another one is a quote inside
// the text, so 'it''s' is one token; Factor later turns the pair into a single quote. A carriage
// return breaks the token off and is left for the next one, whereas a line feed is taken as part
// of the text.
int ScanString(TCursor& c)
{
    c.Consume();
    for (;;) {
        if (c.AtEnd())
            return kOpenAtEnd;
        const char16_t ch = c.Peek();
        if (ch == u'\'') {
            c.Consume();
            if (!c.PeekIs(u'\''))
                return esString;
            c.Consume();
        } else if (ch == kCR) {
            return esNoSym;
        } else {
            c.Consume();
        }
    }
}

inline bool BreaksQuotedName(char16_t ch)
{
    return ch == kCR || ch == u'"' || ch == u'\'' || ch == u'[' || ch == u']';
}

int ScanDoubleQuoted(TCursor& c)
{
    c.Consume();
    if (c.AtEnd())
        return kOpenAtEnd;
    // At least one character is needed between the quotes: "" gives esNoSym, and its second quote
    // then starts a token of its own.
    if (BreaksQuotedName(c.Peek()))
        return esNoSym;
    c.Consume();
    for (;;) {
        if (c.AtEnd())
            return kOpenAtEnd;
        const char16_t ch = c.Peek();
        if (ch == u'"') {
            c.Consume();
            return esIdent;
        }
        if (BreaksQuotedName(ch))
            return esNoSym;
        c.Consume();
    }
}

// Reads a token that starts with "[". While plain is true, the characters so far would also suit
// an ordinary identifier, so a closing bracket may be followed by more of them: [a]b is one token.
// After the first other character, such as the blank in [a b], the token ends right at "]", and a
// second "[" makes it esNoSym. Once false, plain stays false.
int ScanBracketed(TCursor& c)
{
    c.Consume();   // [
    if (c.AtEnd())
        return kOpenAtEnd;
    char16_t ch = c.Peek();
    if (ch == u'[' || ch == u']') {
        c.ConsumeWhile(IsPlainPart);
        // Both "[]" and "[[" land here and read as identifiers, together with the plain characters
        // that follow.
        return esIdent;
    }
    if (ch == kCR || ch == u'"' || ch == u'\'')
        return esIdent;
    // While everything after the bracket is plain-identifier characters the
    // token may still turn out an ordinary identifier.
    bool plain = IsPlainPart(ch);
    c.Consume();
    for (;;) {
        if (c.AtEnd())
            return kOpenAtEnd;
        ch = c.Peek();
        if (plain) {
            if (ch == u']' || ch == u'[') {
                c.Consume();
                c.ConsumeWhile(IsPlainPart);
                return esIdent;
            }
            if (ch == kCR || ch == u'"' || ch == u'\'')
                return esIdent;
            plain = IsPlainPart(ch);
            c.Consume();
        } else {
            if (ch == u']') {
                c.Consume();
                return esIdent;
            }
            if (ch == kCR || ch == u'"' || ch == u'\'' || ch == u'[')
                return esNoSym;
            c.Consume();
        }
    }
}

} // namespace

void TDLExprScanner::SetSource(const QString& text)
{
    FSource = text;
    // Tokens of an equal text are kept, so setting the same expression again costs no new scan;
    // Reset just rewinds to the first token.
    if (FScanned && FScannedText != FSource)
        FScanned = false;
    Reset();
}

void TDLExprScanner::Reset()
{
    FNext = 0;
}

TDLExprSymbol TDLExprScanner::Scan()
{
    if (!FScanned || FScannedText != FSource)
        ScanAll();
    const TDLExprSymbol& symbol = FSymbols[FNext];
    // ScanAll ends its list with esEOF, so the list is not empty and its last token is repeated
    // however often the parser asks.
    if (FNext + 1 < FSymbols.size())
        ++FNext;
    return symbol;
}

void TDLExprScanner::ScanAll()
{
    FSymbols.clear();
    FScannedText = FSource;
    FScanned = true;
    TCursor c(FSource);
    for (;;) {
        // Blanks alone are skipped. A TAB or a line break outside quotes becomes an esNoSym token,
        // which no operator case in Expression_ accepts.
        while (c.PeekIs(u' '))
            c.Consume();
        TDLExprSymbol symbol;
        symbol.Pos = c.Pos();
        symbol.Line = c.Line();
        symbol.Col = c.Col();
        if (c.AtEnd()) {
            symbol.Kind = esEOF;
            FSymbols.push_back(symbol);
            return;
        }
        const char16_t ch = c.Peek();
        int kind = esNoSym;
        if (IsDigit(ch)) {
            kind = ScanNumber(c);
        } else if (ch == u'.') {
            // ".5" is a float, while a point without a digit after it is taken alone as esNoSym.
            if (c.PeekDigit(1)) {
                c.Consume();
                c.ConsumeWhile(IsDigit);
                kind = c.PeekIs(u'E') ? (ScanExponent(c) ? esFloat : esNoSym) : esFloat;
            } else {
                c.Consume();
            }
        } else if (ch == u'\'') {
            kind = ScanString(c);
        } else if (ch == u'"') {
            kind = ScanDoubleQuoted(c);
        } else if (ch == u'[') {
            kind = ScanBracketed(c);
        } else if (IsPlainStart(ch)) {
            c.Consume();
            c.ConsumeWhile(IsPlainPart);
            // The word is cut from the source as written; keywords are told apart from names here,
            // after the whole word is read, so "ORDER" is not split at "OR".
            kind = KeywordKind(QStringView(FSource).mid(symbol.Pos, c.Pos() - symbol.Pos));
        } else {
            c.Consume();
            switch (ch) {
            case u'=': kind = esEqual; break;
            case u'>':
                kind = esGreater;
                if (c.PeekIs(u'=')) {
                    c.Consume();
                    kind = esGreaterEqual;
                }
                break;
            case u'<':
                kind = esLess;
                if (c.PeekIs(u'>')) {
                    c.Consume();
                    kind = esNotEqual;
                } else if (c.PeekIs(u'=')) {
                    c.Consume();
                    kind = esLessEqual;
                }
                break;
            case u'+': kind = esPlus; break;
            case u'-': kind = esMinus; break;
            case u',': kind = esComma; break;
            case u'*': kind = esStar; break;
            case u'/': kind = esSlash; break;
            case u'(': kind = esOpenParen; break;
            case u')': kind = esCloseParen; break;
            default: kind = esNoSym; break;   // control characters, % & : ; ? |
            }
        }
        // The symbol keeps the position where the open token began, so an error reported there
        // points at the opening quote or bracket. The text behind it yields no tokens.
        if (kind == kOpenAtEnd) {
            // An unterminated string or bracket ends the text where it begins.
            symbol.Kind = esEOF;
            FSymbols.push_back(symbol);
            return;
        }
        symbol.Kind = kind;
        symbol.Len = c.Pos() - symbol.Pos;
        symbol.Val = FSource.mid(symbol.Pos, symbol.Len);
        FSymbols.push_back(std::move(symbol));
    }
}

// ---------------------------------------------------------------------------
// Value rules

namespace {

enum TValueKind { vkNull, vkBool, vkInt, vkFloat, vkString, vkDate };

// Sorts a variant into the kinds that the value rules know. Null comes first, as it has no type to
// judge by. Types not listed count as text, so they are converted through toString later.
TValueKind KindOf(const QVariant& v)
{
    if (v.isNull())
        return vkNull;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return vkBool;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Char: case QMetaType::SChar:
    case QMetaType::UChar: case QMetaType::Long: case QMetaType::ULong:
        return vkInt;
    case QMetaType::Double: case QMetaType::Float:
        return vkFloat;
    case QMetaType::QDateTime: case QMetaType::QDate: case QMetaType::QTime:
        return vkDate;
    default:
        return v.typeId() == VarDateTypeId() ? vkDate : vkString;
    }
}

// Narrower than vkString, which also takes in types KindOf does not know: joining with "+" and
// ignoring case in LIKE need real text.
bool IsText(const QVariant& v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QChar;
}

TDateTime DateValue(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return DateTimeOfQt(dt.date(), dt.time());
    }
    case QMetaType::QDate:
        return DateTimeOfQt(v.toDate(), QTime());
    case QMetaType::QTime:
        return DateTimeOfQt(QDate(), v.toTime());
    default:
        // Reached for TVarDate, provided the caller has checked for vkDate first.
        return v.value<TVarDate>().Value;
    }
}

QString KindName(TValueKind kind)
{
    switch (kind) {
    case vkNull: return u"Null"_s;
    case vkBool: return u"Boolean"_s;
    case vkInt: return u"Int64"_s;
    case vkFloat: return u"Double"_s;
    case vkString: return u"String"_s;
    case vkDate: return u"Date"_s;
    }
    return {};
}

[[noreturn]] void RaiseCast(TValueKind from, TValueKind to)
{
    throw EConvertError(u"Could not convert variant of type (%1) into type (%2)"_s.arg(KindName(from),
                                                                                     KindName(to)));
}

struct TNumber
{
    bool IsInt = true;
    // Narrow decides whether NumberToVariant answers with an int or a 64-bit integer. It survives
    // an operation when both operands have it and the result still fits.
    bool Narrow = true;   // fits the 32-bit integer kind of the literals
    qint64 I = 0;
    double D = 0;

    double AsDouble() const { return IsInt ? double(I) : D; }
};

TNumber IntNumber(qint64 i, bool narrow)
{
    TNumber n;
    n.I = i;
    // The range is tested again for each result: 2147483647 + 1 starts from two narrow numbers and
    // becomes the 64-bit 2147483648 instead of wrapping.
    n.Narrow = narrow && i >= std::numeric_limits<qint32>::min() && i <= std::numeric_limits<qint32>::max();
    return n;
}

TNumber FloatNumber(double d)
{
    TNumber n;
    n.IsInt = false;
    n.Narrow = false;
    n.D = d;
    return n;
}

std::optional<TNumber> TextToNumber(const QString& text)
{
    QString t = TrimBlanks(text);
    // std::from_chars accepts a minus but no leading plus, so the plus is removed first.
    if (t.startsWith(u'+'))
        t.remove(0, 1);
    const QByteArray latin = t.toLatin1();
    qint64 i = 0;
    const auto [end, ec] = std::from_chars(latin.data(), latin.data() + latin.size(), i);
    // The number must use up the whole text: "12a" stops at "a" and is not an integer, and the
    // float attempt follows. An integer too large for 64 bits also goes on to the float attempt.
    if (!latin.isEmpty() && ec == std::errc() && end == latin.data() + latin.size())
        return IntNumber(i, false);
    if (const auto d = TextToFloatC(t))
        return FloatNumber(*d);
    return std::nullopt;
}

// Converts any value except Null to a number. Text that holds no number, and Null, end in
// RaiseCast, so callers that allow Null must test for it before.
TNumber ToNumber(const QVariant& v)
{
    switch (KindOf(v)) {
    case vkBool:
        // True is -1, all bits set, so that it leaves the other operand unchanged in a bitwise
        // AND: true AND 6 gives 6.
        return IntNumber(v.toBool() ? -1 : 0, true);
    case vkInt:
        // An unsigned value above the signed 64-bit maximum would turn negative in toLongLong, so
        // it becomes a float and loses some precision instead.
        if (v.typeId() == QMetaType::ULongLong
            && v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return FloatNumber(double(v.toULongLong()));
        return IntNumber(v.toLongLong(), v.typeId() != QMetaType::LongLong
                                              && v.typeId() != QMetaType::ULongLong
                                              && v.typeId() != QMetaType::UInt
                                              && v.typeId() != QMetaType::ULong
                                              && v.typeId() != QMetaType::Long);
    case vkFloat:
        return FloatNumber(v.toDouble());
    case vkDate:
        return FloatNumber(DateValue(v));
    case vkString:
        if (const auto n = TextToNumber(v.toString()))
            return *n;
        RaiseCast(vkString, vkFloat);
    case vkNull:
        break;
    }
    RaiseCast(vkNull, vkFloat);
}

QVariant NumberToVariant(const TNumber& n)
{
    if (!n.IsInt)
        return n.D;
    if (n.Narrow)
        return int(n.I);
    return n.I;
}

// Accepts the words TRUE and FALSE, or a number, where anything but 0 is true. No value is
// returned for other text, and ToBool then throws.
std::optional<bool> TextToBool(const QString& text)
{
    const QString t = TrimBlanks(text);
    if (UnicodeSameText(t, u"TRUE"))
        return true;
    if (UnicodeSameText(t, u"FALSE"))
        return false;
    if (const auto n = TextToNumber(t))
        return n->AsDouble() != 0;
    return std::nullopt;
}

bool ToBool(const QVariant& v)
{
    if (KindOf(v) == vkBool)
        return v.toBool();
    if (KindOf(v) == vkString) {
        if (const auto b = TextToBool(v.toString()))
            return *b;
        RaiseCast(vkString, vkBool);
    }
    return ToNumber(v).AsDouble() != 0;
}

// The whole number for the bitwise forms of AND, OR and NOT.
TNumber ToInteger(const QVariant& v)
{
    TNumber n = ToNumber(v);
    if (!n.IsInt) {
        const double r = RoundHalfEven(n.D);
        // The range test is negated as a whole so that NaN, which fails every comparison, is
        // refused too. The upper bound is excluded because 2 to the power 63 no longer fits in a
        // qint64, and converting it would be undefined.
        if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
            RaiseCast(KindOf(v), vkInt);
        n = IntNumber(qint64(r), false);
    }
    return n;
}

bool IsWordBool(const QVariant& v)
{
    if (KindOf(v) != vkString)
        return false;
    const QString t = TrimBlanks(v.toString());
    return UnicodeSameText(t, u"TRUE") || UnicodeSameText(t, u"FALSE");
}

// Combines two values as logic or bit by bit, depending on their kinds. Null gives Null unless the
// other side is a Boolean that settles the result. Two Booleans, a Boolean with a text, or two
// texts reading TRUE or FALSE are logical; all other pairs are bitwise, so 6 AND 3 gives 2 and 6
// OR 3 gives 7.
QVariant VarLogic(const QVariant& l, const QVariant& r, bool isAnd)
{
    const TValueKind kl = KindOf(l);
    const TValueKind kr = KindOf(r);
    if (kl == vkNull || kr == vkNull) {
        const QVariant& other = kl == vkNull ? r : l;
        // For AND the deciding value is false, for OR it is true, which is what !isAnd gives. A
        // number does not decide: 0 AND Null is Null.
        if (KindOf(other) == vkBool && other.toBool() == !isAnd)
            return other;   // false AND Null, true OR Null
        return {};
    }
    const bool logical = (kl == vkBool && (kr == vkBool || kr == vkString))
        || (kr == vkBool && kl == vkString) || (IsWordBool(l) && IsWordBool(r));
    if (logical) {
        const bool a = ToBool(l);
        const bool b = ToBool(r);
        return isAnd ? (a && b) : (a || b);
    }
    const TNumber a = ToInteger(l);
    const TNumber b = ToInteger(r);
    return NumberToVariant(IntNumber(isAnd ? (a.I & b.I) : (a.I | b.I), a.Narrow && b.Narrow));
}

QVariant VarNot(const QVariant& v)
{
    switch (KindOf(v)) {
    case vkNull:
        return {};
    case vkBool:
        return !v.toBool();
    default:
        if (IsWordBool(v))
            return !ToBool(v);
        const TNumber n = ToInteger(v);
        // For numbers the bits are inverted, so NOT 5 is -6, not false.
        return NumberToVariant(IntNumber(~n.I, n.Narrow));
    }
}

QVariant VarNeg(const QVariant& v)
{
    if (KindOf(v) == vkNull)
        return {};
    const TNumber n = ToNumber(v);
    if (!n.IsInt)
        return -n.D;
    // The smallest 64-bit integer has no positive counterpart, and negating it would overflow, so
    // the result is a float.
    if (n.I == std::numeric_limits<qint64>::min())
        return -double(n.I);
    return NumberToVariant(IntNumber(-n.I, n.Narrow));
}

enum TArith { arAdd, arSub, arMul };

// Adds, subtracts or multiplies. Null on either side gives Null, and two texts with "+" are
// joined: '2' + '3' is '23', whereas '2' + 3 converts the text and gives 5. Integers stay integers
// until 64 bits overflow; then the operation is done again in floating point.
QVariant VarArith(TArith op, const QVariant& l, const QVariant& r)
{
    const TValueKind kl = KindOf(l);
    const TValueKind kr = KindOf(r);
    if (kl == vkNull || kr == vkNull)
        return {};
    if (op == arAdd && IsText(l) && IsText(r))
        return l.toString() + r.toString();
    const TNumber a = ToNumber(l);
    const TNumber b = ToNumber(r);
    TNumber result;
    if (a.IsInt && b.IsInt) {
        qint64 i = 0;
        bool overflow = false;
        switch (op) {
        case arAdd: overflow = __builtin_add_overflow(a.I, b.I, &i); break;
        case arSub: overflow = __builtin_sub_overflow(a.I, b.I, &i); break;
        case arMul: overflow = __builtin_mul_overflow(a.I, b.I, &i); break;
        }
        result = IntNumber(i, a.Narrow && b.Narrow);
        if (overflow) {
            const double x = a.AsDouble();
            const double y = b.AsDouble();
            result = FloatNumber(op == arAdd ? x + y : op == arSub ? x - y : x * y);
        }
    } else {
        const double x = a.AsDouble();
        const double y = b.AsDouble();
        result = FloatNumber(op == arAdd ? x + y : op == arSub ? x - y : x * y);
    }
    // A date moved by a number stays a date.
    if (op != arMul && (kl == vkDate) != (kr == vkDate) && (kl == vkDate || op == arAdd))
        return VarFromDateTime(result.AsDouble());
    return NumberToVariant(result);
}

QVariant VarDivide(const QVariant& l, const QVariant& r)
{
    // A divisor of 0 gives Null instead of an infinity or an error. The division itself is done in
    // floating point, so 7 / 2 is 3.5 and 6 / 2 is the float 3.
    if (KindOf(r) != vkNull && ToNumber(r).AsDouble() == 0)
        return {};
    if (KindOf(l) == vkNull || KindOf(r) == vkNull)
        return {};
    return ToNumber(l).AsDouble() / ToNumber(r).AsDouble();
}

// Prints a float with at most 15 significant digits, which hides binary rounding: 0.1 + 0.2 prints
// as 0.3. The number is first written in scientific form, then its digits and exponent are laid
// out by hand, with a point as decimal separator in every locale.
QString FloatToGeneral(double value)
{
    if (std::isnan(value))
        return u"NAN"_s;
    if (std::isinf(value))
        return value > 0 ? u"INF"_s : u"-INF"_s;
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    const std::string text(buffer, ec == std::errc() ? end : buffer);
    const bool negative = text.front() == '-';
    const std::size_t e = text.find('e');
    std::string digits = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    // Removes the decimal point, so digits holds the bare figures: 1234.5 comes as
    // 1.23450000000000e+03 and, after the zeros are cut, leaves "12345" with exponent 3.
    digits.erase(1, 1);
    int exponent = std::atoi(text.c_str() + e + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    if (digits == "0") {
        exponent = 0;
    }
    // Negative zero loses its sign here and prints as "0".
    std::string out = negative && digits != "0" ? "-" : "";
    // Exponents from -4 to 14 are written out, others use "E": 1E15 stays "1E15", and 0.000015
    // prints as "1.5E-5".
    if (exponent >= 15 || exponent < -4) {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (exponent >= 0) {
        const std::size_t whole = std::size_t(exponent) + 1;
        // Zeros cut off earlier are put back when the figures end before the units place: 1200 has
        // the digits "12" with exponent 3 and needs two of them.
        if (digits.size() <= whole)
            out += digits + std::string(whole - digits.size(), '0');
        else
            out += digits.substr(0, whole) + "." + digits.substr(whole);
    } else {
        out += "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

// Reads a date and time in the order of a date format ("yyyy-mm-dd": year,
// month, day) with the given separators: a date, a date, blanks and a time,
// or a time alone; the time is hours and minutes with optional seconds and
// an optional fraction of a second.
class TDateTextReader
{
public:
    TDateTextReader(QStringView text, QChar dateSep, QChar timeSep, QChar decSep)
        : FText(text), FDateSep(dateSep), FTimeSep(timeSep), FDecSep(decSep)
    {
    }

    // Tries a date first and, if that fails, goes back to the start and tries a time alone, which
    // lands on day 0. With the format yyyy-mm-dd and ":" between hours and minutes, "2024-01-02
    // 06:00" gives 45293.25 and "06:00" gives 0.25. The whole text must be used up; any rest makes
    // it no value.
    std::optional<TDateTime> Read(QStringView dateFormat)
    {
        SkipBlanks();
        const qsizetype start = FPos;
        std::optional<qint64> days = ReadDate(dateFormat);
        double fraction = 0;
        if (days) {
            const qsizetype afterDate = FPos;
            SkipBlanks();
            if (!AtEnd()) {
                // A time has to be set off from the date by at least one blank.
                if (FPos == afterDate)
                    return std::nullopt;
                const auto time = ReadTime();
                if (!time)
                    return std::nullopt;
                fraction = *time;
            }
        } else {
            FPos = start;
            const auto time = ReadTime();
            if (!time)
                return std::nullopt;
            fraction = *time;
            days = 0;
        }
        SkipBlanks();
        if (!AtEnd())
            return std::nullopt;
        return ComposeDateTime(*days, fraction);
    }

private:
    bool AtEnd() const { return FPos >= FText.size(); }
    void SkipBlanks()
    {
        while (!AtEnd() && FText[FPos] == u' ')
            ++FPos;
    }
    bool Take(QChar c)
    {
        if (AtEnd() || FText[FPos] != c)
            return false;
        ++FPos;
        return true;
    }
    // Reads up to maxDigits ASCII digits; isDigit alone would also accept digits of other scripts,
    // for which the subtraction of "0" is wrong. The largest limit used is 9, which keeps the
    // value within an int. Further digits stay unread and make the caller fail at the next
    // separator or at the end.
    std::optional<int> Number(int maxDigits, int* digitCount = nullptr)
    {
        int value = 0;
        int n = 0;
        while (!AtEnd() && FText[FPos].isDigit() && FText[FPos].unicode() < 128 && n < maxDigits) {
            value = value * 10 + (FText[FPos].unicode() - u'0');
            ++FPos;
            ++n;
        }
        if (digitCount)
            *digitCount = n;
        return n > 0 ? std::optional<int>(value) : std::nullopt;
    }

    std::optional<qint64> ReadDate(QStringView dateFormat)
    {
        int parts[3];
        // The year is the one part with up to four digits, and it comes first or last. It is taken
        // as it stands: "24" means the year 24, with no century added.
        const int yearPart = FirstOrder(dateFormat) == u'y' ? 0 : 2;
        for (int i = 0; i < 3; ++i) {
            if (i > 0 && !Take(FDateSep))
                return std::nullopt;
            const auto n = Number(i == yearPart ? 4 : 2);
            if (!n)
                return std::nullopt;
            parts[i] = *n;
        }
        int year = 0, month = 0, day = 0;
        // The first letter of the format settles the order of all three parts: a format starting
        // with y is read as year, month, day, one with d as day, month, year, and any other as
        // month, day, year.
        switch (FirstOrder(dateFormat)) {
        case u'y': year = parts[0]; month = parts[1]; day = parts[2]; break;
        case u'd': day = parts[0]; month = parts[1]; year = parts[2]; break;
        default: month = parts[0]; day = parts[1]; year = parts[2]; break;
        }
        const QDate date(year, month, day);
        if (year < 1 || !date.isValid())
            return std::nullopt;
        return kDayZero.daysTo(date);
    }

    static char16_t FirstOrder(QStringView dateFormat)
    {
        for (QChar c : dateFormat) {
            const char16_t l = c.toLower().unicode();
            if (l == u'y' || l == u'm' || l == u'd')
                return l;
        }
        return u'm';
    }

    std::optional<double> ReadTime()
    {
        const auto hour = Number(2);
        if (!hour || !Take(FTimeSep))
            return std::nullopt;
        const auto minute = Number(2);
        if (!minute)
            return std::nullopt;
        int second = 0;
        double ms = 0;
        if (Take(FTimeSep)) {
            const auto s = Number(2);
            if (!s)
                return std::nullopt;
            second = *s;
            if (Take(FDecSep)) {
                int digits = 0;
                const auto f = Number(9, &digits);
                if (!f)
                    return std::nullopt;
                // Scales the digits read to milliseconds: ".5" is 5 * 1000 / 10 = 500, ".25" is
                // 250. A fraction that rounds up to 1000, such as ".9996", is refused below, not
                // carried into the next second.
                ms = std::round(*f * 1000.0 / std::pow(10.0, digits));
            }
        }
        if (*hour > 23 || *minute > 59 || second > 59 || ms > 999)
            return std::nullopt;
        return ((*hour * 60.0 + *minute) * 60.0 + second) * 1000.0 / 86400000.0 + ms / 86400000.0;
    }

    QStringView FText;
    qsizetype FPos = 0;
    QChar FDateSep;
    QChar FTimeSep;
    QChar FDecSep;
};

// The first character outside a to z is the separator: "yyyy-mm-dd" gives "-". A format without
// one keeps the current separator.
QChar FormatSeparator(const QString& format, QChar current)
{
    for (QChar c : format)
        if (!(c >= u'a' && c <= u'z'))
            return c;
    return current;
}

} // namespace

// Orders two values as -1, 0 or 1. Null equals Null and comes before everything else. Two texts
// compare by character code with case counting; every other pair is compared as numbers, so a text
// beside a number must hold a number, or ToNumber throws.
int ExprCompare(const QVariant& left, const QVariant& right)
{
    TValueKind kl = KindOf(left);
    TValueKind kr = KindOf(right);
    if (kl == vkNull || kr == vkNull) {
        if (kl == kr)
            return 0;
        return kl == vkNull ? -1 : 1;
    }
    if (kl == vkString && kr == vkString) {
        const int c = QString::compare(left.toString(), right.toString(), Qt::CaseSensitive);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    TNumber a;
    TNumber b;
    // Beside a Boolean, a text is read as TRUE, FALSE or a number and brought to -1 or 0, the
    // numbers ToNumber gives a Boolean. As numbers, true therefore sorts before false.
    if (kl == vkBool && kr == vkString)
        b = IntNumber(ToBool(right) ? -1 : 0, true);
    else
        b = ToNumber(right);
    if (kr == vkBool && kl == vkString)
        a = IntNumber(ToBool(left) ? -1 : 0, true);
    else
        a = ToNumber(left);
    // Integers are compared without going through double, which cannot tell apart neighbouring
    // values above 2 to the power 53.
    if (a.IsInt && b.IsInt)
        return a.I < b.I ? -1 : a.I > b.I ? 1 : 0;
    const double x = a.AsDouble();
    const double y = b.AsDouble();
    return x < y ? -1 : x > y ? 1 : 0;
}

QString ExprVarToStr(const QVariant& value)
{
    switch (KindOf(value)) {
    case vkNull:
        return {};
    case vkBool:
        return value.toBool() ? u"True"_s : u"False"_s;
    case vkInt:
        return value.toString();
    case vkFloat:
        return FloatToGeneral(value.toDouble());
    case vkDate: {
        const TDateTime d = DateValue(value);
        const double whole = std::trunc(d);
        // A whole number prints as a date alone and a value within day 0 as a time alone, so 45293
        // is a date, 0.25 a time and 45293.25 both. Day 0 itself, at midnight, prints as a date.
        if (whole == d)
            return DateToISOStr(d);
        if (whole == 0)
            return TimeToISOStr(d);
        return DateTimeToISOStr(d);
    }
    case vkString:
        break;
    }
    return value.toString();
}

// ---------------------------------------------------------------------------
// The expression

TDLExpr::TDLExpr() = default;

void TDLExpr::SetExpression(const QString& value)
{
    FExpression = value;
    FScanner.SetSource(value);
}

void TDLExpr::SetDateFormat(const QString& value)
{
    FDateFormat = value;
    // Setting an empty format keeps the last separator, but it switches off the reading of texts
    // as dates in CompareWithDates.
    FDateSeparator = FormatSeparator(value, FDateSeparator);
}

void TDLExpr::SetTimeFormat(const QString& value)
{
    FTimeFormat = value;
    FTimeSeparator = FormatSeparator(value, FTimeSeparator);
}

// Runs the expression once: clears the last errors and listing, parses, writes the listing if
// wanted, and calls OnSuccess or OnFailure by whether errors were recorded. An exception from a
// value conversion or a callback passes on to the caller after the source is cleared if so set,
// and then neither of the two is called.
void TDLExpr::Execute()
{
    FErrorList.clear();
    FListStream.clear();
    try {
        Parse();
    } catch (...) {
        if (FClearSourceStream)
            FScanner.SetSource(QString());
        throw;
    }
    // The listing prints the source text, so it has to come before the source is cleared. After
    // clearing, another run needs SetExpression again.
    if (FGenListWhen == glAlways || (FGenListWhen == glOnError && !FErrorList.empty()))
        GenerateListing();
    if (FClearSourceStream)
        FScanner.SetSource(QString());
    if (FErrorList.empty()) {
        if (OnSuccess)
            OnSuccess();
    } else if (OnFailure) {
        OnFailure(int(FErrorList.size()));
    }
}

void TDLExpr::Parse()
{
    // Starts at the threshold, so that an error at the very first token is recorded.
    FErrDist = 2;
    FScanner.Reset();
    // Fills FLa with the first token; all the parsing methods decide by FLa and expect it to be
    // loaded.
    Get();
    FValue = Expression_();   // anything after the expression is ignored
    FListStream += (FValue.isNull() ? u"(null)"_s : ExprVarToStr(FValue)) + u"\r\n"_s;
}

void TDLExpr::Get()
{
    FT = std::move(FLa);
    FLa = FScanner.Scan();
    ++FErrDist;
}

// Takes the token if it is of the wanted kind. Otherwise it records the kind as the error code and
// takes nothing, so parsing goes on with the same token.
void TDLExpr::Expect(int kind)
{
    if (FLa.Kind == kind)
        Get();
    else
        SynErr(kind);
}

void TDLExpr::SynErr(int code)
{
    // An error is recorded only when at least two tokens were taken since the last one, because
    // one mistake tends to cause several. The distance restarts even for an error left out, so a
    // tight chain of them counts as one.
    if (FErrDist >= 2)
        FErrorList.push_back({code, FLa.Line, FLa.Col, QString()});
    FErrDist = 0;
}

void TDLExpr::SemErr(int code, const QString& data)
{
    // Uses the position of FT, not FLa as SynErr does: the offending token has already been taken.
    if (FErrDist >= 2)
        FErrorList.push_back({code, FT.Line, FT.Col, data});
    FErrDist = 0;
}

// An operator whose right operand could not be read is not applied: the
// value computed so far stands.
QVariant TDLExpr::Expression_()
{
    QVariant value;
    if (!Term(value))
        value = QVariant();
    // The operators in this loop share one rank and apply from left to right; "*" and "/" bind
    // tighter because Term handles them. So 2 + 3 * 4 is 14, but a = 1 AND b = 2 is taken as ((a =
    // 1) AND b) = 2, and comparisons joined by AND or OR need parentheses of their own.
    for (;;) {
        QVariant right;
        switch (FLa.Kind) {
        case esEqual: case esGreater: case esLess: case esNotEqual: case esGreaterEqual:
        case esLessEqual: {
            const int op = FLa.Kind;
            Get();
            if (Term(right))
                value = CompareWithDates(op, value, right);
            break;
        }
        case esAnd: case esOr: {
            const bool isAnd = FLa.Kind == esAnd;
            Get();
            if (Term(right))
                value = VarLogic(value, right, isAnd);
            break;
        }
        case esIs: {
            Get();
            bool negate = false;
            if (FLa.Kind == esNot) {
                Get();
                negate = true;
            }
            Expect(esNull);
            // IS NULL answers with a Boolean even for Null, unlike the Var functions, which pass
            // Null on.
            value = value.isNull() != negate;
            break;
        }
        case esLike:
            Get();
            if (Term(right))
                value = Like(value, right);
            break;
        case esNot:
            Get();
            Expect(esLike);
            // Like answers false for a Null source, so NOT LIKE is true for it.
            if (Term(right))
                value = !Like(value, right);
            break;
        case esPlus: case esMinus: {
            const TArith op = FLa.Kind == esPlus ? arAdd : arSub;
            Get();
            if (Term(right))
                value = VarArith(op, value, right);
            break;
        }
        case esBetween: {
            Get();
            QVariant low;
            // The lower bound is read with Term, which stops before AND; a full expression would
            // swallow it as the logical operator. If the lower bound cannot be read, the upper one
            // is still parsed so that its tokens are used up, and value stays as it was.
            const bool haveLow = Term(low);
            QVariant atLeastLow;
            if (haveLow)
                atLeastLow = ExprCompare(value, low) >= 0;
            Expect(esAnd);
            QVariant high;
            if (Term(high) && haveLow)
                value = VarLogic(atLeastLow, ExprCompare(value, high) <= 0, true);
            break;
        }
        case esIn: {
            Get();
            // Starts from false and is joined by OR with one comparison per item. The items are
            // Terms parted by commas, so 3 IN 1, 3 is true. Items after a match are still
            // evaluated, since parsing and evaluating are one step.
            QVariant found = false;
            if (Term(right))
                found = VarLogic(found, ExprCompare(value, right) == 0, false);
            while (FLa.Kind == esComma) {
                Get();
                if (Term(right))
                    found = VarLogic(found, ExprCompare(value, right) == 0, false);
            }
            value = found;
            break;
        }
        default:
            return value;
        }
    }
}

// Reads a factor with its "*" and "/" chain, or one signed or negated factor, and answers false
// when no operand could be read. The caller then leaves its operator unapplied.
bool TDLExpr::Term(QVariant& value)
{
    switch (FLa.Kind) {
    case esIdent: case esInt: case esFloat: case esString: case esNull: case esTrue: case esFalse:
    case esOpenParen:
        // The result needs no check, as the case labels above are the kinds that Factor accepts.
        // The chain runs from left to right: 2 * 3 / 4 is 6 / 4 = 1.5.
        Factor(value);
        while (FLa.Kind == esStar || FLa.Kind == esSlash) {
            const bool multiply = FLa.Kind == esStar;
            Get();
            QVariant right;
            if (Factor(right))
                value = multiply ? VarArith(arMul, value, right) : VarDivide(value, right);
        }
        return true;
    // A signed or negated Term takes no "*" or "/" after its Factor.
    case esNot:
        Get();
        if (!Factor(value))
            return false;
        value = VarNot(value);
        return true;
    case esPlus:
        Get();
        // A plus sign leaves the operand as it is, so a text after it stays a text, whereas a
        // minus converts it to a number.
        return Factor(value);
    case esMinus:
        Get();
        if (!Factor(value))
            return false;
        value = VarNeg(value);
        return true;
    default:
        SynErr(kExprInvalidTerm);
        return false;
    }
}

bool TDLExpr::Factor(QVariant& value)
{
    switch (FLa.Kind) {
    case esIdent:
        Get();
        // The identifier is Null unless OnGetIdentifier sets a value. The handler gets the name as
        // written in the source, with its quotes or brackets.
        value = QVariant();
        if (OnGetIdentifier)
            OnGetIdentifier(FT.Val, value);
        return true;
    case esInt: {
        Get();
        const QByteArray digits = FT.Val.toLatin1();
        qint32 i = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), i);
        // An integer literal has to fit in 32 bits: 2147483648 is reported as kExprBadNumber and
        // counts as 0, and parsing goes on.
        if (ec != std::errc() || end != digits.data() + digits.size()) {
            SemErr(kExprBadNumber, FT.Val);
            i = 0;
        }
        value = int(i);
        return true;
    }
    case esFloat: {
        Get();
        const QByteArray digits = FT.Val.toLatin1();
        double d = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
        // The scanner has checked the form, so what can fail here is the range: 1E999 is too large
        // for a double, is reported and counts as 0.
        if (ec != std::errc() || end != digits.data() + digits.size()) {
            SemErr(kExprBadNumber, FT.Val);
            d = 0;
        }
        value = d;
        return true;
    }
    case esString: {
        Get();
        // Cuts off the outer quotes, then turns each doubled quote into one: 'it''s' becomes it's.
        QString text = FT.Val.mid(1, FT.Val.size() - 2);
        if (text.contains(u'\''))
            text.replace(u"''"_s, u"'"_s);
        value = text;
        return true;
    }
    case esNull:
        Get();
        value = QVariant();
        return true;
    case esTrue:
        Get();
        value = true;
        return true;
    case esFalse:
        Get();
        value = false;
        return true;
    case esOpenParen:
        Get();
        // The inner expression ends at the first token that it cannot use as an operator, normally
        // the closing parenthesis, which Expect then takes.
        value = Expression_();
        Expect(esCloseParen);
        return true;
    default:
        SynErr(kExprInvalidFactor);
        return false;
    }
}

bool TDLExpr::Like(const QVariant& source, const QVariant& pattern)
{
    if (source.isNull())
        return false;
    // A handler takes over the whole match. It gets the values unconverted, and FCaseInsensitive
    // is not applied for it.
    if (OnCustomLike) {
        bool result = false;
        OnCustomLike(source, pattern, result);
        return result;
    }
    QString text = ExprVarToStr(source);
    QString mask = ExprVarToStr(pattern);
    // Case is ignored when both sides are real texts; numbers and dates turned into text are
    // matched as printed.
    if (FCaseInsensitive && IsText(source) && IsText(pattern)) {
        text = UpperCaseAZ(text);
        mask = UpperCaseAZ(mask);
    }
    return MatchesLike(text, mask, u'%', u'_');
}

QVariant TDLExpr::DateTextToDate(const QString& text) const
{
    TDateTextReader reader(text, FDateSeparator, FTimeSeparator, FDecimalSeparator);
    const auto value = reader.Read(FDateFormat);
    // Throws instead of recording an error, so a text that is no date ends the whole run when it
    // is compared with a date.
    if (!value)
        throw EConvertError(u"'%1' is not a valid date and time"_s.arg(text));
    return VarFromDateTime(*value);
}

bool TDLExpr::CompareWithDates(int op, const QVariant& left, const QVariant& right) const
{
    int c = 0;
    // A text beside a date is read as a date when both formats are set. Otherwise ExprCompare has
    // to turn it into a number, which a text such as '2024-01-02' is not.
    if (!FDateFormat.isEmpty() && !FTimeFormat.isEmpty() && VarIsDate(left) && IsText(right))
        c = ExprCompare(left, DateTextToDate(right.toString()));
    else if (!FDateFormat.isEmpty() && !FTimeFormat.isEmpty() && VarIsDate(right) && IsText(left))
        c = ExprCompare(DateTextToDate(left.toString()), right);
    else
        c = ExprCompare(left, right);
    switch (op) {
    case esEqual: return c == 0;
    case esGreater: return c > 0;
    case esLess: return c < 0;
    case esNotEqual: return c != 0;
    case esGreaterEqual: return c >= 0;
    // Stands for esLessEqual, the one comparison left of those that Expression_ passes in.
    default: return c <= 0;
    }
}

QString TDLExpr::ErrorStr(int ErrorCode, const QString& Data) const
{
    // Indexed by error code. Expect reports the kind of the missing token as the code, so the
    // entries must stay in the order of the token kinds, with the general messages after them.
    // Other codes go to OnCustomError, if set, or give a text with the number.
    static const char16_t* const messages[] = {
        u"EOF expected",        u"ident expected",     u"int expected",        u"float expected",
        u"string expected",     u"\"=\" expected",     u"\">\" expected",      u"\"<\" expected",
        u"\"<>\" expected",     u"\">=\" expected",    u"\"<=\" expected",     u"\"AND\" expected",
        u"\"OR\" expected",     u"\"IS\" expected",    u"\"NOT\" expected",    u"\"NULL\" expected",
        u"\"LIKE\" expected",   u"\"+\" expected",     u"\"-\" expected",      u"\"BETWEEN\" expected",
        u"\"IN\" expected",     u"\",\" expected",     u"\"*\" expected",      u"\"/\" expected",
        u"\"TRUE\" expected",   u"\"FALSE\" expected", u"\"(\" expected",      u"\")\" expected",
        u"not expected",        u"invalid Factor",     u"invalid Term",
    };
    if (ErrorCode >= 0 && ErrorCode < int(std::size(messages)))
        return QString::fromUtf16(messages[ErrorCode]);
    if (OnCustomError)
        return OnCustomError(ErrorCode, Data);
    QString text = u"Error: "_s + QString::number(ErrorCode);
    if (!TrimBlanks(Data).isEmpty())
        text += u" ("_s + Data + u')';
    return text;
}

void TDLExpr::GenerateListing()
{
    // The source's lines, broken where the scanner starts a new line.
    QStringList lines;
    const QString& source = FScanner.Source();
    qsizetype start = 0;
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source[i] == kCR || source[i] == kLF) {
            lines.append(source.mid(start, i - start));
            // CR LF is one break, as in TCursor; counting it twice would put the errors beneath
            // the wrong lines.
            if (source[i] == kCR && i + 1 < source.size() && source[i + 1] == kLF)
                ++i;
            start = i + 1;
        }
    }
    lines.append(source.mid(start));

    QString out;
    auto writeErrors = [&](auto pick) {
        for (const TCocoError& e : FErrorList) {
            if (!pick(e.Line))
                continue;
            // The seven characters in front match the five-digit line number and two blanks of a
            // source line, so the caret stands under the column: an error in column 3 gets two
            // blanks before it.
            out += u"*****  "_s + QString(std::max(0, e.Col - 1), u' ') + u"^ "_s
                + ErrorStr(e.ErrorCode, e.Data) + u"\r\n"_s;
        }
    };
    const int lineCount = int(lines.size());
    for (int n = 1; n <= lineCount; ++n) {
        // The number is filled in before the source line is joined on, so a "%1" within the
        // expression stays as it is.
        out += u"%1  "_s.arg(n, 5) + lines[n - 1] + u"\r\n"_s;
        writeErrors([n](int line) { return line == n; });
    }
    // Errors placed beyond the last line would otherwise be missing from the listing.
    writeErrors([lineCount](int line) { return line > lineCount; });
    const int count = int(FErrorList.size());
    out += u"\r\n"_s + u"%1 error"_s.arg(count, 5);
    if (count != 1)
        out += u"s\r\n"_s;
    FListStream += out;
}
