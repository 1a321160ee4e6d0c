// Finding stations: the network scan, adding a station by its address and
// the local-address check.

#include "race/racecontrol.h"

#include "server/websocketserver.h"

#include <QJsonDocument>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>

#include <algorithm>

namespace velarc {

namespace {

// 192.168.1.5 equals ::ffff:192.168.1.5; unlike TolerantConversion, ::1 does
// not equal 127.0.0.1 here (the loopback test decides about those).
constexpr QHostAddress::ConversionMode kMappedForms =
    QHostAddress::ConversionMode(QHostAddress::ConvertV4MappedToIPv4 | QHostAddress::ConvertV4CompatToIPv4);

// One view serves the whole process and starts as the system's on first use. The set and reset
// functions assign into this same object, so a reference obtained earlier shows the new view.
RaceNetworkView &currentView()
{
    static RaceNetworkView view = RaceNetworkView::system();
    return view;
}

// Message and frame size are both capped at the server's own limit, because any machine that
// listens on the port may answer a probe. The parent owns the socket, but a finished probe deletes
// it sooner.
QWebSocket *makeProbeSocket(QObject *parent)
{
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::Version13, parent);
    socket->setMaxAllowedIncomingMessageSize(quint64(WebSocketServer::kMaxIncomingMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(WebSocketServer::kMaxIncomingMessageBytes));
    return socket;
}

quint32 resultKey(const QString &result)
{
    return QHostAddress(result.section(QLatin1Char('|'), 0, 0)).toIPv4Address();
}

} // namespace

// State of one scan, kept alive by the shared pointers in the sockets' handlers. Hosts move from
// queue through a TCP attempt (inFlight) to openHosts, and then through a WebSocket probe
// (probesLeft) to results.
struct RaceControl::ScanState
{
    QStringList queue;
    QStringList openHosts;
    QList<QString> results;
    int inFlight = 0;
    int probesLeft = 0;
    ScanCallback callback;
};

void RaceControl::setNetworkView(const RaceNetworkView &view)
{
    currentView() = view;
}

void RaceControl::resetNetworkView()
{
    currentView() = RaceNetworkView::system();
}

const RaceNetworkView &RaceControl::networkView()
{
    return currentView();
}

bool RaceControl::isLocalAddress(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    // Host names are not resolved: apart from "localhost", text that is no address literal gives a
    // null address and counts as not local.
    if (address.isNull())
        return false;
    const RaceNetworkView &view = currentView();
    // Either function of a view may be empty: without a loopback test the check goes on to the
    // interfaces, and without interfaces the answer is false.
    if (view.isLoopback && view.isLoopback(address))
        return true;
    if (!view.interfaces)
        return false;
    const QList<RaceNetworkInterface> interfaces = view.interfaces();
    for (const RaceNetworkInterface &i : interfaces) {
        for (const QNetworkAddressEntry &e : i.entries) {
            if (e.ip().isEqual(address, kMappedForms))
                return true;
        }
    }
    return false;
}

QStringList RaceControl::scanCandidates(const QList<RaceNetworkInterface> &interfaces)
{
    QStringList out;
    QSet<quint32> swept;
    for (const RaceNetworkInterface &i : interfaces) {
        if (!i.flags.testFlag(QNetworkInterface::IsUp) || !i.flags.testFlag(QNetworkInterface::IsRunning)
            || i.flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &e : i.entries) {
            const QHostAddress ip = e.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLinkLocal())
                continue;
            const quint32 own = ip.toIPv4Address();
            const quint32 base = own & 0xFFFFFF00u;
            if (swept.contains(base))
                continue;
            swept.insert(base);
            for (quint32 n = 1; n <= 254; ++n) {
                if (base + n != own)
                    out << QHostAddress(base + n).toString();
            }
        }
    }
    return out;
}

void RaceControl::sortScanResults(QList<QString> &results)
{
    std::sort(results.begin(), results.end(),
              [](const QString &a, const QString &b) { return resultKey(a) < resultKey(b); });
}

// ---- scan ----

void RaceControl::scanNetwork(ScanCallback callback)
{
    auto scan = std::make_shared<ScanState>();
    scan->callback = std::move(callback);
    const RaceNetworkView &view = currentView();
    // A view without interfaces leaves the queue empty, and the callback then gets an empty list
    // before this function returns.
    if (view.interfaces)
        scan->queue = scanCandidates(view.interfaces());
    scanPump(scan);
}

// Keeps up to MaxScanAttempts connects running; each one that ends calls back here to refill the
// gap. With the default 600 ms limit, 253 silent hosts take about four rounds of 64, some 2.4 s.
void RaceControl::scanPump(const std::shared_ptr<ScanState> &scan)
{
    if (scan->queue.isEmpty() && scan->inFlight == 0) {
        scanProbe(scan);
        return;
    }
    while (scan->inFlight < MaxScanAttempts && !scan->queue.isEmpty()) {
        const QString host = scan->queue.takeFirst();
        ++scan->inFlight;
        auto *socket = new QTcpSocket(this);
        // Connected, error and timeout can each end the attempt. The flag is shared by all copies
        // of finish, so inFlight goes down once per socket whichever comes first.
        auto done = std::make_shared<bool>(false);
        auto finish = [this, scan, socket, done, host](bool open) {
            if (*done)
                return;
            *done = true;
            if (open)
                scan->openHosts << host;
            // Must precede abort(), whose signals would otherwise reach the handlers again.
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            --scan->inFlight;
            if (scan->queue.isEmpty() && scan->inFlight == 0)
                scanProbe(scan);
            else
                scanPump(scan);
        };
        connect(socket, &QTcpSocket::connected, this, [finish] { finish(true); });
        connect(socket, &QTcpSocket::errorOccurred, this, [finish] { finish(false); });
        // The socket is the timer's context, so a timeout still pending when the socket is deleted
        // goes with it.
        QTimer::singleShot(m_timing.scanConnectMs, socket, [finish] { finish(false); });
        socket->connectToHost(host, quint16(m_stationPort));
    }
}

void RaceControl::scanProbe(const std::shared_ptr<ScanState> &scan)
{
    if (scan->openHosts.isEmpty()) {
        // Taking the callback out of the state before the call means it cannot run twice and the
        // state no longer holds what it captured.
        const ScanCallback cb = std::exchange(scan->callback, {});
        if (cb)
            cb({});
        return;
    }
    // Set to the full count before any socket opens; counting up inside the loop could let an
    // early failure reach zero and report too soon.
    scan->probesLeft = int(scan->openHosts.size());
    const QStringList hosts = scan->openHosts;
    for (const QString &host : hosts) {
        QWebSocket *socket = makeProbeSocket(this);
        auto done = std::make_shared<bool>(false);
        auto finish = [this, scan, socket, done](const QString &result) {
            if (*done)
                return;
            *done = true;
            // An empty result stands for an error or a timeout: that host is left out, but still
            // counts towards the end of the scan.
            if (!result.isEmpty())
                scan->results << result;
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            if (--scan->probesLeft == 0) {
                sortScanResults(scan->results);
                const ScanCallback cb = std::exchange(scan->callback, {});
                if (cb)
                    cb(scan->results);
            }
        };
        connect(socket, &QWebSocket::connected, this,
                [socket] { socket->sendTextMessage(QStringLiteral("{\"event\":\"get_app_version\"}")); });
        connect(socket, &QWebSocket::textMessageReceived, this, [finish, host](const QString &text) {
            // Text that is not a JSON object yields an empty event name. Such messages and other
            // events are skipped, and the probe waits on until its answer or scanProbeMs.
            const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
            if (o.value(QLatin1String("event")).toString() != QLatin1String("get_app_version"))
                return;
            finish(host + QLatin1Char('|')
                   + o.value(QLatin1String("data")).toObject().value(QLatin1String("version")).toString());
        });
        connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [finish] { finish(QString()); });
        QTimer::singleShot(m_timing.scanProbeMs, socket, [finish] { finish(QString()); });
        socket->open(stationUrl(host, m_stationPort));
    }
}

// ---- adding ----

void RaceControl::addStationByAddress(const QString &hostArgument, AddCallback callback)
{
    const QString host = hostArgument.trimmed();
    if (host.isEmpty() || isLocalAddress(host)) {
        if (callback)
            callback(false);
        return;
    }
    // Finds a station by exact host text and port, so a host name and its address count as two
    // stations. It reads the list at the time of the call, which lets finish repeat the lookup
    // after the probe.
    auto known = [this, host]() -> QString {
        for (const RaceStation &st : std::as_const(m_stations)) {
            if (st.host == host && st.port == m_stationPort)
                return st.id;
        }
        return QString();
    };
    if (const QString id = known(); !id.isEmpty()) {
        setIncluded(id, true);
        if (callback)
            callback(true);
        return;
    }
    QWebSocket *socket = makeProbeSocket(this);
    auto done = std::make_shared<bool>(false);
    auto finish = [this, socket, done, host, known, callback](bool ok) {
        if (*done)
            return;
        *done = true;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        if (!ok) {
            if (callback)
                callback(false);
            return;
        }
        // A second add of the same host may have finished while this probe ran.
        if (const QString id = known(); !id.isEmpty()) {
            setIncluded(id, true);
            if (callback)
                callback(true);
            return;
        }
        // Added before the callback runs, so the callback already finds the station in the list.
        addProbed(host);
        if (callback)
            callback(true);
    };
    // A completed WebSocket handshake is proof enough here; unlike the scan, no version is asked
    // for.
    connect(socket, &QWebSocket::connected, this, [finish] { finish(true); });
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [finish] { finish(false); });
    QTimer::singleShot(m_timing.addProbeMs, socket, [finish] { finish(false); });
    socket->open(stationUrl(host, m_stationPort));
}

// Expects a host that the caller has just checked against the list, as there is no duplicate test
// here.
void RaceControl::addProbed(const QString &host)
{
    RaceStation st;
    st.id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    // Numbered before the append: with two stations in the list the new one becomes "Station 3".
    st.name = tr("Station %1").arg(m_stations.size() + 1);
    st.host = host;
    st.port = m_stationPort;
    st.state = RaceStationState::Connecting;
    m_stations.append(st);
    m_included.append(st.id);
    // Before the start no link is opened here; openIncludedStations() later covers the station
    // through the included list.
    if (m_started)
        openStation(st.id);
    saveSettings();
    emit stationsChanged();
}

} // namespace velarc
