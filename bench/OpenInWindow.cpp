// A file of 10,000 tables (each with an index, a trigger and a foreign key)
// opened in the real main window, built through the view registry as the
// program builds it: the time until its tables are listed in the painted
// tree, the longest wait between two turns of the event loop from the open
// until three seconds after it (what a user's click waits at most), the
// main thread's CPU in those three seconds, the statements the open ran that
// read the schema, and then the Schema and DDL tabs: the time until each
// shows its report of the whole schema painted, and the main thread's CPU in
// the ten seconds after each; last, a click on a table's node in the tree
// until the Data tab has painted the table's first rows. Beside them the
// sqlite3 shell counting the file's schema rows, run only while this process
// is idle: three times before the open (the window shown, nothing read yet)
// and three times after everything the open started has ended, the median
// of the six printed with the process's own CPU during them, and last the
// open's time over that median. Offscreen, or on the platform
// KORVANE_BENCH_PLATFORM names. KORVANE_BENCH_SMOKE=1 runs 50 tables with
// one second of watching. KORVANE_BENCH_GAPS=1 also prints every wait of a
// posted call over 60 ms during the open, and every wait of the timer over
// 60 ms from the open on, with the progress texts
// reported last before and at its end, and the time of each progress text's
// first report (where the time went); a wait that holds a tab's show ends at
// "<caption> tab shown and painted". The tables count as listed at the end
// of the first paint of the tree that shows all of them; the open's end
// (every detail read) is printed beside it. KORVANE_BENCH_SCHEMA_COPY names
// a file that keeps the generated schema (made there when missing, copied
// from there when present): making 10,000 tables takes the engine a minute
// or more, which repeated runs need not pay.

#include "BenchProcess.h"
#include "BenchSchema.h"
#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MainView.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.MetadataList.h"
#include "Korvane.SchemaTree.h"
#include "Korvane.Settings.h"
#include "Korvane.TreeViewAdapter.SQLiteMetadata.h"
#include "Zel.Binding.Action.h"
#include "Zel.DBGrid.DX.h"
#include "Zel.OperationProgress.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.Progress.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <Qsci/qsciscintilla.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QEventLoop>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTabBar>

#include <algorithm>
#include <vector>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

// The last progress text and the number of reports so far, for the waits.
QString gLastReport;
// Started with the open: when each progress text was first reported.
QElapsedTimer gOpenClock;
qint64 gReports = 0;

double ThreadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The longest time between two ticks of a 5 ms timer while it runs.
class TGapWatch
{
public:
    TGapWatch()
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const qint64 now = FClock.nsecsElapsed();
            FLongest = std::max(FLongest, now - FLast);
            if (FPrintGaps && now - FLast > 60'000'000)
                std::printf("  timer wait %.0f ms ending at %.0f ms: from \"%s\" to \"%s\"\n", double(now - FLast) / 1e6,
                            double(now) / 1e6, qPrintable(FReportAtLast), qPrintable(gLastReport));
            FReportAtLast = gLastReport;
            FLast = now;
        });
    }
    void Start()
    {
        FClock.start();
        FLast = 0;
        FLongest = 0;
        FTimer.start();
    }
    double LongestMs() const { return double(FLongest) / 1e6; }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0, FLongest = 0;
    const bool FPrintGaps = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_GAPS");
    QString FReportAtLast;
};

// The longest time between two deliveries of a call that posts itself again
// each time it runs: how long a posted call (and a paint) waits. Timers are
// held back while the window's Stop strip pumps, so the 5 ms timer above
// cannot see those turns; this can.
class TPostedWatch
{
public:
    void Start()
    {
        FClock.start();
        FLast = 0;
        FLongest = 0;
        FRunning = true;
        Post();
    }
    void Stop()
    {
        FLongest = std::max(FLongest, FClock.nsecsElapsed() - FLast);
        FRunning = false;
    }
    double LongestMs() const { return double(FLongest) / 1e6; }

private:
    void Post()
    {
        QMetaObject::invokeMethod(qApp, [this] {
            if (!FRunning)
                return;
            const qint64 now = FClock.nsecsElapsed();
            FLongest = std::max(FLongest, now - FLast);
            if (FPrintGaps && now - FLast > 60'000'000)
                std::printf("  wait %.0f ms ending at %.0f ms: from \"%s\" to \"%s\" (%lld reports)\n",
                            double(now - FLast) / 1e6, double(now) / 1e6, qPrintable(FReportAtLast),
                            qPrintable(gLastReport), gReports - FReportsAtLast);
            FReportAtLast = gLastReport;
            FReportsAtLast = gReports;
            FLast = now;
            Post();
        }, Qt::QueuedConnection);
    }

    QElapsedTimer FClock;
    qint64 FLast = 0, FLongest = 0;
    bool FRunning = false;
    const bool FPrintGaps = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_GAPS");
    QString FReportAtLast;
    qint64 FReportsAtLast = 0;
};

// Runs the event loop for Ms milliseconds; answers the main thread's CPU seconds in them.
double CpuWhileIdle(int ms)
{
    const double before = ThreadCpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return ThreadCpuSeconds() - before;
}

// Selects the main tab whose caption is Caption; answers its page.
QWidget* ShowPage(TKorvaneMainViewPanel* panel, const QString& caption)
{
    TZelPageControl* pages = panel->PageControl();
    for (int i = 0; i < pages->count(); ++i)
        if (pages->tabText(i).remove(u'&') == caption) {
            pages->setCurrentIndex(i);
            return pages->widget(i);
        }
    return nullptr;
}

// The same; answers the page's editor.
QsciScintilla* ShowTab(TKorvaneMainViewPanel* panel, const QString& caption)
{
    QWidget* page = ShowPage(panel, caption);
    return page ? page->findChild<QsciScintilla*>() : nullptr;
}

// A user's click on the node of Table in the tree, with the Data tab shown:
// the seconds until the grid holds the table's rows and has painted them
// (-1 when that does not happen within 20 s).
double ClickTableUntilRowsPainted(TKorvaneMainViewModel* vm, TKorvaneMainViewPanel* panel, const QString& table)
{
    TDLSQLiteMetadata* md = vm->MetadataList()->CurrentMetadata();
    TBaseTableInfo* item = nullptr;
    if (!md || !md->FindTable(table, item))
        return -1;
    QWidget* page = ShowPage(panel, u"Data"_s);
    auto* grid = page ? page->findChild<TZelDBGridDX*>() : nullptr;
    if (!grid)
        return -1;
    gLastReport = u"Data tab shown"_s;
    CpuWhileIdle(500);   // what the tab shows settles first
    TKorvaneSchemaTree* tree = panel->TreeView();
    QElapsedTimer timer;
    timer.start();
    QTreeWidgetItem* node = tree->FindNode(item);
    if (!node)
        return -1;
    tree->scrollToItem(node);
    const QPoint at = tree->visualItemRect(node).center();
    QWidget* viewport = tree->viewport();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    gLastReport = u"table clicked"_s;
    while (timer.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        TDataSet* ds = grid->DataSet();
        if (ds && ds->Active() && ds->RecordCount() > 0 && grid->View()) {
            grid->View()->viewport()->repaint();
            return ElapsedSeconds(timer);
        }
    }
    return -1;
}

// Counts the statements of every database the list opens, as the SQL log
// sees them (the profile hook, chained to the log's own).
class TStatementCount : public QObject
{
public:
    explicit TStatementCount(TMetadataList* list)
    {
        list->TZelObjectListBase::AddObserver(TZelCollectionNotifyEvent::Of<&TStatementCount::ListChanged>(this));
    }
    struct TCounts
    {
        int Schema = 0;    // reads of the schema table
        int Pragmas = 0;   // per-object pragmas (columns, indexes, keys)
        int Total = 0;
        QStringList SchemaSQL;   // the schema-table reads, in order
    };
    TCounts Counts;

private:
    void ListChanged(QObject*, QObject* item, TZelCollectionNotification action)
    {
        auto* md = qobject_cast<TDLSQLiteMetadata*>(item);
        TDLSQLiteDatabase* db = md ? md->Database() : nullptr;
        if (action != vnAdded || !db)
            return;
        db->SetOnProfile([this, previous = db->OnProfile()](QObject* sender, const QString& sql, quint64 ns) {
            ++Counts.Total;
            const QString lower = sql.toLower();
            if (lower.contains(u"sqlite_master"_s) || lower.contains(u"sqlite_schema"_s)
                || lower.contains(u"sqlite_temp_master"_s)) {
                ++Counts.Schema;
                Counts.SchemaSQL.append(sql.simplified().left(100));
            } else if (lower.startsWith(u"pragma"_s) || lower.contains(u"pragma_"_s))
                ++Counts.Pragmas;
            if (previous)
                previous(sender, sql, ns);
        });
    }
};

// Passes every report on to the window and counts the texts seen.
class TCountingSink : public IProgress
{
public:
    explicit TCountingSink(IProgress* target) : FTarget(target) {}
    void DoProgress(const QString& Message, int Value, int Total) override
    {
        if (FKeepLast && !Texts.contains(Message))
            std::printf("  %.0f ms: \"%s\" first reported\n", double(gOpenClock.nsecsElapsed()) / 1e6,
                        qPrintable(Message));
        ++Texts[Message];
        if (FKeepLast) {
            gLastReport = Total != 0 ? u"%1 %2/%3"_s.arg(Message).arg(Value).arg(Total) : Message;
            ++gReports;
        }
        FTarget->DoProgress(Message, Value, Total);
    }
    QHash<QString, int> Texts;

private:
    IProgress* FTarget;
    const bool FKeepLast = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_GAPS");
};

int TreeTables(QTreeWidgetItem* database)
{
    int count = 0;
    for (int i = 0; i < database->childCount(); ++i)
        count += std::max(1, database->child(i)->childCount() > 0 && database->child(i)->text(0) == u"Tables"_s
                                 ? database->child(i)->childCount()
                                 : 1);
    return count;
}

// The first paint of the tree's viewport that shows a database with all of
// its tables: the seconds from Timer's start until that paint has ended.
class TListedPaint : public QObject
{
public:
    TListedPaint(QTreeWidget* tree, int tables, QElapsedTimer& timer)
        : FTree(tree), FTables(tables), FTimer(timer)
    {
        FTree->viewport()->installEventFilter(this);
    }
    double Seconds = -1;
    int InTree = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || Seconds >= 0 || FTree->topLevelItemCount() == 0)
            return false;
        const int listed = TreeTables(FTree->topLevelItem(0));
        if (listed < FTables)
            return false;
        // Painted here, inside the same paint, so that the time includes it.
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        Seconds = ElapsedSeconds(FTimer);
        InTree = listed;
        return true;
    }

private:
    QTreeWidget* FTree;
    const int FTables;
    QElapsedTimer& FTimer;
};

double ProcessCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs the event loop until the whole process (every thread of it) has used
// under 2 ms of CPU in 100 ms, or for 30 s at most: what the shell's figure
// needs beside it on the same cores.
void UntilProcessIdle()
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        const double before = ProcessCpuSeconds();
        CpuWhileIdle(100);
        if (ProcessCpuSeconds() - before < 0.002)
            return;
    }
}

// The shell's count of the file's schema rows, run while this process is idle.
struct TShellRuns
{
    std::vector<double> Seconds;
    double OwnCpu = 0;   // this process's CPU while the shell ran
    bool Ok = true;

    void Run(const QString& shell, const QString& file, int times)
    {
        UntilProcessIdle();
        for (int i = 0; i < times; ++i) {
            const double before = ProcessCpuSeconds();
            const TProcessRun run = RunProcess(shell, {file, u"select count(*) from sqlite_schema"_s}, QString());
            OwnCpu += ProcessCpuSeconds() - before;
            Ok = Ok && run.Ok;
            Seconds.push_back(run.Seconds);
        }
    }
    double Median() const
    {
        std::vector<double> sorted = Seconds;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.empty())
            return 0;
        const std::size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("KORVANE_BENCH_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else
        qputenv("QT_QPA_PLATFORM", qgetenv("KORVANE_BENCH_PLATFORM"));
    QApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const int tables = smoke ? 50 : 10000;
    const int watchMs = smoke ? 1000 : 3000;
    const int tabWatchMs = smoke ? 1000 : 10000;
    TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    if (!driver->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)))
        return 1;
    KorvaneBaseSettings()->SetRememberOpenDatabases(false);
    KorvaneBaseSettings()->SetUseDefaultAlias(true);
    SettingsObject()->SetSingleInstance(false);
    // KORVANE_BENCH_WORDWRAP=0 shows the DDL tab with lines not wrapped (the
    // setting is on by default).
    if (qEnvironmentVariable("KORVANE_BENCH_WORDWRAP") == u"0"_s)
        SettingsObject()->SetWordWrap(false);

    QTemporaryDir dir;
    const QString kept = qEnvironmentVariable("KORVANE_BENCH_SCHEMA_COPY");
    QString file;
    if (!kept.isEmpty() && !smoke && QFile::exists(kept)) {
        file = dir.filePath(u"schema.db"_s);
        if (!QFile::copy(kept, file))
            return 1;
    } else {
        file = MakeLargeSchemaFile(dir, tables);
        if (!kept.isEmpty() && !smoke && !QFile::copy(file, kept))
            return 1;
    }
    // The table the click opens has rows to show.
    const QString clicked = u"t_%1"_s.arg(tables / 2, 5, 10, QChar(u'0'));
    {
        TDLSQLiteDatabase filler;
        filler.SetSQLite3Driver(driver);
        filler.SetFileName(file);
        filler.SetConnected(true);
        filler.Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000) "
                       "insert into %1 (name, price) select 'row ' || i, i * 1.5 from n"_s
                           .arg(clicked));
    }

    TViewModel* created = nullptr;
    QObject* view = nullptr;
    CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, created, view);
    auto* vm = static_cast<TKorvaneMainViewModel*>(created);
    auto* form = qobject_cast<TViewForm*>(view);
    auto* panel = form ? form->findChild<TKorvaneMainViewPanel*>() : nullptr;
    if (!vm || !panel)
        return 1;
    TStatementCount statements(vm->MetadataList());
    // KORVANE_BENCH_NOSTRIP=1: the open's Stop strip never shows (and so never pumps).
    if (!qEnvironmentVariableIsEmpty("KORVANE_BENCH_NOSTRIP"))
        panel->OpenProgress()->SetDelay(1000000000);
    // KORVANE_BENCH_NOLISTING=1: the tree is not told of the tables listed
    // ahead of their details, so it shows them when the read has ended, as
    // it did before the listing (the peer of the listed figure).
    if (!qEnvironmentVariableIsEmpty("KORVANE_BENCH_NOLISTING"))
        ActionBinding().Remove(vm->MetadataList(), u"OnObjectsListed"_s, vm->TreeViewAdapter(),
                               u"MetadataObjectsListed"_s);
    form->resize(1200, 800);
    form->show();
    while (panel->FirstPaintPending())
        QApplication::processEvents(QEventLoop::AllEvents, 10);

    const QString shell = smoke ? QString() : QStandardPaths::findExecutable(u"sqlite3"_s);
    TShellRuns shellRuns;
    if (!shell.isEmpty())
        shellRuns.Run(shell, file, 3);

    auto sink = std::make_shared<TCountingSink>(panel);
    SetProgress(sink);
    TGapWatch gaps;
    gaps.Start();
    TPostedWatch posted;
    posted.Start();
    QElapsedTimer timer;
    TListedPaint listedPaint(panel->TreeView(), tables, timer);
    timer.start();
    gOpenClock.start();
    if (!vm->OpenDatabase(file, QString(), false)) {
        std::printf("the open did not happen\n");
        return 1;
    }
    posted.Stop();
    std::printf("tree rebuilds during the open: %d, tree updates: %d\n", sink->Texts.value(u"Rebuilding tree..."_s),
                sink->Texts.value(u"Updating tree..."_s));
    QTreeWidgetItem* database = panel->TreeView()->topLevelItem(0);
    panel->TreeView()->repaint();
    const double ended = ElapsedSeconds(timer);
    const int inTree = database ? TreeTables(database) : 0;
    const double listed = listedPaint.Seconds >= 0 ? listedPaint.Seconds : ended;
    const double openCpu = CpuWhileIdle(watchMs);
    const double openGap = gaps.LongestMs();
    // The counting sink stays for the watching: the timer's waits name the reports around them.
    SetProgress(std::shared_ptr<IProgress>(std::shared_ptr<void>(), static_cast<IProgress*>(panel)));
    const TStatementCount::TCounts opened = statements.Counts;

    double shown[2] = {}, cpu[2] = {};
    int lines[2] = {};
    const QString captions[2] = {u"Schema"_s, u"DDL"_s};
    for (int i = 0; i < 2; ++i) {
        timer.restart();
        QsciScintilla* editor = ShowTab(panel, captions[i]);
        if (!editor)
            return 1;
        editor->viewport()->repaint();
        shown[i] = ElapsedSeconds(timer);
        // the timer's next wait, which holds this show, is named after it
        gLastReport = captions[i] + u" tab shown and painted"_s;
        lines[i] = editor->lines();
        cpu[i] = CpuWhileIdle(tabWatchMs);
    }

    const double click = ClickTableUntilRowsPainted(vm, panel, clicked);

    std::printf("schema: %d tables, each with an index, a trigger and a foreign key; %s platform\n", tables,
                qPrintable(QGuiApplication::platformName()));
    std::printf("open until its tables are listed in the painted tree: %.3f s (%d in the tree)\n", listed,
                listedPaint.Seconds >= 0 ? listedPaint.InTree : inTree);
    std::printf("open until it has ended, the tree painted: %.3f s (%d in the tree)\n", ended, inTree);
    std::printf("longest wait of the event loop, the open and %d ms after: %.0f ms (goal under 100 ms)\n", watchMs,
                openGap);
    std::printf("longest wait of a posted call (and a paint) during the open: %.0f ms\n", posted.LongestMs());
    std::printf("main thread CPU in the %d ms after the open:          %.3f s\n", watchMs, openCpu);
    std::printf("statements of the open and %d ms after: %d; %d read the schema table, %d per-object pragmas\n",
                watchMs, opened.Total, opened.Schema, opened.Pragmas);
    for (const QString& sql : opened.SchemaSQL)
        std::printf("  %s\n", qPrintable(sql));
    for (int i = 0; i < 2; ++i)
        std::printf("%-6s tab shown and painted: %.3f s (%d lines); main thread CPU in the %d ms after: %.3f s\n",
                    qPrintable(captions[i]), shown[i], lines[i], tabWatchMs, cpu[i]);

    std::printf("click on a table in the tree until its first rows are painted in the Data tab: %.3f s (goal 300 ms)\n",
                click);

    if (shell.isEmpty()) {
        std::printf("sqlite3 shell: not run\n");
        return 0;
    }
    // Everything the open started (the Schema report's slices among them) has ended by now.
    shellRuns.Run(shell, file, 3);
    QStringList each;
    for (double seconds : shellRuns.Seconds)
        each.append(QString::number(seconds, 'f', 3));
    const double shellMedian = shellRuns.Median();
    std::printf("sqlite3 shell, select count(*) from sqlite_schema, this process idle: %.3f s median "
                "(3 before the open, 3 after: %s; this process's CPU meanwhile %.3f s)\n",
                shellMedian, qPrintable(each.join(u", "_s)), shellRuns.OwnCpu);
    std::printf("open until it has ended / that shell count: %.2fx (goal within 3x)\n",
                shellMedian > 0 ? ended / shellMedian : 0.0);
    return shellRuns.Ok ? 0 : 1;
}
