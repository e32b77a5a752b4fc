/*
 * Keeps a file type as a package with the extensions, a desktop entry with the open command and a
 * default in mimeapps.list. Registering or unregistering an extension reads the package into a
 * TPackage, edits it and writes the whole content again. Whether the package or the desktop entry
 * really changed decides which cache tool runs. RefreshSystemCaches runs the tools at once or,
 * inside a TFileTypeBatch, only notes them for the end of the outermost batch. The runner and the
 * batch state are function-local statics shared by all callers, without locking.
 */
#include "Korvane.FileTypes.h"

#include "Zel.System.Exceptions.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QXmlStreamWriter>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr auto MimeNamespace = "http://www.freedesktop.org/standards/shared-mime-info";
const QString DefaultsSection = u"[Default Applications]"_s;

void RunToolIfPresent(const QString& program, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return;
    // Blocks until the tool ends; its exit code is ignored, so a failed refresh goes unnoticed by
    // the callers.
    QProcess::execute(path, arguments);
}

TFileTypeToolRunner& ToolRunner()
{
    static TFileTypeToolRunner runner = &RunToolIfPresent;
    return runner;
}

QString DataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// A file that is missing or cannot be opened reads as empty, which ReadPackage turns into a
// package without extensions.
QByteArray ReadAll(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Writes only a changed content; answers whether it wrote.
bool WriteIfChanged(const QString& fileName, const QByteArray& content)
{
    // The existence test is needed because a missing file also reads as empty and would pass for
    // an unchanged empty content.
    if (QFileInfo::exists(fileName) && ReadAll(fileName) == content)
        return false;
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old content in place.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw Exception(u"Cannot write file \"%1\". %2"_s.arg(fileName, file.errorString()));
    return true;
}

bool RemoveIfPresent(const QString& fileName)
{
    if (!QFileInfo::exists(fileName))
        return false;
    if (!QFile::remove(fileName))
        throw Exception(u"Cannot delete file \"%1\""_s.arg(fileName));
    return true;
}

struct TPackage
{
    QString Comment;
    QStringList Extensions;
};

// Keeps just what PackageContent writes again; anything else in the file is gone after the next
// write. Malformed XML ends the loop, and what was read up to there is returned.
TPackage ReadPackage(const QString& ProgID)
{
    TPackage package;
    const QString mimeType = FileTypeMimeType(ProgID);
    QXmlStreamReader xml(ReadAll(FileTypePackageFile(ProgID)));
    bool inType = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // Elements count only inside the mime-type element of this ProgID. A comment with
            // attributes, such as a translation marked with xml:lang, is skipped.
            if (xml.name() == u"mime-type"_s)
                inType = xml.attributes().value(u"type"_s) == mimeType;
            else if (inType && xml.name() == u"comment"_s && xml.attributes().isEmpty())
                package.Comment = xml.readElementText();
            else if (inType && xml.name() == u"glob"_s) {
                const QString pattern = xml.attributes().value(u"pattern"_s).toString();
                // "*.db" gives ".db"; a pattern of another form, or a bare "*.", is left out.
                if (pattern.startsWith(u"*."_s) && pattern.size() > 2)
                    package.Extensions.append(pattern.mid(1));
            }
        } else if (xml.isEndElement() && xml.name() == u"mime-type"_s) {
            inType = false;
        }
    }
    return package;
}

QByteArray PackageContent(const QString& ProgID, const TPackage& package)
{
    QByteArray content;
    QXmlStreamWriter xml(&content);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // No element is open yet, so the declaration goes onto the next one, mime-info.
    xml.writeDefaultNamespace(QString::fromLatin1(MimeNamespace));
    xml.writeStartElement(u"mime-info"_s);
    xml.writeStartElement(u"mime-type"_s);
    xml.writeAttribute(u"type"_s, FileTypeMimeType(ProgID));
    xml.writeTextElement(u"comment"_s, package.Comment);
    for (const QString& extension : package.Extensions) {
        xml.writeEmptyElement(u"glob"_s);
        xml.writeAttribute(u"pattern"_s, u"*"_s + extension);
        // above the default weight, so our type wins over a system type of the same extension
        xml.writeAttribute(u"weight"_s, u"60"_s);
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return content;
}

QByteArray DesktopContent(const QString& Description, const QString& IconPath,
                          const QString& OpenCommand, const QString& MimeType)
{
    // The three values are filled in by one arg call in a single pass, so a "%1" inside the
    // description or command stays text. "%f" is no place marker for arg and reaches the file
    // unchanged.
    QString text = u"[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %f\nMimeType=%3;\n"
                   "NoDisplay=true\nTerminal=false\n"_s.arg(Description, OpenCommand, MimeType);
    if (!IconPath.isEmpty())
        text += u"Icon="_s + IconPath + u'\n';
    return text.toUtf8();
}

// mimeapps.list with the default of MimeType set to DesktopId (empty: removed);
// every other line stays as it was.
QByteArray MimeAppsContent(const QByteArray& current, const QString& MimeType, const QString& DesktopId)
{
    QStringList lines = QString::fromUtf8(current).split(u'\n');
    // Drops the empty piece after the final line break; the return statement adds one break again,
    // so an untouched list compares equal to the input.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    qsizetype section = -1;
    for (qsizetype i = 0; i < lines.size() && section < 0; ++i)
        if (lines[i].trimmed() == DefaultsSection)
            section = i;
    const QString entry = MimeType + u'=';
    if (section < 0) {
        // Without the section there is no default to remove, and the input goes back byte for
        // byte.
        if (DesktopId.isEmpty())
            return current;
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(DefaultsSection);
        section = lines.size() - 1;
    }
    // The section ends before the next line that starts with "[", or at the end of the file.
    qsizetype end = section + 1;
    while (end < lines.size() && !lines[end].trimmed().startsWith(u'['))
        ++end;
    qsizetype found = -1;
    for (qsizetype i = section + 1; i < end && found < 0; ++i)
        if (lines[i].trimmed().startsWith(entry))
            found = i;
    if (DesktopId.isEmpty()) {
        if (found >= 0)
            lines.removeAt(found);
    } else if (found >= 0) {
        // The whole line is replaced, so other desktop ids listed on it are dropped.
        lines[found] = entry + DesktopId + u';';
    } else {
        // Steps back over blank lines so that the gap before the next group stays. With the
        // section header at 0, an entry at 1, a blank line at 2 and the next group at 3, the new
        // line goes in at 2.
        qsizetype at = end;
        while (at > section + 1 && lines[at - 1].trimmed().isEmpty())
            --at;
        lines.insert(at, entry + DesktopId + u';');
    }
    return (lines.join(u'\n') + u'\n').toUtf8();
}

bool SetDefaultApplication(const QString& MimeType, const QString& DesktopId)
{
    const QString fileName = MimeAppsListFile();
    const QByteArray current = ReadAll(fileName);
    const QByteArray updated = MimeAppsContent(current, MimeType, DesktopId);
    // This test also keeps a missing mimeapps.list from being created empty when a default is to
    // be removed.
    if (updated == current)
        return false;
    return WriteIfChanged(fileName, updated);
}

// Depth counts the open batches; the flags collect which tools are due and are set only while
// Depth is above zero.
struct TBatchState
{
    int Depth = 0;
    bool Mime = false;
    bool Desktop = false;
};

TBatchState& BatchState()
{
    static TBatchState state;
    return state;
}

void RunRefreshes(bool mimeChanged, bool desktopChanged)
{
    if (mimeChanged)
        ToolRunner()(u"update-mime-database"_s, {DataHome() + u"/mime"_s});
    if (desktopChanged)
        ToolRunner()(u"update-desktop-database"_s, {DataHome() + u"/applications"_s});
}

void RefreshSystemCaches(bool mimeChanged, bool desktopChanged)
{
    TBatchState& batch = BatchState();
    if (batch.Depth == 0)
        return RunRefreshes(mimeChanged, desktopChanged);
    // The flags are only ever added to, so a later call without a change cannot cancel a refresh
    // already due.
    batch.Mime = batch.Mime || mimeChanged;
    batch.Desktop = batch.Desktop || desktopChanged;
}

// Removes every dot, not just the first: "db" and ".db" give ".db", ".tar.gz" gives ".targz", and
// dots alone give an empty string, which the callers treat as nothing to do.
QString NormalExtension(const QString& extension)
{
    QString bare = extension;
    bare.remove(u'.');
    return bare.isEmpty() ? QString() : u"."_s + bare;
}

} // namespace

TFileTypeBatch::TFileTypeBatch()
{
    ++BatchState().Depth;
}

TFileTypeBatch::~TFileTypeBatch()
{
    TBatchState& batch = BatchState();
    if (--batch.Depth > 0)
        return;
    // The flags are reset before the tools run, so the next batch starts without leftovers even
    // when a runner throws.
    const bool mime = std::exchange(batch.Mime, false);
    const bool desktop = std::exchange(batch.Desktop, false);
    // Destructors are noexcept by default, so an exception leaving this one would end the program.
    try {
        RunRefreshes(mime, desktop);
    } catch (...) {
        // a refresh that cannot run leaves the files written; the desktop
        // picks them up at its next own refresh
    }
}

void SetFileTypeToolRunner(TFileTypeToolRunner runner)
{
    // An empty function brings back the default runner.
    ToolRunner() = runner ? std::move(runner) : TFileTypeToolRunner(&RunToolIfPresent);
}

QString QuoteExecArgument(const QString& path)
{
    QString result = u"\""_s;
    // For example, /opt/my $app/50% becomes "/opt/my \$app/50%%", with the outer quotes as part of
    // the result.
    for (const QChar c : path) {
        if (c == u'\\')
            result += u"\\\\\\"_s;   // the value's own escape comes before the quoting
        else if (c == u'"' || c == u'`' || c == u'$')
            result += u'\\';
        else if (c == u'%')
            result += u'%';
        result += c;
    }
    return result + u'"';
}

QString FileTypeMimeType(const QString& ProgID)
{
    return u"application/x-"_s + ProgID;
}

QString FileTypeDesktopId(const QString& ProgID)
{
    return u"korvane-"_s + ProgID + u".desktop"_s;
}

QString FileTypePackageFile(const QString& ProgID)
{
    return DataHome() + u"/mime/packages/korvane-"_s + ProgID + u".xml"_s;
}

QString FileTypeDesktopFile(const QString& ProgID)
{
    return DataHome() + u"/applications/"_s + FileTypeDesktopId(ProgID);
}

QString MimeAppsListFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/mimeapps.list"_s;
}

bool FileTypeExists(const QString& ProgID)
{
    return QFileInfo::exists(FileTypePackageFile(ProgID)) || QFileInfo::exists(FileTypeDesktopFile(ProgID));
}

QStringList FileTypeExtensions(const QString& ProgID)
{
    return ReadPackage(ProgID).Extensions;
}

QString FileTypeOpenCommand(const QString& ProgID)
{
    const QStringList lines = QString::fromUtf8(ReadAll(FileTypeDesktopFile(ProgID))).split(u'\n');
    // The first Exec line counts, and everything after "Exec=" is returned, including the " %f"
    // that DesktopContent adds.
    for (const QString& line : lines)
        if (line.startsWith(u"Exec="_s))
            return line.mid(5);
    return QString();
}

QString DefaultApplicationFor(const QString& MimeType)
{
    const QStringList lines = QString::fromUtf8(ReadAll(MimeAppsListFile())).split(u'\n');
    bool inDefaults = false;
    for (const QString& raw : lines) {
        // Only lines under the defaults section are looked at. From "a.desktop;b.desktop;" the
        // first id, "a.desktop", is returned.
        const QString line = raw.trimmed();
        if (line.startsWith(u'['))
            inDefaults = line == DefaultsSection;
        else if (inDefaults && line.startsWith(MimeType + u'='))
            return line.mid(MimeType.size() + 1).section(u';', 0, 0).trimmed();
    }
    return QString();
}

void RegisterFileType(const QString& Extension, const QString& ProgID, const QString& Description,
                      const QString& IconPath, const QString& OpenCommand)
{
    const QString extension = NormalExtension(Extension);
    if (extension.isEmpty() || OpenCommand.isEmpty())
        return;
    // An empty ProgID with ".db" gives "db_auto_file".
    const QString progID = ProgID.isEmpty() ? extension.mid(1) + u"_auto_file"_s : ProgID;

    // The existing package is read first because the file is rewritten as a whole; without this
    // the extensions mapped earlier would be lost.
    TPackage package = ReadPackage(progID);
    package.Comment = Description;
    if (!package.Extensions.contains(extension, Qt::CaseInsensitive))
        package.Extensions.append(extension);
    // A failing write raises here, which skips the later steps and the refresh but leaves files
    // already written as they are.
    const bool mimeChanged = WriteIfChanged(FileTypePackageFile(progID), PackageContent(progID, package));
    const bool desktopChanged = WriteIfChanged(
        FileTypeDesktopFile(progID),
        DesktopContent(Description, IconPath, OpenCommand, FileTypeMimeType(progID)));
    // The result is not used, since neither cache tool is run for a change of mimeapps.list alone.
    SetDefaultApplication(FileTypeMimeType(progID), FileTypeDesktopId(progID));
    RefreshSystemCaches(mimeChanged, desktopChanged);
}

void UnregisterFileType(const QString& Extension, const QString& ProgID)
{
    const QString extension = NormalExtension(Extension);
    if (extension.isEmpty() || !QFileInfo::exists(FileTypePackageFile(ProgID)))
        return;
    TPackage package = ReadPackage(ProgID);
    // removeIf answers how many entries went, in whatever letter case; with none there is nothing
    // to write.
    if (package.Extensions.removeIf([&](const QString& e) {
            return e.compare(extension, Qt::CaseInsensitive) == 0;
        }) == 0)
        return;
    // The package stays even when its last extension is gone, and the desktop entry is not
    // touched, so only the MIME refresh is due. Removing the type itself is left to
    // DeleteFileType.
    if (WriteIfChanged(FileTypePackageFile(ProgID), PackageContent(ProgID, package)))
        RefreshSystemCaches(true, false);
}

void DeleteFileType(const QString& ProgID)
{
    const bool mimeChanged = RemoveIfPresent(FileTypePackageFile(ProgID));
    const bool desktopChanged = RemoveIfPresent(FileTypeDesktopFile(ProgID));
    // Runs even when neither file existed, so a leftover default is removed as well.
    SetDefaultApplication(FileTypeMimeType(ProgID), QString());
    RefreshSystemCaches(mimeChanged, desktopChanged);
}
