/*
 * Turns a JSON list of SQLite extension libraries into cleaned entries, whether it comes as a
 * text, a file or a download. All sources end in LoadFromText, which builds one TCatalogEntry from
 * each object in the array, and the entry's constructor cuts or drops the values it does not
 * accept. Load tries the user copy and then the shipped one. Refresh downloads, checks, writes and
 * loads in that order, so a failure at one step ends the run before the next one changes anything.
 */
#include "Korvane.ExtensionCatalog.h"

#include "Korvane.Folders.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.WebUpdate.Tools.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Numbers and other kinds are accepted as text too. The trimming matters for the name: one made of
// blanks becomes empty, and LoadFromText then leaves the entry out.
QString Text(const QJsonObject& Object, QLatin1StringView Key)
{
    return JsonValueText(Object.value(Key)).trimmed();
}

// The last segment of a path written with either separator, so that a
// proposed name cannot lead the file dialog out of the folder it opens in.
QString LastPathSegment(const QString& Path)
{
    // Without a separator lastIndexOf gives -1, so mid(0) keeps the whole text. "bin\x64/csv.so"
    // gives "csv.so", and a path that ends in a separator gives an empty name.
    QString name = Path.mid(Path.lastIndexOf(QRegularExpression(u"[/\\\\]"_s)) + 1);
    // These two name folders, not files, and would still lead elsewhere after the cut.
    if (name == u"."_s || name == u".."_s)
        name.clear();
    return name;
}

// ASCII letters, digits and underscores only, with no digit in front: "sqlite3_csv_init" passes,
// while "3d_init" and the empty text fail.
bool IsCIdentifier(const QString& Name)
{
    static const QRegularExpression identifier(u"^[A-Za-z_][A-Za-z0-9_]*$"_s);
    return identifier.match(Name).hasMatch();
}

// A page that is refused becomes empty instead of failing the entry, so PageToOpen can still fall
// back from the download page to the home page.
QString WebAddressOrEmpty(const QString& Address)
{
    return IsWebAddress(Address) ? Address : QString();
}

QString WithCrLf(QString Text)
{
    // The order counts: all line ends are first brought to a single LF and only then widened.
    // "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc"; widening the LF of an untouched CR LF
    // would leave a doubled CR.
    Text.replace(u"\r\n"_s, u"\n"_s);
    Text.replace(u'\r', u'\n');
    Text.replace(u"\n"_s, u"\r\n"_s);
    return Text;
}

} // namespace

TCatalogEntry::TCatalogEntry(const QJsonObject& Object)
    : FId(Text(Object, "id"_L1)), FName(Text(Object, "name"_L1)), FSummary(Text(Object, "summary"_L1)),
      FPublisher(Text(Object, "publisher"_L1)), FLicense(Text(Object, "license"_L1)),
      FLicenseNote(Text(Object, "licenseNote"_L1)), FHomepage(WebAddressOrEmpty(Text(Object, "homepage"_L1))),
      FDownloadPage(WebAddressOrEmpty(Text(Object, "downloadPage"_L1))),
      FFileName(LastPathSegment(Text(Object, "fileName"_L1))), FEntryPoint(Text(Object, "entryPoint"_L1)),
      FNotes(Text(Object, "notes"_L1))
{
    if (!IsCIdentifier(FEntryPoint))
        FEntryPoint.clear();   // the load dialog then proposes one from the library itself
    // A missing key or a value that is no array leaves the three flags false, which PlatformText
    // shows as "none" and RunsHere answers with false.
    const QJsonValue platforms = Object.value("platforms"_L1);
    if (!platforms.isArray())
        return;
    for (const QJsonValue item : platforms.toArray()) {
        // An element that is no string reads as empty here and, like an unknown platform name,
        // sets no flag. A name listed twice does no harm.
        const QString name = item.toString();
        if (name.compare(u"win32"_s, Qt::CaseInsensitive) == 0)
            FWin32 = true;
        else if (name.compare(u"win64"_s, Qt::CaseInsensitive) == 0)
            FWin64 = true;
        else if (name.compare(u"linux-x86_64"_s, Qt::CaseInsensitive) == 0)
            FLinux64 = true;
    }
}

QString TCatalogEntry::PlatformText() const
{
    QStringList builds;
    if (FLinux64)
        builds << ThisPlatformText();
    if (FWin32)
        builds << LoadResString(u"Windows 32-bit"_s);
    if (FWin64)
        builds << LoadResString(u"Windows 64-bit"_s);
    return builds.isEmpty() ? LoadResString(u"none"_s) : builds.join(u", "_s);
}

QString TCatalogEntry::PageToOpen() const
{
    return FDownloadPage.isEmpty() ? FHomepage : FDownloadPage;
}

QString ThisPlatformText()
{
    return LoadResString(u"Linux 64-bit"_s);
}

bool IsWebAddress(const QString& Address)
{
    // Strict mode reports malformed addresses as invalid instead of repairing them. The host test
    // also refuses a bare word or a relative path, which QUrl accepts as valid but which has no
    // host.
    const QUrl url(Address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http"_s || scheme == u"https"_s;
}

QString JsonValueText(const QJsonValue& Value)
{
    switch (Value.type()) {
    case QJsonValue::String:
        return Value.toString();
    case QJsonValue::Double: {
        // Qt keeps a whole number that fits 64 bits as an integer.
        const QVariant v = Value.toVariant();
        // Whole numbers take this path so that they are written digit by digit: a date such as
        // 20240101 must not pass through the 'g' format below, which may choose an exponent. 1.5
        // is no LongLong and goes on to the shortest form that reads back as the same double.
        if (v.typeId() == QMetaType::LongLong)
            return QString::number(v.toLongLong());
        return QString::number(Value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return Value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(Value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(Value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

TExtensionCatalog::TExtensionCatalog() = default;
TExtensionCatalog::~TExtensionCatalog() = default;

QString TExtensionCatalog::ShippedFileName()
{
    return GetCommonDataFolder() + u"Data/extensions.json"_s;
}

QString TExtensionCatalog::UserFileName()
{
    return GetUserDataFolder() + u"extensions.json"_s;
}

const TCatalogEntry& TExtensionCatalog::GetItems(int Index) const
{
    // The test is made on the signed value: after the cast to size_t a -1 would be a huge
    // position.
    if (Index < 0 || Index >= Count())
        throw std::out_of_range("TExtensionCatalog::GetItems: index out of range");
    return *FItems[std::size_t(Index)];
}

bool TExtensionCatalog::LoadFromText(const QString& Text, QString& Error)
{
    Error.clear();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(Text.toUtf8(), &parseError);
    // Both refusals, this one and the one for the array, come before FItems.clear(), which is what
    // keeps the present entries when a text is turned down.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        Error = LoadResString(u"The extension catalogue is not valid JSON."_s);
        return false;
    }
    const QJsonObject root = document.object();
    const QJsonValue extensions = root.value("extensions"_L1);
    if (!extensions.isArray() || extensions.toArray().isEmpty()) {
        Error = LoadResString(u"The extension catalogue has no entries."_s);
        return false;
    }
    FItems.clear();
    // Set before the entries are read, so it is replaced even when the array turns out to hold no
    // usable entry and the answer is false.
    FUpdated = JsonValueText(root.value("updated"_L1));
    // Unusable elements are passed over without an error. Of an array with a named object, a
    // number and an object without a name, one entry remains and the load succeeds.
    for (const QJsonValue element : extensions.toArray()) {
        if (!element.isObject())
            continue;
        auto entry = std::make_unique<TCatalogEntry>(element.toObject());
        if (!entry->Name().isEmpty())
            FItems.push_back(std::move(entry));
    }
    if (FItems.empty()) {
        Error = LoadResString(u"The extension catalogue has no entries."_s);
        return false;
    }
    return true;
}

bool TExtensionCatalog::LoadFromFile(const QString& FileName, QString& Error)
{
    Error.clear();
    // Asked first so that a missing file gets a message with its name rather than the system's
    // reason for a failed open.
    if (!QFileInfo::exists(FileName)) {
        Error = LoadResString(u"The extension catalogue file was not found: %s"_s, {FileName});
        return false;
    }
    QByteArray bytes;
    try {
        QFile file(FileName);
        OpenForReading(file);
        bytes = file.readAll();
        // readAll has no failure result of its own; it returns what it got. Asking the file
        // afterwards keeps a half-read file from being parsed as if it were complete.
        if (file.error() != QFileDevice::NoError)
            throw EFileError(file.errorString());
    } catch (const Exception& e) {
        Error = e.Message();
        return false;
    }
    // The user copy is written with this mark, so it has to go before the JSON parser sees the
    // text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return LoadFromText(QString::fromUtf8(bytes), Error);
}

bool TExtensionCatalog::Load()
{
    QString error;
    const QString user = UserFileName();
    // The reason a user copy failed is dropped, as the shipped copy is tried next and its result
    // is the answer. Entries left or emptied by the failed attempt are replaced when that one
    // loads.
    if (QFileInfo::exists(user) && LoadFromFile(user, error))
        return true;
    return LoadFromFile(ShippedFileName(), error);
}

bool TExtensionCatalog::Refresh(const QString& Url, QString& Error)
{
    Error.clear();
    QString text;
    try {
        bool abort = false;
        qint64 total = 0, lastRead = 0, done = 0;
        // A download that succeeds but brings only blanks counts as failed too, so it gets the
        // download message and not the one about invalid JSON.
        if (!DownloadToString(Url, false, text, abort, 80, total, lastRead, done, {}, dteUtf8)
            || text.trimmed().isEmpty()) {
            Error = LoadResString(u"The extension catalogue could not be downloaded from %s"_s, {Url});
            return false;
        }
    } catch (const Exception& e) {
        Error = e.Message();
        return false;
    } catch (const std::exception& e) {
        Error = QString::fromLocal8Bit(e.what());
        return false;
    }
    // Checked apart, so that a download that does not load replaces neither
    // the user's copy nor the entries shown.
    TExtensionCatalog check;
    // LoadFromText can empty a catalogue and still answer false, when no entry has a name. In the
    // second catalogue that costs nothing.
    if (!check.LoadFromText(text, Error))
        return false;
    try {
        const QString file = UserFileName();
        // The per-user folder may not exist yet, for instance at the first refresh.
        QDir().mkpath(QFileInfo(file).absolutePath());   // a failure shows as the write's own reason
        WriteTextFile(WithCrLf(text), file);             // UTF-8 with its mark, written whole or not at all
    } catch (const Exception& e) {
        Error = LoadResString(u"The extension catalogue was downloaded but could not be saved: %s"_s, {e.Message()});
        return false;
    }
    // Comes after the write, so that a failed save leaves the old entries. The same text has just
    // loaded in the check; the CR LF form differs only in line ends, which JSON treats as blanks
    // between values.
    return LoadFromText(text, Error);
}
