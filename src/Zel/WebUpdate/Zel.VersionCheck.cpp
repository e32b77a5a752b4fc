/*
 * Fetches a version text on a detached thread, compares it with the installed version and reports
 * on the main thread. StartVersionCheck sets versionCheckRunning and starts CheckThread, which
 * downloads the text, hands first Report and then Done to RunOnMainThread, and clears the flag at
 * its end. An empty new version stands for a failed download, and Report tests for it before it
 * compares. The update dialog is reached through a procedure installed from outside.
 */
#include "Zel.VersionCheck.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.QueueGuard.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Version.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.WebUpdate.Consts.h"
#include "Zel.WebUpdate.Tools.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <exception>
#include <limits>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Atomic because the starting thread sets it and the check's thread clears it.
std::atomic<bool> versionCheckRunning{false};

TShowUpdateDialogProc& showUpdateDialogProc()
{
    // Built on first use, so a procedure can be installed even while other static objects are
    // still being initialised.
    static TShowUpdateDialogProc proc;
    return proc;
}

// Blanks and control characters at both ends.
QString TrimControls(const QString& text)
{
    // last is one past the end. A text of blanks alone ends with first equal to last and gives an
    // empty string, which Report treats as no answer.
    qsizetype first = 0, last = text.size();
    while (first < last && text.at(first).unicode() <= u' ')
        ++first;
    while (last > first && text.at(last - 1).unicode() <= u' ')
        --last;
    return text.mid(first, last - first);
}

// The version record of the check: four numbers read from a version text.
// Zel.System.Version's file version record has the same name, so this one
// lives in a namespace of its own.
namespace check {

struct TVersion
{
    QString FValue;
    qint32 FMajor = 0;
    qint32 FMinor = 0;
    qint32 FRelease = 0;
    qint32 FBuild = 0;

    explicit TVersion(const QString& text)
        : FValue(TrimControls(text))
    {
        QStringView rest(FValue);
        qint32* parts[] = {&FMajor, &FMinor, &FRelease, &FBuild};
        // "2.10.x" gives 2, then 10; "x" has no dot and is no number, so it gives 0 and leaves
        // rest empty, which makes the fourth part 0 as well.
        for (qint32* part : parts) {
            const qsizetype dot = rest.indexOf(u'.');
            const QStringView item = dot < 0 ? rest : rest.left(dot);
            bool ok = false;
            const int value = item.toInt(&ok);
            *part = ok ? value : 0;
            rest = dot < 0 ? QStringView() : rest.mid(dot + 1);
        }
    }
};

} // namespace check

// Runs proc on the main thread and waits until it has run; what it raises
// comes back here.
void RunOnMainThread(const std::function<void()>& proc)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The lambda may hold this local and proc by reference because the blocking call below returns
    // only after it has run.
    std::exception_ptr error;
    const TThreadProcedure call = WrapQueuedProc([&proc, &error] {
        try {
            proc();
        } catch (...) {
            error = std::current_exception();
        }
    });
    // Must not be reached on the main thread: a blocking call to the caller's own thread waits for
    // itself forever.
    QMetaObject::invokeMethod(app, call, Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

void Report(bool silent, const QString& oldVersion, const QString& newVersion, const TVersionCheckInfo& info)
{
    if (newVersion.isEmpty()) {
        if (!silent)
            MessageDlg(LoadResString(SCouldNotConnect, {info.HomePage}), mtWarning, {mbOK});
        return;
    }
    if (CompareVersions(oldVersion, newVersion) < 0) {
        ShowUpdateDialog(silent, oldVersion, newVersion, info);
        return;
    }
    if (!silent)
        MessageDlg(LoadResString(SRunningMostRecentVersion) + u' ' + info.ProductName + u": "_s + oldVersion + u'.',
                   mtInformation, {mbOK});
}

void CheckThread(const QString& oldVersion, const TVersionCheckInfo& info, bool silent, const TVersionCheckDone& done)
{
    try {
        QString text;
        bool abort = false;
        qint64 total = 0, lastRead = 0, count = 0;
        // Whatever text holds after a failed download is dropped, so that part of a version number
        // is never compared.
        if (!DownloadToString(info.VersionUrl, false, text, abort, 80, total, lastRead, count, {}))
            text.clear();
        const QString newVersion = TrimControls(text);
        RunOnMainThread([&] { Report(silent, oldVersion, newVersion, info); });
        // A second call, so the time is taken once Report has returned.
        RunOnMainThread([&] {
            if (done)
                done(QDateTime::currentDateTime());
        });
    } catch (...) {
        // A failing check ends quietly; the next one starts afresh.
    }
    // Outside the try block, so a failed check gets here too; if the flag stayed set, every later
    // check would be refused.
    versionCheckRunning = false;
}

} // namespace

bool CheckForNewVersion(bool Silent, const TVersionCheckInfo& Info, const TVersionCheckDone& Done)
{
    const QString installed = GetFileVersionInfo(QCoreApplication::applicationFilePath()).FileVersion();
    return StartVersionCheck(installed, Info, Silent, Done);
}

bool StartVersionCheck(const QString& InstalledVersion, const TVersionCheckInfo& Info, bool Silent,
                       const TVersionCheckDone& Done)
{
    if (versionCheckRunning)
        return false;
    if (Silent && DebuggerAttached())
        return false;
    // Set before the thread starts. Set afterwards, it could overwrite the false of a check that
    // had already finished and stay true.
    versionCheckRunning = true;
    try {
        // std::thread copies its arguments, so CheckThread's references point to the thread's own
        // copies and outlive this call.
        std::thread(&CheckThread, InstalledVersion, Info, Silent, Done).detach();
    } catch (...) {
        // No thread was started, so nothing else would clear the flag.
        versionCheckRunning = false;
        throw;
    }
    return true;
}

bool VersionCheckRunning()
{
    return versionCheckRunning;
}

int CompareVersions(const QString& A, const QString& B)
{
    const check::TVersion a(A), b(B);
    // Compared part by part as numbers, 1.9 is older than 1.10: the majors are equal and 9 - 10
    // gives -1. The 64-bit type holds differences an int can't, such as 2147483647 - (-1).
    const qint64 diffs[] = {qint64(a.FMajor) - b.FMajor, qint64(a.FMinor) - b.FMinor,
                            qint64(a.FRelease) - b.FRelease, qint64(a.FBuild) - b.FBuild};
    for (const qint64 d : diffs) {
        if (d == 0)
            continue;
        if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            throw EIntOverflow();
        return int(d);
    }
    return 0;
}

bool DebuggerAttached()
{
    // A file of /proc announces no size: read line by line until its end.
    std::ifstream status("/proc/self/status");
    std::string line;
    // The prefix is 10 characters long, so strtol starts right behind it and skips the tab. A file
    // that can't be opened ends the loop at once and counts as no debugger.
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0)
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    return false;
}

TShowUpdateDialogProc SetShowUpdateDialogProc(TShowUpdateDialogProc Proc)
{
    TShowUpdateDialogProc old = std::move(showUpdateDialogProc());
    showUpdateDialogProc() = std::move(Proc);
    return old;
}

void ShowUpdateDialog(bool Silent, const QString& InstalledVersion, const QString& NewVersion,
                      const TVersionCheckInfo& Info)
{
    // An empty std::function tests false, so the call is skipped until a procedure is installed.
    if (const TShowUpdateDialogProc& proc = showUpdateDialogProc())
        proc(Silent, InstalledVersion, NewVersion, Info);
}
