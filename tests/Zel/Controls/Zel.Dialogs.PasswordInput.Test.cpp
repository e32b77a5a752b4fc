/*
 * Drives the two key prompts, one with a key only and one with an alias list above it. Some tests
 * build the form directly and look up its controls by object name, to check layout, masking and
 * the OK button. Others call the prompt function and work the form from a hook set beforehand,
 * since the call does not return until the form closes. Those check what reaches the caller's
 * variables: OK writes them, and cancelling leaves them untouched.
 */
#include "Zel.Dialogs.AliasPasswordInput.h"
#include "Zel.Dialogs.PasswordInput.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.Labels.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Looks a control up by type and object name at any depth under the form. A missing one is
// reported with its name, so renaming a control in the form shows up here.
template<class T>
T* Child(QWidget* form, const QString& name)
{
    T* child = form->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name.toStdString();
    return child;
}

// The layout metrics measure the main form's font: the program's main window.
class KeyDialogTest : public ::testing::Test
{
protected:
    // The guide keeps pointing at this widget, which dies with the fixture, so TearDown has to
    // reset it.
    void SetUp() override { UxGuide()->SetMainForm(&MainForm); }
    void TearDown() override { UxGuide()->SetMainForm(nullptr); }
    QWidget MainForm;
};
// The empty subclasses give each prompt its own suite name over the same set-up.
class PasswordInputTest : public KeyDialogTest {};
class AliasPasswordInputTest : public KeyDialogTest {};

} // namespace

TEST_F(PasswordInputTest, WithConfirmationOkFollowsWhetherBothFieldsMatch)
{
    TfrmPasswordInput form;
    form.CreateControls(u"Enter Encryption Key:"_s, u"Confirm Encryption Key:"_s, true);
    auto* ok = Child<TZelButton>(&form, u"btnOK"_s);
    auto* key = Child<TZelEdit>(&form, u"edValue"_s);
    auto* confirm = Child<TZelEdit>(&form, u"edConfirmValue"_s);
    EXPECT_TRUE(ok->isEnabled());   // both empty
    // The rows run on one form, so OK has to switch both ways. Letter case counts: "secret" and
    // "Secret" differ. An empty field matches only another empty one, and the last row turns OK on
    // again after a mismatch.
    const struct { QString Key, Confirm; bool Enabled; } cases[] = {
        {u"secret"_s, u""_s, false}, {u"secret"_s, u"Secret"_s, false}, {u"secret"_s, u"secret"_s, true},
        {u""_s, u"secret"_s, false}, {u""_s, u""_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.Key + u'/' + c.Confirm).toStdString());
        key->setText(c.Key);
        confirm->setText(c.Confirm);
        // Read only after both fields are set, since the pair may differ for a moment in between.
        EXPECT_EQ(ok->isEnabled(), c.Enabled);
    }
}

TEST_F(PasswordInputTest, WithoutConfirmationOneFieldAndOkAlwaysEnabled)
{
    TfrmPasswordInput form;
    form.CreateControls(u"Enter Encryption Key"_s, QString(), false);
    // The form must be shown first: on an unshown form every child counts as not visible and the
    // next check would prove nothing.
    form.show();
    EXPECT_FALSE(Child<QWidget>(&form, u"pnlConfirmValue"_s)->isVisible());
    EXPECT_TRUE(Child<TZelButton>(&form, u"btnOK"_s)->isEnabled());
    // The key field is empty, so with confirmation on this text would be a mismatch and turn OK
    // off.
    Child<TZelEdit>(&form, u"edConfirmValue"_s)->setText(u"x"_s);   // hidden, so it never decides
    EXPECT_TRUE(Child<TZelButton>(&form, u"btnOK"_s)->isEnabled());
}

TEST_F(PasswordInputTest, ShowCharactersUnmasksBothFields)
{
    TfrmPasswordInput form;
    form.CreateControls(u"Key:"_s, u"Again:"_s, true);
    auto* key = Child<TZelEdit>(&form, u"edValue"_s);
    auto* confirm = Child<TZelEdit>(&form, u"edConfirmValue"_s);
    auto* show = Child<TZelToggleSwitch>(&form, u"cbShowChars"_s);
    EXPECT_FALSE(show->isChecked());
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    // One switch drives both fields, and a second click has to mask both again.
    show->click();
    EXPECT_EQ(key->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(confirm->echoMode(), QLineEdit::Normal);
    show->click();
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(confirm->echoMode(), QLineEdit::Password);
}

TEST_F(PasswordInputTest, OkReturnsTheTypedKeyAndCancelKeepsTheVariable)
{
    QString password = u"old"_s;
    ZelTest::WhenShown<TfrmPasswordInput>([](TfrmPasswordInput* form) {
        EXPECT_TRUE(form->KeyField()->text().isEmpty());   // never preset with the incoming value
        // Real key clicks go through the field's own input handling, as a user's typing does.
        QTest::keyClicks(form->KeyField(), u"k3y"_s);
        QTest::keyClicks(form->ConfirmField(), u"k3y"_s);
        form->OkButton()->click();
    });
    ASSERT_TRUE(PasswordInput(u"Set Default Encryption Key"_s, u"Enter Encryption Key:"_s,
                              u"Confirm Encryption Key:"_s, password, true));
    EXPECT_EQ(password, u"k3y"_s);

    ZelTest::WhenShown<TfrmPasswordInput>([](TfrmPasswordInput* form) {
        // Confirmation is off here, so OK would have accepted "other"; Escape has to keep it out
        // of the variable.
        QTest::keyClicks(form->KeyField(), u"other"_s);
        QTest::keyClick(form->KeyField(), Qt::Key_Escape);
    });
    EXPECT_FALSE(PasswordInput(u"c"_s, u"p"_s, QString(), password, false));
    EXPECT_EQ(password, u"k3y"_s);
}

TEST_F(PasswordInputTest, PictureOfThePromptWithConfirmation)
{
    TfrmPasswordInput form;
    form.CreateControls(u"Enter Encryption Key:"_s, u"Confirm Encryption Key:"_s, true);
    form.setWindowTitle(u"Set/Modify Encryption Key"_s);
    Child<TZelEdit>(&form, u"edValue"_s)->setText(u"secret"_s);
    form.show();
    // Sizes are measured on the exposed window, after its layout has been applied.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto guide = UxGuide();
    EXPECT_GE(form.width(), guide->GetHorzBaseUnits() * 60);
    const auto* label = Child<TZelLabel>(&form, u"lblConfirmPrompt"_s);
    // The measured text ends in a space, so the label must leave a small gap before the field.
    EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(u"Confirm Encryption Key: "_s));
    form.grab().save(ZelTest::ScreenshotPath(u"PasswordInput"_s));
}

// The longest text is given to the alias row, so a column measured from the key prompts alone
// would come out too narrow.
TEST_F(AliasPasswordInputTest, PromptColumnIsAsWideAsTheWidestPromptWhicheverItIs)
{
    const QString longPrompt = u"A rather long alias prompt:"_s;
    TfrmAliasPasswordInput form;
    form.CreateControls(longPrompt, u"Key:"_s, u"Again:"_s, true);
    // All three labels share one width: that of the longest prompt plus one space, in the form's
    // font.
    const int expected = QFontMetrics(form.font()).horizontalAdvance(longPrompt + u' ');
    for (const QString& name : {u"lblAlias"_s, u"lblPrompt"_s, u"lblConfirmPrompt"_s})
        EXPECT_EQ(Child<TZelLabel>(&form, name)->width(), expected) << name.toStdString();
}

TEST_F(AliasPasswordInputTest, ReturnsTheChosenSchemaAndKey)
{
    QString alias = u"before"_s, password = u"before"_s;
    ZelTest::WhenShown<TfrmAliasPasswordInput>([](TfrmAliasPasswordInput* form) {
        // The first entry is chosen on opening, although the caller's variable held "before",
        // which is not in the list.
        EXPECT_EQ(form->AliasBox()->currentText(), u"main"_s);
        EXPECT_FALSE(form->AliasBox()->isEditable());
        EXPECT_TRUE(form->KeyField()->text().isEmpty());
        // Index 1 is "sales", so the returned alias differs from both the preselected entry and
        // the old value.
        form->AliasBox()->setCurrentIndex(1);
        QTest::keyClicks(form->KeyField(), u"abc"_s);
        // The key is typed but its confirmation is still empty, so the two differ and OK is off
        // until the second field catches up.
        EXPECT_FALSE(form->OkButton()->isEnabled());
        QTest::keyClicks(form->ConfirmField(), u"abc"_s);
        EXPECT_TRUE(form->OkButton()->isEnabled());
        form->OkButton()->click();
    });
    ASSERT_TRUE(AliasPasswordInput(u"Set/Modify Encryption Key"_s, u"Alias:"_s, u"Enter Encryption Key:"_s,
                                   u"Confirm Encryption Key:"_s, {u"main"_s, u"sales"_s}, alias, password, true));
    EXPECT_EQ(alias, u"sales"_s);
    EXPECT_EQ(password, u"abc"_s);
}

TEST_F(AliasPasswordInputTest, EmptyListGivesAnEmptyAliasAndCancelLeavesBothAlone)
{
    QString alias = u"x"_s, password = u"y"_s;
    // With no entries and nothing typed, OK still works because confirmation is off, and both
    // variables are overwritten with empty strings.
    ZelTest::WhenShown<TfrmAliasPasswordInput>([](TfrmAliasPasswordInput* form) { form->OkButton()->click(); });
    ASSERT_TRUE(AliasPasswordInput(u"c"_s, u"Alias:"_s, u"Key:"_s, u"Again:"_s, {}, alias, password, false));
    EXPECT_EQ(alias, QString());
    EXPECT_EQ(password, QString());

    alias = u"x"_s;
    password = u"y"_s;
    // Closing the window counts as cancelling, just as Escape does: the call returns false and
    // both variables keep their values.
    ZelTest::WhenShown<TfrmAliasPasswordInput>([](TfrmAliasPasswordInput* form) { form->close(); });
    EXPECT_FALSE(AliasPasswordInput(u"c"_s, u"Alias:"_s, u"Key:"_s, u"Again:"_s, {u"main"_s}, alias, password, true));
    EXPECT_EQ(alias, u"x"_s);
    EXPECT_EQ(password, u"y"_s);
}

TEST_F(AliasPasswordInputTest, PictureWithAliasKeyAndConfirmationRows)
{
    TfrmAliasPasswordInput form;
    form.CreateControls(u"Alias:"_s, u"Enter Encryption Key:"_s, u"Confirm Encryption Key:"_s, true);
    form.setWindowTitle(u"Set/Modify Encryption Key"_s);
    // Building the controls directly passes no alias list, so the entries are filled in here.
    form.AliasBox()->SetItems({u"main"_s, u"archive"_s});
    form.AliasBox()->setCurrentIndex(1);
    form.KeyField()->setText(u"secret"_s);
    form.ConfirmField()->setText(u"secret"_s);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (const QString& name : {u"pnlAlias"_s, u"pnlPassword"_s, u"pnlConfirmValue"_s, u"pnlBottom"_s})
        EXPECT_TRUE(Child<QWidget>(&form, name)->isVisible()) << name.toStdString();
    // rows stack from the top in their order
    EXPECT_LT(Child<QWidget>(&form, u"pnlAlias"_s)->y(), Child<QWidget>(&form, u"pnlPassword"_s)->y());
    // Each row is compared with the one after it, which fixes the whole order: alias, key,
    // confirmation, buttons.
    EXPECT_LT(Child<QWidget>(&form, u"pnlPassword"_s)->y(), Child<QWidget>(&form, u"pnlConfirmValue"_s)->y());
    EXPECT_LT(Child<QWidget>(&form, u"pnlConfirmValue"_s)->y(), Child<QWidget>(&form, u"pnlBottom"_s)->y());
    form.grab().save(ZelTest::ScreenshotPath(u"AliasPasswordInput"_s));
}
