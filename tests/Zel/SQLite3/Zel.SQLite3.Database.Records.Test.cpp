// The connection's reading of rows into records and its writing of records
// through generated SQL, on real files through Debian's library.
#include "Zel.SQLite3.Database.h"

#include "Zel.Data.BufferedData.h"
#include "Zel.Data.DateTime.h"
#include "Zel.DataSet.ListStore.h"
#include "Zel.SQLite3.DataSetData.h"
#include "Zel.SQLite3.DataTypes.Storage.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.SQLDataSet.Fixture.h"

using namespace Qt::StringLiterals;

namespace {

using RecordsTest = SQLDataSetFixture;

// An SQL dataset opened with no window of its own, so LoadRecords alone fills it.
class TBareQuery : public TDLQuery
{
public:
    using TDLQuery::TDLQuery;
    void ReadRows(TSQLiteSQLHandle& handle, int offset, int limit)
    {
        Database()->LoadRecords(this, handle, offset, limit);
    }
};

} // namespace

TEST_F(RecordsTest, LoadRecordsStepsOverRowsBeforeTheWindowAndKeepsCountingOnTheHandle)
{
    Fill(u"create table t(id integer primary key, v integer)"_s, u"insert into t(v) values(?1)"_s, 300);
    TBareQuery q;
    q.SetDatabase(&FDb);
    q.SetBackgroundRecordCounting(false);
    q.SetSQLText(u"select id, v from t"_s);
    q.Open();
    const std::unique_ptr<TSQLiteSQLHandle> handle = FDb.CreateSQLHandle(u"select id, v from t"_s);
    FDb.Prepare(*handle);
    q.ReadRows(*handle, 100, 50);
    EXPECT_EQ(handle->LastSteppedRecNo(), 150);
    auto* store = dynamic_cast<TDLBufferedData*>(q.Recs());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->StoredRecords(), 50) << "only the rows of the window become records";
    q.ReadRows(*handle, 150, 50);
    EXPECT_EQ(handle->LastSteppedRecNo(), 200) << "the next window continues from the handle's position";
    q.ReadRows(*handle, 200, 500);
    EXPECT_EQ(handle->LastSteppedRecNo(), 300);
    EXPECT_TRUE(q.EofReached());
}

TEST_F(RecordsTest, AKeyClauseTestsNullOldValuesWithIs)
{
    // a view is keyed by all its columns, a null one among them
    FDb.Execute(u"create table k(a integer, b text, v text); insert into k values(1, null, 'x'), (2, 'two', 'y');"
                "create view kv as select a, b, v from k;"
                "create trigger kv_upd instead of update on kv begin "
                "update k set v = new.v where a is old.a and b is old.b and v is old.v; end"_s);
    TDLQuery q;
    q.SetDatabase(&FDb);
    q.SetSQLText(u"select a, b, v from kv"_s);
    q.Open();
    EXPECT_EQ(q.OriginKeyFieldNames(), u"[a];[b];[v]"_s);
    TParams params;
    EXPECT_EQ(FDb.GetKeyWhereClause(&q, params), u"where [a] = ? and [b] is ? and [v] = ?"_s);
    ASSERT_EQ(params.Count(), 3);
    EXPECT_EQ(params[0].AsLargeInt(), 1);
    EXPECT_EQ(params[0].DataType(), ftLargeint);
    EXPECT_TRUE(params[1].IsNull());
    EXPECT_EQ(params[2].DataType(), ftWideString);
    q.Edit();
    q.FieldByName(u"v"_s)->SetAsString(u"changed"_s);
    q.Post();
    EXPECT_EQ(Value(u"select v from k where a = 1"_s), u"changed"_s);
    q.Last();
    EXPECT_EQ(FDb.GetKeyWhereClause(&q), u"where [a] = ? and [b] = ? and [v] = ?"_s);
}

TEST_F(RecordsTest, AnUpdateWritesOnlyTheModifiedFieldsAndNothingWhenNone)
{
    FDb.Execute(u"create table t(id integer primary key, a text, b text); insert into t values(1, 'a', 'b')"_s);
    QStringList statements;
    FDb.BeforeExecute = [&](QObject*, const QString& sql) { statements << sql; };
    TDLQuery q;
    q.SetDatabase(&FDb);
    q.SetRefreshAfterPost(false);
    q.SetSQLText(u"select id, a, b from t"_s);
    q.Open();
    statements.clear();
    q.Edit();
    q.Post();
    EXPECT_TRUE(statements.isEmpty()) << "nothing modified, nothing written";
    q.Edit();
    q.FieldByName(u"b"_s)->SetAsString(u"B"_s);
    q.Post();
    ASSERT_EQ(statements.size(), 1);
    EXPECT_EQ(statements[0], u"update [t] set [b] = ? where [rowid] = ?"_s) << "id is the rowid's alias";
    FDb.BeforeExecute = nullptr;
}

TEST_F(RecordsTest, ReadOnlyDataAndEmptyRecordsAreRefused)
{
    TDLListDataSet list;
    list.FieldDefs().Add(u"a"_s, ftInteger);
    list.Open();
    list.Append();
    EXPECT_EQ(ErrorOf([&] { FDb.PerformUpdate(&list, u"t"_s); }), u"Cannot update a read-only dataset"_s);
    EXPECT_EQ(ErrorOf([&] { FDb.PerformDelete(&list, u"t"_s); }), u"Cannot update a read-only dataset"_s);
    EXPECT_EQ(ErrorOf([&] { FDb.InsertCurrentRecord(&list, u"t"_s, false); }), u"Could not insert empty record"_s);
    list.Cancel();
}

TEST_F(RecordsTest, OtherDatasetsAreWrittenByTheStorageSettings)
{
    FDb.Execute(u"create table s(g, d, n integer)"_s);
    TDLListDataSet list;
    list.FieldDefs().Add(u"g"_s, ftGuid, 38);
    list.FieldDefs().Add(u"d"_s, ftDateTime);
    list.FieldDefs().Add(u"n"_s, ftInteger);
    list.Open();
    list.Append();
    list.FieldByName(u"g"_s)->SetAsString(u"{00112233-4455-6677-8899-AABBCCDDEEFF}"_s);
    list.FieldByName(u"d"_s)->SetAsDateTime(*TextToDateTime(u"1970-01-02 00:00:01.250"_s, ntJulianDay));
    list.Post();
    list.Append();
    list.Post();   // every field null: written as NULL in the form for any dataset

    auto* settings = SQLiteStorageSettings();
    const TGuidType oldGuid = settings->GuidType.load();
    const TTimeType oldTime = settings->TimeType.load();
    const TNumTimeType oldKind = settings->NumTimeType.load();
    settings->GuidType = gtText;
    settings->TimeType = ttNumeric;
    settings->NumTimeType = ntUnixTimeMilliSec;
    FDb.InsertDataSet(&list, u"s"_s, false, u"n"_s);
    settings->GuidType = gtBlob;
    settings->TimeType = ttTextISO8601;
    list.First();
    FDb.InsertCurrentRecord(static_cast<TDataSet*>(&list), u"s"_s, false, QString());
    settings->GuidType = oldGuid;
    settings->TimeType = oldTime;
    settings->NumTimeType = oldKind;

    EXPECT_EQ(Value(u"select g || '|' || d from s where rowid = 1"_s), u"00112233-4455-6677-8899-AABBCCDDEEFF|86401000"_s);
    EXPECT_EQ(Value(u"select count(*) from s where rowid = 2 and g is null and d is null and n is null"_s), u"1"_s);
    EXPECT_EQ(Value(u"select typeof(g) || '|' || length(g) || '|' || d from s where rowid = 3"_s),
        u"blob|16|1970-01-02T00:00:01.250"_s);
}

TEST_F(RecordsTest, AFieldListIsQuotedAndJoined)
{
    EXPECT_EQ(TDLSQLiteDatabase::FormatFieldsList(u"a;b c"_s), u"[a], [b c]"_s);
    EXPECT_EQ(TDLSQLiteDatabase::FormatFieldsList(QString()), u""_s);
}

TEST_F(RecordsTest, AnAliasedColumnIsWrittenToItsOriginColumn)
{
    FDb.Execute(u"create table t(id integer primary key, name text); insert into t values(1, 'a')"_s);
    TDLQuery q;
    q.SetDatabase(&FDb);
    q.SetSQLText(u"select id, name as label from t"_s);
    q.Open();
    TField* label = q.FieldByName(u"label"_s);
    EXPECT_EQ(FieldOriginName(label), u"name"_s);
    q.Edit();
    label->SetAsString(u"renamed"_s);
    q.Post();
    EXPECT_EQ(Value(u"select name from t"_s), u"renamed"_s);
    EXPECT_EQ(label->AsString(), u"renamed"_s) << "read back under the field's own name";
}

// The loader widens short ASCII texts itself and leaves every other text to
// the engine's UTF-16 conversion: both must give the units the engine gives.
TEST_F(RecordsTest, TextsLoadAsTheEnginesOwnUtf16Reading)
{
    FDb.Execute(u"create table t(id integer primary key, v text)"_s);
    const QStringList values = {
        u"''"_s, u"'abc'"_s, u"'caf\u00e9'"_s, u"char(8364, 65)"_s, u"char(127, 1, 0, 66)"_s,
        u"replace(printf('%.256c', 'x'), 'x', 'a')"_s,   // 256 ASCII bytes: the longest widened
        u"replace(printf('%.257c', 'x'), 'x', 'a')"_s,   // one more: the engine converts
        u"replace(printf('%.255c', 'x'), 'x', 'a') || '\u00e9'"_s,
        u"cast(x'41ff42' as text)"_s, u"cast(x'41c0' as text)"_s, u"cast(x'eda080' as text)"_s,
    };
    for (const QString& v : values)
        FDb.Execute(u"insert into t(v) values(%1)"_s.arg(v));
    const TSQLite3Driver& drv = *FDb.SQLite3Driver();
    const std::unique_ptr<TSQLiteSQLHandle> handle = FDb.CreateSQLHandle(u"select v from t order by id"_s);
    FDb.Prepare(*handle);
    QStringList expected;
    while (drv.sqlite3_step(handle->Handle()) == 100) {
        const auto* units = static_cast<const char16_t*>(drv.sqlite3_column_text16(handle->Handle(), 0));
        expected.append(QString::fromUtf16(units, drv.sqlite3_column_bytes16(handle->Handle(), 0) / 2));
    }
    ASSERT_EQ(expected.size(), values.size());

    TDLQuery q;
    q.SetDatabase(&FDb);
    q.SetBackgroundRecordCounting(false);
    q.SetSQLText(u"select v from t order by id"_s);
    q.Open();
    for (qsizetype i = 0; i < values.size(); ++i, q.Next()) {
        SCOPED_TRACE(values[i].toStdString());
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(q.FieldByName(u"v"_s)->AsString(), expected[i]);
    }
}
