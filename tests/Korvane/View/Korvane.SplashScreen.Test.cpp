#include "Korvane.SplashScreen.h"

#include "Korvane.MainPlaceholderView.h"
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
    for (const QStringList& args : {QStringList{u"-ns"_s}, QStringList{u"x.db"_s, u"-NS"_s}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        ShowSplashScreen(args);
        EXPECT_EQ(SplashScreenWindow(), nullptr);
    }
}

TEST(ShowSplashScreen, SplashStaysOnTopHidesUnderAModalDialogAndGoesWhenTheStartIsComplete)
{
    ShowSplashScreen({u"-n"_s});
    QWidget* splash = SplashScreenWindow();
    ASSERT_NE(splash, nullptr);
    EXPECT_FALSE(splash->isVisible());   // shown by the main view model, not before
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    DisplaySplashScreen();
    EXPECT_TRUE(splash->isVisible());
    {
        QDialog dialog;
        dialog.setModal(true);
        dialog.show();
        EXPECT_TRUE(ZelTest::PumpUntil([&] { return !splash->isVisible(); }));
        dialog.hide();
        EXPECT_TRUE(ZelTest::PumpUntil([&] { return splash->isVisible(); }));
    }
    CloseSplashScreen();
    EXPECT_EQ(SplashScreenWindow(), nullptr);
}

TEST(MainView, TheMainViewModelGetsThePlaceholderWhichClosesTheSplashOnceShown)
{
    SettingsObject()->SetSingleInstance(false);
    ShowSplashScreen({});
    ASSERT_NE(SplashScreenWindow(), nullptr);
    TViewModel* viewModel = nullptr;
    QObject* view = nullptr;
    CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, viewModel, view);
    const std::unique_ptr<QObject> ownedView(view);
    const std::unique_ptr<TViewModel> ownedModel(viewModel);
    auto* window = qobject_cast<TKorvaneMainPlaceholderView*>(view);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(SplashScreenWindow(), nullptr);
    EXPECT_TRUE(SplashScreenWindow()->isVisible());   // the view model showed it
    EXPECT_EQ(window->windowTitle(), u"Korvane"_s);
    window->show();
    EXPECT_TRUE(ZelTest::PumpUntil([] { return SplashScreenWindow() == nullptr; }));
}
