// One refresh of the race control page with 20 cards, on 20 real station
// programs pushing their live values. The refresh runs every 100 ms on the
// GUI thread beside the 7 ms transmit tick, so it must stay well under 1 ms.

#include "race/racecontrol.h"
#include "race/ui/racecontrolpage.h"
#include "sim/raceloopback.h"
#include "sim/stationfleet.h"
#include "sim/tempenvironment.h"
#include "sim/wsjsonclient.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Measures single refreshes of the race control page with twenty station processes behind it. main
// has the Fixture start the fleet, write the station list to the settings, build the control and
// the page and wait for live data; g_fixture is set only after that succeeds, and the benchmark
// uses it without a check. Each repetition handles pending events with the timer paused and then
// times one refresh.
constexpr int Stations = 20;

double maxOf(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

struct Fixture
{
    kivotest::TempEnvironment env;
    kivotest::RaceLoopbackNetwork network;
    std::unique_ptr<kivotest::StationFleet> fleet;
    std::unique_ptr<velarc::RaceControl> control;
    std::unique_ptr<velarc::RaceControlPage> page;

    bool start()
    {
        fleet = std::make_unique<kivotest::StationFleet>(Stations);
        if (!fleet->start(60000))
            return false;
        QJsonArray stations;
        QStringList included;
        for (int i = 0; i < Stations; ++i) {
            // Pads the number to seven digits, so i = 3 gives the id b0000003. The same id goes
            // into the station list and the included list, which ties the two together.
            const QString id = QStringLiteral("b%1").arg(i, 7, 10, QLatin1Char('0'));
            stations.append(QJsonObject{{"id", id},
                                        {"name", QStringLiteral("Station %1").arg(i + 1)},
                                        {"host", kivotest::StationFleet::hostOf(i)},
                                        {"port", int(fleet->port())}});
            included << id;
        }
        QSettings s;
        s.setValue(QStringLiteral("raceControl/stations"), QJsonDocument(stations).toJson(QJsonDocument::Compact));
        s.setValue(QStringLiteral("raceControl/included"), included);
        // Created only after the settings are written, since nothing else here tells the control
        // about the stations.
        control = std::make_unique<velarc::RaceControl>();
        page = std::make_unique<velarc::RaceControlPage>(control.get());
        page->resize(1180, 1900);
        page->show();
        const bool online = kivotest::waitFor(
            [this] {
                for (const velarc::RaceStation *st : control->includedStations()) {
                    if (!st->isLoungeSupported() || st->live.isEmpty())
                        return false;
                }
                // The loop passes when there is nothing to reject, so the size check keeps an
                // empty or short list from counting as online.
                return control->includedStations().size() == Stations;
            },
            60000);
        // Three cars stopped and one capped, so the cards differ.
        for (int i : {3, 9, 15})
            control->command(control->includedStations().at(i)->id, QStringLiteral("action_lounge_stop"), {});
        control->command(control->includedStations().at(5)->id, QStringLiteral("set_lounge_speed_cap"),
                         {{"enabled", true}, {"percent", 50}});
        // The predicate never holds, so this simply gives the commands 300 ms to show in the
        // stations' live values.
        kivotest::waitFor([] { return false; }, 300);
        return online;
    }
    ~Fixture()
    {
        // The page was built on a raw pointer to the control and has to go first. The control is
        // null when the fleet did not start.
        page.reset();
        if (control)
            control->shutdown();
        control.reset();
    }
};

Fixture *g_fixture = nullptr;

void BM_RacePageRefresh(benchmark::State &state)
{
    for (auto _ : state) {
        // Between refreshes the stations' pushes arrive and the page paints,
        // as they would in the 100 ms between two ticks.
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
        g_fixture->page->refresh();
    }
    state.counters["cards"] = Stations;
}

} // namespace

// One iteration per repetition makes each sample a single refresh, so the maximum over 300
// repetitions is the slowest refresh and not the slowest mean.
BENCHMARK(BM_RacePageRefresh)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(300)
    ->ComputeStatistics("max", maxOf)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    // Qt picks its platform when the application object is constructed, so this has to come before
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kivotest::StationProcess::setProgramPath(QStringLiteral(KIVO_STATION_PATH));
    Fixture fixture;
    if (!fixture.start()) {
        std::fprintf(stderr, "the stations did not all come online\n");
        return 1;
    }
    g_fixture = &fixture;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
