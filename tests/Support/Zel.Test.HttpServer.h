#pragma once
// A local HTTP or HTTPS server for tests and benchmarks. It listens on
// 127.0.0.1 at a port the system picks and serves from a thread of its own,
// so that routines which block the calling thread can fetch from it. Every
// path answers with the response set for it (a fixed or a file's body, its
// length announced, chunked, cut short, a redirect, any status); others get
// 404. Every answer closes the connection. The server records each request.
//
// Starting a server adds 127.0.0.1 and localhost to no_proxy, so that a
// proxy of the environment never stands between a test and its server.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>
#include <utility>

namespace ZelTest {

enum THttpBodyKind
{
    hbLength,       // Content-Length and the whole body
    hbChunked,      // chunked transfer coding, no Content-Length
    hbUntilClose,   // no length at all: the body ends with the connection
    hbTruncated,    // Content-Length of the whole body, then only SendBytes of it and the connection closes
};

struct THttpRoute
{
    int Status = 200;
    QByteArray Body;
    // Streamed from this file instead of Body (bodies too big to hold).
    QString BodyFile;
    THttpBodyKind Kind = hbLength;
    qint64 SendBytes = 0;
    // A Location header, for redirects.
    QByteArray Location;
    QList<std::pair<QByteArray, QByteArray>> Headers;
    // The body goes out in slices of this size, SliceDelayMs apart (0: as
    // fast as the connection takes them).
    qint64 SliceSize = 256 * 1024;
    int SliceDelayMs = 0;

    static THttpRoute Ok(const QByteArray& Body, THttpBodyKind Kind = hbLength);
    static THttpRoute Redirect(int Status, const QByteArray& Location);
    static THttpRoute WithStatus(int Status, const QByteArray& Body);
};

// A self-signed certificate (its own authority) with its private key,
// written as PEM files into a folder. Names are its subject alternative
// names in OpenSSL's notation.
struct TTestCertificate
{
    QString CertFile;
    QString KeyFile;

    static TTestCertificate Make(const QString& Folder, const QString& Names = QStringLiteral("IP:127.0.0.1,DNS:localhost"));
};

class TLoopbackHttpServer
{
public:
    // Plain HTTP.
    TLoopbackHttpServer();
    // HTTPS with that certificate.
    explicit TLoopbackHttpServer(const TTestCertificate& Certificate);
    ~TLoopbackHttpServer();
    TLoopbackHttpServer(const TLoopbackHttpServer&) = delete;
    TLoopbackHttpServer& operator=(const TLoopbackHttpServer&) = delete;

    quint16 Port() const;
    bool IsTls() const;
    // "http://127.0.0.1:<port>" (or https) followed by Path.
    QString Url(const QString& Path) const;

    // Any thread; a request in progress keeps the answer it started with.
    void SetRoute(const QString& Path, const THttpRoute& Route);
    // Requests whose target (without its query) was Path.
    int RequestCount(const QString& Path) const;
    // The request line and headers of the last request for Path, empty when none.
    QByteArray LastRequest(const QString& Path) const;
    // Every request target, in order of arrival.
    QList<QString> RequestedPaths() const;

private:
    struct TPrivate;
    std::unique_ptr<TPrivate> d;
};

} // namespace ZelTest
