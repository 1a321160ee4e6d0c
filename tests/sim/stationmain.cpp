// A station for race-control tests: the real controller on the private
// folder the caller's XDG variables name, virtual wheel base, pedals and
// shifter, optionally the simulated transmitter reporting an id, and the real
// API server with every handler in the program's order (or without the
// lounge handler), its mDNS kept on loopback.
//
//   kivo-station --address A --port P [--device-id ID] [--no-lounge] [--helicopter]
//
// Prints "LISTENING <port>" once the server listens, and one line
// "LOUNGE stopped=<0|1> reason=<r> watchdog=<0|1> t=<ns>" on every lounge
// change, t on CLOCK_MONOTONIC, so a test can time a stop across processes.
// Exits 0 on SIGTERM or SIGINT, 2 when it cannot listen.

#include "core/velarccontroller.h"
#include "platform/virtualgamecontrollers.h"
#include "profiles/profilemanager.h"
#include "server/apihandlers.h"
#include "server/websocketserver.h"
#include "server/wsloungehandler.h"
#include "sim/simtransmitter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tessaro"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessaro KIVO"));
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    if (!config.isEmpty()) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromLocal8Bit(config));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromLocal8Bit(config));
    }

    QCommandLineParser parser;
    parser.addOption({QStringLiteral("address"), QStringLiteral("Address to listen on."), QStringLiteral("address"),
                      QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port to listen on."), QStringLiteral("port"),
                      QStringLiteral("0")});
    parser.addOption({QStringLiteral("device-id"), QStringLiteral("Simulated transmitter reporting this id."),
                      QStringLiteral("id")});
    parser.addOption({QStringLiteral("no-lounge"), QStringLiteral("Without the lounge handler.")});
    parser.addOption({QStringLiteral("helicopter"), QStringLiteral("A helicopter profile active.")});
    parser.process(app);

    if (::pipe(g_signalPipe) == 0) {
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

    using velarc::platform::VirtualDeviceSpec;
    auto &devices = velarc::platform::VirtualGameControllers::instance();
    devices.reset();
    VirtualDeviceSpec wheel;
    wheel.instanceName = QStringLiteral("MOZA R5 Base");
    wheel.forceFeedback = true;
    const QUuid wheelId = devices.addDevice(wheel);
    VirtualDeviceSpec pedals;
    pedals.instanceName = QStringLiteral("MOZA SR-P Pedals");
    const QUuid pedalsId = devices.addDevice(pedals);
    VirtualDeviceSpec shifter;
    shifter.instanceName = QStringLiteral("Sim HGP Shifter");
    shifter.axisCount = 2;
    devices.addDevice(shifter);
    // Wheel centred, pedals released (their raw rest is the low end).
    devices.setAxis(wheelId, 0, 32767);
    devices.setAxis(pedalsId, 0, 32767);
    devices.setAxis(pedalsId, 1, 0);
    devices.setAxis(pedalsId, 2, 0);

    auto controller = std::make_unique<velarc::VelarcController>();
    if (parser.isSet(QStringLiteral("helicopter")))
        controller->profileManager()->activateProfileForVehicleType(QStringLiteral("rc_helicopter"),
                                                                     QStringLiteral("Heli"));
    controller->connectWheelBase(0);
    controller->connectPedals(1);
    controller->connectShifter(2);

    std::unique_ptr<kivotest::SimTransmitter> transmitter;
    if (parser.isSet(QStringLiteral("device-id"))) {
        transmitter = std::make_unique<kivotest::SimTransmitter>();
        transmitter->setDeviceId(parser.value(QStringLiteral("device-id")));
        controller->connectTransmitter(transmitter->portName(), 115200);
    }

    auto server = std::make_unique<velarc::WebSocketServer>(controller.get());
    const QList<velarc::WsHandler *> handlers = velarc::registerApiHandlers(server.get(), controller.get());
    if (parser.isSet(QStringLiteral("no-lounge"))) {
        // The server then answers its events as unknown, as an older station would.
        for (velarc::WsHandler *h : handlers) {
            if (qobject_cast<velarc::WsLoungeHandler *>(h))
                delete h;
        }
    }
    velarc::MdnsResponder::Endpoints mdns;
    mdns.bindAddress = QHostAddress::LocalHost;
    mdns.port = 0;
    mdns.answerAddress = QHostAddress::LocalHost;
    mdns.answerPort = 9;
    mdns.joinGroup = false;
    server->setMdnsEndpoints(mdns);
    const QHostAddress address(parser.value(QStringLiteral("address")));
    if (!server->start(quint16(parser.value(QStringLiteral("port")).toUInt()), address)) {
        say(QStringLiteral("FAILED listen"));
        return 2;
    }

    auto report = [&controller] {
        const velarc::LoungeState &l = controller->loungeState();
        say(QStringLiteral("LOUNGE stopped=%1 reason=%2 watchdog=%3 t=%4")
                .arg(int(l.stopped))
                .arg(l.stopReason.isEmpty() ? QStringLiteral("-") : l.stopReason)
                .arg(int(l.watchdogEnabled))
                .arg(monotonicNs()));
    };
    QObject::connect(controller.get(), &velarc::VelarcController::loungeStateChanged, &app, report);
    say(QStringLiteral("LISTENING %1").arg(server->serverPort()));
    report();

    const int rc = QCoreApplication::exec();
    // The handlers hold the controller: they go first.
    server.reset();
    transmitter.reset();
    controller.reset();
    return rc;
}
