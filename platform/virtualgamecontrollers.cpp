/*
 * Simulates plugged-in game controllers inside the process, with scripted failures and a log of
 * what callers did. State sits in one DeviceRecord per plugged-in device, shared by the singleton
 * and the handles and effects opened on it, so a record outlives an unplug while something still
 * uses it. A caller creates a system, opens a device by GUID, sets access, acquires it and then
 * creates effects. Each step first checks that the device is attached, then applies scripted
 * results and the acquisition rules. State-changing calls append an event, including refused ones,
 * while polls and state reads leave no trace in the log.
 */
#include "platform/virtualgamecontrollers.h"

#include <algorithm>
#include <array>

namespace velarc::platform {

// Declared here and not in the unnamed namespace below, because the header's friend declaration
// means velarc::platform::VirtualDevice. A class of that name in an unnamed namespace would be a
// different type without access to the private members.
class VirtualDevice;

namespace {

// The result indexes three-element arrays in DeviceRecord without a bounds check, so the Access
// enumerators must stay within 0..2. A fourth level needs larger arrays.
int accessSlot(Access a)
{
    return static_cast<int>(a);
}

// Every level except SharedBackground counts as exclusive, so a newly added shared level would
// have to be excluded here as well.
bool isExclusive(Access a)
{
    return a != Access::SharedBackground;
}

// Packs both enums into one hash key. Each kind gets a block of eight keys, so with three
// operations nothing collides: kind 2 with Stop (2) gives 18, kind 3 with SetParameters (0) gives
// 24.
int opKey(EffectKind kind, EffectOperation op)
{
    return static_cast<int>(kind) * 8 + static_cast<int>(op);
}

// Fixed namespace for the name-based GUIDs in addDevice(). Changing it changes every derived
// instance GUID.
const QUuid &nameSpace()
{
    static const QUuid ns(QStringLiteral("{6f3b1d52-0c8e-4f7a-9a51-2b8d4c7e9f10}"));
    return ns;
}

} // namespace

// Shared between the device's effects list and the VirtualEffect that the caller owns. The owner
// pointer is non-owning: ~VirtualDevice clears it, after which the effect can no longer be
// started.
struct VirtualGameControllers::EffectRecord
{
    EffectParameters parameters;
    bool playing = false;
    VirtualDevice *owner = nullptr;   // cleared when the handle goes
};

// One scripted answer for effect creation. setEffectResult() fills it by position, so the member
// order matters. When anyReference is true, the value of `by` is ignored.
struct EffectScript
{
    EffectKind kind;
    bool anyReference;
    AxisReference by;
    int axisCount;   // 0: any
    Result code;
};

// Everything known about one plugged-in device. Plugging the same GUID in again makes a new
// record, so scripts, effects and handles of the old one don't carry over.
struct VirtualGameControllers::DeviceRecord
{
    VirtualDeviceSpec spec;
    bool attached = true;
    JoystickState state;
    bool autoCenter = true;

    // A code applies only while its count is non-zero. Polls and state reads have separate pairs,
    // so a failure scripted for one doesn't use up the other.
    Result pollCode = result::Ok;
    int pollCount = 0;
    Result stateCode = result::Ok;
    int stateCount = 0;
    std::array<Result, 3> acquireResults{result::Ok, result::Ok, result::Ok};
    // Takes precedence over acquireResults and is used up from the front, whatever access level
    // the handle has.
    QList<Result> acquireQueue;
    std::array<Result, 3> accessResults{result::Ok, result::Ok, result::Ok};
    Result createDeviceResult = result::Ok;
    QList<EffectScript> effectScripts;
    QHash<int, Result> operationResults;

    QList<std::shared_ptr<EffectRecord>> effects;   // live ones
    // Non-owning pointers. Each VirtualDevice adds itself on construction and removes itself on
    // destruction.
    QList<VirtualDevice *> handles;
    // When set, points to a handle that is acquired with an exclusive level. It must be cleared
    // whenever that handle is dropped or destroyed, or other handles would be denied for good.
    VirtualDevice *exclusiveHolder = nullptr;

    Result operationResult(EffectKind kind, EffectOperation op) const
    {
        // An operation without a script succeeds as far as scripting goes.
        return operationResults.value(opKey(kind, op), result::Ok);
    }
};

// ---------------------------------------------------------------------------

class VirtualEffect : public ForceEffect
{
public:
    VirtualEffect(std::shared_ptr<VirtualGameControllers::DeviceRecord> device,
                  std::shared_ptr<VirtualGameControllers::EffectRecord> effect)
        : m_device(std::move(device)), m_effect(std::move(effect))
    {
    }

    // Takes the effect off the live list before logging the release, so effectCount() has already
    // dropped when the event appears. This also works after an unplug, because m_device keeps the
    // record alive.
    ~VirtualEffect() override
    {
        m_device->effects.removeOne(m_effect);
        VirtualEvent e;
        e.type = VirtualEvent::Type::EffectRelease;
        e.effect = m_effect->parameters.kind;
        e.parameters = m_effect->parameters;
        record(e);
    }

    Result setParameters(const EffectParameters &p, std::uint32_t flags) override
    {
        // Changing parameters alone needs no exclusive hold. Only ParamStart makes the call count
        // as playing and brings in that check.
        Result r = check(EffectOperation::SetParameters, flags & ParamStart);
        if (succeeded(r)) {
            // Only the groups named in flags are copied. With ParamGain alone, a different
            // magnitude in p is ignored. On failure nothing changes, and the event below shows the
            // old parameters.
            EffectParameters &cur = m_effect->parameters;
            if (flags & ParamGain)
                cur.gain = p.gain;
            if (flags & ParamTypeSpecific) {
                cur.magnitude = p.magnitude;
                cur.condition = p.condition;
            }
            if (flags & ParamStart)
                m_effect->playing = true;
        }
        VirtualEvent e;
        e.type = VirtualEvent::Type::EffectParameters;
        e.effect = m_effect->parameters.kind;
        e.parameters = m_effect->parameters;
        e.flags = flags;
        e.result = r;
        record(e);
        return r;
    }

    // The iteration count is only logged. There is no timer that ends playback, so the effect
    // counts as playing until stop() or resetForceFeedback() succeeds.
    Result start(int iterations, std::uint32_t flags) override
    {
        const Result r = check(EffectOperation::Start, true);
        if (succeeded(r))
            m_effect->playing = true;
        VirtualEvent e;
        e.type = VirtualEvent::Type::EffectStart;
        e.effect = m_effect->parameters.kind;
        e.parameters = m_effect->parameters;
        e.iterations = iterations;
        e.flags = flags;
        e.result = r;
        record(e);
        return r;
    }

    Result stop() override
    {
        // Stopping doesn't need the exclusive hold that start() does, only an attached device and
        // no scripted failure.
        Result r = m_device->attached ? m_device->operationResult(m_effect->parameters.kind, EffectOperation::Stop)
                                      : result::Unplugged;
        if (succeeded(r))
            m_effect->playing = false;
        VirtualEvent e;
        e.type = VirtualEvent::Type::EffectStop;
        e.effect = m_effect->parameters.kind;
        e.parameters = m_effect->parameters;
        e.result = r;
        record(e);
        return r;
    }

private:
    Result check(EffectOperation op, bool plays) const;

    void record(VirtualEvent &e)
    {
        e.device = m_device->spec.instanceGuid;
        VirtualGameControllers::instance().record(e);
    }

    // Shared ownership lets an effect outlive both the handle that created it and the device's
    // removal from the singleton.
    std::shared_ptr<VirtualGameControllers::DeviceRecord> m_device;
    std::shared_ptr<VirtualGameControllers::EffectRecord> m_effect;
};

// ---------------------------------------------------------------------------

class VirtualDevice : public GameControllerDevice
{
public:
    // Several handles may be open on one record, each with its own access level and acquired flag.
    explicit VirtualDevice(std::shared_ptr<VirtualGameControllers::DeviceRecord> device)
        : m_device(std::move(device))
    {
        m_device->handles.append(this);
    }

    ~VirtualDevice() override
    {
        // The record can outlive this handle, so every raw pointer to it has to go: the handles
        // entry, the exclusive hold and the owner of each effect. A later start() on such an
        // effect gives NotExclusiveAcquired.
        m_device->handles.removeOne(this);
        if (m_device->exclusiveHolder == this)
            m_device->exclusiveHolder = nullptr;
        for (const auto &effect : std::as_const(m_device->effects)) {
            if (effect->owner == this)
                effect->owner = nullptr;
        }
    }

    bool acquired() const { return m_acquired; }
    bool heldExclusively() const { return m_acquired && isExclusive(m_access); }

    Result capabilities(DeviceCaps &caps) override
    {
        if (!m_device->attached)
            return result::Unplugged;
        const VirtualDeviceSpec &s = m_device->spec;
        caps.axisCount = s.axisCount;
        caps.buttonCount = s.buttonCount;
        caps.povCount = s.povCount;
        caps.forceFeedback = s.forceFeedback;
        return result::Ok;
    }

    Result deviceInfo(DeviceInstance &info) override
    {
        if (!m_device->attached)
            return result::Unplugged;
        const VirtualDeviceSpec &s = m_device->spec;
        info.instanceGuid = s.instanceGuid;
        info.productGuid = s.productGuid;
        info.instanceName = s.instanceName;
        info.productName = s.productName;
        return result::Ok;
    }

    // Refused with Acquired while the handle is acquired, which keeps m_access in step with
    // exclusiveHolder. Another handle's exclusive hold isn't looked at here but in acquire(). The
    // event carries the requested access even when the stored one stays unchanged.
    Result setAccess(Access access, quintptr window) override
    {
        Result r = result::Ok;
        if (!m_device->attached)
            r = result::Unplugged;
        else if (m_acquired)
            r = result::Acquired;
        else
            r = m_device->accessResults[accessSlot(access)];
        if (succeeded(r)) {
            m_access = access;
            m_window = window;
        }
        VirtualEvent e;
        e.type = VirtualEvent::Type::AccessSet;
        e.access = access;
        e.window = window;
        e.result = r;
        record(e);
        return r;
    }

    // Decides in a fixed order: unplugged, scripted result, conflict with another exclusive
    // holder, already acquired. A scripted Ok can therefore still end as AccessDenied or NoEffect.
    Result acquire() override
    {
        Result r = result::Ok;
        if (!m_device->attached) {
            r = result::Unplugged;
        } else {
            // A queued result is used up even if the handle is already acquired. With AccessDenied
            // and Ok queued, the first call fails, the second takes the Ok, and the third falls
            // back to the result set for the access level. An unplugged device leaves the queue
            // alone.
            if (!m_device->acquireQueue.isEmpty())
                r = m_device->acquireQueue.takeFirst();
            else
                r = m_device->acquireResults[accessSlot(m_access)];
            // Only exclusive requests conflict. A shared acquire succeeds while another handle
            // holds the device exclusively.
            if (succeeded(r) && isExclusive(m_access) && m_device->exclusiveHolder
                && m_device->exclusiveHolder != this)
                r = result::AccessDenied;
            if (succeeded(r)) {
                if (m_acquired) {
                    r = result::NoEffect;
                } else {
                    m_acquired = true;
                    if (isExclusive(m_access))
                        m_device->exclusiveHolder = this;
                }
            }
        }
        VirtualEvent e;
        e.type = VirtualEvent::Type::Acquire;
        e.access = m_access;
        e.window = m_window;
        e.result = r;
        record(e);
        return r;
    }

    // Doesn't check for an unplugged device, so a handle can still be released after removal. The
    // return value reflects the state before drop().
    Result unacquire() override
    {
        const Result r = m_acquired ? result::Ok : result::NoEffect;
        drop();
        VirtualEvent e;
        e.type = VirtualEvent::Type::Unacquire;
        e.access = m_access;
        e.result = r;
        record(e);
        return r;
    }

    // The hot path: no allocation, no lookup.
    Result poll() override
    {
        return consume(m_device->pollCode, m_device->pollCount);
    }

    // The caller's state is left untouched on failure.
    Result readState(JoystickState &state) override
    {
        const Result r = consume(m_device->stateCode, m_device->stateCount);
        if (succeeded(r))
            state = m_device->state;
        return r;
    }

    Result axisObjects(QList<AxisObject> &objects) override
    {
        objects.clear();
        if (!m_device->attached)
            return result::Unplugged;
        const VirtualDeviceSpec &s = m_device->spec;
        // The spec may hold any count. Clamping keeps the axis index within 0..AxisCount-1 for the
        // offset and id helpers.
        const int n = std::clamp(s.axisCount, 0, AxisCount);
        for (int i = 0; i < n; ++i) {
            AxisObject o;
            o.axisIndex = i;
            o.dataOffset = std::uint32_t(axisDataOffset(i));
            // Actuator axes listed in the spec are ignored without force feedback. The flag is
            // also passed to axisObjectId(), so it must be settled first.
            o.actuator = s.forceFeedback && s.actuatorAxes.contains(i);
            o.id = axisObjectId(i, o.actuator);
            objects.append(o);
        }
        return result::Ok;
    }

    Result setAutoCenter(bool on) override
    {
        Result r = result::Ok;
        if (!m_device->attached)
            r = result::Unplugged;
        else if (!m_device->spec.forceFeedback)
            r = result::Unsupported;
        else
            m_device->autoCenter = on;
        VirtualEvent e;
        e.type = VirtualEvent::Type::AutoCenter;
        e.on = on;
        e.result = r;
        record(e);
        return r;
    }

    // Needs this handle's own exclusive hold, but then stops the effects of all handles on the
    // device. The effects stay alive and can be started again.
    Result resetForceFeedback() override
    {
        Result r = result::Ok;
        if (!m_device->attached)
            r = result::Unplugged;
        else if (!m_device->spec.forceFeedback)
            r = result::Unsupported;
        else if (!heldExclusively())
            r = result::NotExclusiveAcquired;
        else
            for (const auto &effect : std::as_const(m_device->effects))
                effect->playing = false;
        VirtualEvent e;
        e.type = VirtualEvent::Type::Reset;
        e.result = r;
        record(e);
        return r;
    }

    Result createEffect(const EffectParameters &p, std::unique_ptr<ForceEffect> &out) override
    {
        // Releases an effect already held in out, so its EffectRelease event comes before the
        // EffectCreate event below.
        out.reset();
        const Result r = creationResult(p);
        VirtualEvent e;
        e.type = VirtualEvent::Type::EffectCreate;
        e.effect = p.kind;
        e.parameters = p;
        e.result = r;
        // Logged before the early return so that failed attempts are recorded too. Only successful
        // ones reach the effects list.
        record(e);
        if (failed(r))
            return r;
        auto effect = std::make_shared<VirtualGameControllers::EffectRecord>();
        effect->parameters = p;
        effect->owner = this;
        m_device->effects.append(effect);
        out = std::make_unique<VirtualEffect>(m_device, effect);
        return r;
    }

private:
    // Shared by poll() and readState(), each with its own code and count. A positive count runs
    // down while a negative one stays, so -1 repeats until changed. With InputLost and a count of
    // 1, the first call returns InputLost and drops the acquisition, and later calls return
    // NotAcquired until acquire() succeeds.
    Result consume(Result &code, int &count)
    {
        if (!m_device->attached)
            return result::Unplugged;
        if (count != 0) {
            if (count > 0)
                --count;
            if (code == result::InputLost || code == result::NotAcquired)
                drop();
            return code;
        }
        return m_acquired ? result::Ok : result::NotAcquired;
    }

    // Clears the exclusive hold only if it is this handle's own, since another handle may hold the
    // device.
    void drop()
    {
        m_acquired = false;
        if (m_device->exclusiveHolder == this)
            m_device->exclusiveHolder = nullptr;
    }

    // A matching script overrides the acquisition and axis checks, so a scripted Ok creates an
    // effect even on an unacquired handle. It can't override Unplugged or Unsupported.
    Result creationResult(const EffectParameters &p) const
    {
        if (!m_device->attached)
            return result::Unplugged;
        if (!m_device->spec.forceFeedback)
            return result::Unsupported;
        const auto &scripts = m_device->effectScripts;
        // Searched from the newest, so later scripts win. After a script for any axes giving A,
        // then one for two axes by data offset giving B, a two-axis request by data offset gets B
        // and a one-axis request gets A.
        for (auto it = scripts.crbegin(); it != scripts.crend(); ++it) {
            if (it->kind == p.kind && (it->anyReference || it->by == p.axes.by)
                && (it->axisCount == 0 || it->axisCount == p.axes.count))
                return it->code;
        }
        if (!heldExclusively())
            return result::NotExclusiveAcquired;
        if (p.axes.count < 1 || p.axes.count > 2)
            return result::InvalidParam;
        QList<AxisObject> objects;
        // The cast is needed because axisObjects() isn't const. It writes only to the list passed
        // in, so this handle doesn't change.
        const_cast<VirtualDevice *>(this)->axisObjects(objects);
        for (int i = 0; i < p.axes.count; ++i) {
            const std::uint32_t want = p.axes.axes[size_t(i)];
            // Each requested axis must match an actuator, by data offset or by object id,
            // whichever the request says it uses.
            const bool found = std::any_of(objects.cbegin(), objects.cend(), [&](const AxisObject &o) {
                return o.actuator && (p.axes.by == AxisReference::DataOffset ? o.dataOffset : o.id) == want;
            });
            if (!found)
                return result::InvalidParam;
        }
        return result::Ok;
    }

    // Adds the device GUID. The singleton's record() adds the time, so callers fill in neither.
    void record(VirtualEvent &e)
    {
        e.device = m_device->spec.instanceGuid;
        VirtualGameControllers::instance().record(e);
    }

    friend class VirtualEffect;
    std::shared_ptr<VirtualGameControllers::DeviceRecord> m_device;
    Access m_access = Access::SharedBackground;
    quintptr m_window = 0;
    bool m_acquired = false;
};

// Defined after VirtualDevice because it calls heldExclusively(), which needs the complete class.
// A scripted failure is returned before the exclusive check, so it shows up whether or not the
// device is held.
Result VirtualEffect::check(EffectOperation op, bool plays) const
{
    if (!m_device->attached)
        return result::Unplugged;
    const Result r = m_device->operationResult(m_effect->parameters.kind, op);
    if (failed(r))
        return r;
    // Playing needs the device held exclusively, as on real drivers.
    if (plays && !(m_effect->owner && m_effect->owner->heldExclusively()))
        return result::NotExclusiveAcquired;
    return r;
}

// ---------------------------------------------------------------------------

class VirtualSystem : public GameControllerSystem
{
public:
    Result enumerate(QList<DeviceInstance> &devices) override
    {
        devices.clear();
        for (const auto &d : std::as_const(VirtualGameControllers::instance().m_devices)) {
            DeviceInstance i;
            i.instanceGuid = d->spec.instanceGuid;
            i.productGuid = d->spec.productGuid;
            i.instanceName = d->spec.instanceName;
            i.productName = d->spec.productName;
            devices.append(i);
        }
        return result::Ok;
    }

    // Looks among attached devices only, so an unplugged GUID gives DeviceNotFound although its
    // record is kept. On failure, device is left null.
    Result createDevice(const QUuid &guid, std::unique_ptr<GameControllerDevice> &device) override
    {
        device.reset();
        const auto record = VirtualGameControllers::instance().attached(guid);
        if (!record)
            return result::DeviceNotFound;
        if (failed(record->createDeviceResult))
            return record->createDeviceResult;
        device = std::make_unique<VirtualDevice>(record);
        return result::Ok;
    }

    quintptr consoleWindow() const override { return VirtualGameControllers::instance().m_consoleWindow; }
    quintptr desktopWindow() const override { return VirtualGameControllers::instance().m_desktopWindow; }
};

// ---------------------------------------------------------------------------

VirtualGameControllers::VirtualGameControllers()
{
    // Event times count from here, the first call of instance(). reset() doesn't restart the
    // clock.
    m_clock.start();
}

VirtualGameControllers &VirtualGameControllers::instance()
{
    static VirtualGameControllers controllers;
    return controllers;
}

void VirtualGameControllers::reset()
{
    // Handles and effects still open share these records, so clearing the list alone would leave
    // them working. The flag makes them report Unplugged.
    for (const auto &d : std::as_const(m_devices))
        d->attached = false;
    m_devices.clear();
    m_gone.clear();
    m_events.clear();
    m_systemResult = result::Ok;
    m_consoleWindow = 0;
    // Matches the initial value in the header; keep the two the same so that a reset gives the
    // starting state.
    m_desktopWindow = 0x10010;
    // Restarting the count makes derived GUIDs repeatable: the same names added in the same order
    // after a reset get the same GUIDs.
    m_added = 0;
}

// Returns a null GUID and adds nothing if the instance GUID is already attached.
QUuid VirtualGameControllers::addDevice(const VirtualDeviceSpec &spec)
{
    auto d = std::make_shared<DeviceRecord>();
    d->spec = spec;
    if (d->spec.productName.isEmpty())
        d->spec.productName = d->spec.instanceName;
    // The running number keeps equal names apart: two devices called Wheel added first are hashed
    // from Wheel#0 and Wheel#1. The number doesn't go down on removal, so plugging the same device
    // in again needs its GUID in the spec.
    if (d->spec.instanceGuid.isNull())
        d->spec.instanceGuid = QUuid::createUuidV5(nameSpace(),
                                                   d->spec.instanceName + QLatin1Char('#') + QString::number(m_added));
    if (d->spec.productGuid.isNull())
        d->spec.productGuid = productGuid(d->spec.vendorId, d->spec.productId);
    if (attached(d->spec.instanceGuid))
        return {};
    // Midpoint of the normal 0..65535 range, so a new device reads as centred.
    for (int i = 0; i < AxisCount; ++i)
        d->state.axes[size_t(i)] = 32767;
    ++m_added;
    m_devices.append(d);
    return d->spec.instanceGuid;
}

// Open handles keep the record and see the cleared flag. It moves to m_gone so that find() still
// reaches its state and effects.
bool VirtualGameControllers::removeDevice(const QUuid &device)
{
    const auto d = attached(device);
    if (!d)
        return false;
    d->attached = false;
    d->exclusiveHolder = nullptr;
    m_devices.removeOne(d);
    m_gone.append(d);
    return true;
}

QList<QUuid> VirtualGameControllers::devices() const
{
    QList<QUuid> out;
    for (const auto &d : m_devices)
        out.append(d->spec.instanceGuid);
    return out;
}

std::shared_ptr<VirtualGameControllers::DeviceRecord> VirtualGameControllers::attached(const QUuid &device) const
{
    for (const auto &d : m_devices) {
        if (d->spec.instanceGuid == device)
            return d;
    }
    return {};
}

// An attached record wins over gone ones. Among the gone, the search runs backwards because
// removeDevice() appends, so the last one unplugged is found first. Once a GUID is plugged in
// again, handles on its older record are no longer counted by the queries below.
std::shared_ptr<VirtualGameControllers::DeviceRecord> VirtualGameControllers::find(const QUuid &device) const
{
    if (auto d = attached(device))
        return d;
    for (auto it = m_gone.crbegin(); it != m_gone.crend(); ++it) {
        if ((*it)->spec.instanceGuid == device)
            return *it;
    }
    return {};
}

// Like the other setters, does nothing for an unknown GUID, and an index out of range is ignored.
// It also reaches an unplugged record, where state() shows the change but handles still report
// Unplugged.
void VirtualGameControllers::setAxis(const QUuid &device, int index, std::int32_t raw)
{
    if (auto d = find(device); d && index >= 0 && index < AxisCount)
        d->state.axes[size_t(index)] = raw;
}

void VirtualGameControllers::setButton(const QUuid &device, int index, bool pressed)
{
    if (auto d = find(device); d && index >= 0 && index < ButtonCount)
        d->state.buttons[size_t(index)] = pressed ? ButtonPressed : 0;
}

void VirtualGameControllers::setPov(const QUuid &device, int index, std::uint32_t hundredths)
{
    if (auto d = find(device); d && index >= 0 && index < PovCount)
        d->state.povs[size_t(index)] = hundredths;
}

void VirtualGameControllers::setState(const QUuid &device, const JoystickState &state)
{
    if (auto d = find(device))
        d->state = state;
}

JoystickState VirtualGameControllers::state(const QUuid &device) const
{
    const auto d = find(device);
    return d ? d->state : JoystickState{};
}

void VirtualGameControllers::failPolls(const QUuid &device, Result code, int count)
{
    if (auto d = find(device)) {
        d->pollCode = code;
        d->pollCount = count;
    }
}

void VirtualGameControllers::failStateReads(const QUuid &device, Result code, int count)
{
    if (auto d = find(device)) {
        d->stateCode = code;
        d->stateCount = count;
    }
}

void VirtualGameControllers::setAcquireResult(const QUuid &device, Access access, Result code)
{
    if (auto d = find(device))
        d->acquireResults[accessSlot(access)] = code;
}

// Appends to results still waiting from earlier calls and doesn't replace them.
void VirtualGameControllers::queueAcquireResults(const QUuid &device, const QList<Result> &codes)
{
    if (auto d = find(device))
        d->acquireQueue.append(codes);
}

void VirtualGameControllers::setAccessResult(const QUuid &device, Access access, Result code)
{
    if (auto d = find(device))
        d->accessResults[accessSlot(access)] = code;
}

void VirtualGameControllers::setCreateDeviceResult(const QUuid &device, Result code)
{
    if (auto d = find(device))
        d->createDeviceResult = code;
}

void VirtualGameControllers::setSystemResult(Result code)
{
    m_systemResult = code;
}

void VirtualGameControllers::setEffectResult(const QUuid &device, EffectKind kind, AxisReference by, int axisCount,
                                             Result code)
{
    if (auto d = find(device))
        d->effectScripts.append({kind, false, by, axisCount, code});
}

// Matches every axis reference and count. The DataOffset here is only a filler, because
// anyReference is true.
void VirtualGameControllers::setEffectResult(const QUuid &device, EffectKind kind, Result code)
{
    if (auto d = find(device))
        d->effectScripts.append({kind, true, AxisReference::DataOffset, 0, code});
}

// Setting a result again replaces the previous one, so passing Ok lifts a scripted failure.
void VirtualGameControllers::setEffectOperationResult(const QUuid &device, EffectKind kind, EffectOperation op,
                                                      Result code)
{
    if (auto d = find(device))
        d->operationResults.insert(opKey(kind, op), code);
}

void VirtualGameControllers::setConsoleWindow(quintptr window)
{
    m_consoleWindow = window;
}

void VirtualGameControllers::setDesktopWindow(quintptr window)
{
    m_desktopWindow = window;
}

// A null GUID returns the events of all devices. The log is kept apart from the records, so events
// of unplugged devices stay until clearEvents() or reset().
QList<VirtualEvent> VirtualGameControllers::events(const QUuid &device) const
{
    if (device.isNull())
        return m_events;
    QList<VirtualEvent> out;
    for (const auto &e : m_events) {
        if (e.device == device)
            out.append(e);
    }
    return out;
}

QList<VirtualEvent> VirtualGameControllers::events(const QUuid &device, VirtualEvent::Type type) const
{
    QList<VirtualEvent> out;
    for (const auto &e : m_events) {
        if (e.type == type && (device.isNull() || e.device == device))
            out.append(e);
    }
    return out;
}

void VirtualGameControllers::clearEvents()
{
    m_events.clear();
}

int VirtualGameControllers::openHandles(const QUuid &device) const
{
    const auto d = find(device);
    return d ? int(d->handles.size()) : 0;
}

bool VirtualGameControllers::isAcquired(const QUuid &device) const
{
    const auto d = find(device);
    return d && std::any_of(d->handles.cbegin(), d->handles.cend(), [](VirtualDevice *h) { return h->acquired(); });
}

// False after an unplug, because removeDevice() clears the holder.
bool VirtualGameControllers::isHeldExclusively(const QUuid &device) const
{
    const auto d = find(device);
    return d && d->exclusiveHolder;
}

bool VirtualGameControllers::autoCenter(const QUuid &device) const
{
    const auto d = find(device);
    return d && d->autoCenter;
}

int VirtualGameControllers::effectCount(const QUuid &device) const
{
    const auto d = find(device);
    return d ? int(d->effects.size()) : 0;
}

bool VirtualGameControllers::isEffectPlaying(const QUuid &device, EffectKind kind) const
{
    const auto d = find(device);
    return d && std::any_of(d->effects.cbegin(), d->effects.cend(), [kind](const auto &e) {
               return e->parameters.kind == kind && e->playing;
           });
}

std::optional<EffectParameters> VirtualGameControllers::effectParameters(const QUuid &device, EffectKind kind) const
{
    const auto d = find(device);
    if (!d)
        return std::nullopt;
    // createEffect() appends, so going backwards finds the newest effect of the kind first.
    for (auto it = d->effects.crbegin(); it != d->effects.crend(); ++it) {
        if ((*it)->parameters.kind == kind)
            return (*it)->parameters;
    }
    return std::nullopt;
}

qint64 VirtualGameControllers::elapsedMsecs() const
{
    return m_clock.elapsed();
}

// Takes the event by value because it stamps the time on its own copy. Events are appended in call
// order, which also keeps their times in order.
void VirtualGameControllers::record(VirtualEvent event)
{
    event.msecs = m_clock.elapsed();
    m_events.append(std::move(event));
}

// The scripted result affects only the creation of new systems. Those that already exist keep
// working and use the same singleton.
Result VirtualGameControllers::createSystem(std::unique_ptr<GameControllerSystem> &system)
{
    system.reset();
    if (failed(m_systemResult))
        return m_systemResult;
    system = std::make_unique<VirtualSystem>();
    return result::Ok;
}

} // namespace velarc::platform
