// The table dataset on real files: its generated SELECT, the rowid column,
// master and detail, creating, emptying and dropping tables, index definitions.
#include "Zel.SQLite3.Table.h"

#include "Zel.SQLite3.SQLDataSet.Fixture.h"

using namespace Qt::StringLiterals;

namespace {

class TableTest : public SQLDataSetFixture
{
protected:
    void SetUp() override
    {
        SQLDataSetFixture::SetUp();
        FDb.Execute(u"create table t(id integer primary key, name text not null, grp integer);"
                    "insert into t values(1, 'a', 1), (2, 'b', 1), (3, 'c', 2), (4, 'd', null)"_s);
        FTable.SetDatabase(&FDb);
        FTable.SetTableName(u"t"_s);
    }

    TDLTable FTable;
};

} // namespace

TEST_F(TableTest, OpensEveryColumnWithTheRowidInFrontAndHidden)
{
    FTable.Open();
    ASSERT_EQ(FTable.FieldCount(), 4);
    TField* rowid = FTable.Fields()[0];
    EXPECT_EQ(rowid->FieldName(), u"rowid"_s);
    EXPECT_FALSE(rowid->Visible());
    EXPECT_TRUE(FTable.FieldByName(u"name"_s)->Required()) << "NOT NULL of the table";
    EXPECT_TRUE(FTable.CanModify());
    EXPECT_EQ(Ids(FTable), (QList<int>{1, 2, 3, 4}));
    EXPECT_FALSE(FTable.IsWithoutRowID());
    FTable.Close();
    FTable.SetShowRowID(true);
    FTable.Open();
    EXPECT_TRUE(FTable.Fields()[0]->Visible());
}

TEST_F(TableTest, AWithoutRowidTableHasNoRowidColumn)
{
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
    FTable.SetDescFields(u"name"_s);
    FTable.SetLimit(10);
    EXPECT_EQ(FTable.BuildTableSQL(true),
        u"select rowid as rowid, * from [t]\r\n ORDER BY [grp], [name] DESC\r\n LIMIT 0, 10 "_s);
    FTable.SetLimit(-1);
    FTable.SetOffset(5);
    EXPECT_EQ(FTable.BuildTableSQL(false), u"select rowid as rowid, * from [t]\r\n LIMIT 5, -1 "_s);
    FTable.SetOffset(0);
    FTable.SetFilter(u"grp = 1"_s);
    FTable.SetFiltered(true);
    EXPECT_EQ(FTable.BuildTableSQL(false), u"select rowid as rowid, * from [t]\r\n WHERE grp = 1"_s);
    FTable.Open();
    EXPECT_TRUE(FTable.ServerFilter());
    EXPECT_EQ(Ids(FTable), (QList<int>{2, 1})) << "by grp, then name descending";
}

TEST_F(TableTest, WithoutAnIndexChoiceThereIsNoOrderBy)
{
    EXPECT_FALSE(FTable.BuildTableSQL(true).contains(u"ORDER BY"_s));
    FTable.UpdateIndexDefs();
    ASSERT_EQ(FTable.IndexDefs().Count(), 1);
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
    FTable.SetIndexFieldNames(u"grp"_s);
    FTable.SetMasterSource(&source);
    FTable.SetMasterFields(u"gid"_s);
    FTable.Open();
    EXPECT_EQ(Ids(FTable), (QList<int>{1, 2}));
    EXPECT_TRUE(FTable.CurrentSQL().contains(u" WHERE ([grp] = 1)"_s));
    master.Next();
    EXPECT_EQ(Ids(FTable), (QList<int>{3}));
    FTable.Append();
    EXPECT_EQ(FTable.FieldByName(u"grp"_s)->AsInteger(), 2) << "a new detail takes the master's value";
    FTable.FieldByName(u"name"_s)->SetAsString(u"e"_s);
    FTable.Post();
    EXPECT_EQ(Value(u"select grp from t where name = 'e'"_s), u"2"_s);
    master.Last();
    ASSERT_TRUE(master.FieldByName(u"gid"_s)->IsNull());
    EXPECT_TRUE(FTable.CurrentSQL().contains(u"([grp] IS NULL )"_s));
    EXPECT_EQ(Ids(FTable), (QList<int>{4}));

    FTable.SetFilter(u"name <> 'x'"_s);
    FTable.SetFiltered(true);
    EXPECT_TRUE(FTable.CurrentSQL().contains(u"\r\n AND (name <> 'x')"_s));
}

TEST_F(TableTest, LinksThatCannotWorkAreRefused)
{
    TDataSource own;
    own.SetDataSet(&FTable);
    EXPECT_EQ(ErrorOf([&] { FTable.SetMasterSource(&own); }), u"Circular reference"_s);

    TDLTable master;
    master.SetDatabase(&FDb);
    master.SetTableName(u"t"_s);
    master.Open();
    TDataSource source;
    source.SetDataSet(&master);
    FTable.SetMasterSource(&source);
    FTable.SetMasterFields(u"id"_s);   // no IndexFieldNames: no detail field at that position
    EXPECT_EQ(ErrorOf([&] { FTable.Open(); }), u"Index field missing"_s);
    EXPECT_EQ(ErrorOf([&] { FTable.GetIndexField(0); }), u"Index field missing"_s);
}

TEST_F(TableTest, IndexDefinitionsNameTheRowidAliasOrTheAutomaticIndex)
{
    FDb.Execute(u"create table a(id integer primary key, v); create table b(id int primary key, v unique);"
                "create index b_v on b(v desc)"_s);
    TIndexDefs defs;
    FDb.UpdateIndexDefs(u"a"_s, defs);
    ASSERT_EQ(defs.Count(), 1);
    EXPECT_EQ(defs[0].Name, u""_s);
    EXPECT_EQ(defs[0].Fields, u"id"_s);
    EXPECT_EQ(defs[0].Options, ixPrimary | ixUnique);
    FDb.UpdateIndexDefs(u"main.b"_s, defs);
    QStringList primary;
    for (int i = 0; i < defs.Count(); ++i)
        if (defs[i].Options & ixPrimary)
            primary << defs[i].Name + u':' + defs[i].Fields;
    EXPECT_EQ(primary, (QStringList{u"sqlite_autoindex_b_1:id"_s}));
    EXPECT_EQ(defs.Count(), 3);
}

TEST_F(TableTest, CreateTableRunsOneScriptWithItsKeyAndIndexes)
{
    QStringList statements;
    FDb.BeforeExecute = [&](QObject*, const QString& sql) { statements << sql; };
    TDLTable made;
    made.SetDatabase(&FDb);
    made.SetTableName(u"made"_s);
    made.FieldDefs().Add(u"code"_s, ftWideString, 10, true);
    made.FieldDefs().Add(u"label"_s, ftWideString, 40);
    made.IndexDefs().Add(u"pk_made"_s, u"code"_s, ixPrimary);
    made.IndexDefs().Add(u"made_label"_s, u"label"_s, ixUnique).CaseInsFields = u"label"_s;
    made.CreateTable();
    FDb.BeforeExecute = nullptr;
    ASSERT_FALSE(statements.isEmpty());
    const QString script = statements.join(u'\n');
    EXPECT_TRUE(script.contains(u"CREATE TABLE"_s, Qt::CaseInsensitive)) << script.toStdString();
    EXPECT_TRUE(script.contains(u"CREATE UNIQUE INDEX"_s, Qt::CaseInsensitive)) << script.toStdString();
    EXPECT_EQ(Value(u"select count(*) from pragma_index_list('made') where origin = 'pk'"_s), u"1"_s);
    EXPECT_EQ(Value(u"select [unique] from pragma_index_list('made') where name = 'made_label'"_s), u"1"_s);
    EXPECT_EQ(Value(u"select [notnull] from pragma_table_info('made') where name = 'code'"_s), u"1"_s);
    EXPECT_TRUE(made.Exists());

    made.Open();
    made.Append();
    made.FieldByName(u"code"_s)->SetAsString(u"k"_s);
    made.Post();
    made.EmptyTable();
    EXPECT_TRUE(made.Active());
    EXPECT_EQ(Value(u"select count(*) from made"_s), u"0"_s);
    EXPECT_EQ(ErrorOf([&] { made.DeleteTable(); }), u"Cannot perform this operation on an open dataset"_s);
    made.Close();
    made.DeleteTable();
    EXPECT_FALSE(made.Exists());
}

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
