#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QTimer;
class QWebSocket;

namespace velarc {

// A station link's intervals; the defaults are the program's.
struct RaceLinkTiming
{
    int pingIntervalMs = 2000;
    // A link that heard nothing for this long is dropped, after or before
    // its first pong.
    int silenceAfterPongMs = 6000;
    int silenceBeforePongMs = 22000;
    int openCheckMs = 8000;
    int requestTimeoutMs = 8000;
    int reconnectMs = 3000;
};

// Race control's WebSocket connection to one station's API server. Keeps
// itself up (open check, reconnect, ping, silence limits), pairs replies
// with requests by event name, oldest first, and hands every other message
// on as a push. It never gives up until its owner closes it.
class RaceStationLink : public QObject
{
    Q_OBJECT
public:
    using Timing = RaceLinkTiming;

    using Callback = std::function<void(bool ok, const QJsonObject &data, const QString &message)>;

    struct PendingRequest
    {
        qint64 sequence = 0;
        Callback callback;
    };

    // Connects at once. url: the station's "ws" URL (see RaceControl::stationUrl).
    explicit RaceStationLink(const QUrl &url, QObject *parent = nullptr, const Timing &timing = Timing());
    ~RaceStationLink() override;

    QUrl url() const { return m_url; }
    bool isOpen() const { return m_open; }
    bool isClosing() const { return m_closing; }
    const Timing &timing() const { return m_timing; }
    // Applies from the next timer start on.
    void setTiming(const Timing &timing);

    // Sends one request; callback (may be empty) runs exactly once.
    void request(const QString &event, const QJsonObject &data, Callback callback = {});
    // Fails every waiting request with message and forgets them.
    void failAll(const QString &message);
    // The owner's close: no more retries, waiting requests fail with
    // "Closed", close code 1000, deleted later.
    void close();

    // Requests waiting for a reply, all names together.
    int pendingCount() const;

    // Abandons the current attempt or connection and tries again at once.
    void connectNow();

signals:
    void opened();
    void closed();
    void pushed(QString event, QJsonObject data);

private:
    void onConnected();
    void onDisconnected();
    void onError();
    void onPingTick();
    void onTextMessage(const QString &text);
    // Removes and returns the oldest entry of event's list.
    bool takePending(const QString &event, PendingRequest *out);
    void scheduleReconnect();
    // One precise single-shot timer, a child of the link.
    void armOneShot(int ms, std::function<void()> fire);

    QUrl m_url;
    Timing m_timing;
    QWebSocket *m_socket = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    QTimer *m_pingTimer = nullptr;
    bool m_open = false;
    bool m_closing = false;
    bool m_pongSeen = false;
    qint64 m_lastSeen = 0;
    qint64 m_nextSequence = 1;
    quint64 m_attempt = 0;
    QHash<QString, QList<PendingRequest>> m_pending;
};

} // namespace velarc
