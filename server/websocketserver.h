#pragma once

#include "server/mdnsresponder.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QString>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace velarc {

class VelarcController;
class WsHandler;

// The JSON API endpoint for the mobile app and for race control: plain
// WebSocket, one envelope, any number of clients. Answers "ping",
// "action_subscribe" and "action_unsubscribe" itself and hands every other
// event to the handler registered for it.
class WebSocketServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHeartbeatIntervalMs = 2000;
    static constexpr int kClientTimeoutMs = 8000;
    // A tick later than this after the previous one means the loop was held up.
    static constexpr int kTickGapMs = 4000;
    // Far above the largest real request (a profile import).
    static constexpr qint64 kMaxIncomingMessageBytes = 1024 * 1024;
    // Per-client bounds; a client past either is closed with 1008 (policy
    // violation). Bytes queued for it and not yet taken by its connection
    // (a client that never reads), checked before each send:
    static constexpr qint64 kMaxPendingSendBytes = 4 * 1024 * 1024;
    // Requests held while one of its own is inside a handler's nested loop,
    // counting what waits unread on its connection meanwhile:
    static constexpr int kMaxHeldRequests = 64;
    static constexpr qint64 kMaxHeldRequestBytes = 4 * 1024 * 1024;
    // A client closed for a bound that does not answer the close is aborted then.
    static constexpr int kOverBoundCloseGraceMs = 2000;
    static constexpr const char *kServerName = "Velarc";
    static constexpr const char *kMdnsHostLabel = "velarc";
    static constexpr const char *kFirewallRuleName = "Tessaro Velarc";

    explicit WebSocketServer(VelarcController *controller, QObject *parent = nullptr);
    ~WebSocketServer() override;

    void registerHandler(WsHandler *handler);
    // Whether any connected client subscribes to the push event.
    bool hasSubscribers(const QString &event) const;

    // Listens on address (every local address, IPv4 and IPv6, by default).
    bool start(quint16 port, const QHostAddress &address = QHostAddress::Any);
    void stop();

    bool isListening() const;
    quint16 serverPort() const;
    int clientCount() const { return int(m_clients.size()); }

    // Test seams; the defaults are the class constants above.
    void setHeartbeatTiming(int intervalMs, int clientTimeoutMs, int tickGapMs);
    void setHandshakeTimeout(int ms);
    void setClientBounds(qint64 maxPendingSendBytes, int maxHeldRequests, qint64 maxHeldRequestBytes);
    void setOverBoundCloseGrace(int ms) { m_overBoundCloseGraceMs = ms; }

    // What the server holds for its clients, all of them together: bytes
    // queued to be sent, and requests (their text's bytes) held in order.
    qint64 bytesWaitingToSend() const;
    qint64 heldRequestBytes() const;
    void setMdnsEndpoints(const MdnsResponder::Endpoints &endpoints) { m_mdnsEndpoints = endpoints; }
    void setMdnsInterfaceSource(MdnsResponder::InterfaceSource source) { m_mdnsInterfaces = std::move(source); }
    MdnsResponder *mdnsResponder() const { return m_mdns; }

signals:
    void clientCountChanged(int count);

private slots:
    void onTcpConnection();
    void onNewConnection();
    void onClientDisconnected();
    void onClientPong();
    void onTextMessageReceived(const QString &message);
    void onHandlerPushEvent(const QString &event, const QJsonObject &data);
    void onHeartbeatTick();
    void onSaveFailed(const QString &message);

private:
    struct Handshake
    {
        QPointer<QTcpSocket> socket;
        QPointer<QTimer> timer;
    };

    void handleMessage(QWebSocket *client, const QString &message);
    void dispatch(const QPointer<QWebSocket> &client, const QString &message);
    void subscribe(QWebSocket *client, const QJsonObject &data, bool add);
    void sendJson(const QPointer<QWebSocket> &client, const QJsonObject &object);
    // Sends unless that would put the client past its send bound, which
    // closes it instead; false when nothing was sent.
    bool sendBounded(QWebSocket *client, const QString &text, qint64 bytes);
    qint64 pendingSendBytes(QWebSocket *client) const;
    void closeOverBound(QWebSocket *client, const QString &why);
    qint64 heldBytes(QWebSocket *client) const;
    void discardInput(QTcpSocket *connection);
    void checkHeldBound(QWebSocket *client);
    bool removeClient(QWebSocket *client);
    void retire(QWebSocket *client);
    void ensureFirewallRule(quint16 port);

    VelarcController *m_controller;
    QTcpServer *m_listener;
    QWebSocketServer *m_server;
    QTimer *m_heartbeat;
    QElapsedTimer m_tickClock;
    int m_clientTimeoutMs = kClientTimeoutMs;
    int m_tickGapMs = kTickGapMs;
    qint64 m_maxPendingSendBytes = kMaxPendingSendBytes;
    int m_maxHeldRequests = kMaxHeldRequests;
    qint64 m_maxHeldRequestBytes = kMaxHeldRequestBytes;
    int m_overBoundCloseGraceMs = kOverBoundCloseGraceMs;

    QList<QWebSocket *> m_clients;
    QHash<QString, QPointer<WsHandler>> m_handlers;
    QHash<QWebSocket *, QSet<QString>> m_subscriptions;
    QHash<QWebSocket *, QElapsedTimer> m_lastSeen;
    // A client whose request is inside a handler; its later messages wait here.
    struct HeldRequests
    {
        QQueue<QString> messages;
        qint64 bytes = 0;
    };
    QSet<QWebSocket *> m_busy;
    QHash<QWebSocket *, HeldRequests> m_held;
    // The connection under each client, whose write buffer is what waits.
    QHash<QWebSocket *, QPointer<QTcpSocket>> m_connections;
    // Left while busy: deleted once its handler returns.
    QSet<QWebSocket *> m_retireAfterHandler;
    // One per request inside a handler, innermost last: the first profile
    // save that failed meanwhile, which turns a "success" reply into a
    // failure.
    struct SaveWatch
    {
        bool failed = false;
        QString message;
    };
    QList<SaveWatch> m_saveWatches;
    // Connections handed over to the WebSocket layer and not upgraded yet.
    QList<Handshake> m_handshakes;

    MdnsResponder *m_mdns = nullptr;
    MdnsResponder::Endpoints m_mdnsEndpoints;
    MdnsResponder::InterfaceSource m_mdnsInterfaces;
};

} // namespace velarc
