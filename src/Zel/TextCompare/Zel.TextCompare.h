#pragma once
// Two texts compared line by line into the row model the side-by-side view
// paints: one row per shown line pair (equal, modified, deleted, inserted),
// the changed character ranges inside modified lines, the runs of changed
// rows as numbered differences, and counts. Lines are compared through
// integer keys, so the whitespace and letter-case options only change how a
// key is made. No user interface and no threads of its own: one thread at a
// time, Cancel from any.

#include "Zel.TextCompare.Sequence.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <vector>

class TEncoding;

enum TDiffLineKind { dlkEqual, dlkModify, dlkDelete, dlkInsert };

// Start is 1-based in the line as stored (before tabs are expanded), counted
// in UTF-16 code units.
struct TTextSpan
{
    int Start = 0;
    int Length = 0;
    static TTextSpan Make(int AStart, int ALength) { return TTextSpan{AStart, ALength}; }
    int Stop() const { return Start + Length; }
    friend bool operator==(const TTextSpan&, const TTextSpan&) = default;
};

struct TDiffRow
{
    TDiffLineKind Kind = dlkEqual;
    int LeftLine = -1;               // 0-based; -1 where the side has no line
    int RightLine = -1;
    std::vector<TTextSpan> LeftSpans;   // modified rows only
    std::vector<TTextSpan> RightSpans;
    bool HasLeft() const { return LeftLine >= 0; }
    bool HasRight() const { return RightLine >= 0; }
};
using PDiffRow = const TDiffRow*;

struct TDiffBlock
{
    int FirstRow = 0;
    int LastRow = 0;                 // inclusive
    TDiffLineKind Kind = dlkModify;
    int RowCount() const { return LastRow - FirstRow + 1; }
};

enum TWhitespaceMode { wmExact, wmIgnoreTrailing, wmIgnoreChanges, wmIgnoreAll };
enum TInlineMode { imNone, imWord, imCharacter, imWordThenCharacter };

struct TTextCompareOptions
{
    bool IgnoreCase = false;
    TWhitespaceMode Whitespace = wmExact;
    TInlineMode InlineMode = imWordThenCharacter;
    static TTextCompareOptions Defaults() { return TTextCompareOptions{}; }
    friend bool operator==(const TTextCompareOptions&, const TTextCompareOptions&) = default;
};

struct TTextDiffStats
{
    int EqualLines = 0;
    int ModifiedLines = 0;
    int InsertedLines = 0;
    int DeletedLines = 0;
    int DifferenceCount = 0;
    bool Identical() const { return ModifiedLines == 0 && InsertedLines == 0 && DeletedLines == 0; }
};

class TTextComparison
{
public:
    struct TInlineItem
    {
        int Start = 0;   // 1-based
        int Len = 0;
        int32_t Key = 0;
    };

    TTextComparison();
    virtual ~TTextComparison();
    TTextComparison(const TTextComparison&) = delete;
    TTextComparison& operator=(const TTextComparison&) = delete;

    // Copies; out of range raises ERangeError.
    TDiffRow Rows(int Index) const { return GetRow(Index); }
    TDiffBlock Blocks(int Index) const { return GetBlock(Index); }
    TDiffRow GetRow(int Index) const;
    TDiffBlock GetBlock(int Index) const;
    // Row Index without a copy; out of range raises ERangeError.
    PDiffRow RowPtr(int Index) const;
    int RowCount() const { return int(FRows.size()); }
    int BlockCount() const { return int(FBlocks.size()); }
    const TTextDiffStats& Stats() const { return FStats; }
    // Takes effect at the next Execute.
    const TTextCompareOptions& Options() const { return FOptions; }
    void SetOptions(const TTextCompareOptions& Value) { FOptions = Value; }
    const QStringList& LeftLines() const { return FLeft; }
    const QStringList& RightLines() const { return FRight; }
    QString LeftName() const { return FLeftName; }
    void SetLeftName(const QString& Value) { FLeftName = Value; }
    QString RightName() const { return FRightName; }
    void SetRightName(const QString& Value) { FRightName = Value; }
    bool Cancelled() const { return FDiff.Cancelled(); }
    // The line diff's progress, every 512 search steps.
    TDiffProgressEvent OnProgress;

    // A cap on one search of the line diff (0: none); a range that reaches it
    // comes out as deletions followed by insertions, still a valid script.
    int32_t MaxCost() const { return FDiff.MaxCost(); }
    void SetMaxCost(int32_t Value) { FDiff.SetMaxCost(Value); }
    // Lines whose key occurs on one side only can never be equal: with this
    // on they are left out of the search and put back in place as deletions
    // and insertions. The script stays a shortest one, and texts that differ
    // throughout cost little more than reading them. Off by default.
    bool SetAsideUnmatchedLines() const { return FSetAside; }
    void SetSetAsideUnmatchedLines(bool Value) { FSetAside = Value; }

    void SetLeft(const QStringList& Lines) { FLeft = Lines; }
    void SetRight(const QStringList& Lines) { FRight = Lines; }
    // Split at CR LF, CR or LF; a final break adds no empty line, an empty
    // text gives none. The side's name stays.
    void SetLeftText(const QString& Text);
    void SetRightText(const QString& Text);
    // UTF-8 when Encoding is nullptr (its byte-order mark skipped); the
    // side's name becomes FileName. A file that cannot be read raises.
    void LoadLeftFromFile(const QString& FileName, const TEncoding* Encoding = nullptr);
    void LoadRightFromFile(const QString& FileName, const TEncoding* Encoding = nullptr);
    // Exchanges lines and names; rows, blocks and stats stay until Execute.
    void Swap();
    void Clear();
    void Execute();
    void Cancel() { FDiff.Cancel(); }

    // "" when Row is out of range, the side has no line in it, or the line
    // lies beyond the side's current lines.
    QString LeftText(int Row) const;
    QString RightText(int Row) const;
    // 1-based; 0 when out of range or the side has no line.
    int LeftLineNumber(int Row) const;
    int RightLineNumber(int Row) const;
    // The first row showing that 0-based side line; -1 when none.
    int RowOfLeftLine(int Line) const;
    int RowOfRightLine(int Line) const;
    // The block holding Row, -1 when none.
    int BlockOfRow(int Row) const;
    int FirstDifference() const;
    int LastDifference() const;
    int NextDifference(int FromRow) const;
    int PreviousDifference(int FromRow) const;

    // A line's key text under the whitespace mode and letter case.
    static QString LineKey(const QString& Line, const TTextCompareOptions& Options);
    // Longer lines get no inline spans.
    static constexpr int MaxInlineLineLength = 8192;

private:
    int32_t KeyOf(const QString& Text);
    std::vector<TEditOp> LineScript(const std::vector<int32_t>& Left, const std::vector<int32_t>& Right);
    void BuildRows(const std::vector<TEditOp>& Script);
    void BuildBlocks();
    void InlineSpans(const QString& L, const QString& R, TDiffRow& Row);
    std::vector<TInlineItem> WordTokens(const QString& Line);
    std::vector<TInlineItem> CharTokens(const QString& Line, int Start, int Stop) const;
    void SpansFromScript(const QString& L, const QString& R, const std::vector<TInlineItem>& TL,
                         const std::vector<TInlineItem>& TR, const std::vector<TEditOp>& Script,
                         bool Refine, TDiffRow& Row);

    QStringList FLeft;
    QStringList FRight;
    QString FLeftName;
    QString FRightName;
    std::vector<TDiffRow> FRows;
    std::vector<TDiffBlock> FBlocks;
    TTextCompareOptions FOptions;
    TTextDiffStats FStats;
    QHash<QString, int32_t> FKeys;
    TSequenceDiff FDiff;
    TSequenceDiff FInlineDiff;
    bool FSetAside = false;
};
