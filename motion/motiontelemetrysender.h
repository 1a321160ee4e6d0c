#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

class QTimer;
class QUdpSocket;

namespace velarc {

// Streams the car's motion over UDP in the DiRT Rally telemetry layout (66
// little-endian floats, 264 bytes) so outside motion software can drive a rig
// from the real car. Samples are stored by the feeds; all filtering happens on
// the 16 ms tick, which runs while sending is on or a preview holds it.
class MotionTelemetrySender : public QObject
{
    Q_OBJECT
public:
    // The driver's controls, read once per sent packet.
    struct Controls
    {
        float steering = 0.0f; // -1..1, after the steering axis settings
        float throttle = 0.0f; // 0..1
        float brake = 0.0f;    // 0..1
        float clutch = 0.0f;   // 0..1
        int gear = 0;          // -1 reverse, 0 neutral, 1..7
    };

    // The filtered state, for the preview dialog.
    struct PreviewSnapshot
    {
        float lonG = 0.0f;
        float latG = 0.0f;
        float vertG = 0.0f;
        float verticalVelocity = 0.0f; // m/s, the value sent at index 9
        float pitchDeg = 0.0f;
        float rollDeg = 0.0f;
        float yawDeg = 0.0f; // -180..180
        bool motionLive = false;
        bool attitudeLive = false;
    };

    static constexpr int TickIntervalMs = 16;
    static constexpr quint16 DefaultPort = 20777;
    static constexpr int PacketFloats = 66;
    static constexpr int PacketBytes = PacketFloats * 4;
    static constexpr int MotionStaleMs = 300;
    static constexpr int AttitudeStaleMs = 1000;

    explicit MotionTelemetrySender(QObject *parent = nullptr);
    ~MotionTelemetrySender() override;

    // Set once by the bridge controller; may stay empty.
    std::function<Controls()> controlsProvider;
    void setControlsProvider(std::function<Controls()> provider) { controlsProvider = std::move(provider); }

    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    void setTarget(const QString &host, quint16 port);
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    qint64 packetsSent() const { return m_packetsSent; }
    qint64 telemetryAgeMs() const;

    void acquirePreview();
    void releasePreview();
    PreviewSnapshot previewSnapshot() const;

    void feedAttitude(float pitchDeg, float rollDeg, float yawDeg);
    void feedMotion(float lonG, float latG, float vertG);
    void feedYawRate(float radPerSec);

    // Test seams: the monotonic clock (ms) every age and step time is read
    // from, and the tick interval.
    void setClock(std::function<qint64()> nowMs);
    void setTickInterval(int ms);

signals:
    void enabledChanged(bool on);

private slots:
    void onTick();

private:
    qint64 now() const;
    void updateTimer();
    void loadSettings();
    void saveSettings() const;
    void sendPacket(qint64 nowMs);
    static QHostAddress parseHost(const QString &host);

    QUdpSocket *m_socket = nullptr;
    QTimer *m_timer = nullptr;
    std::function<qint64()> m_clock;

    qint64 m_streamStartMs = 0;
    qint64 m_tickStartMs = 0;
    qint64 m_motionSampleMs = 0;
    bool m_motionSeen = false;

    bool m_enabled = false;
    QString m_host = QStringLiteral("127.0.0.1");
    quint16 m_port = DefaultPort;
    QHostAddress m_address{QHostAddress::LocalHost};

    std::array<float, 3> m_rawAccel{};      // lon, lat, vert (g)
    std::array<float, 3> m_filteredAccel{}; // lon, lat, vert (g)
    float m_verticalVelocity = 0.0f;

    qint64 m_attitudeSampleMs = 0;
    bool m_attitudeFresh = false;
    bool m_yawSeeded = false;
    float m_lastYawDeg = 0.0f;
    float m_pitchTarget = 0.0f; // rad
    float m_rollTarget = 0.0f;
    float m_yawTarget = 0.0f; // unwrapped
    float m_pitch = 0.0f;     // filtered, rad
    float m_roll = 0.0f;
    float m_yaw = 0.0f;
    float m_yawRate = 0.0f; // rad/s
    float m_filteredYawRate = 0.0f;

    qint64 m_packetsSent = 0;
    int m_previewUsers = 0;
};

} // namespace velarc
