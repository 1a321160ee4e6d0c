/*
 * Offers Linux evdev game controllers through a DirectInput-like interface of devices, effects and
 * result codes. EvdevGameControllers scans the nodes and hands out handles; handles for the same
 * device share one EvdevSharedNode, which holds the open descriptor, the decoded state and the
 * effect ids. A handle must be acquired first; then poll applies the queued kernel events to the
 * shared state and readState copies it. Creating and starting effects also needs exclusive access,
 * which is tracked on the shared node. Once failure() sees ENODEV the node counts as gone for
 * good, and a later createDevice opens a new one.
 */
#include "platform/evdevgamecontrollers.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>

namespace velarc::platform {

namespace {

constexpr size_t BitsPerLong = sizeof(unsigned long) * CHAR_BIT;

// Fetches a kernel bitmap, which is laid out as an array of unsigned long, into a bitset. With
// 64-bit longs bit 304 sits in word 4 at position 48. The size encoded in the request must not
// exceed the words array, so callers round it up in the same way. On failure the bits are all
// clear and the negative errno is returned; success is 0, not the byte count of the ioctl.
template<size_t N>
int readBits(EvdevNode &node, unsigned long request, std::bitset<N> &bits)
{
    unsigned long words[(N + BitsPerLong - 1) / BitsPerLong] = {};
    const int r = node.ioctl(request, words);
    bits.reset();
    if (r < 0)
        return r;
    for (size_t i = 0; i < N; ++i) {
        if ((words[i / BitsPerLong] >> (i % BitsPerLong)) & 1UL)
            bits.set(i);
    }
    return 0;
}

// The request number encodes the buffer length, so the caller passes a function that builds it.
// One byte is held back so the text stays terminated. A device without such a string gives an
// empty one.
QString readString(EvdevNode &node, unsigned long (*request)(size_t))
{
    char buffer[256] = {};
    const int r = node.ioctl(request(sizeof buffer - 1), buffer);
    if (r <= 0)
        return {};
    return QString::fromUtf8(buffer, int(::strnlen(buffer, sizeof buffer - 1))).trimmed();
}

// The EVIOCG macros have no address, so these wrappers give readString something to point to.
unsigned long nameRequest(size_t len) { return EVIOCGNAME(len); }
unsigned long physRequest(size_t len) { return EVIOCGPHYS(len); }
unsigned long uniqRequest(size_t len) { return EVIOCGUNIQ(len); }

// The key that tells devices apart in scan and instanceGuid. Changing its format changes every
// instance GUID derived from it.
QByteArray identity(const EvdevCapabilities &c)
{
    return QByteArray::number(c.id.bustype) + ':' + QByteArray::number(c.id.vendor) + ':'
           + QByteArray::number(c.id.product) + ':' + QByteArray::number(c.id.version) + ':' + c.phys.toUtf8()
           + ':' + c.uniq.toUtf8();
}

// A nameless device shows its ids as four hex digits each, so vendor 0x46d reads 046d.
QString displayName(const EvdevCapabilities &c)
{
    if (!c.name.isEmpty())
        return c.name;
    return QStringLiteral("Game controller %1:%2")
        .arg(c.id.vendor, 4, 16, QLatin1Char('0'))
        .arg(c.id.product, 4, 16, QLatin1Char('0'));
}

// Expects the negative errno that the node calls return, not errno itself. EBADF counts as denied
// access because it is what a write on a read-only descriptor reports.
Result errnoResult(long negativeErrno)
{
    switch (-negativeErrno) {
    case ENODEV:
        return result::Unplugged;
    case EBUSY:
    case EACCES:
    case EPERM:
    case EBADF:
        return result::AccessDenied;
    case EINVAL:
        return result::InvalidParam;
    case ENOSPC:
        return result::DeviceFull;
    default:
        return result::Fail;
    }
}

bool isExclusive(Access a)
{
    return a != Access::SharedBackground;
}

// DirectInput-style units (0..10000, -10000..10000) to the kernel's.
std::int16_t signed16(int v)
{
    // Clamping first keeps the product within int and the result within 16 bits: 5000 gives 16383,
    // and 20000 is treated as 10000 and gives 32767.
    return std::int16_t(std::clamp(v, -10000, 10000) * 0x7FFF / 10000);
}

std::uint16_t unsigned16(int v)
{
    // Negative input becomes 0; 5000 gives 32767 and 10000 gives 65535.
    return std::uint16_t(std::clamp(v, 0, 10000) * 0xFFFF / 10000);
}

std::uint16_t milliseconds(std::uint32_t microseconds)
{
    // Rounds down, and caps at 32767 ms: 2500 µs gives 2, and 40 s gives 32767.
    return std::uint16_t(std::min<std::uint32_t>(microseconds / 1000, 0x7FFF));
}

} // namespace

// ---------------------------------------------------------------------------

// One open node shared by every handle of the process.
struct EvdevSharedNode
{
    // Keeps the provider alive as long as the node. The cache in sharedNodes is keyed by its
    // address, which therefore cannot be reused while the entry is live.
    std::shared_ptr<EvdevNodeProvider> provider;
    QString path;
    std::unique_ptr<EvdevNode> node;
    bool writable = false;
    // Set by failure() and never cleared; the calls on the node then answer Unplugged instead of
    // touching the descriptor.
    bool gone = false;
    EvdevCapabilities caps;
    EvdevLayout layout;
    DeviceInstance instance;

    // Shared by the handles: a poll through one of them updates what the others read.
    JoystickState state;
    // The last direction of each hat axis. X and Y arrive as separate events, so setHat needs the
    // remembered other half to work out the angle.
    std::array<int, PovCount> hatX{};
    std::array<int, PovCount> hatY{};
    bool dropping = false;              // after SYN_DROPPED, until the next report
    // The EvdevDevice that holds the grab, or null. It is only compared, never dereferenced.
    const void *exclusiveHolder = nullptr;
    // Kernel ids of the effects alive on this node, whichever handle made them; EvdevEffect
    // removes its own when destroyed.
    QList<int> effectIds;

    // Errors of the node go through here rather than straight to errnoResult, so that ENODEV is
    // remembered for all handles.
    Result failure(long negativeErrno)
    {
        if (negativeErrno == -ENODEV)
            gone = true;
        return errnoResult(negativeErrno);
    }

    void setHat(int hat)
    {
        state.povs[size_t(hat)] = EvdevLayout::hatAngle(hatX[size_t(hat)], hatY[size_t(hat)]);
    }

    // Takes a raw kernel value, from an event or from resync, so both paths scale alike. Codes the
    // layout does not map have a negative index and are ignored.
    void applyAbs(int code, int value)
    {
        if (code < 0 || code >= ABS_CNT)
            return;
        if (const int axis = layout.absAxis[size_t(code)]; axis >= 0)
            state.axes[size_t(axis)] = layout.scale(axis, value);
        // The index packs hat and direction: even is X, odd is Y, so 3 means the Y axis of hat 1.
        if (const int h = layout.absHat[size_t(code)]; h >= 0) {
            const EvdevLayout::Hat &hat = layout.hats[size_t(h / 2)];
            if (h % 2 == 0)
                hatX[size_t(h / 2)] = EvdevLayout::hatDirection(hat.xMinimum, hat.xMaximum, value);
            else
                hatY[size_t(h / 2)] = EvdevLayout::hatDirection(hat.yMinimum, hat.yMaximum, value);
            setHat(h / 2);
        }
    }

    void apply(const input_event &e)
    {
        if (dropping) {
            // The queue overflowed: what came before the next report is
            // incomplete; ask the device for its whole state instead.
            if (e.type == EV_SYN && e.code == SYN_REPORT) {
                dropping = false;
                resync();
            }
            return;
        }
        switch (e.type) {
        case EV_SYN:
            // The kernel sends this when its queue overflowed; from here on events are skipped up
            // to and including the next SYN_REPORT.
            if (e.code == SYN_DROPPED)
                dropping = true;
            break;
        case EV_ABS:
            applyAbs(e.code, e.value);
            break;
        case EV_KEY:
            if (e.code < KEY_CNT) {
                // Any value but 0 counts as pressed, so a key repeat (2) does not release the
                // button.
                if (const int b = layout.keyButton[e.code]; b >= 0)
                    state.buttons[size_t(b)] = e.value ? ButtonPressed : 0;
            }
            break;
        default:
            break;
        }
    }

    // Reads the device's current state through ioctls.
    Result resync()
    {
        std::bitset<KEY_CNT> keys;
        if (const int r = readBits(*node, EVIOCGKEY(sizeof(unsigned long) * ((KEY_CNT + BitsPerLong - 1) / BitsPerLong)),
                                   keys);
            r < 0)
            return failure(r);
        // Covers every mapped button, so one released while nobody was reading is cleared too.
        for (int b = 0; b < layout.buttonCount; ++b)
            state.buttons[size_t(b)] = keys.test(layout.buttonCodes[size_t(b)]) ? ButtonPressed : 0;
        auto readAbs = [&](int code) -> Result {
            input_absinfo info{};
            const int r = node->ioctl(EVIOCGABS(code), &info);
            if (r < 0)
                return failure(r);
            applyAbs(code, info.value);
            return result::Ok;
        };
        // An axis slot the device lacks has a negative code and keeps its value. The first failed
        // read ends the resync, with the values read so far already applied.
        for (const EvdevLayout::Axis &a : layout.axes) {
            if (a.code >= 0) {
                if (const Result r = readAbs(a.code); failed(r))
                    return r;
            }
        }
        for (int h = 0; h < layout.hatCount; ++h) {
            for (int code : {layout.hats[size_t(h)].xCode, layout.hats[size_t(h)].yCode}) {
                if (code >= 0) {
                    if (const Result r = readAbs(code); failed(r))
                        return r;
                }
            }
        }
        return result::Ok;
    }

    // Applies every pending event. No allocation.
    Result drain()
    {
        if (gone)
            return result::Unplugged;
        input_event events[64];
        // At most 64 x 64 = 4096 events per call, so a device that keeps sending cannot hold the
        // caller here.
        for (int round = 0; round < 64; ++round) {
            const long n = node->read(events, sizeof events);
            // An empty queue is the normal end, not an error. The descriptor must be non-blocking
            // for this to be reached.
            if (n == -EAGAIN)
                break;
            if (n < 0)
                return failure(n);
            const size_t count = size_t(n) / sizeof(input_event);
            for (size_t i = 0; i < count; ++i)
                apply(events[i]);
            // A read that did not fill the buffer has emptied the queue, which saves one more call
            // just to get EAGAIN.
            if (size_t(n) < sizeof events)
                break;
        }
        return result::Ok;
    }

    // Output such as playing an effect, gain and autocentre goes to the device as an event written
    // to the node. A partly written event counts as a failure.
    Result writeEvent(int type, int code, int value)
    {
        if (gone)
            return result::Unplugged;
        if (!writable)
            return result::AccessDenied;
        input_event e{};
        e.type = std::uint16_t(type);
        e.code = std::uint16_t(code);
        e.value = value;
        const long n = node->write(&e, sizeof e);
        if (n < 0)
            return failure(n);
        return n == long(sizeof e) ? result::Ok : result::Fail;
    }

    // Callers may name an axis by data offset or by object id; both have to lead to the layout's
    // actuator axis. Without an actuator nothing matches.
    bool isActuator(AxisReference by, std::uint32_t value) const
    {
        const int a = layout.actuatorAxis;
        if (a < 0)
            return false;
        return by == AxisReference::DataOffset ? value == std::uint32_t(axisDataOffset(a))
                                               : value == axisObjectId(objectInstance(a), true);
    }

    // Position of an axis among the device's axis objects.
    int objectInstance(int axisIndex) const
    {
        int n = 0;
        for (int i = 0; i < axisIndex; ++i)
            n += layout.axes[size_t(i)].code >= 0 ? 1 : 0;
        return n;
    }

    // Translates the parameters into the kernel's structure. An id of -1 asks the kernel for a new
    // effect on upload, while an existing id updates that effect in place. The gain is left out,
    // since evdev has it per device; see setGain.
    ff_effect kernelEffect(const EffectParameters &p, int id) const
    {
        ff_effect e{};
        e.type = p.kind == EffectKind::Spring ? FF_SPRING : FF_CONSTANT;
        e.id = std::int16_t(id);
        // A force along +X; the kernel's 0x4000 is the direction whose sine is 1.
        e.direction = 0x4000;
        e.trigger.button = 0;
        e.trigger.interval = 0;
        // For the kernel a length of 0 means play until stopped.
        e.replay.length = p.duration == InfiniteDuration ? 0 : milliseconds(p.duration);
        e.replay.delay = milliseconds(p.startDelay);
        if (p.kind == EffectKind::Spring) {
            // The kernel keeps one condition per axis, X and Y; both get the same values. The
            // union holds either these or the constant level, depending on the type.
            for (ff_condition_effect &c : e.u.condition) {
                c.right_saturation = unsigned16(p.condition.positiveSaturation);
                c.left_saturation = unsigned16(p.condition.negativeSaturation);
                c.right_coeff = signed16(p.condition.positiveCoefficient);
                c.left_coeff = signed16(p.condition.negativeCoefficient);
                c.deadband = unsigned16(p.condition.deadBand);
                c.center = signed16(p.condition.offset);
            }
        } else {
            e.u.constant.level = signed16(p.magnitude);
        }
        return e;
    }

    // Takes the effect by reference because the kernel writes the id it assigned back into it.
    Result upload(ff_effect &e)
    {
        if (gone)
            return result::Unplugged;
        if (!writable)
            return result::AccessDenied;
        const int r = node->ioctl(EVIOCSFF, &e);
        return r < 0 ? failure(r) : result::Ok;
    }

    // This gain applies to the whole device, so the last one set counts for all its effects. A
    // device without gain control reports success, so that effects still work on it.
    Result setGain(int gain)
    {
        return layout.ffGain ? writeEvent(EV_FF, FF_GAIN, unsigned16(gain)) : result::Ok;
    }
};

namespace {

// Weak pointers, so the cache does not keep a device open: the node closes when the last handle or
// effect lets go of it. An expired entry stays until createDevice clears it out.
std::map<std::pair<const EvdevNodeProvider *, QString>, std::weak_ptr<EvdevSharedNode>> &sharedNodes()
{
    static std::map<std::pair<const EvdevNodeProvider *, QString>, std::weak_ptr<EvdevSharedNode>> nodes;
    return nodes;
}

// Owns one effect id in the kernel. It holds the shared node itself, so it may outlive the device
// handle that created it.
class EvdevEffect : public ForceEffect
{
public:
    EvdevEffect(std::shared_ptr<EvdevSharedNode> node, int id, const EffectParameters &p)
        : m_node(std::move(node)), m_id(id), m_parameters(p)
    {
    }

    ~EvdevEffect() override
    {
        // The id leaves the list even when the device is gone; the kernel is only asked to remove
        // the effect while the device is still there.
        m_node->effectIds.removeOne(m_id);
        if (!m_node->gone)
            m_node->node->ioctl(EVIOCRMFF, ioctlValue(m_id));
    }

    // Applies only the parts named in flags, in the order gain, force, start, and stops at the
    // first failure. Of the type-specific part it takes magnitude and condition; duration and
    // delay stay as they were at creation.
    Result setParameters(const EffectParameters &p, std::uint32_t flags) override
    {
        if (m_node->gone)
            return result::Unplugged;
        // Checked before anything is changed, so a refused start leaves the parameters untouched.
        if ((flags & ParamStart) && !m_node->exclusiveHolder)
            return result::NotExclusiveAcquired;
        if (flags & ParamGain) {
            m_parameters.gain = p.gain;
            if (const Result r = m_node->setGain(p.gain); failed(r))
                return r;
        }
        if (flags & ParamTypeSpecific) {
            m_parameters.magnitude = p.magnitude;
            m_parameters.condition = p.condition;
            ff_effect e = m_node->kernelEffect(m_parameters, m_id);
            if (const Result r = m_node->upload(e); failed(r))
                return r;
        }
        if (flags & ParamStart)
            return m_node->writeEvent(EV_FF, m_id, 1);
        return result::Ok;
    }

    Result start(int iterations, std::uint32_t) override
    {
        if (m_node->gone)
            return result::Unplugged;
        if (!m_node->exclusiveHolder)
            return result::NotExclusiveAcquired;
        // The event value is the number of times to play, and 0 would stop the effect, hence at
        // least 1.
        return m_node->writeEvent(EV_FF, m_id, std::max(1, iterations));
    }

    Result stop() override { return m_node->writeEvent(EV_FF, m_id, 0); }

private:
    std::shared_ptr<EvdevSharedNode> m_node;
    int m_id;
    EffectParameters m_parameters;
};

// One caller's handle on a shared node. Access mode and acquisition belong to the handle; state,
// effects and the grab belong to the node.
class EvdevDevice : public GameControllerDevice
{
public:
    explicit EvdevDevice(std::shared_ptr<EvdevSharedNode> node) : m_node(std::move(node)) {}
    ~EvdevDevice() override { unacquire(); }

    Result capabilities(DeviceCaps &caps) override
    {
        if (m_node->gone)
            return result::Unplugged;
        caps.axisCount = m_node->layout.axisCount;
        caps.buttonCount = m_node->layout.buttonCount;
        caps.povCount = m_node->layout.hatCount;
        caps.forceFeedback = m_node->layout.forceFeedback;
        return result::Ok;
    }

    Result deviceInfo(DeviceInstance &info) override
    {
        if (m_node->gone)
            return result::Unplugged;
        info = m_node->instance;
        return result::Ok;
    }

    Result setAccess(Access access, quintptr) override
    {
        if (m_node->gone)
            return result::Unplugged;
        // The mode is only read in acquire, so changing it afterwards would not match the grab
        // actually held.
        if (m_acquired)
            return result::Acquired;
        m_access = access;
        return result::Ok;
    }

    // Grabs the device if the access is exclusive, then brings the shared state up to date.
    // Acquiring twice gives NoEffect and does not grab again.
    Result acquire() override
    {
        if (m_node->gone)
            return result::Unplugged;
        if (m_acquired)
            return result::NoEffect;
        if (isExclusive(m_access)) {
            // The handles share one descriptor, so the kernel cannot tell them apart; this check
            // settles it within the process. Another process holding the grab makes the ioctl fail
            // with EBUSY, which also becomes AccessDenied.
            if (m_node->exclusiveHolder && m_node->exclusiveHolder != this)
                return result::AccessDenied;
            const int r = m_node->node->ioctl(EVIOCGRAB, ioctlValue(1));
            if (r < 0)
                return m_node->failure(r);
            m_node->exclusiveHolder = this;
        }
        // What queued while nobody read is stale: take the device's own state.
        if (const Result r = m_node->drain(); failed(r))
            return r;
        // The queue has to be emptied before this read; in the other order old events would later
        // overwrite the fresh values.
        if (const Result r = m_node->resync(); failed(r))
            return r;
        m_acquired = true;
        return result::Ok;
    }

    Result unacquire() override
    {
        if (!m_acquired)
            return result::NoEffect;
        m_acquired = false;
        // Only the holder gives up the grab, so a shared handle going away does not end another
        // one's exclusive access.
        if (m_node->exclusiveHolder == this) {
            m_node->exclusiveHolder = nullptr;
            if (!m_node->gone)
                m_node->node->ioctl(EVIOCGRAB, ioctlValue(0));
        }
        return result::Ok;
    }

    Result poll() override
    {
        if (m_node->gone)
            return result::Unplugged;
        if (!m_acquired)
            return result::NotAcquired;
        return m_node->drain();
    }

    // Copies the state as of the last drain and does not read the device, so call poll first for
    // current values.
    Result readState(JoystickState &state) override
    {
        if (m_node->gone)
            return result::Unplugged;
        if (!m_acquired)
            return result::NotAcquired;
        state = m_node->state;
        return result::Ok;
    }

    Result axisObjects(QList<AxisObject> &objects) override
    {
        objects.clear();
        if (m_node->gone)
            return result::Unplugged;
        const EvdevLayout &l = m_node->layout;
        for (int i = 0; i < AxisCount; ++i) {
            if (l.axes[size_t(i)].code < 0)
                continue;
            AxisObject o;
            o.axisIndex = i;
            o.dataOffset = std::uint32_t(axisDataOffset(i));
            o.actuator = i == l.actuatorAxis;
            // The instance number is the position among the axes present, as in objectInstance,
            // because absent ones were skipped above.
            o.id = axisObjectId(int(objects.size()), o.actuator);
            objects.append(o);
        }
        return result::Ok;
    }

    Result setAutoCenter(bool on) override
    {
        if (m_node->gone)
            return result::Unplugged;
        if (!m_node->layout.ffAutoCenter)
            return result::Unsupported;
        return m_node->writeEvent(EV_FF, FF_AUTOCENTER, on ? 0xFFFF : 0);
    }

    // Stops the effects of all handles on this node but leaves them uploaded, so they can be
    // started again.
    Result resetForceFeedback() override
    {
        if (m_node->gone)
            return result::Unplugged;
        if (!m_node->layout.forceFeedback)
            return result::Unsupported;
        if (m_node->exclusiveHolder != this)
            return result::NotExclusiveAcquired;
        for (int id : std::as_const(m_node->effectIds)) {
            if (const Result r = m_node->writeEvent(EV_FF, id, 0); failed(r))
                return r;
        }
        return result::Ok;
    }

    // Needs this very handle to hold the exclusive access, and accepts one or two axes, each of
    // which must name the actuator. On failure effect is null.
    Result createEffect(const EffectParameters &p, std::unique_ptr<ForceEffect> &effect) override
    {
        effect.reset();
        if (m_node->gone)
            return result::Unplugged;
        const EvdevLayout &l = m_node->layout;
        if (!l.forceFeedback || (p.kind == EffectKind::Spring && !l.ffSpring))
            return result::Unsupported;
        if (m_node->exclusiveHolder != this)
            return result::NotExclusiveAcquired;
        if (p.axes.count < 1 || p.axes.count > 2)
            return result::InvalidParam;
        for (int i = 0; i < p.axes.count; ++i) {
            if (!m_node->isActuator(p.axes.by, p.axes.axes[size_t(i)]))
                return result::InvalidParam;
        }
        ff_effect e = m_node->kernelEffect(p, -1);
        if (const Result r = m_node->upload(e); failed(r))
            return r;
        // The id goes into the list before the EvdevEffect exists, whose destructor takes it out
        // again.
        m_node->effectIds.append(e.id);
        effect = std::make_unique<EvdevEffect>(m_node, e.id, p);
        if (const Result r = m_node->setGain(p.gain); failed(r)) {
            // Destroying the effect also removes it from the kernel, so a failed gain leaves no
            // half-made effect behind.
            effect.reset();
            return r;
        }
        return result::Ok;
    }

private:
    std::shared_ptr<EvdevSharedNode> m_node;
    Access m_access = Access::SharedBackground;
    bool m_acquired = false;
};

} // namespace

// ---------------------------------------------------------------------------

EvdevGameControllers::EvdevGameControllers(std::shared_ptr<EvdevNodeProvider> nodes) : m_nodes(std::move(nodes)) {}

// One provider for the whole process: its address is part of the cache key, so instances built on
// it share their open nodes.
std::shared_ptr<EvdevNodeProvider> EvdevGameControllers::systemNodes()
{
    static const std::shared_ptr<EvdevNodeProvider> nodes = std::make_shared<LinuxEvdevNodes>();
    return nodes;
}

// Only the event types and the ids are required. The other queries may fail, which leaves their
// strings empty and their bitmaps clear.
int EvdevGameControllers::readCapabilities(EvdevNode &node, EvdevCapabilities &caps)
{
    caps = EvdevCapabilities{};
    if (const int r = readBits(node, EVIOCGBIT(0, sizeof(unsigned long) * ((EV_CNT + BitsPerLong - 1) / BitsPerLong)),
                               caps.types);
        r < 0)
        return r;
    if (const int r = node.ioctl(EVIOCGID, &caps.id); r < 0)
        return r;
    caps.name = readString(node, nameRequest);
    caps.phys = readString(node, physRequest);
    caps.uniq = readString(node, uniqRequest);
    readBits(node, EVIOCGPROP(sizeof(unsigned long) * ((INPUT_PROP_CNT + BitsPerLong - 1) / BitsPerLong)), caps.props);
    if (caps.types.test(EV_KEY))
        readBits(node, EVIOCGBIT(EV_KEY, sizeof(unsigned long) * ((KEY_CNT + BitsPerLong - 1) / BitsPerLong)),
                 caps.keys);
    if (caps.types.test(EV_ABS)) {
        readBits(node, EVIOCGBIT(EV_ABS, sizeof(unsigned long) * ((ABS_CNT + BitsPerLong - 1) / BitsPerLong)),
                 caps.abs);
        for (size_t code = 0; code < ABS_CNT; ++code) {
            // An axis whose range cannot be read is dropped, since its values could not be scaled.
            if (caps.abs.test(code) && node.ioctl(EVIOCGABS(code), &caps.absinfo[code]) < 0)
                caps.abs.reset(code);
        }
    }
    if (caps.types.test(EV_FF))
        readBits(node, EVIOCGBIT(EV_FF, sizeof(unsigned long) * ((FF_CNT + BitsPerLong - 1) / BitsPerLong)), caps.ff);
    return 0;
}

// A version 5 UUID is a hash, so the same identity gives the same GUID on each run. The first of
// several identical devices (twin 0) gets no suffix and keeps its GUID whether or not others are
// plugged in.
QUuid EvdevGameControllers::instanceGuid(const EvdevCapabilities &caps, int twin)
{
    static const QUuid ns(QStringLiteral("{2c6a41e8-95d3-4b0f-8e7c-d1a0f3b56e24}"));
    QByteArray key = identity(caps);
    if (twin > 0)
        key += '#' + QByteArray::number(twin);
    return QUuid::createUuidV5(ns, key);
}

std::vector<EvdevGameControllers::Found> EvdevGameControllers::scan()
{
    std::vector<Found> found;
    QHash<QByteArray, int> twins;
    const QStringList paths = m_nodes->nodePaths();
    for (const QString &path : paths) {
        int error = 0;
        // Opened read-only, and closed again at the end of each round; the scan does not touch the
        // shared nodes.
        const std::unique_ptr<EvdevNode> node = m_nodes->open(path, false, error);
        if (!node)
            continue;   // not readable by this user
        EvdevCapabilities caps;
        if (readCapabilities(*node, caps) < 0)
            continue;
        if (!EvdevLayout::fromCapabilities(caps).gameController)
            continue;
        // A new key starts at 0, so identical devices get 0, 1, 2 in the order of nodePaths.
        const int twin = twins[identity(caps)]++;
        Found f;
        f.path = path;
        f.instance.instanceGuid = instanceGuid(caps, twin);
        f.instance.productGuid = productGuid(caps.id.vendor, caps.id.product);
        f.instance.instanceName = displayName(caps);
        f.instance.productName = f.instance.instanceName;
        found.push_back(f);
    }
    return found;
}

Result EvdevGameControllers::enumerate(QList<DeviceInstance> &devices)
{
    devices.clear();
    for (const Found &f : scan())
        devices.append(f.instance);
    return result::Ok;
}

// Scans afresh, because the path behind a GUID can change when devices are replugged. It reuses an
// open node where it can and otherwise opens and fills a new one.
Result EvdevGameControllers::createDevice(const QUuid &guid, std::unique_ptr<GameControllerDevice> &device)
{
    device.reset();
    const std::vector<Found> found = scan();
    const auto it = std::find_if(found.cbegin(), found.cend(),
                                 [&](const Found &f) { return f.instance.instanceGuid == guid; });
    if (it == found.cend())
        return result::DeviceNotFound;

    auto &cache = sharedNodes();
    for (auto c = cache.begin(); c != cache.end();)
        c = c->second.expired() ? cache.erase(c) : std::next(c);
    const auto key = std::make_pair(static_cast<const EvdevNodeProvider *>(m_nodes.get()), it->path);
    // The GUID is compared as well, since another device may have taken over the path.
    if (auto shared = cache[key].lock(); shared && !shared->gone && shared->instance.instanceGuid == guid) {
        // A device unplugged while nobody polled is not yet marked gone. This cheap query finds
        // out: ENODEV sets the flag, and a new node is opened below.
        input_id id{};
        if (const int r = shared->node->ioctl(EVIOCGID, &id); r < 0)
            shared->failure(r);
        if (!shared->gone) {
            device = std::make_unique<EvdevDevice>(shared);
            return result::Ok;
        }
    }

    auto shared = std::make_shared<EvdevSharedNode>();
    shared->provider = m_nodes;
    shared->path = it->path;
    int error = 0;
    shared->node = m_nodes->open(it->path, true, error);
    shared->writable = shared->node != nullptr;
    if (!shared->node)
        shared->node = m_nodes->open(it->path, false, error);   // input without force feedback
    // The error is that of the second, read-only attempt. A vanished path is reported as not
    // found, anything else as denied access.
    if (!shared->node)
        return error == ENOENT || error == ENODEV ? result::DeviceNotFound : result::AccessDenied;
    if (const int r = readCapabilities(*shared->node, shared->caps); r < 0)
        return errnoResult(r);
    shared->layout = EvdevLayout::fromCapabilities(shared->caps);
    if (!shared->writable) {
        // Force feedback needs write access; don't offer what cannot play.
        shared->layout.forceFeedback = false;
        shared->layout.actuatorAxis = -1;
    }
    shared->instance = it->instance;
    // Gives the node a valid state before any handle sees it.
    if (const Result r = shared->resync(); failed(r))
        return r;
    // Stored only now that all steps have succeeded, so a node that failed to open or read is
    // never shared.
    cache[key] = shared;
    device = std::make_unique<EvdevDevice>(shared);
    return result::Ok;
}

} // namespace velarc::platform
