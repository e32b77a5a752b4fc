// The input prompt driven as a user does, on the object editor with the
// program's own editors: the text starts at the default, OK only once the
// text differs from the incoming value (unless an unchanged value is
// accepted), a multi-line text in a code editor.
#include "Zel.Dialogs.h"

#include "Zel.Button.h"
#include "Zel.Edit.h"
#include "Zel.ObjectEditor.Vcl.h"
#include "Zel.SynMemo.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The prompt once shown: its form, helper and editors.
struct TPrompt
{
    QWidget* Form = nullptr;
    TVclHelper* Helper = nullptr;
    // One of the two editors is null: a single-line prompt has Edit, a multi-line prompt has Memo.
    TZelEdit* Edit = nullptr;
    TZelSynMemo* Memo = nullptr;
    TZelButton* Ok() const { return Helper->OkButton(); }
    TZelButton* Cancel() const { return Helper->CancelButton(); }
};

// Has to be called before the prompt opens, because InputQuery and InputBox return only when it
// closes. The prompt is found by its object name and its editors by theirs. The TPrompt exists
// only while the action runs, so an action must not keep a reference to it.
void WhenPromptShown(std::function<void(TPrompt&)> Action)
{
    ZelTest::WhenNamedShown(u"TInputQuery_Editor"_s, [Action](QWidget* form) {
        TPrompt prompt {form, form->findChild<TVclHelper*>(), form->findChild<TZelEdit*>(u"edValue"_s),
                        form->findChild<TZelSynMemo*>(u"mmoValue"_s)};
        Action(prompt);
    });
}

} // namespace

TEST(InputQuery, StartsAtTheDefaultAndOffersOKOnlyForAChangedText)
{
    ZelTest::TMainFormScope mainForm;
    QString value = u"old"_s;
    bool okAtStart = true, okAfterEdit = false;
    QString title, label;
    WhenPromptShown([&](TPrompt& p) {
        title = p.Form->windowTitle();
        ASSERT_NE(p.Edit, nullptr);
        EXPECT_EQ(p.Memo, nullptr);
        EXPECT_EQ(p.Edit->text(), u"old"_s);   // the default, equal to the value here
        // The prompt has no Apply button, so it ends with OK or Cancel.
        EXPECT_EQ(p.Helper->ApplyButton(), nullptr);
        okAtStart = p.Ok()->isEnabled();
        // Setting the text from code is enough to update the OK button, as the next line reads it
        // without handling events in between.
        p.Edit->setText(u"new"_s);
        okAfterEdit = p.Ok()->isEnabled();
        p.Form->grab().save(ZelTest::ScreenshotPath(u"InputQuery_SingleLine"_s));
        p.Ok()->click();
    });
    // The last three arguments are whether an unchanged value is accepted, whether the gutter is
    // shown and whether the text is multi-line.
    EXPECT_TRUE(InputQuery(u"New name"_s, u"Name:"_s, value, u"old"_s, false, false, false));
    EXPECT_EQ(title, u"New name"_s);
    EXPECT_FALSE(okAtStart);
    EXPECT_TRUE(okAfterEdit);
    EXPECT_EQ(value, u"new"_s);
}

// OK depends on the comparison with the incoming value, not with the default. "proposed" differs
// from "incoming", so the default can be confirmed without typing.
TEST(InputQuery, AValueOtherThanTheDefaultOpensAtTheDefaultWithOkEnabled)
{
    ZelTest::TMainFormScope mainForm;
    QString value = u"incoming"_s;
    QString shown;
    bool ok = false;
    WhenPromptShown([&](TPrompt& p) {
        shown = p.Edit->text();
        ok = p.Ok()->isEnabled();
        p.Ok()->click();
    });
    EXPECT_TRUE(InputQuery(u"c"_s, u"p"_s, value, u"proposed"_s, false, false, false));
    EXPECT_EQ(shown, u"proposed"_s);
    EXPECT_TRUE(ok);
    EXPECT_EQ(value, u"proposed"_s);
}

TEST(InputQuery, CancelLeavesTheValueAndAnUnchangedTextMayBeAccepted)
{
    ZelTest::TMainFormScope mainForm;
    QString value = u"kept"_s;
    WhenPromptShown([](TPrompt& p) {
        p.Edit->setText(u"typed"_s);
        p.Cancel()->click();
    });
    EXPECT_FALSE(InputQuery(u"c"_s, u"p"_s, value, u"proposed"_s, false, false, false));
    // After Cancel the variable holds neither the typed text nor the proposed default.
    EXPECT_EQ(value, u"kept"_s);

    bool ok = false;
    WhenPromptShown([&](TPrompt& p) {
        ok = p.Ok()->isEnabled();
        p.Ok()->click();
    });
    // The default equals the value, which would normally disable OK. The fifth argument is true
    // here and allows the unchanged text.
    EXPECT_TRUE(InputQuery(u"c"_s, u"p"_s, value, u"kept"_s, true, false, false));
    EXPECT_TRUE(ok);
    EXPECT_EQ(value, u"kept"_s);
}

TEST(InputQuery, AMultiLineTextIsEditedInACodeEditorWithOrWithoutGutter)
{
    ZelTest::TMainFormScope mainForm;
    for (const bool gutter : {true, false}) {
        SCOPED_TRACE(gutter);
        QString value;
        WhenPromptShown([&](TPrompt& p) {
            ASSERT_NE(p.Memo, nullptr);
            EXPECT_EQ(p.Edit, nullptr);
            // Margin 0 of the editor is the gutter, and a width of 0 means that it is hidden.
            EXPECT_EQ(p.Memo->marginWidth(0) > 0, gutter);
            // Line ends are reduced to LF before comparing, so the test does not depend on which
            // kind the editor uses.
            EXPECT_EQ(p.Memo->Text().replace(u"\r\n"_s, u"\n"_s), u"line 1\nline 2"_s);
            if (gutter) {
                p.Form->resize(520, 300);
                // Lets the new size take effect before the picture is taken.
                QApplication::processEvents();
                p.Form->grab().save(ZelTest::ScreenshotPath(u"InputQuery_MultiLine"_s));
            }
            p.Memo->append(u"\nline 3"_s);
            p.Ok()->click();
        });
        EXPECT_TRUE(InputQuery(u"Value"_s, u"Please enter the value for :p:"_s, value, u"line 1\nline 2"_s, false,
                               gutter, true));
        EXPECT_EQ(QString(value).replace(u"\r\n"_s, u"\n"_s), u"line 1\nline 2\nline 3"_s);
    }
}

// Checks the description from which the object editor builds the prompt, without opening a window.
TEST(InputQuery, TheValueRowSaysWhetherItIsMultiLine)
{
    for (const bool multiline : {true, false}) {
        SCOPED_TRACE(multiline);
        TInputQueryContext context(u"d"_s, u"Caption"_s, u"Prompt"_s, false, multiline);
        // The context answers only for the class it serves, and an unrelated class gives a null
        // pointer.
        EXPECT_EQ(context.CreateViewModel(&QObject::staticMetaObject), nullptr);
        const auto vm = context.CreateViewModel(&TInputQuery::staticMetaObject);
        ASSERT_NE(vm, nullptr);
        EXPECT_EQ(vm->Title(), u"Caption"_s);
        EXPECT_FALSE(vm->ShowApplyButton());
        ASSERT_EQ(vm->Properties().Count(), 1);
        const TProperty* row = vm->Properties()[0];
        // Only the first two properties are compared. AlignToClient follows the multi-line flag,
        // so a code editor can fill the form.
        EXPECT_EQ(row->Properties().mid(0, 2),
                  (QStringList{u"Syntax=Text"_s, multiline ? u"AlignToClient=True"_s : u"AlignToClient=False"_s}));
        EXPECT_EQ(row->GetValue(u"Label"_s), u"Prompt"_s);
        EXPECT_EQ(row->GetValue(u"Multiline"_s), multiline ? u"True"_s : u"False"_s);
        EXPECT_EQ(row->GetValue(u"ShowGutter"_s), u"False"_s);
    }
}

TEST(InputBox, AnUnchangedDefaultCannotBeConfirmedAndCancelGivesTheDefault)
{
    ZelTest::TMainFormScope mainForm;
    bool ok = true;
    WhenPromptShown([&](TPrompt& p) {
        ok = p.Ok()->isEnabled();
        p.Cancel()->click();
    });
    // InputBox has no argument for accepting an unchanged text. Its default is both the starting
    // text and the value compared against, so OK stays disabled until something is typed. Cancel
    // returns that default, which the caller cannot tell from a confirmed value.
    EXPECT_EQ(InputBox(u"c"_s, u"p"_s, u"d"_s, false, false), u"d"_s);
    EXPECT_FALSE(ok);

    WhenPromptShown([&](TPrompt& p) {
        p.Edit->setText(u"typed"_s);
        p.Ok()->click();
    });
    EXPECT_EQ(InputBox(u"c"_s, u"p"_s, u"d"_s, false, false), u"typed"_s);
}
