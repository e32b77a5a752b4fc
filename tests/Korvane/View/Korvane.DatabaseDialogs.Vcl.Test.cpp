// The lifecycle's questions answered by the program's own dialogs, driven
// offscreen: an encrypted file asks for its key in the key prompt.
#include "Korvane.DatabaseDialogs.Vcl.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.MetadataList.h"
#include "Zel.Button.h"
#include "Zel.Dialogs.AliasPasswordInput.h"
#include "Zel.Dialogs.PasswordInput.h"
#include "Zel.Edit.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.System.Classes.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.DragDrop.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <memory>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Lets the program's installed dialogs and drop handling work on files in a temporary folder.
// SetUp registers a plain widget as main form, installs the dialogs and sets the two settings the
// tests rely on; TearDown undoes what outlives the fixture. The key test answers a prompt from
// inside OpenDatabase, and the drop test sends Qt drag events to a window and follows the files
// into the main view model.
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
        // The databases are closed first, while the library they were opened with is still the
        // loaded one; only then is the system library loaded again for later tests.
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
        // The inner block ends this connection before the file is opened below, so the lifecycle
        // starts from the encrypted file alone. The key is set after the table exists, so there is
        // content to encrypt.
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(driver);
        db.SetFileName(file);
        db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        db.Execute(u"create table secrets(x)"_s);
        db.SetEncryptionKeys(u"main"_s, "open sesame");
    }
    QString caption;
    bool confirmShown = true;
    // Has to be registered before OpenDatabase, which shows the prompt and returns only after it
    // is answered. The form's values are copied out because it is gone by then, and confirmShown
    // starts as true so that a prompt that never came fails the check.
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
    // Finding the table shows that the key typed into the prompt opened the file, since the schema
    // cannot be read without it.
    EXPECT_TRUE(FList.CurrentMetadata()->FindObject(u"secrets"_s, table));
    EXPECT_FALSE(DatabaseDialogs().ShiftPressed());
}

TEST_F(DatabaseDialogsTest, FilesDroppedOnTheWindowReachTheMainViewModelOneByOneInOrder)
{
    ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    const QString db = CreateTestDatabaseFile(FDir.path() + u"/sales.db"_s, u"create table t(a)"_s);
    const QString csv = FDir.path() + u"/rows.csv"_s;
    WriteFile(csv, "a\n1\n");
    QStringList imports;
    // The dialog table is shared, so a copy is kept and put back at the end. The replacement
    // records alias and file name, which shows both that the text file arrived and which database
    // it was meant for.
    const TDatabaseDialogs saved = DatabaseDialogs();
    DatabaseDialogs().ImportTextFile = [&imports](TDLSQLiteMetadata* metadata, const QString& file) {
        imports.append(metadata->AliasName() + u' ' + QFileInfo(file).fileName());
    };
    auto viewModel = std::make_unique<TKorvaneMainViewModel>();
    QWidget window;
    window.resize(300, 200);
    TDragDrop drop;
    drop.SetDropTarget(&window);
    drop.SetOnDrop([&viewModel](QObject* sender, const QPoint&, TStringList* files) {
        for (const QString& file : files->Lines())
            viewModel->DropFile(sender, file);
    });
    drop.SetAcceptDrag(true);
    // The drag events go to windowHandle(), the native window, which exists only after the widget
    // has been shown.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* data = new QMimeData();
    data->setUrls({QUrl::fromLocalFile(db), QUrl::fromLocalFile(csv)});
    const QPoint at(50, 50);
    // Enter, move and drop are sent in the order a real drag produces them. All three point at the
    // same mime data without owning it, so it is deleted only after the last one.
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &move);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &dropped);
    delete data;

    EXPECT_TRUE(dropped.isAccepted());
    ASSERT_NE(viewModel->CurrentMetadata(), nullptr);
    EXPECT_EQ(viewModel->CurrentMetadata()->AliasName(), u"sales"_s);
    EXPECT_EQ(imports, QStringList{u"sales rows.csv"_s});   // the database first, so the text had one to go to
    // Remembering is off while the view model is destroyed with its database still open, and is
    // switched on again right after. Holding the model in a unique_ptr makes it possible to choose
    // that moment.
    KorvaneBaseSettings()->SetRememberOpenDatabases(false);
    viewModel.reset();
    KorvaneBaseSettings()->SetRememberOpenDatabases(true);
    DatabaseDialogs() = saved;
}
