// "Yes to all" over a large script in the code editor: a 10 MB text with
// 100,000 occurrences (one per line of 100 bytes), the first one confirmed and every further one
// replaced without asking. Prints milliseconds at half and full size (a
// linear run doubles), beside sed 's/old/new/g' on the same text.
//   bench_ReplaceAll [megabytes]   (10 by default)
// KORVANE_BENCH_SMOKE=1 uses a tiny text.

#include "BenchProcess.h"
#include "Zel.SynSearch.h"
#include "Zel.System.Initialization.h"

#include <Qsci/qsciscintilla.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Lines of 100 bytes; every line holds "old" once.
QString Script(qsizetype bytes)
{
    QString text;
    text.reserve(bytes + 128);
    for (qint64 i = 0; text.size() < bytes; ++i) {
        QString line = u"update customer set name = 'old' where id = %1;"_s.arg(i, 10, 10, u'0');
        line = line.leftJustified(99, u' ') + u'\n';
        text += line;
    }
    return text;
}

// Milliseconds of one replace run; Count gets the number replaced.
double ReplaceAll(const QString& text, int& count)
{
    QsciScintilla editor;
    editor.setText(text);
    SetEditorReplaceTextEvent(&editor, [](QObject*, const QString&, const QString&, int, int, TSynReplaceAction& a) {
        a = raReplaceAll;
    });
    TSynEditSearch engine;
    SetEditorSearchEngine(&editor, &engine);
    QElapsedTimer timer;
    timer.start();
    count = SynSearchReplace(&editor, u"old"_s, u"new"_s, ssoReplace | ssoReplaceAll | ssoPrompt | ssoEntireScope);
    const double ms = timer.nsecsElapsed() / 1e6;
    SetEditorSearchEngine(&editor, nullptr);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const qsizetype bytes = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 10) * 1000 * 1000 / (smoke ? 1000 : 1);
    const QString full = Script(bytes);
    const QString half = Script(bytes / 2);
    int halfCount = 0, fullCount = 0;
    double halfMs = ReplaceAll(half, halfCount);
    double fullMs = ReplaceAll(full, fullCount);
    halfMs = std::min(halfMs, ReplaceAll(half, halfCount));
    fullMs = std::min(fullMs, ReplaceAll(full, fullCount));

    QTemporaryDir dir;
    const QString file = dir.filePath(u"script.sql"_s);
    QFile out(file);
    double sedMs = -1;
    const QString sed = QStandardPaths::findExecutable(u"sed"_s);
    if (out.open(QIODevice::WriteOnly) && out.write(full.toUtf8()) > 0) {
        out.close();
        if (!sed.isEmpty()) {
            const TProcessRun run = Best(3, [&] { return RunProcess(sed, {u"s/old/new/g"_s, file}, QString()); });
            sedMs = run.Ok ? run.Seconds * 1000 : -1;
        }
    }
    std::printf("ms  %.0f   (yes to all, %lld bytes, %d occurrences; half size %.0f ms for %d; sed: %.0f ms)\n", fullMs,
                qint64(full.size()), fullCount, halfMs, halfCount, sedMs);
    return fullCount > 0 ? 0 : 1;
}
