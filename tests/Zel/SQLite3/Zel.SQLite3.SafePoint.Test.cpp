// Safe points and served waits: only a connection with a scope is served,
// the served work runs on a thread of its own while this thread waits in
// steps, and a connect whose schema the engine reads that way ends exactly
// as a plain connect does, failures included.
#include "Zel.SQLite3.SafePoint.h"

#include "Zel.SQLite3.Database.h"
#include "Zel.Test.BadFiles.h"
#include "Zel.Test.SQLite.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFile>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString kOpened = u"(nothing raised)"_s;

class SafePointTest : public ZelTest::TSQLiteFileTest
{
protected:
    // Opens File on a connection, served when Served; answers the error
    // text ("(nothing raised)" on success) and the schema version and table
    // count seen.
    QString Connect(const QString& File, bool Served, int* Waits = nullptr, QString* Seen = nullptr)
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(File);
        int waits = 0;
        std::unique_ptr<TSafePointScope> scope;
        if (Served)
            scope = std::make_unique<TSafePointScope>(&db, [] {}, [&] { ++waits; });
        const QString error = ZelTest::ErrorText([&] { db.SetConnected(true); });
        if (Waits)
            *Waits = waits;
        if (Seen && error == kOpened)
            *Seen = db.SchemaVersion() + u'/' + db.QueryFirstValue(u"select count(*) from sqlite_master"_s);
        return error;
    }
};

TEST_F(SafePointTest, OnlyAScopedConnectionIsServedAndTheWorkRunsBesideTheWaits)
{
    TDLSQLiteDatabase a, b;
    int served = 0;
    bool ran = false;
    EXPECT_FALSE(RunServed(&a, [&] { ran = true; }));
    EXPECT_FALSE(ran) << "nothing runs without a scope";
    SafePoint(&a);   // nothing to call

    const TSafePointScope scope(&a, [&] { ++served; }, [] { throw std::runtime_error("a failing wait"); });
    SafePoint(&b);
    EXPECT_EQ(served, 0) << "another connection's point serves nothing";
    SafePoint(&a);
    EXPECT_EQ(served, 1);
    {
        int inner = 0;
        std::atomic<int> waitsWhileWorking {0};
        std::atomic<bool> working {false};
        const TSafePointScope nested(&a, [&] { ++inner; }, [&] {
            if (working.load())
                ++waitsWhileWorking;
        });
        SafePoint(&a);
        EXPECT_EQ(inner, 1) << "the innermost scope serves";
        std::thread::id workedOn;
        EXPECT_TRUE(RunServed(&a, [&] {
            working = true;
            workedOn = std::this_thread::get_id();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            working = false;
        }));
        EXPECT_NE(workedOn, std::this_thread::get_id());
        EXPECT_GT(waitsWhileWorking.load(), 1) << "this thread waited in steps while the work ran";
    }
    // The outer scope's failing wait is swallowed; the work still ends.
    EXPECT_TRUE(RunServed(&a, [&] { ran = true; }));
    EXPECT_TRUE(ran);
    SafePoint(&a);
    EXPECT_EQ(served, 2) << "the outer scope serves again once the inner one is gone";
}

TEST_F(SafePointTest, AServedConnectEndsAsAPlainOneAlsoWhenItFails)
{
    // The files are made through the process's driver.
    ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    QString script = u"begin;"_s;
    for (int i = 0; i < 2000; ++i)
        script += u"create table t%1 (a, b); create index t%1_a on t%1(a);"_s.arg(i);
    const QString large = ZelTest::CreateTestDatabaseFile(Path(u"large.db"_s), script + u"commit;"_s);
    std::vector<QString> files {large};
    for (const ZelTest::TBadFile& bad : ZelTest::MakeBadDatabaseFiles(FDir.path()))
        files.push_back(bad.Path);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        QString plainSeen, servedSeen;
        int waits = 0;
        const QString plain = Connect(file, false, nullptr, &plainSeen);
        const QString served = Connect(file, true, &waits, &servedSeen);
        EXPECT_EQ(served, plain);
        EXPECT_EQ(servedSeen, plainSeen);
        if (file == large)
            EXPECT_GE(waits, 1) << "the engine's read was waited for in steps";
    }
    EXPECT_EQ(Connect(large, true), kOpened);
    EXPECT_NE(Connect(files.back(), true), kOpened);
}

} // namespace
