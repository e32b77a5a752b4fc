// The input prompt driven as a user does: the text starts at the default,
// OK only once the text differs from the incoming value (unless an
// unchanged value is accepted), a multi-line text in a code editor.
#include "Zel.Dialogs.h"

#include "Zel.Button.h"
#include "Zel.SynMemo.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

TEST(InputQuery, StartsAtTheDefaultAndOffersOKOnlyForAChangedText)
{
    QString value = u"old"_s;
    bool okAtStart = true, okAfterEdit = false;
    // InputQuery returns only once its form has been answered, so the user's part is set up
    // beforehand and runs when the form appears. The captured flags carry what it saw out to the
    // checks below.
    WhenShown<TfrmInputQuery>([&](TfrmInputQuery* form) {
        EXPECT_EQ(form->windowTitle(), u"New name"_s);
        EXPECT_EQ(form->Edit()->text(), u"old"_s);   // the default, equal to the value here
        okAtStart = form->OKButton()->isEnabled();
        form->Edit()->setText(u"new"_s);
        okAfterEdit = form->OKButton()->isEnabled();
        form->OKButton()->click();
    });
    EXPECT_TRUE(InputQuery(u"New name"_s, u"Name:"_s, value, u"old"_s, false, false, false));
    EXPECT_FALSE(okAtStart);
    EXPECT_TRUE(okAfterEdit);
    EXPECT_EQ(value, u"new"_s);
}

TEST(InputQuery, CancelLeavesTheValueAndAnUnchangedTextMayBeAccepted)
{
    QString value = u"kept"_s;
    WhenShown<TfrmInputQuery>([](TfrmInputQuery* form) {
        form->Edit()->setText(u"typed"_s);
        form->findChild<TZelButton*>(u"CancelButton"_s)->click();
    });
    // The form opens with "proposed" and then gets "typed", and neither may reach value, because
    // Cancel answers false and leaves the caller's string as it was.
    EXPECT_FALSE(InputQuery(u"c"_s, u"p"_s, value, u"proposed"_s, false, false, false));
    EXPECT_EQ(value, u"kept"_s);

    bool ok = false;
    WhenShown<TfrmInputQuery>([&](TfrmInputQuery* form) {
        ok = form->OKButton()->isEnabled();
        form->OKButton()->click();
    });
    // Text and value are both "kept", the same situation that leaves OK disabled in the test
    // above. Here the first flag is true, so OK is enabled at once.
    EXPECT_TRUE(InputQuery(u"c"_s, u"p"_s, value, u"kept"_s, true, false, false));
    EXPECT_TRUE(ok);
    EXPECT_EQ(value, u"kept"_s);
}

TEST(InputQuery, AMultiLineTextIsEditedInACodeEditorWithOrWithoutGutter)
{
    QWidget mainForm;
    UxGuide()->SetMainForm(&mainForm);   // metrics of a real font
    for (const bool gutter : {true, false}) {
        SCOPED_TRACE(gutter);
        // A fresh empty value in each pass keeps the result of the pass with a gutter out of the
        // one without.
        QString value;
        WhenShown<TfrmInputQuery>([&](TfrmInputQuery* form) {
            ASSERT_TRUE(form->Memo());
            EXPECT_FALSE(form->Edit());
            EXPECT_EQ(form->Memo()->marginWidth(0) > 0, gutter);
            // The default is passed with a bare \n, but the editor holds \r\n.
            EXPECT_EQ(form->Memo()->Text(), u"line 1\r\nline 2"_s);
            if (gutter)
                form->grab().save(ScreenshotPath(u"InputQuery"_s));
            // This bare \n also comes back as \r\n, so the value leaves the prompt with one kind
            // of line break throughout.
            form->Memo()->append(u"\nline 3"_s);
            form->OKButton()->click();
        });
        EXPECT_TRUE(InputQuery(u"Value"_s, u"Please enter the value for :p:"_s, value, u"line 1\nline 2"_s, false,
                               gutter, true));
        EXPECT_EQ(value, u"line 1\r\nline 2\r\nline 3"_s);
    }
    // mainForm is a local widget, so the guide has to let go of it before it is destroyed.
    UxGuide()->SetMainForm(nullptr);
}

TEST(InputBox, AnUnchangedDefaultCannotBeConfirmedAndCancelGivesTheDefault)
{
    bool ok = true;
    WhenShown<TfrmInputQuery>([&](TfrmInputQuery* form) {
        ok = form->OKButton()->isEnabled();
        form->findChild<TZelButton*>(u"CancelButton"_s)->click();
    });
    // InputBox has no separate success result: on Cancel the caller simply gets "d" back.
    EXPECT_EQ(InputBox(u"c"_s, u"p"_s, u"d"_s, false, false), u"d"_s);
    EXPECT_FALSE(ok);
}
