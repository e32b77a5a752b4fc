// Walks an SQL script statement by statement, as running a script does.
// Usage: bench_SplitScript [script.sql]; without a file it splits a
// generated dump of about 100 MB (fixed seed) that ends with triggers, as a
// dump made by the sqlite3 shell does. KORVANE_BENCH_SMOKE=1 splits a tiny
// dump once. Prints the first (cold) split apart from the best warm one,
// the statements, the size and the peak memory against the text's own.

#include "Zel.SQLite3.TinyParser.h"

#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <sys/resource.h>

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
    dump += "CREATE TRIGGER items_ai AFTER INSERT ON items BEGIN UPDATE items SET note = "
            "CASE WHEN new.price > 10 THEN 'dear; very' ELSE 'cheap' END WHERE id = new.id; END;\r\n"
            "CREATE TRIGGER items_ad AFTER DELETE ON items BEGIN DELETE FROM items WHERE id = old.id; END;\r\n"
            "COMMIT;\r\n";
    return dump;
}

// Peak resident memory of the process so far, MiB.
double PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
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

    const double textMiB = double(script.size()) * 2 / (1024.0 * 1024.0);
    const double peakBefore = PeakMiB();

    const int rounds = smoke ? 1 : 4;
    double cold = 0;
    double warm = 0;
    qsizetype count = 0;
    for (int round = 0; round < rounds; ++round) {
        count = 0;
        const auto start = std::chrono::steady_clock::now();
        ForEachSQLStatement(script, [&](QStringView statement) {
            count += HoldsStatement(statement) ? 1 : 0;
            return true;
        });
        const double seconds = std::max(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1e-9);
        if (round == 0)
            cold = seconds;
        else
            warm = round == 1 ? seconds : std::min(warm, seconds);
    }
    std::printf("MB/s  %.1f cold", megabytes / cold);
    if (rounds > 1)
        std::printf(", %.1f warm", megabytes / warm);
    std::printf("   (%lld statements, %.1f MB, %.0f statements/s cold; peak %.1f MiB, %.1f MiB before the "
                "splits, the text %.1f MiB)\n",
        static_cast<long long>(count), megabytes, double(count) / cold, PeakMiB(), peakBefore, textMiB);
    return count > 0 ? 0 : 1;
}
