#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

class QTimer;

namespace velarc {

class CrsfProtocol;
class DeviceSecurity;
class ElrsParameterManager;
class ProfileManager;
class VelarcSerialPort;

// The link to the transmitter beside the channel stream: opening and closing
// its port, the text lines among the CRSF bytes, the keepalive, automatic
// reconnection, the id query and the allow-list answer, configuration mode
// and the WiFi update sequence. Its owner wires the port's signals to the
// on* functions and tells it, through the hooks, about the stream.
class TransmitterLink : public QObject
{
    Q_OBJECT
public:
    static constexpr int KeepaliveIntervalMs = 1000;
    static constexpr int KeepaliveSilenceMs = 2000;
    static constexpr int IdReplyTimeoutMs = 5000;
    static constexpr int IdRetryTimeoutMs = 3000;
    static constexpr int IdQueryRetries = 3;
    static constexpr int ReconnectIntervalMs = 1500;
    static constexpr int ReconnectAttempts = 20;
    static constexpr int LineBufferLimit = 8192;
    static constexpr int LineBufferKeep = 4096;
    static constexpr int WifiFirstWriteMs = 2000;
    static constexpr int WifiSecondWriteMs = 2800;
    static constexpr int WifiEndMs = 4500;

    struct Hooks
    {
        std::function<bool()> streaming;
        std::function<void()> stopStream;
        std::function<void(const QString &)> safetyStop;
    };

    TransmitterLink(VelarcSerialPort *port, CrsfProtocol *crsf, DeviceSecurity *security,
                    ElrsParameterManager *elrs, ProfileManager *profiles, Hooks hooks, QObject *parent);

    bool open(const QString &portName, int baud);
    void close();
    // Every write to the transmitter goes here: it also holds off the keepalive.
    qint64 write(const QByteArray &data);

    bool isAuthorized() const { return m_authorized; }
    bool isConfiguring() const { return m_configuring; }
    bool isWifiSwitching() const { return m_wifiSwitching; }

    void startConfigMode();
    void stopConfigMode();
    bool enterWifiMode(bool receiver, QString *errorText);

    // From the port.
    void onData(const QByteArray &data);
    void onPortError(const QString &error);
    void onConnectedChanged(bool connected);
    void onKeepaliveTimer();
    // From the line stream, after the ELRS walk has seen the line.
    void onIdLine(const QString &line);

    // Test seams (defaults are the real intervals).
    void setReconnectIntervalMs(int ms);
    void setIdQueryTimeouts(int firstMs, int retryMs);
    void setWifiStepTimes(int firstMs, int secondMs, int endMs);
    void setKeepaliveTimes(int tickMs, int silenceMs);

signals:
    void bytesReceived(const QByteArray &data);
    void lineReceived(const QString &line);
    void errorOccurred(const QString &error);
    void authorizationChanged(bool authorized);
    void configModeChanged(bool active);
    void wifiModeSent(bool receiver);

private:
    void onReconnectTick();
    void onIdReplyTimeout();
    void clearAuthorization();

    VelarcSerialPort *m_port = nullptr;
    CrsfProtocol *m_crsf = nullptr;
    DeviceSecurity *m_security = nullptr;
    ElrsParameterManager *m_elrs = nullptr;
    ProfileManager *m_profiles = nullptr;
    Hooks m_hooks;

    QByteArray m_lineBuffer;
    QElapsedTimer m_keepaliveClock;
    QTimer *m_keepaliveTimer = nullptr;
    int m_keepaliveSilenceMs = KeepaliveSilenceMs;
    QTimer *m_idReplyTimer = nullptr;
    int m_idReplyTimeoutMs = IdReplyTimeoutMs;
    int m_idRetryTimeoutMs = IdRetryTimeoutMs;
    int m_idQueryRetries = 0;
    bool m_authorized = false;
    QTimer *m_reconnectTimer = nullptr;
    int m_reconnectIntervalMs = ReconnectIntervalMs;
    int m_reconnectAttempts = 0;
    bool m_userDisconnected = false;
    bool m_configuring = false;
    bool m_wifiSwitching = false;
    std::array<int, 3> m_wifiStepMs{WifiFirstWriteMs, WifiSecondWriteMs, WifiEndMs};
};

} // namespace velarc
