/*
 * Compares two integer sequences and returns the ops that turn one into the other. Execute works
 * off a last-in, first-out stack of ranges: Split trims the equal ends of a range, lets
 * MiddleSnake find a point on a cheapest path and pushes the parts from last to first, so ops are
 * appended in increasing order. The input pointers, both diagonal arrays and the op buffer are
 * members that these calls share, and they are released when Execute returns.
 */
#include "Zel.TextCompare.Sequence.h"

#include "Zel.System.Exceptions.h"

#include <QtCore/QString>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Out-of-range diagonals hold these, so they lose every later comparison
// without overflowing when 1 is added or subtracted.
constexpr int32_t LowMarker = std::numeric_limits<int32_t>::min() / 4;
constexpr int32_t HighMarker = std::numeric_limits<int32_t>::max() / 4;

} // namespace

std::vector<TEditOp> TSequenceDiff::Execute(const std::vector<int32_t>& A, const std::vector<int32_t>& B)
{
    // Summed in 64 bits so that the limit test itself cannot overflow; past it, the 32-bit array
    // sizes below fit.
    const int64_t total = int64_t(A.size()) + int64_t(B.size());
    if (3 * total + 16 > std::numeric_limits<int32_t>::max())
        throw EIntOverflow(u"Arithmetic overflow: the sequences are too long to compare"_s);
    const int32_t s = int32_t(total);

    FA = A.data();
    FB = B.data();
    FCancelled.store(false, std::memory_order_relaxed);
    FSteps = 0;
    FOpCount = 0;
    FTaskCount = 0;
    // The longest script has no equal op and so one op per element, which this size holds.
    FOps.assign(size_t(s), TEditOp{});
    // Every diagonal a sub-problem can reach fits, so the arrays are made once
    // per run and never cleared between searches (each seeds its own start).
    FVF.assign(size_t(3 * s + 16), 0);
    FVB.assign(size_t(3 * s + 16), 0);
    // Diagonals can be negative, so index 0 sits in the middle: 10 elements in all give 46 cells
    // and base 23.
    FBase = (3 * s) / 2 + 8;
    FTasks.resize(32);

    Push(tkSplit, 0, int32_t(A.size()), 0, int32_t(B.size()));
    while (FTaskCount > 0 && !Cancelled()) {
        const TTask task = FTasks[size_t(--FTaskCount)];
        switch (task.Kind) {
        case tkSplit:
            Split(task);
            break;
        case tkEqual:
            for (int32_t i = 0; i < task.N; ++i)
                Append(ekEqual, task.A0 + i, task.B0 + i);
            break;
        case tkDelete:
            for (int32_t i = 0; i < task.N; ++i)
                Append(ekDelete, task.A0 + i, -1);
            break;
        case tkInsert:
            for (int32_t i = 0; i < task.M; ++i)
                Append(ekInsert, -1, task.B0 + i);
            break;
        }
    }

    // Drops the unused tail; the swap then hands the buffer over without a copy.
    FOps.resize(size_t(FOpCount));
    std::vector<TEditOp> result;
    result.swap(FOps);
    FA = nullptr;
    FB = nullptr;
    // Swapping with an empty vector gives the memory back, which clear would not.
    std::vector<int32_t>().swap(FVF);
    std::vector<int32_t>().swap(FVB);
    std::vector<TTask>().swap(FTasks);
    FTaskCount = 0;
    return result;
}

void TSequenceDiff::Append(TEditKind Kind, int32_t I1, int32_t I2)
{
    if (size_t(FOpCount) >= FOps.size())
        FOps.resize(std::max<size_t>(16, FOps.size() * 2));
    FOps[size_t(FOpCount++)] = TEditOp{Kind, I1, I2};
}

void TSequenceDiff::Push(TTaskKind Kind, int32_t A0, int32_t N, int32_t B0, int32_t M)
{
    if (size_t(FTaskCount) >= FTasks.size())
        FTasks.resize(std::max<size_t>(32, FTasks.size() * 2));
    FTasks[size_t(FTaskCount++)] = TTask{Kind, A0, N, B0, M};
}

void TSequenceDiff::Split(TTask t)
{
    // Matches at the front are appended at once, since everything before this range is already
    // out. Matches at the back have to wait for the middle, so they go on the stack.
    int32_t a0 = t.A0, n = t.N, b0 = t.B0, m = t.M;
    while (n > 0 && m > 0 && FA[a0] == FB[b0]) {
        Append(ekEqual, a0, b0);
        ++a0;
        ++b0;
        --n;
        --m;
    }
    int32_t suffix = 0;
    while (n > 0 && m > 0 && FA[a0 + n - 1] == FB[b0 + m - 1]) {
        --n;
        --m;
        ++suffix;
    }
    // The stack is last in, first out: the part nearest the end goes first.
    if (suffix > 0)
        Push(tkEqual, a0 + n, suffix, b0 + m, suffix);
    if (n == 0) {
        if (m > 0)
            Push(tkInsert, a0, 0, b0, m);
        return;
    }
    if (m == 0) {
        Push(tkDelete, a0, n, b0, 0);
        return;
    }
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The snake is a run of matches from (x1, y1) to (x2, y2), possibly empty. Comparing 2 with 4
    // gives an empty one after the insertion: the first part inserts 4, the last deletes 2.
    if (MiddleSnake(a0, n, b0, m, x1, y1, x2, y2)) {
        Push(tkSplit, x2, a0 + n - x2, y2, b0 + m - y2);
        if (x2 > x1)
            Push(tkEqual, x1, x2 - x1, y1, y2 - y1);
        Push(tkSplit, a0, x1 - a0, b0, y1 - b0);
    } else {
        // Reached at the cost cap or on a cancel. The deletions are pushed last and so come out
        // first; after a cancel neither task runs, because Execute tests the flag before it pops.
        Push(tkInsert, a0, 0, b0, m);
        Push(tkDelete, a0, n, b0, 0);
    }
}

bool TSequenceDiff::MiddleSnake(int32_t A0, int32_t N, int32_t B0, int32_t M,
                                int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2)
{
    // Diagonal k holds the points with x - y = k. vf[k] is the largest x reached from the start in
    // d edits, vb[k] the smallest reached from the end; where they meet, a cheapest path passes.
    // The outputs are absolute indices, set only when the result is true.
    const int32_t delta = N - M;
    const bool odd = (delta & 1) != 0;
    int32_t maxD = (N + M + 1) / 2 + 1;
    if (FMaxCost > 0 && FMaxCost < maxD)
        maxD = FMaxCost;
    int32_t* vf = FVF.data() + FBase;
    int32_t* vb = FVB.data() + FBase;
    const int32_t* a = FA + A0;
    const int32_t* b = FB + B0;
    // Seeds for d = 0: the forward search starts at x = 0, the backward one at x = N.
    vf[1] = 0;
    vb[delta + 1] = N + 1;

    for (int32_t d = 0; d <= maxD; ++d) {
        ++FSteps;
        if ((FSteps & 511u) == 0 && OnProgress) {
            bool cancel = false;
            OnProgress(cancel);
            if (cancel)
                Cancel();
        }
        if (Cancelled())
            return false;

        // After d edits x - y has the parity of d, hence the step of 2; a step reads what the step
        // before it wrote.
        for (int32_t k = -d; k <= d; k += 2) {
            int32_t x;
            if (k == -d)
                x = vf[k + 1];
            else if (k == d)
                x = vf[k - 1] + 1;
            else
                x = vf[k - 1] < vf[k + 1] ? vf[k + 1] : vf[k - 1] + 1;
            int32_t y = x - k;
            if (x < 0 || x > N || y < 0 || y > M) {
                vf[k] = LowMarker;
                continue;
            }
            const int32_t sx = x, sy = y;
            while (x < N && y < M && a[x] == b[y]) {
                ++x;
                ++y;
            }
            vf[k] = x;
            // With an odd delta the searches meet in a forward step, when the backward one has
            // done d - 1 steps: delta 1 and d 2 allow k from 0 to 2. An even delta is tested in
            // the backward loop.
            if (odd && k >= delta - (d - 1) && k <= delta + (d - 1) && x >= vb[k]) {
                X1 = A0 + sx;
                Y1 = B0 + sy;
                X2 = A0 + x;
                Y2 = B0 + y;
                return true;
            }
        }

        for (int32_t k = delta - d; k <= delta + d; k += 2) {
            int32_t x;
            if (k == delta - d)
                x = vb[k + 1] - 1;
            else if (k == delta + d)
                x = vb[k - 1];
            else
                x = std::min(vb[k - 1], vb[k + 1] - 1);
            int32_t y = x - k;
            if (x < 0 || x > N || y < 0 || y > M) {
                vb[k] = HighMarker;
                continue;
            }
            // The backward walk moves towards the start, so its first point is the snake's far
            // end.
            const int32_t ex = x, ey = y;
            while (x > 0 && y > 0 && a[x - 1] == b[y - 1]) {
                --x;
                --y;
            }
            vb[k] = x;
            if (!odd && k >= -d && k <= d && x <= vf[k]) {
                X1 = A0 + x;
                Y1 = B0 + y;
                X2 = A0 + ex;
                Y2 = B0 + ey;
                return true;
            }
        }
    }
    return false;
}
