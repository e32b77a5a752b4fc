#include "Zel.Printing.CellText.Vcl.h"

#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTextFlags = Qt::TextWordWrap | Qt::TextWrapAnywhere;

// Qt keeps text metrics in 1/64 pixel and converts by dropping the fraction.
int32_t ToFixed(double Value)
{
    return int32_t(Value * 64);
}

int32_t Fixed(double ExactValue)
{
    return int32_t(std::lround(ExactValue * 64));
}

struct TShaped
{
    QList<quint32> Glyphs;
    QList<QPointF> Positions;
    double Overhang = 0;   // how far the last glyph reaches past its advance
};

// The glyphs Qt shapes Text into, when they come from one font.
bool Shape(const QString& Text, const QFont& Font, TShaped& Shaped)
{
    QTextLayout layout(Text, Font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1)
        return false;
    Shaped.Glyphs = runs[0].glyphIndexes();
    Shaped.Positions = runs[0].positions();
    Shaped.Overhang = line.naturalTextWidth() - line.horizontalAdvance();
    return true;
}

// Up to six characters below U+0400, ten bits each.
quint64 CharsKey(const char16_t* Text, int Length)
{
    quint64 key = 0;
    for (int i = 0; i < Length; ++i)
        key = key << 10 | Text[i];
    return key;
}

} // namespace

TZelCellTextLayout::TZelCellTextLayout(const QFont& Font, bool QtLayoutOnly)
    : FFont(Font), FMetrics(Font), FQtLayoutOnly(QtLayoutOnly), FChars(CharLimit), FPairs(CharLimit)
{
    FMinRightBearing = std::min(0, ToFixed(FMetrics.minRightBearing()));
    FLineHeight = FMetrics.height();
    FLeading = FMetrics.leading();
}

TZelCellTextLayout::~TZelCellTextLayout() = default;

const TZelCellTextLayout::TCharInfo& TZelCellTextLayout::LookUp(char16_t C) const
{
    TCharInfo& info = FChars[C];
    if (info.State != 0)
        return info;
    info.State = -1;
    const QChar ch(C);
    // controls, the no-break space and the soft hyphen break lines by rules of their own
    if (C < 0x20 || (C >= 0x7F && C <= 0xA0) || C == 0xAD || !FMetrics.inFont(ch))
        return info;
    info.Advance = Fixed(FMetrics.horizontalAdvance(QString(ch)));
    info.RightBearing = std::min(0, ToFixed(FMetrics.rightBearing(ch)));
    info.State = 1;
    return info;
}

int32_t TZelCellTextLayout::LookUpPair(char16_t A, char16_t B) const
{
    std::unique_ptr<TPairRow>& row = FPairs[A];
    if (!row) {
        row = std::make_unique<TPairRow>();
        row->fill(PairUnknown);
    }
    int32_t& pair = (*row)[B];
    if (pair != PairUnknown)
        return pair;
    // Shape the pair once: two glyphs, the first one's advance changed by the
    // font's kerning, the pair's width the sum. Anything else is marked joined:
    // a ligature is looked at further, other shaping needs Qt's layout.
    pair = PairJoined;
    const QString text = QString(QChar(A)) + QChar(B);
    TShaped shaped;
    if (!Shape(text, FFont, shaped) || shaped.Glyphs.size() != 2)
        return pair;
    const int32_t first = Fixed(shaped.Positions[1].x() - shaped.Positions[0].x());
    const int32_t kerning = first - LookUp(A).Advance;
    if (first + LookUp(B).Advance != Fixed(FMetrics.horizontalAdvance(text)))
        return pair;
    pair = kerning;
    return pair;
}

bool TZelCellTextLayout::Prepared(const QString& Text, QString& Laid) const
{
    if (FQtLayoutOnly || Text.size() > MaxTextLength)
        return false;
    Laid = Text;
    // drawText lays tabs and CRs out as spaces
    if (Text.contains(u'\t') || Text.contains(u'\r')) {
        Laid.replace(u'\t', u' ');
        Laid.replace(u'\r', u' ');
    }
    return true;
}

const TZelCellTextLayout::TLigature& TZelCellTextLayout::LookUpLigature(const char16_t* Text, int At, int End) const
{
    // Qt's shaping joins greedily from the left: the window of up to four
    // characters tells whether the first two or three make the glyph.
    static_assert(CharLimit <= 0x400, "characters are keyed in ten bits");
    const int window = std::min(4, End - At);
    const quint64 key = CharsKey(Text + At, window);
    const auto found = FLigatures.constFind(key);
    if (found != FLigatures.constEnd())
        return *found;
    TLigature& ligature = FLigatures[key];
    const QString text = QString::fromUtf16(Text + At, window);
    TShaped pair, triple, whole;
    if (!Shape(text.left(2), FFont, pair) || pair.Glyphs.size() != 1)
        return ligature;
    int length = 2;
    if (window >= 3) {
        if (!Shape(text.left(3), FFont, triple))
            return ligature;
        if (triple.Glyphs.size() == 1) {
            // three characters in one glyph; a fourth may not join it
            length = 3;
            if (window == 4 && (!Shape(text, FFont, whole) || whole.Glyphs.size() != 2))
                return ligature;
        } else if (triple.Glyphs.size() != 2 || triple.Glyphs[0] != pair.Glyphs[0]) {
            return ligature;
        }
    }
    if (text.left(length).contains(u' '))
        return ligature;
    // the glyph alone: its advance and, as Qt's breaker takes it, its overhang
    const TShaped& alone = length == 2 ? pair : triple;
    ligature.Advance = Fixed(FMetrics.horizontalAdvance(text.left(length)));
    ligature.RightBearing = -std::max(0, Fixed(alone.Overhang));
    ligature.Length = length;
    return ligature;
}

int32_t TZelCellTextLayout::LookUpClusterPair(const char16_t* First, int FirstLength, const char16_t* Second,
                                              int SecondLength) const
{
    const quint64 key = (CharsKey(First, FirstLength) << 30 | CharsKey(Second, SecondLength)) << 4
                        | quint64(FirstLength) << 2 | quint64(SecondLength);
    const auto found = FClusterPairs.constFind(key);
    if (found != FClusterPairs.constEnd())
        return *found;
    int32_t& pair = FClusterPairs[key];
    const QString first = QString::fromUtf16(First, FirstLength);
    const QString second = QString::fromUtf16(Second, SecondLength);
    pair = PairJoined;
    TShaped shaped;
    if (!Shape(first + second, FFont, shaped) || shaped.Glyphs.size() != 2)
        return pair;
    const int32_t firstAdvance = Fixed(shaped.Positions[1].x() - shaped.Positions[0].x());
    const int32_t firstAlone = Fixed(FMetrics.horizontalAdvance(first));
    const int32_t secondAlone = Fixed(FMetrics.horizontalAdvance(second));
    if (firstAdvance + secondAlone != Fixed(FMetrics.horizontalAdvance(first + second)))
        return pair;
    pair = firstAdvance - firstAlone;
    return pair;
}

bool TZelCellTextLayout::ReadAdvances(const char16_t* Text, int From, int End) const
{
    const size_t size = size_t(End - From);
    FAdvances.resize(size);
    const auto usable = [this](char16_t c) { return c < CharLimit && (FChars[c].State == 1 || LookUp(c).State == 1); };
    // most texts are a glyph per character: advance and kerning in one pass
    FClustered = false;
    char16_t c = Text[From];
    if (!usable(c))
        return false;
    for (int i = From; i < End; ++i) {
        int32_t advance = FChars[c].Advance;
        if (i + 1 < End) {
            const char16_t next = Text[i + 1];
            if (!usable(next))
                return false;
            const int32_t pair = Pair(c, next);
            if (pair == PairJoined) {
                FClustered = true;
                break;
            }
            advance += pair;
            c = next;
        }
        FAdvances[size_t(i - From)] = advance;
    }
    if (!FClustered)
        return true;
    FBearings.resize(size);
    FLengths.resize(size);
    // the glyphs: characters, and ligatures where the font joins a pair
    for (int i = From; i < End;) {
        const char16_t c = Text[i];
        if (!usable(c))
            return false;
        int length = 1;
        int32_t advance = FChars[c].Advance;
        int32_t bearing = FChars[c].RightBearing;
        if (i + 1 < End) {
            const char16_t next = Text[i + 1];
            if (!usable(next))
                return false;
            const int32_t pair = Pair(c, next);
            if (pair == PairJoined) {
                for (int k = i + 2; k < std::min(i + 4, End); ++k) {
                    if (!usable(Text[k]))
                        return false;
                }
                const TLigature& ligature = LookUpLigature(Text, i, End);
                if (ligature.Length == 0)
                    return false;
                length = ligature.Length;
                advance = ligature.Advance;
                bearing = ligature.RightBearing;
            }
        }
        const size_t at = size_t(i - From);
        FAdvances[at] = advance;
        FLengths[at] = uint8_t(length);
        for (int k = 0; k < length; ++k) {
            FBearings[at + size_t(k)] = bearing;
            if (k > 0) {
                FAdvances[at + size_t(k)] = 0;
                FLengths[at + size_t(k)] = 0;
            }
        }
        i += length;
    }
    // kerning, added to the first glyph of each neighbouring pair
    for (int i = From; i < End;) {
        const int length = FLengths[size_t(i - From)];
        const int next = i + length;
        if (next >= End)
            break;
        const int nextLength = FLengths[size_t(next - From)];
        int32_t kerning;
        if (length == 1 && nextLength == 1) {
            kerning = (*FPairs[Text[i]])[Text[next]];
        } else {
            kerning = LookUpClusterPair(Text + i, length, Text + next, nextLength);
            if (kerning == PairJoined)
                return false;
        }
        FAdvances[size_t(i - From)] += kerning;
        i = next;
    }
    return true;
}

// One paragraph laid out the way Qt's line breaker does it in wrap-anywhere
// mode: every character is a break opportunity, spaces before a break hang
// past the line's end, a glyph's negative right bearing counts when it could
// reach past the width, and a line holds at least one character.
bool TZelCellTextLayout::BreakParagraph(const char16_t* Text, int From, int End, int32_t Width,
                                        std::vector<TLine>& Lines) const
{
    if (From == End) {
        Lines.push_back(TLine{From, 0, 0, 0});
        return true;
    }
    if (!ReadAdvances(Text, From, End))
        return false;
    const bool lastParagraph = Text[End] == u'\0';
    constexpr int32_t notCalculated = 1;
    const auto negative = [](int32_t bearing) { return bearing == notCalculated ? 0 : -bearing; };
    const bool clustered = FClustered;
    const auto bearing = [&](int position) {
        return clustered ? FBearings[size_t(position - From)] : FChars[Text[position]].RightBearing;
    };

    int pos = From;
    while (pos < End) {
        const int lineFrom = pos;
        int32_t lineWidth = 0, pendingWidth = 0, spaceWidth = 0;
        int lineLength = 0, pendingLength = 0, spaceLength = 0;
        int32_t rightBearing = notCalculated;
        bool afterSpace = true;
        bool full = false;
        int lastGlyph = -1;   // the line's last character that is no space
        while (pos < End && !full) {
            rightBearing = notCalculated;
            if (Text[pos] == u' ') {
                afterSpace = true;
                while (pos < End && Text[pos] == u' ') {
                    spaceWidth += FAdvances[size_t(pos - From)];
                    ++spaceLength;
                    ++pos;
                }
                if (spaceWidth > Width) {
                    spaceWidth = Width;
                    full = true;
                }
                continue;
            }
            afterSpace = false;
            const int previous = pos - 1;
            lastGlyph = pos;
            const int length = clustered ? FLengths[size_t(pos - From)] : 1;
            pendingWidth += FAdvances[size_t(pos - From)];
            pendingLength += length;
            pos += length;
            if (lineWidth + pendingWidth + spaceWidth - FMinRightBearing > Width)
                rightBearing = bearing(pos - 1);
            if (lineLength > 0 && lineWidth + pendingWidth + spaceWidth + negative(rightBearing) > Width) {
                rightBearing = previous >= From ? bearing(previous) : notCalculated;
                full = true;
                continue;
            }
            lineWidth += pendingWidth + spaceWidth;
            lineLength += pendingLength + spaceLength;
            pendingWidth = pendingLength = spaceWidth = spaceLength = 0;
        }
        if (!full) {
            if (lastParagraph) {
                // the end of the text: trailing spaces join the line when they fit
                if (lineLength == 0 || lineWidth + pendingWidth + spaceWidth + negative(rightBearing) <= Width) {
                    lineWidth += pendingWidth + spaceWidth;
                    lineLength += pendingLength + spaceLength;
                    pendingWidth = pendingLength = spaceWidth = spaceLength = 0;
                }
                if (rightBearing == notCalculated && !afterSpace)
                    rightBearing = bearing(pos - 1);
            } else {
                // a line separator ends the line: trailing spaces hang, the last glyph's bearing counts
                rightBearing = lastGlyph >= 0 ? bearing(lastGlyph) : notCalculated;
            }
        }
        const int32_t advance = lineWidth;
        lineWidth += negative(rightBearing);
        if (lineLength == 0) {
            lineWidth += pendingWidth;
            lineLength = pendingLength;
        }
        Lines.push_back(TLine{lineFrom, lineLength, lineWidth / 64.0, advance / 64.0});
        pos = lineFrom + lineLength + spaceLength;
        // spaces running out of the line up to a line separator leave it a line of its own
        if (full && pos == End && !lastParagraph)
            Lines.push_back(TLine{End, 0, 0, 0});
    }
    return true;
}

bool TZelCellTextLayout::BreakLines(const QString& Text, double Width, std::vector<TLine>& Lines) const
{
    Lines.clear();
    QString laid;
    if (!Prepared(Text, laid))
        return false;
    const int32_t width = ToFixed(std::max(0.0, Width));
    const auto* text = reinterpret_cast<const char16_t*>(laid.utf16());
    const int size = int(laid.size());
    int from = 0;
    for (;;) {
        const int end = int(laid.indexOf(u'\n', from));
        if (!BreakParagraph(text, from, end < 0 ? size : end, width, Lines)) {
            Lines.clear();
            return false;
        }
        if (end < 0)
            return true;
        from = end + 1;
    }
}

double TZelCellTextLayout::LinesHeight(int Count) const
{
    // drawText puts each line on a whole pixel below the one before
    double height = -FLeading;
    for (int i = 0; i < Count; ++i) {
        height = std::ceil(height + FLeading);
        height += FLineHeight;
    }
    return std::max(0.0, height);
}

double TZelCellTextLayout::TextAdvance(const QString& Text) const
{
    const auto* text = reinterpret_cast<const char16_t*>(Text.utf16());
    const int size = int(Text.size());
    // line breaks and tabs keep Qt's own rules for one line
    if (FQtLayoutOnly || size == 0 || size > MaxTextLength || !ReadAdvances(text, 0, size))
        return FMetrics.horizontalAdvance(Text);
    int64_t width = 0;
    for (int i = 0; i < size; ++i)
        width += FAdvances[size_t(i)];
    return double(width) / 64;
}

double TZelCellTextLayout::TextHeight(const QString& Text, double Width) const
{
    if (BreakLines(Text, Width, FLines))
        return LinesHeight(int(FLines.size()));
    return FMetrics.boundingRect(QRectF(0, 0, Width, 1e6), kTextFlags, Text).height();
}

void TZelCellTextLayout::DrawText(QPainter& Painter, const QRectF& Rect, Qt::Alignment Alignment,
                                  const QString& Text) const
{
    std::vector<TLine> lines;
    QString laid;
    // a right-to-left painter mirrors the alignment and orders the text by its own rules
    if (Painter.layoutDirection() == Qt::RightToLeft || !BreakLines(Text, Rect.width(), lines)
        || !Prepared(Text, laid)) {
        Painter.drawText(Rect, int(Alignment) | kTextFlags, Text);
        return;
    }
    double widest = 0;
    for (const TLine& line : lines)
        widest = std::max(widest, line.Width);
    const bool clip = widest > Rect.width() || LinesHeight(int(lines.size())) > Rect.height();
    if (clip) {
        Painter.save();
        Painter.setClipRect(Rect, Qt::IntersectClip);
    }
    const double ascent = FMetrics.ascent();
    double height = -FLeading;
    for (const TLine& line : lines) {
        height = std::ceil(height + FLeading);
        if (line.Length > 0) {
            const double x = (Alignment & Qt::AlignRight) ? Rect.right() - line.Advance : Rect.left();
            Painter.drawText(QPointF(x, Rect.top() + height + ascent), laid.mid(line.Start, line.Length));
        }
        height += FLineHeight;
    }
    if (clip)
        Painter.restore();
}
