#include "Zel.SQLite3.NulCharacter.h"

#include "Zel.SQLite3.Types.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The library's count goes one character at a time. Counted here in runs of
// at most 65,535 characters into a 16-bit sum, which the compiler spreads
// over vector lanes of that width (the run's sum cannot wrap).
qsizetype CountLineFeeds(QStringView text)
{
    qsizetype lines = 0;
    const char16_t* s = text.utf16();
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype end = at + std::min<qsizetype>(text.size() - at, 0xFFFF);
        quint16 inRun = 0;
        for (; at < end; ++at)
            inRun += s[at] == u'\n' ? 1 : 0;
        lines += inRun;
    }
    return lines;
}

} // namespace

bool TNulCharacterScan::Feed(QStringView piece)
{
    if (FFound)
        return true;
    const qsizetype nul = piece.indexOf(QChar(0));
    const qsizetype end = nul < 0 ? piece.size() : nul;
    // Line breaks are counted only up to the NUL; a piece without a NUL and
    // without CR is counted by fast searches.
    if (nul < 0 && !piece.contains(u'\r')) {
        if (const qsizetype lines = CountLineFeeds(piece); lines > 0) {
            FLine += int(lines) - (FAfterCR && piece.front() == u'\n' ? 1 : 0);
            FLineStart = FFed + piece.lastIndexOf(u'\n') + 1;
        }
        if (!piece.isEmpty())
            FAfterCR = false;
        FFed += piece.size();
        return false;
    }
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = piece[i].unicode();
        if (c == u'\n') {
            if (!FAfterCR)
                ++FLine;
            FLineStart = FFed + i + 1;
            FAfterCR = false;
        } else if (c == u'\r') {
            ++FLine;
            FLineStart = FFed + i + 1;
            FAfterCR = true;
        } else {
            FAfterCR = false;
        }
    }
    if (nul >= 0) {
        FFound = true;
        FOffset = FFed + nul;
        FColumn = int(FOffset - FLineStart + 1);
    }
    FFed += piece.size();
    return FFound;
}

QString TNulCharacterScan::Message() const
{
    return LoadResString(u"The SQL text contains a NUL character at line %d, column %d."_s,
                         {QString::number(FLine), QString::number(FColumn)});
}

void CheckNoNulCharacter(QStringView sql)
{
    // lines and columns are counted only for a text that holds one
    if (!sql.contains(QChar(0)))
        return;
    TNulCharacterScan scan;
    if (scan.Feed(sql))
        throw ESQLiteException(scan.Message());
}
