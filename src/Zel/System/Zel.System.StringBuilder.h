#pragma once
// TStringBuilder: a growable buffer of UTF-16 characters with a fixed growth
// rule and range checks (ERangeError with the list-style messages). The
// schema texts are assembled with it. Numbers are written in C notation
// whatever the locale, so no generated text carries a decimal comma.
// One thread at a time.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <span>
#include <vector>

class QObject;

class TStringBuilder
{
public:
    TStringBuilder();
    explicit TStringBuilder(int aCapacity);
    explicit TStringBuilder(const QString& Value);
    TStringBuilder(int aCapacity, int aMaxCapacity);
    TStringBuilder(const QString& Value, int aCapacity);
    TStringBuilder(const QString& Value, int StartIndex, int Length, int aCapacity);

    int Length() const { return FLength; }
    // Through the growth rule; a shorter length keeps the capacity.
    void SetLength(int Value);
    int Capacity() const { return int(FData.size()); }
    void SetCapacity(int Value);
    int MaxCapacity() const { return FMaxCapacity; }
    QChar Chars(int Index) const;
    void SetChars(int Index, QChar Value);

    TStringBuilder& Append(const QString& Value);
    TStringBuilder& Append(QChar Value);
    // A character literal (u'x') is a character, not a number.
    TStringBuilder& Append(char16_t Value) { return Append(QChar(Value)); }
    TStringBuilder& Append(bool Value);
    TStringBuilder& Append(std::uint8_t Value);
    TStringBuilder& Append(std::uint16_t Value);
    TStringBuilder& Append(std::uint32_t Value);
    TStringBuilder& Append(std::int8_t Value);
    TStringBuilder& Append(std::int16_t Value);
    TStringBuilder& Append(std::int32_t Value);
    TStringBuilder& Append(std::int64_t Value);
    TStringBuilder& Append(std::uint64_t Value);
    TStringBuilder& Append(float Value);
    TStringBuilder& Append(double Value);
    // A currency amount in ten-thousandths.
    TStringBuilder& AppendCurrency(std::int64_t Amount);
    // The object's class name (nothing for nullptr).
    TStringBuilder& Append(const QObject* Value);
    // Up to the first zero character.
    TStringBuilder& Append(const char16_t* Value);
    // UTF-8 text up to its zero byte.
    TStringBuilder& Append(const char* Value);
    TStringBuilder& Append(QChar Value, int RepeatCount);
    TStringBuilder& Append(std::span<const char16_t> Value, int StartIndex, int CharCount);
    TStringBuilder& Append(const QString& Value, int StartIndex, int Count);

    // FormatText of the arguments (%s, %d, ...).
    TStringBuilder& AppendFormat(const QString& Format, const QStringList& Args);
    TStringBuilder& AppendLine();
    TStringBuilder& AppendLine(const QString& Value);

    TStringBuilder& Insert(int Index, const QString& Value);
    TStringBuilder& Insert(int Index, QChar Value);
    TStringBuilder& Insert(int Index, char16_t Value) { return Insert(Index, QChar(Value)); }
    TStringBuilder& Insert(int Index, bool Value);
    TStringBuilder& Insert(int Index, std::int32_t Value);
    TStringBuilder& Insert(int Index, std::int64_t Value);
    TStringBuilder& Insert(int Index, std::uint64_t Value);
    TStringBuilder& Insert(int Index, double Value);
    TStringBuilder& Insert(int Index, const QString& Value, int count);
    TStringBuilder& Insert(int Index, std::span<const char16_t> Value, int startIndex, int charCount);

    TStringBuilder& Remove(int StartIndex, int RemLength);
    TStringBuilder& Replace(QChar OldChar, QChar NewChar);
    TStringBuilder& Replace(QChar OldChar, QChar NewChar, int StartIndex, int Count);
    // An inserted NewValue is never searched again, so "a" -> "aa" ends.
    TStringBuilder& Replace(const QString& OldValue, const QString& NewValue);
    TStringBuilder& Replace(const QString& OldValue, const QString& NewValue, int StartIndex, int Count);

    // Length 0 and capacity 16.
    void Clear();
    void CopyTo(int SourceIndex, std::span<char16_t> Destination, int DestinationIndex, int Count) const;
    int EnsureCapacity(int aCapacity);
    bool Equals(const TStringBuilder* Other) const;

    QString ToString() const;
    QString ToString(int StartIndex, int StrLength) const;

private:
    void CheckIndex(int Index) const;
    // False for a count of 0 (nothing to do); raises for a range outside the text.
    bool CheckReplaceRange(int StartIndex, int Count) const;
    void InsertChars(int Index, const char16_t* chars, int count);

    std::vector<char16_t> FData;   // its size is the capacity
    int FLength = 0;
    int FMaxCapacity = 2147483647;
};
