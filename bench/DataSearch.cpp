// The data search over a large keyset-paged query: t(id INTEGER PRIMARY
// KEY, a TEXT, b TEXT, c REAL) with a text only the last row holds. Prints
// rows/s of a plain search, a regular-expression search and a backward
// miss (every row visited, then back to the starting row), which test the
// rows straight from the pager's statement, and the plain search again
// while a scroll handler watches the cursor as the main window's view model
// does (waiting for it to come to rest), beside the sqlite3 shell's
// LIKE query for the same text on the same file, and that a pattern past
// the engine's match limit counts as no match.
//   bench_DataSearch [rows]   (1,000,000 by default)
// KORVANE_BENCH_SMOKE=1 uses a tiny table.

#include "BenchTables.h"
#include "Zel.DataSearch.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void MakeTable(TDLSQLiteDatabase& db, qint64 rows)
{
    db.Execute(u"create table t(id integer primary key, a text, b text, c real)"_s);
    db.Execute(u"begin"_s);
    db.Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
               "insert into t select i, case when i = %1 then 'the needle row' else 'text ' || (i * 7919 % 10007) end, "
               "'other ' || (i % 1013), i / 7.0 from n"_s.arg(rows));
    db.Execute(u"commit"_s);
}

// Seconds of one search from the first (or, backwards, the last) record.
double Time(TDataSearch& search, TDLQuery& query, const QString& text, bool regex, bool backwards)
{
    search.SearchOptions.gsSearchText = text;
    search.SearchOptions.gbSearchRegex = regex;
    query.First();
    QElapsedTimer timer;
    timer.start();
    if (backwards)
        search.SearchPrev(&query, nullptr, nullptr);
    else
        search.SearchNext(&query, nullptr, nullptr);
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : (smoke ? 2000 : 1000000);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"search.db"_s);
    TSQLite3Driver driver;
    TDLSQLiteDatabase db;
    if (!CreateBenchDatabase(driver, db, file))
        return 1;
    if (!db.Connected())
        db.SetConnected(true);
    MakeTable(db, rows);

    int misses = 0;
    SetMessageDlgProc([&misses](const QString&, TMsgDlgType, TMsgDlgButtons, int, std::optional<TMsgDlgBtn>) {
        ++misses;
        return int(mrOk);
    });
    TDLQuery query;
    query.SetDatabase(&db);
    query.SetKeysetPaging(true);
    query.SetSQLText(u"select * from t"_s);
    query.Open();
    TDataSearch search;
    Time(search, query, u"needle"_s, false, false);   // warm-up: every window read once
    const double plain = Time(search, query, u"needle"_s, false, false);
    const bool plainFound = query.FieldByName(u"id"_s)->AsLargeInt() == rows;
    const double regex = Time(search, query, u"ne+dle\\s"_s, true, false);
    const bool regexFound = query.FieldByName(u"id"_s)->AsLargeInt() == rows;
    const double miss = Time(search, query, u"absent"_s, false, true);
    // As in the main window, whose view model watches the cursor with a
    // handler that waits for it to come to rest: it sees the match.
    int scrolls = 0;
    qint64 seen = 0;
    query.AfterScroll = [&](TDataSet* d) {
        ++scrolls;
        seen = d->FieldByName(u"id"_s)->AsLargeInt();
    };
    query.AfterScrollWhenSettled = true;
    const double watched = Time(search, query, u"needle"_s, false, false);
    const bool watchedFound = query.FieldByName(u"id"_s)->AsLargeInt() == rows && seen == rows && scrolls >= 1;
    query.AfterScroll = nullptr;
    query.AfterScrollWhenSettled = false;

    double shellMs = -1;
    for (int i = 0; i < 3; ++i) {
        const double ms = ShellMs(file, u"select id from t where a like '%needle%' or b like '%needle%' "
                                        "or c like '%needle%' limit 1"_s);
        if (ms >= 0 && (shellMs < 0 || ms < shellMs))
            shellMs = ms;
    }
    std::printf("rows/s  plain %.0f, regex %.0f, backward miss %.0f, plain with the cursor watched %.0f   "
                "(%lld rows; found %s/%s/%s, misses %d; sqlite3 shell LIKE: %.0f rows/s)\n",
                rows / plain, rows / regex, rows / miss, rows / watched, qint64(rows), plainFound ? "yes" : "no",
                regexFound ? "yes" : "no", watchedFound ? "yes" : "no", misses,
                shellMs > 0 ? rows / (shellMs / 1000.0) : 0.0);

    TSearchOptions limit;
    limit.gbSearchRegex = true;
    limit.gsSearchText = u"^(x+x+)+$"_s;
    QElapsedTimer timer;
    timer.start();
    const bool matched = TDataSearchMatcher(limit).Matches(QString(smoke ? 12 : 40, u'x') + u"y"_s);
    std::printf("match limit: %s after %.0f ms\n", matched ? "matched" : "no match", timer.nsecsElapsed() / 1e6);
    return plainFound && regexFound && watchedFound ? 0 : 1;
}
