// The workbook and HTML writers over the DataFormats table t(id INTEGER
// PRIMARY KEY, n INTEGER, r REAL, s TEXT, d TEXT dates, b BLOB of 32 bytes)
// read through a keyset-paged TDLQuery: .xlsx and .ods of every row beside
// python3-xlsxwriter (constant memory) writing the same rows from Python's
// sqlite3 module; HTML beside `sqlite3 -html`; .xls of 65,535 rows beside
// python3-xlwt. Prints seconds (the record walk alone apart) and this
// process's peak memory, .xlsx and .ods written at a tenth of the rows
// first, so the peak's growth to all rows shows what the writers hold.
// KORVANE_BENCH_SMOKE=1 runs a small table once; KORVANE_BENCH_ONLY=html
// runs the walk and the HTML page alone (for a profiler).

#include "BenchProcess.h"
#include "BenchTables.h"

#include "Zel.Data.ExportToHTML.h"
#include "Zel.Data.RecordWalk.h"
#include "Zel.ExportToSpreadsheet.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Peer passes the database, the output path and the row limit, which are sys.argv[1] to [3]
// because python -c keeps argv[0] for itself. Constant memory mode flushes a row once a later one
// is begun, so cells must be written row by row, top down. Data starts at row 1, below the header,
// and even rows take the grey formats: row 1 plain, row 2 grey.
const char* const kXlsxPeer = R"py(
import sys, sqlite3, xlsxwriter
db = sqlite3.connect(sys.argv[1])
wb = xlsxwriter.Workbook(sys.argv[2], {'constant_memory': True})
ws = wb.add_worksheet('t')
head = wb.add_format({'bg_color': '#606060', 'font_color': '#FFFFFF'})
plain = {k: wb.add_format({'text_wrap': True, 'num_format': f}) for k, f in (('i', '0'), ('r', '0.00'), ('s', 'General'))}
grey = {k: wb.add_format({'text_wrap': True, 'num_format': f, 'bg_color': '#E0E0E0'}) for k, f in (('i', '0'), ('r', '0.00'), ('s', 'General'))}
for c, name in enumerate(('id', 'n', 'r', 's', 'd', 'b')):
    ws.write_string(0, c, name, head)
for r, (i, n, x, s, d, b) in enumerate(db.execute('select * from t limit ?', (int(sys.argv[3]),)), 1):
    f = grey if r % 2 == 0 else plain
    ws.write_number(r, 0, i, f['i']); ws.write_number(r, 1, n, f['i']); ws.write_number(r, 2, x, f['r'])
    ws.write_string(r, 3, s, f['s']); ws.write_string(r, 4, d, f['s']); ws.write_string(r, 5, '(blob)', f['s'])
wb.close()
)py";

// Takes the same three arguments as the xlsx script. The wrap style is built once and shared,
// since xlwt adds a format record for every new style object and an .xls file can hold only some
// 4,000. row[:5] leaves out the blob, whose column gets a fixed text.
const char* const kXlsPeer = R"py(
import sys, sqlite3, xlwt
db = sqlite3.connect(sys.argv[1])
wb = xlwt.Workbook()
ws = wb.add_sheet('t')
head = xlwt.easyxf('pattern: pattern solid, fore_colour gray50; font: colour white')
wrap = xlwt.easyxf('alignment: wrap on')
for c, name in enumerate(('id', 'n', 'r', 's', 'd', 'b')):
    ws.write(0, c, name, head)
for r, row in enumerate(db.execute('select * from t limit ?', (int(sys.argv[3]),)), 1):
    for c, v in enumerate(row[:5]):
        ws.write(r, c, v, wrap)
    ws.write(r, 5, '(blob)', wrap)
wb.save(sys.argv[2])
)py";

double Seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// Returns an open query that the caller owns and must destroy before db. The id bound matches the
// peers' "limit" only while ids run from 1 without gaps. Callers start their timers after this
// returns, so opening is not in their figures.
std::unique_ptr<TDLQuery> OpenQuery(TDLSQLiteDatabase& db, qint64 rows)
{
    auto q = std::make_unique<TDLQuery>();
    q->SetDatabase(&db);
    q->SetBackgroundRecordCounting(false);
    q->SetSQLText(u"select * from t where id <= %1"_s.arg(rows));
    q->Open();
    return q;
}

// Seconds to read every field of every record, as the writers do, without writing.
double WalkSeconds(TDLSQLiteDatabase& db, qint64 rows)
{
    const auto q = OpenQuery(db, rows);
    QElapsedTimer t;
    t.start();
    // Declared after q, so it is destroyed first, while the dataset it holds still exists.
    TControlsDisabled disabled(q.get());
    q->First();
    qint64 sum = 0;
    for (TRecordWalk walk(q.get()); !walk.Eof(); walk.Next())
        for (int i = 0; i < q->Fields().Count(); ++i)
            sum += q->Fields()[i]->IsNull() ? 0 : q->Fields()[i]->AsString().size();
    // Returning a figure only for a positive sum gives the field reads a visible use; a walk that
    // read no text yields -1, which Report shows as no walk time.
    return sum > 0 ? Seconds(t) : -1;
}

double Workbook(TDLSQLiteDatabase& db, qint64 rows, const QString& file, const QString& extension)
{
    const auto q = OpenQuery(db, rows);
    QElapsedTimer t;
    t.start();
    ExportDataSetToSpreadsheet(q.get(), u"t"_s, file, extension, false, nullptr);
    return Seconds(t);
}

// Times the whole child process, so interpreter start and imports count too. The system
// interpreter is tried first because modules installed as system packages may be invisible to
// another python3 on the PATH. A failed run, such as one with a missing module, gives -1.
double Peer(const char* script, const QString& dbFile, const QString& output, qint64 rows)
{
    const TProcessRun run = RunProcess(QFile::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s : u"python3"_s,
        {u"-c"_s, QString::fromUtf8(script), dbFile, output, QString::number(rows)}, {});
    return run.Ok ? run.Seconds : -1;
}

// A negative walk or peer means "not measured" and drops that part of the line; testing peer > 0
// also keeps the division valid. With 6 s against a peer's 4 s it prints "ours 1.50x its time".
void Report(const char* what, qint64 rows, double seconds, double walk, double peer, const char* peerName)
{
    QString against = u"no %1 figure"_s.arg(QString::fromUtf8(peerName));
    if (peer > 0)
        against = u"%1 %2 s, ours %3x its time"_s.arg(QString::fromUtf8(peerName)).arg(peer, 0, 'f', 2)
                      .arg(seconds / peer, 0, 'f', 2);
    const QString walkText = walk >= 0 ? u" (the walk alone %1 s)"_s.arg(walk, 0, 'f', 2) : QString();
    std::printf("%-6s %8lld rows  %7.2f s%s  peak %.0f MiB   (%s)\n", what, rows, seconds, qPrintable(walkText),
        ResidentMB().first, qPrintable(against));
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform plugin when constructed; a
    // platform already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : (smoke ? 2000 : 1000000);
    // An .xls sheet has 65,536 rows and the header takes one: 1,000,000 becomes 65,535, while
    // 2,000 stays.
    const qint64 xlsRows = std::min<qint64>(rows, 65535);

    QTemporaryDir dir;
    TSQLite3Driver driver;
    const QString dbFile = dir.filePath(u"data.db"_s);
    TDLSQLiteDatabase db;
    if (!CreateBenchDatabase(driver, db, dbFile))
        return 1;
    MakeDataFormatsTable(db, rows);

    // Walking all rows before any workbook is written means the memory that reading needs is
    // already in the peak, and so outside the growth printed below.
    const double walk = WalkSeconds(db, rows);
    const bool htmlOnly = qEnvironmentVariable("KORVANE_BENCH_ONLY") == u"html"_s;
    // The lower bound matters for small arguments: 5 / 10 is 0 in integers, and becomes 1.
    const qint64 tenth = std::max<qint64>(rows / 10, 1);
    for (const QString& extension : {u"xlsx"_s, u"ods"_s}) {
        if (htmlOnly)
            break;
        const QString file = dir.filePath(u"book."_s + extension);
        const double small = Workbook(db, tenth, file, extension);
        // Read between the small and the full run. A peak does not fall, so running the full size
        // first would hide the growth. For ods the count starts from the peak that xlsx left.
        const double before = ResidentMB().first;
        Report(qPrintable(extension), tenth, small, -1, -1, "peer");
        const double seconds = Workbook(db, rows, file, extension);
        const double peer = extension == u"xlsx"_s ? Peer(kXlsxPeer, dbFile, dir.filePath(u"peer.xlsx"_s), rows) : -1;
        Report(qPrintable(extension), rows, seconds, walk, peer, extension == u"xlsx"_s ? "python3-xlsxwriter" : "peer");
        std::printf("       peak grew %.1f MiB from %lld to %lld rows\n", ResidentMB().first - before, tenth, rows);
    }

    {
        const QString file = dir.filePath(u"page.html"_s);
        const auto q = OpenQuery(db, rows);
        QElapsedTimer t;
        t.start();
        ExportDataSetToHTML(q.get(), file);
        const double seconds = Seconds(t);
        const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
        double peer = -1;
        if (!shell.isEmpty()) {
            const TProcessRun run = RunProcess(shell, {u"-html"_s, dbFile, u"select * from t"_s}, {},
                dir.filePath(u"shell.html"_s));
            peer = run.Ok ? run.Seconds : -1;
        }
        Report("html", rows, seconds, walk, peer, "sqlite3 -html");
    }

    if (htmlOnly)
        return 0;
    const QString xls = dir.filePath(u"book.xls"_s);
    // Run in its own statement, so our export is finished before the peer starts. No walk time is
    // passed on, as the walk covered all rows and not this capped number.
    const double xlsSeconds = Workbook(db, xlsRows, xls, u"xls"_s);
    Report("xls", xlsRows, xlsSeconds, -1, Peer(kXlsPeer, dbFile, dir.filePath(u"peer.xls"_s), xlsRows),
        "python3-xlwt");
    return 0;
}
