#pragma once

#include "server/wshandler.h"

namespace velarc {

class InputDevice;

// Read-only view of what the driver does: processed inputs and the 16
// channels (also pushed on every monitor tick), a device's raw state and its
// buttons, and the pit limiter.
class WsInputHandler : public WsHandler
{
    Q_OBJECT
public:
    static constexpr int MaxButtons = 128;
    static constexpr int MaxPovs = 4;
    static constexpr int AxisCount = 8;

    WsInputHandler(VelarcController *controller, QObject *parent = nullptr);

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;

    QJsonObject inputState() const;

private:
    InputDevice *device(const QString &word) const;
};

} // namespace velarc
