// The connection's reading of rows into records and its writing of records
// through generated SQL, on real files through Debian's library.
#include "Zel.SQLite3.Database.h"

#include "Zel.Data.BufferedData.h"
#include "Zel.Data.DateTime.h"
#include "Zel.Data.FloatField.h"
#include "Zel.DataSet.ListStore.h"
#include "Zel.SQLite3.DataSetData.h"
#include "Zel.Data.StorageSettings.h"
#include "Zel.DbCommon.Params.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.SQLDataSet.Fixture.h"

#include <QtCore/QRegularExpression>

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

// The connection's prepare, execute and change events, written into the
// list *events points at when each comes.
void RecordEventsInto(TDLSQLiteDatabase& db, QStringList*& events)
{
    db.BeforePrepare = [&events](QObject*, const QString& sql) { *events << u"prepare "_s + sql; };
    db.BeforeExecute = [&events](QObject*, const QString& sql) { *events << u"before "_s + sql; };
    db.AfterExecute = [&events](QObject*, const QString& sql) { *events << u"after "_s + sql; };
    db.OnChange = [&events](QObject*) { *events << u"change"_s; };
}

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

namespace {

// Every row of a table, each value with its storage class, in rowid order.
QString TableText(TDLSQLiteDatabase& db, const QString& table)
{
    return db.QueryFirstValue(u"select group_concat(r, ' | ') from (select quote(id) || ',' || quote(name) || ','"
                              u" || quote(day) || ',' || quote(amount) || ',' || quote(flag) || ',' || quote(data)"
                              u" || ',' || typeof(amount) as r from %1 order by rowid)"_s.arg(table));
}

} // namespace

TEST_F(RecordsTest, AKeptInsertWritesWhatThePlainOneWritesWithItsEventsAndPreparesOncePerColumnList)
{
    FDb.Execute(u"create table plain(id integer primary key, name text, day date, amount real, flag boolean,"
                u" data blob, note text default 'none');"
                u"create table kept(id integer primary key, name text, day date, amount real, flag boolean,"
                u" data blob, note text default 'none')"_s);
    TDLListDataSet list;
    list.FieldDefs().Add(u"id"_s, ftInteger);
    list.FieldDefs().Add(u"name"_s, ftWideString, 20);
    list.FieldDefs().Add(u"day"_s, ftDate);
    list.FieldDefs().Add(u"amount"_s, ftFloat);
    list.FieldDefs().Add(u"flag"_s, ftBoolean);
    list.FieldDefs().Add(u"data"_s, ftBlob);
    list.Open();
    const struct
    {
        int Id;
        QVariant Name, Day, Amount, Flag, Data;
        bool InsertNulls;
    } rows[] = {
        {1, u"a"_s, 45306.0, 1.5, true, QByteArray("\x01\x02", 2), false},
        {2, u"b"_s, 2.0, 0.25, false, QByteArray("x"), false},          // same columns: no new prepare
        {3, QVariant(), -1.0, 3.0, true, QVariant(), false},           // fewer columns: prepared anew
        {4, u""_s, 2958465.0, -7.0, false, QByteArray("yz"), false},   // all columns again
        {5, u"e"_s, QVariant(), QVariant(), QVariant(), QVariant(), true},   // NULLs written
        {6, u"f"_s, QVariant(), QVariant(), QVariant(), QVariant(), true},
    };
    QStringList plainEvents, keptEvents;
    QStringList* events = nullptr;
    RecordEventsInto(FDb, events);
    const std::unique_ptr<TSQLiteSQLHandle> statement = FDb.CreateSQLHandle(QString());
    for (const auto& row : rows) {
        list.Append();
        list.FieldByName(u"id"_s)->SetAsInteger(row.Id);
        if (!row.Name.isNull())
            list.FieldByName(u"name"_s)->SetAsString(row.Name.toString());
        if (!row.Day.isNull())
            list.FieldByName(u"day"_s)->SetAsDateTime(row.Day.toDouble());
        if (!row.Amount.isNull())
            list.FieldByName(u"amount"_s)->SetAsFloat(row.Amount.toDouble());
        if (!row.Flag.isNull())
            list.FieldByName(u"flag"_s)->SetAsBoolean(row.Flag.toBool());
        if (!row.Data.isNull())
            list.FieldByName(u"data"_s)->SetAsBytes(row.Data.toByteArray());
        list.Post();
        events = &plainEvents;
        FDb.InsertCurrentRecord(&list, u"plain"_s, row.InsertNulls);
        events = &keptEvents;
        FDb.InsertCurrentRecord(&list, u"kept"_s, row.InsertNulls, *statement);
    }
    EXPECT_EQ(TableText(FDb, u"kept"_s), TableText(FDb, u"plain"_s));
    EXPECT_EQ(Value(u"select count(*) from kept where id = 3 and name is null and note = 'none'"_s), u"1"_s);
    EXPECT_EQ(Value(u"select count(*) from kept where id = 5 and name = 'e' and day is null and data is null"_s),
        u"1"_s);

    // The same events, each change noticed; prepares only when the column list changes.
    QStringList plainRuns = plainEvents.filter(QRegularExpression(u"^(?!prepare)"_s));
    plainRuns.replaceInStrings(u"[plain]"_s, u"[kept]"_s);
    EXPECT_EQ(keptEvents.filter(QRegularExpression(u"^(?!prepare)"_s)), plainRuns);
    EXPECT_EQ(plainRuns.filter(u"before insert"_s).size(), 6);
    EXPECT_EQ(plainEvents.filter(u"change"_s).size(), 6);
    const QStringList plainPrepares = plainEvents.filter(QRegularExpression(u"^prepare insert"_s));
    ASSERT_EQ(plainPrepares.size(), 6);
    int columnLists = 0;
    for (qsizetype i = 0; i < plainPrepares.size(); ++i)
        columnLists += i == 0 || plainPrepares[i] != plainPrepares[i - 1] ? 1 : 0;
    EXPECT_GE(columnLists, 3);
    EXPECT_EQ(keptEvents.filter(QRegularExpression(u"^prepare insert"_s)).size(), columnLists);

    // A parameter a run leaves out is NULL, not the value of the run before.
    events = &keptEvents;
    TParams both;
    both.Add(u":a"_s).SetAsLargeInt(7);
    both.Add(u":b"_s).SetAsString(u"seven"_s);
    TParams one;
    one.Add(u":a"_s).SetAsLargeInt(8);
    FDb.Execute(u"insert into kept(id, name) values(:a, :b)"_s, &both, *statement);
    FDb.Execute(u"insert into kept(id, name) values(:a, :b)"_s, &one, *statement);
    EXPECT_EQ(Value(u"select quote(name) from kept where id = 8"_s), u"NULL"_s);

    // A reconnect takes the statement with it; the next run prepares it again.
    FDb.SetConnected(false);
    FDb.SetConnected(true);
    list.Last();
    list.Edit();
    list.FieldByName(u"id"_s)->SetAsInteger(9);
    list.Post();
    FDb.InsertCurrentRecord(&list, u"kept"_s, true, *statement);
    EXPECT_EQ(Value(u"select name from kept where id = 9"_s), u"f"_s);
    FDb.BeforePrepare = nullptr;
    FDb.BeforeExecute = nullptr;
    FDb.AfterExecute = nullptr;
    FDb.OnChange = nullptr;
}

TEST_F(RecordsTest, AKeptInsertRaisesThePlainErrorAndGoesOnInsideTheSavepoint)
{
    FDb.Execute(u"create table plain(id integer primary key, name text not null);"
                u"create table kept(id integer primary key, name text not null)"_s);
    TDLListDataSet list;
    list.FieldDefs().Add(u"id"_s, ftInteger);
    list.FieldDefs().Add(u"name"_s, ftWideString, 20);
    list.Open();
    const std::unique_ptr<TSQLiteSQLHandle> statement = FDb.CreateSQLHandle(QString());
    auto row = [&](int id, const QString& name) {
        list.Append();
        list.FieldByName(u"id"_s)->SetAsInteger(id);
        list.FieldByName(u"name"_s)->SetAsString(name);
        list.Post();
    };
    FDb.Execute(u"savepoint s"_s);
    row(1, u"one"_s);
    FDb.InsertCurrentRecord(&list, u"plain"_s, false);
    FDb.InsertCurrentRecord(&list, u"kept"_s, false, *statement);
    row(1, u"again"_s);   // the key is taken
    const QString plainError = ErrorOf([&] { FDb.InsertCurrentRecord(&list, u"plain"_s, false); });
    const QString keptError = ErrorOf([&] { FDb.InsertCurrentRecord(&list, u"kept"_s, false, *statement); });
    EXPECT_TRUE(keptError.contains(u"UNIQUE constraint failed: kept.id"_s)) << keptError.toStdString();
    EXPECT_EQ(keptError, QString(plainError).replace(u"plain"_s, u"kept"_s));
    EXPECT_TRUE(FDb.InTransaction());
    row(2, u"two"_s);
    FDb.InsertCurrentRecord(&list, u"kept"_s, false, *statement);
    FDb.Execute(u"release savepoint s"_s);
    EXPECT_FALSE(FDb.InTransaction());
    EXPECT_EQ(Value(u"select group_concat(id || name) from kept"_s), u"1one,2two"_s);

    // The engine ending the transaction itself raises too, and leaves none open.
    FDb.Execute(u"create trigger stop after insert on kept when new.id > 3 begin select raise(rollback, 'stopped'); end"_s);
    FDb.Execute(u"savepoint s"_s);
    row(3, u"three"_s);
    FDb.InsertCurrentRecord(&list, u"kept"_s, false, *statement);
    row(4, u"four"_s);
    const QString stopped = ErrorOf([&] { FDb.InsertCurrentRecord(&list, u"kept"_s, false, *statement); });
    EXPECT_TRUE(stopped.contains(u"stopped"_s)) << stopped.toStdString();
    EXPECT_FALSE(FDb.InTransaction());
    EXPECT_EQ(Value(u"select count(*) from kept"_s), u"2"_s) << "the rollback took row 3 with it";
}

// A kept text run again with values by place (as the text import runs its
// INSERT) stores what a plain run of the same text stores, with the same
// events and errors: a value left out is NULL, one too many is ignored, a
// failing row names its values and the next row goes on.
TEST_F(RecordsTest, AKeptTextRunAgainByPlaceWritesRaisesAndTellsWhatAPlainRunDoes)
{
    FDb.Execute(u"create table plain(id integer primary key, name text, amount real);"
                u"create table kept(id integer primary key, name text, amount real)"_s);
    const struct
    {
        QVariantList Values;
    } rows[] = {
        {{1, u"one"_s, 1.5}},
        {{2}},                               // name and amount left out: NULL, not row 1's
        {{3, u"three"_s, 3.25, u"extra"_s}},   // one value too many
        {{1, u"again"_s, 0.5}},              // the key is taken
        {{4, QVariant(), 4.0}},               // a NULL given
        {{5, u"five"_s}},
    };
    QStringList plainEvents, keptEvents;
    QStringList* events = nullptr;
    RecordEventsInto(FDb, events);
    const std::unique_ptr<TSQLiteSQLHandle> statement = FDb.CreateSQLHandle(QString());
    const QString keptText = u"insert into kept(id, name, amount) values(?, ?, ?)"_s;
    const QString plainText = QString(keptText).replace(u"kept"_s, u"plain"_s);
    TParams params;   // one list for every row, as the importer keeps it
    for (const auto& row : rows) {
        params.Clear();
        for (const QVariant& value : row.Values) {
            TParam& p = params.Add();
            if (value.isNull())
                p.SetDataType(ftWideString);
            else if (value.typeId() == QMetaType::Int)
                p.SetAsLargeInt(value.toInt());
            else if (value.typeId() == QMetaType::Double)
                p.SetAsFloat(value.toDouble());
            else
                p.SetAsString(value.toString());
        }
        events = &plainEvents;
        const QString plainError = ErrorOf([&] { FDb.Execute(plainText, &params); });
        events = &keptEvents;
        const QString keptError = ErrorOf([&] { FDb.Execute(keptText, &params, *statement); });
        EXPECT_EQ(keptError, QString(plainError).replace(u"plain"_s, u"kept"_s)) << row.Values.size();
    }
    FDb.BeforePrepare = nullptr;
    FDb.BeforeExecute = nullptr;
    FDb.AfterExecute = nullptr;
    FDb.OnChange = nullptr;
    const auto table = [&](const QString& name) {
        return Value(u"select group_concat(id || ':' || quote(name) || ':' || quote(amount), ' ') from "_s + name);
    };
    EXPECT_EQ(table(u"kept"_s), u"1:'one':1.5 2:NULL:NULL 3:'three':3.25 4:NULL:4.0 5:'five':NULL"_s);
    EXPECT_EQ(table(u"kept"_s), table(u"plain"_s));
    EXPECT_EQ(keptEvents.filter(QRegularExpression(u"^prepare"_s)).size(), 1) << keptEvents.join(u'\n').toStdString();
    plainEvents.replaceInStrings(u"plain"_s, u"kept"_s);
    EXPECT_EQ(keptEvents.filter(QRegularExpression(u"^(?!prepare)"_s)),
              plainEvents.filter(QRegularExpression(u"^(?!prepare)"_s)));
    EXPECT_EQ(keptEvents.filter(QRegularExpression(u"^change"_s)).size(), 5) << "each row written, the failed one not";
    const QString failed = ErrorOf([&] {
        TParams taken;
        taken.Add().SetAsLargeInt(5);
        FDb.Execute(keptText, &taken, *statement);
    });
    EXPECT_TRUE(failed.contains(u"UNIQUE constraint failed: kept.id"_s)) << failed.toStdString();

    // A text with a NUL is refused, also where a kept run came before.
    const QString withNul = keptText + QChar(0) + u"; drop table kept"_s;
    const QString refused = ErrorOf([&] { FDb.Execute(withNul, &params, *statement); });
    EXPECT_TRUE(refused.contains(u"NUL character"_s)) << refused.toStdString();
    EXPECT_EQ(Value(u"select count(*) from kept"_s), u"5"_s);
}

// The hooks around a run read the kind of each text they are handed: a text
// whose characters stand where an INSERT's stood before (a buffer that its
// owner wrote anew) is read as what it says now.
TEST_F(RecordsTest, TheHooksReadWhatEachTextSaysWhereAnotherStoodBefore)
{
    FDb.Execute(u"create table t(v)"_s);
    const QString insert = u"insert into t values(1)"_s;
    std::u16string buffer = insert.toStdU16String();
    const QString written = QString::fromRawData(reinterpret_cast<const QChar*>(buffer.data()), qsizetype(buffer.size()));
    FDb.Execute(written);
    FDb.Execute(written);
    const std::u16string savepoint = u"savepoint keep";
    buffer.replace(0, buffer.size(), savepoint + std::u16string(buffer.size() - savepoint.size(), u' '));
    FDb.Execute(written);
    ASSERT_EQ(FDb.SavepointCount(), 1);
    EXPECT_EQ(FDb.GetSavepoint(0), u"keep"_s);
    // The same text shared by its copies, run again and again, stays an INSERT.
    for (int i = 0; i < 3; ++i)
        FDb.Execute(QString(insert));
    const QString release = u"release keep"_s;
    FDb.Execute(release);
    EXPECT_EQ(FDb.SavepointCount(), 0);
    EXPECT_EQ(Value(u"select count(*) from t"_s), u"5"_s);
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

// The loader widens short well-formed UTF-8 texts itself and leaves every
// other text to the engine's UTF-16 conversion: both must give the units the
// engine gives. Besides the named edges, 3,000 texts of up to 270 bytes
// drawn from pieces of every kind (ASCII, each length of sequence with its
// boundary code points, U+FFFE and U+FFFF, encoded surrogates, overlong,
// stray, cut and out-of-range sequences).
TEST_F(RecordsTest, TextsLoadAsTheEnginesOwnUtf16Reading)
{
    FDb.Execute(u"create table t(id integer primary key, v text)"_s);
    const QStringList values = {
        u"''"_s, u"'abc'"_s, u"'caf\u00e9'"_s, u"char(8364, 65)"_s, u"char(127, 1, 0, 66)"_s,
        u"replace(printf('%.256c', 'x'), 'x', 'a')"_s,   // 256 ASCII bytes: the longest widened
        u"replace(printf('%.257c', 'x'), 'x', 'a')"_s,   // one more: the engine converts
        u"replace(printf('%.255c', 'x'), 'x', 'a') || '\u00e9'"_s,
        u"replace(printf('%.254c', 'x'), 'x', 'a') || '\u00e9'"_s,   // 256 bytes ending in a pair
        u"replace(printf('%.252c', 'x'), 'x', 'a') || char(128512)"_s,
        u"char(128, 2047, 2048, 65533, 65534, 65535, 65536, 1114111)"_s,
        u"cast(x'41ff42' as text)"_s, u"cast(x'41c0' as text)"_s, u"cast(x'eda080' as text)"_s,
        u"cast(x'c3a9a9' as text)"_s, u"cast(x'e282' as text)"_s, u"cast(x'f4908080' as text)"_s,
        u"cast(x'e08080' as text)"_s, u"cast(x'efbfbe' as text)"_s, u"cast(x'f8888080' as text)"_s,
    };
    for (const QString& v : values)
        FDb.Execute(u"insert into t(v) values(%1)"_s.arg(v));
    const QByteArray pieces[] = {"a", "Z", "\x7f", QByteArray(1, '\0'), "\xc2\x80", "\xc3\xa9", "\xdf\xbf",
        "\xe0\xa0\x80", "\xe2\x82\xac", "\xef\xbf\xbd", "\xef\xbf\xbe", "\xef\xbf\xbf", "\xed\x9f\xbf",
        "\xee\x80\x80", "\xf0\x90\x80\x80", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf", "\xed\xa0\x80",
        "\xed\xbf\xbf", "\xc0\xaf", "\xc1\xbf", "\xe0\x9f\xbf", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80",
        "\xf5\x80\x80\x80", "\x80", "\xbf", "\xc3", "\xe2\x82", "\xf0\x9f\x98", "\xfe", "\xff"};
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    FDb.Execute(u"begin"_s);
    for (int i = 0; i < 3000; ++i) {
        QByteArray text;
        const std::uint32_t length = next() % 271;
        // mostly one kind of piece, so many texts are well formed throughout
        const std::uint32_t kinds = next() % 4 == 0 ? std::size(pieces) : 17;
        while (text.size() < qsizetype(length))
            text += next() % 3 == 0 ? pieces[next() % kinds] : QByteArray(1, char('a' + next() % 26));
        TParams params;
        params.Add().SetAsBytes(text);
        FDb.Execute(u"insert into t(v) values(cast(? as text))"_s, &params);
    }
    FDb.Execute(u"commit"_s);
    const TSQLite3Driver& drv = *FDb.SQLite3Driver();
    const std::unique_ptr<TSQLiteSQLHandle> handle = FDb.CreateSQLHandle(u"select v from t order by id"_s);
    FDb.Prepare(*handle);
    QStringList expected;
    while (drv.sqlite3_step(handle->Handle()) == 100) {
        const auto* units = static_cast<const char16_t*>(drv.sqlite3_column_text16(handle->Handle(), 0));
        expected.append(QString::fromUtf16(units, drv.sqlite3_column_bytes16(handle->Handle(), 0) / 2));
    }
    ASSERT_EQ(expected.size(), values.size() + 3000);

    TDLQuery q;
    q.SetDatabase(&FDb);
    q.SetBackgroundRecordCounting(false);
    q.SetSQLText(u"select v from t order by id"_s);
    q.Open();
    for (qsizetype i = 0; i < expected.size(); ++i, q.Next()) {
        SCOPED_TRACE(i < values.size() ? values[i].toStdString() : std::to_string(i));
        ASSERT_FALSE(q.Eof());
        ASSERT_EQ(q.FieldByName(u"v"_s)->AsString(), expected[i]);
    }
}

// The loader asks the file's encoding once per row: in a file of each
// encoding every text (ASCII, beyond it, a surrogate pair, longer than the
// widened texts, empty) reads as the engine reads it, a non-text column of
// the same row is untouched by it, and the record's native form of a text
// is in the file's encoding.
TEST_F(RecordsTest, TextsOfAFileOfEachEncodingLoadAsTheEngineReadsThem)
{
    const QString texts[] = {u"plain"_s, u"caf\u00e9 \u20ac"_s, u"\U0001F600 pair"_s, QString(300, u'\u00e9'),
        QString()};
    const struct
    {
        QString Name;
        QStringConverter::Encoding Encoding;
    } encodings[] = {{u"UTF-8"_s, QStringConverter::Utf8}, {u"UTF-16le"_s, QStringConverter::Utf16LE},
        {u"UTF-16be"_s, QStringConverter::Utf16BE}};
    for (const auto& e : encodings) {
        SCOPED_TRACE(e.Name.toStdString());
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(Path(e.Name + u".db"_s));
        db.CreateDatabase(0, 4096, e.Name, {});
        ASSERT_TRUE(db.Connected());
        ASSERT_EQ(db.Encoding(), e.Encoding);
        db.Execute(u"create table t(id integer primary key, n integer, v text)"_s);
        for (const QString& text : texts) {
            TParams params;
            params.Add().SetAsString(text);
            db.Execute(u"insert into t(n, v) values((select count(*) * 7 from t), ?1)"_s, &params);
        }
        TDLQuery q;
        q.SetDatabase(&db);
        q.SetBackgroundRecordCounting(false);
        q.SetSQLText(u"select id, n, v from t order by id"_s);
        q.Open();
        TField* v = q.FieldByName(u"v"_s);
        QStringEncoder encode(e.Encoding);
        qint64 n = 0;
        for (const QString& text : texts) {
            SCOPED_TRACE(text.left(8).toStdString());
            ASSERT_FALSE(q.Eof());
            EXPECT_EQ(v->AsString(), text);
            EXPECT_EQ(q.FieldByName(u"n"_s)->AsLargeInt(), n);
            n += 7;
            auto* record = AsSQLiteRecData(q.ActiveRecData());
            ASSERT_TRUE(record);
            ASSERT_TRUE(record->Encoding());
            EXPECT_EQ(*record->Encoding(), e.Encoding);
            if (!text.isEmpty())
                EXPECT_EQ(record->GetNativeData(v), QByteArray(encode(text)));
            q.Next();
        }
        EXPECT_TRUE(q.Eof());
        q.Close();
        db.SetConnected(false);
    }
}

// The loader finds each column's slot once per store: fields kept in another
// order than the result's columns, a calculated field among them, and two
// datasets of one connection read in turn (each store its own slots) must
// each get their own column's value and storage class.
TEST_F(RecordsTest, EachColumnLoadsIntoItsOwnFieldWhateverTheFieldOrder)
{
    Fill(u"create table t(a integer, b text, c float)"_s,
        u"insert into t values(?1, 'b' || ?1, case when ?1 % 3 = 0 then null else ?1 + 0.5 end)"_s, 600);
    const auto open = [&](TDLQuery& q, bool reversed) {
        q.SetDatabase(&FDb);
        q.SetBackgroundRecordCounting(false);
        q.AddField(std::make_unique<TWideStringField>(), u"calc"_s, 10, fkCalculated);
        if (reversed) {
            q.AddField(std::make_unique<TDLFloatField>(), u"c"_s);
            q.AddField(std::make_unique<TWideStringField>(), u"b"_s, 10);
            q.AddField(std::make_unique<TLargeintField>(), u"a"_s);
        } else {
            q.AddField(std::make_unique<TLargeintField>(), u"a"_s);
            q.AddField(std::make_unique<TWideStringField>(), u"b"_s, 10);
            q.AddField(std::make_unique<TDLFloatField>(), u"c"_s);
        }
        q.SetSQLText(u"select a, b, c from t order by a"_s);
        q.Open();
    };
    TDLQuery plain;
    TDLQuery reversed;
    open(plain, false);
    open(reversed, true);
    const auto check = [&](TDLQuery& q, int row) {
        SCOPED_TRACE(row);
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(q.FieldByName(u"a"_s)->AsLargeInt(), row);
        EXPECT_EQ(q.FieldByName(u"b"_s)->AsString(), u"b%1"_s.arg(row));
        TField* c = q.FieldByName(u"c"_s);
        const TDLSQLiteRecData* record = AsSQLiteRecData(q.GetActiveRecData());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetStorageClass(q.FieldByName(u"a"_s)), scInteger);
        EXPECT_EQ(record->GetStorageClass(q.FieldByName(u"b"_s)), scText);
        if (row % 3 == 0) {
            EXPECT_TRUE(c->IsNull());
            EXPECT_EQ(record->GetStorageClass(c), scNull);
        } else {
            EXPECT_DOUBLE_EQ(c->AsFloat(), row + 0.5);
            EXPECT_EQ(record->GetStorageClass(c), scFloat);
        }
        EXPECT_TRUE(q.FieldByName(u"calc"_s)->IsNull());
    };
    for (int row = 1; row <= 600; ++row) {
        check(plain, row);
        check(reversed, row);
        plain.Next();
        reversed.Next();
    }
    EXPECT_TRUE(plain.Eof());
    EXPECT_TRUE(reversed.Eof());
}
