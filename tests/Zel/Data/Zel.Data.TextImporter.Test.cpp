/*
 * Drives the importer of delimited text through field detection, loading into a dataset and the
 * making of parameterized INSERT statements, in part against a real SQLite file. The fixture's
 * dataset links the steps: detection or the test itself defines its fields, and the later load or
 * SQL import works with them. Most expectations are compact strings of names, types and values, so
 * that one comparison covers a whole result. The final tests pin down stored bytes and the exact
 * bits of floats.
 */
#include "Zel.Data.TextImporter.h"

#include "Zel.Data.MemDataSet.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.Data.TextToMemData.h"
#include "Zel.DataSet.ListStore.h"
#include "Zel.DbCommon.Params.h"
#include "Zel.DbCommon.TypeMapping.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.RecordSet.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>

using namespace Qt::StringLiterals;

namespace {

class TextImporterTest : public ::testing::Test
{
protected:
    // The expected statements spell out bracketed names such as [t], so the quote pair is fixed
    // before each test.
    void SetUp() override { SetIdentifierQuotePair(u"[]"_s); }

    // Each call destroys the buffer of the call before, so the returned pointer is good only until
    // the next call. A new buffer also makes every import start reading at the first byte.
    QBuffer* Text(const QByteArray& bytes)
    {
        buffer = std::make_unique<QBuffer>();
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        return buffer.get();
    }
    // The detected fields as "name:Type(size)".
    QStringList Detect(const QByteArray& bytes, QChar delimiter = u',', QChar decimal = u'.', bool header = true,
        bool autoDetect = true)
    {
        TTextImporter importer;
        // The fields land in the shared dataset, where a following load or SQL import finds them.
        // Several tests call Detect for this effect alone and ignore its result.
        importer.DetectFields(&ds, Text(bytes), autoDetect, delimiter, decimal, utf8.get(), header);
        QStringList fields;
        for (int i = 0; i < ds.FieldCount(); ++i) {
            const TField* f = ds.Fields()[i];
            // mid(2) drops the "ft" prefix, and a size of 0 is left out: ftLargeint gives
            // "Largeint", while a text field of size 3 gives "WideString(3)".
            fields << f->FieldName() + u':' + FieldTypeName(f->DataType()).mid(2)
                    + (f->Size() ? u'(' + QString::number(f->Size()) + u')' : QString());
        }
        return fields;
    }
    // Each statement with its parameters as "type=value" (NULL for null).
    QStringList SQLRows(TTextImporter& importer, const QByteArray& bytes, bool header = true)
    {
        QStringList rows;
        // The callback writes to the local list by reference, so an importer that is used again
        // after this method returns needs a new callback first.
        importer.OnSQLCallback = [&](const QString& sql, const TParams& params) {
            QString row = sql;
            for (int i = 0; i < params.Count(); ++i)
                row += u' ' + FieldTypeName(params[i].DataType()).mid(2) + u'='
                    + (params[i].IsNull() ? u"NULL"_s : params[i].AsString());
            rows << row;
        };
        importer.SQLImport(&ds, Text(bytes), u"t"_s, u',', u'.', utf8.get(), header);
        return rows;
    }
    // The dataset's records as "v1|v2|...", NULL for null.
    QStringList Records()
    {
        QStringList rows;
        // Walking the records leaves the cursor at the end. NULL and the empty string stay apart
        // in the output: "4|x|" ends in an empty text, "11|NULL|NULL" in two nulls.
        for (ds.First(); !ds.Eof(); ds.Next()) {
            QStringList values;
            for (int i = 0; i < ds.FieldCount(); ++i)
                values << (ds.Fields()[i]->IsNull() ? u"NULL"_s : ds.Fields()[i]->AsString());
            rows << values.join(u'|');
        }
        return rows;
    }

    std::unique_ptr<QBuffer> buffer;
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    TDLListDataSet ds;
};

} // namespace

TEST_F(TextImporterTest, NamesAreMadeUniqueAlikeInDetectionAndLoading)
{
    // Names are compared without letter case, so "A" clashes with "a" and becomes A_1, and the
    // third column becomes a_2. The INSERT below must use the same names, or its values would miss
    // the detected columns.
    EXPECT_EQ(Detect("a,A,a\n1,2,3\n"), (QStringList{u"a:Largeint"_s, u"A_1:Largeint"_s, u"a_2:Largeint"_s}));
    TTextImporter importer;
    EXPECT_EQ(SQLRows(importer, "a,A,a\n1,2,3\n"),
        QStringList{u"insert into [t]([a], [A_1], [a_2]) values(?, ?, ?) WideString=1 WideString=2 WideString=3"_s});
    // Without a header the first line is data: the names are numbered from 1, and x, y and z count
    // as values of length 1.
    EXPECT_EQ(Detect("x,y,z\n", u',', u'.', false),
        (QStringList{u"Field_1:WideString(1)"_s, u"Field_2:WideString(1)"_s, u"Field_3:WideString(1)"_s}));
}

TEST_F(TextImporterTest, DetectionNarrowsEachColumnsTypes)
{
    // A column keeps the narrowest type that all its values allow, and a text column gets the
    // length of its longest value. With "," as decimal separator, 1.234 and 12.345 are grouped
    // integers, so the column is Largeint. In 1, 2.5, -3 the second value rules out integers and
    // leaves Float. 007 stays text of size 3, as a number would lose its zeros, and
    // 9999999999999999999 exceeds the largest 64-bit integer, 9223372036854775807, so it becomes
    // text of size 19.
    const struct { QByteArray text; QChar delimiter, decimal; QStringList fields; } cases[] = {
        // thousands "." with a decimal ",", a decimal column, a leading zero
        {"n;f;z\n1.234;1,5;007\n12.345;0,5;1\n", u';', u',',
            {u"n:Largeint"_s, u"f:Float"_s, u"z:WideString(3)"_s}},
        {"a\n1\n\n3\n", u',', u'.', {u"a:WideString(1)"_s}},            // a blank line is a NULL
        {"a,b\n1,\n,3\n", u',', u'.', {u"a:WideString(1)"_s, u"b:WideString(1)"_s}},   // NULL keeps text only
        {"a\tb\n1\t\n\t3\n", u'\t', u'.', {u"a:Largeint"_s, u"b:Largeint"_s}},          // TSV has no NULL
        {"b\nTRUE\nfalse\nTrue\n", u',', u'.', {u"b:Boolean"_s}},
        {"b\nTRUE\nfalse\n1\n", u',', u'.', {u"b:WideString(5)"_s}},
        {"n\n1\n2.5\n-3\n", u',', u'.', {u"n:Float"_s}},
        {"n\n\"1,234\"\n\"(1,000.5)\"\n", u',', u'.', {u"n:Float"_s}},
        {"n\n\"12,34\"\n", u',', u'.', {u"n:WideString(5)"_s}},          // digit groups of three only
        {"x\nx'00FF'\nplain text\n", u',', u'.', {u"x:Blob"_s}},         // a literal makes the column BLOB
        {"m\n\"two\nlines\"\n", u',', u'.', {u"m:WideMemo"_s}},
        {"e\n\"\"\n\"\"\n", u',', u'.', {u"e:WideString(50)"_s}},        // nothing but empty values
        {"big\n123456789012345678901\n", u',', u'.', {u"big:WideString(21)"_s}},   // digits beyond 64 bits
        // signs, a lone zero, a zero after a sign and the longest plain numbers
        {"n\n+12\n-0\n0\n123456789012345678\n", u',', u'.', {u"n:Largeint"_s}},
        {"n\n-5\n-05\n", u',', u'.', {u"n:Largeint"_s}},
        {"n\n1234567890123456789\n", u',', u'.', {u"n:Largeint"_s}},            // 19 digits read in full
        {"n\n12\n9999999999999999999\n", u',', u'.', {u"n:WideString(19)"_s}},  // beyond 64 bits
        {"n\n1\n+\n", u',', u'.', {u"n:WideString(1)"_s}},
        // decimals once the float is the only number left, and the forms it refuses
        {"f\n1.5\n-2.25\n0.5\n+3.5\n12.\n", u',', u'.', {u"f:Float"_s}},
        {"f\n1.5\n1.2.3\n", u',', u'.', {u"f:WideString(5)"_s}},
        {"f\n1.5\n.5\n-.5\n", u',', u'.', {u"f:Float"_s}},
        {"f\n1,5\n2,25\n3.000,5\n", u';', u',', {u"f:Float"_s}},
        {"f\n1,5\n2.5\n", u';', u',', {u"f:WideString(3)"_s}},
        {"f\n0.5\n00.5\n", u',', u'.', {u"f:Float"_s}},
        {"f\n0.5\n007\n", u',', u'.', {u"f:WideString(3)"_s}},
        {"f\n0.5\n1234567890123456789012345678901234567890123456789012345678901.5\n", u',', u'.',
            {u"f:Float"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // All cases share one dataset, so this also proves that a detection replaces the fields of
        // the one before: the first case leaves three, the second expects one.
        EXPECT_EQ(Detect(c.text, c.delimiter, c.decimal), c.fields);
    }
    // With detection switched off, each column becomes a memo, although 1 and 2 would pass as
    // integers.
    EXPECT_EQ(Detect("a,b\n1,2\n", u',', u'.', true, false), (QStringList{u"a:WideMemo"_s, u"b:WideMemo"_s}));
}

TEST_F(TextImporterTest, ProgressAndCancelInDetection)
{
    QByteArray text = "n\n";
    // 2100 rows pass the reporting points at 1024 and 2048 lines and end before a third, so
    // exactly two messages are possible.
    for (int i = 0; i < 2100; ++i)
        text += QByteArray::number(i) + "\n";
    QStringList messages;
    TTextImporter importer;
    importer.OnProgress = [&](TTextImporter* sender, const QString& msg, bool& canceled) {
        EXPECT_EQ(sender, &importer);
        messages << msg;
        canceled = messages.size() == 2;
    };
    // A definition made beforehand shows that a canceled detection leaves the existing fields
    // alone.
    ds.FieldDefs().Add(u"kept"_s, ftInteger);
    importer.DetectFields(&ds, Text(text), true, u',', u'.', utf8.get(), true);
    EXPECT_EQ(messages, (QStringList{u"Detecting fields, 1024 lines read"_s, u"Detecting fields, 2048 lines read"_s}));
    EXPECT_TRUE(importer.Canceled());
    EXPECT_EQ(ds.FieldDefs().Count(), 1);   // no field was created
    // Canceled for good: later calls do nothing.
    importer.DetectFields(&ds, Text(text), true, u',', u'.', utf8.get(), true);
    // The canceled load does nothing, so the dataset is opened here for its record count to be
    // read.
    ds.Open();
    importer.LoadDataSet(&ds, Text(text), u',', u'.', utf8.get(), true);
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(ds.RecordCount(), 0);
}

TEST_F(TextImporterTest, LoadingLogsRefusedRowsWithTheirLineAndSkipsBlankLines)
{
    // Only definitions are given; opening the dataset is left to LoadDataSet.
    for (const QString& name : {u"a"_s, u"b"_s, u"c"_s})
        ds.FieldDefs().Add(name, ftWideString, 20);
    TTextImporter importer;
    QStringList messages;
    importer.OnProgress = [&](TTextImporter*, const QString& msg, bool&) { messages << msg; };
    importer.LoadDataSet(&ds, Text("a,b,c\n1,2,3\n\nbad\"quote,5,6\n4,\"x\",\"\"\n7,8,9,10\n11\nend\"fault"), u',',
        u'.', utf8.get(), true);
    EXPECT_EQ(Records(), (QStringList{u"1|2|3"_s, u"4|x|"_s, u"7|8|9"_s, u"11|NULL|NULL"_s}));
    const QString fault = u"CSV parser error: unexpected double-quote character."_s;
    // The fault on the last line, without a line break, counts too.
    EXPECT_EQ(importer.Errors(), (QStringList{u"Line 4: "_s + fault, u"Line 8: "_s + fault}));
    EXPECT_EQ(messages, QStringList{u"4 rows imported, 2 rows skipped"_s});
    // The load has to leave the controls enabled, even after rows were refused.
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(TextImporterTest, AQuoteLeftOpenIsLoggedWithItsLineAndTheRowsBeforeItAreImported)
{
    for (const QString& name : {u"a"_s, u"b"_s})
        ds.FieldDefs().Add(name, ftWideString, 20);
    QByteArray text = "a,b\n1,\"two\nlines\"\n3,\"open\n";
    // These rows all fall inside the open quote, so they are part of the faulty value and none of
    // them may be imported.
    for (int i = 0; i < 5000; ++i)
        text += "5,6\n";
    TTextImporter importer;
    importer.LoadDataSet(&ds, Text(text), u',', u'.', utf8.get(), true);
    EXPECT_EQ(Records(), (QStringList{u"1|two\nlines"_s}));
    EXPECT_EQ(importer.Errors(),
        QStringList{u"Line 3: CSV parser error: the quoted value that begins on line 4 is not closed."_s});
}

TEST_F(TextImporterTest, AFailingRecordStopsTheLoadUnlessErrorsAreIgnored)
{
    ds.FieldDefs().Add(u"n"_s, ftInteger);
    ds.FieldDefs().Add(u"f"_s, ftFloat);
    ds.Open();
    // Each call uses a new importer and turns the exception into its message; the fixed text at
    // the end marks a load that raised nothing.
    const auto failure = [&](const QByteArray& text, bool header) {
        TTextImporter importer;
        try {
            importer.LoadDataSet(&ds, Text(text), u',', u'.', utf8.get(), header);
        } catch (const Exception& e) {
            return e.Message();
        }
        return u"(nothing raised)"_s;
    };
    EXPECT_TRUE(failure("abc,1\n", false).startsWith(u"Line 1: "_s));
    EXPECT_TRUE(failure("n,f\n1,x\n", true).startsWith(u"Line 2: "_s));
    EXPECT_EQ(ds.State(), dsBrowse);   // the failed append was cancelled

    ds.First();
    // The loop needs no Next, since deleting a record brings the following one under the cursor.
    while (!ds.Eof())
        ds.Delete();
    TTextImporter tolerant;
    tolerant.SetIgnoreErrors(true);
    tolerant.LoadDataSet(&ds, Text("n,f\n1,1.5\nabc,2\n3,\"1,234.5\"\n"), u',', u'.', utf8.get(), true);
    EXPECT_EQ(Records(), (QStringList{u"1|1.5"_s, u"3|1234.5"_s}));
    ASSERT_EQ(tolerant.Errors().size(), 1);
    EXPECT_TRUE(tolerant.Errors()[0].startsWith(u"Line 3: "_s));
}

TEST_F(TextImporterTest, AHeaderOnlyFileMakesFieldsAndImportsNothing)
{
    // Columns without a single value get the default text size of 50, and the carriage return does
    // not end up in the name "b".
    EXPECT_EQ(Detect("a;b\r\n", u';'), (QStringList{u"a:WideString(50)"_s, u"b:WideString(50)"_s}));
    TTextImporter importer;
    QStringList messages;
    importer.OnProgress = [&](TTextImporter*, const QString& msg, bool&) { messages << msg; };
    // The closing message is sent even when there was no row to import.
    importer.LoadDataSet(&ds, Text("a;b\r\n"), u';', u'.', utf8.get(), true);
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(messages, QStringList{u"0 rows imported, 0 rows skipped"_s});
}

TEST_F(TextImporterTest, ProgressEvery1024RowsAndAtTheEnd)
{
    QByteArray text = "n\n";
    // 2050 rows are two full steps of 1024 and a remainder of 2, so the final message differs from
    // the periodic ones.
    for (int i = 0; i < 2050; ++i)
        text += QByteArray::number(i) + "\n";
    Detect(text);
    QStringList messages;
    TTextImporter importer;
    importer.OnProgress = [&](TTextImporter*, const QString& msg, bool&) { messages << msg; };
    importer.LoadDataSet(&ds, Text(text), u',', u'.', utf8.get(), true);
    EXPECT_EQ(messages, (QStringList{u"1024 rows imported, 0 rows skipped"_s, u"2048 rows imported, 0 rows skipped"_s,
                            u"2050 rows imported, 0 rows skipped"_s}));
    EXPECT_EQ(ds.RecordCount(), 2050);
}

TEST_F(TextImporterTest, SQLTargetSendsOneInsertPerRowWithTypedParameters)
{
    // Called for the field types only: price becomes Float and data Blob, which decides how the
    // parameters below are typed.
    Detect("id,price,data,note\n1,2.5,x'41',a\n");
    TTextImporter importer;
    // Only Float and Blob values are converted; the integer column is sent as text. The surplus
    // value "extra" is dropped. In the short row each missing value is sent as a NULL of type
    // WideString, even for price and data.
    EXPECT_EQ(SQLRows(importer, "id,price,data,note\n1,\"1,234.5\",x'41',a,extra\n2\n"),
        (QStringList{u"insert into [t]([id], [price], [data], [note]) values(?, ?, ?, ?)"
                     " WideString=1 Float=1234.5 Blob=A WideString=a"_s,
            u"insert into [t]([id], [price], [data], [note]) values(?, ?, ?, ?)"
            " WideString=2 WideString=NULL WideString=NULL WideString=NULL"_s}));
}

TEST_F(TextImporterTest, SQLImportRunsThroughTheEngineIntoARealFile)
{
    // Locals are destroyed in reverse order, so the database goes first, then the driver it uses,
    // and last the directory that holds its file.
    QTemporaryDir dir;
    TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(dir.filePath(u"import.db"_s));
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    // The declared column types matter: values for column a arrive as text, and SQLite's integer
    // affinity turns "7" into an integer but keeps "[d]" as text.
    db.Execute(u"create table [my table](a integer, b real, c blob, d text)"_s);

    // With ";" as delimiter and "," as decimal separator, 1.000,25 means 1000.25. The "[d]" in the
    // last row makes the detection treat column a as text.
    const QByteArray text = "a;b;c;d\r\n7;2,5;x'00FF';\"semi;colon\"\r\n8;0,5;x'';\r\n\"[d]\";1.000,25;;\"\"\r\n";
    Detect(text, u';', u',');
    TTextImporter importer;
    QStringList statements;
    importer.OnSQLCallback = [&](const QString& sql, const TParams& params) {
        statements << sql;
        db.Execute(sql, &params);
    };
    {
        TTransactionScope transaction(db);
        importer.SQLImport(&ds, Text(text), u"my table"_s, u';', u',', utf8.get(), true);
        transaction.Commit();
    }
    // value(0) yields an empty string when no statement arrived, so the check fails instead of
    // reading outside the list. The table name has a space and has to be quoted.
    EXPECT_EQ(statements.value(0), u"insert into [my table]([a], [b], [c], [d]) values(?, ?, ?, ?)"_s);
    EXPECT_TRUE(importer.Errors().isEmpty());
    const IRecordSetPtr rows = db.GetRecordSet(
        u"select typeof(a), a, typeof(b), b, typeof(c), hex(c), typeof(d), d from [my table] order by rowid"_s);
    // An assertion rather than an expectation, because the lines below index the rows directly.
    ASSERT_EQ(rows->GetRecordCount(), 3);
    EXPECT_EQ(rows->GetRecs()[0], (QStringList{u"integer"_s, u"7"_s, u"real"_s, u"2.5"_s, u"blob"_s, u"00FF"_s,
                                       u"text"_s, u"semi;colon"_s}));
    // The binding stores zero bytes as NULL.
    EXPECT_EQ(rows->GetRecs()[1], (QStringList{u"integer"_s, u"8"_s, u"real"_s, u"0.5"_s, u"null"_s, u""_s,
                                       u"null"_s, u""_s}));
    // The quoted "" in column d is stored as an empty text, while the unquoted empty value in
    // column c becomes NULL.
    EXPECT_EQ(rows->GetRecs()[2], (QStringList{u"text"_s, u"[d]"_s, u"real"_s, u"1000.25"_s, u"null"_s, u""_s,
                                       u"text"_s, u""_s}));
}

TEST_F(TextImporterTest, PastedTextFillsAMemoryDataSetFromItsFirstRecord)
{
    TDLMemDataSet mem;
    // This field must be gone after the load: the count of 4 below covers only the columns of the
    // pasted text.
    mem.FieldDefs().Add(u"old"_s, ftInteger);
    // The second row is empty but for its id. In tab-separated text this does not widen the other
    // columns to text, so price stays Float and data stays Blob.
    LoadMemDataFromText(&mem, Text("id\tname\tprice\tdata\r\n1\tpear\t1.5\tx'41'\r\n2\t\t\t\r\n3\tfig\t2\tx''\r\n"),
        utf8.get(), u'\t', u'.');
    ASSERT_TRUE(mem.Active());
    // The load must go back to the first record, or the checks below would read the wrong row.
    EXPECT_EQ(mem.RecNo(), 1);
    ASSERT_EQ(mem.FieldCount(), 4);
    EXPECT_EQ(mem.FieldByName(u"id"_s)->DataType(), ftLargeint);
    EXPECT_EQ(mem.FieldByName(u"name"_s)->DataType(), ftWideString);
    EXPECT_EQ(mem.FieldByName(u"price"_s)->DataType(), ftFloat);
    EXPECT_EQ(mem.FieldByName(u"data"_s)->DataType(), ftBlob);
    EXPECT_EQ(mem.RecordCount(), 3);
    // The literal x'41' is decoded to the single byte 0x41, which is "A".
    EXPECT_EQ(mem.FieldByName(u"data"_s)->AsBytes(), QByteArray("A"));
    mem.Next();
    EXPECT_EQ(mem.FieldByName(u"name"_s)->AsString(), u""_s);   // text fields take the empty string
    EXPECT_FALSE(mem.FieldByName(u"name"_s)->IsNull());
    EXPECT_TRUE(mem.FieldByName(u"price"_s)->IsNull());          // others stay null
    EXPECT_TRUE(mem.FieldByName(u"data"_s)->IsNull());
    mem.Next();
    EXPECT_EQ(mem.FieldByName(u"price"_s)->AsFloat(), 2.0);
}

TEST_F(TextImporterTest, APasteThatFailsNamesTheLineAndLeavesNothingPending)
{
    TDLMemDataSet mem;
    try {
        LoadMemDataFromText(&mem, Text("n\nx'41'\nx'4'\n"), utf8.get(), u',', u'.');
        ADD_FAILURE() << "nothing raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Line 3: Conversion error hex to string"_s);
    }
    // The failed row must not stay behind as a pending insert, while the good row before it is
    // kept.
    EXPECT_EQ(mem.State(), dsBrowse);
    EXPECT_EQ(mem.RecordCount(), 1);
}

// The text import as the import dialog runs it (detection, a new table from
// the detected fields, one prepared INSERT per row in a transaction) over a
// file of every awkward thing a CSV holds. Each stored value is compared by
// storage class and bytes, so that a faster reader or binding can change
// nothing the user's file gets.
TEST_F(TextImporterTest, ImportedValuesKeepTheirStorageClassAndBytes)
{
    // The text opens with a byte order mark, which must not become part of the first name, "id".
    // The records mix line breaks inside quotes, doubled quotes, a lone carriage return,
    // characters of two to four UTF-8 bytes, a row cut short after two values, a row with one
    // value too many, a stray quote and a blank line. The last record ends without a line break.
    const QByteArray text = "\xEF\xBB\xBF"
        "id,qty,price,name,note,day,blank,code,data\r\n"
        "1,10,2.5,plain,\"two\r\nlines\",2024-01-02,,007,x'00FF'\r\n"
        "-2,-20,\"1,234.5\",\"a \"\"quoted\"\" word\",\"lone\rcr\",2024-02-30,\"\",0,x''\r\n"
        "+3,\"1,000\",-0.25,\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80,\"comma, inside\",x,,12,plain\n"
        "4,0,\"\",\"  spaced  \",\"\",\"\",\"\",,\r\n"
        "5,+9223372036854775807\r\n"
        "6,3,7,a,b,c,d,e,f,extra\r\n"
        "bad\"quote,1,2,3,4,5,6,7\r\n"
        "\r\n"
        "7,\"\",.5,\"\",\"tab\there\",1999-12-31,,0012,\"x'41'\"";
    QTemporaryDir dir;
    TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(dir.filePath(u"golden.db"_s));
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});

    const QStringList fields = Detect(text);
    QStringList columns;
    // The table is built from the detected types, so a change in detection also changes the column
    // affinities and with them the stored values.
    for (int i = 0; i < ds.FieldCount(); ++i)
        columns << ForceQuoteIdentifier(ds.Fields()[i]->FieldName()) + u' '
                + TDLTypeMappings::DefaultDataTypeToSQLStr(ds.Fields()[i]->DataType());
    db.Execute(u"create table t("_s + columns.join(u", "_s) + u')');
    TTextImporter importer;
    importer.SetIgnoreErrors(true);
    importer.OnSQLCallback = [&](const QString& sql, const TParams& params) { db.Execute(sql, &params); };
    {
        TTransactionScope transaction(db);
        importer.SQLImport(&ds, Text(text), u"t"_s, u',', u'.', utf8.get(), true);
        transaction.Commit();
    }
    QStringList cells;
    // hex() of a number gives the bytes of its text form, so the integer 10 appears as
    // "integer:3130" and the real 7 as "real:372E30", that is "7.0". A NULL leaves nothing after
    // the colon. arg() fills both places marked %1.
    for (int i = 0; i < ds.FieldCount(); ++i)
        cells << u"typeof(%1) || ':' || hex(%1)"_s.arg(ForceQuoteIdentifier(ds.Fields()[i]->FieldName()));
    const IRecordSetPtr rows = db.GetRecordSet(u"select "_s + cells.join(u" || ' ' || "_s) + u" from t order by rowid"_s);
    QStringList stored;
    for (const QStringList& row : rows->GetRecs())
        stored << row.value(0);
    // The blank line is a NULL in the first column, so it stays text; a
    // grouped number in an integer column is stored as the text it was.
    EXPECT_EQ(fields, (QStringList{u"id:WideString(2)"_s, u"qty:Largeint"_s, u"price:Float"_s, u"name:WideString(15)"_s,
                          u"note:WideMemo"_s, u"day:WideString(10)"_s, u"blank:WideString(1)"_s,
                          u"code:WideString(4)"_s, u"data:Blob"_s}));
    // Seven records are stored; the refused one and the blank line are missing. An unquoted empty
    // value is NULL, but a quoted one stays an empty text, even in the price column of record 4.
    // The word "plain" in the Blob column is no literal and is kept as text, while the quoted
    // x'41' in the last record is still decoded.
    EXPECT_EQ(stored, (QStringList{
        u"text:31 integer:3130 real:322E35 text:706C61696E text:74776F0D0A6C696E6573 text:323032342D30312D3032"
        " null: text:303037 blob:00FF"_s,
        u"text:2D32 integer:2D3230 real:313233342E35 text:61202271756F7465642220776F7264 text:6C6F6E650D6372"
        " text:323032342D30322D3330 text: text:30 null:"_s,
        u"text:2B33 text:312C303030 real:2D302E3235 text:C3A974C3A920E4B8AD20F09F9880 text:636F6D6D612C20696E73696465"
        " text:78 null: text:3132 text:706C61696E"_s,
        u"text:34 integer:30 text: text:20207370616365642020 text: text: text: null: null:"_s,
        u"text:35 integer:39323233333732303336383534373735383037 null: null: null: null: null: null: null:"_s,
        u"text:36 integer:33 real:372E30 text:61 text:62 text:63 text:64 text:65 text:66"_s,
        u"text:37 text: real:302E35 text: text:7461620968657265 text:313939392D31322D3331 null: text:30303132 blob:41"_s,
    }));
    EXPECT_EQ(importer.Errors(), QStringList{u"Line 8: CSV parser error: unexpected double-quote character."_s});
}

// A float column's texts are read to the nearest double, bit for bit what
// the full reading gives: plain decimals of every length and place of the
// decimal separator (the short ones take a short cut), signs and zeros.
TEST_F(TextImporterTest, FloatColumnsReadEachTextAsTheNearestDouble)
{
    // The fixed seed gives the same numbers in every run, so a failure can be repeated.
    std::mt19937_64 random(76);
    QByteArray text = "f\n";
    QList<QByteArray> numbers;
    for (int i = 0; i < 4000; ++i) {
        const int digits = 1 + int(random() % 18);
        QByteArray number;
        for (int d = 0; d < digits; ++d)
            number += char('0' + random() % 10);
        // The separator goes to a position from 1 to digits - 1, so a digit stands on each side of
        // it: 12345 can become 1.2345 up to 1234.5. The test for more than one digit also prevents
        // a remainder by zero in the next line.
        if (digits > 1 && random() % 4 != 0)
            number.insert(1 + qsizetype(random() % std::uint64_t(digits - 1)), '.');
        if (random() % 3 == 0)
            number.prepend('-');
        numbers << number;
    }
    // These are edge cases that chance may miss. 9007199254740993 is 2^53 + 1, halfway between two
    // doubles, and has to round to the even one, 9007199254740992.
    numbers << "0" << "-0" << "-0.0" << "0.1" << "0.3" << "9007199254740993" << "999999999999999.9"
            << "123456789012345" << "0.000000000000001" << "-1.00000000000001";
    for (const QByteArray& number : std::as_const(numbers))
        text += number + '\n';
    // The field is defined by hand, since a random text with leading zeros such as 007 would make
    // the detection choose text.
    ds.FieldDefs().Add(u"f"_s, ftFloat);
    TTextImporter importer;
    importer.LoadDataSet(&ds, Text(text), u',', u'.', utf8.get(), true);
    ASSERT_TRUE(importer.Errors().isEmpty());
    // Equal counts make numbers[row] valid for each record in the loop below.
    ASSERT_EQ(ds.RecordCount(), numbers.size());
    int row = 0;
    for (ds.First(); !ds.Eof(); ds.Next(), ++row) {
        const QByteArray& number = numbers[row];
        double expected = 0;
        // from_chars rounds to the nearest double whatever the locale. It accepts no leading "+",
        // and none of the numbers has one.
        std::from_chars(number.constData(), number.constData() + number.size(), expected);
        const double read = ds.Fields()[0]->AsFloat();
        // The bytes are compared because == takes -0.0 and 0.0 as equal and would miss a lost
        // sign.
        ASSERT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << number.constData();
    }
}
