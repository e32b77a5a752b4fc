/*
 * Checks how a settings object is written to JSON, read back, repaired on load and passed on to
 * the process-wide state that follows it. The fixture cases that call LoadSettings or SaveSettings
 * work on the one object from SettingsObject() and on the real settings folders, so SetUp deletes
 * those files and resets that object first. Other cases use local TKorvaneSettings objects and
 * write to files under the process temp folder. Many cases replace process-wide hooks, such as the
 * highlighter routines, font questions or the import question; these outlive a test body, so they
 * are put back before the next test relies on them.
 */
#include "Korvane.Settings.h"

#include "Korvane.DbCacheSettings.Intf.h"
#include "Korvane.Folders.h"
#include "Korvane.StartupSettings.Intf.h"
#include "Korvane.SynHighlighters.h"
#include "Korvane.UISettings.Intf.h"
#include "Zel.Binding.Events.h"
#include "Zel.Binding.PersistedProperties.Intf.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Localization.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.DataProtection.h"
#include "Zel.System.DiagnosticsPurge.h"
#include "Zel.System.JSON.Serialization.h"
#include "Zel.System.Rtti.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Grid.Options.h"
#include "Zel.UI.Themes.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Puts a member list into the envelope of a settings file. The caller passes the members without
// outer braces: "Language":"Mine" becomes {"Type":"TKorvaneSettings","Value":{"Language":"Mine"}},
// and an empty text still gives well-formed JSON.
QString Wrap(const QString& members)
{
    // The first literal leaves two braces open and the last one closes both. They have to change
    // together, or the hand-written files of the tests stop being valid JSON.
    return uR"({"Type":"TKorvaneSettings","Value":{)"_s + members + u"}}"_s;
}

// Every test starts without settings files and with the service's object
// back at its defaults and first-load state.
class SettingsFileTest : public ::testing::Test
{
protected:
    // Runs before each fixture test, and the table-driven tests also call it by hand between rows.
    // It removes files, so a row has to write its own file after this call.
    void SetUp() override
    {
        // debug.ini lives in the same folder and stays
        for (const QString& name : {u"Settings.json"_s, u"Settings.json.bad"_s, u"Settings.key"_s}) {
            // Both folders are cleared because LoadSettings falls back to the all-users file when
            // the user has none. A file that does not exist only makes remove return false, which
            // is ignored.
            QFile::remove(GetUserDataFolder() + u"Settings/"_s + name);
            QFile::remove(GetCommonDataFolder() + u"Settings/"_s + name);
        }
        // The object belongs to the service and lives across tests, which is why its state has to
        // be reset here and why TearDown does not delete it.
        S = SettingsObject();
        ASSERT_NE(S, nullptr);
        S->SetDefaults();   // what a new object holds: Reset also decides the mode
        // With this flag false, a load sets both alignments to their defaults and raises the flag.
        // Left true by an earlier test, it would make the load skip that repair.
        S->SetAlignmentFixed(false);
        S->SetConstraintNamesDefaulted(false);
        // Left and top differ from the taDefault and taVDefault that the repair sets, so a test
        // can see whether the repair ran.
        S->SetHorzAlignment(taLeftJustify);
        S->SetVertAlignment(taTopJustify);
        S->GetPlacements()->Clear();
        // An empty list here means that mappings found after a load came from the file or from the
        // repair, not from the test before.
        S->GetTypeMappings()->Clear();
        S->GetDbCache()->Clear();
        S->SetDefaultEncryptionKey(QString());
        SetImportQuestion(nullptr);
    }
    // The handlers that tests install capture locals of the test body by reference. TearDown also
    // runs after a failed ASSERT, so no handler is left pointing at a dead stack frame.
    void TearDown() override { SetImportQuestion(nullptr); }

    // Writes UTF-8 without a byte order mark to the user's own settings file, the one LoadSettings
    // prefers.
    static void WriteUserFile(const QString& text) { ZelTest::WriteFile(UserSettingsFileName(), text.toUtf8()); }

    // Borrowed from the service; null until SetUp has run.
    TKorvaneSettings* S = nullptr;
};

// Records the property names that a source announces, in order and with repeats, so a test can
// count the notices of one property and ignore the others.
class TNoticeCounter : public QObject
{
public:
    // The source is kept as a plain pointer and used again in the destructor, so it must outlive
    // the counter. The tests get this by declaring the counter after the settings object.
    explicit TNoticeCounter(TNotifyPropertyChanged* source) : FSource(source)
    {
        source->AddObserver(TPropertyChangedEvent::Of<&TNoticeCounter::Changed>(this));
    }
    // Builds the same pair of method and object as the constructor did, since that pair is what
    // identifies the observer to remove. Without this the source would later call a destroyed
    // counter.
    ~TNoticeCounter() override { FSource->RemoveObserver(TPropertyChangedEvent::Of<&TNoticeCounter::Changed>(this)); }
    void Changed(QObject*, const QString& name) { Names.append(name); }
    QStringList Names;

private:
    TNotifyPropertyChanged* FSource;
};

// Gives a wide range of properties values other than their defaults, so that one which is not
// saved or not copied shows up as a difference. A new setting with special storage needs a line
// here to be covered. The list items are created with new and not deleted here; the lists they are
// added to are relied on to own them.
void FillNonDefaults(TKorvaneSettings& s)
{
    s.SetLanguage(u"Deutsch"_s);
    s.SetGridPageSetup(u"margins=1"_s);
    s.SetValues(u"LastDatabaseFolder"_s, u"/home/u/db"_s);
    s.GetStoredProperties()->Add(u"frmMain.Width=800"_s);
    s.SetSortDatabases(true);
    s.SetCapitalization(cpLowerCase);
    s.SetQuoteChars(qcDoubleQuotes);
    s.SetTableRestructureMode(trmRebuild);
    s.SetDefaultEncryptionKey(u"default key!"_s);
    s.SetSQLiteLibrary(u"/opt/sqlite/libsqlite3.so"_s);
    s.GetTypeMappings()->AddTypeMapping(u"MYTYPE"_s, ftBlob);
    s.SetCheckUpdateDays(3);
    // A path with letters outside ASCII, so the round trip also goes through the escaping of the
    // writer.
    s.GetRecentDatabases()->Add(u"/data/\u00e9t\u00e9.db"_s);
    auto* assoc = new TFileAssociation;
    assoc->SetExtension(u".kdb"_s);
    s.GetFileAssociations()->Add(assoc);
    // Carries a CR LF pair inside a value, which has to survive as an escape and not as a line
    // break in the file.
    s.SetCodeTemplates(u"[x | X]\r\nX |"_s);
    s.SetTimeType(ttNumeric);
    s.SetNumTimeType(ntUnixTimeSec);
    s.SetGuidType(gtTextWithBraces);
    s.SetBooleanTrueValues(u"yes"_s);
    // The fonts are nested objects and are changed in place through their getters, so they test
    // that the writer and the comparison descend into sub-objects.
    s.GetApplicationFont()->SetName(u"DejaVu Sans"_s);
    s.GetApplicationFont()->SetSize(11);
    s.GetEditorFont()->SetStyle(fsBold | fsItalic);
    s.GetMenuFont()->SetPitch(fpFixed);
    s.SetExplainCommands(false);
    s.SetThemeMode(u"Dark"_s);
    s.SetDarkTheme(u"Office2019Black"_s);
    // Must lie within the limits of 1000 and 1000000, or the setter would store a clamped number
    // instead.
    s.SetMaxBlobSize(5000);
    s.SetShowResults(srTextRecords);
    s.SetTabWidth(4);
    s.SetHorzAlignment(taCenter);
    s.SetVertAlignment(taVCenter);
    s.GetPlacements()->Add(u"frmMain=1,2,3,4"_s);
    s.GetHiddenToolbars()->Add(u"tbData"_s);
    auto* db = new TDbCacheItem;
    db->SetFileName(u"/data/a.db"_s);
    db->SetAliasName(u"a"_s);
    // Keys sit at three depths: the default key on the settings, this one on a database item and
    // one on an attached database inside that item. Each has its own text, so a failed check tells
    // which level leaked.
    db->SetEncryptionKey(u"db key 1!"_s);
    db->SetOpenReadOnly(true);
    auto* attached = new TDbItem;
    attached->SetFileName(u"/data/b.db"_s);
    attached->SetEncryptionKey(u"db key 2!"_s);
    db->DbItems()->Add(attached);
    auto* ext = new TSQLiteExtension;
    ext->SetFileName(u"/ext/json1.so"_s);
    db->Extensions()->Add(ext);
    db->SetLayout(u"layout"_s);
    s.GetDbCache()->Add(db);
    auto* autoExt = new TSQLiteExtension;
    autoExt->SetFileName(u"/ext/math.so"_s);
    autoExt->SetEntryPoint(u"sqlite3_math_init"_s);
    autoExt->SetAuto(true);
    s.GetAutoExtensions()->Add(autoExt);
    auto* profile = new TExtensionProfile;
    profile->SetDatabaseFileName(u"/data/a.db"_s);
    // An extension with nothing set, so an item made only of default values takes part in the
    // round trip too.
    profile->Extensions()->Add(new TSQLiteExtension);
    s.GetExtensionProfiles()->Add(profile);
    auto* columns = new TColumnsCacheItem;
    columns->SetAliasName(u"a"_s);
    columns->SetTableName(u"t"_s);
    columns->Columns()->SetLines({u"id"_s, u"name"_s});
    s.GetColumnsCache()->Add(columns);
    s.SetScriptLanguage(u"Lua"_s);
    s.SetAlignmentFixed(true);
    s.SetConstraintNamesDefaulted(true);
}

} // namespace

// Saves a filled object, loads the file into a fresh one and compares the two in several ways.
// Local objects are used, so the user's real settings file plays no part.
TEST_F(SettingsFileTest, FullObjectRoundTripsThroughTheFileWithKeysProtected)
{
    TKorvaneSettings original;
    FillNonDefaults(original);
    const QString file = ZelTest::ProcessTempFolder() + u"/round/Settings.json"_s;
    SaveSettingsFile(&original, file);
    const QByteArray bytes = ZelTest::ReadFile(file);
    // The search covers the raw bytes, so it finds a key at any depth. These keys hold only
    // characters that JSON does not escape, so a key written in the clear would match byte for
    // byte.
    for (const char* secret : {"default key!", "db key 1!", "db key 2!"})
        EXPECT_FALSE(bytes.contains(secret)) << secret;
    TKorvaneSettings back;
    ASSERT_TRUE(LoadSettingsFile(&back, file));
    // ListChangedProperties gives the names of the properties that differ, which makes a failure
    // readable; SameObjects below then checks the objects as a whole.
    QStringList differences;
    ListChangedProperties(&original, &back, differences);
    EXPECT_EQ(differences, QStringList());
    EXPECT_TRUE(SameObjects(&original, &back));
    // Literal values are checked as well, because comparing two objects would also succeed if both
    // had lost the same value.
    EXPECT_EQ(back.GetDefaultEncryptionKey(), u"default key!"_s);
    ASSERT_EQ(back.GetDbCache()->Count(), 1);
    EXPECT_EQ(back.GetDbCache()->Items(0)->DbItems()->Items(0)->EncryptionKey(), u"db key 2!"_s);
    EXPECT_EQ(back.GetEditorFont()->Style(), fsBold | fsItalic);
}

TEST_F(SettingsFileTest, HighlighterSchemesRoundTripOnePerClass)
{
    TKorvaneSettings original;
    TZelSyntaxHighlighterList* schemes = original.GetHighlighters();
    // Reading the list fills it with the default schemes, so without this the three schemes added
    // below would not be the only ones.
    schemes->Clear();
    auto* json = new TSynJSONSyn;
    json->ResetColors(clBlack);
    // Colours are stored as one number with blue in the highest byte and red in the lowest: 0,
    // 255, 255 becomes 0xFFFF00, which is the 16776960 looked for in the file.
    json->GetKeyAttri()->SetForeground(RGBColor(0, 0xFF, 0xFF));
    json->GetKeyAttri()->SetStyle(fsBold | fsItalic);
    auto* pascal = new TSynPasSyn;
    pascal->ResetColors(clWhite);
    pascal->GetCommentAttri()->SetStyle({});
    auto* lua = new TSynLuaSyn;
    lua->ResetColors(RGBColor(0x30, 0x30, 0x30));
    lua->GetCommentAttri()->SetBackground(clWindow);   // a system colour: a negative number
    // The element type is spelled out because the three pointers have different classes and a
    // plain braced list would not deduce a common one. The order matters, as the checks below use
    // the indexes 0 to 2.
    for (TSynCustomHighlighter* h : std::initializer_list<TSynCustomHighlighter*> {json, pascal, lua})
        schemes->Add(h);
    const QString file = ZelTest::ProcessTempFolder() + u"/schemes/Settings.json"_s;
    SaveSettingsFile(&original, file);
    const QByteArray bytes = ZelTest::ReadFile(file);
    // This list writes its type name twice, in the outer envelope and again inside Value. The
    // collections written as plain Items lists do not repeat it.
    EXPECT_TRUE(bytes.contains(R"("Highlighters":{"Type":"TZelSyntaxHighlighterList","Value":{"Type":"TZelSyntaxHighlighterList","Items":[{"Type":"TSynJSONSyn","Value":{"KeyAttri":{"Type":"TSynHighlighterAttributes","Value":{"Background":0,"Foreground":16776960,"Style":"fsBold,fsItalic"}})"));
    EXPECT_TRUE(bytes.contains(R"("CommentAttri":{"Type":"TSynHighlighterAttributes","Value":{"Background":16777215,"Foreground":0,"Style":""}})"));
    // A system colour has its top byte set, so as a signed number it is negative: 0xFF000005 reads
    // as -16777211. Storing it unsigned or resolving it to a real colour would change the file.
    EXPECT_TRUE(bytes.contains(R"({"Type":"TSynLuaSyn","Value":{"CommentAttri":{"Type":"TSynHighlighterAttributes","Value":{"Background":-16777211,)"));
    TKorvaneSettings back;
    ASSERT_TRUE(LoadSettingsFile(&back, file));
    ASSERT_EQ(back.GetHighlighters()->Count(), 3);
    EXPECT_TRUE(SameObjects(back.GetHighlighters(), schemes));
    // Compares pointers, not contents: Find has to answer the list's own item, so that callers can
    // edit a scheme in place.
    EXPECT_EQ(back.GetHighlighters()->Find(u"ObjectPascal"_s), back.GetHighlighters()->Items(1));
    EXPECT_EQ(back.GetHighlighters()->Find(u"Lua"_s, true), back.GetHighlighters()->Items(2));
}

// Pins names, order, number formats and default values of the written file. A new, renamed or
// moved property changes this text, and so does a changed default within the stretches compared.
// The text is checked in pieces, as the long type mapping and code template sections are matched
// only at their ends.
TEST_F(SettingsFileTest, WrittenFormOfTheDefaultsIsExact)
{
    TKorvaneSettings s;
    const QString file = ZelTest::ProcessTempFolder() + u"/exact/Settings.json"_s;
    SaveSettingsFile(&s, file);
    // Latin-1 maps each byte to one character, which loses nothing here because the file is
    // written in pure ASCII.
    const QString text = QString::fromLatin1(ZelTest::ReadFile(file));
    EXPECT_TRUE(text.startsWith(
        uR"({"Type":"TKorvaneSettings","Value":{"Language":"English","GridPageSetup":"","EditorPageSetup":"",)"
        uR"("StoredProperties":{"Type":"TStringList","Value":{"Items":[]}},"StoredValues":{"Type":"TStringList","Value":{"Items":[]}},)"
        uR"("RememberOpenDatabases":true,"RememberEncryptionKeys":false,"SortDatabases":false,"OpenExportedFile":false,)"
        uR"("UseDefaultAlias":true,"OpenDatabasesAsReadOnly":false,"AlwaysShowOpenOptionsDialog":false,)"
        uR"("Capitalization":"cpUpperCase","QuoteChars":"qcBrackets","RestoreQuotingStyle":false,)"
        uR"("TableRestructureMode":"trmAlterTable","DefaultEncryptionKey":"","SQLiteLibrary":"",)"
        uR"("TypeMappings":{"Type":"TDLTypeMappingsExt","Value":{"Items":[{"Type":"TDLTypeMappingExt",)"
        uR"("Value":{"DeclaredType":"ANY","DataType":"ftWideString","DisplayType":"WideString"}},)"_s));
    // Starts at the last type mapping, so it also pins what the sorted list ends with. In these
    // raw literals \r\n is the four-character escape that stands in the file, not a line break.
    EXPECT_TRUE(text.contains(
        uR"("DeclaredType":"WORD","DataType":"ftLargeint","DisplayType":"Largeint"}}]}},"CheckUpdateDays":14,)"
        uR"("ShowRecordNumbers":false,"ShowRowid":true,"AutoRefreshData":true,)"
        uR"("RecentDatabases":{"Type":"TStringList","Value":{"Items":[]}},"RecentSQLScripts":{"Type":"TStringList","Value":{"Items":[]}},)"
        uR"("RecentScripts":{"Type":"TStringList","Value":{"Items":[]}},)"
        uR"("DefaultDBExtensions":{"Type":"TStringList","Value":{"Items":[".db",".db3",".dbsqlite",".sqlite",".sqlite3"]}},)"
        uR"("FileAssociations":{"Type":"TFileAssociationList","Value":{"Items":[]}},"CodeCompletionEnabled":true,)"
        uR"("CodeCompletionAutoInvoke":true,"CodeCompletionDelay":1000,"CodeTemplateEnabled":true,)"
        uR"("CodeTemplates":"[atr | ALTER TABLE RENAME]\r\nALTER TABLE | RENAME TO ;\r\n\r\n[ata)"_s));
    // Template for the three fonts, which differ only in the name put in for %1. Size and Height
    // belong together: 8 points at 96 dots per inch are 8 * 96 / 72 = 10.67 pixels, rounded to 11
    // and negative as a character height.
    const QString font = uR"({"Type":"TFont","Value":{"Charset":1,"Color":-16777208,"Height":-11,"Name":"%1",)"
                         uR"("Orientation":0,"Pitch":"fpDefault","Size":8,"Style":"","Quality":"fqDefault"}})"_s;
    const QString list = uR"({"Type":"TStringList","Value":{"Items":[]}})"_s;
    // Runs from the end of the code templates to the opening bracket of the schemes. The folder
    // summary is asked for at run time because it depends on the machine; it is put in as it
    // stands, so the match needs a text without characters that JSON escapes.
    const QString tail =
        uR"(\r\n[vc | VACUUM]\r\nVACUUM;","AutoInstallGenericCollations":false,"TimeType":"ttText",)"
        uR"("NumTimeType":"ntJulianDay","GuidType":"gtBlob","BooleanTrueValues":"1;true;t","BooleanFalseValues":"0;false;f",)"
        uR"("ApplicationFont":)"_s + font.arg(u"Tahoma"_s) + uR"(,"MenuFont":)"_s + font.arg(u"Tahoma"_s)
        + uR"(,"EditorFont":)"_s + font.arg(u"Courier New"_s)
        + uR"(,"ShowToolbar":true,"ExplainCommands":true,"LargeToolbarIcons":false,"DiagnosticLevel":"dlOff",)"
          uR"("DiagnosticFiles":")"_s + DiagnosticsFolderSummary()
        + uR"(","LookAndFeel":"DeepWhite","ThemeMode":"","LightTheme":"DeepWhite","DarkTheme":"DeepBlack",)"
          uR"("ShowFilter":true,"CellSelect":false,"ShowCellHints":false,"CellAutoHeight":true,"ShowImages":true,)"
          uR"("ShowJsonbAsText":true,"FormatJsonbText":true,"MaxBlobSize":100000,"MaxTextLength":1024,"MaxCellLines":16,)"
          uR"("ShowEditButtons":true,"ShowNullValues":true,"ShowHyperlinks":false,"ShowResults":"srGrid",)"
          uR"("ThumbTracking":false,"MaxTextSize":1,"HighlightSuspiciousValues":true,"DblClickOpensRecordEditor":false,)"
          uR"("WordWrap":true,"TabWidth":2,"SmartTabs":true,"SingleInstance":false,"ShowObjectDetails":false,)"
          uR"("ShowRecordCounts":false,"AutoSaveFiles":true,"GroupObjectsByType":false,"GroupObjectsByAttached":false,)"
          uR"("ShowSystemTables":false,"ShowShadowTables":false,"ShowConstraintNames":true,"DataTransferWizardState":)"_s
        + list + uR"(,"HorzAlignment":"taLeftJustify","VertAlignment":"taTopJustify","Placements":)"_s + list
        + uR"(,"DbCache":{"Type":"TDbCache","Value":{"Items":[]}},)"
          uR"("AutoExtensions":{"Type":"TExtensionListExt","Value":{"Items":[]}},)"
          uR"("ExtensionProfiles":{"Type":"TExtensionProfileList","Value":{"Items":[]}},"ExpandedNodes":)"_s
        + list + uR"(,"SQLFiles":)"_s + list + uR"(,"ColumnsCache":{"Type":"TColumnsCache","Value":{"Items":[]}},)"
          uR"("ScriptLanguage":"","ScriptFile":"","HiddenToolbars":)"_s + list
        + uR"(,"Highlighters":{"Type":"TZelSyntaxHighlighterList","Value":{"Type":"TZelSyntaxHighlighterList","Items":[)"_s;
    // the built-in schemes, light SQL first
    const QString schemes =
        uR"({"Type":"TZelSynSQLiteSyn","Value":{"CommentAttri":{"Type":"TSynHighlighterAttributes",)"
        uR"("Value":{"Background":16777215,"Foreground":8421504,"Style":"fsItalic"}},)"_s;
    const QString end = uR"(]}},"ImmediateEditor":false,"AlignmentFixed":false,"ConstraintNamesDefaulted":false}})"_s
                        + u"\r\n"_s;
    // Searching for both parts as one text proves that the light SQL scheme comes directly after
    // the opening bracket of the list.
    EXPECT_TRUE(text.contains(tail + schemes));
    // The same class occurs twice among the built-in schemes, so a class name alone does not
    // identify one of them.
    EXPECT_EQ(text.count(u"{\"Type\":\"TZelSynSQLiteSyn\""_s), 2);
    EXPECT_EQ(text.count(u"{\"Type\":\"TSynLuaSyn\""_s), 2);
    // Comparing the tail by its own length pins the last three members and the single line end,
    // with nothing after it.
    EXPECT_EQ(text.right(end.size()), end);
    EXPECT_EQ(text.count(u"\r\n"_s), 1);   // the line end; the texts' own breaks are escaped
}

// The writer escapes everything outside ASCII, so the bytes mean the same whichever single-byte or
// UTF-8 encoding a reader assumes.
TEST_F(SettingsFileTest, WrittenFileIsAsciiWhateverPathsAndKeysHold)
{
    TKorvaneSettings s;
    s.GetRecentDatabases()->Add(u"/home/j\u00fcrgen/\u6570\u636e.db"_s);
    s.SetDefaultEncryptionKey(u"schl\u00fcssel"_s);
    s.SetSQLiteLibrary(u"C:\\lib\\sqlite3.dll"_s);
    const QString file = ZelTest::ProcessTempFolder() + u"/ascii/Settings.json"_s;
    SaveSettingsFile(&s, file);
    const QByteArray bytes = ZelTest::ReadFile(file);
    // The cast matters where char is signed: bytes from 128 up would be negative there and would
    // pass the comparison.
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 128; }));
    EXPECT_TRUE(bytes.contains(R"(["\/home\/j\u00FCrgen\/\u6570\u636E.db"])"));
    EXPECT_TRUE(bytes.contains(R"("SQLiteLibrary":"C:\\lib\\sqlite3.dll")"));
}

// Sets integers through the Qt property system, the way a generic caller would, and checks both
// the stored number and the number of notices.
TEST_F(SettingsFileTest, IntegerSettingsAreClampedAndNotifiedOnce)
{
    // a clamp onto the default value is no change, so no notice
    const struct { const char* name; int given, stored; qsizetype notices; } cases[] = {
        {"MaxBlobSize", 500, 1000, 1}, {"MaxBlobSize", 2000000, 1000000, 1}, {"MaxTextLength", 100, 128, 1},
        {"MaxTextLength", 200000, 100000, 1}, {"MaxCellLines", 0, 1, 1}, {"MaxCellLines", 5000, 1000, 1},
        {"TabWidth", 1, 2, 0}, {"TabWidth", 3, 3, 1}, {"MaxTextSize", 0, 1, 0}, {"MaxTextSize", -4, 1, 0},
        {"CheckUpdateDays", -5, 0, 1},
    };
    // MaxBlobSize 500 is stored as 1000 and gives one notice; setting 1000 again adds none.
    // TabWidth 1 becomes 2, which the new object already holds, so there is no notice at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TKorvaneSettings s;
        TNoticeCounter notices(&s);
        // setProperty returns true only for a declared property, so a misspelt name in the table
        // fails here instead of creating a dynamic property.
        ASSERT_TRUE(s.setProperty(c.name, c.given));
        EXPECT_EQ(s.property(c.name).toInt(), c.stored);
        ASSERT_TRUE(s.setProperty(c.name, c.stored));
        EXPECT_EQ(notices.Names.count(QString::fromLatin1(c.name)), c.notices);
    }
}

// Loads a series of files that each lack something and checks what the load fills in or corrects.
// It replaces the process-wide highlighter routines with small ones to get predictable counts, and
// sets the real ones again at the end.
TEST_F(SettingsFileTest, LoadRepairsWhatTheFileLacks)
{
    const qsizetype defaults = DefaultTypeMappings()->Count();
    // the editor side's defaults: three schemes; one is "missing" from any list
    SetDefaultHighlighterRoutines(
        [](TZelSyntaxHighlighterList* l) { l->Clear(); for (int i = 0; i < 3; ++i) l->Add(new TSynLuaSyn); },
        [](TZelSyntaxHighlighterList* l) { l->Add(new TSynLuaSyn); });
    const struct {
        const char* what;
        // A null text means that no file is written at all, which differs from a file without
        // members.
        QString members;
        std::function<void(TKorvaneSettings*)> check;
    } cases[] = {
        {"no file", QString(), [&](TKorvaneSettings* s) {
             // SetUp emptied the list, so this count shows that the load adds the default mappings
             // even when there is no file.
             EXPECT_EQ(s->GetTypeMappings()->Count(), defaults);
             EXPECT_EQ(s->GetHorzAlignment(), taDefault);
             EXPECT_EQ(s->GetVertAlignment(), taVDefault);
             // Both one-time repairs are marked as done without a file too, so they will not
             // override a choice the user makes later.
             EXPECT_TRUE(s->GetAlignmentFixed());
             EXPECT_TRUE(s->GetConstraintNamesDefaulted());
             EXPECT_FALSE(SettingsFileFound());
         }},
        {"own mapping kept, defaults added, sorted",
         uR"("TypeMappings":{"Type":"TDLTypeMappingsExt","Value":{"Items":[{"Type":"TDLTypeMappingExt","Value":{"DeclaredType":"ZZTYPE","DataType":"ftBlob"}},{"Type":"TDLTypeMappingExt","Value":{"DeclaredType":"TEXT","DataType":"ftMemo"}}]}})"_s,
         [&](TKorvaneSettings* s) {
             TDLTypeMappingsExt* m = s->GetTypeMappings();
             // The file brings two mappings. TEXT takes the place of the default of that name, so
             // defaults - 1 are added: 2 + defaults - 1 = defaults + 1.
             EXPECT_EQ(m->Count(), defaults + 1);
             // ZZTYPE was first in the file but sorts behind the default names, so finding it last
             // proves that the list is sorted after the defaults are added.
             EXPECT_EQ(m->Items(m->Count() - 1)->DeclaredType(), u"ZZTYPE"_s);
             EXPECT_EQ(m->FindDeclaredType(u"TEXT")->DataType(), ftMemo);
             EXPECT_TRUE(SettingsFileFound());
         }},
        {"alignment already fixed", uR"("HorzAlignment":"taCenter","VertAlignment":"taVCenter","AlignmentFixed":true)"_s,
         [](TKorvaneSettings* s) {
             // The file itself says that the alignment was already fixed, so its values are the
             // user's choice and stay.
             EXPECT_EQ(s->GetHorzAlignment(), taCenter);
             EXPECT_EQ(s->GetVertAlignment(), taVCenter);
         }},
        {"constraint names defaulted once", uR"("ShowConstraintNames":false)"_s,
         [](TKorvaneSettings* s) { EXPECT_TRUE(s->GetShowConstraintNames()); }},
        {"constraint names chosen later", uR"("ShowConstraintNames":false,"ConstraintNamesDefaulted":true)"_s,
         [](TKorvaneSettings* s) { EXPECT_FALSE(s->GetShowConstraintNames()); }},
        {"schemes completed from the defaults",
         uR"("Highlighters":{"Type":"TZelSyntaxHighlighterList","Value":{"Type":"TZelSyntaxHighlighterList","Items":[{"Type":"TSynJSONSyn","Value":{"KeyAttri":{"Type":"TSynHighlighterAttributes","Value":{"Background":255,"Foreground":0,"Style":"fsBold"}}}}]}})"_s,
         [](TKorvaneSettings* s) {
             ASSERT_EQ(s->GetHighlighters()->Count(), 2);   // the own scheme and the missing default
             auto* mine = qobject_cast<TSynJSONSyn*>(s->GetHighlighters()->Items(0));
             ASSERT_NE(mine, nullptr);
             // The background from the file must survive; completing the list may add schemes but
             // not replace those already there.
             EXPECT_EQ(mine->GetKeyAttri()->Background(), 255);
         }},
        {"empty schemes refilled", uR"("Highlighters":{"Type":"TZelSyntaxHighlighterList","Value":{"Type":"TZelSyntaxHighlighterList","Items":[]}})"_s,
         [](TKorvaneSettings* s) { EXPECT_EQ(s->GetHighlighters()->Count(), 3); }},
        {"compare placements removed",
         uR"("Placements":{"Type":"TStringList","Value":{"Items":["DDLCompare=1","frmMain=2","SchemaCompare=3","DataCompare=4"]}})"_s,
         [](TKorvaneSettings* s) { EXPECT_EQ(s->GetPlacements()->Lines(), QStringList {u"frmMain=2"_s}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The test framework calls SetUp once per test, not per row. Without this call a row would
        // see the files, flags and lists of the row before it.
        SetUp();
        // Tests for null and not for empty, because only a null text stands for the case without a
        // file.
        if (!c.members.isNull())
            WriteUserFile(Wrap(c.members));
        LoadSettings();
        c.check(S);
    }
    // the program's routines again: later tests build the real schemes
    SetDefaultHighlighterRoutines(&ResetDefaultSchemes, &AddMissingDefaultSchemes);
}

// A file that cannot be parsed is set aside as a .bad copy, the object keeps its defaults, and the
// all-users file is not used in its place.
TEST_F(SettingsFileTest, UnreadableFileIsKeptAsBadAndReplacedByTheNextSave)
{
    // Cut off in the middle of a string, as an interrupted write would leave it, so the Language
    // member never completes.
    const QByteArray broken = R"({"Type":"TKorvaneSettings","Value":{"Language":"Deu)";
    ZelTest::WriteFile(UserSettingsFileName(), broken);
    ZelTest::WriteFile(CommonSettingsFileName(), Wrap(uR"("Language":"Common")"_s).toUtf8());
    LoadSettings();
    // Found means that a file was there, not that it could be read.
    EXPECT_TRUE(SettingsFileFound());
    EXPECT_EQ(S->GetLanguage(), u"English"_s);   // neither file's language
    // The copy has to be byte for byte the same, since it is all that remains of the user's
    // settings once the next save replaces the file.
    EXPECT_EQ(ZelTest::ReadFile(UserSettingsFileName() + u".bad"_s), broken);
    SaveSettings();
    TKorvaneSettings back;
    // Parsed directly from the written text, so the loader's own handling of damaged files plays
    // no part in the check.
    JSONStringToObject(QString::fromLatin1(ZelTest::ReadFile(UserSettingsFileName())), &back);
    EXPECT_EQ(back.GetLanguage(), u"English"_s);
    // Saving good settings must not touch the copy that was set aside.
    EXPECT_EQ(ZelTest::ReadFile(UserSettingsFileName() + u".bad"_s), broken);
}

TEST_F(SettingsFileTest, FileThatFailsPartWayKeepsWhatWasReadAndSkipsTheAllUsersFile)
{
    // Members are applied in file order. Language is taken, the unknown Capitalization name then
    // stops the reading, and CheckUpdateDays behind it is never reached.
    WriteUserFile(Wrap(uR"("Language":"Deutsch","Capitalization":"cpNoSuchCase","CheckUpdateDays":3)"_s));
    ZelTest::WriteFile(CommonSettingsFileName(), Wrap(uR"("Language":"Common","CheckUpdateDays":9)"_s).toUtf8());
    LoadSettings();
    EXPECT_EQ(S->GetLanguage(), u"Deutsch"_s);
    // 14 is the default; a 3 would mean that reading went on past the error, a 9 that the
    // all-users file was read after all.
    EXPECT_EQ(S->GetCheckUpdateDays(), 14);
    EXPECT_TRUE(S->GetAlignmentFixed());   // the repairs ran all the same
}

TEST_F(SettingsFileTest, UserFileWinsOverTheAllUsersFile)
{
    ZelTest::WriteFile(CommonSettingsFileName(), Wrap(uR"("Language":"Common")"_s).toUtf8());
    LoadSettings();
    EXPECT_EQ(S->GetLanguage(), u"Common"_s);
    EXPECT_TRUE(SettingsFileFound());
    // No SetUp comes in between: the all-users file still exists, so the second load really has to
    // choose between two files.
    WriteUserFile(Wrap(uR"("Language":"Mine")"_s));
    LoadSettings();
    EXPECT_EQ(S->GetLanguage(), u"Mine"_s);
}

// Keys without the protection mark are taken as plain text, and the next save writes them
// protected. This is how older files move over, so the reader has to go on accepting both forms.
TEST_F(SettingsFileTest, PlainKeysOfOlderFilesAreReadAndWrittenBackProtected)
{
    WriteUserFile(Wrap(
        uR"("DefaultEncryptionKey":"plain key!","DbCache":{"Type":"TDbCache","Value":{"Items":[{"Type":"TDbCacheItem",)"
        uR"("Value":{"FileName":"\/d\/a.db","EncryptionKey":"item key!","DbItems":{"Type":"TDbItemList","Value":{"Items":[)"
        uR"({"Type":"TDbItem","Value":{"FileName":"\/d\/b.db","EncryptionKey":"attached key!"}}]}}}}]}})"_s));
    LoadSettings();
    EXPECT_EQ(S->GetDefaultEncryptionKey(), u"plain key!"_s);
    ASSERT_EQ(S->GetDbCache()->Count(), 1);
    EXPECT_EQ(S->GetDbCache()->Items(0)->EncryptionKey(), u"item key!"_s);
    SaveSettings();
    const QByteArray saved = ZelTest::ReadFile(UserSettingsFileName());
    for (const char* key : {"plain key!", "item key!", "attached key!"})
        EXPECT_FALSE(saved.contains(key)) << key;
    // The mark begins with the control character U+0001, written by JSON as a six-character
    // escape, which this raw literal matches literally. Three marks are expected: the default key,
    // the database's key and the attached database's key.
    EXPECT_EQ(saved.count(R"("\u0001KPK1:)"), 3);
    TKorvaneSettings back;
    ASSERT_TRUE(LoadSettingsFile(&back, UserSettingsFileName()));
    EXPECT_EQ(back.GetDefaultEncryptionKey(), u"plain key!"_s);
    EXPECT_EQ(back.GetDbCache()->Items(0)->DbItems()->Items(0)->EncryptionKey(), u"attached key!"_s);
}

// A key protected with a different key file, as when settings are copied from another user, is
// dropped, and the rest of the load still succeeds.
TEST_F(SettingsFileTest, KeyThatCannotBeUnprotectedReadsAsNoKey)
{
    const QString foreign = CreateDataProtection(ZelTest::ProcessTempFolder() + u"/other-user.key"_s)->Protect(u"theirs"_s);
    TKorvaneSettings s;
    // A value that is there before the load, so the empty key at the end shows that the load
    // cleared it and did not just leave it alone.
    s.SetDefaultEncryptionKey(u"x"_s);
    JSONStringToObject(Wrap(uR"("Language":"L")"_s), &s);
    const QString file = ZelTest::ProcessTempFolder() + u"/foreign/Settings.json"_s;
    TJSONValue json = TJSONValue::Object();
    // Going through TJSONValue::String quotes and escapes the protected text, whose leading
    // control character may not stand unescaped in JSON.
    ZelTest::WriteFile(file, Wrap(uR"("DefaultEncryptionKey":)"_s + TJSONValue::String(foreign).ToString()).toUtf8());
    ASSERT_TRUE(LoadSettingsFile(&s, file));
    EXPECT_EQ(s.GetDefaultEncryptionKey(), QString());
}

// The level in effect is kept outside the settings file. A level in the JSON is ignored on load, a
// copy keeps its level to itself, and only a change on the service's object reaches what
// ReadDebugLevel answers.
TEST_F(SettingsFileTest, DiagnosticLevelOfTheFileIsIgnoredAndOnlyTheServiceObjectWritesIt)
{
    // SetUp leaves debug.ini alone, so this asserts the starting point that the rest of the test
    // depends on.
    ASSERT_EQ(ReadDebugLevel(), dlOff);
    WriteUserFile(Wrap(uR"("DiagnosticLevel":"dlDeep")"_s));
    LoadSettings();
    EXPECT_EQ(S->GetDiagnosticLevel(), dlOff);
    TKorvaneSettings copy;
    copy.SetDiagnosticLevel(dlDeep);
    EXPECT_EQ(copy.GetDiagnosticLevel(), dlDeep);
    EXPECT_EQ(ReadDebugLevel(), dlOff);
    S->SetDiagnosticLevel(dlLogging);
    EXPECT_EQ(ReadDebugLevel(), dlLogging);
    // Also puts the stored level back, as no SetUp would do that for the tests that follow.
    S->SetDiagnosticLevel(dlOff);
    EXPECT_EQ(ReadDebugLevel(), dlOff);
}

TEST_F(SettingsFileTest, EarlierVersionSettingsAreImportedOnlyWhenTheUserSaysYes)
{
    QString earlier = GetUserDataFolder();
    earlier.replace(u"Desktop6-x64/"_s, u"Desktop5-x64/"_s);
    // If the folder name did not contain the replaced part, the two paths would be equal and the
    // write below would create the current user's own file, so the test stops here.
    ASSERT_NE(earlier, GetUserDataFolder());
    ZelTest::WriteFile(earlier + u"Settings/Settings.json"_s, Wrap(uR"("Language":"Imported")"_s).toUtf8());
    // The refusal comes first, and SetUp starts the second round without settings files. After the
    // accepted import the user has a file of their own, which the last part of the test builds on.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        SetUp();
        QStringList asked;
        SetImportQuestion([&](const QString& text) { asked.append(text); return yes; });
        LoadSettings();
        EXPECT_EQ(asked, QStringList {u"Import your settings and registered databases from a previous version of Korvane?"_s});
        EXPECT_EQ(S->GetLanguage(), yes ? u"Imported"_s : u"English"_s);
    }
    // now the user has a file of their own: no question
    QStringList asked;
    // Installs a new handler because the one from the loop refers to a list that no longer exists.
    SetImportQuestion([&](const QString& text) { asked.append(text); return true; });
    LoadSettings();
    EXPECT_TRUE(asked.isEmpty());
    // The folder lies outside the ones SetUp clears. Left behind, it would offer an import to
    // later tests that load without a settings file.
    QDir(earlier).removeRecursively();
}

// The question is looked up when it is asked, so a translation registered beforehand and a
// language switched at run time both take effect.
TEST_F(SettingsFileTest, TheEarlierVersionQuestionIsAskedInTheCurrentLanguage)
{
    QString earlier = GetUserDataFolder();
    earlier.replace(u"Desktop6-x64/"_s, u"Desktop5-x64/"_s);
    ZelTest::WriteFile(earlier + u"Settings/Settings.json"_s, Wrap(uR"("Language":"Imported")"_s).toUtf8());
    TLocalizer* dictionary = Localizer();
    ASSERT_NE(dictionary, nullptr);
    // The English text is the lookup key, so it has to match the question in the program letter
    // for letter.
    dictionary->RegisterText(u"German"_s,
                             u"Import your settings and registered databases from a previous version of Korvane?"_s,
                             u"Einstellungen und Datenbanken der fr\u00fcheren Version \u00fcbernehmen?"_s);
    const QString language = dictionary->CurrentLanguage();
    dictionary->SetCurrentLanguage(u"German"_s);
    QStringList asked;
    SetImportQuestion([&](const QString& text) { asked.append(text); return false; });
    LoadSettings();
    dictionary->SetCurrentLanguage(language);   // the tests after this one read English
    EXPECT_EQ(asked, QStringList {u"Einstellungen und Datenbanken der fr\u00fcheren Version \u00fcbernehmen?"_s});
    QDir(earlier).removeRecursively();
}

// A file that names only a skin is carried over: the old name UmbrelBlack is normalised to
// DeepBlack, it becomes the dark theme, and the mode turns to System. With the system reporting
// dark, the skin in use is then the dark theme.
TEST_F(SettingsFileTest, StartupThemeTakesADarkSkinOverAndSwitchesToSystem)
{
    SetSystemDarkModeQuestion([] { return true; });
    // dark by the skin's own colours, under its earlier name
    WriteUserFile(Wrap(uR"("LookAndFeel":"UmbrelBlack")"_s));
    LoadSettings();
    ApplyStartupTheme();
    EXPECT_EQ(S->GetDarkTheme(), u"DeepBlack"_s);
    EXPECT_EQ(S->GetThemeMode(), u"System"_s);
    EXPECT_EQ(S->GetLookAndFeel(), u"DeepBlack"_s);
    // the platform turns light
    SetSystemDarkModeQuestion([] { return false; });
    // Tells the program that the platform changed. In mode System this asks the dark mode question
    // again and switches to the light theme.
    SystemThemeChanged();
    EXPECT_EQ(S->GetLookAndFeel(), u"DeepWhite"_s);
    SetSystemDarkModeQuestion(nullptr);
}

// A plain file stands where a folder is needed, so making the folder fails whatever rights the
// test runs with. The error has to name the folder, with its closing slash, and not the settings
// file.
TEST_F(SettingsFileTest, SaveReportsAFolderThatCannotBeMade)
{
    const QString blocker = ZelTest::ProcessTempFolder() + u"/blocker"_s;
    ZelTest::WriteFile(blocker, "file");
    TKorvaneSettings s;
    try {
        SaveSettingsFile(&s, blocker + u"/Settings/Settings.json"_s);
        // Reached only when nothing was thrown; without it a save that wrongly succeeds would pass
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Failed to create folder: "_s + blocker + u"/Settings/"_s);
    }
}

TEST(TKorvaneSettings, ThemeSkinsAreNormalisedAndFollowTheMode)
{
    TKorvaneSettings s;
    // The old skin name is recognised in any letter case and stored under its new name.
    s.SetDarkTheme(u"umbrelblack"_s);
    EXPECT_EQ(s.GetDarkTheme(), u"DeepBlack"_s);
    s.SetLookAndFeel(u"Custom"_s);
    s.ApplyTheme();   // no mode: left alone
    EXPECT_EQ(s.GetLookAndFeel(), u"Custom"_s);
    // With an empty dark theme the dark mode falls back to DeepBlack. Setting the mode applies it
    // at once, so no call of ApplyTheme is needed below.
    s.SetDarkTheme(QString());
    s.SetThemeMode(u"dark"_s);
    EXPECT_EQ(s.GetLookAndFeel(), u"DeepBlack"_s);
    s.SetThemeMode(u"Sepia"_s);   // any other text counts as light
    EXPECT_EQ(s.GetLookAndFeel(), u"DeepWhite"_s);
}

// Any number of settings objects may exist as copies, for instance while being edited, but only
// the service's object may change the grid limits, thumb tracking and hints of the whole program.
TEST(TKorvaneSettings, OnlyTheServiceObjectPushesGridLimitsAndHints)
{
    int relayouts = 0;
    int hintApplications = 0;
    SetGridRelayout([&] { ++relayouts; });
    SetHintPolicyHooks({[&] { ++hintApplications; }, nullptr});
    TKorvaneSettings copy;
    copy.SetMaxTextLength(2000);
    copy.SetExplainCommands(false);
    // The copy stored 2000, yet the process-wide limit stays at its default of 1024 and neither
    // hook has been called.
    EXPECT_EQ(DefaultMaxDisplayTextLength(), 1024);
    EXPECT_EQ(relayouts, 0);
    EXPECT_EQ(hintApplications, 0);
    EXPECT_TRUE(ExplainCommands());

    TKorvaneSettings* s = SettingsObject();
    // Of the three calls the second changes nothing, so the grids are laid out twice: once for the
    // text length and once for the cell lines.
    s->SetMaxTextLength(2000);
    s->SetMaxTextLength(2000);
    s->SetMaxCellLines(40);
    EXPECT_EQ(DefaultMaxDisplayTextLength(), 2000);
    EXPECT_EQ(DefaultMaxCellLines(), 40);
    EXPECT_EQ(relayouts, 2);
    s->SetExplainCommands(false);
    s->SetExplainCommands(false);   // unchanged, still applied
    // Unlike the grid limits, hints are applied on every call, changed or not, so two calls count
    // as two.
    EXPECT_EQ(hintApplications, 2);
    EXPECT_FALSE(ExplainCommands());
    s->SetThumbTracking(true);
    EXPECT_TRUE(GridThumbTracking());
    // Reset has to push its values out as well as store them; otherwise the program would go on
    // with the old hints and tracking.
    s->Reset();
    EXPECT_TRUE(ExplainCommands());
    EXPECT_FALSE(GridThumbTracking());
    // Both hooks capture local counters by reference, so they are removed before the test returns,
    // and only after Reset, which may still call them.
    SetGridRelayout(nullptr);
    SetHintPolicyHooks({});
}

TEST(TKorvaneSettings, ResetGivesTheStartingBlobLimitAndTheSystemMode)
{
    // The process-wide limit follows this very setting once the program
    // runs; Reset gives the value of the start so it can return at all.
    SetDefaultMaxBlobSize(250000);
    // Has to be created after the limit was set, since a new object takes its blob limit from the
    // process-wide value at that moment.
    TKorvaneSettings s;
    EXPECT_EQ(s.GetMaxBlobSize(), 250000);
    EXPECT_EQ(s.GetThemeMode(), QString());   // a new object's mode is decided at start
    s.SetMaxBlobSize(3000);
    s.SetThemeMode(u"Dark"_s);
    s.Reset();
    // 100000 is the value of the program start and not the 250000 that a new object would take
    // over now.
    EXPECT_EQ(s.GetMaxBlobSize(), 100000);
    EXPECT_EQ(s.GetThemeMode(), u"System"_s);
    SetDefaultMaxBlobSize(100000);
}

TEST(TKorvaneSettings, EditorFontIsConsolasOnlyWhenInstalled)
{
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed);
        // The first answer says whether a font family is installed, the second fills in the
        // system's font. The flag is captured by value, so the hook does not depend on the loop
        // variable.
        SetFontQuestions([=](const QString& family) { return installed && family == u"Consolas"_s; },
                         [](TFont& font) { font.SetName(u"Noto Sans"_s); font.SetSize(10); return true; });
        // Created after the hooks are set, because the fonts are chosen when the object is built.
        TKorvaneSettings s;
        EXPECT_EQ(s.GetEditorFont()->Name(), installed ? u"Consolas"_s : u"Courier New"_s);
        // Only the name of the editor font is chosen separately; its size follows the system font
        // in both cases.
        EXPECT_EQ(s.GetEditorFont()->Size(), 10);
        EXPECT_EQ(s.GetApplicationFont()->Name(), u"Noto Sans"_s);
        EXPECT_EQ(s.GetMenuFont()->Name(), u"Noto Sans"_s);
    }
    SetFontQuestions(nullptr, nullptr);
}

// Changes inside lists and fonts have to surface as notices of the settings property that holds
// them, because observers listen to the settings and not to the inner objects.
TEST(TKorvaneSettings, ListsObservedByTheSettingsNotifyTheirPropertyName)
{
    TKorvaneSettings s;
    TNoticeCounter notices(&s);
    TDbCache other;
    other.Add(new TDbCacheItem);
    s.SetDbCache(&other);
    EXPECT_EQ(s.GetDbCache()->Count(), 1);
    // A lower bound on purpose: what matters is that the changes arrive under the property's name,
    // not how many steps the assignment takes.
    EXPECT_GE(notices.Names.count(u"DbCache"_s), 2);
    TStringList same;
    s.SetPlacements(&same);
    // Both lists are empty, and assigning equal contents is no change. After one line is added the
    // same call gives exactly one notice.
    EXPECT_EQ(notices.Names.count(u"Placements"_s), 0);
    same.Add(u"a=1"_s);
    s.SetPlacements(&same);
    EXPECT_EQ(notices.Names.count(u"Placements"_s), 1);
    s.GetApplicationFont()->SetSize(14);
    EXPECT_EQ(notices.Names.count(u"ApplicationFont"_s), 1);
}

// A copy builds its default schemes only when it is read before being
// assigned; what it then holds must be what a copy that built them first holds.
TEST(TKorvaneSettings, CopiesHoldWhatCopiesThatBuiltTheirDefaultSchemesFirstHold)
{
    SetDefaultHighlighterRoutines(&ResetDefaultSchemes, &AddMissingDefaultSchemes);   // as the program runs
    // Comparing the JSON text covers the order of the schemes as well as their colours and styles,
    // and shows the difference when it fails.
    const auto schemesText = [](const TZelSyntaxHighlighterList* list) { return list->ToJSON().ToString(); };
    TZelSyntaxHighlighterList defaults;
    ResetDefaultHighlighters(&defaults);
    // Makes sure that the comparisons below do not pass just because both lists are empty.
    ASSERT_EQ(defaults.Count(), 8);
    {
        TKorvaneSettings fresh;
        EXPECT_EQ(schemesText(fresh.GetHighlighters()), schemesText(&defaults));
    }

    using TChange = void (*)(TZelSyntaxHighlighterList*);
    const struct
    {
        const char* Name;
        // A plain function pointer suffices, since the lambdas in the table capture nothing.
        TChange Change;
    } cases[] = {
        {"defaults", [](TZelSyntaxHighlighterList*) {}},
        {"one colour and style changed",
         [](TZelSyntaxHighlighterList* l) {
             // Find answers the list's own scheme, so this edits the list in place.
             auto* json = static_cast<TSynJSONSyn*>(l->Find(u"JSON"_s, true));
             json->GetKeyAttri()->SetForeground(RGBColor(1, 2, 3));
             json->GetKeyAttri()->SetStyle(fsBold | fsUnderline);
         }},
        {"no schemes", [](TZelSyntaxHighlighterList* l) { l->Clear(); }},
        {"schemes of a file that lacks some",
         [](TZelSyntaxHighlighterList* l) {
             // Builds a shorter list in a different order. The schemes are cloned because the
             // originals still belong to l, which Assign then overwrites; release hands each clone
             // over to kept.
             TZelSyntaxHighlighterList kept;
             kept.Add(static_cast<TSynCustomHighlighter*>(CloneObject(l->Find(u"Lua"_s, true)).release()));
             kept.Add(static_cast<TSynCustomHighlighter*>(CloneObject(l->Items(0)).release()));
             l->Assign(&kept);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TKorvaneSettings source;
        FillNonDefaults(source);
        c.Change(source.GetHighlighters());

        // The reference object: reading its schemes first forces the defaults to be built before
        // the copy replaces them. CloneObject below skips that step, and the two results must not
        // differ.
        TKorvaneSettings built;   // the defaults built and then replaced, as every copy once did
        built.GetHighlighters();
        built.SetDefaults();
        CopyObjectProperties(&source, &built);
        const std::unique_ptr<TKorvaneSettings> copy = CloneObject(&source);

        EXPECT_EQ(schemesText(copy->GetHighlighters()), schemesText(built.GetHighlighters()));
        // Checked against the source too, as both copies could otherwise agree on the same wrong
        // schemes.
        EXPECT_EQ(schemesText(copy->GetHighlighters()), schemesText(source.GetHighlighters()));
        EXPECT_TRUE(SameObjects(copy.get(), &built));
        QStringList differ;
        ListChangedProperties(copy.get(), &built, differ);
        EXPECT_TRUE(differ.isEmpty()) << differ.join(u',').toStdString();
        EXPECT_EQ(ObjectToJSONString(copy.get()), ObjectToJSONString(&built));

        // and Reset brings the copy back to a fresh object's schemes
        copy->Reset();
        // After Reset the defaults have to appear even where the copy held an empty, shortened or
        // changed list.
        EXPECT_EQ(schemesText(copy->GetHighlighters()), schemesText(&defaults));
    }
}

// A settings object that is observed before its schemes are read notifies
// only a real change of them, as when it built them at once.
TEST(TKorvaneSettings, ObservedObjectNotifiesOnlySchemesThatDiffer)
{
    SetDefaultHighlighterRoutines(&ResetDefaultSchemes, &AddMissingDefaultSchemes);
    TZelSyntaxHighlighterList same;
    ResetDefaultHighlighters(&same);
    ASSERT_EQ(same.Count(), 8);
    {
        // The schemes of this object have not been read yet, so the setter has to compare the new
        // list with defaults that may not have been built. Treating them as empty would give a
        // false notice.
        TKorvaneSettings s;
        TNoticeCounter notices(&s);
        s.SetHighlighters(&same);
        EXPECT_EQ(notices.Names.count(u"Highlighters"_s), 0);
    }
    TZelSyntaxHighlighterList other;
    ResetDefaultHighlighters(&other);
    // One foreground colour in one of the eight schemes is enough to make the lists differ.
    static_cast<TSynLuaSyn*>(other.Find(u"Lua"_s))->GetCommentAttri()->SetForeground(RGBColor(9, 9, 9));
    {
        TKorvaneSettings s;
        TNoticeCounter notices(&s);
        s.SetHighlighters(&other);
        EXPECT_EQ(notices.Names.count(u"Highlighters"_s), 1);
        EXPECT_TRUE(SameObjects(s.GetHighlighters(), &other));
    }
}

TEST(SettingsService, EveryAccessorAnswersTheOneSettingsObject)
{
    TKorvaneSettings* s = SettingsObject();
    // The accessors hand out different interfaces of one object, and pointers to its base parts
    // may have different addresses. A dynamic_cast to const void* gives the start of the complete
    // object, which can be compared.
    const void* object = dynamic_cast<const void*>(static_cast<IKorvaneBaseSettings*>(s));
    EXPECT_EQ(dynamic_cast<const void*>(KeyValueSettings().get()), object);
    EXPECT_EQ(dynamic_cast<const void*>(KorvaneBaseSettings().get()), object);
    EXPECT_EQ(dynamic_cast<const void*>(UISettings().get()), object);
    EXPECT_EQ(dynamic_cast<const void*>(KorvaneUISettings().get()), object);
    EXPECT_EQ(dynamic_cast<const void*>(KorvaneStartupSettings().get()), object);
    EXPECT_EQ(dynamic_cast<const void*>(DbCacheSettings().get()), object);
    EXPECT_EQ(dynamic_cast<const void*>(PersistedProperties().get()), object);
    EXPECT_EQ(dynamic_cast<const void*>(FindService<IPlacementSettings>().get()), object);
    EXPECT_EQ(dynamic_cast<const void*>(FindService<IResetable>().get()), object);
    KeyValueSettings()->SetValues(u"Probe"_s, u"1"_s);
    // Written as Probe and read as probe: names are looked up without regard to letter case.
    EXPECT_EQ(s->GetValues(u"probe"_s), u"1"_s);
    // The object is shared by the whole process, so the probe value is emptied again.
    KeyValueSettings()->SetValues(u"Probe"_s, QString());
}

// Changes to the settings' schemes reach the editors' list through a property binding, and that
// binding has to exist exactly once.
TEST(SettingsService, HighlighterSchemesReachTheProgramWideList)
{
    TKorvaneSettings* s = SettingsObject();
    // one binding from the settings' schemes to the container of the program-wide list
    const std::vector<TSourceBindInfo*> bindings = PropertyBinding().BindInfos().Filter(s, u"Highlighters"_s);
    ASSERT_EQ(bindings.size(), 1u);
    const auto* binding = dynamic_cast<const TPropertyBindInfo*>(bindings.front());
    ASSERT_NE(binding, nullptr);
    EXPECT_NE(qobject_cast<THighlighterContainer*>(binding->Target()), nullptr);
    EXPECT_EQ(binding->TargetPropertyName(), u"Highlighters"_s);
    EXPECT_TRUE(SameObjects(SyntaxHighlighters(), s->GetHighlighters()));   // copied at start
    TZelSyntaxHighlighterList schemes;
    schemes.Add(new TSynJSONSyn);
    // Assigning a different list raises the notice that makes the binding copy it, so the
    // program-wide list shrinks to the one scheme at once.
    s->SetHighlighters(&schemes);
    EXPECT_EQ(SyntaxHighlighters()->Count(), 1);
    s->GetHighlighters()->Clear();
    // After editing the list in place the notice is raised by hand; the binding then has to carry
    // over an empty list as well.
    s->NotifyPropertyChanged(u"Highlighters"_s);
    EXPECT_EQ(SyntaxHighlighters()->Count(), 0);
}

// TExtensionListExt accepts a foreign type name in its envelope, so lists saved under another
// class name stay readable. For other lists the name has to match.
TEST(SettingsJSON, ExtensionListReadsUnderAnotherTypeNameButOtherListsDoNot)
{
    TExtensionListExt extensions;
    JSONStringToObject(uR"({"Type":"TOldExtensionList","Value":{"Items":[{"Type":"TSQLiteExtension","Value":{"FileName":"a.so","Auto":true}}]}})"_s,
                       &extensions);
    ASSERT_EQ(extensions.Count(), 1);
    EXPECT_TRUE(extensions[0]->Auto());
    TDbCache cache;
    try {
        // The value is empty, so the type name is the only thing the reader can object to.
        JSONStringToObject(uR"({"Type":"TOldCache","Value":{}})"_s, &cache);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Class type mismatch in JSONToObject"_s);
    }
}

// Two extensions count as the same when the file names are equal including case and the entry
// points are equal ignoring case. The second item repeats A.so with INIT and is dropped; a.SO and
// a.so are names of their own, which leaves three.
TEST(SettingsJSON, ExtensionListRefusesDuplicatesWhenRead)
{
    TExtensionList list;
    JSONStringToObject(uR"({"Type":"TExtensionList","Value":{"Items":[)"
                       uR"({"Type":"TSQLiteExtension","Value":{"FileName":"A.so","EntryPoint":"init"}},)"
                       uR"({"Type":"TSQLiteExtension","Value":{"FileName":"A.so","EntryPoint":"INIT"}},)"
                       uR"({"Type":"TSQLiteExtension","Value":{"FileName":"a.SO","EntryPoint":"init"}},)"
                       uR"({"Type":"TSQLiteExtension","Value":{"FileName":"a.so","EntryPoint":"init","Auto":true}}]}})"_s,
                       &list);
    // The entry point ignores letter case; the library name is a file name and does not.
    ASSERT_EQ(list.Count(), 3);
    // The index shows that the second item was the one left out and that the others kept their
    // order.
    EXPECT_EQ(list[1]->FileName(), u"a.SO"_s);
}

TEST_F(SettingsFileTest, ByteOrderMarkDecidesHowTheFileIsRead)
{
    const QString text = Wrap(u"\"Language\":\"\u00dcn\u00efcode\""_s);
    // The length is passed explicitly, so the array holds just the two bytes of the mark before
    // the text is added.
    QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2);
    // Splits each 16-bit unit by hand: U+00DC becomes DC 00 in little-endian order and 00 DC in
    // big-endian order.
    for (const QChar c : text) {
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    const struct { const char* what; QByteArray bytes; } cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF" + text.toUtf8()}, {"UTF-8 without mark", text.toUtf8()},
        {"UTF-16 LE", utf16le}, {"UTF-16 BE", utf16be},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = ZelTest::ProcessTempFolder() + u"/bom/Settings.json"_s;
        ZelTest::WriteFile(file, c.bytes);
        TKorvaneSettings s;
        ASSERT_TRUE(LoadSettingsFile(&s, file));
        EXPECT_EQ(s.GetLanguage(), u"\u00dcn\u00efcode"_s);
    }
    TKorvaneSettings s;
    // A file that does not exist is reported by the return value and not by an exception.
    EXPECT_FALSE(LoadSettingsFile(&s, ZelTest::ProcessTempFolder() + u"/bom/none.json"_s));
}

TEST_F(SettingsFileTest, StartupThemeByWhatTheFileHolds)
{
    // Expected mode, current skin, light and dark theme for what a file may contain. The rows
    // ending in mode System expect the light skin, so they count on a system that does not report
    // dark. In the last row the old dark skin goes to the dark theme and Mint, the light theme,
    // comes into use.
    const struct { const char* what; QString members; QString mode, look, light, dark; } cases[] = {
        {"no file", QString(), u"System"_s, u"DeepWhite"_s, u"DeepWhite"_s, u"DeepBlack"_s},
        // the theme setters apply the mode while the file is read
        {"mode chosen", uR"("LookAndFeel":"Other","ThemeMode":"Light","LightTheme":"Mint")"_s, u"Light"_s, u"Mint"_s,
         u"Mint"_s, u"DeepBlack"_s},
        {"light skin taken over", uR"("LookAndFeel":"Mint")"_s, u"System"_s, u"Mint"_s, u"Mint"_s, u"DeepBlack"_s},
        {"legacy dark skin taken over", uR"("LookAndFeel":"UmbrelBlack","LightTheme":"Mint")"_s, u"System"_s, u"Mint"_s,
         u"Mint"_s, u"DeepBlack"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the shared object and removes the file of the previous row, whose theme would
        // otherwise count as already chosen.
        SetUp();
        if (!c.members.isNull())
            WriteUserFile(Wrap(c.members));
        LoadSettings();
        ApplyStartupTheme();
        EXPECT_EQ(S->GetThemeMode(), c.mode);
        EXPECT_EQ(S->GetLookAndFeel(), c.look);
        EXPECT_EQ(S->GetLightTheme(), c.light);
        EXPECT_EQ(S->GetDarkTheme(), c.dark);
    }
}

// A panel that reports its own size changes.
class TSettingsTestPanel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
public:
    int Height() const { return FHeight; }
    // Does not raise OnResize, so a value loaded from the store is not reported back as if the
    // user had resized the panel.
    void SetHeight(int v) { FHeight = v; }
    // Stands for a resize by the user: the new height is set before the event is raised, so a
    // handler that reads Height gets the new value.
    void Resize(int v)
    {
        FHeight = v;
        if (OnResize)
            OnResize(this);
    }
    TNotifyEvent OnResize;

private:
    int FHeight = 0;
};

// Makes the event known by name, which is how Persist below is told to find OnResize.
ZEL_REGISTER_EVENTS(TSettingsTestPanel, ZEL_EVENT(TSettingsTestPanel, OnResize))

TEST_F(SettingsFileTest, PersistedControlValuesLiveInTheStoredProperties)
{
    const auto store = PersistedProperties();
    ASSERT_NE(store, nullptr);
    // The stored line has to be there before Persist is called, because that call reads the value
    // into the panel.
    store->GetStoredProperties()->Add(u"ScriptPageControlHeight=33"_s);
    TSettingsTestPanel panel;
    PropertyBinding().Persist(&panel, u"Height"_s, u"ScriptPageControlHeight"_s, u"OnResize"_s);
    EXPECT_TRUE(PropertyBinding().PersistedPropertiesLoaded());
    EXPECT_EQ(panel.Height(), 33);
    // The resize event makes the binding read Height and store it, so the line changes from 33 to
    // 44 without any explicit save.
    panel.Resize(44);
    EXPECT_TRUE(S->GetStoredProperties()->Lines().contains(u"ScriptPageControlHeight=44"_s));
}

#include "Korvane.Settings.Test.moc"
