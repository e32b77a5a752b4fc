// The grid-export dispatch over a real database file and a grid on the
// offscreen platform: which route each command takes, and the grid as shown
// (filtered, a column the user sized) read back by independent readers.
#include "Zel.DBGrid.Export.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.DBGrid.h"
#include "Zel.ExportToSpreadsheet.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SpreadsheetReaders.Fixtures.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTableView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Prints the table rows (header first) of an XHTML page as JSON lists of cell
// texts, a cell's class after a "|"; with a stylesheet, of what it renders.
const char* const kTableReader = R"py(
import sys, json
from lxml import etree
doc = etree.parse(sys.argv[1])
if len(sys.argv) > 2:
    html = etree.XSLT(etree.parse(sys.argv[2]))(doc).getroot()
else:
    html = doc.getroot()
rows = []
for tr in html.iter('{*}tr', 'tr'):
    rows.append([''.join(c.itertext()) + ('|' + c.get('class') if c.get('class') else '') for c in tr if etree.QName(c).localname in ('th', 'td')])
widths = [c.get('style') for c in html.iter('{*}col', 'col')]
print(json.dumps({'rows': rows, 'widths': widths}))
)py";

// Runs the reader script in a separate Python process and returns its printed JSON, an object with
// "rows" and "widths". A timeout or a non-zero exit only records a failure and goes on; unparsable
// output then gives an empty object, which the callers' size checks stop on before they index into
// it.
QJsonObject Table(const QString& file, const QString& stylesheet = {})
{
    QProcess python;
    QStringList args{u"-c"_s, QString::fromUtf8(kTableReader), file};
    // The script applies a stylesheet when it sees a second argument, so none is passed for a
    // plain page; an empty one would still count and be opened as a file.
    if (!stylesheet.isEmpty())
        args << stylesheet;
    python.start(ZelTest::DebianPython(), args);
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Turns one JSON row into its cell strings. A value that is not an array gives an empty list, so
// check the size before indexing a row that may be missing.
QStringList Texts(const QJsonValue& row)
{
    QStringList texts;
    for (const QJsonValue& v : row.toArray())
        texts << v.toString();
    return texts;
}

// Each test gets its own database file and a shown grid, already filtered and placed on a record.
// The expected values in the tests depend on this state: with amounts descending and beta (3.0)
// filtered out, the rows are gamma 100.25, alpha 12.5 and delta 7.75, that is ids 3, 1, 4.
class GridExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ZelTest::CreateTestDatabase(FDriver, FDb, FDir.path() + u"/grid.db"_s);
        // A small real PNG is made in memory, so that alpha holds a blob that decodes as an image
        // while gamma holds bytes that do not. The other two records have NULL there.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        QBuffer buffer(&FPng);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "png");
        FDb.Execute(u"create table t(id integer primary key, name text, amount real, pic blob, note text)"_s);
        const QVariantList rows[] = {
            {1, u"alpha"_s, 12.5, FPng, u"x < y & z"_s},
            {2, u"beta"_s, 3.0, QVariant(), QVariant()},
            {3, u"gamma"_s, 100.25, QByteArray("no picture"), u"two\nlines"_s},
            {4, u"delta"_s, 7.75, QVariant(), QVariant()},
        };
        for (const QVariantList& row : rows)
            FDb.Execute(u"insert into t values (?, ?, ?, ?, ?)"_s, row);
        FQuery.SetDatabase(&FDb);
        FSource.SetDataSet(&FQuery);
        FQuery.SetSQLText(u"select * from t order by amount desc"_s);
        FQuery.Open();
        FGrid.resize(800, 300);
        FGrid.SetDataSource(&FSource);
        FGrid.show();
        // Pending events are handled here and again after the filter, so the grid has taken in the
        // dataset's state before its column is sized.
        QApplication::processEvents();
        // the user narrows the rows to amounts over 5 and widens the name column
        FQuery.SetFilter(u"amount > 5"_s);
        FQuery.SetFiltered(true);
        QApplication::processEvents();
        // Column 1 is name, counting from 0. The odd width is easy to recognise when it comes back
        // as "width:177px".
        FGrid.View()->setColumnWidth(1, 177);
        // First goes to gamma and Next to alpha, id 1. A middle record is used because an export
        // that stayed at either end of the rows would leave id 3 or 4 and be noticed.
        FQuery.First();
        FQuery.Next();   // the record to come back to
    }
    // Call this after an export that starts from the record SetUp chose: it checks that the cursor
    // is back on alpha and that the dataset's controls are enabled again. A test that moves the
    // cursor itself cannot use it.
    void ExpectRecordKept()
    {
        EXPECT_EQ(FQuery.FieldByName(u"id"_s)->AsInteger(), 1);
        EXPECT_FALSE(FQuery.ControlsDisabled());
    }
    QString Path(const QString& name) const { return FDir.filePath(name); }

    // Members are destroyed from the bottom up, so the grid goes before the source, query,
    // database and driver it depends on, and the directory holding the database file goes last.
    // Keep this order when adding members.
    QTemporaryDir FDir;
    TSQLite3Driver FDriver;
    TDLSQLiteDatabase FDb;
    TDLQuery FQuery;
    TDataSource FSource;
    TZelDBGrid FGrid;
    QByteArray FPng;
};

TEST_F(GridExportTest, StyledHtmlAndXmlShowTheGridsRowsColumnsAndWidths)
{
    const QStringList header = {u"id"_s, u"name"_s, u"amount"_s, u"pic"_s, u"note"_s};
    const QString html = Path(u"shown.html"_s);
    ExportDBGridToHTML(html, &FGrid, true, false, false, u"html"_s);
    ExpectRecordKept();
    const QString xml = Path(u"shown.xml"_s);
    ExportDBGridToXML(xml, &FGrid, true, false, false, u"xml"_s);
    ExpectRecordKept();
    EXPECT_EQ(GridXmlStylesheetName(xml), Path(u"shown.xsl"_s));
    EXPECT_TRUE(ZelTest::ReadFile(xml).contains("<?xml-stylesheet type=\"text/xsl\" href=\"shown.xsl\"?>"));

    // Grid rows count records only, while the tables read back start with the header, so grid row
    // 0 is compared with rows[1], gamma.
    const qint64 row = 0;
    const QString blobText = FGrid.CellDisplayText(row, FQuery.FieldByName(u"pic"_s));
    // The HTML page is read directly and the XML through its stylesheet, and both must pass the
    // same checks.
    for (const QJsonObject& table : {Table(html), Table(xml, Path(u"shown.xsl"_s))}) {
        const QJsonArray rows = table[u"rows"_s].toArray();
        ASSERT_EQ(rows.size(), 4) << "the header and the three records the filter lets through";
        EXPECT_EQ(Texts(rows[0]), header);
        // amounts descending, numbers right-aligned, NULL empty, texts as the grid shows them
        const QStringList first = Texts(rows[1]);
        ASSERT_EQ(first.size(), 5);
        // The reader joins text and class with a bar: "3|n" splits into the text "3" and the class
        // "n". A cell without a class has no second section, so it does not count as
        // right-aligned.
        const auto text = [](const QString& cell) { return cell.section(u'|', 0, 0); };
        const auto right = [](const QString& cell) {
            const QString align = cell.section(u'|', 1);
            return align == u"n"_s || align == u"right"_s;
        };
        EXPECT_EQ(text(first[0]), u"3"_s);
        EXPECT_EQ(text(first[1]), u"gamma"_s);
        EXPECT_EQ(text(first[2]), u"100.25"_s);
        EXPECT_TRUE(right(first[0]) && right(first[2]) && !right(first[1])) << first.join(u',').toStdString();
        EXPECT_EQ(text(first[3]), blobText);
        // Row 3 is delta, whose note is NULL, and row 2 is alpha, whose note must come back with
        // its markup characters intact after escaping and parsing.
        const QStringList last = Texts(rows[3]);
        EXPECT_EQ(text(last[1]), u"delta"_s);
        EXPECT_EQ(text(last[4]), u""_s);
        EXPECT_EQ(text(Texts(rows[2])[4]), u"x < y & z"_s);
        const QJsonArray widths = table[u"widths"_s].toArray();
        ASSERT_EQ(widths.size(), 5);
        // Spaces are removed so that "width: 177px" and "width:177px" both match.
        EXPECT_EQ(widths[1].toString().remove(u' '), u"width:177px"_s);
    }
}

TEST_F(GridExportTest, EachCommandTakesItsRoute)
{
    // One export command with what its output should hold. Styled describes the expected result,
    // not the argument passed: the second case asks for a styled export but expects dataset
    // values, because it includes blobs.
    struct Case
    {
        const char* Name;
        std::function<void(const QString&)> Run;
        QString Extension;
        bool Styled;   // what the file shows: the grid's texts (true) or the dataset's values
    };
    QStringList log;
    const Case cases[] = {
        {"xlsx styled", [&](const QString& f) { ExportDBGridToXLSX(f, u"S"_s, &FGrid, true, false, false, false, u"xlsx"_s, false, &log); }, u"xlsx"_s, true},
        {"xlsx styled with blobs", [&](const QString& f) { ExportDBGridToXLSX(f, u"S"_s, &FGrid, true, false, false, false, u"xlsx"_s, true, &log); }, u"xlsx"_s, false},
        {"xls styled", [&](const QString& f) { ExportDBGridToXLS(f, u"S"_s, &FGrid, true, false, false, false, u"xls"_s, false, &log); }, u"xls"_s, true},
        {"xls data", [&](const QString& f) { ExportDBGridToXLS(f, u"S"_s, &FGrid, false, false, false, true, u"xls"_s, false, &log); }, u"xls"_s, false},
        {"ods", [&](const QString& f) { ExportDBGridToODS(f, u"S"_s, &FGrid, false, false, false, u"ods"_s, false, &log); }, u"ods"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The case name becomes the file name, for example "xls_data.xls", so no case can read
        // back a file written by another.
        const QString file = Path(QString::fromLatin1(c.Name).replace(u' ', u'_') + u'.' + c.Extension);
        c.Run(file);
        ExpectRecordKept();
        // The reader gives each cell as an object with a kind "k" and a value "v". Row 1 is gamma,
        // where cell 2 is the amount and cell 3 the blob.
        const QJsonObject book = ZelTest::ReadBack(c.Extension, file);
        const QJsonArray rows = book[u"rows"_s].toArray();
        ASSERT_EQ(rows.size(), 4);
        const QJsonObject amount = rows[1].toArray()[2].toObject();
        const QJsonObject pic = rows[1].toArray()[3].toObject();
        if (c.Styled) {
            // native format off: the grid's texts; its picture as a picture where the format holds one
            EXPECT_EQ(amount[u"k"_s].toString(), u"text"_s);
            EXPECT_EQ(amount[u"v"_s].toString(), FGrid.CellDisplayText(0, FQuery.FieldByName(u"amount"_s)));
            EXPECT_EQ(rows[3].toArray()[3].toObject()[u"k"_s].toString(), u"empty"_s);
            if (c.Extension == u"xlsx"_s) {
                ASSERT_EQ(book[u"pictures"_s].toArray().size(), 1);
                // Only alpha's blob is an image, so one picture is expected. Its row counts from 0
                // with the header included: header 0, gamma 1, alpha 2.
                EXPECT_EQ(book[u"pictures"_s].toArray()[0].toObject()[u"row"_s].toInt(), 2);
            }
        } else {
            EXPECT_EQ(amount[u"k"_s].toString(), u"number"_s);
            EXPECT_EQ(amount[u"v"_s].toDouble(), 100.25);
        }
        // Alpha's blob is written as a hex literal, and 89504E47 is how every PNG file begins.
        if (c.Extension == u"xlsx"_s && !c.Styled)
            EXPECT_TRUE(rows[2].toArray()[3].toObject()[u"v"_s].toString().startsWith(u"x'89504E47"_s))
                << "BLOBs included always take the data route";
        // Gamma's blob has three possible forms: the grid's text when styled, the full literal for
        // xlsx with blobs, and the placeholder "(blob)" for the xls data and ods cases.
        EXPECT_EQ(pic[u"v"_s].toString(), c.Styled ? FGrid.CellDisplayText(0, FQuery.FieldByName(u"pic"_s))
            : c.Extension == u"xlsx"_s && !c.Styled ? BytesToBlobLiteral(QByteArray("no picture")) : u"(blob)"_s);
    }

    // The script is run against the same database, so it must be valid SQL that creates and fills
    // the table copy by itself. The expected "3,1,4" follows the grid's order as well as its
    // filter.
    const QString script = Path(u"t.sql"_s);
    ExportDBGridToSQL(script, u"copy"_s, &FGrid);
    ExpectRecordKept();
    FDb.Execute(QString::fromUtf8(ZelTest::ReadFile(script)));
    EXPECT_EQ(FDb.QueryFirstValue(u"select group_concat(id) from copy"_s), u"3,1,4"_s) << "the rows the filter shows";

    const QString html = Path(u"data.html"_s);
    // With the styled argument false, the page takes a different route from the first test's,
    // recognised by its doctype and by alpha's picture embedded as a data URI.
    ExportDBGridToHTML(html, &FGrid, false, false, false, u"html"_s);
    EXPECT_TRUE(ZelTest::ReadFile(html).startsWith("<!doctype html PUBLIC"));
    EXPECT_TRUE(ZelTest::ReadFile(html).contains("<img src=\"data:image/png;base64,"));
}

} // namespace

namespace {

TEST_F(GridExportTest, AnEngineErrorHalfWayLeavesTheEarlierFileAndTheRecord)
{
    // a row far past the first window fails while the rows are read
    TDLQuery failing;
    failing.SetDatabase(&FDb);
    // The case expression evaluates json() only for id 15000, so the 14999 rows before it read
    // normally and the error comes in the middle of the export.
    failing.SetSQLText(u"with recursive n(id) as (select 1 union all select id + 1 from n where id < 20000) "
                       "select id, case when id = 15000 then json('{bad') else 'x' end as v from n"_s);
    failing.Open();
    failing.Next();
    for (const QString& extension : {u"xlsx"_s, u"ods"_s, u"xls"_s}) {
        SCOPED_TRACE(extension.toStdString());
        const QString file = Path(u"earlier."_s + extension);
        // The target already exists with known content, so a writer that truncated or replaced it
        // before all rows were read would be caught below.
        ZelTest::WriteFile(file, "earlier");
        const QString message = ZelTest::RaisedMessage([&] {
            ExportDataSetToSpreadsheet(&failing, u"S"_s, file, extension, false, nullptr);
        });
        // The engine's own wording shows that the export failed at the bad row and not for some
        // other reason, such as the target file.
        EXPECT_TRUE(message.contains(u"malformed JSON"_s)) << message.toStdString();
        EXPECT_EQ(ZelTest::ReadFile(file), "earlier");
        // a step error closes the query (the dataset's own rule), so there is no record to come back to
        EXPECT_FALSE(failing.ControlsDisabled());
        // The next format needs an open query on a record again, since the failed export left it
        // closed.
        failing.Open();
        failing.Next();
    }
    // The listing also shows that no partial or temporary file starting with "earlier" remains.
    // The names are expected in sorted order: ods, xls, xlsx.
    EXPECT_EQ(QDir(FDir.path()).entryList({u"earlier*"_s}, QDir::Files | QDir::Hidden),
        QStringList({u"earlier.ods"_s, u"earlier.xls"_s, u"earlier.xlsx"_s}));
}

} // namespace
