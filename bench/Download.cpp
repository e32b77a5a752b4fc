// Downloads and digests against the command-line tools: a 256 MiB file
// fetched from a local HTTP server into a file (DownloadToFile) beside
// `curl -o` of the same address, and the MD5 of a 1 GiB file (FileMD5)
// beside `md5sum`. Both tools run as programs of their own, without a shell.
// Each figure is the best of its runs; the files are deleted afterwards.
// bench_Download download|md5 runs one of the two. KORVANE_BENCH_SMOKE=1
// uses a few MiB and runs each once.

#include "Zel.System.Initialization.h"
#include "Zel.System.MD5.h"
#include "Zel.Test.HttpServer.h"
#include "Zel.WebUpdate.Tools.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// A file of Size bytes from a fixed seed, written in 4 MiB blocks.
void MakeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot create %s", qPrintable(path));
    std::mt19937_64 random(20261217);
    QByteArray block(4 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < size;) {
        auto* words = reinterpret_cast<quint64*>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i)
            words[i] = random();
        const qint64 n = std::min<qint64>(block.size(), size - written);
        if (file.write(block.constData(), n) != n)
            qFatal("cannot write %s", qPrintable(path));
        written += n;
    }
}

// Runs program without a shell; its standard output, empty on failure.
QByteArray Run(const QString& program, const QStringList& args, double& seconds)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    process.waitForFinished(-1);
    seconds = double(clock.nsecsElapsed()) / 1e9;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return {};
    }
    return process.readAllStandardOutput();
}

double Time(const std::function<void()>& f)
{
    QElapsedTimer clock;
    clock.start();
    f();
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const qint64 downloadSize = smoke ? (4 << 20) : (qint64(256) << 20);
    const qint64 digestSize = smoke ? (8 << 20) : (qint64(1) << 30);
    const int runs = smoke ? 1 : 3;
    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("no temporary folder");
    int failed = 0;
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    if (only.isEmpty() || only == u"download"_s) {
        const QString source = dir.filePath(u"served.bin"_s);
        MakeFile(source, downloadSize);
        ZelTest::TLoopbackHttpServer server;
        ZelTest::THttpRoute route;
        route.BodyFile = source;
        server.SetRoute(u"/file.bin"_s, route);
        const QString url = server.Url(u"/file.bin"_s);
        const QString ours = dir.filePath(u"ours.bin"_s);
        const QString theirs = dir.filePath(u"curl.bin"_s);
        double best = 1e9, bestCurl = 1e9;
        for (int i = 0; i < runs + (smoke ? 0 : 1); ++i) {   // the first full-size round warms up
            bool abort = false;
            qint64 total = 0, lastRead = 0, done = 0;
            bool ok = false;
            const double t = Time([&] { ok = DownloadToFile(url, true, ours, abort, 0, total, lastRead, done, {}); });
            double tc = 0;
            Run(u"curl"_s, {u"-s"_s, u"-S"_s, u"-f"_s, u"-o"_s, theirs, url}, tc);
            if (!ok || QFileInfo(ours).size() != downloadSize || QFileInfo(theirs).size() != downloadSize) {
                std::fprintf(stderr, "download failed\n");
                failed = 1;
                break;
            }
            if (i > 0 || smoke) {
                best = std::min(best, t);
                bestCurl = std::min(bestCurl, tc);
            }
        }
        if (!failed && FileMD5(ours) != FileMD5(source))
            failed = 1;
        const double mib = double(downloadSize) / (1 << 20);
        std::printf("MiB/s  %.0f   (DownloadToFile, %.0f MiB from a loopback server into a file; curl -o: %.0f MiB/s,"
                    " time ratio %.2fx)\n",
                    mib / best, mib, mib / bestCurl, best / bestCurl);
        QFile::remove(source);
        QFile::remove(ours);
        QFile::remove(theirs);
    }

    if (only.isEmpty() || only == u"md5"_s) {
        const QString file = dir.filePath(u"digest.bin"_s);
        MakeFile(file, digestSize);
        double best = 1e9, bestTool = 1e9;
        QString digest, toolDigest;
        for (int i = 0; i < (smoke ? 1 : 2); ++i) {
            best = std::min(best, Time([&] { digest = FileMD5(file); }));
            double t = 0;
            toolDigest = QString::fromLatin1(Run(u"md5sum"_s, {file}, t).left(32)).toUpper();
            bestTool = std::min(bestTool, t);
        }
        if (digest != toolDigest) {
            std::fprintf(stderr, "digests differ: %s %s\n", qPrintable(digest), qPrintable(toolDigest));
            failed = 1;
        }
        const double mib = double(digestSize) / (1 << 20);
        std::printf("MiB/s  %.0f   (FileMD5 of a %.0f MiB file; md5sum: %.0f MiB/s, time ratio %.2fx)\n", mib / best,
                    mib, mib / bestTool, best / bestTool);
        QFile::remove(file);
    }
    return failed;
}
