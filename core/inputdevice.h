#pragma once

#include "core/deviceconnection.h"
#include "core/ffbcheckresult.h"
#include "core/inputdeviceinfo.h"
#include "platform/gamecontrollersystem.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace velarc {

// One game controller (wheel base, pedals, shifter, joystick, throttle):
// normalised axes, debounced buttons and hats, the mapping of axes onto the
// car's inputs, and the force-feedback effects of a wheel base.
//
// Axis indices 0..7: X, X rotation, Y rotation, Z rotation, Y, Z, slider 1,
// slider 2. Axis values run -1..1; a pedal reads -1 released and 1 pressed.
class InputDevice : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(float steering READ steering NOTIFY stateChanged)
    Q_PROPERTY(float throttle READ throttle NOTIFY stateChanged)
    Q_PROPERTY(float brake READ brake NOTIFY stateChanged)

public:
    static constexpr int AxisCount = 8;
    static constexpr int ButtonCount = 128;
    static constexpr int PovCount = 4;

    static constexpr double AxisDeadzone = 0.02;
    static constexpr double FirstMoveThreshold = 0.1;     // an untouched axis reads -1 until it leaves this band
    static constexpr int DebouncePolls = 4;               // equal readings before a button changes
    static constexpr int CombinedPedalsCheckPoll = 30;
    static constexpr double CombinedPedalsCenterLimit = 0.95;
    static constexpr double CombinedPedalsTolerance = 0.5;
    static constexpr double RestStep = 0.05;              // less change than this is a steady poll
    static constexpr int RestPolls = 14;                  // steady polls before the centred flag may change
    static constexpr int RestCountLimit = 1000;
    static constexpr double RestCenteredBand = 0.3;
    static constexpr double RestOffCenterBand = 0.85;
    static constexpr int AcquireAttempts = 3;             // immediate re-acquires while input is lost

    explicit InputDevice(QObject *parent = nullptr);
    ~InputDevice() override;

    // The attached game controllers, in the layer's stable order.
    static QList<InputDeviceInfo> enumerateDevices();

    bool initDirectInput();
    bool open(int index);
    void releaseDevice();
    void close();

    float axis(int index) const;
    bool button(int index) const;
    int pov(int index) const;
    // Whether the axis has left the first-move band since construction (or
    // was marked at open). Until it has, axis() reads -1 wherever the axis
    // rests, so its true position is unknown.
    bool axisMoved(int index) const;
    // Whether the axis was last seen resting near its centre.
    bool axisCentered(int index) const;
    // Whether a local virtual button code (0..159) is held on this device:
    // buttons, hat directions (diagonals hold both) and axis halves.
    bool isButtonCodeHeld(int code) const;

    // Roles 0..3: steering, throttle, brake, clutch through the axis mapping;
    // 4..7 are axes 4..7 unmapped.
    float mappedAxis(int role) const;
    float steering() const { return mappedAxis(0); }
    float throttle() const { return mappedAxis(1); }
    float brake() const { return mappedAxis(2); }

    void setAxisMapping(const AxisMapping &mapping);
    AxisMapping axisMapping() const { return m_mapping; }
    static AxisMapping axisMappingPreset(const QString &productName);

    bool isConnected() const;
    QString deviceName() const { return m_deviceName; }
    InputDeviceInfo deviceInfo() const { return m_info; }
    bool hasForceFeedback() const { return m_info.hasForceFeedback; }

    // The window access levels are set for; shared by every instance.
    static void setWindowHandle(quintptr window);
    static quintptr windowHandle();

    // Force feedback.
    bool createConstantForceEffect();
    bool createSpringEffect();
    void applySpringStrength(float strength);
    FfbCheckResult checkFfb();

    bool setConstantForce(float x);
    bool setCentering(float strength);
    void stopCentering();
    void stopConstantForce();
    void setNativeCentering(float x);
    void reacquireExclusive(quintptr window);

    bool isExclusive() const { return m_exclusive; }
    bool isConstantForceRunning() const { return m_constantRunning; }
    bool isSpringRunning() const { return m_springRunning; }
    float centeringStrength() const { return m_centeringStrength; }
    int lastFfbResult() const { return m_lastResult; }
    QString ffbDiagnostics() const { return m_diagnostics; }

public slots:
    void poll();

signals:
    void connectedChanged(bool connected);
    void deviceNameChanged(const QString &name);
    void stateChanged();
    void deviceDisconnected();

private:
    quintptr inputWindow() const;
    quintptr ffbWindow() const;
    void markMappedAxesMoved();
    void findActuators();
    platform::EffectParameters effectSetUp(platform::EffectKind kind, const platform::EffectAxes &axes) const;
    platform::Condition springCondition(float strength) const;

    std::unique_ptr<platform::GameControllerSystem> m_system;
    std::unique_ptr<platform::GameControllerDevice> m_device;
    platform::JoystickState m_raw;

    std::array<float, AxisCount> m_axes{};
    std::array<bool, ButtonCount> m_buttons{};
    std::array<int, PovCount> m_povs{-1, -1, -1, -1};
    bool m_lastPollOk = false;
    InputDeviceInfo m_info;
    AxisMapping m_mapping;
    QString m_deviceName;

    std::array<bool, AxisCount> m_moved{};
    std::array<bool, AxisCount> m_centered{};
    std::array<float, AxisCount> m_restPrevious{};
    std::array<int, AxisCount> m_restCount{};
    std::array<std::uint8_t, ButtonCount> m_debounce{};
    int m_pedalCheckPolls = 0;
    bool m_pedalCheckDone = false;

    std::unique_ptr<platform::ForceEffect> m_spring;
    std::unique_ptr<platform::ForceEffect> m_constant;
    bool m_springRunning = false;
    bool m_constantRunning = false;
    float m_centeringStrength = 0.5f;
    bool m_exclusive = false;
    int m_lastResult = 0;
    QString m_diagnostics;
    int m_actuatorCount = 0;
    std::array<std::uint32_t, 2> m_actuatorOffsets{};
    std::array<std::uint32_t, 2> m_actuatorIds{};
    bool m_configFound = false;
    platform::EffectAxes m_config;   // by data offset, one axis, axes 0 and 0

    static quintptr s_window;
};

} // namespace velarc
