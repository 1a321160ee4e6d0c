/*
 * Runs a real controller against virtual game devices and one end of a pseudo-terminal pair, and
 * decodes what the controller sends. Inputs go in through the axis, button and hat setters; the
 * controller reacts while the event loop runs, in spin() or in one of the waits. Its output is
 * pulled by collect(), which sorts the bytes into rcFrames, lines and badBytes. These pile up
 * until cleared, so a test that wants only fresh output calls clearReceived() before it acts.
 */
#include "controllerrig.h"

#include "core/velarccontroller.h"
#include "profiles/profilemanager.h"
#include "platform/virtualgamecontrollers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>

using velarc::platform::VirtualDeviceSpec;
using velarc::platform::VirtualGameControllers;

namespace kivotest {

namespace {

std::int32_t rawFromUnit(float v) // -1..1 to 0..65535
{
    return std::int32_t(std::lround((std::clamp(v, -1.0f, 1.0f) + 1.0f) * 32767.5f));
}

} // namespace

ControllerRig::ControllerRig(bool plugDevices)
    : m_tx(std::make_unique<PtyPair>())
{
    auto &v = VirtualGameControllers::instance();
    // The device registry is a shared instance, so it is reset before this rig adds its own.
    // connectAll() relies on the order of adding below: wheel 0, pedals 1, shifter 2.
    v.reset();
    if (plugDevices) {
        VirtualDeviceSpec w;
        w.instanceName = WheelName;
        w.forceFeedback = true;
        wheel = v.addDevice(w);
        VirtualDeviceSpec p;
        p.instanceName = PedalsName;
        pedals = v.addDevice(p);
        VirtualDeviceSpec s;
        s.instanceName = ShifterName;
        s.axisCount = 2;
        shifter = v.addDevice(s);
        setSteering(0.0f);
        setThrottle(0.0f);
        setBrake(0.0f);
        v.setAxis(pedals, 0, 32767);
    }
    createController();
}

ControllerRig::~ControllerRig()
{
    // The controller goes while its devices are still registered; the reset follows.
    destroyController();
    VirtualGameControllers::instance().reset();
}

// May be called again after destroyController() to imitate a restart: devices, pseudo-terminal and
// collected errors belong to the rig and carry over. The returned pointer is valid only until the
// controller is destroyed or replaced.
velarc::VelarcController *ControllerRig::createController()
{
    m_controller = std::make_unique<velarc::VelarcController>();
    QObject::connect(m_controller.get(), &velarc::VelarcController::errorOccurred,
                     [this](const QString &e) { errors << e; });
    return m_controller.get();
}

void ControllerRig::destroyController()
{
    m_controller.reset();
}

bool ControllerRig::connectAll()
{
    if (!m_controller->connectTransmitter(m_tx->slavePath(), 115200))
        return false;
    if (!m_controller->connectWheelBase(0) || !m_controller->connectPedals(1) || !m_controller->connectShifter(2))
        return false;
    spin(60);
    return true;
}

void ControllerRig::setSteering(float x)
{
    VirtualGameControllers::instance().setAxis(wheel, 0, rawFromUnit(x));
}

// A pedal runs from 0 to 1 and is stretched to -1..1 first: 0 gives raw 0, 0.25 gives 16384 and 1
// gives 65535.
void ControllerRig::setThrottle(float pedal)
{
    VirtualGameControllers::instance().setAxis(pedals, 1, rawFromUnit(pedal * 2.0f - 1.0f));
}

void ControllerRig::setBrake(float pedal)
{
    VirtualGameControllers::instance().setAxis(pedals, 2, rawFromUnit(pedal * 2.0f - 1.0f));
}

void ControllerRig::setShifterButton(int button, bool pressed)
{
    VirtualGameControllers::instance().setButton(shifter, button, pressed);
}

void ControllerRig::setWheelButton(int button, bool pressed)
{
    VirtualGameControllers::instance().setButton(wheel, button, pressed);
}

// Runs a nested event loop, so timers and signals of the controller are served during the wait,
// which a plain sleep would block.
void ControllerRig::spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void ControllerRig::collect()
{
    // As the transmitter reads its link: a frame starts at the sync byte and
    // must pass its CRC; other printable bytes are text lines.
    m_pending.append(m_tx->takeReceived());
    qsizetype i = 0;
    while (i < m_pending.size()) {
        const auto b = static_cast<unsigned char>(m_pending.at(i));
        if (b == crsf::kSync) {
            // The length byte has not arrived yet. Stopping here keeps the sync byte in m_pending
            // for the next call.
            if (i + 2 > m_pending.size())
                break;
            // The length counts type, payload and CRC, but not the sync and length bytes. With 24,
            // the body is the 23 bytes after the length, the CRC is byte 25 counted from the sync
            // at 0, and the next frame starts at 26.
            const int len = static_cast<unsigned char>(m_pending.at(i + 1));
            if (len >= 2 && len <= 62) {
                if (i + 2 + len > m_pending.size())
                    break;
                const QByteArray body = m_pending.mid(i + 2, len - 1);
                if (crsf::crc8(body) == static_cast<unsigned char>(m_pending.at(i + 1 + len))) {
                    // Other frame types with a good CRC are consumed without being stored.
                    if (static_cast<unsigned char>(body.at(0)) == 0x16)
                        rcFrames.append(crsf::unpackChannels(body.mid(1)));
                    i += 2 + len;
                    continue;
                }
            }
            // A bad length or CRC drops just the sync byte, so a real frame that begins inside the
            // rejected bytes is still found.
            ++badBytes;
            ++i;
            continue;
        }
        if (b == '\n') {
            lines << QString::fromUtf8(m_text);
            // m_text outlives the call, so a line split over two reads is joined. Carriage returns
            // never enter it, so lines ending in CR LF compare equal to plain text.
            m_text.clear();
        } else if (b >= 0x20 && b < 0x7F) {
            m_text.append(char(b));
        }
        ++i;
    }
    // Only the bytes dealt with are removed; an unfinished frame stays at the front.
    m_pending.remove(0, i);
}

void ControllerRig::clearReceived()
{
    // Reads what has already arrived first, or it would turn up as new output at the next
    // collect(). A partial frame, a partial line and badBytes are kept.
    collect();
    rcFrames.clear();
    lines.clear();
}

// Matches a whole line, including one collected before the call. The check precedes the deadline,
// so a timeout of 0 still reads once.
bool ControllerRig::waitForLine(const QString &line, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        collect();
        if (lines.contains(line))
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// The count is the total since the last clearReceived(), not the number of further frames.
bool ControllerRig::waitForFrames(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        collect();
        if (rcFrames.size() >= count)
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
}

// Gives -1 until a channel frame has been collected. The index starts at 0 and must lie within the
// unpacked channels.
int ControllerRig::lastChannel(int index)
{
    collect();
    return rcFrames.isEmpty() ? -1 : rcFrames.last()[size_t(index)];
}

// Returns the joystick's index in the device list, with throttle and pedals right after it: 3 when
// the constructor plugged its three devices, 0 when it did not.
int ControllerRig::addHelicopterDevices()
{
    auto &v = VirtualGameControllers::instance();
    const int first = int(v.devices().size());
    VirtualDeviceSpec j;
    j.instanceName = HeliJoystickName;
    heliJoystick = v.addDevice(j);
    VirtualDeviceSpec t;
    t.instanceName = HeliThrottleName;
    heliThrottle = v.addDevice(t);
    VirtualDeviceSpec p;
    p.instanceName = HeliPedalsName;
    heliPedals = v.addDevice(p);
    for (const QUuid &d : {heliJoystick, heliThrottle, heliPedals})
        for (int a = 0; a < velarc::platform::AxisCount; ++a)
            setAxis(d, a, 0.0f);
    // This throttle axis rests at its low end, raw 0, not in the middle like the others.
    setAxis(heliThrottle, 5, -1.0f);
    return first;
}

bool ControllerRig::connectHelicopter(bool withThrottle, bool withPedals, bool wakeSticks)
{
    if (heliJoystick.isNull())
        addHelicopterDevices();
    // Taken after the devices are added, since connecting goes by position in this list.
    const QList<QUuid> all = VirtualGameControllers::instance().devices();
    // The profile switch comes before any connection, and the mode check below confirms it took
    // effect.
    m_controller->profileManager()->activateProfileForVehicleType(QStringLiteral("rc_helicopter"),
                                                                  QStringLiteral("Heli"));
    if (!m_controller->isHelicopterMode())
        return false;
    if (!m_controller->connectTransmitter(m_tx->slavePath(), 115200))
        return false;
    if (!m_controller->connectHeliJoystick(int(all.indexOf(heliJoystick))))
        return false;
    if (withThrottle && !m_controller->connectHeliThrottle(int(all.indexOf(heliThrottle))))
        return false;
    if (withPedals && !m_controller->connectHeliPedals(int(all.indexOf(heliPedals))))
        return false;
    if (!wakeSticks) {
        spin(60);
        return true;
    }
    // Moves every stick and pedal axis away from centre and back, as wakeAxis() does for one. The
    // throttle is left out, so its axis 5 keeps the low position.
    for (int a = 0; a < velarc::platform::AxisCount; ++a) {
        setAxis(heliJoystick, a, 0.5f);
        setAxis(heliPedals, a, 0.5f);
    }
    spin(40);
    for (int a = 0; a < velarc::platform::AxisCount; ++a) {
        setAxis(heliJoystick, a, 0.0f);
        setAxis(heliPedals, a, 0.0f);
    }
    spin(60);
    return true;
}

void ControllerRig::setAxis(const QUuid &device, int axis, float x)
{
    VirtualGameControllers::instance().setAxis(device, axis, rawFromUnit(x));
}

void ControllerRig::setButton(const QUuid &device, int button, bool pressed)
{
    VirtualGameControllers::instance().setButton(device, button, pressed);
}

// Hats count in hundredths of a degree, so 90 becomes 9000; any negative value means centred.
void ControllerRig::setPov(const QUuid &device, int hat, int degrees)
{
    VirtualGameControllers::instance().setPov(device, hat,
                                              degrees < 0 ? velarc::platform::PovCentered
                                                          : std::uint32_t(degrees) * 100u);
}

// Returns without spinning after the last move, so the caller must run the event loop before x can
// show in the output.
void ControllerRig::wakeAxis(const QUuid &device, int axis, float x)
{
    // Past the first-move band for a few polls of the 16 ms monitor, then back.
    setAxis(device, axis, 0.5f);
    spin(40);
    setAxis(device, axis, x);
}

} // namespace kivotest
