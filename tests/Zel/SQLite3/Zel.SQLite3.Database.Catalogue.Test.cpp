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
