#pragma once
// A shortest edit script between two sequences of 32-bit integers: the
// linear-space O(ND) difference search (a middle snake found from both ends,
// then divide and conquer), run from an explicit task stack so that deep
// inputs never exhaust the call stack. It knows nothing of text; callers turn
// lines, words or characters into integer keys. One run at a time on the
// caller's thread; Cancel may come from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

enum TEditKind { ekEqual, ekDelete, ekInsert };

// An equal op pairs A[Index1] with B[Index2]; a delete has Index2 -1, an
// insert Index1 -1.
struct TEditOp
{
    TEditKind Kind = ekEqual;
    int32_t Index1 = -1;
    int32_t Index2 = -1;
};

// Cancel comes preset to false; setting it cancels the run. A handler that
// needs its sender captures it.
using TDiffProgressEvent = std::function<void(bool& Cancel)>;

class TSequenceDiff
{
public:
    enum TTaskKind { tkSplit, tkEqual, tkDelete, tkInsert };
    struct TTask
    {
        TTaskKind Kind = tkSplit;
        int32_t A0 = 0;
        int32_t N = 0;
        int32_t B0 = 0;
        int32_t M = 0;
    };

    TSequenceDiff() = default;
    TSequenceDiff(const TSequenceDiff&) = delete;
    TSequenceDiff& operator=(const TSequenceDiff&) = delete;

    // The script turning A into B: every element of A in exactly one equal or
    // delete op, every element of B in one equal or insert op, in increasing
    // order. A cancelled run returns the ops made so far (Cancelled tells).
    // Raises EIntOverflow when 3 x (|A| + |B|) + 16 does not fit 32 bits.
    std::vector<TEditOp> Execute(const std::vector<int32_t>& A, const std::vector<int32_t>& B);
    // Stops a running Execute at its next search step; a call before Execute
    // has no effect (Execute clears the flag when it starts).
    void Cancel() { FCancelled.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return FCancelled.load(std::memory_order_relaxed); }
    // A cap on the depth of one middle-snake search; 0 or less: none. A range
    // whose search gives up comes out as all its deletions, then all its
    // insertions.
    int32_t MaxCost() const { return FMaxCost; }
    void SetMaxCost(int32_t Value) { FMaxCost = Value; }
    // Called every 512 search steps.
    TDiffProgressEvent OnProgress;

private:
    void Append(TEditKind Kind, int32_t I1, int32_t I2);
    void Push(TTaskKind Kind, int32_t A0, int32_t N, int32_t B0, int32_t M);
    void Split(TTask Task);
    bool MiddleSnake(int32_t A0, int32_t N, int32_t B0, int32_t M,
                     int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2);

    const int32_t* FA = nullptr;
    const int32_t* FB = nullptr;
    std::vector<int32_t> FVF;
    std::vector<int32_t> FVB;
    int32_t FBase = 0;
    std::vector<TEditOp> FOps;
    int32_t FOpCount = 0;
    std::vector<TTask> FTasks;
    int32_t FTaskCount = 0;
    std::atomic<bool> FCancelled{false};
    int32_t FMaxCost = 0;
    uint32_t FSteps = 0;
};
