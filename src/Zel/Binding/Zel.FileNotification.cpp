/*
 * Reports changes to a folder, or to a single file, by calling OnChanged once a burst of changes
 * has settled. Start creates a TDirThread, which waits on inotify and posts WM_FILENOTIFY_CHANGED;
 * WndProc restarts the timer for each message, and the timer's tick raises the event. The thread
 * works on copies of the settings taken at Start, so a later change of directory, file or options
 * applies only after Stop and Start.
 */
#include "Zel.FileNotification.h"

#include "Zel.Binding.Events.h"

#include "Zel.System.CrashGuard.h"
#include "Zel.System.ThreadTimer.h"

#include <QtCore/QDirIterator>

#include <atomic>
#include <thread>
#include <vector>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Long enough to cover the writes of one save (journal, pages, sync, journal
// removed), short enough that the user sees outside changes at once.
constexpr quint32 kBurstInterval = 50;

// What file mode remembers of the file between two wake-ups. A missing file keeps the defaults, so
// two snapshots of a missing file compare equal.
struct TFileState
{
    bool Exists = false;
    qint64 Size = 0;
    quint32 Mode = 0;
    timespec Modified{};
    timespec Changed{};
    timespec Accessed{};
};

TFileState ReadFileState(const QByteArray& path)
{
    TFileState state;
    struct stat st{};
    // Any failure of stat counts as absence, not just a missing file.
    if (::stat(path.constData(), &st) != 0)
        return state;
    state.Exists = true;
    state.Size = st.st_size;
    state.Mode = st.st_mode;
    state.Modified = st.st_mtim;
    state.Changed = st.st_ctim;
    state.Accessed = st.st_atim;
    return state;
}

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The state test of file mode: what the filter asks for, existence always.
bool StateChanged(const TFileState& a, const TFileState& b, quint32 filter)
{
    if (a.Exists != b.Exists)
        return true;
    if ((filter & (foNotifyAttributes | foNotifySecurity)) && a.Mode != b.Mode)
        return true;
    if ((filter & foNotifySize) && a.Size != b.Size)
        return true;
    // Size is compared as well, which catches a write that changes the length within one tick of
    // the file system's clock.
    if ((filter & foNotifyLastWrite) && (!SameTime(a.Modified, b.Modified) || a.Size != b.Size))
        return true;
    if ((filter & foNotifyLastAccess) && !SameTime(a.Accessed, b.Accessed))
        return true;
    // st_ctim is the time of the last inode change, so a chmod moves it too.
    if ((filter & foNotifyCreation) && !SameTime(a.Changed, b.Changed))
        return true;
    return false;
}

quint32 InotifyMask(quint32 filter)
{
    quint32 mask = 0;
    if (filter & (foNotifyFilename | foNotifyDirname))
        mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (filter & (foNotifyAttributes | foNotifySecurity))
        mask |= IN_ATTRIB;
    if (filter & (foNotifySize | foNotifyLastWrite))
        mask |= IN_MODIFY | IN_CLOSE_WRITE;
    if (filter & foNotifyLastAccess)
        mask |= IN_ACCESS;
    if (filter & foNotifyCreation)
        mask |= IN_CREATE | IN_MOVED_TO;
    // The folder itself going away ends the watch.
    return mask | IN_DELETE_SELF | IN_MOVE_SELF;
}

} // namespace

QString FileNotificationFolder(const QString& fileName)
{
    // "/data/a.db" gives "/data" and "/a.db" gives "/". A bare "a.db" gives an empty string, on
    // which the watcher thread ends without watching.
    const qsizetype slash = fileName.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    return slash == 0 ? u"/"_s : fileName.left(slash);
}

// The watcher thread: starts when made, ends when destroyed (promptly: the
// stop signal wakes its wait).
class TDirThread
{
public:
    TDirThread(const QString& directory, const QString& fileName, bool subtree, quint32 notifyFilter, HWND handle)
        : prDirectory(directory), prFileName(fileName), prSubtree(subtree), prNotifyFilter(notifyFilter),
          prHandle(handle), prKillEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        // Started in the body, when all members the thread reads have been initialised.
        FThread = std::thread([this] { Execute(); });
    }

    ~TDirThread()
    {
        // Signal, join, close, in this order: the thread still polls the descriptor until it ends.
        // The counter is never read back, so a signal sent before the thread reaches its wait is
        // still seen there.
        const quint64 one = 1;
        if (prKillEvent >= 0)
            (void)!::write(prKillEvent, &one, sizeof one);
        if (FThread.joinable())
            FThread.join();
        if (prKillEvent >= 0)
            ::close(prKillEvent);
    }

    TDirThread(const TDirThread&) = delete;
    TDirThread& operator=(const TDirThread&) = delete;

private:
    void Execute()
    {
        SetThreadStackGuarantee64K();
        const bool fileMode = !prFileName.isEmpty();
        // File mode watches the folder, because a watch on the file would follow the old inode
        // when a save puts a new file in its place.
        const QString folder = fileMode ? FileNotificationFolder(prFileName) : prDirectory;
        const quint32 filter = fileMode ? (prNotifyFilter & ~quint32(foNotifyDirname | foNotifySecurity)) : prNotifyFilter;
        const QByteArray filePath = prFileName.toUtf8();
        // Read before the watch is added, so a change in between still shows as a difference at
        // the next wake-up.
        TFileState state = fileMode ? ReadFileState(filePath) : TFileState{};
        if (folder.isEmpty() || prKillEvent < 0)
            return;
        const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd < 0)
            return;
        const quint32 mask = InotifyMask(filter);
        if (::inotify_add_watch(fd, folder.toUtf8().constData(), mask) < 0) {
            ::close(fd);
            return;
        }
        // An inotify watch does not reach into subfolders, so each one found at the start gets its
        // own. A subfolder that cannot be added is passed over.
        if (!fileMode && prSubtree) {
            QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                ::inotify_add_watch(fd, it.next().toUtf8().constData(), mask);
        }
        std::vector<char> buffer(64 * 1024);
        pollfd fds[2] = {{prKillEvent, POLLIN, 0}, {fd, POLLIN, 0}};
        for (;;) {
            // Waits without a timeout. An interrupting signal only repeats the wait; other errors
            // end the thread.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            // The stop signal is tested first, so changes still pending at that moment are not
            // posted.
            if (fds[0].revents)
                break;
            bool watchGone = false;
            // Drain what is there: one message for everything read at once.
            for (;;) {
                // The descriptor does not block: once the queue is empty, read returns -1 and the
                // drain ends.
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                for (ssize_t at = 0; at < n;) {
                    const auto* ev = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                    // With subtree on, losing a subfolder is just another change; only descriptor
                    // 1 ends the watch, which is the top folder because it was added first.
                    // Otherwise the folder has the only watch.
                    if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
                        watchGone = watchGone || !prSubtree || ev->wd == 1;
                    // Records vary in length: the 16-byte header is followed by len bytes of
                    // padded name, so a len of 16 puts the next record 32 bytes on.
                    at += ssize_t(sizeof(inotify_event) + ev->len);
                }
            }
            bool report = true;
            // Events come from the whole folder, so a neighbouring file also wakes the thread;
            // comparing snapshots filters that out. The remembered state moves on only with a
            // report.
            if (fileMode) {
                const TFileState now = ReadFileState(filePath);
                report = StateChanged(state, now, filter);
                if (report)
                    state = now;
            }
            // Posted before the watchGone test, so the loss of the folder is itself reported.
            if (report)
                PostMessage(prHandle, WM_FILENOTIFY_CHANGED);
            if (watchGone)
                break;
        }
        ::close(fd);
    }

    QString prDirectory;
    QString prFileName;
    bool prSubtree;
    quint32 prNotifyFilter;
    HWND prHandle;
    int prKillEvent;
    std::thread FThread;
};

TZelFileNotification::TZelFileNotification(QObject* owner)
    : QObject(owner), FFileNotifyTimer(new TThreadTimer(this))
{
    FFileNotifyTimer->SetInterval(kBurstInterval);
    FFileNotifyTimer->SetOnTimer(TNotifyEvent::Of<&TZelFileNotification::FileNotifyTimer>(this));
    FHandle = AllocateThreadHWnd([this](TMessage& message) { WndProc(message); });
}

TZelFileNotification::~TZelFileNotification()
{
    // Stop joins the posting thread before its handle is given back. The timer is switched off
    // last, because WndProc switches it on.
    Stop();
    DeallocateThreadHWnd(FHandle);
    FFileNotifyTimer->SetEnabled(false);
}

// A directory and a file name exclude each other, and setting one clears the other. Assigning an
// empty directory in file mode changes nothing, as FDirectory is already empty.
void TZelFileNotification::SetDirectory(const QString& value)
{
    if (value == FDirectory)
        return;
    FDirectory = value;
    FFileName.clear();
}

void TZelFileNotification::SetFileName(const QString& value)
{
    if (value == FFileName)
        return;
    FFileName = value;
    FDirectory.clear();
}

void TZelFileNotification::SetEnabled(bool value)
{
    if (value == FStarted)
        return;
    if (value)
        Start();
    else
        Stop();
}

void TZelFileNotification::Start()
{
    std::scoped_lock lock(FLock);
    if (FStarted)
        return;
    FDirThread = std::make_unique<TDirThread>(FDirectory, FFileName, FSubtree, quint32(FOptions.toInt()), FHandle);
    FStarted = true;
}

void TZelFileNotification::Stop()
{
    std::scoped_lock lock(FLock);
    if (!FStarted)
        return;
    // Destroying the watcher waits for its thread while FLock is held; the thread never takes that
    // lock, so the wait cannot deadlock.
    FDirThread.reset();
    FStarted = false;
}

void TZelFileNotification::DoChanged()
{
    if (OnChanged)
        OnChanged(this);
}

void TZelFileNotification::WndProc(TMessage& message)
{
    if (message.Msg != WM_FILENOTIFY_CHANGED)
        return;
    // Off and on again restarts the interval. With 50, messages at 0, 30 and 60 lead to one call
    // at about 110.
    FFileNotifyTimer->SetEnabled(false);
    FFileNotifyTimer->SetEnabled(true);
}

void TZelFileNotification::FileNotifyTimer(QObject*)
{
    // Switched off first, so one burst gives one call, and a message arriving during the handler
    // can start the timer again.
    FFileNotifyTimer->SetEnabled(false);
    DoChanged();
}

// The event table entry lets FindEvent resolve OnChanged by name.
ZEL_REGISTER_CLASS(TZelFileNotification)
ZEL_REGISTER_EVENTS(TZelFileNotification, ZEL_EVENT(TZelFileNotification, OnChanged))
