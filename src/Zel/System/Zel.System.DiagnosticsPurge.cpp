#include "Zel.System.DiagnosticsPurge.h"

#include "Zel.System.DebugSwitches.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kTrimThreshold = 1048576;   // a log above this is trimmed
constexpr qint64 kTrimKeep = 262144;         // the tail that a trim keeps
constexpr int kRunLogsKept = 10;

QFileInfoList FilesOf(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
}

QString CrashReportOf(const QString& logPath)
{
    return logPath.left(logPath.size() - 4) + u".bugreport.txt"_s;
}

// Writes all of data to a new file and flushes it to the disk, so the rename
// that follows never puts an empty file in the log's place.
bool WriteWholeFile(const QString& path, const QByteArray& data)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char* p = data.constData();
    qint64 left = data.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

// What the diagnostics themselves write: run logs, the crash report beside
// one and the copy a trim leaves when it fails half way. Nothing else of the
// folder is ours: it may be any folder the user named, the home folder too.
bool IsDiagnosticsFileName(const QString& fileName)
{
    if (IsRunLogName(fileName))
        return true;
    static const QString report = u".bugreport.txt"_s;
    if (fileName.endsWith(report, Qt::CaseInsensitive))
        return IsRunLogName(fileName.left(fileName.size() - report.size()) + u".log"_s);
    static const QString trim = u".trim"_s;
    if (fileName.endsWith(trim, Qt::CaseInsensitive))
        return IsRunLogName(fileName.left(fileName.size() - trim.size()));
    return false;
}

QFileInfoList DiagnosticsFilesOf(const QString& folder)
{
    QFileInfoList result;
    for (const QFileInfo& info : FilesOf(folder))
        if (IsDiagnosticsFileName(info.fileName()))
            result.append(info);
    return result;
}

} // namespace

bool IsRunLogName(const QString& fileName)
{
    return fileName.size() >= 22
        && fileName.endsWith(u".log"_s, Qt::CaseInsensitive)
        && fileName.contains(u"_p"_s)
        && fileName.at(0) >= u'1' && fileName.at(0) <= u'9';
}

void PurgeDiagnostics()
{
    PurgeDiagnostics(GetDiagnosticsFolder(), GetRunLogFileName());
}

void PurgeDiagnostics(const QString& folder, const QString& currentRunLog)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    QStringList logs;
    for (const QFileInfo& info : FilesOf(folder)) {
        if (IsRunLogName(info.fileName()))
            logs.append(info.fileName());
    }
    // The names begin with the start time, so text order is oldest first.
    std::sort(logs.begin(), logs.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    const QDir dir(folder);
    const qsizetype excess = logs.size() - kRunLogsKept;
    for (qsizetype i = 0; i < excess; ++i) {
        const QString path = dir.filePath(logs[i]);
        if (!QFile::remove(path))
            return;
        QFile::remove(CrashReportOf(path));
    }
    const QString current = QFileInfo(currentRunLog).absoluteFilePath();
    for (qsizetype i = std::max<qsizetype>(excess, 0); i < logs.size(); ++i) {
        const QString path = dir.filePath(logs[i]);
        if (QFileInfo(path).absoluteFilePath() != current)
            TrimRunLog(path);
    }
}

void TrimRunLog(const QString& path)
{
    const qint64 size = QFileInfo(path).size();
    if (size <= kTrimThreshold)
        return;
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly) || !log.seek(size - kTrimKeep))
        return;
    const QByteArray tail = log.read(kTrimKeep);
    log.close();
    if (tail.size() != kTrimKeep)
        return;
    const qsizetype lineFeed = tail.indexOf('\n');
    const qsizetype start = lineFeed < 0 ? 0 : lineFeed + 1;
    const QString header = u"=== earlier entries removed on %1: the log had reached %2 bytes ===\r\n\r\n"_s
        .arg(QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s))
        .arg(size);
    const QString trimPath = path + u".trim"_s;
    if (!WriteWholeFile(trimPath, header.toLatin1() + tail.mid(start))) {
        QFile::remove(trimPath);
        return;
    }
    // rename replaces the log in one step: a failure leaves the log as it was.
    if (::rename(QFile::encodeName(trimPath).constData(), QFile::encodeName(path).constData()) != 0)
        QFile::remove(trimPath);
}

void ClearDiagnosticsFolder()
{
    ClearDiagnosticsFolder(GetDiagnosticsFolder(), IsLoggingOn() ? GetRunLogFileName() : QString());
}

void ClearDiagnosticsFolder(const QString& folder, const QString& keep)
{
    if (folder.isEmpty())
        return;
    const QString kept = keep.isEmpty() ? QString() : QFileInfo(keep).absoluteFilePath();
    // A file in use or without permission is passed over: the others still go.
    for (const QFileInfo& info : DiagnosticsFilesOf(folder)) {
        if (!kept.isEmpty() && info.absoluteFilePath() == kept)
            continue;
        QFile::remove(info.absoluteFilePath());
    }
}

QString DiagnosticsFolderSummary()
{
    return DiagnosticsFolderSummary(GetDiagnosticsFolder());
}

QString DiagnosticsFolderSummary(const QString& folder)
{
    const QFileInfoList files = folder.isEmpty() ? QFileInfoList() : DiagnosticsFilesOf(folder);
    if (files.isEmpty())
        return LoadResString(u"Nothing yet"_s);
    qint64 total = 0;
    for (const QFileInfo& info : files)
        total += info.size();
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString size;
    if (total >= 1048576)
        size = LoadResString(u"%s MB"_s, {locale.toString(static_cast<double>(total) / 1048576.0, 'f', 1)});
    else if (total < 1024)
        size = LoadResString(u"%s bytes"_s, {QString::number(total)});
    else
        size = LoadResString(u"%s KB"_s, {locale.toString(static_cast<double>(total) / 1024.0, 'f', 1)});
    if (files.size() == 1)
        return LoadResString(u"%s in 1 file"_s, {size});
    return LoadResString(u"%s in %d files"_s, {size, QString::number(files.size())});
}
