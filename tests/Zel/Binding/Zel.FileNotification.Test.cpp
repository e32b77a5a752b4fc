/*
 * Watches real files in temporary folders and counts the change events that reach the thread
 * owning the component. The events arrive only while that thread processes its queue, so every
 * wait here pumps events instead of just sleeping. TWatched ties a watcher to a counter; a test
 * changes the file, pumps, and compares the count. Checks that nothing more happens have to wait a
 * fixed time, whereas expected events end the wait early.
 */
#include "Zel.FileNotification.h"

#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <dirent.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Runs the owner thread's events for a while.
void Pump(int ms)
{
    // The condition never becomes true, so WaitFor runs its full time and serves only to process
    // events again and again.
    WaitFor(
        [] {
            QCoreApplication::processEvents();
            return false;
        },
        std::chrono::milliseconds(ms));
}

// Linux lists each thread of the process as a folder under /proc/self/task, so the number of
// entries is the number of threads.
int ThreadCount()
{
    return int(QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A joined thread can stay listed under /proc a moment longer while the
// kernel lets it go: the count is read again for up to a second.
int ThreadCountSettledAt(int expected)
{
    QElapsedTimer timer;
    timer.start();
    int count = ThreadCount();
    while (count != expected && timer.elapsed() < 1000) {
        QThread::msleep(5);
        count = ThreadCount();
    }
    // After the timeout the last count read is returned, so a failing check shows the real number.
    return count;
}

struct TWatched
{
    explicit TWatched(const QString& file)
    {
        watcher.SetFileName(file);
        // The handler is set before the watcher is enabled so that no change is missed. It holds
        // the address of this object, which must therefore stay where it is.
        watcher.OnChanged = TNotifyEvent::Of<&TWatched::Changed>(this);
        watcher.SetEnabled(true);
        // Gives the watcher time to get going before the test touches the file.
        Pump(50);
    }
    void Changed(QObject* sender)
    {
        EXPECT_EQ(sender, &watcher);
        ++changes;
    }
    TZelFileNotification watcher;
    int changes = 0;
};

void Append(const QString& file, const QByteArray& data)
{
    // The file is closed at the end of each call, so every Append is an open, a write and a close
    // of its own.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(data);
}

} // namespace

TEST(FileNotification, OneEventPerBurstOfWritesToTheWatchedFile)
{
    QTemporaryDir dir;
    const QString file = dir.path() + u"/data.db"_s;
    WriteFile(file, "start");
    TWatched w(file);
    // Other files of the folder raise nothing.
    WriteFile(dir.path() + u"/other.db"_s, "x");
    Append(dir.path() + u"/other.db"_s, "y");
    QFile::remove(dir.path() + u"/other.db"_s);
    Pump(300);
    EXPECT_EQ(w.changes, 0);
    for (int i = 0; i < 20; ++i)
        Append(file, "more");
    ASSERT_TRUE(WaitFor([&] { QCoreApplication::processEvents(); return w.changes > 0; }));
    // The first event has ended the wait; this further time would bring out a second one, had the
    // twenty writes not been merged.
    Pump(300);
    EXPECT_EQ(w.changes, 1);
}

TEST(FileNotification, DeleteAndCreateEachRaiseOne)
{
    QTemporaryDir dir;
    const QString file = dir.path() + u"/data.db"_s;
    WriteFile(file, "start");
    TWatched w(file);
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(WaitFor([&] { QCoreApplication::processEvents(); return w.changes == 1; }));
    // Lets late events of the deletion come in first, so that the second count really belongs to
    // the file made next.
    Pump(200);
    WriteFile(file, "again");
    ASSERT_TRUE(WaitFor([&] { QCoreApplication::processEvents(); return w.changes == 2; }));
    Pump(200);
    EXPECT_EQ(w.changes, 2);
}

TEST(FileNotification, AFolderThatCannotBeWatchedGivesNoEvent)
{
    QTemporaryDir dir;
    // A name without folder, and a folder that vanishes under the watcher.
    TWatched bare(u"data.db"_s);
    const QString sub = dir.path() + u"/sub"_s;
    ASSERT_TRUE(QDir().mkpath(sub));
    WriteFile(sub + u"/a.db"_s, "a");
    TZelFileNotification folderWatch;
    int folderChanges = 0;
    struct TCounter { int* n; void Changed(QObject*) { ++*n; } } counter{&folderChanges};
    folderWatch.SetDirectory(sub);
    folderWatch.OnChanged = TNotifyEvent::Of<&TCounter::Changed>(&counter);
    folderWatch.SetEnabled(true);
    Pump(50);
    ASSERT_TRUE(QDir(sub).removeRecursively());
    Pump(300);
    EXPECT_TRUE(bare.watcher.Enabled());   // the thread ended, the component still reads enabled
    EXPECT_EQ(bare.changes, 0);
    const int afterRemoval = folderChanges;   // the removal itself may be seen
    // The folder comes back under the same path, which must not revive the watch.
    ASSERT_TRUE(QDir().mkpath(sub));
    WriteFile(sub + u"/b.db"_s, "b");
    Pump(300);
    EXPECT_EQ(folderChanges, afterRemoval);   // the watch ended with its folder
}

TEST(FileNotification, FileNameAndDirectoryClearEachOther)
{
    TZelFileNotification w;
    EXPECT_EQ(w.Options(), TZelFileNotification::DefaultOptions);
    w.SetDirectory(u"/tmp"_s);
    w.SetFileName(u"/tmp/a.db"_s);
    EXPECT_TRUE(w.Directory().isEmpty());
    w.SetDirectory(u"/var"_s);
    EXPECT_TRUE(w.FileName().isEmpty());
    // Only a slash separates the folder: a file in the root keeps / as its folder, and a colon as
    // in C:data.db does not count as a separator.
    const struct { QString file, folder; } cases[] = {
        {u"/d/a.db"_s, u"/d"_s}, {u"/a.db"_s, u"/"_s}, {u"a.db"_s, QString()}, {u"C:data.db"_s, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_EQ(FileNotificationFolder(c.file), c.folder);
    }
}

TEST(FileNotification, OneThreadHoweverOftenEnabled)
{
    QTemporaryDir dir;
    // The count is taken relative to this value, since the test program may have other threads
    // already.
    const int before = ThreadCount();
    {
        TZelFileNotification w;
        w.SetDirectory(dir.path());
        w.SetEnabled(true);
        w.SetEnabled(true);
        w.Start();
        EXPECT_EQ(ThreadCount(), before + 1);
        w.SetEnabled(false);
        EXPECT_FALSE(w.Enabled());
        EXPECT_EQ(ThreadCountSettledAt(before), before);
        // Started again so that the destructor meets a running thread and not one already stopped.
        w.SetEnabled(true);
    }   // destroying a started component stops its thread
    EXPECT_EQ(ThreadCountSettledAt(before), before);
}
