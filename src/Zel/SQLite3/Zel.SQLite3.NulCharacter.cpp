#include "Zel.SQLite3.NulCharacter.h"

#include "Zel.SQLite3.Types.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QStringList>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// A piece's facts from one pass: whether it holds a NUL or a CR (then it is
// walked character by character), else its line feeds and where the last
// one stands. Sixteen characters at a time where the processor can.
struct TPieceFacts
{
    bool NulOrCR = false;
    qsizetype LineFeeds = 0;
    qsizetype LastLineFeed = -1;
};

// The bits set in a mask of sixteen (no processor instruction assumed).
unsigned CountBits16(unsigned v)
{
    v = v - ((v >> 1) & 0x5555u);
    v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
    v = (v + (v >> 4)) & 0x0F0Fu;
    return (v + (v >> 8)) & 0x1Fu;
}

TPieceFacts LookAtPiece(QStringView piece)
{
    TPieceFacts facts;
    const char16_t* s = piece.utf16();
    const qsizetype n = piece.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i cr = _mm_set1_epi16(short(u'\r'));
    const __m128i lf = _mm_set1_epi16(short(u'\n'));
    // Sixteen characters a step: the line feeds of both halves packed into
    // one mask of a bit a character.
    for (; i + 16 <= n; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
        const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(low, zero), _mm_cmpeq_epi16(low, cr)),
                                           _mm_or_si128(_mm_cmpeq_epi16(high, zero), _mm_cmpeq_epi16(high, cr)));
        if (_mm_movemask_epi8(stops)) {
            facts.NulOrCR = true;
            return facts;
        }
        const __m128i feeds16 = _mm_packs_epi16(_mm_cmpeq_epi16(low, lf), _mm_cmpeq_epi16(high, lf));
        if (const unsigned feeds = unsigned(_mm_movemask_epi8(feeds16))) {
            facts.LineFeeds += CountBits16(feeds);
            facts.LastLineFeed = i + (31 - __builtin_clz(feeds));
        }
    }
    for (; i + 8 <= n; i += 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(chars, zero), _mm_cmpeq_epi16(chars, cr)))) {
            facts.NulOrCR = true;
            return facts;
        }
        // Two mask bits a character.
        if (const unsigned feeds = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(chars, lf)))) {
            facts.LineFeeds += CountBits16(feeds) / 2;
            facts.LastLineFeed = i + (31 - __builtin_clz(feeds)) / 2;
        }
    }
#endif
    for (; i < n; ++i) {
        const char16_t c = s[i];
        if (c == 0 || c == u'\r') {
            facts.NulOrCR = true;
            return facts;
        }
        if (c == u'\n') {
            ++facts.LineFeeds;
            facts.LastLineFeed = i;
        }
    }
    return facts;
}

} // namespace

bool TNulCharacterScan::Feed(QStringView piece)
{
    if (FFound)
        return true;
    // Line breaks are counted only up to the NUL; a piece without a NUL and
    // without CR (a script's every piece, as a rule) is counted in one pass.
    if (const TPieceFacts facts = LookAtPiece(piece); !facts.NulOrCR) {
        if (facts.LineFeeds > 0) {
            FLine += int(facts.LineFeeds) - (FAfterCR && piece.front() == u'\n' ? 1 : 0);
            FLineStart = FFed + facts.LastLineFeed + 1;
        }
        if (!piece.isEmpty())
            FAfterCR = false;
        FFed += piece.size();
        return false;
    }
    const qsizetype nul = piece.indexOf(QChar(0));
    const qsizetype end = nul < 0 ? piece.size() : nul;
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
