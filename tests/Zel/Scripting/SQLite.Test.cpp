// The script-side database classes on real files: the connection's create
// and execute, the query's members, and the one driver object with its
// guard against swapping the library under open connections.
#include "SQLite.h"

#include "Zel.Data.DB.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Gives each test its own temporary folder and makes sure the process-wide driver has the system's
// SQLite library loaded.
class ScriptSideClasses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // A failed assertion in SetUp keeps the test body from running, so no test starts without
        // the library. The driver is shared by the whole process, so what one test loads is still
        // there for the next.
        ASSERT_TRUE(Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    }
    static TSQLite3Driver* Driver() { return SQLite3Drivers().SQLite3Driver(); }
    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }

    QTemporaryDir FDir;
};

} // namespace

TEST_F(ScriptSideClasses, CreateDatabaseMakesASmallPagedUtf8File)
{
    TSQLiteDatabase db;
    EXPECT_EQ(db.SQLite3Driver(), Driver()) << "the process driver";
    db.SetFileName(Path(u"new.db"_s));
    // Creating the file also opens the connection; no SetConnected call is needed before the first
    // statement.
    db.CreateDatabase();
    ASSERT_TRUE(db.Connected());
    db.Execute(u"create table t(a); insert into t values(1); insert into t values(2);"_s);
    EXPECT_EQ(db.QueryFirstValue(u"select count(*) from t"_s), u"2"_s) << "every statement ran";
    EXPECT_EQ(db.QueryFirstValue(u"pragma page_size"_s), u"1024"_s);
    EXPECT_EQ(db.QueryFirstValue(u"pragma auto_vacuum"_s), u"0"_s);
    EXPECT_EQ(db.QueryFirstValue(u"pragma encoding"_s), u"UTF-8"_s);
    EXPECT_FALSE(db.InTransaction());
    db.BeginTransaction();
    EXPECT_TRUE(db.InTransaction());
    db.Rollback();
    // The file name is fixed while the connection is open, even though the transaction has ended.
    EXPECT_EQ(ZelTest::ErrorText([&] { db.SetFileName(Path(u"other.db"_s)); }), u"Cannot change FileName while connected"_s);
    db.SetConnected(false);
    EXPECT_FALSE(db.InTransaction());

    // A second object meets the file the first one left behind: creating refuses to overwrite it
    // and names the full path.
    TSQLiteDatabase again;
    again.SetFileName(Path(u"new.db"_s));
    EXPECT_EQ(ZelTest::ErrorText([&] { again.CreateDatabase(); }), u"File "_s + Path(u"new.db"_s) + u" already exists"_s);
}

TEST_F(ScriptSideClasses, TheQueryGivesItsFieldsTextAndConnection)
{
    TSQLiteDatabase db;
    db.SetFileName(Path(u"q.db"_s));
    db.CreateDatabase();
    db.Execute(u"create table t(id integer, name text); insert into t values(1, 'a'), (2, 'b'), (3, 'c');"_s);

    TSQLiteQuery query;
    EXPECT_EQ(query.Database(), nullptr);
    query.SetDatabase(&db);
    EXPECT_EQ(query.Database(), &db);
    // The statement is kept as lines: the lone LF comes back as CR LF, and the last line gains a
    // line end it did not have.
    query.SetSQL(u"select id, name\nfrom t\r\norder by id"_s);
    EXPECT_EQ(query.SQL(), u"select id, name\r\nfrom t\r\norder by id\r\n"_s);
    query.Open();
    EXPECT_EQ(query.RecordCount(), 3);
    // Records count from 1, so 2 is the row with 'b'. The fields then read from that row without
    // being fetched anew.
    query.SetRecNo(2);
    EXPECT_EQ(query.RecNo(), 2);
    EXPECT_EQ(query.FieldByName(u"name"_s)->AsString(), u"b"_s);
    EXPECT_EQ(query.Fields(0)->AsString(), u"2"_s);
    EXPECT_EQ(ZelTest::ErrorText([&] { query.FieldByName(u"nope"_s); }), u"Field 'nope' not found"_s);
    // Field indexes start at 0, which makes FieldCount() the first one out of range.
    EXPECT_THROW(query.Fields(query.FieldCount()), ERangeError);

    // The base class setter accepts a plain connection that is no TSQLiteDatabase. The script-side
    // getter promises that narrower type and raises instead of returning a wrong pointer.
    TDLSQLiteDatabase plain;
    plain.SetSQLite3Driver(Driver());
    query.TDLSQLDataSet::SetDatabase(&plain);
    EXPECT_EQ(ZelTest::ErrorText([&] { query.Database(); }), u"Invalid class typecast"_s);
}

TEST_F(ScriptSideClasses, TheDriverKeepsTheLibraryWhileConnectionsAreOpen)
{
    TSQLiteDriver* driver = SQLiteDriver();
    EXPECT_EQ(driver, SQLiteDriver());
    EXPECT_EQ(driver->FileName(), QString::fromLatin1(kSystemSQLiteLibrary));
    // The generation is noted so that a reload can be told from a request that was ignored.
    const quint32 generation = Driver()->LoadGeneration();

    TSQLiteDatabase db;
    db.SetFileName(Path(u"open.db"_s));
    db.CreateDatabase();
    ASSERT_GE(OpenConnectionCount(), 1);
    // the loaded library's name in other letters is the same library
    driver->SetFileName(u"LIBSQLITE3.so.0"_s);
    EXPECT_EQ(Driver()->LoadGeneration(), generation);
    // A different library is refused while a connection is open, since that connection still works
    // through the functions of the loaded one.
    EXPECT_EQ(ZelTest::ErrorText([&] { driver->SetFileName(u"libsqlcipher.so.0"_s); }),
              u"Cannot change the SQLite library while databases are open"_s);
    EXPECT_EQ(driver->FileName(), QString::fromLatin1(kSystemSQLiteLibrary));
    // The open connection must still be usable after the refusal.
    db.Execute(u"create table still(works)"_s);

    db.SetConnected(false);
    EXPECT_EQ(OpenConnectionCount(), 0);
    // with none open: a file that is no library leaves the one loaded before
    driver->SetFileName(Path(u"open.db"_s));
    // A database file cannot be loaded as a library; the driver keeps both the old library and its
    // name.
    EXPECT_TRUE(Driver()->DriverLoaded());
    EXPECT_EQ(driver->FileName(), QString::fromLatin1(kSystemSQLiteLibrary));
    // Reconnecting proves that the kept library works: the table made before the close is there
    // and empty.
    db.SetConnected(true);
    EXPECT_EQ(db.QueryFirstValue(u"select count(*) from still"_s), u"0"_s);
}
