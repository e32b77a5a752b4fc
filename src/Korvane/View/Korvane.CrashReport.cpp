/*
 * Turns an exception that reached the application into a message box, a run-log line and, for
 * errors other than the engine's, a text report on disk. ReportUnhandledException first asks
 * IsOrdinaryError which way to go, then has BuildCrashReport compose the text and writes it. The
 * dialog comes last on both paths, outside the guarded steps, so a failed write or log line cannot
 * suppress it.
 */
#include "Korvane.CrashReport.h"

#include "Zel.AppFolders.h"
#include "Zel.SQLite3.Types.h"
#include "Zel.System.Application.h"
#include "Zel.System.CrashReporter.h"
#include "Zel.System.DebugSwitches.h"
#include "Zel.System.Logging.h"
#include "Zel.System.Version.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <unistd.h>

using namespace Qt::StringLiterals;

QString BuildCrashReport(std::exception_ptr Error, quintptr Address, bool Elevated)
{
    const TVersion& version = GetFileVersionInfo(GetProgramPath());
    QString report;
    const auto field = [&](const QString& name, const QString& value) { report += name + u": "_s + value + u"\r\n"_s; };
    field(u"date/time"_s, QDateTime::currentDateTime().toString(u"yyyy-MM-dd, HH:mm:ss"_s));
    field(u"executable"_s, QFileInfo(GetProgramPath()).fileName());
    field(u"version"_s, version.FileVersion());
    field(u"process id"_s, QString::number(::getpid()));
    if (Elevated)
        field(u"elevated"_s, u"yes"_s);
    field(u"exception class"_s, ExceptionClassName(Error));
    field(u"exception message"_s, ExceptionMessage(Error));
    // Padded to 16 hex digits in upper case: 0x4a3f10 becomes 00000000004A3F10.
    field(u"exception address"_s, u"%1"_s.arg(qulonglong(Address), 16, 16, QLatin1Char('0')).toUpper());
    return report;
}

bool IsOrdinaryError(std::exception_ptr Error)
{
    // rethrow_exception on a null pointer is undefined, so null is answered first and takes the
    // report path.
    if (!Error)
        return false;
    try {
        std::rethrow_exception(Error);
    } catch (const ESQLiteException&) {
        return true;
    } catch (...) {
    }
    return false;
}

void ReportUnhandledException(std::exception_ptr Error, quintptr Address)
{
    if (IsOrdinaryError(Error)) {
        try {
            // Both texts go in through one arg call, so a %2 inside the message is not taken for a
            // placeholder.
            TLogging::Log(u"error shown: %1 \"%2\""_s.arg(ExceptionClassName(Error), ExceptionMessage(Error)));
        } catch (...) {
        }
        MessageDlg(ExceptionMessage(Error), mtError, {mbOK});
        return;
    }
    const QString file = CrashReporterSettings().BugReportFile;
    try {
        const QString report = BuildCrashReport(Error, Address, ::geteuid() == 0);
        if (DiagnosticLevel() != dlOff && !report.isEmpty() && !file.isEmpty()) {
            // QSaveFile writes to a temporary file and commit renames it over the target, so a
            // failed write leaves an earlier report whole.
            QSaveFile out(file);
            if (out.open(QIODevice::WriteOnly)) {
                out.write(report.toUtf8());
                out.commit();
            }
        }
    } catch (...) {
        // The report is a help; the error is shown whatever becomes of it.
    }
    try {
        TLogging::Log(u"unhandled exception: %1 \"%2\" -- see %3"_s.arg(ExceptionClassName(Error), ExceptionMessage(Error),
                                                                          QFileInfo(file).fileName()));
    } catch (...) {
    }
    MessageDlg(ExceptionMessage(Error), mtError, {mbOK});
}
