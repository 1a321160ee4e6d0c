/*
 * Connects the app to the controller's device security object: it reports the present
 * transmitter's status, switches provisioning mode and removes ids from the allow-list. Requests
 * act on that object directly, while the controller's signal brings changes of authorization back
 * as a push. The handler keeps no state of its own, so each answer is read afresh.
 */
#include "server/wssecurityhandler.h"

#include "core/devicesecurity.h"
#include "core/velarccontroller.h"
#include "server/wsvalues.h"

#include <QJsonArray>

namespace velarc {

using namespace wsvalues;

WsSecurityHandler::WsSecurityHandler(VelarcController *controller, QObject *parent)
    : WsHandler(controller, parent)
{
    connect(controller, &VelarcController::transmitterAuthorizationChanged, this, [this](bool authorized) {
        // The flag comes with the signal, the id is read at that moment. The this-> is needed
        // because the constructor's parameter controller hides the method of that name.
        emit pushEvent(QStringLiteral("event_transmitter_authorization"),
                       QJsonObject{{QStringLiteral("authorized"), authorized},
                                   {QStringLiteral("deviceId"), this->controller()->deviceSecurity()->currentDeviceId()}});
    });
}

QStringList WsSecurityHandler::supportedEvents() const
{
    return {QStringLiteral("get_transmitter_security"), QStringLiteral("action_set_provisioning_mode"),
            QStringLiteral("action_remove_authorized_device")};
}

QJsonObject WsSecurityHandler::handle(const QString &event, const QJsonObject &data)
{
    DeviceSecurity *security = controller()->deviceSecurity();
    if (event == QLatin1String("get_transmitter_security")) {
        // The app tells platforms apart by this word and knows this one as "windows".
        return query(QStringLiteral("transmitter_security"),
                     QJsonObject{{QStringLiteral("authorized"), controller()->isTransmitterAuthorized()},
                                 {QStringLiteral("deviceId"), security->currentDeviceId()},
                                 {QStringLiteral("provisioningMode"), security->isProvisioningMode()},
                                 {QStringLiteral("authorizedDevices"), QJsonArray::fromStringList(security->authorizedDevices())},
                                 {QStringLiteral("platform"), QStringLiteral("windows")}});
    }
    if (event == QLatin1String("action_set_provisioning_mode")) {
        // A missing or non-boolean value reads as false, so a malformed request can switch the
        // mode off but not on.
        security->setProvisioningMode(boolOr(data, QStringLiteral("enabled"), false));
        return reply(event, true);
    }
    if (event == QLatin1String("action_remove_authorized_device")) {
        const QString id = stringOr(data, QStringLiteral("deviceId"));
        if (id.isEmpty())
            return failure(event, QStringLiteral("Missing 'deviceId' parameter"));
        // No result is looked at: the reply reports success whether or not the id was on the list.
        security->removeAuthorizedDevice(id);
        return reply(event, true);
    }
    return unhandledEvent(event, QStringLiteral("security"));
}

} // namespace velarc
