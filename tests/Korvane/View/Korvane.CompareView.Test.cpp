// The Compare window offscreen. The view alone: its side lists, options,
// running state, value pane, pictures and script page with its question.
// The window from its factory over a real view model on real files: a
// compare, a table's rows with a BLOB shown as hex, two pictures side by
// side, a generated script whose edited run fails and leaves the right file
// as it was. And Tools > Compare... from the real main window.
#include "Korvane.CompareView.h"

#include "../Common/Korvane.Compare.Fixture.h"
#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.CompareViewFactory.h"
#include "Korvane.CompareViewModel.h"
#include "Korvane.DBGrid.h"
#include "Korvane.DiffPanel.h"
#include "Korvane.MainView.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.MetadataList.h"
#include "Korvane.Settings.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.GroupBox.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.Labels.h"
#include "Zel.Memo.h"
#include "Zel.PageControl.h"
#include "Zel.ProgressBar.h"
#include "Zel.SynMemo.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Digest.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Actions.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.Graphics.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QSplitter>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Exercises the Compare window with a growing share of the real program behind it: a bare view
// driven through its setters and buttons, a window that the factory joins to a live view model,
// and the modal window that the main window's action opens. The view and the view model put off
// part of their work, so tests bring it to rest before reading results: FlushPendingRefreshes for
// the bare view, Settle for the joined window, and a polling timer where a modal loop holds up the
// test. Settings are process-wide, so both fixtures save the keys they touch and write them back.
struct TCounter
{
    int Count = 0;
    void Fired(QObject*) { ++Count; }
    // The event is bound to this very counter, so the counter must stay in place and alive for as
    // long as the view can still fire it.
    TNotifyEvent Event() { return TNotifyEvent::Of<&TCounter::Fired>(this); }
};

// Answers every question of MessageDlg with Answer and keeps its text.
class TQuestions
{
public:
    // Replaces the process-wide message procedure for the lifetime of this object. The installed
    // lambda captures this, so the object must not be copied or moved while it is in force.
    explicit TQuestions(int Answer)
    {
        FSaved = SetMessageDlgProc([this, Answer](const QString& msg, TMsgDlgType, TMsgDlgButtons, int,
                                                  std::optional<TMsgDlgBtn>) {
            Asked << msg;
            // The answer is returned whatever buttons the question offers, so a test has to pass a
            // result that makes sense for the question it expects.
            return Answer;
        });
    }
    // Puts back the procedure that was in force before, so nested instances must end in reverse
    // order of creation; the tests use a block scope for this.
    ~TQuestions() { SetMessageDlgProc(FSaved); }
    QStringList Asked;

private:
    TMessageDlgProc FSaved;
};

// Encodes a filled picture with a white ellipse as PNG. The pixel size is exact and shows up in
// the view's captions, while the byte count depends on the encoder, so tests take it from the
// returned array instead of writing a number. At 48 x 32 the ellipse's box starts at (2, 2) and
// measures 43 x 27.
QByteArray PngBytes(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawEllipse(image.rect().adjusted(2, 2, -3, -3));
    // The painter must let go of the image before it is encoded, or the picture could be saved
    // while still being painted on.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The view on a window of its own, bound to nothing.
class CompareViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Read before the view exists, because the view stores its splitter sizes under these
        // keys. FSaved is matched to the keys by position, so this list and the one in TearDown
        // must keep the same order.
        for (const QString& key : {u"Compare_ObjectsWidth"_s, u"Compare_RowsHeight"_s, u"Compare_LogHeight"_s})
            FSaved << KeyValueSettings()->GetValues(key);
        FForm = std::make_unique<TViewForm>();
        FForm->setObjectName(u"CompareTest"_s);
        auto* layout = new QVBoxLayout(FForm.get());
        // The form is the view's parent and deletes it; FView is only a borrowed pointer and
        // dangles once FForm is reset.
        FView = new TKorvaneCompareView(FForm.get());
        layout->addWidget(FView);
        FForm->resize(1200, 800);
    }
    void TearDown() override
    {
        // The window goes first, so that whatever it might still store on its way down is
        // overwritten by the restored values.
        FForm.reset();
        const QStringList keys = {u"Compare_ObjectsWidth"_s, u"Compare_RowsHeight"_s, u"Compare_LogHeight"_s};
        for (qsizetype i = 0; i < keys.size(); ++i)
            KeyValueSettings()->SetValues(keys[i], FSaved[i]);
    }
    // Brings the view to the Data page the way a user gets there: a result is announced first,
    // then the button is clicked. The flush carries out the refresh that the click leaves pending,
    // which is when OnCompareData has been fired.
    void GoToDataMode()
    {
        FView->SetHasResult(true);
        FView->DataButton()->click();
        FView->FlushPendingRefreshes();
    }

    TMainFormScope FMainForm;
    std::unique_ptr<TViewForm> FForm;
    TKorvaneCompareView* FView = nullptr;
    QStringList FSaved;
};

// Feeds the lists through the setters that a binding would call and counts events. A setter that
// fired would send the view model's own state back to it as if the user had chosen it.
TEST_F(CompareViewTest, SideListsTakeTheViewModelsStateWithoutFiringEvents)
{
    TCounter left, right, leftObject, depth;
    FView->OnLeftAliasChange = left.Event();
    FView->OnRightAliasChange = right.Event();
    FView->OnLeftObjectChange = leftObject.Event();
    FView->SetDatabases(u"a\r\nb\r\n"_s);
    FView->SetLeftAlias(u"b"_s);
    FView->SetRightAlias(u"a"_s);
    // "b" is gone: the left list shows nothing, the right keeps "a".
    FView->SetDatabases(u"a\r\nc\r\n"_s);
    EXPECT_EQ(FView->LeftDatabaseList()->Items(), (QStringList {u"a"_s, u"c"_s}));
    EXPECT_EQ(FView->LeftAlias(), QString());
    EXPECT_EQ(FView->LeftDatabaseList()->currentIndex(), -1);
    EXPECT_EQ(FView->RightAlias(), u"a"_s);
    FView->SetLeftAlias(u"missing"_s);
    EXPECT_EQ(FView->LeftAlias(), QString());

    // The first entry stands for no particular object: the list displays its text, but LeftObject
    // reports an empty string, and writing an empty string selects it again.
    FView->SetLeftObjects(u"(whole database)\r\nt1\r\nt2\r\n"_s);
    EXPECT_EQ(FView->LeftObject(), QString());
    FView->SetLeftObject(u"t2"_s);
    EXPECT_EQ(FView->LeftObject(), u"t2"_s);
    FView->SetLeftObject(QString());
    EXPECT_EQ(FView->LeftObjectList()->currentText(), u"(whole database)"_s);
    EXPECT_EQ(FView->LeftObject(), QString());
    // Counts never go down, so a sum of zero proves that none of the three events fired.
    EXPECT_EQ(left.Count + right.Count + leftObject.Count, 0);

    // The user's own choices do fire.
    FView->LeftDatabaseList()->setCurrentIndex(1);
    FView->LeftObjectList()->setCurrentIndex(1);
    EXPECT_EQ(left.Count, 1);
    EXPECT_EQ(leftObject.Count, 1);
    EXPECT_EQ(FView->LeftAlias(), u"c"_s);

    FView->SetCheckDepths(u"Not checked\r\nThe affected tables\r\nThe whole database\r\n"_s);
    FView->SetCheckDepth(u"The whole database"_s);
    // Attached after the first selection, so the counter watches only what happens when the items
    // are replaced with an identical list: the choice and the list's width must both survive.
    FView->OnCheckDepthChange = depth.Event();
    const int width = FView->CheckDepthList()->width();
    FView->SetCheckDepths(u"Not checked\r\nThe affected tables\r\nThe whole database\r\n"_s);
    EXPECT_EQ(FView->CheckDepth(), u"The whole database"_s);
    EXPECT_EQ(FView->CheckDepthList()->width(), width);
    EXPECT_EQ(depth.Count, 0);
    // New items keep the text that is still among them.
    FView->SetCheckDepths(u"The whole database\r\nNot checked\r\n"_s);
    // The chosen text has moved from index 2 to index 0, which shows that the selection follows
    // the text and not the position.
    EXPECT_EQ(FView->CheckDepth(), u"The whole database"_s);
    EXPECT_EQ(FView->CheckDepthList()->count(), 2);
}

// Runs the view through a short, a long and an interruptible operation in real time. SetRunning
// only starts and ends the state; the progress itself is fetched by the view through
// OnTakeProgress, so the test steers it by changing local variables.
TEST_F(CompareViewTest, ProgressShowsOnlyAfter400MillisecondsAndALongOperationKeepsTheWindowOpen)
{
    FForm->show();
    QString text;
    int done = 0, total = 0;
    // Captures the locals by reference, so a later assignment to text, done or total is seen the
    // next time the view asks. The view must not ask after this test's locals are gone, which is
    // why each run is ended with SetRunning(false).
    FView->OnTakeProgress = [&](QString& Text, int& Done, int& Total) {
        Text = text;
        Done = done;
        Total = total;
    };
    FView->SetStatus(u"Before"_s);
    // Finished within 400 ms: neither the bar nor Stop was ever shown.
    FView->SetRunning(true);
    QElapsedTimer watch;
    watch.start();
    bool shown = false;
    // Events are pumped during the wait so that the view's timers can fire; without that, the bar
    // would stay hidden for the wrong reason. Stopping at 300 ms leaves a margin of 100 ms on a
    // slow machine.
    while (watch.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        shown = shown || FView->ProgressBar()->isVisible() || FView->StopButton()->isVisible();
    }
    FView->SetRunning(false);
    EXPECT_FALSE(shown);
    EXPECT_EQ(FView->Status(), u"Before"_s);   // an empty progress text changes nothing
    EXPECT_TRUE(FView->SwapButton()->isEnabled());

    // A long one: Swap disabled, closing refused, bar and Stop after 400 ms.
    watch.restart();
    // The stopwatch is restarted just before this call, so the measured time can't come out
    // shorter than the view's own delay.
    FView->SetRunning(true);
    EXPECT_FALSE(FView->SwapButton()->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return FView->ProgressBar()->isVisible(); }));
    EXPECT_GE(watch.elapsed(), 400);
    EXPECT_TRUE(FView->StopButton()->isVisible());
    EXPECT_TRUE(FView->ProgressBar()->Marquee());   // total 0
    text = u"Reading t"_s;
    done = 3;
    total = 10;
    ASSERT_TRUE(PumpUntil([&] { return FView->Status() == u"Reading t"_s; }));
    // With a total of 10 the amount of work is known, so the bar leaves its endless mode and gets
    // a real range.
    EXPECT_FALSE(FView->ProgressBar()->Marquee());
    EXPECT_EQ(FView->ProgressBar()->maximum() > FView->ProgressBar()->minimum(), true);
    EXPECT_FALSE(FForm->close());
    EXPECT_TRUE(FForm->isVisible());
    TCounter stops;
    FView->OnStop = stops.Event();
    FView->StopButton()->click();
    EXPECT_EQ(stops.Count, 1);
    // Stop can be asked for only once per run: the click fires the event and disables the button,
    // so a second click can't send it again.
    EXPECT_FALSE(FView->StopButton()->isEnabled());
    FView->SetRunning(false);
    EXPECT_FALSE(FView->ProgressBar()->isVisible());
    EXPECT_FALSE(FView->StopButton()->isVisible());

    // An interruptible one (a table's rows) lets the user swap and close.
    FView->SetInterruptible(true);
    FView->SetRunning(true);
    EXPECT_TRUE(FView->SwapButton()->isEnabled());
    // Closing merely hides this form; the fixture still owns it, so the view can be told that the
    // run ended and the form can be shown again below.
    EXPECT_TRUE(FForm->close());
    FView->SetRunning(false);

    // Escape in the "Compare data" switch closes the window.
    FForm->show();
    FView->IncludeDataSwitch()->setFocus();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the switch, so the key has to find its way from the focused control to the
    // window's closing. A switch that swallowed Escape would leave the window open.
    QCoreApplication::sendEvent(FView->IncludeDataSwitch(), &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_FALSE(FForm->isVisible());
}

// Takes the lower pane through its three contents in turn. What it shows depends on what was
// written: without value columns it compares the whole rows, with a column the two values, and in
// Image mode the pictures take the place of the text comparison.
TEST_F(CompareViewTest, TheValuePaneShowsWholeRowsValuesOrPictures)
{
    TCounter compareData;
    FView->OnCompareData = compareData.Event();
    GoToDataMode();
    EXPECT_EQ(compareData.Count, 1);
    // The same object again in Data mode asks for its rows again.
    FView->SetLeftDDL(u"create table t(a)"_s);
    FView->FlushPendingRefreshes();
    EXPECT_EQ(compareData.Count, 2);
    EXPECT_TRUE(FView->RowsArea()->isVisibleTo(FView));
    EXPECT_FALSE(FView->StructurePanel()->isVisibleTo(FView));

    // No value columns: the row is hidden and the whole rows are compared.
    EXPECT_FALSE(FView->ValueRow()->isVisibleTo(FView));
    FView->SetLeftRow(u"id: 1\r\nname: Ann\r\n"_s);
    FView->SetRightRow(u"id: 1\r\nname: Anne\r\n"_s);
    FView->FlushPendingRefreshes();
    // The id lines are equal and only the name lines differ, Ann against Anne, so two lines per
    // side give one difference.
    EXPECT_EQ(FView->RowDiffPanel()->DifferenceCount(), 1);
    // Values written afterwards are what the pane shows.
    FView->SetValueColumns(u"name\r\n"_s);
    FView->SetValueColumn(u"name"_s);
    FView->SetLeftValue(u"same"_s);
    FView->SetRightValue(u"same"_s);
    FView->FlushPendingRefreshes();
    EXPECT_TRUE(FView->ValueRow()->isVisibleTo(FView));
    EXPECT_EQ(FView->ValueList()->currentText(), u"name"_s);
    EXPECT_EQ(FView->RowDiffPanel()->DifferenceCount(), 0);

    // Image is not among the modes offered here. Its button still exists, as the table below
    // expects, but it is disabled.
    FView->SetValueModes(u"Text\r\nHex\r\n"_s);
    FView->SetValueMode(u"Hex"_s);
    FView->FlushPendingRefreshes();
    struct TModeCase
    {
        const char* Caption;
        bool Enabled, Down;
    };
    for (const TModeCase& c : {TModeCase {"Text", true, false}, {"Hex", true, true}, {"Image", false, false}}) {
        SCOPED_TRACE(c.Caption);
        QPushButton* button = FView->ModeButton(QString::fromLatin1(c.Caption));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isEnabled(), c.Enabled);
        EXPECT_EQ(button->isChecked(), c.Down);
    }
    // The user's pick of a mode goes to the view model first.
    TCounter modeChanges;
    FView->OnValueModeChange = modeChanges.Event();
    FView->ModeButton(u"Text"_s)->click();
    EXPECT_EQ(FView->ValueMode(), u"Text"_s);
    EXPECT_EQ(modeChanges.Count, 1);

    const QByteArray png = PngBytes(7, 5, Qt::darkBlue);
    struct TPictureCase
    {
        const char* Name;
        QString Hex, Caption;
        bool Drawn;
    };
    // The hex text is decoded in pairs and the caption counts the bytes obtained: 00ff11 gives 3.
    // In the last case 40 valid digits give 20 bytes, decoding stops at zz and the 00 behind it is
    // not counted. Those 20 bytes end inside the PNG header, so nothing can be drawn.
    const TPictureCase cases[] = {
        {"nothing", QString(), u"Nothing on this side"_s, false},
        {"a picture", QString::fromLatin1(png.toHex()), u"7 x 5, %1 bytes"_s.arg(png.size()), true},
        {"no picture", u"00ff11"_s, u"3 bytes, not a picture this can draw"_s, false},
        {"cut at a bad pair", QString::fromLatin1(png.toHex()).left(40) + u"zz00"_s,
         u"20 bytes, not a picture this can draw"_s, false},
    };
    FView->SetValueModes(u"Hex\r\nImage\r\n"_s);
    FView->SetValueMode(u"Image"_s);
    FView->FlushPendingRefreshes();
    EXPECT_TRUE(FView->ImageArea()->isVisibleTo(FView));
    EXPECT_FALSE(FView->RowDiffPanel()->isVisibleTo(FView));
    for (const TPictureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FView->SetLeftImage(u"ff"_s);   // a change, so the next write loads
        FView->SetLeftImage(c.Hex);
        EXPECT_EQ(FView->ImageCaption(true)->text(), c.Caption);
        EXPECT_EQ(!FView->Image(true)->Picture().IsEmpty(), c.Drawn);
    }
}

// Follows the conditions for Execute one at a time: there must be a script that isn't blank, it
// must not be stale, no blocking operation may run, and the question must be answered with Yes
// before OnExecute fires.
TEST_F(CompareViewTest, ExecuteNeedsAFreshScriptAndAsksBeforeItRuns)
{
    FView->SetDatabases(u"left\r\nright\r\n"_s);
    FView->SetRightAlias(u"right"_s);
    TCounter executes;
    FView->OnExecute = executes.Event();
    FView->SetScriptText(u"   "_s);
    EXPECT_FALSE(FView->ExecuteButton()->isEnabled());
    FView->SetScriptText(u"create table t(a);\r\ninsert into t values (1);\r\n"_s);
    EXPECT_TRUE(FView->ExecuteButton()->isEnabled());
    FView->SetScriptStale(true);
    EXPECT_FALSE(FView->ExecuteButton()->isEnabled());
    FView->SetScriptStale(false);
    EXPECT_TRUE(FView->ExecuteButton()->isEnabled());
    FView->SetScriptStale(true);
    FView->ScriptEditor()->append(u"\r\n"_s);   // the user's edit makes it current again
    EXPECT_TRUE(FView->ExecuteButton()->isEnabled());
    // Writing the text anew also drops the edited mark left by the append above. Otherwise the
    // first question would carry the extra paragraph about an edited script and not match.
    FView->SetScriptText(u"create table t(a);\r\ninsert into t values (1);\r\n"_s);

    const QString question = u"Apply 2 statement(s) to database \"right\"?\n\nThe script runs as one transaction: if "
                             u"any statement fails, none of it is applied. This cannot be undone."_s;
    {
        TQuestions no(mrNo);
        FView->ExecuteButton()->click();
        EXPECT_EQ(no.Asked, QStringList {question});
        // The question was asked and refused, so the event must not have been fired: the view asks
        // first and tells the view model afterwards.
        EXPECT_EQ(executes.Count, 0);
    }
    FView->ScriptEditor()->append(u"insert into t values (2);"_s);
    QString script;
    bool edited = false;
    // Hands out the pane's current text together with whether the user changed it since it was
    // last set; the statement appended just above makes it edited and raises the count in the next
    // question from 2 to 3.
    FView->ReadScript(script, edited);
    EXPECT_TRUE(edited);
    {
        TQuestions yes(mrYes);
        FView->ExecuteButton()->click();
        ASSERT_EQ(yes.Asked.size(), 1);
        EXPECT_EQ(yes.Asked[0], u"Apply 3 statement(s) to database \"right\"?\n\nThe script runs as one transaction: "
                                u"if any statement fails, none of it is applied. This cannot be undone.\n\nThe "
                                u"script has been edited since it was generated. What runs is what the pane holds "
                                u"now."_s);
        EXPECT_EQ(executes.Count, 1);
    }
    // While a blocking operation runs nothing executes.
    FView->SetRunning(true);
    EXPECT_FALSE(FView->ExecuteButton()->isEnabled());
    FView->SetRunning(false);
    EXPECT_TRUE(FView->ExecuteButton()->isEnabled());
}

TEST_F(CompareViewTest, TheViewModelsStatusOutlivesOneStatisticsLine)
{
    FView->SetHasResult(true);
    FView->SetRightDDL(u"create table t(a, b)"_s);
    // A status from the view model is held against the statistics line that the next comparison
    // produces. The left DDL written next lifts that hold, so here the statistics win.
    FView->SetStatus(u"3 object(s) differ, 1 identical."_s);
    FView->SetLeftDDL(u"create table t(a)"_s);   // clears the hold: a new object
    FView->FlushPendingRefreshes();
    const QString statistics = FView->StructurePanel()->Statistics();
    ASSERT_FALSE(statistics.isEmpty());
    EXPECT_EQ(FView->Status(), statistics);

    // Held: the next statistics line is skipped once, and only once.
    FView->SetStatus(u"Held"_s);
    FView->SetRightDDL(u"create table t(a)\ncreate index i on t(a)"_s);
    FView->FlushPendingRefreshes();
    // Guards the check after it: only if the comparison really produced a new statistics line does
    // an unchanged status show that the line was held back.
    ASSERT_NE(FView->StructurePanel()->Statistics(), statistics);
    EXPECT_EQ(FView->Status(), u"Held"_s);
    // Only the right side is written here, because a new left DDL would lift the hold by itself.
    // The hold was used up by the previous refresh, so this line gets through.
    FView->SetRightDDL(u"create table t(b)\ncreate index i on t(a)"_s);
    FView->FlushPendingRefreshes();
    EXPECT_EQ(FView->Status(), FView->StructurePanel()->Statistics());
}

TEST_F(CompareViewTest, SplittersStoreTheirSizesAndTheWindowKeepsRoomForTheSides)
{
    FForm->show();
    FView->SetHasResult(true);
    FView->ObjectsSplitter()->setSizes({333, 700});
    // QSplitter emits splitterMoved only when the user drags a handle, not for setSizes, so the
    // signal is sent by hand to make the view store the size.
    emit FView->ObjectsSplitter()->splitterMoved(333, 1);
    // Compared with the real width and not with 333, since a splitter fits the requested sizes to
    // the space and the minimum sizes it has.
    EXPECT_EQ(KeyValueSettings()->GetValues(u"Compare_ObjectsWidth"_s), QString::number(FView->ObjectsBox()->width()));
    FView->DataButton()->click();
    // The rows splitter has no useful height until its page is showing and laid out, hence the
    // flush and the event pass before its sizes are set.
    FView->FlushPendingRefreshes();
    QCoreApplication::processEvents();
    FView->RowsSplitter()->setSizes({180, 400});
    emit FView->RowsSplitter()->splitterMoved(180, 1);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"Compare_RowsHeight"_s), QString::number(FView->RowsGrid()->height()));
    FView->Pages()->SetActivePage(FView->ScriptPage());
    FView->LogSplitter()->setSizes({400, 150});
    emit FView->LogSplitter()->splitterMoved(400, 1);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"Compare_LogHeight"_s), QString::number(FView->LogBox()->height()));
    // A new view takes the stored width.
    TViewForm second;
    auto* layout = new QVBoxLayout(&second);
    auto* view = new TKorvaneCompareView(&second);
    layout->addWidget(view);
    second.resize(1200, 800);
    second.show();
    view->SetHasResult(true);
    QCoreApplication::processEvents();
    EXPECT_NEAR(view->ObjectsBox()->width(), FView->ObjectsBox()->width(), 2);

    // Two lists and the label fit: the window cannot be narrowed below them.
    const int lists = FView->LeftDatabaseList()->width() + FView->LeftObjectList()->width();
    EXPECT_GT(FForm->minimumWidth(), lists);
    // Asks for far less than the minimum; the window system side of Qt holds the form at its
    // minimum width, which still exceeds both lists together.
    FForm->resize(200, 800);
    EXPECT_GT(FForm->width(), lists);
}

TEST(CompareWindowSizes, DpiScaledWithinNinetyPercentOfTheScreen)
{
    struct TCase
    {
        QSize Screen, Minimum, Initial;
    };
    const int s1000 = ScaleByDpi(1000), s512 = ScaleByDpi(512), s1600 = ScaleByDpi(1600);
    // Each side is the smaller of a DPI-scaled length and 90 % of the screen, rounded down. At 100
    // % a 1111 x 700 screen gives a minimum of 999 x 512, as 1111 * 0.9 is 999.9 and 512 is below
    // 630, and an initial size of 999 x 630. The largest screen is wide enough for the scaled
    // lengths to apply uncapped.
    const TCase cases[] = {
        {QSize(1111, 700), QSize(std::min(s1000, 999), std::min(s512, 630)), QSize(std::min(s1600, 999), 630)},
        {QSize(1920, 1080), QSize(std::min(s1000, 1728), std::min(s512, 972)), QSize(std::min(s1600, 1728), 972)},
        {QSize(3840, 2160), QSize(s1000, s512), QSize(s1600, ScaleByDpi(1000))},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Screen.width());
        const TCompareWindowSize size = CompareWindowSize(c.Screen);
        EXPECT_EQ(size.Minimum, c.Minimum);
        EXPECT_EQ(size.Initial, c.Initial);
    }
    if (ScaleByDpi(1000) == 1000)   // at 100 %: 1111 pixels or fewer give 90 % of the width
        EXPECT_EQ(CompareWindowSize(QSize(1111, 900)).Minimum.width(), 999);
}

// ---------------------------------------------------------------- the window over a real view model

const QByteArray kLeftPicture = PngBytes(48, 32, Qt::darkGreen);
// Differs in size from the left picture, so captions that ended up on the wrong side would fail
// the test.
const QByteArray kRightPicture = PngBytes(40, 40, Qt::darkRed);

// Appended to a fixture script, hence the leading line break. Row 1 holds the given picture and so
// differs between the two files, while row 2 is identical in both and is no difference.
QString PictureScript(const QByteArray& Picture)
{
    return u"\ncreate table pictures(id integer primary key, name text, data blob);\n"
           u"insert into pictures values (1, 'logo', x'%1'), (2, 'same', x'0102');\n"_s.arg(
               QString::fromLatin1(Picture.toHex()));
}

// Builds the whole chain on two files on disk: the metadata list opens them, the view model reads
// the list, and the window is made from the view model. Each part uses the one before it, which
// fixes the order of both set-up and tear-down.
class CompareWindowTest : public KorvaneTest::TCompareTest
{
protected:
    void SetUp() override
    {
        KorvaneTest::TCompareTest::SetUp();
        for (const QString& key : kKeys)
            FSaved << KeyValueSettings()->GetValues(key);
        // All values are saved before any is blanked. Blank settings keep choices stored by an
        // earlier run, such as IncludeData or the aliases, from deciding what the window starts
        // with.
        for (const QString& key : kKeys)
            KeyValueSettings()->SetValues(key, QString());
        FLeftFile = MakeFile(u"left.db"_s, KorvaneTest::kCompareLeftScript + PictureScript(kLeftPicture));
        FRightFile = MakeFile(u"right.db"_s, KorvaneTest::kCompareRightScript + PictureScript(kRightPicture));
        FList.OpenDatabase(FLeftFile, u"left"_s, false, {}, nullptr);
        FList.OpenDatabase(FRightFile, u"right"_s, false, {}, nullptr);
        QCoreApplication::processEvents();
        FVM = std::make_unique<TKorvaneCompareViewModel>();
        FVM->SetMetadataList(&FList);
        FVM->SetLeftAlias(u"left"_s);
        FVM->SetRightAlias(u"right"_s);
        // The view model already has its list and both aliases at this point, so the window must
        // pick up existing state and not just later changes.
        FForm.reset(CreateCompareWindow(FVM.get()));
        FView = FForm->findChild<TKorvaneCompareView*>();
        ASSERT_NE(FView, nullptr);
        FForm->show();
        FForm->resize(1400, 900);
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // Taken down from the outside in: the window is bound to the view model, and the view
        // model uses the metadata list. The settings are written back only after all three are
        // done, so nothing they store remains.
        FForm.reset();
        FVM.reset();
        FList.CloseAllDatabases();
        for (qsizetype i = 0; i < kKeys.size(); ++i)
            KeyValueSettings()->SetValues(kKeys[i], FSaved[i]);
        KorvaneTest::TCompareTest::TearDown();
    }
    // Brings window and view model to rest. The first passes let queued requests start,
    // WaitForIdle waits for the work, the next passes deliver what it posted, and the flush
    // redraws the view from it. Several passes are made because handling one event may queue
    // another.
    void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        FVM->WaitForIdle();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        FView->FlushPendingRefreshes();
    }
    // Selects by moving the data set's current record, as the grid would, and stops on the exact
    // name. Returns false with the cursor at the end if there is no such object, so callers assert
    // on the result.
    bool SelectObject(const QString& name)
    {
        TDLMemDataSet* ds = FVM->ObjectsDataSet();
        for (ds->First(); !ds->Eof(); ds->Next())
            if (ds->FieldByName(u"ObjectName"_s)->AsString() == name) {
                Settle();
                return true;
            }
        return false;
    }
    // Matches any row whose key text contains the given text, and the first one in data set order
    // wins: "6" would also accept a key of 16 if that came earlier.
    bool SelectRow(const QString& keyText)
    {
        TDLMemDataSet* ds = FVM->RowsDataSet();
        for (ds->First(); !ds->Eof(); ds->Next())
            if (ds->FieldByName(u"RowKey"_s)->AsString().contains(keyText)) {
                Settle();
                return true;
            }
        return false;
    }
    void PickColumn(const QString& column)
    {
        const int index = FView->ValueList()->findText(column);
        // A fatal assertion in a helper leaves only the helper; the calling test goes on and fails
        // at its own checks.
        ASSERT_GE(index, 0) << qPrintable(FView->ValueColumns());
        FView->ValueList()->setCurrentIndex(index);
        // QComboBox emits activated only for a choice made by the user, so it is sent by hand
        // after the index is set.
        emit FView->ValueList()->activated(index);
        Settle();
    }
    void Shot(const QString& name)
    {
        QCoreApplication::processEvents();
        FForm->grab().save(ScreenshotPath(name));
    }
    // Looked up by alias on each call, so it still means the right file even if the window's sides
    // have been swapped.
    TDLSQLiteDatabase* RightDb() { return FList.DatabaseOf(FList.FindAlias(u"right"_s)); }

    const QStringList kKeys = {u"Compare_IncludeData"_s, u"Compare_Left_Alias"_s, u"Compare_Left_Object"_s,
                               u"Compare_Right_Alias"_s, u"Compare_Right_Object"_s, u"Compare_CheckDepth"_s};
    TMainFormScope FMainForm;
    // Declared before the view model and the form, so it is destroyed after them even if TearDown
    // did not get to run in full.
    TMetadataList FList;
    std::unique_ptr<TKorvaneCompareViewModel> FVM;
    std::unique_ptr<TViewForm> FForm;
    TKorvaneCompareView* FView = nullptr;
    QStringList FSaved;
    QString FLeftFile, FRightFile;
};

TEST_F(CompareWindowTest, TheFactoryFillsTheViewAndACompareShowsTheDifferences)
{
    EXPECT_EQ(FForm->windowTitle(), u"Compare"_s);
    EXPECT_EQ(FView->LeftDatabaseList()->Items(), (QStringList {u"left"_s, u"right"_s}));
    EXPECT_EQ(FView->LeftAlias(), u"left"_s);
    EXPECT_EQ(FView->RightAlias(), u"right"_s);
    EXPECT_EQ(FView->LeftObjectList()->currentText(), u"(whole database)"_s);
    EXPECT_EQ(FView->CheckDepth(), FVM->CheckDepth());
    EXPECT_TRUE(FView->IncludeData());
    EXPECT_TRUE(FView->EmptyLabel()->isVisible());
    EXPECT_FALSE(FView->ObjectsBox()->isVisible());
    EXPECT_FALSE(FView->ReportButton()->isEnabled());
    EXPECT_TRUE(FView->CompareButton()->isEnabled());

    // The user's choices reach the view model through the bindings.
    FView->IncludeDataSwitch()->click();
    EXPECT_FALSE(FVM->IncludeData());
    FView->IncludeDataSwitch()->click();
    EXPECT_TRUE(FVM->IncludeData());
    FView->RightObjectList()->setCurrentIndex(FView->RightObjectList()->findText(u"k_int"_s));
    EXPECT_EQ(FVM->RightObject(), u"k_int"_s);
    FView->RightObjectList()->setCurrentIndex(0);
    // Index 0 is the entry for the whole database, which reaches the view model as an empty name.
    EXPECT_EQ(FVM->RightObject(), QString());

    FView->CompareButton()->click();
    Settle();
    ASSERT_TRUE(FVM->HasResult()) << qPrintable(FVM->Status());
    EXPECT_TRUE(FView->ObjectsBox()->isVisible());
    EXPECT_FALSE(FView->EmptyLabel()->isVisible());
    EXPECT_TRUE(FView->ReportButton()->isEnabled());
    ASSERT_TRUE(SelectObject(u"v_changed"_s));
    EXPECT_EQ(FView->Detail(), FVM->Detail());
    EXPECT_EQ(FView->DetailLabel()->text(), FVM->Detail());
    EXPECT_GT(FView->StructurePanel()->DifferenceCount(), 0);
    // The grid works on the view model's own data set, not on a copy; this is what lets
    // SelectObject move the selection from the view model's side.
    EXPECT_EQ(FView->ObjectsGrid()->DataSource()->DataSet(), FVM->ObjectsDataSet());
    Shot(u"CompareWindow"_s);

    // The show list reaches the view model; every object is listed then.
    const int differing = FVM->ObjectsDataSet()->RecordCount();
    FView->ShowList()->setCurrentIndex(1);
    Settle();
    EXPECT_TRUE(FVM->ShowAll());
    EXPECT_GT(FVM->ObjectsDataSet()->RecordCount(), differing);

    // Swap goes to the view model and comes back into the lists.
    FView->SwapButton()->click();
    Settle();
    EXPECT_EQ(FView->LeftAlias(), u"right"_s);
    EXPECT_EQ(FView->RightAlias(), u"left"_s);

    // A misspelt name stops a binding with the framework's message.
    try {
        PropertyBinding().Add(FVM.get(), u"LeftAlais"_s, FView, u"LeftAlias"_s);
        // Reached only if Add accepted the unknown property; the failure is not an exception, so
        // the handler below doesn't catch it.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), u"Property LeftAlais does not exist in class TKorvaneCompareViewModel"_s);
    }
}

TEST_F(CompareWindowTest, ARowsBlobIsShownAsHexAndPicturesSideBySide)
{
    FView->CompareButton()->click();
    Settle();
    ASSERT_TRUE(SelectObject(u"k_int"_s));
    FView->DataButton()->click();
    Settle();
    ASSERT_TRUE(FView->RowsArea()->isVisible());
    EXPECT_EQ(FView->RowsGrid()->DataSource()->DataSet(), FVM->RowsDataSet());
    ASSERT_GT(FVM->RowsDataSet()->RecordCount(), 0) << qPrintable(FVM->Status());
    ASSERT_TRUE(SelectRow(u"6"_s));
    PickColumn(u"v"_s);
    EXPECT_EQ(FView->ValueMode(), u"Hex"_s);
    EXPECT_TRUE(FView->ModeButton(u"Hex"_s)->isChecked());
    EXPECT_FALSE(FView->ModeButton(u"Text"_s)->isEnabled());   // a BLOB on both sides
    // The two values differ in their second byte here, ff against fe. Upper or lower case of the
    // hex digits is left open.
    EXPECT_TRUE(FView->LeftValue().contains(u"00 ff"_s, Qt::CaseInsensitive)) << qPrintable(FView->LeftValue());
    EXPECT_TRUE(FView->RightValue().contains(u"00 fe"_s, Qt::CaseInsensitive)) << qPrintable(FView->RightValue());
    EXPECT_TRUE(FView->RowDiffPanel()->isVisible());
    EXPECT_GT(FView->RowDiffPanel()->DifferenceCount(), 0);
    Shot(u"CompareWindowRows"_s);

    ASSERT_TRUE(SelectObject(u"pictures"_s));
    Settle();
    ASSERT_TRUE(SelectRow(u"1"_s)) << qPrintable(FVM->Status());
    PickColumn(u"data"_s);
    // The hex mode picked before stays while the column offers it.
    EXPECT_EQ(FView->ValueMode(), u"Hex"_s);
    ASSERT_TRUE(FView->ModeButton(u"Image"_s)->isEnabled()) << qPrintable(FVM->ValueModes());
    FView->ModeButton(u"Image"_s)->click();
    Settle();
    ASSERT_EQ(FVM->ValueMode(), u"Image"_s);
    EXPECT_TRUE(FView->ImageArea()->isVisible());
    EXPECT_EQ(FView->ImageCaption(true)->text(), u"48 x 32, %1 bytes"_s.arg(kLeftPicture.size()));
    EXPECT_EQ(FView->ImageCaption(false)->text(), u"40 x 40, %1 bytes"_s.arg(kRightPicture.size()));
    EXPECT_EQ(FView->Image(true)->Picture().Width(), 48);
    Shot(u"CompareWindowImage"_s);
    // Back to hex: the pictures go away, the dumps come.
    FView->ModeButton(u"Hex"_s)->click();
    Settle();
    EXPECT_EQ(FVM->ValueMode(), u"Hex"_s);
    EXPECT_FALSE(FView->ImageArea()->isVisible());
    // These four bytes open every PNG file, so finding them shows that the dump is that of the
    // stored picture.
    EXPECT_TRUE(FView->LeftValue().contains(u"89 50 4e 47"_s, Qt::CaseInsensitive)) << qPrintable(FView->LeftValue());
}

TEST_F(CompareWindowTest, AnEditedScriptThatFailsLeavesTheRightFileAsItWas)
{
    FView->CompareButton()->click();
    Settle();
    FView->Pages()->SetActivePage(FView->ScriptPage());
    ASSERT_TRUE(FView->GenerateButton()->isEnabled());
    FView->GenerateButton()->click();
    Settle();
    ASSERT_FALSE(FView->ScriptText().isEmpty()) << qPrintable(FVM->Status());
    EXPECT_EQ(FView->ScriptText(), FVM->ScriptText());
    EXPECT_TRUE(FView->ExecuteButton()->isEnabled());
    const QString before = DatabaseDigest(*RightDb());

    // Added at the very end, so that every generated statement has already run when this one
    // fails. The unchanged digest below therefore proves a real rollback, not just a script that
    // stopped early.
    FView->ScriptEditor()->append(u"\r\ninsert into no_such_table values (1);\r\n"_s);
    int statements = 0;
    {
        TQuestions yes(mrYes);
        FView->ExecuteButton()->click();
        ASSERT_EQ(yes.Asked.size(), 1);
        EXPECT_TRUE(yes.Asked[0].endsWith(u"What runs is what the pane holds now."_s)) << qPrintable(yes.Asked[0]);
        // The failing statement is the last one, so the total is also the number that the log must
        // report for it.
        statements = FVM->ScriptStatementCount();
        Settle();
    }
    EXPECT_EQ(FView->ScriptLog(), FVM->ScriptLog());
    const QString log = FView->LogMemo()->toPlainText();
    EXPECT_TRUE(log.contains(u"Statement %1 failed: no such table: no_such_table"_s.arg(statements))) << qPrintable(log);
    EXPECT_TRUE(log.contains(u"Rolled back. Nothing was applied."_s)) << qPrintable(log);
    EXPECT_EQ(DatabaseDigest(*RightDb()), before);
    EXPECT_EQ(RightDb()->GetRecordSet(u"pragma integrity_check"_s)->GetValue(0, 0), u"ok"_s);
    Shot(u"CompareWindowScript"_s);

    // A new editor font reaches both diff panels, the script and the log.
    const auto settings = UISettings();
    ASSERT_TRUE(settings && settings->GetEditorFont());
    TFont saved;
    // Copies the font's values, since the pointer belongs to the settings object and the font
    // behind it is about to be replaced.
    saved.Assign(settings->GetEditorFont());
    TFont bigger;
    bigger.Assign(&saved);
    bigger.SetSize(saved.Size() + 5);
    settings->SetEditorFont(&bigger);
    EXPECT_EQ(FView->StructurePanel()->EditorFont()->Size(), saved.Size() + 5);
    EXPECT_EQ(FView->RowDiffPanel()->EditorFont()->Size(), saved.Size() + 5);
    EXPECT_EQ(FView->ScriptEditor()->Font()->Size(), saved.Size() + 5);
    EXPECT_EQ(FView->LogMemo()->font().pointSize(), saved.Size() + 5);
    // The editor font is shared by the whole process. The checks above are EXPECTs, which carry on
    // after a failure, so this line is reached and later tests see the old font.
    settings->SetEditorFont(&saved);
}

// ---------------------------------------------------------------- from the main window

TEST(CompareFromTheMainWindow, ToolsCompareOpensTheModalWindowOverTheOpenDatabases)
{
    // Declared first and so destroyed last, after the main window and its view model have been
    // deleted at the bottom and no longer use the files in it.
    QTemporaryDir dir;
    ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    SettingsObject()->SetSingleInstance(false);
    KorvaneBaseSettings()->SetRememberOpenDatabases(false);
    const QString a = CreateTestDatabaseFile(dir.filePath(u"a.db"_s), u"create table t(id integer primary key, v);"_s);
    const QString b = CreateTestDatabaseFile(dir.filePath(u"b.db"_s), u"create table t(id integer primary key);"_s);
    TViewModel* vm = nullptr;
    QObject* view = nullptr;
    CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, vm, view);
    QPointer<TKorvaneMainViewModel> main = static_cast<TKorvaneMainViewModel*>(vm);
    QPointer<QObject> mainForm = view;
    ASSERT_TRUE(main && mainForm);
    static_cast<QWidget*>(view)->show();
    ASSERT_TRUE(main->OpenDatabase(a, u"a"_s, false));
    ASSERT_TRUE(main->OpenDatabase(b, u"b"_s, false));

    // Filled in while the Compare window is up and checked after it has closed, because by then
    // the window can't be asked any more.
    QString title, lists, leftAlias;
    bool modal = false;
    QSize minimum;
    QPointer<TViewForm> shown;
    // The main window is a view form too: wait for the one holding the view.
    auto* poll = new QTimer();
    int tries = 0;
    // Started before the action, since the action doesn't return until the modal window closes;
    // the timer fires inside that window's own event loop. The locals are captured by reference,
    // which holds because the test's frame is still waiting there, whereas poll is captured by
    // value.
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        TViewForm* form = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TViewForm*>(w); f && f->isVisible() && f->findChild<TKorvaneCompareView*>())
                form = f;
        // Gives up after 1000 ticks of 10 ms, about ten seconds. The results then keep their empty
        // initial values and the checks below fail.
        if (!form && ++tries < 1000)
            return;
        poll->stop();
        poll->deleteLater();
        if (!form)
            return;
        auto* compare = form->findChild<TKorvaneCompareView*>();
        shown = form;
        title = form->windowTitle();
        modal = form->windowModality() != Qt::NonModal;
        minimum = form->minimumSize();
        lists = compare->Databases();
        leftAlias = compare->LeftAlias();
        // Ends the modal loop, so everything must have been read before this call.
        form->close();
    });
    poll->start(10);
    TZelAction* action = main->Actions()->GetItemByName(u"acDatabaseCompare"_s);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->OnExecute());
    action->OnExecute()(action);
    EXPECT_EQ(title, u"Compare"_s);
    EXPECT_TRUE(modal);
    EXPECT_EQ(lists, u"a\r\nb\r\n"_s);
    EXPECT_EQ(leftAlias, u"b"_s);   // the left side follows the tree's current database
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(minimum.height(), CompareWindowSize(screen->geometry().size()).Minimum.height());
    // The width is a lower bound only, as the side lists and their label may need more room than
    // the computed minimum; the height has no such demand and must match exactly.
    EXPECT_GE(minimum.width(), CompareWindowSize(screen->geometry().size()).Minimum.width());
    // The window and its view model are gone once it closed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.isNull());
    EXPECT_EQ(qApp->findChildren<TKorvaneCompareViewModel*>().size(), 0);
    // The view is deleted before the view model it is bound to. Both are held in a QPointer, so an
    // object that is already gone yields null, and deleting null does nothing.
    delete mainForm.data();
    delete main.data();
}

} // namespace
