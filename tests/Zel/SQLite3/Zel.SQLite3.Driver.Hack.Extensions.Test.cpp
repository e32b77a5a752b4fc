/*
 * Checks that the driver's registry of automatic extensions and the engine's own list stay in step
 * through registering, suspending, resuming, resetting and unloading. The fixture binds the system
 * library to a driver of its own and registers entry points of a small test extension. Opening an
 * in-memory connection makes the engine run the active entry points, and the extension counts
 * those runs. The count can include earlier runs, so the tests compare it before and after. Change
 * notifications and log lines are collected beside it, and a test clears them when its setup has
 * already caused some.
 */
#include "Zel.SQLite3.Driver.Hack.Extensions.h"

#include "Zel.SQLite3.Extensions.h"
#include "Zel.System.Logging.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// The test extension's own record of the connections its entry points ran for.
int ExtensionRuns()
{
    // RTLD_NOLOAD yields a handle only if the library is already in memory, so asking for the
    // count never loads it. The handle is still a reference and must be closed, or the library
    // could not be unloaded later. A missing counter function gives -1.
    void* lib = dlopen(ZEL_SQLITE_TEST_EXTENSION, RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        return 0;   // never loaded: it never ran
    auto count = reinterpret_cast<int (*)()>(dlsym(lib, "zel_test_ext_count"));
    const int n = count ? count() : -1;
    dlclose(lib);
    return n;
}

class DriverExtensionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDriver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        // Hooked up after the load, so that FChanged counts only what a test does itself.
        FDriver.OnAutoExtensionsChanged = [this](TSQLite3Driver*) { ++FChanged; };
    }

    // Opens and closes an in-memory connection: every active automatic extension runs once.
    void OpenOnce()
    {
        sqlite3* raw = nullptr;
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(FDriver.sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        FDriver.sqlite3_close(raw);
    }

    const QString FLib = QString::fromUtf8(ZEL_SQLITE_TEST_EXTENSION);
    TSQLite3DriverHackExtensions FDriver;
    int FChanged = 0;
    TCollectedLog FLog;
};

} // namespace

TEST_F(DriverExtensionsTest, RegistersOncePerLibraryAndExactEntryPoint)
{
    FDriver.sqlite3drv_auto_load_extension(FLib, u"zel_test_ext_init"_s);
    // The repeated registration raises no error and is no change: the count stays at 1 and the
    // notification below has come once.
    FDriver.sqlite3drv_auto_load_extension(FLib, u"zel_test_ext_init"_s);
    ASSERT_EQ(FDriver.AutoExtensions().Count(), 1);
    const TSQLiteExtension* item = FDriver.AutoExtensions()[0];
    EXPECT_TRUE(item->Auto());
    EXPECT_NE(item->ExtensionHandle, nullptr);
    EXPECT_EQ(item->EntryPointAddr, dlsym(item->ExtensionHandle, "zel_test_ext_init"));
    EXPECT_EQ(FDriver.AutoExtensions().FindByEntryPointAddr(item->EntryPointAddr), item);
    EXPECT_EQ(FChanged, 1);
    EXPECT_TRUE(FLog.Lines().contains(u"auto extension registered: libzeltestext.so (zel_test_ext_init)"_s))
        << FLog.Lines().join(u'\n').toStdString();

    // The same library under another path spelling is the same file; the entry point is compared exactly.
    const QString dotted = QFileInfo(FLib).path() + u"/./"_s + QFileInfo(FLib).fileName();
    FDriver.sqlite3drv_auto_load_extension(dotted, u"zel_test_ext_init"_s);
    EXPECT_EQ(FDriver.AutoExtensions().Count(), 1);
    // A second entry point of the same library is an extension of its own, so the registry grows
    // to 2 and each new connection runs both.
    FDriver.sqlite3drv_auto_load_extension(FLib, u"sqlite3_zeltestext_init"_s);
    EXPECT_EQ(FDriver.AutoExtensions().Count(), 2);

    const int before = ExtensionRuns();
    OpenOnce();
    EXPECT_EQ(ExtensionRuns(), before + 2);   // both entry points ran for the new connection
}

TEST_F(DriverExtensionsTest, FailedRegistrationsAddNothing)
{
    QTemporaryDir dir;
    const QString notALibrary = dir.path() + u"/plain.so"_s;
    // The file exists but is no shared object, so the failure comes from the loader and not from a
    // missing path.
    WriteFile(notALibrary, "not a library");
    const QString loadError = RaisedMessage([&] { FDriver.sqlite3drv_auto_load_extension(notALibrary, u"x"_s); });
    EXPECT_TRUE(loadError.startsWith(u"Could not load library: "_s + notALibrary + u"\r\n"_s)) << loadError.toStdString();
    // Here the library itself loads and only the symbol is missing. The registry must still stay
    // empty and send no notification.
    EXPECT_EQ(RaisedMessage([&] { FDriver.sqlite3drv_auto_load_extension(FLib, u"no_such_init"_s); }),
        u"Entry point no_such_init not found in library: "_s + FLib);
    // An empty name leaves two blanks.
    EXPECT_EQ(RaisedMessage([&] { FDriver.sqlite3drv_auto_load_extension(FLib, QString()); }),
        u"Entry point  not found in library: "_s + FLib);
    EXPECT_EQ(FDriver.AutoExtensions().Count(), 0);
    EXPECT_EQ(FChanged, 0);
}

TEST_F(DriverExtensionsTest, NestedSuspensionRestoresAtTheOutermostResume)
{
    FDriver.sqlite3drv_auto_load_extension(FLib, u"zel_test_ext_init"_s);
    // The registration has already sent a notification and written a log line; both are cleared so
    // that the checks below see the suspension alone.
    FChanged = 0;
    FLog.Clear();
    FDriver.sqlite3drv_suspend_auto_extensions();
    FDriver.sqlite3drv_suspend_auto_extensions();
    EXPECT_TRUE(FDriver.Suspended());
    int runs = ExtensionRuns();
    OpenOnce();
    EXPECT_EQ(ExtensionRuns(), runs);   // withdrawn from the engine
    // The depth goes from 2 to 1, and the extension must stay withdrawn. Only the next call brings
    // it to 0 and registers it with the engine again.
    FDriver.sqlite3drv_resume_auto_extensions();
    OpenOnce();
    EXPECT_EQ(ExtensionRuns(), runs);   // still withdrawn
    FDriver.sqlite3drv_resume_auto_extensions();
    OpenOnce();
    EXPECT_EQ(ExtensionRuns(), runs + 1);
    EXPECT_EQ(FDriver.AutoExtensions().Count(), 1);   // the registry kept it throughout
    // Two suspensions and two resumes leave one line each, so the inner pair is silent. The
    // registry never changed, hence no notification either.
    EXPECT_EQ(FLog.Lines(), (QStringList{u"auto extensions suspended: 1"_s, u"auto extensions resumed: 1"_s}));
    EXPECT_EQ(FChanged, 0);
    // More resumes than suspensions do nothing.
    FDriver.sqlite3drv_resume_auto_extensions();
    EXPECT_EQ(FDriver.SuspendCount(), 0);
}

TEST_F(DriverExtensionsTest, ResetWhileSuspendedLeavesNothingToResume)
{
    FDriver.sqlite3drv_auto_load_extension(FLib, u"zel_test_ext_init"_s);
    FDriver.sqlite3drv_suspend_auto_extensions();
    FChanged = 0;
    FLog.Clear();
    // The reset empties the registry and also ends the suspension. If the depth were kept, a later
    // resume could bring back an extension that was meant to be gone.
    FDriver.sqlite3drv_reset_auto_extension();
    EXPECT_EQ(FDriver.AutoExtensions().Count(), 0);
    EXPECT_FALSE(FDriver.Suspended());
    EXPECT_GE(FChanged, 1);
    EXPECT_TRUE(FLog.Lines().contains(u"auto extensions cleared: 1"_s));
    EXPECT_EQ(FDriver.RetiredHandleCount(), 1);   // stays loaded: a connection may still run it
    FDriver.sqlite3drv_resume_auto_extensions();
    const int runs = ExtensionRuns();
    OpenOnce();
    EXPECT_EQ(ExtensionRuns(), runs);
    EXPECT_FALSE(FLog.Lines().contains(u"auto extensions resumed: 1"_s));
}

TEST_F(DriverExtensionsTest, UnloadForgetsTheRegistryAndFreesRetiredLibraries)
{
    FDriver.sqlite3drv_auto_load_extension(FLib, u"zel_test_ext_init"_s);
    // Both entry points lie in one library, and each registration holds its own reference to it.
    FDriver.sqlite3drv_auto_load_extension(FLib, u"sqlite3_zeltestext_init"_s);
    FDriver.sqlite3drv_unload_library();
    EXPECT_EQ(FDriver.AutoExtensions().Count(), 0);
    EXPECT_EQ(FDriver.RetiredHandleCount(), 0);
    // With RTLD_NOLOAD a null result means that the library has left memory. One reference left
    // open, by the driver or by ExtensionRuns, would make this fail.
    EXPECT_EQ(dlopen(ZEL_SQLITE_TEST_EXTENSION, RTLD_NOW | RTLD_NOLOAD), nullptr);   // both references closed
    // Loading the engine again starts with no automatic extension.
    ASSERT_TRUE(FDriver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    EXPECT_EQ(FDriver.AutoExtensions().Count(), 0);
}

TEST(DriverExtensionsClass, IsTheProcessDriverClass)
{
    EXPECT_NE(dynamic_cast<TSQLite3DriverHackExtensions*>(SQLite3Drivers().SQLite3Driver()), nullptr);
}
