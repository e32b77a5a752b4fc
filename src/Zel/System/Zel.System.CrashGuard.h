#pragma once
// The crash guard records the faults that end a process before anything else
// can report them: a stack overflow, an abort (glibc's heap checks end in
// one) and a failed stack-buffer check. It writes the fault's kind, address,
// thread and the raw return addresses into the run log and then lets the
// fault take its normal course: it never handles a fault itself.
// Armed once, on the main thread, during unit initialisation.

#include <csignal>

// Installs the fault handlers (chained to the ones already installed) and
// gives the calling thread its alternate signal stack. A second call does nothing.
void ArmCrashGuard();
bool CrashGuardArmed();

// Passes a fault on to the handler that was installed before ours: calls it,
// or, when it was the default action, restores that and returns, so the
// faulting instruction (or abort's second raise) ends the process the usual
// way. Async-signal-safe; fault handlers end with it so no fault is swallowed.
void ChainToPreviousHandler(const struct sigaction& previous, int sig, siginfo_t* info, void* context);

// Gives the calling thread an alternate signal stack of 64 KiB (plus the
// signal frame), so a fault handler can still run after the thread's own
// stack overflowed. Every thread the program starts calls this first in its
// body. Idempotent per thread; the stack is released when the thread ends.
void SetThreadStackGuarantee64K();
