// The extension catalogue read from texts and files: what makes a text
// refused and what it then leaves in memory, the cleaning of the entries'
// outside data, the choice between the user's and the shipped copy, and
// the catalogue the build ships.
#include "Korvane.ExtensionCatalog.h"

#include "Zel.Test.HttpServer.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// The two refusals a text can meet, compared word for word by the load tests and the refresh tests
// alike. The first also covers valid JSON whose top level is not an object.
const QString kNotJson = u"The extension catalogue is not valid JSON."_s;
const QString kNoEntries = u"The extension catalogue has no entries."_s;

// Builds a small valid catalogue in which each name becomes an entry for 64-bit Linux. The values
// go into the JSON without escaping, so they must not hold quotes or backslashes. Both are filled
// in by one arg call, so a percent sign in the first is not taken for a place marker.
QString Catalogue(const QString& Updated, const QStringList& Names)
{
    QStringList entries;
    for (const QString& name : Names)
        entries << u"{\"name\": \"%1\", \"platforms\": [\"linux-x86_64\"]}"_s.arg(name);
    return u"{\"updated\": \"%1\", \"extensions\": [%2]}"_s.arg(Updated, entries.join(u", "_s));
}

// The names in catalogue order, so that a comparison checks which entries there are and their
// order together.
QStringList Names(const TExtensionCatalog& Catalog)
{
    QStringList names;
    for (int i = 0; i < Catalog.Count(); ++i)
        names << Catalog.GetItems(i).Name();
    return names;
}

// The user's and the shipped copy are the program's own paths inside the
// test program's private data folders; each test leaves both as it found them.
class ExtensionCatalogFilesTest : public ::testing::Test
{
protected:
    // Runs after a failed assertion too. Removing a file that is not there merely returns false,
    // but QFile::remove does not delete a folder, so a test that puts a folder somewhere has to
    // clear it itself.
    void TearDown() override
    {
        QFile::remove(TExtensionCatalog::UserFileName());
        QFile::remove(TExtensionCatalog::ShippedFileName());
    }
    // Creates the folder first, since a file cannot be written into one that does not exist. A
    // failed assertion in here leaves only this helper, not the test that called it.
    static void Put(const QString& FileName, const QByteArray& Bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(FileName).absolutePath()));
        WriteFile(FileName, Bytes);
    }
};

} // namespace

TEST(ExtensionCatalog, ARefusedTextSaysWhyAndKeepsTheEntriesItHad)
{
    // The two errors split at the top level: text that does not parse, or that parses to something
    // other than an object, is not valid JSON for the catalogue; an object whose extensions are
    // absent, empty or not an array has no entries.
    const struct
    {
        QString Text;
        QString Error;
    } cases[] = {
        {u""_s, kNotJson},
        {u"{\"extensions\": ["_s, kNotJson},
        {u"[{\"name\": \"a\"}]"_s, kNotJson},   // an array at the top
        {u"\"extensions\""_s, kNotJson},
        {u"{}"_s, kNoEntries},
        {u"{\"extensions\": []}"_s, kNoEntries},
        {u"{\"extensions\": {\"name\": \"a\"}}"_s, kNoEntries},   // an object where the array belongs
        {u"{\"extensions\": \"a\"}"_s, kNoEntries},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        TExtensionCatalog catalog;
        // Starts with text in it so that the successful load is seen to clear the error.
        QString error = u"left over"_s;
        // Gives the catalogue something to lose before the bad text comes.
        ASSERT_TRUE(catalog.LoadFromText(Catalogue(u"first"_s, {u"Alpha"_s, u"Beta"_s}), error));
        EXPECT_TRUE(error.isEmpty());
        EXPECT_FALSE(catalog.LoadFromText(c.Text, error));
        EXPECT_EQ(error, c.Error);
        EXPECT_EQ(Names(catalog), (QStringList{u"Alpha"_s, u"Beta"_s}));
        EXPECT_EQ(catalog.Updated(), u"first"_s);
    }
}

TEST(ExtensionCatalog, EntriesWithoutANameAreDroppedAndAllOfThemEmptyTheList)
{
    TExtensionCatalog catalog;
    QString error;
    // Of six elements two stay: 7 and "x" are not objects, one object has no name, and one has a
    // name of blanks only. The others close up, so Two is at index 1 and index 2 is already out of
    // range.
    ASSERT_TRUE(catalog.LoadFromText(
        u"{\"extensions\": [{\"name\": \"One\"}, 7, {\"summary\": \"nameless\"}, {\"name\": \"  \"}, \"x\","
        u" {\"name\": \"Two\"}]}"_s,
        error));
    EXPECT_EQ(Names(catalog), (QStringList{u"One"_s, u"Two"_s}));
    EXPECT_TRUE(catalog.Updated().isEmpty());
    EXPECT_THROW(catalog.GetItems(2), std::out_of_range);
    EXPECT_THROW(catalog.GetItems(-1), std::out_of_range);

    // The array has elements here, but none with a usable name. This load fails with the same
    // message as an empty array, yet it leaves the list empty instead of keeping One and Two. A
    // caller therefore cannot take a failed load to mean that the old entries are still there.
    EXPECT_FALSE(catalog.LoadFromText(u"{\"updated\": 3, \"extensions\": [{\"id\": \"a\"}, {\"name\": null}]}"_s,
                                      error));
    EXPECT_EQ(error, kNoEntries);
    EXPECT_EQ(catalog.Count(), 0);
}

TEST(ExtensionCatalog, UpdatedOfAnyKindIsShownAsItsText)
{
    // Json is put into the text as it stands, so strings bring their own quotes. 9007199254740993
    // is 2^53 + 1; passed through a double it would come back ending in 992, so integers have to
    // keep their own path. Arrays and objects come out as compact JSON, without the blanks they
    // were written with, and null gives an empty text.
    const struct
    {
        QString Json;
        QString Text;
    } cases[] = {
        {u"\"2026-12-17\""_s, u"2026-12-17"_s},
        {u"20261217"_s, u"20261217"_s},
        {u"9007199254740993"_s, u"9007199254740993"_s},   // beyond a double's exact integers
        {u"1.5"_s, u"1.5"_s},
        {u"-0.25"_s, u"-0.25"_s},
        {u"1e300"_s, u"1e+300"_s},
        {u"true"_s, u"true"_s},
        {u"false"_s, u"false"_s},
        {u"null"_s, QString()},
        {u"[1, \"a\"]"_s, u"[1,\"a\"]"_s},
        {u"{\"day\": 17}"_s, u"{\"day\":17}"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Json.toStdString());
        TExtensionCatalog catalog;
        QString error;
        ASSERT_TRUE(catalog.LoadFromText(u"{\"updated\": %1, \"extensions\": [{\"name\": \"A\"}]}"_s.arg(c.Json),
                                         error));
        EXPECT_EQ(catalog.Updated(), c.Text);
    }
}

TEST(ExtensionCatalog, AnEntryKeepsOnlyWhatIsSafeToHandOn)
{
    TExtensionCatalog catalog;
    QString error;
    // The raw string needs its own delimiter: the text contains a closing parenthesis followed by
    // a quote, after alert(1), which would end a plain raw string there. Backslashes are not
    // processed by C++ either, so the doubled ones in the file name are JSON escapes for single
    // ones.
    ASSERT_TRUE(catalog.LoadFromText(uR"json({"extensions": [
        {"id": 12, "name": "Full", "summary": "Does it all", "publisher": "Ünal & Søren", "license": "MIT",
         "licenseNote": "Keep the notice.", "homepage": "HTTPS://Example.org/full",
         "downloadPage": "http://example.org/full/get", "fileName": "../../lib/libfull.so",
         "entryPoint": "sqlite3_full_init", "notes": "Read the manual.", "platforms": ["LINUX-X86_64", "Win64"]},
        {"name": "Unsafe", "homepage": "file:///etc/passwd", "downloadPage": "javascript:alert(1)",
         "fileName": "C:\\ext\\unsafe.dll", "entryPoint": "init; rm -rf /", "platforms": {"win64": true}},
        {"name": "Home only", "homepage": "https://example.org/home", "downloadPage": "ftp://example.org/x",
         "fileName": "..", "entryPoint": "9lives", "platforms": ["win32", 64, "macos"]},
        {"name": "Nothing", "downloadPage": "https://", "entryPoint": "_ok_2"}
    ]})json"_s, error));
    ASSERT_EQ(catalog.Count(), 4);

    // An entry with every field filled in. The number 12 is taken as the text of the id.
    const TCatalogEntry& full = catalog.GetItems(0);
    EXPECT_EQ(full.Id(), u"12"_s);
    EXPECT_EQ(full.Summary(), u"Does it all"_s);
    EXPECT_EQ(full.Publisher(), u"Ünal & Søren"_s);
    EXPECT_EQ(full.License(), u"MIT"_s);
    EXPECT_EQ(full.LicenseNote(), u"Keep the notice."_s);
    EXPECT_EQ(full.Notes(), u"Read the manual."_s);
    // Only the last part of ../../lib/libfull.so stays, so a catalogue entry cannot name a folder.
    EXPECT_EQ(full.FileName(), u"libfull.so"_s);
    EXPECT_EQ(full.EntryPoint(), u"sqlite3_full_init"_s);
    // With both pages present the download page wins over the homepage.
    EXPECT_EQ(full.PageToOpen(), u"http://example.org/full/get"_s);
    EXPECT_TRUE(full.RunsHere());
    // The platform names were written in mixed case and are still recognised.
    EXPECT_EQ(full.PlatformText(), u"Linux 64-bit, Windows 64-bit"_s);

    // An entry whose outside data is mostly refused: addresses that are not http or https become
    // empty, so there is no page to open.
    const TCatalogEntry& unsafe = catalog.GetItems(1);
    EXPECT_TRUE(unsafe.Homepage().isEmpty());
    EXPECT_TRUE(unsafe.DownloadPage().isEmpty());
    EXPECT_TRUE(unsafe.PageToOpen().isEmpty());
    EXPECT_EQ(unsafe.FileName(), u"unsafe.dll"_s);
    // The blanks, the semicolon and the slash do not belong in a symbol name. The whole value is
    // dropped; it is not shortened to init.
    EXPECT_TRUE(unsafe.EntryPoint().isEmpty());
    // platforms is an object here. Only an array is read, so the win64 inside it does not count.
    EXPECT_FALSE(unsafe.RunsHere());
    EXPECT_EQ(unsafe.PlatformText(), u"none"_s);

    // The ftp download page is dropped, which leaves the homepage as the page to open. The file
    // name .. would name a folder and becomes empty, and 9lives is refused because it starts with
    // a digit. Of the platforms, 64 is not a string and macos is not known, which leaves win32,
    // and that does not run on this build.
    const TCatalogEntry& home = catalog.GetItems(2);
    EXPECT_EQ(home.PageToOpen(), u"https://example.org/home"_s);
    EXPECT_TRUE(home.FileName().isEmpty());
    EXPECT_TRUE(home.EntryPoint().isEmpty());
    EXPECT_EQ(home.PlatformText(), u"Windows 32-bit"_s);
    EXPECT_FALSE(home.RunsHere());

    const TCatalogEntry& nothing = catalog.GetItems(3);
    EXPECT_TRUE(nothing.PageToOpen().isEmpty());
    EXPECT_EQ(nothing.EntryPoint(), u"_ok_2"_s);
}

TEST(ExtensionCatalog, PlatformTextListsThisBuildFirst)
{
    // The expected texts are those of a 64-bit Linux build. The second row shows that the entry's
    // own order is not kept: win64, linux-x86_64, win32 comes out as Linux first, then 32-bit
    // before 64-bit Windows. A name has to match as a whole, so x86_64 alone gives nothing, and
    // when nothing is left the text is none.
    const struct
    {
        QString Platforms;
        QString Text;
    } cases[] = {
        {u"[\"win32\", \"win64\"]"_s, u"Windows 32-bit, Windows 64-bit"_s},
        {u"[\"win64\", \"linux-x86_64\", \"win32\"]"_s, u"Linux 64-bit, Windows 32-bit, Windows 64-bit"_s},
        {u"[\"Linux-x86_64\"]"_s, u"Linux 64-bit"_s},
        {u"[\"linux-aarch64\", \"x86_64\"]"_s, u"none"_s},
        {u"[]"_s, u"none"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Platforms.toStdString());
        TExtensionCatalog catalog;
        QString error;
        ASSERT_TRUE(catalog.LoadFromText(
            u"{\"extensions\": [{\"name\": \"A\", \"platforms\": %1}]}"_s.arg(c.Platforms), error));
        EXPECT_EQ(catalog.GetItems(0).PlatformText(), c.Text);
    }
}

TEST_F(ExtensionCatalogFilesTest, AFileIsReadAsUtf8WithOrWithoutItsMark)
{
    const QString file = TExtensionCatalog::UserFileName();
    TExtensionCatalog catalog;
    QString error;
    // No user copy has been written yet, so this is the message for an absent file, with its full
    // path at the end.
    EXPECT_FALSE(catalog.LoadFromFile(file, error));
    EXPECT_EQ(error, u"The extension catalogue file was not found: "_s + file);

    // The names hold letters outside ASCII, which would come back changed if the bytes were read
    // in another encoding than UTF-8.
    const QByteArray text = u"{\"extensions\": [{\"name\": \"Çatal\", \"publisher\": \"Łukasz Żółć\"}]}"_s.toUtf8();
    // The three bytes in front are the UTF-8 byte order mark. Left in the text, they would stand
    // before the opening brace of the JSON.
    for (const QByteArray& bytes : {QByteArray("\xEF\xBB\xBF") + text, text}) {
        Put(file, bytes);
        ASSERT_TRUE(catalog.LoadFromFile(file, error)) << error.toStdString();
        EXPECT_EQ(catalog.GetItems(0).Name(), u"Çatal"_s);
        EXPECT_EQ(catalog.GetItems(0).Publisher(), u"Łukasz Żółć"_s);
    }

    // a folder in the file's place cannot be read: the system's reason, the entries kept
    const QString folder = QFileInfo(file).absolutePath() + u"/folder.json"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(catalog.LoadFromFile(folder, error));
    EXPECT_FALSE(error.isEmpty());
    // The one entry is from the last pass of the loop above.
    EXPECT_EQ(catalog.Count(), 1);
    // TearDown removes only the two catalogue files, so this folder has to go here.
    QDir(folder).removeRecursively();
}

TEST_F(ExtensionCatalogFilesTest, TheUserCopyIsPreferredOnlyWhenItLoads)
{
    const QString user = TExtensionCatalog::UserFileName();
    const QString shipped = TExtensionCatalog::ShippedFileName();
    EXPECT_TRUE(shipped.endsWith(u"/Data/extensions.json"_s));
    // The two copies live in different folders, so writing the user's never touches the shipped
    // one.
    EXPECT_NE(QFileInfo(user).absolutePath(), QFileInfo(shipped).absolutePath());
    {
        TExtensionCatalog catalog;
        EXPECT_FALSE(catalog.Load());   // neither copy
    }
    // Stays in place for all the cases below; only the user copy changes between them.
    Put(shipped, Catalogue(u"shipped"_s, {u"Shipped"_s}).toUtf8());
    // Updated tells which copy was read, since the shipped one says shipped and the user copies
    // that give a date say user. A null UserCopy means that no file is written, which is not the
    // same as an empty file.
    const struct
    {
        const char* Case;
        QByteArray UserCopy;   // none when null
        QString Updated;
    } cases[] = {
        {"no user copy", QByteArray(), u"shipped"_s},
        {"a user copy that loads", Catalogue(u"user"_s, {u"User"_s}).toUtf8(), u"user"_s},
        {"not JSON", "{\"extensions\": [", u"shipped"_s},
        {"no entries", "{\"updated\": \"user\", \"extensions\": []}", u"shipped"_s},
        {"only nameless entries", "{\"updated\": \"user\", \"extensions\": [{\"id\": \"x\"}]}", u"shipped"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        QFile::remove(user);
        if (!c.UserCopy.isNull())
            Put(user, c.UserCopy);
        // A new catalogue for each case, so that an entry from the case before cannot pass for a
        // successful load.
        TExtensionCatalog catalog;
        EXPECT_TRUE(catalog.Load());
        EXPECT_EQ(catalog.Updated(), c.Updated);
        // A user copy that is refused adds nothing of its own: the single entry is the shipped
        // one, also after the copy with only nameless entries.
        EXPECT_EQ(catalog.Count(), 1);
    }
}

TEST(ExtensionCatalog, TheShippedCatalogueNamesDebianLibrariesWithTheirEntryPoints)
{
    // the copy the build put where the program reads it
    const QString file = QStringLiteral(KORVANE_SHIPPED_DATA_DIR) + u"/Data/extensions.json"_s;
    TExtensionCatalog catalog;
    QString error;
    ASSERT_TRUE(catalog.LoadFromFile(file, error)) << error.toStdString();
    QStringList rows;
    // The checks in the loop hold for any entry, while rows gathers the values that are compared
    // exactly afterwards. An entry that is added to the shipped file needs its row below, in the
    // same order as in the file.
    for (int i = 0; i < catalog.Count(); ++i) {
        const TCatalogEntry& e = catalog.GetItems(i);
        rows << e.Name() + u'|' + e.FileName() + u'|' + e.EntryPoint();
        SCOPED_TRACE(e.Name().toStdString());
        EXPECT_TRUE(e.RunsHere());
        EXPECT_TRUE(e.DownloadPage().startsWith(u"https://packages.debian.org/bookworm/"_s));
        EXPECT_TRUE(IsWebAddress(e.Homepage()));
        EXPECT_FALSE(e.Summary().isEmpty());
        EXPECT_FALSE(e.Publisher().isEmpty());
        EXPECT_FALSE(e.License().isEmpty());
    }
    // Three of the libraries export sqlite3_extension_init, the general name that SQLite tries
    // when none is given; SpatiaLite has a name of its own.
    EXPECT_EQ(rows, (QStringList{u"SpatiaLite|mod_spatialite.so|sqlite3_modspatialite_init"_s,
                                 u"CSV table|libsqlite3_mod_csvtable.so|sqlite3_extension_init"_s,
                                 u"ZIP file|libsqlite3_mod_zipfile.so|sqlite3_extension_init"_s,
                                 u"XPath|libsqlite3_mod_xpath.so|sqlite3_extension_init"_s}));
    EXPECT_FALSE(catalog.Updated().isEmpty());
}

// ---------------------------------------------------------------- refresh from the loopback server

namespace {

// Adds a local HTTP server to the file fixture, so that a refresh runs its whole way: download,
// check, save to the user's file, and take over the entries. FGoodCopy holds the exact bytes of
// the first successful save for comparison after a failed one.
class ExtensionCatalogRefreshTest : public ExtensionCatalogFilesTest
{
protected:
    void SetUp() override
    {
        FUrl = FServer.Url(u"/v6/extensions.json"_s);
        // With no user copy at the start, whatever a test finds there was written by its own
        // refresh.
        QFile::remove(TExtensionCatalog::UserFileName());
    }
    // A first refresh that works: the user copy and the entries to keep.
    void RefreshGood(TExtensionCatalog& Catalog)
    {
        // Setting the route again later changes what the same address serves, which is how the
        // tests follow a good download with a bad one.
        FServer.SetRoute(u"/v6/extensions.json"_s, THttpRoute::Ok(Catalogue(u"good"_s, {u"Good"_s}).toUtf8()));
        QString error;
        ASSERT_TRUE(Catalog.Refresh(FUrl, error)) << error.toStdString();
        FGoodCopy = ReadFile(TExtensionCatalog::UserFileName());
        ASSERT_FALSE(FGoodCopy.isEmpty());
    }

    TLoopbackHttpServer FServer;
    QString FUrl;
    QByteArray FGoodCopy;
};

} // namespace

TEST_F(ExtensionCatalogRefreshTest, TheDownloadIsSavedWithItsMarkAndCrLfAndReadsBackTheSame)
{
    const QString publisher = u"Jürgen Ødegård, 東京 Labs"_s;
    // The served text has bare LF line ends and no mark. The line break in notes is a JSON escape,
    // a backslash and an n, so it is not a line end of the file: it is not counted below and the
    // conversion leaves it alone.
    const QByteArray served = (u"{\n  \"updated\": 20270102,\n  \"extensions\": [\n    {\"name\": \"Ümlaut\", "
                               u"\"publisher\": \"%1\",\n     \"notes\": \"line one\\nline two\"}\n  ]\n}\n"_s)
                                  .arg(publisher)
                                  .toUtf8();
    FServer.SetRoute(u"/v6/extensions.json"_s, THttpRoute::Ok(served));
    TExtensionCatalog catalog;
    QString error = u"left over"_s;
    ASSERT_TRUE(catalog.Refresh(FUrl, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    // One refresh makes one request.
    EXPECT_EQ(FServer.RequestCount(u"/v6/extensions.json"_s), 1);
    EXPECT_EQ(catalog.Updated(), u"20270102"_s);
    ASSERT_EQ(catalog.Count(), 1);
    EXPECT_EQ(catalog.GetItems(0).Publisher(), publisher);

    QByteArray saved = ReadFile(TExtensionCatalog::UserFileName());
    EXPECT_TRUE(saved.startsWith("\xEF\xBB\xBF"));
    // There are as many CR LF pairs as the served text had LF, and the next check finds no LF
    // outside those pairs.
    EXPECT_EQ(saved.count("\r\n"), served.count('\n'));
    EXPECT_EQ(saved.count('\n'), served.count('\n'));   // every line end is CR LF
    // Without the three bytes of the mark and with the line ends turned back, the file is the
    // download byte for byte, so nothing was reformatted on the way.
    EXPECT_EQ(saved.mid(3).replace("\r\n", "\n"), served);

    TExtensionCatalog reloaded;   // and the next start prefers it
    ASSERT_TRUE(reloaded.Load());
    EXPECT_EQ(reloaded.GetItems(0).Name(), u"Ümlaut"_s);
    EXPECT_EQ(reloaded.GetItems(0).Publisher(), publisher);
    EXPECT_EQ(reloaded.GetItems(0).Notes(), u"line one\nline two"_s);
}

TEST_F(ExtensionCatalogRefreshTest, ABadDownloadReplacesNeitherTheUserCopyNorTheEntries)
{
    TExtensionCatalog catalog;
    RefreshGood(catalog);
    const QString notDownloaded = u"The extension catalogue could not be downloaded from "_s + FUrl;
    // The cases fall into two groups. A bad status, a blank body, a body that is cut short or one
    // sent without a length gives the download message with the address; a body that arrives but
    // is no usable catalogue gives the same errors as a text load. The 404 carries a valid
    // catalogue, so its status alone must be enough to refuse it.
    const struct
    {
        const char* Case;
        THttpRoute Route;
        QString Error;
    } cases[] = {
        {"404", THttpRoute::WithStatus(404, Catalogue(u"bad"_s, {u"Bad"_s}).toUtf8()), notDownloaded},
        {"500", THttpRoute::WithStatus(500, "oops"), notDownloaded},
        {"blank", THttpRoute::Ok(" \r\n\t "), notDownloaded},
        {"cut short", [] {
             // The server stops after 20 bytes of the body, so the client receives less than was
             // announced.
             THttpRoute r = THttpRoute::Ok(Catalogue(u"bad"_s, {u"Bad"_s}).toUtf8(), hbTruncated);
             r.SendBytes = 20;
             return r;
         }(), notDownloaded},
        {"no length", THttpRoute::Ok(Catalogue(u"bad"_s, {u"Bad"_s}).toUtf8(), hbChunked), notDownloaded},
        {"an HTML page", THttpRoute::Ok("<html><body>Not here</body></html>"), kNotJson},
        {"no entries", THttpRoute::Ok("{\"updated\": \"bad\", \"extensions\": []}"), kNoEntries},
        {"nameless entries", THttpRoute::Ok("{\"updated\": \"bad\", \"extensions\": [{\"id\": \"x\"}]}"), kNoEntries},
    };
    // One catalogue goes through all the cases and must come out of each with Good. That includes
    // the nameless entries, where loading the text directly would have emptied the list, so a
    // refresh must not let a refused text touch the entries it holds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        FServer.SetRoute(u"/v6/extensions.json"_s, c.Route);
        QString error;
        EXPECT_FALSE(catalog.Refresh(FUrl, error));
        EXPECT_EQ(error, c.Error);
        EXPECT_EQ(Names(catalog), QStringList{u"Good"_s});
        EXPECT_EQ(catalog.Updated(), u"good"_s);
        EXPECT_EQ(ReadFile(TExtensionCatalog::UserFileName()), FGoodCopy);
    }
    QString error;
    // No route is set for this path, and the message names the address that was asked for, not the
    // one that worked before.
    EXPECT_FALSE(catalog.Refresh(FServer.Url(u"/elsewhere.json"_s), error));
    EXPECT_EQ(error, u"The extension catalogue could not be downloaded from "_s + FServer.Url(u"/elsewhere.json"_s));
}

TEST_F(ExtensionCatalogRefreshTest, ACopyThatCannotBeSavedKeepsTheEntries)
{
    TExtensionCatalog catalog;
    RefreshGood(catalog);
    // a folder where the copy belongs: the write fails with the system's reason
    const QString file = TExtensionCatalog::UserFileName();
    // RefreshGood has to come first because it writes this file itself. Then the file makes way
    // for a folder of the same name, which cannot be opened for writing.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    FServer.SetRoute(u"/v6/extensions.json"_s, THttpRoute::Ok(Catalogue(u"new"_s, {u"New"_s}).toUtf8()));
    QString error;
    EXPECT_FALSE(catalog.Refresh(FUrl, error));
    // Done before the checks, as TearDown cannot remove a folder and one left here would make the
    // later tests fail to write their copy.
    QDir(file).removeRecursively();
    EXPECT_TRUE(error.startsWith(u"The extension catalogue was downloaded but could not be saved: "_s))
        << error.toStdString();
    // A longer text than the fixed part means that the system's reason follows it.
    EXPECT_GT(error.size(), QStringLiteral("The extension catalogue was downloaded but could not be saved: ").size());
    // The new catalogue was valid, yet the entries are taken over only once the copy is saved, so
    // memory and file do not drift apart.
    EXPECT_EQ(Names(catalog), QStringList{u"Good"_s});
}
