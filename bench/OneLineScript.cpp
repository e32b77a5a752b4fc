// A script of one 100 MB line (a table and one INSERT of a 100 MB text)
// opened in the SQL tab's model and run through its runner into a new file,
// in a child process of its own: its time and peak memory beside
// `sqlite3 new.db < script.sql`. The text is held by the model, split, and
// handed to the engine; the figure to watch is the peak against the
// script's size.
// KORVANE_BENCH_SMOKE=1 runs a 1 MB line once; `bench_OneLineScript run
// <script> <database>` is the child's part (for a profiler too).

#include "BenchProcess.h"
#include "Korvane.SQLViewModel.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

bool WriteScript(const QString& fileName, qint64 bytes)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("create table t(v text); insert into t values('");
    const QByteArray piece(1 << 20, 'x');
    for (qint64 left = bytes; left > 0; left -= piece.size())
        file.write(piece.constData(), std::min<qint64>(left, piece.size()));
    file.write("');\n");
    return file.flush();
}

// The child: the file opened as the SQL tab opens it, then run whole.
int RunScript(const QString& script, const QString& database)
{
    TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(ResolveSQLiteLibraryName()))
        return 1;
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(database);
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    if (!db.Connected())
        db.SetConnected(true);
    TDLSQLiteMetadata metadata;
    metadata.SetDatabase(&db);
    TKorvaneSQLViewModel vm;
    vm.SetMetadata(&metadata);
    SQLTabDialogs().MessageDlg = [](const QString& text, bool) {
        std::fprintf(stderr, "%s\n", qPrintable(text.left(200)));
        return sdrOK;
    };
    vm.Open(script);
    vm.ExecuteSQLText(vm.SQL());
    return db.QueryFirstValue(u"select count(*) from t"_s) == u"1"_s ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    if (argc == 4 && QByteArray(argv[1]) == "run")
        return RunScript(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const qint64 bytes = smoke ? (1 << 20) : 100LL * 1000 * 1000;
    QTemporaryDir dir;
    const QString script = dir.filePath(u"script.sql"_s);
    if (!WriteScript(script, bytes))
        return 1;
    const TProcessRun ours = RunProcess(QCoreApplication::applicationFilePath(),
        {u"run"_s, script, dir.filePath(u"ours.db"_s)}, QString());
    if (!ours.Ok) {
        std::fprintf(stderr, "the run failed\n");
        return 1;
    }
    TProcessRun shell;
    const QString shellProgram = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (!shellProgram.isEmpty())
        shell = RunProcess(shellProgram, {dir.filePath(u"shell.db"_s)}, script);
    std::printf("one line of %.0f MB: %.2f s, peak %.0f MB (%.1f times the script); sqlite3 shell: %.2f s, peak %.0f MB\n",
        double(bytes) / 1e6, ours.Seconds, ours.PeakMB, ours.PeakMB * 1048576.0 / double(bytes),
        shell.Ok ? shell.Seconds : 0.0, shell.Ok ? shell.PeakMB : 0.0);
    return 0;
}
