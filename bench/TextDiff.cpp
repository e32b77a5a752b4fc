// Compares two texts of 1,000,000 lines of about 35 characters (one line in
// 100 changed, 1,000 lines inserted, a run of 100 deleted) as the diff view
// does: load from the files, then the line comparison, printing load, line
// diff and the rest (keys and rows) apart, and the peak memory, at half and
// full size. Beside it GNU diff --minimal on the same files as a whole
// process. Then the diff panel's comparison of two 65,536-line texts that
// differ throughout and in every third line, and how long a Cancel from
// another thread takes to end the large diff.
// Usage: bench_TextDiff [left right]; KORVANE_BENCH_SMOKE=1 runs tiny sizes.

#include "BenchProcess.h"

#include "Zel.TextCompare.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

bool Smoke()
{
    return qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
}

QByteArray Line(std::mt19937& rng, long n)
{
    static const char* words[] = {"select", "from", "where", "value", "order", "group", "insert", "table"};
    QByteArray s = QByteArray::number(qlonglong(n)) + ' ';
    while (s.size() < 30)
        s += QByteArray(words[rng() % 8]) + ' ';
    return s + QByteArray::number(qlonglong(rng() % 100000));
}

void MakeTexts(long lines, const QString& left, const QString& right)
{
    std::mt19937 rng(20261216);
    QByteArray a, b;
    a.reserve(lines * 40);
    b.reserve(lines * 40);
    const long deleteAt = lines / 2;
    for (long i = 0; i < lines; ++i) {
        const QByteArray l = Line(rng, i);
        a += l + '\n';
        if (i >= deleteAt && i < deleteAt + 100)
            continue;   // a run of 100 deleted
        if (i % 100 == 37)
            b += l + " changed\n";
        else
            b += l + '\n';
        if (i % (lines / 1000 > 0 ? lines / 1000 : 1) == 11)
            b += "inserted " + QByteArray::number(qlonglong(i)) + '\n';
    }
    QFile fa(left), fb(right);
    if (!fa.open(QIODevice::WriteOnly) || !fb.open(QIODevice::WriteOnly) || fa.write(a) != a.size()
        || fb.write(b) != b.size()) {
        std::fprintf(stderr, "cannot write the texts\n");
        std::exit(1);
    }
}

double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Runs in a child so that each size's peak memory is its own.
void CompareInChild(const QString& left, const QString& right, const char* label)
{
    std::fflush(stdout);   // the child must not print the parent's buffered lines again
    const pid_t pid = fork();
    if (pid == 0) {
        QElapsedTimer t;
        t.start();
        TTextComparison cmp;
        cmp.LoadLeftFromFile(left);
        cmp.LoadRightFromFile(right);
        const double load = Ms(t);
        t.restart();
        cmp.Execute();
        const double execute = Ms(t);
        // The line diff alone, on the same keys.
        std::vector<int32_t> ka, kb;
        QHash<QString, int32_t> keys;
        auto key = [&](const QString& s) { return keys.insert(s, int32_t(keys.size()) + 1).value(); };
        for (const QString& s : cmp.LeftLines())
            ka.push_back(keys.contains(s) ? keys.value(s) : key(s));
        for (const QString& s : cmp.RightLines())
            kb.push_back(keys.contains(s) ? keys.value(s) : key(s));
        TSequenceDiff diff;
        t.restart();
        diff.Execute(ka, kb);
        const double lineDiff = Ms(t);
        std::printf("%-5s %8lld lines: load %.0f ms, line diff %.0f ms, keys and rows %.0f ms, "
                    "compare %.0f ms; %d differences\n",
                    label, qlonglong(cmp.LeftLines().size()), load, lineDiff, execute - lineDiff, execute,
                    cmp.Stats().DifferenceCount);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    std::printf("%-5s peak memory %.1f MB\n", label, double(usage.ru_maxrss) / 1024.0);
}

void PanelCase(int lines, int every, const char* label)
{
    QStringList a, b;
    std::mt19937 rng(5);
    for (int i = 0; i < lines; ++i) {
        const QString l = u"%1  %2 %3 %4 %5"_s.arg(i * 16, 8, 16, u'0').arg(rng() % 256, 2, 16, u'0')
                              .arg(rng() % 256, 2, 16, u'0').arg(rng() % 256, 2, 16, u'0').arg(rng() % 256, 2, 16, u'0');
        a << l;
        b << (i % every == 0 ? l + u" x"_s : l);
    }
    TTextComparison cmp;
    cmp.SetSetAsideUnmatchedLines(true);
    cmp.SetMaxCost(10000);
    cmp.SetLeft(a);
    cmp.SetRight(b);
    QElapsedTimer t;
    t.start();
    cmp.Execute();
    std::printf("panel, %d lines, %s: %.0f ms (goal under 1000)\n", lines, label, Ms(t));
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = Smoke();
    QTemporaryDir dir;
    QString left, right;
    if (argc == 3) {
        left = QString::fromLocal8Bit(argv[1]);
        right = QString::fromLocal8Bit(argv[2]);
    } else {
        const long full = smoke ? 2000 : 1000000;
        const QString halfLeft = dir.filePath(u"half-a.txt"_s), halfRight = dir.filePath(u"half-b.txt"_s);
        left = dir.filePath(u"a.txt"_s);
        right = dir.filePath(u"b.txt"_s);
        MakeTexts(full / 2, halfLeft, halfRight);
        MakeTexts(full, left, right);
        CompareInChild(halfLeft, halfRight, "half");
    }
    CompareInChild(left, right, "full");
    if (!smoke && QFile::exists(u"/usr/bin/diff"_s)) {
        const TProcessRun run = RunProcess(u"/usr/bin/diff"_s, {u"--minimal"_s, left, right}, QString(),
                                           dir.filePath(u"out.diff"_s));
        std::printf("GNU diff --minimal: %.0f ms, peak memory %.1f MB\n", run.Seconds * 1000, run.PeakMB);
    }

    const int panelLines = smoke ? 512 : 65536;
    PanelCase(panelLines, 1, "every line differs");
    PanelCase(panelLines, 3, "every third line differs");

    // Cancel from another thread, on texts that differ throughout in
    // lines that occur on both sides (so the search has work to do).
    QStringList a, b;
    std::mt19937 rng(11);
    const int n = smoke ? 3000 : 200000;
    for (int i = 0; i < n; ++i) {
        a << QString::number(rng() % 1000);
        b << QString::number(rng() % 1000);
    }
    TTextComparison cmp;
    cmp.SetLeft(a);
    cmp.SetRight(b);
    std::atomic<bool> started{false};
    cmp.OnProgress = [&](bool&) { started = true; };
    QElapsedTimer sinceCancel;
    std::thread stopper([&] {
        while (!started)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sinceCancel.start();
        cmp.Cancel();
    });
    cmp.Execute();
    const double cancelMs = sinceCancel.isValid() ? Ms(sinceCancel) : -1;
    stopper.join();
    std::printf("cancel from another thread ended the diff in %.1f ms (goal under 100); cancelled %s\n",
                cancelMs, cmp.Cancelled() ? "yes" : "no");
    return 0;
}
