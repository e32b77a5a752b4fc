#include "Korvane.MainPlaceholderView.h"

#include "Korvane.MainViewModel.h"
#include "Korvane.Startup.h"
#include "Zel.AppFolders.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Version.h"
#include "Zel.UI.ViewFactory.h"

#include <QtCore/QTimer>

namespace {

class TKorvaneMainPlaceholderViewFactory : public TViewFactory
{
public:
    static TClass ViewModelClass() { return &TKorvaneMainViewModel::staticMetaObject; }
    static QObject* CreateViewContainer(TViewModel* ViewModel)
    {
        return new TKorvaneMainPlaceholderView(static_cast<TKorvaneMainViewModel*>(ViewModel));
    }
    // The placeholder shows nothing of its view model yet; its title is the product's name.
    static void BindViewModelToView(TViewModel*, TViewModel*, QObject*) {}
};

} // namespace

ZEL_REGISTER_VIEW_FACTORY(TKorvaneMainPlaceholderViewFactory)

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
