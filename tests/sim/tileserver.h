#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace kivotest {

// A small HTTP/1.1 server for map tiles on 127.0.0.1, on a port the OS picks.
// It answers GET requests from a handler (path -> response), records every
// request with its headers, can hold answers back until released (a tile
// that is still loading) and can drop the connection instead of answering.
class TileServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QString path;  // without the query
        QString query; // after "?", empty when none
        QHash<QByteArray, QByteArray> headers; // lower-case names
    };
    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "image/png";
        bool drop = false; // close the connection without an answer
        bool stall = false; // keep the connection open, never answer
        int missingBytes = 0; // announce this many bytes more than are sent, then close
    };
    using Handler = std::function<Response(const QString &path)>;

    explicit TileServer(QObject *parent = nullptr);
    ~TileServer() override;

    bool listen();
    quint16 port() const;
    QString baseUrl() const; // http://127.0.0.1:port, no trailing slash

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Lets clients keep answers (max-age) instead of no-store.
    void setCacheable(bool cacheable) { m_cacheable = cacheable; }
    void setHeld(bool held) { m_held = held; }
    void releaseHeld();
    int heldCount() const { return int(m_waiting.size()); }

    QList<Request> requests() const { return m_requests; }
    int requestCount(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

    // Parses "/z/x/y.png"; false for anything else.
    static bool parseTilePath(const QString &path, int *z, int *x, int *y);

signals:
    void requestReceived(const QString &path);

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);

    QTcpServer *m_server;
    Handler m_handler;
    bool m_cacheable = false;
    bool m_held = false;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPair<QPointer<QTcpSocket>, Request>> m_waiting;
    QList<Request> m_requests;
};

} // namespace kivotest
