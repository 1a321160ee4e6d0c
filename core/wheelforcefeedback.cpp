/*
 * Turns the car's G-forces into a force for the wheel. onCarMotion() only stores a sample and
 * starts the tick timer; onTick() then smooths the sample, mixes it with the steering into a
 * level, reports that level and, while enabled, writes the shaped force. When motion stops coming,
 * the level decays to zero and the tick stops itself once the stream is off too. The setters
 * clamp, store and restart a delayed save. Apart from this, the stream calls and one single-shot
 * timer decide whether the receiver counts as sending motion at all.
 */
#include "core/wheelforcefeedback.h"

#include "core/inputdevice.h"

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
    // A default-constructed feel supplies the replacements for NaN: a cornering of NaN becomes
    // 1.0, while 3.0 is clamped to 2.0.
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
    // The share of the remaining distance a low-pass filter covers in one tick: tau 0.25 s gives
    // about 0.077, tau 0.02 s about 0.63. tau must be above 0.
    return 1.0f - std::exp(-WheelForceFeedback::TickSeconds / tau);
}

} // namespace

// ---- settings ----

WheelForceFeedback::WheelForceFeedback(InputDevice *wheel, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_wheel(wheel)
    , m_hooks(std::move(hooks))
{
    // The tick is not started here; the first motion sample does that.
    m_tickTimer = new QTimer(this);
    m_tickTimer->setTimerType(Qt::PreciseTimer);
    m_tickTimer->setInterval(TickMs);
    connect(m_tickTimer, &QTimer::timeout, this, &WheelForceFeedback::onTick);

    m_receiverWindow = new QTimer(this);
    m_receiverWindow->setSingleShot(true);
    m_receiverWindow->setInterval(ReceiverWindowMs);
    connect(m_receiverWindow, &QTimer::timeout, this, &WheelForceFeedback::onReceiverWindowExpired);
}

void WheelForceFeedback::load(const WheelFfbSettings &s)
{
    // The save callback reads m_settings when it fires, so a save left pending would write the
    // newly loaded values. To keep a waiting change, call flushPendingSave() before loading.
    if (m_saveTimer)
        m_saveTimer->stop();
    // The setters below end in scheduleSave(), which returns at once while this is set.
    m_loading = true;
    m_settings.strength = clampOr(s.strength, 0.0f, 1.0f, WheelFfbSettings{}.strength);
    // Through the setters, so the wheel follows at once.
    setCentering(s.centering);
    setNativeCentering(s.nativeCentering);
    m_settings.autoEngage = s.autoEngage;
    m_settings.feel = clampedFeel(s.feel);
    m_loading = false;
}

void WheelForceFeedback::scheduleSave()
{
    if (m_loading)
        return;
    if (!m_saveTimer) {
        m_saveTimer = new QTimer(this);
        m_saveTimer->setSingleShot(true);
        connect(m_saveTimer, &QTimer::timeout, this, [this] { m_hooks.save(m_settings); });
    }
    // Each further change restarts the delay, so dragging a slider leads to one save after it
    // comes to rest.
    m_saveTimer->start(m_saveDelayMs);
}

void WheelForceFeedback::flushPendingSave()
{
    if (m_saveTimer && m_saveTimer->isActive()) {
        m_saveTimer->stop();
        m_hooks.save(m_settings);
    }
}

void WheelForceFeedback::setSaveDelayMs(int ms)
{
    m_saveDelayMs = std::max(0, ms);
}

void WheelForceFeedback::setStrength(float strength)
{
    // Nothing is sent to the wheel here: the next tick shapes its force with the new strength.
    m_settings.strength = clampOr(strength, 0.0f, 1.0f, WheelFfbSettings{}.strength);
    scheduleSave();
}

void WheelForceFeedback::setCentering(float centering)
{
    m_settings.centering = clampOr(centering, 0.0f, 1.0f, WheelFfbSettings{}.centering);
    scheduleSave();
    // The spring belongs to enabled force feedback. While that is off the value is only stored,
    // and enable() applies it.
    if (m_wheel && m_enabled) {
        if (m_settings.centering > 0.0f)
            m_wheel->setCentering(m_settings.centering);
        else
            m_wheel->stopCentering();
    }
}

void WheelForceFeedback::setNativeCentering(float value)
{
    m_settings.nativeCentering = clampOr(value, 0.0f, 1.0f, WheelFfbSettings{}.nativeCentering);
    // While force feedback is enabled the wheel's own centring stays off, so the new value is only
    // kept until disable() gives it back.
    if (!m_enabled && m_wheel->isConnected())
        m_wheel->setNativeCentering(m_settings.nativeCentering);
    scheduleSave();
}

void WheelForceFeedback::setAutoEngage(bool on)
{
    m_settings.autoEngage = on;
    scheduleSave();
}

void WheelForceFeedback::setFeel(const FfbFeel &feel)
{
    m_settings.feel = clampedFeel(feel);
    scheduleSave();
}

// ---- the wheel ----

bool WheelForceFeedback::isSupported() const
{
    return m_wheel->isConnected() && m_wheel->hasForceFeedback();
}

FfbCheckResult WheelForceFeedback::check()
{
    return m_wheel ? m_wheel->checkFfb() : FfbCheckResult{};
}

bool WheelForceFeedback::enable()
{
    if (!isSupported())
        return false;
    // A zero force first shows whether the wheel takes the effect at all, before its centring is
    // changed and the state turns to enabled.
    if (!m_wheel->setConstantForce(0.0f)) {
        // A failed search has switched the wheel's own centring off: give it back.
        m_wheel->setNativeCentering(m_settings.nativeCentering);
        return false;
    }
    m_lastSent = 0.0f;
    m_wheel->setNativeCentering(0.0f);
    if (m_settings.centering > 0.0f)
        m_wheel->setCentering(m_settings.centering);
    else
        m_wheel->stopCentering();
    // A wheel that is re-opened has lost its effects; the next tick sets them up again.
    connect(m_wheel, &InputDevice::connectedChanged, this, &WheelForceFeedback::onWheelConnected,
            Qt::UniqueConnection);
    // The wheel has just been set up, so the next tick need not do it again.
    m_restorePending = false;
    const bool was = m_enabled;
    m_enabled = true;
    if (!was)
        emit enabledChanged(true);
    return true;
}

void WheelForceFeedback::disable()
{
    // The effects are stopped and the native centring is written even if force feedback was
    // already off; only the signal depends on the former state. The connection to connectedChanged
    // stays, and onWheelConnected() ignores it while disabled.
    const bool was = m_enabled;
    m_enabled = false;
    m_restorePending = false;
    if (m_wheel) {
        m_wheel->stopConstantForce();
        m_wheel->stopCentering();
        m_wheel->setNativeCentering(m_settings.nativeCentering);
    }
    if (was)
        emit enabledChanged(false);
}

bool WheelForceFeedback::setForce(float x)
{
    if (!isSupported())
        return false;
    // Sent as given, without the strength or the friction lift of shapeForce().
    return m_wheel->setConstantForce(std::clamp(x, -1.0f, 1.0f));
}

float WheelForceFeedback::shapeForce(float x) const
{
    // With strength 0.35, x = 0.5 gives a = 0.175 and 0.161 + 0.08 = 0.241. At a = 0.01 only half
    // the lift applies: 0.0092 + 0.04 = 0.0492.
    const float a = std::abs(x) * m_settings.strength;
    // Written as a negation so that NaN also ends up as no force.
    if (!(a > 0.0f))
        return 0.0f;
    // A fixed lift over the wheel's friction above 2 % of full scale; below it ramps in.
    const float out = std::min(1.0f, 0.92f * a + 0.08f * std::min(1.0f, a / 0.02f));
    return x < 0.0f ? -out : out;
}

void WheelForceFeedback::onWheelConnected(bool connected)
{
    if (connected && m_enabled)
        m_restorePending = true;
}

// ---- telemetry in ----

void WheelForceFeedback::onCarMotion(float lonG, float latG, float vertG, int lostFrames)
{
    m_motionLon = lonG;
    m_motionLat = latG;
    m_motionVert = vertG;
    m_motionReceived = true;
    m_motionClock.restart();
    ++m_sampleCount;
    m_lostCount += std::max(0, lostFrames);
    if (!m_rateClock.isValid())
        m_rateClock.start();

    // A motion sample is the proof the window waits for. It also turns an earlier Missing into
    // Detected, however late it comes.
    m_receiverWindow->stop();
    setReceiverState(ReceiverFfbState::Detected);

    if (!m_tickTimer->isActive())
        m_tickTimer->start();
}

void WheelForceFeedback::onLinkStatistics(const LinkStatistics &stats)
{
    m_linkStatsReceived = true;
    m_uplinkQuality = stats.uplinkLinkQuality;
}

// ---- the tick ----

void WheelForceFeedback::onTick()
{
    // 1. Motion statistics over each full second.
    if (m_rateClock.isValid()) {
        const qint64 elapsed = m_rateClock.elapsed();
        if (elapsed >= RateWindowMs) {
            // Divided by the time that really passed, since a tick can come late. 45 samples and 5
            // lost frames in 1000 ms give 45 per second and 10 % loss.
            m_frameRate = float(double(m_sampleCount) * 1000.0 / double(elapsed));
            const int total = m_sampleCount + m_lostCount;
            m_lossPercent = total > 0 ? float(double(m_lostCount) * 100.0 / double(total)) : 0.0f;
            m_sampleCount = 0;
            m_lostCount = 0;
            m_rateClock.restart();
        }
    }

    // 2. Stale motion or a poor radio link must not be played.
    const bool linkGood = !(m_linkStatsReceived && m_uplinkQuality < MinUplinkQuality);
    // Until the first link statistics arrive, the link counts as good.
    const bool fresh = m_motionReceived && m_motionClock.isValid()
        && m_motionClock.elapsed() <= MotionFreshMs && linkGood;

    // 3. Smoothing; without fresh motion everything decays to 0 in 0.25 s.
    float tau = 0.25f;
    float tauV = 0.25f;
    float lonTarget = 0.0f;
    float latTarget = 0.0f;
    float vertTarget = 0.0f;
    if (fresh) {
        // Smoothing 0, 0.5 and 1 give time constants of 20, 60 and 100 ms. The vertical axis keeps
        // a fixed 30 ms, so the setting does not blur bumps.
        tau = 0.02f + 0.08f * m_settings.feel.smoothing;
        tauV = 0.03f;
        lonTarget = m_motionLon;
        latTarget = m_motionLat;
        vertTarget = m_motionVert;
    }
    const float alpha = alphaFor(tau);
    const float alphaV = alphaFor(tauV);
    m_lat += alpha * (latTarget - m_lat);
    m_lon += alpha * (lonTarget - m_lon);
    m_vert += alphaV * (vertTarget - m_vert);
    // Follows the vertical G slowly, with a time constant of 0.5 s, so a steady offset cancels out
    // and only quick changes count as bumps.
    m_vertBaseline += (1.0f - std::exp(-0.04f)) * (m_vert - m_vertBaseline);

    // 4.-5.
    const float s = std::clamp(m_hooks.steering(), -1.0f, 1.0f);
    ++m_ticks;

    // 6. Terms.
    const FfbFeel &feel = m_settings.feel;
    // The wheel gets heavier only when turned: 1 G at half steering and gain 1 gives 0.175, and at
    // centre the term is 0.
    const float weight = std::clamp(m_lon, -1.5f, 1.5f) * s * 0.35f * feel.weight;
    const float cornering = -m_lat * 0.6f * feel.cornering;
    // The first 0.05 G of deviation is ignored: 0.25 G gives 0.8 * 0.20 = 0.16. The gain comes
    // after the cap of 0.35, so with bumps at 2 the term can reach 0.7.
    float bump = std::min(0.35f, 0.8f * std::max(0.0f, std::abs(m_vert - m_vertBaseline) - 0.05f))
        * feel.bumps;
    if (m_ticks % 2 == 0)
        bump = -bump; // a vibration at half the tick rate
    float level = std::clamp(weight + cornering + bump, -1.0f, 1.0f);

    // 7. Settled.
    bool settled = false;
    // Exponential decay never quite reaches zero, so small remains are cut off here. Fresh motion
    // prevents this even at 0 G.
    if (!fresh && std::abs(level) < 0.002f
        && std::abs(m_lat) + std::abs(m_lon) + std::abs(m_vert) < 0.005f) {
        level = 0.0f;
        settled = true;
    }

    // 8. Report.
    if (std::abs(level - m_lastLevel) > 0.002f || (level == 0.0f && m_lastLevel != 0.0f)) {
        // Compared with the last reported level, not the last computed one, so slow drifts add up
        // until they are reported. The level is reported whether or not the wheel is enabled.
        m_lastLevel = level;
        emit levelChanged(level);
    }

    // 9. The wheel; skipped while it is gone, and set up again when it is back.
    if (m_enabled) {
        if (isSupported()) {
            const float out = shapeForce(level);
            const bool restore = m_restorePending;
            m_restorePending = false;
            // Small changes are held back to spare the wheel traffic, but the force is repeated
            // every 25 ticks, half a second, and a return to exactly zero is written at once.
            if (restore || std::abs(out - m_lastSent) > 0.003f || m_ticks % RefreshEveryTicks == 0
                || (out == 0.0f && m_lastSent != 0.0f)) {
                // A re-opened wheel has no effects: this search makes them, with the
                // spring and the wheel's own centring off.
                m_wheel->setConstantForce(out);
                m_lastSent = out;
            }
            // After the force, because setting up the effects turns the spring off. A spring
            // already running at the right strength is left alone.
            if (restore) {
                m_wheel->setNativeCentering(0.0f);
                const float c = m_settings.centering;
                if (c <= 0.0f)
                    m_wheel->stopCentering();
                else if (!m_wheel->isSpringRunning() || m_wheel->centeringStrength() != c)
                    m_wheel->setCentering(c);
            }
        } else {
            m_restorePending = true;
        }
    }

    // 10. Rest once settled, unless the car is being driven.
    if (settled && !m_hooks.streaming()) {
        // The step above has already had its chance to write the zero force. Everything is cleared
        // so that the next motion starts from rest with a new rate window.
        m_frameRate = 0.0f;
        m_lossPercent = 0.0f;
        m_lat = m_lon = m_vert = m_vertBaseline = 0.0f;
        m_sampleCount = 0;
        m_lostCount = 0;
        m_rateClock.invalidate();
        m_tickTimer->stop();
    }
}

// ---- receiver force-feedback state ----

void WheelForceFeedback::setReceiverWindowMs(int ms)
{
    m_receiverWindow->setInterval(std::max(0, ms));
}

void WheelForceFeedback::onReceiverWindowExpired()
{
    // Only an open question turns into Missing; a receiver already detected keeps its state.
    if (m_receiverState == ReceiverFfbState::Checking)
        setReceiverState(ReceiverFfbState::Missing);
}

void WheelForceFeedback::setReceiverState(ReceiverFfbState state)
{
    if (state == m_receiverState)
        return;
    m_receiverState = state;
    emit receiverStateChanged(state);
}

void WheelForceFeedback::streamStarted()
{
    // Each stream start asks anew, even if an earlier one had found the telemetry.
    if (m_receiverState != ReceiverFfbState::Checking)
        setReceiverState(ReceiverFfbState::Checking);
    m_receiverWindow->start();
}

void WheelForceFeedback::streamStopped()
{
    m_receiverWindow->stop();
    // Stopped before the window ran out, so there is no verdict. Detected and Missing stay as they
    // are.
    if (m_receiverState == ReceiverFfbState::Checking)
        setReceiverState(ReceiverFfbState::Unknown);
}

void WheelForceFeedback::transmitterClosed()
{
    m_receiverWindow->stop();
    setReceiverState(ReceiverFfbState::Unknown);
}

} // namespace velarc
