// Flashing and verifying a 64 KiB image against the simulated receiver V4
// whose bootloader paces every byte like a 115200-baud 8E1 wire. Reports the
// programming phase's wall time against the wire time of the bytes it
// exchanged (both directions; the protocol waits for every answer).
#include "firmware/receiverv4flasher.h"
#include "sim/simreceiverv4.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

using velarc::ReceiverV4Flasher;
using kivotest::SimReceiverV4;

namespace {

// QCoreApplication keeps referring to argc and argv, so both are static and outlive this call. The
// application is created once, shared by the repetitions and not deleted.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench_flasher";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Runs a whole update against a new simulator and flasher, but counts only the span between two
// progress reports as the iteration's time.
void flashPaced(benchmark::State &state)
{
    ensureApplication();
    const int size = int(state.range(0));
    const QByteArray bin = kivotest::makeReceiverV4Image(size, QStringLiteral("9.9.9"), 99);
    ReceiverV4Flasher::Image image;
    QString error;
    if (!ReceiverV4Flasher::loadImage(bin, kivotest::makeReceiverV4Description(bin, QStringLiteral("9.9.9")), &image,
                                      &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }

    for (auto _ : state) {
        SimReceiverV4 sim(SimReceiverV4::Mode::Bootloader);
        sim.setByteTimeNs(SimReceiverV4::kByteTimeNs8E1);
        ReceiverV4Flasher flasher;  // the real intervals

        QElapsedTimer clock;
        qint64 t0 = 0, t1 = 0, bytes0 = 0, bytes1 = 0;
        bool ok = false;
        QString message;
        QObject::connect(&flasher, &ReceiverV4Flasher::progress, [&](const QString &stage, int done, int) {
            // Clock and byte counter are read together at both marks, so wall and wire time cover
            // the same span.
            if (stage == QLatin1String("connect") && done == 1) {
                t0 = clock.nsecsElapsed();
                bytes0 = sim.bytesFromHost() + sim.bytesToHost();
            } else if (stage == QLatin1String("verify") && done == 0) {
                t1 = clock.nsecsElapsed();
                bytes1 = sim.bytesFromHost() + sim.bytesToHost();
            }
        });
        QObject::connect(&flasher, &ReceiverV4Flasher::finished, [&](bool success, const QString &text) {
            ok = success;
            message = text;
        });
        clock.start();
        flasher.update(sim.portName(), image);
        const qint64 total = clock.nsecsElapsed();
        // ok starts false, so an update that returns without a finished signal counts as failed
        // too.
        if (!ok) {
            state.SkipWithError(qPrintable(message));
            return;
        }
        const double wall = double(t1 - t0) / 1e9;
        // An 8E1 byte is 11 bits on the wire, about 95.5 µs at 115200 baud, so 70000 bytes need
        // about 6.7 s. A phase of 8 s would then give a ratio of about 1.2.
        const double wire = double(bytes1 - bytes0) * double(SimReceiverV4::kByteTimeNs8E1) / 1e9;
        state.SetIterationTime(wall);
        state.counters["program_wall_s"] = wall;
        state.counters["program_wire_s"] = wire;
        state.counters["ratio"] = wall / wire;
        state.counters["wire_bytes"] = double(bytes1 - bytes0);
        state.counters["update_total_s"] = double(total) / 1e9;
    }
}

} // namespace

// Manual time reports what SetIterationTime was given. The counters are overwritten on each pass,
// so with one iteration they describe exactly one update per repetition.
BENCHMARK(flashPaced)->Arg(65536)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
