#include "Korvane.MainPlaceholderView.h"

#include "Korvane.MainViewModel.h"
#include "Korvane.Startup.h"
#include "Zel.AppFolders.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Version.h"
#include "Zel.UI.ViewFactory.h"

#include <QtCore/QTimer>

namespace {

void RegisterView()
{
    TViewFactory::RegisterFactory(&TKorvaneMainViewModel::staticMetaObject, [](TViewModel* viewModel) -> QObject* {
        return new TKorvaneMainPlaceholderView(static_cast<TKorvaneMainViewModel*>(viewModel));
    });
}

const TUnitRegistration unitReg("Korvane.MainPlaceholderView", uoRegistrations, &RegisterView);

} // namespace

TKorvaneMainPlaceholderView::TKorvaneMainPlaceholderView(TKorvaneMainViewModel* viewModel, QWidget* parent)
    : QMainWindow(parent), FViewModel(viewModel)
{
    setWindowTitle(GetFileVersionInfo(GetProgramPath()).ProductName());
    resize(1024, 700);
}

void TKorvaneMainPlaceholderView::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FShownOnce)
        return;
    FShownOnce = true;
    // Once the window is on screen the start is complete.
    QTimer::singleShot(0, this, [] { CloseSplashScreen(); });
}
