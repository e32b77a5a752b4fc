/*
 * Implements a growable buffer of UTF-16 units with checked positions. FData is sized to the
 * capacity, while FLength counts the units in use, so reading and comparing stop at FLength.
 * Appended and inserted values become text first and end in InsertChars, which checks position and
 * limit, has SetLength grow the buffer and then moves the tail aside. Remove and the replacing
 * methods work on the same buffer, and Remove also gives back capacity. Sums of two int arguments
 * are formed in 64 bits, so that they cannot overflow before they are compared.
 */
#include "Zel.System.StringBuilder.h"

#include "Zel.System.Classes.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QObject>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

using namespace Qt::StringLiterals;

namespace {

constexpr int kDefaultCapacity = 16;

[[noreturn]] void CapacityError(qint64 value)
{
    throw ERangeError(LoadResString(u"List capacity out of bounds (%d)"_s, {QString::number(value)}));
}

// Range checks pass start plus count, so the number in the message can be the end of a range and
// not an index the caller gave.
[[noreturn]] void IndexError(qint64 value)
{
    throw ERangeError(LoadResString(u"List index out of bounds (%d)"_s, {QString::number(value)}));
}

void CheckNotNegative(int value, const QString& name)
{
    if (value < 0)
        throw ERangeError(LoadResString(u"Parameter %s cannot be a negative value"_s, {name}));
}

[[noreturn]] void BufferError(const QString& name1, qint64 value1, const QString& name2, qint64 value2)
{
    throw ERangeError(LoadResString(u"Input buffer exceeded for %s = %d, %s = %d"_s,
                                    {name1, QString::number(value1), name2, QString::number(value2)}));
}

// Without a precision, to_chars writes the shortest text that reads back as the same value,
// whatever the locale. The template keeps a float a float: 0.1f gives "0.1", whereas widened to
// double it would show the digits of its rounding error.
template<class F>
QString ToCText(F value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// The amount counts ten-thousandths. -12500 splits into 1 and 2500, loses its trailing zeros and
// gives "-1.25"; 10050 needs the padding to four digits, "0050", to give "1.005" and not "1.5".
QString CurrencyText(std::int64_t amount)
{
    const bool negative = amount < 0;
    // Negated as unsigned, because the lowest 64-bit value has no positive counterpart in the
    // signed type.
    const std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(amount) : std::uint64_t(amount);
    QString text = QString::number(magnitude / 10000);
    std::uint64_t fraction = magnitude % 10000;
    if (fraction != 0) {
        QString digits = QString::number(fraction).rightJustified(4, u'0');
        while (digits.endsWith(u'0'))
            digits.chop(1);
        text += u'.' + digits;
    }
    return negative ? u'-' + text : text;
}

} // namespace

TStringBuilder::TStringBuilder() : FData(kDefaultCapacity) {}

TStringBuilder::TStringBuilder(int aCapacity)
{
    CheckNotNegative(aCapacity, u"aCapacity"_s);
    FData.resize(std::size_t(aCapacity));
}

TStringBuilder::TStringBuilder(const QString& Value) : TStringBuilder()
{
    Append(Value);
}

TStringBuilder::TStringBuilder(int aCapacity, int aMaxCapacity) : TStringBuilder(aCapacity)
{
    // A maximum equal to the initial capacity is accepted; such a builder can be filled but not
    // grown.
    if (aMaxCapacity < aCapacity)
        CapacityError(aMaxCapacity);
    FMaxCapacity = aMaxCapacity;
}

TStringBuilder::TStringBuilder(const QString& Value, int aCapacity) : TStringBuilder(aCapacity)
{
    Append(Value);
}

TStringBuilder::TStringBuilder(const QString& Value, int StartIndex, int Length, int aCapacity)
    : TStringBuilder(aCapacity)
{
    Append(Value, StartIndex, Length);
}

// Growing doubles the capacity, or takes twice the wanted length if doubling is not enough: from
// 16, a length of 17 gives 32 and a length of 40 gives 80. A shorter length leaves the capacity
// alone.
void TStringBuilder::SetLength(int Value)
{
    CheckNotNegative(Value, u"Value"_s);
    if (Value > FMaxCapacity)
        CapacityError(Value);
    const int oldLength = FLength;
    FLength = Value;
    if (Value <= Capacity())
        return;
    qint64 grown = qint64(Capacity()) * 2;
    if (grown < Value)
        grown = qint64(Value) * 2;
    if (grown > 2147483647)
        grown = Value;   // the doubled value would overflow
    // With capacity 16 and a maximum of 20, a length of 17 gets 20 units, not 32. The cap cannot
    // fall below Value, which was checked against the same maximum above.
    grown = std::min<qint64>(grown, FMaxCapacity);
    try {
        FData.resize(std::size_t(grown));
    } catch (const std::bad_alloc&) {
        // The length was raised before the allocation, so it must be put back, or it would reach
        // past the end of the unchanged buffer.
        FLength = oldLength;
        throw;
    }
}

void TStringBuilder::SetCapacity(int Value)
{
    // The lower bound is the text in use, so a change of capacity never cuts it.
    if (Value < FLength || Value > FMaxCapacity)
        CapacityError(Value);
    FData.resize(std::size_t(Value));
    FData.shrink_to_fit();
}

// For reading or writing an existing unit: the bound is the length, not the capacity. InsertChars
// has its own check because it also accepts the position just behind the text.
void TStringBuilder::CheckIndex(int Index) const
{
    CheckNotNegative(Index, u"Index"_s);
    if (Index >= FLength)
        IndexError(Index);
}

QChar TStringBuilder::Chars(int Index) const
{
    CheckIndex(Index);
    return QChar(FData[std::size_t(Index)]);
}

void TStringBuilder::SetChars(int Index, QChar Value)
{
    CheckIndex(Index);
    FData[std::size_t(Index)] = Value.unicode();
}

// chars must lie outside FData, since SetLength may move the buffer before they are copied. Index
// is checked before count, so even an empty insertion at a bad position raises.
void TStringBuilder::InsertChars(int Index, const char16_t* chars, int count)
{
    CheckNotNegative(Index, u"Index"_s);
    if (Index > FLength)
        IndexError(Index);
    if (count <= 0)
        return;
    if (qint64(FLength) + count > FMaxCapacity)
        CapacityError(qint64(FLength) + count);
    // SetLength overwrites FLength, but the size of the tail to move comes from the old length.
    const int oldLength = FLength;
    SetLength(FLength + count);
    // Fetched only after SetLength, which can reallocate and leave an earlier pointer dangling.
    char16_t* data = FData.data();
    // Source and target can overlap, hence memmove. Inserting "XY" at 1 into "abcd" moves three
    // units from 1 to 3 and then fills 1 and 2, which gives "aXYbcd".
    std::memmove(data + Index + count, data + Index, std::size_t(oldLength - Index) * sizeof(char16_t));
    std::memcpy(data + Index, chars, std::size_t(count) * sizeof(char16_t));
}

TStringBuilder& TStringBuilder::Append(const QString& Value)
{
    InsertChars(FLength, reinterpret_cast<const char16_t*>(Value.utf16()), int(Value.size()));
    return *this;
}

TStringBuilder& TStringBuilder::Append(QChar Value)
{
    const char16_t c = Value.unicode();
    InsertChars(FLength, &c, 1);
    return *this;
}

TStringBuilder& TStringBuilder::Append(bool Value) { return Append(Value ? u"True"_s : u"False"_s); }
// The 8-bit types are written as numbers, not characters: 65 adds "65".
TStringBuilder& TStringBuilder::Append(std::uint8_t Value) { return Append(QString::number(Value)); }
TStringBuilder& TStringBuilder::Append(std::uint16_t Value) { return Append(QString::number(Value)); }
TStringBuilder& TStringBuilder::Append(std::uint32_t Value) { return Append(QString::number(Value)); }
TStringBuilder& TStringBuilder::Append(std::int8_t Value) { return Append(QString::number(Value)); }
TStringBuilder& TStringBuilder::Append(std::int16_t Value) { return Append(QString::number(Value)); }
TStringBuilder& TStringBuilder::Append(std::int32_t Value) { return Append(QString::number(Value)); }
TStringBuilder& TStringBuilder::Append(std::int64_t Value) { return Append(QString::number(qint64(Value))); }
TStringBuilder& TStringBuilder::Append(std::uint64_t Value) { return Append(QString::number(quint64(Value))); }
TStringBuilder& TStringBuilder::Append(float Value) { return Append(ToCText(Value)); }
TStringBuilder& TStringBuilder::Append(double Value) { return Append(ToCText(Value)); }
TStringBuilder& TStringBuilder::AppendCurrency(std::int64_t Amount) { return Append(CurrencyText(Amount)); }

TStringBuilder& TStringBuilder::Append(const QObject* Value)
{
    return Value ? Append(ClassName(Value)) : *this;
}

// Null adds nothing; otherwise the text must end in a zero unit, as no length is passed.
TStringBuilder& TStringBuilder::Append(const char16_t* Value)
{
    return Value ? Append(QString::fromUtf16(Value)) : *this;
}

// Decoded as UTF-8, so fewer units than bytes may be added.
TStringBuilder& TStringBuilder::Append(const char* Value)
{
    return Value ? Append(QString::fromUtf8(Value)) : *this;
}

TStringBuilder& TStringBuilder::Append(QChar Value, int RepeatCount)
{
    CheckNotNegative(RepeatCount, u"RepeatCount"_s);
    return Append(QString(RepeatCount, Value));
}

TStringBuilder& TStringBuilder::Append(std::span<const char16_t> Value, int StartIndex, int CharCount)
{
    return Insert(FLength, Value, StartIndex, CharCount);
}

TStringBuilder& TStringBuilder::Append(const QString& Value, int StartIndex, int Count)
{
    CheckNotNegative(StartIndex, u"StartIndex"_s);
    CheckNotNegative(Count, u"Count"_s);
    // The end may equal the size: of "abcd", start 2 with count 2 passes and with count 3 raises.
    // The span form reports the same mistake through BufferError instead.
    if (qint64(StartIndex) + Count > Value.size())
        IndexError(qint64(StartIndex) + Count);
    InsertChars(FLength, reinterpret_cast<const char16_t*>(Value.utf16()) + StartIndex, Count);
    return *this;
}

TStringBuilder& TStringBuilder::AppendFormat(const QString& Format, const QStringList& Args)
{
    return Append(FormatText(Format, Args));
}

// The line break is CR LF on every platform, two units of length.
TStringBuilder& TStringBuilder::AppendLine() { return Append(u"\r\n"_s); }
TStringBuilder& TStringBuilder::AppendLine(const QString& Value) { return Append(Value).AppendLine(); }

TStringBuilder& TStringBuilder::Insert(int Index, const QString& Value)
{
    InsertChars(Index, reinterpret_cast<const char16_t*>(Value.utf16()), int(Value.size()));
    return *this;
}

TStringBuilder& TStringBuilder::Insert(int Index, QChar Value) { return Insert(Index, QString(Value)); }
TStringBuilder& TStringBuilder::Insert(int Index, bool Value) { return Insert(Index, Value ? u"True"_s : u"False"_s); }
TStringBuilder& TStringBuilder::Insert(int Index, std::int32_t Value) { return Insert(Index, QString::number(Value)); }
TStringBuilder& TStringBuilder::Insert(int Index, std::int64_t Value) { return Insert(Index, QString::number(qint64(Value))); }
TStringBuilder& TStringBuilder::Insert(int Index, std::uint64_t Value) { return Insert(Index, QString::number(quint64(Value))); }
TStringBuilder& TStringBuilder::Insert(int Index, double Value) { return Insert(Index, ToCText(Value)); }

// A count of zero inserts nothing, yet Index is still checked further down.
TStringBuilder& TStringBuilder::Insert(int Index, const QString& Value, int count)
{
    CheckNotNegative(count, u"Count"_s);
    return Insert(Index, Value.repeated(count));
}

TStringBuilder& TStringBuilder::Insert(int Index, std::span<const char16_t> Value, int startIndex, int charCount)
{
    CheckNotNegative(startIndex, u"StartIndex"_s);
    CheckNotNegative(charCount, u"CharCount"_s);
    if (qint64(startIndex) + charCount > qint64(Value.size()))
        BufferError(u"StartIndex"_s, startIndex, u"CharCount"_s, charCount);
    InsertChars(Index, Value.data() + startIndex, charCount);
    return *this;
}

TStringBuilder& TStringBuilder::Remove(int StartIndex, int RemLength)
{
    // Comes before the checks, so removing nothing succeeds with any StartIndex.
    if (RemLength == 0)
        return *this;
    CheckNotNegative(StartIndex, u"StartIndex"_s);
    CheckNotNegative(RemLength, u"RemLength"_s);
    if (qint64(StartIndex) + RemLength > FLength)
        IndexError(qint64(StartIndex) + RemLength);
    char16_t* data = FData.data();
    // Removing two units at 1 from "abcdef" moves the last three from 3 to 1 and leaves "adef".
    std::memmove(data + StartIndex, data + StartIndex + RemLength,
                 std::size_t(FLength - StartIndex - RemLength) * sizeof(char16_t));
    FLength -= RemLength;
    // At a quarter of the capacity the buffer is halved: with capacity 64, a length of 16 brings
    // it to 32. The room left over keeps alternating removals and appends from resizing at every
    // step.
    if (FLength <= Capacity() / 4)
        SetCapacity(std::max(Capacity() / 2, FLength));
    return *this;
}

TStringBuilder& TStringBuilder::Replace(QChar OldChar, QChar NewChar)
{
    return FLength == 0 ? *this : Replace(OldChar, NewChar, 0, FLength);
}

// False means there is nothing to do, while a bad range raises. A zero count wins over a bad
// StartIndex.
bool TStringBuilder::CheckReplaceRange(int StartIndex, int Count) const
{
    if (Count == 0)
        return false;
    CheckNotNegative(StartIndex, u"StartIndex"_s);
    CheckNotNegative(Count, u"Count"_s);
    if (qint64(StartIndex) + Count > FLength)
        BufferError(u"StartIndex"_s, StartIndex, u"Count"_s, Count);
    return true;
}

TStringBuilder& TStringBuilder::Replace(QChar OldChar, QChar NewChar, int StartIndex, int Count)
{
    if (!CheckReplaceRange(StartIndex, Count))
        return *this;
    std::replace(FData.begin() + StartIndex, FData.begin() + StartIndex + Count, OldChar.unicode(),
                 NewChar.unicode());
    return *this;
}

TStringBuilder& TStringBuilder::Replace(const QString& OldValue, const QString& NewValue)
{
    // Tested before the length, so an empty search text raises even on an empty builder; the range
    // form returns first when its count is zero.
    if (OldValue.isEmpty())
        throw ERangeError();
    return FLength == 0 ? *this : Replace(OldValue, NewValue, 0, FLength);
}

TStringBuilder& TStringBuilder::Replace(const QString& OldValue, const QString& NewValue, int StartIndex, int Count)
{
    if (!CheckReplaceRange(StartIndex, Count))
        return *this;
    if (OldValue.isEmpty())
        throw ERangeError();
    // One pass over the range into a new text: the inserted values are never
    // searched, and the range end moves with each length difference.
    const QStringView range(reinterpret_cast<const QChar*>(FData.data()) + StartIndex, Count);
    // For "aXbX" with "X" replaced by "YY", the matches at 1 and 3 add "aYY" and "bYY" and leave
    // from at 4, with nothing left to copy.
    QString replaced;
    qsizetype from = 0;
    for (qsizetype at = range.indexOf(OldValue); at >= 0; at = range.indexOf(OldValue, from)) {
        replaced += range.mid(from, at - from);
        replaced += NewValue;
        from = at + OldValue.size();
    }
    // A match moves from to at least 1, since OldValue is not empty; zero therefore means no
    // match, and the buffer stays untouched.
    if (from == 0)
        return *this;
    replaced += range.mid(from);
    // The tail must be copied out, and replaced be complete, before the length is cut: range views
    // FData, which the appends below overwrite and may reallocate.
    const QString tail = ToString().mid(StartIndex + Count);
    FLength = StartIndex;
    Append(replaced);
    Append(tail);
    return *this;
}

// Returns to the default capacity, whereas SetLength(0) keeps the buffer at its size.
void TStringBuilder::Clear()
{
    FLength = 0;
    FData.assign(kDefaultCapacity, 0);
    FData.shrink_to_fit();
}

// The destination is checked first, even for a zero count; SourceIndex is looked at only when
// there is something to copy.
void TStringBuilder::CopyTo(int SourceIndex, std::span<char16_t> Destination, int DestinationIndex, int Count) const
{
    CheckNotNegative(Count, u"Count"_s);
    CheckNotNegative(DestinationIndex, u"DestinationIndex"_s);
    if (qint64(DestinationIndex) + Count > qint64(Destination.size()))
        BufferError(u"DestinationIndex"_s, DestinationIndex, u"Count"_s, Count);
    if (Count == 0)
        return;
    CheckNotNegative(SourceIndex, u"SourceIndex"_s);
    if (qint64(SourceIndex) + Count > FLength)
        IndexError(qint64(SourceIndex) + Count);
    std::memcpy(Destination.data() + DestinationIndex, FData.data() + SourceIndex, std::size_t(Count) * sizeof(char16_t));
}

// Grows to exactly the requested capacity, without the doubling of SetLength, and never shrinks; a
// smaller or negative request just returns the present capacity.
int TStringBuilder::EnsureCapacity(int aCapacity)
{
    if (aCapacity > FMaxCapacity)
        IndexError(aCapacity);
    if (aCapacity > Capacity())
        SetCapacity(aCapacity);
    return Capacity();
}

// The maximum capacity counts as well as the text, so equal texts under different limits differ;
// the current capacity does not count. The lengths must be compared first, because std::equal
// reads as many units from Other as from this one.
bool TStringBuilder::Equals(const TStringBuilder* Other) const
{
    return Other && Other->FLength == FLength && Other->FMaxCapacity == FMaxCapacity
        && std::equal(FData.begin(), FData.begin() + FLength, Other->FData.begin());
}

QString TStringBuilder::ToString() const
{
    return QString(reinterpret_cast<const QChar*>(FData.data()), FLength);
}

QString TStringBuilder::ToString(int StartIndex, int StrLength) const
{
    // An empty piece is returned before StartIndex is checked, so a bad start raises only with a
    // nonzero length.
    if (StrLength == 0)
        return QString();
    CheckNotNegative(StartIndex, u"StartIndex"_s);
    CheckNotNegative(StrLength, u"StrLength"_s);
    if (qint64(StartIndex) + StrLength > FLength)
        IndexError(qint64(StartIndex) + StrLength);
    return QString(reinterpret_cast<const QChar*>(FData.data()) + StartIndex, StrLength);
}
