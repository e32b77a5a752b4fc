#pragma once
// The file logger: each line, with its local time, goes into the run log of
// the diagnostics folder through the raw diagnostics writer. It exists only
// when the debug level is not dlOff; its unit creates and registers it at
// start and logs "Program started". Lines of different threads never
// interleave: each line is built and written under the logger's lock.
// Folder and FileName name the run log (the folder is made when missing);
// the bytes go through the raw writer, whose target is that same file.

#include "Zel.System.Logging.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// The logger's worker: in buffered mode it writes the waiting lines every
// 50 ms; a direct logger never starts it. Its state is read and written
// under FLock.
class TLogThread
{
public:
    TLogThread();
    ~TLogThread();   // stops and joins the thread; waiting lines are dropped

    void Start();
    void Stop();

    std::mutex FLock;
    QString FFileName;
    QString FFolder;
    bool FEnabled = false;
    QStringList FMessages;

private:
    void Execute();

    std::thread FThread;
    std::condition_variable FWake;
    bool FStopping = false;   // under FLock
};

class TFileLogger : public ILogger
{
public:
    explicit TFileLogger(bool cached = false);
    ~TFileLogger() override;

    void Log(const QString& msg, const QString& params) override;
    void CheckStartupTime(std::chrono::milliseconds maxTime) override;

    bool Enabled() const;
    void SetEnabled(bool value);
    QString FileName() const;
    void SetFileName(const QString& value);
    QString Folder() const;
    void SetFolder(const QString& value);

    QDateTime StartTime() const { return FStartTime; }

private:
    QDateTime FStartTime;
    std::chrono::steady_clock::time_point FStartClock;   // the span, immune to clock changes
    std::unique_ptr<TLogThread> FLogThread;
    bool FCached;
};

// Cleaning of a message or parameter text: tabs become blanks, leading
// blanks and blanks after line breaks are dropped, a run of line breaks
// between two pieces of text becomes " | ".
QString CleanLogText(QStringView text);
// "yyyy-mm-dd hh:nn:ss.zzz  <msg> <params>" with trailing blanks and
// control characters removed.
QString BuildLogLine(const QDateTime& time, const QString& msg, const QString& params);

// The logger the unit registered at start; nullptr at dlOff.
std::shared_ptr<TFileLogger> ProgramFileLogger();
