#pragma once
// The product's folders: "Korvane/" and the release folder under the system
// data folders, or the program folder in portable mode (switched on by
// [Settings] Portable in the ini file beside the program). The portable flag
// is read once during unit initialisation, right after the default folder
// service, and replaces that service by the product's. Any thread may read.

#include "Zel.AppFolders.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class TKorvaneAppFolders : public TAppFolders
{
public:
    bool IsPortable() const override;
    QString GetAppDir() const override;
};

// "Korvane/" followed by the current release folder, ending in "/".
QString GetProductFolder();
// The release folders of earlier versions, in the order an import looks for
// them: major 5 (64-bit, 32-bit), major 4 (64-bit, 32-bit), major 3.
QStringList PreviousReleaseFolders();

// The process-wide portable flag.
bool IsPortableMode();
// Set by the unit's initialisation from ReadPortableSwitch; tests change it
// only in a forked child.
void SetPortableMode(bool value);

// The program's ini file: its path with the extension (if any) replaced by ".ini".
QString GetProgramIniFileName();
// [Settings] Portable of the program's ini file (or of iniFileName); false
// when the file or key is missing.
bool ReadPortableSwitch();
bool ReadPortableSwitch(const QString& iniFileName);

// The per-user and all-users data folders, from the portable flag and the
// product folder (the same answers as the folder service's).
QString GetUserDataFolder();
QString GetCommonDataFolder();

// The "Settings/" folder of an earlier version whose settings should be
// offered for import, or empty: never in portable mode, never when the user
// already has "Settings/Settings.json".
QString GetPreviousVersionSettingsFolder();

// Copies the files directly in folder into the user's "Settings/", replacing
// files of the same name. A file that cannot be copied throws
// std::system_error naming it; the files copied before it stay copied.
void ImportPreviousSettings(const QString& folder);
