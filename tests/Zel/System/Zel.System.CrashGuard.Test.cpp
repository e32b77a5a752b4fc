/*
 * Provokes real faults in child processes and checks, from the parent, how the child ended and
 * what the crash guard wrote to the log. Each test goes through Child, which points the
 * diagnostics writer at a log in the fixture's temporary folder before it runs the given body.
 * Tests that need several faults in one child install a recovering handler first and arm the guard
 * afterwards, so the guard finds an earlier handler to pass the fault on to. That handler jumps
 * back to recoverPoint, which the body must have set just before the fault.
 */
#include "Zel.System.CrashGuard.h"

#include "Zel.System.DiagnosticsWriter.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Endless recursion with a frame the optimiser cannot drop.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int Recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    // The addition happens after the inner call returns, so the call is not a tail call that could
    // be turned into a loop using no stack.
    return Recurse(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

// The 256 bytes passed by the test overrun the 16-byte buffer and overwrite what lies above it,
// including the stack protector's check value. The damage is noticed when the function returns,
// not during the copy.
[[gnu::noinline]] void SmashStack(const char* source, std::size_t size)
{
    char buffer[16];
    // Copies past the end of buffer on purpose, through memcpy so the
    // compiler cannot see the overrun at compile time.
    void* (*volatile copy)(void*, const void*, std::size_t) = &std::memcpy;
    copy(buffer, source, size);
    // Tells the compiler that the buffer is read here, so that it cannot drop the buffer or the
    // copy.
    asm volatile("" : : "r"(buffer) : "memory");
}

// Shared by the handler and the test bodies. The function that called sigsetjmp must still be
// running when the handler jumps.
sigjmp_buf recoverPoint;

// Stands in for a handler the program had before the guard: it recovers
// from the fault, so one child can provoke several of them.
void RecoveringHandler(int, siginfo_t*, void*)
{
    // Makes sigsetjmp return a second time, now with 1. The signal mask saved there is restored
    // too; without that the signal would stay blocked after leaving the handler this way, and the
    // next fault would end the child.
    siglongjmp(recoverPoint, 1);
}

void InstallRecoveringHandler(int sig)
{
    struct sigaction action{};
    action.sa_sigaction = &RecoveringHandler;
    // SA_ONSTACK matters because after an overflow the normal stack has no room left for a
    // handler.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(sig, &action, nullptr);
}

class CrashGuardTest : public ::testing::Test
{
protected:
    QString LogPath() const { return FTemp.filePath(u"run.log"_s); }
    QString Log() const { return QString::fromUtf8(ZelTest::ReadFile(LogPath())); }

    // Runs body in a child whose raw writer targets this test's log.
    ZelTest::TChildResult Child(const std::function<void()>& body)
    {
        const QString path = LogPath();
        return ZelTest::RunInChild([&] {
            SetDiagnosticsFile(path);
            body();
        });
    }

    QTemporaryDir FTemp;
};

} // namespace

TEST_F(CrashGuardTest, StackOverflowIsRecordedAndStillEndsTheProcess)
{
    const struct { const char* name; bool onWorker; } cases[] = {{"main thread", false}, {"worker thread", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same path, so lines left by the first could satisfy the checks of the
        // second.
        QFile::remove(LogPath());
        const auto result = Child([&] {
            ArmCrashGuard();
            if (c.onWorker) {
                std::thread worker([] {
                    // Called on the worker itself and before the recursion, since ArmCrashGuard
                    // ran on the main thread and an alternate signal stack belongs to a single
                    // thread.
                    SetThreadStackGuarantee64K();
                    Recurse(0);
                });
                worker.join();
            } else {
                Recurse(0);
            }
        });
        EXPECT_TRUE(result.Signaled);
        EXPECT_EQ(result.Signal, SIGSEGV);
        const QString log = Log();
        EXPECT_TRUE(log.contains(u"  crash guard armed: stack guarantee 65536 bytes\r\n"_s)) << log.toStdString();
        // The number is the signal in hexadecimal: 0000000B is 11, SIGSEGV.
        EXPECT_TRUE(log.contains(u"  STACK OVERFLOW (0000000B) at "_s)) << log.toStdString();
        EXPECT_TRUE(log.contains(u", image base "_s));
        EXPECT_TRUE(log.contains(u"\r\n  frames: "_s));
        EXPECT_TRUE(log.contains(u"\r\n  (the addresses above are return addresses inside the program)\r\n"_s));
    }
}

TEST_F(CrashGuardTest, OrdinaryFaultWritesNothing)
{
    const auto result = Child([] {
        ArmCrashGuard();
        // Volatile keeps the compiler from removing the store. The signal is the same SIGSEGV as
        // for an overflow, so the guard must tell the two apart by more than the signal number.
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    });
    EXPECT_TRUE(result.Signaled);
    EXPECT_EQ(result.Signal, SIGSEGV);
    const QString log = Log();
    EXPECT_TRUE(log.contains(u"crash guard armed"_s));
    EXPECT_FALSE(log.contains(u"STACK OVERFLOW"_s)) << log.toStdString();
}

TEST_F(CrashGuardTest, TenRecordsThenOneClosingLine)
{
    const auto result = Child([] {
        InstallRecoveringHandler(SIGSEGV);
        ArmCrashGuard();
        // Thirteen overflows pass the limit of ten: ten are recorded, and the last three add no
        // record. The closing line must appear once and stay at the end.
        for (int i = 0; i < 13; ++i) {
            // The 1 asks for the signal mask to be saved. The first return is 0 and starts the
            // recursion; the return after the jump is 1 and lets the loop go on.
            if (sigsetjmp(recoverPoint, 1) == 0)
                Recurse(0);
        }
    });
    EXPECT_TRUE(result.Exited);
    const QString log = Log();
    EXPECT_EQ(log.count(u"STACK OVERFLOW"_s), 10) << log.toStdString();
    EXPECT_EQ(log.count(u"=== that is 10 faults; the rest of this run is not being written down ===\r\n"_s), 1);
    EXPECT_TRUE(log.endsWith(u"=== that is 10 faults; the rest of this run is not being written down ===\r\n"_s));
}

TEST_F(CrashGuardTest, NothingIsRecordedAfterAnAbort)
{
    const auto result = Child([] {
        InstallRecoveringHandler(SIGSEGV);
        InstallRecoveringHandler(SIGABRT);
        ArmCrashGuard();
        // The abort has to come first. The overflow after it is recoverable and would be recorded
        // on its own, so its absence from the log shows that the abort closed the recording.
        if (sigsetjmp(recoverPoint, 1) == 0)
            std::raise(SIGABRT);
        if (sigsetjmp(recoverPoint, 1) == 0)
            Recurse(0);
    });
    EXPECT_TRUE(result.Exited);
    const QString log = Log();
    EXPECT_EQ(log.count(u"  ABORT (heap corruption or failed check) (00000006) at "_s), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(u"STACK OVERFLOW"_s));
}

TEST_F(CrashGuardTest, SmashedStackIsRecordedAsFailFast)
{
    const auto result = Child([] {
        ArmCrashGuard();
        const std::string overrun(256, 'x');
        SmashStack(overrun.data(), overrun.size());
    });
    EXPECT_TRUE(result.Signaled);
    EXPECT_EQ(result.Signal, SIGABRT);
    const QString log = Log();
    // The failed stack check ends in SIGABRT as well, yet it must give one fail-fast record and no
    // second entry as an ordinary abort.
    EXPECT_EQ(log.count(u"FAIL FAST (stack buffer overrun)"_s), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(u"ABORT (heap"_s));
}

TEST_F(CrashGuardTest, UnarmedGuardLeavesNoTrace)
{
    // Child still sets the diagnostics file, so a missing log shows that naming the target alone
    // does not create it.
    const auto result = Child([] { Recurse(0); });
    EXPECT_TRUE(result.Signaled);
    EXPECT_FALSE(QFile::exists(LogPath()));
}
