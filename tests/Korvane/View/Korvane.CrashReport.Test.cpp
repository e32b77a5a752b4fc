#include "Korvane.CrashReport.h"

#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

TEST(CrashReport, NamesTheErrorNeverTheUserAndMarksRoot)
{
    const std::exception_ptr error = std::make_exception_ptr(Exception(u"disk on fire"_s));
    const QString report = BuildCrashReport(error, 0x1234, false);
    EXPECT_TRUE(report.contains(u"exception message: disk on fire\r\n"_s)) << qPrintable(report);
    EXPECT_TRUE(report.contains(u"exception class: Exception\r\n"_s)) << qPrintable(report);
    EXPECT_TRUE(report.contains(u"exception address: 0000000000001234\r\n"_s)) << qPrintable(report);
    EXPECT_FALSE(report.contains(u"elevated"_s));
    for (const char* field : {"user name", "registered owner", "computer name"})
        EXPECT_FALSE(report.contains(QString::fromLatin1(field))) << field;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && std::strlen(host) > 3) {
        EXPECT_FALSE(report.contains(QString::fromLocal8Bit(host))) << host;
    }
    EXPECT_TRUE(BuildCrashReport(error, 0, true).contains(u"elevated: yes\r\n"_s));
}

TEST(CrashReport, TheHookShowsTheError)
{
    QStringList shown;
    const TMessageDlgProc previous = SetMessageDlgProc(
        [&](const QString& msg, TMsgDlgType type, TMsgDlgButtons, int, std::optional<TMsgDlgBtn>) {
            shown << msg;
            EXPECT_EQ(type, mtError);
            return int(mrOk);
        });
    SetApplicationExceptionHook(&ReportUnhandledException);
    try {
        throw Exception(u"no such table: orders"_s);
    } catch (...) {
        HandleApplicationException();
    }
    SetApplicationExceptionHook({});
    SetMessageDlgProc(previous);
    EXPECT_EQ(shown, QStringList {u"no such table: orders"_s});
}
