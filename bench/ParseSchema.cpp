// Parses every statement of an SQL file with the grammar parser, one parse
// per statement as the schema model reads a database's schema. Usage:
// bench_ParseSchema [file.sql]; without a file it parses a generated schema
// of 10,000 tables with their indexes (fixed shapes) and also times SQLite
// reading the same schema when a database opens, for comparison.
// KORVANE_BENCH_SMOKE=1 parses a tiny schema once.
// Prints: statements/s, MB/s, and the time against SQLite's.

#include "Zel.SQLite3.HelperParser.h"
#include "Zel.SQLite3.TinyParser.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace {

QStringList GenerateSchema(int tables)
{
    QStringList result;
    for (int i = 0; i < tables; ++i) {
        const QString n = QString::number(i);
        result << u"CREATE TABLE \"customer_%1\" (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                  "name VARCHAR(80) NOT NULL COLLATE NOCASE, email TEXT UNIQUE, "
                  "created DATETIME DEFAULT CURRENT_TIMESTAMP, balance NUMERIC(10, 2) DEFAULT 0 "
                  "CHECK (balance >= 0), parent_id INTEGER REFERENCES \"customer_%1\" (id) "
                  "ON DELETE CASCADE, note TEXT DEFAULT 'none', flags INT NOT NULL DEFAULT (0), "
                  "CONSTRAINT uq_%1 UNIQUE (name, email))"_s.arg(n);
        if (i % 2 == 0)
            result << u"CREATE INDEX \"ix_customer_%1\" ON \"customer_%1\" (name COLLATE NOCASE, "
                      "created DESC) WHERE flags > 0"_s.arg(n);
    }
    return result;
}

// SQLite itself, loaded as the program loads it: only for the comparison.
struct TSQLite
{
    using Open = int (*)(const char*, void**, int, const char*);
    using Exec = int (*)(void*, const char*, void*, void*, char**);
    using Close = int (*)(void*);
    void* Library = dlopen("libsqlite3.so.0", RTLD_NOW);
    Open open = Library ? reinterpret_cast<Open>(dlsym(Library, "sqlite3_open_v2")) : nullptr;
    Exec exec = Library ? reinterpret_cast<Exec>(dlsym(Library, "sqlite3_exec")) : nullptr;
    Close close = Library ? reinterpret_cast<Close>(dlsym(Library, "sqlite3_close")) : nullptr;
    bool Ok() const { return open && exec && close; }
};

// Seconds SQLite takes to open the database and read its schema; 0 when
// SQLite is not available.
double TimeSQLiteSchemaRead(const QStringList& statements)
{
    TSQLite sqlite;
    QTemporaryDir dir;
    if (!sqlite.Ok() || !dir.isValid())
        return 0;
    const QByteArray path = QDir(dir.path()).filePath(u"schema.db"_s).toUtf8();
    void* db = nullptr;
    if (sqlite.open(path.constData(), &db, 0x2 | 0x4, nullptr) != 0)
        return 0;
    const QByteArray script = (u"BEGIN;"_s + statements.join(u";\n"_s) + u";COMMIT;"_s).toUtf8();
    const bool created = sqlite.exec(db, script.constData(), nullptr, nullptr, nullptr) == 0;
    sqlite.close(db);
    if (!created)
        return 0;
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        db = nullptr;
        sqlite.open(path.constData(), &db, 0x1, nullptr);
        sqlite.exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
        sqlite.close(db);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = round == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    QStringList statements;
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
        // The line break after the last statement, or a comment alone, is no statement.
        ForEachSQLStatement(QString::fromUtf8(file.readAll()), [&](QStringView statement) {
            if (HoldsStatement(statement))
                statements.append(statement.toString());
            return true;
        });
    } else {
        statements = GenerateSchema(smoke ? 20 : 10000);
    }
    qsizetype characters = 0;
    for (const QString& s : std::as_const(statements))
        characters += s.size();
    const double megabytes = double(characters) / 1e6;

    TSQLiteHelperParser parser;
    const int rounds = smoke ? 1 : 3;
    double best = 0;
    qsizetype failed = 0;
    for (int round = 0; round < rounds; ++round) {
        failed = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const QString& s : std::as_const(statements)) {
            parser.SetSQL(s);
            failed += parser.Successful() ? 0 : 1;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = round == 0 ? seconds : std::min(best, seconds);
        parser.SetSQL(QString());   // the same texts parse again next round
    }
    best = std::max(best, 1e-9);
    std::printf("statements/s  %.0f   MB/s  %.1f   (%lld statements, %.1f MB, %lld failed, %.3f s)\n",
        double(statements.size()) / best, megabytes / best, static_cast<long long>(statements.size()),
        megabytes, static_cast<long long>(failed), best);
    if (argc <= 1 && !smoke) {
        const double sqliteSeconds = TimeSQLiteSchemaRead(statements);
        if (sqliteSeconds > 0)
            std::printf("SQLite reads the schema at open in %.3f s: the parser takes %.2fx that\n",
                sqliteSeconds, best / sqliteSeconds);
    }
    return failed == 0 && !statements.isEmpty() ? 0 : 1;
}
