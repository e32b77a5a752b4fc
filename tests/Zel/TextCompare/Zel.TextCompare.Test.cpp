/*
 * Checks TSequenceDiff on integer sequences and TTextComparison on texts and files. The sequence
 * tests replay a returned script over both inputs and weigh its cost against a separate dynamic
 * programme, so they do not depend on which of several equally short scripts comes back. The text
 * tests set both sides and the options before Execute, because rows, blocks, spans and stats
 * describe the last comparison and not the lines set since. Random inputs come from fixed seeds,
 * so a failing round can be repeated.
 */
#include "Zel.TextCompare.h"
#include "Zel.TextCompare.Sequence.h"

#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <atomic>
#include <random>
#include <thread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using TSeq = std::vector<int32_t>;

// The script must turn A into B: every element of each side exactly once,
// in increasing order, equal ops pairing equal values.
void ExpectValidScript(const TSeq& a, const TSeq& b, const std::vector<TEditOp>& ops)
{
    // Both cursors name the next element not yet used, so one comparison catches a skipped,
    // repeated or reordered index. A failed ASSERT leaves this helper but not the calling test,
    // which goes on to its own checks.
    int32_t nextA = 0, nextB = 0;
    for (const TEditOp& op : ops) {
        switch (op.Kind) {
        case ekEqual:
            ASSERT_EQ(op.Index1, nextA);
            ASSERT_EQ(op.Index2, nextB);
            ASSERT_EQ(a[size_t(op.Index1)], b[size_t(op.Index2)]);
            ++nextA;
            ++nextB;
            break;
        case ekDelete:
            ASSERT_EQ(op.Index1, nextA);
            ASSERT_EQ(op.Index2, -1);
            ++nextA;
            break;
        case ekInsert:
            ASSERT_EQ(op.Index1, -1);
            ASSERT_EQ(op.Index2, nextB);
            ++nextB;
            break;
        }
    }
    // The loop proves order but not completeness: a script that stops early passes it and is
    // caught by these totals.
    EXPECT_EQ(nextA, int32_t(a.size()));
    EXPECT_EQ(nextB, int32_t(b.size()));
    EXPECT_LE(ops.size(), a.size() + b.size());
}

// A deletion and an insertion cost one each, so a replaced value costs two: {1} to {2} counts 2.
// ReferenceEdits uses the same measure, which makes the two comparable.
int EditCount(const std::vector<TEditOp>& ops)
{
    int n = 0;
    for (const TEditOp& op : ops)
        n += op.Kind != ekEqual;
    return n;
}

// The edit distance by the plain dynamic programme over the longest common
// subsequence.
int ReferenceEdits(const TSeq& a, const TSeq& b)
{
    // l[i][j] holds the longest common subsequence of the tails a[i..] and b[j..]. The extra row
    // and column of zeros stand for empty tails, so i + 1 and j + 1 need no bounds check.
    std::vector<std::vector<int>> l(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    // Runs backwards because a cell reads its neighbours at i + 1 and j + 1. The test comes before
    // the decrement, so the unsigned index reaches 0 without wrapping and an empty side skips the
    // loop.
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;)
            l[i][j] = a[i] == b[j] ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
    // Whatever lies outside the common subsequence is deleted from a or inserted from b. {1,2,3,4}
    // to {1,3,4} shares 3 elements: 4 + 3 - 2 * 3 = 1.
    return int(a.size() + b.size()) - 2 * l[0][0];
}

QString Kinds(const TTextComparison& c)
{
    // Kind indexes this array directly, so the letters must stand in the order of the enum's
    // values: equal, modify, delete, insert.
    static const char* names[] = {"=", "M", "D", "I"};
    QString out;
    for (int r = 0; r < c.RowCount(); ++r)
        out += QLatin1String(names[c.Rows(r).Kind]);
    return out;
}

QString SpanText(const QString& line, const std::vector<TTextSpan>& spans)
{
    // Span starts count from 1 while QString::mid counts from 0, hence the subtraction. Spans of
    // length 1 at 3 and 6 in "abcdef" give "[c][f]", and an empty list gives an empty string.
    QStringList parts;
    for (const TTextSpan& s : spans)
        parts << u"["_s + line.mid(s.Start - 1, s.Length) + u"]"_s;
    return parts.join(u""_s);
}

} // namespace

TEST(SequenceDiff, SmallCasesGiveShortestValidScripts)
{
    struct TCase { TSeq A, B; int Edits; };
    // Edits is the length of both sides less twice the common subsequence. The alternating pair
    // shares 4 of 5 elements, 10 - 8 = 2; the reversed six share a single one, 12 - 2 = 10.
    const TCase cases[] = {
        {{}, {}, 0},
        {{}, {1, 2, 3}, 3},
        {{1, 2, 3}, {}, 3},
        {{1, 2, 3}, {1, 2, 3}, 0},
        {{1}, {2}, 2},
        {{1, 2, 3, 4}, {1, 3, 4}, 1},
        {{1, 2, 3}, {4, 1, 2, 3, 5}, 2},
        {{1, 2, 1, 2, 1}, {2, 1, 2, 1, 2}, 2},
        {{1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}, 10},
    };
    // One object serves all the cases, so anything a run left behind would spoil the result of the
    // next.
    TSequenceDiff diff;
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.A) + " -> " + testing::PrintToString(c.B));
        const auto ops = diff.Execute(c.A, c.B);
        ExpectValidScript(c.A, c.B, ops);
        EXPECT_EQ(EditCount(ops), c.Edits);
        EXPECT_FALSE(diff.Cancelled());
    }
    // Empty A: inserts of B in order; identical: equals only.
    const auto ins = diff.Execute({}, {7, 8});
    ASSERT_EQ(ins.size(), 2u);
    EXPECT_EQ(ins[0].Kind, ekInsert);
    EXPECT_EQ(ins[1].Index2, 1);
    // With nothing in common, a deletion and an insertion are both needed but their order is left
    // open, so the test asks just that neither is an equal.
    const auto one = diff.Execute({1}, {2});
    ASSERT_EQ(one.size(), 2u);
    EXPECT_NE(one[0].Kind, ekEqual);
    EXPECT_NE(one[1].Kind, ekEqual);
}

TEST(SequenceDiff, RandomSequencesMatchTheDynamicProgramme)
{
    std::mt19937 rng(20261216);
    TSequenceDiff diff;
    for (int round = 0; round < 600; ++round) {
        // One to five distinct values over lengths 0 to 24 give many repeats and tied scripts, and
        // empty sides too. With a single value the edit count is simply the difference in length.
        const int alphabet = 1 + int(rng() % 5);
        TSeq a(rng() % 25), b(rng() % 25);
        for (auto& v : a)
            v = int32_t(rng() % unsigned(alphabet));
        for (auto& v : b)
            v = int32_t(rng() % unsigned(alphabet));
        const auto ops = diff.Execute(a, b);
        SCOPED_TRACE(testing::PrintToString(a) + " -> " + testing::PrintToString(b));
        ExpectValidScript(a, b, ops);
        ASSERT_EQ(EditCount(ops), ReferenceEdits(a, b));
    }
}

TEST(SequenceDiff, MaxCostGivesUpIntoDeletionsThenInsertions)
{
    TSeq a, b;
    for (int i = 0; i < 50; ++i) {
        a.push_back(i);
        b.push_back(1000 + i);
    }
    TSequenceDiff diff;
    // The two sides share no value, so the full script needs 100 edits, far more than this cap
    // allows.
    diff.SetMaxCost(1);
    const auto ops = diff.Execute(a, b);
    ExpectValidScript(a, b, ops);
    ASSERT_EQ(ops.size(), 100u);
    for (size_t i = 0; i < 50; ++i)
        EXPECT_EQ(ops[i].Kind, ekDelete);
    for (size_t i = 50; i < 100; ++i)
        EXPECT_EQ(ops[i].Kind, ekInsert);

    // A capped search of a range that needs more still yields a valid script.
    std::mt19937 rng(7);
    TSeq c(400), d(400);
    for (auto& v : c)
        v = int32_t(rng() % 3);
    for (auto& v : d)
        v = int32_t(rng() % 3);
    diff.SetMaxCost(3);
    const auto capped = diff.Execute(c, d);
    ExpectValidScript(c, d, capped);
    // A capped run promises a valid script but not a shortest one, so the reference is a lower
    // bound here and not an exact value.
    EXPECT_GE(EditCount(capped), ReferenceEdits(c, d));
}

TEST(SequenceDiff, ProgressCancelsAndTheNextRunStartsAfresh)
{
    // The value ranges do not meet, so a complete script would hold 6000 operations. That is work
    // enough for the progress callback to be reached, and it makes a cut-off result plainly
    // shorter.
    TSeq a(3000), b(3000);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = int32_t(i);
        b[i] = int32_t(100000 + i);
    }
    TSequenceDiff diff;
    int calls = 0;
    diff.OnProgress = [&](bool& cancel) {
        ++calls;
        cancel = true;
    };
    const auto partial = diff.Execute(a, b);
    // Setting cancel in the first call must end the search without asking again.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(diff.Cancelled());
    EXPECT_LT(partial.size(), a.size() + b.size());

    diff.OnProgress = nullptr;
    diff.Cancel();   // before a run: no effect
    const auto full = diff.Execute({1, 2}, {1, 3});
    EXPECT_FALSE(diff.Cancelled());
    ExpectValidScript({1, 2}, {1, 3}, full);
}

TEST(SequenceDiff, CancelFromAnotherThreadStopsALongRun)
{
    TSeq a(200000), b(200000);
    std::mt19937 rng(3);
    for (auto& v : a)
        v = int32_t(rng() % 1000);
    for (auto& v : b)
        v = int32_t(rng() % 1000);
    TSequenceDiff diff;
    std::atomic<bool> started{false};
    diff.OnProgress = [&](bool&) { started = true; };
    // Waits for the first progress report, since a Cancel made before the run has no effect, as
    // the test above shows. The flag is atomic because two threads touch it.
    std::thread stopper([&] {
        while (!started)
            std::this_thread::yield();
        diff.Cancel();
    });
    diff.Execute(a, b);
    // Must come before the thread object goes out of scope: destroying a thread that is still
    // joinable ends the process.
    stopper.join();
    EXPECT_TRUE(diff.Cancelled());
}

TEST(TextComparison, RowsBlocksAndStats)
{
    struct TCase { QString Left, Right, Kinds; int Blocks; TDiffLineKind FirstKind; };
    // Deletions and insertions between two equal lines are paired into modified rows and the
    // surplus keeps its own kind: b, c, d against x gives M, D, D. Adjacent changed rows form one
    // block, while the equal row in "D=D" splits two. Two empty texts give no row at all.
    const TCase cases[] = {
        {u""_s, u""_s, u""_s, 0, dlkEqual},
        {u"a\nb\nc"_s, u"a\nx\nc"_s, u"=M="_s, 1, dlkModify},
        {u"a\nb\nc\nd\ne"_s, u"a\nx\ne"_s, u"=MDD="_s, 1, dlkModify},
        {u"a\nb"_s, u"a\nn\nm\nb"_s, u"=II="_s, 1, dlkInsert},
        {u"a\nb\nc"_s, u"b"_s, u"D=D"_s, 2, dlkDelete},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Left.toStdString() + " | " + c.Right.toStdString());
        TTextComparison cmp;
        cmp.SetLeftText(c.Left);
        cmp.SetRightText(c.Right);
        cmp.Execute();
        EXPECT_EQ(Kinds(cmp), c.Kinds);
        ASSERT_EQ(cmp.BlockCount(), c.Blocks);
        EXPECT_EQ(cmp.Stats().DifferenceCount, c.Blocks);
        // Blocks throws for an index out of range, so the case without differences must not ask
        // for its first block.
        if (c.Blocks > 0)
            EXPECT_EQ(cmp.Blocks(0).Kind, c.FirstKind);
        const TTextDiffStats& s = cmp.Stats();
        EXPECT_EQ(s.EqualLines + s.ModifiedLines + s.DeletedLines + s.InsertedLines, cmp.RowCount());
        EXPECT_EQ(s.Identical(), c.Blocks == 0);
    }
}

TEST(TextComparison, WhitespaceAndCaseOptions)
{
    struct TCase { QString L, R; TWhitespaceMode Mode; bool IgnoreCase; bool Equal; };
    // wmIgnoreChanges drops leading and trailing blanks and treats an inner run as one blank, yet
    // a blank against none still differs. wmIgnoreAll lets even that pass.
    const TCase cases[] = {
        {u"a b  "_s, u"a b"_s, wmExact, false, false},
        {u"a b  "_s, u"a b"_s, wmIgnoreTrailing, false, true},
        {u"a b \t"_s, u"a b"_s, wmIgnoreChanges, false, true},
        {u"a b  "_s, u"a b"_s, wmIgnoreAll, false, true},
        {u"  a \t b"_s, u"a b"_s, wmIgnoreChanges, false, true},
        {u"  a \t b"_s, u"a b"_s, wmIgnoreTrailing, false, false},
        {u"a b"_s, u"ab"_s, wmIgnoreChanges, false, false},
        {u"a b"_s, u"ab"_s, wmIgnoreAll, false, true},
        {u"Select X"_s, u"select x"_s, wmExact, false, false},
        {u"Select X"_s, u"select x"_s, wmExact, true, true},
        {u"a\u00A0b"_s, u"a b"_s, wmIgnoreAll, false, false},   // only space and tab are blanks
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.L.toStdString() + " | " + c.R.toStdString() + " mode " + std::to_string(c.Mode));
        TTextComparison cmp;
        cmp.SetLeftText(c.L);
        cmp.SetRightText(c.R);
        cmp.SetOptions(TTextCompareOptions{c.IgnoreCase, c.Mode, imWordThenCharacter});
        cmp.Execute();
        // With one line on each side, a mismatch is one deletion paired with one insertion, hence
        // a single M row.
        EXPECT_EQ(Kinds(cmp), c.Equal ? u"="_s : u"M"_s);
    }
}

TEST(TextComparison, InlineSpansByMode)
{
    struct TCase { QString L, R; TInlineMode Mode; TWhitespaceMode Ws; QString LeftSpans, RightSpans; };
    // A word diff marks "name" and "names" whole; the refined mode then compares their characters
    // and leaves just the added s. With imNone the row is still modified but carries no spans.
    const TCase cases[] = {
        {u"select a from t"_s, u"select b from t"_s, imWord, wmExact, u"[a]"_s, u"[b]"_s},
        {u"select name from t"_s, u"select names from t"_s, imWord, wmExact, u"[name]"_s, u"[names]"_s},
        {u"select name from t"_s, u"select names from t"_s, imWordThenCharacter, wmExact, u""_s, u"[s]"_s},
        {u"abcdef"_s, u"abXdeY"_s, imCharacter, wmExact, u"[c][f]"_s, u"[X][Y]"_s},
        // two blanks against one: a word diff marks each blank run; refined,
        // only the extra blank on the left
        {u"a  b"_s, u"a b"_s, imWord, wmExact, u"[  ]"_s, u"[ ]"_s},
        {u"a  b"_s, u"a b"_s, imWordThenCharacter, wmExact, u"[ ]"_s, u""_s},
        {u"x = 1"_s, u"x = 2"_s, imNone, wmExact, u""_s, u""_s},
        // changes apart stay apart
        {u"a b c"_s, u"x y c"_s, imWord, wmExact, u"[a][b]"_s, u"[x][y]"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.L.toStdString() + " | " + c.R.toStdString());
        TTextComparison cmp;
        cmp.SetLeftText(c.L);
        cmp.SetRightText(c.R);
        cmp.SetOptions(TTextCompareOptions{false, c.Ws, c.Mode});
        cmp.Execute();
        ASSERT_EQ(cmp.RowCount(), 1);
        const PDiffRow row = cmp.RowPtr(0);
        ASSERT_EQ(row->Kind, dlkModify);
        EXPECT_EQ(SpanText(c.L, row->LeftSpans), c.LeftSpans);
        EXPECT_EQ(SpanText(c.R, row->RightSpans), c.RightSpans);
        for (const auto* spans : {&row->LeftSpans, &row->RightSpans})
            for (size_t i = 1; i < spans->size(); ++i)
                EXPECT_GT((*spans)[i].Start, (*spans)[i - 1].Stop());   // ordered, disjoint, not touching
    }

    // Long lines without a common character still give a modified row, but both span lists stay
    // empty. Code that reads spans must not expect a modified row to have some.
    TTextComparison cmp;
    cmp.SetLeftText(QString(9000, u'a'));
    cmp.SetRightText(QString(9000, u'b'));
    cmp.Execute();
    ASSERT_EQ(Kinds(cmp), u"M"_s);
    EXPECT_TRUE(cmp.RowPtr(0)->LeftSpans.empty());
    EXPECT_TRUE(cmp.RowPtr(0)->RightSpans.empty());
}

TEST(TextComparison, NavigationAndLineQueries)
{
    TTextComparison cmp;
    cmp.SetLeftText(u"a\nb\nc\nd\ne\nf"_s);
    cmp.SetRightText(u"a\nB\nc\nd\nnew\ne\nf"_s);
    cmp.Execute();
    // Row 1 is block 0 and row 4 is block 1. The navigation calls below take and return row
    // indices, look strictly past the given row and answer -1 when nothing is left.
    ASSERT_EQ(Kinds(cmp), u"=M==I=="_s);
    EXPECT_EQ(cmp.FirstDifference(), 1);
    EXPECT_EQ(cmp.LastDifference(), 4);
    EXPECT_EQ(cmp.NextDifference(-1), 1);
    EXPECT_EQ(cmp.NextDifference(1), 4);
    EXPECT_EQ(cmp.NextDifference(4), -1);
    EXPECT_EQ(cmp.PreviousDifference(1), -1);
    EXPECT_EQ(cmp.PreviousDifference(5), 4);
    EXPECT_EQ(cmp.PreviousDifference(4), 1);
    EXPECT_EQ(cmp.BlockOfRow(0), -1);
    EXPECT_EQ(cmp.BlockOfRow(4), 1);
    // Line numbers count from 1, which leaves 0 for a row without a line on that side and for a
    // row out of range.
    EXPECT_EQ(cmp.LeftLineNumber(4), 0);
    EXPECT_EQ(cmp.RightLineNumber(4), 5);
    EXPECT_EQ(cmp.LeftLineNumber(99), 0);
    EXPECT_EQ(cmp.RightText(4), u"new"_s);
    EXPECT_EQ(cmp.LeftText(4), u""_s);
    EXPECT_EQ(cmp.LeftText(-1), u""_s);
    // Takes a line index from 0, unlike the line numbers above: index 5 on the right is "e", which
    // sits in row 5.
    EXPECT_EQ(cmp.RowOfRightLine(5), 5);
    EXPECT_EQ(cmp.RowOfLeftLine(42), -1);
    // There are 7 rows and 2 blocks, so these are the first indices past the end. These accessors
    // throw where the text and line queries return an empty value.
    EXPECT_THROW(cmp.Rows(7), ERangeError);
    EXPECT_THROW(cmp.Blocks(2), ERangeError);
    EXPECT_THROW(cmp.RowPtr(-1), ERangeError);

    // Lines set again but not compared: the queries read the new lines only
    // where they exist.
    cmp.SetLeftText(u"only"_s);
    // Row 5 still refers to the fifth left line from the old comparison, and the new text has just
    // one.
    EXPECT_EQ(cmp.LeftText(5), u""_s);
    cmp.Clear();
    EXPECT_EQ(cmp.RowCount(), 0);
    EXPECT_EQ(cmp.FirstDifference(), -1);
    EXPECT_TRUE(cmp.Stats().Identical());
}

TEST(TextComparison, LineBreaksAndFiles)
{
    TTextComparison cmp;
    // A CR LF pair counts as one break and a lone CR or LF as one too. A final break ends the last
    // line and does not open an empty one.
    cmp.SetLeftText(u"a\r\nb\rc\nd\n"_s);
    EXPECT_EQ(cmp.LeftLines(), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
    cmp.SetLeftText(u"a\n\n"_s);
    EXPECT_EQ(cmp.LeftLines(), (QStringList{u"a"_s, u""_s}));
    cmp.SetLeftText(QString());
    EXPECT_TRUE(cmp.LeftLines().isEmpty());

    const QString dir = ZelTest::ProcessTempFolder();
    const QString withMark = dir + u"/bom.txt"_s;
    const QString without = dir + u"/plain.txt"_s;
    // The files differ in byte order mark and in line breaks. Neither may reach the lines, or the
    // first row would not compare as equal.
    ZelTest::WriteFile(withMark, QByteArray("\xEF\xBB\xBF") + QString(u"caf\u00E9\r\nline 2\r\n"_s).toUtf8());
    ZelTest::WriteFile(without, QString(u"caf\u00E9\nline two\n"_s).toUtf8());
    cmp.LoadLeftFromFile(withMark);
    cmp.LoadRightFromFile(without);
    EXPECT_EQ(cmp.LeftName(), withMark);
    EXPECT_EQ(cmp.LeftLines().first(), u"caf\u00E9"_s);
    cmp.Execute();
    EXPECT_EQ(Kinds(cmp), u"=M"_s);
    cmp.Swap();
    EXPECT_EQ(cmp.LeftName(), without);
    EXPECT_EQ(cmp.RightLines().last(), u"line 2"_s);

    EXPECT_ANY_THROW(cmp.LoadLeftFromFile(dir + u"/missing.txt"_s));
    // A failed load leaves the name of the side as it was.
    EXPECT_EQ(cmp.LeftName(), without);
}

TEST(TextComparison, SettingAsideUnmatchedLinesKeepsAShortestScript)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 200; ++round) {
        QStringList left, right;
        const int n = int(rng() % 30), m = int(rng() % 30);
        for (int i = 0; i < n; ++i)
            left << QString::number(rng() % 12);
        for (int i = 0; i < m; ++i)
            right << QString::number(rng() % 12 + 6);   // 6..11 shared, the rest one-sided
        TTextComparison plain, aside;
        // The one setting in which the two comparisons differ, so plain serves as the reference
        // for aside.
        aside.SetSetAsideUnmatchedLines(true);
        for (TTextComparison* c : {&plain, &aside}) {
            c->SetLeft(left);
            c->SetRight(right);
            c->Execute();
        }
        SCOPED_TRACE(left.join(u","_s).toStdString() + " | " + right.join(u","_s).toStdString());
        const TTextDiffStats& p = plain.Stats();
        const TTextDiffStats& a = aside.Stats();
        EXPECT_EQ(p.EqualLines, a.EqualLines);
        // The two runs may pair lines differently, so the kinds are not compared one by one. A
        // modified row stands for a deletion and an insertion and weighs two, which keeps the sum
        // equal to the edit count.
        EXPECT_EQ(p.ModifiedLines * 2 + p.DeletedLines + p.InsertedLines,
                  a.ModifiedLines * 2 + a.DeletedLines + a.InsertedLines);
        // Rows still cover every line of each side, in order.
        int nextL = 0, nextR = 0;
        for (int r = 0; r < aside.RowCount(); ++r) {
            const PDiffRow row = aside.RowPtr(r);
            // A row without a line on one side leaves that side's counter alone. The totals after
            // the loop catch lines missing at the end.
            if (row->HasLeft())
                ASSERT_EQ(row->LeftLine, nextL++);
            if (row->HasRight())
                ASSERT_EQ(row->RightLine, nextR++);
        }
        EXPECT_EQ(nextL, n);
        EXPECT_EQ(nextR, m);
    }
}
