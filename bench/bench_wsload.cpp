// Load harness for the API server, in two parts.
//
// The plain server: 50 WebSocket clients in a separate process on loopback,
// each subscribed to a ~200-byte push that a test handler emits every 16 ms,
// each sending one request per period on a precise timer at a random phase.
// Reports the request round trip (median, p99, max) and, per client, the
// pushes received against those emitted while it was subscribed.
//
// The real API: the real controller transmitting to the simulated
// transmitter, which streams telemetry back, with every API handler
// registered. The clients subscribe to the input, lounge-live and telemetry
// pushes and send, each once per period, the queries of every handler in
// turn with every fourth request a "lounge_heartbeat". Reports the round trip
// per run and per event, the pushes lost, and the interval between the RC
// frames the simulated transmitter received meanwhile. Requests that write
// the profile file run apart: one client, one a second.
//
// With --window the real API is the main window's own: the window is shown
// on the RC-car page with pinned telemetry tiles, and its server, which
// shares the GUI thread with every paint of the window, takes the load.
// Needs a Qt platform (offscreen, or xcb under Xvfb); --reduce-motion stills
// the animated backdrop, to tell its cost apart.
//
//   bench_wsload [--run plain|api|all] [--seconds N] [--clients N] [--periods 100,20]
//                [--profile-seconds N] [--window] [--reduce-motion] [--trace]
//
// --trace (with --window) records every delivery on the GUI thread and
// splits each request slower than 3 ms into its waits: until its handler
// ran, until the reply was written to the kernel, until the client read it;
// with what ran on the GUI thread meanwhile.
//
// The same program is the client process (started with --client or
// --api-client).

#include "app/mainwindow.h"
#include "core/devicesecurity.h"
#include "core/velarccontroller.h"
#include "kivoui/motion.h"
#include "kivoui/theme.h"
#include "server/mdnsresponder.h"
#include "server/websocketserver.h"
#include "server/wshandler.h"
#include "sim/apirig.h"
#include "app/windowrig.h"
#include "timedapplication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWindow>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// Measures request round trips and push delivery of the WebSocket server under many clients. The
// server role starts this same executable again as a child process, which plays all the clients
// and prints one JSON object on stdout for the parent to read and report. Each client subscribes,
// asks the server for a first push count, sends timed requests and asks for a last count, so the
// pushes it should have received come from the server's own counting. The plain run uses a
// synthetic handler; both API runs fill an ApiStage and share runApiLoad.
constexpr int kPushIntervalMs = 16;
const QString kPushName = QStringLiteral("event_bench_state");

// ---------------------------------------------------------------- server side

class BenchHandler : public velarc::WsHandler
{
public:
    BenchHandler()
        : velarc::WsHandler(nullptr)
    {
        // A precise timer keeps to about a millisecond, while Qt's default coarse type may stray
        // by five percent of the interval.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kPushIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { pushState(); });
    }

    QStringList supportedEvents() const override { return {"get_bench_state", "get_bench_seq"}; }

    QJsonObject handle(const QString &event, const QJsonObject &data) override
    {
        // Counting, pushing and answering all happen on the server's thread, so this number marks
        // an exact place in the sequence: pushes up to it were emitted before the answer, later
        // ones after it.
        if (event == QLatin1String("get_bench_seq"))
            return {{"event", event}, {"data", QJsonObject{{"seq", m_seq}}}};
        // A small query answer, echoing the request's number.
        return {{"event", event},
                {"data", QJsonObject{{"i", data.value("i")}, {"running", true}, {"channels", 16}}}};
    }

    void startPushing() { m_timer.start(); }
    void stopPushing() { m_timer.stop(); }
    int pushes() const { return m_seq; }
    int pushBytes() const { return m_lastBytes; }

private:
    void pushState()
    {
        // Raised before the push is emitted, so the first push carries 1 and m_seq is the number
        // of the latest one.
        ++m_seq;
        // About the size of the input-state push: a few axes and flags.
        const QJsonObject data{{"seq", m_seq},
                               {"steering", 0.1234 + m_seq % 7},
                               {"throttle", 0.5},
                               {"brake", 0.0},
                               {"clutch", 0.0},
                               {"gear", 3},
                               {"buttons", QJsonArray{0, 0, 1, 0, 0, 0, 0, 0}},
                               {"channels", QJsonArray{992, 992, 172, 1811, 992, 992, 992, 992}},
                               {"connected", true}};
        // Measured once, on the first push, with the event name around the data as a client sees
        // it; 0 means not measured yet. Later pushes differ by a few bytes as seq gains digits.
        if (m_lastBytes == 0)
            m_lastBytes = int(QJsonDocument(QJsonObject{{"event", kPushName}, {"data", data}})
                                  .toJson(QJsonDocument::Compact).size());
        emit pushEvent(kPushName, data);
    }

    QTimer m_timer;
    int m_seq = 0;
    int m_lastBytes = 0;
};

// In milliseconds. All three stay zero when percentiles() gets no samples.
struct Percentiles
{
    double median = 0, p99 = 0, max = 0;
};

// Runs one child per period, one after the other, against the same server. Returns 0 when every
// run met the goal, 2 when one missed it, and 1 at once when the server or a child did not start
// or a child gave no result.
int runServer(int seconds, int clients, const QList<int> &periods)
{
    velarc::WebSocketServer server(nullptr);
    velarc::MdnsResponder::Endpoints mdns;
    // Keeps the mDNS responder on loopback and out of the multicast group, with a port chosen by
    // the system, so a run neither needs the standard port nor talks to the network.
    mdns.bindAddress = QHostAddress::LocalHost;
    mdns.port = 0;
    mdns.answerAddress = QHostAddress::LocalHost;
    mdns.answerPort = 9;
    mdns.joinGroup = false;
    server.setMdnsEndpoints(mdns);
    BenchHandler handler;
    server.registerHandler(&handler);
    // Port 0 lets the system choose a free port; the child is told the real one through
    // serverPort().
    if (!server.start(0, QHostAddress::LocalHost)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    handler.startPushing();

    int status = 0;
    for (int period : periods) {
        QProcess client;
        // Only stderr is passed through. stdout stays captured because it carries the child's JSON
        // result.
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The difference taken after the run also covers the child's start and its connecting, so
        // it comes out larger than the number a single client expects.
        const int pushesBefore = handler.pushes();
        client.start(QCoreApplication::applicationFilePath(),
                     {"--client", QString::number(server.serverPort()), QString::number(period),
                      QString::number(seconds), QString::number(clients)});
        QEventLoop loop;
        QObject::connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
        if (!client.waitForStarted()) {
            std::fprintf(stderr, "cannot start the client process\n");
            return 1;
        }
        // The server and the push timer live on this thread, so the wait for the child has to run
        // an event loop. A blocking wait would stop every answer and push.
        loop.exec();
        const QJsonObject r = QJsonDocument::fromJson(client.readAllStandardOutput()).object();
        if (r.isEmpty()) {
            std::fprintf(stderr, "client process gave no result\n");
            return 1;
        }
        std::printf("\n%d clients, one request every %d ms each, push every %d ms (%d bytes), %d s\n", clients,
                    period, kPushIntervalMs, handler.pushBytes(), seconds);
        std::printf("  pushes emitted by the handler during the run: %d\n", handler.pushes() - pushesBefore);
        std::printf("  requests %d, round trip median %.3f ms, p99 %.3f ms, max %.3f ms, unanswered %d\n",
                    r["requests"].toInt(), r["median"].toDouble(), r["p99"].toDouble(), r["max"].toDouble(),
                    r["unanswered"].toInt());
        const QJsonArray per = r["clients"].toArray();
        int lost = 0, dup = 0;
        std::printf("  pushes received / emitted while subscribed, per client:\n   ");
        for (int i = 0; i < per.size(); ++i) {
            const QJsonObject c = per[i].toObject();
            // A client that expected 625 pushes and received 624 adds one to the lost count.
            // Duplicates are counted apart and cannot hide a loss, as received() counts distinct
            // numbers.
            lost += c["expected"].toInt() - c["received"].toInt();
            dup += c["duplicates"].toInt();
            std::printf(" %d/%d", c["received"].toInt(), c["expected"].toInt());
            if (i % 10 == 9 && i + 1 < per.size())
                std::printf("\n   ");
        }
        std::printf("\n  pushes lost %d, duplicated %d, out of order %d\n", lost, dup, r["outOfOrder"].toInt());
        // The comparison is strict, so a p99 of exactly 5 ms misses the goal. Pushes out of order
        // are printed but do not decide it.
        const bool ok = r["p99"].toDouble() < 5.0 && lost == 0 && dup == 0 && r["unanswered"].toInt() == 0;
        std::printf("  goal (p99 < 5 ms, no push lost): %s\n", ok ? "met" : "MISSED");
        if (!ok)
            status = 2;
    }
    handler.stopPushing();
    server.stop();
    return status;
}

// ---------------------------------------------------------------- client side

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// One connection of the plain run. Its requests carry a number that the reply echoes, and its
// pushes carry a sequence number, so it can match replies in any order and tell lost, repeated and
// late pushes apart. runClients drives it through open, subscribe, startRequests and finish, in
// that order.
class LoadClient
{
public:
    // The phases only move forward and their order matters: isBaselined() compares with >=, so a
    // phase added after Running counts as baselined too.
    enum class Phase { Connecting, Subscribing, Baseline, Running, Final, Done };

    LoadClient(const QElapsedTimer &clock, int periodMs)
        : m_clock(clock)
        , m_periodMs(periodMs)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(periodMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_socket, [this] { sendRequest(); });
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket,
                         [this](const QString &m) { onMessage(m); });
        // Only notes the connection. runClients sends the subscriptions once all clients are
        // connected, so no client is served while others are still connecting.
        QObject::connect(&m_socket, &QWebSocket::connected, &m_socket, [this] { m_phase = Phase::Subscribing; });
    }

    void open(quint16 port) { m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port))); }
    bool isConnected() const { return m_phase != Phase::Connecting; }

    void subscribe()
    {
        m_socket.sendTextMessage(compact({{"event", "action_subscribe"},
                                          {"data", QJsonObject{{"events", QJsonArray{kPushName}}}}}));
    }
    void startRequests()
    {
        // A random phase within the period, then a precise periodic timer.
        const int phase = int(QRandomGenerator::global()->bounded(m_periodMs));
        // Spreads the clients over the period: with a period of 100 ms and a phase of 37 the
        // requests leave at about 37, 137 and 237 ms. Without it all 50 clients would send at the
        // same moment. The phase is checked again because finish() may have run before the shot
        // fires.
        QTimer::singleShot(phase, Qt::PreciseTimer, &m_socket, [this] {
            if (m_phase != Phase::Running)
                return;
            sendRequest();
            m_timer.start();
        });
    }
    void finish()
    {
        // The timer stops first so the final count is the last request sent. Its answer sets the
        // upper end of the range of pushes this client has to account for.
        m_timer.stop();
        m_phase = Phase::Final;
        m_socket.sendTextMessage(compact({{"event", "get_bench_seq"}}));
    }
    bool isBaselined() const { return m_phase >= Phase::Running; }
    // Also waits for open requests, so a reply that never comes holds the client here until
    // runClients gives up, and is then reported as unanswered.
    bool isDone() const { return m_phase == Phase::Done && m_pending.isEmpty(); }

    std::vector<double> rtts;  // ms
    int unanswered() const { return int(m_pending.size()); }
    int received() const
    {
        // Counts the numbers above the first count and up to the last. With counts 100 and 725
        // these are pushes 101 to 725, the 625 that expected() gives; pushes seen before or after
        // that range are left out on both sides.
        return int(std::count_if(m_seen.cbegin(), m_seen.cend(), [this](int s) { return s > m_s0 && s <= m_s1; }));
    }
    int expected() const { return m_s1 - m_s0; }
    int duplicates = 0;
    int outOfOrder = 0;

private:
    void sendRequest()
    {
        // The number is the key for the reply. The time is taken before the message is built, so
        // building it is part of the round trip.
        const int i = m_next++;
        m_pending.insert(i, m_clock.nsecsElapsed());
        m_socket.sendTextMessage(compact({{"event", "get_bench_state"}, {"data", QJsonObject{{"i", i}}}}));
    }

    void onMessage(const QString &text)
    {
        // Taken before the JSON is parsed, so the client's own parsing of this message stays out
        // of its round trip.
        const qint64 now = m_clock.nsecsElapsed();
        const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString event = o["event"].toString();
        const QJsonObject data = o["data"].toObject();
        if (event == kPushName) {
            const int seq = data["seq"].toInt();
            // A number seen before is a duplicate; a new one below the latest arrival is late. For
            // 5, 7, 6, 8 only the 6 counts as out of order, because m_lastSeq follows the arrivals
            // and 8 is again above 6.
            if (m_seen.contains(seq))
                ++duplicates;
            else if (!m_seen.isEmpty() && seq < m_lastSeq)
                ++outOfOrder;
            m_seen.insert(seq);
            m_lastSeq = seq;
        } else if (event == QLatin1String("action_subscribe")) {
            // The count is asked for only after the subscription is confirmed. Pushes that arrive
            // between the two answers have numbers up to the first count and so drop out of the
            // result.
            m_phase = Phase::Baseline;
            m_socket.sendTextMessage(compact({{"event", "get_bench_seq"}}));
        } else if (event == QLatin1String("get_bench_seq")) {
            // The same query opens and closes the measured range; the phase tells which of the two
            // answers this is.
            if (m_phase == Phase::Baseline) {
                m_s0 = data["seq"].toInt();
                m_phase = Phase::Running;
            } else if (m_phase == Phase::Final) {
                m_s1 = data["seq"].toInt();
                m_phase = Phase::Done;
            }
        } else if (event == QLatin1String("get_bench_state")) {
            // A reply whose number is not open is ignored, so a repeated reply cannot add a second
            // sample.
            const auto it = m_pending.find(data["i"].toInt());
            if (it != m_pending.end()) {
                rtts.push_back(double(now - it.value()) / 1e6);
                m_pending.erase(it);
            }
        }
    }

    // Held by reference, so the clock has to outlive the client; runClients declares it before the
    // list of clients for that reason. All clients thus share one time base.
    const QElapsedTimer &m_clock;
    int m_periodMs;
    QWebSocket m_socket;
    QTimer m_timer;
    Phase m_phase = Phase::Connecting;
    // Requests still open: their number and the time they were sent, in ns of m_clock.
    QHash<int, qint64> m_pending;
    int m_next = 0;
    QSet<int> m_seen;
    int m_lastSeq = 0;
    int m_s0 = 0;
    int m_s1 = 0;
};

// Runs the event loop (blocking in it, not polling) until pred holds.
bool spinUntil(const std::function<bool()> &pred, int timeoutMs)
{
    // Checked before the loop starts, so a condition that already holds costs no wait.
    if (pred())
        return true;
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer check;
    // The condition is looked at every 5 ms, so the return can come up to about that much after it
    // became true.
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (pred() || t.elapsed() > timeoutMs)
            loop.quit();
    });
    check.start();
    loop.exec();
    // Asked once more instead of returning false on a timeout, so a condition met at the last
    // moment still counts.
    return pred();
}

void runFor(int ms)
{
    // Waits inside an event loop, since a sleep would stall the sockets and timers of this thread
    // for the whole time.
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

Percentiles percentiles(std::vector<double> v)
{
    Percentiles p;
    if (v.empty())
        return p;
    std::sort(v.begin(), v.end());
    // For an even number of values this is the upper of the two middle ones: index 2 of 4.
    p.median = v[v.size() / 2];
    // 200 values give index 198. Up to 100 values the result is the last index, so p99 equals the
    // maximum in small runs.
    p.p99 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
    p.max = v.back();
    return p;
}

// Plays all clients in one process and one thread. Each step waits until all clients have finished
// the one before, so the requests start only when each client knows its first push count. On
// failure it returns before printing, which the parent sees as an empty result.
int runClients(quint16 port, int periodMs, int seconds, int count)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<LoadClient>> clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<LoadClient>(clock, periodMs));
        clients.back()->open(port);
    }
    auto all = [&](auto pred) {
        return std::all_of(clients.begin(), clients.end(), [&](const auto &c) { return pred(*c); });
    };
    if (!spinUntil([&] { return all([](const LoadClient &c) { return c.isConnected(); }); }, 10000)) {
        std::fprintf(stderr, "clients did not connect\n");
        return 1;
    }
    for (auto &c : clients)
        c->subscribe();
    if (!spinUntil([&] { return all([](const LoadClient &c) { return c.isBaselined(); }); }, 10000)) {
        std::fprintf(stderr, "subscriptions not confirmed\n");
        return 1;
    }
    for (auto &c : clients)
        c->startRequests();
    runFor(seconds * 1000);
    for (auto &c : clients)
        c->finish();
    // The result is not checked on purpose of the counts: a client that is not done after 5 s is
    // still reported, with its open requests as unanswered.
    spinUntil([&] { return all([](const LoadClient &c) { return c.isDone(); }); }, 5000);

    std::vector<double> rtts;
    QJsonArray per;
    int unanswered = 0, outOfOrder = 0;
    for (auto &c : clients) {
        rtts.insert(rtts.end(), c->rtts.begin(), c->rtts.end());
        unanswered += c->unanswered();
        outOfOrder += c->outOfOrder;
        per.append(QJsonObject{{"received", c->received()}, {"expected", c->expected()}, {"duplicates", c->duplicates}});
    }
    const Percentiles p = percentiles(rtts);
    // Answered and unanswered requests together make the total, while the percentiles cover the
    // answered ones alone.
    const QJsonObject result{{"requests", int(rtts.size()) + unanswered},
                             {"median", p.median},
                             {"p99", p.p99},
                             {"max", p.max},
                             {"unanswered", unanswered},
                             {"outOfOrder", outOfOrder},
                             {"clients", per}};
    // The parent parses the whole of stdout as one JSON object, so nothing else may be printed
    // there in a client process; errors go to stderr.
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fflush(stdout);
    return 0;
}


// ---------------------------------------------------------------- the real API

const QStringList kApiPushes{"event_input_changed", "event_lounge_live", "event_link_statistics", "event_gps",
                             "event_telemetry_sensors"};
constexpr int kHeartbeatEvery = 4; // every n-th request of a load client
// Requests slower than this are traced with --trace.
constexpr double kSlowRequestMs = 3.0;

// The steady clock is CLOCK_MONOTONIC, the same in the client and the server process.
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
const QString kCountsEvent = QStringLiteral("get_bench_counts");

// The pushes every handler emitted so far, by name: a client that asks
// between its subscription and its last request knows how many it should
// have seen. Each push is counted after the server delivered it.
class PushCounter : public velarc::WsHandler
{
public:
    PushCounter()
        : velarc::WsHandler(nullptr)
    {
    }
    QStringList supportedEvents() const override { return {kCountsEvent}; }
    QJsonObject handle(const QString &event, const QJsonObject &) override
    {
        // A push name appears here only after its first emission. The clients read a missing name
        // as 0, so that needs no special case.
        QJsonObject counts;
        for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
            counts.insert(it.key(), it.value());
        return {{"event", event}, {"data", QJsonObject{{"counts", counts}}}};
    }
    void watch(velarc::WsHandler *h)
    {
        // Slots run in the order they were connected. A handler therefore has to be watched after
        // the server has connected to it, or a push would be counted before it was delivered.
        QObject::connect(h, &velarc::WsHandler::pushEvent, this,
                         [this](const QString &event, const QJsonObject &) { ++m_counts[event]; });
    }

private:
    QHash<QString, int> m_counts;
};

// The reply's name: the request's, but for the one reply named apart.
QString replyNameOf(const QString &event)
{
    return event == QLatin1String("get_transmitter_security") ? QStringLiteral("transmitter_security") : event;
}

// The arguments of the queries that need one.
QJsonObject queryData(const QString &event)
{
    if (event == QLatin1String("get_raw_input_state") || event == QLatin1String("get_button_states"))
        return {{"device", "wheelbase"}};
    return {};
}

// The requests that write the profile file, taken in turn; the values swap
// every round so each one really changes the record.
QJsonObject profileWrite(int k, QString *event)
{
    // Flips after every round of four: brightness is 60 for k = 0, 40 for k = 4 and 60 again for k
    // = 8, so no request repeats the value of the round before.
    const bool odd = (k / 4) % 2;
    switch (k % 4) {
    case 0:
        *event = QStringLiteral("set_led_brightness");
        return {{"brightness", odd ? 40 : 60}};
    case 1:
        *event = QStringLiteral("set_receiver_config");
        return {{"settings", QJsonObject{{"gpsRateHz", odd ? 5 : 10}}}};
    case 2:
        *event = QStringLiteral("set_button_mappings");
        return {{"mappings", QJsonArray{QJsonObject{
                                 {"name", "Horn"}, {"buttonIndex", 3}, {"channel", 5}, {"outputValue", odd ? 1811 : 172}}}}};
    default:
        *event = QStringLiteral("set_active_percentage");
        return {{"percentage", odd ? 50 : 70}};
    }
}

// One connection of an API run. Real replies carry no request number, so it matches them by order
// to the oldest open request, and it checks pushes by comparing totals per name instead of
// sequence numbers. It subscribes by itself on connecting; the caller only waits for
// isBaselined(), then calls startRequests() and finish().
class ApiLoadClient
{
public:
    enum class Phase { Connecting, Subscribing, Baseline, Running, Final, Done };

    // The starting place in the query list is random, so the clients do not all ask the same query
    // in step. The lower bound of 1 keeps the random range valid for an empty list.
    ApiLoadClient(const QElapsedTimer &clock, int periodMs, bool profileWrites, const QStringList &queries)
        : m_clock(clock)
        , m_periodMs(periodMs)
        , m_profileWrites(profileWrites)
        , m_queries(queries)
        , m_next(int(QRandomGenerator::global()->bounded(quint32(std::max<qsizetype>(1, queries.size())))))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(periodMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_socket, [this] { sendRequest(); });
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket,
                         [this](const QString &m) { onMessage(m); });
        QObject::connect(&m_socket, &QWebSocket::connected, &m_socket, [this] {
            m_phase = Phase::Subscribing;
            QJsonArray events;
            for (const QString &e : kApiPushes)
                events.append(e);
            m_socket.sendTextMessage(compact({{"event", "action_subscribe"}, {"data", QJsonObject{{"events", events}}}}));
        });
        // A closed connection can no longer reach Done, so isDone() accepts this flag instead. The
        // number of closed clients is reported and counts against the goal.
        QObject::connect(&m_socket, &QWebSocket::disconnected, &m_socket, [this] { closed = true; });
    }

    void open(quint16 port) { m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port))); }
    bool isBaselined() const { return m_phase >= Phase::Running; }
    bool isDone() const { return m_phase == Phase::Done || closed; }

    void startRequests()
    {
        const int phase = int(QRandomGenerator::global()->bounded(m_periodMs));
        QTimer::singleShot(phase, Qt::PreciseTimer, &m_socket, [this] {
            if (m_phase != Phase::Running)
                return;
            sendRequest();
            m_timer.start();
        });
    }
    void finish()
    {
        // Requests stop before the last count is asked for, so no later request is sent behind it.
        m_timer.stop();
        if (m_phase != Phase::Running)
            return;
        m_phase = Phase::Final;
        m_socket.sendTextMessage(compact({{"event", kCountsEvent}}));
    }

    std::map<QString, std::vector<double>> rtts; // ms, by event
    // Between the first and the last count, expected holds a negative number; it is meaningful
    // only once the client is Done.
    QHash<QString, int> expected, received;      // pushes, by name
    QHash<QString, int> errors;                  // error replies, by event
    int mismatched = 0;
    bool closed = false;
    // Requests slower than kSlowRequestMs: port, sent and received (steady ns), event.
    QJsonArray slow;
    int unanswered() const { return int(m_pending.size()); }

private:
    // The time is kept on two clocks: sentNs for the round trip, and sentSteadyNs, which the
    // server process can compare with its own trace.
    struct Pending
    {
        QString event;
        qint64 sentNs;
        qint64 sentSteadyNs;
    };

    void sendRequest()
    {
        // In a load run the requests with k = 3, 7, 11 and so on are heartbeats. In a profile run
        // k chooses the write and its value.
        const int k = m_sent++;
        QString event;
        QJsonObject data;
        if (m_profileWrites)
            data = profileWrite(k, &event);
        else if (k % kHeartbeatEvery == kHeartbeatEvery - 1)
            event = QStringLiteral("lounge_heartbeat");
        else {
            // Heartbeats do not advance m_next, so every query gets its turn. The list must not be
            // empty here, since its size is the divisor.
            event = m_queries.at(m_next++ % m_queries.size());
            data = queryData(event);
        }
        m_pending.push_back({event, m_clock.nsecsElapsed(), steadyNs()});
        m_socket.sendTextMessage(compact({{"event", event}, {"data", data}}));
    }

    void onMessage(const QString &text)
    {
        const qint64 now = m_clock.nsecsElapsed();
        const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString event = o["event"].toString();
        // Pushes and replies share the connection and are told apart by name alone, so a push must
        // not have the name of a request in the mix. Otherwise its reply would be taken for a push
        // and the matching would slip.
        if (kApiPushes.contains(event)) {
            // Pushes that arrive before the first count's answer are already contained in that
            // count, and those after the last answer are beyond the range.
            if (m_phase == Phase::Running || m_phase == Phase::Final)
                ++received[event];
            return;
        }
        if (event == QLatin1String("action_subscribe")) {
            m_phase = Phase::Baseline;
            m_socket.sendTextMessage(compact({{"event", kCountsEvent}}));
            return;
        }
        if (event == kCountsEvent) {
            const QJsonObject counts = o["data"].toObject()["counts"].toObject();
            if (m_phase == Phase::Baseline) {
                // Stores the first count as a negative number, to which the last one is added
                // below: -40 and then +340 leave 300 pushes expected.
                for (const QString &e : kApiPushes)
                    expected[e] = -counts[e].toInt();
                m_phase = Phase::Running;
            } else if (m_phase == Phase::Final) {
                for (const QString &e : kApiPushes)
                    expected[e] += counts[e].toInt();
                m_phase = Phase::Done;
            }
            return;
        }
        // A reply: to the oldest request still open, replies come in order.
        if (m_pending.empty()) {
            // A reply with no request open is out of step, and there is nothing to time it
            // against.
            ++mismatched;
            return;
        }
        const Pending p = m_pending.front();
        m_pending.erase(m_pending.begin());
        // An error reply does not name its request the usual way, so it is booked on the request
        // it answers by order. A wrong name means that the order was lost.
        if (event == QLatin1String("error"))
            ++errors[p.event];
        else if (event != replyNameOf(p.event))
            ++mismatched;
        // Error replies and replies with a wrong name are timed as well, under the event of the
        // request.
        rtts[p.event].push_back(double(now - p.sentNs) / 1e6);
        // The steady times travel as JSON numbers, which are doubles. These hold whole nanoseconds
        // exactly up to 2^53, about 104 days of clock time.
        if (double(now - p.sentNs) / 1e6 > kSlowRequestMs)
            slow.append(QJsonArray{int(m_socket.localPort()), double(p.sentSteadyNs), double(steadyNs()), p.event});
    }

    const QElapsedTimer &m_clock;
    int m_periodMs;
    bool m_profileWrites;
    QStringList m_queries;
    QWebSocket m_socket;
    QTimer m_timer;
    Phase m_phase = Phase::Connecting;
    // Open requests, oldest first. Matching the replies depends on this order, so entries are
    // added at the back and taken from the front.
    std::vector<Pending> m_pending;
    int m_sent = 0;
    int m_next = 0;
};

QJsonObject percentileObject(const std::vector<double> &v)
{
    const Percentiles p = percentiles(v);
    return {{"n", int(v.size())}, {"median", p.median}, {"p99", p.p99}, {"max", p.max}};
}

// Works like runClients, with the subscribing left to the clients, and merges their figures by
// event and by push name. Returns before printing when a client does not get its first count
// within 20 s.
int runApiClients(quint16 port, int periodMs, int seconds, int count, bool profileWrites, const QStringList &queries)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<ApiLoadClient>> clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<ApiLoadClient>(clock, periodMs, profileWrites, queries));
        clients.back()->open(port);
    }
    auto all = [&](auto pred) {
        return std::all_of(clients.begin(), clients.end(), [&](const auto &c) { return pred(*c); });
    };
    if (!spinUntil([&] { return all([](const ApiLoadClient &c) { return c.isBaselined(); }); }, 20000)) {
        std::fprintf(stderr, "clients did not all connect and subscribe\n");
        return 1;
    }
    for (auto &c : clients)
        c->startRequests();
    runFor(seconds * 1000);
    for (auto &c : clients)
        c->finish();
    // Needs both the last push count and no open request. When the 10 s run out, what is still
    // open goes into the result as unanswered.
    spinUntil([&] { return all([](const ApiLoadClient &c) { return c.isDone() && c.unanswered() == 0; }); }, 10000);

    std::vector<double> allRtts;
    std::map<QString, std::vector<double>> byEvent;
    QHash<QString, int> expected, received, errorsByEvent;
    int unanswered = 0, errors = 0, mismatched = 0, closed = 0;
    QJsonArray slow;
    for (auto &c : clients) {
        for (const QJsonValue &v : c->slow)
            slow.append(v);
        // The samples themselves are merged, not the clients' percentiles, because a p99 over all
        // requests cannot be derived from the p99 of each client.
        for (const auto &[event, v] : c->rtts) {
            allRtts.insert(allRtts.end(), v.begin(), v.end());
            byEvent[event].insert(byEvent[event].end(), v.begin(), v.end());
        }
        for (const QString &e : kApiPushes) {
            expected[e] += c->expected.value(e);
            received[e] += c->received.value(e);
        }
        unanswered += c->unanswered();
        for (auto it = c->errors.cbegin(); it != c->errors.cend(); ++it) {
            errors += it.value();
            errorsByEvent[it.key()] += it.value();
        }
        mismatched += c->mismatched;
        closed += c->closed ? 1 : 0;
    }
    QJsonObject events;
    for (const auto &[event, v] : byEvent) {
        QJsonObject o = percentileObject(v);
        o.insert("errors", errorsByEvent.value(event));
        events.insert(event, o);
    }
    QJsonObject pushes;
    for (const QString &e : kApiPushes)
        pushes.insert(e, QJsonObject{{"expected", expected[e]}, {"received", received[e]}});
    const QJsonObject result{{"all", percentileObject(allRtts)}, {"events", events},   {"pushes", pushes},
                             {"unanswered", unanswered},         {"errors", errors},   {"mismatched", mismatched},
                             {"closed", closed},                 {"slow", slow}};
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fflush(stdout);
    return 0;
}

// Intervals between the RC frames the simulated transmitter received, from
// frame index `from` on, in ms.
std::vector<double> frameIntervals(const kivotest::SimTransmitter &tx, qsizetype from)
{
    const QList<kivotest::SimRcFrame> frames = tx.rcFrames();
    // Frame `from` is the start of the first interval, not its end: with from = 100 and 104 frames
    // in the list, the intervals end at frames 101, 102 and 103.
    std::vector<double> out;
    for (qsizetype i = std::max<qsizetype>(from, 0) + 1; i < frames.size(); ++i)
        out.push_back(std::chrono::duration<double, std::milli>(frames[i].at - frames[i - 1].at).count());
    return out;
}

void printFrames(const char *label, const std::vector<double> &intervals)
{
    const Percentiles p = percentiles(intervals);
    std::printf("  RC frame interval at the transmitter%s: %zu frames, median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                label, intervals.size(), p.median, p.p99, p.max);
}

// CPU time of this process so far (every thread: the simulated
// transmitter's too), in ms.
double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // User and system time together: 2 s and 500000 us make 2500 ms.
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void printCpu(double cpuBefore, const QElapsedTimer &wall)
{
    // All threads count, so the figure can pass 100 %: 1500 ms of CPU in 1000 ms of wall time is
    // 150 %. The lower bound of 1 ms avoids a division by zero.
    std::printf("  CPU of the server process (the simulated transmitter included): %.0f %% of one core\n",
                100.0 * (cpuMs() - cpuBefore) / double(std::max<qint64>(1, wall.elapsed())));
}

// One child process run against the real API; false when it gave no result.
bool runApiChild(quint16 port, int periodMs, int seconds, int clients, bool profileWrites, const QStringList &queries,
                 QJsonObject *result)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // main reads these by position, so the order must match there. The query names are joined by
    // commas and split again, so a name must not contain one.
    child.start(QCoreApplication::applicationFilePath(),
                {"--api-client", QString::number(port), QString::number(periodMs), QString::number(seconds),
                 QString::number(clients), profileWrites ? "profile" : "load", queries.join(',')});
    if (!child.waitForStarted()) {
        std::fprintf(stderr, "cannot start the client process\n");
        return false;
    }
    // The server, the controller and, in a window run, the window need this thread's events while
    // the child runs, so the wait is an event loop.
    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    loop.exec();
    *result = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
    if (result->isEmpty()) {
        std::fprintf(stderr, "client process gave no result\n");
        return false;
    }
    return true;
}

// Prints one run; true when it met the goal (p99 under goalMs, nothing lost).
bool printApiRun(const QJsonObject &r, bool withGoal, double goalMs = 5.0)
{
    const QJsonObject all = r["all"].toObject();
    std::printf("  requests %d, round trip median %.3f ms, p99 %.3f ms, max %.3f ms\n", all["n"].toInt(),
                all["median"].toDouble(), all["p99"].toDouble(), all["max"].toDouble());
    std::printf("  unanswered %d, error replies %d, replies out of step %d, clients closed %d\n",
                r["unanswered"].toInt(), r["errors"].toInt(), r["mismatched"].toInt(), r["closed"].toInt());
    std::printf("  per event (n, median, p99, max in ms, error replies), slowest p99 first:\n");
    const QJsonObject events = r["events"].toObject();
    QStringList names = events.keys();
    // Compares b's smaller value last: the event with the highest p99 comes first in the list.
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        return events[a].toObject()["p99"].toDouble() > events[b].toObject()["p99"].toDouble();
    });
    for (const QString &e : names) {
        const QJsonObject o = events[e].toObject();
        std::printf("    %-34s %6d %8.3f %8.3f %8.3f %6d\n", qPrintable(e), o["n"].toInt(), o["median"].toDouble(),
                    o["p99"].toDouble(), o["max"].toDouble(), o["errors"].toInt());
    }
    int lost = 0;
    std::printf("  pushes received / emitted while subscribed, all clients:\n");
    const QJsonObject pushes = r["pushes"].toObject();
    for (const QString &e : kApiPushes) {
        const QJsonObject o = pushes[e].toObject();
        const int missing = o["expected"].toInt() - o["received"].toInt();
        // A surplus in one push name does not make up for a shortage in another: 3 missing GPS
        // pushes and 3 extra live ones still give 3 lost.
        lost += std::max(0, missing);
        std::printf("    %-34s %d / %d\n", qPrintable(e), o["received"].toInt(), o["expected"].toInt());
    }
    std::printf("  pushes lost %d\n", lost);
    // A p99 exactly at the limit passes here. Error replies are printed but do not decide the
    // goal.
    const bool ok = all["p99"].toDouble() <= goalMs && lost == 0 && r["unanswered"].toInt() == 0
                    && r["mismatched"].toInt() == 0 && r["closed"].toInt() == 0;
    if (withGoal)
        std::printf("  goal (p99 <= %g ms, no push lost): %s\n", goalMs, ok ? "met" : "MISSED");
    return ok;
}

// What a run against the real API drives: the transmitting controller, its
// server with every handler, and the simulated transmitter it streams to.
struct ApiStage
{
    // None of these pointers is owned. The rig or the window in the calling function has to live
    // until runApiLoad returns.
    velarc::VelarcController *controller = nullptr;
    velarc::WebSocketServer *server = nullptr;
    QList<velarc::WsHandler *> handlers;
    kivotest::SimTransmitter *transmitter = nullptr;
    bool window = false;
};

// With --trace (window runs): every GUI-thread delivery is recorded, and
// each server-side client's messages and flushes are stamped, so a slow
// request can be split into its waits and told what ran meanwhile.
kivobench::TimedApplication *g_traceApp = nullptr;

// Splits slow requests into their waits. It stamps, per client port, when a frame was read, when
// its message had been handled and when bytes were written; report() joins these stamps with the
// slow requests the client process sent back. The port is the link between the two processes: the
// client's local port is the server's peer port.
class RequestTrace
{
public:
    explicit RequestTrace(velarc::WebSocketServer *server)
        : m_server(server)
    {
        // Clients are hooked when the server's client count changes, so the trace has to exist
        // before the child process connects.
        QObject::connect(server, &velarc::WebSocketServer::clientCountChanged, &m_context, [this] { hookClients(); });
    }

    void report(const QJsonArray &slow) const
    {
        kivobench::TimedApplication &app = *g_traceApp;
        // The client's times are steady clock values, while the stamps count from the start of the
        // trace, so this origin is subtracted from the former.
        const qint64 origin = app.traceOriginNs();
        QHash<QString, double> beforeHandler, beforeFlush;
        double sumRead = 0, sumFlush = 0, sumClient = 0;
        int n = 0;
        std::printf("\n  slow requests (> %g ms): %d; the waits of each (ms): sent->read, read->written to"
                    " the kernel, written->received\n", kSlowRequestMs, int(slow.size()));
        for (const QJsonValue &v : slow) {
            const QJsonArray a = v.toArray();
            const quint16 port = quint16(a[0].toInt());
            const qint64 sent = qint64(a[1].toDouble()) - origin, received = qint64(a[2].toDouble()) - origin;
            // Read: its frame was taken from the connection, the handler runs
            // next; written: the reply's bytes reached the kernel, during the
            // handler's delivery or after it.
            const qint64 handled = firstAfter(m_read.value(port), sent, received);
            // Each search starts where the one before ended. A step that is not found gives -1,
            // and the check below then drops the request, so what the later searches made of it
            // does not matter.
            const qint64 done = firstAfter(m_handled.value(port), handled, received);
            // With the read at 10 and the handling done at 12, a write at 11 is found here; a
            // write at 13 is found by the second search, which starts at 12.
            const qint64 flushedInside = firstAfter(m_flushed.value(port), handled, done);
            const qint64 flushed = flushedInside >= 0 ? flushedInside : firstAfter(m_flushed.value(port), done, received);
            if (handled < 0 || done < 0 || flushed < 0)
                continue;
            ++n;
            // Each wait begins where the last one ended, so the three add up to the time from sent
            // to received.
            sumRead += double(handled - sent) / 1e6;
            sumFlush += double(flushed - handled) / 1e6;
            sumClient += double(received - flushed) / 1e6;
            for (auto [k, ms] : app.busyByKind(sent, handled).asKeyValueRange())
                beforeHandler[k] += ms;
            for (auto [k, ms] : app.busyByKind(handled, flushed).asKeyValueRange())
                beforeFlush[k] += ms;
            // Only the first eight are printed one by one; the means below cover all requests that
            // could be split.
            if (n <= 8) {
                std::printf("  %s: %.2f + %.2f + %.2f = %.2f\n", qPrintable(a[3].toString()),
                            double(handled - sent) / 1e6, double(flushed - handled) / 1e6,
                            double(received - flushed) / 1e6, double(received - sent) / 1e6);
                app.printDeliveries(sent, received, 0.3, 4);
            }
        }
        if (n == 0)
            return;
        std::printf("  mean of %d slow requests: sent->read %.2f, read->written %.2f, written->received %.2f ms\n",
                    n, sumRead / n, sumFlush / n, sumClient / n);
        printKinds("  GUI thread before the request was read, ms per slow request, by kind:", beforeHandler, n);
        printKinds("  GUI thread between the read and the reply's write, ms per slow request, by kind:", beforeFlush, n);
    }

private:
    static qint64 firstAfter(const std::vector<qint64> &times, qint64 from, qint64 to)
    {
        // The binary search needs ascending times. They are, since each stamp is appended when it
        // happens and the clock is monotonic. Both ends of the range count as inside.
        const auto it = std::lower_bound(times.begin(), times.end(), from);
        return it != times.end() && *it <= to ? *it : -1;
    }

    static void printKinds(const char *title, const QHash<QString, double> &kinds, int n)
    {
        // The hash has no order, so the kinds are sorted by time here. Dividing by n turns the
        // sums into a share per slow request, and the list ends after ten kinds.
        std::vector<std::pair<double, QString>> sorted;
        for (auto [k, ms] : kinds.asKeyValueRange())
            sorted.push_back({ms, k});
        std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        std::printf("%s\n", title);
        for (size_t i = 0; i < std::min<size_t>(sorted.size(), 10); ++i)
            std::printf("    %7.3f %s\n", sorted[i].first / n, qPrintable(sorted[i].second));
    }

    qint64 now() const { return steadyNs() - g_traceApp->traceOriginNs(); }

    void hookClients()
    {
        // Finds the sockets as direct children of the server, so it depends on the server being
        // their parent.
        for (QWebSocket *client : m_server->findChildren<QWebSocket *>(Qt::FindDirectChildrenOnly)) {
            if (m_hooked.contains(client))
                continue;
            // Every change of the client count scans all sockets again. Without this set a socket
            // would be connected several times and each event stamped as often.
            m_hooked.insert(client);
            const quint16 port = client->peerPort();
            QObject::connect(client, &QWebSocket::textFrameReceived, &m_context,
                             [this, port] { m_read[port].push_back(now()); });
            // A message signal follows its frame signal, and slots run in the order they were
            // connected, so this stamp comes after the slots that were connected to the signal
            // before it.
            QObject::connect(client, &QWebSocket::textMessageReceived, &m_context,
                             [this, port] { m_handled[port].push_back(now()); });
            // The TCP socket is a child object inside QWebSocket. If it is not found there are no
            // write stamps, and report() leaves out the requests of that client.
            if (auto *tcp = client->findChild<QTcpSocket *>())
                QObject::connect(tcp, &QIODevice::bytesWritten, &m_context, [this, port] { m_flushed[port].push_back(now()); });
        }
    }

    velarc::WebSocketServer *m_server;
    QObject m_context; // the hooks go with the trace
    QSet<QWebSocket *> m_hooked;
    QHash<quint16, std::vector<qint64>> m_read, m_handled, m_flushed;
};

// What each query costs the GUI thread by itself, called in process: the
// handler's work and the reply's serialisation, without the socket.
void printHandlerCosts(const QList<velarc::WsHandler *> &handlers, const QStringList &queries)
{
    // An odd number of rounds has a true middle: the median of 15 is the value at index 7.
    constexpr int kRounds = 15;
    std::vector<std::pair<double, QString>> costs;
    for (const QString &event : queries) {
        velarc::WsHandler *owner = nullptr;
        for (velarc::WsHandler *h : handlers)
            if (h->supportedEvents().contains(event))
                owner = h;
        if (!owner)
            continue;
        std::vector<double> v;
        for (int i = 0; i < kRounds; ++i) {
            QElapsedTimer t;
            t.start();
            // Calls the handler directly on this thread, with the same arguments the clients send,
            // so the figure has no socket and no waiting in it.
            const QJsonObject reply = owner->handle(event, queryData(event));
            const QByteArray bytes = QJsonDocument(reply).toJson(QJsonDocument::Compact);
            v.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        costs.push_back({percentiles(v).median, event});
    }
    std::sort(costs.begin(), costs.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::printf("  GUI-thread cost of one query in process (median of %d), the costliest:\n   ", kRounds);
    // Prints the eight costliest, three to a line, while the mean below is taken over all queries.
    for (size_t i = 0; i < std::min<size_t>(costs.size(), 8); ++i)
        std::printf(" %s %.3f ms%s", qPrintable(costs[i].second), costs[i].first, i % 3 == 2 ? "\n   " : ",");
    double sum = 0;
    for (const auto &c : costs)
        sum += c.first;
    std::printf("\n    mean over the %zu queries %.3f ms\n", costs.size(), costs.empty() ? 0.0 : sum / double(costs.size()));
}

void printLoad()
{
    double load[3] = {0, 0, 0};
    // getloadavg returns how many values it could give, so nothing is printed unless all three are
    // there.
    if (getloadavg(load, 3) == 3)
        std::printf("load average %.2f %.2f %.2f (%d cores)\n", load[0], load[1], load[2],
                    QThread::idealThreadCount());
}

// Connected, transmitting, the telemetry stream back on: the load runs.
int runApiLoad(const ApiStage &stage, int seconds, int clients, const QList<int> &periods, int profileSeconds)
{
    velarc::VelarcController &c = *stage.controller;
    kivotest::SimTransmitter &tx = *stage.transmitter;
    c.startTransmission();
    tx.startTelemetryStream();
    // The load starts only when telemetry really arrives at the controller; otherwise the
    // telemetry pushes and queries would have little to carry.
    if (!c.isRunning() || !spinUntil([&] { return c.isCarLinked() && c.hasLinkStatistics(); }, 5000)) {
        std::fprintf(stderr, "no stream with telemetry\n");
        return 1;
    }
    PushCounter counter;
    QStringList queries;
    for (velarc::WsHandler *h : stage.handlers) {
        counter.watch(h);
        for (const QString &e : h->supportedEvents()) {
            // Takes the mix from the handlers themselves, so a new get_ event joins it without a
            // change here. The counter is not among the stage's handlers, so its own query stays
            // out.
            if (e.startsWith(QLatin1String("get_")))
                queries << e;
        }
    }
    stage.server->registerHandler(&counter);
    // The window's pinned tiles, as a driver would have them.
    if (stage.window) {
        // Gives the telemetry time to fill the sensor rows, from which up to six are pinned next.
        runFor(600);
        QStringList pinned;
        for (const velarc::TelemetryRow &row : c.telemetrySensorRows())
            if (pinned.size() < 6)
                pinned << row.key;
        c.setTelemetryDashboard(pinned);
        runFor(200);
    }
    const double goalMs = stage.window ? 3.0 : 5.0;

    std::printf("\nThe real API%s: %d handlers, the controller transmitting to the simulated transmitter, telemetry\n"
                "streamed back at 50 frames/s; pushes subscribed: %s\n",
                stage.window ? " of the main window, shown on the RC-car page" : "", int(stage.handlers.size()),
                qPrintable(kApiPushes.join(", ")));
    if (stage.window)
        std::printf("  platform %s, animated backdrop %s\n", qPrintable(QGuiApplication::platformName()),
                    kivo::Motion::instance()->isReduced() ? "off (reduced motion)" : "on");
    std::printf("  ");
    printLoad();
    std::printf("  queries in the mix (%d): %s\n", int(queries.size()), qPrintable(queries.join(", ")));
    printHandlerCosts(stage.handlers, queries);
    // Remembers how many frames there were, so the figures cover this part alone. These 3 s
    // without clients are the baseline to compare the loaded runs with.
    qsizetype from = tx.rcFrameCount();
    QElapsedTimer wall;
    wall.start();
    double cpu = cpuMs();
    runFor(3000);
    printFrames(" without clients, 3 s", frameIntervals(tx, from));
    printCpu(cpu, wall);

    int status = 0;
    for (int period : periods) {
        from = tx.rcFrameCount();
        // start() on a running QElapsedTimer restarts it, so wall time and CPU time cover the same
        // span for each period.
        wall.start();
        cpu = cpuMs();
        QJsonObject r;
        std::unique_ptr<RequestTrace> trace;
        if (g_traceApp) {
            // Made before the child starts, so it sees the clients connect. It belongs to this
            // round of the loop, and its hooks are gone before the next period begins.
            trace = std::make_unique<RequestTrace>(stage.server);
            g_traceApp->clearTrace();
            // KIVO_WSLOAD_SOURCES: the GUI thread's time by source instead.
            if (qEnvironmentVariableIsSet("KIVO_WSLOAD_SOURCES"))
                g_traceApp->setTiming(true);
            else
                g_traceApp->setStallTrace(true);
        }
        if (!runApiChild(stage.server->serverPort(), period, seconds, clients, false, queries, &r))
            return 1;
        // Recording stops before anything is printed, so the reports do not show up in the trace.
        if (g_traceApp)
            g_traceApp->setStallTrace(false);
        if (g_traceApp && qEnvironmentVariableIsSet("KIVO_WSLOAD_SOURCES"))
            g_traceApp->setTiming(false);
        std::printf("\nAPI: %d clients, one request every %d ms each (every %dth a lounge_heartbeat), %d s\n", clients,
                    period, kHeartbeatEvery, seconds);
        // A missed goal sets the status but does not end the loop; the remaining periods still
        // run.
        if (!printApiRun(r, true, goalMs))
            status = 2;
        printFrames("", frameIntervals(tx, from));
        printCpu(cpu, wall);
        if (trace && qEnvironmentVariableIsSet("KIVO_WSLOAD_SOURCES")) {
            g_traceApp->report(seconds, 20);
        } else if (trace) {
            trace->report(r["slow"].toArray());
            g_traceApp->reportPaintsByClass(8);
            g_traceApp->clearTrace();
        }
    }

    // Skipped for 0 seconds. This run has one client with one request a second, so the frame
    // intervals show the effect of the profile writes and not of a heavy load.
    if (profileSeconds > 0) {
        from = tx.rcFrameCount();
        QJsonObject r;
        if (!runApiChild(stage.server->serverPort(), 1000, profileSeconds, 1, true, queries, &r))
            return 1;
        std::printf("\nAPI, requests that write the profile file: one client, one a second, %d s\n", profileSeconds);
        // The goals of this run are printed only; the returned status comes from the load runs
        // above.
        printApiRun(r, false);
        const std::vector<double> intervals = frameIntervals(tx, from);
        printFrames("", intervals);
        const double worst = intervals.empty() ? 0.0 : *std::max_element(intervals.begin(), intervals.end());
        std::printf("  goal (RC frame interval max <= 15 ms while the profile is written): %s\n",
                    worst <= 15.0 ? "met" : "MISSED");
    }
    std::printf("  ");
    printLoad();
    tx.stopTelemetryStream();
    c.stopTransmission();
    return status;
}

int runApiServer(int seconds, int clients, const QList<int> &periods, int profileSeconds)
{
    kivotest::ApiRig api;
    velarc::VelarcController &c = api.controller();
    c.deviceSecurity()->setProvisioningMode(true);
    // Connecting is not enough: the controller reports the authorisation later, while events are
    // handled, so it is waited for before the load starts.
    if (!api.connectAll() || !spinUntil([&] { return c.isTransmitterAuthorized(); }, 5000)) {
        std::fprintf(stderr, "the simulated transmitter did not connect\n");
        return 1;
    }
    ApiStage stage;
    stage.controller = &c;
    stage.server = &api.server();
    stage.handlers = api.handlers();
    stage.transmitter = &api.transmitter;
    return runApiLoad(stage, seconds, clients, periods, profileSeconds);
}

// The same load on the main window's server, the window shown on the
// RC-car page.
int runApiWindow(int seconds, int clients, const QList<int> &periods, int profileSeconds, bool reducedMotion)
{
    kivotest::ControllerRig rig; // the private folder and the virtual devices
    rig.destroyController();     // the window makes its own
    kivo::applyTheme(qobject_cast<QApplication *>(QCoreApplication::instance()));
    if (reducedMotion)
        kivo::Motion::instance()->setReduced(true);
    // Loopback only, with the real auto-connect interval.
    const MainWindowOptions o = apptest::loopbackOptions(MainWindowOptions().autoConnectRetryMs);
    MainWindow window(nullptr, o);
    window.show();
    // A window gets painted only once it is exposed. Waiting for that makes sure the load really
    // shares the thread with painting.
    if (!spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    window.showPage(MainWindow::CarPage);
    velarc::VelarcController &c = *window.controller();
    c.deviceSecurity()->setProvisioningMode(true);
    kivotest::SimTransmitter tx;
    // The chain stops at the first failure, so the wait for the authorisation begins only when the
    // transmitter and all three input devices are connected.
    if (!tx.isValid() || !c.connectTransmitter(tx.portName(), 115200) || !c.connectWheelBase(0)
        || !c.connectPedals(1) || !c.connectShifter(2)
        || !spinUntil([&] { return c.isTransmitterAuthorized(); }, 5000)) {
        std::fprintf(stderr, "the simulated transmitter did not connect\n");
        return 1;
    }
    ApiStage stage;
    stage.controller = &c;
    stage.server = window.server();
    // Looked up once: the window registers its handlers as the server's children.
    stage.handlers = window.server()->findChildren<velarc::WsHandler *>(Qt::FindDirectChildrenOnly);
    stage.transmitter = &tx;
    stage.window = true;
    return runApiLoad(stage, seconds, clients, periods, profileSeconds);
}

} // namespace

int main(int argc, char **argv)
{
    // The real controller's wheel, pedals and shifter are virtual devices.
    qputenv("KIVO_INPUT_BACKEND", "virtual");
    bool window = false;
    bool reducedMotion = false;
    bool trace = false;
    // Read from argv directly, because these flags decide which application class is created and
    // so have to be known before there is one.
    for (int i = 1; i < argc; ++i) {
        trace = trace || std::strcmp(argv[i], "--trace") == 0;
        window = window || std::strcmp(argv[i], "--window") == 0;
        reducedMotion = reducedMotion || std::strcmp(argv[i], "--reduce-motion") == 0;
    }
    // Widgets only for the window run; the client processes stay plain.
    std::unique_ptr<QCoreApplication> application;
    // --trace has an effect only together with --window; without it the plain application is used
    // and g_traceApp stays null.
    if (window && trace) {
        auto timed = std::make_unique<kivobench::TimedApplication>(argc, argv);
        // A plain pointer beside the owner. Moving the unique_ptr leaves the object where it is,
        // so the pointer stays valid until application is destroyed.
        g_traceApp = timed.get();
        application = std::move(timed);
    } else if (window) {
        application = std::make_unique<QApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    const QStringList args = application->arguments();
    // The client roles return here, before the options are read. Four values follow the switch,
    // which with the program name makes six arguments.
    if (args.size() >= 6 && args[1] == QLatin1String("--client"))
        return runClients(quint16(args[2].toUInt()), args[3].toInt(), args[4].toInt(), args[5].toInt());
    if (args.size() >= 8 && args[1] == QLatin1String("--api-client"))
        return runApiClients(quint16(args[2].toUInt()), args[3].toInt(), args[4].toInt(), args[5].toInt(),
                             args[6] == QLatin1String("profile"), args[7].split(',', Qt::SkipEmptyParts));

    int seconds = 10;
    int clients = 50;
    int profileSeconds = 20;
    QString run = QStringLiteral("all");
    QList<int> periods{100, 20};
    // Looks at each argument together with the next one, so an option without a value at the very
    // end is ignored, and flags such as --window match nothing here.
    for (int i = 1; i < args.size(); ++i) {
        if (i + 1 >= args.size())
            break;
        if (args[i] == QLatin1String("--run"))
            run = args[i + 1];
        else if (args[i] == QLatin1String("--profile-seconds"))
            profileSeconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--clients"))
            clients = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--periods")) {
            // Replaces the default of 100 and 20 ms: "50,10" gives two runs, in the order written.
            periods.clear();
            for (const QString &p : args[i + 1].split(','))
                periods.append(p.toInt());
        }
    }
    // Quiet the server's per-client log lines.
    qSetMessagePattern(QString());
    // Debug and info messages and the firewall warning are dropped; everything else goes to
    // stderr, so the report on stdout stays clear of log lines.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg && type != QtInfoMsg && !msg.startsWith("WebSocketServer: Could not add firewall rule"))
            std::fprintf(stderr, "%s\n", qPrintable(msg));
    });
    // Both parts run even if the first fails, and the larger status wins: 1 from the plain run and
    // 2 from the API run give 2.
    int status = 0;
    if (run == QLatin1String("plain") || run == QLatin1String("all"))
        status = std::max(status, runServer(seconds, clients, periods));
    // With --window the main window's server takes the place of the rig's server; a single call
    // never runs both.
    if ((run == QLatin1String("api") || run == QLatin1String("all")) && window)
        status = std::max(status, runApiWindow(seconds, clients, periods, profileSeconds, reducedMotion));
    else if (run == QLatin1String("api") || run == QLatin1String("all"))
        status = std::max(status, runApiServer(seconds, clients, periods, profileSeconds));
    return status;
}
