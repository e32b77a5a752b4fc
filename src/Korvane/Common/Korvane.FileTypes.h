#pragma once
// The program's own file type under the user's XDG folders, the Linux form of
// "these extensions open with this program": a shared-mime-info package that
// maps the extensions to the type's MIME type, a desktop entry that opens
// files of that type with the program, and the type's default in
// mimeapps.list. Only the current user's folders are written, and a file is
// written only when its content changes. After a change the system's caches
// are refreshed by update-mime-database and update-desktop-database when
// they are installed. Main thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

// "application/x-" followed by the ProgID.
QString FileTypeMimeType(const QString& ProgID);
// "korvane-" + ProgID + ".desktop".
QString FileTypeDesktopId(const QString& ProgID);
QString FileTypePackageFile(const QString& ProgID);   // <data home>/mime/packages/korvane-<ProgID>.xml
QString FileTypeDesktopFile(const QString& ProgID);   // <data home>/applications/<desktop id>
QString MimeAppsListFile();                           // <config home>/mimeapps.list

// A path as one quoted argument of a desktop entry's Exec line: in double
// quotes, with ", ` and $ escaped by a backslash, a backslash written as
// four and % doubled.
QString QuoteExecArgument(const QString& path);

// The package or the desktop entry of the type exists.
bool FileTypeExists(const QString& ProgID);
// The extensions (".db") the package maps to the type, in file order.
QStringList FileTypeExtensions(const QString& ProgID);
// The Exec line of the type's desktop entry; empty when there is none.
QString FileTypeOpenCommand(const QString& ProgID);
// The desktop id that mimeapps.list names first as default for MimeType.
QString DefaultApplicationFor(const QString& MimeType);

// Maps Extension (dots removed, one put in front; nothing happens when it or
// OpenCommand is empty) to ProgID's type (empty ProgID: the extension without
// dot + "_auto_file"), described as Description, with IconPath as icon when
// given, opened by OpenCommand followed by " %f", and makes the program the
// type's default.
void RegisterFileType(const QString& Extension, const QString& ProgID, const QString& Description,
                      const QString& IconPath, const QString& OpenCommand);
// Drops Extension from the type's package, when the package exists.
void UnregisterFileType(const QString& Extension, const QString& ProgID = QStringLiteral("sqlitedb"));
// Removes the type: its package, its desktop entry and its default.
void DeleteFileType(const QString& ProgID);

// Within its lifetime the refreshes of the changes made are held back and
// run once, when the outermost batch ends.
class TFileTypeBatch
{
public:
    TFileTypeBatch();
    ~TFileTypeBatch();
    TFileTypeBatch(const TFileTypeBatch&) = delete;
    TFileTypeBatch& operator=(const TFileTypeBatch&) = delete;
};

// Runs one refresh program with its arguments (never through a shell). The
// default starts it when it is found on PATH and waits for it; tests record.
using TFileTypeToolRunner = std::function<void(const QString& program, const QStringList& arguments)>;
void SetFileTypeToolRunner(TFileTypeToolRunner runner);
