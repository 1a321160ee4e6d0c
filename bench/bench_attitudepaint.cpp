// One full-screen paint of the attitude indicator at 1920 x 1080, offscreen.
// The indicator repaints every 33 ms on the GUI thread, which also runs the
// 7 ms helicopter tick, so a paint must stay well under a tick.

#include "heli/attitudeindicatorwidget.h"
#include "kivoui/theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

void paintOnce(benchmark::State &state, bool stale)
{
    velarc::AttitudeIndicatorWidget w(nullptr);
    w.animationTimer()->stop();
    w.resize(1920, 1080);
    if (!stale)
        w.onAttitude(7.5f, -22.0f, 0.0f);
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        w.onTick(); // moves the horizon a little, as live data does
        w.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_AttitudePaintLive(benchmark::State &state)
{
    paintOnce(state, false);
}

void BM_AttitudePaintVeiled(benchmark::State &state)
{
    paintOnce(state, true);
}

double maxOf(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

} // namespace

BENCHMARK(BM_AttitudePaintLive)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(200)
    ->ComputeStatistics("max", maxOf)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_AttitudePaintVeiled)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(200)
    ->ComputeStatistics("max", maxOf)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kivo::applyTheme(&app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
