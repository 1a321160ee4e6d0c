/*
 * Serves a small HTTP panel through which a browser can watch and operate the motion controller.
 * Each accepted socket gets an entry in m_connections; onReadyRead gathers one request there,
 * handleRequest checks the token, route picks the handler, and answer sends the reply and closes.
 * Handlers translate query parameters into controller calls and hold no motion state themselves.
 * Controller messages flow the other way into a bounded log, which the page polls through the
 * status reply. The token is drawn in start(), so URLs from an earlier run stop working after a
 * restart.
 */
#include "motion/motionwebpanel.h"

#include "motion/motionsystemcontroller.h"
#include "server/preferredlanaddress.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

// The page lives in a static library: register its resource by hand.
static void initWebResources()
{
    // Q_INIT_RESOURCE has to be used outside any namespace, which is why this function sits above
    // velarc.
    Q_INIT_RESOURCE(web);
}

namespace velarc {

namespace {

const QString kReady = QStringLiteral("ready");

// The keys match the query parameters saveSettings reads, but two values differ in form: "sl" is a
// boolean here and an integer in the query, and "map" is an array here and a comma-separated list
// there.
QJsonObject settingsObject(const MotionSystemSettings &s)
{
    QJsonArray map;
    for (int slot : s.actuatorSlots)
        map.append(slot);
    return QJsonObject{{QStringLiteral("i"), s.intensity},
                       {QStringLiteral("t"), s.travelMm},
                       {QStringLiteral("s"), s.speedPct},
                       {QStringLiteral("a"), s.accelPct},
                       {QStringLiteral("p"), s.parkMm},
                       {QStringLiteral("st"), s.strokeMm},
                       {QStringLiteral("ss"), s.sleepSeconds},
                       {QStringLiteral("sl"), s.sleepEnabled},
                       {QStringLiteral("map"), map}};
}

// A parameter counts only when present and a decimal integer.
bool intParam(const QUrlQuery &q, const QString &key, int *out)
{
    // On failure *out stays untouched, so callers can pass a field that already holds its default
    // or current value.
    if (!q.hasQueryItem(key))
        return false;
    bool ok = false;
    const int v = q.queryItemValue(key, QUrl::FullyDecoded).toInt(&ok, 10);
    if (ok)
        *out = v;
    return ok;
}

// A malformed value counts as missing: "secs=abc" yields the fallback, just as no "secs" at all
// does.
int intParam(const QUrlQuery &q, const QString &key, int fallback)
{
    int v = fallback;
    intParam(q, key, &v);
    return v;
}

QByteArray text(const QString &s)
{
    return s.toUtf8();
}

} // namespace

MotionWebPanel::MotionWebPanel(MotionSystemController *controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_server(new QTcpServer(this))
{
    initWebResources();
    connect(m_server, &QTcpServer::newConnection, this, &MotionWebPanel::onNewConnection);
    connect(controller, &MotionSystemController::statusLine, this,
            [this](const QString &line) { appendLog(line); });
    connect(controller, &MotionSystemController::errorOccurred, this,
            [this](const QString &message) { appendLog(QStringLiteral("! ") + message); });
}

MotionWebPanel::~MotionWebPanel()
{
    // The sockets are children of the server; they go with it.
    m_connections.clear();
}

// Tries consecutive ports until one can be bound, and gives up after PortAttempts or past 65535.
// When already listening it returns true and keeps the current port and token, so a URL already
// handed out stays valid.
bool MotionWebPanel::start(quint16 firstPort)
{
    if (m_server->isListening())
        return true;
    for (int i = 0; i < PortAttempts; ++i) {
        const int port = int(firstPort) + i;
        if (port > 65535)
            break;
        if (m_server->listen(m_listenAddress, quint16(port))) {
            m_port = quint16(port);
            m_token = newToken();
            // Emitted after port and token are set, so a listener that calls url() at once gets
            // the complete address.
            emit statusChanged();
            return true;
        }
    }
    return false;
}

void MotionWebPanel::stop()
{
    if (!m_server->isListening())
        return;
    // Closes only the listening socket. Connections accepted earlier live on until they are
    // answered, dropped or timed out.
    m_server->close();
    emit statusChanged();
}

bool MotionWebPanel::isListening() const
{
    return m_server->isListening();
}

QString MotionWebPanel::url() const
{
    if (!m_server->isListening())
        return QString();
    // A wildcard listen address is nothing another device can open, so the URL then names the
    // preferred LAN address instead.
    const QString host = (m_listenAddress == QHostAddress(QHostAddress::AnyIPv4)
                          || m_listenAddress == QHostAddress(QHostAddress::Any))
                             ? preferredLanAddress()
                             : m_listenAddress.toString();
    return QStringLiteral("http://%1:%2/?k=%3").arg(host).arg(m_port).arg(m_token);
}

// Sequence numbers keep rising when old entries fall out, so a client can ask for everything after
// the last number it saw.
void MotionWebPanel::appendLog(const QString &text)
{
    ++m_seq;
    m_log.append({m_seq, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), text});
    while (m_log.size() > MaxLogEntries)
        m_log.removeFirst();
}

QString MotionWebPanel::newToken()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    // Each character takes five bits, the exact index range of the 32-letter alphabet, so no
    // letter is favoured; an index of 26 gives '2'. One 64-bit draw is enough for twelve
    // characters, and a longer token would need more bits.
    quint64 bits = QRandomGenerator::system()->generate64();
    QString token;
    for (int i = 0; i < TokenCharacters; ++i) {
        token.append(QLatin1Char(alphabet[bits & 31]));
        bits >>= 5;
    }
    return token;
}

// ---------------------------------------------------------------- connections

void MotionWebPanel::onNewConnection()
{
    // One newConnection signal can stand for several waiting sockets, so the queue is drained
    // until it returns null.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        const QHostAddress peer = socket->peerAddress();
        if (!makeRoomFor(peer)) {
            // No signals are connected yet, so onDisconnected will not run for this socket and it
            // has to be deleted here.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Connection connection;
        connection.peer = peer;
        connection.order = ++m_accepted;
        m_connections.insert(socket, connection);
        // One byte more than the limit lets onReadyRead tell an oversized request from one that
        // just fits, while a client still cannot make the socket buffer more than that.
        socket->setReadBufferSize(MaxRequestBytes + 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onDisconnected(socket); });
        // Incomplete requests, and replies a client never takes, end here.
        QTimer::singleShot(m_requestTimeoutMs, socket, [socket] { socket->abort(); });
        // Bytes that arrived before the connect above have already had their readyRead, so they
        // are picked up by hand.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

int MotionWebPanel::tokenlessConnections() const
{
    return int(std::count_if(m_connections.cbegin(), m_connections.cend(),
                             [](const Connection &c) { return !c.tokenShown; }));
}

// Applies two limits in turn. An address with too many connections that have not shown the token
// loses its own oldest one; then, if the table is still full, the oldest such connection from any
// address goes. Returns false only when the table is full of connections that have shown the
// token, and the newcomer is then refused.
bool MotionWebPanel::makeRoomFor(const QHostAddress &peer)
{
    int tokenlessHere = 0;
    for (const Connection &c : std::as_const(m_connections)) {
        if (!c.tokenShown && c.peer == peer)
            ++tokenlessHere;
    }
    if (tokenlessHere >= MaxTokenlessPerAddress)
        dropOldestTokenless(&peer);
    // The phone opens a new connection for every request: it must get in
    // even when strangers from many addresses hold the rest.
    if (m_connections.size() >= MaxConnections)
        return dropOldestTokenless(nullptr);
    return true;
}

// A null peer means any address. Age is judged by the accept counter, not by time, so the smallest
// order is the oldest.
bool MotionWebPanel::dropOldestTokenless(const QHostAddress *peer)
{
    QTcpSocket *oldest = nullptr;
    quint64 order = 0;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it->tokenShown || (peer && it->peer != *peer))
            continue;
        if (!oldest || it->order < order) {
            oldest = it.key();
            order = it->order;
        }
    }
    if (!oldest)
        return false;
    // The entry goes first because abort() can emit disconnected at once; onDisconnected then
    // finds nothing left to remove.
    m_connections.remove(oldest);
    oldest->abort();
    oldest->deleteLater();
    return true;
}

// May run many times for one request, since TCP delivers it in arbitrary pieces. The buffer
// collects them until the blank line that ends the headers; a request body is not read.
void MotionWebPanel::onReadyRead(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end()) {
        socket->readAll();
        return;
    }
    if (it->answered) {
        socket->readAll(); // one request per connection
        return;
    }
    it->buffer.append(socket->read(MaxRequestBytes + 1 - it->buffer.size()));
    if (!it->tokenShown) {
        // The token is in the request line: from its end on the connection
        // is the phone's and no longer gives way to newer ones.
        const qsizetype lineEnd = it->buffer.indexOf("\r\n");
        QByteArray method;
        QUrl target;
        if (lineEnd >= 0 && parseRequestLine(it->buffer.left(lineEnd), &method, &target))
            it->tokenShown = tokenMatches(QUrlQuery(target));
    }
    const qsizetype end = it->buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // A buffer of exactly MaxRequestBytes may still wait for more; one byte beyond that
        // without a blank line is refused.
        if (it->buffer.size() > MaxRequestBytes) {
            it->answered = true;
            it->buffer.clear();
            answer(socket, encodeReply({400, "text/plain", "bad request"}));
        }
        return;
    }
    // The blank line can end on the one extra byte that was read, which still makes the request
    // too long.
    if (end + 4 > MaxRequestBytes) {
        it->answered = true;
        it->buffer.clear();
        answer(socket, encodeReply({400, "text/plain", "bad request"}));
        return;
    }
    // The request is copied out and the entry finished with before the handler and answer() run,
    // because closing the socket can erase the entry and leave the iterator dangling.
    const QByteArray request = it->buffer.left(end + 4);
    it->answered = true;
    it->buffer.clear();
    answer(socket, handleRequest(request));
}

void MotionWebPanel::answer(QTcpSocket *socket, const QByteArray &reply)
{
    socket->write(reply);
    // Flushes the reply first; the socket goes once it is disconnected.
    socket->disconnectFromHost();
}

void MotionWebPanel::onDisconnected(QTcpSocket *socket)
{
    m_connections.remove(socket);
    // Runs inside the socket's own signal, so deletion has to wait for the event loop.
    socket->deleteLater();
}

// ---------------------------------------------------------------- requests

QByteArray MotionWebPanel::handleRequest(const QByteArray &request)
{
    const qsizetype lineEnd = request.indexOf("\r\n");
    QByteArray method;
    QUrl target;
    if (!parseRequestLine(lineEnd < 0 ? request : request.left(lineEnd), &method, &target))
        return encodeReply({400, "text/plain", "bad request"});
    const QUrlQuery query(target);
    // Checked before routing, so without the token an unknown path gets the same 403 as an
    // existing one.
    if (!tokenMatches(query))
        return encodeReply({403, "text/plain", "forbidden"});
    return encodeReply(route(method, target.path(QUrl::FullyDecoded), query));
}

// Needs only a method and a target. Repeated spaces are skipped and the protocol version is
// ignored, so "GET /status" parses as well as "GET  /status HTTP/1.1".
bool MotionWebPanel::parseRequestLine(const QByteArray &line, QByteArray *method, QUrl *target)
{
    QList<QByteArray> words;
    for (const QByteArray &p : line.split(' ')) {
        if (!p.isEmpty())
            words.append(p);
    }
    if (words.size() < 2)
        return false;
    *method = words.at(0);
    *target = QUrl::fromEncoded(words.at(1));
    return true;
}

bool MotionWebPanel::tokenMatches(const QUrlQuery &query) const
{
    if (m_token.isEmpty())
        return false;
    const QStringList values = query.allQueryItemValues(QStringLiteral("k"), QUrl::FullyDecoded);
    // Exactly one "k" is accepted; a repeated parameter is refused rather than choosing one of the
    // values.
    if (values.size() != 1)
        return false;
    const QByteArray given = values.first().toUtf8();
    const QByteArray wanted = m_token.toUtf8();
    if (given.size() != wanted.size())
        return false;
    // Compare in constant time: the reply time tells nothing about a guess.
    int diff = 0;
    for (qsizetype i = 0; i < given.size(); ++i)
        diff |= given.at(i) ^ wanted.at(i);
    return diff == 0;
}

// Every status without its own case is labelled "Conflict", which suits the 409 replies here; a
// new status needs a case of its own. The length is counted in bytes of the encoded body, not in
// characters.
QByteArray MotionWebPanel::encodeReply(const Reply &reply)
{
    QByteArray reason;
    switch (reply.status) {
    case 200: reason = "OK"; break;
    case 400: reason = "Bad Request"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    default: reason = "Conflict"; break;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason + "\r\n";
    out += "Content-Type: " + reply.type + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += reply.body;
    return out;
}

// Method and path must both fit, otherwise the request ends in the 404 below. The paths that move
// the platform take POST only, so merely opening such a link in a browser starts nothing.
MotionWebPanel::Reply MotionWebPanel::route(const QByteArray &method, const QString &path,
                                            const QUrlQuery &query)
{
    const bool get = method == "GET";
    const bool post = method == "POST";
    if (get && (path == QLatin1String("/") || path == QLatin1String("/index.html")))
        return page();
    if (get && path == QLatin1String("/status"))
        return {200, "application/json", statusJson(intParam(query, QStringLiteral("since"), 0))};
    if (path == QLatin1String("/cfg"))
        return get ? Reply{200, "application/json", settingsJson()} : saveSettings(query);
    if (post && path == QLatin1String("/test"))
        return startTest(query);
    if (post && path == QLatin1String("/buzz"))
        return buzz(query);
    if (post && path == QLatin1String("/move"))
        return move(query);
    if (post
        && (path == QLatin1String("/release") || path == QLatin1String("/home")
            || path == QLatin1String("/cal")))
        return simpleCommand(path);
    return {404, "text/plain", "not found"};
}

MotionWebPanel::Reply MotionWebPanel::page() const
{
    QFile f(QStringLiteral(":/web/motion-panel.html"));
    if (!f.open(QIODevice::ReadOnly)) {
        // Sent with status 200 so the browser shows a readable note when the resource cannot be
        // opened.
        return {200, "text/html; charset=utf-8",
                "<!doctype html><title>ORN Motion</title><p>Web panel page missing from this build."};
    }
    return {200, "text/html; charset=utf-8", f.readAll()};
}

// Returns the whole state but only the log entries after since: with entries 38 to 42 held,
// since=40 returns 41 and 42. The client passes the returned "seq" as its next since.
QByteArray MotionWebPanel::statusJson(int since) const
{
    QJsonObject axes;
    const QMap<int, int> positions = m_controller->axisPositions();
    for (auto it = positions.cbegin(); it != positions.cend(); ++it)
        axes.insert(QString::number(it.key()), it.value());
    QJsonArray log;
    for (const LogEntry &e : m_log) {
        if (e.seq > since)
            log.append(QJsonArray{e.seq, e.time, e.text});
    }
    const QJsonObject o{{QStringLiteral("connected"), m_controller->isConnected()},
                        {QStringLiteral("state"), m_controller->controllerState()},
                        {QStringLiteral("platform"), m_controller->platformDof()},
                        {QStringLiteral("testRunning"), m_controller->isTestRunning()},
                        {QStringLiteral("sleep"), QString(m_controller->sleepFlag())},
                        {QStringLiteral("mapConfirmed"), m_controller->mapConfirmed()},
                        {QStringLiteral("live"), m_controller->isLive()},
                        {QStringLiteral("axes"), axes},
                        {QStringLiteral("cfg"), settingsObject(m_controller->settings())},
                        {QStringLiteral("log"), log},
                        {QStringLiteral("seq"), m_seq}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray MotionWebPanel::settingsJson() const
{
    return QJsonDocument(settingsObject(m_controller->settings())).toJson(QJsonDocument::Compact);
}

MotionWebPanel::Reply MotionWebPanel::saveSettings(const QUrlQuery &q)
{
    if (m_controller->isTestRunning())
        return {409, "text/plain", "test running - wait"};
    // Starting from the current settings means that parameters left out of the query keep their
    // values.
    MotionSystemSettings s = m_controller->settings();
    bool taken = false;
    // Records that at least one parameter was readable; a malformed one leaves its field alone and
    // does not spoil the others.
    const auto take = [&](const char *key, int *field) {
        if (intParam(q, QLatin1String(key), field))
            taken = true;
    };
    take("st", &s.strokeMm);
    take("i", &s.intensity);
    take("t", &s.travelMm);
    take("s", &s.speedPct);
    take("a", &s.accelPct);
    take("p", &s.parkMm);
    take("ss", &s.sleepSeconds);
    int sleep = 0;
    if (intParam(q, QStringLiteral("sl"), &sleep)) {
        s.sleepEnabled = sleep != 0;
        taken = true;
    }
    if (q.hasQueryItem(QStringLiteral("map"))) {
        const QStringList pieces = q.queryItemValue(QStringLiteral("map"), QUrl::FullyDecoded)
                                       .split(QLatin1Char(','), Qt::KeepEmptyParts);
        // A list of any other length is ignored as a whole, so the mapping is never half replaced.
        // Ranges and duplicates are not checked here; bringing a record into range is the job of
        // clampSettings.
        if (pieces.size() == 6) {
            for (int k = 0; k < 6; ++k)
                s.actuatorSlots[size_t(k)] = pieces.at(k).toInt(); // 0 when not a number
            taken = true;
        }
    }
    if (!taken)
        return {400, "text/plain", "bad params"};
    m_controller->applySettings(s);
    appendLog(QStringLiteral("Settings saved from the web panel"));
    return {200, "text/plain", "saved & applied"};
}

// An empty result means a test may start; otherwise the text goes to the client as the reason. The
// connection is checked first so that an unplugged board is not reported as a wrong state.
QString MotionWebPanel::testBlocker() const
{
    if (!m_controller->isConnected())
        return QStringLiteral("controller not connected");
    if (m_controller->isTestRunning())
        return QStringLiteral("test already running");
    if (m_controller->controllerState() != kReady)
        return QStringLiteral("controller is \"%1\" - needs \"ready\"").arg(m_controller->controllerState());
    return QString();
}

// Any "kind" other than "haptic" or "single", including none, is taken as a degree-of-freedom
// test. That one must name its "dof", while the other parameters have defaults. The controller can
// still refuse, which gives 409 rather than 400.
MotionWebPanel::Reply MotionWebPanel::startTest(const QUrlQuery &q)
{
    const QString blocker = testBlocker();
    if (!blocker.isEmpty())
        return {409, "text/plain", text(blocker)};
    const int secs = intParam(q, QStringLiteral("secs"), 5);
    const QString kind = q.queryItemValue(QStringLiteral("kind"), QUrl::FullyDecoded);
    bool started = false;
    if (kind == QLatin1String("haptic")) {
        started = m_controller->startHapticTest(-1, intParam(q, QStringLiteral("amp"), 5),
                                                intParam(q, QStringLiteral("hz"), 30), secs);
    } else if (kind == QLatin1String("single")) {
        const int axis = intParam(q, QStringLiteral("axis"), -1);
        if (axis < -1 || axis > 5)
            return {400, "text/plain", "bad params"};
        started = m_controller->startTest(axis, intParam(q, QStringLiteral("travel"), 30),
                                          intParam(q, QStringLiteral("hz"), 50), secs);
    } else {
        int dof = -1;
        if (!intParam(q, QStringLiteral("dof"), &dof) || dof < 0 || dof > 4)
            return {400, "text/plain", "bad params"};
        int percent = 30;
        // "travel" takes precedence over "force": travel=40&force=60 gives 40, force=60 alone
        // gives 60, and neither gives 30.
        if (!intParam(q, QStringLiteral("travel"), &percent))
            percent = intParam(q, QStringLiteral("force"), 30);
        started = m_controller->startDofTest(dof, percent, intParam(q, QStringLiteral("hz"), 50), secs);
    }
    if (!started)
        return {409, "text/plain", "test refused"};
    return {200, "text/plain", "test started"};
}

// A short haptic test with fixed strength, frequency and length; the client chooses just the axis.
// A missing or unreadable axis means 0, while axis=7 is answered with 400.
MotionWebPanel::Reply MotionWebPanel::buzz(const QUrlQuery &q)
{
    const QString blocker = testBlocker();
    if (!blocker.isEmpty())
        return {409, "text/plain", text(blocker)};
    const int axis = intParam(q, QStringLiteral("axis"), 0);
    if (axis < -1 || axis > 5)
        return {400, "text/plain", "bad params"};
    if (!m_controller->startHapticTest(axis, 20, 8, 2))
        return {409, "text/plain", "buzz refused"};
    return {200, "text/plain", "buzzing"};
}

MotionWebPanel::Reply MotionWebPanel::move(const QUrlQuery &q)
{
    int axis = 0;
    int mm = 0;
    // Both values are required, because a default could drive an actuator somewhere nobody asked
    // for. Whether they are acceptable is left to moveActuator.
    if (!intParam(q, QStringLiteral("axis"), &axis) || !intParam(q, QStringLiteral("mm"), &mm))
        return {400, "text/plain", "bad params"};
    if (!m_controller->moveActuator(axis, mm))
        return {409, "text/plain", "move refused (need connected + ready, no test)"};
    // Repeats the requested numbers; it is not a position read back from the board.
    return {200, "text/plain", text(QStringLiteral("ax%1 -> %2mm").arg(axis).arg(mm))};
}

MotionWebPanel::Reply MotionWebPanel::simpleCommand(const QString &path)
{
    if (!m_controller->isConnected())
        return {409, "text/plain", "controller not connected"};
    // Handled before the test check so that a release also gets through while a test is running;
    // homing and calibration have to wait.
    if (path == QLatin1String("/release")) {
        m_controller->release();
        return {200, "text/plain", "released"};
    }
    if (m_controller->isTestRunning())
        return {409, "text/plain", "test running - wait"};
    // route() passes only three paths, so what reaches the else branch is "/cal".
    if (path == QLatin1String("/home"))
        m_controller->home();
    else
        m_controller->toggleCalibration();
    return {200, "text/plain", "ok"};
}

} // namespace velarc
