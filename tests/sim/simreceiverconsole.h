#pragma once

#include "ptypair.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

namespace kivotest {

// The car receiver's USB console on a pseudo-terminal, as far as the LED
// strip and the radio calibration go. It cuts the incoming bytes into lines
// with a parser of its own, keeps a model of the strip the LED commands
// describe, and answers "LED_COMMIT" with "LED_COMMIT_OK" at once, after a
// delay, or never, as a test scripts it. In calibration mode
// ("ENTER_CALIB" .. "EXIT_CALIB") it prints the CH1 and CH2 readings at a
// scripted rate, and it keeps the last "SET_FAILSAFE CH1:n CH2:n".
class SimReceiverConsole : public QObject
{
    Q_OBJECT
public:
    struct Zone
    {
        int index = -1;
        int first = -1;
        int last = -1;
        int color = -1;

        bool operator==(const Zone &) const = default;
    };

    // The strip as the commands since the last "LED_ENABLE" left it.
    struct Strip
    {
        bool enabled = false;
        int count = -1;
        int brightness = -1;
        int render = -1;
        int zoneCount = -1;
        QMap<int, int> colors; // LED number -> RGB332 byte
        QList<Zone> zones;
    };

    // One reading of the two input channels: pulse width in µs and CRSF value.
    struct Reading
    {
        int ch1Us = 1500;
        int ch1Crsf = 992;
        int ch2Us = 1500;
        int ch2Crsf = 992;
    };
    // How the readings are printed: both channels on one line, one line for
    // each, or one channel alone.
    enum class LineForm { Both, OneEach, Ch1Only, Ch2Only };

    explicit SimReceiverConsole(QObject *parent = nullptr);
    ~SimReceiverConsole() override;

    QString portPath() const { return m_pty.slavePath(); }
    bool isOpen() const { return m_pty.isOpen(); }

    // How a commit is answered: after delayMs (0: as soon as it is read), or
    // never with a negative delay.
    void setCommitReplyDelay(int delayMs) { m_replyDelayMs = delayMs; }
    void setCommitReplyText(const QByteArray &line) { m_replyText = line; }
    void sendLine(const QByteArray &line); // appends "\r\n"
    void unplug() { m_pty.closeMaster(); }
    // Lets the console see the program close its port (PtyPair::waitForHangUp).
    void releaseSlaveHold() { m_pty.releaseSlaveHold(); }
    bool waitForHangUp(int timeoutMs = 2000) { return m_pty.waitForHangUp(timeoutMs); }

    // What came in: every line, and the lines that made no sense to it.
    QStringList lines() const { return m_lines; }
    QStringList unknownLines() const { return m_unknown; }
    void clearLines();
    int commits() const { return m_commits; }
    int repliesSent() const { return m_replies; }
    Strip strip() const { return m_strip; }          // being built
    Strip committed() const { return m_committed; }  // as of the last commit

    bool waitForCommits(int n, int timeoutMs = 2000);

    // ---- calibration mode ----
    bool inCalibration() const { return m_calibrating; }
    int calibrationEnters() const { return m_enters; }
    int calibrationExits() const { return m_exits; }
    // The last failsafe set, or -1/-1 when none was.
    int failsafeCh1() const { return m_failsafeCh1; }
    int failsafeCh2() const { return m_failsafeCh2; }
    int failsafeCount() const { return m_failsafes; }
    // While calibrating, prints a reading every intervalMs (0: not on its own;
    // printReading() then prints one). The readings are used in turn, the
    // last one over and over.
    void setReadingInterval(int intervalMs);
    void setReadings(const QList<Reading> &readings);
    void setLineForm(LineForm form) { m_form = form; }
    void setSilent(bool silent) { m_silent = silent; }
    void printReading();
    int readingsPrinted() const { return m_printed; }
    bool waitForReplies(int n, int timeoutMs = 2000);

    // ---- the settings console ----
    // The receiver's settings as its console reports them.
    struct Settings
    {
        int gpsOn = 1;
        int gpsRate = 0;
        int gps = 1;
        int imu = 1;
        int motion = 0;
        int motionRate = 20;
        int osd = 0;
        int motionSensors = 0;
        int hudTop = 60;
        int hudAccel = 30;
        int hudBrake = 60;
        int type = 1; // 1 car, 2 helicopter
    };
    Settings settings() const { return m_settings; }
    void setSettings(const Settings &s) { m_settings = s; }
    void setFirmware(const QString &version) { m_firmware = version; } // empty: "VER" gets no "ORN:"
    // The keys its "TELEM:" reply carries; empty: no "TELEM:" reply at all.
    void setTelemKeys(const QStringList &keys) { m_telemKeys = keys; }
    void setOffersHud(bool on) { m_offersHud = on; }
    void setOffersOsd(bool on) { m_offersOsd = on; }
    void setOffersType(bool on) { m_offersType = on; }
    void setEcho(bool on) { m_echo = on; } // every command comes back first
    void setNoise(bool on) { m_noise = on; } // "$M" frames lead every reply
    void setSettingsSilent(bool on) { m_settingsSilent = on; }
    // SET commands (by their first word) answered "ERR" and not taken.
    void setRefused(const QStringList &commands) { m_refused = commands; }
    void setCloseOnReboot(bool on) { m_closeOnReboot = on; }
    // Answers to "IMU_ORIENT FLAT" and "IMU_ORIENT NOSEUP"; empty: none.
    void setOrientReplies(const QByteArray &flat, const QByteArray &noseUp)
    {
        m_flatReply = flat;
        m_noseReply = noseUp;
    }
    void setImuAxes(const QByteArray &axes) { m_axes = axes; }
    // Every "DFU" that reached it, in any letter case.
    int dfuViolations() const { return m_dfu; }
    int reboots() const { return m_reboots; }
    // The SET lines it took, in order.
    QStringList setCommands() const { return m_sets; }
    int count(const QString &line) const { return int(m_lines.count(line)); }

private:
    void onBytes(const QByteArray &bytes);
    void takeLine(const QByteArray &line);
    void reply();
    void takeFailsafe(const QByteArray &args);
    bool takeSettingsLine(const QByteArray &line);
    void answer(const QByteArray &line);

    PtyPair m_pty;
    QByteArray m_pending;
    QStringList m_lines;
    QStringList m_unknown;
    Strip m_strip;
    Strip m_committed;
    int m_commits = 0;
    int m_replies = 0;
    int m_replyDelayMs = 0;
    QByteArray m_replyText = QByteArrayLiteral("LED_COMMIT_OK");
    bool m_calibrating = false;
    int m_enters = 0;
    int m_exits = 0;
    int m_failsafeCh1 = -1;
    int m_failsafeCh2 = -1;
    int m_failsafes = 0;
    QList<Reading> m_readings{Reading{}};
    qsizetype m_nextReading = 0;
    LineForm m_form = LineForm::Both;
    bool m_silent = false;
    int m_printed = 0;
    QTimer *m_printTimer = nullptr;

    Settings m_settings;
    QString m_firmware = QStringLiteral("4.5.3");
    QStringList m_telemKeys{"GPS", "IMU", "GPS_RATE", "MOTION", "MOTION_RATE", "GPS_ON", "MOTION_SENSORS"};
    bool m_offersHud = true;
    bool m_offersOsd = true;
    bool m_offersType = true;
    bool m_echo = false;
    bool m_noise = false;
    bool m_settingsSilent = false;
    QStringList m_refused;
    bool m_closeOnReboot = true;
    QByteArray m_flatReply = "IMU_ORIENT_FLAT_OK";
    QByteArray m_noseReply = "IMU_ORIENT_OK";
    QByteArray m_axes = "+X +Y +Z";
    int m_dfu = 0;
    int m_reboots = 0;
    QStringList m_sets;
};

} // namespace kivotest
