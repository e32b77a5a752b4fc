/*
 * Checks the dictionary that finds a text by language and identifier, from registering and looking
 * up single texts to reading language files and translating the messages of the framework. Tests
 * of TLocalizer build a dictionary of their own and share nothing. The two Localization tests work
 * on the process-wide one, add entries and leave German selected; the first of them needs English
 * to be current when it starts.
 */
#include "Zel.Localization.h"

#include "Zel.System.Encoding.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

const QString cancelImport = u"Cancel import?"_s;

// Keeps the reported property names in order of arrival, so a test can check how often a notice
// came as well as what it named.
class TNoticeRecorder : public QObject
{
public:
    void Record(QObject*, const QString& name) { FNames.append(name); }
    QStringList FNames;
};

} // namespace

// In a language other than English a missing text is replaced by the English entry in capitals,
// and failing that by the identifier in capitals between marks. With English current the entry, or
// else the identifier, comes back unchanged.
TEST(TLocalizer, LookupFallsBackToEnglishInCapitalsThenToMarks)
{
    TLocalizer dictionary;
    dictionary.RegisterText(u"German"_s, cancelImport, u"Import abbrechen?"_s);
    dictionary.RegisterText(u"English"_s, u"Save all?"_s, u"Save all files?"_s);
    // With German current, "Save all?" has an English entry only and gives "SAVE ALL FILES?",
    // while "Quit ä?" has none and gives "###QUIT Ä?###". An empty identifier leaves just the two
    // marks, six characters in all.
    const struct { const char* name; QString language; QString id; QString expected; } cases[] = {
        {"translated", u"German"_s, cancelImport, u"Import abbrechen?"_s},
        {"identifier in other letter case", u"German"_s, u"cancel IMPORT?"_s, u"Import abbrechen?"_s},
        {"language in other letter case", u"GERMAN"_s, cancelImport, u"Import abbrechen?"_s},
        {"only English", u"German"_s, u"Save all?"_s, u"SAVE ALL FILES?"_s},
        {"nowhere", u"German"_s, u"Quit \u00e4?"_s, u"###QUIT \u00e4?###"_s},
        {"English, nowhere", u"English"_s, u"Quit?"_s, u"Quit?"_s},
        {"English entry in English", u"English"_s, u"Save all?"_s, u"Save all files?"_s},
        {"English: other languages unused", u"English"_s, cancelImport, cancelImport},
        {"empty text in another language", u"French"_s, QString(), u"######"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dictionary.SetCurrentLanguage(c.language);
        EXPECT_EQ(dictionary.Localize(c.id), c.expected);
    }
    dictionary.SetCurrentLanguage(u"German"_s);
    // The text has no place holder, so the argument is dropped without a trace.
    EXPECT_EQ(dictionary.Localize(u"Save all?"_s, {u"x"_s}), u"SAVE ALL FILES?"_s);
}

TEST(TLocalizer, RegisterTextRefusesADuplicateAndIgnoresAnEmptyText)
{
    TLocalizer dictionary;
    dictionary.RegisterText(u"German"_s, cancelImport, u"Import abbrechen?"_s);
    dictionary.RegisterText(u"German"_s, u"Empty"_s, QString());
    // The empty text is not stored, so the count stays at one and the same identifier can still be
    // registered below.
    EXPECT_EQ(dictionary.EntryCount(), 1);
    dictionary.RegisterText(u"German"_s, u"Empty"_s, u"Leer"_s);   // the empty one left no entry
    dictionary.RegisterText(u"French"_s, cancelImport, u"Annuler l'importation ?"_s);
    try {
        // Language and identifier both differ from the first entry in letter case alone, which
        // still makes a duplicate. The message repeats the spelling of the refused call, not that
        // of the stored entry.
        dictionary.RegisterText(u"german"_s, u"CANCEL import?"_s, u"Abbrechen?"_s);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Text already exists in dictionary: CANCEL import? german"_s);
    }
    // Two German entries and one French; the refused call added nothing.
    EXPECT_EQ(dictionary.EntryCount(), 3);
}

TEST(TLocalizer, LanguageFileLinesFollowTheirOwnRules)
{
    // An identifier waits for the next Text line and is used up by it. So after TextID=A and
    // Text=a, the line Text=again belongs to nothing and is dropped, not refused as a duplicate.
    // Blanks around key and value go, unless a pair of quotes encloses the value; a lone quote is
    // kept as text.
    const struct { const char* name; QStringList lines; QString id; QString expected; } cases[] = {
        {"quoted value keeps its blanks", {u"Language=German"_s, u"TextID = Cancel import?  "_s, u"Text=\"  Abbrechen? \""_s},
         cancelImport, u"  Abbrechen? "_s},
        {"single quote character stays", {u"Language=German"_s, u"TextID=Quote"_s, u"Text=\""_s}, u"Quote"_s, u"\""_s},
        {"only the first = splits", {u"Language=German"_s, u"TextID=a=b"_s, u"Text=c=d"_s}, u"a=b"_s, u"c=d"_s},
        {"text before any identifier", {u"Language=German"_s, u"Text=lost"_s, u"TextID=X"_s, u"Text=kept"_s}, u"X"_s, u"kept"_s},
        {"second identifier replaces the first", {u"Language=German"_s, u"TextID=A"_s, u"TextID=B"_s, u"Text=b"_s}, u"B"_s, u"b"_s},
        {"first identifier gone", {u"Language=German"_s, u"TextID=A"_s, u"TextID=B"_s, u"Text=b"_s}, u"A"_s, u"###A###"_s},
        {"identifier used once", {u"Language=German"_s, u"TextID=A"_s, u"Text=a"_s, u"Text=again"_s}, u"A"_s, u"a"_s},
        {"no language line", {u"TextID=A"_s, u"Text=a"_s}, u"A"_s, u"###A###"_s},
        {"Languages counts as Language", {u"Languages=German"_s, u"TextID=A"_s, u"Text=a"_s}, u"A"_s, u"a"_s},
        {"later language lines ignored", {u"Language=German"_s, u"Language=French"_s, u"TextID=A"_s, u"Text=a"_s}, u"A"_s, u"a"_s},
        {"letter case of the keywords matters", {u"Language=German"_s, u"textid=A"_s, u"Text=a"_s}, u"A"_s, u"###A###"_s},
        {"comments and blank lines ignored", {u"; comment"_s, QString(), u"Language=German"_s, u"# TextID=A"_s, u"TextID=A"_s, u"Text=a"_s},
         u"A"_s, u"a"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dictionary for each case, since several cases register A in German and would
        // otherwise fail as duplicates.
        TLocalizer dictionary;
        dictionary.LoadLanguageLines(c.lines);
        dictionary.SetCurrentLanguage(u"German"_s);
        EXPECT_EQ(dictionary.Localize(c.id), c.expected);
    }
}

TEST(TLocalizer, LoadLanguagesReadsEveryLngFileOfTheFolder)
{
    QTemporaryDir dir(ZelTest::ProcessTempFolder() + u"/lng-XXXXXX"_s);
    // UTF-8 with a byte order mark. The literal is broken before the last "e" because the compiler
    // would otherwise read that letter as a further hex digit of \x9F.
    ZelTest::WriteFile(dir.filePath(u"German.lng"_s),
                       "\xEF\xBB\xBFLanguage=German\r\nTextID=Cancel import?\r\nText=Import abbrechen?\r\n"
                       "TextID=Size\r\nText=Gr\xC3\xB6\xC3\x9F" "e\r\n");
    const QString french = u"Language=French\nTextID=Size\nText=Taille\n"_s;
    // The mark announces little-endian UTF-16, and utf16() gives the units in the byte order of
    // the machine, so the two agree on a little-endian machine only. Each unit takes two bytes,
    // hence size times two.
    QByteArray frenchUtf16 = "\xFF\xFE";
    frenchUtf16 += QByteArray(reinterpret_cast<const char*>(french.utf16()), french.size() * 2);
    ZelTest::WriteFile(dir.filePath(u"French.lng"_s), frenchUtf16);
    // Neither of the next two may be loaded: this one has another extension, and the other lies in
    // a subfolder whose own name ends in .lng.
    ZelTest::WriteFile(dir.filePath(u"Dutch.txt"_s), "Language=Dutch\r\nTextID=Size\r\nText=Grootte\r\n");
    ZelTest::WriteFile(dir.filePath(u"folder.lng/Italian.lng"_s), "Language=Italian\r\n");

    TLocalizer dictionary;
    TNoticeRecorder recorder;
    // Added before the load, or the notices it sends would be missed.
    dictionary.AddObserver(TPropertyChangedEvent::Of<&TNoticeRecorder::Record>(&recorder));
    dictionary.LoadLanguages(dir.path());
    EXPECT_EQ(dictionary.Languages(), (QStringList{u"English"_s, u"French"_s, u"German"_s}));
    // One notice for French and one for German; English is listed from the start and causes none.
    EXPECT_EQ(recorder.FNames, (QStringList{u"Languages"_s, u"Languages"_s}));
    // A language that is listed already changes nothing.
    dictionary.LoadLanguageLines({u"Language=German"_s});
    EXPECT_EQ(recorder.FNames.size(), 2);
    dictionary.SetCurrentLanguage(u"German"_s);
    EXPECT_EQ(dictionary.Localize(u"Size"_s), u"Gr\u00F6\u00DFe"_s);
    dictionary.SetCurrentLanguage(u"French"_s);
    EXPECT_EQ(dictionary.Localize(u"Size"_s), u"Taille"_s);
}

TEST(TLocalizer, SameIdentifierInTwoFilesOfOneLanguageStopsTheLoad)
{
    QTemporaryDir dir(ZelTest::ProcessTempFolder() + u"/lng-XXXXXX"_s);
    ZelTest::WriteFile(dir.filePath(u"a.lng"_s), "Language=German\r\nTextID=Size\r\nText=Gr\xC3\xB6\xC3\x9F" "e\r\n");
    ZelTest::WriteFile(dir.filePath(u"b.lng"_s), "Language=German\r\nTextID=size\r\nText=Ausma\xC3\x9F\r\n");
    TLocalizer dictionary;
    try {
        dictionary.LoadLanguages(dir.path());
        FAIL() << "no error";
    } catch (const Exception& e) {
        // The test does not depend on the order in which the files are read: the message carries
        // the spelling of whichever file came second.
        EXPECT_TRUE(e.Message() == u"Text already exists in dictionary: size German"_s
                    || e.Message() == u"Text already exists in dictionary: Size German"_s) << e.Message().toStdString();
    }
}

TEST(TLocalizer, StartsInEnglishWithNoEntries)
{
    TLocalizer dictionary;
    EXPECT_EQ(dictionary.Language(), u"English"_s);
    EXPECT_EQ(dictionary.CurrentLanguage(), u"English"_s);
    EXPECT_EQ(dictionary.Languages(), QStringList{u"English"_s});
    EXPECT_EQ(dictionary.Localize(cancelImport), cancelImport);
}

TEST(Localization, ResourceStringsPassThroughTheProcessDictionary)
{
    ASSERT_NE(Localizer(), nullptr);
    // LoadResString reaches the dictionary through this hook; without the redirection the checks
    // below would not test the translation.
    EXPECT_TRUE(LoadResStringHook.IsRedirected());
    Localizer()->RegisterText(u"German"_s, u"Open %s"_s, u"%s \u00F6ffnen"_s);
    EXPECT_EQ(LoadResString(u"Open %s"_s), u"Open %s"_s);
    Localizer()->SetCurrentLanguage(u"German"_s);
    EXPECT_EQ(LoadResString(u"Open %s"_s), u"%s \u00F6ffnen"_s);
    // The text is translated first and filled afterwards, so the argument lands where the
    // translation has its place holder.
    EXPECT_EQ(LoadResString(u"Open %s"_s, {u"a.db"_s}), u"a.db \u00F6ffnen"_s);
    EXPECT_EQ(LoadResString(u"Close"_s), u"###CLOSE###"_s);
}

TEST(FormatText, FillsPlaceHoldersInOrderOrByIndex)
{
    // An index also moves the position for the place holders after it: in the third case %0:s
    // takes "a", so the plain %s that follows takes "b", not "c". A place holder without an
    // argument, or with an unknown letter, stays as it is.
    const struct { QString format; QStringList args; QString expected; } cases[] = {
        {u"Text already exists in dictionary: %s %s"_s, {u"A"_s, u"German"_s}, u"Text already exists in dictionary: A German"_s},
        {u"%d rows"_s, {u"12"_s}, u"12 rows"_s},
        {u"%1:s before %0:s, then %s"_s, {u"a"_s, u"b"_s, u"c"_s}, u"b before a, then b"_s},
        {u"[%5s] [%-5s]"_s, {u"ab"_s, u"cd"_s}, u"[   ab] [cd   ]"_s},
        {u"100%% of %s"_s, {u"x"_s}, u"100% of x"_s},
        {u"missing %s and %s"_s, {u"one"_s}, u"missing one and %s"_s},
        {u"trailing %"_s, {}, u"trailing %"_s},
        {u"not a conversion %q"_s, {u"x"_s}, u"not a conversion %q"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        EXPECT_EQ(FormatText(c.format, c.args), c.expected);
    }
}

TEST(Localization, ErrorTextsOfTheFrameworkAreTranslated)
{
    TLocalizer* dictionary = Localizer();
    ASSERT_NE(dictionary, nullptr);
    dictionary->RegisterText(u"German"_s, u"Encoding detector already assigned"_s, u"Zeichensatzerkennung schon zugewiesen"_s);
    dictionary->RegisterText(u"German"_s, u"Text already exists in dictionary: %s %s"_s, u"Text %s gibt es in %s schon"_s);
    dictionary->SetCurrentLanguage(u"German"_s);
    try {
        // A detector is assigned already at this point, so registering another raises the error
        // whose text was translated above.
        RegisterEncodingDetector(TEncodingDetector::ClassType());
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Zeichensatzerkennung schon zugewiesen"_s);
    }
    try {
        // The refusal of the duplicate is itself a translated text: the German pattern is looked
        // up first and then filled with the identifier and the language.
        dictionary->RegisterText(u"German"_s, u"encoding detector already assigned"_s, u"x"_s);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Text encoding detector already assigned gibt es in German schon"_s);
    }
    // A text the language lacks shows between the marks.
    try {
        ReadTextFile(ZelTest::ProcessTempFolder() + u"/missing.txt"_s);
        FAIL() << "no error";
    } catch (const Exception& e) {
        // The marks enclose the looked-up text alone; what follows the opening quote is left
        // unchecked.
        EXPECT_TRUE(e.Message().startsWith(u"###CANNOT OPEN FILE### \""_s)) << e.Message().toStdString();
    }
}
