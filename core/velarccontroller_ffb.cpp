// Wheel force feedback: the road feel from the car's G-forces on a 20 ms
// tick, the wheel's effects, the debounced save of the settings, and the
// receiver's force-feedback telemetry state.
#include "core/velarccontroller.h"

#include "core/inputdevice.h"
#include "profiles/profilemanager.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

// A value that is not a number takes the field's default instead of slipping
// through std::clamp as NaN (which the shaping would turn into full force).
float clampOr(float value, float lo, float hi, float fallback)
{
    return std::isnan(value) ? fallback : std::clamp(value, lo, hi);
}

FfbFeel clampedFeel(const FfbFeel &f)
{
    const FfbFeel d;
    FfbFeel out;
    out.cornering = clampOr(f.cornering, 0.0f, 2.0f, d.cornering);
    out.weight = clampOr(f.weight, 0.0f, 2.0f, d.weight);
    out.bumps = clampOr(f.bumps, 0.0f, 2.0f, d.bumps);
    out.smoothing = clampOr(f.smoothing, 0.0f, 1.0f, d.smoothing);
    return out;
}

float alphaFor(float tau)
{
    return 1.0f - std::exp(-VelarcController::FfbTickSeconds / tau);
}

} // namespace

// ---- settings ----

void VelarcController::loadWheelFfbSettings()
{
    const WheelFfbSettings s = m_profiles->activeWheelFfb();
    if (m_ffbSaveTimer)
        m_ffbSaveTimer->stop();
    m_ffbLoading = true;
    m_wheelFfb.strength = clampOr(s.strength, 0.0f, 1.0f, WheelFfbSettings{}.strength);
    // Through the setters, so the wheel follows at once.
    setWheelFfbCentering(s.centering);
    setWheelFfbNativeCentering(s.nativeCentering);
    m_wheelFfb.autoEngage = s.autoEngage;
    m_wheelFfb.feel = clampedFeel(s.feel);
    m_ffbLoading = false;
}

void VelarcController::scheduleWheelFfbSave()
{
    if (m_ffbLoading)
        return;
    if (!m_ffbSaveTimer) {
        m_ffbSaveTimer = new QTimer(this);
        m_ffbSaveTimer->setSingleShot(true);
        connect(m_ffbSaveTimer, &QTimer::timeout, this, [this] { m_profiles->setActiveWheelFfb(m_wheelFfb); });
    }
    m_ffbSaveTimer->start(m_ffbSaveDelayMs);
}

void VelarcController::setWheelFfbSaveDelayMs(int ms)
{
    m_ffbSaveDelayMs = std::max(0, ms);
}

void VelarcController::setWheelFfbStrength(float strength)
{
    m_wheelFfb.strength = clampOr(strength, 0.0f, 1.0f, WheelFfbSettings{}.strength);
    scheduleWheelFfbSave();
}

void VelarcController::setWheelFfbCentering(float centering)
{
    m_wheelFfb.centering = clampOr(centering, 0.0f, 1.0f, WheelFfbSettings{}.centering);
    scheduleWheelFfbSave();
    if (m_wheelBase && m_wheelFfbEnabled) {
        if (m_wheelFfb.centering > 0.0f)
            m_wheelBase->setCentering(m_wheelFfb.centering);
        else
            m_wheelBase->stopCentering();
    }
}

void VelarcController::setWheelFfbNativeCentering(float value)
{
    m_wheelFfb.nativeCentering = clampOr(value, 0.0f, 1.0f, WheelFfbSettings{}.nativeCentering);
    if (!m_wheelFfbEnabled && m_wheelBase->isConnected())
        m_wheelBase->setNativeCentering(m_wheelFfb.nativeCentering);
    scheduleWheelFfbSave();
}

void VelarcController::setWheelFfbAutoEngage(bool on)
{
    m_wheelFfb.autoEngage = on;
    scheduleWheelFfbSave();
}

void VelarcController::setWheelFfbFeel(const FfbFeel &feel)
{
    m_wheelFfb.feel = clampedFeel(feel);
    scheduleWheelFfbSave();
}

// ---- the wheel ----

bool VelarcController::isWheelFfbSupported() const
{
    return m_wheelBase->isConnected() && m_wheelBase->hasForceFeedback();
}

FfbCheckResult VelarcController::checkWheelFfb()
{
    return m_wheelBase ? m_wheelBase->checkFfb() : FfbCheckResult{};
}

bool VelarcController::enableWheelFfb()
{
    if (!isWheelFfbSupported())
        return false;
    if (!m_wheelBase->setConstantForce(0.0f)) {
        // A failed search has switched the wheel's own centring off: give it back.
        m_wheelBase->setNativeCentering(m_wheelFfb.nativeCentering);
        return false;
    }
    m_ffbLastSent = 0.0f;
    m_wheelBase->setNativeCentering(0.0f);
    if (m_wheelFfb.centering > 0.0f)
        m_wheelBase->setCentering(m_wheelFfb.centering);
    else
        m_wheelBase->stopCentering();
    // A wheel that is re-opened has lost its effects; the next tick sets them up again.
    connect(m_wheelBase, &InputDevice::connectedChanged, this, &VelarcController::onWheelBaseConnectedForFfb,
            Qt::UniqueConnection);
    m_ffbRestorePending = false;
    const bool was = m_wheelFfbEnabled;
    m_wheelFfbEnabled = true;
    if (!was)
        emit wheelFfbEnabledChanged(true);
    return true;
}

void VelarcController::disableWheelFfb()
{
    const bool was = m_wheelFfbEnabled;
    m_wheelFfbEnabled = false;
    m_ffbRestorePending = false;
    if (m_wheelBase) {
        m_wheelBase->stopConstantForce();
        m_wheelBase->stopCentering();
        m_wheelBase->setNativeCentering(m_wheelFfb.nativeCentering);
    }
    if (was)
        emit wheelFfbEnabledChanged(false);
}

bool VelarcController::setWheelForce(float x)
{
    if (!isWheelFfbSupported())
        return false;
    return m_wheelBase->setConstantForce(std::clamp(x, -1.0f, 1.0f));
}

float VelarcController::shapeWheelForce(float x) const
{
    const float a = std::abs(x) * m_wheelFfb.strength;
    if (!(a > 0.0f))
        return 0.0f;
    // A fixed lift over the wheel's friction above 2 % of full scale; below it ramps in.
    const float out = std::min(1.0f, 0.92f * a + 0.08f * std::min(1.0f, a / 0.02f));
    return x < 0.0f ? -out : out;
}

void VelarcController::onWheelBaseConnectedForFfb(bool connected)
{
    if (connected && m_wheelFfbEnabled)
        m_ffbRestorePending = true;
}

// ---- telemetry in ----

void VelarcController::onCarMotionForFfb(float lonG, float latG, float vertG, int lostFrames)
{
    m_ffbMotionLon = lonG;
    m_ffbMotionLat = latG;
    m_ffbMotionVert = vertG;
    m_ffbMotionReceived = true;
    m_ffbMotionClock.restart();
    ++m_ffbSampleCount;
    m_ffbLostCount += std::max(0, lostFrames);
    if (!m_ffbRateClock.isValid())
        m_ffbRateClock.start();

    m_receiverFfbWindow->stop();
    setReceiverFfbState(ReceiverFfbState::Detected);

    if (!m_ffbTimer->isActive())
        m_ffbTimer->start();
}

void VelarcController::onLinkStatisticsForFfb(const LinkStatistics &stats)
{
    m_ffbLinkStatsReceived = true;
    m_ffbUplinkQuality = stats.uplinkLinkQuality;
}

// ---- the tick ----

void VelarcController::onFfbTick()
{
    // 1. Motion statistics over each full second.
    if (m_ffbRateClock.isValid()) {
        const qint64 elapsed = m_ffbRateClock.elapsed();
        if (elapsed >= FfbRateWindowMs) {
            m_ffbFrameRate = float(double(m_ffbSampleCount) * 1000.0 / double(elapsed));
            const int total = m_ffbSampleCount + m_ffbLostCount;
            m_ffbLossPercent = total > 0 ? float(double(m_ffbLostCount) * 100.0 / double(total)) : 0.0f;
            m_ffbSampleCount = 0;
            m_ffbLostCount = 0;
            m_ffbRateClock.restart();
        }
    }

    // 2. Stale motion or a poor radio link must not be played.
    const bool linkGood = !(m_ffbLinkStatsReceived && m_ffbUplinkQuality < FfbMinUplinkQuality);
    const bool fresh = m_ffbMotionReceived && m_ffbMotionClock.isValid()
        && m_ffbMotionClock.elapsed() <= FfbMotionFreshMs && linkGood;

    // 3. Smoothing; without fresh motion everything decays to 0 in 0.25 s.
    float tau = 0.25f;
    float tauV = 0.25f;
    float lonTarget = 0.0f;
    float latTarget = 0.0f;
    float vertTarget = 0.0f;
    if (fresh) {
        tau = 0.02f + 0.08f * m_wheelFfb.feel.smoothing;
        tauV = 0.03f;
        lonTarget = m_ffbMotionLon;
        latTarget = m_ffbMotionLat;
        vertTarget = m_ffbMotionVert;
    }
    const float alpha = alphaFor(tau);
    const float alphaV = alphaFor(tauV);
    m_ffbLat += alpha * (latTarget - m_ffbLat);
    m_ffbLon += alpha * (lonTarget - m_ffbLon);
    m_ffbVert += alphaV * (vertTarget - m_ffbVert);
    m_ffbVertBaseline += (1.0f - std::exp(-0.04f)) * (m_ffbVert - m_ffbVertBaseline);

    // 4.-5.
    const float s = std::clamp(
        m_axisSettings.axes[AxisSettings::Steering].apply(scaledSteeringInput(), true), -1.0f, 1.0f);
    ++m_ffbTicks;

    // 6. Terms.
    const FfbFeel &feel = m_wheelFfb.feel;
    const float weight = std::clamp(m_ffbLon, -1.5f, 1.5f) * s * 0.35f * feel.weight;
    const float cornering = -m_ffbLat * 0.6f * feel.cornering;
    float bump = std::min(0.35f, 0.8f * std::max(0.0f, std::abs(m_ffbVert - m_ffbVertBaseline) - 0.05f))
        * feel.bumps;
    if (m_ffbTicks % 2 == 0)
        bump = -bump; // a vibration at half the tick rate
    float level = std::clamp(weight + cornering + bump, -1.0f, 1.0f);

    // 7. Settled.
    bool settled = false;
    if (!fresh && std::abs(level) < 0.002f
        && std::abs(m_ffbLat) + std::abs(m_ffbLon) + std::abs(m_ffbVert) < 0.005f) {
        level = 0.0f;
        settled = true;
    }

    // 8. Report.
    if (std::abs(level - m_ffbLastLevel) > 0.002f || (level == 0.0f && m_ffbLastLevel != 0.0f)) {
        m_ffbLastLevel = level;
        emit ffbLevelReceived(level);
    }

    // 9. The wheel; skipped while it is gone, and set up again when it is back.
    if (m_wheelFfbEnabled) {
        if (isWheelFfbSupported()) {
            const float out = shapeWheelForce(level);
            const bool restore = m_ffbRestorePending;
            m_ffbRestorePending = false;
            if (restore || std::abs(out - m_ffbLastSent) > 0.003f || m_ffbTicks % FfbRefreshEveryTicks == 0
                || (out == 0.0f && m_ffbLastSent != 0.0f)) {
                // A re-opened wheel has no effects: this search makes them, with the
                // spring and the wheel's own centring off.
                m_wheelBase->setConstantForce(out);
                m_ffbLastSent = out;
            }
            if (restore) {
                m_wheelBase->setNativeCentering(0.0f);
                const float c = m_wheelFfb.centering;
                if (c <= 0.0f)
                    m_wheelBase->stopCentering();
                else if (!m_wheelBase->isSpringRunning() || m_wheelBase->centeringStrength() != c)
                    m_wheelBase->setCentering(c);
            }
        } else {
            m_ffbRestorePending = true;
        }
    }

    // 10. Rest once settled, unless the car is being driven.
    if (settled && !m_running) {
        m_ffbFrameRate = 0.0f;
        m_ffbLossPercent = 0.0f;
        m_ffbLat = m_ffbLon = m_ffbVert = m_ffbVertBaseline = 0.0f;
        m_ffbSampleCount = 0;
        m_ffbLostCount = 0;
        m_ffbRateClock.invalidate();
        m_ffbTimer->stop();
    }
}

// ---- receiver force-feedback state ----

void VelarcController::setReceiverFfbWindowMs(int ms)
{
    m_receiverFfbWindow->setInterval(std::max(0, ms));
}

void VelarcController::onReceiverFfbWindowExpired()
{
    if (m_receiverFfbState == ReceiverFfbState::Checking)
        setReceiverFfbState(ReceiverFfbState::Missing);
}

} // namespace velarc
