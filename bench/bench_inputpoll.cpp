// One poll of a healthy game controller, as the 16 ms monitor timer makes it
// for each device: it must allocate nothing.

#include "bench/allocationcounter.h"
#include "core/inputdevice.h"
#include "platform/evdevgamecontrollers.h"
#include "platform/virtualgamecontrollers.h"
#include "tests/platform/fakeevdevnode.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>


using namespace velarc;
using namespace velarc::platform;

static const bool s_virtualBackend = qputenv("KIVO_INPUT_BACKEND", "virtual");

namespace {

void report(benchmark::State &state, std::size_t news, std::size_t mallocs)
{
    const double n = double(state.iterations());
    state.counters["new_per_poll"] = double(news) / n;
    state.counters["malloc_per_poll"] = double(mallocs) / n;
    if (news || mallocs)
        state.SkipWithError("a healthy poll allocated");
}

// InputDevice::poll on the virtual backend: the device logic itself (axes,
// gate, debounce, hats, rest tracking), with inputs changing every poll.
void BM_InputDevicePoll(benchmark::State &state)
{
    auto &vgc = VirtualGameControllers::instance();
    vgc.reset();
    VirtualDeviceSpec spec;
    spec.instanceName = QStringLiteral("Logitech G29 Driving Force Racing Wheel");
    spec.forceFeedback = true;
    const QUuid id = vgc.addDevice(spec);
    InputDevice device;
    if (!s_virtualBackend || !device.open(0)) {
        state.SkipWithError("no virtual wheel");
        return;
    }
    for (int i = 0; i < 100; ++i)
        device.poll();
    int tick = 0;
    const std::size_t news = kivobench::allocationCount();
    const std::size_t mallocs = kivobench::mallocCount();
    for (auto _ : state) {
        ++tick;
        vgc.setAxis(id, 0, (tick * 97) & 0xFFFF);
        vgc.setAxis(id, 5, (tick * 31) & 0xFFFF);
        vgc.setButton(id, tick & 127, (tick >> 3) & 1);
        vgc.setPov(id, 0, (tick & 1) ? 9000u : PovCentered);
        device.poll();
        benchmark::DoNotOptimize(device.mappedAxis(1));
    }
    report(state, kivobench::allocationCount() - news, kivobench::mallocCount() - mallocs);
    if (!device.isConnected())
        state.SkipWithError("device lost");
}
BENCHMARK(BM_InputDevicePoll);

// The evdev backend's poll and state read with a report of a wheel turn, a
// pedal and a button pending (against the stand-in kernel, so the figure is
// the backend's own work, without the system call).
void BM_EvdevPoll(benchmark::State &state)
{
    auto nodes = std::make_shared<kivotest::FakeEvdevNodes>();
    kivotest::FakeEvdevDevice d;
    d.name = QStringLiteral("Wheel");
    for (int c = BTN_TRIGGER; c <= BTN_BASE6; ++c)
        d.keys.insert(c);
    d.addAbs(ABS_X, 0, 65535);
    d.addAbs(ABS_Z, 0, 255);
    d.addAbs(ABS_HAT0X, -1, 1);
    d.addAbs(ABS_HAT0Y, -1, 1);
    auto fake = nodes->add(QStringLiteral("/dev/input/event0"), d);
    EvdevGameControllers system(nodes);
    QList<DeviceInstance> list;
    system.enumerate(list);
    std::unique_ptr<GameControllerDevice> device;
    if (list.isEmpty() || failed(system.createDevice(list[0].instanceGuid, device))) {
        state.SkipWithError("no fake wheel");
        return;
    }
    device->setAccess(Access::SharedBackground, 0);
    device->acquire();
    JoystickState s;
    std::size_t news = 0;
    std::size_t mallocs = 0;
    int tick = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++tick;
        fake->queue(EV_ABS, ABS_X, (tick * 97) & 0xFFFF);
        fake->queue(EV_ABS, ABS_Z, tick & 0xFF);
        fake->queue(EV_KEY, BTN_TRIGGER + (tick % 12), tick & 1);
        fake->queue(EV_SYN, SYN_REPORT, 0);
        const std::size_t n0 = kivobench::allocationCount();
        const std::size_t m0 = kivobench::mallocCount();
        state.ResumeTiming();
        device->poll();
        device->readState(s);
        news += kivobench::allocationCount() - n0;
        mallocs += kivobench::mallocCount() - m0;
        benchmark::DoNotOptimize(s);
    }
    report(state, news, mallocs);
}
BENCHMARK(BM_EvdevPoll);

} // namespace

BENCHMARK_MAIN();
