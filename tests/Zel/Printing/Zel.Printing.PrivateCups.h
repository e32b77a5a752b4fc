#pragma once
// A print server of the test's own: cupsd in the foreground with its
// configuration, spool and socket in a temporary folder, queues on
// /dev/null from the PPD files beside this header, and CUPS_SERVER pointing
// the process at it. The PPDs pass PDF through without a filter and the
// server keeps each job's document, so a test reads back what Qt sent. The
// server is ended by its pid. The process must not have asked CUPS anything
// before (the library keeps the first server it used): ctest runs every
// test in a process of its own. Widget tests only.

#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <unistd.h>

namespace ZelTest {

class TPrivateCups
{
public:
    // Empty when cupsd or lpadmin are missing or the server does not start.
    QString Error;

    TPrivateCups()
    {
        const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin")});
        FLpadmin = QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {QStringLiteral("/usr/sbin")});
        if (cupsd.isEmpty() || FLpadmin.isEmpty()) {
            Error = QStringLiteral("cupsd or lpadmin missing (packages cups-daemon, cups-client)");
            return;
        }
        const QString root = FDir.path();
        for (const char* sub : {"root", "root/ppd", "spool", "spool/tmp", "cache", "state", "log"})
            QDir().mkpath(root + u'/' + QString::fromLatin1(sub));
        Socket = root + QStringLiteral("/cups.sock");
        const bool asRoot = geteuid() == 0;
        WriteFile(root + QStringLiteral("/root/cups-files.conf"),
                  QStringLiteral("ServerRoot %1/root\nRequestRoot %1/spool\nTempDir %1/spool/tmp\nCacheDir %1/cache\n"
                                 "StateDir %1/state\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                                 "AccessLog %1/log/access_log\nErrorLog %1/log/error_log\nPageLog %1/log/page_log\n"
                                 "FileDevice Yes\n%2")
                      .arg(root, asRoot ? QStringLiteral("User lp\nGroup lp\nSystemGroup root\n") : QString())
                      .toUtf8());
        WriteFile(root + QStringLiteral("/root/cupsd.conf"),
                  QStringLiteral("Listen %1\nLogLevel warn\nBrowsing No\nWebInterface No\nPreserveJobFiles Yes\n"
                                 "PreserveJobHistory Yes\nDefaultAuthType None\nMaxJobs 0\n"
                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                      .arg(Socket)
                      .toUtf8());
        // the spool must be the server user's to write job files
        if (asRoot)
            for (const char* sub : {"spool", "spool/tmp", "cache", "state", "log"})
                QProcess::execute(QStringLiteral("chown"), {QStringLiteral("lp:lp"), root + u'/' + QString::fromLatin1(sub)});
        QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                        | QFileDevice::ExeOther);
        FServer.setProgram(cupsd);
        FServer.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/root/cupsd.conf"),
                              QStringLiteral("-s"), root + QStringLiteral("/root/cups-files.conf")});
        FServer.setProcessChannelMode(QProcess::MergedChannels);
        FServer.start();
        if (!FServer.waitForStarted(10000) || !WaitFor([&] { return QFileInfo::exists(Socket); })) {
            Error = QStringLiteral("cupsd did not start: ") + QString::fromUtf8(FServer.readAll())
                    + QString::fromUtf8(ReadFile(root + QStringLiteral("/log/error_log")));
            return;
        }
        qputenv("CUPS_SERVER", Socket.toUtf8());
    }

    ~TPrivateCups()
    {
        if (FServer.state() != QProcess::NotRunning) {
            FServer.terminate();   // SIGTERM to this server's pid
            if (!FServer.waitForFinished(10000)) {
                FServer.kill();
                FServer.waitForFinished(5000);
            }
        }
    }

    // Adds an enabled queue on /dev/null from the PPD file of that name; false with Error set.
    bool AddQueue(const QString& Name, const QString& Ppd, const QString& Location)
    {
        QProcess admin;
        admin.setProcessChannelMode(QProcess::MergedChannels);
        admin.start(FLpadmin, {QStringLiteral("-h"), Socket, QStringLiteral("-p"), Name, QStringLiteral("-E"),
                               QStringLiteral("-v"), QStringLiteral("file:///dev/null"), QStringLiteral("-P"),
                               QStringLiteral(ZEL_PRINTING_PPD_DIR "/") + Ppd, QStringLiteral("-L"), Location});
        if (!admin.waitForFinished(30000) || admin.exitCode() != 0) {
            Error = QStringLiteral("lpadmin: ") + QString::fromUtf8(admin.readAll());
            return false;
        }
        return true;
    }

    // The documents the server kept, in the order of their jobs.
    QStringList JobDocuments() const
    {
        QStringList files;
        for (const QString& f : QDir(FDir.path() + QStringLiteral("/spool")).entryList({QStringLiteral("d*")}, QDir::Files, QDir::Name))
            files << FDir.path() + QStringLiteral("/spool/") + f;
        return files;
    }

    QString Socket;

private:
    QTemporaryDir FDir;
    QString FLpadmin;
    QProcess FServer;
};

} // namespace ZelTest
