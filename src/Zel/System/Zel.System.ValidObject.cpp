#include "Zel.System.ValidObject.h"

#include "Zel.System.Classes.h"
#include "Zel.System.ResourceStrings.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Destroyed entries stay until a new liveness-tested object takes the same
// address; the table therefore holds at most one entry per address that such
// objects ever occupied, which the allocator keeps reusing.
// Every such object enters the table twice as it is made (allocation, then
// construction) and once more as it goes, and a large schema makes a quarter
// of a million of them in one refresh: the states of neighbouring addresses
// share one cache line (objects are made and freed in runs of neighbours),
// so the table costs a few lines per run, not a cache miss per object.
using TLivenessStates = TGranuleStateTable<TLivenessState, 64>;
static_assert(int(TLivenessState::lsDestroyed) < 4, "a liveness state fits two bits");

struct TLivenessTable
{
    std::mutex Lock;
    TLivenessStates States;
};

TLivenessTable& Table()
{
    static TLivenessTable* table = new TLivenessTable();   // lives for the whole run
    return *table;
}

void SetState(const void* obj, TLivenessState state)
{
    TLivenessTable& t = Table();
    std::scoped_lock lock(t.Lock);
    t.States.Set(obj, state);
}

const void* Identity(const TValidObject* obj)
{
    return static_cast<const void*>(obj);
}

} // namespace

void* TValidObject::operator new(std::size_t size)
{
    void* p = ::operator new(size);
    SetState(p, TLivenessState::lsNotInitialized);
    return p;
}

void TValidObject::operator delete(void* p) noexcept
{
    ::operator delete(p);
}

TValidObject::TValidObject(QObject* parent) : QObject(parent)
{
    // An object made without operator new (on the stack, as a member) enters
    // the table here; either way it is alive from the end of this step on.
    SetState(Identity(this), TLivenessState::lsAlive);
}

TValidObject::~TValidObject()
{
    SetState(Identity(this), TLivenessState::lsDestroyed);
}

bool TValidObject::CheckValid(const QString& ExpectedClassName, const QString& Context,
                              QString& Reason) const
{
    return ::CheckValid(Identity(this), ExpectedClassName, Context, Reason);
}

TLivenessState LivenessState(const void* obj)
{
    if (!obj)
        return TLivenessState::lsUntracked;
    TLivenessTable& t = Table();
    std::scoped_lock lock(t.Lock);
    return t.States.Get(obj);
}

bool CheckValid(const void* obj, const QString& ExpectedClassName, const QString& Context, QString& Reason)
{
    Reason.clear();
    if (!obj) {
        Reason = LoadResString(u"Error 100223. Accessing nil object."_s);
        return false;
    }
    const auto brackets = [&] { return u" ["_s + ExpectedClassName + u"] ["_s + Context + u']'; };
    switch (LivenessState(obj)) {
    case TLivenessState::lsDestroyed:
        Reason = LoadResString(u"Error 100224. Accessing destroyed object."_s) + brackets();
        return false;
    case TLivenessState::lsNotInitialized:
        Reason = LoadResString(u"Error 100225. Accessing uninitialized object."_s) + brackets();
        return false;
    case TLivenessState::lsAlive:
    case TLivenessState::lsUntracked:
        break;
    }
    return true;
}

bool IsValidObject(const TValidObject* obj, const QString& ExpectedClassName, const QString& Context)
{
    return IsValidObject(static_cast<const void*>(obj), ExpectedClassName, Context);
}

bool IsValidObject(const void* obj, const QString& ExpectedClassName, const QString& Context)
{
    if (!obj)
        return true;
    QString reason;
    return CheckValid(obj, ExpectedClassName, Context, reason);
}

ZEL_REGISTER_CLASS(TValidObject, IValidObject)
