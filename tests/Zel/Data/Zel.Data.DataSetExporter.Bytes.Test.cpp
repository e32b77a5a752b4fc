// The bytes every dataset writer gives over real tables, pinned by their
// SHA-256 digests: the export bench's table (more rows than a window, so the
// walk crosses windows) and a table of every storage class in columns of
// every declared kind, with NULLs, empty texts, 0-byte and 1 MB BLOBs, a
// 1 MB text and values that do not fit their columns. However a writer reads
// its rows, these bytes are its format; a change here is a change of what
// users get in their files, made on purpose with the digests.
#include "Zel.Data.DataSetExporter.h"

#include "Zel.Data.ExportToCSV.h"
#include "Zel.Data.ExportToHTML.h"
#include "Zel.Data.ExportToJSON.h"
#include "Zel.Data.ExportToSQL.h"
#include "Zel.Data.ExportToTSV.h"
#include "Zel.Data.ExportToXML.h"
#include "Zel.DbCommon.Params.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.System.TextEncoding.h"
#include "../SQLite3/Zel.SQLite3.SQLDataSet.Fixture.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Gives the same bytes on each run, as the digests require. The i / 251 term shifts the sequence
// as it goes on, so it does not simply repeat every 256 bytes. With seed 1 the first three bytes
// are 1, 132 and 7, the last being 263 cut to eight bits.
QByteArray PatternBytes(int n, int seed)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        bytes[i] = char((i * 131 + i / 251 + seed) & 0xFF);
    return bytes;
}

// Letters run from a to z, broken by line feeds and quotes, which writers may have to escape. The
// line feed is tested first, so index 0, a multiple of both 97 and 89, is a line feed; index 89 is
// a quote and index 1 is "b".
QString PatternText(int n)
{
    QString text(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        text[i] = QChar(i % 97 == 0 ? u'\n' : i % 89 == 0 ? u'"' : char16_t(u'a' + i % 26));
    return text;
}

// Name is also the key into kPinned, compared character by character, so renaming a writer here
// means renaming it in the table too.
struct TWriter
{
    const char* Name;
    std::function<void(TDataSet*, QByteArray&)> Export;
};

// Makes a new exporter for each call, so no setting or state passes from one export to the next.
// Configure is copied into the returned function, because it runs long after Writer has returned.
template <class E, class F>
TWriter Writer(const char* Name, F Configure)
{
    return {Name, [Configure](TDataSet* ds, QByteArray& bytes) {
                E exporter;
                Configure(exporter);
                exporter.SetDataSet(ds);
                exporter.Export(bytes);
            }};
}

QList<TWriter> Writers()
{
    return {
        Writer<TCSVExporter>("CSV", [](TCSVExporter& e) {
            // The exporter gets a plain pointer and uses it after this lambda has returned, so the
            // encoding is static to outlive the call. The same holds for the other encodings in
            // this list.
            static const auto utf8 = TEncoding::UTF8();
            e.SetEncoding(utf8.get());
            e.SetDelimiter(u',');
        }),
        Writer<TCSVExporter>("CSV without BLOBs, quoted", [](TCSVExporter& e) {
            static const auto utf8 = TEncoding::UTF8();
            e.SetEncoding(utf8.get());
            e.SetDelimiter(u',');
            e.SetIncludeBlobs(false);
            e.SetAlwaysQuoteTextValues(true);
        }),
        Writer<TCSVExporter>("CSV semicolon, windows-1252", [](TCSVExporter& e) {
            static const auto cp1252 = TEncoding::GetEncoding(1252);
            e.SetEncoding(cp1252.get());
            e.SetDelimiter(u';');
        }),
        Writer<TTSVExporter>("TSV", [](TTSVExporter& e) {
            static const auto utf8 = TEncoding::UTF8();
            e.SetEncoding(utf8.get());
        }),
        Writer<THTMLExporter>("HTML", [](THTMLExporter& e) { e.SetTitle(u"t"_s); }),
        Writer<TJSONExporter>("JSON", [](TJSONExporter&) {}),
        Writer<TJSONExporter>("JSON without BLOBs", [](TJSONExporter& e) { e.SetIncludeBlobs(false); }),
        Writer<TSQLExporter>("SQL script", [](TSQLExporter& e) { e.SetTableName(u"copy"_s); }),
        Writer<TXMLExporter>("XML data packet", [](TXMLExporter&) {}),
        Writer<TXMLExporter>("XML data packet without BLOBs", [](TXMLExporter& e) { e.SetIncludeBlobs(false); }),
    };
}

// Size is in bytes and is compared apart from the digest, so a failure shows at once whether the
// length changed. The bench table has no BLOB column, which is why its JSON and XML rows carry the
// same digest with and without BLOBs.
struct TPinned
{
    const char* Table;
    const char* Writer;
    qsizetype Size;
    const char* Sha256;
};

// Table, writer, byte count, digest.
constexpr TPinned kPinned[] = {
    {"bench", "CSV", 163435, "020a4b14b718fe78810e5abef5c868a331bcbef8ad3e6686e184a1cf7632171e"},
    {"bench", "CSV without BLOBs, quoted", 173447, "21ccfb75e85a3efa2800f72d7ec4fdd750f36213ae579b81d509aa4a140000ea"},
    {"bench", "CSV semicolon, windows-1252", 163435, "a62dc9d593b8d2caa86b0f4439e9bec813f3e439b9a5f2b61c261b1f194df010"},
    {"bench", "TSV", 146293, "07f1729556dac23a61579f8fe3bb8c21bb817b31bd3b3bc01c2cd3af8b661582"},
    {"bench", "HTML", 479693, "c233c2ff9642889f5680bfc6ddbc15ad3bc0c7a5684dbdd60cb94311e08ec041"},
    {"bench", "JSON", 430646, "06de96fe3267f4c34faec84bdc610f63ce1f733ac437948a2ac6a07eae3995d0"},
    {"bench", "JSON without BLOBs", 430646, "06de96fe3267f4c34faec84bdc610f63ce1f733ac437948a2ac6a07eae3995d0"},
    {"bench", "SQL script", 417268, "acde892c0b8652a6c986da528831547eb4a3360605486f7843d982b655d46739"},
    {"bench", "XML data packet", 280872, "ef1ec274f0673dcd11a42916d7c674a1aed839be371d0e080f298fc439b66801"},
    {"bench", "XML data packet without BLOBs", 280872, "ef1ec274f0673dcd11a42916d7c674a1aed839be371d0e080f298fc439b66801"},
    {"classes", "CSV", 6315611, "7507cc86796674d0d4d203a31d3e201eb121169b222eac1b18d0db0af8e5de64"},
    {"classes", "CSV without BLOBs, quoted", 2121362, "7435e3eade56c8ce982501f8a4ed212125f2a08892aaef03ecde52670010d6d8"},
    {"classes", "CSV semicolon, windows-1252", 6315601, "97980610387e09c0f2fcc209c6e33ce70ff38f2dba1ec95384ce50c86763ff7b"},
    {"classes", "TSV", 864, "4229c7cff08e44dba18f5dc765559a000797208fb221ed5f877381d796862e3b"},
    {"classes", "HTML", 2282021, "cac620d3f325ac60448bf49f9504e6248fab126d3729fad761a0000c9e373289"},
    {"classes", "JSON", 5088695, "263a339847bc1b84c49e1e72c9ef01ae9c52888322b640b56ee19699c82b2ea2"},
    {"classes", "JSON without BLOBs", 3616796, "5ddf6ed0ff9cbc980b03a658ffa1e3efd3ac11068dda235aa9cbf3c0410d08f7"},
    {"classes", "SQL script", 6293517, "0e80d52a9d52df963c23ccb9341258d41fb751ddd01a20dc7150f0b03ef51dee"},
    {"classes", "XML data packet", 5898254, "e8252591a7fa30b577e890964e6edf318830952c67a27888604751fbb8d116e6"},
    {"classes", "XML data packet without BLOBs", 4316065, "85152a71610abcd09aea9a574b030311683dd0111f903628a34ba0ab2a863fd0"},
};

// A test first builds one of the two tables in the fixture's database, then has ExpectPinned run
// the writers over it; the table name passed there must be the one created.
class ExportBytesTest : public SQLDataSetFixture
{
protected:
    void MakeBenchTable(int rows)
    {
        // The blank column is filled with NULL in each row.
        FDb.Execute(u"create table bench(id integer, price float, name text, comment text, day text, blank text)"_s);
        // The values are computed from i alone, so the table is the same on each run. Row 1 gets
        // the price 7919 + 11 / 100.0 = 7919.11 and the day 2001-11-11. Months stay within 10 to
        // 12 and days within 10 to 28, so the dates are valid. Each tenth note holds a line break.
        // The arg call fills only %1, the lowest numbered marker, and leaves the formats of printf
        // as they are; a further arg call would damage them.
        FDb.Execute(uR"(
            with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)
            insert into bench select i, (i * 7919 % 10000) + (i % 89 + 10) / 100.0, 'item ' || (i % 5000),
                'note ' || i || ', with "quotes"' || case when i % 10 = 0 then char(13, 10) || 'and a second line' else '' end,
                printf('%04d-%02d-%02d', 2000 + i % 25, 10 + i % 3, 10 + i % 19), null
            from n)"_s.arg(rows));
    }

    // Columns of each declared kind the type mapping knows, and one without
    // a type; each row puts another storage class or edge into them.
    void MakeClassesTable()
    {
        FDb.Execute(u"create table classes(id integer primary key, i integer, r real, t text, b blob, n numeric, "
                    "u, d date, dt datetime, g guid, ok boolean, v varchar(10), m memo)"_s);
        // Used for the last row only, whose large values are bound as parameters instead of being
        // written into the SQL text.
        const QString insert = u"insert into classes values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s;
        FDb.Execute(u"begin"_s);
        // The plain case: the values suit the declared types of their columns.
        FDb.Execute(u"insert into classes values (1, 42, 1.5, 'plain', x'00ff', 12, 7, '2024-02-29', "
                    "'2024-02-29 13:45:10.250', '{6F9619FF-8B86-D011-B42D-00C04FC964FF}', 1, 'short', 'memo text')"_s);
        // Only the id is given, so the other twelve columns are NULL. The next row holds empty
        // texts and zeros, which a writer must be able to tell from these NULLs.
        FDb.Execute(u"insert into classes (id) values (2)"_s);
        FDb.Execute(u"insert into classes values (3, 0, 0.0, '', x'', '', '', '', '', '', 0, '', '')"_s);
        // Values that do not suit their columns. SQLite converts where the column's affinity
        // allows it, so 123 in the text column becomes the text "123", but "text in integer"
        // cannot become a number and stays text.
        FDb.Execute(u"insert into classes values (4, 'text in integer', 'abc', 123, 'text in blob', x'01', 2.5, "
                    "2460000.5, 1700000000, x'FF9619FF8B86D011B42D00C04FC964FF', 'yes', 12345678901, 3.25)"_s);
        // One text joins the comma, quote, line break, tab, semicolon and markup that the formats
        // treat specially. Characters 9731 and 119070 are not in windows-1252, and the second
        // needs a surrogate pair in UTF-16. The integer is the largest of 64 bits.
        FDb.Execute(u"insert into classes values (5, 9223372036854775807, -0.0, "
                    "'comma, \"quote\"' || char(13, 10) || 'tab' || char(9) || 'semi;colon <b>&amp;</b>', "
                    "x'0102', 1e308, x'7b7d', '1999-12-31T23:59:59', '0', 'not a guid', 'false', "
                    "'caf' || char(233) || ' ' || char(9731) || ' ' || char(119070), '{\"a\": [1, 2.5, null]}')"_s);
        // The other ends of the ranges: the smallest 64-bit integer, the smallest positive double,
        // 5e-324, and the largest finite one, which the varchar column turns into text.
        FDb.Execute(u"insert into classes values (6, -9223372036854775808, 5e-324, ' leading blank ', "
                    "x'', 0.1, 'x', 'no date', 2460000, x'', 't', 1.7976931348623157e308, '')"_s);
        // Characters that are awkward in a text file: a NUL at the start of a text, the line
        // separator 8232, and 55357, the first half of a surrogate pair without its second half.
        // In the numeric column '1e3' is stored as the number 1000.
        FDb.Execute(u"insert into classes values (7, 1, 1e-5, char(0) || 'nul', zeroblob(3), '1e3', -1, "
                    "'2000-01-01', '2000-01-01 00:00:00', '', null, char(8232) || 'line separator', "
                    "char(55357) || 'lone')"_s);
        // Parameters are matched by position, so the order of the Add calls is the order of the
        // columns and their number must equal the 13 question marks.
        TParams big;
        big.Add().SetAsInteger(8);
        big.Add().SetAsInteger(8);
        big.Add().SetAsFloat(8.5);
        big.Add().SetAsString(PatternText(1 << 20));
        big.Add().SetAsBytes(PatternBytes(1 << 20, 1));
        big.Add().SetAsInteger(8);
        big.Add().SetAsBytes(PatternBytes(1 << 20, 2));
        // NULL for the columns d, dt, g, ok and v, which leaves m for the last parameter.
        for (int i = 0; i < 5; ++i)
            big.Add().Clear();
        // Three characters longer than the text in column t, so the two large texts differ in
        // length.
        big.Add().SetAsString(PatternText((1 << 20) + 3));
        FDb.Execute(insert, &big);
        FDb.Execute(u"commit"_s);
    }

    static QByteArray Digest(const QByteArray& bytes)
    {
        // Lower-case hex, the form in which kPinned holds its digests; the comparison is byte by
        // byte.
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    }

    // Each writer over "select * from <table>" in a query opened as the
    // export dialog opens it, compared with its pinned digest: read where
    // the store keeps the records, and walking the cursor record by record
    // while a scroll handler watches it (as the main window's view model
    // does). A mismatch leaves the bytes in the test folder for a look.
    void ExpectPinned(const char* Table)
    {
        for (const bool watched : {false, true})
        for (const TWriter& writer : Writers()) {
            SCOPED_TRACE(std::string(writer.Name) + (watched ? ", watched" : ""));
            // Stays null when no entry has both names. That case is reported further down, after
            // the bytes have been written.
            const TPinned* pinned = nullptr;
            for (const TPinned& p : kPinned)
                if (qstrcmp(p.Table, Table) == 0 && qstrcmp(p.Writer, writer.Name) == 0)
                    pinned = &p;
            // A new query for each export, since the writer before left its own at the end.
            TDLQuery query;
            query.SetDatabase(&FDb);
            query.SetBackgroundRecordCounting(false);
            query.SetSQLText(u"select * from "_s + QString::fromLatin1(Table));
            query.Open();
            int scrolls = 0;
            // Set after Open, so only scrolls made by the export are counted. If a watched export
            // did not move the cursor, the check below would fail, because the slower path would
            // then not have been tested.
            if (watched)
                query.AfterScroll = [&scrolls](TDataSet*) { ++scrolls; };
            QByteArray bytes;
            writer.Export(&query, bytes);
            EXPECT_EQ(scrolls > 0, watched);
            const QByteArray digest = Digest(bytes);
            // The missing entry is tested first, as the other two conditions read through the
            // pointer. The file name carries the table, the writer and the watched mark, so the
            // two passes do not overwrite each other's output.
            if (!pinned || bytes.size() != pinned->Size || digest != pinned->Sha256) {
                QFile out(Path(QString::fromLatin1(Table) + u'-' + QString::fromLatin1(writer.Name)
                    + (watched ? u"-watched"_s : QString())));
                if (out.open(QIODevice::WriteOnly))
                    out.write(bytes);
            }
            if (!pinned) {
                // Prints the entry in the form of a kPinned row, ready to be copied there. The
                // failure does not end the test, so one run lists all missing entries; the
                // continue keeps the null pointer from being read below.
                ADD_FAILURE() << "not pinned: {\"" << Table << "\", \"" << writer.Name << "\", " << bytes.size()
                              << ", \"" << digest.constData() << "\"},";
                continue;
            }
            EXPECT_EQ(bytes.size(), pinned->Size);
            EXPECT_EQ(digest, QByteArray(pinned->Sha256));
            // the walk leaves the dataset open and at its end
            EXPECT_TRUE(query.Active());
            EXPECT_TRUE(query.Eof());
        }
    }
};

TEST_F(ExportBytesTest, EveryWriterGivesItsPinnedBytesOverTheBenchTable)
{
    // With 2500 rows, 250 notes have a second line.
    MakeBenchTable(2500);
    ExpectPinned("bench");
}

TEST_F(ExportBytesTest, EveryWriterGivesItsPinnedBytesOverEveryStorageClass)
{
    MakeClassesTable();
    // An assertion that ends the test: if a row were missing, the writers would all fail on their
    // digests and hide the cause.
    ASSERT_EQ(Value(u"select count(*) from classes"_s), u"8"_s);
    ExpectPinned("classes");
}

} // namespace
