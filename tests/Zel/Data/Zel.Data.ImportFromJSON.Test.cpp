/*
 * Checks how JSON text fills a dataset, both through the stream loader and from a parsed tree.
 * Load and ErrorOf feed text to the stream loader, Export supplies text from a dataset, and
 * StoreDigest reduces the stored records to a short string that can be compared. A dataset without
 * fields gets them from the document's columns, while one that is already open with fields keeps
 * its own. The tests also settle what remains after a failure: broken text adds nothing, but a
 * value its field refuses leaves the rows before it in place and its own record unfinished.
 */
#include "Zel.Data.ImportFromJSON.h"

#include "Zel.Data.DateTime.h"
#include "Zel.Data.ExportToJSON.h"
#include "Zel.Data.JsonDocuments.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.DataSet.Data.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.JSON.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ZelTest::BenchKindDocument;
using ZelTest::kEveryTypeDocument;

namespace {

// The text goes in through a read-only buffer, so the tests take the stream path.
// LoadDataSetFromJsonObject is the other way in, and one test compares the two.
void Load(TDataSet& ds, const QByteArray& text, const TZelJsonDocumentToBytes& converter = {})
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    LoadDataSetFromJsonStream(&ds, buffer, converter);
}

// Gives the message of the failure, or a marker that no expected message equals, so a load that
// wrongly succeeds fails the comparison. The dataset stays as the failure left it, and callers
// must cancel the unfinished record before they count or digest.
QString ErrorOf(TDataSet& ds, const QByteArray& text)
{
    try {
        Load(ds, text);
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"<no error>"_s;
}

QByteArray Export(TDataSet& ds, bool indented)
{
    TJSONExporter exporter;
    exporter.SetDataSet(&ds);
    exporter.SetIndented(indented);
    exporter.SetJsonValues(jvfSource);
    QByteArray bytes;
    exporter.Export(bytes);
    return bytes;
}

// What a memory dataset holds, to compare byte for byte: its fields, then
// each record's stored value of every field (its state and bytes).
QString StoreDigest(TDLMemDataSet& ds)
{
    // Field names, types and sizes go in first, so two datasets with equal values in different
    // fields do not match.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray line;
    for (int i = 0; i < ds.FieldCount(); ++i) {
        const TField* f = ds.Fields()[i];
        line = f->FieldName().toUtf8() + ' ' + QByteArray::number(int(f->DataType())) + ' '
            + QByteArray::number(f->Size()) + '\n';
        hash.addData(line);
    }
    int records = 0;
    // The walk moves the dataset's cursor and leaves it at the end.
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const TDLRecData* record = ds.ActiveRecData();
        for (int i = 0; i < ds.FieldCount(); ++i) {
            const TDLRecData::TStoredValue value = record->StoredValue(ds.Fields()[i]);
            // The length before the bytes keeps neighbouring values apart: "ab" and "c" would
            // otherwise hash like "a" and "bc". The state tells a null from an empty value, as
            // both have no bytes.
            line = QByteArray::number(int(value.State)) + ' ' + QByteArray::number(value.Bytes().size()) + ':';
            hash.addData(line);
            hash.addData(value.Bytes());
        }
        ++records;
    }
    // The record count stands in front in plain digits, so a test can check it alone with
    // startsWith, and a mismatch shows whether rows or values differ. 24 hex digits of the hash
    // are kept.
    return QString::number(records) + u' ' + QString::fromLatin1(hash.result().toHex().left(24));
}

// The same rows into fields the dataset declared itself, of the narrower
// types the columns never make.
void DeclareNarrowFields(TDLMemDataSet& ds)
{
    // Names match the members of kEveryTypeDocument. Its other members, such as big or dt, find no
    // field here and are not stored.
    ds.FieldDefs().Add(u"s"_s, ftString, 20);
    ds.FieldDefs().Add(u"w"_s, ftWideString, 30);
    ds.FieldDefs().Add(u"m"_s, ftMemo);
    ds.FieldDefs().Add(u"cur"_s, ftCurrency);
    ds.FieldDefs().Add(u"f"_s, ftFloat);
    ds.FieldDefs().Add(u"i"_s, ftInteger);
    ds.FieldDefs().Add(u"ok"_s, ftBoolean);
    ds.FieldDefs().Add(u"b"_s, ftBlob);
    ds.Open();
}


// The second record is posted without values, so that nulls of every type make the round trip too.
TEST(JsonImport, EveryWrittenTypeReadsBackInBothForms)
{
    TDLMemDataSet source;
    source.FieldDefs().Add(u"i"_s, ftInteger);
    source.FieldDefs().Add(u"big"_s, ftLargeint);
    source.FieldDefs().Add(u"s"_s, ftWideString, 12);
    source.FieldDefs().Add(u"m"_s, ftWideMemo);
    source.FieldDefs().Add(u"f"_s, ftFloat);
    source.FieldDefs().Add(u"c"_s, ftCurrency);
    source.FieldDefs().Add(u"ok"_s, ftBoolean);
    source.FieldDefs().Add(u"dt"_s, ftDateTime);
    source.FieldDefs().Add(u"b"_s, ftBlob);
    source.Open();
    source.Append();
    source.Fields()[0]->SetAsInteger(-5);
    source.Fields()[1]->SetAsLargeInt(std::numeric_limits<qint64>::max());
    source.Fields()[2]->SetAsString(u"caf\u00e9 \"x\"\n"_s);
    source.Fields()[3]->SetAsString(u"long text"_s);
    source.Fields()[4]->SetAsFloat(-std::numeric_limits<double>::infinity());
    source.Fields()[5]->SetAsFloat(12.5);
    source.Fields()[6]->SetAsBoolean(false);
    source.Fields()[7]->SetAsString(u"2023-12-31 23:59:59.999"_s);
    // Bytes of 0x80 are not valid UTF-8, so they survive only if they travel encoded. 90 bytes
    // make 120 Base64 characters, longer than one MIME line of 76.
    source.Fields()[8]->SetAsBytes(QByteArray(90, '\x80'));
    source.Post();
    source.Append();
    source.Post();

    for (const bool indented : {true, false}) {
        TDLMemDataSet ds;
        // The fresh dataset has no fields, so all nine come from the columns the export wrote.
        Load(ds, Export(source, indented));
        ASSERT_EQ(ds.FieldCount(), 9);
        EXPECT_EQ(ds.Fields()[0]->DataType(), ftLargeint) << "every integer type becomes a large integer";
        EXPECT_EQ(ds.Fields()[2]->Size(), 12);
        EXPECT_EQ(ds.Fields()[3]->DataType(), ftWideMemo) << "a text of size 0 becomes a memo";
        EXPECT_EQ(ds.RecordCount(), 2);
        ds.First();
        EXPECT_EQ(ds.Fields()[0]->AsLargeInt(), -5);
        EXPECT_EQ(ds.Fields()[1]->AsLargeInt(), std::numeric_limits<qint64>::max());
        EXPECT_EQ(ds.Fields()[2]->AsString(), u"caf\u00e9 \"x\"\n"_s);
        EXPECT_EQ(ds.Fields()[3]->AsString(), u"long text"_s);
        EXPECT_TRUE(std::isinf(ds.Fields()[4]->AsFloat()) && ds.Fields()[4]->AsFloat() < 0);
        EXPECT_EQ(ds.Fields()[5]->AsFloat(), 12.5);
        EXPECT_FALSE(ds.Fields()[6]->AsBoolean());
        EXPECT_EQ(ds.Fields()[7]->AsString(), u"2023-12-31 23:59:59.999"_s);
        EXPECT_EQ(ds.Fields()[8]->AsBytes(), QByteArray(90, '\x80'));
        ds.Next();
        for (int i = 0; i < ds.FieldCount(); ++i)
            EXPECT_TRUE(ds.Fields()[i]->IsNull()) << ds.Fields()[i]->FieldName().toStdString();
    }
}

TEST(JsonImport, ExistingFieldsMatchByExactNameAndColumnsAreIgnored)
{
    TDLMemDataSet ds;
    ds.FieldDefs().Add(u"Name"_s, ftWideString, 10);
    ds.FieldDefs().Add(u"j"_s, ftWideMemo);
    ds.Open();
    // The type decimal would raise an error if the columns were read, as the test of failures
    // shows. Here the fields exist already, so the load passes. The member "name" differs from the
    // field only in case and must not fill it.
    Load(ds, R"({"columns":[{"name":"x","type":"decimal","size":0}],
                 "rows":[{"name":"lower","Name":"upper","j":{"a":[1,2]}},{"Name":null}]})");
    ASSERT_EQ(ds.FieldCount(), 2);
    ds.First();
    EXPECT_EQ(ds.Fields()[0]->AsString(), u"upper"_s);
    // An object bound for a text field is stored as its compact JSON text.
    EXPECT_EQ(ds.Fields()[1]->AsString(), u"{\"a\":[1,2]}"_s);
    ds.Next();
    EXPECT_TRUE(ds.Fields()[0]->IsNull());
}

TEST(JsonImport, FailuresKeepTheRecordsBefore)
{
    struct TCase
    {
        QByteArray Text;
        QString Error;
        // Records expected after the failure, or -1 where the count is not checked.
        int Kept;
    };
    // Ends after one good row and a comma, so each case adds only its bad second row and the
    // closing brackets. The good row is the one record that must remain.
    const QByteArray cols = R"({"columns":[{"name":"n","type":"Smallint","size":0},{"name":"c","type":"currency","size":0},)"
                            R"({"name":"b","type":"boolean","size":0},{"name":"d","type":"date","size":0}],"rows":[{"n":1},)";
    // Text that does not parse gives the same message wherever the error lies, be it in a later
    // row, after the rows or in nesting that is too deep. Values that parse but do not suit their
    // column give the message of the field.
    const TCase cases[] = {
        {"[1]", u"The file does not contain a JSON object"_s, -1},
        {"{\"a\":", u"The file does not contain a JSON object"_s, -1},
        {QByteArray(600, '[') + QByteArray(600, ']'), u"The file does not contain a JSON object"_s, -1},
        {R"({"rows":[{"a":)" + QByteArray(520, '[') + QByteArray(520, ']') + "}]}",
            u"The file does not contain a JSON object"_s, -1},
        {R"({"rows":[{"a":1}, {"a":tru}]})", u"The file does not contain a JSON object"_s, -1},
        {R"({"rows":[{"a":1}] "x":1})", u"The file does not contain a JSON object"_s, -1},
        {R"({"rows":[{"a":1}]} x)", u"The file does not contain a JSON object"_s, -1},
        {R"({"columns":[{"name":"x","type":"decimal","size":0}]})", u"Unsupported data type decimal"_s, -1},
        {cols + R"("x"]})", u"Invalid class typecast"_s, 1},
        {cols + R"({"n":"1"}]})", u"Invalid class typecast"_s, 1},
        {cols + R"({"b":1}]})", u"Invalid class typecast"_s, 1},
        {cols + R"({"d":"31.12.2023"}]})", u"<conversion>"_s, 1},
    };
    for (const TCase& c : cases) {
        TDLMemDataSet ds;
        const QString error = ErrorOf(ds, c.Text);
        // For a date in another notation only some error is required, as its wording is not fixed
        // here.
        if (c.Error == u"<conversion>"_s)
            EXPECT_NE(error, u"<no error>"_s);
        else
            EXPECT_EQ(error, c.Error) << c.Text.left(80).constData();
        if (c.Kept >= 0) {
            // The failing row is still being filled at this point. Cancel drops it, so that only
            // finished records are counted.
            ds.Cancel();
            EXPECT_EQ(ds.RecordCount(), c.Kept);
        }
    }
}

TEST(JsonImport, NumbersAndSizes)
{
    TDLMemDataSet ds;
    // The integer is one below the 32-bit minimum and must survive, since the column becomes a
    // large integer.
    Load(ds, R"({"columns":[{"name":"n","type":"integer","size":0},{"name":"c","type":"currency","size":0},)"
             R"({"name":"s","type":"text","size":2000000000}],)"
             R"("rows":[{"n":-2147483649,"c":0.00005},{"c":0.00015,"s":5}]})");
    EXPECT_EQ(ds.Fields()[2]->DataType(), ftWideMemo) << "an outsized size is 0";
    ds.First();
    EXPECT_EQ(ds.Fields()[0]->AsLargeInt(), -2147483649LL);
    // Currency keeps four decimals. 0.00005 is half a unit and goes to the even 0, while 0.00015
    // is one and a half units and goes to the even 2, which is 0.0002.
    EXPECT_EQ(ds.Fields()[1]->AsFloat(), 0.0) << "halves to even";
    ds.Next();
    EXPECT_DOUBLE_EQ(ds.Fields()[1]->AsFloat(), 0.0002);
    EXPECT_EQ(ds.Fields()[2]->AsString(), u"5"_s);

    TDLMemDataSet narrow;
    narrow.FieldDefs().Add(u"n"_s, ftInteger);
    narrow.Open();
    // Both ends of the 32-bit range fit a declared integer field. One more, 2147483648, is an
    // overflow, and a fraction is refused with another message rather than rounded.
    Load(narrow, R"({"rows":[{"n":2147483647},{"n":-2147483648}]})");
    EXPECT_EQ(narrow.RecordCount(), 2);
    EXPECT_EQ(ErrorOf(narrow, R"({"rows":[{"n":2147483648}]})"), u"Integer overflow"_s);
    EXPECT_EQ(ErrorOf(narrow, R"({"rows":[{"n":1.5}]})"), u"'1.5' is not a valid integer value"_s);
}

TEST(JsonImport, ValueToBytes)
{
    QByteArray bytes;
    // An empty string is a valid value of no bytes, not a failure.
    EXPECT_TRUE(JsonValueToBytes(TJSONValue::String(u""_s), {}, bytes));
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_TRUE(JsonValueToBytes(TJSONValue::String(u"AQI="_s), {}, bytes));
    EXPECT_EQ(bytes, QByteArray("\x01\x02", 2));
    EXPECT_FALSE(JsonValueToBytes(TJSONValue::String(u"hello"_s), {}, bytes)) << "no Base64, no JSON";
    // A string that is not Base64 may still hold a JSON document, which is stored in compact form,
    // here without the blank.
    EXPECT_TRUE(JsonValueToBytes(TJSONValue::String(u"[1, 2]"_s), {}, bytes));
    EXPECT_EQ(bytes, "[1,2]");
    auto object = TJSONValue::Object();
    object.Add(u"k"_s, TJSONValue::Boolean(true));
    const TZelJsonDocumentToBytes jsonb = [](const QString& text) { return "B:" + text.toUtf8(); };
    // The converter receives the compact text of the document and its result replaces the text's
    // bytes.
    EXPECT_TRUE(JsonValueToBytes(object, jsonb, bytes));
    EXPECT_EQ(bytes, "B:{\"k\":true}");
    const TZelJsonDocumentToBytes none = [](const QString&) { return QByteArray(); };
    EXPECT_TRUE(JsonValueToBytes(TJSONValue::Number(std::int64_t(7)), none, bytes));
    EXPECT_EQ(bytes, "7") << "a converter giving nothing leaves the text's bytes";
}

// The reader takes each row's members without a tree; what it stores must be
// what the tree of the whole text gives, and what it stored before (the
// digests were taken with the reader that parsed each row into a tree).
TEST(JsonImport, RowsReadWithoutATreeStoreWhatTheWholeTreeStores)
{
    // The digests depend on the documents, on the fields and on the way StoreDigest writes them,
    // so a change to any of these needs new values. BenchKindDocument uses a fixed seed and gives
    // the same bytes on each run.
    const struct {
        const char* what;
        QByteArray text;
        bool narrow;
        QString digest;
    } cases[] = {
        {"the benchmark's kind", BenchKindDocument(2000), false, u"2000 d7ad5ecbc1f1ed165ba98a9f"_s},
        {"every type", kEveryTypeDocument, false, u"7 4986bff90aa0cc1acee06579"_s},
        {"every type into narrower fields", kEveryTypeDocument, true, u"7 1b13f733753da0dcdb481366"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDLMemDataSet streamed, whole;
        if (c.narrow) {
            DeclareNarrowFields(streamed);
            DeclareNarrowFields(whole);
        }
        Load(streamed, c.text);
        const std::optional<TJSONValue> tree = TJSONValue::Parse(QString::fromUtf8(c.text));
        ASSERT_TRUE(tree.has_value());
        LoadDataSetFromJsonObject(&whole, *tree);
        const QString digest = StoreDigest(streamed);
        // Comparing the two ways in finds a difference between them. The fixed digest below also
        // finds a change that affects both alike.
        EXPECT_EQ(digest, StoreDigest(whole));
        EXPECT_EQ(digest, c.digest);
    }
}


// A load that fails keeps what the dataset held before it: all of it when
// the text does not parse, even if only its last row is broken, and the
// records before the failing row when a value does not fit its field.
TEST(JsonImport, AFailedLoadKeepsTheRecordsItHeld)
{
    const QByteArray document = BenchKindDocument(40);
    TDLMemDataSet ds;
    Load(ds, document);
    const QString before = StoreDigest(ds);
    ASSERT_TRUE(before.startsWith(u"40 "_s)) << before.toStdString();

    // Each row starts on a new line, so the last "\n{" is the start of the last row.
    const qsizetype lastRow = document.lastIndexOf("\n{");
    QByteArray brokenLast = document;
    // The broken literal goes in front of the last row's b member. The 39 rows before it are
    // valid, yet none of them may be added.
    brokenLast.insert(brokenLast.indexOf("\"b\":", lastRow), "\"x\":tru,");
    EXPECT_EQ(ErrorOf(ds, brokenLast), u"The file does not contain a JSON object"_s);
    EXPECT_EQ(StoreDigest(ds), before);

    // Row 3 of the next load holds text for the float column.
    const qsizetype third = document.indexOf("\n{", document.indexOf("\n{", document.indexOf("\n{") + 1) + 1);
    QByteArray badThird = document;
    // Four characters, the length of "r": with its quotes, lead from the name to the value. The
    // number up to the next comma is then replaced by a quoted one.
    const qsizetype r = badThird.indexOf("\"r\":", third) + 4;
    badThird.replace(r, badThird.indexOf(',', r) - r, "\"0.5\"");
    EXPECT_EQ(ErrorOf(ds, badThird), u"Invalid class typecast"_s);
    ds.Cancel();
    TDLMemDataSet expected;
    Load(expected, document);
    // The character at third - 1 is the comma after row 2. Cutting before it and closing the array
    // and object gives a valid document of two rows, so 40 + 2 = 42 records are expected.
    Load(expected, document.left(third - 1) + "]}");   // the first two rows
    EXPECT_EQ(StoreDigest(ds), StoreDigest(expected));
    EXPECT_TRUE(StoreDigest(ds).startsWith(u"42 "_s));
}

} // namespace
