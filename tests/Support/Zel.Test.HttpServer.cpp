/*
 * Serves canned answers over loopback sockets and makes the key and certificate the TLS variant
 * needs. TLoopbackHttpServer is the caller's side: it owns a thread, a worker living on that
 * thread, and a table of routes and recorded requests that both sides reach under one mutex. A
 * connection gathers bytes until the headers are complete; Start then records the request, picks a
 * route and writes the response headers, and Pump sends the body in slices as the socket drains.
 * The worker must be moved and its thread running before Listen is invoked, and it must be deleted
 * on that thread before the thread is stopped.
 */
#include "Zel.Test.HttpServer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <memory>
#include <mutex>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

using namespace Qt::StringLiterals;

namespace ZelTest {

// With hbTruncated the caller still has to set SendBytes on the result: it stays 0 here, and then
// only the headers go out.
THttpRoute THttpRoute::Ok(const QByteArray& Body, THttpBodyKind Kind)
{
    THttpRoute r;
    r.Body = Body;
    r.Kind = Kind;
    return r;
}

// The status is taken as given, and the short fixed body goes out with an announced length like
// any other.
THttpRoute THttpRoute::Redirect(int Status, const QByteArray& Location)
{
    THttpRoute r;
    r.Status = Status;
    r.Location = Location;
    r.Body = "Moved";
    return r;
}

THttpRoute THttpRoute::WithStatus(int Status, const QByteArray& Body)
{
    THttpRoute r;
    r.Status = Status;
    r.Body = Body;
    return r;
}

// ------------------------------------------------------------ certificate

namespace {

// The free function is a template argument, so the deleter holds no state and the owning pointers
// below release their OpenSSL objects on return and when Require throws.
template <class T, void (*Free)(T*)>
struct TSslDeleter
{
    void operator()(T* p) const { Free(p); }
};
using TKeyPtr = std::unique_ptr<EVP_PKEY, TSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using TX509Ptr = std::unique_ptr<X509, TSslDeleter<X509, X509_free>>;
using TBioPtr = std::unique_ptr<BIO, TSslDeleter<BIO, BIO_free_all>>;

// Turns a failed step into an exception, so that a half-made certificate never reaches the caller.
void Require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

// Builds one extension from OpenSSL's text notation. The certificate is passed as both issuer and
// subject, which suits a self-signed one, and a value such as "hash" is worked out from the key it
// already carries.
void AddExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Require(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one remains ours to free.
    X509_EXTENSION_free(ext);
}

// Copies the bytes out, because the pointer refers to the BIO's own buffer and dies with it.
QByteArray BioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

// A short write counts as a failure too, since the byte count is compared with the size of the
// text.
void WritePem(const QString& path, const QByteArray& pem)
{
    QFile file(path);
    Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(pem) == pem.size(), "write");
}

} // namespace

// Generates a P-256 key, fills in and signs the certificate, and writes both as PEM. The file
// names are fixed, so a second call with the same folder replaces the first pair.
TTestCertificate TTestCertificate::Make(const QString& Folder, const QString& Names)
{
    QDir().mkpath(Folder);
    TKeyPtr key(EVP_EC_gen("P-256"));
    Require(key != nullptr, "key");
    TX509Ptr cert(X509_new());
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the serial below 2^63, so its encoding needs no extra leading
    // zero byte; a first byte of 0xFF becomes 0x7F.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Valid from an hour ago until two days from now, which tolerates a clock that runs slightly
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 86400);
    // Must precede the extensions: the subject key identifier is a hash of this key.
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Korvane loopback test"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), NID_subject_key_identifier, "hash");
    AddExtension(cert.get(), NID_subject_alt_name, Names.toLatin1().constData());
    // Signing comes last because the signature covers all the fields and extensions set above.
    Require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    TBioPtr certBio(BIO_new(BIO_s_mem()));
    TBioPtr keyBio(BIO_new(BIO_s_mem()));
    Require(PEM_write_bio_X509(certBio.get(), cert.get()) == 1, "certificate PEM");
    Require(PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    TTestCertificate result;
    result.CertFile = Folder + u"/loopback-cert.pem"_s;
    result.KeyFile = Folder + u"/loopback-key.pem"_s;
    WritePem(result.CertFile, BioText(certBio.get()));
    WritePem(result.KeyFile, BioText(keyBio.get()));
    return result;
}

// ------------------------------------------------------------ server

namespace {

// Clients act on the number, so a status not listed gets a filler: 418 goes out as "418 Status".
QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

void AddLoopbackToNoProxy()
{
    for (const char* var : {"no_proxy", "NO_PROXY"}) {
        QByteArray value = qgetenv(var);
        if (value.contains("127.0.0.1"))
            continue;
        if (!value.isEmpty())
            value += ',';
        value += "127.0.0.1,localhost";
        qputenv(var, value);
    }
}

// Lives on the server's thread with the listening socket and every
// connection as its children.
class TServerWorker : public QObject
{
public:
    // Written by the server's thread and by callers of the public methods, hence Lock around each
    // access. Requests keeps targets with their query, while LastRequests is keyed by the path
    // without it.
    struct TShared
    {
        mutable std::mutex Lock;
        QHash<QString, THttpRoute> Routes;
        QList<QString> Requests;
        QHash<QString, QByteArray> LastRequests;
    };

    TServerWorker(TShared& shared, bool tls, const TTestCertificate& cert)
        : FShared(shared), FTls(tls), FCert(cert)
    {
    }

    // Has to run on the worker's thread, since the sockets it creates belong to the thread that
    // creates them. Answers the port chosen by the system, or 0 when listening fails.
    quint16 Listen()
    {
        if (FTls) {
            auto* server = new QSslServer(this);
            QFile certFile(FCert.CertFile), keyFile(FCert.KeyFile);
            certFile.open(QIODevice::ReadOnly);
            keyFile.open(QIODevice::ReadOnly);
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
            // QSsl::Ec must match the kind of key Make generates; another kind would not load.
            config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey));
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(config);
            FServer = server;
        } else {
            FServer = new QTcpServer(this);
        }
        // One signal may find several connections queued, so the queue is drained. Under TLS a
        // socket appears here once its handshake is done.
        QObject::connect(FServer, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = FServer->nextPendingConnection())
                Accept(socket);
        });
        if (!FServer->listen(QHostAddress::LocalHost, 0))
            return 0;
        return FServer->serverPort();
    }

private:
    // The state of one request and its answer. Sent and ToSend count body bytes only, without
    // headers or chunk framing.
    struct TConnection : QObject
    {
        QByteArray Request;
        bool Started = false;
        bool Finished = false;
        THttpRoute Route;
        QFile File;
        qint64 Sent = 0;      // body bytes sent
        qint64 ToSend = 0;    // body bytes to send in all
        bool Waiting = false; // a delayed slice is due
    };

    void Accept(QTcpSocket* socket)
    {
        auto* conn = new TConnection;
        // As a child of the socket the state goes when the socket is deleted after disconnecting,
        // and the handlers and timers bound to it go too.
        conn->setParent(socket);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        const auto read = [this, socket, conn] {
            conn->Request += socket->readAll();
            // Headers may arrive in pieces, so the end mark is sought in everything gathered so
            // far; Started keeps later bytes from starting a second answer.
            if (!conn->Started && conn->Request.contains("\r\n\r\n"))
                Start(socket, conn);
        };
        QObject::connect(socket, &QTcpSocket::readyRead, conn, read);
        const auto pump = [this, socket, conn] { Pump(socket, conn); };
        QObject::connect(socket, &QTcpSocket::bytesWritten, conn, pump);
        if (auto* ssl = qobject_cast<QSslSocket*>(socket))
            QObject::connect(ssl, &QSslSocket::encryptedBytesWritten, conn, pump);
        if (socket->bytesAvailable() > 0)   // what came with the handshake
            read();
    }

    void Start(QTcpSocket* socket, TConnection* conn)
    {
        conn->Started = true;
        const QByteArray head = conn->Request.left(conn->Request.indexOf("\r\n\r\n"));
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        QString target = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : QString();
        // Without a question mark indexOf gives -1, and left(-1) answers the whole string:
        // "/a?x=1" gives "/a", and "/a" stays "/a".
        const QString path = target.left(target.indexOf(u'?'));
        {
            std::scoped_lock lock(FShared.Lock);
            FShared.Requests.append(target);
            FShared.LastRequests.insert(path, head);
            // A route set for the exact target, query included, wins over one for the bare path.
            // The route is copied under the lock, so a later SetRoute does not touch this answer.
            auto it = FShared.Routes.constFind(target);
            if (it == FShared.Routes.constEnd())
                it = FShared.Routes.constFind(path);
            conn->Route = it != FShared.Routes.constEnd() ? *it : THttpRoute::WithStatus(404, "Not found");
        }
        THttpRoute& r = conn->Route;
        qint64 size = r.Body.size();
        if (!r.BodyFile.isEmpty()) {
            conn->File.setFileName(r.BodyFile);
            conn->File.open(QIODevice::ReadOnly);
            size = conn->File.size();
        }
        // A truncated answer of 1000 bytes with SendBytes 400 announces 1000 below but stops after
        // 400; SendBytes above the size is cut to the size.
        conn->ToSend = r.Kind == hbTruncated ? qMin(r.SendBytes, size) : size;

        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.Status) + ' ' + ReasonPhrase(r.Status) + "\r\n";
        if (r.Kind == hbLength || r.Kind == hbTruncated)
            out += "Content-Length: " + QByteArray::number(size) + "\r\n";
        else if (r.Kind == hbChunked)
            out += "Transfer-Encoding: chunked\r\n";
        if (!r.Location.isEmpty())
            out += "Location: " + r.Location + "\r\n";
        for (const auto& [name, value] : std::as_const(r.Headers))
            out += name + ": " + value + "\r\n";
        out += "Connection: close\r\n\r\n";
        socket->write(out);
        Pump(socket, conn);
    }

    // Takes the next part of the body and advances Sent. With the default slice of 262144 bytes, a
    // body of 600000 goes out as 262144, 262144 and 75712. SliceSize must be positive, as an empty
    // slice ends the body.
    QByteArray NextSlice(TConnection* conn)
    {
        const qint64 want = qMin(conn->Route.SliceSize, conn->ToSend - conn->Sent);
        QByteArray slice = conn->File.isOpen() ? conn->File.read(want) : conn->Route.Body.mid(conn->Sent, want);
        conn->Sent += slice.size();
        if (slice.isEmpty())
            conn->Sent = conn->ToSend;   // a file shorter than it was: end here
        return slice;
    }

    // Called once by Start, then whenever the socket reports written bytes or a delay runs out.
    // While Waiting is set those reports are ignored; otherwise they would send the next slice
    // before its time.
    void Pump(QTcpSocket* socket, TConnection* conn)
    {
        if (!conn->Started || conn->Finished || conn->Waiting)
            return;
        const bool chunked = conn->Route.Kind == hbChunked;
        // Stops filling once 1 MiB is queued, so a large file is not read into memory whole; the
        // queue may pass that mark by part of a slice.
        while (conn->Sent < conn->ToSend && socket->bytesToWrite() < 1024 * 1024) {
            const QByteArray slice = NextSlice(conn);
            // A chunk starts with its length in hexadecimal, so 262144 bytes are headed by
            // "40000". An empty slice is not framed, because a chunk of length zero would end the
            // body.
            if (chunked && !slice.isEmpty())
                socket->write(QByteArray::number(slice.size(), 16) + "\r\n" + slice + "\r\n");
            else
                socket->write(slice);
            // No delay follows the last slice: the loop ends and the connection is closed straight
            // away.
            if (conn->Route.SliceDelayMs > 0 && conn->Sent < conn->ToSend) {
                conn->Waiting = true;
                QTimer::singleShot(conn->Route.SliceDelayMs, conn, [this, socket, conn] {
                    conn->Waiting = false;
                    Pump(socket, conn);
                });
                return;
            }
        }
        if (conn->Sent < conn->ToSend)
            return;   // more when the socket has taken what it holds
        conn->Finished = true;
        if (chunked)
            socket->write("0\r\n\r\n");
        socket->disconnectFromHost();   // after what is queued has gone out
    }

    TShared& FShared;
    bool FTls;
    TTestCertificate FCert;
    QTcpServer* FServer = nullptr;
};

} // namespace

// Port and Tls are set only during construction, which is why their getters take no lock.
struct TLoopbackHttpServer::TPrivate
{
    TServerWorker::TShared Shared;
    QThread Thread;
    TServerWorker* Worker = nullptr;
    quint16 Port = 0;
    bool Tls = false;
};

TLoopbackHttpServer::TLoopbackHttpServer()
    : TLoopbackHttpServer(TTestCertificate{})
{
}

TLoopbackHttpServer::TLoopbackHttpServer(const TTestCertificate& Certificate)
    : d(std::make_unique<TPrivate>())
{
    AddLoopbackToNoProxy();
    // An empty certificate path, as passed by the default constructor, selects plain HTTP.
    d->Tls = !Certificate.CertFile.isEmpty();
    d->Worker = new TServerWorker(d->Shared, d->Tls, Certificate);
    d->Worker->moveToThread(&d->Thread);
    d->Thread.setObjectName(u"loopback-http"_s);
    d->Thread.start();
    // Blocks until Listen has returned on the server's thread, so Port is written before it is
    // read below.
    QMetaObject::invokeMethod(d->Worker, [this] { d->Port = d->Worker->Listen(); }, Qt::BlockingQueuedConnection);
    if (d->Port == 0)
        throw std::runtime_error("loopback server: cannot listen on 127.0.0.1");
}

// The worker is deleted on its own thread, where its sockets and timers live. This must come
// before quit: with the event loop ended, the blocking call would never be answered.
TLoopbackHttpServer::~TLoopbackHttpServer()
{
    QMetaObject::invokeMethod(d->Worker, [w = d->Worker] { delete w; }, Qt::BlockingQueuedConnection);
    d->Thread.quit();
    d->Thread.wait();
}

quint16 TLoopbackHttpServer::Port() const
{
    return d->Port;
}

bool TLoopbackHttpServer::IsTls() const
{
    return d->Tls;
}

// Path is appended as it stands and should begin with a slash.
QString TLoopbackHttpServer::Url(const QString& Path) const
{
    return (d->Tls ? u"https://127.0.0.1:"_s : u"http://127.0.0.1:"_s) + QString::number(d->Port) + Path;
}

// Replaces an earlier route for the same key. Path may include a query, which then answers only
// that exact target.
void TLoopbackHttpServer::SetRoute(const QString& Path, const THttpRoute& Route)
{
    std::scoped_lock lock(d->Shared.Lock);
    d->Shared.Routes.insert(Path, Route);
}

// Queries are cut from the recorded targets but not from Path: "/a?x=1" and "/a?x=2" both count
// for "/a", while asking for "/a?x=1" gives 0.
int TLoopbackHttpServer::RequestCount(const QString& Path) const
{
    std::scoped_lock lock(d->Shared.Lock);
    int n = 0;
    for (const QString& target : std::as_const(d->Shared.Requests))
        if (target.left(target.indexOf(u'?')) == Path)
            ++n;
    return n;
}

// Path must be given without a query, as that is how the entries are keyed.
QByteArray TLoopbackHttpServer::LastRequest(const QString& Path) const
{
    std::scoped_lock lock(d->Shared.Lock);
    return d->Shared.LastRequests.value(Path);
}

// The list is a snapshot; requests that arrive later do not change it.
QList<QString> TLoopbackHttpServer::RequestedPaths() const
{
    std::scoped_lock lock(d->Shared.Lock);
    return d->Shared.Requests;
}

} // namespace ZelTest
