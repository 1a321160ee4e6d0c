#pragma once

// Race control for the race widgets' tests and pictures: stations written
// into a private settings folder before race control loads them, on
// 127.0.0.2, 127.0.0.3, … and one shared port, with the loopback network
// view installed. The stations themselves are scripted ones or real station
// programs, started by the test on the same hosts and port.

#include "race/racecontrol.h"
#include "sim/raceloopback.h"
#include "sim/scriptedstation.h"
#include "sim/stationfleet.h"
#include "sim/tempenvironment.h"
#include "sim/wsjsonclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTcpServer>

#include <memory>
#include <vector>

namespace racewidgettest {

// A car station's answers with its lounge state kept up to date by the
// set_ and action_ events, as the real lounge handler does.
inline void answerLikeACar(kivotest::ScriptedStation *station)
{
    station->setResponder([station](const QJsonObject &request, const QString &text) -> QStringList {
        const QString event = request.value(QStringLiteral("event")).toString();
        const QJsonObject data = request.value(QStringLiteral("data")).toObject();
        QJsonObject &st = station->loungeState;
        auto take = [&](const char *key, const char *field) {
            if (data.contains(QLatin1String(key)))
                st.insert(QLatin1String(field), data.value(QLatin1String(key)));
        };
        if (event == QLatin1String("action_lounge_stop")) {
            if (!st.value(QStringLiteral("stopped")).toBool()) {
                st.insert(QStringLiteral("stopped"), true);
                st.insert(QStringLiteral("stopReason"), QStringLiteral("operator"));
            }
        } else if (event == QLatin1String("action_lounge_release")) {
            st.insert(QStringLiteral("stopped"), false);
            st.insert(QStringLiteral("stopReason"), QString());
        } else if (event == QLatin1String("set_lounge_speed_cap")) {
            take("enabled", "speedCap");
            take("percent", "speedCapPercent");
        } else if (event == QLatin1String("set_lounge_pit_limiter")) {
            take("enabled", "pitLimiter");
            take("percent", "pitLimiterPercent");
        } else if (event == QLatin1String("set_lounge_watchdog")) {
            take("enabled", "watchdog");
            take("timeoutMs", "watchdogTimeoutMs");
        }
        return station->defaultAnswer(request, text);
    });
}

struct StationEntry
{
    QString id;
    QString name;
    QString deviceId;
    bool included = true;
};

struct RaceWidgetRig
{
    kivotest::TempEnvironment env;
    kivotest::RaceLoopbackNetwork network;
    quint16 port = 0;
    std::vector<std::unique_ptr<kivotest::ScriptedStation>> scripted;
    std::unique_ptr<velarc::RaceControl> control;

    explicit RaceWidgetRig(int hosts)
        : port(kivotest::StationFleet::freePort(hosts))
    {
    }
    ~RaceWidgetRig()
    {
        if (control)
            control->shutdown();
        control.reset();
    }

    static QString hostOf(int i) { return kivotest::StationFleet::hostOf(i); }
    static QString idOf(int i) { return QStringLiteral("c%1").arg(i, 7, 10, QLatin1Char('0')); }

    // Stations 0..count-1 on hostOf(i), all included, named "Station <i+1>".
    void writeStations(int count, const QHash<int, QString> &deviceIds = {})
    {
        QJsonArray stations;
        QStringList included;
        for (int i = 0; i < count; ++i) {
            stations.append(QJsonObject{{"id", idOf(i)},
                                        {"name", QStringLiteral("Station %1").arg(i + 1)},
                                        {"host", hostOf(i)},
                                        {"port", int(port)},
                                        {"deviceId", deviceIds.value(i)}});
            included << idOf(i);
        }
        QSettings s;
        s.setValue(QStringLiteral("raceControl/stations"), QJsonDocument(stations).toJson(QJsonDocument::Compact));
        s.setValue(QStringLiteral("raceControl/included"), included);
        s.sync();
    }

    // A scripted car station on hostOf(i), answering like a car.
    kivotest::ScriptedStation *script(int i)
    {
        scripted.push_back(std::make_unique<kivotest::ScriptedStation>(QHostAddress(hostOf(i)), port));
        answerLikeACar(scripted.back().get());
        return scripted.back().get();
    }

    velarc::RaceControl &build(int speedUp = 1)
    {
        control = std::make_unique<velarc::RaceControl>();
        if (speedUp > 1)
            control->setTiming(kivotest::fastRaceTiming(speedUp));
        return *control;
    }

    velarc::RaceStationState stateOf(int i) const
    {
        const velarc::RaceStation *s = control->station(idOf(i));
        return s ? s->state : velarc::RaceStationState(-1);
    }
    bool waitForState(int i, velarc::RaceStationState state, int timeoutMs = 10000) const
    {
        return kivotest::waitFor([&] { return stateOf(i) == state; }, timeoutMs);
    }
    bool waitForLounge(int i, const QString &key, const QJsonValue &value, int timeoutMs = 10000) const
    {
        return kivotest::waitFor(
            [&] {
                const velarc::RaceStation *s = control->station(idOf(i));
                return s && s->lounge.value(key) == value;
            },
            timeoutMs);
    }
};

// Accepts TCP connections and never answers the WebSocket handshake: a
// station that stays "connecting" until the link's open check.
class SilentTcpHost
{
public:
    SilentTcpHost(const QString &host, quint16 port) { m_server.listen(QHostAddress(host), port); }
    bool isListening() const { return m_server.isListening(); }

private:
    QTcpServer m_server;
};

} // namespace racewidgettest
