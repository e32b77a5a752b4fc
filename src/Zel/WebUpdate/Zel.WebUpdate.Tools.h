#pragma once
// Fetching one address into a stream, a file or a text: HTTP and HTTPS over
// libcurl, or a local file when the address names one, with progress after
// every block and an abort flag checked before the next; and the test that a
// file is a program. The routines block the calling thread; any thread, one
// transfer per call (nothing is shared between calls but the CA-file hook).
//
// A transfer succeeds only with a 2xx status, a Content-Length header and a
// body as long as that header announced. Certificates and host names are
// always verified (the system's store), proxies come from the environment
// (http_proxy, https_proxy, no_proxy), at most five redirects are followed
// and never one from https to http. Failures are the result; only a port out
// of range, a stream that cannot be written and what OnProgress raises are
// raised.

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <functional>

class QIODevice;

// Called after every block with the announced size (0 while unknown) and the
// bytes transferred so far.
using TDownloadProgressEvent = std::function<void(qint64 Total, qint64 Done)>;

enum TDownloadTextEncoding
{
    dteAnsi,   // the system's 8-bit code page (the locale's)
    dteUtf8,   // UTF-8, a byte-order mark at the start dropped
};

// Sizes of one read: from the network, and from a local file.
inline constexpr qint64 HttpBlockSize = 10000;
inline constexpr qint64 FileBlockSize = 1000000;
// The most a text download holds in memory; a longer body fails.
inline constexpr qint64 DownloadTextLimit = 16 * 1024 * 1024;
inline constexpr int DownloadMaxRedirects = 5;

// An absolute path, a "file://" address, or any address holding "\".
bool IsLocalPath(const QString& Address);
// The address, leading blanks removed, begins with "https://" in any letter case.
bool IsHttpsUrl(const QString& Address);
// The scheme ("http://", "https://", any letter case) dropped; Server is the
// rest up to the first "/", Path from it to the end; without a "/", Server is
// empty and Path the whole rest. The letter case is kept.
void SplitUrl(const QString& Address, QString& Server, QString& Path);

// GET of an http or https address (an address without scheme is http) into
// Stream. Port is used for an http address that names none (0 means 80);
// https uses the address's own port or 443; it must fit 16 bits. Abort is
// cleared at the start; setting it (from OnProgress) stops the transfer
// before the next block. With RequireLength, a response without
// Content-Length is not read at all; without it the body is written, but
// the result is still false. A status outside 2xx writes nothing. Total is
// the announced Content-Length, LastRead the size of the last block, Done
// the bytes written.
bool HttpGetToStream(const QString& Address, bool RequireLength, QIODevice& Stream, bool& Abort, int Port,
                     qint64& Total, qint64& LastRead, qint64& Done, const TDownloadProgressEvent& OnProgress);
// A local file (a path, or a "file://" address) into Stream in blocks of
// FileBlockSize; false when it does not exist or cannot be read, or on abort.
bool CopyFileToStream(const QString& FileName, QIODevice& Stream, bool& Abort, qint64& Total, qint64& LastRead,
                      qint64& Done, const TDownloadProgressEvent& OnProgress);
// CopyFileToStream for a local path, HttpGetToStream otherwise.
bool DownloadToStream(const QString& Address, bool RequireLength, QIODevice& Stream, bool& Abort, int Port,
                      qint64& Total, qint64& LastRead, qint64& Done, const TDownloadProgressEvent& OnProgress);
// Downloads into a temporary file beside FileName and renames it into place
// only on success: a failed, aborted or truncated download leaves FileName
// as it was and no other file behind.
bool DownloadToFile(const QString& Address, bool RequireLength, const QString& FileName, bool& Abort, int Port,
                    qint64& Total, qint64& LastRead, qint64& Done, const TDownloadProgressEvent& OnProgress);
// The body decoded as Encoding says; on failure (a body over
// DownloadTextLimit among them) Text is unchanged.
bool DownloadToString(const QString& Address, bool RequireLength, QString& Text, bool& Abort, int Port,
                      qint64& Total, qint64& LastRead, qint64& Done, const TDownloadProgressEvent& OnProgress,
                      TDownloadTextEncoding Encoding = dteAnsi);

// The file is at least two bytes long and begins like a Windows program
// ("MZ"), an ELF file ("\x7F" "ELF") or a script ("#!"). A file that cannot
// be opened raises EFileError.
bool IsExecutableFile(const QString& FileName);

// Tests: a PEM file of certificate authorities trusted instead of the
// system's store (empty: the system's store again).
void SetDownloadCAFile(const QString& FileName);
