/*
 * Checks the message dialog in two ways. Tests of captions, layout and button roles build the form
 * without running it, through Build, and inspect its children. Tests of the answer call the modal
 * functions, with WhenShown set up first to press keys or click in the open form. The UxGuide main
 * form, the help handler and the clipboard outlast a single dialog, so tests that lend the first
 * two a local object take it back before that object is gone.
 */
#include "Zel.MessageDlg.h"

#include "Zel.Button.h"
#include "Zel.Labels.h"
#include "Zel.System.Types.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QClipboard>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Takes ownership of the form, so each test frees it on leaving, also when an ASSERT returns
// early.
std::unique_ptr<TMessageForm> Build(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                                    std::optional<TMsgDlgBtn> def = std::nullopt)
{
    return std::unique_ptr<TMessageForm>(BuildMessageDialog(msg, type, buttons, def));
}

// Picks the child that has the focus, where a real key press would arrive first, and the form
// itself when there is none.
QWidget* KeyTarget(QWidget* form)
{
    return form->focusWidget() ? form->focusWidget() : form;
}

// Average letter width of the form's font, the horizontal dialog unit times four: 52 letters that
// are 416 pixels wide give 8. A size of 50 units is then 50 x 8 / 4 = 100 pixels.
int DuX(const QWidget* form)
{
    return QFontMetrics(form->font()).horizontalAdvance(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"_s) / 52;
}

TEST(MessageDlg, TypesGiveTheirCaptionAndIcon)
{
    // mtCustom has no caption of its own and shows the application's name, and it has no icon
    // label at all.
    const struct { TMsgDlgType Type; QString Caption; bool Icon; } cases[] = {
        {mtWarning, u"Warning"_s, true}, {mtError, u"Error"_s, true}, {mtInformation, u"Information"_s, true},
        {mtConfirmation, u"Confirm"_s, true}, {mtCustom, QGuiApplication::applicationDisplayName(), false},
    };
    for (const auto& c : cases) {
        auto form = Build(u"Text"_s, c.Type, {mbOK});
        EXPECT_EQ(form->windowTitle(), c.Caption);
        auto* image = form->findChild<QLabel*>(u"Image"_s);
        EXPECT_EQ(image != nullptr, c.Icon) << c.Caption.toStdString();
        if (image) {
            EXPECT_FALSE(image->pixmap().isNull());
        }
    }
}

TEST(MessageDlg, EveryButtonHasItsCaptionNameAndResult)
{
    // The results are written as plain numbers, so a renumbered constant would be noticed. Help
    // has 0, which leaves the dialog open when it is clicked.
    const struct { TMsgDlgBtn B; QString Caption, Name; int Result; } cases[] = {
        {mbYes, u"&Yes"_s, u"Yes"_s, 6}, {mbNo, u"&No"_s, u"No"_s, 7}, {mbOK, u"OK"_s, u"OK"_s, 1},
        {mbCancel, u"Cancel"_s, u"Cancel"_s, 2}, {mbAbort, u"&Abort"_s, u"Abort"_s, 3},
        {mbRetry, u"&Retry"_s, u"Retry"_s, 4}, {mbIgnore, u"&Ignore"_s, u"Ignore"_s, 5},
        {mbAll, u"&All"_s, u"All"_s, 12}, {mbNoToAll, u"N&o to All"_s, u"NoToAll"_s, 13},
        {mbYesToAll, u"Yes to &All"_s, u"YesToAll"_s, 14}, {mbHelp, u"&Help"_s, u"Help"_s, 0},
        {mbClose, u"&Close"_s, u"Close"_s, 8},
    };
    auto form = Build(u"All buttons"_s, mtInformation,
                      {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp,
                       mbClose});
    const QList<TZelButton*> buttons = form->findChildren<TZelButton*>();
    ASSERT_EQ(buttons.size(), 12);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(cases[i].Name.toStdString());
        EXPECT_EQ(buttons[i]->objectName(), cases[i].Name);   // in table order
        EXPECT_EQ(buttons[i]->text(), cases[i].Caption);
        EXPECT_EQ(buttons[i]->ModalResult(), cases[i].Result);
    }
}

TEST(MessageDlg, DefaultAndCancelButtonsFollowTheRules)
{
    // With no default given, Yes, OK or Retry takes that role. Cancel takes the cancel role, else
    // No, else OK, so a lone OK has both. Abort with Ignore has neither, and naming No as default
    // leaves the cancel button unchanged.
    const struct { TMsgDlgButtons Set; std::optional<TMsgDlgBtn> Default; QString DefaultName, CancelName; } cases[] = {
        {{mbYes, mbNo, mbCancel}, {}, u"Yes"_s, u"Cancel"_s},
        {{mbYes, mbNo}, {}, u"Yes"_s, u"No"_s},
        {{mbOK, mbCancel}, {}, u"OK"_s, u"Cancel"_s},
        {{mbOK}, {}, u"OK"_s, u"OK"_s},
        {{mbRetry, mbCancel}, {}, u"Retry"_s, u"Cancel"_s},
        {{mbAbort, mbIgnore}, {}, QString(), QString()},
        {{mbYes, mbNo, mbCancel}, mbNo, u"No"_s, u"Cancel"_s},
    };
    for (const auto& c : cases) {
        auto form = Build(u"Question"_s, mtConfirmation, c.Set, c.Default);
        // Both stay empty when no button has the role, which is what the Abort and Ignore case
        // expects.
        QString def, cancel;
        for (const TZelButton* b : form->findChildren<TZelButton*>()) {
            if (b->isDefault())
                def = b->objectName();
            if (b->Cancel())
                cancel = b->objectName();
        }
        EXPECT_EQ(def, c.DefaultName);
        EXPECT_EQ(cancel, c.CancelName);
    }
}

TEST(MessageDlg, ErrorWithThreeButtonsLaysOutIconTextAndACentredRow)
{
    auto form = Build(u"The table \"orders\" could not be altered:\nforeign key mismatch - \"items\" referencing \"orders\"."_s,
                      mtError, {mbYes, mbNo, mbCancel});
    form->show();
    const QList<TZelButton*> buttons = form->findChildren<TZelButton*>();
    ASSERT_EQ(buttons.size(), 3);
    const int w = buttons[0]->width();
    for (const TZelButton* b : buttons) {
        EXPECT_EQ(b->width(), w);
        EXPECT_GE(b->width(), MulDiv(50, DuX(form.get()), 4));
        EXPECT_EQ(b->y(), buttons[0]->y());
    }
    const int left = buttons.first()->x();
    // QRect's right() is the last pixel inside, hence the extra 1 to get the gap beside the row.
    // An odd remainder cannot be split evenly, so the two gaps may differ by one pixel.
    const int right = form->width() - buttons.last()->geometry().right() - 1;
    EXPECT_LE(std::abs(left - right), 1);
    auto* image = form->findChild<QLabel*>(u"Image"_s);
    TZelLabel* text = form->Message();
    EXPECT_LT(image->geometry().right(), text->x());
    EXPECT_GT(buttons[0]->y(), text->geometry().bottom());
    EXPECT_GE(form->width(), MulDiv(120, DuX(form.get()), 4));
    form->grab().save(ZelTest::ScreenshotPath(u"MessageDlgError"_s));
}

TEST(MessageDlg, LongMessageWrapsWithinHalfTheScreenLessTheIcon)
{
    QString msg;
    // Sixty words with spaces between them, far too long for one line but with plenty of places to
    // break.
    for (int i = 0; i < 60; ++i)
        msg += u"column"_s + QString::number(i) + u' ';
    auto form = Build(msg, mtWarning, {mbOK});
    const int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
    auto* image = form->findChild<QLabel*>(u"Image"_s);
    EXPECT_LE(form->Message()->width(), half - image->width() + 4);
    EXPECT_GT(form->Message()->height(), 3 * QFontMetrics(form->font()).height());
    form->grab().save(ZelTest::ScreenshotPath(u"MessageDlgLongWarning"_s));
    auto tiny = Build(u"x"_s, mtCustom, {});
    // With next to no text and no buttons the form is exactly its minimum width of 120 dialog
    // units.
    EXPECT_EQ(tiny->width(), MulDiv(120, DuX(tiny.get()), 4));
}

TEST(MessageDlg, EnterEscapeAndTheCloseBoxAnswer)
{
    // Escape is answered by the cancel button, which is No when there is no Cancel. The close box
    // gives mrCancel even in a dialog without such a button.
    const struct { TMsgDlgButtons Set; int Key; int Expected; } cases[] = {
        {{mbYes, mbNo, mbCancel}, Qt::Key_Return, mrYes},
        {{mbYes, mbNo, mbCancel}, Qt::Key_Escape, mrCancel},
        {{mbYes, mbNo}, Qt::Key_Escape, mrNo},
        {{mbAbort, mbIgnore}, 0, mrCancel},   // 0: Escape does nothing, then the close box
    };
    for (const auto& c : cases) {
        ZelTest::WhenShown<TMessageForm>([key = c.Key](TMessageForm* form) {
            if (key) {
                QTest::keyClick(KeyTarget(form), Qt::Key(key));
                return;
            }
            QTest::keyClick(KeyTarget(form), Qt::Key_Escape);
            // Escape must have left the form open, otherwise close() would not be what gives the
            // answer.
            EXPECT_TRUE(form->isVisible());
            form->close();
        });
        EXPECT_EQ(MessageDlg(u"Save changes to \"main\"?"_s, mtConfirmation, c.Set, 0), c.Expected);
    }
    ZelTest::WhenShown<TMessageForm>([](TMessageForm* form) { form->findChild<TZelButton*>(u"No"_s)->click(); });
    EXPECT_EQ(MessageDlgDefault(u"Drop?"_s, mtWarning, {mbYes, mbNo}, 0, mbNo), mrNo);
}

TEST(MessageDlg, CtrlCCopiesTheDialogAsTextAndCtrlShiftCNothing)
{
    auto form = Build(u"Delete table \"log\"?"_s, mtConfirmation, {mbYes, mbNo});
    form->show();
    QGuiApplication::clipboard()->setText(u"before"_s);
    // Done first, while the clipboard still holds "before", so a copy made by mistake would be
    // seen.
    QTest::keyClick(KeyTarget(form.get()), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"before"_s);
    QTest::keyClick(KeyTarget(form.get()), Qt::Key_C, Qt::ControlModifier);
    // Dashed lines separate caption, message and buttons. The captions appear without their & and
    // with three spaces after each, the last included.
    const QString d = QString(27, u'-') + u"\r\n"_s;
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              d + u"Confirm\r\n"_s + d + u"Delete table \"log\"?\r\n"_s + d + u"Yes   No   \r\n"_s + d);
    EXPECT_TRUE(form->isVisible());
}

TEST(MessageDlg, CaptionWidthsAreMeasuredOncePerRun)
{
    auto first = Build(u"a"_s, mtInformation, {mbYesToAll});
    const int measured = MeasuredButtonWidth(mbYesToAll);
    EXPECT_GT(measured, 8);
    // A width of 0 stands for a caption not measured yet, so this needs a run in which no such
    // button has been built before.
    EXPECT_EQ(MeasuredButtonWidth(mbNoToAll), 0);
    QWidget mainForm;
    QFont big = first->font();
    // A font three times as large would make the caption clearly wider if it were measured again.
    big.setPointSize(big.pointSize() * 3);
    mainForm.setFont(big);
    UxGuide()->SetMainForm(&mainForm);
    auto second = Build(u"a"_s, mtInformation, {mbYesToAll});
    // Reset before the ASSERT below, which may leave the test early and would otherwise keep the
    // guide pointing at the destroyed mainForm.
    UxGuide()->SetMainForm(nullptr);
    const int remeasured = QFontMetrics(second->font()).horizontalAdvance(u"Yes to All"_s) + 8;
    ASSERT_GT(remeasured, measured);   // the dialog's font did change
    EXPECT_EQ(MeasuredButtonWidth(mbYesToAll), measured);
}

TEST(MessageDlg, MessageDlgAtPlacesTheLeftAndKeepsTheComputedTop)
{
    // Built but never shown, only to learn the top the dialog computes for the same text and
    // buttons.
    auto probe = Build(u"Placed"_s, mtInformation, {mbOK});
    const int computedTop = probe->y();
    QPoint shownAt;
    ZelTest::WhenShown<TMessageForm>([&](TMessageForm* form) {
        shownAt = form->pos();
        form->findChild<TZelButton*>(u"OK"_s)->click();
    });
    // -1 for the top means that the computed one is kept, while the left of 10 is taken as given.
    EXPECT_EQ(MessageDlgAt(u"Placed"_s, mtInformation, {mbOK}, 0, 10, -1), mrOk);
    EXPECT_EQ(shownAt.x(), 10);
    EXPECT_EQ(shownAt.y(), computedTop);
}

TEST(MessageDlg, HelpButtonCallsTheHelpHandler)
{
    int context = -1;
    SetHelpHandler([&](int c, const QString&) { context = c; });
    ZelTest::WhenShown<TMessageForm>([](TMessageForm* form) {
        form->findChild<TZelButton*>(u"Help"_s)->click();
        // Help does not close the dialog, so OK is still there to be clicked and gives the answer.
        form->findChild<TZelButton*>(u"OK"_s)->click();
    });
    EXPECT_EQ(MessageDlg(u"Need help?"_s, mtInformation, {mbOK, mbHelp}, 42), mrOk);
    // The handler refers to the local context, so it is removed before the test ends.
    SetHelpHandler({});
    EXPECT_EQ(context, 42);
}

} // namespace
