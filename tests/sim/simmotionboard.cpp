/*
 * Plays the controller board at the master end of a pseudo-terminal. Bytes from the program gather
 * in m_rx, decode() cuts them into frames, and handleFrame() updates the board's state and writes
 * the echoes before frameReceived is emitted. Status lines are built from that same state, either
 * on the heartbeat timer or when a test asks for one. Everything runs on the Qt event loop, so the
 * wait functions keep it turning while they poll the collected frames.
 */
#include "simmotionboard.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QtTest>

namespace kivotest {

SimMotionBoard::SimMotionBoard(QObject *parent)
    : QObject(parent)
{
    // The timer is created stopped: no heartbeat goes out until setHeartbeatInterval() gets a
    // positive interval, and the first one comes a full interval later.
    m_heartbeatTimer = new QTimer(this);
    connect(m_heartbeatTimer, &QTimer::timeout, this, &SimMotionBoard::sendHeartbeat);
    connect(&m_pty, &PtyPair::bytesReceived, this, &SimMotionBoard::onBytes);
}

SimMotionBoard::~SimMotionBoard() = default;

// Every command has one fixed length, which lets decode() find the trailer without searching for
// it; field bytes may therefore be '!' or 'P' themselves. 'C' carries five 16-bit values: 2 + 10 +
// 2 = 14 bytes.
int SimMotionBoard::frameLength(char command)
{
    // 'P', letter, fields, '!', '!'
    switch (command) {
    case 'S': return 2 + 2 + 2;
    case 'C': return 2 + 10 + 2;
    case 'A': return 2 + 6 + 2;
    case 'I': return 2 + 3 + 2;
    case 'Q':
    case 'H':
    case 'R':
    case 'Z': return 2 + 0 + 2;
    case 'M': return 2 + 3 + 2;
    case 'T': return 2 + 5 + 2;
    case 'V': return 2 + 4 + 2;
    case '6': return 2 + 12 + 2;
    default: return 0;
    }
}

void SimMotionBoard::setHeartbeatInterval(int ms)
{
    if (ms <= 0) {
        m_heartbeatTimer->stop();
        return;
    }
    m_heartbeatTimer->start(ms);
}

void SimMotionBoard::sendRaw(const QByteArray &bytes)
{
    m_pty.write(bytes);
}

void SimMotionBoard::sendLine(const QByteArray &line)
{
    m_pty.write(line + "\r\n");
}

// With the initial state the line reads "[ready] ax0=75mm" and so on up to "ax5=75mm slp=-". The
// bound of 6 protects m_positions when a test reports more actuators than the board has.
void SimMotionBoard::sendHeartbeat()
{
    QByteArray line = '[' + m_state.toLatin1() + ']';
    for (int a = 0; a < m_reportedActuators && a < 6; ++a)
        line += " ax" + QByteArray::number(a) + '=' + QByteArray::number(m_positions[size_t(a)]) + "mm";
    if (m_sleepFlag)
        line += QByteArray(" slp=") + m_sleepFlag;
    sendLine(line);
}

void SimMotionBoard::sendPositions()
{
    QByteArray line("@P");
    for (int a = 0; a < m_reportedActuators && a < 6; ++a)
        line += ' ' + QByteArray::number(m_positions[size_t(a)]);
    sendLine(line);
}

// The first five values come from the last 'C' frame, the stroke from the last 'S' frame; all are
// 0 until those arrive.
QByteArray SimMotionBoard::configEcho() const
{
    return "#CFG i=" + QByteArray::number(m_config[0]) + " t=" + QByteArray::number(m_config[1])
           + " s=" + QByteArray::number(m_config[2]) + " a=" + QByteArray::number(m_config[3])
           + " p=" + QByteArray::number(m_config[4]) + " st=" + QByteArray::number(m_stroke);
}

// Slots 0 and 1 holding actuators 2 and 0, with the rest empty, give "#MAP 2 0 - - - - #".
QByteArray SimMotionBoard::mapEcho() const
{
    QByteArray line("#MAP");
    for (int actuator : m_slotMap)
        line += actuator < 0 ? QByteArray(" -") : ' ' + QByteArray::number(actuator);
    return line + " #";
}

void SimMotionBoard::onBytes(const QByteArray &bytes)
{
    m_rx.append(bytes);
    decode();
}

void SimMotionBoard::decode()
{
    while (!m_rx.isEmpty()) {
        if (m_rx.at(0) != 'P') {
            m_garbage.append(m_rx.at(0));
            m_rx.remove(0, 1);
            continue;
        }
        if (m_rx.size() < 2)
            return;
        const int length = frameLength(m_rx.at(1));
        // Drops only the 'P' and looks again from the next byte, which may start a real frame: in
        // "PPH!!" the first 'P' counts as bad and "PH!!" is then decoded.
        if (length == 0) {
            ++m_badFrames;
            m_garbage.append(m_rx.at(0));
            m_rx.remove(0, 1);
            continue;
        }
        // A frame cut short is also held here; it is recognised as bad only once later bytes have
        // filled up its expected length.
        if (m_rx.size() < length)
            return;
        if (m_rx.at(length - 2) != '!' || m_rx.at(length - 1) != '!') {
            // Wrong length for its command: resynchronise on the next 'P'.
            ++m_badFrames;
            m_garbage.append(m_rx.at(0));
            m_rx.remove(0, 1);
            continue;
        }
        Frame frame;
        frame.command = m_rx.at(1);
        frame.fields = m_rx.mid(2, length - 4);
        // The frame leaves the buffer before it is acted on, so a nested call of decode() would
        // begin at the following one.
        m_rx.remove(0, length);
        m_frames.append(frame);
        // Detects a board deleted while its frame was being handled, when no member may be touched
        // any more.
        QPointer<SimMotionBoard> alive(this);
        handleFrame(frame);
        if (!alive)
            return;
        emit frameReceived(frame);
    }
}

void SimMotionBoard::handleFrame(const Frame &frame)
{
    switch (frame.command) {
    case 'S':
        m_stroke = frame.u16(0);
        break;
    case 'C':
        for (int k = 0; k < 5; ++k)
            m_config[size_t(k)] = frame.u16(2 * k);
        if (m_echoSettings)
            sendLine(configEcho());
        break;
    case 'A':
        // A lost frame leaves the slot map as it was and sends no echo, yet it still appears in
        // frames(), because decode() has already stored it.
        if (m_dropMapFrames > 0) {
            --m_dropMapFrames;
            break;
        }
        for (int slot = 0; slot < 6; ++slot) {
            const int a = frame.u8(slot);
            m_slotMap[size_t(slot)] = a == 0xFF ? -1 : a;
        }
        if (m_echoMap)
            sendLine(mapEcho());
        break;
    case 'I':
        // One flag byte, then a 16-bit number, high byte first: 01 01 2C means enabled with 300
        // seconds.
        m_sleepEnabled = frame.u8(0) != 0;
        m_sleepSeconds = frame.u16(1);
        break;
    case 'Q':
        if (m_echoSettings)
            sendLine(configEcho());
        if (m_echoMap)
            sendLine(mapEcho());
        break;
    case 'H':
        m_state = QStringLiteral("ready");
        break;
    case 'R':
        m_state = QStringLiteral("released");
        break;
    case 'Z':
        // Toggles: the first 'Z' enters "calibrate" from whatever state the board is in, and the
        // next one returns it to "ready".
        m_state = m_state == QLatin1String("calibrate") ? QStringLiteral("ready") : QStringLiteral("calibrate");
        break;
    case 'M':
        // The actuator number comes from the wire, so it is checked before indexing. The position
        // jumps at once: 02 00 64 puts actuator 2 at 100.
        if (frame.u8(0) < 6)
            m_positions[size_t(frame.u8(0))] = frame.u16(1);
        break;
    case 'T':
    case 'V':
        if (m_testDoneDelayMs >= 0) {
            // Even a delay of 0 goes through the event loop, so the report follows frameReceived.
            // The port is checked when the timer fires, since unplug() may have closed it
            // meanwhile.
            QTimer::singleShot(m_testDoneDelayMs, this, [this] {
                if (m_pty.isOpen())
                    sendLine("#TST done#");
            });
        }
        break;
    default:
        break;
    }
}

QList<SimMotionBoard::Frame> SimMotionBoard::takeFrames()
{
    QList<Frame> out;
    out.swap(m_frames);
    return out;
}

QString SimMotionBoard::commands() const
{
    QString letters;
    for (const Frame &f : m_frames)
        letters += QLatin1Char(f.command);
    return letters;
}

QList<SimMotionBoard::Frame> SimMotionBoard::framesOf(char command) const
{
    QList<Frame> out;
    for (const Frame &f : m_frames)
        if (f.command == command)
            out.append(f);
    return out;
}

// Counts the frames held now, not those arriving after the call; takeFrames() brings the count
// back to zero.
bool SimMotionBoard::waitForFrames(int n, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_frames.size() < n) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(2);
    }
    return true;
}

// A matching frame that is already held satisfies this at once, so call takeFrames() first to wait
// for a new one.
bool SimMotionBoard::waitForCommand(char command, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!commands().contains(QLatin1Char(command))) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(2);
    }
    return true;
}

} // namespace kivotest
