#pragma once
// Files a user may try to open as a database that the engine refuses: a
// text file, a picture, a database cut short, one whose first page is noise,
// one whose header claims more pages than it has, a write-ahead log on its
// own and a database whose schema holds an expression nested 100,000 deep.
// Made in a folder through the process's SQLite driver (loaded first).

#include "Zel.Test.Support.h"

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QString>

#include <vector>

namespace ZelTest {

struct TBadFile
{
    const char* Name;
    QString Path;
    QString EngineWords;   // what the engine's message says
};

inline std::vector<TBadFile> MakeBadDatabaseFiles(const QString& folder)
{
    const auto path = [&](const char* name) { return folder + u'/' + QString::fromLatin1(name); };
    std::vector<TBadFile> files;

    WriteFile(path("notes.txt"), "name,amount\nnails,3\nscrews,12\n");
    files.push_back({"a text file", path("notes.txt"), QStringLiteral("file is not a database")});

    // The signature and the header chunk of a 1x1 picture.
    WriteFile(path("picture.png"), QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                                                       "1f15c4890000000d4944415478da63f8ffff3f0005fe02fe0dc7dc"
                                                       "a40000000049454e44ae426082"));
    files.push_back({"a picture", path("picture.png"), QStringLiteral("file is not a database")});

    // The schema spans many pages; the file ends after the first.
    {
        QString script = QStringLiteral("pragma page_size = 1024;");
        for (int i = 0; i < 60; ++i)
            script += QStringLiteral("create table table_%1 (id integer primary key, name text, note text, amount real);").arg(i);
        CreateTestDatabaseFile(path("cut.db"), script);
        QFile f(path("cut.db"));
        if (f.open(QIODevice::ReadWrite))
            f.resize(1024);
        files.push_back({"a database cut short", path("cut.db"), QStringLiteral("database disk image is malformed")});
    }

    // A real database whose first page is overwritten with noise.
    {
        CreateTestDatabaseFile(path("noise.db"), QStringLiteral("create table t(a); insert into t values (1)"));
        QByteArray bytes = ReadFile(path("noise.db"));
        QRandomGenerator random(79);
        for (int i = 0; i < 4096 && i < bytes.size(); ++i)
            bytes[i] = char(random.bounded(256));
        WriteFile(path("noise.db"), bytes);
        files.push_back({"a random first page", path("noise.db"), QStringLiteral("file is not a database")});
    }

    // The header's page count (valid for its change counter) says 1,000 pages.
    {
        CreateTestDatabaseFile(path("count.db"), QStringLiteral("create table t(a); insert into t values (1)"));
        QByteArray bytes = ReadFile(path("count.db"));
        const QByteArray pages = QByteArray::fromHex("000003e8");
        bytes.replace(28, 4, pages);
        bytes.replace(92, 4, bytes.mid(24, 4));
        WriteFile(path("count.db"), bytes);
        files.push_back({"a bad page count", path("count.db"), QStringLiteral("database disk image is malformed")});
    }

    // A write-ahead log copied while its database was open, on its own.
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        db.SetFileName(path("live.db"));
        db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        if (!db.Connected())
            db.SetConnected(true);
        db.Execute(QStringLiteral("pragma journal_mode = wal; create table t(a); insert into t values (1)"));
        WriteFile(path("orphan.db-wal"), ReadFile(path("live.db-wal")));
        db.SetConnected(false);
        files.push_back({"a write-ahead log without its database", path("orphan.db-wal"),
                         QStringLiteral("file is not a database")});
    }

    // The schema's text is changed behind the engine's back.
    {
        const int depth = 100000;
        const QString check = QString(depth, u'(') + u'1' + QString(depth, u')');
        CreateTestDatabaseFile(path("deep.db"),
                               QStringLiteral("create table t(a); pragma writable_schema = on;"
                                              "update sqlite_master set sql = 'CREATE TABLE t(a CHECK (%1))' where name = 't';"
                                              "pragma writable_schema = off;")
                                   .arg(check));
        files.push_back({"a schema of a 100,000-deep expression", path("deep.db"),
                         QStringLiteral("malformed database schema")});
    }
    return files;
}

} // namespace ZelTest
