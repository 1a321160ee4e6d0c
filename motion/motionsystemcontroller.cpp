/*
 * Drives a motion platform board over a serial port: outgoing commands become short binary frames,
 * incoming text lines become Qt signals. The first heartbeat after connecting triggers the push of
 * settings and actuator map, and the state named in each heartbeat decides whether tests and moves
 * may start. Tests run in two ways: the board plays one by itself and reports its end, or a timer
 * here streams positions. A full test chains both kinds through a step timer. These paths share
 * the test flags and timers, so closing, releasing and leaving the ready state must reset them
 * together.
 */
#include "motion/motionsystemcontroller.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velarc {

namespace {

// Compared with the text between the brackets of a heartbeat. An empty state, as after connecting
// or a watchdog timeout, also fails this comparison and so blocks tests and moves.
const QString kReady = QStringLiteral("ready");

// A function-local static is built on first use, so the list is valid however early it is asked
// for. It is shared by the whole process, not held per controller.
QList<MotionSystemController::PortDescription> &additionalPorts()
{
    static QList<MotionSystemController::PortDescription> ports;
    return ports;
}

// Fields are u16 big-endian on the wire; anything out of range saturates
// rather than wrapping into a wildly different position.
void appendU16(QByteArray &out, int value)
{
    // High byte first: 300 goes out as 0x01 0x2C. A negative value becomes 0 and 70000 becomes
    // 0xFFFF.
    const int v = std::clamp(value, 0, 0xFFFF);
    out.append(char((v >> 8) & 0xFF));
    out.append(char(v & 0xFF));
}

// Keeps the low byte, so unlike appendU16 it wraps: 256 would go out as 0. Callers must bring the
// value into range first.
void appendU8(QByteArray &out, int value)
{
    out.append(char(value & 0xFF));
}

// Factor per position slot (front left, front right, rear left, rear right,
// yaw, surge) for each degree of freedom; [0] for the 2-DOF kind, [1] otherwise.
constexpr int kCoefficients[2][5][6] = {
    {
        {1, 1, 0, 0, 0, 0},  // Surge
        {1, -1, 0, 0, 0, 0}, // Yaw, shown as traction loss
        {0, 0, 0, 0, 0, 0},  // Pitch
        {0, 0, 0, 0, 0, 0},  // Roll
        {0, 0, 0, 0, 0, 0},  // Heave
    },
    {
        {0, 0, 0, 0, 0, 1},    // Surge
        {0, 0, 0, 0, 1, 0},    // Yaw
        {-1, -1, 1, 1, 0, 0},  // Pitch
        {1, -1, 1, -1, 0, 0},  // Roll
        {1, 1, 1, 1, 0, 0},    // Heave
    },
};

} // namespace

MotionSystemController::MotionSystemController(QObject *parent)
    : QObject(parent)
{
    // Registration lets signals carry these types through queued connections.
    qRegisterMetaType<MotionSystemSettings>();
    qRegisterMetaType<QMap<int, int>>();

    m_port = new QSerialPort(this);
    connect(m_port, &QSerialPort::readyRead, this, &MotionSystemController::onReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &MotionSystemController::onSerialError);

    auto makeTimer = [this](const char *name, bool singleShot, void (MotionSystemController::*slot)()) {
        // Parenting the timers to this object ties their lifetime to the controller; the object
        // name makes each one findable from outside.
        auto *t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setSingleShot(singleShot);
        connect(t, &QTimer::timeout, this, slot);
        return t;
    };
    m_firstHeartbeatTimer = makeTimer("firstHeartbeat", true, &MotionSystemController::onFirstHeartbeatTimeout);
    // A default: every start() in this class passes a duration from m_timing, and that replaces
    // the interval set here.
    m_firstHeartbeatTimer->setInterval(FirstHeartbeatTimeoutMs);
    m_watchdog = makeTimer("heartbeatWatchdog", true, &MotionSystemController::onWatchdogTimeout);
    m_watchdog->setInterval(HeartbeatWatchdogMs);
    m_mapRetryTimer = makeTimer("mapRetry", true, &MotionSystemController::onMapRetry);
    m_mapRetryTimer->setInterval(MapRetryMs);
    m_testTick = makeTimer("testTick", false, &MotionSystemController::onTestTick);
    m_testTick->setInterval(TestTickMs);
    m_boardTestFallback = makeTimer("boardTestFallback", true, &MotionSystemController::onBoardTestFallback);
    m_stepTimer = makeTimer("fullTestStep", true, &MotionSystemController::runNextFullTestStep);
    m_stepTimer->setInterval(FullTestStepDelayMs);

    // Fills m_settings before any connection exists, so the first heartbeat has values to send.
    loadSettings();
}

MotionSystemController::~MotionSystemController()
{
    // Frames still buffered get their chance to go out, so destruction can block for up to
    // CloseFlushMs. Receivers still connected may get the disconnect signals from here.
    disconnectPort();
}

void MotionSystemController::setTiming(const Timing &timing)
{
    // Timers already running keep their old duration; the new values count from their next start.
    m_timing = timing;
}

qint64 MotionSystemController::nowMs() const
{
    // A supplied clock replaces the real one. The full test subtracts two readings, so both must
    // come from the same source.
    if (m_timing.nowMs)
        return m_timing.nowMs();
    using namespace std::chrono;
    // The steady clock does not jump when the system time is changed. Its starting point is
    // arbitrary, so a single reading means nothing; use differences.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- the link

bool MotionSystemController::connectPort(const QString &portName)
{
    // Also the reset for a reconnect: it ends a running test, stops the timers and closes the old
    // port, and emits no disconnect signals if none was open.
    disconnectPort();

    m_port->setPortName(portName);
    m_port->setBaudRate(BaudRate);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite)) {
        // A port held by another program gets its own message because the user can solve that
        // without touching the cable.
        if (m_port->error() == QSerialPort::PermissionError) {
            emit errorOccurred(tr("%1 is in use by another program (PuTTY? a test script?). "
                                  "Close it and connect again.").arg(portName));
        } else {
            emit errorOccurred(tr("Failed to open %1: %2").arg(portName, m_port->errorString()));
        }
        return false;
    }
    // The ST-LINK resets the target on some line changes; keep both low.
    m_port->setDataTerminalReady(false);
    m_port->setRequestToSend(false);

    // Nothing from an earlier session may leak into this one: half a line, an old state or an old
    // map confirmation would be taken for news from this board.
    m_rxBuffer.clear();
    m_controllerState.clear();
    m_mapConfirmed = false;
    // The same mark handleHeartbeat uses when a line has no sleep item, so a board that does not
    // report one causes no sleepFlagChanged.
    m_sleepFlag = QLatin1Char('?');
    m_isLive = false;
    emit connectedChanged(true);
    emit statusLine(tr("Connected to %1 — waiting for heartbeat…").arg(portName));
    // Settings are not sent yet. handleHeartbeat sends them when this flag is set and a heartbeat
    // shows that a board is there.
    m_awaitingHeartbeat = true;
    m_firstHeartbeatTimer->start(m_timing.firstHeartbeatMs);
    return true;
}

void MotionSystemController::disconnectPort()
{
    closeLink(true);
}

// Common end of a session, whether asked for or forced by a lost device. Pass flush as false when
// the device is gone, since waiting for writes would gain nothing.
void MotionSystemController::closeLink(bool flush)
{
    // A streamed test is ended here because clearTestState stops the tick timer just for a full
    // test's own step.
    if (m_testTick->isActive()) {
        m_testTick->stop();
        emit testFinished();
    }
    m_awaitingHeartbeat = false;
    m_firstHeartbeatTimer->stop();
    m_watchdog->stop();
    m_mapRetryTimer->stop();
    clearTestState();
    // With the port already closed no signals are sent from this block, so repeated calls stay
    // quiet.
    if (m_port->isOpen()) {
        // QSerialPort::close() throws away what write() only buffered.
        if (flush)
            flushPending();
        m_port->close();
        emit connectedChanged(false);
        emit statusLine(tr("Disconnected"));
    }
    m_controllerState.clear();
}

void MotionSystemController::flushPending()
{
    // The wait emits the port's signals from inside this call; the link is
    // closing, so its lines and errors are no longer handled.
    m_flushing = true;
    // One clock for the whole loop makes CloseFlushMs a total budget, not a limit per wait. After
    // 30 ms spent, the next wait gets CloseFlushMs - 30.
    QElapsedTimer clock;
    clock.start();
    while (m_port->isOpen() && m_port->bytesToWrite() > 0) {
        const qint64 left = CloseFlushMs - clock.elapsed();
        // A false result means timeout or error; either way the rest of the buffer is given up and
        // the close goes ahead.
        if (left <= 0 || !m_port->waitForBytesWritten(int(left)))
            break;
    }
    m_flushing = false;
}

bool MotionSystemController::isConnected() const
{
    return m_port->isOpen();
}

void MotionSystemController::onSerialError(QSerialPort::SerialPortError error)
{
    // Without this a failed write during the flush could raise an error message or re-enter
    // closeLink while it is still running.
    if (m_flushing)
        return;
    switch (error) {
    // The port stays open here; the user is told what to do and the heartbeat watchdog judges
    // separately whether the board still talks.
    case QSerialPort::WriteError:
    case QSerialPort::TimeoutError:
        emit errorOccurred(tr("Serial writes failing — this is the known ST-LINK USB wedge. "
                              "Unplug and replug the controller USB."));
        break;
    case QSerialPort::ResourceError:
    // On Linux a hung-up tty (cable pulled) reads as end of file, which the
    // port reports as a read error, over and over: treat it as the device gone.
    case QSerialPort::ReadError:
        // The error can repeat, but closeLink shuts the port, so later ones find it closed and the
        // user sees one message.
        if (m_port->isOpen()) {
            closeLink(false);
            emit errorOccurred(tr("Motion controller disconnected (port lost)"));
        }
        break;
    // Failures to open also arrive here. They are ignored because connectPort reports them itself,
    // with the port name.
    default:
        break;
    }
}

// Frame layout is 'P', the command letter, the fields, then "!!". A command without fields is four
// bytes, such as "PQ!!". With the port closed the frame is dropped without an error, so callers
// that must report this check first.
void MotionSystemController::sendFrame(char command, const QByteArray &fields)
{
    if (!m_port->isOpen())
        return;
    QByteArray frame;
    frame.reserve(4 + fields.size());
    frame.append('P');
    frame.append(command);
    frame.append(fields);
    frame.append("!!", 2);
    // Only queues the bytes; they leave once the event loop runs or flushPending waits for them.
    m_port->write(frame);
}

// Six values of two bytes, in position slot order, not actuator order. The board needs the map
// sent by sendActuatorMap to know which actuator fills which slot.
void MotionSystemController::sendPositions(const std::array<quint16, 6> &values)
{
    QByteArray fields;
    fields.reserve(12);
    for (quint16 v : values)
        appendU16(fields, v);
    sendFrame('6', fields);
}

// ---------------------------------------------------------------- lines in

void MotionSystemController::onReadyRead()
{
    // Input that arrives during the flush stays in the port and is thrown away by the close.
    if (m_flushing)
        return;
    m_rxBuffer.append(m_port->readAll());
    qsizetype newline;
    // One read can hold several lines or part of one. From "[ready]\n[rea" the first line is
    // handled and "[rea" waits for the next read. Each line is taken out of the buffer before
    // handling, so a slot that reconnects and clears the buffer does not upset the loop.
    while ((newline = m_rxBuffer.indexOf('\n')) >= 0) {
        const QByteArray raw = m_rxBuffer.left(newline);
        m_rxBuffer.remove(0, newline + 1);
        // Latin-1 gives every byte a character, so line noise cannot make the conversion fail.
        // Trimming also removes a carriage return before the newline.
        const QString line = QString::fromLatin1(raw).trimmed();
        if (!line.isEmpty())
            handleLine(line);
    }
    // Only an unfinished line is left at this point. Dropping it when too long keeps a stream
    // without newlines, such as one at a wrong baud rate, from growing the buffer without end.
    if (m_rxBuffer.size() > MaxLineBytes)
        m_rxBuffer.clear();
}

// The first match wins, so the order matters: a line that opens with '[' is a heartbeat even if it
// contains one of the '#' marks. Heartbeats and positions have their own signals; other lines
// reach statusLine, from here or from their handler.
void MotionSystemController::handleLine(const QString &line)
{
    if (line.startsWith(QLatin1Char('[')))
        handleHeartbeat(line);
    else if (line.startsWith(QLatin1String("@P")))
        handlePositions(line);
    else if (line.contains(QLatin1String("#TST")))
        handleTestReport(line);
    else if (line.contains(QLatin1String("#CFG")))
        handleSettingsEcho(line);
    else if (line.contains(QLatin1String("#MAP")))
        handleMapEcho(line);
    else
        emit statusLine(line);
}

void MotionSystemController::handleHeartbeat(const QString &line)
{
    // Any line opening with '[' counts as a sign of life, even if the state in it cannot be read.
    m_watchdog->start(m_timing.watchdogMs);

    const qsizetype close = line.indexOf(QLatin1Char(']'));
    // At least one character must stand between the brackets. For "[ready]" the closing bracket is
    // at 6 and mid(1, 5) gives "ready"; "[]" leaves the old state in place.
    if (close >= 2) {
        const QString state = line.mid(1, close - 1);
        if (state != m_controllerState) {
            // Stored before the signal and the test check, because both the receivers and
            // stopTestsOnLeavingReady look at the new state.
            m_controllerState = state;
            emit controllerStateChanged(state);
            stopTestsOnLeavingReady();
        }
    }

    // Runs once per connection. onFirstHeartbeatTimeout leaves the flag set, so a board that
    // answers late still gets its settings.
    if (m_awaitingHeartbeat) {
        m_awaitingHeartbeat = false;
        m_firstHeartbeatTimer->stop();
        emit statusLine(tr("Controller alive — state [%1]").arg(m_controllerState));
        applySettings(m_settings);
        sendFrame('Q');
        // applySettings has just sent the map; if no matching echo arrives in this time,
        // onMapRetry sends it once more.
        m_mapRetryTimer->start(m_timing.mapRetryMs);
    }

    // "ax0=120mm ax1=-3mm" yields {0: 120, 1: -3}. An item with too many digits for an int is left
    // out.
    static const QRegularExpression axisItem(QStringLiteral("ax(\\d+)=(-?\\d+)mm"));
    QMap<int, int> positions;
    for (auto it = axisItem.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        bool okAxis = false;
        bool okMm = false;
        const int axis = m.captured(1).toInt(&okAxis);
        const int mm = m.captured(2).toInt(&okMm);
        if (okAxis && okMm)
            positions.insert(axis, mm);
    }
    // A heartbeat without axis items keeps the last known positions instead of blanking them.
    if (!positions.isEmpty()) {
        m_axisPositions = positions;
        emit axisPositionsUpdated(positions);
    }

    static const QRegularExpression sleepItem(QStringLiteral("\\bslp=([-adz])"));
    const QRegularExpressionMatch sm = sleepItem.match(line);
    // A missing item gives '?', so a flag that disappears from the heartbeat is also reported as a
    // change.
    const QChar flag = sm.hasMatch() ? sm.captured(1).at(0) : QLatin1Char('?');
    if (flag != m_sleepFlag) {
        m_sleepFlag = flag;
        emit sleepFlagChanged(flag);
    }

    // Sent last, so receivers that query the controller find state, positions and sleep flag
    // already updated.
    emit heartbeat(line);
}

void MotionSystemController::handlePositions(const QString &line)
{
    const QStringList pieces = line.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QMap<int, int> positions;
    // The key is the place in the line, also when a piece is unreadable: "@P 10 x 30" gives {0:
    // 10, 2: 30}. Pieces after the sixth are ignored.
    for (int j = 0; j < 6 && j < pieces.size(); ++j) {
        bool ok = false;
        const int mm = pieces.at(j).toInt(&ok);
        if (ok)
            positions.insert(j, mm);
    }
    if (positions.isEmpty())
        return;
    m_isLive = true;
    m_axisPositions = positions;
    emit axisPositionsUpdated(positions);
}

void MotionSystemController::handleTestReport(const QString &line)
{
    // A "done" counts only while a board test is pending. This report and onBoardTestFallback both
    // clear the flag, so whichever comes first ends the test and the other does nothing.
    if (m_boardTestPending && line.contains(QLatin1String("done"))) {
        m_boardTestPending = false;
        m_boardTestFallback->stop();
        emit statusLine(line);
        finishBoardTest();
        return;
    }
    emit statusLine(line);
}

void MotionSystemController::handleSettingsEcho(const QString &line)
{
    static const QRegularExpression cfg(QStringLiteral(
        "i=(\\d+)\\s+t=(\\d+)\\s+s=(\\d+)\\s+a=(\\d+)\\s+p=(\\d+)(?:\\s+st=(\\d+))?"));
    const QRegularExpressionMatch m = cfg.match(line);
    if (m.hasMatch()) {
        bool ok = true;
        auto number = [&](int n) {
            bool good = false;
            const int v = m.captured(n).toInt(&good);
            ok = ok && good;
            return v;
        };
        // Starts from the current settings because the echo carries no sleep values or actuator
        // slots, and the stroke is optional.
        MotionSystemSettings s = m_settings;
        s.intensity = number(1);
        s.travelMm = number(2);
        s.speedPct = number(3);
        s.accelPct = number(4);
        s.parkMm = number(5);
        if (m.hasCaptured(6))
            s.strokeMm = number(6);
        // A number too long for an int is garbage, not a setting.
        if (ok) {
            m_settings = s;
            saveSettings();
            emit settingsEchoed(s);
        }
    }
    emit statusLine(line);
}

// Compares the map the board reports with the one actuatorMapBytes would send now. Six entries
// must all match; a malformed list, another count or a single difference leaves the map
// unconfirmed.
void MotionSystemController::handleMapEcho(const QString &line)
{
    // The board closes the list with " #"; allow white space before the '#'.
    static const QRegularExpression map(QStringLiteral("#MAP((?:\\s+[0-9-])+)\\s*#"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    bool confirmed = false;
    const QRegularExpressionMatch m = map.match(line);
    if (m.hasMatch()) {
        const QStringList items = m.captured(1).split(space, Qt::SkipEmptyParts);
        if (items.size() == 6) {
            const QByteArray expected = actuatorMapBytes();
            confirmed = true;
            for (int slot = 0; slot < 6; ++slot) {
                // '-' is the board's empty slot: it never confirms an actuator.
                bool ok = false;
                const int actuator = items.at(slot).toInt(&ok);
                // The cast matters where char is signed: there the unused mark 0xFF would
                // otherwise compare as -1.
                if (!ok || actuator != quint8(expected.at(slot)))
                    confirmed = false;
            }
        }
    }
    // The signal marks a change, whereas the error below comes with each echo that does not match.
    if (confirmed != m_mapConfirmed) {
        m_mapConfirmed = confirmed;
        emit mapConfirmedChanged(confirmed);
    }
    if (!confirmed)
        emit errorOccurred(tr("Controller did not take the actuator map (%1)").arg(line));
    emit statusLine(line);
}

void MotionSystemController::onFirstHeartbeatTimeout()
{
    if (!m_awaitingHeartbeat)
        return;
    emit errorOccurred(tr("No heartbeat from the controller within 3.5 s — wrong port, or the "
                          "ST-LINK is wedged (unplug and replug the USB)."));
}

// The port stays open. Clearing the state blocks new tests and moves until a heartbeat names a
// state again, and that heartbeat also restarts the watchdog.
void MotionSystemController::onWatchdogTimeout()
{
    if (!m_port->isOpen())
        return;
    m_controllerState.clear();
    emit controllerStateChanged(QString());
    emit errorOccurred(tr("Heartbeats stopped — link may be wedged (unplug and replug the USB if it persists)."));
    // Must follow the clearing of the state, since this call does nothing while the state still
    // reads ready.
    stopTestsOnLeavingReady();
}

// The timer is single-shot and is started by the first heartbeat, so there is one retry per
// connection.
void MotionSystemController::onMapRetry()
{
    if (m_port->isOpen() && !m_mapConfirmed)
        sendActuatorMap();
}

// ---------------------------------------------------------------- settings

MotionSystemSettings MotionSystemController::clampSettings(MotionSystemSettings s)
{
    // Stroke comes first because the travel and park limits depend on it. Its minimum of 50 also
    // keeps those ranges valid: travel then lies in 20 to 40 and park in 5 to 45.
    s.strokeMm = std::clamp(s.strokeMm, 50, 300);
    s.intensity = std::clamp(s.intensity, 10, 100);
    s.travelMm = std::clamp(s.travelMm, 20, s.strokeMm - 10);
    s.speedPct = std::clamp(s.speedPct, 10, 100);
    s.accelPct = std::clamp(s.accelPct, 10, 100);
    s.parkMm = std::clamp(s.parkMm, 5, s.strokeMm - 5);
    s.sleepSeconds = std::clamp(s.sleepSeconds, 1, 3600);
    bool seen[6] = {};
    for (int slot : s.actuatorSlots) {
        // The slots must be a permutation of 0 to 5. One bad or repeated entry, as in 0,0,2,3,4,5,
        // resets the whole list, since it would leave a slot without an actuator.
        if (slot < 0 || slot > 5 || seen[slot]) {
            s.actuatorSlots = {0, 1, 2, 3, 4, 5};
            break;
        }
        seen[slot] = true;
    }
    return s;
}

// Works without a connection too: the values are clamped, saved and announced, while sendFrame
// drops the frames. The first heartbeat after connecting calls this again and so delivers them.
void MotionSystemController::applySettings(const MotionSystemSettings &s)
{
    m_settings = clampSettings(s);
    saveSettings();

    QByteArray stroke;
    appendU16(stroke, m_settings.strokeMm);
    sendFrame('S', stroke);

    QByteArray config;
    appendU16(config, m_settings.intensity);
    appendU16(config, m_settings.travelMm);
    appendU16(config, m_settings.speedPct);
    appendU16(config, m_settings.accelPct);
    appendU16(config, m_settings.parkMm);
    sendFrame('C', config);

    // Goes out with every change of settings, so the map counts as unconfirmed until the board
    // echoes it again.
    sendActuatorMap();

    QByteArray idle;
    appendU8(idle, m_settings.sleepEnabled ? 1 : 0);
    appendU16(idle, std::clamp(m_settings.sleepSeconds, 1, 3600));
    sendFrame('I', idle);

    emit settingsApplied(m_settings);
}

// Inverts the setting: actuatorSlots gives the slot of each actuator, the board wants the actuator
// of each slot. Slots 1,2,0,3,4,5 for actuators 0 to 5 become the bytes 2,0,1,3,4,5. A slot nobody
// claims keeps 0xFF.
QByteArray MotionSystemController::actuatorMapBytes() const
{
    QByteArray bytes(6, char(0xFF));
    for (int a = 0; a < 6; ++a) {
        const int slot = m_settings.actuatorSlots[size_t(a)];
        if (slot >= 0 && slot < 6)
            bytes[slot] = char(a);
    }
    return bytes;
}

void MotionSystemController::sendActuatorMap()
{
    const QByteArray bytes = actuatorMapBytes();
    // Dropped before sending, so a confirmation of the previous map cannot stand for the new one.
    if (m_mapConfirmed) {
        m_mapConfirmed = false;
        emit mapConfirmedChanged(false);
    }
    sendFrame('A', bytes);
}

void MotionSystemController::loadSettings()
{
    QSettings store(QStringLiteral("Tessaro"), QStringLiteral("MotionSystem"));
    // Current values serve as defaults, so a key missing from the store changes nothing.
    MotionSystemSettings s = m_settings;
    s.intensity = store.value(QStringLiteral("intensity"), s.intensity).toInt();
    s.travelMm = store.value(QStringLiteral("travelMm"), s.travelMm).toInt();
    s.speedPct = store.value(QStringLiteral("speedPct"), s.speedPct).toInt();
    s.accelPct = store.value(QStringLiteral("accelPct"), s.accelPct).toInt();
    s.parkMm = store.value(QStringLiteral("parkMm"), s.parkMm).toInt();
    s.strokeMm = store.value(QStringLiteral("strokeMm"), s.strokeMm).toInt();
    s.sleepEnabled = store.value(QStringLiteral("sleepEnabled"), s.sleepEnabled).toBool();
    s.sleepSeconds = store.value(QStringLiteral("sleepSeconds"), s.sleepSeconds).toInt();
    const QVariant slotList = store.value(QStringLiteral("actuatorSlots"));
    if (slotList.isValid()) {
        // An unquoted comma list in the file reads back as a string list.
        const QString text = slotList.typeId() == QMetaType::QStringList
                                 ? slotList.toStringList().join(QLatin1Char(','))
                                 : slotList.toString();
        const QStringList pieces = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
        // With any other count the slots already in place are kept.
        if (pieces.size() == 6) {
            // Text that is not a number reads as 0. Two such entries make a duplicate, which
            // clampSettings answers with the default order.
            for (int a = 0; a < 6; ++a)
                s.actuatorSlots[size_t(a)] = pieces.at(a).trimmed().toInt();
        }
    }
    m_settings = clampSettings(s);
}

// Writes m_settings, so callers must assign the new values first.
void MotionSystemController::saveSettings() const
{
    QSettings store(QStringLiteral("Tessaro"), QStringLiteral("MotionSystem"));
    store.setValue(QStringLiteral("intensity"), m_settings.intensity);
    store.setValue(QStringLiteral("travelMm"), m_settings.travelMm);
    store.setValue(QStringLiteral("speedPct"), m_settings.speedPct);
    store.setValue(QStringLiteral("accelPct"), m_settings.accelPct);
    store.setValue(QStringLiteral("parkMm"), m_settings.parkMm);
    store.setValue(QStringLiteral("strokeMm"), m_settings.strokeMm);
    store.setValue(QStringLiteral("sleepEnabled"), m_settings.sleepEnabled);
    store.setValue(QStringLiteral("sleepSeconds"), m_settings.sleepSeconds);
    QStringList slotList;
    for (int slot : m_settings.actuatorSlots)
        slotList << QString::number(slot);
    store.setValue(QStringLiteral("actuatorSlots"), slotList.join(QLatin1Char(',')));
}

// ---------------------------------------------------------------- commands

void MotionSystemController::home()
{
    // onTestTick keeps sending position frames during a streamed test, and a homing request must
    // not be mixed in with them.
    if (m_testTick->isActive()) {
        emit errorOccurred(tr("Test running — wait for it to finish"));
        return;
    }
    sendFrame('H');
    emit statusLine(tr("Homing requested"));
}

void MotionSystemController::toggleCalibration()
{
    if (m_testTick->isActive()) {
        emit errorOccurred(tr("Test running — wait for it to finish"));
        return;
    }
    sendFrame('Z');
}

void MotionSystemController::release()
{
    // The explicit stop is needed because clearTestState leaves the timer of a standalone pattern
    // test alone. Stopping before the 'R' frame ensures that no position frame follows the
    // release.
    m_testTick->stop();
    clearTestState();
    emit testFinished();
    sendFrame('R');
    emit statusLine(tr("Release requested — motion disabled, Home to resume"));
}

// Refuses without an error signal, so the caller has to check the result. True means the frame was
// queued, not that the actuator has moved.
bool MotionSystemController::moveActuator(int actuator, int mm)
{
    if (!m_port->isOpen() || m_testTick->isActive() || m_controllerState != kReady || actuator < 0
        || actuator > 5)
        return false;
    QByteArray fields;
    appendU8(fields, actuator);
    appendU16(fields, std::clamp(mm, 0, m_settings.strokeMm));
    sendFrame('M', fields);
    return true;
}

// Platform kind 2 has two actuators and kind 3 has four; any other value counts as six.
int MotionSystemController::actuatorCount(int platformDof)
{
    if (platformDof == 2)
        return 2;
    if (platformDof == 3)
        return 4;
    return 6;
}

// ---------------------------------------------------------------- ports and names

QStringList MotionSystemController::availablePorts()
{
    QStringList labels;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        labels << portLabel({info.portName(), info.description(), info.hasVendorIdentifier(),
                             info.vendorIdentifier()});
    }
    for (const PortDescription &port : std::as_const(additionalPorts()))
        labels << portLabel(port);
    return labels;
}

// A port recognised as the board gets a fixed name in place of its driver description. Others read
// like "COM7 — USB Serial Port", or just "COM7" without a description.
QString MotionSystemController::portLabel(const PortDescription &port)
{
    const QString dash = QStringLiteral(" — ");
    const bool isBoard = (port.hasVendorIdentifier && port.vendorIdentifier == 0x0483)
                         || port.description.contains(QLatin1String("STLink"), Qt::CaseInsensitive)
                         || port.description.contains(QLatin1String("STM32"), Qt::CaseInsensitive);
    if (isBoard)
        return port.portName + dash + tr("ORN Motion Controller");
    if (port.description.isEmpty())
        return port.portName;
    return port.portName + dash + port.description;
}

void MotionSystemController::setAdditionalPorts(const QList<PortDescription> &ports)
{
    additionalPorts() = ports;
}

QString MotionSystemController::dofName(int dof)
{
    switch (dof) {
    case Surge: return tr("Surge");
    case Yaw: return tr("Yaw");
    case Pitch: return tr("Pitch");
    case Roll: return tr("Roll");
    case Heave: return tr("Heave");
    default: return QString();
    }
}

// The slot order matches the columns of kCoefficients, so both must change together. Slots count
// from 0 but the channel label from 1: slot 0 is "Sim channel 1".
QString MotionSystemController::actuatorName(int slot, int platformKind)
{
    if (platformKind == 2)
        return tr("Sim channel %1").arg(slot + 1);
    switch (slot) {
    case 0: return tr("Front left");
    case 1: return tr("Front right");
    case 2: return tr("Rear left");
    case 3: return tr("Rear right");
    case 4: return tr("Yaw");
    case 5: return tr("Surge");
    default: return QString();
    }
}

// ---------------------------------------------------------------- tests

bool MotionSystemController::isTestRunning() const
{
    // Three flags are needed: the timer covers streamed patterns, the pending flag covers board
    // tests, and the full test flag covers the pauses between steps, when neither of the others is
    // set.
    return m_testTick->isActive() || m_boardTestPending || m_fullTestRunning;
}

bool MotionSystemController::checkTestPreconditions()
{
    if (!m_port->isOpen()) {
        emit errorOccurred(tr("Not connected"));
        return false;
    }
    if (isTestRunning()) {
        emit errorOccurred(tr("Test already running"));
        return false;
    }
    if (m_controllerState != kReady) {
        emit errorOccurred(tr("Controller is in \"%1\" state — tests need \"ready\"").arg(m_controllerState));
        return false;
    }
    return true;
}

// The frames carry the actuator as one byte: a number the platform does not
// have would reach the board as some other actuator.
bool MotionSystemController::checkActuatorForTest(int actuator)
{
    // -1 stands for all actuators and is valid on every platform. With two actuators the accepted
    // values are -1, 0 and 1.
    if (actuator < -1 || actuator > 5 || actuator >= actuatorCount(m_platformDof)) {
        emit errorOccurred(tr("There is no actuator %1 on this platform").arg(actuator));
        return false;
    }
    return true;
}

bool MotionSystemController::startTest(int actuator, int percent, int frequency, int seconds)
{
    if (!checkTestPreconditions() || !checkActuatorForTest(actuator))
        return false;
    sendBoardTest(actuator, percent, frequency, seconds);
    // Heave is a placeholder here, as a board test names actuators and not a degree of freedom.
    emit testStarted(Heave, percent);
    return true;
}

// Checks nothing, so that full test steps can use it while isTestRunning() is true; startTest does
// the checks for a single test. Actuator -1, 60 %, frequency 100 and 8 s give the fields FF 3C 00
// 64 08.
void MotionSystemController::sendBoardTest(int actuator, int percent, int frequency, int seconds)
{
    const int pct = std::clamp(percent, 5, 100);
    // In hundredths of a hertz, so 10 to 300 is 0.1 to 3 Hz. The upper end does not fit one byte,
    // hence the two-byte field below.
    const int freq = std::clamp(frequency, 10, 300);
    const int secs = std::clamp(seconds, 1, 30);
    QByteArray fields;
    appendU8(fields, actuator < 0 ? 0xFF : actuator);
    appendU8(fields, pct);
    appendU16(fields, freq);
    appendU8(fields, secs);
    sendFrame('T', fields);
    m_boardTestPending = true;
    // Ends the test here if the board's "done" line gets lost; otherwise the controller would
    // count as busy for good. The time grows with the test length plus a fixed margin.
    m_boardTestFallback->start(secs * m_timing.fallbackMsPerSecond + m_timing.fallbackExtraMs);
}

// Shares the pending flag and fallback timer with sendBoardTest, so it ends by the same two
// routes. Frequency takes one byte here, which its limit of 80 allows.
bool MotionSystemController::startHapticTest(int actuator, int amplitude, int frequency, int seconds)
{
    if (!checkTestPreconditions() || !checkActuatorForTest(actuator))
        return false;
    const int secs = std::clamp(seconds, 1, 30);
    QByteArray fields;
    appendU8(fields, actuator < 0 ? 0xFF : actuator);
    appendU8(fields, std::clamp(amplitude, 1, 50));
    appendU8(fields, std::clamp(frequency, 5, 80));
    appendU8(fields, secs);
    sendFrame('V', fields);
    m_boardTestPending = true;
    m_boardTestFallback->start(secs * m_timing.fallbackMsPerSecond + m_timing.fallbackExtraMs);
    emit testStarted(Heave, 0);
    return true;
}

void MotionSystemController::onBoardTestFallback()
{
    if (!m_boardTestPending)
        return;
    m_boardTestPending = false;
    emit statusLine(tr("Board test assumed finished (no #TST done# seen)"));
    finishBoardTest();
}

// Within a full test the end of a board test is just the end of a step: the next one follows after
// a pause, and testFinished waits until the whole run is over.
void MotionSystemController::finishBoardTest()
{
    if (m_fullTestRunning)
        m_stepTimer->start(m_timing.stepDelayMs);
    else
        emit testFinished();
}

bool MotionSystemController::startDofTest(int dof, int percent, int frequency, int seconds)
{
    if (dof < Surge || dof > Heave) {
        emit errorOccurred(tr("Unknown degree of freedom %1").arg(dof));
        return false;
    }
    // In these two cases all actuators move alike, so the board can play the test itself and no
    // positions need streaming.
    if ((m_platformDof == 2 && dof == Surge) || (m_platformDof == 3 && dof == Heave))
        return startTest(-1, percent, frequency, seconds);

    constexpr std::array<int, 6> identity{0, 1, 2, 3, 4, 5};
    // This warns but does not stop the test. With the default order the warning is skipped even
    // when no confirmation has arrived.
    if (!m_mapConfirmed && m_settings.actuatorSlots != identity) {
        emit statusLine(tr("! Actuator positions not confirmed by the controller — %1 may move the "
                           "wrong actuators. Flash the latest firmware.").arg(dofName(dof)));
    }
    return startPatternTest(dof, percent, frequency, seconds);
}

// Does its own checks instead of calling checkTestPreconditions, in order to tell a missing
// heartbeat from a wrong state and to add a hint for FAIL.
bool MotionSystemController::startPatternTest(int dof, int percent, int frequency, int seconds)
{
    if (!m_port->isOpen()) {
        emit errorOccurred(tr("Not connected"));
        return false;
    }
    if (isTestRunning()) {
        emit errorOccurred(tr("Test already running"));
        return false;
    }
    if (m_controllerState.isEmpty()) {
        emit errorOccurred(tr("Waiting for controller status (heartbeat) — try again in a moment"));
        return false;
    }
    if (m_controllerState != kReady) {
        const QString hint = m_controllerState == QLatin1String("FAIL")
                                 ? tr(" (use Auto Home after fixing the cause)")
                                 : QString();
        emit errorOccurred(tr("Controller is in \"%1\" state — tests need \"ready\"%2")
                               .arg(m_controllerState, hint));
        return false;
    }

    m_patternDof = dof;
    m_patternPercent = std::clamp(percent, 1, 100);
    // Hundredths of a hertz become hertz: 150 is 1.5 Hz.
    m_patternFrequency = std::clamp(frequency, 10, 300) / 100.0;
    m_patternDurationMs = std::clamp(seconds, 1, 30) * 1000;
    m_patternElapsedMs = 0;
    m_testTick->start(m_timing.testTickMs);
    emit testStarted(Dof(dof), m_patternPercent);
    emit statusLine(tr("Testing %1 — travel %2%, %3 Hz, %4 s")
                        .arg(dofName(dof), QString::number(m_patternPercent),
                             QString::number(m_patternFrequency, 'f', 2),
                             QString::number(m_patternDurationMs / 1000)));
    return true;
}

// Sends one point of a sine wave per tick, scaled by a fade at both ends and spread over the six
// slots by kCoefficients. The last tick sends the centre position instead, so the platform is not
// left at an offset.
void MotionSystemController::onTestTick()
{
    if (!m_testTick->isActive())
        return;
    m_patternElapsedMs += TestTickMs;
    if (m_patternElapsedMs >= m_patternDurationMs) {
        std::array<quint16, 6> centre;
        centre.fill(CentrePosition);
        sendPositions(centre);
        m_testTick->stop();
        // A step of a full test hands over to the step timer; a standalone test reports its end
        // here.
        if (m_fullTestDofStep) {
            m_fullTestDofStep = false;
            m_stepTimer->start(m_timing.stepDelayMs);
        } else {
            emit statusLine(tr("Test finished — recentered to park"));
            emit testFinished();
        }
        return;
    }

    const double t = m_patternElapsedMs / 1000.0;
    // The fade lasts a quarter of the test, at most 0.6 s: 0.5 s for a 2 s test, 0.6 s for an 8 s
    // one.
    const double ramp = std::min(m_patternDurationMs / 4000.0, 0.6);
    double envelope = 1.0;
    if (ramp > 0) {
        // Distance to the nearer end in seconds. In an 8 s test both 0.3 s and 7.7 s give 0.3,
        // thus half the amplitude; without the fade the platform would start and stop with a jerk.
        const double edge = std::min((m_patternDurationMs - m_patternElapsedMs) / 1000.0, t);
        envelope = std::clamp(edge / ramp, 0.0, 1.0);
    }
    const double wave = std::sin(2.0 * M_PI * m_patternFrequency * t);
    const double amplitude = m_patternPercent / 100.0 * envelope * 32767.0;
    const int table = m_platformDof == 2 ? 0 : 1;
    // Used as an array index below, so it must stay within the five rows.
    const int dof = std::clamp(m_patternDof, int(Surge), int(Heave));
    std::array<quint16, 6> values;
    for (int k = 0; k < 6; ++k) {
        // Pitch at 60 % with the wave at its peak and no fade: 32767 - 19660.2 gives 13106 in
        // front and 32767 + 19660.2 gives 52427 at the rear. A coefficient of 0 holds the slot at
        // 32767.
        const double v = std::trunc(kCoefficients[table][dof][k] * amplitude * wave + 32767.0);
        values[size_t(k)] = quint16(std::clamp(v, 0.0, 65535.0));
    }
    sendPositions(values);
}

// Acts on streamed tests. If the state changes during a board step of a full test, the tick timer
// is idle and this returns; runNextFullTestStep then notices the state and ends the run.
void MotionSystemController::stopTestsOnLeavingReady()
{
    // A person may sit on the platform: never keep streaming positions to a
    // board that has faulted, been released or gone quiet.
    if (m_controllerState == kReady || !m_testTick->isActive())
        return;
    m_testTick->stop();
    if (m_fullTestRunning) {
        clearTestState();
        emit statusLine(tr("Full system test stopped (controller left ready state)"));
    } else {
        emit statusLine(tr("Test stopped (controller left ready state)"));
    }
    emit testFinished();
}

bool MotionSystemController::startFullTest(int minutes)
{
    if (!checkTestPreconditions())
        return false;
    const int mins = std::clamp(minutes, 1, 30);
    m_fullTestLengthMs = mins * 60000;
    m_fullTestStartMs = nowMs();
    m_steps.clear();
    // Must be set before the first step, because runNextFullTestStep returns at once without it.
    m_fullTestRunning = true;
    emit testStarted(Heave, 100);
    emit statusLine(tr("Full system test started — %1 min").arg(mins));
    runNextFullTestStep();
    return true;
}

// One round of the full test: each actuator alone, first slow and wide, then fast and small, then
// all together, then two streamed patterns. Six actuators make 16 steps and 107 s of motion, plus
// pauses. In steps whose first field is false the degree of freedom is not read.
QList<MotionSystemController::ScriptStep> MotionSystemController::fullTestScript() const
{
    const int n = actuatorCount(m_platformDof);
    QList<ScriptStep> script;
    for (int a = 0; a < n; ++a)
        script.append({false, Pitch, a, 80, 50, 8});
    for (int a = 0; a < n; ++a)
        script.append({false, Pitch, a, 30, 200, 5});
    script.append({false, Pitch, -1, 60, 100, 8});
    script.append({false, Pitch, -1, 25, 250, 5});
    if (m_platformDof == 2) {
        script.append({true, Yaw, -1, 60, 100, 8});
        script.append({true, Yaw, -1, 30, 200, 5});
    } else {
        script.append({true, Pitch, -1, 60, 100, 8});
        script.append({true, Roll, -1, 60, 100, 8});
    }
    return script;
}

void MotionSystemController::runNextFullTestStep()
{
    if (!m_fullTestRunning)
        return;
    // Checked again before each step, since the board may have faulted or been released during the
    // pause or the previous step.
    if (m_controllerState != kReady) {
        if (m_fullTestDofStep) {
            m_fullTestDofStep = false;
            m_testTick->stop();
        }
        m_fullTestRunning = false;
        m_steps.clear();
        m_stepTimer->stop();
        emit statusLine(tr("Full system test stopped (controller left ready state)"));
        emit testFinished();
        return;
    }
    const qint64 clock = nowMs() - m_fullTestStartMs;
    if (clock >= m_fullTestLengthMs) {
        m_fullTestRunning = false;
        m_steps.clear();
        emit statusLine(tr("Full system test complete"));
        emit testFinished();
        return;
    }
    // The round starts over when used up, so the chosen minutes and not the script decide how long
    // the test runs.
    if (m_steps.isEmpty())
        m_steps = fullTestScript();
    const ScriptStep step = m_steps.takeFirst();
    const int secondsLeft = int((m_fullTestLengthMs - clock) / 1000);
    // The last step is cut to the time left: with 5.4 s remaining an 8 s step runs 5 s. Below one
    // second the whole-second count is 0, and the clamp raises it to 1.
    const int stepSeconds = std::clamp(std::min(step.seconds, secondsLeft), 1, 30);

    QString label;
    if (step.isDof)
        label = (m_platformDof == 2 && step.dof == Yaw) ? tr("traction loss (opposed)") : dofName(step.dof);
    else
        label = step.actuator == -1 ? tr("all actuators") : tr("actuator %1").arg(step.actuator + 1);

    emit statusLine(tr("Full test [%1:%2 left]: %3 — travel %4%, %5 Hz, %6 s")
                        .arg(QString::number(secondsLeft / 60),
                             QStringLiteral("%1").arg(secondsLeft % 60, 2, 10, QLatin1Char('0')), label,
                             QString::number(step.percent),
                             QString::number(step.frequency / 100.0, 'f', 2),
                             QString::number(stepSeconds)));

    // Sets the pattern fields directly, because startPatternTest would refuse while the full test
    // counts as running. All must be set before the timer starts, as onTestTick reads them.
    if (step.isDof) {
        m_patternDof = step.dof;
        m_patternPercent = step.percent;
        m_patternFrequency = step.frequency / 100.0;
        m_patternDurationMs = stepSeconds * 1000;
        m_patternElapsedMs = 0;
        // Tells onTestTick to move on to the next step at the end instead of emitting
        // testFinished.
        m_fullTestDofStep = true;
        m_testTick->start(m_timing.testTickMs);
    } else {
        sendBoardTest(step.actuator, step.percent, step.frequency, stepSeconds);
    }
}

// Resets board and full tests without emitting anything; announcing the end is left to the caller.
// The tick timer is stopped just for a full test's streamed step, so a caller that must end a
// standalone pattern has to stop it itself.
void MotionSystemController::clearTestState()
{
    m_boardTestPending = false;
    m_boardTestFallback->stop();
    if (m_fullTestDofStep) {
        m_fullTestDofStep = false;
        m_testTick->stop();
    }
    m_fullTestRunning = false;
    m_steps.clear();
    m_stepTimer->stop();
}

} // namespace velarc
