// Race control with 20 real stations (kivo-station) on 127.0.0.2 to
// 127.0.0.21: the time from commandAll("action_lounge_stop") to each
// station's stop, and the GUI-thread time of one heartbeat tick.
//
//   bench_racecontrol [benchmark options]

#include "race/racecontrol.h"
#include "sim/raceloopback.h"
#include "sim/stationfleet.h"
#include "sim/tempenvironment.h"
#include "sim/wsjsonclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Times race control against twenty station processes in two benchmarks. main builds one
// RaceBench, publishes it through g_bench and runs both; each skips with an error when the setup
// left ok false. The stop benchmark alternates a release and a stop command and subtracts a time
// taken before the stop from the stop times the stations recorded. The heartbeat benchmark calls
// the slot directly and lets the event loop run between ticks. Both set their iteration time by
// hand and keep every sample for the percentile counters.
constexpr int kStations = 20;

using kivotest::StationFleet;
using kivotest::StationProcess;
using velarc::RaceControl;

struct RaceBench
{
    // Members go in reverse order of declaration, so rc is destroyed before the fleet, the network
    // and the environment it ran on.
    kivotest::TempEnvironment env;
    kivotest::RaceLoopbackNetwork network;
    StationFleet fleet{kStations};
    std::unique_ptr<RaceControl> rc;
    bool ok = false;

    RaceBench()
    {
        if (!fleet.start(60000)) {
            std::fprintf(stderr, "stations did not start (%s)\n", qPrintable(StationProcess::programPath()));
            return;
        }
        rc = std::make_unique<RaceControl>();
        rc->setStationPort(fleet.port());
        for (int i = 0; i < kStations; ++i) {
            bool added = false, done = false;
            rc->addStationByAddress(StationFleet::hostOf(i), [&](bool r) { added = r; done = true; });
            kivotest::waitFor([&] { return done; }, 10000);
            if (!added)
                return;
        }
        rc->openIncludedStations();
        ok = kivotest::waitFor(
            [this] {
                for (const velarc::RaceStation *s : rc->includedStations())
                    if (!s->isLoungeSupported())
                        return false;
                return true;
            },
            30000);
    }

    bool commandAll(const QString &event)
    {
        // Minus one means the callback has not run yet. Success needs both counts to be 20, so 19
        // good stations out of 20 is a failure.
        int total = -1, good = -1;
        rc->commandAll(event, {}, [&](int t, int g) { total = t; good = g; });
        return kivotest::waitFor([&] { return total >= 0; }, 10000) && total == kStations && good == kStations;
    }
};

RaceBench *g_bench = nullptr;

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    // Picks the nearest rank: for 400 values, p = 0.5 gives 199.5 + 0.5 = index 200, and p = 1
    // gives 399.5, cut to 399, the last value.
    return v.empty() ? 0.0 : v[size_t(p * double(v.size() - 1) + 0.5)];
}

// One iteration: release all, then stop all; its time is the slowest
// station's, counters give the median and maximum over every station stop.
void BM_StopAllReachesEachStation(benchmark::State &state)
{
    if (!g_bench || !g_bench->ok) {
        state.SkipWithError("no stations");
        return;
    }
    std::vector<double> each;
    for (auto _ : state) {
        if (!g_bench->commandAll(QStringLiteral("action_lounge_release"))) {
            state.SkipWithError("release failed");
            return;
        }
        // A station still stopped from the round before would pass the stop wait below at once,
        // with an old time, so the release has to be seen at each station first.
        for (int i = 0; i < kStations; ++i)
            kivotest::waitFor([i] { return !g_bench->fleet.at(i).lastStopped(); }, 5000);
        const qint64 t0 = StationProcess::monotonicNs();
        if (!g_bench->commandAll(QStringLiteral("action_lounge_stop"))) {
            state.SkipWithError("stop failed");
            return;
        }
        qint64 slowest = 0;
        for (int i = 0; i < kStations; ++i) {
            StationProcess &s = g_bench->fleet.at(i);
            kivotest::waitFor([&s] { return s.lastStopped(); }, 5000);
            // Uses the time the station recorded, not the time this loop noticed it, so waiting
            // for station 0 first adds nothing to the figure of station 19.
            const qint64 d = s.lastLoungeNs(true) - t0;
            each.push_back(double(d) / 1e6);
            slowest = std::max(slowest, d);
        }
        state.SetIterationTime(double(slowest) / 1e9);
    }
    state.counters["median_ms"] = percentile(each, 0.5);
    state.counters["max_ms"] = percentile(each, 1.0);
    state.counters["stops"] = double(each.size());
}
BENCHMARK(BM_StopAllReachesEachStation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// One heartbeat tick with 20 online stations, the sends flushed between ticks.
void BM_HeartbeatTick(benchmark::State &state)
{
    if (!g_bench || !g_bench->ok) {
        state.SkipWithError("no stations");
        return;
    }
    std::vector<double> each;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // The slot is called by name, so renaming it is not caught by the compiler. The direct
        // connection runs it before the call returns, which is what the clock needs.
        QMetaObject::invokeMethod(g_bench->rc.get(), "onHeartbeat", Qt::DirectConnection);
        const qint64 ns = clock.nsecsElapsed();
        state.SetIterationTime(double(ns) / 1e9);
        each.push_back(double(ns) / 1e3);
        QCoreApplication::processEvents();
    }
    state.counters["median_us"] = percentile(each, 0.5);
    state.counters["p99_us"] = percentile(each, 0.99);
    state.counters["max_us"] = percentile(each, 1.0);
}
BENCHMARK(BM_HeartbeatTick)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    StationProcess::setProgramPath(QStringLiteral(KIVO_STATION_PATH));
    benchmark::Initialize(&argc, argv);
    {
        // The inner scope destroys the stations and race control while the application object
        // still exists.
        RaceBench bench;
        g_bench = &bench;
        benchmark::RunSpecifiedBenchmarks();
        g_bench = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
