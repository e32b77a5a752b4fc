// A small program that takes part in the single-instance hand-over like the
// real one does, so tests can start real first and second instances.
// Prints "first" once it is the first instance (or "no hand-over" when Init
// found no safe folder), then one line "received <JSON array>" per hand-over;
// it ends after ZEL_HELPER_HANDOVERS hand-overs (default 1), or after 30 s.
// A second instance that handed over ends by the orderly halt, printing nothing.
#include "SingleInstance.h"

#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimer>

#include <cstdio>

namespace {

struct TReceiver
{
    int Expected = 1;
    int Received = 0;

    void InstanceStarted(QObject*, const QStringList& params)
    {
        const QByteArray json = QJsonDocument(QJsonArray::fromStringList(params)).toJson(QJsonDocument::Compact);
        std::printf("received %s\n", json.constData());
        std::fflush(stdout);
        if (++Received >= Expected)
            QCoreApplication::exit(0);
    }
};

} // namespace

int main(int argc, char** argv)
{
    InitializeUnits();
    QCoreApplication app(argc, argv);
    TReceiver receiver;
    bool ok = false;
    const int expected = qEnvironmentVariableIntValue("ZEL_HELPER_HANDOVERS", &ok);
    if (ok)
        receiver.Expected = expected;
    auto* one = new TOneInstance();
    one->SetUseHaltToExit(true);
    one->SetOnInstanceStarted(TInstanceStartedEvent::Of<&TReceiver::InstanceStarted>(&receiver));
    if (!one->Init()) {
        std::printf("no hand-over\n");
        return 1;
    }
    std::printf("first\n");
    std::fflush(stdout);
    QTimer::singleShot(30000, [] { QCoreApplication::exit(2); });
    const int code = app.exec();
    std::fflush(stdout);
    _exit(code);
}
