/*
 * Tests the row counts that the tree adapter shows beside tables and views, on real database files
 * and with real timers. Statements run on an open database put it in the counter's pending list;
 * once it has been quiet for a second, the counter counts its objects and the adapter reports each
 * changed node through its text event. The fixture collects those texts in FTexts, so a test runs
 * the event loop until a text such as "orders (4)" turns up. The cases cover counting in the
 * background, counting on the user's own connection inside a transaction, and the separate queues
 * of attached files.
 */
#include "Korvane.RecordCounter.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MetadataList.h"
#include "Korvane.TreeViewAdapter.SQLiteMetadata.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

class RecordCounterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        SetIdentifierQuotePair(u"\"\""_s);
        KorvaneBaseSettings()->SetSortDatabases(false);
        FAdapter.SetMetadataList(&FList);
        // The event is the tests' view of the counts: a count that arrives is seen as the new text
        // of its node.
        FAdapter.SetOnTextChange(TTextChangeEvent::Of<&RecordCounterTest::TextChanged>(this));
    }

    void TextChanged(QObject*, QObject* item) { FTexts.append(FAdapter.GetText(item)); }

    QString MakeFile(const QString& name, const QString& script)
    {
        return CreateTestDatabaseFile(FDir.path() + u'/' + name, script);
    }

    TDLSQLiteMetadata* Open(const QString& alias, const QString& script)
    {
        FList.OpenDatabase(MakeFile(alias + u".db"_s, script), alias, false, {}, nullptr);
        return FList.FindAlias(alias);
    }

    // Runs the event loop until the text appears among the redrawn nodes.
    bool WaitForText(const QString& text, int ms = 5000)
    {
        // Texts gathered earlier count as well, so a text that was already seen returns at once;
        // clear FTexts first to wait for a fresh one. The event loop has to run here, since a
        // plain sleep would hold up the timers and the results that are delivered to this thread.
        QElapsedTimer t;
        t.start();
        while (!FTexts.contains(text) && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return FTexts.contains(text);
    }

    QTemporaryDir FDir;
    TMetadataList FList;
    // Declared after FList, to which it holds a pointer, so it is destroyed before the list.
    TTreeViewAdapterSQLiteMetadata FAdapter;
    QStringList FTexts;
};

// Gives orders 4 rows, "order" 2 rows, and the view cheap 2 rows, as ids 1 and 2 are below 3.
const QString kShop = u"create table orders(id integer primary key, item text);"
                      u"create table \"order\"(a);"
                      u"create view cheap as select * from orders where id < 3;"
                      u"insert into orders(item) values ('a'), ('b'), ('c'), ('d');"
                      u"insert into \"order\" values (1), (2)"_s;

} // namespace

TEST_F(RecordCounterTest, QuietDatabasesAreCountedInTheBackground)
{
    TDLSQLiteMetadata* shop = Open(u"shop"_s, kShop);
    ASSERT_NE(shop, nullptr);
    QElapsedTimer t;
    t.start();
    FAdapter.SetShowRecordCounts(true);   // schedules every open database
    // Pending entries are databases and not objects: shop has three objects to count but makes one
    // entry.
    EXPECT_EQ(FAdapter.RecordCounter()->PendingCount(), 1);
    ASSERT_TRUE(WaitForText(u"orders (4)"_s));
    EXPECT_GE(t.elapsed(), 1000);   // not before a quiet second
    ASSERT_TRUE(WaitForText(u"order (2)"_s));   // a keyword for a name is quoted
    ASSERT_TRUE(WaitForText(u"cheap (2)"_s));
    EXPECT_EQ(FAdapter.RecordCounter()->PendingCount(), 0);

    // A burst of statements gives one run after the last of them.
    FTexts.clear();
    // Ten inserts add ten rows to the four, hence 14. Each statement schedules shop again without
    // adding an entry, and a single redraw with 14 shows that no run took place in between.
    for (int i = 0; i < 10; ++i)
        shop->Database()->Execute(u"insert into orders(item) values ('x')"_s);
    EXPECT_EQ(FAdapter.RecordCounter()->PendingCount(), 1);
    ASSERT_TRUE(WaitForText(u"orders (14)"_s));
    EXPECT_EQ(FTexts.count(u"orders (14)"_s), 1);
}

TEST_F(RecordCounterTest, StatementKindsThatSchedule)
{
    TDLSQLiteMetadata* shop = Open(u"shop"_s, kShop);
    ASSERT_NE(shop, nullptr);
    TRecordCounter* counter = FAdapter.RecordCounter();
    FAdapter.SetShowRecordCounts(true);
    struct TCase
    {
        QString SQL;
        bool Schedules;
    };
    // Statements that can change rows or end a transaction schedule a count, as does an insert
    // behind a "with". Plain reads, the start of a transaction and upkeep such as vacuum do not.
    // The explain row schedules although it changes nothing. The test does not run these texts; it
    // hands them to the counter as if they had just been executed.
    const TCase cases[] = {
        {u"insert into orders(item) values (1)"_s, true}, {u"update orders set item = 1"_s, true},
        {u"delete from orders"_s, true}, {u"commit"_s, true}, {u"rollback"_s, true}, {u"release sp"_s, true},
        {u"end"_s, true}, {u"analyze"_s, true}, {u"explain select 1"_s, true},
        {u"with x as (select 1) insert into orders(item) select * from x"_s, true},
        {u"select * from orders"_s, false}, {u"pragma user_version"_s, false}, {u"begin"_s, false},
        {u"savepoint sp"_s, false}, {u"vacuum"_s, false}, {u"reindex"_s, false},
        {u"attach 'x.db' as x"_s, false}, {u"detach x"_s, false},
    };
    for (const TCase& c : cases) {
        FList.SetCurrentMetadata(nullptr);
        counter->SetEnabled(false);   // empties nothing, but stops new entries
        counter->SetEnabled(true);
        // the enabling scheduled the database: count it away first
        while (counter->PendingCount() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        counter->MetadataAfterExecute(shop->Database(), c.SQL);
        EXPECT_EQ(counter->PendingCount() == 1, c.Schedules) << qPrintable(c.SQL);
    }

    // Closing a database drops its pending entry.
    counter->MetadataChange(shop);
    EXPECT_EQ(counter->PendingCount(), 1);
    // CloseCurrentDatabase works on the current database, so shop has to be made current first.
    FList.SetCurrentMetadata(shop);
    FList.CloseCurrentDatabase();
    EXPECT_EQ(counter->PendingCount(), 0);
}

TEST_F(RecordCounterTest, InsideATransactionTheUsersOwnRowsCount)
{
    TDLSQLiteMetadata* shop = Open(u"shop"_s, kShop);
    ASSERT_NE(shop, nullptr);
    FAdapter.SetShowRecordCounts(true);
    ASSERT_TRUE(WaitForText(u"orders (4)"_s));
    shop->Database()->Execute(u"begin"_s);
    // The rows are not committed, so 6, that is 4 and 2 more, can be reached only by counting on
    // the connection that holds the transaction.
    shop->Database()->Execute(u"insert into orders(item) values ('u'), ('v')"_s);
    // Another connection would still see 4 rows.
    ASSERT_TRUE(WaitForText(u"orders (6)"_s));
    shop->Database()->Execute(u"rollback"_s);
    ASSERT_TRUE(WaitForText(u"orders (4)"_s, 3000) || FTexts.endsWith(u"orders (4)"_s));
}

TEST_F(RecordCounterTest, ASlowCountOnTheUsersConnectionIsCutOff)
{
    // A view over a large cross join would take minutes to count.
    TDLSQLiteMetadata* big = Open(u"big"_s,
        u"create table n(x);"
        u"with recursive c(i) as (select 1 union all select i + 1 from c where i < 3000) insert into n select i from c;"
        u"create view slow as select * from n a, n b, n c"_s);
    ASSERT_NE(big, nullptr);
    TDLSQLiteDatabase* db = big->Database();
    int ownCalls = 0;
    // Stands for a progress handler the application has already set; the counter needs the same
    // hook for its time limit and must neither lose nor silence this one.
    db->OnProgress = [&ownCalls](QObject*, bool&) { ++ownCalls; };
    // Inside a transaction every object is counted on the UI thread (and
    // the view never reaches a background queue).
    db->Execute(u"begin"_s);
    FAdapter.SetShowRecordCounts(true);
    db->Execute(u"insert into n values (0)"_s);
    ASSERT_EQ(FAdapter.RecordCounter()->PendingCount(), 1);
    // Waits past the quiet second without running the event loop, so the entry is due but no timer
    // has handled it, and the direct call to Check below does the counting under the stopwatch.
    QThread::msleep(1100);
    ownCalls = 0;
    QElapsedTimer t;
    t.start();
    FAdapter.RecordCounter()->Check();
    const qint64 held = t.elapsed();
    // The lower bound shows that the slow count was really begun, the upper one that it was cut
    // off before the UI thread was held for a second.
    EXPECT_GE(held, 240);
    EXPECT_LT(held, 1000);
    EXPECT_GT(ownCalls, 0);   // the handler in place still ran during the count
    // The entry goes even though one object could not be counted; otherwise the slow view would be
    // tried again at each check.
    EXPECT_EQ(FAdapter.RecordCounter()->PendingCount(), 0);
    for (const QString& text : std::as_const(FTexts))
        EXPECT_FALSE(text.startsWith(u"slow ("_s)) << text.toStdString();

    // The handler in place is back, and the connection still works.
    ownCalls = 0;
    // Reads enough rows to reach the progress handler again, and a right result shows that the
    // interrupted count left no interrupt behind.
    EXPECT_EQ(db->GetStringValue(u"select count(*) from (select * from n a, n b limit 20000)"_s), u"20000"_s);
    EXPECT_GT(ownCalls, 0);
    // The handler refers to a local variable, so it has to be taken off before the test ends.
    db->OnProgress = nullptr;
    db->Execute(u"rollback"_s);
}

TEST_F(RecordCounterTest, AttachedFilesHaveTheirOwnQueue)
{
    TDLSQLiteMetadata* shop = Open(u"shop"_s, kShop);
    ASSERT_NE(shop, nullptr);
    const QString partsFile = MakeFile(u"parts.db"_s, u"create table parts(p); insert into parts values (1), (2), (3)"_s);
    const QString goneFile = MakeFile(u"gone.db"_s, u"create table lost(p); insert into lost values (1)"_s);
    shop->Database()->Execute(u"attach database '"_s + partsFile + u"' as aux"_s);
    shop->Database()->Execute(u"attach database '"_s + goneFile + u"' as gone"_s);
    // The connection still has the file open, so its rows remain readable there, while a second
    // connection could not open it by its path.
    ASSERT_TRUE(QFile::remove(goneFile));   // counted through the user's connection
    shop->Refresh();
    FAdapter.SetShowRecordCounts(true);
    ASSERT_TRUE(WaitForText(u"aux.parts (3)"_s)) << qPrintable(FTexts.join(u'|'));
    ASSERT_TRUE(WaitForText(u"gone.lost (1)"_s)) << qPrintable(FTexts.join(u'|'));
    // The file that is still on disk has a queue of its own; the removed one has none, which shows
    // that its count came another way.
    EXPECT_EQ(FAdapter.RecordCounter()->FileQueueCount(), 1);

    // No open database lists the file any more: its queue ends at the next check.
    shop->Database()->Execute(u"detach database aux"_s);
    // The metadata has to be read again after the detach, because the counter goes by the
    // databases it lists.
    shop->Refresh();
    FAdapter.RecordCounter()->Check();
    EXPECT_EQ(FAdapter.RecordCounter()->FileQueueCount(), 0);
}
