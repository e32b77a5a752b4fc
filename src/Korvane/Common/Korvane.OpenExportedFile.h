#pragma once
// Hands an exported file to the user when the option OpenExportedFile is on:
// opened by the application the desktop associates with its type, or, when
// none is, its folder opened in the file manager. The desktop call itself is
// a hook that the view layer installs (QtGui); without it nothing opens.
// Nothing is reported: a desktop that cannot open the file does nothing.
// Main thread.

#include <QtCore/QString>

#include <functional>

class QUrl;

void OpenExportedFile(const QString& FileName);
// The extension is not empty and its MIME type has an application: a
// default or added association in a mimeapps.list, or an entry of an
// applications folder's mimeinfo.cache (user folders first, then the
// system's).
bool HasOpenCommand(const QString& FileName);
// Opens the folder that holds the file.
void RevealInExplorer(const QString& FileName);

// Asks the desktop to open a URL; answers whether it did.
using TDesktopUrlOpener = std::function<bool(const QUrl& url)>;
// Hands the URL to the installed opener; false without one.
bool OpenDesktopUrl(const QUrl& url);
// nullptr restores the default, which opens nothing.
void SetDesktopUrlOpener(TDesktopUrlOpener opener);
