#include "Zel.System.ResourceStrings.h"

#include "Zel.DataSet.ListStore.h"
#include "Zel.Localization.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Interfaces.h"
#include "Zel.System.Services.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

using namespace Qt::StringLiterals;

// The texts the program raises reach the user through the language
// dictionary: language files are loaded the way the start-up loads them, and
// the raised error's message is what the error dialog would show.

namespace {

template <class F>
QString ErrorText(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"(nothing raised)"_s;
}

// No service is ever registered for this interface.
constexpr TGUID unregistered = TGUID::FromText("{6B0D2C9E-3F41-4A57-8E1C-0A9B8C7D6E5F}");

// Exposes the fetch step, so that a fetch can be made to miss its record.
class TProbeDataSet : public TDLListDataSet
{
public:
    using TDLListDataSet::TDLListDataSet;
    using TDLDataSet::FetchRecord;
    void SetCursor(int value) { FCurRec = value; }
};

// Loads the language files into the program's dictionary from a folder of
// their own; a byte-order mark tells the reader they are UTF-8. The
// dictionary keeps what earlier tests of this process loaded, and a text
// loaded twice raises, so each call has a new folder: one test's files are
// never read again by the next.
TLocalizer& InstallLanguages(const QList<std::pair<QString, QString>>& files)
{
    static int installs = 0;
    const QString folder = ZelTest::ProcessTempFolder() + u"/languages%1/"_s.arg(++installs);
    QDir().mkpath(folder);
    for (const auto& [name, text] : files)
        ZelTest::WriteFile(folder + name, "\xEF\xBB\xBF" + text.toUtf8());
    TLocalizer* dictionary = Localizer();
    if (!dictionary)
        throw Exception(u"no dictionary"_s);
    dictionary->LoadLanguages(folder);
    return *dictionary;
}

} // namespace

TEST(ResourceStrings, RaisedErrorsShowTheTranslationOfTheCurrentLanguage)
{
    // Quotes keep the blank that ends the text: the name follows it.
    TLocalizer& dictionary = InstallLanguages({{u"German.lng"_s,
        u"Language=German\r\n"
        u"TextID=\"Service factory not found for \"\r\n"
        u"Text=\"Kein Dienst eingetragen f\u00fcr \"\r\n"
        u"TextID='%s' is not a valid GUID value\r\n"
        u"Text='%s' ist keine g\u00fcltige GUID\r\n"
        u"TextID=Invalid class typecast\r\n"
        u"Text=Ung\u00fcltige Typumwandlung\r\n"
        u"TextID=Record not found\r\n"
        u"Text=Datensatz nicht gefunden\r\n"
        u"TextID=Field '%s' not found\r\n"
        u"Text=Kein Feld '%s'\r\n"_s}});
    ASSERT_TRUE(dictionary.Languages().contains(u"German"_s));
    dictionary.SetCurrentLanguage(u"German"_s);

    const QString guid = GUIDToString(unregistered);
    EXPECT_EQ(ErrorText([] { GetService(unregistered); }), u"Kein Dienst eingetragen f\u00fcr "_s + guid);
    EXPECT_EQ(ErrorText([] { StringToGUID(u"{nonsense}"_s); }), u"'{nonsense}' ist keine g\u00fcltige GUID"_s);
    EXPECT_EQ(ErrorText([] { throw EInvalidCast(); }), u"Ung\u00fcltige Typumwandlung"_s);
    TProbeDataSet ds;
    ds.FieldDefs().Add(u"id"_s, ftInteger);
    ds.Open();
    ds.Append();
    ds.Post();
    ds.SetCursor(-1);
    EXPECT_EQ(ErrorText([&] { ds.FetchRecord(ds.ActiveBuffer(), gmCurrent, true); }), u"Datensatz nicht gefunden"_s);
    EXPECT_EQ(ErrorText([&] { ds.FieldByName(u"missing"_s); }), u"Kein Feld 'missing'"_s);

    // Back in English the same errors read exactly as written.
    dictionary.SetCurrentLanguage(u"English"_s);
    EXPECT_EQ(ErrorText([] { GetService(unregistered); }), u"Service factory not found for "_s + guid);
    EXPECT_EQ(ErrorText([] { StringToGUID(u"{nonsense}"_s); }), u"'{nonsense}' is not a valid GUID value"_s);
    EXPECT_EQ(ErrorText([] { throw EInvalidCast(); }), u"Invalid class typecast"_s);
    ds.SetCursor(-1);
    EXPECT_EQ(ErrorText([&] { ds.FetchRecord(ds.ActiveBuffer(), gmCurrent, true); }), u"Record not found"_s);
    EXPECT_EQ(ErrorText([&] { ds.FieldByName(u"missing"_s); }), u"Field 'missing' not found"_s);
}

TEST(ResourceStrings, TextsTheCurrentLanguageLacksStandOutInCapitals)
{
    TLocalizer& dictionary = InstallLanguages({
        {u"English.lng"_s,
         u"Language=English\r\n"
         u"TextID=\"Service factory not found for \"\r\n"
         u"Text=\"Service factory not found for \"\r\n"
         u"TextID=Invalid class typecast\r\n"
         u"Text=Invalid class typecast\r\n"
         u"TextID='%s' is not a valid GUID value\r\n"
         u"Text='%s' is not a valid GUID value\r\n"_s},
        {u"French.lng"_s,
         u"Language=French\r\n"
         u"TextID=Abstract Error\r\n"
         u"Text=Erreur abstraite\r\n"_s}});
    dictionary.SetCurrentLanguage(u"French"_s);

    // Only the English entry: capitals; what is put into the text keeps its own case.
    const QString guid = GUIDToString(unregistered);
    EXPECT_EQ(ErrorText([] { GetService(unregistered); }), u"SERVICE FACTORY NOT FOUND FOR "_s + guid);
    EXPECT_EQ(ErrorText([] { StringToGUID(u"{nonsense}"_s); }), u"'{nonsense}' IS NOT A VALID GUID VALUE"_s);
    EXPECT_EQ(ErrorText([] { throw EInvalidCast(); }), u"INVALID CLASS TYPECAST"_s);
    // No entry at all: between the marks; the file's own text still translated.
    EXPECT_EQ(ErrorText([] { throw EVariantInvalidOpError(); }), u"###INVALID VARIANT OPERATION###"_s);
    EXPECT_EQ(ErrorText([] { throw EAbstractError(); }), u"Erreur abstraite"_s);
}

TEST(ResourceStrings, EngineErrorsAndResultCodesAreTranslated)
{
    TLocalizer& dictionary = InstallLanguages({{u"German.lng"_s,
        u"Language=German\r\n"
        u"TextID=File %s does not exist\r\n"
        u"Text=Datei %s fehlt\r\n"
        u"TextID=Transaction already open\r\n"
        u"Text=Transaktion schon offen\r\n"
        u"TextID=SQL error or missing database\r\n"
        u"Text=SQL-Fehler\r\n"_s}});
    dictionary.SetCurrentLanguage(u"German"_s);

    QTemporaryDir dir;
    TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    const QString missing = dir.filePath(u"missing.db"_s);
    db.SetFileName(missing);
    EXPECT_EQ(ErrorText([&] { db.SetConnected(true); }), u"Datei "_s + missing + u" fehlt"_s);

    db.SetFileName(dir.filePath(u"new.db"_s));
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    db.SetConnected(true);
    db.BeginTransaction();
    EXPECT_EQ(ErrorText([&] { db.BeginTransaction(); }), u"Transaktion schon offen"_s);
    EXPECT_EQ(ResultCodeText(1), u"SQL-Fehler"_s);
    db.Rollback();
    dictionary.SetCurrentLanguage(u"English"_s);
}

TEST(ResourceStrings, OpenCheckTextsAreTranslated)
{
    TLocalizer& dictionary = InstallLanguages({{u"German.lng"_s,
        u"Language=German\r\n"
        u"TextID=Database version is not supported\r\n"
        u"Text=Datenbankversion nicht unterstuetzt\r\n"_s}});
    dictionary.SetCurrentLanguage(u"German"_s);

    QTemporaryDir dir;
    TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    const QString old = dir.filePath(u"old.db"_s);
    ZelTest::WriteFile(old, "** This file contains an SQLite 2.1 database **" + QByteArray(2000, '\0'));
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(old);
    EXPECT_EQ(ErrorText([&] { db.SetConnected(true); }), u"Datenbankversion nicht unterstuetzt"_s);
    dictionary.SetCurrentLanguage(u"English"_s);
}
