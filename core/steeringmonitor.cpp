/*
 * Condenses a stream of steering, CH1 and pedal values into one health state and signals when it
 * changes. Each update tests the calibration endpoints first, then compares the wheel with the
 * first sample seen, then widens the minimum and maximum of all three inputs until 1500 ms of
 * frame time has gathered and the window is judged. Wheel movement stays latched until reset,
 * which also asks for a new reference and window.
 */
#include "core/steeringmonitor.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace velarc {

QString steeringHealthCode(int health)
{
    switch (health) {
    case int(SteeringHealth::CalibrationInvalid): return QStringLiteral("calibration_invalid");
    case int(SteeringHealth::NotReachingChannel): return QStringLiteral("not_reaching_channel");
    case int(SteeringHealth::NoInput): return QStringLiteral("no_input");
    default: return QStringLiteral("ok");
    }
}

QString steeringHealthMessage(int health)
{
    switch (health) {
    case int(SteeringHealth::CalibrationInvalid):
        return QCoreApplication::translate("SteeringMonitor",
                                           "Steering calibration is invalid (left and right are almost the same), so "
                                           "the car's steering can't move. Recalibrate the steering.");
    case int(SteeringHealth::NotReachingChannel):
        return QCoreApplication::translate("SteeringMonitor",
                                           "The wheel is turning but the car's steering channel (CH1) isn't moving. "
                                           "Check the steering calibration and settings.");
    case int(SteeringHealth::NoInput):
        return QCoreApplication::translate("SteeringMonitor",
                                           "No steering input from the wheel. Turn the wheel; if nothing changes, "
                                           "reconnect the wheel base.");
    default:
        return QString();
    }
}

SteeringMonitor::SteeringMonitor(QObject *parent)
    : QObject(parent)
{
}

void SteeringMonitor::setHealth(SteeringHealth h)
{
    if (h == m_health)
        return;
    m_health = h;
    emit healthChanged(h);
}

void SteeringMonitor::reset()
{
    m_referenceTaken = false;
    m_wheelMoved = false;
    m_noInputWindows = 0;
    m_windowMs = 0;
    m_windowRestart = true;
    setHealth(SteeringHealth::Ok);
}

void SteeringMonitor::update(float steering, int channel1, float throttle, float brake, int steeringLeft,
                             int steeringCenter, int steeringRight, int frameMs)
{
    const bool defaults = steeringLeft == 0 && steeringCenter == 1024 && steeringRight == 2047;
    // A span of exactly 100 passes, while 1000 and 1099 differ by 99 and are invalid. The early
    // return leaves the window as it is, so gathering goes on from there once the endpoints are
    // usable.
    if (!defaults && std::abs(steeringRight - steeringLeft) < MinEndpointSpan) {
        setHealth(SteeringHealth::CalibrationInvalid);
        return;
    }
    if (m_health == SteeringHealth::CalibrationInvalid)
        setHealth(SteeringHealth::Ok);

    if (!m_referenceTaken) {
        m_reference = steering;
        m_referenceTaken = true;
    }
    // Measured from the first sample rather than the previous one, so a slow turn still adds up to
    // more than 0.01. Once latched, NoInput cannot be raised before the next reset.
    if (!m_wheelMoved && std::fabs(steering - m_reference) > MoveThreshold) {
        m_wheelMoved = true;
        m_noInputWindows = 0;
        if (m_health == SteeringHealth::NoInput)
            setHealth(SteeringHealth::Ok);
    }

    const float pedal = std::max(throttle, brake);
    if (m_windowRestart) {
        m_steerMin = m_steerMax = steering;
        m_chMin = m_chMax = channel1;
        m_pedalMin = m_pedalMax = pedal;
        m_windowRestart = false;
    } else {
        m_steerMin = std::min(m_steerMin, steering);
        m_steerMax = std::max(m_steerMax, steering);
        m_chMin = std::min(m_chMin, channel1);
        m_chMax = std::max(m_chMax, channel1);
        m_pedalMin = std::min(m_pedalMin, pedal);
        m_pedalMax = std::max(m_pedalMax, pedal);
    }

    m_windowMs += frameMs;
    if (m_windowMs < WindowMs)
        return;
    m_windowMs = 0;
    m_windowRestart = true;

    // Steering from -0.1 to 0.2 while CH1 goes from 1000 to 1010 gives 0.3 against 10, below the
    // 16 steps required. A window with less steering proves nothing and leaves an earlier fault
    // standing.
    if (m_steerMax - m_steerMin > SteeringRangeThreshold) {
        if (m_chMax - m_chMin < MinChannelRange)
            setHealth(SteeringHealth::NotReachingChannel);
        else if (m_health == SteeringHealth::NotReachingChannel)
            setHealth(SteeringHealth::Ok);
    } else if (!m_wheelMoved && m_pedalMax - m_pedalMin > PedalRangeThreshold) {
        // The windows need not follow each other: one without pedal movement leaves the count
        // alone.
        ++m_noInputWindows;
        if (m_noInputWindows >= NoInputWindows && m_health == SteeringHealth::Ok)
            setHealth(SteeringHealth::NoInput);
    }
}

} // namespace velarc
