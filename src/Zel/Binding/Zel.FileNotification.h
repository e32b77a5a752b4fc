#pragma once
// Watches one file (or one folder) for changes and reports them on the thread
// that created the component: a watcher thread of ours waits on inotify for
// the folder and posts message 1124 to a hidden window of the owner thread;
// each message restarts a short single-shot timer, so a burst of writes gives
// one OnChanged. In file mode only changes of the file's own state (stat:
// existence, size, mode, modification, change and access times, as the
// options ask) count; other files of the folder raise nothing.
// Start and Stop on the owner thread; the watcher thread shares only the
// posted message and its stop signal.

#include "Zel.System.Classes.h"
#include "Zel.System.ThreadAllocHWND.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>
#include <mutex>

class TThreadTimer;
class TDirThread;

namespace ZelFileNotification {
Q_NAMESPACE
// The values of the change-notification filter the options stand for.
enum TZelFileNotifyOption {
    foNotifyFilename = 0x1,
    foNotifyDirname = 0x2,
    foNotifyAttributes = 0x4,
    foNotifySize = 0x8,
    foNotifyLastWrite = 0x10,
    foNotifyLastAccess = 0x20,
    foNotifyCreation = 0x40,
    foNotifySecurity = 0x100,
};
Q_DECLARE_FLAGS(TZelFileNotifyOptions, TZelFileNotifyOption)
Q_FLAG_NS(TZelFileNotifyOptions)
} // namespace ZelFileNotification
Q_DECLARE_OPERATORS_FOR_FLAGS(ZelFileNotification::TZelFileNotifyOptions)
using ZelFileNotification::TZelFileNotifyOption;
using ZelFileNotification::TZelFileNotifyOptions;
using enum ZelFileNotification::TZelFileNotifyOption;

constexpr quint32 WM_FILENOTIFY_CHANGED = WM_USER + 100;   // 1124

class TZelFileNotification : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ZelFileNotification::TZelFileNotifyOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(bool Subtree READ Subtree WRITE SetSubtree)
    Q_PROPERTY(QString Directory READ Directory WRITE SetDirectory)
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)

public:
    explicit TZelFileNotification(QObject* owner = nullptr);
    // Stops the watcher thread first.
    ~TZelFileNotification() override;

    static constexpr TZelFileNotifyOptions DefaultOptions{foNotifyFilename | foNotifyDirname | foNotifyLastWrite};

    TNotifyEvent OnChanged;

    TZelFileNotifyOptions Options() const { return FOptions; }
    void SetOptions(TZelFileNotifyOptions value) { FOptions = value; }
    // Folder mode only: watch the subfolders too.
    bool Subtree() const { return FSubtree; }
    void SetSubtree(bool value) { FSubtree = value; }
    // Exactly one of Directory and FileName is in use: setting one to a
    // different value clears the other. Changes reach a running watcher at
    // the next Start.
    const QString& Directory() const { return FDirectory; }
    void SetDirectory(const QString& value);
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& value);

    // A watcher thread runs (also when it could not set up its watch and ended).
    bool Enabled() const { return FStarted; }
    void SetEnabled(bool value);
    void Start();
    void Stop();

protected:
    virtual void DoChanged();

private:
    void WndProc(TMessage& message);
    void FileNotifyTimer(QObject* sender);

    bool FStarted = false;
    bool FSubtree = false;
    TZelFileNotifyOptions FOptions = DefaultOptions;
    QString FDirectory;
    QString FFileName;
    std::unique_ptr<TDirThread> FDirThread;
    HWND FHandle = 0;
    std::mutex FLock;
    TThreadTimer* FFileNotifyTimer;
};

// The folder a watched file's changes are seen in: the text before the last
// "/" ("/" itself for a file in the root); empty for a name without folder.
QString FileNotificationFolder(const QString& fileName);
