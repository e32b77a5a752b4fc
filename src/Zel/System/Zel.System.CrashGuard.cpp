#include "Zel.System.CrashGuard.h"

#include "Zel.System.DiagnosticsWriter.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr std::size_t kStackGuarantee = 65536;
constexpr int kMaxRecords = 10;
constexpr int kMaxFrames = 48;
// A fault this close to the stack pointer, or just below the thread's stack,
// is the thread running into its guard page.
constexpr std::uintptr_t kOverflowReach = 65536;

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGABRT};

std::atomic<bool> armed{false};
std::uintptr_t imageBase = 0;
std::atomic<int> busy{0};
int faultCount = 0;   // changed only while busy is held
struct sigaction previous[3];

struct TThreadStack
{
    void* AltStack = nullptr;
    std::size_t AltSize = 0;
    std::uintptr_t Low = 0;    // lowest usable address of the thread's own stack
    std::uintptr_t High = 0;

    ~TThreadStack()
    {
        if (!AltStack)
            return;
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        sigaltstack(&disable, nullptr);
        munmap(AltStack, AltSize);
    }
};

thread_local TThreadStack threadStack;

int ImageCallback(dl_phdr_info* info, size_t, void* data)
{
    // The first object listed is the program itself.
    *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
    return 1;
}

int SignalIndex(int sig)
{
    for (int i = 0; i < 3; ++i)
        if (kGuardedSignals[i] == sig)
            return i;
    return -1;
}

bool IsStackOverflow(const siginfo_t* info, const void* context)
{
    const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const auto* uc = static_cast<const ucontext_t*>(context);
    const auto sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    if (addr + kOverflowReach >= sp && addr < sp + kOverflowReach)
        return true;
    const TThreadStack& stack = threadStack;
    return stack.Low != 0 && addr < stack.Low + 4096 && addr + kOverflowReach >= stack.Low;
}

// One record; the busy flag is held by the caller. walkStack is false when
// the stack itself is known to be corrupt (its return addresses overwritten):
// then only the faulting caller's address is listed.
void WriteRecord(const char* name, int code, std::uintptr_t address, bool walkStack)
{
    ++faultCount;
    static TDiagnosticsText text;   // a fault handler's stack may be nearly gone
    text.Clear();
    if (faultCount <= kMaxRecords) {
        text.AddTimestamp().Add(name).Add(" (").AddHex(static_cast<std::uint32_t>(code), 8, true).Add(") at ")
            .AddHex(address, 16, true).Add(" on thread ").AddDec(static_cast<std::int64_t>(syscall(SYS_gettid)))
            .Add(", image base ").AddHex(imageBase, 16, true).AddLineEnd();
        void* frames[kMaxFrames];
        int count = 1;
        frames[0] = reinterpret_cast<void*>(address);
        if (walkStack)
            count = backtrace(frames, kMaxFrames);
        text.Add("  frames:");
        for (int i = 0; i < count; ++i)
            text.Add(" ").AddHex(reinterpret_cast<std::uintptr_t>(frames[i]), 16, true);
        text.AddLineEnd();
        text.Add("  (the addresses above are return addresses inside the program)").AddLineEnd();
        text.Write();
    } else if (faultCount == kMaxRecords + 1) {
        text.Add("=== that is ").AddDec(kMaxRecords)
            .Add(" faults; the rest of this run is not being written down ===").AddLineEnd();
        text.Write();
    }
}

void FaultHandler(int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const char* name = nullptr;
    bool overflow = false;
    if (sig == SIGABRT) {
        name = "ABORT (heap corruption or failed check)";
    } else if (IsStackOverflow(info, context)) {
        name = "STACK OVERFLOW";
        overflow = true;
    }
    if (name && busy.exchange(1) == 0) {
        const auto* uc = static_cast<const ucontext_t*>(context);
        WriteRecord(name, sig, static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]), true);
        // After an overflow a later fault may still be recorded; after an
        // abort the process is done and nothing further is written.
        if (overflow && faultCount <= kMaxRecords)
            busy.store(0);
    }
    errno = savedErrno;
    const int index = SignalIndex(sig);
    if (index >= 0)
        ChainToPreviousHandler(previous[index], sig, info, context);
}

} // namespace

// The compiler's stack protector calls this when a function's canary was
// overwritten. Defined here it takes the place of the C library's, so the
// failed check is recorded before the process aborts.
extern "C" [[noreturn]] void __stack_chk_fail()
{
    if (armed.load() && busy.exchange(1) == 0)
        WriteRecord("FAIL FAST (stack buffer overrun)", SIGABRT,
                    reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)), false);
    static const char message[] = "*** stack smashing detected ***: terminated\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, message, sizeof message - 1);
    std::abort();
}

void ChainToPreviousHandler(const struct sigaction& prev, int sig, siginfo_t* info, void* context)
{
    if (prev.sa_flags & SA_SIGINFO) {
        if (prev.sa_sigaction) {
            prev.sa_sigaction(sig, info, context);
            return;
        }
    } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler != nullptr) {
        prev.sa_handler(sig);
        return;
    }
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
}

void SetThreadStackGuarantee64K()
{
    TThreadStack& stack = threadStack;
    if (stack.AltStack)
        return;
    long frame = sysconf(_SC_SIGSTKSZ);
    if (frame < MINSIGSTKSZ)
        frame = SIGSTKSZ;
    const std::size_t size = kStackGuarantee + static_cast<std::size_t>(frame);
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED)
        return;
    stack_t alt{};
    alt.ss_sp = mem;
    alt.ss_size = size;
    if (sigaltstack(&alt, nullptr) != 0) {
        munmap(mem, size);
        return;
    }
    stack.AltStack = mem;
    stack.AltSize = size;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* low = nullptr;
        std::size_t stackSize = 0;
        if (pthread_attr_getstack(&attr, &low, &stackSize) == 0) {
            stack.Low = reinterpret_cast<std::uintptr_t>(low);
            stack.High = stack.Low + stackSize;
        }
        pthread_attr_destroy(&attr);
    }
}

void ArmCrashGuard()
{
    if (armed.exchange(true))
        return;
    dl_iterate_phdr(&ImageCallback, &imageBase);
    SetThreadStackGuarantee64K();
    // backtrace loads its unwinder on first use; do that now, not inside a handler.
    void* warm[2];
    backtrace(warm, 2);
    for (int i = 0; i < 3; ++i) {
        struct sigaction action{};
        action.sa_sigaction = &FaultHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(kGuardedSignals[i], &action, &previous[i]);
    }
    WriteDiagnosticsLine(DiagnosticsTimestamp() + QStringLiteral("crash guard armed: stack guarantee %1 bytes").arg(kStackGuarantee));
}

bool CrashGuardArmed()
{
    return armed.load();
}
