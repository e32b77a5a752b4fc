/*
 * Compares two texts line by line and turns the result into display rows, blocks of adjacent
 * changes and highlighted spans inside changed lines. Execute drives it all: each line becomes an
 * integer key under the current options, a diff over the keys gives an edit script, BuildRows
 * pairs the script into rows, and BuildBlocks groups those. Setting, loading or swapping texts
 * changes only the input, so rows and blocks describe the previous run until Execute is called
 * again. Row and line indexes are 0-based, while span and token columns are 1-based.
 */
#include "Zel.TextCompare.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.TextEncoding.h"

using namespace Qt::StringLiterals;

namespace {

// Only space and tab count as blank; other Unicode spaces are compared as ordinary text whatever
// the whitespace option.
bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Spans must arrive in ascending order, because only the last one is checked for a merge. A span
// that overlaps or touches it extends it: after start 3 length 2, adding start 5 length 1 leaves a
// single span of start 3 length 3.
void AddSpan(std::vector<TTextSpan>& spans, int start, int length)
{
    if (length <= 0)
        return;
    const int stop = start + length;
    if (!spans.empty() && start <= spans.back().Stop()) {
        TTextSpan& last = spans.back();
        last.Length = std::max(last.Stop(), stop) - last.Start;
        return;
    }
    spans.push_back(TTextSpan::Make(start, length));
}

[[noreturn]] void RaiseRange()
{
    throw ERangeError();
}

} // namespace

TTextComparison::TTextComparison()
{
    // The handler is looked up at each call, so OnProgress may be set or replaced after
    // construction. The lambda holds this, so the object has to stay at its address.
    FDiff.OnProgress = [this](bool& cancel) {
        if (OnProgress)
            OnProgress(cancel);
    };
}

TTextComparison::~TTextComparison() = default;

// Returns a copy, spans included, that stays valid after the next Execute; RowPtr avoids the copy.
// Both throw ERangeError on a bad index, unlike the text and line number queries, which return an
// empty value.
TDiffRow TTextComparison::GetRow(int Index) const
{
    return *RowPtr(Index);
}

TDiffBlock TTextComparison::GetBlock(int Index) const
{
    if (Index < 0 || Index >= BlockCount())
        RaiseRange();
    return FBlocks[size_t(Index)];
}

// Points into FRows, so the pointer dies with the next Execute or Clear.
PDiffRow TTextComparison::RowPtr(int Index) const
{
    if (Index < 0 || Index >= RowCount())
        RaiseRange();
    return &FRows[size_t(Index)];
}

// Leaves FLeftName as it is; only loading, Swap and Clear change the names.
void TTextComparison::SetLeftText(const QString& Text)
{
    FLeft = SplitTextLines(Text);
}

void TTextComparison::SetRightText(const QString& Text)
{
    FRight = SplitTextLines(Text);
}

namespace {

// UTF-8 unless told otherwise (its mark skipped): never a guess, so two
// files compare by the same decoding.
QStringList FileLines(const QString& FileName, const TEncoding* Encoding)
{
    if (Encoding)
        return SplitTextLines(ReadTextFile(FileName, Encoding));
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    return SplitTextLines(ReadTextFile(FileName, utf8.get()));
}

} // namespace

void TTextComparison::LoadLeftFromFile(const QString& FileName, const TEncoding* Encoding)
{
    // The name is set after the read, so a read that throws leaves both the old lines and the old
    // name in place.
    FLeft = FileLines(FileName, Encoding);
    FLeftName = FileName;
}

void TTextComparison::LoadRightFromFile(const QString& FileName, const TEncoding* Encoding)
{
    FRight = FileLines(FileName, Encoding);
    FRightName = FileName;
}

void TTextComparison::Swap()
{
    FLeft.swap(FRight);
    FLeftName.swap(FRightName);
}

// Drops the texts, the names and the results together, so no row is left pointing at a line that
// is gone. The options stay.
void TTextComparison::Clear()
{
    FLeft.clear();
    FRight.clear();
    FLeftName.clear();
    FRightName.clear();
    FRows.clear();
    FBlocks.clear();
    FStats = TTextDiffStats{};
}

// Builds the form of a line that is compared, never the one shown: lines with the same key match,
// so an equal row can still hold two different texts when whitespace or case is ignored.
QString TTextComparison::LineKey(const QString& Line, const TTextCompareOptions& Options)
{
    QString key;
    switch (Options.Whitespace) {
    case wmExact:
        key = Line;
        break;
    case wmIgnoreTrailing: {
        qsizetype end = Line.size();
        while (end > 0 && IsBlank(Line[end - 1]))
            --end;
        key = Line.left(end);
        break;
    }
    // Trims both ends and shrinks each inner run of blanks to one space, so a line of two spaces,
    // a, a tab, a space and b gives "a b".
    case wmIgnoreChanges: {
        qsizetype begin = 0, end = Line.size();
        while (begin < end && IsBlank(Line[begin]))
            ++begin;
        while (end > begin && IsBlank(Line[end - 1]))
            --end;
        key.reserve(end - begin);
        bool inBlank = false;
        for (qsizetype i = begin; i < end; ++i) {
            const QChar c = Line[i];
            if (IsBlank(c)) {
                inBlank = true;
                continue;
            }
            // A run is written out only when a character follows it. The ends are already trimmed,
            // so no run is left pending after the loop.
            if (inBlank)
                key += u' ';
            inBlank = false;
            key += c;
        }
        break;
    }
    // Without any blanks, "a b" and "ab" get the same key.
    case wmIgnoreAll:
        key.reserve(Line.size());
        for (const QChar c : Line)
            if (!IsBlank(c))
                key += c;
        break;
    }
    if (Options.IgnoreCase)
        key = key.toLower();
    return key;
}

// Numbers each distinct string in order of first use, starting at 1 without gaps. LineScript
// relies on this to index its flag arrays by key, and the value -1 stays free for blank runs in
// WordTokens.
int32_t TTextComparison::KeyOf(const QString& Text)
{
    auto it = FKeys.constFind(Text);
    if (it != FKeys.constEnd())
        return it.value();
    const int32_t key = int32_t(FKeys.size()) + 1;
    FKeys.insert(Text, key);
    return key;
}

void TTextComparison::Execute()
{
    // Keys depend on the options, so each run starts with an empty table. Both sides then share
    // it, which is what makes equal lines get equal numbers.
    FKeys.clear();
    std::vector<int32_t> left, right;
    left.reserve(size_t(FLeft.size()));
    right.reserve(size_t(FRight.size()));
    for (const QString& line : std::as_const(FLeft))
        left.push_back(KeyOf(LineKey(line, FOptions)));
    for (const QString& line : std::as_const(FRight))
        right.push_back(KeyOf(LineKey(line, FOptions)));
    const std::vector<TEditOp> script = LineScript(left, right);
    BuildRows(script);
    // Has to follow BuildRows: it reads the finished rows and sets DifferenceCount in the
    // statistics that BuildRows resets.
    BuildBlocks();
}

std::vector<TEditOp> TTextComparison::LineScript(const std::vector<int32_t>& Left,
                                                 const std::vector<int32_t>& Right)
{
    if (!FSetAside)
        return FDiff.Execute(Left, Right);

    // Keys run 1 .. count, so two flag arrays tell which occur on each side.
    const size_t keyCount = size_t(FKeys.size()) + 1;
    std::vector<char> inLeft(keyCount, 0), inRight(keyCount, 0);
    for (const int32_t k : Left)
        inLeft[size_t(k)] = 1;
    for (const int32_t k : Right)
        inRight[size_t(k)] = 1;
    // The map arrays take a position in the kept list back to the line index in the full text.
    std::vector<int32_t> keptLeft, keptRight, mapLeft, mapRight;
    for (size_t i = 0; i < Left.size(); ++i)
        if (inRight[size_t(Left[i])]) {
            keptLeft.push_back(Left[i]);
            mapLeft.push_back(int32_t(i));
        }
    for (size_t j = 0; j < Right.size(); ++j)
        if (inLeft[size_t(Right[j])]) {
            keptRight.push_back(Right[j]);
            mapRight.push_back(int32_t(j));
        }
    const std::vector<TEditOp> inner = FDiff.Execute(keptLeft, keptRight);

    // Put the set-aside lines back where they stand: before any op that
    // reaches past them on their side.
    std::vector<TEditOp> script;
    script.reserve(Left.size() + Right.size());
    int32_t nextLeft = 0, nextRight = 0;
    // Emits only the set-aside lines. Kept lines passed on the way are skipped, as the inner
    // script carries its own op for them.
    auto flushLeft = [&](int32_t upTo) {
        for (; nextLeft < upTo; ++nextLeft)
            if (!inRight[size_t(Left[size_t(nextLeft)])])
                script.push_back(TEditOp{ekDelete, nextLeft, -1});
    };
    auto flushRight = [&](int32_t upTo) {
        for (; nextRight < upTo; ++nextRight)
            if (!inLeft[size_t(Right[size_t(nextRight)])])
                script.push_back(TEditOp{ekInsert, -1, nextRight});
    };
    // An equal op flushes both sides first, so set-aside lines land before the matching pair and
    // line indexes keep rising on each side. A delete or insert flushes its own side only;
    // BuildRows collects the two sides separately, so their order within a change does not matter.
    for (const TEditOp& op : inner) {
        const int32_t li = op.Index1 >= 0 ? mapLeft[size_t(op.Index1)] : -1;
        const int32_t ri = op.Index2 >= 0 ? mapRight[size_t(op.Index2)] : -1;
        if (li >= 0)
            flushLeft(li);
        if (ri >= 0)
            flushRight(ri);
        script.push_back(TEditOp{op.Kind, li, ri});
        if (li >= 0)
            nextLeft = li + 1;
        if (ri >= 0)
            nextRight = ri + 1;
    }
    // What follows the last op is added only to a complete run. After a cancel the script may
    // therefore end before the texts do.
    if (!FDiff.Cancelled()) {
        flushLeft(int32_t(Left.size()));
        flushRight(int32_t(Right.size()));
    }
    return script;
}

// Turns each equal op into a row and each run of changes between equal ops into modify rows,
// pairing deletes and inserts in order. What is left over on the longer side becomes plain delete
// or insert rows: three deletes and one insert give one modify row and two delete rows.
void TTextComparison::BuildRows(const std::vector<TEditOp>& Script)
{
    FStats = TTextDiffStats{};
    FRows.clear();
    FRows.reserve(Script.size());
    std::vector<int> deleted, inserted;
    size_t i = 0;
    while (i < Script.size()) {
        const TEditOp& op = Script[i];
        if (op.Kind == ekEqual) {
            TDiffRow row;
            row.Kind = dlkEqual;
            row.LeftLine = op.Index1;
            row.RightLine = op.Index2;
            FRows.push_back(std::move(row));
            ++FStats.EqualLines;
            ++i;
            continue;
        }
        deleted.clear();
        inserted.clear();
        for (; i < Script.size() && Script[i].Kind != ekEqual; ++i) {
            if (Script[i].Kind == ekDelete)
                deleted.push_back(Script[i].Index1);
            else
                inserted.push_back(Script[i].Index2);
        }
        const size_t paired = std::min(deleted.size(), inserted.size());
        for (size_t p = 0; p < paired; ++p) {
            TDiffRow row;
            row.Kind = dlkModify;
            row.LeftLine = deleted[p];
            row.RightLine = inserted[p];
            // Takes the original lines, not their keys, so the span columns fit the text that is
            // shown.
            InlineSpans(FLeft[deleted[p]], FRight[inserted[p]], row);
            FRows.push_back(std::move(row));
            ++FStats.ModifiedLines;
        }
        for (size_t p = paired; p < deleted.size(); ++p) {
            TDiffRow row;
            row.Kind = dlkDelete;
            row.LeftLine = deleted[p];
            FRows.push_back(std::move(row));
            ++FStats.DeletedLines;
        }
        for (size_t p = paired; p < inserted.size(); ++p) {
            TDiffRow row;
            row.Kind = dlkInsert;
            row.RightLine = inserted[p];
            FRows.push_back(std::move(row));
            ++FStats.InsertedLines;
        }
    }
}

// A block is a longest run of rows that are not equal. It keeps the kind its rows share and
// becomes dlkModify once they differ, so a modify row followed by two delete rows makes one modify
// block.
void TTextComparison::BuildBlocks()
{
    FBlocks.clear();
    const int count = RowCount();
    int r = 0;
    while (r < count) {
        if (FRows[size_t(r)].Kind == dlkEqual) {
            ++r;
            continue;
        }
        TDiffBlock block;
        block.FirstRow = r;
        block.Kind = FRows[size_t(r)].Kind;
        while (r < count && FRows[size_t(r)].Kind != dlkEqual) {
            if (FRows[size_t(r)].Kind != block.Kind)
                block.Kind = dlkModify;
            ++r;
        }
        block.LastRow = r - 1;
        FBlocks.push_back(block);
    }
    FStats.DifferenceCount = BlockCount();
}

// Splits a line into blank runs, words and single other characters, each with its column and
// length. With exact whitespace "ab  = 1" gives columns 1, 3, 5, 6 and 7 with lengths 2, 2, 1, 1
// and 1.
std::vector<TTextComparison::TInlineItem> TTextComparison::WordTokens(const QString& Line)
{
    std::vector<TInlineItem> tokens;
    const qsizetype n = Line.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        const QChar c = Line[i];
        if (IsBlank(c)) {
            while (i < n && IsBlank(Line[i]))
                ++i;
            // The run yields no token but i has moved past it, so later tokens keep their true
            // columns.
            if (FOptions.Whitespace == wmIgnoreAll)
                continue;
            // One fixed key makes blank runs of any length match each other; it cannot clash with
            // KeyOf, whose keys start at 1.
            const int32_t key = FOptions.Whitespace == wmIgnoreChanges
                                    ? -1
                                    : KeyOf(Line.mid(start, i - start));
            tokens.push_back(TInlineItem{int(start) + 1, int(i - start), key});
        } else if (IsWordChar(c)) {
            while (i < n && IsWordChar(Line[i]))
                ++i;
            QString word = Line.mid(start, i - start);
            if (FOptions.IgnoreCase)
                word = word.toLower();
            tokens.push_back(TInlineItem{int(start) + 1, int(i - start), KeyOf(word)});
        } else {
            ++i;
            tokens.push_back(TInlineItem{int(start) + 1, 1, KeyOf(QString(c))});
        }
    }
    return tokens;
}

// Start and Stop are 1-based columns with Stop exclusive, so 1 and size + 1 cover the whole line.
// Character codes serve as keys directly, without the key table; they are never negative, which
// leaves -1 for blanks.
std::vector<TTextComparison::TInlineItem> TTextComparison::CharTokens(const QString& Line, int Start,
                                                                     int Stop) const
{
    std::vector<TInlineItem> tokens;
    tokens.reserve(size_t(std::max(0, Stop - Start)));
    for (int p = Start; p < Stop; ++p) {
        const QChar c = Line[p - 1];
        int32_t key;
        if (IsBlank(c)) {
            if (FOptions.Whitespace == wmIgnoreAll)
                continue;
            key = FOptions.Whitespace == wmIgnoreChanges ? -1 : int32_t(c.unicode());
        } else {
            key = int32_t((FOptions.IgnoreCase ? c.toLower() : c).unicode());
        }
        tokens.push_back(TInlineItem{p, 1, key});
    }
    return tokens;
}

void TTextComparison::InlineSpans(const QString& L, const QString& R, TDiffRow& Row)
{
    // A modify row over the length limit on either side stays a modify row, just without spans,
    // which bounds the cost of the inline diff.
    if (FOptions.InlineMode == imNone || L.size() > MaxInlineLineLength || R.size() > MaxInlineLineLength)
        return;
    const bool chars = FOptions.InlineMode == imCharacter;
    const std::vector<TInlineItem> tl = chars ? CharTokens(L, 1, int(L.size()) + 1) : WordTokens(L);
    const std::vector<TInlineItem> tr = chars ? CharTokens(R, 1, int(R.size()) + 1) : WordTokens(R);
    std::vector<int32_t> kl, kr;
    kl.reserve(tl.size());
    kr.reserve(tr.size());
    for (const TInlineItem& t : tl)
        kl.push_back(t.Key);
    for (const TInlineItem& t : tr)
        kr.push_back(t.Key);
    const std::vector<TEditOp> script = FInlineDiff.Execute(kl, kr);
    SpansFromScript(L, R, tl, tr, script, FOptions.InlineMode == imWordThenCharacter, Row);
}

// Turns each run of changes into at most one span per side, from the start of its first token to
// the end of its last. TL and TR must be the lists whose keys produced Script, as its indexes
// point into them.
void TTextComparison::SpansFromScript(const QString& L, const QString& R,
                                      const std::vector<TInlineItem>& TL,
                                      const std::vector<TInlineItem>& TR,
                                      const std::vector<TEditOp>& Script, bool Refine, TDiffRow& Row)
{
    size_t i = 0;
    while (i < Script.size()) {
        if (Script[i].Kind == ekEqual) {
            ++i;
            continue;
        }
        int firstDel = -1, lastDel = -1, firstIns = -1, lastIns = -1;
        for (; i < Script.size() && Script[i].Kind != ekEqual; ++i) {
            if (Script[i].Kind == ekDelete) {
                if (firstDel < 0)
                    firstDel = Script[i].Index1;
                lastDel = Script[i].Index1;
            } else {
                if (firstIns < 0)
                    firstIns = Script[i].Index2;
                lastIns = Script[i].Index2;
            }
        }
        const int lStart = firstDel >= 0 ? TL[size_t(firstDel)].Start : 0;
        const int lStop = firstDel >= 0 ? TL[size_t(lastDel)].Start + TL[size_t(lastDel)].Len : 0;
        const int rStart = firstIns >= 0 ? TR[size_t(firstIns)].Start : 0;
        const int rStop = firstIns >= 0 ? TR[size_t(lastIns)].Start + TR[size_t(lastIns)].Len : 0;
        // A run that changes both sides is compared again by character. For "foo bar" against "foo
        // baz" the word pass finds columns 5 to 7 on each side; the character pass narrows that to
        // column 7, length 1. Refine is passed as false, so this goes one level deep.
        if (Refine && firstDel >= 0 && firstIns >= 0) {
            const std::vector<TInlineItem> cl = CharTokens(L, lStart, lStop);
            const std::vector<TInlineItem> cr = CharTokens(R, rStart, rStop);
            std::vector<int32_t> kl, kr;
            for (const TInlineItem& t : cl)
                kl.push_back(t.Key);
            for (const TInlineItem& t : cr)
                kr.push_back(t.Key);
            const std::vector<TEditOp> sub = FInlineDiff.Execute(kl, kr);
            SpansFromScript(L, R, cl, cr, sub, false, Row);
            continue;
        }
        if (firstDel >= 0)
            AddSpan(Row.LeftSpans, lStart, lStop - lStart);
        if (firstIns >= 0)
            AddSpan(Row.RightSpans, rStart, rStop - rStart);
    }
}

QString TTextComparison::LeftText(int Row) const
{
    if (Row < 0 || Row >= RowCount())
        return QString();
    const int line = FRows[size_t(Row)].LeftLine;
    // The line index is checked too, because the text may have been replaced by a shorter one
    // since the rows were built.
    return line >= 0 && line < FLeft.size() ? FLeft[line] : QString();
}

QString TTextComparison::RightText(int Row) const
{
    if (Row < 0 || Row >= RowCount())
        return QString();
    const int line = FRows[size_t(Row)].RightLine;
    return line >= 0 && line < FRight.size() ? FRight[line] : QString();
}

// Gives the 1-based number for display: a LeftLine of -1 becomes 0, the same answer as for a row
// out of range.
int TTextComparison::LeftLineNumber(int Row) const
{
    if (Row < 0 || Row >= RowCount())
        return 0;
    return FRows[size_t(Row)].LeftLine + 1;
}

int TTextComparison::RightLineNumber(int Row) const
{
    if (Row < 0 || Row >= RowCount())
        return 0;
    return FRows[size_t(Row)].RightLine + 1;
}

// Line is the 0-based index stored in the rows, not the number LeftLineNumber returns. Scans from
// the top, so the cost grows with the row count.
int TTextComparison::RowOfLeftLine(int Line) const
{
    for (int r = 0; r < RowCount(); ++r)
        if (FRows[size_t(r)].LeftLine == Line)
            return r;
    return -1;
}

int TTextComparison::RowOfRightLine(int Line) const
{
    for (int r = 0; r < RowCount(); ++r)
        if (FRows[size_t(r)].RightLine == Line)
            return r;
    return -1;
}

// Binary search, which works because BuildBlocks adds blocks in ascending order without overlap.
// With blocks 2..4 and 8..9, row 6 rules out the first, then the second, and ends at -1.
int TTextComparison::BlockOfRow(int Row) const
{
    int lo = 0, hi = BlockCount() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const TDiffBlock& b = FBlocks[size_t(mid)];
        if (Row < b.FirstRow)
            hi = mid - 1;
        else if (Row > b.LastRow)
            lo = mid + 1;
        else
            return mid;
    }
    return -1;
}

int TTextComparison::FirstDifference() const
{
    return FBlocks.empty() ? -1 : FBlocks.front().FirstRow;
}

// Returns the row where the last block starts, not the last changed row.
int TTextComparison::LastDifference() const
{
    return FBlocks.empty() ? -1 : FBlocks.back().FirstRow;
}

// Looks at block starts only, so from inside a block it moves on to the next: with blocks 2..4 and
// 8..9, row 3 leads to 8. A FromRow of -1 finds the first block.
int TTextComparison::NextDifference(int FromRow) const
{
    for (const TDiffBlock& b : FBlocks)
        if (b.FirstRow > FromRow)
            return b.FirstRow;
    return -1;
}

// Only a block that ends before FromRow counts, so the block holding FromRow is passed over: with
// blocks 2..4 and 8..9, row 9 leads to 2, the start of the earlier block.
int TTextComparison::PreviousDifference(int FromRow) const
{
    for (auto it = FBlocks.rbegin(); it != FBlocks.rend(); ++it)
        if (it->LastRow < FromRow)
            return it->FirstRow;
    return -1;
}
