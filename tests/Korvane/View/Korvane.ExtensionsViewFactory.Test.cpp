// The Extensions tab in the real main window: the test extension library as
// an automatic extension and loaded into an open database, its functions and
// collations in the lower grids, a selected row reaching the main window's
// extension commands, and the pop-up menu's commands.
#include "Korvane.ExtensionsViewFactory.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.ExtensionsView.h"
#include "Korvane.ExtensionsViewModel.h"
#include "Korvane.MainView.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.MetadataList.h"
#include "Korvane.Settings.h"
#include "Korvane.TabTests.TestSupport.h"
#include "Zel.DBGrid.h"
#include "Zel.GroupBox.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SQLite3.DatabaseExt.h"
#include "Zel.SQLite3.Driver.Hack.Extensions.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Application.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.Actions.h"
#include "Zel.UI.ViewFactory.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Null when the loaded driver does not offer the extension interface; the suite's clean-up checks
// for that before it uses the result.
TSQLite3DriverHackExtensions* Driver()
{
    return dynamic_cast<TSQLite3DriverHackExtensions*>(SQLite3Drivers().SQLite3Driver());
}

// All tests share one main window, built once for the suite. An open database and its extensions
// therefore carry over from one test to the next, while Tab, View and Errors are set afresh for
// each test.
class ExtensionsTabTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Dir = new QTemporaryDir;
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        SettingsObject()->SetSingleInstance(false);
        // Keeps databases from earlier sessions from opening with the window, so the tests decide
        // what is open.
        KorvaneBaseSettings()->SetRememberOpenDatabases(false);
        File = new QString(ZelTest::CreateTestDatabaseFile(Dir->filePath(u"shop.db"_s), u"create table t (a)"_s));
        // The user's own height is kept here and written back in TearDownTestSuite.
        SavedHeight = new QString(KeyValueSettings()->GetValues(u"ExtensionsGridHeight"_s));
        // Must be stored before the window is created below, because the test expects the box to
        // come up at this height.
        KeyValueSettings()->SetValues(u"ExtensionsGridHeight"_s, u"150"_s);
        TViewModel* vm = nullptr;
        QObject* view = nullptr;
        // Fills in both pointers. The casts after it differ: the model's is unchecked, while the
        // view's gives null for another kind of object, which the assertion catches.
        CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, vm, view);
        Main = static_cast<TKorvaneMainViewModel*>(vm);
        Form = qobject_cast<TViewForm*>(view);
        ASSERT_TRUE(Main && Form);
        Form->show();
        Form->resize(1100, 720);
    }
    static void TearDownTestSuite()
    {
        // The view goes before the model it shows. Both are QPointers, so an object already
        // destroyed elsewhere reads as null, and deleting null does nothing.
        delete Form.data();
        delete Main.data();
        // Automatic extensions in SQLite belong to the process and not to one connection. Without
        // the reset, databases opened by later suites would load the test extension too.
        if (Driver())
            Driver()->sqlite3drv_reset_auto_extension();
        KeyValueSettings()->SetValues(u"ExtensionsGridHeight"_s, *SavedHeight);
        delete SavedHeight;
        delete File;
        delete Dir;
    }
    void SetUp() override
    {
        ASSERT_TRUE(Main && Form);
        // Exceptions that reach the application's handler would otherwise not fail a test; they
        // are collected here and reported by TearDown.
        SetApplicationExceptionHook([this](std::exception_ptr error, quintptr) { Errors << ExceptionMessage(error); });
        // The tab's model belongs to the main model, so it is found by its type among the main
        // model's children.
        for (TViewModel* model : *Main->ViewModels())
            if (auto* tab = qobject_cast<TKorvaneExtensionsViewModel*>(model))
                Tab = tab;
        ASSERT_NE(Tab, nullptr);
        // The tab is brought to the front first, and its view is looked up only after that.
        Trigger(u"acViewExtensionsTab"_s);
        View = Form->findChild<TKorvaneExtensionsView*>();
        ASSERT_NE(View, nullptr);
    }
    void TearDown() override
    {
        // The hook refers to this fixture object, which is destroyed after each test, so it is
        // taken out before the errors are judged.
        SetApplicationExceptionHook(nullptr);
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
    }

    static void Trigger(const QString& Action) { ZelTest::TriggerMainAction(Form, Action); }

    // Reads one field over all rows as text and returns to the row that was current, so the
    // selection checks that follow still mean the same row.
    static QStringList Column(TDataSet* ds, const QString& field)
    {
        QStringList values;
        const int recNo = ds->RecNo();
        for (ds->First(); !ds->Eof(); ds->Next())
            values << ds->FieldByName(field)->AsString();
        ds->SetRecNo(recNo);
        return values;
    }

    static inline QTemporaryDir* Dir = nullptr;
    static inline QString* File = nullptr;
    static inline QString* SavedHeight = nullptr;
    static inline QPointer<TKorvaneMainViewModel> Main;
    static inline QPointer<TViewForm> Form;
    QStringList Errors;
    TKorvaneExtensionsViewModel* Tab = nullptr;
    TKorvaneExtensionsView* View = nullptr;
};

} // namespace

TEST_F(ExtensionsTabTest, ShowsTheAutomaticAndLoadedExtensionsAndHandsTheSelectedRowToTheCommands)
{
    const QString lib = QString::fromUtf8(ZEL_SQLITE_TEST_EXTENSION);
    // Registered before the database is opened, because SQLite runs automatic extensions when a
    // connection is opened.
    Driver()->sqlite3drv_auto_load_extension(lib, u"zel_test_ext_register"_s);
    ASSERT_TRUE(Main->OpenDatabase(*File, u"shop"_s, false));
    // The tab learns of the new database through the event loop, so it has no metadata straight
    // after OpenDatabase.
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return Tab->Metadata() != nullptr; }));
    auto* db = qobject_cast<TDLSQLiteDatabaseExt*>(Tab->Metadata()->Database());
    ASSERT_NE(db, nullptr);
    // The same library as the automatic one but with another entry point, which must give a row of
    // its own. The false in the next call leaves it unremembered with the database, so the pop-up
    // command has something to change.
    db->LoadExtension(lib, u"zel_test_ext_init"_s);
    db->RememberExtension(lib, u"zel_test_ext_init"_s, false);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return View->ExtensionsDataSet() && View->ExtensionsDataSet()->RecordCount() == 2; }));

    TDataSet* extensions = View->ExtensionsDataSet();
    EXPECT_EQ(Column(extensions, u"EntryPoint"_s), (QStringList{u"zel_test_ext_register"_s, u"zel_test_ext_init"_s}));
    EXPECT_EQ(Column(extensions, u"Auto"_s), (QStringList{u"True"_s, u"False"_s}));
    QStringList titles;
    for (int i = 0; i < extensions->FieldCount(); ++i)
        if (extensions->Fields()[i]->Visible())
            titles << extensions->Fields()[i]->DisplayLabel();
    EXPECT_EQ(titles, (QStringList{u"File Name"_s, u"Entry Point"_s, u"Auto"_s, u"Loaded"_s, u"With database"_s}));
    // The lower grids belong to the selected row, which is still the first, the automatic one. The
    // names are in an order that respects case, so "Zel_utf16" with its capital comes before the
    // lower-case ones.
    EXPECT_EQ(Column(View->FunctionsDataSet(), u"Name"_s),
              (QStringList{u"Zel_utf16"_s, u"zel_deterministic"_s, u"zel_refused"_s, u"zel_variadic"_s,
                           u"zel_window"_s}));
    EXPECT_EQ(Column(View->CollationsDataSet(), u"InstallFunction"_s),
              (QStringList{u"sqlite3_create_collation"_s, u"sqlite3_create_collation16"_s,
                           u"sqlite3_create_collation_v2"_s}));
    // This compares the pointers: the main window's commands must act on the very object the tab
    // has selected, not on a copy.
    EXPECT_EQ(Main->CurrentExtension(), Tab->CurrentExtension());

    // The stored height of the extensions box, and the two lower boxes sharing the width.
    EXPECT_EQ(View->ExtensionsGroupBox()->height(), 150);
    // A width that does not divide evenly leaves one box a pixel wider, so a difference of 1 is
    // allowed.
    EXPECT_LE(std::abs(View->FunctionsGroupBox()->width() - View->findChild<TZelGroupBox*>(u"CollationsGroupBox"_s)->width()), 1);
    Form->grab().save(ZelTest::ScreenshotPath(u"ExtensionsTab"_s));

    // Rows count from 1, so this is the extension loaded by hand. It lists no functions of its
    // own, so the lower grid must empty itself.
    extensions->SetRecNo(2);
    ASSERT_NE(Tab->CurrentExtension(), nullptr);
    EXPECT_EQ(Tab->CurrentExtension()->EntryPoint(), u"zel_test_ext_init"_s);
    EXPECT_EQ(Main->CurrentExtension(), Tab->CurrentExtension());
    EXPECT_EQ(View->FunctionsDataSet()->RecordCount(), 0);

    QStringList items;
    // Separators carry no caption, and the ampersands that mark the shortcut letters are removed,
    // so only the words are compared.
    for (QAction* action : View->ExtensionPopupMenu()->actions())
        if (!action->isSeparator())
            items << action->text().remove(u'&');
    EXPECT_EQ(items, (QStringList{u"Load Extension"_s, u"Unload Extension"_s, u"Load With This Database"_s}));

    // Remembered with this database through the pop-up's command.
    QAction* remember = nullptr;
    for (QAction* action : View->ExtensionPopupMenu()->actions())
        if (action->text().remove(u'&') == u"Load With This Database"_s)
            remember = action;
    ASSERT_NE(remember, nullptr);
    // Enabled once the window has seen the selected row, which is not automatic.
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return remember->isEnabled(); }));
    remember->trigger();
    // value(1) gives an empty string when the column has fewer than two rows, so the wait goes on
    // quietly while the grid is being filled again.
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return Column(extensions, u"LoadWithDatabase"_s).value(1) == u"True"_s; }));
    EXPECT_EQ(Column(extensions, u"LoadWithDatabase"_s), (QStringList{u"False"_s, u"True"_s}));
}

TEST_F(ExtensionsTabTest, LoadExtensionAsksForTheOptionsProposesTheEntryPointAndRefusesAnEmptyChoice)
{
    // The database may still be open from the test before; when this test runs alone it has to
    // open it itself.
    if (!Main->MetadataList()->CurrentMetadata())
        ASSERT_TRUE(Main->OpenDatabase(*File, u"shop"_s, false));
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return Tab->Metadata() != nullptr; }));
    auto* db = qobject_cast<TDLSQLiteDatabaseExt*>(Tab->Metadata()->Database());
    // Extensions loaded by an earlier test are still in the list, so the result is measured
    // against this count and not against a fixed number.
    const qsizetype before = db->Extensions()->Count();
    const QString lib = QString::fromUtf8(ZEL_SQLITE_TEST_EXTENSION);
    bool refused = false;
    QString proposed;
    // Queued before the command is triggered, because the dialog holds up this function until it
    // closes. The steps run from the event loop while the dialog is open.
    QTimer::singleShot(0, [&] {
        ZelTest::PumpUntil([] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->objectName() == u"TExtensionOptions_Editor"_s)
                    return true;
            return false;
        });
        // The wait above reports only that the dialog is there, so it is searched for again to get
        // hold of it.
        QWidget* form = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == u"TExtensionOptions_Editor"_s)
                form = w;
        ASSERT_NE(form, nullptr);
        auto* ok = form->findChild<QPushButton*>(u"btnOK"_s);
        auto* file = form->findChild<QLineEdit*>(u"edFileName"_s);
        ASSERT_TRUE(ok && file);
        // The file name is still empty here. The dialog must refuse, and its being visible right
        // afterwards is the proof.
        ok->click();
        refused = form->isVisible();
        file->setText(lib);
        ZelTest::PumpUntil([&] {
            // The field is looked up anew on each round and may be absent; that counts as no
            // proposal yet. If none comes within two seconds, the text stays empty and the check
            // after the dialog fails.
            auto* entry = form->findChild<QLineEdit*>(u"edEntryPoint"_s);
            proposed = entry ? entry->text() : QString();
            return !proposed.isEmpty();
        }, std::chrono::milliseconds(2000));
        form->grab().save(ZelTest::ScreenshotPath(u"ExtensionOptions"_s));
        ok->click();
        // If the second OK is refused too, closing the dialog lets the command return, so the test
        // fails on its checks instead of waiting for ever.
        if (form->isVisible())
            form->close();
    });
    // Does not return until the dialog has closed, so the locals that the queued steps refer to
    // are still alive when they are used.
    Trigger(u"acLoadExtension"_s);
    EXPECT_TRUE(refused) << "no file name: the dialog stays";
    // The proposal differs from both entry points used in the first test, so the same library gets
    // a further entry and not a repeated one.
    EXPECT_EQ(proposed, u"sqlite3_zeltestext_init"_s);
    ASSERT_EQ(db->Extensions()->Count(), before + 1);
    // The list counts from 0, so the old count is the position of the extension just added at its
    // end.
    EXPECT_EQ(db->Extensions()->Items(before)->EntryPoint(), u"sqlite3_zeltestext_init"_s);
    // The database's own list changes at once, but the tab's list follows through the event loop.
    // The search needs path and entry point together, as the same library may be listed several
    // times.
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return Tab->Extensions().Find(lib, u"sqlite3_zeltestext_init"_s) != nullptr; }));
}
