#pragma once

// One firmware update of one device: the version check against the release
// and then the UF2 copy onto the boot drive (the older receiver, kind 0, and
// the transmitter's MCU board, kind 1) or the SoC's self-update (kinds 2 and
// 3). The run owns the states, the poll timer, the port and drive I/O and
// the downloads. It reports each step, the end and the questions it must
// ask; the firmware dialog and the API's firmware handler word those as
// they each show them. Every run keeps its own state: a dialog and the API
// may run beside each other.

#include "firmware/returningport.h"

#include <QJsonObject>
#include <QObject>
#include <QTemporaryDir>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace velarc {

class VelarcController;

class FirmwareUpdateRun : public QObject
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

    // The moments of a run that the views show, in the order they come.
    enum class Step {
        AskingVersion,      // "VER" or "SOC_VER" sent at the start
        VersionRead,        // the board's version (currentVersion)
        SocVersionRead,     // the SoC's version (currentVersion)
        FetchingRelease,    // "VERSION.md" requested
        ReleaseRead,        // latestVersion known
        UpdateAvailable,    // the versions differ; the question follows
        Downloading,        // "firmware.uf2" requested
        DownloadProgress,   // value: 25 to 50
        Downloaded,         // saved to the temporary folder
        EnteringBootloader, // "DFU" sent
        WaitingForDrive,    // the port is closed, the drive wait begins
        DriveWait,          // a tick without the drive; value: seconds waited
        DriveFound,
        Copying,
        Copied,
        WaitingForReboot,
        DriveStillMounted, // a tick while the drive is still there
        Restarting,        // a tick with neither the drive nor the port
        PortFound,
        Reconnecting, // the reconnect step begins
        Verifying,    // "VER" sent after the reconnect
        SocUpdating,  // "SOC_UPDATE_AUTO:" sent
        SocProgress,  // text: the SoC's progress line
        SocInstalled, // "SOC_AUTO_DONE:" read
        SocVerifying, // "SOC_VER" sent after it
        OtaChecking,  // "SOC_OTA_CHECK" sent at the start
        OtaCheckRead, // currentVersion and latestVersion known
        OtaStarted,   // "SOC_OTA_START" sent
        OtaDownloading, // value: the percent reported, 0 when none
        OtaInstalling,  // value: the percent reported, 0 when none
        OtaInstalled,   // the restart question follows
        OtaCancelled,   // back to Idle
    };
    Q_ENUM(Step)

    // How a run that went well ended; the version fills "%1".
    enum class Outcome { UpToDate, Declined, Updated, UpdatedOther, InstalledRestarting, InstalledRestartLater };
    Q_ENUM(Outcome)

    // Why a run failed. DeviceText and Copy carry their own text.
    enum class Failure {
        NotConnected,            // "%1": the device label
        TransmitterNotConnected,
        NoVersion, // "%1": the device label
        CheckFailed,
        DownloadFailed,
        SaveFailed,
        NoDrive,
        Copy,
        NoRestart,
        NoReconnect,
        NotApplied,
        SocUnreachable,
        TooLong,
        SocUnverified,
        DeviceText,
        OtaCheckFailed,
        OtaStartFailed,
        OtaFailed,
    };
    Q_ENUM(Failure)

    // A question the run asks before it goes on; the view answers it.
    struct Question
    {
        enum Kind { UpdateAvailable, RestartAfterInstall };
        Kind kind = UpdateAvailable;
        QString notes; // the second-generation SoC's release notes
    };
    // True for Yes. Without an asker every question is answered Yes.
    using Asker = std::function<bool(const Question &)>;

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

    FirmwareUpdateRun(VelarcController *controller, int kind, QObject *parent = nullptr);
    ~FirmwareUpdateRun() override;

    void setTiming(const Timing &timing) { m_timing = timing; }
    void setAsker(Asker asker) { m_asker = std::move(asker); }

    int kind() const { return m_kind; }
    // The device for the next run; ignored while one runs.
    void setKind(int kind);
    State state() const { return m_state; }
    // Neither idle nor at an end.
    bool isRunning() const;
    QString currentVersion() const { return m_currentVersion; }
    QString latestVersion() const { return m_latestVersion; }

    // Starts the kind's flow from its first step, the versions cleared.
    void start();
    // Asks the second-generation SoC to stop its update; its status reply ends it.
    void cancelOta();

    // The device's lines, as the view hears them.
    void onVersionLine(const QString &line); // kinds 0 and 1
    void onSocLine(const QString &line);     // kind 2; "SOC_UPDATE_ERROR:" fails a run in any state
    void onSocOtaLine(const QString &line);  // kind 3

    // The words both views show alike, in English ("\n" a line break) and
    // marked for translation in the context "velarc::FirmwareUpdate":
    // null where the views word a step each their own way.
    static const char *words(Step step);
    static const char *words(Failure failure);
    static const char *words(Outcome outcome);
    using Wording = QString (*)(const char *english);
    // A failure's message: the device's or the copy's own text, else the
    // worded words with the device label for "%1".
    static QString failureMessage(Failure failure, const QString &text, const QString &deviceLabel, Wording wording);
    static QString outcomeMessage(Outcome outcome, const QString &version, Wording wording);
    // English device labels of kinds 0 to 3.
    static const char *deviceLabelWords(int kind);
    // Whether a version reads as "Not installed": the SoC's "unknown", and
    // for the second generation also an empty one.
    static bool isNotInstalled(int kind, const QString &version);
    // A kind-3 reply: the trimmed line is the command, ":" and a JSON object.
    static bool parseJsonReply(const QString &line, const QString &command, QJsonObject *out);

signals:
    void stepReached(velarc::FirmwareUpdateRun::Step step, int value, const QString &text);
    void finished(velarc::FirmwareUpdateRun::Outcome outcome, const QString &version);
    void failed(velarc::FirmwareUpdateRun::Failure failure, const QString &text);

private:
    enum class Answer { Yes, No, Dropped };

    void setState(State state);
    void report(Step step, int value = 0, const QString &text = QString());
    Answer ask(const Question &question);
    void failUpdate(Failure failure, const QString &text = QString());
    void finishUpdate(Outcome outcome, const QString &version);
    void startWait();
    void stopWait();
    QNetworkReply *get(const QString &file, void (FirmwareUpdateRun::*onReply)(QNetworkReply *));
    bool devicePortOpen() const;
    void writeDevice(const QByteArray &command);
    void writeTransmitter(const QByteArray &command);
    void onPollTimer();

    // Kinds 0 and 1.
    void startVersionCheck();
    void onVersionReply(QNetworkReply *reply); // kind 2 too
    void downloadFirmware();
    void onFirmwareDownloaded(QNetworkReply *reply);
    void enterBootloader();
    void copyFirmwareToDrive();
    void reconnectAndVerify();
    void onVerifiedVersion(const QString &version);
    void tickWaitingForReboot();

    // Kinds 2 and 3.
    void startSocVersionCheck();
    void startSocAutoUpdate();
    void startOtaCheck();
    void onOtaCheckReply(const QJsonObject &reply);
    void onOtaStatusReply(const QJsonObject &reply);

    VelarcController *m_controller;
    int m_kind;
    State m_state = Idle;
    // Changes with every state and at destruction: a reply, a single shot or
    // an answer that comes back to another generation is dropped.
    quint64 m_generation = 0;
    Timing m_timing;
    Asker m_asker;

    QTimer *m_pollTimer = nullptr; // first child: the views' tests find it so
    QNetworkAccessManager *m_network = nullptr;
    QTemporaryDir m_tempDir;
    bool m_reconnecting = false; // the ticks go to reconnectAndVerify
    int m_inReply = 0;           // inside a reply's finished signal

    QString m_releaseBase;
    int m_ticks = 0;
    QString m_currentVersion;
    QString m_latestVersion;
    QString m_localFirmwarePath;
    RememberedPort m_port;
};

} // namespace velarc
