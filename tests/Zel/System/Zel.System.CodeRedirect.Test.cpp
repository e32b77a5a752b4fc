/*
 * Checks that calls reach the original routine until a replacement is installed, that a null
 * replacement installs nothing, and that a second one is refused while the first stays active.
 */
#include "Zel.System.CodeRedirect.h"

#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString Original(int n) { return u"original %1"_s.arg(n); }
QString First(int n) { return u"first %1"_s.arg(n); }
QString Second(int n) { return u"second %1"_s.arg(n); }
// A replacement that still does the replaced routine's work.
QString Wrapping(int n);

// It lives at namespace scope because Wrapping is a plain function and has no other way to reach
// it.
TCodeRedirect<QString(int)> hook(&Original);

// Calling hook(n) here would lead back to Wrapping without end.
QString Wrapping(int n) { return u"["_s + hook.Original()(n) + u"]"_s; }

} // namespace

TEST(CodeRedirect, CallsGoToTheReplacementOnceInstalled)
{
    TCodeRedirect<QString(int)> local(&Original);
    EXPECT_EQ(local(1), u"original 1"_s);
    local.Redirect(nullptr);
    EXPECT_FALSE(local.IsRedirected());
    local.Redirect(&First);
    EXPECT_EQ(local(2), u"first 2"_s);

    try {
        local.Redirect(&Second);
        ADD_FAILURE() << "a second hook was accepted";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), u"RedirectCode: Another hook is already installed (Zel.System.CodeRedirect)"_s);
    }
    EXPECT_EQ(local(3), u"first 3"_s);

    hook.Redirect(&Wrapping);
    EXPECT_EQ(hook(4), u"[original 4]"_s);
}
