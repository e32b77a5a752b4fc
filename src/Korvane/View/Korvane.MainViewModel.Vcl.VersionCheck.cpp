// The main view model's version check: Help > "Check For New Version" and
// the automatic check after CheckUpdateDays both reach the hook installed
// here, which runs the check of Zel.VersionCheck (silent when automatic) and
// moves the last check's time after every report.

#include "Korvane.MainViewModel.h"
#include "Zel.System.Initialization.h"
#include "Zel.VersionCheck.h"

namespace {

void InstallVersionCheckHook()
{
    MainViewModelHooks().StartVersionCheck = [](const TUpdateInfo& info, bool automatic) {
        TVersionCheckInfo check;
        check.CompanyName = info.CompanyName;
        check.ProductName = info.ProductName;
        check.HomePage = info.HomePage;
        check.VersionUrl = info.VersionUrl;
        check.InstallerUrl = info.InstallerUrl;
        check.MD5Url = info.MD5Url;
        CheckForNewVersion(automatic, check, [](const QDateTime& when) { SetLastUpdateCheck(when); });
    };
}

const TUnitRegistration unitReg("Korvane.MainViewModel.Vcl.VersionCheck", uoRegistrations, &InstallVersionCheckHook);

} // namespace
