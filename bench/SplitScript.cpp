// Splits an SQL script into statements, as the SQL tab does before running
// it. Usage: bench_SplitScript [script.sql]; without a file it splits a
// generated dump of about 100 MB (fixed seed). KORVANE_BENCH_SMOKE=1 splits
// a tiny dump once. Prints one line: MB/s, statements, size, statements/s.

#include "Zel.SQLite3.TinyParser.h"

#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// A dump as an export writes it: one INSERT per line in a transaction, with
// strings that hold semicolons, doubled quotes and comment marks, now and
// then a comment or a bracketed name.
QByteArray GenerateDump(qsizetype targetBytes)
{
    std::mt19937 random(20240531);
    std::uniform_int_distribution<int> word(0, 9);
    std::uniform_int_distribution<int> kind(0, 19);
    const char* const words[] = {"alpha", "beta", "gamma", "delta; echo", "it''s", "-- no comment",
        "/* nor this */", "[x;y]", "\"quoted\"", "tail"};

    QByteArray dump;
    dump.reserve(targetBytes + 4096);
    dump += "-- generated dump\r\nBEGIN TRANSACTION;\r\n"
            "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, note TEXT, price REAL, data BLOB);\r\n";
    long long id = 0;
    while (dump.size() < targetBytes) {
        ++id;
        const int k = kind(random);
        if (k == 0)
            dump += "/* batch; " + QByteArray::number(id) + " */\r\n";
        dump += k == 1 ? "INSERT INTO [items;old] VALUES(" : "INSERT INTO items VALUES(";
        dump += QByteArray::number(id);
        dump += ",'";
        dump += words[word(random)];
        dump += ' ';
        dump += QByteArray::number(id * 7919 % 100003);
        dump += "','";
        dump += words[word(random)];
        dump += ' ';
        dump += words[word(random)];
        dump += "',";
        dump += QByteArray::number(double(id % 10000) / 100.0, 'f', 2);
        dump += ",x'";
        dump += QByteArray::number(id * 2654435761ULL % 0xFFFFFFFFULL, 16).toUpper();
        dump += "');\r\n";
    }
    dump += "COMMIT;\r\n";
    return dump;
}

// The cache keeps the last 64 scripts: 64 small ones push a large one out,
// so the next round splits again instead of copying the cached result.
void FlushSplitCache()
{
    QStringList list;
    for (int i = 0; i < kSplitCacheCapacity; ++i)
        SplitSQLStatements(u"SELECT %1;"_s.arg(i), list);
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    QByteArray bytes;
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
        bytes = file.readAll();
    } else {
        bytes = GenerateDump(smoke ? 64 * 1024 : 100 * 1000 * 1000);
    }
    const QString script = QString::fromUtf8(bytes);
    const double megabytes = double(bytes.size()) / 1e6;
    bytes.clear();

    QStringList statements;
    SplitSQLStatements(u"SELECT 1; SELECT 2;"_s, statements);   // warm-up

    const int rounds = smoke ? 1 : 3;
    double best = 0;
    qsizetype count = 0;
    for (int round = 0; round < rounds; ++round) {
        // A new text each round, so the cache cannot answer it.
        const QString text = u"-- round %1\r\n"_s.arg(round) + script;
        const auto start = std::chrono::steady_clock::now();
        SplitSQLStatements(text, statements);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        count = statements.size();
        best = round == 0 ? seconds : std::min(best, seconds);
        statements.clear();
        FlushSplitCache();
    }
    best = std::max(best, 1e-9);
    std::printf("MB/s  %.1f   (%lld statements, %.1f MB, %.0f statements/s)\n", megabytes / best,
        static_cast<long long>(count), megabytes, double(count) / best);
    return count > 0 ? 0 : 1;
}
