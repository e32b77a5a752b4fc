// Every dataset writer over a real database file: values larger than the
// largest value a record loads (held as a short preview until asked for)
// come out whole, and a write that fails half way leaves the old file.
#include "Zel.Data.DataSetExporter.h"

#include "Zel.Data.ExportToCSV.h"
#include "Zel.Data.ExportToJSON.h"
#include "Zel.Data.ExportToSQL.h"
#include "Zel.Data.ExportToTSV.h"
#include "Zel.Data.ExportToXML.h"
#include "Zel.DbCommon.Params.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.TextEncoding.h"
#include "../SQLite3/Zel.SQLite3.SQLDataSet.Fixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QXmlStreamReader>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// A text of n characters that no shorter piece of it equals: letters in a
// run that changes every 26, ending in a marker.
QString LongText(int n, QChar marker)
{
    // Left uninitialized because each position is written below: the loop fills 0 to n - 2 and the
    // marker takes n - 1. n must be at least 1.
    QString text(n, Qt::Uninitialized);
    // The i / 26 term shifts each run of 26 by one letter: i = 0 gives 'a' and i = 25 gives 'z',
    // but i = 26 gives (1 + 26) % 26 = 1, a 'b'. A lost or repeated piece therefore changes the
    // text.
    for (int i = 0; i < n - 1; ++i)
        text[i] = QChar(u'a' + (i / 26 + i) % 26);
    text[n - 1] = marker;
    return text;
}

QByteArray LongBlob(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    // Without i / 256 the bytes would repeat every 256. With it, i = 0 gives 0 and i = 256 gives
    // (1792 + 1) & 0xFF = 1. All byte values occur, zero included.
    for (int i = 0; i < n; ++i)
        bytes[i] = char((i * 7 + i / 256) & 0xFF);
    return bytes;
}

// Restores the largest value a record loads whole.
struct TMaxBlobScope
{
    // FOld is read in the initializer list, before the body sets the new value. The setting is
    // shared by the whole process, so it must go back even when an ASSERT leaves the test early.
    explicit TMaxBlobScope(int value) : FOld(DefaultMaxBlobSize()) { SetDefaultMaxBlobSize(value); }
    ~TMaxBlobScope() { SetDefaultMaxBlobSize(FOld); }
    int FOld;
};

class ExportWholeTest : public SQLDataSetFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because FDb is used right after it. The three parameters are
        // added in the order of the question marks; row 2 adds a short text, a null and a tiny
        // BLOB beside the long values.
        SQLDataSetFixture::SetUp();
        FDb.Execute(u"create table v(id integer primary key, a text, b text, c blob)"_s);
        TParams params;
        params.Add().SetAsString(FA);
        params.Add().SetAsString(FB);
        params.Add().SetAsBytes(FC);
        FDb.Execute(u"insert into v(id, a, b, c) values (1, ?, ?, ?)"_s, &params);
        FDb.Execute(u"insert into v(id, a, b, c) values (2, 'short', null, x'00ff')"_s);
    }

    // The writers, each giving the three long values of row 1 as it read
    // them back from its own output.
    struct TWriter
    {
        // Shown in the failure trace, to tell which writer went wrong.
        const char* Name;
        std::function<QByteArray(TDataSet*)> Export;
        // Must give exactly three values in the order a, b, c; another count stops the test at its
        // size check.
        std::function<QList<QByteArray>(const QByteArray&)> Values;
        // what it writes for a BLOB instead of its bytes (empty: the bytes)
        QByteArray BlobStandIn;
    };

    static QByteArray Run(TDataSetExporter& exporter, TDataSet* ds)
    {
        exporter.SetDataSet(ds);
        QByteArray bytes;
        exporter.Export(bytes);
        return bytes;
    }

    // The fields of the line that starts with "1" and a delimiter.
    static QList<QByteArray> DelimitedRow(const QByteArray& out, char delimiter, int skip)
    {
        // The delimiter is part of the match so that a line merely beginning with the digit 1 is
        // not taken for row 1. With no match the result is an empty list, which the caller's size
        // check reports.
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith(QByteArray("1") + delimiter) || line.startsWith("\"1\"" + QByteArray(1, delimiter))) {
                QList<QByteArray> fields = line.trimmed().split(delimiter);
                // Takes off one pair of enclosing quotes and undoes no escaping. That is enough
                // because the long texts are made of letters and hold no quote, delimiter or line
                // break.
                for (QByteArray& f : fields)
                    if (f.size() >= 2 && f.startsWith('"') && f.endsWith('"'))
                        f = f.mid(1, f.size() - 2);
                // Drops the id, plus skip further fields, so that a, b and c remain.
                return fields.mid(1 + skip);
            }
        return {};
    }

    static QByteArray FromHexLiteral(QByteArray literal)
    {
        literal = literal.trimmed();
        // Text that is no literal comes back as a readable message, which then fails the
        // comparison with the expected bytes.
        if (literal.size() < 3 || (literal[0] != 'x' && literal[0] != 'X'))
            return "not a BLOB literal: " + literal.left(20);
        // Cuts the two leading characters and the closing quote: x'00ff' has 7 characters, so
        // mid(2, 4) leaves 00ff.
        return QByteArray::fromHex(literal.mid(2, literal.size() - 3));
    }

    QList<TWriter> Writers()
    {
        return {
            {"CSV",
             [](TDataSet* ds) {
                 // Declared before the exporter, so it outlives it; the exporter is handed just
                 // the raw pointer.
                 const auto utf8 = TEncoding::UTF8();
                 TCSVExporter e;
                 e.SetEncoding(utf8.get());
                 e.SetDelimiter(u',');
                 return Run(e, ds);
             },
             [](const QByteArray& out) {
                 QList<QByteArray> f = DelimitedRow(out, ',', 0);
                 // Guards the index: a row with another number of fields is passed on as it is and
                 // fails the size check in the test.
                 if (f.size() == 3)
                     f[2] = FromHexLiteral(f[2]);
                 return f;
             }},
            {"TSV",
             [](TDataSet* ds) {
                 const auto utf8 = TEncoding::UTF8();
                 TTSVExporter e;
                 e.SetEncoding(utf8.get());
                 return Run(e, ds);
             },
             [](const QByteArray& out) { return DelimitedRow(out, '\t', 0); },
             "[BLOB_DATA]"},
            {"JSON",
             [](TDataSet* ds) {
                 TJSONExporter e;
                 e.SetIncludeBlobs(true);
                 return Run(e, ds);
             },
             [](const QByteArray& out) {
                 const QJsonDocument doc = QJsonDocument::fromJson(out);
                 QJsonObject row;
                 // Accepts both a bare array of rows and an object that holds them under "rows".
                 const QJsonValue rows = doc.isArray() ? QJsonValue(doc.array()) : doc.object().value(u"rows"_s);
                 for (const QJsonValue& r : rows.toArray())
                     if (r.toObject().value(u"id"_s).toInt() == 1)
                         row = r.toObject();
                 return QList<QByteArray>{row.value(u"a"_s).toString().toUtf8(), row.value(u"b"_s).toString().toUtf8(),
                     QByteArray::fromBase64(row.value(u"c"_s).toString().toLatin1())};
             }},
            {"XML data packet",
             [](TDataSet* ds) {
                 TXMLExporter e;
                 e.SetIncludeBlobs(true);
                 return Run(e, ds);
             },
             [](const QByteArray& out) {
                 QXmlStreamReader xml(out);
                 while (!xml.atEnd()) {
                     xml.readNext();
                     // Rows are read from attributes, so the start element with id 1 already
                     // carries all three values and reading can stop there.
                     if (xml.isStartElement() && xml.name() == u"ROW"_s
                         && xml.attributes().value(u"id"_s) == u"1"_s) {
                         const QXmlStreamAttributes at = xml.attributes();
                         return QList<QByteArray>{at.value(u"a"_s).toUtf8(), at.value(u"b"_s).toUtf8(),
                             QByteArray::fromBase64(at.value(u"c"_s).toLatin1())};
                     }
                 }
                 return QList<QByteArray>{};
             }},
            {"SQL script",
             [](TDataSet* ds) {
                 TSQLExporter e;
                 e.SetTableName(u"v"_s);
                 return Run(e, ds);
             },
             [](const QByteArray& out) {
                 // values(1, 'a…', 'b…', x'…'); the keywords in either case
                 const qsizetype at = out.toLower().indexOf("values(1, ");
                 if (at < 0)
                     return QList<QByteArray>{};
                 const qsizetype end = out.indexOf(");", at);
                 // Splitting at commas works because neither the letter texts nor the hex digits
                 // contain one.
                 QList<QByteArray> f = out.mid(at + 10, end - at - 10).split(',');
                 if (f.size() != 3)
                     return f;
                 for (int i = 0; i < 2; ++i) {
                     f[i] = f[i].trimmed();
                     f[i] = f[i].mid(1, f[i].size() - 2);
                 }
                 f[2] = FromHexLiteral(f[2]);
                 return f;
             }},
        };
    }

    // The three lengths differ, so swapped columns cannot pass. Being members with initializers,
    // they are ready before SetUp inserts them.
    const QString FA = LongText(100001, u'A');
    const QString FB = LongText(120000, u'B');
    const QByteArray FC = LongBlob(150000);
};

} // namespace

TEST_F(ExportWholeTest, EveryWriterWritesLongValuesWhole)
{
    const QList<QByteArray> expected{FA.toUtf8(), FB.toUtf8(), FC};
    // The list is built before the first scope changes the setting, so its first entry is the
    // value in force at the start; 256 then makes all three long values exceed the limit.
    for (const int maxBlob : {DefaultMaxBlobSize(), 256}) {
        // Set before the datasets are opened, and declared before them so that it is restored
        // after they are gone.
        TMaxBlobScope scope(maxBlob);
        TDLTable table;
        table.SetDatabase(&FDb);
        table.SetTableName(u"v"_s);
        TDLQuery query;
        query.SetDatabase(&FDb);
        query.SetSQLText(u"select id, a, b, c from v order by id"_s);
        for (TDLSQLDataSet* ds : {static_cast<TDLSQLDataSet*>(&table), static_cast<TDLSQLDataSet*>(&query)}) {
            ds->Open();
            ds->First();
            // the fixture is what the writers meet: a preview of the texts
            // and none of the BLOB until a value is asked for whole
            EXPECT_EQ(ds->HasFullData(ds->FieldByName(u"b"_s)), maxBlob > 120000);
            EXPECT_EQ(ds->HasFullData(ds->FieldByName(u"c"_s)), maxBlob > 150000);
            // The writers run one after another over the same open dataset, with no reopening
            // between them.
            for (const TWriter& w : Writers()) {
                SCOPED_TRACE(std::string(w.Name) + (ds == &table ? " of a table" : " of a query")
                             + ", largest value " + std::to_string(maxBlob));
                const QList<QByteArray> values = w.Values(w.Export(ds));
                ASSERT_EQ(values.size(), 3);
                for (int i = 0; i < 3; ++i) {
                    const QByteArray& want = i == 2 && !w.BlobStandIn.isEmpty() ? w.BlobStandIn : expected[i];
                    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not
                    // values of 100000 bytes and more.
                    EXPECT_TRUE(values[i] == want)
                        << "column " << i << ": " << values[i].size() << " bytes instead of " << want.size();
                }
            }
            ds->Close();
        }
    }
}

// On a full disk (here the file size limit) a writer's file reports the
// system's reason and the file the user had is left byte for byte.
TEST_F(ExportWholeTest, AnExportThatCannotBeWrittenLeavesTheOldFile)
{
    TDLQuery query;
    query.SetDatabase(&FDb);
    query.SetSQLText(u"select id, a, b, c from v order by id"_s);
    query.Open();
    const QByteArray old = "id,name\n1,the export of last week\n";
    // The lambdas share the one open query, and each is called twice: first under the size limit,
    // then without it.
    const struct { const char* name; std::function<void(const QString&)> write; } cases[] = {
        {"CSV", [&](const QString& f) {
             const auto utf8 = TEncoding::UTF8();
             TCSVExporter e;
             e.SetDataSet(&query);
             e.SetEncoding(utf8.get());
             e.Export(f);
         }},
        {"JSON", [&](const QString& f) { ExportDataSetToJSON(&query, f, true, jvfSource, false); }},
        {"XML", [&](const QString& f) { ExportDataSetToXML(&query, f, true); }},
        {"SQL", [&](const QString& f) { ExportDataSetToSQL(&query, f, u"v"_s); }},
    };
    const QString folder = Path(u"out"_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = folder + u"/export.txt"_s;
        ZelTest::WriteFile(file, old);
        QString error;
        {
            // 64 KB is 65536 bytes, less than the 100001 letters of column a alone, so no writer
            // can finish. The inner block ends the limit before the file is read and written
            // again.
            ZelTest::TFileSizeLimit limit(64 * 1024);
            error = ErrorOf([&] { c.write(file); });
        }
        EXPECT_TRUE(error.contains(ZelTest::TFileSizeLimit::Reason())) << error.toStdString();
        EXPECT_EQ(ZelTest::ReadFile(file), old);
        // The old file must also be the sole entry, so a failed export may leave no partial file
        // beside it.
        EXPECT_EQ(ZelTest::FolderEntries(folder), QStringList{u"export.txt"_s});
        // with room the same export replaces the file
        c.write(file);
        EXPECT_GT(ZelTest::ReadFile(file).size(), 100000);
    }
}
