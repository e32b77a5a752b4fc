#pragma once
// Damaged files for the repair and recover engines: a generator whose rows
// are known by their key (a rowid table t1 of every storage class, a
// WITHOUT ROWID table t2, an index on t1), the damage kinds of the corpus,
// the digests that prove a source was never written, the checks every copy
// must pass, and the rows the shell's .dump gets out of a copy of the
// source. Tests only.

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.Test.DamagedFile.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <csignal>
#include <map>

#include <unistd.h>

#include <gtest/gtest.h>

namespace ZelTest {

enum TDamage {
    dmNone,
    dmTruncated,
    dmZeroedTablePage,
    dmNoiseTablePage,
    dmBrokenFreelist,
    dmZeroedIndexPage,
    dmWalOfKilledWriter,
    dmHotJournal,
};

inline const char* DamageName(TDamage d)
{
    switch (d) {
    case dmNone: return "None";
    case dmTruncated: return "Truncated";
    case dmZeroedTablePage: return "ZeroedTablePage";
    case dmNoiseTablePage: return "NoiseTablePage";
    case dmBrokenFreelist: return "BrokenFreelist";
    case dmZeroedIndexPage: return "ZeroedIndexPage";
    case dmWalOfKilledWriter: return "WalOfKilledWriter";
    case dmHotJournal: return "HotJournal";
    }
    return "?";
}

class TRebuildCorpus
{
public:
    static constexpr int kRows = 2000;
    static constexpr int kKeys = 1500;

    // The values every t1 row must hold, as an SQL condition on its id.
    static QString T1RowIsAsWritten()
    {
        return QStringLiteral(
            "a = id * 7 and typeof(a) = 'integer' and b = id + 0.25 and typeof(b) = 'real'"
            " and c = 'row-' || id || replace(hex(zeroblob(50)), '0', 'x') and typeof(c) = 'text'"
            " and d = cast(printf('%08d', id) as blob) and typeof(d) = 'blob'"
            " and ((id % 2 = 1 and typeof(e) = 'text' and e = 'n' || id)"
            "   or (id % 2 = 0 and typeof(e) = 'integer' and e = id))"
            " and id between 1 and 3000");
    }
    static QString T2RowIsAsWritten()
    {
        return QStringLiteral("typeof(v) = 'integer' and v = cast(substr(k, 2) as integer) * 3 and k glob 'k[0-9]*'");
    }
    // Rows from..to of t1 (the generator's formula).
    static QString InsertT1(int from, int to)
    {
        return QStringLiteral(
                   "with recursive n(id) as (select %1 union all select id + 1 from n where id < %2)"
                   " insert into t1(id, a, b, c, d, e) select id, id * 7, id + 0.25,"
                   " 'row-' || id || replace(hex(zeroblob(50)), '0', 'x'), cast(printf('%08d', id) as blob),"
                   " case when id % 2 = 1 then 'n' || id else id end from n")
            .arg(from)
            .arg(to);
    }

    // A clean file of the corpus at path.
    static void Make(TSQLite3Driver& driver, const QString& path)
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&driver);
        db.SetFileName(path);
        db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        db.Execute(QStringLiteral(
            "create table t1(id integer primary key, a int, b real, c text, d date, e numeric);"
            " create table t2(k text primary key, v) without rowid; create index i1 on t1(c)"));
        db.Execute(QStringLiteral("begin"));
        db.Execute(InsertT1(1, kRows));
        db.Execute(QStringLiteral(
                       "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)"
                       " insert into t2 select 'k' || printf('%05d', i), i * 3 from n")
                       .arg(kKeys));
        db.Execute(QStringLiteral("commit"));
    }

    // Damages the closed file at path.
    static void Damage(TSQLite3Driver& driver, const QString& path, TDamage damage)
    {
        QList<int> tablePages;
        QList<int> indexPages;
        {
            TDLSQLiteDatabase db;
            db.SetSQLite3Driver(&driver);
            db.SetFileName(path);
            db.SetConnected(true);
            tablePages = TDamagedFile::PagesOf(db, QStringLiteral("t1"), QStringLiteral("leaf"));
            indexPages = TDamagedFile::PagesOf(db, QStringLiteral("i1"), QStringLiteral("leaf"));
        }
        ASSERT_GT(tablePages.size(), 10);
        switch (damage) {
        case dmNone:
            break;
        case dmTruncated:
            TDamagedFile::Truncate(path, QFileInfo(path).size() * 7 / 10 / 4096 * 4096);
            break;
        case dmZeroedTablePage:
            TDamagedFile::ZeroPage(path, tablePages.at(tablePages.size() / 2), 4096);
            break;
        case dmNoiseTablePage:
            TDamagedFile::NoisePage(path, tablePages.at(tablePages.size() / 3), 4096, 20261216);
            break;
        case dmBrokenFreelist: {
            // A first trunk page far beyond the end and a count to match.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek(32));
            const char bogus[8] = {0, 0, 0x30, 0x39, 0, 0, 0, 9};
            ASSERT_EQ(file.write(bogus, 8), 8);
            break;
        }
        case dmZeroedIndexPage:
            ASSERT_FALSE(indexPages.isEmpty());
            TDamagedFile::ZeroPage(path, indexPages.at(indexPages.size() / 2), 4096);
            break;
        case dmWalOfKilledWriter: {
            // The writer dies holding the file: its rows are only in the "-wal".
            const TChildResult child = RunInChild([&] {
                RunInChildAndDie(driver, path, {QStringLiteral("pragma journal_mode = wal"), InsertT1(kRows + 1, kRows + 100)});
            });
            ASSERT_TRUE(child.Signaled);
            ASSERT_TRUE(QFileInfo(path + QStringLiteral("-wal")).size() > 0);
            break;
        }
        case dmHotJournal: {
            // The writer dies inside a transaction whose pages spilled into the
            // file: the "-journal" holds what the file must be rolled back to.
            const TChildResult child = RunInChild([&] {
                RunInChildAndDie(driver, path,
                    {QStringLiteral("pragma cache_size = 2"), QStringLiteral("begin"),
                     QStringLiteral("update t1 set c = 'changed', a = -1"), QStringLiteral("update t2 set v = -1")});
            });
            ASSERT_TRUE(child.Signaled);
            ASSERT_TRUE(QFileInfo(path + QStringLiteral("-journal")).size() > 0);
            break;
        }
        }
    }

    // A writer dies inside a transaction on Path whose pages spilled into the
    // file: its hot "-journal" would roll back whatever file lies there next.
    static void LeaveHotJournal(TSQLite3Driver& driver, const QString& path)
    {
        const TChildResult child = RunInChild([&] {
            RunInChildAndDie(driver, path,
                {QStringLiteral("pragma cache_size = 2"), QStringLiteral("begin"),
                 QStringLiteral("create table hot_journal_filler(x)"),
                 QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 400)"
                                " insert into hot_journal_filler select randomblob(3000) from n")});
        });
        ASSERT_TRUE(child.Signaled);
        ASSERT_GT(QFileInfo(path + QStringLiteral("-journal")).size(), 0);
    }

    // In a forked child: the statements through the engine alone (a
    // connection object would wait on locks that threads of the parent held
    // at the fork), then death by SIGKILL with the file still open.
    static void RunInChildAndDie(TSQLite3Driver& driver, const QString& path, const QStringList& statements)
    {
        sqlite3* db = nullptr;
        if (driver.sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            ::_exit(2);
        for (const QString& sql : statements)
            if (driver.sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
                ::_exit(3);
        ::kill(::getpid(), SIGKILL);
    }

    // SHA-256 of the file and of its "-wal" and "-journal" ("-" for a missing one).
    static QStringList Digests(const QString& path)
    {
        QStringList digests;
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
            QFile file(path + suffix);
            if (!file.open(QIODevice::ReadOnly)) {
                digests.append(QStringLiteral("-"));
                continue;
            }
            digests.append(QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
        }
        return digests;
    }

    // The rows per table in the INSERT lines of the shell's .dump of a copy
    // of the source (with its journals), or an empty map when the shell is
    // missing.
    static std::map<QString, int> DumpedRows(const QString& path)
    {
        std::map<QString, int> rows;
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("copy.db"));
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")})
            if (QFileInfo::exists(path + suffix))
                QFile::copy(path + suffix, copy + suffix);
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {copy, QStringLiteral(".dump")});
        if (!shell.waitForStarted(10000))
            return rows;
        shell.closeWriteChannel();
        shell.waitForFinished(60000);
        static const QRegularExpression insert(QStringLiteral("^INSERT INTO \"?(\\w+)\"? VALUES"));
        for (const QByteArray& line : shell.readAllStandardOutput().split('\n')) {
            const QRegularExpressionMatch m = insert.match(QString::fromUtf8(line));
            if (m.hasMatch())
                ++rows[m.captured(1)];
        }
        return rows;
    }

    // A copy passes the integrity check and holds only rows that were
    // written; counts per table in rowsOf.
    static void CheckCopy(TSQLite3Driver& driver, const QString& path, std::map<QString, int>& rowsOf)
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&driver);
        db.SetFileName(path);
        db.SetOpenReadOnly(true);
        db.SetConnected(true);
        EXPECT_EQ(db.GetStringValue(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
        for (const QString& table : {QStringLiteral("t1"), QStringLiteral("t2")}) {
            if (db.GetStringValue(QStringLiteral("select count(*) from sqlite_master where name = '%1'").arg(table)) == u"0") {
                rowsOf[table] = 0;
                continue;
            }
            rowsOf[table] = db.GetStringValue(QStringLiteral("select count(*) from ") + table).toInt();
            const QString rule = table == u"t1" ? T1RowIsAsWritten() : T2RowIsAsWritten();
            EXPECT_EQ(db.GetStringValue(QStringLiteral("select count(*) from %1 where not (%2)").arg(table, rule)),
                      QStringLiteral("0"))
                << table.toStdString() << " holds a row that was never written";
        }
    }
};

} // namespace ZelTest
