#pragma once

#include "server/wshandler.h"

namespace velarc {

// The user's ESC presets (neutral, full forward, full reverse) held by the
// profile manager; forwards its change signal as a push.
class WsEscPresetHandler : public WsHandler
{
    Q_OBJECT
public:
    WsEscPresetHandler(VelarcController *controller, QObject *parent = nullptr);

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;
};

} // namespace velarc
