#pragma once

// The modal dialog that brings one device to the latest firmware release:
// the older receiver (kind 0) and the transmitter's MCU board (kind 1) by a
// UF2 copy onto their boot drive, the transmitter's SoC (kinds 2 and 3) by
// serial commands with which it updates itself.

#include "firmware/returningport.h"

#include <QDialog>
#include <QJsonObject>
#include <QTemporaryDir>

class QComboBox;
class QFrame;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QTimer;

namespace velarc {

class VelarcController;

class FirmwareUpdateDialog : public QDialog
{
    Q_OBJECT
public:
    enum Kind { Receiver = 0, Transmitter = 1, TransmitterSoc = 2, TransmitterSocV2 = 3 };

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
        OtaChecking,
        OtaUpdating,
        Done,
        Failed,
    };
    Q_ENUM(State)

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
    static constexpr int OtaStatusEveryTicks = 2;
    static constexpr int BaudRate = 115200;

    FirmwareUpdateDialog(VelarcController *controller, int kind, QWidget *parent = nullptr);
    ~FirmwareUpdateDialog() override;

    void setTiming(const Timing &timing) { m_timing = timing; }
    int kind() const { return m_kind; }
    State state() const { return m_state; }

    static QString deviceLabel(int kind);
    QString instructionsHtml() const;

private slots:
    void onStart();
    void onLineReceived(const QString &line);
    void onPollTimer();
    void onReceiverRefreshPorts();
    void onReceiverConnectClicked();

private:
    void buildUi();
    QFrame *buildReceiverCard();
    void updateReceiverCard();
    void setCardStatus(const QString &text, const char *style);

    // Kinds 0 and 1.
    void startVersionCheck();
    void onVersionReply(QNetworkReply *reply);
    void downloadFirmware();
    void onFirmwareDownloaded(QNetworkReply *reply);
    void enterBootloader();
    void copyFirmwareToDrive();
    void reconnectAndVerify();
    void onVerifiedVersion(const QString &version);
    bool devicePortOpen() const;
    void writeDevice(const QByteArray &command);

    // Kinds 2 and 3.
    void startSocVersionCheck();
    void startOtaCheck();
    void onSocLine(const QString &line);
    void onSocOtaLine(const QString &line);
    void onSocVersionReply(QNetworkReply *reply);
    void onOtaCheckReply(const QJsonObject &reply);
    void onOtaStatusReply(const QJsonObject &reply);
    void cancelOta();
    static bool parseJsonReply(const QString &line, const QString &command, QJsonObject *out);

    void failUpdate(const QString &message);
    void finishUpdate(const QString &message);
    void setProgress(int value);
    void startWait();
    void writeTransmitter(const char *command);
    QNetworkReply *get(const QString &url);
    bool askYesNo(const QString &title, const QString &text);
    QString updateAvailableText() const;

    VelarcController *m_controller;
    int m_kind;
    State m_state = Idle;
    Timing m_timing;

    QLabel *m_title = nullptr;
    QFrame *m_instructionsCard = nullptr;
    QLabel *m_instructions = nullptr;
    QFrame *m_receiverCard = nullptr;
    QComboBox *m_portList = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_connectButton = nullptr;
    QLabel *m_cardStatus = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_detail = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    bool m_openedReceiver = false;

    QNetworkAccessManager *m_network = nullptr;
    QTemporaryDir m_tempDir;
    QTimer *m_pollTimer = nullptr;
    bool m_reconnecting = false; // the ticks go to reconnectAndVerify
    bool m_closing = false;

    QString m_releaseBase;
    int m_ticks = 0;
    QString m_currentVersion;
    QString m_latestVersion;
    QString m_localFirmwarePath;
    RememberedPort m_port;
};

} // namespace velarc
