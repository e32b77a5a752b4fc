// The help and link commands: the local help file's address, and the four
// pages opened through a recording desktop opener.
#include "Korvane.MainViewModel.h"

#include "Korvane.OpenExportedFile.h"
#include "Zel.AppFolders.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.Version.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Replaces the desktop's URL opener with one that records each address in FOpened, so the help
// functions and commands run without starting a browser. MakeHelpFile writes a help page into a
// temporary data folder and points XDG_DATA_DIRS at it, which is how HelpFileName comes to find
// that page. The tests call it first, then open pages, then compare FOpened entry by entry in the
// order of the calls. TearDown undoes both process-wide changes, the opener and the variable.
class HelpCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Returning true reports the address as opened. The lambda holds this, so TearDown has to
        // remove it before the fixture is destroyed.
        SetDesktopUrlOpener([this](const QUrl& url) {
            FOpened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        SetDesktopUrlOpener(nullptr);
        // An unset variable and an empty one are different states, so the flag decides between
        // setting the old text and removing the variable.
        if (FHadDataDirs)
            SetEnv("XDG_DATA_DIRS", FDataDirs);
        else
            UnsetEnv("XDG_DATA_DIRS");
    }

    // A help file under a data folder whose path holds a blank and a "#".
    QString MakeHelpFile()
    {
        EXPECT_TRUE(FDir.isValid());
        const QString root = FDir.path() + u"/data dir #1"_s;
        const QString file = root + u"/Korvane/Help/6/index.html"_s;
        WriteFile(file, "<html></html>");
        SetEnv("XDG_DATA_DIRS", root);
        return file;
    }

    QTemporaryDir FDir;
    QList<QUrl> FOpened;
    // Both values are read while the fixture is constructed, before a test body can call
    // MakeHelpFile and overwrite the variable.
    const bool FHadDataDirs = qEnvironmentVariableIsSet("XDG_DATA_DIRS");
    const QString FDataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
};

} // namespace

TEST(HelpFileURL, EscapesInTheGivenOrderAndJoinsAnAbsolutePathWithoutAnotherSlash)
{
    // A path starting with a slash gives three slashes after "file:", while the drive path has
    // none of its own and gets one; its backslashes become slashes.
    const struct { QString path, url; } cases[] = {
        {u"/usr/share/Korvane/Help/6/index.html"_s, u"file:///usr/share/Korvane/Help/6/index.html"_s},
        {u"/a b/c#d/e?f/100%.html"_s, u"file:///a%20b/c%23d/e%3Ff/100%25.html"_s},
        {u"C:\\Program Data\\help.html"_s, u"file:///C:/Program%20Data/help.html"_s},
        // "%" first, so an escape the path already holds is kept as text.
        {u"/x%20y"_s, u"file:///x%2520y"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(ToFileURL(c.path), c.url);
    }
}

TEST_F(HelpCommandsTest, TheHelpFileOpensAsItsEscapedURLWithTheVersionOrAsAPathOrTheHomePageWhenMissing)
{
    const QString file = MakeHelpFile();
    EXPECT_EQ(HelpFileName(), file);
    // The three calls differ in one input each: a version is given, the version is empty, the file
    // does not exist.
    OpenHelpFile(file, u"6.1.2"_s);
    OpenHelpFile(file, QString());
    OpenHelpFile(file + u".gone"_s, u"6.1.2"_s);
    ASSERT_EQ(FOpened.size(), 3);
    EXPECT_EQ(FOpened[0].toString(QUrl::FullyEncoded), ToFileURL(file) + u"?v=6.1.2"_s);
    // The escaped address names the file itself.
    EXPECT_EQ(FOpened[0].toLocalFile(), file);
    EXPECT_EQ(FOpened[0].query(), u"v=6.1.2"_s);
    EXPECT_EQ(FOpened[1], QUrl::fromLocalFile(file));
    EXPECT_EQ(FOpened[2].toString(), u"https://korvane.example.org/"_s);
}

TEST_F(HelpCommandsTest, TheCommandsOpenTheHelpAndTheFourPages)
{
    ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    const QString file = MakeHelpFile();
    TKorvaneMainViewModel vm;
    // The order of the names fixes the indexes checked below: acHelpContents fills FOpened[0] and
    // acSendFeedback fills FOpened[4].
    for (const char* name : {"acHelpContents", "acKorvaneHomepage", "acSQLiteHomepage", "acSQLiteOnlineHelp",
                             "acSendFeedback"})
        vm.Actions()->GetItemByName(QString::fromLatin1(name))->OnExecute()(nullptr);
    ASSERT_EQ(FOpened.size(), 5);
    // The test program may carry no version; the expected address then has no query and is the
    // plain file URL, as with the empty version in the test above.
    const QString version = GetFileVersionInfo(GetProgramPath()).FileVersion();
    EXPECT_EQ(FOpened[0], version.isEmpty() ? QUrl::fromLocalFile(file) : QUrl(ToFileURL(file) + u"?v="_s + version));
    EXPECT_EQ(FOpened[0].toLocalFile(), file);
    EXPECT_EQ(FOpened[1].toString(), u"https://korvane.example.org/"_s);
    EXPECT_EQ(FOpened[2].toString(), u"https://sqlite.org/"_s);
    EXPECT_EQ(FOpened[3].toString(), u"https://sqlite.org/docs.html"_s);
    EXPECT_EQ(FOpened[4].scheme(), u"mailto"_s);
}
