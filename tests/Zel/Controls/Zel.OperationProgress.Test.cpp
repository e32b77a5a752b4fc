#include "Zel.OperationProgress.h"

#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

// A panel as the SQL tab has one: an editor, then the strip at the right.
class OperationProgressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* layout = new QHBoxLayout(&Host);
        layout->setContentsMargins(4, 4, 4, 4);
        Editor = new QLineEdit(&Host);
        layout->addWidget(Editor, 1);
        Strip = new TZelOperationProgress(&Host);
        layout->addWidget(Strip);
        Strip->SetTickSource([this] { return Clock; });
        Strip->OnCancelled = TNotifyEvent::Of<&OperationProgressTest::Cancelled>(this);
        Host.resize(700, 36);
        Host.show();
        Host.activateWindow();
        QApplication::setActiveWindow(&Host);
        Editor->setFocus();
        ZelTest::PumpUntil([&] { return Host.isActiveWindow(); }, std::chrono::milliseconds(500));
    }

    void Cancelled(QObject* Sender)
    {
        EXPECT_EQ(Sender, Strip);
        ++CancelCount;
    }

    void Advance(quint32 ms) { Clock += ms; }
    QString Shown() const { return Strip->TextLabel()->text(); }

    // Near the end of the 32-bit range, so every chain below crosses 2^32.
    quint32 Clock = 0xFFFFFF00u;
    QWidget Host;
    QLineEdit* Editor = nullptr;
    TZelOperationProgress* Strip = nullptr;
    int CancelCount = 0;
};

} // namespace

TEST_F(OperationProgressTest, HiddenBelowTheDelayThenOneUpdatePerQuarterSecondWithSeconds)
{
    Strip->BeginOperation();
    Advance(150);
    Strip->Report(u"Loading"_s);
    EXPECT_FALSE(Strip->isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    Advance(50);   // 200 ms: the delay
    Strip->Report(u"Loading 1"_s);
    EXPECT_TRUE(Strip->isVisible());
    EXPECT_EQ(Shown(), u"Loading 1"_s);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Advance(100);
    Strip->Report(u"Loading 2"_s);
    EXPECT_EQ(Shown(), u"Loading 1"_s);   // not due yet
    Advance(150);
    Strip->Report(u"Loading 3"_s);
    EXPECT_EQ(Shown(), u"Loading 3"_s);
    Advance(1999 - 450);
    Strip->Report(u"rows"_s);
    EXPECT_EQ(Shown(), u"rows"_s);        // 1999 ms
    Advance(1);
    Strip->Report(u"rows"_s);
    EXPECT_EQ(Shown(), u"rows"_s);        // 2000 ms, but only 1 ms after the last update
    Advance(1000);
    Strip->Report(u"Loaded 12000 rows"_s);
    EXPECT_EQ(Shown(), u"Loaded 12000 rows  3s"_s);
    Host.grab().save(ZelTest::ScreenshotPath(u"OperationProgress"_s));
    Strip->EndOperation();
    EXPECT_TRUE(Strip->isVisible());      // the hold keeps it a moment
    EXPECT_TRUE(Strip->HoldActive());
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return !Strip->isVisible(); }, std::chrono::seconds(3)));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), Editor);
}

TEST_F(OperationProgressTest, OperationsWithinASecondOfEachOtherKeepCounting)
{
    for (int i = 0; i < 3; ++i) {
        Strip->BeginOperation();
        Strip->BeginOperation();   // nested pairs count once
        Advance(120);
        Strip->Report(u"step"_s);
        Strip->EndOperation();
        Strip->EndOperation();
        Advance(900);             // within 1000 ms of the end
    }
    // 360 ms of work so far: the fourth step shows at once.
    Strip->BeginOperation();
    Strip->Report(u"step"_s);
    EXPECT_TRUE(Strip->isVisible());
    Advance(1700);
    Strip->Report(u"step"_s);
    EXPECT_EQ(Shown(), u"step  2s"_s);
    Strip->Stop();                // hides at once at the end
    Strip->EndOperation();
    EXPECT_FALSE(Strip->isVisible());
    Advance(2000);                // a pause: the count starts again
    Strip->BeginOperation();
    EXPECT_FALSE(Strip->Cancelled());
    Advance(150);
    Strip->Report(u"step"_s);
    EXPECT_FALSE(Strip->isVisible());
    Strip->EndOperation();
    Strip->EndOperation();        // without a matching begin: nothing
    Strip->Report(u"outside"_s);
    EXPECT_FALSE(Strip->Active());
}

TEST_F(OperationProgressTest, StopCancelsTheChainAndWhatBeginsSoonAfter)
{
    Strip->BeginOperation();
    Advance(300);
    // The Stop button is the one control the pump lets input through to.
    const QPointF centre = QPointF(Strip->StopButton()->rect().center());
    QCoreApplication::postEvent(Strip->StopButton(), new QMouseEvent(QEvent::MouseButtonPress, centre, centre,
                                                                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(Strip->StopButton(), new QMouseEvent(QEvent::MouseButtonRelease, centre, centre,
                                                                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    Strip->Report(u"statement 1"_s);
    EXPECT_TRUE(Strip->Cancelled());
    EXPECT_EQ(Shown(), u"Stopping..."_s);
    EXPECT_EQ(CancelCount, 1);
    Strip->Stop();
    EXPECT_EQ(CancelCount, 1);
    Strip->EndOperation();
    EXPECT_FALSE(Strip->isVisible());

    Advance(1200);                // past the chain, but within 1500 ms of the stop
    Strip->BeginOperation();
    EXPECT_TRUE(Strip->Cancelled());
    Strip->EndOperation();
    Advance(800);                 // the next statement of that run
    Strip->BeginOperation();
    EXPECT_TRUE(Strip->Cancelled());
    Strip->EndOperation();
    Advance(1600);
    Strip->BeginOperation();
    EXPECT_FALSE(Strip->Cancelled());
    Strip->EndOperation();
    EXPECT_EQ(CancelCount, 1);
}

TEST_F(OperationProgressTest, ThePumpDropsInputAndLetsPaintAndPostedCallsThrough)
{
    bool posted = false, timed = false;
    Strip->BeginOperation();
    Advance(250);
    QTimer::singleShot(1, &Host, [&] { timed = true; });   // a real timer (0 would be a posted call)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QMetaObject::invokeMethod(&Host, [&] { posted = true; }, Qt::QueuedConnection);
    QCoreApplication::postEvent(Editor, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s));
    QCoreApplication::postEvent(Editor, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, u"a"_s));
    Strip->Report(u"working"_s);
    EXPECT_TRUE(posted);
    EXPECT_FALSE(timed);          // timers wait for the operation's end
    EXPECT_FALSE(Strip->Cancelled());

    Advance(300);
    QCoreApplication::postEvent(Editor, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    Strip->Report(u"working"_s);
    ASSERT_NE(QApplication::activeWindow(), nullptr);
    EXPECT_TRUE(Strip->Cancelled());   // Escape, read from the dropped key
    Strip->EndOperation();
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return timed; }));
    EXPECT_TRUE(Editor->text().isEmpty());   // the key went nowhere
}

// Paced: every report past the interval pumps, from the operation's start
// (the strip still hidden below its delay) and with timers; a report within
// the interval pumps nothing. Input still goes only to Stop.
TEST_F(OperationProgressTest, APacedOperationPumpsEveryIntervalWithTimersBeforeItShows)
{
    Strip->SetPumpInterval(40);
    bool timed = false;
    int posted = 0;
    const auto post = [&] { QMetaObject::invokeMethod(&Host, [&] { ++posted; }, Qt::QueuedConnection); };
    Strip->BeginOperation();
    Advance(41);
    QTimer::singleShot(1, &Host, [&] { timed = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    post();
    QCoreApplication::postEvent(Editor, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s));
    Strip->Report(u"working"_s);
    EXPECT_FALSE(Strip->Revealed()) << "below the delay the strip stays hidden";
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(timed) << "a paced pump lets timers run";

    post();
    Advance(39);
    Strip->Report(u"working"_s);
    EXPECT_EQ(posted, 1) << "within the interval nothing is pumped";
    Advance(2);
    Strip->Report(u"working"_s);
    EXPECT_EQ(posted, 2);

    Advance(200);   // past the delay: shown, and pumping at the same pace
    post();
    Strip->Report(u"working"_s);
    EXPECT_TRUE(Strip->Revealed());
    EXPECT_EQ(posted, 3);
    post();
    Advance(41);
    Strip->Report(u"working"_s);
    EXPECT_EQ(posted, 4);
    Strip->EndOperation();
    EXPECT_TRUE(Editor->text().isEmpty()) << "the key went nowhere";
}

// Serve pumps now whatever the pacing says, with the text reported last,
// and the next report is paced from there; outside an operation it does
// nothing.
TEST_F(OperationProgressTest, ServePumpsAtOnceWithTheLastTextAndThePacingStartsAgainFromIt)
{
    Strip->SetPumpInterval(40);
    int posted = 0;
    const auto post = [&] { QMetaObject::invokeMethod(&Host, [&] { ++posted; }, Qt::QueuedConnection); };
    post();
    Strip->Serve();
    EXPECT_EQ(posted, 0) << "no operation, no pump";
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return posted == 1; }));
    posted = 0;

    Strip->BeginOperation();
    Advance(300);   // past the delay
    Strip->Report(u"reading"_s);
    ASSERT_TRUE(Strip->Revealed());
    EXPECT_EQ(Shown(), u"reading"_s);
    post();
    Advance(5);
    Strip->Report(u"reading"_s);
    EXPECT_EQ(posted, 0) << "within the interval a report pumps nothing";
    Strip->Serve();
    EXPECT_EQ(posted, 1) << "Serve pumps within the interval";
    EXPECT_EQ(Shown(), u"reading"_s);
    post();
    Advance(39);
    Strip->Report(u"reading"_s);
    EXPECT_EQ(posted, 1) << "the interval runs from the served pump";
    Advance(2);
    Strip->Report(u"reading"_s);
    EXPECT_EQ(posted, 2);

    // Served while stopped: it pumps and raises nothing, the Stop stays.
    Strip->Stop();
    post();
    Strip->Serve();
    EXPECT_EQ(posted, 3);
    EXPECT_TRUE(Strip->Cancelled());
    Strip->EndOperation();
}

TEST_F(OperationProgressTest, ACursorTheCallerSetStaysAndOneInEffectComesBack)
{
    QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
    Strip->BeginOperation();
    Advance(250);
    Strip->Report(u"working"_s);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Strip->Stop();
    Strip->EndOperation();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);

    Advance(5000);
    Strip->BeginOperation();
    Advance(250);
    Strip->Report(u"working"_s);
    QGuiApplication::changeOverrideCursor(Qt::IBeamCursor);   // the caller's own cursor
    Strip->Stop();
    Strip->EndOperation();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::IBeamCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
