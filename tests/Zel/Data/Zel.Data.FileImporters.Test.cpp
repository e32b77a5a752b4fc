/*
 * Checks that a file's extension picks the importer, and that the picked importers agree with each
 * other. The first test compares the format reported for a name with the class that
 * CreateImporterForFile builds for it. The second writes the same two rows as JSON, XML and HTML,
 * loads each through the created importer and imports it into a real table.
 */
#include "Zel.Data.FileImporters.h"

#include "Zel.Data.HtmlImporter.h"
#include "Zel.Data.Import.Fixture.h"
#include "Zel.Data.JsonImporter.h"
#include "Zel.Data.SpreadsheetImporter.h"
#include "Zel.Data.XmlImporter.h"

using namespace Qt::StringLiterals;

namespace {

class FileImportersTest : public ImportFixture
{
};

} // namespace

TEST_F(FileImportersTest, TheReaderFollowsTheExtension)
{
    // The last extension decides, whatever its case: A.XML is XML, but a.xml.bak is not. A bare
    // xml has no dot and so no extension, and whatever is not recognised falls to JSON.
    const struct { QString name; TZelImportFormat format; } cases[] = {
        {u"a.xml"_s, ifXML}, {u"/tmp/A.XML"_s, ifXML}, {u"page.htm"_s, ifHTML}, {u"page.Html"_s, ifHTML},
        {u"book.xlsx"_s, ifSpreadsheet}, {u"book.ODS"_s, ifSpreadsheet}, {u"book.xls"_s, ifSpreadsheet},
        {u"doc.json"_s, ifJSON}, {u"data.csv"_s, ifJSON}, {u"noextension"_s, ifJSON}, {u"a.xml.bak"_s, ifJSON},
        {u"xml"_s, ifJSON}, {u"a.xhtml"_s, ifJSON},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(ImportFormatForFile(c.name), c.format);
        const std::unique_ptr<TZelDataImporter> importer = CreateImporterForFile(c.name);
        switch (c.format) {
        case ifXML: EXPECT_NE(dynamic_cast<TXmlImporter*>(importer.get()), nullptr); break;
        case ifHTML: EXPECT_NE(dynamic_cast<THtmlImporter*>(importer.get()), nullptr); break;
        case ifSpreadsheet: EXPECT_NE(dynamic_cast<TSpreadsheetImporter*>(importer.get()), nullptr); break;
        case ifJSON: EXPECT_NE(dynamic_cast<TJsonImporter*>(importer.get()), nullptr); break;
        }
    }
}

TEST_F(FileImportersTest, TheSameRowsInEveryTextFormatGiveTheSameTable)
{
    const QList<QStringList> expected{{u"1"_s, u"caf\u00e9 & co"_s, u"2.5"_s}, {u"2"_s, u""_s, u"<null>"_s}};
    // The second row has no price in three ways: a JSON null, a missing XML element and an empty
    // HTML cell. All must end as null, while the empty name stays an empty text.
    const struct { QString name; QByteArray bytes; } files[] = {
        {u"rows.json"_s, R"([{"id":1,"name":"café & co","price":2.5},{"id":2,"name":"","price":null}])"},
        {u"rows.xml"_s, "<?xml version='1.0' encoding='UTF-8'?><rows><row id='1'><name>caf\xc3\xa9 &amp; co</name>"
                        "<price>2.5</price></row><row id='2' name=''/></rows>"},
        {u"rows.html"_s, "<table><tr><th>id<th>name<th>price"
                         "<tr><td>1<td>caf\xc3\xa9 &amp; co<td>2.5<tr><td>2<td><td></table>"},
    };
    int n = 0;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name.toStdString());
        const std::unique_ptr<TZelDataImporter> importer = CreateImporterForFile(f.name);
        importer->LoadFromFile(WriteFile(f.name, f.bytes));
        EXPECT_EQ(ColumnNames(*importer), (QStringList{u"id"_s, u"name"_s, u"price"_s}));
        EXPECT_EQ(ColumnTypes(*importer), (QStringList{u"integer"_s, u"text"_s, u"float"_s}));
        // Each format gets a table of its own, t1 to t3, so the rows of one run cannot mix with
        // the next.
        const QString table = u"t%1"_s.arg(++n);
        EXPECT_EQ(ImportIntoNewTable(*importer, table), expected);
        EXPECT_TRUE(importer->Errors().isEmpty());
        // The two type names are joined, so integerreal shows that the values were stored as
        // numbers and not as text.
        EXPECT_EQ(Value(u"select typeof(id) || typeof(price) from %1 where id = 1"_s.arg(table)), u"integerreal"_s);
    }
}
