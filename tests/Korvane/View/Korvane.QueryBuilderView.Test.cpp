// The SQL builder tab built by its factory over real files: sources, links
// from keys and by dragging, the grid, the SQL the tab gets (run on the
// connection), the "main." switch, the menus, the layout kept per database
// and in files, the settings of widths and panes; with screenshots.
#include "Korvane.QueryBuilderView.h"

#include "Korvane.LayoutCache.Intf.h"
#include "Korvane.QueryBuilderViewModel.h"
#include "Korvane.TabTests.TestSupport.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.PageControl.h"
#include "Zel.QueryBuilder.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLiteSyntaxProvider.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Progress.h"
#include "Zel.UI.SkinPainters.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.UI.ViewFactory.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Drives the SQL builder tab over real SQLite files and judges most statements by the rows they
// return. The fixture opens a database in FList, makes it current, and has the view factory build
// the view and bind it to the view model. Edits made on Builder() reach FVM->SQL() and
// FVM->Layout() later, on a timer tick, so tests wait with Settle before reading them. Key-value
// settings, the progress sink and the skin painter are shared by the whole process, so tests that
// change them must put them back or rely on SetUp's blanking.
const QString kShop =
    u"create table customer (id integer primary key, name text not null, city text);"
    u"create table orders (id integer primary key, customer_id integer not null references customer(id), ordered_at text);"
    u"create table order_line (order_id integer not null references orders(id), line_no integer not null,"
    u"  item text, qty integer, primary key (order_id, line_no));"
    u"create table \"group\" (id integer primary key, label text);"
    u"create view big_lines as select * from order_line where qty > 5;"
    u"create virtual table notes using fts5(body);"
    u"insert into customer values (1, 'Ann', 'Oslo'), (2, 'Bob', 'Rome'), (3, 'Cy', 'Lima');"
    u"insert into orders values (10, 1, '2026-01-02'), (11, 2, '2026-01-03'), (12, 1, '2026-02-01');"
    u"insert into order_line values (10, 1, 'pen', 3), (10, 2, 'ink', 12), (11, 1, 'cap', 7), (12, 1, 'pen', 1);"_s;

// Stands in for a dark skin in the colour test. The greys differ from one another, so a colour
// taken from the wrong method would show, and their three bytes are equal, so the order of red and
// blue in TColor does not matter.
class TDarkPainter : public ISkinPainter
{
public:
    QString SkinName() const override { return u"Night"_s; }
    TColor DefaultContentColor() const override { return 0x202020; }
    TColor DefaultContentTextColor() const override { return 0xE0E0E0; }
    TColor DefaultHeaderColor() const override { return 0x404040; }
    TColor DefaultGridLineColor() const override { return 0x606060; }
    TColor DefaultControlColor() const override { return 0x303030; }
};

// Collects progress reports as "text value/total" lines. Tests install it with SetProgress just
// around the load they watch and then take it out again.
class TProgressLines : public IProgress
{
public:
    // the builder's own reports (the open-database list reports too)
    void DoProgress(const QString& Message, int Value, int Total) override
    {
        // Case is ignored because the expected texts spell the words both as "Refreshing query
        // builder" and as "Query builder loading".
        if (Message.contains(u"query builder"_s, Qt::CaseInsensitive))
            Lines << u"%1 %2/%3"_s.arg(Message).arg(Value).arg(Total);
    }
    QStringList Lines;
};

// Holds what a test needs to show a builder tab. The usual order is Open, MakeTab, Loaded, then
// edits through Builder(); opening a database after MakeTab works too, since the view follows the
// list's current metadata.
class QueryBuilderViewTest : public ::testing::Test
{
protected:
    // A fatal failure here makes googletest skip the test body, so the bodies may count on a valid
    // folder and a prepared tab environment.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(PrepareTabTest());
        FMain = std::make_unique<TTabsMainFixture>(&FList);
        UxGuide()->SetMainForm(&FMainForm);
        // The expected SQL and grid texts are written with brackets, as in [customer].[name], so
        // the quote style is fixed before a view exists.
        KorvaneBaseSettings()->SetQuoteChars(qcBrackets);
        // Saved settings outlast a test, so these keys are blanked to give each test a fresh
        // start. QueryBuilder.AliasColumnWidth is not among them; the test that writes it clears
        // it itself.
        for (const char* key : {"QueryBuilder.ShowDatabasePrefix", "QueryBuilder.ColumnsPaneHeight",
                                "QueryBuilder.MetadataTreeWidth", "QueryBuilder.ExpressionColumnWidth",
                                "QueryBuilder.ExpressionColumnFloored"})
            KeyValueSettings()->SetValues(QString::fromLatin1(key), QString());
    }
    // The widgets go before the view model they are bound to, and the guide lets go of FMainForm
    // before that member is destroyed.
    void TearDown() override
    {
        UxGuide()->SetMainForm(nullptr);
        FView = nullptr;
        FPages.reset();
        FVM.reset();
    }

    // Builds the tab anew and may be called with or without a database open. The old pages are
    // dropped before FVM is replaced, so that no view outlives the view model it is bound to.
    void MakeTab()
    {
        FView = nullptr;
        FPages.reset();
        FVM = std::make_unique<TKorvaneQueryBuilderViewModel>();
        FPages = std::make_unique<TZelPageControl>();
        FPages->resize(1100, 700);
        TZelTabSheet* page = FPages->AddTab(u"?"_s);
        // The factory is looked up by the view model's meta-object, as the program does for its
        // tabs; it puts the view inside the page, where findChild then picks it up.
        TViewFactory::GetViewFactoryClass(FVM->metaObject())->BindViewModelToView(FVM.get(), FMain.get(), page);
        FView = page->findChild<TKorvaneQueryBuilderView*>();
        ASSERT_NE(FView, nullptr);
        // The pages must be visible, because a hidden builder puts off its load until it is shown
        // and Loaded() would then wait in vain.
        FPages->show();
        QApplication::processEvents();
    }

    // Creates a file named after the alias, opens it and makes it current. A test that wants an
    // earlier database back must therefore set it again through FList.
    TDLSQLiteMetadata* Open(const QString& alias, const QString& sql = kShop)
    {
        const QString file = CreateTestDatabaseFile(FDir.path() + u'/' + alias + u".db"_s, sql);
        FList.OpenDatabase(file, alias, false, {}, nullptr);
        TDLSQLiteMetadata* m = FList.FindAlias(alias);
        FList.SetCurrentMetadata(m);
        return m;
    }
    TZelQueryBuilder* Builder() const { return FView->QueryBuilder(); }
    // Waits for a restored layout with no load outstanding. While the current database is closed
    // the load stays pending, so this would not come true.
    bool Loaded() { return Settle([this] { return FView->LayoutRestored() && !FView->LayoutPending(); }); }
    // Looks only at the page being edited and gives the first match, or 0 when there is none. A
    // sub-query is matched by its alias too: "big" is found on the main page, while the order_line
    // inside it is found only after that page is opened.
    int SourceNamed(const QString& name) const
    {
        for (const TQBSource& s : Builder()->ActivePartModel().Sources)
            if (s.Name == name || (s.IsSubQuery() && s.Alias == name))
                return s.Id;
        return 0;
    }
    QStringList TabTexts(QTabBar* tabs) const
    {
        QStringList texts;
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
        return texts;
    }
    // Typed into the field and taken with Enter, as a user does.
    void Type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        // Selecting the old text first makes the typed text replace it instead of being added to
        // it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QPointF Centre(int source) const { return Builder()->BoxRect(source).center(); }
    // Lists the metadata tree from top to bottom with two spaces per level, so a table under
    // "Tables" reads "  customer". Hidden items are left out, but their children are still
    // visited.
    QStringList TreeTexts() const
    {
        QStringList texts;
        // The walk calls itself, which a lambda held in auto could not do by name; hence
        // std::function.
        std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
            if (!item->isHidden())
                texts << QString(depth * 2, u' ') + item->text(0);
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i), depth + 1);
        };
        for (int i = 0; i < Builder()->MetadataTree()->topLevelItemCount(); ++i)
            walk(Builder()->MetadataTree()->topLevelItem(i), 0);
        return texts;
    }
    // Runs a statement on the current database and gives one string per row with the values joined
    // by "|", such as "Ann|2". Row order counts in a comparison, so callers use an ORDER BY or
    // sort the lists first.
    QStringList Rows(const QString& sql)
    {
        TDLQuery q;
        q.SetDatabase(FList.CurrentMetadata()->Database());
        q.SetSQLText(sql);
        q.Open();
        QStringList rows;
        while (!q.Eof()) {
            QStringList values;
            for (int i = 0; i < q.FieldCount(); ++i)
                values << q.Fields()[i]->AsString();
            rows << values.join(u'|');
            q.Next();
        }
        return rows;
    }
    // Three joined tables, the name sorted, the quantity above 2.
    void BuildThreeTableQuery()
    {
        // The order of the three calls matters: each table has a foreign key to one added before
        // it, and a later test relies on order_line, the third, having the source id 3.
        Builder()->AddObject(QString(), u"customer"_s);
        Builder()->AddObject(QString(), u"orders"_s);
        Builder()->AddObject(QString(), u"order_line"_s);
        const int c = SourceNamed(u"customer"_s), o = SourceNamed(u"orders"_s), l = SourceNamed(u"order_line"_s);
        Builder()->MoveSource(o, QPoint(260, 140));
        Builder()->MoveSource(l, QPoint(520, 30));
        Builder()->SetColumnChecked(c, u"name"_s, true);
        Builder()->SetColumnChecked(o, u"ordered_at"_s, true);
        Builder()->SetColumnChecked(l, u"item"_s, true);
        Builder()->SetColumnChecked(l, u"qty"_s, true);
        Builder()->Query()->Edit([&](TQueryModel& m) {
            // Parts[0] is the main query. Sorting and criteria are set on the rows that the ticked
            // columns have just made, so the ticking has to come first.
            for (TQBRow& r : m.Parts[0].Rows) {
                if (r.Column == u"name"_s) {
                    r.SortType = qstAscending;
                    r.SortOrder = 1;
                }
                // Of the quantities 3, 12, 7 and 1 this keeps the first three, which is where the
                // row count of 3 in the tests comes from.
                if (r.Column == u"qty"_s)
                    r.Criteria = u"> 2"_s;
            }
        });
    }
    // The shop's tab shown and loaded, the three-table query built and its layout taken by the view model.
    TDLSQLiteMetadata* ShopTabWithThreeTableQuery()
    {
        TDLSQLiteMetadata* shop = Open(u"shop"_s);
        MakeTab();
        // ASSERT cannot be used in a function that returns a value, so EXPECT stands here. Callers
        // wrap the call in ASSERT_NO_FATAL_FAILURE, which also catches the fatal check inside
        // MakeTab.
        EXPECT_TRUE(Loaded());
        BuildThreeTableQuery();
        EXPECT_TRUE(Settle([&] { return FVM->Layout().contains(u"order_line"_s); }));
        return shop;
    }
    void Shot(QWidget* w, const QString& name)
    {
        // Outstanding layout and paint events are handled first, so the picture shows the state
        // the test has just set.
        QApplication::processEvents();
        w->grab().save(ScreenshotPath(name));
    }

    // Declared first and so destroyed last: the folder is removed only after FList below it is
    // gone.
    QTemporaryDir FDir;
    QWidget FMainForm;
    TMetadataList FList;
    // Gets a pointer to FList, so it has to stand after it here and be destroyed before it.
    std::unique_ptr<TTabsMainFixture> FMain;
    std::unique_ptr<TKorvaneQueryBuilderViewModel> FVM;
    std::unique_ptr<TZelPageControl> FPages;
    // Not owned: the view lives inside a page of FPages and is gone once those pages are reset.
    TKorvaneQueryBuilderView* FView = nullptr;
};

} // namespace

// Compares the builder's statement with a hand-written one by their rows, so the layout of the SQL
// text is left free. The load reports, the tree and the grid are checked on the way.
TEST_F(QueryBuilderViewTest, ThreeJoinedTablesGiveTheSQLOfTheHandWrittenQuery)
{
    const auto progress = std::make_shared<TProgressLines>();
    // Installed before the tab is made, because the load that sends the reports starts with the
    // tab.
    SetProgress(progress);
    TDLSQLiteMetadata* shop = Open(u"shop"_s);
    MakeTab();
    ASSERT_TRUE(Loaded());
    SetProgress(nullptr);
    // one report per object of the schema model, between the two bracketing texts
    const int total = int(shop->Tables()->Count() + shop->Views()->Count() + shop->VirtualTables()->Count());
    // The schema has four tables, a view and a virtual table, so six object reports stand between
    // the opening and the closing line, eight in all. The size is asserted because the lines are
    // read by index next.
    ASSERT_GE(progress->Lines.size(), 8);
    EXPECT_EQ(progress->Lines.first(), u"Refreshing query builder metadata 0/0"_s);
    EXPECT_EQ(progress->Lines[1], u"Query builder loading metadata object 1/%1"_s.arg(total));
    EXPECT_EQ(progress->Lines[6], u"Query builder loading metadata object 6/%1"_s.arg(total));
    EXPECT_EQ(progress->Lines[7], u"Finished refreshing query builder metadata 0/0"_s);
    EXPECT_EQ(FPages->tabText(0), u"SQL builder"_s);
    // "orders" comes before "order_line", which is not the plain code order of the lower-case
    // names: there "_" (0x5F) would sort before "s" (0x73). The virtual table is listed under the
    // system objects.
    EXPECT_EQ(TreeTexts(), (QStringList{u"Tables"_s, u"  customer"_s, u"  group"_s, u"  orders"_s, u"  order_line"_s,
                                        u"Views"_s, u"  big_lines"_s, u"System objects"_s, u"  notes"_s}));
    EXPECT_FALSE(Builder()->StructureTree()->isVisible());
    EXPECT_EQ(Builder()->ActivePage()->handleWidth(), 6);
    EXPECT_EQ(Builder()->TreeSplitter()->handleWidth(), 6);
    BuildThreeTableQuery();
    // the keys gave the two links
    EXPECT_EQ(Builder()->ActivePartModel().Links.size(), 2);
    // "ORDER " in capitals and with its space cannot be met in the lower-case table names, so it
    // appears only once the sorting has reached the SQL.
    ASSERT_TRUE(Settle([&] { return FVM->SQL().contains(u"ORDER "_s); })) << FVM->SQL().toStdString() << "|"
                                                                         << FView->SQL().toStdString();
    EXPECT_EQ(Rows(FVM->SQL()),
              Rows(u"select c.name, o.ordered_at, l.item, l.qty from customer c join orders o on o.customer_id = c.id "
                   u"join order_line l on l.order_id = o.id where l.qty > 2 order by c.name"_s));
    // Two empty results would also be equal; the count rules that out.
    EXPECT_EQ(Rows(FVM->SQL()).size(), 3);
    // the grid shows the rows with the settings' quotes
    QTableWidget* grid = Builder()->Grid();
    // Four ticked columns give four rows, and the grid has one row more. In the cells read below,
    // column 2 is the expression, column 10 the criteria, and row 3 is qty, the fourth column
    // ticked.
    EXPECT_EQ(grid->rowCount(), 5);
    EXPECT_EQ(grid->item(0, 2)->text(), u"[customer].[name]"_s);
    EXPECT_EQ(grid->item(3, 10)->text(), u"> 2"_s);
    // within 50 ms the view model has the layout, and the cache under the alias
    ASSERT_TRUE(Settle([&] { return FVM->Layout().contains(u"order_line"_s); }));
    EXPECT_EQ(LayoutCache()->GetLayout(u"shop"_s), FVM->Layout());
    Builder()->Diagram()->View()->centerOn(0, 0);
    Shot(FPages.get(), u"QueryBuilder"_s);
}

// Works the diagram with real mouse events: a drag for the link, a click for the check box, and
// the menu found at a point on the line.
TEST_F(QueryBuilderViewTest, DraggingAColumnOntoAnotherLinksAndALinksMenuSetsItsKind)
{
    Open(u"shop"_s);
    MakeTab();
    ASSERT_TRUE(Loaded());
    Builder()->AddObject(QString(), u"customer"_s);
    // No foreign key joins customer and group, so the link counted later can only come from the
    // drag.
    Builder()->AddObject(QString(), u"group"_s);
    EXPECT_TRUE(Builder()->ActivePartModel().Links.isEmpty());
    const int c = SourceNamed(u"customer"_s), g = SourceNamed(u"group"_s);
    QGraphicsView* view = Builder()->Diagram()->View();
    // Both points lie to the right of the row's centre, well away from the check box at its left
    // end, where a click would tick the column.
    const QPoint from = view->mapFromScene(Builder()->ColumnRect(c, u"id"_s).center() + QPointF(20, 0));
    const QPoint to = view->mapFromScene(Builder()->ColumnRect(g, u"id"_s).center() + QPointF(20, 0));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    // The button is held over two moves, halfway and then onto the target; a press and release
    // without any move would be a click.
    QTest::mouseMove(view->viewport(), (from + to) / 2);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    ASSERT_EQ(Builder()->ActivePartModel().Links.size(), 1);
    // a click on a check box ticks the column
    const QPointF check = Builder()->ColumnRect(g, u"label"_s).topLeft() + QPointF(8, 8);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(check));
    EXPECT_TRUE(Builder()->IsColumnChecked(g, u"label"_s));
    // the link's menu: join kinds, the checked one first among them, then the program's items
    const QRectF a = Builder()->ColumnRect(c, u"id"_s);
    // The line leaves customer on its right side, so a point 6 units past the right edge at the
    // height of the id row lies on it.
    const QPoint onLine = view->mapFromScene(QPointF(a.right() + 6, a.center().y()));
    QMenu* menu = Builder()->BuildMenuAt(Builder()->Diagram(), view, onLine);
    QStringList captions;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            captions << action->text() + (action->isChecked() ? u"*"_s : QString());
    EXPECT_EQ(captions, (QStringList{u"Inner Join*"_s, u"Left Outer Join"_s, u"Right Outer Join"_s, u"Full Outer Join"_s,
                                     u"Cross Join"_s, u"Delete Link"_s, u"Build SQL"_s, u"Build and Execute SQL"_s,
                                     u"Rearrange layout"_s}));
    // Entry 1 is the left outer join, as the captions above show; nothing but the inner join
    // stands before it.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(Builder()->ActivePartModel().Links[0].Kind, qjkLeft);
    // BuildMenuAt hands the menu over to the caller, who has to delete it.
    delete menu;
    ASSERT_TRUE(Settle([&] { return FVM->SQL().contains(u"LEFT"_s); }));
    // The table group has no rows. The left join still gives the three customers, where an inner
    // join would give none, so the count proves that the new kind is in force.
    EXPECT_EQ(Rows(FVM->SQL()).size(), 3);
}

TEST_F(QueryBuilderViewTest, MenusEndWithTheMainWindowsCommandsWhileADatabaseIsCurrent)
{
    // the main form's actions, as the factory finds them
    auto* list = new TPlatformActionList(&FMainForm);
    auto* build = new TPlatformAction(list);
    build->setObjectName(u"acBuildSQL"_s);
    build->setText(u"Build SQL"_s);
    auto* run = new TPlatformAction(list);
    run->setObjectName(u"acBuildAndExecuteSQL"_s);
    run->setText(u"Build and Execute SQL"_s);
    // One command is disabled and the other is not, so the test can see that the menu follows the
    // state of the main window's action.
    run->setEnabled(false);
    int builds = 0;
    QObject::connect(build, &QAction::triggered, [&] { ++builds; });
    MakeTab();
    QMenu* empty = Builder()->BuildMenuAt(Builder()->Diagram(), Builder()->Diagram()->View(), QPoint(300, 300));
    for (QAction* a : empty->actions())
        EXPECT_NE(a->text(), u"Build SQL"_s);   // no database: none of the program's items
    delete empty;
    Open(u"shop"_s);
    ASSERT_TRUE(Loaded());
    QMenu* menu = Builder()->BuildMenuAt(Builder()->Diagram(), Builder()->Diagram()->View(), QPoint(300, 300));
    // The entries are counted from the end, so the test does not depend on how many items the
    // builder itself puts first.
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 5);
    EXPECT_EQ(actions[actions.size() - 1]->text(), u"Rearrange layout"_s);
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions[actions.size() - 3]->text(), u"Build and Execute SQL"_s);
    EXPECT_FALSE(actions[actions.size() - 3]->isEnabled());
    EXPECT_EQ(actions[actions.size() - 4]->text(), u"Build SQL"_s);
    // Triggering the menu's entry must reach the main window's action, whose handler counts the
    // call.
    actions[actions.size() - 4]->trigger();
    EXPECT_EQ(builds, 1);
    // popup returns at once, unlike exec, so the test can go on to take the picture.
    menu->popup(FPages->mapToGlobal(QPoint(300, 200)));
    QApplication::processEvents();
    menu->grab().save(ScreenshotPath(u"QueryBuilderMenu"_s));
    delete menu;
}

// Follows the switch in both directions. The setting is written by the click itself, while the SQL
// changes on a later tick and has to be waited for.
TEST_F(QueryBuilderViewTest, TheMainSwitchIsOffFreshAndNamesTheDefaultDatabaseWhenOn)
{
    Open(u"shop"_s);
    MakeTab();
    ASSERT_TRUE(Loaded());
    TZelToggleSwitch* toggle = Builder()->DatabasePrefixCheckBox();
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), u"Show \"main.\" prefix"_s);
    EXPECT_EQ(toggle->toolTip(), u"Name objects in the default database as main.customer rather than customer. "
                                 u"An attached database is always named."_s);
    // SetUp has blanked the key, so this is the state with nothing saved.
    EXPECT_FALSE(toggle->isChecked());
    Builder()->AddObject(QString(), u"customer"_s);
    Builder()->SetColumnChecked(SourceNamed(u"customer"_s), u"*"_s, true);
    Builder()->SetColumnChecked(SourceNamed(u"customer"_s), u"name"_s, true);
    ASSERT_TRUE(Settle([&] { return FVM->SQL().contains(u"[name]"_s); }));
    EXPECT_FALSE(FVM->SQL().contains(u"[main]"_s));
    toggle->click();
    EXPECT_EQ(KeyValueSettings()->GetValues(u"QueryBuilder.ShowDatabasePrefix"_s), u"1"_s);
    ASSERT_TRUE(Settle([&] { return FVM->SQL().contains(u"[main].[customer].[name]"_s); })) << FVM->SQL().toStdString();
    // the star column loses the database part
    EXPECT_TRUE(FVM->SQL().contains(u"[customer].*"_s));
    EXPECT_FALSE(FVM->SQL().contains(u"[main].[customer].*"_s));
    EXPECT_EQ(Rows(FVM->SQL()).size(), 3);
    // a quote setting change shows in the next SQL only
    FView->SetQuoteChars(qcDoubleQuotes);
    // Read straight after the quotes change: the statement already made keeps its brackets until
    // an edit, here the ticking of city, causes a new one.
    EXPECT_TRUE(FVM->SQL().contains(u"[name]"_s));
    Builder()->SetColumnChecked(SourceNamed(u"customer"_s), u"city"_s, true);
    ASSERT_TRUE(Settle([&] { return FVM->SQL().contains(u"\"city\""_s); }));
    toggle->click();
    // Switching off saves "0" and not an empty text, so a choice made by the user differs from no
    // choice.
    EXPECT_EQ(KeyValueSettings()->GetValues(u"QueryBuilder.ShowDatabasePrefix"_s), u"0"_s);
}

// Takes one query through the places a layout can be kept, the cache per database and the files,
// and uses the SQL it gives as the yardstick for each return.
TEST_F(QueryBuilderViewTest, LayoutsAreKeptPerDatabaseAndInFiles)
{
    TDLSQLiteMetadata* shop = nullptr;
    ASSERT_NO_FATAL_FAILURE(shop = ShopTabWithThreeTableQuery());
    const QString shopSQL = FVM->SQL();
    // another database: its own (empty) layout; back: the query comes back
    Open(u"crm"_s, u"create table contact (id integer primary key, name text)"_s);
    ASSERT_TRUE(Loaded());
    // A database seen for the first time must not show the boxes of the one before it.
    EXPECT_TRUE(Builder()->ActivePartModel().Sources.isEmpty());
    FList.SetCurrentMetadata(shop);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Builder()->ActivePartModel().Sources.size(), 3);
    ASSERT_TRUE(Settle([&] { return FVM->SQL() == shopSQL; }));
    // an idle tick rebuilds nothing
    const int captures = FView->LayoutCaptures();
    // 200 ms spans about four of the 50 ms ticks, so a tick that captured without need would raise
    // the counter.
    RunFor(200);
    EXPECT_EQ(FView->LayoutCaptures(), captures);

    // to a file in a folder that does not exist yet, through the dialog
    const QString file = FDir.path() + u"/layouts/shop"_s;
    WhenShown<QFileDialog>([&](QFileDialog* d) { ZelTest::AcceptFileIn(d, file); });
    ASSERT_TRUE(QDir().mkpath(FDir.path() + u"/layouts"_s));
    // An empty path makes Save ask through the dialog. The name given there has no extension, and
    // the file read next shows that ".xml" is added.
    EXPECT_TRUE(FVM->Save(QString()));
    const QByteArray bytes = ReadFile(file + u".xml"_s);
    ASSERT_FALSE(bytes.isEmpty());
    // The three bytes are the UTF-8 byte order mark, which must come before the XML declaration.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF<?xml"));
    EXPECT_EQ(KeyValueSettings()->GetValues(u"LastLayoutFolder"_s), FDir.path() + u"/layouts"_s);
    EXPECT_TRUE(FVM->Saved());
    // a new folder is made by Save itself
    EXPECT_TRUE(FVM->Save(FDir.path() + u"/new/deeper/copy.xml"_s));
    EXPECT_EQ(ReadFile(FDir.path() + u"/new/deeper/copy.xml"_s), bytes);
    // a cancelled dialog writes nothing and answers what was
    WhenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
    EXPECT_TRUE(FVM->Save(QString()));

    // cleared, then loaded back from the file
    Builder()->Clear();
    // Waits for Saved() to turn false as well, so that finding it true after the load is the
    // load's own doing.
    ASSERT_TRUE(Settle([&] { return FVM->SQL().isEmpty() && !FVM->Saved(); }));
    FVM->Load(file + u".xml"_s);
    EXPECT_TRUE(FVM->Saved());
    ASSERT_TRUE(Settle([&] { return FVM->SQL() == shopSQL; }));
    EXPECT_EQ(Rows(FVM->SQL()).size(), 3);
    // a change the 50 ms tick has not taken yet is not captured over another layout loaded after it
    TQueryModel two = QueryModelFromXml(FVM->Layout());
    // Takes order_line out of the model completely: its box, its link and its rows, which are
    // those with source id 3. Two tables remain, a layout easily told from the full one.
    two.Parts[0].Sources.removeLast();
    two.Parts[0].Links.removeLast();
    two.Parts[0].Rows.removeIf([](const TQBRow& r) { return r.Source == 3; });
    const QString twoFile = FDir.path() + u"/two.xml"_s;
    WriteFile(twoFile, QueryModelToXml(two).toUtf8());
    Builder()->Clear();
    // No events run between Clear and this load, so the clearing is still waiting for its tick. If
    // that tick took the builder's state over the new layout, the checks below would find
    // something other than two boxes.
    FVM->Load(twoFile);
    RunFor(150);
    EXPECT_EQ(Builder()->ActivePartModel().Sources.size(), 2);
    EXPECT_EQ(FVM->Layout(), QueryModelToXml(two));
    FVM->Load(file + u".xml"_s);
    ASSERT_TRUE(Settle([&] { return FVM->SQL() == shopSQL; }));

    // a text that does not read changes nothing
    WriteFile(FDir.path() + u"/bad.xml"_s, "<QueryBuilderLayout version=\"7\"/>");
    FVM->Load(FDir.path() + u"/bad.xml"_s);
    // Nothing is meant to change, so there is no condition to wait for; the time of three ticks is
    // let pass instead.
    RunFor(150);
    EXPECT_EQ(Builder()->ActivePartModel().Sources.size(), 3);
    EXPECT_EQ(FVM->SQL(), shopSQL);
}

// Closes the connection under a loaded tab and switches the view to that database again. The load
// has to stay pending, with the old box and tree kept, until a refresh comes over an open
// connection.
TEST_F(QueryBuilderViewTest, AClosedDatabaseLeavesTheBuilderUntouchedUntilConnected)
{
    TDLSQLiteMetadata* shop = Open(u"shop"_s);
    MakeTab();
    ASSERT_TRUE(Loaded());
    Builder()->AddObject(QString(), u"customer"_s);
    ASSERT_TRUE(Settle([&] { return !FVM->Layout().isEmpty(); }));
    shop->Database()->SetConnected(false);
    // Going through null makes the next call a real change of database, even though it is the same
    // one.
    FView->SetCurrentMetadata(nullptr);
    FView->SetCurrentMetadata(shop);
    RunFor(150);
    EXPECT_TRUE(FView->LayoutPending());
    EXPECT_EQ(Builder()->ActivePartModel().Sources.size(), 1);
    EXPECT_FALSE(TreeTexts().isEmpty());
    shop->Database()->SetConnected(true);
    // Opening the connection alone is not relied on; this refresh notice is what lets the pending
    // load go on.
    FView->MetadataAfterRefresh(shop);
    ASSERT_TRUE(Loaded());
    // Still one box: the restore replaces the content and does not add a second customer to it.
    EXPECT_EQ(Builder()->ActivePartModel().Sources.size(), 1);
}

// Puts the builder behind another tab and changes the database, the schema and the statement in
// turn. The first two must wait until the builder is shown, while a statement sent to it has to
// load at once.
TEST_F(QueryBuilderViewTest, AHiddenBuilderLoadsWhenShownWhatAShownOneLoadsAtOnce)
{
    TDLSQLiteMetadata* shop = nullptr;
    ASSERT_NO_FATAL_FAILURE(shop = ShopTabWithThreeTableQuery());
    const QString shopSQL = FVM->SQL();
    const QStringList shopTree = TreeTexts();
    const QString shopLayout = Builder()->LayoutText();
    QWidget* builderPage = FPages->widget(0);
    FPages->AddTab(u"other"_s);

    // Another database and back while another tab is shown: nothing is read
    // until the builder shows, then the same tree, boxes and SQL as before.
    const auto progress = std::make_shared<TProgressLines>();
    SetProgress(progress);
    FPages->setCurrentIndex(1);
    ASSERT_FALSE(FView->isVisible());
    TDLSQLiteMetadata* crm = Open(u"crm"_s, u"create table contact (id integer primary key, name text)"_s);
    // The current database ends as it began, yet a load is still pending afterwards: the view
    // notes the change and does not compare the two.
    FList.SetCurrentMetadata(shop);
    RunFor(150);
    EXPECT_TRUE(FView->LayoutPending());
    EXPECT_EQ(progress->Lines, QStringList());
    FPages->setCurrentWidget(builderPage);
    // Setting the page loads within the call, so the sink can be removed here and the checks below
    // need no waiting.
    SetProgress(nullptr);
    // loaded by the show itself, before any paint
    EXPECT_FALSE(FView->LayoutPending());
    EXPECT_TRUE(FView->LayoutRestored());
    EXPECT_EQ(progress->Lines.value(0), u"Refreshing query builder metadata 0/0"_s);
    EXPECT_EQ(TreeTexts(), shopTree);
    EXPECT_EQ(Builder()->LayoutText(), shopLayout);
    ASSERT_TRUE(Settle([&] { return FVM->SQL() == shopSQL; }));

    // A refresh of the current schema while hidden is read when shown.
    FPages->setCurrentIndex(1);
    shop->Database()->Execute(u"create table supplier (id integer primary key, name text)"_s);
    // The new table is known to the schema model only after this call. The hidden tree must still
    // not list it, and the three boxes have to survive the later reading.
    shop->Refresh();
    RunFor(150);
    EXPECT_FALSE(TreeTexts().contains(u"  supplier"_s));
    FPages->setCurrentWidget(builderPage);
    EXPECT_TRUE(TreeTexts().contains(u"  supplier"_s));
    EXPECT_EQ(Builder()->ActivePartModel().Sources.size(), 3);

    // A statement sent to a hidden builder loads its database first.
    FPages->setCurrentIndex(1);
    FList.SetCurrentMetadata(crm);
    RunFor(150);
    EXPECT_TRUE(FView->LayoutPending());
    // The builder still shows shop while crm is current. The database has to be loaded before the
    // statement is, or contact would be looked up in the wrong schema.
    FView->LoadIntoSQLBuilder(nullptr, u"select name from `contact`"_s);
    EXPECT_FALSE(FView->LayoutPending());
    EXPECT_TRUE(TreeTexts().contains(u"  contact"_s));
    EXPECT_FALSE(TreeTexts().contains(u"  customer"_s));
    ASSERT_EQ(Builder()->ActivePartModel().Sources.size(), 1);
    EXPECT_EQ(Builder()->ActivePartModel().Sources[0].Name, u"contact"_s);
}

// Sends one statement the builder can show and one it cannot, and checks that the second leaves
// the first in place.
TEST_F(QueryBuilderViewTest, AStatementFromAnSQLTabArrivesWithBracketsAndFailsWhole)
{
    Open(u"shop"_s);
    MakeTab();
    ASSERT_TRUE(Loaded());
    FView->LoadIntoSQLBuilder(nullptr, u"select `c`.`name`, count(*) from `customer` `c` join orders on orders.customer_id = c.id "
                                       u"group by `c`.`name` order by 2 desc"_s);
    EXPECT_EQ(Builder()->ActivePartModel().Sources.size(), 2);
    ASSERT_TRUE(Settle([&] { return FVM->SQL().contains(u"GROUP "_s); }));
    // Ann has orders 10 and 12, Bob has order 11 and Cy has none, so the descending count puts
    // "Ann|2" first.
    EXPECT_EQ(Rows(FVM->SQL()).value(0), u"Ann|2"_s);
    const QString before = FVM->SQL();
    EXPECT_EQ(RaisedMessage([&] { FView->LoadIntoSQLBuilder(nullptr, u"select * from customer natural join orders"_s); }),
              u"The query builder cannot show this statement: NATURAL JOIN"_s);
    EXPECT_EQ(Builder()->ActivePartModel().Sources.size(), 2);
    RunFor(100);
    // The refused statement also names two tables, so the count of boxes alone would not prove
    // that nothing was replaced; the unchanged SQL does.
    EXPECT_EQ(FVM->SQL(), before);
}

TEST(QueryBuilderView, BackQuotedNamesBecomeBracketsAndOtherTextStaysAsGiven)
{
    // In the first case the tokens are joined again with spaces and the comment is lost. In the
    // second the name contains "]", which would end a bracketed name early, so double quotes are
    // used. The third has no back quotes and is returned as it came, comment included.
    const struct { QString in, out; } cases[] = {
        {u"select `a b`.`x` from `a b` -- note"_s, u"select [a b] . [x] from [a b] "_s},
        {u"select `a]b` from t"_s, u"select \"a]b\" from t "_s},
        {u"select \"x\" from t /* kept */"_s, u"select \"x\" from t /* kept */"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(TKorvaneQueryBuilderView::ConvertBackquotedIdentifiers(c.in), c.out);
    }
}

// Uses builders without a tab, since widths and panes come straight from the settings. Each
// setting is written before its builder is created.
TEST_F(QueryBuilderViewTest, WidthsAndPanesFollowTheSettingsWithinTheirBounds)
{
    // a saved expression width of 0 is widened to fit a qualified name, once
    KeyValueSettings()->SetValues(u"QueryBuilder.ExpressionColumnWidth"_s, u"0"_s);
    // Not a number, and nothing the builder would write itself, so finding it later proves that
    // nothing was saved over it.
    KeyValueSettings()->SetValues(u"QueryBuilder.AliasColumnWidth"_s, u"wide"_s);
    {
        TZelQueryBuilder builder;
        const QFontMetrics fm(builder.Grid()->horizontalHeader()->font());
        EXPECT_GE(builder.Grid()->columnWidth(2), fm.horizontalAdvance(u"[table_name].[column_name]ZZ"_s));
        EXPECT_GE(builder.Grid()->columnWidth(7), fm.horizontalAdvance(u"GroupingZZZZZ"_s));
        // This mark is what limits the widening to one time: a width that the user later makes
        // smaller is then left as it is.
        EXPECT_EQ(KeyValueSettings()->GetValues(u"QueryBuilder.ExpressionColumnFloored"_s), u"1"_s);
        // smaller than 200 pixels: nothing written (not shown, so nothing makes it larger)
        builder.resize(199, 600);
        ASSERT_EQ(builder.width(), 199);
        // A width unlike the saved text, so a save that went through in spite of the small size
        // would be seen.
        builder.Grid()->setColumnWidth(4, 333);
        builder.SaveColumnWidths();
        builder.SaveSplitterPositions();
        EXPECT_EQ(KeyValueSettings()->GetValues(u"QueryBuilder.AliasColumnWidth"_s), u"wide"_s);
        EXPECT_TRUE(KeyValueSettings()->GetValues(u"QueryBuilder.ColumnsPaneHeight"_s).isEmpty());
        // The same width and the same save call follow at a size above the limit, and now the
        // value is written.
        builder.resize(800, 600);
        builder.show();
        QApplication::processEvents();
        builder.Grid()->setColumnWidth(4, 333);
        builder.SaveColumnWidths();
        EXPECT_EQ(KeyValueSettings()->GetValues(u"QueryBuilder.AliasColumnWidth"_s), u"333"_s);
    }
    // the columns pane: 3/8 of the page when nothing is saved, at most page - 100
    const struct { QString saved; } cases[] = {{QString()}, {u"350"_s}, {u"120"_s}, {u"x"_s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved.toStdString());
        KeyValueSettings()->SetValues(u"QueryBuilder.ColumnsPaneHeight"_s, c.saved);
        TZelQueryBuilder builder;
        builder.resize(900, 600);
        builder.show();
        QApplication::processEvents();
        builder.EnforceColumnsPaneBounds();
        const int page = builder.ActivePage()->height();
        // Above 300 the default of 3/8 stays below page - 100, so the upper bound can only bite on
        // a saved value.
        ASSERT_GT(page, 300);
        bool isNumber = false;
        const int saved = c.saved.toInt(&isNumber);
        // With a page 400 high, nothing saved gives 150, "350" is cut to 300, "120" stays 120, and
        // "x" counts as nothing saved and gives 150.
        const int expected = isNumber ? std::min(saved, page - 100) : std::min(page * 3 / 8, page - 100);
        EXPECT_EQ(builder.ColumnsPaneHeight(), expected);
    }
    KeyValueSettings()->SetValues(u"QueryBuilder.ColumnsPaneHeight"_s, QString());
    // SetUp does not blank this key, so it must be cleared here or later builders would find the
    // width.
    KeyValueSettings()->SetValues(u"QueryBuilder.AliasColumnWidth"_s, QString());
}

// The syntax provider is asked for first; only with that one set does the message about the
// metadata provider appear.
TEST_F(QueryBuilderViewTest, ProvidersMissingAreNamed)
{
    TZelQueryBuilder builder;
    EXPECT_EQ(RaisedMessage([&] { builder.RefreshMetadata(); }), u"Syntax provider is not specified"_s);
    TZelSQLiteSyntaxProvider syntax;
    builder.SetSyntaxProvider(&syntax);
    EXPECT_EQ(RaisedMessage([&] { builder.RefreshMetadata(); }), u"Metadata provider is not specified"_s);
}

TEST_F(QueryBuilderViewTest, DarkSkinColours)
{
    Open(u"shop"_s);
    MakeTab();
    ASSERT_TRUE(Loaded());
    BuildThreeTableQuery();
    // The painter is set after the tab has been built, so the new colours arrive through the
    // UpdateColors call that follows.
    SetRootSkinPainter(std::make_shared<TDarkPainter>());
    Builder()->UpdateColors();
    EXPECT_EQ(Builder()->Colors().Table, QColor(0x20, 0x20, 0x20));
    EXPECT_EQ(Builder()->Colors().Link, QColor(0xE0, 0xE0, 0xE0));
    Shot(FPages.get(), u"QueryBuilderDark"_s);
    // The painter belongs to the whole process; left in place, it would colour the tests that run
    // after this one.
    SetRootSkinPainter(nullptr);
    Builder()->UpdateColors();
    EXPECT_EQ(Builder()->Colors().Border, QColor(192, 192, 192));
}

// Opens the sub-query's page, edits its columns, criteria and limit there, and checks that the
// main query keeps its own. Then the layout text has to bring both pages back.
TEST_F(QueryBuilderViewTest, ASubQueryIsEditedOnItsOwnPageAndWrittenIntoTheStatement)
{
    Open(u"shop"_s);
    MakeTab();
    ASSERT_TRUE(Loaded());
    FView->LoadIntoSQLBuilder(nullptr, u"select big.item, customer.name from (select order_id, item from order_line "
                                       u"where qty > 2 order by item) big join orders on orders.id = big.order_id "
                                       u"join customer on customer.id = orders.customer_id order by 1, 2"_s);
    QTabBar* tabs = Builder()->SubQueryTabs();
    EXPECT_TRUE(tabs->isVisible());
    EXPECT_EQ(TabTexts(tabs), (QStringList{u"Main query"_s, u"big"_s}));
    const int big = SourceNamed(u"big"_s);
    ASSERT_NE(big, 0);
    // a double click on the sub-query's box opens its page
    QGraphicsView* view = Builder()->Diagram()->View();
    // The box is scrolled into view first, as a mouse event outside the viewport's visible part
    // would not stand for a real click.
    view->ensureVisible(Builder()->BoxRect(big));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                       view->mapFromScene(Builder()->BoxRect(big).topLeft() + QPointF(30, 6)));
    ASSERT_TRUE(Settle([&] { return !Builder()->ActiveSubQuery().isEmpty(); }));
    EXPECT_EQ(tabs->currentIndex(), 1);
    ASSERT_EQ(Builder()->ActivePartModel().Sources.size(), 1);
    const int line = SourceNamed(u"order_line"_s);
    ASSERT_NE(line, 0);
    // a column ticked there is offered by the box around it
    Builder()->SetColumnChecked(line, u"qty"_s, true);
    // Parts[0] is the main query and its first source is the box of big, so this reads the column
    // list from outside while the inner page is open.
    EXPECT_EQ(Builder()->Query()->Model().Parts[0].Sources[0].Columns,
              (QStringList{u"order_id"_s, u"item"_s, u"qty"_s}));
    // the grid there edits the sub-query's rows, not the main query's
    QTableWidget* grid = Builder()->Grid();
    int qtyRow = -1;
    // The row is searched for by its expression, so its position is not assumed; cells without an
    // item are passed over.
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 2) && grid->item(r, 2)->text() == u"[order_line].[qty]"_s)
            qtyRow = r;
    ASSERT_GE(qtyRow, 0);
    // The criteria already reads "> 2", so another value is needed to see an edit arrive. It is
    // set back afterwards, because the row checks below count on "> 2".
    grid->item(qtyRow, 10)->setText(u"> 1"_s);
    ASSERT_TRUE(Settle([&] { return FVM->SQL().contains(u"> 1"_s); })) << FVM->SQL().toStdString();
    EXPECT_EQ(Builder()->Query()->Model().Parts[0].Rows.size(), 2);
    grid->item(qtyRow, 10)->setText(u"> 2"_s);
    ASSERT_TRUE(Settle([&] { return FVM->SQL().contains(u"> 2"_s); }));
    // the page's limit is the sub-query's own
    EXPECT_TRUE(Builder()->LimitEdit()->text().isEmpty());
    Type(Builder()->LimitEdit(), u"2"_s);
    // The closing bracket right after the number shows that the limit stands inside the sub-query
    // and not at the end of the statement.
    ASSERT_TRUE(Settle([&] { return FVM->SQL().contains(u"LIMIT 2)"_s); })) << FVM->SQL().toStdString();
    const QString expected = u"select big.item, customer.name from (select order_id, item, qty from order_line "
                             u"where qty > 2 order by item limit 2) big join orders on orders.id = big.order_id "
                             u"join customer on customer.id = orders.customer_id order by 1, 2"_s;
    EXPECT_EQ(Rows(FVM->SQL()), Rows(expected));
    // Sorted by item, the lines above 2 are cap, ink and pen. The limit keeps cap (order 11, Bob)
    // and ink (order 10, Ann), which makes two rows.
    EXPECT_EQ(Rows(FVM->SQL()).size(), 2);
    Shot(FPages.get(), u"QueryBuilderSubquery"_s);

    // the main page shows its own limit; an offset alone runs
    tabs->setCurrentIndex(0);
    EXPECT_TRUE(Builder()->ActiveSubQuery().isEmpty());
    EXPECT_EQ(Builder()->ActivePartModel().Sources.size(), 3);
    EXPECT_TRUE(Builder()->LimitEdit()->text().isEmpty());
    Type(Builder()->OffsetEdit(), u"1"_s);
    ASSERT_TRUE(Settle([&] { return FVM->SQL().contains(u"OFFSET 1"_s); })) << FVM->SQL().toStdString();
    // SQLite takes OFFSET only together with LIMIT, and a negative limit means no limit; hence the
    // -1 in the comparison. Skipping cap leaves the one row with ink.
    EXPECT_EQ(Rows(FVM->SQL()), Rows(expected + u" limit -1 offset 1"_s));
    EXPECT_EQ(Rows(FVM->SQL()).size(), 1);
    // both pages come back from the layout text
    ASSERT_TRUE(Settle([&] { return FVM->Layout().contains(u"offset=\"1\""_s); }));
    const QString sql = FVM->SQL();
    Builder()->Clear();
    // The view model still holds the full layout here, because the clearing has not been taken by
    // a tick yet. The wait for the offset above made sure that the last edit is in it.
    Builder()->SetLayoutText(FVM->Layout());
    ASSERT_TRUE(Settle([&] { return FVM->SQL() == sql; }));
    EXPECT_EQ(Builder()->OffsetEdit()->text(), u"1"_s);
}

// Creates a sub-query from the diagram's menu and fills it step by step, looking at the statement
// while it is still empty and again when it has a table and a link.
TEST_F(QueryBuilderViewTest, AddSubQueryOpensAnEmptyPageThatTheStatementTakesOnceItHasATable)
{
    Open(u"shop"_s);
    MakeTab();
    ASSERT_TRUE(Loaded());
    Builder()->AddObject(QString(), u"customer"_s);
    const int customer = SourceNamed(u"customer"_s);
    Builder()->SetColumnChecked(customer, u"name"_s, true);
    QMenu* menu = Builder()->BuildMenuAt(Builder()->Diagram(), Builder()->Diagram()->View(), QPoint(600, 400));
    QAction* add = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == u"Add Sub-query"_s)
            add = a;
    ASSERT_NE(add, nullptr);
    add->trigger();
    delete menu;
    EXPECT_EQ(TabTexts(Builder()->SubQueryTabs()), (QStringList{u"Main query"_s, u"subquery1"_s}));
    // The active sub-query is a path, so one entry means one level below the main query, and an
    // empty path is the main page.
    ASSERT_EQ(Builder()->ActiveSubQuery().size(), 1);
    EXPECT_TRUE(Builder()->ActivePartModel().Sources.isEmpty());
    // nothing in it yet: the statement is the main query alone
    ASSERT_TRUE(Settle([&] { return FVM->SQL().contains(u"[customer]"_s); }));
    EXPECT_FALSE(FVM->SQL().contains(u"subquery1"_s));
    // Objects go to the page being edited, so orders lands in the sub-query and not beside
    // customer.
    Builder()->AddObject(QString(), u"orders"_s);
    Builder()->SetColumnChecked(SourceNamed(u"orders"_s), u"customer_id"_s, true);
    Builder()->SetActiveSubQuery({});
    const int sub = SourceNamed(u"subquery1"_s);
    EXPECT_EQ(Builder()->ActivePartModel().FindSource(sub)->Columns, QStringList{u"customer_id"_s});
    // The link is drawn by hand between customer and the column that the sub-query offers since it
    // was ticked inside.
    Builder()->AddLink(customer, u"id"_s, sub, u"customer_id"_s);
    ASSERT_TRUE(Settle([&] { return FVM->SQL().contains(u"[subquery1]"_s); })) << FVM->SQL().toStdString();
    QStringList rows = Rows(FVM->SQL());
    // The builder's statement has no ORDER BY, so its rows are sorted before the comparison. Ann
    // is expected twice and Bob once, after their orders.
    rows.sort();
    EXPECT_EQ(rows, Rows(u"select c.name from customer c join orders o on o.customer_id = c.id order by 1"_s));
}

// Checks the layered placement after a load, then disturbs two boxes and asks for the same
// placement again through the menu.
TEST_F(QueryBuilderViewTest, LoadingAndRearrangingLayTheBoxesOutInLayers)
{
    Open(u"shop"_s);
    MakeTab();
    ASSERT_TRUE(Loaded());
    // orders first; customer and order_line join it; group joins customer
    FView->LoadIntoSQLBuilder(nullptr, u"select orders.id from orders join customer on customer.id = orders.customer_id "
                                       u"join order_line on order_line.order_id = orders.id "
                                       u"join \"group\" on \"group\".id = customer.id"_s);
    const int orders = SourceNamed(u"orders"_s), customer = SourceNamed(u"customer"_s),
              line = SourceNamed(u"order_line"_s), group = SourceNamed(u"group"_s);
    // The layers run from left to right: orders, then customer and order_line, then group. Boxes
    // of one layer share their centre line and must not overlap, and no box comes nearer than 20
    // to the top or left edge.
    auto checkLayers = [&] {
        EXPECT_LT(Centre(orders).x(), Centre(customer).x());
        EXPECT_DOUBLE_EQ(Centre(customer).x(), Centre(line).x());
        EXPECT_LT(Centre(customer).x(), Centre(group).x());
        EXPECT_FALSE(Builder()->BoxRect(customer).intersects(Builder()->BoxRect(line)));
        for (int id : {orders, customer, line, group}) {
            EXPECT_GE(Builder()->BoxRect(id).left(), 20);
            EXPECT_GE(Builder()->BoxRect(id).top(), 20);
        }
    };
    checkLayers();
    Shot(FPages.get(), u"QueryBuilderLayers"_s);
    QMap<int, QPointF> placed;
    for (int id : {orders, customer, line, group})
        placed[id] = Builder()->BoxRect(id).topLeft();
    // moved by hand, then laid out anew from the menu
    Builder()->MoveSource(customer, QPoint(40, 500));
    // This puts group at the far left, against the order of the layers, so checkLayers could not
    // pass afterwards without a real rearrangement.
    Builder()->MoveSource(group, QPoint(20, 20));
    QMenu* menu = Builder()->BuildMenuAt(Builder()->Diagram(), Builder()->Diagram()->View(), QPoint(5, 5));
    QAction* rearrange = menu->actions().last();
    ASSERT_EQ(rearrange->text(), u"Rearrange layout"_s);
    rearrange->trigger();
    delete menu;
    ASSERT_TRUE(Settle([&] { return Builder()->BoxRect(customer).topLeft() == placed[customer]; }));
    checkLayers();
    // The same corners as after the load show that the placement follows from the joins and not
    // from where the boxes stood before.
    for (int id : {orders, customer, line, group})
        EXPECT_EQ(Builder()->BoxRect(id).topLeft(), placed[id]);
}
