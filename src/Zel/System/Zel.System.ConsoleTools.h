#pragma once
// Runs a console program without a shell and collects what it writes to its
// standard output and standard error (one pipe, so in order of arrival).
// Everything runs on the calling thread, including Abort and OnOutput; the
// disk-space analyser calls it from a pool thread with an Abort that reads a
// flag the UI thread sets.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

using TConsoleAbort = std::function<bool()>;
using TConsoleOutput = std::function<void(const QByteArray& Chunk)>;

// The largest chunk handed to OnOutput; a full chunk is followed at once by
// the next read, so a program that writes a lot never waits long.
constexpr qint64 kConsoleChunkSize = 100000;

// Starts Program with Arguments as an argument vector (nothing is parsed or
// quoted), no standard input, the caller's environment and folder, and polls
// every millisecond. Each chunk read goes to OnOutput right away. When Abort
// answers true the program gets SIGTERM, then SIGKILL after a short grace,
// waiting up to 5,000 ms in all; what it wrote until then is still handed
// over. A program that cannot be started hands over nothing and raises
// nothing. The exit code is not read: callers judge the text.
void CaptureConsoleOutput(const QString& Program, const QStringList& Arguments, const TConsoleOutput& OnOutput,
                          const TConsoleAbort& Abort = {});

// All the bytes, decoded as UTF-8 once the program has ended, so sequences
// split between chunks come out whole.
QString GetConsoleOutput(const QString& Program, const QStringList& Arguments, const TConsoleAbort& Abort = {});
