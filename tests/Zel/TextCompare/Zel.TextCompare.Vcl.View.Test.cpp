/*
 * Drives the diff view, its scroll bar and its palettes through their public calls and through Qt
 * events, then reads back positions, colours and pixels. SetTexts fills a view and compares at
 * once, while text set through Comparison() takes effect with Recompare. Expected places mostly
 * come from the view's own metrics, such as LineHeight and VisibleRows, so they follow the font in
 * use. The skin painter is shared state outside any view, so the test that installs one must
 * remove it again.
 */
#include "Zel.TextCompare.Vcl.View.h"
#include "Zel.TextCompare.Vcl.View.DX.h"

#include "Zel.System.Types.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.SkinPainters.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Numbers the lines from 1 and puts no break after the last, so Lines(40, "a") is a1 to a40. No
// two lines are alike, which leaves the comparison a single way to match them.
QString Lines(int count, const QString& prefix)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << prefix + QString::number(i);
    return out.join(u"\n"_s);
}

void Wheel(QWidget& w, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QPointF pos(w.width() / 3.0, w.height() / 2.0);
    // A delta of 120 is one notch of an ordinary wheel. The pixel delta stays empty, so the view
    // has just the angle to go by. sendEvent delivers before it returns, and a test can check the
    // result at once.
    QWheelEvent e(pos, w.mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&w, &e);
}

// A left text and a right text with every kind of row: equal, a modified line
// with inline changes, a deleted run, an inserted line, a long line to wrap.
const QString SampleLeft = u"create table orders (\n"
                           "  id integer primary key,\n"
                           "  customer text not null,\n"
                           "  amount real,\n"
                           "  note text,\n"
                           "  legacy_flag integer\n"
                           ");\n"
                           "-- a long comment that runs well past the width of one pane so that it wraps into the next visual lines when wrapping is on\n"
                           "create index orders_customer on orders(customer);"_s;
// Between the shared id and closing lines stand three lines here against four on the left. Pairing
// them leaves at least one deleted row, which the pixel checks at the end need.
const QString SampleRight = u"create table orders (\n"
                            "  id integer primary key,\n"
                            "  customer_id integer not null references customers(id),\n"
                            "  amount numeric,\n"
                            "  created_at text default current_timestamp\n"
                            ");\n"
                            "-- a long comment that runs well past the width of one pane so that it wraps into the next visual lines when wrapping is on\n"
                            "create index orders_customer on orders(customer_id);"_s;

} // namespace

TEST(DiffPalette, MixesFromTwoColours)
{
    EXPECT_EQ(ColorBrightness(RGBColor(255, 255, 255)), 255);
    EXPECT_EQ(ColorBrightness(RGBColor(30, 30, 30)), 30);
    // The percentage is the share of the second colour, channel by channel: 0 + 100 * 25% = 25,
    // 100 + 100 * 25% = 125, 200 - 200 * 25% = 150.
    EXPECT_EQ(MixColors(RGBColor(0, 100, 200), RGBColor(100, 200, 0), 25), RGBColor(25, 125, 150));
    const TDiffPalette light = TDiffPalette::Light();
    EXPECT_EQ(light.InlineText, clBlack);
    EXPECT_EQ(light.Gutter, MixColors(RGBColor(255, 255, 255), RGBColor(31, 31, 31), 8));
    // Row backgrounds take a small share of the marking colour and inline changes a larger one, 14
    // against 34 here and 26 against 50 in the dark palette, so that changed characters stand out
    // from their row.
    EXPECT_EQ(light.DeleteBack, MixColors(RGBColor(255, 255, 255), RGBColor(224, 32, 32), 14));
    EXPECT_EQ(light.ModifyInline, MixColors(RGBColor(255, 255, 255), RGBColor(32, 138, 224), 34));
    const TDiffPalette dark = TDiffPalette::Dark();
    EXPECT_EQ(dark.InlineText, clWhite);
    EXPECT_EQ(dark.InsertBack, MixColors(RGBColor(30, 30, 30), RGBColor(48, 176, 48), 26));
    EXPECT_EQ(dark.InsertInline, MixColors(RGBColor(30, 30, 30), RGBColor(48, 176, 48), 50));
    // Equal rows have no tint of their own and fall back to the plain background.
    EXPECT_EQ(light.ColorOf(dlkEqual), light.Back);
    EXPECT_EQ(light.ColorOf(dlkDelete), light.DeleteBack);
    EXPECT_EQ(light.InlineColorOf(dlkInsert), light.InsertInline);
}

TEST(DiffPalette, SkinColoursOrTheSystemsOwn)
{
    // Without a painter the palette comes from the system colours. clWindow and clBtnFace are
    // symbolic values, so ColorToRGB must resolve them before they can be compared.
    SetRootSkinPainter(nullptr);
    const TDiffPalette system = SkinDiffPalette();
    EXPECT_EQ(system.Back, ColorToRGB(clWindow));
    EXPECT_EQ(system.Header, ColorToRGB(clBtnFace));
    EXPECT_EQ(system.Divider, ColorToRGB(SystemColor(COLOR_BTNSHADOW)));

    // Each colour is different, so a palette field filled from the wrong call would show. The
    // content colour is dark, which is why white inline text is expected below.
    struct TSkin : ISkinPainter {
        QString SkinName() const override { return u"Test"_s; }
        TColor DefaultContentColor() const override { return RGBColor(20, 20, 40); }
        TColor DefaultContentTextColor() const override { return RGBColor(230, 230, 200); }
        TColor DefaultHeaderColor() const override { return RGBColor(1, 2, 3); }
        TColor DefaultGridLineColor() const override { return RGBColor(4, 5, 6); }
        TColor DefaultHeaderTextColor() const override { return RGBColor(7, 8, 9); }
    };
    SetRootSkinPainter(std::make_shared<TSkin>());
    const TDiffPalette skin = SkinDiffPalette();
    EXPECT_EQ(skin.Back, RGBColor(20, 20, 40));
    EXPECT_EQ(skin.Header, RGBColor(1, 2, 3));
    EXPECT_EQ(skin.HeaderText, RGBColor(7, 8, 9));
    EXPECT_EQ(skin.Divider, RGBColor(4, 5, 6));
    EXPECT_EQ(skin.InlineText, clWhite);

    TTextDiffView view;
    ApplySkinColors(&view);
    // The skin's colours are set on the view as its own palette, with the style colours switched
    // off. The text colour also goes into the Qt palette.
    EXPECT_FALSE(view.UseStyleColors());
    EXPECT_EQ(view.Palette().Back, RGBColor(20, 20, 40));
    EXPECT_EQ(view.palette().color(QPalette::WindowText), ColorToQColor(RGBColor(230, 230, 200)));
    // Later tests in the same process would otherwise take their colours from this skin.
    SetRootSkinPainter(nullptr);
}

TEST(DiffScrollBar, GeometryAndClamping)
{
    TDiffScrollBar bar;
    // Two arrows as high as the bar is wide, 16 pixels, do not fit into 30, so arrows and track
    // take 10 each. At 17 pixels the arrows are dropped altogether.
    bar.resize(16, 30);
    EXPECT_EQ(bar.ArrowSize(), 10);
    EXPECT_EQ(bar.TrackLength(), 10);
    bar.resize(16, 17);
    EXPECT_EQ(bar.ArrowSize(), 0);

    bar.resize(16, 200);
    bar.SetMax(99);
    EXPECT_EQ(bar.ThumbSize(), bar.TrackLength());   // no page size: the whole track
    bar.SetPageSize(10);
    // The last position is the one whose page ends at the maximum: 99 - 10 + 1 = 90.
    EXPECT_EQ(bar.LargestPosition(), 90);
    EXPECT_EQ(bar.ThumbSize(), 20);                   // 17 by the page, raised to 20
    bar.resize(16, 600);
    // At 600 pixels two arrows of 16 leave a track of 568. A page of 10 in a range of 100 takes
    // 56.8 of it, which MulDiv rounds to 57.
    EXPECT_EQ(bar.ThumbSize(), MulDiv(568, 10, 100));
    bar.SetPosition(45);
    // The offset is a share of the free track, not of the whole: (568 - 57) * 45 / 90 = 255.5,
    // rounded to 256.
    EXPECT_EQ(bar.ThumbOffset(), MulDiv(568 - 57, 45, 90));
    bar.SetPosition(0);
    bar.resize(16, 200);
    bar.SetPageSize(1);
    EXPECT_EQ(bar.ThumbSize(), 20);                   // never below 20 pixels
    bar.SetPageSize(-5);
    EXPECT_EQ(bar.PageSize(), 0);

    int changes = 0;
    // Attached after the moves above, so the count covers just what follows. It shows that a
    // clamped move reports once and that setting the present position reports nothing.
    bar.OnChange = [&](QObject*) { ++changes; };
    bar.SetPageSize(10);
    bar.SetPosition(500);
    EXPECT_EQ(bar.Position(), 90);
    EXPECT_EQ(changes, 1);
    bar.SetMax(49);                                   // below the position: moves to the new end
    EXPECT_EQ(bar.Position(), 40);
    EXPECT_EQ(changes, 2);
    bar.SetPosition(40);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(bar.HitTest(QPoint(8, 2)), TDiffScrollBar::spLineUp);
    EXPECT_EQ(bar.HitTest(QPoint(8, 198)), TDiffScrollBar::spLineDown);
    EXPECT_EQ(bar.HitTest(bar.PartRect(TDiffScrollBar::spThumb).center()), TDiffScrollBar::spThumb);
}

TEST(DiffScrollBar, MouseStepsRepeatsAndDrags)
{
    QWidget host;
    host.resize(40, 300);
    // The host owns the bar through Qt's parent link and deletes it, so the test must not.
    auto* bar = new TDiffScrollBar(&host);
    bar->setGeometry(0, 0, 16, 300);
    bar->SetMax(99);
    bar->SetPageSize(10);
    host.show();
    // y = 295 lies in the lower arrow of a bar 300 high. The press steps once at once and starts
    // the timer, whose first wait of 400 ms keeps a short click from stepping twice.
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(8, 295));
    EXPECT_EQ(bar->Position(), 1);
    EXPECT_TRUE(bar->Repeater()->isActive());
    EXPECT_EQ(bar->Repeater()->interval(), 400);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(8, 295));
    EXPECT_FALSE(bar->Repeater()->isActive());
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(8, 5));
    EXPECT_EQ(bar->Position(), 0);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(8, 5));

    // Holding on the track below the thumb pages until the thumb is under
    // the pointer, then stops.
    bar->SetLargeChange(10);
    const QPoint target(8, 200);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, target);
    // Waits with the event loop running, since the repeat timer cannot fire otherwise. The track
    // is 268 and the thumb 27 pixels, so after six pages, at position 60, the thumb covers 177 to
    // 203 and with it y = 200.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->HitTest(target) == TDiffScrollBar::spThumb; }, 5000));
    const int reached = bar->Position();
    // 300 ms spans several ticks of the 60 ms repeat interval, so paging that went on past the
    // pointer would show.
    QTest::qWait(300);
    EXPECT_EQ(bar->Position(), reached);
    EXPECT_EQ(bar->Repeater()->interval(), 60);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, target);

    // Dragging the thumb by the whole free track moves to the end.
    bar->SetPosition(0);
    // Read after the move to 0, because the drag starts from where the thumb is now.
    const QRect thumb = bar->PartRect(TDiffScrollBar::spThumb);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, thumb.center());
    // Track length less thumb length is the furthest the thumb can travel. The event has to name
    // the left button as held, and its local position alone carries the movement.
    QMouseEvent move(QEvent::MouseMove, QPointF(thumb.center() + QPoint(0, bar->TrackLength() - bar->ThumbSize())),
                     bar->mapToGlobal(QPointF(thumb.center())), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &move);
    EXPECT_EQ(bar->Position(), bar->LargestPosition());
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, thumb.center());
}

TEST(TextDiffView, EmptyAndUncomparedBodies)
{
    TTextDiffView view;
    view.resize(500, 300);
    view.SetTexts(QString(), QString());
    EXPECT_EQ(view.Comparison().RowCount(), 0);
    EXPECT_EQ(view.FocusedRow(), -1);
    // Grabbing renders the widget, so this runs the painting code with no rows and no focused row.
    const QImage empty = view.grab().toImage();
    EXPECT_FALSE(empty.isNull());
    view.Comparison().SetLeftText(u"a"_s);   // set, not compared
    EXPECT_EQ(view.Comparison().RowCount(), 0);
    // The tab size is held between 1 and 32. A size of 0 would leave no tab stop to advance to.
    view.SetTabSize(0);
    EXPECT_EQ(view.TabSize(), 1);
    view.SetTabSize(40);
    EXPECT_EQ(view.TabSize(), 32);
}

TEST(TextDiffView, TabsAndWrapping)
{
    std::vector<int> map;
    EXPECT_EQ(TTextDiffView::ExpandTabs(u"a\tb\t\tc"_s, 4, &map), u"a   b       c"_s);
    // The map counts columns from 1, as the inline spans do. Entry 0 is a filler, entries 1 to 6
    // give the start column of each character, and the last is one past the end. The b is the
    // third character and starts in column 5, after a tab that fills columns 2 to 4.
    EXPECT_EQ(map, (std::vector<int>{0, 1, 2, 5, 6, 9, 13, 14}));
    EXPECT_EQ(TTextDiffView::ExpandTabs(u"\t"_s, 1), u" "_s);

    auto lens = [](const std::vector<TWrapSeg>& segs) {
        std::vector<int> out;
        for (const TWrapSeg& s : segs)
            out.push_back(s.Len);
        return out;
    };
    EXPECT_EQ(lens(TTextDiffView::WrapSegments(QString(300, u'x'), 80)), (std::vector<int>{80, 80, 80, 60}));
    // The break falls after a blank, which stays with the first segment: "aaaa bbbb " is 10 long
    // and "cccc" 4. Text without blanks is cut at the full width.
    EXPECT_EQ(lens(TTextDiffView::WrapSegments(u"aaaa bbbb cccc"_s, 10)), (std::vector<int>{10, 4}));
    // An empty line still yields one segment, so it keeps its height in the view.
    EXPECT_EQ(lens(TTextDiffView::WrapSegments(QString(), 10)), (std::vector<int>{0}));

    TTextDiffView view;
    view.resize(700, 300);
    view.SetTexts(QString(300, u'x') + u"\nshort"_s, QString(300, u'x') + u"\nshorter"_s);
    EXPECT_TRUE(view.HorzScrollBar()->isEnabled());
    view.SetWordWrap(true);
    EXPECT_FALSE(view.HorzScrollBar()->isVisible());
    EXPECT_FALSE(view.HorzScrollBar()->isEnabled());
    const int cols = view.WrapCols();
    // Division rounded up, with the column count taken from the view because it depends on the
    // font. With 80 columns it would be (300 + 79) / 80 = 4.
    EXPECT_EQ(view.RowLines(0), (300 + cols - 1) / cols);
    EXPECT_EQ(view.RowLines(1), 1);
}

TEST(TextDiffView, KeysMouseWheelAndNavigation)
{
    TTextDiffView view;
    view.resize(600, 300);
    QStringList left, right;
    for (int i = 0; i < 200; ++i) {
        left << u"line %1"_s.arg(i);
        // Puts single changed rows at 25, 75, 125 and 175 in 200 rows. The navigation checks rest
        // on these positions.
        right << (i % 50 == 25 ? u"changed %1"_s.arg(i) : u"line %1"_s.arg(i));
    }
    view.SetTexts(left.join(u"\n"_s), right.join(u"\n"_s));
    view.show();
    int focusChanges = 0, stateChanges = 0;
    view.OnFocusedRowChange = [&](QObject*) { ++focusChanges; };
    view.OnStateChange = [&](QObject*) { ++stateChanges; };
    EXPECT_EQ(view.FocusedRow(), -1);
    // Differences are numbered from 1 here, and 0 means that the focus is not on one.
    EXPECT_EQ(view.CurrentDifference(), 0);
    EXPECT_FALSE(view.CanGoToPreviousDifference());

    view.GoToNextDifference();
    EXPECT_EQ(view.FocusedRow(), 25);
    EXPECT_EQ(view.TopRow(), 23);   // two rows of context above
    EXPECT_EQ(view.CurrentDifference(), 1);
    EXPECT_EQ(focusChanges, 1);
    EXPECT_EQ(stateChanges, 1);
    view.GoToLastDifference();
    EXPECT_EQ(view.FocusedRow(), 175);
    EXPECT_FALSE(view.CanGoToNextDifference());
    view.GoToPreviousDifference();
    EXPECT_EQ(view.FocusedRow(), 125);

    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.FocusedRow(), 126);
    EXPECT_EQ(view.CurrentDifference(), 0);   // an equal row
    QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_EQ(view.FocusedRow(), 126 + view.VisibleRows());
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.FocusedRow(), 199);
    // The last row must be the lowest visible one, so the view neither stops short nor scrolls
    // past the end.
    EXPECT_EQ(view.TopRow() + view.VisibleRows() - 1, 199);
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view.FocusedRow(), 0);
    EXPECT_EQ(view.TopRow(), 0);

    // A handler that takes the key keeps it from the view.
    view.OnKeyDown = [](QKeyEvent* e, bool& handled) { handled = e->key() == Qt::Key_Down; };
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.FocusedRow(), 0);
    view.OnKeyDown = nullptr;

    // A click on a row focuses it and takes its side.
    const QRect rightText = view.TextRect(dsRight);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier,
                      QPoint(rightText.left() + 20, view.BodyRect().top() + view.LineHeight() * 3 + 2));
    EXPECT_EQ(view.FocusedRow(), 3);
    EXPECT_EQ(view.ActiveSide(), dsRight);

    // The bottom of the map scrolls to the last possible top row.
    const QRect map = view.MapRect();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(map.center().x(), map.bottom()));
    EXPECT_EQ(view.TopRow(), 200 - view.VisibleRows());

    Wheel(view, 120);
    // One notch scrolls three rows without Ctrl; with Ctrl it changes the font size by one point.
    EXPECT_EQ(view.TopRow(), 200 - view.VisibleRows() - 3);
    QFont f = view.font();
    // Starts one step above the smallest size: the first notch reaches 6 and the second must stay
    // there. The same is done from 31 for the largest size, 32.
    f.setPointSize(7);
    view.setFont(f);
    Wheel(view, -120, Qt::ControlModifier);
    EXPECT_EQ(view.font().pointSize(), 6);
    Wheel(view, -120, Qt::ControlModifier);
    EXPECT_EQ(view.font().pointSize(), 6);
    f.setPointSize(31);
    view.setFont(f);
    Wheel(view, 120, Qt::ControlModifier);
    Wheel(view, 120, Qt::ControlModifier);
    EXPECT_EQ(view.font().pointSize(), 32);
}

TEST(TextDiffView, RecompareKeepsTheFocusedLine)
{
    TTextDiffView view;
    view.resize(600, 300);
    view.SetTexts(Lines(40, u"a"_s), Lines(40, u"a"_s));
    // Row 30 shows a31. The focus is set before the handler is attached, so the counter sees just
    // what Recompare does.
    view.SetFocusedRow(30);
    int focusChanges = 0;
    view.OnFocusedRowChange = [&](QObject*) { ++focusChanges; };
    // A line inserted above on the right moves the rows, not the left line.
    view.Comparison().SetRightText(u"new first\n"_s + Lines(40, u"a"_s));
    // Setting the text leaves the rows as they were until this call. The focus then follows its
    // left line, a31, from row 30 to row 31.
    view.Recompare();
    EXPECT_EQ(view.FocusedRow(), 31);
    EXPECT_EQ(view.Comparison().LeftText(view.FocusedRow()), u"a31"_s);
    EXPECT_EQ(focusChanges, 0);   // set by the comparison, not by the user

    view.SwapSides();
    EXPECT_EQ(view.Comparison().LeftLines().first(), u"new first"_s);
}

TEST(TextDiffView, LayoutAtTwoSizesAndScreenshots)
{
    for (const QSize size : {QSize(900, 320), QSize(420, 200)}) {
        TTextDiffView view;
        view.resize(size);
        view.SetLeftCaption(u"main.orders"_s);
        view.SetRightCaption(u"archive.orders"_s);
        view.SetTexts(SampleLeft, SampleRight);
        const QRect body = view.BodyRect(), map = view.MapRect();
        EXPECT_EQ(map.width(), 14);
        // QRect::right() is the last pixel inside the rectangle, so right() + 1 means touching. By
        // the same count the + 11 below leaves a gap of 10 pixels between the panes.
        EXPECT_EQ(map.left(), body.right() + 1);
        EXPECT_EQ(view.PaneRect(dsRight).left(), view.PaneRect(dsLeft).right() + 11);
        EXPECT_LE(view.PaneRect(dsRight).right(), body.right() + 1);
        EXPECT_EQ(view.VertScrollBar()->geometry().right(), size.width() - 1);
        EXPECT_EQ(view.HeaderHeight(), view.LineHeight() + 8);
    }

    QWidget host;
    host.resize(1000, 330);
    auto* view = new TTextDiffView(&host);
    view->setGeometry(host.rect());
    view->SetLeftCaption(u"main.orders"_s);
    view->SetRightCaption(u"archive.orders"_s);
    view->SetWordWrap(true);
    view->SetTexts(SampleLeft, SampleRight);
    view->GoToFirstDifference();
    host.show();
    // Lets pending layout and paint events run before the picture is taken.
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->grab().toImage().save(ZelTest::ScreenshotPath(u"DiffView"_s)));
    view->SetThemeMode(dtmDark);
    EXPECT_EQ(view->Palette().Back, TDiffPalette::Dark().Back);
    ASSERT_TRUE(view->grab().toImage().save(ZelTest::ScreenshotPath(u"DiffViewDark"_s)));

    // A deleted row paints the right side with the filler colour and puts no
    // line number in the right gutter; the marker strips show the kind.
    const QImage shot = view->grab().toImage();
    // Rows may wrap, so the height is summed row by row. The walk starts at the top row because
    // that is the one drawn at the top of the body.
    int y = view->BodyRect().top();
    int row = view->TopRow();
    for (; row < view->Comparison().RowCount() && view->Comparison().Rows(row).Kind != dlkDelete; ++row)
        y += view->RowLines(row) * view->LineHeight();
    // Without a deleted row the pixels below would be read at a place that means nothing.
    ASSERT_LT(row, view->Comparison().RowCount());
    const QRect right = view->TextRect(dsRight);
    EXPECT_EQ(QColorToColor(shot.pixelColor(right.right() - 3, y + 3)), view->Palette().Filler);
    const QRect left = view->TextRect(dsLeft);
    // Three pixels in from the right edge lies beyond the end of these short lines, so the sample
    // meets the background and not a letter.
    EXPECT_EQ(QColorToColor(shot.pixelColor(left.right() - 3, y + 3)), view->Palette().DeleteBack);
    // The marker strip follows the gutter, and 2 pixels further lies inside it. The deleted row
    // has its mark on the right too, although that side has no line there.
    const int marker = view->PaneRect(dsRight).left() + view->GutterWidth() + 2;
    EXPECT_EQ(QColorToColor(shot.pixelColor(marker, y + 3)), view->Palette().DeleteInline);
}
