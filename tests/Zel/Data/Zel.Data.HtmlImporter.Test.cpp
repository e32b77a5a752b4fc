/*
 * Tests the HTML importer from parsing a page to storing its rows. Most tests pass markup to Load,
 * which feeds it to the importer as a stream, and then look at the tables found, the selected one,
 * its headings and its rows. Loading already selects a table; SelectTable switches to another
 * without loading again. Two tests import into a SQL table to check stored values, progress,
 * logged row errors and canceling, and the last checks that input without a complete table raises
 * an error.
 */
#include "Zel.Data.HtmlImporter.h"

#include "Zel.Data.Import.Fixture.h"

#include <QtCore/QBuffer>

using namespace Qt::StringLiterals;

namespace {

class HtmlImporterTest : public ImportFixture
{
protected:
    // The buffer reads from bytes without owning it, so bytes has to live until LoadFromStream
    // returns. Some tests call this repeatedly on the same importer, so each load must replace the
    // tables of the one before.
    void Load(const QString& html)
    {
        QByteArray bytes = html.toUtf8();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        FImporter.LoadFromStream(buffer);
    }
    THtmlImporter FImporter;
};

} // namespace

TEST_F(HtmlImporterTest, TheTableWithMostRowsIsSelectedAndNamesAreUnique)
{
    Load(u"<table><caption>Sales</caption><tr><td>1</tr></table>"
         "<table><caption> Sales </caption><tr><td>1<tr><td>2</table>"
         "<table id=totals><caption></caption><tr><td>1</table>"
         "<table><tr><td>1</table>"_s);
    // A name comes from the trimmed caption, else from the id, else from the table's position, as
    // in Table4. The second Sales gets a number to stay unique.
    EXPECT_EQ(FImporter.Tables(), (QStringList{u"Sales"_s, u"Sales (2)"_s, u"totals"_s, u"Table4"_s}));
    EXPECT_EQ(FImporter.SelectedTable(), u"Sales (2)"_s);
    EXPECT_EQ(FImporter.Count(), 2);
    // The lookup ignores case, and SelectedTable then returns the name as it was passed in, not as
    // the page spells it.
    FImporter.SelectTable(u"TOTALS"_s);
    EXPECT_EQ(FImporter.Count(), 1);
    EXPECT_EQ(FImporter.SelectedTable(), u"TOTALS"_s);
}

TEST_F(HtmlImporterTest, ANestedTableIsFlattenedIntoItsCellAndListedAfter)
{
    Load(u"<table id=outer><tr><th>a</th><th>b</th></tr>"
         "<tr><td>1</td><td><table id=inner><tr><td>x</td><td>y</td></tr><tr><td>z</td></tr><tr><td>w</td></tr>"
         "</table></td></tr></table>"_s);
    EXPECT_EQ(FImporter.Tables(), (QStringList{u"outer"_s, u"inner"_s}));
    // outer's own two rows lose to inner's three
    EXPECT_EQ(FImporter.SelectedTable(), u"inner"_s);
    EXPECT_EQ(FImporter.Count(), 3);
    EXPECT_TRUE(FImporter.Headings().isEmpty()) << FImporter.Headings().join(u',').toStdString();
    FImporter.SelectTable(u"outer"_s);
    // Outer has two rows, but its first became the headings, so one data row is left.
    ASSERT_EQ(FImporter.Count(), 1);
    // The texts of the nested cells are joined in page order with nothing between them.
    EXPECT_EQ(FImporter.Rows()[0], (QStringList{u"1"_s, u"xyzw"_s}));
    EXPECT_EQ(ColumnNames(FImporter), (QStringList{u"a"_s, u"b"_s}));
}

TEST_F(HtmlImporterTest, HeadingRowsOnlyBeforeData)
{
    // rows counts data rows without the heading row. A heading row is taken once and before any
    // data, so a later row of th cells counts as data.
    struct Case { const char* what; QString html; QStringList headings; int rows; };
    const Case cases[] = {
        {"th after data is data", u"<table><tr><td>1</td></tr><tr><th>h</th></tr></table>"_s, {}, 2},
        {"thead of td cells", u"<table><thead><tr><td>h</td></tr></thead><tr><td>1</td></tr></table>"_s, {u"h"_s}, 1},
        // the head's end does not end its row
        {"cell without tr", u"<table><thead><td>h</thead><td>1</table>"_s, {u"h"_s, u"1"_s}, 0},
        {"empty rows dropped", u"<table><tr></tr><tr><th>h</th></tr><tr><td>1</td></tr></table>"_s, {u"h"_s}, 1},
        {"second heading is data", u"<table><tr><th>h</th></tr><tr><th>g</th></tr></table>"_s, {u"h"_s}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(c.html);
        EXPECT_EQ(FImporter.Headings(), c.headings);
        EXPECT_EQ(FImporter.Count(), c.rows);
    }
}

TEST_F(HtmlImporterTest, ColumnsAreNamedAndTypedFromTheCells)
{
    Load(u"<table><tr><th>Name</th><th></th><th>name</th></tr>"
         "<tr><td>a</td><td>1</td><td>1.5</td><td>true</td></tr>"
         "<tr><td>b</td><td>2</td><td>3</td></tr></table>"_s);
    // An empty heading is named by its position. The third, name, differs from Name in case alone
    // and is renamed the same way. The fourth column has no heading and exists because a data row
    // is longer.
    EXPECT_EQ(ColumnNames(FImporter), (QStringList{u"Name"_s, u"Column2"_s, u"Column3"_s, u"Column4"_s}));
    EXPECT_EQ(ColumnTypes(FImporter), (QStringList{u"text"_s, u"integer"_s, u"float"_s, u"boolean"_s}));
    EXPECT_FALSE(FImporter.DeclaredColumns());
}

TEST_F(HtmlImporterTest, RowsImportIntoARealTable)
{
    // The file starts with a UTF-8 byte order mark, which must not get into the first column. Row
    // 2 has empty cells and row 3 lacks them: an empty text cell stays an empty string, an empty
    // number becomes null, and missing cells become null in both columns.
    const QString file = WriteFile(u"page.html"_s,
        "\xef\xbb\xbf<html><body><table><tr><th>id</th><th>name</th><th>n</th></tr>"
        "<tr><td>1</td><td>caf\xc3\xa9 &amp; co</td><td>10</td></tr>"
        "<tr><td>2</td><td></td><td></td></tr>"
        "<tr><td>3</td></tr></table></body></html>");
    FImporter.LoadFromFile(file);
    QList<int> progress;
    FImporter.OnProgress = [&](TZelDataImporter*, int row, int total, bool&) {
        EXPECT_EQ(total, 3);
        progress << row;
    };
    const QList<QStringList> rows = ImportIntoNewTable(FImporter, u"t"_s);
    EXPECT_EQ(rows, (QList<QStringList>{{u"1"_s, u"café & co"_s, u"10"_s}, {u"2"_s, u""_s, u"<null>"_s},
                                        {u"3"_s, u"<null>"_s, u"<null>"_s}}));
    EXPECT_EQ(progress, (QList<int>{1, 2, 3}));
    EXPECT_TRUE(FImporter.Errors().isEmpty());
    EXPECT_EQ(Value(u"select typeof(n) from t where id = 1"_s), u"integer"_s);
}

TEST_F(HtmlImporterTest, AFailingRowIsLoggedAndACancelStops)
{
    Load(u"<table><tr><th>id</th></tr><tr><td>1</td></tr><tr><td>1</td></tr><tr><td>2</td></tr>"
         "<tr><td>3</td></tr></table>"_s);
    // The primary key makes the second row fail, since it repeats id 1.
    FDb.Execute(u"create table t(id integer primary key)"_s);
    TDLTable table;
    table.SetDatabase(&FDb);
    table.SetTableName(u"t"_s);
    table.Open();
    // The cancel takes effect after the row it is raised for: id 2 from row 3 is stored, and row 4
    // with id 3 is not. The error in row 2 stops nothing.
    FImporter.OnProgress = [](TZelDataImporter*, int row, int, bool& cancel) { cancel = row == 3; };
    FImporter.Import(&table);
    table.Close();
    ASSERT_EQ(FImporter.Errors().size(), 1);
    EXPECT_TRUE(FImporter.Errors()[0].startsWith(u"Row 2: "_s)) << FImporter.Errors()[0].toStdString();
    EXPECT_TRUE(FImporter.Canceled());
    EXPECT_EQ(Value(u"select group_concat(id) from t"_s), u"1,2"_s);
}

TEST_F(HtmlImporterTest, PagesWithoutClosedTablesAreRefused)
{
    // A table counts once its end tag is seen, so an open one is refused like an empty page. The
    // last text is given with its length because it contains a zero byte.
    for (const QString& html : {u""_s, u"<table><tr><td>1</td></tr>"_s, u"</table>"_s,
                                QString::fromLatin1("\x01\x02<\xff\x00</\x80table", 14)}) {
        SCOPED_TRACE(html.toStdString());
        EXPECT_EQ(ErrorOf([&] { Load(html); }), u"The file contains no tables to import"_s);
    }
    const QString binary = WriteFile(u"binary.html"_s, QByteArray("\x00\xff\xfe<table\x00\x01", 11));
    EXPECT_EQ(ErrorOf([&] { FImporter.LoadFromFile(binary); }), u"The file contains no tables to import"_s);
}
