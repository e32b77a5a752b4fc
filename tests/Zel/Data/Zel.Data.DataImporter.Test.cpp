/*
 * Checks the importer layer from single values up to whole tables: guessing the kind of a text,
 * merging the kinds seen in a column, making a field from a type name and storing a text in a
 * field. The later tests drive a small importer that reads no file; its columns are set by hand,
 * so creating fields can be tested without an analysis. Table selection and progress reports go
 * through the same importer, which counts analyses and passes rows to the base class.
 */
#include "Zel.Data.DataImporter.h"

#include "Zel.Data.Blobs.h"
#include "Zel.Data.DB.h"
#include "Zel.DataSet.ListStore.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A dataset whose class offers an invokable CreateTable.
class TTableDataSet : public TDLListDataSet
{
    Q_OBJECT

public:
    using TDLListDataSet::TDLListDataSet;
    // Stores the field count at the moment of the call, which shows whether the fields existed by
    // then. The initial -1 means it was not called.
    Q_INVOKABLE void CreateTable() { CreatedWith = FieldCount(); }
    int CreatedWith = -1;
};

// Two tables, "First" and "Second"; analysing counts its calls.
class TTwoTableImporter : public TZelDataImporter
{
public:
    int Analyzed = 0;
    int GetCount() const override { return 0; }
    // Counts before it can throw, so a failed analysis is counted as well.
    void AnalyzeTable() override
    {
        ++Analyzed;
        if (FSelectedTable == u"Broken"_s)
            throw Exception(u"There is nothing to import"_s);
    }
    void LoadFromFile(const QString&) override {}
    void LoadFromStream(QIODevice&) override {}
    void ImportRecords(TDataSet*) override {}
    void SetColumns(const TZelImportColumns& columns) { FColumns = columns; }
    bool Progress(int row, int total) { return ReportProgress(row, total); }
};

} // namespace

TEST(DataImporter, DetectValueKindReadsPlainNumbersOnly)
{
    // A number is recognised only if nothing is lost by storing it as one. "0123" stays text
    // because its leading zero would vanish, while "0.5" is a float. The integer limits are those
    // of 64 bits: 9223372036854775807 is an integer, and one more is text, not a float.
    const struct { QString text; TZelValueKind kind; } cases[] = {
        {u""_s, vkNone}, {u"TRUE"_s, vkBool}, {u"false"_s, vkBool}, {u"x'0A'"_s, vkBlob}, {u"X''"_s, vkBlob},
        {u"+5"_s, vkInt}, {u"-12"_s, vkInt}, {u"3.25"_s, vkFloat}, {u"1.2.3"_s, vkText}, {u"1e5"_s, vkText},
        {u" 12"_s, vkText}, {u"0"_s, vkInt}, {u"-0"_s, vkInt}, {u"00"_s, vkText}, {u"0123"_s, vkText},
        {u"-05"_s, vkText}, {u"0.5"_s, vkFloat}, {u"-0.5"_s, vkFloat}, {u"5+"_s, vkText}, {u"+"_s, vkText},
        {u"."_s, vkText}, {u"1,000"_s, vkText}, {u"9223372036854775807"_s, vkInt},
        {u"9223372036854775808"_s, vkText}, {u"-9223372036854775808"_s, vkInt}, {u"yes"_s, vkText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(DetectValueKind(c.text), c.kind);
    }
}

TEST(DataImporter, MergeValueKindsWidensToFloatOrText)
{
    // vkNone gives way to whatever follows or precedes it, integer and float meet in float, and
    // other unequal kinds fall back to text.
    const struct { TZelValueKind known, next, merged; } cases[] = {
        {vkInt, vkFloat, vkFloat}, {vkFloat, vkInt, vkFloat}, {vkBool, vkInt, vkText}, {vkBlob, vkText, vkText},
        {vkNone, vkBlob, vkBlob}, {vkBool, vkNone, vkBool}, {vkInt, vkInt, vkInt}, {vkBlob, vkInt, vkText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.known << " + " << c.next);
        EXPECT_EQ(MergeValueKinds(c.known, c.next), c.merged);
    }
    EXPECT_EQ(ValueKindName(vkNone), u"text"_s);
    EXPECT_EQ(ValueKindName(vkInt), u"integer"_s);
    EXPECT_EQ(ValueKindFieldType(vkNone), ftWideMemo);
    EXPECT_EQ(ValueKindFieldType(vkInt), ftLargeint);
}

TEST(DataImporter, CreateFieldByTypeNameCoversEveryWrittenName)
{
    // For the text names the size picks the field: "text" with size 0 gives a memo, with 20 a
    // string field. The integer names all give a large integer field, whatever width they suggest.
    const struct { QString name; int size; TFieldType type; } cases[] = {
        {u"text"_s, 0, ftWideMemo}, {u"TEXT"_s, 20, ftWideString}, {u"String"_s, 5, ftWideString},
        {u"FixedWideChar"_s, 0, ftWideMemo}, {u"integer"_s, 0, ftLargeint}, {u"Smallint"_s, 0, ftLargeint},
        {u"int64"_s, 0, ftLargeint}, {u"float"_s, 0, ftFloat}, {u"single"_s, 0, ftFloat},
        {u"currency"_s, 0, ftCurrency}, {u"date"_s, 0, ftDate}, {u"time"_s, 0, ftTime},
        {u"datetime"_s, 0, ftDateTime}, {u"boolean"_s, 0, ftBoolean}, {u"blob"_s, 0, ftBlob},
        {u"graphic"_s, 0, ftGraphic}, {u"guid"_s, 38, ftGuid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const std::unique_ptr<TField> field = CreateFieldByTypeName(c.name, c.size);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->DataType(), c.type);
    }
    EXPECT_NE(dynamic_cast<TDLWideMemoField*>(CreateFieldByTypeName(u"memo"_s, 0).get()), nullptr);
    EXPECT_NE(dynamic_cast<TDLBlobField*>(CreateFieldByTypeName(u"Blob"_s, 0).get()), nullptr);
    // An unknown type name gives a null pointer and no exception, so callers have to test the
    // result.
    EXPECT_EQ(CreateFieldByTypeName(u"decimal"_s, 0), nullptr);
}

TEST(DataImporter, SetFieldFromTextStoresLiteralBytesOnlyInBinaryFields)
{
    TDLListDataSet ds;
    ds.FieldDefs().Add(u"t"_s, ftWideString, 10);
    ds.FieldDefs().Add(u"b"_s, ftBlob);
    ds.FieldDefs().Add(u"n"_s, ftInteger);
    ds.Open();
    ds.Append();
    // The same literal goes into a text and a binary field. The text field keeps its five
    // characters; the binary field gets the one byte 0x41, which is "A".
    SetFieldFromText(ds.FieldByName(u"t"_s), u"x'41'"_s);
    SetFieldFromText(ds.FieldByName(u"b"_s), u"x'41'"_s);
    SetFieldFromText(ds.FieldByName(u"n"_s), u"42"_s);
    ds.Post();
    EXPECT_EQ(ds.FieldByName(u"t"_s)->AsString(), u"x'41'"_s);
    EXPECT_EQ(ds.FieldByName(u"b"_s)->AsBytes(), QByteArray("A"));
    EXPECT_EQ(ds.FieldByName(u"n"_s)->AsInteger(), 42);
    ds.Edit();
    // A text that is not a hex literal goes into the binary field as its own characters.
    SetFieldFromText(ds.FieldByName(u"b"_s), u"plain"_s);
    EXPECT_EQ(ds.FieldByName(u"b"_s)->AsBytes(), QByteArray("plain"));
    ds.Cancel();
}

TEST(DataImporter, CreateFieldsReplacesTheFieldsAndCallsAnInvokableCreateTable)
{
    TTwoTableImporter importer;
    // The middle column has a type name for which no field can be made, so it is left out and
    // three columns give two fields.
    importer.SetColumns({{u"id"_s, ftLargeint, u"integer"_s, 0, false}, {u"odd"_s, ftUnknown, u"decimal"_s, 0, false},
        {u"name"_s, ftWideString, u"text"_s, 30, true}});
    TTableDataSet table;
    table.FieldDefs().Add(u"old"_s, ftInteger);
    // Opened on purpose with an old field, to show that CreateFields closes the dataset and
    // replaces what it had.
    table.Open();
    importer.CreateFields(&table);
    EXPECT_FALSE(table.Active());
    // A count of 2 proves that CreateTable ran after the new fields were in place.
    EXPECT_EQ(table.CreatedWith, 2);
    ASSERT_EQ(table.FieldCount(), 2);
    EXPECT_EQ(table.Fields()[0]->FieldName(), u"id"_s);
    EXPECT_EQ(table.Fields()[1]->DataType(), ftWideString);
    EXPECT_EQ(table.Fields()[1]->Size(), 30);
    table.Open();
    EXPECT_EQ(table.FieldDefs().Count(), 2);

    // Without an invokable CreateTable the fields are made and nothing else.
    TDLListDataSet plain;
    importer.CreateFields(&plain);
    EXPECT_EQ(plain.FieldCount(), 2);
    EXPECT_FALSE(plain.Active());
}

TEST(DataImporter, SelectTableAnalysesOnlyAnotherName)
{
    TTwoTableImporter importer;
    importer.SelectTable(u"First"_s);
    // Names are compared without case, so this is the table already selected: no second analysis,
    // and the first spelling stays.
    importer.SelectTable(u"FIRST"_s);
    EXPECT_EQ(importer.Analyzed, 1);
    EXPECT_EQ(importer.SelectedTable(), u"First"_s);
    EXPECT_THROW(importer.SelectTable(u"Broken"_s), Exception);
    EXPECT_EQ(importer.Analyzed, 2);
}

TEST(DataImporter, ReportProgressStopsOnceCanceled)
{
    TTwoTableImporter importer;
    EXPECT_TRUE(importer.Progress(1, 10));   // no handler
    QList<int> rows;
    importer.OnProgress = [&](TZelDataImporter* sender, int row, int total, bool& cancel) {
        EXPECT_EQ(sender, &importer);
        EXPECT_EQ(total, 10);
        rows << row;
        // The flag is passed by reference, so setting it at row 2 makes that same report return
        // false.
        cancel = row >= 2;
    };
    EXPECT_TRUE(importer.Progress(1, 10));
    EXPECT_FALSE(importer.Progress(2, 10));
    EXPECT_TRUE(importer.Canceled());
    // The report made before the handler was set left no row here.
    EXPECT_EQ(rows, (QList<int>{1, 2}));
}

#include "Zel.Data.DataImporter.Test.moc"
