#include "Zel.ExportToSpreadsheet.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.MemDataSet.h"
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

// The system's interpreter, where Debian's python3-* readers are installed
// (a python3 earlier on the PATH may lack them).
QString DebianPython()
{
    return QFile::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s : u"python3"_s;
}

// Each reader prints {"sheet", "rows": [[cell]], "pictures": [...]}; a cell is
// {"k": empty|text|number|bool|date|time|datetime, "v", "fmt" (number format
// code, "" for general), "fill" and "font" (RRGGBB or ""), "wrap"}; a picture
// {"name", "row", "col", "height" and "width" in points, "md5" of the bytes
// stored, "stored": the stored file's extension}.
const char* const kXlsxReader = R"py(
import sys, json, datetime, zipfile, hashlib, re
from openpyxl import load_workbook
path = sys.argv[1]
wb = load_workbook(path)
ws = wb.worksheets[0]
def rgb(c):
    if c is None or c.type != 'rgb' or c.rgb is None:
        return ''
    return str(c.rgb)[-6:].upper()
def dates(v, fmt):
    if fmt == 'hh:mm:ss':
        if isinstance(v, datetime.datetime): v = v.time()
        return 'time', v.strftime('%H:%M:%S')
    if fmt == 'yyyy-mm-dd':
        return 'date', v.strftime('%Y-%m-%d')
    return 'datetime', v.strftime('%Y-%m-%dT%H:%M:%S')
rows = []
for row in ws.iter_rows():
    out = []
    for c in row:
        fmt = '' if c.number_format == 'General' else c.number_format
        v = c.value
        if v is None: k = 'empty'
        elif c.data_type == 'b': k = 'bool'
        elif isinstance(v, (datetime.datetime, datetime.date, datetime.time)): k, v = dates(v, fmt)
        elif c.data_type == 'n': k = 'number'
        else: k = 'text'
        fill = rgb(c.fill.fgColor) if c.fill.fill_type == 'solid' else ''
        out.append({'k': k, 'v': v, 'fmt': fmt, 'fill': fill, 'font': rgb(c.font.color) if c.font.color else '',
                    'wrap': bool(c.alignment.wrap_text)})
    rows.append(out)
pictures = []
z = zipfile.ZipFile(path)
names = z.namelist()
for d in [n for n in names if re.match(r'xl/drawings/drawing\d+\.xml$', n)]:
    rels = z.read(d.replace('drawings/', 'drawings/_rels/') + '.rels').decode()
    xml = z.read(d).decode()
    for a in re.findall(r'<xdr:(?:two|one)CellAnchor.*?</xdr:(?:two|one)CellAnchor>', xml, re.S):
        col = int(re.search(r'<xdr:from><xdr:col>(\d+)', a).group(1))
        row = int(re.search(r'<xdr:row>(\d+)', a).group(1))
        ext = re.search(r'<a:ext cx="(\d+)" cy="(\d+)"', a)
        rid = re.search(r'r:embed="([^"]+)"', a).group(1)
        target = re.search(r'Id="%s"[^>]*Target="([^"]+)"' % rid, rels).group(1)
        media = 'xl/' + target.replace('../', '')
        pictures.append({'name': re.search(r'descr="([^"]*)"', a).group(1), 'row': row, 'col': col,
                         'width': int(ext.group(1)) / 12700, 'height': int(ext.group(2)) / 12700,
                         'md5': hashlib.md5(z.read(media)).hexdigest(), 'stored': media.rsplit('.', 1)[1].lower()})
print(json.dumps({'sheet': ws.title, 'rows': rows, 'pictures': pictures}))
)py";

const char* const kOdsReader = R"py(
import sys, json, zipfile, hashlib, re
from odf.opendocument import load
from odf import table, teletype, text, draw
from odf.namespaces import OFFICENS, TABLENS, STYLENS, FONS, NUMBERNS, SVGNS, XLINKNS, DRAWNS
path = sys.argv[1]
doc = load(path)
styles, datastyles = {}, {}
for s in doc.automaticstyles.childNodes:
    name = s.getAttrNS(STYLENS, 'name')
    if s.qname == (STYLENS, 'style'): styles[name] = s
    else: datastyles[name] = s
def fmt_of(ds):
    out = ''
    for p in ds.childNodes:
        kind = p.qname[1]
        if kind == 'number':
            places = int(p.getAttrNS(NUMBERNS, 'decimal-places') or 0)
            whole = '#,##0' if p.getAttrNS(NUMBERNS, 'grouping') == 'true' else '0'
            out += whole + ('.' + '0' * places if places else '')
        elif kind == 'text': out += teletype.extractText(p)
        else: out += {'year': 'yyyy', 'month': 'mm', 'day': 'dd', 'hours': 'hh', 'minutes': 'mm', 'seconds': 'ss'}[kind]
    return out
def look(name):
    fill, font, wrap, fmt = '', '', False, ''
    s = styles.get(name)
    if s is None: return fill, font, wrap, fmt
    for p in s.childNodes:
        if p.qname == (STYLENS, 'table-cell-properties'):
            fill = (p.getAttrNS(FONS, 'background-color') or '').lstrip('#').upper()
            wrap = p.getAttrNS(FONS, 'wrap-option') == 'wrap'
        if p.qname == (STYLENS, 'text-properties'):
            font = (p.getAttrNS(FONS, 'color') or '').lstrip('#').upper()
    ds = s.getAttrNS(STYLENS, 'data-style-name')
    if ds: fmt = fmt_of(datastyles[ds])
    return fill, font, wrap, fmt
def points(v): return float(v.replace('pt', ''))
z = zipfile.ZipFile(path)
assert z.namelist()[0] == 'mimetype' and z.infolist()[0].compress_type == 0
sheet = doc.spreadsheet.getElementsByType(table.Table)[0]
rows, pictures = [], []
for r, tr in enumerate(sheet.getElementsByType(table.TableRow)):
    out = []
    for c, cell in enumerate(tr.getElementsByType(table.TableCell)):
        fill, font, wrap, fmt = look(cell.getAttrNS(TABLENS, 'style-name'))
        vt = cell.getAttrNS(OFFICENS, 'value-type')
        if vt is None: k, v = 'empty', None
        elif vt in ('float', 'currency'): k, v = 'number', float(cell.getAttrNS(OFFICENS, 'value'))
        elif vt == 'boolean': k, v = 'bool', cell.getAttrNS(OFFICENS, 'boolean-value') == 'true'
        elif vt == 'date':
            v = cell.getAttrNS(OFFICENS, 'date-value')
            k = 'datetime' if 'T' in v else 'date'
        elif vt == 'time':
            h, m, s = re.match(r'PT(\d+)H(\d+)M(\d+)', cell.getAttrNS(OFFICENS, 'time-value')).groups()
            k, v = 'time', '%02d:%02d:%02d' % (int(h), int(m), int(s))
        else:
            k, v = 'text', '\n'.join(teletype.extractText(p) for p in cell.getElementsByType(text.P))
        for f in cell.getElementsByType(draw.Frame):
            href = f.getElementsByType(draw.Image)[0].getAttrNS(XLINKNS, 'href')
            pictures.append({'name': f.getAttrNS(DRAWNS, 'name'), 'row': r, 'col': c,
                             'width': points(f.getAttrNS(SVGNS, 'width')), 'height': points(f.getAttrNS(SVGNS, 'height')),
                             'md5': hashlib.md5(z.read(href)).hexdigest(), 'stored': href.rsplit('.', 1)[1].lower()})
        out.append({'k': k, 'v': v, 'fmt': fmt, 'fill': fill, 'font': font, 'wrap': wrap})
    rows.append(out)
print(json.dumps({'sheet': sheet.getAttrNS(TABLENS, 'name'), 'rows': rows, 'pictures': pictures}))
)py";

const char* const kXlsReader = R"py(
import sys, json, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sh = b.sheet_by_index(0)
def hexof(index):
    c = b.colour_map.get(index)
    return '' if c is None else '%02X%02X%02X' % c
rows = []
for r in range(sh.nrows):
    out = []
    for c in range(sh.ncols):
        cell = sh.cell(r, c)
        xf = b.xf_list[cell.xf_index]
        fmt = b.format_map[xf.format_key].format_str
        fmt = '' if fmt == 'General' else fmt
        v = cell.value
        if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK): k, v = 'empty', None
        elif cell.ctype == xlrd.XL_CELL_TEXT: k = 'text'
        elif cell.ctype == xlrd.XL_CELL_BOOLEAN: k, v = 'bool', bool(v)
        elif cell.ctype == xlrd.XL_CELL_DATE:
            y, mo, d, h, mi, s = xlrd.xldate_as_tuple(v, b.datemode)
            if fmt == 'hh:mm:ss': k, v = 'time', '%02d:%02d:%02d' % (h, mi, s)
            elif fmt == 'yyyy-mm-dd': k, v = 'date', '%04d-%02d-%02d' % (y, mo, d)
            else: k, v = 'datetime', '%04d-%02d-%02dT%02d:%02d:%02d' % (y, mo, d, h, mi, s)
        else: k = 'number'
        fill = hexof(xf.background.pattern_colour_index) if xf.background.fill_pattern == 1 else ''
        font = b.font_list[xf.font_index]
        out.append({'k': k, 'v': v, 'fmt': fmt, 'fill': fill, 'font': hexof(font.colour_index),
                    'wrap': bool(xf.alignment.text_wrapped)})
    rows.append(out)
print(json.dumps({'sheet': sh.name, 'rows': rows, 'pictures': []}))
)py";

QJsonObject ReadBack(const QString& extension, const QString& file)
{
    const char* script = extension == u"xlsx"_s ? kXlsxReader : extension == u"ods"_s ? kOdsReader : kXlsReader;
    QProcess python;
    python.start(DebianPython(), {u"-c"_s, QString::fromUtf8(script), file});
    EXPECT_TRUE(python.waitForFinished(120000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

QString Md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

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

double Day(int y, int m, int d)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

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
        FDs.FieldByName(u"s"_s)->SetDisplayLabel(u"Name"_s);
        FDs.FieldByName(u"hidden"_s)->SetVisible(false);
    }

    void Add(const QVariantList& values)
    {
        FDs.Append();
        for (int i = 0; i < values.size(); ++i)
            if (!values[i].isNull()) {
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

struct TFormat { QString Extension; bool Pictures; };
const TFormat kFormats[] = {{u"xlsx"_s, true}, {u"ods"_s, true}, {u"xls"_s, false}};

TEST_F(SpreadsheetTest, CellKindsLooksAndPicturesReadBackByEachFormatsReader)
{
    const QByteArray png = Picture(40, 20, "png");
    const QByteArray jpeg = Picture(30, 30, "jpeg");
    const QByteArray tiff = Picture(10, 20, "tiff");
    const QString longText = QString(40000, u'w');
    const QString guid = u"{0E984725-C51C-4BF4-9960-E1C80E27ABA0}"_s;
    Add({1, qint64(9007199254740993), true, 1.5, 2.25, Day(2024, 1, 31), 0.5 + 5.0 / 86400, Day(2024, 2, 29) + 0.75,
        u"a  b\tc"_s, u"line1\nline2"_s, guid, png, 7});
    Add({-2, qint64(42), false, -0.125, 0, Day(1999, 12, 31), 0, Day(2000, 1, 1), u" lead"_s, longText, QVariant(),
        QByteArray("not a picture"), 7});
    Add({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
        QVariant(), QVariant(), QVariant(), QVariant()});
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
        const QString file = Path(u"book."_s + format.Extension.toUpper());
        QStringList log;
        ExportDataSetToSpreadsheet(&FDs, u"Data"_s, file, format.Extension.toUpper(), false, &log);
        EXPECT_EQ(FDs.RecNo(), 2) << "the remembered record";
        EXPECT_FALSE(FDs.ControlsDisabled());
        for (const QString& name : QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden))
            EXPECT_EQ(name.count(u'.'), 1) << "no temporary file is left: " << name.toStdString();
        const QJsonObject book = ReadBack(format.Extension, file);
        EXPECT_EQ(book[u"sheet"_s].toString(), u"Data"_s);
        const QJsonArray rows = book[u"rows"_s].toArray();
        ASSERT_EQ(rows.size(), 6);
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
                EXPECT_EQ(cell(r, c)[u"fill"_s].toString(), r % 2 == 0 ? u"E0E0E0"_s : u""_s) << r << ' ' << c;
            }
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
        const QJsonArray pictures = book[u"pictures"_s].toArray();
        if (!format.Pictures) {
            EXPECT_TRUE(pictures.isEmpty());
            EXPECT_EQ(cell(1, 11)[u"v"_s].toString(), u"(blob)"_s);
        } else {
            ASSERT_EQ(pictures.size(), 3);
            struct Shown { QString Name; int Row; double Width; QByteArray Bytes; QString Stored; };
            // TIFF goes into .xlsx as PNG under its own name; .ods keeps it
            const bool xlsx = format.Extension == u"xlsx"_s;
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
        const QStringList expectedLog = {u"Columns containing BLOB data have been saved as (blob)"_s,
            u"Texts longer than 32767 characters do not fit in a spreadsheet cell and have been cut"_s};
        EXPECT_EQ(log, expectedLog);
    }
}

TEST_F(SpreadsheetTest, BlobLiteralsUpToTheCellLimitWithBlobsIncluded)
{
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
        ExportDataSetToSpreadsheet(&FDs, u"B"_s, file, format.Extension, true, &log);
        const QJsonObject book = ReadBack(format.Extension, file);
        const QJsonArray rows = book[u"rows"_s].toArray();
        ASSERT_EQ(rows.size(), 5);
        const QString literal = rows[1].toArray()[11].toObject()[u"v"_s].toString();
        EXPECT_EQ(literal.size(), 32767);
        EXPECT_EQ(literal, BytesToBlobLiteral(fits));
        EXPECT_EQ(rows[2].toArray()[11].toObject()[u"v"_s].toString(), u"(blob)"_s);
        EXPECT_EQ(rows[3].toArray()[11].toObject()[u"v"_s].toString(), u"(blob)"_s);
        EXPECT_TRUE(rows[4].toArray()[11].toObject()[u"v"_s].toString().startsWith(u"x'89504E47"_s))
            << "a picture is a literal too";
        EXPECT_TRUE(book[u"pictures"_s].toArray().isEmpty());
        EXPECT_EQ(log, QStringList({u"BLOB values larger than 16382 bytes do not fit in a spreadsheet cell and have "
                                    "been saved as (blob)"_s}));
    }
}

TEST_F(SpreadsheetTest, RefusalsLeaveTheEarlierFileAndTheRecord)
{
    for (int i = 1; i <= 3; ++i)
        Add({i});
    FDs.Last();
    const QString file = Path(u"keep.xls"_s);
    ZelTest::WriteFile(file, "earlier");
    struct Case { QString Extension, Sheet, Message; };
    const Case cases[] = {
        {u"csv"_s, u"S"_s, u"Unknown spreadsheet format: csv"_s},
        {u""_s, u"S"_s, u"Unknown spreadsheet format: "_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZelTest::RaisedMessage([&] {
            ExportDataSetToSpreadsheet(&FDs, c.Sheet, file, c.Extension, false, nullptr);
        }), c.Message);
        EXPECT_EQ(ZelTest::ReadFile(file), "earlier");
        EXPECT_EQ(FDs.RecNo(), 3);
        EXPECT_FALSE(FDs.ControlsDisabled());
    }
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList({u"keep.xls"_s}));

    // a sheet name the formats refuse is mended
    for (const QString& name : {u"a:b"_s, u"'quoted'"_s, u""_s, QString(32, u'n')})
        for (const TFormat& format : kFormats) {
            const QString target = Path(u"named."_s + format.Extension);
            ExportDataSetToSpreadsheet(&FDs, name, target, format.Extension, false, nullptr);
            EXPECT_EQ(ReadBack(format.Extension, target)[u"sheet"_s].toString(), u"Sheet1"_s)
                << name.toStdString() << ' ' << format.Extension.toStdString();
        }
}

TEST_F(SpreadsheetTest, MoreRowsOrColumnsThanTheFormatHoldsFailBeforeTheFileIsTouched)
{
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
    FDs.Delete();
    ExportDataSetToSpreadsheet(&FDs, u"S"_s, file, u"xls"_s, false, nullptr);
    QProcess python;
    python.start(DebianPython(), {u"-c"_s, u"import sys, xlrd\nsh = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
        "print(sh.nrows, sh.cell_value(65535, 0))"_s, file});
    ASSERT_TRUE(python.waitForFinished(120000));
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), "65536 65535.0");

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
