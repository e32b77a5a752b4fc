/*
 * Exercises the heap probe, which replaces operator new and delete, holds released blocks in a
 * ring, overwrites their first words and reports a fault caused by using one. Apart from the
 * rounding table, each case runs its body in a child process through HeapProbeTest::Child, because
 * arming affects the whole process and several bodies end in a deliberate crash. Failed
 * expectations in a child reach the parent through the exit code, and the probe's reports through
 * a log file in a temporary folder. A typical body allocates through Escape, releases the block
 * and then asks the probe about its address.
 */
#include "Zel.System.HeapProbe.h"

#include "Zel.System.CrashGuard.h"
#include "Zel.System.DiagnosticsWriter.h"
#include "Zel.Test.Support.h"

#include <QtCore/QObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

// Classes whose released objects the probe must name. Their vtables live in
// the test program, one of the program's own images.
namespace HeapProbeTypes {
struct TOuter
{
    // The vtable pointer and one 8-byte field make 16 bytes, which is the size and the two
    // poisoned words that the fault report case looks for.
    struct TInner
    {
        virtual ~TInner();
        virtual void Touch();
        std::uint64_t FValue = 0x1111111111111111ull;
    };
};
// The destructor is the first virtual function not defined inside the class, so the vtable is
// emitted in this translation unit and lies in the test program's image.
TOuter::TInner::~TInner() = default;
void TOuter::TInner::Touch()
{
}
} // namespace HeapProbeTypes

namespace AVeryLongNamespaceNameThatGoesOnAndOnForTheSakeOfIt {
struct TAnotherRatherLongClassName
{
    virtual ~TAnotherRatherLongClassName();
};
TAnotherRatherLongClassName::~TAnotherRatherLongClassName() = default;
} // namespace AVeryLongNamespaceNameThatGoesOnAndOnForTheSakeOfIt

namespace {

struct TLocalSample
{
    virtual ~TLocalSample();
    std::uint64_t FValue = 0;
};
TLocalSample::~TLocalSample() = default;

// Stands for template instances, whose released blocks are quarantined but get an empty class
// name.
template <typename T>
struct TBox
{
    virtual ~TBox() {}
    T FValue{};
};

// Has no vtable. Its first word is an ordinary pointer into the program's image, which the probe
// must not mistake for a vtable pointer.
struct TPlain
{
    const char* FText;
    std::uint64_t FValue;
};

// Keeps the compiler from proving a block unused and dropping its new/delete pair.
template <typename T>
T* Escape(T* p)
{
    // The empty assembly takes the pointer as input and clobbers memory, so the compiler must
    // assume that the block is read and written here. Stores made earlier are carried out, and
    // later reads really fetch the block again, which the poisoning case relies on when it looks
    // at a block after delete.
    asm volatile("" : : "r"(p) : "memory");
    return p;
}

// Lets objects of unrelated classes share one table column. The address must be the one new
// returned, since Release casts it straight back.
void* Made(void* p)
{
    return Escape(p);
}

// Restores the static type that Made dropped, so that delete runs the right destructor. T must be
// the class the block was created as; void* carries nothing to check it by.
template <typename T>
void Release(void* p)
{
    delete static_cast<T*>(p);
}

namespace LongName = AVeryLongNamespaceNameThatGoesOnAndOnForTheSakeOfIt;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
// The volatile frame is read after the nested call returns, so the recursion cannot be turned into
// a loop. Each level keeps at least 1024 bytes of stack until the stack runs out.
[[gnu::noinline]] int Recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return Recurse(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

// Reading the pointer back from a volatile variable keeps the compiler from connecting it with the
// deleted object. The virtual call then really loads the vtable pointer from the released block,
// which faults when the probe has poisoned it.
[[gnu::noinline]] void UseReleasedObject()
{
    auto* victim = new HeapProbeTypes::TOuter::TInner;
    delete victim;
    HeapProbeTypes::TOuter::TInner* volatile stale = victim;
    stale->Touch();
}

// Shared by the handler below and the loop of the report limit case. It must be filled by
// sigsetjmp before a fault arrives, because the handler jumps to it without a check.
sigjmp_buf recoverPoint;

// Returning normally would run the faulting instruction again. siglongjmp leaves the handler
// instead and restores the signal mask saved by sigsetjmp; without that SIGSEGV could stay
// blocked, and the next fault would end the child.
void RecoveringHandler(int, siginfo_t*, void*)
{
    siglongjmp(recoverPoint, 1);
}

// Pads to 16 lower-case hex digits, the form the report uses for addresses, so the same text can
// be searched for in the log.
QString Hex16(const void* p)
{
    return u"%1"_s.arg(reinterpret_cast<quintptr>(p), 16, 16, QLatin1Char('0'));
}

class HeapProbeTest : public ::testing::Test
{
protected:
    QString LogPath() const { return FTemp.filePath(u"run.log"_s); }
    QString Log() const { return QString::fromUtf8(ZelTest::ReadFile(LogPath())); }

    // Runs body in a child whose raw writer targets this test's log, with
    // the probe armed when entries is not 0.
    ZelTest::TChildResult Child(std::int64_t entries, const std::function<void()>& body)
    {
        const QString path = LogPath();
        return ZelTest::RunInChild([&] {
            // Set before arming, so that whatever the probe writes from then on lands in this
            // test's log.
            SetDiagnosticsFile(path);
            DisarmHeapProbe();   // in case the test process was started with the probe armed
            if (entries != 0)
                ArmHeapProbe(entries);
            body();
            // A failed expectation in the child must reach the parent.
            if (::testing::Test::HasFailure())
                _exit(3);
        });
    }

    // Created anew for each test, so logs of different tests do not mix. A test that starts
    // several children and checks the log of each removes the file in between.
    QTemporaryDir FTemp;
};

const QString kTimestamp = uR"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  )"_s;

} // namespace

TEST(HeapProbeEntries, RoundUpToAPowerOfTwoWithinLimits)
{
    // A request of 1 or less gives the default of 16384, while 2 is taken literally. Otherwise the
    // next power of two counts: 100000 lies between 65536 and 131072 and becomes 131072. Requests
    // above 2^24 are held at 2^24, including INT64_MAX, for which no higher power of two fits the
    // type.
    const struct { std::int64_t requested, entries; } cases[] = {
        {1, 16384}, {0, 16384}, {-7, 16384}, {2, 2}, {3, 4}, {16384, 16384}, {100000, 131072},
        {std::int64_t{1} << 24, std::int64_t{1} << 24}, {(std::int64_t{1} << 24) + 1, std::int64_t{1} << 24},
        {INT64_MAX, std::int64_t{1} << 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(HeapProbeEntriesFor(c.requested), c.entries);
    }
}

TEST_F(HeapProbeTest, EnvironmentValueArmsWithItsQuarantineSize)
{
    // Blanks around a number are ignored and text that is no number gives the default size, but an
    // empty or blank value leaves the probe unarmed. 99999999999 does not fit in 32 bits and still
    // ends at the upper limit, 2^24 = 16777216.
    const struct { const char* value; std::int64_t entries; } cases[] = {
        {"1", 16384}, {" 100000 ", 131072}, {"abc", 16384}, {"99999999999", 16777216}, {"3", 4}, {"", 0}, {"  ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        QFile::remove(LogPath());
        // Child gets 0 entries and so does not arm the probe itself; the environment value alone
        // decides.
        const auto result = Child(0, [&] {
            ZelTest::SetEnv("ZEL_HEAP_PROBE", QString::fromLatin1(c.value));
            ArmHeapProbeFromEnvironment();
            EXPECT_EQ(HeapProbeArmed(), c.entries != 0);
            EXPECT_EQ(HeapProbeEntries(), c.entries);
        });
        EXPECT_TRUE(result.Exited && result.ExitCode == 0);
        if (c.entries == 0) {
            EXPECT_FALSE(QFile::exists(LogPath()));
        } else {
            // Anchored at both ends, the pattern allows this one line and nothing else in the log.
            EXPECT_TRUE(QRegularExpression(u"^"_s + kTimestamp + u"heap probe armed: quarantine %1 entries\r\n$"_s.arg(c.entries))
                            .match(Log()).hasMatch()) << Log().toStdString();
        }
    }
}

TEST_F(HeapProbeTest, ReplacementServesTheWholeProcess)
{
    // Every form the program calls resolves to this library's definition.
    for (const char* symbol : {"_Znwm", "_Znam", "_ZdlPv", "_ZdlPvm", "_ZdaPv", "_ZnwmRKSt9nothrow_t"}) {
        SCOPED_TRACE(symbol);
        // These are the mangled names of new, new[], plain delete, sized delete, delete[] and the
        // nothrow new. RTLD_DEFAULT searches in the loader's usual order, so dladdr then tells
        // which library's definition wins.
        void* address = dlsym(RTLD_DEFAULT, symbol);
        Dl_info info{};
        ASSERT_TRUE(address && dladdr(address, &info) && info.dli_fname);
        EXPECT_TRUE(QString::fromLocal8Bit(info.dli_fname).endsWith(u"/libZelCore.so"_s)) << info.dli_fname;
    }
    // And it sees what the test program, Qt and the C++ library allocate.
    const auto result = Child(1, [] {
        auto* own = Escape(new std::uint64_t[4]);
        delete[] own;
        EXPECT_TRUE(HeapProbeQuarantined(own));
        auto* object = Escape(new QObject);
        delete object;
        EXPECT_TRUE(HeapProbeQuarantined(object));
        const void* text;
        {
            // Forty characters do not fit the string's internal buffer, so the text lives in a
            // heap block. Its address is saved before the scope ends, because the string's
            // destructor releases the block there.
            std::string s(40, 'x');   // grown inside the C++ library
            text = s.data();
        }
        EXPECT_TRUE(HeapProbeQuarantined(text));
    });
    EXPECT_TRUE(result.Exited && result.ExitCode == 0);
}

TEST_F(HeapProbeTest, OnlyBlocksOf8To1024BytesAreQuarantined)
{
    const auto result = Child(1, [] {
        // Both limits are inclusive. A block of 7 bytes could not hold even one 8-byte poison
        // word.
        const struct { std::size_t size; bool kept; } cases[] = {{7, false}, {8, true}, {1024, true}, {1025, false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.size);
            char* block = Escape(new char[c.size]);
            delete[] block;
            THeapProbeEntry entry;
            EXPECT_EQ(HeapProbeQuarantined(block, &entry), c.kept);
            if (c.kept) {
                // The recorded size is the one asked for, not a size rounded up by the allocator.
                EXPECT_EQ(entry.Size, c.size);
            }
        }
    });
    EXPECT_TRUE(result.Exited && result.ExitCode == 0);
}

TEST_F(HeapProbeTest, TheRingKeepsTheLastReleasesOnly)
{
    const auto result = Child(2, [] {
        // All three blocks are allocated before the first release. Otherwise a freed address could
        // come back as a later block, and the lookups below would no longer tell them apart.
        std::uint64_t* blocks[3];
        for (auto*& block : blocks)
            block = Escape(new std::uint64_t[2]);
        for (auto* block : blocks)
            delete[] block;
        // The third release took the first one's slot and freed it.
        EXPECT_FALSE(HeapProbeQuarantined(blocks[0]));
        EXPECT_TRUE(HeapProbeQuarantined(blocks[1]));
        EXPECT_TRUE(HeapProbeQuarantined(blocks[2]));
    });
    EXPECT_TRUE(result.Exited && result.ExitCode == 0);
}

TEST_F(HeapProbeTest, ThreadsAllocatingAndReleasingAtOnceKeepTheHeapSound)
{
    // A ring smaller than the releases, so slots are reused (and blocks
    // really freed) while other threads quarantine theirs.
    const auto result = Child(1024, [] {
        constexpr int kThreads = 4;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 20000; ++i) {
                    // The sizes run from 1 to 16 words, or 8 to 128 bytes, so every block is
                    // eligible for the quarantine. Four threads make 80000 releases on 1024 slots,
                    // which means that a slot is reused about 78 times.
                    auto* block = Escape(new std::uint64_t[1 + (i + t) % 16]);
                    block[0] = static_cast<std::uint64_t>(i);
                    delete[] block;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        // A double free or a poisoned live block would have ended the child
        // in the C library's checks; the probe still works afterwards.
        auto* block = Escape(new std::uint64_t[2]);
        delete[] block;
        EXPECT_TRUE(HeapProbeQuarantined(block));
    });
    EXPECT_TRUE(result.Exited && result.ExitCode == 0);
}

TEST_F(HeapProbeTest, PoisonsTheWholeWordsOfTheFirst64Bytes)
{
    const auto result = Child(1, [] {
        // Poison is written in whole words and at most eight of them. 20 bytes give 2 words and
        // leave 4 bytes of 0x11; 100 bytes give 8 words and leave 36.
        const struct { std::size_t size; std::size_t poisonedWords; } cases[] = {{24, 3}, {100, 8}, {20, 2}, {8, 1}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.size);
            auto* block = Escape(new unsigned char[c.size]);
            std::memset(block, 0x11, c.size);
            delete[] block;
            // On failure the assertion leaves the body at once, so the code below does not read a
            // block that was really freed. Child still reports the failure afterwards.
            ASSERT_TRUE(HeapProbeQuarantined(block));
            // The quarantine keeps the block allocated, so it can still be read.
            unsigned char now[128];
            std::memcpy(now, Escape(block), c.size);
            for (std::size_t i = 0; i < c.poisonedWords; ++i) {
                std::uint64_t word;
                std::memcpy(&word, now + i * 8, 8);
                EXPECT_EQ(word, 0x0000BADD00000000ull) << "word " << i;
            }
            for (std::size_t i = c.poisonedWords * 8; i < c.size; ++i)
                EXPECT_EQ(now[i], 0x11) << "byte " << i;
        }
    });
    EXPECT_TRUE(result.Exited && result.ExitCode == 0);
}

TEST_F(HeapProbeTest, NamesTheClassOfAReleasedObject)
{
    const auto result = Child(1, [] {
        static const char text[] = "a string in the program's image";
        struct TCase
        {
            const char* name;
            void* block;
            void (*release)(void*);
            const char* expected;
        };
        // An empty expected name means that the block is recorded but not named: a template
        // instance, a vtable in another image or no vtable at all. The long name is cut after 63
        // characters: 51 for the namespace, 2 for the colons and the first 10 of the class name.
        const TCase cases[] = {
            {"nested class", Made(new HeapProbeTypes::TOuter::TInner), &Release<HeapProbeTypes::TOuter::TInner>,
             "HeapProbeTypes::TOuter::TInner"},
            {"class of the library", Made(new TProbeSample), &Release<TProbeSample>, "TProbeSample"},
            {"unnamed namespace", Made(new TLocalSample), &Release<TLocalSample>, "(anonymous namespace)::TLocalSample"},
            {"long name, cut", Made(new LongName::TAnotherRatherLongClassName), &Release<LongName::TAnotherRatherLongClassName>,
             "AVeryLongNamespaceNameThatGoesOnAndOnForTheSakeOfIt::TAnotherRa"},
            {"template", Made(new TBox<int>), &Release<TBox<int>>, ""},
            {"vtable outside the program", Made(new std::bad_alloc), &Release<std::bad_alloc>, ""},
            {"no vtable", Made(new TPlain{text, 7}), &Release<TPlain>, ""},
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Read before the release, which overwrites it. The entry must have kept this original
            // value, which for the classes with virtual functions is the vtable pointer.
            std::uint64_t firstWord;
            std::memcpy(&firstWord, c.block, 8);
            c.release(c.block);
            THeapProbeEntry entry;
            ASSERT_TRUE(HeapProbeQuarantined(c.block, &entry));
            EXPECT_STREQ(entry.ClassName, c.expected);
            EXPECT_EQ(entry.FirstWord, firstWord);
        }
    });
    EXPECT_TRUE(result.Exited && result.ExitCode == 0);
}

TEST_F(HeapProbeTest, UseOfAReleasedObjectIsReportedAndStillFaults)
{
    const auto result = Child(1, [] {
        auto* victim = new HeapProbeTypes::TOuter::TInner;
        // The parent cannot know the address the child will get, so the child logs it and the
        // parent builds its pattern around that number.
        WriteDiagnosticsLine(u"victim "_s + Hex16(victim));
        delete victim;
        HeapProbeTypes::TOuter::TInner* volatile stale = victim;
        stale->Touch();   // reads the poisoned vtable pointer: faults
        // Reached only if the call did not fault. The parent would then see an exit with code 4
        // where it expects a signal.
        _exit(4);
    });
    EXPECT_TRUE(result.Signaled);
    EXPECT_EQ(result.Signal, SIGSEGV);
    const QString log = Log();
    const QRegularExpressionMatch victim = QRegularExpression(u"victim ([0-9a-f]{16})\r\n"_s).match(log);
    ASSERT_TRUE(victim.hasMatch()) << log.toStdString();
    const QString reg = u"[a-z0-9 ]{3} [0-9a-f]{16}"_s;
    // Addresses differ from run to run, so they are matched by shape, while labels, order and line
    // ends are fixed. The registers come in four rows of four.
    const QString header = u"\r\n"_s + kTimestamp + u"=== a released object was used again ===\r\n"
        "  thread    : [0-9a-f]{16}\r\n"
        "  fault at  : [0-9a-f]{16}  reading [0-9a-f]{16}\r\n"
        "  marked    : yes, as released memory\r\n"
        "(rax [0-9a-f]{16}  rbx [0-9a-f]{16}  rcx [0-9a-f]{16}  rdx [0-9a-f]{16}\r\n"
        "rsi [0-9a-f]{16}  rdi [0-9a-f]{16}  rbp [0-9a-f]{16}  rsp [0-9a-f]{16}\r\n"
        "r8  [0-9a-f]{16}  r9  [0-9a-f]{16}  r10 [0-9a-f]{16}  r11 [0-9a-f]{16}\r\n"
        "r12 [0-9a-f]{16}  r13 [0-9a-f]{16}  r14 [0-9a-f]{16}  r15 [0-9a-f]{16}\r\n)"
        "  used at:\r\n(    [0-9a-f]{16}[^\r\n]*\r\n)+"_s;
    EXPECT_TRUE(QRegularExpression(header).match(log).hasMatch()) << log.toStdString();
    // The block is tied to the victim by its logged address. Which register still points into it
    // depends on the generated code, so any of the sixteen is accepted, as is a value on the
    // stack. Both words of the 16-byte object must show the poison.
    const QString finding = u"\r\nreleased block "_s + victim.captured(1)
        + u" size 16 released on thread [0-9a-f]{16} -- (rax|rbx|rcx|rdx|rsi|rdi|rbp|rsp|r8 |r9 |r1[0-5]|a value on the stack) points into it\r\n"
          "  it was: HeapProbeTypes::TOuter::TInner\r\n"
          "  released at:\r\n"
          "    [0-9a-f]{16}  [^\r\n]*ZelCoreTests[^\r\n]*\r\n"   // the destructor that called delete
          "(    [0-9a-f]{16}[^\r\n]*\r\n)*"
          "  block now:\r\n"
          "    \\+0000000000000000 0000badd00000000\r\n"
          "    \\+0000000000000008 0000badd00000000\r\n"_s;
    EXPECT_TRUE(QRegularExpression(finding).match(log).hasMatch()) << log.toStdString();
    // A register given as the reason really held the block's address.
    const QRegularExpressionMatch reason = QRegularExpression(u"-- (.+?) points into it"_s).match(log);
    ASSERT_TRUE(reason.hasMatch());
    // Stack values do not appear in the register rows, so only a register can be checked. A short
    // name is captured with its padding, as "r8 ", and therefore matches the row's "r8  " followed
    // by the address.
    if (reason.captured(1) != u"a value on the stack"_s) {
        EXPECT_TRUE(log.contains(reason.captured(1) + u" "_s + victim.captured(1))) << log.toStdString();
    }
}

TEST_F(HeapProbeTest, FaultsUnrelatedToReleasedMemoryWriteNothing)
{
    const auto result = Child(1, [] {
        // An address in the first page is not mapped, so the read faults, yet the address does not
        // look like poison.
        volatile int* unmapped = reinterpret_cast<volatile int*>(0x10);
        [[maybe_unused]] int value = *unmapped;
        _exit(4);
    });
    EXPECT_TRUE(result.Signaled);
    EXPECT_EQ(result.Signal, SIGSEGV);
    EXPECT_FALSE(Log().contains(u"=== a released object was used again ==="_s)) << Log().toStdString();
}

TEST_F(HeapProbeTest, ReportsStopAfterFiftyWithOneClosingLine)
{
    const auto result = Child(0, [] {
        // Installed before the probe, so the probe chains to it and one child
        // can fault again and again.
        struct sigaction action{};
        action.sa_sigaction = &RecoveringHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(SIGSEGV, &action, nullptr);
        ArmHeapProbe(1);
        for (int i = 0; i < 53; ++i) {
            // sigsetjmp returns 0 when it saves the point and 1 when the handler jumps back to it.
            // Each round therefore faults once and moves on to the next value of i.
            if (sigsetjmp(recoverPoint, 1) == 0) {
                // The address tells the rounds apart in the log. The 50th has i = 49 and adds 8 *
                // 49 = 392 = 0x188; the 51st adds 400 = 0x190.
                volatile int* marked = reinterpret_cast<volatile int*>(0xBADD00000000ull + 8 * i);
                [[maybe_unused]] int value = *marked;
                ADD_FAILURE() << "no fault";
            }
        }
    });
    EXPECT_TRUE(result.Exited && result.ExitCode == 0);
    const QString log = Log();
    EXPECT_EQ(log.count(u"=== a released object was used again ==="_s), 50);
    EXPECT_EQ(log.count(u"  marked    : yes, as released memory\r\n"_s), 50);
    // Three faults follow the 50th, but the closing line may appear only once.
    EXPECT_EQ(log.count(u"=== that is "_s), 1);
    EXPECT_TRUE(QRegularExpression(u"\r\n"_s + kTimestamp
                                   + u"=== that is 50 findings; the rest of this run is not being written down ===\r\n$"_s)
                    .match(log).hasMatch());
    // The 50th fault had the pointer 0xbadd00000188 in a register; the 51st is not written.
    EXPECT_TRUE(log.contains(u"0000badd00000188"_s));
    EXPECT_FALSE(log.contains(u"0000badd00000190"_s));
}

TEST_F(HeapProbeTest, SelfTestWritesAReportWhenArmedAndNothingOtherwise)
{
    // The self-test ends in a fault only while the probe is armed. Unarmed, it returns and the
    // child exits normally.
    const auto armed = Child(1, [] { HeapProbeSelfTest(); });
    EXPECT_TRUE(armed.Signaled);
    EXPECT_TRUE(Log().contains(u"=== a released object was used again ===\r\n"_s));
    EXPECT_TRUE(Log().contains(u"  it was: TProbeSample\r\n"_s)) << Log().toStdString();

    // The first child's log has to go, because the second child's silence is judged by the file
    // not existing.
    QFile::remove(LogPath());
    const auto unarmed = Child(0, [] { HeapProbeSelfTest(); });
    EXPECT_TRUE(unarmed.Exited && unarmed.ExitCode == 0);
    EXPECT_FALSE(QFile::exists(LogPath()));
}

TEST_F(HeapProbeTest, DisarmingReleasesTheQuarantineAndRestoresTheHandler)
{
    const auto result = Child(0, [] {
        struct sigaction before{};
        // With no new action given, sigaction only reports the current one, here the handler in
        // place before the probe is armed.
        sigaction(SIGSEGV, nullptr, &before);
        ArmHeapProbe(1);
        auto* block = Escape(new std::uint64_t[2]);
        delete[] block;
        ASSERT_TRUE(HeapProbeQuarantined(block));
        DisarmHeapProbe();
        EXPECT_FALSE(HeapProbeArmed());
        // The block has left the quarantine by now, so its address may be looked up but its
        // content must not be read.
        EXPECT_FALSE(HeapProbeQuarantined(block));
        struct sigaction after{};
        sigaction(SIGSEGV, nullptr, &after);
        EXPECT_EQ(reinterpret_cast<void*>(after.sa_sigaction), reinterpret_cast<void*>(before.sa_sigaction));
        // Unarmed again, allocation and release go straight through.
        delete Escape(new std::uint64_t(1));
    });
    EXPECT_TRUE(result.Exited && result.ExitCode == 0);
}

TEST_F(HeapProbeTest, RunsBeforeTheCrashGuardAndLeavesItsFaultsToIt)
{
    // Exactly one of the two flags is set in each row: a fault must be written down by the probe
    // or by the crash guard, not by both.
    const struct { const char* name; void (*fault)(); bool released, overflow; } cases[] = {
        {"released object used", &UseReleasedObject, true, false},
        {"stack overflow", [] { Recurse(0); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(LogPath());
        const auto result = Child(0, [&] {
            ArmCrashGuard();     // the debug-level module arms it first
            // Armed second, the probe sees a fault first and must pass on what is not its own. In
            // the overflow row a handler can run only on an alternate signal stack, since the
            // normal one is used up.
            ArmHeapProbe(1);
            c.fault();
            _exit(4);
        });
        EXPECT_TRUE(result.Signaled);
        EXPECT_EQ(result.Signal, SIGSEGV);
        const QString log = Log();
        EXPECT_EQ(log.contains(u"=== a released object was used again ===\r\n"_s), c.released) << log.toStdString();
        EXPECT_EQ(log.contains(u"STACK OVERFLOW ("_s), c.overflow) << log.toStdString();
        EXPECT_EQ(log.contains(u"  frames:"_s), c.overflow);
    }
}
