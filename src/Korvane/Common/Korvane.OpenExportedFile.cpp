#include "Korvane.OpenExportedFile.h"

#include "Korvane.BaseSettings.Intf.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace {

TDesktopUrlOpener& UrlOpener()
{
    static TDesktopUrlOpener opener;
    return opener;
}

bool OpenUrl(const QUrl& url)
{
    const TDesktopUrlOpener& opener = UrlOpener();
    return opener && opener(url);
}

// Whether one of the sections of an ini-style list names an application for
// one of the types.
bool ListNamesApplication(const QString& fileName, const QStringList& sections, const QStringList& types)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inSection = false;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inSection = sections.contains(line);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inSection || eq <= 0 || !types.contains(line.left(eq).trimmed()))
            continue;
        const QStringList apps = line.mid(eq + 1).split(u';', Qt::SkipEmptyParts);
        for (const QString& app : apps)
            if (!app.trimmed().isEmpty())
                return true;
    }
    return false;
}

} // namespace

bool OpenDesktopUrl(const QUrl& url)
{
    return OpenUrl(url);
}

void SetDesktopUrlOpener(TDesktopUrlOpener opener)
{
    UrlOpener() = std::move(opener);
}

bool HasOpenCommand(const QString& FileName)
{
    if (QFileInfo(FileName).suffix().isEmpty())
        return false;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(FileName, QMimeDatabase::MatchExtension);
    if (!mime.isValid() || mime.isDefault())
        return false;
    const QStringList types = QStringList{mime.name()} + mime.aliases();

    const QStringList mimeAppsSections{u"[Default Applications]"_s, u"[Added Associations]"_s};
    QStringList lists = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    const QStringList appFolders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString& folder : appFolders)
        lists.append(folder);
    for (const QString& folder : std::as_const(lists))
        if (ListNamesApplication(folder + u"/mimeapps.list"_s, mimeAppsSections, types))
            return true;
    for (const QString& folder : appFolders)
        if (ListNamesApplication(folder + u"/mimeinfo.cache"_s, {u"[MIME Cache]"_s}, types))
            return true;
    return false;
}

void RevealInExplorer(const QString& FileName)
{
    // The file managers differ in how they select an item; the folder is
    // what every one of them opens.
    OpenUrl(QUrl::fromLocalFile(QFileInfo(FileName).absolutePath()));
}

void OpenExportedFile(const QString& FileName)
{
    if (FileName.isEmpty() || !QFileInfo(FileName).isFile())
        return;
    const auto settings = KorvaneBaseSettings();
    if (!settings || !settings->GetOpenExportedFile())
        return;
    if (HasOpenCommand(FileName))
        OpenUrl(QUrl::fromLocalFile(QFileInfo(FileName).absoluteFilePath()));
    else
        RevealInExplorer(FileName);
}
