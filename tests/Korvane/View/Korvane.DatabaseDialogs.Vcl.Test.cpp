// The lifecycle's questions answered by the program's own dialogs, driven
// offscreen: an encrypted file asks for its key in the key prompt.
#include "Korvane.DatabaseDialogs.Vcl.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.MetadataList.h"
#include "Zel.Button.h"
#include "Zel.Dialogs.AliasPasswordInput.h"
#include "Zel.Dialogs.PasswordInput.h"
#include "Zel.Edit.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

class DatabaseDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        UxGuide()->SetMainForm(&FMainForm);
        InstallDatabaseDialogs();
        KorvaneBaseSettings()->SetUseDefaultAlias(true);
        KorvaneBaseSettings()->SetDefaultEncryptionKey(QString());
    }
    void TearDown() override
    {
        FList.CloseAllDatabases();
        UxGuide()->SetMainForm(nullptr);
        SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary));
    }

    QTemporaryDir FDir;
    QWidget FMainForm;
    TMetadataList FList;
};

} // namespace

TEST_F(DatabaseDialogsTest, AnEncryptedFileAsksForItsKeyInTheKeyPrompt)
{
    TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    ASSERT_TRUE(driver->sqlite3drv_load_library(QString::fromLatin1(ZEL_SQLITE_CIPHER_SHIM)));
    const QString file = FDir.path() + u"/vault.db"_s;
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(driver);
        db.SetFileName(file);
        db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        db.Execute(u"create table secrets(x)"_s);
        db.SetEncryptionKeys(u"main"_s, "open sesame");
    }
    QString caption;
    bool confirmShown = true;
    WhenShown<TfrmPasswordInput>([&](TfrmPasswordInput* form) {
        caption = form->windowTitle();
        confirmShown = form->ConfirmField()->isVisible();
        form->KeyField()->setText(u"open sesame"_s);
        form->grab().save(ScreenshotPath(u"KeyPromptForEncryptedFile"_s));
        form->OkButton()->click();
    });
    TDatabaseLifecycle lifecycle(&FList);
    ASSERT_TRUE(lifecycle.OpenDatabase(file));
    EXPECT_EQ(caption, u"File is encrypted or not a database: vault.db"_s);
    EXPECT_FALSE(confirmShown);
    ASSERT_NE(FList.CurrentMetadata(), nullptr);
    QObject* table = nullptr;
    EXPECT_TRUE(FList.CurrentMetadata()->FindObject(u"secrets"_s, table));
    EXPECT_FALSE(DatabaseDialogs().ShiftPressed());
}
