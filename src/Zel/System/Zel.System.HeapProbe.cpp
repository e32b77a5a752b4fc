/*
 * Catches the use of small heap objects after their release, by replacing the global operator new
 * and delete. While armed, Allocate records blocks of 8 to 1024 bytes in an address map; Release
 * looks a block up there, and Quarantine poisons it and parks it in a ring until a later release
 * takes the slot. On SIGSEGV or SIGBUS, FaultHandler lets Report match registers and stack words
 * against the parked blocks, then chains to the earlier handler. The tables must exist before
 * armed is set, and DisarmHeapProbe waits for the users count before it unmaps them.
 */
#include "Zel.System.HeapProbe.h"

#include "Zel.System.CrashGuard.h"
#include "Zel.System.DiagnosticsWriter.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QString>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <new>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// 2^20 entries of 16 bytes make 16 MiB of address space. The count must stay a power of two,
// because kMapMask stands in for the modulo.
constexpr std::size_t kMapEntries = std::size_t{1} << 20;
constexpr std::uint64_t kMapMask = kMapEntries - 1;
constexpr int kProbes = 8;
// Quarantine reads the first eight bytes of a block as one word, so nothing smaller may be
// tracked.
constexpr std::size_t kSmallestTracked = 8;
constexpr std::size_t kLargestTracked = 1024;
constexpr std::size_t kPoisonedBytes = 64;
// A pointer read from a poisoned field and followed at a small offset lands
// in the marked range, which no mapping ever occupies.
constexpr std::uint64_t kPoison = 0x0000BADD00000000ull;
// The range starts at kPoison itself and spans 64 KiB: a field at offset 0x18 of a poisoned
// pointer gives 0xBADD00000018, which is still marked.
constexpr std::uintptr_t kMarkedLow = 0xBADD00000000ull;
constexpr std::uintptr_t kMarkedHigh = 0xBADD0000FFFFull;
constexpr std::int64_t kDefaultEntries = 16384;
constexpr std::int64_t kMostEntries = std::int64_t{1} << 24;
constexpr int kReleaseFrames = 8;
constexpr int kUseFrames = 12;
constexpr int kMaxFindings = 4;
constexpr int kMaxReports = 50;
constexpr std::uintptr_t kStackReach = 16384;
constexpr int kMaxStackWords = 512;
constexpr std::uintptr_t kLowestPointer = 0x10000;
// Stack words from here up are ignored, the poison value among them, so marks are looked for only
// in the fault address and the registers.
constexpr std::uintptr_t kHighestPointer = 0x7FF000000000ull;
constexpr std::size_t kAddressTextMax = 200;

// Block 0 means a free entry. Fresh anonymous pages are zero, so a new map needs no initialising.
struct TMapEntry
{
    std::atomic<std::uintptr_t> Block;
    std::atomic<std::size_t> Size;
};

// One parked block with what was known at its release. Block 0 marks a slot that holds nothing,
// and zeros fill Released after the last captured frame.
struct TRingSlot
{
    std::atomic<std::uintptr_t> Block;
    std::size_t Size;
    std::uint32_t Thread;
    char ClassName[64];
    std::uint64_t FirstWord;
    std::uintptr_t Released[kReleaseFrames];
};

// Half-open: High is the first address past the segment.
struct TRange
{
    std::uintptr_t Low;
    std::uintptr_t High;
};

std::atomic<bool> armed{false};
// Threads inside the armed paths; disarming waits for them before it unmaps.
std::atomic<int> users{0};
TMapEntry* addressMap = nullptr;
TRingSlot* ring = nullptr;
std::size_t ringBytes = 0;
std::uint64_t ringMask = 0;
// Number of the latest release, -1 before the first. It keeps growing past the ring's size;
// masking it gives the slot.
std::atomic<std::int64_t> ringCounter{-1};
std::atomic<int> reportCount{0};
std::atomic<TAddressToTextProc> addressToText{nullptr};
constexpr int kHandledSignals[] = {SIGSEGV, SIGBUS};
// In the order of kHandledSignals: 0 for SIGSEGV, 1 for SIGBUS. The entries stay filled after
// disarming, since a handler left in place still chains through them.
struct sigaction previousActions[2];
bool handlerInstalled = false;

// Loaded segments of the program's own images (the executable and the
// libraries beside this one), where its vtables and type names live.
TRange images[256];
int imageCount = 0;
char ownFolder[4096];

// Initial-exec: this library is loaded with the program, and a signal
// handler must not reach __tls_get_addr's lazy allocation.
[[gnu::tls_model("initial-exec")]] thread_local bool inHandler = false;
// Set while a release is being quarantined, so nothing it calls recurses.
[[gnu::tls_model("initial-exec")]] thread_local bool inRelease = false;

std::uint32_t CurrentThreadId()
{
    return static_cast<std::uint32_t>(syscall(SYS_gettid));
}

// Keeps the map and the ring mapped while it lives, provided Active is true. Its holder must not
// call DisarmHeapProbe, which would wait for the holder's own count to fall.
class TUseGuard
{
public:
    TUseGuard()
    {
        // The count goes up before armed is read. In the other order, disarming could see no users
        // and unmap the tables between the two steps.
        users.fetch_add(1, std::memory_order_acquire);
        FActive = armed.load(std::memory_order_acquire);
    }
    ~TUseGuard() { users.fetch_sub(1, std::memory_order_release); }
    bool Active() const { return FActive; }

private:
    bool FActive;
};

std::uint64_t Hash(std::uintptr_t block)
{
    // malloc's blocks are aligned to 16 bytes, so the low four bits say nothing and are dropped.
    // The multiplier is odd, so 2^20 consecutive 16-byte steps fall on 2^20 different entries.
    return ((static_cast<std::uint64_t>(block) >> 4) * 2654435761ull) & kMapMask;
}

// Enters the block or renews its size. Both passes look at the same eight entries, wrapping at the
// map's end. The search for the address must finish before a free entry is claimed, since an
// emptied entry may come before the block's old one.
void Track(std::uintptr_t block, std::size_t size)
{
    const std::uint64_t h = Hash(block);
    // An entry left behind by a block that was freed past us (free() on a
    // new'd block) must not lend its old size to the new one.
    for (int i = 0; i < kProbes; ++i) {
        TMapEntry& e = addressMap[(h + i) & kMapMask];
        if (e.Block.load(std::memory_order_acquire) == block) {
            e.Size.store(size, std::memory_order_release);
            return;
        }
    }
    for (int i = 0; i < kProbes; ++i) {
        TMapEntry& e = addressMap[(h + i) & kMapMask];
        std::uintptr_t expected = 0;
        // Another thread may claim the same free entry first; the exchange then fails and the next
        // probe is tried.
        if (e.Block.compare_exchange_strong(expected, block, std::memory_order_acq_rel)) {
            e.Size.store(size, std::memory_order_release);
            return;
        }
    }
    // All 8 probes taken: the block goes untracked.
}

// Removes the block and returns its size, or 0 when the map does not hold it. The search does not
// stop at a free entry, because removals leave holes and the block may sit behind one.
std::size_t Untrack(std::uintptr_t block)
{
    const std::uint64_t h = Hash(block);
    for (int i = 0; i < kProbes; ++i) {
        TMapEntry& e = addressMap[(h + i) & kMapMask];
        if (e.Block.load(std::memory_order_acquire) != block)
            continue;
        const std::size_t size = e.Size.load(std::memory_order_acquire);
        std::uintptr_t expected = block;
        // When two threads release the same entry, only the one whose exchange succeeds gets the
        // size, so the entry leads to one quarantine.
        if (e.Block.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
            return size;
    }
    return 0;
}

// Finds the image segment that holds all length bytes from address. ClassNameOf asks this before
// it follows a pointer, so an arbitrary first word is turned away instead of read through. The
// last condition rejects a sum that wrapped around.
const TRange* RangeOf(std::uintptr_t address, std::size_t length)
{
    for (int i = 0; i < imageCount; ++i)
        if (address >= images[i].Low && address + length <= images[i].High && address + length >= address)
            return &images[i];
    return nullptr;
}

bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

class TNameOut
{
public:
    // Needs a size of at least 1. Text that does not fit is cut off silently, with room kept for
    // the terminator: a 64-byte buffer takes 63 characters.
    TNameOut(char* out, std::size_t size) : FOut(out), FSize(size) { FOut[0] = '\0'; }
    void Add(const char* text, std::size_t length)
    {
        for (std::size_t i = 0; i < length && FLength + 1 < FSize; ++i)
            FOut[FLength++] = text[i];
        FOut[FLength] = '\0';
    }
    std::size_t Length() const { return FLength; }

private:
    char* FOut;
    std::size_t FSize;
    std::size_t FLength = 0;
};

// One <source-name>: a decimal length and that many name characters.
bool DecodeSourceName(const char* s, std::size_t available, std::size_t& pos, TNameOut& out)
{
    if (pos >= available || s[pos] < '1' || s[pos] > '9')
        return false;
    std::size_t length = 0;
    while (pos < available && s[pos] >= '0' && s[pos] <= '9') {
        length = length * 10 + static_cast<std::size_t>(s[pos] - '0');
        // Ends a long run of digits before the length can overflow.
        if (length > 4096)
            return false;
        ++pos;
    }
    // pos is at most available here, so the subtraction cannot wrap.
    if (length > available - pos)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (!IsNameChar(s[pos + i]))
            return false;
    // The Itanium ABI's compilers name an unnamed namespace in the manner of 12_GLOBAL__N_1; its
    // first ten characters match and the readable form is written instead.
    static constexpr char anonymous[] = "_GLOBAL__N";
    if (length >= sizeof anonymous - 1 && std::memcmp(s + pos, anonymous, sizeof anonymous - 1) == 0)
        out.Add("(anonymous namespace)", 21);
    else
        out.Add(s + pos, length);
    pos += length;
    return true;
}

// Decodes the mangled name of a plain or nested class ("7TSample",
// "N5Outer4NameE", with "St" for std) into "Outer::Name". Anything else
// (templates, substitutions, local classes) gives false.
bool DecodeTypeName(const char* s, std::size_t available, char* out, std::size_t outSize)
{
    TNameOut name(out, outSize);
    std::size_t pos = 0;
    // GCC's library puts a star before some type names to have them compared by address; it is no
    // part of the name.
    if (pos < available && s[pos] == '*')
        ++pos;
    const bool nested = pos < available && s[pos] == 'N';
    if (nested)
        ++pos;
    bool first = true;
    // St9exception becomes std::exception: the prefix counts as the first part, so the loop puts
    // :: before the next one.
    if (pos + 1 < available && s[pos] == 'S' && s[pos + 1] == 't') {
        name.Add("std", 3);
        pos += 2;
        first = false;
    }
    // For N5Outer4NameE the first round reads 5Outer, the second adds :: and reads 4Name, and the
    // E ends the loop. Without the N exactly one part is read.
    do {
        if (!first)
            name.Add("::", 2);
        if (!DecodeSourceName(s, available, pos, name))
            return false;
        first = false;
    } while (nested && pos < available && s[pos] != 'E');
    if (nested) {
        if (pos >= available || s[pos] != 'E')
            return false;
        ++pos;
    }
    return pos < available && s[pos] == '\0' && name.Length() > 0;
}

// A C++ object begins with its vtable pointer; the word before the vtable
// points at the type_info, whose second word is the mangled class name.
void ClassNameOf(std::uint64_t firstWord, char* out, std::size_t outSize)
{
    out[0] = '\0';
    const auto vptr = static_cast<std::uintptr_t>(firstWord);
    // The type_info pointer sits at vptr - 8, so the range must cover that word and the first
    // table entry. Testing vptr < 8 keeps the subtraction from wrapping.
    if (vptr % 8 != 0 || vptr < 8 || !RangeOf(vptr - 8, 16))
        return;
    const std::uintptr_t typeInfo = reinterpret_cast<const std::uintptr_t*>(vptr)[-1];
    if (typeInfo % 8 != 0 || !RangeOf(typeInfo, 16))
        return;
    const std::uintptr_t mangled = reinterpret_cast<const std::uintptr_t*>(typeInfo)[1];
    const TRange* range = RangeOf(mangled, 1);
    if (!range)
        return;
    // A failed decode may have left part of a name in out, so it is cleared.
    if (!DecodeTypeName(reinterpret_cast<const char*>(mangled), range->High - mangled, out, outSize))
        out[0] = '\0';
}

// Up to max return addresses of the current stack, starting at caller
// (the frames of the probe itself are left out when caller is found).
int CaptureFrom(std::uintptr_t* out, int max, void* caller)
{
    void* frames[32];
    const int count = backtrace(frames, 32);
    int start = 0;
    // caller is the return address taken in operator delete, so the trace begins at the code that
    // deleted the block. If it is not among the captured frames, start stays 0 and the probe's own
    // frames are included.
    for (int i = 0; i < count; ++i)
        if (frames[i] == caller) {
            start = i;
            break;
        }
    int n = 0;
    for (int i = start; i < count && n < max; ++i)
        out[n++] = reinterpret_cast<std::uintptr_t>(frames[i]);
    for (int i = n; i < max; ++i)
        out[i] = 0;
    return n;
}

// Poisons the block and parks it in the ring, freeing the block that held the slot before. With
// 16384 entries, release number 16384 (counted from 0) takes slot 0 again and frees the block
// parked there first.
[[gnu::noinline]] void Quarantine(void* block, std::size_t size, void* caller)
{
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    std::uint64_t firstWord;
    // The word and the class name must be taken before the poison overwrites them. The destructors
    // have already run, so the vtable pointer may be that of a base class.
    std::memcpy(&firstWord, block, sizeof firstWord);
    char className[64];
    ClassNameOf(firstWord, className, sizeof className);
    // Whole words only: a 20-byte block gets two, and its last four bytes keep their contents.
    const std::size_t words = (size < kPoisonedBytes ? size : kPoisonedBytes) / 8;
    for (std::size_t i = 0; i < words; ++i)
        std::memcpy(static_cast<char*>(block) + i * 8, &kPoison, 8);
    std::uintptr_t released[kReleaseFrames];
    CaptureFrom(released, kReleaseFrames, caller);

    const std::int64_t number = ringCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    TRingSlot& slot = ring[static_cast<std::uint64_t>(number) & ringMask];
    const std::uintptr_t older = slot.Block.exchange(address, std::memory_order_acq_rel);
    slot.Size = size;
    slot.Thread = CurrentThreadId();
    std::memcpy(slot.ClassName, className, sizeof className);
    slot.FirstWord = firstWord;
    std::memcpy(slot.Released, released, sizeof released);
    // std::free and not delete, which would send the old block through Release again.
    if (older)
        std::free(reinterpret_cast<void*>(older));
}

void* AllocateOrThrow(std::size_t size)
{
    // malloc(0) may return null, which the loop below would take for exhausted memory.
    if (size == 0)
        size = 1;
    for (;;) {
        if (void* p = std::malloc(size))
            return p;
        // The handler may free memory or install another handler, so it is fetched afresh after
        // each failed attempt.
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* AllocateAlignedOrThrow(std::size_t size, std::align_val_t alignment)
{
    std::size_t align = static_cast<std::size_t>(alignment);
    // posix_memalign accepts only multiples of the pointer size, so a smaller alignment is raised
    // to it.
    if (align < sizeof(void*))
        align = sizeof(void*);
    if (size == 0)
        size = 1;
    for (;;) {
        void* p = nullptr;
        if (posix_memalign(&p, align, size) == 0)
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* Allocate(std::size_t size)
{
    void* p = AllocateOrThrow(size);
    // The relaxed test keeps the unarmed path cheap; the guard then repeats it in a way that also
    // holds off the unmapping.
    if (armed.load(std::memory_order_relaxed) && size >= kSmallestTracked && size <= kLargestTracked) {
        TUseGuard guard;
        if (guard.Active())
            Track(reinterpret_cast<std::uintptr_t>(p), size);
    }
    return p;
}

// Any exception becomes null, one thrown by a new-handler included.
void* AllocateNoThrow(std::size_t size) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}

// Frees the block or hands it to Quarantine. Size 0 from Untrack means a block the map does not
// know, such as one allocated before arming or larger than 1024 bytes; it is freed at once.
void Release(void* block, void* caller) noexcept
{
    if (!block)
        return;
    if (!armed.load(std::memory_order_relaxed) || inRelease) {
        std::free(block);
        return;
    }
    TUseGuard guard;
    const std::size_t size = guard.Active() ? Untrack(reinterpret_cast<std::uintptr_t>(block)) : 0;
    // The fault handler's own releases (and those of handlers it chains to)
    // stay out of the quarantine it is reading.
    if (size == 0 || inHandler) {
        std::free(block);
        return;
    }
    inRelease = true;
    Quarantine(block, size, caller);
    inRelease = false;
}

// Reads memory that may not be mapped without faulting: the kernel copies
// it for us and reports a hole as an error.
bool SafeRead(std::uintptr_t address, void* buffer, std::size_t size)
{
    iovec local{buffer, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    // A copy that stops partway returns fewer bytes than asked for and counts as a failure.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

bool IsMarked(std::uintptr_t value)
{
    return value >= kMarkedLow && value <= kMarkedHigh;
}

// In step with kRegisterName. Report relies on RSP being at index 7.
constexpr int kRegisterIndex[16] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI, REG_RBP, REG_RSP,
                                    REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
// Padded to three characters so that the register columns line up.
constexpr const char* kRegisterName[16] = {"rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rbp", "rsp",
                                           "r8 ", "r9 ", "r10", "r11", "r12", "r13", "r14", "r15"};

// A copy of a ring slot made for the report. Reason points at a string literal, so nothing has to
// be released.
struct TFinding
{
    std::uintptr_t Block;
    std::size_t Size;
    std::uint32_t Thread;
    char ClassName[64];
    std::uint64_t FirstWord;
    std::uintptr_t Released[kReleaseFrames];
    const char* Reason;
};

// Distinct plausible pointers on the stack from sp upwards, sorted.
int CollectStackWords(std::uintptr_t sp, std::uintptr_t* words)
{
    int count = 0;
    std::uintptr_t pos = sp & ~std::uintptr_t{7};
    const std::uintptr_t end = pos + kStackReach;
    std::uintptr_t chunk[512];
    while (pos < end && count < kMaxStackWords) {
        // Each read ends at a page boundary, so an unmapped page spoils only its own chunk: from
        // 0x1238 the first read stops at 0x2000. No read is then larger than the 4096 bytes of
        // chunk.
        std::uintptr_t chunkEnd = (pos | 4095) + 1;
        if (chunkEnd > end)
            chunkEnd = end;
        const std::size_t bytes = chunkEnd - pos;
        if (!SafeRead(pos, chunk, bytes))
            break;   // the end of the stack's region
        for (std::size_t i = 0; i < bytes / 8 && count < kMaxStackWords; ++i) {
            const std::uintptr_t v = chunk[i];
            if (v <= kLowestPointer || v >= kHighestPointer)
                continue;
            // Insertion into the sorted list, skipping duplicates.
            int at = count;
            // With 10 and 30 in the list, 20 stops at position 1 and 30 moves up. AnyWordIn
            // depends on this order.
            while (at > 0 && words[at - 1] > v)
                --at;
            if (at > 0 && words[at - 1] == v)
                continue;
            for (int j = count; j > at; --j)
                words[j] = words[j - 1];
            words[at] = v;
            ++count;
        }
        pos = chunkEnd;
    }
    return count;
}

// Tells whether a word lies from low up to but not including high. The halving finds the first
// word not below low, which works only on a sorted list.
bool AnyWordIn(const std::uintptr_t* words, int count, std::uintptr_t low, std::uintptr_t high)
{
    int lo = 0;
    int hi = count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (words[mid] < low)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < count && words[lo] < high;
}

// Writes one address, followed by its text when a translator is set. The translator runs inside
// the fault handler, and the length it returns is capped so that a larger count cannot lead past
// the buffer.
void AddAddressLine(TDiagnosticsText& text, std::uintptr_t address)
{
    text.Add("    ").AddHex(address, 16, false);
    if (const TAddressToTextProc proc = addressToText.load()) {
        char buffer[kAddressTextMax + 1];
        const std::size_t n = proc(address, buffer, sizeof buffer);
        if (n > 0)
            text.Add("  ").Add(buffer, n < kAddressTextMax ? n : kAddressTextMax);
    }
    text.AddLineEnd();
}

void AddFinding(TDiagnosticsText& text, const TFinding& f)
{
    text.AddLineEnd()
        .Add("released block ").AddHex(f.Block, 16, false)
        .Add(" size ").AddDec(static_cast<std::int64_t>(f.Size))
        .Add(" released on thread ").AddHex(f.Thread, 16, false)
        .Add(" -- ").Add(f.Reason).Add(" points into it").AddLineEnd();
    text.Add("  it was: ");
    if (f.ClassName[0])
        text.Add(f.ClassName);
    else
        text.Add("not an object; first word was $").AddHex(f.FirstWord, 16, true);
    text.AddLineEnd();
    text.Add("  released at:").AddLineEnd();
    for (const std::uintptr_t address : f.Released)
        if (address)
            AddAddressLine(text, address);
    text.Add("  block now:").AddLineEnd();
    // At most the first four words, all of which Quarantine poisoned. One that shows something
    // else was written after the release, or could not be read if it shows 0.
    for (std::size_t offset = 0; offset < 32 && offset + 8 <= f.Size; offset += 8) {
        std::uint64_t word = 0;
        SafeRead(f.Block + offset, &word, 8);
        text.Add("    +").AddHex(offset, 16, false).Add(" ").AddHex(word, 16, false).AddLineEnd();
    }
}

// Writes a report when the fault has to do with released memory. The evidence is a marked fault
// address or register, or a register or stack word that points into a parked block; a crash with
// none of these leaves no report.
void Report(const siginfo_t* info, const ucontext_t* context)
{
    const std::uintptr_t data = reinterpret_cast<std::uintptr_t>(info->si_addr);
    std::uintptr_t regs[16];
    // On x86-64 with 48-bit addresses the marked range is not canonical, so a fault there arrives
    // with si_addr 0. The registers may still show the marked value.
    bool marked = IsMarked(data);
    for (int i = 0; i < 16; ++i) {
        regs[i] = static_cast<std::uintptr_t>(context->uc_mcontext.gregs[kRegisterIndex[i]]);
        marked = marked || IsMarked(regs[i]);
    }
    std::uintptr_t words[kMaxStackWords];
    const int wordCount = CollectStackWords(regs[7], words);

    TFinding findings[kMaxFindings];
    int findingCount = 0;
    const std::int64_t used = ringCounter.load(std::memory_order_acquire) + 1;
    // After three releases the counter is 2 and three slots are read; once the ring has wrapped,
    // the count is held to its size.
    const std::uint64_t slotCount = used < static_cast<std::int64_t>(ringMask + 1) ? static_cast<std::uint64_t>(used) : ringMask + 1;
    for (std::uint64_t s = 0; s < slotCount && findingCount < kMaxFindings; ++s) {
        const TRingSlot& slot = ring[s];
        const std::uintptr_t block = slot.Block.load(std::memory_order_acquire);
        if (!block)
            continue;
        const std::size_t size = slot.Size;
        const char* reason = nullptr;
        // The first matching register in table order gives the reason, and the stack is asked only
        // when no register matches. A pointer just past the block's end does not count.
        for (int i = 0; i < 16 && !reason; ++i)
            if (regs[i] >= block && regs[i] < block + size)
                reason = kRegisterName[i];
        if (!reason && AnyWordIn(words, wordCount, block, block + size))
            reason = "a value on the stack";
        if (!reason)
            continue;
        TFinding& f = findings[findingCount++];
        f.Block = block;
        f.Size = size;
        f.Thread = slot.Thread;
        std::memcpy(f.ClassName, slot.ClassName, sizeof f.ClassName);
        f.ClassName[63] = '\0';
        f.FirstWord = slot.FirstWord;
        std::memcpy(f.Released, slot.Released, sizeof f.Released);
        f.Reason = reason;
    }
    // A marked value without a matching block is still reported, since the block may have left the
    // ring by now.
    if (findingCount == 0 && !marked)
        return;

    // Fifty reports are written in full, the fifty-first finding writes only the notice, and later
    // ones write nothing.
    const int number = reportCount.fetch_add(1) + 1;
    TDiagnosticsText text;
    if (number == kMaxReports + 1) {
        text.AddLineEnd().AddTimestamp().Add("=== that is ").AddDec(kMaxReports)
            .Add(" findings; the rest of this run is not being written down ===").AddLineEnd();
        text.Write();
        return;
    }
    if (number > kMaxReports)
        return;
    text.AddLineEnd().AddTimestamp().Add("=== a released object was used again ===").AddLineEnd();
    text.Add("  thread    : ").AddHex(CurrentThreadId(), 16, false).AddLineEnd();
    text.Add("  fault at  : ").AddHex(static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RIP]), 16, false)
        .Add("  reading ").AddHex(data, 16, false).AddLineEnd();
    text.Add("  marked    : ").Add(marked ? "yes, as released memory" : "no").AddLineEnd();
    for (int i = 0; i < 16; ++i) {
        text.Add(kRegisterName[i]).Add(" ").AddHex(regs[i], 16, false);
        if (i % 4 == 3)
            text.AddLineEnd();
        else
            text.Add("  ");
    }
    void* frames[kUseFrames];
    const int frameCount = backtrace(frames, kUseFrames);
    text.Add("  used at:").AddLineEnd();
    for (int i = 0; i < frameCount; ++i)
        if (frames[i])
            AddAddressLine(text, reinterpret_cast<std::uintptr_t>(frames[i]));
    for (int i = 0; i < findingCount; ++i)
        AddFinding(text, findings[i]);
    text.Write();
}

void FaultHandler(int sig, siginfo_t* info, void* context)
{
    // The report's own calls may change errno, so it is put back before the next handler runs.
    const int savedErrno = errno;
    // inHandler sends a fault raised while reporting straight to the previous handler instead of
    // starting a second report.
    if (armed.load() && !inHandler) {
        inHandler = true;
        {
            // The guard ends with this inner block, before the chaining. A handler that jumps away
            // would otherwise leave users raised and DisarmHeapProbe waiting forever.
            TUseGuard guard;
            if (guard.Active())
                Report(info, static_cast<const ucontext_t*>(context));
        }
        // Cleared before chaining: a later handler may jump out of this one.
        inHandler = false;
    }
    errno = savedErrno;
    ChainToPreviousHandler(previousActions[sig == SIGSEGV ? 0 : 1], sig, info, context);
}

int CollectImage(dl_phdr_info* info, size_t, void* data)
{
    int& index = *static_cast<int*>(data);
    // The first image dl_iterate_phdr visits is the program itself, which counts as own wherever
    // it lies.
    const bool program = index++ == 0;
    const char* name = info->dlpi_name ? info->dlpi_name : "";
    // ownFolder ends in a slash, so /opt/app/ does not match a library in /opt/app2/, while
    // libraries in its subfolders do match. When it is empty, only the program counts.
    const bool own = program || (ownFolder[0] && std::strncmp(name, ownFolder, std::strlen(ownFolder)) == 0);
    if (!own)
        return 0;
    for (int i = 0; i < info->dlpi_phnum && imageCount < static_cast<int>(std::size(images)); ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        images[imageCount].Low = info->dlpi_addr + ph.p_vaddr;
        images[imageCount].High = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
        ++imageCount;
    }
    return 0;
}

// Rebuilds the image list at each arming. A library loaded later is not in it, so its objects are
// reported without a class name.
void RememberImages()
{
    ownFolder[0] = '\0';
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&ArmHeapProbe), &self) && self.dli_fname) {
        const char* slash = std::strrchr(self.dli_fname, '/');
        const std::size_t length = slash ? static_cast<std::size_t>(slash - self.dli_fname) + 1 : 0;
        // /opt/app/lib.so gives a length of 9, the slash included. A path too long for the buffer
        // leaves ownFolder empty.
        if (length > 0 && length < sizeof ownFolder) {
            std::memcpy(ownFolder, self.dli_fname, length);
            ownFolder[length] = '\0';
        }
    }
    imageCount = 0;
    int index = 0;
    dl_iterate_phdr(&CollectImage, &index);
}

void InitHeapProbe()
{
    ArmHeapProbeFromEnvironment();
}

const TUnitRegistration unitReg("Zel.System.HeapProbe", uoHeapProbe, &InitHeapProbe, &DisarmHeapProbe);

} // namespace

std::int64_t HeapProbeEntriesFor(std::int64_t requested)
{
    return DiagnosticsRingSize(requested, kDefaultEntries, kMostEntries);
}

// Does nothing when already armed, even if another size is asked for. If either table cannot be
// mapped, the probe stays off and no line is written.
void ArmHeapProbe(std::int64_t requestedEntries)
{
    if (armed.load())
        return;
    const std::int64_t entries = HeapProbeEntriesFor(requestedEntries);
    const std::size_t mapBytes = kMapEntries * sizeof(TMapEntry);
    // A slot takes 160 bytes, so 16384 entries need 2.5 MiB and the 2^24 of kMostEntries need 2.5
    // GiB.
    const std::size_t wantRing = static_cast<std::size_t>(entries) * sizeof(TRingSlot);
    // Untouched pages cost nothing, so the largest ring reserves no swap.
    void* mapMemory = mmap(nullptr, mapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    void* ringMemory = mmap(nullptr, wantRing, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapMemory == MAP_FAILED || ringMemory == MAP_FAILED) {
        if (mapMemory != MAP_FAILED)
            munmap(mapMemory, mapBytes);
        if (ringMemory != MAP_FAILED)
            munmap(ringMemory, wantRing);
        return;
    }
    addressMap = static_cast<TMapEntry*>(mapMemory);
    ring = static_cast<TRingSlot*>(ringMemory);
    ringBytes = wantRing;
    // Masking reaches all slots only when entries is a power of two.
    ringMask = static_cast<std::uint64_t>(entries) - 1;
    ringCounter.store(-1);
    RememberImages();
    // backtrace loads its unwinder on first use; do that now, not while
    // releasing a block or inside the fault handler.
    void* warm[2];
    backtrace(warm, 2);
    // From here on other threads may use the tables, so the tables, the counter and the image list
    // must be complete before it.
    armed.store(true);
    for (int i = 0; i < 2; ++i) {
        struct sigaction action{};
        action.sa_sigaction = &FaultHandler;
        // SA_ONSTACK lets a thread that has an alternate signal stack handle a fault caused by
        // overflowing its normal one.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(kHandledSignals[i], &action, &previousActions[i]);
    }
    handlerInstalled = true;
    WriteDiagnosticsLine(DiagnosticsTimestamp() + QStringLiteral("heap probe armed: quarantine %1 entries").arg(entries));
}

// An unset or blank variable leaves the probe off. Any other value arms it, even 0, and text that
// is not a number is passed on as 0.
void ArmHeapProbeFromEnvironment()
{
    const QString value = QString::fromLocal8Bit(qgetenv("ZEL_HEAP_PROBE")).trimmed();
    if (value.isEmpty())
        return;
    bool ok = false;
    const qlonglong requested = value.toLongLong(&ok);
    ArmHeapProbe(ok ? requested : 0);
}

// The order matters: clearing armed turns new users away, the wait lets the present ones finish,
// and only then are the parked blocks freed and the tables unmapped. The exchange lets a single
// caller through. Tracked blocks still in use are untouched; their later release goes straight to
// free.
void DisarmHeapProbe()
{
    if (!armed.exchange(false))
        return;
    if (handlerInstalled) {
        // Put the earlier handlers back only where ours is still in place;
        // one installed after us keeps its place (ours then only chains).
        for (int i = 0; i < 2; ++i) {
            struct sigaction current{};
            if (sigaction(kHandledSignals[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO)
                && current.sa_sigaction == &FaultHandler)
                sigaction(kHandledSignals[i], &previousActions[i], nullptr);
        }
        handlerInstalled = false;
    }
    while (users.load(std::memory_order_acquire) != 0)
        sched_yield();
    for (std::uint64_t s = 0; s <= ringMask; ++s) {
        // Stopping here also avoids touching ring pages that were never brought in.
        if (static_cast<std::int64_t>(s) > ringCounter.load())
            break;   // slots past the counter were never used
        if (const std::uintptr_t block = ring[s].Block.exchange(0))
            std::free(reinterpret_cast<void*>(block));
    }
    munmap(addressMap, kMapEntries * sizeof(TMapEntry));
    munmap(ring, ringBytes);
    addressMap = nullptr;
    ring = nullptr;
    ringBytes = 0;
    ringMask = 0;
}

bool HeapProbeArmed()
{
    return armed.load();
}

// The test is needed because ringMask is 0 after disarming, which would read as one entry.
std::int64_t HeapProbeEntries()
{
    return armed.load() ? static_cast<std::int64_t>(ringMask + 1) : 0;
}

void SetAddressToTextProc(TAddressToTextProc proc)
{
    addressToText.store(proc);
}

// Searches the used slots for a block that starts at exactly this address; a pointer into its
// middle is not found. entry may be null. Its ClassName must not be larger than the slot's 64
// bytes, because its size governs the copy.
bool HeapProbeQuarantined(const void* block, THeapProbeEntry* entry)
{
    TUseGuard guard;
    if (!guard.Active() || !block)
        return false;
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const std::int64_t used = ringCounter.load() + 1;
    for (std::uint64_t s = 0; s <= ringMask && static_cast<std::int64_t>(s) < used; ++s) {
        const TRingSlot& slot = ring[s];
        if (slot.Block.load(std::memory_order_acquire) != address)
            continue;
        if (entry) {
            entry->Size = slot.Size;
            entry->FirstWord = slot.FirstWord;
            std::memcpy(entry->ClassName, slot.ClassName, sizeof entry->ClassName);
        }
        return true;
    }
    return false;
}

TProbeSample::~TProbeSample() = default;

// Empty, since the self-test's call faults while looking the method up.
void TProbeSample::Touch()
{
}

// Raises a real fault on purpose, to run the whole path from release to report. Unarmed it returns
// at once, because the samples would then be freed for good and the call would find no poison.
void HeapProbeSelfTest()
{
    if (!HeapProbeArmed())
        return;
    TProbeSample* samples[4];
    for (TProbeSample*& sample : samples)
        sample = new TProbeSample;
    for (TProbeSample* sample : samples)
        delete sample;
    // Through a volatile copy the compiler must make the virtual call: it
    // reads the poisoned vtable pointer and faults in the marked range.
    TProbeSample* volatile stale = samples[3];
    stale->Touch();
}

// The replacement of the global allocation functions. The aligned forms pass
// straight through: over-aligned objects are rare and never the small
// objects the probe is after.
void* operator new(std::size_t size)
{
    return Allocate(size);
}

void* operator new[](std::size_t size)
{
    return Allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateNoThrow(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateNoThrow(size);
}

// The return address is taken here because one level further down it would lie inside the probe,
// and CaptureFrom could not start the trace at the delete.
void operator delete(void* block) noexcept
{
    Release(block, __builtin_return_address(0));
}

void operator delete[](void* block) noexcept
{
    Release(block, __builtin_return_address(0));
}

// The size passed in is ignored; Release goes by the size recorded at allocation.
void operator delete(void* block, std::size_t) noexcept
{
    Release(block, __builtin_return_address(0));
}

void operator delete[](void* block, std::size_t) noexcept
{
    Release(block, __builtin_return_address(0));
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    Release(block, __builtin_return_address(0));
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    Release(block, __builtin_return_address(0));
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return AllocateAlignedOrThrow(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return AllocateAlignedOrThrow(size, alignment);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return AllocateAlignedOrThrow(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return AllocateAlignedOrThrow(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

// Aligned blocks never enter the map, and free accepts memory from posix_memalign, so the aligned
// forms need neither Release nor the quarantine.
void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}
