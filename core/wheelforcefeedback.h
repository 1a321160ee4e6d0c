#pragma once

#include "core/crsftelemetry.h"
#include "core/ffbcheckresult.h"
#include "core/receiverffbstate.h"
#include "core/wheelffbsettings.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>

class QTimer;

namespace velarc {

class InputDevice;

// The wheel's force feedback: the road feel from the car's G-forces on a
// 20 ms tick, the wheel's effects, the debounced save of the settings, and
// whether the receiver sends the force-feedback telemetry at all. Fed by its
// owner with the car's motion, the link statistics and the stream's start
// and stop; reads the steering and the stream state through the given hooks.
class WheelForceFeedback : public QObject
{
    Q_OBJECT
public:
    static constexpr int TickMs = 20;
    static constexpr float TickSeconds = 0.02f;
    static constexpr int ReceiverWindowMs = 5000;
    static constexpr int SaveDelayMs = 500;
    static constexpr int MotionFreshMs = 300;
    static constexpr int MinUplinkQuality = 20;
    static constexpr int RefreshEveryTicks = 25;
    static constexpr int RateWindowMs = 1000;

    struct Hooks
    {
        std::function<float()> steering;     // the shaped steering, -1..1
        std::function<bool()> streaming;     // the channel stream runs
        std::function<void(const WheelFfbSettings &)> save;
    };

    WheelForceFeedback(InputDevice *wheel, Hooks hooks, QObject *parent);

    // The settings of a profile, taken without a save.
    void load(const WheelFfbSettings &settings);
    const WheelFfbSettings &settings() const { return m_settings; }
    void scheduleSave();
    // Writes a change still waiting for its debounced save.
    void flushPendingSave();

    bool enable();
    void disable();
    bool isEnabled() const { return m_enabled; }
    bool isSupported() const;
    FfbCheckResult check();
    bool setForce(float x);
    float shapeForce(float x) const;
    void setStrength(float strength);
    void setCentering(float centering);
    void setNativeCentering(float value);
    void setAutoEngage(bool on);
    void setFeel(const FfbFeel &feel);

    float frameRate() const { return m_frameRate; }
    float lossPercent() const { return m_lossPercent; }
    ReceiverFfbState receiverState() const { return m_receiverState; }

    // The stream's start and stop, and the transmitter's port closing.
    void streamStarted();
    void streamStopped();
    void transmitterClosed();

    void onCarMotion(float lonG, float latG, float vertG, int lostFrames);
    void onLinkStatistics(const velarc::LinkStatistics &stats);
    void onTick();

    // Test seams (defaults are the real intervals).
    void setSaveDelayMs(int ms);
    void setReceiverWindowMs(int ms);

signals:
    void levelChanged(float level);
    void enabledChanged(bool enabled);
    void receiverStateChanged(velarc::ReceiverFfbState state);

private:
    void onWheelConnected(bool connected);
    void onReceiverWindowExpired();
    void setReceiverState(ReceiverFfbState state);

    InputDevice *m_wheel = nullptr;
    Hooks m_hooks;
    WheelFfbSettings m_settings;
    bool m_enabled = false;
    bool m_loading = false;
    QTimer *m_tickTimer = nullptr;
    QTimer *m_saveTimer = nullptr;
    int m_saveDelayMs = SaveDelayMs;
    QTimer *m_receiverWindow = nullptr;
    ReceiverFfbState m_receiverState = ReceiverFfbState::Unknown;

    float m_lat = 0.0f; // smoothed G
    float m_lon = 0.0f;
    float m_vert = 0.0f;
    float m_vertBaseline = 0.0f;
    float m_lastLevel = 0.0f; // last reported
    float m_lastSent = 0.0f;  // last force written to the wheel
    int m_ticks = 0;
    bool m_restorePending = false; // the wheel was gone: set it up again on the next tick
    float m_frameRate = 0.0f;
    float m_lossPercent = 0.0f;
    // The road-feel inputs, as telemetry intake hands them over.
    float m_motionLon = 0.0f;
    float m_motionLat = 0.0f;
    float m_motionVert = 0.0f;
    bool m_motionReceived = false;
    QElapsedTimer m_motionClock;
    int m_sampleCount = 0;
    int m_lostCount = 0;
    QElapsedTimer m_rateClock;
    bool m_linkStatsReceived = false;
    int m_uplinkQuality = 0;
};

} // namespace velarc
