#pragma once

#include "server/wshandler.h"

class QTimer;

namespace velarc {

// The station side of race control: stop, release, caps, reverse and the
// watchdog on the controller's lounge state, answered with that state; pushes
// the state on every change and a live snapshot of the car every 100 ms.
class WsLoungeHandler : public WsHandler
{
    Q_OBJECT
public:
    static constexpr int LiveIntervalMs = 100;
    static constexpr const char *HelicopterRefusal = "Race control is for RC cars; this station drives a helicopter";

    WsLoungeHandler(VelarcController *controller, QObject *parent = nullptr);

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;

    QJsonObject loungeState() const;
    QJsonObject liveObject() const;

    // Test seam.
    void setLiveIntervalMs(int ms);

private:
    void pushState();

    QTimer *m_liveTimer;
};

} // namespace velarc
