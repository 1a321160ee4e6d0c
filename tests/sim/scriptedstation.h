#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QWebSocket;
class QWebSocketServer;

namespace kivotest {

// A station whose every answer the test writes: a QWebSocketServer on a
// loopback address, for what a real station never sends. By default it
// answers like a car station ("pong", "action_subscribe" with success, the
// lounge events with its lounge state); a responder replaces that per message.
class ScriptedStation : public QObject
{
    Q_OBJECT
public:
    // What to send back for one received text: each string goes out as one
    // text frame, in order; an empty list sends nothing.
    using Responder = std::function<QStringList(const QJsonObject &request, const QString &text)>;

    explicit ScriptedStation(const QHostAddress &address = QHostAddress(QStringLiteral("127.0.0.2")),
                             quint16 port = 0, QObject *parent = nullptr);
    ~ScriptedStation() override;

    bool isListening() const;
    quint16 port() const;
    QString host() const { return m_address.toString(); }

    void setResponder(Responder responder) { m_responder = std::move(responder); }
    // Answers nothing at all, pings included.
    void setSilent(bool silent) { m_silent = silent; }
    // The lounge state the default answers carry.
    QJsonObject loungeState;
    // The default answer to one request, as a car station gives it.
    QStringList defaultAnswer(const QJsonObject &request, const QString &text) const;

    // Every text received, from any client, in order.
    QStringList received;
    // The event names of received, in order.
    QStringList receivedEvents() const;
    int countOf(const QString &event) const;
    int connectionCount() const { return m_connections; }
    int clientCount() const;
    // To every connected client.
    void sendToAll(const QString &text);
    void sendToAll(const QJsonObject &message);
    // Close codes the clients sent when closing, in order.
    QList<int> closeCodes;
    // Closes every client (code 1000) or aborts their connections.
    void closeClients();
    void abortClients();

    static QString compact(const QJsonObject &o);
    static QJsonObject carLoungeState(const QString &deviceId = QString());

signals:
    void textReceived(QString text);

private:
    void onNewConnection();

    QHostAddress m_address;
    QWebSocketServer *m_server;
    QList<QPointer<QWebSocket>> m_clients;
    Responder m_responder;
    bool m_silent = false;
    int m_connections = 0;
};

} // namespace kivotest
