#pragma once

#include "core/steeringhealth.h"

#include <QObject>

namespace velarc {

// Watches every transmitted car frame for steering that silently fails:
// endpoints too close to move CH1, a turning wheel CH1 does not follow, or
// a wheel base that sends nothing while the pedals move.
class SteeringMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr int WindowMs = 1500;
    static constexpr int MinEndpointSpan = 100;
    static constexpr float MoveThreshold = 0.01f;
    static constexpr float SteeringRangeThreshold = 0.25f;
    static constexpr int MinChannelRange = 16;
    static constexpr float PedalRangeThreshold = 0.3f;
    static constexpr int NoInputWindows = 3;

    explicit SteeringMonitor(QObject *parent = nullptr);

    SteeringHealth health() const { return m_health; }
    void update(float steering, int channel1, float throttle, float brake, int steeringLeft, int steeringCenter,
                int steeringRight, int frameMs);
    void reset();

signals:
    void healthChanged(velarc::SteeringHealth health);

private:
    void setHealth(SteeringHealth h);

    SteeringHealth m_health = SteeringHealth::Ok;
    bool m_referenceTaken = false;
    bool m_wheelMoved = false;
    float m_reference = 0.0f;
    int m_noInputWindows = 0;
    int m_windowMs = 0;
    bool m_windowRestart = true;
    float m_steerMin = 0.0f, m_steerMax = 0.0f;
    int m_chMin = 0, m_chMax = 0;
    float m_pedalMin = 0.0f, m_pedalMax = 0.0f;
};

} // namespace velarc
