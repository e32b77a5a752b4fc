#pragma once
// A growable run of UTF-16 characters for text collected one character or
// one run at a time (the delimited-text parsers): room for 256 characters
// at first, doubled when full, back to 256 on Clear, so one long value does
// not keep its room for the rest of a file. One thread.

#include <QtCore/QString>

#include <algorithm>
#include <memory>

class TFastStringBuilder
{
public:
    static constexpr qsizetype kInitialCapacity = 256;

    TFastStringBuilder();
    TFastStringBuilder(const TFastStringBuilder&) = delete;
    TFastStringBuilder& operator=(const TFastStringBuilder&) = delete;

    void AppendChar(QChar c)
    {
        if (FLength == FCapacity)
            Grow();
        FChars[FLength++] = c.unicode();
    }
    void Append(const char16_t* chars, qsizetype count)
    {
        while (FCapacity - FLength < count)
            Grow();
        std::copy_n(chars, count, FChars.get() + FLength);
        FLength += count;
    }
    void Clear();
    QString ToString() const { return QString(reinterpret_cast<const QChar*>(FChars.get()), FLength); }
    const char16_t* Chars() const { return FChars.get(); }
    qsizetype Length() const { return FLength; }
    qsizetype Capacity() const { return FCapacity; }

private:
    void Grow();

    std::unique_ptr<char16_t[]> FChars;
    qsizetype FCapacity = kInitialCapacity;
    qsizetype FLength = 0;
};
