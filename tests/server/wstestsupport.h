/*
 * Gives API server tests a server on loopback, peers that talk to it and a record of what gets
 * logged. The raw client connects, performs the upgrade and parses whatever arrives: readyRead
 * feeds one byte buffer, the buffer is cut into frames, and finished messages land in a list that
 * the query and wait methods read. Sending runs the other way, from payload to masked frame to
 * socket. Replies arrive through signals, so a test has to wait on a condition before it looks at
 * them.
 */
#pragma once

// Test peers for the API server: a JSON client on QWebSocket, a raw WebSocket
// client with a frame codec of its own (to send what QWebSocket never would and
// to see control frames), scripted handlers and a log capture.

#include "sim/wsjsonclient.h"

#include "server/mdnsresponder.h"
#include "server/websocketserver.h"
#include "server/wshandler.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QtEndian>

#include <functional>

namespace wstest {

using kivotest::waitFor;
using kivotest::spin;
using kivotest::parse;
using kivotest::compact;

// The mDNS responder of a server under test stays on loopback: it binds
// 127.0.0.1 on a free port and would answer to a loopback port.
inline velarc::MdnsResponder::Endpoints loopbackMdns(quint16 answerPort = 9)
{
    velarc::MdnsResponder::Endpoints e;
    e.bindAddress = QHostAddress::LocalHost;
    e.port = 0;
    e.answerAddress = QHostAddress::LocalHost;
    e.answerPort = answerPort;
    e.joinGroup = false;
    return e;
}

inline bool startOnLoopback(velarc::WebSocketServer &server)
{
    // The endpoints go in before start, so the mDNS side is on loopback as well as the listening
    // address.
    server.setMdnsEndpoints(loopbackMdns());
    return server.start(0, QHostAddress::LocalHost);
}

// A handler whose answers the test scripts.
class ScriptedHandler : public velarc::WsHandler
{
public:
    using Answer = std::function<QJsonObject(const QString &, const QJsonObject &)>;

    // The answer must hold a callable: handle() invokes it without a check, and an empty
    // std::function throws std::bad_function_call.
    ScriptedHandler(QStringList events, Answer answer, QObject *parent = nullptr)
        : velarc::WsHandler(nullptr, parent)
        , m_events(std::move(events))
        , m_answer(std::move(answer))
    {
    }

    QStringList supportedEvents() const override { return m_events; }
    QJsonObject handle(const QString &event, const QJsonObject &data) override
    {
        // Both records are written before the answer runs, so a scripted answer can already read
        // the count and the data of its own request.
        ++calls;
        lastData = data;
        return m_answer(event, data);
    }
    void push(const QString &event, const QJsonObject &data) { emit pushEvent(event, data); }

    int calls = 0;
    QJsonObject lastData;

private:
    QStringList m_events;
    Answer m_answer;
};

// Replies {"event": name, "data": the request's data}.
inline ScriptedHandler::Answer echoAnswer()
{
    return [](const QString &event, const QJsonObject &data) {
        return QJsonObject{{"event", event}, {"data", data}};
    };
}

using kivotest::JsonClient;

// A WebSocket client over a plain TCP socket with a codec of its own.
class RawWsClient
{
public:
    // For data this is a whole message under the opcode of its first piece; for control frames it
    // is the single frame.
    struct Frame
    {
        int opcode = 0;
        QByteArray payload;
    };
    // Control opcodes start at Close, which lets onReadyRead() tell them from data with one
    // comparison.
    enum Opcode { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

    explicit RawWsClient(bool answerPings = true)
        : answerPings(answerPings)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { onReadyRead(); });
    }
    // The readyRead lambda captures this, so a client has to stay at the address it was built at.
    RawWsClient(const RawWsClient &) = delete;
    RawWsClient &operator=(const RawWsClient &) = delete;

    // Stops at the TCP connection, with no upgrade sent. Whatever the server answers is then read
    // as an HTTP head first, not as frames.
    bool connectTcp(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return waitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }

    bool connectTo(quint16 port)
    {
        // The wait below also ends when the server drops the connection, and the second look at
        // m_upgraded tells that refusal from success.
        if (!connectTcp(port))
            return false;
        QByteArray nonce(16, '\0');
        for (char &c : nonce)
            c = char(QRandomGenerator::global()->bounded(256));
        const QByteArray key = nonce.toBase64();
        // The server must send back the base64 of the SHA-1 over the key plus this fixed protocol
        // GUID. It is computed before the request goes out because onReadyRead() compares the
        // reply with it.
        m_expectedAccept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                    QCryptographicHash::Sha1).toBase64();
        socket.write("GET /any/path HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                     + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key
                     + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
        return waitFor([this] { return m_upgraded || socket.state() != QAbstractSocket::ConnectedState; })
            && m_upgraded;
    }

    // One frame from client to server: masked, as the protocol demands.
    static QByteArray encodeFrame(int opcode, const QByteArray &payload, bool fin = true)
    {
        QByteArray out = encodeHeader(opcode, quint64(payload.size()), fin);
        // encodeHeader() ends with the four mask bytes, so they are read back from there. The text
        // "Hi" gives 0x81 0x82, four key bytes and two masked bytes, eight in all.
        const QByteArray maskKey = out.right(4);
        for (qsizetype i = 0; i < payload.size(); ++i)
            out.append(char(payload[i] ^ maskKey[i % 4]));
        return out;
    }
    // Header (with its mask key) announcing length payload bytes.
    static QByteArray encodeHeader(int opcode, quint64 length, bool fin = true)
    {
        // The length is not tied to a payload, so a test can announce more than it sends. Up to
        // 125 it sits in the second byte, up to 65535 in two more bytes, above that in eight, high
        // byte first: 200 becomes 0xFE 0x00 0xC8 after the opcode byte.
        QByteArray out;
        out.append(char((fin ? 0x80 : 0x00) | (opcode & 0x0F)));
        if (length < 126) {
            out.append(char(0x80 | length));
        } else if (length <= 0xFFFF) {
            out.append(char(0x80 | 126));
            out.append(char(length >> 8));
            out.append(char(length & 0xFF));
        } else {
            out.append(char(0x80 | 127));
            for (int shift = 56; shift >= 0; shift -= 8)
                out.append(char((length >> shift) & 0xFF));
        }
        const quint32 mask = QRandomGenerator::global()->generate();
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((mask >> shift) & 0xFF));
        return out;
    }

    void sendRaw(const QByteArray &bytes) { socket.write(bytes); }
    void sendFrame(int opcode, const QByteArray &payload, bool fin = true) { sendRaw(encodeFrame(opcode, payload, fin)); }
    void sendText(const QByteArray &text) { sendFrame(Text, text); }

    QList<QByteArray> texts() const
    {
        QList<QByteArray> out;
        for (const Frame &f : frames) {
            if (f.opcode == Text)
                out.append(f.payload);
        }
        return out;
    }
    int count(int opcode) const
    {
        return int(std::count_if(frames.cbegin(), frames.cend(), [opcode](const Frame &f) { return f.opcode == opcode; }));
    }
    // The number is a total since the client was created, so a second wait has to include the
    // messages already seen.
    bool waitForTexts(int n, int timeoutMs = 5000)
    {
        return waitFor([&] { return texts().size() >= n; }, timeoutMs);
    }
    // A client that stops reading: what the server sends piles up in the
    // kernel's buffers and then in the server.
    void pauseReading()
    {
        // The flag keeps onReadyRead() from draining the socket, and the one-byte limit keeps Qt
        // from pulling more out of the kernel. Without the limit QTcpSocket would go on buffering
        // and the server would never be held up.
        m_paused = true;
        socket.setReadBufferSize(1);
    }
    void resumeReading()
    {
        m_paused = false;
        // 0 lifts the limit. onReadyRead() is then called by hand, because bytes that came in
        // during the pause need not bring another readyRead.
        socket.setReadBufferSize(0);
        onReadyRead();
    }
    bool isConnected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    bool waitForDisconnect(int timeoutMs = 5000)
    {
        return waitFor([this] { return !isConnected(); }, timeoutMs);
    }
    // The code of the server's close frame, -1 when none came.
    int closeCode() const
    {
        // The first close frame decides. Its code is two bytes, high byte first: 0x03 0xE8 is
        // 1000. A close without them gives 1005, the protocol's number for no status received.
        for (const Frame &f : frames) {
            if (f.opcode == Close)
                return f.payload.size() >= 2 ? (quint8(f.payload[0]) << 8) | quint8(f.payload[1]) : 1005;
        }
        return -1;
    }

    QTcpSocket socket;
    QList<Frame> frames;
    bool answerPings;
    bool badFrame = false;

private:
    void onReadyRead()
    {
        if (m_paused)
            return;
        m_buffer.append(socket.readAll());
        // Until the upgrade the buffer holds HTTP. Bytes after the blank line stay in it, since
        // the first frames may come in the same read as the reply.
        if (!m_upgraded) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = m_buffer.left(end);
            m_buffer.remove(0, end + 4);
            m_upgraded = head.startsWith("HTTP/1.1 101") && head.contains("Sec-WebSocket-Accept: " + m_expectedAccept);
            if (!m_upgraded)
                return;
        }
        // One read can bring several frames or part of one. Bytes are removed only once a frame is
        // complete, so each early return leaves the buffer as it is and the next read starts again
        // at the header.
        for (;;) {
            if (m_buffer.size() < 2)
                return;
            const quint8 b0 = quint8(m_buffer[0]);
            const quint8 b1 = quint8(m_buffer[1]);
            quint64 length = b1 & 0x7F;
            qsizetype at = 2;
            if (length == 126) {
                if (m_buffer.size() < 4)
                    return;
                length = (quint8(m_buffer[2]) << 8) | quint8(m_buffer[3]);
                at = 4;
            } else if (length == 127) {
                if (m_buffer.size() < 10)
                    return;
                length = 0;
                for (int i = 0; i < 8; ++i)
                    length = (length << 8) | quint8(m_buffer[2 + i]);
                at = 10;
            }
            if (b1 & 0x80)
                badFrame = true;  // servers must not mask
            // The checks above make sure that the header is in the buffer, so the subtraction
            // cannot go negative. Adding at to a 64-bit length instead could wrap around.
            if (quint64(m_buffer.size() - at) < length)
                return;
            const int opcode = b0 & 0x0F;
            const bool fin = b0 & 0x80;
            const QByteArray payload = m_buffer.mid(at, qsizetype(length));
            m_buffer.remove(0, at + qsizetype(length));
            // Control frames may come between the pieces of a message, so they are listed at once
            // and leave m_partial alone. Text "ab" without fin, a ping, then continuation "cd"
            // with fin yields the ping and then the text "abcd".
            if (opcode >= Close) {
                frames.append({opcode, payload});
                if (opcode == Ping && answerPings)
                    sendFrame(Pong, payload);
                continue;
            }
            // Data frames may come in pieces; keep whole messages.
            if (opcode != Continuation)
                m_partial = {opcode, {}};
            m_partial.payload += payload;
            if (fin)
                frames.append(m_partial);
        }
    }

    QByteArray m_buffer;
    Frame m_partial;
    QByteArray m_expectedAccept;
    bool m_upgraded = false;
    bool m_paused = false;
};

// Collects every log line while alive.
class LogCapture
{
public:
    LogCapture()
    {
        // Cleared before the handler goes in, so lines of an earlier capture do not count.
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }

    static QStringList &lines()
    {
        // Static because a Qt message handler is a plain function with no object to reach. The
        // lines stay readable after the capture ends, until the next one clears them.
        static QStringList list;
        return list;
    }
    int count(const QString &line) const { return int(lines().count(line)); }
    bool contains(const QString &line) const { return lines().contains(line); }
    QStringList matching(const QString &prefix) const
    {
        QStringList out;
        for (const QString &l : lines()) {
            if (l.startsWith(prefix))
                out.append(l);
        }
        return out;
    }

private:
    // Lines are kept and not passed on to the previous handler, so they do not show in the test's
    // output.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message) { lines().append(message); }
    QtMessageHandler m_previous = nullptr;
};

} // namespace wstest
