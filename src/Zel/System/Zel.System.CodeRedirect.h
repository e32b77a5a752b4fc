#pragma once
// Replaceable routines. A unit whose routine another unit must be able to
// replace (the resource-text lookup of the localisation, a grid painter
// routine, query builder routines) declares a hook point for it and calls the
// routine through the hook point; the other unit installs its replacement
// there at initialisation. No machine code is rewritten.
//
//   // in the owning unit's header
//   extern TCodeRedirect<QString(const char* id)> LoadResourceTextHook;
//   // in its .cpp: the routine's own implementation is the default
//   TCodeRedirect<QString(const char* id)> LoadResourceTextHook(&LoadResourceTextDefault);
//   // in the replacing unit's initialiser
//   LoadResourceTextHook.Redirect(&TranslatedResourceText);
//
// A replacement that still needs the replaced routine's work calls
// Original() itself. Installing is done at initialisation on the main thread;
// calls may come from any thread afterwards.

#include "Zel.System.Exceptions.h"

#include <atomic>

// Raises "RedirectCode: Another hook is already installed".
[[noreturn]] void RaiseHookAlreadyInstalled();

template<class Signature>
class TCodeRedirect;

template<class R, class... Args>
class TCodeRedirect<R(Args...)>
{
public:
    using TRoutine = R (*)(Args...);

    explicit TCodeRedirect(TRoutine original) : FOriginal(original) {}
    TCodeRedirect(const TCodeRedirect&) = delete;
    TCodeRedirect& operator=(const TCodeRedirect&) = delete;

    // Makes every later call run replacement. A nil replacement does nothing;
    // a second replacement raises "RedirectCode: Another hook is already
    // installed" and leaves the first in place.
    void Redirect(TRoutine replacement)
    {
        if (!replacement)
            return;
        TRoutine expected = nullptr;
        if (!FReplacement.compare_exchange_strong(expected, replacement))
            RaiseHookAlreadyInstalled();
    }

    bool IsRedirected() const { return FReplacement.load() != nullptr; }
    TRoutine Original() const { return FOriginal; }

    R operator()(Args... args) const
    {
        const TRoutine r = FReplacement.load();
        return (r ? r : FOriginal)(args...);
    }

private:
    TRoutine FOriginal;
    std::atomic<TRoutine> FReplacement {nullptr};
};
