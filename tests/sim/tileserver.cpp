/*
 * Serves scripted HTTP answers over loopback, driven by socket signals. onConnection() gives each
 * socket a buffer, onReadable() cuts complete header blocks from it and records them, and answer()
 * turns the handler's response into bytes. While answers are held, requests wait in m_waiting
 * until releaseHeld(). listen() must succeed before port() and baseUrl() are of use.
 */
#include "tileserver.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

namespace kivotest {

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

TileServer::TileServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TileServer::onConnection);
}

TileServer::~TileServer() = default;

bool TileServer::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 TileServer::port() const
{
    return m_server->serverPort();
}

QString TileServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// "/3/4/5.png" gives z=3, x=4, y=5; the outputs stay untouched on a mismatch.
bool TileServer::parseTilePath(const QString &path, int *z, int *x, int *y)
{
    static const QRegularExpression re(QStringLiteral("^/(\\d+)/(\\d+)/(\\d+)\\.png$"));
    const QRegularExpressionMatch m = re.match(path);
    if (!m.hasMatch())
        return false;
    *z = m.captured(1).toInt();
    *x = m.captured(2).toInt();
    *y = m.captured(3).toInt();
    return true;
}

int TileServer::requestCount(const QString &path) const
{
    int n = 0;
    for (const Request &r : m_requests)
        n += r.path == path ? 1 : 0;
    return n;
}

void TileServer::onConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            // Deleted later because the socket is still emitting this signal.
            socket->deleteLater();
        });
    }
}

void TileServer::onReadable(QTcpSocket *socket)
{
    if (!m_buffers.contains(socket))
        return;
    QByteArray buffer = m_buffers.value(socket) + socket->readAll();
    // Requests carry no body; one header block per request.
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // answer() may have aborted the socket and so removed its entry; inserting it again
            // would leave a key to a deleted socket.
            if (m_buffers.contains(socket))
                m_buffers.insert(socket, buffer);
            return;
        }
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.remove(0, end + 4);
        if (lines.isEmpty())
            continue;
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        Request request;
        // "GET /3/4/5.png?k=1 HTTP/1.1" gives path "/3/4/5.png" and query "k=1".
        request.path = first.size() >= 2 ? QString::fromLatin1(first.at(1)) : QString();
        if (const qsizetype q = request.path.indexOf(QLatin1Char('?')); q >= 0) {
            request.query = request.path.mid(q + 1);
            request.path.truncate(q);
        }
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        m_requests.append(request);
        // Emitted after recording but before m_held is read, so a directly connected slot can
        // still hold this very request.
        emit requestReceived(request.path);
        if (m_held)
            m_waiting.append({QPointer<QTcpSocket>(socket), request});
        else
            answer(socket, request);
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void TileServer::releaseHeld()
{
    m_held = false;
    // The handler runs inside the loop, so it works on a copy in case m_waiting changes. Sockets
    // deleted meanwhile read as null and are skipped.
    const auto waiting = m_waiting;
    m_waiting.clear();
    for (const auto &entry : waiting) {
        if (entry.first)
            answer(entry.first, entry.second);
    }
}

void TileServer::answer(QTcpSocket *socket, const Request &request)
{
    Response response;
    if (m_handler)
        response = m_handler(request.path);
    else
        response.status = 404;
    // Drop takes precedence over stall when both are set.
    if (response.drop) {
        socket->abort();
        return;
    }
    if (response.stall)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    // A 100-byte body with missingBytes 20 announces 120.
    head += "Content-Length: " + QByteArray::number(response.body.size() + response.missingBytes) + "\r\n";
    head += m_cacheable ? "Cache-Control: public, max-age=86400\r\n" : "Cache-Control: no-store\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head + response.body);
    // Closes only after the pending bytes are written, so the client gets the partial body and
    // then the end of the stream.
    if (response.missingBytes > 0)
        socket->disconnectFromHost();
}

} // namespace kivotest
