#pragma once
// SEAM until the queue guard is merged: the same declarations, and a
// WrapQueuedProc that returns the procedure unchanged (the unarmed guard).

#include <functional>

using TThreadProcedure = std::function<void()>;

inline TThreadProcedure WrapQueuedProc(TThreadProcedure proc)
{
    return proc;
}
