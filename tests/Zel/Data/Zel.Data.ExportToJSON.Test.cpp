/*
 * Checks the JSON document that TJSONExporter writes from a data set, down to single bytes, along
 * with the helpers for Base64 and float text. The in-memory fixtures fill a data set and export it
 * through Run, so one set of rows can be written under several options and compared. A second
 * fixture exports a query on a real SQLite file, once per SQLite library, to cover JSONB BLOBs and
 * their way back through the JSON importer. The large literals pin whole documents for one shared
 * set of rows, so the rows and the literals have to change together. The last test compares
 * FloatToJsonChars with Qt's own number text over a large set of doubles.
 */
#include "Zel.Data.ExportToJSON.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.Export.Fixture.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QDate>

#include <limits>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Holds one in-memory data set per test. A test first adds its FieldDefs, then opens ds, then
// fills rows, and only then calls Run. Because gtest builds a new fixture object for each test, no
// columns or rows carry over from one to the next.
class JsonExportTest : public ::testing::Test
{
protected:
    // Exports ds with a new exporter on each call, so options set for one run can't leak into the
    // next. The defaults give the compact form with JSON text embedded and BLOBs included. The
    // tests call it repeatedly on the same ds and expect the full rows each time, so an export
    // must not depend on where the previous one left the cursor.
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
    // Values go to the columns by position. A shorter list leaves the remaining columns null:
    // Row({}) on the 14 columns of JsonBytesTest exports as {}.
    void Row(std::initializer_list<QVariant> values) { AppendValues(ds, values); }
    TDLMemDataSet ds;
};

// A null field is dropped from its row object instead of being written as null. The row itself
// stays, as {}, so the number of rows survives, and the columns array still names the fields that
// a row leaves out.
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
    // Line ends are CR LF throughout, and nothing follows the closing brace, so a trailing line
    // break in the output would fail the comparison.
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
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative (-61), so this one comparison
    // catches both control characters and bytes outside ASCII.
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
    // The largest 64-bit value shows that integers are not passed through a double, which has 53
    // bits of precision and would round 9223372036854775807 up to 2^63.
    ds.Fields()[0]->SetAsLargeInt(std::numeric_limits<qint64>::max());
    ds.Fields()[1]->SetAsBoolean(true);
    // JSON has no literal for infinity. The writer uses 9e999, which is valid number syntax but
    // beyond the range of a double.
    ds.Fields()[2]->SetAsFloat(std::numeric_limits<double>::infinity());
    // Date and time fields are set from text and must come out as the same text, including the
    // three digits of milliseconds and the blank, not a T, between date and time.
    ds.Fields()[3]->SetAsString(u"2024-02-29"_s);
    ds.Fields()[4]->SetAsString(u"13:45:07.250"_s);
    ds.Fields()[5]->SetAsString(u"2024-02-29 13:45:07.250"_s);
    ds.Post();
    const QByteArray out = Run();
    EXPECT_TRUE(out.contains(R"("rows":[{"big":9223372036854775807,"b":true,"f":9e999,"d":"2024-02-29",)"
                             R"("t":"13:45:07.250","dt":"2024-02-29 13:45:07.250"}])"))
        << out.constData();
}

// Compares what the value formats do with one row: jvfEmbedded turns text that parses as JSON into
// a real JSON value, while jvfSource keeps it as a string. BLOBs here are plain bytes, so they are
// written as Base64.
TEST_F(JsonExportTest, EmbeddedTextAndBlobsByValueFormat)
{
    ds.FieldDefs().Add(u"j"_s, ftWideMemo);
    ds.FieldDefs().Add(u"g"_s, ftWideString, 40);
    ds.FieldDefs().Add(u"b"_s, ftBlob);
    ds.Open();
    // 100 bytes become 136 Base64 characters (34 groups of 4), so the text wraps once, into lines
    // of 76 and 60. A shorter value would never reach the line break that is checked below.
    const QByteArray bytes(100, 'x');
    // The blanks around the object in j show that embedding writes the parsed value and not the
    // stored text. The GUID also begins with a brace but is not JSON, so it has to stay a string.
    Row({u" {\"a\":1} "_s, u"{01234567-89AB-CDEF-0123-456789ABCDEF}"_s, bytes});
    // An empty but non-null BLOB next to two null fields: the nulls disappear from the row, while
    // the BLOB remains as an empty string.
    Row({QVariant(), QVariant(), QByteArray("")});
    const QByteArray embedded = Run(false, jvfEmbedded);
    EXPECT_TRUE(embedded.contains(R"({"j":{"a":1},"g":"{01234567-89AB-CDEF-0123-456789ABCDEF}","b":")"));
    const QString base64 = BytesToMimeBase64(bytes);
    EXPECT_TRUE(base64.contains(u"\r\n"_s)) << "76-character lines";
    EXPECT_TRUE(embedded.contains(("\"b\":\"" + base64.toLatin1().replace("\r\n", "\\u000D\\u000A") + "\"").constData()));
    EXPECT_TRUE(embedded.endsWith(R"({"b":""}]})")) << "zero bytes are the empty string";
    // With jvfSource the outer blanks survive and the inner quotes are escaped, so a reader gets
    // back exactly the stored text.
    EXPECT_TRUE(Run(false, jvfSource).contains(R"({"j":" {\"a\":1} ",)"));
    // Searching for the quoted name covers the columns array as well as the rows, so leaving BLOBs
    // out must remove the column's description too.
    EXPECT_FALSE(Run(false, jvfSource, false).contains("\"b\"")) << "no BLOB column without IncludeBlobs";
}

// Runs through the lengths where Base64 encoding changes shape: the three padding cases (length
// modulo 3) and the line limit. 57 bytes fill exactly one line of 76 characters and 58 bytes start
// a second; the same happens again at 114 and 115. BytesToMimeBase64 supplies the expected text,
// so the exporter has to agree with it at each length.
TEST_F(JsonExportTest, BlobsOfEveryLengthAreTheMimeBase64InBothForms)
{
    ds.FieldDefs().Add(u"b"_s, ftBlob);
    ds.Open();
    // A single row is appended once, then edited again for each length, so each export contains
    // just the value under test.
    ds.Append();
    ds.Post();
    QByteArray bytes;
    for (int length = 0; length <= 160; ++length) {
        SCOPED_TRACE(length);
        // The buffer grows before the prefix is taken, so it is one byte longer than value; at
        // length 0 value is empty and must export as an empty string. Since 89 is odd, the byte
        // values do not repeat within these 161 steps.
        bytes += char(length * 89 + 7);
        const QByteArray value = bytes.left(length);
        ds.Edit();
        ds.Fields()[0]->SetAsBytes(value);
        ds.Post();
        const QByteArray base64 = BytesToMimeBase64(value).toLatin1();
        // The inner QByteArray copy is needed because replace changes its object in place, and
        // base64 is used again for the indented form.
        EXPECT_TRUE(Run(false).endsWith("{\"b\":\"" + QByteArray(base64).replace("\r\n", "\\u000D\\u000A") + "\"}]}"));
        EXPECT_TRUE(Run(true).contains("\"b\": \"" + QByteArray(base64).replace("\r\n", "\\r\\n") + "\"\r\n"));
    }
}

// The reader must accept what BytesToMimeBase64 writes and reject text that merely resembles it,
// so that ordinary strings are not taken for binary data.
TEST(MimeBase64, ReadsOnlyTheWellFormedWriterForm)
{
    QByteArray bytes;
    // 200 bytes give 268 characters, which is three full lines and a fourth of 40, so reading them
    // back also proves that the writer's line breaks are accepted.
    ASSERT_TRUE(MimeBase64ToBytes(BytesToMimeBase64(QByteArray(200, '\x7f')), bytes));
    EXPECT_EQ(bytes, QByteArray(200, '\x7f'));
    // These are lengths that are not a multiple of four, padding before the end, embedded blanks
    // and the empty string. The last means that an empty BLOB, exported as "", is not read back by
    // this function as zero bytes.
    for (const QString& text : {u"hello"_s, u"ab=c"_s, u"abc"_s, u""_s, u"a b c d"_s, u"ab==cd=="_s})
        EXPECT_FALSE(MimeBase64ToBytes(text, bytes)) << text.toStdString();
    // Text of four letters from the Base64 alphabet can't be told apart from encoded bytes, so the
    // reader accepts it.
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

// Runs against a real database file; the parameter chooses the library: true for the JSONB-capable
// one, false for the system one. Two bindings matter here, the process-wide driver and the library
// that the test database is opened with, and SetUp makes both agree for the JSONB case.
class JsonbExportTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // The writers ask the process driver whether the bound library knows
        // JSONB before they ask a field's connection.
        TSQLite3Driver* process = SQLite3Drivers().SQLite3Driver();
        // The name is remembered so that TearDown can load the same library again. It stays empty
        // if no library was loaded, and then TearDown leaves the driver unloaded.
        FProcessLibrary = process->sqlite3drv_driver_present() ? process->sqlite3drv_filename() : QString();
        if (GetParam()) {
            // The library loaded so far is released first, so that the driver binds to the
            // JSONB-capable one and doesn't keep answering for the old one.
            process->sqlite3drv_unload_library();
            ASSERT_TRUE(process->sqlite3drv_load_library(QString::fromUtf8(ZEL_SQLITE_JSONB_SHIM)));
        }
        file.Open(GetParam() ? QString::fromUtf8(ZEL_SQLITE_JSONB_SHIM) : QString::fromLatin1(kSystemSQLiteLibrary));
        file.Db.Execute(u"create table t(id integer primary key, b blob)"_s);
        // With JSONB the stored BLOB is the library's own encoding of a small object. Without it
        // there is no encoder to call, so two arbitrary bytes stand for an ordinary BLOB.
        jsonb = GetParam() ? TextToJsonb(&file.Db, u"{\"a\": [1, 2]}"_s) : QByteArray("\x01\x02", 2);
        ASSERT_FALSE(jsonb.isEmpty());
        // The row has to be inserted before q is opened, because the tests export what the query
        // returns without refreshing it.
        file.Db.Execute(u"insert into t values (1, %1)"_s.arg(BytesToBlobLiteral(jsonb)));
        q.SetDatabase(&file.Db);
        q.SetSQLText(u"select * from t"_s);
        q.Open();
    }
    // The process driver outlives the test, so a library swapped in by SetUp has to be swapped
    // back or later tests would run on it. gtest calls TearDown even when an ASSERT in SetUp has
    // failed, so a failed load is undone as well. For the false parameter nothing was changed.
    void TearDown() override
    {
        if (!GetParam())
            return;
        TSQLite3Driver* process = SQLite3Drivers().SQLite3Driver();
        process->sqlite3drv_unload_library();
        if (!FProcessLibrary.isEmpty())
            process->sqlite3drv_load_library(FProcessLibrary);
    }
    // Exports the open query in compact form. SetIncludeBlobs is not called, so these tests also
    // rely on BLOBs being included by default.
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
    // The exact bytes stored in column b, used both to build the expected Base64 and to check the
    // value that comes back from the import.
    QByteArray jsonb;
    QString FProcessLibrary;
};

// jvfSource gives Base64 with either library. The other two formats decode the BLOB only when
// JSONB is available: jvfEmbedded writes a JSON value, and jvfText writes the JSON text inside a
// string.
TEST_P(JsonbExportTest, JsonbBlobsByValueFormatAndBackThroughTheConverter)
{
    // The value is only a few bytes long, so its Base64 fits on one line and needs no escaped line
    // break in the expected text.
    const QByteArray base64 = ("\"b\":\"" + BytesToMimeBase64(jsonb) + "\"").toLatin1();
    EXPECT_TRUE(Run(jvfSource).contains(base64));
    if (!GetParam()) {
        EXPECT_TRUE(Run(jvfEmbedded).contains(base64)) << "without JSONB a BLOB stays Base64";
        EXPECT_TRUE(Run(jvfText).contains(base64));
        return;
    }
    const QByteArray embedded = Run(jvfEmbedded);
    // The blanks of the source text {"a": [1, 2]} are gone, because JSONB stores the structure and
    // not the spelling.
    EXPECT_TRUE(embedded.contains(R"({"id":1,"b":{"a":[1,2]}})")) << embedded.constData();
    EXPECT_TRUE(Run(jvfText).contains(R"({"id":1,"b":"{\"a\":[1,2]}"})"));

    // The grid paste's converter turns the embedded value into JSONB again.
    TDLMemDataSet target;
    // The target has no columns of its own; the import has to create b from the document before
    // FieldByName can find it.
    QBuffer buffer;
    buffer.setData(embedded);
    buffer.open(QIODevice::ReadOnly);
    TDLSQLiteDatabase* db = &file.Db;
    // The converter receives the embedded value as text and returns the bytes to store. It uses
    // the same connection as SetUp, so the same library does both encodings and the bytes can be
    // compared directly.
    LoadDataSetFromJsonStream(&target, buffer, [db](const QString& text) { return TextToJsonb(db, text); });
    target.First();
    EXPECT_EQ(target.FieldByName(u"b"_s)->AsBytes(), jsonb);
}

// Bool() yields false and true, so each TEST_P of the fixture runs once per library.
INSTANTIATE_TEST_SUITE_P(Libraries, JsonbExportTest, ::testing::Bool());

} // namespace

// The document's bytes for every kind of value, pinned: the writer composes
// them straight into UTF-8, so an escape, a number or a line break that came
// out differently would change a file users already have.
namespace {

// Adds one fixed set of rows to the inherited data set, with at least one awkward value for most
// column types. The literals below hold the complete export of these rows, so a row that is added,
// changed or moved here must be changed in all four of them.
class JsonBytesTest : public JsonExportTest
{
protected:
    void SetUp() override
    {
        AddColumnOfEachType(ds);
        // The column's name contains a quote and a non-ASCII letter, so names have to be escaped
        // by the same rules as values, in the columns array as well as in each row. It has to be
        // added before Open.
        ds.FieldDefs().Add(u"na\"\u00efve"_s, ftWideString, 4);
        ds.Open();
        // 60 bytes encode to 80 characters, one full line of 76 plus the four characters SG2S, so
        // the pinned text contains a Base64 line break.
        const QByteArray bytes60 = [] {
            QByteArray b;
            for (int i = 0; i < 60; ++i)
                b += char(i * 37 + 11);
            return b;
        }();
        // i, big, ok, f, c, d, t, dt, s, m, a, g, bl, na"ive
        Row({1, std::numeric_limits<qint64>::min(), true, 0.1 + 0.2, 1.2345, u"2024-02-29"_s,
            u"13:45:07.250"_s, u"1899-12-30 00:00:00.000"_s, u"plain ascii"_s,
            u"line1\nline2\r\ttab \"q\" back\\slash /"_s, u"caf\u00e9"_s,
            u"{01234567-89AB-CDEF-0123-456789ABCDEF}"_s, bytes60, u"x"_s});
        // An all-null row is written as {} on a single line, even in the indented form.
        Row({});
        // Zero, false and empty values are not nulls and must all appear. Negative zero is written
        // as 0, without its sign.
        Row({0, -1, false, -0.0, 0, u"0100-01-01"_s, u"00:00:00.000"_s, u"9999-12-31 23:59:59.999"_s, u""_s, u""_s,
            u""_s, QVariant(), QByteArray(""), u""_s});
        // Extremes and escapes. 5e-324 appears with its 17 digits as 4.9406564584124654e-324, and
        // the currency value ends in .63 since a double of that size can't hold four decimals.
        // U+007F is not escaped, unlike U+0001 and U+001F. The emoji is a surrogate pair of
        // escapes in the compact form and four UTF-8 bytes in the indented one. The unfinished
        // [1,2 stays a string even when embedding. 57 bytes give exactly 76 characters, with no
        // line break after them.
        Row({std::numeric_limits<int>::min(), std::numeric_limits<qint64>::max(), QVariant(), 5e-324, -922337203685477.5807,
            u"1899-12-30"_s, u"23:59:59.999"_s, QVariant(),
            u"\u00e9\u20ac\U0001F600 \u2028 \x01\x1f\x7f"_s, u" {\"a\": [1, {\"b\": null}], \"c\": \"\u00e9\"} "_s,
            u"[1,2"_s, QVariant(), QByteArray(57, '\xff'), QVariant()});
        // Covers the switch between plain and exponent notation at 17 digits: 1e16 is written out
        // in full, 1e17 becomes 1e+17. 9007199254740993 is already rounded to ...992 as a double.
        // The infinities become 9e999 and -9e999, and NaN is left out like a null, so its row is
        // {}.
        for (const double f : {2.2250738585072014e-308, 1e16, 1e17, 9007199254740993.0, 123456789012345678.0,
                 1e-5, 1e-7, 1.5, 100.0, 1e300, -1.7976931348623157e308, 0.1, 1.0 / 3,
                 std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                 std::numeric_limits<double>::quiet_NaN()})
            Row({QVariant(), QVariant(), QVariant(), f});
        // Empty containers count as JSON too, and embedding applies to the sized text columns s
        // and a as well as to the memo m.
        Row({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
            u"[]"_s, u"{}"_s, u"{\"x\":1}"_s, QVariant(), QByteArray(76 * 3 / 4, 'A')});
        Row({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
            QString(QChar(0xD800)) + u"a"_s, QString(QChar(0xDC00)), u"{\"unclosed\": }"_s});
    }
};

// The documents as the writer that built a value object per column wrote them.
const char kCompact[] =
    R"({"columns":[{"name":"i","type":"integer","size":0},{"name":"big","type":"integer","size":0},{"na)"
    R"(me":"ok","type":"boolean","size":0},{"name":"f","type":"float","size":0},{"name":"c","type":"cur)"
    R"(rency","size":0},{"name":"d","type":"date","size":0},{"name":"t","type":"time","size":0},{"name")"
    R"(:"dt","type":"datetime","size":0},{"name":"s","type":"text","size":40},{"name":"m","type":"text")"
    R"(,"size":0},{"name":"a","type":"text","size":20},{"name":"g","type":"guid","size":38},{"name":"bl)"
    R"(","type":"blob","size":0},{"name":"na\"\u00EFve","type":"text","size":4}],"rows":[{"i":1,"big":-)"
    R"(9223372036854775808,"ok":true,"f":0.30000000000000004,"c":1.2344999999999999,"d":"2024-02-29","t)"
    R"(":"13:45:07.250","dt":"1899-12-30 00:00:00.000","s":"plain ascii","m":"line1\u000Aline2\u000D\u0)"
    R"(009tab \"q\" back\\slash /","a":"caf\u00E9","g":"{01234567-89AB-CDEF-0123-456789ABCDEF}","bl":"C)"
    R"(zBVep/E6Q4zWH2ix+wRNluApcrvFDleg6jN8hc8YYar0PUaP2SJrtP4HUJnjLHW+yBFao+02f4j\u000D\u000ASG2S","na)"
    R"(\"\u00EFve":"x"},{},{"i":0,"big":-1,"ok":false,"f":0,"c":0,"d":"0100-01-01","t":"00:00:00.000",")"
    R"(dt":"9999-12-31 23:59:59.999","s":"","m":"","a":"","bl":"","na\"\u00EFve":""},{"i":-2147483648,")"
    R"(big":9223372036854775807,"f":4.9406564584124654e-324,"c":-922337203685477.63,"d":"1899-12-30","t)"
    R"(":"23:59:59.999","s":"\u00E9\u20AC\uD83D\uDE00 \u2028 \u0001\u001F)" "\177" R"(","m":{"a":[1,{"b":null}],"c")"
    R"(:"\u00E9"},"a":"[1,2","bl":"////////////////////////////////////////////////////////////////////)"
    R"(////////"},{"f":2.2250738585072014e-308},{"f":10000000000000000},{"f":1e+17},{"f":90071992547409)"
    R"(92},{"f":1.2345678901234568e+17},{"f":1.0000000000000001e-05},{"f":9.9999999999999995e-08},{"f":)"
    R"(1.5},{"f":100},{"f":1.0000000000000001e+300},{"f":-1.7976931348623157e+308},{"f":0.1000000000000)"
    R"(0001},{"f":0.33333333333333331},{"f":9e999},{"f":-9e999},{},{"s":[],"m":{},"a":{"x":1},"bl":"QUF)"
    R"(BQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB"},{"s":"\uD800a","m":")"
    R"(\uDC00","a":"{\"unclosed\": }"}]})";

// The document's own line ends are the ordinary "\r\n" pieces between the raw strings; a \r\n
// inside a raw string is the escaped text of a value. Non-ASCII bytes are octal escapes, which end
// after three digits and so can't swallow the characters that follow. An embedded value is
// indented along with the document, as column m of the fourth row shows.
const char kIndented[] =
    R"({)" "\r\n"
    R"(  "columns": [)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "i",)" "\r\n"
    R"(      "type": "integer",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "big",)" "\r\n"
    R"(      "type": "integer",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "ok",)" "\r\n"
    R"(      "type": "boolean",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "f",)" "\r\n"
    R"(      "type": "float",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "c",)" "\r\n"
    R"(      "type": "currency",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "d",)" "\r\n"
    R"(      "type": "date",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "t",)" "\r\n"
    R"(      "type": "time",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "dt",)" "\r\n"
    R"(      "type": "datetime",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "s",)" "\r\n"
    R"(      "type": "text",)" "\r\n"
    R"(      "size": 40)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "m",)" "\r\n"
    R"(      "type": "text",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "a",)" "\r\n"
    R"(      "type": "text",)" "\r\n"
    R"(      "size": 20)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "g",)" "\r\n"
    R"(      "type": "guid",)" "\r\n"
    R"(      "size": 38)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "bl",)" "\r\n"
    R"(      "type": "blob",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "na\")" "\303\257" R"(ve",)" "\r\n"
    R"(      "type": "text",)" "\r\n"
    R"(      "size": 4)" "\r\n"
    R"(    })" "\r\n"
    R"(  ],)" "\r\n"
    R"(  "rows": [)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "i": 1,)" "\r\n"
    R"(      "big": -9223372036854775808,)" "\r\n"
    R"(      "ok": true,)" "\r\n"
    R"(      "f": 0.30000000000000004,)" "\r\n"
    R"(      "c": 1.2344999999999999,)" "\r\n"
    R"(      "d": "2024-02-29",)" "\r\n"
    R"(      "t": "13:45:07.250",)" "\r\n"
    R"(      "dt": "1899-12-30 00:00:00.000",)" "\r\n"
    R"(      "s": "plain ascii",)" "\r\n"
    R"(      "m": "line1\nline2\r\ttab \"q\" back\\slash /",)" "\r\n"
    R"(      "a": "caf)" "\303\251" R"(",)" "\r\n"
    R"(      "g": "{01234567-89AB-CDEF-0123-456789ABCDEF}",)" "\r\n"
    R"(      "bl": "CzBVep/E6Q4zWH2ix+wRNluApcrvFDleg6jN8hc8YYar0PUaP2SJrtP4HUJnjLHW+yBFao+02f4j\r\nSG2)"
    R"(S",)" "\r\n"
    R"(      "na\")" "\303\257" R"(ve": "x")" "\r\n"
    R"(    },)" "\r\n"
    R"(    {},)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "i": 0,)" "\r\n"
    R"(      "big": -1,)" "\r\n"
    R"(      "ok": false,)" "\r\n"
    R"(      "f": 0,)" "\r\n"
    R"(      "c": 0,)" "\r\n"
    R"(      "d": "0100-01-01",)" "\r\n"
    R"(      "t": "00:00:00.000",)" "\r\n"
    R"(      "dt": "9999-12-31 23:59:59.999",)" "\r\n"
    R"(      "s": "",)" "\r\n"
    R"(      "m": "",)" "\r\n"
    R"(      "a": "",)" "\r\n"
    R"(      "bl": "",)" "\r\n"
    R"(      "na\")" "\303\257" R"(ve": "")" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "i": -2147483648,)" "\r\n"
    R"(      "big": 9223372036854775807,)" "\r\n"
    R"(      "f": 4.9406564584124654e-324,)" "\r\n"
    R"(      "c": -922337203685477.63,)" "\r\n"
    R"(      "d": "1899-12-30",)" "\r\n"
    R"(      "t": "23:59:59.999",)" "\r\n"
    R"(      "s": ")" "\303\251\342\202\254\360\237\230\200" R"( )" "\342\200\250" R"( \u0001\u001F)" "\177" R"(",)" "\r\n"
    R"(      "m": {)" "\r\n"
    R"(        "a": [)" "\r\n"
    R"(          1,)" "\r\n"
    R"(          {)" "\r\n"
    R"(            "b": null)" "\r\n"
    R"(          })" "\r\n"
    R"(        ],)" "\r\n"
    R"(        "c": ")" "\303\251" R"(")" "\r\n"
    R"(      },)" "\r\n"
    R"(      "a": "[1,2",)" "\r\n"
    R"(      "bl": "////////////////////////////////////////////////////////////////////////////")" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 2.2250738585072014e-308)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 10000000000000000)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 1e+17)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 9007199254740992)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 1.2345678901234568e+17)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 1.0000000000000001e-05)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 9.9999999999999995e-08)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 1.5)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 100)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 1.0000000000000001e+300)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": -1.7976931348623157e+308)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 0.10000000000000001)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 0.33333333333333331)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 9e999)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": -9e999)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {},)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "s": [],)" "\r\n"
    R"(      "m": {},)" "\r\n"
    R"(      "a": {)" "\r\n"
    R"(        "x": 1)" "\r\n"
    R"(      },)" "\r\n"
    R"(      "bl": "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB")" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "s": "?a",)" "\r\n"
    R"(      "m": "?",)" "\r\n"
    R"(      "a": "{\"unclosed\": }")" "\r\n"
    R"(    })" "\r\n"
    R"(  ])" "\r\n"
    R"(})";

// Differs from kCompact only where a text column holds valid JSON: those values are escaped
// strings here, with their original blanks. The pieces are cut at a fixed width, often in the
// middle of a token, so search for a value in the joined text and not in one piece.
const char kSource[] =
    R"({"columns":[{"name":"i","type":"integer","size":0},{"name":"big","type":"integer","size":0},{"na)"
    R"(me":"ok","type":"boolean","size":0},{"name":"f","type":"float","size":0},{"name":"c","type":"cur)"
    R"(rency","size":0},{"name":"d","type":"date","size":0},{"name":"t","type":"time","size":0},{"name")"
    R"(:"dt","type":"datetime","size":0},{"name":"s","type":"text","size":40},{"name":"m","type":"text")"
    R"(,"size":0},{"name":"a","type":"text","size":20},{"name":"g","type":"guid","size":38},{"name":"bl)"
    R"(","type":"blob","size":0},{"name":"na\"\u00EFve","type":"text","size":4}],"rows":[{"i":1,"big":-)"
    R"(9223372036854775808,"ok":true,"f":0.30000000000000004,"c":1.2344999999999999,"d":"2024-02-29","t)"
    R"(":"13:45:07.250","dt":"1899-12-30 00:00:00.000","s":"plain ascii","m":"line1\u000Aline2\u000D\u0)"
    R"(009tab \"q\" back\\slash /","a":"caf\u00E9","g":"{01234567-89AB-CDEF-0123-456789ABCDEF}","bl":"C)"
    R"(zBVep/E6Q4zWH2ix+wRNluApcrvFDleg6jN8hc8YYar0PUaP2SJrtP4HUJnjLHW+yBFao+02f4j\u000D\u000ASG2S","na)"
    R"(\"\u00EFve":"x"},{},{"i":0,"big":-1,"ok":false,"f":0,"c":0,"d":"0100-01-01","t":"00:00:00.000",")"
    R"(dt":"9999-12-31 23:59:59.999","s":"","m":"","a":"","bl":"","na\"\u00EFve":""},{"i":-2147483648,")"
    R"(big":9223372036854775807,"f":4.9406564584124654e-324,"c":-922337203685477.63,"d":"1899-12-30","t)"
    R"(":"23:59:59.999","s":"\u00E9\u20AC\uD83D\uDE00 \u2028 \u0001\u001F)" "\177" R"(","m":" {\"a\": [1, {\"b\": n)"
    R"(ull}], \"c\": \"\u00E9\"} ","a":"[1,2","bl":"///////////////////////////////////////////////////)"
    R"(/////////////////////////"},{"f":2.2250738585072014e-308},{"f":10000000000000000},{"f":1e+17},{")"
    R"(f":9007199254740992},{"f":1.2345678901234568e+17},{"f":1.0000000000000001e-05},{"f":9.9999999999)"
    R"(999995e-08},{"f":1.5},{"f":100},{"f":1.0000000000000001e+300},{"f":-1.7976931348623157e+308},{"f)"
    R"(":0.10000000000000001},{"f":0.33333333333333331},{"f":9e999},{"f":-9e999},{},{"s":"[]","m":"{}",)"
    R"("a":"{\"x\":1}","bl":"QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQU)"
    R"(FB"},{"s":"\uD800a","m":"\uDC00","a":"{\"unclosed\": }"}]})";

// The column bl is missing from the columns array and from the rows, and the member before it ends
// without a comma when nothing follows, as with "a": "[1,2". Under jvfText, JSON held in text
// columns stays a string just as under jvfSource.
const char kNoblobs[] =
    R"({)" "\r\n"
    R"(  "columns": [)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "i",)" "\r\n"
    R"(      "type": "integer",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "big",)" "\r\n"
    R"(      "type": "integer",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "ok",)" "\r\n"
    R"(      "type": "boolean",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "f",)" "\r\n"
    R"(      "type": "float",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "c",)" "\r\n"
    R"(      "type": "currency",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "d",)" "\r\n"
    R"(      "type": "date",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "t",)" "\r\n"
    R"(      "type": "time",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "dt",)" "\r\n"
    R"(      "type": "datetime",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "s",)" "\r\n"
    R"(      "type": "text",)" "\r\n"
    R"(      "size": 40)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "m",)" "\r\n"
    R"(      "type": "text",)" "\r\n"
    R"(      "size": 0)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "a",)" "\r\n"
    R"(      "type": "text",)" "\r\n"
    R"(      "size": 20)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "g",)" "\r\n"
    R"(      "type": "guid",)" "\r\n"
    R"(      "size": 38)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "name": "na\")" "\303\257" R"(ve",)" "\r\n"
    R"(      "type": "text",)" "\r\n"
    R"(      "size": 4)" "\r\n"
    R"(    })" "\r\n"
    R"(  ],)" "\r\n"
    R"(  "rows": [)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "i": 1,)" "\r\n"
    R"(      "big": -9223372036854775808,)" "\r\n"
    R"(      "ok": true,)" "\r\n"
    R"(      "f": 0.30000000000000004,)" "\r\n"
    R"(      "c": 1.2344999999999999,)" "\r\n"
    R"(      "d": "2024-02-29",)" "\r\n"
    R"(      "t": "13:45:07.250",)" "\r\n"
    R"(      "dt": "1899-12-30 00:00:00.000",)" "\r\n"
    R"(      "s": "plain ascii",)" "\r\n"
    R"(      "m": "line1\nline2\r\ttab \"q\" back\\slash /",)" "\r\n"
    R"(      "a": "caf)" "\303\251" R"(",)" "\r\n"
    R"(      "g": "{01234567-89AB-CDEF-0123-456789ABCDEF}",)" "\r\n"
    R"(      "na\")" "\303\257" R"(ve": "x")" "\r\n"
    R"(    },)" "\r\n"
    R"(    {},)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "i": 0,)" "\r\n"
    R"(      "big": -1,)" "\r\n"
    R"(      "ok": false,)" "\r\n"
    R"(      "f": 0,)" "\r\n"
    R"(      "c": 0,)" "\r\n"
    R"(      "d": "0100-01-01",)" "\r\n"
    R"(      "t": "00:00:00.000",)" "\r\n"
    R"(      "dt": "9999-12-31 23:59:59.999",)" "\r\n"
    R"(      "s": "",)" "\r\n"
    R"(      "m": "",)" "\r\n"
    R"(      "a": "",)" "\r\n"
    R"(      "na\")" "\303\257" R"(ve": "")" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "i": -2147483648,)" "\r\n"
    R"(      "big": 9223372036854775807,)" "\r\n"
    R"(      "f": 4.9406564584124654e-324,)" "\r\n"
    R"(      "c": -922337203685477.63,)" "\r\n"
    R"(      "d": "1899-12-30",)" "\r\n"
    R"(      "t": "23:59:59.999",)" "\r\n"
    R"(      "s": ")" "\303\251\342\202\254\360\237\230\200" R"( )" "\342\200\250" R"( \u0001\u001F)" "\177" R"(",)" "\r\n"
    R"(      "m": " {\"a\": [1, {\"b\": null}], \"c\": \")" "\303\251" R"(\"} ",)" "\r\n"
    R"(      "a": "[1,2")" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 2.2250738585072014e-308)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 10000000000000000)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 1e+17)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 9007199254740992)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 1.2345678901234568e+17)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 1.0000000000000001e-05)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 9.9999999999999995e-08)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 1.5)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 100)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 1.0000000000000001e+300)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": -1.7976931348623157e+308)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 0.10000000000000001)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 0.33333333333333331)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": 9e999)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "f": -9e999)" "\r\n"
    R"(    },)" "\r\n"
    R"(    {},)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "s": "[]",)" "\r\n"
    R"(      "m": "{}",)" "\r\n"
    R"(      "a": "{\"x\":1}")" "\r\n"
    R"(    },)" "\r\n"
    R"(    {)" "\r\n"
    R"(      "s": "?a",)" "\r\n"
    R"(      "m": "?",)" "\r\n"
    R"(      "a": "{\"unclosed\": }")" "\r\n"
    R"(    })" "\r\n"
    R"(  ])" "\r\n"
    R"(})";

// Exports the same rows under four combinations of options, so a difference between two documents
// comes from the options alone.
TEST_F(JsonBytesTest, EveryValueKindInBothFormsAndEveryValueFormat)
{
    const struct
    {
        const char* Name;
        bool Indented;
        TZelJsonValueFormat Values;
        bool Blobs;
        // Built with an explicit length of sizeof minus one, which takes the whole literal without
        // its terminating zero.
        QByteArray Expected;
    } cases[] = {
        {"compact, embedded", false, jvfEmbedded, true, QByteArray(kCompact, sizeof kCompact - 1)},
        {"indented, embedded", true, jvfEmbedded, true, QByteArray(kIndented, sizeof kIndented - 1)},
        {"compact, as stored", false, jvfSource, true, QByteArray(kSource, sizeof kSource - 1)},
        {"indented, JSONB as text, no BLOBs", true, jvfText, false, QByteArray(kNoblobs, sizeof kNoblobs - 1)},
    };
    // The cases share one data set and run in sequence, so each export must leave it fit to be
    // exported again from the first row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Run(c.Indented, c.Values, c.Blobs), c.Expected);
    }
}

} // namespace

#include <bit>
#include <random>

namespace {

// The document's float text is QString::number(value, 'g', 17), composed
// without a QString: the same text for the hard cases and for doubles of
// every exponent.
TEST(FloatToJsonChars, GivesQtsSeventeenDigitText)
{
    // Hand-picked cases: both zeros, the smallest subnormal, both sides of the subnormal limit,
    // the largest double, and values around 1e17 and 1e-4, where the 'g' format changes between
    // plain and exponent notation.
    std::vector<double> values = {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072009e-308, 2.2250738585072014e-308,
        1e16, 1e17, 9999999999999998.0, 99999999999999984.0, 1e-4, 1e-5, 0.1 + 0.2, 0.1, 1.0 / 3, 100.0,
        9007199254740993.0, 123456789012345678.0, 1.7976931348623157e308, -1.5, 1e21, 1e22, 1e23, 4.35, 0.3};
    // The fixed seed makes the sequence the same in each run, so a reported difference can be
    // reproduced.
    std::mt19937_64 random(20240229);
    for (int i = 0; i < 200000; ++i) {
        // Using 64 random bits as a double spreads the values evenly over the exponents, which
        // drawing from a numeric range would not do. Bit patterns that are NaN or infinite are
        // skipped, because they have their own checks at the end.
        const double v = std::bit_cast<double>(random());
        if (!std::isnan(v) && !std::isinf(v))
            values.push_back(v);
    }
    // The shift by 0 to 63 bits gives integers of widely different size. Six out of seven are
    // divided by 1000, which yields fractions like those found in real data; the rest stay whole
    // numbers.
    for (int i = 0; i < 20000; ++i)
        values.push_back(double(std::int64_t(random() >> (i % 64))) / (i % 7 == 0 ? 1 : 1000));
    // Ties at the seventeenth digit: an odd number over 2^q whose exact
    // decimal text has eighteen digits (2^-25 is 2.98023223876953125e-8).
    for (int q = 1; q <= 64; ++q)
        for (std::uint64_t odd = 1; odd < 4000; odd += 2) {
            // The odd numbers below 4000 fit easily into a double and ldexp only changes the
            // exponent, so these values are exact and a tie is really a tie.
            values.push_back(std::ldexp(double(odd), -q));
            values.push_back(-std::ldexp(double(odd), -q));
            // The shift leaves 53 random bits, just what a double can hold, and setting the lowest
            // one makes the number odd, so full-precision values are tried at each power as well.
            values.push_back(std::ldexp(double((random() >> 11) | 1), -q));
        }
    int differ = 0;
    for (const double v : values) {
        // The longest results have 24 characters, for example -1.7976931348623157e+308, so 32 are
        // enough. The function returns the end of the text, and the length is taken from that
        // pointer instead of a terminating zero.
        char text[32];
        const char* end = FloatToJsonChars(v, text);
        // A null return means that there is no number to write. It must not happen for finite
        // values, and stopping here keeps the null pointer out of the length calculation below.
        ASSERT_NE(end, nullptr);
        const QString expected = QString::number(v, 'g', 17);
        // The counter moves only on a mismatch, and only the first ten are reported. One report
        // already fails the test, so a broken conversion doesn't flood the output with hundreds of
        // thousands of messages.
        if (QLatin1StringView(text, end - text) != expected && ++differ <= 10)
            ADD_FAILURE() << expected.toStdString() << " written as " << std::string(text, end - text);
    }
    char text[32];
    EXPECT_EQ(std::string(text, FloatToJsonChars(std::numeric_limits<double>::infinity(), text)), "9e999");
    EXPECT_EQ(std::string(text, FloatToJsonChars(-std::numeric_limits<double>::infinity(), text)), "-9e999");
    // NaN has no text at all; the null result matches the pinned documents, where the row holding
    // NaN has no member f.
    EXPECT_EQ(FloatToJsonChars(std::numeric_limits<double>::quiet_NaN(), text), nullptr);
}

} // namespace
