#pragma once
// The folder service: where a product keeps its per-user and all-users data.
// The process-wide instance is made at unit initialisation (a TAppFolders)
// and replaced once by the product's (Korvane.Folders) right after; both
// happen before any other unit initialises, so later readers always see the
// product's. Paths end in "/". Readable from any thread.

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <memory>

class IAppFolders
{
public:
    static constexpr QUuid IID{0x9E11EBD3, 0xF901, 0x4349, 0x92, 0x0E, 0xCE, 0x48, 0x53, 0x1C, 0xCD, 0xAB};

    virtual ~IAppFolders() = default;
    // The all-users data folder.
    virtual QString GetCommonDataPath() const = 0;
    // The per-user data folder.
    virtual QString GetUserDataPath() const = 0;
};

class TAppFolders : public IAppFolders
{
public:
    // In portable mode both data folders are the program folder.
    virtual bool IsPortable() const { return false; }
    // The product's folder below the system data folders, ending in "/";
    // empty here, so a bare TAppFolders answers the system folders themselves.
    virtual QString GetAppDir() const { return QString(); }
    QString GetCommonDataPath() const override;
    QString GetUserDataPath() const override;
};

// The process-wide folder service.
std::shared_ptr<IAppFolders> AppFolders();
void SetAppFolders(std::shared_ptr<IAppFolders> folders);

// The program's own file (from /proc/self/exe) and its folder, ending in "/".
QString GetProgramPath();
QString GetProgramFolder();

// System folders by the numbers the product has always used for them.
enum TShellFolderKind : int {
    sfRoamingAppData = 26,
    sfCommonAppData = 35,
    sfProgramFiles = 38,
    sfProgramFilesX86 = 42,
};

// The folder's path without a trailing "/", or empty for an unknown kind.
// A known folder that cannot be resolved (its variable unset, empty or not an
// absolute path and no usable default) answers the home directory, so a data
// folder never becomes a path relative to the current directory.
//   sfRoamingAppData   $XDG_DATA_HOME, default ~/.local/share
//   sfCommonAppData    the first absolute entry of $XDG_DATA_DIRS, default /usr/local/share
//   sfProgramFiles, sfProgramFilesX86   /usr/local/lib
QString GetShellFolder(int kind);
QString GetRoamingAppDataFolder();
QString GetCommonAppDataFolder();
QString GetProgramFilesFolder();
QString GetProgramFilesX86Folder();

// Path with exactly one trailing "/" (an empty path stays empty).
QString IncludeTrailingSlash(const QString& path);
