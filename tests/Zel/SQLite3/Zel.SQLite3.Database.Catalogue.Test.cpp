// The connection's column information and catalogue queries, on real files
// through Debian's library.
#include "Zel.SQLite3.Database.h"

#include "Zel.Data.FloatField.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DataSet.ListStore.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class CatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(FDriver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        SetIdentifierQuotePair(u"[]"_s);
        FDb.SetSQLite3Driver(&FDriver);
        FDb.SetFileName(FDir.path() + u"/main.db"_s);
        FDb.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        if (!FDb.Connected())
            FDb.SetConnected(true);
    }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }

    QTemporaryDir FDir;
    TSQLite3Driver FDriver;
    TDLSQLiteDatabase FDb;
};

template <class F>
QString ErrorOf(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"<no error>"_s;
}

} // namespace

TEST_F(CatalogueTest, GetFieldsReadsTheTableColumnsOfAnySchema)
{
    FDb.Execute(u"create table t (id integer primary key, name varchar(20) not null default 'x', "
                "price numeric(10,2), note, g as (id * 2))"_s);
    FDb.Execute(u"create temp table tt (a text)"_s);
    TFieldRecordArray recs;
    FDb.GetFields(u"t"_s, recs);
    ASSERT_EQ(recs.size(), 4u);   // the generated column is not a table_info column
    EXPECT_EQ(recs[0].FieldName, u"id"_s);
    EXPECT_EQ(recs[0].DataType, ftLargeint);
    EXPECT_FALSE(recs[0].Required);
    EXPECT_EQ(recs[1].FullSQLType, u"varchar(20)"_s);
    EXPECT_EQ(recs[1].SQLType, u"varchar"_s);
    EXPECT_EQ(recs[1].DataType, ftWideString);
    EXPECT_EQ(recs[1].Size, 20);
    EXPECT_TRUE(recs[1].Required);
    EXPECT_EQ(recs[1].DefaultValue, u"'x'"_s);
    EXPECT_EQ(recs[2].DataType, ftFloat);
    EXPECT_EQ(recs[2].Size, 10);
    EXPECT_EQ(recs[2].Scale, 2);
    EXPECT_EQ(recs[2].Precision, 0);
    EXPECT_EQ(recs[3].FullSQLType, u""_s);
    EXPECT_EQ(recs[3].Scale, -1);
    for (const TFieldRecord& r : recs) {
        EXPECT_TRUE(r.OriginalFieldName.isEmpty());
        EXPECT_FALSE(r.Generated);
    }

    FDb.GetFields(u"temp.tt"_s, recs);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].FieldName, u"a"_s);
    FDb.GetFields(u"missing"_s, recs);
    EXPECT_TRUE(recs.empty());
}

TEST_F(CatalogueTest, TypeMappingFormsClearTheirOutTexts)
{
    QString type = u"old"_s, size = u"old"_s, scale = u"old"_s;
    FDb.SQLStrToDataType(u"DOUBLE PRECISION"_s, type, size, scale);
    EXPECT_EQ(type, u"DOUBLE PRECISION"_s);
    EXPECT_EQ(size, u""_s);
    EXPECT_EQ(scale, u""_s);
    TFieldType dataType = ftUnknown;
    size = scale = u"old"_s;
    FDb.SQLStrToDataType(u"money"_s, dataType, size, scale);
    EXPECT_EQ(dataType, ftCurrency);
    EXPECT_EQ(size, u""_s);
    EXPECT_EQ(scale, u""_s);
    int n = 5, d = 5;
    FDb.SQLStrToDataType(u"nvarchar(9000)"_s, dataType, n, d);
    EXPECT_EQ(dataType, ftWideMemo);
    EXPECT_EQ(ErrorOf([&] { FDb.SQLStrToDataType(u"varchar(20)x"_s, dataType, n, d); }), u"Error reading field size"_s);
    EXPECT_EQ(FDb.DataTypeToSQLStr(ftFloat, 10, 2), u"FLOAT(10,2)"_s);
}

TEST_F(CatalogueTest, StatementColumnsGetUniqueNamesAndMappedTypes)
{
    FDb.Execute(u"create table t (id integer, n numeric(10,2), v varchar(9000), g guid, s varchar(50), x text)"_s);
    TFieldRecordArray recs;
    FDb.GetFieldsFromSQL(u"select id, id, 1 as Id, id + 0, n, v, g, s, x from t"_s, recs);
    ASSERT_EQ(recs.size(), 9u);
    EXPECT_EQ(recs[0].FieldName, u"id"_s);
    EXPECT_EQ(recs[1].FieldName, u"id_1"_s);
    EXPECT_EQ(recs[2].FieldName, u"Id_2"_s);
    EXPECT_EQ(recs[2].OriginalFieldName, u"Id"_s);
    EXPECT_EQ(recs[3].FullSQLType, u""_s);
    EXPECT_EQ(recs[3].DataType, ftWideString);
    EXPECT_EQ(recs[3].Size, 0);
    EXPECT_EQ(recs[4].DataType, ftFloat);
    EXPECT_EQ(recs[4].Size, 10);
    EXPECT_EQ(recs[4].Precision, 10);
    EXPECT_EQ(recs[4].Scale, 2);
    EXPECT_EQ(recs[4].SQLType, u"numeric"_s);
    EXPECT_EQ(recs[5].DataType, ftWideMemo);
    EXPECT_EQ(recs[5].Size, 0);

    // Definitions: a GUID is 38 wide, a string without size is a memo.
    TDLListDataSet ds;
    const std::unique_ptr<TSQLiteSQLHandle> handle = FDb.CreateSQLHandle(u"select id + 0 as e, n, v, g, s, x from t"_s);
    FDb.Prepare(*handle);
    FDb.InitializeFieldDefs(handle.get(), &ds);
    ASSERT_EQ(ds.FieldDefs().Count(), 6);
    const struct { TFieldType type; int size; } defs[] = {
        {ftWideMemo, 0}, {ftFloat, 0}, {ftWideMemo, 0}, {ftGuid, 38}, {ftWideString, 50}, {ftWideMemo, 0}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ds.FieldDefs()[i].DataType, defs[i].type);
        EXPECT_EQ(ds.FieldDefs()[i].Size, defs[i].size);
        EXPECT_FALSE(ds.FieldDefs()[i].Required);
        EXPECT_EQ(ds.FieldDefs()[i].Attributes, 0);
    }
    const auto* n = dynamic_cast<const TSQLiteFieldDef*>(&ds.FieldDefs()[1]);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Precision, 10);
    EXPECT_EQ(n->Scale(), 2);
    EXPECT_EQ(n->FullSQLType, u"numeric(10,2)"_s);
    EXPECT_EQ(n->OriginalFieldName, u"n"_s);
    // The definitions keep their class through a copy.
    const TFieldDefs copy = ds.FieldDefs();
    EXPECT_NE(dynamic_cast<const TSQLiteFieldDef*>(&copy[1]), nullptr);
    EXPECT_EQ(static_cast<const TSQLiteFieldDef&>(copy[1]).Scale(), 2);
}

TEST_F(CatalogueTest, AFieldOfTheDatasetDecidesTypeSizePrecisionAndScale)
{
    FDb.Execute(u"create table t (n numeric(10,2), s varchar(50))"_s);
    TDLListDataSet ds;
    auto* f = static_cast<TDLFloatField*>(ds.AddField(std::make_unique<TDLFloatField>(), u"n"_s));
    f->SetPrecision(7);
    f->SetScale(4);
    ds.AddField(std::make_unique<TWideStringField>(), u"s"_s, 12);
    const std::unique_ptr<TSQLiteSQLHandle> handle = FDb.CreateSQLHandle(u"select n, s from t"_s);
    FDb.Prepare(*handle);
    TFieldRecordArray recs;
    FDb.GetFieldRecs(&ds, handle.get(), recs);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].DataType, ftFloat);
    EXPECT_EQ(recs[0].Precision, 7);
    EXPECT_EQ(recs[0].Scale, 4);
    EXPECT_EQ(recs[0].SQLType, u""_s);   // the field decided: nothing else is read
    EXPECT_EQ(recs[1].Size, 12);
}

TEST_F(CatalogueTest, OriginsOfASelectOverOneTable)
{
    FDb.Execute(u"create table t (a varchar(10), b text, c as (a || b), primary key (a))"_s);
    TFieldInfoRecs fields;
    TTableInfoRecs tables;
    TDLListDataSet ds;
    FDb.GetFieldInfoFromSQL(u"select rowid, * from t"_s, fields, tables, &ds);
    ASSERT_EQ(tables.size(), 1u);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(tables[0].RowIDIndex, 0);
    EXPECT_EQ(tables[0].RowIDField, u"rowid"_s);
    EXPECT_EQ(tables[0].KeyFieldNames, u"[a]"_s);
    EXPECT_EQ(tables[0].OriginKeyFieldNames, u"[a]"_s);
    EXPECT_FALSE(fields[0].Generated);
    EXPECT_EQ(fields[1].DeclaredType.toLower(), u"varchar(10)"_s);
    EXPECT_EQ(fields[1].DataType, ftWideString);
    EXPECT_FALSE(fields[2].Generated);
    EXPECT_EQ(fields[3].FieldName, u"c"_s);
    EXPECT_TRUE(fields[3].Generated);
    for (const TFieldInfoRec& f : fields)
        EXPECT_EQ(f.TableIndex, 0);

    // The first rowid name is offered when no column carries it.
    FDb.GetFieldInfoFromSQL(u"select b from t"_s, fields, tables, &ds);
    EXPECT_EQ(tables[0].RowIDIndex, -1);
    EXPECT_EQ(tables[0].RowIDField, u"rowid"_s);
    EXPECT_EQ(tables[0].KeyFieldNames, u""_s);   // the key is not selected

    const struct { QString sql; QString keys; } cases[] = {
        {u"select a as A, b from t"_s, u"[a]"_s},
        {u"select a as x, b from t"_s, u""_s},
        {u"select a, a from t"_s, u""_s},
        {u"select a, b from t order by b"_s, u"[a]"_s},
        {u"select distinct a from t"_s, u""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        FDb.GetFieldInfoFromSQL(c.sql, fields, tables, &ds);
        ASSERT_EQ(tables.size(), 1u);
        EXPECT_EQ(tables[0].KeyFieldNames, c.keys);
    }
}

TEST_F(CatalogueTest, OriginsOfJoinsExpressionsAndTablelessSelects)
{
    FDb.Execute(u"create table t (id integer primary key, a text); create table u (id integer primary key, b text)"_s);
    TFieldInfoRecs fields;
    TTableInfoRecs tables;
    TDLListDataSet ds;
    FDb.GetFieldInfoFromSQL(u"select x.a, y.b, x.rowid from t x join u y on x.id = y.id"_s, fields, tables, &ds);
    ASSERT_EQ(tables.size(), 2u);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].TableIndex, 0);
    EXPECT_EQ(fields[1].TableIndex, 1);
    EXPECT_EQ(tables[0].TableAlias, u"x"_s);
    EXPECT_EQ(tables[0].RowIDIndex, 2);
    EXPECT_EQ(tables[1].RowIDIndex, -1);
    EXPECT_EQ(tables[1].RowIDField, u"rowid"_s);
    EXPECT_EQ(tables[0].KeyFieldNames, u""_s);
    EXPECT_EQ(tables[0].OriginKeyFieldNames, u""_s);

    // An expression column of a select with a table cannot be traced: an error.
    for (const QString& sql : {u"select a, id + 1 from t"_s, u"select a, upper(a) from t"_s}) {
        SCOPED_TRACE(sql.toStdString());
        EXPECT_THROW(FDb.GetFieldInfoFromSQL(sql, fields, tables, &ds), std::exception);
        EXPECT_EQ(tables.size(), 1u);   // what the earlier steps wrote stays
    }
    EXPECT_THROW(FDb.GetFieldInfoFromSQL(u"select nothing from t"_s, fields, tables, &ds), ESQLiteException);
    FDb.GetFieldInfoFromSQL(u"select 1"_s, fields, tables, &ds);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].TableIndex, 0);
    EXPECT_EQ(fields[0].FieldName, u""_s);
    EXPECT_EQ(fields[0].OriginalFieldName, u"1"_s);
    EXPECT_TRUE(tables.empty());
}

TEST_F(CatalogueTest, OriginsKeepToTheFieldsTheDatasetHas)
{
    FDb.Execute(u"create table t (a integer primary key, b text)"_s);
    TDLListDataSet ds;
    ds.AddField(std::make_unique<TLargeintField>(), u"a"_s);
    TFieldInfoRecs fields;
    TTableInfoRecs tables;
    FDb.GetFieldInfoFromSQL(u"select a, b from t"_s, fields, tables, &ds);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].FinalName, u"a"_s);
    EXPECT_EQ(tables[0].RowIDIndex, -1);   // a is the rowid alias, not a rowid name
    EXPECT_EQ(tables[0].KeyFieldNames, u"[a]"_s);
}

TEST_F(CatalogueTest, RowidNamesKeysAndIndexes)
{
    FDb.Execute(u"create table r (rowid text, x int);"
                "create table w (k text primary key, v) without rowid;"
                "create view v as select * from r;"
                "create virtual table f using fts5(body);"
                "create table p (id integer primary key, name text unique, z int);"
                "create index p_z on p (z desc, name);"
                "create index a_first on p (name);"
                "create table q (id int primary key, n);"_s);
    QStringList names;
    FDb.GetRowIDFields(u"r"_s, names);
    EXPECT_EQ(names, (QStringList{u"_rowid_"_s, u"oid"_s}));
    for (const QString& t : {u"w"_s, u"v"_s, u"f"_s, u"missing"_s}) {
        SCOPED_TRACE(t.toStdString());
        EXPECT_EQ(FDb.GetRowIDFieldName(t), u""_s);
    }
    EXPECT_TRUE(FDb.IsRowIDField(u"p"_s, u"OID"_s));
    EXPECT_FALSE(FDb.IsRowIDField(u"r"_s, u"rowid"_s));
    EXPECT_FALSE(FDb.IsRowIDField(u"w"_s, u"rowid"_s));
    EXPECT_EQ(FDb.GetKeyFieldNames(u"p"_s), u"rowid"_s);
    EXPECT_EQ(FDb.GetKeyFieldNames(u"w"_s), u"k"_s);
    EXPECT_EQ(FDb.GetKeyFieldNames(u"v"_s), u""_s);

    names.clear();
    FDb.GetIndexes(u"p"_s, names);
    EXPECT_EQ(names, (QStringList{u"p_z"_s, u"a_first"_s}));   // explicit ones only, catalogue order

    TIndexRecordArray recs;
    FDb.GetIndexes(u"main.p"_s, recs);
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[0].IndexName, u""_s);
    EXPECT_EQ(recs[0].Options, ixPrimary | ixUnique);
    EXPECT_EQ(recs[1].IndexName, u"a_first"_s);
    EXPECT_EQ(recs[1].Options, 0);
    EXPECT_EQ(recs[2].IndexName, u"p_z"_s);
    EXPECT_EQ(recs[3].IndexName, u"sqlite_autoindex_p_1"_s);
    EXPECT_EQ(recs[3].Options, ixUnique);
    names.clear();
    FDb.GetIndexFields(u"p"_s, QString(), names);
    EXPECT_EQ(names, QStringList{u"id"_s});
    names.clear();
    FDb.GetIndexFields(u"p"_s, u"p_z"_s, names);
    EXPECT_EQ(names, (QStringList{u"z"_s, u"name"_s}));

    // An INT key has the automatic index, which becomes the primary record.
    recs.clear();
    FDb.GetIndexes(u"q"_s, recs);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].IndexName, u"sqlite_autoindex_q_1"_s);
    EXPECT_EQ(recs[0].Options, ixPrimary | ixUnique);
    recs.clear();
    FDb.GetIndexes(u"missing"_s, recs);
    EXPECT_TRUE(recs.empty());

    EXPECT_TRUE(TDLSQLiteDatabase::IsSystemTable(u"SQLITE_SEQUENCE"_s));
    EXPECT_FALSE(TDLSQLiteDatabase::IsSystemTable(u"main.sqlite_master"_s));
}
