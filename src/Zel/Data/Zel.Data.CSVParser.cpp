#include "Zel.Data.CSVParser.h"

#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

namespace {

enum TCSVState { csStart, csAfterDelimiter, csQuoted, csUnquoted, csQuoteInQuoted };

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
    TVariantArray row;
    row.reserve(FRowCapacity);
    TCSVState state = csStart;
    bool failed = false;
    FValue.Clear();
    const auto emitValue = [&] {
        if (FValue.Length() == 0 && (state == csStart || state == csAfterDelimiter))
            row.append(QVariant());
        else
            row.append(FValue.ToString());
        FValue.Clear();
    };
    const QChar delimiter = FDelimiter;
    QChar c;
    bool rowEnded = false;
    while (!rowEnded) {
        if (!NextChar(c)) {
            FEof = true;
            if (state != csStart)
                emitValue();
            break;
        }
        const char16_t u = c.unicode();
        switch (state) {
        case csStart:
            if (u == u'\n') {
                if (row.isEmpty())
                    emitValue();
                rowEnded = true;
            } else if (u == u'\r') {
                if (row.isEmpty())
                    emitValue();
            } else if (u == u'"') {
                state = csQuoted;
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
    }
    if (row.size() > FRowCapacity)
        FRowCapacity = row.size();
    if (failed) {
        FLastError = LoadResString(u"CSV parser error: unexpected double-quote character."_s);
        return {};
    }
    return row;
}
