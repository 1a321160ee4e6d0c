#pragma once

#include "platform/gamecontrollersystem.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>

#include <memory>
#include <optional>

namespace velarc::platform {

// A game controller the virtual backend pretends is plugged in.
struct VirtualDeviceSpec
{
    QString instanceName;
    QString productName;           // empty: the instance name
    QUuid instanceGuid;            // null: derived from the name and the order of addition
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    QUuid productGuid;             // null: productGuid(vendorId, productId)
    int axisCount = AxisCount;     // axis objects 0..axisCount-1 in axis-index order
    int buttonCount = ButtonCount;
    int povCount = PovCount;
    bool forceFeedback = false;
    QList<int> actuatorAxes{0};    // axis indices flagged as actuators (force-feedback devices only)
};

// One thing a program did to a virtual device, in the order it happened.
struct VirtualEvent
{
    enum class Type {
        AccessSet,          // access, window, result
        Acquire,            // access, result
        Unacquire,          // result
        AutoCenter,         // on, result
        Reset,              // result
        EffectCreate,       // effect, parameters, result (failed attempts too)
        EffectParameters,   // effect, parameters (after the change), flags, result
        EffectStart,        // effect, iterations, flags, result
        EffectStop,         // effect, result
        EffectRelease,      // effect
    };
    Type type = Type::AccessSet;
    QUuid device;
    qint64 msecs = 0;              // monotonic, since the backend was created
    Result result = result::Ok;
    Access access = Access::SharedBackground;
    quintptr window = 0;
    bool on = false;
    EffectKind effect = EffectKind::ConstantForce;
    EffectParameters parameters;
    std::uint32_t flags = 0;
    int iterations = 0;
};

enum class EffectOperation { SetParameters, Start, Stop };

// The in-process backend used by tests and the end-to-end harness. A single
// instance serves every system object of the process; scripts and records are
// keyed by instance GUID. Everything runs on the GUI thread.
class VirtualGameControllers
{
public:
    static VirtualGameControllers &instance();

    // Unplugs everything and forgets every script and record.
    void reset();

    // Devices are listed in the order they were added. Adding a GUID that is
    // gone plugs it in again as a fresh device.
    QUuid addDevice(const VirtualDeviceSpec &spec);
    // Unplugs the device: open handles report Unplugged from then on.
    bool removeDevice(const QUuid &device);
    QList<QUuid> devices() const;

    // Input. Axes are raw values in axis-index order (0..65535 is the
    // normal range; others pass through unclamped), hats in hundredths of a
    // degree or PovCentered.
    void setAxis(const QUuid &device, int index, std::int32_t raw);
    void setButton(const QUuid &device, int index, bool pressed);
    void setPov(const QUuid &device, int index, std::uint32_t hundredths);
    void setState(const QUuid &device, const JoystickState &state);
    JoystickState state(const QUuid &device) const;

    // Faults. The next `count` polls (or state reads) give `code`; -1 keeps
    // failing until called again with count 0. InputLost and NotAcquired also
    // leave the handle unacquired, as a real driver does.
    void failPolls(const QUuid &device, Result code, int count = 1);
    void failStateReads(const QUuid &device, Result code, int count = 1);
    // Result of every acquire under an access level (Ok by default) ...
    void setAcquireResult(const QUuid &device, Access access, Result code);
    // ... unless queued results are left: those are used first, one each.
    void queueAcquireResults(const QUuid &device, const QList<Result> &codes);
    void setAccessResult(const QUuid &device, Access access, Result code);
    void setCreateDeviceResult(const QUuid &device, Result code);
    void setSystemResult(Result code);   // creation of a system object
    // Effect creation: the result for a kind of effect with axes named by
    // `by` and `axisCount` axes (0: any count). Without a script a creation
    // needs exclusive acquisition (NotExclusiveAcquired) and axes that are
    // actuators (InvalidParam).
    void setEffectResult(const QUuid &device, EffectKind kind, AxisReference by, int axisCount, Result code);
    void setEffectResult(const QUuid &device, EffectKind kind, Result code);
    void setEffectOperationResult(const QUuid &device, EffectKind kind, EffectOperation op, Result code);
    void setConsoleWindow(quintptr window);
    void setDesktopWindow(quintptr window);

    // Observation.
    QList<VirtualEvent> events(const QUuid &device = {}) const;
    QList<VirtualEvent> events(const QUuid &device, VirtualEvent::Type type) const;
    void clearEvents();
    int openHandles(const QUuid &device) const;
    bool isAcquired(const QUuid &device) const;           // by any handle
    bool isHeldExclusively(const QUuid &device) const;
    bool autoCenter(const QUuid &device) const;            // on at plug-in
    int effectCount(const QUuid &device) const;            // created and not released
    bool isEffectPlaying(const QUuid &device, EffectKind kind) const;
    // Parameters of the newest live effect of that kind.
    std::optional<EffectParameters> effectParameters(const QUuid &device, EffectKind kind) const;
    qint64 elapsedMsecs() const;

    // Backend side, used by createGameControllerSystem.
    Result createSystem(std::unique_ptr<GameControllerSystem> &system);

    struct DeviceRecord;
    struct EffectRecord;

private:
    VirtualGameControllers();
    friend class VirtualSystem;
    friend class VirtualDevice;
    friend class VirtualEffect;

    std::shared_ptr<DeviceRecord> find(const QUuid &device) const;   // newest record of that GUID
    std::shared_ptr<DeviceRecord> attached(const QUuid &device) const;
    void record(VirtualEvent event);

    QList<std::shared_ptr<DeviceRecord>> m_devices;   // attached, in order of addition
    QList<std::shared_ptr<DeviceRecord>> m_gone;      // unplugged, kept for their records
    QList<VirtualEvent> m_events;
    QElapsedTimer m_clock;
    Result m_systemResult = result::Ok;
    quintptr m_consoleWindow = 0;
    quintptr m_desktopWindow = 0x10010;
    int m_added = 0;
};

} // namespace velarc::platform
