/*
 * Checks where settings and data live, in normal and in portable mode, and how settings of earlier
 * releases are found and imported. The tests build real folder trees below XDG_DATA_HOME, call the
 * folder functions and look at the paths or files that result. Portable mode is shared by the
 * whole process and the trees outlast a single test, so the fixture clears the folders before each
 * test and switches the mode off after it.
 */
#include "Korvane.Folders.h"

#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <system_error>

using namespace Qt::StringLiterals;

namespace {

// The test run must point XDG_DATA_HOME at a scratch folder, because SetUp deletes the Korvane
// folder below it with everything inside.
class KorvaneFoldersTest : public ::testing::Test
{
protected:
    // Earlier tests of the same process may have left settings behind.
    void SetUp() override { QDir(DataHome() + u"Korvane"_s).removeRecursively(); }
    void TearDown() override { SetPortableMode(false); }

    static QString DataHome() { return qEnvironmentVariable("XDG_DATA_HOME") + u'/'; }
    // The release name brings its own trailing slash: "Desktop5-x64/" gives
    // Korvane/Desktop5-x64/Settings/ below the data folder.
    static QString EarlierSettings(const QString& release)
    {
        return DataHome() + u"Korvane/"_s + release + u"Settings/"_s;
    }
};

} // namespace

TEST_F(KorvaneFoldersTest, PortableSwitchIsReadFromSettingsSection)
{
    QTemporaryDir temp;
    // Section names and Boolean words ignore letter case, and a number other than zero counts as
    // true. Text that is neither, such as "yes", leaves the switch off.
    const struct { const char* name; QByteArray content; bool portable; } cases[] = {
        {"integer one", "[Settings]\r\nPortable=1\r\n", true},
        {"true in other letter case", "[settings]\nportable=True\n", true},
        {"non-zero integer", "[Settings]\nPortable=7\n", true},
        {"zero", "[Settings]\nPortable=0\n", false},
        {"false", "[Settings]\nPortable=false\n", false},
        {"not a Boolean", "[Settings]\nPortable=yes\n", false},
        {"other section", "[Profiler]\nPortable=1\n", false},
        {"empty file", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same path, so the switch has to be read from the file again on each
        // call.
        const QString path = temp.filePath(u"korvane.ini"_s);
        ZelTest::WriteFile(path, c.content);
        EXPECT_EQ(ReadPortableSwitch(path), c.portable);
    }
    EXPECT_FALSE(ReadPortableSwitch(temp.filePath(u"missing.ini"_s)));
}

TEST_F(KorvaneFoldersTest, ProgramIniFileLiesBesideTheProgram)
{
    // The test program has no extension, like the product on this platform.
    EXPECT_EQ(GetProgramIniFileName(), QCoreApplication::applicationFilePath() + u".ini"_s);
    // The test program has no ini file, so the unit started in normal mode.
    EXPECT_FALSE(IsPortableMode());
}

TEST_F(KorvaneFoldersTest, DataFoldersLieUnderTheXdgFolders)
{
    const QString product = u"Korvane/Desktop6-x64/"_s;
    EXPECT_EQ(GetProductFolder(), product);
    // XDG_DATA_DIRS is a colon-separated list in order of preference: from
    // "/usr/local/share:/usr/share" the first entry, "/usr/local/share", is taken.
    const QString firstDataDir = qEnvironmentVariable("XDG_DATA_DIRS").split(u':').first();
    EXPECT_EQ(GetUserDataFolder(), DataHome() + product);
    EXPECT_EQ(GetCommonDataFolder(), firstDataDir + u'/' + product);
    const auto service = AppFolders();
    // The service must be the program's own class, and the two path checks after it show that it
    // agrees with the free functions.
    ASSERT_TRUE(dynamic_cast<TKorvaneAppFolders*>(service.get()));
    EXPECT_EQ(service->GetUserDataPath(), GetUserDataFolder());
    EXPECT_EQ(service->GetCommonDataPath(), GetCommonDataFolder());
}

TEST_F(KorvaneFoldersTest, PortableModeUsesTheProgramFolderAndOffersNoImport)
{
    ZelTest::WriteFile(EarlierSettings(u"Desktop5-x64/"_s) + u"Settings.json"_s, "{}");
    // Proves that an import is on offer in normal mode; otherwise the empty result at the end
    // would say nothing about portable mode.
    ASSERT_FALSE(GetPreviousVersionSettingsFolder().isEmpty());
    SetPortableMode(true);
    const QString programFolder = QCoreApplication::applicationDirPath() + u'/';
    EXPECT_EQ(GetUserDataFolder(), programFolder);
    EXPECT_EQ(GetCommonDataFolder(), programFolder);
    EXPECT_EQ(AppFolders()->GetUserDataPath(), programFolder);
    EXPECT_EQ(AppFolders()->GetCommonDataPath(), programFolder);
    EXPECT_EQ(GetPreviousVersionSettingsFolder(), QString());
}

TEST_F(KorvaneFoldersTest, EarlierSettingsAreOfferedNewestReleaseFirst)
{
    // The release number counts before the word size: a 32-bit 5 wins over a 64-bit 4, and 64-bit
    // wins only within one release.
    const struct { const char* name; QStringList present; QString offered; } cases[] = {
        {"5 64-bit before 4 64-bit", {u"Desktop5-x64/"_s, u"Desktop4-x64/"_s}, u"Desktop5-x64/"_s},
        {"5 32-bit before 4 64-bit", {u"Desktop4-x64/"_s, u"Desktop5-x86/"_s}, u"Desktop5-x86/"_s},
        {"4 64-bit before 4 32-bit", {u"Desktop4-x86/"_s, u"Desktop4-x64/"_s, u"Desktop3/"_s}, u"Desktop4-x64/"_s},
        {"4 32-bit before 3", {u"Desktop3/"_s, u"Desktop4-x86/"_s}, u"Desktop4-x86/"_s},
        {"only 3", {u"Desktop3/"_s}, u"Desktop3/"_s},
        {"none", {}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the folders of the case before; a leftover Desktop5-x64 with settings would win
        // in all later cases.
        QDir(DataHome() + u"Korvane"_s).removeRecursively();
        // A folder without Settings.json is never offered.
        ZelTest::WriteFile(EarlierSettings(u"Desktop5-x64/"_s) + u"Other.txt"_s, "x");
        for (const QString& release : c.present)
            ZelTest::WriteFile(EarlierSettings(release) + u"Settings.json"_s, "{}");
        EXPECT_EQ(GetPreviousVersionSettingsFolder(), c.offered.isEmpty() ? QString() : EarlierSettings(c.offered));
    }
}

TEST_F(KorvaneFoldersTest, UserWithSettingsIsNeverOfferedAnImport)
{
    ZelTest::WriteFile(EarlierSettings(u"Desktop5-x64/"_s) + u"Settings.json"_s, "{}");
    // The earlier settings are still there, so only this file in the current folder can stop the
    // offer.
    ZelTest::WriteFile(GetUserDataFolder() + u"Settings/Settings.json"_s, "{}");
    EXPECT_EQ(GetPreviousVersionSettingsFolder(), QString());
}

TEST_F(KorvaneFoldersTest, ImportReplacesSameNamesAndLeavesOtherFilesAlone)
{
    const QString source = EarlierSettings(u"Desktop5-x64/"_s);
    const QString target = GetUserDataFolder() + u"Settings/"_s;
    ZelTest::WriteFile(source + u"Settings.json"_s, "new settings");
    ZelTest::WriteFile(source + u"Query_1.sql"_s, "select 1");
    // Only files directly in the source folder are imported; this one shows that subfolders are
    // left out.
    ZelTest::WriteFile(source + u"Sub/Nested.txt"_s, "not copied");
    // The old text is longer than the new, so an overwrite that did not cut the file would leave
    // its tail behind.
    ZelTest::WriteFile(target + u"Settings.json"_s, "old settings, longer than the new ones");
    ZelTest::WriteFile(target + u"debug.ini"_s, "[Debug]\r\nLevel=2\r\n");
    ImportPreviousSettings(source);
    EXPECT_EQ(ZelTest::ReadFile(target + u"Settings.json"_s), QByteArray("new settings"));
    EXPECT_EQ(ZelTest::ReadFile(target + u"Query_1.sql"_s), QByteArray("select 1"));
    EXPECT_EQ(ZelTest::ReadFile(target + u"debug.ini"_s), QByteArray("[Debug]\r\nLevel=2\r\n"));
    EXPECT_FALSE(QFileInfo::exists(target + u"Sub"_s));
    // The three are Settings.json, Query_1.sql and debug.ini. Hidden files are counted too, so a
    // leftover helper file would show.
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(KorvaneFoldersTest, ImportOfAMissingFolderOnlyCreatesTheSettingsFolder)
{
    const QString target = GetUserDataFolder() + u"Settings/"_s;
    // A missing source is no error: the call returns normally and the target folder is still made.
    ImportPreviousSettings(DataHome() + u"nowhere/"_s);
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_TRUE(QDir(target).isEmpty());
}

TEST_F(KorvaneFoldersTest, FileThatCannotBeCopiedStopsTheImportAndNamesTheFile)
{
    const QString source = EarlierSettings(u"Desktop4-x64/"_s);
    const QString target = GetUserDataFolder() + u"Settings/"_s;
    // Three names around the blocked one show how far the import got: A.json is copied before the
    // failure, and Z.json must not be reached.
    ZelTest::WriteFile(source + u"A.json"_s, "a");
    ZelTest::WriteFile(source + u"M.json"_s, "m");
    ZelTest::WriteFile(source + u"Z.json"_s, "z");
    // A folder in the way of M.json: the copy cannot replace it (also not as root).
    QDir().mkpath(target + u"M.json"_s);
    try {
        ImportPreviousSettings(source);
        // Reached only if the import returns normally, which would otherwise let the test pass
        // without an error being raised.
        ADD_FAILURE() << "no error raised";
    } catch (const std::system_error& e) {
        // The message must hold the full target path, so the user can see which file is in the
        // way.
        EXPECT_NE(std::string(e.what()).find((target + u"M.json"_s).toStdString()), std::string::npos) << e.what();
    }
    // Files copied before the failure stay; the import is not rolled back.
    EXPECT_EQ(ZelTest::ReadFile(target + u"A.json"_s), QByteArray("a"));
    EXPECT_FALSE(QFileInfo::exists(target + u"Z.json"_s));
    // Nothing under the .import name may remain after a failed copy.
    EXPECT_FALSE(QFileInfo::exists(target + u"M.json.import"_s));
}
