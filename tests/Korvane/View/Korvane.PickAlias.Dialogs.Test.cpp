// The two pickers as a user meets them: the alias dialog refusing a taken
// alias in its validator row, and the detach dialog listing only attached
// databases; both reached through the lifecycle's hooks the program fills.
#include "Korvane.DatabaseDialogs.Vcl.h"
#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.PickAlias.h"
#include "Korvane.SelectAttachedDatabase.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Memo.h"
#include "Zel.ObjectEditor.Vcl.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Runs the two modal pickers through the hooks that InstallDatabaseDialogs fills. Each test
// registers a callback under the form's name before it makes the call that opens the form. The
// callback works the live form, copies what it sees into locals and closes it with a button. The
// locals are checked once the call has returned, together with its bool answer and the string
// passed in by reference.
TEST(PickAliasDialog, ATakenAliasIsRefusedUntilChangedAndTheChoiceComesBack)
{
    ZelTest::TMainFormScope mainForm;
    InstallDatabaseDialogs();
    QString validatorTaken, validatorFree;
    bool okTaken = true, okFree = false;
    ZelTest::WhenNamedShown(u"TPickAlias_Editor"_s, [&](QWidget* form) {
        auto* helper = form->findChild<TVclHelper*>();
        auto* combo = form->findChild<TZelComboBox*>(u"cmbAlias"_s);
        auto* memo = form->findChild<TZelMemo*>(u"mmoValidator"_s);
        // A failed ASSERT inside the callback leaves only the callback, so the OK click at its end
        // would not happen.
        ASSERT_NE(combo, nullptr);
        ASSERT_NE(memo, nullptr);
        EXPECT_EQ(combo->currentText(), u"orders"_s);
        // The list holds "shop" in lower case, so the refusal expected here also shows that
        // aliases are compared without regard to case.
        combo->setEditText(u"SHOP"_s);
        QApplication::processEvents();
        validatorTaken = memo->toPlainText();
        okTaken = helper->OkButton()->isEnabled();
        form->grab().save(ZelTest::ScreenshotPath(u"PickAlias"_s));
        combo->setEditText(u"orders 2"_s);
        QApplication::processEvents();
        validatorFree = memo->toPlainText();
        okFree = helper->OkButton()->isEnabled();
        helper->OkButton()->click();
    });
    // The alias passed in is itself in the list of taken ones and is also given as the third
    // argument; the combo must start with it.
    QString alias = u"orders"_s;
    EXPECT_TRUE(DatabaseDialogs().PickAlias(alias, {u"shop"_s, u"orders"_s}, u"orders"_s));
    EXPECT_EQ(validatorTaken.trimmed(), u"Alias already exists"_s);
    EXPECT_FALSE(okTaken);
    EXPECT_EQ(validatorFree.trimmed(), QString());
    EXPECT_TRUE(okFree);
    EXPECT_EQ(alias, u"orders 2"_s);
}

// Covers both ways out of the detach picker, first OK with a chosen entry and then Cancel.
TEST(PickAliasDialog, TheDetachListHoldsOnlyAttachedDatabasesAndCancelChoosesNothing)
{
    ZelTest::TMainFormScope mainForm;
    InstallDatabaseDialogs();
    QStringList listed;
    ZelTest::WhenNamedShown(u"TSelectAttachedDatabase_Editor"_s, [&](QWidget* form) {
        auto* helper = form->findChild<TVclHelper*>();
        auto* combo = form->findChild<TZelComboBox*>(u"cmbAlias"_s);
        ASSERT_NE(combo, nullptr);
        listed = combo->Items();
        combo->setCurrentIndex(int(listed.indexOf(u"archive"_s)));
        QApplication::processEvents();
        form->grab().save(ZelTest::ScreenshotPath(u"SelectAttachedDatabase"_s));
        helper->OkButton()->click();
    });
    QString alias;
    // "Temp" is written with a capital on purpose: the entry must be left out however it is
    // spelled, so only "archive" and "notes" remain.
    EXPECT_TRUE(DatabaseDialogs().SelectAttachedDatabase({u"main"_s, u"Temp"_s, u"archive"_s, u"notes"_s}, alias));
    EXPECT_EQ(listed, (QStringList {u"archive"_s, u"notes"_s}));
    EXPECT_EQ(alias, u"archive"_s);

    ZelTest::WhenNamedShown(u"TSelectAttachedDatabase_Editor"_s,
                            [](QWidget* form) { form->findChild<TVclHelper*>()->CancelButton()->click(); });
    // The string starts with a value of its own, so the check can tell a variable left alone from
    // one that was cleared.
    QString kept = u"untouched"_s;
    EXPECT_FALSE(DatabaseDialogs().SelectAttachedDatabase({u"archive"_s}, kept));
    EXPECT_EQ(kept, u"untouched"_s);
}
