/*
 * Checks the text of a crash report and the way an unhandled exception reaches the user. A helper
 * replaces the message box and installs the exception hook for as long as it lives; a test throws,
 * calls the handler from inside the catch block, and reads the messages collected. Box, hook and
 * reporter settings are global to the process, so they are set back after use.
 */
#include "Korvane.CrashReport.h"

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.Application.h"
#include "Zel.System.CrashReporter.h"
#include "Zel.System.DebugSwitches.h"
#include "Zel.System.Exceptions.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The crash hook installed, with the error boxes it shows collected (each
// must be an error box); both put back at the end.
struct TShownErrors
{
    TShownErrors()
    {
        // The setter returns the former procedure, which is kept for the destructor. The
        // replacement holds a pointer to this object, so the object must stay in place while it is
        // installed. It answers OK at once, so no window blocks the test.
        Previous = SetMessageDlgProc(
            [this](const QString& msg, TMsgDlgType type, TMsgDlgButtons, int, std::optional<TMsgDlgBtn>) {
                Shown << msg;
                EXPECT_EQ(type, mtError);
                return int(mrOk);
            });
        SetApplicationExceptionHook(&ReportUnhandledException);
    }
    ~TShownErrors()
    {
        // The hook goes first, so no error can reach the message procedure while that is being
        // swapped.
        SetApplicationExceptionHook({});
        SetMessageDlgProc(Previous);
    }
    QStringList Shown;
    TMessageDlgProc Previous;
};

} // namespace

TEST(CrashReport, NamesTheErrorNeverTheUserAndMarksRoot)
{
    const std::exception_ptr error = std::make_exception_ptr(Exception(u"disk on fire"_s));
    // The address is written as 16 hex digits with leading zeros, 0x1234 as 0000000000001234. The
    // last argument decides whether the line "elevated: yes" appears.
    const QString report = BuildCrashReport(error, 0x1234, false);
    EXPECT_TRUE(report.contains(u"exception message: disk on fire\r\n"_s)) << qPrintable(report);
    EXPECT_TRUE(report.contains(u"exception class: Exception\r\n"_s)) << qPrintable(report);
    EXPECT_TRUE(report.contains(u"exception address: 0000000000001234\r\n"_s)) << qPrintable(report);
    EXPECT_FALSE(report.contains(u"elevated"_s));
    for (const char* field : {"user name", "registered owner", "computer name"})
        EXPECT_FALSE(report.contains(QString::fromLatin1(field))) << field;
    char host[256] = {};
    // A host name of three letters or fewer is not checked, since it could occur by chance inside
    // an ordinary word of the report. The buffer starts zeroed and one byte is held back, so the
    // name is always terminated.
    if (::gethostname(host, sizeof host - 1) == 0 && std::strlen(host) > 3) {
        EXPECT_FALSE(report.contains(QString::fromLocal8Bit(host))) << host;
    }
    EXPECT_TRUE(BuildCrashReport(error, 0, true).contains(u"elevated: yes\r\n"_s));
}

TEST(CrashReport, TheHookShowsTheError)
{
    TShownErrors errors;
    QStringList& shown = errors.Shown;
    try {
        throw Exception(u"no such table: orders"_s);
    } catch (...) {
        // Called inside the catch block, while the exception is still the current one.
        HandleApplicationException();
    }
    EXPECT_EQ(shown, QStringList {u"no such table: orders"_s});
}

TEST(CrashReport, AnErrorOfTheEngineIsAnOrdinaryMessageWithoutAReport)
{
    // Test processes run at the off level, where no report is ever written;
    // that half is the program test's (the real program at its own level).
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TCrashReporterSettings saved = CrashReporterSettings();
    TCrashReporterSettings settings = saved;
    // Reports go to the temporary directory, and the saved settings return at the end.
    settings.BugReportFile = dir.filePath(u"run.bugreport.txt"_s);
    SetCrashReporterSettings(settings);
    // A real engine error: a text file opened as a database.
    TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    const QString text = dir.filePath(u"notes.txt"_s);
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("name,amount\nnails,3\n");
    file.close();
    std::exception_ptr engineError;
    try {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&driver);
        db.SetFileName(text);
        db.SetConnected(true);
    } catch (const ESQLiteException&) {
        engineError = std::current_exception();
    }
    // Had the connection not failed, the pointer would be empty, and rethrowing an empty one is
    // undefined.
    ASSERT_TRUE(engineError);

    TShownErrors errors;
    QStringList& shown = errors.Shown;
    const struct {
        const char* name;
        std::exception_ptr error;
        bool report;
    } cases[] = {
        {"engine error", engineError, false},
        {"program fault", std::make_exception_ptr(EAssertionFailed(u"Assertion failure"_s, "unit")), true},
        {"plain exception", std::make_exception_ptr(Exception(u"disk on fire"_s)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the report of the round before, which would otherwise count for this one.
        QFile::remove(settings.BugReportFile);
        shown.clear();
        try {
            std::rethrow_exception(c.error);
        } catch (...) {
            HandleApplicationException();
        }
        EXPECT_EQ(shown, QStringList{ExceptionMessage(c.error)});
        if (DiagnosticLevel() != dlOff)
            EXPECT_EQ(QFileInfo::exists(settings.BugReportFile), c.report);
        // Checked at every diagnostic level, unlike the file, so the sorting into ordinary errors
        // and faults is covered even where no report is written.
        EXPECT_EQ(IsOrdinaryError(c.error), !c.report);
    }
    SetCrashReporterSettings(saved);
    EXPECT_TRUE(ExceptionMessage(engineError).contains(u"file is not a database"_s));
}
