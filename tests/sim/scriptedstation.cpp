/*
 * Plays the station's end of a WebSocket link for tests. Each text message is logged, announced
 * through textReceived and then answered by m_responder if one is set, otherwise by defaultAnswer.
 * A test can also speak unasked with sendToAll or end the connections from this side. Sockets that
 * have gone stay in m_clients as null pointers, so every loop over that list checks each entry
 * first.
 */
#include "scriptedstation.h"

#include <QJsonDocument>
#include <QWebSocket>
#include <QWebSocketServer>

namespace kivotest {

ScriptedStation::ScriptedStation(const QHostAddress &address, quint16 port, QObject *parent)
    : QObject(parent)
    , loungeState(carLoungeState())
    , m_address(address)
    , m_server(new QWebSocketServer(QStringLiteral("Scripted"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &ScriptedStation::onNewConnection);
    // A failure shows in isListening(). With port 0 the system picks a free port, which port()
    // then reports.
    m_server->listen(address, port);
}

ScriptedStation::~ScriptedStation()
{
    for (const QPointer<QWebSocket> &c : std::as_const(m_clients)) {
        if (c) {
            // Cuts the handlers first, so the abort below adds no close code during teardown.
            c->disconnect(this);
            c->abort();
        }
    }
}

bool ScriptedStation::isListening() const
{
    return m_server->isListening();
}

quint16 ScriptedStation::port() const
{
    return m_server->serverPort();
}

QString ScriptedStation::compact(const QJsonObject &o)
{
    // QJsonObject keeps its keys sorted, so the text does not follow the order in which they were
    // written.
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonObject ScriptedStation::carLoungeState(const QString &deviceId)
{
    return QJsonObject{{"deviceId", deviceId},
                       {"profileName", "Default"},
                       {"vehicleType", "rc_car"},
                       {"supported", true},
                       {"platform", "windows"},
                       {"stopped", false},
                       {"stopReason", ""},
                       {"pitLimiter", false},
                       {"pitLimiterPercent", 30},
                       {"speedCap", false},
                       {"speedCapPercent", 60},
                       {"reverseAllowed", true},
                       {"watchdog", false},
                       {"watchdogTimeoutMs", 2000},
                       {"live", QJsonObject{{"running", false}, {"gear", 0}}}};
}

QStringList ScriptedStation::defaultAnswer(const QJsonObject &request, const QString &) const
{
    const QString event = request.value(QStringLiteral("event")).toString();
    if (event == QLatin1String("ping"))
        return {QStringLiteral("{\"event\":\"pong\"}")};
    if (event == QLatin1String("action_subscribe"))
        return {compact({{"event", event}, {"success", true}})};
    // Must stand before the test for "lounge", which this name also matches and which would send
    // the whole state instead of the stopped flag.
    if (event == QLatin1String("lounge_heartbeat"))
        return {compact({{"event", event}, {"data", QJsonObject{{"stopped", loungeState.value("stopped")}}}})};
    // Echoes the event name with the current state. The request itself changes nothing, so a test
    // that expects a new value has to set loungeState or use a responder.
    if (event.contains(QLatin1String("lounge")))
        return {compact({{"event", event}, {"data", loungeState}})};
    if (event == QLatin1String("get_app_version"))
        return {compact({{"event", event}, {"data", QJsonObject{{"version", "1.3.6"}}}})};
    // Text that is not a JSON object also ends here, with an empty source.
    return {compact({{"event", "error"}, {"source", event}, {"message", "Unknown event: " + event}})};
}

QStringList ScriptedStation::receivedEvents() const
{
    QStringList out;
    // Such text gives an empty string, which keeps this list in step with received, entry by
    // entry.
    for (const QString &t : received)
        out << QJsonDocument::fromJson(t.toUtf8()).object().value(QStringLiteral("event")).toString();
    return out;
}

int ScriptedStation::countOf(const QString &event) const
{
    return int(receivedEvents().count(event));
}

int ScriptedStation::clientCount() const
{
    int n = 0;
    for (const QPointer<QWebSocket> &c : m_clients)
        n += (c && c->state() == QAbstractSocket::ConnectedState) ? 1 : 0;
    return n;
}

void ScriptedStation::sendToAll(const QString &text)
{
    for (const QPointer<QWebSocket> &c : std::as_const(m_clients)) {
        if (c && c->state() == QAbstractSocket::ConnectedState)
            c->sendTextMessage(text);
    }
}

void ScriptedStation::sendToAll(const QJsonObject &message)
{
    sendToAll(compact(message));
}

void ScriptedStation::closeClients()
{
    for (const QPointer<QWebSocket> &c : std::as_const(m_clients)) {
        // close() performs the closing handshake, so the client learns of an orderly end.
        if (c)
            c->close();
    }
}

void ScriptedStation::abortClients()
{
    for (const QPointer<QWebSocket> &c : std::as_const(m_clients)) {
        // abort() drops the connection without a handshake, as a lost link would.
        if (c)
            c->abort();
    }
}

void ScriptedStation::onNewConnection()
{
    // Takes all that are pending, as several clients may be queued by the time this runs.
    while (QWebSocket *c = m_server->nextPendingConnection()) {
        ++m_connections;
        c->setParent(this);
        m_clients.append(c);
        connect(c, &QWebSocket::textMessageReceived, this, [this, c](const QString &text) {
            received << text;
            emit textReceived(text);
            // Checked after logging, so a silent station still records what it was sent.
            if (m_silent)
                return;
            const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
            const QStringList answers = m_responder ? m_responder(request, text) : defaultAnswer(request, text);
            for (const QString &a : answers)
                c->sendTextMessage(a);
        });
        connect(c, &QWebSocket::disconnected, this, [this, c] {
            // The code is read while the socket still exists. deleteLater is needed because the
            // socket is the one emitting this signal.
            closeCodes << int(c->closeCode());
            c->deleteLater();
        });
    }
}

} // namespace kivotest
