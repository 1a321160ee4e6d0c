/*
 * Creates the set of handlers that serve the WebSocket API and registers them with the server.
 * Each one gets the same controller and the server itself, so they share one application state and
 * one connection point. A new handler takes effect by joining the list here.
 */
#include "server/apihandlers.h"

#include "server/websocketserver.h"
#include "server/wsaxishandler.h"
#include "server/wsbuttonhandler.h"
#include "server/wscalibrationhandler.h"
#include "server/wsdevicehandler.h"
#include "server/wsescpresethandler.h"
#include "server/wsfirmwarehandler.h"
#include "server/wshelicopterhandler.h"
#include "server/wsinputhandler.h"
#include "server/wsledhandler.h"
#include "server/wsloungehandler.h"
#include "server/wspresethandler.h"
#include "server/wsprofilehandler.h"
#include "server/wsreceiverhandler.h"
#include "server/wssecurityhandler.h"
#include "server/wssocupdatehandler.h"
#include "server/wstelemetryhandler.h"
#include "server/wstransmissionhandler.h"

namespace velarc {

// The server must not be null, as registration calls into it. Each call builds a new set, so call
// it once per server.
QList<WsHandler *> registerApiHandlers(WebSocketServer *server, VelarcController *controller)
{
    // The order of the API's handler table.
    const QList<WsHandler *> handlers{
        new WsDeviceHandler(controller, server),
        new WsTransmissionHandler(controller, server),
        new WsInputHandler(controller, server),
        new WsAxisHandler(controller, server),
        new WsButtonHandler(controller, server),
        new WsProfileHandler(controller, server),
        new WsEscPresetHandler(controller, server),
        new WsPresetHandler(controller, server),
        new WsFirmwareHandler(controller, server),
        new WsSocUpdateHandler(controller, server),
        new WsCalibrationHandler(controller, server),
        new WsLedHandler(controller, server),
        new WsSecurityHandler(controller, server),
        new WsHelicopterHandler(controller, server),
        new WsTelemetryHandler(controller, server),
        new WsReceiverHandler(controller, server),
        new WsLoungeHandler(controller, server),
    };
    // Registration starts only after the whole list is built, and follows its order.
    for (WsHandler *h : handlers)
        server->registerHandler(h);
    // The pointers are for access only: the server, as parent, deletes the handlers.
    return handlers;
}

} // namespace velarc
