#pragma once
// What several benchmark programs share: the large pager table and this
// process's resident memory.

#include "BenchProcess.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"

#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

#include <cstdio>
#include <utility>

// t(id INTEGER PRIMARY KEY, name, price, note, qty) with rows rows, in one transaction.
inline void MakePagerTable(TDLSQLiteDatabase& db, qint64 rows)
{
    using namespace Qt::StringLiterals;
    db.Execute(u"create table t (id integer primary key, name text, price real, note text, qty integer)"_s);
    db.Execute(u"begin"_s);
    db.Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
               "insert into t select i, 'name ' || i, i * 0.25, 'note ' || (i % 1000), i % 97 from n"_s.arg(rows));
    db.Execute(u"commit"_s);
}

// The transfers' table t(id INTEGER PRIMARY KEY, name TEXT, price REAL, qty
// INTEGER, note TEXT, data BLOB) with rows rows of a fixed pseudo-random
// sequence, so every run moves the same bytes.
inline void MakeTransferTable(TDLSQLiteDatabase& db, qint64 rows)
{
    using namespace Qt::StringLiterals;
    db.Execute(u"create table t (id integer primary key, name text, price real, qty integer, note text, data blob);"
               "insert into t (name, price, qty, note, data) with recursive s(v) as (select 1 union all "
               "select v + 1 from s where v < %1) select 'name ' || v, (v * 7919 % 100000) / 100.0, "
               "v * 31 % 1000, printf('note %08d', v * 104729 % 99999989), "
               "cast(printf('%016x', v * 2654435761) as blob) from s"_s.arg(rows));
}

// The data formats' table t(id INTEGER PRIMARY KEY, n INTEGER, r REAL,
// s TEXT, d TEXT dates, b BLOB of 32 bytes) with rows rows, in one transaction.
inline void MakeDataFormatsTable(TDLSQLiteDatabase& db, qint64 rows)
{
    using namespace Qt::StringLiterals;
    db.Execute(u"create table t(id INTEGER PRIMARY KEY, n INTEGER, r REAL, s TEXT, d TEXT, b BLOB)"_s);
    db.Execute(u"begin"_s);
    db.Execute(u"with recursive k(i) as (select 1 union all select i + 1 from k where i < %1) "
               "insert into t select i, i * 7919 % 100003, i / 7.0, 'text ' || i || ' caf\u00e9', "
               "date('2000-01-01', '+' || (i % 9000) || ' days'), randomblob(32) from k"_s.arg(rows));
    db.Execute(u"commit"_s);
}

// Table t of the script benches: id, name, price, note, qty and born, rows
// rows, in one transaction.
inline void MakeSixColumnTable(TDLSQLiteDatabase& db, qint64 rows)
{
    using namespace Qt::StringLiterals;
    db.Execute(u"create table t (id integer primary key, name text, price real, note text, qty integer, born text)"_s);
    db.Execute(u"begin"_s);
    db.Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
               "insert into t select i, 'name ' || i, (i % 1000) * 0.25, 'note ' || (i % 977), i % 97, "
               "date('2000-01-01', '+' || (i % 9000) || ' days') from n"_s.arg(rows));
    db.Execute(u"commit"_s);
}

// Loads the library into driver and creates file as a new database on it;
// false, with a line on stderr, without a library.
inline bool CreateBenchDatabase(TSQLite3Driver& driver, TDLSQLiteDatabase& db, const QString& file)
{
    using namespace Qt::StringLiterals;
    if (!driver.sqlite3drv_load_library(ResolveSQLiteLibraryName())) {
        std::fprintf(stderr, "no SQLite library\n");
        return false;
    }
    db.SetSQLite3Driver(&driver);
    db.SetFileName(file);
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    return true;
}

// Connects db to file, made first with MakePagerTable(rows) when it does
// not exist (made tells). False, with a line on stderr, without a library.
inline bool OpenPagerDatabase(TSQLite3Driver& driver, TDLSQLiteDatabase& db, const QString& file, qint64 rows,
                              bool* made = nullptr)
{
    using namespace Qt::StringLiterals;
    const bool create = !QFile::exists(file);
    if (made)
        *made = create;
    if (create) {
        if (!CreateBenchDatabase(driver, db, file))
            return false;
        MakePagerTable(db, rows);
    } else {
        if (!driver.sqlite3drv_load_library(ResolveSQLiteLibraryName())) {
            std::fprintf(stderr, "no SQLite library\n");
            return false;
        }
        db.SetSQLite3Driver(&driver);
        db.SetFileName(file);
    }
    if (!db.Connected())
        db.SetConnected(true);
    return true;
}

// VmHWM and VmRSS of this process in MiB.
inline std::pair<double, double> ResidentMB()
{
    using namespace Qt::StringLiterals;
    QFile f(u"/proc/self/status"_s);
    double hwm = 0, rss = 0;
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                hwm = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
            else if (line.startsWith("VmRSS:"))
                rss = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return {hwm, rss};
}

// Milliseconds of the sqlite3 shell running sql on file, -1 without the shell.
inline double ShellMs(const QString& file, const QString& sql)
{
    using namespace Qt::StringLiterals;
    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (shell.isEmpty())
        return -1;
    const TProcessRun run = RunProcess(shell, {file, sql}, QString());
    return run.Ok ? run.Seconds * 1000.0 : -1;
}
