/*
 * Plays the device end of a serial console on a pseudo-terminal, so a program can talk to it as to
 * a real receiver. Incoming bytes collect in m_pending, are cut at line feeds and go to
 * takeLine(), which handles LED, calibration and failsafe lines itself and passes the rest to
 * takeSettingsLine(). Settings replies leave through answer(), commit replies through reply() and
 * calibration readings through printReading(), and these meet again in sendLine(). Input and
 * timers depend on the Qt event loop, which is why the wait methods process events instead of
 * sleeping.
 */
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
    // toInt() would also accept a sign or surrounding blanks, so "+5" and " 5" are turned away
    // here.
    for (char c : text)
        if (c < '0' || c > '9')
            return -1;
    // Digits alone can still be too large for an int: "2147483648" clears ok and gives -1.
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : -1;
}

// Returns exactly count values or an empty list, so callers detect failure by size. The split is
// at single spaces: a doubled space yields an empty part and spoils the line.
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
    // The timer ticks whether or not calibration is on, and each tick checks the mode. ENTER_CALIB
    // and EXIT_CALIB therefore only flip the flag, and the interval may be set before or after
    // them.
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
    // Only the recorded text goes. The counters, the accepted SET lines and a half-received line
    // in m_pending stay.
    m_lines.clear();
    m_unknown.clear();
}

void SimReceiverConsole::onBytes(const QByteArray &bytes)
{
    m_pending.append(bytes);
    qsizetype nl;
    // A read may end in mid-line: "LED_COM" followed by "MIT\n" must become one line, so a tail
    // without a line feed waits for the next call.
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
    // An equals sign takes precedence over a space: "LED_COUNT=8" gives the key LED_COUNT and the
    // argument "8", "LED_COLOR 3 224" the argument "3 224". The branches below test eq and sp as
    // well, so a known key in the wrong form ends up as unknown.
    const qsizetype eq = line.indexOf('=');
    const qsizetype sp = line.indexOf(' ');
    const QByteArray key = eq >= 0 ? line.left(eq) : sp >= 0 ? line.left(sp) : line;
    const QByteArray arg = eq >= 0 ? line.mid(eq + 1) : sp >= 0 ? line.mid(sp + 1) : QByteArray();
    bool known = true;
    if (key == "LED_ENABLE" && eq >= 0 && number(arg) == 1) {
        // Enabling starts a fresh strip and drops earlier colors and zones; m_committed keeps the
        // last commit.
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
        // The size test must come first because a failed parse leaves v empty. number() has
        // already excluded negatives, so only the upper limit of a byte is left to check.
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
        // A snapshot, so LED lines arriving after the commit change m_strip alone. A negative
        // delay matches neither branch below: the commit is counted but gets no reply.
        m_committed = m_strip;
        if (m_replyDelayMs == 0) {
            reply();
        } else if (m_replyDelayMs > 0) {
            const QPointer<SimReceiverConsole> self(this);
            // Each commit starts its own single shot, so two commits within the delay get two
            // replies.
            QTimer::singleShot(m_replyDelayMs, this, [self] {
                if (self)
                    self->reply();
            });
        }
    } else {
        known = takeSettingsLine(line);
    }
    if (!known)
        m_unknown << QString::fromLatin1(line);
}

// "CH1:<n> CH2:<n>", exactly: two fields in that order, plain decimals.
void SimReceiverConsole::takeFailsafe(const QByteArray &args)
{
    // Cleared before parsing, so a malformed line also discards the previous pair. takeLine()
    // relies on this: a channel 1 value of zero or more means the current line was accepted.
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

void SimReceiverConsole::answer(const QByteArray &line)
{
    // This switch mutes settings replies only; commit replies and calibration readings bypass it.
    // With noise on, the frame has no line end of its own and so sits on the same line as the
    // reply.
    if (m_settingsSilent || !m_pty.isOpen())
        return;
    // An MSP frame of the flight-controller protocol sharing the wire.
    sendLine(m_noise ? QByteArray("$M<\x05\x66\x01\x02\x03\x04\x05") + line : line);
}

// The settings commands; false for a line it does not know.
bool SimReceiverConsole::takeSettingsLine(const QByteArray &line)
{
    // Tested before the echo, so it is counted without any reply, and true keeps it out of
    // m_unknown.
    if (line.trimmed().toUpper() == "DFU") {
        ++m_dfu;
        return true;
    }
    // The echo precedes recognition, so a line that turns out to be unknown is echoed too.
    if (m_echo)
        answer(line);
    const qsizetype sp = line.indexOf(' ');
    const QByteArray cmd = sp >= 0 ? line.left(sp) : line;
    const QByteArray arg = sp >= 0 ? line.mid(sp + 1) : QByteArray();
    Settings &s = m_settings;
    if (line == "VER") {
        if (!m_firmware.isEmpty())
            answer("ORN:" + m_firmware.toLatin1());
        answer("HW:V4");
        return true;
    }
    if (line == "GET_TELEM") {
        if (m_telemKeys.isEmpty())
            return true;
        const QMap<QString, int> v{{"GPS", s.gps},       {"IMU", s.imu},
                                   {"GPS_RATE", s.gpsRate}, {"MOTION", s.motion},
                                   {"MOTION_RATE", s.motionRate}, {"GPS_ON", s.gpsOn},
                                   {"MOTION_SENSORS", s.motionSensors}};
        QByteArray out = "TELEM:";
        // Reply order follows m_telemKeys, not the map, and a key missing from the map reads as 0.
        // With default settings, GPS and GPS_RATE give "TELEM: GPS:1 GPS_RATE:0".
        for (const QString &k : m_telemKeys)
            out += ' ' + k.toLatin1() + ':' + QByteArray::number(v.value(k));
        answer(out);
        return true;
    }
    if (line == "GET_HUD_SPEED") {
        if (m_offersHud)
            answer("HUD_SPEED:" + QByteArray::number(s.hudTop) + ' ' + QByteArray::number(s.hudAccel) + ' '
                   + QByteArray::number(s.hudBrake));
        // True even when nothing was sent: a query that is not offered stays silent but does not
        // count as unknown.
        return true;
    }
    if (line == "GET_OSD") {
        if (m_offersOsd)
            answer("OSD:" + QByteArray::number(s.osd));
        return true;
    }
    if (line == "GET_IMU_AXES") {
        answer("IMU_AXES: " + m_axes);
        return true;
    }
    if (line == "GET_TYPE") {
        if (m_offersType)
            answer("TYPE:" + QByteArray::number(s.type));
        return true;
    }
    if (line == "IMU_CAL") {
        answer("IMU_CAL_OK");
        return true;
    }
    if (line == "IMU_ORIENT FLAT" || line == "IMU_ORIENT NOSEUP") {
        const QByteArray reply = line.endsWith("FLAT") ? m_flatReply : m_noseReply;
        if (!reply.isEmpty())
            answer(reply);
        return true;
    }
    if (line == "REBOOT") {
        ++m_reboots;
        if (m_closeOnReboot)
            m_pty.closeMaster();
        return true;
    }
    static const QList<QByteArray> sets{"SET_GPS", "GPS_RATE", "SET_GPS_TELEM", "SET_IMU_TELEM",
                                        "SET_MOTION_TELEM", "SET_MOTION_RATE", "SET_OSD", "SET_MOTION_SENSORS",
                                        "SET_HUD_SPEED", "SET_TYPE"};
    if (!sets.contains(cmd))
        return false;
    // A wrong number of values or a non-number makes the line unknown, which is different from the
    // "ERR" of a refused command.
    const QList<int> v = numbers(arg, cmd == "SET_HUD_SPEED" ? 3 : 1);
    if (v.isEmpty())
        return false;
    // Refusal comes before the line is recorded and applied, so setCommands() and the settings
    // show accepted lines only.
    if (m_refused.contains(QString::fromLatin1(cmd))) {
        answer("ERR " + cmd);
        return true;
    }
    m_sets << QString::fromLatin1(line);
    if (cmd == "SET_GPS") {
        s.gpsOn = v[0];
        answer("GPS_OK " + QByteArray::number(v[0]));
    } else if (cmd == "GPS_RATE") {
        s.gpsRate = v[0];
        answer("GPS_RATE_OK " + QByteArray::number(v[0]));
    } else if (cmd == "SET_OSD") {
        s.osd = v[0];
        answer("OSD_OK " + QByteArray::number(v[0]));
    } else {
        if (cmd == "SET_GPS_TELEM")
            s.gps = v[0];
        else if (cmd == "SET_IMU_TELEM")
            s.imu = v[0];
        else if (cmd == "SET_MOTION_TELEM")
            s.motion = v[0];
        else if (cmd == "SET_MOTION_RATE")
            s.motionRate = v[0];
        else if (cmd == "SET_MOTION_SENSORS")
            s.motionSensors = v[0];
        else if (cmd == "SET_TYPE")
            s.type = v[0];
        else {
            // Reached by elimination, for SET_HUD_SPEED. A name added to sets needs its own branch
            // above, because v holds a single value for the other commands.
            s.hudTop = v[0];
            s.hudAccel = v[1];
            s.hudBrake = v[2];
        }
        answer("OK");
    }
    return true;
}

void SimReceiverConsole::setReadingInterval(int intervalMs)
{
    // An interval of 0 would make a QTimer fire on every pass of the event loop, so it stops the
    // timer instead.
    if (intervalMs <= 0) {
        m_printTimer->stop();
        return;
    }
    m_printTimer->start(intervalMs);
}

void SimReceiverConsole::setReadings(const QList<Reading> &readings)
{
    // The list must never be empty, since printReading() indexes size() - 1.
    m_readings = readings.isEmpty() ? QList<Reading>{Reading{}} : readings;
    m_nextReading = 0;
}

void SimReceiverConsole::printReading()
{
    if (m_silent || !m_pty.isOpen())
        return;
    // The index stops at size(), and min() then repeats the last entry: three readings print as 0,
    // 1, 2, 2, 2. A silent or closed console returns earlier and uses none up.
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
    // Counts readings, not lines: OneEach sends two lines but adds one.
    ++m_printed;
}

void SimReceiverConsole::reply()
{
    // A delayed reply can come due after the port was closed; it is then neither sent nor counted.
    if (!m_pty.isOpen())
        return;
    ++m_replies;
    sendLine(m_replyText);
}

bool SimReceiverConsole::waitForCommits(int n, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // n is the total since construction, not a number of further commits. The count is tested
    // before the deadline, so a goal already met succeeds even with a timeout of 0.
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
