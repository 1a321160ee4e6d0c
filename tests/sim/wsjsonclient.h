#pragma once

// A JSON client of the API server on QWebSocket, as the mobile app or race
// control would be, and the event-loop waits it uses.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebSocket>

#include <functional>

namespace kivotest {

// Runs the event loop until pred holds or timeoutMs passes.
inline bool waitFor(const std::function<bool()> &pred, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qSleep(1);
    }
    return true;
}

// Runs the event loop for ms (for checks that something does NOT happen).
inline void spin(int ms)
{
    waitFor([] { return false; }, ms);
}

inline QJsonObject parse(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

inline QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A JSON client on QWebSocket, as the mobile app would be.
class JsonClient
{
public:
    JsonClient()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString &m) { messages.append(m); });
    }

    bool open(quint16 port)
    {
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
        return waitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    void send(const QJsonObject &request) { socket.sendTextMessage(compact(request)); }
    void sendText(const QString &text) { socket.sendTextMessage(text); }
    bool waitForMessages(int count, int timeoutMs = 5000)
    {
        return waitFor([&] { return messages.size() >= count; }, timeoutMs);
    }
    // The next message, parsed; an empty object when none comes.
    QJsonObject take(int timeoutMs = 5000)
    {
        if (!waitForMessages(1, timeoutMs))
            return {};
        return parse(messages.takeFirst());
    }
    QJsonObject request(const QJsonObject &r)
    {
        send(r);
        return take();
    }
    bool waitForDisconnect(int timeoutMs = 5000)
    {
        return waitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }

    // The next message named event, dropping those before it; empty when none comes.
    QJsonObject takeEvent(const QString &event, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (!messages.isEmpty()) {
                const QJsonObject o = parse(messages.takeFirst());
                if (o.value(QStringLiteral("event")).toString() == event)
                    return o;
            }
            if (deadline.hasExpired())
                return {};
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QTest::qSleep(1);
        }
    }
    // One request with data; its reply, skipping pushes that come before it.
    QJsonObject ask(const QString &event, const QJsonObject &data = {})
    {
        send(QJsonObject{{QStringLiteral("event"), event}, {QStringLiteral("data"), data}});
        return takeReply(event);
    }
    // The next message that is not a push: a reply (named event or "error").
    QJsonObject takeReply(const QString &event, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            for (qsizetype i = 0; i < messages.size(); ++i) {
                const QJsonObject o = parse(messages.at(i));
                const QString name = o.value(QStringLiteral("event")).toString();
                if (name == event || name == QLatin1String("error")) {
                    pushesBefore = i;
                    earlier = messages.mid(0, i);
                    messages.remove(0, i + 1);
                    return o;
                }
            }
            if (deadline.hasExpired())
                return {};
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QTest::qSleep(1);
        }
    }
    // What came before the last reply takeReply found.
    qsizetype pushesBefore = 0;
    QStringList earlier;
    bool subscribe(const QStringList &events)
    {
        QJsonArray a;
        for (const QString &e : events)
            a.append(e);
        const QJsonObject r = request(QJsonObject{{QStringLiteral("event"), QStringLiteral("action_subscribe")},
                                                  {QStringLiteral("data"), QJsonObject{{QStringLiteral("events"), a}}}});
        return r.value(QStringLiteral("success")).toBool();
    }
    // Every message received so far, parsed, in order; clears them.
    QList<QJsonObject> drain()
    {
        QList<QJsonObject> out;
        for (const QString &m : std::as_const(messages))
            out.append(parse(m));
        messages.clear();
        return out;
    }

    QWebSocket socket;
    QStringList messages;
};

} // namespace kivotest
