#pragma once

#include "ptypair.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kivotest {

// The car receiver's USB console on a pseudo-terminal, as far as the LED
// strip goes. It cuts the incoming bytes into lines with a parser of its own,
// keeps a model of the strip the LED commands describe, and answers
// "LED_COMMIT" with "LED_COMMIT_OK" at once, after a delay, or never, as a
// test scripts it.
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
    bool waitForReplies(int n, int timeoutMs = 2000);

private:
    void onBytes(const QByteArray &bytes);
    void takeLine(const QByteArray &line);
    void reply();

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
};

} // namespace kivotest
