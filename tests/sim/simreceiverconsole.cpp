#include "simreceiverconsole.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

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
