// The backup dialog's copy and the task runner's VACUUM (offscreen) on a file
// of about 80 MB, beside the sqlite3 shell's ".backup" and "vacuum" run as
// whole processes; then the time from Cancel (backup, half way) and from
// Stop (task runner, early and half way) to the idle window. Medians of three.
// bench_Backup [file] uses that file instead of making one.
// KORVANE_BENCH_SMOKE=1 makes a tiny file and runs everything once.

#include "BenchProcess.h"
#include "Korvane.Backup.h"
#include "Korvane.DatabaseTask.h"
#include "Zel.Button.h"
#include "Zel.Edit.h"
#include "Zel.Labels.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

void MakeFile(const QString& file, int rows)
{
    TDLSQLiteDatabase maker;
    maker.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
    maker.SetFileName(file);
    maker.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    maker.Execute(u"create table orders(id integer primary key, customer integer, note text);"
                  u" create index orders_customer on orders(customer);"
                  u" begin; with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)"
                  u" insert into orders(customer, note) select (i * 7919) % 10007, 'note ' || i || ' ' || hex(randomblob(48)) from n;"
                  u" commit"_s.arg(rows));
}

void RemoveFile(const QString& file)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(file + QString::fromLatin1(suffix));
}

// A connection to a new copy of Source (VACUUM rewrites the file it runs on).
std::unique_ptr<TDLSQLiteDatabase> FreshCopy(const QString& Source, const QString& Copy)
{
    RemoveFile(Copy);
    QFile::copy(Source, Copy);
    auto db = std::make_unique<TDLSQLiteDatabase>();
    db->SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
    db->SetFileName(Copy);
    db->SetConnected(true);
    return db;
}

// One copy through the dialog (its Start handler, progress, events, 200 ms
// throttle, new file beside the target and the rename); seconds.
double DialogBackup(TDLSQLiteDatabase& db, const QString& target)
{
    RemoveFile(target);
    TfrmBackupDatabase form;
    form.FDatabase = &db;
    form.SetOpenFileNames({db.FileName()});
    form.edFileName->setText(target);
    QElapsedTimer timer;
    timer.start();
    form.btnStartClick();
    return double(timer.nsecsElapsed()) / 1e9;
}

// The time from Cancel, clicked AfterMs into a copy, to the idle dialog.
double CancelToIdle(TDLSQLiteDatabase& db, const QString& target, int AfterMs)
{
    RemoveFile(target);
    TfrmBackupDatabase form;
    form.FDatabase = &db;
    form.edFileName->setText(target);
    QElapsedTimer clicked;
    QTimer::singleShot(AfterMs, &form, [&] {
        clicked.start();
        form.StartButton()->click();
    });
    form.btnStartClick();
    return clicked.isValid() ? double(clicked.nsecsElapsed()) / 1e6 : -1;
}

// A VACUUM through the task runner; seconds from showing to the outcome.
// With StopAfterMs the time from Stop to the idle window in ms instead, and
// whether the statement completed all the same.
double TaskRun(TDLSQLiteDatabase& db, int StopAfterMs, bool* Completed = nullptr)
{
    QElapsedTimer timer, stopped;
    double result = -1;
    auto* poll = new QTimer;
    bool started = false;
    QObject::connect(poll, &QTimer::timeout, [&] {
        TfrmDatabaseTask* form = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TfrmDatabaseTask*>(w); f && f->isVisible())
                form = f;
        if (!form)
            return;
        if (!started) {
            started = true;
            timer.start();
        }
        if (StopAfterMs >= 0 && !stopped.isValid() && timer.elapsed() >= StopAfterMs && form->Running()) {
            stopped.start();
            form->StopButton()->click();
        }
        if (!form->Running()) {
            result = StopAfterMs >= 0 ? (stopped.isValid() ? double(stopped.nsecsElapsed()) / 1e6 : -1)
                                      : double(timer.nsecsElapsed()) / 1e9;
            poll->stop();
            if (Completed)
                *Completed = !form->OutcomeText().startsWith(u"Stopped"_s);
            form->StopButton()->click();
        }
    });
    poll->start(1);
    TfrmDatabaseTask::Run(&db, u"Vacuum"_s, u"Rebuilding the database file..."_s, u"Vacuum completed OK"_s,
                          u"Vacuum"_s, u"VACUUM"_s);
    delete poll;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary));
    // Cancel's notice and any question answer at once.
    SetMessageDlgProc([](const QString&, TMsgDlgType, TMsgDlgButtons, int, std::optional<TMsgDlgBtn>) {
        return int(mrOk);
    });
    QTemporaryDir dir;
    QString source = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(u"source.db"_s);
    if (argc <= 1)
        MakeFile(source, smoke ? 2000 : 600000);
    const QString target = dir.filePath(u"backup.db"_s);
    const double mb = double(QFileInfo(source).size()) / 1e6;
    const int rounds = smoke ? 1 : 3;

    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
    db.SetFileName(source);
    db.SetConnected(true);

    std::vector<double> dialog, shell, vacuum, shellVacuum, cancel;
    for (int i = 0; i < rounds; ++i) {
        dialog.push_back(DialogBackup(db, target));
        RemoveFile(target);
        shell.push_back(RunProcess(u"/usr/bin/sqlite3"_s, {source, u".backup "_s + target}, QString()).Seconds);
    }
    const QString copy = dir.filePath(u"vacuum.db"_s);
    for (int i = 0; i < rounds; ++i) {
        {
            const auto work = FreshCopy(source, copy);
            vacuum.push_back(TaskRun(*work, -1));
        }
        RemoveFile(copy);
        QFile::copy(source, copy);
        shellVacuum.push_back(RunProcess(u"/usr/bin/sqlite3"_s, {copy, u"vacuum"_s}, QString()).Seconds);
    }
    const int halfWay = std::max(1, int(Median(dialog) * 500));
    // The engine's VACUUM copies the rebuilt file back in one step that no
    // interrupt reaches: a Stop then waits for it and the run completes.
    const double fractions[] = {0.15, 0.5};
    std::vector<double> stops[2];
    int completed[2] = {0, 0};
    for (int i = 0; i < rounds; ++i) {
        cancel.push_back(CancelToIdle(db, target, halfWay));
        for (int k = 0; k < 2; ++k) {
            const auto work = FreshCopy(source, copy);
            bool done = false;
            stops[k].push_back(TaskRun(*work, std::max(1, int(Median(vacuum) * 1000 * fractions[k])), &done));
            completed[k] += done ? 1 : 0;
        }
    }

    const double d = Median(dialog), s = Median(shell), v = Median(vacuum), sv = Median(shellVacuum);
    std::printf("backup of %.1f MB, medians of %d\n", mb, rounds);
    std::printf("dialog backup     %7.3f s   (sqlite3 .backup: %.3f s, %.2fx)\n", d, s, s > 0 ? d / s : 0.0);
    std::printf("task-runner VACUUM %6.3f s   (sqlite3 vacuum:  %.3f s, %.2fx)\n", v, sv, sv > 0 ? v / sv : 0.0);
    std::printf("cancel to idle    %7.1f ms  (backup, Cancel half way)\n", Median(cancel));
    for (int k = 0; k < 2; ++k)
        std::printf("stop to idle      %7.1f ms  (task runner, Stop at %.0f%% of the run; %d of %d completed anyway)\n",
                    Median(stops[k]), fractions[k] * 100, completed[k], rounds);
    return 0;
}
