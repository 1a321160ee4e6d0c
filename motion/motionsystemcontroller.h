#pragma once

#include "motion/motionsystemsettings.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;

namespace velarc {

// PC side of the motion platform's controller board (an STM32 behind an
// ST-LINK virtual COM port): command frames out, text lines in. Also runs the
// platform tests (board, degree-of-freedom pattern, full system, haptic).
class MotionSystemController : public QObject
{
    Q_OBJECT
public:
    enum Dof { Surge = 0, Yaw = 1, Pitch = 2, Roll = 3, Heave = 4 };
    Q_ENUM(Dof)

    // One step of the scripted full system test.
    struct ScriptStep
    {
        bool isDof = false; // pattern step when true, board step when false
        int dof = Pitch;    // pattern steps
        int actuator = -1;  // board steps; -1 for all actuators
        int percent = 0;
        int frequency = 0;  // 1/100 Hz
        int seconds = 0;
    };

    static constexpr int BaudRate = 115200;
    static constexpr int FirstHeartbeatTimeoutMs = 3500;
    static constexpr int HeartbeatWatchdogMs = 5000;
    static constexpr int MapRetryMs = 1500;
    static constexpr int TestTickMs = 20;
    static constexpr int FullTestStepDelayMs = 800;
    static constexpr int BoardTestFallbackExtraMs = 2500;
    static constexpr int MaxLineBytes = 4096;
    static constexpr quint16 CentrePosition = 0x7FFF;
    // The last frames (a release, the test's centring) are written out before
    // a healthy port closes, for at most this long.
    static constexpr int CloseFlushMs = 100;

    // Intervals and the clock the full test reads; tests shorten them.
    struct Timing
    {
        int firstHeartbeatMs = FirstHeartbeatTimeoutMs;
        int watchdogMs = HeartbeatWatchdogMs;
        int mapRetryMs = MapRetryMs;
        int testTickMs = TestTickMs; // real interval; each tick still counts as 20 ms of pattern time
        int stepDelayMs = FullTestStepDelayMs;
        int fallbackMsPerSecond = 1000;
        int fallbackExtraMs = BoardTestFallbackExtraMs;
        std::function<qint64()> nowMs; // monotonic milliseconds; empty: the steady clock
    };

    // One serial port as the port lister reports it.
    struct PortDescription
    {
        QString portName;
        QString description;
        bool hasVendorIdentifier = false;
        quint16 vendorIdentifier = 0;
    };

    explicit MotionSystemController(QObject *parent = nullptr);
    ~MotionSystemController() override;

    bool connectPort(const QString &portName);
    void disconnectPort();
    bool isConnected() const;

    void applySettings(const MotionSystemSettings &s);
    MotionSystemSettings settings() const { return m_settings; }
    static MotionSystemSettings clampSettings(MotionSystemSettings s);

    QString controllerState() const { return m_controllerState; }
    QChar sleepFlag() const { return m_sleepFlag; }
    bool mapConfirmed() const { return m_mapConfirmed; }
    bool isLive() const { return m_isLive; }
    QMap<int, int> axisPositions() const { return m_axisPositions; }

    int platformDof() const { return m_platformDof; }
    void setPlatformDof(int dof) { m_platformDof = dof; }
    // 2, 4 or 6 actuators for the 2-, 3- and 5-DOF kinds.
    static int actuatorCount(int platformDof);

    void home();
    void release();
    void toggleCalibration();
    bool moveActuator(int actuator, int mm);

    bool startTest(int actuator, int percent, int frequency, int seconds);
    bool startDofTest(int dof, int percent, int frequency, int seconds);
    bool startFullTest(int minutes);
    bool startHapticTest(int actuator, int amplitude, int frequency, int seconds);
    bool isTestRunning() const;

    static QStringList availablePorts();
    static QString portLabel(const PortDescription &port);
    // Ports listed after the system's own, so tests can offer pseudo-terminals.
    static void setAdditionalPorts(const QList<PortDescription> &ports);
    static QString dofName(int dof);
    static QString actuatorName(int slot, int platformKind);

    void setTiming(const Timing &timing);
    Timing timing() const { return m_timing; }

signals:
    void connectedChanged(bool connected);
    void controllerStateChanged(const QString &state);
    void heartbeat(const QString &line);
    void axisPositionsUpdated(const QMap<int, int> &mmByAxis);
    void statusLine(const QString &line);
    void settingsEchoed(const velarc::MotionSystemSettings &s);
    void settingsApplied(const velarc::MotionSystemSettings &s);
    void mapConfirmedChanged(bool confirmed);
    void sleepFlagChanged(QChar flag);
    void testStarted(velarc::MotionSystemController::Dof dof, int forcePct);
    void testFinished();
    void errorOccurred(const QString &message);

public slots:
    void onReadyRead();
    void onTestTick();

private:
    // flush false: the device is gone, nothing buffered can reach it.
    void closeLink(bool flush);
    void flushPending();
    void handleLine(const QString &line);
    void handleHeartbeat(const QString &line);
    void handlePositions(const QString &line);
    void handleTestReport(const QString &line);
    void handleSettingsEcho(const QString &line);
    void handleMapEcho(const QString &line);
    void onSerialError(QSerialPort::SerialPortError error);
    void onFirstHeartbeatTimeout();
    void onWatchdogTimeout();
    void onMapRetry();
    void onBoardTestFallback();
    void finishBoardTest();
    void stopTestsOnLeavingReady();

    void loadSettings();
    void saveSettings() const;
    void sendFrame(char command, const QByteArray &fields = {});
    void sendActuatorMap();
    void sendPositions(const std::array<quint16, 6> &values);
    QByteArray actuatorMapBytes() const;
    bool checkTestPreconditions();
    bool checkActuatorForTest(int actuator);
    void sendBoardTest(int actuator, int percent, int frequency, int seconds);
    bool startPatternTest(int dof, int percent, int frequency, int seconds);
    void runNextFullTestStep();
    QList<ScriptStep> fullTestScript() const;
    void clearTestState();
    qint64 nowMs() const;

    QSerialPort *m_port = nullptr;
    bool m_flushing = false;
    QByteArray m_rxBuffer;
    QString m_controllerState;
    MotionSystemSettings m_settings;
    bool m_mapConfirmed = false;
    QChar m_sleepFlag = QLatin1Char('?');
    bool m_isLive = false;
    bool m_awaitingHeartbeat = false;
    QMap<int, int> m_axisPositions;
    int m_platformDof = 5;
    Timing m_timing;

    QTimer *m_firstHeartbeatTimer = nullptr;
    QTimer *m_watchdog = nullptr;
    QTimer *m_mapRetryTimer = nullptr;

    // Tests.
    QTimer *m_testTick = nullptr;
    int m_patternDof = Pitch;
    int m_patternPercent = 30;
    double m_patternFrequency = 0.5;
    int m_patternDurationMs = 5000;
    int m_patternElapsedMs = 0;
    bool m_boardTestPending = false;
    QTimer *m_boardTestFallback = nullptr;
    bool m_fullTestRunning = false;
    bool m_fullTestDofStep = false;
    QList<ScriptStep> m_steps;
    qint64 m_fullTestStartMs = 0;
    int m_fullTestLengthMs = 0;
    QTimer *m_stepTimer = nullptr;
};

} // namespace velarc
