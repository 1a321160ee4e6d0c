/*
 * Wraps one game controller: it opens the device, polls it into filtered axes, buttons and hats,
 * and plays a constant force and a centring spring on it. open picks a device by its place in a
 * fresh enumeration and loads an axis mapping. After that poll has to run regularly, since the
 * getters return only what was stored, and debounce, first-move and rest detection count polls,
 * not time. The force methods create their effects on demand and share the axes that the
 * constant-force search found to work. releaseDevice stops the effects and lets go of the device
 * before another is opened.
 */
#include "core/inputdevice.h"

#include "core/buttonmapping.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace velarc {

using namespace platform;

// One window serves all instances. A new value counts from the next access change on; devices
// already set up are not touched.
quintptr InputDevice::s_window = 0;

namespace {

// A mapping may hold -1 for a role without an axis, so indexes taken from one are checked here
// before they reach an array.
bool validAxis(int i)
{
    return i >= 0 && i < InputDevice::AxisCount;
}

// NaN would survive a clamp and turn into an undefined integer force.
float finiteOr0(float x)
{
    return std::isfinite(x) ? x : 0.0f;
}

struct Attempt
{
    const char *name;
    Access access;
};

// Tried in this order. Background access comes first because it keeps the forces playing while
// another window has the focus.
constexpr Attempt Attempts[] = {
    {"bg", Access::ExclusiveBackground},
    {"fg", Access::ExclusiveForeground},
};

} // namespace

InputDevice::InputDevice(QObject *parent) : QObject(parent) {}

InputDevice::~InputDevice()
{
    // Effects and device are freed before the system object that created them.
    releaseDevice();
    m_system.reset();
}

void InputDevice::setWindowHandle(quintptr window)
{
    s_window = window;
}

quintptr InputDevice::windowHandle()
{
    return s_window;
}

quintptr InputDevice::inputWindow() const
{
    // The application's own window is preferred, then the console's, then the desktop's. The
    // result is 0 only if no window is set and there is no system object, or if the desktop handle
    // itself is 0.
    if (s_window)
        return s_window;
    if (m_system && m_system->consoleWindow())
        return m_system->consoleWindow();
    return m_system ? m_system->desktopWindow() : 0;
}

quintptr InputDevice::ffbWindow() const
{
    // Same order as inputWindow but without the console window.
    if (s_window)
        return s_window;
    return m_system ? m_system->desktopWindow() : 0;
}

QList<InputDeviceInfo> InputDevice::enumerateDevices()
{
    QList<InputDeviceInfo> out;
    std::unique_ptr<GameControllerSystem> system;
    if (failed(createGameControllerSystem(system)))
        return out;
    QList<DeviceInstance> instances;
    if (failed(system->enumerate(instances)))
        return out;
    // The capability read goes through a system object of its own.
    std::unique_ptr<GameControllerSystem> reader;
    createGameControllerSystem(reader);
    for (int i = 0; i < instances.size(); ++i) {
        const DeviceInstance &d = instances[i];
        InputDeviceInfo info;
        info.index = i;
        info.instanceName = d.instanceName;
        info.productName = d.productName;
        info.instanceGuid = d.instanceGuid;
        info.productGuid = d.productGuid;
        std::unique_ptr<GameControllerDevice> device;
        // A device whose capabilities can't be read is still listed, with the defaults in those
        // fields. Leaving it out would shift the later entries away from the index that open
        // expects.
        if (reader && succeeded(reader->createDevice(d.instanceGuid, device))) {
            DeviceCaps caps;
            if (succeeded(device->capabilities(caps))) {
                info.axisCount = caps.axisCount;
                info.buttonCount = caps.buttonCount;
                info.povCount = caps.povCount;
                info.hasForceFeedback = caps.forceFeedback;
            }
        }
        out.append(info);
    }
    return out;
}

bool InputDevice::initDirectInput()
{
    // The system object is created once and reused for later devices; close drops it, and the next
    // open makes a new one.
    if (!m_system)
        createGameControllerSystem(m_system);
    return m_system != nullptr;
}

bool InputDevice::open(int index)
{
    // The list is taken anew, so an index from an older enumeration can name another device if one
    // was plugged in or removed since. A bad index leaves the current device open, while a failure
    // after releaseDevice leaves none.
    const QList<InputDeviceInfo> list = enumerateDevices();
    if (index < 0 || index >= list.size())
        return false;
    releaseDevice();
    if (!initDirectInput())
        return false;

    InputDeviceInfo info = list[index];
    std::unique_ptr<GameControllerDevice> device;
    if (failed(m_system->createDevice(info.instanceGuid, device)) || !device)
        return false;
    const quintptr window = inputWindow();
    if (failed(device->setAccess(Access::SharedBackground, window)))
        return false;

    device->acquire();
    DeviceCaps caps;
    if (succeeded(device->capabilities(caps))) {
        info.axisCount = caps.axisCount;
        info.buttonCount = caps.buttonCount;
        info.povCount = caps.povCount;
        info.hasForceFeedback = caps.forceFeedback;
    }
    // Access can only be changed while the device is not acquired, hence the unacquire. If
    // exclusive access is refused, shared access is restored, so axes and buttons still work.
    if (info.hasForceFeedback) {
        device->unacquire();
        if (succeeded(device->setAccess(Access::ExclusiveBackground, window)) && succeeded(device->acquire())) {
            m_exclusive = true;
        } else {
            m_exclusive = false;
            device->setAccess(Access::SharedBackground, window);
            device->acquire();
        }
    }

    DeviceInstance di;
    if (succeeded(device->deviceInfo(di))) {
        info.instanceName = di.instanceName;
        info.productName = di.productName;
        info.instanceGuid = di.instanceGuid;
        info.productGuid = di.productGuid;
    }
    info.index = index;
    m_device = std::move(device);
    m_info = info;
    m_deviceName = info.instanceName;
    // The device counts as connected before its first poll, so slots of connectedChanged already
    // find isConnected true.
    m_lastPollOk = true;

    // The preset replaces whatever mapping was set before, so a custom one has to be applied after
    // open.
    m_mapping = axisMappingPreset(info.productName);
    markMappedAxesMoved();

    emit connectedChanged(true);
    emit deviceNameChanged(m_deviceName);
    return true;
}

void InputDevice::releaseDevice()
{
    // Effects are stopped and freed while the device is still held, because they belong to it. The
    // method also runs with no device open and sends both signals even then.
    if (m_spring && m_springRunning)
        m_spring->stop();
    if (m_constant && m_constantRunning)
        m_constant->stop();
    m_spring.reset();
    m_constant.reset();
    m_springRunning = false;
    m_constantRunning = false;
    // What was learnt about this device's actuators must not reach the next.
    m_exclusive = false;
    m_configFound = false;
    m_config = EffectAxes{};
    m_actuatorCount = 0;
    m_actuatorOffsets = {};
    m_actuatorIds = {};

    if (m_device) {
        m_device->unacquire();
        m_device.reset();
    }
    // Until the next device is polled the getters return neutral values: axes 0, buttons up and
    // hats -1.
    m_raw = JoystickState{};
    m_axes.fill(0.0f);
    m_buttons.fill(false);
    m_povs.fill(-1);
    m_lastPollOk = false;
    m_info = InputDeviceInfo{};
    m_deviceName.clear();
    emit connectedChanged(false);
    emit deviceNameChanged(m_deviceName);
}

void InputDevice::close()
{
    releaseDevice();
    m_system.reset();
}

void InputDevice::poll()
{
    if (!m_device) {
        m_lastPollOk = false;
        return;
    }
    // A failed poll often means the device was lost, so it is acquired again, at most
    // AcquireAttempts times and only while the answer is InputLost. If that doesn't help, the old
    // axis and button values stay but isConnected turns false.
    if (failed(m_device->poll())) {
        Result r;
        int attempts = 0;
        do {
            r = m_device->acquire();
        } while (r == result::InputLost && ++attempts < AcquireAttempts);
        if (failed(r) || failed(m_device->poll())) {
            m_lastPollOk = false;
            emit deviceDisconnected();
            return;
        }
    }
    if (failed(m_device->readState(m_raw))) {
        m_lastPollOk = false;
        emit deviceDisconnected();
        return;
    }
    m_lastPollOk = true;

    for (int i = 0; i < AxisCount; ++i) {
        // Raw 0..65535 becomes -1..1 around the middle, 32767.5.
        double n = std::clamp((double(m_raw.axes[size_t(i)]) - 32767.5) / 32767.5, -1.0, 1.0);
        const double a = std::abs(n);
        // Beyond the dead zone the value is stretched, so it leaves 0 without a jump and still
        // reaches 1. With a dead zone of 0.1, for example, 0.55 would give 0.45 / 0.9 = 0.5.
        n = a < AxisDeadzone ? 0.0 : std::copysign((a - AxisDeadzone) / (1.0 - AxisDeadzone), n);
        float v = float(n);
        // Until an axis has gone past FirstMoveThreshold it reports -1, the released end of a
        // pedal or lever. After that a return to the middle reads as 0.
        if (!m_moved[size_t(i)]) {
            if (std::abs(v) <= FirstMoveThreshold)
                v = -1.0f;
            else
                m_moved[size_t(i)] = true;
        }
        m_axes[size_t(i)] = v;
    }

    // Runs once per mapping, after enough polls for the readings to settle. If the shared pedal
    // axis doesn't rest near the declared centre, the pedals are read as separate axes from then
    // on. It presumes that nobody is pressing a pedal at that moment.
    if (m_mapping.combinedPedals && !m_pedalCheckDone && ++m_pedalCheckPolls >= CombinedPedalsCheckPoll) {
        m_pedalCheckDone = true;
        const int i = m_mapping.map[1];
        const float center = std::clamp(m_mapping.combinedPedalsCenter, float(-CombinedPedalsCenterLimit),
                                        float(CombinedPedalsCenterLimit));
        if (validAxis(i) && std::abs(m_axes[size_t(i)] - center) > CombinedPedalsTolerance) {
            m_mapping.combinedPedals = false;
            qWarning() << "InputDevice: combinedPedals disabled — axis" << i << "rests at" << m_axes[size_t(i)]
                       << "but preset declares center" << center << "(preset likely misapplied)";
        }
    }

    for (int b = 0; b < ButtonCount; ++b) {
        // A change is accepted only when DebouncePolls polls in a row disagree with the stored
        // state; one poll that agrees starts the count again. A real press therefore shows up that
        // many polls late at most, if it is steady.
        const bool reading = (m_raw.buttons[size_t(b)] & ButtonPressed) != 0;
        if (reading == m_buttons[size_t(b)]) {
            m_debounce[size_t(b)] = 0;
        } else if (++m_debounce[size_t(b)] >= DebouncePolls) {
            m_buttons[size_t(b)] = reading;
            m_debounce[size_t(b)] = 0;
        }
    }

    for (int h = 0; h < PovCount; ++h) {
        const std::uint32_t p = m_raw.povs[size_t(h)];
        // Hat angles arrive in hundredths of a degree, so 9000 becomes 90. A low word of FFFF
        // means the hat is centred and gives -1.
        m_povs[size_t(h)] = (p & 0xFFFFu) == 0xFFFFu ? -1 : int(p / 100);
    }

    for (int i = 0; i < AxisCount; ++i) {
        // Unmoved axes show the constant -1, which would soon be judged as resting off centre, so
        // they are left out.
        if (!m_moved[size_t(i)])
            continue;
        const float v = m_axes[size_t(i)];
        if (std::abs(v - m_restPrevious[size_t(i)]) < RestStep)
            m_restCount[size_t(i)] = std::min(m_restCount[size_t(i)] + 1, RestCountLimit);
        else
            m_restCount[size_t(i)] = 0;
        // The verdict needs more than RestPolls nearly still polls. A value between the two bands
        // leaves the earlier verdict alone, so it doesn't flicker at a border.
        if (m_restCount[size_t(i)] > RestPolls) {
            if (std::abs(v) < RestCenteredBand)
                m_centered[size_t(i)] = true;
            else if (std::abs(v) > RestOffCenterBand)
                m_centered[size_t(i)] = false;
        }
        m_restPrevious[size_t(i)] = v;
    }

    // Sent only after a complete poll, so slots see axes, buttons, hats and rest flags from the
    // same reading.
    emit stateChanged();
}

float InputDevice::axis(int index) const
{
    return validAxis(index) ? m_axes[size_t(index)] : 0.0f;
}

bool InputDevice::button(int index) const
{
    return index >= 0 && index < ButtonCount && m_buttons[size_t(index)];
}

int InputDevice::pov(int index) const
{
    return index >= 0 && index < PovCount ? m_povs[size_t(index)] : -1;
}

bool InputDevice::axisMoved(int index) const
{
    return validAxis(index) && m_moved[size_t(index)];
}

bool InputDevice::axisCentered(int index) const
{
    return validAxis(index) && m_centered[size_t(index)];
}

bool InputDevice::isButtonCodeHeld(int code) const
{
    // One number range covers the buttons, then four directions for each hat, then two halves for
    // each axis. The tests below rely on this order, each needing only the upper bound of its
    // part.
    if (code < 0 || code >= ButtonCodes::PerDevice)
        return false;
    if (code < ButtonCodes::FirstHat)
        return button(code);
    if (code < ButtonCodes::FirstAxisHalf) {
        // An offset of 6 is hat 1, direction 2, which is down.
        const int hat = (code - ButtonCodes::FirstHat) / 4;
        const int direction = (code - ButtonCodes::FirstHat) % 4;
        const int angle = pov(hat);
        if (angle < 0)
            return false;
        switch (direction) {
        // Neighbouring ranges share their borders, so a diagonal such as 45 holds both up and
        // right. Up spans 0 and needs two tests joined by an or.
        case 0: return angle <= 45 || angle >= 315;
        case 1: return angle >= 45 && angle <= 135;
        case 2: return angle >= 135 && angle <= 225;
        default: return angle >= 225 && angle <= 315;
        }
    }
    // Even offsets are the positive half: 4 is axis 2 above its centre, 5 is axis 2 below it.
    const int a = (code - ButtonCodes::FirstAxisHalf) / 2;
    const bool positive = (code - ButtonCodes::FirstAxisHalf) % 2 == 0;
    // A pedal resting at one end would otherwise count as held all the time, so only an axis known
    // to rest at its centre can act as buttons.
    if (!axisMoved(a) || !axisCentered(a))
        return false;
    return positive ? axis(a) >= 0.5f : axis(a) <= -0.5f;
}

float InputDevice::mappedAxis(int role) const
{
    // Roles from 4 up name device axes directly and skip the mapping and its inversion.
    if (role >= 4 && role < AxisCount)
        return m_axes[size_t(role)];
    if (role < 0 || role >= AxisMapping::InputCount)
        return 0.0f;
    const int i = m_mapping.map[size_t(role)];
    if (!validAxis(i))
        return 0.0f;
    // Combined pedals affect only roles 1 and 2; roles 0 and 3 read their own axes as usual.
    if (!m_mapping.combinedPedals || role == 0 || role == 3)
        return m_mapping.inverted[size_t(role)] ? -m_axes[size_t(i)] : m_axes[size_t(i)];

    // One pedal axis: one side of the centre is throttle, the other brake.
    const int shared = m_mapping.map[1];
    const float a = validAxis(shared) ? m_axes[size_t(shared)] : 0.0f;
    // The limit has to stay below 1, because a centre at either end would make one of the next two
    // divisions divide by zero.
    const float c = std::clamp(m_mapping.combinedPedalsCenter, float(-CombinedPedalsCenterLimit),
                               float(CombinedPedalsCenterLimit));
    // Each side's travel becomes a full pedal range. With the centre at 0, an axis at 0.5 gives
    // above = 0.5 * 2 - 1 = 0 and below = -1; at the centre both read -1, released.
    const float above = std::clamp(std::max(0.0f, (a - c) / (1.0f - c)) * 2.0f - 1.0f, -1.0f, 1.0f);
    const float below = std::clamp(std::max(0.0f, (c - a) / (c + 1.0f)) * 2.0f - 1.0f, -1.0f, 1.0f);
    const bool swapped = m_mapping.inverted[1];
    if (role == 1)
        return swapped ? below : above;
    return swapped ? above : below;
}

void InputDevice::markMappedAxesMoved()
{
    // The role 0 axis would otherwise read -1, full deflection, until it is first turned. A shared
    // pedal axis left at -1 would look like one pedal fully pressed.
    if (validAxis(m_mapping.map[0]))
        m_moved[size_t(m_mapping.map[0])] = true;
    if (m_mapping.combinedPedals && validAxis(m_mapping.map[1]))
        m_moved[size_t(m_mapping.map[1])] = true;
    // The pedal check judges the mapping in use, so a new mapping starts it over.
    m_pedalCheckPolls = 0;
    m_pedalCheckDone = false;
}

void InputDevice::setAxisMapping(const AxisMapping &mapping)
{
    m_mapping = mapping;
    markMappedAxesMoved();
}

AxisMapping InputDevice::axisMappingPreset(const QString &productName)
{
    // Looks for parts of names in the lower-cased product name, so the search words must be lower
    // case too. The first match wins, which is why the shared-pedal variant is tested before the
    // rest of its family.
    const QString n = productName.toLower();
    auto any = [&n](std::initializer_list<const char *> needles) {
        return std::any_of(needles.begin(), needles.end(),
                           [&n](const char *s) { return n.contains(QLatin1String(s)); });
    };
    AxisMapping m;
    m.combinedPedalsCenter = 0.0f;
    const bool logitech = any({"logitech", "g29", "g920", "g923", "g27", "g25", "dfgt", "driving force"});
    if (any({"moza", "fanatec"})) {
        m.presetName = QStringLiteral("MOZA / Fanatec");
        m.map = {0, 1, 2, 3};
        m.inverted = {false, false, false, false};
    } else if (logitech && n.contains(QLatin1String("ps3"))) {
        m.presetName = QStringLiteral("Logitech (PS3/PS4)");
        // Both pedal roles name axis 4, which combinedPedals makes mappedAxis split. The -1 leaves
        // role 3 without an axis, so it reads 0.
        m.map = {0, 4, 4, -1};
        m.inverted = {false, false, false, false};
        m.combinedPedals = true;
    } else if (logitech) {
        m.presetName = QStringLiteral("Logitech");
        m.map = {0, 5, 3, 4};
        m.inverted = {false, true, true, true};
    } else if (any({"thrustmaster", "t300", "t150", "t-gt", "t248", "t500", "tx ", "tmx"})) {
        m.presetName = QStringLiteral("Thrustmaster");
        m.map = {0, 4, 3, 6};
        m.inverted = {false, true, true, true};
    } else {
        m.presetName = QStringLiteral("Generic");
        m.map = {0, 5, 3, 4};
        m.inverted = {false, true, true, true};
    }
    return m;
}

bool InputDevice::isConnected() const
{
    // After a failed poll the device object is kept, so a later successful poll restores the
    // connection without another open.
    return m_device && m_lastPollOk;
}

// --- force feedback --------------------------------------------------------

void InputDevice::findActuators()
{
    // Cleared first, so a failed search leaves a count of 0 and not the result of an earlier one.
    m_actuatorCount = 0;
    m_actuatorOffsets = {};
    m_actuatorIds = {};
    QList<AxisObject> objects;
    if (!m_device || failed(m_device->axisObjects(objects)))
        return;
    for (const AxisObject &o : std::as_const(objects)) {
        // Only the first two actuators are kept, in the order the device lists them, each with
        // both its offset and its id so that the set-up search can try either.
        if (!o.actuator || m_actuatorCount >= 2)
            continue;
        m_actuatorOffsets[size_t(m_actuatorCount)] = o.dataOffset;
        m_actuatorIds[size_t(m_actuatorCount)] = o.id;
        ++m_actuatorCount;
    }
}

EffectParameters InputDevice::effectSetUp(EffectKind kind, const EffectAxes &axes) const
{
    // Common ground for both effects: endless, at full gain and not tied to a button. Creation and
    // later updates both start from here, so they can't drift apart.
    EffectParameters p;
    p.kind = kind;
    p.axes = axes;
    // With two axes the force points along the first one only.
    p.direction = axes.count == 2 ? std::array<int, 2>{1, 0} : std::array<int, 2>{0, 0};
    p.duration = InfiniteDuration;
    p.gain = FullGain;
    p.triggerButton = NoTriggerButton;
    p.triggerRepeat = 0;
    p.samplePeriod = 0;
    p.startDelay = 0;
    p.envelope = false;
    p.magnitude = 0;
    return p;
}

Condition InputDevice::springCondition(float strength) const
{
    // Both sides get the same coefficient, so the pull is even about the centre. A strength of 0.5
    // gives half of FullMagnitude, and NaN gives no pull.
    const int coefficient = int(std::clamp(finiteOr0(strength), 0.0f, 1.0f) * FullMagnitude);
    Condition c;
    c.offset = 0;
    c.positiveCoefficient = coefficient;
    c.negativeCoefficient = coefficient;
    c.positiveSaturation = 10000;
    c.negativeSaturation = 10000;
    c.deadBand = 0;
    return c;
}

bool InputDevice::createConstantForceEffect()
{
    // Searches for a combination of access level and axis set-up the driver accepts, and returns
    // at once when an effect already exists. Each step adds to the trail, which ends up in
    // m_diagnostics for checkFfb to report.
    if (!m_device || !m_info.hasForceFeedback)
        return false;
    if (m_constant)
        return true;

    // Drivers differ in which set-up they take; try them in this order.
    struct Config
    {
        const char *name;
        AxisReference by;
        int count;       // 2: only with two actuators
        bool xAxis;      // the X axis itself rather than a found actuator
    };
    static constexpr Config configs[] = {
        {"X/offset", AxisReference::DataOffset, 1, true},     {"enum0/offset", AxisReference::DataOffset, 1, false},
        {"enum0/id", AxisReference::ObjectId, 1, false},      {"enum2/offset", AxisReference::DataOffset, 2, false},
        {"enum2/id", AxisReference::ObjectId, 2, false},
    };

    const quintptr window = ffbWindow();
    QStringList trail;
    // Without a creation attempt the failure is a general one.
    Result last = result::Fail;
    for (const Attempt &attempt : Attempts) {
        if (m_constant)
            break;
        const QString name = QLatin1String(attempt.name);
        m_device->unacquire();
        Result r = m_device->setAccess(attempt.access, window);
        if (succeeded(r))
            r = m_device->acquire();
        if (failed(r)) {
            trail << QStringLiteral("acq:%1=%2").arg(name, resultHex(r));
            continue;
        }
        m_exclusive = true;
        // The driver's own centring is switched off so that it doesn't add to the forces sent from
        // here.
        m_device->setAutoCenter(false);
        m_device->resetForceFeedback();
        findActuators();
        if (m_actuatorCount == 0) {
            trail << QStringLiteral("%1:noaxis").arg(name);
            continue;
        }
        trail << QStringLiteral("%1 axes=%2 ofs=[%3,%4]")
                     .arg(name)
                     .arg(m_actuatorCount)
                     .arg(m_actuatorOffsets[0])
                     .arg(m_actuatorOffsets[1]);
        for (const Config &c : configs) {
            // A device with one actuator skips the two-axis set-ups.
            if (c.count > m_actuatorCount)
                continue;
            EffectAxes axes;
            axes.by = c.by;
            axes.count = c.count;
            if (c.xAxis) {
                axes.axes = {std::uint32_t(axisDataOffset(0)), 0};
            } else {
                // Offsets and ids are different numbers for the same actuator, so the list has to
                // match the reference kind in axes.by.
                const auto &source = c.by == AxisReference::DataOffset ? m_actuatorOffsets : m_actuatorIds;
                axes.axes = {source[0], c.count == 2 ? source[1] : 0};
            }
            std::unique_ptr<ForceEffect> effect;
            last = m_device->createEffect(effectSetUp(EffectKind::ConstantForce, axes), effect);
            trail << QStringLiteral("%1=%2").arg(QLatin1String(c.name), resultHex(last));
            if (succeeded(last) && effect) {
                // The axes that worked are kept, because later updates and the spring have to name
                // the same ones. The break leaves only the inner loop; the test at the top of the
                // outer loop then ends the search.
                m_constant = std::move(effect);
                m_configFound = true;
                m_config = axes;
                trail << QStringLiteral("OK via %1/%2").arg(name, QLatin1String(c.name));
                break;
            }
        }
    }

    if (!m_constant) {
        // Input must keep working without force feedback.
        m_exclusive = false;
        m_device->unacquire();
        m_device->setAccess(Access::SharedBackground, window);
        m_device->acquire();
    }
    // Holds the answer of the latest createEffect. Failures to set or acquire access appear only
    // in the trail.
    m_lastResult = last;
    m_diagnostics = trail.join(QLatin1String("  "));
    qWarning().noquote() << "[FFB]" << m_info.productName << m_diagnostics;

    // A working constant force also starts the spring, at the strength currently stored. The ||
    // order makes sure that m_spring is used only if it exists or has just been created.
    if (m_constant && !m_springRunning) {
        m_centeringStrength = std::clamp(finiteOr0(m_centeringStrength), 0.0f, 1.0f);
        if (m_spring || createSpringEffect()) {
            applySpringStrength(m_centeringStrength);
            m_springRunning = succeeded(m_spring->start(1, 0));
        }
    }
    return m_constant != nullptr;
}

bool InputDevice::createSpringEffect()
{
    if (!m_device || !m_info.hasForceFeedback)
        return false;
    m_device->setAutoCenter(false);
    EffectAxes axes;
    // Axes already proven by the constant force are preferred; without them the first actuator is
    // tried by its offset.
    if (m_configFound) {
        axes = m_config;
    } else {
        findActuators();
        if (m_actuatorCount == 0)
            return false;
        axes.by = AxisReference::DataOffset;
        axes.count = 1;
        axes.axes = {m_actuatorOffsets[0], 0};
    }
    EffectParameters p = effectSetUp(EffectKind::Spring, axes);
    p.condition = springCondition(m_centeringStrength);
    std::unique_ptr<ForceEffect> effect;
    if (failed(m_device->createEffect(p, effect)) || !effect)
        return false;
    m_spring = std::move(effect);
    return true;
}

void InputDevice::applySpringStrength(float strength)
{
    if (!m_spring)
        return;
    EffectParameters p = effectSetUp(EffectKind::Spring, m_config);
    p.gain = FullGain;
    p.condition = springCondition(strength);
    // The flags limit the update to gain and condition, so the strength can change without
    // creating the effect again.
    m_spring->setParameters(p, ParamGain | ParamTypeSpecific);
}

FfbCheckResult InputDevice::checkFfb()
{
    // More than a query: it can switch the device to exclusive access, create the constant-force
    // effect and start the spring.
    FfbCheckResult r;
    r.enumerated = m_device && m_lastPollOk;
    r.ffbCapable = m_info.hasForceFeedback;
    if (r.ffbCapable && m_device && !m_exclusive)
        reacquireExclusive(ffbWindow());
    if (r.ffbCapable && m_device) {
        findActuators();
        r.hasFfbAxis = m_actuatorCount > 0;
        // An existing effect is proof enough; otherwise the full search runs, and its last result
        // and trail explain a failure.
        r.constantForce = m_constant != nullptr || createConstantForceEffect();
        if (!r.constantForce) {
            r.errorCode = m_lastResult;
            r.errorText = m_diagnostics;
        }
    }
    // Read last: a failed search hands the device back to shared access.
    r.exclusive = m_exclusive;
    return r;
}

bool InputDevice::setConstantForce(float x)
{
    if (!m_device || !m_info.hasForceFeedback)
        return false;
    // The first call may run the whole search; later ones only update the effect.
    if (!m_constant && !createConstantForceEffect())
        return false;
    EffectParameters p = effectSetUp(EffectKind::ConstantForce, m_config);
    // An x of -0.5 gives minus half of FullMagnitude. NaN becomes 0, so a bad input means no
    // force.
    p.magnitude = int(std::clamp(finiteOr0(x), -1.0f, 1.0f) * FullMagnitude);
    // ParamStart makes the update start the effect as well, so no separate start call is needed.
    // The flag tells stopConstantForce and releaseDevice whether there is something to stop.
    m_constantRunning = succeeded(m_constant->setParameters(p, ParamTypeSpecific | ParamStart));
    return m_constantRunning;
}

bool InputDevice::setCentering(float strength)
{
    if (!m_device || !m_info.hasForceFeedback)
        return false;
    // Stored before the effect is created, since createSpringEffect takes its strength from the
    // field. It is kept even if creation fails, and a later constant-force search then uses it.
    m_centeringStrength = std::clamp(finiteOr0(strength), 0.0f, 1.0f);
    if (!m_spring && !createSpringEffect())
        return false;
    applySpringStrength(m_centeringStrength);
    if (failed(m_spring->start(1, 0)))
        return false;
    m_springRunning = true;
    return true;
}

void InputDevice::stopCentering()
{
    // The effect itself is kept, so setCentering can start it again without creating it.
    if (m_spring && m_springRunning)
        m_spring->stop();
    m_springRunning = false;
}

void InputDevice::stopConstantForce()
{
    // Only playback ends here; the next setConstantForce goes on with the same effect and needs no
    // new search.
    if (m_constant && m_constantRunning)
        m_constant->stop();
    m_constantRunning = false;
}

void InputDevice::setNativeCentering(float x)
{
    // Every positive value switches the driver's own spring on; 0, negative values and NaN switch
    // it off. Creating one of the two effects switches it off again.
    if (m_device)
        m_device->setAutoCenter(x > 0.0f);
}

void InputDevice::reacquireExclusive(quintptr window)
{
    if (!m_device)
        return;
    // Tries exclusive access and otherwise returns the device to shared access, so input goes on
    // either way. m_exclusive tells the caller which of the two it got.
    m_device->unacquire();
    if (succeeded(m_device->setAccess(Access::ExclusiveBackground, window)) && succeeded(m_device->acquire())) {
        m_exclusive = true;
        return;
    }
    m_exclusive = false;
    m_device->setAccess(Access::SharedBackground, window);
    m_device->acquire();
}

} // namespace velarc
