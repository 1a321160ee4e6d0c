#pragma once

#include "ptypair.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <array>

class QTimer;

namespace kivotest {

// The motion platform's controller board on a pseudo-terminal. It decodes the
// 'P' command frames with a decoder of its own (fixed length per command,
// "!!" trailer), answers like the board does (heartbeats, "@P" positions,
// "#CFG"/"#MAP" echoes, "#TST done") and can fault, release or go quiet.
class SimMotionBoard : public QObject
{
    Q_OBJECT
public:
    struct Frame
    {
        char command = 0;
        QByteArray fields; // the bytes between the command letter and "!!"

        int u8(int index) const { return quint8(fields.at(index)); }
        int u16(int index) const { return (quint8(fields.at(index)) << 8) | quint8(fields.at(index + 1)); }
    };

    explicit SimMotionBoard(QObject *parent = nullptr);
    ~SimMotionBoard() override;

    QString portPath() const { return m_pty.slavePath(); }
    bool isOpen() const { return m_pty.isOpen(); }

    // Whole frame length for a command letter, 0 when the board knows none.
    static int frameLength(char command);

    // ---- what the board says
    void setState(const QString &state) { m_state = state; }
    QString state() const { return m_state; }
    void setSleepFlag(char flag) { m_sleepFlag = flag; } // 0: no slp= item
    void setReportedActuators(int n) { m_reportedActuators = n; }
    // Periodic heartbeats; 0 stops them (the board goes silent).
    void setHeartbeatInterval(int ms);
    void sendHeartbeat();
    void sendPositions();
    void sendLine(const QByteArray &line); // appends "\r\n"
    void sendRaw(const QByteArray &bytes);

    void fail() { m_state = QStringLiteral("FAIL"); }
    void releaseMotion() { m_state = QStringLiteral("released"); }
    void goSilent() { setHeartbeatInterval(0); }
    void unplug() { setHeartbeatInterval(0); m_pty.closeMaster(); }
    // Lets the board see the program close its port (PtyPair::waitForHangUp).
    void releaseSlaveHold() { m_pty.releaseSlaveHold(); }
    bool waitForHangUp(int timeoutMs = 2000) { return m_pty.waitForHangUp(timeoutMs); }

    // ---- how the board answers
    void setEchoSettings(bool on) { m_echoSettings = on; }
    void setEchoMap(bool on) { m_echoMap = on; }
    // The next n 'A' frames are lost (an old firmware, a busy board).
    void dropMapFrames(int n) { m_dropMapFrames = n; }
    // Delay before "#TST done" after a 'T' or 'V' frame; -1 never reports.
    void setTestDoneDelay(int ms) { m_testDoneDelayMs = ms; }

    // ---- what the board got
    QByteArray rawReceived() const { return m_pty.received(); } // every byte, as sent
    QList<Frame> frames() const { return m_frames; }
    QList<Frame> takeFrames();
    QString commands() const; // the letters of every frame so far, in order
    QList<Frame> framesOf(char command) const;
    int badFrames() const { return m_badFrames; }
    QByteArray garbage() const { return m_garbage; }
    bool waitForFrames(int n, int timeoutMs = 10000);
    bool waitForCommand(char command, int timeoutMs = 10000);
    // Until the controller has read every byte the board sent.
    bool waitUntilRead(int timeoutMs = 10000) { return m_pty.waitUntilRead(timeoutMs); }
    // Takes in every byte the controller has written so far.
    bool readEverything() { return m_pty.readEverything(); }

    // The board's own view after the frames it took.
    int strokeMm() const { return m_stroke; }
    std::array<int, 5> config() const { return m_config; } // i, t, s, a, p
    std::array<int, 6> slotMap() const { return m_slotMap; } // actuator per slot, -1 empty
    bool sleepEnabled() const { return m_sleepEnabled; }
    int sleepSeconds() const { return m_sleepSeconds; }
    std::array<int, 6> positions() const { return m_positions; }

signals:
    void frameReceived(const kivotest::SimMotionBoard::Frame &frame);

private:
    void onBytes(const QByteArray &bytes);
    void decode();
    void handleFrame(const Frame &frame);
    QByteArray configEcho() const;
    QByteArray mapEcho() const;

    PtyPair m_pty;
    QTimer *m_heartbeatTimer = nullptr;
    QByteArray m_rx;
    QByteArray m_garbage;
    QList<Frame> m_frames;
    int m_badFrames = 0;

    QString m_state = QStringLiteral("ready");
    char m_sleepFlag = '-';
    int m_reportedActuators = 6;
    bool m_echoSettings = true;
    bool m_echoMap = true;
    int m_dropMapFrames = 0;
    int m_testDoneDelayMs = 0;

    int m_stroke = 0;
    std::array<int, 5> m_config{};
    std::array<int, 6> m_slotMap{-1, -1, -1, -1, -1, -1};
    bool m_sleepEnabled = false;
    int m_sleepSeconds = 0;
    std::array<int, 6> m_positions{75, 75, 75, 75, 75, 75};
};

} // namespace kivotest

Q_DECLARE_METATYPE(kivotest::SimMotionBoard::Frame)
