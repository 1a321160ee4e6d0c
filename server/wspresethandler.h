#pragma once

#include "server/wshandler.h"

namespace velarc {

// The user presets of the presets panels ("controls" and "ffb"): capturing
// and applying is the controller's, storing the profile manager's.
class WsPresetHandler : public WsHandler
{
    Q_OBJECT
public:
    WsPresetHandler(VelarcController *controller, QObject *parent = nullptr);

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;

    // {"kind", "presets": [{"id", "name", "modifiedAt"}]} in the manager's order.
    QJsonObject presetList(const QString &kind) const;
};

} // namespace velarc
