/*
 * Keeps one WebSocket to a station alive and matches replies to requests by event name. An attempt
 * that fails or a connection that drops leads through scheduleReconnect() to connectNow() again,
 * until close() or the destructor sets m_closing. While open, a ping goes out at each tick, and
 * too long a silence aborts the socket. Waiting requests stand in m_pending, oldest first per
 * event name, and leave it by a reply, an error, a timeout or the loss of the connection.
 */
#include "race/racestationlink.h"

#include "server/websocketserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTimer>
#include <QWebSocket>

namespace velarc {

namespace {

const QString kEvent = QStringLiteral("event");
const QString kData = QStringLiteral("data");

// A steady clock: a wall-clock jump must not drop every link at once.
qint64 nowMs()
{
    return QDeadlineTimer::current().deadline();
}

} // namespace

RaceStationLink::RaceStationLink(const QUrl &url, QObject *parent, const Timing &timing)
    : QObject(parent)
    , m_url(url)
    , m_timing(timing)
{
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
    // Any host on the station port reaches us; keep a stranger from
    // making us buffer gigabytes.
    m_socket->setMaxAllowedIncomingMessageSize(quint64(WebSocketServer::kMaxIncomingMessageBytes));
    m_socket->setMaxAllowedIncomingFrameSize(quint64(WebSocketServer::kMaxIncomingMessageBytes));
    // Precise timers throughout: a coarse one may fire 5 % early, which cuts
    // an 8000 ms limit to 7.6 s.
    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setTimerType(Qt::PreciseTimer);
    m_reconnectTimer->setSingleShot(true);
    m_reconnectTimer->setInterval(m_timing.reconnectMs);
    m_pingTimer = new QTimer(this);
    m_pingTimer->setTimerType(Qt::PreciseTimer);
    m_pingTimer->setInterval(m_timing.pingIntervalMs);

    connect(m_reconnectTimer, &QTimer::timeout, this, &RaceStationLink::connectNow);
    connect(m_pingTimer, &QTimer::timeout, this, &RaceStationLink::onPingTick);
    connect(m_socket, &QWebSocket::connected, this, &RaceStationLink::onConnected);
    connect(m_socket, &QWebSocket::disconnected, this, &RaceStationLink::onDisconnected);
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, &RaceStationLink::onError);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &RaceStationLink::onTextMessage);

    // Comes after the connects above so that no signal of the first attempt is missed.
    connectNow();
}

RaceStationLink::~RaceStationLink()
{
    // The socket is a child and outlives this destructor's body, so it is cut off first and cannot
    // call into a half-destroyed link. Requests still waiting are dropped without a callback;
    // close() is the path that answers them.
    m_closing = true;
    QObject::disconnect(m_socket, nullptr, this, nullptr);
    m_pending.clear();
}

// The silence limits are read at each ping tick and so apply from the next one, while one-shot
// checks already armed keep their old length.
void RaceStationLink::setTiming(const Timing &timing)
{
    m_timing = timing;
    m_reconnectTimer->setInterval(m_timing.reconnectMs);
    m_pingTimer->setInterval(m_timing.pingIntervalMs);
}

void RaceStationLink::connectNow()
{
    if (m_closing)
        return;
    // The abort comes before the stop because it may emit disconnected, whose handler starts the
    // reconnect timer again.
    m_socket->abort();
    m_reconnectTimer->stop();
    m_socket->open(m_url);
    // The check belongs to this attempt: one armed by an earlier attempt
    // must not cut a later one short.
    const quint64 attempt = ++m_attempt;
    armOneShot(m_timing.openCheckMs, [this, attempt] {
        // An unconnected socket means this attempt has already failed, and the error path has
        // reported it and scheduled the retry.
        if (attempt != m_attempt || m_open || m_closing || m_socket->state() == QAbstractSocket::UnconnectedState)
            return;
        m_socket->abort();
        emit closed();
        scheduleReconnect();
    });
}

void RaceStationLink::armOneShot(int ms, std::function<void()> fire)
{
    // A child timer rather than QTimer::singleShot, which is coarse from
    // 2000 ms on; it goes with the link.
    auto *timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [timer, fire = std::move(fire)] {
        timer->deleteLater();
        fire();
    });
    timer->start(ms);
}

// Starting a running timer restarts it, so an error followed by a disconnect still leads to one
// retry. A closed() handler that calls close() is respected too, since m_closing is read after the
// signal.
void RaceStationLink::scheduleReconnect()
{
    if (!m_closing)
        m_reconnectTimer->start(m_timing.reconnectMs);
}

void RaceStationLink::onConnected()
{
    m_open = true;
    // Both values belong to the connection. With an old m_lastSeen the first ping tick would count
    // the time spent offline as silence and drop the new link.
    m_pongSeen = false;
    m_lastSeen = nowMs();
    m_pingTimer->start(m_timing.pingIntervalMs);
    emit opened();
}

void RaceStationLink::onDisconnected()
{
    const bool wasOpen = m_open;
    // Cleared before failAll(), so a callback that sends again is told "Not connected" at once
    // instead of joining the table.
    m_open = false;
    m_pingTimer->stop();
    failAll(tr("Connection lost"));
    if (wasOpen)
        emit closed();
    scheduleReconnect();
}

void RaceStationLink::onError()
{
    // On an open link the report and the retry are left to onDisconnected().
    if (m_open || m_closing)
        return;
    emit closed();
    scheduleReconnect();
}

void RaceStationLink::onPingTick()
{
    if (!m_open)
        return;
    // Any text message counts as life, not just a pong. Silence is checked only on ticks, so with
    // an 8000 ms limit and a tick every 3000 ms a silent link falls at 9000 ms.
    const qint64 silence = nowMs() - m_lastSeen;
    const int limit = m_pongSeen ? m_timing.silenceAfterPongMs : m_timing.silenceBeforePongMs;
    if (silence > limit) {
        // The disconnect path fails the requests and schedules the retry.
        m_socket->abort();
        return;
    }
    m_socket->sendTextMessage(QStringLiteral("{\"event\":\"ping\"}"));
}

void RaceStationLink::request(const QString &event, const QJsonObject &data, Callback callback)
{
    if (!m_open) {
        if (callback)
            callback(false, QJsonObject(), tr("Not connected"));
        return;
    }
    QJsonObject message{{kEvent, event}};
    if (!data.isEmpty())
        message.insert(kData, data);
    // Without a callback nothing is entered in the table, so the reply is emitted as pushed()
    // unless another request is waiting under that name.
    if (callback) {
        const qint64 sequence = m_nextSequence++;
        m_pending[event].append({sequence, std::move(callback)});
        // The entry is found again by its sequence number, as its position shifts when earlier
        // ones are answered. If it is gone, the timeout does nothing.
        armOneShot(m_timing.requestTimeoutMs, [this, event, sequence] {
            const auto list = m_pending.find(event);
            if (list == m_pending.end())
                return;
            for (qsizetype i = 0; i < list->size(); ++i) {
                if (list->at(i).sequence != sequence)
                    continue;
                // Copied out and removed before the call, because the callback may send a new
                // request and so change the table under the iterator.
                const Callback cb = list->at(i).callback;
                list->removeAt(i);
                if (list->isEmpty())
                    m_pending.erase(list);
                cb(false, QJsonObject(), tr("No answer"));
                return;
            }
        });
    }
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void RaceStationLink::failAll(const QString &message)
{
    // Callbacks may send again; they then see an empty table.
    const QHash<QString, QList<PendingRequest>> pending = std::exchange(m_pending, {});
    QList<PendingRequest> all;
    for (const QList<PendingRequest> &list : pending)
        all.append(list);
    // Oldest first, whatever the name.
    std::sort(all.begin(), all.end(),
              [](const PendingRequest &a, const PendingRequest &b) { return a.sequence < b.sequence; });
    for (const PendingRequest &p : std::as_const(all))
        p.callback(false, QJsonObject(), message);
}

void RaceStationLink::close()
{
    // Set first, so that neither the callbacks failed below nor the socket's disconnect can start
    // another attempt. The link deletes itself once control is back in the event loop, so callers
    // must drop their pointer.
    m_closing = true;
    m_reconnectTimer->stop();
    m_pingTimer->stop();
    failAll(tr("Closed"));
    m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    deleteLater();
}

int RaceStationLink::pendingCount() const
{
    int n = 0;
    for (const QList<PendingRequest> &list : m_pending)
        n += int(list.size());
    return n;
}

// Takes the oldest request waiting under that name and removes the name with its last entry, so no
// empty list stays behind.
bool RaceStationLink::takePending(const QString &event, PendingRequest *out)
{
    const auto list = m_pending.find(event);
    if (list == m_pending.end() || list->isEmpty())
        return false;
    *out = list->takeFirst();
    if (list->isEmpty())
        m_pending.erase(list);
    return true;
}

void RaceStationLink::onTextMessage(const QString &text)
{
    // Set before parsing: even text that turns out to be unusable shows that the station is alive.
    m_lastSeen = nowMs();
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString event = message.value(kEvent).toString();
    if (event.isEmpty())
        return;
    if (event == QLatin1String("pong")) {
        m_pongSeen = true;
        return;
    }
    PendingRequest entry;
    if (event == QLatin1String("error")) {
        // An error names the request it answers in "source"; if none is waiting under that name,
        // it is ignored.
        if (takePending(message.value(QStringLiteral("source")).toString(), &entry))
            entry.callback(false, QJsonObject(), message.value(QStringLiteral("message")).toString());
        return;
    }
    // A reply may come without the request's "get_" prefix: event "foo" first answers a waiting
    // "foo", then a waiting "get_foo". What nobody waits for goes out as pushed().
    if (takePending(event, &entry) || takePending(QStringLiteral("get_") + event, &entry)) {
        entry.callback(true, message.contains(kData) ? message.value(kData).toObject() : message, QString());
        return;
    }
    emit pushed(event, message.value(kData).toObject());
}

} // namespace velarc
