#pragma once
// The extension catalogue: the SQLite extension libraries a user may want,
// with what each does, who publishes it, its licence, where to get it, the
// file to look for and its entry point. It is the JSON file
// "extensions.json": a copy installed in the all-users data folder's "Data/"
// and, once refreshed from the product's web server, the user's copy in the
// per-user data folder, which is preferred while it loads. The file comes
// from outside, so its entries are cleaned as they are read: only http and
// https pages are kept, a file name is cut to its last path segment and an
// entry point that is no C identifier is dropped. Main thread; Refresh
// blocks while it downloads.

#include <QtCore/QString>

#include <memory>
#include <vector>

class QJsonObject;
class QJsonValue;

class TCatalogEntry
{
public:
    // Every key read as its text (a missing key or null: empty), then cleaned.
    explicit TCatalogEntry(const QJsonObject& Object);

    const QString& Id() const { return FId; }
    const QString& Name() const { return FName; }
    const QString& Summary() const { return FSummary; }
    const QString& Publisher() const { return FPublisher; }
    const QString& License() const { return FLicense; }
    const QString& LicenseNote() const { return FLicenseNote; }
    const QString& Homepage() const { return FHomepage; }
    const QString& DownloadPage() const { return FDownloadPage; }
    const QString& FileName() const { return FFileName; }
    const QString& EntryPoint() const { return FEntryPoint; }
    const QString& Notes() const { return FNotes; }
    bool Win32() const { return FWin32; }
    bool Win64() const { return FWin64; }
    bool Linux64() const { return FLinux64; }

    // Whether this program can load the entry's library: it is a 64-bit
    // Linux build and loads only libraries of its own kind.
    bool RunsHere() const { return FLinux64; }
    // The builds the entry lists, this program's first: "Linux 64-bit",
    // "Windows 32-bit", "Windows 64-bit" joined by ", ", or "none".
    QString PlatformText() const;
    // The page Download Page... opens: the download page, else the home page.
    QString PageToOpen() const;

private:
    QString FId;
    QString FName;
    QString FSummary;
    QString FPublisher;
    QString FLicense;
    QString FLicenseNote;
    QString FHomepage;
    QString FDownloadPage;
    QString FFileName;
    QString FEntryPoint;
    QString FNotes;
    bool FWin32 = false;
    bool FWin64 = false;
    bool FLinux64 = false;
};

// The name this program's builds have in the catalogue and on screen.
QString ThisPlatformText();
// An address with the scheme http or https (any letter case) and a host.
bool IsWebAddress(const QString& Address);
// A JSON value as the text the catalogue shows: a string as it is, a number
// in decimal ("20240101", "1.5"), true and false as words, an array or
// object as compact JSON, null and undefined as empty.
QString JsonValueText(const QJsonValue& Value);

class TExtensionCatalog
{
public:
    TExtensionCatalog();
    ~TExtensionCatalog();
    TExtensionCatalog(const TExtensionCatalog&) = delete;
    TExtensionCatalog& operator=(const TExtensionCatalog&) = delete;

    // The all-users data folder + "Data/extensions.json".
    static QString ShippedFileName();
    // The per-user data folder + "extensions.json".
    static QString UserFileName();

    int Count() const { return int(FItems.size()); }
    // Raises std::out_of_range for a position outside the list.
    const TCatalogEntry& GetItems(int Index) const;
    // The text of the file's "updated" value; empty when it has none.
    const QString& Updated() const { return FUpdated; }

    // Error is emptied first and holds the reason when the answer is false.
    // A text that is no JSON object or has no "extensions" array with an
    // element (a value of another kind counts as none) leaves the entries as
    // they were; an array whose entries all lack a name empties them.
    bool LoadFromText(const QString& Text, QString& Error);
    // The file as UTF-8 (a byte-order mark skipped).
    bool LoadFromFile(const QString& FileName, QString& Error);
    // The user copy when it exists and loads, else the shipped copy.
    bool Load();
    // Downloads the catalogue from Url and checks it in a catalogue of its
    // own; only a text that loads there is written to the user copy (UTF-8
    // with a byte-order mark, CR LF line ends) and then loaded here. A
    // failed download, check or save leaves the user copy and these entries
    // as they were.
    bool Refresh(const QString& Url, QString& Error);

private:
    std::vector<std::unique_ptr<TCatalogEntry>> FItems;
    QString FUpdated;
};
