// Writes deeply nested statements back as text, the shapes whose writing
// grows with their depth: sub-queries in FROM, sub-queries in a result
// column and a long "+" run in a WHERE. Usage: bench_WriteNested [levels];
// 400 levels by default. KORVANE_BENCH_SMOKE=1 writes 20 levels once.
// Prints: for each shape and for half and the whole depth the input size,
// the written size, the time to write and the written MB/s (the same rate
// at both depths means the cost is linear in the text written).

#include "Zel.SQLite3.HelperParser.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

struct TShape
{
    const char* Name;
    QString (*Make)(int levels);
};

QString FromNest(int levels)
{
    return u"SELECT * FROM ("_s.repeated(levels - 1) + u"SELECT * FROM t"_s
           + u")"_s.repeated(levels - 1);
}

QString ColumnNest(int levels)
{
    return u"SELECT ("_s.repeated(levels - 1) + u"SELECT x FROM t"_s
           + u") FROM t"_s.repeated(levels - 1);
}

QString PlusRun(int levels)
{
    // as many terms as the engine accepts at most, whatever the depth asked
    return u"SELECT * FROM t WHERE a"_s + u" + 1"_s.repeated(qMin(levels * 2, 999));
}

void Run(const TShape& shape, int levels, int rounds)
{
    const QString sql = shape.Make(levels);
    TSQLiteHelperParser parser;
    parser.SetSQL(sql);
    if (!parser.Successful()) {
        std::printf("%-14s %4d levels: does not parse\n", shape.Name, levels);
        return;
    }
    qsizetype written = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        written = parser.SQLList().Text().size();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
    std::printf("%-14s %4d levels: %7lld chars in, %9lld chars out, %8.4f s, %7.1f MB/s\n", shape.Name,
                levels, (long long)sql.size(), (long long)written, seconds,
                seconds > 0 ? double(written) * 2 / seconds / 1e6 : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    InitializeUnits();
    const bool smoke = std::getenv("KORVANE_BENCH_SMOKE") != nullptr;
    const int levels = smoke ? 20 : argc > 1 ? std::atoi(argv[1]) : 400;
    const int rounds = smoke ? 1 : 5;
    const TShape shapes[] = {{"from-nest", FromNest}, {"column-nest", ColumnNest}, {"plus-run", PlusRun}};
    for (const TShape& shape : shapes) {
        Run(shape, qMax(levels / 2, 2), rounds);
        Run(shape, qMax(levels, 2), rounds);
    }
    return 0;
}
