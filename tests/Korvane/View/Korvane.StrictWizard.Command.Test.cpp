// The main window's Convert to STRICT command end to end: the command finds
// the program's wizard in the registry, hands it the selected plain tables,
// the user walks it to the end, and the schema model shows the tables STRICT.
#include "Korvane.MainViewModel.h"
#include "Korvane.StrictWizard.h"
#include "Korvane.WizardStyle.h"

#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Digest.h"
#include "Zel.Test.Support.h"
#include "Zel.TreeList.h"
#include "Zel.UI.Actions.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Drives the command without a user: a callback prepared beforehand works the wizard while the
// command runs, and the checks after it compare data and schema model.
TEST(StrictWizardCommand, TheSelectedTablesAreConvertedAndTheModelFollows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    ZelTest::TMainFormScope mainForm;
    auto vm = std::make_unique<TKorvaneMainViewModel>();
    const QString file = ZelTest::CreateTestDatabaseFile(
        dir.path() + u"/shop.db"_s,
        u"create table items (id integer primary key, name text, price real);"
        u"insert into items values (1, 'pen', 1.5), (2, 'ink', 2);"
        u"create table done (a integer) strict; create view v as select 1;"_s);
    vm->MetadataList()->OpenDatabase(file, u"shop"_s, false, {}, nullptr);
    TDLSQLiteMetadata* shop = vm->MetadataList()->FindAlias(u"shop"_s);
    ASSERT_NE(shop, nullptr);
    vm->SetCurrentMetadata(shop);
    TZelObjectList<QObject> selection {false};
    // One table that can be converted, one that is STRICT already and one view, so the command has
    // to pick from a mixed selection.
    for (const QString& name : {u"items"_s, u"done"_s, u"v"_s}) {
        QObject* item = nullptr;
        ASSERT_TRUE(shop->FindObject(name, item));
        selection.Add(item);
    }
    vm->SetSelection(&selection);
    vm->SetCurrentObject(selection.Items(0));
    // Called by hand so that the enabled state read next belongs to the selection just set.
    vm->UpdateActionStates();
    EXPECT_TRUE(vm->Actions()->GetItemByName(u"acConvertToStrict"_s)->Enabled());
    const QString before = ZelTest::TableDigest(*shop->Database(), u"items"_s);

    QStringList offered;
    // Set up before the command is executed, because the callback must be waiting when the wizard
    // appears.
    ZelTest::WhenShown<TStrictWizardForm>([&](TStrictWizardForm* form) {
        for (int i = 0; i < form->ScopeTree()->topLevelItemCount(); ++i)
            offered.append(form->ScopeTree()->topLevelItem(i)->text(0));
        // Stops at the last page or as soon as GoNext refuses, so a page that cannot be left does
        // not loop forever.
        while (form->Wizard()->ActivePageIndex() != TStrictWizardForm::pgFinish && form->Wizard()->GoNext()) {
        }
        form->Wizard()->Button(wbFinish)->click();
    });
    vm->acConvertToStrictExecute(nullptr);
    EXPECT_EQ(offered, QStringList {u"items"_s});   // neither the STRICT table nor the view
    // The same digest before and after means that the rows came through the conversion unchanged.
    EXPECT_EQ(ZelTest::TableDigest(*shop->Database(), u"items"_s), before);
    TBaseTableInfo* items = nullptr;
    // The table is looked up by name again, since the object in the selection may be out of date
    // once the model has been read anew.
    ASSERT_TRUE(shop->FindTable(u"items"_s, items));
    EXPECT_TRUE(static_cast<TSQLiteTableInfo*>(items)->Strict());   // the model was read again
    EXPECT_EQ(shop->Database()->QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);
    // The view model was given the address of a local list. That list is declared after the view
    // model and so destroyed before it, hence it is taken back here.
    vm->SetSelection(nullptr);
}
