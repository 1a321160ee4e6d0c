// Feeds random requests to the API handlers of the lounge, devices, inputs,
// transmission, axes, buttons, profiles, ESC and user presets, the radio
// calibration wizard, the LED strip, the allow-list, the helicopter,
// telemetry and the receiver configuration on a real controller: virtual
// game controllers, a
// temporary settings folder, no system serial port listed, and the motion
// output's host held on loopback, so nothing leaves the machine. An input is
// one event name, a line break, and the request's "data" text.
#include "core/serialportlister.h"
#include "core/velarccontroller.h"
#include "platform/virtualgamecontrollers.h"
#include "server/wsaxishandler.h"
#include "server/wsbuttonhandler.h"
#include "server/wscalibrationhandler.h"
#include "server/wsdevicehandler.h"
#include "server/wsescpresethandler.h"
#include "server/wshelicopterhandler.h"
#include "server/wsinputhandler.h"
#include "server/wsledhandler.h"
#include "server/wsloungehandler.h"
#include "server/wspresethandler.h"
#include "server/wsprofilehandler.h"
#include "server/wsreceiverhandler.h"
#include "server/wssecurityhandler.h"
#include "server/wstelemetryhandler.h"
#include "server/wstransmissionhandler.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

struct Station
{
    QList<velarc::WsHandler *> handlers;
    QStringList events;
};

Station *station = nullptr;

void setUp()
{
    static int argc = 1;
    static char name[] = "fuzz_wshandlers";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    // Removed when the fuzzer exits; the controller and handlers live until then.
    static QTemporaryDir dir;
    // The profile import's temporary file goes there too.
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME", "TMPDIR"})
        qputenv(v, dir.path().toUtf8());
    qputenv("KIVO_INPUT_BACKEND", "virtual");
    qputenv("QT_LOGGING_RULES", "*=false");
    velarc::SerialPortLister::setSystemPortsListed(false);
    velarc::SerialPortLister::clearExtraPorts();

    auto &v = velarc::platform::VirtualGameControllers::instance();
    velarc::platform::VirtualDeviceSpec wheel;
    wheel.instanceName = QStringLiteral("Fuzz Wheel");
    wheel.forceFeedback = true;
    v.addDevice(wheel);
    velarc::platform::VirtualDeviceSpec pedals;
    pedals.instanceName = QStringLiteral("Fuzz Pedals");
    v.addDevice(pedals);
    velarc::platform::VirtualDeviceSpec shifter;
    shifter.instanceName = QStringLiteral("Fuzz Shifter");
    v.addDevice(shifter);

    auto *c = new velarc::VelarcController;
    c->setWifiStepTimes(1, 1, 1);
    station = new Station;
    station->handlers = {new velarc::WsDeviceHandler(c), new velarc::WsTransmissionHandler(c),
                         new velarc::WsInputHandler(c), new velarc::WsAxisHandler(c), new velarc::WsButtonHandler(c),
                         new velarc::WsProfileHandler(c), new velarc::WsEscPresetHandler(c),
                         new velarc::WsPresetHandler(c), new velarc::WsCalibrationHandler(c),
                         new velarc::WsLedHandler(c), new velarc::WsSecurityHandler(c),
                         new velarc::WsHelicopterHandler(c), new velarc::WsTelemetryHandler(c),
                         new velarc::WsReceiverHandler(c), new velarc::WsLoungeHandler(c)};
    for (velarc::WsHandler *h : station->handlers)
        station->events += h->supportedEvents();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!station)
        setUp();
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype nl = input.indexOf('\n');
    QString event = QString::fromUtf8(nl < 0 ? input : input.left(nl));
    const QByteArray body = nl < 0 ? QByteArray() : input.mid(nl + 1);
    // A leading number picks a known event, so every handler is reached often.
    bool isIndex = false;
    const int index = event.toInt(&isIndex);
    if (isIndex && index >= 0)
        event = station->events.at(index % station->events.size());

    QJsonObject request = QJsonDocument::fromJson(body).object();
    if (request.contains(QLatin1String("host")))
        request.insert(QStringLiteral("host"), QStringLiteral("127.0.0.1"));

    for (velarc::WsHandler *h : station->handlers) {
        const QJsonObject reply = h->handle(event, request);
        const QString answered = reply.value(QLatin1String("event")).toString();
        const bool renamed = event == QLatin1String("get_transmitter_security")
                             && answered == QLatin1String("transmitter_security");
        if (answered != event && answered != QLatin1String("error") && !renamed)
            std::abort();
        if (answered == QLatin1String("error") && reply.value(QLatin1String("source")).toString() != event)
            std::abort();
    }
    QCoreApplication::processEvents();
    return 0;
}
