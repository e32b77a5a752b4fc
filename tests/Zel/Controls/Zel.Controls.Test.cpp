// The small control classes: their platform-named properties and edge cases.
#include "Zel.Controls.Fixtures.h"
#include "Zel.ComboBox.h"
#include "Zel.Controls.h"
#include "Zel.Edit.h"
#include "Zel.GroupBox.h"
#include "Zel.Labels.h"
#include "Zel.Memo.h"
#include "Zel.PageControl.h"
#include "Zel.ProgressBar.h"
#include "Zel.RichEdit.h"
#include "Zel.SpinEdit.h"
#include "Zel.Splitter.h"
#include "Zel.StatusBar.h"
#include "Zel.Test.Support.h"
#include "Zel.TreeList.h"

#include <QtGui/QImage>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QTabBar>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

TEST(ComboBox, StylesReadBackAsTheirListKind)
{
    // Several styles share one list kind, so what is read back can differ from what was written:
    // csSimple and both owner-drawn styles read as csDropDown. Only csOwnerDrawVariable also makes
    // the list sizable.
    const struct { TComboBoxStyle written, read; bool sizable; } cases[] = {
        {csDropDown, csDropDown, false}, {csSimple, csDropDown, false}, {csDropDownList, csDropDownList, false},
        {csOwnerDrawFixed, csDropDown, false}, {csOwnerDrawVariable, csDropDown, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.written));
        TZelComboBox combo;
        combo.SetStyle(c.written);
        EXPECT_EQ(combo.Style(), c.read);
        EXPECT_EQ(combo.SizableDropDown(), c.sizable);
    }
}

TEST(ComboBox, MadeInAStyleItIsTheBoxTheStyleWouldMake)
{
    // A box made in its style at once must not differ from one made editable
    // and then given the style: edit line, input method, first size, and the
    // list frame's scroll bar when it drops down.
    for (const TComboBoxStyle style : {csDropDown, csDropDownList, csOwnerDrawVariable}) {
        SCOPED_TRACE(int(style));
        QWidget host;
        TZelComboBox styled(&host);
        // This box starts in the default style and is changed afterwards, while the next one gets
        // its style in the constructor. Every comparison that follows is between these two ways.
        styled.SetStyle(style);
        TZelComboBox made(&host, style);
        EXPECT_EQ(made.Style(), styled.Style());
        EXPECT_EQ(made.SizableDropDown(), styled.SizableDropDown());
        EXPECT_EQ(made.lineEdit() != nullptr, styled.lineEdit() != nullptr);
        EXPECT_EQ(made.testAttribute(Qt::WA_InputMethodEnabled), styled.testAttribute(Qt::WA_InputMethodEnabled));
        EXPECT_EQ(made.size(), styled.size());
        // The items come only after the sizes were compared, so those are the sizes of empty
        // boxes.
        for (TZelComboBox* box : {&styled, &made})
            box->SetItems({u"one"_s, u"two"_s, u"three"_s});
        host.show();
        styled.showPopup();
        made.showPopup();
        // Compared while both lists are open, because the frame's scroll bar is settled when the
        // list drops down.
        EXPECT_EQ(made.view()->verticalScrollBarPolicy(), styled.view()->verticalScrollBarPolicy());
        styled.CloseUp();
        made.CloseUp();
    }
    // A list made so still becomes editable, and its frame follows.
    QWidget host;
    // The opposite direction: one box starts as a plain list, the other in the default style, and
    // both are then set to csDropDown. The first must gain an edit line it didn't have.
    TZelComboBox styled(&host), made(&host, csDropDownList);
    styled.SetStyle(csDropDown);
    made.SetStyle(csDropDown);
    EXPECT_NE(made.lineEdit(), nullptr);
    host.show();
    styled.showPopup();
    made.showPopup();
    EXPECT_EQ(made.view()->verticalScrollBarPolicy(), styled.view()->verticalScrollBarPolicy());
    styled.CloseUp();
    made.CloseUp();
}

TEST(ComboBox, StaysDroppedDownUntilTheLoopHasRun)
{
    TZelComboBox combo;
    combo.SetItems({u"one"_s, u"two"_s});
    EXPECT_EQ(combo.Items(), QStringList({u"one"_s, u"two"_s}));
    int dropped = 0;
    struct TSink { int* n; void DropDown(QObject*) { ++*n; } } sink {&dropped};
    combo.OnDropDown = TNotifyEvent::Of<&TSink::DropDown>(&sink);
    combo.show();
    combo.showPopup();
    // The event has fired by the time showPopup returns; no event loop runs in between.
    EXPECT_EQ(dropped, 1);
    EXPECT_TRUE(combo.IsDroppedDown());
    combo.CloseUp();
    EXPECT_TRUE(combo.IsDroppedDown());   // the key that closed it is still being handled
    // Only running the event loop clears the state, so the test pumps until it does instead of
    // checking once.
    EXPECT_TRUE(PumpFor([&] { return !combo.IsDroppedDown(); }));
}

TEST(SpinEdit, BoundsReadRoundedAndValuesStayInside)
{
    TZelSpinEdit spin;
    spin.SetMax(10.5);
    EXPECT_EQ(spin.Max(), 10);   // halves to even
    spin.SetMax(11.5);
    EXPECT_EQ(spin.Max(), 12);
    spin.SetMin(-2);
    spin.SetValue(100);
    // The value is held by the bound as set, 11.5, not by the rounded 12 that Max reports, so 100
    // becomes 11, the largest whole number inside.
    EXPECT_EQ(spin.Value(), 11);
    // Both bounds at zero switch the limits off. The value used next doesn't fit into 32 bits, so
    // it also shows that nothing on the way narrows it.
    spin.SetMax(0);
    spin.SetMin(0);   // no bounds
    spin.SetValue(5'000'000'000LL);
    EXPECT_EQ(spin.Value(), 5'000'000'000LL);
}

TEST(Memo, TabWidthAndSmartTabsAreFixed)
{
    TZelMemo memo;
    // Both setters accept the call without effect: the width still reads 2 and smart tabs stay
    // off. Word wrap, by contrast, can be changed.
    memo.SetTabWidth(8);
    memo.SetSmartTabs(true);
    EXPECT_EQ(memo.TabWidth(), 2);
    EXPECT_FALSE(memo.SmartTabs());
    memo.SetWordWrap(false);
    EXPECT_FALSE(memo.WordWrap());
}

TEST(ProgressBar, PercentTextRoundsHalvesToEven)
{
    TZelProgressBar bar;
    bar.SetPercentText(true);
    bar.SetMin(0);
    // With an empty range there is no percentage to compute, so the text is empty.
    bar.SetMax(0);
    EXPECT_EQ(bar.text(), QString());
    bar.SetMax(200);
    // 75 of 200 is 37.5 and 25 of 200 is 12.5. Both halves go to the even neighbour, one up to 38
    // and the other down to 12; rounding halves up would give 13 for the second.
    bar.SetPosition(75);
    EXPECT_EQ(bar.text(), u"38%"_s);   // 37.5
    bar.SetPosition(25);
    EXPECT_EQ(bar.text(), u"12%"_s);   // 12.5
    // A marquee shows no progress, so the percent text goes away although position and range are
    // still set.
    bar.SetMarquee(true);
    EXPECT_EQ(bar.text(), QString());
}

TEST(RichEdit, CaretColumnCountsCharactersAsTheUserSeesThem)
{
    // The column is an offset in UTF-16 units and the result a count of visible characters. In the
    // third line, offset 3 covers the e, its accent and the t, which makes two; in the last, it
    // covers the a and both halves of the pair, again two.
    const struct { QString line; int column, x; } cases[] = {
        {u"plain letters"_s, 5, 5},
        {u"plain"_s, 50, 5},                                  // past the end: the line's characters
        {u"e\u0301te"_s, 3, 2},                              // e + combining acute is one
        {QString::fromUtf16(u"a\U0001F600b"), 3, 2},         // a surrogate pair is one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(TZelRichEdit::CharacterColumn(c.line, c.column), c.x);
    }
    TZelRichEdit edit;
    EXPECT_EQ(edit.CharCaretPos(), QPoint(0, 0));
    edit.setPlainText(u"first\nsecond line"_s);
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(6 + 4);
    edit.setTextCursor(cursor);
    EXPECT_EQ(edit.CharCaretPos(), QPoint(4, 1));
}

TEST(StatusBar, SimplePanelLeavesExactlyOnePanel)
{
    TZelStatusBar bar;
    for (int i = 0; i < 3; ++i)
        bar.AddPanel();
    EXPECT_FALSE(bar.SimplePanel());
    EXPECT_EQ(bar.SimpleText(), QString());
    // Setting the property to either value leaves one panel: here false cuts three down to one,
    // and further down true gives an empty bar its first.
    bar.SetSimplePanel(false);
    EXPECT_EQ(bar.PanelCount(), 1);
    bar.SetSimpleText(u"Ready"_s);
    EXPECT_EQ(bar.SimpleText(), u"Ready"_s);
    TZelStatusBar empty;
    empty.SetSimplePanel(true);
    EXPECT_EQ(empty.PanelCount(), 1);
}

TEST(StatusBar, TextColourFollowsTheSkin)
{
    auto painter = std::make_shared<TFakeSkinPainter>();
    // The rows run from the strongest source to the weakest. A text colour of the element wins;
    // clDefault and clNone both count as none given. Then black or white is picked to contrast
    // with the element's colour and, without one, with the content colour. The Sharp skin gets
    // white even on light content, and its name is matched regardless of case.
    const struct { const char* why; QString name; TColor content, statusText, status, expected; } cases[] = {
        {"the element's text colour", u"Fake"_s, 0xFFFFFF, 0x0000FF, clNone, 0x0000FF},
        {"a dark element colour", u"Fake"_s, 0xFFFFFF, clDefault, 0x202020, 0xFFFFFF},
        {"a light element colour", u"Fake"_s, 0x000000, clNone, 0xF0F0F0, 0x000000},
        {"a dark content colour", u"Fake"_s, 0x101010, clDefault, clNone, 0xFFFFFF},
        {"a light content colour", u"Fake"_s, 0xFFFFFF, clDefault, clNone, 0x000000},
        {"the Sharp skin", u"sharp"_s, 0xFFFFFF, clDefault, clNone, 0xFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        painter->Name = c.name;
        painter->Content = c.content;
        painter->StatusText = c.statusText;
        painter->Status = c.status;
        SetRootSkinPainter(painter);
        EXPECT_EQ(TZelStatusBar::SkinTextColor(), c.expected);
    }
    TZelStatusBar bar;
    bar.resize(400, 24);
    painter->StatusText = clDefault;
    // The painter is still the root one after the loop, so changing its fields is enough. The
    // panels are added only once it holds these values.
    painter->Status = 0x6B3A1E;
    bar.AddPanel()->setText(u"3 rows"_s);
    bar.AddPanel()->setText(u"main.db"_s);
    bar.show();
    EXPECT_EQ(bar.Panel(0)->palette().color(QPalette::WindowText), QColor(Qt::white));
    bar.grab().save(ZelTest::ScreenshotPath(u"StatusBar"_s));
    // The root painter is shared by the whole program and has to be taken out again for later
    // tests. Without one the text colour is black.
    SetRootSkinPainter(nullptr);
    EXPECT_EQ(TZelStatusBar::SkinTextColor(), 0x000000);
}

TEST(TreeList, RoundedRegionOnlyWhenTheCornersFit)
{
    // The hook is global and supplies the radius, so the test has to reset it. Two corners of
    // radius 4 need 8 pixels: a height of 6 is too small and leaves the tree without a mask, while
    // 9 is enough.
    TreeListCornerRadiusHook = [](const TZelTreeList*) { return 4; };
    TZelTreeList tree;
    tree.resize(100, 6);
    tree.UpdateRegion();
    EXPECT_TRUE(tree.mask().isEmpty());
    tree.resize(100, 9);
    tree.UpdateRegion();
    EXPECT_FALSE(tree.mask().isEmpty());
    TreeListCornerRadiusHook = nullptr;
    // With the hook gone the next update must also remove the mask set before; otherwise the
    // corners would stay cut off.
    tree.UpdateRegion();
    EXPECT_TRUE(tree.mask().isEmpty());
}

TEST(TreeList, ItemIndexIsTheFocusedNodesPlace)
{
    TZelTreeList tree;
    for (const QString& name : {u"main"_s, u"temp"_s}) {
        auto* item = new QTreeWidgetItem(&tree, {name});
        new QTreeWidgetItem(item, {u"tables"_s});
        new QTreeWidgetItem(item, {u"views"_s});
    }
    EXPECT_EQ(tree.ItemIndex(), -1);
    tree.SetItemIndex(1);
    EXPECT_EQ(tree.currentItem()->text(0), u"temp"_s);
    // The index is the node's place among its siblings. "views" is the second child of "main" and
    // gives 1, whereas counting all nodes from the top would give 2.
    tree.setCurrentItem(tree.topLevelItem(0)->child(1));
    EXPECT_EQ(tree.ItemIndex(), 1);
    // An index past the end leaves no node focused, rather than keeping the old one or picking the
    // last.
    tree.SetItemIndex(5);
    EXPECT_EQ(tree.ItemIndex(), -1);
    TreeListCornerRadiusHook = [](const TZelTreeList*) { return 4; };
    tree.expandAll();
    tree.SetItemIndex(0);
    tree.resize(220, 160);
    tree.show();
    tree.grab().save(ZelTest::ScreenshotPath(u"TreeList"_s));
    TreeListCornerRadiusHook = nullptr;
}

TEST(PageControl, AddTabMakesPagesAndRoundedTabsExtendTowardThePage)
{
    TZelPageControl pages;
    TZelTabSheet* first = pages.AddTab(u"Data"_s);
    TZelTabSheet* second = pages.AddTab(u"DDL"_s);
    EXPECT_EQ(pages.count(), 2);
    EXPECT_EQ(second->PageControl(), &pages);
    // Set by name through Qt's property system, which must lead to the same page switch as a
    // direct call.
    pages.setProperty("TabIndex", 1);
    EXPECT_EQ(pages.ActivePage(), second);
    EXPECT_NE(first, second);
    const QRect tab(10, 0, 60, 20);
    // The path reaches past the tab by twice the radius on the side facing the page: 20 + 2 * 4 =
    // 28 high. For tabs at the bottom that side is the top, so the rectangle starts at -8 instead.
    EXPECT_EQ(RoundedTabPath(tab, QTabWidget::North, 4).boundingRect().toRect(), QRect(10, 0, 60, 28));
    EXPECT_EQ(RoundedTabPath(tab, QTabWidget::South, 4).boundingRect().toRect(), QRect(10, -8, 60, 28));
    EXPECT_EQ(RoundedTabPath(tab, QTabWidget::North, 4, 3, 2).boundingRect().toRect(), QRect(10, 0, 60, 32));
    // Without a radius the path is just the tab's rectangle, with no extension.
    EXPECT_EQ(RoundedTabPath(tab, QTabWidget::North, 0).boundingRect().toRect(), tab);
    EXPECT_FALSE(pages.RoundedTabs());
    // The hook and the radius are both global. They are set together here and reset at the end, so
    // that other tests get square tabs again.
    TabPainterHook = [](const TZelPageControl*) { return true; };
    TabCornerRadius = 4;
    EXPECT_TRUE(pages.RoundedTabs());
    auto* text = new QLabel(u"SELECT * FROM customer"_s, first);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetControlAlign(text, alClient);
    pages.setCurrentIndex(0);
    pages.resize(300, 120);
    pages.show();
    pages.grab().save(ZelTest::ScreenshotPath(u"PageControl"_s));
    TabPainterHook = nullptr;
    TabCornerRadius = 0;
}

// A rounded bar clips each tab to its path, so a tab whose path misses the
// region being painted is not drawn at all: scrolled out of the bar, or
// beside the part repainted (such a tab could change no pixel there).
TEST(PageControl, RoundedTabsDrawOnlyTheTabsThePaintedRegionMeets)
{
    class TCountingStyle : public QProxyStyle
    {
    public:
        TCountingStyle() : QProxyStyle(QStyleFactory::create(u"Fusion"_s)) {}
        void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                         const QWidget* widget) const override
        {
            // The style is asked for this element once for each tab drawn, so the count is the
            // number of tabs that weren't skipped. The counter is mutable because drawControl is
            // const.
            if (element == CE_TabBarTab)
                ++Tabs;
            QProxyStyle::drawControl(element, option, painter, widget);
        }
        mutable int Tabs = 0;
    };
    TCountingStyle style;
    TabPainterHook = [](const TZelPageControl*) { return true; };
    TabCornerRadius = 4;
    {
        // The inner block ends the control before the hook and radius are reset. The style is
        // declared outside it because setStyle takes no ownership, so the style has to outlive the
        // bar.
        TZelPageControl pages;
        QStringList captions;
        for (int i = 0; i < 20; ++i)
            captions << u"Page %1"_s.arg(i);
        pages.AddTabs(captions);
        QTabBar* bar = pages.tabBar();
        bar->setStyle(&style);
        pages.resize(300, 120);
        pages.show();
        // Picking a tab in the middle scrolls the bar, which should leave tabs outside it on both
        // sides.
        pages.setCurrentIndex(12);
        QApplication::processEvents();
        ASSERT_TRUE(pages.RoundedTabs());

        const auto paint = [&](const QRegion& region) {
            QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            // Reset right before rendering, so that the count holds this one paint and nothing
            // drawn earlier by show or the event loop.
            style.Tabs = 0;
            bar->render(&image, QPoint(), region);
            return image;
        };
        paint(QRegion(bar->rect()));
        const int shown = style.Tabs;
        int inBar = 0;
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabRect(i).intersects(bar->rect()))
                ++inBar;
        EXPECT_EQ(shown, inBar);
        // Makes sure that the tabs do overflow; if all of them fitted, the equality above would
        // prove nothing about skipped ones.
        EXPECT_LT(shown, bar->count());

        // the current tab and, where their rounded paths reach into it, its
        // neighbours
        paint(QRegion(bar->tabRect(12)));
        EXPECT_GE(style.Tabs, 1);
        EXPECT_LE(style.Tabs, 3);
        EXPECT_LT(style.Tabs, shown);
    }
    TabPainterHook = nullptr;
    TabCornerRadius = 0;
}

// Pages made all at once are the pages made one by one: the same captions
// and titles, and a bar that looks the same, tab for tab and pixel for
// pixel, also when the tabs overflow into scroll buttons and after a later
// page was picked and the first one again.
TEST(PageControl, AddTabsGivesWhatAddTabGivesPageByPage)
{
    // One page, a few, and enough to overflow a control 320 pixels wide, so that the scroll
    // buttons come into play.
    const std::vector<QStringList> cases {
        {u"Data"_s},
        {u"Data"_s, u"DDL"_s, u"Design"_s},
        {u"General"_s, u"Schema"_s, u"Editor"_s, u"Fonts"_s, u"Grid contents"_s, u"Grid display"_s,
         u"Data export"_s, u"Value editor"_s, u"SQL formatting"_s, u"Code insight"_s, u"SQLite library"_s,
         u"Type mappings"_s, u"File associations"_s, u"Themes"_s, u"Diagnostics"_s, u"Updates"_s, u"Misc"_s},
    };
    for (const QStringList& captions : cases) {
        SCOPED_TRACE(captions.join(u',').toStdString());
        TZelPageControl one, all;
        // Both controls start with a page of their own, so AddTabs is tested as an addition to
        // existing pages. That is why the new pages are looked up from index 1 on.
        one.AddTab(u"Kept"_s);
        all.AddTab(u"Kept"_s);
        for (const QString& caption : captions)
            one.AddTab(caption);
        const QList<TZelTabSheet*> made = all.AddTabs(captions);
        // These two stop the test on a mismatch, because the loops below use one control's indexes
        // on the other and on the returned list.
        ASSERT_EQ(made.size(), captions.size());
        ASSERT_EQ(all.count(), one.count());
        for (int i = 0; i < all.count(); ++i) {
            EXPECT_EQ(all.tabText(i), one.tabText(i));
            EXPECT_EQ(all.widget(i)->windowTitle(), one.widget(i)->windowTitle());
            EXPECT_EQ(qobject_cast<TZelTabSheet*>(all.widget(i))->PageControl(), &all);
        }
        for (qsizetype i = 0; i < made.size(); ++i)
            EXPECT_EQ(all.widget(int(i + 1)), made.at(i));
        for (TZelPageControl* pages : {&one, &all}) {
            // Going to the last page and back scrolls the bar both ways, which would bring out a
            // difference in the remembered scroll position.
            pages->setCurrentIndex(pages->count() - 1);
            pages->setCurrentIndex(0);
            pages->resize(320, 120);
            pages->show();
        }
        QApplication::processEvents();
        for (int i = 0; i < all.count(); ++i)
            EXPECT_EQ(all.tabBar()->tabRect(i), one.tabBar()->tabRect(i)) << i;
        EXPECT_TRUE(all.grab().toImage() == one.grab().toImage());
    }
}

TEST(GroupBox, AutoSizeFitsItsAlignedContent)
{
    QWidget form;
    auto* group = new TZelGroupBox(&form);
    group->setTitle(u"Connection"_s);
    group->resize(220, 30);
    auto* a = new TZelEdit(group);
    auto* b = new TZelEdit(group);
    a->setGeometry(0, 0, 200, 24);
    // The far-off top position only tells the alignment which edit comes second; both are then
    // stacked without a gap.
    b->setGeometry(0, 2000, 200, 24);
    SetControlAlign(a, alTop);
    SetControlAlign(b, alTop);
    group->SetAutoSize(true);
    // The two edits are 24 high each, which gives the 48. The margins are read from the group,
    // since they depend on its title and style.
    EXPECT_EQ(group->height(), group->contentsMargins().top() + 48 + group->contentsMargins().bottom());
    EXPECT_LT(a->y(), b->y());
    form.resize(260, 120);
    group->move(10, 10);
    form.show();
    RealignControls(group);   // the title's space is known once the box is shown
    // QRect's bottom is the last row inside the rectangle, so one is added to get the edge where
    // the margin begins.
    EXPECT_EQ(b->geometry().bottom() + 1 + group->contentsMargins().bottom(), group->height());
    EXPECT_EQ(a->width(), group->contentsRect().width());
    form.grab().save(ZelTest::ScreenshotPath(u"GroupBox"_s));
}

namespace {

// A container with a top, a left and a client child, each set up the way a
// built view sets them: padding, alignment, margins, a size.
struct TAlignedTree
{
    explicit TAlignedTree(QWidget* Parent)
        : Root(new QWidget(Parent)), Top(new QWidget(Root)), Left(new QWidget(Root)), Client(new QWidget(Root))
    {
        Root->resize(300, 200);
        // Only the 24 here and the 70 in the next line survive the layout: a top child keeps its
        // height and a left child its width, while the other dimension is stretched.
        Top->resize(50, 24);
        Left->resize(70, 10);
        SetControlAlign(Top, alTop);
        SetControlPadding(Root, QMargins(5, 5, 5, 5));
        SetAlignWithMargins(Top, true);
        SetControlMarginsValue(Top, QMargins(4, 2, 4, 2));
        SetControlAlign(Left, alLeft);
        SetControlAlign(Client, alClient);
    }
    QList<QRect> Geometries() const { return {Top->geometry(), Left->geometry(), Client->geometry()}; }

    // Declared first on purpose: members are initialised in this order, and the other three need
    // it as their parent. All four widgets belong to the parent passed in, so destroying this
    // struct frees none of them.
    QWidget* Root;
    QWidget* Top;
    QWidget* Left;
    QWidget* Client;
};

} // namespace

TEST(AlignedLayout, ABatchLaysEachNotedContainerOutOnceWhenTheOutermostEnds)
{
    QWidget form;
    const TAlignedTree direct(&form);
    const QList<QRect> expected = direct.Geometries();
    // Worked out from a padding of 5 in 300 x 200: the top child starts at 5 + 4 and 5 + 2 and is
    // 300 - 10 - 8 = 282 wide. The left one begins below it and its margin, at 7 + 24 + 2 = 33,
    // and is 195 - 33 = 162 high. The client takes the rest from 5 + 70 = 75 on.
    ASSERT_EQ(expected, (QList<QRect> {{9, 7, 282, 24}, {5, 33, 70, 162}, {75, 33, 220, 162}}));

    // Declared outside the batch so that the geometries can still be read after it has ended.
    std::unique_ptr<TAlignedTree> batched, now;
    QList<QRect> afterInner, beforeOuterEnd;
    {
        TRealignBatch outer;
        {
            TRealignBatch inner;
            batched = std::make_unique<TAlignedTree>(&form);
        }
        // The inner batch has ended but the outer one is alive, so the tree must still have the
        // geometry its widgets were made with.
        afterInner = batched->Geometries();
        // A container freed inside the batch is left out.
        auto* gone = new QWidget(&form);
        // This makes the batch note a container that is then deleted, so its end must not touch
        // the freed widget.
        SetControlAlign(new QWidget(gone), alClient);
        delete gone;
        // One laid out now is not laid out again at the end.
        now = std::make_unique<TAlignedTree>(&form);
        RealignControlsNow(now->Root);
        EXPECT_EQ(now->Geometries(), expected);
        // A mark to detect a second layout: if the end of the batch laid this tree out again, the
        // client would be back at 220 x 162.
        now->Client->resize(1, 1);
        beforeOuterEnd = batched->Geometries();
    }
    EXPECT_NE(afterInner, expected);   // nothing laid out while a batch lives
    EXPECT_EQ(beforeOuterEnd, afterInner);
    EXPECT_EQ(batched->Geometries(), expected);
    EXPECT_EQ(now->Client->size(), QSize(1, 1));
}

TEST(Splitter, DraggingResizesTheControlBeforeIt)
{
    QWidget form;
    form.resize(400, 200);
    auto* left = new QWidget(&form);
    left->resize(100, 10);
    SetControlAlign(left, alLeft);
    auto* splitter = new TZelSplitter(&form);
    // Placed to the right of the first control, which ends at 100, so that the alignment puts the
    // splitter after it and takes that control as the one to resize.
    splitter->move(150, 0);
    SetControlAlign(splitter, alLeft);
    auto* client = new QWidget(&form);
    SetControlAlign(client, alClient);
    RealignControls(&form);
    EXPECT_EQ(splitter->ResizedControl(), left);
    // A splitter has to lie along an edge, so alClient is refused and the earlier alignment stays.
    splitter->SetAlign(alClient);   // ignored
    EXPECT_EQ(splitter->Align(), alLeft);
    // An outline style isn't kept and reads back as rsNone; rsUpdate is kept as set.
    splitter->SetResizeStyle(rsLine);
    EXPECT_EQ(splitter->ResizeStyle(), rsNone);
    splitter->SetResizeStyle(rsUpdate);
    EXPECT_EQ(splitter->ResizeStyle(), rsUpdate);
}
