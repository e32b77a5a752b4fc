/*
 * Checks the report preview at three levels: the preview control itself, the tabs that let one
 * control hold several reports, and the window with its commands, zoom box and status bar. A
 * report is joined to a control by SetPreview, and PrepareReport then sends its pages there. Page
 * number, zoom and scroll position are shared by the page area, the thumbnails and the outline, so
 * many tests change one of them and read the others. The window tests let ShowReport create the
 * form, and where the preview is modal they arrange their checks beforehand, since ShowReport
 * returns only after it closes.
 */
#include "Zel.Printing.Preview.Vcl.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Controls.h"
#include "Zel.Printing.PageSettings.Vcl.h"
#include "Zel.Printing.TestReports.h"
#include "Zel.RadioButton.h"
#include "Zel.StatusBar.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A preview control of its own size with a prepared report in it.
struct TPreviewFixture
{
    // The control gets its size and is shown before the report is prepared, so the pages are laid
    // out for a known area. Preview is declared after Report and is therefore destroyed before it.
    explicit TPreviewFixture(int pages, QSize size = QSize(900, 700)) : Report(ZelTest::NumberedReport(pages))
    {
        Preview.resize(size);
        Preview.show();
        Report->SetPreview(&Preview);
        Report->PrepareReport();
    }
    std::unique_ptr<TfrxReport> Report;
    TfrxPreview Preview;
};

int ScrollBarWidth()
{
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// The index is the position in the command table checked by the window tests: 0 is Print, 3
// Thumbnails, 5 Previous, 7 Last, 8 Zoom In, 9 Zoom Out and 10 Close. Inserting a command shifts
// the numbers used throughout this file.
QAction* Command(TfrxPreviewForm& form, int index)
{
    return form.Commands().at(index);
}

class ReportPreviewControl : public ZelTest::TWithMainForm {};
class ReportPreviewTabs : public ZelTest::TWithMainForm {};
class ReportPreviewWindow : public ZelTest::TWithMainForm {};

} // namespace

TEST_F(ReportPreviewControl, ZoomAndPageNumberKeepTheirBounds)
{
    TPreviewFixture f(5);
    TfrxPreview& p = f.Preview;
    ASSERT_EQ(p.PageCount(), 5);
    p.SetZoomMode(zmPageWidth);
    // 0.1 is raised to the floor of 0.25. Setting a zoom directly also leaves the page width mode,
    // which would otherwise compute the zoom again.
    p.SetZoom(0.1);
    EXPECT_EQ(p.Zoom(), 0.25);
    EXPECT_EQ(p.ZoomMode(), zmDefault);
    p.SetZoom(0.35);
    // The wheel moves the zoom in tenths, 120 to a step, and ends on a whole tenth: 0.35 goes down
    // to 0.3, and 240 takes that up two steps to 0.5.
    p.MouseWheelScroll(-120, false, true);
    EXPECT_DOUBLE_EQ(p.Zoom(), 0.3);
    p.MouseWheelScroll(240, false, true);
    EXPECT_DOUBLE_EQ(p.Zoom(), 0.5);
    p.MouseWheelScroll(0, false, true);
    EXPECT_DOUBLE_EQ(p.Zoom(), 0.5);
    p.SetZoom(7);
    EXPECT_EQ(p.Zoom(), 7);   // no upper limit
    EXPECT_EQ(p.Workspace()->PageList().Item(0).Width, 794 * 7);

    // Page numbers start at 1 and are held between 1 and the page count: 99 gives 5, while 0 and
    // -4 give 1. The page area and the thumbnails must agree with the control afterwards.
    const struct { int set, got; } pages[] = {{0, 1}, {3, 3}, {99, 5}, {-4, 1}};
    for (const auto& c : pages) {
        p.SetPageNo(c.set);
        EXPECT_EQ(p.PageNo(), c.got) << c.set;
        EXPECT_EQ(p.Workspace()->PageNo(), c.got);
        EXPECT_EQ(p.Thumbnail()->PageNo(), c.got);
    }
}

TEST_F(ReportPreviewControl, PageWidthAndWholePageComputeTheZoomFromTheWorkspace)
{
    TPreviewFixture f(3);
    TfrxPreview& p = f.Preview;
    p.SetZoomMode(zmPageWidth);
    const int width = p.Workspace()->width();
    // Page width leaves room for the vertical scroll bar and 26 pixels of border, then divides by
    // the 794 pixels of an unscaled page. Whole page below works on the height and takes off the
    // border alone.
    EXPECT_DOUBLE_EQ(p.Zoom(), double(width - ScrollBarWidth() - 26) / 794);
    p.SetZoomMode(zmWholePage);
    EXPECT_DOUBLE_EQ(p.Zoom(), double(p.Workspace()->height() - 26) / 1123);
    EXPECT_EQ(p.ZoomMode(), zmWholePage);
}

TEST_F(ReportPreviewControl, KeysScrollAndTurnPages)
{
    TPreviewFixture f(6);
    TfrxPreview& p = f.Preview;
    QScrollBar* v = p.Workspace()->verticalScrollBar();
    ASSERT_EQ(v->value(), 0);
    QTest::keyClick(&p, Qt::Key_PageDown);
    // Page Down scrolls by a fixed 300 pixels and the arrow keys by 8. These keys move the view,
    // so the page number stays at 1; with Ctrl the same key turns a whole page.
    EXPECT_EQ(v->value(), 300);
    EXPECT_EQ(p.PageNo(), 1);
    QTest::keyClick(&p, Qt::Key_Down);
    EXPECT_EQ(v->value(), 308);
    QTest::keyClick(&p, Qt::Key_Up);
    QTest::keyClick(&p, Qt::Key_PageUp);
    EXPECT_EQ(v->value(), 0);
    QTest::keyClick(&p, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(p.PageNo(), 2);
    // the page's top stands 10 pixels below the view's top
    EXPECT_EQ(v->value(), p.Workspace()->PageList().Item(1).OffsetY - 10);
    QTest::keyClick(&p, Qt::Key_End);
    EXPECT_EQ(p.PageNo(), 6);
    QTest::keyClick(&p, Qt::Key_Home);
    EXPECT_EQ(p.PageNo(), 1);
    QTest::keyClick(&p, Qt::Key_PageUp, Qt::ControlModifier);
    // Already on the first page, so turning back does nothing.
    EXPECT_EQ(p.PageNo(), 1);
}

TEST_F(ReportPreviewControl, ScrollingAFifthOfTheNextPageIntoViewMakesItCurrent)
{
    TPreviewFixture f(4);
    TfrxPreview& p = f.Preview;
    const TfrxPageItem& second = p.Workspace()->PageList().Item(1);
    const int fifth = int(std::lround(second.Height / 5.0));
    int changes = 0;
    p.OnPageChanged = [&](QObject*, int) { ++changes; };
    // One pixel short of the limit the first page is still current; the next line scrolls that
    // pixel and the second page takes over. The limit is a fifth of the page's height, rounded.
    p.Workspace()->verticalScrollBar()->setValue(second.OffsetY - fifth - 1);
    EXPECT_EQ(p.PageNo(), 1);
    p.Workspace()->verticalScrollBar()->setValue(second.OffsetY - fifth);
    EXPECT_EQ(p.PageNo(), 2);
    // The first scroll did not change the page, so the notification came once for the two scrolls.
    EXPECT_EQ(changes, 1);
    // the view did not jump to the page's top
    EXPECT_EQ(p.Workspace()->verticalScrollBar()->value(), second.OffsetY - fifth);
}

TEST_F(ReportPreviewControl, AThumbnailClickMovesThePageAreaWithoutAHitTest)
{
    TPreviewFixture f(8);
    TfrxPreview& p = f.Preview;
    p.SetThumbnailVisible(true);
    // Thumbnails and outline share one place: showing either hides the other, as the checks after
    // SetOutlineVisible confirm.
    EXPECT_TRUE(p.ThumbnailVisible());
    EXPECT_FALSE(p.OutlineVisible());
    QApplication::processEvents();
    TfrxPreviewWorkspace* thumbs = p.Thumbnail();
    ASSERT_EQ(thumbs->PageList().Count(), 8);
    // GetPageBounds answers in coordinates of the whole list, while a mouse click needs those of
    // the visible part, so the scroll offset is taken off. The strip draws its pages at zoom 0.1.
    const QRect third = thumbs->PageList().GetPageBounds(2, thumbs->LayoutWidth(), 0.1, false)
                            .translated(-thumbs->Offset());
    int clicks = 0;
    p.OnClick = [&] { ++clicks; };
    QTest::mouseClick(thumbs->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(p.PageNo(), 3);
    // Choosing a thumbnail puts the page's top 10 pixels below the top of the view, just as
    // SetPageNo does.
    EXPECT_EQ(p.Workspace()->verticalScrollBar()->value(), p.Workspace()->PageList().Item(2).OffsetY - 10);
    EXPECT_EQ(clicks, 0);   // the thumbnail strip fires no click of the page area
    p.SetOutlineVisible(true);
    EXPECT_FALSE(p.ThumbnailVisible());
    EXPECT_EQ(p.OutlineTree()->topLevelItemCount(), 1);
}

TEST_F(ReportPreviewControl, DragScrollsAndAClickOnAPageMakesItCurrent)
{
    TPreviewFixture f(3, QSize(500, 400));
    TfrxPreview& p = f.Preview;
    QWidget* area = p.Workspace()->viewport();
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(100, 300));
    // The event is built by hand so that it reports the left button as held down. A move has no
    // button of its own, hence NoButton as the fourth argument.
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 200), QPointF(100, 200), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(area, &move);
    // The paper follows the pointer: dragging 100 pixels up, from 300 to 200, scrolls 100 pixels
    // down.
    EXPECT_EQ(p.Workspace()->verticalScrollBar()->value(), 100);
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(100, 200));
    EXPECT_EQ(p.PageNo(), 1);
}

TEST_F(ReportPreviewControl, PagesArriveDuringPreparationAndTheFullLayoutFollows)
{
    auto report = ZelTest::NumberedReport(200);
    TfrxPreview preview;
    preview.resize(800, 600);
    preview.show();
    report->SetPreview(&preview);
    int during = -1;
    bool runningSeen = false;
    auto inner = report->OnPrepare;
    // The check runs from inside the preparation, at page 121, which is the one moment when
    // Running() is true and the layout is still partial.
    report->OnPrepare = [&](TfrxReport& r) {
        for (int i = 0; i < 200; ++i) {
            r.AddPage(i);
            if (i == 120) {
                during = preview.Workspace()->PageList().Count();
                runningSeen = preview.Running();
                // These three calls have to be ignored while the report is running. A working
                // AddPage would spoil the final count of 200, and the set-up dialog would wait for
                // an answer nobody gives.
                preview.Clear();      // nothing while preparing
                preview.AddPage();
                preview.PageSetupDlg();
            }
        }
    };
    ASSERT_TRUE(report->PrepareReport());
    EXPECT_TRUE(runningSeen);
    // Just the first 50 pages are laid out while the report is being prepared; the full layout of
    // 200 follows when it ends.
    EXPECT_EQ(during, 50);
    EXPECT_FALSE(preview.Running());
    EXPECT_EQ(preview.PageCount(), 200);
    EXPECT_EQ(preview.Workspace()->PageList().Count(), 200);
    EXPECT_EQ(preview.Thumbnail()->PageList().Count(), 200);
}

TEST_F(ReportPreviewControl, PaintingVisitsAtMost401PagesAndAReleasedReportClearsThePreview)
{
    auto report = ZelTest::NumberedReport(3000);
    TfrxPreview preview;
    preview.resize(800, 600);
    preview.show();
    report->SetPreview(&preview);
    ASSERT_TRUE(report->PrepareReport());
    preview.SetZoom(0.25);
    preview.SetPageNo(2000);
    preview.Workspace()->viewport()->repaint();
    // The first check makes sure that something was painted at all. The second limits the work: a
    // paint looks at pages around the current one, not at the whole 3000.
    EXPECT_GT(preview.Workspace()->LastPaintVisits(), 0);
    EXPECT_LE(preview.Workspace()->LastPaintVisits(), 401);
    QImage picture = preview.Workspace()->viewport()->grab().toImage();
    // page 2000 is in view: its white paper is painted
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, 40), QColor(Qt::white));

    // The report goes first while the control lives on. The control has to drop its pointer to it,
    // and repainting or paging afterwards must work with no pages at all.
    report.reset();
    EXPECT_EQ(preview.PageCount(), 0);
    EXPECT_EQ(preview.Report(), nullptr);
    preview.Workspace()->viewport()->repaint();
    preview.First();   // nothing to go to, and nothing breaks
    // The page number stays at 1 even when there are no pages.
    EXPECT_EQ(preview.PageNo(), 1);
}

TEST_F(ReportPreviewControl, AddAndDeletePagesAndMessages)
{
    TPreviewFixture f(3);
    TfrxPreview& p = f.Preview;
    p.SetPageNo(2);
    p.AddPage();
    EXPECT_EQ(p.PageCount(), 4);
    p.Last();
    // Last made the fourth page current. Deleting it leaves three, and the current page moves back
    // to 3.
    p.DeletePage();
    EXPECT_EQ(p.PageCount(), 3);
    EXPECT_EQ(p.PageNo(), 3);
    p.ShowMessage(u"Printing page 2"_s);
    EXPECT_TRUE(p.MessagePanel()->isVisible());
    EXPECT_EQ(p.MessagePanel()->size(), QSize(260, 75));
    EXPECT_EQ(p.MessagePanel()->x(), (p.width() - 260) / 2);
    EXPECT_EQ(p.MessageText(), u"Printing page 2"_s);
    p.Lock();
    EXPECT_TRUE(p.Workspace()->Locked());
    // Unlock ends the lock and also takes down the message shown before it.
    p.Unlock();
    EXPECT_FALSE(p.MessagePanel()->isVisible());
    EXPECT_FALSE(p.Workspace()->Locked());
}

TEST_F(ReportPreviewControl, PageSettingsForTheCurrentPageOrForAllPages)
{
    TPreviewFixture f(4);
    TfrxPreview& p = f.Preview;
    int prepared = 0;
    // The original handler is kept and called from the counting one, so the report still gets its
    // pages and the test learns how often it was prepared.
    auto inner = f.Report->OnPrepare;
    f.Report->OnPrepare = [&](TfrxReport& r) {
        ++prepared;
        inner(r);
    };
    p.SetPageNo(2);
    const auto choose = [](bool all) {
        // The answer is arranged before PageSetupDlg is called, because that call does not return
        // until the dialog is closed.
        ZelTest::WhenShown<TfrxPageSettingsForm>([all](TfrxPageSettingsForm* d) {
            d->FLandscapeRadioButton->setChecked(true);
            (all ? d->FApplyToAllRadioButton : d->FApplyToCurrentRadioButton)->setChecked(true);
            d->FOKButton->click();
        });
    };
    choose(false);
    p.PageSetupDlg();
    // For the current page the prepared page is changed directly, without running the report
    // again. Page(1) is page 2, as this index starts at zero.
    EXPECT_EQ(prepared, 0);
    EXPECT_EQ(f.Report->PreviewPages()->Page(1)->Orientation, poLandscape);
    EXPECT_NEAR(f.Report->PreviewPages()->Page(1)->PaperWidth, 297, 0.5);
    EXPECT_EQ(f.Report->PreviewPages()->Page(0)->Orientation, poPortrait);
    EXPECT_EQ(p.Workspace()->PageList().Item(1).Width, 1123);

    choose(true);
    p.PageSetupDlg();
    // For all pages the report's own page is changed and the report is prepared once more, so the
    // result reaches page 4 as well.
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(f.Report->Pages[0].Orientation, poLandscape);
    EXPECT_EQ(f.Report->PreviewPages()->Page(3)->Orientation, poLandscape);
}

// --- tabs ------------------------------------------------------------------------------------

TEST_F(ReportPreviewTabs, ASecondReportReplacesTabZeroUnlessEachReportHasATab)
{
    TPreviewFixture f(3);
    TfrxPreview& p = f.Preview;
    auto other = ZelTest::NumberedReport(7);
    other->FileName = u"/reports/Other Report.fr3"_s;
    // Without a tab for each report, a new report takes over tab 0, and with a single tab the tab
    // row stays hidden.
    other->SetPreview(&p);
    ASSERT_TRUE(other->PrepareReport());
    EXPECT_EQ(p.TabItems().Count(), 1);
    EXPECT_EQ(p.Report(), other.get());
    EXPECT_EQ(p.PageCount(), 7);
    EXPECT_TRUE(p.Tabs()->isHidden());

    p.SetEachReportInTab(true);
    f.Report->SetPreview(&p);
    EXPECT_EQ(p.TabItems().Count(), 2);
    EXPECT_EQ(p.Tabs()->tabText(1), u"Numbered"_s);
    EXPECT_FALSE(p.Tabs()->isHidden());
    EXPECT_EQ(p.PageCount(), 3);
    // The report already has a tab, so this switches to it and the count stays at 2.
    other->SetPreview(&p);   // shown again: its tab comes back
    EXPECT_EQ(p.TabItems().Count(), 2);
    EXPECT_EQ(p.Tabs()->currentIndex(), 0);
    EXPECT_EQ(p.PageCount(), 7);
    // The tab is named after the file without its folder.
    EXPECT_EQ(p.TabItems().Items(0).Name, u"Other Report.fr3"_s);
}

TEST_F(ReportPreviewTabs, NamedTabsSwitchAndRestoreTheirPlace)
{
    TPreviewFixture f(5);
    TfrxPreview& p = f.Preview;
    auto detail = ZelTest::NumberedReport(9);
    ASSERT_TRUE(detail->PrepareReport());
    // Zoom and page are set before the second tab is added, so that there is a place to return to.
    // Each tab keeps its own: 1.5 and page 3 here, 0.5 in the detail tab.
    p.SetZoom(1.5);
    p.SetPageNo(3);
    EXPECT_FALSE(p.HasTab(u"detail"_s));
    p.AddPreviewTab(detail.get(), u"detail"_s, u"Detail rows"_s, false);
    EXPECT_EQ(p.Tabs()->tabText(1), u"Detail rows"_s);
    EXPECT_EQ(p.PageCount(), 9);
    EXPECT_EQ(p.PageNo(), 1);
    EXPECT_TRUE(p.HasTab(u"detail"_s));
    EXPECT_FALSE(p.HasTab(u"Detail"_s));   // names compare case-sensitively
    EXPECT_TRUE(p.HasTab(detail.get()));
    p.SetZoom(0.5);

    p.SwitchToTab(f.Report.get());
    EXPECT_EQ(p.PageCount(), 5);
    EXPECT_DOUBLE_EQ(p.Zoom(), 1.5);
    EXPECT_EQ(p.PageNo(), 3);
    EXPECT_EQ(p.ZoomMode(), zmDefault);
    p.SwitchToTab(u"detail"_s);
    EXPECT_DOUBLE_EQ(p.Zoom(), 0.5);
    EXPECT_EQ(p.Report(), detail.get());
    // An unknown name is ignored and the current tab stays.
    p.SwitchToTab(u"nothing"_s);
    EXPECT_EQ(p.Report(), detail.get());

    // a hyperlink to the same detail twice: one tab, then a switch
    if (!p.HasTab(u"detail"_s))
        p.AddPreviewTab(detail.get(), u"detail"_s, {}, false);
    EXPECT_EQ(p.TabItems().Count(), 2);

    // the last added tab goes: the one before it shows and the row hides
    p.RemoveTab(1);
    EXPECT_EQ(p.TabItems().Count(), 1);
    // The removed tab was the one showing, so the first report comes back, and the row hides
    // because one tab is left.
    EXPECT_EQ(p.Report(), f.Report.get());
    EXPECT_TRUE(p.Tabs()->isHidden());
}

TEST_F(ReportPreviewTabs, TheCloseMarkRemovesATabButNotTheFirst)
{
    TPreviewFixture f(2);
    TfrxPreview& p = f.Preview;
    auto a = ZelTest::NumberedReport(3), b = ZelTest::NumberedReport(4);
    a->PrepareReport();
    b->PrepareReport();
    p.AddPreviewTab(a.get(), u"a"_s, {}, false);
    p.AddPreviewTab(b.get(), u"b"_s, {}, false);
    // The tab bar must have laid out its tabs before the place of a close mark can be asked for.
    QApplication::processEvents();
    // The first tab belongs to the control itself: a click on its mark changes nothing, and
    // ClearAllTabs below leaves it too.
    QTest::mouseClick(p.Tabs(), Qt::LeftButton, {}, p.TabCloseMark(0).center());
    EXPECT_EQ(p.TabItems().Count(), 3);
    QTest::mouseClick(p.Tabs(), Qt::LeftButton, {}, p.TabCloseMark(1).center());
    EXPECT_EQ(p.TabItems().Count(), 2);
    // With "a" gone, "b" has moved up from index 2 to 1.
    EXPECT_EQ(p.TabItems().Items(1).Name, u"b"_s);
    p.ClearAllTabs();
    EXPECT_EQ(p.TabItems().Count(), 1);
}

// --- window ----------------------------------------------------------------------------------

TEST_F(ReportPreviewWindow, CommandsInOrderWithTheirHintsImagesAndKeys)
{
    TfrxPreviewForm form;
    // The third column is both the action's object name and its image; an empty one means that no
    // icon is expected. The zoom keys carry the keypad modifier, so they stand for plus and minus
    // on the numeric keypad.
    const struct { const char* tip; const char* status; const char* image; QKeySequence key; } commands[] = {
        {"Print", "Print the document", "pngPrint", QKeySequence(u"Ctrl+P"_s)},
        {"Page Settings", "Page Settings", "pngPageSetup", {}},
        {"Full Screen", "Full Screen", "pngFullScreen", {}},
        {"Thumbnails", "Thumbnails", "pngThumbnail", {}},
        {"First", "Go to first page", "pngFirst", QKeySequence(u"Alt+F"_s)},
        {"Previous", "Go to previous page", "pngPrev", QKeySequence(u"Alt+P"_s)},
        {"Next", "Go to next page", "pngNext", QKeySequence(u"Alt+N"_s)},
        {"Last", "Go to last page", "pngLast", QKeySequence(u"Alt+L"_s)},
        {"Zoom In", "Zoom In", "pngZoom_in", QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus))},
        {"Zoom Out", "Zoom Out", "pngZoom_out", QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus))},
        {"Close", "Close Print Preview", "", QKeySequence(Qt::Key_Escape)},
    };
    ASSERT_EQ(form.Commands().size(), 11);
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(commands[i].tip);
        QAction* a = Command(form, i);
        EXPECT_EQ(a->toolTip(), QString::fromUtf8(commands[i].tip));
        EXPECT_EQ(a->statusTip(), QString::fromUtf8(commands[i].status));
        EXPECT_EQ(a->objectName(), QString::fromUtf8(commands[i].image));
        EXPECT_EQ(a->icon().isNull(), *commands[i].image == 0);
        EXPECT_EQ(a->shortcut(), commands[i].key);
        // Close alone carries a caption; the other commands show just their image.
        EXPECT_EQ(a->text(), i == 10 ? u"Close"_s : QString());
    }
    EXPECT_EQ(form.windowTitle(), u"Preview"_s);
    EXPECT_EQ(form.size(), QSize(803, 584));
    const QStringList items = form.ZoomComboBox()->Items();
    EXPECT_EQ(items, (QStringList{u"25%"_s, u"50%"_s, u"75%"_s, u"100%"_s, u"150%"_s, u"200%"_s, u"400%"_s,
                                  u"Page Width"_s, u"Whole Page"_s}));
    // Entry 8 is Whole Page, the choice a new window starts with.
    EXPECT_EQ(form.ZoomComboBox()->currentIndex(), 8);
    EXPECT_EQ(form.ZoomComboBox()->toolTip(), u"Zoom Scale"_s);
    EXPECT_EQ(form.StatusBar()->PanelCount(), 3);
    // no pages: nothing to print or set up
    EXPECT_FALSE(Command(form, 0)->isEnabled());
    EXPECT_FALSE(Command(form, 1)->isEnabled());
}

TEST_F(ReportPreviewWindow, TheZoomBoxSetsTheZoomAndShowsIt)
{
    auto report = ZelTest::NumberedReport(12);
    // A preview that is not modal lets ShowReport return with the window open, so the test can
    // work on it directly.
    report->PreviewOptions.Modal = false;
    report->ShowReport();
    auto* form = qobject_cast<TfrxPreviewForm*>(report->PreviewForm());
    ASSERT_NE(form, nullptr);
    TfrxPreview* p = form->Preview();
    EXPECT_EQ(form->StatusBar()->Panel(0)->text(), u"Page 1 of 12"_s);
    EXPECT_TRUE(Command(*form, 0)->isEnabled());
    EXPECT_TRUE(Command(*form, 1)->isEnabled());

    // The first argument is the entry's position in the zoom box; -1, used further down, marks a
    // text that was typed in.
    form->ApplyZoomText(4, u"150%"_s);
    // The box is compared after events have been processed, which gives the window time to bring
    // it up to date.
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(p->Zoom(), 1.5);
    EXPECT_EQ(p->ZoomMode(), zmDefault);
    EXPECT_EQ(form->ZoomComboBox()->currentText(), u"150%"_s);
    form->ApplyZoomText(8, u"Whole Page"_s);
    QApplication::processEvents();
    EXPECT_EQ(p->ZoomMode(), zmWholePage);
    // Once Whole Page is applied, the box shows the percentage it came to and not the name of the
    // entry.
    EXPECT_EQ(form->ZoomComboBox()->currentText(), QString::number(std::lround(p->Zoom() * 100)) + u'%');
    // The text reads with a comma and with a blank before the percent sign. It gives 0.125, which
    // the control raises to its floor of 0.25.
    form->ApplyZoomText(-1, u"12,5 %"_s);
    EXPECT_DOUBLE_EQ(p->Zoom(), 0.25);   // 12.5% is below the floor
    form->ApplyZoomText(-1, u"87.5%"_s);
    EXPECT_DOUBLE_EQ(p->Zoom(), 0.875);
    form->ApplyZoomText(-1, u"abc"_s);   // a zoom that does not read changes nothing
    EXPECT_DOUBLE_EQ(p->Zoom(), 0.875);
    p->SetZoom(0.25);
    Command(*form, 9)->trigger();   // Zoom Out at 25% stays at 25%
    EXPECT_DOUBLE_EQ(p->Zoom(), 0.25);
    Command(*form, 8)->trigger();
    EXPECT_DOUBLE_EQ(p->Zoom(), 0.5);
    Command(*form, 7)->trigger();
    EXPECT_EQ(p->PageNo(), 12);
    EXPECT_EQ(form->StatusBar()->Panel(0)->text(), u"Page 12 of 12"_s);
    Command(*form, 5)->trigger();
    EXPECT_EQ(p->PageNo(), 11);
    p->SetPageNo(1);
    p->SetZoom(1);
    QApplication::processEvents();   // the scroll bars settle
    form->grab().save(ZelTest::ScreenshotPath(u"Preview"_s));
    Command(*form, 3)->trigger();
    EXPECT_TRUE(p->ThumbnailVisible());
    EXPECT_TRUE(Command(*form, 3)->isChecked());
    QApplication::processEvents();
    p->SetPageNo(4);
    form->grab().save(ZelTest::ScreenshotPath(u"PreviewThumbnails"_s));
    form->close();
}

TEST_F(ReportPreviewWindow, ButtonsFollowThePreviewOptionsAndF11StillSwitches)
{
    auto report = ZelTest::NumberedReport(2);
    // Print and zoom are switched on by their flags, while full screen and close are switched off
    // by flags of their own. Page settings and navigation have no flag here and stay hidden, but
    // the thumbnails button shows without one.
    report->PreviewOptions.Buttons = pbPrint | pbZoom | pbNoFullScreen | pbNoClose;
    report->Name = u"Orders"_s;
    report->ShowReport();
    auto* form = qobject_cast<TfrxPreviewForm*>(report->PreviewForm());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), u"Orders"_s);
    // Buttons are found by their tool tip. The answer is false for a hidden button and also for
    // one that does not exist.
    const auto shown = [&](const QString& tip) {
        for (TZelButton* b : form->findChildren<TZelButton*>())
            if (b->toolTip() == tip)
                return b->isVisibleTo(form);
        return false;
    };
    EXPECT_TRUE(shown(u"Print"_s));
    EXPECT_TRUE(shown(u"Zoom In"_s));
    EXPECT_FALSE(shown(u"Full Screen"_s));
    EXPECT_FALSE(shown(u"Page Settings"_s));
    EXPECT_FALSE(shown(u"First"_s));
    EXPECT_FALSE(shown(u"Close"_s));
    EXPECT_TRUE(shown(u"Thumbnails"_s));
    // The key works although the button for it is hidden.
    QTest::keyClick(form, Qt::Key_F11);
    EXPECT_TRUE(form->FullScreen());
    EXPECT_FALSE(form->StatusBar()->isVisibleTo(form));
    // closing in full screen only leaves it
    form->close();
    EXPECT_FALSE(form->FullScreen());
    EXPECT_TRUE(form->isVisible());
    QTest::keyClick(form, Qt::Key_F11);
    ASSERT_TRUE(form->FullScreen());
    form->Preview()->OnDblClick();
    EXPECT_FALSE(form->FullScreen());
    form->close();
}

TEST_F(ReportPreviewWindow, EscCancelsThePreparationAndThenCloses)
{
    auto report = ZelTest::NumberedReport(0);
    report->PreviewOptions.Modal = false;
    // A QPointer becomes null when the form is deleted, which the last check of this test waits
    // for.
    QPointer<TfrxPreviewForm> form;
    QString closeDuring;
    bool printDuring = true;
    // The form exists by the time OnPreview is called, so it is picked up here and is known to the
    // preparation that follows.
    report->OnPreview = [&](QObject*) { form = qobject_cast<TfrxPreviewForm*>(report->PreviewForm()); };
    report->OnPrepare = [&](TfrxReport& r) {
        // Cancelling sets a flag and does not break the loop, so the handler has to look at
        // Terminated itself. Escape comes at page 6 of 500, hence the limits on the count below.
        for (int i = 0; i < 500 && !r.Terminated; ++i) {
            r.AddPage(i);
            if (i == 5 && form) {
                closeDuring = form->CloseButton()->text();
                printDuring = form->Commands().at(0)->isEnabled();
                form->activateWindow();
                // The key is sent to an active window, as Escape works through a shortcut, and
                // shortcuts need one.
                QTest::qWaitForWindowActive(form);
                QTest::keyClick(form, Qt::Key_Escape);
                form->close();   // refused while preparing
            }
        }
    };
    report->ShowReport();
    ASSERT_TRUE(form);
    EXPECT_EQ(closeDuring, u"Cancel"_s);
    EXPECT_FALSE(printDuring);
    // Escape has a different effect by state: during preparation it stops the report and leaves
    // the window open, and after it the same key closes the window.
    EXPECT_TRUE(report->Terminated);
    EXPECT_LT(report->PreviewPages()->Count(), 500);
    EXPECT_GE(report->PreviewPages()->Count(), 6);
    EXPECT_EQ(form->CloseButton()->text(), u"Close"_s);
    EXPECT_TRUE(form->isVisible());
    bool closed = false;
    report->OnClosePreview = [&](QObject*) { closed = true; };
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_TRUE(closed);
    // The form is not deleted at once on closing, so events are processed until the pointer turns
    // null.
    EXPECT_TRUE(ZelTest::WaitFor([&] { QApplication::processEvents(); return form.isNull(); }));
}

TEST_F(ReportPreviewWindow, TheFirstPassShowsItsCountWithTwoBlanks)
{
    auto report = ZelTest::NumberedReport(0);
    // Two passes call OnPrepare twice, which gives two texts; the first was taken at the end of
    // the first pass.
    report->DoublePass = true;
    QPointer<TfrxPreviewForm> form;
    QStringList texts;
    report->OnPreview = [&](QObject*) { form = qobject_cast<TfrxPreviewForm*>(report->PreviewForm()); };
    report->OnPrepare = [&](TfrxReport& r) {
        for (int i = 0; i < 60; ++i)
            r.AddPage(i);
        if (form)
            texts << form->StatusBar()->Panel(0)->text();
    };
    report->ShowReport();
    ASSERT_EQ(texts.size(), 2);
    // the count as of the last notice, which comes every few pages
    const QRegularExpressionMatch first = QRegularExpression(u"^First pass: page  (\\d+)$"_s).match(texts[0]);
    ASSERT_TRUE(first.hasMatch()) << texts[0].toStdString();
    EXPECT_GT(first.captured(1).toInt(), 1);
    EXPECT_LE(first.captured(1).toInt(), 60);
    EXPECT_EQ(form->StatusBar()->Panel(0)->text(), u"Page 1 of 60"_s);
    // The flag picks the panel: false writes the message to panel 1 and true writes the hint to
    // panel 2.
    form->SetMessageText(u"Preparing"_s, false);
    form->SetMessageText(u"a hint"_s, true);
    EXPECT_EQ(form->StatusBar()->Panel(1)->text(), u"Preparing"_s);
    EXPECT_EQ(form->StatusBar()->Panel(2)->text(), u"a hint"_s);
    form->close();
}

TEST_F(ReportPreviewControl, PositionsAndTheOutlineLeadToAPlaceOnAPage)
{
    auto report = ZelTest::NumberedReport(0);
    report->OnPrepare = [](TfrxReport& r) {
        for (int i = 0; i < 6; ++i) {
            r.AddPage(i);
            // The second argument is the depth, so each part becomes a top item with its detail as
            // a child. The third is the position down the page.
            r.AddOutline(u"Part %1"_s.arg(i + 1), 0, 0);
            r.AddOutline(u"Detail of %1"_s.arg(i + 1), 1, 200);
        }
    };
    TfrxPreview p;
    p.resize(700, 500);
    p.show();
    report->SetPreview(&p);
    ASSERT_TRUE(report->PrepareReport());
    p.SetZoom(0.5);
    p.SetPosition(4, 100);
    const TfrxPageItem& fourth = p.Workspace()->PageList().Item(3);
    // The position is measured from the top margin of 10 mm, in pixels at full size. Margin and
    // position are added first and then scaled by the zoom of 0.5, and the page's own start is
    // added unscaled because it already includes the zoom.
    EXPECT_EQ(p.Workspace()->verticalScrollBar()->value(),
              fourth.OffsetY - 10 + int(std::lround((100 + 10 * frxPixelsPerMM) * 0.5)));
    p.SetPageNo(4);
    p.SetPosition(4, 100);
    // GetTopPosition turns the scroll value back into the unscaled position and returns what
    // SetPosition was given.
    EXPECT_EQ(p.GetTopPosition(), 100);

    QTreeWidget* tree = p.OutlineTree();
    ASSERT_EQ(tree->topLevelItemCount(), 6);
    ASSERT_EQ(tree->topLevelItem(2)->childCount(), 1);
    EXPECT_TRUE(tree->topLevelItem(2)->isExpanded());
    QTreeWidgetItem* detail = tree->topLevelItem(2)->child(0);
    EXPECT_EQ(detail->text(0), u"Detail of 3"_s);
    // The signal is emitted in place of a real click; the detail entry was added on page 3 at
    // position 200.
    emit tree->itemClicked(detail, 0);
    EXPECT_EQ(p.PageNo(), 3);
    EXPECT_EQ(p.GetTopPosition(), 200);
}

TEST_F(ReportPreviewControl, RefreshPreparesAgainInPlace)
{
    TPreviewFixture f(10);
    TfrxPreview& p = f.Preview;
    p.SetPageNo(7);
    const int offset = p.Workspace()->verticalScrollBar()->value();
    int pages = 10;
    // The number of pages is captured by reference, so changing it later changes what the next
    // refresh prepares.
    f.Report->OnPrepare = [&pages](TfrxReport& r) {
        for (int i = 0; i < pages; ++i)
            r.AddPage(i);
    };
    p.RefreshReport();
    EXPECT_EQ(p.PageCount(), 10);
    EXPECT_EQ(p.PageNo(), 7);
    // The exact scroll position survives the refresh, not just the page number.
    EXPECT_EQ(p.Workspace()->verticalScrollBar()->value(), offset);
    EXPECT_FALSE(p.Locked());
    // Page 7 no longer exists among 4 pages, so the number is brought down to the last one.
    pages = 4;   // the old page is gone: the last one shows
    p.RefreshReport();
    EXPECT_EQ(p.PageCount(), 4);
    EXPECT_EQ(p.PageNo(), 4);
}

TEST_F(ReportPreviewTabs, AReleasedReportTakesItsTabAlong)
{
    TPreviewFixture f(3);
    TfrxPreview& p = f.Preview;
    auto detail = ZelTest::NumberedReport(5);
    ASSERT_TRUE(detail->PrepareReport());
    p.AddPreviewTab(detail.get(), u"detail"_s, {}, false);
    ASSERT_EQ(p.TabItems().Count(), 2);
    // The tab did not own this report, but a tab must not outlast the report it shows. Its removal
    // brings back the first report and hides the row.
    detail.reset();
    EXPECT_EQ(p.TabItems().Count(), 1);
    EXPECT_EQ(p.Report(), f.Report.get());
    EXPECT_EQ(p.PageCount(), 3);
    EXPECT_TRUE(p.Tabs()->isHidden());
}

TEST_F(ReportPreviewWindow, CtrlAndTheWheelZoomAndAModalPreviewPreparesWhileShown)
{
    auto report = ZelTest::NumberedReport(4);
    report->PreviewOptions.Modal = true;
    report->PreviewOptions.Zoom = 1;
    // The start values match no expected result, so the test fails if the check never runs.
    int shownPages = -1;
    double zoomAfterWheel = 0;
    // Pages arrive from the window's own event loop: the check waits for the
    // end of preparation by polling from that loop, never by blocking in it.
    std::function<void(TfrxPreviewForm*)> check = [&](TfrxPreviewForm* form) {
        if (form->Preview()->Running() || form->Preview()->PageCount() < 4) {
            // The form is the timer's context object, so a pending check is dropped if the form is
            // destroyed first.
            QTimer::singleShot(10, form, [&, form] { check(form); });
            return;
        }
        shownPages = form->Preview()->PageCount();
        QWidget* area = form->Preview()->Workspace()->viewport();
        // An angle of 120 is one notch of the wheel, and the Ctrl modifier makes it zoom: from 1
        // to 1.1.
        QWheelEvent wheel(QPointF(50, 50), area->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area, &wheel);
        zoomAfterWheel = form->Preview()->Zoom();
        form->close();
    };
    // This has to be arranged before ShowReport, which blocks until the check closes the form.
    ZelTest::WhenShown<TfrxPreviewForm>([&](TfrxPreviewForm* form) { check(form); });
    report->ShowReport();
    EXPECT_EQ(shownPages, 4);
    EXPECT_DOUBLE_EQ(zoomAfterWheel, 1.1);
    EXPECT_EQ(report->PreviewForm(), nullptr);   // freed with the modal loop
}

TEST_F(ReportPreviewTabs, ATabThatOwnsItsReportReleasesItWhenRemoved)
{
    TPreviewFixture f(2);
    TfrxPreview& p = f.Preview;
    // The report is released from its unique_ptr because the tab becomes its owner through the
    // last argument, true. The QPointer watches for its deletion without owning it.
    QPointer<TfrxReport> owned = ZelTest::NumberedReport(3).release();
    owned->PrepareReport();
    p.AddPreviewTab(owned, u"owned"_s, {}, true);
    auto shared = ZelTest::NumberedReport(4);
    shared->PrepareReport();
    p.AddPreviewTab(shared.get(), u"shared"_s, {}, false);
    // The tab at index 2 is removed first, so the owning tab keeps index 1.
    p.RemoveTab(2);
    EXPECT_EQ(shared->PreviewPages()->Count(), 4);   // a tab that does not own its report leaves it whole
    p.RemoveTab(1);
    EXPECT_TRUE(ZelTest::WaitFor([&] {
        QApplication::processEvents();
        // Plain event processing can leave a deferred deletion waiting until control returns to an
        // outer event loop, so it is delivered explicitly here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return owned.isNull();
    }));
    EXPECT_EQ(p.TabItems().Count(), 1);
    EXPECT_EQ(p.PageCount(), 2);   // tab 0 keeps its pages
}

TEST_F(ReportPreviewWindow, MinimisingAModalPreviewMinimisesTheMainWindow)
{
    QWidget main;
    main.show();
    // The former main form is remembered and put back before the test ends, because the one set
    // here is a local widget that is destroyed on return.
    QWidget* before = ApplicationMainForm();
    SetApplicationMainForm(&main);
    auto report = ZelTest::NumberedReport(2);
    report->PreviewOptions.Modal = true;
    // The flags start at the opposite of what is expected, so a check that did not run makes the
    // test fail.
    bool mainMinimised = false, previewMinimised = true, mainRestored = false;
    std::function<void(TfrxPreviewForm*)> check = [&](TfrxPreviewForm* form) {
        if (form->Preview()->Running() || form->Preview()->PageCount() < 2) {
            QTimer::singleShot(10, form, [&, form] { check(form); });
            return;
        }
        form->setWindowState(Qt::WindowMinimized);
        // The request is passed on while events are processed: the main window is minimised and
        // the preview returns to its normal state.
        QApplication::processEvents();
        mainMinimised = main.windowState() & Qt::WindowMinimized;
        previewMinimised = form->windowState() & Qt::WindowMinimized;
        // back in the program: the main window comes back
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        mainRestored = !(main.windowState() & Qt::WindowMinimized);
        form->close();
    };
    ZelTest::WhenShown<TfrxPreviewForm>([&](TfrxPreviewForm* form) { check(form); });
    report->ShowReport();
    SetApplicationMainForm(before);
    EXPECT_TRUE(mainMinimised);
    EXPECT_FALSE(previewMinimised);
    EXPECT_TRUE(mainRestored);
}

TEST_F(ReportPreviewControl, CtrlPPrintsOnlyWhenThePreviewMayPrint)
{
    QTemporaryDir dir;
    TPreviewFixture f(3);
    f.Report->PrintOptions.PrnOutFileName = dir.filePath(u"keys.prn"_s);
    // Without the print flag the key must do nothing, and the missing output file shows it.
    f.Report->PreviewOptions.Buttons = pbZoom;
    QTest::keyClick(&f.Preview, Qt::Key_P, Qt::ControlModifier);
    EXPECT_FALSE(QFile::exists(f.Report->PrintOptions.PrnOutFileName));
    f.Report->PreviewOptions.Buttons = pbPrint;
    f.Preview.SetPageNo(2);
    QTest::keyClick(&f.Preview, Qt::Key_P, Qt::ControlModifier);
    // Printing covers the whole report although page 2 is current. The current page is handed on
    // separately in CurPreviewPage.
    EXPECT_EQ(ZelTest::PdfPageHeadings(f.Report->PrintOptions.PrnOutFileName), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(f.Report->PreviewPages()->CurPreviewPage, 2);
    // The preview must not stay locked once printing has ended.
    EXPECT_FALSE(f.Preview.Locked());
}
