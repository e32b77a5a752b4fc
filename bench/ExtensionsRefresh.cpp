// The Extensions tab's refresh with the test extension library registering
// 1,000 functions and 100 collations, listed as an automatic extension and
// loaded into the current database (the list, the probe, the grids' data and
// the highlighters' names), in milliseconds per refresh; beside the sqlite3
// shell loading the same library and counting pragma_function_list as a
// whole process. Medians of several runs.
// KORVANE_BENCH_SMOKE=1 runs everything once.

#include "BenchProcess.h"
#include "Korvane.ExtensionsViewModel.h"
#include "Korvane.MetadataList.h"
#include "Zel.SQLite3.DatabaseExt.h"
#include "Zel.SQLite3.Driver.Hack.Extensions.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const QString lib = QString::fromUtf8(ZEL_SQLITE_TEST_EXTENSION);
    const QString entry = u"zel_test_ext_many"_s;
    auto* driver = dynamic_cast<TSQLite3DriverHackExtensions*>(SQLite3Drivers().SQLite3Driver());
    if (!driver || !driver->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary))) {
        std::fprintf(stderr, "no SQLite library\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(u"bench.db"_s);
    {
        TDLSQLiteDatabase maker;
        maker.SetSQLite3Driver(driver);
        maker.SetFileName(file);
        maker.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    }
    driver->sqlite3drv_auto_load_extension(lib, entry);
    TMetadataList list;
    list.OpenDatabase(file, u"bench"_s, false, {}, nullptr);
    TDLSQLiteMetadata* md = list.FindAlias(u"bench"_s);
    auto* db = list.DatabaseOf(md);
    db->LoadExtension(lib, entry);
    db->RememberExtension(lib, entry, false);

    TKorvaneExtensionsViewModel model;
    model.SetMetadata(md);
    if (model.CurrentExtension() == nullptr || model.CurrentExtension()->Functions()->Count() != 1000
        || model.CurrentExtension()->Collations()->Count() != 100) {
        std::fprintf(stderr, "the probe did not record the library's registrations\n");
        return 1;
    }
    const int runs = smoke ? 1 : 7;
    std::vector<double> refresh;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        model.RefreshProfiles();
        refresh.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    // Of that, the list's part: one probe of the library.
    std::vector<double> probe;
    for (int i = 0; i < runs; ++i) {
        KorvaneExtensions::TExtensionList fresh;
        QElapsedTimer clock;
        clock.start();
        fresh.Update(db);
        probe.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::vector<double> shell;
    for (int i = 0; i < runs; ++i) {
        const TProcessRun run = RunProcess(u"/usr/bin/sqlite3"_s,
                                           {u":memory:"_s, u".load "_s + lib + u' ' + entry,
                                            u"select count(*) from pragma_function_list"_s},
                                           {});
        if (!run.Ok) {
            std::fprintf(stderr, "the sqlite3 shell did not run\n");
            return 1;
        }
        shell.push_back(run.Seconds * 1000);
    }
    std::printf("Extensions tab refresh (1,000 functions, 100 collations): %.2f ms per refresh\n", Median(refresh));
    std::printf("  of which the list and its probe: %.2f ms\n", Median(probe));
    std::printf("sqlite3 shell loading the library and counting pragma_function_list: %.2f ms\n", Median(shell));
    std::printf("ratio: %.2f\n", Median(refresh) / Median(shell));
    driver->sqlite3drv_reset_auto_extension();
    return 0;
}
