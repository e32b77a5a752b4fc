#pragma once
// The check for a newer version of the program. The server's version text
// is fetched on a thread of its own, one check at a time; the outcome is
// reported on the main thread through blocking calls (the check's thread
// waits for each): the update dialog when the server's version is newer,
// otherwise a message unless the check is silent. Start it on the main
// thread, which must run an event loop for the report to arrive.

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <functional>

// The product the check asks about, as the main window describes it.
struct TVersionCheckInfo
{
    QString CompanyName;
    QString ProductName;
    QString HomePage;       // named in the connection-failure message
    QString VersionUrl;     // one line: major.minor.release.build
    QString InstallerUrl;
    QString MD5Url;
};

// Called on the main thread after the report, whatever its outcome (a
// silent check that could not connect too): the keeper of the last check's
// time stores When.
using TVersionCheckDone = std::function<void(const QDateTime& When)>;

// StartVersionCheck with the running program's file version.
bool CheckForNewVersion(bool Silent, const TVersionCheckInfo& Info, const TVersionCheckDone& Done = {});
// Starts a check; false (and nothing happens) while another runs, or when
// Silent and a debugger is attached to the process.
bool StartVersionCheck(const QString& InstalledVersion, const TVersionCheckInfo& Info, bool Silent,
                       const TVersionCheckDone& Done = {});
// A check's thread exists. Any thread.
bool VersionCheckRunning();

// Negative when A is older than B, 0 when equal, positive when newer. Each
// text is read as up to four dot-separated whole numbers (major, minor,
// release, build; blanks and control characters around it ignored); a part
// that is no number, and a missing part, is 0; parts after the fourth are
// ignored. The result is the first non-zero difference of the parts; one
// that does not fit 32 bits raises EIntOverflow.
int CompareVersions(const QString& A, const QString& B);

// A tracer (a debugger) is attached: TracerPid in /proc/self/status is not 0.
bool DebuggerAttached();

// Shows the update dialog, modal, on the main thread. The widget side
// installs it; without it nothing is shown.
using TShowUpdateDialogProc = std::function<void(bool Silent, const QString& InstalledVersion,
                                                 const QString& NewVersion, const TVersionCheckInfo& Info)>;
// Installs the procedure and answers the one it replaces.
TShowUpdateDialogProc SetShowUpdateDialogProc(TShowUpdateDialogProc Proc);
void ShowUpdateDialog(bool Silent, const QString& InstalledVersion, const QString& NewVersion,
                      const TVersionCheckInfo& Info);
