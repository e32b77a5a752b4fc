/*
 * Gives the control tests a placement service they can switch off, a way to wait for events, and a
 * way to run tests on a made-up set of screens. The service factory hands out one shared settings
 * object, or null while the switch is off. The screens are set by starting this same program again
 * as a child process with another environment.
 */
#include "Zel.Controls.Fixtures.h"

#include "Zel.System.Services.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

bool& Served()
{
    // The one switch that SetServed writes and CreateService reads; the service is on at first.
    static bool served = true;
    return served;
}

class TTestPlacementServiceFactory : public TServiceFactory
{
public:
    static IInterfacePtr CreateService()
    {
        return Served() ? NonOwningService<IPlacementSettings>(TTestPlacementSettings::Instance()) : nullptr;
    }
    static TClass ClassType() { return &TTestPlacementSettings::staticMetaObject; }
};

} // namespace

TTestPlacementSettings::TTestPlacementSettings(QObject* parent) : QObject(parent), FPlacements(new TStringList(this)) {}

void TTestPlacementSettings::SetPlacements(const TStringList* Value)
{
    FPlacements->Assign(Value);
}

TTestPlacementSettings* TTestPlacementSettings::Instance()
{
    // Made on first use and never deleted, which is why the factory hands it out as a non-owning
    // service.
    static auto* settings = new TTestPlacementSettings();
    return settings;
}

void TTestPlacementSettings::SetServed(bool Value)
{
    Served() = Value;
}

ZEL_REGISTER_CLASS(TTestPlacementSettings, IPlacementSettings)
ZEL_REGISTER_SERVICE_FACTORY(TTestPlacementServiceFactory)

bool PumpFor(const std::function<bool()>& condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // time of zero.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool RunOnScreens(const QByteArray& ScreensJson, const char* ChildFlag, const QString& Filter, QString& Output)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(u"screens.json"_s);
    ZelTest::WriteFile(config, ScreensJson);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen:configfile="_s + config);
    env.insert(QString::fromLatin1(ChildFlag), u"1"_s);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter="_s + Filter});
    // A timeout leaves Output untouched. After any finished run it is filled, also when tests
    // failed, so the caller can show it.
    if (!child.waitForFinished(60000))
        return false;
    Output = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
    return child.exitCode() == 0 && Output.contains(u"[  PASSED  ]"_s) && !Output.contains(u"[  FAILED  ]"_s);
}
