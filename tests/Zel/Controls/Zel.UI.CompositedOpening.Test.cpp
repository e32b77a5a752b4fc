/*
 * Opens forms with the composited flag set and checks when a timer-driven stopper takes it away
 * again and fires the event. The fixture replaces the clock with a number the tests advance by
 * hand, while the timer itself runs in real time. An ordinary form is released by counting ticks,
 * a form showing a rich text editor by elapsed time. StartCompositedOpening creates the stopper as
 * a child of the form, which is where the tests look for it.
 */
#include "Zel.UI.CompositedOpening.h"

#include "Zel.Controls.Fixtures.h"
#include "Zel.Test.Support.h"

#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace {

struct TClockFixture : ::testing::Test
{
    quint64 now = 1000;
    QWidget form;
    std::vector<QObject*> dropped;

    void SetUp() override { SetCompositingClock([this] { return now; }); }
    // The clock function captures the fixture, so it must be removed before the fixture is
    // destroyed.
    void TearDown() override { SetCompositingClock(nullptr); }
    void Dropped(QObject* sender) { dropped.push_back(sender); }
    TNotifyEvent Event() { return TNotifyEvent::Of<&TClockFixture::Dropped>(this); }
    TCompositingStopper* Stopper() { return form.findChild<TCompositingStopper*>(); }
};

} // namespace

TEST_F(TClockFixture, AnOrdinaryFormDropsTheFlagAtTheFourthTickAndFiresOnce)
{
    StartCompositedOpening(&form, Event());
    EXPECT_TRUE(IsComposited(&form));
    ASSERT_TRUE(PumpFor([&] { return !Stopper()->Running(); }));
    EXPECT_EQ(Stopper()->Ticks(), 4);
    EXPECT_FALSE(IsComposited(&form));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], &form);
}

TEST_F(TClockFixture, AVisibleRichEditGetsThirtyMillisecondsOfGrace)
{
    auto* layout = new QVBoxLayout(&form);
    layout->addWidget(new QTextEdit());
    StartCompositedOpening(&form, Event());
    // The condition never becomes true, so this simply lets 150 ms of events pass.
    EXPECT_FALSE(PumpFor([] { return false; }, 150));   // several ticks pass on a frozen clock
    EXPECT_TRUE(IsComposited(&form));
    EXPECT_EQ(Stopper()->Ticks(), 0);                    // a rich edit's form counts no ticks
    now += 30;
    ASSERT_TRUE(PumpFor([&] { return !IsComposited(&form); }));
    EXPECT_EQ(dropped.size(), 1u);
}

// Only the current tab page is visible. The editor on the second page must not count, so the form
// is released at the fourth tick.
TEST_F(TClockFixture, ARichEditOnAHiddenPageLeavesAnOrdinaryForm)
{
    auto* pages = new QTabWidget(&form);
    pages->addTab(new QWidget(), QStringLiteral("first"));
    pages->addTab(new QTextEdit(), QStringLiteral("hidden"));
    form.show();
    EXPECT_FALSE(ShowsRichTextEditor(&form));
    StartCompositedOpening(&form, Event());
    ASSERT_TRUE(PumpFor([&] { return !Stopper()->Running(); }));
    EXPECT_EQ(Stopper()->Ticks(), 4);
}

// No tick is counted and the form is still released, which shows that the time limit is tested
// ahead of the other rules.
TEST_F(TClockFixture, AfterTheDeadlineTheFirstTickDropsAtOnce)
{
    auto* layout = new QVBoxLayout(&form);
    layout->addWidget(new QTextEdit());
    StartCompositedOpening(&form, Event());
    now += 3000;   // the loop was blocked for three seconds
    ASSERT_TRUE(PumpFor([&] { return !Stopper()->Running(); }));
    EXPECT_EQ(Stopper()->Ticks(), 0);
    EXPECT_FALSE(IsComposited(&form));
}

// The second start takes over the existing stopper and replaces its event, so the first receiver
// is never called.
TEST_F(TClockFixture, TwoStartsShareOneStopperAndOnlyTheLastEventFires)
{
    struct TOther { int n = 0; void Dropped(QObject*) { ++n; } } other;
    StartCompositedOpening(&form, TNotifyEvent::Of<&TOther::Dropped>(&other));
    StartCompositedOpening(&form, Event());
    EXPECT_EQ(form.findChildren<TCompositingStopper*>().size(), 1);
    ASSERT_TRUE(PumpFor([&] { return !Stopper()->Running(); }));
    EXPECT_EQ(other.n, 0);
    EXPECT_EQ(dropped.size(), 1u);
    StartCompositedOpening(nullptr);   // nothing
}

TEST(CompositingStopper, AnOwnerThatIsNoFormIsAnInvalidCast)
{
    QObject notAForm;
    EXPECT_EQ(ZelTest::ErrorText([&] { TCompositingStopper stopper(&notAForm); }), QStringLiteral("Invalid class typecast"));
}
