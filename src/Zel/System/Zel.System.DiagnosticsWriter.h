#pragma once
// The raw diagnostics writer: every diagnostic record (crash guard, heap
// probe, queue guard) and every line of the file logger reaches the run log
// through it. Each write opens, appends and closes the file, so the log can
// be read, copied or trimmed while the program runs; errors are swallowed.
// Callable from any thread. The *Raw forms and TDiagnosticsText allocate
// nothing and take no lock, so fault handlers may use them.

#include <cstddef>
#include <cstdint>

#include <QtCore/QString>

// Sets the target file (normally the run log). An empty path disables writing.
void SetDiagnosticsFile(const QString& path);
QString DiagnosticsFile();

// The current local time as "yyyy-mm-dd hh:nn:ss.zzz" followed by two blanks.
QString DiagnosticsTimestamp();

// Appends text as UTF-8 without byte-order mark; empty text writes nothing.
void WriteDiagnostics(const QString& text);
// Appends text followed by a carriage return and a line feed.
void WriteDiagnosticsLine(const QString& text);

// Async-signal-safe forms.
void WriteDiagnosticsRaw(const char* data, std::size_t size);
// Writes the time stamp (with its two blanks) into buffer, which must hold
// kDiagnosticsTimestampSize bytes; returns the length written. The local time
// offset is the one in force when the target was last set or written.
constexpr std::size_t kDiagnosticsTimestampSize = 26;
std::size_t FormatDiagnosticsTimestamp(char* buffer);

// Size of a diagnostic ring from its requested size: the smallest power of
// two not below it, defaultEntries when the request is 1 or less, at most
// mostEntries (itself a power of two).
std::int64_t DiagnosticsRingSize(std::int64_t requested, std::int64_t defaultEntries, std::int64_t mostEntries);

// A fixed-size text for building a record inside a fault handler: appends
// never allocate and stop silently at the capacity.
class TDiagnosticsText
{
public:
    static constexpr std::size_t kCapacity = 16384;

    TDiagnosticsText& Add(const char* text);
    TDiagnosticsText& Add(const char* text, std::size_t size);
    TDiagnosticsText& AddDec(std::int64_t value);
    // Hexadecimal with exactly `digits` digits (leading zeros).
    TDiagnosticsText& AddHex(std::uint64_t value, int digits, bool upper);
    TDiagnosticsText& AddTimestamp();
    TDiagnosticsText& AddLineEnd() { return Add("\r\n", 2); }

    const char* Data() const { return FBuffer; }
    std::size_t Size() const { return FSize; }
    void Clear() { FSize = 0; }
    // Writes the text with WriteDiagnosticsRaw.
    void Write() const;

private:
    char FBuffer[kCapacity];
    std::size_t FSize = 0;
};
