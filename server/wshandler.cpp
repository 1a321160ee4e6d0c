/*
 * Keeps the controller pointer for the derived handlers, without owning it, and builds the error
 * reply that they return for an event they do not know.
 */
#include "server/wshandler.h"

namespace velarc {

WsHandler::WsHandler(VelarcController *controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
{
}

WsHandler::~WsHandler() = default;

QJsonObject WsHandler::unhandledEvent(const QString &event, const QString &handlerWord)
{
    return QJsonObject{
        {QStringLiteral("event"), QStringLiteral("error")},
        {QStringLiteral("source"), event},
        {QStringLiteral("message"), QStringLiteral("Unhandled event in %1 handler").arg(handlerWord)},
    };
}

} // namespace velarc
