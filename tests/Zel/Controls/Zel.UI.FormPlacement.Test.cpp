/*
 * Checks how forms save and restore their window placement, keep within a screen, and offer a
 * resize band along their edges. Placements travel as hexadecimal text in a name=value list held
 * by a shared test settings object, which the fixture empties before each test. Tests put text
 * there or let a closing form write it, then open a form under the same key and compare geometry.
 * The monitor rules need two screens, so one test starts another in a child process with its own
 * screen layout.
 */
#include "Zel.UI.FormPlacement.h"

#include "Zel.Controls.Fixtures.h"
#include "Zel.Controls.h"
#include "Zel.System.Classes.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.CompositedOpening.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.System.NotifyProperty.Intf.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Builds the text a saved placement is expected to have. In these tests showCmd 1 opens normal, 2
// was minimised and 3 maximised.
QString PlacementText(int showCmd, const QRect& r)
{
    TWindowPlacement p;
    p.showCmd = quint32(showCmd);
    // Right and bottom lie one past the last pixel, unlike QRect::right() and bottom(). QRect(50,
    // 60, 300, 200) gives right 350 and bottom 260.
    p.left = r.left(), p.top = r.top(), p.right = r.left() + r.width(), p.bottom = r.top() + r.height();
    return BufferToHex(&p, sizeof p);
}

TStringList* Placements()
{
    return TTestPlacementSettings::Instance()->GetPlacements();
}

// Gives the value stored under a key, or an empty string when there is none. The extra 1 skips the
// equals sign: for "Min=..." the value starts at index 4.
QString SavedText(const QString& key)
{
    const qsizetype i = Placements()->IndexOfName(key);
    return i < 0 ? QString() : (*Placements())[i].mid(key.size() + 1);
}

struct TPlacementFixture : ::testing::Test
{
    void SetUp() override
    {
        TTestPlacementSettings::SetServed(true);
        Placements()->Clear();
    }
    // Puts the service back for later tests, since the switch is shared state and one test turns
    // it off.
    void TearDown() override { TTestPlacementSettings::SetServed(true); }
};

} // namespace

TEST_F(TPlacementFixture, ClosingWritesThePlacementAndReopeningRestoresIt)
{
    QPoint frameCorner;
    {
        TZelForm form;
        // With SetPersistPlacement the object name becomes the key the placement is saved under.
        form.setObjectName(u"TFooViewModel"_s);
        form.SetPersistPlacement(true);
        auto* layout = new QVBoxLayout(&form);
        layout->addWidget(new QLabel(u"Remembered where it was closed"_s));
        form.resize(420, 260);
        form.show();   // no saved placement yet: centred
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(form.frameGeometry().center().x(), screen.center().x());
        form.setGeometry(120, 90, 420, 260);
        form.grab().save(ZelTest::ScreenshotPath(u"ZelForm"_s));
        frameCorner = form.frameGeometry().topLeft();
        form.close();
    }
    // The frame's corner (where the title bar starts) and the client's size.
    const QString saved = SavedText(u"TFooViewModel"_s);
    // Two digits per byte, so 88 characters stand for a 44-byte structure.
    ASSERT_EQ(saved.size(), 88);
    EXPECT_EQ(saved, PlacementText(1, QRect(frameCorner, QSize(420, 260))));

    TZelForm again;
    // A size unlike the saved one, so that 420 by 260 can only come from the restored placement.
    again.resize(200, 100);
    again.PersistPlacementAs(u"TFooViewModel"_s);
    // The placement is applied as soon as the key is given, before the form is shown.
    EXPECT_TRUE(again.PlacementApplied());
    again.show();
    EXPECT_EQ(again.geometry(), QRect(120, 90, 420, 260));
}

TEST_F(TPlacementFixture, MinimisedOpensNormalAndMaximisedOpensMaximised)
{
    Placements()->Add(u"Min="_s + PlacementText(2, QRect(50, 60, 300, 200)));
    Placements()->Add(u"Max="_s + PlacementText(3, QRect(50, 60, 300, 200)));
    TZelForm min;
    min.PersistPlacementAs(u"Min"_s);
    min.show();
    EXPECT_FALSE(min.windowState() & Qt::WindowMinimized);
    // A placement mixes two measures: the corner is the frame's, the size is the client's.
    // Comparing geometry() alone would be off by the frame's borders.
    EXPECT_EQ(QRect(min.frameGeometry().topLeft(), min.size()), QRect(50, 60, 300, 200));
    TZelForm max;
    max.PersistPlacementAs(u"Max"_s);
    max.show();
    EXPECT_TRUE(max.windowState() & Qt::WindowMaximized);
}

TEST_F(TPlacementFixture, AFormNamedViewFormInAnyCaseKeepsNoPlacement)
{
    for (const QString& name : {u"ViewForm"_s, u"viewform"_s}) {
        SCOPED_TRACE(name.toStdString());
        // An entry that could be restored does exist, so the form must pass it over because of its
        // name and not for want of data.
        Placements()->Add(name + u'=' + PlacementText(1, QRect(10, 10, 300, 200)));
        TZelForm form;
        form.setObjectName(name);
        form.SetPersistPlacement(true);
        EXPECT_EQ(form.PlacementKey(), QString());
        form.show();
        EXPECT_FALSE(form.PlacementApplied());
        // Counted before closing, to show that closing adds no entry either.
        const int before = int(Placements()->Count());
        form.close();
        EXPECT_EQ(Placements()->Count(), before);
    }
}

TEST_F(TPlacementFixture, AnUnreadableTextLeavesTheFormWhereItIsButCountsAsApplied)
{
    const QString valid = PlacementText(1, QRect(40, 40, 300, 200));
    // Each text breaks one condition only. The first is a character short; the second has the full
    // 88 characters but ends in two that are no hex digits; the last two decode well but describe
    // an empty rectangle.
    const struct { const char* why; QString text; } cases[] = {
        {"87 characters", valid.left(87)},
        {"not hexadecimal", valid.left(86) + u"ZZ"_s},
        {"no width", PlacementText(1, QRect(40, 40, 0, 200))},
        {"no height", PlacementText(1, QRect(40, 40, 300, 0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Placements()->Clear();
        Placements()->Add(u"Bad="_s + c.text);
        TZelForm form;
        form.setGeometry(70, 80, 250, 150);
        form.PersistPlacementAs(u"Bad"_s);
        // Applied means that an entry was found and dealt with, not that the form moved.
        EXPECT_TRUE(form.PlacementApplied());
        EXPECT_EQ(form.geometry(), QRect(70, 80, 250, 150));
    }
}

TEST_F(TPlacementFixture, WithoutThePlacementServiceNothingIsSavedOrRestored)
{
    Placements()->Add(u"Gone="_s + PlacementText(1, QRect(10, 10, 300, 200)));
    TTestPlacementSettings::SetServed(false);
    TZelForm form;
    form.setGeometry(70, 80, 250, 150);
    form.PersistPlacementAs(u"Gone"_s);
    form.show();
    EXPECT_FALSE(form.PlacementApplied());
    EXPECT_EQ(form.geometry(), QRect(70, 80, 250, 150));
    // A key with no entry yet: had closing written anything, it would show up as a new name,
    // whereas "Gone" is in the list already.
    form.PersistPlacementAs(u"Other"_s);
    form.close();
    EXPECT_EQ(Placements()->IndexOfName(u"Other"_s), -1);
}

TEST_F(TPlacementFixture, TFormPlacementKeepsTheSizeOfAFormThatCannotBeResized)
{
    Placements()->Add(u"Fixed="_s + PlacementText(1, QRect(30, 40, 500, 400)));
    QWidget fixed;
    fixed.setFixedSize(200, 100);
    TFormPlacement placement(&fixed, u"Fixed"_s);
    placement.Restore();
    EXPECT_TRUE(placement.Applied());
    // The corner is taken from the saved placement, but the saved 500 by 400 gives way to the
    // fixed size.
    EXPECT_EQ(fixed.geometry(), QRect(30, 40, 200, 100));
}

TEST(FormPlacement, AFormLargerThanTheWorkAreaIsShrunkAndMovedInside)
{
    QWidget form;
    const QRect wa = QGuiApplication::primaryScreen()->availableGeometry();
    // Too wide by 300 and starting 100 inside the area, so shrinking alone would still leave it
    // sticking out by 100; it must also move to the left edge.
    form.setGeometry(wa.left() + 100, wa.top() + 50, wa.width() + 300, 200);
    FitToWorkArea(&form);
    EXPECT_EQ(form.frameGeometry().width(), wa.width());
    EXPECT_EQ(form.frameGeometry().left(), wa.left());
    // A maximised form is left alone.
    form.setWindowState(Qt::WindowMaximized);
    const QRect maximised = form.geometry();
    FitToWorkArea(&form);
    EXPECT_EQ(form.geometry(), maximised);
}

TEST(FormPlacement, MinimumClientSizeBecomesTheFormsLimits)
{
    TZelForm form;
    form.resize(100, 100);
    // A height of 0 sets no limit for that direction.
    form.SetMinimumClientSize(QSize(300, 0));
    form.show();
    EXPECT_EQ(form.minimumWidth(), 300);
    EXPECT_GE(form.width(), 300);
    EXPECT_EQ(form.minimumHeight(), 0);
}

TEST(FormPlacement, ResizeBandWidensWithTheDpi)
{
    // The expected band is dpi / 24 but at least 4: 120 gives 5 and 192 gives 8, while 72 would
    // give 3 and is raised to 4.
    const struct { int dpi, band; } cases[] = {{72, 4}, {96, 4}, {120, 5}, {144, 6}, {192, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(ResizeBandWidthFor(c.dpi), c.band);
    }
}

TEST(FormPlacement, TheBandHoldsTheLeftRightAndBottomEdgesButNeverTheTop)
{
    TZelForm form;
    auto* layout = new QVBoxLayout(&form);
    layout->setContentsMargins(0, 0, 0, 0);
    // The label fills the client area up to its edges, so the band has to work where a child lies.
    layout->addWidget(new QLabel(u"covers every edge"_s));
    form.setGeometry(100, 100, 300, 200);
    form.show();
    ASSERT_EQ(form.property("ZelResizeBandWidth").toInt(), 4);
    const QRect r = form.frameGeometry();
    // With a band of 4, offsets 0 to 3 from the left belong to it and offset 4 is already inside.
    // On the right it starts at the fourth column from the end. Where two sides meet, both edges
    // are reported.
    const struct { const char* where; QPoint at; Qt::Edges edges; } cases[] = {
        {"left", {r.left() + 3, r.top() + 100}, Qt::LeftEdge},
        {"right", {r.left() + r.width() - 4, r.top() + 100}, Qt::RightEdge},
        {"bottom", {r.left() + 150, r.top() + r.height() - 1}, Qt::BottomEdge},
        {"bottom right", {r.left() + r.width() - 1, r.top() + r.height() - 1}, Qt::RightEdge | Qt::BottomEdge},
        {"top", {r.left() + 150, r.top()}, {}},
        {"inside", {r.left() + 4, r.top() + 100}, {}},
        {"outside", {r.left() - 1, r.top() + 100}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(form.InResizeBand(c.at), c.edges);
    }
    form.setWindowState(Qt::WindowMaximized);
    // The same kind of point counts as no edge once the form is maximised, since such a window
    // isn't sized by dragging.
    EXPECT_EQ(form.InResizeBand(QPoint(r.left() + 1, r.top() + 100)), Qt::Edges());
    form.RemoveResizeBand();
    EXPECT_FALSE(form.property("ZelResizeBandWidth").isValid());
}

TEST(FormPlacement, ShowingAFormStartsItsCompositedOpening)
{
    TZelForm form;
    EXPECT_TRUE(IsComposited(&form));
    form.show();
    // The opening ends only while events are being handled, so the test pumps the event loop until
    // the state clears instead of checking at once.
    EXPECT_TRUE(PumpFor([&] { return !IsComposited(&form); }));
}

TEST(ControlSizeHelper, OuterSizesCountTheMargins)
{
    QWidget parent;
    auto* child = new QWidget(&parent);
    auto* inner = new QWidget(child);
    child->resize(100, 40);
    inner->resize(80, 30);
    SetControlMarginsValue(child, QMargins(1, 2, 3, 4));
    // Left and right margins are added: 100 + 1 + 3 = 104. The height is 40 + 2 + 4 = 46.
    EXPECT_EQ(TControlSizeHelper::OuterWidth(child), 104);
    EXPECT_EQ(TControlSizeHelper::OuterHeight(child), 46);
    // The overhead is the plain difference of the two widgets, 100 - 80 and 40 - 30; the margins
    // don't enter into it.
    EXPECT_EQ(TControlSizeHelper::WidthOverhead(child, inner), 20);
    EXPECT_EQ(TControlSizeHelper::HeightOverhead(child, inner), 10);
    const QFontMetrics m(child->font());
    // Adds up the left margin 1, the padding 5, the text, the width of one "R", the padding 7 and
    // the right margin 3.
    EXPECT_EQ(TControlSizeHelper::CaptionControlWidth(child, m, u"Name"_s, 5, 7),
              1 + 5 + m.horizontalAdvance(u"Name"_s) + m.horizontalAdvance(u'R') + 7 + 3);
}

// --- two screens ------------------------------------------------------------------

namespace {
// Two screens side by side: the left one covers x from 0 to 999, the right one from 1000 to 2199.
// Equal DPI and scale keep the expected coordinates free of conversion.
const QByteArray TwoScreens = R"({"screens":[)"
                              R"({"name":"left","x":0,"y":0,"width":1000,"height":800,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1},)"
                              R"({"name":"right","x":1000,"y":0,"width":1200,"height":900,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
} // namespace

TEST_F(TPlacementFixture, ChildPlacesDialogsOnTheMainWindowsMonitor)
{
    // Skipped in an ordinary run, where the screens are whatever the machine has; the parent test
    // sets the variable for the child.
    if (qEnvironmentVariableIsEmpty("ZEL_TWO_SCREENS_CHILD"))
        GTEST_SKIP() << "runs only as the child of DialogsOpenOnTheMainWindowsMonitor";
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QWidget main;
    main.setGeometry(1100, 100, 800, 600);   // on the right monitor, origin (1000, 0)
    SetApplicationMainForm(&main);
    // In the first case the offset (100, 50) from the left screen's origin is kept on the right
    // one, giving x = 1100. The centred case comes from 1000 + (1200 - 400) / 2 = 1400 and (900 -
    // 300) / 2 = 300. The third stays as saved.
    const struct { const char* why; int showCmd; QRect saved; QRect opened; } cases[] = {
        {"moved to the main monitor at the same offset", 1, {100, 50, 400, 300}, {1100, 50, 400, 300}},
        {"then centred when it does not fit", 1, {900, 50, 400, 300}, {1400, 300, 400, 300}},
        {"already on the main monitor", 1, {1300, 100, 400, 300}, {1300, 100, 400, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TZelForm form;
        ApplyWindowPlacement(&form, PlacementText(c.showCmd, c.saved), false);
        EXPECT_EQ(form.geometry(), c.opened);
    }
    TZelForm maximised;
    ApplyWindowPlacement(&maximised, PlacementText(3, QRect(100, 50, 400, 300)), false);
    EXPECT_TRUE(maximised.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(maximised.geometry(), QRect(1000, 0, 1200, 900));   // given the main monitor's bounds first
    main.setGeometry(100, 100, 800, 600);                          // main window on the monitor at 0,0
    TZelForm notMoved;
    ApplyWindowPlacement(&notMoved, PlacementText(3, QRect(1100, 50, 400, 300)), false);
    // A maximised placement saved on the right screen keeps its rectangle although the main window
    // is now on the left one.
    EXPECT_EQ(notMoved.geometry(), QRect(1100, 50, 400, 300));
    // main is a local, so the application must not keep pointing to it after the test.
    SetApplicationMainForm(nullptr);
    EXPECT_EQ(MonitorFromRect(QRect(2500, 100, 10, 10))->name(), u"right"_s);   // nearest when none intersects
    // Columns 900 to 999 lie on the left screen and 1000 to 1199 on the right: 100 against 200.
    // The rectangle's corner doesn't decide.
    EXPECT_EQ(MonitorFromRect(QRect(900, 0, 300, 10))->name(), u"right"_s);     // largest intersection
}

TEST(FormPlacement, DialogsOpenOnTheMainWindowsMonitor)
{
    QString output;
    // The filter must keep matching the name of the child test above, and the variable the one it
    // looks for. The child's output is shown if the run fails.
    EXPECT_TRUE(RunOnScreens(TwoScreens, "ZEL_TWO_SCREENS_CHILD", u"TPlacementFixture.ChildPlaces*"_s, output))
        << output.toStdString();
}

namespace {
// A form whose minimum client size is computed, as forms built from the
// layout metrics do.
class TMetricForm : public TZelForm
{
public:
    // Public and changeable, so that a test can alter the computed minimum while the form is open.
    QSize Minimum {200, 150};
    QSize GetMinimumClientSize() const override { return Minimum; }
};
} // namespace

TEST(FormPlacement, ChangedBaseUnitsRenewTheSizeLimitsOfShownForms)
{
    TMetricForm form;
    form.show();
    ASSERT_EQ(form.minimumSize(), QSize(200, 150));
    form.Minimum = QSize(320, 240);
    // Changing Minimum tells the form nothing; the limits are expected to follow once the guide
    // announces new base units.
    std::dynamic_pointer_cast<INotifyPropertyChanged>(UxGuide())->NotifyPropertyChanged(nullptr, u"BaseUnits"_s);
    EXPECT_EQ(form.minimumSize(), QSize(320, 240));
    EXPECT_GE(form.width(), 320);
}

TEST(FormPlacement, TheBandShowsTheSizingCursorOverChildren)
{
    TZelForm form;
    auto* layout = new QVBoxLayout(&form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(u"covers the edges"_s));
    form.resize(300, 200);
    form.show();
    QWindow* window = form.windowHandle();
    ASSERT_TRUE(window);
    const QRect r = form.frameGeometry();
    // Sends a mouse move to the window itself, not to the label under the point. The local
    // position is derived from the global one so that the two agree.
    auto move = [&](QPoint global) {
        QMouseEvent event(QEvent::MouseMove, QPointF(window->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    };
    move(QPoint(r.left() + r.width() - 2, r.top() + 100));
    EXPECT_EQ(window->cursor().shape(), Qt::SizeHorCursor);
    move(QPoint(r.left() + 150, r.top() + r.height() - 2));
    EXPECT_EQ(window->cursor().shape(), Qt::SizeVerCursor);
    // Back in the middle, the sizing cursor left by the previous move must be gone.
    move(QPoint(r.left() + 150, r.top() + 100));
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

// A placement saved on a screen that is no longer there, or reaching past
// the screen's edges, comes back whole on a screen present, its frame's
// corner (the title bar) inside it.
TEST_F(TPlacementFixture, APlacementComesBackWholeOnAScreenPresent)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Each moving case leaves the screen on another side. In the bottom case the client alone
    // would still fit, ending one row above the last; it is the frame's added height that pushes
    // it out.
    const struct
    {
        const char* Name;
        QRect Saved;
        bool Moves;
    } cases[] = {
        {"inside", QRect(screen.left() + 40, screen.top() + 30, 300, 200), false},
        {"title bar above the top", QRect(screen.left() + 40, screen.top() - 30, 300, 200), true},
        {"frame past the bottom", QRect(screen.left() + 40, screen.bottom() - 200, 300, 200), true},
        {"past the right edge", QRect(screen.right() - 100, screen.top() + 30, 300, 200), true},
        {"on a screen that is gone", QRect(screen.left() - 5000, screen.top() - 4000, 300, 200), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Placements()->Clear();
        Placements()->Add(u"Gone="_s + PlacementText(1, c.Saved));
        TZelForm form;
        form.PersistPlacementAs(u"Gone"_s);
        form.show();
        QCoreApplication::processEvents();
        const QRect frame = form.frameGeometry();
        EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y();
        EXPECT_EQ(form.size(), c.Saved.size());
        // Checks both directions: a placement that fits keeps its exact corner, and the others
        // must have moved.
        EXPECT_EQ(frame.topLeft() == c.Saved.topLeft(), !c.Moves);
        // Saved again, it reads back as it stands.
        form.close();
        // The corrected corner replaces the old entry, so the next opening has nothing left to
        // correct.
        EXPECT_EQ(SavedText(u"Gone"_s), PlacementText(1, QRect(frame.topLeft(), form.size())));
    }
}
