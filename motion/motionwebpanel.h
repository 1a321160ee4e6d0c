#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;
class QUrl;
class QUrlQuery;

namespace velarc {

class MotionSystemController;

// The phone web panel of the motion platform: a small HTTP/1.1 server that
// serves the phone page and a query-string API onto the motion controller.
// Every request must carry the query item k with the token drawn at start,
// which the URL (and so its QR code) carries: nobody else on the LAN, and no
// web page open in a LAN browser, can drive the platform.
class MotionWebPanel : public QObject
{
    Q_OBJECT
public:
    struct LogEntry
    {
        int seq = 0;
        QString time; // "HH:mm:ss", local
        QString text;
    };

    static constexpr int MaxLogEntries = 80;
    static constexpr int PortAttempts = 10;
    // Far above any request the page sends; a header that never ends must
    // not eat memory.
    static constexpr int MaxRequestBytes = 8 * 1024;
    static constexpr int RequestTimeoutMs = 10000;
    // Open connections at once, so a flood cannot exhaust the process's
    // sockets. A stranger cannot hold them against the phone: a connection
    // that has not shown the token yet gives way to a newer one when the cap
    // is full, and one address holds only a few of those.
    static constexpr int MaxConnections = 32;
    static constexpr int MaxTokenlessPerAddress = 4;
    static constexpr int TokenCharacters = 10; // 50 bits in base32

    explicit MotionWebPanel(MotionSystemController *controller, QObject *parent = nullptr);
    ~MotionWebPanel() override;

    bool start(quint16 firstPort);
    void stop();
    bool isListening() const;
    quint16 port() const { return m_port; }
    // "http://host:port/?k=token"; empty when not listening.
    QString url() const;
    // The token of the current (or last) start; empty before the first.
    QString token() const { return m_token; }

    QList<LogEntry> log() const { return m_log; }
    int logSequence() const { return m_seq; }
    void appendLog(const QString &text);

    int openConnections() const { return int(m_connections.size()); }
    // Open connections whose request line has not shown the token (yet).
    int tokenlessConnections() const;

    // Test seams. Any IPv4 address by default; the URL names the listen
    // address itself when it is a specific one.
    void setListenAddress(const QHostAddress &address) { m_listenAddress = address; }
    void setRequestTimeout(int ms) { m_requestTimeoutMs = ms; }

signals:
    void statusChanged();

private:
    struct Connection
    {
        QByteArray buffer;
        QHostAddress peer;
        quint64 order = 0; // accept order: lower is older
        bool answered = false;
        bool tokenShown = false; // its request line carries the token
    };

    struct Reply
    {
        int status = 200;
        QByteArray type;
        QByteArray body;
    };

    void onNewConnection();
    // Makes room for a new connection from peer; false when none can be made.
    bool makeRoomFor(const QHostAddress &peer);
    // Closes the oldest connection without the token, of peer only when
    // given; false when there is none.
    bool dropOldestTokenless(const QHostAddress *peer);
    void onReadyRead(QTcpSocket *socket);
    void onDisconnected(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &reply);
    // One whole request (the bytes up to and with "\r\n\r\n") to its reply.
    QByteArray handleRequest(const QByteArray &request);

    Reply route(const QByteArray &method, const QString &path, const QUrlQuery &query);
    Reply page() const;
    Reply saveSettings(const QUrlQuery &query);
    Reply startTest(const QUrlQuery &query);
    Reply buzz(const QUrlQuery &query);
    Reply move(const QUrlQuery &query);
    Reply simpleCommand(const QString &path);
    QString testBlocker() const;
    QByteArray statusJson(int since) const;
    QByteArray settingsJson() const;
    bool tokenMatches(const QUrlQuery &query) const;
    // The request line's method and target; false when it has fewer than two words.
    static bool parseRequestLine(const QByteArray &line, QByteArray *method, QUrl *target);

    static QByteArray encodeReply(const Reply &reply);
    static QString newToken();

    MotionSystemController *m_controller = nullptr;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    QString m_token;
    QHostAddress m_listenAddress{QHostAddress::AnyIPv4};
    int m_requestTimeoutMs = RequestTimeoutMs;
    QList<LogEntry> m_log;
    int m_seq = 0;
    QHash<QTcpSocket *, Connection> m_connections;
    quint64 m_accepted = 0;
};

} // namespace velarc
