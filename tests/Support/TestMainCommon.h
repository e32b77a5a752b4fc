#pragma once
// The part of the test mains that both share: every test process gets its own
// temporary XDG folders and diagnostics folder, then runs the unit
// initialisation exactly as the program does.

#include "Zel.System.DebugSwitches.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace ZelTest {

inline void PrepareTestProcess(QTemporaryDir& temp)
{
    const QString root = temp.path();
    qputenv("KORVANE_TEST_TEMP", root.toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data-home")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config-home")).toLocal8Bit());
    qputenv("XDG_DATA_DIRS", (root + QStringLiteral("/data-dirs")).toLocal8Bit());
    qputenv("ZEL_DIAG_DIR", (root + QStringLiteral("/diagnostics")).toLocal8Bit());
    const QString runtime = root + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    // Tests stay off the network: a download to anywhere but the loopback
    // goes to a proxy that is not there (port 9) and fails at once, also the
    // automatic update check of a main window a test makes.
    for (const char* var : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        qputenv(var, "http://127.0.0.1:9");
    for (const char* var : {"no_proxy", "NO_PROXY"})
        qputenv(var, "127.0.0.1,localhost");
}

// Test processes run at dlOff: no guard is armed and no file logger runs
// behind a test's back. The level is stored in the process's own temporary
// debug.ini after the folders resolve and before the debug level is read, so
// the real start-up path is used; tests that need a guard or the logger set
// them up themselves (or in a forked child).
inline void StoreTestDebugLevel()
{
    WriteDebugLevel(dlOff);
}

static const TUnitRegistration testDebugLevelReg("Zel.Test.DebugLevel", uoProductFolders + 1, &StoreTestDebugLevel);

} // namespace ZelTest
