#include "Korvane.SplashScreen.h"

#include "Korvane.Startup.h"
#include "Zel.AppFolders.h"
#include "Zel.System.Version.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A modal dialog blocks every other window, the splash window among them:
// it hides then, so it never covers the dialog, and comes back after.
class TSplashWindow : public QFrame
{
public:
    TSplashWindow()
        : QFrame(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setFrameShape(QFrame::Box);
        const TVersion& version = GetFileVersionInfo(GetProgramPath());
        auto* layout = new QVBoxLayout(this);
        auto* product = new QLabel(version.ProductName(), this);
        QFont font = product->font();
        font.setPointSize(font.pointSize() * 2);
        font.setBold(true);
        product->setFont(font);
        layout->addWidget(product);
        layout->addWidget(new QLabel(version.ProductVersion(), this));
        resize(420, 160);
    }

    bool FHiddenByModal = false;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::WindowBlocked && isVisible()) {
            FHiddenByModal = true;
            hide();
        } else if (e->type() == QEvent::WindowUnblocked && FHiddenByModal) {
            FHiddenByModal = false;
            show();
        }
        return QFrame::event(e);
    }
};

QPointer<TSplashWindow>& Splash()
{
    static auto* const splash = new QPointer<TSplashWindow>;
    return *splash;
}

void DisplaySplash()
{
    TSplashWindow* splash = Splash();
    if (!splash)
        return;
    splash->show();
    splash->raise();
    QCoreApplication::processEvents();
    splash->repaint();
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
    Splash() = new TSplashWindow;
    SetSplashScreenHooks({&DisplaySplash, &CloseSplash});
}

QWidget* SplashScreenWindow()
{
    return Splash().data();
}
