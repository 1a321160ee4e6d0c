#include "simreceiverconsole.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace kivotest {

namespace {

// A plain decimal number and nothing else, or -1.
int number(const QByteArray &text)
{
    if (text.isEmpty())
        return -1;
    for (char c : text)
        if (c < '0' || c > '9')
            return -1;
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : -1;
}

QList<int> numbers(const QByteArray &args, int count)
{
    const QList<QByteArray> parts = args.split(' ');
    QList<int> out;
    if (parts.size() != count)
        return out;
    for (const QByteArray &p : parts) {
        const int v = number(p);
        if (v < 0)
            return {};
        out << v;
    }
    return out;
}

} // namespace

SimReceiverConsole::SimReceiverConsole(QObject *parent)
    : QObject(parent)
{
    connect(&m_pty, &PtyPair::bytesReceived, this, &SimReceiverConsole::onBytes);
    m_printTimer = new QTimer(this);
    connect(m_printTimer, &QTimer::timeout, this, [this] {
        if (m_calibrating)
            printReading();
    });
}

SimReceiverConsole::~SimReceiverConsole() = default;

void SimReceiverConsole::sendLine(const QByteArray &line)
{
    m_pty.write(line + "\r\n");
}

void SimReceiverConsole::clearLines()
{
    m_lines.clear();
    m_unknown.clear();
}

void SimReceiverConsole::onBytes(const QByteArray &bytes)
{
    m_pending.append(bytes);
    qsizetype nl;
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        QByteArray line = m_pending.left(nl);
        m_pending.remove(0, nl + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        takeLine(line);
    }
}

void SimReceiverConsole::takeLine(const QByteArray &line)
{
    m_lines << QString::fromLatin1(line);
    const qsizetype eq = line.indexOf('=');
    const qsizetype sp = line.indexOf(' ');
    const QByteArray key = eq >= 0 ? line.left(eq) : sp >= 0 ? line.left(sp) : line;
    const QByteArray arg = eq >= 0 ? line.mid(eq + 1) : sp >= 0 ? line.mid(sp + 1) : QByteArray();
    bool known = true;
    if (key == "LED_ENABLE" && eq >= 0 && number(arg) == 1) {
        m_strip = Strip{};
        m_strip.enabled = true;
    } else if (key == "LED_COUNT" && eq >= 0 && number(arg) >= 0) {
        m_strip.count = number(arg);
    } else if (key == "LED_BRIGHT" && eq >= 0 && number(arg) >= 0) {
        m_strip.brightness = number(arg);
    } else if (key == "LED_RENDER" && eq >= 0 && number(arg) >= 0) {
        m_strip.render = number(arg);
    } else if (line == "LED_CLEAR_COLORS") {
        m_strip.colors.clear();
    } else if (line == "LED_CLEAR_ZONES") {
        m_strip.zones.clear();
        m_strip.zoneCount = -1;
    } else if (key == "LED_COLOR" && sp >= 0 && eq < 0) {
        const QList<int> v = numbers(arg, 2);
        known = v.size() == 2 && v[1] <= 255;
        if (known)
            m_strip.colors[v[0]] = v[1];
    } else if (key == "LED_ZONE_COUNT" && eq >= 0 && number(arg) >= 0) {
        m_strip.zoneCount = number(arg);
    } else if (key == "LED_ZONE" && sp >= 0 && eq < 0) {
        const QList<int> v = numbers(arg, 4);
        known = v.size() == 4 && v[3] <= 255;
        if (known)
            m_strip.zones << Zone{v[0], v[1], v[2], v[3]};
    } else if (line == "ENTER_CALIB") {
        ++m_enters;
        m_calibrating = true;
    } else if (line == "EXIT_CALIB") {
        ++m_exits;
        m_calibrating = false;
    } else if (key == "SET_FAILSAFE" && sp >= 0 && eq < 0) {
        takeFailsafe(arg);
        known = m_failsafeCh1 >= 0;
    } else if (line == "LED_COMMIT") {
        ++m_commits;
        m_committed = m_strip;
        if (m_replyDelayMs == 0) {
            reply();
        } else if (m_replyDelayMs > 0) {
            const QPointer<SimReceiverConsole> self(this);
            QTimer::singleShot(m_replyDelayMs, this, [self] {
                if (self)
                    self->reply();
            });
        }
    } else {
        known = false;
    }
    if (!known)
        m_unknown << QString::fromLatin1(line);
}

// "CH1:<n> CH2:<n>", exactly: two fields in that order, plain decimals.
void SimReceiverConsole::takeFailsafe(const QByteArray &args)
{
    m_failsafeCh1 = m_failsafeCh2 = -1;
    const QList<QByteArray> parts = args.split(' ');
    if (parts.size() != 2 || !parts[0].startsWith("CH1:") || !parts[1].startsWith("CH2:"))
        return;
    const int a = number(parts[0].mid(4));
    const int b = number(parts[1].mid(4));
    if (a < 0 || b < 0)
        return;
    m_failsafeCh1 = a;
    m_failsafeCh2 = b;
    ++m_failsafes;
}

void SimReceiverConsole::setReadingInterval(int intervalMs)
{
    if (intervalMs <= 0) {
        m_printTimer->stop();
        return;
    }
    m_printTimer->start(intervalMs);
}

void SimReceiverConsole::setReadings(const QList<Reading> &readings)
{
    m_readings = readings.isEmpty() ? QList<Reading>{Reading{}} : readings;
    m_nextReading = 0;
}

void SimReceiverConsole::printReading()
{
    if (m_silent || !m_pty.isOpen())
        return;
    const Reading r = m_readings.at(std::min(m_nextReading, m_readings.size() - 1));
    if (m_nextReading < m_readings.size())
        ++m_nextReading;
    const QByteArray ch1 = "CH1:" + QByteArray::number(r.ch1Us) + "us CRSF:" + QByteArray::number(r.ch1Crsf);
    const QByteArray ch2 = "CH2:" + QByteArray::number(r.ch2Us) + "us CRSF:" + QByteArray::number(r.ch2Crsf);
    switch (m_form) {
    case LineForm::Both: sendLine(ch1 + "  " + ch2); break;
    case LineForm::OneEach:
        sendLine(ch1);
        sendLine(ch2);
        break;
    case LineForm::Ch1Only: sendLine(ch1); break;
    case LineForm::Ch2Only: sendLine(ch2); break;
    }
    ++m_printed;
}

void SimReceiverConsole::reply()
{
    if (!m_pty.isOpen())
        return;
    ++m_replies;
    sendLine(m_replyText);
}

bool SimReceiverConsole::waitForCommits(int n, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_commits < n) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool SimReceiverConsole::waitForReplies(int n, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_replies < n) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace kivotest
