/*
 * Follows the splash window from ShowSplashScreen, which makes it but leaves it hidden, through
 * DisplaySplashScreen to its end. It goes by a call of CloseSplashScreen, by a modal dialog being
 * shown, or some time after the main window is shown. There is one such window for the process,
 * read through SplashScreenWindow, which gives null when there is none, so each test has to end
 * with it gone.
 */
#include "Korvane.SplashScreen.h"

#include "Korvane.HelpAboutView.h"
#include "Korvane.MainView.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.Settings.h"
#include "Korvane.Startup.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

TEST(ShowSplashScreen, DashNsInAnyLetterCaseMakesNoSplash)
{
    // The second list has the switch in capitals and behind a file name, so neither case nor
    // position may matter.
    for (const QStringList& args : {QStringList{u"-ns"_s}, QStringList{u"x.db"_s, u"-NS"_s}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        ShowSplashScreen(args);
        EXPECT_EQ(SplashScreenWindow(), nullptr);
    }
}

TEST(ShowSplashScreen, SplashStaysOnTopIsShownByTheViewModelAndGoesWhenTheStartIsComplete)
{
    // The argument -n is only the beginning of -ns and must not suppress the splash.
    ShowSplashScreen({u"-n"_s});
    QWidget* splash = SplashScreenWindow();
    ASSERT_NE(splash, nullptr);
    EXPECT_FALSE(splash->isVisible());   // shown by the main view model, not before
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    DisplaySplashScreen();
    EXPECT_TRUE(splash->isVisible());
    EXPECT_FALSE(splash->updatesEnabled());   // painted once, then left alone
    CloseSplashScreen();
    EXPECT_EQ(SplashScreenWindow(), nullptr);
}

TEST(ShowSplashScreen, TheFirstModalDialogClosesTheSplashForGood)
{
    ShowSplashScreen({});
    QWidget* splash = SplashScreenWindow();
    ASSERT_NE(splash, nullptr);
    EXPECT_NE(splash->findChild<TKorvaneHelpAboutView*>(), nullptr);   // the about box's window
    EXPECT_EQ(splash->property("Tag").toInt(), 9999);
    DisplaySplashScreen();
    {
        QDialog dialog;
        dialog.setModal(true);
        dialog.show();
        // The closing comes through the event loop, and the dialog must still be open while events
        // are pumped.
        EXPECT_TRUE(ZelTest::PumpUntil([] { return SplashScreenWindow() == nullptr; }));
    }
    CloseSplashScreen();   // a second close does nothing
    EXPECT_EQ(SplashScreenWindow(), nullptr);
}

TEST(MainView, TheMainWindowClosesTheSplashOneSecondAfterItIsShown)
{
    SettingsObject()->SetSingleInstance(false);
    ShowSplashScreen({});
    ASSERT_NE(SplashScreenWindow(), nullptr);
    TViewModel* viewModel = nullptr;
    QObject* view = nullptr;
    CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, viewModel, view);
    // Locals are destroyed in reverse order, so the model goes before the view.
    const std::unique_ptr<QObject> ownedView(view);
    const std::unique_ptr<TViewModel> ownedModel(viewModel);
    auto* window = qobject_cast<QWidget*>(view);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->findChild<TKorvaneMainViewPanel*>(), nullptr);
    ASSERT_NE(SplashScreenWindow(), nullptr);
    EXPECT_TRUE(SplashScreenWindow()->isVisible());   // the view model showed it
    window->show();
    EXPECT_NE(SplashScreenWindow(), nullptr);   // not at once
    // Time for the delayed close passes while events are pumped.
    EXPECT_TRUE(ZelTest::PumpUntil([] { return SplashScreenWindow() == nullptr; }));
}
