/*
 * Keeps the latest motion and attitude samples, smooths them on a timer tick and sends the result
 * as UDP datagrams. The feeds store a target and a time stamp; onTick drops stale targets, moves
 * the filtered values towards the rest and, when sending is on, calls sendPacket. A preview can
 * keep the same tick running without sending anything. Feeds, tick and snapshot share plain
 * members without a lock, so they have to run on one thread.
 */
#include "motion/motiontelemetrysender.h"

#include <QSettings>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <chrono>
#include <cmath>
#include <cstring>

namespace velarc {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kDegToRad = kPi / 180.0f;
constexpr float kRadToDeg = 57.29578f;
// The filter factors apply per tick, not per second: each tick covers this fraction of the
// distance left to the target. At 0.08 about half of a step is covered after eight ticks, so a
// longer tick interval also slows the smoothing.
constexpr float kAccelFilter = 0.25f;
constexpr float kAttitudeFilter = 0.08f;
constexpr float kYawRateFilter = 0.25f;
constexpr float kVelocityLeak = 0.97f;
constexpr float kGravity = 9.80665f;

const QString kGroup = QStringLiteral("motionTelemetry");

bool finite(float a, float b, float c)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

} // namespace

MotionTelemetrySender::MotionTelemetrySender(QObject *parent)
    : QObject(parent)
{
    m_socket = new QUdpSocket(this);
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("motionTelemetryTick"));
    m_timer->setInterval(TickIntervalMs);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &MotionTelemetrySender::onTick);
    m_port = DefaultPort;

    loadSettings();
    if (m_enabled) {
        // Left on last time: stream from start-up without any user action.
        m_streamStartMs = now();
        m_tickStartMs = m_streamStartMs;
        m_timer->start();
    }
}

MotionTelemetrySender::~MotionTelemetrySender() = default;

// Restarts every stamp on the new clock, because ages and step times are differences and mean
// nothing between two clocks.
void MotionTelemetrySender::setClock(std::function<qint64()> nowMs)
{
    m_clock = std::move(nowMs);
    m_streamStartMs = m_tickStartMs = m_motionSampleMs = m_attitudeSampleMs = now();
}

void MotionTelemetrySender::setTickInterval(int ms)
{
    m_timer->setInterval(ms);
}

qint64 MotionTelemetrySender::now() const
{
    if (m_clock)
        return m_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Accepts literal addresses only and looks up no names. Anything else, a host name included, sends
// to the local machine, while m_host keeps the text as it was given.
QHostAddress MotionTelemetrySender::parseHost(const QString &host)
{
    QHostAddress address;
    if (!address.setAddress(host))
        return QHostAddress(QHostAddress::LocalHost);
    return address;
}

void MotionTelemetrySender::loadSettings()
{
    QSettings settings;
    settings.beginGroup(kGroup);
    m_enabled = settings.value(QStringLiteral("enabled"), false).toBool();
    m_host = settings.value(QStringLiteral("host"), QStringLiteral("127.0.0.1")).toString();
    bool ok = false;
    const uint port = settings.value(QStringLiteral("port"), uint(DefaultPort)).toUInt(&ok);
    // A damaged value would otherwise wrap into some other port.
    m_port = ok && port >= 1 && port <= 65535 ? quint16(port) : DefaultPort;
    m_address = parseHost(m_host);
}

void MotionTelemetrySender::saveSettings() const
{
    QSettings settings;
    settings.beginGroup(kGroup);
    settings.setValue(QStringLiteral("enabled"), m_enabled);
    settings.setValue(QStringLiteral("host"), m_host);
    settings.setValue(QStringLiteral("port"), uint(m_port));
}

// Sending and previews hold the timer independently, so turning one off leaves it running for the
// other.
void MotionTelemetrySender::updateTimer()
{
    const bool run = m_enabled || m_previewUsers > 0;
    if (run && !m_timer->isActive()) {
        // The first step after a pause is one interval, not the pause.
        m_tickStartMs = now();
        m_timer->start();
    } else if (!run && m_timer->isActive()) {
        m_timer->stop();
    }
}

void MotionTelemetrySender::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    if (on) {
        // Packet time counts from here, even when a preview already had the timer running.
        m_streamStartMs = now();
        m_packetsSent = 0;
    }
    updateTimer();
    saveSettings();
    emit enabledChanged(on);
}

void MotionTelemetrySender::setTarget(const QString &host, quint16 port)
{
    m_host = host;
    m_port = port;
    m_address = parseHost(host);
    saveSettings();
}

qint64 MotionTelemetrySender::telemetryAgeMs() const
{
    if (!m_motionSeen)
        return -1;
    return now() - m_motionSampleMs;
}

void MotionTelemetrySender::acquirePreview()
{
    ++m_previewUsers;
    updateTimer();
}

void MotionTelemetrySender::releasePreview()
{
    if (m_previewUsers > 0)
        --m_previewUsers;
    updateTimer();
}

// Ages are checked again here because the tick may be stopped, in which case the filtered values
// simply stand still.
MotionTelemetrySender::PreviewSnapshot MotionTelemetrySender::previewSnapshot() const
{
    const qint64 t = now();
    PreviewSnapshot s;
    s.lonG = m_filteredAccel[0];
    s.latG = m_filteredAccel[1];
    s.vertG = m_filteredAccel[2];
    s.verticalVelocity = m_verticalVelocity;
    s.pitchDeg = m_pitch * kRadToDeg;
    s.rollDeg = m_roll * kRadToDeg;
    s.yawDeg = m_yaw * kRadToDeg;
    s.motionLive = m_motionSeen && t - m_motionSampleMs <= MotionStaleMs;
    s.attitudeLive = m_attitudeFresh && t - m_attitudeSampleMs <= AttitudeStaleMs;
    return s;
}

// A non-finite sample would poison the filters for good (and an infinite yaw
// would never unwrap), so such samples are dropped.
void MotionTelemetrySender::feedAttitude(float pitchDeg, float rollDeg, float yawDeg)
{
    if (!finite(pitchDeg, rollDeg, yawDeg))
        return;
    m_pitchTarget = pitchDeg * kDegToRad;
    m_rollTarget = rollDeg * kDegToRad;
    // Yaw arrives wrapped, so only the shortest turn is added to the unwrapped target. From 179 to
    // -179 degrees the difference is -358, which becomes +2.
    if (m_yawSeeded) {
        // fmod first keeps the loops to one step even for absurd jumps.
        float d = std::fmod(yawDeg - m_lastYawDeg, 360.0f);
        while (d > 180.0f)
            d -= 360.0f;
        while (d < -180.0f)
            d += 360.0f;
        m_yawTarget += d * kDegToRad;
    } else {
        // The first sample after a gap moves nothing.
        m_yawTarget = m_yaw;
        m_yawSeeded = true;
    }
    m_lastYawDeg = yawDeg;
    m_attitudeFresh = true;
    m_attitudeSampleMs = now();
}

void MotionTelemetrySender::feedMotion(float lonG, float latG, float vertG)
{
    if (!finite(lonG, latG, vertG))
        return;
    m_rawAccel = {lonG, latG, vertG};
    m_motionSeen = true;
    m_motionSampleMs = now();
}

// The rate has no time stamp of its own: onTick zeroes it whenever the motion samples are missing
// or stale.
void MotionTelemetrySender::feedYawRate(float radPerSec)
{
    if (!std::isfinite(radPerSec))
        return;
    m_yawRate = radPerSec;
}

void MotionTelemetrySender::onTick()
{
    const qint64 t = now();
    const float dt = float(t - m_tickStartMs) / 1000.0f;
    m_tickStartMs = t;

    if (!m_motionSeen || t - m_motionSampleMs > MotionStaleMs) {
        m_rawAccel = {0.0f, 0.0f, 0.0f};
        m_yawRate = 0.0f;
    }
    // Without fresh attitude the car eases back to level, but yaw keeps its heading. Clearing
    // m_yawSeeded hands yaw over to the rate branch below and makes the next attitude sample start
    // from the current heading.
    if (!m_attitudeFresh || t - m_attitudeSampleMs > AttitudeStaleMs) {
        m_pitchTarget = 0.0f;
        m_rollTarget = 0.0f;
        m_attitudeFresh = false;
        m_yawSeeded = false;
    }

    for (size_t i = 0; i < 3; ++i)
        m_filteredAccel[i] += (m_rawAccel[i] - m_filteredAccel[i]) * kAccelFilter;
    m_pitch += (m_pitchTarget - m_pitch) * kAttitudeFilter;
    m_roll += (m_rollTarget - m_roll) * kAttitudeFilter;
    // Absolute yaw wins while it is available; otherwise the heading is integrated from the
    // filtered yaw rate, the one place where yaw depends on dt.
    if (m_yawSeeded) {
        m_yaw += (m_yawTarget - m_yaw) * kAttitudeFilter;
    } else {
        m_filteredYawRate += (m_yawRate - m_filteredYawRate) * kYawRateFilter;
        m_yaw += m_filteredYawRate * dt;
    }
    // Shift target and filter together so the filter never swings the long
    // way round across the seam.
    if (m_yaw > kPi) {
        m_yaw -= kTwoPi;
        m_yawTarget -= kTwoPi;
    }
    if (m_yaw < -kPi) {
        m_yaw += kTwoPi;
        m_yawTarget += kTwoPi;
    }
    // The leak keeps a constant offset from building up without limit. A steady 1 g at 16 ms adds
    // about 0.157 m/s per tick and settles near 0.157 / 0.03 = 5.2 m/s.
    m_verticalVelocity = m_filteredAccel[2] * kGravity * dt + m_verticalVelocity * kVelocityLeak;

    if (m_enabled)
        sendPacket(t);
}

// Indices not set here go out as zero. Both direction vectors have length 1; level and at yaw 0
// they reduce to v[11] = 1 and v[16] = 1.
void MotionTelemetrySender::sendPacket(qint64 nowMs)
{
    std::array<float, PacketFloats> v{};
    const float time = float(nowMs - m_streamStartMs) / 1000.0f;
    v[0] = time;
    v[1] = time;
    v[63] = 800.0f; // top of the engine-rate range
    v[64] = 100.0f; // idle engine rate
    v[65] = 6.0f;   // gear count
    v[37] = 100.0f;
    v[34] = m_filteredAccel[1];
    v[35] = m_filteredAccel[0];
    v[9] = m_verticalVelocity;
    // Roll (sideways) and pitch (forward) unit vectors of the car.
    v[11] = std::cos(m_roll) * std::cos(m_yaw);
    v[12] = -std::sin(m_roll);
    v[13] = -std::sin(m_yaw) * std::cos(m_roll);
    v[14] = std::cos(m_pitch) * std::sin(m_yaw);
    v[15] = std::sin(m_pitch);
    v[16] = std::cos(m_pitch) * std::cos(m_yaw);
    if (controlsProvider) {
        const Controls c = controlsProvider();
        v[29] = c.throttle;
        v[30] = c.steering;
        v[31] = c.brake;
        v[32] = c.clutch;
        v[33] = c.gear < 0 ? 10.0f : float(c.gear); // the layout's reverse
        v[37] = 100.0f + 700.0f * c.throttle;
    }

    char datagram[PacketBytes];
    for (int i = 0; i < PacketFloats; ++i) {
        // Copying the bits into an integer lets the byte order be fixed without ever handling a
        // byte-swapped float.
        quint32 bits;
        std::memcpy(&bits, &v[size_t(i)], sizeof bits);
        qToLittleEndian(bits, datagram + 4 * i);
    }
    // A failed write returns -1 and is not counted; the next tick simply sends newer data.
    if (m_socket->writeDatagram(datagram, PacketBytes, m_address, m_port) > 0)
        ++m_packetsSent;
}

} // namespace velarc
