/*
 * Checks the page the HTML exporter writes, byte for byte for small datasets and by searching for
 * fragments in larger ones. Page configures an exporter, runs it into a byte array and returns the
 * decoded text, while kHead and kMeta hold the fixed markup before and after the title. AddRecord
 * fills the first two fields of a new record. The earlier tests use in-memory datasets; the last
 * one queries an SQLite database and exports to a file.
 */
#include "Zel.Data.ExportToHTML.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.DataSet.ListStore.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "../SQLite3/Zel.SQLite3.SQLDataSet.Fixture.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// With rowsPerPage 0 the records share a single table. A page of 0 writes every page, and other
// values select one page, counted from 1, provided rowsPerPage is set.
QString Page(TDataSet* ds, const QString& title = {}, int rowsPerPage = 0, int page = 0, bool blobs = true)
{
    THTMLExporter exporter;
    exporter.SetDataSet(ds);
    exporter.SetTitle(title);
    exporter.SetRowsPerPage(rowsPerPage);
    exporter.SetPage(page);
    exporter.SetIncludeBlobs(blobs);
    QByteArray bytes;
    exporter.Export(bytes);
    // The mark is looked for in the raw bytes because decoding to a QString can drop it.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
    return QString::fromUtf8(bytes);
}

const QString kHead = u"<!doctype html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
                      "<html>\r\n"
                      "<head xmlns=\"http://www.w3.org/1999/xhtml\">\r\n"_s;
const QString kMeta = u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n"
                      "</head>\r\n<body>\r\n"_s;

void AddRecord(TDataSet& ds, int id, const QString& name)
{
    ds.Append();
    ds.Fields()[0]->SetAsInteger(id);
    // A null string leaves the field NULL, which still gets a cell in the page, an empty one.
    if (!name.isNull())
        ds.Fields()[1]->SetAsString(name);
    ds.Post();
}

TEST(HTMLTable, WholePageOfTwoRecordsByteForByte)
{
    TDLMemDataSet ds;
    ds.FieldDefs().Add(u"id"_s, ftInteger);
    ds.FieldDefs().Add(u"name"_s, ftWideString, 20);
    ds.FieldDefs().Add(u"hidden"_s, ftInteger);
    ds.Open();
    // The heading shows the display label and not the field name, with quotes, angle brackets and
    // the ampersand escaped. The invisible field gets neither a heading nor a cell.
    ds.Fields()[1]->SetDisplayLabel(u"Name \"<&>\""_s);
    ds.Fields()[2]->SetVisible(false);
    AddRecord(ds, 1, u"a & b"_s);
    AddRecord(ds, 2, QString());
    EXPECT_EQ(Page(&ds, u"T&C"_s),
        kHead + u"<title>T&amp;C</title>\r\n"_s + kMeta
            + u"<div style=\"page-break-after: always\">\r\n"
              "T&amp;C\r\n"
              "<Table Width=\"100%\" CellSpacing=0 CellPadding=2 Border=1 BgColor=\"White\">\r\n"
              "<tr>\r\n<th>id</th>\r\n<th>Name &quot;&lt;&amp;&gt;&quot;</th>\r\n</TR>\r\n"
              "<tr>\r\n<td>1</td>\r\n<td>a &amp; b</td>\r\n</tr>\r\n"
              "<tr>\r\n<td BgColor=#F8F8F8>2</td>\r\n<td BgColor=#F8F8F8></td>\r\n</tr>\r\n"
              "</table>\r\n</div>\r\n</body>\r\n</html>\r\n"_s);
}

TEST(HTMLTable, NoRecordsGiveTheHeadAndAnEmptyBody)
{
    TDLMemDataSet ds;
    ds.FieldDefs().Add(u"id"_s, ftInteger);
    ds.Open();
    // Without records there is no table and no heading row, but the title element and the closing
    // tags are still written.
    EXPECT_EQ(Page(&ds), kHead + u"<title></title>\r\n"_s + kMeta + u"</body>\r\n</html>\r\n"_s);
}

TEST(HTMLTable, PagesStartTablesAndPageWritesOnlyItsRecords)
{
    TDLMemDataSet ds;
    ds.FieldDefs().Add(u"id"_s, ftInteger);
    ds.FieldDefs().Add(u"name"_s, ftWideString, 20);
    ds.Open();
    for (int i = 1; i <= 5; ++i)
        AddRecord(ds, i, u"n"_s + QString::number(i));
    struct Case { int RowsPerPage, Page; int Tables; QStringList Ids; };
    // Five records at two per page give the tables 1-2, 3-4 and 5. Page 2 therefore holds records
    // 3 and 4, and page 4 lies past the end and yields no table.
    const Case cases[] = {
        {2, 0, 3, {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}},
        {2, 2, 1, {u"3"_s, u"4"_s}},
        {2, 3, 1, {u"5"_s}},
        {2, 4, 0, {}},
        {0, 2, 1, {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}},   // Page needs RowsPerPage
        {5, 0, 1, {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}},
    };
    for (const Case& c : cases) {
        const QString page = Page(&ds, u"t"_s, c.RowsPerPage, c.Page);
        const std::string label = std::to_string(c.RowsPerPage) + "/" + std::to_string(c.Page);
        EXPECT_EQ(page.count(u"<div style=\"page-break-after: always\">\r\nt\r\n<Table"_s), c.Tables) << label;
        EXPECT_EQ(page.count(u"<th>id</th>"_s), c.Tables) << label;
        EXPECT_EQ(page.count(u"</table>\r\n</div>"_s), c.Tables) << label;
        QStringList ids;
        // Collects the first cell of each data row; heading rows do not match because they begin
        // with th. The offset of 7 lands inside the td tag, past the bracket that closes tr, so
        // the next bracket ends the td tag whether or not it carries a colour attribute.
        for (qsizetype at = page.indexOf(u"<tr>\r\n<td"_s); at >= 0; at = page.indexOf(u"<tr>\r\n<td"_s, at + 1)) {
            const qsizetype start = page.indexOf(u'>', at + 7) + 1;
            ids << page.mid(start, page.indexOf(u'<', start) - start);
        }
        EXPECT_EQ(ids, c.Ids) << label;
        // the grey follows the record's index in the whole export, not in its page
        EXPECT_EQ(page.contains(u"<td BgColor=#F8F8F8>4</td>"_s), c.Ids.contains(u"4"_s)) << label;
    }
}

TEST(HTMLTable, MemoLineBreaksAndBlobsByKind)
{
    TDLMemDataSet ds;
    ds.FieldDefs().Add(u"m"_s, ftWideMemo);
    ds.FieldDefs().Add(u"b"_s, ftBlob);
    ds.Open();
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
    const QByteArray prefix("OLEHEADR", 8);
    struct Case { QString Memo; QByteArray Blob; bool Null; QString Memo_, Blob_, BlobOff; };
    // Memo_ and Blob_ are the cells expected with blobs included, BlobOff the blob cell without
    // them. A CR LF pair becomes a space and a br tag, a lone LF just the tag. An empty blob still
    // shows the placeholder, while a NULL one leaves the cell empty in both modes.
    const Case cases[] = {
        {u"a\r\nb\nc<"_s, png, false, u"a <br>b<br>c&lt;"_s,
            u"<img src=\"data:image/png;base64,"_s + BytesToMimeBase64(png) + u"\" alt=\"(BLOB)\" />"_s, u"(BLOB)"_s},
        // a picture after a prefix the signature test knows: the data starts at the picture
        {u""_s, prefix + png, false, u""_s,
            u"<img src=\"data:image/png;base64,"_s + BytesToMimeBase64(png) + u"\" alt=\"(BLOB)\" />"_s, u"(BLOB)"_s},
        {u"x"_s, QByteArray("not a picture at all"), false, u"x"_s, u"(BLOB)"_s, u"(BLOB)"_s},
        {u"x"_s, QByteArray(""), false, u"x"_s, u"(BLOB)"_s, u"(BLOB)"_s},
        {QString(), QByteArray(), true, u""_s, u""_s, u""_s},
    };
    for (const Case& c : cases) {
        // Page exports the whole dataset, so the record of the previous case has to go first. As
        // the only record, the new one is never a grey row and its cells carry no attribute.
        while (!ds.IsEmpty())
            ds.Delete();
        ds.Append();
        if (!c.Null) {
            ds.Fields()[0]->SetAsString(c.Memo);
            ds.Fields()[1]->SetAsBytes(c.Blob);
        }
        ds.Post();
        const QString expected = u"<tr>\r\n<td>"_s + c.Memo_ + u"</td>\r\n<td>"_s;
        const QString on = Page(&ds, {}, 0, 0, true);
        EXPECT_TRUE(on.contains(expected + c.Blob_ + u"</td>\r\n</tr>"_s)) << on.toStdString();
        const QString off = Page(&ds, {}, 0, 0, false);
        EXPECT_TRUE(off.contains(expected + c.BlobOff + u"</td>\r\n</tr>"_s)) << off.toStdString();
    }
}

// Its "name" of record FailAt cannot be rendered.
class TFailingDataSet : public TDLListDataSet
{
public:
    using TDLListDataSet::TDLListDataSet;
    bool SuspiciousValueAsText(TField* Field, QString& Text) override
    {
        // Only the name of record FailAt throws. Other fields get the base class's answer, and
        // with the default of -1 a full export runs through.
        if (Field->FieldName() == u"name"_s && Field->DataSet()->RecNo() == FailAt)
            throw Exception(u"cannot render"_s);
        return TDLListDataSet::SuspiciousValueAsText(Field, Text);
    }
    int FailAt = -1;
};

// A row that fails after its first cell is taken back whole: the page ends
// with the rows before it (several pieces already written) and the closing
// part, as if the records had ended there.
TEST(HTMLTable, ARowFailingHalfWayIsTakenBackWhole)
{
    TFailingDataSet ds;
    ds.FieldDefs().Add(u"id"_s, ftInteger);
    ds.FieldDefs().Add(u"name"_s, ftWideMemo);
    ds.Open();
    for (int i = 1; i <= 3000; ++i)
        AddRecord(ds, i, u"row %1 <\u00e9>"_s.arg(i));
    const QString whole = Page(&ds);
    // Record 2500 is an even row and so has the grey cell. The cut falls before its tr tag, which
    // leaves the row out completely.
    const qsizetype cut = whole.indexOf(u"<tr>\r\n<td BgColor=#F8F8F8>2500</td>"_s);
    ASSERT_GT(cut, 0);
    // The part before the failure must exceed 98304 bytes of UTF-8, so that several pieces are
    // already out when the row is taken back.
    ASSERT_GT(whole.left(cut).toUtf8().size(), 3 * 32 * 1024);
    ds.FailAt = 2500;
    THTMLExporter exporter;
    exporter.SetDataSet(&ds);
    QByteArray bytes;
    EXPECT_THROW(exporter.Export(bytes), Exception);
    // The exception reaches the caller, yet the page is still closed properly after record 2499.
    EXPECT_EQ(QString::fromUtf8(bytes), whole.left(cut) + u"</table>\r\n</div>\r\n</body>\r\n</html>\r\n"_s);
    // The dataset's controls must be enabled again even though the export ended with an exception.
    EXPECT_FALSE(ds.ControlsDisabled());
}

class HTMLTableDbTest : public SQLDataSetFixture
{
};

TEST_F(HTMLTableDbTest, StoredValuesOfAnotherClassAndTheFileWrittenWhole)
{
    FDb.Execute(u"create table t(id INTEGER PRIMARY KEY, n INTEGER, s TEXT)"_s);
    // SQLite keeps text that is no number as text, and a blob as a blob, even in an INTEGER
    // column. The page has to show the stored value and not an integer made from it.
    FDb.Execute(u"insert into t values (1, 'abc<', 'plain')"_s);
    FDb.Execute(u"insert into t values (2, x'0102', 'caf\u00e9')"_s);
    FDb.Execute(u"insert into t values (3, 42, null)"_s);
    TDLQuery q;
    q.SetDatabase(&FDb);
    q.SetSQLText(u"select * from t"_s);
    q.Open();
    const QString file = Path(u"page.html"_s);
    ExportDataSetToHTML(&q, file);
    const QString page = QString::fromUtf8(ZelTest::ReadFile(file));
    EXPECT_TRUE(page.contains(u"<tr>\r\n<td>1</td>\r\n<td>abc&lt;</td>\r\n<td>plain</td>\r\n</tr>"_s)) << "text in an INTEGER column";
    EXPECT_TRUE(page.contains(u"<td BgColor=#F8F8F8>(BLOB)</td>\r\n<td BgColor=#F8F8F8>caf\u00e9</td>"_s))
        << "a BLOB in an INTEGER column";
    // Record 3 is the ordinary case: a real integer in the INTEGER column and a NULL text that
    // gives an empty cell.
    EXPECT_TRUE(page.contains(u"<td>3</td>\r\n<td>42</td>\r\n<td></td>"_s));
    EXPECT_TRUE(page.endsWith(u"</table>\r\n</div>\r\n</body>\r\n</html>\r\n"_s));

    // a folder the file cannot be made in (a missing one: the tests may run as root) names the file
    const QString target = Path(u"missing/x.html"_s);
    const QString message = ErrorOf([&] { ExportDataSetToHTML(&q, target); });
    EXPECT_TRUE(message.contains(target)) << message.toStdString();
    EXPECT_FALSE(QFile::exists(target));
}

} // namespace
