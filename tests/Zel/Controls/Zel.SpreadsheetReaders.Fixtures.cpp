/*
 * Reads a written workbook back through a Python library and hands its content to the tests as
 * JSON. Each of the three embedded scripts takes the workbook path as its first argument, looks at
 * the first sheet only and prints one JSON object of the same shape, so a test can check every
 * format with the same expectations. ReadBack picks the script by extension, runs it in a child
 * interpreter and parses what it printed. The xlsx and ods scripts also open the file as a zip
 * archive, to hash the picture bytes exactly as stored. A script that raises an exception ends
 * with a non-zero exit code, which becomes a test failure.
 */
#include "Zel.SpreadsheetReaders.Fixtures.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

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

// An ods cell only names its style, so look() follows that name to the automatic style and from
// there to the data style, whose parts fmt_of() joins into a format code: two decimal places with
// grouping give "#,##0.00". A date part missing from its table raises KeyError, and a picture size
// in a unit other than pt raises ValueError, so neither passes unnoticed. The assert holds the
// package to the ODF rule that "mimetype" comes first and uncompressed. Times such as PT9H5M7S
// become "09:05:07". Rows and columns are counted by element, so a repeated cell counts once.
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

// Styles are reachable only because the workbook is opened with formatting_info. Colours are
// palette indexes; one that the colour map holds as None, or not at all, gives "". Fill pattern 1
// is the solid one, and other patterns count as no fill. Dates are stored as serial numbers, so
// the number format decides the kind: 0.5 under "hh:mm:ss" reads as the time "12:00:00", while any
// format but that and "yyyy-mm-dd" gives a datetime. Booleans arrive as 0 or 1 and are converted
// so that JSON carries true or false. The picture list is always empty here.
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

} // namespace

namespace ZelTest {

QString DebianPython()
{
    // The bare name in the fallback leaves the search to the PATH.
    return QFile::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s : u"python3"_s;
}

// Blocks until the script ends. The checks inside are non-fatal, so after a failure the caller
// still gets an object, usually an empty one, and its own expectations then fail as well.
QJsonObject ReadBack(const QString& extension, const QString& file)
{
    // The comparison is exact and case-sensitive, and whatever is neither "xlsx" nor "ods" goes to
    // the xls reader.
    const char* script = extension == u"xlsx"_s ? kXlsxReader : extension == u"ods"_s ? kOdsReader : kXlsReader;
    QProcess python;
    // The arguments go as a list without a shell, so the script's quotes and line breaks and any
    // spaces in the path need no escaping. After -c, the file is sys.argv[1].
    python.start(DebianPython(), {u"-c"_s, QString::fromUtf8(script), file});
    // The limit is 120000 ms, two minutes. The wait also answers false when the interpreter could
    // not be started.
    EXPECT_TRUE(python.waitForFinished(120000));
    // Standard error is kept apart from the JSON, so a Python traceback lands in the failure
    // message and does not spoil the output.
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // json.dumps escapes non-ASCII characters by default, so the output does not depend on the
    // child's locale. Empty or malformed output parses to a null document, whose object is empty.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}


} // namespace ZelTest
