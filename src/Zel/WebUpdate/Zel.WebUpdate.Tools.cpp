#include "Zel.WebUpdate.Tools.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.FileTools.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QIODevice>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QTemporaryFile>
#include <QtCore/QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace {

QMutex& caFileLock()
{
    static QMutex lock;
    return lock;
}

QString& caFile()
{
    static QString value;
    return value;
}

QString CurrentCAFile()
{
    QMutexLocker lock(&caFileLock());
    return caFile();
}

void InitCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlDeleter
{
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using TCurlHandle = std::unique_ptr<CURL, TCurlDeleter>;

// Where a body goes: false refuses the block (the transfer fails quietly);
// an exception is an error to pass on.
using TBlockSink = std::function<bool(const char* Data, qint64 Size)>;

// The state one transfer's callbacks share. The body of a redirect is
// skipped; the first block of the final response checks its status and
// length before anything reaches the sink.
struct TTransfer
{
    CURL* Curl = nullptr;
    bool RequireLength = false;
    qint64 Limit = 0;   // 0: none
    bool* Abort = nullptr;
    qint64* Total = nullptr;
    qint64* LastRead = nullptr;
    qint64* Done = nullptr;
    const TDownloadProgressEvent* OnProgress = nullptr;
    TBlockSink Sink;
    std::exception_ptr Error;
    // per response
    bool Checked = false;
    bool Skip = false;
};

size_t WriteBlock(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<TTransfer*>(user);
    const size_t bytes = size * count;
    if (!t.Checked) {
        t.Checked = true;
        long status = 0;
        curl_easy_getinfo(t.Curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 300 && status < 400) {
            t.Skip = true;   // a redirect's own page
        } else {
            if (status != 0 && (status < 200 || status > 299))
                return 0;
            curl_off_t length = -1;
            curl_easy_getinfo(t.Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length >= 0)
                *t.Total = length;
            else if (t.RequireLength)
                return 0;
            if (t.Limit > 0 && length > t.Limit)
                return 0;
        }
    }
    if (t.Skip)
        return bytes;
    if (*t.Abort)
        return 0;
    if (t.Limit > 0 && *t.Done + qint64(bytes) > t.Limit)
        return 0;
    *t.LastRead = qint64(bytes);
    try {
        if (!t.Sink(data, qint64(bytes)))
            return 0;
        *t.Done += qint64(bytes);
        if (*t.OnProgress)
            (*t.OnProgress)(*t.Total, *t.Done);
    } catch (...) {
        t.Error = std::current_exception();
        return 0;
    }
    return bytes;
}

// Lets a stalled transfer stop on the abort flag too, not only between blocks.
int TransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto& t = *static_cast<TTransfer*>(user);
    return *t.Abort ? 1 : 0;
}

// The address as curl takes it: the scheme in lower case (http when there is
// none), the caller's port for an http address that names none.
QByteArray RequestUrl(const QString& Address, int Port)
{
    const QString trimmed = Address.trimmed();
    const bool https = IsHttpsUrl(trimmed);
    QString rest = trimmed;
    if (https)
        rest = trimmed.mid(8);
    else if (trimmed.startsWith(u"http://"_s, Qt::CaseInsensitive))
        rest = trimmed.mid(7);
    QUrl url((https ? u"https://"_s : u"http://"_s) + rest, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    if (!https && url.port() < 0 && Port != 0 && Port != 80)
        url.setPort(Port);
    return url.toEncoded();
}

bool IsAllowedRedirect(const QByteArray& From, const QByteArray& To)
{
    const QByteArray to = To.toLower();
    if (to.startsWith("https://"))
        return true;
    return to.startsWith("http://") && !From.toLower().startsWith("https://");
}

bool HttpGetToSink(const QString& Address, bool RequireLength, qint64 Limit, const TBlockSink& Sink, bool& Abort,
                   int Port, qint64& Total, qint64& LastRead, qint64& Done, const TDownloadProgressEvent& OnProgress)
{
    Abort = false;
    if (Port < 0 || Port > 65535)
        throw ERangeError(u"Port %1 is out of range"_s.arg(Port));
    QByteArray url = RequestUrl(Address, Port);
    if (url.isEmpty())
        return false;

    InitCurl();
    TCurlHandle handle(curl_easy_init());
    if (!handle)
        return false;
    CURL* c = handle.get();
    TTransfer t;
    t.Curl = c;
    t.RequireLength = RequireLength;
    t.Limit = Limit;
    t.Abort = &Abort;
    t.Total = &Total;
    t.LastRead = &LastRead;
    t.Done = &Done;
    t.OnProgress = &OnProgress;
    t.Sink = Sink;

    curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/5.0");
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray ca = QFile::encodeName(CurrentCAFile());
    if (!ca.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    // Redirects are followed here, one at a time, so that each hop's scheme
    // is checked: https never goes back to http.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, long(HttpBlockSize));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops sending for a minute ends the transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBlock);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TransferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    Done = 0;
    for (int redirects = 0;; ++redirects) {
        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        t.Checked = false;
        t.Skip = false;
        const CURLcode rc = curl_easy_perform(c);
        if (t.Error)
            std::rethrow_exception(t.Error);
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (rc == CURLE_OK && status >= 300 && status < 400) {
            const char* location = nullptr;
            curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
            if (!location || redirects >= DownloadMaxRedirects)
                return false;
            const QByteArray next(location);
            if (!IsAllowedRedirect(url, next))
                return false;
            url = next;
            continue;
        }
        if (rc != CURLE_OK || Abort)
            return false;
        if (status != 0 && (status < 200 || status > 299))
            return false;
        curl_off_t length = -1;
        curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length < 0)
            return false;
        Total = length;
        // curl reports a body shorter than announced; a longer one cannot
        // arrive on the same connection, but a count that does not match is
        // no complete file either.
        return Done == length;
    }
}

bool CopyFileToSink(const QString& FileName, qint64 Limit, const TBlockSink& Sink, bool& Abort, qint64& Total,
                    qint64& LastRead, qint64& Done, const TDownloadProgressEvent& OnProgress)
{
    Abort = false;
    QString path = FileName;
    if (FileName.startsWith(u"file://"_s, Qt::CaseInsensitive))
        path = QUrl(FileName).toLocalFile();
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    Total = file.size();
    Done = 0;
    if (Limit > 0 && Total > Limit)
        return false;
    QByteArray block(FileBlockSize, Qt::Uninitialized);
    for (;;) {
        if (Abort)
            return false;
        const qint64 got = file.read(block.data(), FileBlockSize);
        if (got < 0)
            return false;
        LastRead = got;
        if (got == 0)
            return true;
        if (Limit > 0 && Done + got > Limit)
            return false;
        if (!Sink(block.constData(), got))
            return false;
        Done += got;
        if (OnProgress)
            OnProgress(Total, Done);
    }
}

bool DownloadToSink(const QString& Address, bool RequireLength, qint64 Limit, const TBlockSink& Sink, bool& Abort,
                    int Port, qint64& Total, qint64& LastRead, qint64& Done, const TDownloadProgressEvent& OnProgress)
{
    if (IsLocalPath(Address))
        return CopyFileToSink(Address, Limit, Sink, Abort, Total, LastRead, Done, OnProgress);
    return HttpGetToSink(Address, RequireLength, Limit, Sink, Abort, Port, Total, LastRead, Done, OnProgress);
}

TBlockSink StreamSink(QIODevice& Stream)
{
    return [&Stream](const char* data, qint64 size) {
        WriteAllBytes(Stream, QByteArrayView(data, size));
        return true;
    };
}

} // namespace

bool IsLocalPath(const QString& Address)
{
    return Address.contains(u'\\') || Address.startsWith(u'/')
        || Address.startsWith(u"file://"_s, Qt::CaseInsensitive);
}

bool IsHttpsUrl(const QString& Address)
{
    qsizetype i = 0;
    while (i < Address.size() && Address.at(i).isSpace())
        ++i;
    return QStringView(Address).mid(i).startsWith(u"https://", Qt::CaseInsensitive);
}

void SplitUrl(const QString& Address, QString& Server, QString& Path)
{
    QString rest = Address;
    if (Address.startsWith(u"https://"_s, Qt::CaseInsensitive))
        rest = Address.mid(8);
    else if (Address.startsWith(u"http://"_s, Qt::CaseInsensitive))
        rest = Address.mid(7);
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0) {
        Server.clear();
        Path = rest;
    } else {
        Server = rest.left(slash);
        Path = rest.mid(slash);
    }
}

bool HttpGetToStream(const QString& Address, bool RequireLength, QIODevice& Stream, bool& Abort, int Port,
                     qint64& Total, qint64& LastRead, qint64& Done, const TDownloadProgressEvent& OnProgress)
{
    return HttpGetToSink(Address, RequireLength, 0, StreamSink(Stream), Abort, Port, Total, LastRead, Done,
                         OnProgress);
}

bool CopyFileToStream(const QString& FileName, QIODevice& Stream, bool& Abort, qint64& Total, qint64& LastRead,
                      qint64& Done, const TDownloadProgressEvent& OnProgress)
{
    return CopyFileToSink(FileName, 0, StreamSink(Stream), Abort, Total, LastRead, Done, OnProgress);
}

bool DownloadToStream(const QString& Address, bool RequireLength, QIODevice& Stream, bool& Abort, int Port,
                      qint64& Total, qint64& LastRead, qint64& Done, const TDownloadProgressEvent& OnProgress)
{
    return DownloadToSink(Address, RequireLength, 0, StreamSink(Stream), Abort, Port, Total, LastRead, Done,
                          OnProgress);
}

bool DownloadToFile(const QString& Address, bool RequireLength, const QString& FileName, bool& Abort, int Port,
                    qint64& Total, qint64& LastRead, qint64& Done, const TDownloadProgressEvent& OnProgress)
{
    // A temporary file beside the target, renamed over it on success only;
    // until then, and on any failure, the target stays as it was. Unlike a
    // file the user keeps it is not synced to disk before the rename: a
    // download that a crash tore can be fetched again, and the sync of an
    // installer of a few hundred megabytes would cost as much as the transfer.
    QTemporaryFile file(FileName + u".XXXXXX"_s);   // removed unless renamed
    if (!file.open())
        throw EFileError(u"Cannot create file \"%1\". %2"_s.arg(FileName, file.errorString()));
    if (!DownloadToSink(Address, RequireLength, 0, StreamSink(file), Abort, Port, Total, LastRead, Done, OnProgress))
        return false;
    if (!file.flush())
        ThrowWriteError(file);
    // A replaced file keeps its permissions; a new one is the user's alone.
    if (QFileInfo::exists(FileName))
        file.setPermissions(QFileInfo(FileName).permissions());
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(FileName).constData()) != 0)
        throw EFileError(u"Cannot write file \"%1\". %2"_s.arg(FileName, QString::fromLocal8Bit(std::strerror(errno))));
    file.setAutoRemove(false);
    return true;
}

bool DownloadToString(const QString& Address, bool RequireLength, QString& Text, bool& Abort, int Port,
                      qint64& Total, qint64& LastRead, qint64& Done, const TDownloadProgressEvent& OnProgress,
                      TDownloadTextEncoding Encoding)
{
    QByteArray body;
    const TBlockSink sink = [&body](const char* data, qint64 size) {
        body.append(data, size);
        return true;
    };
    if (!DownloadToSink(Address, RequireLength, DownloadTextLimit, sink, Abort, Port, Total, LastRead, Done,
                        OnProgress))
        return false;
    if (Encoding == dteUtf8) {
        if (body.startsWith("\xEF\xBB\xBF"))
            body.remove(0, 3);
        Text = QString::fromUtf8(body);
    } else {
        Text = QString::fromLocal8Bit(body);
    }
    return true;
}

bool IsExecutableFile(const QString& FileName)
{
    QFile file(FileName);
    OpenForReading(file);
    const QByteArray head = file.read(4);
    if (head.size() < 2)
        return false;
    // A Windows program, an ELF program, or a script the system starts with
    // the interpreter its first line names.
    return head.startsWith("MZ") || head.startsWith("#!") || head == QByteArrayView("\x7F" "ELF");
}

void SetDownloadCAFile(const QString& FileName)
{
    QMutexLocker lock(&caFileLock());
    caFile() = FileName;
}
