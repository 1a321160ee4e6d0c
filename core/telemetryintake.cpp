/*
 * Sorts what the car sends into link state, GPS, attitude, motion and a table of sensor rows, and
 * passes each on by signal or to the motion sender. Link statistics restart a clock that a
 * periodic watchdog compares with the timeout; when it runs out, the shown values are replaced by
 * zero readings. Frames enter through onFrame, which updates the sensor table before it decodes
 * the type. The table is a hash for values plus a key list for order, so both must change
 * together, and flushSensors copies it into the active profile.
 */
#include "core/telemetryintake.h"

#include "core/crsfprotocol.h"
#include "core/profile.h"
#include "link/receiverconfigmanager.h"
#include "motion/motiontelemetrysender.h"
#include "profiles/profilemanager.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace velarc {

namespace {

constexpr float kStandardGravity = 9.80665f;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

TelemetryIntake::TelemetryIntake(ProfileManager *profiles, ReceiverConfigManager *receiverConfig,
                                 MotionTelemetrySender *motionSender, QObject *parent)
    : QObject(parent)
    , m_profiles(profiles)
    , m_receiverConfig(receiverConfig)
    , m_motionSender(motionSender)
{
    m_carLinkTimer = new QTimer(this);
    m_carLinkTimer->setInterval(CarLinkWatchdogMs);
    connect(m_carLinkTimer, &QTimer::timeout, this, &TelemetryIntake::onCarLinkWatchdog);
    m_carLinkTimer->start();

    m_sensorFlushTimer = new QTimer(this);
    // Single-shot, and started again for each batch of new keys, so the write waits until no new
    // key has come for SensorFlushMs.
    m_sensorFlushTimer->setSingleShot(true);
    m_sensorFlushTimer->setInterval(SensorFlushMs);
    connect(m_sensorFlushTimer, &QTimer::timeout, this, &TelemetryIntake::flushSensors);
}

bool TelemetryIntake::discover() const
{
    const Profile *p = m_profiles->activeProfile();
    return p ? p->telemetryDiscover : true;
}

// ---- link statistics and the car link ----

void TelemetryIntake::onLinkStatistics(const LinkStatistics &stats)
{
    m_lastLinkStats = stats;
    m_hasLinkStats = true;
    // Statistics with zero uplink quality are still stored and announced, but they do not restart
    // the clock, so the link times out although frames keep arriving.
    if (stats.uplinkLinkQuality > 0) {
        m_carLinkClock.restart();
        if (!m_carLinked)
            setCarLinked(true);
    }
    emit linkStatisticsUpdated(stats);
}

void TelemetryIntake::onCarLinkWatchdog()
{
    // The timeout is only looked at on a tick: with 500 ms ticks and a 1500 ms limit, a loss shows
    // up to about 2 seconds after the last good statistics.
    if (m_carLinked && (!m_carLinkClock.isValid() || m_carLinkClock.elapsed() > m_carLinkTimeoutMs))
        setCarLinked(false);

    const qint64 now = nowMs();
    int stale = 0;
    for (const TelemetryRow &row : std::as_const(m_sensorRows))
        if (row.lastUpdateMs == 0 || now - row.lastUpdateMs > m_sensorStaleMs)
            ++stale;
    // Values age without a frame arriving, so the views need a signal from here. It is sent only
    // when the count differs; the starting value of -1 matches no count, so the first tick sends
    // it too.
    if (stale != m_staleSensorCount) {
        m_staleSensorCount = stale;
        emit sensorsUpdated();
    }
}

void TelemetryIntake::setCarLinked(bool linked)
{
    if (linked == m_carLinked)
        return;
    m_carLinked = linked;
    if (!linked) {
        // The last values would go on looking live: show what an idle car reads.
        const int mode = receiverTelemetryMode();
        // An all-zero payload of the length last seen for each frame type goes through the normal
        // decoder, so the rows get its own wording and units for zero. Only the text is replaced:
        // lastUpdateMs keeps its value, so the rows still turn stale.
        for (auto it = m_sensorFrameLengths.cbegin(); it != m_sensorFrameLengths.cend(); ++it) {
            const QList<TelemetryRow> zero =
                CrsfProtocol::describeTelemetryFrame(it.key(), QByteArray(it.value(), '\0'), mode);
            for (const TelemetryRow &row : zero) {
                const auto stored = m_sensorRows.find(row.key);
                if (stored != m_sensorRows.end())
                    stored->valueText = row.valueText;
            }
        }
        emit sensorsUpdated();
        // The motion sender holds the last sample it was fed from here, so a car lost in
        // mid-corner is followed by a level, resting one.
        m_motionSender->feedMotion(0.0f, 0.0f, 0.0f);
        m_motionSender->feedAttitude(0.0f, 0.0f, 0.0f);
        emit carMotionReceived(0.0f, 0.0f, 0.0f);
        emit carAttitudeReceived(0.0f, 0.0f, 0.0f);
    }
    emit carLinkChanged(linked);
}

// ---- frames ----

int TelemetryIntake::receiverTelemetryMode() const
{
    const Profile *p = m_profiles->activeProfile();
    // Mode 0 stands for no profile or a receiver that is not V4, 1 for a V4 receiver without
    // active motion sensors, and 2 for one with them. The mode decides how rows are described and
    // whether battery frames count as motion.
    if (!p || !p->receiverCaps.isV4())
        return 0;
    return m_receiverConfig->motionSensorsActive() ? 2 : 1;
}

void TelemetryIntake::onFrame(quint8 type, const QByteArray &payload)
{
    // The inner car-motion frame runs through this method again as a frame of its own. The wrapper
    // itself is not announced and makes no rows.
    if (type == CrsfProtocol::kTypeWrapper) {
        const QByteArray carMotion = CrsfProtocol::unwrapCarMotion(payload);
        if (!carMotion.isEmpty())
            onFrame(CrsfProtocol::kTypeCarMotion, carMotion);
        return;
    }

    // A listener may delete this object during the signal, so no member is touched afterwards
    // until the pointer has been checked.
    const QPointer<TelemetryIntake> self(this);
    emit frameReceived(type, payload);
    if (!self)
        return;
    m_receiverConfig->noteTelemetryFrame(type);
    mergeSensorRows(type, payload);

    switch (type) {
    case CrsfProtocol::kTypeGps: {
        if (payload.size() < CrsfProtocol::kGpsPayloadSize)
            break;
        const GpsFix fix = CrsfProtocol::decodeGps(payload);
        const qint64 now = nowMs();
        // The satellite count is taken from each complete frame, with or without a fix, while
        // m_gpsFix keeps the last valid position. The signal can therefore carry an older fix;
        // gpsFixAgeMs tells how old.
        m_gpsFrameSatellites = fix.satellites;
        m_gpsFrameTimeMs = now;
        if (fix.valid) {
            m_gpsFix = fix;
            m_gpsFixTimeMs = now;
        }
        emit gpsUpdated(m_gpsFix);
        break;
    }
    case CrsfProtocol::kTypeAttitude: {
        const AttitudeSample a = CrsfProtocol::decodeAttitude(payload);
        if (!a.valid)
            break;
        const float pitch = a.pitchDeg;
        const float roll = a.rollDeg;
        const float yaw = a.yawDeg;
        const Profile *profile = m_profiles->activeProfile();
        const HelicopterConfig::Attitude inv =
            profile ? profile->helicopterConfig.attitude : HelicopterConfig::Attitude{};
        // The profile's inversion applies only to the stored helicopter angles and their signal.
        // The motion sender and carAttitudeReceived get the angles as decoded.
        m_heliPitchDeg = inv.invertPitch ? -pitch : pitch;
        m_heliRollDeg = inv.invertRoll ? -roll : roll;
        m_heliYawDeg = inv.invertYaw ? -yaw : yaw;
        m_heliAttitudeReceived = true;
        emit heliAttitudeReceived(m_heliPitchDeg, m_heliRollDeg, m_heliYawDeg);
        m_motionSender->feedAttitude(pitch, roll, yaw);
        emit carAttitudeReceived(pitch, roll, yaw);
        break;
    }
    case CrsfProtocol::kTypeCarMotion: {
        const GForceSample g = CrsfProtocol::decodeGForce(payload);
        if (!g.valid)
            break;
        int lost = 0;
        // The sequence wraps at 256, hence the mask. After 254 a frame numbered 1 gives (1 - 254 -
        // 1) & 0xFF = 2, the missing 255 and 0. A repeated number gives 255, which is over the
        // limit and counts as no loss.
        if (m_lastCarMotionSeqValid) {
            // A big jump is a receiver restart, not lost frames.
            const int gap = (int(g.sequence) - m_lastCarMotionSeq - 1) & 0xFF;
            if (gap < CarMotionGapLimit)
                lost = gap;
        }
        m_lastCarMotionSeq = g.sequence;
        m_lastCarMotionSeqValid = true;
        takeMotionSample(g.lonG, g.latG, g.vertG, lost);
        break;
    }
    case CrsfProtocol::kTypeBattery: {
        // Older receivers send their motion in this frame; newer ones a battery.
        const BatteryFrameMotion m = CrsfProtocol::decodeBatteryFrameMotion(payload);
        // In modes 1 and 2 the frame has already filled its sensor rows and is not read as motion.
        if (!m.valid || receiverTelemetryMode() != 0)
            break;
        m_motionSender->feedYawRate(m.yawRate);
        // The acceleration is turned into g with its sign reversed: 4.903325 becomes -0.5. This
        // frame supplies neither the other two axes nor a sequence number, so those and the loss
        // count are zero.
        takeMotionSample(0.0f, -(m.lateralAccel / kStandardGravity), 0.0f, 0);
        break;
    }
    default:
        break;
    }
}

void TelemetryIntake::mergeSensorRows(quint8 type, const QByteArray &payload)
{
    const QList<TelemetryRow> rows = CrsfProtocol::describeTelemetryFrame(type, payload, receiverTelemetryMode());
    if (rows.isEmpty())
        return;
    // Kept for setCarLinked, which needs a payload of the same length to produce the same rows
    // with zero values.
    m_sensorFrameLengths.insert(type, int(payload.size()));
    const qint64 now = nowMs();
    const bool discover = this->discover();
    bool inserted = false;
    for (const TelemetryRow &row : rows) {
        const auto stored = m_sensorRows.find(row.key);
        // Known keys are refreshed even with discovery off; only new ones are dropped then. The
        // custom label is left out of the update so that a user's name survives each frame.
        if (stored != m_sensorRows.end()) {
            stored->label = row.label;
            stored->valueText = row.valueText;
            stored->lastUpdateMs = now;
        } else if (discover) {
            TelemetryRow copy = row;
            copy.lastUpdateMs = now;
            m_sensorRows.insert(row.key, copy);
            m_sensorOrder.append(row.key);
            inserted = true;
        }
    }
    if (inserted) {
        // A burst of new keys is written to the profile once.
        m_sensorFlushTimer->start();
        emit sensorListChanged();
    }
    emit sensorsUpdated();
}

void TelemetryIntake::takeMotionSample(float lonG, float latG, float vertG, int lostFrames)
{
    // Force feedback keeps its own copy, rate and loss counts; it also marks
    // the receiver's force-feedback telemetry as detected and starts its tick.
    emit motionSample(lonG, latG, vertG, lostFrames);

    m_motionSender->feedMotion(lonG, latG, vertG);
    emit carMotionReceived(lonG, latG, vertG);
}

// ---- GPS and attitude getters ----

qint64 TelemetryIntake::gpsFixAgeMs() const
{
    // The time is negative until the first valid fix, so -1 means there has never been one.
    if (m_gpsFixTimeMs < 0)
        return -1;
    return nowMs() - m_gpsFixTimeMs;
}

int TelemetryIntake::gpsSatellites() const
{
    // Returns -1 for unknown, which differs from a real count of 0: no frame yet, the car
    // unlinked, or the last frame 3000 ms old or more.
    if (m_gpsFrameTimeMs < 0 || !m_carLinked || nowMs() - m_gpsFrameTimeMs >= GpsSatellitesFreshMs)
        return -1;
    return m_gpsFrameSatellites;
}

bool TelemetryIntake::lastHeliAttitude(float *pitchDeg, float *rollDeg, float *yawDeg) const
{
    // The outputs may be null, and are filled even before the first attitude frame, then with
    // zeros. Only the return value tells whether they were measured.
    if (pitchDeg)
        *pitchDeg = m_heliPitchDeg;
    if (rollDeg)
        *rollDeg = m_heliRollDeg;
    if (yawDeg)
        *yawDeg = m_heliYawDeg;
    return m_heliAttitudeReceived;
}

// ---- the sensor table ----

QList<TelemetryRow> TelemetryIntake::sensorRows() const
{
    QList<TelemetryRow> rows;
    rows.reserve(m_sensorOrder.size());
    for (const QString &key : m_sensorOrder)
        rows.append(m_sensorRows.value(key));
    return rows;
}

std::optional<TelemetryRow> TelemetryIntake::sensor(const QString &key) const
{
    const auto it = m_sensorRows.constFind(key);
    if (it == m_sensorRows.constEnd())
        return std::nullopt;
    return *it;
}

QStringList TelemetryIntake::dashboard() const
{
    const Profile *p = m_profiles->activeProfile();
    return p ? p->telemetryDashboard : QStringList();
}

void TelemetryIntake::setDashboard(const QStringList &keys)
{
    Profile *p = m_profiles->activeProfileMutable();
    if (!p || p->telemetryDashboard == keys)
        return;
    p->telemetryDashboard = keys;
    m_profiles->saveActiveProfile();
    emit dashboardChanged();
}

void TelemetryIntake::setDiscover(bool discover)
{
    Profile *p = m_profiles->activeProfileMutable();
    if (!p || p->telemetryDiscover == discover)
        return;
    p->telemetryDiscover = discover;
    m_profiles->saveActiveProfile();
    emit sensorListChanged();
}

void TelemetryIntake::removeSensor(const QString &key)
{
    if (!m_sensorRows.contains(key))
        return;
    // With discovery on, a key the car still sends comes back at the end of the list with its next
    // frame, without its custom label.
    m_sensorRows.remove(key);
    m_sensorOrder.removeAll(key);
    // Written at once rather than through the timer, and before the pin is taken off the
    // dashboard, which saves the profile again.
    flushSensors();
    const QStringList pins = dashboard();
    if (pins.contains(key)) {
        QStringList rest = pins;
        rest.removeAll(key);
        setDashboard(rest);
    }
    emit sensorListChanged();
    emit sensorsUpdated();
}

void TelemetryIntake::renameSensor(const QString &key, const QString &label)
{
    const auto it = m_sensorRows.find(key);
    if (it == m_sensorRows.end())
        return;
    // A label of nothing but spaces trims to empty and so takes the user's name away.
    const QString trimmed = label.trimmed();
    if (trimmed == it->customLabel)
        return;
    it->customLabel = trimmed;
    flushSensors();
    emit sensorListChanged();
    emit dashboardChanged();
}

void TelemetryIntake::clearSensors()
{
    m_sensorRows.clear();
    m_sensorOrder.clear();
    // Saves the empty table but leaves the dashboard keys in the profile, unlike removeSensor.
    flushSensors();
    emit sensorListChanged();
    emit sensorsUpdated();
}

void TelemetryIntake::flushSensors()
{
    // This write covers whatever a pending timer would have saved.
    m_sensorFlushTimer->stop();
    Profile *p = m_profiles->activeProfileMutable();
    if (!p)
        return;
    QList<TelemetrySensor> sensors;
    sensors.reserve(m_sensorOrder.size());
    // Goes by the key list because a QHash has no stable order; reloadSensors restores the rows in
    // the order saved here.
    for (const QString &key : std::as_const(m_sensorOrder)) {
        const TelemetryRow row = m_sensorRows.value(key);
        sensors.append(TelemetrySensor{row.key, row.label, row.customLabel});
    }
    p->telemetrySensors = sensors;
    m_profiles->saveActiveProfile();
}

void TelemetryIntake::reloadSensors()
{
    m_sensorRows.clear();
    m_sensorOrder.clear();
    // Makes the next watchdog tick announce the stale count even if the new profile has as many
    // stale rows as the old one.
    m_staleSensorCount = -1;
    if (const Profile *p = m_profiles->activeProfile()) {
        for (const TelemetrySensor &s : p->telemetrySensors) {
            // The first entry with an id wins. Adding a second would put the key in the order list
            // twice and show the same row twice.
            if (m_sensorRows.contains(s.id))
                continue;
            TelemetryRow row;
            row.key = s.id;
            row.label = s.label.isEmpty() ? s.id : s.label;
            row.customLabel = s.name;
            // Zero marks a value that has never arrived, which the watchdog counts as stale
            // whatever the clock says.
            row.lastUpdateMs = 0;
            m_sensorRows.insert(s.id, row);
            m_sensorOrder.append(s.id);
        }
    }
    emit sensorListChanged();
    emit sensorsUpdated();
}

void TelemetryIntake::setCarLinkTimes(int watchdogMs, int timeoutMs, int staleMs)
{
    m_carLinkTimer->setInterval(watchdogMs);
    // The timeouts are read at each tick, so they apply from the next one.
    m_carLinkTimeoutMs = timeoutMs;
    m_sensorStaleMs = staleMs;
}

void TelemetryIntake::setSensorFlushMs(int ms)
{
    m_sensorFlushTimer->setInterval(ms);
}

} // namespace velarc
