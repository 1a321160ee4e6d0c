#pragma once

#include "platform/gamecontrollertypes.h"

#include <QList>

#include <memory>

namespace velarc::platform {

// One force-feedback effect on a device. Destroying it releases it (stopping
// it first). Release effects before their device.
class ForceEffect
{
public:
    virtual ~ForceEffect() = default;
    // Changes the parts named by flags (ParamGain, ParamTypeSpecific); with
    // ParamStart the effect (re)starts at once.
    virtual Result setParameters(const EffectParameters &parameters, std::uint32_t flags) = 0;
    virtual Result start(int iterations, std::uint32_t flags) = 0;
    virtual Result stop() = 0;
};

// One open game controller.
class GameControllerDevice
{
public:
    virtual ~GameControllerDevice() = default;

    virtual Result capabilities(DeviceCaps &caps) = 0;
    virtual Result deviceInfo(DeviceInstance &info) = 0;

    // Only while unacquired (else result::Acquired). The window matters to
    // backends with a notion of focus.
    virtual Result setAccess(Access access, quintptr window) = 0;
    // Ok, NoEffect when already acquired, InputLost while another holder
    // keeps the input, AccessDenied when exclusive access is held elsewhere,
    // Unplugged when the device is gone.
    virtual Result acquire() = 0;
    virtual Result unacquire() = 0;

    // Poll fetches new input; readState copies the last reading. Both give
    // NotAcquired or InputLost when the device must be acquired again and
    // Unplugged when it is gone.
    virtual Result poll() = 0;
    virtual Result readState(JoystickState &state) = 0;

    virtual Result axisObjects(QList<AxisObject> &objects) = 0;

    // Force feedback.
    virtual Result setAutoCenter(bool on) = 0;
    virtual Result resetForceFeedback() = 0;
    // The effect starts stopped. Fails (with a code) for a set-up the device
    // rejects, so a caller can try another.
    virtual Result createEffect(const EffectParameters &parameters, std::unique_ptr<ForceEffect> &effect) = 0;
};

// The entry point of a backend: lists and opens game controllers.
class GameControllerSystem
{
public:
    virtual ~GameControllerSystem() = default;

    // The attached game controllers, in an order that stays the same while
    // nothing is plugged in or out.
    virtual Result enumerate(QList<DeviceInstance> &devices) = 0;
    virtual Result createDevice(const QUuid &instanceGuid, std::unique_ptr<GameControllerDevice> &device) = 0;

    // Fallback windows for access levels when the program has none of its own.
    virtual quintptr consoleWindow() const = 0;
    virtual quintptr desktopWindow() const = 0;
};

enum class GameControllerBackend { Evdev, Virtual };

// Picked once per process, on first use: the virtual backend when the
// environment variable KIVO_INPUT_BACKEND is "virtual", else evdev.
GameControllerBackend gameControllerBackend();

// A new system object of the process's backend.
Result createGameControllerSystem(std::unique_ptr<GameControllerSystem> &system);

} // namespace velarc::platform
