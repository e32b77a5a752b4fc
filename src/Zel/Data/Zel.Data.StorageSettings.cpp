/*
 * Holds the shared storage settings and reads Boolean texts by them. TryTextToBoolean takes a copy
 * of each value list under its lock and lets TextInValueList search it, so a list replaced
 * meanwhile does not disturb the search.
 */
#include "Zel.Data.StorageSettings.h"

#include "Zel.System.Unicode.Tools.h"

TLockedString& TLockedString::operator=(const QString& value)
{
    QString old;
    {
        std::scoped_lock lock(FLock);
        old = std::exchange(FValue, value);
    }
    return *this;   // the old text is released outside the lock
}

QString TLockedString::Get() const
{
    std::scoped_lock lock(FLock);
    return FValue;
}

TSQLiteStorageSettings* SQLiteStorageSettings()
{
    // Made on first use and never freed: readers on worker threads may still
    // run while the process ends.
    static TSQLiteStorageSettings* const instance = new TSQLiteStorageSettings;
    return instance;
}

bool TryTextToBoolean(const QString& text, bool& value)
{
    value = false;
    const QString trimmed = TrimBlanks(text);
    if (trimmed.isEmpty())
        return false;
    const TSQLiteStorageSettings* settings = SQLiteStorageSettings();
    if (TextInValueList(settings->BooleanTrueValues, trimmed)) {
        value = true;
        return true;
    }
    return TextInValueList(settings->BooleanFalseValues, trimmed);
}

bool TextInValueList(const QString& list, const QString& text)
{
    qsizetype start = 0;
    // The loop runs one step past the end, so the last item is compared without needing a ";"
    // after it. The list "1;true;t" is cut at 1, 6 and 8.
    for (qsizetype i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] != u';')
            continue;
        const QStringView item = QStringView(list).mid(start, i - start);
        if (item.size() == text.size() && item.compare(text, Qt::CaseInsensitive) == 0)
            return true;
        start = i + 1;
    }
    return false;
}

bool IsSafeInteger(std::int64_t value)
{
    constexpr std::int64_t limit = std::int64_t(1) << 53;
    return value >= -limit && value <= limit;
}
