// The Telemetry dialog open offscreen while 1000 frames a second arrive and
// the car's sensor table holds 40 sensors. The dialog shares the GUI
// thread with the 7 ms transmit tick, so one flush tick (labels, sensor list,
// log append) must stay well under 2 ms.

#include "core/profile.h"
#include "core/velarccontroller.h"
#include "profiles/profilemanager.h"
#include "link/ui/transmissionview.h"
#include "sim/crsfreference.h"
#include "sim/tempenvironment.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMetaObject>

#include <algorithm>
#include <memory>
#include <vector>

namespace crsf = kivotest::crsf;

namespace {

// Frames of every kind the car sends, the sensors they carry.
QList<QByteArray> carFrames(int i)
{
    return {
        crsf::buildFrame(0x14, crsf::linkStatisticsPayload(50 + i % 5, 53, 100, 9, 0, 5, 3, 60, 100, 8)),
        crsf::buildFrame(0x02, crsf::gpsPayload(473977000 + i, 85450000, 420 + i % 30, 9000, 450, 11)),
        crsf::buildFrame(0x08, crsf::batteryPayload(74 + i % 3, 12, 800, 90)),
        crsf::buildFrame(0x1E, crsf::attitudePayload(350 + i % 50, -150, 3000)),
        crsf::buildFrame(0x23, crsf::carMotionPayload(quint8(i), 120, -40, 980)),
        crsf::buildFrame(0x07, QByteArray::fromHex("0032")),
        crsf::buildFrame(0x09, QByteArray::fromHex("000003e8")),
        crsf::buildFrame(0x21, QByteArrayLiteral("ACRO\0")),
    };
}

void feed(velarc::VelarcController &c, const QByteArray &bytes)
{
    QMetaObject::invokeMethod(&c, "onSerialDataReceived", Qt::DirectConnection, Q_ARG(QByteArray, bytes));
}

double maxOf(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

void BM_TelemetryFlushTick(benchmark::State &state)
{
    kivotest::TempEnvironment env;
    {
        // Sensors remembered by the profile from an earlier drive, never updated now.
        velarc::VelarcController earlier;
        velarc::Profile *profile = earlier.profileManager()->activeProfileMutable();
        for (int k = 0; k < 15; ++k)
            profile->telemetrySensors.append({QStringLiteral("OLD%1").arg(k), QStringLiteral("Old sensor %1").arg(k), {}});
        earlier.profileManager()->saveActiveProfile();
    }
    velarc::VelarcController controller;
    controller.setTelemetryDiscover(true);
    velarc::TransmissionView view(&controller);
    view.resize(780, 720);
    view.show();
    int n = 0;
    for (int warm = 0; warm < 10; ++warm) {
        for (const QByteArray &f : carFrames(n++))
            feed(controller, f);
    }
    QApplication::processEvents();
    view.onFlushTick();
    state.counters["sensors"] = double(controller.telemetrySensorRows().size());

    for (auto _ : state) {
        // About 60 ms at 1000 frames a second (8 rounds of 8 frames), outside the measured tick.
        state.PauseTiming();
        for (int k = 0; k < 8; ++k) {
            for (const QByteArray &f : carFrames(n++))
                feed(controller, f);
        }
        state.ResumeTiming();
        view.onFlushTick();
    }
}

} // namespace

BENCHMARK(BM_TelemetryFlushTick)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(300)
    ->ComputeStatistics("max", maxOf)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
