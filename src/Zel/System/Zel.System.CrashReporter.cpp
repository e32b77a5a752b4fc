/*
 * Keeps the reporter's settings under a mutex, with a plain copy of the encoded report path beside
 * them that is read without the lock, and derives the report's name from the run log's.
 */
#include "Zel.System.CrashReporter.h"

#include <QtCore/QFile>

#include <climits>
#include <cstring>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

std::mutex settingsLock;

TCrashReporterSettings& Settings()
{
    // Never deleted, so the settings stay readable while other statics are destroyed at exit.
    static auto* const settings = new TCrashReporterSettings;
    return *settings;
}

char rawPath[PATH_MAX] = {};

} // namespace

void SetCrashReporterSettings(const TCrashReporterSettings& settings)
{
    std::scoped_lock lock(settingsLock);
    Settings() = settings;
    const QByteArray path = QFile::encodeName(settings.BugReportFile);
    // A path that does not fit is left out rather than cut to another file's name.
    if (path.size() < PATH_MAX) {
        std::memcpy(rawPath, path.constData(), static_cast<size_t>(path.size()));
        rawPath[path.size()] = 0;
    } else {
        rawPath[0] = 0;
    }
}

TCrashReporterSettings CrashReporterSettings()
{
    std::scoped_lock lock(settingsLock);
    return Settings();
}

const char* CrashReportPathRaw()
{
    return rawPath;
}

QString BugReportFileFor(const QString& runLogFileName)
{
    // The match is case-sensitive: run.txt gives run.txt.bugreport.txt, and an empty name stays
    // empty.
    if (runLogFileName.endsWith(u".log"_s))
        return runLogFileName.chopped(4) + u".bugreport.txt"_s;
    return runLogFileName.isEmpty() ? QString() : runLogFileName + u".bugreport.txt"_s;
}
