#pragma once
// Another process that holds BEGIN EXCLUSIVE on a database file until it is
// released: the sqlite3 shell, fed through its standard input. The lock is
// known to be held once a short-lived shell of its own can no longer start
// a write on the file.

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QThread>

#include <gtest/gtest.h>

namespace ZelTest {

class TLockHolder
{
public:
    explicit TLockHolder(const QString& file) : FFile(file)
    {
        FShell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FShell.start(QStringLiteral("sqlite3"), {file});
        if (!FShell.waitForStarted(10000)) {
            ADD_FAILURE() << "the sqlite3 shell did not start: " << FShell.errorString().toStdString();
            return;
        }
        // A read of this process that has not ended yet is waited for.
        FShell.write(".timeout 10000\nbegin exclusive;\nselect 1;\n");
        FShell.waitForBytesWritten(5000);
        // The shell answers nothing a pipe sees at once (its output is
        // buffered): a second process tries a write until it is refused.
        QElapsedTimer waited;
        waited.start();
        while (!LockedForOthers()) {
            if (waited.elapsed() > 10000) {
                ADD_FAILURE() << "the shell did not take the lock on " << file.toStdString();
                return;
            }
            QThread::msleep(20);
        }
        FHeld = true;
    }
    ~TLockHolder() { Release(); }
    TLockHolder(const TLockHolder&) = delete;
    TLockHolder& operator=(const TLockHolder&) = delete;

    bool Held() const { return FHeld; }

    // Rolls the shell's transaction back and waits for it to end.
    void Release()
    {
        if (FShell.state() == QProcess::NotRunning)
            return;
        FShell.write("rollback;\n.quit\n");
        FShell.closeWriteChannel();
        if (!FShell.waitForFinished(10000)) {
            FShell.kill();
            FShell.waitForFinished(5000);
        }
        FHeld = false;
    }

private:
    // Whether a short-lived shell of its own is refused "begin immediate".
    bool LockedForOthers()
    {
        QProcess probe;
        probe.start(QStringLiteral("sqlite3"), {FFile, QStringLiteral("begin immediate; rollback;")});
        if (!probe.waitForFinished(10000))
            return false;
        return probe.exitCode() != 0;
    }

    QString FFile;
    QProcess FShell;
    bool FHeld = false;
};

} // namespace ZelTest
