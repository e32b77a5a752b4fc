/*
 * Works out which desktop applications are registered for a file's extension and opens the file or
 * its folder accordingly. OpenApplications maps the extension to MIME types and collects desktop
 * ids from the association lists. OpenExportedFile needs only to know whether any id was found,
 * while OpenWithApplications resolves each id to its desktop entry, whose Exec
 * StartDesktopApplication splits and runs. The URL opener and the process starter are replaceable
 * hooks, held in function-local statics and changed without locking.
 */
#include "Korvane.OpenExportedFile.h"

#include "Korvane.BaseSettings.Intf.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace {

// The static is built on the first call, so the hook can be installed during another unit's static
// initialisation.
TDesktopUrlOpener& UrlOpener()
{
    static TDesktopUrlOpener opener;
    return opener;
}

bool OpenUrl(const QUrl& url)
{
    // Calling an empty std::function throws, so having no opener is answered with false instead.
    const TDesktopUrlOpener& opener = UrlOpener();
    return opener && opener(url);
}

// Appends the applications that the sections of an ini-style list name for
// one of the types, each once.
void ListApplications(const QString& fileName, const QStringList& sections, const QStringList& types,
                      QStringList& apps)
{
    // A list that cannot be opened adds nothing, so callers may pass paths that do not exist.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    bool inSection = false;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            // The header is compared whole, brackets included, and entries of sections not asked
            // for are passed over.
            inSection = sections.contains(line);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inSection || eq <= 0 || !types.contains(line.left(eq).trimmed()))
            continue;
        // The value "a.desktop;b.desktop;" yields two ids, as the empty part after the last
        // semicolon is skipped. An id found earlier keeps its place, so the order of the calls
        // sets the order of preference.
        for (const QString& app : line.mid(eq + 1).split(u';', Qt::SkipEmptyParts))
            if (const QString id = app.trimmed(); !id.isEmpty() && !apps.contains(id))
                apps.append(id);
    }
}

TProcessStarter& ProcessStarter()
{
    static TProcessStarter starter;
    return starter;
}

// A desktop entry value with its escapes read: \s, \n, \t, \r and \\.
QString UnescapeDesktopValue(const QString& value)
{
    // This is the first of two escape levels. Four backslashes inside a quoted argument become two
    // here and one in SplitDesktopExec.
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A lone backslash at the end of the value has nothing to escape and is kept.
        if (value[i] != u'\\' || i + 1 >= value.size()) {
            out += value[i];
            continue;
        }
        const QChar c = value[++i];
        if (c == u's')
            out += u' ';
        else if (c == u'n')
            out += u'\n';
        else if (c == u't')
            out += u'\t';
        else if (c == u'r')
            out += u'\r';
        else if (c == u'\\')
            out += u'\\';
        else
            out += u'\\' + QString(c);   // kept for the Exec quoting rules
    }
    return out;
}

// Reads the [Desktop Entry] group of an entry; false when it cannot be read,
// is hidden or has no Exec.
bool ReadDesktopEntry(const QString& fileName, TDesktopApplication& app)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inGroup = false;
    bool hidden = false;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            // Other groups of an entry, such as its actions, can have their own Name and Exec,
            // which must not replace the main ones.
            inGroup = line == u"[Desktop Entry]"_s;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = UnescapeDesktopValue(line.mid(eq + 1).trimmed());
        // Keys must match exactly, so a translated "Name[de]" is not taken and the shown name
        // stays the untranslated one.
        if (key == u"Name"_s)
            app.Name = value;
        else if (key == u"Exec"_s)
            app.Exec = value;
        else if (key == u"Hidden"_s)
            hidden = value == u"true"_s;
    }
    return !hidden && !app.Exec.isEmpty();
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

QStringList OpenApplications(const QString& FileName)
{
    if (QFileInfo(FileName).suffix().isEmpty())
        return {};
    // MatchExtension decides by the file name alone, so the content is not read.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(FileName, QMimeDatabase::MatchExtension);
    // The default type is what an unknown extension gets. Accepting it would offer programs
    // registered for arbitrary binary data.
    if (!mime.isValid() || mime.isDefault())
        return {};
    // A list may name the type by one of its aliases, so those count as matches too.
    const QStringList types = QStringList{mime.name()} + mime.aliases();

    const QStringList mimeAppsSections{u"[Default Applications]"_s, u"[Added Associations]"_s};
    QStringList lists = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    const QStringList appFolders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString& folder : appFolders)
        lists.append(folder);
    QStringList apps;
    // The mimeapps.list files go first, so associations set there come before those that
    // mimeinfo.cache merely lists.
    for (const QString& folder : std::as_const(lists))
        ListApplications(folder + u"/mimeapps.list"_s, mimeAppsSections, types, apps);
    for (const QString& folder : appFolders)
        ListApplications(folder + u"/mimeinfo.cache"_s, {u"[MIME Cache]"_s}, types, apps);
    return apps;
}

bool HasOpenCommand(const QString& FileName)
{
    return !OpenApplications(FileName).isEmpty();
}

std::optional<QStringList> SplitDesktopExec(const QString& exec, const QString& file)
{
    QStringList args;
    QString current;
    // Kept apart from current being empty: a quoted "" sets it and yields an empty argument, while
    // a lone %i leaves it unset and yields none.
    bool inArg = false;
    bool fileUsed = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == u' ' || c == u'\t') {
            if (inArg)
                args.append(current);
            current.clear();
            inArg = false;
        } else if (c == u'"') {
            // a quoted argument: backslash escapes ", `, $ and backslash
            inArg = true;
            // The loop has no end condition of its own, because running out of text before the
            // closing quote makes the whole value invalid. A percent sign in here is plain text.
            for (++i;; ++i) {
                if (i >= exec.size())
                    return std::nullopt;
                const QChar q = exec[i];
                if (q == u'"')
                    break;
                if (q == u'\\') {
                    if (++i >= exec.size())
                        return std::nullopt;
                    current += exec[i];
                } else {
                    current += q;
                }
            }
        } else if (c == u'%') {
            if (++i >= exec.size())
                return std::nullopt;
            const QChar code = exec[i];
            if (code == u'%') {
                current += u'%';
                inArg = true;
            } else if (code == u'f' || code == u'F' || code == u'u' || code == u'U') {
                // The file joins the current argument and is not scanned again, so its blanks do
                // not split it: "app --in=%f -x" with "/tmp/a b.csv" gives "app", "--in=/tmp/a
                // b.csv" and "-x".
                current += file;
                inArg = true;
                fileUsed = true;
            }
            // the other codes (icon, name, location, deprecated ones) expand to nothing
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg)
        args.append(current);
    // Callers take the first element as the program, so a returned list must not be empty.
    if (args.isEmpty())
        return std::nullopt;
    if (!fileUsed)
        args.append(file);
    return args;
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
    // A missing settings service counts as the option being off.
    if (!settings || !settings->GetOpenExportedFile())
        return;
    if (HasOpenCommand(FileName))
        OpenUrl(QUrl::fromLocalFile(QFileInfo(FileName).absoluteFilePath()));
    else
        RevealInExplorer(FileName);
}

QList<TDesktopApplication> OpenWithApplications(const QString& FileName)
{
    QList<TDesktopApplication> result;
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString& id : OpenApplications(FileName)) {
        // The id is joined to a folder path below, and one with a slash could name a file outside
        // that folder.
        if (id.contains(u'/'))
            continue;
        for (const QString& folder : folders) {
            TDesktopApplication app;
            app.Id = id;
            if (QFileInfo::exists(folder + u'/' + id)) {
                if (ReadDesktopEntry(folder + u'/' + id, app))
                    result.append(app);
                // The first folder that has the entry decides, even when the entry is rejected. A
                // user's entry with Hidden=true thus hides the system's entry of the same id.
                break;
            }
        }
    }
    return result;
}

void SetProcessStarter(TProcessStarter starter)
{
    ProcessStarter() = std::move(starter);
}

bool StartDesktopApplication(const TDesktopApplication& app, const QString& FileName)
{
    const std::optional<QStringList> args = SplitDesktopExec(app.Exec, FileName);
    if (!args)
        return false;
    // A split that succeeded holds at least the program, so first() has an element to return.
    const QString program = args->first();
    const QStringList arguments = args->mid(1);
    if (const TProcessStarter& starter = ProcessStarter())
        return starter(program, arguments);
    return QProcess::startDetached(program, arguments);
}
