#include "Zel.SQLite3.StatementCache.h"

#include "Zel.SQLite3.CursorPager.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.SQLDataSet.Fixture.h"
#include "Zel.SQLite3.Table.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

class StatementCacheTest : public SQLDataSetFixture
{
protected:
    void SetUp() override
    {
        SQLDataSetFixture::SetUp();
        // more rows than the pager walks forward: a far move runs the keyed window query
        FDb.Execute(u"create table t(id integer primary key, x text);"
                    "with recursive n(i) as (select 1 union all select i + 1 from n where i < 6000) "
                    "insert into t select i, 'v' from n"_s);
        FDb.BeforePrepare = [this](QObject*, const QString& sql) { FPrepared << sql; };
    }

    int PreparedCount(const QString& sql) const { return int(FPrepared.count(sql)); }

    // The first column of every row the statement gives from where it stands.
    QStringList Rows(sqlite3_stmt* stmt)
    {
        QStringList rows;
        while (FDriver.sqlite3_step(stmt) == SQLITE_ROW)
            rows << SQLiteText16(FDriver.sqlite3_column_text16(stmt, 0));
        return rows;
    }

    // Descriptors of this process that are open on the file: a connection
    // that closed with a statement left is kept open by the engine.
    int OpenDescriptorsOn(const QString& file) const
    {
        const QString target = QFileInfo(file).canonicalFilePath();
        int n = 0;
        for (const QFileInfo& fd : QDir(u"/proc/self/fd"_s).entryInfoList(QDir::Files | QDir::System))
            if (fd.symLinkTarget() == target)
                ++n;
        return n;
    }

    QStringList FPrepared;
};

TEST_F(StatementCacheTest, ACachedStatementComesBackResetAndWithoutItsBindings)
{
    const QString sql = u"select id from t where id > ?1 order by id"_s;
    {
        TCachedStatement stmt(FDb.StatementCache(), sql);
        EXPECT_FALSE(stmt);
        FDb.PrepareCached(stmt, sql);
        ASSERT_TRUE(stmt);
        EXPECT_FALSE(stmt.Reused());
        FDriver.sqlite3_bind_int64(stmt.get(), 1, 0);
        ASSERT_EQ(FDriver.sqlite3_step(stmt.get()), SQLITE_ROW);   // left standing on the first row
    }
    EXPECT_TRUE(FDb.StatementCache().Contains(sql));
    {
        TCachedStatement stmt(FDb.StatementCache(), sql);
        FDb.PrepareCached(stmt, sql);
        EXPECT_TRUE(stmt.Reused());
        // nothing bound: "id > NULL" holds for no row, as in a new statement
        EXPECT_EQ(Rows(stmt.get()), QStringList());
    }
    {
        TCachedStatement stmt(FDb.StatementCache(), sql);
        FDb.PrepareCached(stmt, sql);
        FDriver.sqlite3_bind_int64(stmt.get(), 1, 0);
        // reset: from the first row again
        EXPECT_EQ(Rows(stmt.get()).mid(0, 3), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    }
    EXPECT_EQ(PreparedCount(sql), 1);
    EXPECT_EQ(FDb.OpenStatementCount(), FDb.StatementCache().Count());
}

TEST_F(StatementCacheTest, TheBoundFinalisesTheOldestAndATextIsKeptOnce)
{
    TSQLiteStatementCache& cache = FDb.StatementCache();
    cache.Clear();
    cache.SetCapacity(3);
    const auto use = [&](const QString& sql) {
        TCachedStatement stmt(cache, sql);
        FDb.PrepareCached(stmt, sql);
    };
    for (int i = 1; i <= 5; ++i)
        use(u"select %1"_s.arg(i));
    EXPECT_EQ(cache.Count(), 3);
    EXPECT_FALSE(cache.Contains(u"select 1"_s));
    EXPECT_FALSE(cache.Contains(u"select 2"_s));
    EXPECT_TRUE(cache.Contains(u"select 5"_s));
    // reuse makes an entry the newest: the next addition drops "select 4"
    use(u"select 3"_s);
    use(u"select 6"_s);
    EXPECT_TRUE(cache.Contains(u"select 3"_s));
    EXPECT_FALSE(cache.Contains(u"select 4"_s));
    // the same text in use twice at once: the second is prepared for itself,
    // and only one of them is kept
    {
        TCachedStatement outer(cache, u"select 7"_s);
        FDb.PrepareCached(outer, u"select 7"_s);
        TCachedStatement inner(cache, u"select 7"_s);
        EXPECT_FALSE(inner);
        FDb.PrepareCached(inner, u"select 7"_s);
    }
    EXPECT_EQ(PreparedCount(u"select 7"_s), 2);
    EXPECT_EQ(cache.Count(), 3);
    // the engine itself holds only what the cache keeps
    EXPECT_EQ(FDb.OpenStatementCount(), cache.Count());
    cache.SetCapacity(1);
    EXPECT_EQ(FDb.OpenStatementCount(), 1);
}

TEST_F(StatementCacheTest, AStatementOfAnOldSchemaOrAFailedStepIsNotRunAgain)
{
    const QString sql = u"select * from t"_s;
    const auto use = [&] {
        TCachedStatement stmt(FDb.StatementCache(), sql);
        FDb.PrepareCached(stmt, sql);
        const int rc = FDriver.sqlite3_step(stmt.get());
        return rc == SQLITE_ROW ? FDriver.sqlite3_column_count(stmt.get()) : -rc;
    };
    // The schema changed on this connection: the change check empties the cache.
    EXPECT_EQ(use(), 2);
    ASSERT_TRUE(FDb.StatementCache().Contains(sql));
    FDb.Execute(u"alter table t add column y"_s);
    EXPECT_EQ(FDb.StatementCache().Count(), 0);
    EXPECT_EQ(FDb.OpenStatementCount(), 0);

    // Changed by another connection: the engine prepares the statement again
    // when it runs, and such a statement is not kept.
    EXPECT_EQ(use(), 3);
    ASSERT_TRUE(FDb.StatementCache().Contains(sql));
    TDLSQLiteDatabase other;
    other.SetSQLite3Driver(&FDriver);
    other.SetFileName(FDb.FileName());
    other.SetConnected(true);
    other.Execute(u"alter table t add column z"_s);
    EXPECT_EQ(use(), 4);
    EXPECT_FALSE(FDb.StatementCache().Contains(sql));
    EXPECT_EQ(PreparedCount(sql), 2);

    // A step that fails (the table is gone) leaves nothing behind either.
    EXPECT_EQ(use(), 4);
    ASSERT_TRUE(FDb.StatementCache().Contains(sql));
    other.Execute(u"drop table t"_s);
    EXPECT_EQ(use(), -SQLITE_ERROR);
    EXPECT_FALSE(FDb.StatementCache().Contains(sql));
}

TEST_F(StatementCacheTest, ClosingTheConnectionFinalisesEveryCachedStatement)
{
    const QString file = FDb.FileName();
    for (const QString& sql : {u"select 1"_s, u"select x from t"_s}) {
        TCachedStatement stmt(FDb.StatementCache(), sql);
        FDb.PrepareCached(stmt, sql);
    }
    EXPECT_GE(FDb.OpenStatementCount(), 2);
    EXPECT_GE(OpenDescriptorsOn(file), 1);
    FDb.SetConnected(false);
    EXPECT_EQ(FDb.StatementCache().Count(), 0);
    // a statement left unfinalised would keep the engine's file open
    EXPECT_EQ(OpenDescriptorsOn(file), 0);

    // A statement in use while the connection closes is finalised when it
    // comes back, not kept for a handle that is gone.
    FDb.SetConnected(true);
    {
        TCachedStatement stmt(FDb.StatementCache(), u"select 1"_s);
        FDb.PrepareCached(stmt, u"select 1"_s);
        FDb.SetConnected(false);
        EXPECT_EQ(OpenDescriptorsOn(file), 1);
    }
    EXPECT_EQ(FDb.StatementCache().Count(), 0);
    EXPECT_EQ(OpenDescriptorsOn(file), 0);
}

TEST_F(StatementCacheTest, AUsersSQLIsNeverServedFromTheCache)
{
    // A statement run through Execute is prepared on every run and never kept.
    const QString insert = u"insert into t(x) values('w')"_s;
    FDb.Execute(insert);
    FDb.Execute(insert);
    EXPECT_EQ(PreparedCount(insert), 2);
    EXPECT_FALSE(FDb.StatementCache().Contains(insert));

    // A query's pager reuses its keyed queries within one open; once it
    // closes, nothing made from the user's text stays prepared.
    TDLQuery query;
    query.SetDatabase(&FDb);
    query.SetKeysetPaging(true);
    query.SetSQLText(u"select * from t"_s);
    query.Open();
    query.Last();
    query.First();
    const auto* pager = dynamic_cast<const TKeysetCursorPager*>(query.Pager());
    ASSERT_NE(pager, nullptr);
    ASSERT_TRUE(pager->KeysetAvailable());
    const QString seek = pager->WindowSeekSQL();
    EXPECT_TRUE(FDb.StatementCache().Contains(seek));
    query.Close();
    for (const QString& sql : {seek, u"select * from t"_s})
        EXPECT_FALSE(FDb.StatementCache().Contains(sql)) << sql.toStdString();
    EXPECT_EQ(FDb.OpenStatementCount(), FDb.StatementCache().Count());
}

TEST_F(StatementCacheTest, ATablesQueriesAndARecordsRefreshAreReusedAcrossOpens)
{
    TDLTable table;
    table.SetDatabase(&FDb);
    table.SetKeysetPaging(true);
    table.SetTableName(u"t"_s);
    table.Open();
    table.Last();
    const int firstOpen = table.Pager()->Stats().StatementsPrepared;
    const auto* pager = dynamic_cast<const TKeysetCursorPager*>(table.Pager());
    ASSERT_NE(pager, nullptr);
    const QString seek = pager->WindowSeekSQL();
    table.Close();
    EXPECT_TRUE(FDb.StatementCache().Contains(seek));
    table.Open();
    table.Last();
    // the same rows by the statements kept from the first open
    EXPECT_LT(table.Pager()->Stats().StatementsPrepared, firstOpen);
    EXPECT_EQ(table.FieldByName(u"id"_s)->AsInteger(), 6000);

    FPrepared.clear();
    ASSERT_TRUE(FDb.RefreshCurrentRecord(&table, u"t"_s));
    FDb.Execute(u"update t set x = 'changed' where id = 6000"_s);
    ASSERT_TRUE(FDb.RefreshCurrentRecord(&table, u"t"_s));
    EXPECT_EQ(table.FieldByName(u"x"_s)->AsString(), u"changed"_s);
    // two refreshes: the row's query was prepared once
    const QStringList refreshes = FPrepared.filter(u"where [rowid] = ?"_s);
    EXPECT_EQ(refreshes.size(), 1) << FPrepared.join(u"\n"_s).toStdString();
}

} // namespace
