#include "Korvane.MainViewModel.h"

#include "Korvane.Startup.h"
#include "Korvane.StartupSettings.Intf.h"
#include "SingleInstance.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Logging.h"

using namespace Qt::StringLiterals;

TKorvaneMainViewModel::TKorvaneMainViewModel(QObject* parent) : TViewModel(parent)
{
    const std::shared_ptr<IKorvaneStartupSettings> startup = KorvaneStartupSettings();
    if (startup && startup->GetSingleInstance()) {
        FOneInstance = new TOneInstance;
        FOneInstance->SetOnInstanceStarted(TInstanceStartedEvent::Of<&TKorvaneMainViewModel::InstanceStarted>(this));
        FOneInstance->SetUseHaltToExit(true);
        if (FOneInstance->Init())
            DisplaySplashScreen();
    } else {
        DisplaySplashScreen();
    }
}

bool TKorvaneMainViewModel::HandedOver() const
{
    return FOneInstance && FOneInstance->HandedOver();
}

void TKorvaneMainViewModel::InstanceStarted(QObject*, const QStringList& arguments)
{
    // Opening the handed-over files belongs to the main window's commands.
    TLogging::Log(u"Arguments handed over: "_s + arguments.join(u' '));
    FHandedOverArguments.append(arguments);
}

ZEL_REGISTER_CLASS(TKorvaneMainViewModel)
