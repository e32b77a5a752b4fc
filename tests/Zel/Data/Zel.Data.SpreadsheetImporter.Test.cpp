/*
 * Checks that XLSX, ODS and XLS workbooks load with the right sheets, headings, column kinds and
 * cell texts, and that what cannot be read is refused. The workbooks come from embedded Python
 * scripts, run by each test that needs one and told the path to write to, or from hand-written XML
 * parts zipped on the spot where odd markup is wanted. A test loads the file, looks at the
 * selected sheet and, where stored values matter, imports it into a new table and compares the
 * rows as texts. XLSX parts can go through a scanner or through QXmlStreamReader alone; one test
 * holds both routes to the same outcome and counts fallbacks, so that agreement cannot come from
 * never scanning. Python 3 with the producers' modules must be installed.
 */
#include "Zel.Data.SpreadsheetImporter.h"

#include "Zel.Data.Import.Fixture.h"
#include "Zel.System.Zip.h"

#include <QtCore/QBuffer>
#include <QtCore/QDate>
#include <QtCore/QProcess>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Workbooks made by independent producers: Debian's python3-openpyxl,
// python3-odf and python3-xlwt.
const char* const XlsxScript = R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
ws.append(['Name', None, 'name', 'Born', 'Active', 'Score', 'Stamp', 'At'])
ws.append(['ann', 1, 'x', datetime.date(2024, 1, 2), True, 2.5, datetime.datetime(2024, 1, 2, 10, 30, 5), datetime.time(10, 30)])
ws.append(['bob', 2, None, datetime.date(1999, 12, 31), False, 1e-7, datetime.datetime(2000, 2, 29, 23, 59, 59), datetime.time(0, 0, 1)])
ws.append([None, 3, 'z', None, None, 12345678901234.5, None, None, 'extra'])
ws['B5'].font = openpyxl.styles.Font(bold=True)
notes = wb.create_sheet('Notes')
for i in range(1, 6):
    notes.cell(row=i + 2, column=1, value='n%d' % i if i > 1 else 'Note')
wb.save(sys.argv[1])
)";

// Two tables share the name T and a third has none, so the reader has to make up distinct names.
// The second table holds the cases for cells: three spaces written as one element, two paragraphs
// in a cell, each typed value, a cell repeated over two columns, a row repeated twice, and a tail
// of a million empty rows that must not become records.
const char* const OdsScript = R"(
import sys
from odf.opendocument import OpenDocumentSpreadsheet
from odf.table import Table, TableRow, TableCell
from odf.text import P, S
doc = OpenDocumentSpreadsheet()
def row(table, cells, repeat=None):
    r = TableRow(numberrowsrepeated=repeat) if repeat else TableRow()
    for c in cells:
        r.addElement(c)
    table.addElement(r)
def text(*paragraphs, **kw):
    c = TableCell(valuetype='string', **kw)
    for p in paragraphs:
        c.addElement(p)
    return c
t1 = Table(name='T')
row(t1, [text(P(text='k')), text(P(text='v'))])
row(t1, [TableCell(valuetype='float', value='1'), text(P(text='a'))])
doc.spreadsheet.addElement(t1)
t2 = Table(name='T')
p = P(text='two')
p.addElement(S(c=3))
p.addText('spaces')
row(t2, [text(P(text='Text')), text(P(text='Num')), text(P(text='When')), text(P(text='At')), text(P(text='Ok')), text(P(text='Pct'))])
row(t2, [text(p, P(text='line')), TableCell(valuetype='float', value='-2.25'), TableCell(valuetype='date', datevalue='2024-03-04'),
         TableCell(valuetype='time', timevalue='PT13H05M09S'), TableCell(valuetype='boolean', booleanvalue='true'),
         TableCell(valuetype='percentage', value='0.125'), TableCell(numbercolumnsrepeated=1000)])
row(t2, [text(P(text='same'), numbercolumnsrepeated=2), TableCell(valuetype='date', datevalue='2024-03-04T08:09:10'),
         TableCell(), TableCell(valuetype='boolean', booleanvalue='false')], repeat=2)
row(t2, [TableCell(numbercolumnsrepeated=1024)], repeat=1000000)
doc.spreadsheet.addElement(t2)
t3 = Table()
row(t3, [text(P(text='h'))])
doc.spreadsheet.addElement(t3)
doc.save(sys.argv[1])
)";

// Row 2 leaves out Name and Day. That gives NULLs in a table made for the sheet, and a refused row
// in a table whose Name is declared not null; both tests of this workbook build on the gap.
const char* const XlsScript = R"(
import sys, datetime, xlwt
wb = xlwt.Workbook()
ws = wb.add_sheet('Old')
for c, h in enumerate(['Id', 'Name', 'Price', 'Day', 'Flag']):
    ws.write(0, c, h)
ws.write(1, 0, 1); ws.write(1, 1, 'caf\u00e9'); ws.write(1, 2, 9.75)
ws.write(1, 3, datetime.date(2023, 7, 8), xlwt.easyxf(num_format_str='yyyy-mm-dd')); ws.write(1, 4, True)
ws.write(2, 0, 2); ws.write(2, 2, 10); ws.write(2, 4, False)
wb.add_sheet('Empty')
wb.save(sys.argv[1])
)";

// Another producer, in its streaming mode: inline strings and no shared
// strings part; the sheet's part is far larger than one read of the zip entry.
const char* const LargeXlsxScript = R"(
import sys, datetime, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1], {'constant_memory': True})
ws = wb.add_worksheet('Big')
day = wb.add_format({'num_format': 'yyyy-mm-dd'})
ws.write_row(0, 0, ['id', 'name', 'day'])
for v in range(1, 5001):
    ws.write_number(v, 0, v)
    ws.write_string(v, 1, 'name %d' % v)
    ws.write_datetime(v, 2, datetime.datetime(2000, 1, 1) + datetime.timedelta(days=v), day)
wb.close()
)";

// Numbers, and numbers in date, time and date-time formats, of many sizes,
// with the texts the reader must give them worked out in Python: "%.15g",
// and the serial day counted from 1899-12-30 to the millisecond, rounded
// half away from zero, then cut to the second. A first row of texts keeps
// every column a text column.
const char* const XlsxNumbersScript = R"(
import sys, math, random, datetime, openpyxl
random.seed(7)
wb = openpyxl.Workbook()
ws = wb.active
ws.append(['n', 'd', 't', 'dt'])
ws.append(['x', 'x', 'x', 'x'])
out = open(sys.argv[2], 'w')
base = datetime.datetime(1899, 12, 30)
def serial_text(x, fmt):
    ms = int(math.floor(abs(x) * 86400000.0 + 0.5)) * (1 if x >= 0 else -1)
    v = base + datetime.timedelta(milliseconds=ms)
    d = '%04d-%02d-%02d' % (v.year, v.month, v.day)
    t = '%02d:%02d:%02d' % (v.hour, v.minute, v.second)
    return d if fmt == 'd' else t if fmt == 't' else d + ' ' + t
numbers = [0.0, -0.0, 1.0, -1.0, 1e15, 999999999999999.0, 1e15 - 1, -1e15 + 1, 2.0 ** 53, 0.1, 1e-7,
           1e300, -2.5e-300, 12345678901234.5, 100000.0, 7e22, 999999999999999.5]
serials = [0.0, 0.5, -0.25, 1.0 / 86400000 * 0.5, 45000.999999994, 45000.999999995, 2958465.9999999,
           -693593.0, -657434.5, 366.0, 60.0, 61.0, 43831.0000115741]
for i in range(1500):
    # twelve digits at most, so that the workbook's text of a fraction reads back as the same double
    numbers.append(random.choice([float(random.randint(-10 ** 15, 10 ** 15)), float('%.12g' % random.uniform(-1e6, 1e6)),
                                  float('%.12g' % (random.uniform(-1, 1) * 10 ** random.randint(-30, 30))),
                                  float(random.randint(-1000, 1000))]))
    serials.append(random.choice([float(random.randint(-693593, 2958465)), random.uniform(-693593, 2958465),
                                  random.uniform(0, 2), random.uniform(36000, 50000)]))
for i in range(max(len(numbers), len(serials))):
    n = numbers[i % len(numbers)]
    x = serials[i % len(serials)]
    row = [n, x, x, x]
    ws.append(row)
    r = ws.max_row
    ws.cell(r, 2).number_format = 'yyyy-mm-dd'
    ws.cell(r, 3).number_format = 'hh:mm:ss'
    ws.cell(r, 4).number_format = 'yyyy-mm-dd hh:mm:ss'
    out.write('\t'.join([repr(n), serial_text(x, 'd'), serial_text(x, 't'), serial_text(x, 'dt')]) + '\n')
wb.save(sys.argv[1])
)";

// GoogleTest makes a new fixture object for each test, so every test starts with an importer that
// has loaded nothing.
class SpreadsheetImporterTest : public ImportFixture
{
protected:
    // Runs a script in Python with the target path as its first argument and returns that path.
    // The checks are EXPECT, since ASSERT cannot be used in a function that returns a value; after
    // a failed script the path still comes back and the load that follows fails too.
    QString Make(const char* script, const QString& name)
    {
        const QString path = Path(name);
        QProcess python;
        const QString exe = QFile::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s : u"python3"_s;
        // The second argument is passed to every script, but only the one for numbers uses it, to
        // write the texts it expects beside the workbook.
        python.start(exe, {u"-c"_s, QString::fromUtf8(script), path, path + u".expected"_s});
        // False both when Python could not be started and when it runs for more than 60 seconds.
        EXPECT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return path;
    }
    TSpreadsheetImporter FImporter;
};

} // namespace

TEST_F(SpreadsheetImporterTest, XlsxSheetsCellsAndKinds)
{
    FImporter.LoadFromFile(Make(XlsxScript, u"book.xlsx"_s));
    EXPECT_EQ(FImporter.Tables(), (QStringList{u"Data"_s, u"Notes"_s}));
    // Loading selects the sheet with more records, not the first one: Notes has 4, Data has 3.
    EXPECT_EQ(FImporter.SelectedTable(), u"Notes"_s);
    // Notes begins two empty rows down
    EXPECT_EQ(FImporter.HeadingRow(), 2);
    // The script fills rows 3 to 7 of Notes. The first of them is the heading, which leaves n2 to
    // n5 as records; the heading row above is counted from 0, so row 3 is 2.
    EXPECT_EQ(FImporter.Count(), 4);
    EXPECT_EQ(ColumnNames(FImporter), (QStringList{u"Note"_s}));

    // Sheet names are matched without regard to case, and the sheet's own spelling is what is
    // reported back.
    FImporter.SelectTable(u"data"_s);
    EXPECT_EQ(FImporter.SelectedTable(), u"Data"_s);
    // Row 5 has only a bold font on an empty cell, and formatting alone does not make a fourth
    // record.
    EXPECT_EQ(FImporter.Count(), 3);
    // A column gets a name from its position when its heading is missing (Column2), when it
    // repeats an earlier one but for case ("name" after "Name", Column3), or when only a later row
    // reaches that far ("extra", Column9).
    EXPECT_EQ(ColumnNames(FImporter), (QStringList{u"Name"_s, u"Column2"_s, u"Column3"_s, u"Born"_s, u"Active"_s,
                                                   u"Score"_s, u"Stamp"_s, u"At"_s, u"Column9"_s}));
    // Booleans count as integers, and dates and times as text. Score is text although its cells
    // are all numbers, unlike Price in the XLS workbook, which is float.
    EXPECT_EQ(ColumnTypes(FImporter), (QStringList{u"text"_s, u"integer"_s, u"text"_s, u"text"_s, u"integer"_s,
                                                   u"text"_s, u"text"_s, u"text"_s, u"text"_s}));
    // Dates and times come in as ISO texts, with seconds added where the cell showed none (10:30
    // gives 10:30:00). The number 1e-7 is written as 1e-07, and a cell that is not there becomes
    // NULL, not an empty text.
    const QList<QStringList> rows = ImportIntoNewTable(FImporter, u"d"_s);
    EXPECT_EQ(rows, (QList<QStringList>{
        {u"ann"_s, u"1"_s, u"x"_s, u"2024-01-02"_s, u"1"_s, u"2.5"_s, u"2024-01-02 10:30:05"_s, u"10:30:00"_s, u"<null>"_s},
        {u"bob"_s, u"2"_s, u"<null>"_s, u"1999-12-31"_s, u"0"_s, u"1e-07"_s, u"2000-02-29 23:59:59"_s, u"00:00:01"_s, u"<null>"_s},
        {u"<null>"_s, u"3"_s, u"z"_s, u"<null>"_s, u"<null>"_s, u"12345678901234.5"_s, u"<null>"_s, u"<null>"_s, u"extra"_s}}));
    EXPECT_TRUE(FImporter.Errors().isEmpty());
}

TEST_F(SpreadsheetImporterTest, ALargeStreamedXlsxImportsWhole)
{
    FImporter.LoadFromFile(Make(LargeXlsxScript, u"big.xlsx"_s));
    EXPECT_EQ(FImporter.Count(), 5000);
    EXPECT_EQ(ColumnTypes(FImporter), (QStringList{u"integer"_s, u"text"_s, u"text"_s}));
    const QList<QStringList> rows = ImportIntoNewTable(FImporter, u"big"_s);
    ASSERT_EQ(rows.size(), 5000);
    // 5000 days after 2000-01-01 is 2013-09-09: 4749 days lead to 2013-01-01 and 251 more to
    // September 9.
    EXPECT_EQ(rows.last(), (QStringList{u"5000"_s, u"name 5000"_s, u"2013-09-09"_s}));
    // The sum of 1 to 5000 is 5000 * 5001 / 2. Together with the row count it shows up a row lost
    // or read twice in the middle, where the sheet's part is split between reads.
    EXPECT_EQ(Value(u"select sum(id) from big"_s), u"12502500"_s);
    EXPECT_TRUE(FImporter.Errors().isEmpty());
}

TEST_F(SpreadsheetImporterTest, XlsxNumbersAndSerialDatesReadAsTheirTexts)
{
    // The serials include pairs on either side of a rounding step. 45000.999999994 is 86399999.48
    // ms into its day, rounds to 86399999 and is cut to 23:59:59 on 2023-03-15; 45000.999999995 is
    // 86399999.57 ms in, rounds to a full day and reads as 00:00:00 on 2023-03-16.
    const QString file = Make(XlsxNumbersScript, u"numbers.xlsx"_s);
    QFile expectedFile(file + u".expected"_s);
    ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
    // Skipping empty parts drops the piece after the last line end, which would otherwise count as
    // one more expected row.
    const QStringList expected = QString::fromUtf8(expectedFile.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // The script writes 1517 lines, 17 chosen numbers and 1500 random ones. The check keeps the
    // loop below from passing on an empty or cut file of expectations.
    ASSERT_GT(expected.size(), 1500);
    FImporter.LoadFromFile(file);
    EXPECT_EQ(ColumnTypes(FImporter), (QStringList{u"text"_s, u"text"_s, u"text"_s, u"text"_s}));
    const QList<QStringList> rows = ImportIntoNewTable(FImporter, u"numbers"_s);
    // The extra row is the one of x texts under the heading, for which the script writes no
    // expectation.
    ASSERT_EQ(rows.size(), expected.size() + 1);
    int wrong = 0;
    // Stops after ten differences, so that one rule gone wrong does not report some 1500 rows.
    for (qsizetype i = 0; i < expected.size() && wrong < 10; ++i) {
        QStringList want = expected[i].split(u'\t');
        bool ok = false;
        // The script writes the number with repr, which keeps the exact double; here it is cut to
        // 15 significant digits. 9007199254740992.0, for one, becomes 9.00719925474099e+15. The
        // other three fields are already in their final form.
        want[0] = QString::number(want[0].toDouble(&ok), 'g', 15);
        ASSERT_TRUE(ok) << expected[i].toStdString();
        const QString got = rows[i + 1].join(u'\t');
        if (got != want.join(u'\t')) {
            ++wrong;
            // The row as the sheet numbers it: the heading is row 1 and the x texts are row 2, so
            // index 0 is row 3.
            ADD_FAILURE() << "row " << i + 3 << ": " << got.toStdString() << " instead of "
                          << want.join(u'\t').toStdString();
        }
    }
}

TEST_F(SpreadsheetImporterTest, OdsRepeatsNamesAndValueTypes)
{
    FImporter.LoadFromFile(Make(OdsScript, u"book.ods"_s));
    // The second T gets a number in parentheses, and the nameless third table is called after its
    // position.
    EXPECT_EQ(FImporter.Tables(), (QStringList{u"T"_s, u"T (2)"_s, u"Sheet3"_s}));
    // Again the table with the most records: 3 here, against 1 in the first T and none in the
    // third.
    EXPECT_EQ(FImporter.SelectedTable(), u"T (2)"_s);
    // a million repeated empty rows and a thousand empty cells add nothing
    EXPECT_EQ(FImporter.Count(), 3);
    EXPECT_EQ(ColumnNames(FImporter), (QStringList{u"Text"_s, u"Num"_s, u"When"_s, u"At"_s, u"Ok"_s, u"Pct"_s}));
    const QList<QStringList> rows = ImportIntoNewTable(FImporter, u"o"_s);
    // The percentage stays the fraction that is stored (0.125, not 12.5), two paragraphs are
    // joined by a line feed, and the T between date and time becomes a space. The last two rows
    // are one row element repeated twice, and their two equal texts are one cell repeated over two
    // columns.
    const QList<QStringList> expected{
        {u"two   spaces\nline"_s, u"-2.25"_s, u"2024-03-04"_s, u"13:05:09"_s, u"1"_s, u"0.125"_s},
        {u"same"_s, u"same"_s, u"2024-03-04 08:09:10"_s, u"<null>"_s, u"0"_s, u"<null>"_s},
        {u"same"_s, u"same"_s, u"2024-03-04 08:09:10"_s, u"<null>"_s, u"0"_s, u"<null>"_s}};
    EXPECT_EQ(rows, expected);

    // A table of headings alone can be selected: it has a column but no records.
    FImporter.SelectTable(u"sheet3"_s);
    EXPECT_EQ(FImporter.Count(), 0);
    EXPECT_EQ(ColumnNames(FImporter), (QStringList{u"h"_s}));
}

TEST_F(SpreadsheetImporterTest, XlsThroughFreexl)
{
    // The extension is in capitals on purpose: the format is chosen by it, without regard to case.
    FImporter.LoadFromFile(Make(XlsScript, u"book.XLS"_s));
    EXPECT_EQ(FImporter.Tables(), (QStringList{u"Old"_s, u"Empty"_s}));
    EXPECT_EQ(FImporter.SelectedTable(), u"Old"_s);
    // Price holds 9.75 and 10, and the one fraction makes the whole column float; Flag holds
    // booleans and so is integer.
    EXPECT_EQ(ColumnTypes(FImporter), (QStringList{u"integer"_s, u"text"_s, u"float"_s, u"text"_s, u"integer"_s}));
    QList<int> progress;
    // Packs both numbers of a call into one: row 1 of 2 gives 12 and row 2 of 2 gives 22. Rows are
    // counted from 1 and the total leaves out the heading.
    FImporter.OnProgress = [&](TZelDataImporter*, int row, int total, bool&) { progress << row * 10 + total; };
    const QList<QStringList> rows = ImportIntoNewTable(FImporter, u"x"_s);
    EXPECT_EQ(rows, (QList<QStringList>{{u"1"_s, u"café"_s, u"9.75"_s, u"2023-07-08"_s, u"1"_s},
                                        {u"2"_s, u"<null>"_s, u"10"_s, u"<null>"_s, u"0"_s}}));
    EXPECT_EQ(progress, (QList<int>{12, 22}));
}

TEST_F(SpreadsheetImporterTest, AFailingRowIsLoggedAndACancelStops)
{
    const QString book = Make(XlsScript, u"book.xls"_s);
    FImporter.LoadFromFile(book);
    // Only Id and Name have a counterpart in the sheet's five columns. The first row still goes in
    // without the other three, and the second, which has no Name, breaks the not null rule.
    FDb.Execute(u"create table t(Id integer primary key, Name text not null)"_s);
    TDLTable table;
    table.SetDatabase(&FDb);
    table.SetTableName(u"t"_s);
    table.Open();
    FImporter.Import(&table);
    // A refused row is logged under its number, counted from 1 without the heading, and does not
    // undo the row stored before it.
    ASSERT_EQ(FImporter.Errors().size(), 1);
    EXPECT_TRUE(FImporter.Errors()[0].startsWith(u"Row 2: "_s)) << FImporter.Errors()[0].toStdString();
    EXPECT_EQ(Value(u"select group_concat(Id) from t"_s), u"1"_s);

    // Cancels at the first progress call. One row is in the table afterwards, so the call comes
    // after its row has been stored and the cancel takes effect before the next.
    FImporter.OnProgress = [](TZelDataImporter*, int, int, bool& cancel) { cancel = true; };
    // The import runs again with the same ids, so the rows of the first run have to go or the
    // primary key would refuse them. Closing and opening makes the dataset read the emptied table.
    FDb.Execute(u"delete from t"_s);
    table.Close();
    table.Open();
    FImporter.Import(&table);
    EXPECT_TRUE(FImporter.Canceled());
    EXPECT_EQ(Value(u"select count(*) from t"_s), u"1"_s);
}

// A row numbered past a sheet's last row does not make countless empty records.
TEST_F(SpreadsheetImporterTest, RowsBeyondASheetsEndAreIgnored)
{
    {
        // The inner block ends before the load, so the writer is closed and gone by the time the
        // importer opens the file.
        TZipWriter zip(Path(u"far.xlsx"_s));
        zip.WriteEntry(u"xl/workbook.xml"_s, "<workbook><sheets><sheet name=\"S\"/></sheets></workbook>");
        // Row 2 is left out between rows 1 and 3, and the last row is numbered 2000000000, far
        // beyond the 1,048,576 rows a sheet of this format can have.
        zip.WriteEntry(u"xl/worksheets/sheet1.xml"_s,
            "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>h</t></is></c></row>"
            "<row r=\"3\"><c r=\"A3\"><v>7</v></c></row>"
            "<row r=\"2000000000\"><c r=\"A2000000000\"><v>1</v></c></row></sheetData></worksheet>");
        zip.Close();
    }
    FImporter.LoadFromFile(Path(u"far.xlsx"_s));
    // Row 3 is the second record, since the gap at row 2 counts as the first. Filling up to the
    // last number in the same way would make 1999999999 records.
    EXPECT_EQ(FImporter.Count(), 2);
    QList<int> progress;
    FImporter.OnProgress = [&](TZelDataImporter*, int row, int, bool&) { progress << row; };
    // the left-out row 2 is a record without values, which the table refuses
    EXPECT_EQ(ImportIntoNewTable(FImporter, u"f"_s), (QList<QStringList>{{u"7"_s}}));
    // Progress is reported for the refused record as well as for the stored one.
    EXPECT_EQ(progress, (QList<int>{1, 2}));
    EXPECT_EQ(FImporter.Errors(), (QStringList{u"Row 1: Could not insert empty record"_s}));
}

TEST_F(SpreadsheetImporterTest, UnreadableFilesAreRefused)
{
    // Every refusal gives this one message, whatever is wrong with the file.
    const QString refused = u"The file is not a spreadsheet this program can read"_s;
    // The bytes of a good workbook, used twice below: cut in half, and whole but handed over as a
    // stream.
    const QByteArray xlsx = [&] {
        QFile f(Make(XlsxScript, u"whole.xlsx"_s));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    {
        TZipWriter zip(Path(u"noworkbook.xlsx"_s));
        zip.WriteEntry(u"xl/worksheets/sheet1.xml"_s, "<worksheet/>");
        zip.Close();
    }
    {
        // inflates far beyond a hundred times the archive
        TZipWriter zip(Path(u"bomb.xlsx"_s));
        zip.WriteEntry(u"xl/workbook.xml"_s, "<workbook>" + QByteArray(20'000'000, ' ') + "</workbook>");
        zip.Close();
    }
    {
        TZipWriter zip(Path(u"badxml.ods"_s));
        // Two faults in one part: the office prefix is never declared, and neither element is
        // closed.
        zip.WriteEntry(u"content.xml"_s, "<office:document-content><unclosed>");
        zip.Close();
    }
    // Besides an extension that is not a spreadsheet's, there are files that are empty, cut, not
    // what their extension says, or not there. The cut archive has lost its second half and with
    // it the zip directory, which stands at the end.
    const QString files[] = {
        WriteFile(u"data.csv"_s, "a,b\n1,2\n"), WriteFile(u"empty.xlsx"_s, {}), WriteFile(u"empty.ods"_s, {}),
        WriteFile(u"empty.xls"_s, {}), WriteFile(u"cut.xlsx"_s, xlsx.left(xlsx.size() / 2)),
        WriteFile(u"text.xls"_s, "not a workbook"), Path(u"noworkbook.xlsx"_s), Path(u"bomb.xlsx"_s),
        Path(u"badxml.ods"_s), Path(u"missing.xlsx"_s),
    };
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(ErrorOf([&] { FImporter.LoadFromFile(file); }), refused);
        EXPECT_EQ(FImporter.Count(), 0);
    }
    // The contents are those of a whole workbook, yet loading from a stream is refused: a stream
    // has no file name to take the format from.
    QBuffer buffer;
    buffer.setData(xlsx);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(ErrorOf([&] { FImporter.LoadFromStream(buffer); }), refused);

    // Only the three extensions count, in any case. A macro workbook (xlsm) is not taken for an
    // xlsx, and a name that is just "xls", without a dot, has no extension.
    const struct { QString name; TSpreadsheetFormat format; } names[] = {
        {u"a.ODS"_s, sfODS}, {u"a.xlsx"_s, sfXLSX}, {u"a.Xls"_s, sfXLS}, {u"a.xlsm"_s, sfNone}, {u"xls"_s, sfNone},
    };
    for (const auto& n : names)
        EXPECT_EQ(TSpreadsheetImporter::ExporterFor(n.name), n.format) << n.name.toStdString();
}

namespace {

// Every kind of cell xlsxwriter writes, in its shared-strings mode and in
// its constant-memory mode (inline strings): rich runs, formulas with their
// results, errors, booleans, dates and times, texts with markup characters,
// blanks, line ends and characters beyond the first plane.
const char* const XlsxKindsScript = R"(
import sys, datetime, xlsxwriter
for name, options in (('shared', {}), ('inline', {'constant_memory': True})):
    wb = xlsxwriter.Workbook(sys.argv[1].replace('.xlsx', '-%s.xlsx' % name), options)
    ws = wb.add_worksheet('Kinds')
    bold = wb.add_format({'bold': True})
    day = wb.add_format({'num_format': 'yyyy-mm-dd'})
    stamp = wb.add_format({'num_format': 'yyyy-mm-dd hh:mm:ss'})
    clock = wb.add_format({'num_format': 'hh:mm:ss'})
    ws.write_row(0, 0, ['text', 'rich', 'formula', 'flag', 'error', 'day', 'stamp', 'clock', 'number'])
    texts = ['plain', ' both ends ', '<a href="x">&amp;</a>', 'line\nend', 'caf\u00e9 \u20ac \U0001F600', "'quote'", '']
    for i in range(1, 40):
        ws.write_string(i, 0, texts[i % len(texts)])
        ws.write_rich_string(i, 1, 'plain ', bold, 'bold %d' % i, ' after')
        ws.write_formula(i, 2, '=A%d&"x"' % (i + 1), None, 'result %d' % i)
        ws.write_boolean(i, 3, i % 2 == 0)
        ws.write_formula(i, 4, '=1/0', None, '#DIV/0!')
        ws.write_datetime(i, 5, datetime.datetime(2024, 1, 1) + datetime.timedelta(days=i * 37), day)
        ws.write_datetime(i, 6, datetime.datetime(1999, 12, 31, 23, 59, 59) + datetime.timedelta(hours=i * 7), stamp)
        ws.write_datetime(i, 7, datetime.time(i % 24, i, i), clock)
        ws.write_number(i, 8, i * 1.25 - 20)
    ws.write_blank(40, 0, None, bold)
    wb.close()
)";

// A workbook of hand-written parts: the worksheet and shared strings as
// given, a style that makes s="1" a date.
void WriteWorkbook(const QString& path, const QByteArray& sheet, const QByteArray& strings = {})
{
    TZipWriter zip(path);
    zip.WriteEntry(u"xl/workbook.xml"_s, "<workbook><sheets><sheet name=\"S\"/></sheets></workbook>");
    // Cells point into this list by position from 0, so s="1" picks format 14, a built-in date
    // format, while a cell without s stays a plain number.
    zip.WriteEntry(u"xl/styles.xml"_s, "<styleSheet><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>");
    zip.WriteEntry(u"xl/worksheets/sheet1.xml"_s, sheet);
    // Without strings the part is left out altogether; an empty part would not be well-formed XML
    // and would test something else.
    if (!strings.isEmpty())
        zip.WriteEntry(u"xl/sharedStrings.xml"_s, strings);
    zip.Close();
}

// All an importer shows of a workbook: the refusal, or its tables, the
// selected one's columns (names and kinds) and count, and the rows of every
// sheet as the import takes them.
QStringList Reading(const QString& file, bool plain, int* fallbacks)
{
    // A new importer for each reading, so that neither the fallback count nor a selected sheet
    // carries over from another file.
    TSpreadsheetImporter importer;
    // Has to be set before the load, since loading already reads the sheets' parts.
    importer.SetPlainXmlReading(plain);
    try {
        importer.LoadFromFile(file);
    } catch (const Exception& e) {
        *fallbacks = importer.XmlFallbacks();
        // A refusal is a list of one line, so a caller can tell it by the first entry. The
        // fallback count is passed on this way out too, as refused files are expected to have
        // fallen back.
        return {u"refused: "_s + e.Message()};
    }
    QStringList seen{importer.Tables().join(u'|'), importer.SelectedTable(), QString::number(importer.Count()),
                     QString::number(importer.HeadingRow())};
    for (const TZelImportColumn& c : importer.Columns())
        seen << c.Name + u' ' + c.TypeName;
    // Goes through every sheet, not just the selected one, and includes the heading as row 0.
    for (int i = 0; i < importer.Sheets().size(); ++i)
        importer.ReadSheet(i, [&](int row, const QStringList& cells) {
            // Gives lines such as "0.2: 3", for sheet 0, row 2. The cells are filled in last, so
            // that a cell text holding something like %1 is not taken for a place to fill. The
            // visible separator shows where one cell ends and an empty one lies.
            seen << u"%1.%2: %3"_s.arg(i).arg(row).arg(cells.join(u"\u241F"_s));
            return true;
        });
    *fallbacks = importer.XmlFallbacks();
    return seen;
}

} // namespace

// The sheet scanner gives every workbook the columns, kinds, counts, rows
// and refusals that QXmlStreamReader alone gives it, reading well-formed
// sheets itself and leaving what it does not read to QXmlStreamReader.
TEST_F(SpreadsheetImporterTest, TheSheetScannerReadsAsQXmlStreamReaderDoes)
{
    // No file of this name appears: the script puts "-shared" and "-inline" before the extension
    // and writes two workbooks, which the cases below open by those names.
    Make(XlsxKindsScript, u"kinds.xlsx"_s);
    // A good heading and one record, put ahead of the trouble in the cases for QXmlStreamReader.
    // The scanner has then already read rows when it gives up, and those must come out neither
    // twice nor not at all.
    const QByteArray rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>h</t></is></c></row>"
                            "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>";
    const QString refused = u"refused: The file is not a spreadsheet this program can read"_s;
    // Writes the workbook at once and returns its path, so all the files exist as soon as the
    // table of cases has been built.
    const auto hand = [&](const char* name, const QByteArray& sheet, const QByteArray& strings = {}) {
        WriteWorkbook(Path(QString::fromLatin1(name)), sheet, strings);
        return Path(QString::fromLatin1(name));
    };
    enum TScan { Scanned, LeftToQt };
    // Some expected lines need a word. In "prefixed", the first text leaves out the phonetic run
    // "p", and B1 stays the number 1 because its type attribute has a prefix and does not count.
    // In "spaces", a carriage return and line feed in the XML read as one line feed, while in
    // "entities" the character reference &#13; keeps the carriage return. Rows without a number
    // follow on from the row before, so a row after the two good ones is row 2.
    const struct
    {
        QString file;
        TScan scan;
        QStringList mustSee;   // beside agreeing, what the reading must hold
    } cases[] = {
        {Make(XlsxScript, u"book.xlsx"_s), Scanned, {u"Note text"_s, u"0.1: ann␟1␟x␟2024-01-02␟1␟2.5␟2024-01-02 10:30:05␟10:30:00"_s}},
        {Make(XlsxNumbersScript, u"numbers.xlsx"_s), Scanned, {}},
        {Make(LargeXlsxScript, u"big.xlsx"_s), Scanned, {u"0.5000: 5000␟name 5000␟2013-09-09"_s}},
        {Path(u"kinds-shared.xlsx"_s), Scanned,
            {u"0.2: <a href=\"x\">&amp;</a>␟plain bold 2 after␟result 2␟1␟#DIV/0!␟2024-03-15␟2000-01-01 13:59:59␟02:02:02␟-17.5"_s}},
        {Path(u"kinds-inline.xlsx"_s), Scanned, {u"0.4: caf\u00e9 \u20ac \U0001F600␟plain bold 4 after␟result 4␟1␟#DIV/0!"
                                                  "␟2024-05-28␟2000-01-02 03:59:59␟04:04:04␟-15"_s}},
        {hand("prefixed.xlsx",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<x:worksheet xmlns:x=\"urn:main\" "
             "xmlns:x14ac=\"urn:ac\"><x:sheetData><x:row r=\"1\" x14ac:dyDescent=\"0.25\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v>"
             "</x:c><x:c r=\"B1\" x:t=\"s\"><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>",
             "<s:sst xmlns:s=\"urn:main\"><s:si><s:r><s:t xml:space=\"preserve\">a </s:t></s:r><s:rPh><s:t>p</s:t></s:rPh>"
             "<s:r><s:t>b</s:t></s:r></s:si><s:si><s:t>two</s:t></s:si></s:sst>"),
            Scanned, {u"0.0: a b␟1"_s}},
        {hand("spaces.xlsx",
             "<worksheet>\r\n <sheetData>\r\n  <row r = '1' >\r\n   <c r='A1' t='inlineStr'><is><t xml:space='preserve'>"
             "  x\r\ny  </t></is></c>\n   <c r='B1'\tt=\"\tstr\"><v> 7 </v></c>\n  </row>\n </sheetData>\n</worksheet>\n"),
            Scanned, {u"0.0:   x\ny  ␟7"_s}},
        {hand("entities.xlsx",
             "\xEF\xBB\xBF<!-- made by hand --><worksheet><sheetData><row><c r=\"&#65;1\" t=\"inlineStr\"><is><t>&lt;&amp;&gt;"
             "&#x1F600;&#13;</t></is></c><c r='B1' t='str'><v><![CDATA[<b>]]>&quot;<!-- c --></v></c><c r='C1' s='1'>"
             "<f>TODAY()</f><v>45000</v></c><?pi x?></row></sheetData></worksheet>"),
            Scanned, {u"0.0: <&>\U0001F600\r␟<b>\"␟2023-03-15"_s}},
        // what the scanner leaves to QXmlStreamReader, even after rows
        {hand("dtd.xlsx", "<!DOCTYPE worksheet [<!ENTITY e \"from the DTD\">]><worksheet><sheetData>" + rows
                 + "<row><c t=\"str\"><v>&e;</v></c></row></sheetData></worksheet>"),
            LeftToQt, {u"0.2: from the DTD"_s}},
        {hand("latin1.xlsx", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet><sheetData>" + rows
                 + "<row><c t=\"str\"><v>caf\xE9</v></c></row></sheetData></worksheet>"),
            LeftToQt, {u"0.2: caf\u00e9"_s}},
        {hand("foreign.xlsx", "<worksheet><sheetData>" + rows + "<row><c><extLst><donn\xC3\xA9" "es/></extLst><v>3</v></c>"
                 "</row><row><c><v>4</v></c></row></sheetData></worksheet>"),
            LeftToQt, {u"0.2: 3"_s, u"0.3: 4"_s}},
        {hand("cut.xlsx", "<worksheet><sheetData>" + rows + "<row><c><v>3</v>"), LeftToQt, {refused}},
        {hand("undeclared.xlsx", "<worksheet><sheetData>" + rows + "<x:row/></sheetData></worksheet>"), LeftToQt, {refused}},
        {hand("notutf8.xlsx", "<worksheet><sheetData>" + rows + "<row><c t=\"str\"><v>\xFF</v></c></row></sheetData></worksheet>"),
            LeftToQt, {refused}},
        {hand("badstrings.xlsx", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>", "<sst><si><t>&bad;</t></si></sst>"),
            LeftToQt, {refused}},
        {hand("mismatch.xlsx", "<worksheet><sheetData>" + rows + "</sheetdata></worksheet>"), LeftToQt, {refused}},
    };
    int tables = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        int scannerFallbacks = 0, plainFallbacks = 0;
        const QStringList scanned = Reading(c.file, false, &scannerFallbacks);
        const QStringList plain = Reading(c.file, true, &plainFallbacks);
        // Covers refusals as well, since their message is part of the reading.
        EXPECT_EQ(scanned, plain);
        EXPECT_EQ(plainFallbacks, 0);
        // Agreement alone would also hold if every sheet were handed over, or if the scanner took
        // on markup it should not judge. The count of fallbacks tells these apart.
        if (c.scan == Scanned)
            EXPECT_EQ(scannerFallbacks, 0) << "the scanner left a part to QXmlStreamReader";
        else
            EXPECT_GT(scannerFallbacks, 0) << "the scanner read what it should have left";
        // Looked for in the plain reading only; the two readings have just been compared, so a
        // line found there is in the other as well.
        for (const QString& line : c.mustSee)
            EXPECT_TRUE(plain.contains(line)) << line.toStdString() << "\nnot in\n" << plain.join(u'\n').toStdString();
        // A refused workbook has nothing to import, and loading it below would throw out of the
        // test.
        if (plain.first().startsWith(u"refused"_s))
            continue;
        // and a table stores the same values either way
        TSpreadsheetImporter viaScanner, viaQt;
        viaQt.SetPlainXmlReading(true);
        viaScanner.LoadFromFile(c.file);
        viaQt.LoadFromFile(c.file);
        // Each case gets a number of its own, and the copy read through QXmlStreamReader adds a q
        // (t1 and t1q), as all the tables go into one database.
        const QString name = u"t%1"_s.arg(++tables);
        const QList<QStringList> stored = ImportIntoNewTable(viaScanner, name);
        EXPECT_EQ(stored, ImportIntoNewTable(viaQt, name + u"q"_s));
        // The two imports could agree and both lose rows; this holds the stored rows against the
        // count given on loading.
        EXPECT_EQ(Value(u"select count(*) from %1"_s.arg(name)).toInt(), viaQt.Count());
    }
    // SQLite's own check of the whole database after all these imports; it answers with the single
    // row "ok" when it finds nothing wrong.
    EXPECT_EQ(Value(u"pragma integrity_check"_s), u"ok"_s);
}

// Number texts as other writers may give them, around the forms the reader
// passes on unchanged: each must read as Qt writes its value ('g', 15).
TEST_F(SpreadsheetImporterTest, XlsxNumberTextsReadAsTheirValuesWrittenAgain)
{
    // The texts stand on both sides of the limits of the 15-digit form. 0.0001 stays as it is but
    // 0.00001 becomes 1e-05; fifteen digits pass unchanged but 1234567890123456 becomes
    // 1.23456789012346e+15; 007 and 1.50 lose the zeros that say nothing.
    const QStringList texts{u"0"_s, u"-0"_s, u"007"_s, u"-12"_s, u"1.50"_s, u"0.1000"_s, u"-0.0"_s, u"0.0001"_s,
        u"0.00001"_s, u"0.00012"_s, u"0.000012"_s, u"-0.5"_s, u"123456789012345"_s, u"1234567890123456"_s,
        u"-999999999999999"_s, u"99999999999999.9"_s, u"999999999999999.9"_s, u"12345678901234.56"_s,
        u"0.123456789012345"_s, u"0.1234567890123456"_s, u"1e3"_s, u"1E-3"_s, u"+5"_s, u".5"_s, u"5."_s,
        u" 5"_s, u"1.0000000000000001E-5"_s, u"3.0000000000000004"_s};
    // Each text is written into two cells of a row, once as a plain number and once in the date
    // style, so one pass checks both renderings. Rows and cells carry no positions and are counted
    // in order.
    QByteArray sheet = "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>n</t></is></c><c t=\"inlineStr\"><is><t>d</t>"
                       "</is></c></row>";
    for (const QString& t : texts)
        sheet += "<row><c><v>" + t.toLatin1() + "</v></c><c s=\"1\"><v>" + t.toLatin1() + "</v></c></row>";
    WriteWorkbook(Path(u"texts.xlsx"_s), sheet + "</sheetData></worksheet>");
    FImporter.LoadFromFile(Path(u"texts.xlsx"_s));
    QStringList numbers, days;
    FImporter.ReadSheet(0, [&](int row, const QStringList& cells) {
        // Row 0 is the heading.
        if (row > 0) {
            numbers << cells.value(0);
            days << cells.value(1);
        }
        return true;
    });
    QStringList wantNumbers, wantDays;
    for (const QString& t : texts) {
        // For the day, the value is rounded to the millisecond and then floored, not cut toward
        // zero: 0.5 gives 1899-12-30 but -0.5 gives 1899-12-29. The limit of three million days
        // also keeps the product within 64 bits, which a number of fifteen digits times 86400000
        // would leave.
        const double v = t.toDouble();
        wantNumbers << QString::number(v, 'g', 15);
        // serial days from 1899-12-30 (the style is a built-in date format);
        // beyond three million days the number itself
        wantDays << (std::fabs(v) > 3e6 ? QString::number(v, 'g', 15)
                                        : QDate(1899, 12, 30)
                                              .addDays(qint64(std::floor(double(std::llround(v * 86400000.0)) / 86400000.0)))
                                              .toString(u"yyyy-MM-dd"_s));
    }
    EXPECT_EQ(numbers, wantNumbers);
    EXPECT_EQ(days, wantDays);
}
