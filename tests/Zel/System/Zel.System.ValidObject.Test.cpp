/*
 * Tests how the liveness tracking tells living, destroyed and not yet constructed objects apart by
 * address alone. CheckValid gives a verdict with a reason text, while IsValidObject gives only the
 * verdict and is more lenient about null. Helper classes catch an object in the middle of its
 * construction and make a destroyed object's memory unreadable. The last test drives the two
 * address tables with the same random writes and expects equal answers.
 */
#include "Zel.System.ValidObject.h"

#include "Zel.Test.Fixtures.h"
#include "Zel.Test.Support.h"
#include "Zel.System.Classes.h"

#include <optional>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString expected = u"TSQLiteTableInfo"_s;
const QString context = u"TSQLiteTableEditor.SetDestTableInfo"_s;

// Records the test made on its own identity before its base construction step.
class TConstructionProbe : public TValidObject
{
public:
    // The argument is evaluated before the TValidObject constructor runs, so Probe sees an address
    // that is allocated but not yet alive.
    TConstructionProbe() : TValidObject(Probe(this)) {}

    // Static, because the object's own members do not exist yet while Probe runs. Starting at true
    // makes the later check fail if the probe never ran.
    static inline bool Valid = true;
    static inline QString Reason;

private:
    static QObject* Probe(const void* self)
    {
        Valid = ::CheckValid(self, expected, context, Reason);
        return nullptr;
    }
};

// One page for an object that is made, destroyed and then made unreadable,
// so a test that read the released object would fault.
class TGuardedPage
{
public:
    TGuardedPage() : FSize(static_cast<size_t>(sysconf(_SC_PAGESIZE)))
    {
        FPage = mmap(nullptr, FSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    ~TGuardedPage() { munmap(FPage, FSize); }
    void* Address() const { return FPage; }
    // From here on any access to the page faults. The page itself stays mapped until the
    // destructor, so nothing else can be placed at its address.
    void Seal() const { mprotect(FPage, FSize, PROT_NONE); }

private:
    size_t FSize;
    void* FPage;
};

} // namespace

TEST(ValidObject, ReasonsByState)
{
    // After the delete this pointer serves only as an address to look up; the test must not
    // dereference it.
    auto* released = new TFixtureItem();
    delete released;
    TFixtureItem alive;
    QObject plain;
    const auto probe = std::make_unique<TConstructionProbe>();   // allocation enters it as not initialised

    // A plain QObject is not tracked and so passes as valid. The reason for nil carries no class
    // or context brackets, unlike the one for a destroyed object.
    const struct { const char* what; const void* obj; bool valid; QString reason; } cases[] = {
        {"nil", nullptr, false, u"Error 100223. Accessing nil object."_s},
        {"alive", &alive, true, QString()},
        {"not liveness-tested", &plain, true, QString()},
        {"destroyed", released, false,
         u"Error 100224. Accessing destroyed object. [TSQLiteTableInfo] [TSQLiteTableEditor.SetDestTableInfo]"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with old text to prove that a successful check clears the reason rather than
        // leaving it alone.
        QString reason = u"stale"_s;
        EXPECT_EQ(CheckValid(c.obj, expected, context, reason), c.valid);
        EXPECT_EQ(reason, c.reason);
    }
    EXPECT_FALSE(TConstructionProbe::Valid);
    EXPECT_EQ(TConstructionProbe::Reason,
              u"Error 100225. Accessing uninitialized object. [TSQLiteTableInfo] [TSQLiteTableEditor.SetDestTableInfo]"_s);

    QString reason;
    EXPECT_TRUE(alive.CheckValid(expected, context, reason));
    EXPECT_TRUE(reason.isEmpty());
    EXPECT_TRUE(probe->CheckValid(QString(), QString(), reason));   // alive once constructed
}

TEST(ValidObject, IsValidObjectAnswersFalseOnlyForTrackedObjectsThatAreNotAlive)
{
    auto* released = new TFixtureItem();
    delete released;
    TFixtureItem alive;
    QObject plain;
    // Null passes here, although CheckValid refuses it with Error 100223.
    EXPECT_TRUE(IsValidObject(static_cast<const void*>(nullptr), expected, context));
    EXPECT_TRUE(IsValidObject(&alive, expected, context));
    EXPECT_TRUE(IsValidObject(&plain, expected, context));
    EXPECT_FALSE(IsValidObject(released, expected, context));
    EXPECT_FALSE(IsValidObject(static_cast<const TValidObject*>(released), QString(), QString()));
}

TEST(ValidObject, ANewObjectAtADestroyedOnesAddressIsAlive)
{
    // The optional keeps its storage when reset, so the second emplace builds at the same address
    // without relying on the allocator to hand it out again.
    std::optional<TFixtureItem> slot;
    slot.emplace();
    const void* address = &*slot;
    slot.reset();
    EXPECT_EQ(LivenessState(address), TLivenessState::lsDestroyed);
    slot.emplace();
    ASSERT_EQ(static_cast<const void*>(&*slot), address);
    EXPECT_TRUE(IsValidObject(&*slot, expected, context));
}

TEST(ValidObject, TestOnAReleasedObjectNeverReadsItsMemory)
{
    // Runs in a child because a read of the sealed page would kill the process. Exit code 0 means
    // both checks refused the object with the right reason; 3 means one of them answered wrongly.
    const ZelTest::TChildResult r = ZelTest::RunInChild([] {
        TGuardedPage page;
        auto* obj = ::new (page.Address()) TFixtureItem();
        obj->~TFixtureItem();
        page.Seal();
        QString reason;
        const bool valid = CheckValid(obj, expected, context, reason);
        const bool guard = IsValidObject(obj, expected, context);
        _exit(!valid && !guard && reason.startsWith(u"Error 100224."_s) ? 0 : 3);
    });
    EXPECT_TRUE(r.Exited);
    EXPECT_EQ(r.ExitCode, 0);
}

TEST(ValidObject, ImplementsIValidObject)
{
    TFixtureItem item;
    IValidObject* intf = Supports<IValidObject>(&item);
    ASSERT_NE(intf, nullptr);
    QString reason;
    EXPECT_TRUE(intf->CheckValid(expected, context, reason));
}

namespace {

std::size_t PlainStart(const void* key)
{
    return MixedProbeStart(std::uint64_t(reinterpret_cast<std::uintptr_t>(key)));
}

} // namespace

// The table by stretches of addresses answers what the plain table answers:
// runs of neighbouring allocator addresses, addresses off the 16-byte grid,
// far apart stretches and the same address written again, across growth.
TEST(ValidObject, StretchTableAnswersAsThePlainTable)
{
    TAddressStateTable<TLivenessState, &PlainStart, 16> plain;
    TGranuleStateTable<TLivenessState, 4> stretches;
    std::vector<std::uintptr_t> keys;
    // The addresses are made up and serve only as keys; nothing may dereference them.
    const std::uintptr_t base = 0x7f0000001000;
    for (std::uintptr_t i = 0; i < 3000; ++i)
        keys.push_back(base + i * 16);                      // a run, 256 per stretch
    // The offsets cycle through 0, 8 and 16, so every third key lies off the 16-byte grid.
    for (std::uintptr_t i = 0; i < 500; ++i)
        keys.push_back(base + 0x100000 * (i + 1) + 8 * (i % 3));   // far apart, some off the grid
    // Each of these shares its 16 bytes with a key of the run, yet must keep a state of its own:
    // base + 4 must not answer for base.
    for (std::uintptr_t i = 0; i < 200; ++i)
        keys.push_back(base + i * 16 + 4);                  // inside the run's granules, off the grid
    // The fixed seed repeats the same sequence in every run, so a failing step can be reproduced.
    // The shift drops the low bits, which are the weakest in this kind of generator.
    std::uint64_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 33;
    };
    for (int step = 0; step < 40000; ++step) {
        const void* key = reinterpret_cast<const void*>(keys[next() % keys.size()]);
        // About a third of the steps only read, which also covers keys not written yet. With 3,700
        // keys and 40,000 steps, a key is written about seven times on average.
        if (next() % 3) {
            const auto state = TLivenessState(next() % 4);
            plain.Set(key, state);
            stretches.Set(key, state);
        }
        ASSERT_EQ(stretches.Get(key), plain.Get(key)) << step;
    }
    // The loop above checks only the key just used; this sweep finds a write that disturbed
    // another key.
    for (std::uintptr_t key : keys)
        ASSERT_EQ(stretches.Get(reinterpret_cast<const void*>(key)), plain.Get(reinterpret_cast<const void*>(key)));
    // Addresses never written read the empty state, next to written ones too.
    EXPECT_EQ(stretches.Get(reinterpret_cast<const void*>(base - 16)), TLivenessState::lsUntracked);
    // The run ends at base + 2999 * 16 and the far keys start at base + 0x100000, so this address
    // lies in the gap between them.
    EXPECT_EQ(stretches.Get(reinterpret_cast<const void*>(base + 3000 * 16 + 32)), TLivenessState::lsUntracked);
}
