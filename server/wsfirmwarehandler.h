#pragma once

// The API's firmware updates: the older receiver and the transmitter's MCU
// board by a UF2 copy onto their boot drive, the transmitter's first SoC by
// its self-update, with every step pushed as "event_firmware_progress".
// Runs the same flows as the firmware dialog but shares nothing with it.

#include "firmware/returningport.h"
#include "server/wshandler.h"

#include <QTemporaryDir>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace velarc {

class WsFirmwareHandler : public WsHandler
{
    Q_OBJECT
public:
    enum State {
        Idle = 0,
        CheckingVersion,
        DownloadingVersion,
        DownloadingFirmware,
        EnteringDfu,
        WaitingForDrive,
        CopyingFirmware,
        WaitingForReboot,
        VerifyingVersion,
        SocCheckingVersion,
        SocDownloadingVersion,
        SocAutoUpdating,
        SocVerifyingVersion,
        Done,
        Failed,
    };

    // The waits of a run. Tests shorten them; the defaults are the real ones.
    struct Timing
    {
        int pollMs = 500;        // one tick of every wait
        int dfuCloseMs = 500;    // after "DFU", before the port is closed
        int portSettleMs = 2000; // after the port came back, before reopening it
    };

    // Tick limits: the tick on which a wait gives up.
    static constexpr int VersionTickLimit = 21;
    static constexpr int DriveTickLimit = 31;
    static constexpr int RebootTickLimit = 41;
    static constexpr int ReconnectTickLimit = 11;
    static constexpr int SocTickLimit = 481;
    static constexpr int ResendEveryTicks = 6;
    static constexpr int BaudRate = 115200;

    WsFirmwareHandler(VelarcController *controller, QObject *parent = nullptr);
    ~WsFirmwareHandler() override;

    QStringList supportedEvents() const override;
    QJsonObject handle(const QString &event, const QJsonObject &data) override;

    void setTiming(const Timing &timing) { m_timing = timing; }
    State state() const { return m_state; }
    int kind() const { return m_kind; }

    static int deviceKindFromName(const QString &word);
    static QString deviceLabel(int kind);
    static QString stageWord(int state);

private:
    QJsonObject startAction(const QString &event, const QJsonObject &data);
    QJsonObject firmwareStatus(const QString &event) const;
    static QJsonObject appVersion(const QString &event);

    void push(const QString &stage, const QString &message, int progress);
    void finishUpdate(const QString &message);
    void failUpdate(const QString &message);
    void startWait();
    QNetworkReply *get(const QString &file);

    // Kinds 0 and 1.
    bool devicePortOpen() const;
    void writeDevice(const QByteArray &command);
    void startVersionCheck();
    void onVersionLine(const QString &line);
    void onVersionReply(QNetworkReply *reply);
    void downloadFirmware();
    void onFirmwareDownloaded(QNetworkReply *reply);
    void enterBootloader();
    void copyFirmwareToDrive();
    void reconnectAndVerify();
    void onVerifiedVersion(const QString &version);

    // Kind 2.
    void startSocVersionCheck();
    void onSocLine(const QString &line);
    void onSocVersionReply(QNetworkReply *reply);

    void onPollTimer();

    State m_state = Idle;
    int m_kind = 0;
    Timing m_timing;
    QNetworkAccessManager *m_network = nullptr;
    QTemporaryDir m_tempDir;
    QTimer *m_pollTimer = nullptr;
    bool m_reconnecting = false; // the ticks go to reconnectAndVerify
    int m_runId = 0;             // single shots of an ended run do nothing

    QString m_releaseBase;
    int m_ticks = 0;
    QString m_currentVersion;
    QString m_latestVersion;
    QString m_localFirmwarePath;
    RememberedPort m_port;
};

} // namespace velarc
