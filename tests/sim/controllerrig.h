#pragma once

#include "crsfreference.h"
#include "ptypair.h"
#include "tempenvironment.h"

#include <QList>
#include <QStringList>
#include <QUuid>

#include <memory>

namespace velarc {
class VelarcController;
}

namespace kivotest {

// A controller on a private profile folder, with a wheel base, pedals and a
// shifter on the virtual input backend and a transmitter on a pseudo-terminal
// whose bytes are decoded with the tests' own CRSF codec.
class ControllerRig
{
public:
    static inline const QString WheelName = QStringLiteral("MOZA R5 Base");
    static inline const QString PedalsName = QStringLiteral("MOZA SR-P Pedals");
    static inline const QString ShifterName = QStringLiteral("Sim HGP Shifter");

    // plugDevices: add the three virtual devices (in that order, indexes 0..2).
    explicit ControllerRig(bool plugDevices = true);
    ~ControllerRig();

    velarc::VelarcController &controller() { return *m_controller; }
    velarc::VelarcController *createController();
    void destroyController();
    PtyPair &transmitter() { return *m_tx; }
    TempEnvironment &environment() { return m_env; }

    QUuid wheel, pedals, shifter;

    // Connects the transmitter and the three devices and lets them settle.
    bool connectAll();
    // Device inputs in their natural units.
    void setSteering(float x);       // -1..1
    void setThrottle(float pedal);   // 0 released .. 1 pressed
    void setBrake(float pedal);
    void setShifterButton(int button, bool pressed);
    void setWheelButton(int button, bool pressed);
    // Runs the event loop for ms (the controller's timers keep running).
    static void spin(int ms);

    // What the transmitter received so far, decoded (drains the pty).
    void collect();
    QList<crsf::Channels> rcFrames;
    QStringList lines;
    int badBytes = 0;
    void clearReceived();
    bool waitForLine(const QString &line, int timeoutMs = 2000);
    bool waitForFrames(int count, int timeoutMs = 2000);
    // The newest frame's channel (0-based), or -1 when none arrived.
    int lastChannel(int index);

    QStringList errors;

    // ---- helicopter and generic device input ----
    static inline const QString HeliJoystickName = QStringLiteral("Sim Flight Stick");
    static inline const QString HeliThrottleName = QStringLiteral("Sim Throttle Quadrant");
    static inline const QString HeliPedalsName = QStringLiteral("Sim Rudder Pedals");
    QUuid heliJoystick, heliThrottle, heliPedals;
    // Plugs in a joystick, a throttle and rudder pedals after the devices
    // already there; returns the joystick's index (the others follow).
    int addHelicopterDevices();
    // Makes a helicopter profile active, connects the transmitter and the
    // helicopter devices (adding them first when needed) and lets them settle.
    // Every axis of the joystick and pedals is moved once and recentred, so
    // they read their true position, not the untouched -1.
    // wakeSticks: move every stick axis once so it reads its true value.
    bool connectHelicopter(bool withThrottle = true, bool withPedals = true, bool wakeSticks = true);
    void setAxis(const QUuid &device, int axis, float x);   // -1..1
    void setButton(const QUuid &device, int button, bool pressed);
    void setPov(const QUuid &device, int hat, int degrees); // -1 centred
    // Moves an axis out of the untouched band and back to x.
    void wakeAxis(const QUuid &device, int axis, float x = 0.0f);

private:
    TempEnvironment m_env;
    std::unique_ptr<PtyPair> m_tx;
    std::unique_ptr<velarc::VelarcController> m_controller;
    QByteArray m_pending;
    QByteArray m_text;
};

} // namespace kivotest
