// The query dataset over a large table and over large texts. Prints, in
// milliseconds and MiB:
//   the time to the first window of "select * from t" (the background count
//   not waited for) and to the background count's arrival, beside
//   sqlite3 <file> "select count(*) from t" on the same file;
//   over 1,000 rows of 1 MB texts, the resident memory after walking every
//   row and the time of one whole-value fetch of a deferred text.
//   bench_QueryDataSet [file.db [rows]]   (the pager table, 10,000,000 rows by default)
// KORVANE_BENCH_SMOKE=1 uses tiny tables.

#include "BenchProcess.h"
#include "BenchTables.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

bool OpenFile(TDLSQLiteDatabase& db, TSQLite3Driver& driver, const QString& file)
{
    db.SetSQLite3Driver(&driver);
    db.SetFileName(file);
    if (!QFile::exists(file)) {
        db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        return false;
    }
    db.SetConnected(true);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const qint64 wanted = argc > 2 ? QByteArray(argv[2]).toLongLong() : (smoke ? 3000 : 10000000);
    QTemporaryDir dir;
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(u"pager.db"_s);

    TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(ResolveSQLiteLibraryName())) {
        std::fprintf(stderr, "no SQLite library\n");
        return 1;
    }
    {
        TDLSQLiteDatabase db;
        if (!OpenFile(db, driver, file)) {
            QElapsedTimer made;
            made.start();
            MakePagerTable(db, wanted);
            std::printf("made %lld rows in %.0f ms\n", qint64(wanted), Ms(made));
        }
        if (!db.Connected())
            db.SetConnected(true);

        TDLQuery q;
        q.SetDatabase(&db);
        q.SetSQLText(u"select * from t"_s);
        bool counted = false;
        q.OnRecordCountChanged = [&](TDataSet*) { counted = true; };
        QElapsedTimer timer;
        timer.start();
        q.Open();
        const double firstMs = Ms(timer);
        const int shown = q.LastRecNo();
        while (!counted && q.Counting() && timer.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double countMs = Ms(timer);
        std::printf("first window       %9.2f ms   (%d rows shown, count not waited for)\n", firstMs, shown);
        std::printf("background count   %9.2f ms   (%d rows; sqlite3 shell count(*) %.2f ms)\n", countMs,
            q.RecordCount(), ShellMs(file, u"select count(*) from t"_s));
    }

    // Large texts: deferred while walking, one fetched whole.
    const int textRows = smoke ? 10 : 1000;
    const int textSize = smoke ? 300000 : 1000000;
    TDLSQLiteDatabase texts;
    OpenFile(texts, driver, dir.filePath(u"texts.db"_s));
    texts.Execute(u"create table big(id integer primary key, body text)"_s);
    texts.Execute(u"begin"_s);
    texts.Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                  "insert into big select i, replace(hex(zeroblob(%2)), '00', 'ab') from n"_s.arg(textRows).arg(textSize / 2));
    texts.Execute(u"commit"_s);
    TDLQuery q;
    q.SetDatabase(&texts);
    q.SetBackgroundRecordCounting(false);
    q.SetSQLText(u"select id, body from big"_s);
    QElapsedTimer timer;
    timer.start();
    q.Open();
    qint64 ids = 0;
    for (q.First(); !q.Eof(); q.Next())
        ids += q.FieldByName(u"id"_s)->AsLargeInt();
    const double walkMs = Ms(timer);
    const auto [hwm, rss] = ResidentMB();
    q.First();
    timer.restart();
    const qsizetype whole = q.FieldByName(u"body"_s)->AsString().size();
    const double fetchMs = Ms(timer);
    std::printf("walk of %d rows of %d-byte texts %9.2f ms   resident %.1f MiB (peak %.1f MiB)\n", textRows, textSize,
        walkMs, rss, hwm);
    std::printf("whole-value fetch  %9.2f ms   (%lld characters)\n", fetchMs, qint64(whole));
    return ids > 0 ? 0 : 1;
}
