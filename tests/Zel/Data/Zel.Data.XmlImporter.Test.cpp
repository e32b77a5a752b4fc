/*
 * Feeds small XML documents to an importer and checks what it reports about them (tables, columns,
 * types, row count) and what reaches a database table when they are imported. Three shapes of
 * document occur: repeated row elements below a root, a CACHE of LINE and CELL elements, and a
 * DATAPACKET that declares its fields. A test loads first, because the importer's answers are
 * about the document loaded last, then imports and compares the rows read back. Refusals are
 * compared by their exact message.
 */
#include "Zel.Data.XmlImporter.h"

#include "Zel.Data.ExportToXML.h"
#include "Zel.Data.Import.Fixture.h"
#include "Zel.Data.MemDataSet.h"

using namespace Qt::StringLiterals;

namespace {

class XmlImporterTest : public ImportFixture
{
protected:
    void Load(const QByteArray& bytes) { LoadBytes(FImporter, bytes); }
    QString LoadError(const QByteArray& bytes)
    {
        // ErrorOf hands back the message raised by the load, or "<no error>" when nothing was
        // raised, so a load that succeeds by mistake also fails the comparison.
        return ErrorOf([&] { Load(bytes); });
    }
    // Each test gets a fresh importer, but the loads within one test share it, so a load has to
    // replace the results of the one before.
    TXmlImporter FImporter;
};

} // namespace

TEST_F(XmlImporterTest, RowElementsAreGroupedIntoTablesByName)
{
    // Names are grouped without regard to letter case under their first spelling: in the first
    // document b and B make one table of two rows and beat the single a. Where only one name
    // occurs there is nothing to choose, so the table list and the selection stay empty although
    // both rows are counted.
    const struct { const char* what; QByteArray xml; QStringList tables; QString selected; int count; } cases[] = {
        {"the most numerous wins", "<r><a/><b/><B/></r>", {u"a"_s, u"b"_s}, u"b"_s, 2},
        {"the first on a tie", "<r><a/>text<b/></r>", {u"a"_s, u"b"_s}, u"a"_s, 1},
        {"one name is no choice", "<r>\n  <item/>\n  <ITEM/>\n</r>", {}, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Load(c.xml);
        EXPECT_EQ(FImporter.Tables(), c.tables);
        EXPECT_EQ(FImporter.SelectedTable(), c.selected);
        EXPECT_EQ(FImporter.Count(), c.count);
        EXPECT_FALSE(FImporter.IsDataPacket());
    }
    Load("<r><a x='1'/><b y='2'/><b y='3'/></r>");
    // Left alone, the importer would pick b with its two rows. After the selection the count is 1
    // and the only column is x, so both follow the selected table. The name is accepted in another
    // letter case and reported as the document spells it.
    FImporter.SelectTable(u"A"_s);
    EXPECT_EQ(FImporter.SelectedTable(), u"a"_s);
    EXPECT_EQ(FImporter.Count(), 1);
    EXPECT_EQ(ColumnNames(FImporter), QStringList{u"x"_s});
}

TEST_F(XmlImporterTest, ColumnsComeFromAttributesAndChildElements)
{
    // Columns appear in the order they are first met, a row's attributes before its children, so
    // flag from the second row comes last. The attribute code takes precedence over the child of
    // that name, and Name falls into the column name.
    Load("<items>"
         "<item id='1' code='A'><name>one</name><code>ignored</code><price>1</price><tags><t>x</t></tags></item>"
         "<item id='2'><Name>two</Name><price>2.5</price><flag>true</flag><tags/></item>"
         "</items>");
    EXPECT_TRUE(FImporter.Tables().isEmpty());
    EXPECT_EQ(ColumnNames(FImporter), (QStringList{u"id"_s, u"code"_s, u"name"_s, u"price"_s, u"tags"_s, u"flag"_s}));
    // A type has to fit all the values of its column: price holds 1 and 2.5 and becomes float,
    // though the first value alone would pass as an integer.
    EXPECT_EQ(ColumnTypes(FImporter),
        (QStringList{u"integer"_s, u"text"_s, u"text"_s, u"float"_s, u"text"_s, u"boolean"_s}));
    EXPECT_FALSE(FImporter.DeclaredColumns());
    // The nested t is taken as the text of tags. The empty tags element of the second row gives an
    // empty text, while code and flag are null in the rows that lack them.
    EXPECT_EQ(ImportIntoNewTable(FImporter, u"t"_s),
        (QList<QStringList>{{u"1"_s, u"A"_s, u"one"_s, u"1"_s, u"x"_s, u"<null>"_s},
            {u"2"_s, u"<null>"_s, u"two"_s, u"2.5"_s, u""_s, u"True"_s}}));
    EXPECT_TRUE(FImporter.Errors().isEmpty()) << FImporter.Errors().join(u'\n').toStdString();
}

TEST_F(XmlImporterTest, EmptyValuesAreEmptyTextsAndMissingOnesNull)
{
    // The second row has both elements but empty, the third lacks s and the last lacks n. An empty
    // element can be an empty text only in the text column; in the integer column it becomes null,
    // and it does not turn that column into text.
    Load("<r><row><s>a</s><n>1</n></row><row><s/><n></n></row><row><n>2</n></row><row><s>b</s></row></r>");
    EXPECT_EQ(ColumnTypes(FImporter), (QStringList{u"text"_s, u"integer"_s}));
    EXPECT_EQ(ImportIntoNewTable(FImporter, u"t"_s),
        (QList<QStringList>{{u"a"_s, u"1"_s}, {u""_s, u"<null>"_s}, {u"<null>"_s, u"2"_s}, {u"b"_s, u"<null>"_s}}));
    // typeof shows how the values are stored, which the texts read back cannot: the numbers must
    // arrive as integers, not as digits in a text.
    EXPECT_EQ(Value(u"select group_concat(typeof(s) || typeof(n)) from t"_s),
        u"textinteger,textnull,nullinteger,textnull"_s);
}

TEST_F(XmlImporterTest, CacheTableNamesColumnsFromItsFirstLine)
{
    // The first line is the heading, so three lines give two rows. " Name " is trimmed, the blank
    // cell becomes Column2 after its position, and the third cell becomes Column3 because it
    // repeats Name but for letter case.
    Load("<CACHE><LINES>"
         "<LINE><CELL> Name </CELL><CELL></CELL><CELL>name</CELL><cell>n</cell></LINE>\n"
         "<line><CELL>a</CELL><CELL>1</CELL><CELL>x</CELL><CELL>1.5</CELL></line>\n"
         "<LINE><CELL>b</CELL><CELL>2</CELL></LINE>"
         "</LINES></CACHE>");
    EXPECT_EQ(FImporter.Count(), 2);
    EXPECT_EQ(ColumnNames(FImporter), (QStringList{u"Name"_s, u"Column2"_s, u"Column3"_s, u"n"_s}));
    EXPECT_EQ(ColumnTypes(FImporter), (QStringList{u"text"_s, u"integer"_s, u"text"_s, u"float"_s}));
    // The last line has only two cells; the columns it does not reach are null, not empty.
    EXPECT_EQ(ImportIntoNewTable(FImporter, u"t"_s),
        (QList<QStringList>{{u"a"_s, u"1"_s, u"x"_s, u"1.5"_s}, {u"b"_s, u"2"_s, u"<null>"_s, u"<null>"_s}}));
}

TEST_F(XmlImporterTest, PacketColumnsFollowTheFieldTypes)
{
    // Eleven fields give ten columns, as the last one has no name. fieldname goes before attrname,
    // so the sixth column is Id and not i, and the unknown type uuid is read as text.
    Load("<?xml version='1.0'?><DATAPACKET Version='2.0'><METADATA><FIELDS>"
         "<FIELD attrname='m' fieldtype='r8' SUBTYPE='money'/>"
         "<FIELD attrname='f' fieldtype='R4'/>"
         "<FIELD attrname='g' fieldtype='bin.hex' SUBTYPE='Graphics'/>"
         "<FIELD attrname='b' fieldtype='bin.base64'/>"
         "<FIELD attrname='bt' fieldtype='bin.hex' SUBTYPE='Text'/>"
         "<FIELD attrname='i' fieldname='Id' fieldtype='i4'/>"
         "<FIELD attrname='s' fieldtype='string' WIDTH='20'/>"
         "<FIELD attrname='w' fieldtype='string' WIDTH='wide'/>"
         "<FIELD attrname='d' fieldtype='dateTime'/>"
         "<FIELD attrname='u' fieldtype='uuid'/>"
         "<FIELD fieldtype='i4'/>"
         "</FIELDS></METADATA><ROWDATA>\n<ROW m='1'/>\n<ROW/>\n<ROW/>\n</ROWDATA></DATAPACKET>");
    EXPECT_TRUE(FImporter.IsDataPacket());
    EXPECT_TRUE(FImporter.DeclaredColumns());
    // A ROW without attributes still counts, the line breaks between the rows do not.
    EXPECT_EQ(FImporter.Count(), 3);
    EXPECT_EQ(ColumnNames(FImporter),
        (QStringList{u"m"_s, u"f"_s, u"g"_s, u"b"_s, u"bt"_s, u"Id"_s, u"s"_s, u"w"_s, u"d"_s, u"u"_s}));
    EXPECT_EQ(ColumnTypes(FImporter),
        (QStringList{u"currency"_s, u"float"_s, u"graphic"_s, u"blob"_s, u"text"_s, u"integer"_s, u"text"_s,
            u"text"_s, u"datetime"_s, u"text"_s}));
    // The type names above are coarser than the field types: s and w are both text, but a usable
    // WIDTH makes s a string of 20, while "wide" is no number and leaves w a memo.
    const TZelImportColumns& c = FImporter.Columns();
    EXPECT_EQ(c[0].DataType, ftCurrency);
    EXPECT_EQ(c[2].DataType, ftGraphic);
    EXPECT_EQ(c[5].DataType, ftLargeint);
    EXPECT_EQ(c[6].DataType, ftWideString);
    EXPECT_EQ(c[6].Size, 20);
    EXPECT_EQ(c[7].DataType, ftWideMemo);
    EXPECT_EQ(c[8].DataType, ftDateTime);
    for (const TZelImportColumn& column : c)
        EXPECT_TRUE(column.Declared);
    // Counting the rows and reading the columns work for this packet, yet the import itself
    // raises. The next test loads its packet with LoadFromFile and can import it.
    EXPECT_EQ(ErrorOf([&] {
        TDLMemDataSet ds;
        FImporter.Import(&ds);
    }), u"A DATAPACKET can only be imported from a file"_s);
}

TEST_F(XmlImporterTest, OurPacketImportsIntoARealTableUnchanged)
{
    FDb.Execute(u"create table src(id integer primary key, price real, name text, note text)"_s);
    // The values are ones an export could blur: null beside an empty text, markup characters, a
    // letter beyond ASCII, a line break, a negative fraction and a very large real.
    FDb.Execute(u"insert into src values (1, 2.5, 'caf\u00e9 <&>', null), (2, -0.125, '', 'line\nbreak'),"
                " (3, 1e300, 'x', 'y')"_s);
    const std::unique_ptr<TDLTable> src = OpenTable(u"src"_s);
    const QString file = Path(u"src.xml"_s);
    ExportDataSetToXML(src.get(), file, false);
    src->Close();
    const QList<QStringList> before = ReadBack(u"src"_s);

    FImporter.LoadFromFile(file);
    EXPECT_TRUE(FImporter.IsDataPacket());
    EXPECT_EQ(FImporter.Count(), 3);
    EXPECT_EQ(ColumnNames(FImporter), (QStringList{u"id"_s, u"price"_s, u"name"_s, u"note"_s}));
    EXPECT_EQ(ImportIntoNewTable(FImporter, u"copy"_s), before);
    // The import may write to copy only, so the source must still read the same, and the database
    // must pass SQLite's own check of its structure.
    EXPECT_EQ(ReadBack(u"src"_s), before);
    EXPECT_EQ(Value(u"pragma integrity_check"_s), u"ok"_s);
}

TEST_F(XmlImporterTest, AFailingRowIsLoggedAndACancelStops)
{
    // The second row breaks the unique constraint; it is logged and the import goes on with the
    // third.
    Load("<r><row id='1'/><row id='1'/><row id='2'/><row id='3'/></r>");
    FDb.Execute(u"create table t(id integer not null unique)"_s);
    const std::unique_ptr<TDLTable> table = OpenTable(u"t"_s);
    // Rows are counted from 1. The row at which the cancel is asked for, with id 2, is still
    // written, but the fourth is not reached.
    FImporter.OnProgress = [](TZelDataImporter*, int row, int, bool& cancel) { cancel = row == 3; };
    FImporter.Import(table.get());
    EXPECT_TRUE(FImporter.Canceled());
    ASSERT_EQ(FImporter.Errors().size(), 1);
    EXPECT_TRUE(FImporter.Errors()[0].startsWith(u"Row 2: "_s)) << FImporter.Errors()[0].toStdString();
    // the list of an earlier import stays
    FImporter.OnProgress = {};
    // Ids 1 and 2 are in the table by now, so the second run fails on its first three rows and
    // adds only id 3: one old error and three new ones make 4.
    FImporter.Import(table.get());
    table->Close();
    EXPECT_FALSE(FImporter.Canceled());
    EXPECT_EQ(FImporter.Errors().size(), 4);
    EXPECT_EQ(Value(u"select group_concat(id) from t"_s), u"1,2,3"_s);
}

TEST_F(XmlImporterTest, DocumentsThatCannotBeImportedAreRefused)
{
    // Each of the four levels from b to e repeats the one below 16 times, so e stands for 65536
    // copies of a: millions of characters out of a tiny document.
    const QByteArray laughs = "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY a 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'>"
                              "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
                              "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>"
                              "<!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>"
                              "<!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'>]>"
                              "<r><row v='&e;'/></r>";
    // Input that cannot be parsed gets the first message, well-formed XML without rows the second.
    // The binary case passes its length because the text would otherwise end at its leading zero
    // byte.
    const struct { const char* what; QByteArray xml; QString error; } cases[] = {
        {"empty", "", u"The file does not contain XML"_s},
        {"only a declaration", "<?xml version='1.0'?>", u"The file does not contain XML"_s},
        {"not closed", "<r><row/>", u"The file does not contain XML"_s},
        {"binary", QByteArray("\x00\xff<r>\x01", 6), u"The file does not contain XML"_s},
        {"entities beyond the limit", laughs, u"The file does not contain XML"_s},
        {"a root without children", "<r>text</r>", u"The file contains no rows to import"_s},
        {"a cache without lines", "<CACHE><LINE><CELL>a</CELL></LINE></CACHE>", u"The file contains no rows to import"_s},
        {"a cache with a heading only", "<CACHE><LINES><LINE><CELL>a</CELL></LINE></LINES></CACHE>",
            u"The file contains no rows to import"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadError(c.xml), c.error);
        // A refused load leaves no rows behind, not even the complete row that precedes the
        // missing end tag in "not closed".
        EXPECT_EQ(FImporter.Count(), 0);
    }
    EXPECT_EQ(ErrorOf([&] { FImporter.LoadFromFile(Path(u"missing.xml"_s)); }), u"The file does not contain XML"_s);
    // entities within the limit expand
    Load("<?xml version='1.0'?><!DOCTYPE r [<!ENTITY a 'xyz'><!ENTITY b '&a;&a;'>]><r><row v='&b;'/></r>");
    // b is a twice and a is xyz, hence xyzxyz. The load also shows that the importer is usable
    // again after a refusal.
    EXPECT_EQ(ImportIntoNewTable(FImporter, u"t"_s), QList<QStringList>{{u"xyzxyz"_s}});
}

TEST_F(XmlImporterTest, NoExternalEntityIsRead)
{
    const QString secret = WriteFile(u"secret.txt"_s, "SECRET");
    const QString file = WriteFile(u"doc.xml"_s,
        "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e SYSTEM 'file://" + secret.toUtf8()
            + "'>]><r><row><v>&e;</v><w>1</w></row></r>");
    // Load and import both run inside, so a refusal in either step ends up in error.
    const QString error = ErrorOf([&] {
        FImporter.LoadFromFile(file);
        ImportIntoNewTable(FImporter, u"t"_s);
    });
    // Both outcomes are accepted, a document read without the entity's content and one refused.
    // LIKE ignores ASCII letter case, so even the path of secret.txt appearing in a value would be
    // noticed.
    if (error == u"<no error>"_s)
        EXPECT_EQ(Value(u"select count(*) from t where v like '%SECRET%' or w like '%SECRET%'"_s), u"0"_s);
    else
        EXPECT_EQ(error, u"The file does not contain XML"_s);
}
