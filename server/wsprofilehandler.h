#pragma once

#include "server/wshandler.h"

namespace velarc {

// Profile management for the app: list, switch, create, rename, duplicate,
// delete, export and import, each one profile manager call; forwards the
// manager's active-profile and list signals as pushes.
class WsProfileHandler : public WsHandler
{
    Q_OBJECT
public:
    WsProfileHandler(VelarcController *controller, QObject *parent = nullptr);

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;

private:
    QJsonObject importProfile(const QString &event, const QJsonObject &data);
};

} // namespace velarc
