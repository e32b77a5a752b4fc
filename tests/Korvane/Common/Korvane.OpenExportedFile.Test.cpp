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
        WriteFile(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/mimeapps.list"_s,
                  "[Default Applications]\ntext/csv=sheets.desktop;\ntext/x-test-none=;\n");
        WriteFile(data + u"/applications/mimeinfo.cache"_s, "[MIME Cache]\ntext/x-test-cached=viewer.desktop;\n");
        FFolder = ProcessTempFolder() + u"/export"_s;
        SetDesktopUrlOpener([this](const QUrl& url) {
            FOpened.append(url.toLocalFile());
            return true;
        });
    }
    void TearDown() override { SetDesktopUrlOpener(nullptr); }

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
    OpenExportedFile(FFolder + u"/gone.csv"_s);
    OpenExportedFile(QString());
    OpenExportedFile(FFolder);
    EXPECT_EQ(FOpened, QStringList());

    SetDesktopUrlOpener(nullptr);   // no desktop: nothing happens, nothing raises
    OpenExportedFile(fileName);
    EXPECT_EQ(FOpened, QStringList());
}

} // namespace
