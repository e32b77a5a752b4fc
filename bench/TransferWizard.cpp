// The data transfer wizard's run over the table of bench_TransferTables
// (six columns) into an empty file: the headless run with its log, per-mille
// progress, the time estimate and an event pump at every table progress
// (each 100 rows), beside the bare database-to-database service on the same
// table. Goal: the wizard's handling costs at most a tenth (1.1x).
//   bench_TransferWizard [rows]   1,000,000 rows unless given
// KORVANE_BENCH_SMOKE=1 runs a tiny table once.

#include "BenchTables.h"
#include "Korvane.DataMigration.SQLiteToSQLiteDb.h"
#include "Korvane.DataTransferRun.h"
#include "Korvane.MetadataList.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Extensions.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

double Seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

void MakeFile(const QString& file, qint64 rows)
{
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
    db.SetFileName(file);
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    if (rows > 0)
        MakeTransferTable(db, rows);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const qint64 rows = smoke ? 1000 : (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000);
    if (!SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(ResolveSQLiteLibraryName())) {
        std::fprintf(stderr, "no SQLite library\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString sourceFile = dir.filePath(u"a.db"_s);
    MakeFile(sourceFile, rows);
    const int repeats = smoke ? 1 : 3;
    std::vector<double> bare, wizard;
    qint64 pumps = 0, lines = 0;
    for (int r = 0; r < repeats; ++r) {
        // The bare service, on connections opened as the wizard's are.
        {
            const QString destFile = dir.filePath(u"bare%1.db"_s.arg(r));
            MakeFile(destFile, 0);
            TMetadataList list;
            list.OpenDatabase(sourceFile, u"source"_s, false, {}, nullptr);
            list.OpenDatabase(destFile, u"dest"_s, false, {}, nullptr);
            TDLSQLiteDatabase* dest = list.FindAlias(u"dest"_s)->Database();
            QElapsedTimer timer;
            timer.start();
            TSQLiteToSQLiteDb copy;
            copy.SetSourceMetadata(list.FindAlias(u"source"_s));
            copy.SetDestDatabase(dest);
            copy.InitGlobalOptions();
            copy.InitDetailOptions();
            copy.Execute();
            bare.push_back(Seconds(timer));
            if (dest->QueryFirstValue(u"select count(*) from t"_s).toLongLong() != rows) {
                std::fprintf(stderr, "the bare copy lost rows\n");
                return 1;
            }
        }
        // The wizard's run, as its form drives it.
        {
            const QString destFile = dir.filePath(u"wizard%1.db"_s.arg(r));
            MakeFile(destFile, 0);
            TMetadataList list;
            list.OpenDatabase(sourceFile, u"source"_s, false, {}, nullptr);
            list.OpenDatabase(destFile, u"dest"_s, false, {}, nullptr);
            list.SetCurrentMetadata(list.FindAlias(u"source"_s));
            TDataTransferRun run;
            run.MetadataList = &list;
            run.Choices.TargetAlias = u"dest"_s;
            QStringList log;
            QString status, time;
            int bar = 0;
            pumps = 0;
            run.AppendLog = [&](const QString& line) { log.append(line); };
            run.ClearLog = [&] { log.clear(); };
            run.ShowStatus = [&](const QString& text) { status = text; };
            run.ShowBar = [&](int perMille) { bar = perMille; };
            run.ShowTime = [&](const QString& text) { time = text; };
            run.ProcessMessages = [&] {
                ++pumps;
                QCoreApplication::processEvents();
            };
            // The tree is filled on the Objects page, before the run (as the
            // bare service's schema is read before its timer starts).
            std::vector<TTransferNode> nodes = run.BuildObjectNodes();
            run.SelectedKeys = [&] { return TDataTransferRun::KeysOf(nodes); };
            QElapsedTimer timer;
            timer.start();
            run.ResetProgress();
            run.StartTransfer();
            wizard.push_back(Seconds(timer));
            lines = log.size();
            if (log.size() < 2 || log.at(log.size() - 2) != u"Data transfer complete"_s || bar != 1000) {
                std::fprintf(stderr, "the wizard's run did not complete: %s\n", qPrintable(log.join(u'\n')));
                return 1;
            }
            if (list.FindAlias(u"dest"_s)->Database()->QueryFirstValue(u"select count(*) from t"_s).toLongLong() != rows) {
                std::fprintf(stderr, "the wizard's copy lost rows\n");
                return 1;
            }
        }
        QFile::remove(dir.filePath(u"bare%1.db"_s.arg(r)));
        QFile::remove(dir.filePath(u"wizard%1.db"_s.arg(r)));
    }
    const double b = Median(bare), w = Median(wizard);
    std::printf("ratio  %.3f   (wizard's run %.3f s beside the bare service %.3f s, %lld rows of six columns, "
                "%lld event pumps, %lld log lines; medians of %d; goal 1.1)\n",
                w / b, w, b, static_cast<long long>(rows), static_cast<long long>(pumps),
                static_cast<long long>(lines), repeats);
    return 0;
}
