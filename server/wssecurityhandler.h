#pragma once

#include "server/wshandler.h"

namespace velarc {

// The transmitter allow-list: status, provisioning mode, removal of ids, and
// a push when the connected transmitter's acceptance changes.
class WsSecurityHandler : public WsHandler
{
    Q_OBJECT
public:
    WsSecurityHandler(VelarcController *controller, QObject *parent = nullptr);

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;
};

} // namespace velarc
