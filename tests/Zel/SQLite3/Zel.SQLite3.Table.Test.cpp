// The table dataset on real files: its generated SELECT, the rowid column,
// master and detail, creating, emptying and dropping tables, index definitions.
#include "Zel.SQLite3.Table.h"

#include "Zel.SQLite3.SQLDataSet.Fixture.h"
#include "Zel.Test.Digest.h"

#include <functional>
#include <typeinfo>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Each test starts from its own table t of four rows: grp is 1 for ids 1 and 2, 2 for id 3 and
// NULL for id 4. The filter, master and detail expectations below are traced from these values, so
// changing a row here changes expected id lists in several tests.
class TableTest : public SQLDataSetFixture
{
protected:
    void SetUp() override
    {
        SQLDataSetFixture::SetUp();
        FDb.Execute(u"create table t(id integer primary key, name text not null, grp integer);"
                    "insert into t values(1, 'a', 1), (2, 'b', 1), (3, 'c', 2), (4, 'd', null)"_s);
        // The table is bound but left closed, so a test can set index fields, limits, filters or
        // links before the first Open.
        FTable.SetDatabase(&FDb);
        FTable.SetTableName(u"t"_s);
    }

    TDLTable FTable;
};

} // namespace

TEST_F(TableTest, OpensEveryColumnWithTheRowidInFrontAndHidden)
{
    FTable.Open();
    // Three declared columns plus the rowid in front. The id column is an alias of the rowid, yet
    // it still gets a field of its own, so the same number appears twice in a record.
    ASSERT_EQ(FTable.FieldCount(), 4);
    TField* rowid = FTable.Fields()[0];
    EXPECT_EQ(rowid->FieldName(), u"rowid"_s);
    EXPECT_FALSE(rowid->Visible());
    EXPECT_TRUE(FTable.FieldByName(u"name"_s)->Required()) << "NOT NULL of the table";
    EXPECT_TRUE(FTable.CanModify());
    EXPECT_EQ(Ids(FTable), (QList<int>{1, 2, 3, 4}));
    EXPECT_FALSE(FTable.IsWithoutRowID());
    // The rowid field is there in both modes; SetShowRowID changes only whether it is visible,
    // which is checked on the fields of a fresh Open.
    FTable.Close();
    FTable.SetShowRowID(true);
    FTable.Open();
    EXPECT_TRUE(FTable.Fields()[0]->Visible());
}

TEST_F(TableTest, AWithoutRowidTableHasNoRowidColumn)
{
    // SQLite has no rowid to select in such a table, so a generated SELECT naming it would fail to
    // prepare. The two fields are k and v alone.
    FDb.Execute(u"create table w(k text primary key, v) without rowid; insert into w values('x', 1)"_s);
    TDLTable w;
    w.SetDatabase(&FDb);
    w.SetTableName(u"w"_s);
    w.Open();
    EXPECT_TRUE(w.IsWithoutRowID());
    EXPECT_EQ(w.FieldCount(), 2);
    EXPECT_EQ(w.Fields()[0]->FieldName(), u"k"_s);
}

TEST_F(TableTest, TheSelectFollowsIndexFieldsFilterAndLimit)
{
    FTable.SetIndexFieldNames(u"grp;name"_s);
    // Only fields that are also in the index list can be seen to turn round here: grp stays
    // ascending while name gets DESC.
    FTable.SetDescFields(u"name"_s);
    FTable.SetLimit(10);
    // The argument decides whether the ORDER BY is written. The LIMIT clause has the offset first
    // and the count second, so a limit of 10 with no offset reads 0, 10.
    EXPECT_EQ(FTable.BuildTableSQL(true),
        u"select rowid as rowid, * from [t]\r\n ORDER BY [grp], [name] DESC\r\n LIMIT 0, 10 "_s);
    // SQLite takes a negative count as no limit, so LIMIT 5, -1 skips five rows and returns the
    // rest. The clause has to stay for the sake of the offset, since SQLite accepts no offset
    // without a limit.
    FTable.SetLimit(-1);
    FTable.SetOffset(5);
    EXPECT_EQ(FTable.BuildTableSQL(false), u"select rowid as rowid, * from [t]\r\n LIMIT 5, -1 "_s);
    // With offset 0 and limit -1 there is nothing left to restrict, and the LIMIT clause
    // disappears altogether.
    FTable.SetOffset(0);
    FTable.SetFilter(u"grp = 1"_s);
    FTable.SetFiltered(true);
    EXPECT_EQ(FTable.BuildTableSQL(false), u"select rowid as rowid, * from [t]\r\n WHERE grp = 1"_s);
    FTable.Open();
    EXPECT_TRUE(FTable.ServerFilter());
    // Both rows have grp 1, so the descending name decides: 'b' (id 2) comes before 'a' (id 1).
    EXPECT_EQ(Ids(FTable), (QList<int>{2, 1})) << "by grp, then name descending";
}

TEST_F(TableTest, WithoutAnIndexChoiceThereIsNoOrderBy)
{
    EXPECT_FALSE(FTable.BuildTableSQL(true).contains(u"ORDER BY"_s));
    FTable.UpdateIndexDefs();
    // The single definition is the integer primary key. It has no index behind it and so carries
    // an empty name, which makes the next step a special case.
    ASSERT_EQ(FTable.IndexDefs().Count(), 1);
    // An empty index name means no choice. It must not be matched with the key definition, whose
    // name is empty too, or an ORDER BY would appear.
    FTable.SetIndexName(QString());
    FTable.Open();
    EXPECT_FALSE(FTable.CurrentSQL().contains(u"ORDER BY"_s));
}

TEST_F(TableTest, ADetailFollowsItsMasterAndANullLinkMatchesNulls)
{
    FDb.Execute(u"create table g(gid integer, label text); insert into g values(1, 'one'), (2, 'two'), (null, 'none')"_s);
    TDLTable master;
    master.SetDatabase(&FDb);
    master.SetTableName(u"g"_s);
    master.Open();
    TDataSource source;
    source.SetDataSet(&master);
    // Detail and master fields are paired by position: the first index field, grp, is compared
    // with the first master field, gid.
    FTable.SetIndexFieldNames(u"grp"_s);
    FTable.SetMasterSource(&source);
    FTable.SetMasterFields(u"gid"_s);
    FTable.Open();
    EXPECT_EQ(Ids(FTable), (QList<int>{1, 2}));
    EXPECT_EQ(FTable.RecordCount(), 2);
    EXPECT_TRUE(FTable.CurrentSQL().contains(u" WHERE ([grp] = 1)"_s));
    // Moving the master is enough to requery the open detail. It goes from gid 1 with two details
    // to gid 2 with one, and a count kept from before would still say 2.
    master.Next();
    EXPECT_EQ(FTable.RecordCount(), 1) << "the new master's rows are counted anew";
    EXPECT_EQ(Ids(FTable), (QList<int>{3}));
    // The link value is filled in when the record is begun, so the posted row belongs to the
    // current master without the test setting grp.
    FTable.Append();
    EXPECT_EQ(FTable.FieldByName(u"grp"_s)->AsInteger(), 2) << "a new detail takes the master's value";
    FTable.FieldByName(u"name"_s)->SetAsString(u"e"_s);
    FTable.Post();
    EXPECT_EQ(Value(u"select grp from t where name = 'e'"_s), u"2"_s);
    // The last master row has a NULL gid. In SQL a comparison with = NULL is never true, so the
    // link has to be written as IS NULL to find id 4.
    master.Last();
    ASSERT_TRUE(master.FieldByName(u"gid"_s)->IsNull());
    EXPECT_TRUE(FTable.CurrentSQL().contains(u"([grp] IS NULL )"_s));
    EXPECT_EQ(Ids(FTable), (QList<int>{4}));

    // The filter is added to the link with AND and put in parentheses, so an OR inside a filter
    // could not let in rows of another master.
    FTable.SetFilter(u"name <> 'x'"_s);
    FTable.SetFiltered(true);
    EXPECT_TRUE(FTable.CurrentSQL().contains(u"\r\n AND (name <> 'x')"_s));
}

TEST_F(TableTest, LinksThatCannotWorkAreRefused)
{
    // A source that shows the detail itself would make the table its own master, and each move
    // would requery the set being moved. The refusal comes from the setter, before anything is
    // opened.
    TDataSource own;
    own.SetDataSet(&FTable);
    EXPECT_EQ(ErrorOf([&] { FTable.SetMasterSource(&own); }), u"Circular reference"_s);

    TDLTable master;
    master.SetDatabase(&FDb);
    master.SetTableName(u"t"_s);
    master.Open();
    TDataSource source;
    source.SetDataSet(&master);
    // The source and the master field are both accepted here. The missing partner is noticed only
    // at Open, when the fields are paired, and asking for index field 0 directly raises the same
    // message.
    FTable.SetMasterSource(&source);
    FTable.SetMasterFields(u"id"_s);   // no IndexFieldNames: no detail field at that position
    EXPECT_EQ(ErrorOf([&] { FTable.Open(); }), u"Index field missing"_s);
    EXPECT_EQ(ErrorOf([&] { FTable.GetIndexField(0); }), u"Index field missing"_s);
}

TEST_F(TableTest, IndexDefinitionsNameTheRowidAliasOrTheAutomaticIndex)
{
    // Only the exact type INTEGER makes a primary key an alias of the rowid. The key of a
    // therefore has no index, while the INT key of b gets an automatic one.
    FDb.Execute(u"create table a(id integer primary key, v); create table b(id int primary key, v unique);"
                "create index b_v on b(v desc)"_s);
    TIndexDefs defs;
    FDb.UpdateIndexDefs(u"a"_s, defs);
    ASSERT_EQ(defs.Count(), 1);
    // With no index to name, the definition has an empty name but still lists its field and counts
    // as primary and unique.
    EXPECT_EQ(defs[0].Name, u""_s);
    EXPECT_EQ(defs[0].Fields, u"id"_s);
    EXPECT_EQ(defs[0].Options, ixPrimary | ixUnique);
    // The same list is passed again, now with a schema-qualified name. The final count of 3 shows
    // that the entry for a was replaced and not added to.
    FDb.UpdateIndexDefs(u"main.b"_s, defs);
    QStringList primary;
    for (int i = 0; i < defs.Count(); ++i)
        if (defs[i].Options & ixPrimary)
            primary << defs[i].Name + u':' + defs[i].Fields;
    EXPECT_EQ(primary, (QStringList{u"sqlite_autoindex_b_1:id"_s}));
    // The automatic index of the key, the automatic index of the UNIQUE column v, and b_v.
    EXPECT_EQ(defs.Count(), 3);
}

TEST_F(TableTest, CreateTableRunsOneScriptWithItsKeyAndIndexes)
{
    QStringList statements;
    // The handler records the text of what the connection runs, which is how the generated script
    // can be looked at.
    FDb.BeforeExecute = [&](QObject*, const QString& sql) { statements << sql; };
    TDLTable made;
    made.SetDatabase(&FDb);
    made.SetTableName(u"made"_s);
    made.FieldDefs().Add(u"code"_s, ftWideString, 10, true);
    made.FieldDefs().Add(u"label"_s, ftWideString, 40);
    made.IndexDefs().Add(u"pk_made"_s, u"code"_s, ixPrimary);
    made.IndexDefs().Add(u"made_label"_s, u"label"_s, ixUnique).CaseInsFields = u"label"_s;
    made.CreateTable();
    // The handler holds a reference to a local list while the connection belongs to the fixture,
    // so it is taken off before the function ends. This also keeps later statements out of the
    // list.
    FDb.BeforeExecute = nullptr;
    ASSERT_FALSE(statements.isEmpty());
    const QString script = statements.join(u'\n');
    EXPECT_TRUE(script.contains(u"CREATE TABLE"_s, Qt::CaseInsensitive)) << script.toStdString();
    EXPECT_TRUE(script.contains(u"CREATE UNIQUE INDEX"_s, Qt::CaseInsensitive)) << script.toStdString();
    // An origin of pk means that the index comes from a PRIMARY KEY clause in the table
    // definition; one made by CREATE INDEX would show origin c.
    EXPECT_EQ(Value(u"select count(*) from pragma_index_list('made') where origin = 'pk'"_s), u"1"_s);
    EXPECT_EQ(Value(u"select [unique] from pragma_index_list('made') where name = 'made_label'"_s), u"1"_s);
    EXPECT_EQ(Value(u"select [notnull] from pragma_table_info('made') where name = 'code'"_s), u"1"_s);
    EXPECT_TRUE(made.Exists());

    made.Open();
    made.Append();
    made.FieldByName(u"code"_s)->SetAsString(u"k"_s);
    made.Post();
    // Emptying works on the open dataset and leaves it open, whereas dropping the table is refused
    // until the dataset is closed.
    made.EmptyTable();
    EXPECT_TRUE(made.Active());
    EXPECT_EQ(Value(u"select count(*) from made"_s), u"0"_s);
    EXPECT_EQ(ErrorOf([&] { made.DeleteTable(); }), u"Cannot perform this operation on an open dataset"_s);
    made.Close();
    made.DeleteTable();
    EXPECT_FALSE(made.Exists());
}

// The rows of d get ids 1, 2 and 3 for integer 7, text '7' and real 7.5. As k has no type, SQLite
// converts neither side of the comparison, so the literal in the link must have the storage class
// of the master value: an unquoted 7 would find id 1 instead of id 2.
TEST_F(TableTest, AMasterValueIsMatchedAsItIsStored)
{
    // an untyped column holds 7 and '7': a text master value finds the text alone
    FDb.Execute(u"create table d(id integer primary key, k); insert into d(k) values(7), ('7'), (7.5);"
                "create table m(x text, y real); insert into m values('7', 7.5)"_s);
    TDLTable master;
    master.SetDatabase(&FDb);
    master.SetTableName(u"m"_s);
    master.Open();
    TDataSource source;
    source.SetDataSet(&master);
    TDLTable detail;
    detail.SetDatabase(&FDb);
    detail.SetTableName(u"d"_s);
    detail.SetIndexFieldNames(u"k"_s);
    detail.SetMasterSource(&source);
    detail.SetMasterFields(u"x"_s);
    detail.Open();
    EXPECT_EQ(Ids(detail), (QList<int>{2}));
    detail.Close();
    detail.SetMasterFields(u"y"_s);
    detail.Open();
    EXPECT_EQ(Ids(detail), (QList<int>{3}));
    EXPECT_TRUE(detail.CurrentSQL().contains(u"([k] = 7.5)"_s));
}

// SQLite refuses a write to a generated column, so the field is read-only and editing goes through
// a. Setting a from 4 to 5 makes twice 10 without the dataset sending it.
TEST_F(TableTest, AGeneratedColumnIsReadOnly)
{
    FDb.Execute(u"create table gen(id integer primary key, a integer, twice integer as (a * 2));"
                "insert into gen(a) values(4)"_s);
    TDLTable gen;
    gen.SetDatabase(&FDb);
    gen.SetTableName(u"gen"_s);
    gen.Open();
    EXPECT_TRUE(gen.FieldByName(u"twice"_s)->ReadOnly());
    EXPECT_FALSE(gen.FieldByName(u"a"_s)->ReadOnly());
    gen.Edit();
    gen.FieldByName(u"a"_s)->SetAsInteger(5);
    gen.Post();
    EXPECT_EQ(Value(u"select twice from gen"_s), u"10"_s);
}

TEST_F(TableTest, ARefreshThatChangesTheStatementCountsItsRowsAnew)
{
    // The rows split into 1000 with grp 1 and 600 with grp 2. The two sizes differ, so a count
    // left over from the other master cannot pass unnoticed.
    Fill(u"create table big(id integer primary key, grp integer)"_s,
        u"insert into big(grp) values(case when ?1 <= 1000 then 1 else 2 end)"_s, 1600);
    FDb.Execute(u"create table g(grp integer); insert into g values(1), (2)"_s);
    TDLTable master;
    master.SetDatabase(&FDb);
    master.SetTableName(u"g"_s);
    master.Open();
    TDataSource source;
    source.SetDataSet(&master);
    TDLTable detail;
    detail.SetDatabase(&FDb);
    detail.SetTableName(u"big"_s);
    detail.SetRecordCounting(true);
    detail.SetIndexFieldNames(u"grp"_s);
    detail.SetMasterSource(&source);
    detail.SetMasterFields(u"grp"_s);
    detail.Open();
    EXPECT_EQ(detail.RecordCount(), 1000);
    master.Next();
    EXPECT_EQ(detail.RecordCount(), 600) << "not the count of the last master's rows";

    // a refresh that finds its record at once keeps no count of another statement
    detail.SetMasterSource(nullptr);
    // The link is taken away completely, source, master fields and index fields, so the reopened
    // detail selects all 1600 rows.
    detail.SetMasterFields(QString());
    detail.SetIndexFieldNames(QString());
    detail.Close();
    detail.Open();
    EXPECT_EQ(detail.RecordCount(), 1600);
    // The limit changes the statement while the dataset is open. The current record, id 1, is
    // still within the first 700 rows, so only the count can show that the old total of 1600 was
    // dropped.
    detail.SetLimit(700);
    EXPECT_EQ(detail.FieldByName(u"id"_s)->AsInteger(), 1);
    EXPECT_EQ(detail.RecordCount(), 700);
}

namespace {

// One row for the appender tests: what is set, through the dataset's fields.
struct TAppendRow
{
    const char* Name;
    // Called between BeginRecord and WriteRecord. It may raise, for instance when a field does not
    // take the value, and that counts as a refusal of the row.
    std::function<void(TDataSet&)> Fill;
};

// The rows, written through a fresh record each; a refused row's message
// instead of its record.
QStringList AppendRows(TRecordAppender& Appender, const std::vector<TAppendRow>& Rows)
{
    // The log has one entry per row in input order, so two appenders can be compared entry by
    // entry and a position in the log is the position of the row.
    QStringList log;
    for (const TAppendRow& row : Rows) {
        try {
            Appender.BeginRecord();
            row.Fill(*Appender.DataSet());
            Appender.WriteRecord();
            log << u"stored"_s;
        } catch (const Exception& e) {
            // The begun record has to be dropped before the next BeginRecord, or the values of the
            // refused row would still be pending. The loop then goes on, since one refusal must
            // not stop the rows after it.
            Appender.CancelRecord();
            log << e.Message();
        }
    }
    // Finish comes once, after the last row, even if that row was refused. Callers look at the
    // dataset's state and record count only after it.
    Appender.Finish();
    return log;
}

// The columns cover the ways a row can be completed or refused: dflt has a default that an
// explicit NULL overrides, req has to be given, and u accepts many NULLs but each value once.
const char* const kAppendColumns = "(id integer primary key, n integer, r real, t text, b blob, d date, "
                                   "flag boolean, dflt text default 'dv', req text not null, "
                                   "u integer unique)";

} // namespace

// The appender writes without posting; what it stores and refuses must be
// what Append and Post store and refuse, row by row, with and without
// InsertNulls.
TEST_F(TableTest, TheAppenderStoresAndRefusesWhatPostingDoes)
{
    // Makes a step that looks up the field by name when it runs, so the same step works on
    // whichever table the appender writes to.
    const auto set = [](const char* name, const QVariant& value) {
        return [name, value](TDataSet& ds) { ds.FieldByName(QString::fromLatin1(name))->SetAsVariant(value); };
    };
    // Joins steps into one. They are copied into a vector because the array behind an initializer
    // list is gone after the full expression, while the returned closure lives on in the rows.
    const auto all = [](std::initializer_list<std::function<void(TDataSet&)>> steps) {
        return [steps = std::vector<std::function<void(TDataSet&)>>(steps)](TDataSet& ds) {
            for (const auto& step : steps)
                step(ds);
        };
    };
    // The order matters. The first row takes u = 1, which makes the fourth a duplicate, and the
    // rows at index 2 to 4 are the refused ones, a range the loop below tests by number. New rows
    // belong after these.
    const std::vector<TAppendRow> rows = {
        {"every column", all({set("n", qint64(9007199254740993)), set("r", 0.1 + 0.2), set("t", u"Zoë 🙂"_s),
                              [](TDataSet& ds) { ds.FieldByName(u"b"_s)->SetAsBytes(QByteArray("\0\1\xff", 3)); },
                              set("d", u"2024-02-29"_s), set("flag", true), set("req", u"r1"_s), set("u", 1)})},
        {"only the required one: defaults and NULLs", set("req", u"r2"_s)},
        {"a required one left NULL", set("n", 5)},
        {"a duplicate unique value", all({set("req", u"r4"_s), set("u", 1)})},
        {"a text no integer field takes", [](TDataSet& ds) { ds.FieldByName(u"n"_s)->SetAsString(u"abc"_s); }},
        {"an empty text and a NULL set on purpose",
            all({set("t", u""_s), set("req", u"r6"_s), [](TDataSet& ds) { ds.FieldByName(u"dflt"_s)->Clear(); }})},
        {"another set of columns", all({set("r", -0.0), set("req", u"r7"_s), set("u", 2)})},
        {"the first set of columns again", all({set("n", -1), set("r", 1e300), set("t", u"x"_s), set("req", u"r8"_s)})},
    };
    // More column lists than the appender keeps statements for, then the
    // first ones again: a statement given up must not be taken for another's.
    std::vector<TAppendRow> manyLists = rows;
    // Each pair of names gives a different column list. With j starting at i + 1 and stepping by
    // 3, a round makes 12 lists, such as n with r, n with flag and n with b.
    const char* const optional[] = {"n", "r", "t", "d", "flag", "dflt", "u", "b"};
    // The second round repeats the 12 lists with other texts. Some rows clash on purpose of the
    // comparison too: i = 2 and i = 5 both reach j = 6, so u is given 6 twice in round 0 and the
    // UNIQUE constraint refuses the second.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < int(std::size(optional)); ++i)
            for (int j = i + 1; j < int(std::size(optional)); j += 3)
                manyLists.push_back({"one of many column lists",
                    all({set("req", u"many"_s), set(optional[i], 10 + i), set(optional[j], u"%1"_s.arg(round * 100 + j))})});
    for (const bool insertNulls : {false, true}) {
        SCOPED_TRACE(insertNulls ? "InsertNulls" : "fields never set left out");
        // Both tables are made anew for each mode from the same column text, so they can differ
        // only by how their rows were written.
        FDb.Execute(u"drop table if exists posted; drop table if exists appended; create table posted "_s
            + QString::fromLatin1(kAppendColumns) + u"; create table appended "_s + QString::fromLatin1(kAppendColumns));
        TDLTable posted, appended;
        for (TDLTable* table : {&posted, &appended}) {
            table->SetDatabase(&FDb);
            table->SetKeysetPaging(true);
            table->SetInsertNulls(insertNulls);
            table->SetTableName(table == &posted ? u"posted"_s : u"appended"_s);
            table->Open();
        }
        // The base class used directly is the yardstick: it appends and posts each record through
        // the dataset.
        TRecordAppender posting(&posted);
        const std::unique_ptr<TRecordAppender> fast = appended.MakeRecordAppender();
        // Without this check the test could compare posting with posting and pass while proving
        // nothing.
        ASSERT_NE(typeid(*fast), typeid(TRecordAppender)) << "the table gives its own appender";
        // SQLite puts the table name into constraint messages, so the names are made alike before
        // the logs are compared.
        const QStringList postedLog = AppendRows(posting, manyLists).replaceInStrings(u"posted"_s, u"appended"_s);
        const QStringList appendedLog = AppendRows(*fast, manyLists);
        EXPECT_EQ(appendedLog, postedLog);
        // Guards the indexing below, which takes one log entry for each row.
        ASSERT_EQ(appendedLog.size(), qsizetype(manyLists.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].Name);
            const bool refused = i >= 2 && i <= 4;
            EXPECT_EQ(appendedLog[qsizetype(i)] != u"stored"_s, refused) << appendedLog[qsizetype(i)].toStdString();
        }
        EXPECT_EQ(ZelTest::TableDigest(FDb, u"appended"_s), ZelTest::TableDigest(FDb, u"posted"_s));
        // Finished, the dataset browses and shows every stored row.
        EXPECT_EQ(appended.State(), dsBrowse);
        EXPECT_EQ(Ids(appended), Ids(posted));
        EXPECT_GT(appended.RecordCount(), 5 + 10);
        // Equal digests show that the tables agree; this shows that the dataset's own count agrees
        // with the rows reported as stored.
        EXPECT_EQ(appended.RecordCount(), int(appendedLog.count(u"stored"_s)));
        EXPECT_EQ(Value(u"pragma integrity_check"_s), u"ok"_s);
    }
}

// An appender that skips posting would also skip the event handlers. The choice is made when the
// appender is asked for: the same open table gives its own kind before AfterPost is set and the
// posting kind afterwards.
TEST_F(TableTest, HandlersOfInsertOrPostKeepThePostingAppender)
{
    FTable.Open();
    EXPECT_NE(typeid(*FTable.MakeRecordAppender()), typeid(TRecordAppender));
    int posts = 0;
    FTable.AfterPost = [&](TDataSet*) { ++posts; };
    const std::unique_ptr<TRecordAppender> appender = FTable.MakeRecordAppender();
    EXPECT_EQ(typeid(*appender), typeid(TRecordAppender));
    AppendRows(*appender, {{"one", [](TDataSet& ds) { ds.FieldByName(u"name"_s)->SetAsString(u"e"_s); }}});
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(Value(u"select group_concat(name, '') from t"_s), u"abcde"_s);
    FTable.Close();
    EXPECT_EQ(typeid(*FTable.MakeRecordAppender()), typeid(TRecordAppender)) << "a closed dataset";
}

// The Scripting tab's copy of a script's data set into a memory table:
// what the appender copies must be what posting each record copies, for
// every storage class, NULLs, BLOBs and column names that need quoting.
TEST_F(TableTest, CopyRecsIntoAMemoryTableKeepsWhatPostingKeeps)
{
    // Several values do not fit their declared column, such as a text under integer or 45000.5
    // under date. SQLite stores them with their own storage class, and a copy that went through
    // the declared type would change or lose them.
    FDb.Execute(u"create table src(id integer primary key, \"a b\" integer, \"x]y\" real, \"q\"\"t\" text, "
                "blb blob, \"Zoë\" text, mixed, day date, ok boolean);"
                "insert into src values(1, 1, 1.5, 'one', x'00ff', 'ä', 1, '2024-01-02', 1),"
                "(2, null, null, null, null, null, null, null, null),"
                "(3, 'text in an integer column', 2, '', x'', '🙂', 2.5, 45000.5, 'yes'),"
                "(4, 9223372036854775807, -0.0, 'line' || char(10) || 'break', zeroblob(3), 'z', x'41', 'not a day', 0),"
                "(5, 3, 1e-300, 'five', null, 'f', 'txt', 2460000, 2)"_s);
    TDLTable source;
    source.SetDatabase(&FDb);
    source.SetTableName(u"src"_s);
    source.SetKeysetPaging(true);
    source.Open();
    // These are pointers to the fields of source, which stays open through both rounds. The new
    // table takes its column names and types from them.
    std::vector<TField*> fields;
    for (int i = 0; i < source.FieldCount(); ++i)
        fields.push_back(source.Fields()[i]);
    QString digests[2];
    // Posting runs first and fills digest 0, the reference; the appender's result goes into digest
    // 1.
    for (const bool posting : {true, false}) {
        SCOPED_TRACE(posting ? "posting" : "appending");
        TDLSQLiteDatabase memory;
        memory.SetSQLite3Driver(&FDriver);
        memory.SetFileName(u":memory:"_s);
        memory.SetConnected(true);
        TDLTable data;
        data.SetDatabase(&memory);
        data.SetTableName(u"data"_s);
        data.SetKeysetPaging(true);
        data.AssignFields(fields);
        data.CreateTable();
        // The handler does nothing. Its presence alone makes the table fall back to posting each
        // record.
        if (posting)
            data.BeforePost = [](TDataSet*) {};
        data.CopyRecs(&source, {});
        EXPECT_EQ(data.State(), dsBrowse);
        EXPECT_EQ(data.RecordCount(), 5);
        digests[posting ? 0 : 1] = ZelTest::TableDigest(memory, u"data"_s);
        data.Close();
    }
    EXPECT_EQ(digests[1], digests[0]);
    // Two empty copies would have equal digests as well, so the row count is checked on the
    // reference.
    EXPECT_TRUE(digests[0].startsWith(u"5 rows; rowid="_s)) << digests[0].toStdString();
}

// The copy writes its rows in blocks of many rows a statement: whole blocks,
// a short last one, and a row the table refuses at the start of a block,
// inside one or in the short last one: by a UNIQUE constraint (the failed
// statement's rows are taken back) and by a trigger's RAISE(FAIL), which
// keeps the rows a failed statement wrote before the refused one. Posting
// each record stores the rows before the refused one and raises at it; the
// block copy must store the same rows, each once, and raise the same error.
TEST_F(TableTest, CopyRecsInBlocksStoresAndRefusesWhatPostingDoes)
{
    // 257 is a prime number, so no block size from 2 to 256 divides it and a short last block
    // always remains.
    constexpr int kRows = 257;
    // The first matching CASE branch wins: row 35 gets a NULL blob, row 10 an empty one and row 3
    // the bytes of 0003. Every eleventh v is an empty text, so NULL, empty and filled values are
    // mixed within a block.
    FDb.Execute(u"create table many(id integer primary key, v text, r real, b blob, u integer);"
                "insert into many with recursive s(i) as (select 1 union all select i + 1 from s where i < %1) "
                "select i, case when i % 11 = 0 then '' else 'v' || i end, i / 4.0, "
                "case when i % 7 = 0 then null when i % 5 = 0 then x'' else cast(printf('%04d', i) as blob) end, i "
                "from s"_s.arg(kRows));
    struct TCase
    {
        const char* Name;
        int RefusedAt;   // 0: none
        bool ByTrigger;  // else by the UNIQUE constraint
    };
    const TCase cases[] = {
        {"every row", 0, false},
        {"refused inside the second block", 150, false},
        {"refused inside a block by RAISE(FAIL)", 150, true},
        {"refused as the first row of a block", 101, false},
        {"refused in the short last block by RAISE(FAIL)", 230, true},
    };
    // The cases share the table many, and the update in each one rewrites u in every row, which
    // undoes the duplicate of the case before. Trigger cases pass 0, which matches no id, so their
    // u values are all distinct and only the trigger can refuse.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // the refused row repeats the first row's unique value
        FDb.Execute(u"update many set u = case when id = %1 then 1 else id end"_s.arg(c.ByTrigger ? 0 : c.RefusedAt));
        // Taken after the update, so the comparison at the end of the case covers the copying
        // alone.
        const QString sourceDigest = ZelTest::TableDigest(FDb, u"many"_s);
        TDLTable source;
        source.SetDatabase(&FDb);
        source.SetTableName(u"many"_s);
        source.SetKeysetPaging(true);
        source.Open();
        QString digests[2];
        QString errors[2];
        for (const bool posting : {true, false}) {
            SCOPED_TRACE(posting ? "posting" : "appending");
            TDLSQLiteDatabase memory;
            memory.SetSQLite3Driver(&FDriver);
            memory.SetFileName(u":memory:"_s);
            memory.SetConnected(true);
            // Here id is a plain column and not a key, so SQLite numbers the rowids itself in the
            // order of insertion. That is what makes comparing id with rowid a test of order and
            // of rows written twice.
            memory.Execute(u"create table data(id integer, v text, r real, b blob, u integer unique)"_s);
            if (c.ByTrigger)
                memory.Execute(u"create trigger refuse before insert on data when new.id = %1 "
                               "begin select raise(fail, 'refused row'); end"_s.arg(c.RefusedAt));
            TDLTable data;
            data.SetDatabase(&memory);
            data.SetTableName(u"data"_s);
            data.SetKeysetPaging(true);
            if (posting)
                data.BeforePost = [](TDataSet*) {};
            errors[posting ? 0 : 1] = ErrorOf([&] { data.CopyRecs(&source, {}); });
            digests[posting ? 0 : 1] = ZelTest::TableDigest(memory, u"data"_s);
            // A refusal at row 150 must leave exactly 149 rows, also where the failed statement's
            // earlier rows were taken back and have to be written again.
            EXPECT_EQ(memory.QueryFirstValue(u"select count(*) from data"_s).toInt(),
                c.RefusedAt == 0 ? kRows : c.RefusedAt - 1);
            EXPECT_EQ(memory.QueryFirstValue(u"select count(*) from data where id <> rowid"_s), u"0"_s)
                << "each row once, in the source's order";
            EXPECT_EQ(memory.QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);
        }
        EXPECT_EQ(errors[1], errors[0]);
        // An error has to be reported exactly in the cases with a refused row. Equal messages
        // alone would also hold if neither way had raised.
        EXPECT_EQ(errors[0] == u"<no error>"_s, c.RefusedAt == 0) << errors[0].toStdString();
        EXPECT_EQ(digests[1], digests[0]);
        EXPECT_EQ(ZelTest::TableDigest(FDb, u"many"_s), sourceDigest) << "the source is read only";
    }
}
