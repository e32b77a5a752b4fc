// Imports a generated CSV file of 1,000,000 rows with a header (integer,
// float, short text, quoted text holding commas, quotes and line breaks,
// ISO date, a column of empty values) the way the text import dialog does:
// the three guesses, field detection with types, a new table from the
// detected fields and SQLImport, whose callback runs each INSERT (prepared
// once) in one transaction. The sqlite3 shell's `.import --csv` of the same
// file is the reference; detection reads the whole file first, which the
// shell does not. The same file also goes through the dialog's own run
// (TTextImportRun: its detection, log, progress handler and transaction),
// printed first; the bench's own route and its ratio stay the last line.
// The three take turns in each round (KORVANE_BENCH_ROUNDS, default 5).
// KORVANE_BENCH_SMOKE=1 runs a small file once; KORVANE_BENCH_PATH=bench or
// =dialog runs only that route (for an instruction count of one of them).

#include "BenchCSV.h"
#include "BenchProcess.h"

#include "Korvane.ImportRun.h"

#include "Zel.Data.DelimitedDetect.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.Data.TextImporter.h"
#include "Zel.DataSet.ListStore.h"
#include "Zel.DbCommon.Params.h"
#include "Zel.DbCommon.TypeMapping.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.TextEncoding.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Seconds for the whole import into a new database file; rows read back
// and the seconds of the field detection, which reads the whole file.
double ImportOurs(TSQLite3Driver& driver, const QString& csvFile, const QString& dbFile, qint64& rows,
    double& detectionSeconds)
{
    QFile::remove(dbFile);
    QElapsedTimer timer;
    timer.start();
    const auto encoding = TEncoding::UTF8();
    const QChar delimiter = DetectFileDelimiter(csvFile, encoding.get());
    const bool hasNames = DetectFileHasFieldNames(csvFile, encoding.get(), delimiter);
    const QChar decimal = DetectFileDecimalSeparator(csvFile, encoding.get(), delimiter, hasNames);

    const double guessed = double(timer.nsecsElapsed()) / 1e9;

    QFile file(csvFile);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    TDLListDataSet fields;
    TTextImporter importer;
    importer.SetIgnoreErrors(true);
    importer.DetectFields(&fields, &file, true, delimiter, decimal, encoding.get(), hasNames);
    const double detected = double(timer.nsecsElapsed()) / 1e9;

    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(dbFile);
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    QStringList columns;
    for (int i = 0; i < fields.FieldCount(); ++i)
        columns << ForceQuoteIdentifier(fields.Fields()[i]->FieldName()) + u' '
                + TDLTypeMappings::DefaultDataTypeToSQLStr(fields.Fields()[i]->DataType());
    db.Execute(u"create table t("_s + columns.join(u", "_s) + u')');

    TSQLiteStmt stmt;
    QString prepared;
    importer.OnSQLCallback = [&](const QString& sql, const TParams& params) {
        if (sql != prepared) {
            db.PrepareSQLChecked(sql, stmt);
            prepared = sql;
        }
        db.BindParamsToStatement(stmt.get(), &params, sql);
        const int rc = driver.sqlite3_step(stmt.get());
        driver.sqlite3_reset(stmt.get());
        if (rc != 101)
            db.CheckError(rc, sql, &params);
    };
    {
        TTransactionScope transaction(db);
        importer.SQLImport(&fields, &file, u"t"_s, delimiter, decimal, encoding.get(), hasNames);
        stmt.reset();
        transaction.Commit();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    detectionSeconds = detected - guessed;
    rows = db.QueryFirstValue(u"select count(*) from t"_s).toLongLong();
    if (!importer.Errors().isEmpty())
        std::fprintf(stderr, "%lld rows refused, first: %s\n", qlonglong(importer.Errors().size()),
            qPrintable(importer.Errors().first()));
    return seconds;
}

// Seconds for the import through the text import dialog's run, driven as
// the dialog drives it (its detection, its log followed, a progress handler
// that never cancels); rows read back.
double ImportThroughDialogRun(TSQLite3Driver& driver, const QString& csvFile, const QString& dbFile, qint64& rows)
{
    QFile::remove(dbFile);
    QElapsedTimer timer;
    timer.start();
    const TTextFileDetection found = DetectTextFile(csvFile);
    const std::unique_ptr<TEncoding> encoding = ImportEncoding(found.Encoding, found.CodePage);
    TTextImportSettings settings;
    settings.FileName = csvFile;
    settings.Encoding = encoding.get();
    settings.Delimiter = found.Delimiter;
    settings.DecimalSeparator = found.DecimalSeparator.isNull() ? QChar(u'.') : found.DecimalSeparator;
    settings.NewTable = true;
    settings.TableName = u"t"_s;
    settings.HasFieldNames = found.HasFieldNames;
    settings.AutoDetect = true;

    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(dbFile);
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    if (!db.Connected())
        db.SetConnected(true);
    TTextImportRun run(&db);
    qsizetype logLines = 0;
    run.Log.OnChanged = [&] { logLines = run.Log.Lines().size(); };
    run.OnProgress = [] { return false; };
    run.Run(settings);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    rows = logLines > 0 ? db.QueryFirstValue(u"select count(*) from t"_s).toLongLong() : -1;
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    SetIdentifierQuotePair(u"[]"_s);
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    // KORVANE_BENCH_ROWS and KORVANE_BENCH_ROUNDS: another file size and
    // number of rounds (a smaller file for an instruction count).
    const int askedRows = qEnvironmentVariableIntValue("KORVANE_BENCH_ROWS");
    const int askedRounds = qEnvironmentVariableIntValue("KORVANE_BENCH_ROUNDS");
    const int rowCount = smoke ? 2000 : askedRows > 0 ? askedRows : 1000000;
    const int rounds = smoke ? 1 : askedRounds > 0 ? askedRounds : 5;

    QTemporaryDir dir;
    const QString csvFile = dir.filePath(u"data.csv"_s);
    if (!WriteCSV(csvFile, rowCount))
        return 1;
    TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(ResolveSQLiteLibraryName())) {
        std::fprintf(stderr, "no SQLite library\n");
        return 1;
    }
    const QByteArray only = qgetenv("KORVANE_BENCH_PATH");
    const bool benchRoute = only.isEmpty() || only == "bench";
    const bool dialogRoute = only.isEmpty() || only == "dialog";
    const QString shell = only.isEmpty() ? QStandardPaths::findExecutable(u"sqlite3"_s) : QString();
    const QString theirs = dir.filePath(u"shell.db"_s);
    // The routes take turns within a round, so a round's ratios compare runs
    // made a few seconds apart: on a shared machine a core's pace drifts by
    // more than the difference measured. The times printed are the best of
    // the rounds, the ratios the median of the rounds' own.
    double dialogBest = -1, best = -1, bestDetection = 0, shellBest = -1;
    std::vector<double> dialogRatios, ratios;
    bool shellFailed = false;
    qint64 rows = 0;
    for (int i = 0; i < rounds; ++i) {
        double dialogSeconds = -1, seconds = -1;
        if (dialogRoute) {
            qint64 dialogRows = 0;
            dialogSeconds = ImportThroughDialogRun(driver, csvFile, dir.filePath(u"dialog.db"_s), dialogRows);
            if (dialogRows != rowCount) {
                std::fprintf(stderr, "the dialog's import failed (%lld rows)\n", qlonglong(dialogRows));
                return 1;
            }
            if (dialogBest < 0 || dialogSeconds < dialogBest)
                dialogBest = dialogSeconds;
        }
        if (benchRoute) {
            double detection = 0;
            seconds = ImportOurs(driver, csvFile, dir.filePath(u"ours.db"_s), rows, detection);
            if (seconds < 0 || rows != rowCount) {
                std::fprintf(stderr, "the import failed (%lld rows)\n", qlonglong(rows));
                return 1;
            }
            if (best < 0 || seconds < best) {
                best = seconds;
                bestDetection = detection;
            }
        }
        if (shell.isEmpty() || shellFailed)
            continue;
        QFile::remove(theirs);
        const TProcessRun run = RunProcess(shell, {theirs, u".import --csv "_s + csvFile + u" t"_s}, {});
        if (!run.Ok || run.Seconds <= 0) {
            shellFailed = true;
            continue;
        }
        if (shellBest < 0 || run.Seconds < shellBest)
            shellBest = run.Seconds;
        dialogRatios.push_back(dialogSeconds / run.Seconds);
        ratios.push_back(seconds / run.Seconds);
    }
    const auto reference = [&](const std::vector<double>& roundRatios) {
        if (!only.isEmpty())
            return u"shell not run"_s;
        if (shell.isEmpty())
            return u"no sqlite3 shell"_s;
        if (shellFailed || roundRatios.empty())
            return u"the sqlite3 shell failed"_s;
        return u"sqlite3 shell: %1 rows/s, ours %2x its time, median of %3 rounds in turns"_s
            .arg(rowCount / shellBest, 0, 'f', 0)
            .arg(Median(roundRatios), 0, 'f', 2)
            .arg(roundRatios.size());
    };
    if (dialogRoute)
        std::printf("rows/s  %.0f   (%d-row CSV import through the text import dialog's run; %s)\n",
            rowCount / dialogBest, rowCount, qPrintable(reference(dialogRatios)));
    if (benchRoute)
        std::printf("rows/s  %.0f   (%d-row CSV import, %.2f s of it field detection; %s)\n", rowCount / best,
            rowCount, bestDetection, qPrintable(reference(ratios)));
    return 0;
}
