#include "Korvane.SchemaTree.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MetadataList.h"
#include "Korvane.TreeViewAdapter.SQLiteMetadata.h"
#include "Zel.Binding.Action.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Async.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Progress.h"

#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QDropEvent>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

class TRecordedProgress : public IProgress
{
public:
    void DoProgress(const QString& Message, int, int) override
    {
        Messages.append(Message);
        if (OnMessage)
            OnMessage(Message);
    }
    QStringList Messages;
    std::function<void(const QString&)> OnMessage;
};

// A real drag's nested loop, played synchronously: the drag's data is
// carried onto the point the test chose and dropped there.
class TTestSchemaTree : public TKorvaneSchemaTree
{
public:
    using TKorvaneSchemaTree::TKorvaneSchemaTree;
    void ExecObjectDrag(QDrag* Drag) override
    {
        ++DragsStarted;
        if (!DropAt)
            return;
        QWindow* window = this->window()->windowHandle();
        const QPoint at = viewport()->mapTo(this->window(), *DropAt);
        QDragEnterEvent enter(at, Qt::CopyAction, Drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, Drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        MoveAccepted = move.isAccepted();
        QDropEvent drop(at, Qt::CopyAction, Drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
    }
    int DragsStarted = 0;
    std::optional<QPoint> DropAt;
    bool MoveAccepted = false;
};

void Press(QWidget* w, const QPoint& at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

class SchemaTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        SetIdentifierQuotePair(u"\"\""_s);
        KorvaneBaseSettings()->SetSortDatabases(false);
        FProgress = std::make_shared<TRecordedProgress>();
        SetProgress(FProgress);
        FAdapter.SetMetadataList(&FList);
        FTree.resize(320, 520);
        FTree.SetTreeViewAdapter(&FAdapter);
        FTree.OnCopyObjects = TCopyObjectsEvent::Of<&SchemaTreeTest::Copied>(this);
        FTree.OnDropFile = TFileEvent::Of<&SchemaTreeTest::FileDropped>(this);
        FTree.AddObserver(TPropertyChangedEvent::Of<&SchemaTreeTest::Notified>(this));
    }
    void TearDown() override { SetProgress(nullptr); }

    void Copied(QObject*, const TObjectArray& selection, QObject* source, QObject* target)
    {
        QStringList names;
        for (QObject* o : selection)
            names << FAdapter.GetName(o);
        FCopies.append(names.join(u',') + u':' + FAdapter.GetName(source) + u'>' + FAdapter.GetName(target));
    }
    void FileDropped(QObject*, const QString& file) { FFiles.append(file); }
    void Notified(QObject*, const QString& name) { FNotices.append(name); }

    QString MakeFile(const QString& name, const QString& script)
    {
        return CreateTestDatabaseFile(FDir.path() + u'/' + name, script);
    }

    TDLSQLiteMetadata* Open(const QString& script, const QString& alias)
    {
        FList.OpenDatabase(MakeFile(alias + u".db"_s, script), alias, false, {}, nullptr);
        return FList.FindAlias(alias);
    }

    // The tree: "text" per node, two spaces a level, "+" when expanded; the
    // details of collapsed objects are made as expanding them would.
    QStringList Outline(QTreeWidgetItem* node = nullptr, int depth = 0)
    {
        QStringList lines;
        FTree.MakeChildren(node);
        const int n = node ? node->childCount() : FTree.topLevelItemCount();
        for (int i = 0; i < n; ++i) {
            QTreeWidgetItem* child = node ? node->child(i) : FTree.topLevelItem(i);
            lines.append(QString(depth * 2, u' ') + (child->isExpanded() ? u"+"_s : u""_s) + child->text(0));
            lines += Outline(child, depth + 1);
        }
        return lines;
    }

    QTreeWidgetItem* Node(const QStringList& texts)
    {
        QTreeWidgetItem* node = nullptr;
        for (const QString& text : texts) {
            FTree.MakeChildren(node);
            QTreeWidgetItem* found = nullptr;
            const int n = node ? node->childCount() : FTree.topLevelItemCount();
            for (int i = 0; i < n && !found; ++i) {
                QTreeWidgetItem* c = node ? node->child(i) : FTree.topLevelItem(i);
                if (c->text(0) == text)
                    found = c;
            }
            if (!found)
                return nullptr;
            node = found;
        }
        return node;
    }

    // What a user sees of the tree and what it told them.
    struct TState
    {
        QStringList Outline;
        QString Focused;
        QObject* Current = nullptr;
        QStringList Selected;
        QList<QObject*> Selection;
        int Scroll = 0;
        QStringList Notices;
    };
    // The tree's notices are deferred calls: one queued after them has run once they have.
    static void Settle()
    {
        const auto async = CreateAsync();
        bool reached = false;
        async->DoLater([&reached] { reached = true; });
        WaitFor([&] {
            QApplication::processEvents();
            return reached;
        });
        QApplication::processEvents();
    }
    // With Details, the details of collapsed objects are made (as expanding them would) for the outline.
    TState State(bool Details = true)
    {
        Settle();
        TState s;
        s.Focused = FTree.NodePath(FTree.currentItem());
        s.Current = FTree.CurrentItem();
        for (QTreeWidgetItem* node : FTree.selectedItems())
            s.Selected << FTree.NodePath(node);
        s.Selected.sort();
        for (qsizetype i = 0; i < FTree.Selection()->Count(); ++i)
            s.Selection << FTree.Selection()->Items(i);
        s.Scroll = FTree.verticalScrollBar()->value();
        s.Notices = FNotices;
        if (Details)
            s.Outline = Outline();   // last: it makes the details it walks
        return s;
    }

    // Field by field, so that a difference names its field.
    static void ExpectSameState(const TState& a, const TState& b)
    {
        EXPECT_EQ(a.Outline, b.Outline);
        EXPECT_EQ(a.Focused, b.Focused);
        EXPECT_EQ(a.Current, b.Current);
        EXPECT_EQ(a.Selected, b.Selected);
        EXPECT_EQ(a.Selection, b.Selection);
        EXPECT_EQ(a.Scroll, b.Scroll);
        EXPECT_EQ(a.Notices, b.Notices);
    }

    QTemporaryDir FDir;
    TMetadataList FList;
    TTreeViewAdapterSQLiteMetadata FAdapter;
    TTestSchemaTree FTree;
    std::shared_ptr<TRecordedProgress> FProgress;
    QStringList FCopies, FFiles, FNotices;
};

const QString kShop = uR"(
create table orders(id integer primary key, item text not null, qty int, price numeric(10, 2));
create index orders_item on orders(item);
create trigger orders_log after insert on orders begin select 1; end;
create table customers(id integer primary key, name varchar(80), city text);
create table suppliers(id integer primary key, name text);
create view big_orders as select id, qty from orders where qty > 10;
create virtual table notes using fts5(body);
)"_s;

} // namespace

TEST_F(SchemaTreeTest, FillsGroupedTreeWithCountsAndIcons)
{
    TDLSQLiteMetadata* shop = Open(kShop, u"shop"_s);
    TDLSQLiteMetadata* archive = Open(u"create table old_orders(id, item); create view v_old as select * from old_orders"_s,
                                      u"archive"_s);
    ASSERT_TRUE(shop && archive);
    FAdapter.SetGroupObjectsByType(true);   // bound: the tree follows
    FAdapter.SetShowObjectDetails(true);
    EXPECT_TRUE(FTree.GroupObjectsByType());
    FAdapter.SetShowRecordCounts(true);
    FAdapter.RecordCountReceived(nullptr, u"shop"_s, u"orders"_s, 1250);
    FAdapter.RecordCountReceived(nullptr, u"shop"_s, u"customers"_s, 3000000000LL);
    FAdapter.RecordCountReceived(nullptr, u"shop"_s, u"suppliers"_s, 0);
    FAdapter.RecordCountReceived(nullptr, u"archive"_s, u"old_orders"_s, 17);
    FProgress->Messages.clear();
    FTree.RefreshTree();
    EXPECT_EQ(FProgress->Messages, (QStringList {u"Rebuilding tree..."_s, u"Finished rebuilding tree."_s}));

    ASSERT_NE(Node({u"shop"_s, u"Tables"_s, u"orders (1250)"_s}), nullptr);
    EXPECT_NE(Node({u"shop"_s, u"Tables"_s, u"customers (3000000000)"_s}), nullptr);
    EXPECT_NE(Node({u"shop"_s, u"Tables"_s, u"orders (1250)"_s, u"Columns"_s, u"\"price\": numeric(10, 2)"_s}), nullptr)
        << qPrintable(Outline().join(u'\n'));
    // Every node with an icon name got its image: keys name the small size.
    const QString size = QString::number(FTree.iconSize().width());
    for (const QString& key : {u"pngDatabaseConnected_"_s, u"pngTables_"_s, u"pngTable_"_s, u"pngViews_"_s,
                               u"pngColumns_"_s, u"pngIndexes_"_s, u"pngTrigger_"_s, u"pngVirtualTables_"_s})
        EXPECT_TRUE(FTree.TreeImageNames().contains(key + size)) << qPrintable(key);
    EXPECT_FALSE(Node({u"shop"_s})->icon(0).isNull());

    // A count arriving later costs one node update.
    FAdapter.RecordCountReceived(nullptr, u"shop"_s, u"orders"_s, 1251);
    EXPECT_NE(Node({u"shop"_s, u"Tables"_s, u"orders (1251)"_s}), nullptr);

    FTree.show();
    for (const QStringList& path : {QStringList {u"shop"_s, u"Tables"_s}, {u"shop"_s, u"Tables"_s, u"orders (1251)"_s},
                                    {u"shop"_s, u"Tables"_s, u"orders (1251)"_s, u"Columns"_s},
                                    {u"shop"_s, u"Tables"_s, u"orders (1251)"_s, u"Indexes"_s},
                                    {u"shop"_s, u"Virtual Tables"_s}, {u"shop"_s, u"Views"_s},
                                    {u"archive"_s, u"Tables"_s}})
        Node(path)->setExpanded(true);
    FTree.setCurrentItem(Node({u"shop"_s, u"Tables"_s, u"customers (3000000000)"_s}));
    QApplication::processEvents();
    ASSERT_TRUE(FTree.grab().save(ScreenshotPath(u"SchemaTree.GroupedWithCounts"_s)));
}

TEST_F(SchemaTreeTest, RebuildKeepsExpandedPathsAndFocusesTheSavedNode)
{
    TDLSQLiteMetadata* shop = Open(kShop, u"shop"_s);
    Open(u"create table t(a)"_s, u"other"_s);
    ASSERT_NE(shop, nullptr);
    FAdapter.SetGroupObjectsByType(true);
    FTree.RefreshTree();
    // Top-level nodes come expanded; groups collapsed.
    EXPECT_TRUE(Node({u"shop"_s})->isExpanded());
    Node({u"shop"_s, u"Views"_s})->setExpanded(true);
    Node({u"other"_s})->setExpanded(false);
    EXPECT_EQ(FTree.NodePath(Node({u"shop"_s, u"Virtual Tables"_s})), u"shop,\"Virtual Tables\""_s);

    const auto settings = KeyValueSettings();
    ASSERT_NE(settings, nullptr);
    settings->SetValues(u"SelectedNode"_s, u"shop,Tables"_s);
    FTree.SetCurrentItem(nullptr);   // a focused node would stay focused
    FAdapter.SetShowObjectDetails(true);   // a rebuild
    EXPECT_EQ(Outline().mid(0, 2), (QStringList {u"+shop"_s, u"  Tables"_s}));
    EXPECT_TRUE(Node({u"shop"_s, u"Views"_s})->isExpanded());
    EXPECT_FALSE(Node({u"other"_s})->isExpanded());   // a collapsed database stays collapsed
    EXPECT_FALSE(Node({u"shop"_s, u"Tables"_s})->isExpanded());
    ASSERT_NE(FTree.currentItem(), nullptr);
    EXPECT_EQ(FTree.currentItem(), Node({u"shop"_s, u"Tables"_s}));
    EXPECT_EQ(FTree.CurrentItem(), TKorvaneSchemaTree::NodeData(FTree.currentItem()));
    settings->SetValues(u"SelectedNode"_s, QString());
}

TEST_F(SchemaTreeTest, DetailsAreMadeWhenFirstNeeded)
{
    TDLSQLiteMetadata* shop = Open(kShop, u"shop"_s);
    ASSERT_NE(shop, nullptr);
    FAdapter.SetShowObjectDetails(true);
    FTree.RefreshTree();
    QTreeWidgetItem* db = FTree.topLevelItem(0);
    QTreeWidgetItem* orders = nullptr;
    for (int i = 0; i < db->childCount(); ++i)
        if (db->child(i)->text(0) == u"orders"_s)
            orders = db->child(i);
    ASSERT_NE(orders, nullptr);
    // A collapsed object has no child nodes yet, but shows that it can expand.
    EXPECT_TRUE(TKorvaneSchemaTree::ChildrenPending(orders));
    EXPECT_EQ(orders->childCount(), 0);
    EXPECT_EQ(orders->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    QObject* columns = FAdapter.GetItem(TKorvaneSchemaTree::NodeData(orders), 0);
    QObject* price = FAdapter.GetItem(columns, 3);
    EXPECT_EQ(FTree.FindNode(columns), nullptr);

    orders->setExpanded(true);   // as the user's click does
    EXPECT_FALSE(TKorvaneSchemaTree::ChildrenPending(orders));
    ASSERT_EQ(orders->childCount(), 3);
    EXPECT_EQ(orders->child(0)->text(0), u"Columns"_s);
    EXPECT_TRUE(TKorvaneSchemaTree::ChildrenPending(orders->child(0)));   // one level at a time

    // An expanded node below a collapsed object comes back after a rebuild,
    // and so does the collapsed object above it.
    Node({u"shop"_s, u"orders"_s, u"Columns"_s})->setExpanded(true);
    orders->setExpanded(false);
    const QStringList before = Outline();
    FTree.RefreshTree();
    EXPECT_EQ(Outline(), before);
    EXPECT_TRUE(Node({u"shop"_s, u"orders"_s, u"Columns"_s})->isExpanded());
    EXPECT_FALSE(Node({u"shop"_s, u"orders"_s})->isExpanded());

    // Focusing a detail not made yet makes it.
    FTree.RefreshTree();
    FTree.SetCurrentItem(nullptr);
    Node({u"shop"_s, u"customers"_s});   // walks the tree only
    FTree.SetCurrentItem(price);
    ASSERT_NE(FTree.currentItem(), nullptr);
    EXPECT_EQ(TKorvaneSchemaTree::NodeData(FTree.currentItem()), price);
    EXPECT_EQ(FTree.currentItem()->text(0), u"\"price\": numeric(10, 2)"_s);
}

TEST_F(SchemaTreeTest, ModifiedDatabaseReusesNodesByPosition)
{
    TDLSQLiteMetadata* shop = Open(u"create table a(x); create table b(x); create table c(x)"_s, u"shop"_s);
    ASSERT_NE(shop, nullptr);
    FAdapter.SetShowObjectDetails(true);
    FTree.RefreshTree();
    QTreeWidgetItem* first = Node({u"shop"_s, u"a"_s});
    Node({u"shop"_s, u"b"_s})->setExpanded(true);
    shop->Database()->Execute(u"drop table a"_s);
    shop->Refresh();
    FProgress->Messages.clear();
    FTree.TreeViewAdapterNotify(&FAdapter, shop, vnModified);
    EXPECT_EQ(FProgress->Messages, (QStringList {u"Updating tree..."_s, u"Finished updating tree."_s}));
    EXPECT_EQ(Outline(), (QStringList {u"+shop"_s, u"  b"_s, u"    Columns"_s, u"      \"x\": "_s, u"    Indexes"_s,
                                       u"    Triggers"_s, u"  +c"_s, u"    Columns"_s, u"      \"x\": "_s,
                                       u"    Indexes"_s, u"    Triggers"_s}));
    EXPECT_EQ(Node({u"shop"_s, u"b"_s}), first);   // the first node now shows b

    // vnModified of an item that is no top-level node changes nothing but the selection.
    Node({u"shop"_s, u"c"_s})->setSelected(true);
    FTree.TreeViewAdapterNotify(&FAdapter, shop->GetUserTables(), vnModified);
    EXPECT_TRUE(FTree.selectedItems().isEmpty());
    EXPECT_EQ(Outline().size(), 11);
}

TEST_F(SchemaTreeTest, CurrentItemAndSelectionNoticesAreDeferredAndCoalesced)
{
    TDLSQLiteMetadata* shop = Open(kShop, u"shop"_s);
    ASSERT_NE(shop, nullptr);
    FTree.RefreshTree();
    QObject* orders = TKorvaneSchemaTree::NodeData(Node({u"shop"_s, u"orders"_s}));
    QObject* customers = TKorvaneSchemaTree::NodeData(Node({u"shop"_s, u"customers"_s}));
    FNotices.clear();
    FTree.SetCurrentItem(orders);
    FTree.SetCurrentItem(customers);
    EXPECT_EQ(FTree.currentItem(), Node({u"shop"_s, u"customers"_s}));
    EXPECT_TRUE(FNotices.isEmpty());
    // The notices come from a deferred call; under a loaded machine it may take a while to arrive.
    WaitFor([&] {
        QApplication::processEvents();
        return !FNotices.isEmpty();
    });
    QApplication::processEvents();
    EXPECT_EQ(FNotices, (QStringList {u"Selection"_s, u"CurrentItem"_s}));
    ASSERT_EQ(FTree.Selection()->Count(), 1);
    EXPECT_EQ(FTree.Selection()->Items(0), customers);

    // Removing the current database leaves no current item.
    FList.CloseCurrentDatabase();
    EXPECT_EQ(FTree.topLevelItemCount(), 0);
    EXPECT_EQ(FTree.CurrentItem(), nullptr);
}

TEST_F(SchemaTreeTest, DraggedObjectsAreCopiedToAnotherDatabaseOnly)
{
    Open(kShop, u"shop"_s);
    Open(u"create table t(a)"_s, u"other"_s);
    FTree.RefreshTree();
    FTree.show();
    QApplication::processEvents();
    QTreeWidgetItem* orders = Node({u"shop"_s, u"orders"_s});
    QTreeWidgetItem* customers = Node({u"shop"_s, u"customers"_s});
    ASSERT_TRUE(orders && customers);
    const QPoint at = FTree.visualItemRect(orders).center();

    // Press at the node, move along one axis: no drag; on both axes: a drag.
    FTree.setCurrentItem(orders);
    customers->setSelected(true);
    Press(FTree.viewport(), at);
    QMouseEvent along(QEvent::MouseMove, at + QPoint(20, 0), FTree.viewport()->mapToGlobal(at + QPoint(20, 0)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FTree.viewport(), &along);
    EXPECT_EQ(FTree.DragsStarted, 0);

    FTree.DropAt = FTree.visualItemRect(Node({u"other"_s, u"t"_s})).center();
    QMouseEvent both(QEvent::MouseMove, at + QPoint(1, 1), FTree.viewport()->mapToGlobal(at + QPoint(1, 1)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FTree.viewport(), &both);
    EXPECT_EQ(FTree.DragsStarted, 1);
    EXPECT_TRUE(FTree.MoveAccepted);
    ASSERT_EQ(FCopies.size(), 1);
    EXPECT_TRUE(FCopies[0] == u"orders,customers:shop>other"_s || FCopies[0] == u"customers,orders:shop>other"_s)
        << qPrintable(FCopies[0]);
    EXPECT_EQ(FTree.currentItem(), orders);   // the dragged node keeps the focus
    EXPECT_EQ(Node({u"shop"_s, u"orders"_s}), orders);   // nodes never move

    // Onto its own database, or beside the nodes: nothing.
    FCopies.clear();
    FTree.DropAt = FTree.visualItemRect(Node({u"shop"_s})).center();
    Press(FTree.viewport(), at);
    QApplication::sendEvent(FTree.viewport(), &both);
    EXPECT_FALSE(FTree.MoveAccepted);
    FTree.DropAt = QPoint(5, FTree.viewport()->height() - 3);
    Press(FTree.viewport(), at);
    QApplication::sendEvent(FTree.viewport(), &both);
    EXPECT_TRUE(FCopies.isEmpty());

    // A database node is above the object level: no drag starts there.
    const int before = FTree.DragsStarted;
    FTree.setCurrentItem(Node({u"shop"_s}));
    const QPoint dbAt = FTree.visualItemRect(Node({u"shop"_s})).center();
    Press(FTree.viewport(), dbAt);
    QMouseEvent dbMove(QEvent::MouseMove, dbAt + QPoint(1, 1), FTree.viewport()->mapToGlobal(dbAt + QPoint(1, 1)),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FTree.viewport(), &dbMove);
    EXPECT_EQ(FTree.DragsStarted, before);
}

TEST_F(SchemaTreeTest, DroppedFilesFireOnceEachInOrder)
{
    FTree.show();
    QApplication::processEvents();
    const QStringList files {FDir.path() + u"/a.db"_s, FDir.path() + u"/b.db"_s, FDir.path() + u"/c.csv"_s};
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : files)
        urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    QWindow* window = FTree.windowHandle();
    const QPoint at = FTree.viewport()->mapTo(&FTree, QPoint(20, 20));
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    EXPECT_EQ(FFiles, files);
}

TEST_F(SchemaTreeTest, DisableUIGivesTheFocusBack)
{
    FTree.show();
    FTree.activateWindow();
    FTree.setFocus();
    QApplication::processEvents();
    const bool focused = FTree.hasFocus();
    FTree.SetDisableUI(true);
    EXPECT_FALSE(FTree.isEnabled());
    FTree.SetDisableUI(false);
    EXPECT_TRUE(FTree.isEnabled());
    EXPECT_EQ(FTree.hasFocus(), focused);
}

TEST_F(SchemaTreeTest, ARebuildKeepsTheFocusedNodeAndTheScrollPosition)
{
    QString script;
    for (int i = 0; i < 120; ++i)
        script += u"create table t%1(x);\n"_s.arg(i, 3, 10, QChar(u'0'));
    TDLSQLiteMetadata* shop = Open(script, u"shop"_s);
    ASSERT_NE(shop, nullptr);
    FTree.show();
    FTree.RefreshTree();
    QObject* t100 = TKorvaneSchemaTree::NodeData(Node({u"shop"_s, u"t100"_s}));
    ASSERT_NE(t100, nullptr);
    FTree.SetCurrentItem(t100);
    WaitFor([&] {
        QApplication::processEvents();
        return FNotices.contains(u"CurrentItem"_s);
    });
    QScrollBar* scroll = FTree.verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 20);
    scroll->setValue(scroll->maximum() / 3);   // the user scrolled away from the focused node
    const int scrolledTo = scroll->value();

    // A node saved for the next start does not take the focus from the user's.
    const auto settings = KeyValueSettings();
    ASSERT_NE(settings, nullptr);
    settings->SetValues(u"SelectedNode"_s, u"shop,t001"_s);
    FNotices.clear();
    FTree.RefreshTree();
    EXPECT_EQ(TKorvaneSchemaTree::NodeData(FTree.currentItem()), t100);
    EXPECT_EQ(FTree.CurrentItem(), t100);
    EXPECT_EQ(scroll->value(), scrolledTo);
    ASSERT_EQ(FTree.Selection()->Count(), 1);
    EXPECT_EQ(FTree.Selection()->Items(0), t100);
    // the same object stays current all along: no notice of a change
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    EXPECT_FALSE(FNotices.contains(u"CurrentItem"_s));

    // Without a focused node, or when the start's view state asks for it,
    // the saved one is focused.
    FTree.SetCurrentItem(nullptr);
    FTree.RefreshTree();
    EXPECT_EQ(FTree.currentItem(), Node({u"shop"_s, u"t001"_s}));
    FTree.SetCurrentItem(t100);
    FTree.RefreshTree(true);
    EXPECT_EQ(FTree.currentItem(), Node({u"shop"_s, u"t001"_s}));
    EXPECT_EQ(FTree.CurrentItem(), TKorvaneSchemaTree::NodeData(FTree.currentItem()));
    settings->SetValues(u"SelectedNode"_s, QString());
}

// A change of the whole list (an open, a renamed alias) finds the databases'
// nodes where they were and brings them up to date instead of making them
// again; it must end exactly as the rebuild it replaces: the same nodes
// expanded, the same focus, selection, scroll position and notices.
TEST_F(SchemaTreeTest, AListChangeKeepsTheNodesAndEndsAsARebuild)
{
    QString script;
    for (int i = 0; i < 120; ++i)
        script += u"create table t%1(x);\n"_s.arg(i, 3, 10, QChar(u'0'));
    TDLSQLiteMetadata* shop = Open(script + u"create view v as select * from t000;"_s, u"shop"_s);
    TDLSQLiteMetadata* other = Open(kShop, u"other"_s);
    ASSERT_TRUE(shop && other);
    FAdapter.SetShowObjectDetails(true);
    FTree.show();
    const auto settings = KeyValueSettings();
    ASSERT_NE(settings, nullptr);
    auto object = [&](const QString& db, const QString& name) {
        return TKorvaneSchemaTree::NodeData(Node({db, name}));
    };

    const struct
    {
        const char* name;
        QString saved;   // "SelectedNode"
        std::function<void()> arrange;
    } cases[] = {
        {"a focused object, another selected, scrolled away", u"shop,t001"_s,
         [&] {
             FTree.SetCurrentItem(object(u"shop"_s, u"t100"_s));
             Node({u"shop"_s, u"t050"_s})->setSelected(true);
             FTree.verticalScrollBar()->setValue(FTree.verticalScrollBar()->maximum() / 3);
         }},
        {"no focus: the saved node, below a collapsed object", u"other,orders,Columns"_s,
         [&] {
             Node({u"shop"_s, u"t002"_s, u"Columns"_s})->setExpanded(true);
             FTree.SetCurrentItem(nullptr);
             FTree.verticalScrollBar()->setValue(40);
         }},
        {"no focus and nothing saved, a database collapsed", QString(),
         [&] {
             Node({u"other"_s})->setExpanded(false);
             Node({u"shop"_s, u"t003"_s})->setExpanded(true);
             FTree.SetCurrentItem(nullptr);
             FTree.clearSelection();
         }},
        {"the focused detail of an object, its object collapsed", QString(),
         [&] {
             QTreeWidgetItem* orders = Node({u"other"_s, u"orders"_s});
             orders->setExpanded(true);
             FTree.setCurrentItem(Node({u"other"_s, u"orders"_s, u"Indexes"_s}));
             orders->setExpanded(false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->SetValues(u"SelectedNode"_s, c.saved);
        auto run = [&](const std::function<void()>& change) {
            FTree.RefreshTree();
            c.arrange();
            Settle();
            FNotices.clear();
            FProgress->Messages.clear();
            change();
            return std::make_pair(State(), FProgress->Messages);
        };
        QTreeWidgetItem* kept = nullptr;
        const auto listChange = run([&] {
            kept = Node({u"shop"_s, u"t010"_s});
            FList.MetadataRenameAlias(shop);   // the alias stays; the list tells of a change of the whole list
        });
        EXPECT_EQ(Node({u"shop"_s, u"t010"_s}), kept);
        // What the list's change ran before: a rebuild inside the tree's update.
        const auto rebuild = run([&] {
            Progress()->DoProgress(u"Updating tree..."_s, 0, 0);
            FTree.setUpdatesEnabled(false);
            QObject* current = FTree.CurrentItem();
            FTree.RefreshTree();
            FTree.SetCurrentItem(nullptr);
            FTree.SetCurrentItem(current);
            FTree.setUpdatesEnabled(true);
            Progress()->DoProgress(u"Finished updating tree."_s, 0, 0);
        });
        EXPECT_NE(Node({u"shop"_s, u"t010"_s}), kept);
        EXPECT_EQ(listChange.second, rebuild.second);
        ExpectSameState(listChange.first, rebuild.first);
    }
    settings->SetValues(u"SelectedNode"_s, QString());

    // Objects that moved to another node (the first table dropped): each
    // node is found by its object, after the database's update and after a
    // change of the list.
    shop->Database()->Execute(u"drop table t000; drop view v"_s);
    shop->Refresh();
    auto foundByObject = [&] {
        for (int i = 1; i < 120; i += 17) {
            const QString name = u"t%1"_s.arg(i, 3, 10, QChar(u'0'));
            QTreeWidgetItem* node = Node({u"shop"_s, name});
            ASSERT_NE(node, nullptr) << qPrintable(name);
            EXPECT_EQ(FTree.FindNode(TKorvaneSchemaTree::NodeData(node)), node) << qPrintable(name);
        }
    };
    foundByObject();
    FList.MetadataRenameAlias(shop);
    foundByObject();
}

// An open lists the database's tables as soon as its schema rows are read,
// before their columns, indexes and triggers and before its views, without
// moving the focus, the selection or the scroll position of the tree; once
// the open has ended the tree is what an open without the listing leaves.
TEST_F(SchemaTreeTest, AnOpenListsTheTablesBeforeTheirDetailsAndEndsAsWithoutTheListing)
{
    QString others, tables;
    for (int i = 0; i < 40; ++i)
        others += u"create table o%1(x);\n"_s.arg(i, 2, 10, QChar(u'0'));
    for (int i = 0; i < 60; ++i)
        tables += u"create table t%1(id integer primary key, name text, up int references t%2(id));"
                  "create index t%1_name on t%1(name);"
                  "create trigger t%1_log after insert on t%1 begin select 1; end;\n"_s.arg(i, 2, 10, QChar(u'0'))
                      .arg(std::max(i - 1, 0), 2, 10, QChar(u'0'));
    TDLSQLiteMetadata* other = Open(others, u"other"_s);
    ASSERT_NE(other, nullptr);
    const QString file = MakeFile(u"big.db"_s, tables + u"create view v as select id from t00;"_s);
    FAdapter.SetShowObjectDetails(true);
    FTree.show();
    Settle();

    const auto open = [&](bool listing) {
        if (!listing)
            ActionBinding().Remove(&FList, u"OnObjectsListed"_s, &FAdapter, u"MetadataObjectsListed"_s);
        // Where the user is before the open: a table focused, another one selected, scrolled half way.
        FTree.SetCurrentItem(TKorvaneSchemaTree::NodeData(Node({u"other"_s, u"o30"_s})));
        Node({u"other"_s, u"o05"_s})->setSelected(true);
        FTree.verticalScrollBar()->setValue(FTree.verticalScrollBar()->maximum() / 2);
        const TState before = State(false);
        FNotices.clear();
        FProgress->Messages.clear();
        std::optional<TState> halfway;
        QStringList listed;
        int unread = 0;
        FProgress->OnMessage = [&](const QString& message) {
            if (halfway || message != u"Adding new tables"_s)
                return;
            // The first table is about to be read: the tree shows what the rows named.
            halfway = State(false);
            QTreeWidgetItem* big = FTree.topLevelItem(1);
            for (int i = 0; big && i < big->childCount(); ++i) {
                listed << big->child(i)->text(0);
                const auto* table = qobject_cast<TBaseTableInfo*>(TKorvaneSchemaTree::NodeData(big->child(i)));
                unread += table && table->Fields()->IsEmpty() && table->Indexes()->IsEmpty() ? 1 : 0;
            }
            if (listing) {
                // The picture shows the listed tables; the user's place is put back at once.
                QScrollBar* bar = FTree.verticalScrollBar();
                const int scrolled = bar->value();
                FTree.scrollToItem(big, QAbstractItemView::PositionAtTop);
                FTree.grab().save(ScreenshotPath(u"SchemaTreeTablesListed"_s));
                bar->setValue(scrolled);
            }
        };
        FList.OpenDatabase(file, u"big"_s, false, {}, nullptr);
        FProgress->OnMessage = nullptr;
        const QStringList messages = FProgress->Messages;
        const TState after = State();
        if (listing) {
            EXPECT_EQ(listed.size(), 60);
            EXPECT_EQ(listed.value(0), u"t00"_s);
            EXPECT_EQ(listed.value(59), u"t59"_s);
            EXPECT_EQ(unread, 60) << "listed before any detail was read";
            EXPECT_FALSE(listed.contains(u"v"_s)) << "the views come when they are read";
            EXPECT_TRUE(halfway.has_value());
            const TState seen = halfway.value_or(TState());
            // (The database's node, added before, narrowed the selection to the focus, as it always has.)
            EXPECT_EQ(seen.Focused, before.Focused) << "the user's place in the tree is kept";
            EXPECT_EQ(seen.Current, before.Current);
            EXPECT_EQ(seen.Scroll, before.Scroll);
        } else {
            EXPECT_TRUE(listed.isEmpty()) << listed.join(u","_s).toStdString();
            ActionBinding().Add(&FList, u"OnObjectsListed"_s, &FAdapter, u"MetadataObjectsListed"_s);
        }
        FList.CloseCurrentDatabase();
        Settle();
        return std::make_tuple(after, messages, halfway.value_or(TState()));
    };
    const auto withListing = open(true);
    const auto without = open(false);
    EXPECT_EQ(std::get<1>(withListing), std::get<1>(without));
    ExpectSameState(std::get<0>(withListing), std::get<0>(without));
    // Half way through the read as well, but for what the listing shows.
    ExpectSameState(std::get<2>(withListing), std::get<2>(without));
    EXPECT_TRUE(std::get<0>(withListing).Outline.contains(u"  v"_s)) << "the whole read is shown";
}
