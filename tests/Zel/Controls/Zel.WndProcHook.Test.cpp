/*
 * Checks the hooks that run before and after a control's own event handling. A private probe event
 * is sent to a control, and the hooks and the control each append a letter to one shared log, so
 * the order of calls reads as a string such as "A,W,B". A table of scripts covers changes to the
 * chain, also those made by a hook during the dispatch. Separate tests follow exceptions, the life
 * of a chain, refused registrations, bare windows and real mouse clicks.
 */
#include "Zel.WndProcHook.h"

#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QWindow>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A type from the user range, so the show, paint and other events a control receives cannot
// disturb the log.
const auto kProbe = QEvent::Type(QEvent::User + 71);

// Must point to a living list before any probe is sent; the hooks and the widget write to it
// unchecked.
QStringList* gLog = nullptr;

// A widget that records the probe events its own handling sees.
class TRecordingWidget : public QWidget
{
public:
    bool event(QEvent* e) override
    {
        if (e->type() == kProbe) {
            gLog->append(u"W"_s);
            // The widget accepts the probe, so a delivery that reaches it answers true. Where a
            // case expects false, the widget was not reached or its answer was replaced.
            return true;
        }
        return QWidget::event(e);
    }
};

// A hook whose behaviour each case scripts; it logs its name on every probe.
class TScriptedHook : public QObject
{
public:
    explicit TScriptedHook(QString name) : Name(std::move(name)) {}
    void Run(THookMessage& M, bool& Handled)
    {
        // A hook is called for whatever the control receives, so the other events are passed over
        // here.
        if (M.Msg != kProbe)
            return;
        gLog->append(Name);
        if (Action)
            Action(M, Handled);
    }
    // Builds a new value on each call. Unregistering still finds the earlier one, because hooks
    // are matched by what they call and not by identity.
    TControlHook Hook() { return TControlHook::Of<&TScriptedHook::Run>(this); }

    QString Name;
    std::function<void(THookMessage&, bool&)> Action;
};

bool Probe(QObject* target)
{
    QEvent e(kProbe);
    // sendEvent delivers before it returns, so the event may live on the stack.
    return QCoreApplication::sendEvent(target, &e);
}

struct THookFixture
{
    QStringList Log;
    // A script may delete the widget; the pointer then turns null and the destructor's delete does
    // nothing.
    QPointer<TRecordingWidget> W = new TRecordingWidget();
    TScriptedHook A {u"A"_s}, B {u"B"_s}, C {u"C"_s}, N {u"N"_s};
    THookFixture() { gLog = &Log; }
    ~THookFixture()
    {
        // The widget goes first, while the hooks registered on it and the log still exist.
        delete W.data();
        gLog = nullptr;
    }
    bool Reg(TScriptedHook& h, THookOrder o = hoBeforeMsg) { return HookWndProc(W, h.Hook(), o); }
    bool Unreg(TScriptedHook& h, THookOrder o = hoBeforeMsg) { return UnhookWndProc(W, h.Hook(), o); }
};

struct THookCase
{
    const char* Name;
    std::function<void(THookFixture&)> Script;
    QString Expected;   // the log of one probe, joined by commas
    bool Result;        // what the probe's delivery answered
};

void PrintTo(const THookCase& c, std::ostream* os)
{
    *os << c.Name;
}

class WndProcHookCases : public ::testing::TestWithParam<THookCase> {};

TEST_P(WndProcHookCases, OneProbeCallsTheScriptedHooksInOrder)
{
    THookFixture f;
    GetParam().Script(f);
    const bool result = Probe(f.W);
    EXPECT_EQ(f.Log.join(u','), GetParam().Expected);
    EXPECT_EQ(result, GetParam().Result);
    // The level has to be back at 0 after each dispatch, even one ended by an exception. The chain
    // may be gone when the script deleted the control.
    if (THookInfos* infos = WndProcHooks().Find(f.W)) {
        EXPECT_EQ(infos->NestingLevel(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chains, WndProcHookCases,
    ::testing::Values(
        THookCase {"BeforeThenOwnThenAfter",
                   [](THookFixture& f) {
                       f.Reg(f.A);
                       f.Reg(f.B, hoAfterMsg);
                   },
                   u"A,W,B"_s, true},
        THookCase {"HandledBeforeStopsOwnAndAfter",
                   [](THookFixture& f) {
                       f.Reg(f.A);
                       f.Reg(f.B);
                       f.Reg(f.C, hoAfterMsg);
                       // The hook's Result replaces the widget's answer, so the probe returns
                       // false although the widget would have said true.
                       f.B.Action = [](THookMessage& m, bool& handled) {
                           m.Result = false;
                           handled = true;
                       };
                   },
                   u"A,B"_s, false},
        THookCase {"SelfRemovalLetsTheNextRun",
                   [](THookFixture& f) {
                       f.Reg(f.A);
                       f.Reg(f.B);
                       // The walk must not lose its place when the current entry vanishes: B moves
                       // up to A's position and still has to run.
                       f.A.Action = [&f](THookMessage&, bool&) { f.Unreg(f.A); };
                   },
                   u"A,B,W"_s, true},
        THookCase {"RemovingTheNextSkipsIt",
                   [](THookFixture& f) {
                       f.Reg(f.A);
                       f.Reg(f.B);
                       f.Reg(f.C);
                       f.A.Action = [&f](THookMessage&, bool&) { f.Unreg(f.B); };
                   },
                   u"A,C,W"_s, true},
        THookCase {"AddedByTheLastBeforeHookRunsForTheSameMessage",
                   [](THookFixture& f) {
                       f.Reg(f.A);
                       // N joins the before-hooks while the last of them is running, and the walk
                       // must find it before it turns to the widget.
                       f.A.Action = [&f](THookMessage&, bool&) { f.Reg(f.N); };
                   },
                   u"A,N,W"_s, true},
        THookCase {"NestedSendWalksItsOwnCursors",
                   [](THookFixture& f) {
                       f.Reg(f.A);
                       f.Reg(f.B, hoAfterMsg);
                       // The inner probe logs A,W,B in full, then the bar is added, and the outer
                       // dispatch goes on with W,B from where it stood. A shared position would
                       // lose the outer rest.
                       f.A.Action = [&f](THookMessage&, bool&) {
                           f.A.Action = nullptr;   // once
                           Probe(f.W);
                           f.Log.append(u"|"_s);
                       };
                   },
                   u"A,A,W,B,|,W,B"_s, true},
        THookCase {"SameHookTwiceRunsTwice",
                   [](THookFixture& f) {
                       f.Reg(f.A);
                       f.Reg(f.A);
                   },
                   u"A,A,W"_s, true},
        THookCase {"OneUnregistrationRemovesTheFirstOfTwo",
                   [](THookFixture& f) {
                       f.Reg(f.A);
                       f.Reg(f.B);
                       f.Reg(f.A);
                       // From A,B,A the first A goes, which leaves B,A.
                       f.Unreg(f.A);
                   },
                   u"B,A,W"_s, true},
        THookCase {"ControlDeletedMidDispatchStopsAfterTheCurrentHook",
                   [](THookFixture& f) {
                       f.Reg(f.A);
                       f.Reg(f.B);
                       f.Reg(f.C, hoAfterMsg);
                       // With the control gone, neither B, the widget nor C may be called, and the
                       // delivery answers false.
                       f.A.Action = [&f](THookMessage&, bool&) { delete f.W.data(); };
                   },
                   u"A"_s, false},
        THookCase {"RaisingHookSkipsTheRestAndReachesTheHandler",
                   [](THookFixture& f) {
                       f.Reg(f.A);
                       f.Reg(f.B);
                       // The exception must not leave sendEvent: the probe returns false, and B
                       // and the widget are skipped.
                       f.A.Action = [](THookMessage&, bool&) { throw ECustomException(u"hook failed"_s); };
                   },
                   u"A"_s, false}),
    [](const ::testing::TestParamInfo<THookCase>& info) { return std::string(info.param.Name); });

TEST(WndProcHook, RaisingHookGoesToTheApplicationHandlerAndTheLevelIsRestored)
{
    QStringList messages;
    SetApplicationExceptionHook([&](std::exception_ptr e, quintptr) { messages << ExceptionMessage(e); });
    THookFixture f;
    f.Reg(f.A);
    f.A.Action = [](THookMessage&, bool&) { throw ECustomException(u"hook failed"_s); };
    Probe(f.W);
    // The handler writes to a local list, so it is removed before that list goes.
    SetApplicationExceptionHook({});
    EXPECT_EQ(messages, QStringList {u"hook failed"_s});
    EXPECT_EQ(WndProcHooks().Find(f.W)->NestingLevel(), 0);
    // The same chain must work normally again after the exception.
    f.A.Action = nullptr;
    f.Log.clear();
    Probe(f.W);
    EXPECT_EQ(f.Log.join(u','), u"A,W"_s);
}

TEST(WndProcHook, DeletedControlsChainIsDetachedAndFreedALoopTurnLater)
{
    THookFixture f;
    f.Reg(f.A);
    THookInfos* infos = WndProcHooks().Find(f.W);
    ASSERT_TRUE(infos);
    // Watches the chain without keeping it alive.
    QPointer<THookInfos> alive(infos);
    f.A.Action = [&f](THookMessage&, bool&) { delete f.W.data(); };
    Probe(f.W);
    EXPECT_TRUE(f.W.isNull());
    ASSERT_TRUE(alive);   // still there: the dispatch that noticed the end ran on it
    EXPECT_TRUE(alive->Destroyed());
    EXPECT_EQ(alive->Controller(), nullptr);
    EXPECT_TRUE(TReleaser::Instance().Waiting(alive));
    // The release needs a running event loop, so each round of waiting handles events.
    EXPECT_TRUE(ZelTest::WaitFor([&] {
        QCoreApplication::processEvents();
        return alive.isNull();
    }));
}

TEST(WndProcHook, LastHookRemovedUnhooksAndAnotherHooksAgain)
{
    THookFixture f;
    f.Reg(f.A, hoAfterMsg);
    THookInfos* infos = WndProcHooks().Find(f.W);
    EXPECT_TRUE(infos->Hooked());
    EXPECT_TRUE(f.Unreg(f.A, hoAfterMsg));
    EXPECT_FALSE(infos->Hooked());
    EXPECT_EQ(WndProcHooks().Find(f.W), infos);   // stays listed until the control dies
    Probe(f.W);
    EXPECT_EQ(f.Log.join(u','), u"W"_s);
    // A new hook makes the same chain object active again; no second one is made.
    f.Reg(f.B);
    EXPECT_TRUE(infos->Hooked());
    f.Log.clear();
    Probe(f.W);
    EXPECT_EQ(f.Log.join(u','), u"B,W"_s);
}

TEST(WndProcHook, RefusedRegistrationsAnswerFalse)
{
    THookFixture f;
    EXPECT_FALSE(HookWndProc(nullptr, f.A.Hook(), hoBeforeMsg));
    EXPECT_FALSE(HookWndProc(f.W, TControlHook(), hoBeforeMsg));
    EXPECT_FALSE(UnhookWndProc(f.W, f.A.Hook(), hoBeforeMsg));   // never registered
    bool dyingAnswer = true;
    auto* dying = new QWidget();
    // The signal comes from the QObject destructor, when the widget part is already gone. A hook
    // registered now would sit on a dying object, so the answer must be false; it starts as true
    // to show that the slot ran.
    QObject::connect(dying, &QObject::destroyed, [&] { dyingAnswer = HookWndProc(dying, f.A.Hook(), hoBeforeMsg); });
    delete dying;
    EXPECT_FALSE(dyingAnswer);
    EXPECT_EQ(WndProcHooks().Find(dying), nullptr);
    f.Reg(f.A);
    EXPECT_TRUE(UnhookWndProc(f.W, f.B.Hook(), hoBeforeMsg));   // a chain was found, the hook was not in it
}

TEST(WndProcHook, BareWindowChainEndsWithItsSurface)
{
    QStringList log;
    gLog = &log;
    TScriptedHook a(u"A"_s);
    auto* window = new QWindow();
    // A registry of its own keeps this test apart from the shared one that HookWndProc uses.
    TWndProcHook registry;
    ASSERT_TRUE(registry.RegisterWndProc(window, a.Hook(), hoBeforeMsg));
    Probe(window);
    EXPECT_EQ(log, QStringList {u"A"_s});
    // The window needs a platform surface first, otherwise destroy would have nothing to announce.
    window->create();
    THookInfos* infos = registry.Find(window);
    ASSERT_TRUE(infos);
    QPointer<THookInfos> alive(infos);
    // Only the surface ends here, the QWindow lives on. Its chain must be unlisted and marked as
    // destroyed, and the next probe must reach no hook.
    window->destroy();   // SurfaceAboutToBeDestroyed
    EXPECT_EQ(registry.Find(window), nullptr);
    EXPECT_TRUE(alive && alive->Destroyed());
    log.clear();
    Probe(window);
    EXPECT_TRUE(log.isEmpty());
    delete window;
    gLog = nullptr;
}

// A tree handles the mouse events of its viewport through an event filter. A hook on that viewport
// must see the press and still let it through to the tree.
TEST(WndProcHook, HookedTreeViewportStillTakesClicks)
{
    QTreeWidget tree;
    tree.setColumnCount(1);
    for (const QString& text : {u"alpha"_s, u"beta"_s, u"gamma"_s})
        tree.addTopLevelItem(new QTreeWidgetItem(QStringList {text}));
    tree.resize(200, 150);
    tree.show();
    QStringList log;
    gLog = &log;
    TScriptedHook a(u"A"_s);
    int presses = 0;
    struct TPressCounter : QObject
    {
        int* Count;
        void Run(THookMessage& M, bool&)
        {
            // Counts without touching the handled flag, so the event goes on.
            if (M.Msg == QEvent::MouseButtonPress)
                ++*Count;
        }
    } counter;
    counter.Count = &presses;
    ASSERT_TRUE(HookWndProc(tree.viewport(), TControlHook::Of<&TPressCounter::Run>(&counter), hoBeforeMsg));
    const QRect second = tree.visualItemRect(tree.topLevelItem(1));
    // visualItemRect answers in viewport coordinates, which is what an event sent to the viewport
    // needs.
    const QPointF at = second.center();
    const QPointF global = tree.viewport()->mapToGlobal(at);
    // The buttons argument is the state after the event: left is down for the press, none for the
    // release.
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &press);
    QApplication::sendEvent(tree.viewport(), &release);
    EXPECT_EQ(presses, 1);
    // The clicked item, beta, becoming current shows that the tree itself handled the click.
    EXPECT_EQ(tree.currentItem(), tree.topLevelItem(1));
    // The counter is destroyed before the tree, so its hook has to leave the chain first.
    UnhookWndProc(tree.viewport(), TControlHook::Of<&TPressCounter::Run>(&counter), hoBeforeMsg);
    gLog = nullptr;
}

} // namespace
