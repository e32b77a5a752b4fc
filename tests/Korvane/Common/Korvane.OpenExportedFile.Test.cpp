/*
 * Checks what happens after an export: whether the exported file, its folder or nothing is opened,
 * how a desktop entry's Exec line becomes an argument list, and which program is started for a
 * file. The fixture builds a small desktop out of a MIME database, a mimeapps.list and a
 * mimeinfo.cache in the standard locations, and swaps the URL opener for one that records paths in
 * FOpened. Tests write a real file through Exported, run the code, and compare what the opener or
 * a process starter received. Both hooks capture test objects by reference or pointer, so they are
 * set back to nullptr before those objects go. The Exec cases compare strings and need no fixture.
 */
#include "Korvane.OpenExportedFile.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Zel.Test.Support.h"

#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

class OpenExportedFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // the test folders hold no system MIME database: give them the types used here
        WriteFile(data + u"/mime/packages/test-types.xml"_s,
                  "<?xml version=\"1.0\"?>\n"
                  "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">"
                  "<mime-type type=\"text/csv\"><comment>CSV</comment><glob pattern=\"*.csv\"/></mime-type>"
                  "<mime-type type=\"text/x-test-cached\"><comment>T</comment><glob pattern=\"*.tcache\"/></mime-type>"
                  "<mime-type type=\"text/x-test-none\"><comment>N</comment><glob pattern=\"*.tnone\"/></mime-type>"
                  "</mime-info>\n");
        // Together with mimeinfo.cache this gives three situations: csv has a default application,
        // tnone is a known type with an empty default, and tcache is missing here and is
        // associated through the cache alone.
        WriteFile(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/mimeapps.list"_s,
                  "[Default Applications]\ntext/csv=sheets.desktop;\ntext/x-test-none=;\n");
        WriteFile(data + u"/applications/mimeinfo.cache"_s, "[MIME Cache]\ntext/x-test-cached=viewer.desktop;\n");
        // No trailing slash, since the recorded folder is compared with this text as it stands.
        FFolder = ProcessTempFolder() + u"/export"_s;
        SetDesktopUrlOpener([this](const QUrl& url) {
            FOpened.append(url.toLocalFile());
            return true;
        });
    }
    // The opener captured the fixture's this, which is gone once the test ends.
    void TearDown() override { SetDesktopUrlOpener(nullptr); }

    // The file has to exist on disk, because OpenExportedFile opens nothing for a missing one.
    QString Exported(const QString& name)
    {
        const QString fileName = FFolder + u'/' + name;
        WriteFile(fileName, "a,b\n");
        return fileName;
    }

    QString FFolder;
    QStringList FOpened;
};

TEST_F(OpenExportedFileTest, AssociatedTypesAreOpenedOthersShowTheirFolder)
{
    const struct { QString name; bool hasCommand; } cases[] = {
        {u"out.csv"_s, true},
        {u"out.tcache"_s, true},
        {u"out.tnone"_s, false},
        {u"out.unknownext"_s, false},
        {u"out"_s, false},
    };
    KorvaneBaseSettings()->SetOpenExportedFile(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString fileName = Exported(c.name);
        EXPECT_EQ(HasOpenCommand(fileName), c.hasCommand);
        FOpened.clear();
        OpenExportedFile(fileName);
        // Exactly one thing is opened per call: out.csv gives its own path, while out.tnone,
        // out.unknownext and the name without an extension give the folder.
        EXPECT_EQ(FOpened, QStringList{c.hasCommand ? fileName : FFolder});
    }
}

TEST_F(OpenExportedFileTest, NothingOpensWhenOffOrWhenTheFileIsGone)
{
    const QString fileName = Exported(u"out.csv"_s);
    EXPECT_FALSE(KorvaneBaseSettings()->GetOpenExportedFile());   // off by default
    OpenExportedFile(fileName);
    EXPECT_EQ(FOpened, QStringList());

    KorvaneBaseSettings()->SetOpenExportedFile(true);
    // With the setting on, a missing file, an empty name and a folder are still ignored; the list
    // is checked once after all three because it would keep an entry from any of them.
    OpenExportedFile(FFolder + u"/gone.csv"_s);
    OpenExportedFile(QString());
    OpenExportedFile(FFolder);
    EXPECT_EQ(FOpened, QStringList());

    SetDesktopUrlOpener(nullptr);   // no desktop: nothing happens, nothing raises
    OpenExportedFile(fileName);
    EXPECT_EQ(FOpened, QStringList());
}

} // namespace

TEST(SplitDesktopExec, QuotingRulesAndFileCodes)
{
    // The space and braces show that the path is put in as one finished argument and is not split
    // or expanded again.
    const QString file = u"/run/user/1/Korvane/{a b}.png"_s;
    struct Case
    {
        QString Exec;
        // No value means the line cannot be run, which is different from a list.
        std::optional<QStringList> Expected;
    };
    // A line without a file code gets the file appended, so "app" becomes app plus the path. %i,
    // %c and %k vanish, %% turns into one percent sign, and shell characters such as ; stay plain
    // arguments. An open quote, a lone % at the end, or a line that leaves no program, like "%i",
    // gives no value.
    const QList<Case> cases{
        {u"gimp %f"_s, QStringList{u"gimp"_s, file}},
        {u"viewer %U --new"_s, QStringList{u"viewer"_s, file, u"--new"_s}},
        {u"app  -a\t%u"_s, QStringList{u"app"_s, u"-a"_s, file}},
        {u"app %F"_s, QStringList{u"app"_s, file}},
        {u"\"/opt/My App/bin\" --x %f"_s, QStringList{u"/opt/My App/bin"_s, u"--x"_s, file}},
        {u"sh \"-c\" \"a \\\"b\\\" \\$HOME \\\\ \\`x\\`\""_s, QStringList{u"sh"_s, u"-c"_s, u"a \"b\" $HOME \\ `x`"_s, file}},
        {u"app --rate=100%% %f"_s, QStringList{u"app"_s, u"--rate=100%"_s, file}},
        {u"app %i %c %k %f"_s, QStringList{u"app"_s, file}},
        {u"app"_s, QStringList{u"app"_s, file}},
        {u"app ; rm -rf ~ %f"_s, QStringList{u"app"_s, u";"_s, u"rm"_s, u"-rf"_s, u"~"_s, file}},
        {u"app \"unterminated %f"_s, std::nullopt},
        {u"app %"_s, std::nullopt},
        {u"   "_s, std::nullopt},
        {u"%i"_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitDesktopExec(c.Exec, file), c.Expected) << c.Exec.toStdString();
}

TEST_F(OpenExportedFileTest, OpenWithStartsTheEntrysProgramWithAnArgumentList)
{
    const QString apps = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/applications/"_s;
    // The file holds \s, the desktop entry escape for a space, so the value must be unescaped
    // before it is split: --open and the path then come out as two arguments. The second Exec
    // belongs to an action group and must not replace the first.
    WriteFile(apps + u"sheets.desktop"_s,
              "[Desktop Entry]\nName=Sheets\nExec=\"/opt/S S/sheets\" --open\\s%f\n[Desktop Action x]\nExec=bad\n");
    const QString file = Exported(u"a b;$(x).csv"_s);
    const QList<TDesktopApplication> found = OpenWithApplications(file);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].Name, u"Sheets"_s);
    QString program;
    QStringList arguments;
    // The starter writes to locals of this test, so it is removed right after the call.
    SetProcessStarter([&](const QString& p, const QStringList& a) {
        program = p;
        arguments = a;
        return true;
    });
    EXPECT_TRUE(StartDesktopApplication(found[0], file));
    SetProcessStarter(nullptr);
    EXPECT_EQ(program, u"/opt/S S/sheets"_s);
    EXPECT_EQ(arguments, (QStringList{u"--open"_s, file}));
    EXPECT_TRUE(OpenWithApplications(Exported(u"x.tnone"_s)).isEmpty());
}
