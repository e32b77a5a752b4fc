/*
 * Checks the form used for views: its opening size, the modal loop with its keys and results,
 * closing, borders, activation, and the forms built by TViewFactoryVcl. Modal tests queue their
 * action before calling ShowModal, because that call returns only once the dialog has a result.
 * The main form, the measurer and the exception hook are shared by the application, so the tests
 * start from none and remove what they set.
 */
#include "Zel.UI.ViewForm.Vcl.h"

#include "../Controls/Zel.Controls.Fixtures.h"
#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Controls.h"
#include "Zel.Edit.h"
#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Labels.h"
#include "Zel.Test.Support.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.UxGuide.Vcl.h"
#include "Zel.UI.ViewFactory.Vcl.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

class TFormTestMainViewModel : public TViewModel
{
    Q_OBJECT
    Q_CLASSINFO("IsMainViewModel", "true")
public:
    using TViewModel::TViewModel;
};

class TFormTestSplashViewModel : public TViewModel
{
    Q_OBJECT
    Q_CLASSINFO("IsSplashScreen", "true")
public:
    using TViewModel::TViewModel;
};

// Carries neither class info, so it counts as an ordinary dialog, not as main view model or splash
// screen.
class TFormTestDialogViewModel : public TViewModel
{
    Q_OBJECT
public:
    using TViewModel::TViewModel;
};

namespace {

// A filled export dialog with OK as default button and Cancel as cancel button. The layouts make
// the controls children of the form, which deletes them; the raw pointers are valid only as long
// as the form.
struct TDialog
{
    TViewForm form;
    TZelButton* ok;
    TZelButton* cancel;
    TZelComboBox* combo;

    TDialog()
    {
        auto* layout = new QVBoxLayout(&form);
        auto* fields = new QFormLayout();
        auto* name = new TZelEdit();
        name->setText(u"customers.db"_s);
        auto* nameLabel = new TZelLabel(u"&File name:"_s);
        // The buddy receives the focus when the label's shortcut letter is pressed.
        nameLabel->setBuddy(name);
        fields->addRow(nameLabel, name);
        combo = new TZelComboBox();
        combo->SetItems({u"UTF-8"_s, u"UTF-16"_s});
        auto* comboLabel = new TZelLabel(u"&Encoding:"_s);
        comboLabel->setBuddy(combo);
        fields->addRow(comboLabel, combo);
        auto* toggle = new TZelToggleSwitch();
        toggle->setText(u"Open the exported file"_s);
        toggle->setChecked(true);
        fields->addRow(QString(), toggle);
        layout->addLayout(fields);
        layout->addStretch();
        auto* buttons = new QHBoxLayout();
        buttons->addStretch();
        ok = new TZelButton(u"OK"_s);
        // The button's result becomes the form's result on a click, which is what ends the modal
        // loop.
        ok->SetModalResult(mrOk);
        ok->setDefault(true);
        ok->SetAutoWidth(true);
        cancel = new TZelButton(u"Cancel"_s);
        cancel->SetModalResult(mrCancel);
        cancel->SetCancel(true);
        cancel->SetAutoWidth(true);
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        layout->addLayout(buttons);
        form.setWindowTitle(u"Export"_s);
        form.resize(420, 200);
    }
};

// Delivers the key press at once and straight to the given widget, wherever the focus is.
// sendEvent does not take ownership, so the event can live on the stack.
void SendKey(QWidget* to, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &press);
}

} // namespace

TEST(ViewForm, BeforeAMainFormItOpensAtFourFifthsOfTheScreen)
{
    // The size depends on the shared guide having no main form, so a leftover from elsewhere would
    // make the rest meaningless.
    ASSERT_FALSE(UxGuide()->GetMainForm());
    TViewForm form;
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // Whole-number arithmetic, multiplied before dividing: 1920 by 1080 gives 1536 by 864.
    EXPECT_EQ(form.size(), QSize(screen.width() * 4 / 5, screen.height() * 4 / 5));
    EXPECT_EQ(form.Position(), poOwnerFormCenter);
}

TEST(ViewForm, WithAMainFormItIsFiftyByFiveBaseUnits)
{
    QWidget main;
    SetUxGuideMeasurer([](const QFont&, int& e, int& h) { e = 26 * 13; h = 16; });   // H 7, V 16
    UxGuide()->SetMainForm(&main);
    TViewForm form;
    // 50 * 7 = 350 and 5 * 16 = 80.
    EXPECT_EQ(form.size(), QSize(350, 80));
    // The guide is shared, so it lets go of the main form before that local widget is destroyed.
    UxGuide()->SetMainForm(nullptr);
    SetUxGuideMeasurer(nullptr);
}

TEST(ViewForm, TheModalLoopEndsWithTheButtonsResult)
{
    const struct { const char* how; std::function<void(TDialog&)> act; int result; } cases[] = {
        {"OK clicked", [](TDialog& d) { d.ok->click(); }, mrOk},
        {"Enter clicks the default button", [](TDialog& d) { SendKey(&d.form, Qt::Key_Return); }, mrOk},
        {"Escape clicks the cancel button", [](TDialog& d) { SendKey(&d.form, Qt::Key_Escape); }, mrCancel},
        {"the close box", [](TDialog& d) { d.form.close(); }, mrCancel},
        {"a result set in code", [](TDialog& d) { d.form.SetModalResult(mrRetry); }, mrRetry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TDialog dialog;
        // The zero timer fires only when events are processed, so the action runs inside the loop
        // that ShowModal starts. Made after ShowModal, the call would never be reached.
        QTimer::singleShot(0, &dialog.form, [&] { c.act(dialog); });
        EXPECT_EQ(dialog.form.ShowModal(), c.result);
        // Ending the loop hides the form but does not destroy it, so it can still be asked for its
        // state.
        EXPECT_FALSE(dialog.form.isVisible());
        EXPECT_FALSE(dialog.form.InModalLoop());
    }
}

TEST(ViewForm, EnterThatClosesAComboListDoesNotCloseTheDialog)
{
    TDialog dialog;
    QTimer::singleShot(0, &dialog.form, [&] {
        dialog.combo->setFocus();
        dialog.combo->showPopup();
        dialog.combo->CloseUp();
        // Right after CloseUp the combo box still counts as dropped down, so this Enter belongs to
        // the list and must not click OK.
        SendKey(&dialog.form, Qt::Key_Return);   // still dropped down: nothing
        EXPECT_TRUE(dialog.form.isVisible());
        // By now the combo box has had 50 ms of event processing to finish closing, and the same
        // key clicks OK and ends the loop.
        QTimer::singleShot(50, &dialog.form, [&] { SendKey(&dialog.form, Qt::Key_Return); });
    });
    EXPECT_EQ(dialog.form.ShowModal(), mrOk);
}

TEST(ViewForm, AFilledDialogAndEscapeWithoutCancelButtonDoesNothing)
{
    TDialog dialog;
    // With this flag off, no button answers Escape any more.
    dialog.cancel->SetCancel(false);
    dialog.form.show();
    dialog.form.grab().save(ZelTest::ScreenshotPath(u"ViewForm"_s));
    SendKey(&dialog.form, Qt::Key_Escape);
    EXPECT_EQ(dialog.form.ModalResult(), mrNone);
    EXPECT_TRUE(dialog.form.isVisible());
}

struct TCloseQuery
{
    // Lets one handler first refuse by raising and then let the form close.
    bool Raise = true;
    void Query(QObject*, bool&)
    {
        if (Raise)
            throw Exception(u"No space left on device"_s);
    }
};

// A close query that raises (a failing save or commit) leaves the form
// open, and the error reaches the application's handler.
TEST(ViewForm, ACloseQueryThatRaisesKeepsTheFormOpen)
{
    TViewForm form;
    form.show();
    TCloseQuery query;
    form.OnCloseQuery = TEvent<QObject*, bool&>::Of<&TCloseQuery::Query>(&query);
    QStringList errors;
    // The hook receives an exception_ptr, which can only be read by throwing it again.
    SetApplicationExceptionHook([&](std::exception_ptr error, quintptr) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            errors << QString::fromUtf8(e.what());
        }
    });
    form.close();
    // The hook captures the local list by reference and is removed before the checks.
    SetApplicationExceptionHook({});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(errors, QStringList {u"No space left on device"_s});
    // The second close must work, which shows that the failed attempt left nothing behind that
    // blocks it.
    query.Raise = false;
    form.close();
    EXPECT_FALSE(form.isVisible());
}

TEST(ViewForm, ExecuteFreesTheForm)
{
    QPointer<TViewForm> form = new TViewForm();
    QTimer::singleShot(0, form, [&] { form->SetModalResult(mrOk); });
    form->Execute();
    // The form is freed by a deferred delete. No event loop runs after Execute here, so the
    // pending delete has to be carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

TEST(ViewForm, HideBorderLeavesOnlyTheFrameBandOnAllEdges)
{
    TViewForm form;
    form.SetHideBorder(true);
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    form.resize(300, 200);
    form.show();
    const QRect r = form.frameGeometry();
    // Points are in screen coordinates, measured from the frame. 150 is the middle of the 300 wide
    // form, away from the corners, so one pixel below the top must give the top edge alone.
    EXPECT_EQ(form.InResizeBand(QPoint(r.left() + 150, r.top() + 1)), Qt::TopEdge);
    EXPECT_EQ(form.InResizeBand(QPoint(r.left() + 150, r.top() + 100)), Qt::Edges());
}

TEST(ViewForm, SelectedFollowsActivation)
{
    TViewForm form;
    int changes = 0;
    struct TSink { int* n; void Changed(QObject*) { ++*n; } } sink {&changes};
    form.OnSelectedChanged = TNotifyEvent::Of<&TSink::Changed>(&sink);
    form.show();
    form.activateWindow();
    // Activation comes from the window system some time later, so the test processes events until
    // it arrives.
    ASSERT_TRUE(PumpFor([&] { return form.Selected(); }));
    TViewForm other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(PumpFor([&] { return !form.Selected(); }));
    // One change for gaining the activation and one for losing it.
    EXPECT_EQ(changes, 2);
}

TEST(ViewFactoryVcl, FormsAreNamedAfterTheViewModelAndPersisted)
{
    // The checks below watch who becomes the application's main form, which needs none at the
    // start.
    ASSERT_FALSE(ApplicationMainForm());
    TFormTestSplashViewModel splash;
    // The created form has no parent to delete it, so the caller owns it.
    std::unique_ptr<TViewForm> splashForm(TViewFactoryVcl::CreateViewForm(&splash));
    EXPECT_FALSE(ApplicationMainForm());   // the splash form is nobody's main form
    EXPECT_FALSE(splashForm->parent());
    TFormTestMainViewModel mainVm;
    std::unique_ptr<TViewForm> mainForm(TViewFactoryVcl::CreateViewForm(&mainVm));
    TFormTestDialogViewModel dialogVm;
    // The general factory call returns a plain QObject; the cast confirms that the container is a
    // form.
    std::unique_ptr<QObject> dialog(TViewFactoryVcl::CreateViewContainer(&dialogVm));
    auto* dialogForm = qobject_cast<TViewForm*>(dialog.get());
    ASSERT_TRUE(dialogForm);
    EXPECT_EQ(ApplicationMainForm(), mainForm.get());
    EXPECT_EQ(mainForm->objectName(), u"TFormTestMainViewModel"_s);
    EXPECT_EQ(dialogForm->PlacementKey(), u"TFormTestDialogViewModel"_s);
    EXPECT_TRUE(dialogForm->PersistPlacement());
    EXPECT_FALSE(dialogForm->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(dialogForm->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(mainForm->windowFlags() & Qt::CustomizeWindowHint);   // the default icons
    // Destroying the form must also clear the application's pointer to it.
    mainForm.reset();
    EXPECT_FALSE(ApplicationMainForm());
}

#include "Zel.UI.ViewForm.Vcl.Test.moc"
