/*
 * Exercises the tree adapter without a widget, by opening real SQLite files through a metadata
 * list and reading the adapter's nodes, texts and icon names back. Files made in a temporary
 * directory are opened under an alias in the list, which the adapter turns into nodes and change
 * events. The fixture's handlers record those events in lists, so a test clears a list first when
 * it wants only the effects of its next step. The tests then cover grouping, record counts, the
 * busy icon and the order in which a first read is relayed.
 */
#include "Korvane.TreeViewAdapter.SQLiteMetadata.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MetadataList.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Gives the tree at least one item of each kind it shows. The autoincrement key makes SQLite add
// sqlite_sequence, a system table, and the fts5 table brings shadow tables such as notes_data. The
// doubled quotes in "odd ""name""" stand for the name odd "name".
const QString kShopScript = uR"(
create table orders(id integer primary key autoincrement, item text, qty int);
create index orders_item on orders(item);
create trigger orders_log after insert on orders begin select 1; end;
create table "odd ""name"""(a);
create view big_orders as select id, qty from orders where qty > 10;
create virtual table notes using fts5(body);
insert into orders(item, qty) values ('pen', 3);
)"_s;

class TreeAdapterTest : public ::testing::Test
{
protected:
    // The driver library is loaded before any file is opened, and the handlers are connected
    // before the first Open, so the events of a first read are recorded too.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        SetIdentifierQuotePair(u"\"\""_s);
        KorvaneBaseSettings()->SetSortDatabases(false);
        FAdapter.SetMetadataList(&FList);
        FAdapter.SetOnTextChange(TTextChangeEvent::Of<&TreeAdapterTest::TextChanged>(this));
        FAdapter.SetOnPaintNow(TTextChangeEvent::Of<&TreeAdapterTest::PaintNow>(this));
        FAdapter.SetOnChildrenListed(TTextChangeEvent::Of<&TreeAdapterTest::ChildrenListed>(this));
        FAdapter.TTreeViewAdapter::AddObserver(TZelCollectionNotifyEvent::Of<&TreeAdapterTest::Relayed>(this));
    }

    // The text is read while the event runs, so the list holds what a redraw at that moment would
    // show, not the final text.
    void TextChanged(QObject*, QObject* item) { FTextChanges.append(FAdapter.GetText(item)); }
    // Records the icon at the moment of painting; a busy icon that is gone again by the end of the
    // test still leaves its trace here.
    void PaintNow(QObject*, QObject* item) { FPaints.append(FAdapter.GetIconName(item)); }
    // The children the view would list, and how many changes were relayed before.
    void ChildrenListed(QObject* sender, QObject* item)
    {
        EXPECT_EQ(sender, &FAdapter);
        // The number of relayed changes so far doubles as an index: FRelayed.at(FListedAfter - 1)
        // came just before the listing and FRelayed.at(FListedAfter) just after it.
        FListedAfter = FRelayed.size();
        FListed = Children(item);
    }
    void Relayed(QObject* sender, QObject* item, TZelCollectionNotification action)
    {
        EXPECT_EQ(sender, &FAdapter);
        FRelayed.append({item, action});
    }

    QString MakeFile(const QString& name, const QString& script)
    {
        return CreateTestDatabaseFile(FDir.path() + u'/' + name, script);
    }

    // Looks the item up by its alias after opening. Callers assert that the result is not null
    // before using it.
    TDLSQLiteMetadata* Open(const QString& file, const QString& alias)
    {
        FList.OpenDatabase(file, alias, false, {}, nullptr);
        return FList.FindAlias(alias);
    }

    // The whole tree as the view would walk it: "text [icon]", two spaces a level.
    QStringList Outline(QObject* node = nullptr, int depth = -1) const
    {
        QStringList lines;
        // A null node stands for the root, which gets no line of its own. The depth starts at -1
        // so that the root's children land on depth 0 and their children on 1, indented by two
        // spaces.
        if (!node)
            node = FAdapter.GetRoot();
        else
            lines.append(QString(depth * 2, u' ') + FAdapter.GetText(node) + u" ["_s + FAdapter.GetIconName(node) + u']');
        for (int i = 0; i < FAdapter.GetItemCount(node); ++i)
            lines += Outline(FAdapter.GetItem(node, i), depth + 1);
        return lines;
    }

    QStringList Children(QObject* node) const
    {
        QStringList texts;
        for (int i = 0; i < FAdapter.GetItemCount(node); ++i)
            texts.append(FAdapter.GetText(FAdapter.GetItem(node, i)));
        return texts;
    }

    // Searches direct children only, by displayed text rather than stored name, and returns the
    // first match or nullptr. A text with a record count appended would therefore not match the
    // bare name.
    QObject* Child(QObject* node, const QString& text) const
    {
        for (int i = 0; i < FAdapter.GetItemCount(node); ++i)
            if (FAdapter.GetText(FAdapter.GetItem(node, i)) == text)
                return FAdapter.GetItem(node, i);
        return nullptr;
    }

    // Members are destroyed in reverse order: the adapter goes before the list it points to, and
    // the directory is removed only after both.
    QTemporaryDir FDir;
    TMetadataList FList;
    TTreeViewAdapterSQLiteMetadata FAdapter;
    QStringList FTextChanges, FPaints;
    QList<QPair<QObject*, TZelCollectionNotification>> FRelayed;
    QStringList FListed;
    // Stays -1 until a listing event arrives, which tells "never listed" from "listed before any
    // change".
    qsizetype FListedAfter = -1;
};

} // namespace

// Compares the whole tree at once, so a missing, extra or misplaced node fails it. Empty Indexes
// and Triggers groups still appear under a table, while the view has no Indexes group and the
// virtual table has no children.
TEST_F(TreeAdapterTest, GroupedTreeWithDetails)
{
    TDLSQLiteMetadata* shop = Open(MakeFile(u"shop.db"_s, kShopScript), u"shop"_s);
    ASSERT_NE(shop, nullptr);
    FAdapter.SetGroupObjectsByType(true);
    FAdapter.SetShowObjectDetails(true);
    EXPECT_EQ(Outline(), (QStringList {
        u"shop [pngDatabaseConnected]"_s,
        u"  Tables [pngTables]"_s,
        u"    odd \"name\" [pngTable]"_s,
        u"      Columns [pngColumns]"_s,
        u"        \"a\":  [pngColumns]"_s,
        u"      Indexes [pngIndexes]"_s,
        u"      Triggers [pngTrigger]"_s,
        u"    orders [pngTable]"_s,
        u"      Columns [pngColumns]"_s,
        u"        \"id\": integer [pngColumns]"_s,   // the declared type as written
        u"        \"item\": text [pngColumns]"_s,
        u"        \"qty\": int [pngColumns]"_s,
        u"      Indexes [pngIndexes]"_s,
        u"        orders_item [pngIndexes]"_s,
        u"      Triggers [pngTrigger]"_s,
        u"        orders_log [pngTrigger]"_s,
        u"  Virtual Tables [pngVirtualTables]"_s,
        u"    notes [pngVirtualTable]"_s,
        u"  Views [pngViews]"_s,
        u"    big_orders [pngView]"_s,
        u"      Columns [pngColumns]"_s,
        u"        \"id\": INTEGER [pngColumns]"_s,
        u"        \"qty\": INT [pngColumns]"_s,
        u"      Triggers [pngTrigger]"_s,
    })) << qPrintable(Outline().join(u'\n'));

    // The stored name keeps its quotes; the text loses one level of them.
    QObject* odd = FAdapter.GetItem(FAdapter.GetItem(shop, 0), 0);
    EXPECT_EQ(FAdapter.GetName(odd), static_cast<TMetadataBaseItem*>(odd)->GetName());
    EXPECT_NE(FAdapter.GetName(odd), FAdapter.GetText(odd));

    // System and shadow tables: a fourth and fifth group, present even when empty.
    FAdapter.SetShowShadowTables(true);
    // With only the shadow flag on, Shadow Tables takes the fourth place. Turning system tables on
    // as well puts System Tables before it and moves it to the fifth.
    EXPECT_EQ(Children(shop), (QStringList {u"Tables"_s, u"Virtual Tables"_s, u"Views"_s, u"Shadow Tables"_s}));
    FAdapter.SetShowSystemTables(true);
    EXPECT_EQ(Children(shop),
              (QStringList {u"Tables"_s, u"Virtual Tables"_s, u"Views"_s, u"System Tables"_s, u"Shadow Tables"_s}));
    EXPECT_TRUE(Children(Child(shop, u"System Tables"_s)).contains(u"sqlite_sequence"_s));
    EXPECT_TRUE(Children(Child(shop, u"Shadow Tables"_s)).contains(u"notes_data"_s));
    // Five groups have the indexes 0 to 4, so 5 is the first one out of range and must give
    // nullptr.
    EXPECT_EQ(FAdapter.GetItem(shop, 5), nullptr);
}

TEST_F(TreeAdapterTest, FlatRunAndAttachedSchemas)
{
    TDLSQLiteMetadata* shop = Open(MakeFile(u"shop.db"_s, kShopScript), u"shop"_s);
    ASSERT_NE(shop, nullptr);
    // Without grouping: user tables, virtual tables, views, then system tables.
    FAdapter.SetShowSystemTables(true);
    QStringList flat = Children(shop);
    ASSERT_GE(flat.size(), 5);
    // The two user tables come in name order, not in the order of the script, where orders is
    // created first.
    EXPECT_EQ(flat.mid(0, 4), (QStringList {u"odd \"name\""_s, u"orders"_s, u"notes"_s, u"big_orders"_s}));
    EXPECT_TRUE(flat.mid(4).contains(u"sqlite_sequence"_s));
    // The flag for shadow tables is not set in this test, so showing system tables must not bring
    // them in.
    EXPECT_FALSE(flat.contains(u"notes_data"_s));
    // Without details, tables and views have no children.
    EXPECT_EQ(FAdapter.GetItemCount(Child(shop, u"orders"_s)), 0);
    EXPECT_EQ(FAdapter.GetItemCount(Child(shop, u"big_orders"_s)), 0);

    const QString other = MakeFile(u"other.db"_s, u"create table parts(p)"_s);
    // The attach runs on the item's own connection, since an attached schema belongs to one
    // connection only. The refresh then rereads the schemas before the tree is regrouped.
    shop->Database()->Execute(u"attach database '"_s + other + u"' as aux"_s);
    shop->Refresh();
    FAdapter.SetShowSystemTables(false);
    FAdapter.SetGroupObjectsByAttached(true);
    FAdapter.SetGroupObjectsByType(true);
    // With both groupings on, the schema is the outer level and the type the inner one.
    ASSERT_EQ(Children(shop), (QStringList {u"main"_s, u"aux"_s}));
    QObject* aux = FAdapter.GetItem(shop, 1);
    EXPECT_EQ(FAdapter.GetIconName(aux), u"pngFileAttach"_s);
    EXPECT_EQ(Children(aux), (QStringList {u"Tables"_s, u"Virtual Tables"_s, u"Views"_s}));
    // The text is the item's own name: an attached table's name is qualified.
    EXPECT_EQ(Children(FAdapter.GetItem(aux, 0)), QStringList {u"aux.parts"_s});
}

TEST_F(TreeAdapterTest, CountsAreShownPrunedAndSwitchedOff)
{
    TDLSQLiteMetadata* shop = Open(MakeFile(u"shop.db"_s, kShopScript), u"shop"_s);
    ASSERT_NE(shop, nullptr);
    QObject* orders = Child(shop, u"orders"_s);
    ASSERT_NE(orders, nullptr);

    // Off: a count that arrives is dropped.
    FAdapter.RecordCountReceived(nullptr, u"shop"_s, u"orders"_s, 1250);
    EXPECT_EQ(FAdapter.GetText(orders), u"orders"_s);

    FAdapter.SetShowRecordCounts(true);
    // Five billion does not fit into 32 bits, so a narrowing anywhere between the event and the
    // text would change the digits.
    const qint64 big = 5'000'000'000;   // above 2^31: shown as it is
    FAdapter.RecordCountReceived(nullptr, u"shop"_s, u"orders"_s, big);
    FAdapter.RecordCountReceived(nullptr, u"shop"_s, u"big_orders"_s, 7);
    EXPECT_EQ(FAdapter.GetText(orders), u"orders (5000000000)"_s);
    EXPECT_EQ(FAdapter.GetName(orders), u"orders"_s);
    // One text change per count, in order of arrival. The recorded texts already contain the
    // count, so it must be stored before the event is raised.
    EXPECT_EQ(FTextChanges, (QStringList {u"orders (5000000000)"_s, u"big_orders (7)"_s}));

    // A count for an alias that is not open is kept and redraws nothing;
    // the next change of the list prunes it.
    FTextChanges.clear();
    FAdapter.RecordCountReceived(nullptr, u"gone"_s, u"t"_s, 1);
    EXPECT_TRUE(FTextChanges.isEmpty());
    EXPECT_TRUE(FAdapter.HasRecordCount(u"gone"_s, u"t"_s));
    Open(MakeFile(u"b.db"_s, u"create table t(a)"_s), u"b"_s);
    // Closing acts on the current database, so b is made current first. Shop stays open, and its
    // counts must survive the pruning.
    FList.SetCurrentMetadata(FList.FindAlias(u"b"_s));
    FList.CloseCurrentDatabase();
    EXPECT_FALSE(FAdapter.HasRecordCount(u"gone"_s, u"t"_s));
    EXPECT_TRUE(FAdapter.HasRecordCount(u"shop"_s, u"orders"_s));

    // Off again: every count leaves the tree at once.
    FTextChanges.clear();
    FAdapter.SetShowRecordCounts(false);
    EXPECT_TRUE(FTextChanges.contains(u"orders"_s));
    EXPECT_TRUE(FTextChanges.contains(u"big_orders"_s));
    EXPECT_EQ(FAdapter.GetText(orders), u"orders"_s);
    EXPECT_FALSE(FAdapter.HasRecordCount(u"shop"_s, u"orders"_s));
}

TEST_F(TreeAdapterTest, DatabaseIconsFollowTheConnection)
{
    TDLSQLiteMetadata* shop = Open(MakeFile(u"shop.db"_s, kShopScript), u"shop"_s);
    ASSERT_NE(shop, nullptr);
    TDLSQLiteDatabase* db = shop->Database();
    EXPECT_EQ(FAdapter.GetIconName(shop), u"pngDatabaseConnected"_s);

    // The busy check redraws only a changed state (the open's statements
    // showed the busy icon already).
    FAdapter.CheckBusyStates();
    FAdapter.CheckBusyStates();
    FTextChanges.clear();
    FPaints.clear();
    db->BeginHold();
    db->EndHold();
    FPaints.clear();
    // The hold is already over, but the node was last drawn busy, so the check reports one change
    // back to idle. The next check finds nothing new and adds no entry.
    FAdapter.CheckBusyStates();
    EXPECT_EQ(FTextChanges, QStringList {u"shop"_s});
    FAdapter.CheckBusyStates();
    EXPECT_EQ(FTextChanges, QStringList {u"shop"_s});

    // The hold begins: the busy icon is painted at once, once.
    db->BeginHold();
    db->BeginHold();
    EXPECT_EQ(FPaints, QStringList {u"pngDatabaseBusy"_s});
    db->EndHold();
    db->EndHold();
    // The icon name is right as soon as the last hold ends; the redraw waits for the next busy
    // check.
    EXPECT_EQ(FAdapter.GetIconName(shop), u"pngDatabaseConnected"_s);
    FTextChanges.clear();
    FAdapter.CheckBusyStates();
    EXPECT_EQ(FTextChanges, QStringList {u"shop"_s});

    db->SetConnected(false);
    EXPECT_EQ(FAdapter.GetIconName(shop), u"pngDatabaseAccessError"_s);
}

TEST_F(TreeAdapterTest, ListChangesAreRelayedInOrder)
{
    // A first read's tables are listed while the database is still being
    // read: after its node was added, before its change is relayed, and
    // before its views and virtual tables are there.
    const QStringList& listed = FListed;
    TDLSQLiteMetadata* shop = Open(MakeFile(u"shop.db"_s, kShopScript), u"shop"_s);
    ASSERT_NE(shop, nullptr);
    bool added = false;
    for (const auto& [item, action] : FRelayed)
        added = added || (item == shop && action == vnAdded);
    EXPECT_TRUE(added);
    EXPECT_EQ(listed, (QStringList {u"odd \"name\""_s, u"orders"_s}));
    // Also guards the index arithmetic: with -1 or 0 the next line would read before the start of
    // the list.
    ASSERT_GT(FListedAfter, 0);
    EXPECT_EQ(FRelayed.at(FListedAfter - 1), qMakePair(static_cast<QObject*>(shop), vnAdded));
    ASSERT_LT(FListedAfter, FRelayed.size());
    EXPECT_EQ(FRelayed.at(FListedAfter), qMakePair(static_cast<QObject*>(shop), vnModified));
    EXPECT_EQ(Children(shop), (QStringList {u"odd \"name\""_s, u"orders"_s, u"notes"_s, u"big_orders"_s}));
    FListed.clear();
    shop->Database()->Execute(u"create table later (x)"_s);
    EXPECT_TRUE(listed.isEmpty()) << "a later read lists nothing ahead";
    FRelayed.clear();
    FList.CloseCurrentDatabase();
    bool removed = false;
    // The item has left the list by now, so its pointer is only compared and not followed. Either
    // way of leaving counts as removal.
    for (const auto& [item, action] : FRelayed)
        removed = removed || (item == shop && (action == vnRemoved || action == vnExtracted));
    EXPECT_TRUE(removed);
    EXPECT_EQ(FAdapter.GetItemCount(&FList), 0);

    // Once detached, the adapter must relay nothing from the list, even though the list itself
    // goes on opening databases.
    FAdapter.SetMetadataList(nullptr);
    FRelayed.clear();
    Open(MakeFile(u"b.db"_s, u"create table t(a)"_s), u"b"_s);
    EXPECT_TRUE(FRelayed.isEmpty());
    EXPECT_TRUE(listed.isEmpty());
    EXPECT_EQ(FAdapter.GetRoot(), nullptr);
}
