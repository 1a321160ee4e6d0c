// One tick of the FFB and motion preview with the repaint of its five
// painted widgets, offscreen, on a controller whose motion sender is fed
// live samples. Runs on the GUI thread, beside the 7 ms transmit tick, so
// reports the median and the max of the single ticks as counters.

#include "core/velarccontroller.h"
#include "motion/motiontelemetrysender.h"
#include "motion/ui/ffbmotionpreviewdialog.h"
#include "motion/ui/previewactuators.h"
#include "motion/ui/previewgball.h"
#include "motion/ui/previewheading.h"
#include "motion/ui/previewrig3d.h"
#include "motion/ui/previewwheel.h"
#include "sim/tempenvironment.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

void BM_PreviewTickWithRepaint(benchmark::State &state)
{
    kivotest::TempEnvironment env;
    velarc::VelarcController controller;
    velarc::FfbMotionPreviewDialog dialog(&controller);
    dialog.show();
    QApplication::processEvents();
    velarc::MotionTelemetrySender *sender = controller.motionTelemetrySender();
    std::vector<double> us;
    us.reserve(100000);
    float phase = 0;
    for (auto _ : state) {
        phase += 0.05f;
        sender->feedMotion(std::sin(phase), std::cos(phase) * 0.5f, 1.0f);
        sender->feedAttitude(3 * std::sin(phase), 2 * std::cos(phase), phase * 10);
        emit controller.ffbLevelReceived(std::sin(phase * 0.7f));
        const auto start = std::chrono::steady_clock::now();
        dialog.tick();
        // The tick asks for updates; Qt paints them together in one pass,
        // as it does between two ticks of the running program.
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["median_us"] = us[us.size() / 2];
        state.counters["max_us"] = us.back();
    }
}
BENCHMARK(BM_PreviewTickWithRepaint)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The dialog repainted whole, no tick: what a full paint pass costs.
void BM_DialogPaintPass(benchmark::State &state)
{
    kivotest::TempEnvironment env;
    velarc::VelarcController controller;
    velarc::FfbMotionPreviewDialog dialog(&controller);
    dialog.show();
    QApplication::processEvents();
    for (auto _ : state)
        dialog.repaint();
}
BENCHMARK(BM_DialogPaintPass)->Unit(benchmark::kMicrosecond);

// Each painted widget alone, rendered into an image: what the painting
// itself costs, without the window's compositing.
template <typename W> void BM_PaintAlone(benchmark::State &state)
{
    W widget;
    widget.resize(widget.minimumSize() * 1.3);
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        widget.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK_TEMPLATE(BM_PaintAlone, velarc::PreviewWheel)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PaintAlone, velarc::PreviewRig3D)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PaintAlone, velarc::PreviewHeading)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PaintAlone, velarc::PreviewGBall)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PaintAlone, velarc::PreviewActuators)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KIVO_INPUT_BACKEND", "virtual");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
