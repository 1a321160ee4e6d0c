/*
 * Answers requests to list, connect, disconnect and query the transmitter, receiver, wheelbase,
 * pedals and shifter. Requests pass from handle() to the controller, with serial ports going
 * through connectPort() and input devices through connectInput(). Device state is read from the
 * controller for each reply and none is kept here. Separately, the controller's connection signals
 * are turned into pushed disconnect events, so a client learns of a loss it did not ask for.
 */
#include "server/wsdevicehandler.h"

#include "core/velarccontroller.h"
#include "link/receiverconfigmanager.h"
#include "server/wsvalues.h"

#include <QJsonArray>

#include <algorithm>

namespace velarc {

using namespace wsvalues;

namespace {
// Fixed labels, sent in the status replies whether or not the device is connected; the "connected"
// field is what tells the state.
const QString kTransmitterName = QStringLiteral("ORN Transmitter");
const QString kReceiverName = QStringLiteral("ORN Receiver");
} // namespace

WsDeviceHandler::WsDeviceHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
{
    // Each lambda adds the device word that the controller's signal lacks. Passing this as context
    // ends the connections when the handler is destroyed, so a lambda cannot run on a deleted
    // object.
    connect(controller, &VelarcController::serialConnectedChanged, this,
            [this](bool on) { pushDisconnected(QStringLiteral("transmitter"), on); });
    connect(controller, &VelarcController::receiverConnectedChanged, this,
            [this](bool on) { pushDisconnected(QStringLiteral("receiver"), on); });
    connect(controller, &VelarcController::wheelBaseConnectedChanged, this,
            [this](bool on) { pushDisconnected(QStringLiteral("wheelbase"), on); });
    connect(controller, &VelarcController::pedalsConnectedChanged, this,
            [this](bool on) { pushDisconnected(QStringLiteral("pedals"), on); });
    connect(controller, &VelarcController::shifterConnectedChanged, this,
            [this](bool on) { pushDisconnected(QStringLiteral("shifter"), on); });
}

// The signals fire for both directions, and a new connection is dropped here without a push;
// clients see it in the connect reply or in a status request.
void WsDeviceHandler::pushDisconnected(const QString &device, bool connected)
{
    if (!connected)
        emit pushEvent(QStringLiteral("event_device_disconnected"), QJsonObject{{QStringLiteral("device"), device}});
}

// Each name here has its own branch in handle(). A new event needs both, because a listed name
// without a branch would end in unhandledEvent().
QStringList WsDeviceHandler::supportedEvents() const
{
    return {QStringLiteral("get_serial_ports"),          QStringLiteral("get_transmitter_status"),
            QStringLiteral("action_connect_transmitter"), QStringLiteral("action_disconnect_transmitter"),
            QStringLiteral("get_receiver_status"),        QStringLiteral("action_connect_receiver"),
            QStringLiteral("action_disconnect_receiver"), QStringLiteral("get_input_devices"),
            QStringLiteral("get_wheelbase_status"),       QStringLiteral("action_connect_wheelbase"),
            QStringLiteral("action_disconnect_wheelbase"), QStringLiteral("get_pedals_status"),
            QStringLiteral("action_connect_pedals"),      QStringLiteral("action_disconnect_pedals"),
            QStringLiteral("get_shifter_status"),         QStringLiteral("action_connect_shifter"),
            QStringLiteral("action_disconnect_shifter"),  QStringLiteral("action_auto_connect"),
            QStringLiteral("get_app_mode")};
}

bool WsDeviceHandler::isListedPort(const QString &name) const
{
    // Kept in a local so that cbegin() and cend() belong to the same list. The ports are asked for
    // on each call, and the name must match exactly, including case.
    const QList<SerialPortEntry> ports = controller()->availableSerialPorts();
    return std::any_of(ports.cbegin(), ports.cend(), [&](const SerialPortEntry &e) { return e.portName == name; });
}

// Serves both serial devices; the receiver flag selects the controller call, the failure text and
// the extra steps. An empty port name is treated like a missing one.
QJsonObject WsDeviceHandler::connectPort(const QString &event, const QJsonObject &data, bool receiver)
{
    const QString port = stringOr(data, QStringLiteral("port"));
    if (port.isEmpty())
        return failure(event, QStringLiteral("Missing 'port' parameter"));
    const int baud = integerOr(data, QStringLiteral("baudRate"), DefaultBaudRate);
    VelarcController *c = controller();
    // The && stops at an unlisted port, so the controller is never asked to open a name that is
    // not among the available ones. The client gets the same failure message for an unlisted port
    // as for one that did not open.
    const bool ok = isListedPort(port) && (receiver ? c->connectReceiver(port, baud) : c->connectTransmitter(port, baud));
    // A newly connected receiver is queried anew, so its settings and
    // capabilities follow it.
    if (ok && receiver) {
        // The manager may be null, and the connection still counts as successful then; the refresh
        // is simply left out.
        if (ReceiverConfigManager *rx = c->receiverConfigManager())
            rx->refresh();
    }
    QJsonObject r = reply(event, ok);
    // This key belongs to the transmitter's reply alone and is sent on failure as well as on
    // success.
    if (!receiver)
        r.insert(QStringLiteral("isGpioUart"), false);
    if (!ok) {
        r.insert(QStringLiteral("message"), receiver ? QStringLiteral("Failed to connect receiver to %1").arg(port)
                                                     : QStringLiteral("Failed to connect to %1").arg(port));
    }
    return r;
}

QJsonObject WsDeviceHandler::connectInput(const QString &event, const QJsonObject &data, const QString &word)
{
    const std::optional<int> index = integer(data, QStringLiteral("deviceIndex"));
    // Testing for an empty optional first keeps *index from being read when the parameter is
    // missing. Index 0 is valid; -1 is refused.
    if (!index || *index < 0)
        return failure(event, QStringLiteral("Missing or invalid 'deviceIndex' parameter"));
    VelarcController *c = controller();
    // The word chooses the device and also appears in the failure text. Any word other than the
    // first two means the shifter, so a fourth device type needs its own branch before the else.
    bool ok = false;
    if (word == QLatin1String("wheelbase"))
        ok = c->connectWheelBase(*index);
    else if (word == QLatin1String("pedals"))
        ok = c->connectPedals(*index);
    else
        ok = c->connectShifter(*index);
    QJsonObject r = reply(event, ok);
    if (!ok)
        r.insert(QStringLiteral("message"), QStringLiteral("Failed to connect %1 at index %2").arg(word).arg(*index));
    return r;
}

QJsonObject WsDeviceHandler::handle(const QString &event, const QJsonObject &data)
{
    VelarcController *c = controller();
    // Builds the common reply of the wheelbase, pedals and shifter status requests. It captures by
    // reference, which holds because it is called only while handle() is running.
    auto status = [&](bool connected, const QString &name) {
        return query(event, QJsonObject{{QStringLiteral("connected"), connected}, {QStringLiteral("deviceName"), name}});
    };

    if (event == QLatin1String("get_serial_ports")) {
        QJsonArray ports;
        for (const SerialPortEntry &e : c->availableSerialPorts()) {
            ports.append(QJsonObject{
                {QStringLiteral("name"), e.portName},
                {QStringLiteral("description"), e.description},
                {QStringLiteral("manufacturer"), e.manufacturer},
                {QStringLiteral("vendorId"), int(e.vendorId)},
                {QStringLiteral("productId"), int(e.productId)},
                {QStringLiteral("isGpioUart"), false},
            });
        }
        return query(event, QJsonObject{{QStringLiteral("ports"), ports}, {QStringLiteral("isLinuxGpioMode"), false}});
    }
    if (event == QLatin1String("get_transmitter_status")) {
        return query(event, QJsonObject{{QStringLiteral("connected"), c->isSerialConnected()},
                                        {QStringLiteral("portName"), c->serialPortName()},
                                        {QStringLiteral("deviceName"), kTransmitterName},
                                        {QStringLiteral("isGpioUart"), false},
                                        {QStringLiteral("isLinuxGpioMode"), false}});
    }
    if (event == QLatin1String("action_connect_transmitter"))
        return connectPort(event, data, false);
    // Disconnect requests succeed without checking whether anything was connected. The disconnect
    // event is not sent from here; it follows from the controller's signal, if that reports the
    // change.
    if (event == QLatin1String("action_disconnect_transmitter")) {
        c->disconnectTransmitter();
        return reply(event, true);
    }
    if (event == QLatin1String("get_receiver_status")) {
        return query(event, QJsonObject{{QStringLiteral("connected"), c->isReceiverConnected()},
                                        {QStringLiteral("portName"), c->receiverPortName()},
                                        {QStringLiteral("deviceName"), kReceiverName}});
    }
    if (event == QLatin1String("action_connect_receiver"))
        return connectPort(event, data, true);
    if (event == QLatin1String("action_disconnect_receiver")) {
        c->disconnectReceiver();
        return reply(event, true);
    }
    if (event == QLatin1String("get_input_devices")) {
        QJsonArray devices;
        // "index" is the device's own index field and not its position in this array, so a client
        // should not count entries to find it. "name" carries the instance name, with the product
        // name given separately.
        for (const InputDeviceInfo &d : c->availableInputDevices()) {
            devices.append(QJsonObject{
                {QStringLiteral("index"), d.index},
                {QStringLiteral("name"), d.instanceName},
                {QStringLiteral("productName"), d.productName},
                {QStringLiteral("numAxes"), d.axisCount},
                {QStringLiteral("numButtons"), d.buttonCount},
                {QStringLiteral("numPovs"), d.povCount},
                {QStringLiteral("supportsFfb"), d.hasForceFeedback},
            });
        }
        return query(event, QJsonObject{{QStringLiteral("devices"), devices}});
    }
    if (event == QLatin1String("get_wheelbase_status"))
        return status(c->isWheelBaseConnected(), c->wheelBaseName());
    if (event == QLatin1String("action_connect_wheelbase"))
        return connectInput(event, data, QStringLiteral("wheelbase"));
    if (event == QLatin1String("action_disconnect_wheelbase")) {
        c->disconnectWheelBase();
        return reply(event, true);
    }
    if (event == QLatin1String("get_pedals_status"))
        return status(c->isPedalsConnected(), c->pedalsName());
    if (event == QLatin1String("action_connect_pedals"))
        return connectInput(event, data, QStringLiteral("pedals"));
    if (event == QLatin1String("action_disconnect_pedals")) {
        c->disconnectPedals();
        return reply(event, true);
    }
    if (event == QLatin1String("get_shifter_status"))
        return status(c->isShifterConnected(), c->shifterName());
    if (event == QLatin1String("action_connect_shifter"))
        return connectInput(event, data, QStringLiteral("shifter"));
    if (event == QLatin1String("action_disconnect_shifter")) {
        c->disconnectShifter();
        return reply(event, true);
    }
    if (event == QLatin1String("action_auto_connect")) {
        // The reply reports success once the attempt has been made, even if no device was found.
        // The four flags are read after the call and show what is connected at that moment,
        // including devices that were connected before; the receiver is not among them.
        c->autoConnectDevices();
        QJsonObject r = reply(event, true);
        r.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("transmitter"), c->isSerialConnected()},
                                                     {QStringLiteral("wheelbase"), c->isWheelBaseConnected()},
                                                     {QStringLiteral("pedals"), c->isPedalsConnected()},
                                                     {QStringLiteral("shifter"), c->isShifterConnected()}});
        return r;
    }
    if (event == QLatin1String("get_app_mode"))
        return query(event, QJsonObject{{QStringLiteral("mode"), QStringLiteral("pc")}});
    return unhandledEvent(event, QStringLiteral("device"));
}

} // namespace velarc
