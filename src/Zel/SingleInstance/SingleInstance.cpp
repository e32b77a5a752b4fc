/*
 * Lets one process per user and program name stay active and receive the arguments of later
 * starts. Init takes a file lock, tries to connect to the socket of a running instance and either
 * hands its arguments over or starts listening itself. On the listening side, AcceptConnections
 * checks the peer's user and gives the socket to a THandOverConnection, which collects the block,
 * decodes it, calls DoInstanceStarted and answers. The sender works with blocking waits, the
 * receiver with signals from the event loop. Encoder and decoder share the offsets below and must
 * change together.
 */
#include "SingleInstance.h"

#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Limits the wait for the lock, for the connection, for the hand-over exchange and for an incoming
// block. The first three follow one another, so Init can take about 30 seconds at worst.
constexpr int waitMs = 10000;
constexpr char ackByte = 0x06;
constexpr int countOffset = 8;
constexpr int slotsOffset = 12;
// 301 units of 2 bytes make 602. Slot 0 starts at byte 12, slot 1 at 614, and slot 9 ends at 12 +
// 10 * 602 = 6032, the block size.
constexpr int slotBytes = (kHandOverArgumentUnits + 1) * 2;

TOneInstance* instance = nullptr;

void FiniSingleInstance()
{
    delete instance;   // clears the reference itself
}

const TUnitRegistration unitReg("SingleInstance", uoRegistrations, nullptr, &FiniSingleInstance);

// _exit runs no static destructors or atexit handlers and flushes no stdio buffers, so the units
// are finalised and the output is flushed by hand first.
[[noreturn]] void Halt()
{
    FinalizeUnits();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

// The name decides which socket and lock are used, so copies of the program in different folders
// count as the same program.
QString ProgramFileName()
{
    QString path = QCoreApplication::applicationFilePath();
    if (path.isEmpty())
        path = QFileInfo(u"/proc/self/exe"_s).canonicalFilePath();
    return QFileInfo(path).fileName();
}

// One connection of a second instance, until its block is handled.
class THandOverConnection : public QObject
{
public:
    THandOverConnection(QLocalSocket* socket, TOneInstance* owner, std::function<void(const QStringList&)> deliver)
        : QObject(owner), FSocket(socket), FDeliver(std::move(deliver))
    {
        // The socket now dies with this object instead of with the server that accepted it.
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, &THandOverConnection::Read);
        connect(socket, &QLocalSocket::disconnected, this, &THandOverConnection::Disconnected);
        FTimeout.setSingleShot(true);
        connect(&FTimeout, &QTimer::timeout, this, [this] { Reject(u"an incomplete"_s); });
        // Started once and not extended by partial data: the whole block has to arrive within the
        // limit.
        FTimeout.start(waitMs);
        // Bytes that arrived before the signal was connected are picked up here.
        Read();
    }

private:
    void Read()
    {
        if (FDone)
            return;
        // The block may come in pieces, which are gathered until the size is reached. Surplus
        // bytes read along with it make the decoder refuse the block.
        FBlock += FSocket->readAll();
        if (FBlock.size() < kHandOverBlockSize)
            return;
        QStringList arguments;
        if (!DecodeHandOverBlock(FBlock, arguments)) {
            Reject(u"a malformed"_s);
            return;
        }
        // Set before the handler runs. If the handler spins an event loop, a time-out, a
        // disconnect or more data then finds the block done and returns.
        FDone = true;
        FTimeout.stop();
        try {
            // The answer waits for this call. A handler that takes longer than the sender's limit
            // makes the sender take over as first instance.
            FDeliver(arguments);
        } catch (...) {
            HandleApplicationException();
        }
        // Answered whatever the handler did, so the sender ends.
        FSocket->write(&ackByte, 1);
        FSocket->flush();
        FSocket->disconnectFromServer();
        deleteLater();
    }

    void Disconnected()
    {
        if (!FDone)
            Reject(u"an incomplete"_s);
    }

    void Reject(const QString& why)
    {
        if (FDone)
            return;
        // Set before abort, whose disconnected signal would otherwise lead back here.
        FDone = true;
        TLogging::Log(u"Single instance: ignored "_s + why + u" hand-over of "_s
                      + QString::number(FBlock.size()) + u" bytes"_s);
        FSocket->abort();
        deleteLater();
    }

    QLocalSocket* FSocket;
    std::function<void(const QStringList&)> FDeliver;
    QByteArray FBlock;
    QTimer FTimeout;
    bool FDone = false;
};

} // namespace

QByteArray EncodeHandOverBlock(const QStringList& arguments, qint64 senderProcess)
{
    // The zero fill supplies the ending 0 of each argument and the content of unused slots.
    QByteArray block(kHandOverBlockSize, '\0');
    char* data = block.data();
    qToLittleEndian<qint64>(senderProcess, data);
    // Of 12 arguments the first 10 are sent, and the count says 10.
    const int count = static_cast<int>(std::min<qsizetype>(arguments.size(), kHandOverMaxArguments));
    qToLittleEndian<qint32>(count, data + countOffset);
    for (int i = 0; i < count; ++i) {
        const QString text = arguments.at(i).left(kHandOverArgumentUnits);
        char* slot = data + slotsOffset + i * slotBytes;
        for (qsizetype u = 0; u < text.size(); ++u)
            qToLittleEndian<quint16>(text.at(u).unicode(), slot + u * 2);
        // The rest of the slot, its ending 0 included, stays 0.
    }
    return block;
}

bool DecodeHandOverBlock(const QByteArray& block, QStringList& arguments)
{
    if (block.size() != kHandOverBlockSize)
        return false;
    const char* data = block.constData();
    // Checked before the loop, because the count decides how far into the block the slots are
    // read.
    const qint32 count = qFromLittleEndian<qint32>(data + countOffset);
    if (count < 0 || count > kHandOverMaxArguments)
        return false;
    QStringList result;
    for (int i = 0; i < count; ++i) {
        const char* slot = data + slotsOffset + i * slotBytes;
        QString text;
        // At most 300 units: a slot whose 0 is missing is still read no further.
        for (int u = 0; u < kHandOverArgumentUnits; ++u) {
            const quint16 unit = qFromLittleEndian<quint16>(slot + u * 2);
            if (unit == 0)
                break;
            text += QChar(unit);
        }
        // An empty argument is added too, so the later ones keep their positions.
        result << text;
    }
    arguments = result;
    return true;
}

QString SingleInstanceFolder()
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    // The temporary folder is shared between users, so the user id becomes part of the name there.
    const QString folder = runtime.isEmpty()
        ? QDir::tempPath() + u"/zel-instances-"_s + QString::number(geteuid())
        : runtime + u"/zel-instances"_s;
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // An existing folder passed the mkdir above, so owner and mode are checked here. Mode 0750,
    // for example, leaves 050 under the mask and is refused.
    struct stat st{};
    // lstat: a link planted in a shared temporary folder is not followed.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()
        || (st.st_mode & 077) != 0)
        return {};
    return folder;
}

bool PeerHasUser(int socketDescriptor, uid_t uid)
{
    // The kernel fills in these credentials, not the peer. If they cannot be read, the answer is
    // false.
    struct ucred cred{};
    socklen_t size = sizeof(cred);
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof(cred))
        return false;
    return cred.uid == uid;
}

TOneInstance::TOneInstance(QObject* owner)
    : QObject(owner)
{
    // Thrown before the reference is set. The destructor does not run for a half-built object, so
    // the existing instance stays registered.
    if (instance)
        throw Exception(LoadResString(u"Drop only one of these components on your form !"_s));
    instance = this;
}

TOneInstance::~TOneInstance()
{
    delete FServer;   // removes the socket file
    ReleaseLock();
    if (FLockFd >= 0)
        ::close(FLockFd);
    if (instance == this)
        instance = nullptr;
}

void TOneInstance::SetArguments(const QStringList& arguments)
{
    FArguments = arguments;
    // Tells an empty list set on purpose from no list at all, for which HandOver takes the command
    // line.
    FArgumentsSet = true;
}

bool TOneInstance::IsFirstInstance() const
{
    return FServer && FServer->isListening();
}

bool TOneInstance::Init()
{
    if (IsFirstInstance())
        return true;
    const QString folder = SingleInstanceFolder();
    if (folder.isEmpty())
        return false;
    const QString name = ProgramFileName();
    if (name.isEmpty())
        return false;
    FServerPath = folder + u'/' + name;
    // The descriptor stays open for a later Init. The lock is tied to the open file, not to the
    // file's existence, so a lock file left behind by a dead process blocks nobody.
    if (FLockFd < 0) {
        FLockFd = ::open(QFile::encodeName(FServerPath + u".lock"_s).constData(),
                         O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (FLockFd < 0)
            return false;
    }
    if (!AcquireLock()) {
        // Whoever holds the lock is stuck: carry on as the first instance.
        BecomeFirst();
        return IsFirstInstance();
    }
    // Holds the lock from the connection attempt until the server listens, also when BecomeFirst
    // throws. Without it, two processes starting together could both find no server and both
    // become first.
    struct TLockScope
    {
        TOneInstance* Owner;
        ~TLockScope() { Owner->ReleaseLock(); }
    } lockScope{this};
    QLocalSocket socket;
    socket.connectToServer(FServerPath);
    if (socket.waitForConnected(waitMs) && HandOver(socket)) {
        ReleaseLock();   // before a halt, which runs no destructor of this scope
        FHandedOver = true;
        if (FUseHaltToExit)
            Halt();
        TerminateApplication();
        return false;
    }
    // Reached when nobody listens and when the hand-over failed; a half-used connection is dropped
    // before this process takes over.
    socket.abort();
    BecomeFirst();
    return IsFirstInstance();
}

bool TOneInstance::HandOver(QLocalSocket& socket)
{
    const QStringList arguments = FArgumentsSet ? FArguments : QCoreApplication::arguments().mid(1);
    const QByteArray block = EncodeHandOverBlock(arguments, ::getpid());
    if (socket.write(block) != block.size())
        return false;
    // One deadline covers both loops: if sending takes 4 seconds, 6 remain for the answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (socket.bytesToWrite() > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !socket.waitForBytesWritten(static_cast<int>(left.count())))
            return false;
    }
    // The first instance answers once it has handled the block.
    while (socket.bytesAvailable() < 1) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !socket.waitForReadyRead(static_cast<int>(left.count())))
            return false;
    }
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == ackByte;
}

void TOneInstance::BecomeFirst()
{
    delete FServer;
    FServer = new QLocalServer(this);
    // Has to be set before listen, which applies it to the socket file.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a first instance that died, or that stopped answering,
    // is replaced; a hung one keeps its own connection but no longer gets new ones.
    QLocalServer::removeServer(FServerPath);
    if (!FServer->listen(FServerPath)) {
        // With the server gone, IsFirstInstance stays false after the exception.
        delete FServer;
        FServer = nullptr;
        throw EAssertionFailed(LoadResString(u"Unable to create semaphore"_s), "SingleInstance");
    }
    connect(FServer, &QLocalServer::newConnection, this, &TOneInstance::AcceptConnections);
}

void TOneInstance::AcceptConnections()
{
    // Takes every pending connection; a later signal that finds the queue empty does nothing.
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        if (!PeerHasUser(static_cast<int>(socket->socketDescriptor()), geteuid())) {
            struct ucred cred{};
            socklen_t size = sizeof(cred);
            ::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size);
            TLogging::Log(u"Single instance: ignored a hand-over from user "_s + QString::number(cred.uid));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Becomes null when the instance is destroyed, so a late delivery does nothing.
        QPointer<TOneInstance> self(this);
        new THandOverConnection(socket, this, [self](const QStringList& params) {
            if (self)
                self->DoInstanceStarted(params);
        });
    }
}

void TOneInstance::DoInstanceStarted(const QStringList& params)
{
    if (FShowOnNewInstance)
        BringApplicationToFront();
    if (FOnInstanceStarted)
        FOnInstanceStarted(this, params);
}

bool TOneInstance::AcquireLock()
{
    // flock has no time limit of its own, so a non-blocking attempt is repeated every 5 ms. A lock
    // held elsewhere or an interrupting signal leads to another try; other errors fail at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(FLockFd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void TOneInstance::ReleaseLock()
{
    // Unlocking a lock that is not held does no harm, which allows Init to release early and the
    // scope to release again.
    if (FLockFd >= 0)
        ::flock(FLockFd, LOCK_UN);
}
