// Load harness for the API server: 50 WebSocket clients in a separate process
// on loopback, each subscribed to a ~200-byte push that a test handler emits
// every 16 ms, each sending one request per period on a precise timer at a
// random phase. Reports the request round trip (median, p99, max) and, per
// client, the pushes received against those emitted while it was subscribed.
//
//   bench_wsload [--seconds N] [--clients N] [--periods 100,20]
//
// The same program is the client process (started with --client).

#include "server/mdnsresponder.h"
#include "server/websocketserver.h"
#include "server/wshandler.h"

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
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kPushIntervalMs = 16;
const QString kPushName = QStringLiteral("event_bench_state");

// ---------------------------------------------------------------- server side

class BenchHandler : public velarc::WsHandler
{
public:
    BenchHandler()
        : velarc::WsHandler(nullptr)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kPushIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { pushState(); });
    }

    QStringList supportedEvents() const override { return {"get_bench_state", "get_bench_seq"}; }

    QJsonObject handle(const QString &event, const QJsonObject &data) override
    {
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
        if (m_lastBytes == 0)
            m_lastBytes = int(QJsonDocument(QJsonObject{{"event", kPushName}, {"data", data}})
                                  .toJson(QJsonDocument::Compact).size());
        emit pushEvent(kPushName, data);
    }

    QTimer m_timer;
    int m_seq = 0;
    int m_lastBytes = 0;
};

struct Percentiles
{
    double median = 0, p99 = 0, max = 0;
};

int runServer(int seconds, int clients, const QList<int> &periods)
{
    velarc::WebSocketServer server(nullptr);
    velarc::MdnsResponder::Endpoints mdns;
    mdns.bindAddress = QHostAddress::LocalHost;
    mdns.port = 0;
    mdns.answerAddress = QHostAddress::LocalHost;
    mdns.answerPort = 9;
    mdns.joinGroup = false;
    server.setMdnsEndpoints(mdns);
    BenchHandler handler;
    server.registerHandler(&handler);
    if (!server.start(0, QHostAddress::LocalHost)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    handler.startPushing();

    int status = 0;
    for (int period : periods) {
        QProcess client;
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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
            lost += c["expected"].toInt() - c["received"].toInt();
            dup += c["duplicates"].toInt();
            std::printf(" %d/%d", c["received"].toInt(), c["expected"].toInt());
            if (i % 10 == 9 && i + 1 < per.size())
                std::printf("\n   ");
        }
        std::printf("\n  pushes lost %d, duplicated %d, out of order %d\n", lost, dup, r["outOfOrder"].toInt());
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

class LoadClient
{
public:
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
        QTimer::singleShot(phase, Qt::PreciseTimer, &m_socket, [this] {
            if (m_phase != Phase::Running)
                return;
            sendRequest();
            m_timer.start();
        });
    }
    void finish()
    {
        m_timer.stop();
        m_phase = Phase::Final;
        m_socket.sendTextMessage(compact({{"event", "get_bench_seq"}}));
    }
    bool isBaselined() const { return m_phase >= Phase::Running; }
    bool isDone() const { return m_phase == Phase::Done && m_pending.isEmpty(); }

    std::vector<double> rtts;  // ms
    int unanswered() const { return int(m_pending.size()); }
    int received() const
    {
        return int(std::count_if(m_seen.cbegin(), m_seen.cend(), [this](int s) { return s > m_s0 && s <= m_s1; }));
    }
    int expected() const { return m_s1 - m_s0; }
    int duplicates = 0;
    int outOfOrder = 0;

private:
    void sendRequest()
    {
        const int i = m_next++;
        m_pending.insert(i, m_clock.nsecsElapsed());
        m_socket.sendTextMessage(compact({{"event", "get_bench_state"}, {"data", QJsonObject{{"i", i}}}}));
    }

    void onMessage(const QString &text)
    {
        const qint64 now = m_clock.nsecsElapsed();
        const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString event = o["event"].toString();
        const QJsonObject data = o["data"].toObject();
        if (event == kPushName) {
            const int seq = data["seq"].toInt();
            if (m_seen.contains(seq))
                ++duplicates;
            else if (!m_seen.isEmpty() && seq < m_lastSeq)
                ++outOfOrder;
            m_seen.insert(seq);
            m_lastSeq = seq;
        } else if (event == QLatin1String("action_subscribe")) {
            m_phase = Phase::Baseline;
            m_socket.sendTextMessage(compact({{"event", "get_bench_seq"}}));
        } else if (event == QLatin1String("get_bench_seq")) {
            if (m_phase == Phase::Baseline) {
                m_s0 = data["seq"].toInt();
                m_phase = Phase::Running;
            } else if (m_phase == Phase::Final) {
                m_s1 = data["seq"].toInt();
                m_phase = Phase::Done;
            }
        } else if (event == QLatin1String("get_bench_state")) {
            const auto it = m_pending.find(data["i"].toInt());
            if (it != m_pending.end()) {
                rtts.push_back(double(now - it.value()) / 1e6);
                m_pending.erase(it);
            }
        }
    }

    const QElapsedTimer &m_clock;
    int m_periodMs;
    QWebSocket m_socket;
    QTimer m_timer;
    Phase m_phase = Phase::Connecting;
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
    if (pred())
        return true;
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (pred() || t.elapsed() > timeoutMs)
            loop.quit();
    });
    check.start();
    loop.exec();
    return pred();
}

void runFor(int ms)
{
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
    p.median = v[v.size() / 2];
    p.p99 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
    p.max = v.back();
    return p;
}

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
    const QJsonObject result{{"requests", int(rtts.size()) + unanswered},
                             {"median", p.median},
                             {"p99", p.p99},
                             {"max", p.max},
                             {"unanswered", unanswered},
                             {"outOfOrder", outOfOrder},
                             {"clients", per}};
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 6 && args[1] == QLatin1String("--client"))
        return runClients(quint16(args[2].toUInt()), args[3].toInt(), args[4].toInt(), args[5].toInt());

    int seconds = 10;
    int clients = 50;
    QList<int> periods{100, 20};
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--clients"))
            clients = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--periods")) {
            periods.clear();
            for (const QString &p : args[i + 1].split(','))
                periods.append(p.toInt());
        }
    }
    // Quiet the server's per-client log lines.
    qSetMessagePattern(QString());
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg && type != QtInfoMsg && !msg.startsWith("WebSocketServer: Could not add firewall rule"))
            std::fprintf(stderr, "%s\n", qPrintable(msg));
    });
    return runServer(seconds, clients, periods);
}
