#pragma once
// Hands an exported file to the user when the option OpenExportedFile is on:
// opened by the application the desktop associates with its type, or, when
// none is, its folder opened in the file manager. The desktop call itself is
// a hook that the view layer installs (QtGui); without it nothing opens.
// Nothing is reported: a desktop that cannot open the file does nothing.
// Main thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

class QUrl;

void OpenExportedFile(const QString& FileName);
// The extension is not empty and its MIME type has an application: a
// default or added association in a mimeapps.list, or an entry of an
// applications folder's mimeinfo.cache (user folders first, then the
// system's).
bool HasOpenCommand(const QString& FileName);
// The desktop ids of those applications (as "x.desktop"), each once, in the
// order found.
QStringList OpenApplications(const QString& FileName);
// A desktop entry's Exec value (its escapes already read) split into the
// program and its arguments by the entry's quoting rules: blanks separate,
// double quotes group with \", \`, \$ and \\ as escapes; %f, %F, %u and %U
// become the file, %% a percent sign, other codes nothing; without a file
// code the file is appended. Empty or badly quoted values give nothing.
// Never handed to a shell.
std::optional<QStringList> SplitDesktopExec(const QString& exec, const QString& file);

// An application that can open a file: its desktop id, shown name and Exec.
struct TDesktopApplication
{
    QString Id;
    QString Name;
    QString Exec;
};
// The applications of OpenApplications whose desktop entry is found in an
// applications folder (user folders first) and is neither hidden nor
// without an Exec.
QList<TDesktopApplication> OpenWithApplications(const QString& FileName);
// Starts a program with an argument list, detached; answers whether it
// started.
using TProcessStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
// nullptr restores the default, QProcess::startDetached.
void SetProcessStarter(TProcessStarter starter);
// The application's Exec split for the file and started; false when the
// Exec cannot be split or the program does not start.
bool StartDesktopApplication(const TDesktopApplication& app, const QString& FileName);
// Opens the folder that holds the file.
void RevealInExplorer(const QString& FileName);

// Asks the desktop to open a URL; answers whether it did.
using TDesktopUrlOpener = std::function<bool(const QUrl& url)>;
// Hands the URL to the installed opener; false without one.
bool OpenDesktopUrl(const QUrl& url);
// nullptr restores the default, which opens nothing.
void SetDesktopUrlOpener(TDesktopUrlOpener opener);
