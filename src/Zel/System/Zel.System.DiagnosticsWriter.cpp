/*
 * Appends diagnostic text to one current file, both for ordinary code and for fault handlers.
 * SetDiagnosticsFile publishes the path through an atomic index; WriteDiagnosticsRaw reads it and
 * opens, writes and closes the file on each call, without a lock or heap memory. TDiagnosticsText
 * builds its text in a fixed buffer for that raw path. Ordinary writes also refresh the UTC
 * offset, which FormatDiagnosticsTimestamp merely reads.
 */
#include "Zel.System.DiagnosticsWriter.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>

#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// Two buffers so that a fault handler always reads a complete path: the path
// is written into the inactive one, then the index is swapped.
char targetPaths[2][PATH_MAX];
// Index of the path in use; -1 means no file, and writes are then dropped.
std::atomic<int> activeTarget{-1};
// Cached because localtime_r may not be called from a signal handler. Until the first refresh it
// is 0 and timestamps are in UTC.
std::atomic<long> utcOffsetSeconds{0};
std::mutex setLock;   // guards only concurrent SetDiagnosticsFile calls

void RefreshUtcOffset()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local))
        utcOffsetSeconds.store(local.tm_gmtoff, std::memory_order_relaxed);
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d)
{
    // Moves day 0 to 1 March of year 0, so the leap day is the last day of a counted year. For z =
    // 0: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives 1 January 1970.
    z += 719468;
    // Division truncates towards zero; the subtraction makes negative days round down to the
    // earlier era.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the counted year before, hence the added one.
    y = static_cast<int>(yy + (m <= 2));
}

void PutDigits(char* p, unsigned value, int digits)
{
    // Fills from the right with leading zeros; higher digits that do not fit are dropped.
    for (int i = digits - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

} // namespace

void SetDiagnosticsFile(const QString& path)
{
    std::scoped_lock lock(setLock);
    RefreshUtcOffset();
    if (path.isEmpty()) {
        // The path buffers are left alone, so a write that already took the index still finds a
        // complete path.
        activeTarget.store(-1);
        return;
    }
    const QByteArray utf8 = path.toUtf8();
    // A path that does not fit with its closing zero is ignored, and the previous target stays in
    // use.
    if (utf8.size() >= PATH_MAX)
        return;
    const int next = activeTarget.load() == 0 ? 1 : 0;
    std::memcpy(targetPaths[next], utf8.constData(), utf8.size());
    targetPaths[next][utf8.size()] = '\0';
    activeTarget.store(next);
}

QString DiagnosticsFile()
{
    const int active = activeTarget.load();
    return active < 0 ? QString() : QString::fromUtf8(targetPaths[active]);
}

QString DiagnosticsTimestamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) + QStringLiteral("  ");
}

void WriteDiagnostics(const QString& text)
{
    if (text.isEmpty())
        return;
    RefreshUtcOffset();
    const QByteArray utf8 = text.toUtf8();
    WriteDiagnosticsRaw(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

void WriteDiagnosticsLine(const QString& text)
{
    WriteDiagnostics(text + QStringLiteral("\r\n"));
}

void WriteDiagnosticsRaw(const char* data, std::size_t size)
{
    const int active = activeTarget.load();
    if (active < 0 || size == 0)
        return;
    // Opened anew for each write, so a log renamed or deleted in between is simply created again.
    const int fd = ::open(targetPaths[active], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // O_APPEND keeps each write whole at the end; a short write is retried.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            break;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// The buffer must hold 26 bytes; the returned 25 leaves out the closing zero.
std::size_t FormatDiagnosticsTimestamp(char* buffer)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const std::int64_t local = static_cast<std::int64_t>(ts.tv_sec) + utcOffsetSeconds.load(std::memory_order_relaxed);
    std::int64_t days = local / 86400;
    std::int64_t secs = local % 86400;
    // The remainder of a negative time is negative. A local time of -1 gives days 0 and secs -1,
    // corrected to day -1 and 86399, which is 23:59:59.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    int y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    // yyyy-mm-dd hh:nn:ss.zzz + two blanks
    PutDigits(buffer, static_cast<unsigned>(y), 4);
    buffer[4] = '-';
    PutDigits(buffer + 5, m, 2);
    buffer[7] = '-';
    PutDigits(buffer + 8, d, 2);
    buffer[10] = ' ';
    PutDigits(buffer + 11, static_cast<unsigned>(secs / 3600), 2);
    buffer[13] = ':';
    PutDigits(buffer + 14, static_cast<unsigned>(secs / 60 % 60), 2);
    buffer[16] = ':';
    PutDigits(buffer + 17, static_cast<unsigned>(secs % 60), 2);
    buffer[19] = '.';
    PutDigits(buffer + 20, static_cast<unsigned>(ts.tv_nsec / 1000000), 3);
    buffer[23] = ' ';
    buffer[24] = ' ';
    buffer[25] = '\0';
    return 25;
}

// Rounds up to a power of two: 5 gives 8 and 8 stays 8. The default and the maximum are returned
// unchanged, so mostEntries must itself be a power of two for the result to be one and stay within
// the limit.
std::int64_t DiagnosticsRingSize(std::int64_t requested, std::int64_t defaultEntries, std::int64_t mostEntries)
{
    if (requested <= 1)
        return defaultEntries;
    if (requested >= mostEntries)
        return mostEntries;
    std::int64_t n = 2;
    while (n < requested)
        n <<= 1;
    return n;
}

TDiagnosticsText& TDiagnosticsText::Add(const char* text)
{
    return Add(text, std::strlen(text));
}

TDiagnosticsText& TDiagnosticsText::Add(const char* text, std::size_t size)
{
    // Text beyond the capacity is cut off silently, so a long report loses its end. No closing
    // zero is stored; FSize alone marks the end.
    const std::size_t room = kCapacity - FSize;
    const std::size_t n = size < room ? size : room;
    std::memcpy(FBuffer + FSize, text, n);
    FSize += n;
    return *this;
}

TDiagnosticsText& TDiagnosticsText::AddDec(std::int64_t value)
{
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Negated as unsigned, because the smallest 64-bit value has no positive counterpart. Its 19
    // digits and sign fit the 24 characters.
    std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative)
        digits[n++] = '-';
    char out[24];
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return Add(out, static_cast<std::size_t>(n));
}

TDiagnosticsText& TDiagnosticsText::AddHex(std::uint64_t value, int digits, bool upper)
{
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char out[16];
    if (digits > 16)
        digits = 16;
    // Exactly digits characters come out: 0x1A3 gives "01a3" for 4 and "a3" for 2. The count must
    // not be negative.
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = set[value & 0xF];
        value >>= 4;
    }
    return Add(out, static_cast<std::size_t>(digits));
}

TDiagnosticsText& TDiagnosticsText::AddTimestamp()
{
    char stamp[kDiagnosticsTimestampSize];
    const std::size_t n = FormatDiagnosticsTimestamp(stamp);
    return Add(stamp, n);
}

// The buffer is kept, so a second call appends the same text again.
void TDiagnosticsText::Write() const
{
    WriteDiagnosticsRaw(FBuffer, FSize);
}
