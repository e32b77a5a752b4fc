// The SQL log (offscreen, its tab on screen): 100,000 Add calls from four
// threads, entries written per second on the UI thread and how many times
// the grid was let repaint (one per burst), then a burst on the UI thread.
// Arguments: [entries]. KORVANE_BENCH_SMOKE=1 runs a tiny size once.

#include "Korvane.LogView.h"
#include "Korvane.LogViewModel.h"
#include "Zel.PageControl.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.ViewFactory.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const int entries = argc > 1 ? QByteArray(argv[1]).toInt() : (smoke ? 400 : 100000);
    constexpr int kThreads = 4;

    TKorvaneLogViewModel vm;
    TZelPageControl pages;
    pages.resize(1000, 600);
    TZelTabSheet* page = pages.AddTab(u"?"_s);
    TViewFactory::GetViewFactoryClass(vm.metaObject())->BindViewModelToView(&vm, nullptr, page);
    pages.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> workers;
    for (int w = 0; w < kThreads; ++w)
        workers.emplace_back([&vm, w, entries] {
            const qint64 tid = TKorvaneLogViewModel::CurrentThreadID();
            for (int i = 0; i < entries / kThreads; ++i)
                vm.Add(nullptr, u"select %1 from worker_%2"_s.arg(i).arg(w), QString(), 1, -1, tid);
        });
    const int repaintsBefore = vm.RepaintCount();
    while (vm.LastEntryNumber() < qint64(entries / kThreads) * kThreads)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double writtenMs = double(timer.nsecsElapsed()) / 1e6;
    for (auto& w : workers)
        w.join();
    while (vm.RepaintCount() == repaintsBefore)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const int repaints = vm.RepaintCount() - repaintsBefore;

    timer.restart();
    const int uiBurst = smoke ? 100 : 10000;
    for (int i = 0; i < uiBurst; ++i)
        vm.Add(nullptr, u"select 1"_s, QString(), 0, -1, 1);
    const double uiMs = double(timer.nsecsElapsed()) / 1e6;

    std::printf("entries/s %10.0f   (%d Add calls from %d threads, written on the UI thread in %.1f ms)\n",
                double(entries) / (writtenMs / 1000.0), entries, kThreads, writtenMs);
    std::printf("grid repaints %d for the burst (goal 1)\n", repaints);
    std::printf("UI-thread entries/s %10.0f   (%d Add calls)\n", double(uiBurst) / (uiMs / 1000.0), uiBurst);
    return 0;
}
