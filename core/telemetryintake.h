#pragma once

#include "core/crsftelemetry.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QTimer;

namespace velarc {

class MotionTelemetrySender;
class ProfileManager;
class ReceiverConfigManager;

// What the car sends back: link statistics and the car link, GPS, attitude
// and the car's motion, and the sensor table the telemetry views show (kept
// in the active profile). Fed with decoded link statistics and raw frames;
// hands the motion on to the motion platform and, through motionSample, to
// whoever needs it.
class TelemetryIntake : public QObject
{
    Q_OBJECT
public:
    static constexpr int CarLinkWatchdogMs = 500;
    static constexpr int CarLinkTimeoutMs = 1500;
    static constexpr int SensorStaleMs = 2000;
    static constexpr int SensorFlushMs = 1000;
    static constexpr int GpsSatellitesFreshMs = 3000;
    static constexpr int CarMotionGapLimit = 50;

    TelemetryIntake(ProfileManager *profiles, ReceiverConfigManager *receiverConfig,
                    MotionTelemetrySender *motionSender, QObject *parent);

    void onLinkStatistics(const velarc::LinkStatistics &stats);
    void onFrame(quint8 type, const QByteArray &payload);
    // A new stream: the next car-motion frame starts the loss count afresh.
    void restartMotionSequence() { m_lastCarMotionSeqValid = false; }

    bool isCarLinked() const { return m_carLinked; }
    bool hasLinkStatistics() const { return m_hasLinkStats; }
    LinkStatistics lastLinkStatistics() const { return m_lastLinkStats; }
    GpsFix lastGpsFix() const { return m_gpsFix; }
    qint64 gpsFixAgeMs() const;
    int gpsSatellites() const;
    bool lastHeliAttitude(float *pitchDeg, float *rollDeg, float *yawDeg) const;
    int receiverTelemetryMode() const;

    QList<TelemetryRow> sensorRows() const;
    std::optional<TelemetryRow> sensor(const QString &key) const;
    QStringList dashboard() const;
    void setDashboard(const QStringList &keys);
    void setDiscover(bool discover);
    void removeSensor(const QString &key);
    void renameSensor(const QString &key, const QString &label);
    void clearSensors();
    // The active profile's sensor list, values unknown until they arrive.
    void reloadSensors();

    // Test seams.
    void setCarLinkTimes(int watchdogMs, int timeoutMs, int staleMs);
    void setSensorFlushMs(int ms);

signals:
    void frameReceived(quint8 frameType, const QByteArray &payload);
    void linkStatisticsUpdated(const velarc::LinkStatistics &stats);
    void carLinkChanged(bool linked);
    void gpsUpdated(const velarc::GpsFix &fix);
    void sensorsUpdated();
    void sensorListChanged();
    void dashboardChanged();
    void heliAttitudeReceived(float pitchDeg, float rollDeg, float yawDeg);
    void carAttitudeReceived(float pitchDeg, float rollDeg, float yawDeg);
    // The car's motion, with the frames lost since the last one.
    void motionSample(float lonG, float latG, float vertG, int lostFrames);
    void carMotionReceived(float lonG, float latG, float vertG);

private:
    void onCarLinkWatchdog();
    void setCarLinked(bool linked);
    void takeMotionSample(float lonG, float latG, float vertG, int lostFrames);
    void mergeSensorRows(quint8 type, const QByteArray &payload);
    void flushSensors();
    bool discover() const;

    ProfileManager *m_profiles = nullptr;
    ReceiverConfigManager *m_receiverConfig = nullptr;
    MotionTelemetrySender *m_motionSender = nullptr;
    QTimer *m_carLinkTimer = nullptr;
    QTimer *m_sensorFlushTimer = nullptr;

    LinkStatistics m_lastLinkStats;
    bool m_hasLinkStats = false;
    bool m_carLinked = false;
    QElapsedTimer m_carLinkClock; // restarted by statistics with uplink quality above 0
    int m_carLinkTimeoutMs = CarLinkTimeoutMs;
    int m_sensorStaleMs = SensorStaleMs;
    QHash<QString, TelemetryRow> m_sensorRows;
    QStringList m_sensorOrder;
    QHash<quint8, int> m_sensorFrameLengths; // frame type -> payload length of its last rows
    int m_staleSensorCount = -1;
    GpsFix m_gpsFix; // the last valid one
    qint64 m_gpsFixTimeMs = -1; // ms since the epoch
    int m_gpsFrameSatellites = 0;
    qint64 m_gpsFrameTimeMs = -1;
    float m_heliPitchDeg = 0.0f;
    float m_heliRollDeg = 0.0f;
    float m_heliYawDeg = 0.0f;
    bool m_heliAttitudeReceived = false;
    int m_lastCarMotionSeq = -1; // meaningful while m_lastCarMotionSeqValid
    bool m_lastCarMotionSeqValid = false;
};

} // namespace velarc
