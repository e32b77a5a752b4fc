// The connection's column information and catalogue queries, on real files
// through Debian's library.
#include "Zel.SQLite3.Database.h"

#include "Zel.Data.FloatField.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DataSet.ListStore.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each test gets a new directory and database file. Destruction runs in reverse order of
// declaration: the connection goes first, then the driver it uses, and the directory with the file
// last. Moving FDb up would leave it with a destroyed driver while it closes.
class CatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(FDriver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        // This is a free function, not a setting of FDb. The bracketed names expected below, such
        // as [a] and aux.[my view], depend on it.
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

// Turns an expected exception into text that can be compared. Just Exception and its descendants
// are caught; others leave the call and fail the test. The text for no error makes a missing
// exception show up in the comparison.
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
    // A column is Required by its not null clause; being the primary key is not enough.
    EXPECT_FALSE(recs[0].Required);
    EXPECT_EQ(recs[1].FullSQLType, u"varchar(20)"_s);
    EXPECT_EQ(recs[1].SQLType, u"varchar"_s);
    EXPECT_EQ(recs[1].DataType, ftWideString);
    EXPECT_EQ(recs[1].Size, 20);
    EXPECT_TRUE(recs[1].Required);
    EXPECT_EQ(recs[1].DefaultValue, u"'x'"_s);
    EXPECT_EQ(recs[2].DataType, ftFloat);
    // Read from a table, numeric(10,2) puts the 10 into Size and leaves Precision at 0. Columns of
    // a statement carry it in both, as the test of statement columns below expects.
    EXPECT_EQ(recs[2].Size, 10);
    EXPECT_EQ(recs[2].Scale, 2);
    EXPECT_EQ(recs[2].Precision, 0);
    EXPECT_EQ(recs[3].FullSQLType, u""_s);
    EXPECT_EQ(recs[3].Scale, -1);
    for (const TFieldRecord& r : recs) {
        EXPECT_TRUE(r.OriginalFieldName.isEmpty());
        EXPECT_FALSE(r.Generated);
    }

    // The same array is passed again without clearing: it shrinks from 4 entries to 1, and a
    // missing table leaves it empty and raises nothing.
    FDb.GetFields(u"temp.tt"_s, recs);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].FieldName, u"a"_s);
    FDb.GetFields(u"missing"_s, recs);
    EXPECT_TRUE(recs.empty());
}

TEST_F(CatalogueTest, TypeMappingFormsClearTheirOutTexts)
{
    // Seeded with old text, so that an output the method leaves untouched is seen. A type without
    // size or scale has to bring both back empty.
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
    // A long string type becomes a memo, while varchar(20) and varchar(50) stay string fields
    // elsewhere in these tests. Text after the closing bracket is refused with an error and not
    // ignored.
    FDb.SQLStrToDataType(u"nvarchar(9000)"_s, dataType, n, d);
    EXPECT_EQ(dataType, ftWideMemo);
    EXPECT_EQ(ErrorOf([&] { FDb.SQLStrToDataType(u"varchar(20)x"_s, dataType, n, d); }), u"Error reading field size"_s);
    EXPECT_EQ(FDb.DataTypeToSQLStr(ftFloat, 10, 2), u"FLOAT(10,2)"_s);
}

TEST_F(CatalogueTest, StatementColumnsGetUniqueNamesAndMappedTypes)
{
    FDb.Execute(u"create table t (id integer, n numeric(10,2), v varchar(9000), g guid, s varchar(50), x text)"_s);
    TFieldRecordArray recs;
    // Names are made unique without regard to case but keep their own spelling: id, id, Id become
    // id, id_1, Id_2. OriginalFieldName keeps the name the statement gave.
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
    // 38 is the length of a braced GUID text: 32 hex digits, 4 hyphens and 2 braces. The
    // expression id + 0 has no declared type and becomes a memo here, although the record form
    // above calls it a wide string of size 0. For numeric the Size is 0, and precision and scale
    // are found in TSQLiteFieldDef.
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
    // Precision and scale live in the derived class. A copy that cut the definitions down to their
    // base class would lose them, so the cast is repeated on the copied list.
    EXPECT_NE(dynamic_cast<const TSQLiteFieldDef*>(&copy[1]), nullptr);
    EXPECT_EQ(static_cast<const TSQLiteFieldDef&>(copy[1]).Scale(), 2);
}

TEST_F(CatalogueTest, AFieldOfTheDatasetDecidesTypeSizePrecisionAndScale)
{
    FDb.Execute(u"create table t (n numeric(10,2), s varchar(50))"_s);
    TDLListDataSet ds;
    // The dataset takes ownership through the unique_ptr, and f is a borrowed pointer for setting
    // 7 and 4, which have to win over the declared 10 and 2. In the same way 12 wins over
    // varchar(50).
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

    // The key counts as selected when its column appears once under its own name, whatever the
    // case: a as A still gives [a]. Renaming it to x, selecting it twice or adding distinct leaves
    // the key empty, while order by does not.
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
    // TableIndex points into tables, here in the order of the join. x.rowid is the third column,
    // so t gets RowIDIndex 2; u has no rowid column selected and is just offered the name. Neither
    // id is selected, so there is no key.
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
    // TableIndex is 0 here although tables is empty, so look at the size of tables before indexing
    // with it. The literal has no origin column and gives its text as the original name.
    EXPECT_EQ(fields[0].TableIndex, 0);
    EXPECT_EQ(fields[0].FieldName, u""_s);
    EXPECT_EQ(fields[0].OriginalFieldName, u"1"_s);
    EXPECT_TRUE(tables.empty());
}

TEST_F(CatalogueTest, OriginsKeepToTheFieldsTheDatasetHas)
{
    FDb.Execute(u"create table t (a integer primary key, b text)"_s);
    TDLListDataSet ds;
    // The dataset has a field for a and none for b, so b is left out of the result. With a dataset
    // without fields, as in the tests before, b is reported too.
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
    // r has a column of its own called rowid, which hides that name, so _rowid_ and oid remain. w
    // has no rowid, and for the view, the virtual table and the unknown name the answer is empty
    // too. In p, id is an alias of the rowid.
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
    // For p the key is given as rowid and not as id, its alias. Names here are unquoted, unlike
    // the [a] in KeyFieldNames.
    EXPECT_EQ(FDb.GetKeyFieldNames(u"p"_s), u"rowid"_s);
    EXPECT_EQ(FDb.GetKeyFieldNames(u"w"_s), u"k"_s);
    EXPECT_EQ(FDb.GetKeyFieldNames(u"v"_s), u""_s);

    names.clear();
    FDb.GetIndexes(u"p"_s, names);
    EXPECT_EQ(names, (QStringList{u"p_z"_s, u"a_first"_s}));   // explicit ones only, catalogue order

    TIndexRecordArray recs;
    FDb.GetIndexes(u"main.p"_s, recs);
    // Four records for three indexes: the integer key has no index, so its record comes first with
    // an empty name. The unique column brings sqlite_autoindex_p_1. The records are in order of
    // name, while the list of names above is in order of creation.
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[0].IndexName, u""_s);
    EXPECT_EQ(recs[0].Options, ixPrimary | ixUnique);
    EXPECT_EQ(recs[1].IndexName, u"a_first"_s);
    EXPECT_EQ(recs[1].Options, 0);
    EXPECT_EQ(recs[2].IndexName, u"p_z"_s);
    EXPECT_EQ(recs[3].IndexName, u"sqlite_autoindex_p_1"_s);
    EXPECT_EQ(recs[3].Options, ixUnique);
    names.clear();
    // An empty index name asks for the primary key, matching the unnamed record above. For p_z the
    // desc of z is not part of the field name.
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

TEST_F(CatalogueTest, CapabilitiesOfTheLoadedLibrary)
{
    TSQLiteLibraryCapabilities all;
    // The loop counts from the first enumerator to the last, so it relies on their values having
    // no gaps. 0x07FF has the eleven lowest bits set; a new capability changes both that number
    // and the end of this loop.
    for (int c = lcFunctionList; c <= lcAuthorizer; ++c)
        all.Include(TSQLiteLibraryCapability(c));
    EXPECT_EQ(FDb.Capabilities(), all);   // Debian's library has every member
    EXPECT_EQ(FDb.Capabilities().Bits(), 0x07FF);
    EXPECT_FALSE(FDb.HasCapability(16));
    EXPECT_TRUE(FDb.HasCapability(lcTableList));

    // Closed: only what needs no database, probed again on every call.
    FDb.SetConnected(false);
    TSQLiteLibraryCapabilities closed;
    closed.Include(lcTableList);
    closed.Include(lcAuthorizer);
    EXPECT_EQ(FDb.Capabilities(), closed);
    FDb.SetConnected(true);
    EXPECT_EQ(FDb.Capabilities(), all);

    // The table_list answer is fixed on first use and forgotten at every open.
    FDb.SetSupportsTableList(false);
    EXPECT_FALSE(FDb.SupportsTableList());
    FDb.SetConnected(false);
    FDb.SetConnected(true);
    EXPECT_TRUE(FDb.SupportsTableList());
    // The connection can be made by its class name.
    EXPECT_NE(GetClass(u"TDLSQLiteDatabase"_s), nullptr);
}

TEST_F(CatalogueTest, NameListsAndRoutinesOfTheLibrary)
{
    QStringList functions;
    FDb.GetFunctionNames(functions);
    EXPECT_EQ(functions.count(u"substr"_s), 1);   // listed once for both argument counts
    EXPECT_TRUE(std::is_sorted(functions.begin(), functions.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; }));
    QStringList modules;
    FDb.GetModuleNames(modules);
    EXPECT_TRUE(modules.contains(u"fts5"_s));
    EXPECT_TRUE(modules.contains(u"rtree"_s));
    EXPECT_FALSE(std::any_of(modules.begin(), modules.end(), [](const QString& m) { return m.startsWith(u"pragma_"_s); }));
    QStringList pragmas, collations;
    FDb.GetPragmaNames(u"main"_s, pragmas);
    EXPECT_TRUE(pragmas.contains(u"table_info"_s));
    FDb.GetCollationNames(collations);
    EXPECT_TRUE(collations.contains(u"NOCASE"_s));

    TSQLiteRoutineList routines;
    FDb.GetRoutines(routines);
    // The pointer belongs to the routines list and is valid while that list is unchanged. A name
    // alone is not unique: max exists once as a scalar and once as a window function, so the kind
    // is part of the lookup.
    const auto find = [&](const QString& name, TSQLiteRoutineKind kind) -> const TSQLiteRoutine* {
        for (const auto& r : routines)
            if (r->Name == name && r->Kind == kind)
                return r.get();
        return nullptr;
    };
    const TSQLiteRoutine* substr = find(u"substr"_s, rkScalar);
    ASSERT_NE(substr, nullptr);
    EXPECT_EQ(substr->ArgCountText(), u"2, 3"_s);
    EXPECT_TRUE(substr->BuiltIn);
    EXPECT_TRUE(substr->Deterministic());
    EXPECT_EQ(substr->Encoding, u"utf8"_s);
    ASSERT_NE(find(u"random"_s, rkScalar), nullptr);
    EXPECT_FALSE(find(u"random"_s, rkScalar)->Deterministic());
    // max is a scalar and an aggregate (listed as a window function): one routine per kind.
    ASSERT_NE(find(u"max"_s, rkScalar), nullptr);
    ASSERT_NE(find(u"max"_s, rkWindow), nullptr);
    EXPECT_EQ(find(u"max"_s, rkScalar)->ArgCountText(), u"any"_s);
    ASSERT_NE(find(u"row_number"_s, rkWindow), nullptr);
    ASSERT_NE(find(u"NOCASE"_s, rkCollation), nullptr);
    ASSERT_NE(find(u"fts5"_s, rkModule), nullptr);
    // Functions in the library's order, then collations, then modules.
    const auto firstOf = [&](TSQLiteRoutineKind kind) {
        return std::find_if(routines.begin(), routines.end(), [&](const auto& r) { return r->Kind == kind; });
    };
    EXPECT_LT(firstOf(rkScalar), firstOf(rkCollation));
    EXPECT_LT(firstOf(rkCollation), firstOf(rkModule));

    TSQLiteRoutine r;
    // The second 2 is dropped and the rest keep their order of arrival. The text is sorted: -5
    // comes first as 3+, then -2 and -1 share one any, then 1 and 2. Negative counts thus stand
    // for open argument lists, with -5 giving 5 - 2 = 3 as the least number.
    for (const int n : {2, -1, 1, 2, -2, -5})
        r.AddArgCount(n);
    EXPECT_EQ(r.FArgCounts, (std::vector<int>{2, -1, 1, -2, -5}));
    EXPECT_EQ(r.ArgCountText(), u"3+, any, 1, 2"_s);
    // The bits count once FlagsKnown is set: with the same Flags, DirectOnly turns from false to
    // true. This value has no bit for deterministic, so that stays false.
    r.Flags = 0x80000;
    EXPECT_FALSE(r.DirectOnly());   // flags not known
    r.FlagsKnown = true;
    EXPECT_TRUE(r.DirectOnly());
    EXPECT_FALSE(r.Deterministic());
}

TEST_F(CatalogueTest, TableNamesHideSystemAndShadowTablesAndMarkVirtualOnes)
{
    // autoincrement makes SQLite create sqlite_sequence, the system table looked for below. The
    // two virtual tables bring the shadow tables: five for fts5 and three for rtree.
    FDb.Execute(u"create table b (x); create table A (id integer primary key autoincrement);"
                "insert into A default values;"
                "create virtual table docs using fts5(body);"
                "create virtual table box using rtree(id, x0, x1);"
                "create table c (k primary key) without rowid; create table s (i integer) strict;"_s);
    for (const bool tableList : {true, false}) {
        SCOPED_TRACE(tableList ? "table_list" : "suffix tests");
        FDb.SetSupportsTableList(tableList);
        QStringList names;
        QList<bool> marks;
        FDb.GetTableNames(u"main"_s, names, false, false, true, &marks);
        // Ordinary tables come first and virtual ones after them, each group sorted without regard
        // to case. marks runs parallel to names, with true for the virtual tables.
        EXPECT_EQ(names, (QStringList{u"A"_s, u"b"_s, u"c"_s, u"s"_s, u"box"_s, u"docs"_s}));
        EXPECT_EQ(marks, (QList<bool>{false, false, false, false, true, true}));

        names.clear();
        marks.clear();
        FDb.GetTableNames(u"main"_s, names, true, true, false, &marks);
        ASSERT_GE(names.size(), 3);
        EXPECT_EQ(names.mid(0, 2), (QStringList{u"sqlite_master"_s, u"sqlite_temp_master"_s}));
        EXPECT_TRUE(names.contains(u"sqlite_sequence"_s));
        const qsizetype data = names.indexOf(u"docs_data"_s);
        ASSERT_GE(data, 0);
        EXPECT_TRUE(marks[data]);
        EXPECT_GT(data, names.indexOf(u"s"_s));
        for (const QString& shadow : {u"docs_idx"_s, u"docs_content"_s, u"docs_docsize"_s, u"docs_config"_s,
                 u"box_node"_s, u"box_rowid"_s, u"box_parent"_s}) {
            SCOPED_TRACE(shadow.toStdString());
            // value() returns false for an index of -1, so a shadow table missing from names fails
            // the check instead of reading outside the list. The direct marks[data] above needs
            // its ASSERT_GE for the same reason.
            EXPECT_TRUE(marks.value(names.indexOf(shadow)));
            EXPECT_TRUE(FDb.IsShadowTable(shadow));
            EXPECT_FALSE(FDb.CanModifyTable(shadow));
        }
        EXPECT_FALSE(FDb.IsShadowTable(u"b"_s));
        EXPECT_TRUE(FDb.CanModifyTable(u"b"_s));
        EXPECT_FALSE(FDb.CanModifyTable(u"Sqlite_sequence"_s));
    }
    EXPECT_TRUE(FDb.IsFtsShadowTable(u"docs_config"_s));
    EXPECT_FALSE(FDb.IsFtsShadowTable(u"box_node"_s));
    EXPECT_TRUE(FDb.IsRtreeShadowTable(u"box_node"_s));
    QStringList shadows;
    FDb.SetSupportsTableList(true);
    EXPECT_TRUE(FDb.GetShadowTableNames(u"main"_s, shadows));
    EXPECT_EQ(shadows.size(), 8);
    EXPECT_TRUE(shadows.contains(u"docs_data"_s) && shadows.contains(u"box_parent"_s));
    // Only the asked schema's, its name in any case.
    FDb.Execute(u"attach ':memory:' as Aux; create virtual table Aux.notes using fts5(body);"
                "create temp table plain(a)"_s);
    // The five are the shadow tables of notes; those of docs and box in main stay out. For temp
    // the call succeeds with an empty list: the result tells whether the question could be
    // answered, not whether something was found, and it is false once table_list is off.
    QStringList other;
    EXPECT_TRUE(FDb.GetShadowTableNames(u"aux"_s, other));
    EXPECT_EQ(other.size(), 5);
    EXPECT_TRUE(other.contains(u"notes_data"_s));
    other.clear();
    EXPECT_TRUE(FDb.GetShadowTableNames(u"temp"_s, other));
    EXPECT_TRUE(other.isEmpty());
    FDb.Execute(u"detach Aux; drop table temp.plain"_s);
    FDb.SetSupportsTableList(false);
    EXPECT_FALSE(FDb.GetShadowTableNames(u"main"_s, shadows));

    // table_list is still switched off from here to the end, so these answers are checked on that
    // route. module is emptied when the table is not virtual, so the rtree of the call before does
    // not stay.
    QString module;
    EXPECT_TRUE(FDb.IsVirtualTable(u"box"_s, module));
    EXPECT_EQ(module, u"rtree"_s);
    EXPECT_FALSE(FDb.IsVirtualTable(u"b"_s, module));
    EXPECT_EQ(module, u""_s);
    EXPECT_TRUE(FDb.IsFtsVirtualTable(u"docs"_s));
    EXPECT_FALSE(FDb.IsFtsVirtualTable(u"box"_s));
    EXPECT_TRUE(FDb.IsWithoutRowID(u"c"_s));
    EXPECT_FALSE(FDb.IsWithoutRowID(u"s"_s));
    EXPECT_TRUE(FDb.IsStrict(u"s"_s));
    EXPECT_FALSE(FDb.IsStrict(u"missing"_s));
    EXPECT_TRUE(FDb.IsOrdinaryTable(u"main.c"_s));
    EXPECT_FALSE(FDb.IsOrdinaryTable(u"docs"_s));
}

TEST_F(CatalogueTest, NamesOfEverySchemaAndOfTempAndAttachedOnes)
{
    FDb.Execute(u"create table t (a); create view vb as select 1; create view Va as select 2;"
                "create trigger tr after insert on t begin select 1; end;"
                "create temp table tt (a); create temp view tv as select 3;"_s);
    FDb.Attach(Path(u"aux.db"_s), u"aux"_s, {});
    FDb.Execute(u"create table aux.x (a); create view aux.[my view] as select 1"_s);
    QStringList names;
    QList<bool> marks;
    FDb.GetTableNames(names, false, &marks);
    // Names from main stand bare, others carry their schema, and a part that needs quoting gets
    // it, as in aux.[my view] below. Sorting ignores case within a schema, so Va comes before vb.
    EXPECT_EQ(names, (QStringList{u"t"_s, u"temp.tt"_s, u"aux.x"_s}));
    EXPECT_EQ(marks.size(), names.size());
    names.clear();
    FDb.GetTableNames(u"temp"_s, names, true, false, true);
    EXPECT_EQ(names, QStringList{u"temp.tt"_s});   // no catalogue names for temp
    names.clear();
    FDb.GetViewNames(names);
    EXPECT_EQ(names, (QStringList{u"Va"_s, u"vb"_s, u"temp.tv"_s, u"aux.[my view]"_s}));
    names.clear();
    FDb.GetTriggerNames(names);
    EXPECT_EQ(names, QStringList{u"tr"_s});
    names.clear();
    FDb.GetTriggerNames(u"T"_s, names);
    EXPECT_EQ(names, QStringList{u"tr"_s});
    names.clear();
    FDb.GetIndexNames(u"nosuchschema.t"_s, names);
    EXPECT_TRUE(names.isEmpty());

    EXPECT_TRUE(FDb.TableExists(u"aux.x"_s));
    EXPECT_FALSE(FDb.TableExists(u"tt"_s));   // only main without a schema
    EXPECT_TRUE(FDb.ObjectExists(u"tt"_s));    // main, then temp
    EXPECT_FALSE(FDb.ObjectExists(u"main.tt"_s));
    EXPECT_TRUE(FDb.ViewExists(u"aux.[my view]"_s));
    EXPECT_FALSE(FDb.ViewExists(u"t"_s));
    EXPECT_TRUE(FDb.TableExists(u"sqlite_master"_s));
    EXPECT_FALSE(FDb.TableExists(u"main.sqlite_master"_s));   // the shortcut takes only the bare name
    // These two are static and have no connection to ask, so the name alone decides: [temp].tt has
    // the temp prefix, while tv is refused although a temp view of that name exists.
    EXPECT_TRUE(TDLSQLiteDatabase::IsTemporaryTable(u"[temp].tt"_s));
    EXPECT_FALSE(TDLSQLiteDatabase::IsTemporaryView(u"tv"_s));
    EXPECT_EQ(FDb.GetUniqueTableName(u"aux"_s, u"x"_s), u"x1"_s);
}

TEST_F(CatalogueTest, TemporaryTriggersBelongToTheSchemaTheirTableNames)
{
    FDb.Execute(u"create table t (a); create temp table tt (a);"
                "create temp trigger on_main after insert on main.t begin select 1; end;"
                "create temp trigger on_temp after insert on tt begin select 2; end;"_s);
    QStringList names;
    // Both triggers live in the temp schema. They are told apart by the table they fire on, so t
    // finds on_main and temp.tt finds on_temp.
    FDb.GetTemporaryTriggerNames(u"t"_s, names);
    EXPECT_EQ(names, QStringList{u"on_main"_s});
    names.clear();
    FDb.GetTemporaryTriggerNames(u"temp.tt"_s, names);
    EXPECT_EQ(names, QStringList{u"on_temp"_s});
    names.clear();
    FDb.GetTriggerNames(u"temp.tt"_s, names);   // temp tables have no triggers of their own schema here
    EXPECT_TRUE(names.isEmpty());
    // The last argument selects the temporary triggers; without it on_main is not found. SQLite
    // keeps the text without the word TEMP, so running it again as it stands would make an
    // ordinary trigger in main.
    EXPECT_TRUE(FDb.GetTriggerDDL(QString(), u"on_main"_s, true).startsWith(u"CREATE TRIGGER on_main"_s, Qt::CaseInsensitive));
    EXPECT_EQ(FDb.GetTriggerDDL(QString(), u"on_main"_s, false), u""_s);
}

TEST_F(CatalogueTest, ObjectDdlIsCachedUntilOpenOrANewSchemaVersion)
{
    // This first question puts the empty answer into the cache. Without it, the same question
    // after the block would be a first lookup and prove nothing about caching.
    EXPECT_EQ(FDb.GetObjectDDL(QString(), u"later"_s), u""_s);
    {
        TDLSQLiteDatabase other;
        other.SetSQLite3Driver(&FDriver);
        other.SetFileName(FDb.FileName());
        other.SetConnected(true);
        other.Execute(u"create table later (a)"_s);
    }
    EXPECT_EQ(FDb.GetObjectDDL(QString(), u"later"_s), u""_s);   // the cached empty answer
    EXPECT_FALSE(FDb.IsOrdinaryTable(u"later"_s));
    FDb.CheckForChanges();
    EXPECT_EQ(FDb.GetObjectDDL(QString(), u"later"_s), u"CREATE TABLE later (a)"_s);
    EXPECT_TRUE(FDb.IsOrdinaryTable(u"later"_s));
    EXPECT_EQ(FDb.GetObjectDDL(u"main.x"_s, u"aux.later"_s), u"CREATE TABLE later (a)"_s);   // the owner's schema wins
}

TEST_F(CatalogueTest, ColumnNamesSelectTextsAndKeysOfIndexLists)
{
    FDb.Execute(u"create table t (id integer primary key, a, g as (a + 1)); create table Table1 (x); create table Table2 (x);"
                "create virtual table docs using fts4(body)"_s);
    // The stale entry shows that GetFieldNamesFromTable replaces the list. It includes the
    // generated g, which GetDataFieldNamesFromTable leaves out; a generated column cannot be
    // written to.
    QStringList names{u"stale"_s};
    FDb.GetFieldNamesFromTable(u"main.t"_s, names);
    EXPECT_EQ(names, (QStringList{u"id"_s, u"a"_s, u"g"_s}));
    names.clear();
    FDb.GetDataFieldNamesFromTable(u"main.t"_s, names);
    EXPECT_EQ(names, (QStringList{u"id"_s, u"a"_s}));
    FDb.GetFieldNamesFromSQL(QString(), names);
    EXPECT_TRUE(names.isEmpty());

    // The alias matters: for a table with an integer primary key SQLite names a plain rowid column
    // after that key, here id. docs is virtual and gets no rowid column.
    EXPECT_EQ(FDb.GetSelectSQL(u"t"_s), u"select rowid as rowid, * from [t]"_s);
    EXPECT_EQ(FDb.GetSelectSQL(u"t"_s, {u"a"_s, u"g"_s}), u"select rowid as rowid, [a], [g] from [t]"_s);
    EXPECT_EQ(FDb.GetSelectSQL(u"docs"_s), u"select * from [docs]"_s);
    EXPECT_EQ(FDb.GetUniqueTableName(u"main"_s, u"Table"_s), u"Table3"_s);
    EXPECT_TRUE(FDb.HasOrderBy(u"select * from t order by a"_s));
    EXPECT_FALSE(FDb.HasOrderBy(u"select * from t"_s));
    EXPECT_TRUE(FDb.IsSelectSQL(u"select 1"_s));
    EXPECT_FALSE(FDb.IsSimpleSelect(u"select distinct a from t"_s));

    const IRecordSetPtr info = FDb.GetRecordSet(u"pragma table_info([t])"_s);
    QStringList pk;
    TDLSQLiteDatabase::ReadPrimaryKeyColumns(*info, pk);
    EXPECT_EQ(pk, QStringList{u"id"_s});
    const IRecordSetPtr list = FDb.GetRecordSet(u"pragma index_list([t])"_s);
    EXPECT_FALSE(FDb.HasPrimaryKeyIndex(u"[main]."_s, *list, pk));   // the rowid alias has no index
    FDb.Execute(u"create table k (a, b, primary key (b, a))"_s);
    const IRecordSetPtr kInfo = FDb.GetRecordSet(u"pragma table_info([k])"_s);
    // pk still holds id from t and has to be replaced. The columns follow their position in the
    // key, b then a, not their order in the table.
    TDLSQLiteDatabase::ReadPrimaryKeyColumns(*kInfo, pk);
    EXPECT_EQ(pk, (QStringList{u"b"_s, u"a"_s}));
    const IRecordSetPtr kList = FDb.GetRecordSet(u"pragma index_list([k])"_s);
    EXPECT_TRUE(FDb.HasPrimaryKeyIndex(u"[main]."_s, *kList, pk));
    EXPECT_FALSE(FDb.HasPrimaryKeyIndex(u"[main]."_s, *kList, {}));

    // An index list without "origin" (older libraries): the index's columns decide.
    FDb.Execute(u"create index k_ba on k (b, a); create index k_ab on k (a, b)"_s);
    // The record set is made by hand with just a name column, so the columns have to be looked up
    // in the database by index name. k_ab covers the same columns as the key in another order and
    // must not match.
    TRecordSet old;
    old.AddField(u"name"_s);
    for (const QString& index : {u"k_ab"_s, u"k_ba"_s}) {
        old.Append();
        old.SetValue(old.GetRecordCount() - 1, 0, index);
    }
    EXPECT_FALSE(FDb.IsPrimaryKeyIndex(u"[main]."_s, old, 0, pk));
    EXPECT_TRUE(FDb.IsPrimaryKeyIndex(u"[main]."_s, old, 1, pk));
}

TEST_F(CatalogueTest, AClosedConnectionRaisesOrAnswersFalse)
{
    FDb.SetConnected(false);
    QStringList names;
    TFieldRecordArray recs;
    const std::function<void()> calls[] = {
        [&] { FDb.GetObjectDDL(QString(), u"t"_s); },
        [&] { FDb.IsVirtualTable(u"t"_s); },
        [&] { FDb.GetTriggerDDL(QString(), u"t"_s, false); },
        [&] { FDb.ObjectExists(u"t"_s); },
        [&] { FDb.GetIndexNames(u"t"_s, names); },
        [&] { FDb.GetTriggerNames(u"t"_s, names); },
        [&] { FDb.GetTemporaryTriggerNames(u"t"_s, names); },
        [&] { FDb.GetFieldNamesFromSQL(u"select 1"_s, names); },
        [&] { FDb.GetFieldNamesFromTable(u"t"_s, names); },
        [&] { FDb.GetTableNames(u"main"_s, names, false, false, false); },
        [&] { FDb.GetViewNames(u"main"_s, names, false); },
        [&] { FDb.GetTriggerNames(u"main"_s, names, false); },
        [&] { FDb.GetFieldsFromSQL(u"select 1"_s, recs); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        // A lambda has no name to print, so the trace gives its position in the array, counted
        // from 0.
        SCOPED_TRACE(i);
        EXPECT_EQ(ErrorOf(calls[i]), u"Database not connected."_s);
    }
    // TableExists and ViewExists answer false on a closed connection, while ObjectExists, in the
    // list above, raises. A false from these two does not prove that the object is absent.
    EXPECT_FALSE(FDb.TableExists(u"t"_s));
    EXPECT_FALSE(FDb.ViewExists(u"v"_s));
}
