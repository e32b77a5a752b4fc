/*
 * Works out where the program keeps its settings and data, and brings settings over from an
 * earlier release's folder. At unit initialisation the portable switch is read from the ini file
 * and stored in one atomic flag, then the product's folder service is installed. The data folder
 * functions consult that flag on every call, so a change of it shows in their next answer. An
 * import takes two steps: GetPreviousVersionSettingsFolder finds a folder, and
 * ImportPreviousSettings copies its files one by one through CopyReplacing.
 */
#include "Korvane.Folders.h"

#include "Zel.System.IniFiles.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr auto kProductFolder = u"Korvane/";
constexpr auto kReleaseFolder = u"Desktop6-x64/";

std::atomic<bool> portableMode{false};

[[noreturn]] void ThrowFileError(int error, const QString& path)
{
    throw std::system_error(error, std::generic_category(), QFile::encodeName(path).toStdString());
}

// Copies source to target through a temporary file beside the target, so a
// failed copy leaves the target's old content whole.
void CopyReplacing(const QString& source, const QString& target)
{
    const QByteArray src = QFile::encodeName(source);
    // The temporary file has to be in the target's own folder, because rename cannot move a file
    // across file systems. For "Settings.json" it is "Settings.json.import"; one left by an
    // interrupted run is truncated and reused.
    const QString tempPath = target + u".import"_s;
    const QByteArray tmp = QFile::encodeName(tempPath);
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        ThrowFileError(errno, source);
    const int out = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(in);
        ThrowFileError(error, target);
    }
    char buffer[65536];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        // write may take fewer bytes than asked, so the loop goes on from done: with n = 65536 and
        // a first write of 40000, the second asks for the other 25536. A write of 0 bytes counts
        // as EIO, which keeps the loop from spinning.
        for (ssize_t done = 0; done < n && error == 0;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                error = w < 0 ? errno : EIO;
            else
                done += w;
        }
        if (error != 0)
            break;
    }
    ::close(in);
    // close can report a delayed write error, so its result counts too, but an earlier error is
    // kept. The rename runs only when everything before it succeeded.
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(tmp.constData(), QFile::encodeName(target).constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(tmp.constData());
        ThrowFileError(error, target);
    }
}

void InitProductFolders()
{
    // The flag comes first, so that the service's IsPortable gives the right answer from its first
    // use.
    SetPortableMode(ReadPortableSwitch());
    SetAppFolders(std::make_shared<TKorvaneAppFolders>());
}

const TUnitRegistration unitReg("Korvane.Folders", uoProductFolders, &InitProductFolders);

} // namespace

bool TKorvaneAppFolders::IsPortable() const
{
    return IsPortableMode();
}

QString TKorvaneAppFolders::GetAppDir() const
{
    return GetProductFolder();
}

QString GetProductFolder()
{
    return QString::fromUtf16(kProductFolder) + QString::fromUtf16(kReleaseFolder);
}

QStringList PreviousReleaseFolders()
{
    return {u"Desktop5-x64/"_s, u"Desktop5-x86/"_s, u"Desktop4-x64/"_s, u"Desktop4-x86/"_s, u"Desktop3/"_s};
}

bool IsPortableMode()
{
    return portableMode.load();
}

void SetPortableMode(bool value)
{
    portableMode.store(value);
}

QString GetProgramIniFileName()
{
    const QString program = GetProgramPath();
    if (program.isEmpty())
        return QString();
    const QFileInfo info(program);
    // Only a dot in the file name itself starts an extension; a leading dot does not.
    QString name = info.fileName();
    // Only the last extension goes: "app.v2.bin" gives "app.v2.ini". Without a dot lastIndexOf
    // returns -1 and the name stays whole.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return IncludeTrailingSlash(info.absolutePath()) + name + u".ini"_s;
}

bool ReadPortableSwitch()
{
    const QString ini = GetProgramIniFileName();
    return !ini.isEmpty() && ReadPortableSwitch(ini);
}

bool ReadPortableSwitch(const QString& iniFileName)
{
    return TIniFile(iniFileName).ReadBool(u"Settings"_s, u"Portable"_s, false);
}

QString GetUserDataFolder()
{
    if (IsPortableMode())
        return GetProgramFolder();
    return IncludeTrailingSlash(GetRoamingAppDataFolder()) + GetProductFolder();
}

QString GetCommonDataFolder()
{
    if (IsPortableMode())
        return GetProgramFolder();
    return IncludeTrailingSlash(GetCommonAppDataFolder()) + GetProductFolder();
}

QString GetPreviousVersionSettingsFolder()
{
    if (IsPortableMode())
        return QString();
    if (QFileInfo::exists(GetUserDataFolder() + u"Settings/Settings.json"_s))
        return QString();
    const QString base = IncludeTrailingSlash(GetRoamingAppDataFolder()) + QString::fromUtf16(kProductFolder);
    // The list runs from newest to oldest, so with settings in both Desktop5-x86/ and Desktop3/
    // the first is returned.
    for (const QString& release : PreviousReleaseFolders()) {
        const QString candidate = base + release + u"Settings/"_s;
        if (QFileInfo(candidate + u"Settings.json"_s).isFile())
            return candidate;
    }
    return QString();
}

void ImportPreviousSettings(const QString& folder)
{
    const QString target = GetUserDataFolder() + u"Settings/"_s;
    if (!QDir().mkpath(target))
        ThrowFileError(errno != 0 ? errno : EIO, target);
    if (!QFileInfo(folder).isDir())
        return;
    // Sorted by name, so the copying order is fixed and a failure leaves the files sorted before
    // it copied. Dot files are included, subfolders are not.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& file : files)
        CopyReplacing(file.absoluteFilePath(), target + file.fileName());
}
