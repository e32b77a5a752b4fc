// The kept insert of a run of rows beside InsertCurrentRecord: the same
// stored values and errors, the statement from the connection's cache, and
// a run the engine ends, on real files through Debian's library.
#include "Zel.SQLite3.RecordInsert.h"

#include "Zel.Data.DB.h"
#include "Zel.DataSet.ListStore.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.SQLDataSet.Fixture.h"
#include "Zel.SQLite3.StatementCache.h"

using namespace Qt::StringLiterals;

namespace {

using RecordInsertTest = SQLDataSetFixture;

// Both tables of the comparison get this one list, so any difference in their contents comes from
// how a row was inserted. SQLite derives a column's affinity from its declared type, and affinity
// can change a value's storage class.
const QString kColumns = u"(id integer primary key, name varchar(20), note text, memo memo, amount real,"
                         u" price currency, day date, at time, stamp datetime, data blob, flag boolean, uid guid)"_s;

// Every row of a table, each value with its storage class and its exact text, in rowid order.
QString TableText(TDLSQLiteDatabase& db, const QString& table)
{
    // Each item reads like integer:1 or real:1.5. Reals go through printf because the ! flag lets
    // SQLite print more than 16 significant digits, and 17 are enough to tell two different
    // doubles apart; quote() writes blobs out in hex.
    QStringList items;
    for (const QString& c : {u"id"_s, u"name"_s, u"note"_s, u"memo"_s, u"amount"_s, u"price"_s, u"day"_s, u"at"_s,
             u"stamp"_s, u"data"_s, u"flag"_s, u"uid"_s})
        items << u"typeof(%1) || ':' || case typeof(%1) when 'real' then printf('%!.17g', %1) else quote(%1) end"_s
                     .arg(c);
    // The two-value arg fills %1 and %2 in a single pass, so the percent signs already inside the
    // joined items are not taken for markers.
    return db.QueryFirstValue(u"select group_concat(r, char(10)) from (select %1 as r from %2 order by rowid)"_s
                                  .arg(items.join(u" || '|' || "_s), table));
}

// A list dataset with a field of each type the tables above declare.
void AddFields(TDLListDataSet& list)
{
    list.FieldDefs().Add(u"id"_s, ftLargeint);
    list.FieldDefs().Add(u"name"_s, ftWideString, 20);
    list.FieldDefs().Add(u"note"_s, ftString, 30);
    list.FieldDefs().Add(u"memo"_s, ftWideMemo);
    list.FieldDefs().Add(u"amount"_s, ftFloat);
    list.FieldDefs().Add(u"price"_s, ftCurrency);
    list.FieldDefs().Add(u"day"_s, ftDate);
    list.FieldDefs().Add(u"at"_s, ftTime);
    list.FieldDefs().Add(u"stamp"_s, ftDateTime);
    list.FieldDefs().Add(u"data"_s, ftBlob);
    list.FieldDefs().Add(u"flag"_s, ftBoolean);
    // 38 characters hold the braced text form: 32 hex digits, 4 dashes and 2 braces.
    list.FieldDefs().Add(u"uid"_s, ftGuid, 38);
    list.Open();
}

// Keeps the dataset's field order, which is also the column order of the insert statement. The
// pointers are borrowed, so the dataset has to outlive whatever uses them.
std::vector<TField*> AllFields(TDataSet& ds)
{
    std::vector<TField*> fields;
    for (int i = 0; i < ds.Fields().Count(); ++i)
        fields.push_back(ds.Fields()[i]);
    return fields;
}

} // namespace

TEST_F(RecordInsertTest, StoresWhatInsertCurrentRecordStores)
{
    FDb.Execute(u"create table plain"_s + kColumns + u"; create table kept"_s + kColumns);
    TDLListDataSet list;
    AddFields(list);
    const struct
    {
        // Blobs with a zero byte are built with an explicit length, since the constructor would
        // otherwise stop at the zero: the first would shrink from 3 bytes to 1. The rows also
        // cover quotes, characters outside ASCII, negative numbers and values of thousands of
        // bytes.
        qint64 Id;
        QString Name, Note, Memo;
        double Amount, Price, Day, At, Stamp;
        QByteArray Data;
        bool Flag;
    } rows[] = {
        {1, u"plain"_s, u"ascii"_s, u"memo"_s, 1.5, 2.25, 45306, 0.5, 45306.75, QByteArray("\x01\x00\x02", 3), true},
        {2, u"Grüße 日本"_s, u"ünïcode"_s, u"emoji \U0001F600"_s, 0.1, 1234.56789, 2, 1.0 / 86400, 0.1,
         QByteArray("x"), false},
        {-3, u"a'b\"c"_s, u"x"_s, QString(5000, u'm'), -7e300, -0.0001, 2958465, 86399.0 / 86400, -1.5,
         QByteArray(70000, '\xff'), true},
        {4, u"last"_s, u"z"_s, u"z"_s, 123456789.123, 0, 0, 0, 0, QByteArray("\x00", 1), false},
    };
    FDb.Execute(u"savepoint s"_s);
    TSQLiteRecordInsert insert(FDb, u"kept"_s, AllFields(list));
    EXPECT_EQ(insert.SQL(), TDLSQLiteDatabase::InsertStatementText(u"kept"_s,
                                {u"id"_s, u"name"_s, u"note"_s, u"memo"_s, u"amount"_s, u"price"_s, u"day"_s, u"at"_s,
                                    u"stamp"_s, u"data"_s, u"flag"_s, u"uid"_s}));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Id);
        list.Append();
        list.FieldByName(u"id"_s)->SetAsLargeInt(row.Id);
        list.FieldByName(u"name"_s)->SetAsString(row.Name);
        list.FieldByName(u"note"_s)->SetAsString(row.Note);
        list.FieldByName(u"memo"_s)->SetAsString(row.Memo);
        list.FieldByName(u"amount"_s)->SetAsFloat(row.Amount);
        list.FieldByName(u"price"_s)->SetAsFloat(row.Price);
        list.FieldByName(u"day"_s)->SetAsDateTime(row.Day);
        list.FieldByName(u"at"_s)->SetAsDateTime(row.At);
        list.FieldByName(u"stamp"_s)->SetAsDateTime(row.Stamp);
        list.FieldByName(u"data"_s)->SetAsBytes(row.Data);
        list.FieldByName(u"flag"_s)->SetAsBoolean(row.Flag);
        // The low three bits keep the suffix to one digit, so the text stays at 38 characters even
        // for the negative id: 1, 2, -3 and 4 give 1, 2, 5 and 4.
        list.FieldByName(u"uid"_s)->SetAsString(u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F%1}"_s.arg(row.Id & 7));
        // The kept insert reads the record still being edited; the plain one the posted row.
        insert.Insert();
        list.Post();
        FDb.InsertCurrentRecord(&list, u"plain"_s, false);
    }
    FDb.Execute(u"release savepoint s"_s);
    // Equal texts alone would also pass if both tables had stayed empty, so the number of rows is
    // checked first.
    EXPECT_EQ(Value(u"select count(*) from kept"_s), u"4"_s);
    EXPECT_EQ(TableText(FDb, u"kept"_s), TableText(FDb, u"plain"_s));
}

TEST_F(RecordInsertTest, RaisesThePlainErrorAndGoesOnWithTheNextRow)
{
    FDb.Execute(u"create table plain(id integer primary key, name text not null);"
                u"create table kept(id integer primary key, name text not null)"_s);
    TDLListDataSet list;
    list.FieldDefs().Add(u"id"_s, ftLargeint);
    list.FieldDefs().Add(u"name"_s, ftWideString, 20);
    list.Open();
    list.Append();
    // Overwrites the one appended record, which is never posted in this test; both kinds of insert
    // take their values from it while it is being edited.
    auto row = [&](int id, const QString& name) {
        list.FieldByName(u"id"_s)->SetAsLargeInt(id);
        list.FieldByName(u"name"_s)->SetAsString(name);
    };
    FDb.Execute(u"savepoint s"_s);
    {
        TSQLiteRecordInsert insert(FDb, u"kept"_s, AllFields(list));
        row(1, u"one"_s);
        insert.Insert();
        FDb.InsertCurrentRecord(&list, u"plain"_s, false);
        row(1, u"again"_s);   // the key is taken
        const QString plainError = ErrorOf([&] { FDb.InsertCurrentRecord(&list, u"plain"_s, false); });
        const QString keptError = ErrorOf([&] { insert.Insert(); });
        EXPECT_TRUE(keptError.contains(u"UNIQUE constraint failed: kept.id"_s)) << keptError.toStdString();
        // The tables differ in name only, so swapping the name must turn one message into the
        // other. The replacement works on a copy because it edits the string in place.
        EXPECT_EQ(keptError, QString(plainError).replace(u"plain"_s, u"kept"_s));
        // A failed UNIQUE check undoes just its own statement by default, so the savepoint is
        // still open and the same insert object can store row 2.
        EXPECT_TRUE(FDb.InTransaction());
        row(2, u"two"_s);
        insert.Insert();
    }
    FDb.Execute(u"release savepoint s"_s);
    EXPECT_EQ(Value(u"select group_concat(id || name) from kept"_s), u"1one,2two"_s);

    // The engine ending the transaction itself raises too, and leaves no savepoint listed.
    FDb.Execute(u"create trigger stop after insert on kept when new.id > 3 begin select raise(rollback, 'stopped'); end"_s);
    // Rows 1 and 2 were settled by the release above, so they lie outside this savepoint and
    // survive what follows.
    FDb.Execute(u"savepoint s"_s);
    ASSERT_EQ(FDb.SavepointCount(), 1);
    TSQLiteRecordInsert insert(FDb, u"kept"_s, AllFields(list));
    row(3, u"three"_s);
    insert.Insert();
    row(4, u"four"_s);
    // The trigger condition is new.id > 3, so row 3 passed and row 4 fires it. Its raise(rollback)
    // ends the whole transaction, savepoint included, which is why no release follows.
    const QString stopped = ErrorOf([&] { insert.Insert(); });
    EXPECT_TRUE(stopped.contains(u"stopped"_s)) << stopped.toStdString();
    EXPECT_FALSE(FDb.InTransaction());
    EXPECT_EQ(FDb.SavepointCount(), 0);
    EXPECT_EQ(Value(u"select count(*) from kept"_s), u"2"_s) << "the rollback took row 3 with it";
}

// Counts prepares and executes over two runs that use the same statement text. The constructor
// takes the statement out of the cache and the end of the object's scope returns it, so the second
// run finds it there.
TEST_F(RecordInsertTest, TakesItsStatementFromTheCacheAndGivesItBack)
{
    FDb.Execute(u"create table t(id integer primary key, name text)"_s);
    TDLListDataSet list;
    list.FieldDefs().Add(u"id"_s, ftLargeint);
    list.FieldDefs().Add(u"name"_s, ftWideString, 20);
    list.Open();
    list.Append();
    int prepares = 0, executes = 0;
    // The hooks hold references to local counters while the database belongs to the fixture and
    // outlives them, so both are cleared before the test ends. They are set after the create
    // table, which therefore isn't counted.
    FDb.BeforePrepare = [&](QObject*, const QString&) { ++prepares; };
    FDb.BeforeExecute = [&](QObject*, const QString&) { ++executes; };
    QString sql;
    for (int run = 0; run < 2; ++run) {
        TSQLiteRecordInsert insert(FDb, u"t"_s, AllFields(list));
        sql = insert.SQL();
        EXPECT_FALSE(FDb.StatementCache().Contains(sql)) << "taken while the run lasts";
        for (int i = 1; i <= 3; ++i) {
            // Keys stay unique across the runs: 1 to 3 in the first, 11 to 13 in the second.
            list.FieldByName(u"id"_s)->SetAsLargeInt(run * 10 + i);
            list.FieldByName(u"name"_s)->SetAsString(u"n%1"_s.arg(i));
            insert.Insert();
        }
    }
    FDb.BeforePrepare = nullptr;
    FDb.BeforeExecute = nullptr;
    EXPECT_TRUE(FDb.StatementCache().Contains(sql));
    EXPECT_EQ(prepares, 1) << "the second run reuses the first one's statement";
    EXPECT_EQ(executes, 0) << "the rows are the run's, not statements of their own";
    EXPECT_EQ(Value(u"select group_concat(id || name) from t"_s), u"1n1,2n2,3n3,11n1,12n2,13n3"_s);

    // Both errors come from the constructor, before any Insert call: an empty field list is
    // refused, and an unknown table already fails there.
    EXPECT_EQ(ErrorOf([&] { TSQLiteRecordInsert none(FDb, u"t"_s, {}); }), u"Could not insert empty record"_s);
    const QString missing = ErrorOf([&] { TSQLiteRecordInsert gone(FDb, u"missing"_s, AllFields(list)); });
    EXPECT_TRUE(missing.contains(u"no such table: missing"_s)) << missing.toStdString();
    list.Cancel();
}
