#include "server/websocketserver.h"

#include "core/velarccontroller.h"
#include "platform/firewall.h"
#include "profiles/profilemanager.h"
#include "server/wshandler.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace velarc {

namespace {

const QString kEvent = QStringLiteral("event");
const QString kData = QStringLiteral("data");
const QString kMessage = QStringLiteral("message");
const QString kSource = QStringLiteral("source");
const QString kSuccess = QStringLiteral("success");
const QString kError = QStringLiteral("error");
const QString kPing = QStringLiteral("ping");
const QString kSubscribe = QStringLiteral("action_subscribe");
const QString kUnsubscribe = QStringLiteral("action_unsubscribe");

// Clients reach a dual-stack listener as IPv4-mapped addresses; show them plainly.
QString peerText(const QWebSocket *client)
{
    const QHostAddress address = client->peerAddress();
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(v4).toString() : address.toString();
}

// Address and port: the log must tell two clients of one phone apart.
QString peerName(const QWebSocket *client)
{
    return peerText(client) + QLatin1Char(':') + QString::number(client->peerPort());
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A reply that claims success for a request whose change could not be
// saved: the change stays in memory, but the client must not think it is
// stored. Other keys of the reply stay.
QJsonObject withFailedSave(QJsonObject reply, const QString &message)
{
    if (reply.value(kSuccess).toBool()) {
        reply.insert(kSuccess, false);
        reply.insert(kMessage, message);
    }
    return reply;
}

} // namespace

WebSocketServer::WebSocketServer(VelarcController *controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_listener(new QTcpServer(this))
    , m_server(new QWebSocketServer(QString::fromLatin1(kServerName), QWebSocketServer::NonSecureMode, this))
    , m_heartbeat(new QTimer(this))
{
    // Our own listener, so that every socket gets TCP_NODELAY before the
    // WebSocket layer sees it: small replies would otherwise wait for Nagle.
    connect(m_listener, &QTcpServer::newConnection, this, &WebSocketServer::onTcpConnection);
    connect(m_server, &QWebSocketServer::newConnection, this, &WebSocketServer::onNewConnection);
    m_heartbeat->setInterval(kHeartbeatIntervalMs);
    connect(m_heartbeat, &QTimer::timeout, this, &WebSocketServer::onHeartbeatTick);
    if (ProfileManager *profiles = m_controller ? m_controller->profileManager() : nullptr)
        connect(profiles, &ProfileManager::saveFailed, this, &WebSocketServer::onSaveFailed);
}

WebSocketServer::~WebSocketServer()
{
    stop();
    // The client sockets wrap TCP sockets that the listener may still own, so
    // they go before the listener does.
    qDeleteAll(findChildren<QWebSocket *>(Qt::FindDirectChildrenOnly));
}

void WebSocketServer::registerHandler(WsHandler *handler)
{
    if (!handler)
        return;
    const QStringList events = handler->supportedEvents();
    for (const QString &event : events)
        m_handlers.insert(event, handler);
    connect(handler, &WsHandler::pushEvent, this, &WebSocketServer::onHandlerPushEvent,
            Qt::UniqueConnection);
    const QPointer<WebSocketServer> self(this);
    handler->setSubscriberQuery([self](const QString &event) { return self && self->hasSubscribers(event); });
}

bool WebSocketServer::hasSubscribers(const QString &event) const
{
    for (auto it = m_subscriptions.cbegin(); it != m_subscriptions.cend(); ++it) {
        if (it->contains(event))
            return true;
    }
    return false;
}

bool WebSocketServer::start(quint16 port, const QHostAddress &address)
{
    if (isListening())
        return true;
    ensureFirewallRule(port);
    if (!m_listener->listen(address, port)) {
        qWarning().noquote() << "WebSocketServer: failed to listen on port" << port << m_listener->errorString();
        return false;
    }
    qInfo().noquote() << "WebSocketServer: listening on port" << m_listener->serverPort();
    m_heartbeat->start();
    m_tickClock.start();
    if (!m_mdns) {
        m_mdns = new MdnsResponder(QString::fromLatin1(kMdnsHostLabel), this);
        m_mdns->setEndpoints(m_mdnsEndpoints);
        if (m_mdnsInterfaces)
            m_mdns->setInterfaceSource(m_mdnsInterfaces);
        if (!m_mdns->start())
            qWarning().noquote() << "WebSocketServer: mDNS advertisement failed (non-fatal)";
    }
    return true;
}

void WebSocketServer::stop()
{
    m_heartbeat->stop();
    m_tickClock.invalidate();

    const QList<QWebSocket *> clients = m_clients;
    for (QWebSocket *client : clients) {
        disconnect(client, nullptr, this, nullptr);
        client->close(QWebSocketProtocol::CloseCodeNormal, QString());
        retire(client);
    }
    m_clients.clear();
    m_subscriptions.clear();
    m_lastSeen.clear();
    m_held.clear();
    m_connections.clear();

    // Half-open connections would otherwise finish their upgrade after the stop.
    const QList<Handshake> handshakes = m_handshakes;
    m_handshakes.clear();
    for (const Handshake &handshake : handshakes) {
        if (handshake.socket)
            handshake.socket->abort();
    }

    emit clientCountChanged(0);

    if (m_mdns) {
        m_mdns->stop();
        delete m_mdns;
        m_mdns = nullptr;
    }
    if (m_listener->isListening())
        m_listener->close();
}

bool WebSocketServer::isListening() const
{
    return m_listener->isListening();
}

quint16 WebSocketServer::serverPort() const
{
    return m_listener->serverPort();
}

void WebSocketServer::setHeartbeatTiming(int intervalMs, int clientTimeoutMs, int tickGapMs)
{
    m_heartbeat->setInterval(intervalMs);
    m_clientTimeoutMs = clientTimeoutMs;
    m_tickGapMs = tickGapMs;
}

void WebSocketServer::setClientBounds(qint64 maxPendingSendBytes, int maxHeldRequests, qint64 maxHeldRequestBytes)
{
    m_maxPendingSendBytes = maxPendingSendBytes;
    m_maxHeldRequests = maxHeldRequests;
    m_maxHeldRequestBytes = maxHeldRequestBytes;
}

qint64 WebSocketServer::bytesWaitingToSend() const
{
    qint64 total = 0;
    for (QWebSocket *client : m_clients)
        total += pendingSendBytes(client);
    return total;
}

qint64 WebSocketServer::heldRequestBytes() const
{
    qint64 total = 0;
    for (QWebSocket *client : m_clients)
        total += heldBytes(client);
    return total;
}

void WebSocketServer::discardInput(QTcpSocket *connection)
{
    // A connection closed with input still unread is answered by the TCP
    // stack with a reset, which can overtake the close frame: what the
    // client sent is read and dropped first, within reason.
    connection->setReadBufferSize(0);
    qint64 dropped = connection->readAll().size();
    while (dropped < 2 * m_maxHeldRequestBytes && connection->waitForReadyRead(0))
        dropped += connection->readAll().size();
}

qint64 WebSocketServer::heldBytes(QWebSocket *client) const
{
    if (!m_busy.contains(client))
        return 0;
    // The WebSocket layer reads no further message of a client while one of
    // its messages is being handled: the rest waits on the connection.
    const QTcpSocket *connection = m_connections.value(client);
    return m_held.value(client).bytes + (connection ? connection->bytesAvailable() : 0);
}

void WebSocketServer::checkHeldBound(QWebSocket *client)
{
    if (!m_busy.contains(client) || !m_subscriptions.contains(client))
        return;
    const auto held = m_held.constFind(client);
    const qsizetype count = held == m_held.constEnd() ? 0 : held->messages.size();
    if (count > m_maxHeldRequests || heldBytes(client) >= m_maxHeldRequestBytes) {
        closeOverBound(client, QStringLiteral("sent more than %1 requests or %2 bytes while one was in progress")
                                   .arg(m_maxHeldRequests)
                                   .arg(m_maxHeldRequestBytes));
    }
}

void WebSocketServer::setHandshakeTimeout(int ms)
{
    m_server->setHandshakeTimeout(ms);
}

void WebSocketServer::onTcpConnection()
{
    m_handshakes.removeIf([](const Handshake &h) { return h.socket.isNull(); });
    while (m_listener->hasPendingConnections()) {
        QTcpSocket *socket = m_listener->nextPendingConnection();
        if (!socket)
            continue;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Handing a socket over skips the WebSocket layer's own handshake
        // time-out, so a connection that never upgrades is ended here.
        QTimer *timer = nullptr;
        const int timeoutMs = m_server->handshakeTimeoutMS();
        if (timeoutMs >= 0) {
            timer = new QTimer(socket);
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, socket, &QAbstractSocket::abort);
            timer->start(timeoutMs);
        }
        m_handshakes.append({socket, timer});
        m_server->handleConnection(socket);
    }
}

void WebSocketServer::onNewConnection()
{
    while (m_server->hasPendingConnections()) {
        QWebSocket *client = m_server->nextPendingConnection();
        if (!client)
            continue;
        client->setParent(this);
        QTcpSocket *connection = nullptr;
        for (auto it = m_handshakes.begin(); it != m_handshakes.end(); ++it) {
            QTcpSocket *tcp = it->socket;
            if (tcp && tcp->peerPort() == client->peerPort() && tcp->peerAddress() == client->peerAddress()) {
                delete it->timer.data();
                m_handshakes.erase(it);
                // The WebSocket layer would delete the TCP socket as soon as it
                // disconnects, even while the client's message is still inside a
                // handler's nested event loop. It lives and dies with its client.
                disconnect(tcp, nullptr, m_server, nullptr);
                tcp->setParent(client);
                connection = tcp;
                break;
            }
        }
        if (!m_listener->isListening()) {
            client->close(QWebSocketProtocol::CloseCodeGoingAway, QString());
            client->deleteLater();
            continue;
        }
        // Larger messages close this client with 1009 (too big).
        client->setMaxAllowedIncomingMessageSize(quint64(kMaxIncomingMessageBytes));
        client->setMaxAllowedIncomingFrameSize(quint64(kMaxIncomingMessageBytes));

        connect(client, &QWebSocket::textMessageReceived, this, &WebSocketServer::onTextMessageReceived);
        connect(client, &QWebSocket::disconnected, this, &WebSocketServer::onClientDisconnected);
        connect(client, &QWebSocket::pong, this, &WebSocketServer::onClientPong);

        if (connection) {
            // What a busy client sends piles up here; never more than its bound.
            connection->setReadBufferSize(m_maxHeldRequestBytes);
            connect(connection, &QIODevice::channelReadyRead, client, [this, client] { checkHeldBound(client); });
        }
        m_clients.append(client);
        m_connections.insert(client, connection);
        m_subscriptions.insert(client, {});
        m_lastSeen[client].start();
        qInfo().noquote() << "WebSocketServer: client connected from" << peerText(client);
        emit clientCountChanged(clientCount());
    }
}

void WebSocketServer::onClientDisconnected()
{
    auto *client = qobject_cast<QWebSocket *>(sender());
    if (!client)
        return;
    const bool wasClient = removeClient(client);
    retire(client);
    if (wasClient) {
        qInfo().noquote() << "WebSocketServer: client disconnected";
        emit clientCountChanged(clientCount());
    }
}

void WebSocketServer::onClientPong()
{
    auto *client = qobject_cast<QWebSocket *>(sender());
    const auto seen = m_lastSeen.find(client);
    if (seen != m_lastSeen.end())
        seen->restart();
}

void WebSocketServer::onTextMessageReceived(const QString &message)
{
    auto *client = qobject_cast<QWebSocket *>(sender());
    if (!client || !m_subscriptions.contains(client))
        return;
    const auto seen = m_lastSeen.find(client);
    if (seen != m_lastSeen.end())
        seen->restart();
    // A request of this client is inside a handler (which may run a nested
    // event loop): answer this one after it, to keep the replies in order.
    if (m_busy.contains(client)) {
        HeldRequests &held = m_held[client];
        held.messages.enqueue(message);
        held.bytes += message.size() * qint64(sizeof(QChar));
        checkHeldBound(client);
        return;
    }
    handleMessage(client, message);
}

void WebSocketServer::handleMessage(QWebSocket *client, const QString &message)
{
    const QPointer<WebSocketServer> self(this);
    const QPointer<QWebSocket> guard(client);
    m_busy.insert(client);
    QString next = message;
    for (;;) {
        dispatch(guard, next);
        if (!self)
            return;
        // Gone during the handler: removeClient or stop has cleared its entries.
        if (!guard || !m_subscriptions.contains(client))
            break;
        const auto held = m_held.find(client);
        if (held == m_held.end() || held->messages.isEmpty())
            break;
        next = held->messages.dequeue();
        held->bytes -= next.size() * qint64(sizeof(QChar));
    }
    m_held.remove(client);
    m_busy.remove(client);
    if (m_retireAfterHandler.remove(client) && guard)
        guard->deleteLater();
}

void WebSocketServer::dispatch(const QPointer<QWebSocket> &client, const QString &message)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        sendJson(client, {{kEvent, kError}, {kMessage, QStringLiteral("Invalid JSON: ") + parseError.errorString()}});
        return;
    }
    const QJsonObject request = document.object();
    const QString event = request.value(kEvent).toString();
    const QJsonObject data = request.value(kData).toObject();
    if (event.isEmpty()) {
        sendJson(client, {{kEvent, kError}, {kMessage, QStringLiteral("Missing 'event' field")}});
        return;
    }
    if (event == kPing) {
        sendJson(client, {{kEvent, QStringLiteral("pong")}});
        return;
    }
    if (event == kSubscribe || event == kUnsubscribe) {
        subscribe(client.data(), data, event == kSubscribe);
        sendJson(client, {{kEvent, event}, {kSuccess, true}});
        return;
    }
    const auto found = m_handlers.constFind(event);
    WsHandler *handler = found != m_handlers.constEnd() ? found->data() : nullptr;
    if (!handler) {
        sendJson(client, {{kEvent, kError}, {kSource, event}, {kMessage, QStringLiteral("Unknown event: ") + event}});
        return;
    }
    const QPointer<WebSocketServer> self(this);
    m_saveWatches.append(SaveWatch{});
    const QJsonObject reply = handler->handle(event, data);
    if (!self)
        return;
    const SaveWatch watch = m_saveWatches.takeLast();
    sendJson(client, watch.failed ? withFailedSave(reply, watch.message) : reply);
}

void WebSocketServer::onSaveFailed(const QString &message)
{
    if (m_saveWatches.isEmpty() || m_saveWatches.last().failed)
        return;
    m_saveWatches.last() = SaveWatch{true, message};
}

void WebSocketServer::subscribe(QWebSocket *client, const QJsonObject &data, bool add)
{
    const auto set = m_subscriptions.find(client);
    if (set == m_subscriptions.end())
        return;
    const QJsonArray events = data.value(QStringLiteral("events")).toArray();
    for (const QJsonValue &value : events) {
        if (add)
            set->insert(value.toString());
        else
            set->remove(value.toString());
    }
}

void WebSocketServer::sendJson(const QPointer<QWebSocket> &client, const QJsonObject &object)
{
    if (!client || !m_subscriptions.contains(client.data()) || client->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray json = compactJson(object);
    if (!sendBounded(client.data(), QString::fromUtf8(json), json.size()))
        return;
    // The WebSocket layer only queues the frame, and the connection would
    // send it on a later pass of the event loop, behind whatever paints and
    // socket work wait there: the reply goes to the kernel now, the same one
    // write. Pushes stay queued, so that those of one pass leave together.
    if (QTcpSocket *connection = m_connections.value(client.data()))
        connection->flush();
}

qint64 WebSocketServer::pendingSendBytes(QWebSocket *client) const
{
    const QTcpSocket *connection = m_connections.value(client);
    return connection ? connection->bytesToWrite() : 0;
}

bool WebSocketServer::sendBounded(QWebSocket *client, const QString &text, qint64 bytes)
{
    // One message always goes to a client that has taken everything so far.
    const qint64 waiting = pendingSendBytes(client);
    if (waiting > 0 && waiting + bytes > m_maxPendingSendBytes) {
        closeOverBound(client, QStringLiteral("is not reading: %1 bytes waiting to be sent").arg(waiting));
        return false;
    }
    client->sendTextMessage(text);
    return true;
}

void WebSocketServer::closeOverBound(QWebSocket *client, const QString &why)
{
    qWarning().noquote() << "WebSocketServer: client" << peerName(client) << why << "- closing it (1008)";
    // Nothing more is read from it or sent to it; it leaves the list now, and
    // its socket goes once it has disconnected.
    disconnect(client, &QWebSocket::textMessageReceived, this, nullptr);
    disconnect(client, &QWebSocket::pong, this, nullptr);
    QTcpSocket *connection = m_connections.value(client);
    const bool wasClient = removeClient(client);
    if (connection)
        discardInput(connection);
    client->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("client over its bound"));
    // A client that reads nothing never sees the close frame, nor answers it.
    QTimer::singleShot(m_overBoundCloseGraceMs, client, [client] { client->abort(); });
    if (wasClient)
        emit clientCountChanged(clientCount());
}

void WebSocketServer::onHandlerPushEvent(const QString &event, const QJsonObject &data)
{
    QString text;
    qint64 bytes = 0;
    const QList<QWebSocket *> clients = m_clients;
    for (QWebSocket *client : clients) {
        const auto set = m_subscriptions.constFind(client);
        if (set == m_subscriptions.constEnd() || !set->contains(event))
            continue;
        if (client->state() != QAbstractSocket::ConnectedState)
            continue;
        if (text.isNull()) {
            const QByteArray json = compactJson({{kEvent, event}, {kData, data}});
            text = QString::fromUtf8(json);
            bytes = json.size();
        }
        sendBounded(client, text, bytes);
    }
}

void WebSocketServer::onHeartbeatTick()
{
    // A late tick means the loop was held up (sleep, a blocked GUI thread):
    // nobody had a chance to answer, so nobody is dropped on it.
    if (m_tickClock.isValid() && m_tickClock.elapsed() > m_tickGapMs) {
        m_tickClock.restart();
        for (QElapsedTimer &seen : m_lastSeen)
            seen.restart();
    } else {
        m_tickClock.start();
    }

    const QList<QWebSocket *> clients = m_clients;
    for (QWebSocket *client : clients) {
        const auto seen = m_lastSeen.constFind(client);
        if (seen == m_lastSeen.constEnd())
            continue;
        if (seen->elapsed() <= m_clientTimeoutMs) {
            client->ping(QByteArray());
            continue;
        }
        qInfo().noquote() << "WebSocketServer: client" << peerText(client) << "stopped answering, dropping it";
        disconnect(client, nullptr, this, nullptr);
        removeClient(client);
        client->abort();
        retire(client);
        emit clientCountChanged(clientCount());
    }
}

bool WebSocketServer::removeClient(QWebSocket *client)
{
    const bool wasClient = m_clients.removeAll(client) > 0;
    m_subscriptions.remove(client);
    m_lastSeen.remove(client);
    m_held.remove(client);
    m_connections.remove(client);
    return wasClient;
}

void WebSocketServer::retire(QWebSocket *client)
{
    // A socket whose message is inside a handler is still in its own signal
    // emission; deleting it from a nested event loop would pull it from under
    // the WebSocket layer. It goes once the handler has returned.
    if (m_busy.contains(client))
        m_retireAfterHandler.insert(client);
    else
        client->deleteLater();
}

void WebSocketServer::ensureFirewallRule(quint16 port)
{
    // Once per run of the program, also across stop and start.
    static bool done = false;
    if (done)
        return;
    done = true;
    switch (Firewall::ensureInboundTcpRule(QString::fromLatin1(kFirewallRuleName), port)) {
    case Firewall::RuleResult::AlreadyExists:
        qInfo().noquote() << "WebSocketServer: Firewall rule already exists";
        break;
    case Firewall::RuleResult::Added:
        qInfo().noquote() << "WebSocketServer: Firewall rule added successfully";
        break;
    case Firewall::RuleResult::Failed:
        qWarning().noquote() << "WebSocketServer: Could not add firewall rule (may need admin rights)."
                             << "Mobile devices may not be able to connect.";
        break;
    }
}

} // namespace velarc
