#include "Zel.Data.CSVParser.h"

#include "Zel.System.ResourceStrings.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace {

enum TCSVState { csStart, csAfterDelimiter, csQuoted, csUnquoted, csQuoteInQuoted };

// The runs of characters inside a value are first passed eight at a time:
// each answers how many characters from the start are passed, stopping at
// the first block of eight that holds a character ending the run, which
// the caller's own loop then finds (and counts the LFs before it, for a
// quoted run: those passed here are added to line). Without SSE2 they pass
// nothing.
#if defined(__SSE2__)
qsizetype QuotedRunPrefix(const char16_t* chars, qsizetype size, qint64& line)
{
    const __m128i quote = _mm_set1_epi16(short(u'"'));
    const __m128i zero = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi16(short(u'\n'));
    qsizetype run = 0;
    while (run + 8 <= size) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + run));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(x, quote), _mm_cmpeq_epi16(x, zero))) != 0)
            break;
        line += __builtin_popcount(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(x, lf)))) / 2;
        run += 8;
    }
    return run;
}

qsizetype UnquotedRunPrefix(const char16_t* chars, qsizetype size, char16_t delimiter)
{
    const __m128i d = _mm_set1_epi16(short(delimiter));
    const __m128i quote = _mm_set1_epi16(short(u'"'));
    const __m128i cr = _mm_set1_epi16(short(u'\r'));
    const __m128i lf = _mm_set1_epi16(short(u'\n'));
    const __m128i zero = _mm_setzero_si128();
    qsizetype run = 0;
    while (run + 8 <= size) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + run));
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, d), _mm_cmpeq_epi16(x, quote)),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, cr), _mm_cmpeq_epi16(x, lf)), _mm_cmpeq_epi16(x, zero)));
        if (_mm_movemask_epi8(stop) != 0)
            break;
        run += 8;
    }
    return run;
}
#else
qsizetype QuotedRunPrefix(const char16_t*, qsizetype, qint64&) { return 0; }
qsizetype UnquotedRunPrefix(const char16_t*, qsizetype, char16_t) { return 0; }
#endif

} // namespace

bool TCSVParser::NextCharAfterZero(QChar& c)
{
    if (FPendingZeros > 0) {
        --FPendingZeros;
        c = QChar(0);
        return true;
    }
    if (FHasPushBack) {
        FHasPushBack = false;
        c = FPushBack;
        return true;
    }
    // A zero is data unless only zeros follow it.
    qint64 zeros = 1;
    QChar next;
    while (FBuffer.GetChar(next)) {
        if (next.unicode() != 0) {
            FPendingZeros = zeros - 1;
            FPushBack = next;
            FHasPushBack = true;
            return true;
        }
        ++zeros;
    }
    return false;
}

TVariantArray TCSVParser::ReadValues()
{
    FLastError.clear();
    // The row is built in FRow. Once the caller has let go of the last one,
    // its list and the texts of its values, where nothing else holds them,
    // are filled in place: no allocation per row or value in a steady file.
    if (!FRow.isDetached()) {
        FRow = TVariantArray();
        FRow.reserve(FRowCapacity);
    }
    TVariantArray& row = FRow;
    qsizetype count = 0;
    TCSVState state = csStart;
    bool failed = false;
    FValue.Clear();
    // Inlined: the row, its count and the state stay in registers across the loop.
    const auto emitValue = [&]() __attribute__((always_inline)) {
        const bool null = FValue.Length() == 0 && (state == csStart || state == csAfterDelimiter);
        if (count == row.size()) {
            row.append(null ? QVariant() : QVariant(FValue.ToString()));
        } else if (null) {
            if (QVariant& slot = row[count]; slot.isValid())
                slot = QVariant();
        } else {
            // A text is held in the variant itself (never shared by variants),
            // so it is reached without the variant's calls.
            QVariant& slot = row[count];
            const QVariant::Private& d = slot.data_ptr();
            QString* text = d.typeId() == QMetaType::QString && !d.is_shared
                ? static_cast<QString*>(const_cast<void*>(slot.constData()))
                : nullptr;
            const qsizetype length = FValue.Length();
            if (text && text->isDetached() && text->capacity() <= 4 * length + 256) {
                if (text->size() != length)
                    text->resize(length);
                std::copy_n(FValue.Chars(), length, reinterpret_cast<char16_t*>(text->data()));
            } else {
                slot = FValue.ToString();
            }
        }
        ++count;
        FValue.Clear();
    };
    const QChar delimiter = FDelimiter;
    QChar c;
    bool rowEnded = false;
    bool unclosedQuote = false;
    while (!rowEnded) {
        if (!NextChar(c)) {
            FEof = true;
            // A quote never closed would make the rest of the file one value.
            if (state == csQuoted)
                unclosedQuote = true;
            if (state != csStart)
                emitValue();
            break;
        }
        const char16_t u = c.unicode();
        if (u == u'\n')
            ++FLine;
        switch (state) {
        case csStart:
            if (u == u'\n') {
                if (count == 0)
                    emitValue();
                rowEnded = true;
            } else if (u == u'\r') {
                if (count == 0)
                    emitValue();
            } else if (u == u'"') {
                state = csQuoted;
                FQuoteLine = FLine;
            } else if (c == delimiter) {
                emitValue();
                state = csAfterDelimiter;
            } else {
                FValue.AppendChar(c);
                state = csUnquoted;
            }
            break;
        case csQuoted:
            if (u == u'"')
                state = csQuoteInQuoted;
            else
                FValue.AppendChar(c);
            break;
        default:
            // After a delimiter, inside an unquoted value and after a
            // quote inside a quoted one, line breaks and the delimiter
            // end the value alike; quotes and other characters differ.
            if (u == u'\n') {
                emitValue();
                rowEnded = true;
            } else if (u == u'\r') {
                emitValue();
                state = csStart;
            } else if (u == u'"') {
                if (state == csAfterDelimiter) {
                    state = csQuoted;
                    FQuoteLine = FLine;
                } else if (state == csUnquoted) {
                    failed = true;   // the quote is dropped, reading goes on
                } else {
                    FValue.AppendChar(c);
                    state = csQuoted;
                }
            } else if (c == delimiter) {
                emitValue();
                state = csAfterDelimiter;
            } else if (state != csQuoteInQuoted) {
                FValue.AppendChar(c);
                state = csUnquoted;
            }
            break;
        }
        // Inside a value, the characters that decide nothing go in as one
        // run: in quotes all but the quote, unquoted all but the quote, the
        // delimiter and the line breaks; a zero is left to NextChar.
        if (!rowEnded && (state == csQuoted || state == csUnquoted) && FPendingZeros == 0 && !FHasPushBack) {
            const QStringView pending = FBuffer.Pending();
            const char16_t* chars = pending.utf16();
            const qsizetype size = pending.size();
            qsizetype run = 0;
            if (state == csQuoted) {
                run = QuotedRunPrefix(chars, size, FLine);
                while (run < size && chars[run] != u'"' && chars[run] != 0) {
                    if (chars[run] == u'\n')
                        ++FLine;
                    ++run;
                }
            } else {
                const char16_t d = delimiter.unicode();
                run = UnquotedRunPrefix(chars, size, d);
                while (run < size) {
                    const char16_t x = chars[run];
                    if (x == d || x == u'"' || x == u'\r' || x == u'\n' || x == 0)
                        break;
                    ++run;
                }
            }
            FValue.Append(chars, run);
            FBuffer.Skip(run);
        }
    }
    row.resize(count);
    if (row.size() > FRowCapacity)
        FRowCapacity = row.size();
    if (unclosedQuote) {
        FLastError = LoadResString(u"CSV parser error: the quoted value that begins on line %d is not closed."_s,
                                   {QString::number(FQuoteLine)});
        return {};
    }
    if (failed) {
        FLastError = LoadResString(u"CSV parser error: unexpected double-quote character."_s);
        return {};
    }
    return row;
}
