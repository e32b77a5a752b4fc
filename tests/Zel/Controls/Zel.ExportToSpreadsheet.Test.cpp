/*
 * Exports an in-memory dataset to .xlsx, .ods and .xls and reads the files back through an
 * independent reader to compare cells, looks, pictures and log lines. The fixture gives each test
 * its own temporary folder and a dataset with one field per kind of value, which Add fills by
 * position. The tests then loop over kFormats, so a rule is checked against all three formats
 * unless it belongs to one of them. Refused exports are checked the other way round: the error
 * text has to match, and the file that stood there before must be unchanged.
 */
#include "Zel.ExportToSpreadsheet.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.SpreadsheetReaders.Fixtures.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString Md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Encodes a plain coloured image in memory, so the tests know the exact bytes that went into the
// blob field and can compare their MD5 with what comes out of the workbook. The save is checked
// because it fails when Qt has no writer for the format.
QByteArray Picture(int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// Gives a date as the number of days since 1899-12-30, the day count TDateTime uses, so 1899-12-31
// is 1 and 2024-01-31 is 45322. The time of day is added as a fraction: 0.75 is 18:00.
double Day(int y, int m, int d)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

// Holds the folder and the dataset the tests share. The order of the field definitions matters:
// Add fills fields by index, and the tests address columns by the same numbers, so bl is column 11
// everywhere. A new field belongs after these, or the numbers have to be changed with it.
class SpreadsheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FDs.FieldDefs().Add(u"id"_s, ftInteger);
        FDs.FieldDefs().Add(u"big"_s, ftLargeint);
        FDs.FieldDefs().Add(u"ok"_s, ftBoolean);
        FDs.FieldDefs().Add(u"f"_s, ftFloat);
        FDs.FieldDefs().Add(u"c"_s, ftCurrency);
        FDs.FieldDefs().Add(u"d"_s, ftDate);
        FDs.FieldDefs().Add(u"t"_s, ftTime);
        FDs.FieldDefs().Add(u"dt"_s, ftDateTime);
        FDs.FieldDefs().Add(u"s"_s, ftWideString, 100);
        FDs.FieldDefs().Add(u"m"_s, ftWideMemo);
        FDs.FieldDefs().Add(u"g"_s, ftGuid, 38);
        FDs.FieldDefs().Add(u"bl"_s, ftBlob);
        FDs.FieldDefs().Add(u"hidden"_s, ftInteger);
        FDs.Open();
        // The export takes its header from the display label, so this column must read "Name" and
        // not "s", while the invisible field must not appear at all.
        FDs.FieldByName(u"s"_s)->SetDisplayLabel(u"Name"_s);
        FDs.FieldByName(u"hidden"_s)->SetVisible(false);
    }

    // Appends one record from values listed in field order. Null entries are skipped, so those
    // fields stay as Append left them, and a shorter list fills only the first fields: Add({i})
    // sets just the id.
    void Add(const QVariantList& values)
    {
        FDs.Append();
        for (int i = 0; i < values.size(); ++i)
            if (!values[i].isNull()) {
                // Byte arrays go in through SetAsBytes, so a blob holds exactly the bytes given;
                // everything else goes through the variant setter.
                if (values[i].typeId() == QMetaType::QByteArray)
                    FDs.Fields()[i]->SetAsBytes(values[i].toByteArray());
                else
                    FDs.Fields()[i]->SetAsVariant(values[i]);
            }
        FDs.Post();
    }

    QString Path(const QString& name) const { return FDir.filePath(name); }

    QTemporaryDir FDir;
    TDLMemDataSet FDs;
};

// Pictures tells whether a format gets real images for picture blobs. Where it is false the cell
// shows "(blob)" instead.
struct TFormat { QString Extension; bool Pictures; };
const TFormat kFormats[] = {{u"xlsx"_s, true}, {u"ods"_s, true}, {u"xls"_s, false}};

TEST_F(SpreadsheetTest, CellKindsLooksAndPicturesReadBackByEachFormatsReader)
{
    const QByteArray png = Picture(40, 20, "png");
    const QByteArray jpeg = Picture(30, 30, "jpeg");
    const QByteArray tiff = Picture(10, 20, "tiff");
    const QString longText = QString(40000, u'w');
    const QString guid = u"{0E984725-C51C-4BF4-9960-E1C80E27ABA0}"_s;
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. The time is noon
    // plus 5 of the day's 86400 seconds, so 12:00:05.
    Add({1, qint64(9007199254740993), true, 1.5, 2.25, Day(2024, 1, 31), 0.5 + 5.0 / 86400, Day(2024, 2, 29) + 0.75,
        u"a  b\tc"_s, u"line1\nline2"_s, guid, png, 7});
    // Holds the awkward cases: a leading space, a text of 40000 characters that has to be cut, and
    // a blob that is no picture.
    Add({-2, qint64(42), false, -0.125, 0, Day(1999, 12, 31), 0, Day(2000, 1, 1), u" lead"_s, longText, QVariant(),
        QByteArray("not a picture"), 7});
    // A record of nulls only, to show that its cells stay empty but still get the wrapping and
    // fill of their row.
    Add({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
        QVariant(), QVariant(), QVariant(), QVariant()});
    // Minus 2^53 still fits a double exactly, so this one stays a number. The JPEG follows an
    // eight-byte prefix, which must not end up in the stored picture.
    Add({4, qint64(-9007199254740992), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
        u""_s, QVariant(), QVariant(), QByteArray("OLEHEADR") + jpeg, QVariant()});
    Add({5, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
        QVariant(), tiff, QVariant()});
    FDs.First();
    FDs.Next();   // the second record is the one to come back to
    const QStringList header = {u"id"_s, u"big"_s, u"ok"_s, u"f"_s, u"c"_s, u"d"_s, u"t"_s, u"dt"_s, u"Name"_s,
        u"m"_s, u"g"_s, u"bl"_s};

    for (const TFormat& format : kFormats) {
        SCOPED_TRACE(format.Extension.toStdString());
        // The extension is in upper case both in the file name and as the format argument, so this
        // also covers that the format is recognised regardless of case.
        const QString file = Path(u"book."_s + format.Extension.toUpper());
        QStringList log;
        ExportDataSetToSpreadsheet(&FDs, u"Data"_s, file, format.Extension.toUpper(), false, &log);
        // The export walks through all the records, yet the dataset must end up on record 2 with
        // its controls enabled again. That also lets the next format start from the same state.
        EXPECT_EQ(FDs.RecNo(), 2) << "the remembered record";
        EXPECT_FALSE(FDs.ControlsDisabled());
        // A finished file such as book.XLSX has one dot. A leftover with a further suffix or a
        // leading dot would have two, and hidden files are listed so that the latter is seen.
        for (const QString& name : QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden))
            EXPECT_EQ(name.count(u'.'), 1) << "no temporary file is left: " << name.toStdString();
        const QJsonObject book = ZelTest::ReadBack(format.Extension, file);
        EXPECT_EQ(book[u"sheet"_s].toString(), u"Data"_s);
        const QJsonArray rows = book[u"rows"_s].toArray();
        // One header row and five records. It is an ASSERT because the cell lookups below index
        // into these rows.
        ASSERT_EQ(rows.size(), 6);
        // Row 0 is the header, so record n is found in row n; columns count from 0 in the order of
        // the visible fields.
        const auto cell = [&](int r, int c) { return rows[r].toArray()[c].toObject(); };
        for (int c = 0; c < header.size(); ++c) {
            EXPECT_EQ(cell(0, c)[u"v"_s].toString(), header[c]);
            EXPECT_EQ(cell(0, c)[u"fill"_s].toString(), u"606060"_s);
            EXPECT_EQ(cell(0, c)[u"font"_s].toString(), u"FFFFFF"_s);
        }
        EXPECT_EQ(rows[0].toArray().size(), header.size()) << "the invisible field is left out";
        for (int r = 1; r <= 5; ++r)
            for (int c = 0; c < header.size(); ++c) {
                EXPECT_TRUE(cell(r, c)[u"wrap"_s].toBool()) << r << ' ' << c;
                // Every second record is shaded: rows 2 and 4 are grey, while 1, 3 and 5 report no
                // fill.
                EXPECT_EQ(cell(r, c)[u"fill"_s].toString(), r % 2 == 0 ? u"E0E0E0"_s : u""_s) << r << ' ' << c;
            }
        // One line per cell worth checking. For the kind "empty" neither value nor format is
        // compared, so what stands there in the table has no effect.
        struct Expected { int Row, Col; QString Kind; QVariant Value; QString Format; };
        const Expected expected[] = {
            {1, 0, u"number"_s, 1, u"0"_s},
            {1, 1, u"text"_s, u"9007199254740993"_s, u""_s},   // beyond 2^53 a double would show another number
            {1, 2, u"bool"_s, true, u""_s},
            {1, 3, u"number"_s, 1.5, u"0.00"_s},
            {1, 4, u"number"_s, 2.25, u"#,##0.00"_s},
            {1, 5, u"date"_s, u"2024-01-31"_s, u"yyyy-mm-dd"_s},
            {1, 6, u"time"_s, u"12:00:05"_s, u"hh:mm:ss"_s},
            {1, 7, u"datetime"_s, u"2024-02-29T18:00:00"_s, u"yyyy-mm-dd hh:mm:ss"_s},
            {1, 8, u"text"_s, u"a  b\tc"_s, u""_s},
            {1, 9, u"text"_s, u"line1\nline2"_s, u""_s},
            {1, 10, u"text"_s, guid, u""_s},
            {2, 0, u"number"_s, -2, u"0"_s},
            {2, 2, u"bool"_s, false, u""_s},
            {2, 3, u"number"_s, -0.125, u"0.00"_s},
            {2, 5, u"date"_s, u"1999-12-31"_s, u"yyyy-mm-dd"_s},
            {2, 8, u"text"_s, u" lead"_s, u""_s},
            {2, 9, u"text"_s, longText.left(32767), u""_s},
            {2, 10, u"empty"_s, QVariant(), u""_s},
            {2, 11, u"text"_s, u"(blob)"_s, u""_s},
            {3, 0, u"empty"_s, QVariant(), u"0"_s},
            {3, 11, u"empty"_s, QVariant(), u""_s},
            {4, 1, u"number"_s, -9007199254740992.0, u"0"_s},
            {4, 11, u"text"_s, format.Pictures ? u" "_s : u"(blob)"_s, u""_s},
        };
        for (const Expected& e : expected) {
            const QJsonObject got = cell(e.Row, e.Col);
            const std::string where = std::to_string(e.Row) + "," + std::to_string(e.Col);
            EXPECT_EQ(got[u"k"_s].toString(), e.Kind) << where;
            if (e.Kind != u"empty"_s) {
                EXPECT_EQ(got[u"v"_s].toVariant(), e.Value) << where << " " << got[u"v"_s].toVariant().toString().left(80).toStdString();
                EXPECT_EQ(got[u"fmt"_s].toString(), e.Format) << where;
            }
        }
        // Blobs that are pictures become images lying over column 11. The cell beneath holds a
        // single space, as the expected table says for row 4.
        const QJsonArray pictures = book[u"pictures"_s].toArray();
        if (!format.Pictures) {
            EXPECT_TRUE(pictures.isEmpty());
            EXPECT_EQ(cell(1, 11)[u"v"_s].toString(), u"(blob)"_s);
        } else {
            ASSERT_EQ(pictures.size(), 3);
            // Width follows from a fixed height of 18 with the proportions kept: 40 x 20 gives 36,
            // 30 x 30 gives 18 and 10 x 20 gives 9. The number in the name counts pictures, not
            // records, so record 4 has image_1.
            struct Shown { QString Name; int Row; double Width; QByteArray Bytes; QString Stored; };
            // TIFF goes into .xlsx as PNG under its own name; .ods keeps it
            const bool xlsx = format.Extension == u"xlsx"_s;
            // Left empty for .xlsx, because the converted PNG has bytes this test cannot know
            // beforehand; the MD5 check below is skipped for it.
            const QByteArray tiffStored = xlsx ? QByteArray() : tiff;
            const Shown shown[] = {
                {u"image_0.PNG"_s, 1, 36, png, u"png"_s},
                {u"image_1.JPG"_s, 4, 18, jpeg, xlsx ? u"jpeg"_s : u"jpg"_s},
                {u"image_2.TIFF"_s, 5, 9, tiffStored, xlsx ? u"png"_s : u"tiff"_s},
            };
            for (int i = 0; i < 3; ++i) {
                const QJsonObject p = pictures[i].toObject();
                EXPECT_EQ(p[u"name"_s].toString(), shown[i].Name);
                EXPECT_EQ(p[u"row"_s].toInt(), shown[i].Row);
                EXPECT_EQ(p[u"col"_s].toInt(), 11);
                EXPECT_EQ(p[u"stored"_s].toString(), shown[i].Stored);
                EXPECT_NEAR(p[u"height"_s].toDouble(), 18, 0.01) << shown[i].Name.toStdString();
                EXPECT_NEAR(p[u"width"_s].toDouble(), shown[i].Width, 0.01) << shown[i].Name.toStdString();
                if (!shown[i].Bytes.isEmpty())
                    EXPECT_EQ(p[u"md5"_s].toString(), Md5(shown[i].Bytes)) << shown[i].Name.toStdString();
            }
        }
        // Each message appears once per export however many cells it concerns. In .xls four blobs
        // are written as "(blob)", yet there is one line about them.
        const QStringList expectedLog = {u"Columns containing BLOB data have been saved as (blob)"_s,
            u"Texts longer than 32767 characters do not fit in a spreadsheet cell and have been cut"_s};
        EXPECT_EQ(log, expectedLog);
    }
}

TEST_F(SpreadsheetTest, BlobLiteralsUpToTheCellLimitWithBlobsIncluded)
{
    // A blob literal is x'' around two hex digits per byte, so 16382 bytes make 2 x 16382 + 3 =
    // 32767 characters, exactly the most a cell takes. One byte more makes 32769 and is refused.
    const QByteArray fits(16382, '\x01');
    Add({1, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
        QVariant(), fits});
    Add({2, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
        QVariant(), QByteArray(16383, '\x02')});
    Add({3, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
        QVariant(), QByteArray(20000, '\x03')});
    Add({4, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
        QVariant(), Picture(4, 4, "png")});
    for (const TFormat& format : kFormats) {
        SCOPED_TRACE(format.Extension.toStdString());
        const QString file = Path(u"blobs."_s + format.Extension);
        QStringList log;
        // The true here asks for blob contents to be written, which turns every fitting blob into
        // a literal, in the formats that could show pictures as well.
        ExportDataSetToSpreadsheet(&FDs, u"B"_s, file, format.Extension, true, &log);
        const QJsonObject book = ZelTest::ReadBack(format.Extension, file);
        const QJsonArray rows = book[u"rows"_s].toArray();
        ASSERT_EQ(rows.size(), 5);
        const QString literal = rows[1].toArray()[11].toObject()[u"v"_s].toString();
        EXPECT_EQ(literal.size(), 32767);
        EXPECT_EQ(literal, BytesToBlobLiteral(fits));
        EXPECT_EQ(rows[2].toArray()[11].toObject()[u"v"_s].toString(), u"(blob)"_s);
        EXPECT_EQ(rows[3].toArray()[11].toObject()[u"v"_s].toString(), u"(blob)"_s);
        // 89504E47 is the start of the PNG signature, so the literal holds the picture's bytes as
        // they are.
        EXPECT_TRUE(rows[4].toArray()[11].toObject()[u"v"_s].toString().startsWith(u"x'89504E47"_s))
            << "a picture is a literal too";
        EXPECT_TRUE(book[u"pictures"_s].toArray().isEmpty());
        // Records 2 and 3 are both too large, but the log has a single line for them.
        EXPECT_EQ(log, QStringList({u"BLOB values larger than 16382 bytes do not fit in a spreadsheet cell and have "
                                    "been saved as (blob)"_s}));
    }
}

TEST_F(SpreadsheetTest, RefusalsLeaveTheEarlierFileAndTheRecord)
{
    for (int i = 1; i <= 3; ++i)
        Add({i});
    // Leaves the dataset on record 3, so a refusal that moved the record would show.
    FDs.Last();
    const QString file = Path(u"keep.xls"_s);
    // The content is no workbook at all, so any write by the export would be noticed.
    ZelTest::WriteFile(file, "earlier");
    struct Case { QString Extension, Sheet, Message; };
    const Case cases[] = {
        {u"csv"_s, u"S"_s, u"Unknown spreadsheet format: csv"_s},
        {u""_s, u"S"_s, u"Unknown spreadsheet format: "_s},
    };
    for (const Case& c : cases) {
        // The format is refused by the extension passed as an argument, not by the file name,
        // which ends in .xls in both cases. The rejected text is repeated in the message, so an
        // empty one leaves nothing after the colon.
        EXPECT_EQ(ZelTest::RaisedMessage([&] {
            ExportDataSetToSpreadsheet(&FDs, c.Sheet, file, c.Extension, false, nullptr);
        }), c.Message);
        EXPECT_EQ(ZelTest::ReadFile(file), "earlier");
        EXPECT_EQ(FDs.RecNo(), 3);
        EXPECT_FALSE(FDs.ControlsDisabled());
    }
    // Has to come before the exports below, which add files of their own to the folder.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList({u"keep.xls"_s}));

    // a sheet name the formats refuse is mended
    for (const QString& name : {u"a:b"_s, u"'quoted'"_s, u""_s, QString(32, u'n')})
        for (const TFormat& format : kFormats) {
            const QString target = Path(u"named."_s + format.Extension);
            ExportDataSetToSpreadsheet(&FDs, name, target, format.Extension, false, nullptr);
            EXPECT_EQ(ZelTest::ReadBack(format.Extension, target)[u"sheet"_s].toString(), u"Sheet1"_s)
                << name.toStdString() << ' ' << format.Extension.toStdString();
        }
}

TEST_F(SpreadsheetTest, MoreRowsOrColumnsThanTheFormatHoldsFailBeforeTheFileIsTouched)
{
    // With the header these 65536 records need 65537 rows, one more than .xls holds.
    for (int i = 1; i <= 65536; ++i) {
        FDs.Append();
        FDs.Fields()[0]->SetAsInteger(i);
        FDs.Post();
    }
    const QString file = Path(u"big.xls"_s);
    ZelTest::WriteFile(file, "earlier");
    EXPECT_EQ(ZelTest::RaisedMessage([&] { ExportDataSetToSpreadsheet(&FDs, u"S"_s, file, u"xls"_s, false, nullptr); }),
        u"Too many rows for this spreadsheet format: 65537 (at most 65536)"_s);
    EXPECT_EQ(ZelTest::ReadFile(file), "earlier");
    // one record fewer fits, the header included
    FDs.Last();
    // Now 65535 records and the header fill exactly 65536 rows.
    FDs.Delete();
    ExportDataSetToSpreadsheet(&FDs, u"S"_s, file, u"xls"_s, false, nullptr);
    QProcess python;
    // Rows count from 0 here, so row 65535 is the last one and holds record 65535. The id is
    // printed as 65535.0 because xlrd returns numbers as floats.
    python.start(ZelTest::DebianPython(), {u"-c"_s, u"import sys, xlrd\nsh = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
        "print(sh.nrows, sh.cell_value(65535, 0))"_s, file});
    ASSERT_TRUE(python.waitForFinished(120000));
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), "65536 65535.0");

    // This dataset has no records, so the refusal comes from its 257 columns alone.
    TDLMemDataSet wide;
    for (int i = 0; i < 257; ++i)
        wide.FieldDefs().Add(u"c"_s + QString::number(i), ftInteger);
    wide.Open();
    EXPECT_EQ(ZelTest::RaisedMessage([&] {
        ExportDataSetToSpreadsheet(&wide, u"S"_s, file, u"xls"_s, false, nullptr);
    }), u"Too many columns for this spreadsheet format: 257 (at most 256)"_s);
    EXPECT_EQ(ZelTest::ReadFile(file).left(4), QByteArray("\xD0\xCF\x11\xE0", 4)) << "the workbook written before";
}

} // namespace
