// The text import dialog's run (TTextImportRun: cached stream, detection
// with field types, a new table, one transaction, the progress handler) on
// the 1,000,000-row file of bench_ImportCSV, beside the sqlite3 shell's
// `.import --csv`; then the text export's run over the imported table with
// its progress handler beside `sqlite3 -csv -header`. It also prints how many
// rows the import reads between a Cancel clicked right after a progress
// report and the run's stop. KORVANE_BENCH_SMOKE=1 runs a small file once.

#include "BenchCSV.h"
#include "BenchProcess.h"

#include "Korvane.ImportRun.h"
#include "Zel.Data.ExportToCSV.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.TextEncoding.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Leaves Db connected to File through the shared Driver. With Create true the file is made anew
// and its old content is lost; with Create false the existing file is opened as it stands, which
// the export below relies on.
void Connect(TDLSQLiteDatabase& Db, TSQLite3Driver& Driver, const QString& File, bool Create)
{
    Db.SetSQLite3Driver(&Driver);
    Db.SetFileName(File);
    if (Create) {
        // The import rounds reuse one path, so the file of the round before, with its table t, has
        // to go first.
        QFile::remove(File);
        Db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    }
    // The branch for an existing file gets its connection here; after a create this acts only if
    // the database is not connected yet.
    if (!Db.Connected())
        Db.SetConnected(true);
}

// The settings carry just the pointer from Encoding.get(), while the caller's unique_ptr owns the
// object. The caller must keep that unique_ptr alive, and not pass it here again, until the run
// with these settings has ended.
TTextImportSettings Settings(const QString& File, std::unique_ptr<TEncoding>& Encoding)
{
    const TTextFileDetection found = DetectTextFile(File);
    Encoding = ImportEncoding(found.Encoding, found.CodePage);
    TTextImportSettings s;
    s.FileName = File;
    s.Encoding = Encoding.get();
    s.Delimiter = found.Delimiter;
    s.DecimalSeparator = found.DecimalSeparator;
    s.HasFieldNames = found.HasFieldNames;
    s.NewTable = true;
    s.AutoDetect = true;
    s.TableName = u"t"_s;
    return s;
}

// The rows named by the engine's progress text "%d rows imported, ...".
qint64 RowsOf(const QString& Text)
{
    // Takes the first word: "2048 rows imported, ..." gives 2048. A text whose first word is not a
    // number, an empty one included, gives 0, because toLongLong returns 0 when it cannot convert.
    return Text.startsWith(u"Detecting"_s) ? 0 : Text.section(u' ', 0, 0).toLongLong();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    SetIdentifierQuotePair(u"[]"_s);
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const int rowCount = smoke ? 3000 : 1000000;
    const int rounds = smoke ? 1 : 3;
    QTemporaryDir dir;
    const QString csvFile = dir.filePath(u"data.csv"_s);
    if (!WriteCSV(csvFile, rowCount))
        return 1;
    // Declared outside the scopes below, so it outlives each database that is handed its address.
    TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(ResolveSQLiteLibraryName())) {
        std::fprintf(stderr, "no SQLite library\n");
        return 1;
    }
    const QString ours = dir.filePath(u"ours.db"_s);
    // -1 means that no round has been timed; the first round replaces it whatever its time.
    double importBest = -1;
    for (int i = 0; i < rounds; ++i) {
        TDLSQLiteDatabase db;
        Connect(db, driver, ours, true);
        // Declared before the settings and the run, so it is destroyed after both. The call to
        // DetectTextFile inside Settings() happens before the timer starts and is not part of the
        // measured time.
        std::unique_ptr<TEncoding> encoding;
        const TTextImportSettings settings = Settings(csvFile, encoding);
        TTextImportRun run(&db);
        qint64 reports = 0;
        // The counter rises from 0, so this returns false at each report and the import goes on.
        // The handler is there so that the cost of calling it is measured too.
        run.OnProgress = [&] { return ++reports < 0; };
        QElapsedTimer timer;
        timer.start();
        run.Run(settings);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        // Counted after the time is taken, so the query does not add to it. A short import ends
        // the program instead of entering the best time.
        if (db.QueryFirstValue(u"select count(*) from t"_s).toLongLong() != rowCount) {
            std::fprintf(stderr, "the import lost rows\n");
            return 1;
        }
        if (importBest < 0 || seconds < importBest)
            importBest = seconds;
    }

    // A Cancel clicked right after a report is seen at the next one.
    qint64 betweenCancelAndStop = -1;
    {
        TDLSQLiteDatabase db;
        Connect(db, driver, dir.filePath(u"canceled.db"_s), true);
        std::unique_ptr<TEncoding> encoding;
        TTextImportRun run(&db);
        bool clicked = false;
        qint64 atClick = -1;
        // Reads the row count from the run's log, since the handler gets no arguments. The test of
        // clicked comes before the threshold, so the report that sets the click still returns
        // false and the next one stops the run. With reports at 2048 and 3072 rows the result
        // would be 1024.
        run.OnProgress = [&] {
            const qint64 rows = RowsOf(run.Log.Text());
            // The comma operator stores the difference first and then returns true. Without it the
            // lambda would have two different return types, qint64 and bool, and would not
            // compile.
            if (clicked)
                return betweenCancelAndStop = rows - atClick, true;
            if (rows >= 2048) {
                clicked = true;
                atClick = rows;
            }
            return false;
        };
        try {
            // An Exception from the stopped run is dropped so that the program goes on to the
            // export. The handler has stored its figure by then; if no report followed the click,
            // -1 is printed.
            run.Run(Settings(csvFile, encoding));
        } catch (const Exception&) {
        }
    }

    double exportBest = -1;
    {
        TDLSQLiteDatabase db;
        // Opens the file left by the last import round; creating it here would wipe the rows to
        // export.
        Connect(db, driver, ours, false);
        for (int i = 0; i < rounds; ++i) {
            TDLTable table;
            table.SetDatabase(&db);
            table.SetTableName(u"t"_s);
            table.SetKeysetPaging(true);
            table.Open();
            TCSVExporter exporter;
            const auto encoding = TEncoding::Default();
            exporter.SetDataSet(&table);
            exporter.SetDelimiter(u',');
            exporter.SetEncoding(encoding.get());
            qint64 progress = 0;
            exporter.OnProgress = [&](TBaseDataSetExporter*, qint64 Count) { progress = Count; };
            QElapsedTimer timer;
            // The table is already open and the exporter set up, so the time covers the Export
            // call alone.
            timer.start();
            exporter.Export(dir.filePath(u"ours.csv"_s));
            const double seconds = double(timer.nsecsElapsed()) / 1e9;
            // progress holds the count of the last report, so that report has to name the full row
            // total or the program ends.
            if (progress != rowCount) {
                std::fprintf(stderr, "the export lost rows\n");
                return 1;
            }
            if (exportBest < 0 || seconds < exportBest)
                exportBest = seconds;
        }
    }

    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
    // Both texts keep this fallback unless the shell's run succeeds with a time above zero, which
    // also keeps the divisions below from dividing by zero.
    QString importRef = u"no sqlite3 shell"_s, exportRef = importRef;
    if (!shell.isEmpty()) {
        const QString theirs = dir.filePath(u"shell.db"_s);
        const TProcessRun imported = Best(rounds, [&] {
            // The shell's .import appends to a table that exists and then reads the header line as
            // data, so each round needs a new file.
            QFile::remove(theirs);
            return RunProcess(shell, {theirs, u".import --csv "_s + csvFile + u" t"_s}, {});
        });
        // With 1,000,000 rows in 2 s by the shell and 3 s as our best, this reads 500000 rows/s
        // and 1.50x; above 1 means ours is slower.
        if (imported.Ok && imported.Seconds > 0)
            importRef = u"sqlite3 shell: %1 rows/s, ours %2x its time"_s.arg(rowCount / imported.Seconds, 0, 'f', 0)
                            .arg(importBest / imported.Seconds, 0, 'f', 2);
        const TProcessRun exported = Best(rounds, [&] {
            return RunProcess(shell, {u"-csv"_s, u"-header"_s, ours, u"select * from t"_s}, {},
                              dir.filePath(u"shell.csv"_s));
        });
        if (exported.Ok && exported.Seconds > 0)
            exportRef = u"sqlite3 shell: %1 rows/s, ours %2x its time"_s.arg(rowCount / exported.Seconds, 0, 'f', 0)
                            .arg(exportBest / exported.Seconds, 0, 'f', 2);
    }
    std::printf("rows/s  %.0f   (%d-row text import run; %s)\n", rowCount / importBest, rowCount,
                qPrintable(importRef));
    std::printf("rows    %lld   (read between a Cancel and the import's stop)\n", qlonglong(betweenCancelAndStop));
    std::printf("rows/s  %.0f   (%d-row text export run; %s)\n", rowCount / exportBest, rowCount,
                qPrintable(exportRef));
    return 0;
}
