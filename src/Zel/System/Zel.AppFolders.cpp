/*
 * Works out where the program and its data live on Linux and holds the process-wide IAppFolders
 * object. System folders come from the XDG variables with fixed defaults, and TAppFolders appends
 * the application's own directory or, in portable mode, uses the program folder instead. Unit
 * initialisation installs a default object, which SetAppFolders can replace. Access to the shared
 * pointer goes through one mutex.
 */
#include "Zel.AppFolders.h"

#include "Zel.System.Initialization.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <mutex>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

std::mutex& FoldersLock()
{
    static std::mutex* lock = new std::mutex();
    return *lock;
}

std::shared_ptr<IAppFolders>& FoldersInstance()
{
    // Never deleted, like the mutex, so both can still be used while static objects are destroyed.
    // Callers must hold FoldersLock.
    static auto* instance = new std::shared_ptr<IAppFolders>();
    return *instance;
}

QString HomeFolder()
{
    QString home = qEnvironmentVariable("HOME");
    // A relative HOME is ignored like an empty one; the password database comes next, then the
    // root folder.
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
            home = QString::fromLocal8Bit(pw->pw_dir);
        else
            home = u"/"_s;
    }
    return QDir::cleanPath(home);
}

// An absolute, cleaned path, or empty.
QString AbsoluteOrEmpty(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return QString();
    return QDir::cleanPath(path);
}

QString DataPath(const QString& systemFolder, const TAppFolders& folders)
{
    // In portable mode common and user data therefore share one folder.
    if (folders.IsPortable())
        return GetProgramFolder();
    return IncludeTrailingSlash(systemFolder) + folders.GetAppDir();
}

void InitAppFolders()
{
    SetAppFolders(std::make_shared<TAppFolders>());
}

const TUnitRegistration unitReg("Zel.AppFolders", uoAppFolders, &InitAppFolders);

} // namespace

QString TAppFolders::GetCommonDataPath() const
{
    return DataPath(GetCommonAppDataFolder(), *this);
}

QString TAppFolders::GetUserDataPath() const
{
    return DataPath(GetRoamingAppDataFolder(), *this);
}

std::shared_ptr<IAppFolders> AppFolders()
{
    std::scoped_lock lock(FoldersLock());
    // Returns a copy, so the caller's object survives a replacement by another thread.
    return FoldersInstance();
}

void SetAppFolders(std::shared_ptr<IAppFolders> folders)
{
    std::scoped_lock lock(FoldersLock());
    // The old object may be destroyed here with the lock held, so its destructor must not call
    // AppFolders.
    FoldersInstance() = std::move(folders);
}

QString GetProgramPath()
{
    // Empty when the link cannot be resolved, for instance after the executable was deleted;
    // GetProgramFolder then falls back to the home folder.
    const QString path = QFileInfo(u"/proc/self/exe"_s).canonicalFilePath();
    return path;
}

QString GetProgramFolder()
{
    const QString path = GetProgramPath();
    if (path.isEmpty())
        return IncludeTrailingSlash(HomeFolder());
    return IncludeTrailingSlash(QFileInfo(path).absolutePath());
}

QString GetShellFolder(int kind)
{
    QString path;
    switch (kind) {
    case sfRoamingAppData:
        path = AbsoluteOrEmpty(qEnvironmentVariable("XDG_DATA_HOME"));
        if (path.isEmpty())
            path = HomeFolder() + u"/.local/share"_s;
        break;
    case sfCommonAppData: {
        // The first absolute entry wins: "data:/opt/share:/usr/share" gives "/opt/share".
        const QStringList dirs = qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts);
        for (const QString& dir : dirs) {
            path = AbsoluteOrEmpty(dir);
            if (!path.isEmpty())
                break;
        }
        if (path.isEmpty())
            path = u"/usr/local/share"_s;
        break;
    }
    case sfProgramFiles:
    case sfProgramFilesX86:
        path = u"/usr/local/lib"_s;
        break;
    default:
        return QString();
    }
    // Also tidies joined paths: with "/" as home, "//.local/share" becomes "/.local/share".
    path = AbsoluteOrEmpty(path);
    if (path.isEmpty())
        path = HomeFolder();
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString GetRoamingAppDataFolder() { return GetShellFolder(sfRoamingAppData); }
QString GetCommonAppDataFolder() { return GetShellFolder(sfCommonAppData); }
QString GetProgramFilesFolder() { return GetShellFolder(sfProgramFiles); }
QString GetProgramFilesX86Folder() { return GetShellFolder(sfProgramFilesX86); }

QString IncludeTrailingSlash(const QString& path)
{
    // An empty path stays empty; a slash would turn it into the root folder.
    if (path.isEmpty() || path.endsWith(u'/'))
        return path;
    return path + u'/';
}
