#pragma once

#include "server/wshandler.h"

#include <QtGlobal>

#include <functional>

class QTimer;

namespace velarc {

// The car's live telemetry for the app: link statistics, GPS, sensor rows and
// the pinned dashboard. Changes are gathered and pushed at most once per
// tick, each kind as a whole snapshot; the dashboard goes out at once.
class WsTelemetryHandler : public WsHandler
{
    Q_OBJECT
public:
    static constexpr int PushIntervalMs = 250;
    static constexpr qint64 StaleAfterMs = 2000;

    WsTelemetryHandler(VelarcController *controller, QObject *parent = nullptr);

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;

    QJsonObject linkStatisticsObject() const;
    QJsonObject gpsObject() const;
    QJsonObject sensorListObject() const;
    QJsonObject dashboardObject() const;

    // Test seams: the tick interval and the wall clock (ms since the epoch).
    void setPushIntervalMs(int ms);
    void setClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }

private:
    void onTick();

    QTimer *m_timer;
    bool m_linkPending = false;
    bool m_sensorsPending = false;
    bool m_gpsPending = false;
    std::function<qint64()> m_nowMs;
};

} // namespace velarc
