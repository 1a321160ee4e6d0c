#pragma once

#include "motion/motionwebpanel.h"
#include "motionrig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

namespace kivotest {

// What a raw HTTP client got back.
struct HttpReply
{
    QByteArray raw;
    QByteArray statusLine;
    QByteArray type;
    QByteArray body;
    bool closed = false;

    int status() const { return statusLine.split(' ').value(1).toInt(); }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

inline HttpReply parseReply(const QByteArray &raw)
{
    HttpReply r;
    r.raw = raw;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return r;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    r.statusLine = lines.value(0).trimmed();
    for (const QByteArray &l : lines) {
        if (l.startsWith("Content-Type: "))
            r.type = l.mid(14).trimmed();
    }
    r.body = raw.mid(end + 4);
    return r;
}

// A raw client: sends bytes as given and collects everything until the
// server closes the connection.
struct RawClient
{
    QTcpSocket socket;
    QByteArray received;

    bool open(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        return waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    // Connects from a local address (any of 127/8 reaches loopback) and
    // waits until the connection is up or was closed again at once.
    bool openFrom(quint16 port, const QHostAddress &from)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        if (!socket.bind(from))
            return false;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return waitUntil([this] {
            return socket.state() == QAbstractSocket::ConnectedState
                   || socket.state() == QAbstractSocket::UnconnectedState;
        });
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    bool waitClosed(int timeoutMs = 10000)
    {
        return waitUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }
    HttpReply reply()
    {
        HttpReply r = parseReply(received);
        r.closed = socket.state() == QAbstractSocket::UnconnectedState;
        return r;
    }
};

// A free port on loopback, chosen by the system.
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The web panel on loopback in front of a controller on a simulated board.
struct WebPanelRig : MotionRig
{
    velarc::MotionWebPanel panel{&ctrl};

    WebPanelRig() { panel.setListenAddress(QHostAddress::LocalHost); }

    bool start()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (panel.start(freePort()))
                return true;
        }
        return false;
    }

    // The target with the token added as the last query item.
    QByteArray withToken(const QByteArray &target) const
    {
        return target + (target.contains('?') ? "&k=" : "?k=") + panel.token().toLatin1();
    }

    HttpReply raw(const QByteArray &bytes)
    {
        RawClient c;
        if (!c.open(panel.port()))
            return {};
        c.send(bytes);
        c.waitClosed();
        return c.reply();
    }

    HttpReply request(const QByteArray &method, const QByteArray &target)
    {
        return raw(method + ' ' + withToken(target) + " HTTP/1.1\r\nHost: pc\r\n\r\n");
    }
};

} // namespace kivotest
