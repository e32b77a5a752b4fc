/*
 * Reads one row per call with a three-state scan, gathering a value in FValue and adding it to the
 * row at a tab or line end. FRowCapacity keeps the widest row so far as the next reservation.
 */
#include "Zel.Data.TSVParser.h"

namespace {

enum TTSVState { tsStart, tsAfterTab, tsInValue };

} // namespace

TTSVParser::TTSVParser(QIODevice* Stream, const TEncoding* Encoding) : TTextParser(Stream, Encoding)
{
    FDelimiter = u'\t';
}

TVariantArray TTSVParser::ReadValues()
{
    FLastError.clear();
    TVariantArray row;
    row.reserve(FRowCapacity);
    TTSVState state = tsStart;
    FValue.Clear();
    const auto emitValue = [&] {
        row.append(FValue.ToString());
        FValue.Clear();
    };
    QChar c;
    for (;;) {
        if (!FBuffer.GetChar(c)) {
            FEof = true;
            // In tsStart nothing is pending, so a final line end adds no value. After a trailing
            // tab the last, empty value is still due.
            if (state != tsStart)
                emitValue();
            break;
        }
        const char16_t u = c.unicode();
        if (u == u'\t') {
            emitValue();
            state = tsAfterTab;
        } else if (u == u'\n') {
            if (state != tsStart) {
                emitValue();
                break;
            }
            if (!row.isEmpty())
                break;
        } else if (u == u'\r') {
            emitValue();
            state = tsStart;
        } else {
            FValue.AppendChar(c);
            state = tsInValue;
        }
    }
    if (row.size() > FRowCapacity)
        FRowCapacity = row.size();
    return row;
}
