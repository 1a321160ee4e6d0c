/*
 * Runs a small state machine over CRSF frames: Idle, Searching while pings go out, Reading while
 * the parameter list is fetched, then Ready. One operation at a time is in flight, held in
 * m_current with m_busy set: pumpQueue starts it, onParameterChunk or onReplyTimeout moves it on,
 * and finishEntry parses the result and starts the next. A direct write uses the same slot and
 * reply timer, with m_direct telling it apart. The way back to Idle is reset, which stops the
 * timers and drops what was read.
 */
#include "link/receiverelrslink.h"

#include "core/crsfprotocol.h"
#include "link/elrsparameter.h"

#include <QDebug>
#include <QTimer>

namespace velarc {

namespace {


// Latin-1 up to the next NUL from pos; false when no NUL follows.
bool readCString(const QByteArray &data, qsizetype &pos, QString *out)
{
    // pos moves past the NUL only on success, so strings that follow each other can be read with
    // repeated calls: in "AB\0CD\0" it goes 0, 3, 6. On failure pos and out keep their values.
    const qsizetype nul = data.indexOf('\0', pos);
    if (nul < 0)
        return false;
    *out = QString::fromLatin1(data.constData() + pos, nul - pos);
    pos = nul + 1;
    return true;
}

} // namespace

ReceiverElrsLink::ReceiverElrsLink(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{
    m_pingTimer = new QTimer(this);
    m_pingTimer->setSingleShot(true);
    connect(m_pingTimer, &QTimer::timeout, this, &ReceiverElrsLink::onPingTimer);
    m_replyTimer = new QTimer(this);
    m_replyTimer->setSingleShot(true);
    connect(m_replyTimer, &QTimer::timeout, this, &ReceiverElrsLink::onReplyTimeout);
    m_livenessTimer = new QTimer(this);
    connect(m_livenessTimer, &QTimer::timeout, this, &ReceiverElrsLink::onLivenessTimer);
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &ReceiverElrsLink::onRetryTimer);
    setTiming(Timing{});
}

ReceiverElrsLink::~ReceiverElrsLink() = default;

// Presets only the two timers that are started without an interval; the ping and retry timers are
// given theirs at each start.
void ReceiverElrsLink::setTiming(const Timing &timing)
{
    m_timing = timing;
    m_replyTimer->setInterval(m_timing.replyMs);
    m_livenessTimer->setInterval(m_timing.livenessTickMs);
}

// ---- events of the system ----

void ReceiverElrsLink::onRunningChanged(bool)
{
    reset(false);
}

void ReceiverElrsLink::onLinkStatistics(const LinkStatistics &stats)
{
    if (stats.uplinkLinkQuality > 0)
        m_alive.restart();
}

void ReceiverElrsLink::onCarLinkChanged(bool linked)
{
    // Idle is left alone: a direct write runs in that state and is not cut short here, and
    // m_gaveUp keeps its value.
    if (!linked && m_state != Idle)
        reset(false);
}

void ReceiverElrsLink::onCrsfFrame(quint8 frameType, const QByteArray &payload)
{
    if (frameType != CrsfProtocol::kTypeDeviceInfo && frameType != CrsfProtocol::kTypeParameterEntry)
        return;
    if (payload.size() < 2 || quint8(payload.at(1)) != CrsfProtocol::kAddressReceiver)
        return;
    const QByteArray data = payload.mid(2);
    if (frameType == CrsfProtocol::kTypeDeviceInfo)
        onDeviceInfo(data);
    else
        onParameterChunk(data);
}

// ---- search ----

void ReceiverElrsLink::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged();
}

void ReceiverElrsLink::sendPing()
{
    if (m_hooks.write)
        m_hooks.write(CrsfProtocol::buildDevicePing(CrsfProtocol::kAddressBroadcast, CrsfProtocol::kAddressHandset));
}

void ReceiverElrsLink::startSearch()
{
    if (!running() || configuring() || (m_state != Idle && m_state != Searching))
        return;
    m_gaveUp = false;
    m_pings = 0;
    m_alive.restart();
    if (m_state != Searching) {
        m_state = Searching;
        emit stateChanged();
        // A slot on stateChanged may have called reset; then no ping may go out and the ping timer
        // must stay stopped.
        if (m_state != Searching)
            return;
    }
    sendPing();
    m_pings = 1;
    m_pingTimer->start(m_timing.pingDelaysMs.value(0, m_timing.lastPingDelayMs));
}

void ReceiverElrsLink::onPingTimer()
{
    if (m_state != Searching)
        return;
    // The delay is looked up by the pings sent so far: after ping 2, index 1 gives 3000 ms; after
    // ping 5, index 4 is past the list and falls back to lastPingDelayMs. With the default timing
    // the search gives up after 1500 + 3000 + 5000 + 8000 + 3000 = 20500 ms.
    if (m_pings < MaxPings) {
        sendPing();
        ++m_pings;
        m_pingTimer->start(m_timing.pingDelaysMs.value(m_pings - 1, m_timing.lastPingDelayMs));
        return;
    }
    qInfo().noquote() << "[RX-ELRS] no ORN receiver answered (firmware older than 4.3.0?) - retry in"
                      << QStringLiteral("%1s").arg(m_retryMs / 1000);
    // reset stops the retry timer, so it is started only afterwards. An interval of 0 or less
    // means no automatic new search.
    reset(true);
    if (m_retryMs > 0)
        m_retryTimer->start(m_retryMs);
}

void ReceiverElrsLink::onRetryTimer()
{
    if (m_state == Idle && m_gaveUp && carLinked()) {
        qInfo().noquote() << "[RX-ELRS] searching again";
        startSearch();
    }
}

void ReceiverElrsLink::noteLinkAlive()
{
    // A search that gave up is not restarted from here but by onRetryTimer or a direct call of
    // startSearch; otherwise the next sign of life would start the pings again at once.
    m_alive.restart();
    if (m_state == Idle && !m_gaveUp)
        startSearch();
}

// ---- identification ----

void ReceiverElrsLink::onDeviceInfo(const QByteArray &data)
{
    qsizetype nul = data.indexOf('\0');
    const QString name = QString::fromLatin1(data.left(nul < 0 ? data.size() : nul));
    // Everything read below lies at a fixed offset from the NUL, up to nul + 13, hence the 14
    // bytes. With the name "AB" the NUL is at 2, so 16 bytes are needed and the count sits at
    // index 15.
    if (nul < 0 || data.size() - nul < 14)
        return;
    const QByteArray serial = data.mid(nul + 1, 4);
    const quint8 major = quint8(data.at(nul + 10));
    const quint8 minor = quint8(data.at(nul + 11));
    const quint8 patch = quint8(data.at(nul + 12));
    const int count = quint8(data.at(nul + 13));
    // readAll asks a v4 receiver for parameters up to 14 without checking the count, so a smaller
    // count is not accepted.
    const bool v4 = serial == "ORN4" && count >= 14;
    const bool older = serial == "ORN1" && count >= 1;
    if (!v4 && !older) {
        qInfo().noquote() << "[RX-ELRS] device 0xC8 is" << name << "- not a ORN receiver";
        if (m_state == Searching)
            reset(true);
        return;
    }
    if (m_state != Searching)
        return;
    m_pingTimer->stop();
    m_firmware = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
    m_paramCount = count;
    m_legacy = older;
    qInfo().noquote() << "[RX-ELRS] found" << name << "firmware" << m_firmware;
    m_alive.restart();
    m_livenessTimer->start();
    setState(Reading);
    readAll();
}

void ReceiverElrsLink::readAll()
{
    if (m_state != Reading && m_state != Ready) {
        startSearch();
        return;
    }
    QList<quint8> params;
    if (m_legacy) {
        params = {1};
    } else {
        // Parameters above 14 are asked for only when the receiver's own count covers them: with a
        // count of 20 the list ends in 15, 18, 19, 20, and 21 is left out.
        params = {14, 1, 3, 4, 7, 8, 9, 10, 12, 5};
        if (m_paramCount >= 15)
            params << 15;
        if (m_paramCount >= 20)
            params << 18 << 19 << 20;
        if (m_paramCount >= 21)
            params << 21;
    }
    for (quint8 p : params) {
        bool queued = false;
        for (const Operation &op : m_queue)
            queued = queued || (op.kind == Read && op.param == p);
        if (!queued)
            m_queue.append(Operation{Read, p, 0, 0});
        pumpQueue();
    }
}

// ---- queue ----

void ReceiverElrsLink::queueRead(quint8 param)
{
    if (m_state != Reading && m_state != Ready)
        return;
    for (const Operation &op : m_queue)
        if (op.kind == Read && op.param == param)
            return;
    if (m_busy && m_current.param == param)
        return;
    m_queue.append(Operation{Read, param, 0, 0});
    pumpQueue();
}

void ReceiverElrsLink::queueWrite(quint8 param, quint8 value)
{
    if (m_state != Reading && m_state != Ready)
        return;
    // A waiting write of the same parameter is replaced, so the latest value wins; one already in
    // flight has left the queue and completes first. Writes go behind other writes but ahead of
    // reads: [W3, R1, R4] plus a write of 5 becomes [W3, W5, R1, R4].
    m_queue.removeIf([param](const Operation &op) { return op.kind == Write && op.param == param; });
    qsizetype at = 0;
    while (at < m_queue.size() && m_queue.at(at).kind == Write)
        ++at;
    m_queue.insert(at, Operation{Write, param, value, 0});
    pumpQueue();
}

void ReceiverElrsLink::send(const Operation &op)
{
    if (!m_hooks.write)
        return;
    if (op.kind == Read)
        m_hooks.write(CrsfProtocol::buildParameterRead(op.param, op.arg, CrsfProtocol::kAddressReceiver,
                                                       CrsfProtocol::kAddressHost));
    else if (op.kind == Write)
        m_hooks.write(CrsfProtocol::buildParameterWrite(op.param, QByteArray(1, char(op.arg)),
                                                        CrsfProtocol::kAddressReceiver, CrsfProtocol::kAddressHost));
}

void ReceiverElrsLink::pumpQueue()
{
    if (m_busy)
        return;
    if (m_queue.isEmpty()) {
        emit idle();
        return;
    }
    m_current = m_queue.takeFirst();
    // Set before sending, so that a call coming back in from the write hook finds the link busy
    // and does not start a second operation.
    m_busy = true;
    m_chunks = 0;
    m_buffer.clear();
    send(m_current);
    m_replyTimer->start();
}

bool ReceiverElrsLink::directWrite(quint8 param, quint8 value)
{
    if (!running() || configuring() || m_state != Idle || m_busy)
        return false;
    m_current = Operation{Write, param, value, 0};
    m_busy = m_direct = true;
    m_chunks = 0;
    m_buffer.clear();
    send(m_current);
    m_replyTimer->start();
    return true;
}

// ---- replies ----

void ReceiverElrsLink::onParameterChunk(const QByteArray &data)
{
    // Replies are matched by parameter number. A reply to a write is taken as the parameter's
    // entry too, so both kinds share this path.
    if (!m_busy || data.size() < 2 || quint8(data.at(0)) != m_current.param
        || (m_current.kind != Read && m_current.kind != Write))
        return;
    const int remaining = quint8(data.at(1));
    // The first chunk replaces the buffer and later ones are appended. A first reply with 2
    // remaining leads to reads of chunk 1 and chunk 2, and the entry is parsed once 0 remain.
    if (m_current.kind == Read && m_current.arg > 0)
        m_buffer.append(data.mid(2));
    else
        m_buffer = data.mid(2);
    m_replyTimer->stop();
    ++m_chunks;
    if (remaining > 0) {
        if (m_chunks >= MaxChunks) {
            // The chunk number would wrap and the same entry be read for ever,
            // holding up everything queued behind it.
            qInfo().noquote() << QStringLiteral("[RX-ELRS] param %1 sends too many chunks").arg(m_current.param);
            finishEntry(m_current.param, false);
            return;
        }
        // The next chunk number equals the number of chunks received so far. The new operation has
        // resends at 0, so each chunk gets its own allowance.
        m_current = Operation{Read, m_current.param, quint8(m_chunks), 0};
        send(m_current);
        m_replyTimer->start();
        return;
    }
    finishEntry(m_current.param, true);
}

void ReceiverElrsLink::finishEntry(quint8 param, bool parse)
{
    if (parse)
        parseEntry(param, m_buffer);
    m_buffer.clear();
    // Both flags are cleared before the signal goes out, so a slot on directWriteDone may start
    // another direct write straight away.
    m_busy = false;
    if (m_direct) {
        m_direct = false;
        emit directWriteDone(param, parse, parse ? value(param) : -1);
        return;
    }
    if (m_state == Reading && m_queue.isEmpty())
        setState(Ready);
    pumpQueue();
}

void ReceiverElrsLink::parseEntry(quint8 param, const QByteArray &entry)
{
    if (entry.size() < 3)
        return;
    const quint8 type = quint8(entry.at(1)) & 0x7F;
    qsizetype pos = 2;
    QString name;
    if (!readCString(entry, pos, &name))
        return;
    switch (type) {
    case ElrsParameter::TextSelection: {
        QString options;
        if (!readCString(entry, pos, &options) || entry.size() - pos < 4)
            return;
        const int v = quint8(entry.at(pos));
        const bool changed = !m_values.contains(param) || m_values.value(param) != v;
        m_values.insert(param, v);
        if (changed)
            emit valueChanged(param);
        break;
    }
    case ElrsParameter::Info: {
        QString text;
        if (!readCString(entry, pos, &text))
            return;
        if (!m_texts.contains(param) || m_texts.value(param) != text) {
            m_texts.insert(param, text);
            emit valueChanged(param);
        }
        break;
    }
    case ElrsParameter::Command: {
        if (entry.size() - pos < 2)
            return;
        const int status = quint8(entry.at(pos));
        pos += 2;
        QString info;
        if (!readCString(entry, pos, &info))
            return;
        m_values.insert(param, status);
        m_texts.insert(param, info);
        emit valueChanged(param);
        break;
    }
    default:
        break;
    }
}

void ReceiverElrsLink::onReplyTimeout()
{
    if (!m_busy)
        return;
    // Either kind is sent once and repeated three times, so at 1500 ms per reply it fails after
    // 6000 ms. A failed direct write is only reported, while a failed queued operation counts as a
    // lost receiver and resets the link.
    if (m_direct) {
        if (m_current.resends >= MaxResends) {
            qInfo().noquote() << "[RX-ELRS] no answer to the direct write of param" << m_current.param;
            m_busy = m_direct = false;
            emit directWriteDone(m_current.param, false, -1);
            return;
        }
    }
    ++m_current.resends;
    if (!m_direct && m_current.resends > MaxResends) {
        qInfo().noquote() << "[RX-ELRS] no answer to param" << m_current.param << "- receiver lost";
        reset(false);
        return;
    }
    send(m_current);
    m_replyTimer->start();
}

void ReceiverElrsLink::onLivenessTimer()
{
    if ((m_state == Reading || m_state == Ready) && m_alive.isValid() && m_alive.elapsed() > m_timing.silenceMs) {
        qInfo().noquote() << "[RX-ELRS] car silent - receiver lost";
        reset(false);
    }
}

// ---- reset ----

void ReceiverElrsLink::reset(bool gaveUp)
{
    // The direct write is reported as failed before the tables are cleared, so that its caller
    // still gets an answer when the link is reset.
    if (m_direct) {
        m_direct = m_busy = false;
        m_replyTimer->stop();
        emit directWriteDone(m_current.param, false, -1);
    }
    m_pingTimer->stop();
    m_retryTimer->stop();
    m_replyTimer->stop();
    m_livenessTimer->stop();
    m_queue.clear();
    m_busy = false;
    m_buffer.clear();
    m_values.clear();
    m_texts.clear();
    m_firmware.clear();
    m_paramCount = 0;
    m_legacy = false;
    // State and gaveUp are both set before the signal, so a slot sees a matching pair; nothing is
    // emitted when neither changes.
    if (m_state != Idle || m_gaveUp != gaveUp) {
        m_state = Idle;
        m_gaveUp = gaveUp;
        emit stateChanged();
    } else {
        m_state = Idle;
        m_gaveUp = gaveUp;
    }
}

} // namespace velarc
