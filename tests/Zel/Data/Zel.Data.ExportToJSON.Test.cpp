#include "Zel.Data.ExportToJSON.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QDate>

#include <limits>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class JsonExportTest : public ::testing::Test
{
protected:
    QByteArray Run(bool indented = false, TZelJsonValueFormat values = jvfEmbedded, bool blobs = true)
    {
        TJSONExporter exporter;
        exporter.SetDataSet(&ds);
        exporter.SetIndented(indented);
        exporter.SetJsonValues(values);
        exporter.SetIncludeBlobs(blobs);
        QByteArray bytes;
        exporter.Export(bytes);
        return bytes;
    }
    void Row(std::initializer_list<QVariant> values)
    {
        ds.Append();
        int i = 0;
        for (const QVariant& v : values) {
            if (!v.isNull())
                ds.Fields()[i]->SetAsVariant(v);
            ++i;
        }
        ds.Post();
    }
    TDLMemDataSet ds;
};

TEST_F(JsonExportTest, NullsAreLeftOutAndColumnsComeFirst)
{
    ds.FieldDefs().Add(u"id"_s, ftInteger);
    ds.FieldDefs().Add(u"name"_s, ftWideString, 10);
    ds.Open();
    Row({1, u"a"_s});
    Row({QVariant(), QVariant()});
    EXPECT_EQ(Run(),
        R"({"columns":[{"name":"id","type":"integer","size":0},{"name":"name","type":"text","size":10}],)"
        R"("rows":[{"id":1,"name":"a"},{}]})");
}

TEST_F(JsonExportTest, IndentedFormUsesTwoBlanksAndCrLfAndKeepsLetters)
{
    ds.FieldDefs().Add(u"s"_s, ftWideString, 5);
    ds.Open();
    Row({u"caf\u00e9"_s});
    const QByteArray expected = "{\r\n"
                                "  \"columns\": [\r\n"
                                "    {\r\n"
                                "      \"name\": \"s\",\r\n"
                                "      \"type\": \"text\",\r\n"
                                "      \"size\": 5\r\n"
                                "    }\r\n"
                                "  ],\r\n"
                                "  \"rows\": [\r\n"
                                "    {\r\n"
                                "      \"s\": \"caf\xC3\xA9\"\r\n"
                                "    }\r\n"
                                "  ]\r\n"
                                "}";
    EXPECT_EQ(Run(true), expected);
    const QByteArray compact = Run(false);
    EXPECT_TRUE(compact.contains("caf\\u00E9"));
    for (const char c : compact)
        EXPECT_GE(c, 0x20) << "compact output is plain printable ASCII";
}

TEST_F(JsonExportTest, ValueKindsAndFixedDateForms)
{
    ds.FieldDefs().Add(u"big"_s, ftLargeint);
    ds.FieldDefs().Add(u"b"_s, ftBoolean);
    ds.FieldDefs().Add(u"f"_s, ftFloat);
    ds.FieldDefs().Add(u"d"_s, ftDate);
    ds.FieldDefs().Add(u"t"_s, ftTime);
    ds.FieldDefs().Add(u"dt"_s, ftDateTime);
    ds.Open();
    ds.Append();
    ds.Fields()[0]->SetAsLargeInt(std::numeric_limits<qint64>::max());
    ds.Fields()[1]->SetAsBoolean(true);
    ds.Fields()[2]->SetAsFloat(std::numeric_limits<double>::infinity());
    ds.Fields()[3]->SetAsString(u"2024-02-29"_s);
    ds.Fields()[4]->SetAsString(u"13:45:07.250"_s);
    ds.Fields()[5]->SetAsString(u"2024-02-29 13:45:07.250"_s);
    ds.Post();
    const QByteArray out = Run();
    EXPECT_TRUE(out.contains(R"("rows":[{"big":9223372036854775807,"b":true,"f":9e999,"d":"2024-02-29",)"
                             R"("t":"13:45:07.250","dt":"2024-02-29 13:45:07.250"}])"))
        << out.constData();
}

TEST_F(JsonExportTest, EmbeddedTextAndBlobsByValueFormat)
{
    ds.FieldDefs().Add(u"j"_s, ftWideMemo);
    ds.FieldDefs().Add(u"g"_s, ftWideString, 40);
    ds.FieldDefs().Add(u"b"_s, ftBlob);
    ds.Open();
    const QByteArray bytes(100, 'x');
    Row({u" {\"a\":1} "_s, u"{01234567-89AB-CDEF-0123-456789ABCDEF}"_s, bytes});
    Row({QVariant(), QVariant(), QByteArray("")});
    const QByteArray embedded = Run(false, jvfEmbedded);
    EXPECT_TRUE(embedded.contains(R"({"j":{"a":1},"g":"{01234567-89AB-CDEF-0123-456789ABCDEF}","b":")"));
    const QString base64 = BytesToMimeBase64(bytes);
    EXPECT_TRUE(base64.contains(u"\r\n"_s)) << "76-character lines";
    EXPECT_TRUE(embedded.contains(("\"b\":\"" + base64.toLatin1().replace("\r\n", "\\u000D\\u000A") + "\"").constData()));
    EXPECT_TRUE(embedded.endsWith(R"({"b":""}]})")) << "zero bytes are the empty string";
    EXPECT_TRUE(Run(false, jvfSource).contains(R"({"j":" {\"a\":1} ",)"));
    EXPECT_FALSE(Run(false, jvfSource, false).contains("\"b\"")) << "no BLOB column without IncludeBlobs";
}

TEST(MimeBase64, ReadsOnlyTheWellFormedWriterForm)
{
    QByteArray bytes;
    ASSERT_TRUE(MimeBase64ToBytes(BytesToMimeBase64(QByteArray(200, '\x7f')), bytes));
    EXPECT_EQ(bytes, QByteArray(200, '\x7f'));
    for (const QString& text : {u"hello"_s, u"ab=c"_s, u"abc"_s, u""_s, u"a b c d"_s, u"ab==cd=="_s})
        EXPECT_FALSE(MimeBase64ToBytes(text, bytes)) << text.toStdString();
    ASSERT_TRUE(MimeBase64ToBytes(u"word"_s, bytes)) << "four letters still read as Base64";
}

} // namespace

// JSONB columns on real files: Debian's library (no JSONB) and the test
// library that stands in for a JSONB-capable one.
#include "Zel.Data.ImportFromJSON.h"
#include "Zel.SQLite3.Json.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.Test.Database.h"

namespace {

class JsonbExportTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // The writers ask the process driver whether the bound library knows
        // JSONB before they ask a field's connection.
        TSQLite3Driver* process = SQLite3Drivers().SQLite3Driver();
        FProcessLibrary = process->sqlite3drv_driver_present() ? process->sqlite3drv_filename() : QString();
        if (GetParam()) {
            process->sqlite3drv_unload_library();
            ASSERT_TRUE(process->sqlite3drv_load_library(QString::fromUtf8(ZEL_SQLITE_JSONB_SHIM)));
        }
        file.Open(GetParam() ? QString::fromUtf8(ZEL_SQLITE_JSONB_SHIM) : QString::fromLatin1(kSystemSQLiteLibrary));
        file.Db.Execute(u"create table t(id integer primary key, b blob)"_s);
        jsonb = GetParam() ? TextToJsonb(&file.Db, u"{\"a\": [1, 2]}"_s) : QByteArray("\x01\x02", 2);
        ASSERT_FALSE(jsonb.isEmpty());
        file.Db.Execute(u"insert into t values (1, %1)"_s.arg(BytesToBlobLiteral(jsonb)));
        q.SetDatabase(&file.Db);
        q.SetSQLText(u"select * from t"_s);
        q.Open();
    }
    void TearDown() override
    {
        if (!GetParam())
            return;
        TSQLite3Driver* process = SQLite3Drivers().SQLite3Driver();
        process->sqlite3drv_unload_library();
        if (!FProcessLibrary.isEmpty())
            process->sqlite3drv_load_library(FProcessLibrary);
    }
    QByteArray Run(TZelJsonValueFormat values)
    {
        TJSONExporter exporter;
        exporter.SetDataSet(&q);
        exporter.SetIndented(false);
        exporter.SetJsonValues(values);
        QByteArray bytes;
        exporter.Export(bytes);
        return bytes;
    }
    ZelTest::TTestDatabase file;
    TDLQuery q;
    QByteArray jsonb;
    QString FProcessLibrary;
};

TEST_P(JsonbExportTest, JsonbBlobsByValueFormatAndBackThroughTheConverter)
{
    const QByteArray base64 = ("\"b\":\"" + BytesToMimeBase64(jsonb) + "\"").toLatin1();
    EXPECT_TRUE(Run(jvfSource).contains(base64));
    if (!GetParam()) {
        EXPECT_TRUE(Run(jvfEmbedded).contains(base64)) << "without JSONB a BLOB stays Base64";
        EXPECT_TRUE(Run(jvfText).contains(base64));
        return;
    }
    const QByteArray embedded = Run(jvfEmbedded);
    EXPECT_TRUE(embedded.contains(R"({"id":1,"b":{"a":[1,2]}})")) << embedded.constData();
    EXPECT_TRUE(Run(jvfText).contains(R"({"id":1,"b":"{\"a\":[1,2]}"})"));

    // The grid paste's converter turns the embedded value into JSONB again.
    TDLMemDataSet target;
    QBuffer buffer;
    buffer.setData(embedded);
    buffer.open(QIODevice::ReadOnly);
    TDLSQLiteDatabase* db = &file.Db;
    LoadDataSetFromJsonStream(&target, buffer, [db](const QString& text) { return TextToJsonb(db, text); });
    target.First();
    EXPECT_EQ(target.FieldByName(u"b"_s)->AsBytes(), jsonb);
}

INSTANTIATE_TEST_SUITE_P(Libraries, JsonbExportTest, ::testing::Bool());

} // namespace
