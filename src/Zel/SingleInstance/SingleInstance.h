#pragma once
// Single-instance hand-over: with the SingleInstance option on, a second
// start of the program hands its command-line arguments (at most 10, each cut
// to 300 UTF-16 units) to the running instance and ends; the running one
// treats them like its own command line.
//
// The first instance listens on a local socket named after the program's file
// name, in a folder of our own (mode 0700) in $XDG_RUNTIME_DIR (or in the
// temporary folder when that is unset). A lock file beside it serialises the
// processes that start together. A second instance sends one block of 6,032
// bytes: 8 bytes its process id, 4 bytes the count (0 to 10), then 10 slots
// of 301 UTF-16 units, each argument ended by a 0 (little-endian). The first
// answers one byte once it has handled the block. A first instance that does
// not answer within 10 seconds is replaced: the new process becomes the first.
// The first instance accepts blocks only from processes of its own user;
// anything else, and any malformed block, is ignored and logged.
// Main thread only; at most one TOneInstance per process.

#include "Zel.System.Classes.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

constexpr int kHandOverMaxArguments = 10;
constexpr int kHandOverArgumentUnits = 300;   // a slot holds 301 units with its ending 0
constexpr int kHandOverBlockSize = 8 + 4 + kHandOverMaxArguments * (kHandOverArgumentUnits + 1) * 2;   // 6,032

// Sender and the arguments handed over.
using TInstanceStartedEvent = TEvent<QObject*, const QStringList&>;

class TOneInstance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ShowOnNewInstance READ ShowOnNewInstance WRITE SetShowOnNewInstance)
    Q_PROPERTY(bool UseHaltToExit READ UseHaltToExit WRITE SetUseHaltToExit)

public:
    // Raises Exception "Drop only one of these components on your form !"
    // when the process already has one.
    explicit TOneInstance(QObject* owner = nullptr);
    ~TOneInstance() override;

    // Becomes the first instance, or hands the arguments over to the running
    // one and ends the process (UseHaltToExit: an orderly halt at once;
    // otherwise the application is asked to terminate and HandedOver tells
    // that no main window may show). Answers IsFirstInstance; false also when
    // no safe folder for the socket can be had (the program then runs
    // without hand-over). Raises EAssertionFailed "Unable to create
    // semaphore" when it cannot listen.
    bool Init();
    bool IsFirstInstance() const;
    bool HandedOver() const { return FHandedOver; }

    bool ShowOnNewInstance() const { return FShowOnNewInstance; }
    void SetShowOnNewInstance(bool value) { FShowOnNewInstance = value; }
    bool UseHaltToExit() const { return FUseHaltToExit; }
    void SetUseHaltToExit(bool value) { FUseHaltToExit = value; }
    const TInstanceStartedEvent& OnInstanceStarted() const { return FOnInstanceStarted; }
    void SetOnInstanceStarted(TInstanceStartedEvent value) { FOnInstanceStarted = std::move(value); }

    // The arguments this process hands over; the command line (without the
    // program) unless set.
    void SetArguments(const QStringList& arguments);

    // The socket path of this program's first instance (known after Init).
    QString ServerPath() const { return FServerPath; }

protected:
    // Brings the application to the front (when ShowOnNewInstance), then
    // calls OnInstanceStarted.
    virtual void DoInstanceStarted(const QStringList& params);

private:
    void BecomeFirst();
    bool HandOver(QLocalSocket& socket);
    void AcceptConnections();
    bool AcquireLock();
    void ReleaseLock();

    QLocalServer* FServer = nullptr;
    int FLockFd = -1;
    QString FServerPath;
    QStringList FArguments;
    bool FArgumentsSet = false;
    bool FShowOnNewInstance = true;
    bool FUseHaltToExit = false;
    bool FHandedOver = false;
    TInstanceStartedEvent FOnInstanceStarted;
};

// The block a second instance sends: the first 10 arguments, each cut to 300 units.
QByteArray EncodeHandOverBlock(const QStringList& arguments, qint64 senderProcess);
// Reads a block; false (nothing read) when it is not exactly one well-formed
// block. Each slot is read up to its 0 but never beyond its 300 units.
bool DecodeHandOverBlock(const QByteArray& block, QStringList& arguments);

// The folder for the socket and the lock: created with mode 0700 and used
// only when it is a real folder of the current user that nobody else can
// enter; empty otherwise.
QString SingleInstanceFolder();

// True when the peer of a connected local socket runs as user uid.
bool PeerHasUser(int socketDescriptor, uid_t uid);
