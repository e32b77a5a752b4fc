/*
 * Checks the list that links declared SQL column types to field types, in both directions.
 * Declared text such as VARCHAR(50) is split into name, size and scale, the name is looked up
 * without regard to case, and a name with no entry of its own can fall back on a part it contains.
 * The other way, a field type gives a declared name, with size and scale added where they apply.
 * The fixture fills a fresh default list for each test, so a test may change it freely.
 */
#include "Zel.DbCommon.TypeMapping.h"

#include "Zel.System.Exceptions.h"

#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

namespace {

class TypeMappingsTest : public ::testing::Test
{
protected:
    void SetUp() override { AddDefaultTypeMappings(FDefaults); }

    TDLTypeMappings FDefaults;
};

} // namespace

TEST_F(TypeMappingsTest, DefaultListHoldsTheFiftyMappingsInOrder)
{
    const struct
    {
        const char* DeclaredType;
        TFieldType DataType;
    } expected[] = {
        {"INTEGER", ftLargeint}, {"INT", ftLargeint}, {"SMALLINT", ftLargeint},
        {"TINYINT", ftLargeint}, {"WORD", ftLargeint}, {"DEC", ftFloat}, {"DECIMAL", ftFloat},
        {"DOUBLE", ftFloat}, {"DOUBLE PRECISION", ftFloat}, {"FLOAT", ftFloat},
        {"NUMERIC", ftFloat}, {"NUMBER", ftFloat}, {"REAL", ftFloat}, {"BIGINT", ftLargeint},
        {"LARGEINT", ftLargeint}, {"INT64", ftLargeint}, {"GUID", ftGuid},
        {"UNIQUEIDENTIFIER", ftGuid}, {"CHAR", ftWideString}, {"VARCHAR", ftWideString},
        {"VARCHAR2", ftWideString}, {"TEXT", ftWideString}, {"DATETEXT", ftWideString},
        {"NCHAR", ftWideString}, {"NVARCHAR", ftWideString}, {"NVARCHAR2", ftWideString},
        {"NTEXT", ftWideString}, {"BLOB_TEXT", ftWideString}, {"CLOB", ftWideMemo},
        {"MEMO", ftWideMemo}, {"CURRENCY", ftCurrency}, {"MONEY", ftCurrency},
        {"SMALLMONEY", ftCurrency}, {"BLOB", ftBlob}, {"RAW", ftBlob}, {"BINARY", ftBlob},
        {"VARBINARY", ftBlob}, {"JSON", ftWideString}, {"JSONB", ftBlob}, {"DATE", ftDate},
        {"TIME", ftTime}, {"DATETIME", ftDateTime}, {"TIMESTAMP", ftDateTime},
        {"BOOLEAN", ftBoolean}, {"BOOL", ftBoolean}, {"GRAPHIC", ftGraphic},
        {"IMAGE", ftGraphic}, {"PICTURE", ftGraphic}, {"PHOTO", ftGraphic},
        {"ANY", ftWideString},
    };
    // Asserted, not just expected, since the loop indexes expected[] by the list's count and a
    // longer list would read past its end.
    ASSERT_EQ(FDefaults.Count(), 50);
    for (qsizetype i = 0; i < FDefaults.Count(); ++i) {
        SCOPED_TRACE(expected[i].DeclaredType);
        EXPECT_EQ(FDefaults[i]->DeclaredType(), QString::fromLatin1(expected[i].DeclaredType));
        EXPECT_EQ(FDefaults[i]->DataType(), expected[i].DataType);
    }
    // Every field type gets its default declared type back, so no lookup
    // depends on the order of the list.
    for (int t = kFirstFieldType; t <= kLastFieldType; ++t) {
        SCOPED_TRACE(FieldTypeName(TFieldType(t)).toStdString());
        EXPECT_EQ(FDefaults.DataTypeToSQLStr(TFieldType(t)),
                  TDLTypeMappings::DefaultDataTypeToSQLStr(TFieldType(t)));
    }
    // Filling again starts from an empty list.
    AddDefaultTypeMappings(FDefaults);
    EXPECT_EQ(FDefaults.Count(), 50);
}

TEST_F(TypeMappingsTest, DeclaredTypesGiveFieldTypesWithSizeAndScale)
{
    // Scale -1 means that none was given; size 0 means that none was given or that it was dropped.
    // NUMERIC(x,y) shows that text which is no number counts as none. MY_DATE ends as a wide
    // string although it contains DATE, so not every mapped name takes part in the fallback.
    const struct
    {
        QString Declared;
        TFieldType DataType;
        int Size, Scale;
    } cases[] = {
        {u"VARCHAR(50)"_s, ftWideString, 50, -1},
        {u"varchar(50)"_s, ftWideString, 50, -1},
        {u"NVARCHAR(9000)"_s, ftWideMemo, 0, -1},      // beyond 8000: a memo without size
        {u"VARCHAR(8000)"_s, ftWideString, 8000, -1},
        {u"MEMO(9000)"_s, ftWideMemo, 9000, -1},
        {u"DECIMAL(10,2)"_s, ftFloat, 10, 2},
        {u"DECIMAL( 10 , 2 )"_s, ftFloat, 10, 2},
        {u"NUMERIC(x,y)"_s, ftFloat, 0, -1},
        {u"  integer  "_s, ftLargeint, 0, -1},
        {u"DOUBLE PRECISION"_s, ftFloat, 0, -1},
        {u"UNSIGNED BIG INT"_s, ftLargeint, 0, -1},    // falls back through INT
        {u"POINT"_s, ftLargeint, 0, -1},               // so does anything holding INT
        {u"VARYING CHARACTER(20)"_s, ftWideString, 20, -1},
        {u"LONGTEXT"_s, ftWideString, 0, -1},
        {u"NCLOB"_s, ftWideString, 0, -1},             // CLOB falls back to TEXT's mapping
        {u"MEDIUMBLOB"_s, ftBlob, 0, -1},
        {u"REALLY"_s, ftFloat, 0, -1},
        {u"FLOATING"_s, ftFloat, 0, -1},
        {u"LONG DOUBLE"_s, ftFloat, 0, -1},
        {u"MY_DATE"_s, ftWideString, 0, -1},
        {u""_s, ftWideString, 0, -1},
        {u"(10)"_s, ftWideString, 10, -1},
        {u"DATETIME"_s, ftDateTime, 0, -1},
        {u"JSONB"_s, ftBlob, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Declared.toStdString());
        TFieldType dataType = ftUnknown;
        // Both start at 99, a value no case expects, so a result the call leaves unset would fail.
        int size = 99, scale = 99;
        FDefaults.SQLStrToDataType(c.Declared, dataType, size, scale);
        EXPECT_EQ(dataType, c.DataType);
        EXPECT_EQ(size, c.Size);
        EXPECT_EQ(scale, c.Scale);
    }

    // The texts as written, trimmed only as a whole.
    QString name = u"stale"_s, size = u"stale"_s, scale = u"stale"_s;
    // The text between the brackets, " 10 , 2 ", is trimmed once and then split at the comma,
    // which gives "10 " and " 2". The blanks facing the comma stay, so a caller of this overload
    // has to allow for them when reading numbers.
    TDLTypeMappings::SQLStrToDataType(u" DECIMAL( 10 , 2 ) "_s, name, size, scale);
    EXPECT_EQ(name, u"DECIMAL"_s);
    EXPECT_EQ(size, u"10 "_s);
    EXPECT_EQ(scale, u" 2"_s);
    TDLTypeMappings::SQLStrToDataType(u"NUMERIC ( 5 )"_s, name, size, scale);
    EXPECT_EQ(name, u"NUMERIC"_s);
    EXPECT_EQ(size, u"5"_s);
    // No comma means no scale: the " 2" from the call before must be cleared, not kept.
    EXPECT_EQ(scale, QString());
    TDLTypeMappings::SQLStrToDataType(u"TEXT"_s, name, size, scale);
    EXPECT_EQ(name, u"TEXT"_s);
    EXPECT_EQ(size, QString());

    TFieldType dataType = ftUnknown;
    FDefaults.SQLStrToDataType(u"NVARCHAR(9000)"_s, dataType, size, scale);
    EXPECT_EQ(size, QString());
}

TEST_F(TypeMappingsTest, TextAfterTheSizeIsAnError)
{
    // The closing bracket has to be the last character and the only one: a missing bracket, a
    // second pair or a trailing clause such as COLLATE raises the same error.
    for (const QString& declared : {u"VARCHAR(10) X"_s, u"DECIMAL(10,2) COLLATE NOCASE"_s,
                                    u"VARCHAR(10"_s, u"VARCHAR(10))"_s, u"A(1)(2)"_s}) {
        SCOPED_TRACE(declared.toStdString());
        TFieldType dataType = ftUnknown;
        int size = 0, scale = 0;
        try {
            FDefaults.SQLStrToDataType(declared, dataType, size, scale);
            ADD_FAILURE() << "nothing raised";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), u"Error reading field size"_s);
        }
    }
}

TEST_F(TypeMappingsTest, UnmappedTypesKeepTheCallersTypeButNeverAnEightBitString)
{
    // With no mappings the caller's own type is kept, so ftInteger comes back as ftInteger. The
    // 8-bit types are the exception: ftString becomes ftWideString, or ftWideMemo when the size is
    // over 8000, and ftMemo becomes ftWideMemo.
    const TDLTypeMappings empty;
    const struct
    {
        const TDLTypeMappings* List;
        QString Declared;
        TFieldType In, Out;
    } cases[] = {
        {&empty, u"ANYTHING"_s, ftInteger, ftInteger},
        {&empty, u"ANYTHING(9000)"_s, ftString, ftWideMemo},
        {&empty, u"ANYTHING(10)"_s, ftString, ftWideString},
        {&empty, u"ANYTHING"_s, ftMemo, ftWideMemo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Declared.toStdString());
        TFieldType dataType = c.In;
        QString size, scale;
        c.List->SQLStrToDataType(c.Declared, dataType, size, scale);
        EXPECT_EQ(dataType, c.Out);
    }

    TDLTypeMappings own;
    // A mapping to ftString gets the same widening as an unmapped name, so the list may hold an
    // 8-bit type that SQLStrToDataType does not hand out.
    own.AddTypeMapping(u"mystr"_s, ftString);
    TFieldType dataType = ftUnknown;
    int size = 0, scale = 0;
    own.SQLStrToDataType(u"MYSTR(9000)"_s, dataType, size, scale);
    EXPECT_EQ(dataType, ftWideMemo);
    EXPECT_EQ(size, 0);
    own.SQLStrToDataType(u"MyStr(12)"_s, dataType, size, scale);
    EXPECT_EQ(dataType, ftWideString);
    EXPECT_EQ(size, 12);
}

TEST_F(TypeMappingsTest, FieldTypesGiveTheirDeclaredTypes)
{
    // Scale is written only behind a size and only when above zero: (10, 0) gives FLOAT(10), (10,
    // 2) gives FLOAT(10,2) and (0, 2) gives plain FLOAT. Types without a name of their own borrow
    // one, as ftSmallint does with INTEGER and ftBCD with TEXT.
    const struct
    {
        TFieldType DataType;
        int Size, Scale;
        QString Expected;
    } cases[] = {
        {ftWideMemo, 0, 0, u"TEXT"_s},
        {ftSmallint, 0, 0, u"INTEGER"_s},
        {ftBCD, 0, 0, u"TEXT"_s},
        {ftGuid, 0, 0, u"GUID"_s},
        {ftGraphic, 0, 0, u"GRAPHIC"_s},
        {ftDateTime, 0, 0, u"DATETIME"_s},
        {ftFloat, 10, 0, u"FLOAT(10)"_s},
        {ftFloat, 10, 2, u"FLOAT(10,2)"_s},
        {ftFloat, 0, 2, u"FLOAT"_s},
        {ftWideString, 50, -1, u"TEXT(50)"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FieldTypeName(c.DataType).toStdString());
        EXPECT_EQ(FDefaults.DataTypeToSQLStr(c.DataType, c.Size, c.Scale), c.Expected);
    }

    // With TEXT mapped to blob, a wide string takes the first other text-family name.
    FDefaults.FindDeclaredType(u"text")->SetDataType(ftBlob);
    EXPECT_EQ(FDefaults.DataTypeToSQLStr(ftWideString), u"CHAR"_s);
    // TEXT now maps to blob as well and stands before BLOB in the list, so the default name must
    // win over the first match.
    EXPECT_EQ(FDefaults.DataTypeToSQLStr(ftBlob), u"BLOB"_s);

    // Only a mapping of another family: the default name stays.
    TDLTypeMappings list;
    list.AddTypeMapping(u"BIGNUM"_s, ftInteger);
    // ftLargeint has no exact mapping here, but ftInteger is of the same family, so its name is
    // taken.
    EXPECT_EQ(list.DataTypeToSQLStr(ftLargeint), u"BIGNUM"_s);
    EXPECT_EQ(list.DataTypeToSQLStr(ftFloat), u"FLOAT"_s);
}

TEST_F(TypeMappingsTest, ListOperations)
{
    TDLTypeMappings list;
    const TDLTypeMapping* added = list.AddTypeMapping(u"größe"_s, ftWideString);
    EXPECT_EQ(added->DeclaredType(), u"GRößE"_s);   // only a to z are changed
    EXPECT_EQ(list.FindDeclaredType(u"GRöße"), added);
    // Case is folded for a to z only: ö and Ö stay different, and ß is not expanded to SS.
    EXPECT_EQ(list.FindDeclaredType(u"GRÖSSE"), nullptr);
    try {
        list.AddTypeMapping(u"GRößE"_s, ftBlob);
        ADD_FAILURE() << "a duplicate was added";
    } catch (const EAssertionFailed& e) {
        EXPECT_TRUE(e.Message().endsWith(u"(Zel.DbCommon.TypeMapping)"_s)) << e.what();
    }
    EXPECT_EQ(list.Count(), 1);

    EXPECT_TRUE(list.SupportsDataType(ftWideString));
    EXPECT_TRUE(list.SupportsDataType(ftWideMemo));   // served by the wide string mapping
    // A wide mapping does not serve the 8-bit types: ftMemo is supported only once a mapping to
    // ftString exists.
    EXPECT_FALSE(list.SupportsDataType(ftMemo));
    EXPECT_FALSE(list.SupportsDataType(ftString));
    list.AddTypeMapping(u"S"_s, ftString);
    EXPECT_TRUE(list.SupportsDataType(ftMemo));

    // Several names map to ftFloat; the first in list order is returned, and DEC stands before
    // FLOAT.
    EXPECT_EQ(FDefaults.FindDataType(ftFloat)->DeclaredType(), u"DEC"_s);
    EXPECT_EQ(FDefaults.FindDataType(ftBytes), nullptr);
    const TDataTypes expectedTypes{ftLargeint, ftFloat,  ftGuid, ftWideString, ftWideMemo, ftCurrency,
                                   ftBlob,     ftDate,   ftTime, ftDateTime,   ftBoolean,  ftGraphic};
    EXPECT_EQ(FDefaults.GetDataTypes(), expectedTypes);

    QStringList names{u"first"_s};
    list.GetDeclaredTypes(names);
    // Names are appended to what the caller's list already holds.
    EXPECT_EQ(names, (QStringList{u"first"_s, u"GRößE"_s, u"S"_s}));

    // A copy owns its own mappings.
    TDLTypeMappings copy;
    copy.AddTypeMapping(u"GONE"_s, ftBlob);
    copy.Assign(FDefaults);
    ASSERT_EQ(copy.Count(), 50);
    EXPECT_EQ(copy.FindDeclaredType(u"GONE"), nullptr);
    // Changing the source after Assign must not show in the copy, as it would if both held the
    // same mapping objects.
    FDefaults.FindDeclaredType(u"INT")->SetDataType(ftInteger);
    EXPECT_EQ(copy.FindDeclaredType(u"INT")->DataType(), ftLargeint);
}
