#pragma once

#include "core/crsftelemetry.h"
#include "core/receiversettings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;

namespace velarc {

class ProfileManager;
class ReceiverElrsLink;

// Keeps the car receiver's settings in step with the active profile, over
// the receiver's USB console or over ELRS parameters through the
// transmitter, runs the receiver's procedures (gyro calibration, mounting
// detection, car/helicopter mode) and words their state for the views.
// Its owner hands it the receiver's console lines and the transmitter's
// frames and events, and lends it what it needs through Hooks; it knows
// nothing of its owner.
class ReceiverConfigManager : public QObject
{
    Q_OBJECT
public:
    // Plain ints, named by their kind: StepState::Running, MountingState::Reading.
    struct StepState
    {
        enum { Idle = 0, Running = 1, Done = 2, Failed = 3 };
    };
    struct MountingState
    {
        enum { Idle = 0, Reading = 1, LevelRead = 2, Saved = 3, Failed = 4 };
    };
    enum class ElrsSyncState { None = 0, Reading = 1, Applying = 2, InStep = 3 };

    struct Hooks
    {
        std::function<bool()> usbOpen; // the receiver's USB port
        std::function<qint64(const QByteArray &)> usbWrite;
        std::function<bool()> isRunning;
        std::function<bool()> isConfigModeActive;
        std::function<bool()> isCarLinked;
        std::function<qint64()> gpsFixAgeMs; // -1 without a fix
        std::function<int()> lastFixSatellites;
        std::function<int()> gpsSatellites; // -1 when unknown
        std::function<qint64(const QByteArray &)> transmitterWrite;
        std::function<bool()> transmitterConnected; // its serial port is open
    };

    // Test seam; the defaults are the manager's real timing.
    struct Timing
    {
        int pumpMs = 120;
        int replyMs = 3000;
        int elrsPollMs = 8000;
        int mountingMs = 6000;
        int gyroMs = 15000;
        int modeMs = 8000;
        int queryDelayMs = 300;
        int usbGyroDoneMs = 2500;
        int typeQueryDelayMs = 3000;
        int legacyPushDelayMs = 1500;
        int gyroPollMs = 500;
    };

    static constexpr int MaxSyncAttempts = 2;

    ReceiverConfigManager(ProfileManager *profiles, QObject *parent);
    ReceiverConfigManager(ProfileManager *profiles, Hooks hooks, QObject *parent);
    ~ReceiverConfigManager() override;

    void setTiming(const Timing &timing);
    ReceiverElrsLink *link() const { return m_link; }

    ReceiverSettings receiverSettings() const;
    ReceiverCaps receiverCaps() const;
    void setReceiverSettings(const ReceiverSettings &settings);
    void refresh();
    bool sendCommand(const QString &line);
    bool hasCapability(const QString &name) const;
    bool isUsbConnected() const;
    bool isElrsConnected() const;
    bool isReady() const;
    bool isBusy() const;
    bool isLegacyCarReceiver() const;
    bool elrsSearchFailed() const;
    void searchAgain();
    bool canCalibrateGyro() const;
    bool startGyroCalibration();
    bool canDetectMounting() const;
    bool startMountingStep(int step);
    bool canChangeMode() const;
    bool setReceiverMode(const QString &mode);
    QString receiverMode() const;
    QString modeChangeHint() const;
    bool motionSensorsActive() const;
    void noteTelemetryFrame(quint8 type);
    QString statusText() const;
    QString usbStatusText() const;
    QString elrsStatusText() const;
    QString gpsStatusText() const;
    ReceiverSettings elrsSettings() const;
    ElrsSyncState elrsSyncState() const { return m_syncState; }

    int gyroCalState() const { return m_gyroState; }
    QString gyroCalText() const { return m_gyroText; }
    int mountingState() const { return m_mountState; }
    QString mountingText() const { return m_mountText; }
    int modeChangeState() const { return m_modeState; }
    QString modeChangeText() const { return m_modeText; }
    QString imuAxesText() const { return m_imuAxes; }
    QString imuAxes() const { return m_imuAxes; }

    static QString formatImuAxes(const QString &text);
    static QString mountingReasonText(const QString &reason);
    // Keeps printable ASCII and cuts noise of another protocol down to a
    // known keyword; empty when nothing is left.
    static QString cleanConsoleLine(const QString &line);
    // The same; framed tells whether the line carried such a frame.
    static QString cleanConsoleLine(const QString &line, bool *framed);

    // Events of the system, wired by the owner.
    void onReceiverLine(const QString &line);
    void onReceiverConnectedChanged(bool connected);
    void onCrsfFrame(quint8 frameType, const QByteArray &payload);
    void onRunningChanged(bool running);
    void onLinkStatistics(const velarc::LinkStatistics &stats);
    void onCarLinkChanged(bool linked);
    void onGpsUpdated();

signals:
    void gyroCalChanged();
    void mountingChanged();
    void settingsChanged();
    void capsChanged();
    void stateChanged();
    void consoleLine(const QString &line);

private:
    // USB
    void queueCommand(const QString &line);
    void pumpQueue();
    void sendQuery();
    void exchangeStep();
    void onReplyTimeout();
    void onUsbQueryDone();
    void adoptReported();
    void syncUsb();
    QStringList usbSetCommands() const;
    void resetUsbQuery();
    // ELRS
    void onLinkStateChanged();
    void onLinkIdle();
    void onLinkValueChanged(quint8 param);
    void onDirectWriteDone(quint8 param, bool ok, int value);
    void syncElrs();
    void pushLegacyNext();
    bool tryLegacyPush();
    void onElrsPoll();
    void onActiveProfileChanged();
    // procedures
    void setGyro(int state, const QString &text);
    void setMounting(int state, const QString &text);
    void setMode(int state, const QString &text);
    void mountingSucceeded(int step);
    void mountingFailed(const QString &reason);
    void onGyroValue();
    void checkGyroLost();
    void checkModeLost();
    void onModeTimeout();

    void storeSettings(const ReceiverSettings &settings);
    void storeCaps(const ReceiverCaps &caps);
    bool linkReadingOrReady() const;
    bool linkReady() const;
    bool isCarProfile() const;
    bool hook(const std::function<bool()> &f) const { return f && f(); }

    QPointer<ProfileManager> m_profiles; // may go first when the owner is torn down
    Hooks m_hooks;
    Timing m_timing;
    ReceiverElrsLink *m_link = nullptr;
    bool m_receiverConnected = false; // without a usbOpen hook

    QStringList m_queue;
    QTimer *m_pumpTimer = nullptr;
    QTimer *m_replyTimer = nullptr;
    QTimer *m_pollTimer = nullptr;
    QTimer *m_mountTimer = nullptr;
    QTimer *m_gyroTimer = nullptr;
    QTimer *m_modeTimer = nullptr;

    bool m_queryPending = false;
    bool m_verifying = false;
    bool m_known = false;
    bool m_telemSeen = false;
    bool m_osdSeen = false;
    bool m_noReply = false;
    bool m_refused = false; // the last pass ended with the receiver still holding other values
    int m_usbAttempts = 0;
    ReceiverSettings m_reported;
    QSet<QString> m_reportedKeys;
    QString m_reportedFirmware;
    QString m_imuAxes;
    int m_reportedType = 0;

    int m_gyroState = StepState::Idle;
    QString m_gyroText;
    int m_mountState = MountingState::Idle;
    QString m_mountText;
    int m_mountStep = -1;
    int m_modeState = StepState::Idle;
    QString m_modeText;
    QString m_wantedMode;
    bool m_typeQueryPending = false;
    bool m_directModePending = false;
    bool m_modeOverElrs = false; // the running change needs the transmitter
    QList<quint8> m_modeParams;
    int m_legacyMode = -1;

    ElrsSyncState m_syncState = ElrsSyncState::None;
    int m_applyAttempts = 0;
    bool m_pushPending = false;
    bool m_osdUnsupported = false;
    bool m_hudUnsupported = false;
    int m_directWritten = -1; // the value of the older receiver's push in flight
};

} // namespace velarc
