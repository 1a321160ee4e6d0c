#include "server/apihandlers.h"

#include "server/websocketserver.h"
#include "server/wsaxishandler.h"
#include "server/wsdevicehandler.h"
#include "server/wsfirmwarehandler.h"
#include "server/wsinputhandler.h"
#include "server/wsloungehandler.h"
#include "server/wssocupdatehandler.h"
#include "server/wstransmissionhandler.h"

namespace velarc {

QList<WsHandler *> registerApiHandlers(WebSocketServer *server, VelarcController *controller)
{
    // The order of the API's handler table; the places between are the
    // handlers still to come (button, profile, ESC preset, preset,
    // calibration, LED, security, helicopter, telemetry, receiver).
    const QList<WsHandler *> handlers{
        new WsDeviceHandler(controller, server),
        new WsTransmissionHandler(controller, server),
        new WsInputHandler(controller, server),
        new WsAxisHandler(controller, server),
        new WsFirmwareHandler(controller, server),
        new WsSocUpdateHandler(controller, server),
        new WsLoungeHandler(controller, server),
    };
    for (WsHandler *h : handlers)
        server->registerHandler(h);
    return handlers;
}

} // namespace velarc
