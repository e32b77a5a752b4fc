#pragma once
// Wrapped cell text of the data-set printing: the lines that QPainter's
// drawText makes of a text with Qt::TextWordWrap | Qt::TextWrapAnywhere in a
// given width, and the height they take, found from cached character advances
// instead of Qt's text layout. Measuring and drawing both use these lines, so
// a row is always as tall as what is drawn in it.
//
// Only text whose layout the cached advances describe exactly takes this way:
// Latin and common characters of the font itself (no fallback font), spaces,
// tabs, CR and LF, and the font's ligatures of two or three characters.
// Anything else (other scripts, right-to-left text, combining marks, emoji,
// longer ligatures, very long texts) is measured and drawn by Qt's layout.
//
// One object per font, used on the main thread; the caches grow with the
// characters, pairs and ligature windows met, never with the texts.

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QtGlobal>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
class QRectF;

class TZelCellTextLayout
{
public:
    // QtLayoutOnly sends every text through Qt's layout (what the cached way is compared with).
    explicit TZelCellTextLayout(const QFont& Font, bool QtLayoutOnly = false);
    ~TZelCellTextLayout();

    struct TLine
    {
        int Start = 0;      // into the text
        int Length = 0;     // without the spaces hanging past the width
        double Width = 0;     // natural width, as Qt's naturalTextWidth
        double Advance = 0;   // the advances alone, without a last glyph's overhang
    };

    // The lines of Text wrapped in Width, or false when the text needs Qt's layout.
    bool BreakLines(const QString& Text, double Width, std::vector<TLine>& Lines) const;
    // The width of Text on one line, as QFontMetricsF::horizontalAdvance, either way.
    double TextAdvance(const QString& Text) const;
    // The height of Text wrapped in Width (at least one line), either way.
    double TextHeight(const QString& Text, double Width) const;
    // Draws Text wrapped in Rect, aligned left or right at the top, either way.
    void DrawText(QPainter& Painter, const QRectF& Rect, Qt::Alignment Alignment, const QString& Text) const;

    // The height of the given number of lines, as drawText stacks them.
    double LinesHeight(int Count) const;
    const QFont& Font() const { return FFont; }

private:
    static constexpr char16_t CharLimit = 0x0250;   // Basic Latin to Latin Extended-B
    static constexpr int MaxTextLength = 4000;      // Qt shapes longer texts in pieces

    // Per character: advance and negative right bearing in 1/64 pixel, or unknown / not usable.
    struct TCharInfo
    {
        int32_t Advance = 0;
        int32_t RightBearing = 0;   // <= 0
        int8_t State = 0;           // 0 not looked up, 1 usable, -1 needs Qt's layout
    };
    static constexpr int32_t PairUnknown = INT32_MIN;
    static constexpr int32_t PairJoined = INT32_MIN + 1;   // the font joins the two into one glyph
    using TPairRow = std::array<int32_t, CharLimit>;

    // A glyph the font makes of two or three characters (a ligature).
    struct TLigature
    {
        int Length = 0;             // 0: the font does something the cached advances cannot follow
        int32_t Advance = 0;
        int32_t RightBearing = 0;
    };

    // Looked up on first use; below CharLimit only.
    const TCharInfo& LookUp(char16_t C) const;
    // The advance change the font makes between A and B (kerning), or PairJoined.
    int32_t LookUpPair(char16_t A, char16_t B) const;
    // The same, read from the cache first: the inner loop's form.
    int32_t Pair(char16_t A, char16_t B) const
    {
        const TPairRow* row = FPairs[A].get();
        const int32_t pair = row ? (*row)[B] : PairUnknown;
        return pair == PairUnknown ? LookUpPair(A, B) : pair;
    }
    // The ligature starting at Text[At], known to join its first two characters.
    const TLigature& LookUpLigature(const char16_t* Text, int At, int End) const;
    // The kerning between two neighbouring glyphs of which one is a ligature, or PairJoined.
    int32_t LookUpClusterPair(const char16_t* First, int FirstLength, const char16_t* Second, int SecondLength) const;
    // The glyphs of Text[From, End): per character the advance of the glyph
    // starting there (0 inside a ligature), the glyph's length and right
    // bearing; false when the text needs Qt's layout.
    bool ReadAdvances(const char16_t* Text, int From, int End) const;
    bool BreakParagraph(const char16_t* Text, int From, int End, int32_t Width, std::vector<TLine>& Lines) const;
    bool Prepared(const QString& Text, QString& Laid) const;

    QFont FFont;
    QFontMetricsF FMetrics;
    bool FQtLayoutOnly = false;
    int32_t FMinRightBearing = 0;
    double FLineHeight = 0;
    double FLeading = 0;
    mutable std::vector<TCharInfo> FChars;
    mutable std::vector<std::unique_ptr<TPairRow>> FPairs;
    mutable QHash<quint64, TLigature> FLigatures;   // keyed by the up to four characters shaped
    mutable QHash<quint64, int32_t> FClusterPairs;  // keyed by both glyphs' characters and lengths
    mutable std::vector<int32_t> FAdvances;   // scratch: per character of one paragraph
    mutable bool FClustered = false;          // the paragraph holds ligatures: lengths and bearings below
    mutable std::vector<int32_t> FBearings;
    mutable std::vector<uint8_t> FLengths;
    mutable std::vector<TLine> FLines;        // scratch: the lines measured
};
