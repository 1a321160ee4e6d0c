#pragma once

#include <QList>

namespace velarc {

class VelarcController;
class WebSocketServer;
class WsHandler;

// Builds the API handlers with (controller, server) and registers them with
// the server in their fixed order; the handlers are the server's children.
QList<WsHandler *> registerApiHandlers(WebSocketServer *server, VelarcController *controller);

} // namespace velarc
