/*
 * Checks the importer that turns JSON text into rows and columns and writes them to a real SQLite
 * table. Loading picks the table and works out its columns, from a declaration or from the values,
 * and the import then goes through the rows, reports progress and collects errors. Unreadable text
 * or text without rows makes the load fail, while a bad row is only logged and the import goes on.
 * The last test fixes the contents of the filled tables by digests, so a change in the stored
 * values shows up.
 */
#include "Zel.Data.JsonImporter.h"

#include "Zel.Data.ExportToJSON.h"
#include "Zel.Data.Import.Fixture.h"
#include "Zel.Data.JsonDocuments.h"
#include "Zel.System.JSON.h"
#include "Zel.Test.Digest.h"

using namespace Qt::StringLiterals;

namespace {

// The importer is a member, so each test gets a fresh one, but the cases within a test share it. A
// load must therefore replace all that the load before it left.
class JsonImporterTest : public ImportFixture
{
protected:
    void Load(const QByteArray& bytes) { LoadBytes(FImporter, bytes); }
    QString LoadError(const QByteArray& bytes)
    {
        // Gives the error text of a load, so that cases can compare it with the message they
        // expect.
        return ErrorOf([&] { Load(bytes); });
    }
    TJsonImporter FImporter;
};

} // namespace

TEST_F(JsonImporterTest, DocumentShapesGiveTablesRowsAndColumns)
{
    struct Case
    {
        const char* what;
        QByteArray json;
        QStringList tables;
        QString selected;
        // Counts the elements of the selected array, including those that are not objects and will
        // be skipped later.
        int count;
        QStringList names, types;
        // Whether the columns come from the document's declaration; otherwise they are derived
        // from the values.
        bool declared;
    };
    // Table names are listed only when there is a choice: a single array member is used without
    // being named. Names that differ only in case share one column under the first spelling.
    // Integers with fractions give float. Mixed kinds, integers too large for the type and columns
    // of nulls give text. A declaration counts only if one of its columns is usable.
    const Case cases[] = {
        {"array with a non-object, names merged without case",
            R"([1, {"id":1,"Name":"a"}, {"ID":2,"name":"b","x":null}])", {}, {}, 3, {u"id"_s, u"Name"_s, u"x"_s},
            {u"integer"_s, u"text"_s, u"text"_s}, false},
        {"array members are tables", R"({"a":[{"v":1}],"skip":5,"b":[{"w":1},{"w":2}]})", {u"a"_s, u"b"_s}, u"a"_s,
            1, {u"v"_s}, {u"integer"_s}, false},
        {"one array member", R"({"meta":{"k":[1]},"items":[{"v":1.5},{"v":2}]})", {}, {}, 2, {u"v"_s},
            {u"float"_s}, false},
        {"an object without arrays is one row", R"({"id":7,"nested":{"a":[1]},"ok":true})", {}, {}, 1,
            {u"id"_s, u"nested"_s, u"ok"_s}, {u"integer"_s, u"text"_s, u"boolean"_s}, false},
        {"declared columns, one making no field",
            R"({"columns":[{"name":"id","type":"Integer"},{"name":"x","type":"Nonsense"},
                {"name":"s","type":"String","size":20},{"type":"Integer"}],"rows":[{"id":1,"x":2,"s":"a"}]})",
            {}, {}, 1, {u"id"_s, u"s"_s}, {u"Integer"_s, u"String"_s}, true},
        {"no usable declaration", R"({"columns":[{"name":"x","type":"Nonsense"}],"rows":[{"x":1}]})", {}, {}, 1,
            {u"x"_s}, {u"integer"_s}, false},
        {"rows only in exact case", R"({"columns":[{"name":"z","type":"Integer"}],"Rows":[{"a":1},{"a":2}]})",
            {u"columns"_s, u"Rows"_s}, u"columns"_s, 1, {u"name"_s, u"type"_s}, {u"text"_s, u"text"_s}, false},
        {"kinds merge", R"([{"f":1,"t":1,"b":1,"e":1,"big":1,"n":null},
                           {"f":2.5,"t":"1","b":true,"e":1E3,"big":99999999999999999999,"n":null}])",
            {}, {}, 2, {u"f"_s, u"t"_s, u"b"_s, u"e"_s, u"big"_s, u"n"_s},
            {u"float"_s, u"text"_s, u"text"_s, u"float"_s, u"text"_s, u"text"_s}, false},
    };
    // The order of the cases matters too: tables, a selection or a declaration left over from one
    // case would show in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(c.json);
        EXPECT_EQ(FImporter.Tables(), c.tables);
        EXPECT_EQ(FImporter.SelectedTable(), c.selected);
        EXPECT_EQ(FImporter.Count(), c.count);
        EXPECT_EQ(ColumnNames(FImporter), c.names);
        EXPECT_EQ(ColumnTypes(FImporter), c.types);
        EXPECT_EQ(FImporter.DeclaredColumns(), c.declared);
    }
}

TEST_F(JsonImporterTest, AnotherTableIsSelectedInAnyLetterCase)
{
    Load(R"({"a":[{"v":1}],"b":[{"w":"x"},{"w":"y"}],"B":[{"z":1}]})");
    EXPECT_EQ(FImporter.SelectedTable(), u"a"_s);
    // the last table of the name wins
    FImporter.SelectTable(u"b"_s);
    // The selection reports the name as the document spells it, not as it was asked for.
    EXPECT_EQ(FImporter.SelectedTable(), u"B"_s);
    EXPECT_EQ(ColumnNames(FImporter), QStringList{u"z"_s});
    FImporter.SelectTable(u"A"_s);
    EXPECT_EQ(FImporter.SelectedTable(), u"a"_s);
    // Selecting a table works out the columns again, so z from the table before is gone.
    EXPECT_EQ(ColumnNames(FImporter), QStringList{u"v"_s});
}

TEST_F(JsonImporterTest, DeclaredColumnsKeepTheirFieldTypeAndSize)
{
    // The single empty row is needed, as a document without rows is refused. A String column with
    // a size becomes a sized text field, and one without becomes a memo.
    Load(R"({"columns":[{"name":"s","type":"String","size":20},{"name":"m","type":"String"},
             {"name":"d","type":"Date","size":"9"}],"rows":[{}]})");
    ASSERT_EQ(FImporter.Columns().size(), 3);
    EXPECT_EQ(FImporter.Columns()[0].DataType, ftWideString);
    EXPECT_EQ(FImporter.Columns()[0].Size, 20);
    EXPECT_EQ(FImporter.Columns()[1].DataType, ftWideMemo);
    EXPECT_EQ(FImporter.Columns()[2].DataType, ftDate);
    EXPECT_EQ(FImporter.Columns()[2].Size, 0);   // a size that is not a number counts as none
}

TEST_F(JsonImporterTest, TextsThatCannotBeImportedAreRefused)
{
    const QByteArray deep = QByteArray(600, '[') + QByteArray(600, ']');
    const QByteArray deepInRow = R"([{"a":)" + QByteArray(520, '[') + QByteArray(520, ']') + "}]";
    // Two messages are told apart: text that is no single JSON value, and valid JSON that offers
    // nothing to import. The binary case gives its length because its first byte is zero and would
    // end the text.
    const struct { const char* what; QByteArray json; QString error; } cases[] = {
        {"empty", "", u"The file does not contain JSON"_s},
        {"broken", R"({"a":[{"v":1})", u"The file does not contain JSON"_s},
        {"two values", "[{}] [{}]", u"The file does not contain JSON"_s},
        {"binary", QByteArray("\x00\xff\xfe[{\x01", 6), u"The file does not contain JSON"_s},
        {"nested too deep", deep, u"The file does not contain JSON"_s},
        {"row nested too deep", deepInRow, u"The file does not contain JSON"_s},
        {"a string", R"("text")", u"The file contains no rows to import"_s},
        {"a number", "42", u"The file contains no rows to import"_s},
        {"an empty array", "[ ]", u"The file contains no rows to import"_s},
        {"empty rows", R"({"rows":[],"columns":[{"name":"a","type":"Integer"}]})",
            u"The file contains no rows to import"_s},
        {"one empty table", R"({"a":[]})", u"The file contains no rows to import"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadError(c.json), c.error);
        // After a refused load the importer must report no rows.
        EXPECT_EQ(FImporter.Count(), 0);
    }
    // Only some message is required for a missing file, as its wording is not fixed here.
    EXPECT_EQ(ErrorOf([&] { FImporter.LoadFromFile(Path(u"missing.json"_s)); }).isEmpty(), false);
}

// Splitting the text into rows must accept exactly what the tree's parser
// accepts for the whole text, also where its nesting limit lies.
TEST_F(JsonImporterTest, NestingIsLimitedLikeTheTreeOfTheWholeText)
{
    int accepted = 0;
    int refused = 0;
    // The range must include the nesting limit. The counts at the end check this, because if all
    // texts were accepted or all refused the comparison would prove little.
    for (int levels = 505; levels <= 515; ++levels) {
        // All three texts nest exactly as deep as levels says. The first is arrays only; the
        // second has an object, an array and an object around levels - 3 arrays; the third has one
        // array around levels - 1 objects.
        for (const QByteArray& json : {QByteArray(levels, '[') + QByteArray(levels, ']'),
                 R"({"a":[{"b":)" + QByteArray(levels - 3, '[') + "1" + QByteArray(levels - 3, ']') + "}]}",
                 "[" + QByteArray(levels - 1, '{').replace("{", R"({"x":)") + "0" + QByteArray(levels - 1, '}') + "]"}) {
            SCOPED_TRACE(json.left(20).toStdString() + " levels " + std::to_string(levels));
            const bool parses = TJSONValue::Parse(QString::fromLatin1(json)).has_value();
            const QString error = LoadError(json);
            // Only the message for unreadable text counts as a refusal. A text that parses may
            // still be refused for having no rows.
            EXPECT_EQ(error != u"The file does not contain JSON"_s, parses) << error.toStdString();
            (parses ? accepted : refused) += 1;
        }
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

// Also a file the encoding detection alone took for another encoding.
TEST_F(JsonImporterTest, OurExportImportsIntoARealTableUnchanged)
{
    // The rows hold a null and an empty text, quotes, a line break, a negative fraction and a very
    // large number, which are the values most easily changed on the way through JSON.
    FDb.Execute(u"create table src(id integer primary key, price real, name text, note text, flag boolean)"_s);
    FDb.Execute(u"insert into src values (1, 2.5, 'caf\u00e9 \"quoted\"', null, 1), (2, -0.125, '', 'line\nbreak', 0),"
                " (3, 1e300, 'x', 'y', null)"_s);
    const std::unique_ptr<TDLTable> src = OpenTable(u"src"_s);
    const QString file = Path(u"src.json"_s);
    ExportDataSetToJSON(src.get(), file, false, jvfSource, true);
    src->Close();
    // Read before the import, to compare with the copy and, at the end, with the source itself,
    // which must not have changed.
    const QList<QStringList> before = ReadBack(u"src"_s);

    FImporter.LoadFromFile(file);
    EXPECT_TRUE(FImporter.RowsFromRowsKey());
    EXPECT_TRUE(FImporter.DeclaredColumns());
    EXPECT_EQ(ColumnNames(FImporter), (QStringList{u"id"_s, u"price"_s, u"name"_s, u"note"_s, u"flag"_s}));
    QList<int> progress;
    // Progress comes once per row, with the row counted from 1 and the total of all rows.
    FImporter.OnProgress = [&](TZelDataImporter*, int row, int total, bool&) {
        EXPECT_EQ(total, 3);
        progress << row;
    };
    EXPECT_EQ(ImportIntoNewTable(FImporter, u"copy"_s), before);
    EXPECT_EQ(progress, (QList<int>{1, 2, 3}));
    EXPECT_TRUE(FImporter.Errors().isEmpty()) << FImporter.Errors().join(u'\n').toStdString();
    EXPECT_EQ(ReadBack(u"src"_s), before);
    // ReadBack compares texts only, so the storage classes are checked apart: a price stored as
    // text could read back the same.
    EXPECT_EQ(Value(u"select typeof(price) || typeof(id) from copy where id = 2"_s), u"realinteger"_s);
    EXPECT_EQ(Value(u"pragma integrity_check"_s), u"ok"_s);
}

TEST_F(JsonImporterTest, BadRowsAreLoggedSkippedOrCanceledAndTheRestImported)
{
    // The unique id lets the database itself refuse a row, next to those the importer refuses.
    FDb.Execute(u"create table t(id integer not null unique, n text)"_s);
    // Row 1 is no object, row 3 has text for an integer, and row 5 repeats the id of row 2. Row 4
    // spells its names in capitals and has a member without a field. Rows 2, 4 and 6 are stored.
    Load(R"([1, {"id":1,"n":"a"}, {"id":"x"}, {"ID":3,"N":"c","n2":0}, {"id":1}, {"id":4,"n":null}])");
    EXPECT_EQ(FImporter.Count(), 6);
    const std::unique_ptr<TDLTable> table = OpenTable(u"t"_s);
    QList<int> progress;
    FImporter.OnProgress = [&](TZelDataImporter*, int row, int total, bool&) {
        EXPECT_EQ(total, 6);
        progress << row;
    };
    FImporter.Import(table.get());
    // Rows 3 and 5 failed and are still reported, so progress counts rows tried, not rows stored.
    EXPECT_EQ(progress, (QList<int>{2, 3, 4, 5, 6}));   // none for the skipped element
    ASSERT_EQ(FImporter.Errors().size(), 3) << FImporter.Errors().join(u'\n').toStdString();
    EXPECT_EQ(FImporter.Errors()[0], u"Row 1 is not an object and was skipped"_s);
    EXPECT_TRUE(FImporter.Errors()[1].startsWith(u"Row 3: "_s)) << FImporter.Errors()[1].toStdString();
    EXPECT_TRUE(FImporter.Errors()[2].startsWith(u"Row 5: "_s)) << FImporter.Errors()[2].toStdString();
    EXPECT_FALSE(FImporter.Canceled());
    // a member spelled otherwise still fills its field
    EXPECT_EQ(Value(u"select group_concat(id || '=' || ifnull(n, '<null>'), ',') from t"_s), u"1=a,3=c,4=<null>"_s);

    // each import starts a new list; a cancel stops after its row
    FImporter.OnProgress = [](TZelDataImporter*, int row, int, bool& cancel) { cancel = row == 2; };
    FImporter.Import(table.get());
    table->Close();
    EXPECT_TRUE(FImporter.Canceled());
    ASSERT_EQ(FImporter.Errors().size(), 2);
    EXPECT_TRUE(FImporter.Errors()[1].startsWith(u"Row 2: "_s));
    EXPECT_EQ(Value(u"select count(*) from t"_s), u"3"_s);
}

TEST_F(JsonImporterTest, FilesAreReadInTheirEncoding)
{
    const QString text = u"[{\"name\":\"caf\u00e9 cr\u00e8me\"}]"_s;
    const QString utf16Text = u"[{\"name\":\"\u00e9t\u00e9 \u4e2d\"}]"_s;
    // In Latin-1 the accented letters are single bytes that do not form valid UTF-8, so that case
    // must fall to the detection. The UTF-16 case copies the string's units as they lie in memory,
    // two bytes each, behind the mark for little-endian order.
    const struct { const char* what; QByteArray bytes; QString name; } cases[] = {
        {"UTF-8 without a mark", text.toUtf8(), u"caf\u00e9 cr\u00e8me"_s},
        {"UTF-8 with a mark", "\xef\xbb\xbf" + text.toUtf8(), u"caf\u00e9 cr\u00e8me"_s},
        {"not UTF-8: detected", text.toLatin1(), u"caf\u00e9 cr\u00e8me"_s},
        {"UTF-16 with a mark",
            QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char*>(utf16Text.utf16()), utf16Text.size() * 2),
            u"\u00e9t\u00e9 \u4e2d"_s},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a table name of its own, as the import creates the table.
        const QString table = u"t%1"_s.arg(++n);
        FImporter.LoadFromFile(WriteFile(table + u".json"_s, c.bytes));
        EXPECT_EQ(ImportIntoNewTable(FImporter, table), (QList<QStringList>{{c.name}}));
    }
}

// The importer reads each row's members without a tree; the table it fills
// must be what it filled before, byte for byte, refusals and all (the
// digests were taken with the importer that parsed each row into a tree).
TEST_F(JsonImporterTest, RowsFillARealTableAsBefore)
{
    // Seven elements give five rows: the third is a number and is skipped, and the empty object at
    // the end is refused. The repeated names within one object, such as id and Id, are part of
    // what the digest fixes.
    const QByteArray objects = R"([{"ID":1,"Name":"a","n":"caf\u00e9 \ud83d\ude00","x":1.5},
        {"id":"2","name":{"k":[1,null]},"x":"text"}, 7, {"id":3,"name":null,"NAME":"upper"},
        {"id":4.0,"x":-0.0,"name":"\u0000"}, {"id":5,"Id":6,"x":1e999}, {}])";
    // Only the first and the last of the nine rows are stored. 9223372036854775808 is one above
    // the 64-bit maximum. The text that is not Base64 gives no message of its own: it leaves the
    // record empty, and that is what is refused.
    const QByteArray refused = R"({"columns":[{"name":"n","type":"Integer"},{"name":"f","type":"Float"},
        {"name":"ok","type":"Boolean"},{"name":"b","type":"Blob"}],
        "rows":[{"n":1,"f":0.5,"ok":true,"b":"AQI="},{"n":"1"},{"n":1.5},{"f":"x"},{"ok":1},
        {"n":9223372036854775808},{"n":1e300},{"b":"not base64"},{"N":2,"F":-1,"OK":false,"B":[1]}]})";
    // There is a digest for each column, so a mismatch names the column that changed. The empty
    // object in the document of every type is refused here, leaving 6 of 7 rows, whereas a memory
    // dataset keeps it as a record of nulls.
    const struct {
        const char* what;
        QByteArray text;
        QString digest;
        QStringList errors;
    } cases[] = {
        {"the benchmark's kind", ZelTest::BenchKindDocument(300),
            u"300 rows; rowid=44d79a1c4cae0d23; [id]=44d79a1c4cae0d23; [n]=7349415d08d38d0d; [r]=7cefbc4266783b47; "
            "[s]=1ee0d81f51f713b7; [d]=79cf4f732f0e9523; [b]=a7b4d35ff4747814"_s,
            {}},
        {"every type", ZelTest::kEveryTypeDocument,
            u"6 rows; rowid=6d5fe0823561c7a9; [s]=7d8cb41e06234a20; [w]=c3ede3ff5e4fa601; [m]=2c50654c0c778b9d; "
            "[cur]=c4f7334bb4310acc; [f]=c653c735c8e444c0; [sg]=aa42c340d54a7751; [i]=a8f2450ec687dbc0; "
            "[big]=42894269403ad77d; [t]=9964242630eea45b; [d]=56e09e9b368a353f; [dt]=1e2601982284b196; "
            "[ok]=75bbc00b276b292f; [b]=49f9c77e235e1b78; [g]=37042ad5044c456c; [id]=cac59cfd1313e79c"_s,
            {u"Row 6: Could not insert empty record"_s}},
        {"objects whose names change case", objects,
            u"5 rows; rowid=d066ce210d2df8e6; [ID]=6f26d8ee3408dd79; [Name]=08239a1002be9c02; [n]=7e3a51de1b158244; "
            "[x]=01a6deac4d461649"_s,
            {u"Row 3 is not an object and was skipped"_s, u"Row 7: Could not insert empty record"_s}},
        {"values their fields refuse", refused,
            u"2 rows; rowid=6696c644b3a8b75d; [n]=6696c644b3a8b75d; [f]=63af32c565e923c6; [ok]=4aae21ca2ff78fc8; "
            "[b]=582f10266e0d6b62"_s,
            {u"Row 2: Invalid class typecast"_s, u"Row 3: '1.5' is not a valid integer value"_s,
                u"Row 4: Invalid class typecast"_s, u"Row 5: Invalid class typecast"_s, u"Row 6: Integer overflow"_s,
                u"Row 7: Integer overflow"_s, u"Row 8: Could not insert empty record"_s}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString table = u"t%1"_s.arg(++n);
        Load(c.text);
        // The rows read back are not used, because their texts would hide differences in the
        // stored values. The digest is taken from the table instead.
        ImportIntoNewTable(FImporter, table);
        EXPECT_EQ(ZelTest::TableDigest(FDb, table), c.digest);
        // The whole list is compared, so an additional error or another order fails as well.
        EXPECT_EQ(FImporter.Errors(), c.errors);
    }
    // Asked once after the last import, for the database file that holds the tables of all cases.
    EXPECT_EQ(Value(u"pragma integrity_check"_s), u"ok"_s);
}
