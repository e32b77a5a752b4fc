#include "Korvane.SplashScreen.h"

#include "Korvane.HelpAboutViewModel.h"
#include "Korvane.Startup.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.FormPlacement.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QPointer<QWidget>& Splash()
{
    static auto* const splash = new QPointer<QWidget>;
    return *splash;
}

// Qt has no application-wide "a modal loop begins" notice; a modal window
// blocks every other window, the splash among them, which tells it.
class TSplashModalGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::WindowBlocked && Watched == Splash().data())
            // Later: the splash must not be freed inside its own event.
            QTimer::singleShot(0, [] { CloseSplashScreen(); });
        return QObject::eventFilter(Watched, Event);
    }
};

void CentreOnMainWindowMonitor(QWidget* Window)
{
    const QRect normal = SavedNormalRect(u"TKorvaneMainViewModel"_s);
    if (normal.isEmpty())
        return;
    const QScreen* monitor = MonitorFromRect(normal);
    if (!monitor)
        return;
    const QRect m = monitor->geometry();
    Window->move(m.left() + (m.width() - Window->width()) / 2, m.top() + (m.height() - Window->height()) / 2);
}

void DisplaySplash()
{
    QWidget* splash = Splash();
    if (!splash)
        return;
    splash->show();
    splash->raise();
    QCoreApplication::processEvents();
    // Painted once; nothing of the start shall redraw it.
    splash->setUpdatesEnabled(false);
}

void CloseSplash()
{
    delete Splash().data();
}

} // namespace

void ShowSplashScreen(const QStringList& arguments)
{
    if (NoSplashRequested(arguments) || Splash())
        return;
    TViewModel* viewModel = nullptr;
    QObject* view = nullptr;
    CreateViewModelAndView(&TKorvaneHelpAboutViewModel::staticMetaObject, viewModel, view);
    // The view keeps the texts it was given; the bindings of the freed view
    // model go with it, so a click on the splash reaches nothing freed.
    delete viewModel;
    auto* window = qobject_cast<QWidget*>(view);
    if (!window) {
        delete view;
        return;
    }
    window->setWindowFlags(window->windowFlags() | Qt::SplashScreen | Qt::WindowStaysOnTopHint);
    CentreOnMainWindowMonitor(window);
    window->installEventFilter(new TSplashModalGuard(window));
    Splash() = window;
    SetSplashScreenHooks({&DisplaySplash, &CloseSplash});
}

QWidget* SplashScreenWindow()
{
    return Splash().data();
}
